#!/usr/bin/env python3
"""Writes the seed corpus: small TIFF files from ImageMagick and tiffcp (one per compression and
layout the reader knows), a two-page file, and a chain that loops back."""
import os
import struct
import subprocess
import tempfile

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)

with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, "src.tif")
    bw = os.path.join(tmp, "bw.tif")
    subprocess.run(["/usr/bin/convert", "-seed", "3", "-size", "12x9", "plasma:fractal", "-depth", "8", src], check=True)
    subprocess.run(["/usr/bin/convert", src, "-colorspace", "Gray", "-threshold", "50%", "-depth", "1", bw], check=True)
    for name, source, args in [
        ("rgb_none", src, ["-c", "none"]), ("rgb_packbits", src, ["-c", "packbits"]),
        ("rgb_zip_pred", src, ["-c", "zip:2"]), ("rgb_planar", src, ["-p", "separate", "-r", "3"]),
        ("rgb_tiled", src, ["-t", "-w", "16", "-l", "16", "-c", "zip"]), ("bw_g3", bw, ["-c", "g3"]),
        ("bw_g32d", bw, ["-c", "g3:2d"]), ("bw_g4", bw, ["-c", "g4"]), ("bw_mm", bw, ["-B", "-c", "packbits"]),
    ]:
        subprocess.run(["/usr/bin/tiffcp", *args, source, os.path.join(here, name)], check=True)
    subprocess.run(["/usr/bin/tiffcp", "-c", "zip", src, bw, os.path.join(here, "two_pages")], check=True)

# One 4 x 2 grey page whose IFD names itself as the next one.
entries = [(256, 3, 1, 4), (257, 3, 1, 2), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1), (273, 4, 1, 8),
           (277, 3, 1, 1), (278, 3, 1, 2), (279, 4, 1, 8)]
ifd = 16
data = b"II" + struct.pack("<HI", 42, ifd) + bytes(range(0, 128, 16))
data += struct.pack("<H", len(entries))
for tag, typ, count, value in entries:
    data += struct.pack("<HHI", tag, typ, count) + (struct.pack("<HH", value, 0) if typ == 3 else struct.pack("<I", value))
data += struct.pack("<I", ifd)
with open(os.path.join(here, "loop"), "wb") as f:
    f.write(data)

# JPEG strips and metadata: new-style chunky, planar and tiled pages, an old-style page built from
# the table tags, and a page carrying Photoshop resources, IPTC, XMP and a small ICC profile.
with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, "src.tif")
    subprocess.run(["/usr/bin/convert", "-seed", "3", "-size", "12x20", "plasma:fractal", "-depth", "8", src], check=True)
    for name, args in [("jpeg_strips", ["-c", "jpeg:50", "-r", "16"]),
                       ("jpeg_planar", ["-c", "jpeg:50:r", "-p", "separate", "-r", "8"]),
                       ("jpeg_tiled", ["-c", "jpeg:50", "-t", "-w", "16", "-l", "16"])]:
        subprocess.run(["/usr/bin/tiffcp", *args, src, os.path.join(here, name)], check=True)

    # Old style: an 8 x 8 grey baseline stream split into its tables and its entropy-coded data.
    pgm = os.path.join(tmp, "g.pgm")
    jpg = os.path.join(tmp, "g.jpg")
    subprocess.run(["/usr/bin/convert", "-size", "8x8", "gradient:", "-depth", "8", pgm], check=True)
    subprocess.run(["cjpeg", "-grayscale", "-quality", "50", "-outfile", jpg, pgm], check=True)
    stream = open(jpg, "rb").read()
    q = dc = ac = scan = None
    at = 2
    while at + 4 <= len(stream):
        marker, length = stream[at + 1], struct.unpack(">H", stream[at + 2:at + 4])[0]
        body = stream[at + 4:at + 2 + length]
        if marker == 0xDB:
            q = body[1:65]
        elif marker == 0xC4:
            n = 17 + sum(body[1:17])
            if body[0] >> 4:
                ac = body[1:n]
            else:
                dc = body[1:n]
        elif marker == 0xDA:
            scan = stream[at + 2 + length:]
            break
        at += 2 + length
    blob = bytearray(b"II" + struct.pack("<HI", 42, 0))
    def put(b):
        if len(blob) & 1:
            blob.append(0)
        offset = len(blob)
        blob.extend(b)
        return offset
    q_at, dc_at, ac_at, scan_at = put(q), put(dc), put(ac), put(scan)
    fields = [(256, 3, 1, 8), (257, 3, 1, 8), (258, 3, 1, 8), (259, 3, 1, 6), (262, 3, 1, 1), (273, 4, 1, scan_at),
              (277, 3, 1, 1), (278, 3, 1, 8), (279, 4, 1, len(scan)), (512, 3, 1, 1), (519, 4, 1, q_at),
              (520, 4, 1, dc_at), (521, 4, 1, ac_at)]
    if len(blob) & 1:
        blob.append(0)
    struct.pack_into("<I", blob, 4, len(blob))
    blob += struct.pack("<H", len(fields))
    for tag, typ, count, value in fields:
        blob += struct.pack("<HHI", tag, typ, count) + (struct.pack("<HH", value, 0) if typ == 3 else struct.pack("<I", value))
    blob += struct.pack("<I", 0)
    with open(os.path.join(here, "jpeg_old_tables"), "wb") as f:
        f.write(blob)

    meta = os.path.join(here, "metadata")
    subprocess.run(["/usr/bin/convert", "-size", "4x3", "xc:teal", "-compress", "none", "TIFF:" + meta], check=True)
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=alpha", "-XMP-dc:Title=Harbour",
                    "-ICC_Profile<=/usr/share/color/icc/Gray.icc", meta], check=True)

    # Photoshop resources: channel names, display infos, an IPTC record, a resource with a name.
    def resource(rid, name, data):
        r = b"8BIM" + struct.pack(">H", rid) + bytes([len(name)]) + name
        if (len(name) + 1) & 1:
            r += b"\0"
        r += struct.pack(">I", len(data)) + data
        return r + (b"\0" if len(data) & 1 else b"")
    block = (resource(1006, b"", b"\x04Spot") + resource(1007, b"", struct.pack(">HHHHHHBB", 0, 65535, 0, 0, 0, 70, 2, 0)) +
             resource(1028, b"", b"\x1c\x02\x19\x00\x05alpha") + resource(1000, b"abcde", b"xyz"))
    pixels = bytes(range(0, 4 * 2 * 4 * 3, 4))[:4 * 2 * 4]
    fields = [(256, 3, 1, 4), (257, 3, 1, 2), (258, 3, 4, None), (259, 3, 1, 1), (262, 3, 1, 2), (273, 4, 1, None),
              (277, 3, 1, 4), (278, 3, 1, 2), (279, 4, 1, len(pixels)), (338, 3, 1, 0), (34377, 7, len(block), None)]
    out = bytearray(b"II" + struct.pack("<HI", 42, 0))
    bits_at = len(out); out += struct.pack("<4H", 8, 8, 8, 8)
    pixels_at = len(out); out += pixels
    block_at = len(out); out += block
    if len(out) & 1:
        out.append(0)
    struct.pack_into("<I", out, 4, len(out))
    out += struct.pack("<H", len(fields))
    for tag, typ, count, value in fields:
        if tag == 258:
            value = bits_at
        elif tag == 273:
            value = pixels_at
        elif tag == 34377:
            value = block_at
        packed = struct.pack("<HH", value, 0) if typ == 3 and count == 1 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, typ, count) + packed
    out += struct.pack("<I", 0)
    with open(os.path.join(here, "photoshop_resources"), "wb") as f:
        f.write(out)
