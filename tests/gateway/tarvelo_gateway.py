#!/usr/bin/env python3
"""A test gateway of the portal: HTTPS on 127.0.0.1 with a certificate of the test PKI.

POST /kom_brana.phtml takes a request: the form body is decoded, a packed request (Base64 of a
one-entry ZIP archive) unpacked, and the detached signature of its Data span verified with the
openssl tool; every request is recorded in the record folder. The answer is a Komunikace
document whose Data span the gateway signs with openssl. GET /portal_sign.pem serves the
certificate that signs the answers. Fault modes make the gateway answer 404 or 500, wait past
the client's time-out, or close without an answer; the TLS mode picks a certificate that has
expired, is for another host name, or comes from a CA nobody trusts.

The answer can be shaped per request: a JSON object in the --control file, read at every
request, overrides the answer's settings (see ANSWER_SETTINGS); its "answer" names a fault of
the answer document (see ANSWER_MODES), some of them forgeries that put a genuinely signed Data
element where a careless reader takes it for the unsigned one it reads; its "transfer" and
"cert" make the answer or the certificate endless (see ENDLESS). A filing authenticated by SMS
is checked against --sms-login, --sms-password and --sms-code; a mismatch gives TVL_Chyba "SMS".

Helper paths for the HTTP client's own tests: /echo (the request back, as key: value lines),
/large?bytes=N (N bytes of a fixed pattern; &chunked=1 sends them chunked), /endless (chunked,
without end), /huge-length (a Content-Length of 8 GiB, then without end), /redirect (302 to
/echo), /delay?ms=N, /close.

The port goes to --port-file (written whole) and to standard output. The gateway stops by
itself after --idle-timeout seconds without a request, and as soon as its parent process ends.
"""

import argparse
import base64
import http.server
import io
import json
import os
import re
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


# What an answer is made of: each setting of the --control file with its default (None: the
# option named) and what it does. The one table of them; --help lists it.
ANSWER_SETTING_ROWS = (
    ("answer", "good", "the answer mode, one of the modes below"),
    ("id_podani", None, "TVL_IdPodani (--id-podani)"),
    ("chyba", None, "TVL_Chyba (--chyba)"),
    ("output", None, "the output text, UTF-8 (--output)"),
    ("output_base64", None, "or the output's bytes, in Base64"),
    ("format", "BASE64", 'the Format attribute; "" or null: the output goes as plain text'),
    ("output_bytes", None, 'plain output as text encoded in ISO-8859-2 (with format "")'),
    ("declaration", True, "the answer's XML declaration: true (the usual), false or its text"),
    ("signer", None, "PKI name of the answer's signer (--answer-signer)"),
    ("cert", "ok", '"404": the signing certificate cannot be downloaded; or an endless body'),
    ("transfer", "whole", 'how the gateway\'s answer goes: "whole", or an endless body'),
    ("listener", 0, 'the port the "entity" mode points its external entities at'),
    ("mailbox", None, "the Data element's content as text (ISO-8859-2) instead of output"),
    ("output_size", None, "or an output of this many bytes of a fixed pattern"),
    ("dtd", None, "an internal DTD subset before the root, outside the signature"),
    ("tail", None, "text after the root element, outside the signature (ASCII)"),
    ("bom", False, "true: the answer opened by a UTF-8 byte-order mark"),
)
ANSWER_SETTINGS = {name: default for name, default, _ in ANSWER_SETTING_ROWS}


def pattern_bytes(size):
    """`size` bytes whose byte i is (i ^ i >> 8 ^ i >> 16) & 0xFF: no run of 256 repeats soon."""
    blocks = [bytes(j ^ v for j in range(256)) for v in range(256)]
    count = (size + 255) // 256
    return b"".join(blocks[(k ^ (k >> 8)) & 0xFF] for k in range(count))[:size]

# Forgeries: the signed Data element (with the settings' values) placed where a text search
# finds it first, followed by an unsigned Data element with the forger's values (FORGED_DATA).
FORGERIES = {
    "comment-signed": lambda signed: b"<!--" + signed + b"-->",
    "lower-case-signed": lambda signed: signed,  # the signed element is written <data>
    "cdata-signed": lambda signed: b"<Poznamka><![CDATA[" + signed + b"]]></Poznamka>",
    "pi-signed": lambda signed: b"<?poznamka " + signed + b"?>",
    "two-data": lambda signed: signed,
}
FORGED_DATA = (b'<Data TVL_IdPodani="666" TVL_Chyba="0"><Vystup Format="BASE64">' +
               base64.b64encode(b"<Podvrh/>") + b"</Vystup></Data>")

# Bodies without end: chunked, or after a Content-Length of HUGE_LENGTH. Either stops once
# ENDLESS_CAP bytes went, so a client without a bound on what it keeps still comes to an end.
ENDLESS = ("endless-chunked", "huge-length")
HUGE_LENGTH = 8 << 30
ENDLESS_CAP = 1 << 30

# The answer modes: how the document departs from a good answer (--help lists them).
ANSWER_MODE_ROWS = (
    ("good", "signed over its Data element, as a gateway answers"),
    ("no-podpis", "without its Podpis element"),
    ("broken-xml", "without the root's closing tag"),
    ("lower-case-data", "the signed element written <data>"),
    ("wrong-root", "the root named Odpoved instead of Komunikace"),
    ("tampered", "TVL_IdPodani changed after signing, so the signature does not verify"),
    ("crlf-tabs", "signed with LF line ends, sent with CR LF and TABs inserted"),
    ("entity", "entities in Data: &int; in TVL_Chyba, the external &ext; (see listener)"),
    ("podpis-not-text", "an element inside Podpis after the signature"),
    ("comment-signed", "forged: the signed Data in a comment, then an unsigned one"),
    ("lower-case-signed", "forged: the signed element written <data>, then an unsigned Data"),
    ("cdata-signed", "forged: the signed Data in a CDATA section, then an unsigned one"),
    ("pi-signed", "forged: the signed Data in a processing instruction, then an unsigned one"),
    ("two-data", "forged: the signed Data, then a second, unsigned one"),
)
ANSWER_MODES = tuple(mode for mode, _ in ANSWER_MODE_ROWS)
assert set(FORGERIES) <= set(ANSWER_MODES), "every forgery is an answer mode"


def control_help():
    """The --control file's settings and the answer modes, for --help."""
    lines = ["The --control file is a JSON object read at every request; its settings override",
             "the answer's (default in brackets):"]
    for name, default, text in ANSWER_SETTING_ROWS:
        lines.append("  %-14s %s%s" % (name, text, "" if default is None
                                       else " [%s]" % json.dumps(default)))
    lines += ["", "Answer modes (\"answer\"):"]
    lines += ["  %-18s %s" % (mode, text) for mode, text in ANSWER_MODE_ROWS]
    lines += ["", "Endless bodies (\"transfer\", \"cert\"): %s." % ", ".join(ENDLESS),
              "", 'Example: {"answer": "tampered"} gives an answer whose signature does not '
              "verify."]
    return "\n".join(lines)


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
        self.sms_verdicts = {}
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
            sms_lines, sms_verdict = self.check_sms(request)
            lines += sms_lines
            if sms_verdict is not None:
                lines.append(("sms", sms_verdict))
            self.sms_verdicts[number] = sms_verdict
        text = "".join("%s: %s\n" % (key, value.replace("\n", " ")) for key, value in lines)
        write_whole(prefix + ".txt", text.encode("utf-8"))

    # The answer ----------------------------------------------------------------------------

    def settings(self):
        """The answer's settings: the options, overridden by the control file."""
        options = self.options
        settings = dict(ANSWER_SETTINGS, id_podani=options.id_podani, chyba=options.chyba,
                        output=options.output, signer=options.answer_signer)
        if options.control and os.path.exists(options.control):
            with open(options.control, encoding="utf-8") as f:
                settings.update(json.load(f))
        if settings["answer"] not in ANSWER_MODES:
            raise ValueError("unknown answer mode " + settings["answer"])
        return settings

    def sign(self, data, signer):
        cert = os.path.join(self.pki, signer + ".cert.pem")
        key = os.path.join(self.pki, signer + ".key.pem")
        code, pem, err = openssl(["cms", "-sign", "-binary", "-nocerts", "-md", "sha256",
                                  "-signer", cert, "-inkey", key, "-outform", "PEM"], data)
        if code != 0:
            raise RuntimeError("openssl cms -sign failed: " + err.decode("utf-8", "replace"))
        pem = pem.replace(b"-----BEGIN CMS-----", b"-----BEGIN PKCS7-----")
        return pem.replace(b"-----END CMS-----", b"-----END PKCS7-----")

    def answer_document(self, settings, sms_verdict=None):
        mode = settings["answer"]
        chyba = settings["chyba"] if sms_verdict in (None, "verified") else "SMS"
        if settings["mailbox"] is not None:
            content = settings["mailbox"].encode("iso-8859-2")
        else:
            if settings["output_size"] is not None:
                output = pattern_bytes(settings["output_size"])
            elif settings["output_base64"] is not None:
                output = base64.b64decode(settings["output_base64"])
            else:
                output = settings["output"].encode("utf-8")
            if settings["format"]:
                content = (b'<Vystup Format="%s">' % settings["format"].encode("ascii") +
                           base64.b64encode(output) + b"</Vystup>")
            else:
                plain = settings["output_bytes"]
                content = (b"<Vystup>" + (plain.encode("iso-8859-2") if plain is not None
                                          else output) + b"</Vystup>")
        if mode == "entity":
            # Referenced where a reader would expand them: an attribute and the content.
            content += b"<Poznamka>&ext;</Poznamka>"
        tag = b"data" if mode in ("lower-case-data", "lower-case-signed") else b"Data"
        data = (b'<%s TVL_IdPodani="%s" TVL_Chyba="%s">' % (
            tag, settings["id_podani"].encode("iso-8859-2"), chyba.encode("iso-8859-2")) +
            content + b"</" + tag + b">")
        if mode == "crlf-tabs":
            data = data.replace(b"><", b">\n<")
        pem = self.sign(data, settings["signer"])
        if mode == "tampered":
            data = data.replace(b"TVL_IdPodani=\"", b"TVL_IdPodani=\"1", 1)
        if mode == "crlf-tabs":
            # Signed in its LF form without TABs; sent with CR LF line ends and TABs inserted.
            data = data.replace(b"\n", b"\r\n\t").replace(b" TVL", b"\t TVL")
            pem = pem.replace(b"\n", b"\r\n\t")
        podpis = b"<Podpis>\n" + pem + b"</Podpis>"
        if mode == "no-podpis":
            podpis = b""
        if mode == "podpis-not-text":
            podpis = b"<Podpis>\n" + pem + b"<Zbytek/></Podpis>"
        root = b"Odpoved" if mode == "wrong-root" else b"Komunikace"
        if mode in FORGERIES:
            data = FORGERIES[mode](data) + FORGED_DATA
        document = b"<" + root + b">" + data + podpis
        if mode != "broken-xml":
            document += b"</" + root + b">"
        head = b""
        if settings["declaration"] is True:
            head = b'<?xml version="1.0" encoding="ISO-8859-2"?>\n'
        elif settings["declaration"]:
            head = settings["declaration"].encode("ascii") + b"\n"
        if settings["dtd"] is not None:
            head += b"<!DOCTYPE " + root + b" [" + settings["dtd"].encode("ascii") + b"]>\n"
        if mode == "entity":
            url = "http://127.0.0.1:%d" % settings["listener"]
            head += ('<!DOCTYPE Komunikace SYSTEM "%s/dtd" [\n<!ENTITY int "ROZBALENO">\n'
                     '<!ENTITY ext SYSTEM "%s/ext">\n]>\n' % (url, url)).encode("ascii")
            document = document.replace(b'TVL_Chyba="%s"' % chyba.encode("iso-8859-2"),
                                        b'TVL_Chyba="&int;"', 1)
            # The attribute changed after signing would not verify: sign what is sent.
            start = document.index(b"<Data ")
            end = document.index(b"</Data>") + len(b"</Data>")
            pem = self.sign(document[start:end], settings["signer"])
            document = document[:end] + b"<Podpis>\n" + pem + b"</Podpis></Komunikace>"
        if settings["tail"] is not None:
            document += settings["tail"].encode("ascii")
        if settings["bom"]:
            head = b"\xef\xbb\xbf" + head
        return head + document + b"\n"

    # SMS -----------------------------------------------------------------------------------

    def check_sms(self, request):
        """The lines of an SMS authentication in the request, and its verdict (None: none)."""
        options = self.options
        found = re.search(rb'<Sms-request login="([^"]*)" password="([^"]*)"/>', request)
        if found:
            login = base64.b64decode(found.group(1)).decode("cp1250")
            password = base64.b64decode(found.group(2)).decode("cp1250")
            ok = login == options.sms_login and password == options.sms_password
            return [("sms_login", login), ("sms_password", password)], (
                "verified" if ok else "failed")
        found = re.search(rb'<Sms-auth login="([^"]*)" smskod="([^"]*)"/>', request)
        if found:
            login = base64.b64decode(found.group(1)).decode("cp1250")
            code = found.group(2).decode("cp1250")
            ok = login == options.sms_login and code == options.sms_code
            return [("sms_login", login), ("sms_code", code)], "verified" if ok else "failed"
        return [], None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TarveloTestGateway/1"

    def log_message(self, fmt, *args):
        if self.server.gateway.options.verbose:
            sys.stderr.write("gateway: " + (fmt % args) + "\n")

    def send(self, status, body, content_type="text/plain", extra=(), chunked=False):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(body)))
        for key, value in extra:
            self.send_header(key, value)
        self.end_headers()
        if not chunked:
            self.wfile.write(body)
            return
        piece = 64 << 10
        for at in range(0, len(body), piece):
            part = body[at:at + piece]
            self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
        self.wfile.write(b"0\r\n\r\n")

    def send_endless(self, how, content_type):
        """A body of a fixed pattern without end (ENDLESS), until the client stops reading."""
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        if how == "endless-chunked":
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(HUGE_LENGTH))
        self.end_headers()
        piece = bytes(range(256)) * 256
        if how == "endless-chunked":
            piece = b"%x\r\n" % len(piece) + piece + b"\r\n"
        sent = 0
        try:
            while sent < ENDLESS_CAP:
                self.wfile.write(piece)
                sent += len(piece)
        except OSError:
            pass  # the client stopped reading: what it should do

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
            settings = gateway.settings()
            sms = gateway.sms_verdicts.get(number)
            if fault in ("404", "500"):
                self.send(int(fault), b"fault\n")
            elif fault == "delay":
                time.sleep(gateway.options.delay)
                self.send(200, gateway.answer_document(settings, sms), "text/xml")
            elif fault == "close":
                self.close_without_answer()
            elif settings["transfer"] in ENDLESS:
                self.send_endless(settings["transfer"], "text/xml")
            else:
                self.send(200, gateway.answer_document(settings, sms), "text/xml")
        elif url.path == CERT_PATH:
            cert = gateway.settings()["cert"]
            if cert == "404":
                self.send(404, b"not found\n")
            elif cert in ENDLESS:
                self.send_endless(cert, "application/x-pem-file")
            else:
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
            self.send(200, (pattern * (size // 256 + 1))[:size], "application/octet-stream",
                      chunked=query.get("chunked", ["0"])[0] == "1")
        elif url.path == "/endless":
            self.send_endless("endless-chunked", "application/octet-stream")
        elif url.path == "/huge-length":
            self.send_endless("huge-length", "application/octet-stream")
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
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0], epilog=control_help(),
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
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
    parser.add_argument("--control", help="JSON file of answer settings, read per request (below)")
    parser.add_argument("--sms-login", default="uzivatel")
    parser.add_argument("--sms-password", default="heslo")
    parser.add_argument("--sms-code", default="123456")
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
