#!/usr/bin/python3
"""Reads the bytes of one shape (codes 0 end, 1 pen down, 2 pen up, 8 displacement dx, dy as
signed bytes) and prints the polylines the pen draws, one a line: "x,y x,y ...". Shares no code
with the writer; a code it does not know ends the reading with status 3.

usage: shape_decode.py SHAPE-FILE
"""

import sys


def signed(b):
    return b - 256 if b > 127 else b


def decode(data):
    name_end = data.index(0)
    i = name_end + 1
    x = y = 0
    down = False
    lines, current = [], None
    while i < len(data):
        code = data[i]
        i += 1
        if code == 0:
            break
        if code == 1:
            down = True
            current = [(x, y)]
            lines.append(current)
        elif code == 2:
            down = False
            current = None
        elif code == 8:
            x += signed(data[i])
            y += signed(data[i + 1])
            i += 2
            if down:
                current.append((x, y))
        else:
            raise ValueError("code %d at byte %d" % (code, i - 1))
    return [l for l in lines if len(l) > 1]


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 1
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        lines = decode(data)
    except (ValueError, IndexError) as e:
        sys.stderr.write("shape_decode: %s\n" % e)
        return 3
    for line in lines:
        print(" ".join("%d,%d" % p for p in line))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
