#!/usr/bin/env python3
"""An RFC 3161 time-stamp server for the tests, on 127.0.0.1 only: each POSTed request is answered
by `openssl ts -reply` with the given configuration. Writes the port it listens on to PORT_FILE.

    timestamp_server.py OPENSSL_CONFIG PORT_FILE
"""
import http.server
import subprocess
import sys


class TimeStampHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        reply = subprocess.run(
            ["openssl", "ts", "-reply", "-config", sys.argv[1], "-queryfile", "/dev/stdin", "-out", "/dev/stdout"],
            input=query, capture_output=True)
        if reply.returncode != 0:
            self.send_error(500, reply.stderr.decode(errors="replace"))
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)
        sys.stderr.write("time stamp given\n")


server = http.server.HTTPServer(("127.0.0.1", 0), TimeStampHandler)
with open(sys.argv[2], "w") as port_file:
    port_file.write(str(server.server_port))
server.serve_forever()
