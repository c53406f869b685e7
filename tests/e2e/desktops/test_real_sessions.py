#!/usr/bin/env python3
"""The real program in the desktop sessions its users run, driven from outside through the
desktop's own interfaces: sway with waybar's tray (a real StatusNotifierItem host), and GNOME
Shell on Wayland with no tray at all. Per session: the page renders, closing leaves the program
reachable, a `dravlen://` link brings the window forward, the size survives a restart, and the
desktop's way to end the program ends it.

Usage: test_real_sessions.py --shell <dravlen executable> --out-dir <folder for logs> [tests]
Exits with 77 when the machine cannot run a session at all.
"""

import json
import os
import signal
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "shell_flow"))
import fallback_view  # noqa: E402
from gi.repository import GLib  # noqa: E402
from harness.session import WAIT, run_session_tests, wait_settled, wait_until  # noqa: E402
from harness.session_case import LINK, SessionCase, TraySessionCase, configure  # noqa: E402
from harness.wayland import GnomeShellSession, SwaySession  # noqa: E402
from harness.x11 import X11  # noqa: E402
from tray_host.tray_client import TrayClient, TrayHost  # noqa: E402

APP_ID = "com.dravlen.desktop"
WATCHER = "org.kde.StatusNotifierWatcher"


class RealSessionTest(SessionCase):
    """What every session checks; a subclass says how its desktop shows and drives windows."""

    def start(self, *args):
        return self.launch_program(*args)

    def wait_shown(self, expected=True):
        """The window's state once it is (or, expected False, is no longer) on screen."""
        if expected:
            return wait_until(self.window, WAIT)
        return wait_until(lambda: self.window() is None, WAIT)

    def check_page_renders(self):
        self.start()
        self.assertTrue(self.wait_shown(), "the main window shows")
        shot = os.path.join(self.session.out_dir, "page.png")
        # Two loopback regions and no choice yet: the local page asks for one.
        seen = wait_until(lambda: fallback_view.read(self.screenshot(shot))["view"] == "picker", WAIT, interval=0.5)
        self.assertTrue(seen, "the region picker is painted (see %s)" % shot)
        self.assertGreater(X11.colours(shot), 16, "more than a blank frame")

    def settled_size(self, predicate):
        """The window's size once `predicate` holds for it and two reads in a row agree."""
        size = wait_settled(lambda: (self.window() or {}).get("size"), predicate)
        self.assertIsNotNone(size, "the window never settled: %r" % ((self.window() or {}).get("size"),))
        return size

    def check_size_survives_a_restart(self, end):
        self.start()
        self.assertTrue(self.wait_shown())
        first = self.settled_size(lambda s: True)
        # The desktop may take borders off what is asked, and GNOME counts the title bar GTK
        # draws: what the window got, as the desktop reports it, is what must come back.
        self.resize(1000, 700)
        chosen = self.settled_size(lambda s: s != first)
        end()
        self.start()
        self.assertTrue(self.wait_shown())
        self.assertEqual(self.settled_size(lambda s: s == chosen), chosen)

    def check_the_content_keeps_its_minimum(self):
        """Asked for less than the content's minimum, the window keeps 960x600 of content. Measured
        as how much it shrank from its first 1280x820 of content, which holds whatever title bar
        or border the desktop counts in the size it reports."""
        self.start()
        self.assertTrue(self.wait_shown())
        first = self.settled_size(lambda s: True)
        self.resize(400, 300)
        smallest = self.settled_size(lambda s: s != first)
        self.assertEqual((first[0] - smallest[0], first[1] - smallest[1]), (1280 - 960, 820 - 600),
                         "from %r to %r" % (first, smallest))



class SwayWaybarTest(RealSessionTest, TraySessionCase, unittest.TestCase):
    """sway 1.7, headless, with waybar's tray."""

    session_class = SwaySession
    desktop_env = {"XDG_CURRENT_DESKTOP": "sway"}

    def setUp(self):
        super().setUp()
        self.client = TrayClient(self.session.bus_address)
        self.addCleanup(self.client.close)
        # waybar owns the watcher and registers itself as the host before any item comes.
        hosted = wait_until(lambda: self.client.name_has_owner(WATCHER)
                            and self.watcher("IsStatusNotifierHostRegistered"), WAIT)
        self.assertTrue(hosted, "waybar's tray hosts StatusNotifierItems")

    def watcher(self, prop):
        reply = self.client.call(WATCHER, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                                 GLib.Variant("(ss)", (WATCHER, prop)), "(v)")
        return reply.unpack()[0]

    def start(self, *args):
        proc = super().start(*args)
        items = wait_until(lambda: self.watcher("RegisteredStatusNotifierItems"), WAIT)
        self.assertTrue(items, "the program's item registered with waybar's watcher")
        # The watcher keeps "bus name/object path".
        name, _, path = items[-1].partition("/")
        self.item_found(name, "/" + path)
        return proc

    def window(self):
        views = self.session.views(self.proc.pid)
        if not views:
            return None
        v = views[0]
        # window_rect is the window's own area inside sway's border ("geometry" keeps the first one).
        size = (v["window_rect"]["width"], v["window_rect"]["height"])
        return {"size": size, "focused": v["focused"], "rect": v["rect"]}

    def screenshot(self, path):
        window = self.window()
        return self.session.screenshot(path, window["rect"] if window else None)

    def resize(self, width, height):
        self.session.swaymsg("[pid=%d] resize set width %d px height %d px" % (self.proc.pid, width, height))

    def close_window(self):
        # sway's kill asks the window to close, as its title bar's close does.
        self.session.swaymsg("[pid=%d] kill" % self.proc.pid)

    def assert_item_gone(self):
        self.assertFalse(self.watcher("RegisteredStatusNotifierItems"), "its item left the tray")

    def test_page_renders_in_a_session_with_a_tray(self):
        self.check_page_renders()
        # The whole screen, waybar's tray included, for a person to look at.
        self.session.screenshot(os.path.join(self.session.out_dir, "screen.png"))
        self.quit()

    def test_close_hides_and_the_tray_brings_the_window_back(self):
        self.start()
        self.assertTrue(self.wait_shown())
        activate = lambda: self.client.activate(self.item, path=self.item_path)  # noqa: E731 - a click on the icon
        for bring_back in (activate, lambda: self.menu("Show DRAVLEN")):
            self.close_window()
            self.assertTrue(self.wait_shown(False), "closing hides the window")
            self.assertIsNone(self.proc.poll(), "the program keeps running")
            bring_back()
            shown = self.wait_shown()
            self.assertTrue(shown, "the tray brings it back")
            self.assertTrue(wait_until(lambda: (self.window() or {}).get("focused"), WAIT), "with the focus")
        self.quit()

    def test_a_link_brings_the_hidden_window_back(self):
        self.start()
        self.assertTrue(self.wait_shown())
        self.close_window()
        self.assertTrue(self.wait_shown(False))
        self.launch_link()
        self.assertTrue(self.wait_shown(), "the link shows the window")
        self.assertTrue(wait_until(lambda: (self.window() or {}).get("focused"), WAIT), "with the focus")
        self.assertEqual(len(self.watcher("RegisteredStatusNotifierItems")), 1, "the later copy built no tray")
        self.quit()

    def test_the_content_keeps_its_minimum_size(self):
        self.check_the_content_keeps_its_minimum()
        self.quit()

    def test_size_survives_quit_and_a_new_start(self):
        self.check_size_survives_a_restart(self.quit)
        self.quit()


class GnomeShellTest(RealSessionTest, unittest.TestCase):
    """GNOME Shell 43 on Wayland without a tray (no AppIndicator extension)."""

    session_class = GnomeShellSession
    desktop_env = {"XDG_CURRENT_DESKTOP": "GNOME"}

    # The program's windows as the Shell sees them; a hidden (unmapped) window has none.
    WINDOWS_JS = """global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() === %d)
        .map(w => ({minimized: w.minimized, focused: w.has_focus(), maximized: w.get_maximized() !== 0,
                    width: w.get_frame_rect().width, height: w.get_frame_rect().height}))"""

    def windows(self):
        return self.session.eval(self.WINDOWS_JS % self.proc.pid)

    def window(self):
        found = self.windows()
        if not found:
            return None
        w = found[0]
        return {"size": (w["width"], w["height"]), "focused": w["focused"], "minimized": w["minimized"],
                "maximized": w["maximized"]}

    def on_window(self, js):
        return self.session.eval("global.get_window_actors().map(a => a.meta_window)"
                                 ".filter(w => w.get_pid() === %d).forEach(w => %s); true" % (self.proc.pid, js))

    def screenshot(self, path):
        return self.session.screenshot(path)

    def resize(self, width, height):
        # A user's drag of the window's edge ends in the same request.
        self.on_window("w.move_resize_frame(true, w.get_frame_rect().x, w.get_frame_rect().y, %d, %d)"
                       % (width, height))

    def close_window(self):
        # What the Shell does for the close button, Alt+F4 and the overview's close.
        self.on_window("w.delete(global.get_current_time())")

    def desktop_quit(self):
        """The dash's and the overview's icon menu list the entry's actions; its "Quit" runs the
        entry's Quit action as the Shell's AppMenu does (Shell.App.launch_action). The app menu's
        own Quit only asks the windows to close, which minimises them here."""
        desktop_id = APP_ID + ".desktop"
        entry = os.path.join(self.session.data_home, "applications", desktop_id)
        self.assertTrue(wait_until(lambda: os.path.exists(entry), WAIT), "the program wrote its entry")
        lookup = "Shell.AppSystem.get_default().lookup_app(%s)" % json.dumps(desktop_id)
        listed = wait_until(lambda: "quit" in (self.session.eval(
            "(a => a ? a.app_info.list_actions() : [])(%s)" % lookup) or []), WAIT)
        self.assertTrue(listed, "the Shell offers the entry's Quit")
        self.session.eval("%s.launch_action('quit', global.get_current_time(), -1); true" % lookup)

    def end_session(self):
        # The end of the session, which the program saves like Quit.
        os.kill(self.proc.pid, signal.SIGTERM)
        self.assertEqual(self.proc.wait(WAIT), 0)

    def test_page_renders_in_a_session_without_a_tray(self):
        self.check_page_renders()
        from tray_host.tray_client import TrayClient as Bus
        bus = Bus(self.session.bus_address)
        self.addCleanup(bus.close)
        self.assertFalse(bus.name_has_owner(WATCHER), "no tray in this session")
        self.end_session()

    def test_close_keeps_the_window_reachable_and_a_desktop_quit_ends_the_program(self):
        self.start()
        self.assertTrue(self.wait_shown())
        self.close_window()
        self.assertTrue(wait_until(lambda: (self.window() or {}).get("minimized"), WAIT),
                        "closed with no tray, the window stays in the overview and dash: %r" % (self.window(),))
        self.assertIsNone(self.proc.poll(), "the program keeps running")
        self.desktop_quit()
        self.assertEqual(self.proc.wait(WAIT), 0, "the icon menu's Quit ends the program")

    def open_link_from_the_desktop(self):
        """The Shell opens the link as its launcher does: through the link's handler (the entry
        the program registered for its scheme) with a launch context of its own, which hands the
        handler an activation token. The context carries the time of the user's click, as the
        dash's does: mutter honours a launch's token only when it is newer than the user's last
        action (meta-wayland-activation.c, startup_sequence_is_recent)."""
        entry = os.path.join(self.session.data_home, "applications")
        self.assertTrue(wait_until(lambda: any("dravlen" in n for n in os.listdir(entry)), WAIT),
                        "the program registered its scheme: %r" % os.listdir(entry))
        self.session.eval("Gio.AppInfo.launch_default_for_uri(%s, global.create_app_launch_context(global.display.get_current_time_roundtrip(), -1)); true"
                          % json.dumps(LINK))

    # What became of each launch's startup sequence (the Shell's "starting" spinner): completed by
    # the program, or ended by mutter's own timeout (startup-notification.c, STARTUP_TIMEOUT_MS),
    # which first emits "timeout" and then "complete".
    WATCH_LAUNCHES_JS = """global._dravlenLaunches = {};
        Shell.WindowTracker.get_default().connect('startup-sequence-changed', (tracker, seq) => {
            const id = seq.get_id(), seen = global._dravlenLaunches;
            if (id in seen) return;
            seen[id] = seq.get_completed() ? 'completed' : 'pending';
            seq.connect('timeout', () => { seen[id] = 'timed out'; });
            seq.connect('complete', () => { if (seen[id] === 'pending') seen[id] = 'completed'; });
        }); true"""

    def launches(self):
        return self.session.eval("global._dravlenLaunches")

    def test_a_link_brings_the_minimised_window_forward(self):
        self.start()
        self.assertTrue(self.wait_shown())
        self.on_window("w.minimize()")
        self.assertTrue(wait_until(lambda: (self.window() or {}).get("minimized"), WAIT))
        self.session.eval(self.WATCH_LAUNCHES_JS)
        self.open_link_from_the_desktop()
        back = wait_until(lambda: (lambda w: w and not w["minimized"] and w["focused"])(self.window()), WAIT)
        self.assertTrue(back, "the link brings the window forward: %r" % (self.window(),))
        # The entry asks for startup notification, so the Shell shows the launch as starting until
        # the running copy uses the launch's token.
        ended = wait_until(lambda: (lambda seen: seen and "pending" not in seen.values() and seen)(self.launches()),
                           WAIT)
        self.assertTrue(ended, "the Shell tracked the launch: %r" % (self.launches(),))
        self.assertEqual(set(ended.values()), {"completed"}, "the launch's spinner ended with the window shown")
        self.end_session()

    # A token mutter issues for a click in the Shell right now, as for the Shell's own launches.
    CLICK_TOKEN_JS = """global.create_app_launch_context(global.display.get_current_time_roundtrip(), -1)
        .get_startup_notify_id(Gio.AppInfo.create_from_commandline('true', 'tray host', 0), [])"""

    def test_a_tray_click_with_the_host_token_brings_the_minimised_window_forward(self):
        host = TrayHost(self.session).start()
        self.addCleanup(host.stop)
        self.start()
        self.assertTrue(self.wait_shown())
        item, path = host.wait_for_item()
        client = TrayClient(self.session.bus_address)
        self.addCleanup(client.close)
        self.on_window("w.minimize()")
        self.assertTrue(wait_until(lambda: (self.window() or {}).get("minimized"), WAIT))
        client.activate(item, path=path, token=self.session.eval(self.CLICK_TOKEN_JS))
        back = wait_until(lambda: (lambda w: w and not w["minimized"] and w["focused"])(self.window()), WAIT)
        self.assertTrue(back, "the click brings the window forward: %r" % (self.window(),))
        self.end_session()

    def test_the_content_keeps_its_minimum_size(self):
        self.check_the_content_keeps_its_minimum()
        self.end_session()

    @unittest.skip("not reliable yet: once in a few runs the window un-maximises 12 px wider than its "
                   "last normal size (1012x700 for 1000x700), cause not found")
    def test_unmaximising_after_a_restart_returns_the_last_normal_size(self):
        # Wayland tells no program its place, so only the size can come back here. 3: both ways
        # (Meta.MaximizeFlags.BOTH).
        self.start()
        self.assertTrue(self.wait_shown())
        first = self.settled_size(lambda s: True)
        self.resize(1000, 700)
        normal = self.settled_size(lambda s: s != first)
        self.on_window("w.maximize(3)")
        self.assertTrue(wait_until(lambda: (self.window() or {}).get("maximized"), WAIT))
        self.end_session()
        self.start()
        self.assertTrue(wait_until(lambda: (self.window() or {}).get("maximized"), WAIT), "maximised again")
        self.on_window("w.unmaximize(3)")
        self.assertEqual(self.settled_size(lambda s: not (self.window() or {}).get("maximized", True)), normal)
        self.end_session()

    def test_size_survives_the_end_of_the_session_and_a_new_start(self):
        self.check_size_survives_a_restart(self.end_session)
        self.end_session()


if __name__ == "__main__":
    run_session_tests(configure)
