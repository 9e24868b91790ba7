#!/usr/bin/python3
"""Writes DNG files for the DNG read tests: a 16-bit Bayer (RGGB) raw image in the first sub-IFD
of a small 8-bit RGB preview, with ActiveArea, DefaultScale, two colour matrices, AsShotNeutral,
black and white levels. The camera's colour matrix is XYZ to linear sRGB (D65), so a camera
neutral of 1 is the D65 white and the camera values are linear sRGB.
Usage: make_dng_fixtures.py OUTDIR [--large HEIGHT WIDTH | --seeds] (--large: only bayer_large.dng;
--seeds: small strip, tiled and scaled files for the fuzz corpus)

Files: bayer.dng (strips), bayer_tiled.dng (the same raw image in 32 x 32 tiles), bayer_one_tile.dng (in one
208 x 272 tile), bayer_tiles_in_strip_tags.dng and bayer_one_tile_in_strip_tags.dng (those two with the
tiles' places in StripOffsets and StripByteCounts and a RowsPerStrip of the tile length),
bayer_no_black_repeat.dng (bayer.dng without BlackLevelRepeatDim, whose default is 1 x 1), bayer_scaled.dng
(DefaultScale 2 x 1), bayer_linear.dng (no ActiveArea and no masked margin, DefaultScale 1),
bayer_subifds_ifd.dng (bayer_linear.dng with its SubIFDs entry of the IFD type, as the writer leaves it),
bayer_ljpeg.dng and bayer_ljpeg_tiled.dng (bayer_linear.dng's raw image coded as two-component lossless
JPEG in strips and in tiles), bayer_packed14.dng (its samples packed at 14 bits),
bayer_calibrated.dng and bayer_calibrated_swapped.dng (CameraCalibration1 and 2, AnalogBalance;
the illuminants in either order) and beside each NAME_folded.dng (the same camera, those folded into
its colour matrices), bayer_two_samples.dng (the raw image with a
second sample a pixel), plain_subifd.tif and
no_subifd.dng (TIFF files that are not DNG), and the hostile ones:
hostile_area.dng (ActiveArea beyond the image), hostile_scale.dng (DefaultScale 100000),
hostile_pattern.dng (a CFA pattern of 17 cells), hostile_matrix.dng (10^6 colour-matrix entries),
hostile_claim.dng (a raw strip of 2 GiB claimed by a small file), hostile_deltas.dng (black-level
delta tables of 65536 entries over a megapixel) with deltas_folded.dng (their means in BlackLevel)."""
import os
import struct
import sys

import numpy
import tifffile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_lossless_fixtures as lossless  # noqa: E402

BLACK = 256
WHITE = 16383
XYZ_TO_SRGB = [3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108, 0.0415560, 0.0556434, -0.2040259,
               1.0572252]


def srational(values, scale=10000):
    out = []
    for v in values:
        out += [int(round(v * scale)), scale]
    return out


def scene(height, width):
    """Linear sRGB values in [0, 0.85]: gradients and patches, smooth enough for a bilinear mosaic."""
    y, x = numpy.mgrid[0:height, 0:width].astype(numpy.float64)
    r = 0.05 + 0.8 * x / max(width - 1, 1)
    g = 0.05 + 0.8 * y / max(height - 1, 1)
    b = 0.05 + 0.4 * (1 + numpy.sin(x / 23.0) * numpy.cos(y / 17.0))
    patch = ((x // 40 + y // 40) % 3 == 0)
    r = numpy.where(patch, r * 0.5, r)
    return numpy.stack([r, g, b], axis=-1).clip(0, 0.85)


def mosaic(rgb):
    h, w, _ = rgb.shape
    raw = numpy.empty((h, w), numpy.float64)
    raw[0::2, 0::2] = rgb[0::2, 0::2, 0]
    raw[0::2, 1::2] = rgb[0::2, 1::2, 1]
    raw[1::2, 0::2] = rgb[1::2, 0::2, 1]
    raw[1::2, 1::2] = rgb[1::2, 1::2, 2]
    return (BLACK + raw * (WHITE - BLACK) + 0.5).astype(numpy.uint16)


def write_dng(path, raw, active=None, scale=(1, 1), pattern=(0, 1, 1, 2), pattern_dim=(2, 2), tile=None,
              matrix_count=9, ifd0_extra=(), raw_extra=(), color_matrix=XYZ_TO_SRGB, color_matrix2=None,
              matrix_scale=10000, illuminants=(17, 21), black=BLACK, black_repeat=True, subifds_type=4):
    h, w = raw.shape[:2]
    preview = numpy.zeros((16, 16, 3), numpy.uint8)
    preview[:, :, 0] = numpy.arange(16)[None, :] * 16
    preview[:, :, 1] = numpy.arange(16)[:, None] * 16
    preview[:, :, 2] = 128
    matrix = (list(color_matrix) * ((matrix_count + 8) // 9))[:matrix_count]
    ifd0 = [
        (50706, 'B', 4, (1, 4, 0, 0), True),  # DNGVersion
        (50707, 'B', 4, (1, 1, 0, 0), True),  # DNGBackwardVersion
        (50708, 's', 0, 'Test Camera Model', True),  # UniqueCameraModel
        (50721, '2i', matrix_count, srational(matrix, matrix_scale), True),  # ColorMatrix1
        (50722, '2i', 9, srational(color_matrix2 or color_matrix, matrix_scale), True),  # ColorMatrix2
        (50778, 'H', 1, illuminants[0], True),  # CalibrationIlluminant1 (A unless told)
        (50779, 'H', 1, illuminants[1], True),  # CalibrationIlluminant2 (D65 unless told)
        (50728, '2I', 3, (1, 1, 1, 1, 1, 1), True),  # AsShotNeutral
        (50730, '2i', 1, (0, 1), True),  # BaselineExposure
    ]
    raw_tags = [
        (33421, 'H', 2, pattern_dim, True),  # CFARepeatPatternDim
        (33422, 'B', len(pattern), pattern, True),  # CFAPattern
        (50711, 'H', 1, 1, True),  # CFALayout
        (50713, 'H', 2, (1, 1), True),  # BlackLevelRepeatDim
        (50714, 'H', 1, black, True),  # BlackLevel
        (50717, 'H', 1, WHITE, True),  # WhiteLevel
        (50718, '2I', 2, (int(scale[0] * 1000), 1000, int(scale[1] * 1000), 1000), True),  # DefaultScale
    ]
    if not black_repeat:
        raw_tags = [t for t in raw_tags if t[0] != 50713]
    if active is not None:
        raw_tags.append((50829, 'I', 4, active, True))  # ActiveArea: top, left, bottom, right
    ifd0 += list(ifd0_extra)
    raw_tags += list(raw_extra)
    with tifffile.TiffWriter(path) as tif:
        tif.write(preview, photometric='rgb', subfiletype=1, subifds=1, extratags=ifd0, software='fixtures')
        # The writer takes a CFA image of one sample only: more are written as grey with extra
        # samples, and the photometric value set afterwards.
        tif.write(raw, photometric=32803 if raw.ndim == 2 else 'minisblack', subfiletype=0, tile=tile,
                  extratags=raw_tags, planarconfig='contig' if raw.ndim == 3 else None)
    if subifds_type == 4:
        subifds_as_long(path)
    if raw.ndim == 3:
        with tifffile.TiffFile(path) as tif:
            at = tif.pages[0].pages[0].tags[262].valueoffset
        with open(path, 'r+b') as f:
            f.seek(at)
            f.write(struct.pack('<H', 32803))


def subifds_as_long(path):
    """SubIFDs as LONG offsets, as cameras write them (the writer's default is the IFD type)."""
    with open(path, 'r+b') as f:
        f.seek(4)
        offset = struct.unpack('<I', f.read(4))[0]
        f.seek(offset)
        n = struct.unpack('<H', f.read(2))[0]
        for i in range(n):
            f.seek(offset + 2 + 12 * i)
            code, kind = struct.unpack('<HH', f.read(4))
            if code == 330 and kind == 13:
                f.seek(offset + 2 + 12 * i + 2)
                f.write(struct.pack('<H', 4))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if len(sys.argv) > 2 and sys.argv[2] == '--large':
        height, width = int(sys.argv[3]), int(sys.argv[4])
        write_dng(os.path.join(out, 'bayer_large.dng'), mosaic(scene(height, width)), scale=(1, 1))
        return
    if len(sys.argv) > 2 and sys.argv[2] == '--seeds':
        raw = mosaic(scene(24, 32))
        write_dng(os.path.join(out, 'seed_strips.dng'), raw, active=(2, 2, 22, 30))
        write_dng(os.path.join(out, 'seed_tiles.dng'), raw, active=(2, 2, 22, 30), tile=(16, 16))
        write_dng(os.path.join(out, 'seed_scaled.dng'), raw, scale=(2, 1))
        write_dng(os.path.join(out, 'seed_two_samples.dng'), numpy.stack([raw, raw // 2], axis=-1),
                  active=(2, 2, 22, 30))
        write_dng(os.path.join(out, 'seed_ljpeg_tiles.dng'), raw, tile=(16, 16))
        recode_raw(os.path.join(out, 'seed_ljpeg_tiles.dng'), raw, two_component_ljpeg, {259: 7})
        write_dng(os.path.join(out, 'seed_packed14.dng'), raw)
        recode_raw(os.path.join(out, 'seed_packed14.dng'), raw, lambda b: packed(b, 14), {258: 14})
        return
    height, width = 192, 256
    active = (8, 8, 8 + 176, 8 + 240)
    raw = mosaic(scene(height, width))
    write_dng(os.path.join(out, 'bayer_linear.dng'), raw)
    write_dng(os.path.join(out, 'bayer_subifds_ifd.dng'), raw, subifds_type=13)
    # The layouts raw converters write: two-component lossless JPEG in strips and in tiles, and
    # 14-bit samples packed without compression.
    for name, tile in (('bayer_ljpeg.dng', None), ('bayer_ljpeg_tiled.dng', (32, 32))):
        write_dng(os.path.join(out, name), raw, tile=tile)
        recode_raw(os.path.join(out, name), raw, two_component_ljpeg, {259: 7})
    write_dng(os.path.join(out, 'bayer_packed14.dng'), raw)
    recode_raw(os.path.join(out, 'bayer_packed14.dng'), raw, lambda b: packed(b, 14), {258: 14})
    # The masked margin outside ActiveArea holds the black level.
    raw[:active[0], :] = BLACK
    raw[:, :active[1]] = BLACK
    write_dng(os.path.join(out, 'bayer.dng'), raw, active=active)
    write_dng(os.path.join(out, 'bayer_tiled.dng'), raw, active=active, tile=(32, 32))
    # The raw image in one tile larger than itself.
    write_dng(os.path.join(out, 'bayer_one_tile.dng'), raw, active=active, tile=(208, 272))
    # The tiles' places under the strip tags, with a RowsPerStrip of the tile length, as some
    # writers lay tiles out: in many tiles and in one larger than the image.
    for name, tile in (('bayer_tiles_in_strip_tags.dng', (32, 32)), ('bayer_one_tile_in_strip_tags.dng', (208, 272))):
        write_dng(os.path.join(out, name), raw, active=active, tile=tile)
        tiles_into_strip_tags(os.path.join(out, name), tile[0])
    write_dng(os.path.join(out, 'bayer_no_black_repeat.dng'), raw, active=active, black_repeat=False)
    write_dng(os.path.join(out, 'bayer_scaled.dng'), raw, active=active, scale=(2, 1))
    calibrated_pairs(out, raw, active)
    # The raw image with a second sample a pixel (its values unrelated to the mosaic's).
    two = numpy.stack([raw, (raw * 7 + 1234).astype(numpy.uint16)], axis=-1)
    write_dng(os.path.join(out, 'bayer_two_samples.dng'), two, active=active)
    # Not DNG: sub-IFDs without DNGVersion, and DNGVersion without sub-IFDs.
    with tifffile.TiffWriter(os.path.join(out, 'plain_subifd.tif')) as tif:
        tif.write(numpy.zeros((8, 8, 3), numpy.uint8), photometric='rgb', subifds=1)
        tif.write(raw, photometric='minisblack')
    subifds_as_long(os.path.join(out, 'plain_subifd.tif'))
    tifffile.imwrite(os.path.join(out, 'no_subifd.dng'), raw, photometric='minisblack',
                     extratags=[(50706, 'B', 4, (1, 4, 0, 0), True)])
    write_dng(os.path.join(out, 'hostile_area.dng'), raw, active=(0, 0, 60000, 60000))
    write_dng(os.path.join(out, 'hostile_scale.dng'), raw, active=active, scale=(100000, 100000))
    write_dng(os.path.join(out, 'hostile_pattern.dng'), raw, pattern=tuple([0, 1] * 8 + [2]), pattern_dim=(2, 2))
    write_dng(os.path.join(out, 'hostile_matrix.dng'), raw, matrix_count=1000000)
    # Black-level delta tables of 65536 entries each (3 and 2 throughout) over a megapixel, and the
    # same picture with their means in BlackLevel.
    big = mosaic(scene(1024, 1024))
    deltas = [(50715, '2i', 65536, [3, 1] * 65536, True), (50716, '2i', 65536, [2, 1] * 65536, True)]
    write_dng(os.path.join(out, 'hostile_deltas.dng'), big, raw_extra=deltas)
    write_dng(os.path.join(out, 'deltas_folded.dng'), big, black=BLACK + 5)
    # A raw strip of 2 GiB named by a small file: the sizes claim what the file does not hold.
    claim = os.path.join(out, 'hostile_claim.dng')
    write_dng(claim, numpy.full((64, 64), BLACK, numpy.uint16))
    patch_raw_ifd(claim, {256: 32768, 257: 32768, 278: 32768, 279: 2 * 1024 * 1024 * 1024})


def calibrated_pairs(out, raw, active):
    """CameraCalibration1 and 2 (each its own) and AnalogBalance: XYZ to camera is AnalogBalance x
    CameraCalibration x ColorMatrix. Beside each file the same camera described by its colour
    matrices alone, those products folded into them, exact in rationals of 1/2000000 (the entries
    as the first file stores them, times 1.1 x 1.25 or 1.1 x 0.8, 1, and 0.9 x 0.8 or 0.9 x 1.25).
    The white of the picture lies at D65, where the matrix of that illuminant counts alone: one
    pair names it second (bayer_calibrated), the other first (bayer_calibrated_swapped)."""
    gains = {1: (1.25, 1, 0.8), 2: (0.8, 1, 1.25)}
    balance = (1.1, 1, 0.9)
    tags = [(50723 + k - 1, '2i', 9, srational([g[i // 3] if i % 4 == 0 else 0 for i in range(9)]), True)
            for k, g in gains.items()]
    tags.append((50727, '2I', 3, (11, 10, 1, 1, 9, 10), True))

    def folded(g):
        return [round(v * 10000) / 10000 * balance[i // 3] * g[i // 3] for i, v in enumerate(XYZ_TO_SRGB)]

    for name, illuminants in (('bayer_calibrated', (17, 21)), ('bayer_calibrated_swapped', (21, 17))):
        write_dng(os.path.join(out, name + '.dng'), raw, active=active, ifd0_extra=tags, illuminants=illuminants)
        write_dng(os.path.join(out, name + '_folded.dng'), raw, active=active, color_matrix=folded(gains[1]),
                  color_matrix2=folded(gains[2]), matrix_scale=2000000, illuminants=illuminants)


def recode_raw(path, raw, encode, tags):
    """Replaces the raw sub-IFD's strips or tiles by encode(block of raw) appended after the file
    and overwrites the in-line SHORT values of tags ({code: value}, e.g. Compression)."""
    with tifffile.TiffFile(path) as tif:
        offset = tif.pages[0].subifds[0]
    data = bytearray(open(path, 'rb').read())
    entries = {}
    for i in range(struct.unpack_from('<H', data, offset)[0]):
        position = offset + 2 + 12 * i
        code, kind, count = struct.unpack_from('<HHI', data, position)
        entries[code] = (position, kind, count)

    def inline(code):
        position, kind, _ = entries[code]
        return struct.unpack_from('<H' if kind == 3 else '<I', data, position + 8)[0]

    h, w = raw.shape
    if 322 in entries:
        tw, th = inline(322), inline(323)
        blocks = [raw[y:y + th, x:x + tw] for y in range(0, h, th) for x in range(0, w, tw)]
        offsets_code, counts_code = 324, 325
    else:
        rows = inline(278) if 278 in entries else h
        blocks = [raw[y:y + rows] for y in range(0, h, rows)]
        offsets_code, counts_code = 273, 279
    coded = [encode(b) for b in blocks]
    places = []
    for c in coded:
        if len(data) % 2:
            data.append(0)
        places.append(len(data))
        data += c
    for code, values in ((offsets_code, places), (counts_code, [len(c) for c in coded])):
        position, kind, count = entries[code]
        assert count == len(values)
        form = '<H' if kind == 3 else '<I'
        at = position + 8 if count * struct.calcsize(form) <= 4 else struct.unpack_from('<I', data, position + 8)[0]
        for i, v in enumerate(values):
            struct.pack_into(form, data, at + i * struct.calcsize(form), v)
    for code, value in tags.items():
        struct.pack_into('<H', data, entries[code][0] + 8, value)
    open(path, 'wb').write(bytes(data))


def two_component_ljpeg(block, precision=16):
    """A block as converters code it losslessly: two components, the even and the odd columns of
    each row, so that a frame row of W/2 interleaved pairs is a row of the image."""
    return lossless.lossless_jpeg([block[:, 0::2], block[:, 1::2]], [1, 1], precision)


def packed(block, bits):
    """Samples of `bits` bits packed most significant bit first, each row starting on a byte."""
    v = block.astype(numpy.uint32)
    planes = (v[:, :, None] >> numpy.arange(bits - 1, -1, -1)) & 1
    rows = planes.reshape(v.shape[0], -1).astype(numpy.uint8)
    return numpy.packbits(rows, axis=1).tobytes()


def tiles_into_strip_tags(path, rows):
    """The raw sub-IFD's tile places moved to StripOffsets and StripByteCounts, with RowsPerStrip
    `rows`: the IFD written anew at the end of the file (entries in tag order), the first IFD's
    SubIFDs pointing at it (a little-endian file with one sub-IFD)."""
    with tifffile.TiffFile(path) as tif:
        offset = tif.pages[0].subifds[0]
    with open(path, 'r+b') as f:
        f.seek(offset)
        n = struct.unpack('<H', f.read(2))[0]
        entries = [bytearray(f.read(12)) for _ in range(n)]
        names = {324: 273, 325: 279}
        for e in entries:
            code = struct.unpack('<H', e[:2])[0]
            e[:2] = struct.pack('<H', names.get(code, code))
        entries.append(bytearray(struct.pack('<HHII', 278, 4, 1, rows)))
        entries.sort(key=lambda e: struct.unpack('<H', e[:2])[0])
        f.seek(0, 2)
        at = f.tell() + f.tell() % 2
        f.write(b'\0' * (at - f.tell()))
        f.write(struct.pack('<H', len(entries)) + b''.join(entries) + struct.pack('<I', 0))
        f.seek(4)
        first = struct.unpack('<I', f.read(4))[0]
        f.seek(first)
        for i in range(struct.unpack('<H', f.read(2))[0]):
            f.seek(first + 2 + 12 * i)
            if struct.unpack('<H', f.read(2))[0] == 330:
                f.seek(first + 2 + 12 * i + 8)
                f.write(struct.pack('<I', at))


def patch_raw_ifd(path, values):
    """Overwrites in-line values of the raw sub-IFD's entries (a little-endian file)."""
    with tifffile.TiffFile(path) as tif:
        offset = tif.pages[0].subifds[0]
    with open(path, 'r+b') as f:
        f.seek(offset)
        n = struct.unpack('<H', f.read(2))[0]
        for i in range(n):
            position = offset + 2 + 12 * i
            f.seek(position)
            code, kind, _ = struct.unpack('<HHI', f.read(8))
            if code in values:
                f.seek(position + 2)
                f.write(struct.pack('<HI', 4, 1))
                f.write(struct.pack('<I', values[code]))


if __name__ == '__main__':
    main()
