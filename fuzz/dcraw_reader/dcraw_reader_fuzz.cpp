// The DCRAW reader on arbitrary bytes. Two roads: the filter's own (detection, the header read and
// the load of the first page with "RECONSTRUCT_COLORS" off, on page_load_check.h), and each
// sensor-data loader straight over the bytes, with a small geometry the first bytes choose, so
// that every layout meets damaged data whatever identification would have taken. What must hold:
// a page that loads has the size the header read described, and nothing crashes, hangs or
// allocates in proportion to what the bytes claim.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dcraw_decode.h"
#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

#include "page_load_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, FMT_DCRAW, "RECONSTRUCT_COLORS", 0, 4);
    iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, item_read);
    return 0;
}

namespace {

int32_t drop_row(void*, const void*, int64_t, int64_t) { return 0; }

// Every loader over the bytes after the first eight, which give the geometry and the variant.
void loaders_over(const uint8_t* data, size_t size) {
    if (size < 8) return;
    static const dc_loader_fn kLoaders[] = {
        panasonic_block_load_raw,
        olympus_packed_12_load_raw,
        olympus_cseries_load_raw,
        olympus_compressed_load_raw,
        nikon_load_raw,
        nikon_huffman_load_raw,
        pentax_huffman_load_raw,
        canon_600_load_raw,
        canon_a5_load_raw,
        fuji_diagonal_load_raw,
        kodak_easy_load_raw,
        kodak_compressed_load_raw,
        kodak_ycc_load_raw,
        sony_load_raw,
        sony_arw_raw,
        sony_arw_blocks_raw,
    };
    const size_t count = sizeof kLoaders / sizeof kLoaders[0];
    std::vector<uint8_t> copy(data + 8, data + size);
    DCRaw_state* s = DCRaw_state_create();
    if (!s) return;
    s->raw_width = 1 + data[0] % 96;
    s->raw_height = 1 + data[1] % 48;
    s->width = 1 + data[2] % s->raw_width;
    s->height = 1 + data[3] % s->raw_height;
    s->left_margin = static_cast<int32_t>(data[4] % (s->raw_width - s->width + 1));
    s->top_margin = static_cast<int32_t>(data[5] % (s->raw_height - s->height + 1));
    s->bits_per_sample = (data[6] & 1) ? 12 : (data[6] & 2) ? 8 : 14;
    s->cfa_pattern_rows = s->cfa_pattern_cols = 2;
    s->samples_per_pixel = (data[7] % count) == 12 ? 3 : 1;
    s->fuji_width = s->width / 2;
    s->fuji_raw_width = s->raw_width;
    s->fuji_raw_height = s->raw_height;
    s->fuji_layout = data[6] >> 7;
    s->tone_curve_offset = data[6] & 4 ? 2 : 0;
    s->tone_curve_length = data[6] & 8 ? 100000 : 3;
    s->compression = data[6] & 16 ? 34713 : 1;
    dc_text_set(s->model, sizeof s->model, data[6] & 32 ? "E4500" : "D70");
    IO_context_scope io;
    IO_mem_IO_set(io.get(), copy.data(), static_cast<int64_t>(copy.size()), static_cast<int64_t>(copy.size()));
    io->raster_set_cb = drop_row;
    io->DIB_create_cb = nullptr;
    PXDIB* info = nullptr;
    DIB_info_create_equal_channels(&info, s->width, s->height, s->samples_per_pixel == 3 ? PX_CS_RGB : PX_CS_GY,
                                   s->samples_per_pixel, 16);
    kLoaders[data[7] % count]({io.get(), s->memory_tag, info, s});
    DIB_info_delete(info);
    DCRaw_state_delete(s);
    KR_error_clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KR_error_clear();
    PXDIB* described = nullptr;
    {
        IO_context_scope io;
        IO_mem_IO_set(io.get(), const_cast<uint8_t*>(data), static_cast<int64_t>(size), static_cast<int64_t>(size));
        int32_t compression = 0;
        ORb_fltrm_HEADERREAD_call(FLTRM_KIND_FORMAT, FMT_DCRAW, io.get(), &described, &compression, 1, nullptr);
    }
    const bool header_ok = KR_error_check() == 0 && described;
    KR_error_clear();
    if (described) {
        check_load_matches_header(FMT_DCRAW, data, size, 1, described, header_ok);
    } else {
        DIB_info_delete(described);
    }
    loaders_over(data, size);
    return 0;
}
