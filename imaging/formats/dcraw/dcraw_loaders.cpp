// The loaders of bare and packed sensor layouts: 16-bit words, 12-bit groups, the 10-bit Canon
// layouts, Panasonic blocks, the Fuji diagonal and the Kodak byte curve. Each hands its rows to
// the load one at a time; a row that cannot be read is recorded, never passed off as read.
#include <algorithm>
#include <vector>

#include "dcraw_loader_rows.h"
#include "io/io_exchange.h"

// Unpacks sensor layouts that are stored as plain words, fixed bit groups, small predicted blocks
// or curve indices, and delivers them as rows of 16-bit samples. Each loader sizes its row with
// init first and ends with out.result if that fails, then reads, unpacks and calls put row by row.
// The loaders that read l.io directly make no absolute seek, so the stream must already stand at
// the data. Loaders with masked columns pass those samples to black_add and call black_finalize
// after the loop. Short reads are handled loop by loop: some end the load, others record the
// failure and go on.
int64_t DCRAW_unpacked_16_load_raw(const dc_load& l, int32_t shift) {
    DCRaw_state* s = l.s;
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    IO_seek(l.io, 2 * (int64_t{s->top_margin} * s->raw_width + s->left_margin), OS_SEEK_CURRENT);
    // The row's sample words as stored (a row length padded for the page would shear odd widths).
    const int64_t length = 2 * s->width;
    // Bytes to skip after each row, set only for the listed camera codes; for the rest the next
    // row follows directly. With raw_width 3010 and width 3000 the gap is 20 bytes, and 18 for
    // code 501.
    int64_t gap = 0;
    const int32_t c = s->camera_code;
    if (c == 13 || c == 21 || c == 66 || (c >= 252 && c <= 259) || c == 611) gap = 2 * (s->raw_width - s->width);
    if (c == 501) gap = 2 * (s->raw_width - s->width) - 2;
    uint32_t order = 0;
    IO_byte_order_get(l.io, &order);
    // Code 501 is read high byte first whatever order the stream reports. The bytes are joined by
    // hand below, so the result does not depend on the host's own order.
    const bool swap = c == 501 || order == IO_BYTE_ORDER_MM;
    std::vector<uint8_t> bytes;
    if (!dc_vector_resize(bytes, static_cast<size_t>(length), &out.result)) return out.result;
    bool failed = false;
    for (int64_t row = 0; row < s->height; ++row) {
        const int32_t got = IO_read(l.io, bytes.data(), static_cast<int32_t>(length));
        if (gap > 0) IO_seek(l.io, gap, OS_SEEK_CURRENT);
        if (got != length) {
            // The stream ended: the rows after it cannot be read either, and one record says so.
            out.result = DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, length, got);
            break;
        }
        for (int64_t x = 0; x < s->width; ++x) {
            const uint8_t lo = bytes[2 * x], hi = bytes[2 * x + 1];
            const uint16_t v = swap ? static_cast<uint16_t>(lo << 8 | hi) : static_cast<uint16_t>(hi << 8 | lo);
            out.row[x] = static_cast<uint16_t>(v >> shift);
        }
        // Once put refuses a row, no further row is delivered, but the loop still reads to the
        // end. The refusal stays in out.result unless a later short read replaces it.
        if (!failed && out.put(l, row) != 0) failed = true;
    }
    return out.result;
}

// Ten 12-bit samples take 15 bytes and a filler byte, hence the 16 / 10 in the row size. A raw
// width of 3360 gives 5376 bytes. A short row ends the load at once, with the earlier rows already
// delivered.
int64_t olympus_packed_12_load_raw(const dc_load& l) {
    DCRaw_state* s = l.s;
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    const int64_t stored = s->raw_width * 16 / 10;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> raw;
    // The two spare entries let the pair loop write raw[col + 1] when raw_width is odd.
    if (!dc_vector_resize(bytes, static_cast<size_t>(stored), &out.result) ||
        !dc_vector_resize(raw, static_cast<size_t>(s->raw_width) + 2, &out.result))
        return out.result;
    for (int64_t row = 0; row < s->top_margin + s->height; ++row) {
        const int32_t got = IO_read(l.io, bytes.data(), static_cast<int32_t>(stored));
        if (got != stored) return DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, stored, got);
        // Rows of the top margin are read only to move the stream forward, so the row index given
        // to put starts again at 0 below them.
        if (row < s->top_margin) continue;
        int64_t used = 0;
        for (int64_t col = 0; col + 1 < s->raw_width + 1 && used < stored; col += 2) {
            // Every sixteenth byte is filler. After five triples used is 15, so it steps to 16
            // before the next triple is taken.
            if (used % 16 == 15) ++used;
            if (used + 3 > stored) break;
            const uint8_t b0 = bytes[used], b1 = bytes[used + 1], b2 = bytes[used + 2];
            used += 3;
            // The low bits come first: bytes 0x34, 0x12, 0xAB give 0x234 and then 0xAB1.
            raw[col] = static_cast<uint16_t>(((b1 << 8) | b0) & 0xFFF);
            raw[col + 1] = static_cast<uint16_t>(((b2 << 4) | (b1 >> 4)) & 0xFFF);
        }
        for (int64_t x = 0; x < s->width; ++x) {
            const int64_t col = x + s->left_margin;
            out.row[x] = col < s->raw_width ? raw[col] : 0;
        }
        if (out.put(l, row - s->top_margin) != 0) return out.result;
    }
    return out.result;
}

// Each stored row is 1120 bytes, that is 112 groups of ten bytes holding eight 10-bit samples, 896
// in all. The rows are interlaced, and the samples right of the image width serve as black.
int64_t canon_600_load_raw(const dc_load& l) {
    DCRaw_state* s = l.s;
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    constexpr int32_t kBytes = 1120, kSamples = 896;
    IOb_scope scope(l.io, l.tag, kBytes, IOB_MODE_READ);
    IOb_buffer* b = scope.get();
    uint16_t samples[kSamples];
    int64_t r = 0;
    for (int64_t step = 0; step < s->height; ++step) {
        const uint8_t* p = IOb_read_get(b, kBytes);
        if (!p) {
            out.result = DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, kBytes, step);
            break;
        }
        for (int32_t g = 0; g < kBytes / 10; ++g, p += 10) {
            uint16_t* o = samples + 8 * g;
            // Bytes 0 and 2 to 8 hold the upper eight bits of the samples, bytes 1 and 9 the lower
            // two. Byte 1 serves samples 0 to 3 from its top bits down, byte 9 serves samples 4 to
            // 7 from its low bits up. With p[0] = 0x80 and p[1] = 0xC0, o[0] is 0x203.
            o[0] = static_cast<uint16_t>(p[0] << 2 | p[1] >> 6);
            o[1] = static_cast<uint16_t>(p[2] << 2 | ((p[1] >> 4) & 3));
            o[2] = static_cast<uint16_t>(p[3] << 2 | ((p[1] >> 2) & 3));
            o[3] = static_cast<uint16_t>(p[4] << 2 | (p[1] & 3));
            o[4] = static_cast<uint16_t>(p[5] << 2 | (p[9] & 3));
            o[5] = static_cast<uint16_t>(p[6] << 2 | ((p[9] >> 2) & 3));
            o[6] = static_cast<uint16_t>(p[7] << 2 | ((p[9] >> 4) & 3));
            o[7] = static_cast<uint16_t>(p[8] << 2 | p[9] >> 6);
        }
        for (int64_t x = 0; x < s->width && x < kSamples; ++x) out.row[x] = samples[x];
        for (int64_t x = s->width; x < kSamples; ++x) black_add(s, step, x, samples[x]);
        if (r < s->height && out.put(l, r) != 0) break;
        // Even rows come first, then r goes back to 1 for the odd ones. A height of 5 gives the
        // rows 0, 2, 4, 1, 3.
        r += 2;
        if (r > s->height) r = 1;
    }
    black_finalize(s);
    return out.result;
}

// Eight 10-bit samples are packed into ten bytes that form five little-endian 16-bit words, each
// read from its top bit down. The columns from width to raw_width go to black_add.
int64_t canon_a5_load_raw(const dc_load& l) {
    DCRaw_state* s = l.s;
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    const int64_t stored = s->raw_width * 10 / 8;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> raw;
    if (!dc_vector_resize(bytes, static_cast<size_t>(stored) + 10, &out.result) ||
        !dc_vector_resize(raw, static_cast<size_t>(s->raw_width) + 8, &out.result))
        return out.result;
    for (int64_t row = 0; row < s->height; ++row) {
        const int32_t got = IO_read(l.io, bytes.data(), static_cast<int32_t>(stored));
        if (got != stored) {
            // Recorded once: the rows after the end are delivered as they stand.
            if (out.result == 0) out.result = DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, stored, got);
        } else {
            for (int64_t g = 0; 10 * g + 10 <= stored; ++g) {
                const uint8_t* p = bytes.data() + 10 * g;
                uint16_t* o = raw.data() + 8 * g;
                // The high byte of each word comes second, so p[1] leads p[0]. The mask drops bits
                // that belong to the sample before: with p[0] = 0x41 and p[1] = 0x80, o[0] is
                // 0x201 and o[1] starts from 0x010.
                o[0] = static_cast<uint16_t>((p[1] << 2 | p[0] >> 6) & 0x3FF);
                o[1] = static_cast<uint16_t>((p[0] << 4 | p[3] >> 4) & 0x3FF);
                o[2] = static_cast<uint16_t>((p[3] << 6 | p[2] >> 2) & 0x3FF);
                o[3] = static_cast<uint16_t>((p[2] << 8 | p[5]) & 0x3FF);
                o[4] = static_cast<uint16_t>((p[4] << 2 | p[7] >> 6) & 0x3FF);
                o[5] = static_cast<uint16_t>((p[7] << 4 | p[6] >> 4) & 0x3FF);
                o[6] = static_cast<uint16_t>((p[6] << 6 | p[9] >> 2) & 0x3FF);
                o[7] = static_cast<uint16_t>((p[9] << 8 | p[8]) & 0x3FF);
            }
        }
        // After a short read raw still holds the last row that was decoded, or zeros if there was
        // none, and that is what is delivered and counted as black.
        for (int64_t x = 0; x < s->width; ++x) out.row[x] = x < s->raw_width ? raw[x] : 0;
        for (int64_t x = s->width; x < s->raw_width; ++x) black_add(s, row, x, raw[x]);
        // The return value is not needed here, because put stores a refusal in out.result and the
        // loop goes on either way.
        out.put(l, row);
    }
    black_finalize(s);
    return out.result;
}

// Every 16-byte block codes 14 pixels in exactly 128 bits: two 12-bit seeds, twelve 8-bit deltas
// and four 2-bit shifts. Even and odd pixels are predicted separately, and nothing carries over
// from one block to the next.
int64_t panasonic_block_load_raw(const dc_load& l) {
    DCRaw_state* s = l.s;
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    IOb_scope scope(l.io, l.tag, static_cast<uint32_t>(std::clamp<int64_t>(s->width / 4, 64, 1 << 20)), IOB_MODE_READ);
    IOb_buffer* b = scope.get();
    // The bytes past 16 stay zero and keep block[at + 1] inside the array for any at up to 15.
    uint8_t block[18] = {};
    int32_t position = 0;
    bool cut = false;
    const auto bits = [&](int32_t n) -> int32_t {
        if (position == 0) {
            const uint8_t* p = IOb_read_get(b, 16);
            if (p) {
                std::copy(p, p + 16, block);
            } else {
                std::fill(block, block + 16, 0);
                cut = true;
            }
        }
        // Bits are taken from the end of the block downwards. The first 12-bit request moves
        // position from 0 to 116, which is the top of bytes 14 and 15. When all 128 bits are used
        // position is 0 again, and that triggers the next read, so a change to the field sizes
        // would break the block alignment.
        position = (position - n) & 127;
        const int32_t at = position >> 3;
        return ((block[at] | block[at + 1] << 8) >> (position & 7)) & ~(-1 << n);
    };
    const int64_t blocks = (s->raw_width + 13) / 14;
    bool delivering = true;
    for (int64_t row = 0; row < s->height; ++row) {
        for (int64_t k = 0; k < blocks; ++k) {
            int32_t pred[2] = {}, nz[2] = {}, sh = 0;
            for (int32_t i = 0; i < 14; ++i) {
                const int32_t p = i & 1;
                if (i < 2) {
                    pred[i] = nz[i] = bits(12);
                } else {
                    // A new shift comes before pixels 2, 5, 8 and 11. The codes 0, 1, 2, 3 give
                    // shifts of 0, 1, 2 and 4.
                    if (i % 3 == 2) sh = 4 >> (3 - bits(2));
                    const int32_t j = bits(8);
                    if (j != 0) {
                        // The delta is centred on 0x80 and scaled by the shift: pred 1000, sh 2
                        // and j 130 give 1000 - 512 + 520 = 1008. A j of 0 leaves the prediction
                        // alone. If the seed was zero, the first non-zero j becomes the value
                        // itself, unscaled.
                        pred[p] -= 0x80 << sh;
                        if (pred[p] < 0 || sh == 4) pred[p] &= ~(-1 << sh);
                        pred[p] += nz[p] != 0 ? j << sh : j;
                        nz[p] = 1;
                    }
                }
                const int64_t col = 14 * k + i;
                if (col < s->width) out.row[col] = static_cast<uint16_t>(pred[p]);
            }
        }
        // A block that could not be read was decoded as zeros, so the whole row is dropped before
        // it reaches put.
        if (cut) return DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, 16, row);
        if (delivering && out.put(l, row) != 0) delivering = false;
    }
    return out.result;
}

// Stored rows run diagonally across the image, so one of them touches many output rows. The
// samples are therefore placed in a full image first and delivered afterwards. Cells that no
// sample reaches stay zero.
int64_t fuji_diagonal_load_raw(const dc_load& l) {
    DCRaw_state* s = l.s;
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    std::vector<uint16_t> image, stored;
    const uint64_t cells = static_cast<uint64_t>(s->height) * static_cast<uint64_t>(s->width);
    if (!dc_vector_resize(image, cells, &out.result) ||
        !dc_vector_resize(stored, static_cast<size_t>(s->fuji_raw_width), &out.result))
        return out.result;
    IO_seek(l.io, 2 * (s->fuji_top_margin * s->fuji_raw_width + s->fuji_left_margin), OS_SEEK_CURRENT);
    const int64_t wide = s->fuji_layout != 1 ? s->fuji_width * 2 : s->fuji_width;
    const int32_t bytes = static_cast<int32_t>(2 * s->fuji_raw_width);
    uint32_t order = 0;
    IO_byte_order_get(l.io, &order);
    for (int64_t r = 0; r < s->fuji_raw_height; ++r) {
        if (IO_read(l.io, stored.data(), bytes) != bytes) {
            out.result = DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, bytes, r);
            break;
        }
        auto* p = reinterpret_cast<uint8_t*>(stored.data());
        for (int64_t c = 0; c < wide && c < s->fuji_raw_width; ++c) {
            // Samples in the stream's byte order; the S2Pro stores them the other way round.
            const uint8_t b0 = p[2 * c], b1 = p[2 * c + 1];
            const bool big = (order == IO_BYTE_ORDER_MM) != (s->camera_code == 351);
            const uint16_t v = big ? static_cast<uint16_t>(b0 << 8 | b1) : static_cast<uint16_t>(b1 << 8 | b0);
            int64_t row2, col2;
            if (s->fuji_layout > 0) {
                row2 = r / 2 - c;
                col2 = c + (r + 1) / 2;
            } else {
                // With fuji_layout 0 and fuji_width 4, the samples c = 0, 1, 2 of stored row 0
                // land at (3, 0), (3, 1) and (2, 1), given as row and column. The path climbs to
                // the right, and fuji_width - 1 keeps its row from going negative.
                row2 = r - c / 2;
                col2 = r + (c + 1) / 2;
            }
            row2 += s->fuji_width - 1;
            int64_t ty = row2, tx = col2;
            if (s->camera_code == 351) {
                // Code 351 swaps the axes and mirrors one. The edge values ty = height and tx =
                // width can occur here and are dropped by the range test below.
                ty = std::min(col2, s->height);
                tx = s->width - row2;
            }
            if (ty >= 0 && ty < s->height && tx >= 0 && tx < s->width) image[ty * s->width + tx] = v;
        }
    }
    // This also runs after a short read, so the part that was placed is still delivered.
    for (int64_t y = 0; y < s->height; ++y) {
        std::copy(image.begin() + y * s->width, image.begin() + (y + 1) * s->width, out.row.begin());
        if (out.put(l, y) != 0) break;
    }
    return out.result;
}

// Each byte is an index into a tone curve that precedes the pixels in the same buffer. The curve
// must be read first, both to fill it and to bring the buffer to the first row.
int64_t kodak_easy_load_raw(const dc_load& l) {
    DCRaw_state* s = l.s;
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    IOb_scope scope(l.io, l.tag, static_cast<uint32_t>(std::clamp<int64_t>(s->raw_width, 64, 1 << 20)), IOB_MODE_READ);
    IOb_buffer* b = scope.get();
    if (const int32_t r = kodak_curve_read(b, s); r != 0) return r;
    std::vector<uint8_t> bytes;
    if (!dc_vector_resize(bytes, static_cast<size_t>(s->raw_width), &out.result)) return out.result;
    for (int64_t row = 0; row < s->height; ++row) {
        if (IOb_read(b, bytes.data(), static_cast<uint32_t>(s->raw_width)) != 1 && out.result == 0)
            out.result = DCRAW_ERR(KR_E_CANT_READ_FILE, 1, row);
        for (int64_t c = 0; c < s->raw_width; ++c) {
            const uint16_t v = dc_curve(s, bytes[c]);
            const int64_t x = c - s->left_margin;
            if (x >= 0 && x < s->width)
                out.row[x] = v;
            else if (x >= s->width)
                black_add(s, row, c, v);
        }
        out.put(l, row);
    }
    if (s->width < s->raw_width && s->camera_code != 176) black_finalize(s);
    return out.result;
}
