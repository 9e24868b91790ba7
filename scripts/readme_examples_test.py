#!/usr/bin/env python3
"""The README's service names against what scripts/run starts, as readme-examples checks them: the
README passes, and a README whose opening or scripts/run paragraph leaves a started service out
fails, naming it; its "What it does not do" list against the formats table and the DGN versions
built, each contradiction named; against the limits table, each limit the list leaves out named,
as is a row whose source is gone; its layout table against the tree, each name a row's description
gives that its folder does not hold named with its row."""

import importlib.machinery
import importlib.util
import os
import shutil
import tempfile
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


def without_item(readme, first_words):
    """The README without the item of its "What it does not do" list that begins with first_words."""
    lines = readme.split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("  - " + first_words))
    end = start + 1
    while lines[end].startswith("    "):
        end += 1
    return "\n".join(lines[:start] + lines[end:])


class LimitsTable(unittest.TestCase):
    """The "What it does not do" list against the limits table beside the check."""

    CRW = "crw-compressed"
    V7 = "v7-custom-line-styles"

    def setUp(self):
        with open(os.path.join(ROOT, "README.md")) as f:
            self.readme = f.read()
        self.rows, wrong = examples.read_limits()
        self.assertEqual(wrong, [])
        self.row = {limit: (limit, source, words) for limit, source, words in self.rows}

    def left_out(self, limit):
        _, source, words = self.row[limit]
        return f"the list leaves out {limit} ({source}): it does not say \"{words}\""

    def test_the_list_names_every_limit(self):
        self.assertIn(self.CRW, self.row)
        self.assertIn(self.V7, self.row)
        self.assertEqual(examples.check_limits(self.readme, self.rows), [])

    def test_a_limit_taken_out_of_the_list_is_named(self):
        crw = "Canon CRW files with compressed sensor data"
        cases = [
            ("the CRW item", lambda t: without_item(t, "Canon CRW files"), [self.left_out(self.CRW)]),
            ("the V7 line styles item", lambda t: without_item(t, "V7 custom line styles"), [self.left_out(self.V7)]),
            ("both", lambda t: without_item(without_item(t, "Canon CRW files"), "V7 custom line styles"),
             [self.left_out(self.CRW), self.left_out(self.V7)]),
            ("the words said only outside the list",
             lambda t: without_item(t, "Canon CRW files").replace("### Help\n", f"### Help\n\n{crw}.\n"),
             [self.left_out(self.CRW)]),
            ("the words broken across lines", lambda t: t.replace("Canon CRW files with", "Canon CRW\n    files with"),
             []),
        ]
        for name, edit, want in cases:
            with self.subTest(name):
                self.assertEqual(examples.check_limits(edit(self.readme), self.rows), want)

    def test_a_row_whose_source_is_gone_is_named(self):
        limit, _, words = self.row[self.CRW]
        rows = [(limit, "imaging/formats/dcraw/crw_gone.cpp", words)]
        self.assertEqual(examples.check_limits(self.readme, rows),
                         [f"the limits table's row {limit} names imaging/formats/dcraw/crw_gone.cpp, which does not exist"])

    def test_a_table_line_that_is_no_row_is_named(self):
        folder = tempfile.mkdtemp(prefix="limits-")
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "limits.tsv")
        with open(path, "w") as f:
            f.write("# comment\nid\tsource\tphrase\na\tcad\twords\nb cad words\na\tcad\tother words\nc\tcad\t \n")
        rows, wrong = examples.read_limits(path)
        self.assertEqual(rows, [("a", "cad", "words")])
        self.assertEqual(wrong, ["the limits table's line 4 is not an id, a source and words, split by tabs",
                                 "the limits table has two rows a",
                                 "the limits table's line 6 is not an id, a source and words, split by tabs"])

def with_word(readme, folder, word):
    """The README with `word`, backticked, added to the end of folder's description."""
    line = next(line for line in readme.split("\n") if line.startswith(f"| `{folder}` |"))
    cells = line.split(" | ")
    cells[1] += f" (`{word}`)"
    return readme.replace(line, " | ".join(cells))


class LayoutTable(unittest.TestCase):
    """The layout table's descriptions against what their folders hold."""

    def setUp(self):
        with open(os.path.join(ROOT, "README.md")) as f:
            self.readme = f.read()
        self.scripts = "".join(script for _, script, _ in examples.examples(self.readme))

    def tree_without(self, removed):
        """A tree of links to the checkout's, without the folder `removed`."""
        root = tempfile.mkdtemp(prefix="layout-")
        self.addCleanup(shutil.rmtree, root)
        real, mine = ROOT, root
        *above, last = removed.split("/")
        for part in above + [None]:
            for entry in os.listdir(real):
                if entry != (part or last):
                    os.symlink(os.path.join(real, entry), os.path.join(mine, entry))
            if part:
                real, mine = os.path.join(real, part), os.path.join(mine, part)
                os.mkdir(mine)
        return root

    def test_the_readme_passes(self):
        self.assertEqual(examples.check_layout(self.readme, self.scripts), [])

    def test_a_name_its_folder_does_not_hold_is_named(self):
        cases = [
            ("a platform folder", "platform", "printer"),
            ("a kit layer", "cad/kit", "brep"),
            ("a program", "tools/localsetup", "localsetup-apply"),
            ("a program of another folder", "services/pdf", "Pixelpress"),
            ("a library of another folder", "imaging/components/lzw", "libpxmed.so"),
            ("a library its target does not make", "tools/hostaddons", "libchildproc.so"),
            ("a target another folder defines", "services/cad", "pxcore"),
            ("a header", "cad/dgn/include", "<dgn/dgn_all.h>"),
            ("a prefix no source defines", "imaging/processing", "PX_QQ_"),
            ("a file", "imaging/formats", "FORMATS.md"),
            ("an area of another folder", "cad/dgn/v7", "dgn_text"),
            ("a word of no form the check knows", "imaging/core", "pxcore()"),
        ]
        for name, folder, word in cases:
            with self.subTest(name):
                self.assertEqual(examples.check_layout(with_word(self.readme, folder, word), self.scripts),
                                 [f"the layout table says {folder} holds `{word}`, which it does not"])

    def test_every_area_of_a_folder_of_several_is_named(self):
        def named(folder, *libraries):
            return [f"the layout table does not name {folder}'s area `{lib}`" for lib in libraries]

        cases = [
            ("cad/dgn/v7", "`dgn_v7_convert`", named("cad/dgn/v7", "dgn_v7_convert")),
            ("cad/dgn/dimensions", "`dgn_dimension_text`", named("cad/dgn/dimensions", "dgn_dimension_text")),
            ("cad/dgn/text", "`dgn_text_drawing`", named("cad/dgn/text", "dgn_text_drawing")),
            ("cad/dgn/drawing", "`dgn_gradient`", named("cad/dgn/drawing", "dgn_gradient")),
        ]
        for folder, cut, want in cases:
            with self.subTest(folder):
                line = next(line for line in self.readme.split("\n") if line.startswith(f"| `{folder}` |"))
                edited = self.readme.replace(line, line.replace(cut, "the rest"))
                self.assertEqual(examples.check_layout(edited, self.scripts), want)

    def test_what_a_folder_s_cmake_lists_define(self):
        root = tempfile.mkdtemp(prefix="layout-")
        self.addCleanup(shutil.rmtree, root)
        os.makedirs(os.path.join(root, "area", "sub", "include", "area"))
        with open(os.path.join(root, "area", "sub", "include", "area", "area.h"), "w") as f:
            f.write("#define AREA_LIMIT 4\n")
        with open(os.path.join(root, "area", "CMakeLists.txt"), "w") as f:
            f.write("""add_library(plugin MODULE a.cpp)  # not add_executable(ghost x.cpp)
set_target_properties(plugin PROPERTIES PREFIX "" OUTPUT_NAME "plug" SUFFIX ".node")
# add_executable(old-tool main.cpp)
add_executable(tool main.cpp)
set_target_properties(tool PROPERTIES OUTPUT_NAME tool-run)
if((A) AND B)
  add_test(NAME t COMMAND tool FAIL_REGULAR_EXPRESSION "# (fail) [1-9]")
  add_library(core STATIC c.cpp)
endif()
add_library(${name} SHARED x.cpp)
set_target_properties(elsewhere PROPERTIES OUTPUT_NAME far)
""")
        parts = examples.Parts("area", root)
        cases = [
            ("plug.node", True), ("libplugin.so", False), ("plugin", True), ("tool", True), ("tool-run", True),
            ("ghost", False), ("old-tool", False), ("core", True), ("libcore.a", True), ("${name}", False),
            ("far", False), ("elsewhere", False), ("sub", True), ("include", False), ("<area/area.h>", True),
            ("area.h", True), ("<area.h>", False), ("AREA_", True), ("LIMIT_", False),
        ]
        for word, held in cases:
            with self.subTest(word):
                self.assertEqual(examples.holds(parts, word), held)

    def test_a_removed_folder_fails_its_row(self):
        cases = [
            ("platform/gdi", ["the layout table says platform holds `gdi`, which it does not"]),
            ("cad/kit/gs", ["the layout table says cad/kit holds `gs`, which it does not"]),
            ("tools/hostaddons/pathstat", [f"the layout table says tools/hostaddons holds `{w}`, which it does not"
                                           for w in ("pathstat-run", "libpathstat.so")]),
            ("services/testservice", ["the layout table names services/testservice, which does not exist"]),
        ]
        for removed, want in cases:
            with self.subTest(removed):
                self.assertEqual(examples.check_layout(self.readme, self.scripts, self.tree_without(removed)), want)


if __name__ == "__main__":
    unittest.main()
