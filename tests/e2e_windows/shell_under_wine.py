#!/usr/bin/env python3
"""The real dravlen.exe under Wine on a private Xvfb display, in a private Wine prefix (made once per
build folder, its user state wiped at every run), driven and observed from outside: registry values
read back with `wine reg query`, windows and the tray menu through a probe program that sends
window messages, files in Wine's RoamingAppData. Waits are for events, with generous bounds.

No WebView2 Runtime runs under Wine: a copy of the program runs with the stand-in engine beside it,
which plays the page's side from a script the test sends (through the probe) and writes what the
program did to a transcript. The program as built, with the real loader and no runtime, must say
what is missing and end."""

import argparse
import glob
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

BOUND = 120  # seconds for anything to happen on a loaded machine
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Wine:
    def __init__(self, args, display, transcript):
        self.args = args
        self.env = dict(os.environ, WINEPREFIX=args.prefix, WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display,
                        DRAVLEN_STANDIN_TRANSCRIPT=windows_path(transcript))
        self.env.pop("WAYLAND_DISPLAY", None)

    def run(self, *argv, timeout=BOUND):
        try:
            done = subprocess.run([self.args.wine, *argv], env=self.env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return -1, ""
        return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r", "")

    def start(self, *argv, log):
        return subprocess.Popen([self.args.wine, *argv], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT)

    def probe(self, *argv):
        return self.run(self.args.probe, *argv)

    def reg_value(self, key, name):
        code, out = self.run("reg", "query", key, *(["/ve"] if name == "(Default)" else ["/v", name]))
        if code != 0:
            return None
        for line in out.splitlines():
            line = line.strip()
            if not line.startswith(name):
                continue
            rest = line[len(name):].split(None, 1)  # names may hold spaces: "URL Protocol"
            if rest and rest[0].startswith("REG_"):
                return rest[1] if len(rest) == 2 else ""
        return None


def wait_for(what, fn):
    end = time.monotonic() + BOUND
    while True:
        value = fn()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.2)


def start_xvfb(pidfile):
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with open(pidfile, "w") as f:
        f.write(str(xvfb.pid))
    number = b""
    with os.fdopen(read_fd, "rb") as r:
        while not number.endswith(b"\n"):
            chunk = r.read(1)
            if not chunk:
                raise Failure("Xvfb did not report a display")
            number += chunk
    return xvfb, ":" + number.decode().strip()


def x_window_exists(wine, name):
    return subprocess.run(["xwininfo", "-display", wine.env["DISPLAY"], "-name", name],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def wipe_user_state(wine, app_id):
    for key in (r"HKCU\Software\Classes\dravlen",):
        wine.run("reg", "delete", key, "/f")
    wine.run("reg", "delete", RUN_KEY, "/v", app_id, "/f")
    for kind in ("Roaming", "Local"):
        for folder in glob.glob(os.path.join(wine.args.prefix, "drive_c", "users", "*", "AppData", kind, app_id)):
            shutil.rmtree(folder, ignore_errors=True)


def catch_opened_addresses(wine, out_dir):
    """The desktop's web, mail and phone handlers of this prefix become the probe, which writes each
    address it is given to a file. Wine reads them from the machine's classes only (its
    HKEY_CLASSES_ROOT has no per-user part); the prefix is the test's own."""
    caught = os.path.join(out_dir, "opened.txt")
    if os.path.exists(caught):
        os.remove(caught)
    command = '"%s" record "%s" "%%1"' % (windows_path(wine.args.probe), windows_path(caught))
    for scheme in ("http", "https", "mailto", "tel"):
        key = r"HKLM\Software\Classes\%s" % scheme
        wine.run("reg", "add", key, "/v", "URL Protocol", "/d", "", "/f")
        wine.run("reg", "add", key + r"\shell\open\command", "/ve", "/d", command, "/f")
    return caught


def read_lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n") for line in f]
    except FileNotFoundError:
        return []


class Workbench:
    """The region's workbench host as far as the shell's probe sees it: a loopback listener that
    takes connections. The page itself is the stand-in engine's."""

    def __init__(self, url):
        parts = urllib.parse.urlsplit(url)
        if parts.hostname not in ("127.0.0.1", "localhost"):
            raise Failure("the build's first region %s is not a loopback address the test can serve" % url)
        self.port = parts.port or 80
        self.sock = None
        self.open()

    def open(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", self.port))
        self.sock.listen(16)
        threading.Thread(target=self._serve, args=(self.sock,), daemon=True).start()

    @staticmethod
    def _serve(sock):
        while True:
            try:
                conn, _ = sock.accept()
            except OSError:
                return
            conn.close()

    def close(self):
        """The server goes away: connections to its port are refused from now on."""
        if self.sock is not None:
            # Closing alone leaves the port listening while the serving thread waits in accept.
            try:
                self.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.sock.close()
            self.sock = None


class Page:
    """The page side, played by the stand-in engine inside the running program."""

    def __init__(self, wine, transcript):
        self.wine = wine
        self.transcript = transcript
        self.next_id = 0

    def lines(self):
        return read_lines(self.transcript)

    def play(self, *steps):
        script = "\n".join(steps + ("settle",))
        return self.wine.probe("page", script.encode("utf-8").hex())[0] == 0

    def wait_line(self, what, want):
        """Waits for a transcript line for which `want` holds, letting the engine deliver what it
        owes meanwhile."""
        def seen():
            found = [line for line in self.lines() if want(line)]
            if not found:
                self.play()
            return found[-1] if found else None
        return wait_for(what, seen)

    def send(self, frame, command, args=None):
        self.next_id += 1
        envelope = json.dumps({"command": command, "id": self.next_id}, separators=(",", ":"))
        body = json.dumps({} if args is None else args, separators=(",", ":"))
        check(self.play("message %s %s\\n%s" % (frame, envelope, body)), "the page could not send " + command)
        return self.next_id

    def answer(self, frame, call_id, what):
        prefix = 'post %s {"id":%d,' % (frame, call_id)
        line = self.wait_line(what, lambda l: l.startswith(prefix))
        return json.loads(line[len("post %s " % frame):])

    def call(self, frame, command, args=None):
        call_id = self.send(frame, command, args)
        return self.answer(frame, call_id, "the answer to " + command)


def roaming_file(wine, app_id, name):
    found = glob.glob(os.path.join(wine.args.prefix, "drive_c", "users", "*", "AppData", "Roaming", app_id, name))
    return found[0] if found else None


# The tray numbers its menu's items from 1000 in menu order (one region: no Switch region item).
# Wine does not let another process read a menu's items, so the test picks them by number.
COMMAND = {"show": 1000, "status_online": 1001, "status_away": 1002, "autostart": 1003, "quit": 1004}


def choose(wine, item):
    check(wine.probe("choose", str(COMMAND[item]))[0] == 0, "could not choose %s" % item)


def window_title(wine):
    return wine.probe("title")[1].strip()


def into_workbench(page, region):
    """The start's own probe reaches the region's workbench, so the window goes there by itself: the
    stand-in runs none of the local page's script, and nothing here makes its calls. (The page's
    own flow into the workbench is driven after the browser process is lost, below.)"""
    region = region.rstrip("/")
    page.wait_line("the workbench in the window", lambda l: l.startswith("loaded " + region))
    answers = [l for l in page.lines() if l.startswith('post top {"id":')]
    check(not answers, "the page was answered before the workbench: %r" % answers)


def pages(wine, page, args, caught):
    """The local page's start, its fallback flow into the workbench, and what the workbench and a
    foreign frame may do."""
    local = "http://app.invalid/index.html"
    page.wait_line("the local page", lambda l: l == "loaded " + local)
    lines = page.lines()
    served = [l for l in lines if l.startswith("resource %s 200 OK [" % local)]
    check(served, "the local page was not served from the program: %r" % lines)
    check("Content-Type: text/html" in served[0], "no HTML type: %s" % served[0])
    check("Content-Security-Policy: default-src 'self'; script-src 'self' 'sha256-" in served[0],
          "no policy with the script's hash: %s" % served[0])
    environment = [l for l in lines if l.startswith("environment ")]
    check(environment and environment[0].endswith("\\AppData\\Local\\" + args.app_id),
          "the web data is not in the local application data: %r" % environment)
    # The engine's menus stay on for text fields; the adapter takes the page's own menu away.
    check("setting dev tools off" in lines and "setting accelerator keys off" in lines,
          "dev tools or browser keys left on: %r" % lines)

    into_workbench(page, args.region)

    # The workbench's badge reaches the window's title.
    badge = page.call("top", "set_badge", {"count": 3})
    check(badge["ok"], "set_badge answered %r" % badge)
    wait_for("the badge in the title", lambda: window_title(wine) == "(3) DRAVLEN")

    # A foreign frame is refused, and only it hears so.
    check(page.play("frame ads https://ads.example/frame"), "no frame")
    refused_id = page.send("ads", "set_badge", {"count": 7})
    refused = page.answer("ads", refused_id, "the refusal to the frame")
    check(refused == {"id": refused_id, "ok": False, "error": "command set_badge not allowed for this page"},
          "the frame was answered %r" % refused)
    check(not [l for l in page.lines() if l.startswith('post top {"id":%d,' % refused_id)],
          "the top page heard the frame's answer")
    check(window_title(wine) == "(3) DRAVLEN", "the frame changed the title")
    # A local command from the workbench is not the workbench's.
    local_call = page.call("top", "open_workbench")
    check(local_call["error"] == "command open_workbench not allowed for this page", "workbench got %r" % local_call)

    # A foreign address the user follows stays out of the window and goes to the browser.
    check(page.play("navigate https://sign-in.example/start user"), "no navigation")
    page.wait_line("the foreign navigation cancelled", lambda l: l == "cancelled https://sign-in.example/start")
    wait_for("the address handed to the browser", lambda: "https://sign-in.example/start" in read_lines(caught))
    check(read_lines(caught) == ["https://sign-in.example/start"], "handed out: %r" % read_lines(caught))
    cleared = page.call("top", "set_badge", {"count": 0})
    check(cleared["ok"], "the workbench lost its rights after the refused navigation: %r" % cleared)
    wait_for("the plain title", lambda: window_title(wine) == "DRAVLEN")

    # The workbench waits for events; a second launch's link reaches it.
    listen = page.call("top", "event:listen", {"event": "desktop://deep-link"})
    check(listen["ok"], "event:listen answered %r" % listen)
    where = page.call("top", "event:poll")
    check(where["ok"], "event:poll answered %r" % where)
    return page.send("top", "event:poll", {"after": where["value"]["seq"]})


def lines_after(page, mark, what, want):
    """Waits for a transcript line past the first `mark` lines for which `want` holds."""
    def seen():
        found = [line for line in page.lines()[mark:] if want(line)]
        if not found:
            page.play()
        return found[-1] if found else None
    return wait_for(what, seen)


def engine_deaths(page, args):
    """The engine's renderer and then its browser process die under the workbench; each time the
    window ends on a live workbench (its bridge answers) without anyone touching it."""
    region = args.region.rstrip("/")
    local = "http://app.invalid/index.html"

    mark = len(page.lines())
    check(page.play("process-failed render-exited"), "the renderer did not die")
    lines_after(page, mark, "the workbench reloaded", lambda l: l.startswith("reload " + region))
    lines_after(page, mark, "the workbench back", lambda l: l.startswith("loaded " + region))
    live = page.call("top", "set_badge", {"count": 1})
    check(live["ok"], "the reloaded workbench's bridge answered %r" % live)

    # The controller is closed for good: a new environment in the same window, the local page,
    # which goes through its probe to the workbench again.
    mark = len(page.lines())
    check(page.play("process-failed browser-exited"), "the browser process did not die")
    lines_after(page, mark, "a new environment", lambda l: l.startswith("environment "))
    lines_after(page, mark, "the local page in the new engine", lambda l: l == "loaded " + local)
    config = page.call("top", "get_shell_config")
    check(config["ok"], "get_shell_config answered %r" % config)
    check(page.call("top", "probe_workbench")["ok"], "the probe failed after the new engine")
    check(page.call("top", "open_workbench")["ok"], "open_workbench failed after the new engine")
    lines_after(page, mark, "the workbench in the new engine", lambda l: l.startswith("loaded " + region))
    live = page.call("top", "set_badge", {"count": 0})
    check(live["ok"], "the workbench in the new engine answered %r" % live)


def screenshot(wine, path):
    subprocess.run(["import", "-display", wine.env["DISPLAY"], "-window", "root", path],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=BOUND)


def timed_call(page, command):
    started = time.monotonic()
    answer = page.call("top", command)
    return answer, time.monotonic() - started


def lose_the_workbench(wine, page, args, workbench, mark, out_dir, name):
    """The region's server goes away while the workbench shows and the page loads again: the
    engine's error page is replaced by the local page's offline view, which names the region
    (its region comes from get_shell_config)."""
    region = args.region.rstrip("/")
    workbench.close()
    check(page.play("navigate %s/again" % region), "the workbench did not navigate")
    lines_after(page, mark, "the engine's error page", lambda l: l == "error page %s/again" % region)
    lines_after(page, mark, "the offline view", lambda l: l == "loaded http://app.invalid/index.html?lost=1")
    screenshot(wine, os.path.join(out_dir, name))
    config = page.call("top", "get_shell_config")
    check(config["ok"] and config["value"]["region"] == "intl", "the offline view's configuration: %r" % config)


def lost_workbench(wine, page, args, workbench, out_dir):
    """The workbench lost in the middle of a session, and back. The stand-in runs none of the local
    page's script, so the test makes the calls the page's offline view makes: wait_to_reconnect,
    then the probe and open_workbench; Retry makes the same two calls without the wait."""
    region = args.region.rstrip("/")
    lose_the_workbench(wine, page, args, workbench, len(page.lines()), out_dir, "lost-workbench.png")

    # It tries by itself, at the core's backoff: the first wait is 5 s, the next 10 s.
    waited, took = timed_call(page, "wait_to_reconnect")
    check(waited["ok"] and took >= 4.5, "the first wait answered %r after %.1f s" % (waited, took))
    check(not page.call("top", "probe_workbench")["ok"], "the probe reached a server that is gone")
    workbench.open()
    waited, took = timed_call(page, "wait_to_reconnect")
    check(waited["ok"] and took >= 9.5, "the second wait answered %r after %.1f s" % (waited, took))
    mark = len(page.lines())
    check(page.call("top", "probe_workbench")["ok"], "the probe failed with the server back")
    check(page.call("top", "open_workbench")["ok"], "open_workbench failed with the server back")
    lines_after(page, mark, "the workbench back by itself", lambda l: l.startswith("loaded " + region))
    check(page.call("top", "set_badge", {"count": 0})["ok"], "the workbench's bridge after it came back")

    # Lost again; the server is back before the first wait ends, and Retry brings it at once.
    mark = len(page.lines())
    lose_the_workbench(wine, page, args, workbench, mark, out_dir, "lost-workbench-again.png")
    workbench.open()
    check(page.call("top", "probe_workbench")["ok"], "Retry's probe failed with the server back")
    check(page.call("top", "open_workbench")["ok"], "Retry's open_workbench failed")
    lines_after(page, mark, "the workbench back on Retry", lambda l: l.startswith("loaded " + region))
    check(page.call("top", "set_badge", {"count": 0})["ok"], "the workbench's bridge after Retry")


def engine_missing(wine, args, out_dir, exe, name, expected):
    """The program cannot show its window: it says why in a message box and ends, not zero."""
    log = open(os.path.join(out_dir, name + ".log"), "wb")
    proc = wine.start(exe, log=log)
    try:
        text = wait_for("the message box", lambda: wine.probe("dialog")[1].strip())
        check(expected in text, "the message box says %r" % text)
        check(proc.wait(timeout=BOUND) not in (0, None), "the program ended with 0")
    finally:
        if proc.poll() is None:
            proc.kill()
        log.close()


def scenario(wine, args, out_dir, transcript):
    # Wine's own services start with the session's first program; the shell is not that program,
    # so what it shows does not race their start.
    wine.run("cmd.exe", "/c", "exit 0")
    caught = catch_opened_addresses(wine, out_dir)
    # The program with the stand-in engine beside it, where it looks for the engine's loader.
    app_dir = os.path.join(out_dir, "with-stand-in")
    shutil.rmtree(app_dir, ignore_errors=True)
    os.makedirs(app_dir)
    exe = shutil.copy(args.exe, app_dir)
    shutil.copy(args.standin, os.path.join(app_dir, "WebView2Loader.dll"))
    page = Page(wine, transcript)
    workbench = Workbench(args.region)
    log = open(os.path.join(out_dir, "first.log"), "wb")
    first = wine.start(exe, log=log)
    try:
        # Watched from the X server first: a Wine program that looks for windows while the shell
        # makes its first one can keep that window from ever being mapped.
        wait_for("the main window on the display", lambda: x_window_exists(wine, "DRAVLEN"))
        wait_for("the main window and the tray", lambda: wine.probe("wait-window", "5")[0] == 0)
        title = wait_for("the title", lambda: window_title(wine))
        check(title == "DRAVLEN", "title is %r" % title)
        deep_link_wait = pages(wine, page, args, caught)

        # The link scheme is registered for this program.
        command = wait_for("the link scheme", lambda: wine.reg_value(r"HKCU\Software\Classes\dravlen\shell\open\command", "(Default)"))
        check(command.endswith('dravlen.exe" "%1"') and command.startswith('"'), "open command is %r" % command)
        check(wine.reg_value(r"HKCU\Software\Classes\dravlen", "URL Protocol") == "", "no URL Protocol value")

        # A second launch hands its link over and ends with 0.
        code, _ = wine.run(args.exe, "dravlen://chat/42")
        check(code == 0, "the second launch ended with %d" % code)
        events = page.answer("top", deep_link_wait, "the deep-link event")
        check(events["ok"] and {"event": "desktop://deep-link", "payload": "dravlen://chat/42"} in events["value"]["events"],
              "the workbench heard %r" % events)
        check(first.poll() is None, "the first copy ended")
        engine_deaths(page, args)
        lost_workbench(wine, page, args, workbench, out_dir)

        # The menu opens on a right click; Launch at login through it writes and removes the Run value.
        check(wine.probe("menu-opens")[0] == 0, "the tray menu did not open and close")
        check(wine.reg_value(RUN_KEY, args.app_id) is None, "a Run value before anyone asked for it")
        choose(wine, "autostart")
        run = wait_for("the Run value", lambda: wine.reg_value(RUN_KEY, args.app_id))
        check(run.startswith('"') and run.endswith('dravlen.exe" --autostart'), "Run value is %r" % run)
        choose(wine, "autostart")
        wait_for("the Run value to go", lambda: wine.reg_value(RUN_KEY, args.app_id) is None)

        # Close hides, a left click on the icon brings it back. In the tray the engine is asked to
        # keep little, and for its normal level again when the window comes back.
        mark = len(page.lines())
        check(wine.probe("close")[0] == 0, "could not close the window")
        wait_for("the window to hide", lambda: wine.probe("rect")[1].strip().endswith("hidden"))
        check(first.poll() is None, "closing the window ended the program")
        lines_after(page, mark, "the low memory target in the tray", lambda line: line == "memory target low")
        mark = len(page.lines())
        check(wine.probe("left-click")[0] == 0, "could not click the icon")
        wait_for("the window to show", lambda: wine.probe("rect")[1].strip().endswith("visible"))
        lines_after(page, mark, "the normal memory target on the show", lambda line: line == "memory target normal")

        # Quit ends with 0 and saves the window's place.
        # A place where the whole window lies in the work area, so the restore keeps it.
        check(wine.probe("move", "123", "0")[0] == 0, "could not move the window")
        wait_for("the move", lambda: wine.probe("rect")[1].split()[:2] == ["123", "0"])
        # Quit while hidden in the tray: a start at login then keeps the window hidden.
        check(wine.probe("close")[0] == 0, "could not close the window")
        wait_for("the window to hide", lambda: wine.probe("rect")[1].strip().endswith("hidden"))
        choose(wine, "quit")
        check(first.wait(timeout=BOUND) == 0, "Quit ended the program with %s" % first.returncode)
    finally:
        if first.poll() is None:
            first.kill()
        log.close()
    state_path = roaming_file(wine, args.app_id, ".window-state.json")
    check(state_path is not None, "no window state in RoamingAppData")
    with open(state_path) as f:
        state = json.load(f)
    check(state["main"]["x"] == 123 and state["main"]["y"] == 0 and not state["main"]["visible"],
          "saved state is %r" % state)

    # A start at login loads the page with the window hidden in the tray; shown from the tray it
    # is live (the engine shows nothing and takes no click when it was left visible while its
    # window was hidden), and it is back where it was.
    log = open(os.path.join(out_dir, "second.log"), "wb")
    loads_before = page.lines().count("loaded http://app.invalid/index.html")
    loads_mark = len(page.lines())
    again = wine.start(exe, "--autostart", log=log)
    try:
        wait_for("the main window on the new start", lambda: wine.probe("wait-window", "5")[0] == 0)
        # The engine delivers what it owes only while the test plays it.
        wait_for("the page loaded while hidden",
                 lambda: page.play() and page.lines().count("loaded http://app.invalid/index.html") > loads_before)
        check(wine.probe("rect")[1].strip().endswith("hidden"), "a start at login showed its window")
        lines_after(page, loads_mark, "the low memory target of a start in the tray",
                    lambda line: line == "memory target low")
        clicks_before = page.lines().count("click reaches the page")
        check(wine.probe("left-click")[0] == 0, "could not click the icon")
        wait_for("the window to show", lambda: wine.probe("rect")[1].strip().endswith("visible"))
        check(page.play("click"), "the page could not be clicked")
        check(page.lines().count("click reaches the page") > clicks_before,
              "the shown window's page took no click: %r" % page.lines()[-5:])
        wait_for("the restored place", lambda: wine.probe("rect")[1].split()[:2] == ["123", "0"])
        choose(wine, "quit")
        check(again.wait(timeout=BOUND) == 0, "Quit ended the program with %s" % again.returncode)
    finally:
        if again.poll() is None:
            again.kill()
        log.close()
        workbench.close()

    fits_the_work_area(wine, args, out_dir, exe)

    # As built: the real loader beside it, and no runtime on this system.
    engine_missing(wine, args, out_dir, args.exe, "no-runtime", "Install the Evergreen WebView2 Runtime")
    # A damaged install: no loader at all.
    bare_dir = os.path.join(out_dir, "without-loader")
    shutil.rmtree(bare_dir, ignore_errors=True)
    os.makedirs(bare_dir)
    engine_missing(wine, args, out_dir, shutil.copy(args.exe, bare_dir), "no-loader",
                   "WebView2Loader.dll is missing from")


# A task bar that leaves 1920x800 of the 1920x1080 screen: less than the first window's 1280x820
# and its frame. Wine's display driver takes the work area from the desktop's _NET_WORKAREA (EWMH),
# which a panel sets on a real desktop, when its desktop process starts; it is set before that.
WORK_AREA = (0, 0, 1920, 800)


def fits_the_work_area(wine, args, out_dir, exe):
    """The first window ends inside the work area, no lower than its 600 px minimum."""
    state_path = roaming_file(wine, args.app_id, ".window-state.json")
    if state_path:
        os.remove(state_path)
    log = open(os.path.join(out_dir, "small-work-area.log"), "wb")
    proc = wine.start(exe, log=log)
    try:
        wait_for("the main window on the display", lambda: x_window_exists(wine, "DRAVLEN"))
        wait_for("the main window", lambda: wine.probe("wait-window", "5")[0] == 0)
        numbers = wait_for("the window's fit", lambda: [int(v) for v in wine.probe("fit")[1].split()] or None)
        left, top, right, bottom, wl, wt, wr, wb, width, height, _ = numbers
        check((wl, wt, wr, wb) == WORK_AREA, "the program saw the work area %r" % ((wl, wt, wr, wb),))
        check(wl <= left and wt <= top and right <= wr and bottom <= wb,
              "outer %r is not inside the work area %r" % ((left, top, right, bottom), (wl, wt, wr, wb)))
        check(width == 1280, "a width that fits was changed to %d" % width)
        check(600 <= height < 820, "the height is %d" % height)
        subprocess.run(["import", "-display", wine.env["DISPLAY"], "-window", "root",
                        os.path.join(out_dir, "small-work-area.png")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        choose(wine, "quit")
        check(proc.wait(timeout=BOUND) == 0, "Quit ended the program with %s" % proc.returncode)
    finally:
        if proc.poll() is None:
            proc.kill()
        log.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--region", required=True)
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    subprocess.run([args.wine_run, args.prefix, args.wine, "--init"], check=True)
    xvfb, display = start_xvfb(os.path.join(args.out_dir, "xvfb.pid"))
    subprocess.run(["xprop", "-display", display, "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                    ",".join(map(str, WORK_AREA))], check=True, timeout=BOUND)
    transcript = os.path.join(args.out_dir, "engine-transcript.txt")
    if os.path.exists(transcript):
        os.remove(transcript)
    wine = Wine(args, display, transcript)
    try:
        wipe_user_state(wine, args.app_id)
        scenario(wine, args, args.out_dir, transcript)
        print("PASS")
        return 0
    except Failure as failure:
        print("FAIL: %s" % failure)
        subprocess.run(["import", "-display", display, "-window", "root", os.path.join(args.out_dir, "failure.png")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return 1
    finally:
        subprocess.run([args.wine_run, args.prefix, args.wine, "--shutdown"])
        xvfb.terminate()
        try:
            xvfb.wait(timeout=20)
        except subprocess.TimeoutExpired:
            xvfb.kill()


if __name__ == "__main__":
    sys.exit(main())
