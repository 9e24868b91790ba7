#!/usr/bin/python3
"""Prints, as a 16-bit netpbm picture, dcraw_emu's reading of a camera file told the settings a load
of the same file takes, so that both sides start from the same numbers:

  render_raw_peer.py mosaic BITS FILE
      the sensor data as stored: no interpolation, no black subtracted, no scaling (white balance
      1 1 1 1, black 0, saturation 65535), raw colour; each pixel's one CFA channel becomes a grey
      sample, written with the maximum (1 << BITS) - 1 of the camera's samples.
  render_raw_peer.py rgb BLACK WHITE FILE
      the bilinear demosaic of the data scaled from BLACK to WHITE with a white balance of
      1 1 1 1, in the camera's own colours (no matrix), linear, 16 bits; the outer ring of pixels,
      which each developer fills its own way, replaced by its inner neighbours as the load does
      (the columns first, then the rows).

No flip, no automatic brightening, no maximum adjustment."""
import re
import subprocess
import sys

import numpy

kind = sys.argv[1]
common = ['-o', '0', '-r', '1', '1', '1', '1', '-M', '-t', '0', '-c', '0', '-4', '-Z', '-']
if kind == 'mosaic':
    bits, path = int(sys.argv[2]), sys.argv[3]
    options = ['-disinterp', '-k', '0', '-S', '65535'] + common
else:
    black, white, path = sys.argv[2], sys.argv[3], sys.argv[4]
    options = ['-q', '0', '-k', black, '-S', white] + common
ppm = subprocess.run(['dcraw_emu'] + options + [path], check=True, capture_output=True).stdout
header = re.match(rb'P6\s+(\d+)\s+(\d+)\s+(\d+)\s', ppm)
width, height = int(header.group(1)), int(header.group(2))
rgb = numpy.frombuffer(ppm[header.end():header.end() + width * height * 6], '>u2').reshape(height, width, 3)
if kind == 'mosaic':
    # Undeveloped, a pixel holds its own channel's value and zeros.
    grey = rgb.astype(numpy.uint32).sum(axis=2)
    assert (rgb > 0).sum(axis=2).max() <= 1
    sys.stdout.buffer.write(b'P5\n%d %d\n%d\n' % (width, height, (1 << bits) - 1) + grey.astype('>u2').tobytes())
else:
    rgb = rgb.copy()
    rgb[:, 0], rgb[:, -1] = rgb[:, 1], rgb[:, -2]
    rgb[0], rgb[-1] = rgb[1], rgb[-2]
    sys.stdout.buffer.write(b'P6\n%d %d\n65535\n' % (width, height) + rgb.astype('>u2').tobytes())
