"""A loopback HTTPS release server on the port and path built into the test program: serves the
routes a test sets (status, body, content type) and records every request with its Accept
header (and, apart, its User-Agent). A route can be held: its requests wait until the test lets
them through."""

import http.server
import os
import shutil
import ssl
import subprocess
import threading
import time

from harness.session import WAIT


def trusted_test_pki(test, root, pki_script, ca_file):
    """A throw-away certificate authority and server certificate in `root`/pki, its CA placed at
    `ca_file`, the extra CA the test program trusts, until `test` ends. Returns the pki folder."""
    pki = os.path.join(root, "pki")
    os.makedirs(pki)
    subprocess.run(["sh", pki_script, pki], check=True, capture_output=True, timeout=60)
    os.makedirs(os.path.dirname(ca_file), exist_ok=True)
    shutil.copyfile(os.path.join(pki, "ca.pem"), ca_file)
    test.addCleanup(lambda: os.path.exists(ca_file) and os.unlink(ca_file))
    return pki


class ReleaseServer:
    def __init__(self, port, cert, key):
        self.routes = {}      # path -> (status, body bytes, content type)
        self.afterwards = {}  # path -> the route that replaces it once it was served
        self.requests = []    # (path, Accept header)
        self.agents = []      # (path, User-Agent header)
        self.gates = {}       # path -> threading.Event its requests wait for
        self._cond = threading.Condition()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                with server._cond:
                    server.requests.append((self.path, self.headers.get("Accept", "")))
                    server.agents.append((self.path, self.headers.get("User-Agent", "")))
                    server._cond.notify_all()
                    gate = server.gates.get(self.path)
                if gate is not None:
                    gate.wait(WAIT)
                with server._cond:
                    status, body, ctype = server.routes.get(self.path, (404, b"not found", "text/plain"))
                    if self.path in server.afterwards:
                        server.routes[self.path] = server.afterwards.pop(self.path)
                self.send_response(status)
                if status != 204:
                    self.send_header("Content-Type", ctype)
                    self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                if status != 204:
                    try:
                        self.wfile.write(body)
                    except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                        pass

        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self._httpd.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self._httpd.socket = context.wrap_socket(self._httpd.socket, server_side=True)
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()

    def route(self, path, body, status=200, ctype="application/octet-stream"):
        with self._cond:
            self.routes[path] = (status, body, ctype)

    def then(self, path, body, status=200, ctype="application/octet-stream"):
        """After `path` was served once, it answers this instead."""
        with self._cond:
            self.afterwards[path] = (status, body, ctype)

    def hold(self, path):
        """Requests for `path` wait (at most the harness's bound) until `let_through(path)`."""
        with self._cond:
            self.gates[path] = threading.Event()

    def let_through(self, path):
        with self._cond:
            gate = self.gates.pop(path, None)
        if gate is not None:
            gate.set()

    def paths(self):
        with self._cond:
            return [p for p, _ in self.requests]

    def wait_requests(self, count, timeout):
        """The requests once at least `count` arrived, or None after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while len(self.requests) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)
            return list(self.requests)

    def close(self):
        for path in list(self.gates):
            self.let_through(path)
        self._httpd.shutdown()
        self._httpd.server_close()
