// The Kodak DCS previews: the first directory of the file, delivered as RGB of 10-bit samples. Its
// YCC runs (compression 65000) are decoded by the sensor-data loader of the same layout, anything
// else by the TIFF reader. The DCS760C and the Pro SLR previews are put into the camera's white
// balance, rescaled to 16 bits and through an output curve whose white point comes from the whole
// picture, so their rows are collected before any is delivered (the TIFF reader's too).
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

// The TIFF reader's picture of the first directory taken into memory instead of the page: the load
// chain's page and row callbacks are replaced for the read and given back afterwards. An RGB
// picture of 8 to 16 bits a channel is kept as 16-bit samples of its own values; anything else
// goes on to the page as the reader delivers it, without the curve.
class tiff_picture_capture {
public:
    explicit tiff_picture_capture(IO_context* io)
        : io_(io),
          create_(io->DIB_create_cb),
          runends_(io->runends_DIB_create_cb),
          rows_(io->raster_set_cb),
          planes_(io->raster_plane_set_cb),
          bytes_(io->byte_plane_set_cb),
          post_(io->raster_post_process_cb),
          load_user_(io->load_user),
          rows_user_(io->raster_set_user) {
        io->DIB_create_cb = create;
        io->runends_DIB_create_cb = runends_create;
        io->raster_set_cb = row_set;
        io->load_user = this;
        io->raster_set_user = this;
        // These reach the load record through the row user: none while it is this capture.
        io->raster_plane_set_cb = nullptr;
        io->byte_plane_set_cb = nullptr;
        io->raster_post_process_cb = nullptr;
    }
    ~tiff_picture_capture() { restore(); }
    tiff_picture_capture(const tiff_picture_capture&) = delete;
    tiff_picture_capture& operator=(const tiff_picture_capture&) = delete;

    // The chain as it was, for the delivery of the curved picture.
    void restore() {
        io_->DIB_create_cb = create_;
        io_->runends_DIB_create_cb = runends_;
        io_->raster_set_cb = rows_;
        io_->raster_plane_set_cb = planes_;
        io_->byte_plane_set_cb = bytes_;
        io_->raster_post_process_cb = post_;
        io_->load_user = load_user_;
        io_->raster_set_user = rows_user_;
    }

    bool captured() const { return depth_ != 0; }
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    int64_t depth() const { return depth_; }
    const PXResolution& resolution() const { return resolution_; }
    std::vector<uint16_t>& picture() { return picture_; }

private:
    static int32_t create(void* user, PXDIB* info) {
        auto* self = static_cast<tiff_picture_capture*>(user);
        const int64_t depth = DIB_bits_per_channel_get(info);
        if (DIB_colorspace_get(info) != PX_CS_RGB || DIB_channel_count_get(info) != 3 || depth < 8 || depth > 16) {
            // Not a picture the curve is made for: the page as the reader describes it.
            self->restore();
            return self->create_ ? self->create_(self->load_user_, info) : 0;
        }
        int64_t result = 0;
        self->width_ = DIB_width_get(info);
        self->height_ = DIB_height_get(info);
        if (!dc_vector_resize(self->picture_, static_cast<uint64_t>(self->width_ * self->height_ * 3), &result))
            return static_cast<int32_t>(result);
        self->depth_ = depth;
        DIB_resolution_get(info, &self->resolution_);
        return 0;
    }
    static int32_t runends_create(void* user, PXDIB* info) {
        auto* self = static_cast<tiff_picture_capture*>(user);
        self->restore();
        return self->runends_ ? self->runends_(self->load_user_, info) : 0;
    }
    static int32_t row_set(void* user, const void* row, int64_t index, int64_t bytes) {
        auto* self = static_cast<tiff_picture_capture*>(user);
        if (self->depth_ == 0 || index < 0 || index >= self->height_ || !row) return 0;
        uint16_t* to = self->picture_.data() + index * self->width_ * 3;
        const int64_t wide = self->depth_ > 8 ? 2 : 1;
        const int64_t n = std::min(self->width_ * 3, bytes / wide);
        const auto* from = static_cast<const uint8_t*>(row);
        for (int64_t i = 0; i < n; ++i) {
            uint16_t v = from[i];
            if (wide == 2) std::memcpy(&v, from + 2 * i, 2);
            to[i] = v;
        }
        return 0;
    }

    IO_context* io_;
    IO_DIB_create_fn create_;
    IO_DIB_create_fn runends_;
    IO_raster_set_fn rows_;
    IO_raster_plane_set_fn planes_;
    IO_byte_plane_set_fn bytes_;
    IO_raster_post_process_fn post_;
    void* load_user_;
    void* rows_user_;
    int64_t width_ = 0, height_ = 0, depth_ = 0;
    PXResolution resolution_{0, 1, 0, 1, 1};
    std::vector<uint16_t> picture_;
};

// The picture of `depth`-bit samples into the camera's white balance (each sample at most the
// depth's largest value), rescaled to 16 bits and through the output curve, then delivered as a
// 16-bit RGB page.
int32_t curved_picture_deliver(IO_context* io, DCRaw_state* s, std::vector<uint16_t>& picture, int64_t width,
                               int64_t height, int64_t depth, const PXResolution& resolution) {
    const int64_t row_samples = width * 3;
    double gains[3] = {1, 1, 1};
    preview_white_balance_gains(s, gains);
    const double most = static_cast<double>((int64_t{1} << depth) - 1);
    for (int64_t i = 0; i < row_samples * height; ++i) {
        const double balanced = std::min(most, std::floor(picture[i] * gains[i % 3]));
        picture[i] = static_cast<uint16_t>(std::floor(balanced * 65535.0 / most + 0.5));
    }
    DCRAW_thumbnail_curve_apply(picture, width, height);
    info_scope info;
    if (DIB_info_create_equal_channels(&info.info, width, height, PX_CS_RGB, 3, 16) != 0 || !info.info)
        return KR_error_check() ? KR_error_check() : DCRAW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
    DIB_resolution_set(info.info, &resolution);
    if (const int32_t r = IO_DIB_create_ex(io, info.info); r != 0) return r;
    for (int64_t y = 0; y < height; ++y)
        if (const int32_t r = IO_raster_set(io, picture.data() + y * row_samples, y, 2 * row_samples); r != 0) return r;
    return KR_error_check();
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
        if (!curve) return ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_TIFF, io, 1, 1, nullptr, nullptr);
        tiff_picture_capture capture(io);
        ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_TIFF, io, 1, 1, nullptr, nullptr);
        capture.restore();
        if (KR_error_check() != 0 || !capture.captured()) return KR_error_check();
        return curved_picture_deliver(io, s, capture.picture(), capture.width(), capture.height(), capture.depth(),
                                      capture.resolution());
    }
    width = (width + 1) & ~int64_t{1};
    height = (height + 1) & ~int64_t{1};
    if (width <= 0 || height <= 0 || width > DCRAW_SIDE_MAX || height > DCRAW_SIDE_MAX || strip <= 0)
        return DCRAW_ERR(KR_E_INVALID_FILE_HEADER, width, height);
    s->width = width;
    s->height = height;
    s->data_offset = strip;
    info_scope info;
    if (DIB_info_create_equal_channels(&info.info, width, height, PX_CS_RGB, 3, kPreviewBits) != 0 || !info.info)
        return KR_error_check() ? KR_error_check() : DCRAW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
    const PXResolution none{0, 1, 0, 1, 1};
    DIB_resolution_set(info.info, &none);
    // The runs make at most 8 raster bytes of a stream byte: hostile sizes stop here.
    if (const int32_t r = IO_raster_budget_check(info.info, IO_stream_length_get(io), 8 * 3); r != 0) return r;
    std::vector<uint16_t> picture;
    int64_t result = 0;
    if (curve && !dc_vector_resize(picture, static_cast<uint64_t>(width * 3 * height), &result))
        return static_cast<int32_t>(result);
    // The curved picture's page is made once its rows are known, with 16-bit channels.
    if (!curve)
        if (const int32_t r = IO_DIB_create_ex(io, info.info); r != 0) return r;
    dc_load load{io, tag, info.info, s};
    load.collect = curve ? picture.data() : nullptr;
    if (kodak_ycc_load_raw(load) != 0 || !curve) return KR_error_check();
    return curved_picture_deliver(io, s, picture, width, height, kPreviewBits, none);
}
