"""What a tray host does with a StatusNotifierItem, for tests: read its properties, fetch its
dbusmenu layout, click menu entries and the icon. Also starts and stops the stand-in watcher
(tray_host.py) inside a harness DesktopSession."""

import json
import os

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

# The same generous bound as the harness's (tests/e2e/harness/session.py): an upper limit only.
WAIT = 90

HOST_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tray_host.py")
XEMBED_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xembed_tray.py")
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"


class _StandIn:
    """A stand-in process of the session that writes what it observes to a file, one JSON object
    a line, the first of kind "ready" once it listens."""

    script = None
    what = None

    def __init__(self, session, name):
        self.session = session
        self.name = name
        self.path = os.path.join(session.root, name + ".jsonl")
        self.proc = None

    def start(self, timeout=WAIT):
        self.proc = self.session.launch(["/usr/bin/python3", self.script, self.path], name=self.name)
        if not _wait(lambda: any(e["kind"] == "ready" for e in self.observed()), timeout):
            raise RuntimeError("the stand-in %s did not start" % self.what)
        return self

    def stop(self):
        if self.proc is not None:
            self.session.stop(self.proc)
            self.proc = None

    def observed(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []


class TrayHost(_StandIn):
    """The stand-in watcher process and what it observed."""

    script = HOST_SCRIPT
    what = "tray host"

    def __init__(self, session, name="tray-host"):
        super().__init__(session, name)

    def start(self, timeout=WAIT):
        # Started again in the same session, it reports afresh.
        if os.path.exists(self.path):
            os.unlink(self.path)
        return super().start(timeout)

    def registrations(self):
        return [e for e in self.observed() if e["kind"] == "registered"]

    def wait_for_item(self, timeout=WAIT):
        """The (bus name, object path) of the first registered item."""
        regs = _wait(self.registrations, timeout)
        if not regs:
            raise AssertionError("no StatusNotifierItem registered with the watcher")
        return regs[0]["bus_name"], regs[0]["path"]

    def signals(self, name):
        return [e for e in self.observed() if e["kind"] == "signal" and e["name"] == name]


class XEmbedTray(_StandIn):
    """The stand-in XEmbed system tray (xembed_tray.py) and the icons it docked."""

    script = XEMBED_SCRIPT
    what = "XEmbed tray"

    def __init__(self, session, name="xembed-tray"):
        super().__init__(session, name)

    def docked(self):
        """Windows docked and not undocked since, in docking order."""
        icons = []
        for e in self.observed():
            if e["kind"] == "docked":
                icons.append(e["window"])
            elif e["kind"] == "undocked" and e["window"] in icons:
                icons.remove(e["window"])
        return icons

    def wait_docked(self, count=1, timeout=WAIT):
        """True once exactly `count` icons are docked."""
        return bool(_wait(lambda: len(self.docked()) == count, timeout))


class TrayClient:
    def __init__(self, bus_address):
        self.bus = Gio.DBusConnection.new_for_address_sync(
            bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def close(self):
        self.bus.close_sync(None)

    def call(self, name, path, iface, method, args=None, reply_type=None, timeout_ms=WAIT * 1000):
        return self.bus.call_sync(name, path, iface, method, args,
                                  GLib.VariantType(reply_type) if reply_type else None,
                                  Gio.DBusCallFlags.NONE, timeout_ms, None)

    def properties(self, name, path="/StatusNotifierItem"):
        reply = self.call(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", (ITEM_IFACE,)), "(a{sv})")
        return reply.unpack()[0]

    def property(self, name, prop, path="/StatusNotifierItem"):
        return self.properties(name, path)[prop]

    def layout(self, name, menu_path):
        """The whole menu as nested dicts: {"id", "props", "children"}."""
        reply = self.call(name, menu_path, MENU_IFACE, "GetLayout",
                          GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        _revision, root = reply.unpack()

        def node(value):
            item_id, props, children = value
            return {"id": item_id, "props": props, "children": [node(c) for c in children]}

        return node(root)

    def click_menu(self, name, menu_path, item_id):
        """Sends the "clicked" event as a host does; returns once the item answered."""
        self.call(name, menu_path, MENU_IFACE, "Event",
                  GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)))

    def activate(self, name, x=10, y=10, path="/StatusNotifierItem", token=None):
        """A click on the icon. With `token` (the activation token the host got from the compositor
        for the click), the host first hands it over with ProvideXdgActivationToken, as KDE's host
        does on Wayland (the method of org.kde.StatusNotifierItem in KDE's interface description,
        kf5_org.kde.StatusNotifierItem.xml); an item without the method answers with an error,
        which a host ignores, and gets the Activate all the same."""
        if token is not None:
            try:
                self.call(name, path, ITEM_IFACE, "ProvideXdgActivationToken", GLib.Variant("(s)", (token,)))
            except GLib.Error as e:
                if not Gio.DBusError.is_remote_error(e) or \
                        Gio.DBusError.get_remote_error(e) != "org.freedesktop.DBus.Error.UnknownMethod":
                    raise
        self.call(name, path, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (x, y)))

    def secondary_activate(self, name, x=10, y=10, path="/StatusNotifierItem"):
        self.call(name, path, ITEM_IFACE, "SecondaryActivate", GLib.Variant("(ii)", (x, y)))

    def registered_items(self, watcher="org.kde.StatusNotifierWatcher"):
        """(bus name, object path) of each item the desktop's watcher lists; it keeps them as
        "bus name/object path"."""
        reply = self.call(watcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", (watcher, "RegisteredStatusNotifierItems")), "(v)")
        items = []
        for entry in reply.unpack()[0]:
            name, _, path = entry.partition("/")
            items.append((name, "/" + path if path else "/StatusNotifierItem"))
        return items

    def name_has_owner(self, name):
        reply = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")
        return reply.unpack()[0]


def find_item(layout, label):
    """The first menu entry (depth first) whose label, with access-key underscores undone, is
    `label`."""
    def shown(text):
        out, i = "", 0
        while i < len(text):
            if text[i] == "_":
                if i + 1 < len(text) and text[i + 1] == "_":
                    out += "_"
                    i += 2
                    continue
                i += 1
                continue
            out += text[i]
            i += 1
        return out

    for child in layout["children"]:
        if shown(child["props"].get("label", "")) == label:
            return child
        found = find_item(child, label)
        if found:
            return found
    return None


def _wait(predicate, timeout, interval=0.1):
    import time
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)
