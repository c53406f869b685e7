#!/usr/bin/python3
"""Stand-in default handler for web, mail and phone links: appends its argument to a file, and to
<file>.env the engine's painting switch as the handler found it in its environment ("-": absent)."""

import os
import sys

if len(sys.argv) == 3:
    fd = os.open(sys.argv[1], os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    try:
        os.write(fd, (sys.argv[2] + "\n").encode("utf-8", "replace"))
    finally:
        os.close(fd)
    fd = os.open(sys.argv[1] + ".env", os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    try:
        os.write(fd, (os.environ.get("WEBKIT_DISABLE_COMPOSITING_MODE", "-") + "\n").encode())
    finally:
        os.close(fd)
