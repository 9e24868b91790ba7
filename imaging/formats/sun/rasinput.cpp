// Sun raster reading: detection, the header step (header, tags, metadata, colour map), the page
// description and the rows, raw or run-length encoded.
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
#include "sun_pvt.h"

// Turns a Sun raster stream into a page. The header step and the full read share one parser, which
// reports the header's fields, fills the palette and notes how the pixels are coded; a second
// function turns the header into a page description. The rows then continue from where the parser
// left the buffer, so header, colour map and pixels must be consumed in that order. The stored row
// size, padded to an even number of bytes, becomes INT64_MAX when the product is too large, so it
// has to be checked before anything is allocated from it.
int64_t RAS_stored_row(int64_t width, int64_t depth) {
    const int64_t bits = px_checked_mul(width, depth);
    // A negative product is taken as overflow. Otherwise 9 pixels of 4 bits are 36 bits, 5 bytes,
    // padded to 6.
    if (bits < 0 || bits > (int64_t{1} << 40)) return INT64_MAX;
    const int64_t bytes = (bits + 7) / 8;
    return bytes + (bytes & 1);
}

namespace {

constexpr const char* kOwner = "RAS";

// The count comes from how far the buffer's position moved, so a stream that ends early gives a
// smaller number. The length is cut to 32 bits, so callers must keep it within that range.
int64_t read_some(IOb_buffer* b, void* out, int64_t n) {
    const int64_t before = IOb_tell64(b);
    IOb_read(b, out, static_cast<uint32_t>(n));
    return IOb_tell64(b) - before;
}

// The fresh memory tag covers a single report: what is allocated under it is released before
// returning.
void metad_report(IO_context* io, const IO_metad_item& item) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, item.owner, item.name, item.id, item.level, item.value, item.type,
                                  item.count, item.flag);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

// Kind 1 opens the group of header items and kind 3 closes it. The header step must close it on
// its early returns too.
void group(IO_context* io, int32_t kind) {
    metad_report(io, IO_metad_item{kOwner, kOwner, static_cast<int32_t>(FMT_RAS), kind, nullptr, 0, 0, 1});
}

// The palette starts all zero, so a valid map of 200 entries leaves indices 200 to 255 black.
struct parsed {
    RasHeader h{};
    PXRGBQuad palette[RAS_MAP_ENTRIES_MAX]{};
    bool rle = false;
    bool rgb = false;  // pixels of 24 and 32 bits in red, green, blue order
};

// The header step: header, tags and items, colour map. The error count.
int32_t header_step(IO_context* io, IOb_buffer* b, parsed* p) {
    group(io, 1);
    uint8_t raw[RAS_HEADER_SIZE];
    const int64_t got = read_some(b, raw, RAS_HEADER_SIZE);
    if (got != RAS_HEADER_SIZE) {
        KR_ERR(KR_E_CANT_READ_HEADER, RAS_HEADER_SIZE, got);
        group(io, 3);
        return KR_error_check();
    }
    // Kept in file order, because the index also selects each field's tag number, item number and
    // name.
    uint32_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = load_be32(raw + 4 * i);
    RasHeader& h = p->h;
    h = RasHeader{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    // A wrong signature is recorded but parsing goes on, so the fields are still reported; the
    // error count returned at the end makes the caller stop.
    if (h.magic != RAS_MAGIC) KR_ERR(KR_E_INVALID_FILE_TYPE, h.magic, RAS_MAGIC);
    // These types end the step before tags and map are touched. Any other type that is neither
    // run-length nor RGB is read as raw blue, green, red.
    if (h.type == 4 || h.type == 5 || h.type == 0xFFFF) {
        KR_ERR(KR_E_INVALID_FILE_TYPE, h.type, 0);
        group(io, 3);
        return KR_error_check();
    }
    p->rle = h.type == RAS_TYPE_RLE;
    p->rgb = h.type == RAS_TYPE_RGB;
    if (IO_tag_set_exists(io)) {
        for (int i = 0; i < 8; ++i) IO_tag_dword_set(io, static_cast<uint32_t>(RAS_ITEM_FIRST + i), v[i]);
    }
    for (int i = 0; i < 8; ++i) {
        metad_report(io, IO_metad_item{kOwner, RAS_ITEM_NAMES[i], RAS_ITEM_FIRST + i, 2, &v[i], METAD_UINT32, 1, 1});
    }
    // The colour map, at most 256 entries; its length must be what the header says.
    const int64_t entries = h.map_length / 3;
    int64_t map_read = 0;
    if (entries > RAS_MAP_ENTRIES_MAX) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, entries, RAS_MAP_ENTRIES_MAX);
    } else if (h.map_type == RAS_MAP_PLANES || h.map_type == RAS_MAP_TRIPLES) {
        uint8_t map[3 * RAS_MAP_ENTRIES_MAX];
        map_read = read_some(b, map, 3 * entries);
        // After a short read the map bytes are only partly filled, so the loop takes none of them.
        for (int64_t i = 0; i < entries && map_read == 3 * entries; ++i) {
            const bool planes = h.map_type == RAS_MAP_PLANES;
            // With 2 entries, entry 1 takes bytes 1, 3 and 5 when the map is stored in planes, and
            // bytes 3, 4 and 5 when it is stored in triples.
            const uint8_t r = planes ? map[i] : map[3 * i];
            const uint8_t g = planes ? map[entries + i] : map[3 * i + 1];
            const uint8_t bl = planes ? map[2 * entries + i] : map[3 * i + 2];
            p->palette[i] = PXRGBQuad{bl, g, r, 0};
        }
    }
    // This also catches a length that is no multiple of 3 (100 gives 33 entries and 99 bytes read)
    // and a length given without a known map type, where nothing was read.
    if (map_read != static_cast<int64_t>(h.map_length)) KR_ERR(KR_E_CANT_READ_PALETTE, map_read, h.map_length);
    if (h.map_type == RAS_MAP_NONE || h.map_length == 0) {
        // Without a map: 1 bit is 0 white and 1 black, 4 and 8 bits a grey ramp.
        const int64_t n = h.depth == 1 ? 2 : h.depth == 4 ? 16 : 256;
        for (int64_t i = 0; i < n; ++i) {
            // At 4 bits the step is 255 / 15 = 17, so index 5 becomes grey 85.
            const uint8_t g = h.depth == 1 ? (i == 0 ? 255 : 0) : static_cast<uint8_t>(i * 255 / (n - 1));
            p->palette[i] = PXRGBQuad{g, g, g, 0};
        }
    }
    group(io, 3);
    return KR_error_check();
}

// The page the header describes, or null with the error recorded.
PXDIB* describe(const RasHeader& h) {
    if (h.depth != 1 && h.depth != 4 && h.depth != 8 && h.depth != 24 && h.depth != 32) {
        KR_ERR(KR_E_INVALID_FILE_TYPE, h.depth, 0);
        return nullptr;
    }
    if (h.width == 0 || h.height == 0 || h.width > INT32_MAX || h.height > INT32_MAX) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, h.width, h.height);
        return nullptr;
    }
    const PXResolution none{0, 1, 0, 1, 1};
    PXDIB* info = nullptr;
    // The fourth byte of a 32-bit pixel is dropped when the rows are read, so the page is
    // described as 24-bit.
    const int32_t bits = h.depth == 32 ? 24 : static_cast<int32_t>(h.depth);
    if (DIB_info_create_cnvt_res(&info, h.width, h.height, bits, 0, &none) != 0 || !info) {
        // Callers treat null as an error already recorded, so one is added if the creation left
        // none.
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, h.width, h.height);
        DIB_info_delete(info);
        return nullptr;
    }
    return info;
}

// The run-length decoder: the stored bytes of all rows are one stream, a run may cross rows.
class rle_source {
public:
    explicit rle_source(IOb_buffer* b) : b_(b) {}
    // Fills up to n bytes; the number filled, less than n when the data ended first.
    int64_t fill(uint8_t* out, int64_t n) {
        int64_t i = 0;
        while (i < n) {
            // A run left over from the previous call is served first: a run of 10 with 6-byte rows
            // gives 6 bytes now and 4 to the next row.
            if (run_ > 0) {
                const int64_t k = std::min<int64_t>(run_, n - i);
                std::memset(out + i, value_, static_cast<size_t>(k));
                run_ -= k;
                i += k;
                continue;
            }
            uint8_t c = 0;
            if (!IOb_byte_read(b_, &c)) return i;
            if (c != RAS_ESCAPE) {
                out[i++] = c;
                continue;
            }
            uint8_t count = 0;
            if (!IOb_byte_read(b_, &count)) return i;
            // An escape followed by zero stands for one literal escape byte and has no value byte.
            if (count == 0) {
                out[i++] = RAS_ESCAPE;
                continue;
            }
            if (!IOb_byte_read(b_, &value_)) return i;
            // The count byte is one less than the run, so 255 means 256 copies. The run is set
            // only once its value has been read, so a code cut short yields nothing.
            run_ = int64_t{count} + 1;
        }
        return n;
    }

private:
    IOb_buffer* b_;
    int64_t run_ = 0;
    uint8_t value_ = 0;
};

int32_t read_rows(IO_context* io, IOb_buffer* b, const parsed& p, const PXDIB* info) {
    const int64_t w = p.h.width, height = p.h.height, depth = p.h.depth;
    const int64_t stored = RAS_stored_row(w, depth);
    const int64_t out_size = IO_raster_size_get(info);
    std::vector<uint8_t> row(static_cast<size_t>(stored), 0);
    // A raster row and a stored row may be padded differently, so the buffer takes the larger
    // size; bytes no pixel reaches stay zero.
    std::vector<uint8_t> out(static_cast<size_t>(std::max(out_size, stored)), 0);
    rle_source rle(b);
    bool ended = false;
    for (int64_t y = 0; y < height; ++y) {
        if (!ended) {
            const int64_t got = p.rle ? rle.fill(row.data(), stored) : read_some(b, row.data(), stored);
            if (got < stored) {
                // What the data does not reach stays zero; the page is still delivered.
                ended = true;
                std::memset(row.data() + got, 0, static_cast<size_t>(stored - got));
                KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, y, height, "Unexpected end of the pixel data");
            }
        }
        const uint8_t* s = row.data();
        uint8_t* d = out.data();
        switch (depth) {
            case 4: raster_samples_unpack(1, 0, 4, w, s, d, out_size); break;
            case 24:
            case 32: {
                // Blue, green, red; red, green, blue in the RGB type. A 32-bit pixel's first byte
                // is dropped.
                const int64_t step = depth / 8, first = step - 3;
                // In a 32-bit pixel the colours start at byte 1: red is byte 3 and blue byte 1, or
                // the reverse in the RGB type. Green is byte 2 in both.
                const int64_t red = p.rgb ? first : first + 2, blue = p.rgb ? first + 2 : first;
                for (int64_t x = 0; x < w; ++x, s += step, d += 3) {
                    d[0] = s[red];
                    d[1] = s[first + 1];
                    d[2] = s[blue];
                }
                break;
            }
            default: std::memcpy(d, s, static_cast<size_t>(std::min(stored, out_size))); break;
        }
        if (IO_raster_set(io, out.data(), y, out_size) != 0) break;
        // The row where the data ended has been delivered with the part that was read; from here
        // on each row must be all zero. In a 1-bit page without a map that shows as white.
        if (ended) std::fill(row.begin(), row.end(), 0);
    }
    return KR_error_check();
}

}  // namespace

int32_t RAS_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return bytes && count >= 4 && load_be32(bytes) == RAS_MAGIC ? 1 : 0;
}

int32_t RAS_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    return fltr_header_read(io, info, 4096, [&](IOb_buffer* b) -> PXDIB* {
        parsed p;
        const bool ok = header_step(io, b, &p) == 0;
        // Set even when the header step fails, from the flags as far as they were parsed.
        if (compression) *compression = p.rle ? FLTR_COMPRESSION_RLE : FLTR_COMPRESSION_NONE;
        return ok ? describe(p.h) : nullptr;
    });
}

int32_t RAS_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    parsed p;
    if (header_step(io, b.get(), &p) != 0) return KR_error_check();
    fltr_info_scope info{describe(p.h)};
    if (!info.info) return KR_error_check();
    // Run-length data gets its own factor, since three stored bytes can stand for as many as 256.
    const int64_t per_byte = p.rle ? RAS_RASTER_BYTES_PER_STREAM_BYTE : 2;
    if (IO_raster_budget_check(info.info, b.get()->end, per_byte) != 0) return KR_error_check();
    // A stored row is read in one piece.
    if (RAS_stored_row(p.h.width, p.h.depth) > UINT32_MAX)
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, p.h.width, p.h.depth);
    // The colours must be in the description before the page is created from it. The smaller count
    // wins, so a 1-bit page with 2 entries takes only the first two.
    if ((DIB_colorspace_get(info.info) & 0xFF) == PX_COLORSPACE_INDEXED) {
        DIB_palette_alloc(info.info);
        PXRGBQuad* entries = DIB_palette_pointer_get(info.info);
        const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info.info), RAS_MAP_ENTRIES_MAX);
        if (entries && n > 0) std::memcpy(entries, p.palette, static_cast<size_t>(n) * sizeof(PXRGBQuad));
    }
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    const PXResolution none{0, 1, 0, 1, 1};
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &none);
    return read_rows(io, b.get(), p, info.info);
}
