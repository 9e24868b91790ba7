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

  damage_test.py DGN_INSPECT GENERATOR_DIR V8_SAMPLE [PART]

A part (of PARTS) runs its shards in a process of its own, so that the parts run side by side:
"chunks" the chunk losses, "DESIGN" the cases of one design and "DESIGN%K/N" every Nth of them from
the Kth. Every case keeps its number in the whole list (every fifth one goes through every command)
and its copy is the one the whole run makes. Without a part, everything runs.
"""

import collections
import concurrent.futures
import os
import re
import struct
import sys
import tempfile
import unittest

import measured

INSPECT = None
GEN = None
V8_SAMPLE = None
FIXTURES = None
DAMAGED = None
SANITIZED = False
SHARDS = []
# Runs side by side within one test (its ctest PROCESSORS).
WORKERS = 4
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
# The parts ctest runs side by side (about the same work each), which together take every case once.
PARTS = {"v8_0": ["test_dgnv8.dgn%0/4"], "v8_1": ["test_dgnv8.dgn%1/4"], "v8_2": ["test_dgnv8.dgn%2/4"],
         "v8_3": ["test_dgnv8.dgn%3/4"], "load": ["load.dgn", "chunks"], "geometry": ["geometry.dgn", "cells.dgn"],
         "cells_draw": ["cells_draw.dgn", "arcs.dgn", "texts.dgn"],
         "levels": ["levels.dgn", "gradients.dgn", "text_nodes.dgn"]}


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


def takes(name, index, shards=None):
    """Whether the shards (this run's) take case index of the design name (every case without a shard)."""
    shards = SHARDS if shards is None else shards
    if not shards:
        return True
    for shard in shards:
        design, _, part = shard.partition("%")
        if design != name:
            continue
        if not part:
            return True
        k, n = (int(v) for v in part.split("/"))
        if index % n == k:
            return True
    return False


class Damage(unittest.TestCase):
    def test_every_field_of_records_and_chunks(self):
        sys.path.insert(0, GEN)
        import damage
        designs = [(os.path.join(FIXTURES, name), n) for name, n in PER_DESIGN.items() if name != "test_dgnv8.dgn"]
        designs.insert(0, (V8_SAMPLE, PER_DESIGN["test_dgnv8.dgn"]))
        # The whole list, numbered across the designs, is chosen without writing a copy; a case's
        # copy is written when it is run, by the worker that runs it.
        cases, mine = [], []
        for design, most in designs:
            name = os.path.basename(design)
            chosen = damage.chosen(design, most)
            if any(takes(name, i) for i in range(len(chosen))):
                folder = os.path.join(DAMAGED, name)
                os.makedirs(folder, exist_ok=True)
                bodies = damage.element_bodies(design)
            for i, case in enumerate(chosen):
                if takes(name, i):
                    mine.append((len(cases), (design, bodies, i, case, folder)))
                cases.append(name)
        self.assertGreater(len(cases), 500)
        # Each case in exactly one part, so that the parts together run the whole list.
        numbered = collections.Counter(cases)
        for name, count in numbered.items():
            for i in range(count):
                parts = [p for p, shards in PARTS.items() if takes(name, i, shards)]
                self.assertEqual(len(parts), 1, "case %d of %s is in the parts %s" % (i, name, parts))
        self.assertTrue(mine, "no case of the shards %s" % " ".join(SHARDS))
        table = collections.defaultdict(collections.Counter)
        faults = []
        slowest = peakest = 0

        def one(item):
            n, (design, bodies, i, case, folder) = item
            name, case = damage.make_one(design, bodies, i, case, folder)
            path = os.path.join(folder, name)
            return os.path.basename(design), case, run_case(path, path + ".png", n % EVERY_SHARE == 0)

        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            for design, case, results in pool.map(one, mine):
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
        print("\nfield: (command, exit status) runs over %d cases of %d; slowest %.2f s, peak %d MiB" %
              (len(mine), len(cases), slowest, peakest >> 10), file=sys.stderr)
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
                self.check_loss(damage, name, body, lost, repaired)
                checked += 1
        self.assertEqual(checked, 14)

    def test_a_cut_chunk_whose_counts_agree_is_counted_by_what_it_lost(self):
        # Both count words agree. Cut exactly at a record's end, the records the count names past
        # the cut are lost (not a repair that loses none); under a hostile count (both words past
        # anything the chunk could hold) only the record the cut broke is lost: what was read.
        sys.path.insert(0, GEN)
        import damage
        name, body = next((n, damage.chunk_body(d)) for n, d in damage.streams(V8_SAMPLE)
                          if damage.is_element_chunk(n) and len(d) > 16)
        records = damage.records(body)
        self.assertEqual(struct.unpack_from("<I", body, 12)[0], len(records))
        keep = len(records) // 2
        at_end = records[keep - 1][0] + records[keep - 1][1]
        mid = records[keep][0] + records[keep][1] // 2

        def counted(b, count):
            return struct.pack("<I", count) + b[4:12] + struct.pack("<I", count) + b[16:]

        rows = [("cut at a record end", body[:at_end], len(records) - keep),
                ("hostile count, cut at a record end", counted(body[:at_end], 0xFFFFFFF0), 0),
                ("hostile count, cut inside a record", counted(body[:mid], 0xFFFFFFF0), 1)]
        for what, damaged, lost in rows:
            with self.subTest(what):
                self.check_loss(damage, name, damaged, lost, not lost)

    def check_loss(self, damage, name, body, lost, repaired):
        # The sample with the chunk's body replaced loads with `lost` records dropped and says so,
        # or says the count repair when `repaired`.
        path = os.path.join(DAMAGED, "chunk_loss.dgn")
        damage.pack(V8_SAMPLE, (name, body), path)
        rc, out, err, _, _ = measured.run_measured([INSPECT, "load", path], SECONDS * (6 if SANITIZED else 1))
        self.assertEqual(rc, 4, err)
        dropped = re.search(r"(?m)^partial records-dropped=(\d+)$", out)
        self.assertEqual(int(dropped.group(1)) if dropped else 0, lost, out + err)
        if lost:
            self.assertIn("%d record%s dropped (past the chunk's count" % (lost, "" if lost == 1 else "s"), err)
        self.assertEqual("the chunk's record count is not the records it holds" in err, repaired, err)


def main():
    global INSPECT, GEN, V8_SAMPLE, FIXTURES, DAMAGED, SANITIZED, SHARDS
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    INSPECT, GEN, V8_SAMPLE = sys.argv[1:4]
    if len(sys.argv) > 5 or len(sys.argv) == 5 and sys.argv[4] not in PARTS:
        sys.exit("unknown part %s\n%s" % (" ".join(sys.argv[4:]), __doc__))
    SHARDS = PARTS[sys.argv[4]] if len(sys.argv) == 5 else []
    for shard in sum(PARTS.values(), []):
        if shard != "chunks" and shard.partition("%")[0] not in PER_DESIGN:
            sys.exit("unknown shard %s\n%s" % (shard, __doc__))
    SANITIZED = sanitized()
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
    import v8_designs
    tests = []
    if not SHARDS or any(s != "chunks" for s in SHARDS):
        tests.append("Damage")
    if not SHARDS or "chunks" in SHARDS:
        tests.append("ChunkLosses")
    # The designs are read where the build wrote them; the damaged copies go to a folder of this
    # run's own.
    with v8_designs.Designs(GEN) as folder, tempfile.TemporaryDirectory(prefix="dgn_damage_") as damaged:
        FIXTURES, DAMAGED = folder, damaged
        result = unittest.main(argv=[sys.argv[0], "-v"] + tests, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
