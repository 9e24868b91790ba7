#!/usr/bin/env python3
"""Writes the seeds of fuzz_ptoca_reader: small presentation-text documents (page descriptor, font
map, text descriptor with initial conditions, text data with moves, fonts, colours, rules,
transparent and repeated strings), one page and two. Pages are kept small (2 x 1 inches)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def field(ident, data=b""):
    return struct.pack(">H", 8 + len(data)) + ident.to_bytes(3, "big") + b"\x00\x00\x00" + data


def descriptor(x, y):
    return b"\x00\x00" + struct.pack(">HH", 14400, 14400) + x.to_bytes(3, "big") + y.to_bytes(3, "big") + b"\x00\x00"


def font_map(fonts):
    return b"".join(struct.pack(">H", 14) + b"\x0c\x02\x84\x00" + struct.pack(">HHHH", 0, cp, code, size)
                    for cp, code, size in fonts)


def ctl(kind, params=b""):
    return b"\x2b\xd3" + bytes([2 + len(params), kind]) + params


def w(v):
    return struct.pack(">H", v)


def document(texts, x=2880, y=1440, initial=b""):
    out = field(0xD3A8A8, b"\xff" * 8) + field(0xD3A6AF, descriptor(x, y))
    out += field(0xD3AB8A, font_map([(37, 2304, 240), (273, 2309, 300), (500, 428, 200)]))
    for t in texts:
        out += field(0xD3A89B) + field(0xD3B19B, descriptor(x, y) + initial) + field(0xD3EE9B, t)
        out += field(0xD3A99B)
    return out + field(0xD3A9A8, b"\xff" * 8)


def main():
    hello = ctl(0xC6, w(144)) + ctl(0xD2, w(288)) + ctl(0xF0, b"\x00") + bytes([0xC8, 0x85, 0x93, 0x93, 0x96])
    rules = ctl(0x74, w(0xFF02)) + ctl(0xC6, w(144)) + ctl(0xD2, w(720)) + ctl(0xE4, w(1440) + w(16) + b"\x00")
    rules += ctl(0xE6, w(600) + w(32) + b"\x01")
    lines = ctl(0xC0, w(144)) + ctl(0xD0, w(240)) + ctl(0xF0, b"\x01") + ctl(0xD8) + bytes([0xC1, 0xC2])
    lines += ctl(0xD8) + ctl(0xDA, b"plain") + ctl(0xEE, w(12) + b"ab") + ctl(0x80, b"\x00\x01" + b"\x00" * 4 +
                                                                                 b"\x08\x08\x08\x00\x10\x80\xf0")
    chained = b"\x2b\xd3\x04\xc7" + w(300) + b"\x04\xd3" + w(600) + b"\x03\xf1\x02" + b"\x02\xf8"
    seeds = {
        "hello.pto": document([hello]),
        "rules.pto": document([rules]),
        "lines.pto": document([lines], initial=ctl(0x74, w(0x0001))),
        "chained.pto": document([chained + bytes([0xE3, 0xC5, 0xE7, 0xE3])]),
        "two-pages.pto": document([hello, rules]),
    }
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
