// X window dump reading: detection, the header with its colour map, and the XY-plane and
// Z-pixmap row readers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/raster_limits.h"
#include "platform/common/byte_order.h"
#include "runtime/bit_reverse.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "xwin_pvt.h"

const XwdFieldName kXwdFields[XWD_FIELD_COUNT] = {
    {"HeaderSize", 1, 1, true},
    {"FileVersion", 2, 2, true},
    {"PixmapFormat", 3, 3, true},
    {"PixmapDepth", 4, 4, true},
    {"PixmapWidth", 5, 5, true},
    {"PixmapHeight", 6, 6, true},
    {"Xoffset", 7, 7, false},
    {"ByteOrder", 8, 8, true},
    {"BitmapUnit", 9, 9, true},
    {"BitmapBitOrder", 11, 1, true},
    {"BitmapPad", 12, 2, true},
    {"BitsPerPixel", 13, 3, true},
    {"BytesPerLine", 14, 4, true},
    {"VisualClass", 15, 5, true},
    {"RedMask", 16, 6, true},
    {"GreenMask", 17, 7, true},
    {"BlueMask", 18, 8, true},
    {"BpRGB", 19, 9, true},
    {"ColorsNumber", 20, 0, true},
    {"ColorMapEntries", 21, 1, true},
    {"WindowWidth", 22, 2, false},
    {"WindowHeight", 23, 3, false},
    {"WindowX", 24, 4, false},
    {"WindowY", 25, 5, false},
    {"WindowBorderWidth", 26, 6, false},
};

int32_t XWD_page_bits(uint32_t format, uint32_t depth) {
    if (format == XWD_XY_BITMAP || depth == 1) return 1;
    if (depth <= 4) return 4;
    if (depth <= 8) return 8;
    return 24;
}

namespace {

constexpr const char* kOwner = "XWD";

// Raster bytes one stored byte can stand for at most: 4. Two XY planes give a pixel 2 stored bits
// and a byte of the page (8 / 2), and a stored row of one byte becomes a page row padded to 4 bytes;
// every other layout expands less (4-bit Z pixels 2, 16-bit pixels into RGB 1.5, the rest 1).
constexpr int64_t kRasterBytesPerStreamByte = 4;

struct XwdHeader {
    uint32_t f[XWD_FIELD_COUNT];
    PXRGBQuad palette[XWD_MAX_COLORS];
    int64_t data_start;  // stream position of the pixel data
};

// Bytes a stored row needs at least: one bit a pixel in an XY plane, BitsPerPixel in a Z row.
int64_t row_bytes_needed(const XwdHeader& h) {
    const int64_t width = h.f[XWD_PIXMAP_WIDTH];
    const int64_t bits = h.f[XWD_PIXMAP_FORMAT] == XWD_Z_PIXMAP ? h.f[XWD_BITS_PER_PIXEL] : 1;
    return (width * bits + 7) / 8;  // width < 2^32 and bits <= 32: no overflow
}

bool z_bits_valid(uint32_t bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

// The header step: fields, tags and items, colour map. Leaves h->data_start at the pixels.
int32_t header_parse(IO_context* io, IOb_buffer* b, XwdHeader* h) {
    std::memset(h, 0, sizeof(*h));
    const int64_t start = IOb_tell64(b);
    uint8_t raw[XWD_HEADER_SIZE];
    const int64_t got = XWIN_get(b, raw, 8);
    if (got != 8) return KR_FAIL(KR_E_CANT_READ_HEADER, 8, got);
    h->f[0] = load_be32(raw);
    h->f[1] = load_be32(raw + 4);
    if (h->f[XWD_FILE_VERSION] != XWD_VERSION) return KR_FAIL(KR_E_INVALID_FILE_TYPE, h->f[XWD_FILE_VERSION], 0);
    const int64_t rest = XWIN_get(b, raw + 8, XWD_HEADER_SIZE - 8);
    if (rest != XWD_HEADER_SIZE - 8) return KR_FAIL(KR_E_CANT_READ_HEADER, XWD_HEADER_SIZE, rest + 8);
    for (uint32_t i = 2; i < XWD_FIELD_COUNT; ++i) h->f[i] = load_be32(raw + 4 * i);
    if (h->f[XWD_HEADER_SIZE_F] > XWD_HEADER_SIZE) {
        IOb_seek64(b, start + h->f[XWD_HEADER_SIZE_F], OS_SEEK_BEGIN);
    }
    if (IO_tag_set_exists(io)) {
        for (uint32_t i = 0; i < XWD_FIELD_COUNT; ++i) IO_tag_dword_set(io, kXwdFields[i].tag, h->f[i]);
    }
    for (uint32_t i = 0; i < XWD_FIELD_COUNT; ++i) {
        XWIN_item_report(io, kOwner, kXwdFields[i].name, kXwdFields[i].item, h->f[i], kXwdFields[i].read_only);
    }
    const uint32_t entries = h->f[XWD_COLOR_MAP_ENTRIES];
    if (entries > XWD_MAX_COLORS) return KR_FAIL(KR_E_INVALID_FILE_HEADER, entries, 0);
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t e[XWD_COLOR_ENTRY_SIZE];
        const int64_t n = XWIN_get(b, e, sizeof e);
        if (n != XWD_COLOR_ENTRY_SIZE) return KR_FAIL(KR_E_CANT_READ_PALETTE, XWD_COLOR_ENTRY_SIZE, n);
        // The high byte of each 16-bit component.
        h->palette[i] = PXRGBQuad{e[8], e[6], e[4], 0};
    }
    h->data_start = IOb_tell64(b);
    return 0;
}

// Sizes, formats and depths a page can be made of; refused before anything is allocated.
int32_t header_check(const XwdHeader& h) {
    const uint32_t* f = h.f;
    if (f[XWD_PIXMAP_FORMAT] > XWD_Z_PIXMAP) return KR_FAIL(KR_E_INVALID_FILE_HEADER, f[XWD_PIXMAP_FORMAT], 0);
    if (f[XWD_PIXMAP_DEPTH] == 0 || f[XWD_PIXMAP_DEPTH] > XWD_MAX_DEPTH)
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, f[XWD_PIXMAP_DEPTH], 0);
    const int64_t width = f[XWD_PIXMAP_WIDTH], height = f[XWD_PIXMAP_HEIGHT];
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, width, height);
    if (f[XWD_PIXMAP_FORMAT] == XWD_Z_PIXMAP) {
        const uint32_t bpp = f[XWD_BITS_PER_PIXEL];
        if (!z_bits_valid(bpp) || bpp < f[XWD_PIXMAP_DEPTH]) return KR_FAIL(KR_E_INVALID_FILE_HEADER, bpp, 0);
        if (XWD_page_bits(f[XWD_PIXMAP_FORMAT], f[XWD_PIXMAP_DEPTH]) == 24 && bpp < 16)
            return KR_FAIL(KR_E_INVALID_FILE_HEADER, bpp, f[XWD_PIXMAP_DEPTH]);
    } else {
        if (f[XWD_PIXMAP_FORMAT] == XWD_XY_PIXMAP && f[XWD_PIXMAP_DEPTH] > 8)
            return KR_FAIL(KR_E_BAD_FILE_FORMAT, f[XWD_PIXMAP_DEPTH], 0);
        const uint32_t unit = f[XWD_BITMAP_UNIT];
        if (unit != 8 && unit != 16 && unit != 32) return KR_FAIL(KR_E_INVALID_FILE_HEADER, unit, 0);
        if (f[XWD_BYTE_ORDER] == 0 && f[XWD_BYTES_PER_LINE] % (unit / 8) != 0)
            return KR_FAIL(KR_E_INVALID_FILE_HEADER, f[XWD_BYTES_PER_LINE], unit);
    }
    if (f[XWD_BYTES_PER_LINE] < row_bytes_needed(h))
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, f[XWD_BYTES_PER_LINE], row_bytes_needed(h));
    return 0;
}

PXDIB* describe(const XwdHeader& h) {
    const int32_t bits = XWD_page_bits(h.f[XWD_PIXMAP_FORMAT], h.f[XWD_PIXMAP_DEPTH]);
    const PXResolution none{0, 1, 0, 1, 1};
    PXDIB* info = nullptr;
    if (DIB_info_create_cnvt_res(&info, h.f[XWD_PIXMAP_WIDTH], h.f[XWD_PIXMAP_HEIGHT], bits, 0, &none) != 0 || !info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, h.f[XWD_PIXMAP_WIDTH], h.f[XWD_PIXMAP_HEIGHT]);
        DIB_info_delete(info);
        return nullptr;
    }
    return info;
}

// The page's palette: the colour map's entries, then defaults for the entries it leaves out, so a
// dump without a map (or with a short one) keeps its pixels apart. A bitmap shows a set bit black on
// white, as X draws bitmaps; deeper pixels get a grey ramp over the values the depth can hold.
void palette_fill(const XwdHeader& h, int64_t bits, PXRGBQuad* entries, int64_t n) {
    const int64_t given = std::min<int64_t>(h.f[XWD_COLOR_MAP_ENTRIES], n);
    std::memcpy(entries, h.palette, static_cast<size_t>(given) * sizeof(PXRGBQuad));
    const int64_t levels = bits == 1 ? 2 : int64_t{1} << std::min<int64_t>(h.f[XWD_PIXMAP_DEPTH], bits);
    for (int64_t i = given; i < n; ++i) {
        const int64_t ramp = bits == 1 ? 255 * (1 - i) : 255 * i / (levels - 1);
        const uint8_t g = static_cast<uint8_t>(std::clamp<int64_t>(ramp, 0, 255));
        entries[i] = PXRGBQuad{g, g, g, 0};
    }
}

// An XY plane row into most-significant-bit-first bytes in file byte order 1.
void xy_row_normalise(const XwdHeader& h, uint8_t* row, int64_t n) {
    const uint32_t unit = h.f[XWD_BITMAP_UNIT] / 8;
    if (h.f[XWD_BYTE_ORDER] == 0 && unit > 1) {
        for (int64_t i = 0; i + unit <= n; i += unit) std::reverse(row + i, row + i + unit);
    }
    if (h.f[XWD_BITMAP_BIT_ORDER] == 0) {
        for (int64_t i = 0; i < n; ++i) row[i] = kBitReversedBytes[row[i]];
    }
}

// Where the rows of one stored sequence (a Z pixmap, or one XY plane) stand.
enum class rows_state { reading, ended, cleared };

// Reads one stored row. Data that end early leave the rest of that row zero and the page is
// delivered with one warning (*warned); the row after it is cleared once, and later rows are
// neither read nor touched, so a header that claims more rows than the file holds costs no more
// than its page. True when the row changed.
bool row_read(IOb_buffer* b, uint8_t* row, int64_t bpl, int64_t y, rows_state* state, bool* warned) {
    if (*state == rows_state::cleared) return false;
    if (*state == rows_state::ended) {
        std::memset(row, 0, static_cast<size_t>(bpl));
        *state = rows_state::cleared;
        return true;
    }
    const int64_t got = std::max<int64_t>(XWIN_get(b, row, static_cast<uint64_t>(bpl)), 0);
    if (got == bpl) return true;
    std::memset(row + got, 0, static_cast<size_t>(bpl - got));
    if (!*warned) KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, y, 0, "Unexpected end of file.");
    *warned = true;
    *state = rows_state::ended;
    return true;
}

int32_t read_xy(IO_context* io, KR_memm_tag tag, const XwdHeader& h, const PXDIB* info) {
    const int64_t width = DIB_width_get(info), height = DIB_height_get(info);
    const int64_t bpl = h.f[XWD_BYTES_PER_LINE];
    const int64_t planes = h.f[XWD_PIXMAP_FORMAT] == XWD_XY_BITMAP ? 1 : h.f[XWD_PIXMAP_DEPTH];
    const int64_t bits = DIB_bit_depth_get(info);
    const int64_t out_size = IO_raster_size_get(info);
    const int64_t plane_bytes = px_checked_mul(bpl, height);
    if (plane_bytes < 0) return KR_FAIL(KR_E_INVALID_FILE_HEADER, bpl, height);
    std::vector<uint8_t> out(static_cast<size_t>(out_size), 0);
    std::vector<uint8_t> rows(static_cast<size_t>(bpl * planes), 0);
    // One block buffer a plane: the planes are read in step, row by row, without seeking.
    const uint32_t buffer_size = static_cast<uint32_t>(std::clamp<int64_t>(5 * bpl, 4096, 1 << 20));
    std::vector<IOb_buffer> buffers(static_cast<size_t>(planes));
    int64_t opened = 0;
    int32_t status = 0;
    for (; opened < planes; ++opened) {
        if (IOb_init(io, tag, &buffers[static_cast<size_t>(opened)], buffer_size, IOB_MODE_READ) != 0) {
            status = KR_error_check();
            break;
        }
        IOb_seek64(&buffers[static_cast<size_t>(opened)], h.data_start + opened * plane_bytes, OS_SEEK_BEGIN);
    }
    // Each plane ends on its own: a file cut inside a later plane keeps the earlier planes whole.
    std::vector<rows_state> states(static_cast<size_t>(planes), rows_state::reading);
    bool warned = false;
    for (int64_t y = 0; y < height && status == 0; ++y) {
        for (int64_t p = 0; p < planes; ++p) {
            uint8_t* row = rows.data() + p * bpl;
            if (row_read(&buffers[static_cast<size_t>(p)], row, bpl, y, &states[static_cast<size_t>(p)], &warned))
                xy_row_normalise(h, row, bpl);
        }
        if (bits == 1) {
            std::memcpy(out.data(), rows.data(), static_cast<size_t>(std::min(bpl, out_size)));
        } else {
            // Plane 0 holds the most significant bit of each pixel value.
            for (int64_t x = 0; x < width; ++x) {
                uint32_t v = 0;
                const int64_t byte = x >> 3;
                const int shift = 7 - static_cast<int>(x & 7);
                for (int64_t p = 0; p < planes; ++p)
                    v = v << 1 | ((rows[static_cast<size_t>(p * bpl + byte)] >> shift) & 1u);
                out[static_cast<size_t>(x)] = static_cast<uint8_t>(v);
            }
        }
        if (IO_raster_set(io, out.data(), y, out_size) != 0 || KR_error_check()) break;
    }
    for (int64_t p = 0; p < opened; ++p) IOb_done(&buffers[static_cast<size_t>(p)]);
    return status ? status : KR_error_check();
}

// Lowest set bit and width of a colour mask.
void mask_shape(uint32_t mask, int* low, int* width) {
    *low = 0;
    *width = 0;
    if (mask == 0) return;
    while (((mask >> *low) & 1u) == 0) ++*low;
    int high = 31;
    while (((mask >> high) & 1u) == 0) --high;
    *width = high - *low + 1;
}

// A masked component scaled to 8 bits.
uint8_t component(uint32_t v, uint32_t mask, int low, int width) {
    if (width == 0) return 0;
    const uint32_t c = (v & mask) >> low;
    if (width >= 8) return static_cast<uint8_t>(c >> (width - 8));
    return static_cast<uint8_t>(c << (8 - width));
}

int32_t read_z(IO_context* io, KR_memm_tag tag, const XwdHeader& h, const PXDIB* info) {
    const int64_t width = DIB_width_get(info), height = DIB_height_get(info);
    const int64_t bpl = h.f[XWD_BYTES_PER_LINE];
    const uint32_t bpp = h.f[XWD_BITS_PER_PIXEL];
    const int64_t bits = DIB_bit_depth_get(info);
    const bool msb_bytes = h.f[XWD_BYTE_ORDER] != 0;
    const int64_t out_size = IO_raster_size_get(info);
    if (bits == 24 && h.f[XWD_VISUAL_CLASS] != XWD_TRUE_COLOR && h.f[XWD_VISUAL_CLASS] != XWD_DIRECT_COLOR)
        return KR_FAIL(KR_E_BAD_FILE_FORMAT, h.f[XWD_VISUAL_CLASS], bits);
    int low[3], w[3];
    const uint32_t masks[3] = {h.f[XWD_RED_MASK], h.f[XWD_GREEN_MASK], h.f[XWD_BLUE_MASK]};
    for (int c = 0; c < 3; ++c) mask_shape(masks[c], &low[c], &w[c]);
    const uint32_t value_mask = h.f[XWD_PIXMAP_DEPTH] >= 32 ? 0xFFFFFFFFu : (1u << h.f[XWD_PIXMAP_DEPTH]) - 1;

    IOb_scope b(io, tag, static_cast<uint32_t>(std::clamp<int64_t>(5 * bpl, 4096, 1 << 20)), IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    IOb_seek64(b.get(), h.data_start, OS_SEEK_BEGIN);
    std::vector<uint8_t> row(static_cast<size_t>(bpl), 0);
    std::vector<uint8_t> out(static_cast<size_t>(out_size), 0);
    rows_state state = rows_state::reading;
    bool warned = false;
    for (int64_t y = 0; y < height; ++y) {
        // A row that did not change gives the page row of the row before.
        const bool fresh = row_read(b.get(), row.data(), bpl, y, &state, &warned);
        const uint8_t* r = row.data();
        if (fresh && bpp == 1) {
            if (h.f[XWD_BITMAP_BIT_ORDER] == 0) {
                for (int64_t i = 0; i < bpl; ++i) row[static_cast<size_t>(i)] = kBitReversedBytes[r[i]];
            }
            if (bits == 1) {
                std::memcpy(out.data(), r, static_cast<size_t>(std::min(bpl, out_size)));
            } else {
                for (int64_t x = 0; x < width; ++x) out[static_cast<size_t>(x)] = (r[x >> 3] >> (7 - (x & 7))) & 1u;
            }
        } else if (fresh) {
            // Pixels are stepped by the stored bits per pixel.
            for (int64_t x = 0; x < width; ++x) {
                uint32_t v = 0;
                switch (bpp) {
                    case 4: {
                        // Nibble order follows the byte order in Z rows.
                        const uint8_t byte = r[x >> 1];
                        const bool first = (x & 1) == 0;
                        v = (first == msb_bytes) ? byte >> 4 : byte & 0x0Fu;
                        break;
                    }
                    case 8: v = r[x]; break;
                    case 16: v = msb_bytes ? load_be16(r + 2 * x) : load_le16(r + 2 * x); break;
                    case 24: {
                        const uint8_t* p = r + 3 * x;
                        v = msb_bytes ? (uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2])
                                      : (uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
                        break;
                    }
                    default: v = msb_bytes ? load_be32(r + 4 * x) : load_le32(r + 4 * x); break;
                }
                if (bits == 24) {
                    uint8_t* o = out.data() + 3 * x;
                    for (int c = 0; c < 3; ++c) o[c] = component(v, masks[c], low[c], w[c]);
                } else if (bits == 1) {
                    uint8_t& o = out[static_cast<size_t>(x >> 3)];
                    const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
                    o = (v & 1u) ? (o | bit) : (o & ~bit);
                } else {
                    out[static_cast<size_t>(x)] = static_cast<uint8_t>(v & value_mask);
                }
            }
        }
        if (IO_raster_set(io, out.data(), y, out_size) != 0 || KR_error_check()) break;
    }
    return KR_error_check();
}

}  // namespace

int32_t XWD_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    if (!bytes || count < 8) return 0;
    const uint32_t version = load_be32(bytes + 4);
    if (version == XWD_VERSION_OLD) return 1;
    if (version != XWD_VERSION || count < static_cast<int32_t>(XWD_HEADER_SIZE)) return 0;
    const uint32_t format = load_be32(bytes + 8), order = load_be32(bytes + 28), unit = load_be32(bytes + 32),
                   bit_order = load_be32(bytes + 36);
    return format <= 2 && order <= 1 && (unit == 8 || unit == 16 || unit == 32) && bit_order <= 1 ? 1 : 0;
}

int32_t XWD_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    return XWIN_header_read(io, info, compression, FMT_XWD, kOwner, 4096, false, false,
                            [](IO_context* c, IOb_buffer* b) {
                                XwdHeader h;
                                return header_parse(c, b, &h) == 0 && header_check(h) == 0 ? describe(h) : nullptr;
                            });
}

int32_t XWD_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    XwdHeader h;
    int64_t end = 0;
    {
        IOb_scope b(io, t.tag, 4096, IOB_MODE_READ);
        if (b.status() != 0) return KR_error_check();
        end = b.get()->end;
        XWIN_metad_group(io, kOwner, FMT_XWD, 1);
        header_parse(io, b.get(), &h);
        XWIN_metad_group(io, kOwner, FMT_XWD, 3);
    }
    if (KR_error_check() || header_check(h) != 0) return KR_error_check();
    fltr_info_scope info{describe(h)};
    if (!info.info) return KR_error_check();
    if (IO_raster_budget_check(info.info, end, kRasterBytesPerStreamByte) != 0) return KR_error_check();
    const int64_t planes = h.f[XWD_PIXMAP_FORMAT] == XWD_Z_PIXMAP ? 1 : h.f[XWD_PIXMAP_DEPTH];
    const int64_t row_buffers = px_checked_mul(h.f[XWD_BYTES_PER_LINE], planes);
    if (IO_alloc_budget_check(row_buffers, row_buffers, end) != 0) return KR_error_check();
    if ((DIB_colorspace_get(info.info) & 0xFF) == 3) {
        DIB_palette_alloc(info.info);
        PXRGBQuad* entries = DIB_palette_pointer_get(info.info);
        const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info.info), XWD_MAX_COLORS);
        if (entries && n > 0) palette_fill(h, DIB_bit_depth_get(info.info), entries, n);
    }
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    PXResolution res{};
    DIB_resolution_get(info.info, &res);
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &res);
    if (h.f[XWD_PIXMAP_FORMAT] == XWD_Z_PIXMAP) return read_z(io, t.tag, h, info.info);
    return read_xy(io, t.tag, h, info.info);
}
