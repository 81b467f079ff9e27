#!/usr/bin/env python3
"""A mail server for tests on 127.0.0.1: aiosmtpd's SMTP with a handler that records every
message it accepts, read back with Python's own mail parser and code pages.

usage: smtp_recorder.py <record folder>

Writes <folder>/port once it listens. For each message n: mail-<n>.eml (the data as the server
took it), mail-<n>.envelope ("helo=", "from=" and one "to=" line per recipient),
mail-<n>.headers (one "Name: value" line per header field, in order, decoded with the declared
charset), mail-<n>.body (the body decoded with that charset) and last mail-<n>.done. Decoded
texts are written in UTF-8.
"""
import asyncio
import os
import sys
from email import message_from_bytes, message_from_string
from email.policy import compat32

from aiosmtpd.smtp import SMTP


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path + ".tmp", "wb") as out:
            out.write(data)
        os.replace(path + ".tmp", path)

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        raw = envelope.original_content
        # The charset the message declares, then the whole message read as text in it.
        charset = message_from_bytes(raw, policy=compat32).get_content_charset() or "ascii"
        message = message_from_string(raw.decode(charset), policy=compat32)
        envelope_lines = [f"helo={session.host_name}", f"from={envelope.mail_from}"]
        envelope_lines += [f"to={recipient}" for recipient in envelope.rcpt_tos]
        headers = [f"{name}: {value}" for name, value in message.items()]
        body = message.get_payload()
        name = f"mail-{self.count}"
        self.write(name + ".eml", raw)
        self.write(name + ".envelope", ("\n".join(envelope_lines) + "\n").encode())
        self.write(name + ".headers", ("\n".join(headers) + "\n").encode())
        self.write(name + ".body", body.encode())
        self.write(name + ".done", b"")
        return "250 OK recorded"


async def main(folder):
    recorder = Recorder(folder)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(recorder, decode_data=False, hostname="recorder.test"), "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    with open(os.path.join(folder, "port.tmp"), "w") as out:
        out.write(str(port))
    os.replace(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1]))
