"""Lossless JPEG frames for the tests of the DICOM component, each with dcmdjpeg's samples.

  make SPEC...   one file for each SPEC, PATH:KIND:BITS:SAMPLES:SV:PT:RI:JPG, of a native frame
                 (Bits Stored BITS; 1 or 3 samples a pixel) coded with selection value SV and point
                 transform PT: KIND dcmcjpeg by dcmcjpeg +el +sv SV +pt PT (its streams are of
                 precision 16 above 8 bits); KIND dcmcjpeg12 likewise by its older codec at
                 precision 12 (+pl +bt); KIND written by the plain writer below at precision BITS
                 with a restart every RI rows (dcmcjpeg writes none), whose stream dcmdjpeg must
                 read. JPG 1 also writes the frame's JPEG stream to PATH.jpg.
  peer DCM...    dcmdjpeg's samples of DCM, and its first frame's stream as DCM.jpg

Each file leaves PATH.raw beside it: dcmdjpeg's samples of PATH as little-endian 16-bit words,
pixel by pixel, samples of a pixel together (the oracle of the tests).
"""
import os
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import encapsulate, generate_pixel_data_frame
from pydicom.uid import ExplicitVRLittleEndian

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "codecs", "jpeg"))
from jpeg_stream_builder_testing import Bits, segment  # noqa: E402

ROWS, COLUMNS = 37, 53
LOSSLESS = "1.2.840.10008.1.2.4.57"


def picture(bits, samples):
    """Noise over a gradient with blocks of black and white: neighbours far apart in value give
    predictions of every sign, and the halving predictors odd differences."""
    rng = np.random.default_rng(bits * 10 + samples)
    top = (1 << bits) - 1
    y, x = np.mgrid[0:ROWS, 0:COLUMNS]
    base = (x * top // (COLUMNS - 1) + y * 7) % (top + 1)
    planes = []
    for s in range(samples):
        noise = rng.integers(0, top + 1, size=(ROWS, COLUMNS))
        p = np.where((x + y * 3 + s) % 11 < 4, noise, (base + s * top // 3) % (top + 1))
        p = np.where((x // 6 + y // 5 + s) % 5 == 0, top, p)
        p = np.where((x // 7 + y // 4 + s) % 6 == 1, 0, p)
        planes.append(p)
    return np.stack(planes, axis=-1).astype(np.uint16)


def dataset(bits, samples, syntax):
    meta = FileMetaDataset()
    meta.TransferSyntaxUID = syntax
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = "1.2.3.4.5.6"
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.Rows, ds.Columns = ROWS, COLUMNS
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = "MONOCHROME2" if samples == 1 else "RGB"
    if samples == 3:
        ds.PlanarConfiguration = 0
    ds.BitsAllocated = 8 if bits <= 8 else 16
    ds.BitsStored = bits
    ds.HighBit = bits - 1
    ds.PixelRepresentation = 0
    return ds


def native(path, bits, samples):
    ds = dataset(bits, samples, ExplicitVRLittleEndian)
    p = picture(bits, samples)
    ds.PixelData = (p.astype(np.uint8) if bits <= 8 else p.astype("<u2")).tobytes()
    ds.save_as(path, write_like_original=False)


def oracle(path):
    """dcmdjpeg's decode of PATH, its samples as words in PATH.raw."""
    decoded = path + ".dcmdjpeg.dcm"
    subprocess.run(["/usr/bin/dcmdjpeg", path, decoded], check=True, stdout=subprocess.DEVNULL)
    p = pydicom.dcmread(decoded).pixel_array
    with open(path + ".raw", "wb") as f:
        f.write(np.ascontiguousarray(p, dtype="<u2").tobytes())


def predict(sv, ra, rb, rc):
    return [0, ra, rb, rc, ra + rb - rc, ra + ((rb - rc) >> 1), rb + ((ra - rc) >> 1), (ra + rb) >> 1][sv]


def lossless_stream(p, bits, sv, pt, restart_rows):
    """A lossless frame of P (rows x columns x samples) with one Huffman table of 17 codes of five
    bits, predictors on the point-transformed samples, and a restart every RESTART_ROWS rows."""
    rows, columns, samples = p.shape
    x = p.astype(np.int64) >> pt
    head = b"\xff\xd8"
    head += segment(0xC4, bytes([0x00]) + bytes([0, 0, 0, 0, 17] + [0] * 11) + bytes(range(17)))
    head += segment(0xC3, bytes([bits]) + rows.to_bytes(2, "big") + columns.to_bytes(2, "big") +
                    bytes([samples]) + b"".join(bytes([c + 1, 0x11, 0]) for c in range(samples)))
    if restart_rows:
        head += segment(0xDD, (restart_rows * columns).to_bytes(2, "big"))
    head += segment(0xDA, bytes([samples]) + b"".join(bytes([c + 1, 0x00]) for c in range(samples)) +
                    bytes([sv, 0, pt]))
    w = Bits()
    initial = 1 << (bits - pt - 1)
    marker = 0
    for r in range(rows):
        first = r == 0 or (restart_rows and r % restart_rows == 0)
        if r and first:
            w.align()
            w.out += bytes([0xFF, 0xD0 + marker])
            marker = (marker + 1) % 8
        for c in range(columns):
            for s in range(samples):
                if c == 0:
                    pred = initial if first else x[r - 1, 0, s]
                elif first:
                    pred = x[r, c - 1, s]
                else:
                    pred = predict(sv, x[r, c - 1, s], x[r - 1, c, s], x[r - 1, c - 1, s])
                d = (int(x[r, c, s]) - int(pred)) & 0xFFFF
                d = d - 0x10000 if d >= 0x8000 else d
                if d == -32768:
                    w.put(16, 5)
                    continue
                k = abs(d).bit_length()
                w.put(k, 5)
                if k:
                    w.put(d if d >= 0 else d - 1, k)
    w.align()
    return head + bytes(w.out) + b"\xff\xd9"


def stream_of(path):
    ds = pydicom.dcmread(path)
    with open(path + ".jpg", "wb") as f:
        f.write(next(generate_pixel_data_frame(ds.PixelData)))


def make(spec):
    path, kind, *numbers = spec.split(":")
    bits, samples, sv, pt, restart, jpg = (int(v) for v in numbers)
    if kind in ("dcmcjpeg", "dcmcjpeg12"):
        native(path + ".src.dcm", bits, samples)
        codec = ["+pl", "+bt"] if kind == "dcmcjpeg12" else []
        subprocess.run(["/usr/bin/dcmcjpeg", "+el", "+sv", str(sv), "+pt", str(pt)] + codec +
                       [path + ".src.dcm", path], check=True, stdout=subprocess.DEVNULL)
    elif kind == "written":
        ds = dataset(bits, samples, LOSSLESS)
        ds.PixelData = encapsulate([lossless_stream(picture(bits, samples), bits, sv, pt, restart)])
        ds["PixelData"].is_undefined_length = True
        ds["PixelData"].VR = "OB"
        ds.save_as(path, write_like_original=False)
    else:
        sys.exit("unknown kind " + kind)
    oracle(path)
    if jpg:
        stream_of(path)


def main():
    if sys.argv[1] == "make":
        for spec in sys.argv[2:]:
            make(spec)
    elif sys.argv[1] == "peer":
        for path in sys.argv[2:]:
            oracle(path)
            stream_of(path)
    else:
        sys.exit("unknown request " + sys.argv[1])


if __name__ == "__main__":
    main()
