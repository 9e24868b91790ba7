#!/usr/bin/python3
"""Prints, as a 16-bit netpbm picture, dcraw's reading of a DNG file told the settings a load of the
same file takes:

  render_dcraw_peer.py sensor FILE
      the sensor values as stored (dcraw -D -4): no black subtracted, no scaling, no interpolation.
  render_dcraw_peer.py camera FILE
      the bilinear demosaic of the data scaled from the file's black to its white level with a
      white balance of 1 1 1 1, in the camera's own colours, linear (dcraw -4 -o 0 -q 0 -r 1 1 1 1);
      the outer ring of pixels, which each developer fills its own way, replaced by its inner
      neighbours as the load does (the columns first, then the rows).
  render_dcraw_peer.py srgb FILE
      the same in linear sRGB through the file's colour matrix (dcraw -4 -o 1 -q 0 -r 1 1 1 1).

No flip, no automatic brightening."""
import re
import subprocess
import sys

import numpy

kind, path = sys.argv[1], sys.argv[2]
options = {'sensor': ['-D', '-4'], 'camera': ['-4', '-o', '0', '-q', '0', '-r', '1', '1', '1', '1'],
           'srgb': ['-4', '-o', '1', '-q', '0', '-r', '1', '1', '1', '1']}[kind]
pnm = subprocess.run(['dcraw', '-c', '-t', '0'] + options + [path], check=True, capture_output=True).stdout
header = re.match(rb'P([56])\s+(\d+)\s+(\d+)\s+(\d+)\s', pnm)
channels = 1 if header.group(1) == b'5' else 3
width, height, top = int(header.group(2)), int(header.group(3)), int(header.group(4))
data = numpy.frombuffer(pnm[header.end():header.end() + width * height * channels * 2], '>u2')
if kind == 'sensor':
    # dcraw writes the stored numbers at a maxval of 65535 whatever their depth: samples of fewer
    # bits (14-bit packed data) are numbers of that depth, which the picture's maxval must say.
    import tifffile
    with tifffile.TiffFile(path) as tif:
        bits = tif.pages[0].pages[0].bitspersample if tif.pages[0].pages else 16
    if bits < 16:
        top = (1 << bits) - 1
    sys.stdout.buffer.write(b'P5\n%d %d\n%d\n' % (width, height, top) + data.tobytes())
else:
    rgb = data.reshape(height, width, 3).copy()
    rgb[:, 0], rgb[:, -1] = rgb[:, 1], rgb[:, -2]
    rgb[0], rgb[-1] = rgb[1], rgb[-2]
    sys.stdout.buffer.write(b'P6\n%d %d\n65535\n' % (width, height) + rgb.astype('>u2').tobytes())
