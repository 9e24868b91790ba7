// Stitched loads of a block of tiles.
#include "tile_stitch.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "colour/icc_manager.h"
#include "colour/io_colour.h"
#include "fltrm_manager.h"
#include "io_budget.h"
#include "io_context.h"
#include "load_callbacks.h"
#include "load_options.h"
#include "load_roads.h"
#include "model/dib_info.h"
#include "model/model_guard.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/raster_pack.h"
#include "page_queries.h"
#include "runtime/kr_err.h"
#include "runtime/os_platform.h"

namespace {

constexpr uint32_t kFormatTIFF = 40;
constexpr uint32_t kFormatDNG = 108;

// A filter whose format passes this test gets the whole block as one load with the stitch options
// handed on, while the other formats are put together tile by tile in `stitch`.
bool stitches_itself(uint32_t format) { return format == 100 || format == 101 || format == 103; }

// A filter's control block for one call: a copy of the stored controls, deleted at the end.
class local_controls {
public:
    // The create call's status is kept rather than acted on, as a constructor has no return value.
    // Some callers ask `status()` first, and the accessors below test the block itself.
    explicit local_controls(uint32_t format) {
        status_ = ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, format, &block_);
    }
    ~local_controls() { ORb_fltrm_local_ctrl_delete(block_); }
    // The block has one owner. A copied object would hold the same pointer, and the two
    // destructors would delete it twice.
    local_controls(const local_controls&) = delete;
    local_controls& operator=(const local_controls&) = delete;
    void* get() const { return block_; }
    int32_t status() const { return status_; }
    // Only a block of our own is changed: a null block would mean the filter's stored controls.
    void set(uint32_t format, const char* name, int32_t value) {
        // The 4 is the size in bytes of the value, which all callers here pass as a 32-bit
        // integer.
        if (block_) ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, format, name, static_cast<uint32_t>(value), 4, block_);
    }
    // Gives 0 when there is no block. For RECONSTRUCT_COLORS in `stitch` that reads as switched
    // off, so no processing is run at the end.
    int32_t get_value(uint32_t format, const char* name) {
        int32_t value = 0, type = 0, size = 0;
        if (block_) {
            ORb_fltrm_local_ctrl_get(FLTRM_KIND_FORMAT, format, name, 0, &type, &size, &value, sizeof(value), block_);
        }
        return value;
    }

private:
    void* block_ = nullptr;
    int32_t status_ = 0;
};

// Reports failure only as format 0, without recording anything itself. `stitch` turns the 0 into
// error -2010.
uint32_t detect_FD(int64_t handle, int64_t offset) {
    IO_context_scope io;
    if (io.status() != 0) return 0;
    io->handle = handle;
    const int64_t saved = IO_seek(io.get(), 0, OS_SEEK_CURRENT);
    if (saved < 0 || IO_seek(io.get(), offset, OS_SEEK_CURRENT) < 0) return 0;
    int32_t position = -1;
    uint32_t format = 0;
    if (!ORb_fltrm_filter_detect(io.get(), &position, &format)) format = 0;
    // Detection reads from the stream and moves it, so the handle goes back to its saved position
    // whether or not a format was recognised.
    IO_seek(io.get(), saved, OS_SEEK_BEGIN);
    return format;
}

uint32_t detect_mem(const void* address, int64_t size) {
    IO_context_scope io;
    if (io.status() != 0) return 0;
    // The memory stream takes a pointer to non-const, hence the cast. Detection only needs to read
    // the block.
    IO_mem_IO_set(io.get(), const_cast<void*>(address), size, size);
    int32_t position = -1;
    uint32_t format = 0;
    if (!ORb_fltrm_filter_detect(io.get(), &position, &format)) format = 0;
    return format;
}

// The target: the block's size cut at the page edge, the page's structure.
// Raster bytes one stream byte may stand for in a stitched page: the highest ratio of a lossless
// tile codec (Deflate, LZW), as for a page read whole.
constexpr int64_t kStitchBytesPerStreamByte = 2048;

// stream_length: the bytes the tiles come from. Tiles that all name the same few bytes cannot make
// the stitch allocate a page its file could never fill (run-ends pages grow with their runs).
int32_t target_create(const PXDIB* whole, const PXDIB* tile, int64_t column, int64_t row, int64_t across, int64_t down,
                      int64_t stream_length, HIORRA* out) {
    // The described tile gives the grid's step, and the block is cut where the page ends. With
    // tiles 256 wide on a page 1000 wide, a block of one tile at column 3 starts at 768, so its
    // width is min(256, 1000 - 768) = 232.
    const int64_t tw = tile->WidthGet(), th = tile->HeightGet();
    const int64_t width = std::min(tw * across, whole->WidthGet() - column * tw);
    const int64_t height = std::min(th * down, whole->HeightGet() - row * th);
    // A block that begins at or beyond the page edge has nothing left after the cut, and is
    // refused before a description is made.
    if (width <= 0 || height <= 0) return (KR_ERR(-3320, width, height), KR_error_check());
    PXDIB* info = nullptr;
    if (DIB_info_create(&info, width, height, whole->ColorSpaceGet().value(), whole->ChannelCount(),
                        whole->DepthsGet().Data()) != 0) {
        return KR_error_check();
    }
    // The budget is checked on the description alone, before ORb_image_create asks for the raster.
    // Run-ends pages skip it because their size follows their runs and not width times height.
    if (!info->DepthsGet().IsRunEnds() && IO_raster_budget_check(info, stream_length, kStitchBytesPerStreamByte) != 0) {
        DIB_info_delete(info);
        return KR_error_check();
    }
    // Palette, resolution and sign are not arguments of DIB_info_create, so they are carried over
    // one by one. They have to be in place before the image is created from the description.
    if (whole->PaletteGet()) info->PaletteSet(whole->PaletteGet());
    PXResolution resolution{};
    DIB_resolution_get(whole, &resolution);
    DIB_resolution_set(info, &resolution);
    info->IsSignedSet(whole->IsSignedGet());
    ORb_image_create(info, out);
    // The description is needed only to create the image and is deleted whether or not that
    // worked. A caller learns of a failure from the error count and from the output staying null.
    DIB_info_delete(info);
    return KR_error_check();
}

// Null until IO_tile_copy_operation_set installs a function. It is atomic so that it can be
// installed on one thread while another is stitching. `stitch` reads it afresh for each tile.
std::atomic<IO_tile_copy_fn> g_tile_copy{nullptr};

// Copies a tile into the target at (x, y), cut at the target's edges, where image processing's
// copy is not in the library.
void tile_copy_local(HIORRA target, HIORRA tile, int64_t x, int64_t y) {
    PXDIB* to = page_dib(target);
    PXDIB* from = page_dib(tile);
    // An absent or empty raster on either side leaves the target unchanged, and no error is
    // recorded for it.
    if (!to || !from || to->IsEmpty() || from->IsEmpty()) return;
    // Tiles in the last column or row may reach past the page. A tile 256 wide placed at x = 768
    // in a target 1000 wide gives only its first 232 columns.
    const int64_t width = std::min(from->WidthGet(), to->WidthGet() - x);
    const int64_t height = std::min(from->HeightGet(), to->HeightGet() - y);
    if (width <= 0 || height <= 0) return;
    // Run lists cannot be overwritten at a pixel offset. Each target row is therefore unpacked to
    // bits, the tile's bits are put in, and the whole row is encoded as runs again.
    if (to->DepthsGet().IsRunEnds()) {
        if (!from->DepthsGet().IsRunEnds()) {
            KR_ERR(-2112, from->BitsPerPixelGetSum(), 1);
            return;
        }
        const int64_t tw = to->WidthGet();
        std::vector<uint8_t> row(static_cast<size_t>((tw + 7) / 8 + 8));
        std::vector<uint8_t> part(static_cast<size_t>((width + 7) / 8 + 8));
        // Holds the run list of one full target row. The room grows with the row's width because
        // the number of runs depends on the pixels, and a row that changes colour at each pixel
        // has the most.
        std::vector<int64_t> runs(static_cast<size_t>(2 * tw + 8));
        for (int64_t r = 0; r < height; ++r) {
            // The target's present row is unpacked first, since it already holds the tiles to the
            // left. Encoding only the new part would lose them.
            runs_to_packed(ORb_image_run_row_get(target, y + r), row.data(), static_cast<int64_t>(row.size()));
            runs_to_packed_range(ORb_image_run_row_get(tile, r), part.data(), static_cast<int64_t>(part.size()), 0,
                                 width);
            for (int64_t i = 0; i < width; ++i) {
                const int64_t at = x + i;
                // Bits are packed with the leftmost pixel in the highest bit. Pixel 10 is in byte
                // 1, shifted down by 7 - 2 = 5.
                const bool bit = (part[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1u;
                uint8_t& b = row[static_cast<size_t>(at / 8)];
                // Sets or clears just one bit, so neighbours in the same byte survive when a tile
                // does not start on a byte boundary. For at = 10 the mask is 0x80 >> 2 = 0x20 in
                // byte 1.
                b = static_cast<uint8_t>(bit ? (b | (0x80u >> (at % 8))) : (b & ~(0x80u >> (at % 8))));
            }
            ORb_raster_to_runs(row.data(), runs.data(), tw);
            ORb_image_run_row_set(target, y + r, runs.data());
        }
        return;
    }
    // The rows are copied as raw bytes with no conversion, so both sides must agree in channel
    // count and in bits per channel. Anything else is recorded as -2112 with both pixel sizes.
    if (from->ChannelCount() != to->ChannelCount() || from->StorageBitsGet() != to->StorageBitsGet()) {
        KR_ERR(-2112, from->BitsPerPixelGetSum(), to->BitsPerPixelGetSum());
        return;
    }
    // Bytes per pixel: three channels of 8 bits give 3, so a tile placed at x = 256 is written
    // from byte 768 of the target row.
    const int64_t pixel = to->ChannelCount() * to->StorageBitsGet() / 8;
    for (int64_t r = 0; r < height; ++r) {
        auto* dst = static_cast<uint8_t*>(to->RowPtrGetForWrite(y + r)) + x * pixel;
        std::memcpy(dst, from->RowPtrGet(r), static_cast<size_t>(width * pixel));
        // The flush follows the write to the same row, which was obtained through the pointer
        // getter for writing.
        DIB_flush(to, y + r);
    }
}

// Where the tiles come from.
struct tile_source {
    // A non-null address selects the memory block and its size, and handle and offset are then not
    // used to load. Otherwise the tiles come from the handle at the offset.
    int64_t handle = -1;
    int64_t offset = 0;
    const void* address = nullptr;
    int64_t size = 0;
};

// Its length from where the tiles' file begins; -1 when unknown.
int64_t source_length(const tile_source& s) {
    // Feeds the budget check in `target_create`. For a handle the part before the offset does not
    // count: a stream of 10000 bytes with its file at offset 1000 gives 9000.
    if (s.address) return s.size;
    IO_context_scope io;
    if (io.status() != 0) return -1;
    io->handle = s.handle;
    const int64_t end = IO_stream_length_get(io.get());
    return end < 0 ? -1 : end - s.offset;
}

void page_and_tile_describe(const tile_source& s, uint32_t format, int32_t page, fltrm_file_state* state,
                            local_controls& controls, PXDIB** whole, PXDIB** tile);

// What the reader leaves on each tile for its page as a whole, the orientation and the profile the
// file carries, given to the stitched page; the tile keeps no profile of its own afterwards.
void page_attributes_take(HIORRA target, HIORRA tile) {
    // The orientation is passed on only when the tile's could be read. Otherwise the target keeps
    // the one it was created with.
    int32_t orientation = 1;
    if (iPX_image_orientation_get(tile, &orientation) == 0) iPX_image_orientation_set(target, orientation);
    PXPage* from = page_of(tile);
    void* own = nullptr;
    int32_t profile_class = 0;
    // Without a page, a readable profile or a valid profile handle there is nothing to move, and
    // the tile is left as it was.
    if (!from || PXPage::ColorProfileGet(from, &own, &profile_class) != 0 || !ORr_cph_is_valid(static_cast<CPH*>(own)))
        return;
    auto* profile = static_cast<CPH*>(own);
    // The tile lets go of the profile before the target receives it. The tile is deleted soon
    // afterwards, and a profile still attached to both would be released with it.
    PXPage::ColorProfileSet(from, nullptr, 0);
    // From the detach on, this function holds the profile. The target takes it over on success; on
    // failure nobody else has it, so it is deleted here.
    if (iPX_cpm_image_profile_set(target, profile, 0) != 0) ORr_cph_delete(&profile);
}
// The camera processing of a stitched DNG page, from a handle or (address not null) a memory block.
int32_t colors_reconstruct(HIORRA image, int64_t handle, int64_t offset, const void* address, int64_t size,
                           fltrm_file_state* state);

// Whether the tile just loaded failed as one its file names no place for (a TIFF page whose tile
// table is shorter than its grid: -2459 among the records since `records`).
bool tile_unnamed(uint32_t format, int32_t records) {
    // Checked after each tile load. It looks at the error records only for the two TIFF-based
    // formats, and only when the thread has an error at all.
    if ((format != kFormatTIFF && format != kFormatDNG) || KR_error_check() == 0) return false;
    // Starts at the number of records noted before the load, so only what this tile added is
    // looked at. A single -2459 among them is enough, and a record that cannot be read ends the
    // search with false.
    for (int32_t i = records; i < KR_err_count_get(); ++i) {
        int64_t code = 0;
        if (KR_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr,
                              0) != 1)
            return false;
        if (code == -2459) return true;
    }
    return false;
}

int32_t stitch(const tile_source& s, int32_t page, const IO_load_options* options, HIORRA* out, fltrm_file_state* state,
               uint32_t format) {
    // The output pointer is checked before it is cleared and before the source is touched, so this
    // failure leaves the caller's stream where it was.
    if (!out) return (KR_ERR_TEXT(-3380, 5, 0, "Pointer to output image handle is NULL"), KR_error_check());
    *out = nullptr;
    const bool memory = s.address != nullptr;
    if (format == 0) format = memory ? detect_mem(s.address, s.size) : detect_FD(s.handle, s.offset);
    if (format == 0) return (KR_ERR(-2010, 0, 0), KR_error_check());

    // DNG tiles share one parse of the file's TIFF structure.
    fltrm_file_state* own_state = nullptr;
    // Made only for a handle and only when the caller brought no state. `own_state` remembers that
    // it was created here, because a state handed in by the caller must not be freed at the end.
    if (!memory && format == kFormatDNG && !state) {
        uint32_t pages = 0;
        // The count itself is not used. The call is made for the state it leaves, and an error it
        // records stops the work at the checks below.
        iPX_page_count_get_FD_format(kFormatTIFF, s.handle, s.offset, &pages, &own_state);
        state = own_state;
    }
    HIORRA target = nullptr;
    // These formats are loaded with tile number 0 and a fresh options record. Only the three
    // stitch values are copied into it, so no other setting of the caller's options travels by
    // this record.
    if (stitches_itself(format)) {
        IO_load_options* record = nullptr;
        if (ORr_load_options_create(&record) != 0 || !record) {
            KR_ERR(-1000, 0, 0);
        } else {
            if (options) {
                int64_t values[3] = {0, 0, 0};
                ORr_load_options_stitch_info_get(options, values);
                ORr_load_options_stitch_info_set(record, values);
            }
            if (memory) {
                iPX_load_mem_param(format, s.address, s.size, page, 0, &target, state, nullptr, record);
            } else {
                iPX_load_FD_param(format, s.handle, s.offset, page, 0, &target, state, nullptr, record);
            }
            ORr_load_options_delete(record);
        }
    } else {
        uint32_t across = 0, down = 0;
        {
            // The real grid is needed even when the caller names a block, because tile numbers are
            // counted across the full width of the grid.
            const IO_reports_hold quiet;
            if (memory) {
                ORr_tile_count_unstitched_get_mem(format, s.address, s.size, page, &across, &down, state);
            } else {
                ORr_tile_count_unstitched_get(format, s.handle, s.offset, page, &across, &down, state);
            }
        }
        // Without options the block is the entire grid, beginning at tile 1. Given options replace
        // all three values, so values left at 0 fail the range check below.
        int64_t first = 1, c = across, r = down;
        if (options) {
            int64_t values[3] = {0, 0, 0};
            ORr_load_options_stitch_info_get(options, values);
            first = static_cast<int32_t>(values[0]);
            c = static_cast<int32_t>(values[1]);
            r = static_cast<int32_t>(values[2]);
        }
        int64_t column = 0, row = 0;
        if (KR_error_check() == 0) {
            // Also catches an empty grid, which must not reach the remainder and division by
            // `across` just below.
            if (first <= 0 || c <= 0 || r <= 0 || across == 0 || down == 0) {
                KR_ERR(-3320, first, 0);
            } else {
                // Turns the 1-based tile number into a grid position. In a grid 4 across and 3
                // down, first = 6 gives column 5 % 4 = 1 and row 5 / 4 = 1. A block of 2 by 2 fits
                // there, while 4 across would run past the edge and is refused.
                column = (first - 1) % across;
                row = (first - 1) / across;
                if (column + c > across || row + r > down) KR_ERR(-3320, first, 1);
            }
        }
        if (KR_error_check() == 0) {
            // The load's options and status callback are for the stitched page, not for each tile.
            const ORr_load_options_hold hold;
            // One control block serves both descriptions and each tile load, so what is set in it
            // here holds for the whole stitch and leaves the filter's stored controls alone.
            local_controls controls(format);
            int32_t reconstruct = 0;
            if (format == kFormatDNG) {
                // The wish is read before it is overwritten with 0. Tiles are loaded without the
                // processing, and the remembered value decides at the end whether it runs on the
                // finished page.
                reconstruct = controls.get_value(format, "RECONSTRUCT_COLORS");
                controls.set(format, "RECONSTRUCT_COLORS", 0);
            }
            PXDIB* whole = nullptr;
            PXDIB* tile = nullptr;
            // Has to come before the tile loads: besides giving the two descriptions it leaves
            // STITCH_TILES at 0 in `controls`, which makes the loads below return single tiles.
            page_and_tile_describe(s, format, page, state, controls, &whole, &tile);
            if (whole && tile && KR_error_check() == 0) {
                model_guard([&] { target_create(whole, tile, column, row, c, r, source_length(s), &target); });
            }
            // The target stays null when it could not be created, and then no tile is loaded. Both
            // loops also stop at the first error that remains recorded.
            for (int64_t i = 0; i < r && target && KR_error_check() == 0; ++i) {
                for (int64_t j = 0; j < c && KR_error_check() == 0; ++j) {
                    // Numbers run row by row over the full grid, not over the block. For the 2 by
                    // 2 block at tile 6 in a grid 4 across, they are 6, 7, 10 and 11.
                    const int32_t number = static_cast<int32_t>(column + j + (row + i) * across + 1);
                    HIORRA piece = nullptr;
                    // Noted before the load so that the records of an unnamed tile can be told
                    // from earlier ones and dropped without touching those.
                    const int32_t records = KR_err_count_get();
                    {
                        // The page's items and profile were reported once, by its description.
                        const IO_reports_hold quiet;
                        if (memory) {
                            iPX_load_mem_param(format, s.address, s.size, page, number, &piece, state, controls.get());
                        } else {
                            iPX_load_FD_param(format, s.handle, s.offset, page, number, &piece, state, controls.get());
                        }
                    }
                    if (tile_unnamed(format, records)) {
                        // Left blank: the page's description warned once of the tiles its file names.
                        KR_err_records_drop_to(records);
                        if (piece) iPX_image_delete(piece);
                        continue;
                    }
                    // Done for the first tile of the block only, as orientation and profile belong
                    // to the page. It comes before the copy, so the tile has already given up its
                    // profile when its pixels are copied.
                    if (piece && i == 0 && j == 0 && KR_error_check() == 0) page_attributes_take(target, piece);
                    if (piece) {
                        // Positions are relative to the block, not the page, and step by the
                        // described tile size even where the last tile is cut. With tiles 256
                        // wide, j = 1 is placed at x = 256.
                        const int64_t x = tile->WidthGet() * j, y = tile->HeightGet() * i;
                        if (const IO_tile_copy_fn copy = g_tile_copy.load())
                            copy(target, piece, x, y);
                        else
                            model_guard([&] { tile_copy_local(target, piece, x, y); });
                        // Each tile is released as soon as it is copied, so at most one tile image
                        // is held beside the target.
                        iPX_image_delete(piece);
                    }
                }
            }
            if (whole) DIB_info_delete(whole);
            if (tile) DIB_info_delete(tile);
            // Runs after the last tile is in place, and only when the stored control asked for it
            // and nothing has failed. It works on the target directly.
            if (reconstruct != 0 && target && KR_error_check() == 0) {
                const IO_reports_hold quiet;
                colors_reconstruct(target, s.handle, s.offset, s.address, s.size, state);
            }
        }
    }
    // Freed under the TIFF format because the TIFF page count created it. This is the last use:
    // the tile loads and the colour processing share the state until here.
    if (own_state) ORb_fltrm_file_state_free(FLTRM_KIND_FORMAT, kFormatTIFF, own_state);
    // Success is judged by the thread's error count, so an error recorded before the call also
    // counts. The target is then deleted and the output stays null.
    if (KR_error_check() != 0) {
        if (target) iPX_image_delete(target);
        return KR_error_check();
    }
    *out = target;
    return 0;
}

// The page's description with STITCH_TILES 1 (the whole page) and 0 (one tile), as the stitch
// reads them; DNG pages without their colour processing, which the stitch runs once at the end.
void page_and_tile_describe(const tile_source& s, uint32_t format, int32_t page, fltrm_file_state* state,
                            local_controls& controls, PXDIB** whole, PXDIB** tile) {
    const bool memory = s.address != nullptr;
    auto describe = [&](PXDIB** info) {
        if (memory) {
            iPX_info_get_mem_param(format, s.address, s.size, page, state, nullptr, nullptr, info, controls.get());
        } else {
            iPX_info_get_FD_param(format, s.handle, s.offset, page, state, nullptr, nullptr, info, controls.get());
        }
    };
    // A format without this control is described twice under the same settings.
    const bool tiled = ORr_format_has_stitch_control(format);
    if (tiled) controls.set(format, "STITCH_TILES", 1);
    // The whole page's description reports its items and profile, as a page read whole does.
    describe(whole);
    // The order matters: the tile comes second so that the control is left at 0 for the caller's
    // tile loads.
    if (tiled) controls.set(format, "STITCH_TILES", 0);
    const IO_reports_hold quiet;
    describe(tile);
}

bool one_tile_larger_than_page(const tile_source& s, uint32_t format, int32_t page, fltrm_file_state* state) {
    local_controls controls(format);
    // Without a control block the question cannot be asked, and the page is treated as an ordinary
    // one.
    if (controls.status() != 0) return false;
    if (format == kFormatDNG) controls.set(format, "RECONSTRUCT_COLORS", 0);
    PXDIB* whole = nullptr;
    PXDIB* tile = nullptr;
    page_and_tile_describe(s, format, page, state, controls, &whole, &tile);
    // A difference in either direction counts. A page of 1000 by 800 described with a tile of 256
    // by 256 gives true, and a tile of exactly the page's size gives false.
    const bool larger =
        whole && tile && (tile->WidthGet() != whole->WidthGet() || tile->HeightGet() != whole->HeightGet());
    if (whole) DIB_info_delete(whole);
    if (tile) DIB_info_delete(tile);
    return larger;
}

}  // namespace

bool ORr_page_cut_from_one_tile(uint32_t format, int64_t handle, int64_t offset, int32_t page,
                                fltrm_file_state* state) {
    tile_source s;
    s.handle = handle;
    s.offset = offset;
    return one_tile_larger_than_page(s, format, page, state);
}

bool ORr_page_cut_from_one_tile_mem(uint32_t format, const void* address, int64_t size, int32_t page,
                                    fltrm_file_state* state) {
    tile_source s;
    s.address = address;
    s.size = size;
    return one_tile_larger_than_page(s, format, page, state);
}

namespace {

int32_t colors_reconstruct(HIORRA image, int64_t handle, int64_t offset, const void* address, int64_t size,
                           fltrm_file_state* state) {
    const IO_camera_raw_hooks* hooks = IO_camera_raw_hooks_get();
    // Without installed hooks the image stays as it is, and no error is recorded for it.
    if (!hooks || KR_error_check() != 0) return KR_error_check();
    IO_context_scope io;
    if (io.status() != 0) {
        KR_ERR(-1005, io.status(), 0);
        return KR_error_check();
    }
    const bool memory = address != nullptr;
    if (memory) {
        IO_mem_IO_set(io.get(), const_cast<void*>(address), size, size);
    } else {
        io->handle = handle;
    }
    const int64_t saved = IO_seek(io.get(), 0, OS_SEEK_CURRENT);
    // The header read goes through the load callbacks, which need somewhere to put an image.
    // Whatever arrives here is deleted below and never reaches the stitched page.
    HIORRA throwaway = nullptr;
    load_CB_data data;
    ORr_load_CB_data_init(&data, reinterpret_cast<void**>(&throwaway));
    IO_load_CB_data_attach(io.get(), &data);
    // The stored controls decide; the header read of the whole file lets the record collect the
    // camera's metadata. An offset file is read from its own start.
    void* record = hooks->begin(io.get(), kFormatDNG, nullptr);
    if (record) {
        if (saved >= 0 && IO_seek(io.get(), offset, OS_SEEK_BEGIN) >= 0 && (memory || IO_buffered_set(io.get()) == 0)) {
            PXDIB* info = nullptr;
            int32_t compression = 0;
            // Only the side effects of this read are wanted. The description it returns is deleted
            // at once, and `state` spares a second parse when the caller has one.
            ORb_fltrm_HEADERREAD_call(FLTRM_KIND_FORMAT, kFormatDNG, io.get(), &info, &compression, 1, state);
            if (info) DIB_info_delete(info);
        } else {
            KR_ERR(-2030, 0, 0);
        }
        // A record that was begun is ended in either case. After an error it gets a null image, so
        // the stitched page is not handed over for processing.
        hooks->end(io.get(), record, KR_error_check() == 0 ? image : nullptr);
    }
    if (throwaway) iPX_image_delete(throwaway);
    ORr_load_CB_data_done(&data);
    if (!memory) {
        IO_read_buffer_release(io.get());
        // The read buffer is released first, then the handle returns to the position noted on
        // entry, through the context's own seek callback.
        if (saved >= 0 && io->seek_cb) io->seek_cb(handle, saved, OS_SEEK_BEGIN);
    }
    return KR_error_check();
}

// A stitched page handed to the context's callbacks as a reader hands its page: the description,
// then the rows top to bottom (run lists for a run-ends page).
int32_t page_deliver(IO_context* io, HIORRA image) {
    PXDIB* dib = page_dib(image);
    if (!dib) return KR_FAIL(-3380, 0, 0);
    PXDIB* info = nullptr;
    if (DIB_info_create(&info, dib->WidthGet(), dib->HeightGet(), dib->ColorSpaceGet().value(), dib->ChannelCount(),
                        dib->DepthsGet().Data()) != 0 ||
        !info) {
        return KR_error_check();
    }
    // Frees the description on each later return, so the early exits below need no clean-up of
    // their own.
    const std::unique_ptr<PXDIB, int32_t (*)(PXDIB*)> owned(info, DIB_info_delete);
    if (dib->PaletteGet()) info->PaletteSet(dib->PaletteGet());
    info->ResolutionRecordSet(dib->ResolutionRecordGet());
    info->IsSignedSet(dib->IsSignedGet());
    // The page's own profile goes with it, as a reader's does; the stitched page is deleted after.
    void* own = nullptr;
    int32_t profile_class = 0;
    PXPage* page = page_of(image);
    // The profile changes owner: it is detached from the page, an earlier one in the context is
    // deleted, and the context keeps the new one. Left on the page, it would be deleted together
    // with the image.
    if (page && PXPage::ColorProfileGet(page, &own, &profile_class) == 0 && ORr_cph_is_valid(static_cast<CPH*>(own))) {
        PXPage::ColorProfileSet(page, nullptr, 0);
        if (auto* previous = static_cast<CPH*>(io->file_profile)) ORr_cph_delete(&previous);
        io->file_profile = own;
    }
    const bool runs = dib->DepthsGet().IsRunEnds();
    // Noted before the create call below, so that a converter the context already had is left in
    // place.
    const bool converting = io->colour_converter != nullptr;
    const int32_t made = runs ? IO_DIB_create_runends(io, info) : IO_DIB_create_ex(io, info);
    // The tiles' rows were converted to the working profile as they loaded: once is enough.
    if (!converting) IO_load_profile_conversion_release(io);
    if (made != 0 || KR_error_check() != 0) return made != 0 ? made : KR_error_check();
    int32_t orientation = 1;
    if (iPX_image_orientation_get(image, &orientation) == 0)
        IO_attribute_set(io, PX_PAGE_ATTR_ORIENTATION, orientation);
    const int64_t bytes = IO_raster_size_get(info);
    for (int64_t y = 0; y < dib->HeightGet(); ++y) {
        const void* row = runs ? static_cast<const void*>(ORb_image_run_row_get(image, y)) : dib->RowPtrGet(y);
        // Stops at the first row that is missing or not accepted. The result is the error count,
        // so a refusal by the callback shows there only if an error was recorded.
        if (!row || IO_raster_set(io, row, y, bytes) != 0 || KR_error_check() != 0) break;
    }
    return KR_error_check();
}

}  // namespace

int32_t ORr_DNG_colors_reconstruct(HIORRA image, int64_t handle, int64_t offset, fltrm_file_state* state) {
    return colors_reconstruct(image, handle, offset, nullptr, 0, state);
}

int32_t ORr_stitched_page_deliver(IO_context* io, HIORRA image) {
    model_guard([&] { page_deliver(io, image); });
    return KR_error_check();
}

void IO_tile_copy_operation_set(IO_tile_copy_fn fn) { g_tile_copy.store(fn); }

int32_t ORr_tile_count_unstitched_get(uint32_t format, int64_t handle, int64_t offset, int32_t page, uint32_t* across,
                                      uint32_t* down, fltrm_file_state* state) {
    // Cleared first, so a failure before the count is taken leaves a grid of 0 by 0, which
    // `stitch` refuses.
    if (across) *across = 0;
    if (down) *down = 0;
    local_controls controls(format);
    if (controls.status() != 0) return KR_error_check();
    // With stitching on, the filter would describe the page as one piece. Setting 0 in a local
    // block brings out the real grid for this call only.
    if (ORr_format_has_stitch_control(format)) controls.set(format, "STITCH_TILES", 0);
    return iPX_tile_count_get_FD_param(handle, offset, page, across, down, state, controls.get(), format);
}

int32_t ORr_tile_count_unstitched_get_mem(uint32_t format, const void* address, int64_t size, int32_t page,
                                          uint32_t* across, uint32_t* down, fltrm_file_state* state) {
    if (across) *across = 0;
    if (down) *down = 0;
    local_controls controls(format);
    if (controls.status() != 0) return KR_error_check();
    if (ORr_format_has_stitch_control(format)) controls.set(format, "STITCH_TILES", 0);
    return iPX_tile_count_get_mem_param(address, size, page, across, down, state, controls.get(), format);
}

int32_t iPX_load_tiles_stitch_FD_param(int64_t handle, int64_t offset, int32_t page, const IO_load_options* options,
                                       HIORRA* out, fltrm_file_state* state, uint32_t format) {
    IO_page_hooks_ensure();
    tile_source s;
    s.handle = handle;
    s.offset = offset;
    return stitch(s, page, options, out, state, format);
}

int32_t iPX_load_tiles_stitch_mem_param(const void* address, int64_t size, int32_t page, const IO_load_options* options,
                                        HIORRA* out, fltrm_file_state* state, uint32_t format) {
    if (!address) return (KR_ERR_TEXT(-3380, 0, 0, "Pointer to raw image data is NULL"), KR_error_check());
    IO_page_hooks_ensure();
    tile_source s;
    s.address = address;
    s.size = size;
    return stitch(s, page, options, out, state, format);
}

int32_t iPX_load_tiles_stitch_mem(const void* address, int64_t size, int32_t page, const IO_load_options* options,
                                  HIORRA* out) {
    return iPX_load_tiles_stitch_mem_param(address, size, page, options, out, nullptr, 0);
}

int32_t iPX_load_tiles_stitch(const char* name, int32_t page, const IO_load_options* options, HIORRA* out) {
    if (!name) return (KR_ERR_TEXT(-3380, 0, 0, "Pointer to file name is NULL"), KR_error_check());
    if (out) *out = nullptr;
    const OS_file handle = IO_file_open(name, OS_ACCESS_READ);
    if (handle == OS_INVALID_FILE) return (KR_ERR(-2030, 0, 0), KR_error_check());
    // The result is not looked at here: the file is closed first, and the error count returned
    // afterwards carries any failure.
    iPX_load_tiles_stitch_FD_param(handle, 0, page, options, out, nullptr, 0);
    OS_file_close(handle);
    return KR_error_check();
}

int32_t iPX_load_tiles_stitch_W(const PX_wchar* name, int32_t page, const IO_load_options* options, HIORRA* out) {
    if (!name) return (KR_ERR_TEXT(-3380, 0, 0, "Pointer to file name is NULL"), KR_error_check());
    if (out) *out = nullptr;
    OS_file handle = OS_INVALID_FILE;
    // Unlike the narrow form above, nothing is recorded here for a failed open, and the thread's
    // error count is returned as it stands.
    if (OS_open_check_W(name, OS_ACCESS_READ, &handle) != 0 || handle == OS_INVALID_FILE) return KR_error_check();
    iPX_load_tiles_stitch_FD_param(handle, 0, page, options, out, nullptr, 0);
    OS_file_close(handle);
    return KR_error_check();
}
