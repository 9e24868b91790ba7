"""dgn-inspect database --new as a user runs it: the example in the DGN README gives the same lines,
the page set-up is A4, and every table and collection the database hands out has a handle of
its own (the colour table excepted: a new database has none until one is asked for).

usage: database_example_test.py DGN_INSPECT README
"""
import re
import subprocess
import sys

from readme_example import check_example


def main():
    tool, readme = sys.argv[1], sys.argv[2]
    failures = []
    lines = check_example(tool, readme, "database --new", failures)

    for line in ("version 8.0", 'file name ""', 'paper name "ISO_A4_(210.00_x_297.00_MM)"',
                 "paper size 210 x 297 mm", "margins top 20 bottom 20 left 7.5 right 7.5 mm"):
        if line not in lines:
            failures.append("missing: " + line)

    held = [l for l in lines if l.startswith(("table ", "collection "))]
    if len(held) != 20:
        failures.append("%d tables and collections, expected 20" % len(held))
    handles = {}
    for line in held:
        if line == "table colour none":
            continue
        m = re.fullmatch(r"(table|collection) [a-z-]+ class=OdDg\w+ handle=([0-9A-F]+)", line)
        if not m or m.group(2) == "0":
            failures.append("no handle: " + line)
        elif m.group(2) in handles:
            failures.append("handle %s twice: %s and %s" % (m.group(2), handles[m.group(2)], line))
        else:
            handles[m.group(2)] = line
    entered = [l for l in lines if l.startswith("handle ")]
    numbers = [int(l.split()[1], 16) for l in entered]
    if numbers != list(range(1, len(numbers) + 1)):
        failures.append("handles not 1.. in a row: %s" % numbers)
    for h in handles:
        if int(h, 16) not in numbers:
            failures.append("handle %s of a table is no entered object" % h)

    usage = subprocess.run([tool, "database"], capture_output=True, text=True, timeout=30)
    if usage.returncode != 1 or "usage: dgn-inspect database" not in usage.stderr:
        failures.append("database without --new: exit %d, %r" % (usage.returncode, usage.stderr))

    if failures:
        sys.exit("\n".join(failures))
    print("ok: %d tables and collections, %d objects" % (len(held), len(entered)))


if __name__ == "__main__":
    main()
