#!/usr/bin/env python3
"""A test gateway of the portal: HTTPS on 127.0.0.1 with a certificate of the test PKI.

POST /kom_brana.phtml takes a request: the form body is decoded, a packed request (Base64 of a
one-entry ZIP archive) unpacked, and the detached signature of its Data span verified with the
openssl tool; every request is recorded in the record folder. The answer is a Komunikace
document whose Data span the gateway signs with openssl. GET /portal_sign.pem serves the
certificate that signs the answers. Fault modes make the gateway answer 404 or 500, wait past
the client's time-out, or close without an answer; the TLS mode picks a certificate that has
expired, is for another host name, or comes from a CA nobody trusts.

Helper paths for the HTTP client's own tests: /echo (the request back, as key: value lines),
/large?bytes=N (N bytes of a fixed pattern), /redirect (302 to /echo), /delay?ms=N, /close.

The port goes to --port-file (written whole) and to standard output. The gateway stops by
itself after --idle-timeout seconds without a request, and as soon as its parent process ends.
"""

import argparse
import base64
import http.server
import io
import os
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zipfile

GATEWAY_PATH = "/kom_brana.phtml"
CERT_PATH = "/portal_sign.pem"


def write_whole(path, data):
    """Writes `data` beside `path` and renames it over, so a reader never sees a part."""
    temp = path + ".tmp"
    with open(temp, "wb") as f:
        f.write(data)
    os.replace(temp, path)


def openssl(args, data=None):
    run = subprocess.run(["openssl"] + args, input=data, capture_output=True)
    return run.returncode, run.stdout, run.stderr


class Gateway:
    def __init__(self, options, work):
        self.options = options
        self.work = work
        self.pki = options.pki
        self.lock = threading.Lock()
        self.count = 0
        self.last_activity = time.monotonic()
        signer = options.answer_signer
        self.answer_cert = os.path.join(self.pki, signer + ".cert.pem")
        self.answer_key = os.path.join(self.pki, signer + ".key.pem")
        # The request's signer, and the CAs its chain is built from (the signature carries no
        # certificates, and openssl builds chains from the message's certificates and the CA
        # file only).
        self.request_signer = os.path.join(self.pki, options.request_signer + ".cert.pem")
        self.request_cas = os.path.join(work, "request-cas.pem")
        with open(self.request_cas, "wb") as out:
            for name in ("root-ca", "intermediate-ca"):
                with open(os.path.join(self.pki, name + ".cert.pem"), "rb") as f:
                    out.write(f.read())

    def touch(self):
        with self.lock:
            self.last_activity = time.monotonic()

    def next_number(self):
        with self.lock:
            self.count += 1
            return self.count

    # The request ---------------------------------------------------------------------------

    def verify_request(self, request, number):
        """The lines saying whether the Data span's detached signature verifies."""
        start = request.find(b"<Data ")
        end = request.find(b"</Data>")
        sig_start = request.find(b"-----BEGIN PKCS7-----")
        sig_end = request.find(b"-----END PKCS7-----")
        if start < 0 or end < 0 or sig_start < 0 or sig_end < 0:
            return [("signature", "none")]
        data = request[start:end + len(b"</Data>")]
        pem = request[sig_start:sig_end + len(b"-----END PKCS7-----")] + b"\n"
        data_file = os.path.join(self.work, "data-%04d.bin" % number)
        sig_file = os.path.join(self.work, "signature-%04d.pem" % number)
        write_whole(data_file, data)
        write_whole(sig_file, pem)
        code, _, err = openssl(["cms", "-verify", "-binary", "-inform", "PEM", "-in", sig_file,
                                "-certfile", self.request_signer, "-CAfile", self.request_cas,
                                "-content", data_file, "-out", os.devnull])
        verdict = "verified" if code == 0 else "failed"
        return [("signature", verdict),
                ("signature_detail", err.decode("utf-8", "replace").strip().replace("\n", " | "))]

    def record(self, number, handler, body):
        """Records one request: its line, headers and body, the decoded form and archive."""
        prefix = os.path.join(self.options.record, "request-%04d" % number)
        lines = [("method", handler.command), ("path", handler.path)]
        for key, value in handler.headers.items():
            lines.append(("header", "%s: %s" % (key, value)))
        write_whole(prefix + ".body", body)
        if handler.command == "POST" and urllib.parse.urlsplit(handler.path).path == GATEWAY_PATH:
            form = urllib.parse.parse_qs(body.decode("latin-1"), keep_blank_values=True,
                                         encoding="latin-1")
            for key in sorted(form):
                lines.append(("form_field", key))
            request = form.get("request", [""])[0].encode("latin-1")
            packed = form.get("request_compression", [""])[0] == "zip"
            lines.append(("packed", "yes" if packed else "no"))
            if packed:
                try:
                    archive = zipfile.ZipFile(io.BytesIO(base64.b64decode(request, validate=True)))
                    entries = archive.infolist()
                    lines.append(("zip_entries", str(len(entries))))
                    for entry in entries:
                        lines.append(("zip_entry", "%s %s" % (
                            entry.filename,
                            "deflated" if entry.compress_type == zipfile.ZIP_DEFLATED
                            else "method-%d" % entry.compress_type)))
                    request = archive.read(entries[0]) if entries else b""
                except (ValueError, zipfile.BadZipFile) as error:
                    lines.append(("zip_error", str(error)))
                    request = b""
            write_whole(prefix + ".request", request)
            lines.append(("request_bytes", str(len(request))))
            lines += self.verify_request(request, number)
        text = "".join("%s: %s\n" % (key, value.replace("\n", " ")) for key, value in lines)
        write_whole(prefix + ".txt", text.encode("utf-8"))

    # The answer ----------------------------------------------------------------------------

    def answer_document(self):
        output = base64.b64encode(self.options.output.encode("utf-8")).decode("ascii")
        data = ('<Data TVL_IdPodani="%s" TVL_Chyba="%s"><Vystup Format="BASE64">%s</Vystup>'
                '</Data>' % (self.options.id_podani, self.options.chyba, output)).encode("ascii")
        code, pem, err = openssl(["cms", "-sign", "-binary", "-nocerts", "-md", "sha256",
                                  "-signer", self.answer_cert, "-inkey", self.answer_key,
                                  "-outform", "PEM"], data)
        if code != 0:
            raise RuntimeError("openssl cms -sign failed: " + err.decode("utf-8", "replace"))
        pem = pem.replace(b"-----BEGIN CMS-----", b"-----BEGIN PKCS7-----")
        pem = pem.replace(b"-----END CMS-----", b"-----END PKCS7-----")
        return (b'<?xml version="1.0" encoding="ISO-8859-2"?>\n<Komunikace>' + data +
                b"<Podpis>\n" + pem + b"</Podpis></Komunikace>\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TarveloTestGateway/1"

    def log_message(self, fmt, *args):
        if self.server.gateway.options.verbose:
            sys.stderr.write("gateway: " + (fmt % args) + "\n")

    def send(self, status, body, content_type="text/plain", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for key, value in extra:
            self.send_header(key, value)
        self.end_headers()
        self.wfile.write(body)

    def close_without_answer(self):
        self.close_connection = True
        try:
            self.connection.shutdown(2)
        except OSError:
            pass

    def handle_any(self):
        gateway = self.server.gateway
        gateway.touch()
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        number = gateway.next_number()
        if gateway.options.record:
            gateway.record(number, self, body)
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        fault = gateway.options.fault
        if url.path == GATEWAY_PATH:
            if fault in ("404", "500"):
                self.send(int(fault), b"fault\n")
            elif fault == "delay":
                time.sleep(gateway.options.delay)
                self.send(200, gateway.answer_document(), "text/xml")
            elif fault == "close":
                self.close_without_answer()
            else:
                self.send(200, gateway.answer_document(), "text/xml")
        elif url.path == CERT_PATH:
            with open(gateway.answer_cert, "rb") as f:
                self.send(200, f.read(), "application/x-pem-file")
        elif url.path == "/echo":
            lines = ["method: " + self.command]
            lines += ["header: %s: %s" % item for item in self.headers.items()]
            lines.append("body: " + body.decode("latin-1"))
            self.send(200, ("\n".join(lines) + "\n").encode("latin-1"))
        elif url.path == "/large":
            size = int(query.get("bytes", ["0"])[0])
            pattern = bytes(range(256))
            self.send(200, (pattern * (size // 256 + 1))[:size], "application/octet-stream")
        elif url.path == "/redirect":
            self.send(302, b"moved\n", extra=[("Location", "/echo")])
        elif url.path == "/delay":
            time.sleep(int(query.get("ms", ["0"])[0]) / 1000.0)
            self.send(200, b"late\n")
        elif url.path == "/close":
            self.close_without_answer()
        else:
            self.send(404, b"not found\n")
        gateway.touch()

    do_GET = handle_any
    do_POST = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, gateway, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.gateway = gateway
        self.context = context

    def get_request(self):
        sock, address = super().get_request()
        # The handshake runs in the handler's thread, so a silent client blocks nobody.
        return self.context.wrap_socket(sock, server_side=True,
                                        do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        if self.gateway.options.verbose:
            super().handle_error(request, client_address)


def tls_files(options, work):
    """The certificate chain and key the server presents, by TLS mode."""
    pki = options.pki
    intermediate = os.path.join(pki, "intermediate-ca.cert.pem")
    if options.tls == "unknown-ca":
        key = os.path.join(work, "unknown-ca.key.pem")
        cert = os.path.join(work, "unknown-ca.cert.pem")
        code, _, err = openssl(["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                "-out", cert, "-days", "2", "-subj", "/CN=localhost",
                                "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"])
        if code != 0:
            raise RuntimeError("openssl req failed: " + err.decode("utf-8", "replace"))
        return cert, key
    name = {"good": "tls", "expired": "tls-expired", "wrong-name": "tls-wrong-name"}[options.tls]
    chain = os.path.join(work, "chain.pem")
    with open(chain, "wb") as out:
        for path in (os.path.join(pki, name + ".cert.pem"), intermediate):
            with open(path, "rb") as f:
                out.write(f.read())
    return chain, os.path.join(pki, name + ".key.pem")


def watch(server, gateway, parent, idle_timeout):
    """Stops the process when its parent has gone or nothing came for `idle_timeout` s."""
    while True:
        time.sleep(0.2)
        if os.getppid() != parent:
            os._exit(0)
        with gateway.lock:
            idle = time.monotonic() - gateway.last_activity
        if idle > idle_timeout:
            server.shutdown()
            return


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pki", required=True, help="folder made by make-test-pki")
    parser.add_argument("--record", help="folder for the recorded requests")
    parser.add_argument("--port-file", help="file the port is written to")
    parser.add_argument("--tls", default="good",
                        choices=["good", "expired", "wrong-name", "unknown-ca"])
    parser.add_argument("--fault", default="none", choices=["none", "404", "500", "delay", "close"])
    parser.add_argument("--delay", type=float, default=10.0, help="seconds of the delay fault")
    parser.add_argument("--idle-timeout", type=float, default=120.0)
    parser.add_argument("--request-signer", default="sign", help="PKI name of the request signer")
    parser.add_argument("--answer-signer", default="sign", help="PKI name of the answer signer")
    parser.add_argument("--id-podani", default="4711")
    parser.add_argument("--chyba", default="0")
    parser.add_argument("--output", default="<Vysledek>OK</Vysledek>")
    parser.add_argument("--verbose", action="store_true")
    options = parser.parse_args()
    parent = os.getppid()
    if options.record:
        os.makedirs(options.record, exist_ok=True)

    with tempfile.TemporaryDirectory(prefix="tarvelo-gateway-") as work:
        gateway = Gateway(options, work)
        cert, key = tls_files(options, work)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server = Server(gateway, context)
        port = server.server_address[1]
        if options.port_file:
            write_whole(options.port_file, ("%d\n" % port).encode("ascii"))
        print(port, flush=True)
        threading.Thread(target=watch, args=(server, gateway, parent, options.idle_timeout),
                         daemon=True).start()
        server.serve_forever(poll_interval=0.2)
        server.server_close()


if __name__ == "__main__":
    main()
