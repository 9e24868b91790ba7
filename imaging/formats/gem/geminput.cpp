// GEM raster reading: detection, the header step (tags and items 600 to 605), the page with its
// fixed palette, and the scan lines: solid, pattern and bit-string records per plane, lines
// replicated by the vertical-replication record.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "gem_pvt.h"
#include "io/fltr_scopes.h"
#include "io/io_block.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

constexpr const char* kOwner = "GEM";

void item(IO_context* io, const char* name, int32_t id, int32_t kind, const void* value, int32_t type, int32_t count) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, kOwner, name, id, kind, value, type, count, 1);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

struct header {
    uint16_t version = 0, words = 0, planes = 0, pattern_length = 0, pixel_width = 0, pixel_height = 0, width = 0,
             height = 0;
};

// The 16 colours of 4-plane images, red, green, blue.
constexpr uint8_t kColours[16][3] = {{255, 255, 255}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                     {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {218, 218, 218},
                                     {109, 109, 109}, {182, 0, 0},   {0, 182, 0},   {182, 182, 0},
                                     {0, 0, 182},     {182, 0, 182}, {0, 182, 182}, {0, 0, 0}};

// The header step: the 8 or 9 words, tags and items. The error count.
int32_t header_step(IO_context* io, IOb_buffer* b, header* h) {
    item(io, kOwner, static_cast<int32_t>(FMT_GEM), 1, nullptr, 0, 0);
    const uint8_t* raw = IOb_read_get(b, 2 * GEM_HEADER_WORDS);
    int64_t words = raw ? GEM_HEADER_WORDS : 0;
    if (raw) {
        uint16_t v[GEM_HEADER_WORDS];
        for (int i = 0; i < GEM_HEADER_WORDS; ++i) v[i] = load_be16(raw + 2 * i);
        *h = header{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
        if (h->words == GEM_HEADER_WORDS_LONG && IOb_read_get(b, 2)) words = GEM_HEADER_WORDS_LONG;
    }
    if (words == 0 || h->words != words) {
        KR_ERR(KR_E_CANT_READ_HEADER, words, 2 * words);
    } else {
        const uint16_t v[6] = {h->version, h->words, h->planes, h->pattern_length, h->width, h->height};
        if (IO_tag_set_exists(io)) {
            for (int i = 0; i < 6; ++i) IO_tag_word_set(io, static_cast<uint32_t>(GEM_ITEM_FIRST + i), v[i]);
        }
        for (int i = 0; i < 6; ++i) item(io, GEM_ITEM_NAMES[i], GEM_ITEM_FIRST + i, 2, &v[i], METAD_UINT16, 1);
        if (h->planes != 1 && h->planes != 4 && h->planes != 8)
            KR_ERR(KR_E_BIT_COUNT_NOT_SUPPORTED_FUNCTION, h->planes, 0);
    }
    item(io, kOwner, static_cast<int32_t>(FMT_GEM), 3, nullptr, 0, 0);
    return KR_error_check();
}

// Pixels per metre from a pixel size in micrometres; a size of 0 leaves the resolution unset.
PXResolution resolution(const header& h) {
    if (h.pixel_width == 0 || h.pixel_height == 0) return PXResolution{0, 1, 0, 1, 2};
    return PXResolution{1000000 / h.pixel_width, 1, 1000000 / h.pixel_height, 1, 2};
}

// The page with its palette, or null with the error recorded.
PXDIB* describe(const header& h) {
    if (h.width == 0 || h.height == 0) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, h.width, h.height);
        return nullptr;
    }
    const PXResolution res = resolution(h);
    PXDIB* info = nullptr;
    if (DIB_info_create_cnvt_res(&info, h.width, h.height, h.planes, 0, &res) != 0 || !info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, h.width, h.height);
        DIB_info_delete(info);
        return nullptr;
    }
    DIB_palette_alloc(info);
    PXRGBQuad* entries = DIB_palette_pointer_get(info);
    const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info), int64_t{1} << h.planes);
    for (int64_t i = 0; entries && i < n; ++i) {
        if (h.planes == 4) {
            entries[i] = PXRGBQuad{kColours[i][2], kColours[i][1], kColours[i][0], 0};
        } else {
            // 1 plane: 0 white, 1 black; 8 planes: grey from white at 0 to black at 255.
            const auto g = static_cast<uint8_t>(h.planes == 1 ? 255 * (1 - i) : 255 - i);
            entries[i] = PXRGBQuad{g, g, g, 0};
        }
    }
    return info;
}

// Each bit of a byte, most significant first, as one byte of 0 or 1 in a 64-bit word (in memory
// order).
std::array<uint64_t, 256> bit_spread() {
    std::array<uint64_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        uint8_t bytes[8];
        for (int k = 0; k < 8; ++k) bytes[k] = static_cast<uint8_t>((v >> (7 - k)) & 1);
        std::memcpy(&t[static_cast<size_t>(v)], bytes, 8);
    }
    return t;
}

class line_decoder {
public:
    line_decoder(IOb_buffer* b, const header& h) : b_(b), pattern_length_(h.pattern_length) {}

    // Decodes one plane line of n bytes into out (zeroed by the caller); runs are cut at the end
    // of the line. False when the data ended or a record is invalid (recorded).
    bool plane(uint8_t* out, int64_t n) {
        int64_t x = 0;
        while (x < n) {
            uint8_t c = 0, count = 0;
            if (!IOb_byte_read(b_, &c)) return ended();
            if (c == GEM_BIT_STRING) {
                if (!IOb_byte_read(b_, &count)) return ended();
                if (count == 0) {
                    KR_ERR(KR_E_INTERNAL_ERROR_OCCURRED, 1, IOb_tell64(b_));
                    return false;
                }
                const uint8_t* p = IOb_read_get(b_, count);
                if (!p) return ended();
                const int64_t k = std::min<int64_t>(count, n - x);
                std::memcpy(out + x, p, static_cast<size_t>(k));
                x += k;
            } else if (c == GEM_PATTERN_RUN) {
                if (!IOb_byte_read(b_, &count)) return ended();
                if (count == 0) {
                    // A replication record inside a line replicates nothing.
                    if (!IOb_read_get(b_, 2)) return ended();
                    continue;
                }
                const uint8_t* p = pattern_length_ ? IOb_read_get(b_, pattern_length_) : nullptr;
                if (pattern_length_ && !p) return ended();
                for (int64_t r = 0; r < count && x < n && pattern_length_; ++r) {
                    const int64_t k = std::min<int64_t>(pattern_length_, n - x);
                    std::memcpy(out + x, p, static_cast<size_t>(k));
                    x += k;
                }
            } else {
                const int64_t k = std::min<int64_t>(c & GEM_SOLID_COUNT, n - x);
                std::memset(out + x, c & GEM_SOLID_ONES ? 0xFF : 0x00, static_cast<size_t>(k));
                x += k;
            }
        }
        return true;
    }

    // The copies of the coming scan line: the count of a replication record 00 00 FF n at the
    // start of the line (1 without one). A record 00 00 with another third byte is passed over.
    int64_t copies() {
        int64_t n = 1;
        for (const uint8_t* p; (p = IOb_peek_get(b_, 4)) && p[0] == GEM_PATTERN_RUN && p[1] == 0;) {
            IOb_read_get(b_, p[2] == GEM_REPLICATION_FLAG ? 4 : 3);
            if (p[2] == GEM_REPLICATION_FLAG) n = std::max<int64_t>(p[3], 1);
        }
        return n;
    }

    bool data_ended() const { return ended_; }

private:
    bool ended() {
        ended_ = true;
        return false;
    }

    IOb_buffer* b_;
    uint16_t pattern_length_;
    bool ended_ = false;
};

int32_t read_lines(IO_context* io, IOb_buffer* b, const header& h, const PXDIB* info) {
    static const std::array<uint64_t, 256> kSpread = bit_spread();
    const int64_t width = h.width, planes = h.planes;
    const int64_t line_bytes = (width + 7) / 8;
    const int64_t out_size = IO_raster_size_get(info);
    // Pixels are merged a plane byte (8 pixels) at a time.
    const int64_t words = line_bytes;
    std::vector<uint8_t> plane(static_cast<size_t>(line_bytes), 0);
    std::vector<uint64_t> pixels(static_cast<size_t>(planes == 1 ? 0 : words), 0);
    std::vector<uint8_t> row(static_cast<size_t>(std::max(out_size, line_bytes)), 0);
    line_decoder d(b, h);
    bool failed = false, warned = false;
    for (int64_t y = 0; y < h.height;) {
        const int64_t copies = failed ? 1 : d.copies();
        std::fill(row.begin(), row.end(), 0);
        std::fill(pixels.begin(), pixels.end(), 0);
        for (int64_t c = 0; c < planes && !failed; ++c) {
            std::fill(plane.begin(), plane.end(), 0);
            failed = !d.plane(plane.data(), line_bytes);
            if (planes == 1) {
                std::memcpy(row.data(), plane.data(), static_cast<size_t>(line_bytes));
            } else {
                // Plane c is bit c of the pixel value.
                for (int64_t k = 0; k < words; ++k) pixels[static_cast<size_t>(k)] |= kSpread[plane[k]] << c;
            }
        }
        if (failed && !d.data_ended()) return KR_error_check();
        if (failed && !warned) {
            // What the data does not reach is zero; the page is still delivered.
            warned = true;
            KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, y, h.height, "Unexpected end of the pixel data");
        }
        if (planes > 1) std::memcpy(row.data(), pixels.data(), static_cast<size_t>(std::min(out_size, 8 * words)));
        for (int64_t r = 0; r < copies && y < h.height; ++r, ++y) {
            if (IO_raster_set(io, row.data(), y, out_size) != 0) return KR_error_check();
        }
    }
    return KR_error_check();
}

}  // namespace

int32_t GEM_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    if (!bytes || count < 4) return 0;
    const uint16_t words = load_be16(bytes + 2);
    return load_be16(bytes) == GEM_VERSION && (words == GEM_HEADER_WORDS || words == GEM_HEADER_WORDS_LONG) ? 1 : 0;
}

int32_t GEM_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    if (compression) *compression = FLTR_COMPRESSION_NONE;
    return fltr_header_read(io, info, 256, [&](IOb_buffer* b) -> PXDIB* {
        header h;
        if (header_step(io, b, &h) != 0) {
            KR_ERR(KR_E_CANT_READ_HEADER, 0, 0);
            return nullptr;
        }
        return describe(h);
    });
}

int32_t GEM_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    header h;
    if (header_step(io, b.get(), &h) != 0) return KR_error_check();
    fltr_info_scope info{describe(h)};
    if (!info.info) return KR_error_check();
    if (IO_raster_budget_check(info.info, b.get()->end, GEM_RASTER_BYTES_PER_STREAM_BYTE) != 0) return KR_error_check();
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    const PXResolution res = resolution(h);
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &res);
    return read_lines(io, b.get(), h, info.info);
}
