// The PNG image data decoder: the IDAT chunks feed one zlib stream into the Deflate decoder; each
// row is unfiltered, converted to the layout of the DIB being loaded (alpha composited over the
// background when it is not kept) and handed over with IO_raster_set. Adam7 images keep only
// their even rows in memory; the odd rows of the last pass are handed over as they come.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "deflate.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "png_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

constexpr uint32_t kIDAT = 0x49444154;
constexpr uint32_t kFeedSize = 32768;

// The input side: the data of consecutive IDAT chunks, read through the reader's block buffer.
// Each chunk's CRC is computed over the bytes as they pass and checked when its CRC is read.
struct idat_feeder {
    IOb_buffer* b;
    uint32_t chunk_left;
    bool crc_pending;
    bool done;
    uint32_t crc;      // the register over the current chunk's type and data
    int64_t chunk_at;  // the current chunk's position
    int64_t bad_at;    // the first chunk whose CRC did not match (-1: none)
    uint32_t bad_crc;  // the CRC that chunk carried
};

constexpr uint8_t kIdatType[4] = {'I', 'D', 'A', 'T'};

// Up to capacity bytes of image data, crossing chunk boundaries; 0 at the end of the image data.
uint32_t feed(idat_feeder* f, uint8_t* destination, uint32_t capacity) {
    IOb_buffer* b = f->b;
    uint32_t done = 0;
    while (done < capacity && !f->done) {
        if (f->chunk_left == 0) {
            // The decoder reads ahead of what it needs: a file that ends after the image data
            // (without its last CRC or IEND) is not an error here. Rows that are really missing
            // make the decode fail when they are taken.
            uint32_t crc = 0;
            if (f->crc_pending && b->end - IOb_tell64(b) < 4) {
                f->done = true;
                break;
            }
            if (f->crc_pending && IOb_dword_read(b, &crc) && crc != (f->crc ^ 0xFFFFFFFFu) && f->bad_at < 0) {
                f->bad_at = f->chunk_at;
                f->bad_crc = crc;
            }
            f->crc_pending = false;
            const int64_t position = IOb_tell64(b);
            if (b->end - position < 8) {
                f->done = true;
                break;
            }
            uint32_t length = 0, type = 0;
            if (!IOb_dword_read(b, &length) || !IOb_dword_read(b, &type) || length > 0x7FFFFFFFu) {
                KR_ERR(KR_E_CANT_READ_FILE, position, length);
                f->done = true;
                break;
            }
            if (type != kIDAT) {
                IOb_seek64(b, position, 0);
                f->done = true;
                break;
            }
            f->chunk_left = length;
            f->crc_pending = true;
            f->crc = DEFLATE_crc32_update(0xFFFFFFFFu, kIdatType, 4);
            f->chunk_at = position;
            continue;
        }
        const uint32_t want = std::min(capacity - done, f->chunk_left);
        uint32_t got = 0;
        const uint8_t* p = IOb_read_get_ex(b, std::min(want, IOb_buffer_size_get(b)), &got);
        if (!p || got == 0) {
            KR_ERR(KR_E_CANT_READ_FILE, IOb_tell64(b), f->chunk_left);
            f->done = true;
            break;
        }
        std::memcpy(destination + done, p, got);
        f->crc = DEFLATE_crc32_update(f->crc, destination + done, got);
        IOb_seek64(b, got, 1);
        done += got;
        f->chunk_left -= got;
    }
    return done;
}

uint32_t deflate_feed(DeflateStream* s, uint8_t* buffer, uint32_t capacity) {
    return feed(static_cast<idat_feeder*>(s->input_user), buffer, capacity);
}

// ---- conversion -----------------------------------------------------------------------------------------

enum class conversion { direct, swap16, expand2, grey_alpha8, grey_alpha16, rgba8, rgba16 };

conversion conversion_for(const PngReadState& st, int32_t keep_alpha) {
    const uint8_t d = st.bit_depth;
    switch (st.color_type) {
        case PNG_COLOR_GREY:
        case PNG_COLOR_PALETTE: return d == 2 ? conversion::expand2 : d == 16 ? conversion::swap16 : conversion::direct;
        case PNG_COLOR_RGB: return d == 16 ? conversion::swap16 : conversion::direct;
        case PNG_COLOR_GREY_ALPHA:
            if (keep_alpha) return d == 16 ? conversion::swap16 : conversion::direct;
            return d == 16 ? conversion::grey_alpha16 : conversion::grey_alpha8;
        default:
            if (keep_alpha) return d == 16 ? conversion::swap16 : conversion::direct;
            return d == 16 ? conversion::rgba16 : conversion::rgba8;
    }
}

inline void put16(uint8_t* p, uint32_t v) {
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}

// Writes the DIB form of n pixels of the unfiltered row src into dst (unless direct).
void convert(conversion kind, const uint8_t* src, uint8_t* dst, uint64_t n, uint64_t row_bytes, const uint16_t* bg) {
    switch (kind) {
        case conversion::direct: break;
        case conversion::swap16:
            for (uint64_t i = 0; i + 1 < row_bytes; i += 2) put16(dst + i, load_be16(src + i));
            break;
        case conversion::expand2:
            // Four 2-bit samples of a byte become two bytes of two 4-bit samples each.
            for (uint64_t i = 0; i < (n + 3) / 4; ++i) {
                const uint8_t v = src[i];
                dst[2 * i] = static_cast<uint8_t>((v >> 6 & 3) << 4 | (v >> 4 & 3));
                if (2 * i + 1 < (n + 1) / 2) dst[2 * i + 1] = static_cast<uint8_t>((v >> 2 & 3) << 4 | (v & 3));
            }
            break;
        case conversion::grey_alpha8:
            for (uint64_t i = 0; i < n; ++i) {
                const uint32_t g = src[2 * i], a = src[2 * i + 1];
                dst[i] = static_cast<uint8_t>((g * a + (255 - a) * bg[0]) / 255);
            }
            break;
        case conversion::grey_alpha16:
            for (uint64_t i = 0; i < n; ++i) {
                const uint32_t g = load_be16(src + 4 * i), a = load_be16(src + 4 * i + 2);
                put16(dst + 2 * i, g * a / 65535 + (65535 - a) * bg[0] / 65535);
            }
            break;
        case conversion::rgba8:
            for (uint64_t i = 0; i < n; ++i) {
                const uint32_t a = src[4 * i + 3];
                for (int c = 0; c < 3; ++c) {
                    dst[3 * i + c] = static_cast<uint8_t>(src[4 * i + c] * a / 255 + bg[c] * (255 - a) / 255);
                }
            }
            break;
        case conversion::rgba16:
            for (uint64_t i = 0; i < n; ++i) {
                const uint32_t a = load_be16(src + 8 * i + 6);
                for (int c = 0; c < 3; ++c) {
                    put16(dst + 6 * i + 2 * c,
                          load_be16(src + 8 * i + 2 * c) * a / 65535 + (65535 - a) * bg[c] / 65535);
                }
            }
            break;
    }
}

// ---- filters ----------------------------------------------------------------------------------------------

// The Paeth predictor of PNG 1.2 with its tie order (left, above, upper left), without branches on
// the data where the compiler can.
inline uint8_t paeth(int a, int b, int c) {
    const int p = b - c;
    const int q = a - c;
    int pa = std::abs(p);
    const int pb = std::abs(q);
    const int pc = std::abs(p + q);
    if (pb < pa) {
        pa = pb;
        a = b;
    }
    if (pc < pa) a = c;
    return static_cast<uint8_t>(a);
}

// Undoes the filter of row (n bytes after the filter byte) with prev the previous unfiltered row;
// BPP bytes per complete pixel (0: given at run time).
template <uint64_t BPP>
void unfilter_bpp(uint8_t type, uint8_t* row, const uint8_t* prev, uint64_t n, uint64_t run_bpp) {
    const uint64_t bpp = BPP ? BPP : run_bpp;
    const uint64_t head = std::min(bpp, n);
    switch (type) {
        case 1:
            for (uint64_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
            break;
        case PNG_COLOR_RGB:
            for (uint64_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
            break;
        case PNG_COLOR_PALETTE:
            for (uint64_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + (prev[i] >> 1));
            for (uint64_t i = bpp; i < n; ++i) {
                row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + prev[i]) >> 1));
            }
            break;
        case PNG_COLOR_GREY_ALPHA:
            for (uint64_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
            for (uint64_t i = bpp; i < n; ++i) {
                row[i] = static_cast<uint8_t>(row[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
            }
            break;
        default: break;  // 0, and unknown types: the row as it stands
    }
}

void unfilter(uint8_t type, uint8_t* row, const uint8_t* prev, uint64_t n, uint64_t bpp) {
    switch (bpp) {
        case 1: unfilter_bpp<1>(type, row, prev, n, bpp); break;
        case 2: unfilter_bpp<2>(type, row, prev, n, bpp); break;
        case 3: unfilter_bpp<3>(type, row, prev, n, bpp); break;
        case 4: unfilter_bpp<4>(type, row, prev, n, bpp); break;
        case 6: unfilter_bpp<6>(type, row, prev, n, bpp); break;
        case 8: unfilter_bpp<8>(type, row, prev, n, bpp); break;
        default: unfilter_bpp<0>(type, row, prev, n, bpp); break;
    }
}

// ---- the decode ---------------------------------------------------------------------------------------------

struct decode_state {
    IO_context* io;
    KR_memm_tag tag;
    const PngReadState* st;
    idat_feeder feeder;
    DeflateStream ds;
    conversion kind;
    uint32_t channels;      // samples per PNG pixel
    uint32_t dib_bits;      // bits per DIB pixel
    uint64_t dib_row_size;  // bytes handed over per row
    uint8_t* cur;           // filter byte + row
    uint8_t* other;         // the previous row's buffer (filter byte + row)
    uint8_t* prev;          // previous unfiltered row: other + 1
    uint8_t* dib_row;
    uint8_t* unpacked;   // 4-bit rows, one byte per pixel
    bool warned_filter;  // a damaged row was reported (once a decode each)
    bool warned_index;
    uint32_t adler;   // Adler-32 of the bytes the zlib stream gave so far
    int32_t streams;  // zlib streams opened (the sum covers the last one)
    ~decode_state() {
        DEFLATE_stream_close(&ds);
        IO_byte_order_set(io, IO_BYTE_ORDER_MM);
    }
};

int64_t inflater_open(decode_state* d) {
    DEFLATE_stream_close(&d->ds);
    uint8_t h[2];
    if (feed(&d->feeder, h, 2) != 2) return KR_error_check() ? KR_error_check() : KR_ERR(KR_E_CANT_READ_HEADER, 0, 0);
    if (h[1] & 0x20) return KR_ERR(KR_E_INVALID_COMPRESSION_2080, h[0], h[1]);
    if ((h[0] * 256 + h[1]) % 31 != 0) return KR_ERR(KR_E_CANT_READ_HEADER, h[0], h[1]);
    if ((h[0] & 0x0F) != 8 || (h[0] >> 4) > 7) return KR_ERR(KR_E_INVALID_COMPRESSION_2080, h[0], h[1]);
    d->ds = DeflateStream{};
    d->ds.input_size = kFeedSize;
    d->ds.input_cb = deflate_feed;
    d->ds.input_user = &d->feeder;
    return DEFLATE_stream_open(&d->ds, nullptr, DEFLATE_MODE_DECODER, 0, (h[0] >> 4) + 8, 16384, 0);
}

// Takes the next length bytes of image data; 0 or the error count.
int64_t take(decode_state* d, uint8_t* destination, uint64_t length, uint64_t row) {
    uint64_t got = 0;
    int idle = 0;
    while (got < length) {
        if (d->ds.mode != DEFLATE_MODE_DECODER) {
            // A zlib stream that ended before the last row may be followed by another one.
            if (inflater_open(d) != 0) return KR_error_check();
            ++d->streams;
            d->adler = 1;
        }
        const auto want = static_cast<uint32_t>(std::min<uint64_t>(length - got, 1u << 30));
        uint32_t available = 0;
        const int64_t rc = DEFLATE_inflate_blocks(&d->ds, want, &available);
        if (KR_error_check()) return KR_error_check();
        // The image data ends before the image: the rows so far stay with the load, the load fails.
        if (rc == 1) return KR_ERR(KR_E_CANT_READ_PIXEL_DATA, static_cast<int64_t>(row), d->st->height);
        if (rc != 0) return KR_error_check();
        const uint32_t n = std::min(available, want);
        if (DEFLATE_read(&d->ds, destination + got, n) != 0) return KR_error_check();
        d->adler = DEFLATE_adler32(d->adler, destination + got, n);
        got += n;
        idle = n == 0 ? idle + 1 : 0;
        if (idle > 2) return KR_ERR(KR_E_CANT_READ_PIXEL_DATA, static_cast<int64_t>(row), d->st->height);
    }
    return 0;
}

// Takes, unfilters and converts one row of w pixels; the converted row (dib_row, or the PNG
// row itself when nothing changes). null on error.
const uint8_t* row_take(decode_state* d, uint64_t w, uint64_t row) {
    const uint64_t bits = uint64_t{d->channels} * d->st->bit_depth;
    const uint64_t n = (bits * w + 7) / 8;
    const uint64_t bpp = std::max<uint64_t>(1, bits / 8);
    if (take(d, d->cur, n + 1, row) != 0) return nullptr;
    // Damage the decode survives is still reported, so that a caller can tell the file from a
    // good one: an unknown filter type (the row is taken as it stands) ...
    if (d->cur[0] > 4 && !d->warned_filter) {
        d->warned_filter = true;
        KR_WARN(KR_E_CANT_READ_PIXEL_DATA, static_cast<int64_t>(row), d->cur[0], "Invalid PNG row filter type");
    }
    unfilter(d->cur[0], d->cur + 1, d->prev, n, bpp);
    // ... and palette indices past the PLTE chunk's colours (they show the palette's zero fill).
    if (d->st->color_type == PNG_COLOR_PALETTE && !d->warned_index &&
        d->st->palette_entries < (1u << d->st->bit_depth)) {
        const uint32_t depth = d->st->bit_depth, limit = d->st->palette_entries;
        const uint8_t* p = d->cur + 1;
        for (uint64_t x = 0; x < w; ++x) {
            const uint64_t bit = x * depth;
            const uint32_t index = (p[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
            if (index >= limit) {
                d->warned_index = true;
                KR_WARN(KR_E_CANT_READ_PIXEL_DATA, static_cast<int64_t>(index), limit,
                        "PNG palette index beyond the palette");
                break;
            }
        }
    }
    // The row just made becomes the previous row; its buffer stays valid until the next take.
    std::swap(d->cur, d->other);
    d->prev = d->other + 1;
    if (d->kind == conversion::direct) return d->prev;
    convert(d->kind, d->prev, d->dib_row, w, n, d->st->background);
    return d->dib_row;
}

// Hands over a converted full-width row (4-bit rows unpacked to one byte per pixel).
int32_t hand_over(decode_state* d, const uint8_t* row, uint64_t index) {
    const uint64_t w = d->st->width;
    if (d->dib_bits == 4) {
        for (uint64_t x = 0; x < w; ++x) d->unpacked[x] = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F;
        row = d->unpacked;
    }
    return IO_raster_set(d->io, row, static_cast<int64_t>(index), static_cast<int64_t>(d->dib_row_size));
}

void* block(decode_state* d, uint64_t size) {
    void* p = KR_MEMM_ALLOC(d->tag, size);
    if (!p) {
        KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(size), d->tag);
        return nullptr;
    }
    std::memset(p, 0, size);
    return p;
}

// True when every row was handed over.
bool sequential(decode_state* d) {
    const PngReadState& st = *d->st;
    for (uint64_t y = 0; y < st.height; ++y) {
        const uint8_t* row = row_take(d, st.width, y);
        if (!row) return false;
        if (hand_over(d, row, y) != 0) return false;
    }
    return true;
}

struct pass_geometry {
    uint32_t x0, dx, y0, dy;
};
constexpr pass_geometry kPasses[7] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                      {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};

// True when every row was handed over.
bool interlaced(decode_state* d, uint64_t row_bytes_of_pass_row) {
    const PngReadState& st = *d->st;
    const uint64_t w = st.width, h = st.height;
    const uint64_t n = (h + 7) / 8;
    if (n > 16383) {
        KR_ERR_TEXT(KR_E_INTERNAL_ERROR_OCCURRED, static_cast<int64_t>(h), 0,
                    "Interlaced png image has too big heght. Can't load image.");
        return false;
    }
    if (d->dib_row_size > 65535) {
        KR_ERR_TEXT(KR_E_INTERNAL_ERROR_OCCURRED, static_cast<int64_t>(d->dib_row_size), 0,
                    "Interlaced png image has too big raster size. Can't load image.");
        return false;
    }
    (void)row_bytes_of_pass_row;
    const uint64_t even_rows = (h + 1) / 2;
    auto* even = static_cast<uint8_t*>(block(d, even_rows * d->dib_row_size));
    if (!even) return false;
    std::memset(even, 0xFF, even_rows * d->dib_row_size);
    const uint32_t bits = d->dib_bits;
    for (int p = 0; p < 7; ++p) {
        const pass_geometry& g = kPasses[p];
        const uint64_t pw = w > g.x0 ? (w - g.x0 + g.dx - 1) / g.dx : 0;
        const uint64_t ph = h > g.y0 ? (h - g.y0 + g.dy - 1) / g.dy : 0;
        if (pw == 0 || ph == 0) continue;
        // Every pass starts with a zero previous row.
        const uint64_t pass_bytes = (uint64_t{d->channels} * st.bit_depth * pw + 7) / 8;
        std::memset(d->prev, 0, pass_bytes);
        for (uint64_t r = 0; r < ph; ++r) {
            const uint64_t y = g.y0 + r * g.dy;
            const uint8_t* row = row_take(d, pw, y);
            if (!row) return false;
            if (p == 6) {
                // Complete odd rows: the even row above them is complete by now.
                hand_over(d, even + (y - 1) / 2 * d->dib_row_size, y - 1);
                hand_over(d, row, y);
                continue;
            }
            uint8_t* target = even + (y / 2) * d->dib_row_size;
            for (uint64_t j = 0; j < pw; ++j) {
                const uint64_t x = g.x0 + j * g.dx;
                if (bits >= 8) {
                    std::memcpy(target + x * (bits / 8), row + j * (bits / 8), bits / 8);
                } else {
                    const uint32_t per_byte = 8 / bits;
                    const uint32_t mask = (1u << bits) - 1;
                    const uint32_t v = row[j / per_byte] >> ((per_byte - 1 - j % per_byte) * bits) & mask;
                    const uint32_t shift = (per_byte - 1 - x % per_byte) * bits;
                    uint8_t& t = target[x / per_byte];
                    t = static_cast<uint8_t>((t & ~(mask << shift)) | v << shift);
                }
            }
        }
    }
    if (h % 2 == 1) hand_over(d, even + (h / 2) * d->dib_row_size, h - 1);
    return true;
}

// After the last row: the zlib stream is let run to its end (output past the image is summed too,
// up to 64 KiB) and its Adler-32 trailer compared, and the rest of the image data goes through the
// chunk CRCs. Nothing of this can fail the load whose rows are all there: what goes wrong past the
// last row (data cut or damaged there) is taken back, and the sum is then left unchecked.
// The trailer of a whole stream whose sum differs from it, else -1.
int64_t image_data_end(decode_state* d, uint8_t* scratch, uint32_t scratch_size) {
    const int32_t records = KR_err_count_get();
    bool ended = d->ds.mode != DEFLATE_MODE_DECODER;
    for (uint32_t extra = 0; !ended && extra <= 65536;) {
        uint32_t available = 0;
        if (DEFLATE_inflate_blocks(&d->ds, 1, &available) != 0) break;
        const uint32_t n = std::min(available, scratch_size);
        if (DEFLATE_read(&d->ds, scratch, n) != 0) break;
        d->adler = DEFLATE_adler32(d->adler, scratch, n);
        extra += n;
        ended = d->ds.mode != DEFLATE_MODE_DECODER;
        if (n == 0) break;
    }
    ended = ended && d->ds.failed == 0 && d->ds.final_seen;
    uint8_t trailer[4];
    uint32_t have = 0;
    if (ended) {
        have = static_cast<uint32_t>(std::min(d->ds.after_end_count, 4));
        std::memcpy(trailer, d->ds.after_end, have);
        if (have < 4) have += feed(&d->feeder, trailer + have, 4 - have);
    }
    while (!d->feeder.done && feed(&d->feeder, scratch, scratch_size) > 0) {
    }
    KR_err_records_drop_to(records);
    const bool wrong = ended && have == 4 && d->streams == 1 && load_be32(trailer) != d->adler;
    return wrong ? int64_t{load_be32(trailer)} : -1;
}

}  // namespace

int64_t PNG_image_data_read(IO_context* io, IOb_buffer* b, KR_memm_tag tag, const PngReadState* st, PXDIB* info,
                            int32_t keep_alpha) {
    decode_state d{};
    d.io = io;
    d.tag = tag;
    d.st = st;
    d.feeder = {b, 0, false, false, 0, 0, -1, 0};
    d.ds.mode = DEFLATE_MODE_CLOSED;
    d.kind = conversion_for(*st, keep_alpha);
    static constexpr uint32_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    d.channels = kChannels[st->color_type];
    d.dib_bits = static_cast<uint32_t>(DIB_bit_depth_get(info));
    const uint64_t w = st->width;
    if (d.dib_bits == 1) {
        d.dib_row_size = (w + 7) / 8;
    } else if (d.dib_bits == 4) {
        d.dib_row_size = w;
    } else {
        d.dib_row_size = static_cast<uint64_t>(std::max<int64_t>(DIBStd_raster_size_get(info), 0));
        d.dib_row_size = std::max(d.dib_row_size, (w * d.dib_bits + 7) / 8);
    }
    const uint64_t row_bytes = (uint64_t{d.channels} * st->bit_depth * w + 7) / 8;
    // Rows are taken 2^30 bytes at most at a time; a row of more than 2^31 bytes is no PNG a
    // load could hold.
    if (row_bytes >= (uint64_t{1} << 31))
        return KR_ERR(KR_E_INTERNAL_ERROR_OCCURRED, static_cast<int64_t>(row_bytes), 0);
    d.cur = static_cast<uint8_t*>(block(&d, row_bytes + 1 + 8));
    d.other = static_cast<uint8_t*>(block(&d, row_bytes + 1 + 8));
    d.prev = d.other ? d.other + 1 : nullptr;
    d.dib_row = static_cast<uint8_t*>(block(&d, d.dib_row_size + 8));
    if (d.dib_bits == 4) d.unpacked = static_cast<uint8_t*>(block(&d, w + 8));
    if (!d.cur || !d.prev || !d.dib_row || (d.dib_bits == 4 && !d.unpacked)) return KR_error_check();
    const bool complete = st->interlace == 1 ? interlaced(&d, row_bytes) : sequential(&d);
    const int64_t adler_trailer =
        complete && KR_error_check() == 0 ? image_data_end(&d, d.cur, static_cast<uint32_t>(row_bytes + 1)) : -1;
    // Damaged image data still loads: the caller learns that its pixels may be wrong, once a page.
    if (d.feeder.bad_at >= 0) {
        KR_WARN(KR_E_CANT_READ_PIXEL_DATA, d.feeder.bad_at, d.feeder.bad_crc, "PNG chunk IDAT: CRC does not match");
    } else if (adler_trailer >= 0) {
        KR_WARN(KR_E_CANT_READ_PIXEL_DATA, adler_trailer, d.adler, "PNG image data: Adler-32 does not match");
    }
    return KR_error_check();
}
