"""What every test of the real program in a desktop session does around its checks: one throw-away
session per test (skipped where the machine cannot run it), the program started and handed links
as the desktop does, and, where the desktop has a tray, its menu clicked and its Quit.

A test class mixes SessionCase (or TraySessionCase) into unittest.TestCase and names its session
class; the file's command line goes through run_session_tests(configure)."""

import os

from tray_host.tray_client import find_item

from .session import WAIT, SessionUnavailable

LINK = "dravlen://open/e2e-session"


def configure(shell, out_dir):
    """The program under test and the folder for the sessions' logs, from the command line."""
    SessionCase.program = shell
    SessionCase.out_root = out_dir


class SessionCase:
    session_class = None
    session_options = {}
    # The desktop's name in the environment of what the session starts for the test.
    desktop_env = {}
    program = None
    out_root = None

    def setUp(self):
        out_dir = os.path.join(self.out_root, type(self).__name__, self._testMethodName)
        try:
            self.session = self.session_class(out_dir, **self.session_options)
        except SessionUnavailable as e:
            self.skipTest("this machine cannot run the session: %s" % e)
        self.addCleanup(self.session.close)
        self.shell = self.session.runnable(self.program)
        self.proc = None
        self.runs = 0

    def launch_program(self, *args):
        """Starts the program (a new run each time); returns its process."""
        self.runs += 1
        self.proc = self.session.launch([self.shell, *args], name="shell-%d" % self.runs, **self.desktop_env)
        return self.proc

    def launch_link(self):
        """A `dravlen://` link opened while the program runs: a second copy hands it over and ends."""
        later = self.session.launch([self.shell, LINK], name="link", **self.desktop_env)
        self.assertEqual(later.wait(WAIT), 0, "the later copy hands the link over and ends")


class TraySessionCase(SessionCase):
    """A session whose desktop hosts the program's tray item; a subclass finds the item
    (self.client, self.item, self.item_path, self.menu_path) and says how the item is seen gone."""

    def menu(self, label):
        entry = find_item(self.client.layout(self.item, self.menu_path), label)
        self.assertIsNotNone(entry, "menu entry %r" % label)
        self.client.click_menu(self.item, self.menu_path, entry["id"])

    def quit(self):
        self.menu("Quit")
        self.assertEqual(self.proc.wait(WAIT), 0, "Quit ends the program")
        self.assert_item_gone()

    def assert_item_gone(self):
        raise NotImplementedError

    def item_found(self, item, item_path):
        self.item, self.item_path = item, item_path
        self.menu_path = self.client.property(self.item, "Menu", self.item_path)
