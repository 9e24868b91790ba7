// The GIF image decoder. The image's sub-blocks are joined into one code stream, read a word at a
// time; the strings go into a window of the image's rows where every table entry is a span of
// bytes written before (the previous string and the next one's first byte lie side by side
// there), so a string is copied rather than walked. Rows are handed over from the window, in
// display order.
//
// While the input holds a whole word and the window room for the longest string, an ordinary code
// needs no check: anything else (clear and end codes, codes beyond the entry being made, strings
// hanging from an undefined code or their own, the ends of input and window) goes code by code,
// and both give the same rows. When the window fills, what is still needed (the spans of the
// entries made since the last clear code, the previous string and the row being filled) moves to
// its start; once the table is full and no entry can be made from the previous string, the
// entries' spans and the row move apart from each other. The window grows only while those need
// more than half of it, so it stays bounded by the table, whatever the image's size.
#include <algorithm>
#include <bit>
#include <cstring>

#include "gif_pvt.h"
#include "lzw_table.h"

namespace lzw {
namespace {

constexpr int32_t kRawSize = 32768;   // stream bytes read at once
constexpr int32_t kCodeSize = 16384;  // joined code bytes held at once
constexpr int64_t kWindowStart = int64_t{256} << 10;
// Room kept past the window's limit: the longest string and the bytes a word copy runs over.
constexpr int64_t kStringRoom = kTableSize + 32;
constexpr uint16_t kAbsent = 0xFFFF;

// Each code's string as a span: lengths 1 to 4096 a string; 0 a code that ends the data when met
// (the clear and end codes, a string hanging from an undefined code or its own); kAbsent a code
// not defined yet. The last slot takes the entry a full table would make, and is never read.
struct gif_spans {
    const uint8_t* start[kTableSize + 1];
    uint16_t length[kTableSize + 1];

    void reset(int32_t roots, int32_t made) {
        for (int32_t i = 0; i < roots; ++i) {
            start[i] = kRootBytes.byte + i;
            length[i] = 1;
        }
        length[roots] = length[roots + 1] = 0;
        for (int32_t i = roots + 2; i < made; ++i) length[i] = kAbsent;
    }
};

// The image's sub-blocks, read from the stream in large pieces. Only whole sub-blocks are taken:
// one the stream cuts short is left out. What was read past the blocks taken goes back to the
// stream at the end.
struct block_reader {
    IO_context* io;
    uint8_t* raw;
    int32_t fill = 0, pos = 0;
    bool ended = false;  // the terminator was taken, or the stream ended
    bool cut = false;    // the stream ended inside the data

    // At least n raw bytes from pos, unless the stream ends first; how many are held.
    int32_t hold(int32_t n) {
        if (fill - pos >= n) return fill - pos;
        std::memmove(raw, raw + pos, static_cast<size_t>(fill - pos));
        fill -= pos;
        pos = 0;
        while (fill < n) {
            const int32_t got = p_IO_read(io, raw + fill, kRawSize - fill);
            if (got <= 0) break;
            fill += got;
        }
        return fill;
    }
    // The next sub-block's size, consumed with its bytes (which stay at raw + pos - size); 0 at the
    // terminator or when the stream ends.
    int32_t next_block() {
        if (ended) return 0;
        if (hold(1) < 1) {
            ended = cut = true;
            return 0;
        }
        const int32_t size = raw[pos];
        if (size == 0) {
            ++pos;
            ended = true;
            return 0;
        }
        if (hold(1 + size) < 1 + size) {
            pos = fill;
            ended = cut = true;
            return 0;
        }
        pos += 1 + size;
        return size;
    }
    // Appends whole sub-blocks to out while room for another is left; the bytes appended.
    int32_t take(uint8_t* out, int32_t room) {
        int32_t n = 0;
        while (room - n >= 255) {
            const int32_t size = next_block();
            if (size == 0) break;
            std::memcpy(out + n, raw + pos - size, static_cast<size_t>(size));
            n += size;
        }
        return n;
    }
    void skip_rest() {
        while (next_block() != 0) {
        }
    }
    void give_back() {
        if (fill > pos) p_IO_seek(io, -(fill - pos), 1);
        fill = pos = 0;
    }
};

uint64_t load_le64(const uint8_t* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

}  // namespace

int32_t gif_image_decode(IO_context* io, KR_memm_tag tag, const gif_image& im, gif_row_fn row_fn, void* user) {
    const int64_t width = im.width, height = im.height;
    uint8_t m = 0;
    if (p_IO_read(io, &m, 1) != 1) return static_cast<int32_t>(LZW_ERR(-2100, p_IO_tell(io), 0));
    if (width == 0 || height == 0) {
        gif_sub_blocks_skip(io);
        return error_count();
    }
    if (m >= 9) return static_cast<int32_t>(LZW_ERR(-2391, m, 0));
    // Every encoder writes at least 2 (a 1-bit image's two values are codes of 2 bits): a smaller
    // size is read as it stands, and the page is said to be damaged.
    if (m < 2) LZW_WARN(-2391, m, 2, "The LZW minimum code size is below 2");
    const uint8_t mask = static_cast<uint8_t>(im.depth == 8 ? 0xFF : (1 << im.depth) - 1);
    // Indices the frame's colour table does not reach: the largest one met is told at the end.
    const int32_t entries = 1 << std::clamp(im.table_bits, 1, 8);
    uint8_t largest = 0;
    int64_t cap = std::max(kWindowStart, 2 * width + 2 * kStringRoom);
    auto* table = static_cast<gif_spans*>(mem_alloc(tag, sizeof(gif_spans)));
    auto* raw = static_cast<uint8_t*>(mem_alloc(tag, kRawSize));
    auto* in = static_cast<uint8_t*>(mem_alloc(tag, kCodeSize));
    auto* tail = static_cast<uint8_t*>(mem_alloc(tag, static_cast<uint64_t>(width)));
    auto* masked = mask == 0xFF ? nullptr : static_cast<uint8_t*>(mem_alloc(tag, static_cast<uint64_t>(width)));
    auto* base = static_cast<uint8_t*>(mem_alloc(tag, static_cast<uint64_t>(cap)));
    if (!table || !raw || !in || !tail || !base || (mask != 0xFF && !masked)) return error_count();

    const bool interlaced = (im.packed & 0x40) != 0;
    // Display row of the k-th row in the file.
    int32_t pass = 0;
    int64_t shown = 0;
    static const int64_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    auto advance = [&] {
        if (!interlaced) {
            ++shown;
            return;
        }
        shown += kStep[pass];
        while (shown >= height && pass < 3) {
            ++pass;
            shown = kStart[pass];
        }
        if (shown >= height) shown = height;  // all passes done
    };
    int64_t delivered = 0;
    int32_t stop = 0;
    auto deliver = [&](const uint8_t* row) {
        if (masked) {
            uint8_t big = largest;
            for (int64_t i = 0; i < width; ++i) {
                big = std::max(big, row[i]);
                masked[i] = row[i] & mask;
            }
            largest = big;
            row = masked;
        } else if (entries < 256) {
            uint8_t big = largest;
            for (int64_t i = 0; i < width; ++i) big = std::max(big, row[i]);
            largest = big;
        }
        stop = row_fn(user, row, shown);
        ++delivered;
        advance();
    };

    uint8_t* w = base;          // where the next string goes
    uint8_t* row_start = base;  // the row being filled
    uint8_t* limit = base + cap - kStringRoom;
    auto rows_out = [&] {
        while (w - row_start >= width && delivered < height && stop == 0) {
            deliver(row_start);
            row_start += width;
        }
    };

    const int32_t roots = 1 << m;
    const int32_t clear = roots, end = roots + 1;
    table->reset(roots, kTableSize + 1);
    int32_t width_bits = m + 1;
    int32_t next = roots + 2;
    int32_t prev = -1;
    uint32_t chained = 0;  // the previous string's length (not 1 to 4096: no entry can be made from it)
    uint8_t* prev_ptr = base;
    uint32_t acc = 0;
    int32_t bits = 0;
    block_reader reader{io, raw};
    int32_t in_fill = 0, in_pos = 0;
    auto top_up = [&] {
        const int32_t left = in_fill - in_pos;
        std::memmove(in, in + in_pos, static_cast<size_t>(left));
        in_fill = left + reader.take(in + left, kCodeSize - left);
        in_pos = 0;
    };

    // Makes room past w for any string: the live bytes to the window's start, the window larger
    // when they fill more than half of it. False when memory runs out (recorded).
    auto compact = [&]() -> bool {
        const int32_t made = std::min(next, kTableSize);
        bool any = false;
        const uint8_t* lo = w;
        const uint8_t* hi = base;
        for (int32_t i = roots + 2; i < made; ++i) {
            const uint32_t n = table->length[i];
            if (n - 1u >= 4096u) continue;
            any = true;
            lo = std::min(lo, table->start[i]);
            hi = std::max(hi, table->start[i] + n);
        }
        const bool full = next >= kTableSize;
        int64_t entries_shift = 0, row_shift = 0;
        if (!full || !any || row_start <= hi) {
            const uint8_t* from = any ? std::min<const uint8_t*>(lo, row_start) : row_start;
            if (!full && prev >= 0) from = std::min<const uint8_t*>(from, prev_ptr);
            entries_shift = row_shift = from - base;
            std::memmove(base, from, static_cast<size_t>(w - from));
        } else {
            // The entries' spans, then the row right after them.
            entries_shift = lo - base;
            const int64_t kept = hi - lo;
            std::memmove(base, lo, static_cast<size_t>(kept));
            row_shift = row_start - (base + kept);
            std::memmove(base + kept, row_start, static_cast<size_t>(w - row_start));
        }
        for (int32_t i = roots + 2; i < made; ++i) {
            if (table->length[i] - 1u < 4096u) table->start[i] -= entries_shift;
        }
        row_start -= row_shift;
        w -= row_shift;
        prev_ptr = full || prev < 0 ? w : prev_ptr - row_shift;
        if (limit - w >= (cap - kStringRoom) / 2) return true;
        const int64_t grown = 2 * cap;
        auto* larger = static_cast<uint8_t*>(mem_alloc(tag, static_cast<uint64_t>(grown)));
        if (!larger) return false;
        std::memcpy(larger, base, static_cast<size_t>(w - base));
        for (int32_t i = roots + 2; i < made; ++i) {
            if (table->length[i] - 1u < 4096u) table->start[i] = larger + (table->start[i] - base);
        }
        row_start = larger + (row_start - base);
        prev_ptr = larger + (prev_ptr - base);
        w = larger + (w - base);
        mem_free(tag, base);
        base = larger;
        cap = grown;
        limit = base + cap - kStringRoom;
        return true;
    };

    bool past_next = false;  // a code beyond the next free one (recorded as an error)
    for (;;) {
        rows_out();
        if (stop != 0 || delivered >= height) break;
        if (w > limit && !compact()) break;
        if (in_fill - in_pos < 8 && !reader.ended) top_up();
        if (prev >= 0 && in_fill - in_pos >= 8) {
            // The run of ordinary codes.
            const uint8_t* p = in + in_pos;
            const uint8_t* const p_last = in + in_fill - 8;
            uint64_t a = acc;
            int32_t n = bits;
            int32_t grow_at = width_bits < 12 ? 1 << width_bits : kTableSize + 1;
            auto one = [&]() -> bool {
                const uint32_t code = static_cast<uint32_t>(a & ((1u << width_bits) - 1));
                uint32_t length = table->length[code];
                if (length - 1u < 4096u) {
                    copy_words(w, table->start[code], length);
                } else {
                    // The code being defined: the previous string and its own first byte.
                    if (length != kAbsent || code != static_cast<uint32_t>(next) || chained - 1u >= 4096u) return false;
                    copy_words(w, prev_ptr, chained);
                    w[chained] = prev_ptr[0];
                    length = chained + 1;
                }
                a >>= width_bits;
                n -= width_bits;
                table->length[next] = (next == prev || chained - 1u >= 4095u) ? 0 : static_cast<uint16_t>(chained + 1);
                table->start[next] = prev_ptr;
                chained = length;
                prev = static_cast<int32_t>(code);
                prev_ptr = w;
                w += length;
                if (next + 1 < grow_at) {
                    ++next;
                } else {
                    if (next < kTableSize) {
                        ++next;
                        if (next >= (1 << width_bits) && width_bits < 12) ++width_bits;
                    }
                    grow_at = width_bits < 12 ? 1 << width_bits : kTableSize + 1;
                }
                return true;
            };
            while (p <= p_last && w <= limit) {
                // Whole bytes into the look-ahead: at least 56 bits after this, four codes' worth.
                a |= load_le64(p) << n;
                p += (63 - n) >> 3;
                n |= 56;
                if (!one()) break;
                if (w > limit || !one()) break;
                if (w > limit || !one()) break;
                if (w > limit || !one()) break;
            }
            // Whole bytes still in the look-ahead go back to the input.
            p -= n >> 3;
            n &= 7;
            acc = static_cast<uint32_t>(a & ((1u << n) - 1));
            bits = n;
            in_pos = static_cast<int32_t>(p - in);
            if (w > limit) continue;
            rows_out();
            if (stop != 0 || delivered >= height) break;
        }
        // One code the careful way.
        while (bits < width_bits) {
            if (in_pos == in_fill) {
                top_up();
                if (in_pos == in_fill) break;
            }
            acc |= static_cast<uint32_t>(in[in_pos++]) << bits;
            bits += 8;
        }
        if (bits < width_bits) break;
        const int32_t code = static_cast<int32_t>(acc & ((1u << width_bits) - 1));
        acc >>= width_bits;
        bits -= width_bits;
        if (code == clear) {
            table->reset(roots, std::min(next, kTableSize));
            width_bits = m + 1;
            next = roots + 2;
            prev = -1;
            continue;
        }
        if (code == end) break;
        if (code > next) {
            LZW_ERR(-2391, code, next);
            past_next = true;
            break;
        }
        if (prev < 0) {
            // The first code after a clear code (or the stream's first) is taken as a value: one
            // that names no string yet makes entries that cannot be expanded.
            *w = static_cast<uint8_t>(code);
            prev_ptr = w++;
            prev = code;
            chained = code < roots ? 1 : 0;
            continue;
        }
        uint32_t length = table->length[code];
        if (length == kAbsent) {
            // Not defined yet (the entry being made): the previous string and its first byte.
            if (chained - 1u >= 4096u) break;
            copy_words(w, prev_ptr, chained);
            w[chained] = prev_ptr[0];
            length = chained + 1;
        } else {
            if (length == 0) break;
            copy_words(w, table->start[code], length);
        }
        table->length[next] = (next == prev || chained - 1u >= 4095u) ? 0 : static_cast<uint16_t>(chained + 1);
        table->start[next] = prev_ptr;
        chained = length;
        prev = code;
        prev_ptr = w;
        w += length;
        if (next < kTableSize) {
            ++next;
            if (next >= (1 << width_bits) && width_bits < 12) ++width_bits;
        }
    }
    rows_out();
    if (stop != 0) {
        reader.give_back();
        return stop;
    }
    // Data that end before the frame's last pixel (the stream, the sub-blocks, an end code or a
    // string that was never defined): the rows after are index 0, and the page says so, unless a
    // code size read wrongly already explains it.
    if (delivered < height && !past_next && m >= 2) {
        LZW_WARN(-2650, delivered, height,
                 reader.cut ? "Unexpected end of data" : "The image data end before the frame's last pixel");
    }
    // Rows the data did not reach are index 0.
    if (delivered < height) {
        const int64_t filled = std::min<int64_t>(w - row_start, width);
        std::memcpy(tail, row_start, static_cast<size_t>(filled));
        std::memset(tail + filled, 0, static_cast<size_t>(width - filled));
        while (delivered < height && stop == 0) {
            deliver(tail);
            std::memset(tail, 0, static_cast<size_t>(width));
        }
        if (stop != 0) {
            reader.give_back();
            return stop;
        }
    }
    reader.skip_rest();
    reader.give_back();
    if (largest >= entries) {
        LZW_WARN(-2051, largest, entries, "A pixel index passes the colour table");
    }
    return error_count();
}

}  // namespace lzw
