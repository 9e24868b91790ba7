"""The examples of the DGN README that the dgn-inspect tests run: a fenced block that starts with
"$ dgn-inspect COMMAND | grep -E 'PATTERN'" and shows the lines the command prints that match."""
import re
import subprocess
import sys


def readme_example(readme, command):
    text = open(readme, encoding="utf-8").read()
    m = re.search(r"```\n\$ dgn-inspect " + re.escape(command) + r" \| grep -E '([^']*)'\n(.*?)```", text, re.S)
    if not m:
        sys.exit("no 'dgn-inspect %s' example in %s" % (command, readme))
    return m.group(1), m.group(2).splitlines()


def check_example(tool, readme, command, failures):
    """Runs the command and compares the lines the example's pattern picks; answers all lines."""
    run = subprocess.run([tool] + command.split(), capture_output=True, text=True, timeout=30)
    if run.returncode != 0:
        sys.exit("dgn-inspect %s exited %d: %s" % (command, run.returncode, run.stderr))
    lines = run.stdout.splitlines()
    pattern, expected = readme_example(readme, command)
    shown = [line for line in lines if re.search(pattern, line)]
    if shown != expected:
        failures.append("README example differs:\nexpected:\n  %s\ngot:\n  %s" %
                        ("\n  ".join(expected), "\n  ".join(shown)))
    return lines
