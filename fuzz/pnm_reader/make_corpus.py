#!/usr/bin/env python3
"""Writes the seed corpus: small P1 to P6 files at several maxvals, with comments, made here so
that the seeds can be written again."""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def samples(n, top):
    return [(i * 37 + 11) % (top + 1) for i in range(n)]


def seeds():
    w, h = 7, 5
    out = {}
    bits = samples(w * h, 1)
    out["p1"] = b"P1\n# a comment\n%d %d\n" % (w, h) + " ".join(map(str, bits)).encode() + b"\n"
    rows = b"".join(bytes(sum(bits[y * w + x] << (7 - x) for x in range(w)) for _ in range(1)) for y in range(h))
    out["p4"] = b"P4\n%d %d\n" % (w, h) + rows
    for top in (1, 15, 255, 1023, 65535):
        grey, rgb = samples(w * h, top), samples(3 * w * h, top)
        out["p2_%d" % top] = b"P2 %d %d\n#c\n%d\n" % (w, h, top) + " ".join(map(str, grey)).encode() + b"\n"
        out["p3_%d" % top] = b"P3\n%d %d %d\n" % (w, h, top) + " ".join(map(str, rgb)).encode() + b"\n"
        size = 1 if top < 256 else 2
        out["p5_%d" % top] = b"P5\n%d %d\n%d\n" % (w, h, top) + b"".join(v.to_bytes(size, "big") for v in grey)
        out["p6_%d" % top] = b"P6\n%d %d\n%d\n" % (w, h, top) + b"".join(v.to_bytes(size, "big") for v in rgb)
    return out


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
