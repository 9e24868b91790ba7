#!/usr/bin/env python3
"""Makes an IOCA, MO:DCA or AFP fixture with the library's own writer from a page netpbm draws: a
text page rendered by pbmtext, kept beside the fixture as <out>.tif (pamtotiff) for ImageMagick to
read, loaded and saved by libpxcore through its exported PX_load_file and PX_save_file.

    ioca_fixture.py LIBRARY FORMAT COMPRESSION OUT [afp] [pages=N] [width=N] [height=N]

FORMAT: ioca or modca; COMPRESSION: g3, g4 or mmr. afp: the MO:DCA fields are each put after a
carriage-control byte X'5A'. pages=N saves N pages into one MO:DCA document (the later pages are
the first one shifted), <out>.tif holding the first.
"""
import ctypes
import os
import struct
import subprocess
import sys

FORMATS = {"ioca": 16, "modca": 26}
COMPRESSIONS = {"g3": 3, "g4": 4, "mmr": 15}


def sh(command, cwd):
    subprocess.run(command, shell=True, check=True, cwd=cwd, stderr=subprocess.DEVNULL)


def page(folder, width, height, shift, name):
    text = os.path.join(folder, "page.txt")
    with open(text, "w") as f:
        f.write("\n".join(f"Line {i:02d}: print streams carry images {i * 37 % 101}" for i in range(40)) + "\n")
    sh(f"pbmtext -builtin fixed < page.txt | pamenlarge 2 > text.pbm && "
       f"pnmpad -white -left {8 + shift} -top {6 + shift} -right {width} -bottom {height} text.pbm | "
       f"pamcut -left 0 -top 0 -width {width} -height {height} > '{name}.pbm' && "
       f"pamtotiff -miniswhite '{name}.pbm' > '{name}.tif'", folder)
    return os.path.join(folder, name + ".tif")


def to_afp(data):
    out, at = bytearray(), 0
    while at + 8 <= len(data):
        n = max(struct.unpack(">H", data[at:at + 2])[0], 8)
        out += b"\x5a" + data[at:at + n]
        at += n
    return bytes(out)


def sanitized_rerun(library):
    """A library built with AddressSanitizer loads only behind its runtime: the script runs again
    with the runtime preloaded (and the interpreter's own allocations not reported)."""
    if os.environ.get("LD_PRELOAD"):
        return
    listing = subprocess.run(["ldd", library], capture_output=True, text=True).stdout
    for line in listing.splitlines():
        if "libasan" in line and "=>" in line:
            runtime = line.split("=>")[1].split()[0]
            env = dict(os.environ, LD_PRELOAD=runtime, ASAN_OPTIONS="detect_leaks=0")
            os.execve(sys.executable, [sys.executable] + sys.argv, env)


def main(argv):
    library, fmt, compression, out = argv[1:5]
    sanitized_rerun(library)
    keys = dict(a.split("=", 1) for a in argv[5:] if "=" in a)
    width, height = int(keys.get("width", 640)), int(keys.get("height", 480))
    pages = int(keys.get("pages", 1))
    folder = os.path.dirname(os.path.abspath(out))
    px = ctypes.CDLL(library)
    px.PX_save_file.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint32]
    px.PX_image_delete.argtypes = [ctypes.c_void_p]
    word = FORMATS[fmt] | (COMPRESSIONS[compression] << 16)
    if os.path.exists(out):
        os.remove(out)
    for n in range(pages):
        source = page(folder, width, height, n * 5, f"src{n}")
        image = ctypes.c_void_p()
        if px.PX_load_file(source.encode(), ctypes.byref(image)) != 0:
            sys.exit(f"load of {source} failed")
        if px.PX_save_file(image, out.encode(), word) != 0:
            sys.exit(f"save of {out} failed")
        px.PX_image_delete(image)
    os.replace(os.path.join(folder, "src0.tif"), out + ".tif")
    if "afp" in argv[5:]:
        with open(out, "rb") as f:
            data = f.read()
        with open(out, "wb") as f:
            f.write(to_afp(data))


if __name__ == "__main__":
    main(sys.argv)
