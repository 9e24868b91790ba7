#!/usr/bin/python3
"""dgn-inspect as a user runs it on the generated raster headers (V8 2D and 3D, V7 2D and 3D) and
OLE frames: `rasters` lists every header and frame, the hostile header is refused, and `draw
--svg|--png|--pdf` writes each design (the PDF read back by pdftoppm). With DGN_LOOK_DIR set, the
PNGs and the reference images (as PNG through pnmtopng) are kept there for a person to compare.

usage: raster_header_tool_test.py DGN-INSPECT GENERATOR
"""

import os
import shutil
import subprocess
import sys
import tempfile


def look(path, name):
    folder = os.environ.get("DGN_LOOK_DIR")
    if folder:
        os.makedirs(folder, exist_ok=True)
        shutil.copy(path, os.path.join(folder, name))


def run(argv):
    return subprocess.run(argv, capture_output=True, text=True)


def main(inspect, generator):
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", generator, tmp], check=True)
        headers = f"{tmp}/raster_header"
        expected = {"header.dgn": (7, 0), "header3d.dgn": (2, 0), "raster2d.dgn": (4, 0), "raster3d.dgn": (1, 0),
                    "hostile.dgn": (4, 0)}
        designs = [(f"{headers}/{n}", n, counts) for n, counts in expected.items()]
        designs += [(f"{tmp}/ole/ole.dgn", "ole.dgn", (0, 6)), (f"{tmp}/ole/ole3d.dgn", "ole3d.dgn", (0, 1))]
        for path, name, (n_headers, n_frames) in designs:
            listed = run([inspect, "rasters", path])
            lines = listed.stdout.splitlines()
            got = (sum(l.startswith("header ") for l in lines), sum(l.startswith("ole ") for l in lines))
            if got != (n_headers, n_frames):
                failures.append(f"{name}: rasters listed {got}, expected {(n_headers, n_frames)}")
            if name == "hostile.dgn" and not any("decoded=refused" in l and "65535x65535" in l for l in lines):
                failures.append("hostile.dgn: the 65535 x 65535 header is not refused")
            if name == "ole.dgn" and not any("ole h=2100" in l and "item=310784" in l for l in lines):
                failures.append("ole.dgn: the 300 KB item is not listed")
            for kind in ("svg", "png", "pdf"):
                out = f"{tmp}/{name}.{kind}"
                drawn = run([inspect, "draw", f"--{kind}", out, path])
                if drawn.returncode != 0 or not os.path.exists(out) or os.path.getsize(out) == 0:
                    failures.append(f"{name}: draw --{kind} exit {drawn.returncode}: {drawn.stderr.strip()}")
                    continue
                if kind == "png":
                    look(out, name.replace(".dgn", "") + ".png")
                if kind == "pdf":
                    page = run(["pdftoppm", "-png", "-r", "20", "-singlefile", out, f"{tmp}/{name}.page"])
                    if page.returncode != 0:
                        failures.append(f"{name}: pdftoppm cannot read the PDF")
        for ref in ("picture.pbm", "picture_inverted.pbm", "palette.ppm"):
            png = f"{tmp}/{ref}.png"
            with open(png, "wb") as f:
                subprocess.run(["pnmtopng", f"{headers}/{ref}"], stdout=f, stderr=subprocess.DEVNULL, check=True)
            look(png, "reference_" + ref.split(".")[0] + ".png")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
