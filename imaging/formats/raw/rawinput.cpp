// RAW pixel-data reading: rows of the layout the controls describe, from the stream's current
// position, the bottom row first.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/io_block.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/raster_limits.h"
#include "model/raster_pack.h"
#include "raw_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

// Turns headerless pixel data into a page, with the control block as the sole source of its size,
// depth and row layout. RAW_read checks the controls, gets the stored row size from RAW_row_bytes
// and the page description from describe, and tests both against the bytes left in the stream
// before it creates the raster. It then reads one stored row at a time into a reused buffer,
// converts it to the raster's sample layout and sets it from the bottom up. Data that ends early
// still gives a full page, with a warning and zeros.
int64_t RAW_row_bytes(const RawControlBlock& c) {
    // Clamping before the cast keeps a huge width from turning negative; RAW_read itself refuses
    // widths above RAW_SIZE_MAX.
    const int64_t w = static_cast<int64_t>(std::min<uint64_t>(c.width, RAW_SIZE_MAX));
    // Two samples share three bytes and an odd last one takes two: 5 pixels need (15 + 1) / 2 = 8
    // bytes. The alignment control plays no part here.
    if (c.bits_per_pixel >= 9 && c.bits_per_pixel <= 16 && c.packed) return (3 * w + 1) / 2;
    const int64_t stored_bits = c.bits_per_pixel >= 9 && c.bits_per_pixel <= 16 ? 16 : c.bits_per_pixel;
    const int64_t bits = px_checked_mul(w, stored_bits);
    if (bits < 0) return -1;
    const int64_t align = c.alignment == 0 ? RAW_ALIGNMENT_DEFAULT : c.alignment;
    const int64_t bytes = (bits + 7) / 8;
    // Rounds up to whole alignment units: 5 pixels of 4 bits are 20 bits, so 3 bytes, and 4 with
    // an alignment of 4.
    return (bytes + align - 1) / align * align;
}

namespace {

// Raster bytes one stored byte can stand for at most: a 4-bit pixel becomes a byte.
constexpr int64_t kRasterBytesPerStreamByte = 2;

// Packed rows hold 12-bit samples whatever depth the controls name, so their page is 12 bits deep.
uint32_t page_depth(const RawControlBlock& c) {
    const bool wide = c.bits_per_pixel >= 9 && c.bits_per_pixel <= 16;
    return wide && c.packed ? 12 : c.bits_per_pixel;
}

// The caller owns the result. Null means failure, with an error already recorded.
PXDIB* describe(const RawControlBlock& c) {
    const uint32_t bits = page_depth(c);
    PXDIB* info = nullptr;
    int32_t status = 0;
    if (bits <= 8) {
        status = DIB_info_create_equal_channels(&info, c.width, c.height, PX_COLORSPACE_INDEXED, 1, bits);
    } else if (bits <= 16) {
        status = DIB_info_create_equal_channels(&info, c.width, c.height, PX_COLORSPACE_GY, 1, bits);
    } else if (bits == 24) {
        status = DIB_info_create_equal_channels(&info, c.width, c.height, PX_COLORSPACE_RGB, 3, 8);
    } else {
        status =
            DIB_info_create_equal_channels(&info, c.width, c.height, PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA, 4, 8);
    }
    if (status != 0 || !info) {
        // RAW_read returns KR_error_check() on null, so some code must be set here; one recorded
        // earlier is kept.
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, c.width, c.height);
        DIB_info_delete(info);
        return nullptr;
    }
    const PXResolution none{0, 1, 0, 1, 2};
    DIB_resolution_set(info, &none);
    if (bits <= 8) {
        DIB_palette_alloc(info);
        PXRGBQuad* p = DIB_palette_pointer_get(info);
        const int64_t n = int64_t{1} << bits;
        for (int64_t i = 0; p && i < n; ++i) {
            // Spreads the grey ramp over the full range: at 4 bits the step is 255 / 15 = 17, so
            // entry 5 is 85.
            const auto g = static_cast<uint8_t>(255 * i / (n - 1));
            p[i] = PXRGBQuad{g, g, g, 0};
        }
    }
    return info;
}

}  // namespace

int32_t RAW_read(IO_context* io, void* controls, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    const RawControlBlock c = controls ? *static_cast<const RawControlBlock*>(controls) : RAW_control_defaults();
    if (!RAW_bits_valid(c.bits_per_pixel)) return KR_FAIL(KR_E_INCOMING_PARAMETER_INVALID_401, c.bits_per_pixel, 0);
    if (c.width == 0 || c.height == 0 || c.width > RAW_SIZE_MAX || c.height > RAW_SIZE_MAX)
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, c.width, c.height);
    const int64_t row_bytes = RAW_row_bytes(c);
    if (row_bytes <= 0) return KR_FAIL(KR_E_INVALID_FILE_HEADER, c.width, c.bits_per_pixel);
    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    fltr_info_scope info{describe(c)};
    if (!info.info) return KR_error_check();
    // The raster and the stored row (which a large alignment makes large) must be what the data
    // could fill.
    const int64_t data = b.get()->end - IOb_tell64(b.get());
    // IOb_read is given the row size as 32 bits, so a larger one would be cut short by the cast
    // below.
    if (row_bytes > UINT32_MAX) return KR_FAIL(KR_E_INVALID_FILE_HEADER, c.width, c.alignment);
    // Has to come before the raster and the row buffers are allocated, since their sizes come from
    // the controls alone.
    if (IO_raster_budget_check(info.info, data, kRasterBytesPerStreamByte) != 0 ||
        IO_alloc_budget_check(row_bytes, row_bytes, data) != 0)
        return KR_error_check();
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    const PXResolution none{0, 1, 0, 1, 2};
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &none);

    const int64_t w = static_cast<int64_t>(c.width), h = static_cast<int64_t>(c.height);
    const uint32_t bits = c.bits_per_pixel;
    const bool wide = bits >= 9 && bits <= 16;
    const bool little = c.fill_order == RAW_FILL_ORDER_LITTLE;
    // Bits above the depth are not part of a sample: a page of that depth never holds more.
    const auto sample_mask = static_cast<uint16_t>((uint32_t{1} << (wide ? bits : 16)) - 1);
    const int64_t out_size = IO_raster_size_get(info.info);
    std::vector<uint8_t> raw(static_cast<size_t>(row_bytes), 0);
    std::vector<uint8_t> out(static_cast<size_t>(out_size), 0);
    bool ended = false;
    for (int64_t i = 0; i < h; ++i) {
        int64_t got = 0;
        if (!ended) {
            // The bytes obtained are measured by how far the position moved.
            const int64_t before = IOb_tell64(b.get());
            IOb_read(b.get(), raw.data(), static_cast<uint32_t>(row_bytes));
            got = IOb_tell64(b.get()) - before;
        }
        // The buffer still holds the previous row, so without this a short row would end in old
        // pixels. Once the data has ended, got stays 0 and the whole row is cleared.
        if (got < row_bytes) {
            // Rows the data does not reach are zero.
            std::memset(raw.data() + got, 0, static_cast<size_t>(row_bytes - got));
            if (!ended) KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, i, h, "The data ends before the last row");
            ended = true;
        }
        if (wide && c.packed) {
            raster_samples_unpack(1, 0, 12, w, raw.data(), out.data(), out_size);
        } else if (wide) {
            for (int64_t x = 0; x < w; ++x) {
                const uint8_t* s = raw.data() + 2 * x;
                // At 12 bits, bytes 0x34 0xF2 give 0xF234 in little order, masked to 0x0234; in
                // the other order 0x34F2 becomes 0x04F2.
                const uint16_t v = sample_mask & (little ? static_cast<uint16_t>(s[0] | s[1] << 8)
                                                         : static_cast<uint16_t>(s[0] << 8 | s[1]));
                std::memcpy(out.data() + 2 * x, &v, 2);
            }
        } else if (bits == 4) {
            raster_samples_unpack(1, 0, 4, w, raw.data(), out.data(), out_size);
        } else {
            // Stored and raster rows may be padded differently, so only the shorter length is
            // copied; any raster bytes beyond it keep their initial zero.
            std::memcpy(out.data(), raw.data(), static_cast<size_t>(std::min(row_bytes, out_size)));
        }
        // With three rows, stored rows 0, 1, 2 go to raster rows 2, 1, 0.
        if (IO_raster_set(io, out.data(), h - 1 - i, out_size) != 0) break;
    }
    return KR_error_check();
}
