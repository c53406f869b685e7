#!/usr/bin/python3
"""Start-up time, memory and idle wake-ups of the shell beside a minimal WebKitGTK browser.

Both programs run under Xvfb with a private session bus and a throw-away HOME and XDG folders (the
end-to-end harness, tests/e2e/harness), one desktop session per program kept across its runs, so a
run after the warm-up meets the caches a user's second start meets. A small workbench page is
served on the loopback origin that the shell's build names for its first region; the shell reaches
it through its local page, the workbench probe and the navigation (the real user path), the
browser loads it directly. Runs alternate between the two programs.

Per run:
  start-up: from exec to the main window being mapped (MapNotify seen on the root window), to the
            workbench page's first request reaching the server, and to the page's `load` report;
  memory:   after the load and a settling pause, the sum of PSS (and of RSS) over the program and
            every process below it (the web engine's web and network processes, sandbox helpers);
  idle:     over an idle window after that, context switches of every thread of those processes
            (voluntary + involuntary, /proc/<pid>/task/*/status) per second, CPU time per second
            (/proc/<pid>/task/*/schedstat), and, where perf works, perf's own context-switch count.

Figures only, no pass/fail. When run as root the whole benchmark runs in a network namespace of
its own whose only link is loopback, so nothing but 127.0.0.1 is reachable.

A network with distance: `--rtt-ms 40` puts a relay in front of the workbench server that holds
every chunk half that long in each direction (latency.py), and both programs reach the workbench
through it. When the shell's build names an https region (the `bench` preset), the workbench is
served over TLS with a throw-away certificate authority that both programs trust through the
namespace's own view of the system's CA bundle (root only).

Painting: where the machine's only OpenGL is a software rasteriser (as here, under Xvfb) the shell
paints on the CPU, while the minimal browser keeps the engine's default (GL compositing through
that rasteriser). `--browser-cpu-painting` makes the browser paint on the CPU too, for a
like-for-like comparison of everything else.

In the tray: `--hidden` compares the shell started at login with its window saved hidden
(`--autostart`) with the same shell shown, both with a tray host, over a 60 s idle window. After
the figures each run checks that the hidden page still hears a tray-status event and that the badge
it sets in answer reaches the tray's tooltip.

A long day: `--soak MINUTES` runs the shell alone under a busy load (the page sets the badge 20
times a second, the tray status changes every 2 s, a deep link arrives every 10 s, the window is
hidden or shown every 30 s) and prints the UI process's RSS, private dirty memory, descriptors and
threads each minute, and their growth after the first minute.

Usage: /usr/bin/python3 bench/startup/run_bench.py [--shell build/e2e/src/app/dravlen]
           [--browser <build>/bench/startup/minimal_browser] [--runs 5] [--settle 3] [--idle 10]
           [--rtt-ms 40] [--browser-cpu-painting] [--hidden] [--soak MINUTES [--windows]]

On Windows: `--soak MINUTES --windows` plays the same load on dravlen.exe of the Windows build
(build/windows, or --windows-build) under Wine with the stand-in web engine, and prints Windows'
own counters (commit charge, working set, handles, GDI and USER objects) beside what Linux sees of
the process; it first finds out which of those counters this Wine keeps (win_soak.py). Run it under
`flock /work/e2e.lock`: it shares Wine and displays with the end-to-end tests.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from urllib.parse import urlsplit

sys.dont_write_bytecode = True  # the harness is imported from the source tree: leave no caches there
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
from harness.session import DesktopSession, wait_until  # noqa: E402
from harness.workbench import ReportStore, WorkbenchServer  # noqa: E402
from harness.x11 import X11  # noqa: E402
from latency import DelayRelay, ThrowawayCA, serve_tls, trust_in_this_namespace  # noqa: E402
from tray_host.tray_client import TrayClient, TrayHost, find_item  # noqa: E402

CLONE_NEWNS = 0x00020000
CLONE_NEWNET = 0x40000000

# ---- the workbench page ------------------------------------------------------------------------

WORKBENCH_HTML = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Workbench</title>
<style>
body { margin: 0; font: 15px sans-serif; background: #f4f6fa; color: #1b2a44; }
header { background: #1b2a44; color: #fff; padding: 12px 20px; font-weight: bold; }
main { display: grid; grid-template-columns: 240px 1fr; }
nav { border-right: 1px solid #d0d7e2; min-height: 700px; }
nav a { display: block; padding: 8px 20px; color: inherit; text-decoration: none; }
li { padding: 8px 0; border-bottom: 1px solid #e3e8ef; list-style: none; }
</style></head>
<body><header>Workbench</header>
<main><nav><a href="#">Inbox</a><a href="#">Agents</a><a href="#">Tasks</a><a href="#">Settings</a></nav>
<section><ul>{{ITEMS}}</ul></section></main>
<script>
window.addEventListener('load', function () {
  var nav = performance.getEntriesByType('navigation')[0] || {};
  fetch('/report', { method: 'POST', body: JSON.stringify({
    event: 'load', href: location.href, bridge: typeof window.dravlen,
    page_ms: performance.now(), load_event_ms: nav.loadEventStart || 0,
    time_origin: performance.timeOrigin, request_ms: nav.requestStart || 0, response_ms: nav.responseStart || 0,
    response_end_ms: nav.responseEnd || 0, dom_interactive_ms: nav.domInteractive || 0,
    dcl_ms: nav.domContentLoadedEventEnd || 0 }) });
});
</script>{{MODE_SCRIPT}}</body></html>"""
ITEMS = "".join("<li>Task %d: waiting for an agent</li>" % i for i in range(1, 21))


# --hidden: the page answers each tray-status event by raising its badge, so the benchmark can see
# that a page in a hidden window still hears events and still reaches the tray.
HIDDEN_SCRIPT = """<script>
(function () {
  if (!window.dravlen) return;
  var heard = 0;
  function report(body) { return fetch('/report', { method: 'POST', body: JSON.stringify(body) }); }
  window.dravlen.listen('desktop://tray-status', function (e) {
    heard += 1;
    var n = heard;
    window.dravlen.invoke('set_badge', { count: n }).then(
      function () { report({ event: 'status', status: e.payload, badge: n, visibility: document.visibilityState }); },
      function (err) { report({ event: 'status', status: e.payload, badge: n, error: String(err) }); });
  }).then(function () { report({ event: 'listening', visibility: document.visibilityState }); });
})();
</script>"""

# --soak: a busy workbench. The badge changes 20 times a second, every tray-status event and deep
# link is reported back, so the run can say the load really reached the page.
SOAK_SCRIPT = """<script>
(function () {
  if (!window.dravlen) return;
  var n = 0;
  function report(body) { return fetch('/report', { method: 'POST', body: JSON.stringify(body) }); }
  setInterval(function () { n = (n + 1) % 100; window.dravlen.invoke('set_badge', { count: n }); }, 50);
  window.dravlen.listen('desktop://tray-status', function (e) { report({ event: 'status', status: e.payload }); });
  window.dravlen.listen('desktop://deep-link', function (e) { report({ event: 'deep-link', link: e.payload }); })
    .then(function () { report({ event: 'listening' }); });
})();
</script>"""


class TimedStore(ReportStore):
    """The harness's report store, with the monotonic time of every request."""

    def __init__(self):
        super().__init__()
        self.timed_hits = []     # (time, method, path)
        self.timed_reports = []  # (time, body)

    def add_hit(self, origin, method, path):
        self.timed_hits.append((time.monotonic(), method, path))
        super().add_hit(origin, method, path)

    def add_report(self, origin, path, body):
        self.timed_reports.append((time.monotonic(), body))
        super().add_report(origin, path, body)

    def first_get_after(self, t0):
        return next((t for t, method, _ in list(self.timed_hits) if method == "GET" and t >= t0), None)

    def load_after(self, t0):
        return self.event_after(t0, "load")

    def event_after(self, t0, event):
        return next(((t, b) for t, b in list(self.timed_reports)
                     if t >= t0 and isinstance(b, dict) and b.get("event") == event), None)

    def events_after(self, t0, event):
        return [b for t, b in list(self.timed_reports) if t >= t0 and isinstance(b, dict) and b.get("event") == event]


# ---- the window, as the X server sees it -------------------------------------------------------

class _AnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p)]


class _CreateEvent(ctypes.Structure):
    _fields_ = _AnyEvent._fields_ + [("parent", ctypes.c_ulong), ("window", ctypes.c_ulong),
                                     ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                                     ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                                     ("override_redirect", ctypes.c_int)]


class _ConfigureEvent(ctypes.Structure):
    _fields_ = _AnyEvent._fields_ + [("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                                     ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                                     ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                                     ("above", ctypes.c_ulong), ("override_redirect", ctypes.c_int)]


class _MapEvent(ctypes.Structure):
    _fields_ = _AnyEvent._fields_ + [("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                                     ("override_redirect", ctypes.c_int)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xcreatewindow", _CreateEvent), ("xconfigure", _ConfigureEvent),
                ("xmap", _MapEvent), ("pad", ctypes.c_long * 24)]


class MapWatcher(threading.Thread):
    """Timestamps every top-level window that becomes mapped, from X events rather than by polling
    (polling xdotool would take CPU from the program being timed on a small machine)."""

    CREATE_NOTIFY, MAP_NOTIFY, CONFIGURE_NOTIFY = 16, 19, 22
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

    def __init__(self, display):
        super().__init__(daemon=True)
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._x = x
        self._dpy = x.XOpenDisplay(display.encode())
        if not self._dpy:
            raise RuntimeError("cannot open the display " + display)
        x.XSelectInput(self._dpy, x.XDefaultRootWindow(self._dpy), self.SUBSTRUCTURE_NOTIFY_MASK)
        x.XFlush(self._dpy)
        self._stop_r, self._stop_w = os.pipe()
        self._sizes = {}
        self._lock = threading.Lock()
        self.maps = []  # (time, window, width, height)

    def run(self):
        x, dpy, event = self._x, self._dpy, _XEvent()
        fd = x.XConnectionNumber(dpy)
        while True:
            while x.XPending(dpy):
                x.XNextEvent(dpy, ctypes.byref(event))
                now = time.monotonic()
                if event.type == self.CREATE_NOTIFY and not event.xcreatewindow.override_redirect:
                    e = event.xcreatewindow
                    self._sizes[e.window] = (e.width, e.height)
                elif event.type == self.CONFIGURE_NOTIFY:
                    e = event.xconfigure
                    self._sizes[e.window] = (e.width, e.height)
                elif event.type == self.MAP_NOTIFY and not event.xmap.override_redirect:
                    w, h = self._sizes.get(event.xmap.window, (0, 0))
                    with self._lock:
                        self.maps.append((now, event.xmap.window, w, h))
            ready, _, _ = select.select([fd, self._stop_r], [], [])
            if self._stop_r in ready:
                return

    def first_main_window_after(self, t0):
        """The first mapped window after t0 large enough to be a main window: GDK's client leader
        is never mapped, a tray icon or popup is small."""
        with self._lock:
            return next(((t, w, wd, ht) for t, w, wd, ht in self.maps if t >= t0 and wd * ht > 10000), None)

    def close(self):
        os.write(self._stop_w, b"x")
        self.join(5)
        self._x.XCloseDisplay(self._dpy)
        os.close(self._stop_r)
        os.close(self._stop_w)


# ---- processes ---------------------------------------------------------------------------------

def _read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return None


def process_tree(root_pid):
    """The pid and every process below it, found through each process's parent in /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = _read("/proc/%s/stat" % entry)
        if not stat:
            continue
        # The name in parentheses may itself hold spaces and parentheses: parse after the last ')'.
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        if os.path.exists("/proc/%d" % pid):
            out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def process_name(pid):
    cmdline = _read("/proc/%d/cmdline" % pid)
    if cmdline:
        return os.path.basename(cmdline.split("\0", 1)[0])
    return (_read("/proc/%d/comm" % pid) or "?").strip()


def memory_of(pid):
    """(PSS, RSS, USS) in KiB from smaps_rollup, or None when the process is gone. USS, the pages
    only this process maps, does not move with whatever else maps the same libraries; PSS does."""
    text = _read("/proc/%d/smaps_rollup" % pid)
    if text is None:
        return None

    def field(name):
        m = re.search(r"^%s:\s+(\d+) kB" % name, text, re.M)
        return int(m.group(1)) if m else 0
    return (field("Pss"), field("Rss"), field("Private_Clean") + field("Private_Dirty"))


def mappings_of(pid):
    """PSS in KiB per mapping of a process: a library by its file name, the program itself as
    "<program>", anonymous memory by its kind ("[heap]", "[anon]", "[stack]", ...)."""
    text = _read("/proc/%d/smaps" % pid)
    if text is None:
        return {}
    exe = os.path.realpath("/proc/%d/exe" % pid) if os.path.exists("/proc/%d/exe" % pid) else None
    out, name = {}, None
    for line in text.splitlines():
        head = re.match(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$", line)
        if head:
            path = head.group(1).strip()
            if not path:
                name = "[anon]"
            elif path.startswith("["):
                name = "[anon]" if path.startswith("[anon") else path
            elif exe and path == exe:
                name = "<program>"
            else:
                name = os.path.basename(path.split(" (deleted)")[0])
            continue
        m = re.match(r"^Pss:\s+(\d+) kB", line)
        if m and name:
            out[name] = out.get(name, 0) + int(m.group(1))
    return out


def cpu_ms(pid):
    """User + system CPU time of a process in ms, its ended threads included."""
    stat = _read("/proc/%d/stat" % pid)
    if not stat:
        return 0.0
    fields = stat[stat.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")


def thread_counters(pids):
    """(pid, tid) -> (process name, thread name, voluntary, involuntary switches, CPU ns)."""
    out = {}
    for pid in pids:
        pname = process_name(pid)
        try:
            tids = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in tids:
            status = _read("/proc/%d/task/%s/status" % (pid, tid))
            sched = _read("/proc/%d/task/%s/schedstat" % (pid, tid))
            if status is None:
                continue
            vol = re.search(r"^voluntary_ctxt_switches:\s+(\d+)", status, re.M)
            invol = re.search(r"^nonvoluntary_ctxt_switches:\s+(\d+)", status, re.M)
            name = re.search(r"^Name:\s+(.*)$", status, re.M)
            cpu_ns = int(sched.split()[0]) if sched else 0
            # Unnamed threads carry the program's name: tell the main thread from them.
            tname = "main" if int(tid) == pid else (name.group(1).strip() if name else "?")
            out[(pid, int(tid))] = (pname, tname,
                                    int(vol.group(1)) if vol else 0, int(invol.group(1)) if invol else 0, cpu_ns)
    return out


def perf_works():
    if not shutil.which("perf"):
        return False
    try:
        done = subprocess.run(["perf", "stat", "-x,", "-e", "context-switches", "--", "true"],
                              capture_output=True, text=True, timeout=20)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return done.returncode == 0 and "context-switches" in done.stderr


def start_perf(pids, seconds):
    return subprocess.Popen(["perf", "stat", "-x,", "-e", "context-switches,task-clock",
                             "-p", ",".join(str(p) for p in pids), "--", "sleep", str(seconds)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def finish_perf(proc, seconds):
    try:
        _, err = proc.communicate(timeout=seconds + 20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return None
    figures = {}
    for line in err.splitlines():
        fields = line.split(",")
        if len(fields) > 2 and fields[2] in ("context-switches", "task-clock"):
            try:
                figures[fields[2]] = float(fields[0])
            except ValueError:
                pass
    return figures if len(figures) == 2 else None


def stop_tree(session, proc):
    """Ends the program (its process group first, as the harness does) and then, by pid, any
    process of its tree that left the group and outlived it."""
    pids = process_tree(proc.pid)
    session.stop(proc)
    for pid in pids:
        if pid != proc.pid and os.path.exists("/proc/%d" % pid):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
    if not wait_until(lambda: not any(os.path.exists("/proc/%d" % p) for p in pids), 5):
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        wait_until(lambda: not any(os.path.exists("/proc/%d" % p) for p in pids), 5)


# ---- one run -----------------------------------------------------------------------------------

class Program:
    def __init__(self, key, label, argv, session, watcher, saved_visible=None):
        self.key, self.label, self.argv = key, label, argv
        self.session, self.watcher = session, watcher
        # Set in --hidden mode: the window state the shell finds at start, and the tray host it
        # registers with (a hidden window needs a tray to come back from).
        self.saved_visible = saved_visible
        self.tray_host = self.tray_client = None
        self.runs = []
        self.starts = 0


def write_window_state(session, app_id, visible):
    """The state a previous session left: the same size for both programs, shown or hidden."""
    folder = os.path.join(session.config_home, app_id)
    os.makedirs(folder, exist_ok=True)
    record = {"width": 1280, "height": 800, "x": 80, "y": 60, "prev_x": 80, "prev_y": 60, "maximized": False,
              "visible": visible, "decorated": True, "fullscreen": False}
    with open(os.path.join(folder, ".window-state.json"), "w") as f:
        json.dump({"main": record}, f)


def check_in_tray(program, store, registrations_before, t0, timeout, result):
    """Whether the page still hears events and still reaches the tray: a status chosen in the tray
    menu must come back from the page as a badge, and the badge as the item's tooltip. Puts the page's
    visibility into `result`."""
    host, client = program.tray_host, program.tray_client
    regs = wait_until(lambda: host.registrations()[registrations_before:], timeout)
    if not regs:
        return "the shell registered no tray item"
    item = regs[-1]["bus_name"]
    if not wait_until(lambda: store.event_after(t0, "listening"), timeout):
        return "the page never listened for tray-status"
    menu = client.property(item, "Menu")
    entry = find_item(client.layout(item, menu), "Away")
    if entry is None:
        return "no Away entry in the tray menu"
    client.click_menu(item, menu, entry["id"])
    answer = wait_until(lambda: store.event_after(t0, "status"), timeout)
    if not answer:
        return "the page heard no tray-status event"
    if answer[1].get("error"):
        return "set_badge failed: %s" % answer[1]["error"]
    # The wording is the product's (and the user's language's); the count is what must arrive.
    want = "%d unread" % answer[1]["badge"]
    if not wait_until(lambda: want in client.property(item, "ToolTip")[2], timeout):
        return "the tooltip reads %r, without %r" % (client.property(item, "ToolTip")[2], want)
    # What the page's own document.visibilityState said when it started listening and when the event
    # came: a hidden window's page should see "hidden", so its own timers and animations can slow down.
    listening = store.event_after(t0, "listening")[1]
    result["visibility"] = "%s, then %s" % (listening.get("visibility"), answer[1].get("visibility"))
    return "ok"


def run_once(program, store, args, use_perf, log_dir):
    program.starts += 1
    name = "%s-%d" % (program.key, program.starts)
    result = {"program": program.key, "run": program.starts}
    if program.saved_visible is not None:
        write_window_state(program.session, args.app_id_value, program.saved_visible)
    registrations_before = len(program.tray_host.registrations()) if program.tray_host else 0
    t0 = time.monotonic()
    proc = program.session.launch(program.argv, name=name)
    try:
        loaded = store.wait_for(lambda _: store.load_after(t0), args.timeout)
        first_get = store.first_get_after(t0)
        mapped = program.watcher.first_main_window_after(t0)
        if proc.poll() is not None:
            result["error"] = "the program ended with code %s" % proc.returncode
        elif not loaded:
            result["error"] = "no load report within %d s" % args.timeout
        if "error" in result:
            result["log"] = os.path.join(log_dir, name + ".log")
            return result
        result["mapped_ms"] = (mapped[0] - t0) * 1000 if mapped else None
        result["window"] = "%dx%d" % (mapped[2], mapped[3]) if mapped else None
        result["first_request_ms"] = (first_get - t0) * 1000 if first_get else None
        result["load_ms"] = (loaded[0] - t0) * 1000
        result["bridge"] = loaded[1].get("bridge")
        # The page's own navigation timeline; time after the response is parsing, scripts and layout.
        result["page"] = {k: v for k, v in loaded[1].items() if k.endswith("_ms") or k == "time_origin"}
        if result["page"].get("load_event_ms") and result["page"].get("response_end_ms"):
            result["page_after_response_ms"] = result["page"]["load_event_ms"] - result["page"]["response_end_ms"]
        startup_cpu = [{"name": process_name(pid), "cpu_ms": cpu_ms(pid)} for pid in process_tree(proc.pid)]
        result["startup_cpu"] = startup_cpu
        result["cpu_to_load_ms"] = sum(p["cpu_ms"] for p in startup_cpu)
        # Threads that ended before the load are in their process's figure only.
        result["startup_threads"] = [{"name": "%s/%s" % (pname, tname), "cpu_ms": ns / 1e6}
                                     for pname, tname, _, _, ns in thread_counters(process_tree(proc.pid)).values()]

        time.sleep(args.settle)
        pids = process_tree(proc.pid)
        per_process = []
        for pid in pids:
            mem = memory_of(pid)
            if mem:
                per_process.append({"name": process_name(pid), "pss_kb": mem[0], "rss_kb": mem[1],
                                    "uss_kb": mem[2], "mappings": mappings_of(pid)})
        result["processes"] = per_process
        for key in ("pss_kb", "rss_kb", "uss_kb"):
            result[key] = sum(p[key] for p in per_process)
        result["ui_uss_kb"] = sum(p["uss_kb"] for p in per_process if kind_of(p["name"]) == "UI process")

        perf = start_perf(pids, args.idle) if use_perf else None
        before = thread_counters(pids)
        time.sleep(args.idle)
        after = thread_counters(process_tree(proc.pid))
        perf_figures = finish_perf(perf, args.idle) if perf else None

        threads, switches, voluntary, cpu_ns = [], 0, 0, 0
        for key, (pname, tname, vol, invol, ns) in after.items():
            _, _, vol0, invol0, ns0 = before.get(key, (pname, tname, 0, 0, 0))
            d_vol, d_invol = vol - vol0, invol - invol0
            switches += d_vol + d_invol
            voluntary += d_vol
            cpu_ns += ns - ns0
            if d_vol + d_invol:
                threads.append({"process": pname, "thread": tname, "switches": d_vol + d_invol})
        result["idle_switches_per_s"] = switches / args.idle
        result["idle_ui_switches_per_s"] = sum(t["switches"] for t in threads
                                               if kind_of(t["process"]) == "UI process") / args.idle
        result["idle_voluntary_per_s"] = voluntary / args.idle
        result["idle_cpu_ms_per_s"] = cpu_ns / 1e6 / args.idle
        result["idle_threads"] = threads
        result["threads_gone"] = len(set(before) - set(after))
        result["threads_new"] = len(set(after) - set(before))
        if perf_figures:
            result["perf_switches_per_s"] = perf_figures["context-switches"] / args.idle
            result["perf_task_clock_ms_per_s"] = perf_figures["task-clock"] / args.idle
        if program.tray_host:
            # After the figures: the check itself wakes everything up.
            result["window_mapped"] = program.watcher.first_main_window_after(t0) is not None
            result["in_tray"] = check_in_tray(program, store, registrations_before, t0, args.timeout, result)
        return result
    finally:
        stop_tree(program.session, proc)


# ---- figures -----------------------------------------------------------------------------------

ROWS = [
    ("exec -> window mapped", "mapped_ms", "ms", 0),
    ("exec -> first page request", "first_request_ms", "ms", 0),
    ("exec -> page load reported", "load_ms", "ms", 0),
    ("  page: response end -> load event", "page_after_response_ms", "ms", 0),
    ("CPU time until the load", "cpu_to_load_ms", "ms", 0),
    ("PSS, all processes", "pss_kb", "MiB", 1),
    ("USS, all processes", "uss_kb", "MiB", 1),
    ("  of which the UI process", "ui_uss_kb", "MiB", 1),
    ("RSS, all processes", "rss_kb", "MiB", 1),
    ("processes", "nprocs", "", 0),
    ("idle context switches", "idle_switches_per_s", "/s", 1),
    ("  of which voluntary", "idle_voluntary_per_s", "/s", 1),
    ("  of which the UI process", "idle_ui_switches_per_s", "/s", 2),
    ("idle CPU time", "idle_cpu_ms_per_s", "ms/s", 2),
    ("perf context-switches", "perf_switches_per_s", "/s", 1),
    ("perf task-clock", "perf_task_clock_ms_per_s", "ms/s", 2),
]


def values(runs, key):
    out = []
    for r in runs:
        if key == "nprocs":
            out.append(len(r["processes"]))
        elif r.get(key) is not None:
            out.append(r[key] / 1024 if key.endswith("_kb") else r[key])
    return out


def cell(vals, digits):
    if not vals:
        return "%9s %7s %8s" % ("n/a", "", "")
    fmt = "%.*f"
    return "%9s %7s %8s" % (fmt % (digits, statistics.median(vals)), fmt % (digits, min(vals)),
                             fmt % (digits, max(vals)))


def print_table(programs):
    width = 34
    head = " " * width + "".join("  %-26s" % p.label for p in programs) + "  ratio (medians)"
    sub = " " * width + "".join("  %9s %7s %8s" % ("median", "min", "max") for _ in programs)
    print(head)
    print(sub)
    for label, key, unit, digits in ROWS:
        cols = [values(p.runs, key) for p in programs]
        if not any(cols):
            continue
        ratio = ""
        if len(cols) == 2 and cols[0] and cols[1] and statistics.median(cols[1]) > 0:
            ratio = "  %.3f" % (statistics.median(cols[0]) / statistics.median(cols[1]))
        print("%-34s" % ("%s%s" % (label, " (%s)" % unit if unit else ""))
              + "".join("  " + cell(c, digits) for c in cols) + ratio)


def per_process(runs, list_key, value_key, scale):
    """"name: median (xcount)" over runs, summing the processes of one name within a run."""
    per_name = {}
    for r in runs:
        totals = {}
        for proc in r[list_key]:
            totals.setdefault(proc["name"], []).append(proc[value_key])
        for name, vals in totals.items():
            per_name.setdefault(name, []).append((sum(vals), len(vals)))
    ordered = sorted(per_name.items(), key=lambda i: -statistics.median(v for v, _ in i[1]))
    return "; ".join("%s %.1f (x%d)" % (n, statistics.median(v for v, _ in vals) / scale, max(c for _, c in vals))
                     for n, vals in ordered)


def kind_of(process_name_):
    """The web engine's processes keep their names; the program's own is "UI"."""
    if process_name_.startswith("WebKit"):
        return process_name_
    if process_name_ in ("bwrap", "xdg-dbus-proxy"):
        return None
    return "UI process"


def print_mapping_differences(programs, top=12):
    """Where the shell's PSS differs from the browser's, per process kind and mapping (median over
    runs): what to look at first when the shell is heavier."""
    if len(programs) != 2 or not all(p.runs for p in programs):
        return
    medians = []
    for p in programs:
        runs = []
        for r in p.runs:
            totals = {}
            for proc in r["processes"]:
                kind = kind_of(proc["name"])
                if not kind:
                    continue
                for mapping, kb in (proc.get("mappings") or {}).items():
                    totals[(kind, mapping)] = totals.get((kind, mapping), 0) + kb
            runs.append(totals)
        # A mapping missing from a run counts as 0 there.
        keys = set().union(*runs)
        medians.append({k: statistics.median(t.get(k, 0) for t in runs) for k in keys})
    shell, browser = medians
    diffs = sorted(((shell.get(k, 0) - browser.get(k, 0), k) for k in set(shell) | set(browser)),
                   key=lambda d: -abs(d[0]))
    print("\nPSS differences by mapping, shell minus browser (KiB, medians; largest first)")
    for kind in sorted({k[0] for _, k in diffs}):
        parts = ["%s %+d" % (m, d) for d, (kd, m) in diffs if kd == kind and abs(d) >= 64][:top]
        if parts:
            print("  %-20s %s" % (kind, "; ".join(parts)))


def per_thread_cpu(runs, top=8):
    """Threads of one name in one process (a pool's workers) are summed within a run."""
    totals = []
    for r in runs:
        t = {}
        for entry in r.get("startup_threads") or []:
            t[entry["name"]] = t.get(entry["name"], 0) + entry["cpu_ms"]
        totals.append(t)
    names = set().union(*totals) if totals else set()
    medians = {n: statistics.median(t.get(n, 0) for t in totals) for n in names}
    best = sorted(medians.items(), key=lambda i: -i[1])[:top]
    return "; ".join("%s %.0f" % (n, ms) for n, ms in best) if best else "none"


def print_breakdown(programs, idle):
    print("\nPSS by process (MiB, median over runs; xN: processes of that name)")
    for p in programs:
        print("  %-16s %s" % (p.label, per_process(p.runs, "processes", "pss_kb", 1024)))
    print("\nUSS by process (MiB, median over runs)")
    for p in programs:
        print("  %-16s %s" % (p.label, per_process(p.runs, "processes", "uss_kb", 1024)))
    print_mapping_differences(programs)
    print("\nCPU time until the load by process (ms, median over runs)")
    for p in programs:
        print("  %-16s %s" % (p.label, per_process(p.runs, "startup_cpu", "cpu_ms", 1)))
    print("\nCPU time until the load by thread (ms, median over runs; the eight largest)")
    for p in programs:
        print("  %-16s %s" % (p.label, per_thread_cpu(p.runs)))
    print("\nIdle context switches by thread (per second, mean over runs; threads at 0 left out)")
    for p in programs:
        per_thread = {}
        for r in p.runs:
            for t in r["idle_threads"]:
                k = "%s/%s" % (t["process"], t["thread"])
                per_thread[k] = per_thread.get(k, 0) + t["switches"]
        n = max(len(p.runs), 1)
        parts = ["%s %.1f" % (k, v / n / idle) for k, v in sorted(per_thread.items(), key=lambda i: -i[1])]
        print("  %-16s %s" % (p.label, "; ".join(parts) if parts else "none"))


# ---- a long day ---------------------------------------------------------------------------------

def ui_figures(pid):
    """What grows when the program leaks: its resident memory, private memory, descriptors and
    threads (the UI process only: the engine's processes have their own life cycle)."""
    status = _read("/proc/%d/status" % pid) or ""
    rss = re.search(r"^VmRSS:\s+(\d+) kB", status, re.M)
    threads = re.search(r"^Threads:\s+(\d+)", status, re.M)
    try:
        fds = len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        fds = None
    # Private dirty pages, not USS: a clean library page stops counting as private whenever another
    # copy of the program maps it (each deep link starts one), a dirty one stays ours.
    rollup = _read("/proc/%d/smaps_rollup" % pid) or ""
    dirty = re.search(r"^Private_Dirty:\s+(\d+) kB", rollup, re.M)
    return {"rss_kb": int(rss.group(1)) if rss else None, "dirty_kb": int(dirty.group(1)) if dirty else None,
            "fds": fds,
            "threads": int(threads.group(1)) if threads else None,
            "tree_pss_kb": sum((memory_of(p) or (0, 0, 0))[0] for p in process_tree(pid))}


class LinuxSoak:
    """The shell on a Linux desktop: driven through its tray host, the X server and later copies of
    itself; its page is the benchmark's own (SOAK_SCRIPT)."""

    columns = [("RSS MiB", "rss_kb", 1024), ("dirty MiB", "dirty_kb", 1024), ("fds", "fds", 1),
               ("threads", "threads", 1), ("tree PSS MiB", "tree_pss_kb", 1024)]
    # (label, key, divisor, goal): what the goal is judged on after the first minute.
    growth = [("RSS", "rss_kb", 1024, "MiB"), ("private dirty", "dirty_kb", 1024, "MiB"),
              ("descriptors", "fds", 1, ""), ("threads", "threads", 1, "")]
    goal = "RSS at most 1 MiB in 10 minutes, no more descriptors or threads"

    def __init__(self, args, shell, session, host, client, store):
        self.args, self.shell, self.session, self.host, self.client, self.store = args, shell, session, host, client, store
        self.proc = None

    def start(self):
        args, store, host, client = self.args, self.store, self.host, self.client
        self.x11 = X11(self.session.env())
        regs_before = len(host.registrations())
        self.t0 = time.monotonic()
        self.proc = self.session.launch([self.shell], name="soak")
        if not store.wait_for(lambda _: store.event_after(self.t0, "listening"), args.timeout):
            raise SystemExit("the soak page never listened for events (log: %s)" % self.session.out_dir)
        regs = wait_until(lambda: host.registrations()[regs_before:], args.timeout)
        if not regs:
            raise SystemExit("the shell registered no tray item")
        self.item = regs[-1]["bus_name"]
        self.menu = client.property(self.item, "Menu")
        layout = client.layout(self.item, self.menu)
        self.statuses = [find_item(layout, "Online")["id"], find_item(layout, "Away")["id"]]

        def main_window():
            sized = [(i.get("width", 0) * i.get("height", 0), w)
                     for w in self.x11.windows_of(self.proc.pid, visible_only=False) for i in [self.x11.info(w)]]
            sized = [e for e in sized if e[0] > 10000]
            return max(sized)[1] if sized else None
        self.wid = wait_until(main_window, args.timeout)
        if not self.wid:
            raise SystemExit("the shell showed no main window")

    def ended(self):
        return self.proc.poll()

    def status(self, which):
        self.client.click_menu(self.item, self.menu, self.statuses[which])

    def deep_link(self, second):
        return self.session.launch([self.shell, "dravlen://soak/%d" % second], name="link-%d" % second)

    def hide(self):
        self.x11.request_close(self.wid)

    def show(self):
        self.client.activate(self.item)

    def tick(self):
        pass

    def figures(self):
        return ui_figures(self.proc.pid)

    def heard(self, sent):
        """Waits for the page to report the links sent; what it heard of each kind."""
        store, t0 = self.store, self.t0
        wait_until(lambda: len(store.events_after(t0, "deep-link")) >= sent["deep-link"], self.args.timeout)
        return {k: len(store.events_after(t0, k)) for k in ("status", "deep-link")}

    def stop(self):
        if self.proc is not None:
            stop_tree(self.session, self.proc)


def soak(args, load, minutes):
    """A program under a busy day's load for `minutes`, sampled once a minute: the page sets the
    badge 20 times a second (its own timer), the tray status changes every 2 s, a deep link arrives
    every 10 s through a later copy, the window is hidden or shown every 30 s. The same schedule for
    every platform; `load` plays it on one. Returns 0 when the load reached the page and the
    program lived through it (the figures are for reading)."""
    failures, later, samples = [], [], []
    counts = {"status": 0, "deep-link": 0, "hide": 0, "show": 0}
    heard = {}
    try:
        load.start()
        print("soak: %d minute(s); badge 20/s from the page, tray status every 2 s, a deep link every 10 s, "
              "hide or show every 30 s" % minutes)
        print("  %6s " % "minute" + " ".join("%12s" % label for label, _, _ in load.columns))

        def sample(minute):
            f = load.figures()
            samples.append((minute, f))
            print("  %6d " % minute + " ".join(
                "%12s" % ("-" if f.get(key) is None else ("%.1f" % (f[key] / div) if div > 1 else "%d" % f[key]))
                for _, key, div in load.columns), flush=True)
        sample(0)
        start = time.monotonic()
        for second in range(1, minutes * 60 + 1):
            delay = start + second - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            if load.ended() is not None:
                failures.append("the program ended with code %s after %d s" % (load.ended(), second))
                break
            if second % 2 == 0:
                load.status((second // 2) % 2)
                counts["status"] += 1
            # Links fall between the window's hides and shows, so a show from the tray is not a no-op.
            if second % 10 == 5:
                later.append(load.deep_link(second))
                counts["deep-link"] += 1
            if second % 30 == 0:
                if second % 60:
                    load.hide()
                    counts["hide"] += 1
                else:
                    load.show()
                    counts["show"] += 1
            load.tick()
            for copy in [c for c in later if c.poll() is not None]:
                later.remove(copy)
                if copy.returncode != 0:
                    failures.append("a later copy with a link ended with code %s" % copy.returncode)
            if second % 60 == 0:
                sample(second // 60)
        for copy in later:
            if copy.wait(args.timeout) != 0:
                failures.append("a later copy with a link ended with code %s" % copy.returncode)
        # The page's reports are the proof that the load reached it.
        heard = load.heard(counts)
        if heard.get("deep-link", 0) < counts["deep-link"]:
            failures.append("the page heard %d of %d deep links" % (heard.get("deep-link", 0), counts["deep-link"]))
        failures.extend(getattr(load, "faults", []))
    finally:
        load.stop()

    print("\nsent: %s; the page heard %s" % (", ".join("%s %d" % kv for kv in counts.items()),
                                             ", ".join("%d %s" % (v, k) for k, v in heard.items())))
    if len(samples) >= 3:
        first, last = samples[1][1], samples[-1][1]
        span = samples[-1][0] - samples[1][0]
        print("growth from minute 1 to minute %d (goal: %s):" % (samples[-1][0], load.goal))
        parts = []
        for label, key, div, unit in load.growth:
            if first.get(key) is None or last.get(key) is None:
                parts.append("%s not measured" % label)
            elif div > 1:
                parts.append("%s %+.2f %s" % (label, (last[key] - first[key]) / div, unit))
            else:
                parts.append("%s %+d" % (label, last[key] - first[key]))
        print("  %s (over %d minute(s))" % (", ".join(parts), span))
        for line in getattr(load, "explain", lambda a, b: [])(first, last):
            print("  " + line)
    for note in getattr(load, "notes", []):
        print("note: " + note)
    for f in failures:
        print("failure: " + f)
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"samples": samples, "sent": counts, "heard": heard, "failures": failures}, out, indent=1)
    return 1 if failures else 0


# ---- set-up ------------------------------------------------------------------------------------

def build_root_of(binary):
    d = os.path.dirname(os.path.abspath(binary))
    while d != os.path.dirname(d):
        if os.path.exists(os.path.join(d, "CMakeCache.txt")):
            return d
        d = os.path.dirname(d)
    return None


def cache_value(build_root, name):
    text = _read(os.path.join(build_root, "CMakeCache.txt")) or ""
    m = re.search(r"^%s:[A-Z]+=(.*)$" % re.escape(name), text, re.M)
    return m.group(1) if m else None


def parse_regions(text):
    regions = []
    for entry in filter(None, re.split(r"[;,]", text or "")):
        rid, url = entry.split("=", 1)
        parts = urlsplit(url)
        if parts.scheme not in ("http", "https") or parts.hostname != "127.0.0.1" or not parts.port:
            raise SystemExit("region %s is not a loopback http(s) origin (%s): this benchmark serves the "
                             "workbench itself; use the e2e, demo or bench build" % (rid, url))
        regions.append((rid, parts.scheme, parts.port))
    if not regions:
        raise SystemExit("no regions: pass --regions id=http://127.0.0.1:<port>[,...]")
    return regions


def enter_loopback_namespace():
    """Network and mount namespaces of our own: loopback is the only link, with a default route
    over it so the system's network monitor counts as online (the shell's local page waits for
    that), and /tmp/.X11-unix is a private folder. The latter matters because X sockets live twice:
    in the abstract namespace, which is per network namespace, so Xvfb here always finds :0 free,
    and as files under /tmp/.X11-unix, which the sandboxed web process uses. Shared with the host,
    that file may belong to another session's Xvfb :0, or vanish when that one ends."""
    if os.geteuid() != 0:
        return "host network (not root: no private network namespace)"
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET | CLONE_NEWNS) != 0:
        return "host network (no network namespace: %s)" % os.strerror(ctypes.get_errno())
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    os.makedirs("/tmp/.X11-unix", exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "bench-x11", "/tmp/.X11-unix"], check=True)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
    return "private network namespace, loopback only"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--shell", default=os.path.join(REPO, "build", "e2e", "src", "app", "dravlen"))
    parser.add_argument("--browser", help="minimal_browser (default: next to the shell in its build)")
    parser.add_argument("--regions", help="id=http(s)://127.0.0.1:<port>,... (default: the shell build's)")
    parser.add_argument("--rtt-ms", type=float, default=0.0,
                        help="round-trip time added between both programs and the workbench")
    parser.add_argument("--app-id", help="the shell's application id (default: the shell build's)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1, help="unreported runs of each program first")
    parser.add_argument("--settle", type=float,
                        help="seconds after the load before memory is read (default 3; 30 with --hidden, where "
                             "the engine's work after a load in a view not shown lasts longer)")
    parser.add_argument("--idle", type=float, help="seconds of the idle window (default 10; 60 with --hidden)")
    parser.add_argument("--hidden", action="store_true",
                        help="the shell hidden in the tray (--autostart, saved hidden) beside the same shell shown")
    parser.add_argument("--soak", type=int, metavar="MINUTES",
                        help="the shell alone under a busy day's load, its growth printed each minute")
    parser.add_argument("--windows", action="store_true",
                        help="with --soak: dravlen.exe of a Windows build under Wine, with the stand-in web engine")
    parser.add_argument("--windows-build", default=os.path.join(REPO, "build", "windows"),
                        help="the Windows build folder for --windows (default: build/windows)")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds a start may take")
    parser.add_argument("--fresh-home", action="store_true", help="a new session and home per run (cold caches)")
    parser.add_argument("--no-netns", action="store_true", help="stay in the host's network namespace")
    parser.add_argument("--browser-cpu-painting", action="store_true",
                        help="the minimal browser paints on the CPU as well (WEBKIT_DISABLE_COMPOSITING_MODE=1)")
    parser.add_argument("--shell-env", action="append", default=[], metavar="NAME=VALUE",
                        help="start the shell with this in its environment (an engine switch to try)")
    parser.add_argument("--no-perf", action="store_true")
    parser.add_argument("--json", help="write every run's figures to this file")
    parser.add_argument("--out-dir", help="keep the programs' output here (default: removed)")
    args = parser.parse_args()
    if args.hidden and args.soak:
        parser.error("--hidden and --soak are separate runs")
    if args.windows and not args.soak:
        parser.error("--windows is a mode of --soak")
    if args.windows:
        return soak_windows(args)
    if args.idle is None:
        args.idle = 60.0 if args.hidden else 10.0
    if args.settle is None:
        args.settle = 30.0 if args.hidden else 3.0

    shell = os.path.abspath(args.shell)
    build_root = build_root_of(shell)
    if not os.access(shell, os.X_OK):
        raise SystemExit("no shell program at %s (build the e2e or demo preset)" % shell)
    browser = os.path.abspath(args.browser) if args.browser else (
        os.path.join(build_root, "bench", "startup", "minimal_browser") if build_root else "")
    if not os.access(browser, os.X_OK):
        raise SystemExit("no minimal_browser at %r: build the target minimal_browser in a GTK build and "
                         "pass --browser" % browser)
    regions = parse_regions(args.regions or (cache_value(build_root, "DRAVLEN_REGIONS") if build_root else None))
    app_id = args.app_id or (cache_value(build_root, "DRAVLEN_APP_ID") if build_root else None) \
        or "com.dravlen.desktop"
    args.app_id_value = app_id
    region_id, scheme, port = regions[0]
    url = "%s://127.0.0.1:%d/" % (scheme, port)

    network = "host network (--no-netns)" if args.no_netns else enter_loopback_namespace()
    if scheme == "https" and not network.startswith("private"):
        raise SystemExit("an https workbench needs the private namespace (run as root, without --no-netns): "
                         "the throw-away CA is trusted only there")
    use_perf = not args.no_perf and perf_works()
    log_dir = os.path.abspath(args.out_dir) if args.out_dir else tempfile.mkdtemp(prefix="dravlen-bench-")
    os.makedirs(log_dir, exist_ok=True)

    # Cleanup runs on Ctrl-C and on SIGTERM alike.
    def interrupted(*_):
        raise KeyboardInterrupt()
    signal.signal(signal.SIGTERM, interrupted)

    store = TimedStore()
    # With a distance to play, the server sits behind the relay, which takes the region's port.
    relayed = args.rtt_ms > 0
    server = WorkbenchServer(store, 0 if relayed else port)
    server.define("ITEMS", ITEMS)
    server.define("MODE_SCRIPT", HIDDEN_SCRIPT if args.hidden else SOAK_SCRIPT if args.soak else "")
    server.page("/", WORKBENCH_HTML)
    ca = relay = None
    if scheme == "https":
        ca = ThrowawayCA()
        trust_in_this_namespace(ca)
        serve_tls(server, ca)
    if relayed:
        relay = DelayRelay(port, server.port, args.rtt_ms / 2000.0)
    road = "%s, %s" % ("TLS" if ca else "plain HTTP",
                       "%g ms round trip through the delaying relay" % args.rtt_ms if relayed else "loopback")

    opened = []

    def new_session(key, tray=False):
        """A desktop session for one program; with `tray`, a tray host in it and a client of the
        session bus to drive it. Returns (session, watcher, host, client)."""
        session = DesktopSession(os.path.join(log_dir, key))
        opened.append(session)
        host = client = None
        if tray:
            host = TrayHost(session).start()
            client = TrayClient(session.bus_address)
            opened.append(client)
        if len(regions) > 1:
            # Two or more regions: the stored choice lets the local page go straight to the probe.
            # The minimal browser ignores it; a shell build in its place (an A/B run) needs it too.
            folder = os.path.join(session.config_home, app_id)
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "shell.json"), "w") as f:
                f.write('{"region":"%s"}' % region_id)
        watcher = MapWatcher(session.display)
        watcher.start()
        opened.append(watcher)
        return session, watcher, host, client

    def close_all():
        while opened:
            opened.pop().close()

    def tear_down():
        close_all()
        if relay:
            relay.close()
        server.close()
        if ca:
            ca.close()
        if not args.out_dir:
            shutil.rmtree(log_dir, ignore_errors=True)

    if args.soak:
        print("shell:    %s (region %s -> %s; %s; %s)" % (shell, region_id, url, road, network))
        try:
            session, _watcher, host, client = new_session("soak", tray=True)
            return soak(args, LinuxSoak(args, shell, session, host, client, store), args.soak)
        finally:
            tear_down()

    print("shell:    %s (region %s -> %s; %s)" % (shell, region_id, url, road))
    print("browser:  %s%s" % (browser, " (painting on the CPU)" if args.browser_cpu_painting else ""))
    print("runs:     %d each after %d warm-up, alternating; settle %g s, idle window %g s; %s; %s"
          % (args.runs, args.warmup, args.settle, args.idle,
             "fresh home per run" if args.fresh_home else "one home per program", network))
    # A second shell build in the browser's place (an A/B run) finds the workbench on its own.
    browser_argv = [browser] if os.path.basename(browser) == os.path.basename(shell) else [browser, url]
    if args.browser_cpu_painting:
        browser_argv = ["env", "WEBKIT_DISABLE_COMPOSITING_MODE=1"] + browser_argv
    shell_argv = (["env"] + args.shell_env if args.shell_env else []) + [shell]
    if args.shell_env:
        print("shell env: %s" % " ".join(args.shell_env))
    if args.hidden:
        # Hidden first, so the ratio column reads hidden / shown.
        programs = [Program("hidden", "shell hidden", shell_argv + ["--autostart"], None, None, saved_visible=False),
                    Program("shown", "shell shown", shell_argv, None, None, saved_visible=True)]
        print("hidden:   both shells run with a tray host; the hidden one starts with --autostart and a "
              "window saved hidden; idle window %g s" % args.idle)
    else:
        programs = [Program("shell", "shell", shell_argv, None, None),
                    Program("browser", "minimal browser", browser_argv, None, None)]

    def open_for(p):
        p.session, p.watcher, p.tray_host, p.tray_client = new_session(p.key, tray=args.hidden)

    def close_for(p):
        for item in (p.watcher, p.tray_client, p.session):
            if item is not None:
                opened.remove(item)
                item.close()
    failures = []
    try:
        if not args.fresh_home:
            for p in programs:
                open_for(p)
        for i in range(args.warmup + args.runs):
            for p in programs:
                if args.fresh_home:
                    open_for(p)
                r = run_once(p, store, args, use_perf, log_dir)
                tag = "warm-up" if i < args.warmup else "run %d" % (i - args.warmup + 1)
                if "error" in r:
                    failures.append((p.label, tag, r))
                    tail = (_read(r["log"]) or "")[-2000:]
                    print("  %s %s: %s\n%s" % (p.label, tag, r["error"], tail), file=sys.stderr)
                elif i >= args.warmup:
                    p.runs.append(r)
                tray = ""
                if "in_tray" in r:
                    tray = "; tray: %s, window %s" % (r["in_tray"], "mapped" if r["window_mapped"] else "never mapped")
                print("  %-16s %-8s %s%s" % (p.label, tag, "failed" if "error" in r else
                      "load %.0f ms, PSS %.1f MiB, USS %.1f MiB, %.1f switches/s"
                      % (r["load_ms"], r["pss_kb"] / 1024, r["uss_kb"] / 1024, r["idle_switches_per_s"]), tray),
                      flush=True)
                if args.fresh_home:
                    close_for(p)
    finally:
        tear_down()

    print()
    print_table(programs)
    if all(p.runs for p in programs):
        print_breakdown(programs, args.idle)
    if args.hidden:
        print_tray_summary(programs, args.idle)
    sizes = ["%s %s" % (p.label, "/".join(sorted({r["window"] or "?" for r in p.runs}))) for p in programs if p.runs]
    if sizes:
        print("\nmain window size: " + "; ".join(sizes))
    landed = {r.get("bridge") for r in programs[0].runs}
    if landed and landed != {"object"}:
        print("\nnote: the shell's workbench page saw no command bridge (%s)" % landed)
    if failures:
        print("\n%d failed run(s): %s" % (len(failures), ", ".join("%s %s" % (p, t) for p, t, _ in failures)))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({p.key: p.runs for p in programs}, f, indent=1)
    tray_faults = [r["in_tray"] for p in programs for r in p.runs if r.get("in_tray", "ok") != "ok"]
    return 1 if (failures and not all(p.runs for p in programs)) or tray_faults else 0


def soak_windows(args):
    """--soak N --windows: the same load on dravlen.exe under Wine (win_soak.py)."""
    sys.path.insert(0, os.path.join(REPO, "tests", "e2e_windows"))
    import win_soak  # noqa: E402  (the Windows harness is only needed here)
    build_root = os.path.abspath(args.windows_build)
    paths = win_soak.paths_from_build(args, build_root)
    print("shell:    %s under %s (stand-in web engine; region %s; Wine prefix %s)"
          % (paths["exe"], paths["wine"], paths["region"], paths["prefix"]))
    print("machine:  load average %s (%d CPUs)" % (" ".join("%.2f" % v for v in os.getloadavg()), os.cpu_count()))
    return soak(args, win_soak.WindowsSoak(args, paths), args.soak)


def print_tray_summary(programs, idle):
    hidden, shown = programs
    for p in programs:
        ok = sum(1 for r in p.runs if r.get("in_tray") == "ok")
        mapped = sum(1 for r in p.runs if r.get("window_mapped"))
        faults = sorted({r["in_tray"] for r in p.runs if r.get("in_tray") != "ok"})
        seen = sorted({r["visibility"] for r in p.runs if r.get("visibility")})
        print("\n%s: the page heard a tray status and the badge reached the tooltip in %d of %d runs; "
              "window mapped in %d%s; the page's visibilityState (listening, at the event): %s"
              % (p.label, ok, len(p.runs), mapped, "; " + "; ".join(faults) if faults else "",
                 " / ".join(seen) or "not heard"))
    if hidden.runs and shown.runs:
        med = lambda prog, key: statistics.median(values(prog.runs, key))  # noqa: E731
        print("\ngoals in the tray (medians):")
        print("  PSS hidden / shown          %.3f (goal <= 0.85)" % (med(hidden, "pss_kb") / med(shown, "pss_kb")))
        print("  USS hidden / shown          %.3f (goal <= 0.85)" % (med(hidden, "uss_kb") / med(shown, "uss_kb")))
        ui = [r["idle_ui_switches_per_s"] * idle for r in hidden.runs]
        print("  UI process wake-ups in %g s  %s (goal 0)" % (idle, ", ".join("%d" % v for v in ui)))
        print("  whole tree wake-ups         %.2f/s (goal <= 0.5/s)" % med(hidden, "idle_switches_per_s"))


if __name__ == "__main__":
    sys.exit(main())
