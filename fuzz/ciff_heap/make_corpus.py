#!/usr/bin/python3
"""Writes the seed corpus of ciff_heap: CRW files whose heaps hold text, 16- and 32-bit values in
the heap and in the record, split arrays, nested sub-heaps, a thumbnail record and raw data, in
both byte orders."""
import pathlib
import struct

HERE = pathlib.Path(__file__).parent / "corpus"


def heap(records, order):
    data, table = b'', struct.pack(order + 'H', len(records))
    for kind, payload, in_record in records:
        if in_record:
            table += struct.pack(order + 'H', kind | 0x4000) + payload.ljust(8, b'\0')[:8]
        else:
            table += struct.pack(order + 'HII', kind, len(payload), len(data))
            data += payload
    return data + table + struct.pack(order + 'I', len(data))


def crw(root, order):
    mark = b'MM' if order == '>' else b'II'
    return mark + struct.pack(order + 'I', 26) + b'HEAPCCDR' + struct.pack(order + 'III', 0x00010002, 0, 0) + root


def camera(order):
    props = heap([(0x080A, b'Canon\0Canon EOS D30\0', False),
                  (0x1031, struct.pack(order + '8H', 0, 2224, 1456, 0, 0, 0, 0, 0), False),
                  (0x1810, struct.pack(order + '6I', 2160, 1440, 0, 0, 12, 24), False),
                  (0x102A, struct.pack(order + '20H', *range(20)), False),
                  (0x180E, struct.pack(order + 'II', 86400, 0), True)], order)
    inner = heap([(0x300A, props, False), (0x0805, b'a comment\0', False)], order)
    return crw(heap([(0x300B, inner, False), (0x2005, bytes(32), False), (0x2008, b'\xff\xd8\xff\xd9', False)], order),
               order)


if __name__ == '__main__':
    HERE.mkdir(exist_ok=True)
    (HERE / 'camera_ii.crw').write_bytes(camera('<'))
    (HERE / 'camera_mm.crw').write_bytes(camera('>'))
    (HERE / 'empty.crw').write_bytes(crw(heap([], '<'), '<'))
