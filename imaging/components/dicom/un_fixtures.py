#!/usr/bin/python3
"""Explicit VR big endian files holding UN elements of undefined length, for un_big_endian_sotest.cpp.

The value of such an element is a sequence encoded in implicit VR little endian whatever the file's
own encoding (its items, their elements and nested sequences, and its delimiter); the rest of the
file is big endian. pydicom writes each part in its own encoding, and the parts are joined here.

    un_fixtures.py KIND OUT    writes the fixture KIND to OUT
    un_fixtures.py kinds       lists the kinds
"""
import struct
import sys

from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.filebase import DicomBytesIO
from pydicom.filewriter import write_dataset, write_file_meta_info
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRBigEndian, SecondaryCaptureImageStorage

ROWS, COLUMNS = 16, 12
UNDEFINED = 0xFFFFFFFF


def encoded(ds, little, implicit):
    fp = DicomBytesIO()
    fp.is_little_endian = little
    fp.is_implicit_VR = implicit
    write_dataset(fp, ds)
    return fp.getvalue()


def big(ds):
    return encoded(ds, False, False)


def implicit_le(ds):
    return encoded(ds, True, True)


def le_tag(tag, length):
    return struct.pack("<HHI", tag >> 16, tag & 0xFFFF, length)


def item(ds, defined=False):
    """One item of implicit VR little endian content, of defined or undefined length."""
    body = implicit_le(ds)
    if defined:
        return le_tag(0xFFFEE000, len(body)) + body
    return le_tag(0xFFFEE000, UNDEFINED) + body + le_tag(0xFFFEE00D, 0)


def un_element(tag, items):
    """A UN element of undefined length in explicit big endian around implicit little endian items."""
    header = struct.pack(">HH", tag >> 16, tag & 0xFFFF) + b"UN\0\0" + struct.pack(">I", UNDEFINED)
    return header + b"".join(items) + le_tag(0xFFFEE0DD, 0)


def reference(n):
    ds = Dataset()
    ds.ReferencedSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    ds.ReferencedSOPInstanceUID = "1.2.3.4.%d" % n
    ds.ReferencedFrameNumber = str(n)
    return ds


def region(n, nested=None):
    """Binary values whose byte order shows (UL, US, FD), and a sequence of pydicom's (defined length)."""
    ds = Dataset()
    ds.RegionLocationMinX0 = 0x01020304 + n
    ds.RegionLocationMinY0 = 7
    ds.PhysicalUnitsXDirection = 0x0A0B + n
    ds.PhysicalDeltaX = 0.125 * (n + 1)
    if nested is not None:
        ds.ReferencedImageSequence = Sequence(nested)
    return ds


def sequence_undefined(tag, items):
    """A sequence of undefined length in implicit VR little endian."""
    return le_tag(tag, UNDEFINED) + b"".join(items) + le_tag(0xFFFEE0DD, 0)


def before():
    ds = Dataset()
    ds.SOPClassUID = SecondaryCaptureImageStorage
    ds.SOPInstanceUID = "1.2.826.0.1.3680043.8.498.238"
    ds.Modality = "OT"
    return ds


def pixel_module():
    ds = Dataset()
    ds.PatientName = "Fixture^Un"
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows = ROWS
    ds.Columns = COLUMNS
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    return ds


def pixel_data():
    ds = Dataset()
    # A ramp whose two bytes differ in every sample: a swap would show.
    ds.PixelData = struct.pack(">%dH" % (ROWS * COLUMNS), *[(0x0101 * y + 0x1000 * (x % 16) + x) & 0xFFFF
                                                             for y in range(ROWS) for x in range(COLUMNS)])
    ds["PixelData"].VR = "OW"
    return ds


def parts(kind):
    """The elements of group 0008 after the first ones, and those of group 0040 before the pixel data."""
    if kind == "one_item":
        return un_element(0x00082112, [item(reference(1))]), b""
    if kind == "several_items":
        items = [item(reference(1)), item(reference(2), defined=True), item(reference(3))]
        return un_element(0x00082112, items), b""
    if kind == "nested":
        # Regions in the UN's items holding sequences of their own, two levels down in one of them,
        # and a sequence of undefined length with an item of undefined length in another.
        inner = Dataset()
        inner.ReferencedSOPInstanceUID = "1.2.3.9"
        inner.ReferencedImageSequence = Sequence([reference(6), reference(7)])
        with_undefined = implicit_le(region(3)) + sequence_undefined(
            0x0040A730, [item(reference(8)), item(reference(9), defined=True)])
        items = [item(region(1, nested=[reference(1), reference(2)])),
                 item(region(2, nested=[inner]), defined=True),
                 le_tag(0xFFFEE000, UNDEFINED) + with_undefined + le_tag(0xFFFEE00D, 0)]
        return b"", un_element(0x0040A730, items)
    if kind == "inside_a_sequence":
        # A big-endian sequence whose item holds the UN, then big-endian elements again in that item.
        head = struct.pack(">HH", 0x0040, 0x0275) + b"SQ\0\0" + struct.pack(">I", UNDEFINED)
        start = struct.pack(">HHI", 0xFFFE, 0xE000, UNDEFINED)
        later = Dataset()
        later.PhysicalUnitsXDirection = 0x0C0D
        later.RegionLocationMinX0 = 0x11223344
        end_item = struct.pack(">HHI", 0xFFFE, 0xE00D, 0)
        end_sequence = struct.pack(">HHI", 0xFFFE, 0xE0DD, 0)
        un = un_element(0x00081140, [item(reference(4)), item(reference(5))])
        return b"", head + start + un + big(later) + end_item + end_sequence
    if kind == "two_and_empty":
        # Two UN elements running one after the other, the second with no item at all.
        return un_element(0x00082112, [item(reference(1)), item(reference(2))]) + un_element(0x00082218, []), b""
    raise SystemExit("unknown kind " + kind)


def body(kind):
    early, late = parts(kind)
    return big(before()) + early + big(pixel_module()) + late + big(pixel_data())


KINDS = ["one_item", "several_items", "nested", "inside_a_sequence", "two_and_empty"]


def write(kind, out):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = SecondaryCaptureImageStorage
    meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.8.498.238"
    meta.TransferSyntaxUID = ExplicitVRBigEndian
    meta.ImplementationClassUID = "1.2.826.0.1.3680043.8.498.1"
    fp = DicomBytesIO()
    fp.is_little_endian = True
    fp.is_implicit_VR = False
    write_file_meta_info(fp, meta)
    with open(out, "wb") as f:
        f.write(b"\0" * 128 + b"DICM" + fp.getvalue() + body(kind))


if __name__ == "__main__":
    if sys.argv[1] == "kinds":
        print("\n".join(KINDS))
    else:
        write(sys.argv[1], sys.argv[2])
