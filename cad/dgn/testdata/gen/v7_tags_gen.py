#!/usr/bin/python3
"""Writes V7 designs with tag sets and tags into OUTDIR (built on make_v7.py's helpers).

The designs (units and global origin those of make_v7.py: 10000 units of resolution a master unit):
- tags2d.dgn (2D): the tag set "PART" (key 101) with the definitions NAME (text, default "none"),
  COUNT (16-bit, default 7), SERIAL (32-bit, default 123456), WEIGHT (double, default 2.5), BLOB
  (binary), one without a name and a second NAME; a second set "PART" (key 102) with NAME and
  COLOR; a line (association id 201) carrying a text tag "Widget", a 16-bit tag 42 turned 30
  degrees, a 32-bit tag -7 that is not displayed, a double tag 3.25 and a binary tag of three
  bytes; a tag COLOR "red" whose origin is associated with the middle of the second side of a
  shape (association id 202) stored after it; then the shape.
- tags3d.dgn (3D): the set "PART" (key 101) with NAME, and a text tag turned 30 degrees about z.
- tags_unkeyed.dgn (2D): the sets "FIRST" (A, text) and "SECOND" (B, 32-bit), neither with an
  association id, and a 32-bit tag of set 0, number 1, value 5 and text size 0.
- hostile designs, each followed by a line that must stay intact: tags_binary_past.dgn, a binary
  tag whose length word says 300 bytes in an element holding 10; tags_count_past.dgn, a set
  counting 50 definitions that holds two (a tag of the second still finds it);
  tags_no_set.dgn, a tag naming a set key no set has; tags_cut.dgn, a tag of the set "PART" whose data
  ends 136 bytes in, after 100 of its 118 fixed bytes (its association linkage after them);
  tags_set_cut.dgn, a set cut inside its six words.

The element helpers tag_set(d, ...) and tag(d, ...) return one element's bytes for a Design.

usage: v7_tags_gen.py OUTDIR
"""

import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_v7 import Design, long_, vax, word, write_designs  # noqa: E402

TEXT, SHORT, LONG, DOUBLE, BINARY = 1, 2, 3, 4, 5
SET_KEY = 101
SECOND_SET_KEY = 102
LINE_ID = 201
SHAPE_ID = 202


def int32(v):
    return struct.pack("<i", int(round(v)))


def user_linkage(user_id, body):
    words = 2 + len(body) // 2
    total = (words + 3) // 4 * 4
    return bytes([total - 1, 0x10]) + word(user_id) + body + bytes(2 * (total - words))


def association_link(number):
    return user_linkage(32047, struct.pack("<I", number))


def definition(name, number, kind, default=None, prompt=b""):
    """One tag definition: name, tag number, prompt, value type, five kept bytes, the default
    (text zero-ended, a word, a long high word first, a D-float, nothing for bytes)."""
    out = name + b"\0" + word(number) + prompt + b"\0" + word(kind) + bytes(5)
    if kind == TEXT:
        out += (default or b"") + b"\0"
    elif kind == SHORT:
        out += word(default or 0)
    elif kind == LONG:
        out += long_(default or 0)
    elif kind == DOUBLE:
        out += vax(default or 0.0)
    return out


def tag_set(d, name, definitions, key=None, count=None, extra=b"", cut=None):
    """A tag set (type 66 level 24): four body words, the definition count and one more word,
    the name and a second text, the definitions; `key` its association id linkage; `cut` the
    number of body bytes kept."""
    body = word(1) + word(3969) + word(0) + word(0) + word(len(definitions) if count is None else count) + word(3)
    body += name + b"\0" + extra + b"\0" + b"".join(definitions)
    body = body[:cut]
    links = association_link(key) if key is not None else b""
    return d.element(66, 24, body, [], links=links)


def plain_origin(p):
    """The origin as a plain point: three int32 values."""
    return b"".join(int32(v) for v in (list(p) + [0, 0, 0])[:3])


def vertex_origin(target, vertex, numerator, divisor):
    """An association point of kind 1: that fraction along the segment after `vertex` of `target`."""
    return struct.pack("<I", target) + word(vertex) + word(numerator) + word(divisor) + bytes([0, 1])


def rotation(d, degrees):
    """16 bytes: 2D an int32 angle in 1/360000 degree and 12 bytes; 3D the quaternion about z as
    four int32 values of 2147483647."""
    if not d.three_d:
        return int32(degrees * 360000) + bytes(12)
    a = math.radians(degrees) / 2
    return b"".join(int32(v * 2147483647) for v in (math.cos(a), 0, 0, math.sin(a)))


def value_bytes(kind, value):
    if kind == TEXT:
        return value + b"\0"
    if kind == SHORT:
        return word(value)
    if kind == LONG:
        return int32(value)
    if kind == DOUBLE:
        return vax(value)
    return value


def tag(d, set_key, number, kind, value, origin, at, offset=(0, 0, 0), size=500, degrees=0, flags=11, font=0,
        justification=0, length_byte=None, length_word=None, links=b"", own_id=0, cut=None):
    """A tag element (type 37): the fixed 118 bytes, then the value; `origin` its 12 bytes, `at`
    the point its range is made of, sizes in units of resolution (held as int32 of size / 0.006);
    `cut` the number of body bytes kept."""
    data = value_bytes(kind, value)
    if length_byte is None:
        length_byte = len(data) if kind == BINARY and len(data) < 256 else 0
    if length_word is None:
        length_word = len(data) if kind == BINARY and len(data) >= 256 else 0
    body = int32(own_id) + word(3) + bytes([flags, 0]) + origin + b"".join(int32(v) for v in offset)
    body += struct.pack("<I", set_key) + word(number) + word(kind) + bytes(6) + word(0)
    body += vax(0.0) + long_(0) * 3 + bytes(4)
    body += int32(size / 0.006) + int32(size / 0.006) + rotation(d, degrees)
    body += bytes(12) + bytes([font, justification]) + bytes(4) + bytes([length_byte, 0]) + word(length_word)
    assert len(body) == 118
    return d.element(37, 1, (body + data)[:cut], [at], links=links)


def part_set(d):
    return tag_set(d, b"PART", [
        definition(b"NAME", 1, TEXT, b"none", b"Name?"),
        definition(b"COUNT", 2, SHORT, 7),
        definition(b"SERIAL", 3, LONG, 123456),
        definition(b"WEIGHT", 4, DOUBLE, 2.5),
        definition(b"BLOB", 5, BINARY),
        definition(b"", 6, TEXT, b""),
        definition(b"NAME", 7, TEXT, b"x"),
    ], key=SET_KEY)


def tags2d():
    d = Design(False)
    d.add(part_set(d))
    d.add(tag_set(d, b"PART", [definition(b"NAME", 1, TEXT, b"?"), definition(b"COLOR", 2, TEXT, b"black")],
                  key=SECOND_SET_KEY))
    d.add(d.element(3, 1, d.coords((10000, 10000)) + d.coords((30000, 10000)), [(10000, 10000), (30000, 10000)],
                    links=association_link(LINE_ID)))
    d.add(tag(d, SET_KEY, 1, TEXT, b"Widget", plain_origin((10000, 12000)), (10000, 12000)))
    d.add(tag(d, SET_KEY, 2, SHORT, 42, plain_origin((20000, 12000)), (20000, 12000), degrees=30))
    d.add(tag(d, SET_KEY, 3, LONG, -7, plain_origin((10000, 16000)), (10000, 16000), flags=11 | 0x04))
    d.add(tag(d, SET_KEY, 4, DOUBLE, 3.25, plain_origin((10000, 20000)), (10000, 20000)))
    d.add(tag(d, SET_KEY, 5, BINARY, b"\x01\x02\x03", plain_origin((10000, 24000)), (10000, 24000)))
    # Associated with the shape that follows: the middle of its side from vertex 1 to vertex 2.
    d.add(tag(d, SECOND_SET_KEY, 2, TEXT, b"red", vertex_origin(SHAPE_ID, 1, 1, 2), (40000, 15000),
              offset=(0, 1000, 0)))
    d.add(d.vertices(6, [(30000, 10000), (40000, 10000), (40000, 20000), (30000, 20000), (30000, 10000)],
                     links=association_link(SHAPE_ID)))
    return d.bytes()


def tags3d():
    d = Design(True)
    d.add(tag_set(d, b"PART", [definition(b"NAME", 1, TEXT, b"none")], key=SET_KEY))
    d.add(tag(d, SET_KEY, 1, TEXT, b"Turned", plain_origin((5000, 6000, 7000)), (5000, 6000, 7000), degrees=30))
    return d.bytes()


def tags_unkeyed():
    d = Design(False)
    d.add(tag_set(d, b"FIRST", [definition(b"A", 1, TEXT, b"a")]))
    d.add(tag_set(d, b"SECOND", [definition(b"B", 1, LONG, 2)]))
    d.add(tag(d, 0, 1, LONG, 5, plain_origin((0, 0)), (0, 0), size=0))
    return d.bytes()


def closing_line(d):
    return d.line((0, 0), (5000, 5000))


def hostile():
    """(name, bytes) of the damaged designs."""
    out = []
    past = Design(False)
    past.add(part_set(past))
    past.add(tag(past, SET_KEY, 5, BINARY, bytes(range(10)), plain_origin((0, 0)), (0, 0), length_byte=0,
                 length_word=300))
    past.add(closing_line(past))
    out.append(("tags_binary_past.dgn", past.bytes()))
    count = Design(False)
    count.add(tag_set(count, b"LOOSE", [definition(b"A", 1, TEXT, b"a"), definition(b"B", 2, LONG, 5)], key=SET_KEY,
                      count=50))
    count.add(tag(count, SET_KEY, 2, LONG, 9, plain_origin((0, 0)), (0, 0)))
    count.add(closing_line(count))
    out.append(("tags_count_past.dgn", count.bytes()))
    none = Design(False)
    none.add(part_set(none))
    none.add(tag(none, 999, 1, TEXT, b"lost", plain_origin((0, 0)), (0, 0)))
    none.add(closing_line(none))
    out.append(("tags_no_set.dgn", none.bytes()))
    cut = Design(False)
    cut.add(part_set(cut))
    cut.add(tag(cut, SET_KEY, 1, TEXT, b"cut", plain_origin((0, 0)), (0, 0), links=association_link(301), cut=100))
    cut.add(closing_line(cut))
    out.append(("tags_cut.dgn", cut.bytes()))
    set_cut = Design(False)
    set_cut.add(tag_set(set_cut, b"PART", [definition(b"NAME", 1, TEXT, b"none")], key=SET_KEY, cut=6))
    set_cut.add(closing_line(set_cut))
    out.append(("tags_set_cut.dgn", set_cut.bytes()))
    return out


def main(argv):
    return write_designs(argv, __doc__, lambda: [("tags2d.dgn", tags2d()), ("tags3d.dgn", tags3d()), ("tags_unkeyed.dgn", tags_unkeyed())] + hostile())


if __name__ == "__main__":
    sys.exit(main(sys.argv))
