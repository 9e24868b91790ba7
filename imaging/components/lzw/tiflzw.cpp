// TIFF LZW: the strip decoder (both bit orders of the code stream), the page decoder that turns
// decoded strips into rows for the load chain, and the encoder the TIFF writer uses.
//
// The decoder never fails on damaged data: a strip ends at an undefined code, at the end of the
// stream or when its buffer is full, and the rows it did not produce are not delivered. The first
// damage a strip meets (a code beyond the entry being made, a string hanging from no entry) is
// handed to the page, which tells it, or a strip that ends before its rows, in one warning. Every
// buffer is sized from the page description and the strip geometry, never from a code.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "lzw_pvt.h"
#include "lzw_table.h"

namespace lzw {
namespace {

constexpr int32_t kRefill = 8192;
constexpr uint16_t kClear = 256;
constexpr uint16_t kEnd = 257;

// The input side of the decoder: a buffer refilled from the stream, or a block of memory.
struct byte_source {
    IO_context* io = nullptr;
    const uint8_t* data = nullptr;
    int64_t fill = 0;
    int64_t pos = 0;
    uint8_t* buffer = nullptr;
    const uint8_t* reverse = nullptr;  // with fill order 2: each coded byte's bits reversed first

    bool next(uint8_t* byte) {
        if (pos >= fill) {
            if (!io) return false;
            const int32_t n = p_IO_read(io, buffer, kRefill);
            if (n <= 0) return false;
            // Reversed as the buffer is filled, so that the decoder may read it a word at a time.
            if (reverse) {
                for (int32_t i = 0; i < n; ++i) buffer[i] = reverse[buffer[i]];
            }
            fill = n;
            pos = 0;
            data = buffer;
        }
        *byte = data[pos++];
        return true;
    }
    // The first two bytes without consuming them (a stream refill keeps them in the buffer).
    int32_t peek2(uint8_t out[2]) {
        uint8_t b = 0;
        int32_t n = 0;
        while (n < 2 && next(&b)) out[n++] = b;
        pos -= n;
        return n;
    }
    // Gives back the bytes read from the stream but not used, so that the next strip follows.
    void give_back() {
        if (io && fill > pos) p_IO_seek(io, -(fill - pos), 1);
        fill = pos = 0;
    }
};

uint64_t load_word(const uint8_t* p, bool big_endian) {
    uint64_t v = 0;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) {
        return big_endian ? __builtin_bswap64(v) : v;
    } else {
        return big_endian ? v : __builtin_bswap64(v);
    }
}

// The decoder's state between codes. After every code fewer than 8 bits wait in acc (its low
// bits), and pos is just past the last byte any code used, as if the stream were read a byte at a
// time.
struct lzw_state {
    int32_t width = 9;
    int32_t next = 258;
    int32_t prev = -1;
    int64_t prev_at = 0;  // where the previous code's string starts in the strip
    uint32_t acc = 0;
    int32_t bits = 0;
    int64_t written = 0;

    void clear(span_table& t) {
        t.reset(next);
        width = 9;
        next = 258;
        prev = -1;
    }
};

// A string copied by words writes up to this many bytes past its end.
constexpr int64_t kCopyOver = 15;

// The run of codes that needs no check: while the input has a whole word left, the code is an
// ordinary string or the entry just being made, and its string fits before the strip's end with
// what its copy runs over. Anything else (clear, end, damaged codes, the ends of input and strip)
// is left, not consumed, to the byte-wise step. Returns with the state in its byte-wise form.
//
// While the table grows, the string before each code is one the run just wrote or a sound one it
// started from, and the entry made is a new one below the last: it is that string and one byte,
// with no test. A full table makes its last entry again and again, which may then hang from
// itself or grow past the table: a loop of its own keeps those rules.
template <bool old_style>
void decode_run(byte_source& in, span_table& t, uint8_t* out, int64_t size, lzw_state& s) {
    const uint8_t* p = in.data + in.pos;
    const uint8_t* const p_last = in.data + in.fill - 8;
    uint64_t a = 0;
    int32_t n = s.bits;
    if constexpr (old_style) {
        a = s.acc & ((1u << n) - 1);
    } else {
        a = n ? static_cast<uint64_t>(s.acc) << (64 - n) : 0;
    }
    int32_t width = s.width, next = s.next, prev = s.prev;
    // The strip's end is too near for any copy, or the string before is none the table can
    // extend: the state stays as it is.
    if (size - s.written <= kCopyOver) return;
    // Positions in the strip as pointers, and the previous code's length in a register (what
    // t.length[prev] holds): fewer values for the loop to keep.
    uint32_t chained = t.length[prev];
    if (chained - 1u >= 4095u) return;
    uint8_t* w = out + s.written;
    uint8_t* prev_ptr = out + s.prev_at;
    // A string whose copy would pass the strip's end is the byte-wise step's.
    const uint8_t* const room_end = out + size - kCopyOver;
    // The code count at which the width grows or the table is full: only there is more to do.
    auto limit_of = [](int32_t w) {
        const int32_t grow = old_style ? (1 << w) : (1 << w) - 1;
        return w < 12 ? std::min(grow, 4095) : 4095;
    };
    int32_t limit = limit_of(width);
    // One code; false when the run stops: nothing consumed for a code the byte-wise step must
    // take, or the table just became full (after the byte-wise step's next code, the run goes on
    // in the loop of a full table). `full` (std::true_type or std::false_type) says whether the
    // table is full.
    auto one = [&](auto full) -> bool {
        const uint32_t code =
            old_style ? static_cast<uint32_t>(a & ((1u << width) - 1)) : static_cast<uint32_t>(a >> (64 - width));
        uint32_t length = t.length[code];
        if (length - 1u < 4096u) {
            if (w + length > room_end) return false;
            copy_words(w, t.start[code], length);
        } else {
            // The code being defined: the previous string and its own first byte. Written right
            // before, so the previous string ends where this one starts. Codes beyond it are the
            // byte-wise step's.
            if (length != span_table::kAbsent || code != static_cast<uint32_t>(next)) return false;
            if (full && chained - 1u >= 4096u) return false;
            if (w + chained >= room_end) return false;
            copy_words(w, prev_ptr, chained);
            w[chained] = prev_ptr[0];
            length = chained + 1;
        }
        if constexpr (old_style) {
            a >>= width;
        } else {
            a <<= width;
        }
        n -= width;
        // The new entry: the previous string and this one's first byte, side by side in the strip.
        if (full) {
            t.length[next] = (next == prev || chained - 1u >= 4095u) ? 0 : static_cast<uint16_t>(chained + 1);
        } else {
            t.length[next] = static_cast<uint16_t>(chained + 1);
        }
        t.start[next] = prev_ptr;
        // What t.length[code] now says wherever it matters: where the entry just made is this very
        // code, it is the string's length too (the entry being made), or the table is full and
        // the next entry hangs from its own code, which makes it 0 whatever this says.
        chained = length;
        prev = static_cast<int32_t>(code);
        prev_ptr = w;
        w += length;
        if (next + 1 < limit) {
            ++next;
        } else if (next < 4095) {
            ++next;
            const int32_t grow = old_style ? (1 << width) : (1 << width) - 1;
            if (next >= grow && width < 12) ++width;
            limit = limit_of(width);
            if (next == 4095) return false;
        }
        return true;
    };
    // Codes four at a time.
    auto codes = [&](auto full) {
        while (p <= p_last) {
            // Whole bytes into the look-ahead: at least 56 bits after this, enough for four
            // codes, so that the next load waits on none of them.
            if constexpr (old_style) {
                a |= load_word(p, false) << n;
            } else {
                a |= load_word(p, true) >> n;
            }
            p += (63 - n) >> 3;
            n |= 56;
            if (!one(full) || !one(full) || !one(full) || !one(full)) break;
        }
    };
    if (next < 4095) {
        codes(std::false_type{});
    } else {
        codes(std::true_type{});
    }
    // Back to the byte-wise form: whole bytes still in the look-ahead go back to the input.
    p -= n >> 3;
    n &= 7;
    if constexpr (old_style) {
        s.acc = static_cast<uint32_t>(a & ((1u << n) - 1));
    } else {
        s.acc = n ? static_cast<uint32_t>(a >> (64 - n)) : 0;
    }
    s.bits = n;
    in.pos = p - in.data;
    s.width = width;
    s.next = next;
    s.prev = prev;
    s.prev_at = prev_ptr - out;
    s.written = w - out;
}

// The first damage a strip met, kept. Out of line and cold: sound strips never come here, and the
// damage record then stays in memory, out of the registers the loop of codes keeps its state in.
[[gnu::cold, gnu::noinline]] void note_damage(strip_damage* d, int32_t kind, int64_t at) {
    if (d->kind == strip_damage::kNone) *d = {kind, at};
}

// One strip of either form; the form is a template argument so that the bit reader has no branch.
// The first damage met on the way goes to *damage: the strip still decodes as far as the rules
// take it.
template <bool old_style>
int64_t decode_codes(byte_source& in, span_table& t, uint8_t* out, int64_t size, strip_damage* damage) {
    t.reset_all();
    lzw_state s;
    int64_t& written = s.written;
    strip_damage first;
    auto damaged = [&](int32_t kind) { note_damage(&first, kind, written); };
    while (written < size) {
        if (s.prev >= 0) {
            decode_run<old_style>(in, t, out, size, s);
            if (written >= size) break;
        }
        while (s.bits < s.width) {
            uint8_t b = 0;
            if (!in.next(&b)) {
                if (damage) *damage = first;
                return written;
            }
            if constexpr (old_style) {
                s.acc |= static_cast<uint32_t>(b) << s.bits;
            } else {
                s.acc = (s.acc << 8) | b;
            }
            s.bits += 8;
        }
        int32_t code = 0;
        if constexpr (old_style) {
            code = static_cast<int32_t>(s.acc & ((1u << s.width) - 1));
            s.acc >>= s.width;
        } else {
            code = static_cast<int32_t>((s.acc >> (s.bits - s.width)) & ((1u << s.width) - 1));
        }
        s.bits -= s.width;
        if (code == kEnd) break;
        if (code == kClear) {
            s.clear(t);
            continue;
        }
        if (s.prev < 0) {
            // No string to repeat yet: a code past the roots names none.
            if (code > kEnd) damaged(strip_damage::kCodePastTable);
            s.prev_at = written;
            out[written++] = static_cast<uint8_t>(code);
            s.prev = code;
            continue;
        }
        const uint32_t length = t.length[code];
        const uint32_t chained = t.length[s.prev];
        const uint8_t* src = nullptr;
        int64_t n = 0;
        if (length == span_table::kAbsent) {
            // Not defined yet: the previous string and its first byte. Only the entry being made
            // can be named so in sound data; a code beyond it is taken the same way.
            if (code != s.next) damaged(strip_damage::kCodePastTable);
            if (chained - 1u >= 4096u) {
                // A chain through an undefined entry or a loop.
                damaged(strip_damage::kUndefinedString);
                break;
            }
            src = out + s.prev_at;
            n = chained + 1;
        } else {
            if (length == 0) {
                damaged(strip_damage::kUndefinedString);
                break;
            }
            src = t.start[code];
            n = length;
        }
        // Byte by byte near the strip's end: a string cut by it is written as far as it goes.
        const int64_t take = std::min<int64_t>(n, size - written);
        for (int64_t i = 0; i < take; ++i) out[written + i] = src[i];
        // The new entry comes after the string is out: a full table overwrites its last entry,
        // which may be the code just expanded. A string longer than the table, or one that would
        // hang from itself, cannot be expanded.
        t.length[s.next] = (s.next == s.prev || chained - 1u >= 4095u) ? 0 : static_cast<uint16_t>(chained + 1);
        t.start[s.next] = out + s.prev_at;
        s.prev_at = written;
        written += take;
        if (s.next < 4095) {
            ++s.next;
            const int32_t grow = old_style ? (1 << s.width) : (1 << s.width) - 1;
            if (s.next >= grow && s.width < 12) ++s.width;
        }
        s.prev = code;
    }
    const int32_t width = s.width;
    if (written == size && in.fill - in.pos >= 2) {
        // A full buffer stops before the end code that follows the last string: take it, so that a
        // strip read back to back with this one starts at its own first byte.
        const int64_t pos = in.pos;
        uint32_t a = s.acc;
        int32_t n = s.bits;
        while (n < width) {
            if constexpr (old_style) {
                a |= static_cast<uint32_t>(in.data[in.pos++]) << n;
            } else {
                a = (a << 8) | in.data[in.pos++];
            }
            n += 8;
        }
        const uint32_t code = old_style ? (a & ((1u << width) - 1)) : ((a >> (n - width)) & ((1u << width) - 1));
        if (code != kEnd) in.pos = pos;
    }
    if (damage) *damage = first;
    return written;
}

int64_t decode_strip(byte_source& in, span_table& t, uint8_t* out, int64_t size, strip_damage* damage) {
    uint8_t head[2] = {0, 0};
    const int32_t got = in.peek2(head);
    // The old form's first code (a clear code, least significant bit first) has 0x100 in the low
    // nine bits of the first two bytes.
    const bool old_style = got == 2 && ((head[0] | (head[1] << 8)) & 0x1FF) == 0x100;
    const int64_t written =
        old_style ? decode_codes<true>(in, t, out, size, damage) : decode_codes<false>(in, t, out, size, damage);
    // Strings are copied by whole words: what lies past the last one is not the caller's.
    if (written < size) std::memset(out + written, 0, static_cast<size_t>(size - written));
    return written;
}

}  // namespace

bool strip_damage_found(const strip_damage& d, int64_t produced, int64_t expected, int64_t* at, const char** text) {
    if (d.kind != strip_damage::kNone && d.at < expected) {
        *at = d.at;
        *text = d.kind == strip_damage::kCodePastTable ? "An LZW code passes the table's next free code"
                                                       : "An LZW code names a string that was never defined";
        return true;
    }
    *at = produced;
    *text = "Unexpected end of data";
    return produced < expected;
}

int64_t strip_decode(IO_context* io, KR_memm_tag tag, uint8_t* out, int64_t size, const uint8_t* reverse,
                     strip_damage* damage) {
    auto* table = static_cast<span_table*>(mem_alloc(tag, sizeof(span_table)));
    auto* buffer = static_cast<uint8_t*>(mem_alloc(tag, kRefill));
    if (!table || !buffer) {
        mem_free(tag, table);
        mem_free(tag, buffer);
        return -1;
    }
    byte_source in;
    in.io = io;
    in.buffer = buffer;
    in.reverse = reverse;
    const int64_t n = decode_strip(in, *table, out, size, damage);
    in.give_back();
    mem_free(tag, table);
    mem_free(tag, buffer);
    return n;
}

int64_t strip_decode_memory(const uint8_t* data, int64_t length, uint8_t* out, int64_t size, strip_damage* damage) {
    auto table = std::make_unique<span_table>();
    byte_source in;
    in.data = data;
    in.fill = length;
    return decode_strip(in, *table, out, size, damage);
}

// ---- encoder ------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kGrowBy = 1u << 20;

// The codes go out most significant bit first through a 64-bit accumulator, four bytes at a time;
// room for them is made before each code, so a code never waits on a byte-wise check.
struct bit_writer {
    KR_memm_tag tag;
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
    uint64_t acc = 0;
    int32_t bits = 0;
    bool failed = false;

    // Room for `more` bytes past the length.
    bool reserve(uint32_t more) {
        if (capacity - length >= more) return true;
        // Doubling: a strip's codes are copied a bounded number of times, not once a megabyte.
        const uint64_t wanted = std::max<uint64_t>({uint64_t{capacity} * 2, kGrowBy, uint64_t{length} + more});
        if (wanted > std::numeric_limits<uint32_t>::max()) {
            LZW_ERR(-1000, static_cast<int64_t>(wanted), 0);
            failed = true;
            return false;
        }
        void* grown = p_KR_memm_realloc(tag, buffer, wanted, __FILE__, __LINE__);
        if (!grown) {
            LZW_ERR(-1000, static_cast<int64_t>(wanted), 0);
            failed = true;
            return false;
        }
        buffer = static_cast<uint8_t*>(grown);
        capacity = static_cast<uint32_t>(wanted);
        return true;
    }
    void put(uint32_t code, int32_t width) {
        acc = (acc << width) | code;
        bits += width;
        if (bits < 32) return;
        if (!reserve(4)) return;
        bits -= 32;
        const uint32_t word = static_cast<uint32_t>(acc >> bits);
        buffer[length] = static_cast<uint8_t>(word >> 24);
        buffer[length + 1] = static_cast<uint8_t>(word >> 16);
        buffer[length + 2] = static_cast<uint8_t>(word >> 8);
        buffer[length + 3] = static_cast<uint8_t>(word);
        length += 4;
        acc &= (uint64_t{1} << bits) - 1;
    }
    // The bits still held, padded with zeros to a whole byte.
    void flush() {
        while (bits > 0 && !failed && reserve(1)) {
            if (bits >= 8) {
                bits -= 8;
                buffer[length++] = static_cast<uint8_t>(acc >> bits);
            } else {
                buffer[length++] = static_cast<uint8_t>(acc << (8 - bits));
                bits = 0;
            }
        }
        bits = 0;
        acc = 0;
    }
};

// The strings of the table as (prefix code, byte) keys in an open-addressed hash of four slots for
// each code the table can hold (16,384 for 4,096 codes; fewer for a strip too short to fill the
// table), so that a probe seldom goes past its first slot and the table stays in the second-level
// cache. A slot holds its code above the 20-bit key (0: empty). Only the slots in use are cleared
// at the start, and a clear code empties only the slots filled since the last one.
class string_hash {
public:
    static constexpr uint32_t kMostSlots = 16384;

    // Sized for a strip of `length` bytes, which makes at most that many strings.
    explicit string_hash(uint32_t length) {
        const uint32_t strings = std::min<uint32_t>(std::max<uint32_t>(length, 256), 4096);
        const uint32_t slots = std::min(std::bit_ceil(4 * strings), kMostSlots);
        shift_ = 32 - std::countr_zero(slots);
        mask_ = slots - 1;
        std::memset(slots_, 0, slots * sizeof(uint32_t));
    }

    // The slot of the key: the one holding it, else the empty one where it goes.
    uint32_t find(uint32_t key) const {
        uint32_t h = (key * 0x9E3779B1u) >> shift_;
        while (slots_[h] != 0 && (slots_[h] & 0xFFFFF) != key) h = (h + 1) & mask_;
        return h;
    }
    bool holds(uint32_t slot) const { return slots_[slot] != 0; }
    uint32_t code(uint32_t slot) const { return slots_[slot] >> 20; }
    void add(uint32_t slot, uint32_t code, uint32_t key) {
        slots_[slot] = code << 20 | key;
        filled_[count_++] = static_cast<uint16_t>(slot);
    }
    void clear() {
        for (uint32_t i = 0; i < count_; ++i) slots_[filled_[i]] = 0;
        count_ = 0;
    }

private:
    int32_t shift_ = 18;
    uint32_t mask_ = kMostSlots - 1;
    uint32_t count_ = 0;
    uint32_t slots_[kMostSlots];
    uint16_t filled_[4096];
};

}  // namespace
}  // namespace lzw

int32_t PX_LZW_compress(KR_memm_tag tag, const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* out_length) {
    using namespace lzw;
    if (out) *out = nullptr;
    if (out_length) *out_length = 0;
    if (!data || !out || length == 0) {
        LZW_ERR(-401, length, 0);
        return error_count();
    }
    void* table_memory = mem_alloc(tag, sizeof(string_hash));
    bit_writer w{tag};
    // Room for the codes of data that packs to three quarters of its size, as photographs do;
    // more is made by doubling.
    const uint32_t first = std::max<uint32_t>(kGrowBy, length / 4 * 3);
    w.buffer = static_cast<uint8_t*>(mem_alloc(tag, first));
    if (!table_memory || !w.buffer) {
        mem_free(tag, table_memory);
        mem_free(tag, w.buffer);
        return error_count();
    }
    w.capacity = first;
    string_hash& hash = *new (table_memory) string_hash(length);
    int32_t width = 9;
    uint32_t next = 258;
    // The code at which the codes widen.
    uint32_t widen = (1u << width) - 1;
    uint32_t prefix = data[0];
    w.put(kClear, width);
    for (uint32_t i = 1; i < length && !w.failed; ++i) {
        const uint32_t c = data[i];
        const uint32_t key = (prefix << 8) | c;
        const uint32_t h = hash.find(key);
        if (hash.holds(h)) {
            prefix = hash.code(h);
            continue;
        }
        w.put(prefix, width);
        if (next == 4094) {
            w.put(kClear, width);
            hash.clear();
            width = 9;
            widen = (1u << width) - 1;
            next = 258;
        } else {
            hash.add(h, next, key);
            if (next == widen) widen = (1u << ++width) - 1;
            ++next;
        }
        prefix = c;
    }
    if (!w.failed) {
        w.put(prefix, width);
        // A decoder makes one more entry on reading the last code, and may widen its codes for
        // the end code: write it at the width the decoder will read it with.
        if (next == (1u << width) - 1 && width < 12) ++width;
        w.put(kEnd, width);
        w.flush();
    }
    mem_free(tag, table_memory);
    *out = w.buffer;
    if (out_length) *out_length = w.length;
    return error_count();
}

int32_t TIFF_LZW_Write(IO_context* io, KR_memm_tag tag, const uint8_t* strip, uint32_t* length) {
    using namespace lzw;
    if (!length) return error_count();
    uint8_t* packed = nullptr;
    uint32_t packed_length = 0;
    if (PX_LZW_compress(tag, strip, *length, &packed, &packed_length) == 0 && packed) {
        const int32_t written = p_IO_write(io, packed, static_cast<int32_t>(packed_length));
        *length = written > 0 ? static_cast<uint32_t>(written) : 0;
        // A short write loses the strip: the byte count alone would hide it.
        if (written < 0 || static_cast<uint32_t>(written) != packed_length) {
            LZW_ERR(-2071, packed_length, written);
        }
    }
    mem_free(tag, packed);
    return error_count();
}
