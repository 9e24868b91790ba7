#!/usr/bin/python3
"""Native sources of the RLE fragment tests, and pydicom's samples of a frame.

  rle_fragments_fixtures.py source OUT KIND ROWS COLUMNS FRAMES
      writes a native explicit VR little endian file: KIND grey8, grey16, grey12s (12 bits stored,
      signed) or rgb8; each frame a ramp under noise, so that RLE packs it to about its own size
      and a fragment of a few KiB ends inside a frame
  rle_fragments_fixtures.py refragment IN OUT SIZE TABLE
      rewrites the RLE file IN (one fragment a frame) with each frame's data in fragments of SIZE
      bytes (an even number; the last of a frame what is left), TABLE 1 with an offset table, 0
      with an empty one
  rle_fragments_fixtures.py damage IN OUT HOW [FRAME]
      rewrites the RLE file IN with frame FRAME (from 1; the first by default) damaged, its
      frames in fragments of 1 KiB, HOW: count (its header names 5 segments), offset (its last
      segment's offset past its data), cut (it loses its last quarter), tiny (its data but the
      header and 30 bytes gone), drop (it is left out, the frame count kept)
  rle_fragments_fixtures.py samples FILE PAGE
      writes frame PAGE (from 1) of FILE as pydicom reads it to stdout: one byte a sample for 8
      bits, 16-bit words little-endian (signed ones as their two's complement), RGB interleaved
"""
import struct
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

SECONDARY_CAPTURE = "1.2.840.10008.5.1.4.1.1.7"


def frames_of(kind, rows, columns, frames):
    rng = np.random.default_rng(238 + rows * columns + frames)
    y, x = np.mgrid[0:rows, 0:columns]
    out = []
    for f in range(frames):
        ramp = (x * 3 + y * 5 + f * 17).astype(np.int64)
        noise = rng.integers(0, 1 << 30, size=(rows, columns))
        if kind == "grey8":
            # Runs of equal samples beside noise: repeat and copy packets both.
            v = np.where((x // 8) % 2 == 0, ramp // 4, noise) & 0xFF
            out.append(v.astype(np.uint8))
        elif kind == "grey16":
            v = np.where((x // 8) % 2 == 0, ramp * 61, noise) & 0xFFFF
            out.append(v.astype(np.uint16))
        elif kind == "grey12s":
            v = (np.where((x // 8) % 2 == 0, ramp * 7, noise) & 0xFFF) - 2048
            out.append(v.astype(np.int16))
        elif kind == "rgb8":
            planes = [np.where((x // 4 + c) % 2 == 0, ramp + 40 * c, noise >> (8 * c)) & 0xFF for c in range(3)]
            out.append(np.stack(planes, axis=-1).astype(np.uint8))
        else:
            sys.exit("unknown kind " + kind)
    return np.stack(out)


def source(path, kind, rows, columns, frames):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = SECONDARY_CAPTURE
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.preamble = b"\0" * 128
    ds.SOPClassUID = SECONDARY_CAPTURE
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.PatientName = "Fragments^RLE"
    ds.Rows = rows
    ds.Columns = columns
    ds.SamplesPerPixel = 3 if kind == "rgb8" else 1
    ds.PhotometricInterpretation = "RGB" if kind == "rgb8" else "MONOCHROME2"
    if kind == "rgb8":
        ds.PlanarConfiguration = 0
    ds.BitsAllocated = 8 if kind in ("grey8", "rgb8") else 16
    ds.BitsStored = 12 if kind == "grey12s" else ds.BitsAllocated
    ds.HighBit = ds.BitsStored - 1
    ds.PixelRepresentation = 1 if kind == "grey12s" else 0
    if frames > 1:
        ds.NumberOfFrames = frames
    data = frames_of(kind, rows, columns, frames)
    ds.PixelData = data.astype(data.dtype.newbyteorder("<")).tobytes()
    ds["PixelData"].VR = "OB" if ds.BitsAllocated == 8 else "OW"
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(path, write_like_original=False)


def samples(path, page):
    ds = pydicom.dcmread(path)
    arr = ds.pixel_array
    if int(ds.get("NumberOfFrames", 1) or 1) > 1:
        arr = arr[page - 1]
    if ds.BitsAllocated > 8:
        arr = (arr.astype(np.int64) & 0xFFFF).astype("<u2")
    sys.stdout.buffer.write(np.ascontiguousarray(arr).tobytes())


def items_of(ds):
    """The values of the items of the Pixel Data: the offset table first."""
    data = ds.PixelData
    out, at = [], 0
    while at + 8 <= len(data):
        group, element, length = struct.unpack_from("<HHI", data, at)
        if (group, element) != (0xFFFE, 0xE000):
            break
        out.append(data[at + 8:at + 8 + length])
        at += 8 + length
    return out


def frames_of_file(ds):
    """Each frame's data, its fragments joined (the offset table tells them apart, else one
    fragment a frame)."""
    items = items_of(ds)
    table, fragments = items[0], items[1:]
    if not table:
        if len(fragments) != int(ds.get("NumberOfFrames", 1) or 1):
            sys.exit("without an offset table the frames must be one fragment each")
        return fragments
    offsets = list(struct.unpack("<%dI" % (len(table) // 4), table)) + [None]
    frames, at, index = [], 0, 0
    for start, stop in zip(offsets, offsets[1:]):
        frame = b""
        while index < len(fragments) and (stop is None or at < stop):
            frame += fragments[index]
            at += 8 + len(fragments[index])
            index += 1
        frames.append(frame)
    return frames


def rewrite(ds, path, fragments_of_frames, table):
    value, offsets, at = b"", [], 0
    for fragments in fragments_of_frames:
        offsets.append(at)
        for f in fragments:
            if len(f) % 2:
                f += b"\0"
            value += struct.pack("<HHI", 0xFFFE, 0xE000, len(f)) + f
            at += 8 + len(f)
    bot = struct.pack("<%dI" % len(offsets), *offsets) if table else b""
    ds.PixelData = struct.pack("<HHI", 0xFFFE, 0xE000, len(bot)) + bot + value
    ds["PixelData"].VR = "OB"
    ds["PixelData"].is_undefined_length = True
    ds.save_as(path, write_like_original=False)


def refragment(src, out, size, table):
    ds = pydicom.dcmread(src)
    split = [[f[i:i + size] for i in range(0, len(f), size)] for f in frames_of_file(ds)]
    rewrite(ds, out, split, table)


def damage(src, out, how, index):
    ds = pydicom.dcmread(src)
    table = len(items_of(ds)[0]) > 0
    frames = frames_of_file(ds)
    first = bytearray(frames[index])
    count = struct.unpack_from("<I", first, 0)[0]
    if how == "count":
        struct.pack_into("<I", first, 0, 5)
    elif how == "offset":
        struct.pack_into("<I", first, 4 * count, len(first) + 1000)
    elif how == "cut":
        first = first[:len(first) * 3 // 4]
    elif how == "tiny":
        first = first[:94]
    elif how == "drop":
        del frames[index]
        rewrite(ds, out, [[f[i:i + 1024] for i in range(0, len(f), 1024)] for f in frames], table)
        return
    else:
        sys.exit("unknown damage " + how)
    frames[index] = bytes(first)
    rewrite(ds, out, [[f[i:i + 1024] for i in range(0, len(f), 1024)] for f in frames], table)


if __name__ == "__main__":
    if len(sys.argv) == 7 and sys.argv[1] == "source":
        source(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]))
    elif len(sys.argv) == 6 and sys.argv[1] == "refragment":
        refragment(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5] == "1")
    elif len(sys.argv) in (5, 6) and sys.argv[1] == "damage":
        damage(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]) - 1 if len(sys.argv) == 6 else 0)
    elif len(sys.argv) == 4 and sys.argv[1] == "samples":
        samples(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)
