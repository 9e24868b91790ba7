#!/usr/bin/env python3
"""Damages one zip channel of the first layer of a PSD or PSB document so that its Deflate data
stays valid and only its zlib Adler-32 no longer matches (zlib's own inflater is the judge).

usage: psd_zip_damage.py IN OUT MODE   (MODE: stored, bit or trailer)
Prints the channel's compression and its index in the layer."""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'codecs', 'deflate'))
from zlib_damage import check_fails, inflates_whole  # noqa: E402


def channel_places(data):
    psb = struct.unpack_from('>H', data, 4)[0] == 2
    word = 8 if psb else 4
    p = 26
    p += 4 + struct.unpack_from('>I', data, p)[0]  # colour mode data
    p += 4 + struct.unpack_from('>I', data, p)[0]  # image resources
    p += word  # layer and mask section length
    p += word  # layer info length
    count = abs(struct.unpack_from('>h', data, p)[0])
    p += 2
    layers = []
    for _ in range(count):
        p += 16
        n = struct.unpack_from('>H', data, p)[0]
        p += 2
        lengths = []
        for _ in range(n):
            p += 2
            lengths.append(struct.unpack_from('>Q' if psb else '>I', data, p)[0])
            p += word
        p += 12
        p += 4 + struct.unpack_from('>I', data, p)[0]
        layers.append(lengths)
    places = []
    for lengths in layers:
        for n in lengths:
            places.append((p, n))
            p += n
    return places[:len(layers[0])]


def main():
    src, dst, mode = sys.argv[1:4]
    data = bytearray(open(src, 'rb').read())
    for index, (at, n) in enumerate(channel_places(data)):
        compression = struct.unpack_from('>H', data, at)[0]
        if index == 0 or compression not in (2, 3):
            continue
        at, count = at + 2, n - 2
        stream = bytes(data[at:at + count])
        length = len(zlib.decompress(stream))
        if mode == 'trailer':
            candidates = [(count - 1, 0x01)]
        elif mode == 'stored':
            if stream[2] & 6 != 0:
                sys.exit('first block not stored')
            candidates = [(7 + struct.unpack_from('<H', stream, 3)[0] // 2, 0xFF)]
        else:
            candidates = [(k // 8, 1 << (k % 8)) for k in range(8 * (count // 2), 8 * (count - 4))]
        for pos, mask in candidates:
            changed = bytearray(stream)
            changed[pos] ^= mask
            if inflates_whole(bytes(changed), length) and check_fails(bytes(changed)):
                data[at:at + count] = changed
                open(dst, 'wb').write(data)
                print(compression, index)
                return
        sys.exit('no change keeps the Deflate data valid')
    sys.exit('no zip channel')


main()
