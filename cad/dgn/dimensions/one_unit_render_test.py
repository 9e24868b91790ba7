#!/usr/bin/python3
"""The one-unit dimension text goldens rendered by cadkit-render to PDF, as a person would look at
them: pdftotext reads back the same strings the recorder logged (the limits 10.1 over 9.8, the
tolerances, the value with its prefix and suffix). With DGN_LOOK_DIR set the PDFs, and PNGs of
the same view, are kept there.

  one_unit_render_test.py CADKIT_RENDER GOLDEN_DIR
"""

import os
import sys
import tempfile
import unittest

import dim_tool_testing as tool

RENDER = None
GOLDEN = None
NAMES = ("one_unit_limits", "one_unit_equal", "one_unit_stacked", "one_unit_simple")


class Rendered(unittest.TestCase):
    def test_pdf_text_reads_back_the_logged_strings(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name in NAMES:
                with self.subTest(name):
                    log = os.path.join(GOLDEN, name + ".gilog")
                    pdf = os.path.join(tmp, name + ".pdf")
                    page = tool.render_page(self, RENDER, log, pdf)
                    logged = ["".join(s.split()) for s in tool.logged_strings(log) if s.strip()]
                    self.assertTrue(logged, "the golden draws no text")
                    for s in logged:
                        self.assertIn(s, page)
                    self.assertEqual(len(page), sum(len(s) for s in logged), (page, logged))
                    tool.keep_rendered(self, RENDER, log, pdf, name)
            # The figures the goldens are about.
            limits = tool.logged_strings(os.path.join(GOLDEN, "one_unit_limits.gilog"))
            self.assertIn("10.1", limits)
            self.assertIn("9.8", limits)


if __name__ == "__main__":
    RENDER, GOLDEN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
