#!/usr/bin/python3
"""Adds the raster seeds to the corpus of linkages: the dependency linkage an attachment names its
frame by (behind a 0 byte), and raster clip X-attributes (behind an odd byte and the handler id):
a clip and a mask, a count of 2^32 - 1, a payload that does not inflate and one whose stated
length passes the data. Run after make_corpus.py."""
import pathlib
import struct
import sys
import zlib

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_v8  # noqa: E402
import raster_gen  # noqa: E402

out = HERE / "corpus"
g = raster_gen
(out / "raster_frame_link.bin").write_bytes(b"\0" + make_v8.dependency_linkage(10011, 1, 0, 1, struct.pack("<Q", g.FRAME)))
shape = g.shape_payload(make_v8, [(1, 1), (9, 1), (9, 9), (1, 9)])
clips = {
    "raster_clip": g.clip_xattribute([g.clip_record(shape), g.clip_record(shape, kind=2)]),
    "raster_clip_count_huge": g.clip_xattribute([g.clip_record(shape)], count=0xFFFFFFFF),
    "raster_clip_not_zlib": g.clip_xattribute([g.clip_record(b"not zlib at all")]),
    "raster_clip_length_past": g.clip_xattribute([g.clip_record(shape, stated=1 << 40)]),
    "raster_clip_complex": g.clip_xattribute([g.clip_record(zlib.compress(
        make_v8.complex_header(14, 0x2, 1) + make_v8.drawn_record(make_v8.LINE, 0x3, 1, [(0, 0), (5, 5)], False)))]),
}
for name, data in clips.items():
    (out / f"{name}.bin").write_bytes(b"\x01" + struct.pack("<I", g.CLIP_XATTRIBUTE) + data)
