#!/usr/bin/env python3
"""Writes the seed corpus: small type 0 WBMP files whose lengths match their sizes (one- and
two-byte widths and heights), made here so that the seeds can be written again."""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def integer(v):
    groups = [v & 0x7F]
    v >>= 7
    while v:
        groups.append(0x80 | (v & 0x7F))
        v >>= 7
    return bytes(reversed(groups))


def wbmp(w, h):
    n = (w + 7) // 8
    return bytes([0, 0]) + integer(w) + integer(h) + bytes((i * 53 + 1) & 0xFF for i in range(n * h))


def seeds():
    return {"wbmp_%dx%d" % (w, h): wbmp(w, h) for w, h in ((1, 1), (9, 2), (130, 3), (16, 129))}


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
