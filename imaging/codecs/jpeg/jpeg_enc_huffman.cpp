// Huffman tables of the encoder: the standard tables, optimal code lengths from symbol counts,
// code tables, and DHT segments.
#include <cstring>

#include "jpeg_encoder.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

// BITS[1..16] then HUFFVAL of the four standard tables (DC luminance and chrominance, AC
// luminance and chrominance).
const uint8_t kDcLuma[28] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t kDcChroma[28] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t kAcLuma[178] = {
    0,    2,    1,    3,    3,    2,    4,    3,    5,    5,    4,    4,    0,    0,    1,    0x7d, 0x01, 0x02,
    0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32,
    0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09,
    0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85,
    0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4,
    0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const uint8_t kAcChroma[178] = {
    0,    2,    1,    2,    4,    4,    3,    4,    7,    5,    4,    4,    0,    1,    2,    0x77, 0x00, 0x01,
    0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81,
    0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16,
    0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a,
    0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3,
    0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Codes are canonical: they follow from the counts per length and the order of the values alone.
// Only the entries of listed symbols are written, so the caller must clear the table beforehand.
// Both checks come before the first write, and a refused table is left as it was.
int32_t codes_build(JpegHuffmanCode* table, const uint8_t* bits16, const uint8_t* values) {
    int32_t sum = 0;
    for (int i = 0; i < 16; ++i) sum += bits16[i];
    // A symbol is one byte, so more than 256 codes cannot be distinct, and the loop below would
    // read past the 256 values a caller's buffer holds.
    if (sum > 256) return KR_FAIL_TEXT(KR_E_INVALID_HUFFMAN_TABLE, sum, 0, "Invalid Huffman table");
    // Counts that describe more codes than their lengths hold would give two symbols one code, and
    // counts that fill the code space exactly give one symbol the all-ones code, which a decoder
    // cannot tell from fill bits and refuses.
    uint64_t kraft = 0;
    // A code of len bits covers 2^(16 - len) of the 65536 patterns of 16 bits. One code of 2 bits
    // and three of 3 bits cover 16384 + 3 * 8192 = 40960, which passes.
    for (int len = 1; len <= 16; ++len) kraft += uint64_t{bits16[len - 1]} << (16 - len);
    if (kraft >= (uint64_t{1} << 16)) return KR_FAIL_TEXT(KR_E_INVALID_HUFFMAN_TABLE, sum, 1, "Invalid Huffman table");
    uint32_t code = 0;
    int32_t k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < bits16[len - 1]; ++i, ++k) {
            table[values[k]].length = len;
            // Kept to its length here, so that the coder can put it out unmasked.
            table[values[k]].code = static_cast<uint16_t>(code++ & ((1u << len) - 1));
        }
        // Runs for lengths without codes too, since the next code must be extended to its own
        // length. With one code of 2 bits and three of 3 bits, 00 is followed by 1 << 1, giving
        // 010, 011 and 100.
        code <<= 1;
    }
    return 0;
}

}  // namespace

int32_t JPEG_huffman_codes_from_spec(JpegHuffmanCode* table, const uint8_t* bits_and_values) {
    return codes_build(table, bits_and_values, bits_and_values + 16);
}

// bits is indexed by code length, so its entry 0 is skipped to give codes_build the count for
// length 1 first. JPEG_huffman_lengths_optimal must have filled bits and values.
int32_t JPEG_huffman_codes_from_stats(JpegHuffmanCode* table, const JpegHuffmanStats* stats) {
    return codes_build(table, stats->bits + 1, stats->values);
}

// Turns s->freq into size, bits, values, value_count and longest. It works on a copy, because
// merging destroys the counts. With no symbol counted, no merge happens and the table comes out
// empty.
int32_t JPEG_huffman_lengths_optimal(JpegHuffmanStats* s) {
    int32_t freq[257];
    std::memcpy(freq, s->freq, sizeof freq);
    // A reserved symbol outside the byte range, which takes part in the merging so that one code
    // can be given up later. It also gives a lone real symbol a partner: both get size 1, and
    // after the removal below one code of 1 bit remains.
    freq[256] = 1;
    for (int i = 0; i < 257; ++i) {
        s->size[i] = 0;
        s->link[i] = -1;
    }
    // The symbols still counted, in rising order: the two least frequent (the lower symbol first
    // among equals) are merged until one is left; the merged-away one leaves the list.
    int16_t live[257];
    int32_t count = 0;
    for (int i = 0; i < 257; ++i)
        if (freq[i] > 0) live[count++] = static_cast<int16_t>(i);
    for (;;) {
        int v1 = -1, v2 = -1, at2 = -1;
        for (int j = 0; j < count; ++j)
            if (v1 < 0 || freq[live[j]] < freq[v1]) v1 = live[j];
        for (int j = 0; j < count; ++j)
            if (live[j] != v1 && (v2 < 0 || freq[live[j]] < freq[v2])) {
                v2 = live[j];
                at2 = j;
            }
        // Only one tree is left, so the sizes are final.
        if (v2 < 0) break;
        freq[v1] += freq[v2];
        freq[v2] = 0;
        // Closing the gap keeps the list in rising symbol order, on which the choice among equal
        // counts depends.
        std::memmove(live + at2, live + at2 + 1, sizeof(live[0]) * static_cast<size_t>(count - at2 - 1));
        --count;
        // Merging two trees puts every symbol in both one bit deeper. link chains the symbols of a
        // tree, ending at -1: the walk lengthens v1's chain, hangs v2's chain on its end, then
        // lengthens that one.
        int i = v1;
        ++s->size[i];
        while (s->link[i] >= 0) {
            i = s->link[i];
            ++s->size[i];
        }
        s->link[i] = v2;
        i = v2;
        ++s->size[i];
        while (s->link[i] >= 0) {
            i = s->link[i];
            ++s->size[i];
        }
    }
    int32_t bits[33] = {};
    for (int i = 0; i < 257; ++i)
        if (s->size[i] > 0 && s->size[i] <= 32) ++bits[s->size[i]];
    // JPEG codes have at most 16 bits. Working from the longest length down matters, because each
    // step adds a code at i - 1 that may itself still be too long.
    for (int i = 32; i > 16; --i) {
        while (bits[i] > 0) {
            int j = i - 2;
            while (j > 0 && bits[j] == 0) --j;
            if (bits[i] == 1) {
                bits[i] = 0;
                ++bits[j + 1];
            } else {
                // Two codes of length i share a prefix: one takes that prefix, and the other joins
                // a shorter code of length j, which splits into two of j + 1. The number of codes
                // and the code space used stay the same. With bits[17] = 2, bits[15] = 0 and
                // bits[14] = 1, the result is one code of 16 bits, two of 15 and none of 14.
                bits[i] -= 2;
                bits[i - 1] += 1;
                bits[j + 1] += 2;
                bits[j] -= 1;
            }
        }
    }
    // Gives up one code of the longest length for the reserved symbol, whatever size that symbol
    // got itself. This leaves the all-ones code unused, without which codes_build would refuse the
    // table.
    for (int i = 16; i > 0; --i)
        if (bits[i] > 0) {
            --bits[i];
            break;
        }
    // The lengths after the limiting step: symbols keep their order of code size (shortest
    // first, then by symbol), which is the order HUFFVAL lists them in.
    int32_t k = 0;
    // size still holds the lengths from before limiting and serves only for ordering here; the
    // final length of a symbol follows from its place in values and the counts in bits. The
    // reserved symbol 256 is left out.
    for (int len = 1; len <= 32; ++len)
        for (int sym = 0; sym < 256; ++sym)
            if (s->size[sym] == len) s->values[k++] = static_cast<uint8_t>(sym);
    s->value_count = k;
    int32_t total = 0;
    for (int i = 0; i <= 32; ++i) {
        s->bits[i] = static_cast<uint8_t>(bits[i]);
        total += bits[i];
    }
    if (total < s->value_count) s->value_count = total;
    s->longest = 0;
    for (int i = 0; i <= 32; ++i)
        if (bits[i] > 0) s->longest = i;
    return 0;
}

// Index 0 to 3 names a DC table and 16 to 19 an AC table. With stats the table is optimised and
// stats is filled in on the way; without, only the four standard tables exist. The encoder keeps
// the code table, while the segment passes to the caller through out, which is set on success
// only.
int32_t JPEG_encoder_dht_build(JpegEncoder* e, JpegHuffmanStats* stats, int32_t index, JpegSegment** out) {
    const uint8_t* spec = nullptr;
    uint8_t built[16 + 256];
    int32_t count = 0;
    if (stats) {
        JPEG_huffman_lengths_optimal(stats);
        std::memcpy(built, stats->bits + 1, 16);
        std::memcpy(built + 16, stats->values, static_cast<size_t>(stats->value_count));
        count = stats->value_count;
        spec = built;
    } else {
        switch (index) {
            case 0: spec = kDcLuma; break;
            case 1: spec = kDcChroma; break;
            case 16: spec = kAcLuma; break;
            case 17: spec = kAcChroma; break;
            default: return KR_FAIL_TEXT(KR_E_NOT_IMPLEMENTED, index, 0, "Not implemented");
        }
        for (int i = 0; i < 16; ++i) count += spec[i];
    }
    const bool ac = index >= 16;
    const int32_t dest = ac ? index - 16 : index;
    // Must precede the slot lookup, which indexes arrays by dest. Index 5, for example, is no AC
    // table and gives dest 5, which is refused.
    if (dest < 0 || dest > 3) return KR_FAIL_TEXT(KR_E_NOT_IMPLEMENTED, index, 0, "Not implemented");
    JpegHuffmanCode*& slot = ac ? e->ac_codes[dest] : e->dc_codes[dest];
    // One entry for each possible symbol byte; a later call for the same table reuses the memory.
    if (!slot) {
        slot = static_cast<JpegHuffmanCode*>(KR_MEMM_ALLOC(e->tag, 256 * sizeof(JpegHuffmanCode)));
        if (!slot) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, e->tag, 256 * sizeof(JpegHuffmanCode));
    }
    // Symbols absent from the new table must not keep a code from an earlier one; they end with
    // length 0.
    std::memset(slot, 0, 256 * sizeof(JpegHuffmanCode));
    if (const int32_t r = JPEG_huffman_codes_from_spec(slot, spec); r != 0) return r;
    JpegSegment* seg = nullptr;
    if (const int32_t r = JPEG_segment_create(e->tag, &seg); r != 0) return r;
    seg->marker = JPEG_MARKER_DHT;
    // One byte for class and destination, 16 counts, then the values: 12 symbols make 29 bytes.
    seg->length = 17 + count;
    seg->data = static_cast<uint8_t*>(KR_MEMM_ALLOC(e->tag, static_cast<size_t>(seg->length)));
    if (!seg->data) {
        JPEG_segment_delete(e->tag, &seg);
        return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, e->tag, 17 + count);
    }
    // The high four bits are the class, 1 for AC, and the low four the destination: index 17 gives
    // 0x11.
    seg->data[0] = static_cast<uint8_t>(ac ? 0x10 + dest : dest);
    std::memcpy(seg->data + 1, spec, 16 + static_cast<size_t>(count));
    *out = seg;
    return 0;
}
