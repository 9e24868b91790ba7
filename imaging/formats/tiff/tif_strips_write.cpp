// The strip encoders of the TIFF writer: rows fetched from the save side, turned into the page's
// TIFF form (packing, inversion, Lab signs, byte order, fill order, planes, predictor), compressed
// by the page's Compression and written; the strip tables receive each strip's offset and length.
// Tiled pages run the same encoders once per tile, with the save side cutting the tiles.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ccitt.h"
#include "deflate.h"
#include "deflate_encode.h"
#include "io/io_block.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/pixel_access.h"
#include "runtime/comm_manager.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "tif_jpeg.h"
#include "tiff_pvt.h"

namespace {

constexpr uint64_t k4G = uint64_t{1} << 32;

uint8_t reversed(uint8_t v) {
    v = static_cast<uint8_t>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = static_cast<uint8_t>((v & 0xCC) >> 2 | (v & 0x33) << 2);
    return static_cast<uint8_t>((v & 0xAA) >> 1 | (v & 0x55) << 1);
}

void reverse(uint8_t* bytes, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) bytes[i] = reversed(bytes[i]);
}

// Codes into a block of memory through a context of its own, so that the coded bytes can be
// reversed before they reach the stream. The coded length, or -1 when the coder failed.
template <class Code>
int64_t code_into(KR_memm_tag tag, std::vector<uint8_t>& block, Code&& code) {
    IO_context_scope memory;
    IO_mem_IO_set(memory.get(), block.data(), static_cast<int64_t>(block.size()), 0);
    if (code(memory.get()) != 0) return -1;
    (void)tag;
    return IO_mem_file_size_get(memory.get());
}

int32_t unit_of(int32_t bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }

// What every encoder shares: the page record and its row conversion.
struct page_rows {
    IO_context* io;
    KR_memm_tag tag;
    TIF_INFO* info;
    const TiffControlBlock* c;
    const PXDIB* dib;
    uint32_t order;
    int32_t bits;  // of the first sample (all samples of a layout share it)
    int32_t samples;
    std::vector<uint8_t> work;            // the fetched row, unpacked
    std::vector<uint8_t> plane;           // one sample of every pixel
    std::vector<const uint8_t*> fetched;  // rows of the page, where they lie

    int32_t planes() const { return info->planar == 2 ? samples : 1; }

    uint64_t row_bytes(int32_t p) const {
        const uint64_t w = static_cast<uint64_t>(info->width);
        if (p >= 0 && info->planar == 2) return (uint64_t(info->bits_per_sample[p]) * w + 7) / 8;
        return (uint64_t(info->total_bits) * w + 7) / 8;
    }

    uint64_t largest_row() const {
        uint64_t most = row_bytes(-1);
        if (info->planar == 2) {
            most = 0;
            for (int32_t p = 0; p < samples; ++p) most = std::max(most, row_bytes(p));
        }
        return most;
    }

    // Whether a fetched row is already the row in TIFF form but for the predictor and byte order:
    // whole-byte samples of the whole pixel, no Lab signs to change.
    bool in_place(int32_t p, uint64_t dst_bytes) const {
        if (bits != 8 && bits != 16 && bits != 32) return false;
        if (info->photometric == 8 || (p >= 0 && info->planar == 2 && samples > 1)) return false;
        return dst_bytes == static_cast<uint64_t>(info->width) * static_cast<uint64_t>(samples) * unit_of(bits);
    }

    // Whether a fetched row is the stored row byte for byte: nothing to pack, invert, reverse,
    // difference or turn round.
    bool as_fetched(int32_t p, uint64_t dst_bytes) const {
        if (info->invert && (info->photometric <= 1 || info->photometric == 3)) return false;
        if (info->fill_order == 2 && info->compression == 1) return false;
        if (samples == 1 && bits == 1) return true;
        if (!in_place(p, dst_bytes) || info->predictor == 2) return false;
        return order != IO_BYTE_ORDER_MM || bits == 8;
    }

    // Row y of the current page or tile in TIFF form (plane p, or -1 for the whole pixel) into dst.
    int32_t convert(int64_t y, int32_t p, uint8_t* dst, uint64_t dst_bytes) {
        void* fetched = nullptr;
        if (IO_raster_convert_get(io, y, &fetched) != 0 || !fetched) {
            return KR_error_check() ? KR_error_check() : TIFW_ERR(KR_E_CANT_WRITE_PIXEL_DATA, y, 0);
        }
        const auto* src = static_cast<const uint8_t*>(fetched);
        const int64_t w = info->width;
        if (samples == 1 && bits == 1) {
            std::memcpy(dst, src, dst_bytes);
        } else if (in_place(p, dst_bytes)) {
            // Samples of whole bytes, every sample of the pixel: the row is copied once, straight
            // into its place, and the predictor works on it there.
            std::memcpy(dst, src, dst_bytes);
            if (info->predictor == 2) TIF_predictor_apply(dst, static_cast<int64_t>(dst_bytes), bits, samples, order);
            if (order == IO_BYTE_ORDER_MM && (bits == 16 || bits == 32)) {
                iPX_IP_raster_byte_order_change(bits, w * samples, 1, dst);
            }
        } else {
            const int32_t u = unit_of(bits);
            const size_t raw = static_cast<size_t>(w) * samples * u;
            work.assign(src, src + raw);
            if (info->photometric == 8) {
                std::vector<int64_t> depths(info->bits_per_sample, info->bits_per_sample + samples);
                iPX_IP_raster_LAB_unsigned_to_signed(samples, depths.data(), w, work.data());
            }
            if (info->predictor == 2) TIF_predictor_apply(work.data(), static_cast<int64_t>(raw), bits, samples, order);
            const uint8_t* from = work.data();
            int32_t n = samples;
            if (p >= 0 && info->planar == 2 && samples > 1) {
                plane.resize(static_cast<size_t>(w) * u);
                for (int64_t x = 0; x < w; ++x) std::memcpy(&plane[x * u], &work[(x * samples + p) * u], u);
                from = plane.data();
                n = 1;
            }
            if (bits == 8 || bits == 16 || bits == 32) {
                std::memcpy(dst, from, dst_bytes);
            } else {
                std::memset(dst, 0, dst_bytes);
                iPX_IP_raster_pack(w, bits, n, from, dst, static_cast<int64_t>(dst_bytes));
            }
            if (order == IO_BYTE_ORDER_MM && (bits == 16 || bits == 32)) {
                iPX_IP_raster_byte_order_change(bits, w * n, 1, dst);
            }
        }
        if (info->invert && (info->photometric <= 1 || info->photometric == 3)) {
            for (uint64_t i = 0; i < dst_bytes; ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
        }
        // Fill order 2 reverses the bytes as they are stored: packed and LZW data are reversed
        // after coding, as readers undo it before decoding.
        if (info->fill_order == 2 && info->compression == 1) reverse(dst, dst_bytes);
        return 0;
    }

    // Rows [first, first + rows) of a page whose rows stay in place (IO_raster_rows_in_place) and
    // need no change: where they lie when they follow one another in memory, else copied into
    // buffer. Null when a row could not be had.
    const uint8_t* rows_in_page(int64_t first, int64_t rows, uint64_t bytes, uint8_t* buffer) {
        const uint8_t* start = nullptr;
        bool together = true;
        fetched.resize(static_cast<size_t>(rows));
        for (int64_t i = 0; i < rows; ++i) {
            void* row = nullptr;
            if (IO_raster_convert_get(io, first + i, &row) != 0 || !row) {
                if (!KR_error_check()) TIFW_ERR(KR_E_CANT_WRITE_PIXEL_DATA, first + i, 0);
                return nullptr;
            }
            fetched[static_cast<size_t>(i)] = static_cast<const uint8_t*>(row);
            if (i == 0) start = fetched[0];
            together = together && fetched[static_cast<size_t>(i)] == start + static_cast<uint64_t>(i) * bytes;
        }
        if (together && start) return start;
        for (int64_t i = 0; i < rows; ++i) std::memcpy(buffer + i * bytes, fetched[static_cast<size_t>(i)], bytes);
        return buffer;
    }

    int64_t rows_of(int32_t k) const {
        const int64_t first = int64_t{k} * info->rows_per_strip;
        return std::clamp<int64_t>(info->height - first, 0, info->rows_per_strip);
    }

    uint32_t* offset_at(int32_t k, int32_t p) {
        return &info->strip_offsets[k + std::max(p, 0) * info->strips_per_plane];
    }
    uint32_t* count_at(int32_t k, int32_t p) {
        return &info->strip_byte_counts[k + std::max(p, 0) * info->strips_per_plane];
    }
};

int32_t write_failed() { return TIFW_ERR_TEXT(KR_E_CANT_WRITE_PIXEL_DATA, 0, 0, "Can't write pixel data"); }

// Uncompressed rows that need no change, into a stream in memory: each row goes from the page
// straight to its place in the stream, with no block buffer between them; rows of the page that
// lie one after another go in one piece.
int32_t strips_write_as_fetched(page_rows& r) {
    TIF_INFO* info = r.info;
    for (int32_t p = 0; p < r.planes(); ++p) {
        const int32_t plane = info->planar == 2 ? p : -1;
        const uint64_t bytes = r.row_bytes(plane);
        for (int32_t k = 0; k < info->strip_count; ++k) {
            const uint64_t offset = static_cast<uint64_t>(IO_tell(r.io)) - info->base_offset;
            if (TIF_strip_offset_check(offset)) return KR_error_check();
            const int64_t first = int64_t{k} * info->rows_per_strip;
            // Rows of the page itself that follow one another in memory go out in one write.
            const bool in_place = IO_raster_rows_in_place(r.io);
            const uint8_t* run = nullptr;
            uint64_t run_bytes = 0;
            const auto flush = [&] {
                const auto n = static_cast<int32_t>(run_bytes);
                const bool ok = n == 0 || IO_write(r.io, run, n) == n;
                run_bytes = 0;
                return ok;
            };
            for (int64_t i = 0, n = r.rows_of(k); i < n; ++i) {
                void* fetched = nullptr;
                if (IO_raster_convert_get(r.io, first + i, &fetched) != 0 || !fetched) {
                    return KR_error_check() ? KR_error_check() : TIFW_ERR(KR_E_CANT_WRITE_PIXEL_DATA, first + i, 0);
                }
                const auto* row = static_cast<const uint8_t*>(fetched);
                if (in_place && run_bytes && row == run + run_bytes && run_bytes + bytes <= 0x7FFFFFFF) {
                    run_bytes += bytes;
                    continue;
                }
                if (!flush()) return TIFW_ERR(KR_E_CANT_WRITE_PIXEL_DATA, static_cast<int64_t>(bytes), 0);
                run = row;
                run_bytes = bytes;
                // A row of a converter's buffer is gone with the next fetch: it goes out now.
                if (!in_place && !flush()) return TIFW_ERR(KR_E_CANT_WRITE_PIXEL_DATA, static_cast<int64_t>(bytes), 0);
            }
            if (!flush()) return TIFW_ERR(KR_E_CANT_WRITE_PIXEL_DATA, static_cast<int64_t>(bytes), 0);
            const uint64_t count = static_cast<uint64_t>(IO_tell(r.io)) - info->base_offset - offset;
            *r.offset_at(k, plane) = static_cast<uint32_t>(offset);
            if (count >= k4G)
                return TIFW_ERR_TEXT(KR_E_CANT_WRITE_PIXEL_DATA, static_cast<int64_t>(count), 0, TIFW_TOO_BIG_COUNT);
            *r.count_at(k, plane) = static_cast<uint32_t>(count);
        }
    }
    return KR_error_check();
}

int32_t strips_write_raw(page_rows& r) {
    TIF_INFO* info = r.info;
    const bool packbits = info->compression == 32773;
    const uint64_t widest = r.largest_row();
    if (widest == 0 || widest > 0x7FFFFFFF)
        return TIFW_ERR_TEXT(KR_E_CANT_WRITE_PIXEL_DATA, static_cast<int64_t>(widest), 0,
                             "Image is too big to be saved in this format.");
    // A stream in memory takes the rows without a block buffer when they need no change.
    if (!packbits && r.io->mem_base &&
        r.as_fetched(info->planar == 2 ? 0 : -1, r.row_bytes(info->planar == 2 ? 0 : -1)))
        return strips_write_as_fetched(r);
    // Rows reach the stream in blocks of about a megabyte (five rows at least, one when rows are
    // huge).
    const uint64_t rows = std::max<uint64_t>(5, (uint64_t{1} << 20) / widest);
    const uint64_t size = widest * rows <= (64u << 20) ? widest * rows
                          : widest * 5 <= (64u << 20)  ? widest * 5
                                                       : widest;
    IOb_buffer b{};
    if (IOb_init(r.io, r.tag, &b, static_cast<uint32_t>(size), IOB_MODE_WRITE) != 0 || !b.buffer) {
        return KR_error_check() ? KR_error_check()
                                : TIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, r.tag, static_cast<int64_t>(size));
    }
    std::vector<uint8_t> row(packbits ? widest : 0);
    // A PackBits row codes into at most one byte in 128 more than it holds.
    std::vector<uint8_t> coded(packbits && info->fill_order == 2 ? widest + widest / 64 + 16 : 0);
    bool stop = false;
    for (int32_t p = 0; p < r.planes() && !stop; ++p) {
        const int32_t plane = info->planar == 2 ? p : -1;
        const uint64_t bytes = r.row_bytes(plane);
        for (int32_t k = 0; k < info->strip_count && !stop; ++k) {
            const uint64_t offset = static_cast<uint64_t>(IOb_tell64(&b)) - info->base_offset;
            if (TIF_strip_offset_check(offset)) {
                stop = true;
                break;
            }
            const int64_t first = int64_t{k} * info->rows_per_strip;
            for (int64_t i = 0, n = r.rows_of(k); i < n; ++i) {
                if (packbits) {
                    if (r.convert(first + i, plane, row.data(), bytes) != 0) {
                        stop = true;
                        break;
                    }
                    if (info->fill_order != 2) {
                        if (ORb_TIF_encode_packedbits(&b, row.data(), static_cast<uint32_t>(bytes)) != 0) stop = true;
                    } else {
                        const int64_t n = code_into(r.tag, coded, [&](IO_context* memory) {
                            IOb_buffer m{};
                            if (IOb_init(memory, r.tag, &m, 65536, IOB_MODE_WRITE) != 0) return KR_error_check();
                            ORb_TIF_encode_packedbits(&m, row.data(), static_cast<uint32_t>(bytes));
                            return IOb_done(&m);
                        });
                        if (n < 0) {
                            stop = true;
                        } else {
                            reverse(coded.data(), static_cast<uint64_t>(n));
                            if (!IOb_write(&b, coded.data(), static_cast<uint32_t>(n)) && n > 0)
                                stop = true, write_failed();
                        }
                    }
                    if (stop) break;
                } else {
                    uint8_t* dst = IOb_write_get(&b, static_cast<uint32_t>(bytes));
                    if (!dst) {
                        TIFW_ERR(KR_E_CANT_WRITE_PIXEL_DATA, static_cast<int64_t>(bytes), 0);
                        stop = true;
                        break;
                    }
                    if (r.convert(first + i, plane, dst, bytes) != 0) {
                        stop = true;
                        break;
                    }
                }
            }
            const uint64_t count = static_cast<uint64_t>(IOb_tell64(&b)) - info->base_offset - offset;
            *r.offset_at(k, plane) = static_cast<uint32_t>(offset);
            // A byte count of 0 would tell readers the strip is empty: a strip that big is refused.
            if (count >= k4G) {
                TIFW_ERR_TEXT(KR_E_CANT_WRITE_PIXEL_DATA, static_cast<int64_t>(count), 0, TIFW_TOO_BIG_COUNT);
                stop = true;
                break;
            }
            *r.count_at(k, plane) = static_cast<uint32_t>(count);
        }
    }
    IOb_done(&b);
    return KR_error_check();
}

int32_t strips_write_ccitt(page_rows& r, int32_t fltr) {
    TIF_INFO* info = r.info;
    const int32_t fill = info->fill_order == 2 ? CCITT_FILL_LSB : CCITT_FILL_MSB;
    const auto tag = static_cast<uint32_t>(r.tag);
    for (int32_t k = 0; k < info->strip_count; ++k) {
        const int64_t rows = r.rows_of(k);
        const uint64_t offset = static_cast<uint64_t>(IO_tell(r.io)) - info->base_offset;
        if (TIF_strip_offset_check(offset)) break;
        const auto first = static_cast<uint32_t>(int64_t{k} * info->rows_per_strip);
        const bool last = k == info->strip_count - 1;
        const int32_t white = info->invert;
        if (rows > 0) {
            const auto n = static_cast<uint32_t>(rows);
            switch (fltr) {
                case 2: CCITT_encode_1D(r.io, tag, r.dib, fill, CCITT_MH, white, n, first, 0, 0, 0); break;
                case 3:
                    if (r.c->write_class_f) {
                        CCITT_encode_1D(r.io, tag, r.dib, fill, CCITT_G3_EOL_ALIGN, white, n, first, 1, 1, 0);
                    } else {
                        CCITT_encode_1D(r.io, tag, r.dib, fill, CCITT_G3_EOL, white, n, first, 1, 0, last ? 1 : 0);
                    }
                    break;
                case 4: CCITT_encode_G4(r.io, tag, r.dib, fill, CCITT_G4, white, n, first); break;
                case 5:
                    CCITT_encode_2D(r.io, tag, r.dib, fill, CCITT_G3_2D_ALIGN, 2, white, n, first,
                                    last && !r.c->write_class_f ? 1 : 0);
                    break;
                default: return TIFW_ERR(KR_E_TIFF_COMPRESSION_NOT_SUPPORTED, fltr, 0);
            }
        }
        const uint64_t count = static_cast<uint64_t>(IO_tell(r.io)) - info->base_offset - offset;
        *r.offset_at(k, -1) = static_cast<uint32_t>(offset);
        if (count >= k4G)
            return TIFW_ERR_TEXT(KR_E_CANT_WRITE_PIXEL_DATA, static_cast<int64_t>(count), 0, TIFW_TOO_BIG_COUNT);
        *r.count_at(k, -1) = static_cast<uint32_t>(count);
        if (KR_error_check() != 0) break;
    }
    return KR_error_check();
}

using lzw_write_fn = int32_t (*)(IO_context*, KR_memm_tag, const uint8_t*, uint32_t*);

// LZW and Deflate: a whole strip is collected, then compressed in one call. Deflate strips go
// through the caller's encoder, opened on the first strip and kept for the rest.
int32_t strips_write_whole(page_rows& r, lzw_write_fn lzw, DeflateStream& deflate) {
    TIF_INFO* info = r.info;
    const uint64_t strip = uint64_t(info->rows_per_strip) * r.largest_row();
    if (strip >= k4G)
        return TIFW_ERR_TEXT(KR_E_CANT_WRITE_PIXEL_DATA, static_cast<int64_t>(strip), 0,
                             "Image is too big to be saved in this format.");
    auto* buffer = static_cast<uint8_t*>(KR_MEMM_ALLOC(r.tag, std::max<uint64_t>(strip, 1)));
    if (!buffer) return TIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, r.tag, static_cast<int64_t>(strip));
    for (int32_t p = 0; p < r.planes(); ++p) {
        const int32_t plane = info->planar == 2 ? p : -1;
        const uint64_t bytes = r.row_bytes(plane);
        for (int32_t k = 0; k < info->strip_count; ++k) {
            const uint64_t offset = static_cast<uint64_t>(IO_tell(r.io)) - info->base_offset;
            if (TIF_strip_offset_check(offset)) break;
            const int64_t first = int64_t{k} * info->rows_per_strip, rows = r.rows_of(k);
            // Deflate reads rows of the page that need no change where they lie, when they follow
            // one another in memory; other rows are copied into the strip buffer once.
            const uint8_t* data = buffer;
            if (!lzw && r.as_fetched(plane, bytes) && IO_raster_rows_in_place(r.io)) {
                data = r.rows_in_page(first, rows, bytes, buffer);
            } else {
                for (int64_t i = 0; i < rows; ++i) {
                    if (r.convert(first + i, plane, buffer + i * bytes, bytes) != 0) break;
                }
            }
            if (KR_error_check() != 0 || !data) break;
            *r.offset_at(k, plane) = static_cast<uint32_t>(offset);
            uint32_t count = static_cast<uint32_t>(uint64_t(rows) * bytes);
            if (count == 0) continue;
            if (lzw && info->fill_order == 2) {
                // LZW codes grow a strip by at most half again.
                std::vector<uint8_t> coded(uint64_t{count} + count / 2 + 4096);
                const int64_t n =
                    code_into(r.tag, coded, [&](IO_context* memory) { return lzw(memory, r.tag, buffer, &count); });
                if (n < 0) break;
                if (n > 0x7FFFFFFF) {
                    TIFW_ERR_TEXT(KR_E_CANT_WRITE_PIXEL_DATA, n, 0, TIFW_TOO_BIG_COUNT);
                    break;
                }
                reverse(coded.data(), static_cast<uint64_t>(n));
                if (IO_write(r.io, coded.data(), static_cast<int32_t>(n)) != n) {
                    write_failed();
                    break;
                }
                count = static_cast<uint32_t>(n);
            } else if (lzw) {
                lzw(r.io, r.tag, buffer, &count);
            } else {
                TIF_deflate_strip_write(r.io, r.tag, data, &count, &deflate);
            }
            if (KR_error_check() != 0) break;
            *r.count_at(k, plane) = count;
        }
        if (KR_error_check() != 0) break;
    }
    KR_MEMM_FREE(r.tag, buffer);
    return KR_error_check();
}

int32_t encode(page_rows& r, int32_t fltr, lzw_write_fn lzw, DeflateStream& deflate) {
    switch (r.info->compression) {
        case 1:
        case 32773: return strips_write_raw(r);
        case 2:
        case 3:
        case 4: return strips_write_ccitt(r, fltr);
        case 5: return strips_write_whole(r, lzw, deflate);
        case 8: return strips_write_whole(r, nullptr, deflate);
        case 6:
        case 7: return TIF_strips_write_JPEG(r.io, r.tag, r.info, r.c, r.dib);
        default: return TIFW_ERR(KR_E_INVALID_COMPRESSION_2080, r.info->compression, 0);
    }
}

}  // namespace

int32_t TIF_predictor_apply(uint8_t* row, int64_t length, int32_t bits, int32_t samples, uint32_t) {
    if (bits == 4) return TIFW_ERR(KR_E_NOT_IMPLEMENTED, bits, 0);
    if (bits == 8) {
        for (int64_t i = length - 1; i >= samples; --i) row[i] = static_cast<uint8_t>(row[i] - row[i - samples]);
    } else if (bits == 16) {
        auto* v = reinterpret_cast<uint16_t*>(row);
        for (int64_t i = length / 2 - 1; i >= samples; --i) v[i] = static_cast<uint16_t>(v[i] - v[i - samples]);
    }
    return 0;
}

int32_t ORb_TIF_encode_packedbits(IOb_buffer* b, const uint8_t* bytes, uint32_t length) {
    const int64_t n = length;
    int64_t i = 0;
    while (i < n) {
        if (n - i >= 3 && bytes[i] == bytes[i + 1]) {
            int64_t run = 2;
            while (i + run < n && run < 128 && bytes[i + run] == bytes[i]) ++run;
            if (!IOb_byte_write(b, static_cast<uint8_t>(1 - run)) || !IOb_byte_write(b, bytes[i]))
                return write_failed();
            i += run;
            continue;
        }
        // A literal takes bytes up to a run of three, 127 of them, or the row's last byte, which
        // goes on its own.
        const int64_t start = i;
        while (i < n - 1 && i - start < 127) {
            if (i + 2 < n && bytes[i] == bytes[i + 1] && bytes[i + 1] == bytes[i + 2]) break;
            ++i;
        }
        if (i == start) ++i;
        const auto literal = static_cast<uint32_t>(i - start);
        if (!IOb_byte_write(b, static_cast<uint8_t>(literal - 1)) || !IOb_write(b, bytes + start, literal))
            return write_failed();
    }
    return 0;
}

int32_t TIF_deflate_strip_write(IO_context* io, KR_memm_tag tag, const uint8_t* bytes, uint32_t* count,
                                DeflateStream* kept) {
    if (*count == 0) return TIFW_ERR(KR_E_INTERNAL_ERROR_OCCURRED, 0, 0);
    const int64_t start = IO_tell(io);
    DeflateStream own{};
    DeflateStream& ds = kept ? *kept : own;
    // Blocks of 16384 symbols (symbol and block buffers of 64 KiB each). A kept encoder that has
    // written a strip before is attached again, its tables and buffers as they are.
    int64_t result = ds.mode == DEFLATE_MODE_ENCODER && ds.encoder
                         ? DEFLATE_encoder_restart(&ds, io)
                         : DEFLATE_stream_open(&ds, io, DEFLATE_MODE_ENCODER, 6, 15, 16384, 5);
    DeflateSource source;
    if (result == 0) {
        DEFLATE_source_init(&source, tag, 0, 0, 0, 0, nullptr, nullptr, bytes, *count);
        ds.source = &source;
        if (!IOb_byte_write(&ds.iob, 0x78) || !IOb_byte_write(&ds.iob, 0xDA)) result += write_failed();
        if (result == 0) result += DEFLATE_compress(&ds, nullptr);
        const uint32_t adler = DEFLATE_adler32(1, bytes, *count);
        for (int shift = 24; result == 0 && shift >= 0; shift -= 8) {
            if (!IOb_byte_write(&ds.iob, static_cast<uint8_t>(adler >> shift))) result += write_failed();
        }
    }
    ds.source = nullptr;
    // Every byte of the strip goes to io before its length is taken; a failed encoder is not kept.
    if (kept && result == 0) result += DEFLATE_encoder_finish(&ds);
    if (!kept || result != 0) result += DEFLATE_stream_close(&ds);
    if (result != 0 && KR_error_check() == 0) return write_failed();
    if (KR_error_check() != 0) return KR_error_check();
    const uint64_t written = static_cast<uint64_t>(IO_tell(io) - start);
    if (written >= k4G)
        return TIFW_ERR_TEXT(KR_E_CANT_WRITE_PIXEL_DATA, static_cast<int64_t>(written), 0, TIFW_TOO_BIG_COUNT);
    *count = static_cast<uint32_t>(written);
    return 0;
}

int32_t TIF_raster_write(IO_context* io, KR_memm_tag tag, TIF_INFO* info, const TiffControlBlock* c, const PXDIB* dib,
                         const PXRGBQuad*, int32_t fltr) {
    uint32_t order = IO_BYTE_ORDER_II;
    IO_byte_order_get(io, &order);
    if (info->compression != 8 && c->fill_order != 1) info->fill_order = 2;
    lzw_write_fn lzw = nullptr;
    if (info->compression == 5) {
        comm_direct_fn direct = nullptr;
        const int32_t before = KR_err_count_get();
        if (!TIF_lzw_attach() || iPX_comm_entry_request("LZW.TIFF_LZW_Write", &direct) != 0 || !direct) {
            // The component's own record of the failed request says less than this one.
            KR_err_records_drop_to(before);
            return TIFW_ERR_TEXT(-3700, 0, 0, "LZW component is required to encode this image");
        }
        lzw = reinterpret_cast<lzw_write_fn>(direct);
    }
    page_rows r{io, tag, info, c, dib, order, info->bits_per_sample[0], info->samples, {}, {}, {}};
    // One Deflate encoder serves every strip and tile of the page: its tables and buffers are set
    // up once.
    DeflateStream deflate{};
    if (!info->tiled) {
        encode(r, fltr, lzw, deflate);
    } else {
        const int32_t stride = info->strips_per_plane;
        uint32_t* offsets = info->strip_offsets;
        uint32_t* counts = info->strip_byte_counts;
        const int64_t width = info->width, height = info->height;
        const int32_t strips = info->strip_count;
        FC_layout_ex_fn factory = TIF_save_layouts_get;
        if (IO_tile_mode_set(io, 1, static_cast<uint32_t>(c->tile_width), static_cast<uint32_t>(c->tile_height),
                             factory, const_cast<TiffControlBlock*>(c), fltr) == 0 &&
            IO_tile_current_set(io, 0, 0, 0)) {
            info->strip_count = 1;
            for (int32_t t = 0; t < stride; ++t) {
                PXDIB* tile = nullptr;
                if (IO_DIB_convert_get(io, &tile, nullptr, nullptr, 0) != 0 || !tile) {
                    DIB_info_delete(tile);
                    break;
                }
                info->width = DIB_width_get(tile);
                info->height = DIB_height_get(tile);
                info->rows_per_strip = static_cast<int32_t>(info->height);
                info->strip_offsets = offsets + t;
                info->strip_byte_counts = counts + t;
                r.dib = tile;
                encode(r, fltr, lzw, deflate);
                DIB_info_delete(tile);
                IO_byte_order_set(io, order);
                uint32_t column = 0, row = 0;
                if (KR_error_check() != 0 || !IO_tile_next(io, &column, &row)) break;
            }
        }
        IO_tile_mode_set(io, 0, 0, 0, nullptr, nullptr, 0);
        info->strip_offsets = offsets;
        info->strip_byte_counts = counts;
        info->strip_count = strips;
        info->width = width;
        info->height = height;
        info->rows_per_strip = static_cast<int32_t>(c->tile_height);
    }
    // A record never opened is all zeros (mode encoder, no encoder) and holds nothing to free.
    if (deflate.mode == DEFLATE_MODE_ENCODER && deflate.encoder) DEFLATE_stream_close(&deflate);
    IO_byte_order_set(io, order);
    return KR_error_check();
}
