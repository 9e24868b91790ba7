// WPG reading: detection, the record walk to the first usable bitmap and its colour map, the
// page description and the run-length coded rows with their row repeats.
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
#include "model/raster_limits.h"
#include "model/raster_pack.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "wpg_pvt.h"

namespace {

// Finds a WPG file's first usable bitmap, describes it as a PXDIB and expands its coded rows into
// raster rows. WPG_header_read and WPG_read each run their own walk() over the records, so neither
// depends on a result kept by the other. walk() fills a bitmap struct, describe() builds the page
// description from it, and in WPG_read a rows_decoder then delivers the rows in order from row 0.
// A non-zero return from walk() or a null from describe() ends the call with the error already
// recorded.
constexpr const char* kOwner = "WPG";

// The result of the call is not used: what it allocates under the tag is freed at once. walk()
// calls this before the header, and again only after its last check has passed.
void group(IO_context* io, int32_t kind) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, kOwner, kOwner, static_cast<int32_t>(FMT_WPG), kind, nullptr, 0, 0, 1);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

// The bitmap the walk found.
struct bitmap {
    int64_t width = 0, height = 0, depth = 0, x_resolution = 0, y_resolution = 0;
    int64_t data = 0, data_length = 0;  // the coded rows: where and how many bytes
    int32_t type = 0;                   // 1 or 2
    PXRGBQuad palette[256]{};
    int64_t map_entries = 0;  // triples of the colour map taken
};

// The record walk: from offset 16 to the first bitmap that can be used (24 bits, or a lower
// depth once a colour map was seen). Every record's length is checked against the file before
// the record is read. The error count.
int32_t walk(IO_context* io, IOb_buffer* b, bitmap* out) {
    group(io, 1);
    uint8_t head[WPG_HEADER_SIZE];
    const int64_t before = IOb_tell64(b);
    IOb_read(b, head, WPG_HEADER_SIZE);
    const int64_t start = before;
    if (IOb_tell64(b) - before != WPG_HEADER_SIZE)
        return KR_FAIL(KR_E_CANT_READ_HEADER, WPG_HEADER_SIZE, IOb_tell64(b) - before);
    const int64_t end = b->end;
    bool have_bitmap = false, have_map = false;
    int64_t at = start + WPG_HEADER_SIZE;
    // Each pass starts at a record's type byte and moves on by at least the two bytes of type and
    // length, so the loop ends at a usable bitmap, the end record or the end of the data.
    for (;;) {
        if (IOb_seek64(b, at, OS_SEEK_BEGIN) != at) return KR_FAIL(KR_E_CANT_READ_HEADER, 6, at);
        uint8_t type = 0, r0 = 0;
        if (!IOb_byte_read(b, &type)) return KR_FAIL(KR_E_CANT_READ_HEADER, 6, 0);
        if (type == WPG_REC_END) return KR_FAIL(KR_E_FILE_FORMAT_NOT_SUPPORTED, at, 0);
        if (!IOb_byte_read(b, &r0)) return KR_FAIL(KR_E_CANT_READ_HEADER, 5, 0);
        int64_t length = r0;
        if (r0 == WPG_LENGTH_LONG) {
            const uint8_t* w = IOb_read_get(b, 2);
            if (!w) return KR_FAIL(KR_E_CANT_READ_HEADER, 5, 1);
            length = load_le16(w);
            if (length & WPG_LENGTH_32) {
                const uint8_t* low = IOb_read_get(b, 2);
                if (!low) return KR_FAIL(KR_E_CANT_READ_HEADER, 5, 3);
                // The words 0x8001 and 0x0004 give 1 << 16 | 4 = 65540; without the mask the flag
                // bit would count as part of the length.
                length = (length & ~int64_t{WPG_LENGTH_32}) << 16 | load_le16(low);
            }
        }
        const int64_t data = IOb_tell64(b);
        // After this check the record's data lies within the file's end, which the row offsets and
        // the jump to the next record rely on.
        if (length > end - data) return KR_FAIL(KR_E_CANT_READ_HEADER, at, length);
        if (type == WPG_REC_BITMAP1 || type == WPG_REC_BITMAP2) {
            // Type 2 has ten more bytes in front of the same five words; stepping over them lets
            // both types share the offsets below.
            const int64_t skip = type == WPG_REC_BITMAP1 ? 0 : WPG_BITMAP2_FIELDS - WPG_BITMAP1_FIELDS;
            const int64_t fields = skip + WPG_BITMAP1_FIELDS;
            const uint8_t* f = length >= fields ? IOb_read_get(b, static_cast<uint32_t>(fields)) : nullptr;
            if (!f) return KR_FAIL(KR_E_INVALID_FILE_HEADER, at, length);
            f += skip;
            // A later bitmap overwrites these fields, so when the colour map comes last it is
            // paired with the bitmap nearest before it.
            out->width = load_le16(f);
            out->height = load_le16(f + 2);
            out->depth = load_le16(f + 4);
            out->x_resolution = load_le16(f + 6);
            out->y_resolution = load_le16(f + 8);
            out->data = data + fields;
            out->data_length = length - fields;
            out->type = type == WPG_REC_BITMAP1 ? 1 : 2;
            have_bitmap = true;
        } else if (type == WPG_REC_COLOUR_MAP && length < WPG_COLOUR_MAP_LIMIT) {
            const uint8_t* m = IOb_read_get(b, static_cast<uint32_t>(length));
            if (!m) return KR_FAIL(KR_E_CANT_READ_HEADER, at, length);
            // The count comes from the record's length, not from its count word: 772 bytes give
            // 768 / 3 = 256. The longest map taken, 779 bytes, would give 258, hence the cap at
            // the palette's size.
            out->map_entries = length > WPG_COLOUR_MAP_START ? (length - WPG_COLOUR_MAP_START) / 3 : 0;
            out->map_entries = std::min<int64_t>(out->map_entries, 256);
            for (int64_t i = 0; i < out->map_entries; ++i) {
                const uint8_t* t = m + WPG_COLOUR_MAP_START + 3 * i;
                // The three bytes go in reversed: 10 20 30 in the file becomes {30, 20, 10, 0}.
                out->palette[i] = PXRGBQuad{t[2], t[1], t[0], 0};
            }
            have_map = true;
        }
        if (have_bitmap && (out->depth == 24 || have_map)) break;
        at = data + length;
    }
    // Checked only after the loop, so a bitmap of zero size is not refused if a later one replaced
    // it before the map came.
    if (out->width == 0 || out->height == 0 || out->depth == 0)
        return KR_FAIL(KR_E_NO_RASTER_IMAGE_FOUND_FILE, out->width, out->height);
    if (out->depth != 1 && out->depth != 4 && out->depth != 8 && out->depth != 24)
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, out->depth, 0);
    // The loop makes a 1-bit bitmap wait for a colour map too, but its two colours are then set to
    // black and white whatever the map held.
    if (out->depth == 1) {
        out->palette[0] = PXRGBQuad{0, 0, 0, 0};
        out->palette[1] = PXRGBQuad{255, 255, 255, 0};
    } else if (out->depth < 24 && out->map_entries < (int64_t{1} << out->depth)) {
        // A colour map may hold fewer colours than the depth can name: the indices past it take a
        // grey ramp over the depth's levels, as other readers fill them.
        const int64_t levels = int64_t{1} << out->depth;
        for (int64_t i = out->map_entries; i < levels; ++i) {
            const auto g = static_cast<uint8_t>(i * 255 / (levels - 1));
            out->palette[i] = PXRGBQuad{g, g, g, 0};
        }
    }
    group(io, 3);
    return KR_error_check();
}

PXResolution resolution(const bitmap& m) {
    return PXResolution{static_cast<int32_t>(m.x_resolution), 1, static_cast<int32_t>(m.y_resolution), 1, 2};
}

PXDIB* describe(const bitmap& m) {
    const PXResolution res = resolution(m);
    PXDIB* info = nullptr;
    if (DIB_info_create_cnvt_res(&info, m.width, m.height, static_cast<int32_t>(m.depth), 0, &res) != 0 || !info) {
        // Raised only if the failed call left no error, so that a null result always comes with
        // one.
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, m.width, m.height);
        DIB_info_delete(info);
        return nullptr;
    }
    if (m.depth < 24) {
        DIB_palette_alloc(info);
        PXRGBQuad* entries = DIB_palette_pointer_get(info);
        const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info), int64_t{1} << m.depth);
        if (entries && n > 0) std::memcpy(entries, m.palette, static_cast<size_t>(n) * sizeof(PXRGBQuad));
    }
    return info;
}

// The coded rows of the bitmap record, never read past the record's data.
class rows_decoder {
public:
    // The buffer must already stand on the first coded byte, and m must outlive the decoder, which
    // keeps a reference to it. A stored row is rounded up to whole bytes: 5 pixels at 4 bits take
    // (20 + 7) / 8 = 3.
    rows_decoder(IO_context* io, IOb_buffer* b, const bitmap& m, const PXDIB* info)
        : io_(io),
          b_(b),
          m_(m),
          left_(m.data_length),
          row_bytes_(m.depth == 24 ? 3 * m.width : (m.width * m.depth + 7) / 8),
          out_size_(IO_raster_size_get(info)),
          row_(static_cast<size_t>(row_bytes_), 0),
          last_(static_cast<size_t>(row_bytes_), 0),
          out_(static_cast<size_t>(std::max(out_size_, row_bytes_)), 0) {}

    int32_t run() {
        int64_t x = 0;
        while (y_ < m_.height) {
            uint8_t f = 0, v = 0;
            if (!byte(&f)) break;
            // x is below row_bytes_ here, because a full row is delivered as soon as it is
            // complete; a run or literal never carries over into the next row.
            const int64_t room = row_bytes_ - x;
            if (f == WPG_ROW_REPEAT) {
                if (!byte(&v)) break;
                // The last completed row again (zeros before the first), and the row being built
                // starts afresh.
                const int64_t times = v == 0 ? m_.height - y_ : v;
                for (int64_t k = 0; k < times && y_ < m_.height; ++k) {
                    if (!deliver(last_.data())) return KR_error_check();
                }
                x = 0;
                std::fill(row_.begin(), row_.end(), 0);
                continue;
            }
            if (f & WPG_RUN) {
                int64_t n = f & WPG_COUNT_MASK;
                if (n == 0) {
                    if (!byte(&v)) break;
                    n = v;
                    v = 0xFF;
                } else if (!byte(&v)) {
                    break;
                }
                const int64_t k = std::min(n, room);
                std::memset(row_.data() + x, v, static_cast<size_t>(k));
                x += k;
            } else {
                // A literal: what does not fit in the row is passed over.
                const int64_t n = std::min<int64_t>(f, left_);
                const int64_t k = std::min(n, room);
                if (!bytes(row_.data() + x, k) || !skip(n - k)) break;
                x += k;
                if (n < f) break;
            }
            if (x == row_bytes_) {
                if (!deliver(row_.data())) return KR_error_check();
                // After the swap row_ holds the older row, so it has to be cleared, or a row cut
                // short by the end of the data would show old bytes.
                last_.swap(row_);
                std::fill(row_.begin(), row_.end(), 0);
                x = 0;
            }
        }
        if (y_ < m_.height) {
            // What the data does not reach is zero; the page is still delivered.
            KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, y_, m_.height, "Unexpected end of the pixel data");
            // The partly built row goes first, then zero rows up to the height or until one is
            // refused.
            if (!deliver(row_.data())) return KR_error_check();
            std::fill(row_.begin(), row_.end(), 0);
            while (y_ < m_.height && deliver(row_.data())) {
            }
        }
        return KR_error_check();
    }

private:
    // left_ drops only after a successful read, so it keeps matching the buffer's position within
    // the record.
    bool byte(uint8_t* v) { return left_ > 0 && IOb_byte_read(b_, v) && (--left_, true); }
    bool bytes(uint8_t* out, int64_t n) {
        if (n > left_ || (n > 0 && !IOb_read(b_, out, static_cast<uint32_t>(n)))) return false;
        left_ -= n;
        return true;
    }
    bool skip(int64_t n) {
        if (n == 0) return true;
        if (n > left_) return false;
        const int64_t to = IOb_tell64(b_) + n;
        if (IOb_seek64(b_, to, OS_SEEK_BEGIN) != to) return false;
        left_ -= n;
        return true;
    }
    // Hands row y over (depth 4 unpacked to a byte a pixel); false when the chain refuses it.
    bool deliver(const uint8_t* row) {
        if (m_.depth == 4) {
            raster_samples_unpack(1, 0, 4, m_.width, row, out_.data(), out_size_);
        } else {
            std::memcpy(out_.data(), row, static_cast<size_t>(std::min(row_bytes_, out_size_)));
        }
        return IO_raster_set(io_, out_.data(), y_++, out_size_) == 0;
    }

    IO_context* io_;
    IOb_buffer* b_;
    const bitmap& m_;
    int64_t left_;
    // Declared before the vectors because their sizes are taken from these two, and members are
    // initialised in declaration order.
    int64_t row_bytes_, out_size_;
    std::vector<uint8_t> row_, last_, out_;
    int64_t y_ = 0;
};

}  // namespace

// The count is tested before bytes 8 and 9 are read. walk() steps over the header without testing
// its contents, so the file type is decided here.
int32_t WPG_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return bytes && count > 10 && std::memcmp(bytes, WPG_SIGNATURE, 4) == 0 && bytes[8] == WPG_PRODUCT &&
                   bytes[9] == WPG_FILE_TYPE
               ? 1
               : 0;
}

int32_t WPG_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    if (compression) *compression = FLTR_COMPRESSION_RLE;
    return fltr_header_read(io, info, WPG_WINDOW, [&](IOb_buffer* b) -> PXDIB* {
        bitmap m;
        return walk(io, b, &m) == 0 ? describe(m) : nullptr;
    });
}

int32_t WPG_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, WPG_WINDOW, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    bitmap m;
    if (walk(io, b.get(), &m) != 0) return KR_error_check();
    fltr_info_scope info{describe(m)};
    if (!info.info) return KR_error_check();
    // The check weighs the raster size against the coded bytes and has to come before
    // IO_DIB_create_ex: two coded bytes allow 2 * 32640 = 65280 raster bytes, far fewer than a
    // 65535 by 65535 page needs.
    if (IO_raster_budget_check(info.info, m.data_length, WPG_RASTER_BYTES_PER_STREAM_BYTE) != 0)
        return KR_error_check();
    // The walk may have read on to a colour map behind the bitmap, so the position is set back to
    // the rows.
    if (IOb_seek64(b.get(), m.data, OS_SEEK_BEGIN) != m.data) return KR_FAIL(KR_E_CANT_READ_FILE, m.data, 0);
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    PXResolution res{};
    DIB_resolution_get(info.info, &res);
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &res);
    rows_decoder rows(io, b.get(), m, info.info);
    return rows.run();
}
