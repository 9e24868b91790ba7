// Portable bitmap, graymap and pixmap reading: detection, the header (numbers, comments,
// maxval), the page description and the six kinds of raster, scaled to 8 or 16 bits.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/io_block.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "pnm_pvt.h"

namespace {

constexpr const char* kOwner = "PBM";

void group(IO_context* io, int32_t kind) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, kOwner, kOwner, static_cast<int32_t>(FMT_PBM), kind, nullptr, 0, 0, 1);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

// Bytes of the stream one at a time, straight from the block buffer's window.
class scanner {
public:
    explicit scanner(IOb_buffer* b) : b_(b) {}
    // False at the end of the data.
    bool more() {
        if (b_->available > 0) return true;
        return b_->position < b_->end && IOb_fill(b_) && b_->available > 0;
    }
    uint8_t peek() const { return b_->buffer[b_->offset]; }
    void advance() {
        ++b_->offset;
        ++b_->position;
        --b_->available;
    }
    int64_t position() const { return b_->position; }

    // Skips whitespace (bytes 0 to 0x20) and the comments met after whitespace. False at the end.
    bool skip() {
        bool spaced = false;
        while (more()) {
            const uint8_t c = peek();
            if (c <= 0x20) {
                spaced = true;
                advance();
            } else if (c == '#' && spaced) {
                while (more() && peek() != '\n' && peek() != '\r') advance();
            } else {
                return true;
            }
        }
        return false;
    }

    enum result { ok, ended, not_digit, too_large };
    // A decimal number after whitespace and comments; limit is the largest value its field holds.
    result number(uint64_t limit, uint64_t* out) {
        if (!skip()) return ended;
        uint8_t c = peek();
        if (c < '0' || c > '9') return not_digit;
        uint64_t v = 0;
        do {
            v = v * 10 + (c - '0');
            if (v > limit) return too_large;
            advance();
        } while (more() && (c = peek()) >= '0' && c <= '9');
        *out = v;
        return ok;
    }

private:
    IOb_buffer* b_;
};

// Records the error of a number that could not be read. The error count.
int32_t number_failed(scanner::result r, int64_t position) {
    switch (r) {
        case scanner::ended: return KR_FAIL(KR_E_CANT_READ_FILE, position, 0);
        case scanner::too_large: return KR_FAIL(KR_E_INVALID_FILE_HEADER, position, 0);
        default: return KR_FAIL(KR_E_INVALID_FILE_TYPE, position, 0);
    }
}

// The header; the buffer is left after the last header number. The error count.
int32_t header_parse(IO_context* io, IOb_buffer* b, PnmHeader* h) {
    group(io, 1);
    uint8_t magic[2] = {0, 0};
    scanner s(b);
    for (uint8_t& m : magic) {
        if (!s.more()) break;
        m = s.peek();
        s.advance();
    }
    if (magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') {
        group(io, 3);
        return KR_FAIL(KR_E_CANT_READ_HEADER, magic[0], magic[1]);
    }
    h->type = magic[1] - '0';
    uint64_t v[3] = {0, 0, 1};
    const int count = PNM_bitmap(h->type) ? 2 : 3;
    for (int i = 0; i < count; ++i) {
        const scanner::result r = s.number(i < 2 ? PNM_SIZE_MAX : PNM_MAXVAL_MAX, &v[i]);
        if (r != scanner::ok) {
            group(io, 3);
            return number_failed(r, s.position());
        }
    }
    group(io, 3);
    h->width = static_cast<int64_t>(v[0]);
    h->height = static_cast<int64_t>(v[1]);
    h->maxval = static_cast<uint32_t>(v[2]);
    // A maxval of 0 scales nothing.
    if (h->width == 0 || h->height == 0 || h->maxval == 0)
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, h->width, h->maxval);
    return 0;
}

PXDIB* describe(const PnmHeader& h) {
    PXDIB* info = nullptr;
    const int64_t depth = h.maxval < 256 ? 8 : 16;
    int32_t status = 0;
    if (PNM_bitmap(h.type)) {
        status = DIB_info_create_equal_channels(&info, h.width, h.height, PX_COLORSPACE_INDEXED, 1, 1);
    } else {
        const int32_t cs = PNM_pixmap(h.type) ? PX_COLORSPACE_RGB : PX_COLORSPACE_GY;
        status = DIB_info_create_equal_channels(&info, h.width, h.height, cs, PNM_pixmap(h.type) ? 3 : 1, depth);
    }
    if (status != 0 || !info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, h.width, h.height);
        DIB_info_delete(info);
        return nullptr;
    }
    const PXResolution none{0, 1, 0, 1, 1};
    DIB_resolution_set(info, &none);
    return info;
}

// The rows of one page: each row is filled in a zeroed buffer; data that ends early leaves the
// rest zero with one warning, and the page is delivered.
class raster_reader {
public:
    raster_reader(IO_context* io, IOb_buffer* b, const PnmHeader& h, const PXDIB* info)
        : io_(io), b_(b), s_(b), h_(h), out_size_(IO_raster_size_get(info)) {
        const bool wide = h.maxval >= 256;
        const uint32_t top = wide ? 65535 : 255;
        scale_.resize(h.maxval + 1u);
        // Rounded to the nearest level, as the peers scale.
        for (uint32_t v = 0; v <= h.maxval; ++v)
            scale_[v] = static_cast<uint16_t>((uint64_t{v} * top + h.maxval / 2) / h.maxval);
        row_.assign(static_cast<size_t>(out_size_), 0);
    }

    int32_t run() {
        const int64_t samples = PNM_pixmap(h_.type) ? 3 * h_.width : h_.width;
        for (int64_t y = 0; y < h_.height; ++y) {
            // A row the data no longer reaches is zero; a row being read zeroes what it does not fill.
            if (ended_) std::fill(row_.begin(), row_.end(), 0);
            if (!ended_ && !fill_row(samples)) {
                if (KR_error_check()) return KR_error_check();
                ended_ = true;
                KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, y, h_.height, "Unexpected end of the pixel data");
            }
            if (IO_raster_set(io_, row_.data(), y, out_size_) != 0) break;
        }
        return KR_error_check();
    }

private:
    uint16_t scaled(uint64_t v) const { return scale_[std::min<uint64_t>(v, h_.maxval)]; }

    void store(int64_t i, uint16_t v) {
        if (h_.maxval < 256) {
            row_[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
        } else {
            std::memcpy(row_.data() + 2 * i, &v, 2);
        }
    }

    // One row of samples; false when the data ended (or an error was recorded) first.
    bool fill_row(int64_t samples) {
        switch (h_.type) {
            case 1: {
                std::fill(row_.begin(), row_.end(), 0);
                for (int64_t x = 0; x < h_.width; ++x) {
                    if (!s_.skip()) return false;
                    const uint8_t c = s_.peek();
                    if (c != '0' && c != '1') {
                        KR_ERR(KR_E_INVALID_FILE_TYPE, s_.position(), c);
                        return false;
                    }
                    s_.advance();
                    if (c == '1') row_[static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
                }
                return true;
            }
            case 2:
            case 3: {
                for (int64_t i = 0; i < samples; ++i) {
                    uint64_t v = 0;
                    const scanner::result r = s_.number(UINT32_MAX, &v);
                    if (r != scanner::ok) {
                        std::fill(row_.begin() + (h_.maxval < 256 ? i : 2 * i), row_.end(), 0);
                        if (r == scanner::ended) return false;
                        number_failed(r, s_.position());
                        return false;
                    }
                    store(i, scaled(v));
                }
                return true;
            }
            case 4: return read_into(row_.data(), (h_.width + 7) / 8);
            default: {
                const int64_t bytes = h_.maxval < 256 ? samples : 2 * samples;
                if (h_.maxval == 255) return read_into(row_.data(), bytes);
                raw_.resize(static_cast<size_t>(bytes));
                std::fill(raw_.begin(), raw_.end(), 0);
                const bool whole = read_into(raw_.data(), bytes);
                for (int64_t i = 0; i < samples; ++i) {
                    const uint64_t v =
                        h_.maxval < 256
                            ? raw_[static_cast<size_t>(i)]
                            : (uint64_t{raw_[static_cast<size_t>(2 * i)]} << 8 | raw_[static_cast<size_t>(2 * i + 1)]);
                    store(i, scaled(v));
                }
                return whole;
            }
        }
    }

    // n bytes into out; what the data does not hold is zero.
    bool read_into(uint8_t* out, int64_t n) {
        const int64_t before = IOb_tell64(b_);
        IOb_read(b_, out, static_cast<uint32_t>(n));
        const int64_t got = IOb_tell64(b_) - before;
        if (got < n)
            std::memset(out + std::max<int64_t>(got, 0), 0, static_cast<size_t>(n - std::max<int64_t>(got, 0)));
        return got == n;
    }

    IO_context* io_;
    IOb_buffer* b_;
    scanner s_;
    const PnmHeader& h_;
    int64_t out_size_;
    std::vector<uint16_t> scale_;
    std::vector<uint8_t> row_, raw_;
    bool ended_ = false;
};

}  // namespace

int32_t PBM_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return bytes && count >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6' ? 1 : 0;
}

int32_t PBM_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    return fltr_header_read(io, info, 128, [&](IOb_buffer* b) -> PXDIB* {
        PnmHeader h{};
        const bool ok = header_parse(io, b, &h) == 0;
        if (compression) *compression = PNM_ascii(h.type) ? FLTR_COMPRESSION_ASCII : FLTR_COMPRESSION_BINARY;
        return ok ? describe(h) : nullptr;
    });
}

int32_t PBM_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    PnmHeader h{};
    if (header_parse(io, b.get(), &h) != 0) return KR_error_check();
    fltr_info_scope info{describe(h)};
    if (!info.info) return KR_error_check();
    if (IO_raster_budget_check(info.info, b.get()->end, PNM_RASTER_BYTES_PER_STREAM_BYTE) != 0) return KR_error_check();
    // A binary row is read in one piece.
    const int64_t samples = h.width * (PNM_pixmap(h.type) ? 3 : 1) * (h.maxval < 256 ? 1 : 2);
    if ((PNM_bitmap(h.type) ? (h.width + 7) / 8 : samples) > UINT32_MAX)
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, h.width, h.maxval);
    if (PNM_bitmap(h.type)) {
        DIB_palette_alloc(info.info);
        PXRGBQuad* p = DIB_palette_pointer_get(info.info);
        if (p) {
            p[0] = PXRGBQuad{255, 255, 255, 0};
            p[1] = PXRGBQuad{0, 0, 0, 0};
        }
    }
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    const PXResolution none{0, 1, 0, 1, 1};
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &none);
    if (!PNM_ascii(h.type)) {
        // Exactly one whitespace byte ends a binary header.
        uint8_t c = 0;
        if (!IOb_byte_read(b.get(), &c)) return KR_FAIL(KR_E_CANT_READ_FILE, IOb_tell64(b.get()), 0);
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return KR_FAIL(KR_E_INVALID_FILE_TYPE, IOb_tell64(b.get()), c);
    }
    raster_reader rows(io, b.get(), h, info.info);
    return rows.run();
}
