// CCITT decoders: modified Huffman into run-ends rows, T.4 two-dimensional into packed rows, T.6
// into run-ends rows. Rows are decoded as lists of change positions (the ends of alternating runs,
// white first); damaged rows are closed to the width and decoding goes on, and a stream that ends
// early leaves a warning and white rows.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "ccitt.h"
#include "ccitt_pvt.h"
#include "io/io_exchange.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace ccitt {
namespace {

constexpr int RUN_EOL = -1;
constexpr int RUN_END = -2;

// Reads compressed bits through the caller's buffer, refilled from the context in place. The
// look-ahead holds up to 64 bits, most significant first.
// IOCA-framed input (codes 120, 121): the data bytes are the contents of consecutive Image Data
// fields (X'FE92', 2-byte big-endian length); bytes between fields are skipped up to the next
// X'FE92'. With 121 every byte also counts against the current MO:DCA structured field, whose
// successor's 8-byte introducer (2-byte length counting itself) is skipped where it ends. Framing
// bytes are read as they stand, never bit-reversed.
class frame_source {
public:
    frame_source(IO_context* io, int32_t capacity, uint32_t code, uint32_t framing)
        : io_(io), raw_(static_cast<size_t>(std::max(capacity, 16))), structured_(code == CCITT_IOCA_MODCA) {
        field_left_ = structured_ ? (framing & 0xFFFF) : framing;
        sf_left_ = structured_ ? (framing >> 16) : 0;
    }
    // Up to capacity data bytes into out; 0 at the end of the data.
    int32_t read(uint8_t* out, int32_t capacity) {
        int32_t n = 0;
        while (n < capacity) {
            if (field_left_ == 0 && !next_field()) break;
            uint8_t b = 0;
            if (!counted(b)) break;
            --field_left_;
            out[n++] = b;
        }
        return n;
    }

private:
    bool plain(uint8_t& b) {
        if (pos_ == end_) {
            const int32_t got = IO_read(io_, raw_.data(), static_cast<int32_t>(raw_.size()));
            if (got <= 0) return false;
            pos_ = 0;
            end_ = got;
        }
        b = raw_[static_cast<size_t>(pos_++)];
        return true;
    }
    // A byte of the structured field's contents (with 121).
    bool counted(uint8_t& b) {
        if (structured_) {
            while (sf_left_ == 0) {
                uint8_t intro[8];
                for (uint8_t& x : intro)
                    if (!plain(x)) return false;
                const uint32_t length = (uint32_t{intro[0]} << 8) | intro[1];
                sf_left_ = length > 8 ? length - 8 : 0;
            }
            --sf_left_;
        }
        return plain(b);
    }
    bool next_field() {
        uint8_t previous = 0;
        uint8_t b = 0;
        for (;;) {
            if (!counted(b)) return false;
            if (previous == 0xFE && b == 0x92) break;
            previous = b;
        }
        uint8_t hi = 0, lo = 0;
        if (!counted(hi) || !counted(lo)) return false;
        field_left_ = (uint32_t{hi} << 8) | lo;
        return true;
    }

    IO_context* io_;
    std::vector<uint8_t> raw_;
    bool structured_;
    int32_t pos_ = 0;
    int32_t end_ = 0;
    uint32_t field_left_ = 0;
    uint32_t sf_left_ = 0;
};

class CCITT_reader {
public:
    CCITT_reader(IO_context* io, uint8_t* buffer, int32_t capacity, int32_t already, int64_t limit, int32_t fill_order)
        : io_(io),
          buffer_(buffer),
          capacity_(capacity),
          end_(std::clamp(already, 0, capacity)),
          limit_(limit),
          taken_(end_),
          reverse_(fill_order != CCITT_FILL_MSB ? reversed_bytes() : nullptr) {}

    bool ended() const { return ended_; }
    void mark_ended() { ended_ = true; }
    int available() const { return bits_; }

    // At least n (<= 57) bits in the look-ahead; false (and the end flag) when the data ends first.
    bool ensure(int n) {
        if (bits_ >= n) return true;
        return fill(n);
    }
    // The look-ahead, for a loop that keeps it in registers between calls.
    struct window {
        unsigned long long acc;
        int bits;
    };
    window window_get() const { return {acc_, bits_}; }
    void window_set(window w) {
        acc_ = w.acc;
        bits_ = w.bits;
    }
    uint32_t peek(int n) const { return static_cast<uint32_t>(acc_ >> (64 - n)); }
    void skip(int n) {
        acc_ <<= n;
        bits_ -= n;
    }
    // One bit, or -1 at the end of the data.
    int bit() {
        if (!ensure(1)) return -1;
        const int b = static_cast<int>(acc_ >> 63);
        skip(1);
        return b;
    }
    void align() { skip(bits_ & 7); }

    void frame(uint32_t code, uint32_t framing) {
        if (code != CCITT_IOCA && code != CCITT_IOCA_MODCA) return;
        frames_.emplace(io_, capacity_, code, framing);
        end_ = pos_ = 0;  // bytes already in the buffer do not count with framed input
        taken_ = 0;
    }

private:
    bool fill(int n) {
        if (end_ - pos_ >= 8 && !reverse_) {
            // A whole word while the buffer holds one: the look-ahead takes the bytes that fit
            // whole; the next byte's leading bits come along below them and are written again,
            // the same, when that byte is taken.
            uint64_t word = 0;
            std::memcpy(&word, buffer_ + pos_, 8);
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
            acc_ |= word >> bits_;
            const int bytes = (63 - bits_) >> 3;
            pos_ += bytes;
            bits_ += 8 * bytes;
            return true;
        }
        while (bits_ < n) {
            if (pos_ == end_ && !refill()) {
                ended_ = true;
                return false;
            }
            uint8_t byte = buffer_[pos_++];
            if (reverse_) byte = reverse_[byte];
            acc_ |= static_cast<unsigned long long>(byte) << (56 - bits_);
            bits_ += 8;
        }
        return true;
    }
    bool refill() {
        if (source_done_) return false;
        if (frames_) {
            const int32_t got = frames_->read(buffer_, capacity_);
            if (got <= 0) {
                source_done_ = true;
                return false;
            }
            pos_ = 0;
            end_ = got;
            return true;
        }
        int64_t want = capacity_;
        if (limit_ > 0) want = std::min<int64_t>(want, limit_ - taken_);
        if (want <= 0) {
            source_done_ = true;
            return false;
        }
        const int32_t got = IO_read(io_, buffer_, static_cast<int32_t>(want));
        if (got <= 0) {
            source_done_ = true;
            return false;
        }
        taken_ += got;
        pos_ = 0;
        end_ = got;
        return true;
    }

    IO_context* io_;
    uint8_t* buffer_;
    int32_t capacity_;
    int32_t pos_ = 0;
    int32_t end_;
    int64_t limit_;
    int64_t taken_;
    const uint8_t* reverse_;
    // Types apart from the int64_t of the change lists: a change stored does not make the compiler
    // reload the look-ahead.
    unsigned long long acc_ = 0;
    int bits_ = 0;
    bool ended_ = false;
    bool source_done_ = false;
    std::optional<frame_source> frames_;
};

// A run of one colour (make-up codes summed), RUN_EOL after eight zero bits (consumed), RUN_END.
int CCITT_run_decode(CCITT_reader& r, int colour) {
    const lookup* table = run_lookup(colour);
    int total = 0;
    for (;;) {
        r.ensure(LOOKUP_BITS);
        const int have = r.available();
        if (have == 0) return RUN_END;
        if (have >= 8 && r.peek(8) == 0) {
            r.skip(8);
            return RUN_EOL;
        }
        const lookup& e = table[have >= LOOKUP_BITS ? r.peek(LOOKUP_BITS) : (r.peek(have) << (LOOKUP_BITS - have))];
        if (e.length == 0 || e.length > have) {
            r.mark_ended();
            return RUN_END;
        }
        r.skip(e.length);
        total += e.run;
        if (e.run < 64) return total;
        if (total > (1 << 30)) return total;
    }
}

// The rest of an EOL after `zeros` zero bits: skips to the first 1 bit that follows at least 11
// zero bits, and says through skipped_codes when it skipped any other 1 bit. False when the data
// ends.
bool CCITT_eol_search(CCITT_reader& r, int zeros, bool* skipped_codes = nullptr) {
    int count = zeros;
    for (;;) {
        if (!r.ensure(8)) {
            if (r.available() == 0) return false;
        }
        if (r.available() >= 8 && r.peek(8) == 0) {
            r.skip(8);
            count += 8;
            continue;
        }
        const int b = r.bit();
        if (b < 0) return false;
        if (b == 0) {
            ++count;
        } else {
            if (count >= 11) return true;
            // A 1 bit that is not an EOL's: fill bits are zeros, so a code was left over.
            if (skipped_codes) *skipped_codes = true;
            count = 0;
        }
    }
}

// An optional EOL: taken when at least 11 zero bits and a 1 follow, else nothing is consumed.
// False when the data ends.
bool CCITT_eol_optional(CCITT_reader& r) {
    int zeros = 0;
    while (zeros < 12) {
        if (!r.ensure(zeros + 1)) return false;
        if ((r.peek(zeros + 1) & 1) != 0) break;
        ++zeros;
    }
    if (zeros < 11) return true;
    if (zeros >= 12) {
        r.skip(zeros);
        return CCITT_eol_search(r, zeros);
    }
    r.skip(zeros + 1);
    return true;
}

// Change positions of one row: ends of alternating runs, white first, ending with the width.
// The list grows with the changes decoded, up to what a row of its width can hold, so a page
// that claims a huge width costs memory only for the changes its data really codes.
struct row_changes {
    std::vector<int64_t> pos;
    // Of a type apart from the positions' int64_t, so that a change stored does not make the
    // compiler reload them.
    long long count = 0;
    long long width = 0;
    long long limit = 0;      // entries a row of this width may take, sentinels included
    bool mismatched = false;  // the row's codes did not come to the width
    bool empty_runs = false;  // after normalise: two equal neighbours

    // Only the sentinels after the list are kept up to date, not the whole array.
    void reset(int64_t w, int64_t capacity) {
        width = w;
        limit = capacity;
        if (pos.empty() || static_cast<int64_t>(pos.size()) > capacity || w != width_of_fill) {
            pos.assign(static_cast<size_t>(std::min<int64_t>(capacity, kFirstSize)), w);
            width_of_fill = w;
        }
        count = 0;
        mismatched = false;
        empty_runs = false;
        sentinels(0);
    }
    void sentinels(int64_t from) {
        for (int64_t i = from; i < from + 4 && i < static_cast<int64_t>(pos.size()); ++i)
            pos[static_cast<size_t>(i)] = width;
    }
    bool full() const { return count + 4 >= limit; }
    void add(int64_t p) {
        if (full()) return;
        if (count + 5 > static_cast<int64_t>(pos.size())) {
            const auto grown =
                std::min<int64_t>(limit, std::max<int64_t>(count + 5, 2 * static_cast<int64_t>(pos.size())));
            pos.resize(static_cast<size_t>(grown), width);
        }
        pos[static_cast<size_t>(count++)] = p;
    }

private:
    static constexpr int64_t kFirstSize = 256;
    int64_t width_of_fill = -1;

public:
    int64_t last() const { return count ? pos[static_cast<size_t>(count - 1)] : 0; }
    // Closes the current run at the width.
    void close() {
        if (count == 0 || last() != width) add(width);
    }
    // Ends the list with exactly one width entry, followed by sentinels. Empty runs stay: the next
    // row is read against the row as it was coded. Whether there are any is checked in one pass
    // with no early exit (no branch a change).
    void normalise() {
        const int64_t* p0 = pos.data();
        int64_t n = count;
        while (n > 0 && p0[n - 1] >= width) --n;
        bool rises = true;
        for (int64_t k = 1; k < n; ++k) rises &= p0[k] > p0[k - 1];
        empty_runs = !rises;
        count = n + 1;
        sentinels(n);
    }
};

// What six zero bits leave in the rest of a two-dimensional row from a0.
enum class rest { colour, white, black };

// The mode codes by their first seven bits: mode, code length and vertical offset.
enum class coding : uint8_t { vert, horiz, pass, zeros };
struct mode_code {
    coding m;
    uint8_t length;
    int8_t offset;
};
struct mode_table {
    mode_code at[128];
    constexpr mode_table() : at{} {
        for (uint32_t bits = 0; bits < 128; ++bits) {
            mode_code& c = at[bits];
            if (bits & 0x40) {
                c = {coding::vert, 1, 0};  // 1
            } else if (bits & 0x20) {
                c = {coding::vert, 3, static_cast<int8_t>((bits & 0x10) ? 1 : -1)};  // 011 VR1, 010 VL1
            } else if (bits & 0x10) {
                c = {coding::horiz, 3, 0};  // 001
            } else if (bits & 0x08) {
                c = {coding::pass, 4, 0};  // 0001
            } else if (bits & 0x04) {
                c = {coding::vert, 6, static_cast<int8_t>((bits & 0x02) ? 2 : -2)};  // 000011 VR2, 000010 VL2
            } else if (bits & 0x02) {
                c = {coding::vert, 7, static_cast<int8_t>((bits & 0x01) ? 3 : -3)};  // 0000011 VR3, 0000010 VL3
            } else {
                c = {coding::zeros, 6, 0};  // six zero bits: an EOL, or an extension code with a 1 bit after them
            }
        }
    }
};
constexpr mode_table kModes{};

// A row's changes against the reference as the common fax readers take them: the reference keeps
// the empty runs its row was coded with, so a writer that opens a row with two empty runs and the
// next with a pass mode passes nothing; until the row has a change of its own, b1 is not moved past
// a0. A row whose codes run past the width loses the runs that end beyond it, and the rest is
// white from the last change that fits; a left vertical that lands before a0 ends the row there,
// the rest white. The row's mismatch flag is set when its codes did not come to the width.
// Returns 0 when the row ended normally, 1 when it ended at six zero bits (an EOL), 2 at the end of
// the data, 3 at an extension code (not supported; its seven bits are taken).
int CCITT_row_2D(CCITT_reader& r, const row_changes& ref, row_changes& row, rest after_zeros = rest::colour) {
    const int64_t w = row.width;
    int64_t a0 = 0;
    // Where b1 is sought past: -1 until the row has a change.
    int64_t seek = -1;
    int colour = WHITE;
    int64_t j = 0;  // b1's index in the reference; its parity is the colour's
    const int64_t* const rp = ref.pos.data();
    const auto rn = static_cast<int64_t>(ref.pos.size());
    // The reader's look-ahead in locals, handed back around every call that reads through it.
    CCITT_reader::window lw = r.window_get();
    // The last change added (0 with none): a0 never lies before it.
    int64_t last = row.last();
    // The row given up before its codes reached the width: a pass not yet closed by a change is
    // kept, the rest is white.
    const auto give_up = [&]() {
        row.mismatched = true;
        if (a0 > last) row.add(a0);
        if (a0 < w) {
            if (row.count & 1) row.add(a0);
            row.add(w);
        }
    };
    while (a0 < w) {
        if (row.full()) {
            r.window_set(lw);
            give_up();
            return 0;
        }
        if (lw.bits < 7) {
            r.window_set(lw);
            const bool got = r.ensure(7);
            lw = r.window_get();
            if (!got && lw.bits == 0) {
                row.mismatched = true;
                row.close();
                return 2;
            }
        }
        const uint32_t bits = static_cast<uint32_t>(lw.acc >> 57);
        const int have = lw.bits;
        // b1: the first change of the reference past a0 whose parity matches a0's colour. j keeps
        // that parity and only moves forward by pairs here: the reference rises, and each mode
        // leaves j at or before the change sought.
        while (j + 2 < rn && rp[j] <= seek) j += 2;
        const int64_t b1 = rp[j];
        const int64_t b2 = rp[j + 1];
        const mode_code code = kModes.at[bits];
        const int mode_len = code.length;
        const int offset = code.offset;
        enum { VERT, HORIZ, PASS, ZEROS };
        const int mode = static_cast<int>(code.m);
        static_assert(static_cast<int>(coding::vert) == VERT && static_cast<int>(coding::zeros) == ZEROS);
        static_assert(static_cast<int>(coding::horiz) == HORIZ && static_cast<int>(coding::pass) == PASS);
        if (mode_len > have) {
            r.window_set(lw);
            r.mark_ended();
            row.mismatched = true;
            row.close();
            return 2;
        }
        lw.acc <<= mode_len;
        lw.bits -= mode_len;
        switch (mode) {
            case VERT: {
                const int64_t a1 = b1 + offset;
                if (a1 < a0) {
                    r.window_set(lw);
                    give_up();
                    return 0;
                }
                row.add(a1);
                a0 = last = seek = a1;
                colour ^= 1;
                // The other colour's parity: the change after b1, or before it for a left offset
                // (from the first change, the start of the row, which is never past a0).
                j += offset < 0 ? -1 : 1;
                if (j < 0) j = 1;
                break;
            }
            case PASS:
                a0 = b2;
                if (seek >= 0) seek = b2;
                j += 2;
                break;
            case HORIZ: {
                r.window_set(lw);
                const int first = CCITT_run_decode(r, colour);
                if (first == RUN_END) {
                    row.mismatched = true;
                    row.close();
                    return 2;
                }
                const int second = CCITT_run_decode(r, colour ^ 1);
                lw = r.window_get();
                if (second == RUN_END) {
                    row.mismatched = true;
                    row.add(std::min<int64_t>(a0 + std::max(first, 0), w));
                    row.close();
                    return 2;
                }
                const int64_t a1 = a0 + std::max(first, 0);
                const int64_t a2 = a1 + std::max(second, 0);
                row.add(a1);
                row.add(a2);
                a0 = last = seek = a2;
                break;
            }
            case ZEROS: {
                // G3 2-D fills the rest white, IBM MMR leaves it 0 bits, G4 ends the current run.
                const int fill = after_zeros == rest::white ? WHITE : after_zeros == rest::black ? BLACK : colour;
                if (fill != colour) row.add(a0);
                row.mismatched = true;
                row.close();
                // An extension code (0000001) is taken whole, as the common readers take it.
                if (lw.bits > 0 && (lw.acc >> 63) != 0) {
                    lw.acc <<= 1;
                    lw.bits -= 1;
                    r.window_set(lw);
                    return 3;
                }
                r.window_set(lw);
                return 1;
            }
        }
    }
    r.window_set(lw);
    if (a0 > w) {
        // Runs that end past the width are dropped.
        row.mismatched = true;
        int64_t n = row.count;
        while (n > 0 && row.pos[static_cast<size_t>(n - 1)] > w) --n;
        row.count = n;
        a0 = last = row.last();
        give_up();
        return 0;
    }
    row.close();
    return 0;
}

// One-dimensional row. Returns 0 complete, 1 ended at an EOL inside the row (its rest consumed),
// 2 ended with the data, -1 failed.
// Strict: an EOL inside or at the start of the row fails it.
int CCITT_row_1D(CCITT_reader& r, row_changes& row, bool first_of_call, uint32_t code, bool strict = false) {
    const int64_t w = row.width;
    int64_t pos = 0;
    int colour = WHITE;
    bool retried = false;
    bool first_white_empty = false;
    int white_run = -1;
    while (pos < w && !row.full()) {
        int run = CCITT_run_decode(r, colour);
        if (run == RUN_EOL && strict) return -1;
        if (run == RUN_EOL) {
            if (first_of_call && row.count == 0 && colour == WHITE && !retried) {
                retried = true;
                if (!CCITT_eol_search(r, 8)) return -1;
                run = CCITT_run_decode(r, colour);
                if (run < 0) return -1;
            } else {
                if (code == CCITT_MH) {
                    r.align();
                } else if (!CCITT_eol_search(r, 8)) {
                    return -1;
                }
                if (colour == BLACK) row.add(pos);
                row.close();
                return 1;
            }
        }
        if (run == RUN_END) {
            row.close();
            return 2;
        }
        if (colour == WHITE && row.count == 0 && run == 0) first_white_empty = true;
        if (colour == BLACK && row.count == 1 && run == 0 && first_white_empty) run = static_cast<int>(w);
        if (pos + run > w) {
            row.mismatched = true;
            // A black run past the width goes, as the common readers drop it: the rest is white.
            if (colour == BLACK) {
                row.add(pos);
                row.add(w);
                break;
            }
        }
        pos = std::min<int64_t>(pos + run, w);
        if (colour == BLACK && run == 0 && white_run == 0 && pos < w && row.count >= 1) {
            // An empty white and an empty black run say nothing: a reference for a
            // two-dimensional row does not keep them (the white one's entry goes again).
            --row.count;
        } else {
            row.add(pos);
        }
        if (colour == WHITE) white_run = run;
        colour ^= 1;
    }
    if (pos < w) row.mismatched = true;
    row.close();
    return 0;
}

// Packed row of the change list: white spans are 1 bits.
void changes_to_packed(const row_changes& row, uint8_t* out, int64_t bytes, bool invert) {
    std::memset(out, 0, static_cast<size_t>(bytes));
    int64_t start = 0;
    for (int64_t i = 0; i < row.count; i += 2) {
        const int64_t end = std::min<int64_t>(row.pos[static_cast<size_t>(i)], row.width);
        for (int64_t x = start; x < end;) {
            if ((x & 7) == 0 && end - x >= 8) {
                const int64_t n = (end - x) / 8;
                std::memset(out + x / 8, 0xFF, static_cast<size_t>(n));
                x += n * 8;
            } else {
                out[x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
                ++x;
            }
        }
        if (i + 1 >= row.count) break;
        start = std::min<int64_t>(row.pos[static_cast<size_t>(i + 1)], row.width);
    }
    if (invert)
        for (int64_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(~out[i]);
}

// Run-ends row of the change list with the colour mapping; returns the element count.
int64_t changes_to_runends(const row_changes& row, std::vector<int64_t>& out, bool white_is_one) {
    // One-dimensional lists may carry empty runs, kept as decoded; a normalised two-dimensional
    // row that has any hands them over cancelled in pairs, so that a row holds no more changes
    // than its width allows however many empty runs its codes made.
    int64_t n = row.count;
    const int64_t* pos = row.pos.data();
    while (n > 0 && pos[n - 1] == row.width) --n;
    const int64_t reserve = 1 + 1 + n + 3;
    if (static_cast<int64_t>(out.size()) < reserve) out.resize(static_cast<size_t>(reserve));
    int64_t* o = out.data();
    int64_t k = 1;
    int64_t i = 0;
    if (row.empty_runs) {
        // Cancelled into o[2...], then moved to their place after the leading entries.
        int64_t* c = o + 2;
        int64_t m = 0;
        for (; i < n; ++i) {
            if (m > 0 && c[m - 1] == pos[i]) {
                --m;
            } else {
                c[m++] = pos[i];
            }
        }
        if (!white_is_one && !(m > 0 && c[0] == 0)) {
            o[k++] = 0;  // an empty run of 1 bits before the first white one
            k += m;
        } else {
            const int64_t drop = white_is_one ? 0 : 1;  // a leading empty white run, for 0 as white
            std::memmove(o + 1, c + drop, static_cast<size_t>(m - drop) * sizeof(int64_t));
            k += m - drop;
        }
    } else {
        bool lead = false;  // a leading empty white run, for 0 as white
        if (!white_is_one) {
            if (n > 0 && pos[0] == 0) {
                i = 1;
            } else {
                lead = true;
            }
        }
        if (lead) o[k++] = 0;
        if (n > i) std::memcpy(o + k, pos + i, static_cast<size_t>(n - i) * sizeof(int64_t));
        k += n - i;
    }
    for (int e = 0; e < 3; ++e) o[k++] = row.width;
    o[0] = k;
    return k;
}

// Hands white rows over from index `from` to the end; the warning first.
void white_rows(IO_context* io, uint32_t delivered, uint32_t rows, uint32_t first_row, int64_t width, bool white_is_one,
                bool packed) {
    KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, delivered, rows, "Unexpected end of data");
    std::vector<int64_t> runs;
    std::vector<uint8_t> bytes;
    if (packed) {
        bytes.assign(static_cast<size_t>(packed_row_bytes(width)), white_is_one ? 0xFF : 0x00);
    } else if (white_is_one) {
        runs = {4, width, width, width};
    } else {
        runs = {5, 0, width, width, width};
    }
    for (uint32_t i = delivered; i < rows; ++i) {
        const int32_t stop =
            packed ? IO_raster_set(io, bytes.data(), int64_t{first_row} + i, static_cast<int64_t>(bytes.size()))
                   : IO_raster_set(io, runs.data(), int64_t{first_row} + i, static_cast<int64_t>(runs.size()));
        if (stop != 0) break;
    }
}

}  // namespace
}  // namespace ccitt

using namespace ccitt;

namespace {

bool framed(uint32_t code) { return code == CCITT_IOCA || code == CCITT_IOCA_MODCA; }

thread_local uint32_t short_rows = 0;

// Work buffers are sized by the caller's width: one that cannot be had ends the call with -1000.
// The row count starts again with every call, so that one refused or ended before its first row
// does not hand on the count of the call before.
template <class F>
int32_t guarded(F&& body) {
    short_rows = 0;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
    }
}

}  // namespace

uint32_t CCITT_short_rows_get() { return short_rows; }

int32_t CCITT_decode_1D(IO_context* io, uint32_t, uint8_t* buffer, int32_t capacity, uint32_t width, uint32_t rows,
                        uint32_t framing, uint32_t first_row, int32_t fill_order, uint32_t code, int32_t white_is_one,
                        int32_t bytes_in_buffer, int32_t leading_eol, int32_t byte_limit, int32_t strict) {
    return guarded([&]() -> int32_t {
        if (code != CCITT_MH && code != CCITT_G3_EOL && code != CCITT_G3_EOL_ALIGN && !framed(code))
            return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, code, 0);
        if (width == 0 || buffer == nullptr || capacity <= 0) return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, width, 0);
        CCITT_reader r(io, buffer, capacity, bytes_in_buffer, byte_limit, fill_order);
        r.frame(code, framing);
        if (framed(code)) code = CCITT_G3_EOL;  // framed data follows the rules of code 3
        if (leading_eol && code != CCITT_MH) {
            const bool ok = code == CCITT_G3_EOL_ALIGN ? CCITT_eol_search(r, 0) : CCITT_eol_optional(r);
            if (!ok) return KR_error_check();
        }
        row_changes row;
        std::vector<int64_t> out;
        uint32_t i = 0;
        for (; i < rows; ++i) {
            if (r.ended()) break;
            row.reset(width, int64_t{width} + 8);
            const int result = CCITT_row_1D(r, row, i == 0, code, strict != 0);
            if (result < 0) break;
            if (result == 1 || result == 2 || row.mismatched) ++short_rows;
            if (result == 0 && !strict) {
                if (code == CCITT_MH) {
                    r.align();
                } else if (code == CCITT_G3_EOL_ALIGN) {
                    if (!CCITT_eol_search(r, 0)) r.mark_ended();
                } else if (!CCITT_eol_optional(r)) {
                    r.mark_ended();
                }
            }
            const int64_t n = changes_to_runends(row, out, white_is_one != 0);
            if (IO_raster_set(io, out.data(), int64_t{first_row} + i, n) != 0) break;
        }
        if (i < rows) white_rows(io, i, rows, first_row, width, white_is_one != 0, false);
        return KR_error_check();
    });
}

int32_t CCITT_decode_2D(IO_context* io, uint32_t, uint8_t* buffer, int32_t capacity, uint32_t width, uint32_t rows,
                        uint32_t framing, uint32_t first_row, int32_t fill_order, uint32_t code, int32_t white_is_one,
                        int32_t, int32_t bytes_in_buffer, int32_t byte_limit) {
    return guarded([&]() -> int32_t {
        if (code != CCITT_G3_2D && code != CCITT_G3_2D_ALIGN && !framed(code))
            return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, code, 0);
        if (width == 0 || buffer == nullptr || capacity <= 0) return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, width, 0);
        CCITT_reader r(io, buffer, capacity, bytes_in_buffer, std::max(byte_limit, 0), fill_order);
        r.frame(code, framing);
        if (framed(code)) code = CCITT_G3_2D;
        const int64_t bytes = packed_row_bytes(width);
        std::vector<uint8_t> packed(static_cast<size_t>(bytes));
        row_changes ref;
        row_changes row;
        ref.reset(width, 2 * (int64_t{width} + 10));
        ref.count = 1;
        bool expect_eol = true;
        uint32_t i = 0;
        bool counted = false;  // the row before is already counted
        for (; i < rows; ++i) {
            // Codes between the end of the row before and its EOL: that row did not come to its
            // width where its codes did.
            bool left_over = false;
            if (expect_eol && !CCITT_eol_search(r, 0, &left_over)) break;
            if (left_over && i > 0 && !counted) ++short_rows;
            const uint32_t before = short_rows;
            // Data that ends at a row's tag bit ends the page as data cut anywhere else does: the
            // rows decoded are kept, the rest white, with the warning.
            const int tag = r.bit();
            if (tag < 0) break;
            row.reset(width, 2 * (int64_t{width} + 10));
            if (tag == 1) {
                const int result = CCITT_row_1D(r, row, false, code);
                if (result < 0) break;
                bool after = false;
                if (result == 0 && !CCITT_eol_search(r, 0, &after)) r.mark_ended();
                if (result != 0 || row.mismatched || after) ++short_rows;
                expect_eol = false;
            } else {
                const int result = CCITT_row_2D(r, ref, row, rest::white);
                if (row.mismatched) ++short_rows;
                if (result == 1 && !CCITT_eol_search(r, 6)) r.mark_ended();
                expect_eol = result != 1;
            }
            counted = short_rows != before;
            row.normalise();
            std::swap(ref, row);
            changes_to_packed(ref, packed.data(), bytes, white_is_one == 0);
            if (IO_raster_set(io, packed.data(), int64_t{first_row} + i, bytes) != 0) break;
        }
        if (i < rows) white_rows(io, i, rows, first_row, width, white_is_one != 0, true);
        return KR_error_check();
    });
}

int32_t CCITT_decode_G4(IO_context* io, uint32_t, uint8_t* buffer, int32_t capacity, uint32_t width, uint32_t rows,
                        uint32_t framing, uint32_t first_row, int32_t fill_order, uint32_t code, int32_t white_is_one,
                        int32_t bytes_in_buffer, int32_t byte_limit) {
    return guarded([&]() -> int32_t {
        if (code != CCITT_G4 && !framed(code)) return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, code, 0);
        if (width == 0 || buffer == nullptr || capacity <= 0) return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, width, 0);
        CCITT_reader r(io, buffer, capacity, bytes_in_buffer, byte_limit == 1 ? 0 : byte_limit, fill_order);
        r.frame(code, framing);
        row_changes ref;
        row_changes row;
        ref.reset(width, 2 * (int64_t{width} + 10));
        ref.count = 1;
        std::vector<int64_t> out;
        uint32_t i = 0;
        for (; i < rows; ++i) {
            if (r.ended()) break;
            row.reset(width, 2 * (int64_t{width} + 10));
            // An EOL (the end of the facsimile block) ends the coded rows: the rest are white.
            if (CCITT_row_2D(r, ref, row) == 1) r.mark_ended();
            if (row.mismatched) ++short_rows;
            row.normalise();
            std::swap(ref, row);
            const int64_t n = changes_to_runends(ref, out, white_is_one != 0);
            if (IO_raster_set(io, out.data(), int64_t{first_row} + i, n) != 0) break;
        }
        if (i < rows) white_rows(io, i, rows, first_row, width, white_is_one != 0, false);
        return KR_error_check();
    });
}

int32_t CCITT_decode_MMR(IO_context* io, uint32_t, uint8_t* buffer, int32_t capacity, uint32_t width, uint32_t rows,
                         uint32_t framing, uint32_t first_row, int32_t fill_order, uint32_t code, int32_t white_is_one,
                         int32_t bytes_in_buffer) {
    return guarded([&]() -> int32_t {
        if (!framed(code)) return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, code, 0);
        if (width == 0 || buffer == nullptr || capacity <= 0) return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, width, 0);
        CCITT_reader r(io, buffer, capacity, bytes_in_buffer, 0, fill_order);
        r.frame(code, framing);
        const int64_t bytes = packed_row_bytes(width);
        std::vector<uint8_t> packed(static_cast<size_t>(bytes));
        row_changes ref;
        row_changes row;
        uint32_t i = 0;
        // An EOL and a 1 bit, the first row one-dimensionally, an EOL and a 0 bit, then
        // two-dimensional rows without EOL codes.
        if (CCITT_eol_optional(r) && rows > 0) {
            if (r.bit() < 0) return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, 1, 0);
            for (; i < rows; ++i) {
                if (r.ended()) break;
                row.reset(width, 2 * (int64_t{width} + 10));
                // 2: the data ended inside the row.
                int result = 0;
                if (i == 0) {
                    result = CCITT_row_1D(r, row, false, CCITT_G3_EOL);
                    if (result < 0) break;
                    if (result == 0 && !CCITT_eol_search(r, 0)) r.mark_ended();
                } else {
                    result = CCITT_row_2D(r, ref, row, rest::black);
                }
                if (result != 0 || row.mismatched) ++short_rows;
                row.normalise();
                std::swap(ref, row);
                changes_to_packed(ref, packed.data(), bytes, white_is_one == 0);
                if (IO_raster_set(io, packed.data(), int64_t{first_row} + i, bytes) != 0) {
                    ++i;
                    break;
                }
                // A row cut by the end of the data is handed over as far as it goes, but not
                // counted as decoded.
                if (result == 2) break;
                if (i == 0 && r.bit() < 0 && rows > 1) {
                    KR_ERR(KR_E_CANT_READ_PIXEL_DATA, 1, 0);
                    ++i;
                    break;
                }
            }
        }
        if (i < rows) KR_ERR(KR_E_ERROR_IBM_MMR_IOCA_MO, rows, i);
        return KR_error_check();
    });
}

int32_t CCITT_decode_uncompressed(IO_context* io, uint32_t, uint8_t* buffer, int32_t capacity, uint32_t width,
                                  uint32_t rows, uint32_t framing, uint32_t first_row, int32_t fill_order,
                                  uint32_t code, int32_t bytes_in_buffer) {
    return guarded([&]() -> int32_t {
        if (!framed(code)) return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, code, 0);
        if (width == 0 || buffer == nullptr || capacity <= 0) return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, width, 0);
        CCITT_reader r(io, buffer, capacity, bytes_in_buffer, 0, fill_order);
        r.frame(code, framing);
        const int64_t data = (int64_t{width} + 7) / 8;
        std::vector<uint8_t> packed(static_cast<size_t>(packed_row_bytes(width)));
        uint32_t i = 0;
        for (; i < rows; ++i) {
            std::fill(packed.begin(), packed.end(), 0);
            bool whole = true;
            for (int64_t k = 0; k < data; ++k) {
                if (!r.ensure(8)) {
                    whole = false;
                    break;
                }
                packed[static_cast<size_t>(k)] = static_cast<uint8_t>(~r.peek(8));  // a 1 bit in the data is black
                r.skip(8);
            }
            if (!whole) {
                KR_ERR(KR_E_CANT_READ_PIXEL_DATA, 1, 0);
                break;
            }
            if (IO_raster_set(io, packed.data(), int64_t{first_row} + i, static_cast<int64_t>(packed.size())) != 0)
                break;
        }
        if (i < rows) white_rows(io, i, rows, first_row, width, true, true);
        return KR_error_check();
    });
}

void CCITT_row_length_warn(uint64_t rows, int64_t width) {
    if (rows > 0)
        KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, static_cast<int64_t>(rows), width,
                "Rows whose codes end shorter than the width or run past it");
}
