#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1 for the updater's tests: serves the files under --root, plus
/hang/... (accepts and never answers), /redirect-http/PATH (302 to plain HTTP) and
/redirect-https/PATH (302 to the same server), /reason/TEXT (404 with the URL-decoded TEXT as
its reason phrase). Prints its port, then serves until stdin closes."""
import argparse
import http.server
import os
import ssl
import sys
import threading
import urllib.parse

parser = argparse.ArgumentParser()
parser.add_argument("--root", required=True)
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
args = parser.parse_args()
stopping = threading.Event()


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **kw):
        super().__init__(*a, directory=args.root, **kw)

    def log_message(self, *a):
        pass

    def do_GET(self):
        if self.path.startswith("/hang/"):
            stopping.wait()
            return
        if self.path.startswith("/reason/"):
            self.send_response(404, urllib.parse.unquote(self.path[len("/reason/"):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        for prefix, scheme in (("/redirect-http/", "http"), ("/redirect-https/", "https")):
            if self.path.startswith(prefix):
                port = self.server.server_address[1]
                self.send_response(302)
                self.send_header("Location", f"{scheme}://127.0.0.1:{port}/{self.path[len(prefix):]}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        super().do_GET()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
print(server.server_address[1], flush=True)
sys.stdin.read()
stopping.set()
os._exit(0)
