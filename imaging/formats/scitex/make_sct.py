#!/usr/bin/env python3
"""Writes Scitex CT files from a netpbm picture, for the tests, the fuzz seeds and the benchmark.

    make_sct.py [--mask M] [--count N] [--no-black] [--scan S] [--name NAME] SOURCE.pnm OUT.sct

The picture's colours become ink: cyan, magenta and yellow are 255 less red, green and blue with
their common part moved to black (--no-black leaves black at no ink, so the inks alone give the
colour). --mask names the separations present (bit 0 cyan to bit 3 black; default 15), --count the
separation count the header states (default 4), --scan the scan-direction byte (0: lines from the
top, pixels left to right). Each separation row is padded to an even length.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "loadtest"))
import netpbm_picture  # noqa: E402


def inks(pixel, black):
    c, m, y = (255 - v for v in pixel)
    k = min(c, m, y) if black else 0
    return (c - k, m - k, y - k, k)


def units(v):
    # The header's 14-character form: +.DDDDDDDDE+XX, the mantissa between 0.1 and 1.
    text = "%+.7E" % v
    mantissa, exponent = text[1:].split("E")
    return "%s.%s%sE%+03d" % (text[0], mantissa[0], mantissa[2:], int(exponent) + 1)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mask", type=int, default=15)
    p.add_argument("--count", type=int, default=4)
    p.add_argument("--no-black", action="store_true")
    p.add_argument("--scan", type=int, default=0)
    p.add_argument("--name", default="fixture.sct")
    p.add_argument("source")
    p.add_argument("out")
    a = p.parse_args()
    w, h, rows = netpbm_picture.read_rgb(a.source)
    head = bytearray(2048)
    name = a.name.encode()[:80]
    head[0:len(name)] = name
    head[80:82] = b"CT"
    head[1024] = 2
    head[1025] = a.count
    head[1026:1028] = a.mask.to_bytes(2, "big")
    head[1028:1042] = units(h / 300.0).encode()
    head[1042:1056] = units(w / 300.0).encode()
    head[1056:1068] = ("%+012d" % h).encode()
    head[1068:1080] = ("%+012d" % w).encode()
    head[1080] = a.scan
    padded = w + (w & 1)
    body = bytearray()
    order = list(range(h))
    if a.scan & 1:
        order.reverse()
    for y in order:
        row = rows[y]
        if a.scan & 2:
            row = list(reversed(row))
        ink = [inks(px, not a.no_black) for px in row]
        for s in range(min(a.count, 4)):
            if not a.mask & (1 << s):
                continue
            line = bytearray(255 - i[s] for i in ink)
            line += bytes(padded - w)
            body += line
    with open(a.out, "wb") as f:
        f.write(head + body)


if __name__ == "__main__":
    main()
