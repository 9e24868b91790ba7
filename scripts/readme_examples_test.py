#!/usr/bin/env python3
"""The README's service names against what scripts/run starts, as readme-examples checks them: the
README passes, and a README whose opening or scripts/run paragraph leaves a started service out
fails, naming it; its "What it does not do" list against the formats table and the DGN versions
built, each contradiction named."""

import importlib.machinery
import importlib.util
import os
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
loader = importlib.machinery.SourceFileLoader("readme_examples", os.path.join(ROOT, "scripts", "readme-examples"))
spec = importlib.util.spec_from_loader("readme_examples", loader)
examples = importlib.util.module_from_spec(spec)
loader.exec_module(examples)


class ServicesNamed(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(ROOT, "README.md")) as f:
            self.readme = f.read()
        self.started = examples.started_services()

    def test_every_started_service_is_named(self):
        self.assertIn("Cadrender", self.started)
        self.assertEqual(examples.check_services(self.readme, self.started), [])

    def test_a_service_left_out_of_either_paragraph_is_named(self):
        paragraphs = self.readme.split("\n\n")
        opening = next(i for i, p in enumerate(paragraphs) if p.strip() and not p.startswith("#"))
        run = paragraphs.index("    scripts/run") - 1
        for where, index in (("opening paragraph", opening), ("scripts/run paragraph", run)):
            for name in self.started:
                with self.subTest(where=where, name=name):
                    cut = list(paragraphs)
                    cut[index] = cut[index].replace(f"`{name}`", name)
                    self.assertEqual(examples.check_services("\n\n".join(cut), self.started),
                                     [f"the {where} does not name {name}, which scripts/run starts"])


class NotDoneList(unittest.TestCase):
    """The "What it does not do" list against the formats table and the DGN versions built."""

    def setUp(self):
        with open(os.path.join(ROOT, "README.md")) as f:
            self.readme = f.read()
        self.read = examples.formats_read()
        self.families, self.versions = examples.families_built()

    def test_the_list_says_what_is_built(self):
        self.assertEqual(self.versions, {"V7", "V8"})
        self.assertEqual(examples.check_not_done(self.readme, self.read, self.families, self.versions), [])

    def test_a_claim_the_build_contradicts_is_named(self):
        cad = "DGN V8 and V7 designs are read and drawn"
        cases = [
            ("a format read that the list says is not", lambda t: t, self.read | {"webp"}, self.families,
             self.versions, ["the list says WebP is not read, but it is"]),
            ("a CAD format with a family that the list says is not read", lambda t: t, self.read,
             self.families | {"DXF"}, self.versions, ["the list says DXF is not read, but it is"]),
            ("a format the check cannot look up", lambda t: t.replace("WebP,", "WebP, Qoi,"), self.read,
             self.families, self.versions, ["the list says Qoi is not read, a format this check does not know"]),
            ("a version built that the list leaves out", lambda t: t.replace(cad, "DGN V8 designs are read and drawn"),
             self.read, self.families, self.versions, ["the list leaves out DGN V7 designs, which are read"]),
            ("a version claimed that is not built", lambda t: t, self.read, self.families, {"V8"},
             ["the list says DGN V7 designs are read, but no V7 reader is built"]),
            ("V7 pages said to show only their background", lambda t: t.replace(cad, "DGN V8 designs are read and "
             "drawn; V7 pages show only their background"), self.read, self.families, self.versions,
             ["the list leaves out DGN V7 designs, which are read"]),
        ]
        for name, edit, read, families, versions, want in cases:
            with self.subTest(name):
                self.assertEqual(examples.check_not_done(edit(self.readme), read, families, versions), want)


if __name__ == "__main__":
    unittest.main()
