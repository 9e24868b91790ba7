// The Kodak DCS previews: the first directory of the file, delivered as RGB of 10-bit samples. Its
// YCC runs (compression 65000) are decoded by the sensor-data loader of the same layout, anything
// else by the TIFF reader. The DCS760C and the Pro SLR previews are put into the camera's white
// balance and through a 16-bit output curve whose white point comes from the whole picture, so
// their rows are collected before any is delivered.
#include <pxcore/pxcore.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dcraw_decode.h"
#include "dcraw_dir.h"
#include "dcraw_loader_rows.h"
#include "io/format_ids.h"
#include "io/fltrm_manager.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"
#include "platform/common/byte_order.h"

namespace {

constexpr int32_t kPreviewBits = 10;
constexpr int32_t kCurveBins = 8192;

struct info_scope {
    PXDIB* info = nullptr;
    ~info_scope() { DIB_info_delete(info); }
};

// The white point of the curve: over the three channels, the largest bin (of value / 8) from which
// the brighter pixels make more than 1 % of the picture, at least 32.
int32_t curve_white(const std::vector<uint16_t>& rgb, int64_t width, int64_t height) {
    std::vector<int64_t> histogram(3 * kCurveBins, 0);
    for (int64_t y = 1; y + 1 < height; ++y)
        for (int64_t x = 1; x + 1 < width; ++x)
            for (int64_t c = 0; c < 3; ++c) ++histogram[c * kCurveBins + (rgb[(y * width + x) * 3 + c] >> 3)];
    const auto limit = static_cast<int64_t>(width * height * 0.01);
    int32_t white = 32;
    for (int64_t c = 0; c < 3; ++c) {
        int64_t total = 0;
        for (int32_t bin = kCurveBins - 1; bin > 32; --bin) {
            total += histogram[c * kCurveBins + bin];
            if (total > limit) {
                white = std::max(white, bin);
                break;
            }
        }
    }
    return white;
}

}  // namespace

void DCRAW_thumbnail_curve_apply(std::vector<uint16_t>& rgb, int64_t width, int64_t height) {
    const double white = 8.0 * curve_white(rgb, width, height);
    std::vector<uint16_t> curve(65536, 0);
    for (int32_t v = 1; v < 65536; ++v) {
        double r = v / white;
        r = r <= 0.018 ? r * 4.5 : std::pow(r, 0.45) * 1.099 - 0.099;
        curve[v] = r > 1 ? 65535 : static_cast<uint16_t>(r * 65535);
    }
    for (int64_t y = 1; y + 1 < height; ++y)
        for (int64_t x = 1; x + 1 < width; ++x)
            for (int64_t c = 0; c < 3; ++c) {
                uint16_t& sample = rgb[(y * width + x) * 3 + c];
                sample = curve[sample];
            }
}

int32_t DCRAW_kodak_thumbnail_read(IO_context* io, KR_memm_tag tag, DCRaw_state* s, bool curve) {
    uint8_t head[8] = {};
    IO_seek(io, 0, OS_SEEK_BEGIN);
    if (IO_read(io, head, 8) != 8 || (head[0] != 'I' && head[0] != 'M') || head[0] != head[1])
        return DCRAW_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, 0, 0);
    IO_byte_order_set(io, head[0] == 'I' ? IO_BYTE_ORDER_II : IO_BYTE_ORDER_MM);
    const uint32_t first = head[0] == 'I' ? load_le32(head + 4) : load_be32(head + 4);
    int64_t width = 0, height = 0, strip = 0, compression = 0;
    {
        const dc_dir d(io, tag, first, 0);
        if (!d.ok()) return KR_error_check();
        width = d.value(d.find(256));
        height = d.value(d.find(257));
        strip = d.value(d.find(273));
        compression = d.value(d.find(259));
    }
    if (compression != 65000) {
        // Any other preview is the TIFF reader's picture of that directory.
        IO_seek(io, 0, OS_SEEK_BEGIN);
        return ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_TIFF, io, 1, 1, nullptr, nullptr);
    }
    width = (width + 1) & ~int64_t{1};
    height = (height + 1) & ~int64_t{1};
    if (width <= 0 || height <= 0 || width > DCRAW_SIDE_MAX || height > DCRAW_SIDE_MAX || strip <= 0)
        return DCRAW_ERR(KR_E_INVALID_FILE_HEADER, width, height);
    s->width = width;
    s->height = height;
    s->data_offset = strip;
    info_scope info;
    if (DIB_info_create_equal_channels(&info.info, width, height, PX_CS_RGB, 3, curve ? 16 : kPreviewBits) != 0 ||
        !info.info)
        return KR_error_check() ? KR_error_check() : DCRAW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
    const PXResolution none{0, 1, 0, 1, 1};
    DIB_resolution_set(info.info, &none);
    // The runs make at most 8 raster bytes of a stream byte: hostile sizes stop here.
    if (const int32_t r = IO_raster_budget_check(info.info, IO_stream_length_get(io), 8 * 3); r != 0) return r;
    const int64_t row_samples = width * 3;
    std::vector<uint16_t> picture;
    int64_t result = 0;
    if (curve && !dc_vector_resize(picture, static_cast<uint64_t>(row_samples * height), &result))
        return static_cast<int32_t>(result);
    if (const int32_t r = IO_DIB_create_ex(io, info.info); r != 0) return r;
    dc_load load{io, tag, info.info, s};
    load.collect = curve ? picture.data() : nullptr;
    if (kodak_ycc_load_raw(load) != 0 || !curve) return KR_error_check();
    double gains[3] = {1, 1, 1};
    preview_white_balance_gains(s, gains);
    for (int64_t i = 0; i < row_samples * height; ++i)
        picture[i] = static_cast<uint16_t>(std::min(65535.0, picture[i] * gains[i % 3]));
    DCRAW_thumbnail_curve_apply(picture, width, height);
    for (int64_t y = 0; y < height; ++y)
        if (const int32_t r = IO_raster_set(io, picture.data() + y * row_samples, y, 2 * row_samples); r != 0) return r;
    return KR_error_check();
}
