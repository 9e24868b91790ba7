// One LZW-compressed TIFF page: every strip decoded, the predictor, fill order, byte order and
// photometric inversion undone, YCbCr turned into RGB, samples unpacked, and each finished row
// handed to the load chain. Layouts the row stage cannot produce exactly (planes of different
// depths, sample depths without an unpacker) are refused before anything is read.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lzw_pvt.h"
#include "runtime/bit_reverse.h"

namespace lzw {
namespace {

constexpr int32_t kPhotoWhiteIsZero = 0;
constexpr int32_t kPhotoRGB = 2;
constexpr int32_t kPhotoSeparated = 5;
constexpr int32_t kPhotoYCbCr = 6;
constexpr int32_t kPhotoLab = 8;
// Known-tag indexes of the TIFF reader's tag access.
constexpr int32_t kSlotYCbCrCoefficients = 71;
constexpr int32_t kSlotYCbCrSubSampling = 72;
constexpr int32_t kSlotYCbCrPositioning = 73;
constexpr int32_t kSlotReferenceBlackWhite = 74;
// Bytes after every buffer that a row unpacker reads from, which moves whole 8-byte words.
constexpr int64_t kPad = 16;

// Running sums of pixels of S samples of 8 bits, each sample's sum kept in a register: the sums of
// one row depend on each other, and a value read back from memory would put a store and a load
// into every step of that chain.
template <int S>
void predictor_undo8(uint8_t* row, int64_t n) {
    uint8_t sum[S];
    for (int k = 0; k < S; ++k) sum[k] = row[k];
    int64_t i = S;
    for (; i + S <= n; i += S) {
        for (int k = 0; k < S; ++k) {
            sum[k] = static_cast<uint8_t>(sum[k] + row[i + k]);
            row[i + k] = sum[k];
        }
    }
    // A part pixel at the end of the row.
    for (; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - S]);
}

template <bool big_endian>
void predictor_undo16(uint8_t* row, int64_t words, int32_t s) {
    auto get = [&](int64_t i) -> uint16_t {
        return big_endian ? static_cast<uint16_t>(row[2 * i] << 8 | row[2 * i + 1])
                          : static_cast<uint16_t>(row[2 * i] | row[2 * i + 1] << 8);
    };
    auto put = [&](int64_t i, uint16_t v) {
        if (big_endian) {
            row[2 * i] = static_cast<uint8_t>(v >> 8);
            row[2 * i + 1] = static_cast<uint8_t>(v);
        } else {
            row[2 * i] = static_cast<uint8_t>(v);
            row[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    };
    for (int64_t i = s; i < words; ++i) put(i, static_cast<uint16_t>(get(i) + get(i - s)));
}

// The same on 32-bit words, as libtiff's differencing of such samples writes them; kept out of
// line, off the 8-bit rows' road.
template <bool big_endian>
void predictor_undo32(uint8_t* row, int64_t words, int32_t s) {
    auto get = [&](int64_t i) -> uint32_t {
        const uint8_t* b = row + 4 * i;
        return big_endian ? uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]
                          : uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
    };
    auto put = [&](int64_t i, uint32_t v) {
        for (int k = 0; k < 4; ++k) row[4 * i + k] = static_cast<uint8_t>(v >> (8 * (big_endian ? 3 - k : k)));
    };
    for (int64_t i = s; i < words; ++i) put(i, get(i) + get(i - s));
}

[[gnu::noinline]] void predictor_undo32_of(uint8_t* row, int64_t words, int32_t s, bool big_endian) {
    if (big_endian) {
        predictor_undo32<true>(row, words, s);
    } else {
        predictor_undo32<false>(row, words, s);
    }
}

// Horizontal differencing undone on one row of n bytes, pixels of s samples.
void predictor_undo(uint8_t* row, int64_t n, int32_t depth, int32_t s, bool big_endian) {
    if (s < 1 || n < 2 * static_cast<int64_t>(s)) return;
    if (depth == 8) {
        switch (s) {
            case 1: predictor_undo8<1>(row, n); break;
            case 2: predictor_undo8<2>(row, n); break;
            case 3: predictor_undo8<3>(row, n); break;
            case 4: predictor_undo8<4>(row, n); break;
            default:
                for (int64_t i = s; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - s]);
        }
    } else if (depth == 16) {
        if (big_endian) {
            predictor_undo16<true>(row, n / 2, s);
        } else {
            predictor_undo16<false>(row, n / 2, s);
        }
    } else if (depth == 32) {
        predictor_undo32_of(row, n / 4, s, big_endian);
    } else if (depth == 4) {
        LZW_ERR(-200, depth, 0);
    }
}

struct page {
    IO_context* io;
    TIF_INFO* info;
    KR_memm_tag tag;
    PXDIB* dib;
    int64_t width, height, row_size;
    int32_t photometric, fill_order, predictor, samples, extra;
    const int16_t* bps;
    bool big_endian;
    int64_t next_row = 0;
    bool stopped = false;
    bool damage_told = false;

    // One warning a page, for the first strip whose codes are damaged or that ends before its
    // rows, naming the strip and the row the damage was met in. The strip's bytes before it are
    // the file's; what the decoder made after it is delivered as it came. Damage past the rows
    // the page takes from the strip is not the page's.
    void strip_check(const strip_damage& d, int64_t produced, int64_t expected, int64_t row_bytes, int64_t rows_a_unit,
                     int64_t strip) {
        int64_t at = 0;
        const char* text = nullptr;
        if (damage_told || !strip_damage_found(d, produced, expected, &at, &text)) return;
        damage_told = true;
        LZW_WARN(-2650, next_row + at / row_bytes * rows_a_unit, strip, text);
    }

    bool deliver(const uint8_t* row, int64_t index) {
        if (p_IO_raster_set(io, row, index, row_size) != 0) {
            stopped = true;
            return false;
        }
        return true;
    }
};

// Byte order, fill order and inversion of one decoded chunky row, then its samples into out. The
// row to deliver: out, or the decoded row itself when its bytes are the page's row already.
// 2-bit samples of a grey or colour page are held at 4 bits (0, 5, 10, 15), as the TIFF reader's
// own rows hold them; palette indices stay as they are. count samples from start, step apart.
void two_bit_widen(const page& pg, uint8_t* out, int64_t count, int64_t step, int64_t start) {
    if ((p_DIB_colorspace_get(pg.dib) & 0xFF) == PX_COLORSPACE_INDEXED) return;
    for (int64_t i = 0, k = start; i < count && k < pg.row_size; ++i, k += step)
        out[k] = static_cast<uint8_t>(out[k] * 5);
}

const uint8_t* chunky_row(page& pg, uint8_t* row, int64_t bytes, int64_t sum_bits, uint8_t* out) {
    const int64_t* depths = p_DIB_channel_depths_ref_get(pg.dib);
    const int64_t depth0 = depths ? depths[0] : pg.bps[0];
    if (pg.big_endian && (depth0 == 16 || depth0 == 32)) {
        const int64_t count = std::min<int64_t>(pg.width * pg.samples, bytes * 8 / depth0);
        p_iPX_IP_raster_byte_order_change(depth0, count, 1, row);
    }
    if (pg.photometric == kPhotoWhiteIsZero) {
        if (pg.extra > 0 && depth0 % 8 == 0) {
            // The grey sample only, all of its bytes: the extra samples (alpha) keep their values.
            const int64_t unit = depth0 / 8, step = unit * pg.samples;
            for (int64_t at = 0; at + unit <= bytes; at += step) {
                for (int64_t k = 0; k < unit; ++k) row[at + k] = static_cast<uint8_t>(~row[at + k]);
            }
        } else if (pg.extra > 0) {
            // Samples packed across bytes: the grey bits that lead each pixel, not the extra ones
            // (the file's bits, whatever depth the page holds them at).
            const int64_t grey = pg.bps[0];
            for (int64_t x = 0, first = 0; x < pg.width; ++x, first += sum_bits) {
                for (int64_t bit = first; bit < first + grey && bit / 8 < bytes; ++bit)
                    row[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
            }
        } else {
            for (int64_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
        }
    }
    if (pg.photometric == kPhotoRGB && sum_bits == 16 && pg.samples == 3) {
        // Channels packed into one 16-bit word, the first channel in the top bits.
        int64_t masks[8] = {};
        const int64_t n = std::min<int64_t>(pg.samples, 8);
        int64_t below = sum_bits;
        for (int64_t i = 0; i < n; ++i) {
            below -= pg.bps[i];
            masks[i] = ((int64_t{1} << pg.bps[i]) - 1) << below;
        }
        if (pg.big_endian) p_iPX_IP_raster_byte_order_change(16, std::min<int64_t>(pg.width, bytes / 2), 1, row);
        int64_t widest[8] = {};
        for (int64_t i = 0; i < n; ++i) widest[i] = pg.bps[i];
        const int64_t unit = p_DIB_bits_per_channel_calc(p_ORb_math_max_get_int(static_cast<int32_t>(n), widest));
        p_iPX_IP_raster_unpack_masked(16, n, masks, unit, std::min<int64_t>(pg.width, bytes / 2), row, out,
                                      pg.row_size);
        return out;
    }
    const int32_t b = pg.bps[0];
    if (b == 2 || b == 4 || b == 12 || (b == 1 && pg.samples > 1)) {
        // Several 1-bit samples take a byte each, as 2- and 4-bit ones do.
        p_iPX_IP_raster_unpack(1, 0, b, pg.width * pg.samples, row, out, pg.row_size);
        if (b == 2) two_bit_widen(pg, out, pg.width * pg.samples, 1, 0);
    } else if (bytes >= pg.row_size && pg.photometric != kPhotoLab) {
        return row;
    } else {
        std::memcpy(out, row, static_cast<size_t>(std::min(bytes, pg.row_size)));
    }
    if (pg.photometric == kPhotoLab) p_iPX_IP_raster_LAB_signed_to_unsigned(pg.samples, depths, pg.width, out);
    return out;
}

uint16_t tag_short(const uint8_t* p) {
    uint16_t v = 0;
    std::memcpy(&v, p, 2);
    return v;
}

// A page whose ReferenceBlackWhite range is other than the full one is converted as libtiff
// converts it, in 16.16 fixed point: red Y + r_cr[Cr], green Y + (g_cb[Cb] + g_cr[Cr]) >> 16,
// blue Y + b_cb[Cb], Y being y_code[Y]; as the TIFF reader's own YCbCr rows are. Pages without
// the tag or of the full range keep the reading they had.
struct ycbcr_codes {
    bool ranged = false;
    int32_t y_code[256], r_cr[256], b_cb[256], g_cr[256], g_cb[256];
};

// Value i of the tag's data of the given TIFF type as a number (a zero denominator gives 0).
bool tag_number(const void* data, uint32_t type, uint32_t i, float* out) {
    const auto* b = static_cast<const uint8_t*>(data);
    switch (type) {
        case 3: *out = tag_short(b + 2 * i); return true;
        case 4: {
            uint32_t v = 0;
            std::memcpy(&v, b + 4 * i, 4);
            *out = static_cast<float>(v);
            return true;
        }
        case 5:
        case 10: {
            uint32_t r[2] = {};
            std::memcpy(r, b + 8 * i, 8);
            const double num = type == 5 ? static_cast<double>(r[0]) : static_cast<double>(static_cast<int32_t>(r[0]));
            const double den = type == 5 ? static_cast<double>(r[1]) : static_cast<double>(static_cast<int32_t>(r[1]));
            *out = den != 0 ? static_cast<float>(num / den) : 0.0f;
            return true;
        }
        case 11: std::memcpy(out, b + 4 * i, 4); return true;
        case 12: {
            double d = 0;
            std::memcpy(&d, b + 8 * i, 8);
            *out = static_cast<float>(d);
            return true;
        }
        default: return false;
    }
}

// A code of the stored range [black, white] scaled to `range` steps (black cut to a whole number
// first), kept within 32 times the byte range.
int32_t code_value(int32_t code, float black, float white, float range) {
    const float span = white - black != 0 ? white - black : 1;
    // Cut towards zero as libtiff cuts it, without its overflow for a black past the int range.
    const float f =
        static_cast<float>(static_cast<double>(code) - std::trunc(static_cast<double>(black))) * range / span;
    return static_cast<int32_t>(!(f >= -4096.0f) ? -4096.0f : f > 4096.0f ? 4096.0f : f);
}

void ycbcr_codes_make(TIF_INFO* info, const float k[3], ycbcr_codes* c) {
    float ref[6] = {0, 255, 128, 255, 128, 255};
    uint32_t type = 0, count = 0, size = 0;
    const void* data = info && p__TIF_tag_data_get
                           ? p__TIF_tag_data_get(info, kSlotReferenceBlackWhite, 532, &type, &count, &size)
                           : nullptr;
    bool given = data && count >= 6;
    for (uint32_t i = 0; given && i < 6; ++i) given = tag_number(data, type, i, &ref[i]) && std::isfinite(ref[i]);
    c->ranged =
        given && !(ref[0] == 0 && ref[1] == 255 && ref[2] == 128 && ref[3] == 255 && ref[4] == 128 && ref[5] == 255);
    if (!c->ranged) return;
    const auto fix = [](float x) {
        return static_cast<int32_t>(static_cast<double>(std::clamp(x, 0.0f, 2.0f) * 65536.0f) + 0.5);
    };
    const float f1 = 2 - 2 * k[0], f3 = 2 - 2 * k[2];
    const int32_t d1 = fix(f1), d2 = -fix(k[0] * f1 / k[1]), d3 = fix(f3), d4 = -fix(k[2] * f3 / k[1]);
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

// One row of h x v blocks to v rows of RGB.
void ycbcr_block_row(const page& pg, const uint8_t* blocks, int32_t h, int32_t v, const float k[3],
                     const ycbcr_codes& codes, uint8_t* const* rows) {
    const int64_t count = (pg.width + h - 1) / h;
    const int32_t luma = h * v;
    auto clamp = [](float x) { return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(x), 0, 255)); };
    if (codes.ranged) {
        const auto put = [](int32_t x) { return static_cast<uint8_t>(std::clamp(x, 0, 255)); };
        for (int64_t bx = 0; bx < count; ++bx) {
            const uint8_t* blk = blocks + bx * (luma + 2);
            const uint8_t cb = blk[luma], cr = blk[luma + 1];
            const int32_t red = codes.r_cr[cr], green = (codes.g_cb[cb] + codes.g_cr[cr]) >> 16, blue = codes.b_cb[cb];
            for (int32_t j = 0; j < v; ++j) {
                for (int32_t i = 0; i < h && bx * h + i < pg.width; ++i) {
                    const int32_t y = codes.y_code[blk[j * h + i]];
                    uint8_t* px = rows[j] + (bx * h + i) * 3;
                    px[0] = put(y + red);
                    px[1] = put(y + green);
                    px[2] = put(y + blue);
                }
            }
        }
        return;
    }
    for (int64_t bx = 0; bx < count; ++bx) {
        const uint8_t* blk = blocks + bx * (luma + 2);
        const float cb = static_cast<float>(blk[luma]) - 128.0f;
        const float cr = static_cast<float>(blk[luma + 1]) - 128.0f;
        for (int32_t j = 0; j < v; ++j) {
            for (int32_t i = 0; i < h; ++i) {
                const int64_t x = bx * h + i;
                if (x >= pg.width) break;
                const float y = blk[j * h + i];
                const float fr = y + (2.0f - 2.0f * k[0]) * cr;
                const float fb = y + (2.0f - 2.0f * k[2]) * cb;
                // Green from red and blue before they are clamped: clamped ones would shift it.
                const uint8_t r = clamp(fr);
                const uint8_t bl = clamp(fb);
                const uint8_t g = clamp((y - k[2] * fb - k[0] * fr) / k[1]);
                uint8_t* px = rows[j] + x * 3;
                px[0] = r;
                px[1] = g;
                px[2] = bl;
            }
        }
    }
}

// The luma coefficients of the page (0.299, 0.587, 0.114 without the tag).
void luma_of(const page& pg, float k[3]) {
    uint32_t rationals[6] = {};
    uint32_t copied = 0;
    if (pg.info && p__TIF_tag_val_return &&
        p__TIF_tag_val_return(pg.info, kSlotYCbCrCoefficients, 529, rationals, sizeof(rationals), &copied) &&
        copied >= sizeof(rationals)) {
        for (int i = 0; i < 3; ++i) {
            if (rationals[2 * i + 1] != 0) k[i] = static_cast<float>(rationals[2 * i]) / rationals[2 * i + 1];
        }
    }
}

// Whether the page is a tile of a tiled page (both tile sizes given).
bool page_tiled(const page& pg) {
    uint32_t copied = 0;
    uint8_t size[4] = {};
    return pg.info && p__TIF_tag_val_return && p__TIF_tag_val_return(pg.info, 47, 322, size, 4, &copied) &&
           p__TIF_tag_val_return(pg.info, 48, 323, size, 4, &copied);
}

// The YCbCr subsampling of the page, 1 and 1 without the tag.
void subsampling_of(const page& pg, int32_t* h, int32_t* v) {
    uint8_t sub[4] = {};
    uint32_t copied = 0;
    if (pg.info && p__TIF_tag_val_return &&
        p__TIF_tag_val_return(pg.info, kSlotYCbCrSubSampling, 530, sub, 4, &copied) && copied >= 4) {
        *h = tag_short(sub);
        *v = tag_short(sub + 2);
    }
}

int32_t decode_chunky(page& pg, int32_t rows_per_strip, int32_t strips, uint32_t base, const uint32_t* offsets,
                      int32_t entries) {
    int64_t sum_bits = 0;
    for (int32_t i = 0; i < pg.samples; ++i) sum_bits += pg.bps[i];
    int64_t row_bytes = (pg.width * sum_bits + 7) / 8;
    int32_t h = 1, v = 1;
    const bool ycbcr = pg.photometric == kPhotoYCbCr;
    float k[3] = {0.299f, 0.587f, 0.114f};
    ycbcr_codes codes;
    int64_t span = row_bytes;
    if (ycbcr) {
        subsampling_of(pg, &h, &v);
        luma_of(pg, k);
        // Positioning is not applied: the tag is only looked at.
        (void)kSlotYCbCrPositioning;
        if ((h != 1 && h != 2 && h != 4) || (v != 1 && v != 2 && v != 4) || k[1] == 0.0f || pg.samples != 3 ||
            pg.bps[0] != 8 || pg.row_size < pg.width * 3) {
            LZW_ERR(-3300, h * 16 + v, pg.samples);
            return error_count();
        }
        row_bytes = (pg.width + h - 1) / h * (h * v + 2);
        ycbcr_codes_make(pg.info, k, &codes);
        // libtiff undoes the differencing over its scanline: a tile's row of three samples a
        // pixel, a strip's row of units divided by the vertical subsampling.
        span = page_tiled(pg) ? pg.width * 3 : row_bytes / v;
    }
    const int64_t block_rows = ycbcr ? (rows_per_strip + v - 1) / v : rows_per_strip;
    const int64_t strip_size = block_rows * row_bytes;
    auto* strip = static_cast<uint8_t*>(mem_alloc(pg.tag, static_cast<uint64_t>(strip_size + kPad)));
    const int64_t out_size = pg.row_size + 128;
    auto* out = static_cast<uint8_t*>(mem_alloc(pg.tag, static_cast<uint64_t>(out_size * v)));
    if (!strip || !out) return error_count();
    // The decoder writes within the strip and zeroes what it did not reach; the pad stays zero.
    std::memset(strip + strip_size, 0, kPad);
    std::memset(out, 0, static_cast<size_t>(out_size * v));
    uint8_t* rows[4] = {out, out + out_size, out + 2 * out_size, out + 3 * out_size};
    for (int32_t s = 0; s < strips && !pg.stopped && pg.next_row < pg.height; ++s) {
        if (error_count() != 0) break;
        if (offsets && s < entries) p_IO_seek(pg.io, int64_t{base} + offsets[s], 0);
        // A strip that ends inside a row leaves the rest of that row zero, not the last strip's: the
        // decoder zeroes what it does not reach.
        strip_damage damage;
        const int64_t produced = strip_decode(pg.io, pg.tag, strip, strip_size,
                                              pg.fill_order == 2 ? kBitReversedBytes.data() : nullptr, &damage);
        if (produced < 0 || error_count() != 0) break;
        const int64_t rows_left = std::min<int64_t>(rows_per_strip, pg.height - pg.next_row);
        pg.strip_check(damage, produced, (ycbcr ? (rows_left + v - 1) / v : rows_left) * row_bytes, row_bytes, v, s);
        const int64_t count = (produced + row_bytes - 1) / row_bytes;
        for (int64_t r = 0; r < count && pg.next_row < pg.height; ++r) {
            uint8_t* row = strip + r * row_bytes;
            if (pg.predictor == 2) {
                for (int64_t at = 0; at < row_bytes; at += span)
                    predictor_undo(row + at, std::min(span, row_bytes - at), pg.bps[0], pg.samples, pg.big_endian);
            }
            if (error_count() != 0) return error_count();
            if (ycbcr) {
                ycbcr_block_row(pg, row, h, v, k, codes, rows);
                for (int32_t j = 0; j < v && pg.next_row < pg.height; ++j) {
                    if (!pg.deliver(rows[j], pg.next_row++)) return error_count();
                }
            } else {
                if (!pg.deliver(chunky_row(pg, row, row_bytes, sum_bits, out), pg.next_row++)) return error_count();
            }
        }
    }
    return error_count();
}

int32_t decode_planar(page& pg, int32_t rows_per_strip, int32_t strips, int32_t strips_per_plane, uint32_t base,
                      const uint32_t* offsets, int32_t entries) {
    if (!offsets) return error_count();
    const int32_t depth = pg.bps[0];
    const int64_t plane_bytes = (pg.width * depth + 7) / 8;
    const int64_t plane_size = plane_bytes * rows_per_strip;
    auto** planes = static_cast<uint8_t**>(mem_alloc(pg.tag, sizeof(uint8_t*) * pg.samples));
    auto* out = static_cast<uint8_t*>(mem_alloc(pg.tag, static_cast<uint64_t>(pg.row_size + 128)));
    if (!planes || !out) return error_count();
    for (int32_t i = 0; i < pg.samples; ++i) {
        // Padded: the row unpackers move whole 8-byte words.
        planes[i] = static_cast<uint8_t*>(mem_alloc(pg.tag, static_cast<uint64_t>(plane_size + kPad)));
        if (!planes[i]) return error_count();
    }
    std::memset(out, 0, static_cast<size_t>(pg.row_size + 128));
    // YCbCr planes of one sample a pixel: each row's samples as units of one luma, Cb and Cr.
    const bool ycbcr = pg.photometric == kPhotoYCbCr;
    float k[3] = {0.299f, 0.587f, 0.114f};
    ycbcr_codes codes;
    uint8_t* units = nullptr;
    if (ycbcr) {
        luma_of(pg, k);
        ycbcr_codes_make(pg.info, k, &codes);
        units = static_cast<uint8_t*>(mem_alloc(pg.tag, static_cast<uint64_t>(pg.width * 3 + kPad)));
        if (!units) return error_count();
    }
    for (int32_t s = 0; s < strips && !pg.stopped && pg.next_row < pg.height; ++s) {
        if (error_count() != 0) break;
        for (int32_t i = 0; i < pg.samples; ++i) {
            // Rows a plane's strip lacks read as zero rather than as the previous strip's.
            std::memset(planes[i], 0, static_cast<size_t>(plane_size + kPad));
            const int64_t index = s + int64_t{i} * strips_per_plane;
            if (index >= entries) continue;
            p_IO_seek(pg.io, int64_t{base} + offsets[index], 0);
            strip_damage damage;
            const int64_t produced = strip_decode(pg.io, pg.tag, planes[i], plane_size,
                                                  pg.fill_order == 2 ? kBitReversedBytes.data() : nullptr, &damage);
            if (produced < 0) return error_count();
            const int64_t rows_left = std::min<int64_t>(rows_per_strip, pg.height - pg.next_row);
            pg.strip_check(damage, produced, rows_left * plane_bytes, plane_bytes, 1, index);
        }
        if (error_count() != 0) break;
        for (int32_t i = 0; i < pg.samples; ++i) {
            if (pg.predictor != 2) break;
            for (int64_t r = 0; r < rows_per_strip; ++r) {
                predictor_undo(planes[i] + r * plane_bytes, plane_bytes, depth, 1, pg.big_endian);
            }
        }
        if (error_count() != 0) break;
        for (int64_t r = 0; r < rows_per_strip && pg.next_row < pg.height; ++r) {
            if (ycbcr) {
                for (int64_t x = 0; x < pg.width; ++x) {
                    for (int32_t i = 0; i < 3; ++i) units[x * 3 + i] = planes[i][r * plane_bytes + x];
                }
                uint8_t* rows[1] = {out};
                ycbcr_block_row(pg, units, 1, 1, k, codes, rows);
                if (!pg.deliver(out, pg.next_row++)) return error_count();
                continue;
            }
            for (int32_t i = 0; i < pg.samples; ++i) {
                uint8_t* row = planes[i] + r * plane_bytes;
                if (pg.big_endian && (depth == 16 || depth == 32)) {
                    p_iPX_IP_raster_byte_order_change(depth, pg.width, 1, row);
                }
                if (pg.photometric == kPhotoWhiteIsZero && i < pg.samples - pg.extra) {
                    for (int64_t j = 0; j < plane_bytes; ++j) row[j] = static_cast<uint8_t>(~row[j]);
                }
                p_iPX_IP_planar_raster_unpack(pg.samples, i, depth, pg.width, row, out, pg.row_size);
                if (depth == 2) two_bit_widen(pg, out, pg.width, pg.samples, i);
            }
            if (pg.photometric == kPhotoLab) {
                p_iPX_IP_raster_LAB_signed_to_unsigned(pg.samples, p_DIB_channel_depths_ref_get(pg.dib), pg.width, out);
            }
            if (!pg.deliver(out, pg.next_row++)) return error_count();
        }
    }
    return error_count();
}

bool depth_supported(int32_t depth) {
    return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 12 || depth == 16 || depth == 32;
}

}  // namespace
}  // namespace lzw

int32_t TIF_Proc_LZW_Comp(IO_context* io, TIF_INFO* info, KR_memm_tag tag, PXDIB* dib, uint32_t base_offset,
                          int32_t planar, int32_t photometric, int32_t fill_order, int32_t predictor,
                          int16_t* bits_per_sample, int32_t samples, int32_t extra_samples, int32_t rows_per_strip,
                          int32_t strips, int32_t strips_per_plane, uint32_t* offsets, uint32_t* /*byte_counts*/,
                          int32_t entries) {
    using namespace lzw;
    if (!io || !dib || !bits_per_sample || samples < 1 || samples > 64) {
        LZW_ERR(-3380, samples, 0);
        return error_count();
    }
    page pg{io,
            info,
            tag,
            dib,
            p_DIB_width_get(dib),
            p_DIB_height_get(dib),
            p_IO_raster_size_get(dib),
            photometric,
            fill_order,
            predictor,
            samples,
            extra_samples,
            bits_per_sample,
            false};
    uint32_t order = 0;
    p_IO_byte_order_get(io, &order);
    pg.big_endian = order == 1;
    if (pg.width <= 0 || pg.height <= 0 || pg.row_size <= 0) return error_count();
    if (rows_per_strip <= 0 || rows_per_strip > pg.height) rows_per_strip = static_cast<int32_t>(pg.height);
    int64_t sum_bits = 0;
    bool uniform = true;
    for (int32_t i = 0; i < samples; ++i) {
        sum_bits += bits_per_sample[i];
        uniform = uniform && bits_per_sample[i] == bits_per_sample[0];
    }
    const bool packed_rgb = planar == 1 && photometric == 2 && sum_bits == 16 && samples == 3;
    if (!packed_rgb && (!uniform || !depth_supported(bits_per_sample[0]))) {
        // The row stage unpacks every sample at the first one's depth: anything else would be
        // read past its planes or rows.
        LZW_ERR(-3300, bits_per_sample[0], sum_bits);
        return error_count();
    }
    if (planar == 1) {
        return decode_chunky(pg, rows_per_strip, strips, base_offset, offsets, entries);
    }
    if (planar == 2) {
        if (photometric == 6) {
            // Three planes of one 8-bit sample a pixel; planes of subsampled chroma are not read.
            int32_t h = 1, v = 1;
            subsampling_of(pg, &h, &v);
            if (samples != 3 || bits_per_sample[0] != 8 || h != 1 || v != 1 || pg.row_size < pg.width * 3) {
                LZW_ERR(-3300, photometric, planar);
                return error_count();
            }
        }
        return decode_planar(pg, rows_per_strip, strips, strips_per_plane, base_offset, offsets, entries);
    }
    return error_count();
}
