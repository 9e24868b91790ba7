#!/usr/bin/env python3
"""Writes the seed corpus: small FORM ILBM files of 1 to 24 planes, raw and ByteRun1, with a
mask plane, hold-and-modify, several bodies and a chunk the reader passes over, made here so
that the seeds can be written again."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def chunk(cid, data):
    return cid + struct.pack(">I", len(data)) + data + (b"\0" if len(data) & 1 else b"")


def byterun1(data):
    out, i = bytearray(), 0
    while i < len(data):
        n = 1
        while i + n < len(data) and data[i + n] == data[i] and n < 128:
            n += 1
        if n >= 2:
            out += bytes([257 - n, data[i]])
        else:
            j = i + 1
            while j < len(data) and j - i < 128 and data[j] != data[j - 1]:
                j += 1
            n = j - i
            out += bytes([n - 1]) + data[i:j]
        i += n
    return bytes(out)


def ilbm(w, h, planes, compressed, mask=False, camg=None, bodies=1):
    stride = (w + 15) // 16 * 2
    row_planes = planes + (1 if mask else 0)
    raw = bytes(((x * 37 + y * 11 + p * 5) // 3) & 0xFF for y in range(h) for p in range(row_planes)
                for x in range(stride))
    body = byterun1(raw) if compressed else raw
    bmhd = struct.pack(">HHhhBBBBHBBhh", w, h, 0, 0, planes, 1 if mask else 0, 1 if compressed else 0, 0, 0, 10, 11,
                       w, h)
    parts = [chunk(b"BMHD", bmhd)]
    if planes <= 8:
        parts.append(chunk(b"CMAP", bytes((i * 7) & 0xFF for i in range(3 * min(1 << planes, 256)))))
    if camg is not None:
        parts.append(chunk(b"CAMG", struct.pack(">I", camg)))
    parts.append(chunk(b"ANNO", b"seed"))
    parts += [chunk(b"BODY", body)] * bodies
    group = b"ILBM" + b"".join(parts)
    return b"FORM" + struct.pack(">I", len(group)) + group


def seeds():
    out = {}
    for planes in (1, 2, 4, 5, 8, 12, 24):
        for compressed in (False, True):
            out["ilbm%d%s" % (planes, "_rle" if compressed else "")] = ilbm(9, 5, planes, compressed)
    out["ilbm4_mask"] = ilbm(17, 4, 4, True, mask=True)
    out["ham6"] = ilbm(20, 3, 6, True, camg=0x800)
    out["ham8"] = ilbm(20, 3, 8, False, camg=0x800)
    out["pages3"] = ilbm(8, 2, 1, True, bodies=3)
    return out


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
