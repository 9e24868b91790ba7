#!/usr/bin/python3
"""The angle, tolerance, note and label-line text goldens rendered by cadkit-render to PDF, as a
person would look at them: pdftotext reads back the strings the recorder logged, the degree,
plus-minus codes as the signs they stand for. A turned text comes back from pdftotext in pieces:
its characters are compared as a multiset. With DGN_LOOK_DIR set the PDFs, and PNGs of the same
view, are kept there.

  dim_text_angular_render_test.py CADKIT_RENDER GOLDEN_DIR
"""

import collections
import os
import sys
import tempfile
import unittest

import dim_tool_testing as tool

RENDER = None
GOLDEN = None
# golden: (turned, the strings the page must show)
GOLDENS = {
    "angular_text_simple": (False, ["37\u00b030'10\""]),
    "angular_text_equal": (False, ["62.5\u00b0", "\u00b1.5"]),
    "angular_text_stacked": (False, ["90\u00b0", "+.5", "-.3", "[", "]"]),
    "note_text_turned": (True, ["CHECK WELD"]),
    "label_text_pair": (False, ["33.3g", "126"]),
}


def squeezed(s):
    return "".join(s.split())


class Rendered(unittest.TestCase):
    def test_pdf_text_reads_back_the_logged_strings(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name, (turned, expected) in GOLDENS.items():
                with self.subTest(name):
                    log = os.path.join(GOLDEN, name + ".gilog")
                    pdf = os.path.join(tmp, name + ".pdf")
                    page = tool.render_page(self, RENDER, log, pdf)
                    logged = [squeezed(s) for s in tool.logged_strings(log) if s.strip()]
                    self.assertEqual(logged, [squeezed(s) for s in expected])
                    if turned:
                        self.assertEqual(collections.Counter(page), collections.Counter("".join(logged)), page)
                    else:
                        for s in logged:
                            self.assertIn(s, page)
                        self.assertEqual(len(page), sum(len(s) for s in logged), (page, logged))
                    tool.keep_rendered(self, RENDER, log, pdf, name)


if __name__ == "__main__":
    RENDER, GOLDEN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
