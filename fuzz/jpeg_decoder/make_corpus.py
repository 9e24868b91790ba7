#!/usr/bin/env python3
"""Writes the seed corpus of jpeg_decoder: tiny files made by cjpeg in each layout and process,
hand-made lossless streams and a few hostile ones. The first byte of each seed is the option byte
(scale, chroma replication, old lossless form); the JPEG stream follows. Needs cjpeg and
ImageMagick's convert. Seeds kept from fuzzing findings (chroma_factor_above_luma_*,
two_progressive_frames_fewer_components) are not written here; they stay as they are."""
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent.parent / "imaging" / "codecs" / "jpeg"))
from jpeg_stream_builder_testing import Bits, segment  # noqa: E402

HERE = pathlib.Path(__file__).parent / "corpus"


def cjpeg(src, options):
    out = subprocess.run(["cjpeg", *options, src], check=True, capture_output=True)
    return out.stdout


def lossless(width, height, precision, predictor, planes):
    """SOF3 stream; difference categories coded with 5 bits each."""
    dht = bytes([0x00]) + bytes(17 if l == 5 else 0 for l in range(1, 17)) + bytes(range(17))
    nc = len(planes)
    sof = bytes([precision]) + height.to_bytes(2, "big") + width.to_bytes(2, "big") + bytes([nc])
    sof += b"".join(bytes([c + 1, 0x11, 0]) for c in range(nc))
    sos = bytes([nc]) + b"".join(bytes([c + 1, 0]) for c in range(nc)) + bytes([predictor, 0, 0])
    w = Bits()
    for y in range(height):
        for x in range(width):
            for p in planes:
                at = lambda xx, yy: p[yy * width + xx]
                if x == 0 and y == 0:
                    pred = 1 << (precision - 1)
                elif y == 0:
                    pred = at(x - 1, y)
                elif x == 0:
                    pred = at(x, y - 1)
                else:
                    pred = at(x - 1, y)
                diff = at(x, y) - pred
                s = abs(diff).bit_length()
                w.put(s, 5)
                if s:
                    w.put((diff - 1 if diff < 0 else diff) & ((1 << s) - 1), s)
    w.align()
    return (b"\xff\xd8" + segment(0xC4, dht) + segment(0xC3, sof) + segment(0xDA, sos) + bytes(w.out) +
            b"\xff\xd9")


def main():
    HERE.mkdir(exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        src = str(pathlib.Path(tmp) / "s.ppm")
        subprocess.run(["convert", "-seed", "3", "-size", "19x13", "plasma:fractal", "-depth", "8", src], check=True)
        seeds = {
            "baseline_420": (0, ["-quality", "60"]),
            "baseline_444_half": (1, ["-sample", "1x1"]),
            "sample_422_quarter": (2, ["-sample", "2x1"]),
            "sample_440": (0, ["-sample", "1x2"]),
            "sample_411_eighth": (3, ["-sample", "4x1"]),
            "grey": (0, ["-grayscale"]),
            "progressive_420": (0, ["-progressive"]),
            "progressive_422_half_replicated": (5, ["-progressive", "-sample", "2x1"]),
            "restart_mcus": (0, ["-restart", "1B"]),
            "optimized_q100": (0, ["-optimize", "-quality", "100"]),
        }
        for name, (option, args) in seeds.items():
            (HERE / f"{name}.bin").write_bytes(bytes([option]) + cjpeg(src, args))
        # Two pixels wide: the 4:2:2 filter has no sample left of the only one.
        narrow = str(pathlib.Path(tmp) / "n.ppm")
        subprocess.run(["convert", "-seed", "3", "-size", "2x5", "plasma:fractal", "-depth", "8", narrow], check=True)
        (HERE / "sample_422_two_wide.bin").write_bytes(b"\x00" + cjpeg(narrow, ["-sample", "2x1"]))
        base = cjpeg(src, ["-quality", "50"])
        (HERE / "truncated_scan.bin").write_bytes(b"\x00" + base[: len(base) * 2 // 3])
        prog = cjpeg(src, ["-progressive"])
        (HERE / "truncated_progressive.bin").write_bytes(b"\x00" + prog[: len(prog) // 2])
        # DHT whose counts describe more codes than fit their lengths.
        dht = bytes([0x00]) + bytes(5 if l == 2 else 0 for l in range(1, 17)) + bytes(range(5))
        (HERE / "dht_oversubscribed.bin").write_bytes(b"\x00" + base[:2] + segment(0xC4, dht) + base[2:])
        # Frame header claiming 65535 x 65535 samples (left out by the target's size limit).
        sof2 = bytes([8, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 0x11, 0])
        (HERE / "huge_progressive_frame.bin").write_bytes(b"\x00\xff\xd8" + segment(0xC2, sof2) + b"\xff\xd9")
        # Damage that decodes with a warning: restart markers numbered wrongly, bytes before EOI.
        restarts = cjpeg(src, ["-restart", "1B"])
        first_rst = restarts.index(b"\xff\xd0", restarts.index(b"\xff\xda"))
        (HERE / "restart_misnumbered.bin").write_bytes(
            b"\x00" + restarts[:first_rst + 1] + b"\xd5" + restarts[first_rst + 2:])
        (HERE / "bytes_before_eoi.bin").write_bytes(b"\x00" + base[:-2] + b"\x12\x34\x56" + base[-2:])
        # A baseline frame far larger than the file could fill: refused before any allocation.
        sof = base.index(b"\xff\xc0")
        (HERE / "frame_larger_than_file.bin").write_bytes(
            b"\x00" + base[:sof + 5] + b"\xff\xff\xff\xff" + base[sof + 9:])
        # Arithmetic coding conditioning segment.
        (HERE / "arithmetic.bin").write_bytes(b"\x00\xff\xd8" + segment(0xCC, b"\x00\x10") + base[2:])
    grey = [(i * 7) % 256 for i in range(9 * 5)]
    (HERE / "lossless_grey8.bin").write_bytes(b"\x00" + lossless(9, 5, 8, 1, [grey]))
    rgb = [[(i * (3 + c) * 97) % 4096 for i in range(6 * 4)] for c in range(3)]
    (HERE / "lossless_rgb12.bin").write_bytes(b"\x00" + lossless(6, 4, 12, 1, rgb))
    (HERE / "lossless_old_form16.bin").write_bytes(b"\x08" + lossless(5, 3, 16, 1, [[(i * 4099) % 65536 for i in range(15)]]))


if __name__ == "__main__":
    main()
