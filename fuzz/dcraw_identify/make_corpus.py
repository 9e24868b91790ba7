#!/usr/bin/python3
"""Writes the seed corpus of dcraw_identify: the TIFF-based camera files of the family's fixture
generator (needs python3-tifffile), a CRW heap, MRW blocks with an embedded TIFF, a Fuji header,
an EXIF JPEG start, a Leaf record inside a TIFF and a file of a size the size table knows."""
import pathlib
import struct
import subprocess
import sys

HERE = pathlib.Path(__file__).parent / "corpus"
ROOT = pathlib.Path(__file__).resolve().parents[2]


def crw():
    def heap(records):
        data, table = b'', struct.pack('<H', len(records))
        for kind, payload in records:
            table += struct.pack('<HII', kind, len(payload), len(data))
            data += payload
        return data + table + struct.pack('<I', len(data))
    props = heap([(0x080A, b'Canon\0Canon EOS D30\0'), (0x1031, struct.pack('<8H', 0, 2224, 1456, 0, 0, 0, 0, 0)),
                  (0x102A, bytes(40)), (0x10A9, bytes(90))])
    root = heap([(0x300A, props), (0x2005, bytes(32))])
    return b'II' + struct.pack('<I', 26) + b'HEAPCCDR' + struct.pack('<III', 0x00010002, 0, 0) + root


def tiny_tiff(entries, order='>'):
    out = (b'MM\0\x2a' if order == '>' else b'II\x2a\0') + struct.pack(order + 'I', 8)
    out += struct.pack(order + 'H', len(entries))
    for tag, kind, count, value in entries:
        out += struct.pack(order + 'HHI', tag, kind, count) + value.ljust(4, b'\0')
    return out + struct.pack(order + 'I', 0)


def mrw():
    tiff = tiny_tiff([(256, 3, 1, struct.pack('>H', 64)), (257, 3, 1, struct.pack('>H', 48))])
    prd = b'\0PRD' + struct.pack('>I', 24) + bytes(8) + struct.pack('>HH', 48, 64) + bytes(12)
    wbg = b'\0WBG' + struct.pack('>I', 12) + bytes(4) + struct.pack('>4H', 400, 256, 256, 300)
    ttw = b'\0TTW' + struct.pack('>I', len(tiff)) + tiff
    body = prd + wbg + ttw
    return b'\0MRM' + struct.pack('>I', len(body)) + body


def fuji():
    head = bytearray(160)
    head[0:8] = b'FUJIFILM'
    struct.pack_into('>I', head, 84, 120)
    struct.pack_into('>I', head, 92, 108)
    struct.pack_into('>I', head, 100, 140)
    struct.pack_into('>I', head, 108, 2)
    struct.pack_into('>HHHH', head, 112, 0x100, 4, 48, 64)
    return bytes(head) + tiny_tiff([(271, 2, 4, b'FUJ')])


def exif_jpeg():
    tiff = tiny_tiff([(271, 2, 4, b'ABC')])
    return b'\xff\xd8\xff\xe1' + struct.pack('>H', len(tiff) + 8) + b'Exif\0\0' + tiff + b'\xff\xd9' + bytes(32)


def leaf():
    record = struct.pack('>I', 0x504B5453) + bytes(4) + b'ShootObj_back_type'.ljust(40, b'\0') + \
        struct.pack('>I', 2) + b'5\0'
    return tiny_tiff([(34310, 7, len(record), struct.pack('>I', 22))])[:-4] + bytes(4) + record


SEEDS = {'canon.crw': crw(), 'minolta.mrw': mrw(), 'fuji.raf': fuji(), 'exif.jpg': exif_jpeg(), 'leaf.mos': leaf(),
         'size_table.raw': bytes(62464)}

if __name__ == '__main__':
    HERE.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (HERE / name).write_bytes(data)
    subprocess.run(['/usr/bin/python3', str(ROOT / 'imaging/formats/dcraw/testdata/make_raw_fixtures.py'), str(HERE)],
                   check=True)
    sys.exit(0)
