#!/usr/bin/python3
"""The DGN library's folders as floors: a source includes only headers of its own floor or below.

  floor_check.py --root DIR [--stamp FILE] FLOOR...

The floors are the folders under DIR, bottom first (a subfolder listed on its own is a floor of its
own; a file belongs to the deepest listed folder holding it). Every C++ source and header under DIR
but the tests (*_test.cpp, *_test.h, the helpers *_testing.h and *_test_*.h, anything under
testing/ or testdata/) is read, and each #include that names a file under DIR (relative to the
including file first, then to DIR) must stay on the includer's floor or go below it; a header of a
higher floor, or of a folder not listed, is an error naming the file, the line and the two floors.
A file outside every listed folder is an error too, as is a listed folder that does not exist: the
list has to follow the tree. On success the stamp file is touched, so that the build runs the
check again only when a source changes.
"""

import argparse
import os
import re
import sys

SOURCE = re.compile(r"\.(h|hpp|cpp|cc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
TEST_FOLDERS = {"testing", "testdata"}
# Tests and the helpers only tests include (text_testing.h, views_test_support.h).
TEST_NAME = re.compile(r"_test(ing|_[a-z_]+)?\.(h|cpp)$")


def is_test(rel):
    parts = rel.split("/")
    return any(p in TEST_FOLDERS for p in parts[:-1]) or TEST_NAME.search(parts[-1]) is not None


def floor_of(rel, floors):
    """The deepest listed folder holding rel, or None."""
    folder = os.path.dirname(rel)
    while folder:
        if folder in floors:
            return folder
        folder = os.path.dirname(folder)
    return None


def resolve(root, including, quoted, name):
    """The included file as a path relative to root, or None when it is not under root."""
    candidates = [os.path.join(root, name)]
    if quoted:
        candidates.insert(0, os.path.join(os.path.dirname(os.path.join(root, including)), name))
    for path in candidates:
        path = os.path.normpath(path)
        if os.path.isfile(path):
            rel = os.path.relpath(path, root)
            return None if rel.startswith("..") else rel.replace(os.sep, "/")
    return None


def check(root, order):
    """The errors of the tree under root against the floors in order, bottom first."""
    errors = []
    rank = {}
    for i, floor in enumerate(order):
        floor = floor.strip("/")
        if floor in rank:
            errors.append(f"floor {floor} is listed twice")
        rank[floor] = i
        if not os.path.isdir(os.path.join(root, floor)):
            errors.append(f"floor {floor} is listed, and {os.path.join(root, floor)} is no folder")
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            rel = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            if not SOURCE.search(name) or is_test(rel):
                continue
            floor = floor_of(rel, rank)
            path = os.path.join(root, rel)
            if floor is None:
                errors.append(f"{path}: in no folder of the floor list")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for line_no, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    quoted = m.group(1) is not None
                    target = resolve(root, rel, quoted, m.group(1) if quoted else m.group(2))
                    if target is None:
                        continue
                    other = floor_of(target, rank)
                    if other is None:
                        errors.append(f"{path}:{line_no}: floor {floor} includes {target}, "
                                      f"whose folder is not in the floor list")
                    elif rank[other] > rank[floor]:
                        errors.append(f"{path}:{line_no}: floor {floor} includes {target} "
                                      f"of floor {other}, which is above it")
    return errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--stamp")
    parser.add_argument("floors", nargs="+")
    args = parser.parse_args()
    errors = check(os.path.abspath(args.root), args.floors)
    for error in errors:
        print(f"error: {error}", file=sys.stderr)
    if errors:
        return 1
    if args.stamp:
        with open(args.stamp, "w"):
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
