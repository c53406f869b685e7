#!/usr/bin/env python3
"""The single-instance guard with real processes: who becomes primary, what a later launch hands
over, recovery after a crash, and what the primary does with bad messages.

Usage: test_single_instance.py --probe <instance_probe executable>
"""

import argparse
import fcntl
import json
import os
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

PROBE = None
# An upper bound only: waits end when the process does (see tests/e2e/harness/session.py).
WAIT = 90
ACK = b"\x06"


def frame(args, cwd, startup_id=""):
    def s(b):
        return struct.pack(">I", len(b)) + b
    payload = struct.pack(">I", len(args)) + b"".join(s(a.encode()) for a in args)
    payload += s(cwd.encode()) + s(startup_id.encode())
    return struct.pack(">I", len(payload)) + payload


def read_frame(conn):
    header = recv_exact(conn, 4)
    (length,) = struct.unpack(">I", header)
    payload = recv_exact(conn, length)
    count, = struct.unpack_from(">I", payload, 0)
    pos = 4
    strings = []
    for _ in range(count + 2):
        (n,) = struct.unpack_from(">I", payload, pos)
        strings.append(payload[pos + 4:pos + 4 + n].decode())
        pos += 4 + n
    return {"args": strings[:count], "cwd": strings[count], "startup_id": strings[count + 1]}


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError("peer closed")
        data += chunk
    return data


class Probe:
    def __init__(self, env, app_id, *extra, cwd=None):
        self.argv = [PROBE, app_id, *extra]
        self.proc = subprocess.Popen(self.argv, env=env, cwd=cwd, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)

    def first_line(self):
        return self.proc.stdout.readline().strip()

    def next_line(self):
        return self.proc.stdout.readline().strip()

    def next_launch(self):
        line = self.proc.stdout.readline()
        return json.loads(line) if line else None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        out, _ = self.proc.communicate(timeout=WAIT)
        return out

    def wait(self, timeout=WAIT):
        return self.proc.wait(timeout=timeout)


class SingleInstanceTest(unittest.TestCase):
    counter = 0

    def setUp(self):
        SingleInstanceTest.counter += 1
        self.tmp = tempfile.mkdtemp(prefix="single-instance-")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.app_id = "com.dravlen.probe%d.p%d" % (os.getpid(), SingleInstanceTest.counter)
        self.dir = os.path.join(self.runtime, self.app_id)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, XDG_CACHE_HOME=os.path.join(self.tmp, "cache"))
        self.env.pop("DESKTOP_STARTUP_ID", None)
        self.probes = []

    def tearDown(self):
        for p in self.probes:
            if p.proc.poll() is None:
                p.proc.kill()
            p.proc.communicate()
        shutil.rmtree(self.tmp, ignore_errors=True)
        shutil.rmtree("/tmp/%s-%d" % (self.app_id, os.geteuid()), ignore_errors=True)

    def probe(self, *extra, env=None, cwd=None):
        p = Probe(env or self.env, self.app_id, *extra, cwd=cwd)
        self.probes.append(p)
        return p

    def start_primary(self, env=None):
        p = self.probe(env=env)
        self.assertEqual(p.first_line(), "primary")
        return p

    def test_eight_simultaneous_starts_give_one_primary_that_hears_the_seven_others(self):
        cwds = []
        for i in range(8):
            d = os.path.join(self.tmp, "cwd%d" % i)
            os.mkdir(d)
            cwds.append(d)
        probes = [self.probe("--n=%d" % i, "dravlen://x y", cwd=cwds[i]) for i in range(8)]
        firsts = [p.first_line() for p in probes]
        self.assertEqual(sorted(firsts), ["primary"] + ["secondary"] * 7)
        primary = probes[firsts.index("primary")]
        for i, p in enumerate(probes):
            if p is not primary:
                self.assertEqual(p.wait(), 0)
        launches = [primary.next_launch() for _ in range(7)]
        expected = sorted([[PROBE, self.app_id, "--n=%d" % i, "dravlen://x y"], cwds[i]]
                          for i, p in enumerate(probes) if p is not primary)
        self.assertEqual(sorted([l["args"], l["cwd"]] for l in launches), expected)
        primary.stop()
        mode = os.stat(self.dir).st_mode
        self.assertEqual(stat.S_IMODE(mode), 0o700)

    def test_primary_that_crashed_leaves_nothing_in_the_way(self):
        first = self.start_primary()
        first.proc.kill()
        first.proc.wait()
        self.assertTrue(os.path.exists(os.path.join(self.dir, "instance.sock")), "stale socket left behind")
        second = self.start_primary()
        third = self.probe("again")
        self.assertEqual(third.first_line(), "secondary")
        self.assertEqual(second.next_launch()["args"], [PROBE, self.app_id, "again"])
        second.stop()

    def test_primary_that_ends_takes_its_socket_with_it_and_the_next_copy_is_primary(self):
        first = self.start_primary()
        self.assertEqual(first.stop().strip(), "")
        self.assertEqual(first.proc.returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "instance.sock")), "socket left behind")
        second = self.start_primary()
        third = self.probe("after an ordinary end")
        self.assertEqual(third.first_line(), "secondary")
        self.assertEqual(second.next_launch()["args"][-1], "after an ordinary end")
        # After a release the socket is the next primary's: ending the released copy leaves it.
        second.proc.send_signal(signal.SIGUSR1)
        self.assertEqual(second.next_line(), "released")
        fourth = self.start_primary()
        self.assertEqual(second.stop().strip(), "")
        fifth = self.probe("to the new one")
        self.assertEqual(fifth.first_line(), "secondary")
        self.assertEqual(fourth.next_launch()["args"][-1], "to the new one")

    def test_stale_socket_without_a_lock_holder_is_replaced(self):
        os.mkdir(self.dir, 0o700)
        stale = socket.socket(socket.AF_UNIX)
        stale.bind(os.path.join(self.dir, "instance.sock"))
        stale.close()
        primary = self.start_primary()
        later = self.probe("x")
        self.assertEqual(later.first_line(), "secondary")
        self.assertEqual(primary.next_launch()["args"][-1], "x")
        primary.stop()

    def connect(self):
        conn = socket.socket(socket.AF_UNIX)
        conn.settimeout(10)
        conn.connect(os.path.join(self.dir, "instance.sock"))
        return conn

    def test_malformed_and_oversized_messages_are_dropped_without_harm(self):
        primary = self.start_primary()
        good = frame(["a"], "/")[4:]
        bad_messages = [
            struct.pack(">I", 0xFFFFFFFF),                           # announces 4 GiB
            struct.pack(">I", 256 * 1024 + 1) + b"x" * 100,          # just over the cap
            struct.pack(">I", 8) + struct.pack(">II", 5, 100),       # lengths that lie
            struct.pack(">I", len(good) + 1) + good + b"x",          # a byte left over at the end
            struct.pack(">I", 9) + struct.pack(">I", 1) + struct.pack(">I", 1) + b"\x00",  # cut short
        ]
        for message in bad_messages:
            conn = self.connect()
            conn.sendall(message)
            conn.shutdown(socket.SHUT_WR)
            try:
                answer = conn.recv(1)
            except ConnectionResetError:  # closed with our bytes unread
                answer = b""
            self.assertEqual(answer, b"", "no acknowledgement for %r" % message[:16])
            conn.close()
        # A peer that connects and falls silent does not block anyone else.
        silent = self.connect()
        good = self.connect()
        good.sendall(frame(["/p", "ok"], "/here"))
        self.assertEqual(good.recv(1), ACK)
        good.close()
        self.assertEqual(primary.next_launch(), {"args": ["/p", "ok"], "cwd": "/here"})
        later = self.probe("last")
        self.assertEqual(later.first_line(), "secondary")
        self.assertEqual(primary.next_launch()["args"][-1], "last")
        silent.close()
        self.assertEqual(primary.proc.poll(), None)
        out = primary.stop()
        self.assertEqual(out.strip(), "", "nothing else was reported")

    def test_slow_drip_peer_is_cut_at_the_overall_deadline(self):
        primary = self.start_primary()
        message = frame(["/p", "drip"], "/slow")
        conn = self.connect()
        conn.settimeout(0.5)
        started = time.monotonic()
        cut = None
        # About one byte a second: every single read is quick, the hand-over as a whole is not.
        for byte in message:
            try:
                conn.sendall(bytes([byte]))
                if conn.recv(1) == b"":
                    cut = time.monotonic() - started
                    break
            except TimeoutError:
                pass
            except (BrokenPipeError, ConnectionResetError):
                cut = time.monotonic() - started
                break
            time.sleep(0.5)
        conn.close()
        self.assertIsNotNone(cut, "the dripping peer was served to the end")
        self.assertGreaterEqual(cut, 4.0)
        self.assertLess(cut, 30.0)
        # Nothing of it was acted on, and the primary serves the next launch as usual.
        later = self.probe("after")
        self.assertEqual(later.first_line(), "secondary")
        self.assertEqual(primary.next_launch()["args"][-1], "after")

    def test_many_idle_peers_do_not_starve_a_real_hand_over(self):
        primary = self.start_primary()
        idle = []
        while len(idle) < 40:
            try:
                idle.append(self.connect())
            except BlockingIOError:  # the listen queue is full until the primary accepts
                time.sleep(0.01)
        try:
            started = time.monotonic()
            later = self.probe("real")
            self.assertEqual(later.first_line(), "secondary")
            self.assertEqual(later.wait(timeout=30), 0)
            self.assertEqual(primary.next_launch()["args"][-1], "real")
            # Served at once, not after the idle peers' deadline freed a place.
            self.assertLess(time.monotonic() - started, 4.0)
        finally:
            for conn in idle:
                conn.close()

    def test_released_primary_leaves_the_instance_to_the_next_copy(self):
        old = self.start_primary()
        old.proc.send_signal(signal.SIGUSR1)
        self.assertEqual(old.next_line(), "released")
        new = self.start_primary()
        later = self.probe("third")
        self.assertEqual(later.first_line(), "secondary")
        self.assertEqual(new.next_launch()["args"][-1], "third")
        # The released copy cannot take the instance back from the new primary.
        old.proc.send_signal(signal.SIGUSR2)
        self.assertEqual(old.next_line(), "not reclaimed")
        self.assertEqual(old.stop().strip(), "", "the released copy heard no launch")

    def test_reclaimed_instance_serves_launches_again(self):
        primary = self.start_primary()
        primary.proc.send_signal(signal.SIGUSR1)
        self.assertEqual(primary.next_line(), "released")
        primary.proc.send_signal(signal.SIGUSR2)
        self.assertEqual(primary.next_line(), "reclaimed")
        later = self.probe("back")
        self.assertEqual(later.first_line(), "secondary")
        self.assertEqual(primary.next_launch()["args"][-1], "back")

    def hold_lock(self):
        os.makedirs(self.dir, 0o700, exist_ok=True)
        fd = os.open(os.path.join(self.dir, "instance.lock"), os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.flock(fd, fcntl.LOCK_EX)
        return fd

    def test_later_process_gives_up_when_the_primary_cannot_be_reached(self):
        lock = self.hold_lock()
        started = time.monotonic()
        later = self.probe("lost")
        self.assertEqual(later.first_line(), "secondary")
        self.assertEqual(later.wait(), 0)
        # Forty attempts 25 ms apart before it gives up.
        self.assertGreaterEqual(time.monotonic() - started, 0.9)
        os.close(lock)

    def test_later_process_waits_for_the_acknowledgement_and_passes_its_startup_id(self):
        lock = self.hold_lock()
        server = socket.socket(socket.AF_UNIX)
        server.bind(os.path.join(self.dir, "instance.sock"))
        server.listen(1)
        env = dict(self.env, DESKTOP_STARTUP_ID="launcher-42_TIME1234")
        later = self.probe("dravlen://open", env=env, cwd=self.tmp)
        conn, _ = server.accept()
        message = read_frame(conn)
        self.assertEqual(message, {"args": [PROBE, self.app_id, "dravlen://open"], "cwd": self.tmp,
                                   "startup_id": "launcher-42_TIME1234"})
        time.sleep(1.0)
        self.assertIsNone(later.proc.poll(), "still waiting for the acknowledgement")
        conn.sendall(ACK)
        self.assertEqual(later.wait(), 0)
        self.assertEqual(later.first_line(), "secondary")
        conn.close()
        # A primary that never answers is given up on after ten seconds.
        started = time.monotonic()
        mute = self.probe("mute")
        conn, _ = server.accept()
        read_frame(conn)
        self.assertEqual(mute.wait(timeout=WAIT), 0)
        self.assertGreaterEqual(time.monotonic() - started, 9.5)
        conn.close()
        os.close(lock)

    def test_without_runtime_dir_a_private_folder_in_tmp_is_used(self):
        env = dict(self.env)
        del env["XDG_RUNTIME_DIR"]
        shared = "/tmp/%s-%d" % (self.app_id, os.geteuid())
        os.mkdir(shared, 0o755)
        primary = self.start_primary(env)
        self.assertEqual(stat.S_IMODE(os.stat(shared).st_mode), 0o700, "an own folder is tightened")
        self.assertTrue(os.path.exists(os.path.join(shared, "instance.lock")))
        later = self.probe("t", env=env)
        self.assertEqual(later.first_line(), "secondary")
        self.assertEqual(primary.next_launch()["args"][-1], "t")
        primary.stop()

    def test_planted_symbolic_links_are_not_followed(self):
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.mkdir(elsewhere, 0o777)
        os.symlink(elsewhere, self.dir)
        shared = "/tmp/%s-%d" % (self.app_id, os.geteuid())
        os.symlink(elsewhere, shared)
        primary = self.start_primary()
        self.assertEqual(os.listdir(elsewhere), [])
        cache_dir = os.path.join(self.tmp, "cache", self.app_id)
        self.assertTrue(os.path.exists(os.path.join(cache_dir, "instance.lock")))
        self.assertEqual(stat.S_IMODE(os.stat(cache_dir).st_mode), 0o700)
        later = self.probe("via cache")
        self.assertEqual(later.first_line(), "secondary")
        self.assertEqual(primary.next_launch()["args"][-1], "via cache")
        primary.stop()
        os.unlink(shared)


def main():
    global PROBE
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    args, rest = parser.parse_known_args()
    PROBE = os.path.abspath(args.probe)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
