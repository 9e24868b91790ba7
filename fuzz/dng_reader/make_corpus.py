#!/usr/bin/python3
"""Seeds of the DNG reader target: small Bayer DNG files (strips, tiles, a DefaultScale, two samples a pixel,
two-component lossless JPEG tiles, 14-bit packed samples) of the DNG read tests' generator.
Usage: make_corpus.py (writes into corpus/ beside this script)."""
import os
import subprocess

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
generator = os.path.join(here, '../../../imaging/formats/dcraw/testdata/make_dng_fixtures.py')
subprocess.run(['/usr/bin/python3', generator, here, '--seeds'], check=True)
