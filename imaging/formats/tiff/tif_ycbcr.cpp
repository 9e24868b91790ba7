// YCbCr pages: units of h x v luma samples and one Cb and Cr sample (or three planes of one sample
// a pixel), turned into RGB rows with the page's luma coefficients and its reference range. The
// strips or tiles are decoded whole first (uncompressed, PackBits or Deflate), the predictor undone
// as libtiff undoes it, and then the one conversion makes the page's rows.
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
    const float f = static_cast<float>(code - static_cast<int32_t>(black)) * range / span;
    return static_cast<int32_t>(!(f >= -4096.0f) ? -4096.0f : f > 4096.0f ? 4096.0f : f);
}

}  // namespace

void TIF_ycbcr_conversion_make(TIF_INFO* info, TIF_YCBCR_CONVERSION* c) {
    coefficients_of(info, c);
    c->kb = 2 - 2 * c->blue;
    c->kr = 2 - 2 * c->red;
    // Without the reference range (or with the full one) the codes are the values, chroma
    // centred on 128.
    float ref[6] = {0, 255, 128, 255, 128, 255};
    const TIF_ENTRY* e = TIF_info_tag_find(info, kSlotReferenceBlackWhite, kTagReferenceBlackWhite);
    bool given = e && e->count >= 6;
    for (uint32_t i = 0; given && i < 6; ++i) given = entry_number(e, i, &ref[i]) && std::isfinite(ref[i]);
    const bool full =
        !given || (ref[0] == 0 && ref[1] == 255 && ref[2] == 128 && ref[3] == 255 && ref[4] == 128 && ref[5] == 255);
    c->ranged = !full;
    for (int32_t i = 0; i < 256; ++i) {
        if (full) {
            c->y[i] = static_cast<float>(i);
            c->cb[i] = c->cr[i] = static_cast<float>(i - 128);
        } else {
            c->y[i] = static_cast<float>(code_value(i, ref[0], ref[1], 255));
            c->cb[i] = static_cast<float>(code_value(i - 128, ref[2] - 128, ref[3] - 128, 127));
            c->cr[i] = static_cast<float>(code_value(i - 128, ref[4] - 128, ref[5] - 128, 127));
        }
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
    for (int64_t u = 0; u < units; ++u) {
        const uint8_t* p = input + u * unit_bytes;
        const float cb = c.cb[p[h * v]], cr = c.cr[p[h * v + 1]];
        for (int32_t j = 0; j < v; ++j) {
            for (int32_t i = 0; i < h; ++i) {
                const float y = c.y[p[j * h + i]];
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

void TIF_YCbCr_rows_convert(TIF_INFO* info, const uint8_t* input, uint8_t* const* rows, int64_t units, int32_t h,
                            int32_t v) {
    TIF_YCBCR_CONVERSION c;
    TIF_ycbcr_conversion_make(info, &c);
    TIF_ycbcr_units_convert(c, input, rows, units, h, v);
}

namespace {

// Input of one Deflate strip: at most the strip's byte count, read on demand.
struct strip_input {
    IO_context* io;
    int64_t left;  // -1: up to the end of the data
};

uint32_t strip_feed(DeflateStream* s, uint8_t* buffer, uint32_t capacity) {
    auto* in = static_cast<strip_input*>(s->input_user);
    uint32_t want = capacity;
    if (in->left >= 0) want = static_cast<uint32_t>(std::min<int64_t>(want, in->left));
    if (want == 0) return 0;
    const int32_t got = IO_read(in->io, buffer, static_cast<int32_t>(want));
    if (got <= 0) return 0;
    if (in->left >= 0) in->left -= got;
    return static_cast<uint32_t>(got);
}

int64_t strip_count_of(const TIF_INFO* info, int64_t index) {
    if (!info->strip_byte_counts || index < 0 || index >= info->offset_count) return -1;
    return info->strip_byte_counts[index];
}

// One strip (or tile, or a plane's strip) decoded whole into out, need bytes at most: the bytes
// decoded, or -1 when the read must stop (the error recorded).
int64_t strip_decode(IO_context* io, KR_memm_tag tag, const TIF_INFO* info, int64_t index, uint8_t* out, int64_t need) {
    if (info->strip_offsets && index >= 0 && index < info->offset_count) {
        if (IO_seek(io, int64_t{info->base_offset} + info->strip_offsets[index], OS_SEEK_BEGIN) < 0) return 0;
    }
    const int64_t count = strip_count_of(info, index);
    switch (info->compression) {
        case 32773: {
            // A count the header repair left at 0 reads on as far as the strip's rows could take.
            const int64_t length = IO_stream_length_get(io);
            const int64_t at = IO_tell(io);
            const int64_t want = count > 0 ? count : 2 * need + 16;
            const int64_t bytes = std::clamp<int64_t>(std::min(want, length - at), 0, int64_t{INT32_MAX} - 16);
            auto* in = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, static_cast<uint64_t>(bytes) + 16));
            if (!in) {
                TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, bytes);
                return -1;
            }
            const int64_t got = bytes > 0 ? std::max(0, IO_read(io, in, static_cast<int32_t>(bytes))) : 0;
            int64_t pos = 0, produced = 0;
            TIF_packbits_decode(in, got, &pos, need, out, &produced);
            KR_MEMM_FREE(tag, in);
            return produced;
        }
        case 8:
        case 32946: {
            uint8_t cmf = 0, flg = 0;
            if (IO_byte_read(io, &cmf) != 1 || IO_byte_read(io, &flg) != 1) {
                TIF_ERR(KR_E_CANT_READ_HEADER, 2, index);
                return -1;
            }
            if ((cmf * 256 + flg) % 31 != 0) {
                TIF_ERR(KR_E_CANT_READ_HEADER, cmf, flg);
                return -1;
            }
            if ((cmf & 0x0F) != 8) {
                TIF_ERR(KR_E_INVALID_COMPRESSION_2080, cmf, 0);
                return -1;
            }
            strip_input input{io, count >= 2 ? count - 2 : (count >= 0 ? 0 : -1)};
            DeflateStream ds{};
            ds.input_size = 16384;
            ds.input_cb = strip_feed;
            ds.input_user = &input;
            if (DEFLATE_stream_open(&ds, nullptr, DEFLATE_MODE_DECODER, 0, (cmf >> 4) + 8, 16384, 0) != 0) {
                DEFLATE_stream_close(&ds);
                return -1;
            }
            uint32_t produced = 0;
            const int64_t rc = DEFLATE_inflate_into(&ds, out, static_cast<uint32_t>(need), &produced);
            DEFLATE_stream_close(&ds);
            return rc < 0 && produced == 0 ? -1 : produced;
        }
        default: {
            // Uncompressed: the strip's bytes as they lie, whatever its count says.
            const int32_t got = IO_read(io, out, static_cast<int32_t>(need));
            return std::max(got, 0);
        }
    }
}

}  // namespace

int32_t TIF_ycbcr_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info, PXDIB* dib, int32_t h, int32_t v) {
    const bool planar = info->planar == 2;
    if (planar && (h != 1 || v != 1)) {
        return TIF_ERR_TEXT(KR_E_INVALID_FILE_HEADER, h, v,
                            "YCbCr planes of subsampled chroma are not read; the page's planes must be whole");
    }
    const int64_t width = info->width;
    const int64_t units = (width + h - 1) / h;
    const int64_t group_bytes = units * (int64_t{h} * v + 2);
    const int64_t raster_bytes = IO_raster_size_get(dib);
    const int64_t rows_per_strip = std::clamp<int64_t>(info->rows_per_strip, 1, std::max<int64_t>(info->height, 1));
    // Per plane: the units of a strip's row groups, or a plane's rows of one byte a pixel.
    const int64_t strip_cap = planar ? rows_per_strip * width : (rows_per_strip + v - 1) / v * group_bytes;
    if (width <= 0 || group_bytes > (int64_t{1} << 28) || strip_cap > (int64_t{1} << 30) || raster_bytes <= 0)
        return TIF_ERR(KR_E_CANT_READ_PIXEL_DATA, width, h);
    const int32_t planes = planar ? 3 : 1;
    const int64_t out_bytes = std::max(units * h * 3, raster_bytes) + 128;
    const int64_t total = strip_cap * planes + out_bytes * v + (planar ? width * 3 : 0) + 64;
    auto* block = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, static_cast<uint64_t>(total)));
    if (!block) return TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, total);
    std::memset(block, 0, static_cast<size_t>(total));
    uint8_t* strip = block;
    uint8_t* rows[4] = {};
    for (int32_t j = 0; j < v; ++j) rows[j] = block + strip_cap * planes + j * out_bytes;
    uint8_t* chunky = block + strip_cap * planes + out_bytes * v;  // a planar row as units
    TIF_YCBCR_CONVERSION c;
    TIF_ycbcr_conversion_make(info, &c);
    // libtiff undoes the differencing over its scanline: a tile's row of three samples a pixel, a
    // strip's row of units divided by the vertical subsampling; a plane's row of its samples.
    const bool predicted = info->predictor == 2 && (info->compression == 8 || info->compression == 32946);
    const int64_t span = planar ? width : TIF_tiles_per_plane(info) > 0 ? width * 3 : group_bytes / v;
    bool warned = false;
    int64_t row = 0;
    for (int32_t s = 0; s < info->strip_count && row < info->height; ++s) {
        const int64_t rows_in = std::min(rows_per_strip, info->height - row);
        const int64_t groups = (rows_in + v - 1) / v;
        const int64_t need = planar ? rows_in * width : groups * group_bytes;
        for (int32_t p = 0; p < planes; ++p) {
            uint8_t* to = strip + p * strip_cap;
            const int64_t index = s + int64_t{p} * info->strips_per_plane;
            const int64_t got = strip_decode(io, tag, info, index, to, need);
            if (got < 0) return KR_error_check();
            if (got < need) {
                std::memset(to + got, 0, static_cast<size_t>(need - got));
                if (!warned) {
                    const int64_t at = planar ? got / width : got / group_bytes * v;
                    TIF_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, row + at, index, "Unexpected end of data");
                    warned = true;
                }
            }
            if (predicted && span >= 3) {
                for (int64_t at = 0; at < need; at += span)
                    TIF_predictor_undo(to + at, std::min(span, need - at), 8, planar ? 1 : 3, 2);
            }
        }
        for (int64_t g = 0; g < (planar ? rows_in : groups); ++g) {
            if (planar) {
                for (int64_t x = 0; x < width; ++x) {
                    for (int32_t p = 0; p < 3; ++p) chunky[x * 3 + p] = strip[p * strip_cap + g * width + x];
                }
                TIF_ycbcr_units_convert(c, chunky, rows, width, 1, 1);
            } else {
                TIF_ycbcr_units_convert(c, strip + g * group_bytes, rows, units, h, v);
            }
            for (int32_t j = 0; j < v && row < info->height; ++j, ++row) {
                // The pixels of the last unit past the width are not the page's.
                if (units * h > width)
                    std::memset(rows[j] + width * 3, 0, static_cast<size_t>((units * h - width) * 3));
                if (IO_raster_set(io, rows[j], row, raster_bytes) != 0) return KR_error_check();
            }
        }
        if (KR_error_check() != 0) break;
    }
    KR_MEMM_FREE(tag, block);
    return KR_error_check();
}

int32_t TIF_ycbcr_plain_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info, PXDIB* dib, int32_t h, int32_t v) {
    return TIF_ycbcr_read(io, tag, info, dib, h, v);
}
