// IFF reading: detection, the chunk walk over a FORM ILBM group (every BODY a page), the page
// description with its tags and items, and the rows: bit planes raw or ByteRun1-coded (runs carry
// over from row to row), 1 to 24 planes, and hold-and-modify.
#include <algorithm>
#include <cstring>
#include <vector>

#include "iff_pvt.h"
#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/io_block.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/raster_limits.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

namespace {

constexpr const char* kOwner = "IFF";

int64_t read_some(IOb_buffer* b, void* out, int64_t n) {
    const int64_t before = IOb_tell64(b);
    if (n > 0) IOb_read(b, out, static_cast<uint32_t>(n));
    return IOb_tell64(b) - before;
}

void metad_report(IO_context* io, const IO_metad_item& item) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, item.owner, item.name, item.id, item.level, item.value, item.type,
                                  item.count, item.flag);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

void group(IO_context* io, int32_t kind) {
    metad_report(io, IO_metad_item{kOwner, kOwner, static_cast<int32_t>(FMT_IFF), kind, nullptr, 0, 0, 1});
}

// What the walk over the group found: the last header, colour map and display mode of the group,
// the number of bodies, and where the body of the page asked for lies.
struct walked {
    IffBitmapHeader bmhd{};
    bool have_bmhd = false;
    uint32_t mode = 0;
    PXRGBQuad palette[IFF_PALETTE_ENTRIES]{};
    bool have_cmap = false;
    int64_t bodies = 0;
    int64_t body_position = -1;  // first data byte of the page's body
    int64_t body_size = 0;       // its bytes, those the file holds
    bool body_cut = false;       // the file ends inside it
};

IffBitmapHeader bmhd_parse(const uint8_t* p) {
    IffBitmapHeader h{};
    h.w = load_be16(p);
    h.h = load_be16(p + 2);
    h.x = static_cast<int16_t>(load_be16(p + 4));
    h.y = static_cast<int16_t>(load_be16(p + 6));
    h.planes = p[8];
    h.masking = p[9];
    h.compression = p[10];
    h.pad1 = p[11];
    h.transparent = load_be16(p + 12);
    h.x_aspect = p[14];
    h.y_aspect = p[15];
    h.page_width = static_cast<int16_t>(load_be16(p + 16));
    h.page_height = static_cast<int16_t>(load_be16(p + 18));
    return h;
}

// Walks the group at the buffer's position. Every chunk's size is checked against its group, and
// a chunk that is read against the stream, before anything of it is read; offsets only grow. page
// 0 asks only for the count. The error count.
int32_t walk(IOb_buffer* b, int64_t page, walked* w) {
    const int64_t base = IOb_tell64(b);
    const int64_t file_end = b->end;
    uint8_t head[IFF_GROUP_HEADER_SIZE];
    const int64_t got = read_some(b, head, IFF_GROUP_HEADER_SIZE);
    if (got < 4) return KR_FAIL(KR_E_INVALID_FILE_TYPE, 0, got);
    if (load_be32(head) != IFF_ID_FORM) return KR_FAIL(KR_E_INVALID_FILE_TYPE, load_be32(head), 0);
    if (got < IFF_GROUP_HEADER_SIZE) return KR_FAIL(KR_E_INVALID_FILE_TYPE, IFF_ID_FORM, got);
    // Another group type (a chunky image, sound) holds no pages of ours.
    if (load_be32(head + 8) != IFF_ID_ILBM) return 0;
    const int64_t group_end = base + IFF_CHUNK_HEADER_SIZE + int64_t{load_be32(head + 4)};
    int64_t at = base + IFF_GROUP_HEADER_SIZE;
    while (at + IFF_CHUNK_HEADER_SIZE <= group_end) {
        uint8_t chunk[IFF_CHUNK_HEADER_SIZE];
        if (IOb_seek64(b, at, OS_SEEK_BEGIN) != at || read_some(b, chunk, IFF_CHUNK_HEADER_SIZE) != 8) break;
        const uint32_t id = load_be32(chunk);
        const int64_t size = load_be32(chunk + 4);
        const int64_t data = at + IFF_CHUNK_HEADER_SIZE, data_end = data + size;
        if (data_end > group_end) return KR_FAIL(KR_E_INVALID_FILE_TYPE, id, size);
        if (id == IFF_ID_BODY) {
            ++w->bodies;
            const bool cut = data_end > file_end;
            if (w->bodies == page) {
                w->body_position = data;
                w->body_size = std::max<int64_t>(0, std::min(data_end, file_end) - data);
                w->body_cut = cut;
            }
            // Nothing can follow a body the file cuts short.
            if (cut) break;
        } else if (id == IFF_ID_BMHD || id == IFF_ID_CAMG || id == IFF_ID_CMAP) {
            if (data_end > file_end) return KR_FAIL(KR_E_INVALID_FILE_TYPE, id, size);
            if (id == IFF_ID_BMHD) {
                uint8_t p[IFF_BMHD_SIZE];
                if (size != IFF_BMHD_SIZE || read_some(b, p, IFF_BMHD_SIZE) != IFF_BMHD_SIZE)
                    return KR_FAIL(KR_E_INVALID_FILE_TYPE, id, size);
                w->bmhd = bmhd_parse(p);
                w->have_bmhd = true;
            } else if (id == IFF_ID_CAMG) {
                uint8_t p[IFF_CAMG_SIZE];
                if (size != IFF_CAMG_SIZE || read_some(b, p, IFF_CAMG_SIZE) != IFF_CAMG_SIZE)
                    return KR_FAIL(KR_E_INVALID_FILE_TYPE, id, size);
                w->mode = load_be32(p);
            } else {
                // Entries past the 256 a page can hold are passed over.
                const int64_t entries = std::min<int64_t>(size / 3, IFF_PALETTE_ENTRIES);
                uint8_t p[3 * IFF_PALETTE_ENTRIES];
                if (read_some(b, p, 3 * entries) != 3 * entries) return KR_FAIL(KR_E_INVALID_FILE_TYPE, id, size);
                std::memset(w->palette, 0, sizeof w->palette);
                for (int64_t i = 0; i < entries; ++i)
                    w->palette[i] = PXRGBQuad{p[3 * i + 2], p[3 * i + 1], p[3 * i], 0};
                w->have_cmap = true;
            }
        }
        at = data_end + (size & 1);
    }
    return KR_error_check();
}

// The depth of the page: hold-and-modify and deep images are 24-bit colour, 1 plane a bitmap,
// up to 4 planes 4 bits, up to 8 planes 8 bits.
int32_t depth_of(const IffBitmapHeader& h, uint32_t mode) {
    if ((mode & IFF_CAMG_HAM) && (h.planes == 6 || h.planes == 8)) return 24;
    if (h.planes == 1) return 1;
    if (h.planes <= 4) return 4;
    if (h.planes <= 8) return 8;
    return 24;
}

bool is_ham(const IffBitmapHeader& h, uint32_t mode) {
    return (mode & IFF_CAMG_HAM) && (h.planes == 6 || h.planes == 8);
}

void fields_report(IO_context* io, const walked& w) {
    const bool tags = IO_tag_set_exists(io) != 0;
    for (const IffItem& item : IFF_ITEMS) {
        const uint32_t v = IFF_field_get(w.bmhd, w.mode, item.field);
        const auto number = static_cast<uint32_t>(item.number);
        const uint8_t byte = static_cast<uint8_t>(v);
        const uint16_t word = static_cast<uint16_t>(v);
        const void* value = &v;
        if (item.type == METAD_UINT8) {
            value = &byte;
            if (tags) IO_tag_byte_set(io, number, byte);
        } else if (item.type == METAD_UINT16) {
            value = &word;
            if (tags) IO_tag_word_set(io, number, word);
        } else if (tags) {
            IO_tag_dword_set(io, number, v);
        }
        metad_report(io,
                     IO_metad_item{kOwner, item.name, item.number, 2, value, item.type, 1, item.structural ? 1 : 0});
    }
}

// The header step of page: the walk, then the page's checks and its tags and items. The error count.
int32_t header_step(IO_context* io, IOb_buffer* b, int32_t page, walked* w) {
    group(io, 1);
    IO_byte_order_set(io, IO_BYTE_ORDER_MM);
    if (page < 1) {
        KR_ERR(KR_E_INVALID_FILE_TYPE, page, 0);
    } else if (walk(b, page, w) == 0) {
        if (w->body_position < 0 || !w->have_bmhd) {
            KR_ERR(KR_E_INVALID_FILE_TYPE, page, w->bodies);
        } else if (w->bmhd.planes > IFF_PLANES_MAX) {
            KR_ERR(KR_E_INVALID_FILE_TYPE, w->bmhd.planes, 0);
        } else if (w->bmhd.w == 0 || w->bmhd.h == 0 || w->bmhd.planes == 0) {
            KR_ERR(KR_E_INVALID_FILE_HEADER, w->bmhd.w, w->bmhd.h);
        } else {
            fields_report(io, *w);
        }
    }
    group(io, 3);
    return KR_error_check();
}

PXDIB* describe(const walked& w) {
    const PXResolution aspect{w.bmhd.x_aspect, 1, w.bmhd.y_aspect, 1, 1};
    PXDIB* info = nullptr;
    if (DIB_info_create_cnvt_res(&info, w.bmhd.w, w.bmhd.h, depth_of(w.bmhd, w.mode), 0, &aspect) != 0 || !info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, w.bmhd.w, w.bmhd.h);
        DIB_info_delete(info);
        return nullptr;
    }
    return info;
}

// The body's bytes as plane rows: raw, or ByteRun1 with the run in progress carried from one row
// to the next (runs cross plane rows and image rows alike). Never reads past the body.
class body_source {
public:
    body_source(IOb_buffer* b, int64_t size, bool byterun1) : b_(b), left_(size), byterun1_(byterun1) {}

    // Fills up to n bytes; fewer when the body ends first.
    int64_t fill(uint8_t* out, int64_t n) {
        if (!byterun1_) return take(out, n);
        int64_t i = 0;
        while (i < n) {
            if (literal_ > 0) {
                const int64_t k = std::min(literal_, n - i);
                const int64_t got = take(out + i, k);
                i += got;
                literal_ -= got;
                if (got < k) return i;
            } else if (repeat_ > 0) {
                const int64_t k = std::min(repeat_, n - i);
                std::memset(out + i, value_, static_cast<size_t>(k));
                i += k;
                repeat_ -= k;
            } else {
                uint8_t c = 0;
                if (!byte(&c)) return i;
                if (c < 0x80) {
                    literal_ = int64_t{c} + 1;
                } else {
                    // 0x80 repeats the next byte 129 times like any other count.
                    if (!byte(&value_)) return i;
                    repeat_ = 257 - int64_t{c};
                }
            }
        }
        return n;
    }

private:
    bool byte(uint8_t* out) {
        if (left_ <= 0 || !IOb_byte_read(b_, out)) return false;
        --left_;
        return true;
    }
    int64_t take(uint8_t* out, int64_t n) {
        const int64_t got = read_some(b_, out, std::min(n, left_));
        left_ -= got;
        return got;
    }

    IOb_buffer* b_;
    int64_t left_;
    bool byterun1_;
    int64_t literal_ = 0, repeat_ = 0;
    uint8_t value_ = 0;
};

// Each byte of a plane row spread over eight pixel lanes: lane k holds bit 7 - k as 0 or 1.
struct spread_table {
    uint64_t lanes[256];
    spread_table() {
        for (int v = 0; v < 256; ++v) {
            uint64_t x = 0;
            for (int k = 0; k < 8; ++k) x |= uint64_t((v >> (7 - k)) & 1) << (8 * k);
            lanes[v] = x;
        }
    }
};
const spread_table kSpread;

// Pixel values of one byte each from planes first to first + count - 1 (at most 8) of a row, for
// groups 8 pixels at a time; out holds groups × 8 bytes.
void planes_to_bytes(const uint8_t* planes, int64_t stride, int32_t first, int32_t count, int64_t groups,
                     uint8_t* out) {
    for (int64_t j = 0; j < groups; ++j) {
        uint64_t acc = 0;
        for (int32_t p = 0; p < count; ++p) acc |= kSpread.lanes[planes[(first + p) * stride + j]] << p;
        std::memcpy(out + 8 * j, &acc, 8);
    }
}

// Hold-and-modify: the value bits of each pixel (planes 0-3, or 0-5 of 8 planes) pick a palette
// entry or replace one channel of the colour to the left; the two control bits are the top planes.
void ham_to_rgb(const uint8_t* values, int64_t width, int32_t planes, const PXRGBQuad* palette, uint8_t* rgb) {
    const int32_t bits = planes - 2;
    const uint8_t mask = static_cast<uint8_t>((1u << bits) - 1);
    uint8_t r = 0, g = 0, b = 0;
    for (int64_t x = 0; x < width; ++x) {
        const uint8_t v = values[x] & mask;
        const int32_t control = x == 0 ? 0 : values[x] >> bits;
        // Six planes hold 4-bit channels: v × 17. Eight planes replace the top six bits of the
        // channel and keep its two low bits.
        const auto modified = [&](uint8_t old) {
            return bits == 4 ? static_cast<uint8_t>(v * 17) : static_cast<uint8_t>(v << 2 | (old & 3));
        };
        switch (control) {
            case 0:
                r = palette[v].red;
                g = palette[v].green;
                b = palette[v].blue;
                break;
            case 1: b = modified(b); break;
            case 2: r = modified(r); break;
            default: g = modified(g); break;
        }
        rgb[3 * x] = r;
        rgb[3 * x + 1] = g;
        rgb[3 * x + 2] = b;
    }
}

// Raster bytes one body byte can stand for at most: a ByteRun1 pair makes 128 bytes, and a plane
// bit becomes up to 24 page bits.
int64_t raster_per_body_byte(const IffBitmapHeader& h, int32_t depth) {
    const int64_t widen = (std::max(depth, 8) + h.planes - 1) / h.planes + 1;
    return (h.compression == IFF_COMPRESSION_BYTERUN1 ? 128 : 1) * widen;
}

int32_t read_rows(IO_context* io, IOb_buffer* b, const walked& w, const PXDIB* info, const PXRGBQuad* palette) {
    const IffBitmapHeader& h = w.bmhd;
    const int64_t width = h.w, height = h.h;
    const int32_t depth = depth_of(h, w.mode);
    const bool ham = is_ham(h, w.mode);
    const int64_t stride = IFF_plane_row_bytes(width);
    // A mask plane follows the bit planes of each row; it is read and dropped.
    const int64_t row_planes = int64_t{h.planes} + (h.masking == IFF_MASK_HAS_MASK ? 1 : 0);
    const int64_t row_bytes = row_planes * stride;
    const int64_t groups = stride;  // 8 pixels per plane byte
    const int64_t out_size = IO_raster_size_get(info);
    std::vector<uint8_t> planes(static_cast<size_t>(row_bytes), 0);
    std::vector<uint8_t> values(static_cast<size_t>(groups * 8), 0);
    std::vector<uint8_t> out(static_cast<size_t>(std::max(out_size, groups * 8 * 3)), 0);
    std::vector<uint8_t> channels(static_cast<size_t>(depth == 24 && !ham ? groups * 8 * 3 : 0), 0);
    body_source body(b, w.body_size, h.compression == IFF_COMPRESSION_BYTERUN1);
    bool ended = false;
    for (int64_t y = 0; y < height; ++y) {
        if (!ended) {
            const int64_t got = body.fill(planes.data(), row_bytes);
            if (got < row_bytes) {
                // What the body does not reach stays zero; the page is still delivered.
                ended = true;
                std::memset(planes.data() + got, 0, static_cast<size_t>(row_bytes - got));
                KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, y, height, "Unexpected end of the pixel data");
            }
        }
        uint8_t* d = out.data();
        if (depth == 1) {
            std::memcpy(d, planes.data(), static_cast<size_t>(std::min(stride, out_size)));
        } else if (ham) {
            planes_to_bytes(planes.data(), stride, 0, h.planes, groups, values.data());
            ham_to_rgb(values.data(), width, h.planes, palette, d);
        } else if (depth != 24) {
            planes_to_bytes(planes.data(), stride, 0, h.planes, groups, d);
        } else {
            // Planes 0-7 red, 8-15 green, 16-23 blue (planes the file lacks are 0), each channel
            // a row of its own, then interleaved.
            const int64_t lane = groups * 8;
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t count = std::clamp<int32_t>(h.planes - 8 * c, 0, 8);
                planes_to_bytes(planes.data(), stride, 8 * c, count, groups, channels.data() + c * lane);
            }
            const uint8_t* red = channels.data();
            for (int64_t x = 0; x < width; ++x) {
                d[3 * x] = red[x];
                d[3 * x + 1] = red[lane + x];
                d[3 * x + 2] = red[2 * lane + x];
            }
        }
        if (IO_raster_set(io, d, y, out_size) != 0) break;
        if (ended) std::fill(planes.begin(), planes.end(), 0);
    }
    return KR_error_check();
}

// The page's palette: the colour map, or without one a grey ramp over the plane values.
void palette_fill(const walked& w, PXRGBQuad* palette) {
    std::memcpy(palette, w.palette, sizeof w.palette);
    if (w.have_cmap || w.bmhd.planes > 8) return;
    const int64_t n = int64_t{1} << w.bmhd.planes;
    for (int64_t i = 0; i < n; ++i) {
        const auto g = static_cast<uint8_t>(i * 255 / (n - 1));
        palette[i] = PXRGBQuad{g, g, g, 0};
    }
}

}  // namespace

int32_t IFF_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    if (!bytes || count < 8 || load_be32(bytes) != IFF_ID_FORM) return 0;
    // While the text filter detects, a file of plain characters that begins with "FORM" is its.
    int32_t text_on = 0, priority = 0;
    if (ORb_fltrm_filter_detect_get(FLTRM_KIND_FORMAT, FMT_TXT, &text_on, &priority) != 0 && text_on) {
        return std::any_of(bytes, bytes + count, [](uint8_t c) { return c > 0x7F; }) ? 1 : 0;
    }
    return 1;
}

int32_t IFF_page_count(IO_context* io, void*, uint32_t* count, fltrm_file_state**) {
    if (count) *count = 0;
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    IO_byte_order_set(io, IO_BYTE_ORDER_MM);
    walked w;
    if (walk(b.get(), 0, &w) == 0 && count) *count = static_cast<uint32_t>(std::min<int64_t>(w.bodies, UINT32_MAX));
    return KR_error_check();
}

int32_t IFF_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t page, fltrm_file_state*) {
    return fltr_header_read(io, info, 1 << 16, [&](IOb_buffer* b) -> PXDIB* {
        walked w;
        if (header_step(io, b, page, &w) != 0) return nullptr;
        if (compression) *compression = w.bmhd.compression != 0 ? FLTR_COMPRESSION_RLE : FLTR_COMPRESSION_NONE;
        return describe(w);
    });
}

int32_t IFF_read(IO_context* io, void*, int32_t page, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 1 << 18, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    walked w;
    if (header_step(io, b.get(), page, &w) != 0) return KR_error_check();
    fltr_info_scope info{describe(w)};
    if (!info.info) return KR_error_check();
    const int32_t depth = depth_of(w.bmhd, w.mode);
    if (IO_raster_budget_check(info.info, b.get()->end, raster_per_body_byte(w.bmhd, depth)) != 0)
        return KR_error_check();
    PXRGBQuad palette[IFF_PALETTE_ENTRIES];
    palette_fill(w, palette);
    if (depth <= 8) {
        DIB_palette_alloc(info.info);
        PXRGBQuad* entries = DIB_palette_pointer_get(info.info);
        const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info.info), IFF_PALETTE_ENTRIES);
        if (entries && n > 0) std::memcpy(entries, palette, static_cast<size_t>(n) * sizeof(PXRGBQuad));
    }
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    PXResolution aspect{};
    DIB_resolution_get(info.info, &aspect);
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &aspect);
    if (IOb_seek64(b.get(), w.body_position, OS_SEEK_BEGIN) != w.body_position)
        return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, w.body_position, 0);
    return read_rows(io, b.get(), w, info.info, palette);
}
