"""What the solids area's dgn-inspect tests share: running the tool and reading its drawing log."""
import re
import subprocess


def sanitized(inspect):
    """Whether the dgn-inspect at this path is a sanitizer build (whose shadow memory no limit allows)."""
    with open(inspect, "rb") as f:
        return b"__asan_init" in f.read()


def run(*args, timeout=120, **more):
    return subprocess.run(list(args), capture_output=True, timeout=timeout, **more)


def draws(log):
    """{handle: (class, text of its draw block)} of a drawing log."""
    out = {}
    for m in re.finditer(r"^  draw (\S+) h=([0-9A-F]+) [^\n]*\n(.*?)^  end", log, re.M | re.S):
        out[int(m.group(2), 16)] = (m.group(1), m.group(3))
    return out
