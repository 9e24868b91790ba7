#!/usr/bin/env python3
"""Writes the seed corpus of icc_profile: small version-2 profiles that reach each tag family
(matrix and curves, grey, 8- and 16-bit tables with three and four inputs, text, description, date,
measurement, named colours, device settings, CRD info, signature, unknown types) and hostile ones
(cut tables, tags past the end, huge table counts and grids, short tags). Debian's version-2
profiles are replayed from /usr/share/color/icc/ghostscript beside these."""
import pathlib
import struct

OUT = pathlib.Path(__file__).resolve().parent / "corpus"


def s15(v):
    return struct.pack(">i", int(v * 65536))


def tag(kind, body, reserved=0):
    return kind + struct.pack(">I", reserved) + body


def xyz(x, y, z):
    return tag(b"XYZ ", s15(x) + s15(y) + s15(z))


def curve(entries):
    return tag(b"curv", struct.pack(">I", len(entries)) + b"".join(struct.pack(">H", e) for e in entries))


def desc(text):
    a = text.encode() + b"\0"
    return tag(b"desc", struct.pack(">I", len(a)) + a + struct.pack(">II", 0, 0) + b"\0\0\0" + b"\0" * 67)


def lut(kind, inputs, outputs, grid, entries=2, fill=0x80):
    wide = kind == b"mft2"
    body = bytes([inputs, outputs, grid, 0]) + b"".join(s15(1 if i % 4 == 0 else 0) for i in range(9))
    n = entries if wide else 256
    if wide:
        body += struct.pack(">HH", n, n)
    ramp = [round(j * 65535 / (n - 1)) for j in range(n)] if wide else list(range(256))
    pack = (lambda v: struct.pack(">H", v)) if wide else (lambda v: bytes([v]))
    body += b"".join(pack(v) for _ in range(inputs) for v in ramp)
    nodes = outputs * grid ** inputs
    body += b"".join(pack(((fill + i * 37) % (65536 if wide else 256))) for i in range(nodes))
    body += b"".join(pack(v) for _ in range(outputs) for v in ramp)
    return tag(kind, body)


def profile(tags, cls=b"mntr", space=b"RGB ", pcs=b"XYZ ", count=None, cut=None):
    head = bytearray(128)
    head[8:12] = struct.pack(">I", 0x02100000)
    head[12:16], head[16:20], head[20:24], head[36:40] = cls, space, pcs, b"acsp"
    n = len(tags) if count is None else count
    table, data = b"", b""
    offset = 132 + 12 * len(tags)
    for sig, d in tags:
        table += sig + struct.pack(">II", offset + len(data), len(d))
        data += d + b"\0" * (-len(d) % 4)
    out = bytes(head) + struct.pack(">I", n) + table + data
    out = struct.pack(">I", len(out)) + out[4:]
    return out[:cut] if cut else out


def main():
    OUT.mkdir(exist_ok=True)
    seeds = {
        "matrix_gamma.icc": profile([(b"desc", desc("m")), (b"wtpt", xyz(.9642, 1, .8249)),
                                     (b"rXYZ", xyz(.43, .22, .01)), (b"gXYZ", xyz(.38, .72, .1)),
                                     (b"bXYZ", xyz(.14, .06, .71)), (b"rTRC", curve([0x0233])),
                                     (b"gTRC", curve([0, 20000, 65535])), (b"bTRC", curve([]))]),
        "grey.icc": profile([(b"desc", desc("g")), (b"kTRC", curve([0x0100])), (b"bkpt", xyz(0, 0, 0))],
                            cls=b"prtr", space=b"GRAY"),
        "cmyk_lut8.icc": profile([(b"desc", desc("c")), (b"A2B0", lut(b"mft1", 4, 3, 2)),
                                  (b"B2A0", lut(b"mft1", 3, 4, 2))], cls=b"prtr", space=b"CMYK", pcs=b"Lab "),
        "rgb_lut16.icc": profile([(b"desc", desc("r")), (b"A2B0", lut(b"mft2", 3, 3, 3, 4)),
                                  (b"B2A1", lut(b"mft2", 3, 3, 2, 2))], cls=b"scnr", pcs=b"XYZ "),
        "lab_space.icc": profile([(b"desc", desc("l")), (b"A2B0", lut(b"mft1", 3, 3, 2)),
                                  (b"B2A0", lut(b"mft1", 3, 3, 2))], cls=b"spac", space=b"Lab ", pcs=b"Lab "),
        "other_tags.icc": profile([
            (b"cprt", tag(b"cprt", b"(c) x\0")), (b"targ", tag(b"text", b"no zero")),
            (b"calt", tag(b"dtim", struct.pack(">6H", 2024, 1, 2, 3, 4, 5))),
            (b"meas", tag(b"meas", struct.pack(">I", 1) + s15(.1) * 3 + struct.pack(">III", 1, 0x8000, 2))),
            (b"tech", tag(b"sig ", b"fscn")),
            (b"ncl2", tag(b"ncl2", struct.pack(">III", 0, 1, 1) + b"p".ljust(32, b"\0") + b"s".ljust(32, b"\0") +
                          b"red".ljust(32, b"\0") + struct.pack(">4H", 1, 2, 3, 4))),
            (b"devs", tag(b"devs", struct.pack(">I", 1) + b"APPL" + struct.pack(">II", 32, 1) +
                          struct.pack(">II", 20, 1) + b"rsln" + struct.pack(">II", 4, 1) + b"\0\0\1\0")),
            (b"crdi", tag(b"crdi", struct.pack(">I", 2) + b"p\0" + struct.pack(">I", 0) * 4)),
            (b"pseq", tag(b"pseq", b"\0\0\0\0")), (b"zzzz", tag(b"zzzz", b"x"))]),
        "tag_past_end.icc": profile([(b"desc", desc("t")), (b"wtpt", xyz(1, 1, 1))], cut=-8),
        "table_cut.icc": profile([(b"desc", desc("t"))], count=3),
        "count_huge.icc": profile([], count=0xFFFFFFFF),
        "grid_huge.icc": profile([(b"A2B0", tag(b"mft1", bytes([15, 15, 255, 0]) + b"\0" * 36))],
                                 cls=b"prtr", space=b"FCLR"),
        "short_tags.icc": profile([(b"rTRC", b"cur"), (b"wtpt", tag(b"XYZ ", b"\0" * 14)),
                                   (b"desc", tag(b"desc", struct.pack(">I", 0xFFFF)))]),
        "header_only.icc": profile([])[:128],
    }
    for name, data in seeds.items():
        (OUT / name).write_bytes(data)


if __name__ == "__main__":
    main()
