#!/usr/bin/python3
"""Prints, as a 16-bit PPM, dcraw_emu's linear sRGB rendering of a DNG file (camera white balance,
bilinear demosaic, the file's white level) carried through the finishing a DNG load with the
default controls applies: the tone table of BaselineExposure 0 with the shadow value 5, then the
sRGB gamma table. The tone curve is read from the library's own data file, so that only the
rendering is the peer's. Usage: render_dng_peer.py FILE.dng"""
import os
import re
import subprocess
import sys

import numpy

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.join(here, '../../../core/colour/dcraw_tone_curve.cpp')
with open(source) as f:
    text = f.read()
curve = numpy.array([float(v) for v in re.findall(r'-?\d+\.\d+', text[text.index('{'):])])
assert len(curve) == 1025

ppm = subprocess.run(['dcraw_emu', '-4', '-o', '1', '-w', '-q', '0', '-c', '0', '-Z', '-', sys.argv[1]],
                     check=True, capture_output=True).stdout
# The header: magic, size and maximum, each ended by one white-space byte.
header = re.match(rb'P6\s+(\d+)\s+(\d+)\s+(\d+)\s', ppm)
width, height = int(header.group(1)), int(header.group(2))
linear = numpy.frombuffer(ppm[header.end():header.end() + width * height * 6], '>u2').astype(numpy.int64)

# Tone: exposure 0 (white 65535), black 5 thousandths; ramp, then the curve.
i = numpy.arange(65536, dtype=numpy.float64)
white = 65535.0
black = min(white, numpy.trunc(65535 * 5 * 0.001 + 0.5))
slope = 65535.0 / (white - black)
radius = round(min(0.0625 / slope, black * 0.5))
ramp = numpy.minimum(65535, numpy.trunc((i - black) * slope))
ramp[i < black + radius] = 0
x = ramp / 64.0
k = numpy.clip(numpy.trunc(x).astype(int), 0, 1023)
frac = x - k
tone = numpy.trunc(numpy.clip(((1 - frac) * curve[k] + frac * curve[k + 1]) * 65535, 0, 65535))
gamma = numpy.where(i < 205.1801088, numpy.trunc(12.92 * i + 0.5),
                    numpy.minimum(65535, numpy.trunc(1.055 * 65536 ** (7 / 12) * i ** (5 / 12) - 3604.48 + 0.5)))
out = gamma[tone[linear].astype(int)].astype('>u2')
sys.stdout.buffer.write(b'P6\n%d %d\n65535\n' % (width, height) + out.tobytes())
