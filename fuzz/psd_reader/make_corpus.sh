#!/bin/sh
# Writes the seed corpus: small documents ImageMagick makes (RGB, grey, CMYK, 16 bits, layered,
# PackBits and raw, PSD and PSB), so that the seeds can be written again; and from those, the layer
# records and blocks it does not write (below).
set -e
here=$(dirname "$0")/corpus
mkdir -p "$here"
layers="( -size 9x7 xc:#208040 -repage +2+3 ) ( -size 8x5 gradient:yellow-navy -alpha set -channel A -evaluate set 50% +channel -repage +6+4 )"
convert -size 12x9 gradient:red-blue -compress RLE "PSD:$here/rgb-rle.psd"
convert -size 12x9 gradient:red-blue -compress None "PSD:$here/rgb-raw.psd"
convert -size 12x9 gradient:red-blue -colorspace Gray "PSD:$here/grey.psd"
convert -size 12x9 gradient:red-blue -colorspace CMYK "PSD:$here/cmyk.psd"
convert -size 12x9 gradient:red-blue -depth 16 "PSD:$here/rgb16.psd"
# shellcheck disable=SC2086
convert -size 12x9 gradient:red-blue $layers -compress RLE "PSD:$here/layers.psd"
# shellcheck disable=SC2086
convert -size 12x9 gradient:red-blue $layers -depth 16 "PSD:$here/layers16.psd"
# shellcheck disable=SC2086
convert -size 12x9 gradient:red-blue $layers -compress RLE "PSB:$here/layers.psb"
# The layer records ImageMagick does not write, made from its layered documents byte by byte: in a
# PSB, blocks signed "8B64" and keys with 8-byte lengths, in the section and in the first layer's
# record; in a PSD, a record whose extra data runs past the layers, and a record whose channel
# table gives its first channel data running past them.
python3 - "$here" <<'PY'
import struct, sys

here = sys.argv[1]

def read(name):
    with open(f"{here}/{name}", "rb") as f:
        return bytearray(f.read())

def layout(d):
    """The offsets of a document's layer section: (section length, info length, first record)."""
    wide = 8 if d[5] == 2 else 4
    at = 26
    at += 4 + struct.unpack(">I", d[at:at + 4])[0]  # colour mode data
    at += 4 + struct.unpack(">I", d[at:at + 4])[0]  # resources
    return wide, at, at + wide, at + 2 * wide + 2

def length(d, at, wide):
    return int.from_bytes(d[at:at + wide], "big")

def store(d, at, wide, value):
    d[at:at + wide] = value.to_bytes(wide, "big")

def record_fields(d, at, wide):
    """The offsets of a record's channel table and its extra data length field."""
    channels = struct.unpack(">H", d[at + 16:at + 18])[0]
    table = at + 18
    return table, table + channels * (2 + wide) + 12

def block(signature, key, body, wide):
    out = signature + key + len(body).to_bytes(wide, "big") + body
    return out + b"\0" * (-len(body) % 4)

# A PSB with "8B64" blocks and 8-byte-length keys.
d = read("layers.psb")
wide, section_at, info_at, record = layout(d)
table, extra_at = record_fields(d, record, wide)
extra = struct.unpack(">I", d[extra_at:extra_at + 4])[0]
body = bytes([0, 0, 0, 12]) + b"record" + bytes(range(1, 7))
in_record = block(b"8BIM", b"lnk2", body, wide) + block(b"8B64", b"lnkE", body, wide) + block(b"8B64", b"FMsk", body, wide)
d[extra_at + 4 + extra:extra_at + 4 + extra] = in_record
struct.pack_into(">I", d, extra_at, extra + len(in_record))
store(d, info_at, wide, length(d, info_at, wide) + len(in_record))
# ImageMagick ends the section with the layers: an empty global mask, then the blocks.
info_end = info_at + wide + length(d, info_at, wide)
in_section = b"\0" * 4 + block(b"8BIM", b"lnk3", body, wide) + block(b"8B64", b"lnkE", body, wide)
in_section += block(b"8B64", b"FMsk", body, wide)
d[info_end:info_end] = in_section
store(d, section_at, wide, length(d, section_at, wide) + len(in_record) + len(in_section))
open(f"{here}/long-blocks.psb", "wb").write(d)

# A PSD whose first layer record's extra data runs past the layers.
d = read("layers.psd")
wide, section_at, info_at, record = layout(d)
table, extra_at = record_fields(d, record, wide)
struct.pack_into(">I", d, extra_at, 0x7FFFFFF0)
open(f"{here}/record-past-layers.psd", "wb").write(d)

# A PSD whose second layer's first channel data runs past the layers.
d = read("layers.psd")
wide, section_at, info_at, record = layout(d)
table, extra_at = record_fields(d, record, wide)
second = extra_at + 4 + struct.unpack(">I", d[extra_at:extra_at + 4])[0]
table, extra_at = record_fields(d, second, wide)
struct.pack_into(">I", d, table + 2, 0x7FFFFFF0)
open(f"{here}/channel-past-layers.psd", "wb").write(d)
PY
