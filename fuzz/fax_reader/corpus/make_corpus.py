#!/usr/bin/env python3
"""Writes the fax family's seeds (CALS, BTR, NCR, IMT, IMR, KFX, LV) of this folder: small pages
made by the family's fixture generator from tiffcp and pbmtog3 data."""
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "..", "..", "imaging", "formats", "fax", "fax_fixture.py")
SEEDS = [
    ("cals", "g4", "page.cal", []),
    ("btr", "g3", "g3.btr", []),
    ("btr", "g32d", "g32d.btr", []),
    ("ncr", "g4", "g4.ncr", ["lsb=1"]),
    ("ncr", "raw", "raw.ncr", ["pmi=0"]),
    ("imt", "g4", "g4.imt", []),
    ("imt", "pbmtog3", "g3.imt", ["lsb=1"]),
    ("imr", "g4", "page.ima", ["offset=96"]),
    ("kfx", "g4", "page.kfx", []),
    ("lv", "g3fill", "g3.lv", ["lsb=1"]),
    ("lv", "g4", "g4.lv", []),
]

with tempfile.TemporaryDirectory() as tmp:
    for fmt, coding, name, options in SEEDS:
        out = os.path.join(tmp, name)
        subprocess.run(["python3", GENERATOR, fmt, coding, out, "width=96", "height=40"] + options, check=True)
        with open(out, "rb") as f, open(os.path.join(HERE, name), "wb") as g:
            g.write(f.read())
