// CCITT encoders: rows of a 1-bit image into modified Huffman, T.4 two-dimensional, IBM MMR or
// T.6 data. Rows are turned into change lists (ends of alternating runs, white first) and coded
// from them; output goes out in blocks of CCITT_BLOCK_SIZE bytes, or CCITT_IOCA_BLOCK_SIZE bytes
// each framed as IOCA image data (codes 100-102, 110-112).
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "ccitt.h"
#include "ccitt_pvt.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace ccitt {
namespace {

// The IOCA framing of codes 100-102 and 110-112: the parameters of the first block's header,
// checked before anything is written.
struct ioca_frame {
    bool on = false;
    bool modca = false;  // every block also wrapped in an Image Picture Data structured field
    uint8_t compression = 0;
    uint8_t unit = 0;
    uint16_t x_resolution = 0;
    uint16_t y_resolution = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

void put_be16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

class CCITT_writer {
public:
    CCITT_writer(IO_context* io, int32_t fill_order, const ioca_frame& frame = {})
        : io_(io),
          reverse_(fill_order == CCITT_FILL_LSB),
          frame_(frame),
          block_size_(frame.on ? CCITT_IOCA_BLOCK_SIZE : CCITT_BLOCK_SIZE) {
        block_.reserve(static_cast<size_t>(block_size_) + 16);
    }

    // n bits (n <= 32) of value, most significant first.
    void put(int n, uint32_t value) {
        while (n > 0) {
            const int take = std::min(n, 24);
            n -= take;
            acc_ = (acc_ << take) | ((value >> n) & ((1u << take) - 1));
            bits_ += take;
            while (bits_ >= 8) {
                bits_ -= 8;
                block_.push_back(static_cast<uint8_t>(acc_ >> bits_));
            }
            acc_ &= (uint64_t{1} << bits_) - 1;
        }
        if (static_cast<int32_t>(block_.size()) >= block_size_) flush(block_size_, false);
    }
    // n zero bits.
    void zeros(int n) {
        while (n > 0) {
            const int take = std::min(n, 24);
            put(take, 0);
            n -= take;
        }
    }
    // Free bits of the current byte (8 = empty).
    int free_bits() const { return 8 - bits_; }
    void pad() {
        if (bits_ > 0) put(8 - bits_, 0);
    }
    // Writes out everything, the partial byte padded with zero bits, as the final block (framed
    // data is closed with End Image Content and End Segment).
    void finish() {
        pad();
        flush(static_cast<int32_t>(block_.size()), true);
    }
    // Nothing more goes out: what the buffer holds is dropped.
    void discard() { block_.clear(); }

private:
    void flush(int32_t count, bool final) {
        if (frame_.on) header(count, final);
        if (count > 0) {
            if (reverse_) {
                const uint8_t* table = reversed_bytes();
                for (int32_t i = 0; i < count; ++i)
                    block_[static_cast<size_t>(i)] = table[block_[static_cast<size_t>(i)]];
            }
            if (IO_write(io_, block_.data(), count) != count) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, count, 0);
            block_.erase(block_.begin(), block_.begin() + count);
        }
        if (frame_.on && final) {
            static const uint8_t end[4] = {0x93, 0x00, 0x71, 0x00};  // End Image Content, End Segment
            if (IO_write(io_, end, 4) != 4) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, 4, 0);
        }
    }

    // The framing in front of a block of n data bytes. Framing bytes are never bit-reversed and
    // their 16-bit values are big-endian, as IOCA and MO:DCA define them.
    void header(int32_t n, bool final) {
        const bool first = blocks_ == 0;
        std::vector<uint8_t> h;
        if (frame_.modca) {
            const uint32_t length = 8 + (first ? 23 : 0) + (n > 0 ? 4 + n : 0) + (final ? 4 : 0);
            put_be16(h, length);
            h.insert(h.end(), {0xD3, 0xEE, 0xFB, 0x00, 0x00, 0x00});  // Image Picture Data
        }
        if (first) {
            h.insert(h.end(), {0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, frame_.unit});
            put_be16(h, frame_.x_resolution);
            put_be16(h, frame_.y_resolution);
            put_be16(h, frame_.width);
            put_be16(h, frame_.height);
            h.insert(h.end(), {0x95, 0x02, frame_.compression, 0x01, 0x96, 0x01, 0x01});
        }
        const auto parameters_end = static_cast<int32_t>(h.size());
        if (n > 0) {
            h.insert(h.end(), {0xFE, 0x92});  // Image Data
            put_be16(h, static_cast<uint32_t>(n));
        }
        ++blocks_;
        const auto size = static_cast<int32_t>(h.size());
        const int32_t written = IO_write(io_, h.data(), size);
        if (written != size) {
            // For the first block: how many of the three bytes of Image Data Element Size went out.
            const int32_t tail = first ? std::clamp(written - (parameters_end - 3), 0, 3) : std::max(written, 0);
            KR_ERR(KR_E_CANT_WRITE_HEADER, 8, tail);
        }
    }

    IO_context* io_;
    bool reverse_;
    ioca_frame frame_;
    int32_t block_size_;
    int32_t blocks_ = 0;
    std::vector<uint8_t> block_;
    uint64_t acc_ = 0;
    int bits_ = 0;
};

void put_code(CCITT_writer& w, const code& c) {
    if (c.length > 8) w.zeros(c.length - 8);
    w.put(std::min<int>(c.length, 8), c.value);
}

void put_run(CCITT_writer& w, int colour, int64_t run) {
    const code* table = codes[colour];
    while (run >= 2624) {
        put_code(w, table[103]);
        run -= 2560;
    }
    if (run >= 64) {
        const int64_t makeup = run / 64;  // 1..40
        put_code(w, table[makeup <= 27 ? 63 + makeup : 91 + (makeup - 28)]);
        run -= makeup * 64;
    }
    put_code(w, table[run]);
}

void put_eol(CCITT_writer& w) { w.put(12, 1); }

// Change list of a packed row whose 1 bits are white: ends of alternating runs, white first,
// the width then repeated as sentinels.
void packed_to_changes(const uint8_t* row, int64_t width, std::vector<int64_t>& out) {
    out.clear();
    int colour = 1;  // looking for the end of a run of 1 bits
    int64_t x = 0;
    while (x < width) {
        const uint8_t skip = colour ? 0xFF : 0x00;
        if ((x & 7) == 0) {
            while (x + 8 <= width && row[x / 8] == skip) x += 8;
            if (x >= width) break;
        }
        const int bit = (row[x / 8] >> (7 - (x & 7))) & 1;
        if (bit != colour) {
            out.push_back(x);
            colour ^= 1;
        }
        ++x;
    }
    for (int k = 0; k < 4; ++k) out.push_back(width);
}

void runends_to_changes(const int64_t* runs, int64_t width, bool white_is_one, std::vector<int64_t>& out) {
    out.clear();
    if (runs == nullptr) {
        if (!white_is_one) out.push_back(0);  // a row of 1 bits: black without the flag
    } else {
        const int64_t count = std::clamp<int64_t>(runs[0], 1, 2 * width + 8);
        if (!white_is_one) out.push_back(0);
        for (int64_t i = 1; i < count; ++i) {
            const int64_t p = std::clamp<int64_t>(runs[i], 0, width);
            if (p >= width) break;
            if (!out.empty() && out.back() == p) {
                out.pop_back();  // an empty run
            } else if (!out.empty() && p < out.back()) {
                break;
            } else {
                out.push_back(p);
            }
        }
    }
    for (int k = 0; k < 4; ++k) out.push_back(width);
}

void CCITT_row_encode_1D(CCITT_writer& w, const std::vector<int64_t>& changes, int64_t width) {
    int64_t pos = 0;
    int colour = WHITE;
    for (size_t i = 0; pos < width; ++i) {
        const int64_t end = changes[i];
        put_run(w, colour, end - pos);
        pos = end;
        colour ^= 1;
    }
}

void CCITT_row_encode_2D_runs(CCITT_writer& w, const std::vector<int64_t>& cur, const std::vector<int64_t>& ref,
                              int64_t width) {
    int64_t a0 = -1;
    int colour = WHITE;
    size_t k = 0;  // index of a1 in cur
    size_t j = 0;
    while (a0 < width) {
        while (k < cur.size() - 1 && cur[k] <= a0 && !(a0 < 0)) ++k;
        const int64_t a1 = cur[k];
        const int64_t a2 = cur[std::min(k + 1, cur.size() - 1)];
        while (j > 0 && ref[j - 1] > a0) --j;
        while (j + 2 < ref.size() && (ref[j] <= a0 || static_cast<int>(j & 1) != colour)) ++j;
        const int64_t b1 = ref[j];
        const int64_t b2 = ref[j + 1];
        if (b2 < a1) {
            w.put(4, 1);
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            static const struct {
                uint8_t length, value;
            } vertical[7] = {{7, 0x02}, {6, 0x02}, {3, 0x02}, {1, 0x01}, {3, 0x03}, {6, 0x03}, {7, 0x03}};
            const auto& v = vertical[a1 - b1 + 3];
            w.put(v.length, v.value);
            a0 = a1;
            colour ^= 1;
            ++k;
        } else {
            w.put(3, 1);
            put_run(w, colour, a1 - std::max<int64_t>(a0, 0));
            put_run(w, colour ^ 1, a2 - a1);
            a0 = a2;
            k += 2;
        }
        if (a0 < 0) a0 = 0;
    }
}

// Ends the data by the code and writes everything out.
void CCITT_writer_close(CCITT_writer& w, uint32_t code) {
    for (int i = 0; i < 6; ++i) {
        switch (code) {
            case CCITT_G3_EOL:
            case CCITT_IOCA_MH:
            case CCITT_MODCA_MH: put_eol(w); break;
            case CCITT_G3_EOL_ALIGN:
                w.zeros(20);
                put_eol(w);
                break;
            case CCITT_G3_2D:
            case CCITT_G3_2D_ALIGN:
            case CCITT_IOCA_MMR:
            case CCITT_MODCA_MMR:
                w.put(13, 3);  // EOL and tag bit 1
                break;
            case CCITT_G4:
            case CCITT_IOCA_G4:
            case CCITT_MODCA_G4:
                if (i < 2) put_eol(w);
                break;
            default: break;
        }
    }
    w.finish();
}

int32_t check_depth(const PXDIB* dib) {
    const int64_t depth = dib ? DIB_bit_depth_get(dib) : 0;
    if (depth != 1) return KR_FAIL(KR_E_BIT_COUNT_NOT_SUPPORTED_FUNCTION, depth, 0);
    return 0;
}

// The codec takes 32-bit widths; 0 (or a missing image) is refused rather than coded as nothing.
int32_t check_width(const PXDIB* dib, int64_t* width) {
    *width = dib ? DIB_width_get(dib) : 0;
    if (*width <= 0 || *width > INT32_MAX) return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, *width, 0);
    return 0;
}

bool framed(uint32_t code) { return (code >= 100 && code <= 102) || (code >= 110 && code <= 112); }

// The header parameters of framed output. Sizes and resolutions that do not fit the 16-bit fields
// of Image Size, and an empty image, are refused (-3320): a truncated size would describe another
// image.
int32_t frame_make(IO_context* io, const PXDIB* dib, uint32_t code, ioca_frame& frame) {
    if (!framed(code)) return 0;
    const int64_t width = dib ? DIB_width_get(dib) : 0;
    const int64_t height = dib ? DIB_height_get(dib) : 0;
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, width, height);
    if (IOCA_resolution_get(io, &frame.x_resolution, &frame.y_resolution, &frame.unit) != 0) return KR_error_check();
    frame.on = true;
    frame.modca = code >= 110;
    frame.width = static_cast<uint16_t>(width);
    frame.height = static_cast<uint16_t>(height);
    // X'80' modified Huffman, X'82' Group 4, X'01' IBM MMR.
    static const uint8_t compressions[3] = {0x80, 0x82, 0x01};
    frame.compression = compressions[code % 10];
    return 0;
}

// The checks of a framed encoder before it writes: a 1-bit page, a width it can code, and the
// framing its code asks for. Nonzero when one failed (recorded).
int32_t encoder_start(IO_context* io, const PXDIB* dib, uint32_t code, int64_t* width, ioca_frame& frame) {
    if (check_depth(dib)) return 1;
    return check_width(dib, width) || frame_make(io, dib, code, frame);
}

// An encode that took no row at all wrote nothing worth keeping: the save fails.
void no_rows(uint32_t fetched, uint32_t rows) {
    if (fetched == 0 && rows > 0) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, 0, 0);
}

// A packed row of the image in the codec's colours (1 bits white) as a change list; false when the
// save side does not deliver it.
bool packed_row_get(IO_context* io, int64_t index, int64_t width, bool white_is_one, std::vector<uint8_t>& copy,
                    std::vector<int64_t>& changes) {
    void* row = nullptr;
    if (IO_raster_convert_get(io, index, &row) != 0 || row == nullptr) return false;
    std::memcpy(copy.data(), row, copy.size());
    if (!white_is_one)
        for (auto& b : copy) b = static_cast<uint8_t>(~b);
    packed_to_changes(copy.data(), width, changes);
    return true;
}

}  // namespace
}  // namespace ccitt

using namespace ccitt;

namespace {

// Work buffers are sized by the caller's width: one that cannot be had ends the call with -1000.
template <class F>
int32_t guarded(F&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
    }
}

}  // namespace

int32_t IOCA_resolution_get(IO_context* io, uint16_t* horizontal, uint16_t* vertical, uint8_t* unit) {
    PXResolution r{};
    IO_attribute_get(io, PX_PAGE_ATTR_RESOLUTION, &r);
    // Counts per ten units: unit 0 ten inches, 1 ten centimetres, 2 anything else.
    double scale = 1;
    uint8_t ioca_unit = 2;
    if (r.unit == 2) {  // per metre
        scale = 0.1;
        ioca_unit = 1;
    } else if (r.unit == 3 || r.unit == 4) {  // per inch, per centimetre
        scale = 10;
        ioca_unit = r.unit == 3 ? 0 : 1;
    } else if (r.unit == 5 || r.unit == 6) {  // per ten inches, per ten centimetres
        ioca_unit = r.unit == 5 ? 0 : 1;
    }
    uint16_t counts[2] = {0, 0};
    const int32_t numerators[2] = {r.x_numerator, r.y_numerator};
    const int32_t denominators[2] = {r.x_denominator, r.y_denominator};
    for (int k = 0; k < 2; ++k) {
        const double count = static_cast<double>(numerators[k]) / (denominators[k] == 0 ? 1 : denominators[k]) * scale;
        // Written into 16 bits: a count that does not fit is refused, not cut.
        if (!(count > -0.5 && count + 0.5 < 65536.0))
            return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, static_cast<int64_t>(count), k);
        counts[k] = static_cast<uint16_t>(count + 0.5);
    }
    if (horizontal) *horizontal = counts[0];
    if (vertical) *vertical = counts[1];
    if (unit) *unit = ioca_unit;
    return 0;
}

int32_t CCITT_encode_1D(IO_context* io, uint32_t, const PXDIB* dib, int32_t fill_order, uint32_t code,
                        int32_t white_is_one, uint32_t rows, uint32_t first_row, int32_t leading_eol,
                        int32_t no_eol_after_last, int32_t finish) {
    return guarded([&]() -> int32_t {
        int64_t width = 0;
        ioca_frame frame;
        if (encoder_start(io, dib, code, &width, frame)) return KR_error_check();
        CCITT_writer w(io, fill_order, frame);
        if (code == CCITT_IOCA_MH || code == CCITT_MODCA_MH) {
            put_eol(w);
        } else if (leading_eol && (code == CCITT_G3_EOL || code == CCITT_G3_EOL_ALIGN)) {
            w.put(16, 1);
        }
        std::vector<uint8_t> copy(static_cast<size_t>((width + 7) / 8));
        std::vector<int64_t> changes;
        uint32_t i = 0;
        for (; i < rows; ++i) {
            if (!packed_row_get(io, int64_t{first_row} + i, width, white_is_one != 0, copy, changes)) break;
            CCITT_row_encode_1D(w, changes, width);
            if (code == CCITT_MH) {
                w.pad();
            } else if (code == CCITT_G3_EOL_ALIGN) {
                if (!(no_eol_after_last && i + 1 == rows)) {
                    w.zeros(w.free_bits() + 4);
                    put_eol(w);
                }
            } else if (code == CCITT_G3_EOL || code == CCITT_IOCA_MH || code == CCITT_MODCA_MH) {
                put_eol(w);
            }
        }
        no_rows(i, rows);
        if (finish) {
            CCITT_writer_close(w, code);
        } else {
            w.finish();
        }
        return KR_error_check();
    });
}

int32_t CCITT_encode_2D(IO_context* io, uint32_t, const PXDIB* dib, int32_t fill_order, uint32_t code, int32_t k_factor,
                        int32_t white_is_one, uint32_t rows, uint32_t first_row, int32_t finish) {
    return guarded([&]() -> int32_t {
        if (code != CCITT_G3_2D && code != CCITT_G3_2D_ALIGN) return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, code, 0);
        if (check_depth(dib)) return KR_error_check();
        int64_t width = 0;
        if (check_width(dib, &width)) return KR_error_check();
        CCITT_writer w(io, fill_order);
        std::vector<uint8_t> copy(static_cast<size_t>((width + 7) / 8));
        std::vector<int64_t> cur;
        std::vector<int64_t> ref;
        int32_t d = 0;
        uint32_t i = 0;
        for (; i < rows; ++i) {
            if (!packed_row_get(io, int64_t{first_row} + i, width, white_is_one != 0, copy, cur)) break;
            if (code == CCITT_G3_2D_ALIGN) w.zeros(w.free_bits() + 4);
            put_eol(w);
            if (d == 0) {
                w.put(1, 1);
                CCITT_row_encode_1D(w, cur, width);
            } else {
                w.put(1, 0);
                CCITT_row_encode_2D_runs(w, cur, ref, width);
            }
            d = (d + 1 == k_factor) ? 0 : d + 1;
            std::swap(cur, ref);
        }
        no_rows(i, rows);
        if (finish) {
            CCITT_writer_close(w, code);
        } else {
            w.finish();
        }
        return KR_error_check();
    });
}

int32_t CCITT_encode_MMR(IO_context* io, uint32_t, const PXDIB* dib, int32_t fill_order, uint32_t code,
                         int32_t white_is_one, uint32_t rows, uint32_t first_row) {
    return guarded([&]() -> int32_t {
        if (code != CCITT_IOCA_MMR && code != CCITT_MODCA_MMR) return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, code, 0);
        int64_t width = 0;
        ioca_frame frame;
        if (encoder_start(io, dib, code, &width, frame)) return KR_error_check();
        CCITT_writer w(io, fill_order, frame);
        std::vector<uint8_t> copy(static_cast<size_t>((width + 7) / 8));
        std::vector<int64_t> cur;
        std::vector<int64_t> ref;
        w.put(13, 3);  // EOL and a 1 bit: the first row is one-dimensional
        if (rows == 0 || !packed_row_get(io, first_row, width, white_is_one != 0, copy, ref)) {
            // No row, no data: nothing at all goes out.
            w.discard();
            no_rows(0, rows);
            return KR_error_check();
        }
        CCITT_row_encode_1D(w, ref, width);
        w.put(13, 2);  // EOL and a 0 bit: every further row is two-dimensional, without EOL codes
        for (uint32_t i = 1; i < rows; ++i) {
            if (!packed_row_get(io, int64_t{first_row} + i, width, white_is_one != 0, copy, cur)) break;
            CCITT_row_encode_2D_runs(w, cur, ref, width);
            std::swap(cur, ref);
        }
        CCITT_writer_close(w, code);
        return KR_error_check();
    });
}

int32_t CCITT_encode_G4(IO_context* io, uint32_t, const PXDIB* dib, int32_t fill_order, uint32_t code,
                        int32_t white_is_one, uint32_t rows, uint32_t first_row) {
    return guarded([&]() -> int32_t {
        if (code != CCITT_G4 && code != CCITT_IOCA_G4 && code != CCITT_MODCA_G4)
            return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, code, 0);
        int64_t width = 0;
        ioca_frame frame;
        if (encoder_start(io, dib, code, &width, frame)) return KR_error_check();
        CCITT_writer w(io, fill_order, frame);
        std::vector<int64_t> cur;
        std::vector<int64_t> ref(4, width);
        uint32_t i = 0;
        for (; i < rows; ++i) {
            void* row = nullptr;
            if (IO_raster_convert_get(io, int64_t{first_row} + i, &row) != 0) break;
            runends_to_changes(static_cast<const int64_t*>(row), width, white_is_one != 0, cur);
            CCITT_row_encode_2D_runs(w, cur, ref, width);
            std::swap(cur, ref);
        }
        no_rows(i, rows);
        CCITT_writer_close(w, code);
        return KR_error_check();
    });
}
