// The descriptors of the X window dump, XPM and XBM filters: no controls, one compression (none),
// one page a file.
#include "io/fltr_descriptor.h"
#include "model/dib_info.h"
#include "xwin_pvt.h"

namespace {

// The dump holds indexed pages of 1, 4 and 8 bits and RGB pages.
int32_t xwd_image_codes(const PXDIB* info, int32_t codes[4]) {
    // The result is the number of entries filled in codes; 0 means the page cannot be saved in
    // this format and leaves the array untouched.
    if (!info) return 0;
    const int64_t bits = DIB_bit_depth_get(info);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return 0;
    codes[0] = FLTR_COMPRESSION_NONE;
    return 1;
}

// XPM is written from 2, 16 or 256 palette colours.
int32_t xpm_image_codes(const PXDIB* info, int32_t codes[4]) {
    if (!info) return 0;
    const int64_t bits = DIB_bit_depth_get(info);
    // Unlike the dump, 24-bit pages get 0 here, so they need reducing to a palette before an XPM
    // save.
    if (bits != 1 && bits != 4 && bits != 8) return 0;
    codes[0] = FLTR_COMPRESSION_NONE;
    return 1;
}

int32_t xbm_image_codes(const PXDIB* info, int32_t codes[4]) {
    // The null test must stay first, since it keeps the depth from being asked of a missing
    // description.
    if (!info || DIB_bit_depth_get(info) != 1) return 0;
    codes[0] = FLTR_COMPRESSION_NONE;
    return 1;
}

// Kept at namespace scope because the descriptors refer to it for as long as they exist. Its
// length is repeated as save_compression_count in describe, so the two must change together.
constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_NONE};

// Only the arguments differ between the three formats. The write function is stored under a
// generic pointer type and must be cast back to fltrm_write_fn before it is called.
fltr_descriptor describe(uint32_t format, fltrm_detect_fn detect, fltrm_headerread_fn header_read, fltrm_read_fn read,
                         fltrm_write_fn write, fltr_image_codes_fn codes) {
    return fltr_descriptor{
        .format = format,
        .detect = detect,
        .header_read = header_read,
        .read = read,
        .write = reinterpret_cast<fltr_generic_fn>(write),
        .page_count = single_page_count,
        .save_compressions = kSaveCodes,
        .save_compression_count = 1,
        .image_codes = codes,
        .control_size = sizeof(XwinControlBlock),
        .controls = nullptr,
        .control_count = 0,
        .defaults = nullptr,
        .init = nullptr,
        .release = nullptr,
    };
}

// The matching functions of the three formats have the same signatures, so a row that mixed
// XPM_read with XWD_write would still compile; check the prefixes when editing.
const fltr_descriptor kXwd = describe(FMT_XWD, XWD_detect, XWD_header_read, XWD_read, XWD_write, xwd_image_codes);
const fltr_descriptor kXpm = describe(FMT_XPM, XPM_detect, XPM_header_read, XPM_read, XPM_write, xpm_image_codes);
const fltr_descriptor kXbm = describe(FMT_XBM, XBM_detect, XBM_header_read, XBM_read, XBM_write, xbm_image_codes);

}  // namespace

// The format and the parameter size are ignored: the entry point alone picks the descriptor, and
// fltr_describe answers the query from it.
int32_t XWD_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kXwd, query, params, out, out_size);
}

int32_t XPM_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kXpm, query, params, out, out_size);
}

int32_t XBM_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kXbm, query, params, out, out_size);
}
