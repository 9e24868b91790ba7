"""The DICOM rows' peer and fixture maker, on Debian's python3-pydicom.

    pydicom_picture.py pam FILE [PAGE]   the stored samples of page PAGE (from 1) as a PAM picture on
                                         stdout: grey as 16-bit patterns (signed samples as their
                                         two's complement words) or 8 bits, colour as RGB (YBR
                                         converted), palette colour through its lookup tables
    pydicom_picture.py table FILE        the 8-bit display value of every 16-bit stored pattern on stdout
                                         (65,536 bytes): apply_modality_lut then apply_voi_lut, with
                                         the file's window or, without one, the window of the
                                         samples' range (padding left out), scaled to 0..255
    pydicom_picture.py words FILE TYPE   every frame's grey samples as numpy words of TYPE on stdout,
                                         signed samples narrower than their words sign-extended
    pydicom_picture.py ybr_rows FILE     the RGB picture of odd-width YBR 4:2:2 whose rows have groups of
                                         their own (pydicom's colour conversion), as PAM on stdout
    pydicom_picture.py overlays FILE     the overlay planes that the high bits of 16-bit samples carry,
                                         as lines "bit packed-hex", bit 15 first
    pydicom_picture.py dcmtk FILE [PAGE] the picture of pam, from the file's pixel data decompressed by
                                         dcmtk first (dcmdrle for RLE, dcmdjpeg for JPEG)
    pydicom_picture.py dcmconv OUT SOURCE OPTIONS...
                                         a shipped file or a fixture made here rewritten by dcmtk's
                                         dcmconv (dcmcjpeg likewise)
    pydicom_picture.py source_pam SOURCE [PAGE]
                                         the picture of pam of a shipped file or a fixture made here
    pydicom_picture.py copy NAME OUT     one of the files the package ships
    pydicom_picture.py debsample PACKAGE MEMBER OUT
                                         a sample file another Debian package ships (fetched with
                                         apt-get download and unpacked once into a cache folder);
                                         exit 77, which skips the row, when it cannot be had
    pydicom_picture.py make KIND OUT     a fixture made here (palette, odd-width YBR, overlay, encapsulated
                                         and hostile files)
    pydicom_picture.py cut_fragment FILE INDEX START END
                                         FILE rewritten with a fragment of frame 1 (INDEX from 1)
                                         cut in its middle: its bytes from the share START to END
                                         of its length taken out, the item and table following
    pydicom_picture.py frame_jpeg OUT SOURCE OPTIONS...
                                         frame 1 of a shipped file or a fixture made here coded by
                                         dcmcjpeg with OPTIONS, as a JPEG file
    pydicom_picture.py cut_frame FILE KEEP
                                         FILE rewritten with its first frame cut short: the last
                                         fragment of frame 1 keeps the share KEEP of its bytes (an
                                         even count), the offset table following the cut
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np
import pydicom
from pydicom.data import get_testdata_file
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.pixel_data_handlers.util import apply_color_lut, convert_color_space
from pydicom.uid import ExplicitVRBigEndian, ExplicitVRLittleEndian, JPEGBaseline8Bit, RLELossless, generate_uid


def pam(path, page):
    ds = pydicom.dcmread(path)
    arr = ds.pixel_array
    frames = int(ds.get("NumberOfFrames", 1) or 1)
    if frames > 1:
        arr = arr[page - 1]
    photometric = ds.PhotometricInterpretation
    if photometric == "PALETTE COLOR":
        arr = apply_color_lut(arr, ds).astype(np.uint16)
        maxval = 65535
    elif ds.SamplesPerPixel == 3:
        if photometric.startswith("YBR"):
            arr = convert_color_space(arr, photometric, "RGB")
        maxval = 255
    else:
        bits = ds.BitsAllocated
        if bits > 16:
            sys.exit("grey samples above 16 bits are compared by the test itself")
        arr = arr.astype(np.int64) & 0xFFFF if bits > 8 else arr
        maxval = 65535 if ds.BitsStored == 16 or (ds.PixelRepresentation == 1 and bits > 8) \
            else (1 << ds.BitsStored) - 1
    depth = 3 if arr.ndim == 3 else 1
    h, w = arr.shape[0], arr.shape[1]
    out = sys.stdout.buffer
    out.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n"
              % (w, h, depth, maxval, b"RGB" if depth == 3 else b"GRAYSCALE"))
    dtype = ">u2" if maxval > 255 else "u1"
    out.write(np.ascontiguousarray(arr).astype(dtype).tobytes())


def table(path):
    from pydicom.pixel_data_handlers.util import apply_modality_lut, apply_voi_lut
    ds = pydicom.dcmread(path)
    if ds.file_meta.TransferSyntaxUID.is_compressed and ds.file_meta.TransferSyntaxUID != RLELossless:
        # JPEG samples as dcmdjpeg decodes them (pydicom has no JPEG decoder here).
        with tempfile.TemporaryDirectory() as folder:
            native = os.path.join(folder, "native.dcm")
            subprocess.run(["/usr/bin/dcmdjpeg", path, native], check=True, stdout=subprocess.DEVNULL)
            ds = pydicom.dcmread(native)
            ds.pixel_array
    signed = ds.PixelRepresentation == 1
    patterns = np.arange(65536, dtype=np.int64)
    values = patterns.astype(np.uint16).view(np.int16).astype(np.int64) if signed else patterns
    if "WindowCenter" not in ds and "VOILUTSequence" not in ds:
        stored = ds.pixel_array.astype(np.int64).ravel()
        if "PixelPaddingValue" in ds:
            stored = stored[stored != ds.PixelPaddingValue]
        lo, hi = (int(v) for v in np.round(apply_modality_lut(np.array([stored.min(), stored.max()]), ds)))
        ds.WindowCenter = lo + (hi - lo) // 2 + (hi - lo) % 2
        ds.WindowWidth = abs(hi - lo) + 1
    modality = apply_modality_lut(values, ds)
    if "VOILUTSequence" not in ds:
        modality = modality.astype(np.float64)
    out = apply_voi_lut(modality, ds).astype(np.float64)
    low, high = out.min(), out.max()
    if "VOILUTSequence" in ds:
        # A VOI table's output range is that of its entries' bits, whichever entries are reached.
        low, high = 0, 2 ** ds.VOILUTSequence[0].LUTDescriptor[2] - 1
    scaled = np.floor((out - low) * 255.0 / (high - low) + 0.5)
    sys.stdout.buffer.write(scaled.astype(np.uint8).tobytes())


def words(path, numpy_type):
    ds = pydicom.dcmread(path)
    if ds.file_meta.TransferSyntaxUID.is_compressed:
        # Compressed samples as dcmtk decompresses them.
        tool = "/usr/bin/dcmdrle" if ds.file_meta.TransferSyntaxUID == RLELossless else "/usr/bin/dcmdjpeg"
        with tempfile.TemporaryDirectory() as folder:
            native = os.path.join(folder, "native.dcm")
            subprocess.run([tool, path, native], check=True, stdout=subprocess.DEVNULL)
            ds = pydicom.dcmread(native)
    arr = ds.pixel_array.astype(np.int64)
    bits = ds.BitsStored
    if ds.PixelRepresentation == 1 and bits < ds.BitsAllocated:
        arr &= (1 << bits) - 1
        arr = np.where(arr >= 1 << (bits - 1), arr - (1 << bits), arr)
    sys.stdout.buffer.write(arr.astype(numpy_type).tobytes())


def base(rows, columns, photometric, samples, bits_allocated, bits_stored, pixels):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = photometric
    if samples == 3:
        ds.PlanarConfiguration = 0
    ds.Rows = rows
    ds.Columns = columns
    ds.BitsAllocated = bits_allocated
    ds.BitsStored = bits_stored
    ds.HighBit = bits_stored - 1
    ds.PixelRepresentation = 0
    ds.PixelData = pixels
    return ds


def palette(segmented, wide=False):
    rows, columns = 16, 24
    entries = 4096 if wide else 256
    index = np.fromfunction(lambda y, x: (x * 171 + y * 1031) % entries, (rows, columns))
    if wide:
        ds = base(rows, columns, "PALETTE COLOR", 1, 16, 12, index.astype("<u2").tobytes())
    else:
        ds = base(rows, columns, "PALETTE COLOR", 1, 8, 8, index.astype(np.uint8).tobytes())
    ramp = np.arange(entries) * 256 // entries
    # High and low bytes differ, so that the page's 8-bit palette must take the high byte.
    tables = {"Red": ramp * 256 + 255 - ramp, "Green": (255 - ramp) * 256 + ramp, "Blue": (ramp * 3 % 256) * 256 + 9}
    for name, table in tables.items():
        setattr(ds, name + "PaletteColorLookupTableDescriptor", [entries, 0, 16])
        if not segmented:
            setattr(ds, name + "PaletteColorLookupTableData", table.astype("<u2").tobytes())
    if segmented:
        # Red: a discrete start then a linear segment; green: two linear segments; blue: two
        # discrete values, an indirect copy of that first segment, then discrete values.
        red = [0, 1, 0, 1, 255, 65535]
        green = [0, 1, 65535, 1, 127, 32768, 1, 128, 0]
        blue = [0, 2, 0, 257, 2, 1, 0, 0, 0, 252] + [(v * 97 % 256) * 257 for v in range(252)]
        for name, seg in (("Red", red), ("Green", green), ("Blue", blue)):
            setattr(ds, "Segmented" + name + "PaletteColorLookupTableData",
                    struct.pack("<%dH" % len(seg), *seg))
    return ds


def grey(kind):
    if kind in ("texture12", "texture8"):
        # 256 x 200 grey, a gradient with a texture (12 or 8 bits): frames that dcmcjpeg codes
        # into several fragments of a few KiB.
        rows, columns = 200, 256
        bits = 12 if kind == "texture12" else 8
        top = (1 << bits) - 1
        arr = np.fromfunction(lambda y, x: (x * top // 255 * 3 // 4 + y * (top // 800) + (x * 37 + y * 91) % (top // 16 + 1)),
                              (rows, columns)).astype(np.int64)
        arr = np.clip(arr, 0, top).astype(np.uint16 if bits > 8 else np.uint8)
        return base(rows, columns, "MONOCHROME2", 1, 16 if bits > 8 else 8, bits, arr.tobytes())
    if kind == "padded_auto":
        # A field of 1000..1499 framed by padding 0, no window: the automatic window leaves the
        # padding out.
        rows, columns = 24, 32
        arr = np.fromfunction(lambda y, x: 1000 + (x * 13 + y * 29) % 500, (rows, columns)).astype(np.uint16)
        arr[:3, :] = 0
        arr[:, :2] = 0
        ds = base(rows, columns, "MONOCHROME2", 1, 16, 12, arr.tobytes())
        ds.PixelPaddingValue = 0
        return ds
    if kind == "signed32_window":
        # Signed 32-bit samples with a rescale and a window of their own.
        values = np.fromfunction(lambda y, x: (x * 4099 + y * 7919) % 200001 - 100000, (12, 14)).astype(np.int32)
        ds = base(12, 14, "MONOCHROME2", 1, 32, 32, values.astype("<i4").tobytes())
        ds.PixelRepresentation = 1
        ds.RescaleSlope = 2
        ds.RescaleIntercept = -5000
        ds.WindowCenter = 20000
        ds.WindowWidth = 150001
        return ds
    if kind in ("grey8", "grey8_mono1"):
        # An 8-bit ramp without a window, MONOCHROME2 or inverted.
        arr = np.fromfunction(lambda y, x: (x * 7 + y * 11) % 256, (24, 32)).astype(np.uint8)
        return base(24, 32, "MONOCHROME2" if kind == "grey8" else "MONOCHROME1", 1, 8, 8, arr.tobytes())
    if kind in ("grey8_window", "grey8_narrow", "grey8_mono1_window", "grey8_words"):
        # 8-bit samples of 40..199 (in 16-bit words for grey8_words), with a window of their own
        # or none. The inverted window is wider: dcm2pnm truncates its inverted values, a step
        # below ours wherever its plain ones are a step above, unless both windows' slopes nearly
        # agree.
        arr = np.fromfunction(lambda y, x: 40 + (x * 7 + y * 11) % 160, (24, 32)).astype(np.uint8)
        mono1 = kind == "grey8_mono1_window"
        if kind == "grey8_words":
            ds = base(24, 32, "MONOCHROME2", 1, 16, 8, arr.astype("<u2").tobytes())
        else:
            ds = base(24, 32, "MONOCHROME1" if mono1 else "MONOCHROME2", 1, 8, 8, arr.tobytes())
        if kind != "grey8_narrow":
            ds.WindowCenter = 130 if mono1 else 110
            ds.WindowWidth = 255 if mono1 else 200
        return ds
    if kind in ("window_narrow", "window_sigmoid", "window_linear_exact"):
        # 16-bit samples under a window of their own: one of width 6 over 0 .. 7, or one of width
        # 50 over 0 .. 255 with the VOI LUT Function named.
        narrow = kind == "window_narrow"
        arr = np.fromfunction(lambda y, x: (x + y) % 8 if narrow else (x * 16 + y) % 256, (16, 16)).astype(np.uint16)
        ds = base(16, 16, "MONOCHROME2", 1, 16, 16, arr.astype("<u2").tobytes())
        ds.WindowCenter = 3 if narrow else 100
        ds.WindowWidth = 6 if narrow else 50
        if not narrow:
            ds.VOILUTFunction = "SIGMOID" if kind == "window_sigmoid" else "LINEAR_EXACT"
        return ds
    if kind in LUT_FIXTURES:
        return lut_fixture(kind)
    if kind == "signed12":
        # 12-bit two's complement samples in 16-bit words, the bits above left clear as stored.
        values = np.arange(-2048, 2048, 16, dtype=np.int32).reshape(16, 16)
        ds = base(16, 16, "MONOCHROME2", 1, 16, 12, (values & 0xFFF).astype("<u2").tobytes())
        ds.PixelRepresentation = 1
        return ds
    return None


def ybr422_odd():
    """YBR_FULL_422 of an odd width, its pixel pairs running on from row to row as pydicom reads
    them: a colour picture turned into YCbCr, each pair's chroma that of its first pixel."""
    rows, columns = 6, 7
    rgb = np.zeros((rows, columns, 3), dtype=np.uint8)
    rgb[..., 0] = np.fromfunction(lambda y, x: 30 + 30 * x, (rows, columns))
    rgb[..., 1] = np.fromfunction(lambda y, x: 200 - 25 * y, (rows, columns))
    rgb[..., 2] = np.fromfunction(lambda y, x: (x * 53 + y * 71) % 256, (rows, columns))
    ybr = convert_color_space(rgb, "RGB", "YBR_FULL").reshape(-1, 3)
    groups = np.zeros((ybr.shape[0] // 2, 4), dtype=np.uint8)
    groups[:, 0] = ybr[0::2, 0]
    groups[:, 1] = ybr[1::2, 0]
    groups[:, 2] = ybr[0::2, 1]
    groups[:, 3] = ybr[0::2, 2]
    ds = base(rows, columns, "YBR_FULL_422", 3, 8, 8, groups.tobytes())
    return ds


def ybr422_rows():
    """The odd-width YBR_FULL_422 picture of ybr422_odd with every row in groups of its own, the
    row's last pixel alone in its group (its Y repeated in the unused place)."""
    ds = ybr422_odd()
    rgb = convert_color_space(ds.pixel_array, "YBR_FULL", "RGB")
    ybr = convert_color_space(rgb, "RGB", "YBR_FULL")
    rows, columns = ybr.shape[0], ybr.shape[1]
    padded = np.concatenate([ybr, ybr[:, -1:, :]], axis=1).reshape(rows, -1, 2, 3)
    groups = np.stack([padded[..., 0, 0], padded[..., 1, 0], padded[..., 0, 1], padded[..., 0, 2]], axis=-1)
    ds.PixelData = groups.astype(np.uint8).tobytes()
    return ds


def ybr_rows_pam(path):
    """The RGB picture of a YBR_FULL_422 file of odd width whose rows have groups of their own."""
    ds = pydicom.dcmread(path)
    rows, columns = ds.Rows, ds.Columns
    groups = np.frombuffer(ds.PixelData, dtype=np.uint8).reshape(rows, (columns + 1) // 2, 4)
    ybr = np.zeros((rows, (columns + 1) // 2 * 2, 3), dtype=np.uint8)
    ybr[:, 0::2, 0], ybr[:, 1::2, 0] = groups[..., 0], groups[..., 1]
    for k in (1, 2):
        ybr[:, 0::2, k] = ybr[:, 1::2, k] = groups[..., k + 1]
    rgb = convert_color_space(ybr[:, :columns, :], "YBR_FULL", "RGB")
    out = sys.stdout.buffer
    out.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" % (columns, rows))
    out.write(np.ascontiguousarray(rgb).astype(np.uint8).tobytes())


def overlays(big_endian=False):
    """8 stored bits in 16-bit words whose bits 14, 12 and 9 carry overlay planes (the plane of bit
    12 empty); the Overlay Bit Positions name them, in groups 6000, 6002 and 6004. Big endian:
    the same in explicit VR big endian."""
    rows, columns = 5, 11
    low = np.fromfunction(lambda y, x: (x * 23 + y * 7) % 256, (rows, columns)).astype(np.uint16)
    b14 = np.fromfunction(lambda y, x: (x + y) % 3 == 0, (rows, columns))
    b9 = np.fromfunction(lambda y, x: x > y, (rows, columns))
    words = low | (b14.astype(np.uint16) << 14) | (b9.astype(np.uint16) << 9)
    ds = base(rows, columns, "MONOCHROME2", 1, 16, 8, words.astype(">u2" if big_endian else "<u2").tobytes())
    ds.HighBit = 7
    if big_endian:
        ds.file_meta.TransferSyntaxUID = ExplicitVRBigEndian
        ds.is_little_endian = False
    for group, bit in ((0x6000, 9), (0x6002, 12), (0x6004, 14)):
        ds.add_new((group, 0x0010), "US", rows)
        ds.add_new((group, 0x0011), "US", columns)
        ds.add_new((group, 0x0040), "CS", "G")
        ds.add_new((group, 0x0050), "SS", [1, 1])
        ds.add_new((group, 0x0100), "US", 16)
        ds.add_new((group, 0x0102), "US", bit)
    return ds


def overlay_planes(path):
    """The overlay planes the samples of the file carry, bit 15 first: per non-empty plane its
    bit number and its bits packed as Overlay Data (row after row, least significant bit first,
    padded to whole 16-bit words), on stdout as lines "bit hex"."""
    ds = pydicom.dcmread(path)
    words = np.frombuffer(ds.PixelData, dtype="<u2" if ds.is_little_endian else ">u2")[:ds.Rows * ds.Columns]
    for bit in range(15, 7, -1):
        plane = ((words >> bit) & 1).astype(np.uint8)
        if not plane.any():
            continue
        packed = np.packbits(plane, bitorder="little")
        if len(packed) % 2:
            packed = np.concatenate([packed, np.zeros(1, dtype=np.uint8)])
        print(bit, packed.tobytes().hex())


def lut_item(descriptor, data, vr="US"):
    item = Dataset()
    item.add_new(0x00283002, vr, descriptor)
    item.add_new(0x00283006, "OW", np.asarray(data, dtype="<u2").tobytes())
    return item


# Grey pages with lookup table sequences: a modality table from a first value mapped of 100 with
# the file's window or the samples' range, a VOI table (unsigned, and signed from -2048 with an SS
# descriptor), and both together.
LUT_FIXTURES = ("modality_lut", "modality_lut_auto", "voi_lut", "voi_lut_signed", "modality_voi_lut")


def lut_fixture(kind):
    rows, columns = 24, 32
    if kind == "voi_lut_signed":
        arr = np.fromfunction(lambda y, x: (x * 197 + y * 263) % 6001 - 3000, (rows, columns)).astype("<i2")
        ds = base(rows, columns, "MONOCHROME2", 1, 16, 16, arr.tobytes())
        ds.PixelRepresentation = 1
        k = np.arange(4096)
        ds.VOILUTSequence = [lut_item([4096, -2048, 12], np.round(4095 * np.sqrt(k / 4095)), "SS")]
        return ds
    arr = np.fromfunction(lambda y, x: (x * 37 + y * 131) % 4096, (rows, columns)).astype("<u2")
    ds = base(rows, columns, "MONOCHROME2", 1, 16, 12, arr.tobytes())
    k = np.arange(3000)
    if kind.startswith("modality"):
        ds.ModalityLUTSequence = [lut_item([3000, 100, 16], 50 + k * k // 2500)]
        if kind == "modality_lut":
            ds.WindowCenter = 1500
            ds.WindowWidth = 2000
    if kind == "voi_lut":
        k = np.arange(2048)
        ds.VOILUTSequence = [lut_item([2048, 1000, 12], 4095 * k * k // (2047 * 2047))]
    if kind == "modality_voi_lut":
        k = np.arange(4096)
        ds.VOILUTSequence = [lut_item([4096, 0, 12], np.round(4095 * np.sqrt(k / 4095)))]
    return ds


OUT_PATH = [None]


def hostile(kind):
    grey = bytes(range(64)) * 2
    if kind == "bits_stored_above":
        ds = base(8, 8, "MONOCHROME2", 1, 16, 16, grey)
        ds.BitsStored = 20
        ds.HighBit = 15
        return ds
    if kind == "grey_24":
        return base(4, 4, "MONOCHROME2", 1, 24, 24, bytes(48))
    if kind == "rgb_16":
        return base(4, 4, "RGB", 3, 16, 16, bytes(96))
    if kind == "ybr_ict_native":
        return base(4, 4, "YBR_ICT", 3, 8, 8, bytes(48))
    if kind == "past_pixel_data":
        return base(64, 64, "MONOCHROME2", 1, 16, 12, grey)
    if kind == "huge_frames":
        ds = base(65535, 65535, "MONOCHROME2", 1, 16, 16, bytes(16))
        ds.NumberOfFrames = 1000
        return ds
    if kind in ("length_undefined_ob", "nested_10000", "garbage"):
        # A grey file whose data set goes on, after the pixel module, with a private OB of length
        # 2^32 - 1, 10,000 sequences nested in one another, or random bytes.
        ds = base(8, 8, "MONOCHROME2", 1, 16, 16, grey)
        ds.save_as(OUT_PATH[0], write_like_original=False)
        data = bytearray(open(OUT_PATH[0], "rb").read())
        at = data.index(b"\xe0\x7f\x10\x00")
        if kind == "length_undefined_ob":
            tail = struct.pack("<HH2sHI", 0x0011, 0x1010, b"OB", 0, 0xFFFFFFFF) + bytes(64)
        elif kind == "nested_10000":
            tail = (struct.pack("<HH2sHI", 0x0011, 0x1010, b"SQ", 0, 0xFFFFFFFF) +
                    struct.pack("<HHI", 0xFFFE, 0xE000, 0xFFFFFFFF)) * 10000
        else:
            tail = np.random.default_rng(5).integers(0, 256, 4096, dtype=np.uint8).tobytes()
        open(OUT_PATH[0], "wb").write(bytes(data[:at]) + tail + bytes(data[at:]))
        return None
    if kind in ("frames_2_31", "frames_2_31_less_1"):
        # A frame count past what a page number holds, and the largest one it holds, over the
        # data of one frame.
        ds = base(8, 8, "MONOCHROME2", 1, 16, 16, grey)
        ds.NumberOfFrames = 2 ** 31 if kind == "frames_2_31" else 2 ** 31 - 1
        return ds
    if kind == "lut_offset_past":
        ds = palette(True)
        # An indirect segment whose offset lies far past the data.
        ds.SegmentedRedPaletteColorLookupTableData = struct.pack("<7H", 0, 1, 0, 2, 1, 0xFFFF, 0x7FFF)
        return ds
    if kind == "palette_short":
        # Tables of 200 entries where the descriptors name 256.
        ds = palette(False)
        for colour in ("Red", "Green", "Blue"):
            name = colour + "PaletteColorLookupTableData"
            setattr(ds, name, getattr(ds, name)[:400])
        return ds
    if kind == "lut_leading_linear":
        ds = palette(True)
        ds.SegmentedRedPaletteColorLookupTableData = struct.pack("<3H", 1, 255, 65535)
        return ds
    if kind in ("float_pixel_data", "double_float_pixel_data"):
        # Floating-point samples in Float or Double Float Pixel Data, without Pixel Data.
        wide = kind == "double_float_pixel_data"
        ds = base(4, 4, "MONOCHROME2", 1, 64 if wide else 32, 8, b"")
        for k in ("PixelData", "BitsStored", "HighBit", "PixelRepresentation"):
            delattr(ds, k)
        samples = np.linspace(-1.5, 2.5, 16).astype("<f8" if wide else "<f4").tobytes()
        if wide:
            ds.DoubleFloatPixelData = samples
        else:
            ds.FloatPixelData = samples
        return ds
    if kind in ("htj2k", "deflated_frames"):
        # Syntaxes pydicom 2.3 does not know: written under a known one of the same padded length,
        # whose UID is then replaced (High-Throughput JPEG 2000 Lossless, Deflated Image Frame
        # Compression).
        known, wanted = ((b"1.2.840.10008.1.2.4.100", b"1.2.840.10008.1.2.4.201") if kind == "htj2k" else
                         (b"1.2.840.10008.1.2.4.91", b"1.2.840.10008.1.2.8.1\0"))
        ds = encapsulated(base(8, 8, "MONOCHROME2", 1, 8, 8, b""), known.decode(), item(b"") + item(bytes(64)))
        ds.save_as(OUT_PATH[0], write_like_original=False)
        data = open(OUT_PATH[0], "rb").read()
        open(OUT_PATH[0], "wb").write(data.replace(known, wanted, 1))
        return None
    if kind == "no_meta_jpeg_ls":
        # A shipped JPEG-LS file's data set without its preamble and file meta information.
        data = open(get_testdata_file("MR_small_jpeg_ls_lossless.dcm"), "rb").read()
        meta_length = struct.unpack_from("<I", data, 140)[0]
        open(OUT_PATH[0], "wb").write(data[144 + meta_length:])
        return None
    sys.exit("unknown fixture " + kind)


def dcmtk_pam(path, page):
    """The picture of pam from the pixel data dcmtk decompressed (of a shipped file by its name)."""
    if not os.path.exists(path):
        path = get_testdata_file(path)
    ts = pydicom.dcmread(path, stop_before_pixels=True).file_meta.TransferSyntaxUID
    tool = "/usr/bin/dcmdrle" if ts == RLELossless else "/usr/bin/dcmdjpeg"
    with tempfile.TemporaryDirectory() as folder:
        native = os.path.join(folder, "native.dcm")
        subprocess.run([tool, path, native], check=True, stdout=subprocess.DEVNULL)
        pam(native, page)


def item(value, element=0xE000, length=None):
    if len(value) % 2:
        value += b"\0"
    return struct.pack("<HHI", 0xFFFE, element, len(value) if length is None else length) + value


def encapsulated(ds, syntax, value):
    """The data set with Pixel Data of undefined length holding value (items made by the caller);
    the writer adds the sequence delimiter."""
    ds.file_meta.TransferSyntaxUID = syntax
    ds.PixelData = value
    ds["PixelData"].VR = "OB"
    ds["PixelData"].is_undefined_length = True
    return ds


def packbits_row(row):
    """A row as PackBits packets that never cross its end: runs of three or more repeated, the
    rest copied."""
    out, i = bytearray(), 0
    while i < len(row):
        run = 1
        while i + run < len(row) and run < 128 and row[i + run] == row[i]:
            run += 1
        if run >= 3:
            out += bytes([(257 - run) & 0xFF, row[i]])
            i += run
            continue
        j = i
        while j < len(row) and j - i < 128 and not (j + 2 < len(row) and row[j] == row[j + 1] == row[j + 2]):
            j += 1
        out += bytes([j - i - 1]) + bytes(row[i:j])
        i = j
    return bytes(out)


def rle_fragment(segments):
    """An RLE frame: the 64-byte header, then the segments, each padded to an even length."""
    header, body, offset = [len(segments)], b"", 64
    for seg in segments:
        if len(seg) % 2:
            seg += b"\0"
        header.append(offset)
        body += seg
        offset += len(seg)
    header += [0] * (16 - len(header))
    return struct.pack("<16I", *header) + body


def rle_file(rows, columns, photometric, samples, bits, segments, frames=1):
    ds = base(rows, columns, photometric, samples, bits, bits, b"")
    if frames > 1:
        ds.NumberOfFrames = frames
    value = item(b"") + b"".join(item(rle_fragment(s)) for s in ([segments] * frames))
    return encapsulated(ds, RLELossless, value)


def encapsulated_fixture(kind, out_path):
    """RLE frames made by hand and JPEG frames of the shipped files re-wrapped, against dcmtk's
    decode; hostile fragments and RLE headers."""
    if kind == "rle_packets":
        # A copy packet, a no-op control byte and a repeat packet in every row of 8-bit grey.
        seg = (bytes([2, 0x41, 0x42, 0x43, 0x80, 0xFD, 0x44])) * 5
        return rle_file(5, 7, "MONOCHROME2", 1, 8, [seg])
    if kind == "rle_overflow":
        # Rows 0 and 5 of 8-bit grey end in a copy packet 100 bytes longer than the row: cut at the
        # row's end (too few rows run over for the segment to be taken as continuous).
        rows, columns = 12, 20
        arr = np.fromfunction(lambda y, x: (x * 37 + y * 101) % 256, (rows, columns)).astype(np.uint8)
        seg = b""
        for y in range(rows):
            if y in (0, 5):
                seg += bytes([columns + 99]) + arr[y].tobytes() + bytes(range(100))
            else:
                seg += packbits_row(arr[y].tobytes())
        base(rows, columns, "MONOCHROME2", 1, 8, 8, arr.tobytes()).save_as(out_path + ".native.dcm",
                                                                          write_like_original=False)
        return rle_file(rows, columns, "MONOCHROME2", 1, 8, [seg])
    if kind in ("rle_grey16", "rle_continuous"):
        rows, columns = 12, 20
        arr = np.fromfunction(lambda y, x: (x * 1543 + y * 3079) % 65536, (rows, columns)).astype(np.uint16)
        arr[:, 5:15] = 4000 + np.arange(rows)[:, None]
        planes = [(arr >> 8).astype(np.uint8), (arr & 0xFF).astype(np.uint8)]
        if kind == "rle_continuous":
            # The whole plane packed as one row: repeat runs carry on into the next row.
            segments = [packbits_row(p.tobytes()) for p in planes]
        else:
            segments = [b"".join(packbits_row(r.tobytes()) for r in p) for p in planes]
        return rle_file(rows, columns, "MONOCHROME2", 1, 16, segments)
    if kind == "rle_ybr":
        rows, columns = 9, 13
        rgb = np.zeros((rows, columns, 3), dtype=np.uint8)
        rgb[..., 0] = np.fromfunction(lambda y, x: 17 * x, (rows, columns))
        rgb[..., 1] = np.fromfunction(lambda y, x: 250 - 23 * y, (rows, columns))
        rgb[..., 2] = np.fromfunction(lambda y, x: (x * 53 + y * 71) % 256, (rows, columns))
        ybr = convert_color_space(rgb, "RGB", "YBR_FULL")
        segments = [b"".join(packbits_row(r.tobytes()) for r in ybr[..., k]) for k in range(3)]
        return rle_file(rows, columns, "YBR_FULL", 3, 8, segments)
    if kind == "jpeg_3_fragments":
        # The baseline frame of a shipped file cut into three fragments behind an empty table.
        ds = pydicom.dcmread(get_testdata_file("SC_rgb_jpeg_dcmtk.dcm"))
        frame = next(pydicom.encaps.generate_pixel_data_frame(ds.PixelData))
        cut = [frame[:300], frame[300:1200], frame[1200:]]
        return encapsulated(ds, ds.file_meta.TransferSyntaxUID, item(b"") + b"".join(item(c) for c in cut))
    if kind == "jpeg_size_mismatch":
        # A data set of 50 rows around a frame of 100.
        ds = pydicom.dcmread(get_testdata_file("SC_rgb_jpeg_dcmtk.dcm"))
        ds.Rows = 50
        return ds
    grey = base(8, 8, "MONOCHROME2", 1, 8, 8, b"")
    if kind == "frag_table_past":
        # The offset table sends page 1 far past the data.
        return encapsulated(grey, JPEGBaseline8Bit, item(struct.pack("<I", 0x7FFFFFF0)) + item(bytes(64)))
    if kind == "frag_length_huge":
        return encapsulated(grey, RLELossless, item(b"") + struct.pack("<HHI", 0xFFFE, 0xE000, 0xFFFFFFF0) + bytes(64))
    if kind == "frag_length_huge_jpeg":
        # A JPEG frame whose second fragment claims 0xFFFFFFF0 bytes.
        return encapsulated(grey, JPEGBaseline8Bit,
                            item(b"") + item(b"\xff\xd8" + bytes(30)) +
                            struct.pack("<HHI", 0xFFFE, 0xE000, 0xFFFFFFF0) + bytes(64))
    if kind == "rle_16_segments":
        header = struct.pack("<16I", 16, *range(64, 64 + 15 * 2, 2))
        return encapsulated(grey, RLELossless, item(b"") + item(header + bytes(64)))
    if kind == "encapsulated_pdf":
        # Encapsulated PDF Storage: a document instead of pixel data.
        ds = base(1, 1, "MONOCHROME2", 1, 8, 8, b"")
        del ds.PixelData
        for k in ("SamplesPerPixel", "PhotometricInterpretation", "Rows", "Columns", "BitsAllocated", "BitsStored",
                  "HighBit", "PixelRepresentation"):
            delattr(ds, k)
        ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.104.1"
        ds.MIMETypeOfEncapsulatedDocument = "application/pdf"
        ds.EncapsulatedDocument = b"%PDF-1.4\n%%EOF\n"
        return ds
    if kind == "rle_huge_frame":
        # 20,000 x 20,000 samples claimed by a frame of a few packets.
        ds = rle_file(8, 8, "MONOCHROME2", 1, 8, [bytes([0x81, 7]) * 8])
        ds.Rows = ds.Columns = 20000
        return ds
    if kind == "rle_bad_middle":
        # Three frames of 8-bit grey, every sample of frame k worth 10 k, frame 2's header claiming
        # 16 segments.
        ds = rle_file(4, 6, "MONOCHROME2", 1, 8, [], frames=3)
        frames = [rle_fragment([bytes([0x100 - 5, 10 * k]) * 4]) for k in (1, 2, 3)]
        frames[1] = struct.pack("<16I", 16, *range(64, 64 + 15 * 2, 2)) + bytes(64)
        return encapsulated(ds, RLELossless, item(b"") + b"".join(item(f) for f in frames))
    if kind == "rle_offset_past":
        header = struct.pack("<16I", 1, 0x7FFFFF00, *([0] * 14))
        return encapsulated(grey, RLELossless, item(b"") + item(header + bytes(64)))
    if kind == "frames_2e31":
        # A frame count of 2^31 - 2 over three fragments, the last page asked for.
        grey.NumberOfFrames = 2 ** 31 - 2
        return encapsulated(grey, RLELossless, item(b"") + b"".join(item(rle_fragment([bytes([7]) + bytes(8)] * 1))
                                                                    for _ in range(3)))
    if kind == "rle_1bit":
        # One-bit samples in RLE: a repeat packet of alternate bits for each row.
        return rle_file(8, 16, "MONOCHROME2", 1, 1, [bytes([0xFF, 0xAA]) * 8])
    if kind in ("rle_segment_short", "rle_segment_short_twin"):
        # 8-bit RGB whose red segment holds four of its eight rows (the twin: all of them), the
        # green and blue segments whole at their offsets.
        rows, columns = 8, 10
        planes = [np.fromfunction(lambda y, x, k=k: (x * 19 + y * 37 + k * 80) % 256, (rows, columns)).astype(np.uint8)
                  for k in range(3)]
        segments = [b"".join(packbits_row(r.tobytes()) for r in p) for p in planes]
        if kind == "rle_segment_short":
            segments[0] = b"".join(packbits_row(r.tobytes()) for r in planes[0][:4])
        return rle_file(rows, columns, "RGB", 3, 8, segments)
    if kind in ("rle_one_of_2e31", "rle_one_of_2e31_less_1"):
        # One frame where the frame count names 2^31 (or 2^31 - 1).
        grey.NumberOfFrames = 2 ** 31 if kind == "rle_one_of_2e31" else 2 ** 31 - 1
        return encapsulated(grey, RLELossless, item(b"") + item(rle_fragment([bytes([0x100 - 7, 40]) * 8])))
    return None


def jpeg_bare(out):
    """The JPEG stream of a shipped file as the whole Pixel Data value, without items (written
    over the items pydicom insists on)."""
    ds = pydicom.dcmread(get_testdata_file("SC_rgb_jpeg_dcmtk.dcm"))
    frame = next(pydicom.encaps.generate_pixel_data_frame(ds.PixelData))
    encapsulated(ds, ds.file_meta.TransferSyntaxUID, item(b"") + item(frame)).save_as(out, write_like_original=False)
    data = open(out, "rb").read()
    header = b"\xe0\x7f\x10\x00OB\x00\x00\xff\xff\xff\xff"
    start = data.index(header) + len(header)
    open(out, "wb").write(data[:start] + frame + struct.pack("<HHI", 0xFFFE, 0xE0DD, 0))


def source_file(source, folder):
    """The path of a shipped file, a made fixture (written into folder) or a file by its path."""
    if os.path.exists(source):
        return source
    path = os.path.join(folder, "source.dcm")
    # A made fixture's name with "_ow": its Pixel Data written as OW.
    made = source[:-3] if source.endswith("_ow") else source
    ds = palette(False) if made == "palette" else grey(made)
    if ds is not None and made != source:
        ds["PixelData"].VR = "OW"
    if ds is None:
        shutil.copyfile(get_testdata_file(source), path)
    else:
        ds.save_as(path, write_like_original=False)
    return path


def dcmtk_made(tool, options, source, out):
    """A shipped or made file rewritten by one of dcmtk's tools (dcmcjpeg, dcmconv) with the
    options; RLE sources are decompressed by dcmdrle first."""
    with tempfile.TemporaryDirectory() as folder:
        path = source_file(source, folder)
        if pydicom.dcmread(path, stop_before_pixels=True).file_meta.TransferSyntaxUID == RLELossless:
            native = os.path.join(folder, "native.dcm")
            subprocess.run(["/usr/bin/dcmdrle", path, native], check=True, stdout=subprocess.DEVNULL)
            path = native
        subprocess.run(["/usr/bin/" + tool] + options + [path, out], check=True, stdout=subprocess.DEVNULL)


def source_pam(source, page):
    """The pam picture of a shipped or made file."""
    with tempfile.TemporaryDirectory() as folder:
        pam(source_file(source, folder), page)


def patched_meta(out, element, at, length):
    """A small grey file whose file meta element (its header bytes) gets the length bytes at
    offset at from its start."""
    base(4, 4, "MONOCHROME2", 1, 8, 8, bytes(16)).save_as(out, write_like_original=False)
    data = bytearray(open(out, "rb").read())
    where = data.index(element) + at
    data[where:where + len(length)] = length
    open(out, "wb").write(bytes(data))


def encapsulated_items(value):
    """The offset table's entries and the fragments of encapsulated pixel data."""
    items, at = [], 0
    while at + 8 <= len(value):
        group, element, length = struct.unpack_from("<HHI", value, at)
        if (group, element) != (0xFFFE, 0xE000):
            break
        items.append(value[at + 8:at + 8 + length])
        at += 8 + length
    return list(struct.unpack("<%dI" % (len(items[0]) // 4), items[0])), items[1:]


def cut_frame(path, keep):
    """The file's first frame cut short in place: the last fragment of frame 1 keeps the share keep
    of its bytes, the offset table's later entries moved by what was taken."""
    ds = pydicom.dcmread(path)
    offsets, fragments = encapsulated_items(ds.PixelData)
    # Frame 1's fragments: up to the table's second entry, else up to the next that starts a JPEG
    # image (an RLE frame is one fragment).
    if len(offsets) > 1:
        ends, count = 0, 0
        while ends < offsets[1]:
            ends += 8 + len(fragments[count])
            count += 1
    elif ds.file_meta.TransferSyntaxUID == RLELossless:
        count = 1
    else:
        count = next((i for i in range(1, len(fragments)) if fragments[i][:2] == b"\xff\xd8"), len(fragments))
    last = fragments[count - 1]
    kept = int(len(last) * keep) & ~1
    fragments[count - 1] = last[:kept]
    offsets = offsets[:1] + [o - (len(last) - kept) for o in offsets[1:]]
    table = struct.pack("<%dI" % len(offsets), *offsets)
    ds.PixelData = item(table) + b"".join(item(f) for f in fragments)
    ds.save_as(path, write_like_original=False)


def cut_fragment(path, index, start, end):
    """The file's first frame damaged in place in its middle: fragment index (from 1) of frame 1
    loses its bytes from the share start to the share end of its length (even counts), the item
    length and the offset table following; the frame still ends as it did (its end-of-image
    marker kept when the fragment is not its last, or end is below 1)."""
    ds = pydicom.dcmread(path)
    offsets, fragments = encapsulated_items(ds.PixelData)
    victim = fragments[index - 1]
    a, b = int(len(victim) * start) & ~1, int(len(victim) * end) & ~1
    fragments[index - 1] = victim[:a] + victim[b:]
    offsets = offsets[:1] + [o - (b - a) for o in offsets[1:]]
    table = struct.pack("<%dI" % len(offsets), *offsets) if offsets else b""
    ds.PixelData = item(table) + b"".join(item(f) for f in fragments)
    ds.save_as(path, write_like_original=False)


DEB_SAMPLES = os.path.join(tempfile.gettempdir(), "qvx-deb-samples")
# The exit status that tells the load test its fixture could not be had: the row is skipped.
SKIPPED = 77


def deb_sample(package, member, out):
    """A file of another Debian package's samples, from a cache of the unpacked package."""
    root = os.path.join(DEB_SAMPLES, package)
    if not os.path.isdir(root):
        os.makedirs(DEB_SAMPLES, exist_ok=True)
        with tempfile.TemporaryDirectory() as folder:
            got = subprocess.run(["apt-get", "download", package], cwd=folder, capture_output=True, timeout=300)
            debs = [f for f in os.listdir(folder) if f.endswith(".deb")]
            if got.returncode != 0 or not debs:
                sys.exit(SKIPPED)
            unpacked = tempfile.mkdtemp(dir=DEB_SAMPLES, prefix=package + ".")
            subprocess.run(["dpkg-deb", "-x", os.path.join(folder, debs[0]), unpacked], check=True)
            try:
                os.rename(unpacked, root)
            except OSError:
                # Another row unpacked the same package meanwhile.
                shutil.rmtree(unpacked, ignore_errors=True)
    shutil.copyfile(os.path.join(root, member), out)


def main():
    what = sys.argv[1]
    if what == "pam":
        pam(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    elif what == "words":
        words(sys.argv[2], sys.argv[3])
    elif what == "table":
        table(sys.argv[2])
    elif what == "ybr_rows":
        ybr_rows_pam(sys.argv[2])
    elif what == "overlays":
        overlay_planes(sys.argv[2])
    elif what == "dcmtk":
        dcmtk_pam(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    elif what in ("dcmcjpeg", "dcmconv"):
        # dcmcjpeg|dcmconv OUT SOURCE OPTIONS...: a shipped file or a grey fixture rewritten by dcmtk.
        dcmtk_made(what, sys.argv[4:], sys.argv[3], sys.argv[2])
    elif what == "source_pam":
        source_pam(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    elif what == "copy":
        shutil.copyfile(get_testdata_file(sys.argv[2]), sys.argv[3])
    elif what == "cut_frame":
        cut_frame(sys.argv[2], float(sys.argv[3]))
    elif what == "frame_jpeg":
        # frame_jpeg OUT SOURCE OPTIONS...: frame 1 of SOURCE coded by dcmcjpeg, as a JPEG file.
        with tempfile.TemporaryDirectory() as folder:
            coded = os.path.join(folder, "coded.dcm")
            dcmtk_made("dcmcjpeg", sys.argv[4:], sys.argv[3], coded)
            ds = pydicom.dcmread(coded)
            frame = next(pydicom.encaps.generate_pixel_data_frame(ds.PixelData))
            open(sys.argv[2], "wb").write(frame.rstrip(b"\0") if frame.endswith(b"\xff\xd9\0") else frame)
    elif what == "cut_fragment":
        cut_fragment(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]))
    elif what == "debsample":
        deb_sample(sys.argv[2], sys.argv[3], sys.argv[4])
    elif what == "make":
        kind, out = sys.argv[2], sys.argv[3]
        if kind in ("palette", "palette_segmented", "palette16"):
            ds = palette(kind == "palette_segmented", kind == "palette16")
        elif kind == "ybr422_odd":
            ds = ybr422_odd()
        elif kind == "ybr422_rows":
            ds = ybr422_rows()
        elif kind in ("overlays", "overlays_big_endian"):
            ds = overlays(kind == "overlays_big_endian")
        elif kind == "jpeg_bare":
            jpeg_bare(out)
            return
        elif kind == "meta_length_huge":
            # The Implementation Class UID's length made larger than the file.
            patched_meta(out, b"\x02\x00\x12\x00UI", 6, b"\xff\x7f")
            return
        elif kind == "meta_length_undefined":
            # (0002,0001) is OB with a 4-byte length: undefined.
            patched_meta(out, b"\x02\x00\x01\x00OB", 8, b"\xff\xff\xff\xff")
            return
        else:
            OUT_PATH[0] = out
            ds = grey(kind) or encapsulated_fixture(kind, out) or hostile(kind)
            if ds is None:
                return
        ds.save_as(out, write_like_original=False)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
