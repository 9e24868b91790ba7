#!/usr/bin/python3
"""Dimensions and a dimension style whose stored linkages and flags a writer must give back as
they were stored, and the reader of what a save made of them, for dim_linkage_edits_test.cpp.

  dim_linkage_edits.py design GEN_DIR OUT      writes the design OUT with the V8 generator's packers
  dim_linkage_edits.py records FILE HANDLE...  reads FILE with olefile and zlib and prints, for each
                                               handle, its record's fixed bytes and its linkages

The design's default model holds dimension 0x6100, whose linkages have odd word counts, padding
that is not zero, and an info linkage with a reserved word, a presence bit without a field, stored
padding of its own and two bytes past it; dimension 0x6101, whose info linkage's fields leave no
padding (an odd word count) and is followed by an overall linkage. The dimension style table
holds style 0x6201 (entry 1) with text mode 0 in flag word A, and style 0x6202 (entry 2), the same
but for text mode 2.

The reader shares no code with the library: it walks each element chunk's records by their word
counts from offset 16 and each record's linkages by their header words, and fails (exit 1) when a
chunk does not inflate whole, a record runs past its chunk or a linkage past its record.
"""

import struct
import sys
import zlib

DIMENSION_LINKAGE = 22238


def block(data):
    """A 22238 linkage of `data` in the word form, its size the data's own."""
    assert len(data) % 2 == 0
    return struct.pack("<HH", ((len(data) + 2) // 2) | 0x1000, DIMENSION_LINKAGE) + data


# (name, data after the header word) of dimension 0x6100's linkages, in stored order.
ATTRIBUTES = struct.pack("<HH", 0x1007, 32980) + bytes(12)
FIRST = [
    # 26 bytes, 13 words: value A and B.
    ("overall", struct.pack("<HHIIdH", 0, 0x1111, 0x22222222, 6, 2.5, 7)),
    # 30 bytes, 15 words.
    ("point", struct.pack("<HI3Id", 2, 0x1E, 5, 6, 7, 8.5)),
    # 28 bytes of fields padded to 32 with bytes that are not zero.
    ("segment", struct.pack("<HHIIdI", 1, 0, 9, 3, -4.5, 77) + b"\x00\xee\x00\x01"),
    # 94 bytes, 47 words.
    ("text item", struct.pack("<HHIIhI2d4d", 5, 0, 11, 12, 8 * 4, 13, 1.5, -2.5, 0.5, 1.0, 2.0, 3.0) + b"12.5"
     + struct.pack("<H", 24) + ATTRIBUTES + struct.pack("<H", 4)),
    # Reserved word 0x1234ABCD; presence bits 0 and 5 (text mode 5, option word 1 0x8001) and 17
    # (no field); its padding 11 22 33 44 and two bytes past it: 26 bytes, 13 words.
    ("info", struct.pack("<HHII", 6, 4, 0x1234ABCD, 0x20021) + struct.pack("<HH", 5, 0x8001)
     + b"\x11\x22\x33\x44" + b"\x5a\x00"),
    ("segment flags", struct.pack("<HHI", 3, 0, 0x2A)),
]
# Dimension 0x6101: fields of 38 bytes (bits 0, 2, 6, 16, 18, 19), no padding: 54 bytes, 27 words.
SECOND = [
    ("info", struct.pack("<HHII", 6, 38, 0x55, 0x20F0045)
     + struct.pack("<HddddI", 1, 0.25, 1.0, 3.5, 2.0, 0xABCDEF)),
    ("overall", struct.pack("<HHIIdH", 0, 0, 0, 6, 1.5, 3)),
]


def design(gen, out):
    sys.path.insert(0, gen)
    import dims_gen
    import dimstyle_gen
    import make_v8 as v8

    records = []
    for n, linkages in enumerate((FIRST, SECOND)):
        kind = 1
        pts = dims_gen.kind_points(kind, False)
        _, options = dims_gen.kind_options(kind)
        body = dims_gen.dimension_body(kind, pts, options, False, font=0)
        disp = v8.display_record(props=3, color=1, rng=(0, 0, 0, 1000, 1000, 0))
        records.append(v8.element_record(dims_gen.DIMENSION, 0x1000, kind, 0x6100 + n, display=disp, body=body,
                                         linkages=b"".join(block(data) for _, data in linkages)))
    # Flag word A of a new style is 0xD0 (bits 4 and 7, text mode 2 in bits 5-6): 0x90 stores 0.
    styles = []
    for entry, flags_a in ((1, 0x90), (2, 0xD0)):
        body = bytearray(dimstyle_gen.style_block({"entry": entry}))
        struct.pack_into("<I", body, 0x30, flags_a)
        linkages = v8.string_linkage(1, "Mode%d" % (flags_a >> 5 & 3)) + dimstyle_gen.info_linkage(3)
        styles.append(dimstyle_gen.style_record(0x6200 + entry, bytes(body), linkages))
    table = v8.element_record(dimstyle_gen.TABLE, 0x2400, dimstyle_gen.KIND, 0x6200, count=len(styles),
                              body=b"\0" * 28)
    import tempfile
    import shutil
    tmp = tempfile.mkdtemp()
    try:
        v8.geometry_folder(f"{tmp}/d", False, graphic=records, fonts=[table] + styles)
        v8.pack_folder(f"{tmp}/d", out)
    finally:
        shutil.rmtree(tmp)


def linkage_size(word):
    if not word & 0x1000:
        return 8
    if not word & 0x4000:
        return (word & 0xFF) * 2 + 2
    return (2 << (word >> 8 & 0xF)) * (word & 0xFF)


class Framing(Exception):
    pass


def element_streams(ole):
    for entry in ole.listdir():
        name = entry[-1]
        if name.startswith("$") and (entry[-2] in ("Dgn^G", "Dgn^C") or entry[0] == "Dgn^Nm"):
            yield entry


def records(path):
    """{handle: record bytes} of every element chunk of the design."""
    import olefile
    ole = olefile.OleFileIO(path)
    out = {}
    for entry in element_streams(ole):
        data = ole.openstream(entry).read()
        try:
            inflated = zlib.decompressobj()
            body = inflated.decompress(data[16:]) if len(data) > 16 else b""
        except zlib.error as e:
            raise Framing("%s: %s" % ("/".join(entry), e))
        if len(data) > 16 and (not inflated.eof or inflated.unused_data):
            raise Framing("%s: the chunk does not inflate whole" % "/".join(entry))
        at = 0
        while at < len(body):
            if len(body) - at < 36:
                raise Framing("%s: a record header cut at %d" % ("/".join(entry), at))
            size = 4 + 2 * struct.unpack_from("<I", body, at + 8)[0]
            if size > len(body) - at:
                raise Framing("%s: a record of %d bytes past its chunk at %d" % ("/".join(entry), size, at))
            out.setdefault(struct.unpack_from("<Q", body, at + 20)[0], body[at:at + size])
            at += size
    return out


def linkages(record):
    start = 4 + 2 * struct.unpack_from("<I", record, 12)[0]
    out, at = [], start
    while at < len(record):
        if len(record) - at < 4:
            raise Framing("a linkage header cut at %d" % at)
        n = linkage_size(struct.unpack_from("<I", record, at)[0])
        if n < 4 or n > len(record) - at:
            raise Framing("a linkage of %d bytes past its record at %d" % (n, at))
        out.append(record[at:at + n])
        at += n
    return record[:start], out


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "design":
        design(sys.argv[2], sys.argv[3])
        return 0
    if len(sys.argv) >= 4 and sys.argv[1] == "records":
        try:
            found = records(sys.argv[2])
            for h in sys.argv[3:]:
                handle = int(h, 0)
                if handle not in found:
                    print("missing 0x%x" % handle)
                    continue
                fixed, blocks = linkages(found[handle])
                print("record 0x%x %s" % (handle, fixed.hex()))
                for b in blocks:
                    print("linkage 0x%x %s" % (handle, b.hex()))
        except Framing as e:
            print("framing %s" % e)
            return 1
        return 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
