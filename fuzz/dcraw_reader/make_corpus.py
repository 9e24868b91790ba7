#!/usr/bin/python3
"""Seeds of the DCRAW reader target: the camera files of the read tests (known values packed in
each camera's layout) and small lossless JPEG camera files. Usage: make_corpus.py (writes into
corpus/ beside this script)."""
import glob
import os
import subprocess
import tempfile

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
generator = os.path.join(here, '../../../imaging/formats/dcraw/testdata/make_loader_fixtures.py')
lossless = os.path.join(here, '../../../imaging/formats/dcraw/testdata/make_lossless_fixtures.py')
with tempfile.TemporaryDirectory() as out:
    subprocess.run(['/usr/bin/python3', generator, out], check=True)
    subprocess.run(['/usr/bin/python3', lossless, out, '--seeds'], check=True)
    for path in glob.glob(out + '/*'):
        # What the generator writes beside each file (values, previews) is no seed; nor are the
        # camera-sized files (megabytes each).
        name = os.path.basename(path)
        if name.count('.') > 1 or os.path.getsize(path) > 65536:
            continue
        with open(path, 'rb') as f, open(os.path.join(here, os.path.basename(path)), 'wb') as g:
            g.write(f.read())
