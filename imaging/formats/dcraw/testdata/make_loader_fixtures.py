#!/usr/bin/python3
"""Writes camera files whose sensor data are known values packed in each camera's layout, for the
DCRAW read tests, and beside each a 16-bit PGM of the values the read must give (NAME.values.pgm).
Usage: make_loader_fixtures.py OUTDIR [--large HEIGHT WIDTH] (--large: only the two benchmark files,
olympus_e1_large.orf of 16-bit words and nikon_d70_large.nef of 12-bit fields, without PGMs)"""
import os
import struct
import subprocess
import sys

import numpy
import tifffile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_raw_fixtures as base  # noqa: E402
from loader_layouts import (coded_diffs_fast, huffman_codes, kodak_runs, kodak_ycc, olympus_coded,  # noqa: E402
                            panasonic_blocks, sony_blocks, sony_curve, sony_pad_xor)


def values(height, width, bits):
    y, x = numpy.mgrid[0:height, 0:width]
    return ((y * 977 + x * 131 + (x * y) % 7) & ((1 << bits) - 1)).astype(numpy.uint16)


def smooth_values(height, width, bits):
    """Values whose neighbours differ little, so that a coded stream stays shorter than the plain one."""
    y, x = numpy.mgrid[0:height, 0:width]
    return ((y * 40 + x * 50 + (x * y) % 5) & ((1 << bits) - 1)).astype(numpy.uint16)


def write_pgm(path, v):
    with open(path, 'wb') as f:
        f.write(b'P5\n%d %d\n65535\n' % (v.shape[1], v.shape[0]))
        f.write(v.astype('>u2').tobytes())


def strip_of(path, page=0, subifd=None):
    with tifffile.TiffFile(path) as tif:
        p = tif.pages[page]
        if subifd is not None:
            p = p.pages[subifd]
        return p.dataoffsets[0], p.databytecounts[0], tif.byteorder


def patch(path, at, data):
    blob = bytearray(open(path, 'rb').read())
    blob[at:at + len(data)] = data
    open(path, 'wb').write(bytes(blob))


def msb_fields(v, bits):
    """Samples of `bits` bits, most significant first (12-bit pairs in three bytes)."""
    flat = v.flatten().astype(numpy.uint32)
    if bits == 12 and flat.size % 2 == 0:
        a, b = flat[0::2], flat[1::2]
        return numpy.stack([a >> 4, ((a & 15) << 4) | (b >> 8), b & 255], axis=1).astype(numpy.uint8).tobytes()
    acc, n, out = 0, 0, bytearray()
    for s in flat.tolist():
        acc = acc << bits | s
        n += bits
        while n >= 8:
            n -= 8
            out.append((acc >> n) & 0xFF)
    if n:
        out.append((acc << (8 - n)) & 0xFF)
    return bytes(out)


def olympus_12(v):
    out = bytearray()
    stored = v.shape[1] * 16 // 10
    for row in v.tolist():
        start = len(out)
        for x in range(0, len(row) - 1, 2):
            if (len(out) - start) % 16 == 15:
                out.append(0)
            a, b = row[x], row[x + 1]
            out += bytes([a & 0xFF, (a >> 8) | ((b & 15) << 4), b >> 4])
        out += b'\0' * (start + stored - len(out))
    return bytes(out)


def coded_diffs(v, table):
    """The differences against the row-start and horizontal predictors, Huffman coded."""
    codes = huffman_codes(table)
    bits = []
    vpred = [[0, 0], [0, 0]]
    hpred = [0, 0]
    for y, row in enumerate(v.tolist()):
        for x, s in enumerate(row):
            if x < 2:
                d = s - vpred[y & 1][x]
                vpred[y & 1][x] = s
                hpred[x] = s
            else:
                d = s - hpred[x & 1]
                hpred[x & 1] = s
            length = abs(d).bit_length()
            code, n = codes[length]
            bits.append(format(code, '0%db' % n))
            if length:
                bits.append(format(d if d >= 0 else d + (1 << length) - 1, '0%db' % length))
    text = ''.join(bits)
    text += '0' * (-len(text) % 8)
    return int(text, 2).to_bytes(len(text) // 8, 'big') + b'\0' * 8


def olympus_e1(out, size=(48, 64), name='olympus_e1.orf', preview=None):
    """preview: JPEG bytes of the file's preview, after the file."""
    v = values(size[0], size[1], 12)
    path = out + '/' + name
    with tifffile.TiffWriter(path, byteorder='<') as w:
        w.write((v << 4).astype('<u2'), photometric='minisblack',
                extratags=[(271, 's', 0, 'OLYMPUS OPTICAL CO.,LTD', True), (272, 's', 0, 'E-1', True)] +
                (PREVIEW_TAGS if preview else []))
    if preview:
        append_preview(path, preview)
    if name == 'olympus_e1.orf':
        write_pgm(path + '.values.pgm', v)


def olympus_e500(out):
    # The camera's rows are 3340 samples wide; the file stores 3344.
    v = values(4, 3344, 12)
    path = out + '/olympus_e500_packed.orf'
    with tifffile.TiffWriter(path, byteorder='<') as w:
        w.write(numpy.zeros((4, 3344), numpy.uint16), photometric='minisblack',
                extratags=[(271, 's', 0, 'OLYMPUS IMAGING CORP.  ', True), (272, 's', 0, 'E-500', True)])
    at, _, _ = strip_of(path)
    patch(path, at, olympus_12(v))
    write_pgm(path + '.values.pgm', v[:, :3340])


def append_preview(path, jpeg):
    """Places JPEG bytes after the file and names them by the first directory's 513 and 514, which
    the file was written with (as 0)."""
    with tifffile.TiffFile(path) as tif:
        order = tif.byteorder
        tags = tif.pages[0].tags
        start_at, length_at = tags[513].valueoffset, tags[514].valueoffset
    end = os.path.getsize(path)
    with open(path, 'ab') as f:
        f.write(jpeg)
    patch(path, start_at, struct.pack(order + 'I', end))
    patch(path, length_at, struct.pack(order + 'I', len(jpeg)))


PREVIEW_TAGS = [(513, 'I', 1, 0, True), (514, 'I', 1, 0, True)]


def nikon_d70(out, coded, size=(48, 64), name=None):
    name = name or ('nikon_d70_coded.nef' if coded else 'nikon_d70_packed.nef')
    # The coded file's linearisation (tag 150): no predictor start, the identity curve of 4096 points.
    curve = bytes([0x44, 0x10]) + struct.pack('>4HH', 0, 0, 0, 0, 4096) + struct.pack('>4096H', *range(4096))
    base.nikon_d70(out, [(150, 'U', list(curve))] if coded else [], size)
    path = out + '/' + name
    os.replace(out + '/nikon_d70.nef', path)
    v = smooth_values(*size, 12) if coded else values(*size, 12)
    at, room, order = strip_of(path, 0, 0)
    if coded:
        table = [0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12, 0]
        data = coded_diffs(v, table)
        with tifffile.TiffFile(path) as tif:
            compression_at = tif.pages[0].pages[0].tags[259].valueoffset
        patch(path, compression_at, struct.pack(order + 'H', 34713))
    else:
        data = msb_fields(v, 12)
        # The strip holds the packed bytes only, as the camera writes it.
        with tifffile.TiffFile(path) as tif:
            count_at = tif.pages[0].pages[0].tags[279].valueoffset
        patch(path, count_at, struct.pack(order + 'I', len(data)))
    assert len(data) <= room
    patch(path, at, data)
    if size == (48, 64):
        write_pgm(path + '.values.pgm', v)


def tiff_camera(out, name, make, model, v, data, order='>', extratags=(), thumbnail=None, exif=None):
    """A camera file of one directory whose single strip holds `data` (the sensor values `v` packed
    in the camera's layout), written as 16-bit samples of the directory's size. thumbnail: 8-bit grey
    samples of an EXIF thumbnail directory after the first (written beside as NAME.thumbnail.pgm; one
    sample a pixel, as identification wants of every directory of these files). exif: entries of an
    EXIF directory (one is made for a thumbnail in any case)."""
    path = out + '/' + name
    if thumbnail is not None and exif is None:
        exif = [(0x9000, 'U', list(b'0221'))]
    exif_tag = [(34665, 'I', 1, 8, True)] if exif is not None else []
    with tifffile.TiffWriter(path, byteorder=order) as w:
        w.write(numpy.zeros(v.shape, numpy.uint16), photometric='minisblack', rowsperstrip=v.shape[0],
                extratags=[(271, 's', 0, make, True), (272, 's', 0, model, True)] + list(extratags) + exif_tag)
        if thumbnail is not None:
            w.write(thumbnail, photometric='minisblack', rowsperstrip=thumbnail.shape[0])
    if exif is not None:
        base.add_exif(path, exif)
    if thumbnail is not None:
        with open(path + '.thumbnail.pgm', 'wb') as f:
            f.write(b'P5\n%d %d\n255\n' % (thumbnail.shape[1], thumbnail.shape[0]) + thumbnail.tobytes())
    at, room, order = strip_of(path)
    assert len(data) <= room
    patch(path, at, data)
    if thumbnail is None and at + room == os.path.getsize(path):
        # The strip ends the file and holds the packed bytes only, as the camera writes them.
        with tifffile.TiffFile(path) as tif:
            count_at = tif.pages[0].tags[279].valueoffset
        patch(path, count_at, struct.pack(order + 'I', len(data)))
        os.truncate(path, at + len(data))
    write_pgm(path + '.values.pgm', v)
    return path


def grey_thumbnail(height, width):
    y, x = numpy.mgrid[0:height, 0:width]
    return (x * 5 + y * 3).astype(numpy.uint8)


def sony_a700(out):
    y, x = numpy.mgrid[0:2856, 0:4288]
    v = (300 + y % 500 + (x // 2) % 16 * 2 + (x & 1) * 5).astype(numpy.uint16)
    stored = [1600, 2400, 3200, 4000]
    path = out + '/sony_a700.arw'
    with tifffile.TiffWriter(path, byteorder='<') as w:
        w.write(numpy.zeros((8, 8, 3), numpy.uint8), photometric='rgb', subifds=1,
                extratags=[(271, 's', 0, 'SONY', True), (272, 's', 0, 'DSLR-A700', True)])
        w.write(numpy.zeros(v.shape, numpy.uint8), photometric='minisblack', rowsperstrip=v.shape[0],
                extratags=[(28688, 'H', 4, stored, True)])
    at, room, _ = strip_of(path, 0, 0)
    data = sony_blocks(v)
    assert len(data) <= room
    patch(path, at, data)
    write_pgm(path + '.values.pgm', sony_curve([0] + [(p >> 2) & 0xFFF for p in stored] + [4095], v))


def pkts(name, data):
    """One Leaf record: "PKTS", a version word, the 40-byte name, the data's length and the data."""
    return b'PKTS' + struct.pack('>I', 1) + name.encode().ljust(40, b'\0') + struct.pack('>I', len(data)) + data


def leaf_valeo11(out, jpeg):
    """A Leaf Valeo 11 file (back type 6 in its records) of 14-bit values in 16-bit words, its
    preview JPEG in the record "JPEG_preview_data" (written beside as NAME.preview.jpg)."""
    v = values(40, 56, 14)
    data = v.astype('>u2').tobytes()
    records = pkts('ShootObj_back_type', b'6\0') + pkts('JPEG_preview_data', jpeg)
    path = out + '/leaf_valeo11.mos'
    # Identification takes the sides from the sub-directory, the read the first directory's strip:
    # both describe the same samples.
    with tifffile.TiffWriter(path, byteorder='>') as w:
        w.write(numpy.zeros(v.shape, numpy.uint16), photometric='minisblack', rowsperstrip=v.shape[0], subifds=1,
                extratags=[(271, 's', 0, 'Leaf', True), (272, 's', 0, 'Valeo 11', True),
                           (34310, 7, len(records), records, True)])
        w.write(numpy.zeros(v.shape, numpy.uint16), photometric='minisblack', rowsperstrip=v.shape[0])
    # Both strips are the sub-directory's, the last bytes of the file.
    at, _, _ = strip_of(path, 0, 0)
    patch(path, at, data)
    with tifffile.TiffFile(path) as tif:
        offset_at = tif.pages[0].tags[273].valueoffset
    patch(path, offset_at, struct.pack('>I', at))
    write_pgm(path + '.values.pgm', v)
    with open(path + '.preview.jpg', 'wb') as f:
        f.write(jpeg)


def sony_v3(out):
    """A DSC-V3 file: 14-bit values of 3168 x 8 as big-endian words, enciphered with the key that a
    block at 164600 holds (itself enciphered with the seed at 200896), after the maker note."""
    v = values(8, 3168, 14)
    path = out + '/sony_v3_coded.srf'
    with tifffile.TiffWriter(path, byteorder='>') as w:
        w.write(numpy.zeros(v.shape, numpy.uint16), photometric='minisblack', rowsperstrip=v.shape[0],
                extratags=[(271, 's', 0, 'SONY', True), (272, 's', 0, 'DSC-V3', True), (34665, 'I', 1, 8, True)])
    # The sensor data start where the maker note (the last of the EXIF values) ends.
    base.add_exif(path, [(0x9000, 'U', list(b'0221'))], lambda at: b'SONY DSC \0\0\0' + bytes(4))
    key, seed, n = 0x0BADF00D, 0x12345678, 5
    words = numpy.frombuffer(v.astype('>u2').tobytes(), '>u4').tolist()
    data = struct.pack('>%dI' % len(words), *sony_pad_xor(words, key))
    head = bytearray(40)
    head[22:26] = struct.pack('>I', key)
    head = struct.pack('>10I', *sony_pad_xor(list(struct.unpack('>10I', bytes(head))), seed))
    blob = bytearray(open(path, 'rb').read()) + data
    blob = blob.ljust(200896 + 4 * n + 4, b'\0')
    blob[164600:164640] = head
    blob[200896] = n
    blob[200896 + 4 * n:200896 + 4 * n + 4] = struct.pack('>I', seed)
    open(path, 'wb').write(bytes(blob))
    write_pgm(path + '.values.pgm', v[:, 59:59 + 3109])


def write_ppm(path, rgb):
    with open(path, 'wb') as f:
        f.write(b'P6\n%d %d\n65535\n' % (rgb.shape[1], rgb.shape[0]))
        f.write(rgb.astype('>u2').tobytes())


def kodak_ycc_camera(out):
    """A DCS Pro SLR/c file of YCC runs (Compression 65000 of a directory that is not CFA): the
    samples come as RGB, red the brightness plus Cr, blue plus Cb."""
    y = smooth_values(30, 48, 11) + 100
    cb = (numpy.arange(15 * 24).reshape(15, 24) % 50 + 10).astype(numpy.uint16)
    cr = (numpy.arange(15 * 24).reshape(15, 24) % 37 + 20).astype(numpy.uint16)
    up = lambda c: numpy.repeat(numpy.repeat(c, 2, axis=0), 2, axis=1)
    rgb = numpy.stack([y + up(cr), y, y + up(cb)], axis=2)
    path = out + '/kodak_slr_c_ycc.dcr'
    with tifffile.TiffWriter(path, byteorder='<') as w:
        w.write(numpy.zeros((8, 8), numpy.uint8), photometric='minisblack', subifds=1,
                extratags=[(271, 's', 0, 'EASTMAN KODAK COMPANY', True), (272, 's', 0, 'DCS Pro SLR/c', True)])
        w.write(numpy.zeros(y.shape, numpy.uint16), photometric='minisblack', rowsperstrip=y.shape[0])
    data = kodak_ycc(y, cb, cr)
    at, room, _ = strip_of(path, 0, 0)
    assert len(data) <= room
    patch(path, at, data)
    with tifffile.TiffFile(path) as tif:
        compression_at = tif.pages[0].pages[0].tags[259].valueoffset
    patch(path, compression_at, struct.pack('<H', 65000))
    write_ppm(path + '.values.ppm', rgb)


def preview_curve(rgb, bits):
    """The output curve of the curved Kodak previews: the samples of `bits` bits rescaled to 16 bits
    (v x 65535 / (2^bits - 1), rounded), then the white point is the largest, over the channels, of
    the bins (value / 8) from which more than 1 % of the picture's pixels (of the inner ones) lie at
    or above it, at least 32; the inner pixels go through a gamma of 0.45 with a linear toe, scaled
    to 16 bits; the border keeps its (rescaled) values."""
    height, width, _ = rgb.shape
    rgb = numpy.floor(rgb.astype(numpy.float64) * 65535 / ((1 << bits) - 1) + 0.5).astype(numpy.uint16)
    inner = rgb[1:-1, 1:-1, :] // 8
    limit = int(width * height * 0.01)
    white = 32
    for c in range(3):
        counts = numpy.bincount(inner[:, :, c].ravel(), minlength=8192)
        above = numpy.cumsum(counts[::-1])[::-1]  # pixels at or above each bin
        bins = [b for b in range(33, 8192) if above[b] > limit]
        if bins:
            white = max(white, max(bins))
    out = rgb.astype(numpy.float64)
    r = out[1:-1, 1:-1, :] / (8.0 * white)
    g = numpy.where(r <= 0.018, 4.5 * r, 1.099 * r ** 0.45 - 0.099)
    out[1:-1, 1:-1, :] = numpy.where(g > 1, 65535, numpy.floor(g * 65535))
    out[1:-1, 1:-1, :][rgb[1:-1, 1:-1, :] == 0] = 0
    return out.astype(numpy.uint16), white


def kodak_previews(out):
    """DCS cameras whose first directory is a YCC preview (Compression 65000) of 16 x 10, with the
    sensor image in a sub-directory: the DCS720X preview comes as its 10-bit RGB, the DCS760C one
    through the output curve."""
    rows, cols = numpy.mgrid[0:10, 0:16]
    y = (200 + 20 * rows + 10 * cols).astype(numpy.uint16)
    cb = (numpy.arange(5 * 8).reshape(5, 8) % 7 * 6 + 10).astype(numpy.uint16)
    cr = (numpy.arange(5 * 8).reshape(5, 8) % 5 * 9 + 20).astype(numpy.uint16)
    up = lambda c: numpy.repeat(numpy.repeat(c, 2, axis=0), 2, axis=1)
    rgb = numpy.stack([y + up(cr), y, y + up(cb)], axis=2)
    for name, model, curved in (('kodak_dcs720x.dcr', 'DCS720X', False), ('kodak_dcs760c.dcr', 'DCS760C', True)):
        path = out + '/' + name
        with tifffile.TiffWriter(path, byteorder='<') as w:
            w.write(numpy.zeros((10, 16, 3), numpy.uint16), photometric='rgb', subifds=1,
                    extratags=[(271, 's', 0, 'EASTMAN KODAK COMPANY', True), (272, 's', 0, model, True)])
            w.write(numpy.zeros((24, 32), numpy.uint16), photometric='minisblack', rowsperstrip=24)
        data = kodak_ycc(y, cb, cr)
        at, room, _ = strip_of(path)
        assert len(data) <= room
        patch(path, at, data)
        with tifffile.TiffFile(path) as tif:
            compression_at = tif.pages[0].tags[259].valueoffset
        patch(path, compression_at, struct.pack('<H', 65000))
        write_ppm(path + '.preview.ppm', preview_curve(rgb, 10)[0] if curved else rgb)


def kodak_tiff_previews(out):
    """DCS760C files whose first directory is an uncompressed RGB preview of 16 x 10 (8 and 16 bits
    a channel, the TIFF reader's picture): as stored beside each file (.stored.ppm, what dcraw -e
    extracts), and through the output curve (.preview.ppm)."""
    rows, cols = numpy.mgrid[0:10, 0:16]
    base = numpy.stack([20 + 9 * rows + 5 * cols, 30 + 7 * rows + 8 * cols, 10 + 15 * rows + cols], axis=2)
    for bits, rgb in ((8, base.astype(numpy.uint8)), (16, (base * 211 + 7).astype(numpy.uint16))):
        path = out + '/kodak_dcs760c_rgb%d.dcr' % bits
        with tifffile.TiffWriter(path, byteorder='<') as w:
            w.write(rgb, photometric='rgb', subifds=1, resolution=(150, 150),
                    extratags=[(271, 's', 0, 'EASTMAN KODAK COMPANY', True), (272, 's', 0, 'DCS760C', True)])
            w.write(numpy.zeros((24, 32), numpy.uint16), photometric='minisblack', rowsperstrip=24)
        if bits == 8:
            with open(path + '.stored.ppm', 'wb') as f:
                f.write(b'P6\n16 10\n255\n' + rgb.tobytes())
        else:
            write_ppm(path + '.stored.ppm', rgb)
        write_ppm(path + '.preview.ppm', preview_curve(rgb, bits)[0])


def pentax_k10d(out):
    """The K10D's Huffman codes (the camera's fixed table) of rows 3936 wide, of which the load gives
    3896."""
    table = [0, 2, 3, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 3, 4, 2, 5, 1, 6, 0, 7, 8, 9, 10, 11, 12]
    # Steps of about 10 between the samples of a colour: codes of six bits or so.
    y, x = numpy.mgrid[0:2616, 0:3936]
    v = (1000 + y % 512 * 3 + x % 256 * 5 + (x * y) % 7).astype(numpy.uint16)
    path = out + '/pentax_k10d.pef'
    with tifffile.TiffWriter(path, byteorder='>') as w:
        w.write(numpy.zeros((2616, 3936), numpy.uint16), photometric='minisblack', rowsperstrip=2616,
                extratags=[(271, 's', 0, 'PENTAX Corporation ', True), (272, 's', 0, 'PENTAX K10D        ', True)])
    at, room, _ = strip_of(path)
    data = coded_diffs_fast(v, table)
    assert len(data) <= room
    patch(path, at, data)
    os.truncate(path, at + len(data))
    write_pgm(path + '.values.pgm', v[:, :3896])


def tiff_cameras(out):
    """The cameras whose sensor data the TIFF reader decodes: 12-bit fields (Pentax *ist DS), 16-bit
    words (Pentax *ist D), and the Leica row whose words hold the value in their high 12 bits; the
    Panasonic blocks of the DMC-L10; the Kodak bytes through a curve, and its coded runs."""
    v = values(2024, 3040, 12)
    tiff_camera(out, 'pentax_ist_ds.pef', 'PENTAX Corporation ', 'PENTAX *ist DS    ', v, msb_fields(v, 12))
    tiff_camera(out, 'pentax_ist_d.pef', 'PENTAX Corporation ', 'PENTAX *ist D     ', v, v.astype('>u2').tobytes())
    v = values(1928, 2568, 12)
    tiff_camera(out, 'leica_digilux2.raw', 'LEICA', 'DIGILUX 2', v, (v << 4).astype('<u2').tobytes(), '<',
                [(2, 'H', 1, 2568, True), (3, 'H', 1, 1928, True)], thumbnail=grey_thumbnail(24, 32))
    # A sensor width the Panasonic geometry does not know is delivered whole.
    y, x = numpy.mgrid[0:20, 0:140]
    v = (1000 + y * 37 + x * 5 + (x * y) % 7).astype(numpy.uint16)
    tiff_camera(out, 'panasonic_l10.raw', 'Panasonic', 'DMC-L10', v, panasonic_blocks(v), '<',
                [(2, 'H', 1, 140, True), (3, 'H', 1, 20, True)])
    # Kodak bytes through the file's curve (its GrayResponseCurve): the values are the curve's.
    curve = [(i * 16 + i % 3) & 4095 for i in range(256)]
    stored = (values(30, 48, 8)).astype(numpy.uint8)
    v = numpy.array(curve, numpy.uint16)[stored]
    # The camera's sides are the EXIF directory's.
    tiff_camera(out, 'kodak_slr_c.dcr', 'EASTMAN KODAK COMPANY', 'DCS Pro SLR/c', v, stored.tobytes(), '<',
                [(291, 'H', 256, curve, True)], exif=[(40962, 'I', [48]), (40963, 'I', [30])])
    # The same camera's coded runs: a sub-directory of Compression 65000 and a CFA pattern.
    v = smooth_values(30, 48, 12)
    path = out + '/kodak_slr_c_coded.dcr'
    with tifffile.TiffWriter(path, byteorder='<') as w:
        w.write(numpy.zeros((8, 8), numpy.uint8), photometric='minisblack', subifds=1,
                extratags=[(271, 's', 0, 'EASTMAN KODAK COMPANY', True), (272, 's', 0, 'DCS Pro SLR/c', True)])
        w.write(numpy.zeros(v.shape, numpy.uint16), photometric='minisblack', rowsperstrip=v.shape[0])
    data = kodak_runs(v)
    at, room, _ = strip_of(path, 0, 0)
    assert len(data) <= room
    patch(path, at, data)
    with tifffile.TiffFile(path) as tif:
        tags = tif.pages[0].pages[0].tags
        compression_at, photometric_at = tags[259].valueoffset, tags[262].valueoffset
    patch(path, compression_at, struct.pack('<H', 65000))
    patch(path, photometric_at, struct.pack('<H', 32803))
    write_pgm(path + '.values.pgm', v)


def fuji_s5000(out):
    """A FinePix S5000 file (the FUJIFILM container): its sensor of 64 rows of 96 samples stored as
    rows of 100 16-bit big-endian words (2 masked columns each side) with a masked row above and
    below, the make and model in the TIFF structure of the EXIF block at the preview's offset.
    The samples are 1000 in the sensor's first 48 columns and 9000 in the others: an edge along
    the sensor's rows, which the diagonal layout holds at 45 degrees."""
    height, width, stored_w, stored_h = 64, 96, 100, 66
    v = numpy.full((stored_h, stored_w), 1000, numpy.uint16)
    v[:, 2 + width // 2:] = 9000
    tiff = b'MM\0*' + struct.pack('>I', 8)
    make, model = b'FUJIFILM\0', b'FinePix S5000\0'
    strings_at = 8 + 2 + 2 * 12 + 4
    tiff += struct.pack('>H', 2)
    tiff += struct.pack('>HHII', 271, 2, len(make), strings_at)
    tiff += struct.pack('>HHII', 272, 2, len(model), strings_at + len(make))
    tiff += struct.pack('>I', 0) + make + model
    exif = b'\xff\xd8\xff\xe1' + struct.pack('>H', len(tiff) + 8) + b'Exif\0\0' + tiff
    directory = struct.pack('>I', 3)
    directory += struct.pack('>HH', 0x100, 4) + struct.pack('>HH', stored_h, stored_w)
    directory += struct.pack('>HH', 0x121, 4) + struct.pack('>HH', height, width)
    directory += struct.pack('>HH', 0x130, 1) + b'\0'
    head = bytearray(b'FUJIFILM'.ljust(120, b'\0'))
    exif_at, directory_at = 120, 120 + len(exif)
    data_at = directory_at + len(directory)
    head[84:88] = struct.pack('>I', exif_at)
    head[88:92] = struct.pack('>I', len(exif))
    head[92:96] = struct.pack('>I', directory_at)
    head[100:104] = struct.pack('>I', data_at)
    with open(out + '/fuji_s5000.raf', 'wb') as f:
        f.write(bytes(head) + exif + directory + v.astype('>u2').tobytes())


if __name__ == '__main__':
    out = sys.argv[1]
    if len(sys.argv) == 5 and sys.argv[2] == '--large':
        large = (int(sys.argv[3]), int(sys.argv[4]))
        olympus_e1(out, large, 'olympus_e1_large.orf')
        nikon_d70(out, False, large, 'nikon_d70_large.nef')
        sys.exit(0)
    olympus_e1(out)
    olympus_e500(out)
    nikon_d70(out, False)
    nikon_d70(out, True)
    # A 4:4:4 JPEG preview, so that decoders differ by their rounding only.
    jpeg = subprocess.run(['convert', '-seed', '7', '-size', '40x30', 'plasma:fractal', '-sampling-factor', '1x1',
                           '-quality', '90', 'JPEG:-'], check=True, capture_output=True).stdout
    olympus_e1(out, name='olympus_e1_preview.orf', preview=jpeg)
    leaf_valeo11(out, jpeg)
    tiff_cameras(out)
    # The C5050Z's two fields of 12-bit values, the even rows and, a 2048-byte step on, the odd; the
    # second field ends the file (the bit reader's read-ahead must not take that for cut data).
    v = values(64, 128, 12)
    field = (3 * v.size // 4 + 2047) // 2048 * 2048
    tiff_camera(out, 'olympus_c5050.orf', 'OLYMPUS OPTICAL CO.,LTD', 'C5050Z', v,
                msb_fields(v[0::2], 12).ljust(field, b'\0') + msb_fields(v[1::2], 12), '<')
    # The E-3's coded stream, of values that are mostly smooth with a few jumps (escapes).
    v = smooth_values(48, 64, 12)
    v[10, 20], v[30, 41] = 4000, 3
    tiff_camera(out, 'olympus_e3_coded.orf', 'OLYMPUS IMAGING CORP.  ', 'E-3', v, olympus_coded(v), '<')
    sony_a700(out)
    sony_v3(out)
    kodak_ycc_camera(out)
    kodak_previews(out)
    kodak_tiff_previews(out)
    pentax_k10d(out)
    fuji_s5000(out)
