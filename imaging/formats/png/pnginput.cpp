// The PNG filter's read entries: the header read (describes the image) and the read (creates the
// image and decodes it), with the compressed ancillary chunks and the transparency colour.
#include <algorithm>
#include <cstring>

#include "deflate.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"
#include "model/raster_limits.h"
#include "png_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

// Everything of one entry call lives under its tag.
struct tag_scope {
    KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ~tag_scope() { KR_memm_free_all(tag, __FILE__, __LINE__); }
};

// Colour space, channels and bits per channel of the DIB for a colour type and depth.
void describe(const PngReadState& st, int32_t keep_alpha, int32_t* colorspace, int64_t* channels, int64_t* bits) {
    const int64_t b = st.bit_depth;
    switch (st.color_type) {
        case PNG_COLOR_GREY:
            *colorspace = b < 8 ? PX_CS_INDEXED : PX_CS_GY;
            *channels = 1;
            *bits = b == 2 ? 4 : b;
            break;
        case PNG_COLOR_RGB:
            *colorspace = PX_CS_RGB;
            *channels = 3;
            *bits = b;
            break;
        case PNG_COLOR_PALETTE:
            *colorspace = PX_CS_INDEXED;
            *channels = 1;
            *bits = b == 2 ? 4 : b;
            break;
        case PNG_COLOR_GREY_ALPHA:
            *colorspace = keep_alpha ? PX_CS_FLAG_ALPHA | PX_CS_GY : PX_CS_GY;
            *channels = keep_alpha ? 2 : 1;
            *bits = b;
            break;
        default:
            *colorspace = keep_alpha && (b == 8 || b == 16) ? PX_CS_FLAG_ALPHA | PX_CS_RGB : PX_CS_RGB;
            *channels = *colorspace == (PX_CS_FLAG_ALPHA | PX_CS_RGB) ? 4 : 3;
            *bits = b;
            break;
    }
}

int32_t keep_alpha_of(const void* controls) {
    const auto* block = controls ? static_cast<const PngControlBlock*>(controls) : &PNG_control_defaults();
    return block->keep_alpha;
}

void transparency_report(IO_context* io, const PXRGBQuad* palette, const PngReadState& st) {
    if (!st.trns) return;
    const auto report_colour = [io](uint8_t blue, uint8_t green, uint8_t red) {
        const PXRGBTriple c{blue, green, red};
        IO_attribute_record_set(io, PX_PAGE_ATTR_TRANSPARENT_COLOUR, &c);
    };
    const uint8_t* t = st.trns;
    if (st.color_type == PNG_COLOR_PALETTE) {
        const uint32_t n = std::min<uint32_t>(st.trns_length, 256);
        for (uint32_t i = 0; i < n; ++i) {
            if (t[i] == 0) report_colour(palette[i].blue, palette[i].green, palette[i].red);
        }
    } else if (st.color_type == PNG_COLOR_RGB && st.trns_length >= 6) {
        const uint16_t r = load_be16(t);
        const uint16_t g = load_be16(t + 2);
        const uint16_t b = load_be16(t + 4);
        if (r > 255 || g > 255 || b > 255) {
            KR_WARN(KR_E_4750, 0, 0, "Can't set transparency. Bit depth is bigger then 255.");
        } else {
            report_colour(static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r));
        }
    } else if (st.color_type == PNG_COLOR_GREY && st.trns_length >= 2) {
        const uint16_t v = load_be16(t);
        const uint32_t top = (1u << st.bit_depth) - 1;
        if (v > 255) {
            KR_WARN(KR_E_4750, 0, 0, "Can't set transparency. Bit depth is bigger then 255.");
        } else if (st.bit_depth < 8 && v <= top) {
            // 1-, 2- and 4-bit grey comes as a palette on the 8-bit scale: so does its colour.
            const auto g = static_cast<uint8_t>(v * 255 / top);
            report_colour(g, g, g);
        } else if (st.bit_depth < 8) {
            KR_WARN(KR_E_4750, v, top, "Can't set transparency. The grey value is beyond the bit depth.");
        } else {
            const auto g = static_cast<uint8_t>(v);
            report_colour(g, g, g);
        }
    }
}

// The walk and the description shared by both entries; the DIB information or null.
PXDIB* walk_and_describe(IO_context* io, IOb_buffer* b, KR_memm_tag tag, PngReadState* st, PXRGBQuad* palette,
                         int32_t keep_alpha) {
    st->resolution = {0, 1, 0, 1, 1};
    if (PNG_chunks_read(io, b, tag, st, palette) != 0) return nullptr;
    int32_t colorspace = 0;
    int64_t channels = 0, bits = 0;
    describe(*st, keep_alpha, &colorspace, &channels, &bits);
    PXDIB* info = nullptr;
    if (DIB_info_create_equal_channels(&info, st->width, st->height, colorspace, channels, bits) != 0) return nullptr;
    DIB_resolution_set(info, &st->resolution);
    return info;
}

}  // namespace

uint64_t PNG_ancillary_limit() {
    uint8_t value[8] = {};
    uint32_t size = 0;
    if (!iPX_gctrl_item_get("PNG.ANCILLARY_LIMIT", nullptr, value, sizeof(value), &size, nullptr, 0, nullptr)) {
        return PNG_ANCILLARY_LIMIT_DEFAULT;
    }
    if (size == 4) {
        uint32_t v = 0;
        std::memcpy(&v, value, 4);
        return v;
    }
    if (size == 8) {
        int64_t v = 0;
        std::memcpy(&v, value, 8);
        return v > 0 ? static_cast<uint64_t>(v) : 0;
    }
    return PNG_ANCILLARY_LIMIT_DEFAULT;
}

int64_t PNG_zlib_inflate_chunk(KR_memm_tag tag, const uint8_t* data, uint32_t length, int64_t data_offset,
                               uint8_t** out, uint32_t* out_size) {
    *out = nullptr;
    *out_size = 0;
    const uint64_t limit = PNG_ancillary_limit();
    // What a failed attempt recorded is taken back, and only that: the warnings of the load so far
    // (a damaged chunk named before) stay.
    const int32_t records = KR_err_count_get();
    bool ok = length >= 2 && (data[0] * 256 + data[1]) % 31 == 0 && !(data[1] & 0x20) && (data[0] & 0x0F) == 8 &&
              (data[0] >> 4) <= 7;
    uint8_t* buffer = nullptr;
    uint64_t size = 0;
    uint64_t capacity = 0;
    DeflateStream ds{};
    if (ok) {
        // The chunk's data is in memory: the decoder reads it in place.
        ds.input_memory = data + 2;
        ds.input_memory_size = length - 2;
        ok = DEFLATE_stream_open(&ds, nullptr, DEFLATE_MODE_DECODER, 0, (data[0] >> 4) + 8, 16384, 0) == 0;
    }
    while (ok && ds.mode == DEFLATE_MODE_DECODER) {
        uint32_t available = 0;
        if (DEFLATE_inflate_blocks(&ds, 32768, &available) != 0) {
            ok = false;
            break;
        }
        if (available == 0) {
            DEFLATE_read(&ds, nullptr, 0);  // the data has ended: this closes the stream
            break;
        }
        // The output is capped so that a small chunk cannot expand without bound.
        if (size + available > limit) {
            ok = false;
            break;
        }
        if (size + available + 2 > capacity) {
            capacity = std::max<uint64_t>(size + available + 2, capacity * 2);
            auto* grown = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, capacity));
            if (!grown) {
                KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(capacity), tag);
                ok = false;
                break;
            }
            if (size) std::memcpy(grown, buffer, size);
            if (buffer) KR_MEMM_FREE(tag, buffer);
            buffer = grown;
        }
        if (DEFLATE_read(&ds, buffer + size, available) != 0) {
            ok = false;
            break;
        }
        size += available;
    }
    DEFLATE_stream_close(&ds);
    if (!ok) {
        if (buffer) KR_MEMM_FREE(tag, buffer);
        KR_err_records_drop_to(records);
        KR_WARN(KR_E_CANT_DECODE_NON_CRITICAL_DATA, data_offset, length, nullptr);
        return KR_error_check();
    }
    if (!buffer) {
        buffer = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, 2));
        if (!buffer) return KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, 2, tag);
    }
    buffer[size] = buffer[size + 1] = 0;
    *out = buffer;
    *out_size = static_cast<uint32_t>(size);
    return KR_error_check();
}

int32_t PNG_fltr_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t /*page*/,
                             fltrm_file_state* /*state*/) {
    if (compression) *compression = FLTR_COMPRESSION_DEFLATE;
    if (info) *info = nullptr;
    tag_scope t;
    IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    PngReadState st{};
    PXRGBQuad palette[256] = {};
    PXDIB* described = walk_and_describe(io, b.get(), t.tag, &st, palette, keep_alpha_of(controls));
    if (described && info) {
        *info = described;
    } else {
        DIB_info_delete(described);
    }
    return KR_error_check();
}

namespace {

// Raster bytes one byte of the file can stand for: the rows Deflate can give a byte, times what the
// page makes of a row's bytes (2-bit grey is held as 8-bit samples, four times its rows' bytes), so
// that a sound page of highly compressed narrow samples is not taken for more than its data holds.
int64_t raster_bytes_per_stream_byte(const PngReadState& st, const PXDIB* info) {
    static constexpr int64_t kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
    const int64_t samples = st.color_type < 7 ? kSamples[st.color_type] : 0;
    const int64_t row_bits = px_checked_mul(st.width, samples * st.bit_depth);
    const int64_t row = row_bits > 0 ? row_bits / 8 + (row_bits % 8 != 0) : 0;
    const int64_t page_row = IO_raster_size_get(info);
    if (row <= 0 || page_row <= 0) return PNG_RASTER_BYTES_PER_STREAM_BYTE;
    const int64_t unpacked = px_checked_mul(PNG_ROW_BYTES_PER_STREAM_BYTE, (page_row + row - 1) / row);
    return unpacked < 0 ? PNG_RASTER_BYTES_PER_STREAM_BYTE : std::max(PNG_RASTER_BYTES_PER_STREAM_BYTE, unpacked);
}

}  // namespace

int32_t PNG_fltr_read(IO_context* io, void* controls, int32_t /*page*/, int32_t /*tile*/, fltrm_file_state* /*state*/) {
    tag_scope t;
    IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    const int32_t keep_alpha = keep_alpha_of(controls);
    PngReadState st{};
    PXRGBQuad palette[256] = {};
    PXDIB* info = walk_and_describe(io, b.get(), t.tag, &st, palette, keep_alpha);
    if (!info) return KR_error_check();
    // A header that asks for more than the file's Deflate data could ever fill is refused before
    // the raster exists.
    if (IO_raster_budget_check(info, b.get()->end, raster_bytes_per_stream_byte(st, info)) != 0) {
        DIB_info_delete(info);
        return KR_error_check();
    }
    const int32_t id = DIB_colorspace_get(info) & 0xFF;
    if (id == 2 || id == 3) {
        DIB_palette_alloc(info);
        if (PXRGBQuad* entries = DIB_palette_pointer_get(info)) {
            std::memcpy(entries, palette, static_cast<size_t>(std::min<int64_t>(DIB_palette_size_get(info), 1024)));
        }
    }
    if (IO_DIB_create_ex(io, info) != 0 || KR_error_check() != 0) {
        DIB_info_delete(info);
        return KR_error_check();
    }
    transparency_report(io, palette, st);
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &st.resolution);
    PNG_image_data_read(io, b.get(), t.tag, &st, info, keep_alpha);
    DIB_info_delete(info);
    return KR_error_check();
}
