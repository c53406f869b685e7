"""The long-day load (run_bench.py --soak N --windows) played on dravlen.exe under Wine, with the
stand-in web engine beside it: the end-to-end harness of tests/e2e_windows starts the program and
drives it (its probe sends the tray's and the window's messages, the stand-in plays the page), and
win_resources reads Windows' own counters of the program each minute.

Under Wine some of those counters are not kept. The run starts with win_resources' calibration (a
copy that leaks memory, handles, bitmaps, menus and icons on purpose, measured from outside) and says
which figures move there; beside them it prints what Linux sees of the same process (its resident
and private dirty memory, descriptors and threads), which Wine cannot hide."""

import json
import os
import re
import shutil
import subprocess
import time

import run_bench
from shell_under_wine import (BOUND, Page, Wine, Workbench, choose, into_workbench, start_xvfb,
                              wipe_user_state, x_window_exists)

# The page's timer: 20 badge changes a second. Its calls carry ids of their own ("9000" and the
# tick), above any the benchmark's own calls reach, so their answers are told apart.
BADGE_EVERY_MS = 50
BADGE_ID_PREFIX = "9000"
BADGE_LINE = ('message top {"command":"set_badge","id":%s{n}}\\n{"count":{n%%100}}' % BADGE_ID_PREFIX)
EVENTS = ("desktop://tray-status", "desktop://deep-link")


def windows_figures(text):
    """name=value pairs of win_resources' line, as integers, its handles by kind and each kind's
    handle values."""
    f = {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)\b", text)}
    kinds = re.search(r"kinds=(\S+)", text)
    f["kinds"] = {k: int(v) for k, v in re.findall(r"([^,:]+):(\d+)", kinds.group(1))} if kinds else {}
    values = re.search(r"values=(\S+)", text)
    pairs = re.findall(r"([^;:]+):([0-9a-f.]*)", values.group(1)) if values else []
    f["values"] = {k: [v for v in listed.split(".") if v] for k, listed in pairs}
    return f


def handle_steps(before, after):
    """The handles, by kind and value, that one sample holds and the other does not: "Event +0x1c4"."""
    a, b = before.get("values") or {}, after.get("values") or {}
    steps = []
    for kind in sorted(set(a) | set(b)):
        came, went = set(b.get(kind, [])) - set(a.get(kind, [])), set(a.get(kind, [])) - set(b.get(kind, []))
        steps += ["%s +0x%s" % (kind, v) for v in sorted(came, key=lambda v: int(v, 16))]
        steps += ["%s -0x%s" % (kind, v) for v in sorted(went, key=lambda v: int(v, 16))]
    return steps


def calibrate(wine, resources):
    """win_resources' table: which figures follow a leak made on purpose, by row."""
    code, out = wine.run(resources, "calibrate")
    rows = {}
    for line in out.splitlines():
        m = re.match(r"(\S.*?)\s+\(.*\)\s+(-?\d+)\s+(-?\d+)\s+(-?\d+)\s+(yes|no)$", line.strip())
        if m:
            rows.setdefault(m.group(1), []).append(m.group(5) == "yes")
    return code, out, {name: all(v) for name, v in rows.items()}


class WindowsSoak:
    goal = ("private bytes at most 1 MiB in 10 minutes, no more handles or GDI/USER objects; "
            "where Wine keeps no such figure, the same of what Linux sees of the process")

    def __init__(self, args, paths):
        self.args = args
        self.paths = paths
        self.out_dir = paths["out_dir"]
        self.transcript = os.path.join(self.out_dir, "engine-transcript.txt")
        self.proc = self.xvfb = self.workbench = None
        self.logs = []
        self.offset = 0
        self.poll_id = None
        self.seq = None
        self.heard_events = {"status": 0, "deep-link": 0}
        self.badges = {"ok": 0, "refused": 0}
        self.faults, self.notes = [], []
        self.meaningful = {}
        # Each minute's figures, so that a handle that came or went is dated to its minute.
        self.samples = []

    # The columns follow what the calibration found kept.
    def _columns(self):
        cols = [("private MiB", "private_kb", 1024), ("WS MiB", "working_set_kb", 1024),
                ("handles", "handles", 1), ("GDI", "gdi", 1), ("USER", "user", 1),
                ("linux RSS MiB", "rss_kb", 1024), ("dirty MiB", "dirty_kb", 1024),
                ("fds", "fds", 1), ("threads", "threads", 1)]
        return cols

    columns = property(_columns)
    growth = [("private bytes", "private_kb", 1024, "MiB"), ("working set", "working_set_kb", 1024, "MiB"),
              ("handles", "handles", 1, ""), ("GDI objects", "gdi", 1, ""), ("USER objects", "user", 1, ""),
              ("Linux RSS", "rss_kb", 1024, "MiB"), ("private dirty", "dirty_kb", 1024, "MiB"),
              ("descriptors", "fds", 1, ""), ("threads", "threads", 1, "")]

    def _log(self, name):
        log = open(os.path.join(self.out_dir, name + ".log"), "wb")
        self.logs.append(log)
        return log

    def start(self):
        p, args = self.paths, self.args
        os.makedirs(self.out_dir, exist_ok=True)
        subprocess.run([p["wine_run"], p["prefix"], p["wine"], "--init"], check=True)
        self.xvfb, display = start_xvfb(os.path.join(self.out_dir, "xvfb.pid"))
        if os.path.exists(self.transcript):
            os.remove(self.transcript)
        self.wine = wine = Wine(_WineArgs(p), display, self.transcript)
        wipe_user_state(wine, p["app_id"])
        wine.run("cmd.exe", "/c", "exit 0")

        code, table, self.meaningful = calibrate(wine, p["resources"])
        print("what Wine keeps of Windows' counters (a copy that leaks on purpose, measured from outside):")
        for line in table.splitlines():
            print("  " + line)
        if code != 0 or not self.meaningful:
            raise SystemExit("the calibration failed (%d): %s" % (code, table))

        app_dir = os.path.join(self.out_dir, "with-stand-in")
        shutil.rmtree(app_dir, ignore_errors=True)
        os.makedirs(app_dir)
        self.exe = shutil.copy(p["exe"], app_dir)
        shutil.copy(p["standin"], os.path.join(app_dir, "WebView2Loader.dll"))
        self.page = page = Page(wine, self.transcript)
        self.workbench = Workbench(p["region"])
        self.proc = wine.start(self.exe, log=self._log("soak"))
        wait = lambda what, fn: run_bench.wait_until(fn, BOUND) or _fail("timed out waiting for " + what)  # noqa: E731
        wait("the main window on the display", lambda: x_window_exists(wine, "DRAVLEN"))
        wait("the main window and the tray", lambda: wine.probe("wait-window", "5")[0] == 0)
        page.wait_line("the local page", lambda l: l == "loaded http://app.invalid/index.html")
        into_workbench(page, p["region"])
        for event in EVENTS:
            answer = page.call("top", "event:listen", {"event": event})
            if not answer.get("ok"):
                raise SystemExit("event:listen %s answered %r" % (event, answer))
        where = page.call("top", "event:poll")
        self.seq = where["value"]["seq"]
        self.poll_id = page.send("top", "event:poll", {"after": self.seq})
        self.offset = os.path.getsize(self.transcript)
        if not page.play("repeat %d %s" % (BADGE_EVERY_MS, BADGE_LINE)):
            raise SystemExit("the stand-in page did not start its badge timer")
        self.unix_pid = self._unix_pid()

    def _unix_pid(self):
        """The Linux process that is dravlen.exe (Wine's loader may have started it below itself)."""
        for pid in run_bench.process_tree(self.proc.pid):
            cmdline = run_bench._read("/proc/%d/cmdline" % pid) or ""
            if "dravlen.exe" in cmdline.lower():
                return pid
        return self.proc.pid

    def ended(self):
        return self.proc.poll()

    def status(self, which):
        choose(self.wine, "status_online" if which == 0 else "status_away")

    def deep_link(self, second):
        return self.wine.start(self.exe, "dravlen://soak/%d" % second, log=self._log("link-%d" % second))

    def hide(self):
        self.wine.probe("close")

    def show(self):
        self.wine.probe("left-click")

    def tick(self):
        """Reads what the program posted to the page since the last tick: the badge timer's answers
        and, when the held event:poll is answered, the events, then holds the next one."""
        try:
            with open(self.transcript, "rb") as f:
                f.seek(self.offset)
                chunk = f.read()
        except OSError:
            return
        end = chunk.rfind(b"\n")
        if end < 0:
            return
        self.offset += end + 1
        poll_prefix = 'post top {"id":%d,' % self.poll_id
        answered = None
        for line in chunk[:end].decode("utf-8", "replace").split("\n"):
            if line.startswith('post top {"id":' + BADGE_ID_PREFIX):
                self.badges["ok" if '"ok":true' in line else "refused"] += 1
            elif line.startswith(poll_prefix):
                answered = json.loads(line[len("post top "):])
        if answered is None:
            return
        if not answered.get("ok"):
            self.faults.append("event:poll answered %r" % answered)
            return
        for e in answered["value"]["events"]:
            kind = "status" if e.get("event") == EVENTS[0] else "deep-link" if e.get("event") == EVENTS[1] else None
            if kind:
                self.heard_events[kind] += 1
        self.seq = answered["value"]["seq"]
        self.poll_id = self.page.send("top", "event:poll", {"after": self.seq})

    def figures(self):
        code, out = self.wine.run(self.paths["resources"], "sample-window", "DravlenWindow")
        f = windows_figures(out) if code == 0 else {}
        # PrivateUsage and PagefileUsage are both the process's commit charge
        # (learn.microsoft.com/windows/win32/api/psapi/ns-psapi-process_memory_counters_ex); Wine
        # leaves the former 0 and keeps the latter.
        if f and not self.meaningful.get("private bytes, KiB", True) and self.meaningful.get("pagefile usage, KiB"):
            f["private_kb"] = f.get("pagefile_kb")
        # Where the process's own handle counter is not kept, the system's list of handles is.
        if f and not self.meaningful.get("handles", True) and self.meaningful.get("handles listed"):
            f["handles"] = f.get("handles_listed")
        elif not self.meaningful.get("handles", True):
            f["handles"] = None
        for key, row in (("gdi", "GDI objects"), ("user", "USER objects")):
            if not self.meaningful.get(row, True):
                f[key] = None
        linux = run_bench.ui_figures(self.unix_pid)
        f.update({k: linux[k] for k in ("rss_kb", "dirty_kb", "fds", "threads")})
        self.samples.append(f)
        return f

    def explain(self, first, last):
        """Which kinds of handle the program holds more or fewer of."""
        a, b = first.get("kinds") or {}, last.get("kinds") or {}
        moved = ["%s %+d" % (k, b.get(k, 0) - a.get(k, 0)) for k in sorted(set(a) | set(b)) if a.get(k, 0) != b.get(k, 0)]
        lines = ["handles by kind: " + (", ".join(moved) if moved else "no kind moved")] if (a or b) else []
        # From minute 1 on (the samples' second), each minute whose handles differ from the last's.
        for minute in range(2, len(self.samples)):
            steps = handle_steps(self.samples[minute - 1], self.samples[minute])
            if steps:
                lines.append("minute %d to %d: %s" % (minute - 1, minute, ", ".join(steps)))
        return lines

    def heard(self, sent):
        end = time.monotonic() + BOUND
        while time.monotonic() < end and self.heard_events["deep-link"] < sent["deep-link"]:
            self.page.play()
            self.tick()
            time.sleep(0.5)
        self.page.play("repeat off")
        self.tick()
        if self.badges["ok"] == 0:
            self.faults.append("no set_badge call of the page's timer was answered")
        if self.badges["refused"]:
            self.faults.append("%d set_badge calls were refused" % self.badges["refused"])
        if not self.meaningful.get("private bytes, KiB", True):
            self.notes.append("private bytes: Wine leaves PrivateUsage 0; PagefileUsage (the same commit charge) is "
                              "shown in its place" if self.meaningful.get("pagefile usage, KiB") else
                              "private bytes: Wine keeps neither PrivateUsage nor PagefileUsage")
        if not self.meaningful.get("handles", True):
            self.notes.append("handles: Wine's GetProcessHandleCount answers 0; %s" % (
                "the count is of the system's handle list (NtQuerySystemInformation) instead"
                if self.meaningful.get("handles listed") else "the system's handle list does not count them either"))
        missing = [row for row in ("GDI objects", "USER objects") if not self.meaningful.get(row, True)]
        if missing:
            self.notes.append("not kept by this Wine, so not measured: %s (GetGuiResources answers 0); a leaked "
                              "bitmap or icon holds memory, so it shows as private bytes growth" % ", ".join(missing))
        return dict(self.heard_events, **{"set_badge answers": self.badges["ok"]})

    def stop(self):
        try:
            if self.proc is not None and self.proc.poll() is None:
                choose(self.wine, "quit")
                try:
                    self.proc.wait(timeout=BOUND)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
        finally:
            p = self.paths
            subprocess.run([p["wine_run"], p["prefix"], p["wine"], "--shutdown"])
            if self.workbench:
                self.workbench.close()
            if self.xvfb:
                self.xvfb.terminate()
                try:
                    self.xvfb.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    self.xvfb.kill()
            for log in self.logs:
                log.close()


class _WineArgs:
    """What the harness's Wine reads from its command line."""

    def __init__(self, paths):
        self.prefix = paths["prefix"]
        self.wine = paths["wine"]
        self.probe = paths["probe"]


def _fail(what):
    raise SystemExit(what)


def paths_from_build(args, build_root):
    """The programs of a Windows build folder, and where the run keeps its Wine prefix and output."""
    cache = lambda name: run_bench.cache_value(build_root, name)  # noqa: E731
    regions = run_bench.parse_regions(cache("DRAVLEN_REGIONS"))
    _, scheme, port = regions[0]
    paths = {
        "exe": os.path.join(build_root, "src", "app", "dravlen.exe"),
        "probe": os.path.join(build_root, "tests", "e2e_windows", "win_probe.exe"),
        "resources": os.path.join(build_root, "bench", "startup", "win_resources.exe"),
        "standin": os.path.join(build_root, "tests", "win32", "webview2", "WebView2Loader.dll"),
        "wine": cache("DRAVLEN_WINE64"),
        "wine_run": os.path.join(run_bench.REPO, "tools", "wine-run.sh"),
        "prefix": os.path.join(build_root, "wine-soak-prefix"),
        "region": "%s://127.0.0.1:%d/" % (scheme, port),
        "app_id": cache("DRAVLEN_APP_ID") or "com.dravlen.desktop",
        "out_dir": os.path.abspath(args.out_dir) if args.out_dir else os.path.join(build_root, "soak-output"),
    }
    missing = [k for k in ("exe", "probe", "resources", "standin") if not os.path.exists(paths[k])]
    if missing or not paths["wine"]:
        raise SystemExit("the Windows build at %s lacks %s: build the windows preset (targets dravlen, win_probe, "
                         "win_resources, webview2_standin)" % (build_root, ", ".join(missing) or "DRAVLEN_WINE64"))
    return paths
