"""What the solids area's dgn-inspect tests share: running the tool and reading its drawing log."""
import importlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest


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


class GeneratedDesigns(unittest.TestCase):
    """Tests of the designs a generator in the test module's GEN folder makes, once for the class.

    A subclass names the generator module (GENERATOR) and its function (MAKE) that writes the designs
    into a folder; the tests find them by design(name), the generator module as self.gen and the folder
    DGN_LOOK_DIR names (made if missing, None when unset) as self.look.
    """

    GENERATOR = None
    MAKE = None

    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, sys.modules[cls.__module__].GEN)
        make_v8 = importlib.import_module("make_v8")
        cls.gen = importlib.import_module(cls.GENERATOR)
        cls.dir = tempfile.mkdtemp()
        work = tempfile.mkdtemp()
        getattr(cls.gen, cls.MAKE)(make_v8, cls.dir, work)
        shutil.rmtree(work)
        cls.look = os.environ.get("DGN_LOOK_DIR")
        if cls.look:
            os.makedirs(cls.look, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def design(self, name):
        return os.path.join(self.dir, name)
