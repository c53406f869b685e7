#!/usr/bin/env python3
"""Loopback update server for the updater tests and benchmark.

Serves the same routes over HTTPS and plain HTTP on 127.0.0.1 (ports chosen by the system) and
prints "<https_port> <http_port>" on its first output line. The routes are read from
<root>/routes.json at every request, so a test changes the server's behaviour by rewriting that
file. Each request is appended to <root>/requests.log as "<scheme> <path> <Accept header>".

A route is {"status": int, "file": name under root, "body": text, "headers": {...},
"content_length": announced length overriding the real one, "send": bytes actually sent before
closing}. Unknown paths answer 404. A request in a proxy's absolute form is served too, logged
with the scheme "proxied-<scheme>"; the route "proxy": {"authorization": "Basic ..."} makes such
requests without that Proxy-Authorization answer 407.

The server ends when its standard input closes (its parent went away) or after --lifetime seconds,
so a crashed test cannot leave it behind.
"""

import argparse
import json
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CHUNK = 64 * 1024


def make_handler(root, scheme, log_lock):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):  # keep the test output clean
            pass

        def do_GET(self):
            try:
                with open(os.path.join(root, "routes.json")) as f:
                    routes = json.load(f)
            except (OSError, ValueError):
                routes = {}
            path, via = self.path, scheme
            if "://" in path:
                # Sent to us as to a proxy (the absolute form of RFC 9112, 3.2.2): the route "proxy"
                # says which Proxy-Authorization it wants, then the request is served as our own.
                path, via = "/" + path.split("://", 1)[1].split("/", 1)[-1], "proxied-" + scheme
                wanted = routes.get("proxy", {}).get("authorization")
                if wanted is not None and self.headers.get("Proxy-Authorization") != wanted:
                    with log_lock, open(os.path.join(root, "requests.log"), "a") as log:
                        log.write("%s %s refused\n" % (via, path))
                    self.send_response(407)
                    self.send_header("Proxy-Authenticate", 'Basic realm="updates"')
                    self.send_header("Content-Length", "0")
                    self.send_header("Connection", "close")
                    self.end_headers()
                    self.close_connection = True
                    return
            with log_lock, open(os.path.join(root, "requests.log"), "a") as log:
                log.write("%s %s %s\n" % (via, path, self.headers.get("Accept", "")))
            route = routes.get(path)
            if route is None:
                route = {"status": 404, "body": "not found"}

            if "file" in route:
                path = os.path.join(root, route["file"])
                length = os.path.getsize(path)
                source = open(path, "rb")
            else:
                data = route.get("body", "").encode()
                length = len(data)
                source = None

            announced = route.get("content_length", length)
            to_send = min(route.get("send", length), length)

            self.send_response(route.get("status", 200))
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(announced))
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            try:
                if source is None:
                    self.wfile.write(data[:to_send])
                else:
                    with source:
                        left = to_send
                        while left > 0:
                            block = source.read(min(CHUNK, left))
                            if not block:
                                break
                            self.wfile.write(block)
                            left -= len(block)
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()

    lock = threading.Lock()
    https = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args.root, "https", lock))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    https.socket = context.wrap_socket(https.socket, server_side=True)
    plain = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args.root, "http", lock))
    for server in (https, plain):
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()

    print(https.server_address[1], plain.server_address[1], flush=True)

    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    sys.stdin.read()  # returns when the parent closes our input or dies
    os._exit(0)


if __name__ == "__main__":
    main()
