"""The sensor-data layouts of the camera files that make_loader_fixtures.py writes: each coder
turns known sample values into the bytes a camera stores, as its loader reads them."""
import numpy


def huffman_codes(table):
    codes, code, k = {}, 0, 16
    for length in range(1, 17):
        for _ in range(table[length - 1]):
            codes[table[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


def olympus_coded(v):
    """The Olympus coded layout (7 bytes in front of the stream): per sample a sign bit, the two low
    bits of the difference to the predictor, then the rest of the difference against its running
    mean, as a unary high part (12 zeros: a 16-bit escape) and an adaptive number of low bits."""
    h, w = v.shape
    bits = []
    rows = numpy.zeros((3, w), numpy.int64)
    for row in range(h):
        cur, up2 = rows[row % 3], rows[(row + 1) % 3]
        carry = [[0, 0, 0], [0, 0, 0]]
        for c in range(w):
            k = carry[c & 1]
            i = 2 if k[2] < 3 else 0
            nbits = 2 + i
            while nbits < 16 and ((k[0] & 0xFFFF) >> (nbits + i)) != 0:
                nbits += 1
            if row < 2:
                pred = 0 if c < 2 else int(cur[c - 2])
            elif c < 2:
                pred = int(up2[c])
            else:
                west, north, nw = int(cur[c - 2]), int(up2[c]), int(up2[c - 2])
                if (west < nw < north) or (north < nw < west):
                    pred = west + north - nw if abs(west - nw) > 32 or abs(north - nw) > 32 else (west + north) >> 1
                else:
                    pred = west if abs(west - nw) > abs(north - nw) else north
            x = int(v[row, c]) - pred
            low, diff = x & 3, x >> 2
            rest = diff - k[1]
            sign, k0 = (0, rest) if rest >= 0 else (1, ~rest)
            high = k0 >> nbits
            bits.append(str(sign) + format(low, '02b'))
            if high < 12:
                bits.append('0' * high + '1')
            else:
                assert (high << 1) < (1 << (16 - nbits))
                bits.append('0' * 12 + format(high << 1, '0%db' % (16 - nbits)))
            if nbits:
                bits.append(format(k0 & ((1 << nbits) - 1), '0%db' % nbits))
            k[0] = k0
            k[1] = (diff * 3 + k[1]) >> 5
            k[2] = 0 if k[0] > 16 else k[2] + 1
            cur[c] = (pred + x) & 0xFFFF
    text = ''.join(bits)
    text += '0' * (-len(text) % 8)
    return b'\0' * 7 + int(text, 2).to_bytes(len(text) // 8, 'big') + b'\0' * 16


def panasonic_blocks(v):
    """Panasonic 16-byte blocks of 14 samples: the first two as 12-bit values, the others as 8-bit
    steps from the last sample of their colour (a 2-bit scale of 0 before every three), each field
    taken from the top of the block's 128 bits down. Steps reach 127 below to 127 above the last
    value, so the values must change slowly and stay above 127."""
    blocks, acc, position, started = bytearray(), 0, 0, False

    def put(n, value):
        nonlocal acc, position, started
        if position == 0:
            if started:
                blocks.extend(acc.to_bytes(16, 'little'))
            acc, started = 0, True
        position = (position - n) & 127
        acc |= value << position

    for row in v.tolist():
        for k in range(0, len(row), 14):
            pred = [0, 0]
            for i in range(14):
                s, p = row[k + i], i & 1
                if i < 2:
                    put(12, s)
                    pred[i] = s
                    continue
                if i % 3 == 2:
                    put(2, 0)
                low = pred[p] - 128 if pred[p] >= 128 else 0
                j = 0 if s == pred[p] else s - low
                assert 0 <= j <= 255, (s, pred[p])
                put(8, j)
                if j:
                    pred[p] = low + j
    blocks.extend(acc.to_bytes(16, 'little'))
    return bytes(blocks)


def sony_blocks(v):
    """Sony 16-byte blocks: 16 samples of every second column (the even columns of 32, then the
    odd), the block's largest and smallest 11-bit values with their places, and the others as
    7-bit steps above the smallest. Values whose blocks span less than 128 keep every bit."""
    h, w = v.shape
    s = v.reshape(h, w // 32, 16, 2).transpose(0, 1, 3, 2).reshape(-1, 16).astype(numpy.uint64)
    imax, imin = s.argmax(axis=1), s.argmin(axis=1)
    top, low = s.max(axis=1), s.min(axis=1)
    assert (top - low < 128).all() and (imax != imin).all()
    lo = top | low << numpy.uint64(11) | imax.astype(numpy.uint64) << numpy.uint64(22) | \
        imin.astype(numpy.uint64) << numpy.uint64(26)
    hi = numpy.zeros_like(lo)
    at = numpy.full(len(s), 30, numpy.uint64)
    for i in range(16):
        others = (imax != i) & (imin != i)
        d = numpy.where(others, s[:, i] - low, 0).astype(numpy.uint64)
        first = others & (at < 64)
        lo[first] |= d[first] << at[first]
        cross = first & (at + numpy.uint64(7) > 64)
        hi[cross] |= d[cross] >> (numpy.uint64(64) - at[cross])
        second = others & (at >= 64)
        hi[second] |= d[second] << (at[second] - numpy.uint64(64))
        at += others.astype(numpy.uint64) * numpy.uint64(7)
    return numpy.stack([lo, hi], axis=1).astype('<u8').tobytes()


def sony_curve(points, v):
    """The six-point curve of the DSLR-A700 widened as its files define it: steps of 1, 2, 4, 8 and
    16 between the points; the value of a sample v is the curve at 2v, halved."""
    curve = list(range(4096 * 4))
    for i in range(5):
        for j in range(points[i] + 1, points[i + 1] + 1):
            curve[j] = curve[j - 1] + (1 << i)
    return (numpy.array(curve, numpy.uint32)[2 * v.astype(numpy.uint32)] >> 1).astype(numpy.uint16)


def sony_pad_xor(words, seed):
    """The Sony stream cipher over 32-bit words (its own inverse): a 127-word pad from the seed,
    each further word the XOR of two earlier ones."""
    pad = []
    for _ in range(4):
        seed = (seed * 48828125 + 1) & 0xFFFFFFFF
        pad.append(seed)
    pad[3] = (pad[3] << 1 | (pad[0] ^ pad[2]) >> 31) & 0xFFFFFFFF
    for i in range(4, 127):
        pad.append(((pad[i - 4] ^ pad[i - 2]) << 1 | (pad[i - 3] ^ pad[i - 1]) >> 31) & 0xFFFFFFFF)
    pad.append(0)
    out = []
    for i, w in enumerate(words):
        at = 127 + i
        pad[at & 127] = pad[(at + 1) & 127] ^ pad[(at + 65) & 127]
        out.append(w ^ pad[at & 127])
    return out


def kodak_run(diffs, n):
    """One Kodak run of n lengths (the differences' bit lengths as nibbles, low nibble first; n a
    multiple of 8 here), then the differences' bits, least significant first, in 32-bit groups whose
    four bytes come as two big-endian halves, low half first."""
    assert n % 8 == 0 and len(diffs) <= n
    lengths, stream, count = [], 0, 0
    for d in diffs:
        size = abs(d).bit_length()
        assert size <= 12
        lengths.append(size)
        stream |= (d if d >= 0 else d + (1 << size) - 1) << count
        count += size
    lengths += [0] * (n - len(lengths))
    out = bytearray(lengths[i] | lengths[i + 1] << 4 for i in range(0, n, 2))
    for _ in range((count + 31) // 32):
        g = stream & 0xFFFFFFFF
        stream >>= 32
        out += bytes([(g >> 8) & 255, g & 255, (g >> 24) & 255, (g >> 16) & 255])
    return bytes(out)


def kodak_runs(v):
    """Kodak CFA runs, one a row (rows here are at most 256 wide): the differences to the last value
    of the same colour."""
    out = bytearray()
    for row in v.tolist():
        assert len(row) <= 256
        pred, diffs = [0, 0], []
        for c, s in enumerate(row):
            diffs.append(s - pred[c & 1])
            pred[c & 1] = s
        out += kodak_run(diffs, len(row))
    return bytes(out)


def kodak_ycc(y, cb, cr):
    """Kodak YCC runs, one a pair of rows (rows here are at most 128 wide): per 2 x 2 block the four
    brightness values, each against the one before it in its row, and the block's Cb and Cr against
    the block before it."""
    out = bytearray()
    height, width = y.shape
    assert width <= 128 and width * 3 % 8 == 0
    for r in range(0, height, 2):
        diffs, y1, y3, b0, r0 = [], 0, 0, 0, 0
        for c in range(0, width, 2):
            a, b, e, f = (int(y[r, c]), int(y[r, c + 1]), int(y[r + 1, c]), int(y[r + 1, c + 1]))
            blue, red = int(cb[r // 2, c // 2]), int(cr[r // 2, c // 2])
            diffs += [a - y1, b - a, e - y3, f - e, blue - b0, red - r0]
            y1, y3, b0, r0 = b, f, blue, red
        out += kodak_run(diffs, width * 3)
    return bytes(out)


def coded_diffs_fast(v, table, rows=128):
    """coded_diffs for camera-sized rasters, with numpy, `rows` rows at a time: the same
    differences and codes."""
    codes = huffman_codes(table)
    code_of = numpy.zeros(17, numpy.int64)
    size_of = numpy.zeros(17, numpy.int64)
    for length, (code, n) in codes.items():
        code_of[length], size_of[length] = code, n
    s = v.astype(numpy.int32)
    out, left = bytearray(), numpy.zeros(0, numpy.uint8)
    for y in range(0, s.shape[0], rows):
        part = s[y:y + rows]
        d = numpy.empty_like(part)
        d[:, 2:] = part[:, 2:] - part[:, :-2]
        above = s[y - 2:y - 2 + len(part), :2] if y >= 2 else None
        d[:, :2] = part[:, :2] - (above if above is not None else 0)
        if y == 0:
            d[2:, :2] = part[2:, :2] - part[:-2, :2]
        d = d.ravel().astype(numpy.int64)
        magnitude = numpy.abs(d)
        length = numpy.zeros_like(d)
        while (magnitude >> length).any():
            length += (magnitude >> length) != 0
        extra = numpy.where(d >= 0, d, d + (numpy.int64(1) << length) - 1)
        width = size_of[length] + length
        value = code_of[length] << length | extra
        start = numpy.cumsum(width) - width
        bits = numpy.zeros(int(width.sum()), numpy.uint8)
        for k in range(int(width.max())):
            m = width > k
            bits[start[m] + k] = (value[m] >> (width[m] - 1 - k)) & 1
        bits = numpy.concatenate([left, bits])
        whole = len(bits) // 8 * 8
        out += numpy.packbits(bits[:whole]).tobytes()
        left = bits[whole:]
    return bytes(out) + numpy.packbits(left).tobytes() + b'\0' * 8
