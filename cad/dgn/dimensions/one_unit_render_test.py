#!/usr/bin/python3
"""The one-unit dimension text goldens rendered by cadkit-render to PDF, as a person would look at
them: pdftotext reads back the same strings the recorder logged (the limits 10.1 over 9.8, the
tolerances, the value with its prefix and suffix). With DGN_LOOK_DIR set the PDFs, and PNGs of
the same view, are kept there.

  one_unit_render_test.py CADKIT_RENDER GOLDEN_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

RENDER = None
GOLDEN = None
NAMES = ("one_unit_limits", "one_unit_equal", "one_unit_stacked", "one_unit_simple")


def logged_strings(path):
    """The strings of the log's text records, in order."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r'\s*text .* "(.*)"$', line)
            if m:
                # The kit's codes as the page shows them.
                out.append(m.group(1).replace("%%p", "\u00b1").replace("%%d", "\u00b0").replace("%%c", "\u2300"))
    return out


class Rendered(unittest.TestCase):
    def test_pdf_text_reads_back_the_logged_strings(self):
        look = os.environ.get("DGN_LOOK_DIR")
        with tempfile.TemporaryDirectory() as tmp:
            for name in NAMES:
                with self.subTest(name):
                    log = os.path.join(GOLDEN, name + ".gilog")
                    pdf = os.path.join(tmp, name + ".pdf")
                    # Through the device, one view fitted to the text, so that a person sees it.
                    r = subprocess.run([RENDER, "--device", log, pdf], capture_output=True, timeout=120)
                    self.assertEqual(r.returncode, 0, r.stderr.decode())
                    # pdftotext joins glyphs that touch into one word: the page's text is
                    # compared without its blanks.
                    page = "".join(subprocess.run(["pdftotext", pdf, "-"], capture_output=True,
                                                  timeout=60).stdout.decode().split())
                    logged = ["".join(s.split()) for s in logged_strings(log) if s.strip()]
                    self.assertTrue(logged, "the golden draws no text")
                    for s in logged:
                        self.assertIn(s, page)
                    self.assertEqual(len(page), sum(len(s) for s in logged), (page, logged))
                    if look:
                        os.makedirs(look, exist_ok=True)
                        shutil.copy(pdf, os.path.join(look, name + ".pdf"))
                        png = os.path.join(look, name + ".png")
                        r = subprocess.run([RENDER, "--device", log, png], capture_output=True, timeout=120)
                        self.assertEqual(r.returncode, 0, r.stderr.decode())
            # The figures the goldens are about.
            limits = logged_strings(os.path.join(GOLDEN, "one_unit_limits.gilog"))
            self.assertIn("10.1", limits)
            self.assertIn("9.8", limits)


if __name__ == "__main__":
    RENDER, GOLDEN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
