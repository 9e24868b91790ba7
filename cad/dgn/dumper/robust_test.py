#!/usr/bin/python3
"""What a user meets on designs that are odd but not damaged, through dgn-inspect as a program.

  robust_test.py DGN_INSPECT GENERATOR_DIR V8_SAMPLE

Every command that reads a design over every generator design (hostile ones among them) and
GDAL's V8 sample: an exit status the usage text gives, a warning with every exit 4, within 10 s
and 1 GiB. A filled or gradient-filled shape explodes with its fill kept; a conic draws the points
its curve was stroked into; what has no drawing yet is said once per kind (point clouds among
them); GDAL's V8 sample writes every record back as read (its design header included), and so do
its texts under every damage of their records, a repair said; a refused model index is said. A run
past its deadline is ended with everything it started (measured.py).

  robust_test.py DGN_INSPECT GENERATOR_DIR V8_SAMPLE [every K/N | rest]

"every K/N" runs every command over every Nth design from the Kth (of the whole sorted list),
"rest" the other tests, each in a process of its own so that the parts run side by side; without
either, everything runs.
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

import measured

INSPECT = GEN = V8_SAMPLE = FIXTURES = None
# The designs every command reads (the build tree's, never written) and this run's share of them.
DESIGNS = None
PART = (0, 1)
SECONDS = 10
PEAK_KIB = 1 << 20
COMMANDS = (("tree",), ("records",), ("records", "--rewrite"), ("linkages",), ("models",), ("load",), ("cells",),
            ("references",), ("dimensions",), ("linestyles",), ("tags",), ("levels",), ("attributes",),
            ("draw", "--png"), ("views",), ("texts",), ("export",))


def run(*args, timeout=60):
    return subprocess.run([str(a) for a in args], capture_output=True, timeout=timeout)


def sanitized():
    with open(INSPECT, "rb") as f:
        return b"__asan_init" in f.read()


def args_of(command, path, out):
    if command == ("records", "--rewrite"):
        return ["records", path, "--rewrite"]
    if command == ("export",):
        return ["export", path, out + ".svg"]
    if command == ("draw", "--png"):
        return ["draw", "--png", out + ".png", path]
    return list(command) + [path]


class EveryCommand(unittest.TestCase):
    def test_every_design_through_every_command(self):
        designs = sorted(os.path.join(DESIGNS, n) for n in os.listdir(DESIGNS) if n.endswith(".dgn"))
        designs.append(V8_SAMPLE)
        self.assertGreater(len(designs), 50)
        designs = designs[PART[0]::PART[1]]
        # A sanitized build runs ten to twenty times slower, more on a machine under load.
        slow = 20 if sanitized() else 1
        outdir = tempfile.mkdtemp(dir=FIXTURES)

        def one(item):
            n, (design, command) = item
            args = [INSPECT] + args_of(command, design, os.path.join(outdir, str(n)))
            rc, _, err, _, peak = measured.run_measured(args, SECONDS * slow)
            return design, command, rc, err, peak

        faults = []
        runs = 0
        items = list(enumerate((d, c) for d in designs for c in COMMANDS))
        with concurrent.futures.ThreadPoolExecutor(3) as pool:
            for design, command, rc, err, peak in pool.map(one, items):
                runs += 1
                where = "%s %s" % (os.path.basename(design), " ".join(command))
                if rc not in (0, 2, 3, 4):
                    faults.append("%s ended with %s: %s" % (where, rc, err.strip()[-300:]))
                elif rc == 4 and "warning" not in err:
                    faults.append("%s: exit 4 without a warning" % where)
                if peak > PEAK_KIB and not sanitized():
                    faults.append("%s peaked at %d MiB" % (where, peak >> 10))
        print("%d runs over %d designs" % (runs, len(designs)), file=sys.stderr)
        self.assertEqual(faults, [])


class Deadline(unittest.TestCase):
    def test_a_run_past_its_deadline_leaves_nothing_running(self):
        # A child that started one of its own: both end with the run, the peak is still measured.
        marker = os.path.join(FIXTURES, "grandchild.pid")
        rc, _, _, seconds, peak = measured.run_measured(
            ["/bin/sh", "-c", "sleep 60 & echo $! > %s; wait" % marker], 0.5)
        self.assertEqual(rc, "hang")
        self.assertLess(seconds, 10)
        self.assertGreater(peak, 0)
        with open(marker) as f:
            grandchild = int(f.read())
        def running(pid):
            # Killed but not yet reaped by init, a zombie runs no more.
            try:
                with open("/proc/%d/stat" % pid) as f:
                    return not f.read().rsplit(") ", 1)[1].startswith("Z")
            except (FileNotFoundError, ProcessLookupError):
                return False

        for _ in range(200):
            if not running(grandchild):
                break
            time.sleep(0.01)
        else:
            os.kill(grandchild, 9)
            self.fail("the grandchild %d outlived its run" % grandchild)
        rc, out, _, _, _ = measured.run_measured(["/bin/sh", "-c", "echo done; exit 3"], 10)
        self.assertEqual((rc, out), (3, "done\n"))
        self.assertEqual(measured.run_measured(["/bin/sh", "-c", "kill -SEGV $$"], 10)[0], -11)


class WhatIsKept(unittest.TestCase):
    def test_filled_shapes_explode_with_their_fill(self):
        # (design, handle, the last part's line must match, parts) — an unfilled shape gives lines only.
        cases = [
            ("gradients.dgn", "0xF01", r"^  OdDgShape2d type=6 .* gradient$", 5),
            ("gradients.dgn", "0xF08", r"^  OdDgComplexShape type=14 .* gradient$", 3),
            ("cells_draw.dgn", "0x1201", r"^  OdDgShape2d type=6 .* fill=\d+$", 5),
            ("geometry.dgn", "0xA03", r"^  OdDgLine2d type=3 ", 4),
        ]
        for design, handle, last, parts in cases:
            with self.subTest(design=design, handle=handle):
                r = run(INSPECT, "explode", os.path.join(FIXTURES, design), handle)
                self.assertEqual(r.returncode, 0, r.stderr)
                lines = [l for l in r.stdout.decode().splitlines() if re.match(r"^  \S", l)]
                self.assertEqual(len(lines), parts, r.stdout)
                self.assertRegex(lines[-1], last)

    def test_conics_draw_their_stroked_points(self):
        for design, z in (("geometry.dgn", "0"), ("geometry3d.dgn", "0.2")):
            log = os.path.join(FIXTURES, design + ".gilog")
            r = run(INSPECT, "draw", "--log", log, os.path.join(FIXTURES, design))
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(log) as f:
                text = f.read()
            conic = text[text.index("draw OdDgConic"):]
            conic = conic[:conic.index("\n  end")]
            # The generator's conic: (0, 0), (1000, 1000), (2000, 0) at 10,000 units a metre.
            self.assertRegex(conic, r"polyline n=3 .* \(0,0,0\) \(0\.1,0\.1,[0-9.]+\) \(0\.2,0,%s\)" % re.escape(z))

    def test_kinds_without_a_drawing_are_said_once_each(self):
        # (design, the skip warnings draw gives): dimensions of every kind draw and are not among
        # them; conics and B-spline curves draw and are not among them.
        cases = [
            ("dims.dgn", []),
            ("geometry.dgn", []),
            ("bsplines.dgn", []),
            ("mesh_kinds.dgn", ["1 point cloud"]),
            ("mesh_splits.dgn", ["2 point clouds"]),
            # Its multiline (one vertex, no profiles) draws, and draws nothing.
            (V8_SAMPLE, []),
        ]
        for design, said in cases:
            with self.subTest(design=os.path.basename(design)):
                path = design if os.path.isabs(design) else os.path.join(FIXTURES, design)
                r = run(INSPECT, "draw", "--png", os.path.join(FIXTURES, "skip.png"), path)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(re.findall(r"warning: not drawn: ([^\n]+)", r.stderr.decode()), said)

    def test_a_design_header_of_attribute_index_0_is_repaired(self):
        # GDAL's V8 sample with its design header's attribute index 0: read without linkages under
        # its own class, said with its class and handle, every command goes on (exit 4).
        sys.path.insert(0, GEN)
        import damage
        damaged = os.path.join(FIXTURES, "header_index_0.dgn")
        case = next(c for c in damage.cases(V8_SAMPLE) if c[:4] == ("Dgn^Nm/$1", 0, "attribute-index", 0))
        bodies = {n: damage.chunk_body(d) for n, d in damage.streams(V8_SAMPLE) if damage.is_element_chunk(n)}
        damage.pack(V8_SAMPLE, (case[0], case[4](bodies[case[0]])), damaged)
        for command in (("draw", "--png"), ("attributes",), ("levels",), ("load",), ("records",), ("export",)):
            with self.subTest(command=command[0]):
                r = run(INSPECT, *args_of(command, damaged, os.path.join(FIXTURES, "h0")))
                self.assertEqual(r.returncode, 4, r.stderr)
                self.assertIn(b"1 record repaired (attribute index 0, read without linkages", r.stderr)
                if command[0] != "records":
                    self.assertIn(b"OdDgDesignFileHeader<22> has invalid header data", r.stderr)

    def test_the_v8_sample_is_written_back_as_read(self):
        r = run(INSPECT, "records", V8_SAMPLE, "--rewrite")
        self.assertEqual(r.returncode, 0, r.stderr)
        # A sound design lists without a word: its B-spline curve records, measured alone for their
        # extents, have no poles yet and are not warned of.
        self.assertEqual(r.stderr, b"")
        out = r.stdout.decode()
        self.assertEqual(re.findall(r"rewrite differs at \d+", out), [])
        self.assertGreater(out.count("rewrite same"), 50)

    def test_damaged_texts_of_the_v8_sample_are_written_back_as_read(self):
        # Every damage of the sample's text records, and every record given the text type: each
        # record read as a text goes back as read, or says the repair it had (attribute index 0).
        sys.path.insert(0, GEN)
        import damage
        chunk = "Dgn-Md/#000000/Dgn^G/$1"
        listing = run(INSPECT, "records", V8_SAMPLE).stdout.decode()
        listing = listing[listing.index(chunk + " records="):]
        texts = {int(n) for n in re.findall(r"^ *record (\d+) offset=\d+ .* class=OdDgText[23]d", listing, re.M)}
        self.assertEqual(len(texts), 4)
        body = {n: damage.chunk_body(d) for n, d in damage.streams(V8_SAMPLE) if n == chunk}[chunk]
        cases = [c for c in damage.cases(V8_SAMPLE) if c[0] == chunk and (c[1] in texts or c[2:4] == ("type", 17))]
        self.assertGreater(len(cases), 100)

        def one(item):
            n, case = item
            path = os.path.join(FIXTURES, "text_damage_%d.dgn" % n)
            damage.pack(V8_SAMPLE, (chunk, case[4](body)), path)
            r = run(INSPECT, "records", path, "--rewrite")
            os.remove(path)
            return case, r

        faults, repaired = [], []
        with concurrent.futures.ThreadPoolExecutor(3) as pool:
            for case, r in pool.map(one, enumerate(cases)):
                where = "record %d %s %s" % case[1:4]
                if r.returncode not in (0, 2, 4):
                    faults.append("%s ended with %d" % (where, r.returncode))
                kind = None
                for line in r.stdout.decode().splitlines():
                    m = re.match(r"^ *record \d+ .* class=(\S+)", line)
                    if m:
                        kind = m.group(1)
                    elif line.strip().startswith("rewrite ") and kind and kind.startswith("OdDgText"):
                        verdict = line.strip()
                        if verdict.startswith("rewrite same after repairs:"):
                            repaired.append((where, verdict))
                        elif verdict != "rewrite same":
                            faults.append("%s: %s %s" % (where, kind, verdict))
        self.assertEqual(faults, [])
        # The texts given an attribute index of 0 say that repair; records of other kinds read as
        # texts may say theirs (a rotation of no length, and a real of it read as 0; the reals of a
        # rotation that stays go back in their stored bytes).
        repaired = dict(repaired)
        for t in texts:
            self.assertEqual(repaired.get("record %d attribute-index 0" % t),
                             "rewrite same after repairs: attribute index 0 written as the words to follow")
        self.assertIn("rewrite same after repairs: 1 real written as 0 (NaN, infinite or denormal as read), "
                      "1 rotation of no length written as none", repaired.values())

    def test_a_refused_model_index_is_said(self):
        r = run(INSPECT, "models", os.path.join(FIXTURES, "bad_model_index.dgn"))
        self.assertEqual(r.returncode, 4)
        self.assertIn("index: error=", r.stdout.decode())
        self.assertIn(b"warning: the model index is missing or refused", r.stderr)


def main():
    global INSPECT, GEN, V8_SAMPLE, FIXTURES, DESIGNS, PART
    shard = sys.argv[4:]
    if len(sys.argv) < 4 or shard not in ([], ["rest"]) and (len(shard) != 2 or shard[0] != "every"):
        sys.exit(__doc__)
    INSPECT, GEN, V8_SAMPLE = sys.argv[1:4]
    tests = []
    if shard and shard[0] == "every":
        PART = tuple(int(v) for v in shard[1].split("/"))
        tests = ["EveryCommand"]
    elif shard:
        tests = ["Deadline", "WhatIsKept"]
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
    import v8_designs
    # Every command reads the build tree's designs, its outputs going to a folder of this run's
    # own; the other tests have their own copy of every design, their outputs and damaged copies
    # written beside them.
    with v8_designs.Designs(GEN) as designs:
        DESIGNS = designs
        if tests == ["EveryCommand"]:
            own = tempfile.TemporaryDirectory(prefix="dgn_robust_")
        else:
            own = v8_designs.Designs(GEN, copy=True)
        with own as folder:
            FIXTURES = folder
            result = unittest.main(argv=[sys.argv[0], "-v"] + tests, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
