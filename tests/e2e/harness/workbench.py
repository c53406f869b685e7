"""A loopback stand-in for the hosted workbench: serves registered pages on 127.0.0.1 with the
headers a test chooses (a content security policy above all) and collects what pages report back
with POST /report. Several servers may share one report store to play several origins."""

import http.server
import json
import threading
import time


class ReportStore:
    def __init__(self):
        self._cond = threading.Condition()
        self.reports = []   # (origin, path, parsed body)
        self.hits = []      # (origin, method, path)

    def add_report(self, origin, path, body):
        with self._cond:
            self.reports.append((origin, path, body))
            self._cond.notify_all()

    def add_hit(self, origin, method, path):
        with self._cond:
            self.hits.append((origin, method, path))
            self._cond.notify_all()

    def wait_for(self, predicate, timeout):
        """Waits until predicate(reports) returns a truthy value; returns it or None."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                value = predicate(list(self.reports))
                if value:
                    return value
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)

    def find(self, **fields):
        """Reports whose body has all the given top-level fields."""
        return [body for _, _, body in self.reports
                if isinstance(body, dict) and all(body.get(k) == v for k, v in fields.items())]

    def wait_report(self, timeout, **fields):
        found = self.wait_for(lambda _: self.find(**fields), timeout)
        return found[0] if found else None


class WorkbenchServer:
    """Pages are registered as path -> (body text, content type, headers); a body may also be a
    function that returns the text when the page is asked for. In bodies and header values,
    {{ORIGIN}} becomes this server's origin and {{name}} any value given to `define`."""

    def __init__(self, store=None, port=0):
        """`port` 0 lets the system choose; a fixed port plays an origin built into the program."""
        self.store = store or ReportStore()
        self.pages = {}
        self.values = {}
        self.cookies = []  # (path, the request's Cookie header or None), every GET
        self.broken = {}   # path -> bytes sent before the connection is dropped
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                server.store.add_hit(server.origin, "GET", self.path)
                server.cookies.append((self.path, self.headers.get("Cookie")))
                page = server.pages.get(path)
                if page is None:
                    self.send_error(404)
                    return
                body, ctype, headers = page
                if callable(body):
                    body = body()  # may take its time: a slow answer the page waits for
                data = server.expand(body).encode("utf-8")
                # A page registered with `broken_after` announces all of its body, sends that
                # many bytes of it and drops the connection: a transfer that fails half-way.
                cut = server.broken.get(path)
                self.send_response(200)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                for name, value in headers.items():
                    self.send_header(name, server.expand(value))
                self.end_headers()
                if cut is None:
                    self.wfile.write(data)
                    return
                self.wfile.write(data[:cut])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(2)

            def do_POST(self):
                length = min(int(self.headers.get("Content-Length") or 0), 1 << 20)
                raw = self.rfile.read(length)
                server.store.add_hit(server.origin, "POST", self.path)
                try:
                    body = json.loads(raw.decode("utf-8"))
                except ValueError:
                    body = {"unparsed": raw.decode("utf-8", "replace")}
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                server.store.add_report(server.origin, self.path, body)

        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self._httpd.daemon_threads = True
        self.port = self._httpd.server_address[1]
        self.origin = "http://127.0.0.1:%d" % self.port
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()

    def define(self, name, value):
        self.values[name] = value

    def expand(self, text):
        text = text.replace("{{ORIGIN}}", self.origin)
        for name, value in self.values.items():
            text = text.replace("{{%s}}" % name, value)
        return text

    def page(self, path, body, ctype="text/html; charset=utf-8", broken_after=None, **headers):
        self.pages[path] = (body, ctype, {k.replace("_", "-"): v for k, v in headers.items()})
        if broken_after is None:
            self.broken.pop(path, None)
        else:
            self.broken[path] = broken_after

    def close(self):
        self._httpd.shutdown()
        self._httpd.server_close()
