"""The end of the program's update task, seen from outside.

The task is silent by design: a check that finds nothing, or an update it refuses, shows nothing
and logs nothing. It runs on a thread of the program's worker pool and fetches through a helper
process that this thread starts and waits for; it waits for nothing else. So while the release
server holds a request, the task's thread is the one with a child of its own (the program's
other children, its web processes, belong to its main thread), and the task is over once that
thread is back in the pool: asleep in a futex wait with no child. Anything the task still had to
do (another request, an installer, the end of the program) would first take it somewhere else."""

import os

from harness.session import WAIT, wait_until


def _read(pid, tid, name):
    with open("/proc/%d/task/%d/%s" % (pid, tid, name)) as f:
        return f.read()


def _threads(pid):
    try:
        return [int(t) for t in os.listdir("/proc/%d/task" % pid)]
    except OSError:
        return []


def fetching_thread(pid, timeout=WAIT):
    """The thread of process `pid`, other than its main thread, that has a child: call it while
    the release server holds the task's request. None if there is none within `timeout`."""
    def find():
        for tid in _threads(pid):
            if tid == pid:
                continue
            try:
                if _read(pid, tid, "children").split():
                    return tid
            except OSError:
                continue
        return None
    return wait_until(find, timeout)


def back_in_pool(pid, tid):
    """Whether the task's thread is idle again, or gone with its program."""
    try:
        state = _read(pid, tid, "stat").rsplit(")", 1)[1].split()[0]
        waits_in = _read(pid, tid, "wchan")
        children = _read(pid, tid, "children").split()
    except OSError:
        return True
    return state == "S" and "futex" in waits_in and not children


def wait_until_over(pid, tid, timeout=WAIT):
    return wait_until(lambda: back_in_pool(pid, tid), timeout)
