// The bitmap pixel decoders: plain rows, 16-bit and 32-bit pixels, the 12-bit grey scanner rows and
// the RLE8 and RLE4 run-length codes. Each reads from the buffer positioned at the pixel data and
// hands every row of the created image over with IO_raster_set.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dib_bitmap.h"
#include "dib_decoders.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/raster_pack.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"
#include "runtime/settings.h"

namespace {

// The i-th row of the file as an image row.
int64_t image_row(const BmpDecodeJob& job, int64_t i) { return job.top_down ? i : DIB_height_get(job.info) - 1 - i; }

int64_t read_bytes(IOb_buffer* b, void* out, uint32_t n) {
    const int64_t before = IOb_tell64(b);
    IOb_read(b, out, n);
    return IOb_tell64(b) - before;
}

// Whole rows of the file, read in blocks of up to 65534 bytes.
class row_blocks {
public:
    row_blocks(IOb_buffer* b, int64_t row_size, int64_t rows) : b_(b), row_size_(row_size), rows_left_(rows) {
        per_block_ = row_size >= 65534 ? 1 : 65534 / row_size;
        block_.resize(static_cast<size_t>(row_size * std::min<int64_t>(per_block_, std::max<int64_t>(rows, 1))));
    }
    // The next row; a short read fills the rest of the block with 0xFF. The end of the data is
    // reported once: a file cut short must not cost a warning for each of its missing rows.
    const uint8_t* next() {
        if (index_ >= in_block_) {
            in_block_ = std::min(per_block_, rows_left_);
            const int64_t want = in_block_ * row_size_;
            const int64_t got = ended_ ? 0 : read_bytes(b_, block_.data(), static_cast<uint32_t>(want));
            got_ = got;
            if (got < want) {
                std::memset(block_.data() + got, 0xFF, static_cast<size_t>(want - got));
                if (!ended_) KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, rows_left_, 0, "Unexpected end of data");
                ended_ = true;
            }
            index_ = 0;
        }
        --rows_left_;
        return block_.data() + (index_++) * row_size_;
    }
    // The bytes of the row next() gave last that the file holds; the rest is the filler.
    int64_t held() const { return std::clamp<int64_t>(got_ - (index_ - 1) * row_size_, 0, row_size_); }

private:
    IOb_buffer* b_;
    int64_t row_size_;
    int64_t rows_left_;
    int64_t per_block_ = 1;
    int64_t in_block_ = 0;
    int64_t index_ = 0;
    int64_t got_ = 0;
    bool ended_ = false;
    std::vector<uint8_t> block_;
};

// Reports the first row that passes the palette, once a file.
void palette_check(const BmpDecodeJob& job, const uint8_t* row, int64_t pixels, int32_t bits, bool* warned) {
    if (*warned || job.palette_entries <= 0 || bits > 8 || job.palette_entries >= (1 << bits)) return;
    if (!BMP_index_past_palette(row, pixels, bits, job.palette_entries)) return;
    *warned = true;
    KR_WARN(KR_E_CANT_READ_PIXEL_DATA, job.palette_entries, bits,
            "A pixel index passes the palette; those pixels show black");
}

// Only the load rectangle of an 8- or 24-bit file: the rows before it are skipped, each row's
// bytes of the rectangle are read into place and the row goes out under its full-image index.
// Damage in the rectangle is warned as the whole load warns it.
int32_t read_rect(const BmpDecodeJob& job, int32_t bits, int64_t file_row, int64_t left, int64_t top, int64_t width,
                  int64_t height) {
    const int64_t w = DIB_width_get(job.info), h = DIB_height_get(job.info);
    left = std::clamp<int64_t>(left, 0, w - 1);
    width = std::clamp<int64_t>(width, 0, w - left);
    top = std::clamp<int64_t>(top, 0, h - 1);
    height = std::clamp<int64_t>(height, 0, h - top);
    const int64_t bpp = bits / 8;
    std::vector<uint8_t> row(static_cast<size_t>(IO_raster_size_get(job.info)), 0);
    const int64_t data = IOb_tell64(job.b);
    bool past_palette = false;
    for (int64_t y = top; y < top + height; ++y) {
        const int64_t file_index = job.top_down ? y : h - 1 - y;
        IOb_seek64(job.b, data + file_index * file_row + left * bpp, OS_SEEK_BEGIN);
        uint8_t* p = row.data() + left * bpp;
        const int64_t want = width * bpp;
        if (data + file_index * file_row + left * bpp >= job.b->end ||
            read_bytes(job.b, p, static_cast<uint32_t>(want)) != want) {
            KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, top + height - y, 0, "Unexpected end of data");
            break;
        }
        if (bpp == 3) {
            for (int64_t x = 0; x < width; ++x) std::swap(p[3 * x], p[3 * x + 2]);
        } else {
            palette_check(job, p, width, bits, &past_palette);
        }
        if (IO_raster_set(job.io, row.data(), y, static_cast<int64_t>(row.size())) != 0) break;
    }
    return KR_error_check();
}

}  // namespace

bool BMP_index_past_palette(const uint8_t* row, int64_t pixels, int32_t bits, int32_t entries) {
    if (bits == 1) {
        if (entries >= 2) return false;
        for (int64_t x = 0; x < pixels; ++x) {
            if ((row[x >> 3] >> (7 - (x & 7))) & 1) return true;
        }
        return false;
    }
    for (int64_t x = 0; x < pixels; ++x) {
        if (row[x] >= entries) return true;
    }
    return false;
}

uint32_t BMP_channel_bits(uint32_t mask) {
    const int64_t depth = BMP_mask_depth(mask);
    if (depth == 0) return 0;
    const int32_t low = raster_mask_shift(mask) + static_cast<int32_t>(std::max<int64_t>(depth - 8, 0));
    return static_cast<uint32_t>(((uint64_t{1} << std::min<int64_t>(depth, 8)) - 1) << low);
}

int32_t BMP_read_plain(const BmpDecodeJob& job, int32_t bits) {
    const int64_t w = DIB_width_get(job.info), h = DIB_height_get(job.info);
    const int64_t file_row = BMP_file_row_size(w, bits);
    if (file_row <= 0) return KR_FAIL(KR_E_INVALID_FILE_HEADER, w, bits);
    int64_t left = 0, top = 0, rw = 0, rh = 0;
    int32_t active = 0;
    ORr_load_rect_get(&left, &top, &rw, &rh, &active);
    if (active && (bits == 8 || bits == 24)) return read_rect(job, bits, file_row, left, top, rw, rh);

    const int64_t out_size = IO_raster_size_get(job.info);
    std::vector<uint8_t> out(static_cast<size_t>(out_size), 0);
    row_blocks rows(job.b, file_row, h);
    bool past_palette = false;
    for (int64_t i = 0; i < h; ++i) {
        const uint8_t* src = rows.next();
        switch (bits) {
            case 4: raster_samples_unpack(1, 0, 4, w, src, out.data(), out_size); break;
            case 24:
                for (int64_t x = 0; x < w; ++x) {
                    out[static_cast<size_t>(3 * x)] = src[3 * x + 2];
                    out[static_cast<size_t>(3 * x + 1)] = src[3 * x + 1];
                    out[static_cast<size_t>(3 * x + 2)] = src[3 * x];
                }
                break;
            default:  // 1 bit (packed rows) and 8 bits are taken as stored
                std::memcpy(out.data(), src, static_cast<size_t>(std::min(file_row, out_size)));
                break;
        }
        // The filler of rows the file does not hold is no index of the file's.
        const int64_t held = rows.held();
        if (held > 0) palette_check(job, out.data(), std::min(w, held * 8 / bits), bits, &past_palette);
        if (IO_raster_set(job.io, out.data(), image_row(job, i), out_size) != 0 || KR_error_check()) break;
    }
    return KR_error_check();
}

int32_t BMP_read_16_masked(const BmpDecodeJob& job, const uint32_t masks[3], uint32_t alpha_mask) {
    const int64_t w = DIB_width_get(job.info), h = DIB_height_get(job.info);
    const int64_t file_row = BMP_file_row_size(w, 16);
    const int64_t out_size = IO_raster_size_get(job.info);
    std::vector<uint8_t> in(static_cast<size_t>(file_row), 0);
    std::vector<uint8_t> out(static_cast<size_t>(out_size), 0);
    const int64_t channels = DIB_channel_count_get(job.info) == 4 ? 4 : 3;
    const int64_t m[4] = {BMP_channel_bits(masks[0]), BMP_channel_bits(masks[1]), BMP_channel_bits(masks[2]),
                          BMP_channel_bits(alpha_mask)};
    std::vector<uint16_t> pixels(static_cast<size_t>(w));
    bool ended = false;
    for (int64_t i = 0; i < h; ++i) {
        if (!ended && read_bytes(job.b, in.data(), static_cast<uint32_t>(file_row)) == file_row) {
            for (int64_t x = 0; x < w; ++x) {
                pixels[static_cast<size_t>(x)] =
                    static_cast<uint16_t>(in[static_cast<size_t>(2 * x)] | in[static_cast<size_t>(2 * x + 1)] << 8);
            }
            raster_masked_unpack(16, channels, m, 8, w, pixels.data(), out.data(), out_size);
        } else if (!ended) {
            // The previous row goes out again, for every row missing; the end is reported once.
            KR_WARN(KR_E_CANT_READ_PIXEL_DATA, h - i, 0, "Unexpected end of file.");
            ended = true;
        }
        if (IO_raster_set(job.io, out.data(), image_row(job, i), out_size) != 0 || KR_error_check()) break;
    }
    return KR_error_check();
}

int32_t BMP_read_32(const BmpDecodeJob& job) {
    const int64_t w = DIB_width_get(job.info), h = DIB_height_get(job.info);
    const int64_t out_size = IO_raster_size_get(job.info);
    std::vector<uint8_t> out(static_cast<size_t>(out_size), 0);
    row_blocks rows(job.b, 4 * w, h);
    for (int64_t i = 0; i < h; ++i) {
        const uint8_t* src = rows.next();
        for (int64_t x = 0; x < w; ++x) {
            out[static_cast<size_t>(3 * x)] = src[4 * x + 2];
            out[static_cast<size_t>(3 * x + 1)] = src[4 * x + 1];
            out[static_cast<size_t>(3 * x + 2)] = src[4 * x];
        }
        if (IO_raster_set(job.io, out.data(), image_row(job, i), out_size) != 0 || KR_error_check()) break;
    }
    return KR_error_check();
}

int32_t BMP_read_32_masked(const BmpDecodeJob& job, const uint32_t masks[4]) {
    if (!masks[0] || !masks[1] || !masks[2])
        return KR_FAIL_TEXT(KR_E_REQUESTED_OPERATION_NOT_SUPPORTED_FORMAT, masks[0], masks[2], BMP_MASK_EMPTY_32);
    const int64_t w = DIB_width_get(job.info), h = DIB_height_get(job.info);
    const int64_t channels = DIB_channel_count_get(job.info);
    const int64_t out_size = IO_raster_size_get(job.info);
    std::vector<uint8_t> in(static_cast<size_t>(4 * w));
    std::vector<uint8_t> out(static_cast<size_t>(out_size), 0);
    uint32_t bits[4];
    int32_t shift[4];
    for (int c = 0; c < 4; ++c) {
        bits[c] = BMP_channel_bits(masks[c]);
        shift[c] = raster_mask_shift(bits[c]);
    }
    for (int64_t i = 0; i < h; ++i) {
        if (read_bytes(job.b, in.data(), static_cast<uint32_t>(4 * w)) != 4 * w) {
            return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, h - i, h);
        }
        for (int64_t x = 0; x < w; ++x) {
            const uint8_t* p = in.data() + 4 * x;
            const uint32_t v = load_le32(p);
            for (int64_t c = 0; c < channels; ++c) {
                out[static_cast<size_t>(channels * x + c)] = static_cast<uint8_t>((v & bits[c]) >> shift[c]);
            }
        }
        if (IO_raster_set(job.io, out.data(), image_row(job, i), out_size) != 0 || KR_error_check()) break;
    }
    return KR_error_check();
}

int32_t BMP_read_grey_scanner(const BmpDecodeJob& job) {
    const int64_t w = DIB_width_get(job.info), h = DIB_height_get(job.info);
    const int64_t file_row = BMP_file_row_size(w, 16);
    const int64_t out_size = IO_raster_size_get(job.info);
    std::vector<uint8_t> in(static_cast<size_t>(file_row));
    std::vector<uint8_t> out(static_cast<size_t>(out_size), 0);
    for (int64_t i = 0; i < h; ++i) {
        if (read_bytes(job.b, in.data(), static_cast<uint32_t>(file_row)) != file_row) {
            return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, h - i, h);
        }
        for (int64_t x = 0; x < w; ++x) {
            const uint16_t v = load_le16(in.data() + 2 * x);
            std::memcpy(out.data() + 2 * x, &v, 2);
        }
        if (IO_raster_set(job.io, out.data(), image_row(job, i), out_size) != 0 || KR_error_check()) break;
    }
    // The samples are 12 bits deep: the page's display table spreads 0..4096 over the 8-bit range.
    // Entries above stay white, so the table is one ramp and a grey window read from it covers the
    // 12-bit range (the 16-bit ramp the page starts with would otherwise follow).
    uint8_t* lut = nullptr;
    IO_attribute_set(job.io, PX_PAGE_ATTR_GREY_LUT16_GET, reinterpret_cast<int64_t>(&lut));
    if (lut) {
        for (int64_t i = 0; i <= 4096; ++i) lut[i] = static_cast<uint8_t>(255 * i / 4096);
        std::memset(lut + 4097, 255, 65536 - 4097);
    }
    return KR_error_check();
}

// ---- run-length codes ------------------------------------------------------------------------------------

namespace {

constexpr int kNormal = 3, kEndOfLine = 0, kEndOfBitmap = 1, kDelta = 2;

// The state carried from one row to the next.
struct rle_state {
    int state = kNormal;
    uint8_t kept_count = 0, kept_value = 0;
    int64_t dx = 0, dy = 0;
    // Damage that decoding survives is reported once a file.
    bool warned_end = false, warned_overrun = false;
};

void rle_data_end_report(rle_state& s) {
    if (s.warned_end) return;
    s.warned_end = true;
    KR_WARN(KR_E_CANT_READ_PIXEL_DATA, 0, 0, "Unexpected end of file.");
}

void rle_overrun_report(rle_state& s, int64_t end, int64_t limit) {
    if (s.warned_overrun) return;
    s.warned_overrun = true;
    KR_WARN(KR_E_CANT_READ_PIXEL_DATA, end, limit, "RLE run passes the end of the row");
}

bool pair_read(IOb_buffer* b, uint8_t* c, uint8_t* v) { return IOb_byte_read(b, c) && IOb_byte_read(b, v); }

// Handles the start of a row for the carried states: true when the row is complete already.
bool rle_row_start(rle_state& s, int64_t limit, int64_t* x) {
    *x = 0;
    if (s.state == kEndOfBitmap) return true;
    if (s.state == kDelta) {
        if (--s.dy != 0) return true;
        if (s.dx > limit) {
            KR_ERR(KR_E_INVALID_COMPRESSION_2080, s.dx, limit);
            return true;
        }
        *x = s.dx;
        s.state = kNormal;
    }
    return false;
}

// One row of RLE8 into row (limit bytes, zeroed by the caller).
void rle8_row(IOb_buffer* b, rle_state& s, uint8_t* row, int64_t limit) {
    int64_t x = 0;
    const bool replay = s.state == kNormal && s.kept_count != 0;
    if (rle_row_start(s, limit, &x)) return;
    if (replay) {
        const int64_t n = std::min<int64_t>(s.kept_count, limit);
        std::memset(row, s.kept_value, static_cast<size_t>(n));
        x = n;
    }
    uint8_t c = 0, v = 0;
    for (;;) {
        if (!pair_read(b, &c, &v)) {
            rle_data_end_report(s);
            s.state = kNormal;
            return;
        }
        s.kept_count = c;
        s.kept_value = v;
        if (c > 0) {
            if (x + c > limit) rle_overrun_report(s, x + c, limit);
            const int64_t n = std::min<int64_t>(c, limit - x);
            if (n > 0) std::memset(row + x, v, static_cast<size_t>(n));
            x = std::min<int64_t>(x + c, limit);
            continue;
        }
        if (v == 0) {
            s.state = kEndOfLine;
            return;
        }
        if (v == 1) {
            s.state = kEndOfBitmap;
            return;
        }
        if (v == 2) {
            uint8_t dx = 0, dy = 0;
            if (!pair_read(b, &dx, &dy)) {
                KR_ERR(KR_E_CANT_READ_PIXEL_DATA, 0, 0);
                s.state = kDelta;
                return;
            }
            if (dy == 0) {
                if (x + dx > limit) {
                    KR_ERR(KR_E_INVALID_COMPRESSION_2080, x + dx, limit);
                    return;
                }
                x += dx;  // the skipped bytes stay 0
                continue;
            }
            s.state = kDelta;
            s.dx = x + dx;
            s.dy = dy;
            return;
        }
        // Literal run of v bytes, padded to an even count.
        if (x + v > limit) {
            KR_ERR(KR_E_INVALID_COMPRESSION_2080, x + v, limit);
            s.state = kDelta;
            return;
        }
        const uint32_t stored = (v + 1u) & ~1u;
        uint8_t literal[256];
        if (read_bytes(b, literal, stored) != stored) {
            KR_ERR(KR_E_CANT_READ_PIXEL_DATA, v, 0);
            s.state = kDelta;
            return;
        }
        std::memcpy(row + x, literal, v);
        x += v;
    }
}

// One row of RLE4 into row (limit pixels, one per byte, zeroed by the caller).
void rle4_row(IOb_buffer* b, rle_state& s, uint8_t* row, int64_t limit) {
    int64_t x = 0;
    if (rle_row_start(s, limit, &x)) return;
    uint8_t c = 0, v = 0;
    for (;;) {
        if (!pair_read(b, &c, &v)) {
            KR_ERR(KR_E_CANT_READ_PIXEL_DATA, 0, 0);
            s.state = kNormal;
            return;
        }
        if (c > 0) {
            if (x + c > limit) {
                rle_overrun_report(s, x + c, limit);
                s.state = kNormal;
                return;
            }
            for (int64_t k = 0; k < c; ++k) row[x + k] = (k & 1) ? (v & 0x0F) : (v >> 4);
            x += c;
            continue;
        }
        if (v == 0) {
            s.state = kEndOfLine;
            return;
        }
        if (v == 1) {
            s.state = kEndOfBitmap;
            return;
        }
        if (v == 2) {
            uint8_t dx = 0, dy = 0;
            if (!pair_read(b, &dx, &dy)) {
                KR_ERR(KR_E_CANT_READ_PIXEL_DATA, 0, 0);
                s.state = kDelta;
                return;
            }
            if (dy == 0) {
                if (x + dx > limit) {
                    KR_ERR(KR_E_INVALID_COMPRESSION_2080, x + dx, limit);
                    return;
                }
                x += dx;
                continue;
            }
            s.state = kDelta;
            s.dx = x + dx;
            s.dy = dy;
            return;
        }
        if (x + v > limit) {
            KR_ERR(KR_E_INVALID_COMPRESSION_2080, x + v, limit);
            s.state = kDelta;
            return;
        }
        const uint32_t bytes = (v + 1u) / 2;
        const uint32_t stored = (bytes + 1u) & ~1u;
        uint8_t literal[256];
        if (read_bytes(b, literal, stored) != stored) {
            KR_ERR(KR_E_CANT_READ_PIXEL_DATA, v, 0);
            s.state = kDelta;
            return;
        }
        for (int64_t k = 0; k < v; ++k) {
            const uint8_t byte = literal[k >> 1];
            row[x + k] = (k & 1) ? (byte & 0x0F) : (byte >> 4);
        }
        x += v;
    }
}

// A row holds the pixels of a stored row: its bytes (RLE8) or twice that many nibbles (RLE4).
template <class RowFn>
int32_t rle_read(const BmpDecodeJob& job, RowFn row_fn, int32_t bits) {
    const int64_t h = DIB_height_get(job.info);
    const int64_t out_size = IO_raster_size_get(job.info);
    const int64_t limit = std::min(out_size, BMP_file_row_size(DIB_width_get(job.info), bits) * 8 / bits);
    std::vector<uint8_t> row(static_cast<size_t>(out_size));
    rle_state s;
    bool past_palette = false;
    for (int64_t i = 0; i < h; ++i) {
        std::fill(row.begin(), row.end(), uint8_t{0});
        row_fn(job.b, s, row.data(), limit);
        if (KR_error_check()) break;
        palette_check(job, row.data(), std::min<int64_t>(limit, DIB_width_get(job.info)), bits, &past_palette);
        if (IO_raster_set(job.io, row.data(), image_row(job, i), out_size) != 0 || KR_error_check()) break;
    }
    return KR_error_check();
}

}  // namespace

int32_t BMP_read_rle8(const BmpDecodeJob& job) { return rle_read(job, rle8_row, 8); }
int32_t BMP_read_rle4(const BmpDecodeJob& job) { return rle_read(job, rle4_row, 4); }

int32_t BMP_read_runends(const BmpDecodeJob& job) {
    const int64_t w = DIB_width_get(job.info), h = DIB_height_get(job.info);
    const int64_t limit = 2 * w + 8;  // a record never holds more than one end a pixel
    std::vector<uint16_t> ends(static_cast<size_t>(limit / 2));
    std::vector<int64_t> row(static_cast<size_t>(limit / 2 + 4));
    // Rows come in file order, top first, whatever the header's row order says.
    for (int64_t i = 0; i < h; ++i) {
        uint16_t length = 0;
        if (!IOb_word_read(job.b, &length)) return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, i, 0);
        length &= 0xFFFE;
        if (length > limit) return KR_FAIL(KR_E_TIFF_DATA_FILE_NOT_WHAT, length, limit);
        const int64_t n = length >= 2 ? (length - 2) / 2 : 0;
        for (int64_t k = 0; k < n; ++k) {
            if (!IOb_word_read(job.b, &ends[static_cast<size_t>(k)])) return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, i, 0);
        }
        // Ends past the width or going back are cut to what the page can hold; the row is closed
        // by the width three times.
        int64_t count = 1;
        int64_t last = 0;
        for (int64_t k = 0; k < n; ++k) {
            const int64_t e = std::min<int64_t>(std::max<int64_t>(ends[static_cast<size_t>(k)], last), w);
            if (e >= w) break;
            row[static_cast<size_t>(count++)] = e;
            last = e;
        }
        for (int k = 0; k < 3; ++k) row[static_cast<size_t>(count++)] = w;
        row[0] = count;
        if (IO_raster_set(job.io, row.data(), i, count) != 0) break;
    }
    return KR_error_check();
}
