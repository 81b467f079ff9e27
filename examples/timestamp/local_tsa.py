#!/usr/bin/env python3
"""local_tsa: a time-stamping authority for trying the crypto module's time stamps: HTTP on
127.0.0.1 only, every POSTed request answered by `openssl ts -reply -config <tsa.cnf>`.

  python3 local_tsa.py <tsa.cnf> <port>

Point the module at it with the registry value TsaServer = http://127.0.0.1:<port>/tsa. It
answers until it is stopped (Ctrl+C) or the shell that started it ends.
"""
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.NamedTemporaryFile(suffix=".tsq") as f:
            f.write(query)
            f.flush()
            run = subprocess.run(["openssl", "ts", "-reply", "-config", sys.argv[1],
                                  "-queryfile", f.name], capture_output=True)
        if run.returncode != 0:
            sys.stderr.write(run.stderr.decode("utf-8", "replace"))
            self.send_error(500)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(run.stdout)))
        self.end_headers()
        self.wfile.write(run.stdout)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        sys.exit(0 if len(sys.argv) == 2 else 2)
    server = http.server.HTTPServer(("127.0.0.1", int(sys.argv[2])), Handler)
    parent = os.getppid()

    def end_with_parent():
        while os.getppid() == parent:
            time.sleep(1)
        os._exit(0)

    threading.Thread(target=end_with_parent, daemon=True).start()
    server.serve_forever()
