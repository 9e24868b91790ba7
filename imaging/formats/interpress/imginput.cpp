// Interpress IMG reading: detection of the identification text, the preamble's sizes and
// resolution, the block header and the coded lines (raw bits or nibble codes, predicted from the
// line above or from the left).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "interpress_pvt.h"
#include "io/fltr_scopes.h"
#include "io/io_block.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

struct preamble {
    uint16_t height = 0, width = 0, res_numerator = 0, res_denominator = 0;
};

// Compares exactly IMG_ID_SIZE bytes, the trailing space included, so the caller must have that
// many at hand; no terminating zero is looked for. Both sides are unsigned before std::tolower,
// which must not be given a negative char.
bool same_text(const uint8_t* bytes, const char* id) {
    for (int32_t i = 0; i < IMG_ID_SIZE; ++i) {
        if (std::tolower(bytes[i]) != std::tolower(static_cast<unsigned char>(id[i]))) return false;
    }
    return true;
}

// The sizes and resolution from the preamble, the block buffer left after them. The error count.
int32_t preamble_read(IOb_buffer* b, int64_t start, preamble* p) {
    // Offsets count from start, the stream position at entry, not from the stream's beginning.
    // Landing anywhere else is an error, which is how a file cut before its sizes ends.
    if (IOb_seek64(b, start + IMG_FIELDS_AT, OS_SEEK_BEGIN) != start + IMG_FIELDS_AT)
        return KR_FAIL(KR_E_TIFF_SEEK_FAILURE, start + IMG_FIELDS_AT, 0);
    const uint8_t* f = IOb_read_get(b, IMG_FIELDS_SIZE);
    if (!f) return KR_FAIL(KR_E_CANT_READ_FILE, IMG_FIELDS_SIZE, 0);
    *p = preamble{load_be16(f + IMG_HEIGHT_AT), load_be16(f + IMG_WIDTH_AT), load_be16(f + IMG_RES_NUM_AT),
                  load_be16(f + IMG_RES_DEN_AT)};
    return 0;
}

// Per inch; a denominator of 0 leaves the resolution unset.
PXResolution resolution(const preamble& p) {
    // 0/1 rather than 0/0, so that the denominators stay nonzero.
    if (p.res_denominator == 0) return PXResolution{0, 1, 0, 1, 3};
    return PXResolution{p.res_numerator, p.res_denominator, p.res_numerator, p.res_denominator, 3};
}

// A bilevel page, 0 white and 1 black, or null with the error recorded.
PXDIB* describe(const preamble& p) {
    if (p.width == 0 || p.height == 0) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, p.width, p.height);
        return nullptr;
    }
    const PXResolution res = resolution(p);
    PXDIB* info = nullptr;
    if (DIB_info_create_cnvt_res(&info, p.width, p.height, 1, 0, &res) != 0 || !info) {
        // The general header error is recorded only when the failed call left none, so a more
        // specific one is kept.
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, p.width, p.height);
        DIB_info_delete(info);
        return nullptr;
    }
    DIB_palette_alloc(info);
    if (PXRGBQuad* entries = DIB_palette_pointer_get(info); entries && DIB_palette_entries_get(info) >= 2) {
        entries[0] = PXRGBQuad{255, 255, 255, 0};
        entries[1] = PXRGBQuad{0, 0, 0, 0};
    }
    return info;
}

// Bits of the coded lines, most significant first.
class bit_source {
public:
    explicit bit_source(IOb_buffer* b) : b_(b) {}
    // n (up to 12) bits, or false at the end of the data.
    bool take(int n, uint32_t* out) {
        // Whole bytes go in below the bits still held. At most 11 bits are left when another byte
        // is needed, so no more than 19 are live and the shift drops only bits already taken.
        while (count_ < n) {
            uint8_t c = 0;
            if (!IOb_byte_read(b_, &c)) return false;
            bits_ = bits_ << 8 | c;
            count_ += 8;
        }
        count_ -= n;
        *out = (bits_ >> count_) & ((1u << n) - 1);
        return true;
    }

private:
    IOb_buffer* b_;
    uint32_t bits_ = 0;
    int count_ = 0;
};

// short_data keeps the pixels decoded so far and ends the page with a warning; bad_code fails the
// read.
enum class line_end { next, short_data, bad_code };

// One nibble-coded line into line (L pixels, zeroed). next receives the next line's type.
line_end nibble_line(bit_source& s, uint8_t* line, int64_t L, int32_t* next, int64_t* pixels, uint32_t* code) {
    int64_t x = 0;
    // Skips zeros pixels, then writes a four-pixel pattern, leftmost pixel in the highest bit. The
    // check comes before any write and keeps x within L; x stays a multiple of four, as the zero
    // runs are too.
    const auto put = [&](int64_t zeros, uint32_t pattern) {
        if (x + zeros + 4 > L) return false;
        x += zeros;
        for (int k = 0; k < 4; ++k) line[x + k] = static_cast<uint8_t>((pattern >> (3 - k)) & 1);
        x += 4;
        return true;
    };
    for (;;) {
        *pixels = x;
        uint32_t n1 = 0, n2 = 0, n3 = 0;
        if (!s.take(4, &n1)) return line_end::short_data;
        // A 4-bit code sets one pixel of four: 9 gives 8 >> 1, the pattern 0100.
        if (n1 >= 8 && n1 <= 11) {
            *code = n1;
            if (!put(0, 8u >> (n1 & 3))) return line_end::bad_code;
        } else if (n1 <= 7) {
            if (!s.take(4, &n2)) return line_end::short_data;
            const uint32_t f = n1 << 4 | n2;
            *code = f;
            // Both line ends are tested before the pixel codes, because 113 also lies in the range
            // of the run and pattern codes.
            if (f < 4 || f == static_cast<uint32_t>(IMG_LINE_END_IMAGE)) {
                *next = static_cast<int32_t>(f);
                return line_end::next;
            }
            // 0x05 is 5: 4 * (5 / 4) = 4 zeros, then 8 >> 1, giving 00000100.
            if (f <= static_cast<uint32_t>(IMG_CODE_RUN_PIXEL_MAX)) {
                if (!put(4 * (f / 4), 8u >> (f % 4))) return line_end::bad_code;
            } else {
                // The low bit chooses no zeros or four, the four bits above it the pattern. 0x69
                // is 105: four zeros and 52 % 16 = 4, which stands for 0011, since a lone 0100
                // already has a shorter code.
                const uint32_t m = (f / 2) % 16;
                if (!put(4 * (f % 2), m == 4 ? 3 : m)) return line_end::bad_code;
            }
        } else {
            if (!s.take(8, &n3)) return line_end::short_data;
            const uint32_t f = n1 << 8 | n3;
            *code = f;
            // Six bits of run in units of four pixels, four bits of pattern: 0xC0F has t 0 and m
            // 15, so 1111 with no zeros. With m 0 the run counts in units of 256: 0xC10 skips 256
            // pixels.
            const int64_t t = (f >> 4) & 63, m = f & 15;
            if (m == 0) {
                // 4 x (64t - 1) zero pixels and four more.
                if (x + 256 * t > L) return line_end::bad_code;
                x += 256 * t;
            } else if (!put(4 * t, static_cast<uint32_t>(m))) {
                return line_end::bad_code;
            }
        }
    }
}

// Expects the buffer at the first coded line. Each line carries the type of the next, so lines can
// only be decoded in order; type is the first one, from the block header.
int32_t read_lines(IO_context* io, IOb_buffer* b, const preamble& p, int64_t L, int64_t d, int32_t type) {
    const int64_t width = p.width;
    std::vector<uint8_t> line(static_cast<size_t>(L + 8), 0), above(static_cast<size_t>(L), 0);
    // Packed one bit a pixel and padded to four bytes: a width of 33 takes 8 bytes.
    std::vector<uint8_t> row(static_cast<size_t>((width + 31) / 32 * 4), 0);
    bit_source s(b);
    int64_t i = 0;
    bool ended = false;
    for (; i < p.height && type != IMG_LINE_END_IMAGE && !ended; ++i) {
        // The end-of-image type has already stopped the loop, so a type above 3 here is an unknown
        // one.
        if (type > IMG_LINE_LEFT) return KR_FAIL(KR_E_INVALID_IMAGE_FORMAT, i, type);
        std::fill(line.begin(), line.end(), 0);
        int32_t next = IMG_LINE_END_IMAGE;
        if (type == IMG_LINE_RAW) {
            uint32_t bit = 0;
            int64_t x = 0;
            // The next line's type follows the last raw bit directly, with no padding to a byte:
            // with L 10 it starts at the eleventh bit.
            for (; x < L && s.take(1, &bit); ++x) line[static_cast<size_t>(x)] = static_cast<uint8_t>(bit);
            uint32_t t = 0;
            if (x < L || !s.take(8, &t)) {
                ended = true;
                KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, i, x, "Unexpected end of the pixel data");
            }
            next = static_cast<int32_t>(t);
        } else {
            int64_t pixels = 0;
            uint32_t code = 0;
            const line_end e = nibble_line(s, line.data(), L, &next, &pixels, &code);
            if (e == line_end::bad_code) return KR_FAIL(KR_E_INVALID_IMAGE_FORMAT, i, code);
            if (e == line_end::short_data) {
                ended = true;
                KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, i, pixels, "Unexpected end of the pixel data");
            }
            if (type == IMG_LINE_ABOVE) {
                // The line above the first is all zero.
                for (int64_t x = 0; x < L; ++x) line[static_cast<size_t>(x)] ^= above[static_cast<size_t>(x)];
            } else if (type == IMG_LINE_LEFT) {
                // Runs left to right so that each pixel is combined with one already restored.
                // With d 8, eight ones and eight zeros become sixteen ones; the first d pixels
                // stand as coded.
                for (int64_t x = d; x < L; ++x) line[static_cast<size_t>(x)] ^= line[static_cast<size_t>(x - d)];
            }
        }
        // Kept after prediction is undone and for every line type, since the next line may be
        // predicted from this one.
        std::copy(line.begin(), line.begin() + L, above.begin());
        std::fill(row.begin(), row.end(), 0);
        // L and the page width are independent: pixels past the width are dropped, and columns
        // past L stay 0, which is white.
        for (int64_t x = 0; x < std::min(L, width); ++x) {
            if (line[static_cast<size_t>(x)]) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        if (IO_raster_set(io, row.data(), i, static_cast<int64_t>(row.size())) != 0) return KR_error_check();
        type = next;
    }
    // Lines after the image's end are white.
    std::fill(row.begin(), row.end(), 0);
    for (; i < p.height; ++i) {
        if (IO_raster_set(io, row.data(), i, static_cast<int64_t>(row.size())) != 0) break;
    }
    return KR_error_check();
}

}  // namespace

int32_t IMG_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return bytes && count > IMG_ID_SIZE - 1 && (same_text(bytes, IMG_ID_V2) || same_text(bytes, IMG_ID_V1)) ? 1 : 0;
}

int32_t IMG_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    if (compression) *compression = FLTR_COMPRESSION_NONE;
    // Taken before fltr_header_read runs, because the preamble's offsets are relative to it.
    const int64_t start = IO_tell(io);
    return fltr_header_read(io, info, 256, [&](IOb_buffer* b) -> PXDIB* {
        preamble p;
        return preamble_read(b, start, &p) == 0 ? describe(p) : nullptr;
    });
}

// Checks the preamble, block header and raster budget before the page is created, so a refused
// file allocates no raster. The same buffer then goes to read_lines, standing just after the
// 12-byte block header, where the coded lines start.
int32_t IMG_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    const int64_t start = IO_tell(io);
    IOb_scope b(io, t.tag, IMG_BUFFER_SIZE, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    preamble p;
    if (preamble_read(b.get(), start, &p) != 0) return KR_error_check();
    fltr_info_scope info{describe(p)};
    if (!info.info) return KR_error_check();
    if (IOb_seek64(b.get(), start + IMG_BLOCK_AT, OS_SEEK_BEGIN) != start + IMG_BLOCK_AT)
        return KR_FAIL(KR_E_CANT_READ_FILE, start + IMG_BLOCK_AT, 0);
    const uint8_t* h = IOb_read_get(b.get(), IMG_BLOCK_SIZE);
    if (!h) return KR_FAIL(KR_E_CANT_READ_FILE, IMG_BLOCK_SIZE, 0);
    const int64_t d = load_be16(h + 6), L = load_be16(h + 8);
    const int32_t first = h[11];
    // The prediction distance and line length are checked here because read_lines indexes with d
    // and sizes its line buffers from L without testing them again.
    if (h[10] != IMG_BLOCK_MARK || load_be16(h + 4) > 1 || d < IMG_DISTANCE_MIN || d > IMG_DISTANCE_MAX || L == 0)
        return KR_FAIL(KR_E_COMPRESSION_ERROR, d, L);
    // Must come before IO_DIB_create_ex: sizes up to 65535 x 65535 can be claimed by a file of a
    // few bytes.
    if (IO_raster_budget_check(info.info, b.get()->end, IMG_RASTER_BYTES_PER_STREAM_BYTE) != 0) return KR_error_check();
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    const PXResolution res = resolution(p);
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &res);
    return read_lines(io, b.get(), p, L, d, first);
}
