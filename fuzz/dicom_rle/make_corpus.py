"""Seeds of fuzz/dicom_rle and fuzz/dicom_fragments from python3-pydicom's RLE and JPEG files
(run with /usr/bin/python3 from this folder; the seeds are committed).

dicom_rle: a layout byte (0 grey8, 1 grey16, 2 RGB, with the detection bit 4), width and height
(modulo 64, less one) and one RLE fragment (frames larger than 64 x 64 are read as 64 x 64). dicom_fragments: a page byte and the Pixel Data value."""
import os
import struct

import pydicom
from pydicom.data import get_testdata_file

HERE = os.path.dirname(os.path.abspath(__file__))


def pixel_value(name):
    ds = pydicom.dcmread(get_testdata_file(name))
    return ds, ds.PixelData


def rle_seeds():
    out = os.path.join(HERE, "corpus")
    for name, layout in (("MR_small_RLE.dcm", 1), ("SC_rgb_rle.dcm", 2), ("SC_rgb_rle_2frame.dcm", 2)):
        ds, value = pixel_value(name)
        frame = next(pydicom.encaps.generate_pixel_data_frame(value))
        width, height = min(ds.Columns, 64), min(ds.Rows, 64)
        seed = bytes([layout | 4, (width - 1) % 64, (height - 1) % 64]) + frame
        open(os.path.join(out, name.replace(".dcm", ".bin")), "wb").write(seed)
    # A hand-made 8-bit grey frame: copy, no-op and repeat packets over three rows.
    seg = bytes([2, 0x41, 0x42, 0x43, 0x80, 0xFD, 0x44]) * 3
    header = struct.pack("<16I", 1, 64, *([0] * 14))
    open(os.path.join(out, "packets.bin"), "wb").write(bytes([0, 6, 2]) + header + seg)


def fragment_seeds():
    out = os.path.join(HERE, "..", "dicom_fragments", "corpus")
    for name, page in (("SC_rgb_jpeg_dcmtk.dcm", 0), ("SC_rgb_rle_2frame.dcm", 1), ("MR_small_RLE.dcm", 0)):
        _, value = pixel_value(name)
        open(os.path.join(out, name.replace(".dcm", ".bin")), "wb").write(bytes([page]) + value[:6000])
    # Three fragments behind an offset table of two frames, and the same with an empty table.
    def item(v):
        return struct.pack("<HHI", 0xFFFE, 0xE000, len(v)) + v
    frames = item(b"\xff\xd8" + bytes(14)) + item(bytes(range(16))) + item(b"\xff\xd8" + bytes(6))
    end = struct.pack("<HHI", 0xFFFE, 0xE0DD, 0)
    open(os.path.join(out, "table.bin"), "wb").write(bytes([1 | 8]) + item(struct.pack("<2I", 0, 48)) + frames + end)
    open(os.path.join(out, "empty_table.bin"), "wb").write(bytes([2 | 16]) + item(b"") + frames + end)


rle_seeds()
fragment_seeds()
