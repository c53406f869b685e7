#!/usr/bin/python3
"""Stand-in default handler for web, mail and phone links: appends its argument to a file, and to
<file>.env the engine's painting switch as the handler found it in its environment ("-": absent)."""

import os
import sys


def append_line(path, text):
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    try:
        os.write(fd, (text + "\n").encode("utf-8", "replace"))
    finally:
        os.close(fd)


if len(sys.argv) == 3:
    append_line(sys.argv[1], sys.argv[2])
    append_line(sys.argv[1] + ".env", os.environ.get("WEBKIT_DISABLE_COMPOSITING_MODE", "-"))
