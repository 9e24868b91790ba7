"""Running dgn-inspect as the tool tests do: bounded in memory, or within a deadline with its peak size;
reading its "view" line; and the element counts of its load listing.

The child leads its own process group, so a run past its deadline is ended whole (nothing of it
left running), and it is reaped through wait4, whose resource use gives its peak resident size.
"""

import os
import re
import resource
import select
import signal
import subprocess
import tempfile
import time


def run(*args, limit=None):
    """The finished run of a child within two minutes, its address space bounded to limit bytes when given."""
    def bound():
        if limit:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return subprocess.run([*args], capture_output=True, timeout=120, preexec_fn=bound)


def view_fields(text):
    """(target, field, background colour) of the first "view" line of dgn-inspect's output."""
    view = next(line for line in text.splitlines() if line.startswith("view "))
    num = r"([-0-9.e+]+)"
    target = re.search(r"target=\(%s,%s,%s\)" % (num, num, num), view)
    field = re.search(r"field=\(%s,%s\)" % (num, num), view)
    background = int(re.search(r"background=C2:([0-9A-F]{6})", view).group(1), 16)
    return [float(v) for v in target.groups()], [float(v) for v in field.groups()], background


def run_measured(args, seconds):
    """(returncode or "hang", stdout, stderr, seconds taken, peak resident KiB) of one run.

    The return code is subprocess's: negative for a child ended by a signal.
    """
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.monotonic()
        child = subprocess.Popen([str(a) for a in args], stdout=out, stderr=err, start_new_session=True)
        # Its process descriptor becomes readable when it ends: waited for without polling, up to
        # the deadline.
        handle = os.pidfd_open(child.pid)
        try:
            ended, _, _ = select.select([handle], [], [], max(0.0, start + seconds - time.monotonic()))
        finally:
            os.close(handle)
        hang = not ended
        if hang:
            # Not reaped yet, so the group id is still this child's own.
            os.killpg(child.pid, signal.SIGKILL)
        _, status, usage = os.wait4(child.pid, 0)
        taken = time.monotonic() - start
        # Reaped here: the Popen object must not wait for it again.
        child.returncode = os.waitstatus_to_exitcode(status)
        if hang:
            return "hang", "", "", taken, usage.ru_maxrss
        out.seek(0)
        err.seek(0)
        return (child.returncode, out.read().decode(errors="replace"), err.read().decode(errors="replace"), taken,
                usage.ru_maxrss)


def load_counts(stdout):
    """{storage or "Dgn^Nm": {(type, subtype): count}} from the listing of `dgn-inspect load`."""
    counts, place = {}, None
    for line in stdout.splitlines():
        m = re.match(r"model number=\d+ storage=(\S+)", line)
        if m:
            place = m.group(1)
        elif line == "non-model":
            place = "Dgn^Nm"
        m = re.match(r"  elements type=(\d+) subtype=(\d+) count=(\d+)", line)
        if m:
            counts.setdefault(place, {})[(int(m.group(1)), int(m.group(2)))] = int(m.group(3))
    return counts
