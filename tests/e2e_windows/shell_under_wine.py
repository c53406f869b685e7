#!/usr/bin/env python3
"""The real dravlen.exe under Wine on a private Xvfb display, in a private Wine prefix (made once per
build folder, its user state wiped at every run), driven and observed from outside: registry values
read back with `wine reg query`, windows and the tray menu through a probe program that sends
window messages, files in Wine's RoamingAppData. Waits are for events, with generous bounds."""

import argparse
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import time

BOUND = 120  # seconds for anything to happen on a loaded machine
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


class Wine:
    def __init__(self, args, display):
        self.args = args
        self.env = dict(os.environ, WINEPREFIX=args.prefix, WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display)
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
    for folder in glob.glob(os.path.join(wine.args.prefix, "drive_c", "users", "*", "AppData", "Roaming", app_id)):
        shutil.rmtree(folder, ignore_errors=True)


def roaming_file(wine, app_id, name):
    found = glob.glob(os.path.join(wine.args.prefix, "drive_c", "users", "*", "AppData", "Roaming", app_id, name))
    return found[0] if found else None


# The tray numbers its menu's items from 1000 in menu order (one region: no Switch region item).
# Wine does not let another process read a menu's items, so the test picks them by number.
COMMAND = {"show": 1000, "status_online": 1001, "status_away": 1002, "autostart": 1003, "quit": 1004}


def choose(wine, item):
    check(wine.probe("choose", str(COMMAND[item]))[0] == 0, "could not choose %s" % item)


def scenario(wine, args, out_dir):
    # Wine's own services start with the session's first program; the shell is not that program,
    # so what it shows does not race their start.
    wine.run("cmd.exe", "/c", "exit 0")
    log = open(os.path.join(out_dir, "first.log"), "wb")
    first = wine.start(args.exe, log=log)
    try:
        # Watched from the X server first: a Wine program that looks for windows while the shell
        # makes its first one can keep that window from ever being mapped.
        wait_for("the main window on the display", lambda: x_window_exists(wine, "DRAVLEN"))
        wait_for("the main window and the tray", lambda: wine.probe("wait-window", "5")[0] == 0)
        title = wait_for("the title", lambda: wine.probe("title")[1].strip())
        check(title == "DRAVLEN", "title is %r" % title)
        content = wine.probe("content")[1].strip()
        check(content.endswith("/index.html"), "the window opened on %r, not the local page" % content)

        # The link scheme is registered for this program.
        command = wait_for("the link scheme", lambda: wine.reg_value(r"HKCU\Software\Classes\dravlen\shell\open\command", "(Default)"))
        check(command.endswith('dravlen.exe" "%1"') and command.startswith('"'), "open command is %r" % command)
        check(wine.reg_value(r"HKCU\Software\Classes\dravlen", "URL Protocol") == "", "no URL Protocol value")

        # A second launch hands its link over and ends with 0.
        code, _ = wine.run(args.exe, "dravlen://chat/42")
        check(code == 0, "the second launch ended with %d" % code)
        event = wait_for("the deep-link event", lambda: "dravlen://chat/42" in wine.probe("event")[1] and wine.probe("event")[1])
        check(event.startswith("desktop://deep-link"), "last event is %r" % event)
        check(first.poll() is None, "the first copy ended")

        # The menu opens on a right click; Launch at login through it writes and removes the Run value.
        check(wine.probe("menu-opens")[0] == 0, "the tray menu did not open and close")
        check(wine.reg_value(RUN_KEY, args.app_id) is None, "a Run value before anyone asked for it")
        choose(wine, "autostart")
        run = wait_for("the Run value", lambda: wine.reg_value(RUN_KEY, args.app_id))
        check(run.startswith('"') and run.endswith('dravlen.exe" --autostart'), "Run value is %r" % run)
        choose(wine, "autostart")
        wait_for("the Run value to go", lambda: wine.reg_value(RUN_KEY, args.app_id) is None)

        # Close hides, a left click on the icon brings it back.
        check(wine.probe("close")[0] == 0, "could not close the window")
        wait_for("the window to hide", lambda: wine.probe("rect")[1].strip().endswith("hidden"))
        check(first.poll() is None, "closing the window ended the program")
        check(wine.probe("left-click")[0] == 0, "could not click the icon")
        wait_for("the window to show", lambda: wine.probe("rect")[1].strip().endswith("visible"))

        # Quit ends with 0 and saves the window's place.
        check(wine.probe("move", "123", "77")[0] == 0, "could not move the window")
        wait_for("the move", lambda: wine.probe("rect")[1].split()[:2] == ["123", "77"])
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
    check(state["main"]["x"] == 123 and state["main"]["y"] == 77, "saved state is %r" % state)

    # A new start puts the window back where it was.
    log = open(os.path.join(out_dir, "second.log"), "wb")
    again = wine.start(args.exe, log=log)
    try:
        wait_for("the main window on the display", lambda: x_window_exists(wine, "DRAVLEN"))
        wait_for("the main window on the new start", lambda: wine.probe("wait-window", "5")[0] == 0)
        wait_for("the restored place", lambda: wine.probe("rect")[1].split()[:2] == ["123", "77"])
        choose(wine, "quit")
        check(again.wait(timeout=BOUND) == 0, "Quit ended the program with %s" % again.returncode)
    finally:
        if again.poll() is None:
            again.kill()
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
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    subprocess.run([args.wine_run, args.prefix, args.wine, "--init"], check=True)
    xvfb, display = start_xvfb(os.path.join(args.out_dir, "xvfb.pid"))
    wine = Wine(args, display)
    try:
        wipe_user_state(wine, args.app_id)
        scenario(wine, args, args.out_dir)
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
