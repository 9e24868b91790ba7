#!/usr/bin/python3
"""Every GoogleTest case of a build tree runs in exactly one CTest test.

  check_gtest_groups.py BUILD_DIR

CTest runs a program's cases a group at a time (cmake/QvxGtestGroups.cmake), each group by a
--gtest_filter. This lists each program's cases, then the cases each of its groups' filters
selects, and fails when a case is in no group or in two, so that a case the grouping loses is
not a pass with the case never run.
"""

import collections
import json
import subprocess
import sys


def listed(program, selection=None):
    args = [program, "--gtest_list_tests"] + ([selection] if selection else [])
    out = subprocess.run(args, capture_output=True, text=True, timeout=120).stdout
    names, suite = [], None
    for line in out.splitlines():
        head = line.split("#")[0].rstrip()
        if head and not head.startswith(" ") and head.endswith("."):
            suite = None if "DISABLED_" in head else head
        elif head.startswith("  ") and suite and not head.strip().startswith("DISABLED_"):
            names.append(suite + head.strip())
    return names


def main():
    build = sys.argv[1]
    shown = subprocess.run(["ctest", "--show-only=json-v1"], capture_output=True, text=True, cwd=build, timeout=300)
    filters = collections.defaultdict(list)
    for test in json.loads(shown.stdout)["tests"]:
        command = test.get("command") or []
        if len(command) == 2 and command[1].startswith("--gtest_filter="):
            filters[command[0]].append(command[1])
    faults = 0
    cases = 0
    for program, selections in sorted(filters.items()):
        every = collections.Counter(listed(program))
        run = collections.Counter()
        for selection in selections:
            run.update(listed(program, selection))
        cases += sum(every.values())
        missing, twice = every - run, run - every
        for name in sorted(missing):
            print("%s: %s is in no group" % (program, name))
        for name in sorted(twice):
            print("%s: %s is in more than one group, or in none of the program's cases" % (program, name))
        faults += len(missing) + len(twice)
    print("%d programs, %d cases, %d faults" % (len(filters), cases, faults))
    if not filters or faults:
        sys.exit(1)


if __name__ == "__main__":
    main()
