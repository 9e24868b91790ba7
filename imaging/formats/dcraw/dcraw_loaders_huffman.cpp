// The loaders whose data are coded run by run or by Huffman trees of the maker's: Nikon's coded
// NEF with its linearisation from the maker note, the Kodak run-length codes (grey and YCC), and
// Sony's column code.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "dcraw_dir.h"
#include "dcraw_loader_rows.h"
#include "model/dib_info.h"

namespace {

// The Nikon trees: 16 counts, then the symbols.
const uint8_t kNikonTrees[6][32] = {
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12, 0},
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 57, 90, 56, 39, 22, 5, 4, 3, 2, 1, 0, 11, 12, 12},
    {0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 4, 6, 3, 7, 2, 8, 1, 9, 0, 10, 11, 12},
    {0, 1, 4, 3, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 5, 6, 4, 7, 8, 3, 9, 2, 1, 0, 10, 11, 12, 13, 14},
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 8, 92, 75, 58, 41, 7, 6, 5, 4, 3, 2, 1, 0, 13, 14},
    {0, 1, 4, 2, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 7, 6, 8, 5, 9, 4, 10, 3, 11, 12, 2, 0, 1, 13, 14},
};

// Carries what nikon_curve_read found to the decoder: the starting predictors by row and column
// parity, the index into kNikonTrees, the row where the next tree takes over (0 for no change),
// and the curve that turns predicted values into samples.
struct nikon_params {
    int16_t vpred[2][2] = {};
    int32_t tree = 0;
    int32_t split_row = 0;
    std::vector<uint16_t> curve;  // 16385 entries
};

uint16_t get2_order(const uint8_t* p, bool little) {
    return little ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Reads the maker note's linearisation data (tag 150, else 140).
int32_t nikon_curve_read(IO_context* io, KR_memm_tag tag, DCRaw_state* s, nikon_params* p) {
    p->curve.resize(DCRAW_CURVE_SIZE + 1);
    // The curve starts as the identity, so the early returns with 0 leave a usable one when the
    // maker note or its tags are absent.
    for (int32_t i = 0; i <= DCRAW_CURVE_SIZE; ++i) p->curve[i] = static_cast<uint16_t>(i);
    if (s->maker_note_offset == 0) return 0;
    dc_order_keeper keep(io);
    const bool little = s->maker_note_byte_order == 0x4949;
    IO_byte_order_set(io, little ? IO_BYTE_ORDER_II : IO_BYTE_ORDER_MM);
    dc_dir d(io, tag, s->maker_note_offset, s->maker_note_base);
    if (!d.ok()) return 0;
    const TIF_ENTRY* e = d.find(150);
    int64_t start = 0;
    if (e && e->count > 0) {
        start = d.value_position(e) + 2;
    } else if ((e = d.find(140)) != nullptr && e->count > 0) {
        start = d.value_position(e) + 2112;
    } else {
        return 0;
    }
    const int64_t value_at = d.value_position(e);
    uint8_t head[2] = {};
    if (!dc_seek(io, value_at) || IO_read(io, head, 2) != 2) return DCRAW_ERR(KR_E_CANT_READ_FILE, value_at, 2);
    // These two header values move the start to 2112 bytes past the value, even when tag 150 was
    // found.
    if (head[0] == 0x49 || head[1] == 0x58) start = value_at + 2112;
    // The tree index is 0 or 2, and 3 or 5 for 14-bit data. Trees 1 and 4 are reached only through
    // split_row.
    p->tree = head[0] == 0x46 ? 2 : 0;
    if (s->bits_per_sample == 14) p->tree += 3;
    uint8_t fixed[10];
    // Ten bytes: four starting predictors of two bytes each, then the number of curve points.
    if (!dc_seek(io, start) || IO_read(io, fixed, 10) != 10) return DCRAW_ERR(KR_E_CANT_READ_FILE, start, 10);
    for (int i = 0; i < 4; ++i) p->vpred[i >> 1][i & 1] = static_cast<int16_t>(get2_order(fixed + 2 * i, little));
    const int32_t n = get2_order(fixed + 8, little);
    const int32_t max = (1 << s->bits_per_sample) & 0x7FFF;
    // The distance between stored points: 257 points at 12 bits give 4096 / 256 = 16. Fewer than
    // two points give 0, which avoids the division and also rules out the interpolated branch
    // below.
    const int32_t step = n >= 2 ? max / (n - 1) : 0;
    // At most 16385 points are read, so a stored count cannot make the read grow.
    const int32_t points = std::min(n, DCRAW_CURVE_SIZE + 1);
    std::vector<uint8_t> raw(static_cast<size_t>(2 * points));
    const int32_t got = points > 0 ? IO_read(io, raw.data(), 2 * points) : 0;
    if (got != 2 * points) return DCRAW_ERR(KR_E_CANT_READ_FILE, 2 * points, got);
    if (head[0] == 0x44 && head[1] == 0x20 && step > 0) {
        // The stored points are first set at multiples of step, and the gaps are filled
        // afterwards.
        for (int32_t j = 0; j < points && int64_t{j} * step <= DCRAW_CURVE_SIZE; ++j)
            p->curve[j * step] = get2_order(raw.data() + 2 * j, little);
        // The interpolation stays inside the 16385 entries when the step does not divide max.
        for (int32_t i = 0; i < max && i <= DCRAW_CURVE_SIZE; ++i) {
            const int32_t base = i - i % step, next = std::min(base + step, DCRAW_CURVE_SIZE);
            // Filling in place works because an index that is a multiple of step gets its own
            // value back, so the stored points survive. With step 16, curve[0] = 0 and curve[16] =
            // 64, entry 5 becomes 5 * 64 / 16 = 20.
            p->curve[i] =
                static_cast<uint16_t>(((step - i % step) * p->curve[base] + (i % step) * p->curve[next]) / step);
        }
        uint8_t split[2];
        // If this read fails, split_row stays 0 and a single tree serves the whole image.
        if (dc_seek(io, value_at + 562) && IO_read(io, split, 2) == 2) p->split_row = get2_order(split, little);
    } else if (head[0] != 0x46 && n >= 1 && n <= DCRAW_CURVE_SIZE + 1) {
        for (int32_t j = 0; j < n; ++j) p->curve[j] = get2_order(raw.data() + 2 * j, little);
    }
    return 0;
}

uint32_t read_ahead(const DCRaw_state* s) { return static_cast<uint32_t>(std::max(5 * s->bits_per_sample, 64)); }

// A Kodak run's bit store: lengths come in nibbles, bits in little-endian byte order.
struct kodak_run {
    // The next value sits in the low bits, and bits counts how many are valid. The 384 lengths fit
    // the longest run, 128 columns of three values in the YCC loader; the grey loader needs 256.
    uint64_t bitbuf = 0;
    int32_t bits = 0;
    uint8_t lengths[384] = {};
};

// Starts a run of n values: their lengths (n / 2 bytes, low nibble first). False on a short read.
bool kodak_run_start(IOb_buffer* b, kodak_run* run, int32_t n, bool* raw) {
    *raw = false;
    // Lengths are stored in pairs, so n must be even; both callers round it up.
    for (int32_t i = 0; i < n; i += 2) {
        uint8_t byte = 0;
        if (IOb_byte_read(b, &byte) != 1) return false;
        run->lengths[i] = byte & 15;
        run->lengths[i + 1] = byte >> 4;
        // A length above 12 marks a run that is not coded at all. The caller has to go back to the
        // start of the run and read it as packed words.
        if (run->lengths[i] > 12 || run->lengths[i + 1] > 12) *raw = true;
    }
    run->bitbuf = 0;
    run->bits = 0;
    // For such n the length bytes end two short of a multiple of four, and two data bytes fill the
    // gap: n = 12 has six length bytes and two of data. They become the first 16 bits of the
    // store.
    if (n % 8 == 4) {
        uint8_t hi = 0, lo = 0;
        IOb_byte_read(b, &hi);
        IOb_byte_read(b, &lo);
        run->bitbuf = uint64_t{hi} << 8 | lo;
        run->bits = 16;
    }
    return true;
}

int32_t kodak_diff(IOb_buffer* b, kodak_run* run, int32_t len) {
    if (run->bits < len) {
        for (int32_t k = 0; k < 32; k += 8) {
            uint8_t byte = 0;
            IOb_byte_read(b, &byte);
            // Each refill adds 32 bits as two 16-bit words, the lower word first and each with its
            // high byte first: 12 34 56 78 in hex becomes 0x56781234. Fewer than len bits are left
            // at that point, so the store cannot overflow 64 bits.
            run->bitbuf += uint64_t{byte} << (run->bits + (k ^ 8));
        }
        run->bits += 32;
    }
    // A length of 0 makes the mask 0 and takes no bits.
    const uint32_t d = static_cast<uint32_t>(run->bitbuf & (0xFFFFu >> (16 - len)));
    run->bitbuf >>= len;
    run->bits -= len;
    return dc_sign_extend(d, len);
}

}  // namespace

// Reads the maker note first, then builds the tree, and only then seeks the buffer to the sensor
// data, since nikon_curve_read moves the same stream. Prediction runs by row and column parity
// from the stored starting values, and the curve is applied on output only, never to the
// predictors.
int64_t nikon_huffman_load_raw(const dc_load& l) {
    DCRaw_state* s = l.s;
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    nikon_params p;
    if (const int32_t r = nikon_curve_read(l.io, l.tag, s, &p); r != 0) return r;
    auto pool = std::make_unique<dc_huff_pool>();
    const int32_t tree = std::clamp(p.tree, 0, 5);
    if (const int32_t r = huff_tree_build(pool.get(), kNikonTrees[tree], 32); r != 0) return r;
    IOb_scope scope(l.io, l.tag, read_ahead(s), IOB_MODE_READ);
    IOb_buffer* b = scope.get();
    IOb_seek64(b, s->data_offset, 0);
    dc_bits bits;
    dc_bits_reset(&bits, b, false);
    int16_t hpred[2] = {};
    for (int64_t row = 0; row < s->height; ++row) {
        // The tree changes in the middle of the stream while the bit reader and the predictors
        // carry on. The test tree < 5 keeps tree + 1 inside the table.
        if (p.split_row != 0 && row == p.split_row && tree < 5) {
            if (const int32_t r = huff_tree_build(pool.get(), kNikonTrees[tree + 1], 32); r != 0) return r;
        }
        for (int64_t c = 0; c < s->raw_width; ++c) {
            const int32_t leaf = huff_leaf_get(&bits, pool.get());
            // The low four bits of a leaf give the length of the difference, the upper ones how
            // many of its low bits were left out of the file.
            const int32_t len = leaf & 15, shl = leaf >> 4;
            const int32_t x = len > shl ? static_cast<int32_t>(dc_bits_get(&bits, len - shl)) : 0;
            // Half a step replaces the missing low bits. Leaf 57 has len 9 and shl 3, so six bits
            // are read: x = 40 gives 324, and x = 10 gives 84, which lacks the top bit and becomes
            // 84 - 512 = -428.
            int32_t diff = ((2 * x + 1) << shl) >> 1;
            if (len > 0 && (diff & (1 << (len - 1))) == 0) diff -= (1 << len) - (shl == 0 ? 1 : 0);
            if (c < 2) {
                p.vpred[row & 1][c] = static_cast<int16_t>(p.vpred[row & 1][c] + diff);
                hpred[c] = p.vpred[row & 1][c];
            } else {
                hpred[c & 1] = static_cast<int16_t>(hpred[c & 1] + diff);
            }
            const int64_t xo = c - s->left_margin;
            // The mask keeps the index within 0 to 16383 even when the prediction has gone
            // negative.
            if (xo >= 0 && xo < s->width) out.row[xo] = p.curve[hpred[c & 1] & 0x3FFF];
        }
        if (out.put_coded(l, bits, row, s->raw_width) != 0) return out.result;
    }
    if (s->camera_code != 66) black_finalize(s);
    return out.result;
}

// Rows are coded in runs of at most 256 columns, and each run is either differences or plain
// 12-bit samples. A width of 600 gives runs of 256, 256 and 88.
int64_t kodak_compressed_load_raw(const dc_load& l) {
    DCRaw_state* s = l.s;
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    IOb_scope scope(l.io, l.tag, read_ahead(s), IOB_MODE_READ);
    IOb_buffer* b = scope.get();
    if (const int32_t r = kodak_curve_read(b, s); r != 0) return r;
    kodak_run run;
    for (int64_t row = 0; row < s->height; ++row) {
        bool raw = false;
        int32_t pred[2] = {};
        uint16_t words[6] = {};
        for (int64_t c = 0; c < s->width; ++c) {
            if (c % 256 == 0) {
                const int32_t n = static_cast<int32_t>(std::min<int64_t>(s->width - c, 256));
                // Remembered before the lengths are read, because in an uncoded run those bytes
                // are already sample data and must be read again.
                const int64_t back = IOb_tell64(b);
                if (!kodak_run_start(b, &run, n + (n & 1), &raw)) return DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, 1, row);
                pred[0] = pred[1] = 0;
                if (raw) IOb_seek64(b, back, 0);
            }
            int32_t value = 0;
            if (raw) {
                const int64_t m = c % 8;
                if (m == 0)
                    for (uint16_t& w : words) IOb_word_read(b, &w);
                if (m == 0) {
                    // Six words hold eight samples. The top four bits of words 0, 2, 4 make sample
                    // 0, those of words 1, 3, 5 make sample 1, and the low 12 bits make samples 2
                    // to 7. Words 0xA123, 0xB456, 0xC789 at 0, 2, 4 give sample 0 = 0xABC and
                    // sample 2 = 0x123.
                    value = (words[0] >> 12) << 8 | (words[2] >> 12) << 4 | words[4] >> 12;
                } else if (m == 1) {
                    value = (words[1] >> 12) << 8 | (words[3] >> 12) << 4 | words[5] >> 12;
                } else {
                    value = words[m - 2] & 0xFFF;
                }
            } else {
                pred[c & 1] += kodak_diff(b, &run, run.lengths[c % 256]);
                value = pred[c & 1];
            }
            out.row[c] = dc_curve(s, value);
        }
        if (out.put(l, row) != 0) break;
    }
    return out.result;
}

// Decodes two rows together, because each two by two cell has four luma differences and shares one
// cb and one cr. Both rows are buffered and then delivered one after the other.
int64_t kodak_ycc_load_raw(const dc_load& l) {
    DCRaw_state* s = l.s;
    dc_rows first, second;
    if (!first.init(l, 3) || !second.init(l, 3)) return first.result ? first.result : second.result;
    IOb_scope scope(l.io, l.tag, read_ahead(s), IOB_MODE_READ);
    IOb_buffer* b = scope.get();
    if (const int32_t r = kodak_curve_read(b, s); r != 0) return r;
    kodak_run run;
    for (int64_t r = 0; r < s->height; r += 2) {
        int32_t y1 = 0, y3 = 0, cb = 0, cr = 0, at = 0;
        for (int64_t c = 0; c < s->width; c += 2) {
            if (c % 128 == 0) {
                // Six values for two columns make three a column, rounded to a multiple of four:
                // ten columns left give 32 lengths, of which 30 are used.
                const int32_t n = static_cast<int32_t>(std::min<int64_t>(((s->width - c) * 3 + 3) & ~int64_t{3}, 384));
                bool raw = false;
                if (!kodak_run_start(b, &run, n, &raw)) return DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, 1, r);
                y1 = y3 = cb = cr = 0;
                at = 0;
            }
            int32_t d[6];
            for (int32_t& v : d) v = kodak_diff(b, &run, run.lengths[at++ % 384]);
            // Luma is chained along each row separately, y0 and y1 above, y2 and y3 below. From
            // zero, differences 10, 2, 8, 1, 3, -4 give luma 10, 12, 8, 9, and the first pixel is
            // 6, 10, 13 before the curve.
            const int32_t y0 = d[0] + y1;
            y1 = d[1] + y0;
            const int32_t y2 = d[2] + y3;
            y3 = d[3] + y2;
            cb += d[4];
            cr += d[5];
            const int32_t ys[4] = {y0, y1, y2, y3};
            for (int32_t k = 0; k < 4; ++k) {
                const int64_t col = c + (k & 1);
                // At an odd width the right half of the last cell is decoded but has no column to
                // go to.
                if (col >= s->width) continue;
                uint16_t* px = (k < 2 ? first : second).row.data() + 3 * col;
                const int32_t values[3] = {ys[k] + cr, ys[k], ys[k] + cb};
                // Sums can go below zero, and those become 0 without reaching the curve.
                for (int i = 0; i < 3; ++i) px[i] = values[i] <= 0 ? 0 : dc_curve(s, values[i]);
            }
        }
        if (first.put(l, r) != 0) return first.result;
        if (r + 1 < s->height && second.put(l, r + 1) != 0) return second.result;
    }
    return 0;
}

// Columns are stored from right to left, and inside a column the even rows come before the odd
// ones. One running sum links all samples across column borders, so every column is decoded, even
// those beyond the image width.
int64_t sony_arw_raw(const dc_load& l) {
    DCRaw_state* s = l.s;
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    // The columns come one after another: the image is gathered whole, then delivered by rows.
    std::vector<uint16_t> image, column;
    if (!dc_vector_resize(image, static_cast<uint64_t>(s->width) * static_cast<uint64_t>(s->height), &out.result) ||
        !dc_vector_resize(column, static_cast<uint64_t>(s->height) + 1, &out.result))
        return out.result;
    IOb_scope scope(l.io, l.tag, read_ahead(s), IOB_MODE_READ);
    IOb_buffer* b = scope.get();
    IOb_seek64(b, s->data_offset, 0);
    dc_bits bits;
    dc_bits_reset(&bits, b, false);
    uint16_t sum = 0;
    for (int64_t c = s->raw_width - 1; c >= 0; --c) {
        for (int64_t r = 0; r <= s->raw_height; r += 2) {
            // At the end of the even rows r goes back to 1: a raw height of 4 gives the rows 0, 2,
            // 1, 3.
            if (r == s->raw_height) r = 1;
            // The two bits 3, 2, 1 give lengths 1, 2, 3, and 0 gives 4. Length 3 has one more bit
            // that can turn it into 0, and length 4 grows by one for each zero bit that follows.
            // At 17 the search stops and the difference counts as 0.
            int32_t len = 4 - static_cast<int32_t>(dc_bits_get(&bits, 2));
            if (len == 3 && dc_bits_get(&bits, 1)) len = 0;
            if (len == 4)
                while (len < 17 && !dc_bits_get(&bits, 1)) ++len;
            const int32_t diff = len > 0 && len <= 16 ? dc_sign_extend(dc_bits_get(&bits, len), len) : 0;
            sum = static_cast<uint16_t>(sum + diff);
            if (r < s->height) column[r] = sum;
        }
        // Nothing has been delivered at this point, so running out of bits yields no rows at all.
        if (bits.short_read) return DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, c, s->raw_height);
        if (c < s->width)
            for (int64_t y = 0; y < s->height; ++y) image[y * s->width + c] = column[y];
    }
    for (int64_t y = 0; y < s->height; ++y) {
        std::copy(image.begin() + y * s->width, image.begin() + (y + 1) * s->width, out.row.begin());
        out.put(l, y);
    }
    return out.result;
}
