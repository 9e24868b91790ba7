"""Grey DICOM files whose samples do not fill their words, made with python3-pydicom and dcmtk.

    bits_fixtures.py table DIR   writes the files into DIR and a line per file to DIR/table.tsv:
                                 name, Bits Allocated, Bits Stored, High Bit, Pixel
                                 Representation, photometric, window ("c w" or "-"), what the
                                 unused bits hold (zero, junk, overlay), encoding (native, rle,
                                 jpeg +sv S +pt P)

The native files hold Bits Stored bits at High Bit in words of 8 or 16 bits; the bits above and
below them are zero, random junk, or an overlay plane named by an Overlay Bit Position (bit 15, or
bit 7 in bytes). Each native file is rewritten by dcmcrle and, for 8 to 16 bits in 16-bit words
and fewer than 8 in bytes, by dcmcjpeg +el with a selection value and point transform that change
from file to file. The
peers are dcmtk's own readings: dcm2pnm of the file (after dcmdrle or dcmdjpeg for compressed
ones) with no modality and no window at Bits Stored output bits, and with the file's window or
the samples' range at 8 bits.
"""
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

ROWS, COLUMNS = 12, 10


def native(path, allocated, stored, high, signed, photometric, window, unused, seed):
    rng = np.random.default_rng(seed)
    count = ROWS * COLUMNS
    low = -(1 << (stored - 1)) if signed else 0
    values = rng.integers(low, low + (1 << stored), count)
    # A ramp over the whole range too, so that both ends appear.
    values[:16] = np.linspace(low, low + (1 << stored) - 1, 16).astype(np.int64)
    shift = high + 1 - stored
    words = (values.astype(np.int64) & ((1 << stored) - 1)) << shift
    inside = ((1 << stored) - 1) << shift
    outside = ((1 << allocated) - 1) & ~inside
    overlay_bit = allocated - 1
    if unused == "junk":
        words |= rng.integers(0, 1 << allocated, count) & outside
    elif unused == "overlay":
        plane = np.zeros((ROWS, COLUMNS), dtype=np.int64)
        plane[2:7, 3:9] = 1
        words |= (plane.ravel() << overlay_bit) & outside
    meta = FileMetaDataset()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.2.1143.%d" % seed
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.Rows, ds.Columns, ds.SamplesPerPixel = ROWS, COLUMNS, 1
    ds.PhotometricInterpretation = photometric
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = allocated, stored, high, int(signed)
    if window:
        ds.WindowCenter, ds.WindowWidth = window
    if unused == "overlay" and overlay_bit > high:
        ds.add_new(0x60000010, "US", ROWS)
        ds.add_new(0x60000011, "US", COLUMNS)
        ds.add_new(0x60000040, "CS", "G")
        ds.add_new(0x60000050, "SS", [1, 1])
        ds.add_new(0x60000100, "US", allocated)
        ds.add_new(0x60000102, "US", overlay_bit)
    ds.PixelData = words.astype(np.uint16 if allocated == 16 else np.uint8).tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)


def cases():
    n = 0
    for allocated in (8, 16):
        for stored in range(6, allocated + 1):
            for signed in (False, True):
                for unused in ("zero", "junk", "overlay"):
                    if stored == allocated and unused != "zero":
                        continue
                    n += 1
                    # High Bit above Bits Stored - 1 now and then (bits below the samples too).
                    high = stored - 1
                    if unused == "junk" and stored + 2 <= allocated and stored % 2 == 0:
                        high = stored + 1
                    photometric = "MONOCHROME1" if n % 2 else "MONOCHROME2"
                    window = None
                    if n % 4 < 2:
                        lo = -(1 << (stored - 1)) if signed else 0
                        span = 1 << stored
                        window = (str(lo + span // 3), str(max(span // 2, 2)))
                    yield n, allocated, stored, high, signed, photometric, window, unused


def table(folder):
    lines = []
    jpeg_round = byte_round = 0
    for n, allocated, stored, high, signed, photometric, window, unused in cases():
        base = "b%d_s%d_h%d_%s_%s_%s_%d" % (allocated, stored, high, "s" if signed else "u",
                                            photometric[-1], unused, n)
        path = "%s/%s.dcm" % (folder, base)
        native(path, allocated, stored, high, signed, photometric, window, unused, n)
        fields = [str(allocated), str(stored), str(high), str(int(signed)), photometric,
                  " ".join(window) if window else "-", unused]
        lines.append("\t".join([base + ".dcm"] + fields + ["native"]))
        # RLE of every file: bytes, and words of any depth (8 bits or fewer give a page of bytes).
        rle = "%s/%s.rle.dcm" % (folder, base)
        subprocess.run(["/usr/bin/dcmcrle", path, rle], check=True)
        lines.append("\t".join([base + ".rle.dcm"] + fields + ["rle"]))
        # Lossless JPEG of 8 to 16 bits in words, unsigned (the encoder's samples are unsigned).
        if allocated == 16 and stored >= 8 and not signed:
            jpeg_round += 1
            sv = 1 + jpeg_round % 7
            pt = 0 if sv > 4 else jpeg_round % 4
            jpeg = "%s/%s.sv%d_pt%d.dcm" % (folder, base, sv, pt)
            subprocess.run(["/usr/bin/dcmcjpeg", "+el", "+sv", str(sv), "+pt", str(pt), path, jpeg], check=True)
            lines.append("\t".join([jpeg.rsplit("/", 1)[1]] + fields + ["jpeg +sv %d +pt %d" % (sv, pt)]))
        # Lossless JPEG of fewer than 8 bits in bytes (precision 8, the unused bits coded with the
        # samples), signed or not: every selection value, a point transform now and then.
        if allocated == 8 and stored < 8:
            byte_round += 1
            sv = 1 + byte_round % 7
            pt = byte_round % 3 if byte_round % 2 else 0
            jpeg = "%s/%s.sv%d_pt%d.dcm" % (folder, base, sv, pt)
            subprocess.run(["/usr/bin/dcmcjpeg", "+el", "+sv", str(sv), "+pt", str(pt), path, jpeg], check=True)
            lines.append("\t".join([jpeg.rsplit("/", 1)[1]] + fields + ["jpeg +sv %d +pt %d" % (sv, pt)]))
    with open(folder + "/table.tsv", "w") as out:
        out.write("\n".join(lines) + "\n")


def onebit(path):
    """Three 1-bit frames of 13 x 7 (frames and rows start inside a byte), the bits after the
    last sample set."""
    rng = np.random.default_rng(11)
    frames, rows_, columns = 3, 7, 13
    bits = rng.integers(0, 2, frames * rows_ * columns).astype(np.uint8)
    bits[-columns:] = 1  # the last row of the last frame all set, up to the padding
    count = bits.size
    packed = bytearray(np.packbits(np.concatenate([bits, np.ones((-count) % 16, np.uint8)]), bitorder="little"))
    meta = FileMetaDataset()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.2.1143.1"
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.Rows, ds.Columns, ds.SamplesPerPixel, ds.NumberOfFrames = rows_, columns, 1, frames
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 1, 1, 0, 0
    ds.PixelData = bytes(packed)
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)


def rows(path, out):
    ds = pydicom.dcmread(path)
    frames = ds.pixel_array.reshape(-1, ds.Rows, ds.Columns)
    with open(out, "wb") as f:
        f.write(np.packbits(frames.astype(np.uint8), axis=2).tobytes())


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "table":
        table(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "onebit":
        onebit(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "rows":
        rows(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
