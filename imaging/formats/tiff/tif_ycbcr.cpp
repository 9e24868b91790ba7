// YCbCr pages: units of h x v luma samples and one Cb and Cr sample (or three planes of one sample
// a pixel), turned into RGB rows with the page's luma coefficients and its reference range. The
// strips or tiles (uncompressed, PackBits or Deflate) are decoded a piece of row groups at a time,
// the predictor undone as libtiff undoes it, and then the one conversion makes the page's rows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "deflate.h"
#include "io/io_budget.h"
#include "tif_rows.h"

namespace {

constexpr int32_t kSlotReferenceBlackWhite = 74;
constexpr uint16_t kTagReferenceBlackWhite = 532;

uint8_t clamp_byte(float v) {
    const auto t = static_cast<int32_t>(v);  // towards zero
    return static_cast<uint8_t>(std::clamp(t, 0, 255));
}

void coefficients_of(TIF_INFO* info, TIF_YCBCR_CONVERSION* c) {
    c->red = 0.299f;
    c->green = 0.587f;
    c->blue = 0.114f;
    const TIF_ENTRY* e = TIF_info_tag_find(info, TIF_SLOT_YCBCR_COEFFICIENTS, 0);
    if (e && e->value && e->type == TIF_RATIONAL && e->count >= 3) {
        const auto* r = reinterpret_cast<const uint32_t*>(e->value);
        float v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = r[2 * i + 1] ? static_cast<float>(r[2 * i]) / static_cast<float>(r[2 * i + 1]) : 0.0f;
        // A zero green weight would divide by zero: keep the usual weights then.
        if (v[1] > 0.0f) {
            c->red = v[0];
            c->green = v[1];
            c->blue = v[2];
        }
    }
}

// Value i of a numeric entry as a number (rationals divided out, a zero denominator giving 0).
bool entry_number(const TIF_ENTRY* e, uint32_t i, float* out) {
    if (!e || !e->value || i >= e->count) return false;
    switch (e->type) {
        case TIF_RATIONAL: {
            const auto* r = reinterpret_cast<const uint32_t*>(e->value);
            *out = r[2 * i + 1] ? static_cast<float>(static_cast<double>(r[2 * i]) / r[2 * i + 1]) : 0.0f;
            return true;
        }
        case TIF_SRATIONAL: {
            const auto* r = reinterpret_cast<const int32_t*>(e->value);
            *out = r[2 * i + 1] ? static_cast<float>(static_cast<double>(r[2 * i]) / r[2 * i + 1]) : 0.0f;
            return true;
        }
        case TIF_FLOAT: std::memcpy(out, reinterpret_cast<const uint8_t*>(e->value) + 4 * i, 4); return true;
        case TIF_DOUBLE: {
            double d = 0;
            std::memcpy(&d, reinterpret_cast<const uint8_t*>(e->value) + 8 * i, 8);
            *out = static_cast<float>(d);
            return true;
        }
        default: {
            int64_t v = 0;
            if (!TIF_entry_value(e, i, &v)) return false;
            *out = static_cast<float>(v);
            return true;
        }
    }
}

// A code of the stored range [black, white] scaled to `range` steps, as libtiff's conversion
// tables take it (black cut to a whole number first), kept within 32 times the byte range.
int32_t code_value(int32_t code, float black, float white, float range) {
    const float span = white - black != 0 ? white - black : 1;
    // Cut towards zero as libtiff cuts it, without its overflow for a black past the int range.
    const float f =
        static_cast<float>(static_cast<double>(code) - std::trunc(static_cast<double>(black))) * range / span;
    return static_cast<int32_t>(!(f >= -4096.0f) ? -4096.0f : f > 4096.0f ? 4096.0f : f);
}

}  // namespace

void TIF_ycbcr_conversion_make(TIF_INFO* info, TIF_YCBCR_CONVERSION* c) {
    coefficients_of(info, c);
    c->kb = 2 - 2 * c->blue;
    c->kr = 2 - 2 * c->red;
    float ref[6] = {0, 255, 128, 255, 128, 255};
    const TIF_ENTRY* e = TIF_info_tag_find(info, kSlotReferenceBlackWhite, kTagReferenceBlackWhite);
    bool given = e && e->count >= 6;
    for (uint32_t i = 0; given && i < 6; ++i) given = entry_number(e, i, &ref[i]) && std::isfinite(ref[i]);
    const bool full =
        !given || (ref[0] == 0 && ref[1] == 255 && ref[2] == 128 && ref[3] == 255 && ref[4] == 128 && ref[5] == 255);
    c->ranged = !full;
    if (full) return;
    const auto fix = [](float x) {
        return static_cast<int32_t>(static_cast<double>(std::clamp(x, 0.0f, 2.0f) * 65536.0f) + 0.5);
    };
    const float f1 = 2 - 2 * c->red, f3 = 2 - 2 * c->blue;
    const int32_t d1 = fix(f1), d2 = -fix(c->red * f1 / c->green), d3 = fix(f3), d4 = -fix(c->blue * f3 / c->green);
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t cr = code_value(i - 128, ref[4] - 128, ref[5] - 128, 127);
        const int32_t cb = code_value(i - 128, ref[2] - 128, ref[3] - 128, 127);
        c->y_code[i] = code_value(i, ref[0], ref[1], 255);
        c->r_cr[i] = (d1 * cr + 32768) >> 16;
        c->b_cb[i] = (d3 * cb + 32768) >> 16;
        c->g_cr[i] = d2 * cr;
        c->g_cb[i] = d4 * cb + 32768;
    }
}

// The subsampling of a YCbCr page: 1, 2 or 4 each way (1 and 1 without the tag).
int32_t TIF_ycbcr_subsampling(TIF_INFO* info, int32_t* h, int32_t* v) {
    *h = *v = 1;
    const TIF_ENTRY* e = TIF_info_tag_find(info, TIF_SLOT_YCBCR_SUBSAMPLING, 0);
    int64_t a = 1, b = 1;
    if (!TIF_entry_value(e, 0, &a) || !TIF_entry_value(e, 1, &b)) return 0;
    const auto valid = [](int64_t x) { return x == 1 || x == 2 || x == 4; };
    if (!valid(a) || !valid(b)) {
        return TIF_ERR_TEXT(KR_E_INVALID_FILE_HEADER, a, b, "Unsupported TIFF YCbCrSubSampling value.");
    }
    *h = static_cast<int32_t>(a);
    *v = static_cast<int32_t>(b);
    return 0;
}

void TIF_ycbcr_units_convert(const TIF_YCBCR_CONVERSION& c, const uint8_t* input, uint8_t* const* rows, int64_t units,
                             int32_t h, int32_t v) {
    const int64_t unit_bytes = int64_t{h} * v + 2;
    if (c.ranged) {
        const auto put = [](int32_t x) { return static_cast<uint8_t>(std::clamp(x, 0, 255)); };
        for (int64_t u = 0; u < units; ++u) {
            const uint8_t* p = input + u * unit_bytes;
            const uint8_t cb = p[h * v], cr = p[h * v + 1];
            const int32_t red = c.r_cr[cr], green = (c.g_cb[cb] + c.g_cr[cr]) >> 16, blue = c.b_cb[cb];
            for (int32_t j = 0; j < v; ++j) {
                for (int32_t i = 0; i < h; ++i) {
                    const int32_t y = c.y_code[p[j * h + i]];
                    uint8_t* out = rows[j] + (u * h + i) * 3;
                    out[0] = put(y + red);
                    out[1] = put(y + green);
                    out[2] = put(y + blue);
                }
            }
        }
        return;
    }
    for (int64_t u = 0; u < units; ++u) {
        const uint8_t* p = input + u * unit_bytes;
        const float cb = static_cast<float>(p[h * v]) - 128, cr = static_cast<float>(p[h * v + 1]) - 128;
        for (int32_t j = 0; j < v; ++j) {
            for (int32_t i = 0; i < h; ++i) {
                const auto y = static_cast<float>(p[j * h + i]);
                // Green comes from red and blue before they are clamped: clamping them first
                // shifts green wherever a colour lies outside the RGB cube.
                const float blue = y + c.kb * cb;
                const float red = y + c.kr * cr;
                const float green = (y - c.blue * blue - c.red * red) / c.green;
                uint8_t* out = rows[j] + (u * h + i) * 3;
                out[0] = clamp_byte(red);
                out[1] = clamp_byte(green);
                out[2] = clamp_byte(blue);
            }
        }
    }
}

namespace {

// One strip (or tile, or a plane's strip) decoded piece by piece in the order of its rows: each
// plane keeps its own place in the file, so the planes of a strip are read side by side.
struct strip_reader {
    IO_context* io = nullptr;
    KR_memm_tag tag{};
    const TIF_INFO* info = nullptr;
    int64_t index = 0;
    int64_t at = -1;    // the file position the next input comes from; -1: wherever the stream is
    int64_t left = -1;  // bytes of the strip's count not read yet; -1: up to the end of the data
    DeflateStream ds{};
    bool inflating = false;
    uint8_t* packed = nullptr;  // a PackBits strip's bytes, read whole
    int64_t packed_size = 0, packed_pos = 0;
    uint32_t adler = 1;  // the Adler-32 sum of what a Deflate strip gave

    strip_reader() = default;
    strip_reader(const strip_reader&) = delete;
    strip_reader& operator=(const strip_reader&) = delete;
    ~strip_reader() { end(); }

    void end() {
        if (inflating) DEFLATE_stream_close(&ds);
        inflating = false;
        if (packed) KR_MEMM_FREE(tag, packed);
        packed = nullptr;
    }

    // Up to want bytes of the strip's stored data from its place; what was read.
    int64_t raw(uint8_t* to, int64_t want) {
        if (left >= 0) want = std::min(want, left);
        if (want <= 0) return 0;
        if (at >= 0 && IO_seek(io, at, OS_SEEK_BEGIN) < 0) return 0;
        const int64_t got = std::max(0, IO_read(io, to, static_cast<int32_t>(std::min<int64_t>(want, INT32_MAX))));
        // FillOrder 2: the stored bytes are turned before any codec sees them, as libtiff turns them.
        if (TIF_fill_reversed(info)) {
            for (int64_t i = 0; i < got; ++i) to[i] = TIF_bit_reverse(to[i]);
        }
        if (at >= 0) at += got;
        if (left >= 0) left -= got;
        return got;
    }

    static uint32_t feed(DeflateStream* s, uint8_t* buffer, uint32_t capacity) {
        return static_cast<uint32_t>(static_cast<strip_reader*>(s->input_user)->raw(buffer, capacity));
    }

    // Opens strip `strip` of the page; false when the read must stop (the error recorded).
    bool begin(IO_context* context, KR_memm_tag memory, const TIF_INFO* page, int64_t strip, int64_t need) {
        io = context;
        tag = memory;
        info = page;
        index = strip;
        at = info->strip_offsets && index >= 0 && index < info->offset_count
                 ? int64_t{info->base_offset} + info->strip_offsets[index]
                 : IO_tell(io);
        const int64_t count =
            info->strip_byte_counts && index >= 0 && index < info->offset_count ? info->strip_byte_counts[index] : -1;
        // Uncompressed rows are read as they lie, whatever the count says.
        left = info->compression == 1 ? -1 : count;
        switch (info->compression) {
            case 32773: {
                // A count the header repair left at 0 reads on as far as the strip's rows could take.
                const int64_t length = IO_stream_length_get(io);
                const int64_t want = count > 0 ? count : 2 * need + 16;
                const int64_t bytes = std::clamp<int64_t>(std::min(want, length - at), 0, int64_t{INT32_MAX} - 16);
                packed = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, static_cast<uint64_t>(bytes) + 16));
                if (!packed) {
                    TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, bytes);
                    return false;
                }
                left = -1;
                packed_size = raw(packed, bytes);
                packed_pos = 0;
                return true;
            }
            case 8:
            case 32946: {
                uint8_t header[2] = {};
                if (raw(header, 2) != 2) {
                    TIF_ERR(KR_E_CANT_READ_HEADER, 2, index);
                    return false;
                }
                const uint8_t cmf = header[0], flg = header[1];
                if ((cmf * 256 + flg) % 31 != 0) {
                    TIF_ERR(KR_E_CANT_READ_HEADER, cmf, flg);
                    return false;
                }
                if ((cmf & 0x0F) != 8) {
                    TIF_ERR(KR_E_INVALID_COMPRESSION_2080, cmf, 0);
                    return false;
                }
                adler = 1;
                ds = DeflateStream{};
                ds.input_size = 16384;
                ds.input_cb = feed;
                ds.input_user = this;
                inflating = true;
                return DEFLATE_stream_open(&ds, nullptr, DEFLATE_MODE_DECODER, 0, (cmf >> 4) + 8, 16384, 0) == 0;
            }
            default: return true;
        }
    }

    // The next bytes of the strip's rows into out: how many there were, -1 when the data is
    // damaged past reading (the error recorded).
    int64_t read(uint8_t* out, int64_t bytes) {
        switch (info->compression) {
            case 32773: {
                int64_t produced = 0;
                TIF_packbits_decode(packed, packed_size, &packed_pos, bytes, out, &produced);
                return produced;
            }
            case 8:
            case 32946: {
                uint32_t produced = 0;
                const int64_t rc = DEFLATE_inflate_into(&ds, out, static_cast<uint32_t>(bytes), &produced);
                adler = DEFLATE_adler32(adler, out, produced);
                return rc < 0 && produced == 0 ? -1 : produced;
            }
            default: return raw(out, bytes);
        }
    }

    // After a Deflate strip's last row the stream is let run to its end (data past the page's
    // rows, up to 64 KiB, summed too) and its Adler-32 trailer compared with the sum of all it
    // gave. Nothing past the strip's rows can fail the load: what goes wrong there is taken back,
    // and the sum is then left unchecked. True when the whole stream's trailer differs.
    bool adler_differs() {
        if (!inflating) return false;
        const int32_t records = KR_err_count_get();
        uint8_t scratch[4096];
        bool ended = ds.mode != DEFLATE_MODE_DECODER;
        for (uint32_t extra = 0; !ended && extra <= 65536;) {
            uint32_t available = 0;
            if (DEFLATE_inflate_blocks(&ds, 1, &available) != 0) break;
            const uint32_t n = std::min<uint32_t>(available, sizeof scratch);
            if (DEFLATE_read(&ds, scratch, n) != 0) break;
            adler = DEFLATE_adler32(adler, scratch, n);
            extra += n;
            ended = ds.mode != DEFLATE_MODE_DECODER;
            if (n == 0) break;
        }
        ended = ended && ds.failed == 0 && ds.final_seen;
        uint8_t trailer[4] = {};
        int64_t have = 0;
        if (ended) {
            have = std::min(ds.after_end_count, 4);
            std::memcpy(trailer, ds.after_end, static_cast<size_t>(have));
            // The trailer may lie past the decoder's last input buffer.
            if (have < 4) have += raw(trailer + have, 4 - have);
        }
        KR_err_records_drop_to(records);
        const uint32_t stored =
            uint32_t{trailer[0]} << 24 | uint32_t{trailer[1]} << 16 | uint32_t{trailer[2]} << 8 | trailer[3];
        return ended && have == 4 && stored != adler;
    }
};

}  // namespace

int32_t TIF_ycbcr_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info, PXDIB* dib, int32_t h, int32_t v) {
    const bool planar = info->planar == 2;
    if (planar && (h != 1 || v != 1)) {
        return TIF_ERR_TEXT(KR_E_INVALID_FILE_HEADER, h, v,
                            "YCbCr planes of subsampled chroma are not read; the page's planes must be whole");
    }
    const int64_t width = info->width;
    const int64_t units = (width + h - 1) / h;
    // A row group: v rows of units (chunky), or one row of each plane.
    const int64_t group_bytes = planar ? width : units * (int64_t{h} * v + 2);
    const int64_t raster_bytes = IO_raster_size_get(dib);
    const int64_t rows_per_strip = std::clamp<int64_t>(info->rows_per_strip, 1, std::max<int64_t>(info->height, 1));
    const int64_t rows_a_group = planar ? 1 : v;
    if (width <= 0 || group_bytes > (int64_t{1} << 28) || raster_bytes <= 0)
        return TIF_ERR(KR_E_CANT_READ_PIXEL_DATA, width, h);
    // Row groups are decoded a few at a time, as many as 256 KiB hold.
    const int64_t batch =
        std::clamp<int64_t>((int64_t{256} << 10) / group_bytes, 1, (rows_per_strip + rows_a_group - 1) / rows_a_group);
    const int64_t piece = batch * group_bytes;
    const int32_t planes = planar ? 3 : 1;
    const int64_t out_bytes = std::max(units * h * 3, raster_bytes) + 128;
    const int64_t total = piece * planes + out_bytes * v + (planar ? width * 3 : 0) + 64;
    auto* block = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, static_cast<uint64_t>(total)));
    if (!block) return TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, total);
    std::memset(block, 0, static_cast<size_t>(total));
    uint8_t* pieces = block;
    uint8_t* rows[4] = {};
    for (int32_t j = 0; j < v; ++j) rows[j] = block + piece * planes + j * out_bytes;
    uint8_t* chunky = block + piece * planes + out_bytes * v;  // a planar row as units
    TIF_YCBCR_CONVERSION c;
    TIF_ycbcr_conversion_make(info, &c);
    // libtiff undoes the differencing over its scanline: a tile's row of three samples a pixel, a
    // strip's row of units divided by the vertical subsampling; a plane's row of its samples.
    const bool predicted = info->predictor == 2 && (info->compression == 8 || info->compression == 32946);
    const int64_t span = !predicted ? 0 : planar ? width : TIF_tiles_per_plane(info) > 0 ? width * 3 : group_bytes / v;
    bool warned = false;
    // Records name a tile by its place in the file's grid, not in the piece being read.
    const int64_t tile_base = info->tiled ? int64_t{info->first_tile} : 0;
    int64_t row = 0;
    strip_reader readers[3];
    for (int32_t s = 0; s < info->strip_count && row < info->height; ++s) {
        const int64_t rows_in = std::min(rows_per_strip, info->height - row);
        const int64_t groups = (rows_in + rows_a_group - 1) / rows_a_group;
        for (int32_t p = 0; p < planes; ++p) {
            readers[p].end();
            if (!readers[p].begin(io, tag, info, s + int64_t{p} * info->strips_per_plane, groups * group_bytes))
                return KR_error_check();
        }
        for (int64_t first = 0; first < groups && row < info->height; first += batch) {
            const int64_t n = std::min(batch, groups - first);
            const int64_t need = n * group_bytes;
            for (int32_t p = 0; p < planes; ++p) {
                uint8_t* to = pieces + p * piece;
                const int64_t got = readers[p].read(to, need);
                if (got < 0) return KR_error_check();
                if (got < need) {
                    std::memset(to + got, 0, static_cast<size_t>(need - got));
                    if (!warned) {
                        TIF_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, row + got / group_bytes * rows_a_group,
                                 readers[p].index + tile_base, "Unexpected end of data");
                        warned = true;
                    }
                }
                if (predicted && span > 0) {
                    for (int64_t at = 0; at < need; at += span)
                        TIF_predictor_undo(to + at, std::min(span, need - at), 8, planar ? 1 : 3, 2);
                }
            }
            for (int64_t g = 0; g < n; ++g) {
                if (planar) {
                    for (int64_t x = 0; x < width; ++x) {
                        for (int32_t p = 0; p < 3; ++p) chunky[x * 3 + p] = pieces[p * piece + g * width + x];
                    }
                    TIF_ycbcr_units_convert(c, chunky, rows, width, 1, 1);
                } else {
                    TIF_ycbcr_units_convert(c, pieces + g * group_bytes, rows, units, h, v);
                }
                for (int32_t j = 0; j < v && row < info->height; ++j, ++row) {
                    // The pixels of the last unit past the width are not the page's.
                    if (units * h > width)
                        std::memset(rows[j] + width * 3, 0, static_cast<size_t>((units * h - width) * 3));
                    if (IO_raster_set(io, rows[j], row, raster_bytes) != 0) return KR_error_check();
                }
            }
        }
        for (int32_t p = 0; p < planes && !warned; ++p) {
            if (!readers[p].adler_differs()) continue;
            TIF_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, row - rows_in, readers[p].index + tile_base,
                     "Deflate data: Adler-32 does not match");
            warned = true;
        }
        if (KR_error_check() != 0) break;
    }
    KR_MEMM_FREE(tag, block);
    return KR_error_check();
}

int32_t TIF_ycbcr_plain_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info, PXDIB* dib, int32_t h, int32_t v) {
    return TIF_ycbcr_read(io, tag, info, dib, h, v);
}
