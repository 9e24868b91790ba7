// What the strip readers share: a block buffer and a file-row buffer per plane, one raster row,
// and the hand-over of finished rows to the page being loaded.
#pragma once

#include <algorithm>
#include <cstring>

#include "io/io_block.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/pixel_access.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "tiff_pvt.h"

uint8_t TIF_bit_reverse(uint8_t b);
bool TIF_fill_reversed(const TIF_INFO* info);
// Whether WhiteIsZero inverts this plane's samples (the grey plane, not the extra ones).
bool TIF_plane_inverted(const TIF_INFO* info, int32_t plane);
// Byte order, bit order and WhiteIsZero of one row of a plane.
void TIF_row_order_fix(TIF_INFO* info, uint8_t* row, int64_t bytes, int32_t plane);
// TIF_row_convert with the horizontal predictor undone on the file's values first.
int32_t TIF_row_convert_ex(TIF_INFO* info, const PXDIB* dib, uint8_t* row, int64_t row_bytes, uint8_t* raster,
                           int32_t predictor);
// One plane's row: byte order, the predictor undone on the plane's own samples (depth bits), then
// bit order and WhiteIsZero.
void TIF_plane_row_convert_ex(TIF_INFO* info, uint8_t* row, int64_t bytes, int32_t depth, int32_t predictor,
                              int32_t plane);
// One plane's row, its byte and bit order fixed, into sample units start, start + step, ... of a
// raster row, each held as the chunky conversion holds a sample of the page's depth; -2456 for a
// depth the reader does not read.
int32_t TIF_plane_samples_put(const TIF_INFO* info, const PXDIB* dib, const uint8_t* row, int64_t row_bytes,
                              int64_t step, int64_t start, uint8_t* raster, int64_t raster_bytes);
int32_t TIF_ycbcr_subsampling(TIF_INFO* info, int32_t* h, int32_t* v);
// The YCbCr to RGB conversion of a page: its luma coefficients, and its ReferenceBlackWhite range
// (without the tag or with the full range the codes are the values, chroma centred on 128).
struct TIF_YCBCR_CONVERSION {
    float red, green, blue;  // luma coefficients
    float kr, kb;
    // A page whose reference range is other than the full one is converted as libtiff converts
    // it, in 16.16 fixed point: red Y + r_cr[Cr], green Y + (g_cb[Cb] + g_cr[Cr]) >> 16, blue
    // Y + b_cb[Cb], Y being y_code[Y].
    bool ranged;
    int32_t y_code[256], r_cr[256], b_cb[256], g_cr[256], g_cb[256];
};
void TIF_ycbcr_conversion_make(TIF_INFO* info, TIF_YCBCR_CONVERSION* c);
// Units of h x v luma codes and a Cb and a Cr code into v rows of RGB (units x h pixels each).
void TIF_ycbcr_units_convert(const TIF_YCBCR_CONVERSION& c, const uint8_t* input, uint8_t* const* rows, int64_t units,
                             int32_t h, int32_t v);
// A YCbCr page of 8-bit samples, chunky (subsampled h x v) or in three planes (h = v = 1),
// uncompressed, PackBits or Deflate, in strips or as one tile.
int32_t TIF_ycbcr_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info, PXDIB* dib, int32_t h, int32_t v);
// PackBits from bytes in memory (in[*pos] up to end) into row_bytes of row; *produced: the bytes
// written.
void TIF_packbits_decode(const uint8_t* in, int64_t end, int64_t* pos, int64_t row_bytes, uint8_t* row,
                         int64_t* produced);
// The plain strip readers (TIF_ycbcr_plain_read, TIF_strips_plain_read) read EXIF thumbnails too:
// the metadata layer's tif_page_calls.h declares them.
int32_t TIF_packbits_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info, PXDIB* dib);
// One row of width 4-bit ThunderScan pixels into row_bytes; with reverse, each code byte's bits
// reversed first.
int32_t TIF_thunderscan_row_decode(IOb_buffer* b, int64_t row_bytes, uint8_t* row, int32_t reverse, int64_t width);

// While it lives, and after take(true), the rows of the page are in the bit order the page keeps:
// for a codec that takes a strip's bytes bit-reversed, as a fill order of 2 asks, so that its rows
// come out in that order already and the row conversion must not reverse them again.
class TIF_fill_order_taken {
public:
    explicit TIF_fill_order_taken(TIF_INFO* page) : info_(page), kept_(page->fill_order) {}
    TIF_fill_order_taken(const TIF_fill_order_taken&) = delete;
    TIF_fill_order_taken& operator=(const TIF_fill_order_taken&) = delete;
    ~TIF_fill_order_taken() { info_->fill_order = kept_; }
    void take(bool taken) { info_->fill_order = taken ? int16_t{1} : kept_; }

private:
    TIF_INFO* info_;
    int16_t kept_;
};

// Whether a chunky file row of row_bytes converts into the page's row where it lies: whole-byte
// samples of one depth, a file row no longer than the page's (its padding aside).
inline bool TIF_row_converts_in_place(const TIF_INFO* info, int64_t row_bytes, int64_t raster_bytes) {
    const int32_t depth = info->bits_per_sample[0];
    if (depth != 8 && depth != 16 && depth != 32) return false;
    if (info->photometric == 2 && info->total_bits == 16) return false;
    return info->total_bits == int64_t{depth} * info->samples && row_bytes <= raster_bytes;
}

// The page's own row `row` when a chunky file row can be built there (see
// TIF_row_converts_in_place and IO_raster_row_in_place), else null.
inline uint8_t* TIF_row_in_page(IO_context* io, const TIF_INFO* info, int64_t row, int64_t row_bytes,
                                int64_t raster_bytes) {
    if (info->planar == 2 || !TIF_row_converts_in_place(info, row_bytes, raster_bytes)) return nullptr;
    return IO_raster_row_in_place(io, row, row_bytes);
}

// Block buffer of five rows, or fewer (at least one) when rows are large.
inline uint32_t TIF_block_size(int64_t row_bytes) {
    const int64_t rows = std::clamp<int64_t>((int64_t{4} << 20) / std::max<int64_t>(row_bytes, 1), 1, 5);
    return static_cast<uint32_t>(row_bytes * rows);
}

// Bytes of a file row of width samples of the given bits, or -1 beyond what a block buffer takes.
inline int64_t TIF_row_bytes(int64_t width, int64_t bits) {
    if (width <= 0 || bits <= 0) return -1;
    const int64_t total = (width * bits + 7) / 8;
    return total > (int64_t{1} << 28) ? -1 : total;
}

struct TIF_rows {
    struct plane {
        IOb_buffer b{};
        bool open = false;
        uint8_t* row = nullptr;
        int64_t row_bytes = 0;
    };
    IO_context* io = nullptr;
    TIF_INFO* info = nullptr;
    PXDIB* dib = nullptr;
    plane planes[TIF_SAMPLES_MAX];
    int32_t plane_count = 0;
    uint8_t* raster = nullptr;
    int64_t raster_bytes = 0;

    TIF_rows() = default;
    TIF_rows(const TIF_rows&) = delete;
    TIF_rows& operator=(const TIF_rows&) = delete;
    ~TIF_rows() {
        for (int32_t p = 0; p < plane_count; ++p) {
            if (planes[p].open) IOb_done(&planes[p].b);
        }
    }

    int32_t open(IO_context* context, KR_memm_tag tag, TIF_INFO* page, PXDIB* target) {
        io = context;
        info = page;
        dib = target;
        const bool planar = info->planar == 2;
        const int32_t n = planar ? info->samples : 1;
        raster_bytes = IO_raster_size_get(dib);
        raster = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, static_cast<uint64_t>(raster_bytes) + 128));
        if (!raster || raster_bytes <= 0) return TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, raster_bytes);
        std::memset(raster, 0, static_cast<size_t>(raster_bytes) + 128);
        for (int32_t p = 0; p < n; ++p) {
            plane& pl = planes[p];
            pl.row_bytes = TIF_row_bytes(info->width, planar ? info->bits_per_sample[p] : info->total_bits);
            if (pl.row_bytes < 0) return TIF_ERR(KR_E_CANT_READ_PIXEL_DATA, info->width, info->total_bits);
            pl.row = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, static_cast<uint64_t>(pl.row_bytes) + 16));
            if (!pl.row) return TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, pl.row_bytes);
            std::memset(pl.row, 0, static_cast<size_t>(pl.row_bytes) + 16);
            if (IOb_init(io, tag, &pl.b, TIF_block_size(pl.row_bytes), IOB_MODE_READ) != 0) {
                return KR_error_check() ? KR_error_check() : TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, pl.row_bytes);
            }
            pl.open = true;
            plane_count = p + 1;
        }
        return 0;
    }

    // Strip (or plane strip) index of the file; one past the offsets reads on where the data is.
    void strip_seek(int32_t p, int64_t index) {
        if (info->strip_offsets && index >= 0 && index < info->offset_count) {
            IOb_seek64(&planes[p].b, int64_t{info->base_offset} + info->strip_offsets[index], OS_SEEK_BEGIN);
        }
    }

    // The chunky row in planes[0].row, converted and handed over; non-zero stops the read.
    int32_t deliver_chunky(int64_t row, int32_t predictor) {
        if (TIF_row_convert_ex(info, dib, planes[0].row, planes[0].row_bytes, raster, predictor) != 0) return 1;
        return IO_raster_set(io, raster, row, raster_bytes) != 0;
    }

    // A chunky row the reader built in the page's row `at` (TIF_row_in_page), converted there and
    // handed over; non-zero stops the read.
    int32_t deliver_in_page(uint8_t* at, int64_t row, int32_t predictor) {
        if (TIF_row_convert_ex(info, dib, at, planes[0].row_bytes, at, predictor) != 0) return 1;
        return IO_raster_set(io, at, row, planes[0].row_bytes) != 0;
    }

    // One row of every plane, each put into its place in the raster row; non-zero stops the read.
    int32_t deliver_planar(int64_t row) {
        for (int32_t p = 0; p < plane_count; ++p) {
            TIF_row_order_fix(info, planes[p].row, planes[p].row_bytes, p);
            if (TIF_plane_samples_put(info, dib, planes[p].row, planes[p].row_bytes, info->samples, p, raster,
                                      raster_bytes) != 0)
                return 1;
        }
        if (info->photometric == 8 && info->samples >= 3) {
            // a* and b* held unsigned, as the chunky conversion holds them.
            int64_t depths[TIF_SAMPLES_MAX] = {};
            DIB_channel_depths_get(dib, std::min<int64_t>(info->samples, TIF_SAMPLES_MAX), depths);
            iPX_IP_raster_LAB_signed_to_unsigned(DIB_channel_count_get(dib), depths, info->width, raster);
        }
        return IO_raster_set(io, raster, row, raster_bytes) != 0;
    }
};
