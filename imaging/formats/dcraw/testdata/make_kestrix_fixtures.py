#!/usr/bin/python3
"""Writes the files of the engine-based reader's tests: a small CFA DNG (ActiveArea, DefaultScale,
two colour matrices, AsShotNeutral; an 8-bit RGB preview as its main directory, the sensor data in
a sub-directory, beside it as preview.ppm), TIFF-based
camera files of cameras the library's own table lacks (their sensor data a plain 16-bit CFA
strip), an ordinary TIFF, and headerless sensor dumps of the HLDCRAW size table with the samples
they pack beside them as 16-bit PGM files. Usage: make_kestrix_fixtures.py OUTDIR"""
import os
import sys

import numpy
import tifffile


def mosaic(height, width, seed):
    """An RGGB mosaic of smooth gradients with a little noise, well inside 16 bits."""
    rng = numpy.random.default_rng(seed)
    y, x = numpy.mgrid[0:height, 0:width]
    base = 3000 + x * (40000 / width) + y * (15000 / height)
    gain = numpy.where((x % 2 == 0) & (y % 2 == 0), 0.9, numpy.where((x % 2 == 1) & (y % 2 == 1), 0.7, 1.2))
    return numpy.clip(base * gain + rng.integers(0, 300, (height, width)), 0, 65535).astype(numpy.uint16)


def srational(values):
    out = []
    for v in values:
        out += [int(round(v * 10000)), 10000]
    return out


def camera_tags(make, model):
    return [(271, 's', 0, make, True), (272, 's', 0, model, True), (305, 's', 0, 'qvx test', True)]


def ppm(path, rgb):
    with open(path, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (rgb.shape[1], rgb.shape[0]))
        f.write(rgb.tobytes())


def dng(path, preview_path):
    cfa = mosaic(72, 100, 1)
    y, x = numpy.mgrid[0:24, 0:32]
    preview = numpy.stack([x * 8, y * 10, (x + y) * 4], axis=2).astype(numpy.uint8)
    main = camera_tags('Testmaker', 'Unlisted D1') + [
        (50706, 'B', 4, (1, 4, 0, 0), True),
        (50707, 'B', 4, (1, 1, 0, 0), True),
        (50708, 's', 0, 'Testmaker Unlisted D1', True),
        (50778, 'H', 1, 17, True),
        (50779, 'H', 1, 21, True),
        (50721, '2i', 9, srational([1.1, -0.35, -0.12, -0.45, 1.32, 0.08, -0.12, 0.25, 0.62]), True),
        (50722, '2i', 9, srational([0.95, -0.3, -0.1, -0.4, 1.28, 0.12, -0.08, 0.2, 0.58]), True),
        (50728, '2I', 3, (520000, 1000000, 1000000, 1000000, 730000, 1000000), True),
    ]
    raw = [
        (33421, 'H', 2, (2, 2), True),
        (33422, 'B', 4, (0, 1, 1, 2), True),
        (50714, 'H', 1, 256, True),
        (50717, 'I', 1, 65535, True),
        (50829, 'I', 4, (2, 2, 70, 98), True),
        (50718, '2I', 2, (1, 1, 1, 1), True),
    ]
    with tifffile.TiffWriter(path) as t:
        t.write(preview, photometric='rgb', subfiletype=1, subifds=1, extratags=main, metadata=None)
        t.write(cfa, photometric=32803, compression=None, subfiletype=0, extratags=raw, metadata=None)
    ppm(preview_path, preview)


def unlisted_tiff(path, make, model, seed):
    cfa = mosaic(64, 96, seed)
    tags = camera_tags(make, model) + [(33421, 'H', 2, (2, 2), True), (33422, 'B', 4, (0, 1, 1, 2), True)]
    tifffile.imwrite(path, cfa, photometric=32803, compression=None, extratags=tags, metadata=None)


def ordinary_tiff(path):
    rgb = (numpy.arange(32 * 48 * 3, dtype=numpy.uint32) % 251).astype(numpy.uint8).reshape(32, 48, 3)
    tifffile.imwrite(path, rgb, photometric='rgb', metadata=None)


def pgm16(path, samples):
    height, width = samples.shape
    with open(path, 'wb') as f:
        f.write(b'P5\n%d %d\n65535\n' % (width, height))
        f.write(samples.astype('>u2').tobytes())


def packed_10(samples, raw_width):
    """10-bit samples, most significant bit first, in little-endian 16-bit words; each stored row
    raw_width samples long (the rest of it filler samples)."""
    height, width = samples.shape
    rows = []
    for row in samples:
        full = numpy.concatenate([row, numpy.full(raw_width - width, 0x155, numpy.uint16)])
        bits = ''.join(format(int(v), '010b') for v in full)
        words = [int(bits[i:i + 16], 2) for i in range(0, len(bits), 16)]
        rows.append(numpy.array(words, '<u2').tobytes())
    return b''.join(rows)


def packed_12(samples, raw_width_bytes):
    """Two 12-bit samples in three bytes, most significant first; each stored row raw_width_bytes."""
    s = samples.astype(numpy.uint32)
    a, b = s[:, 0::2], s[:, 1::2]
    packed = numpy.stack([a >> 4, ((a & 15) << 4) | (b >> 8), b & 255], axis=2).astype(numpy.uint8)
    packed = packed.reshape(samples.shape[0], -1)
    pad = numpy.full((samples.shape[0], raw_width_bytes - packed.shape[1]), 0xA5, numpy.uint8)
    return numpy.concatenate([packed, pad], axis=1).tobytes()


def headerless(out):
    """One dump per layout: the PowerShot A460 (10-bit) and the QV-R51 (12-bit), at their listed
    lengths; the stored rows past the delivered height are filler."""
    rng = numpy.random.default_rng(5)
    for name, bits, height, width, raw_height, raw_width, length in [
        ('a460', 10, 1960, 2616, 1968, 2664, 6553440),
        ('qvr51', 12, 1926, 2580, 1926, 3904, 7530816),
    ]:
        samples = rng.integers(0, 1 << bits, (height, width), dtype=numpy.uint16)
        if bits == 10:
            data = packed_10(numpy.concatenate([samples, numpy.zeros((raw_height - height, width), numpy.uint16)]),
                             raw_width)
        else:
            data = packed_12(samples, raw_width)
        data = data[:length] + b'\0' * max(0, length - len(data))
        with open(os.path.join(out, name + '.raw'), 'wb') as f:
            f.write(data)
        pgm16(os.path.join(out, name + '.pgm'), samples)


def main():
    out = sys.argv[1]
    dng(os.path.join(out, 'engine.dng'), os.path.join(out, 'preview.ppm'))
    unlisted_tiff(os.path.join(out, 'testmaker_x1.tif'), 'Testmaker', 'X1', 2)
    unlisted_tiff(os.path.join(out, 'nikon_d850.tif'), 'NIKON CORPORATION', 'NIKON D850', 3)
    unlisted_tiff(os.path.join(out, 'leica_m8.tif'), 'Leica Camera AG', 'M8 Digital Camera', 4)
    ordinary_tiff(os.path.join(out, 'ordinary.tif'))
    headerless(out)


if __name__ == '__main__':
    main()
