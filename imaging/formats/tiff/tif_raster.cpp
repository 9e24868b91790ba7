// Rows of a TIFF page: the conversion every decoded file row goes through (byte order, bit order,
// WhiteIsZero, packed 16-bit RGB, depths, Lab), the predictor, and the readers of uncompressed,
// PackBits and ThunderScan strips. Rows are read through block buffers of five file rows.
#include <algorithm>
#include <cstring>

#include "io/io_block.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/pixel_access.h"
#include "runtime/bit_reverse.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/settings.h"
#include "tif_rows.h"

namespace {}  // namespace

uint8_t TIF_bit_reverse(uint8_t b) { return kBitReversedBytes[b]; }

bool TIF_fill_reversed(const TIF_INFO* info) { return info->fill_order == 2 && info->gfs_quirk == 0; }

bool TIF_plane_inverted(const TIF_INFO* info, int32_t plane) {
    // WhiteIsZero describes the grey sample: extra samples (alpha) keep their values.
    return info->photometric == 0 && plane < static_cast<int32_t>(info->samples) - info->extra_count;
}

void TIF_row_order_fix(TIF_INFO* info, uint8_t* row, int64_t bytes, int32_t plane) {
    const int32_t depth = info->bits_per_sample[0];
    if (info->byte_order == IO_BYTE_ORDER_MM && (depth == 16 || depth == 32)) {
        iPX_IP_raster_byte_order_change(depth, bytes / (depth / 8), 1, row);
    }
    if (TIF_fill_reversed(info)) {
        for (int64_t i = 0; i < bytes; ++i) row[i] = kBitReversedBytes[row[i]];
    }
    if (TIF_plane_inverted(info, plane)) {
        for (int64_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    }
}

int32_t TIF_row_convert(TIF_INFO* info, const PXDIB* dib, uint8_t* row, int64_t row_bytes, uint8_t* raster) {
    return TIF_row_convert_ex(info, dib, row, row_bytes, raster, 0);
}

int32_t TIF_row_convert_ex(TIF_INFO* info, const PXDIB* dib, uint8_t* row, int64_t row_bytes, uint8_t* raster,
                           int32_t predictor) {
    const int64_t raster_bytes = IO_raster_size_get(dib);
    const int32_t depth = info->bits_per_sample[0];
    const int64_t samples = info->samples;
    const int64_t pixels = info->width;
    const bool whole = info->byte_order == IO_BYTE_ORDER_MM && (depth == 16 || depth == 32);
    if (whole) iPX_IP_raster_byte_order_change(depth, std::min(samples * pixels, row_bytes / (depth / 8)), 1, row);
    // Differences are undone on the file's values, before any inversion changes them.
    if (predictor == 2) TIF_predictor_undo(row, row_bytes, depth, static_cast<int32_t>(samples), predictor);
    if (TIF_fill_reversed(info)) {
        for (int64_t i = 0; i < row_bytes; ++i) row[i] = kBitReversedBytes[row[i]];
    }
    if (info->photometric == 0) {
        // WhiteIsZero describes the grey sample: extra samples (alpha) keep their values.
        if (info->extra_count > 0 && depth % 8 == 0) {
            const int64_t unit = depth / 8;
            for (int64_t at = 0; at + unit <= row_bytes; at += samples * unit) {
                for (int64_t k = 0; k < unit; ++k) row[at + k] = static_cast<uint8_t>(~row[at + k]);
            }
        } else if (info->extra_count > 0) {
            // Samples packed across bytes: the grey bits that lead each pixel, not the extra ones.
            const int64_t stride = int64_t{depth} * samples;
            for (int64_t first = 0, x = 0; x < pixels && (first + depth + 7) / 8 <= row_bytes; ++x, first += stride) {
                for (int64_t bit = first; bit < first + depth; ++bit)
                    row[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
            }
        } else {
            for (int64_t i = 0; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
        }
    }
    if (info->photometric == 2 && info->total_bits == 16 && samples == 3) {
        int64_t masks[3] = {};
        int32_t shift = 16;
        for (int32_t i = 0; i < 3 && i < info->samples; ++i) {
            shift -= info->bits_per_sample[i];
            masks[i] = ((int64_t{1} << info->bits_per_sample[i]) - 1) << std::max(shift, 0);
        }
        if (info->byte_order == IO_BYTE_ORDER_MM) iPX_IP_raster_byte_order_change(16, row_bytes / 2, 1, row);
        return iPX_IP_raster_unpack_masked(16, 3, masks, DIB_bits_per_channel_get(dib), pixels, row, raster,
                                           raster_bytes);
    }
    switch (depth) {
        case 1:
            // Pages of several 1-bit samples hold a byte a sample; one-sample pages the packed row.
            if (info->photometric == 5 || samples > 1) {
                return iPX_IP_raster_unpack(1, 0, 1, samples * pixels, row, raster, raster_bytes);
            }
            [[fallthrough]];
        case 8:
        case 16:
        case 32:
            if (raster != row) std::memcpy(raster, row, static_cast<size_t>(std::min(row_bytes, raster_bytes)));
            break;
        case 24: {
            // Three bytes a sample, read as libtiff hands them to its readers: in a little-endian
            // file a bit stream most significant bit first (as ImageMagick and GDAL write it), in a
            // big-endian one each sample's bytes the other way round (libtiff turns them on write
            // and on read). Widened to the page's 32 bits with the top byte repeated below, so
            // that full scale stays full scale; backwards, so that a row converted in place reads
            // each sample before a wider one covers it.
            const int64_t count = std::min(samples * pixels, std::min(raster_bytes / 4, row_bytes / 3));
            const bool turned = info->byte_order == IO_BYTE_ORDER_MM;
            for (int64_t i = count; i-- > 0;) {
                const uint8_t* b = row + i * 3;
                const uint32_t v = turned ? (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0]
                                          : (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
                const uint32_t wide = (v << 8) | (v >> 16);
                std::memcpy(raster + i * 4, &wide, 4);
            }
            break;
        }
        case 2:
        case 4:
        case 12:
            iPX_IP_raster_unpack(1, 0, depth, samples * pixels, row, raster, raster_bytes);
            if (depth == 2 && (DIB_colorspace_get(dib) & 0xFF) != PX_COLORSPACE_INDEXED) {
                // A grey page keeps 2-bit samples at 4 bits: 0..3 become 0, 5, 10, 15.
                for (int64_t i = 0; i < std::min(samples * pixels, raster_bytes); ++i)
                    raster[i] = static_cast<uint8_t>(raster[i] * 5);
            }
            break;
        case 10:
        case 14: {
            // Packed most significant bit first, each row starting on a byte, into 16-bit samples
            // (raw cameras store 10- and 14-bit sensor data this way).
            const int64_t count = std::min(samples * pixels, std::min(raster_bytes / 2, row_bytes * 8 / depth));
            uint64_t acc = 0;
            int32_t held = 0;
            int64_t at = 0;
            const uint32_t mask = (1u << depth) - 1;
            for (int64_t i = 0; i < count; ++i) {
                while (held < depth) {
                    acc = (acc << 8) | row[at++];
                    held += 8;
                }
                held -= depth;
                const auto v = static_cast<uint16_t>((acc >> held) & mask);
                std::memcpy(raster + i * 2, &v, 2);
            }
            break;
        }
        default:
            return TIF_ERR_TEXT(KR_E_TIFF_INVALID_BITS_PER_SAMPLE, depth, 0, "Unsupported TIFF BitsPerSample value.");
    }
    if (info->photometric == 8 && samples >= 3) {
        int64_t depths[TIF_SAMPLES_MAX] = {};
        DIB_channel_depths_get(dib, std::min<int64_t>(samples, TIF_SAMPLES_MAX), depths);
        iPX_IP_raster_LAB_signed_to_unsigned(DIB_channel_count_get(dib), depths, pixels, raster);
    }
    return 0;
}

void TIF_plane_row_convert(TIF_INFO* info, uint8_t* row, int64_t bytes) { TIF_row_order_fix(info, row, bytes, 0); }

void TIF_plane_row_convert_ex(TIF_INFO* info, uint8_t* row, int64_t bytes, int32_t depth, int32_t predictor,
                              int32_t plane) {
    if (info->byte_order == IO_BYTE_ORDER_MM && (depth == 16 || depth == 32)) {
        iPX_IP_raster_byte_order_change(depth, bytes / (depth / 8), 1, row);
    }
    // Differences are between samples of the plane, at their own width, before any inversion.
    TIF_predictor_undo(row, bytes, depth, 1, predictor);
    if (TIF_fill_reversed(info)) {
        for (int64_t i = 0; i < bytes; ++i) row[i] = kBitReversedBytes[row[i]];
    }
    if (TIF_plane_inverted(info, plane)) {
        for (int64_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    }
}

int32_t TIF_plane_samples_put(const TIF_INFO* info, const PXDIB* dib, const uint8_t* row, int64_t row_bytes,
                              int64_t step, int64_t start, uint8_t* raster, int64_t raster_bytes) {
    const int32_t depth = info->bits_per_sample[0];
    if (depth <= 0 || step <= 0 || start < 0) return 0;
    const int64_t count = std::min<int64_t>(info->width, row_bytes * 8 / depth);
    switch (depth) {
        case 1:
            if (info->samples == 1) {
                // The page's row is the file's packed row, as a chunky one-sample page takes it.
                std::memcpy(raster, row, static_cast<size_t>(std::min(row_bytes, raster_bytes)));
                return 0;
            }
            return iPX_IP_planar_raster_unpack(step, start, 1, count, row, raster, raster_bytes);
        case 2: {
            const int32_t rc = iPX_IP_planar_raster_unpack(step, start, 2, count, row, raster, raster_bytes);
            if (rc == 0 && (DIB_colorspace_get(dib) & 0xFF) != PX_COLORSPACE_INDEXED) {
                // As a chunky page keeps them: 0..3 at 4 bits, 0, 5, 10, 15.
                for (int64_t i = 0, k = start; i < count && k < raster_bytes; ++i, k += step)
                    raster[k] = static_cast<uint8_t>(raster[k] * 5);
            }
            return rc;
        }
        case 4:
        case 8:
        case 12:
        case 16:
        case 32: return iPX_IP_planar_raster_unpack(step, start, depth, info->width, row, raster, raster_bytes);
        case 10:
        case 14: {
            // Packed most significant bit first into 16-bit samples, as chunky rows are.
            uint64_t acc = 0;
            int32_t held = 0;
            int64_t at = 0;
            const uint32_t mask = (1u << depth) - 1;
            for (int64_t i = 0, k = start; i < count && (k + 1) * 2 <= raster_bytes; ++i, k += step) {
                while (held < depth) {
                    acc = (acc << 8) | row[at++];
                    held += 8;
                }
                held -= depth;
                const auto v = static_cast<uint16_t>((acc >> held) & mask);
                std::memcpy(raster + k * 2, &v, 2);
            }
            return 0;
        }
        case 24: {
            // Each sample's bytes as the chunky conversion reads them, widened to 32 bits.
            const bool turned = info->byte_order == IO_BYTE_ORDER_MM;
            const int64_t n = std::min(count, row_bytes / 3);
            for (int64_t i = 0, k = start; i < n && (k + 1) * 4 <= raster_bytes; ++i, k += step) {
                const uint8_t* b = row + i * 3;
                const uint32_t v = turned ? (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0]
                                          : (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
                const uint32_t wide = (v << 8) | (v >> 16);
                std::memcpy(raster + k * 4, &wide, 4);
            }
            return 0;
        }
        default:
            return TIF_ERR_TEXT(KR_E_TIFF_INVALID_BITS_PER_SAMPLE, depth, 0, "Unsupported TIFF BitsPerSample value.");
    }
}

namespace {

// Running sums kept in registers: each sample adds the same sample of the pixel before it.
template <class T, int N>
void undo_fixed(T* v, int64_t n) {
    if (n < N) return;
    T a = v[0], b = N > 1 ? v[1] : T{0}, c = N > 2 ? v[2] : T{0}, d = N > 3 ? v[3] : T{0};
    for (int64_t i = N; i + N <= n; i += N) {
        a = static_cast<T>(a + v[i]);
        v[i] = a;
        if constexpr (N > 1) {
            b = static_cast<T>(b + v[i + 1]);
            v[i + 1] = b;
        }
        if constexpr (N > 2) {
            c = static_cast<T>(c + v[i + 2]);
            v[i + 2] = c;
        }
        if constexpr (N > 3) {
            d = static_cast<T>(d + v[i + 3]);
            v[i + 3] = d;
        }
    }
}

template <class T>
void undo(T* v, int64_t n, int32_t samples) {
    switch (samples) {
        case 1: undo_fixed<T, 1>(v, n); return;
        case 2: undo_fixed<T, 2>(v, n); return;
        case 3: undo_fixed<T, 3>(v, n); return;
        case 4: undo_fixed<T, 4>(v, n); return;
        default:
            for (int64_t i = samples; i < n; ++i) v[i] = static_cast<T>(v[i] + v[i - samples]);
    }
}

}  // namespace

void TIF_predictor_undo(uint8_t* row, int64_t bytes, int32_t bits, int32_t samples, int32_t predictor) {
    if (predictor != 2 || samples <= 0) return;
    if (bits == 16) {
        undo(reinterpret_cast<uint16_t*>(row), bytes / 2, samples);
    } else if (bits == 32) {
        undo(reinterpret_cast<uint32_t*>(row), bytes / 4, samples);
    } else if (bits == 8) {
        if (samples <= 4 && bytes >= 64 && ORr_vector_code_on()) {
            const int64_t whole = bytes - bytes % samples;
            for (int64_t i = TIF_predictor_undo8_vectors(row, whole, samples); i < whole; ++i)
                row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
            return;
        }
        undo(row, bytes, samples);
    }
}

// ---- uncompressed strips --------------------------------------------------------------------------

int32_t TIF_strips_plain_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info, PXDIB* dib) {
    TIF_rows r;
    if (r.open(io, tag, info, dib) != 0) return KR_error_check();
    int64_t row = 0;
    const int64_t row_bytes = r.planes[0].row_bytes;
    if (info->planar != 2 && TIF_row_in_page(io, info, 0, row_bytes, r.raster_bytes)) {
        // Each file row is read straight into the page's row and converted there.
        for (int32_t s = 0; s < info->strip_count && row < info->height; ++s) {
            const int64_t at = s < info->offset_count && info->strip_offsets
                                   ? int64_t{info->base_offset} + info->strip_offsets[s]
                                   : -1;
            if (at >= 0) IO_seek(io, at, OS_SEEK_BEGIN);
            const int64_t last = std::min<int64_t>(row + info->rows_per_strip, info->height);
            for (; row < last; ++row) {
                uint8_t* to = TIF_row_in_page(io, info, row, row_bytes, r.raster_bytes);
                uint8_t* into = to ? to : r.planes[0].row;
                if (IO_read(io, into, static_cast<int32_t>(row_bytes)) != row_bytes) {
                    TIF_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, row, 0, "Unexpected end of data");
                    row = last;
                    break;
                }
                if ((to ? r.deliver_in_page(to, row, 0) : r.deliver_chunky(row, 0)) != 0) return KR_error_check();
            }
        }
        return KR_error_check();
    }
    if (info->planar != 2) {
        for (int32_t s = 0; s < info->strip_count && row < info->height; ++s) {
            r.strip_seek(0, s);
            const int64_t last = std::min<int64_t>(row + info->rows_per_strip, info->height);
            for (; row < last; ++row) {
                const uint8_t* p = IOb_read_get(&r.planes[0].b, static_cast<uint32_t>(r.planes[0].row_bytes));
                if (!p) {
                    TIF_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, row, 0, "Unexpected end of data");
                    row = last;
                    break;
                }
                std::memcpy(r.planes[0].row, p, static_cast<size_t>(r.planes[0].row_bytes));
                if (r.deliver_chunky(row, 0) != 0) return KR_error_check();
            }
        }
        return KR_error_check();
    }
    for (int32_t s = 0; s < info->strip_count && row < info->height; ++s) {
        for (int32_t p = 0; p < r.plane_count; ++p) r.strip_seek(p, s + p * info->strips_per_plane);
        const int64_t last = std::min<int64_t>(row + info->rows_per_strip, info->height);
        for (; row < last; ++row) {
            for (int32_t p = 0; p < r.plane_count; ++p) {
                const uint8_t* d = IOb_read_get(&r.planes[p].b, static_cast<uint32_t>(r.planes[p].row_bytes));
                if (!d) return TIF_ERR(KR_E_CANT_READ_PIXEL_DATA, r.planes[p].row_bytes, 0);
                std::memcpy(r.planes[p].row, d, static_cast<size_t>(r.planes[p].row_bytes));
            }
            if (r.deliver_planar(row) != 0) return KR_error_check();
        }
    }
    return KR_error_check();
}

// ---- PackBits and ThunderScan ------------------------------------------------------------------------

int32_t TIF_packbits_row_decode(IOb_buffer* b, int64_t row_bytes, uint8_t* row, int32_t reverse, int32_t stop) {
    int64_t at = 0;
    uint8_t control = 0;
    while (at < row_bytes && IOb_byte_read(b, &control)) {
        if (reverse) control = kBitReversedBytes[control];
        const auto n = static_cast<int8_t>(control);
        if (n == -128) continue;
        if (n < 0) {
            uint8_t value = 0;
            if (!IOb_byte_read(b, &value)) break;
            int64_t run = 1 - n;
            if (at + run > row_bytes) {
                if (stop) return 1;
                run = row_bytes - at;
            }
            std::memset(row + at, value, static_cast<size_t>(run));
            at += run;
        } else {
            int64_t run = int64_t{n} + 1;
            if (at + run > row_bytes) {
                if (stop) return 1;
                run = row_bytes - at;  // the bytes not taken stay in the data
            }
            uint32_t got = 0;
            const uint8_t* p = IOb_read_get_ex(b, static_cast<uint32_t>(run), &got);
            if (!p || got == 0) break;
            std::memcpy(row + at, p, got);
            IOb_seek64(b, got, OS_SEEK_CURRENT);
            at += got;
            if (got < run) break;
        }
    }
    return 0;
}

int32_t TIF_thunderscan_row_decode(IOb_buffer* b, int64_t row_bytes, uint8_t* row, int32_t reverse, int64_t width) {
    static constexpr int kTwo[4] = {0, 1, 99, -1};
    static constexpr int kThree[8] = {0, 1, 2, 3, 99, -3, -2, -1};
    // The row's own pixels: the padding nibble of an odd width takes no code of the next row.
    const int64_t pixels = std::clamp<int64_t>(width, 0, row_bytes * 2);
    int64_t x = 0;
    int last = 0;
    const auto put = [&](int v) {
        if (x >= pixels) return;
        uint8_t& byte = row[x / 2];
        byte = (x & 1) ? static_cast<uint8_t>((byte & 0xF0) | v) : static_cast<uint8_t>((byte & 0x0F) | (v << 4));
        ++x;
    };
    // As many codes as the row's pixels take: a row of raw values takes a byte a pixel, twice the
    // bytes it fills.
    uint8_t code = 0;
    while (x < pixels && IOb_byte_read(b, &code)) {
        if (reverse) code = kBitReversedBytes[code];
        switch (code >> 6) {
            case 0:
                for (int n = code & 0x3F; n > 0 && x < pixels; --n) put(last);
                break;
            case 1:
                for (int shift = 4; shift >= 0; shift -= 2) {
                    const int d = kTwo[(code >> shift) & 3];
                    if (d == 99) continue;
                    last = (last + d) & 0x0F;
                    put(last);
                }
                break;
            case 2:
                for (int shift = 3; shift >= 0; shift -= 3) {
                    const int d = kThree[(code >> shift) & 7];
                    if (d == 99) continue;
                    last = (last + d) & 0x0F;
                    put(last);
                }
                break;
            default:
                last = code & 0x0F;
                put(last);
                break;
        }
    }
    return 0;
}

namespace {

// PackBits of one row from the strip's bytes in memory (in[*pos] up to end), by the same rules as
// TIF_packbits_row_decode; *produced receives the row's bytes written.
int32_t packbits_row_from(const uint8_t* in, int64_t end, int64_t* pos, int64_t row_bytes, uint8_t* row,
                          int32_t reverse, int32_t stop, int64_t* produced) {
    int64_t at = 0, p = *pos;
    int32_t result = 0;
    while (at < row_bytes && p < end) {
        uint8_t control = in[p++];
        if (reverse) control = kBitReversedBytes[control];
        const auto n = static_cast<int8_t>(control);
        if (n == -128) continue;
        if (n < 0) {
            if (p >= end) break;
            const uint8_t value = in[p++];
            int64_t run = 1 - n;
            if (at + run > row_bytes) {
                if (stop) {
                    result = 1;
                    break;
                }
                run = row_bytes - at;
            }
            std::memset(row + at, value, static_cast<size_t>(run));
            at += run;
        } else {
            int64_t run = int64_t{n} + 1;
            if (at + run > row_bytes) {
                if (stop) {
                    result = 1;
                    break;
                }
                run = row_bytes - at;  // the bytes not taken stay in the data
            }
            const int64_t got = std::min(run, end - p);
            std::memcpy(row + at, in + p, static_cast<size_t>(got));
            p += got;
            at += got;
            if (got < run) break;
        }
    }
    *pos = p;
    *produced = at;
    return result;
}

// Chunky PackBits rows decoded from each strip's bytes (read whole, bounded by its byte count and
// the stream) straight into the page's rows; a row the data does not fill is zero past its end.
// -1 when the page's rows cannot be had.
int64_t packbits_in_page(IO_context* io, KR_memm_tag tag, TIF_rows& r, int32_t reverse, int32_t stop, bool* failed,
                         bool* cut) {
    TIF_INFO* info = r.info;
    const int64_t row_bytes = r.planes[0].row_bytes;
    const int64_t length = IO_stream_length_get(io);
    uint8_t* strip = nullptr;
    int64_t capacity = 0;
    int64_t row = 0, delivered = 0;
    for (int32_t s = 0; s < info->strip_count && row < info->height; ++s) {
        const int64_t at = int64_t{info->base_offset} + info->strip_offsets[s];
        const int64_t rows = std::min<int64_t>(info->rows_per_strip, info->height - row);
        // A count the header repair left at 0 reads on as far as the strip's rows could take.
        const int64_t count = info->strip_byte_counts[s] > 0 ? info->strip_byte_counts[s] : 2 * rows * row_bytes + 16;
        const int64_t bytes = std::clamp<int64_t>(std::min<int64_t>(count, length - at), 0, int64_t{INT32_MAX} - 16);
        if (bytes > capacity) {
            KR_MEMM_FREE(tag, strip);
            strip = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, static_cast<uint64_t>(bytes) + 16));
            capacity = strip ? bytes : 0;
            if (!strip) {
                TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, bytes);
                *failed = true;
                return delivered;
            }
        }
        int64_t got = 0;
        if (bytes > 0 && IO_seek(io, at, OS_SEEK_BEGIN) >= 0)
            got = std::max(0, IO_read(io, strip, static_cast<int32_t>(bytes)));
        int64_t pos = 0;
        const int64_t last = std::min<int64_t>(row + info->rows_per_strip, info->height);
        for (; row < last; ++row) {
            uint8_t* to = TIF_row_in_page(io, info, row, row_bytes, r.raster_bytes);
            if (!to) {
                KR_MEMM_FREE(tag, strip);
                return delivered;
            }
            int64_t produced = 0;
            if (packbits_row_from(strip, got, &pos, row_bytes, to, reverse, stop && row < info->height / 2,
                                  &produced)) {
                KR_MEMM_FREE(tag, strip);
                return delivered;
            }
            if (produced < row_bytes) {
                std::memset(to + produced, 0, static_cast<size_t>(row_bytes - produced));
                if (pos >= got) *cut = true;
            }
            if (r.deliver_in_page(to, row, 0) != 0) {
                *failed = true;
                KR_MEMM_FREE(tag, strip);
                return delivered;
            }
            ++delivered;
        }
    }
    KR_MEMM_FREE(tag, strip);
    return delivered;
}

}  // namespace

void TIF_packbits_decode(const uint8_t* in, int64_t end, int64_t* pos, int64_t row_bytes, uint8_t* row,
                         int64_t* produced) {
    packbits_row_from(in, end, pos, row_bytes, row, 0, 0, produced);
}

namespace {

int64_t packbits_raster_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info, PXDIB* dib, int32_t reverse, int32_t stop,
                             bool* failed, bool* cut) {
    *cut = false;
    const auto decode = [info](IOb_buffer* b, int64_t row_bytes, uint8_t* row, int32_t reverse, int32_t stop) {
        return info->compression == 32809 ? TIF_thunderscan_row_decode(b, row_bytes, row, reverse, info->width)
                                          : TIF_packbits_row_decode(b, row_bytes, row, reverse, stop);
    };
    // ThunderScan codes are read bit-reversed where the fill order is 2, as the whole strip is: the
    // pixels they make are in the page's order already. (Its rows are never given up, so the
    // first pass stands.)
    TIF_fill_order_taken fill(info);
    if (info->compression == 32809) {
        reverse = reverse && TIF_fill_reversed(info) ? 1 : 0;
        fill.take(reverse != 0);
    }
    TIF_rows r;
    if (r.open(io, tag, info, dib) != 0) {
        *failed = true;
        return 0;
    }
    if (info->compression == 32773 && info->planar != 2 && info->strip_offsets && info->strip_byte_counts &&
        info->offset_count >= info->strip_count &&
        TIF_row_in_page(io, info, 0, r.planes[0].row_bytes, r.raster_bytes)) {
        return packbits_in_page(io, tag, r, reverse, stop, failed, cut);
    }
    int64_t row = 0, delivered = 0;
    const int32_t strips = info->planar == 2 ? info->strips_per_plane : info->strip_count;
    for (int32_t s = 0; s < strips && row < info->height; ++s) {
        for (int32_t p = 0; p < r.plane_count; ++p) r.strip_seek(p, s + p * info->strips_per_plane);
        const int64_t last = std::min<int64_t>(row + info->rows_per_strip, info->height);
        for (; row < last; ++row) {
            if (info->planar != 2) {
                if (decode(&r.planes[0].b, r.planes[0].row_bytes, r.planes[0].row, reverse,
                           stop && row < info->height / 2)) {
                    return delivered;
                }
                if (r.deliver_chunky(row, 0) != 0) {
                    *failed = true;
                    return delivered;
                }
            } else {
                for (int32_t p = 0; p < r.plane_count; ++p) {
                    decode(&r.planes[p].b, r.planes[p].row_bytes, r.planes[p].row, reverse, 0);
                }
                if (r.deliver_planar(row) != 0) {
                    *failed = true;
                    return delivered;
                }
            }
            ++delivered;
        }
    }
    return delivered;
}

}  // namespace

int32_t TIF_packbits_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info, PXDIB* dib) {
    // Writers differ on whether the control bytes follow the fill order: try both, first with them
    // reversed, as the whole strip is reversed before its codes are read where the fill order is 2.
    const int32_t r = info->fill_order == 2 ? 1 : 0;
    bool failed = false, cut = false;
    // The pass whose rows the page keeps says whether the data ended inside a row.
    const auto done = [&] {
        if (cut && !failed) TIF_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, 0, 0, "Unexpected end of data");
        return KR_error_check();
    };
    const int64_t first = packbits_raster_read(io, tag, info, dib, r, 1, &failed, &cut);
    if (failed || first * 2 >= info->height) return done();
    const int64_t second = packbits_raster_read(io, tag, info, dib, !r, 1, &failed, &cut);
    if (failed || second * 2 >= info->height) return done();
    packbits_raster_read(io, tag, info, dib, first > second ? r : !r, 0, &failed, &cut);
    return done();
}
