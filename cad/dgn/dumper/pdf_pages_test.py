#!/usr/bin/python3
"""Every page of a PDF of several open views is placed as its first page is: `dgn-inspect export`
to PDF of the README's sample with four open views of the plan, and Cadrender's convert over HTTP
of it, drawn page by page by poppler.

  pdf_pages_test.py DGN_INSPECT GENERATOR_DIR [CADRENDER]

Rows: four views whose box and camera are no numbers (each page the plan's top view, fitted to its
extents by the zoom); four views of one box (each page that box under the page set-up); four
views of one box of a 2D plan with a square attached under it and one over it (each page with
the attachments' views of its own, not those of another page of the same camera). The four
views show the same, so each page is the first page's picture: of each page's ink at most
2 % lies further than 2 pixels from the first page's, both ways (the measure of
export_agreement_test.py). A page drawn stretched to the paper, off it or not at all fails it.
"""

import json
import os
import shutil
import sys
import tempfile
import unittest
import urllib.request

from export_agreement_test import SHARE, ink, stray
from measured import run

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
import cadrender_service  # noqa: E402

INSPECT = GEN = CADRENDER = None
NAN = float("nan")
VIEWS = 4


def make_views(target, view, layered=False):
    """The sample design whose plan shows through VIEWS open views, `view(number)` each one's body;
    `layered`: the plan of draw_layers_test.py in its place, with a square attached under it and
    one over it."""
    import export_gen
    import make_v8 as v8
    tmp = tempfile.mkdtemp()
    try:
        root = f"{tmp}/views"
        export_gen.sample_folder(root)
        if layered:
            import draw_layers_test
            plan, attachments = draw_layers_test.layered_parts(os.path.dirname(os.path.abspath(target)), tmp,
                                                               (-1, 1))
            v8.write(f"{root}/Dgn-Md/#000000/Dgn^G/$1", v8.records_chunk(1, plan))
            v8.write(f"{root}/Dgn-Md/#000000/Dgn^C/$1", v8.records_chunk(1, attachments))
        export_gen.write_plan_views(root, [(view(n), b"") for n in range(VIEWS)])
        v8.pack_folder(root, target)
    finally:
        shutil.rmtree(tmp)


def no_number_view(v8, n):
    return v8.view_body(model=0, flags=0x0005B278 | 0x80 | 0x400000, open=1, number=n, origin=(NAN, 0.0, 0.0),
                        delta=(NAN, 1e308, NAN), camera=(NAN, NAN, NAN), focal=NAN, lens=NAN)


def box_view(v8, n, origin=(0.0, 0.0, 0.0), delta=(4000000.0, 3000000.0, 0.0)):
    # A box wider than the plan and than the page, round all of it (UORs).
    return v8.view_body(model=0, flags=0x0005B278 | 0x80, open=1, number=n, origin=origin, delta=delta)


def layered_view(v8, n):
    # Round the layered plan and its squares, from (-30, 0) to (130, 160) metres.
    return box_view(v8, n, origin=(-500000.0, -100000.0, 0.0), delta=(2000000.0, 1800000.0, 0.0))


class Pages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="dgn-pages-")
        sys.path.insert(0, GEN)
        cls.child = None
        if CADRENDER:
            try:
                cls.child, cls.port = cadrender_service.start(CADRENDER, cls.dir)
            except RuntimeError:
                shutil.rmtree(cls.dir)
                raise

    @classmethod
    def tearDownClass(cls):
        if cls.child:
            cadrender_service.stop(cls.child)
        shutil.rmtree(cls.dir)

    def exported(self, design, pdf):
        r = run(INSPECT, "export", design, pdf)
        self.assertEqual(r.returncode, 0, r.stderr)

    def served(self, design, pdf):
        body = json.dumps({"data": {"src": design, "destFormat": "pdf", "pageNumber": 0, "dest": pdf}}).encode()
        request = urllib.request.Request("http://127.0.0.1:%d/VCS/convert" % self.port, data=body, headers={
            "Zentrova-Parent-Name": "pages", "Zentrova-Parent-Pid": "1", "Zentrova-Parent-Taskid": "1"})
        with urllib.request.urlopen(request, timeout=120) as reply:
            self.assertEqual(reply.status, 200)

    def test_every_page_is_placed_as_the_first(self):
        import make_v8 as v8
        roads = [("dgn-inspect", self.exported)] + ([("Cadrender", self.served)] if self.child else [])
        rows = [("zoomed", no_number_view, False), ("stored", box_view, False), ("attached", layered_view, True)]
        for tag, view, layered in rows:
            folder = os.path.join(self.dir, tag)
            os.makedirs(folder)
            design = os.path.join(folder, "host.dgn")
            make_views(design, lambda n: view(v8, n), layered)
            for road, convert in roads:
                with self.subTest(row=tag, road=road):
                    pdf = os.path.join(folder, road + ".pdf")
                    convert(design, pdf)
                    r = run("pdfinfo", pdf)
                    self.assertIn(b"Pages:           %d\n" % VIEWS, r.stdout)
                    stem = os.path.join(folder, road)
                    self.assertEqual(run("pdftoppm", "-r", "48", "-png", pdf, stem).returncode, 0)
                    pages = [ink(f"{stem}-{k}.png") for k in range(1, VIEWS + 1)]
                    first = pages[0]
                    # The first page shows the plan across most of the paper's width.
                    columns = first.any(axis=0).nonzero()[0]
                    self.assertGreater(columns[-1] - columns[0], 0.6 * first.shape[1])
                    for k, page in enumerate(pages[1:], 2):
                        self.assertGreater(int(page.sum()), 0, f"page {k} has no ink")
                        self.assertLessEqual(stray(page, first), SHARE, f"page {k} draws what the first does not")
                        self.assertLessEqual(stray(first, page), SHARE, f"page {k} leaves out what the first draws")


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1:3]
    CADRENDER = sys.argv[3] if len(sys.argv) > 3 and not sys.argv[3].startswith("-") else None
    del sys.argv[1:4 if CADRENDER else 3]
    unittest.main()
