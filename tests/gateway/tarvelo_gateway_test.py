#!/usr/bin/env python3
"""The test gateway on its own, driven with curl and checked with the openssl tool.

usage: tarvelo_gateway_test.py <make-test-pki>
The PKI is the test run's when NODRIM_TEST_PKI names it, else one made here.
"""

import base64
import io
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
GATEWAY = os.path.join(HERE, "tarvelo_gateway.py")
PKI = None


class Gateway:
    """One gateway process with its own record folder."""

    def __init__(self, *args):
        self.folder = tempfile.TemporaryDirectory(prefix="gateway-test-")
        self.record = os.path.join(self.folder.name, "record")
        self.control = os.path.join(self.folder.name, "answer.json")
        port_file = os.path.join(self.folder.name, "port")
        self.process = subprocess.Popen(
            [sys.executable, GATEWAY, "--pki", PKI, "--record", self.record,
             "--port-file", port_file, "--control", self.control] + list(args),
            stdout=subprocess.PIPE)
        self.port = int(self.process.stdout.readline())
        with open(port_file) as f:
            assert int(f.read()) == self.port

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()
        self.folder.cleanup()

    def curl(self, path, *args, host="127.0.0.1"):
        run = subprocess.run(["curl", "-sS", "--max-time", "20", "--cacert",
                              os.path.join(PKI, "root-ca.cert.pem"), "-o", "-", "-w",
                              "\n%{http_code}", "https://%s:%d%s" % (host, self.port, path)]
                             + list(args), capture_output=True)
        body, _, status = run.stdout.rpartition(b"\n")
        return run.returncode, int(status or b"0"), body

    def set_answer(self, settings):
        with open(self.control + ".tmp", "w", encoding="utf-8") as f:
            json.dump(settings, f)
        os.replace(self.control + ".tmp", self.control)

    def recorded(self, number):
        with open(os.path.join(self.record, "request-%04d.txt" % number), encoding="utf-8") as f:
            return [tuple(line.rstrip("\n").split(": ", 1)) for line in f]


def signed_request(data):
    """A request as the portal makes it: a Data span signed detached, without certificates."""
    code = subprocess.run(["openssl", "cms", "-sign", "-binary", "-nocerts", "-outform", "PEM",
                           "-signer", os.path.join(PKI, "sign.cert.pem"),
                           "-inkey", os.path.join(PKI, "sign.key.pem")],
                          input=data, capture_output=True, check=True).stdout
    pem = code.replace(b"BEGIN CMS", b"BEGIN PKCS7").replace(b"END CMS", b"END PKCS7")
    return (b'<?xml version="1.0" encoding="cp852"?>\n<Komunikace>' + data +
            b"<Podpis>\n" + pem + b"</Podpis></Komunikace>")


def form_body(request, packed=False):
    body = "request=" + urllib.parse.quote_plus(request.decode("latin-1"), encoding="latin-1")
    return body + ("&request_compression=zip" if packed else "")


class GatewayTest(unittest.TestCase):
    def start(self, *args):
        gateway = Gateway(*args)
        self.addCleanup(gateway.close)
        return gateway

    def test_help_lists_every_control_setting_and_answer_mode(self):
        """--help names each setting the --control file takes and each answer mode, from the
        gateway's own tables, so the two cannot part."""
        sys.path.insert(0, HERE)
        # Imported for its tables only, leaving no bytecode cache in the source.
        writes_bytecode, sys.dont_write_bytecode = sys.dont_write_bytecode, True
        try:
            import tarvelo_gateway
        finally:
            sys.path.remove(HERE)
            sys.dont_write_bytecode = writes_bytecode
        run = subprocess.run([sys.executable, GATEWAY, "--help"], capture_output=True,
                             text=True, check=True)
        listed = {line.split()[0] for line in run.stdout.splitlines()
                  if line.startswith("  ") and not line.startswith("   ") and line.strip()}
        for name in list(tarvelo_gateway.ANSWER_SETTINGS) + list(tarvelo_gateway.ANSWER_MODES):
            self.assertIn(name, listed, run.stdout)
        self.assertIn('{"answer": "tampered"}', run.stdout)

    def test_answer_is_signed_over_its_data_span(self):
        gateway = self.start("--id-podani", "99", "--output", "<Ok/>")
        code, status, body = gateway.curl("/kom_brana.phtml", "--data-binary", "request=x")
        self.assertEqual((code, status), (0, 200))
        start, end = body.index(b"<Data "), body.index(b"</Data>") + len(b"</Data>")
        self.assertIn(b'TVL_IdPodani="99"', body[start:end])
        self.assertIn(base64.b64encode(b"<Ok/>"), body[start:end])
        pem = body[body.index(b"-----BEGIN PKCS7-----"):body.index(b"-----END PKCS7-----") + 19]
        _, _, cert = gateway.curl("/portal_sign.pem")
        with open(os.path.join(PKI, "root-ca.cert.pem"), "rb") as f:
            cas = f.read()
        with open(os.path.join(PKI, "intermediate-ca.cert.pem"), "rb") as f:
            cas += f.read()
        with tempfile.TemporaryDirectory() as work:
            for name, data in (("data", body[start:end]), ("sig", pem + b"\n"), ("cert", cert),
                               ("cas", cas)):
                with open(os.path.join(work, name), "wb") as f:
                    f.write(data)
            verify = ["openssl", "cms", "-verify", "-binary", "-inform", "PEM", "-in",
                      os.path.join(work, "sig"), "-certfile", os.path.join(work, "cert"),
                      "-CAfile", os.path.join(work, "cas"), "-out", os.devnull]
            ok = subprocess.run(verify + ["-content", os.path.join(work, "data")],
                                capture_output=True)
            self.assertEqual(ok.returncode, 0, ok.stderr)
            with open(os.path.join(work, "data"), "ab") as f:
                f.write(b" ")
            bad = subprocess.run(verify + ["-content", os.path.join(work, "data")],
                                 capture_output=True)
            self.assertNotEqual(bad.returncode, 0, "a changed span does not verify")

    def test_answer_modes_per_request(self):
        """Each answer mode, set between requests, departs from a good answer as it says; the
        signature is checked with openssl over the span as a reader normalises it."""
        gateway = self.start()
        with open(os.path.join(PKI, "sign.cert.pem"), "rb") as f:
            cert = f.read()
        cases = [  # (settings, envelope complete, span verifies)
            ({}, True, True),
            ({"answer": "crlf-tabs"}, True, True),
            ({"answer": "entity", "listener": 9}, True, True),
            ({"format": "", "output_bytes": "\u0161\u0165\u017e"}, True, True),
            ({"dtd": "<!ATTLIST Data xmlns CDATA 'urn:x'>", "output_size": 70000}, True, True),
            ({"answer": "tampered"}, True, False),
            ({"signer": "encrypt"}, True, False),
            ({"answer": "no-podpis"}, False, None),
        ]
        for settings, complete, verifies in cases:
            with self.subTest(settings=settings):
                gateway.set_answer(settings)
                _, status, body = gateway.curl("/kom_brana.phtml", "-d", "request=x")
                self.assertEqual(status, 200)
                body = body.replace(b"\t", b"").replace(b"\r\n", b"\n")
                self.assertEqual(b"<Podpis>" in body, complete)
                if not complete:
                    continue
                start, end = body.index(b"<Data "), body.index(b"</Data>") + len(b"</Data>")
                pem = body[body.index(b"-----BEGIN PKCS7-----"):
                           body.index(b"-----END PKCS7-----") + 19]
                with tempfile.TemporaryDirectory() as work:
                    for name, data in (("data", body[start:end]), ("sig", pem + b"\n"),
                                       ("cert", cert)):
                        with open(os.path.join(work, name), "wb") as f:
                            f.write(data)
                    run = subprocess.run(
                        ["openssl", "cms", "-verify", "-binary", "-noverify", "-inform", "PEM",
                         "-in", os.path.join(work, "sig"), "-certfile", os.path.join(work, "cert"),
                         "-content", os.path.join(work, "data"), "-out", os.devnull],
                        capture_output=True)
                    self.assertEqual(run.returncode == 0, verifies, run.stderr)
        gateway.set_answer({"cert": "404"})
        _, status, _ = gateway.curl("/portal_sign.pem")
        self.assertEqual(status, 404)

    def test_output_size_and_dtd(self):
        """"output_size" gives that many bytes of the pattern; "dtd" stands before the root,
        outside the signed span."""
        gateway = self.start()
        gateway.set_answer({"output_size": 70000, "dtd": "<!ATTLIST Data a CDATA 'b'>"})
        _, status, body = gateway.curl("/kom_brana.phtml", "-d", "request=x")
        self.assertEqual(status, 200)
        root = body.index(b"<Komunikace>")
        self.assertIn(b"<!DOCTYPE Komunikace [<!ATTLIST Data a CDATA 'b'>]>", body[:root])
        start = body.index(b'<Vystup Format="BASE64">') + len(b'<Vystup Format="BASE64">')
        output = base64.b64decode(body[start:body.index(b"</Vystup>")])
        self.assertEqual(output, bytes((i ^ i >> 8 ^ i >> 16) & 0xFF for i in range(70000)))

    def test_byte_order_mark_and_tail(self):
        """"bom" opens the answer with a UTF-8 byte-order mark and "tail" follows the root, both
        outside the signed span, which stays as without them."""
        gateway = self.start()
        gateway.set_answer({})
        _, _, plain = gateway.curl("/kom_brana.phtml", "-d", "request=x")
        gateway.set_answer({"bom": True, "tail": "<!-- po -->"})
        _, status, body = gateway.curl("/kom_brana.phtml", "-d", "request=x")
        self.assertEqual(status, 200)
        self.assertTrue(body.startswith(b'\xef\xbb\xbf<?xml version="1.0"'), body[:60])
        self.assertTrue(body.endswith(b"</Komunikace><!-- po -->\n"), body[-60:])

        def span(answer):
            return answer[answer.index(b"<Data "):answer.index(b"</Data>") + len(b"</Data>")]
        self.assertEqual(span(body), span(plain))

    def test_forgeries_put_a_signed_data_first(self):
        """In each forgery the span a text search finds first verifies, and the document holds
        the unsigned Data element with the forger's values after it."""
        gateway = self.start()
        with open(os.path.join(PKI, "sign.cert.pem"), "rb") as f:
            cert = f.read()
        for mode in ("comment-signed", "lower-case-signed", "cdata-signed", "pi-signed",
                     "two-data"):
            with self.subTest(mode=mode):
                gateway.set_answer({"answer": mode})
                _, status, body = gateway.curl("/kom_brana.phtml", "-d", "request=x")
                self.assertEqual(status, 200)
                folded = body.upper()
                start = folded.index(b"<DATA ")
                end = folded.index(b"</DATA>") + len(b"</DATA>")
                self.assertIn(b'<Data TVL_IdPodani="666"', body[end:])
                pem = body[body.index(b"-----BEGIN PKCS7-----"):
                           body.index(b"-----END PKCS7-----") + 19]
                with tempfile.TemporaryDirectory() as work:
                    for name, data in (("data", body[start:end]), ("sig", pem + b"\n"),
                                       ("cert", cert)):
                        with open(os.path.join(work, name), "wb") as f:
                            f.write(data)
                    run = subprocess.run(
                        ["openssl", "cms", "-verify", "-binary", "-noverify", "-inform", "PEM",
                         "-in", os.path.join(work, "sig"), "-certfile", os.path.join(work, "cert"),
                         "-content", os.path.join(work, "data"), "-out", os.devnull],
                        capture_output=True)
                    self.assertEqual(run.returncode, 0, run.stderr)

    def test_endless_bodies(self):
        """An endless body keeps coming past what any answer holds; a huge length is announced
        before the body (curl refuses it by its --max-filesize)."""
        gateway = self.start()
        for setting, path in (({"transfer": "endless-chunked"}, "/kom_brana.phtml"),
                              ({"cert": "endless-chunked"}, "/portal_sign.pem"),
                              ({}, "/endless")):
            with self.subTest(path=path, setting=setting):
                gateway.set_answer(setting)
                curl = subprocess.Popen(
                    ["curl", "-sS", "--max-time", "20", "--cacert",
                     os.path.join(PKI, "root-ca.cert.pem"),
                     "https://127.0.0.1:%d%s" % (gateway.port, path)],
                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                got = len(curl.stdout.read(4 << 20))
                curl.kill()
                curl.wait()
                curl.stdout.close()
                self.assertEqual(got, 4 << 20)
        for setting, path in (({"transfer": "huge-length"}, "/kom_brana.phtml"),
                              ({"cert": "huge-length"}, "/portal_sign.pem"),
                              ({}, "/huge-length")):
            with self.subTest(path=path, setting=setting):
                gateway.set_answer(setting)
                code, _, _ = gateway.curl(path, "--max-filesize", "1000000")
                self.assertEqual(code, 63, "maximum file size exceeded")
        gateway.set_answer({})
        code, status, body = gateway.curl("/large?bytes=200000&chunked=1", "--raw")
        self.assertEqual((code, status), (0, 200))
        self.assertTrue(body.startswith(b"10000\r\n"), body[:10])
        _, _, body = gateway.curl("/large?bytes=200000&chunked=1")
        self.assertEqual(body, (bytes(range(256)) * 782)[:200000])

    def test_sms_requests_are_checked(self):
        gateway = self.start("--sms-login", "jan", "--sms-password", "p", "--sms-code", "42")
        login = base64.b64encode(b"jan").decode()
        cases = [  # (authentication element, verdict, TVL_Chyba of the answer)
            ('<Sms-request login="%s" password="%s"/>' % (login, base64.b64encode(b"p").decode()),
             "verified", b'TVL_Chyba="0"'),
            ('<Sms-request login="%s" password="%s"/>' % (login, base64.b64encode(b"q").decode()),
             "failed", b'TVL_Chyba="SMS"'),
            ('<Sms-auth login="%s" smskod="42"/>' % login, "verified", b'TVL_Chyba="0"'),
            ('<Sms-auth login="%s" smskod="43"/>' % login, "failed", b'TVL_Chyba="SMS"'),
        ]
        for number, (element, verdict, chyba) in enumerate(cases, 1):
            with self.subTest(element=element):
                request = b'<Komunikace><Data a="1"></Data>' + element.encode() + b"</Komunikace>"
                _, status, body = gateway.curl("/kom_brana.phtml", "--data-binary",
                                               form_body(request))
                self.assertEqual(status, 200)
                self.assertIn(("sms", verdict), gateway.recorded(number))
                self.assertIn(chyba, body)

    def test_request_is_recorded_unpacked_and_verified(self):
        gateway = self.start()
        data = b'<Data Sluzba="VYU">' + b"x" * 20000 + b"</Data>"
        request = signed_request(data)
        archive = io.BytesIO()
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("~abc.tmp", request)
        packed = base64.b64encode(archive.getvalue())
        cases = [  # (body, packed, signature verdict)
            (form_body(request), "no", "verified"),
            (form_body(packed, packed=True), "yes", "verified"),
            (form_body(request.replace(b"xxxx", b"xxxy", 1)), "no", "failed"),
            (form_body(b"<Komunikace/>"), "no", "none"),
        ]
        for number, (body, is_packed, verdict) in enumerate(cases, 1):
            with self.subTest(number=number):
                code, status, _ = gateway.curl("/kom_brana.phtml", "--data-binary", body)
                self.assertEqual((code, status), (0, 200))
                lines = gateway.recorded(number)
                self.assertIn(("packed", is_packed), lines)
                self.assertIn(("signature", verdict), lines)
                self.assertIn(("method", "POST"), lines)
        self.assertIn(("zip_entry", "~abc.tmp deflated"), gateway.recorded(2))
        with open(os.path.join(gateway.record, "request-0002.request"), "rb") as f:
            self.assertEqual(f.read(), request)

    def test_fault_modes(self):
        for fault, expect in (("404", 404), ("500", 500)):
            with self.subTest(fault=fault):
                gateway = self.start("--fault", fault)
                _, status, _ = gateway.curl("/kom_brana.phtml", "-d", "request=x")
                self.assertEqual(status, expect)
        gateway = self.start("--fault", "close")
        code, status, _ = gateway.curl("/kom_brana.phtml", "-d", "request=x")
        self.assertEqual(code, 52, "empty reply from server")
        gateway = self.start("--fault", "delay", "--delay", "5")
        began = time.monotonic()
        code, _, _ = gateway.curl("/kom_brana.phtml", "-d", "request=x", "--max-time", "1")
        self.assertEqual(code, 28, "the client timed out")
        self.assertLess(time.monotonic() - began, 4)

    def test_tls_modes(self):
        for tls, host, error in (("good", "localhost", None),
                                 ("expired", "127.0.0.1", "expired"),
                                 ("wrong-name", "127.0.0.1", "subject name"),
                                 ("unknown-ca", "127.0.0.1", "self-signed")):
            with self.subTest(tls=tls):
                gateway = self.start("--tls", tls)
                run = subprocess.run(["curl", "-sS", "--cacert",
                                      os.path.join(PKI, "root-ca.cert.pem"),
                                      "https://%s:%d/echo" % (host, gateway.port)],
                                     capture_output=True)
                if error is None:
                    self.assertEqual(run.returncode, 0, run.stderr)
                else:
                    self.assertEqual(run.returncode, 60, run.stderr)
                    self.assertIn(error, run.stderr.decode())

    def test_stops_when_idle_and_when_its_parent_dies(self):
        gateway = self.start("--idle-timeout", "1")
        self.assertEqual(gateway.process.wait(timeout=10), 0)
        with tempfile.TemporaryDirectory() as work:
            port_file = os.path.join(work, "port")
            # A parent that starts the gateway, waits until it listens, and ends.
            subprocess.run(["bash", "-c", '"$@" > /dev/null & while [ ! -s "$0" ]; do sleep 0.05;'
                            ' done', port_file, sys.executable, GATEWAY, "--pki", PKI,
                            "--port-file", port_file], check=True, timeout=30)
            with open(port_file) as f:
                port = int(f.read())
            time.sleep(1.5)
            run = subprocess.run(["curl", "-sS", "-k", "https://127.0.0.1:%d/echo" % port],
                                 capture_output=True)
            self.assertEqual(run.returncode, 7, "nobody listens any more")


def main():
    global PKI
    script = sys.argv.pop(1)
    if os.environ.get("NODRIM_TEST_PKI"):
        PKI = os.environ["NODRIM_TEST_PKI"]
        unittest.main(verbosity=2)
        return
    with tempfile.TemporaryDirectory(prefix="gateway-test-pki-") as folder:
        PKI = os.path.join(folder, "pki")
        subprocess.run(["bash", script, PKI], check=True, stdout=subprocess.DEVNULL)
        unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
