#!/usr/bin/python3
"""Writes a plain EPS file whose interchange preview holds a grey picture at 2, 4 or 8 bits a
sample, and beside it OUT.expected.pgm, the picture the preview stands for (the samples reduced to
the depth and brought back to 8 bits).

    epsi_fixture.py GREY.pgm DEPTH OUT

The preview's rows are hexadecimal in comment lines of at most 64 digits, each row starting on a
byte; 0 is white and the largest value black."""
import re
import sys

source, depth, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(source, 'rb') as f:
    data = f.read()
header = re.match(rb'P5\s+(\d+)\s+(\d+)\s+(\d+)\s', data)
width, height, top = int(header.group(1)), int(header.group(2)), int(header.group(3))
assert top == 255
grey = data[header.end():header.end() + width * height]
most = (1 << depth) - 1
levels = [(most * (255 - g) + 127) // 255 for g in grey]  # 0 white
rows = []
for y in range(height):
    bits, n, row = 0, 0, bytearray()
    for x in range(width):
        bits, n = bits << depth | levels[y * width + x], n + depth
        if n == 8:
            row.append(bits)
            bits, n = 0, 0
    if n:
        row.append(bits << (8 - n))
    rows.append(row.hex().upper())
lines = [r[i:i + 64] for r in rows for i in range(0, len(r), 64)]
with open(out, 'w') as f:
    f.write('%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 {} {}\n%%EndComments\n'.format(width, height))
    f.write('%%BeginPreview: {} {} {} {}\n'.format(width, height, depth, len(lines)))
    f.writelines('% ' + line + '\n' for line in lines)
    f.write('%%EndPreview\n0 0 moveto {} {} lineto stroke\nshowpage\n%%EOF\n'.format(width, height))
expected = bytes(255 - v * 255 // most for v in levels)
with open(out + '.expected.pgm', 'wb') as f:
    f.write(b'P5\n%d %d\n255\n' % (width, height) + expected)
