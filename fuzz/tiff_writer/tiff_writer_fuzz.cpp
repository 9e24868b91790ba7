// The TIFF writer of pxcore adding a page to outside bytes in memory: the first three bytes pick
// the compression, the page position and the controls (byte order, tiles, planes, strips first,
// predictor); the rest is the stream the page is added to. What must hold: a save that succeeds
// leaves a stream whose chain the reader counts and whose new page loads with the size written;
// a stream that is no classic TIFF is never taken as one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_context.h"
#include "io/load_roads.h"
#include "io/save_roads.h"
#include "model/dib_info.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"
#include "tiff_pvt.h"
#include "tiff_testing.h"

namespace {

HIORRA g_grey = nullptr;
HIORRA g_bilevel = nullptr;

HIORRA page_of(const tiff_testing::bytes& file) {
    HIORRA image = nullptr;
    if (iPX_load_mem_param(FMT_TIFF, file.data(), static_cast<int64_t>(file.size()), 1, 1, &image, nullptr, nullptr) !=
        0)
        std::abort();
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    tiff_testing::bytes grey(9 * 5), bits = {0xF0, 0x0F, 0xAA, 0x55, 0xFF, 0x00};
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 29);
    g_grey = page_of(tiff_testing::tiff_make({tiff_testing::simple_page(9, 5, 1, 8, 1, grey)}));
    tiff_testing::page bilevel = tiff_testing::simple_page(12, 3, 1, 1, 0, bits);
    g_bilevel = page_of(tiff_testing::tiff_make({bilevel}));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20)) return 0;
    static constexpr int32_t kCompressions[] = {0, 1, 14, 4, 3, 5, 2, 8};
    const int32_t compression = kCompressions[data[0] % 8];
    const int32_t position = data[1] % 5;
    const uint8_t flags = data[2];
    const size_t existing = size - 3;
    HIORRA image = compression >= 2 && compression <= 5 ? g_bilevel : g_grey;

    TiffControlBlock controls = TIF_control_defaults();
    controls.big_endian = flags & 1;
    if (flags & 2) controls.write_config = 16, controls.tile_width = 16, controls.tile_height = 16;
    controls.planar = (flags >> 2) & 1;
    controls.image_before_ifd = (flags >> 3) & 1;
    controls.save_diff_predictor = (flags >> 4) & 1;
    controls.number_of_strips = 1 + ((flags >> 5) & 3);
    controls.fill_order = (flags & 0x80) ? 2 : 1;

    std::vector<uint8_t> block(existing + 65536);
    std::memcpy(block.data(), data + 3, existing);
    KR_error_clear();
    int64_t written = 0;
    const int32_t status = iPX_save_mem_param(
        image, block.data(), static_cast<int64_t>(existing), static_cast<int64_t>(block.size()), position, 1,
        FLTR_format_word_make(FMT_TIFF, static_cast<FLTR_COMPRESSION>(compression)), &written, nullptr, &controls);
    KR_error_clear();
    if (status != 0 || written <= 0) return 0;
    // Only a classic TIFF, or nothing at all, takes a page.
    if (existing >= 4) {
        const bool ii = data[3] == 'I' && data[4] == 'I' && data[5] == 42 && data[6] == 0;
        const bool mm = data[3] == 'M' && data[4] == 'M' && data[5] == 0 && data[6] == 42;
        if (!ii && !mm) std::abort();
    }
    uint32_t pages = 0;
    {
        IO_context_scope io;
        IO_mem_IO_set(io.get(), block.data(), written, written);
        fltrm_file_state* state = nullptr;
        if (ORb_fltrm_PAGECOUNT_call(FLTRM_KIND_FORMAT, FMT_TIFF, io.get(), &pages, &state) != 0 || pages == 0) {
            // An added page is counted; only a chain the reader stops early may hide it.
            if (existing == 0) std::abort();
        }
        if (state) ORb_fltrm_file_state_free(FLTRM_KIND_FORMAT, FMT_TIFF, state);
    }
    KR_error_clear();
    if (existing == 0) {
        // Tiles load stitched into the page.
        TiffControlBlock load = TIF_control_defaults();
        load.stitch_tiles = 1;
        HIORRA back = nullptr;
        if (iPX_load_mem_param(FMT_TIFF, block.data(), written, 1, 1, &back, nullptr, &load) != 0 || !back)
            std::abort();
        const PXDIB* a = page_dib(back);
        const PXDIB* b = page_dib(image);
        if (DIB_width_get(a) != DIB_width_get(b) || DIB_height_get(a) != DIB_height_get(b)) std::abort();
        iPX_image_delete(back);
    }
    KR_error_clear();
    return 0;
}
