#!/usr/bin/env python3
"""A stand-in for the hosted workbench, served on loopback for the demo.

It sends a strict Content-Security-Policy of its own (as the real workbench may), so the demo also
shows that the shell's bridge works under a policy the shell does not control.
"""
import http.server
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent
FILES = {"/": ("index.html", "text/html; charset=utf-8"),
         "/index.html": ("index.html", "text/html; charset=utf-8"),
         "/workbench.js": ("workbench.js", "text/javascript; charset=utf-8")}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?", 1)[0].split("#", 1)[0]
        if path not in FILES:
            self.send_error(404)
            return
        name, ctype = FILES[path]
        body = (ROOT / name).read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Security-Policy", "default-src 'self'")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 18701
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    print(f"demo workbench on http://127.0.0.1:{port}/", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
