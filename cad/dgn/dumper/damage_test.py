#!/usr/bin/python3
"""Record-level damage through every reading command of dgn-inspect, as a user meets it.

  damage_test.py DGN_INSPECT GENERATOR_DIR V8_SAMPLE

Copies of the generator's designs and of GDAL's V8 sample with one field of one element record
or element chunk changed (damage.py: words to follow, attribute index, type, flags, level, first
word, component count, a cut record, the body's first words and double, the first linkage word; the
chunk's count and size) go through load, records,
levels, attributes and draw, and every fifth case through every other command that reads a design. Each run must end by itself within 10 s and 1 GiB with an exit
status the usage text gives (0, 2, 3 only for a load that threw, 4), every exit 4 with a warning, and every record that
`load` reports dropped or repaired told in a warning. The table of fields, cases and exit
statuses is printed for the record.
"""

import collections
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import measured

INSPECT = None
GEN = None
V8_SAMPLE = None
FIXTURES = None
SANITIZED = False
SECONDS = 10
PEAK_KIB = 1 << 20
# Cases per design, spread over each design's whole list of fields and records.
PER_DESIGN = {"test_dgnv8.dgn": 360, "load.dgn": 90, "geometry.dgn": 60, "cells.dgn": 60, "cells_draw.dgn": 40, "arcs.dgn": 40,
              "texts.dgn": 40, "levels.dgn": 60, "gradients.dgn": 40, "text_nodes.dgn": 40}
COMMANDS = (("load",), ("records",), ("levels",), ("attributes",), ("draw", "--png", None))
# Every other command that reads a design, over every EVERY_SHARE-th case: each walks the elements
# its own way, and none may end the process.
EVERY_COMMAND = (("tree",), ("records", "--rewrite"), ("linkages",), ("models",), ("cells",), ("references",),
                 ("dimensions",), ("linestyles",), ("tags",), ("views",), ("texts",), ("export", "SVG"))
EVERY_SHARE = 5
STATUSES = {0, 2, 3, 4}


def sanitized():
    """A sanitizer build's shadow memory makes its peak no measure, and it runs slower."""
    with open(INSPECT, "rb") as f:
        return b"__asan_init" in f.read()


def command_args(command, path, png):
    if command[0] == "export":
        return [INSPECT, "export", path, png[:-len(".png")] + ".svg"]
    if command == ("records", "--rewrite"):
        return [INSPECT, "records", path, "--rewrite"]
    return [INSPECT] + [png if a is None else a for a in command] + [path]


def run_case(path, png, every=False):
    results = []
    for command in COMMANDS + (EVERY_COMMAND if every else ()):
        args = command_args(command, path, png)
        rc, out, err, seconds, peak = measured.run_measured(args, SECONDS * (6 if SANITIZED else 1))
        results.append((" ".join(c for c in command if c and c != "SVG"), rc, out, err, seconds, peak))
    return results


class Damage(unittest.TestCase):
    def test_every_field_of_records_and_chunks(self):
        designs = [(os.path.join(FIXTURES, name), n) for name, n in PER_DESIGN.items() if name != "test_dgnv8.dgn"]
        designs.insert(0, (V8_SAMPLE, PER_DESIGN["test_dgnv8.dgn"]))
        cases = []
        for design, most in designs:
            folder = os.path.join(FIXTURES, "damage", os.path.basename(design))
            listing = subprocess.run(["/usr/bin/python3", os.path.join(GEN, "damage.py"), "make", design, folder,
                                      str(most)], capture_output=True, check=True, timeout=600).stdout.decode()
            for line in listing.splitlines():
                name, case = line.split(" ", 1)
                cases.append((os.path.basename(design), os.path.join(folder, name), case))
        self.assertGreater(len(cases), 500)
        table = collections.defaultdict(collections.Counter)
        faults = []
        slowest = peakest = 0

        def one(item):
            n, (design, path, case) = item
            return design, case, run_case(path, path + ".png", n % EVERY_SHARE == 0)

        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            for design, case, results in pool.map(one, enumerate(cases)):
                field = case.split()[2]
                for command, rc, out, err, seconds, peak in results:
                    table[field][(command, rc)] += 1
                    slowest = max(slowest, seconds)
                    peakest = max(peakest, peak)
                    where = "%s %s: %s" % (design, case, command)
                    if rc not in STATUSES:
                        faults.append("%s ended with %s: %s" % (where, rc, err.strip()[-300:]))
                    elif rc == 3 and "error=" not in out:
                        faults.append("%s: exit 3 though the load did not throw: %s" % (where, err.strip()[-300:]))
                    elif rc == 4 and "warning" not in err:
                        faults.append("%s: exit 4 without a warning" % where)
                    if seconds > SECONDS * (6 if SANITIZED else 1):
                        faults.append("%s took %.1f s" % (where, seconds))
                    if peak > PEAK_KIB and not SANITIZED:
                        faults.append("%s peaked at %d MiB" % (where, peak >> 10))
                    if command == "load":
                        dropped = re.search(r"records-dropped=(\d+)", out)
                        if dropped and int(dropped.group(1)) and "dropped" not in err:
                            faults.append("%s: %s records dropped without a word" % (where, dropped.group(1)))
                        if "repaired records=" in out and "repaired" not in err:
                            faults.append("%s: repairs without a word" % where)
        print("\nfield: (command, exit status) runs over %d cases; slowest %.2f s, peak %d MiB" %
              (len(cases), slowest, peakest >> 10), file=sys.stderr)
        for field in sorted(table):
            print("  %-16s %s" % (field, " ".join("%s=%d:%d" % (c, rc, n) for (c, rc), n in sorted(
                table[field].items(), key=lambda kv: (kv[0][0], str(kv[0][1]))))), file=sys.stderr)
        self.assertEqual(faults, [])


class ChunkLosses(unittest.TestCase):
    def test_records_a_damaged_chunk_loses_are_counted(self):
        # Each chunk of GDAL's V8 sample with its count or its size changed: the records load
        # reports dropped are those the olefile walk finds lost (a count short of the records held
        # drops the rest; a chunk cut short loses every record its count names past what is left;
        # a count past the records held is a repair that loses none).
        sys.path.insert(0, GEN)
        import damage
        bodies = {n: damage.chunk_body(d) for n, d in damage.streams(V8_SAMPLE)
                  if damage.is_element_chunk(n) and len(d) > 16}
        self.assertEqual(len(bodies), 2)

        def held(body):
            # The whole records the bytes hold, whatever the count says.
            return len(damage.records(b"\xff\xff\xff\xff" + body[4:]))

        checked = 0
        for name, index, field, value, edit in damage.cases(V8_SAMPLE):
            if index != -1:
                continue
            body = edit(bodies[name])
            stated = len(damage.records(bodies[name]))
            if field == "size":
                lost, repaired = stated - held(body), False
            elif value < stated:
                lost, repaired = stated - value, False
            else:
                lost, repaired = 0, True
            with self.subTest(chunk=name, field=field, value=value):
                path = os.path.join(FIXTURES, "chunk_loss.dgn")
                damage.pack(V8_SAMPLE, (name, body), path)
                rc, out, err, _, _ = measured.run_measured([INSPECT, "load", path], SECONDS * (6 if SANITIZED else 1))
                self.assertEqual(rc, 4, err)
                dropped = re.search(r"(?m)^partial records-dropped=(\d+)$", out)
                self.assertEqual(int(dropped.group(1)) if dropped else 0, lost, out + err)
                if lost:
                    self.assertIn("%d record%s dropped (past the chunk's count" % (lost, "" if lost == 1 else "s"), err)
                self.assertEqual("the chunk's record count is not the records it holds" in err, repaired, err)
                checked += 1
        self.assertEqual(checked, 14)


def main():
    global INSPECT, GEN, V8_SAMPLE, FIXTURES, SANITIZED
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    INSPECT, GEN, V8_SAMPLE = sys.argv[1:4]
    SANITIZED = sanitized()
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
    import v8_designs
    # Its own folder: the damaged copies are written into it, beside copies of the designs they
    # are made of.
    named = [name for name in PER_DESIGN if name != "test_dgnv8.dgn"]
    with v8_designs.Designs(GEN, copy=named) as folder:
        FIXTURES = folder
        result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
