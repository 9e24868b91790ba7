// The BMP filter's descriptor and control block.
#include <cstddef>
#include <iterator>

#include "bmp_pvt.h"
#include "io/fltr_descriptor.h"
#include "model/dib_info.h"

namespace {

// Describes BMP to the filter manager through one constant table. BMP_info adds no logic of its
// own: it hands each query, with the caller's buffers, to fltr_describe together with kDescriptor.
// That table ties together the read and write entries, the compression lists and these controls,
// each tied by name to a type and a byte offset in BmpControlBlock.
const fltr_control kControls[] = {
    {"UPSIDE_DOWN", FLTR_CTRL_SWITCH, offsetof(BmpControlBlock, upside_down)},
    {"TYPE", FLTR_CTRL_UINT32, offsetof(BmpControlBlock, type)},
    {"COMPRESSION", FLTR_CTRL_DWORD, offsetof(BmpControlBlock, compression)},
    {"B16_GRAY_SCANNER", FLTR_CTRL_SWITCH, offsetof(BmpControlBlock, b16_gray_scanner)},
    {"B16_GRAY_SCANTYPE", FLTR_CTRL_UINT32, offsetof(BmpControlBlock, b16_gray_scantype)},
};

// BMP holds 1, 4, 8, 15 and 24 bits per pixel uncompressed, and 4 and 8 bits as RLE.
int32_t bmp_image_codes(const PXDIB* info, int32_t codes[4]) {
    if (!info) return 0;
    // The depth is that of the whole pixel: three channels of 5 give 15, four of 8 give 32. At 8
    // bits both codes are stored and 2 is returned; at 32 neither test matches and 0 is returned.
    const int64_t bits = DIB_bit_depth_get(info);
    int32_t n = 0;
    if (bits == 1 || bits == 4 || bits == 8 || bits == 15 || bits == 24) codes[n++] = FLTR_COMPRESSION_NONE;
    if (bits == 4 || bits == 8) codes[n++] = FLTR_COMPRESSION_RLE;
    return n;
}

constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_NONE, FLTR_COMPRESSION_RLE};

// The save compression count is written by hand and must follow kSaveCodes, while control_count
// follows its table.
const fltr_descriptor kDescriptor = {
    .format = FMT_BMP,
    .detect = BMP_detect,
    .header_read = BMP_header_read,
    .read = BMP_read,
    .write = BMP_write_slot(),
    .page_count = BMP_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = 2,
    .image_codes = bmp_image_codes,
    .control_size = sizeof(BmpControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&BMP_control_defaults()); },
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

int32_t BMP_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
