#!/usr/bin/env python3
"""Writes the seed corpus of format_query: two option bytes, then a small image of each format the
identification walks (made here, byte by byte, or by ImageMagick and opj_compress when present)."""
import pathlib
import shutil
import struct
import subprocess
import tempfile
import zlib

HERE = pathlib.Path(__file__).parent / "corpus"


def png():
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 3, 2, 8, 6, 0, 0, 0)) +
            chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1)) +
            chunk(b"IDAT", zlib.compress(b"\0" + b"\x80" * 12 + b"\0" + b"\x40" * 12)) + chunk(b"IEND", b""))


def container():
    header = struct.pack("<IHH", 8, 0, 0) + b"\0" * 4
    return (b"KXM2\x01" + header + b"\x05" + struct.pack("<I", 8) + b"JPEG" + struct.pack("<HH", 1, 0) +
            b"\x15" + struct.pack("<I", 2) + struct.pack("<H", 3) + b"\x0c" + struct.pack("<I", 0))


def tiff():
    entries = [(0x100, 3, 1, 2), (0x101, 3, 1, 2), (0x102, 3, 1, 8), (0x103, 3, 1, 1), (0x106, 3, 1, 1),
               (0x111, 4, 1, 8), (0x117, 4, 1, 4), (0x11A, 5, 1, 100), (0x11B, 5, 1, 100), (0x128, 3, 1, 2)]
    ifd = struct.pack("<H", len(entries)) + b"".join(struct.pack("<HHII", *e) for e in entries) + b"\0\0\0\0"
    return b"II*\0" + struct.pack("<I", 12) + b"\1\2\3\4" + ifd + struct.pack("<IIII", 72, 1, 72, 1)


def jbig2(sequential):
    def segment(number, kind, length):
        return struct.pack(">IBBBI", number, kind, 0, 1, length)
    page = struct.pack(">IIIIBH", 5, 0xFFFFFFFF, 3937, 3937, 0, 0x8010)
    head = b"\x97JB2\r\n\x1a\n" + bytes([1 if sequential else 0]) + struct.pack(">I", 1)
    if sequential:
        return (head + segment(0, 48, 19) + page + segment(1, 50, 4) + struct.pack(">I", 4) +
                segment(2, 49, 0) + segment(3, 51, 0))
    return (head + segment(0, 48, 19) + segment(1, 50, 4) + segment(2, 49, 0) + segment(3, 51, 0) + page +
            struct.pack(">I", 4))


def ioca():
    return (b"\x70\x00\x91\x01\xff\x94\x09\x00" + struct.pack(">HHHH", 200, 200, 16, 8) +
            b"\x95\x02\x82\x01\x96\x01\x01\x9b\x09\x01\x02\x00\x00\x00\x01\x00\x00\x00\xfe\x92\x00\x01\x00")


def modca():
    def field(ident, data, flags=0):
        return b"\x5a" + struct.pack(">H", len(data) + 8) + ident.to_bytes(3, "big") + bytes([flags, 0, 0]) + data
    descriptor = b"\0\0" + struct.pack(">HH", 14400, 14400) + (1224).to_bytes(3, "big") + (1584).to_bytes(3, "big") + b"\0\0\0"
    content = ioca()
    return (field(0xD3A8A8, b"") + field(0xD3A8AF, b"") + field(0xD3A6AF, descriptor) + field(0xD3AFD8, b"") +
            field(0xD3EEFB, content[:7], 0x04) + field(0xD3EEFB, content[7:]) + field(0xD3A9AF, b"") +
            field(0xD3A9A8, b""))


def hd_photo():
    entries = [(0xBC01, 1, 16, 8 + 2 + 5 * 12 + 4), (0xBC02, 3, 1, 3), (0xBC80, 4, 1, 7), (0xBC81, 4, 1, 5),
               (0xBC82, 11, 1, struct.unpack("<I", struct.pack("<f", 96.0))[0])]
    return (b"II\xbc\x01" + struct.pack("<IH", 8, len(entries)) +
            b"".join(struct.pack("<HHII", *e) for e in entries) + b"\0\0\0\0" +
            bytes([0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0C]))


def made_by_tools():
    out = {}
    convert = shutil.which("convert")
    if not convert:
        return out
    with tempfile.TemporaryDirectory() as d:
        src = d + "/s.ppm"
        subprocess.run([convert, "-size", "7x5", "gradient:red-blue", "-depth", "8", src], check=True)
        for ext in ["bmp", "gif", "jpg", "pcx", "tga", "ico", "wbmp", "pgm", "tif"]:
            subprocess.run([convert, src, d + "/a." + ext], check=True)
            out[ext] = pathlib.Path(d + "/a." + ext).read_bytes()
        subprocess.run([convert, src, "-monochrome", "CAL:" + d + "/a.cal"], check=True)
        out["cals"] = pathlib.Path(d + "/a.cal").read_bytes()
        if shutil.which("opj_compress"):
            for ext in ["jp2", "j2k"]:
                subprocess.run(["opj_compress", "-n", "1", "-i", src, "-o", d + "/a." + ext], check=True,
                               stdout=subprocess.DEVNULL)
                out[ext] = pathlib.Path(d + "/a." + ext).read_bytes()
    return out


def main():
    HERE.mkdir(exist_ok=True)
    seeds = {"png": png(), "container": container(), "tiff": tiff(),
             "pdf": b"junk %% %PDF-1.7\n", "dxf": b"999\ncomment\n0\nSECTION\n",
             "pbm_plain": b"P1\n# c\n3 2\n1 0 1\n0 1 0\n", "c4": b"\x80\0\0\0\x02\0\x01\0" + b"\0" * 32 + b"\0\xc8",
             "jbig2_sequential": jbig2(True), "jbig2_random": jbig2(False), "ioca": ioca(), "modca": modca(),
             "hd_photo": hd_photo()}
    seeds.update(made_by_tools())
    for name, data in seeds.items():
        (HERE / (name + ".bin")).write_bytes(b"\x02\x00" + data)
    (HERE / "png_wrapped.bin").write_bytes(b"\x03\x0b" + png())
    (HERE / "tiff_forced.bin").write_bytes(b"\x12\x0c" + tiff())
    (HERE / "tiff_one_after_another.bin").write_bytes(b"\x86\x00" + tiff() + tiff())


if __name__ == "__main__":
    main()
