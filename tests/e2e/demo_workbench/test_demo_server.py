#!/usr/bin/env python3
"""The demo's stand-in workbench server: a taken port ends it at once with one line (the demo must
not go on and show whatever else answers there), and the page's ready report is what the headless
demo waits for.

Usage: test_demo_server.py --server <tools/demo-workbench/server.py> --out-dir <folder>
"""

import argparse
import os
import socket
import subprocess
import sys
import unittest
import urllib.error
import urllib.request

SERVER = None
OUT_DIR = None
WAIT = 90


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class DemoServerTest(unittest.TestCase):
    def test_taken_port_ends_the_server_with_one_line(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            done = subprocess.run([sys.executable, SERVER, str(port)], capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stdout, "", "it never claims to serve")
        lines = done.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertIn("127.0.0.1:%d is already in use" % port, lines[0])

    def test_page_ready_report_writes_the_ready_file(self):
        port = free_port()
        ready = os.path.join(OUT_DIR, "ready-%d" % port)
        proc = subprocess.Popen([sys.executable, SERVER, str(port), ready], stdout=subprocess.PIPE, text=True)
        try:
            self.assertIn("demo workbench on http://127.0.0.1:%d/" % port, proc.stdout.readline())
            base = "http://127.0.0.1:%d" % port
            with urllib.request.urlopen(base + "/", timeout=WAIT) as page:
                self.assertEqual(page.headers["Content-Security-Policy"], "default-src 'self'")
                self.assertIn(b"/workbench.js", page.read())
            self.assertFalse(os.path.exists(ready))
            with self.assertRaises(urllib.error.HTTPError) as other:
                urllib.request.urlopen(urllib.request.Request(base + "/elsewhere", data=b"", method="POST"),
                                       timeout=WAIT)
            self.assertEqual(other.exception.code, 404)
            self.assertFalse(os.path.exists(ready))
            with urllib.request.urlopen(urllib.request.Request(base + "/demo-ready", data=b"", method="POST"),
                                        timeout=WAIT) as answer:
                self.assertEqual(answer.status, 204)
            with open(ready, encoding="utf-8") as f:
                self.assertEqual(f.read(), "ready\n")
        finally:
            proc.terminate()
            proc.wait(WAIT)
            proc.stdout.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--out-dir", required=True)
    args, rest = parser.parse_known_args()
    SERVER, OUT_DIR = args.server, args.out_dir
    os.makedirs(OUT_DIR, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest)
