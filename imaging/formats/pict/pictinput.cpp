// PICT reading: the page the walk's records describe, their bands joined into one page, and the
// QuickTime JPEG pictures handed to the JFIF filter at their compressed data.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/io_block.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/raster_limits.h"
#include "platform/common/byte_order.h"
#include "pict_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

// A resolution stored as 16.16 fixed or as a whole number: 72 either way.
int32_t dpi_of(uint32_t stored) { return static_cast<int32_t>((stored >> 16) != 0 ? stored >> 16 : stored); }

// An extended header carries its own resolution. Otherwise the first kept record's is used, with
// denominators of 1 and unit 3, the unit that the writer's dpi_of takes as dots per inch without
// scaling. It reads kept[0], so the scan must have kept at least one record.
PXResolution resolution_of(const PictSummary& s) {
    if (s.extended) return s.resolution;
    const PictRecord& first = s.kept[0];
    return PXResolution{dpi_of(first.x_resolution), 1, dpi_of(first.y_resolution), 1, 3};
}

// The page of the kept records, or null with the error recorded.
PXDIB* describe(const PictSummary& s) {
    // The first kept record settles depth and palette for the whole page; later bands add only
    // pixels.
    const PictRecord& first = s.kept[0];
    const PictRect& size = s.extended ? s.header_source : s.bounds;
    int32_t bits = first.pixel_size;
    // 16-bit and 32-bit records both become a 24-bit page, since place() expands either into three
    // bytes a pixel.
    if (bits == 16 || bits == 32) bits = 24;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        KR_ERR(KR_E_INVALID_BIT_COUNT_FUNCTION, first.pixel_size, 0);
        return nullptr;
    }
    const PXResolution res = resolution_of(s);
    PXDIB* info = nullptr;
    // A failure code and a null result are treated alike, and a general error is added only when
    // the call left none of its own.
    if (DIB_info_create_cnvt_res(&info, size.width(), size.height(), bits, 0, &res) != 0 || !info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, size.width(), size.height());
        DIB_info_delete(info);
        return nullptr;
    }
    if (bits <= 8) {
        DIB_palette_alloc(info);
        PXRGBQuad* entries = DIB_palette_pointer_get(info);
        // The copy is bounded by both the page's palette and the depth: at most 16 entries for 4
        // bits, 256 for 8.
        const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info), int64_t{1} << bits);
        if (entries && n > 0) std::memcpy(entries, first.palette, static_cast<size_t>(n) * sizeof(PXRGBQuad));
    }
    return info;
}

// The kind is tested first because a QuickTime record holds JPEG data, not rows. For the others
// the first record's packing speaks for the whole page.
int32_t compression_of(const PictSummary& s) {
    if (s.kind == PICT_KIND_QT_JPEG) return FLTR_COMPRESSION_JPEG;
    return PICT_row_is_packed(s.kept[0]) ? FLTR_COMPRESSION_RLE : FLTR_COMPRESSION_NONE;
}

// The count comes from how far the position moved, so a read cut off by the end of the data gives
// the bytes really obtained, down to 0.
int64_t read_some(IOb_buffer* b, void* out, int64_t n) {
    const int64_t before = IOb_tell64(b);
    IOb_read(b, out, static_cast<uint32_t>(n));
    return IOb_tell64(b) - before;
}

// One band's rows into the page image; false when the data ended inside them.
class band_reader {
public:
    // Only a reference to the record is kept, so the record must outlive the reader.
    band_reader(IOb_buffer* b, const PictRecord& rec) : b_(b), rec_(rec) {
        const int64_t bw = rec.bounds.width();
        stored_ = PICT_stored_row(rec);
        packed_ = PICT_row_is_packed(rec);
        // Room for every plane of the widest pixel, whatever the row bytes say.
        row_.assign(static_cast<size_t>(std::max(stored_, 4 * bw) + 8), 0);
        // A packed row's length field has at most two bytes, so 65536 bytes hold the longest coded
        // row, 65535, without a further check.
        if (packed_) code_.assign(65536, 0);
    }
    // Reads the next stored row into row(); false when the data ends inside it.
    bool next() {
        int64_t got = 0;
        bool whole = true;
        if (packed_) {
            uint8_t c[2] = {};
            // The stored row size, not the coded length, decides whether the length field has one
            // or two bytes. write_rows chooses by the same limit, and a wrong width would throw
            // off every later row of the band.
            const int64_t width = stored_ > PICT_BYTE_COUNT_MAX ? 2 : 1;
            if (read_some(b_, c, width) != width) return fail(0);
            const int64_t count = width == 2 ? load_be16(c) : c[0];
            const int64_t read = read_some(b_, code_.data(), count);
            whole = read == count;
            // 16-bit pixels are packed in units of two bytes, the other depths in single bytes, so
            // the two need different unpackers.
            if (rec_.pixel_size == 16)
                got = PICT_unpack_words(code_.data(), read, row_.data(), stored_);
            else
                got = PICT_unpack_bytes(code_.data(), read, row_.data(), stored_);
        } else {
            got = read_some(b_, row_.data(), stored_);
            whole = got == stored_;
        }
        // The buffer is reused for each row. Without this a row that decodes short would show the
        // end of the row before it.
        std::memset(row_.data() + got, 0, row_.size() - static_cast<size_t>(got));
        // A cut-off row still returns false with its decoded start in row(), so the caller can
        // place that much before it stops.
        return whole || fail(got);
    }
    const uint8_t* row() const { return row_.data(); }

private:
    // Keeps the first got bytes and clears the rest; fail(0), used when even the length field is
    // missing, leaves a blank row.
    bool fail(int64_t got) {
        std::memset(row_.data() + got, 0, row_.size() - static_cast<size_t>(got));
        return false;
    }
    IOb_buffer* b_;
    const PictRecord& rec_;
    int64_t stored_ = 0;
    bool packed_ = false;
    std::vector<uint8_t> row_, code_;
};

// The first n pixels of a stored row into the page row from pixel dx on.
void place(const PictRecord& rec, const uint8_t* s, int64_t n, uint8_t* d, int64_t dx) {
    // The caller has already clipped n and dx to the page row; nothing is checked here.
    const int64_t bw = rec.bounds.width();
    switch (rec.pixel_size) {
        case 1:
            // Whole bytes can be copied only when the target starts on a byte boundary and n fills
            // its last byte. Otherwise the copy would overwrite neighbouring pixels of another
            // band, so the loop below sets or clears single bits: with dx 3 the first pixel goes
            // to mask 0x10 of byte 0.
            if ((dx & 7) == 0 && (n & 7) == 0) {
                std::memcpy(d + dx / 8, s, static_cast<size_t>(n / 8));
                break;
            }
            for (int64_t x = 0; x < n; ++x) {
                const int64_t to = dx + x;
                const uint8_t bit = static_cast<uint8_t>(0x80 >> (to & 7));
                if ((s[x >> 3] << (x & 7)) & 0x80)
                    d[to >> 3] |= bit;
                else
                    d[to >> 3] &= static_cast<uint8_t>(~bit);
            }
            break;
        case 4:
            // The page row takes one byte a pixel, and the left pixel is in the high half: 0x5A
            // gives 5, then 10.
            for (int64_t x = 0; x < n; ++x) d[dx + x] = (x & 1) ? s[x >> 1] & 15 : s[x >> 1] >> 4;
            break;
        case 8: std::memcpy(d + dx, s, static_cast<size_t>(n)); break;
        case 16:
            // Five bits each of red, green and blue, with the top bit ignored. The shift leaves
            // the low three bits zero, so 0x7FFF becomes 248, 248, 248.
            for (int64_t x = 0; x < n; ++x) {
                const uint16_t v = load_be16(s + 2 * x);
                uint8_t* o = d + 3 * (dx + x);
                o[0] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
                o[1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
                o[2] = static_cast<uint8_t>((v & 31) << 3);
            }
            break;
        default: {
            // Planes of bounds-width bytes: alpha (when four components), red, green, blue.
            const uint8_t* red = s + (rec.component_count >= 4 ? bw : 0);
            const uint8_t* green = red + bw;
            const uint8_t* blue = green + bw;
            uint8_t* o = d + 3 * dx;
            // The planes are stepped by the full bounds width even when n is smaller, so a clipped
            // row still finds its green and blue.
            for (int64_t x = 0; x < n; ++x, o += 3) {
                o[0] = red[x];
                o[1] = green[x];
                o[2] = blue[x];
            }
            break;
        }
    }
}

// Bands may lie anywhere on the page and overlap, so they are gathered in one image in memory, the
// later over the earlier, and the page is handed on row by row only at the end.
int32_t read_bands(IO_context* io, const PictSummary& s, const PXDIB* info) {
    const int64_t width = DIB_width_get(info), height = DIB_height_get(info);
    const int64_t row_size = IO_raster_size_get(info);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, PICT_BLOCK_SIZE, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    // The page size is weighed against the length of the stream before the page or the image is
    // allocated, so a short file that claims a huge page stops here.
    if (IO_raster_budget_check(info, b.get()->end, PICT_RASTER_BYTES_PER_STREAM_BYTE) != 0) return KR_error_check();
    if (IO_DIB_create_ex(io, const_cast<PXDIB*>(info)) != 0 || KR_error_check()) {
        if (!KR_error_check()) KR_ERR(KR_E_TIFF_DIB_GET_FAILURE, width, height);
        return KR_error_check();
    }
    const PXResolution res = resolution_of(s);
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &res);
    // Starts as zeros, which is what any part of the page no band covers keeps.
    std::vector<uint8_t> image;
    try {
        image.assign(static_cast<size_t>(row_size * height), 0);
    } catch (...) {
        return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, row_size, height);
    }
    bool ended = false;
    for (const PictRecord& rec : s.kept) {
        if (ended) break;
        const PictRect& dest = rec.destination;
        // Rows of the source rect are read; those the destination holds are placed, clipped to
        // the page, without scaling.
        const int64_t rows = std::min({rec.source.height(), dest.height(), height - dest.top});
        // The smallest of stored width, destination width and room to the right edge: a 30-pixel
        // band at left 90 on a 100-pixel page places 10.
        const int64_t n = std::min({rec.bounds.width(), dest.width(), width - dest.left});
        // Each band is sought afresh, as clipping may have left rows of the previous one unread.
        IOb_seek64(b.get(), rec.pixel_offset, OS_SEEK_BEGIN);
        band_reader band(b.get(), rec);
        for (int64_t i = 0; i < rows; ++i) {
            // Every row has to be read even if it is not placed, because a packed row's length is
            // known only from its own count.
            if (!band.next()) {
                ended = true;
                KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, dest.top + i, height, "Unexpected end of the pixel data");
            }
            // A negative top makes the first rows fall above the page: with top -2 they are read
            // and skipped, and the third lands on row 0.
            const int64_t y = dest.top + i;
            if (y >= 0 && n > 0 && dest.left >= 0) place(rec, band.row(), n, &image[y * row_size], dest.left);
            // Tested after placing, so the readable start of a cut-off row is kept; the bands that
            // follow are given up too.
            if (ended) break;
        }
    }
    for (int64_t y = 0; y < height; ++y) {
        if (IO_raster_set(io, &image[y * row_size], y, row_size) != 0) break;
    }
    return KR_error_check();
}

// The JFIF filter at the compressed data of the first QuickTime record.
bool at_jpeg(IO_context* io, const PictSummary& s) {
    // The seek must land exactly on the offset, since the JFIF filter is given no offset and
    // starts wherever the stream stands.
    return IO_seek(io, s.kept[0].pixel_offset, OS_SEEK_BEGIN) == s.kept[0].pixel_offset;
}

}  // namespace

// A QuickTime picture gets its page and compression from the JFIF filter; any other is described
// from the scanned records without decoding a pixel. *info is cleared first, so a failed scan
// leaves null there.
int32_t PICT_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t page,
                         fltrm_file_state* state) {
    if (info) *info = nullptr;
    fltr_position_guard guard(io);
    PictSummary s;
    if (PICT_scan(io, &s) != 0) return KR_error_check();
    if (compression) *compression = compression_of(s);
    if (s.kind == PICT_KIND_QT_JPEG) {
        if (!at_jpeg(io, s)) return KR_FAIL(KR_E_CANT_READ_FILE, s.kept[0].pixel_offset, 0);
        const int32_t r = ORb_fltrm_HEADERREAD_call(FLTRM_KIND_FORMAT, FMT_JPG, io, info, compression, page, state);
        // A failing status that came without a recorded error is given one, since callers here are
        // answered from the error stack.
        if (r != 0 && !KR_error_check()) KR_ERR(KR_E_CANT_READ_HEADER, r, 0);
        return KR_error_check();
    }
    PXDIB* described = describe(s);
    // The page passes to the caller only when there is a place for it and no error stands; in
    // every other case it is released here.
    if (described && info && !KR_error_check())
        *info = described;
    else
        DIB_info_delete(described);
    return KR_error_check();
}

// Scans the picture again instead of relying on an earlier header read. Tile and state matter only
// to the JFIF filter; the band path always reads the whole page.
int32_t PICT_read(IO_context* io, void*, int32_t page, int32_t tile, fltrm_file_state* state) {
    fltr_position_guard guard(io);
    PictSummary s;
    if (PICT_scan(io, &s) != 0) return KR_error_check();
    if (s.kind == PICT_KIND_QT_JPEG) {
        if (!at_jpeg(io, s)) return KR_FAIL(KR_E_CANT_READ_FILE, s.kept[0].pixel_offset, 0);
        const int32_t r = ORb_fltrm_READ_call(FLTRM_KIND_FORMAT, FMT_JPG, io, page, tile, state);
        if (r != 0 && !KR_error_check()) KR_ERR(KR_E_CANT_READ_PIXEL_DATA, r, 0);
        return KR_error_check();
    }
    // The description is needed only during the read, so a scope holds it rather than the caller.
    fltr_info_scope info{describe(s)};
    if (!info.info) return KR_error_check();
    return read_bands(io, s, info.info);
}
