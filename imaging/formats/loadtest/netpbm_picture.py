"""Reads an 8-bit binary netpbm picture (P5 or P6) for the fixture generators of the format
families (imaging/formats/<family>/make_<fam>.py): its width, height and rows of (red, green,
blue) pixels, grey pictures giving three equal samples."""
import sys


def read_rgb(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    magic, w, h, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    at += 1
    channels = 3 if magic == b"P6" else 1
    if magic not in (b"P5", b"P6") or maxval > 255:
        sys.exit("%s: an 8-bit P5 or P6 file is needed" % path)
    pix = data[at:at + w * h * channels]
    rgb = [tuple(pix[i * channels + (c if channels == 3 else 0)] * 255 // maxval for c in range(3))
           for i in range(w * h)]
    return w, h, [rgb[y * w:(y + 1) * w] for y in range(h)]


def read_grey(path):
    """The picture's grey levels (colours averaged), rows of 0 to 255."""
    w, h, rows = read_rgb(path)
    return w, h, [[sum(p) // 3 for p in row] for row in rows]
