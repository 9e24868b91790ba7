#!/usr/bin/env python3
"""Walks an IOCA segment, a MO:DCA document or an AFP file on its own reading of the framing, to
check files the writers make without our reader: every structured field's length lies inside the
file, Begin and End fields pair up and nest, the segment's self-defining fields fit the bytes that
carry them, Begin and End Segment and Image Content pair up, and each image's Image Data fields
are cut out whole.

    ioca_walk.py FILE [--image N --payload OUT]

Prints one JSON line (fields, pages, images, documents, and per image its size, resolution and
compression identifier) and exits 1 with the reason on stderr at the first fault. --payload writes
image N's coded data (the Image Data fields' contents, from 1) to OUT.
"""
import json
import struct
import sys


class Fault(Exception):
    pass


def structured_fields(data):
    """(identifier, contents) of every field; AFP files carry X'5A' before each."""
    afp = data[:1] == b"\x5a"
    at, out = 0, []
    while at < len(data):
        if afp:
            if data[at] != 0x5A:
                raise Fault(f"no carriage control at {at}")
            at += 1
        if at + 8 > len(data):
            raise Fault(f"introducer cut at {at}")
        length = struct.unpack(">H", data[at:at + 2])[0]
        if length < 8 or at + length > len(data):
            raise Fault(f"field at {at} of length {length} runs past the end ({len(data)})")
        out.append((data[at + 2:at + 5], data[at + 8:at + length]))
        at += length
    return out


def check_pairs(fields):
    """Begin fields (D3 A8 xx) must be closed by their End (D3 A9 xx), innermost first."""
    stack = []
    for ident, _ in fields:
        if ident[:2] == b"\xd3\xa8":
            stack.append(ident[2])
        elif ident[:2] == b"\xd3\xa9":
            if not stack or stack[-1] != ident[2]:
                raise Fault(f"End field {ident.hex()} without its Begin")
            stack.pop()
    if stack:
        raise Fault(f"{len(stack)} Begin fields left open")


def segment(seg):
    """The image parameters and coded data of one IOCA segment."""
    at, opened, image = 0, [], {"data": bytearray()}
    pairs = {0x70: ("segment", True), 0x71: ("segment", False), 0x91: ("content", True), 0x93: ("content", False)}
    while at < len(seg):
        code = seg[at]
        if code == 0xFE:
            if at + 4 > len(seg):
                raise Fault(f"long field header cut at {at}")
            code = seg[at + 1]
            length = struct.unpack(">H", seg[at + 2:at + 4])[0]
            body = at + 4
        else:
            if at + 2 > len(seg):
                raise Fault(f"field header cut at {at}")
            length = seg[at + 1]
            body = at + 2
        if body + length > len(seg):
            raise Fault(f"self-defining field {code:02X} at {at} of length {length} runs past the segment")
        p = seg[body:body + length]
        if code in pairs:
            name, begin = pairs[code]
            if begin:
                opened.append(name)
            elif not opened or opened.pop() != name:
                raise Fault(f"End {name} without its Begin")
        elif code == 0x92:
            image["data"] += p
        elif code == 0x94:
            image.update(unit=p[0], xres=struct.unpack(">H", p[1:3])[0], yres=struct.unpack(">H", p[3:5])[0],
                         width=struct.unpack(">H", p[5:7])[0], height=struct.unpack(">H", p[7:9])[0])
        elif code == 0x95:
            image["compression"] = p[0]
        elif code == 0x96:
            image["bits"] = p[0]
        at = body + length
    if opened:
        raise Fault(f"{opened} left open")
    return image


def walk(data):
    if data[:1] == b"\x70":
        return {"fields": 0, "pages": 0, "documents": 0, "images": [segment(data)]}
    fields = structured_fields(data)
    check_pairs(fields)
    images, current = [], None
    for ident, body in fields:
        if ident == b"\xd3\xa8\xfb":
            current = bytearray()
        elif ident == b"\xd3\xee\xfb":
            if current is None:
                raise Fault("Image Picture Data outside an image object")
            current += body
        elif ident == b"\xd3\xa9\xfb":
            images.append(segment(bytes(current)))
            current = None
    count = lambda i: sum(1 for ident, _ in fields if ident == i)
    return {"fields": len(fields), "pages": count(b"\xd3\xa8\xaf"), "documents": count(b"\xd3\xa8\xa8"),
            "end_documents": count(b"\xd3\xa9\xa8"), "images": images}


def main(argv):
    path = argv[1]
    image = int(argv[argv.index("--image") + 1]) if "--image" in argv else 1
    with open(path, "rb") as f:
        data = f.read()
    try:
        result = walk(data)
    except (Fault, IndexError, struct.error) as e:
        print(f"{path}: {e}", file=sys.stderr)
        return 1
    if "--payload" in argv:
        with open(argv[argv.index("--payload") + 1], "wb") as f:
            f.write(result["images"][image - 1]["data"])
    for i in result["images"]:
        i["data"] = len(i["data"])
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
