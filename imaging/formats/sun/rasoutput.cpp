// Sun raster writing: 1- and 8-bit indexed and 24-bit RGB pages, raw or run-length encoded.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/format_converter.h"
#include "io/io_block.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/raster_limits.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "sun_pvt.h"

namespace {

// Writes a page as a Sun raster file. The page is first converted to one of three layouts, from
// which the eight header fields are computed and offered to the application as tags and metadata
// items. Header and colour map are then written, followed by the rows, either raw or through an
// encoder that keeps its pending run between rows. The coded length is known only at the end, so a
// run-length file has its length field rewritten after the buffer has been emptied.
constexpr const char* kOwner = "RAS";

// Passed as a callback to the page conversion. The second number is bits per channel, so the RGB
// layout arrives as depth 24.
int32_t ras_layouts(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    static const FC_layout kLayouts[] = {
        {PX_COLORSPACE_INDEXED, 1}, {PX_COLORSPACE_INDEXED, 8}, {PX_COLORSPACE_RGB, 8}};
    return FC_layouts_choose(source, kLayouts, 3, out);
}

// Offers one header field as its tag and its item. Every field of the header is structural: an
// application's different value is not taken, and is answered with a warning.
void offer_field(IO_context* io, int32_t index, uint32_t value) {
    const int32_t number = RAS_ITEM_FIRST + index;
    bool changed = false;
    uint32_t tagged = value;
    if (IO_tag_dword_get(io, static_cast<uint32_t>(number), &tagged) && tagged != value) changed = true;
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    void* answer_value = nullptr;
    int32_t type = 0, count = 0, answer = 0;
    uint32_t size = 0;
    ORr_IO_metad_item_convert_set(io, tag, kOwner, RAS_ITEM_NAMES[index], number, 2, &value, METAD_UINT32, 1, 1,
                                  &answer_value, &type, &count, &size, &answer);
    // The answer is copied only if it holds at least one item and four bytes, and before the tag's
    // memory is released below.
    if (answer && answer_value && count >= 1 && size >= 4) {
        uint32_t v = 0;
        std::memcpy(&v, answer_value, 4);
        changed |= v != value;
    }
    KR_memm_free_all(tag, __FILE__, __LINE__);
    // A differing tag and a differing item lead to the same single warning; the file still gets
    // the value computed from the page.
    if (changed) {
        const std::string text =
            std::string("Metadata: R/O property \"") + RAS_ITEM_NAMES[index] + "\" can't be changed";
        KR_WARN(KR_E_4750, FMT_RAS, number, text.c_str());
    }
}

// The run-length encoder over the whole raster: runs carry across rows.
class rle_sink {
public:
    explicit rle_sink(IOb_buffer* b) : b_(b) {}
    bool put(const uint8_t* p, int64_t n) {
        for (int64_t i = 0; i < n; ++i) {
            // A count of zero means no run is pending. Runs stop at 256 because the file stores
            // the count less one in a byte: 300 equal bytes become runs of 256 and 44.
            if (count_ > 0 && p[i] == value_ && count_ < 256) {
                ++count_;
                continue;
            }
            if (!flush()) return false;
            value_ = p[i];
            count_ = 1;
        }
        return true;
    }
    bool flush() {
        bool ok = true;
        // A run code takes three bytes, so one or two ordinary bytes are cheaper written plainly.
        // A single escape becomes escape and zero; two escapes go as a run, three bytes instead of
        // four.
        if (count_ == 1 || (count_ == 2 && value_ != RAS_ESCAPE)) {
            for (int64_t k = 0; k < count_ && ok; ++k) {
                ok = value_ == RAS_ESCAPE ? IOb_byte_write(b_, RAS_ESCAPE) && IOb_byte_write(b_, 0)
                                          : IOb_byte_write(b_, value_);
            }
        } else if (count_ >= 2) {
            ok = IOb_byte_write(b_, RAS_ESCAPE) && IOb_byte_write(b_, static_cast<uint8_t>(count_ - 1)) &&
                 IOb_byte_write(b_, value_);
        }
        count_ = 0;
        return ok;
    }

private:
    IOb_buffer* b_;
    int64_t count_ = 0;
    uint8_t value_ = 0;
};

}  // namespace

int32_t RAS_write(IO_context* io, void* controls, int32_t, int32_t, int32_t, fltrm_file_state*) {
    fltr_tag_scope t;
    // Without a control block the page is saved raw.
    const bool rle = controls && static_cast<const RasControlBlock*>(controls)->save_compressed != 0;
    fltr_info_scope converted;
    if (IO_DIB_convert_get(io, &converted.info, ras_layouts, nullptr, 0) != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t depth = DIB_bit_depth_get(info);
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    if (depth != 1 && depth != 8 && depth != 24) return KR_FAIL(KR_E_BIT_DEPTH_NOT_SUPPORTED_WRITE, depth, 0);
    // The length field holds the bytes of pixel data written (readers take that many); a page
    // whose fields cannot hold it is refused.
    const int64_t stored = RAS_stored_row(w, depth);
    // The row size is checked before multiplying, and -1 marks a length that cannot be stored. A
    // 24-bit page of 37 by 19 has 111 bytes a row, padded to 112, and a length of 2128.
    const int64_t length = stored > UINT32_MAX ? -1 : px_checked_mul(stored, h);
    if (w <= 0 || h <= 0 || w > UINT32_MAX || h > UINT32_MAX || length < 0 || length > UINT32_MAX)
        return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);
    const int64_t entries = depth < 24 ? int64_t{1} << depth : 0;
    // The order is that of the file and of the item numbers. For run-length data the length here
    // is only provisional, being the raw size.
    const uint32_t v[8] = {RAS_MAGIC,
                           static_cast<uint32_t>(w),
                           static_cast<uint32_t>(h),
                           static_cast<uint32_t>(depth),
                           static_cast<uint32_t>(length),
                           rle ? RAS_TYPE_RLE : RAS_TYPE_STANDARD,
                           entries ? RAS_MAP_PLANES : RAS_MAP_NONE,
                           static_cast<uint32_t>(3 * entries)};
    IO_metad_item open{kOwner, kOwner, static_cast<int32_t>(FMT_RAS), 1, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &open);
    for (int i = 0; i < 8; ++i) offer_field(io, i, v[i]);
    std::vector<uint8_t> head;
    for (uint32_t x : v) append_be32(head, x);
    const PXRGBQuad* palette = DIB_palette_pointer_get(info);
    const int64_t have = palette ? std::min<int64_t>(DIB_palette_entries_get(info), entries) : 0;
    for (int plane = 0; plane < 3 && entries; ++plane) {
        for (int64_t e = 0; e < entries; ++e) {
            // The map always has the 2 or 256 entries the header declares; those the page's
            // palette lacks are written as black.
            const PXRGBQuad q = e < have ? palette[e] : PXRGBQuad{};
            head.push_back(plane == 0 ? q.red : plane == 1 ? q.green : q.blue);
        }
    }
    IO_metad_item close{kOwner, kOwner, static_cast<int32_t>(FMT_RAS), 3, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &close);
    // An error left by the tag and item exchange ends the save before a byte of the file is
    // written.
    if (KR_error_check()) return KR_error_check();

    // The header need not start at position 0 of the stream, so the later correction of the length
    // is relative to this.
    const int64_t start = IO_tell(io);
    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
    if (b.status() != 0) return KR_error_check();
    if (!IOb_write_all(b.get(), head.data(), static_cast<int64_t>(head.size())))
        return KR_FAIL(KR_E_CANT_WRITE_HEADER, RAS_HEADER_SIZE, 0);
    const int64_t data_start = IOb_tell64(b.get());
    std::vector<uint8_t> row(static_cast<size_t>(stored), 0);
    rle_sink sink(b.get());
    for (int64_t y = 0; y < h; ++y) {
        void* p = nullptr;
        if (IO_raster_convert_get(io, y, &p) != 0 || !p) {
            if (!KR_error_check()) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, y, 0);
            return KR_error_check();
        }
        const auto* src = static_cast<const uint8_t*>(p);
        if (depth == 24) {
            for (int64_t x = 0; x < w; ++x) {
                // The page holds red first, while the types written here store blue first.
                row[3 * x] = src[3 * x + 2];
                row[3 * x + 1] = src[3 * x + 1];
                row[3 * x + 2] = src[3 * x];
            }
        } else {
            // Only the bytes that hold pixels are copied. The padding byte keeps the zero it was
            // created with, and the encoder codes it too, because the reader's decoder counts
            // padded rows.
            std::memcpy(row.data(), src, static_cast<size_t>(depth == 1 ? (w + 7) / 8 : w));
        }
        const bool ok = rle ? sink.put(row.data(), stored) : IOb_write_all(b.get(), row.data(), stored);
        if (!ok) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, stored, y);
    }
    // The last run is still pending after the final row and would be missing from the file without
    // this.
    if (rle && !sink.flush()) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, 3, h);
    // This position counts bytes still in the buffer. Once done() has finished, the stream itself
    // must stand at the same place, or part of the data did not arrive.
    const int64_t expected = IOb_tell64(b.get());
    if (b.done() != 0) return KR_error_check();
    if (IO_tell(io) != expected) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, IO_tell(io), expected);
    if (rle) {
        // Readers take the length of run-length data as the bytes that follow the colour map.
        const int64_t coded = expected - data_start;
        // Checked again because coding can enlarge the data: an isolated escape byte takes two
        // bytes.
        if (coded > UINT32_MAX) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);
        uint8_t field[4];
        store_be32(field, static_cast<uint32_t>(coded));
        // Four fields of 4 bytes precede the length, hence offset 16. The result is judged only
        // after the seek back has been tried.
        const bool ok = IO_seek(io, start + 16, OS_SEEK_BEGIN) == start + 16 && IO_write(io, field, 4) == 4;
        // The stream is left at the end of the file, as after any save.
        const bool back = IO_seek(io, expected, OS_SEEK_BEGIN) == expected;
        if (!ok) return KR_FAIL(KR_E_CANT_WRITE_HEADER, 4, 0);
        if (!back) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, expected, 0);
    }
    return KR_error_check();
}
