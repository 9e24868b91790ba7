"""Raster header fixtures (types 87 and 88), in OUTDIR/raster_header/, with the reference image of
each header: what a reader must see, written as netpbm files independently of the design.

One picture P of W x H pixels (a frame, a disc and a diagonal; pixel (x, y) counted from the top
left) is stored in every encoding. Two-colour formats hold 1 for a set pixel; the reference PBM
has 1 (black) there, as the decoded BMP's palette has entry 1 black. Format 2 stores per pixel its
colour index plus 1 (index (x * 7 + y * 3) % 254); the reference PPM has the colour of that index
from the design's colour table (make_v8.color_table_entry).

Encodings of P (pixel i of a component at column x0, row y0):
  format 1  bit (i mod 8) from the low bit of byte i / 8, pixel count in the component
  format 9  16-bit run lengths, alternately of 0 and 1, starting with 0
  format 2  one byte a pixel
  rows      (flag bit 2 set) pixel i at (x0 + i mod W, y0 + i div W)
  columns   (flag bit 2 clear) pixel i at (x0 + i div H, y0 + i mod H); formats 1 and 2 show a
            column-scanned pixel (c, r) at (W - 1 - c, H - 1 - r) (turned half a turn), format 9
            at (c, r): the generator stores P so that every header shows P.

  header.dgn    2D: formats 1, 2 and 9 by rows and by columns (handles 1100 .. 1600), and a format-1
                header by rows with the polarity flag set (1700); the rows come in components of
                one to three rows
  header3d.dgn  3D: format 1 by rows (1100) and format 9 by columns (1200)
  hostile.dgn   65535 x 65535 (E10); runs past the row and past the pixel count (E20); components
                out of order with one missing (E30); a component claiming more pixels than its
                data holds (E40)
  refs.txt      one line a header: design, handle in hex, reference file, polarity inverted (0/1)

Lengths are UORs, 10,000 a metre.
"""

import math
import os
import shutil
import struct
import subprocess
import sys

UORS = 10000
W, H = 37, 23
# Colour index bytes (index + 1): 200 (200, 88, 55) on 10 (10, 30, 245) in the designs' table.
FG, BG = 201, 11
HOSTILE_W, HOSTILE_H = 16, 6


def picture(x, y, w=W, h=H):
    if x == 0 or y == 0 or x == w - 1 or y == h - 1:
        return 1
    if (x - 22) ** 2 + (y - 11) ** 2 <= 36:
        return 1
    return 1 if x == y + 3 else 0


def palette_index(x, y):
    return (x * 7 + y * 3) % 254


def stored_pixel(fmt, horizontal, c, r, value_at, w=W, h=H):
    """The value the data holds at raster column c, row r so that the header shows value_at."""
    if horizontal or fmt == 9:
        return value_at(c, r)
    return value_at(w - 1 - c, h - 1 - r)


def pack_bits(values):
    out = bytearray((len(values) + 7) // 8)
    for i, v in enumerate(values):
        if v:
            out[i // 8] |= 1 << (i % 8)
    return bytes(out)


def run_lengths(values):
    runs, current, n = [], 0, 0
    for v in values:
        if v == current:
            n += 1
        else:
            runs.append(n)
            current, n = v, 1
    runs.append(n)
    return b"".join(struct.pack("<H", r) for r in runs)


def flags_word(fmt, horizontal, origin=0, transparent=False, polarity=False):
    return origin | (4 if horizontal else 0) | (fmt << 3) | (0x200 if transparent else 0) | (0x400 if polarity else 0)


def component(v8, handle, flags, column, row, count, data, is3d=False, fg=FG, bg=BG, linkages=b""):
    body = struct.pack("<HHBBHHH", flags, 0, bg, fg, column, row, count) + data
    if len(body) % 2:
        body += b"\0"
    disp = v8.display_record(props=0x0800 if is3d else 0)
    return v8.element_record(88, 0x5000, 1, handle, display=disp, body=body, linkages=linkages)


def header(v8, handle, flags, w, h, origin, pixel, components, is3d=False, fg=None, bg=None, vertices=(), word_b=0x1234,
           word_c=0x5678, value_a=0.0):
    fg, bg = FG if fg is None else fg, BG if bg is None else bg
    body = struct.pack("<HHBBHHHdd3d", flags, word_b, bg, fg, w, h, word_c, value_a, pixel, *origin)
    body += struct.pack("<II", len(vertices), 0)
    for p in vertices:
        body += struct.pack("<3d" if is3d else "<2d", *(p[:3] if is3d else p[:2]))
    x0, y0 = origin[0], origin[1]
    lo = (int(x0), int(y0 - h * pixel))
    hi = (int(x0 + w * pixel), int(y0))
    disp = v8.display_record(props=0x0800 if is3d else 0, rng=(lo[0], lo[1], 0, hi[0], hi[1], 0))
    return [v8.element_record(87, 0x3000, 1, handle, display=disp, count=len(components), body=body)] + components


def pieces(fmt, horizontal, value_at, w=W, h=H, per=(1, 2, 3)):
    """((column, row), count, data) of the components storing value_at, one to three lines each."""
    lines = h if horizontal else w
    length = w if horizontal else h
    out, line, k = [], 0, 0
    while line < lines:
        take = min(per[k % len(per)], lines - line)
        k += 1
        values = []
        for j in range(line, line + take):
            for i in range(length):
                c, r = (i, j) if horizontal else (j, i)
                values.append(stored_pixel(fmt, horizontal, c, r, value_at, w, h))
        if fmt == 1:
            data = pack_bits(values)
        elif fmt == 9:
            data = run_lengths(values)
        else:
            data = bytes(v + 1 for v in values)
        out.append(((0, line) if horizontal else (line, 0), len(values), data))
        line += take
    return out


def encoded(v8, handle, fmt, horizontal, w, h, value_at, is3d=False, rows_per_component=(1, 2, 3), polarity=False):
    """The components of a header storing value_at in that format and scan direction."""
    flags = flags_word(fmt, horizontal, polarity=polarity)
    return [component(v8, handle + 1 + n, flags, column, row, count, data, is3d)
            for n, ((column, row), count, data) in enumerate(pieces(fmt, horizontal, value_at, w, h,
                                                                    rows_per_component))]


def write_pbm(path, w, h, value_at, invert=False):
    with open(path, "w") as f:
        f.write(f"P1\n{w} {h}\n")
        for y in range(h):
            f.write(" ".join(str(value_at(x, y) ^ int(invert)) for x in range(w)) + "\n")


def write_ppm(path, v8, w, h):
    with open(path, "w") as f:
        f.write(f"P3\n{w} {h}\n255\n")
        for y in range(h):
            f.write(" ".join("%d %d %d" % v8.color_table_entry(palette_index(x, y)) for x in range(w)) + "\n")


def design(v8, tmp, out, name, graphic, is3d):
    root = f"{tmp}/{name}"
    model = (0, "Raster headers", "", 0, is3d, "m", "mm", "m", float(UORS), None)
    v8.load_folder(root, graphic=graphic, model=model)
    nonmodel = v8.nonmodel_records()
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()] + nonmodel[:1] +
                                                   [v8.color_table_record(0x3F0)] + nonmodel[1:]))
    v8.pack_folder(root, f"{out}/{name}")


def bits_of(x, y):
    return picture(x, y)


def make_headers(out, tmp, v8):
    out = f"{out}/raster_header"
    os.makedirs(out, exist_ok=True)
    m = UORS
    write_pbm(f"{out}/picture.pbm", W, H, bits_of)
    write_pbm(f"{out}/picture_inverted.pbm", W, H, bits_of, invert=True)
    write_ppm(f"{out}/palette.ppm", v8, W, H)
    refs = []
    graphic = []
    cases = [(0x1100, 1, True), (0x1200, 1, False), (0x1300, 2, True), (0x1400, 2, False), (0x1500, 9, True),
             (0x1600, 9, False)]
    for n, (handle, fmt, horizontal) in enumerate(cases):
        value_at = (lambda x, y: palette_index(x, y)) if fmt == 2 else bits_of
        origin = ((n % 3) * 5.0 * m, (n // 3) * -4.0 * m + 3.0 * m, 0.0)
        comps = encoded(v8, handle, fmt, horizontal, W, H, value_at)
        graphic += header(v8, handle, flags_word(fmt, horizontal), W, H, origin, 0.1 * m, comps)
        refs.append(("header.dgn", handle, "palette.ppm" if fmt == 2 else "picture.pbm", 0))
    # Polarity set: the same data, decoded (and drawn) without inversion.
    comps = encoded(v8, 0x1700, 1, True, W, H, bits_of, polarity=True)
    # Its vertices (model places) clip it to a triangle: the top edge and the right one.
    graphic += header(v8, 0x1700, flags_word(1, True, polarity=True), W, H, (15.0 * m, 3.0 * m, 0.0), 0.1 * m, comps,
                      vertices=[(15.0 * m, 3.0 * m), (18.7 * m, 3.0 * m), (18.7 * m, 0.7 * m)])
    refs.append(("header.dgn", 0x1700, "picture.pbm", 0))
    design(v8, tmp, out, "header.dgn", graphic, False)

    graphic = header(v8, 0x1100, flags_word(1, True), W, H, (0.0, 3.0 * m, 0.0), 0.1 * m,
                     encoded(v8, 0x1100, 1, True, W, H, bits_of, is3d=True), is3d=True)
    graphic += header(v8, 0x1200, flags_word(9, False), W, H, (5.0 * m, 3.0 * m, 0.0), 0.1 * m,
                      encoded(v8, 0x1200, 9, False, W, H, bits_of, is3d=True), is3d=True)
    refs += [("header3d.dgn", 0x1100, "picture.pbm", 0), ("header3d.dgn", 0x1200, "picture.pbm", 0)]
    design(v8, tmp, out, "header3d.dgn", graphic, True)

    make_hostile(out, tmp, v8)
    os.makedirs(f"{out}/records", exist_ok=True)
    seeds = seed_records(v8)
    for name, record in seeds.items():
        v8.write(f"{out}/records/{name}.rec", record)
    with open(f"{out}/records/list.txt", "w") as f:
        f.write("".join(f"{name}.rec\n" for name in seeds))
    with open(f"{out}/refs.txt", "w") as f:
        for d, h, ref, inv in refs:
            f.write(f"{d} {h:X} {ref} {inv}\n")


def hostile_picture(x, y):
    return (x + y) % 2


def make_hostile(out, tmp, v8):
    m = UORS
    w, h = HOSTILE_W, HOSTILE_H
    graphic = []
    # A header of 65535 x 65535 pixels: 512 MiB of BMP rows, refused before anything is allocated.
    graphic += header(v8, 0xE10, flags_word(1, True), 65535, 65535, (0.0, 0.0, 0.0), 1.0,
                      [component(v8, 0xE11, flags_word(1, True), 0, 0, 8, b"\xff\0")])
    # Runs: 20 pixels of 0 then 100 of 1 for a component of 2 rows (32 pixels): the runs cross the
    # row and stop at the component's pixel count; a last run of 65535 pixels stops there too.
    runs = struct.pack("<HHH", 20, 100, 65535)
    graphic += header(v8, 0xE20, flags_word(9, True), w, h, (0.0, -2.0 * m, 0.0), 0.1 * m,
                      [component(v8, 0xE21, flags_word(9, True), 0, 1, 2 * w, runs),
                       component(v8, 0xE22, flags_word(9, True), 0, 5, 65535, struct.pack("<HH", 3, 65535))])
    # Rows 3, 0, 1 (row 2 missing and rows 4, 5 never stored): the rows land where their offsets say.
    def row(r):
        return pack_bits([hostile_picture(x, r) for x in range(w)])
    graphic += header(v8, 0xE30, flags_word(1, True), w, h, (0.0, -4.0 * m, 0.0), 0.1 * m,
                      [component(v8, 0xE31 + i, flags_word(1, True), 0, r, w, row(r)) for i, r in enumerate([3, 0, 1])])
    # 96 pixels claimed, 2 bytes of data (16 pixels): the first row only.
    graphic += header(v8, 0xE40, flags_word(1, True), w, h, (0.0, -6.0 * m, 0.0), 0.1 * m,
                      [component(v8, 0xE41, flags_word(1, True), 0, 0, w * h, b"\xff\xff")])
    design(v8, tmp, out, "hostile.dgn", graphic, False)
    # The references of what the hostile headers decode to.
    def e20(x, y):
        j = (y - 1) * w + x
        if 1 <= y <= 2:
            return 0 if j < 20 else 1
        if y == 5:
            return 0 if x < 3 else 1
        return 0
    write_pbm(f"{out}/hostile_runs.pbm", w, h, e20)
    write_pbm(f"{out}/hostile_rows.pbm", w, h, lambda x, y: hostile_picture(x, y) if y in (0, 1, 3) else 0)
    write_pbm(f"{out}/hostile_short.pbm", w, h, lambda x, y: 1 if y == 0 else 0)


def seed_records(v8):
    """Single records for the element record fuzzer: a header of each format with a component, a
    65535 x 65535 header, a component cut short."""
    seeds = {}
    for fmt in (1, 2, 9):
        recs = header(v8, 0x1100, flags_word(fmt, fmt != 9), 8, 2, (0.0, 0.0, 0.0), 1.0,
                      encoded(v8, 0x1100, fmt, fmt != 9, 8, 2, lambda x, y: (x + y) % 2))
        seeds[f"raster_header_format{fmt}"] = recs[0]
        seeds[f"raster_component_format{fmt}"] = recs[1]
    seeds["raster_header_huge"] = header(v8, 0xE10, flags_word(1, True), 65535, 65535, (0.0, 0.0, 0.0), 1.0, [])[0]
    seeds["raster_data_cut"] = v8.element_record(88, 0x5000, 1, 0xE11, display=v8.display_record(),
                                                      body=b"\x0c\x00\x00\x00")
    # Data of 4 bytes, then a string linkage the data must not take in.
    seeds["raster_component_linked"] = component(v8, 0xE12, flags_word(1, True), 0, 0, 32, b"\x01\x02\x03\x04",
                                                 linkages=v8.string_linkage(1, "kept"))
    # A 3D header with three vertices and an odd-data component.
    seeds["raster_header3d_vertices"] = header(v8, 0xE13, flags_word(2, True), 3, 1, (1.0, 2.0, 3.0), 0.5, [],
                                               is3d=True, vertices=[(0, 0, 0), (3, 0, 0), (3, 1, 0)])[0]
    seeds["raster_component_odd"] = component(v8, 0xE14, flags_word(2, True), 0, 0, 3, b"\x05\x06\x07")
    return seeds


# ---- V7 ----

def v7_raster(v7, design, fmt, horizontal, origin, pixel, value_at, vertices=()):
    """A V7 raster header and its data elements; lengths in units of resolution."""
    flags = flags_word(fmt, horizontal)
    parts = []
    for (column, row), count, data in pieces(fmt, horizontal, value_at):
        body = v7.word(flags) + bytes([BG, FG]) + v7.word(column) + v7.word(row) + v7.word(count) + data
        parts.append(design.element(88, 1, body, [], complex_=True))
    body = v7.long_(0) + v7.word(flags) + bytes([BG, FG]) + v7.word(W) + v7.word(H)
    body += v7.long_(0x80000000) + v7.vax(0.0) + v7.vax(pixel)
    body += b"".join(v7.long_(round(v)) for v in origin)
    body += v7.word(len(vertices))
    body += b"".join(design.coords(p) for p in vertices)
    corner = (origin[0] + W * pixel, origin[1] - H * pixel)
    head = bytearray(design.element(87, 1, body, [origin[:2], corner]))
    head[36:40] = v7.long_((len(head) - 40 + sum(len(p) for p in parts)) // 2)
    return bytes(head) + b"".join(parts)


def v7_text(text, width):
    data = text.encode("latin-1") + b"\0"
    return data + bytes(max(0, width - len(data)))


def v7_reference(v7, design, name, origin, extent, colour_index, views, components, cut_description=False):
    """A V7 raster reference (type 90) with components (kind, long2) of kind 1 or 2; with
    cut_description the description fills the rest of the element without its zero byte."""
    parts = []
    for kind, long2 in components:
        body = bytes([kind, 0])
        if kind == 1:
            body += v7.long_(0x80000000 ^ 5) + v7.long_(0x80000000 ^ long2) + b"\x02"
        else:
            body += v7.long_(0x80000000) + b"\0"
        parts.append(design.element(90, 1, body, [], complex_=True))
    body = v7.long_(0) + bytes([components[-1][0] if components else 0, 1]) + v7_text(name, 66)
    body += bytes([0, colour_index]) + v7.long_(0)
    body += b"".join(v7.vax(v) for v in origin) + v7.vax(extent[0]) + v7.vax(extent[1])
    body += v7_text("logical", 24)
    if cut_description:
        body += b"D" * 44
    else:
        body += v7_text("a description", 42) + v7.word(views) + v7.vax(0.0) + struct.pack("<dd", 1.0, 1.0)
    corner = (origin[0] + extent[0], origin[1] + extent[1])
    head = bytearray(design.element(90, 1, body, [origin[:2], corner]))
    end = len(head) + sum(len(p) for p in parts)
    head[36:40] = v7.long_((end - 39) // 2)
    return bytes(head) + b"".join(parts)


def make_v7_rasters(out):
    """raster2d.dgn: format 9 by rows and by columns, format 2 by rows and by columns (odd counts
    padded); raster3d.dgn: format 9 by rows. Pixels of 1000 units of resolution."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import make_v7 as v7
    out = f"{out}/raster_header"
    os.makedirs(out, exist_ok=True)
    pixel = 1000.0
    d = v7.Design(False)
    for n, (fmt, horizontal) in enumerate([(9, True), (9, False), (2, True), (2, False)]):
        value_at = (lambda x, y: palette_index(x, y)) if fmt == 2 else bits_of
        d.add(v7_raster(v7, d, fmt, horizontal, (n * 50000.0, 30000.0, 0.0), pixel, value_at,
                        vertices=[(0, 30000), (37000, 30000), (37000, 7000)] if n == 0 else ()))
    with open(f"{out}/raster2d.dgn", "wb") as f:
        f.write(d.bytes())
    # raster_refs.dgn: references with a kind-1 component of colour 8 (index 7) and views 0 and 2,
    # colour 0 (index 255), a kind-2 component (no colours), none, a description cut by the
    # element's end, and a line after them all.
    d = v7.Design(False)
    d.add(v7_reference(v7, d, "picture.png", (1000.0, 2000.0, 0.0), (37000.0, 23000.0), 3, 0xA000, [(2, 0), (1, 8)]))
    d.add(v7_reference(v7, d, "second.png", (0.0, 0.0, 0.0), (1000.0, 1000.0), 4, 0xFF1B, [(1, 0)]))
    d.add(v7_reference(v7, d, "third.png", (0.0, 0.0, 0.0), (1000.0, 1000.0), 4, 0xFF1B, [(2, 0)]))
    d.add(v7_reference(v7, d, "alone.png", (0.0, 0.0, 0.0), (1000.0, 1000.0), 4, 0xFF1B, []))
    d.add(v7_reference(v7, d, "cut.png", (0.0, 0.0, 0.0), (1000.0, 1000.0), 4, 0, [], cut_description=True))
    d.add(d.line((0, 0), (1000, 1000)))
    with open(f"{out}/raster_refs.dgn", "wb") as f:
        f.write(d.bytes())
    d = v7.Design(True)
    d.add(v7_raster(v7, d, 9, True, (0.0, 30000.0, 0.0), pixel, bits_of))
    with open(f"{out}/raster3d.dgn", "wb") as f:
        f.write(d.bytes())


# ---- OLE frames ----

OLE_LINKAGE = 45086
PIECE = 130870
ITEM_STREAM = 300 * 1024


def ole_checksum(data):
    """The exclusive-or of the little-endian 32-bit words, then of the 1 to 3 bytes left."""
    words = len(data) // 4
    value = 0
    for (w,) in struct.iter_unpack("<I", data[:4 * words]):
        value ^= w
    tail = data[4 * words:]
    return value ^ int.from_bytes(tail, "little") if tail else value


def ole_item(tmp, name, size):
    """An OLE compound file made by gsf holding one stream CONTENTS of `size` bytes."""
    folder = f"{tmp}/{name}_item"
    os.makedirs(folder, exist_ok=True)
    with open(f"{folder}/CONTENTS", "wb") as f:
        f.write(bytes((i * 131 + (i >> 9)) & 0xFF for i in range(size)))
    target = f"{tmp}/{name}.ole"
    subprocess.run(["gsf", "createole", target, "CONTENTS"], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(target, "rb") as f:
        return f.read()


def ole_linkage(v8, mode, width, height, item_value=1, link_value=0):
    flags = 2 | (0x20 if mode == 0 else 0) | (0x40 if mode == 2 else 0)
    data = struct.pack("<7I", 2, 0, item_value, width, height, link_value, flags) + bytes(40)
    return v8.user_linkage(OLE_LINKAGE, data)


def ole_pieces(v8, first_handle, item, order=None, drop=(), overstate=()):
    """The store components of the item's pieces (in `order` of their indexes, some dropped, some
    claiming 65536 bytes more than they hold)."""
    chunks = [item[i:i + PIECE] for i in range(0, len(item), PIECE)]
    records = {}
    for i, chunk in enumerate(chunks):
        if i == 0:
            checksum = ole_checksum(item) if len(chunks) >= 2 else 0
            body = struct.pack("<II5I", len(chunks) - 1, 0, 0x4F6C6520, 0x4F6C6553, checksum, len(item), len(chunk))
        else:
            body = struct.pack("<II", len(chunk) + (65536 if i in overstate else 0), i)
        body += chunk + (b"\0" if len(chunk) % 2 else b"")
        records[i] = v8.element_record(38, 0x4000, 0, first_handle + i, body=body)
    return [records[i] for i in (order or range(len(chunks))) if i not in drop]


def ole_frame(v8, handle, corner, size, angle, mode, item, is3d=False, order=None, drop=(), overstate=()):
    w, h = size
    c, s = math.cos(angle), math.sin(angle)
    pts = [(corner[0] + c * x - s * y, corner[1] + s * x + c * y) for x, y in ((0, 0), (w, 0), (w, h), (0, h))]
    centre = (corner[0] + (c * w - s * h) / 2, corner[1] + (s * w + c * h) / 2, 0.0)
    shape = v8.drawn_record(v8.SHAPE, handle + 1, 1, pts, is3d, color=3)
    pieces = ole_pieces(v8, handle + 2, item, order, drop, overstate) if item else []
    o = tuple(v * UORS for v in centre)
    disp = v8.display_record(props=0xC200 | (0x0800 if is3d else 0), rng=v8.uor_range(pts, is3d))
    head = v8.element_record(v8.CELL, 0x3000, 0, handle, display=disp, count=1 + len(pieces),
                             body=v8.cell_body(o, is3d), linkages=ole_linkage(v8, mode, 4000, 3000))
    return [head, shape] + pieces


def make_ole(out, tmp, v8):
    out = f"{out}/ole"
    os.makedirs(out, exist_ok=True)
    big = ole_item(tmp, "big", ITEM_STREAM)
    small = ole_item(tmp, "small", 2000)
    v8.write(f"{out}/big.ole", big)
    with open(f"{out}/big.sum", "w") as f:
        f.write(f"{ole_checksum(big)} {len(big)}\n")
    graphic = []
    graphic += ole_frame(v8, 0x2100, (0, 0), (4, 3), 0.0, 0, big, order=[2, 0, 1])
    graphic += ole_frame(v8, 0x2200, (6, 0), (4, 3), 0.0, 1, small)
    graphic += ole_frame(v8, 0x2300, (13, 0), (4, 3), math.pi / 6, 2, small)
    graphic += ole_frame(v8, 0x2400, (0, 5), (4, 3), 0.0, 0, b"")
    graphic += ole_frame(v8, 0x2500, (6, 5), (4, 3), 0.0, 0, big, drop=(1,))
    graphic += ole_frame(v8, 0x2600, (12, 5), (4, 3), 0.0, 0, big, overstate=(1,))
    model = (0, "OLE frames", "", 0, False, "m", "mm", "m", float(UORS), None)
    root = f"{tmp}/ole.dgn"
    v8.load_folder(root, graphic=graphic, model=model)
    v8.pack_folder(root, f"{out}/ole.dgn")
    graphic = ole_frame(v8, 0x2100, (0, 0), (4, 3), 0.0, 0, small, is3d=True)
    model = (0, "OLE frames", "", 0, True, "m", "mm", "m", float(UORS), None)
    root = f"{tmp}/ole3d.dgn"
    v8.load_folder(root, graphic=graphic, model=model)
    v8.pack_folder(root, f"{out}/ole3d.dgn")


if __name__ == "__main__":
    import tempfile
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import make_v8
    work = tempfile.mkdtemp()
    try:
        make_headers(sys.argv[1], work, make_v8)
        make_ole(sys.argv[1], work, make_v8)
        make_v7_rasters(sys.argv[1])
    finally:
        shutil.rmtree(work)
