"""dgn-inspect classes as a user runs it: the example in the DGN README gives the same lines, and
the listing holds every class the module registers and every element pair.

usage: classes_example_test.py DGN_INSPECT README
"""
import subprocess
import sys

from readme_example import check_example


def main():
    tool, readme = sys.argv[1], sys.argv[2]
    failures = []
    lines = check_example(tool, readme, "classes", failures)

    classes = [l for l in lines if l.startswith("class ")]
    pairs = [l for l in lines if l.startswith("pair ")]
    if lines[0] != "# %d classes, %d element pairs, 1 not registered by this module" % (len(classes), len(pairs)):
        failures.append("summary line: " + lines[0])
    if (len(classes), len(pairs)) != (348, 149):
        failures.append("%d classes and %d pairs, expected 348 and 149" % (len(classes), len(pairs)))
    names = {l.split()[1] for l in classes}
    for line in pairs:
        cls = line.rsplit("class=", 1)[1]
        if cls not in names:
            failures.append("pair of an unlisted class: " + line)
    if len(set(pairs)) != len(pairs):
        failures.append("a pair listed twice")

    usage = subprocess.run([tool, "classes", "extra"], capture_output=True, text=True, timeout=30)
    if usage.returncode != 1 or "usage: dgn-inspect classes" not in usage.stderr:
        failures.append("classes with an argument: exit %d, %r" % (usage.returncode, usage.stderr))

    if failures:
        sys.exit("\n".join(failures))
    print("ok: %d classes, %d pairs" % (len(classes), len(pairs)))


if __name__ == "__main__":
    main()
