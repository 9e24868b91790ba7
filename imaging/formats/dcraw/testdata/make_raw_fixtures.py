#!/usr/bin/python3
"""Writes small TIFF-based camera files for the identification tests: the directory layouts of the
camera table's rows (make, model, sub-directories, several directories, maker notes in an EXIF
directory) with tiny sensor data. Usage: make_raw_fixtures.py OUTDIR"""
import struct
import sys

import numpy
import tifffile

TYPES = {'B': (1, 1), 'A': (2, 1), 'H': (3, 2), 'I': (4, 4), 'R': (5, 8), 'U': (7, 1)}


def ifd_bytes(entries, at, order='>', base=0):
    """An IFD placed at file offset `at` (value offsets count from `base`), its out-of-line values
    after it. entries: (tag, kind, values) with kind in TYPES; values a list, bytes or text."""
    entries = sorted(entries)
    head = struct.pack(order + 'H', len(entries))
    table, data = b'', b''
    data_at = at + 2 + 12 * len(entries) + 4
    for tag, kind, values in entries:
        code, unit = TYPES[kind]
        if kind == 'A':
            raw = values.encode() + b'\0'
        elif kind in 'BU':
            raw = bytes(values)
        elif kind == 'R':
            raw = b''.join(struct.pack(order + 'II', n, d) for n, d in values)
        else:
            raw = b''.join(struct.pack(order + kind, v) for v in values)
        count = len(raw) // unit
        if len(raw) <= 4:
            field = raw.ljust(4, b'\0')
        else:
            field = struct.pack(order + 'I', data_at + len(data) - base)
            data += raw + (b'\0' if len(raw) % 2 else b'')
        table += struct.pack(order + 'HHI', tag, code, count) + field
    return head + table + struct.pack(order + 'I', 0) + data


def add_exif(path, exif_entries, makernote=None):
    """Appends an EXIF directory (with a maker note built by `makernote(offset)`) and points the
    first directory's ExifIFD placeholder at it."""
    with tifffile.TiffFile(path) as tif:
        order = tif.byteorder
        entry = tif.pages[0].tags[34665].offset
    blob = open(path, 'rb').read()
    exif_at = len(blob) + (len(blob) & 1)
    entries = list(exif_entries)
    if makernote is not None:
        # The maker note is the last value after the EXIF directory (the highest tag here): its
        # place is known before its size.
        probe = ifd_bytes(entries + [(37500, 'U', [0] * 8)], exif_at, order)
        note = makernote(exif_at + len(probe) - 8)
        entries.append((37500, 'U', list(note)))
        exif = ifd_bytes(entries, exif_at, order)
        assert exif.endswith(note + (b'\0' if len(note) % 2 else b''))
    else:
        exif = ifd_bytes(entries, exif_at, order)
    blob = blob.ljust(exif_at, b'\0') + exif
    blob = blob[:entry + 8] + struct.pack(order + 'I', exif_at) + blob[entry + 12:]
    open(path, 'wb').write(blob)


def rename_tag(path, page, old, new):
    """Turns a written tag into another number (a directory without PhotometricInterpretation)."""
    with tifffile.TiffFile(path) as tif:
        order = tif.byteorder
        at = tif.pages[page].tags[old].offset
    blob = bytearray(open(path, 'rb').read())
    blob[at:at + 2] = struct.pack(order + 'H', new)
    open(path, 'wb').write(bytes(blob))


def cfa(height, width):
    return (numpy.arange(height * width, dtype=numpy.uint16).reshape(height, width) * 7) & 0x0FFF


def nikon_d70(out, note_entries=(), size=(48, 64)):
    """note_entries: further entries of the maker note's directory; size: the raw image's rows and
    columns."""
    path = out + '/nikon_d70.nef'
    with tifffile.TiffWriter(path, byteorder='>') as w:
        w.write(numpy.zeros((8, 8, 3), numpy.uint8), photometric='rgb', subifds=1,
                extratags=[(271, 's', 0, 'NIKON CORPORATION', True), (272, 's', 0, 'NIKON D70', True),
                           (34665, 'I', 1, 8, True)])
        w.write(cfa(*size), photometric='minisblack')

    def note(at):
        # "Nikon" kind 2: a TIFF header of its own at note + 10, offsets from there.
        inner = ifd_bytes([(12, 'R', [(2, 1), (3, 2), (1, 1), (1, 1)])] + list(note_entries), 8, '>', 0)
        return b'Nikon\0\x02\x10\0\0' + b'MM\0\x2a' + struct.pack('>I', 8) + inner
    add_exif(path, [(0x9000, 'U', list(b'0221')), (36867, 'A', '2024:01:02 03:04:05')], note)


def pentax_ist_ds(out):
    path = out + '/pentax_ist_ds.pef'
    with tifffile.TiffWriter(path, byteorder='>') as w:
        w.write(cfa(40, 56), photometric='minisblack',
                extratags=[(271, 's', 0, 'PENTAX Corporation ', True), (272, 's', 0, 'PENTAX *ist DS    ', True),
                           (34665, 'I', 1, 8, True)])

    def note(at):
        # "AOC" kind: the directory after six bytes, its offsets absolute.
        return b'AOC\0MM' + ifd_bytes([(512, 'H', [64, 65, 66, 67])], at + 6, '>', 0)
    add_exif(path, [(0x9000, 'U', list(b'0221'))], note)


def canon_350d(out, photometric_kept):
    path = out + ('/canon_350d_photometric.cr2' if photometric_kept else '/canon_350d.cr2')
    with tifffile.TiffWriter(path, byteorder='<') as w:
        w.write(numpy.zeros((8, 12, 3), numpy.uint8), photometric='rgb',
                extratags=[(271, 's', 0, 'Canon', True), (272, 's', 0, 'Canon EOS 350D DIGITAL', True)])
        w.write(numpy.zeros((4, 6, 3), numpy.uint8), photometric='rgb')
        w.write(numpy.zeros((4, 6, 3), numpy.uint8), photometric='rgb')
        w.write(cfa(24, 32), photometric='minisblack')
    if not photometric_kept:
        rename_tag(path, 0, 262, 0xC5FF)


def olympus_e500(out):
    path = out + '/olympus_e500.orf'
    with tifffile.TiffWriter(path, byteorder='<') as w:
        w.write(cfa(47, 64), photometric='minisblack',
                extratags=[(271, 's', 0, 'OLYMPUS IMAGING CORP.  ', True), (272, 's', 0, 'E-500', True)])


def panasonic_fz30(out):
    path = out + '/panasonic_fz30.raw'
    with tifffile.TiffWriter(path, byteorder='<') as w:
        w.write(cfa(16, 24), photometric='minisblack',
                extratags=[(2, 'H', 1, 3304, True), (3, 'H', 1, 2464, True), (271, 's', 0, 'Panasonic', True),
                           (272, 's', 0, 'DMC-FZ30', True)])


def sony_v3(out, whole):
    path = out + ('/sony_dsc_v3.srf' if whole else '/sony_dsc_v3_short.srf')
    data = cfa(48, 64) if whole else numpy.zeros((48, 64), numpy.uint8)
    with tifffile.TiffWriter(path, byteorder='>') as w:
        w.write(data, photometric='minisblack',
                extratags=[(271, 's', 0, 'SONY', True), (272, 's', 0, 'DSC-V3', True)])


def nikon_without_raw(out):
    with tifffile.TiffWriter(out + '/nikon_no_raw.tif', byteorder='>') as w:
        w.write(numpy.zeros((8, 8, 3), numpy.uint8), photometric='rgb',
                extratags=[(271, 's', 0, 'NIKON', True), (272, 's', 0, 'NIKON D70', True)])


def canon_g2_tiff(out):
    with tifffile.TiffWriter(out + '/canon_g2.tif', byteorder='<') as w:
        w.write(cfa(16, 16), photometric='minisblack',
                extratags=[(271, 's', 0, 'Canon', True), (272, 's', 0, 'Canon PowerShot G2', True)])


if __name__ == '__main__':
    out = sys.argv[1]
    nikon_d70(out)
    pentax_ist_ds(out)
    canon_350d(out, False)
    canon_350d(out, True)
    olympus_e500(out)
    panasonic_fz30(out)
    sony_v3(out, True)
    sony_v3(out, False)
    nikon_without_raw(out)
    canon_g2_tiff(out)
