#!/usr/bin/env python3
"""Writes the seed corpus: small pictures of version 1, 2 and extended 2 with bitmaps, pixel maps
of every depth (packed and not, several bands) and a QuickTime JPEG record, made here so that the
seeds can be written again (the JPEG data by cjpeg)."""
import os
import struct
import subprocess

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def packbits(row):
    out, i = bytearray(), 0
    while i < len(row):
        n = 1
        while i + n < len(row) and row[i + n] == row[i] and n < 128:
            n += 1
        if n >= 3:
            out += bytes([257 - n, row[i]])
            i += n
            continue
        j = i
        while j < len(row) and j - i < 128 and not (j + 2 < len(row) and row[j] == row[j + 1] == row[j + 2]):
            j += 1
        out += bytes([j - i - 1]) + row[i:j]
        i = j
    return bytes(out)


def rect(t, l, b, r):
    return struct.pack(">4h", t, l, b, r)


def v2(h, w, ops, extended=True):
    head = bytes(512) + struct.pack(">H", 0) + rect(0, 0, h, w)
    head += struct.pack(">HHH", 0x0011, 0x02FF, 0x0C00)
    if extended:
        head += struct.pack(">IIi", 0xFFFE0000, 72 << 16, 72 << 16) + rect(0, 0, h, w) + bytes(4)
    else:
        head += struct.pack(">i", -1) + bytes(20)
    out = head + struct.pack(">H", 0x1E) + ops
    if len(out) % 2:
        out += b"\0"
    return out + struct.pack(">H", 0xFF)


def rows(w, h, depth, packed, row_bytes):
    out = bytearray()
    for y in range(h):
        row = bytes(((x * 7 + y * 13) // 3) & 0xFF if x % 5 else 0 for x in range(row_bytes))
        if packed:
            code = packbits(row)
            out += (struct.pack(">H", len(code)) if row_bytes > 250 else bytes([len(code)])) + code
        else:
            out += row
    return bytes(out)


def pixmap(op, w, h, depth, top=0, pack_type=0):
    direct = depth >= 16
    row_bytes = {1: (w + 15) // 16 * 2, 4: (w + 3) // 4 * 2, 8: (w + 1) // 2 * 2, 16: 2 * w, 32: 4 * w}[depth]
    body = struct.pack(">H", op)
    if op in (0x9A, 0x9B):
        body += struct.pack(">I", 0xFF)
    body += struct.pack(">H", row_bytes | 0x8000) + rect(top, 0, top + h, w)
    body += struct.pack(">HHIIIHHHHIII", 0, pack_type or (4 if depth == 32 else 3 if depth == 16 else 0), 0,
                        72 << 16, 72 << 16, 16 if direct else 0, depth, 3 if direct else 1,
                        8 if depth == 32 else 5 if depth == 16 else depth, 0, 0, 0)
    if not direct:
        n = 1 << depth
        body += struct.pack(">IHH", 0, 0, n - 1)
        for i in range(n):
            v = i * 255 // (n - 1)
            body += struct.pack(">4H", i, v * 257, (255 - v) * 257, (v * 3 & 255) * 257)
    body += rect(top, 0, top + h, w) + rect(top, 0, top + h, w) + struct.pack(">H", 0x40)
    if op in (0x99, 0x9B):
        body += struct.pack(">H", 10) + rect(top, 0, top + h, w)
    return body + rows(w, h, depth, row_bytes >= 8 and pack_type != 1, row_bytes)


def bitmap_v1(w, h):
    row_bytes = (w + 15) // 16 * 2
    body = bytes(512) + struct.pack(">H", 0) + rect(0, 0, h, w) + bytes([0x11, 0x01, 0x01]) + struct.pack(">H", 10)
    body += rect(0, 0, h, w) + bytes([0x98]) + struct.pack(">H", row_bytes) + rect(0, 0, h, w) * 3
    body += struct.pack(">H", 0x40) + rows(w, h, 1, row_bytes >= 8, row_bytes)
    return body + bytes([0xFF])


def quicktime(jpeg, w, h):
    op = struct.pack(">H9I", 0, 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000) + struct.pack(">I", 0)
    op += rect(0, 0, 0, 0) + struct.pack(">H", 0x40) + rect(0, 0, h, w) + struct.pack(">II", 0, 0)
    op += struct.pack(">I4sIHHHHIII", 86, b"jpeg", 0, 0, 0, 0, 0, 0, 0, 0)
    op += struct.pack(">HHIIIH", w, h, 72 << 16, 72 << 16, len(jpeg), 1) + bytes(32) + struct.pack(">Hh", 24, -1)
    op += jpeg
    return v2(h, w, struct.pack(">HI", 0x8200, len(op)) + op)


def tiny_jpeg():
    ppm = b"P6 8 6 255\n" + bytes((x * 30 + y * 40 + c * 70) & 255 for y in range(6) for x in range(8) for c in range(3))
    return subprocess.run(["cjpeg", "-quality", "50"], input=ppm, capture_output=True, check=True).stdout


def seeds():
    out = {"v1_bitmap": bitmap_v1(20, 5)}
    for depth in (1, 4, 8, 16, 32):
        out["v2_depth%d" % depth] = v2(6, 13, pixmap(0x9A if depth >= 16 else 0x98, 13, 6, depth))
    out["v2_depth8_rgn"] = v2(4, 9, pixmap(0x99, 9, 4, 8), extended=False)
    out["v2_depth32_unpacked"] = v2(3, 5, pixmap(0x9B, 5, 3, 32, pack_type=1))
    out["v2_bands"] = v2(8, 12, pixmap(0x98, 12, 4, 8, top=4) + pixmap(0x98, 12, 4, 8, top=0))
    out["v2_comment_text"] = v2(4, 9, struct.pack(">HHH", 0xA1, 5, 3) + b"abc" + b"\0" + struct.pack(">H", 0x28) +
                                bytes(4) + b"\x02hi" + b"\0" + pixmap(0x98, 9, 4, 4))
    out["v2_quicktime"] = quicktime(tiny_jpeg(), 8, 6)
    return out


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
