"""What the solids area's dgn-inspect tests share: running the tool and reading its drawing log."""
import os
import re
import subprocess


_SANITIZED = {}

# A sanitized tool runs several times slower, and more so on a machine a whole build shares.
SANITIZED_SLOWDOWN = 10


def sanitized(inspect):
    """Whether the dgn-inspect at this path is a sanitizer build (whose shadow memory no limit allows)."""
    if inspect not in _SANITIZED:
        # A peer named by its program name (identify, pdfinfo) is no build of ours.
        if os.sep not in inspect:
            _SANITIZED[inspect] = False
        else:
            with open(inspect, "rb") as f:
                _SANITIZED[inspect] = b"__asan_init" in f.read()
    return _SANITIZED[inspect]


def run(*args, timeout=120, **more):
    """Runs the tool with its arguments; the deadline guards against a hang, widened for a sanitized tool."""
    if sanitized(args[0]):
        timeout *= SANITIZED_SLOWDOWN
    return subprocess.run(list(args), capture_output=True, timeout=timeout, **more)


def draws(log):
    """{handle: (class, text of its draw block)} of a drawing log."""
    out = {}
    for m in re.finditer(r"^  draw (\S+) h=([0-9A-F]+) [^\n]*\n(.*?)^  end", log, re.M | re.S):
        out[int(m.group(2), 16)] = (m.group(1), m.group(3))
    return out
