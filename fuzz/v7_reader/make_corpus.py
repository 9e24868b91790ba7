#!/usr/bin/env python3
"""Writes the seed corpus: small V7 designs made here (settings element, lines with linkages,
complex shapes, cells, text nodes, raster runs, DgnStore components, reference orders, named
levels) and cut or damaged copies of them, so that no binary is checked in."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def word(w):
    return struct.pack("<H", w & 0xFFFF)


def long_(v):  # high word first
    v &= 0xFFFFFFFF
    return word(v >> 16) + word(v)


def rng(v):
    return long_((v & 0xFFFFFFFF) ^ 0x80000000)


def element(header, rest):
    if len(rest) % 2:
        rest += b"\0"
    return word(header) + word(len(rest) // 2) + rest


def hw(t, level, complex_=False, deleted=False):
    return (t << 8) | level | (0x80 if complex_ else 0) | (0x8000 if deleted else 0)


def disp(t, level=1, body=b"", links=b"", colour=0, complex_=False, deleted=False):
    if len(body) % 2:
        body += b"\0"
    rest = b"".join(rng(v) for v in (0, 0, 0, 100, 100, 0)) + word(0)
    rest += word(2 + len(body) // 2 if links else 0) + word(0x800 if links else 0) + word(colour << 8)
    return element(hw(t, level, complex_, deleted), rest + body + links)


def user_link(uid, body):
    words = 2 + len(body) // 2
    total = (words + 3) // 4 * 4
    return bytes([total - 1, 0x10]) + word(uid) + body + b"\0" * (2 * (total - words))


def settings(is3d=False):
    rest = bytearray(1532)
    rest[1108:1116] = long_(10) + long_(100)
    return element(0x09C8 if is3d else 0x0908, bytes(rest))


def line(level=1, complex_=False, deleted=False, links=b""):
    return disp(3, level, b"".join(long_(v) for v in (0, 0, 10, 10)), links, complex_=complex_, deleted=deleted)


def complex_shape(parts):
    body = word(0) + word(len(parts))
    return disp(14, 2, body) + b"".join(parts)


def cell(parts):
    body = word(0) + word(1683) + word(0) + word(0) + b"\xff" * 8 + bytes(32)
    head = bytearray(disp(2, 1, body))
    words = (len(head) - 38 + sum(len(p) for p in parts)) // 2
    head[36:38] = word(words)
    return bytes(head) + b"".join(parts)


def store(short, size, extra):
    body = bytes(4) + struct.pack("<IIII", size, 2, 3, short)
    if short == 0:
        body += struct.pack("<III", 5, 6, 7)
    return disp(38, 1, body + bytes(range(extra % 256)) * 1)


def ref_order():
    b = bytearray(46)
    b[32:36] = b"cTxU"
    return element(hw(66, 25), bytes(b) + bytes([7, 0, 3, 0]))


END = b"\xff\xff"


def designs():
    fill = user_link(65, word(1) + word(0x0802) + word(9))
    db = bytes([0, 0x80]) + word(12) + word(0x0203) + word(1)
    style = user_link(31225, rng(5) + rng(0x90001) + bytes(16) + long_(400))
    text = user_link(32980, word(0xF) + struct.pack("<iii", 1000, 90 * 360000, 500))
    pattern = user_link(32040, word(0x1821) + word(0) + bytes(8) + long_(1683) + bytes(16) + bytes(12))
    vertex = user_link(20905, word(4) + word(0) + word(1) + word(2) + word(3) + word(4))
    basic = settings() + line(links=fill + db) + line(links=style + text) + line(links=pattern + vertex) + END
    yield "linkages.dgn", basic
    yield "linkages3d.dgn", settings(True) + line(links=pattern + vertex) + END
    yield "complex.dgn", settings() + complex_shape([line(2, True), line(3, True, True), line(4, True)]) + line(5) + END
    yield "cell.dgn", settings() + cell([line(7, True), line(8, True)]) + line() + END
    raster = bytearray(disp(87, 1, bytes(16)))
    run = disp(88, 1, bytes(12)) * 2
    after = line(6)
    words = (len(raster) - 40 + len(run) + len(after)) // 2
    raster[36:40] = long_(words)
    yield "raster.dgn", settings() + bytes(raster) + run + after + disp(88, 1, bytes(4)) + line() + END
    yield "store.dgn", settings() + store(1, 100, 102) + store(0, 10, 14) + store(1, 0xFFFFFFF0, 8) + END
    yield "settings_records.dgn", (settings() + element(hw(66, 6), bytes(20)) + element(hw(66, 6), bytes(30)) + ref_order()
                          + element(hw(66, 9), bytes(10)) + element(hw(66, 24), bytes(10))
                          + disp(5, 1, word(0) + bytes(768)) + element(hw(8, 0), bytes(6)) + END)
    yield "cut.dgn", basic[: len(basic) - 7]
    yield "odd.dgn", settings() + line() + b"\x03"
    nested = line(1, True)
    for _ in range(80):
        nested = disp(12, 1, word(0) + word(1), complex_=True) + nested
    yield "nested.dgn", settings() + nested + END
    # The design-level records the conversion reads: level symbology, named levels (one name given
    # twice, one number twice), a colour table; and a design whose first element is a 5/8 header.
    symbology = element(hw(10, 0), bytes(20) + rng(1 << 18) + b"".join(word(0x0A1B * (i % 3)) for i in range(64)))
    entry = lambda n, name: word(n) + name.ljust(16, b"\0") + bytes(18) + b"desc".ljust(32, b"\0") + bytes(34) + word(0)
    named = disp(66, 6, word(0) + word(0) + word(3) + entry(3, b"ROADS") + entry(7, b"ROADS") + entry(3, b"X"))
    colours = disp(5, 1, word(0) + bytes(range(256)) * 3 + word(4) + b"name")
    yield "levels_colours.dgn", settings() + symbology + named + colours + line(0) + line(63) + END
    yield "old_header.dgn", element(hw(5, 8), bytes(40)) + line(2) + END


def graphic_designs():
    """The graphic families and their damaged counts, from the V7 test-design generator."""
    import sys
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cad", "dgn", "testdata",
                                    "gen"))
    import make_v7
    yield "graphics2d.dgn", make_v7.graphics(False)
    yield "graphics3d.dgn", make_v7.graphics(True)
    yield "points3d.dgn", make_v7.point_strings(True)
    yield "fractions.dgn", make_v7.fractions()
    yield "options.dgn", make_v7.text_options()
    yield "store_cell.dgn", make_v7.store_cell()
    yield "texts.dgn", make_v7.texts()
    yield "library.cel", make_v7.library()
    for name, data in make_v7.hostile():
        yield name, data


def view_designs():
    """Saved views with a TCB extension and a view layout, custom line style definitions, every
    linkage kind, and their cut and overstated forms, from the V7 views generator."""
    import sys
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cad", "dgn", "testdata",
                                    "gen"))
    import v7_views_gen
    yield "views3d.dgn", v7_views_gen.views()
    yield "view_corner.dgn", v7_views_gen.corner()
    yield "linkage_kinds.dgn", v7_views_gen.linkages()
    for name, data in v7_views_gen.hostile():
        yield name, data


def main():
    os.makedirs(HERE, exist_ok=True)
    for name, data in list(designs()) + list(graphic_designs()) + list(view_designs()):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
