#!/usr/bin/python3
"""Writes Canon CR2-style camera files whose sensor data are a lossless JPEG stream (predictor 1,
one Huffman table) of known values, in the row layouts of the cameras' modes, and beside each the
values the read must give (NAME.values.pgm, or .ppm for sRAW). Usage:
make_lossless_fixtures.py OUTDIR [--large | --seeds] (--large: only the 20-megapixel EOS-1Ds Mark III
file and a DICOM file holding the same stream; --seeds: the small files of the fuzz target's corpus)
make_lossless_fixtures.py --wrap STREAM.jpg MODEL OUT (another encoder's stream in a CR2 file)"""
import os
import struct
import sys

import numpy
import tifffile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_raw_fixtures as base  # noqa: E402
import make_loader_fixtures as loaders  # noqa: E402

# Categories 0 to 16, each a 5-bit code equal to the category.
BITS = [0, 0, 0, 0, 17] + [0] * 11
HUFFVAL = list(range(17))


def predicted_diffs(plane, precision):
    """Differences against predictor 1: the left sample; the first column takes the one above, the
    first sample 2^(P-1)."""
    p = plane.astype(numpy.int64)
    pred = numpy.empty_like(p)
    pred[:, 1:] = p[:, :-1]
    pred[1:, 0] = p[:-1, 0]
    pred[0, 0] = 1 << (precision - 1)
    d = (p - pred) & 0xFFFF
    return numpy.where(d >= 0x8000, d - 0x10000, d)


def entropy_code(diffs):
    """The coded differences in stream order, bytes stuffed after every 0xFF."""
    a = numpy.abs(diffs)
    cat = numpy.frexp(a.astype(numpy.float64))[1].astype(numpy.int64)
    extra = numpy.where(diffs >= 0, diffs, diffs + (1 << cat) - 1) & ((1 << cat) - 1)
    extra = numpy.where(cat == 16, 0, extra)
    length = 5 + numpy.where(cat == 16, 0, cat)
    word = (cat << (length - 5)) | extra
    pos = numpy.cumsum(length) - length
    total = int(pos[-1] + length[-1])
    bits = numpy.ones(total + (-total % 8), numpy.uint8)  # padding with 1 bits
    for j in range(21):
        m = j < length
        bits[pos[m] + j] = (word[m] >> (length[m] - 1 - j)) & 1
    data = numpy.packbits(bits)
    ff = numpy.nonzero(data == 0xFF)[0]
    return numpy.insert(data, ff + 1, 0).tobytes()


def segment(marker, body):
    return struct.pack('>HH', marker, len(body) + 2) + body


def lossless_jpeg(planes, sampling, precision):
    """planes: per component a 2-D array (a component sampled 2 x 1 twice as wide as the others);
    sampling: H of each component (V is 1)."""
    rows = planes[0].shape[0]
    width = planes[0].shape[1] * max(sampling) // sampling[0]
    diffs = [predicted_diffs(p, precision) for p in planes]
    # Stream order: per MCU, H samples of each component in turn.
    mcus = width // max(sampling)
    parts = [d.reshape(rows, mcus, h) for d, h in zip(diffs, sampling)]
    stream = numpy.concatenate(parts, axis=2).reshape(-1)
    dht = segment(0xFFC4, bytes([0x00]) + bytes(BITS) + bytes(HUFFVAL))
    comps = b''.join(bytes([i + 1, (h << 4) | 1, 0]) for i, h in enumerate(sampling))
    sof = segment(0xFFC3, struct.pack('>BHHB', precision, rows, width, len(planes)) + comps)
    sos = segment(0xFFDA, bytes([len(planes)]) + b''.join(bytes([i + 1, 0]) for i in range(len(planes))) +
                  bytes([1, 0, 0]))
    return b'\xff\xd8' + dht + sof + sos + entropy_code(stream) + b'\xff\xd9'


def cr2(path, model, jpeg, slices=None, first_dims=None):
    """Four directories as the CR2 cameras write them (the first without PhotometricInterpretation),
    the last naming the lossless stream appended after the file; slices: tag 50752 (n, w, last);
    first_dims: the size the first directory names (its image stays small)."""
    extra = [(50752, 'H', 3, slices, True)] if slices else []
    with tifffile.TiffWriter(path, byteorder='<') as w:
        w.write(numpy.zeros((8, 12, 3), numpy.uint8), photometric='rgb',
                extratags=[(271, 's', 0, 'Canon', True), (272, 's', 0, model, True)])
        w.write(numpy.zeros((4, 6, 3), numpy.uint8), photometric='rgb')
        w.write(numpy.zeros((4, 6, 3), numpy.uint8), photometric='rgb')
        w.write(numpy.zeros((2, 2), numpy.uint16), photometric='minisblack', extratags=extra)
    base.rename_tag(path, 0, 262, 0xC5FF)
    with tifffile.TiffFile(path) as tif:
        tags = tif.pages[3].tags
        offset_at, count_at = tags[273].valueoffset, tags[279].valueoffset
        first = tif.pages[0].tags
        sizes = [(first[t].valueoffset, first[t].dtype) for t in (257, 256)]
    for (at, kind), value in zip(sizes, first_dims or ()):
        loaders.patch(path, at, struct.pack('<H' if int(kind) == 3 else '<I', value))
    end = os.path.getsize(path)
    with open(path, 'ab') as f:
        f.write(jpeg)
    loaders.patch(path, offset_at, struct.pack('<I', end))
    loaders.patch(path, count_at, struct.pack('<I', len(jpeg)))


def raw_values(rows, cols):
    return loaders.smooth_values(rows, cols, 12)


def single_stream(out):
    """EOS 20D: one raster row per JPEG row of two components (2360 x 3596, margins 12 and 74)."""
    raw = raw_values(2360, 3596)
    jpeg = lossless_jpeg([raw[:, 0::2], raw[:, 1::2]], [1, 1], 12)
    path = out + '/canon_20d.cr2'
    cr2(path, 'Canon EOS 20D', jpeg)
    loaders.write_pgm(path + '.values.pgm', raw[12:12 + 2348, 74:74 + 3522])
    # The masked columns left of the area, averaged per position of the 2 x 2 pattern.
    masked = raw[12:12 + 2348, :74].astype(numpy.int64)
    black = [int(masked[i::2, j::2].sum() // masked[i::2, j::2].size) for i in (0, 1) for j in (0, 1)]
    open(path + '.black.txt', 'w').write(' '.join(map(str, black)))
    # The whole raw image, for a stream of another encoder (one component, the same values).
    loaders.write_pgm(out + '/canon_20d_raw.pgm', raw)


def two_slice(out):
    """EOS DIGITAL REBEL XT: two raster rows per JPEG row, the left halves of all rows first. The
    raw size is the first directory's (2320 x 3516; margins 14 and 42)."""
    rows, cols = 2320, 3516
    raw = raw_values(rows, cols)
    half = cols // 2
    left = raw[:, :half].reshape(rows // 2, 2 * half)
    right = raw[:, half:].reshape(rows // 2, 2 * half)
    stream = numpy.concatenate([left, right])  # rows x (2 * half) samples
    jpeg = lossless_jpeg([stream[:, 0::2], stream[:, 1::2]], [1, 1], 12)
    path = out + '/canon_xt.cr2'
    cr2(path, 'Canon EOS DIGITAL REBEL XT', jpeg, first_dims=(rows, cols))
    loaders.write_pgm(path + '.values.pgm', raw[14:14 + 2304, 42:42 + 3456])


def interleaved(out):
    """EOS-1DS: two raster rows per JPEG row (2718 x 4082, no margins); the stream is named by the
    directory's TileOffsets, its size by the directory's own."""
    rows, cols = 2718, 4082
    raw = raw_values(rows, cols)
    stream = raw.reshape(rows // 2, 2 * cols)
    jpeg = lossless_jpeg([stream[:, 0::2], stream[:, 1::2]], [1, 1], 12)
    path = out + '/canon_1ds.tif'
    with tifffile.TiffWriter(path, byteorder='<') as w:
        w.write(numpy.zeros((2, 2), numpy.uint16), photometric='minisblack',
                extratags=[(271, 's', 0, 'Canon', True), (272, 's', 0, 'Canon EOS-1DS', True)])
    with tifffile.TiffFile(path) as tif:
        tags = tif.pages[0].tags
        at = [(tags[t].valueoffset, int(tags[t].dtype)) for t in (256, 257, 273)]
    for (field, kind), value in zip(at, (cols, rows, os.path.getsize(path))):
        loaders.patch(path, field, struct.pack('<H' if kind == 3 else '<I', value))
    base.rename_tag(path, 0, 273, 324)
    with open(path, 'ab') as f:
        f.write(jpeg)
    loaders.write_pgm(path + '.values.pgm', raw)


def leaf_compressed(out, name, model, back_type, subifd):
    """A big-endian Leaf file (the back type in its records; 1 x 1 pattern code 1, rotation 0) whose
    sensor image is a one-component 14-bit lossless stream (compression 99) appended after the file:
    named by the directory of the records, and by its sub-directory when there is one."""
    rows, cols = 96, 136
    raw = loaders.smooth_values(rows, cols, 14)
    jpeg = lossless_jpeg([raw], [1], 14)
    records = (loaders.pkts('ShootObj_back_type', back_type + b'\0') +
               loaders.pkts('CaptProf_mosaic_pattern', b'0 1 0 0 ') + loaders.pkts('CaptProf_raw_data_rotation', b'0\0'))
    path = out + '/' + name
    image = numpy.zeros((rows, cols), numpy.uint16)
    with tifffile.TiffWriter(path, byteorder='>') as w:
        w.write(image, photometric='minisblack', rowsperstrip=rows, subifds=1 if subifd else 0,
                extratags=[(271, 's', 0, 'Leaf', True), (272, 's', 0, model, True),
                           (34310, 7, len(records), records, True)])
        if subifd:
            w.write(image, photometric='minisblack', rowsperstrip=rows)
    end = os.path.getsize(path)
    with open(path, 'ab') as f:
        f.write(jpeg)
    with tifffile.TiffFile(path) as tif:
        pages = [tif.pages[0]] + (list(tif.pages[0].pages) if subifd else [])
        fields = [(p.tags[t].valueoffset, int(p.tags[t].dtype)) for p in pages for t in (259, 273, 279)]
    for (at, kind), value in zip(fields, (99, end, len(jpeg)) * len(pages)):
        loaders.patch(path, at, struct.pack('>H' if kind == 3 else '>I', value))
    loaders.write_pgm(path + '.values.pgm', raw)


def sliced(raw, slices, spp=1):
    """The stream's samples: each slice (n of w samples, the last of `last`) all rows high in turn."""
    n, w, last = slices
    widths = [w] * n + [last]
    at, parts = 0, []
    for k in widths:
        parts.append(raw[:, at * spp:(at + k) * spp].reshape(-1))
        at += k
    return numpy.concatenate(parts)


def vertical_slices(out):
    """EOS 40D: the CR2 slices of tag 50752, put together after the decode."""
    rows, cols, slices = 2622, 3944, (2, 1300, 1344)
    raw = raw_values(rows, cols)
    stream = sliced(raw, slices).reshape(rows, cols)
    jpeg = lossless_jpeg([stream[:, 0::2], stream[:, 1::2]], [1, 1], 12)
    path = out + '/canon_40d.cr2'
    cr2(path, 'Canon EOS 40D', jpeg, slices)
    loaders.write_pgm(path + '.values.pgm', raw[18:18 + 2602, 30:30 + 3908])


def sraw_expected(pixels):
    """R, G, B of (Y, Cb, Cr) pixels (chroma stored for even pixels as 14-bit two's complement, odd
    pixels the truncated means of their neighbours), multipliers 1."""
    p = pixels.astype(numpy.int64)
    y = p[:, :, 0]
    rows, cols = y.shape
    cb = numpy.zeros_like(y)
    cr = numpy.zeros_like(y)
    for c, k in ((cb, 1), (cr, 2)):
        v = p[:, 0::2, k] & 0x3FFF
        c[:, 0::2] = numpy.where(v >= 0x2000, v - 0x4000, v)
        for x in range(1, cols, 2):
            nxt = x + 1 if x + 1 < cols else x - 1
            s = c[:, x - 1] + c[:, nxt]
            c[:, x] = numpy.trunc(s / 2).astype(numpy.int64)
    rgb = numpy.stack([y + cr, (4096 * y - 2048 * cr - 778 * cb) >> 12, y + cb], axis=2)
    t = (rgb - 512) * 1024
    return numpy.where(t < 0, 0, numpy.where(t > 0x3FFFFFF, 65535, t >> 10)).astype(numpy.uint16)


def write_ppm(path, v):
    with open(path, 'wb') as f:
        f.write(b'P6\n%d %d\n65535\n' % (v.shape[1], v.shape[0]))
        f.write(v.astype('>u2').tobytes())


def sraw(out, rows=200, cols=320, name='canon_40d_sraw.cr2'):
    """EOS 40D sRAW: a frame of three components, Y sampled 2 x 1, in two slices."""
    yy, xx = numpy.mgrid[0:rows, 0:cols]
    y = (1000 + yy * 7 + xx * 5) & 0x3FFF
    cb = (((xx // 2) * 3 - 200) & 0x3FFF)[:, 0::2]
    cr = (((yy + xx // 2) * 2 - 300) & 0x3FFF)[:, 0::2]
    # The raster's pixels as the camera stores them: chroma for even pixels only.
    pixels = numpy.zeros((rows, cols, 3), numpy.int64)
    pixels[:, :, 0] = y
    pixels[:, 0::2, 1] = cb
    pixels[:, 0::2, 2] = cr
    slices = (1, cols, cols)  # sensor units: half as many pixels each
    flat = sliced(pixels.reshape(rows, cols * 3), (1, cols // 2, cols // 2), 3).reshape(rows, cols, 3)
    jpeg = lossless_jpeg([flat[:, :, 0], flat[:, 0::2, 1], flat[:, 0::2, 2]], [2, 1, 1], 14)
    path = out + '/' + name
    cr2(path, 'Canon EOS 40D', jpeg, slices)
    write_ppm(path + '.values.ppm', sraw_expected(pixels))
    return path, jpeg


def large(out):
    """EOS-1Ds Mark III (3774 x 5712 sensor samples) in two slices, the stream one component wide
    as the raw rows; beside it a DICOM file of the same stream (JPEG lossless, first-order
    prediction), for a lossless decoder of another program to read."""
    rows, cols, slices = 3774, 5712, (2, 1904, 1904)
    raw = raw_values(rows, cols)
    jpeg = lossless_jpeg([sliced(raw, slices).reshape(rows, cols)], [1], 12)
    cr2(out + '/canon_1ds3_large.cr2', 'Canon EOS-1Ds Mark III', jpeg, slices)
    import pydicom
    from pydicom.dataset import Dataset, FileMetaDataset
    from pydicom.encaps import encapsulate
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
    meta.MediaStorageSOPInstanceUID = '1.2.3.4.5.6.7'
    meta.TransferSyntaxUID = '1.2.840.10008.1.2.4.70'
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.Modality = 'OT'
    ds.Rows, ds.Columns = rows, cols
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.PixelData = encapsulate([jpeg])
    ds['PixelData'].is_undefined_length = True
    ds.save_as(out + '/canon_1ds3_large.dcm', write_like_original=False)


def seeds(out):
    """Small files for the fuzz target: a whole sRAW stream, the same cut short, and a CFA stream
    whose frame is smaller than the camera's raw size."""
    path, jpeg = sraw(out, 16, 32, 'seed_sraw.cr2')
    os.remove(path + '.values.ppm')
    cr2(out + '/seed_sraw_cut.cr2', 'Canon EOS 40D', jpeg[:len(jpeg) * 2 // 3], (1, 32, 32))
    raw = raw_values(16, 32)
    cr2(out + '/seed_40d_small_frame.cr2', 'Canon EOS 40D', lossless_jpeg([raw[:, 0::2], raw[:, 1::2]], [1, 1], 12),
        (1, 16, 16))


if __name__ == '__main__':
    if len(sys.argv) == 5 and sys.argv[1] == '--wrap':
        cr2(sys.argv[4], sys.argv[3], open(sys.argv[2], 'rb').read())
        sys.exit(0)
    out = sys.argv[1]
    if len(sys.argv) == 3 and sys.argv[2] == '--seeds':
        seeds(out)
        sys.exit(0)
    if len(sys.argv) == 3 and sys.argv[2] == '--large':
        large(out)
        sys.exit(0)
    single_stream(out)
    two_slice(out)
    interleaved(out)
    vertical_slices(out)
    sraw(out)
    leaf_compressed(out, 'leaf_aptus22.mos', 'Aptus 22', b'12', False)
    leaf_compressed(out, 'leaf_valeo22.mos', 'Valeo 22', b'7', True)
