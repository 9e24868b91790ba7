// The RAW pixel-data reader on outside bytes. An 8-byte prefix gives the controls (bits per pixel
// from a table, byte order, alignment, packing, width and height); the rest is the pixel data,
// loaded through the memory load road with those controls. What must hold: a load that succeeds
// gives a page of the size the controls name.
#include <cstdint>
#include <cstdlib>

#include "io/fltr_scopes.h"
#include "io/format_ids.h"
#include "io/load_roads.h"
#include "model/dib_info.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    // A few values outside the table as well, which must be refused.
    static const uint32_t kBits[] = {1, 4, 8, 9, 10, 12, 16, 24, 32, 0, 7, 17};
    const uint32_t bits = kBits[data[0] % (sizeof kBits / sizeof kBits[0])];
    const int64_t width = data[4] | (data[5] << 8);
    const int64_t height = data[6] | (data[7] << 8);
    KR_error_clear();
    fltr_local_controls controls(FMT_RAW);
    controls.set("BITS_PER_PIXEL", bits);
    controls.set("FILL_ORDER", data[1] & 1);
    controls.set("ALIGNMENT", data[2] % 17);
    controls.set("UNCOMPRESSED_PACKED", data[3] & 1);
    controls.set("WIDTH", static_cast<uint64_t>(width));
    controls.set("HEIGHT", static_cast<uint64_t>(height));
    if (controls.status() != 0) std::abort();
    HIORRA image = nullptr;
    const int32_t status =
        iPX_load_mem_param(FMT_RAW, data + 8, static_cast<int64_t>(size - 8), 1, 1, &image, nullptr, controls.get());
    if (status == 0 && image) {
        const PXDIB* dib = page_dib(image);
        if (!dib || DIB_width_get(dib) != width || DIB_height_get(dib) != height) std::abort();
    }
    if (image) iPX_image_delete(image);
    KR_error_clear();
    return 0;
}
