"""The program laid out as an installer leaves it: the executable with what it finds beside itself
(the fetch helper, the web-process module), and for the per-user install the mark that lets it
update itself (a packaged copy has none)."""

import os
import shutil


def lay_out(program, folder, per_user):
    """Copies the build's `program` and its companions into `folder`; returns the new program."""
    os.makedirs(folder)
    build = os.path.dirname(program)
    for name in ("dravlen", "dravlen-fetch"):
        shutil.copy2(os.path.join(build, name), os.path.join(folder, name))
    shutil.copytree(os.path.join(build, "web-extensions"), os.path.join(folder, "web-extensions"))
    if per_user:
        open(os.path.join(folder, "installed-per-user"), "w").close()
    return os.path.join(folder, "dravlen")
