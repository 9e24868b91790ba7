"""The V8 fixture generator's designs for a Python tool test.

The build writes every design once into a folder of the build tree and marks a run that succeeded
with .complete; the test runner names that folder in DGN_V8_DESIGNS. A test that only reads designs
reads that folder; a test that writes next to a design, or changes one, gets a folder of its own
with copies of the designs it names. When the build wrote none (or a generator changed after it
did), the generator runs into a folder of the test's own, as it did before the build wrote them.

    with v8_designs.Designs(GEN) as folder: ...                  # read only
    with v8_designs.Designs(GEN, copy=["load.dgn"]) as folder: ...  # its own copies
    designs = v8_designs.Designs(GEN, copy=True)                 # every design; designs.close()
"""

import glob
import os
import shutil
import subprocess
import tempfile

MARKER = ".complete"


def built(gen):
    """The build tree's folder when it is complete and no generator is newer than it, else None."""
    folder = os.environ.get("DGN_V8_DESIGNS", "")
    if not folder:
        return None
    marker = os.path.join(folder, MARKER)
    try:
        written = os.path.getmtime(marker)
    except OSError:
        return None
    # Designs older than a generator are not the ones its tables, read by the test, describe.
    sources = glob.glob(os.path.join(gen, "*.py"))
    if not sources or max(os.path.getmtime(p) for p in sources) > written:
        return None
    return folder


def listing(folder):
    """Every file under folder with its size and change time."""
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            status = os.stat(os.path.join(root, name))
            found[os.path.relpath(os.path.join(root, name), folder)] = (status.st_size, status.st_mtime_ns)
    return found


class Designs:
    """A folder of the generator's designs: the build tree's (copy None, never to be written) or
    one of the test's own, removed by close(), with every design (copy True) or the named ones.
    Closing the build tree's folder fails when a file in it was written, added or removed, so a
    test that writes beside its designs without asking for copies is caught."""

    def __init__(self, gen, copy=None, timeout=600):
        self.own = self.shared = None
        source = built(gen)
        if source is not None and copy is None:
            self.folder = self.shared = source
            self.before = listing(source)
            return
        self.own = self.folder = tempfile.mkdtemp(prefix="dgn_v8_")
        try:
            if source is None:
                subprocess.run(["/usr/bin/python3", os.path.join(gen, "make_v8.py"), self.folder], check=True,
                               timeout=timeout, stdout=subprocess.DEVNULL)
            elif copy is True:
                shutil.copytree(source, self.folder, dirs_exist_ok=True)
                os.remove(os.path.join(self.folder, MARKER))
            else:
                for name in copy:
                    path = os.path.join(source, name)
                    if os.path.isdir(path):
                        shutil.copytree(path, os.path.join(self.folder, name))
                    else:
                        shutil.copy(path, self.folder)
        except BaseException:
            self.close()
            raise

    def close(self):
        if self.own is not None:
            shutil.rmtree(self.own, ignore_errors=True)
            self.own = None
        if self.shared is not None:
            shared, self.shared = self.shared, None
            after = listing(shared)
            changed = sorted(n for n in set(self.before) | set(after) if self.before.get(n) != after.get(n))
            if changed:
                raise AssertionError("the build tree's designs in %s were changed (ask for copies): %s"
                                     % (shared, ", ".join(changed)))

    def __enter__(self):
        return self.folder

    def __exit__(self, *exc):
        self.close()
