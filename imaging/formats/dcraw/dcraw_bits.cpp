// The decoders' shared machinery: the bit reader, Huffman trees and differences, the black-level
// statistics and the linearisation curve.
#include <algorithm>
#include <cstring>

#include "dcraw_decode.h"

namespace {

// Appends one byte; past the stream's end a zero byte stands in. The reader reads ahead, so a
// stream that ends with its last code is no short read: only taking a stand-in bit is.
inline void append_byte(dc_bits* r) {
    uint8_t byte = 0;
    if (IOb_byte_read(r->buffer, &byte) != 1) {
        r->phantom += 8;
        byte = 0;
    } else if (byte == 0xFF && r->zero_after_ff) {
        uint8_t dropped = 0;
        IOb_byte_read(r->buffer, &dropped);  // a stuffed zero the stream's end took loses nothing
    }
    r->bits = r->bits << 8 | byte;
    r->valid += 8;
}

}  // namespace

void dc_bits_reset(dc_bits* r, IOb_buffer* buffer, bool zero_after_ff) {
    r->buffer = buffer;
    r->bits = 0;
    r->valid = 0;
    r->zero_after_ff = false;  // emptying and filling never drops bytes
    r->short_read = false;
    r->phantom = 0;
    while (r->valid < 25) append_byte(r);
    r->zero_after_ff = zero_after_ff;
}

uint32_t dc_bits_get(dc_bits* r, int32_t n) {
    if (n <= 0) return 0;
    const uint32_t value = (r->bits << (32 - r->valid)) >> (32 - n);
    r->valid -= n;
    // The stand-in bits are the last appended: fewer bits left than stand-ins means one was taken.
    if (r->valid < r->phantom) {
        r->short_read = true;
        r->phantom = std::max(r->valid, 0);
    }
    while (r->valid < 25) append_byte(r);
    return value;
}

int32_t huff_tree_build(dc_huff_pool* pool, const uint8_t* source, int32_t source_size) {
    std::memset(pool, 0, sizeof *pool);
    if (source_size < 16) return DCRAW_ERR(KR_E_INVALID_FILE_HEADER, source_size, 16);
    const uint8_t* counts = source;
    const uint8_t* symbols = source + 16;
    const int32_t symbol_count = source_size - 16;
    int32_t leaf = 0;
    // Depth-first, without recursion: each entry is a node to build and its depth.
    struct pending {
        int32_t node, depth;
    };
    pending stack[40];
    int32_t top = 0;
    pool->used = 1;
    stack[top++] = {0, 0};
    while (top > 0) {
        const pending p = stack[--top];
        int32_t k = 1, sum = counts[0];
        while (k <= 16 && sum <= leaf) {
            if (k == 16) {
                k = 17;
                break;
            }
            sum += counts[k];
            ++k;
        }
        dc_huff_node& node = pool->nodes[p.node];
        if (k > 16) continue;  // no code left: a leaf of value 0
        if (p.depth < k) {
            if (pool->used + 2 > DCRAW_HUFF_NODES)
                return dcraw_record(DCRAW_SOURCE, __LINE__, KR_E_INVALID_FILE_HEADER, 0, pool->used + 2,
                                    DCRAW_HUFF_NODES, "Error occure free_decode > first_decode + 2048");
            node.child[0] = pool->used++;
            node.child[1] = pool->used++;
            // The first child is built first: it goes on the stack last.
            stack[top++] = {node.child[1], p.depth + 1};
            stack[top++] = {node.child[0], p.depth + 1};
        } else {
            node.leaf = leaf < symbol_count ? symbols[leaf] : 0;
            ++leaf;
        }
    }
    return 0;
}

int32_t huff_leaf_get(dc_bits* r, const dc_huff_pool* pool) {
    const dc_huff_node* n = &pool->nodes[0];
    while (n->child[0] != 0) n = &pool->nodes[n->child[dc_bits_get(r, 1)]];
    return n->leaf;
}

int64_t huff_diff_get(dc_bits* r, const dc_huff_pool* pool) {
    const int32_t len = huff_leaf_get(r, pool) & 31;
    if (len == 0) return 0;
    if (len > 16) return 0;
    return dc_sign_extend(dc_bits_get(r, len), len);
}

void black_add(DCRaw_state* s, int64_t row, int64_t col, int64_t value) {
    const int32_t rows = s->cfa_pattern_rows, cols = s->cfa_pattern_cols;
    if (rows <= 0 || cols <= 0 || rows * cols > 16) return;
    const int64_t at = (row % rows) * cols + (col % cols);
    s->black_sums[at] += value;
    s->black_counts[at] += 1;
    s->black_pattern_rows = static_cast<int16_t>(rows);
    s->black_pattern_cols = static_cast<int16_t>(cols);
}

void black_finalize(DCRaw_state* s) {
    int32_t any = 0;
    for (int i = 0; i < 16; ++i) {
        if (s->black_counts[i] == 0) continue;
        s->black_sums[i] /= s->black_counts[i];
        any = 1;
    }
    s->black_present = any;
}

uint16_t* dc_curve_full(DCRaw_state* s) {
    if (s->tone_curve && s->tone_curve_entries == DCRAW_CURVE_SIZE) return s->tone_curve;
    auto* curve = static_cast<uint16_t*>(KR_MEMM_ALLOC(s->memory_tag, 2 * DCRAW_CURVE_SIZE));
    if (!curve) {
        DCRAW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, s->memory_tag, 2 * DCRAW_CURVE_SIZE);
        return nullptr;
    }
    for (int32_t i = 0; i < DCRAW_CURVE_SIZE; ++i) curve[i] = static_cast<uint16_t>(i);
    s->tone_curve = curve;  // a stored form before it goes with the state's tag
    s->tone_curve_entries = DCRAW_CURVE_SIZE;
    return curve;
}

int32_t kodak_curve_read(IOb_buffer* b, DCRaw_state* s) {
    // A curve the file cannot hold is not read from wherever the seek would stop. The sensor data's
    // start is checked before they are read, once for every loader (DCRAW_own_loader_read) and
    // for the lossless stream (DCRAW_lossless_decode).
    const bool curve_named = s->tone_curve_offset != 0 && s->tone_curve_length > 0;
    if (curve_named && (s->tone_curve_offset < 0 || s->tone_curve_offset >= b->end))
        return DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, s->tone_curve_offset, b->end);
    int32_t r = 0;
    if (!dc_curve_full(s)) r = KR_error_check();
    if (s->tone_curve && s->tone_curve_entries == DCRAW_CURVE_SIZE) {
        for (int32_t i = 0; i < DCRAW_CURVE_SIZE; ++i) s->tone_curve[i] = static_cast<uint16_t>(i);
        if (curve_named) {
            const int32_t n = std::min(s->tone_curve_length, DCRAW_CURVE_SIZE);
            s->tone_curve_length = n;
            IOb_seek64(b, s->tone_curve_offset, 0);
            int32_t i = 0;
            for (; i < n; ++i) {
                uint16_t v = 0;
                if (IOb_word_read(b, &v) != 1) break;
                s->tone_curve[i] = v;
            }
            // A curve cut short keeps what was read; the rest repeats its last value.
            for (int32_t j = i; i > 0 && j < DCRAW_CURVE_SIZE; ++j) s->tone_curve[j] = s->tone_curve[i - 1];
        }
    }
    IOb_seek64(b, s->data_offset, 0);
    return r;
}
