"""Reusable end-to-end harness for the desktop shell on Linux: a throw-away X server, session
bus, home and XDG folders, a loopback workbench server, X11 helpers and a stand-in URL handler.

Only the command line of the program under test differs between the backend's test program and
the shell itself.
"""

from .session import DesktopSession  # noqa: F401
from .workbench import WorkbenchServer  # noqa: F401
