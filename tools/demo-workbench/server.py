#!/usr/bin/env python3
"""A stand-in for the hosted workbench, served on loopback for the demo.

It sends a strict Content-Security-Policy of its own (as the real workbench may), so the demo also
shows that the shell's bridge works under a policy the shell does not control.

Usage: server.py PORT [READY_FILE]. When the page inside the shell has set its first badge it posts
/demo-ready, and the server writes READY_FILE: the headless demo takes its screenshot then. A port
that is taken ends the server at once with one line and exit code 2: what else answers there is not
the demo workbench.
"""
import errno
import http.server
import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent
FILES = {"/": ("index.html", "text/html; charset=utf-8"),
         "/index.html": ("index.html", "text/html; charset=utf-8"),
         "/workbench.js": ("workbench.js", "text/javascript; charset=utf-8")}


class Handler(http.server.BaseHTTPRequestHandler):
    ready_file = None

    def do_GET(self):
        path = self.path.split("?", 1)[0].split("#", 1)[0]
        if path not in FILES:
            self.send_error(404)
            return
        name, ctype = FILES[path]
        self.answer(200, (ROOT / name).read_bytes(), ctype)

    def do_POST(self):
        if self.path != "/demo-ready":
            self.send_error(404)
            return
        if self.ready_file:
            # Written whole, then renamed: whoever waits never reads half a file.
            part = self.ready_file + ".part"
            with open(part, "w", encoding="utf-8") as f:
                f.write("ready\n")
            os.replace(part, self.ready_file)
        self.answer(204, b"", None)

    def answer(self, status, body, ctype):
        self.send_response(status)
        if ctype:
            self.send_header("Content-Type", ctype)
        self.send_header("Content-Security-Policy", "default-src 'self'")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 18701
    Handler.ready_file = sys.argv[2] if len(sys.argv) > 2 else None
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    except OSError as e:
        if e.errno == errno.EADDRINUSE:
            print(f"demo: 127.0.0.1:{port} is already in use; the demo workbench needs it "
                  "(the demo build's region is fixed there): stop what listens on it", file=sys.stderr)
        else:
            print(f"demo: cannot serve on 127.0.0.1:{port}: {e.strerror}", file=sys.stderr)
        sys.exit(2)
    print(f"demo workbench on http://127.0.0.1:{port}/", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
