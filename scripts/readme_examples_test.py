#!/usr/bin/env python3
"""The README's service names against what scripts/run starts, as readme-examples checks them: the
README passes, and a README whose opening or scripts/run paragraph leaves a started service out
fails, naming it."""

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


if __name__ == "__main__":
    unittest.main()
