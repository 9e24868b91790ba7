"""Raster attachment fixtures for make_v8.py: designs that attach image files, in OUTDIR/raster/.

The images are made here by outside tools: scan.tif is a bilevel TIFF of 50-pixel checker blocks
(white is zero, as scans are stored) compressed by `tiffcp -c g4`; palette.png is a four-colour palette
PNG and photo.jpg a JPEG, both by ImageMagick.

  raster.dgn   the G4 scan at (0, 0), 40 x 30 m (stored pixel vectors zero: placed by its extent),
               clipped to CLIP with the square MASK taken out, black on white; the palette PNG
               (named "FILE://palette.png") at (50, 0) with the two clips of UNION; the JPEG at
               (0, 40) drawn by its raster frame (h=B20), which carries a raster clip X-attribute;
               then a line
  hostile.dgn  attachments of "/etc/x.tif", "..\\..\\x.tif", "\\\\host\\share\\x.tif",
               "http://h/x.tif" and "" (an x.tif lies beside the design), a cut TIFF, a PNG that
               claims 70,000 x 70,000 pixels, a file that is not there; a clip component whose count
               passes its record; a frame no attachment names, with a clip X-attribute of 2^32 - 1
               records and one of an inflate bomb; then a line

Lengths are UORs, 10,000 a metre; clip points are pixels, y up from the bottom row.
"""

import os
import shutil
import struct
import subprocess
import zlib

UORS = 10000
SCAN_W, SCAN_H = 400, 300
BLOCK = 50
CLIP = [(40, 30), (360, 30), (360, 270), (200, 290), (40, 270)]
MASK = [(150, 100), (250, 100), (250, 200), (150, 200)]
PALETTE_W, PALETTE_H = 64, 48
UNION = [[(0, 0), (20, 0), (20, 48), (0, 48)], [(40, 0), (64, 0), (64, 24), (40, 24)]]
PHOTO_W, PHOTO_H = 80, 60

SCAN_ATTACHMENT, PALETTE_ATTACHMENT, PHOTO_ATTACHMENT, FRAME = 0xA10, 0xA20, 0xA30, 0xB20
CLIP_XATTRIBUTE = 0x570B0000
BLACK, WHITE = 0x000000, 0xFFFFFF
# Render flags: views 1 to 8, clip enabled (bit 21), the flag of bit 22.
SHOWN = 0xFF000000
CLIP_ON = 1 << 21


def scan_black(x, y_top):
    return ((x // BLOCK) + (y_top // BLOCK)) % 2 == 0


def bilevel_tiff(width, height, bits):
    tags = [(256, 4, width), (257, 4, height), (258, 3, 1), (259, 3, 1), (262, 3, 0), (273, 4, 8),
            (277, 3, 1), (278, 4, height), (279, 4, len(bits))]
    ifd = 8 + len(bits) + (len(bits) & 1)
    out = b"II*\0" + struct.pack("<I", ifd) + bits + b"\0" * (len(bits) & 1)
    out += struct.pack("<H", len(tags))
    for tag, kind, value in tags:
        out += struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    return out + struct.pack("<I", 0)


def make_images(out):
    rows = []
    for y in range(SCAN_H):
        bits = bytearray((SCAN_W + 7) // 8)
        for x in range(SCAN_W):
            if scan_black(x, y):
                bits[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(bits))
    # An uncompressed bilevel TIFF, white is zero as scans are stored, which tiffcp compresses.
    raw = f"{out}/scan_raw.tif"
    with open(raw, "wb") as f:
        f.write(bilevel_tiff(SCAN_W, SCAN_H, b"".join(rows)))
    subprocess.run(["tiffcp", "-c", "g4", raw, f"{out}/scan.tif"], check=True)
    os.remove(raw)
    subprocess.run(["/usr/bin/convert", "-size", f"{PALETTE_W}x{PALETTE_H}", "xc:red", "-fill", "blue", "-draw",
                    "rectangle 32,0 63,23", "-fill", "lime", "-draw", "rectangle 0,24 31,47", "-fill", "yellow",
                    "-draw", "rectangle 32,24 63,47", "PNG8:" + f"{out}/palette.png"], check=True)
    subprocess.run(["/usr/bin/convert", "-size", f"{PHOTO_W}x{PHOTO_H}", "gradient:orange-navy", "-quality", "90",
                    f"{out}/photo.jpg"], check=True)


def png_claiming(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))


def component(v8, kind, handle, body):
    """A component record: its kind is its subtype, which the record keeps in its level field."""
    return v8.element_record(91, 0x4000, kind, handle, body=struct.pack("<hhi", kind, 1 if kind == 4 else 2, 0) + body)


def geo(v8, handle, origin, extent, u=(0.0, 0.0, 0.0), v=(0.0, 0.0, 0.0)):
    body = struct.pack("<3d2d2d2d3d3d3d", *origin, *extent, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, *u, *v)
    return component(v8, 7, handle, body)


def color(c):
    return bytes([c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF])


def render(v8, handle, flags, foreground=BLACK, background=WHITE):
    body = (struct.pack("<IBB", flags, 255, 255) + color(WHITE) + color(foreground) + color(background) +
            color(WHITE) + struct.pack("<BBi4d", 255, 0, 0, 1.0, 1.0, 0.0, 0.0))
    return component(v8, 8, handle, body)


def clip(v8, handle, points, mask=False, count=None):
    body = struct.pack("<hHi", 1 if mask else 0, len(points) if count is None else count, 0)
    body += b"".join(struct.pack("<2d", x, y) for x, y in points)
    return component(v8, 4, handle, body)


def attachment(v8, handle, name, components, alternate="", frame=None):
    links = v8.string_linkage(3, name) if name else b""
    if alternate:
        links += v8.string_linkage(31, alternate)
    if frame is not None:
        links += v8.dependency_linkage(10011, 1, 0, 1, struct.pack("<Q", frame))
    head = v8.element_record(90, 0x2000, 0, handle, count=len(components),
                             body=struct.pack("<h", 2) + bytes(range(1, 83)), linkages=links)
    return [head] + list(components)


def frame_body(width, height, kind=6):
    b = bytearray(920)
    struct.pack_into("<III", b, 0, 0, 5, 0)
    b[12:16] = b"\x11\x22\x33\x44"  # reserved bytes, kept as they are
    struct.pack_into("<16d", b, 16, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)
    struct.pack_into("<H", b, 148, kind)
    struct.pack_into("<2d", b, 160, width, height)
    struct.pack_into("<IIdd", b, 192, 0x108000, 1, 1.0, 1.0)
    b[824:920] = bytes((i * 7 + 3) & 0xFF for i in range(96))  # the trailing reserved block
    return bytes(b)


def frame(v8, handle, width, height):
    disp = v8.display_record(rng=(0, 0, 0, int(width), int(height), 0))
    return v8.element_record(94, 0x1000, 1, handle, display=disp, body=frame_body(width, height))


def clip_record(payload, kind=1, value=192, stated=None):
    head = struct.pack("<6I8siQI8s", 1, 1, 1, 1, kind, 1, bytes(8), value,
                       (len(payload) if stated is None else stated) + 16, 3, bytes(8))
    return head + payload


def clip_xattribute(records, count=None):
    return struct.pack("<I", len(records) if count is None else count) + b"".join(records)


def shape_payload(v8, points):
    return zlib.compress(v8.drawn_record(v8.SHAPE, 0x1, 1, points, False, component=False))


def design(v8, tmp, out, name, graphic, control, xattributes=()):
    root = f"{tmp}/{name}"
    model = (0, "Raster", "", 0, False, "m", "mm", "m", float(UORS), None)
    v8.load_folder(root, graphic=graphic, model=model)
    v8.write(f"{root}/Dgn-Md/#000000/Dgn^C/$1", v8.records_chunk(1, control))
    if xattributes:
        v8.write(f"{root}/Dgn-Md/#000000/Dgn^GA/$1", v8.xattr_chunk(list(xattributes)))
    v8.pack_folder(root, f"{out}/{name}")


def make_rasters(out, tmp, v8):
    out = f"{out}/raster"
    os.makedirs(out, exist_ok=True)
    make_images(out)
    m = UORS
    scan = attachment(v8, SCAN_ATTACHMENT, "scan.tif", [
        geo(v8, 0xA11, (0.0, 0.0, 0.0), (40.0 * m, 30.0 * m)),
        render(v8, 0xA12, SHOWN | CLIP_ON),
        clip(v8, 0xA13, CLIP),
        clip(v8, 0xA14, MASK, mask=True),
    ])
    palette = attachment(v8, PALETTE_ATTACHMENT, "FILE://palette.png", [
        geo(v8, 0xA21, (50.0 * m, 0.0, 0.0), (32.0 * m, 24.0 * m)),
        render(v8, 0xA22, SHOWN | CLIP_ON),
        clip(v8, 0xA23, UNION[0]),
        clip(v8, 0xA24, UNION[1]),
        component(v8, 5, 0xA25, bytes(range(40))),
    ])
    photo = attachment(v8, PHOTO_ATTACHMENT, "missing.jpg", [
        geo(v8, 0xA31, (0.0, 40.0 * m, 0.0), (16.0 * m, 12.0 * m), u=(2000.0, 0.0, 0.0), v=(0.0, 2000.0, 0.0)),
        render(v8, 0xA32, SHOWN),
    ], alternate="photo.jpg", frame=FRAME)
    graphic = [frame(v8, FRAME, 16.0 * m, 12.0 * m),
               v8.drawn_record(v8.LINE, 0xC01, 1, [(0, -2), (40, -2)], False, component=False)]
    frame_clip = clip_xattribute([clip_record(shape_payload(v8, [(1, 1), (9, 1), (9, 9), (1, 9)])),
                                  clip_record(shape_payload(v8, [(3, 3), (5, 3), (5, 5)]), kind=2)])
    design(v8, tmp, out, "raster.dgn", graphic, scan + palette + photo,
           [v8.xattr_set(FRAME, [(CLIP_XATTRIBUTE, 1, frame_clip, False)])])

    # Hostile names and files; an x.tif beside the designs, which no hostile name may lead to.
    with open(f"{out}/scan.tif", "rb") as f:
        scan_bytes = f.read()
    v8.write(f"{out}/cut.tif", scan_bytes[:200])
    v8.write(f"{out}/x.tif", scan_bytes)
    v8.write(f"{out}/huge.png", png_claiming(70000, 70000))
    control = []
    for i, name in enumerate(["/etc/x.tif", "..\\..\\x.tif", "\\\\host\\share\\x.tif", "http://h/x.tif", "",
                              "cut.tif", "huge.png", "nothing.tif"]):
        h = 0xF10 + 0x10 * i
        control += attachment(v8, h, name, [geo(v8, h + 1, (i * 10.0 * m, 0.0, 0.0), (8.0 * m, 8.0 * m)),
                                            render(v8, h + 2, SHOWN)])
    control += attachment(v8, 0xFA0, "scan.tif", [geo(v8, 0xFA1, (0.0, 20.0 * m, 0.0), (8.0 * m, 6.0 * m)),
                                                  render(v8, 0xFA2, SHOWN | CLIP_ON),
                                                  clip(v8, 0xFA3, CLIP, count=0xFFFF)])
    bomb = zlib.compress(b"\0" * (65 << 20), 9)
    hostile_clips = [(CLIP_XATTRIBUTE, 1, clip_xattribute([clip_record(shape_payload(v8, [(0, 0), (1, 0), (1, 1)]))],
                                                            count=0xFFFFFFFF), False),
                     (CLIP_XATTRIBUTE, 2, clip_xattribute([clip_record(bomb)]), False)]
    graphic = [frame(v8, 0xFB0, 5.0 * m, 4.0 * m),
               v8.drawn_record(v8.LINE, 0xC02, 1, [(0, -2), (80, -2)], False, component=False)]
    design(v8, tmp, out, "hostile.dgn", graphic, control, [v8.xattr_set(0xFB0, hostile_clips)])


def seed_records(v8):
    """Single records for the element record fuzzer: an attachment with its components, a frame,
    a clip whose count passes its record."""
    scan = attachment(v8, SCAN_ATTACHMENT, "scan.tif", [geo(v8, 0xA11, (0.0, 0.0, 0.0), (4e5, 3e5)),
                                                        render(v8, 0xA12, SHOWN | CLIP_ON), clip(v8, 0xA13, CLIP),
                                                        clip(v8, 0xA14, MASK, mask=True)], frame=FRAME)
    seeds = {"raster_attachment": scan[0], "raster_geo": scan[1], "raster_render": scan[2], "raster_clip": scan[3],
             "raster_frame": frame(v8, FRAME, 1e5, 1e5),
             "raster_clip_count_past": clip(v8, 0xA15, CLIP, count=0xFFFF),
             "raster_component_cut": component(v8, 7, 0xA16, bytes(20))}
    return seeds, {"run_raster_attachment": b"".join(scan)}


if __name__ == "__main__":
    import sys
    import tempfile

    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import make_v8

    work = tempfile.mkdtemp()
    try:
        make_rasters(sys.argv[1], work, make_v8)
    finally:
        shutil.rmtree(work)
