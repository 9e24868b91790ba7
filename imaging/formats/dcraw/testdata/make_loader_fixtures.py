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


def huffman_codes(table):
    codes, code, k = {}, 0, 16
    for length in range(1, 17):
        for _ in range(table[length - 1]):
            codes[table[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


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


def olympus_coded(v):
    """The Olympus coded layout (7 bytes in front of the stream): per sample a sign bit, the two low
    bits of the difference to the predictor, then the rest of the difference against its running
    mean, as a unary high part (12 zeros: a 16-bit escape) and an adaptive number of low bits."""
    h, w = v.shape
    bits = []
    rows = numpy.zeros((3, w), numpy.int64)
    for row in range(h):
        cur, up2 = rows[row % 3], rows[(row + 1) % 3]
        carry = [[0, 0, 0], [0, 0, 0]]
        for c in range(w):
            k = carry[c & 1]
            i = 2 if k[2] < 3 else 0
            nbits = 2 + i
            while nbits < 16 and ((k[0] & 0xFFFF) >> (nbits + i)) != 0:
                nbits += 1
            if row < 2:
                pred = 0 if c < 2 else int(cur[c - 2])
            elif c < 2:
                pred = int(up2[c])
            else:
                west, north, nw = int(cur[c - 2]), int(up2[c]), int(up2[c - 2])
                if (west < nw < north) or (north < nw < west):
                    pred = west + north - nw if abs(west - nw) > 32 or abs(north - nw) > 32 else (west + north) >> 1
                else:
                    pred = west if abs(west - nw) > abs(north - nw) else north
            x = int(v[row, c]) - pred
            low, diff = x & 3, x >> 2
            rest = diff - k[1]
            sign, k0 = (0, rest) if rest >= 0 else (1, ~rest)
            high = k0 >> nbits
            bits.append(str(sign) + format(low, '02b'))
            if high < 12:
                bits.append('0' * high + '1')
            else:
                assert (high << 1) < (1 << (16 - nbits))
                bits.append('0' * 12 + format(high << 1, '0%db' % (16 - nbits)))
            if nbits:
                bits.append(format(k0 & ((1 << nbits) - 1), '0%db' % nbits))
            k[0] = k0
            k[1] = (diff * 3 + k[1]) >> 5
            k[2] = 0 if k[0] > 16 else k[2] + 1
            cur[c] = (pred + x) & 0xFFFF
    text = ''.join(bits)
    text += '0' * (-len(text) % 8)
    return b'\0' * 7 + int(text, 2).to_bytes(len(text) // 8, 'big') + b'\0' * 16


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


def panasonic_blocks(v):
    """Panasonic 16-byte blocks of 14 samples: the first two as 12-bit values, the others as 8-bit
    steps from the last sample of their colour (a 2-bit scale of 0 before every three), each field
    taken from the top of the block's 128 bits down. Steps reach 127 below to 127 above the last
    value, so the values must change slowly and stay above 127."""
    blocks, acc, position, started = bytearray(), 0, 0, False

    def put(n, value):
        nonlocal acc, position, started
        if position == 0:
            if started:
                blocks.extend(acc.to_bytes(16, 'little'))
            acc, started = 0, True
        position = (position - n) & 127
        acc |= value << position

    for row in v.tolist():
        for k in range(0, len(row), 14):
            pred = [0, 0]
            for i in range(14):
                s, p = row[k + i], i & 1
                if i < 2:
                    put(12, s)
                    pred[i] = s
                    continue
                if i % 3 == 2:
                    put(2, 0)
                low = pred[p] - 128 if pred[p] >= 128 else 0
                j = 0 if s == pred[p] else s - low
                assert 0 <= j <= 255, (s, pred[p])
                put(8, j)
                if j:
                    pred[p] = low + j
    blocks.extend(acc.to_bytes(16, 'little'))
    return bytes(blocks)


def sony_blocks(v):
    """Sony 16-byte blocks: 16 samples of every second column (the even columns of 32, then the
    odd), the block's largest and smallest 11-bit values with their places, and the others as
    7-bit steps above the smallest. Values whose blocks span less than 128 keep every bit."""
    h, w = v.shape
    s = v.reshape(h, w // 32, 16, 2).transpose(0, 1, 3, 2).reshape(-1, 16).astype(numpy.uint64)
    imax, imin = s.argmax(axis=1), s.argmin(axis=1)
    top, low = s.max(axis=1), s.min(axis=1)
    assert (top - low < 128).all() and (imax != imin).all()
    lo = top | low << numpy.uint64(11) | imax.astype(numpy.uint64) << numpy.uint64(22) | \
        imin.astype(numpy.uint64) << numpy.uint64(26)
    hi = numpy.zeros_like(lo)
    at = numpy.full(len(s), 30, numpy.uint64)
    for i in range(16):
        others = (imax != i) & (imin != i)
        d = numpy.where(others, s[:, i] - low, 0).astype(numpy.uint64)
        first = others & (at < 64)
        lo[first] |= d[first] << at[first]
        cross = first & (at + numpy.uint64(7) > 64)
        hi[cross] |= d[cross] >> (numpy.uint64(64) - at[cross])
        second = others & (at >= 64)
        hi[second] |= d[second] << (at[second] - numpy.uint64(64))
        at += others.astype(numpy.uint64) * numpy.uint64(7)
    return numpy.stack([lo, hi], axis=1).astype('<u8').tobytes()


def sony_curve(points, v):
    """The six-point curve of the DSLR-A700 widened as its files define it: steps of 1, 2, 4, 8 and
    16 between the points; the value of a sample v is the curve at 2v, halved."""
    curve = list(range(4096 * 4))
    for i in range(5):
        for j in range(points[i] + 1, points[i + 1] + 1):
            curve[j] = curve[j - 1] + (1 << i)
    return (numpy.array(curve, numpy.uint32)[2 * v.astype(numpy.uint32)] >> 1).astype(numpy.uint16)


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


def sony_pad_xor(words, seed):
    """The Sony stream cipher over 32-bit words (its own inverse): a 127-word pad from the seed,
    each further word the XOR of two earlier ones."""
    pad = []
    for _ in range(4):
        seed = (seed * 48828125 + 1) & 0xFFFFFFFF
        pad.append(seed)
    pad[3] = (pad[3] << 1 | (pad[0] ^ pad[2]) >> 31) & 0xFFFFFFFF
    for i in range(4, 127):
        pad.append(((pad[i - 4] ^ pad[i - 2]) << 1 | (pad[i - 3] ^ pad[i - 1]) >> 31) & 0xFFFFFFFF)
    pad.append(0)
    out = []
    for i, w in enumerate(words):
        at = 127 + i
        pad[at & 127] = pad[(at + 1) & 127] ^ pad[(at + 65) & 127]
        out.append(w ^ pad[at & 127])
    return out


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


def kodak_run(diffs, n):
    """One Kodak run of n lengths (the differences' bit lengths as nibbles, low nibble first; n a
    multiple of 8 here), then the differences' bits, least significant first, in 32-bit groups whose
    four bytes come as two big-endian halves, low half first."""
    assert n % 8 == 0 and len(diffs) <= n
    lengths, stream, count = [], 0, 0
    for d in diffs:
        size = abs(d).bit_length()
        assert size <= 12
        lengths.append(size)
        stream |= (d if d >= 0 else d + (1 << size) - 1) << count
        count += size
    lengths += [0] * (n - len(lengths))
    out = bytearray(lengths[i] | lengths[i + 1] << 4 for i in range(0, n, 2))
    for _ in range((count + 31) // 32):
        g = stream & 0xFFFFFFFF
        stream >>= 32
        out += bytes([(g >> 8) & 255, g & 255, (g >> 24) & 255, (g >> 16) & 255])
    return bytes(out)


def kodak_runs(v):
    """Kodak CFA runs, one a row (rows here are at most 256 wide): the differences to the last value
    of the same colour."""
    out = bytearray()
    for row in v.tolist():
        assert len(row) <= 256
        pred, diffs = [0, 0], []
        for c, s in enumerate(row):
            diffs.append(s - pred[c & 1])
            pred[c & 1] = s
        out += kodak_run(diffs, len(row))
    return bytes(out)


def kodak_ycc(y, cb, cr):
    """Kodak YCC runs, one a pair of rows (rows here are at most 128 wide): per 2 x 2 block the four
    brightness values, each against the one before it in its row, and the block's Cb and Cr against
    the block before it."""
    out = bytearray()
    height, width = y.shape
    assert width <= 128 and width * 3 % 8 == 0
    for r in range(0, height, 2):
        diffs, y1, y3, b0, r0 = [], 0, 0, 0, 0
        for c in range(0, width, 2):
            a, b, e, f = (int(y[r, c]), int(y[r, c + 1]), int(y[r + 1, c]), int(y[r + 1, c + 1]))
            blue, red = int(cb[r // 2, c // 2]), int(cr[r // 2, c // 2])
            diffs += [a - y1, b - a, e - y3, f - e, blue - b0, red - r0]
            y1, y3, b0, r0 = b, f, blue, red
        out += kodak_run(diffs, width * 3)
    return bytes(out)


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


def coded_diffs_fast(v, table, rows=128):
    """coded_diffs for camera-sized rasters, with numpy, `rows` rows at a time: the same
    differences and codes."""
    codes = huffman_codes(table)
    code_of = numpy.zeros(17, numpy.int64)
    size_of = numpy.zeros(17, numpy.int64)
    for length, (code, n) in codes.items():
        code_of[length], size_of[length] = code, n
    s = v.astype(numpy.int32)
    out, left = bytearray(), numpy.zeros(0, numpy.uint8)
    for y in range(0, s.shape[0], rows):
        part = s[y:y + rows]
        d = numpy.empty_like(part)
        d[:, 2:] = part[:, 2:] - part[:, :-2]
        above = s[y - 2:y - 2 + len(part), :2] if y >= 2 else None
        d[:, :2] = part[:, :2] - (above if above is not None else 0)
        if y == 0:
            d[2:, :2] = part[2:, :2] - part[:-2, :2]
        d = d.ravel().astype(numpy.int64)
        magnitude = numpy.abs(d)
        length = numpy.zeros_like(d)
        while (magnitude >> length).any():
            length += (magnitude >> length) != 0
        extra = numpy.where(d >= 0, d, d + (numpy.int64(1) << length) - 1)
        width = size_of[length] + length
        value = code_of[length] << length | extra
        start = numpy.cumsum(width) - width
        bits = numpy.zeros(int(width.sum()), numpy.uint8)
        for k in range(int(width.max())):
            m = width > k
            bits[start[m] + k] = (value[m] >> (width[m] - 1 - k)) & 1
        bits = numpy.concatenate([left, bits])
        whole = len(bits) // 8 * 8
        out += numpy.packbits(bits[:whole]).tobytes()
        left = bits[whole:]
    return bytes(out) + numpy.packbits(left).tobytes() + b'\0' * 8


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
    pentax_k10d(out)
