// The raster of a TIFF page by compression: the target image is created, then the strips or tiles
// are decoded (uncompressed, PackBits, ThunderScan, CCITT, Deflate here; LZW and ABIC through
// components, IOCA strips through the IOCA family's reader), and the resolution and orientation
// are reported.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "ccitt.h"
#include "deflate.h"
#include "io/io_budget.h"
#include "ioca_calls.h"
#include "model/dib_info.h"
#include "model/raster_limits.h"
#include "runtime/comm_manager.h"
#include "tif_jpeg.h"
#include "tif_rows.h"

namespace {

// Input of one Deflate strip: at most the strip's byte count, read on demand.
struct strip_input {
    IO_context* io;
    int64_t left;           // -1: up to the end of the data
    bool reversed = false;  // every byte's bits reversed as it is read (fill order 2)
};

uint32_t strip_feed(DeflateStream* s, uint8_t* buffer, uint32_t capacity) {
    auto* in = static_cast<strip_input*>(s->input_user);
    uint32_t want = capacity;
    if (in->left >= 0) want = static_cast<uint32_t>(std::min<int64_t>(want, in->left));
    if (want == 0) return 0;
    const int32_t got = IO_read(in->io, buffer, static_cast<int32_t>(want));
    if (got <= 0) return 0;
    if (in->left >= 0) in->left -= got;
    if (in->reversed)
        for (int32_t i = 0; i < got; ++i) buffer[i] = TIF_bit_reverse(buffer[i]);
    return static_cast<uint32_t>(got);
}

// A strip of a file loaded from memory is decoded where it lies, up to its byte count (-1: the
// end of the data) and never past the data: no copy through the decoder's input buffer.
bool strip_in_memory(IO_context* io, int64_t left, DeflateStream* ds) {
    if (!io->mem_base || io->count_only || io->no_store) return false;
    const int64_t from = IO_tell(io);
    const int64_t end = std::min(io->mem_size, io->mem_high);
    if (from < 0 || from > end) return false;
    ds->input_memory = io->mem_base + from;
    ds->input_memory_size = static_cast<uint64_t>(left >= 0 ? std::min(left, end - from) : end - from);
    return true;
}

int64_t strip_position(const TIF_INFO* info, int64_t index) {
    if (!info->strip_offsets || index < 0 || index >= info->offset_count) return -1;
    return int64_t{info->base_offset} + info->strip_offsets[index];
}

// After a strip's last row the stream is let run to its end (data past the page's rows, up to
// 64 KiB, summed too) and its Adler-32 trailer compared with adler, the sum of all it gave. Nothing
// past the strip's rows can fail the load: what goes wrong there (data cut or damaged) is taken
// back, and the sum is then left unchecked. True when the whole stream's trailer differs.
bool adler_differs(DeflateStream* ds, strip_input* input, uint32_t adler) {
    const int32_t records = KR_err_count_get();
    uint8_t scratch[4096];
    bool ended = ds->mode != DEFLATE_MODE_DECODER;
    for (uint32_t extra = 0; !ended && extra <= 65536;) {
        uint32_t available = 0;
        if (DEFLATE_inflate_blocks(ds, 1, &available) != 0) break;
        const uint32_t n = std::min<uint32_t>(available, sizeof scratch);
        if (DEFLATE_read(ds, scratch, n) != 0) break;
        adler = DEFLATE_adler32(adler, scratch, n);
        extra += n;
        ended = ds->mode != DEFLATE_MODE_DECODER;
        if (n == 0) break;
    }
    ended = ended && ds->failed == 0 && ds->final_seen;
    uint8_t trailer[4] = {};
    int32_t have = 0;
    if (ended) {
        have = std::min(ds->after_end_count, 4);
        std::memcpy(trailer, ds->after_end, static_cast<size_t>(have));
        // Read through the callback, the trailer may lie past the decoder's last input buffer.
        if (have < 4 && ds->input_cb == strip_feed && input->left > 0)
            have += static_cast<int32_t>(strip_feed(ds, trailer + have, static_cast<uint32_t>(4 - have)));
    }
    KR_err_records_drop_to(records);
    const uint32_t stored =
        uint32_t{trailer[0]} << 24 | uint32_t{trailer[1]} << 16 | uint32_t{trailer[2]} << 8 | trailer[3];
    return ended && have == 4 && stored != adler;
}

int64_t strip_bytes(const TIF_INFO* info, int64_t index) {
    if (!info->strip_byte_counts || index < 0 || index >= info->offset_count) return -1;
    return info->strip_byte_counts[index];
}

// The chunky rows y .. strip_end - 1 of one Deflate strip inflated straight into the page's rows:
// the whole strip in one piece when those rows lie one after another, else row by row; each row
// is converted where it lies. A row the data ends inside is delivered with zeros past its end and
// the warning, and ends the read (true), as does damaged data or a stop from the page.
bool deflate_strip_in_page(IO_context* io, TIF_INFO* info, PXDIB* dib, DeflateStream* ds, int64_t strip, int64_t* y,
                           int64_t strip_end, int64_t row_bytes, int64_t raster_bytes, uint32_t* adler) {
    const int64_t first = *y, rows = strip_end - first;
    uint8_t* top = TIF_row_in_page(io, info, first, row_bytes, raster_bytes);
    uint8_t* bottom = TIF_row_in_page(io, info, strip_end - 1, row_bytes, raster_bytes);
    const bool contiguous = top && bottom && bottom - top == (rows - 1) * row_bytes && rows * row_bytes <= INT32_MAX;
    int64_t rc = 0;
    int64_t have = 0;  // bytes of the strip's rows decoded so far, from the strip's first row
    if (contiguous) {
        uint32_t produced = 0;
        rc = DEFLATE_inflate_into(ds, top, static_cast<uint32_t>(rows * row_bytes), &produced);
        have = produced;
    }
    for (int64_t k = 0; k < rows; ++k) {
        uint8_t* to = contiguous ? top + k * row_bytes : TIF_row_in_page(io, info, first + k, row_bytes, raster_bytes);
        if (!to) return true;
        if (!contiguous && rc == 0) {
            uint32_t produced = 0;
            rc = DEFLATE_inflate_into(ds, to, static_cast<uint32_t>(row_bytes), &produced);
            have = k * row_bytes + produced;
        }
        const int64_t in_row = std::clamp<int64_t>(have - k * row_bytes, 0, row_bytes);
        if (rc < 0 && in_row < row_bytes) {
            *y = first + k;
            return true;
        }
        // Summed row by row just before the row is converted, while its bytes are in the cache.
        *adler = DEFLATE_adler32(*adler, to, static_cast<size_t>(in_row));
        if (in_row < row_bytes) {
            std::memset(to + in_row, 0, static_cast<size_t>(row_bytes - in_row));
            TIF_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, first + k, strip, "Unexpected end of data");
        }
        const bool stop = TIF_row_convert_ex(info, dib, to, row_bytes, to, info->predictor) != 0 ||
                          IO_raster_set(io, to, first + k, row_bytes) != 0;
        if (stop || in_row < row_bytes) {
            *y = first + k + 1;
            return true;
        }
    }
    *y = strip_end;
    return false;
}

// An a* or b* plane of count samples of unit bytes moved from signed to unsigned (half the
// channel depth's range added), as the chunky conversion moves them.
void lab_plane_unsigned(uint8_t* plane, int64_t count, int64_t unit, int64_t depth) {
    if (depth < 1 || depth > 32) return;
    const uint32_t half = uint32_t{1} << (depth - 1);
    const auto add = [&](auto zero) {
        using T = decltype(zero);
        for (int64_t i = 0; i < count; ++i) {
            T v;
            std::memcpy(&v, plane + i * unit, sizeof(T));
            v = static_cast<T>(v + half);
            std::memcpy(plane + i * unit, &v, sizeof(T));
        }
    };
    if (unit == 1) add(uint8_t{0});
    if (unit == 2) add(uint16_t{0});
    if (unit == 4) add(uint32_t{0});
}

int32_t deflate_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info, PXDIB* dib) {
    const bool planar = info->planar == 2;
    const int32_t planes = planar ? static_cast<int32_t>(DIB_channel_count_get(dib)) : 1;
    const int64_t row_bytes = TIF_row_bytes(info->width, planar ? info->bits_per_sample[0] : info->total_bits);
    const int64_t raster_bytes = IO_raster_size_get(dib);
    if (row_bytes < 0 || raster_bytes <= 0) return TIF_ERR(KR_E_CANT_READ_PIXEL_DATA, info->width, info->total_bits);
    auto* row = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, static_cast<uint64_t>(row_bytes) + 16));
    auto* raster = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, static_cast<uint64_t>(raster_bytes) + 128));
    if (!row || !raster) return TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, row_bytes);
    std::memset(row, 0, static_cast<size_t>(row_bytes) + 16);
    std::memset(raster, 0, static_cast<size_t>(raster_bytes) + 128);
    // A plane's samples go to the page one storage unit each, held as a chunky row holds them
    // (1-bit samples of a page of several a byte each, whatever their count).
    const int64_t unit = std::max<int64_t>(DIB_bits_per_channel_get(dib) / 8, 1);
    const int64_t plane_bytes = info->width * unit;
    uint8_t* plane_row = nullptr;
    if (planar) {
        plane_row = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, static_cast<uint64_t>(plane_bytes) + 128));
        if (!plane_row) return TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, plane_bytes);
        std::memset(plane_row, 0, static_cast<size_t>(plane_bytes) + 128);
    }
    int64_t y = 0;
    int32_t plane = 0;
    bool warned_adler = false;  // once a page
    // With a fill order of 2 the strip's bytes, its zlib header included, are bit-reversed before
    // they are inflated, and the rows come out in the page's order. A strip whose header reads only
    // as it stands is inflated so, and its rows reversed instead.
    const bool reversed_fill = TIF_fill_reversed(info);
    TIF_fill_order_taken fill(info);
    // A strip whose rows all came out and whose stream's sum differs from its trailer.
    const auto adler_check = [&](DeflateStream* ds, strip_input* input, uint32_t adler, int64_t first, int64_t s) {
        if (warned_adler || !adler_differs(ds, input, adler)) return;
        TIF_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, first, s, "Deflate data: Adler-32 does not match");
        warned_adler = true;
    };
    // Planar data: the strips of each plane, plane after plane (a tile's planes lie strips_per_plane
    // offsets apart, as whole planes' strips do).
    const int32_t per_plane = info->tiled ? 1 : std::max(info->strips_per_plane, 1);
    const int64_t total = planar ? int64_t{planes} * per_plane : info->strip_count;
    for (int64_t k = 0; k < total && plane < planes; ++k) {
        const int64_t index = planar ? k % per_plane + (k / per_plane) * int64_t{info->strips_per_plane} : k;
        // Records name a tile by its place in the file's grid, not in the piece being read.
        const int64_t s = index + (info->tiled ? int64_t{info->first_tile} : 0);
        if (planar && k / per_plane != plane) {
            // The next plane starts at its first row, even when the last one ended early.
            plane = static_cast<int32_t>(k / per_plane);
            y = 0;
        }
        const int64_t at = strip_position(info, index);
        if (at >= 0 && IO_seek(io, at, OS_SEEK_BEGIN) < 0) break;
        uint8_t cmf = 0, flg = 0;
        if (IO_byte_read(io, &cmf) != 1 || IO_byte_read(io, &flg) != 1) return TIF_ERR(KR_E_CANT_READ_HEADER, 2, s);
        const bool reversed = reversed_fill && ((cmf * 256 + flg) % 31 != 0 ||
                                                (TIF_bit_reverse(cmf) * 256 + TIF_bit_reverse(flg)) % 31 == 0);
        if (reversed) {
            cmf = TIF_bit_reverse(cmf);
            flg = TIF_bit_reverse(flg);
        }
        fill.take(reversed);
        if ((cmf * 256 + flg) % 31 != 0) return TIF_ERR(KR_E_CANT_READ_HEADER, cmf, flg);
        if ((cmf & 0x0F) != 8) return TIF_ERR(KR_E_INVALID_COMPRESSION_2080, cmf, 0);
        const int64_t count = strip_bytes(info, index);
        strip_input input{io, count >= 2 ? count - 2 : (count >= 0 ? 0 : -1), reversed};
        DeflateStream ds{};
        ds.input_size = 16384;
        if (reversed || !strip_in_memory(io, input.left, &ds)) {
            ds.input_cb = strip_feed;
            ds.input_user = &input;
        }
        if (DEFLATE_stream_open(&ds, nullptr, DEFLATE_MODE_DECODER, 0, (cmf >> 4) + 8, 16384, 0) != 0) {
            DEFLATE_stream_close(&ds);
            return KR_error_check();
        }
        bool ended = false;
        const int64_t first = y;
        uint32_t adler = 1;
        const int64_t strip_end = std::min<int64_t>(y + info->rows_per_strip, info->height);
        if (!planar && TIF_row_in_page(io, info, y, row_bytes, raster_bytes)) {
            ended = deflate_strip_in_page(io, info, dib, &ds, s, &y, strip_end, row_bytes, raster_bytes, &adler);
            if (!ended) adler_check(&ds, &input, adler, first, s);
            DEFLATE_stream_close(&ds);
            if (ended) break;
            continue;
        }
        for (; y < strip_end; ++y) {
            uint32_t available = 0;
            int64_t rc = DEFLATE_inflate_blocks(&ds, static_cast<uint32_t>(row_bytes), &available);
            if (rc < 0) {
                ended = true;
                break;
            }
            if (rc == 1 || available < row_bytes) {
                // The strip ends inside this row: deliver what there is and stop.
                if (rc == 0 && available > 0) DEFLATE_read(&ds, row, available);
                TIF_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, y, s, "Unexpected end of data");
                ended = true;
            } else {
                DEFLATE_read(&ds, row, static_cast<uint32_t>(row_bytes));
                adler = DEFLATE_adler32(adler, row, static_cast<size_t>(row_bytes));
            }
            int32_t stop = 0;
            if (!planar) {
                stop = TIF_row_convert_ex(info, dib, row, row_bytes, raster, info->predictor) != 0 ||
                       IO_raster_set(io, raster, y, raster_bytes) != 0;
            } else {
                TIF_plane_row_convert_ex(info, row, row_bytes, info->bits_per_sample[plane], info->predictor, plane);
                if (plane_row && TIF_plane_samples_put(info, dib, row, row_bytes, 1, 0, plane_row, plane_bytes) != 0) {
                    ended = true;
                    break;
                }
                if (plane_row && info->photometric == 8 && (plane == 1 || plane == 2))
                    lab_plane_unsigned(plane_row, info->width, unit, DIB_channel_depth_get(dib, plane));
                stop = IO_raster_plane_set(io, plane_row ? plane_row : row, y, plane_bytes, plane) != 0;
            }
            if (ended || stop) {
                ended = true;
                ++y;
                break;
            }
        }
        if (!ended) adler_check(&ds, &input, adler, first, s);
        DEFLATE_stream_close(&ds);
        if (ended) break;
    }
    return KR_error_check();
}

int32_t ccitt_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info, bool group4) {
    int64_t t4 = 0;
    TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_T4_OPTIONS, 0), &t4);
    uint32_t code = CCITT_G4;
    if (!group4) {
        if (info->compression == 2)
            code = CCITT_MH;
        else if (t4 & 1)
            code = t4 == 5 ? CCITT_G3_2D_ALIGN : CCITT_G3_2D;
        else
            code = t4 == 4 ? CCITT_G3_EOL_ALIGN : CCITT_G3_EOL;
    }
    const int32_t white = info->photometric == 0 || info->photometric == 4 ? 1 : 0;
    const auto width = static_cast<uint32_t>(info->width);
    const auto height = static_cast<uint32_t>(info->height);
    uint32_t done = 0;
    uint64_t mismatched = 0;  // rows whose codes did not add up to the width, warned once a page
    for (int32_t s = 0; s < info->strip_count && done < height; ++s) {
        const uint32_t rows = std::min<uint32_t>(static_cast<uint32_t>(info->rows_per_strip), height - done);
        const int64_t count = strip_bytes(info, s);
        const bool known = group4 ? count >= 10 : count > 0;
        const int32_t capacity =
            known ? static_cast<int32_t>(std::min<int64_t>(count, CCITT_INPUT_BUFFER)) : CCITT_INPUT_BUFFER;
        auto* buffer = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, static_cast<uint64_t>(capacity) + 8));
        if (!buffer) {
            TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, group4 ? 65 : 70, count);
            done += rows;
            continue;
        }
        const int64_t at = strip_position(info, s);
        if (at >= 0 && IO_seek(io, at, OS_SEEK_BEGIN) < 0) break;
        int32_t read = 0;
        if (known) read = std::max(0, IO_read(io, buffer, capacity));
        // Each Group 3 strip is decoded within its own bytes: what follows it (the next strip, fill
        // bytes) is no part of its rows, nor of the search for an EOL after its last row.
        const int32_t limit = known && !group4 ? static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)) : 0;
        switch (code) {
            case CCITT_G3_2D:
            case CCITT_G3_2D_ALIGN:
                CCITT_decode_2D(io, tag, buffer, capacity, width, rows, height, done, info->fill_order, code, white, 2,
                                read, limit);
                break;
            case CCITT_G4:
                CCITT_decode_G4(io, tag, buffer, capacity, width, rows, height, done, info->fill_order, code, white,
                                read, known ? static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)) : 0);
                break;
            default:
                CCITT_decode_1D(io, tag, buffer, capacity, width, rows, height, done, info->fill_order, code, white,
                                read, s == 0 ? 1 : 0, limit, 0);
                break;
        }
        mismatched += CCITT_short_rows_get();
        KR_MEMM_FREE(tag, buffer);
        done += rows;
        if (KR_error_check() != 0) break;
    }
    CCITT_row_length_warn(mismatched, width);
    return KR_error_check();
}

// The strips through the outside LZW component, which delivers the rows itself.
using lzw_fn = int32_t (*)(IO_context*, TIF_INFO*, KR_memm_tag, PXDIB*, uint32_t, int32_t, int32_t, int32_t, int32_t,
                           int16_t*, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t*, uint32_t*, int32_t);

int32_t lzw_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info, PXDIB* dib) {
    comm_direct_fn direct = nullptr;
    const int32_t before = KR_err_count_get();
    if (!TIF_lzw_attach() || iPX_comm_entry_request("LZW.TIF_Proc_LZW_Comp", &direct) != 0 || !direct) {
        // The component's own record of the failed request says less than this one.
        KR_err_records_drop_to(before);
        return TIF_ERR_TEXT(-3700, 0, 0, "LZW component is required to decode this image");
    }
    int64_t predictor = 1;
    TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_PREDICTOR, 0), &predictor);
    const int32_t n = std::max(info->offset_count, 1);
    auto* offsets = static_cast<uint32_t*>(KR_MEMM_ALLOC(tag, sizeof(uint32_t) * n));
    auto* counts = static_cast<uint32_t*>(KR_MEMM_ALLOC(tag, sizeof(uint32_t) * n));
    if (!offsets || !counts) return TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, n * 4);
    for (int32_t i = 0; i < n; ++i) {
        offsets[i] = info->strip_offsets && i < info->offset_count ? info->strip_offsets[i] : 0;
        counts[i] = info->strip_byte_counts && i < info->offset_count ? info->strip_byte_counts[i] : 0;
    }
    reinterpret_cast<lzw_fn>(direct)(io, info, tag, dib, info->base_offset, info->planar, info->photometric,
                                     info->fill_order, static_cast<int32_t>(predictor), info->bits_per_sample,
                                     info->samples, info->extra_count, info->rows_per_strip, info->strip_count,
                                     info->strips_per_plane, offsets, counts, info->offset_count);
    KR_MEMM_FREE(tag, offsets);
    KR_MEMM_FREE(tag, counts);
    return KR_error_check();
}

// The strips through the outside ABIC component, which delivers each strip's rows itself.
int32_t abic_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info, PXDIB* dib) {
    const int32_t white = info->photometric == 0 || info->photometric == 4 ? 1 : 0;
    for (int32_t s = 0; s < info->strip_count; ++s) {
        const int64_t at = strip_position(info, s);
        if (at >= 0) IO_seek(io, at, OS_SEEK_BEGIN);
        comm_direct_fn direct = nullptr;
        const int32_t before = KR_err_count_get();
        if (iPX_comm_entry_request(IOCA_ABIC_FUNCTION, &direct) != 0 || !direct) {
            KR_err_records_drop_to(before);
            TIF_ERR(KR_E_PX_ABIC_EXTENSION_NOT_LOADED, 16, 0);
            continue;
        }
        const int64_t bytes = std::max<int64_t>(strip_bytes(info, s), 0);
        reinterpret_cast<IOCA_abic_fn>(direct)(io, info->compression, tag, dib, bytes, 0, 0, white);
        if (KR_error_check() != 0) break;
    }
    return KR_error_check();
}

// IOCA strips: each strip is an image segment the IOCA reader decodes. The page is made once, of
// the whole page's height in the layout the first strip's reader asks for; every strip's rows go
// to the page after the rows of the strips before it.
struct ioca_strips {
    IO_context* io;
    IO_DIB_create_fn create, runends_create;
    IO_raster_set_fn raster_set;
    void* load_user;
    void* raster_user;
    int64_t width, height;
    int64_t first_row = 0;
    int32_t made = 0;  // 0 nothing yet, 1 packed rows, 2 run-ends rows
};

int32_t ioca_strip_page(ioca_strips* s, PXDIB* strip, int32_t kind) {
    if (DIB_width_get(strip) != s->width) return TIF_ERR(KR_E_INVALID_FILE_HEADER, DIB_width_get(strip), s->width);
    if (s->made != 0) return s->made == kind ? 0 : TIF_ERR(KR_E_TIFF_COMPRESSION_NOT_SUPPORTED, 90, 32777);
    PXResolution r{};
    DIB_resolution_get(strip, &r);
    PXDIB* page = nullptr;
    if (DIB_info_create_cnvt_res(&page, s->width, s->height, static_cast<int32_t>(DIB_bit_depth_get(strip)),
                                 DIB_old_core_compression_get(strip), &r) != 0 ||
        !page) {
        DIB_info_delete(page);
        return TIF_ERR(KR_E_CANT_SETUP_DIB_HEADER, s->width, s->height);
    }
    const PXRGBQuad* from = DIB_palette_pointer_get(strip);
    if (from && (DIB_palette_pointer_get(page) || DIB_palette_alloc(page) == 0)) {
        PXRGBQuad* to = DIB_palette_pointer_get(page);
        const int64_t n = std::min(DIB_palette_entries_get(strip), DIB_palette_entries_get(page));
        for (int64_t i = 0; to && i < n; ++i) to[i] = from[i];
    }
    const int32_t rc = kind == 2 ? s->runends_create(s->load_user, page) : s->create(s->load_user, page);
    DIB_info_delete(page);
    s->made = kind;
    return rc;
}

int32_t ioca_create_cb(void* user, PXDIB* info) { return ioca_strip_page(static_cast<ioca_strips*>(user), info, 1); }
int32_t ioca_runends_create_cb(void* user, PXDIB* info) {
    return ioca_strip_page(static_cast<ioca_strips*>(user), info, 2);
}
int32_t ioca_raster_set_cb(void* user, const void* row, int64_t index, int64_t bytes) {
    auto* s = static_cast<ioca_strips*>(user);
    const int64_t at = s->first_row + index;
    if (at < 0 || at >= s->height) return 0;
    return s->raster_set(s->raster_user, row, at, bytes);
}

int32_t ioca_read(IO_context* io, TIF_INFO* info) {
    if (!IOCA_read)
        return TIF_ERR_TEXT(KR_E_TIFF_COMPRESSION_NOT_SUPPORTED, 90, 32777, "TIFF compression is not supported");
    if (!io->DIB_create_cb || !io->runends_DIB_create_cb || !io->raster_set_cb) return 0;
    ioca_strips s{io,
                  io->DIB_create_cb,
                  io->runends_DIB_create_cb,
                  io->raster_set_cb,
                  io->load_user,
                  io->raster_set_user,
                  info->width,
                  info->height};
    io->load_user = &s;
    io->raster_set_user = &s;
    io->DIB_create_cb = ioca_create_cb;
    io->runends_DIB_create_cb = ioca_runends_create_cb;
    io->raster_set_cb = ioca_raster_set_cb;
    const int64_t rows = info->rows_per_strip > 0 ? info->rows_per_strip : info->height;
    for (int32_t n = 0; n < std::max(info->strip_count, 1); ++n) {
        const int64_t at = strip_position(info, n);
        if (at < 0) break;
        IO_seek(io, at, OS_SEEK_BEGIN);
        s.first_row = n * rows;
        if (s.first_row >= info->height) break;
        IOCA_read(io, nullptr, 1, 1, nullptr);
        if (KR_error_check() != 0) break;
    }
    io->DIB_create_cb = s.create;
    io->runends_DIB_create_cb = s.runends_create;
    io->raster_set_cb = s.raster_set;
    io->load_user = s.load_user;
    io->raster_set_user = s.raster_user;
    return KR_error_check();
}

// The most bytes of rows one stored byte decodes into, by compression; 0 where the strips' bytes
// do not bound the page here (CCITT data has its own check; JPEG, ABIC and IOCA strips are bounded
// by the stream's length alone).
int64_t rows_per_stored_byte_most(uint16_t compression) {
    switch (compression) {
        case 1: return 1;
        // PackBits: a run of at most 128 bytes takes two bytes.
        case 32773: return 64;
        // ThunderScan: a run byte repeats at most 63 four-bit pixels.
        case 32809: return 32;
        // LZW: a code of 9 to 12 bits names one entry of the table, no entry longer than 4096
        // bytes, so a 12-bit code stands for the most: 4096 bytes in 12 bits, under 2731 a byte.
        case 5: return 2731;
        // Deflate: a match copies at most 258 bytes for a length code and a distance code of a bit
        // each at least (a literal takes a bit for a byte): 258 bytes in 2 bits, 1032 a byte.
        case 8:
        case 32946: return 1032;
        default: return 0;
    }
}

// The bytes strip or tile index can hold: its byte count, cut at the end of the stream (a count
// the file does not give, or gives as 0, reaches to the end, as the readers take it; so does the
// count of an uncompressed page's only strip, which the reader reads row by row whatever it says
// and libtiff takes as bogus when it is short of the rows).
int64_t strip_bytes_held(const TIF_INFO* info, int64_t index, int64_t stream_length, bool to_end) {
    const int64_t at = strip_position(info, index);
    if (at < 0 || at >= stream_length) return 0;
    const int64_t available = stream_length - at;
    const int64_t count = strip_bytes(info, index);
    return count > 0 && !to_end ? std::min(count, available) : available;
}

// Refuses (-2051), before the page is made, a page that its strips or tiles could never fill: the
// bytes the read takes its rows from, at the most rows a byte of the compression decodes into, must
// reach the page's stored rows; CCITT pages go through the codec's check of their one-dimensional
// rows. A page the data could fill but does not is read as far as the data goes.
// tiles: a tiled page described whole, whose every named tile the stitch reads, each by its count.
int32_t strips_budget_check(IO_context* io, const TIF_INFO* info, const PXDIB* dib, uint16_t compression, int64_t t4,
                            bool tiles = false) {
    const bool ccitt = compression == 2 || compression == 3;
    const int64_t per_byte = rows_per_stored_byte_most(compression);
    if (!ccitt && per_byte == 0) return 0;
    const int64_t length = IO_stream_length_get(io);
    if (length < 0 || info->width <= 0 || info->height <= 0) return 0;
    // The strips or tiles the read takes, plane by plane: a tile's planes lie strips_per_plane
    // offsets apart, as whole planes' strips do.
    const bool planar = info->planar == 2 && info->samples > 1 && !ccitt;
    const int64_t planes = planar && !tiles ? info->samples : 1;
    const int64_t per_plane = tiles         ? std::max(info->offset_count, 1)
                              : info->tiled ? 1
                                            : std::max<int64_t>(planar ? info->strips_per_plane : info->strip_count, 1);
    const bool one_strip = !tiles && planes * per_plane == 1;
    int64_t held = 0;
    for (int64_t p = 0; p < planes; ++p) {
        for (int64_t k = 0; k < per_plane; ++k) {
            held = px_checked_add(held, strip_bytes_held(info, p * std::max(info->strips_per_plane, 1) + k, length,
                                                         compression == 1 && one_strip));
        }
    }
    if (ccitt) {
        // Every row of modified Huffman and one-dimensional Group 3 data; with the two-dimensional
        // option the first row of each strip.
        const int64_t rows_per_strip = std::max<int64_t>(info->rows_per_strip, 1);
        const int64_t strips = std::min<int64_t>(per_plane, (info->height + rows_per_strip - 1) / rows_per_strip);
        const bool two_dimensional = compression == 3 && (t4 & 1);
        return CCITT_page_budget_check(dib, two_dimensional ? strips : info->height, held);
    }
    // The stored rows, plane by plane; YCbCr rows hold at least a luma sample a pixel, however
    // their chroma is subsampled.
    int64_t needed = 0;
    for (int64_t p = 0; p < (planar ? info->samples : 1); ++p) {
        const int64_t bits = planar || info->photometric == 6 ? info->bits_per_sample[p] : info->total_bits;
        const int64_t row_bits = px_checked_mul(info->width, std::max<int64_t>(bits, 1));
        const int64_t row = row_bits < 0 ? -1 : row_bits / 8 + (row_bits % 8 != 0);
        needed = px_checked_add(needed, px_checked_mul(row, info->height));
    }
    if (one_strip && compression == 1 && strip_bytes(info, 0) > 0 && strip_bytes(info, 0) < needed)
        TIF_WARN(KR_E_CANT_READ_HEADER, strip_bytes(info, 0), needed,
                 "The strip's byte count is short of its rows; the rows after its offset are read");
    const int64_t page_row = IO_raster_size_get(dib);
    const int64_t page_bytes = page_row > 0 ? px_checked_mul(page_row, info->height) : -1;
    if (page_bytes >= 0 && page_bytes <= IO_BUDGET_FLOOR) return 0;
    const int64_t most = px_checked_mul(held, per_byte);
    if (needed >= 0 && (most < 0 || most >= needed)) return 0;
    char text[240];
    std::snprintf(text, sizeof text,
                  "A page of %" PRId64 " x %" PRId64 " pixels needs %" PRId64 " bytes of rows; its strips hold %" PRId64
                  " bytes, which decode into %" PRId64 " at most",
                  info->width, info->height, needed, held, most);
    return TIF_ERR_TEXT(KR_E_CANT_READ_PIXEL_DATA, needed, held, text);
}

}  // namespace

bool TIF_compression_decoded(uint16_t compression) {
    // The compressions TIF_decode_dispatch reads (32780 makes the page and reads nothing).
    switch (compression) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 32010:
        case 32773:
        case 32776:
        case 32777:
        case 32778:
        case 32780:
        case 32809:
        case 32946: return true;
        default: return false;
    }
}

int32_t TIF_compression_refuse(uint16_t compression) {
    return TIF_ERR_TEXT(KR_E_TIFF_COMPRESSION_NOT_SUPPORTED, 90, compression, "TIFF compression is not supported");
}

namespace {

// Whether the page's YCbCr samples are turned into RGB after the codec (TIF_ycbcr_read): three
// 8-bit samples, chunky or in planes, uncompressed, PackBits or Deflate. Uncompressed chunky pages
// of other depths keep the reading they had.
bool ycbcr_converted(const TIF_INFO* info) {
    if (info->photometric != 6 || info->samples != 3) return false;
    const bool eight = info->bits_per_sample[0] == 8 && info->bits_per_sample[1] == 8 && info->bits_per_sample[2] == 8;
    switch (info->compression) {
        case 1: return info->planar != 2 || eight;
        case 8:
        case 32946:
        case 32773: return eight;
        default: return false;
    }
}

// A YCbCr page the conversion takes is read as RGB (true); any other page is left to the caller's
// own decoder (false).
bool ycbcr_page_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info, PXDIB* dib) {
    if (!ycbcr_converted(info)) return false;
    int32_t h = 1, v = 1;
    if (TIF_ycbcr_subsampling(info, &h, &v) == 0) TIF_ycbcr_read(io, tag, info, dib, h, v);
    return true;
}

// Bytes of raster one stream byte can stand for where the strips do not bound the stored rows:
// a header cannot make the reader allocate a page that its data could never fill.
int64_t raster_per_stream_byte(const TIF_INFO* info) {
    switch (info->compression) {
        // A JPEG block of 64 samples takes at least a bit or two; lossless, a bit a sample.
        case 6:
        case 7: return 1024;
        // CCITT: every row takes at least a byte of input (an EOL code), whatever its width.
        default: return std::max<int64_t>(64, (info->width + 7) / 8);
    }
}

}  // namespace

int32_t TIF_stitched_page_check(IO_context* io, TIF_INFO* info, const PXDIB* dib) {
    const int64_t grid = TIF_tiles_per_plane(info);
    if (grid <= 0 || !dib) return KR_error_check();
    const int64_t named = TIF_tiles_named(info);
    if (named == 0)
        return TIF_ERR_TEXT(KR_E_TIFF_REQUIRED_INFORMATION_MISSING, 0, grid, "The file names no place for any tile");
    // The tiles the file names are read; the others are left as a strip past the data leaves its rows.
    if (named < grid)
        TIF_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, named, grid,
                 "The file names fewer tiles than the page's tile grid holds; the others are left blank");
    const uint16_t compression = info->compression;
    if (rows_per_stored_byte_most(compression) != 0) {
        int64_t t4 = 0;
        TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_T4_OPTIONS, 0), &t4);
        return strips_budget_check(io, info, dib, compression, t4, true);
    }
    if (!TIF_compression_decoded(compression)) return KR_error_check();
    return IO_raster_budget_check(dib, IO_stream_length_get(io), raster_per_stream_byte(info));
}

int32_t TIF_decode_dispatch(IO_context* io, KR_memm_tag tag, const TiffControlBlock* controls, TIF_INFO* info,
                            PXDIB* dib) {
    int64_t t4 = 0;
    TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_T4_OPTIONS, 0), &t4);
    const uint16_t compression = info->compression;
    const bool runends = compression == 2 || compression == 4 || (compression == 3 && !(t4 & 1));
    const int64_t ratio = raster_per_stream_byte(info);
    switch (compression) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 32010:
        case 32773:
        case 32776:
        case 32778:
        case 32780:
        case 32809:
        case 32946: {
            if (strips_budget_check(io, info, dib, compression, t4) != 0) return KR_error_check();
            // Where the strips bound the stored rows, the page is bounded: its samples may unpack
            // into several times the rows' bytes (2-bit grey into 8-bit samples), so a ratio over
            // the page's own bytes would refuse a sound page of highly compressed rows.
            if (rows_per_stored_byte_most(compression) == 0 &&
                IO_raster_budget_check(dib, IO_stream_length_get(io), ratio) != 0)
                return KR_error_check();
            // Readers that hand every row over whole, top to bottom, need no cleared page first.
            const bool whole =
                !ycbcr_converted(info) && (compression == 32773 || compression == 32809 || compression == 5 ||
                                           (compression == 1 && info->photometric != 6) ||
                                           ((compression == 8 || compression == 32946) && info->planar != 2));
            const int32_t rc = runends ? IO_DIB_create_runends(io, dib)
                               : whole ? IO_DIB_create_whole(io, dib)
                                       : IO_DIB_create_ex(io, dib);
            if (rc != 0 || KR_error_check() != 0) return KR_error_check() ? KR_error_check() : rc;
            break;
        }
        case 32777: break;  // the IOCA reader makes the page
        default:
            return TIF_ERR_TEXT(KR_E_TIFF_COMPRESSION_NOT_SUPPORTED, 90, compression,
                                "TIFF compression is not supported");
    }
    switch (compression) {
        case 1:
            if (!ycbcr_page_read(io, tag, info, dib)) TIF_strips_plain_read(io, tag, info, dib);
            break;
        case 2:
        case 3: ccitt_read(io, tag, info, false); break;
        case 4: ccitt_read(io, tag, info, true); break;
        case 5: lzw_read(io, tag, info, dib); break;
        case 6:
        case 7: TIF_JPEG_read(io, controls, info, dib); break;
        case 8:
        case 32946:
            if (!ycbcr_page_read(io, tag, info, dib)) deflate_read(io, tag, info, dib);
            break;
        case 32010:
        case 32778:
            info->compression = IOCA_ABIC_KIND_CONCATENATED;
            abic_read(io, tag, info, dib);
            break;
        case 32776:
            info->compression = IOCA_ABIC_KIND;
            abic_read(io, tag, info, dib);
            break;
        case 32777:
            info->compression = 8;
            ioca_read(io, info);
            break;
        case 32773:
            if (!ycbcr_page_read(io, tag, info, dib)) TIF_packbits_read(io, tag, info, dib);
            break;
        case 32809: TIF_packbits_read(io, tag, info, dib); break;
        default: break;  // 32780: the page stays as created
    }
    if (KR_error_check() != 0) return KR_error_check();
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &info->resolution);
    int64_t orientation = 1;
    TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_ORIENTATION, 0), &orientation);
    IO_attribute_set(io, PX_PAGE_ATTR_ORIENTATION, orientation);
    return KR_error_check();
}
