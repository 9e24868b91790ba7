// The LZW component on outside bytes. The first byte picks the road:
//   0 a GIF through detection, the header read and the memory load road (pages 1 and 2), and the
//     animated source's first frames;
//   1 a TIFF LZW strip through the strip decoder into a small page (the second byte picks width,
//     samples and predictor), then the same bytes from the stream position;
//   2 a raw LZW file of a size the second byte picks.
// What must hold: nothing crashes or reads out of bounds, a GIF page that loads has the size its
// header read described, and the strip decoder never produces more than it was given room for.
#include <pxcore/pxcomponent.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/io_context.h"
#include "io/load_roads.h"
#include "io/load_variants.h"
#include "io/mult_sources.h"
#include "lzw_pvt.h"
#include "model/dib_info.h"
#include "model/px_page.h"
#include "runtime/comm_manager.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/lib_startup.h"

#include "page_load_check.h"

extern "C" int32_t CPb_LZW_init(comm_entry_resolve_fn resolve);

namespace {

struct rows_counter {
    int64_t rows = 0;
    static int32_t set(void* user, const void*, int64_t, int64_t) {
        ++static_cast<rows_counter*>(user)->rows;
        return 0;
    }
};

void gif_road(const uint8_t* data, size_t size) {
    for (int32_t page = 1; page <= 2; ++page) {
        PXDIB* described = nullptr;
        {
            IO_context_scope io;
            IO_mem_IO_set(io.get(), const_cast<uint8_t*>(data), static_cast<int64_t>(size), static_cast<int64_t>(size));
            int32_t compression = 0;
            ORb_fltrm_HEADERREAD_call(FLTRM_KIND_FORMAT, 14, io.get(), &described, &compression, page, nullptr);
        }
        const bool header_ok = KR_error_check() == 0 && described;
        KR_error_clear();
        check_load_matches_header(14, data, size, page, described, header_ok);
    }
    PXMultHandle* handle = nullptr;
    if (iPX_mult_open_mem_format(data, static_cast<int64_t>(size), 14, &handle) == 0 && handle) {
        for (int64_t frame = 0; frame < 3; ++frame) {
            HIORRA image = nullptr;
            if (iPX_mult_frame_image_get(handle, frame, &image) == 0 && image) iPX_image_delete(image);
        }
        int64_t frames = 0, duration = 0;
        iPX_mult_duration_get(handle, &frames, &duration);
        iPX_mult_close(handle);
    }
    KR_error_clear();
}

void strip_road(uint8_t shape, const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(4096);
    if (lzw::strip_decode_memory(data, static_cast<int64_t>(size), out.data(), static_cast<int64_t>(out.size())) >
        static_cast<int64_t>(out.size())) {
        std::abort();
    }
    const int64_t width = 1 + (shape & 15);
    const int32_t samples = (shape & 16) ? 3 : 1;
    const int32_t predictor = (shape & 32) ? 2 : 1;
    const int32_t photometric = (shape & 64) ? 0 : (samples == 3 ? 2 : 1);
    PXDIB* dib = nullptr;
    DIB_info_create_equal_channels(&dib, width, 9, samples == 3 ? 1 : 2, samples, 8);
    int16_t bps[3] = {8, 8, 8};
    uint32_t offsets[2] = {0, static_cast<uint32_t>(size / 2)};
    uint32_t counts[2] = {0, 0};
    for (uint32_t* strip_offsets : {offsets, static_cast<uint32_t*>(nullptr)}) {
        IO_context_scope io;
        IO_mem_IO_set(io.get(), const_cast<uint8_t*>(data), static_cast<int64_t>(size), static_cast<int64_t>(size));
        rows_counter rows;
        io.get()->raster_set_cb = rows_counter::set;
        io.get()->raster_set_user = &rows;
        const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
        TIF_Proc_LZW_Comp(io.get(), nullptr, tag, dib, 0, (shape & 128) ? 2 : 1, photometric, 1, predictor, bps,
                          samples, 0, 5, 2, 1, strip_offsets, counts, 2);
        KR_memm_free_all(tag, __FILE__, __LINE__);
        if (rows.rows > 9) std::abort();
        KR_error_clear();
    }
    DIB_info_delete(dib);
}

void raw_road(uint8_t shape, const uint8_t* data, size_t size) {
    static const int32_t kDepths[8] = {1, 4, 8, 12, 16, 24, 0, 7};
    HIORRA image = nullptr;
    iPX_load_raw_mem(data, static_cast<int64_t>(size), 1 + (shape >> 3), 1 + (shape >> 4), kDepths[shape & 7],
                     shape & 1, 8, &image);
    if (image) iPX_image_delete(image);
    KR_error_clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    // The component's code is part of this program: bind it to the core as the core would.
    if (CPb_LZW_init(comm_entry_resolve) != 0) std::abort();
    KR_error_clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    KR_error_clear();
    switch (data[0] % 3) {
        case 0: gif_road(data + 1, size - 1); break;
        case 1: strip_road(data[1], data + 2, size - 2); break;
        default: raw_road(data[1], data + 2, size - 2); break;
    }
    return 0;
}
