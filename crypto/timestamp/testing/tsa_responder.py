#!/usr/bin/env python3
"""A test time-stamping authority over HTTP on 127.0.0.1, answering with `openssl ts -reply`.

Every POST body is a TimeStampReq; the answer is the openssl TSA's TimeStampResp
(application/timestamp-reply). A fault mode changes the exchange: 404, no Content-Length, a
short body, a token over other data, another nonce, another policy, a rejection, a token signed
by a certificate without the timeStamping usage, the TSTInfo signed again by the TSA's own key
naming its signer by issuer and serial number or by subject key identifier (one that matches
its certificate, or one that matches none), the response without a status line and headers, a
body without end, a whole answer dripped out an octet a second, or one sent whole 30 s late; a
request to the path /<fault> takes that mode instead. With --frozen-clock every token carries the same genTime, in
whole seconds. With --tls it answers over HTTPS with a server certificate of the test PKI (--pki)
or a self-signed one, and with --client-ca it requires a client certificate issued under that CA.
Each request is kept in the record folder (request-N.der, response-N.der, client-N.der: the
client's certificate). The port goes to --port-file; the responder stops by itself after
--idle-timeout seconds without a request and when its parent ends.
"""

import argparse
import http.server
import os
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time

FAULTS = ["none", "404", "no-length", "short", "other-data", "other-nonce", "other-policy",
          "reject", "no-eku", "resigned", "keyid", "keyid-unknown", "no-status-line", "endless",
          "huge-length", "drip", "late"]
# "drip": the pause before each octet, so that the answer takes minutes and no idle limit ends it.
DRIP_PAUSE = 1.0
# "late": the pause before the whole answer, within one exchange's deadline but not two.
LATE_PAUSE = 30.0
# The faults without end: a body read to the connection's end, or after a Content-Length of
# 2 GiB. Either stops after ENDLESS_CAP bytes, so a client that keeps everything still ends.
ENDLESS_CAP = 1 << 30
# Server certificates: the test PKI's (chained to its root) or self-signed ones nobody trusts.
TLS_MODES = ["none", "good", "expired", "wrong-name", "unknown-ca", "unknown-ca-wrong-name"]


def der_length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


# --frozen-clock: the environment of the openssl tool, whose wall clock then stands still.
OPENSSL_ENV = None


def openssl(args, data=None):
    run = subprocess.run(["openssl"] + args, input=data, capture_output=True, env=OPENSSL_ENV)
    if run.returncode != 0:
        raise RuntimeError("openssl %s: %s" % (args[0], run.stderr.decode("utf-8", "replace")))
    return run.stdout


def flip_after(data, marker, index, start=0):
    """`data` with the octet `index` after the first `marker` (from `start`) changed."""
    at = data.find(marker, start)
    if at < 0:
        raise RuntimeError("marker not found")
    at += len(marker) + index
    return data[:at] + bytes([data[at] ^ 0x0C]) + data[at + 1:]


class Tsa:
    def __init__(self, options, work):
        self.options = options
        self.work = work
        self.lock = threading.Lock()
        self.count = 0
        self.last_activity = time.monotonic()

    def reply(self, request, fault):
        policy_1_2_3_4_1 = bytes.fromhex("06042a030401")
        if fault == "other-data":
            data = os.path.join(self.work, "other.txt")
            with open(data, "wb") as f:
                f.write(b"other data")
            query = os.path.join(self.work, "other.tsq")
            openssl(["ts", "-query", "-data", data, "-sha256", "-cert", "-out", query])
            with open(query, "rb") as f:
                request = f.read()
        elif fault == "other-nonce":
            # The nonce, INTEGER of 16 octets, follows the policy.
            request = flip_after(request, bytes.fromhex("0210"), 15,
                                 request.find(policy_1_2_3_4_1))
        elif fault == "other-policy":
            request = flip_after(request, policy_1_2_3_4_1, -1)  # 1.2.3.4.13: also the TSA's
        elif fault == "reject":
            request = request.replace(policy_1_2_3_4_1, bytes.fromhex("06042a030409"), 1)
        query = os.path.join(self.work, "query.tsq")
        with open(query, "wb") as f:
            f.write(request)
        answer = openssl(["ts", "-reply", "-config", self.options.config, "-queryfile", query])
        if fault == "no-eku":
            folder = os.path.dirname(self.options.config)
            answer = self.resign(answer, os.path.join(folder, "notsa.cert.pem"),
                                 os.path.join(folder, "notsa.key.pem"))
        elif fault in ("resigned", "keyid", "keyid-unknown"):
            settings = self.tsa_settings()
            extra = ["-certfile", settings["certs"]] if "certs" in settings else []
            if fault != "resigned":
                extra.append("-keyid")
            answer = self.resign(answer, settings["signer_cert"], settings["signer_key"], extra)
            if fault == "keyid-unknown":
                answer = other_key_id(answer, settings["signer_cert"])
        return answer

    def tsa_settings(self):
        """The `name = value` lines of the TSA's tsa.cnf."""
        settings = {}
        with open(self.options.config) as f:
            for line in f:
                name, sep, value = line.partition("=")
                if sep:
                    settings[name.strip()] = value.strip()
        return settings

    def resign(self, answer, cert, key, extra=()):
        """The same TSTInfo signed by `cert` with `key` (`extra`: more `openssl cms` options)."""
        reply = os.path.join(self.work, "reply.tsr")
        with open(reply, "wb") as f:
            f.write(answer)
        token = openssl(["ts", "-reply", "-in", reply, "-token_out"])
        tst_info = openssl(["cms", "-verify", "-noverify", "-inform", "DER"], token)
        signed = openssl(["cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-md",
                          "sha256", "-econtent_type", "1.2.840.113549.1.9.16.1.4"] + list(extra) +
                         ["-signer", cert, "-inkey", key], tst_info)
        status = bytes.fromhex("3003020100")
        body = status + signed
        return b"\x30" + der_length(len(body)) + body


def other_key_id(answer, cert):
    """`answer` whose signer is named by a key identifier that matches no certificate: the last
    octet of the sid's subjectKeyIdentifier [0] changed (the sid is not signed)."""
    text = openssl(["x509", "-in", cert, "-noout", "-ext", "subjectKeyIdentifier"]).decode()
    key_id = bytes.fromhex(text.splitlines()[-1].strip().replace(":", ""))
    return flip_after(answer, b"\x80" + bytes([len(key_id)]) + key_id, -1)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_POST(self):
        tsa = self.server.tsa
        with tsa.lock:
            tsa.count += 1
            number = tsa.count
            tsa.last_activity = time.monotonic()
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        record = tsa.options.record
        with open(os.path.join(record, "request-%d.der" % number), "wb") as f:
            f.write(body)
        with open(os.path.join(record, "request-%d.headers" % number), "w") as f:
            f.write(self.requestline + "\n" + str(self.headers))
        peer = getattr(self.connection, "getpeercert", None)
        client = peer(binary_form=True) if peer else None
        if client:
            with open(os.path.join(record, "client-%d.der" % number), "wb") as f:
                f.write(client)
        fault = self.path.strip("/")
        if fault not in FAULTS:
            fault = tsa.options.fault
        if fault == "404":
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if fault in ("endless", "huge-length"):
            self.send_endless(fault == "huge-length")
            return
        answer = tsa.reply(body, fault)
        with open(os.path.join(record, "response-%d.der" % number), "wb") as f:
            f.write(answer)
        if fault == "no-status-line":
            self.wfile.write(answer)  # the response alone: no status line, no headers
            return
        if fault == "drip":
            self.send_drip(answer)
            return
        if fault == "late":
            time.sleep(LATE_PAUSE)
            with tsa.lock:
                tsa.last_activity = time.monotonic()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        if fault == "short":
            self.send_header("Content-Length", str(len(answer) + 10))
        elif fault != "no-length":
            self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def send_drip(self, answer):
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        try:
            for octet in answer:
                self.wfile.write(bytes([octet]))
                self.wfile.flush()
                with self.server.tsa.lock:
                    self.server.tsa.last_activity = time.monotonic()
                time.sleep(DRIP_PAUSE)
        except OSError:
            pass  # the client gave up

    def send_endless(self, huge_length):
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        if huge_length:
            self.send_header("Content-Length", str(2 << 30))
        self.end_headers()
        piece = bytes(range(256)) * 256
        sent = 0
        try:
            while sent < ENDLESS_CAP:
                self.wfile.write(piece)
                sent += len(piece)
        except OSError:
            pass  # the client stopped reading


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, tsa, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.tsa = tsa
        self.context = context

    def get_request(self):
        sock, address = super().get_request()
        if self.context is None:
            return sock, address
        # The handshake runs in the handler's thread, so a refusing client blocks nobody.
        return self.context.wrap_socket(sock, server_side=True,
                                        do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # a client that refuses our certificate, or brings none, is part of the tests


def tls_context(options, work):
    """The server's TLS context by --tls and --client-ca, or None for plain HTTP."""
    if options.tls == "none":
        return None
    if options.tls.startswith("unknown-ca"):
        name = "jiny.example" if options.tls.endswith("wrong-name") else "localhost"
        alt = "DNS:jiny.example" if name == "jiny.example" else "DNS:localhost,IP:127.0.0.1"
        cert = os.path.join(work, "server.cert.pem")
        key = os.path.join(work, "server.key.pem")
        openssl(["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                 "-days", "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=" + alt])
    else:
        name = {"good": "tls", "expired": "tls-expired", "wrong-name": "tls-wrong-name"}
        cert = os.path.join(work, "chain.pem")
        with open(cert, "wb") as out:
            for part in (name[options.tls] + ".cert.pem", "intermediate-ca.cert.pem"):
                with open(os.path.join(options.pki, part), "rb") as f:
                    out.write(f.read())
        key = os.path.join(options.pki, name[options.tls] + ".key.pem")
    # The certificate served, for the tests to compare with what the client saw.
    with open(cert, "rb") as f, open(os.path.join(options.record, "server.cert.pem"), "wb") as out:
        out.write(f.read())
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    if options.client_ca:
        context.verify_mode = ssl.CERT_REQUIRED
        context.load_verify_locations(options.client_ca)
    return context


def watch(server, tsa, parent, idle_timeout):
    while True:
        time.sleep(0.2)
        if os.getppid() != parent:
            os._exit(0)
        with tsa.lock:
            idle = time.monotonic() - tsa.last_activity
        if idle > idle_timeout:
            server.shutdown()
            return


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--config", required=True, help="tsa.cnf made by make-test-tsa")
    parser.add_argument("--record", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--fault", default="none", choices=FAULTS)
    parser.add_argument("--idle-timeout", type=float, default=120.0)
    parser.add_argument("--tls", default="none", choices=TLS_MODES)
    parser.add_argument("--pki", help="folder made by make-test-pki (for --tls)")
    parser.add_argument("--client-ca", help="PEM file of the CAs a client certificate must chain to")
    parser.add_argument("--frozen-clock",
                        help="frozen_clock library: every token gets the start's whole second")
    options = parser.parse_args()
    if options.frozen_clock:
        global OPENSSL_ENV
        OPENSSL_ENV = dict(os.environ, LD_PRELOAD=options.frozen_clock,
                           NODRIM_FROZEN_TIME=str(int(time.time())))
    parent = os.getppid()
    os.makedirs(options.record, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="tsa-responder-") as work:
        tsa = Tsa(options, work)
        server = Server(tsa, tls_context(options, work))
        temp = options.port_file + ".tmp"
        with open(temp, "w") as f:
            f.write("%d\n" % server.server_address[1])
        os.replace(temp, options.port_file)
        threading.Thread(target=watch, args=(server, tsa, parent, options.idle_timeout),
                         daemon=True).start()
        server.serve_forever(poll_interval=0.2)
        server.server_close()


if __name__ == "__main__":
    sys.exit(main())
