#!/usr/bin/python3
"""Record-level damage of V8 designs: copies of a design with one field of one element record or
of one element chunk changed.

  damage.py list FILE              the cases, one a line ("stream record field value")
  damage.py make FILE OUTDIR [N]   writes each case as OUTDIR/NNNN.dgn (N cases at most, spread
                                   over the whole list) and prints "NNNN.dgn case"

The design is read with olefile, the element chunks inflated with zlib and their records walked
with struct; each copy is packed again with `gsf createole`. It shares no code with the library.
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

import olefile

GRAPHIC = 0x1000
COMPLEX = 0x2000


def streams(path):
    """[(stream path, bytes)] of every stream of the design."""
    ole = olefile.OleFileIO(path)
    out = [("/".join(e), ole.openstream(e).read()) for e in ole.listdir(streams=True, storages=False)]
    ole.close()
    return out


def is_element_chunk(name):
    parts = name.split("/")
    return len(parts) >= 2 and parts[-1].startswith("$") and not parts[-2].endswith("A")


def records(body):
    """[(offset, length)] of the records of an inflated element chunk, as its count and sizes say."""
    out, offset = [], 16
    count = struct.unpack_from("<I", body, 0)[0] if len(body) >= 4 else 0
    while len(out) < count and offset + 12 <= len(body):
        if struct.unpack_from("<I", body, offset)[0] != 0:
            break
        length = 4 + 2 * struct.unpack_from("<I", body, offset + 8)[0]
        if offset + length > len(body):
            break
        out.append((offset, length))
        offset += length
    return out


def chunk_body(data):
    return data[:16] + (zlib.decompress(data[16:]) if len(data) > 16 else b"")


def record_edits(body, offset, length):
    """(field, value, edit) for one record: each edit maps the body to the damaged body."""
    words = struct.unpack_from("<I", body, offset + 8)[0]
    flags = struct.unpack_from("<H", body, offset + 6)[0]

    def put(fmt, at, value):
        return lambda b: b[:at] + struct.pack(fmt, value) + b[at + struct.calcsize(fmt):]

    edits = []
    for value in (0, 1, 16, max(words - 1, 0), words + 1, 0xFFFFFFFF):
        edits.append(("words", value, put("<I", offset + 8, value)))
    for value in (0, 1, 17, words, words + 1, 0xFFFFFFFF):
        edits.append(("attribute-index", value, put("<I", offset + 12, value)))
    for value in (0, 2, 5, 9, 12, 17, 66, 96, 0x7FFF, 0xFFFF):
        edits.append(("type", value, put("<H", offset + 4, value)))
    for value in (flags ^ GRAPHIC, flags ^ COMPLEX, 0xFFFF):
        edits.append(("flags", value, put("<H", offset + 6, value)))
    for value in (0, 0xFFFFFFFF):
        edits.append(("level", value, put("<I", offset + 16, value)))
    edits.append(("word0", 1, put("<I", offset, 1)))
    if flags & COMPLEX:
        at = offset + 36 + (72 if flags & GRAPHIC else 0)
        if at + 4 <= offset + length:
            old = struct.unpack_from("<I", body, at)[0]
            for value in (0, old + 3, 0xFFFFFFFF):
                edits.append(("component-count", value, put("<I", at, value)))
    if length > 40:
        edits.append(("cut", length // 2, lambda b: b[:offset + length // 2]))
    # The body's own counts, sizes and indices: its first words after the fixed part as a count
    # gone wild and a negative one, its first double as no number and as one near the top.
    index = struct.unpack_from("<I", body, offset + 12)[0]
    start = offset + 36 + (72 if flags & GRAPHIC else 0) + (4 if flags & COMPLEX else 0)
    end = offset + length
    linkages = offset + 4 + 2 * index if 0 < index <= words else end
    for at in range(start, min(start + 24, min(end, linkages) - 3), 4):
        for value in (0x7FFFFFFF, 0xFFFFFFFF):
            edits.append(("body-word", "%d:%d" % (at - offset, value), put("<I", at, value)))
    if start + 8 <= min(end, linkages):
        edits.append(("body-double", "%d:nan" % (start - offset), put("<Q", start, 0x7FF8000000000001)))
        edits.append(("body-double", "%d:1e308" % (start - offset), put("<d", start, 1e308)))
    # The first linkage's header word: no size, a size past the record, an exponent-form size of
    # 2^16 bytes, and the first word of its data as a count gone wild.
    if linkages + 4 <= end:
        old = struct.unpack_from("<H", body, linkages)[0]
        for value in (old & 0xFF00, (old & 0xFF00) | 0xFF, 0x4000 | 0x0F00 | 0xFF | 0x1000):
            edits.append(("linkage-header", value, put("<H", linkages, value)))
        if linkages + 8 <= end:
            edits.append(("linkage-word", 0xFFFFFFFF, put("<I", linkages + 4, 0xFFFFFFFF)))
    return edits


def chunk_edits(body):
    count = struct.unpack_from("<I", body, 0)[0]

    def put(value):
        return lambda b: struct.pack("<I", value) + b[4:]

    edits = [("count", v, put(v)) for v in (0, max(count - 1, 0), count + 1, 2 * count + 5, 0xFFFFFFFF)]
    edits.append(("size", len(body) * 2 // 3, lambda b: b[:len(body) * 2 // 3]))
    edits.append(("size", 20, lambda b: b[:20]))
    return edits


def cases(path):
    """[(stream, record index or -1, field, value, damaged stream bytes)]."""
    out = []
    for name, data in streams(path):
        if not is_element_chunk(name) or len(data) <= 16:
            continue
        try:
            body = chunk_body(data)
        except zlib.error:
            continue
        for field, value, edit in chunk_edits(body):
            out.append((name, -1, field, value, edit))
        for index, (offset, length) in enumerate(records(body)):
            for field, value, edit in record_edits(body, offset, length):
                out.append((name, index, field, value, edit))
    return out


def pack(path, replaced, target):
    """The design with one stream's inflated body replaced, packed again."""
    with tempfile.TemporaryDirectory() as folder:
        for name, data in streams(path):
            if name == replaced[0]:
                body = replaced[1]
                data = body[:16] + (zlib.compress(body[16:]) if len(body) > 16 else b"")
            full = os.path.join(folder, *name.split("/"))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        names = sorted(os.listdir(folder))
        subprocess.run(["gsf", "createole", os.path.abspath(target)] + names, cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def chosen(path, most=None):
    """The cases make writes, in its order: all of them, or most at most."""
    found = cases(path)
    if most and len(found) > most:
        # An even share of each field, spread over the records, so that no field is left out.
        fields = {}
        for case in found:
            fields.setdefault(case[2], []).append(case)
        share = max(1, most // len(fields))
        found = []
        for group in fields.values():
            step = max(1.0, len(group) / share)
            found += [group[int(i * step)] for i in range(min(share, len(group)))]
    return found


def element_bodies(path):
    """{stream: inflated body} of the design's element chunks, as the cases' edits take them."""
    return {name: chunk_body(data) for name, data in streams(path) if is_element_chunk(name) and len(data) > 16}


def make_one(path, bodies, n, case, outdir):
    """Writes case number n as OUTDIR/NNNN.dgn: (file name, "stream record field value")."""
    name, index, field, value, edit = case
    target = os.path.join(outdir, f"{n:04d}.dgn")
    pack(path, (name, edit(bodies[name])), target)
    return os.path.basename(target), f"{name} {index} {field} {value}"


def make(path, outdir, most=None):
    found = chosen(path, most)
    bodies = element_bodies(path)
    os.makedirs(outdir, exist_ok=True)
    return [make_one(path, bodies, n, case, outdir) for n, case in enumerate(found)]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "list":
        for name, index, field, value, _ in cases(sys.argv[2]):
            print(name, index, field, value)
    elif len(sys.argv) in (4, 5) and sys.argv[1] == "make":
        for target, case in make(sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) == 5 else None):
            print(target, case)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
