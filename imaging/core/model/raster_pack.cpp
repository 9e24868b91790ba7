/*
 * Converts rows between tightly packed bit layouts and whole 8-, 16- or 32-bit units, and between
 * packed 1-bit rows and run lists. A run list is one int64 array: word 0 holds the word count,
 * then come the ascending run ends, then the row width three times, and the parity of an index
 * gives the pixel value. run_end drives both the list builder and the word counter, while set_bits
 * paints the runs back. Allocations are size-checked and raise on failure; the plain sample
 * routines just stop at the destination's end.
 */
#include "raster_pack.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "px_channel_depths.h"
#include "raster_limits.h"
#include "runtime/px_exception.h"

namespace {

// Goes through memcpy because samples may sit at addresses that are not aligned for T.
template <class T>
T load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T>
void store(void* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

// 64 bits of the row from byte index, most significant first; bytes past the row read as 0.
inline uint64_t load_window(const uint8_t* p, int64_t index, int64_t bytes) {
    // The fast path needs all eight bytes inside the row; the swap puts the first byte on top,
    // given a little-endian load. Nearer the end, the loop below builds the same layout bytewise,
    // so nothing past the row is touched.
    if (index + 8 <= bytes) return __builtin_bswap64(load<uint64_t>(p + index));
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | (index + i < bytes ? p[index + i] : 0);
    return v;
}

// End of the run of equal bits (ones or zeros) that starts at x < w: a 64-bit window from the
// byte holding x, shifted to x, answers most runs with one count of leading bits.
int64_t run_end(const uint8_t* p, int64_t x, int64_t w, bool ones) {
    const int64_t bytes = (w + 7) >> 3;
    while (x < w) {
        const int off = static_cast<int>(x & 7);
        uint64_t v = load_window(p, x >> 3, bytes);
        if (!ones) v = ~v;
        v <<= off;  // the bits shifted in are 0 and end the count at the window's edge
        // __builtin_clzll is undefined for 0, which is what ~v becomes when the whole window
        // matches, so that case is answered as 64.
        const int n = v == ~uint64_t{0} ? 64 : __builtin_clzll(~v);
        const int available = 64 - off;
        x += n;
        // A count below available means the run ended inside this window. Otherwise x has just
        // moved to a byte boundary and the next window continues the same run with off 0.
        if (n < available) break;
    }
    // Padding bits in the last byte, or the zeros read past the row, can extend a count beyond w,
    // so the result is clamped.
    return std::min(x, w);
}

// Sets bits [from, to) of out, bounded by length bytes.
void set_bits(uint8_t* out, int64_t length, int64_t from, int64_t to) {
    to = std::min(to, length * 8);
    if (from >= to) return;
    int64_t fb = from >> 3;
    const int64_t lb = (to - 1) >> 3;
    const auto head = static_cast<uint8_t>(0xFF >> (from & 7));
    const auto tail = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
    if (fb == lb) {
        out[fb] |= head & tail;
        return;
    }
    out[fb++] |= head;
    if (lb > fb) std::memset(out + fb, 0xFF, static_cast<std::size_t>(lb - fb));
    out[lb] |= tail;
}

int64_t unit_bytes_for(int64_t bits) { return bits <= 8 ? 1 : (bits <= 16 ? 2 : 4); }

void check_width(int64_t bits) {
    if (bits != 8 && bits != 16 && bits != 32) PX_RAISE(-401, nullptr, bits, 0);
}

uint64_t read_word(const uint8_t* p, int64_t bits) {
    switch (bits) {
        case 8: return *p;
        case 16: return load<uint16_t>(p);
        default: return load<uint32_t>(p);
    }
}

void write_word(uint8_t* p, int64_t bits, uint64_t v) {
    switch (bits) {
        case 8: *p = static_cast<uint8_t>(v); break;
        case 16: store(p, static_cast<uint16_t>(v)); break;
        default: store(p, static_cast<uint32_t>(v)); break;
    }
}

// Shifts channels 1 and 2 by half their range, 2^(depth - 1). Sums wrap at the width of T, which
// makes adding and subtracting exact inverses: at depth 8, 0xFF + 128 is stored as 127, and 127 -
// 128 returns to 0xFF. A depth outside 1 to 32 gives an offset of 0.
template <class T>
void lab_offsets(int64_t channels, const int64_t* depths, int64_t pixels, void* samples, bool add) {
    auto offset = [](int64_t d) { return d >= 1 && d <= 32 ? static_cast<T>(uint64_t{1} << (d - 1)) : T{0}; };
    const T o1 = offset(depths[1]);
    const T o2 = offset(depths[2]);
    auto* s = static_cast<uint8_t*>(samples);
    for (int64_t p = 0; p < pixels; ++p) {
        uint8_t* px = s + p * channels * static_cast<int64_t>(sizeof(T));
        const T a = load<T>(px + sizeof(T));
        const T b = load<T>(px + 2 * sizeof(T));
        store<T>(px + sizeof(T), static_cast<T>(add ? a + o1 : a - o1));
        store<T>(px + 2 * sizeof(T), static_cast<T>(add ? b + o2 : b - o2));
    }
}

void lab_apply(int64_t channels, const int64_t* depths, int64_t pixels, void* samples, bool add) {
    if (channels < 3 || !depths) PX_RAISE(-401, nullptr, channels, 3);
    if (!samples || pixels <= 0) return;
    int64_t largest = 0;
    for (int64_t i = 0; i < channels; ++i) largest = std::max(largest, depths[i]);
    switch (PX_storage_bits_for_depth(largest)) {
        case 8: lab_offsets<uint8_t>(channels, depths, pixels, samples, add); break;
        case 16: lab_offsets<uint16_t>(channels, depths, pixels, samples, add); break;
        default: lab_offsets<uint32_t>(channels, depths, pixels, samples, add); break;
    }
}

}  // namespace

void raster_samples_unpack(int64_t step, int64_t start, int64_t bits, int64_t count, const uint8_t* src, void* dst,
                           int64_t dst_length) {
    if (!src || !dst || count <= 0 || start < 0) return;
    auto* out = static_cast<uint8_t*>(dst);
    const int64_t unit = unit_bytes_for(bits);
    const int64_t units = dst_length / unit;  // units that fit
    int64_t k = start;
    // Bounds are tested in whole units, so a trailing partial unit stays untouched. A negative
    // index fails too, which matters when step is negative and k runs down.
    auto fits = [&](int64_t index) { return index >= 0 && index < units; };
    switch (bits) {
        case 1:
        case 2:
        case 4: {
            const int64_t q = 8 / bits;
            const int m = (1 << bits) - 1;
            for (int64_t i = 0; i < count; ++i, k += step) {
                if (!fits(k)) break;
                // The first sample of a byte sits in its top bits, so the shift falls as i % q
                // rises. With 2-bit samples and byte 0x1B, sample 1 uses shift 2 * (4 - 1 - 1) = 4
                // and yields 1.
                const int shift = static_cast<int>(bits * (q - 1 - i % q));
                out[k] = static_cast<uint8_t>((src[i / q] >> shift) & m);
            }
            return;
        }
        case 12:
            for (int64_t i = 0; i < count; ++i, k += step) {
                if (!fits(k)) break;
                // Two samples share three bytes: 0x12 0x34 0x56 gives 0x123 and 0x456. An odd last
                // sample reads just the first two bytes of its group.
                const uint8_t* g = src + (i / 2) * 3;
                const uint16_t v = (i & 1) == 0 ? static_cast<uint16_t>((g[0] << 4) | (g[1] >> 4))
                                                : static_cast<uint16_t>(((g[1] & 0x0F) << 8) | g[2]);
                store(out + k * 2, v);
            }
            return;
        case 8:
        case 16:
        case 32:
            if (step == 1) {
                // Whole 8-byte words, as a padded standard row of count samples holds them.
                const int64_t rounded = ((count * bits + 63) >> 3) & ~int64_t{7};
                // Five 16-bit samples take 10 bytes but rounded is 16, so the source must be
                // readable up to that boundary, and units after the last sample are overwritten
                // where there is room. A start beyond the destination makes room negative and
                // copies nothing.
                const int64_t room = dst_length - start * unit;
                const int64_t n = std::min(room, rounded);
                if (n > 0) std::memcpy(out + start * unit, src, static_cast<std::size_t>(n));
                return;
            }
            for (int64_t i = 0; i < count; ++i, k += step) {
                if (!fits(k)) break;
                std::memcpy(out + k * unit, src + i * unit, static_cast<std::size_t>(unit));
            }
            return;
        default: return;
    }
}

void raster_samples_pack(int64_t count, int64_t bits, int64_t n, const void* source, uint8_t* dst, int64_t dst_length) {
    const int64_t total = px_checked_mul(count, n);
    if (!source || !dst || total <= 0 || dst_length <= 0) return;
    const auto* s8 = static_cast<const uint8_t*>(source);
    switch (bits) {
        case 1:
        case 2: {
            const int per_byte = static_cast<int>(8 / bits);
            const int m = (1 << bits) - 1;
            int64_t j = 0;
            int filled = 0;
            unsigned byte = 0;
            for (int64_t i = 0; i < total && j < dst_length; ++i) {
                byte = (byte << bits) | (s8[i] & m);
                if (++filled == per_byte) {
                    dst[j++] = static_cast<uint8_t>(byte);
                    byte = 0;
                    filled = 0;
                }
            }
            // The leftover samples move to the top of the last byte: ten 1-bit ones give 0xFF,
            // then 0b11 << 6 = 0xC0.
            if (filled > 0 && j < dst_length) dst[j] = static_cast<uint8_t>(byte << (bits * (per_byte - filled)));
            return;
        }
        case 4: {
            int64_t j = 0;
            for (int64_t i = 0; i + 1 < total && j < dst_length; i += 2) {
                dst[j++] = static_cast<uint8_t>(((s8[i] & 0x0F) << 4) | (s8[i + 1] & 0x0F));
            }
            if ((total & 1) && j < dst_length) dst[j++] = static_cast<uint8_t>((s8[total - 1] & 0x0F) << 4);
            // Only this width clears the rest of the destination.
            if (j < dst_length) std::memset(dst + j, 0, static_cast<std::size_t>(dst_length - j));
            return;
        }
        case 12: {
            int64_t j = 0;
            auto put = [&](uint8_t v) {
                if (j < dst_length) dst[j] = v;
                ++j;
            };
            for (int64_t i = 0; i < total && j < dst_length; i += 2) {
                const uint16_t a = load<uint16_t>(s8 + i * 2) & 0x0FFF;
                const uint16_t b = i + 1 < total ? load<uint16_t>(s8 + (i + 1) * 2) & 0x0FFF : 0;
                put(static_cast<uint8_t>(a >> 4));
                put(static_cast<uint8_t>(((a & 0x0F) << 4) | (b >> 8)));
                put(static_cast<uint8_t>(b & 0xFF));
            }
            return;
        }
        case 8:
        case 16:
        case 32: {
            const int64_t bitsum = px_checked_mul(total, bits);
            if (bitsum < 0 || bitsum > INT64_MAX - 63) return;
            const int64_t rounded = ((bitsum + 63) >> 3) & ~int64_t{7};
            // The copy runs to the next 8-byte boundary, so source must be readable that far
            // unless dst_length ends it first.
            std::memcpy(dst, source, static_cast<std::size_t>(std::min(dst_length, rounded)));
            return;
        }
        default: return;
    }
}

int32_t raster_mask_shift(int64_t mask) { return mask == 0 ? 0 : __builtin_ctzll(static_cast<uint64_t>(mask)); }

void raster_masked_unpack(int64_t pixel_bits, int64_t channels, const int64_t* masks, int64_t sample_bits,
                          int64_t pixels, const void* packed, void* dst, int64_t dst_length) {
    check_width(pixel_bits);
    check_width(sample_bits);
    if (channels <= 0 || pixels <= 0) return;
    // A -1 from the inner product passes through the outer call, so one test of needed covers both
    // overflows.
    const int64_t needed = px_checked_mul(px_checked_mul(channels, sample_bits / 8), pixels);
    if (needed < 0 || dst_length < needed) PX_RAISE(-401, "Insufficient Dst buffer size.", dst_length, needed);
    if (!masks || !packed || !dst) PX_RAISE(-3380, nullptr, 0, 0);
    std::array<int32_t, 64> small{};
    std::unique_ptr<int32_t[]> large;
    int32_t* shifts = small.data();
    if (channels > 64) {
        large.reset(new int32_t[static_cast<std::size_t>(channels)]);
        shifts = large.get();
    }
    for (int64_t c = 0; c < channels; ++c) shifts[c] = raster_mask_shift(masks[c]);
    const auto* in = static_cast<const uint8_t*>(packed);
    auto* out = static_cast<uint8_t*>(dst);
    const int64_t pb = pixel_bits / 8, sb = sample_bits / 8;
    for (int64_t p = 0; p < pixels; ++p) {
        const uint64_t pixel = read_word(in + p * pb, pixel_bits);
        for (int64_t c = 0; c < channels; ++c) {
            write_word(out, sample_bits, (pixel & static_cast<uint64_t>(masks[c])) >> shifts[c]);
            out += sb;
        }
    }
}

void raster_masked_pack(int64_t pixel_bits, int64_t channels, const int64_t* masks, int64_t sample_bits, int64_t pixels,
                        const void* samples, void* dst, int64_t dst_length) {
    check_width(pixel_bits);
    check_width(sample_bits);
    if (channels <= 0 || pixels <= 0) return;
    const int64_t needed = px_checked_mul(pixels, pixel_bits / 8);
    if (needed < 0 || dst_length < needed) PX_RAISE(-401, "Insufficient Dst buffer size.", dst_length, needed);
    if (!masks || !samples || !dst) PX_RAISE(-3380, nullptr, 0, 0);
    const auto* in = static_cast<const uint8_t*>(samples);
    auto* out = static_cast<uint8_t*>(dst);
    const int64_t pb = pixel_bits / 8, sb = sample_bits / 8;
    for (int64_t p = 0; p < pixels; ++p) {
        uint64_t pixel = 0;
        for (int64_t c = 0; c < channels; ++c) {
            const uint64_t s = read_word(in, sample_bits);
            in += sb;
            // Masking after the shift stops an oversized sample from spilling into the
            // neighbouring field: 64 under mask 0x07E0 becomes 0x0800 and is cut to 0. Pixel bits
            // outside the masks stay 0.
            pixel |= (s << raster_mask_shift(masks[c])) & static_cast<uint64_t>(masks[c]);
        }
        write_word(out + p * pb, pixel_bits, pixel);
    }
}

void raster_byte_order_swap(int64_t bits, int64_t count, int32_t swap, void* samples) {
    if (!swap || !samples || count <= 0) return;
    auto* p = static_cast<uint8_t*>(samples);
    if (bits == 16) {
        for (int64_t i = 0; i < count; ++i) store(p + i * 2, __builtin_bswap16(load<uint16_t>(p + i * 2)));
    } else if (bits == 32) {
        for (int64_t i = 0; i < count; ++i) store(p + i * 4, __builtin_bswap32(load<uint32_t>(p + i * 4)));
    }
}

void raster_lab_to_unsigned(int64_t channels, const int64_t* depths, int64_t pixels, void* samples) {
    lab_apply(channels, depths, pixels, samples, true);
}

void raster_lab_to_signed(int64_t channels, const int64_t* depths, int64_t pixels, void* samples) {
    lab_apply(channels, depths, pixels, samples, false);
}

// Run i ends at runs[i] and odd i means ones, so a row that starts with a zero first records an
// empty run of ones ending at 0. Byte 0x0F at width 8 gives 6, 0, 4, 8, 8, 8. Alternating pixels
// that start with 0 give the longest list: width ends, the count and three closing words, width +
// 4.
int64_t packed_to_runs(const uint8_t* packed, int64_t* runs, int64_t width) {
    int64_t x = 0;
    int64_t index = 1;
    bool ones = true;
    while (x < width) {
        x = run_end(packed, x, width, ones);
        if (x < width) runs[index++] = x;
        ones = !ones;
    }
    runs[index] = runs[index + 1] = runs[index + 2] = width;
    runs[0] = index + 3;
    return runs[0];
}

int64_t ORb_raster_to_runs(const uint8_t* packed, int64_t* runs, int64_t width) {
    return packed_to_runs(packed, runs, width);
}

// Repeats the walk of packed_to_runs without storing, so the two loops must stay in step: a caller
// that allocates from this count has no spare words.
int64_t ORb_raster_runs_words(const uint8_t* packed, int64_t width) {
    int64_t x = 0, ends = 0;
    bool ones = true;
    while (x < width) {
        x = run_end(packed, x, width, ones);
        if (x < width) ++ends;
        ones = !ones;
    }
    return ends + 4;
}

void runs_to_packed_range(const int64_t* runs, uint8_t* out, int64_t length, int64_t x0, int64_t n) {
    if (!out || length <= 0) return;
    if (!runs) {
        std::memset(out, 0xFF, static_cast<std::size_t>(length));
        return;
    }
    std::memset(out, 0, static_cast<std::size_t>(length));
    const int64_t words = runs[0];
    const int64_t w = runs[words - 1];
    const int64_t x = std::min(x0, w);
    const int64_t end = std::min(x0 + n, w);
    // The run i spans [runs[i - 1], runs[i]) (the first from 0) and holds the value i & 1.
    int64_t i = std::upper_bound(runs + 1, runs + (words - 2), x) - runs;
    // upper_bound skipped the runs that end at or before x, so i names the run holding x and its
    // parity is already right. For the list 6, 0, 4, 8, 8, 8 with x0 2 and n 4, i starts at 2
    // (zeros up to 4), then run 3 sets output bits 2 and 3, giving 0x30.
    int64_t start = x;
    while (start < end) {
        const int64_t stop = std::min(runs[i], end);
        if ((i & 1) && stop > start) set_bits(out, length, start - x0, stop - x0);
        start = std::max(start, stop);
        ++i;
    }
}

void runs_to_packed(const int64_t* runs, uint8_t* out, int64_t length) {
    runs_to_packed_range(runs, out, length, 0, length > INT64_MAX / 8 ? INT64_MAX : length * 8);
}

void bits_copy_from_offset(const uint8_t* src, int64_t L, uint8_t* dst, int64_t D, int64_t o, int64_t c) {
    if (!src || !dst || D <= 0 || o < 0 || o / 8 >= L) return;
    src += o / 8;
    const int64_t left = L - o / 8;
    const int r = static_cast<int>(o % 8);
    if (r == 0) {
        std::memcpy(dst, src, static_cast<std::size_t>(std::min(D, left)));
        return;
    }
    std::memset(dst, 0, static_cast<std::size_t>(D));
    const int64_t bits = std::min(c, 8 * L - o);
    const int64_t n = std::min(D, (bits + 7) / 8);
    for (int64_t i = 0; i < n; ++i) {
        // The low 8 - r bits of one source byte join the top r bits of the next: at r 4, 0x12 and
        // 0x34 give 0x23. After the last source byte, zeros are used.
        const uint8_t next = i + 1 < left ? src[i + 1] : 0;
        dst[i] = static_cast<uint8_t>((src[i] << r) | (next >> (8 - r)));
    }
}

// Four words are the smallest list, a count and three widths. The memory is uninitialised, belongs
// to the caller and goes back through runs_row_free.
int64_t* runs_row_alloc_words(int64_t words) {
    const int64_t bytes = px_checked_mul(words, 8);
    if (words < 4 || !px_raster_size_ok(bytes)) PX_RAISE(-401, nullptr, words, 0);
    auto* r = static_cast<int64_t*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (!r) PX_RAISE(-1000, nullptr, bytes, 0);
    return r;
}

int64_t* runs_row_alloc(int64_t width) {
    const int64_t words = px_checked_add(width, 4);
    if (words < 0) PX_RAISE(-401, nullptr, width, 0);
    return runs_row_alloc_words(words);
}

// With no earlier end stored, run 1 covers the row from 0 to width, so the row reads as all ones.
int64_t* runs_row_empty_create(int64_t width) {
    int64_t* r = runs_row_alloc_words(4);
    r[0] = 4;
    r[1] = r[2] = r[3] = width;
    return r;
}

void runs_row_free(int64_t* runs) { std::free(runs); }

// Sizes the copy by the words in use, runs[0], so it may lack the width + 4 words that
// packed_to_runs can need for another row.
int64_t* runs_row_duplicate(const int64_t* runs) {
    if (!runs) return nullptr;
    int64_t* copy = runs_row_alloc_words(runs[0]);
    std::memcpy(copy, runs, static_cast<std::size_t>(runs[0]) * 8);
    return copy;
}

// Run-end rows are sized for the worst case: 10 pixels take 14 words, 112 bytes. Other rows give
// all channels the storage width of the deepest: 10 pixels of three 12-bit channels take 10 * 3 *
// 2 = 60 bytes. A failed product becomes -1 and is refused.
int64_t PXChannelDepths::RowBufferSize(int64_t pixels) const {
    if (IsRunEnds()) {
        const int64_t words = px_checked_add(pixels, 4);
        const int64_t bytes = words < 0 ? -1 : px_checked_mul(words, 8);
        if (!px_raster_size_ok(bytes)) PX_RAISE(-401, nullptr, pixels, 0);
        return bytes;
    }
    const int64_t largest = MaxDepth();
    if (largest < 0 || largest > 32) PX_RAISE(-401, "Invalid channels structure specified.", largest, 0);
    const int64_t bytes = px_checked_mul(px_checked_mul(pixels, Count()), PX_storage_bits_for_depth(largest) / 8);
    if (!px_raster_size_ok(bytes)) PX_RAISE(-401, nullptr, pixels, Count());
    return bytes;
}

void* PXChannelDepths::RowBufferAlloc(int64_t pixels) const {
    const int64_t bytes = RowBufferSize(pixels);
    // malloc(0) may return null, which would be mistaken for exhausted memory, so at least one
    // byte is requested.
    void* buffer = std::malloc(static_cast<std::size_t>(std::max<int64_t>(bytes, 1)));
    if (!buffer) PX_RAISE(-1000, nullptr, bytes, 0);
    return buffer;
}

void PXChannelDepths::RowBufferFree(void* buffer) const {
    const int64_t largest = MaxDepth();
    if (!IsRunEnds() && (largest < 0 || largest > 32)) {
        PX_RAISE(-401, "Invalid channels structure specified.", largest, 0);
    }
    std::free(buffer);
}
