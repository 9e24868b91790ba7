// Writing a bilevel page as a bare IOCA segment or as a page of a MO:DCA document: the CCITT
// encoder writes the segment (with its Image Picture Data fields for MO:DCA); this file chooses
// the codec, places the page and writes the structured fields around the segment. A MO:DCA save
// into a document that ends with End Document adds a page in its place.
#include <cstring>
#include <vector>

#include "ccitt.h"
#include "io/fltr_scopes.h"
#include "io/format_converter.h"
#include "io/io_exchange.h"
#include "ioca_pvt.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

// Framed CCITT output holds 16-bit sizes.
constexpr int64_t kMaxSide = 65535;
// Page extents are written in three bytes, in 14400ths of the unit base.
constexpr double kUnitsPerBase = 14400.0;
constexpr int64_t kMaxExtent = 0xFFFFFF;

uint32_t codec_of(int32_t compression, bool modca) {
    const uint32_t base = modca ? CCITT_MODCA_MH : CCITT_IOCA_MH;
    if (compression == FLTR_COMPRESSION_CCITT_G3) return base;
    if (compression == 15) return base + 2;
    return base + 1;
}

int32_t layouts(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    static const FC_layout kIndexed1[] = {{3, 1}};
    return FC_layouts_choose(source, kIndexed1, 1, out);
}

// One structured field: the introducer and data; -2072 when the stream took fewer bytes.
bool field_write(IO_context* io, uint32_t id, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f(ICA_INTRODUCER);
    const auto length = static_cast<uint32_t>(ICA_INTRODUCER + data.size());
    store_be16(f.data(), static_cast<uint16_t>(length));
    f[2] = static_cast<uint8_t>(id >> 16);
    f[3] = static_cast<uint8_t>(id >> 8);
    f[4] = static_cast<uint8_t>(id);
    f.insert(f.end(), data.begin(), data.end());
    const int32_t wrote = IO_write(io, f.data(), static_cast<int32_t>(f.size()));
    if (wrote == static_cast<int32_t>(f.size())) return true;
    KR_ERR(KR_E_CANT_WRITE_HEADER, length, wrote);
    return false;
}

void put24(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 16));
    append_be16(v, x);
}

struct page_geometry {
    uint16_t xres = 0, yres = 0;
    uint8_t unit = 0;
    uint32_t width = 0, height = 0;       // pixels
    uint32_t extent_x = 0, extent_y = 0;  // 14400ths of the unit base
};

// Without a resolution the extent counts pixels, not a division by zero.
int64_t extent_of(int64_t pixels, uint16_t resolution) {
    return resolution == 0 ? pixels : static_cast<int64_t>(pixels * kUnitsPerBase / resolution);
}

// Where the new page goes: after the document's last page, in place of its End Document (whose
// Begin Document loses its name), or at offset 0 of an empty stream. A stream that holds anything
// else is refused: adding a page must not overwrite what the file holds.
int32_t placement(IO_context* io, bool* with_begin) {
    const int64_t end = IO_seek(io, 0, OS_SEEK_END);
    *with_begin = true;
    if (end <= 0) {
        IO_seek(io, 0, OS_SEEK_BEGIN);
        return 0;
    }
    IO_seek(io, 0, OS_SEEK_BEGIN);
    uint8_t intro[ICA_INTRODUCER];
    bool first = true;
    while (IO_read(io, intro, ICA_INTRODUCER) == ICA_INTRODUCER) {
        const uint32_t id = ica_sf(intro[2], intro[3], intro[4]);
        const uint32_t length = load_be16(intro);
        if (first && id != SF_BEGIN_DOCUMENT) break;
        first = false;
        if (id == SF_END_DOCUMENT) {
            const int64_t at = IO_tell(io) - ICA_INTRODUCER;
            static const uint8_t kNoName[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            if (IO_seek(io, ICA_INTRODUCER, OS_SEEK_BEGIN) != ICA_INTRODUCER || IO_write(io, kNoName, 8) != 8)
                return KR_FAIL(KR_E_CANT_WRITE_HEADER, 8, 0);
            IO_seek(io, at, OS_SEEK_BEGIN);
            *with_begin = false;
            return 0;
        }
        if (length < ICA_INTRODUCER) break;
        IO_seek(io, length - ICA_INTRODUCER, OS_SEEK_CURRENT);
    }
    return KR_FAIL(KR_E_INVALID_FILE_HEADER, end, 0);
}

// Structured fields 1 (when the document is new) to 11: the page and image object up to the image data.
bool modca_header_write(IO_context* io, const page_geometry& g, bool with_begin) {
    const uint8_t u = g.unit;
    std::vector<uint8_t> d;
    if (with_begin) {
        d.assign(8, 0xFF);
        d.insert(d.end(), {0x00, 0x00, 0x06, 0x01, 0x03, 0xD4, 0x03, 0x52, 0x05, 0x18, 0x01, 0x0C, 0x00});
        if (!field_write(io, SF_BEGIN_DOCUMENT, d)) return false;
    }
    if (!field_write(io, ica_sf(0xD3, 0xA8, 0xAF), {}) || !field_write(io, ica_sf(0xD3, 0xA8, 0xC9), {})) return false;
    d = {u, u};
    append_be16(d, 14400);
    append_be16(d, 14400);
    put24(d, g.extent_x);
    put24(d, g.extent_y);
    d.insert(d.end(), {0, 0, 0});
    if (!field_write(io, ica_sf(0xD3, 0xA6, 0xAF), d)) return false;
    if (!field_write(io, ica_sf(0xD3, 0xA9, 0xC9), {}) || !field_write(io, SF_BEGIN_IMAGE_OBJECT, {}) ||
        !field_write(io, ica_sf(0xD3, 0xA8, 0xC7), {}))
        return false;
    d = {0x03, 0x43, 0x01, 0x08, 0x4B, u, u, 0x38, 0x40, 0x38, 0x40, 0x09, 0x4C, 0x02};
    put24(d, g.extent_x);
    put24(d, g.extent_y);
    if (!field_write(io, ica_sf(0xD3, 0xA6, 0x6B), d)) return false;
    d = {0x01, 0x17, 0, 0, 0, 0, 0, 0, 0, 0, 0x2D, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x2D, 0x00, 0x01};
    if (!field_write(io, ica_sf(0xD3, 0xAC, 0x6B), d)) return false;
    d = {u};
    append_be16(d, g.xres);
    append_be16(d, g.yres);
    append_be16(d, g.width);
    append_be16(d, g.height);
    return field_write(io, SF_IMAGE_DATA_DESCRIPTOR, d) && field_write(io, ica_sf(0xD3, 0xA9, 0xC7), {});
}

bool modca_trailer_write(IO_context* io) {
    return field_write(io, SF_END_IMAGE_OBJECT, {}) && field_write(io, ica_sf(0xD3, 0xA9, 0xAF), {}) &&
           field_write(io, SF_END_DOCUMENT, std::vector<uint8_t>(8, 0xFF));
}

// Rows carry white as 1 bits unless the page's palette makes entry 1 the darker one.
int32_t white_is_one(const PXDIB* dib) {
    const PXRGBQuad* p = DIB_palette_pointer_get(dib);
    if (!p || DIB_palette_entries_get(dib) < 2) return 1;
    const int l0 = p[0].red * 30 + p[0].green * 59 + p[0].blue * 11;
    const int l1 = p[1].red * 30 + p[1].green * 59 + p[1].blue * 11;
    return l1 >= l0 ? 1 : 0;
}

int32_t write(IO_context* io, void* controls, int32_t compression, bool modca) {
    IocaControlBlock block = controls ? *static_cast<const IocaControlBlock*>(controls) : IocaControlBlock{0, 0};
    block.codec = static_cast<int32_t>(codec_of(compression, modca));
    const auto code = static_cast<uint32_t>(block.codec);
    const bool runends = code == CCITT_IOCA_G4 || code == CCITT_MODCA_G4;
    fltr_tag_scope t;
    fltr_info_scope converted;
    const int32_t status = runends ? IO_DIB_convert_get_runends(io, &converted.info, layouts, nullptr, compression)
                                   : IO_DIB_convert_get(io, &converted.info, layouts, nullptr, compression);
    const PXDIB* dib = converted.info;
    if (status != 0 || !dib || DIB_bit_depth_get(dib) != 1) {
        const int64_t depth = io->saved_info ? DIB_bit_depth_get(io->saved_info) : 0;
        if (!KR_error_check() || dib) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, depth, 0);
        return KR_error_check();
    }
    page_geometry g;
    const int64_t w = DIB_width_get(dib), h = DIB_height_get(dib);
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, w, h);
    if (IOCA_resolution_get(io, &g.xres, &g.yres, &g.unit) != 0) return KR_error_check();
    g.width = static_cast<uint32_t>(w);
    g.height = static_cast<uint32_t>(h);
    const int64_t ex = extent_of(w, g.xres), ey = extent_of(h, g.yres);
    if (ex > kMaxExtent || ey > kMaxExtent) return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, ex, ey);
    g.extent_x = static_cast<uint32_t>(ex);
    g.extent_y = static_cast<uint32_t>(ey);
    IO_byte_order_set(io, IO_BYTE_ORDER_MM);
    if (modca) {
        bool with_begin = true;
        if (placement(io, &with_begin) != 0 || !modca_header_write(io, g, with_begin)) return KR_error_check();
    } else {
        IO_seek(io, 0, OS_SEEK_BEGIN);
    }
    const int32_t white = white_is_one(dib);
    const auto rows = static_cast<uint32_t>(h);
    switch (code % 10) {
        case 0: CCITT_encode_1D(io, t.tag, dib, CCITT_FILL_MSB, code, white, rows, 0, 1, 0, 1); break;
        case 1: CCITT_encode_G4(io, t.tag, dib, CCITT_FILL_MSB, code, white, rows, 0); break;
        default: CCITT_encode_MMR(io, t.tag, dib, CCITT_FILL_MSB, code, white, rows, 0); break;
    }
    if (KR_error_check()) return KR_error_check();
    if (modca && !modca_trailer_write(io)) return KR_error_check();
    // Whatever the stream held past the new end is not part of the file any more.
    const int64_t end = IO_tell(io);
    if (IO_seek(io, 0, OS_SEEK_END) > end) IO_size_change(io, end);
    IO_seek(io, end, OS_SEEK_BEGIN);
    return KR_error_check();
}

}  // namespace

int32_t IOCA_write(IO_context* io, void* controls, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    return write(io, controls, compression, false);
}

int32_t MODCA_write(IO_context* io, void* controls, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    return write(io, controls, compression, true);
}
