// The Minolta preview: a 640 x 480 JPEG of a fixed stored size whose first byte the camera leaves
// out. It is decoded from memory and handed to the load as a 640 x 480 RGB page, but only when the
// decoded picture is exactly that: 640 x 480 pixels of three 8-bit samples. The DiMAGE previews
// are scaled into the camera's white balance on the way.
#include <pxcore/pxcore.h>

#include <algorithm>
#include <cstring>

#include "dcraw_pvt.h"
#include "io/format_ids.h"
#include "io/io_exchange.h"
#include "io/load_roads.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/kr_memm.h"

namespace {

constexpr int64_t kRowBytes = int64_t{MRW_PREVIEW_WIDTH} * 3;

struct tag_scope {
    KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ~tag_scope() { KR_memm_free_all(tag, __FILE__, __LINE__); }
};

// The decoded preview is the library's own temporary page: it is reached through the core's calls,
// not the exported ones, whose frame would empty the error stack of the load that is running (an
// error recorded here would be lost and the load answer success without a page).
struct image_scope {
    HIORRA image = nullptr;
    ~image_scope() {
        if (image) iPX_image_delete(image);
    }
};

struct info_scope {
    PXDIB* info = nullptr;
    ~info_scope() { DIB_info_delete(info); }
};

}  // namespace

void preview_white_balance_gains(const DCRaw_state* s, double gains[3]) {
    double r[3] = {1, 1, 1};
    const auto inverse = [](double v) { return v != 0 ? 1.0 / v : 1.0; };
    if (s->camera_multipliers[0] != 0) {
        for (int k = 0; k < 3; ++k) r[k] = inverse(s->camera_multipliers[k]);
    } else {
        for (int k = 0; k < 3; ++k) {
            const DCRaw_rational& q = s->wb_rationals[k];
            r[k] = q.denominator != 0 ? static_cast<double>(q.numerator) / q.denominator : 1.0;
        }
        if ((r[2] == 1 && r[0] == r[1]) || (r[2] == 0 && r[0] != r[1]))
            for (int k = 0; k < 3; ++k) r[k] = inverse(s->pre_multipliers[k]);
    }
    double least = 65535;
    for (int k = 0; k < 3; ++k) {
        gains[k] = inverse(r[k]);
        least = std::min(least, gains[k]);
    }
    for (int k = 0; k < 3; ++k) gains[k] = least > 0 ? gains[k] / least : 1.0;
}

int32_t minolta_preview_read(IO_context* io, int64_t offset, const double* gains) {
    tag_scope memory;
    auto* data = static_cast<uint8_t*>(KR_MEMM_ALLOC(memory.tag, MRW_PREVIEW_BYTES));
    if (!data) return DCRAW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, memory.tag, MRW_PREVIEW_BYTES);
    if (!dc_seek(io, offset) || IO_read(io, data, MRW_PREVIEW_BYTES) != MRW_PREVIEW_BYTES) return 0;
    // The stored preview lacks the first byte of its start marker.
    data[0] = 0xFF;
    image_scope decoded;
    if (iPX_load_mem_param(FMT_JPG, data, MRW_PREVIEW_BYTES, 1, 0, &decoded.image, nullptr, nullptr) != 0 ||
        !decoded.image)
        return KR_error_check();
    // The page's description is a copy of its own, deleted with the scope.
    info_scope described;
    if (ORb_DIB_info_get(decoded.image, &described.info) != 0 || !described.info) return KR_error_check();
    const PXDIB* page = described.info;
    if (page->WidthGet() != MRW_PREVIEW_WIDTH || page->HeightGet() != MRW_PREVIEW_HEIGHT ||
        page->StorageBitsGet() != 8 || page->ColorSpaceGet().id() != PX_CS_RGB)
        return DCRAW_ERR(KR_E_INVALID_IMAGE_FORMAT, page->WidthGet(), page->HeightGet());
    info_scope info;
    if (DIB_info_create_equal_channels(&info.info, MRW_PREVIEW_WIDTH, MRW_PREVIEW_HEIGHT, PX_CS_RGB, 3, 8) != 0 ||
        !info.info)
        return KR_error_check();
    const PXResolution none{0, 1, 0, 1, 1};
    DIB_resolution_set(info.info, &none);
    if (IO_DIB_create_ex(io, info.info) != 0) return KR_error_check();
    int32_t result = 0;
    uint8_t* scaled = gains ? data : nullptr;  // the stored bytes are no longer needed
    for (int64_t y = 0; y < MRW_PREVIEW_HEIGHT && result == 0; ++y) {
        void* row = ORb_image_row_pointer_get(decoded.image, y);
        if (!row) return KR_error_check();
        if (gains) {
            // The page's rows belong to the decoded image: the scaled row is a copy.
            const auto* p = static_cast<const uint8_t*>(row);
            for (int64_t x = 0; x < kRowBytes; ++x)
                scaled[x] = static_cast<uint8_t>(std::min(255.0, p[x] * gains[x % 3]));
            row = scaled;
        }
        result = IO_raster_set(io, row, y, kRowBytes);
    }
    return result;
}
