#!/usr/bin/python3
"""Design links on elements: lines of a model's graphic chunk that carry link trees as link-node
X-attributes (handler 0x56F50000), one "DgnLinkNode" XML text each.

  links_gen.py OUT   writes OUT/links/links.dgn and OUT/links/hostile_links.dgn

The XML is written here by hand, printed as a compact XML printer prints it (no declaration, no
white space between elements, an empty element as "<X />", the five markup characters and control
characters escaped in texts) and ended with CR LF, so a reader's text and its writer's text are
checked against another writer.

links.dgn: TREES, each on its line: every kind (an unknown handler among them), folders nested
three deep, empty texts, non-ASCII texts, numbers at the 32-bit limits; one tree stored as plain
UTF-16 text (envelope format 2), the others compressed (format 3); a line without links.

hostile_links.dgn: child ids that cycle, a chain of folders 10,000 deep, a 30-character moniker and
oddly spelt words, a text past the reader's 1 MiB cap, a text that is no XML beside a root whose
parent id is 10000 or more, and a tree whose nodes all list each other.
"""

import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_v8 as v8  # noqa: E402

HANDLER = 0x56F50000
NS = "BentleyDesignLinksPersistence.01.00"


def esc(text):
    out = []
    for c in text:
        if c == "&":
            out.append("&amp;")
        elif c == "<":
            out.append("&lt;")
        elif c == ">":
            out.append("&gt;")
        elif c == '"':
            out.append("&quot;")
        elif c == "'":
            out.append("&apos;")
        elif ord(c) < 32:
            out.append("&#x%02X;" % ord(c))
        else:
            out.append(c)
    return "".join(out)


def el(name, text=None, children="", attrs=""):
    """An element with escaped text or raw child markup; empty ones as the printer writes them."""
    inner = esc(text) if text else children
    return f"<{name}{attrs}>{inner}</{name}>" if inner else f"<{name}{attrs} />"


def moniker(file_name, full_path):
    return f"<MSDocMoniker><FileName>{file_name}</FileName><FullPath>{full_path}</FullPath></MSDocMoniker>"


# A node: (kind, name, fields); a folder's fields are its child nodes. The kinds' handler names
# and handler elements.
HANDLERS = {1: ("LinkFolder", None), 2: ("FileLink", "FileLink"), 3: ("ModelLink", "ModelLink"),
            4: ("RegionLink", "RegionLink"), 5: ("PDFRegion", "PDFRegionLink"), 6: ("ExcelSheet", "RegionLink"),
            7: ("WordHeading", "WordHeadingLink"), 8: ("WordRegion", "RegionLink"), 9: ("URLLink", "URLLink")}


def handler_children(kind, f):
    out = ""
    if 2 <= kind <= 8:
        out += el("Moniker", moniker(f.get("file", ""), f.get("path", "")))
    if kind in (3, 4, 6):
        out += el("ModelName", f.get("model", ""))
    if kind == 3:
        out += el("ModelType", f.get("type", ""))
    if kind in (4, 8):
        out += el("RegionName", f.get("region", "")) + el("RegionType", f.get("type", ""))
    if kind == 9:
        out += el("URL", f.get("url", ""))
    if kind == 5:
        out += el("PDFRegionInfoArray", children="".join(
            el("PDFRegionInfo", children=el("RegionName", n) + el("RegionType", t) +
               el("PDFRegionSequenceNumber", str(s))) for n, t, s in f.get("regions", [])))
    if kind == 7:
        out += el("WordHeadingInfoArray", children="".join(
            el("WordHeadingInfo", children=el("WordHeadingStyle", str(st)) + el("RegionName", n) +
               el("RegionType", t) + el("WordHeadingSequenceNumber", str(s)))
            for st, n, t, s in f.get("headings", [])))
    return out


def node_xml(kind, name, fields, parent, child_ids):
    handler = fields.get("handler", "") if kind == 0 else HANDLERS[kind][0]
    data = el("Name", name) + el("NodeType", "Branch" if kind == 1 else "Leaf") + el("Handler", handler)
    data += el("ParentAttrID", str(parent))
    if kind == 1:
        data += el("ChildList", children="".join(el("AttrID", str(c)) for c in child_ids))
    else:
        data += el("ValidFlag", "true" if fields.get("valid", True) else "false")
    if kind == 0:
        handler_data = fields.get("data", "")
    elif kind == 1:
        handler_data = ""
    else:
        handler_data = el(HANDLERS[kind][1], children=handler_children(kind, fields), attrs=f' xmlns="{NS}"')
    return "<DgnLinkNode>" + el("NodeData", children=data) + el("HandlerData", children=handler_data) + \
        "</DgnLinkNode>\r\n"


def tree_records(links, root_name=""):
    """The link-node records of a tree as a writer numbers them: the root folder 1 listing the links
    2, 3, ...; each folder's children breadth first after them. (attribute id, text)"""
    out = []  # [id, kind, name, fields, parent, child ids]
    root = [1, 1, root_name, {}, 0, []]
    out.append(root)
    queue = []
    next_id = 2

    def place(parent, node):
        nonlocal next_id
        kind, name, fields = node
        rec = [next_id, kind, name, fields, parent[0], []]
        parent[5].append(next_id)
        next_id += 1
        out.append(rec)
        if kind == 1:
            queue.append((rec, fields))

    for n in links:
        place(root, n)
    while queue:
        rec, children = queue.pop(0)
        for c in children:
            place(rec, c)
    return [(r[0], node_xml(r[1], r[2], r[3] if r[1] != 1 else {}, r[4], r[5])) for r in out]


def leaf(kind, name, **fields):
    return (kind, name, fields)


def folder(name, *children):
    return (1, name, list(children))


# (handle, root name, links, envelope format)
TREES = [
    (0xC01, "Project links", [
        leaf(2, "Plan", file="plan.dgn", path="C:\\p\\plan.dgn"),
        leaf(3, "Sheet A", file="a.dgn", path="C:\\p\\a.dgn", model="A1", type="Sheet"),
        leaf(4, "North view", file="a.dgn", path="C:\\p\\a.dgn", model="Default", region="North", type="View"),
        leaf(5, "Spec pages", file="spec.pdf", path="/srv/spec.pdf",
             regions=[("Doors", "Bookmark", 2), ("Windows", "Heading", -2147483648), ("Odd", "Chapter", 2147483647)]),
        leaf(6, "Costs", file="costs.xlsx", path="C:\\p\\costs.xlsx", model="Sheet2"),
        leaf(7, "Notes", file="notes.docx", path="C:\\p\\notes.docx",
             headings=[(1, "Scope", "Heading", 3), (-1, "Terms", "Bookmark", 0)]),
        leaf(8, "Clause", file="notes.docx", path="C:\\p\\notes.docx", region="c4", type="Bookmark"),
        leaf(9, "Site", url="http://example.org/?a=1&b=<2>"),
        leaf(0, "Odd", handler="ScannerLink", data='<Scan depth="2">kept</Scan>'),
        leaf(2, "Gone", file="old.dgn", path="old.dgn", valid=False),
        folder("More", leaf(2, "Inner", file="in.dgn", path="C:\\p\\in.dgn"),
               folder("Deeper", folder("Deepest", leaf(9, "Leaf", url="https://example.org/x")))),
    ], 3),
    (0xC02, "", [
        leaf(2, "", file="", path=""), leaf(3, "", file="", path="", model="", type=""),
        leaf(9, "", url=""), folder(""),
    ], 2),
    (0xC03, "Verkn\u00fcpfungen", [
        leaf(2, "\u56f3\u9762", file="pl\u00e4ne.dgn", path="C:\\\u00fc\\pl\u00e4ne.dgn"),
        leaf(9, "\U0001F517 \"quoted\" 'a' & b", url="https://example.org/\u00e9t\u00e9"),
        leaf(4, "Ref", file="r.dgn", path="r.dgn", model="M", region="R", type="Refernce"),
        leaf(4, "Spelt out", file="r.dgn", path="r.dgn", model="M", region="R", type="Reference"),
    ], 3),
]
PLAIN = 0xC04  # a line without links


def line(handle):
    return v8.drawn_record(v8.LINE, handle, 64, [(0, handle - 0xC00), (10, handle - 0xC00)], False,
                           component=False)


def xattrs_of(handle, records, fmt=3):
    return v8.xattr_set(handle, [(HANDLER, i, v8.xml_envelope(text, fmt), False) for i, text in records])


def links_design():
    graphic = [line(h) for h, _, _, _ in TREES] + [line(PLAIN)]
    sets = [xattrs_of(h, tree_records(links, root), fmt) for h, root, links, fmt in TREES]
    return graphic, sets


CHAIN = 10000


def raw(kind, name, parent, child_ids=(), fields=None):
    return node_xml(kind, name, fields or {}, parent, list(child_ids))


def hostile_design():
    sets = []
    # Child ids that cycle: 3 lists 2 (its parent) and 1 (the root).
    sets.append(xattrs_of(0xD01, [(1, raw(1, "", 0, [2])), (2, raw(1, "a", 1, [3])), (3, raw(1, "b", 2, [2, 1, 4])),
                                  (4, raw(9, "u", 3, fields={"url": "x"}))]))
    # A chain of folders CHAIN deep, the last holding a link.
    chain = [(i, raw(1, "f%d" % i, i - 1, [i + 1])) for i in range(1, CHAIN + 1)]
    chain.append((CHAIN + 1, raw(9, "end", CHAIN, fields={"url": "x"})))
    sets.append(xattrs_of(0xD02, chain))
    # A moniker of 30 characters, the correctly spelt region word, a capital valid flag.
    short = ("<DgnLinkNode><NodeData><Name>m</Name><Handler>FileLink</Handler><ParentAttrID>1</ParentAttrID>"
             "<ValidFlag>True</ValidFlag></NodeData><HandlerData><FileLink><Moniker>" + "x" * 30 +
             "</Moniker></FileLink></HandlerData></DgnLinkNode>\r\n")
    sets.append(xattrs_of(0xD03, [(1, raw(1, "", 0, [2, 3])), (2, short),
                                  (3, raw(4, "r", 1, fields={"type": "Reference", "file": "a", "path": "b"}))]))
    # A text past the 1 MiB cap (compressed, it is small in the file).
    big = raw(9, "n" * (1 << 20), 1, fields={"url": "x"})
    sets.append(xattrs_of(0xD04, [(1, raw(1, "", 0, [2, 3])), (2, big), (3, raw(9, "kept", 1, fields={"url": "y"}))]))
    # No XML; and a root whose parent id is 10000.
    sets.append(xattrs_of(0xD05, [(1, "<DgnLinkNode><NodeData>"), (2, raw(1, "", 10000, [3])),
                                  (3, raw(9, "u", 10001, fields={"url": "x"}))]))
    # Every node lists every other.
    ids = [1, 2, 3, 4]
    sets.append(xattrs_of(0xD06, [(i, raw(1, "n%d" % i, i - 1, ids)) for i in ids]))
    handles = [0xD01, 0xD02, 0xD03, 0xD04, 0xD05, 0xD06]
    return [line(h) for h in handles], sets


def make(out, tmp):
    folder_ = f"{out}/links"
    os.makedirs(folder_, exist_ok=True)
    for name, (graphic, sets) in (("links", links_design()), ("hostile_links", hostile_design())):
        root = f"{tmp}/{name}"
        v8.load_folder(root, graphic=graphic)
        v8.write(f"{root}/Dgn-Md/#000000/Dgn^GA/$1", v8.xattr_chunk(sets))
        v8.pack_folder(root, f"{folder_}/{name}.dgn")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tmp = tempfile.mkdtemp()
    try:
        make(sys.argv[1], tmp)
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
