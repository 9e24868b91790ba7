#!/usr/bin/env python3
"""Writes the seed corpus: small EXIF-JPEG files (JFIF, EXIF with EXIF, GPS, interoperability and
maker-note IFDs and a JPEG or uncompressed thumbnail, FlashPix APP2, Photoshop APP13), JPEG files with
JFIF and JFXX thumbnails, and EXIF-TIFF files in both byte orders with a JPEG or uncompressed
thumbnail. The JPEG streams come from cjpeg."""
import os
import struct
import subprocess
import tempfile

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)


def cjpeg(width, height, args=()):
    pixels = bytes((x * 37 + y * 11 + c * 60) & 255 for y in range(height) for x in range(width) for c in range(3))
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "p.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (width, height) + pixels)
        return subprocess.run(["cjpeg", *args, ppm], check=True, capture_output=True).stdout


def tiff(ifds, blobs, big):
    """ifds: lists of (tag, type, values) where values may be ('ifd', k) or ('blob', k); next
    links: IFD 0 -> the IFD whose index is given as the key 'next' of the list (a tuple)."""
    e = ">" if big else "<"
    unit = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 7: 1}
    fmt = {1: "B", 2: "B", 3: "H", 4: "I", 5: "I", 7: "B"}
    ifd_at, at = [], 8
    for entries, _ in ifds:
        ifd_at.append(at)
        at += 2 + 12 * len(entries) + 4
        for tag, typ, vals in entries:
            n = 4 if isinstance(vals, tuple) else len(vals) * (4 if typ == 5 else unit[typ])
            if n > 4:
                at += (n + 1) & ~1
    blob_at = []
    for b in blobs:
        blob_at.append(at)
        at += (len(b) + 1) & ~1
    out = (b"MM" if big else b"II") + struct.pack(e + "HI", 42, ifd_at[0])
    for i, (entries, nxt) in enumerate(ifds):
        extra = ifd_at[i] + 2 + 12 * len(entries) + 4
        values = b""
        out += struct.pack(e + "H", len(entries))
        for tag, typ, vals in sorted(entries, key=lambda t: t[0]):
            if isinstance(vals, tuple):
                typ, vals = 4, [ifd_at[vals[1]] if vals[0] == "ifd" else blob_at[vals[1]]]
            count = len(vals) // 2 if typ == 5 else len(vals)
            v = b"".join(struct.pack(e + fmt[typ], x) for x in vals)
            out += struct.pack(e + "HHI", tag, typ, count)
            if len(v) <= 4:
                out += v.ljust(4, b"\0")
            else:
                out += struct.pack(e + "I", extra + len(values))
                values += v + (b"\0" if len(v) & 1 else b"")
        out += struct.pack(e + "I", ifd_at[nxt] if nxt is not None else 0) + values
    for b in blobs:
        out += b + (b"\0" if len(b) & 1 else b"")
    return out


def text(s):
    return list(s.encode()) + [0]


thumb = cjpeg(8, 6, ["-sample", "1x1"])
thumb_grey = cjpeg(8, 6, ["-grayscale"])
thumb_progressive = cjpeg(8, 6, ["-progressive"])
plain = bytes(range(0, 8 * 6 * 3))

# A maker note with its own TIFF header after a signature, and one that is a plain IFD.
note_inner = tiff([([(1, 7, [0, 2, 1, 0]), (2, 3, [100])], None)], [], False)
makernotes = [list(b"Nikon\0\x02\x10\0\0" + note_inner), list(struct.pack("<H", 1) + struct.pack("<HHII", 1, 3, 1, 7) + b"\0\0\0\0")]


def exif_block(big, thumbnail, makernote):
    """The TIFF structure of an EXIF APP1 segment or of an EXIF-TIFF file without image data."""
    ifd0 = [(271, 2, text("Maker")), (272, 2, text("Cam")), (274, 3, [1]), (282, 5, [72, 1]), (283, 5, [72, 1]),
            (296, 3, [2]), (34665, 4, ("ifd", 1)), (34853, 4, ("ifd", 2))]
    exif = [(33434, 5, [1, 100]), (36864, 7, list(b"0230")), (37500, 7, makernote), (40962, 4, [8]),
            (40963, 4, [6]), (40965, 4, ("ifd", 3))]
    gps = [(0, 1, [2, 3, 0, 0]), (1, 2, text("N")), (2, 5, [48, 1, 30, 1, 0, 1])]
    interop = [(1, 2, text("R98")), (2, 7, list(b"0100"))]
    ifds = [(ifd0, 4 if thumbnail else None), (exif, None), (gps, None), (interop, None)]
    blobs = []
    if thumbnail == "jpeg":
        blobs.append(thumb)
        ifds.append(([(259, 3, [6]), (282, 5, [72, 1]), (283, 5, [72, 1]), (296, 3, [2]), (513, 4, ("blob", 0)),
                      (514, 4, [len(thumb)])], None))
    elif thumbnail == "plain":
        blobs.append(plain)
        ifds.append(([(256, 4, [8]), (257, 4, [6]), (258, 3, [8, 8, 8]), (259, 3, [1]), (262, 3, [2]),
                      (273, 4, ("blob", 0)), (277, 3, [3]), (278, 4, [6]), (279, 4, [len(plain)]),
                      (282, 5, [72, 1]), (283, 5, [72, 1]), (296, 3, [2])], None))
    return ifds, blobs


def segment(marker, body):
    return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body


main = cjpeg(16, 12)
jfif = segment(0xE0, b"JFIF\0\x01\x01\x01\0\x48\0\x48\0\0")
fpxr_contents = b"FPXR\0\x00\x01" + struct.pack(">H", 1) + struct.pack(">IB", 0xFFFFFFFF, 0) + "a\0".encode("utf-16-be") + bytes(16)
fpxr_stream = b"FPXR\0\x00\x02" + struct.pack(">HI", 0, 0) + b"stream"
iptc = b"\x1c\x02\x00\x00\x02\x00\x04" + b"\x1c\x02\x78\x00\x05hello"
resolution = struct.pack(">IHHIHH", 72 << 16, 1, 1, 72 << 16, 1, 1)
app13 = b"Photoshop 3.0\0" + b"8BIM" + struct.pack(">HBBI", 0x0404, 0, 0, len(iptc)) + iptc + b"\0" + \
    b"8BIM" + struct.pack(">HBBI", 0x03ED, 0, 0, len(resolution)) + resolution

seeds = {}
for name, big, kind, note in [("exif_jpeg_thumb_mm", True, "jpeg", 0), ("exif_jpeg_plain_ii", False, "plain", 1),
                              ("exif_jpeg_nothumb", False, None, 0)]:
    ifds, blobs = exif_block(big, kind, makernotes[note])
    app1 = segment(0xE1, b"Exif\0\0" + tiff(ifds, blobs, big))
    extra = segment(0xE2, fpxr_contents) + segment(0xE2, fpxr_stream) + segment(0xED, app13) if note == 0 else b""
    seeds[name] = main[:2] + jfif + app1 + extra + main[2:]

# JFIF and JFXX thumbnails.
raw = segment(0xE0, b"JFIF\0\x01\x02\x00\0\x01\0\x01\x02\x02" + bytes(range(12)))
seeds["jfif_raw_thumb"] = main[:2] + raw + main[2:]
seeds["jfxx_jpeg_thumb"] = main[:2] + jfif + segment(0xE0, b"JFXX\0\x10" + thumb_grey) + main[2:]
seeds["jfxx_palette_thumb"] = main[:2] + jfif + segment(0xE0, b"JFXX\0\x11\x02\x02" + bytes(768) + bytes(4)) + main[2:]
seeds["jfxx_rgb_thumb"] = main[:2] + jfif + segment(0xE0, b"JFXX\0\x13\x02\x01" + bytes(range(6))) + main[2:]


def exif_tiff(big, thumbnail, jpeg_thumb=thumb):
    global thumb
    saved, thumb = thumb, jpeg_thumb
    ifds, blobs = exif_block(big, thumbnail, makernotes[1])
    thumb = saved
    pixels = bytes((i * 7) & 255 for i in range(8 * 4 * 3))
    ifd0 = ifds[0][0] + [(256, 4, [8]), (257, 4, [4]), (258, 3, [8, 8, 8]), (259, 3, [1]), (262, 3, [2]),
                         (273, 4, ("blob", len(blobs))), (277, 3, [3]), (278, 4, [4]), (279, 4, [len(pixels)])]
    ifd0 = [e for e in ifd0 if e[0] not in (274,)]
    ifds[0] = (ifd0, ifds[0][1])
    return tiff(ifds, blobs + [pixels], big)


seeds["exif_tiff_jpeg_thumb_ii"] = exif_tiff(False, "jpeg")
seeds["exif_tiff_plain_thumb_mm"] = exif_tiff(True, "plain")
seeds["exif_tiff_progressive_thumb"] = exif_tiff(False, "jpeg", thumb_progressive)

for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
