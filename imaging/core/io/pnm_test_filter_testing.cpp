/*
 * Reads and writes binary PNM images through filter callbacks, and reads raw 8-bit grey samples
 * through a second, smaller reader. The query functions hand the callbacks out, and a tiled flag
 * picks the plain or the grid variant. Pages are images laid end to end with no index, so a page
 * is found by parsing each header before it and skipping the data size computed from it. The
 * readers describe the raster to the stream context and then send rows; the writer asks the
 * context's callbacks for the description and then for rows. Deleting and swapping rebuild the
 * stream in memory.
 */
#include "pnm_test_filter_testing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fltrm_manager.h"
#include "io_block.h"
#include "io_context.h"
#include "io_exchange.h"
#include "model/dib_info.h"
#include "model/px_dib.h"
#include "runtime/kr_err.h"
#include "runtime/os_platform.h"

namespace pnm_test {
namespace {

// Geometry of one image, filled by read_header. A '4' header carries no maxval, so an object
// reused from page to page keeps the earlier page's value there; test kind before trusting maxval,
// as bytes() and create_info do.
struct header {
    char kind = 0;  // '4', '5', '6'
    int64_t width = 0, height = 0, maxval = 1;
    int64_t data_start = 0;
    int64_t bytes() const {
        // One-bit rows are padded to whole bytes: 10 pixels by 3 rows take 2 * 3 = 6 bytes.
        if (kind == '4') return (width + 7) / 8 * height;
        // A maxval above 255 means two bytes a sample: a 4 x 2 image of kind '6' with maxval 65535
        // takes 4 * 2 * 2 * 3 = 48 bytes.
        const int64_t unit = maxval < 256 ? 1 : 2;
        return width * height * unit * (kind == '6' ? 3 : 1);
    }
};

// Reads one decimal number after any whitespace and '#' comments. It also consumes exactly one
// byte past the last digit; after the final header number that byte is the separator before the
// pixels. A stream that ends right after the digits fails.
bool token(IO_context* io, int64_t* value) {
    uint8_t c = 0;
    do {
        if (IO_read(io, &c, 1) != 1) return false;
        if (c == '#') {
            // Leaves c as the newline, which the outer loop takes for whitespace, so several
            // comment lines in a row are skipped.
            while (c != '\n') {
                if (IO_read(io, &c, 1) != 1) return false;
            }
        }
    } while (std::isspace(c));
    int64_t v = 0;
    if (!std::isdigit(c)) return false;
    while (std::isdigit(c)) {
        v = v * 10 + (c - '0');
        // Tested after each digit, so v is at most 100000 before the next multiplication and
        // cannot overflow, however long the number is.
        if (v > 100000) return false;
        if (IO_read(io, &c, 1) != 1) return false;
    }
    *value = v;
    return true;
}

// Reads the header of the image at the stream's position.
bool read_header(IO_context* io, header* h) {
    uint8_t magic[2];
    if (IO_read(io, magic, 2) != 2 || magic[0] != 'P' || magic[1] < '4' || magic[1] > '6') return false;
    h->kind = static_cast<char>(magic[1]);
    if (!token(io, &h->width) || !token(io, &h->height) || h->width <= 0 || h->height <= 0) return false;
    // A '4' header ends at its height. Asking for a maxval there would eat pixel data.
    if (h->kind != '4' && (!token(io, &h->maxval) || h->maxval <= 0 || h->maxval > 65535)) return false;
    // The last token has just consumed the separator, so the position now is the first pixel byte.
    h->data_start = IO_tell(io);
    return true;
}

// Moves to page (1-based); false when the stream has fewer pages.
bool seek_page(IO_context* io, int32_t page, header* h) {
    // Pages count from the position on entry, not from byte 0, so a second call needs the stream
    // moved back first.
    const int64_t start = IO_tell(io);
    int64_t at = start;
    for (int32_t p = 1;; ++p) {
        IO_seek(io, at, OS_SEEK_BEGIN);
        if (!read_header(io, h)) return false;
        // Page 0 or a negative page means the first one. h then describes the page found, not the
        // last one skipped.
        if (p >= std::max(page, 1)) return true;
        at = h->data_start + h->bytes();
    }
}

// The caller owns the description made here and deletes it. Samples are not rescaled to maxval:
// with maxval 100 the depth is 8 and the values stay 0 to 100.
int32_t create_info(const header& h, int64_t width, int64_t height, PXDIB** info) {
    if (h.kind == '4') return DIB_info_create_equal_channels(info, width, height, 2, 1, 1);
    const int64_t depth = h.maxval < 256 ? 8 : 16;
    return DIB_info_create_equal_channels(info, width, height, h.kind == '6' ? 1 : 2, h.kind == '6' ? 3 : 1, depth);
}

struct controls {
    int32_t stitch;
};

// Without a control block the answer is 0, which means a grid of tiles.
int32_t stitch_of(void* c) { return c ? static_cast<controls*>(c)->stitch : 0; }

// Rounds up, so a partly filled tile at the edge counts: an image 40 wide has (40 + 15) / 16 = 3
// tiles across, and one 30 high has (30 + 11) / 12 = 3 down.
int64_t tiles_across(const header& h) { return (h.width + kTileWidth - 1) / kTileWidth; }
int64_t tiles_down(const header& h) { return (h.height + kTileHeight - 1) / kTileHeight; }

// The count test comes first because the others index up to bytes[2]. The whitespace after the
// digit keeps text such as "P45" from matching.
int32_t detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return count >= 3 && bytes[0] == 'P' && bytes[1] >= '4' && bytes[1] <= '6' && std::isspace(bytes[2]);
}

// Reads page rows; with tiles, the part of tile number tile (1-based) padded to a full tile.
int32_t read_impl(IO_context* io, int32_t page, int32_t tile, bool tiled) {
    header h;
    if (!seek_page(io, page, &h)) return KR_FAIL(-2052, page, 0);
    int64_t x0 = 0, y0 = 0, width = h.width, height = h.height;
    if (tiled) {
        // Tiles are numbered row by row. In a 40 x 30 image (3 x 3 tiles) tile 5 gives n = 4, so
        // x0 = 4 % 3 * 16 = 16 and y0 = 4 / 3 * 12 = 12. Tile 0 or less reads as tile 1.
        const int64_t n = std::max(tile, 1) - 1;
        if (n >= tiles_across(h) * tiles_down(h)) return KR_FAIL(-3320, tile, 0);
        x0 = n % tiles_across(h) * kTileWidth;
        y0 = n / tiles_across(h) * kTileHeight;
        width = kTileWidth;
        height = kTileHeight;
    }
    PXDIB* info = nullptr;
    if (create_info(h, width, height, &info) != 0) return KR_error_check();
    // The raster has to be set up before any row is sent. The description stays ours, so it is
    // deleted before the error check can return.
    IO_DIB_create_ex(io, info);
    DIB_info_delete(info);
    if (KR_error_check()) return KR_error_check();
    const int64_t samples = h.kind == '6' ? 3 : 1;
    const int64_t unit = h.maxval < 256 ? 1 : 2;
    // Length of a row in the file, which spans the full image width even when only one tile is
    // wanted.
    const int64_t file_row = h.kind == '4' ? (h.width + 7) / 8 : h.width * samples * unit;
    std::vector<uint8_t> in(static_cast<size_t>(file_row));
    std::vector<uint8_t> out(static_cast<size_t>(std::max<int64_t>(width * samples * unit, (width + 7) / 8) + 8));
    for (int64_t r = 0; r < height && !KR_error_check(); ++r) {
        // The buffer is reused, and one-bit pixels are only ORed in, so bits of the row before
        // would otherwise show through.
        std::fill(out.begin(), out.end(), 0);
        const int64_t y = y0 + r;
        if (y < h.height) {
            // Seeks for each row, since y0 may start the tile well below the first row of the
            // data.
            IO_seek(io, h.data_start + y * file_row, OS_SEEK_BEGIN);
            if (IO_read(io, in.data(), static_cast<int32_t>(file_row)) != file_row) {
                return KR_FAIL(-2051, y, h.height);
            }
            // Stops at the tile's edge or the image's, whichever comes first; cells beyond the
            // image keep the fill value.
            for (int64_t x = 0; x < width && x0 + x < h.width; ++x) {
                const int64_t sx = x0 + x;
                if (h.kind == '4') {
                    // PBM: 1 is black; the image's 1 is white.
                    const bool black = (in[static_cast<size_t>(sx / 8)] >> (7 - sx % 8)) & 1u;
                    // Bits run from the high end: pixel 3 sets 0x80 >> 3 = 0x10 in byte 0.
                    if (!black) out[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80u >> (x % 8));
                } else if (unit == 1) {
                    std::memcpy(&out[static_cast<size_t>(x * samples)], &in[static_cast<size_t>(sx * samples)],
                                static_cast<size_t>(samples));
                } else {
                    for (int64_t k = 0; k < samples; ++k) {
                        // The file stores the high byte first, so 0x12 0x34 becomes 0x1234; the
                        // memcpy then stores it in the machine's own byte order.
                        const size_t at = static_cast<size_t>((sx * samples + k) * 2);
                        const uint16_t v = static_cast<uint16_t>(in[at] << 8 | in[at + 1]);
                        std::memcpy(&out[static_cast<size_t>((x * samples + k) * 2)], &v, 2);
                    }
                }
            }
        } else if (h.kind == '4') {
            // Tile rows below the image are white in one-bit pages and stay zero in the other
            // kinds.
            std::fill(out.begin(), out.end(), 0xFF);
        }
        IO_raster_set(io, out.data(), r, static_cast<int64_t>(out.size()));
    }
    return KR_error_check();
}

// The tile number has no effect here, because the page is read whole.
int32_t read(IO_context* io, void*, int32_t page, int32_t tile, fltrm_file_state*) {
    return read_impl(io, page, tile, false);
}

// With stitching on, the whole page comes back as one raster and the tile number is not used.
int32_t tiled_read(IO_context* io, void* c, int32_t page, int32_t tile, fltrm_file_state*) {
    return read_impl(io, page, tile, stitch_of(c) == 0);
}

// Reports the size read_impl will deliver: one full tile for the grid, otherwise the page. The
// description is made even when info is null, so a failure to create it is still reported;
// otherwise it passes to the caller.
int32_t headerread_impl(IO_context* io, PXDIB** info, int32_t* compression, int32_t page, bool tiled) {
    header h;
    if (!seek_page(io, page, &h)) return KR_FAIL(-2052, page, 0);
    if (compression) *compression = 0;
    PXDIB* made = nullptr;
    create_info(h, tiled ? kTileWidth : h.width, tiled ? kTileHeight : h.height, &made);
    if (info)
        *info = made;
    else
        DIB_info_delete(made);
    return KR_error_check();
}

int32_t headerread(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t page, fltrm_file_state*) {
    return headerread_impl(io, info, compression, page, false);
}

int32_t tiled_headerread(IO_context* io, PXDIB** info, int32_t* compression, void* c, int32_t page, fltrm_file_state*) {
    return headerread_impl(io, info, compression, page, stitch_of(c) == 0);
}

// File states, made only while a test asks for them: each remembers the page count it was made with.
struct page_state {
    uint32_t pages;
};
// Set by file_states_enable and read by pagecount. The counter below rises in pagecount and falls
// in state_free.
bool g_make_states = false;
int g_states_live = 0;

// Takes only states made by pagecount, since the pointer is cast back to page_state before the
// delete. Null is accepted and leaves the count alone.
int32_t state_free(fltrm_file_state* state) {
    if (!state) return 0;
    delete reinterpret_cast<page_state*>(state);
    --g_states_live;
    return 0;
}

// The byte range of every page of the stream, from its start.
std::vector<std::pair<int64_t, int64_t>> page_spans(IO_context* io) {
    std::vector<std::pair<int64_t, int64_t>> spans;
    header h;
    int64_t at = 0;
    for (;;) {
        IO_seek(io, at, OS_SEEK_BEGIN);
        // Ends at the first bytes that are no header. Anything after the last page belongs to no
        // span, so pagedelete and pageswap drop it when they rebuild the file.
        if (!read_header(io, &h)) break;
        spans.emplace_back(at, h.data_start + h.bytes());
        at = h.data_start + h.bytes();
    }
    return spans;
}

// Leaves the stream at its end, so callers seek again before they write.
std::vector<uint8_t> read_all(IO_context* io, int64_t from) {
    std::vector<uint8_t> bytes;
    IO_seek(io, from, OS_SEEK_BEGIN);
    uint8_t chunk[4096];
    int32_t n = 0;
    while ((n = IO_read(io, chunk, sizeof(chunk))) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    return bytes;
}

// Replaces the whole stream (a file opened for reading and writing) by bytes.
int32_t rewrite(IO_context* io, const std::vector<uint8_t>& bytes) {
    IO_seek(io, 0, OS_SEEK_BEGIN);
    // Deleting every page gives an empty vector; the write is then skipped and the size below
    // becomes 0.
    if (!bytes.empty() &&
        IO_write(io, bytes.data(), static_cast<int32_t>(bytes.size())) != static_cast<int32_t>(bytes.size())) {
        return KR_FAIL(-2393, 0, 0);
    }
    // Writing from the start does not shorten the file. Without this, the old bytes past the new
    // end would still parse as pages after a deletion.
    if (OS_file_size_set(static_cast<OS_file>(io->handle), static_cast<int64_t>(bytes.size())) != 0) {
        return KR_FAIL(-2393, 1, 0);
    }
    return 0;
}

// Pages first (1-based) to first + count - 1 leave the file.
int32_t pagedelete(IO_context* io, void*, int32_t first, int32_t count, fltrm_file_state*) {
    const auto spans = page_spans(io);
    // The range must lie wholly inside the file: with 3 pages, first 2 and count 2 gives 3 and
    // passes, while first 3 and count 2 gives 4 and fails.
    if (first < 1 || count < 1 || static_cast<size_t>(first - 1 + count) > spans.size()) {
        return KR_FAIL(-2052, first, count);
    }
    // The old content is held in memory in full before the rewrite, which overwrites the same
    // stream.
    const std::vector<uint8_t> all = read_all(io, 0);
    std::vector<uint8_t> kept;
    for (size_t p = 0; p < spans.size(); ++p) {
        if (static_cast<int32_t>(p) + 1 >= first && static_cast<int32_t>(p) + 1 < first + count) continue;
        kept.insert(kept.end(), all.begin() + spans[p].first, all.begin() + spans[p].second);
    }
    return rewrite(io, kept);
}

// Pages page and other (1-based) change places.
int32_t pageswap(IO_context* io, void*, int32_t page, int32_t other, fltrm_file_state*) {
    const auto spans = page_spans(io);
    const auto n = static_cast<int32_t>(spans.size());
    if (page < 1 || other < 1 || page > n || other > n || page == other) {
        return KR_FAIL(-2052, page, other);
    }
    const std::vector<uint8_t> all = read_all(io, 0);
    std::vector<uint8_t> swapped;
    for (int32_t p = 1; p <= n; ++p) {
        // Walks the target order and picks the source page for each place: for pages A, B, C,
        // swapping 1 and 3 yields C, B, A. Pages may differ in length, so the bytes are laid out
        // afresh instead of being exchanged in place.
        const int32_t from = p == page ? other : p == other ? page : p;
        const auto& span = spans[static_cast<size_t>(from - 1)];
        swapped.insert(swapped.end(), all.begin() + span.first, all.begin() + span.second);
    }
    return rewrite(io, swapped);
}

// Counts from the current position by hopping from header to header. A stream without a single
// page is an error, not a count of 0.
int32_t pagecount(IO_context* io, void*, uint32_t* pages, fltrm_file_state** state) {
    uint32_t n = 0;
    header h;
    int64_t at = IO_tell(io);
    for (;;) {
        IO_seek(io, at, OS_SEEK_BEGIN);
        if (!read_header(io, &h)) break;
        ++n;
        at = h.data_start + h.bytes();
    }
    if (n == 0) return KR_FAIL(-2052, 0, 0);
    if (pages) *pages = n;
    // A state needs both the switch and a place to put it. Its receiver owns it and returns it
    // through state_free, which brings the live count down again.
    if (state && g_make_states) {
        *state = reinterpret_cast<fltrm_file_state*>(new page_state{n});
        ++g_states_live;
    }
    return 0;
}

int32_t tiled_tilecount(IO_context* io, void* c, int32_t page, uint32_t* across, uint32_t* down, fltrm_file_state*) {
    header h;
    if (!seek_page(io, page, &h)) return KR_FAIL(-2052, page, 0);
    // The page must exist even when stitched; it then counts as a 1 x 1 grid, matching what
    // tiled_read delivers.
    const bool whole = stitch_of(c) != 0;
    if (across) *across = whole ? 1 : static_cast<uint32_t>(tiles_across(h));
    if (down) *down = whole ? 1 : static_cast<uint32_t>(tiles_down(h));
    return 0;
}

// Writes one image; with pages already in the stream (a file opened to add a page) at its end.
// Short writes are not checked here: the stream and the save road catch them.
int32_t write(IO_context* io, void*, int32_t page, int32_t, int32_t, fltrm_file_state*) {
    PXDIB* info = nullptr;
    if (!io->DIB_get_cb || io->DIB_get_cb(io->save_image_user, &info) != 0 || !info) return KR_error_check();
    const int64_t w = info->WidthGet(), h = info->HeightGet();
    const int32_t id = info->ColorSpaceGet().id();
    const bool one_bit = info->DepthsGet().IsRunEnds();
    const int64_t depth = info->DepthsGet()[0];
    const bool indexed = id == 3;
    const bool rgb = id == 1 || indexed;
    // One-bit rows are handled as packed bytes; other depths above 8 take two bytes a sample.
    const int64_t unit = !one_bit && depth > 8 ? 2 : 1;
    const int64_t channels = info->ChannelCount();
    std::vector<PXRGBQuad> palette;
    // Copied out because the description is deleted before the first row is written, while the
    // colours are looked up row by row.
    if (indexed && info->PaletteGet()) {
        palette.assign(info->PaletteGet()->Data(), info->PaletteGet()->Data() + info->PaletteGet()->Count());
    }
    std::vector<uint8_t> row(static_cast<size_t>(IO_raster_size_get(info) + 8));
    DIB_info_delete(info);
    // Page p of a stream that has it goes in before the present page p; otherwise at the end.
    std::vector<uint8_t> tail;
    const auto spans = page >= 1 ? page_spans(io) : std::vector<std::pair<int64_t, int64_t>>();
    // With 3 pages, saving as page 2 keeps pages 2 and 3 in tail and writes over them from page
    // 2's start; page 4 goes to the end, as does any page below 1. The tail must be read before
    // the first write destroys it.
    if (page >= 1 && static_cast<size_t>(page) <= spans.size()) {
        const int64_t at = spans[static_cast<size_t>(page - 1)].first;
        tail = read_all(io, at);
        IO_seek(io, at, OS_SEEK_BEGIN);
    } else {
        IO_seek(io, 0, OS_SEEK_END);
    }
    char text[64];
    const int n = one_bit
                      ? std::snprintf(text, sizeof(text), "P4\n%ld %ld\n", static_cast<long>(w), static_cast<long>(h))
                      : std::snprintf(text, sizeof(text), "P%c\n%ld %ld\n%d\n", rgb ? '6' : '5', static_cast<long>(w),
                                      static_cast<long>(h), unit == 2 ? 65535 : 255);
    IO_write(io, text, n);
    const int64_t samples = rgb ? 3 : 1;
    std::vector<uint8_t> out(static_cast<size_t>(one_bit ? (w + 7) / 8 : w * samples * unit));
    for (int64_t r = 0; r < h && !KR_error_check(); ++r) {
        // Either callback serves the rows. This one fills our buffer; the direct one lends a
        // pointer, copied at once so that the conversions below work on row in both cases.
        if (io->raster_get_cb) {
            if (io->raster_get_cb(io->raster_get_user, r, row.data()) != 0) break;
        } else {
            void* direct = nullptr;
            if (IO_direct_raster_get(io, r, &direct, 0) != 0 || !direct) break;
            // Only the bytes of the pixels: a caller's row may be no longer than that.
            const int64_t used = one_bit ? (w + 7) / 8 : w * channels * unit;
            std::memcpy(row.data(), direct, static_cast<size_t>(used));
        }
        if (one_bit) {
            // The image's 1 is white and the file's 1 is black, so every bit is inverted.
            for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(~row[i]);
            // Inversion also sets the unused bits of the last byte; this clears them. For a width
            // of 10, 0xFF00 >> 2 has the low byte 0xC0, which keeps the two pixels in use.
            if (w % 8) out.back() &= static_cast<uint8_t>(0xFF00u >> (w % 8));
        } else if (indexed) {
            // Indexed rows hold one byte a pixel, and each index is written out as three colour
            // bytes.
            for (int64_t x = 0; x < w; ++x) {
                const PXRGBQuad q = palette.at(row[static_cast<size_t>(x)]);
                out[static_cast<size_t>(x * 3)] = q.red;
                out[static_cast<size_t>(x * 3 + 1)] = q.green;
                out[static_cast<size_t>(x * 3 + 2)] = q.blue;
            }
        } else {
            for (int64_t x = 0; x < w; ++x) {
                for (int64_t k = 0; k < samples; ++k) {
                    // Source and target step differently, so channels beyond the written samples
                    // are dropped: with 4 channels and 3 samples of one byte, pixel 1 is read from
                    // byte 4 and written to byte 3.
                    const int64_t from = (x * channels + k) * unit;
                    const int64_t to = (x * samples + k) * unit;
                    if (unit == 1) {
                        out[static_cast<size_t>(to)] = row[static_cast<size_t>(from)];
                    } else {
                        uint16_t v = 0;
                        std::memcpy(&v, &row[static_cast<size_t>(from)], 2);
                        // High byte first, the reverse of the conversion in read_impl.
                        out[static_cast<size_t>(to)] = static_cast<uint8_t>(v >> 8);
                        out[static_cast<size_t>(to + 1)] = static_cast<uint8_t>(v);
                    }
                }
            }
        }
        IO_write(io, out.data(), static_cast<int32_t>(out.size()));
    }
    // Puts the displaced pages back behind the new one. The stream only grows here, so no size has
    // to be set.
    if (!tail.empty()) IO_write(io, tail.data(), static_cast<int32_t>(tail.size()));
    return KR_error_check();
}

// The thumbnail: page 1 sampled every argument-th pixel in both directions.
int32_t thumbnail(IO_context* io, void*, int32_t, int64_t step) {
    header h;
    // Only one-byte grey pages qualify, which lets the row arithmetic below use the width as the
    // row length in bytes.
    if (step <= 0 || !seek_page(io, 1, &h) || h.kind != '5' || h.maxval > 255) {
        return KR_FAIL(-2052, step, 0);
    }
    // Rounds up so the first pixel always counts: width 10 with step 4 gives 3 columns, taken from
    // 0, 4 and 8. The last one, (w - 1) * step, stays below the width.
    const int64_t w = (h.width + step - 1) / step, height = (h.height + step - 1) / step;
    PXDIB* info = nullptr;
    if (create_info(h, w, height, &info) != 0) return KR_error_check();
    IO_DIB_create_ex(io, info);
    DIB_info_delete(info);
    std::vector<uint8_t> in(static_cast<size_t>(h.width)), out(static_cast<size_t>(w + 8));
    for (int64_t r = 0; r < height && !KR_error_check(); ++r) {
        IO_seek(io, h.data_start + r * step * h.width, OS_SEEK_BEGIN);
        if (IO_read(io, in.data(), static_cast<int32_t>(h.width)) != h.width) return KR_FAIL(-2051, r, 0);
        for (int64_t x = 0; x < w; ++x) out[static_cast<size_t>(x)] = in[static_cast<size_t>(x * step)];
        IO_raster_set(io, out.data(), r, w);
    }
    return KR_error_check();
}

// Metadata update: the source with a comment line "# meta <argument>" after its first line.
int32_t metadupdate(IO_context* source, IO_context* destination, void*, int32_t argument) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    int32_t n = 0;
    while ((n = IO_read(source, chunk, sizeof(chunk))) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    // The line goes in after the magic, where token skips it as a comment: "P5\n4 4\n" with
    // argument 7 becomes "P5\n# meta 7\n4 4\n". The result still reads as the same image.
    const auto eol = std::find(bytes.begin(), bytes.end(), '\n');
    if (eol == bytes.end()) return KR_FAIL(-2052, 0, 0);
    char comment[32];
    const int c = std::snprintf(comment, sizeof(comment), "# meta %d\n", argument);
    bytes.insert(eol + 1, comment, comment + c);
    IO_write(destination, bytes.data(), static_cast<int32_t>(bytes.size()));
    return KR_error_check();
}

// Answers the queries both variants share, then those that differ. Functions travel as void (*)(),
// so whoever calls one must cast it back to its exact signature.
int32_t common(uint32_t format, int32_t query, void* params, void* out, int32_t out_size, bool tiled) {
    switch (query) {
        case FLTRM_Q_FORMAT_ID: return fltrm_answer_u32(format, out, out_size);
        case FLTRM_Q_SHORT_NAME: return fltrm_answer_text(tiled ? "TTPNM" : "TPNM", out, out_size);
        case FLTRM_Q_LONG_NAME: return fltrm_answer_text("Test portable anymap", out, out_size);
        case FLTRM_Q_EXTENSIONS: return fltrm_answer_text(tiled ? "*.tpnm" : "*.pnm;*.pbm;*.pgm;*.ppm", out, out_size);
        case FLTRM_Q_CAPABILITIES:
            return fltrm_answer_u32(tiled ? 3 : 3 | FLTRM_CAP_APPEND | FLTRM_CAP_WRITE, out, out_size);
        case FLTRM_Q_PRIORITY: return fltrm_answer_i32(tiled ? 5000 : 900, out, out_size);
        case FLTRM_Q_DETECT_ON: return fltrm_answer_i32(tiled ? 0 : 1, out, out_size);
        case FLTRM_Q_DETECT_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(detect), out, out_size);
        case FLTRM_Q_PAGECOUNT_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(pagecount), out, out_size);
        case FLTRM_Q_STATE_FREE_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(state_free), out, out_size);
        case FLTRM_Q_CTRL_SIZE: return fltrm_answer_u32(tiled ? sizeof(controls) : 0, out, out_size);
        default: break;
    }
    if (tiled) {
        switch (query) {
            case FLTRM_Q_READ_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(tiled_read), out, out_size);
            case FLTRM_Q_HEADERREAD_FN:
                return fltrm_answer_fn(reinterpret_cast<void (*)()>(tiled_headerread), out, out_size);
            case FLTRM_Q_TILECOUNT_FN:
                return fltrm_answer_fn(reinterpret_cast<void (*)()>(tiled_tilecount), out, out_size);
            case FLTRM_Q_CTRL_DEFAULTS: static_cast<controls*>(params)->stitch = 0; return 0;
            case FLTRM_Q_CTRL_RELEASE: return 0;
            case FLTRM_Q_CTRL_GET: {
                auto* p = static_cast<fltrm_ctrl_get_params*>(params);
                auto* a = static_cast<fltrm_ctrl_get_answer*>(out);
                // Static because the answer carries the address of the value, which must outlive
                // this call. A nonzero selector asks for the defaults, otherwise the caller's own
                // block is exposed.
                static const controls kDefaults{0};
                const controls* c = p->selector ? &kDefaults : static_cast<controls*>(p->controls);
                if (std::strcmp(p->name, "STITCH_TILES") != 0) return -512;
                *a = {1, 4, &c->stitch};
                return 0;
            }
            case FLTRM_Q_CTRL_SET: {
                auto* p = static_cast<fltrm_ctrl_set_params*>(params);
                if (std::strcmp(p->name, "STITCH_TILES") != 0) return -512;
                static_cast<controls*>(p->controls)->stitch = static_cast<int32_t>(p->value);
                return 0;
            }
            default: break;
        }
    } else {
        switch (query) {
            case FLTRM_Q_READ_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(read), out, out_size);
            case FLTRM_Q_WRITE_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(write), out, out_size);
            case FLTRM_Q_HEADERREAD_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(headerread), out, out_size);
            case FLTRM_Q_THUMBNAIL_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(thumbnail), out, out_size);
            case FLTRM_Q_METADUPDATE_FN:
                return fltrm_answer_fn(reinterpret_cast<void (*)()>(metadupdate), out, out_size);
            case FLTRM_Q_PAGEDELETE_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(pagedelete), out, out_size);
            case FLTRM_Q_PAGESWAP_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(pageswap), out, out_size);
            default: break;
        }
    }
    // A function query in this range that was not answered above returns 0 with out untouched,
    // instead of counting as unknown. It relies on the numeric order of the query constants.
    if (query >= FLTRM_Q_DETECT_FN && query <= FLTRM_Q_METADUPDATE_FN) return 0;
    return fltrm_answer_unknown(query);
}

struct raw_controls {
    int32_t compression, bits, fill_order;
    int64_t width, height;
};

// Reads rows from the current position with no header and no row padding. The zeroed defaults are
// refused, so bits, width and height must be set before a read.
int32_t raw_read(IO_context* io, void* c, int32_t, int32_t, fltrm_file_state*) {
    const auto* k = static_cast<const raw_controls*>(c);
    if (!k || k->bits != 8 || k->width <= 0 || k->height <= 0) return KR_FAIL(-2112, k ? k->bits : 0, 0);
    PXDIB* info = nullptr;
    if (DIB_info_create_equal_channels(&info, k->width, k->height, 2, 1, 8) != 0) return KR_error_check();
    IO_DIB_create_ex(io, info);
    DIB_info_delete(info);
    std::vector<uint8_t> row(static_cast<size_t>(k->width));
    for (int64_t r = 0; r < k->height && !KR_error_check(); ++r) {
        if (IO_read(io, row.data(), static_cast<int32_t>(k->width)) != k->width) {
            return KR_FAIL(-2051, r, k->height);
        }
        IO_raster_set(io, row.data(), r, k->width);
    }
    return KR_error_check();
}

int32_t raw_query(int32_t query, void* params, void* out, int32_t out_size) {
    switch (query) {
        case FLTRM_Q_FORMAT_ID: return fltrm_answer_u32(kRawFormat, out, out_size);
        case FLTRM_Q_SHORT_NAME: return fltrm_answer_text("TRAW", out, out_size);
        case FLTRM_Q_LONG_NAME: return fltrm_answer_text("Test raw samples", out, out_size);
        case FLTRM_Q_EXTENSIONS: return fltrm_answer_text("*.traw", out, out_size);
        case FLTRM_Q_CAPABILITIES: return fltrm_answer_u32(1, out, out_size);
        case FLTRM_Q_PRIORITY: return fltrm_answer_i32(5000, out, out_size);
        case FLTRM_Q_DETECT_ON: return fltrm_answer_i32(0, out, out_size);
        case FLTRM_Q_READ_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(raw_read), out, out_size);
        case FLTRM_Q_CTRL_SIZE: return fltrm_answer_u32(sizeof(raw_controls), out, out_size);
        case FLTRM_Q_CTRL_DEFAULTS: std::memset(params, 0, sizeof(raw_controls)); return 0;
        case FLTRM_Q_CTRL_RELEASE: return 0;
        case FLTRM_Q_CTRL_SET: {
            auto* p = static_cast<fltrm_ctrl_set_params*>(params);
            auto* c = static_cast<raw_controls*>(p->controls);
            const std::string name = p->name;
            // Name and value size must both match: a WIDTH passed as 4 bytes ends at -512, like an
            // unknown name, and changes nothing.
            if (name == "COMPRESSION" && p->size == 4)
                c->compression = static_cast<int32_t>(p->value);
            else if (name == "BITS_PER_PIXEL" && p->size == 4)
                c->bits = static_cast<int32_t>(p->value);
            else if (name == "FILL_ORDER" && p->size == 4)
                c->fill_order = static_cast<int32_t>(p->value);
            else if (name == "WIDTH" && p->size == 8)
                c->width = static_cast<int64_t>(p->value);
            else if (name == "HEIGHT" && p->size == 8)
                c->height = static_cast<int64_t>(p->value);
            else
                return -512;
            return 0;
        }
        default:
            if (query >= FLTRM_Q_DETECT_FN && query <= FLTRM_Q_METADUPDATE_FN) return 0;
            return fltrm_answer_unknown(query);
    }
}

}  // namespace

int32_t raw_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return raw_query(query, params, out, out_size);
}

int32_t info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return common(kFormat, query, params, out, out_size, false);
}

int32_t tiled_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return common(kTiledFormat, query, params, out, out_size, true);
}

// Switching off affects later page counts only; states already handed out stay live until they are
// freed.
void file_states_enable(bool on) { g_make_states = on; }
int file_states_live() { return g_states_live; }

// Registers by function but unregisters by number, so format has to be the id that fn itself
// answers with.
registration::registration(fltrm_info_fn fn, uint32_t format) : format_(format) { ORb_fltrm_filter_register(fn); }
registration::~registration() { ORb_fltrm_filter_unregister(FLTRM_KIND_FORMAT, format_); }

}  // namespace pnm_test
