"""The walker's own decoding of dimension records (type 33): the fixed part, the points with
their texts from the text area and the option frames, printed as `dgn-inspect dimensions` prints
them; and the dimension checksum as a plain word sum."""

import struct

FIXED = "<QIidiBBBBBBhiiiddIIIIHIH9dII4d"
KNOWN = {1: "OdDgDimOptionTolerance", 2: "OdDgDimOptionTerminators", 3: "OdDgDimOptionPrefixSymbol",
         4: "OdDgDimOptionSuffixSymbol", 7: "OdDgDimOptionDiameterSymbol", 8: "OdDgDimOptionPrefixSuffix",
         9: "OdDgDimOptionPrimaryUnits", 10: "OdDgDimOptionSecondaryUnits",
         11: "OdDgDimOptionTerminatorSymbology", 12: "OdDgDimOptionView", 13: "OdDgDimOptionPrimaryAltFormat",
         14: "OdDgDimOptionOffset", 15: "OdDgDimOptionSecondaryAltFormat", 16: "OdDgDimOptionAltPrefixSeparator",
         17: "OdDgDimOptionAltSuffixSeparator", 18: "OdDgDimOptionProxyCell"}
LENGTHS = {1: 32, 2: 24, 3: 4, 4: 4, 7: 4, 8: 8, 9: 28, 10: 28, 11: 10, 12: 20, 13: 8, 14: 3, 15: 8, 16: 4, 17: 4,
           18: 56}


def g(v):
    return "%.17g" % v


def dimension_lines(rec):
    """The lines of one dimension record's own part (after the 108 header and display bytes)."""
    words, index = struct.unpack_from("<II", rec, 8)
    handle = struct.unpack_from("<Q", rec, 20)[0]
    body = rec[108:4 + 2 * index]
    v = struct.unpack_from(FIXED, body, 0)
    (style, textstyle, r1, scale, r2, version, kind, selector, npoints, noptions, rbyte, aux, alts, altw, altc,
     lx, ly, font, ocolor, oweight, oflags, placement, flagsa, rshort) = v[:24]
    geometry, (flagsb, flagsc), rotation = v[24:33], v[33:35], v[35:39]
    lines = ["dimension handle=0x%x kind=%d" % (handle, kind)]
    lines.append("  fixed style=%d textstyle=%d reserved1=%d scale=%s reserved2=%d version=%d kind=%d selector=%d "
                 "points=%d options=%d reservedbyte=%d aux=%d alt=%d,%d,%d length=%s,%s font=%d "
                 "override=%d,%d,%d placement=%d flagsa=%d reservedshort=%d geometry=%s flagsb=%d flagsc=%d "
                 "rotation=%s" % (style, textstyle, r1, g(scale), r2, version, kind, selector, npoints, noptions,
                                  rbyte, aux, alts, altw, altc, g(lx), g(ly), font, ocolor, oweight, oflags,
                                  placement, flagsa, rshort, ",".join(g(x) for x in geometry), flagsb, flagsc,
                                  ",".join(g(x) for x in rotation)))
    at = 200
    points = []
    for _ in range(npoints):
        points.append(struct.unpack_from("<3dddHHi", body, at))
        at += 48
    options = []
    for _ in range(noptions):
        length, type_ = body[at], body[at + 1]
        options.append((type_, length))
        at += 2 + ((length - 1) & 0xFF) * 2
    area = at
    for i, (x, y, z, a, b, offset, flags, value) in enumerate(points):
        texts = []
        if offset != 0xFFFF:
            pos = area + offset
            for n in range(1, 7):
                if flags & (1 << (7 + n)):
                    end = body.index(b"\0", pos)
                    texts.append('%d:"%s"' % (n, body[pos:end].decode("latin-1")))
                    pos = end + 1
        lines.append("  point %d location=%s,%s,%s distances=%s,%s textoffset=%d flags=0x%04x value=%d texts=%s"
                     % (i, g(x), g(y), g(z), g(a), g(b), offset, flags, value, ",".join(texts)))
    for type_, length in options:
        if type_ in KNOWN and length == LENGTHS[type_]:
            lines.append("  option type=%d length=%d class=%s" % (type_, length, KNOWN[type_]))
        else:
            lines.append("  option type=%d length=%d class=kept bytes=%d" % (type_, length,
                                                                           ((length - 1) & 0xFF) * 2))
    return lines


def word_sum(rec, linkage_size):
    """The dimension checksum by the plain rule: 16-bit words from byte 108 with the type-18 block
    left out, the data's odd byte, then each linkage but the skipped dependency ones."""
    size = len(rec)
    data_end = size - linkage_size
    total = 0
    skip = set()
    g_, k = rec[139], rec[140]
    w = g_ * 24 + 100
    for _ in range(k):
        at = 108 + 2 * w
        if at + 2 > data_end or rec[at] == 0:
            break
        if rec[at + 1] == 18 and rec[at] >= 4:
            skip.update(range(at, at + 2 * rec[at]))
        w += rec[at]
    e = data_end - 108
    for at in range(108, 108 + (e // 2) * 2, 2):
        if at not in skip:
            total += struct.unpack_from("<H", rec, at)[0]
    if e % 2:
        total += rec[108 + e - 1]
    at = data_end
    while at + 4 <= size:
        word, primary = struct.unpack_from("<HH", rec, at)
        n = (word & 0xFF) * 2 + 2 if word & 0x1000 else (word & 0xFFF) * 2
        if n == 0 or at + n > size:
            break
        skipped = (primary == 0x56D0 and n >= 10 and struct.unpack_from("<H", rec, at + 6)[0] == 7
                   and (struct.unpack_from("<H", rec, at + 8)[0] >> 10) & 0xF == 0
                   and (struct.unpack_from("<H", rec, at + 8)[0] >> 8) & 3 == 3)
        if not skipped:
            part = rec[at:at + n]
            total += sum(struct.unpack_from("<%dH" % (n // 2), part)) + (part[-1] if n % 2 else 0)
        at += n
    return total & 0xFFFF


def graphic_records(ole, stream_bytes, inflate):
    """Every record of the first model's graphic element chunks, in chunk order."""
    out = []
    names = sorted((e for e in ole.listdir() if len(e) == 4 and e[0] == "Dgn-Md" and e[2] == "Dgn^G"),
                   key=lambda e: (e[1], int(e[3][1:])))
    for entry in names:
        data, result = inflate(ole.openstream(entry).read(), 16)
        if result:
            continue
        count, offset = struct.unpack_from("<I", data, 0)[0], 16
        for _ in range(count):
            if offset + 12 > len(data):
                break
            size = 4 + 2 * struct.unpack_from("<I", data, offset + 8)[0]
            out.append(data[offset:offset + size])
            offset += size
    return out


def do_dimensions(path, olefile, stream_bytes, inflate):
    ole = olefile.OleFileIO(path)
    for rec in graphic_records(ole, stream_bytes, inflate):
        if len(rec) >= 36 and struct.unpack_from("<h", rec, 4)[0] == 33:
            for line in dimension_lines(rec):
                print(line)
    return 0
