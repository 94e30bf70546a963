#!/usr/bin/env python3
"""A local HTTP server for the alert scripts' tests: answers every request with 200 and
{"ok":true}, and appends each one to LOG as a JSON line (method, path, headers, body).
Writes its port to PORTFILE once it listens.  Usage: http_stub.py LOG PORTFILE"""
import json
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer


class Recorder(BaseHTTPRequestHandler):
    def handle_one(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length).decode('utf-8', 'replace')
        with open(sys.argv[1], 'a', encoding='utf-8') as log:
            log.write(json.dumps({'method': self.command, 'path': self.path,
                                  'headers': {k.lower(): v for k, v in self.headers.items()},
                                  'body': body}) + '\n')
        answer = b'{"ok":true}'
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    do_GET = do_POST = do_PUT = handle_one

    def log_message(self, *args):
        pass


server = HTTPServer(('127.0.0.1', 0), Recorder)
with open(sys.argv[2] + '.tmp', 'w') as out:
    out.write(str(server.server_address[1]))
import os
os.rename(sys.argv[2] + '.tmp', sys.argv[2])
server.serve_forever()
