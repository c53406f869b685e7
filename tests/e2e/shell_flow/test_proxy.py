#!/usr/bin/python3
"""The shell behind a proxy, as in a company network where only the proxy reaches the internet.

The test runs in two network namespaces of its own. "Outside" holds the region's workbench and
the update server; "inside" holds the desktop session and the program, and its loopback has
nothing listening on their ports, so they cannot be reached directly from there. The test's own
HTTP proxy listens inside and connects outside: the only way through. The system's proxy setting
is given in one of the two ways Debian's glib-networking reads it, and GIO_USE_PROXY_RESOLVER
pins the resolver module so that the test machine's own settings do not count:
  - the environment's proxy variables, read by libproxy (the module GIO picks outside GNOME);
  - the desktop's settings (org.gnome.system.proxy), read by the GNOME module, which GIO picks
    in a GNOME session; they are kept here in GSettings' keyfile backend. No proxy variable is
    set then, so what the program's own HTTP client knows of the environment cannot help it.
The program and its web engine both ask GIO's default resolver.

Usage: test_proxy.py --shell <dravlen> --regions <id=url,...> --endpoint <update URL built in>
                     --ca-file <CA path built in> --pki-script <make_test_pki.sh> --out-dir <folder>
"""

import argparse
import ctypes
import os
import socket
import subprocess
import sys
import threading
import unittest
from urllib.parse import urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "update"))
sys.path.insert(0, HERE)
import test_shell_flow  # noqa: E402
from harness import installed  # noqa: E402
from harness.session import WAIT, wait_until  # noqa: E402
from release_server import ReleaseServer, trusted_test_pki  # noqa: E402
from test_shell_flow import ShellCase  # noqa: E402

CLONE_NEWNET = 0x40000000
ENDPOINT = CA_FILE = PKI_SCRIPT = None
_libc = ctypes.CDLL(None, use_errno=True)


def enter(ns_fd):
    """Moves the calling thread (only it) into the network namespace `ns_fd`."""
    if _libc.setns(ns_fd, CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "setns: " + os.strerror(ctypes.get_errno()))


class Proxy:
    """An HTTP proxy of the test's own: CONNECT tunnels (https) and absolute-form requests (http),
    one request per connection. It listens in the namespace it is made in and connects from
    `upstream_ns`. Records each request line it was given."""

    def __init__(self, upstream_ns):
        self._upstream_ns = upstream_ns
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(32)
        self.port = self._sock.getsockname()[1]
        self.url = "http://127.0.0.1:%d" % self.port
        self._lock = threading.Lock()
        self._lines = []
        threading.Thread(target=self._accept, daemon=True).start()

    def lines(self):
        with self._lock:
            return list(self._lines)

    def close(self):
        self._sock.close()

    def _accept(self):
        while True:
            try:
                client, _ = self._sock.accept()
            except OSError:
                return
            threading.Thread(target=self._handle, args=(client,), daemon=True).start()

    def _handle(self, client):
        enter(self._upstream_ns)
        upstream = None
        try:
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 65536:
                piece = client.recv(4096)
                if not piece:
                    return
                head += piece
            head, rest = head.split(b"\r\n\r\n", 1)
            lines = head.decode("latin-1").split("\r\n")
            method, target, version = lines[0].split(" ", 2)
            with self._lock:
                self._lines.append(method + " " + target)
            if method == "CONNECT":
                host, port = target.rsplit(":", 1)
                upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=WAIT)
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            else:
                url = urlsplit(target)
                upstream = socket.create_connection((url.hostname, url.port or 80), timeout=WAIT)
                path = (url.path or "/") + ("?" + url.query if url.query else "")
                kept = [h for h in lines[1:]
                        if h.split(":", 1)[0].strip().lower() not in ("connection", "proxy-connection", "keep-alive")]
                head = "\r\n".join(["%s %s %s" % (method, path, version)] + kept + ["Connection: close"])
                rest = head.encode("latin-1") + b"\r\n\r\n" + rest
            upstream.sendall(rest)
            self._pipe(client, upstream)
        except (OSError, ValueError):
            try:
                client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            except OSError:
                pass
        finally:
            client.close()
            if upstream is not None:
                upstream.close()

    @staticmethod
    def _pipe(a, b):
        def copy(src, dst):
            try:
                while True:
                    data = src.recv(65536)
                    if not data:
                        break
                    dst.sendall(data)
            except OSError:
                pass
            try:
                dst.shutdown(socket.SHUT_WR)
            except OSError:
                pass
        other = threading.Thread(target=copy, args=(b, a), daemon=True)
        other.start()
        copy(a, b)
        other.join(WAIT)


class ProxyTest(ShellCase):
    def setUp(self):
        if _libc.unshare(CLONE_NEWNET) != 0:
            self.skipTest("no network namespace (needs root): " + os.strerror(ctypes.get_errno()))
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        self.outside = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        self.addCleanup(os.close, self.outside)
        if _libc.unshare(CLONE_NEWNET) != 0:
            self.fail("a second network namespace: " + os.strerror(ctypes.get_errno()))
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        # A default route, or the system counts itself offline and the page does not even try.
        subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
        self.inside = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        self.addCleanup(os.close, self.inside)
        super().setUp()

        pki = trusted_test_pki(self, self.session.root, PKI_SCRIPT, CA_FILE)
        endpoint = urlsplit(ENDPOINT)
        self.manifest = endpoint.path
        self.update_port = endpoint.port
        self.releases = self.outside_do(
            lambda: ReleaseServer(endpoint.port, os.path.join(pki, "server.pem"), os.path.join(pki, "server.key")))
        self.addCleanup(self.releases.close)
        self.releases.route(self.manifest, b"", status=204)
        self.proxy = Proxy(self.outside)
        self.addCleanup(self.proxy.close)
        # Installed for this user, as the updater's own copy is: only such a copy checks for updates.
        self.shell = installed.lay_out(test_shell_flow.SHELL,
                                       os.path.join(self.session.data_home, "dravlen", "versions", "1.0.0"),
                                       per_user=True)

    def outside_do(self, make):
        """What `make` opens (listening sockets) is opened in the outside namespace."""
        enter(self.outside)
        try:
            return make()
        finally:
            enter(self.inside)

    def workbench(self, region, scenario="", body=""):
        return self.outside_do(lambda: super(ProxyTest, self).workbench(region, scenario, body))

    def start_with(self, **env):
        self.runs += 1
        # Only the variables count: no desktop settings are read with the resolver pinned.
        env.setdefault("GIO_USE_PROXY_RESOLVER", "libproxy")
        self.proc = self.session.launch([self.shell], name="shell-%d" % self.runs, **env)
        wid = wait_until(self.main_window, WAIT)
        self.assertTrue(wid, "the main window did not appear")
        return wid

    def assert_unreachable_directly(self, port):
        with socket.socket() as s:
            self.assertNotEqual(s.connect_ex(("127.0.0.1", port)), 0,
                                "port %d is reachable without the proxy: the test proves nothing" % port)

    def desktop_proxy_settings(self):
        """The GNOME desktop's manual proxy for http and https, this test's proxy; the default
        exemptions (loopback among them) cleared, as the workbench here is on loopback."""
        folder = os.path.join(self.session.config_home, "glib-2.0", "settings")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "keyfile"), "w") as f:
            f.write("[system/proxy]\nmode='manual'\nignore-hosts=@as []\n")
            for scheme in ("http", "https"):
                f.write("\n[system/proxy/%s]\nhost='127.0.0.1'\nport=%d\n" % (scheme, self.proxy.port))
        return {"GIO_USE_PROXY_RESOLVER": "gnome", "XDG_CURRENT_DESKTOP": "GNOME", "GSETTINGS_BACKEND": "keyfile"}

    def test_through_the_proxy_of_the_environment_the_page_loads_and_the_update_check_goes_through(self):
        self.assert_all_through_the_proxy(http_proxy=self.proxy.url, https_proxy=self.proxy.url)

    def test_through_the_proxy_of_the_desktop_settings_the_page_loads_and_the_update_check_goes_through(self):
        self.assert_all_through_the_proxy(**self.desktop_proxy_settings())

    def assert_all_through_the_proxy(self, **env):
        self.store_settings(b'{"region":"intl"}')
        intl = self.workbench("intl")
        port = test_shell_flow.REGIONS["intl"]
        self.assert_unreachable_directly(port)
        self.assert_unreachable_directly(self.update_port)

        wid = self.start_with(**env)
        self.assertEqual(self.arrival(intl.origin)["href"], intl.origin + "/")
        self.shot("workbench-through-the-proxy", wid)
        self.assertIn("GET http://127.0.0.1:%d/" % port, self.proxy.lines(), "the page did not come through the proxy")
        self.assertTrue(self.releases.wait_requests(1, WAIT), "the update check never reached the release server")
        self.assertEqual(self.releases.paths(), [self.manifest])
        self.assertIn("CONNECT 127.0.0.1:%d" % self.update_port, self.proxy.lines(),
                      "the update check did not go through the proxy")
        self.assert_running()

    def test_without_the_proxy_setting_the_offline_view_shows(self):
        self.store_settings(b'{"region":"intl"}')
        intl = self.workbench("intl")
        wid = self.start_with()
        self.wait_view(wid, "offline", "offline-without-proxy")
        self.assertEqual(self.hits(intl.origin), [])
        self.assertEqual(self.proxy.lines(), [])

    def test_a_named_proxy_that_does_not_answer_means_offline(self):
        # The proxy must accept the connection: naming one that is down is no way through, even
        # with the workbench up outside.
        self.store_settings(b'{"region":"intl"}')
        intl = self.workbench("intl")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            dead = "http://127.0.0.1:%d" % s.getsockname()[1]
        wid = self.start_with(http_proxy=dead, https_proxy=dead)
        self.wait_view(wid, "offline", "offline-proxy-down")
        self.assertEqual(self.hits(intl.origin), [])


def main():
    global ENDPOINT, CA_FILE, PKI_SCRIPT
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--regions", required=True)
    parser.add_argument("--endpoint", required=True)
    parser.add_argument("--ca-file", required=True)
    parser.add_argument("--pki-script", required=True)
    parser.add_argument("--out-dir", required=True)
    args, rest = parser.parse_known_args()
    test_shell_flow.SHELL = os.path.abspath(args.shell)
    test_shell_flow.OUT_DIR = os.path.abspath(args.out_dir)
    for entry in args.regions.split(","):
        region, url = entry.split("=", 1)
        test_shell_flow.REGIONS[region] = urlsplit(url).port
    ENDPOINT, CA_FILE, PKI_SCRIPT = args.endpoint, args.ca_file, args.pki_script
    os.makedirs(test_shell_flow.OUT_DIR, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
