"""Reading the local page from a screenshot, as a user reads it: the page's DOM cannot be reached
from outside the program, so its views are told apart by what they paint in the page's light
colours (the session runs a light theme).

- loading: the logo and the spinner, whose turning edge has the accent colour; no button;
- offline: the logo and one primary button, "Retry";
- picker: the logo, one bordered button per region and the primary button "Continue", painted
  half transparent while it is disabled. A pressed region button has a primary-coloured border.
"""

import collections
import re
import subprocess

PRIMARY = "#ff6b35"
ACCENT = "#14b9a7"
BORDER = "#e5e7eb"
# The primary colour at half opacity over the white card: how a disabled primary button looks.
PRIMARY_DISABLED = "#ffb59a"

Box = collections.namedtuple("Box", "x y width height area")
Box.centre = property(lambda b: (b.x + b.width // 2, b.y + b.height // 2))

_COMPONENT = re.compile(r"\s*\d+: (\d+)x(\d+)\+(\d+)\+(\d+) \S+ (\d+) srgb\((\d+),(\d+),(\d+)\)")


def regions_of_colour(path, colour, fuzz="4%"):
    """Connected areas of the screenshot painted in `colour`, largest first."""
    done = subprocess.run(
        ["convert", path, "-fuzz", fuzz, "-fill", "black", "+opaque", colour, "-fill", "white",
         "-opaque", colour, "-define", "connected-components:verbose=true",
         "-connected-components", "8", "null:"],
        capture_output=True, text=True, timeout=30)
    boxes = []
    for line in done.stdout.splitlines():
        m = _COMPONENT.match(line)
        if m and m.group(6) == "255":
            w, h, x, y, area = (int(m.group(i)) for i in range(1, 6))
            boxes.append(Box(x, y, w, h, area))
    return sorted(boxes, key=lambda b: -b.area)


def _buttons(boxes):
    # Button-sized areas: wider than the 44-pixel logo, at most a line of text high.
    return [b for b in boxes if 60 <= b.width <= 300 and 25 <= b.height <= 60 and b.area > 800]


def _logos(boxes):
    return [b for b in boxes if 38 <= b.width <= 50 and 38 <= b.height <= 50 and b.area > 1000]


def _region_outlines(path, colour):
    """Region buttons, found by their top and bottom border lines: the rounded corners are
    anti-aliased, so an outline is not one connected area of its colour. A region button's edges
    are nearly as wide as the card's content; the card's own edges are wider."""
    edges = sorted((b for b in regions_of_colour(path, colour, fuzz="2%")
                    if 300 <= b.width <= 380 and b.height <= 2), key=lambda b: b.y)
    outlines = []
    while len(edges) >= 2:
        top, bottom = edges[0], edges[1]
        # Anti-aliasing may take a pixel off either end of one edge.
        if abs(top.x - bottom.x) <= 3 and abs(top.width - bottom.width) <= 4 and 30 <= bottom.y - top.y <= 100:
            height = bottom.y - top.y + 1
            outlines.append(Box(min(top.x, bottom.x), top.y, max(top.width, bottom.width), height,
                                max(top.width, bottom.width) * height))
            edges = edges[2:]
        else:
            edges = edges[1:]
    return outlines


def read(path):
    """What the local page shows in the screenshot: a dict with `view` ("loading", "offline",
    "picker", or None for anything else) and the boxes a user would click."""
    primary = regions_of_colour(path, PRIMARY)
    logos = _logos(primary)
    buttons = _buttons(primary)
    disabled = _buttons(regions_of_colour(path, PRIMARY_DISABLED))
    pressed = _region_outlines(path, PRIMARY)
    regions = sorted(_region_outlines(path, BORDER) + pressed, key=lambda b: b.y)
    spinner = [b for b in regions_of_colour(path, ACCENT) if b.width <= 30 and b.height <= 30 and b.area >= 10]
    seen = {"view": None, "logo": logos[0] if logos else None, "regions": regions, "pressed": pressed}
    if not logos:
        return seen
    if regions and (buttons or disabled):
        below = [b for b in buttons + disabled if b.y > regions[-1].y]
        if below:
            seen.update(view="picker", go=below[0], go_enabled=below[0] in buttons)
    elif len(buttons) == 1 and not disabled:
        seen.update(view="offline", retry=buttons[0])
    elif not buttons and not disabled and spinner:
        seen.update(view="loading")
    return seen
