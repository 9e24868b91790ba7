#!/usr/bin/env python3
"""Writes the seed corpus: a small page as G3 (pbmtog3, tiffcp g3), G3 2-D and G4 strips (tiffcp),
each behind the 6-byte prefix the target reads (kind, fill order, width, height). The seed
`mmr_modca` (kind 5: IBM MMR in MO:DCA structured fields, 64 x 24) was written by our own encoder,
which no Debian tool can stand in for; this script leaves it alone."""
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 64, 24


def page():
    rows = []
    for y in range(H):
        row = bytearray((W + 7) // 8)
        for x in range(W):
            if (x * 7 + y * 3) % 11 < 3 or y % 9 == 4 or x == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
    return b"P4\n%d %d\n" % (W, H) + b"".join(rows)


def strip(tif):
    info = subprocess.run(["tiffinfo", "-s", tif], capture_output=True, text=True).stdout
    line = [l for l in info.splitlines() if l.strip().startswith("0: [")][0]
    offset, count = [int(v) for v in line.split("[")[1].rstrip("]").split(",")]
    with open(tif, "rb") as f:
        f.seek(offset)
        return f.read(count)


def prefix(kind, fill=1):
    return bytes([kind, fill, (W - 1) & 0xFF, (W - 1) >> 8, (H - 1) & 0xFF, (H - 1) >> 8])


def main():
    out = os.path.join(HERE, "corpus")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        pbm = os.path.join(tmp, "p.pbm")
        with open(pbm, "wb") as f:
            f.write(page())
        tif = os.path.join(tmp, "p.tif")
        subprocess.run("pamtotiff -miniswhite %s > %s" % (pbm, tif), shell=True, check=True)
        seeds = {}
        for name, comp, kind in [("g3", "g3", 0), ("g3_fill", "g3:fill", 0), ("g32d", "g3:2d", 1), ("g4", "g4", 2)]:
            c = os.path.join(tmp, name + ".tif")
            subprocess.run(["tiffcp", "-r", "1000", "-c", comp, tif, c], check=True)
            seeds[name] = prefix(kind) + strip(c)
        g3 = subprocess.run(["pbmtog3", "-nofixedwidth", pbm], capture_output=True, check=True).stdout
        seeds["pbmtog3"] = prefix(0) + g3
        seeds["g4_cut"] = seeds["g4"][: len(seeds["g4"]) // 2]
        for name, data in seeds.items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
