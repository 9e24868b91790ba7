#!/usr/bin/env python3
"""Writes the 1-bit fixtures no Debian tool writes, from a binary PBM:

    make_fixtures.py lins IN.pbm OUT.msp     an MSP version 2 ("LinS") file, run-length coded rows
    make_fixtures.py macbinary IN.mac OUT    a MacPaint document behind a 128-byte MacBinary header
"""
import struct
import sys


def read_pbm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 3:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P4":
        raise SystemExit("not a binary PBM")
    width, height = int(fields[1]), int(fields[2])
    row = (width + 7) // 8
    pixels = data[at + 1:at + 1 + row * height]
    return width, height, [pixels[y * row:(y + 1) * row] for y in range(height)]


def lins_row(row):
    """Runs of three or more equal bytes as 0, count, value; the rest as literals of up to 255."""
    out, literal, i = bytearray(), bytearray(), 0

    def flush():
        if literal:
            out.extend(bytes([len(literal)]) + literal)
            literal.clear()

    while i < len(row):
        n = 1
        while i + n < len(row) and row[i + n] == row[i] and n < 255:
            n += 1
        if n >= 3:
            flush()
            out.extend(bytes([0, n, row[i]]))
        else:
            literal.extend(row[i:i + n])
            if len(literal) >= 254:
                flush()
        i += n
    flush()
    return bytes(out)


def lins(src, dst):
    width, height, rows = read_pbm(src)
    # A set bit is white in MSP and black in PBM.
    coded = [lins_row(bytes(255 - c for c in r)) for r in rows]
    words = [0x694C, 0x536E, width, height, 1, 1, 1, 1, 0, 0, 1, 1]
    checksum = 0
    for w in words:
        checksum ^= w
    header = struct.pack("<13H", *words, checksum) + bytes(6)
    table = b"".join(struct.pack("<H", len(c)) for c in coded)
    open(dst, "wb").write(header + table + b"".join(coded))


def macbinary(src, dst):
    data = open(src, "rb").read()
    head = bytearray(128)
    name = b"picture"
    head[1] = len(name)
    head[2:2 + len(name)] = name
    head[65:69] = b"PNTG"
    head[69:73] = b"MPNT"
    head[83:87] = struct.pack(">I", len(data))
    open(dst, "wb").write(bytes(head) + data)


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("lins", "macbinary"):
        raise SystemExit(__doc__)
    {"lins": lins, "macbinary": macbinary}[sys.argv[1]](sys.argv[2], sys.argv[3])
