// The loaders of bit-packed and coded sensor layouts: 12-bit fields read most significant first
// (Olympus C series, Nikon), the Olympus adaptive code, the Huffman-coded Nikon and Pentax data and
// the Sony layouts. Interlaced layouts deliver even rows before odd ones.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dcraw_loader_rows.h"
#include "platform/common/byte_order.h"

namespace {

// Step k of an interlaced image of height rows: the even rows first, then the odd ones. Every row
// below the height comes once, whatever the height (1 and odd heights included).
int64_t interlaced_row(int64_t k, int64_t height) {
    // Rounding up gives an odd height its extra even row: height 5 has three even rows and yields
    // 0, 2, 4, 1, 3.
    const int64_t evens = (height + 1) / 2;
    return k < evens ? 2 * k : 2 * (k - evens) + 1;
}

// The buffer size grows with the sample depth but never falls below 64 bytes: 12 bits give 60 and
// so 64, 14 bits give 70.
uint32_t read_ahead(const DCRaw_state* s) { return static_cast<uint32_t>(std::max(5 * s->bits_per_sample, 64)); }

}  // namespace

// The even rows and the odd rows are stored as two separate fields of 12-bit samples. Rows are
// delivered in stored order, so the index given to put is not ascending.
int64_t olympus_cseries_load_raw(const dc_load& l) {
    DCRaw_state* s = l.s;
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    IOb_scope scope(l.io, l.tag, 5888, IOB_MODE_READ);
    IOb_buffer* b = scope.get();
    dc_bits bits;
    // Half the rows at one and a half bytes a sample make 3 * width * height / 4 bytes, rounded up
    // to a multiple of 2048. For 2288 by 1712 that is 2937792, rounded to 2938880.
    const int64_t field = ((3 * s->width * s->height / 4) + 2047) / 2048 * 2048;
    // The odd rows' field, a field on from the even rows' start, begins inside the file too.
    if (s->height > 1 && !dc_data_in_file(l.io, int64_t{s->data_offset} + field, &out.result)) return out.result;
    for (int64_t k = 0; k < s->height; ++k) {
        const int64_t r = interlaced_row(k, s->height);
        // Only rows 0 and 1 start a field. The bit reader is reset after the seek, so no bits left
        // over from the even field run into the odd one.
        if (r < 2) {
            IOb_seek64(b, s->data_offset + r * field, 0);
            dc_bits_reset(&bits, b, false);
        }
        for (int64_t x = 0; x < s->width; ++x) out.row[x] = static_cast<uint16_t>(dc_bits_get(&bits, 12));
        // A row whose bits ran out is not delivered, and the load ends with the rows before it.
        if (bits.short_read) return DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, r, s->width);
        if (out.put(l, r) != 0) break;
    }
    return out.result;
}

// Adaptive code: each sample is a prediction from neighbours two columns or two rows away plus a
// coded difference, whose bit length follows the sizes seen before in columns of the same parity.
// A lost bit would spoil everything after it, so columns beyond the image width are decoded too.
int64_t olympus_compressed_load_raw(const dc_load& l) {
    DCRaw_state* s = l.s;
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    const int64_t w = s->raw_width;
    std::vector<int32_t> rows;
    if (!dc_vector_resize(rows, static_cast<uint64_t>(3 * w), &out.result)) return out.result;
    // The coded stream begins seven bytes into the data.
    const int64_t start = int64_t{s->data_offset} + 7;
    if (!dc_data_in_file(l.io, start, &out.result)) return out.result;
    IOb_scope scope(l.io, l.tag, 1024, IOB_MODE_READ);
    IOb_buffer* b = scope.get();
    IOb_seek64(b, start, 0);
    dc_bits bits;
    dc_bits_reset(&bits, b, false);
    for (int64_t row = 0; row < s->raw_height; ++row) {
        // The buffer holds three rows in rotation. Row 5 is written to slot 2 while slot 0 still
        // holds row 3, the row two above.
        int32_t* cur = rows.data() + (row % 3) * w;
        const int32_t* up2 = rows.data() + ((row + 1) % 3) * w;  // two rows above
        // One state for each column parity, cleared at every row: k[0] is the last magnitude, k[1]
        // a running bias, and k[2] counts the samples since a magnitude above 16.
        int32_t carry[2][3] = {};
        for (int64_t c = 0; c < w; ++c) {
            int32_t* k = carry[c & 1];
            // The field is kept wider until three small magnitudes have followed one another. With
            // k[0] = 100 and k[2] = 0, nbits starts at 4 and grows to 5, as 100 >> 7 is the first
            // shift to give zero.
            const int32_t i = k[2] < 3 ? 2 : 0;
            int32_t nbits = 2 + i;
            while (nbits < 16 && (static_cast<uint16_t>(k[0]) >> (nbits + i)) != 0) ++nbits;
            const int32_t sign = dc_bits_get(&bits, 1) ? -1 : 0;
            const int32_t low = static_cast<int32_t>(dc_bits_get(&bits, 2));
            int32_t high = 0;
            while (high < 12 && dc_bits_get(&bits, 1) == 0) ++high;
            // Twelve zero bits without a one are an escape: the high part then follows as a plain
            // field of 16 - nbits bits, of which the lowest is dropped.
            if (high == 12) high = static_cast<int32_t>(dc_bits_get(&bits, 16 - nbits)) >> 1;
            k[0] = (high << nbits) | static_cast<int32_t>(dc_bits_get(&bits, nbits));
            // The sign works as a one's complement: magnitude 5 becomes -6 when sign is -1, so 0
            // and -1 have different codes. The bias is added after that and updated from the
            // finished difference.
            const int32_t diff = (k[0] ^ sign) + k[1];
            k[1] = (diff * 3 + k[1]) >> 5;
            k[2] = k[0] > 16 ? 0 : k[2] + 1;
            int32_t pred = 0;
            if (row < 2) {
                // The first two rows have no row two above them and predict from the left alone.
                // Their first two columns start from 0.
                pred = c < 2 ? 0 : cur[c - 2];
            } else if (c < 2) {
                pred = up2[c];
            } else {
                const int32_t west = cur[c - 2], north = up2[c], nw = up2[c - 2];
                // When nw lies between west and north, the prediction is planar for steps over 32
                // and the mean otherwise: west 100, north 200, nw 150 give 150. When it does not,
                // the neighbour farther from nw is taken: west 100, north 110, nw 90 give 110.
                if ((nw > west && nw < north) || (nw < west && nw > north)) {
                    pred = (std::abs(west - nw) > 32 || std::abs(north - nw) > 32) ? west + north - nw
                                                                                   : (west + north) >> 1;
                } else {
                    pred = std::abs(west - nw) > std::abs(north - nw) ? west : north;
                }
            }
            // The two low bits were read uncoded and are put back beneath the difference: pred
            // 1000, diff 5 and low 3 give 1023. The cast keeps the sum within 16 bits for later
            // predictions.
            cur[c] = static_cast<uint16_t>(pred + ((diff << 2) | low));
        }
        for (int64_t x = 0; x < s->width; ++x) out.row[x] = x < w ? static_cast<uint16_t>(cur[x]) : 0;
        if (out.put_coded(l, bits, row, w) != 0) return out.result;
    }
    return out.result;
}

// Its rows of byte triples are the 12-bit files' whole load: started off a 64-byte line, which any
// code ahead of it in the library can cause, the unpacking loop ran 8 % slower (measured).
[[gnu::aligned(64)]] int64_t nikon_load_raw(const dc_load& l) {
    DCRaw_state* s = l.s;
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    // A model text that starts with E means interlaced rows. If the number after it is at most
    // 4999, the odd rows start at half of b->end; otherwise they follow the even ones directly.
    // E995 is split, E5700 is not.
    const bool interlaced = s->model[0] == 'E';
    const bool split = interlaced && std::atoi(s->model + 1) <= 4999;
    // Rows of whole byte triples (an even width, no filler bytes): unpacked pair by pair from the
    // row's bytes, the same fields the bit reader would take.
    if (s->compression != 34713 && s->raw_width % 2 == 0) {
        const int64_t stored = s->raw_width * 3 / 2;
        IOb_scope scope(l.io, l.tag, static_cast<uint32_t>(std::clamp<int64_t>(stored * 4, 4096, 1 << 22)),
                        IOB_MODE_READ);
        IOb_buffer* b = scope.get();
        std::vector<uint8_t> bytes;
        if (!dc_vector_resize(bytes, static_cast<uint64_t>(stored), &out.result)) return out.result;
        for (int64_t k = 0; k < s->height; ++k) {
            const int64_t r = interlaced ? interlaced_row(k, s->height) : k;
            if (r == 1 && split) IOb_seek64(b, b->end / 2, 0);
            if (IOb_read(b, bytes.data(), static_cast<uint32_t>(stored)) != 1)
                return DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, r, s->raw_width);
            const uint8_t* p = bytes.data();
            for (int64_t c = 0; c < s->raw_width; c += 2, p += 3) {
                const int64_t x = c - s->left_margin;
                // Each sample of the pair is tested on its own, because an odd left margin puts
                // the image edge inside a triple. Bytes 0xAB, 0xCD, 0xEF give 0xABC and 0xDEF.
                if (x >= 0 && x < s->width) out.row[x] = static_cast<uint16_t>(p[0] << 4 | p[1] >> 4);
                if (x + 1 >= 0 && x + 1 < s->width) out.row[x + 1] = static_cast<uint16_t>((p[1] & 15) << 8 | p[2]);
            }
            out.put(l, r);
        }
        return out.result;
    }
    // This path serves compression 34713 and odd raw widths. The bit reader is not reset between
    // rows, so a row may begin in the middle of a byte.
    IOb_scope scope(l.io, l.tag, read_ahead(s), IOB_MODE_READ);
    IOb_buffer* b = scope.get();
    dc_bits bits;
    dc_bits_reset(&bits, b, false);
    for (int64_t k = 0; k < s->height; ++k) {
        const int64_t r = interlaced ? interlaced_row(k, s->height) : k;
        if (r == 1 && split) {
            IOb_seek64(b, b->end / 2, 0);
            dc_bits_reset(&bits, b, false);
        }
        for (int64_t c = 0; c < s->raw_width; ++c) {
            const uint16_t v = static_cast<uint16_t>(dc_bits_get(&bits, 12));
            const int64_t x = c - s->left_margin;
            if (x >= 0 && x < s->width) out.row[x] = v;
            // Under compression 34713 a filler byte follows every ten samples, which makes 16
            // bytes for each ten. It has to be consumed even outside the image, or all later
            // fields would shift.
            if (s->compression == 34713 && c % 10 == 9) dc_bits_get(&bits, 8);
        }
        if (out.put_coded(l, bits, r, s->raw_width) != 0) return out.result;
    }
    return out.result;
}

// The first two columns of a row are predicted from the same column two rows up, the others from
// two columns to the left, so each prediction stays on its own row and column parity. All
// raw_width differences are decoded, because the bits of the next row follow directly.
int64_t pentax_huffman_load_raw(const dc_load& l) {
    DCRaw_state* s = l.s;
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    // Sixteen counts, one for each code length, are followed by the 13 symbols they add up to.
    static const uint8_t kTable[] = {0, 2, 3, 1, 1, 1, 1, 1, 1, 2, 0, 0,  0,  0, 0,
                                     0, 3, 4, 2, 5, 1, 6, 0, 7, 8, 9, 10, 11, 12};
    auto pool = std::make_unique<dc_huff_pool>();
    if (const int32_t r = huff_tree_build(pool.get(), kTable, sizeof kTable); r != 0) return r;
    IOb_scope scope(l.io, l.tag, read_ahead(s), IOB_MODE_READ);
    IOb_buffer* b = scope.get();
    dc_bits bits;
    dc_bits_reset(&bits, b, false);
    int16_t vpred[2][2] = {}, hpred[2] = {};
    for (int64_t row = 0; row < s->height; ++row) {
        for (int64_t c = 0; c < s->raw_width; ++c) {
            const int32_t diff = static_cast<int32_t>(huff_diff_get(&bits, pool.get()));
            if (c < 2) {
                vpred[row & 1][c] = static_cast<int16_t>(vpred[row & 1][c] + diff);
                hpred[c] = vpred[row & 1][c];
            } else {
                hpred[c & 1] = static_cast<int16_t>(hpred[c & 1] + diff);
            }
            if (c < s->width) out.row[c] = static_cast<uint16_t>(hpred[c & 1]);
        }
        if (out.put_coded(l, bits, row, s->raw_width) != 0) return out.result;
    }
    return out.result;
}

// Unpacks either 12-bit pairs or 16-byte blocks of 16 pixels. The 8-bit form stores a maximum, a
// minimum and 7-bit offsets for each block, and its values pass through the curve built here
// first.
int64_t sony_arw_blocks_raw(const dc_load& l) {
    DCRaw_state* s = l.s;
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    // The curve exists in full before any block indexes it: identity, or the six stored points
    // widened (p0 = 0 and p5 = 4095 as identification keeps them).
    int32_t points[6] = {};
    const bool stored_points = s->bits_per_sample == 8 && s->tone_curve && s->tone_curve_entries != DCRAW_CURVE_SIZE &&
                               s->tone_curve_length == 6;
    if (stored_points) {
        // The points are copied before the curve is filled, so the widening below does not depend
        // on what tone_curve holds by then. The limit keeps each index inside the curve.
        for (int i = 0; i < 6; ++i) points[i] = std::min<int32_t>(s->tone_curve[i], DCRAW_CURVE_SIZE - 1);
    }
    uint16_t* curve = dc_curve_full(s);
    if (!curve) return KR_error_check();
    if (stored_points) {
        // Segment i rises by 1 << i for each entry, so the slopes are 1, 2, 4, 8 and 16. From
        // curve[0] = 0, points of 500 and 1000 give curve[500] = 500 and curve[1000] = 1500.
        for (int i = 0; i < 5; ++i) {
            for (int32_t j = std::max(points[i] + 1, 1); j <= points[i + 1]; ++j)
                curve[j] = static_cast<uint16_t>(curve[j - 1] + (1 << i));
        }
    }
    const int64_t stored = s->raw_width * s->bits_per_sample / 8;
    if (stored <= 0) return DCRAW_ERR(KR_E_INVALID_FILE_HEADER, s->raw_width, s->bits_per_sample);
    std::vector<uint8_t> bytes;
    // The spare 16 bytes are needed because the last offset of a block starts at bit 121, and its
    // 16-bit load reaches one byte past the block.
    if (!dc_vector_resize(bytes, static_cast<size_t>(stored) + 16, &out.result)) return out.result;
    IOb_scope scope(l.io, l.tag, static_cast<uint32_t>(std::clamp<int64_t>(stored, 64, 1 << 22)), IOB_MODE_READ);
    IOb_buffer* b = scope.get();
    IOb_seek64(b, s->data_offset, 0);
    for (int64_t row = 0; row < s->height; ++row) {
        if (IOb_read(b, bytes.data(), static_cast<uint32_t>(stored)) != 1)
            return DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, 0, 8);
        if (s->bits_per_sample == 12) {
            for (int64_t c = 0, at = 0; c + 1 < s->raw_width + 1 && at + 3 <= stored; c += 2, at += 3) {
                const uint8_t* p = bytes.data() + at;
                if (c < s->width) out.row[c] = static_cast<uint16_t>(((p[1] << 8) | p[0]) & 0xFFF);
                if (c + 1 < s->width) out.row[c + 1] = static_cast<uint16_t>(((p[2] << 4) | (p[1] >> 4)) & 0xFFF);
            }
        } else {
            const uint8_t* p = bytes.data();
            // A block fills every second column from col to col + 30, hence the bound of width -
            // 30.
            for (int64_t col = 0; col < s->width - 30 && p + 16 <= bytes.data() + stored; p += 16) {
                const uint32_t w = load_le32(p);
                const int32_t max = w & 0x7FF, min = (w >> 11) & 0x7FF, imax = (w >> 22) & 15, imin = (w >> 26) & 15;
                // Takes the smallest shift, up to 4, at which 7 bits cover the range: a range of
                // 300 gives sh 2, as 512 is the first limit above it.
                int32_t sh = 0;
                while (sh < 4 && 0x80 << sh <= max - min) ++sh;
                for (int32_t i = 0, bit = 30; i < 16; ++i) {
                    int32_t v = 0;
                    if (i == imax) {
                        v = max;
                    } else if (i == imin) {
                        v = min;
                    } else {
                        v = ((load_le16(p + (bit >> 3)) >> (bit & 7)) & 0x7F) << sh;
                        v = std::min(v + min, 0x7FF);
                        bit += 7;
                    }
                    // The 11-bit value is doubled to index the curve, and the result is halved
                    // again.
                    out.row[col + 2 * i] = static_cast<uint16_t>(dc_curve(s, 2 * v) >> 1);
                }
                col += 32;
                // An even col moves on to the odd columns of the same 32, an odd one to the next
                // 32: 0, 1, 32, 33, 64.
                col -= (col & 1) ? 1 : 31;
            }
        }
        if (out.put(l, row) != 0) break;
    }
    return out.result;
}

// The pad is started twice, first for the 40-byte header and then at row 0 for the pixels. Between
// rows its state carries on, so rows must be processed in stored order and none may be skipped.
int64_t sony_load_raw(const dc_load& l) {
    DCRaw_state* s = l.s;
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    uint8_t n = 0;
    uint32_t seed = 0;
    IO_seek(l.io, 200896, OS_SEEK_BEGIN);
    if (IO_read(l.io, &n, 1) != 1) return DCRAW_ERR(KR_E_CANT_READ_FILE, 200896, 0);
    // The byte just read is already behind the stream position, and the -1 makes the offset count
    // from 200896 itself: n = 3 leads to 200908.
    IO_seek(l.io, int64_t{n} * 4 - 1, OS_SEEK_CURRENT);
    IO_byte_order_set(l.io, IO_BYTE_ORDER_MM);
    uint8_t four[4];
    if (IO_read(l.io, four, 4) != 4) return DCRAW_ERR(KR_E_CANT_READ_FILE, 4, 0);
    seed = load_be32(four);
    IO_seek(l.io, 164600, OS_SEEK_BEGIN);
    uint8_t head[40];
    if (IO_read(l.io, head, 40) != 40) return DCRAW_ERR(KR_E_CANT_READ_FILE, 40, 0);
    uint32_t words[10];
    for (int i = 0; i < 10; ++i) words[i] = load_be32(head + 4 * i);
    DCRaw_sony_pad pad{};
    sony_stream_decrypt(&pad, words, 10, 1, seed);
    for (int i = 0; i < 10; ++i) store_be32(head + 4 * i, words[i]);
    const uint32_t key = uint32_t{head[22]} << 24 | uint32_t{head[23]} << 16 | uint32_t{head[24]} << 8 | head[25];
    const int64_t stored = 2 * s->raw_width;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> cipher;
    if (!dc_vector_resize(bytes, static_cast<size_t>(stored) + 4, &out.result) ||
        !dc_vector_resize(cipher, static_cast<size_t>(s->raw_width / 2) + 1, &out.result))
        return out.result;
    IO_seek(l.io, s->data_offset, OS_SEEK_BEGIN);
    for (int64_t row = 0; row < s->height; ++row) {
        // A short row is recorded once but still goes through the pad and is delivered, and so are
        // the rows after it.
        if (IO_read(l.io, bytes.data(), static_cast<int32_t>(stored)) != stored && out.result == 0)
            out.result = DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, 0, 0);
        const int64_t count = s->raw_width / 2;
        for (int64_t i = 0; i < count; ++i) cipher[i] = load_be32(bytes.data() + 4 * i);
        sony_stream_decrypt(&pad, cipher.data(), count, row == 0, key);
        for (int64_t i = 0; i < count; ++i) store_be32(bytes.data() + 4 * i, cipher[i]);
        // With a left margin above 9 the first nine columns are left out of the black samples: a
        // margin of 12 uses columns 9 to 11, a margin of 5 uses 0 to 4.
        for (int64_t c = s->left_margin <= 9 ? 0 : 9; c < s->left_margin && c < s->raw_width; ++c)
            black_add(s, row, c, load_be16(bytes.data() + 2 * c));
        for (int64_t x = 0; x < s->width; ++x) {
            const int64_t c = x + s->left_margin;
            out.row[x] = c < s->raw_width ? load_be16(bytes.data() + 2 * c) : 0;
        }
        if (out.put(l, row) != 0) break;
    }
    black_finalize(s);
    return out.result;
}
