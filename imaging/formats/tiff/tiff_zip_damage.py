#!/usr/bin/env python3
"""Damages one Deflate strip or tile of a little-endian classic TIFF so that its Deflate data stays
valid and only its zlib Adler-32 no longer matches (zlib's own inflater is the judge), or (MODE cut)
so that its sound zlib stream ends after half of its data, padded with zeros to its byte count.

usage: tiff_zip_damage.py IN OUT MODE   (MODE: stored, bit, trailer or cut)
Prints the index of the strip or tile changed."""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'codecs', 'deflate'))
from zlib_damage import check_fails, inflates_whole  # noqa: E402


def offsets(data):
    ifd = struct.unpack_from('<I', data, 4)[0]
    tags = {}
    for i in range(struct.unpack_from('<H', data, ifd)[0]):
        tag, typ, count, value = struct.unpack_from('<HHII', data, ifd + 2 + 12 * i)
        size = {3: 2, 4: 4}.get(typ, 4)
        fmt = '<H' if typ == 3 else '<I'
        if count * size <= 4:
            vals = [struct.unpack_from(fmt, data, ifd + 10 + 12 * i + k * size)[0] for k in range(count)]
        else:
            vals = [struct.unpack_from(fmt, data, value + k * size)[0] for k in range(count)]
        tags[tag] = vals
    if 324 in tags:
        return tags[324], tags[325]
    return tags[273], tags[279]


def main():
    src, dst, mode = sys.argv[1:4]
    data = bytearray(open(src, 'rb').read())
    offs, counts = offsets(data)
    index = len(offs) // 2
    at, count = offs[index], counts[index]
    strip = bytes(data[at:at + count])
    length = len(zlib.decompress(strip))
    if mode == 'cut':
        short = zlib.compress(zlib.decompress(strip)[:length // 2])
        if len(short) > count:
            sys.exit('the cut stream is longer than the strip')
        data[at:at + count] = short + bytes(count - len(short))
        open(dst, 'wb').write(data)
        print(index)
        return
    if mode == 'trailer':
        candidates = [(count - 1, 0x01)]
    elif mode == 'stored':
        # The first block stored: its payload starts after the header byte, LEN and NLEN.
        if strip[2] & 6 != 0:
            sys.exit('first block not stored')
        candidates = [(7 + struct.unpack_from('<H', strip, 3)[0] // 2, 0xFF)]
    else:
        candidates = [(k // 8, 1 << (k % 8)) for k in range(8 * (count // 2), 8 * (count - 4))]
    for pos, mask in candidates:
        changed = bytearray(strip)
        changed[pos] ^= mask
        if inflates_whole(bytes(changed), length) and check_fails(bytes(changed)):
            data[at:at + count] = changed
            open(dst, 'wb').write(data)
            print(index)
            return
    sys.exit('no change keeps the Deflate data valid')


main()
