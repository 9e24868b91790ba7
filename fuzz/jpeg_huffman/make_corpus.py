#!/usr/bin/env python3
"""Writes the seed corpus of jpeg_huffman: the length of a DHT payload, the payload, then
entropy-coded bytes. Seeds: the standard tables, a table that fills its code space, over-full
tables at short and long lengths, a table given twice, and cut tables."""
import pathlib

HERE = pathlib.Path(__file__).parent / "corpus"

DC_LUMA = bytes([0, 1, 5, 1, 1, 1, 1, 1, 1] + [0] * 7) + bytes(range(12))
DC_CHROMA = bytes([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1] + [0] * 5) + bytes(range(12))
AC_FLAT = bytes([0, 0, 0, 0, 0, 0, 0, 162 - 34] + [0] * 8)  # 128 codes of 8 bits: half the space
AC_FLAT += bytes([0x00, 0xF0] + [((r << 4) | s) for r in range(16) for s in range(1, 11)][:126])


def table(tc, body):
    return bytes([tc]) + body


def seed(payload, scan=bytes(range(7, 200, 3))):
    return len(payload).to_bytes(2, "big") + payload + scan


SEEDS = {
    "standard": seed(table(0x00, DC_LUMA) + table(0x01, DC_CHROMA) + table(0x10, AC_FLAT) + table(0x11, AC_FLAT)),
    "full_one_bit": seed(table(0x00, bytes([2] + [0] * 15) + bytes([0, 1])) + table(0x10, bytes([2] + [0] * 15) + bytes([0, 0x11]))),
    "overfull_short": seed(table(0x00, bytes([2, 1] + [0] * 14) + bytes([0, 1, 2]))),
    "overfull_long": seed(table(0x10, bytes([0] * 15 + [255]) + bytes(range(255))) + table(0x00, DC_LUMA)),
    "overfull_last": seed(table(0x00, bytes([1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3]) + bytes(range(18)))),
    "twice": seed(table(0x00, DC_LUMA) + table(0x00, DC_LUMA)),
    "cut_counts": seed(table(0x00, DC_LUMA)[:9]),
    "cut_values": seed(table(0x00, DC_LUMA)[:20]),
}

HERE.mkdir(exist_ok=True)
for name, data in SEEDS.items():
    (HERE / name).write_bytes(data)
