#include "dib_info.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dib_settings.h"
#include "model_guard.h"
#include "px_dib_runends.h"
#include "px_dib_std.h"
#include "px_extra_channels.h"
#include "raster_limits.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"
#include "runtime/px_util.h"

namespace {

// Getters record a NULL DIB instead of reading through it.
bool present(const PXDIB* dib) {
    if (dib) return true;
    KR_ERR(-3380, 0, 0);
    return false;
}

int32_t null_dib() { return static_cast<int32_t>(KR_ERR(-3380, 0, 0)); }

int32_t create(PXDIB** out, int64_t width, int64_t height, int32_t colorspace, const PXChannelDepths& depths) {
    return model_guard([&] {
        const PXColorSpace cs(colorspace);
        // Channels of 0 bits, above 32, or an index above 8 bits have no converter or accessor.
        for (int64_t i = 0; i < depths.Count(); ++i) {
            const int64_t d = depths.Data()[i];
            const int64_t top = (i == 0 && cs.id() == PX_CS_INDEXED) ? 8 : 32;
            if (d < 1 || d > top) PX_RAISE(-401, "Unsupported channel depth specified.", d, i);
        }
        std::unique_ptr<PXDIB> dib(DIB_object_create(width, height, cs, depths));
        if (out) *out = dib.release();
    });
}

}  // namespace

int32_t DIB_info_create(PXDIB** out, int64_t width, int64_t height, int32_t colorspace, int64_t channels,
                        const int64_t* depths) {
    if (channels > 0 && !depths) return null_dib();
    return create(out, width, height, colorspace, PXChannelDepths(depths, channels));
}

int32_t DIB_info_create_equal_channels(PXDIB** out, int64_t width, int64_t height, int32_t colorspace, int64_t channels,
                                       int64_t depth) {
    return create(out, width, height, colorspace, PXChannelDepths(channels, depth));
}

int32_t DIB_info_create_from_YTDIB(PXDIB** out, const YTDIB* header) {
    if (!header) return null_dib();
    PXDIB* dib = nullptr;
    const int32_t status =
        DIB_info_create_equal_channels(&dib, header->width, header->height, YTDIB_colorspace_get(header),
                                       YTDIB_channel_count_get(header), YTDIB_channel_depth_get(header));
    if (status != 0) return status;
    PXDIBResolution r;
    r.x_numerator = static_cast<uint32_t>(header->x_pels_per_meter);
    r.y_numerator = static_cast<uint32_t>(header->y_pels_per_meter);
    r.unit = 2;
    dib->ResolutionRecordSet(r);
    if (out) {
        *out = dib;
    } else {
        delete dib;
    }
    return 0;
}

int32_t DIB_info_create_cnvt_res(PXDIB** out, int64_t width, int64_t height, int32_t bit_count, int32_t compression,
                                 const PXResolution* resolution) {
    int32_t x = 0, y = 0;
    const int32_t unit = DIB_resolution_unit_get();
    if (resolution) {
        PX_resolution_record r{
            static_cast<uint32_t>(resolution->x_numerator), static_cast<uint32_t>(resolution->x_denominator),
            static_cast<uint32_t>(resolution->y_numerator), static_cast<uint32_t>(resolution->y_denominator),
            static_cast<uint32_t>(resolution->unit)};
        const int32_t status = ORr_convert_resolution(&r, unit, &x, &y);
        if (status != 0) return status;
    }
    if (compression == 500 && bit_count != 1) {
        return static_cast<int32_t>(KR_ERR_TEXT(-2095, bit_count, 0, "Can't setup DIB header"));
    }
    if (width < INT32_MIN || width > INT32_MAX || height < INT32_MIN || height > INT32_MAX) {
        return static_cast<int32_t>(KR_ERR(-401, width, height));
    }
    YTDIB header{};
    YTDIB_header_init(&header, static_cast<int32_t>(width), static_cast<int32_t>(height), bit_count, compression, x, y);
    PXDIB* dib = nullptr;
    const int32_t status = DIB_info_create_from_YTDIB(&dib, &header);
    if (status != 0) return status;
    // The values are in the unit they were converted to, which is not always per metre.
    PXDIBResolution r = dib->ResolutionRecordGet();
    r.unit = unit;
    dib->ResolutionRecordSet(r);
    if (out) {
        *out = dib;
    } else {
        delete dib;
    }
    return 0;
}

int32_t DIB_info_copy(const PXDIB* dib, PXDIB** out) {
    if (!dib) return null_dib();
    return model_guard([&] {
        std::unique_ptr<PXDIB> copy(dib->Duplicate());
        if (out) *out = copy.release();
    });
}

int32_t DIB_info_delete(PXDIB* dib) {
    delete dib;
    return 0;
}

int64_t DIB_width_get(const PXDIB* dib) { return present(dib) ? dib->WidthGet() : 0; }
int64_t DIB_height_get(const PXDIB* dib) { return present(dib) ? dib->HeightGet() : 0; }
int64_t DIB_bit_depth_get(const PXDIB* dib) { return present(dib) ? dib->BitsPerPixelGetSum() : 0; }
int64_t DIB_bits_per_channel_get(const PXDIB* dib) { return present(dib) ? dib->StorageBitsGet() : 0; }
int64_t DIB_bits_per_channel_calc(int64_t depth) { return PX_storage_bits_for_depth(depth); }
int32_t DIB_colorspace_get(const PXDIB* dib) { return present(dib) ? dib->ColorSpaceGet().value() : 0; }
int64_t DIB_channel_count_get(const PXDIB* dib) { return present(dib) ? dib->ChannelCount() : 0; }

int64_t DIB_channel_depth_get(const PXDIB* dib, int64_t index) {
    if (!present(dib)) return 0;
    if (index < 0 || index >= dib->ChannelCount()) {
        KR_ERR(-401, index, dib->ChannelCount());
        return 0;
    }
    return dib->DepthsGet()[index];
}

int32_t DIB_channel_depths_get(const PXDIB* dib, int64_t n, int64_t* destination) {
    if (!present(dib)) return -3380;
    if (n < 0 || n > dib->ChannelCount() || (n > 0 && !destination)) {
        return static_cast<int32_t>(KR_ERR(-401, n, dib->ChannelCount()));
    }
    if (n > 0) std::memcpy(destination, dib->DepthsGet().Data(), static_cast<std::size_t>(n) * 8);
    return 0;
}

const int64_t* DIB_channel_depths_ref_get(const PXDIB* dib) { return present(dib) ? dib->DepthsGet().Data() : nullptr; }

int32_t DIB_is_signed_get(const PXDIB* dib, int32_t* out) {
    if (!dib) {
        null_dib();
        return KR_error_check();
    }
    if (out) *out = dib->IsSignedGet();
    return KR_error_check();
}

int32_t DIB_is_signed_set(PXDIB* dib, int32_t value) {
    if (!dib) {
        null_dib();
        return KR_error_check();
    }
    model_guard([&] { dib->IsSignedSet(value); });
    return KR_error_check();
}

void DIB_resolution_get(const PXDIB* dib, PXResolution* resolution) {
    if (!present(dib)) return;
    model_guard([&] { dib->ResolutionGet(resolution); });
}

void DIB_resolution_set(PXDIB* dib, const PXResolution* resolution) {
    if (!present(dib)) return;
    model_guard([&] { dib->ResolutionSet(resolution); });
}

int64_t DIB_resolution_x_get(const PXDIB* dib) { return present(dib) ? dib->ResolutionXGet() : 0; }
int64_t DIB_resolution_y_get(const PXDIB* dib) { return present(dib) ? dib->ResolutionYGet() : 0; }

int32_t iPX_util_resolution_units_convert(PXResolution* resolution, int32_t unit) {
    if (!resolution) {
        null_dib();
        return KR_error_check();
    }
    PXDIBResolution r;
    r.x_numerator = static_cast<uint32_t>(resolution->x_numerator);
    r.x_denominator = static_cast<uint32_t>(resolution->x_denominator);
    r.y_numerator = static_cast<uint32_t>(resolution->y_numerator);
    r.y_denominator = static_cast<uint32_t>(resolution->y_denominator);
    r.unit = resolution->unit;
    PX_resolution_convert(r, unit);
    resolution->x_numerator = static_cast<int32_t>(static_cast<uint32_t>(r.x_numerator));
    resolution->x_denominator = static_cast<int32_t>(static_cast<uint32_t>(r.x_denominator));
    resolution->y_numerator = static_cast<int32_t>(static_cast<uint32_t>(r.y_numerator));
    resolution->y_denominator = static_cast<int32_t>(static_cast<uint32_t>(r.y_denominator));
    resolution->unit = r.unit;
    return KR_error_check();
}

void* DIB_image_row_pointer_get(PXDIB* dib, int64_t row) {
    if (!present(dib)) return nullptr;
    // A row outside the raster would give a pointer outside it.
    if (dib->IsEmpty() || row < 0 || row >= dib->HeightGet()) {
        KR_ERR(-401, row, dib->HeightGet());
        return nullptr;
    }
    void* p = nullptr;
    model_guard([&] { p = dib->RowPtrGetForWrite(row); });
    return p;
}

void DIB_flush(PXDIB* dib, int64_t row) {
    if (!present(dib)) return;
    model_guard([&] { dib->RowFlush(row); });
}

int32_t DIB_extra_channel_info_update_from(PXDIB* dib, PXExtraChannelInfo* const* descriptors, int64_t count) {
    if (!dib || !descriptors) return null_dib();
    return model_guard([&] { dib->ExtraChannelInfoUpdateFrom(descriptors, count); });
}

int32_t DIB_extra_channel_info_pointer_get(const PXDIB* dib, PXExtraChannelInfo*** out) {
    if (!dib || !out) return null_dib();
    *out = dib->ExtraChannelsGet() ? dib->ExtraChannelsGet()->Data() : nullptr;
    return 0;
}

int64_t DIB_extra_channel_info_count_get(const PXDIB* dib) {
    return present(dib) && dib->ExtraChannelsGet() ? dib->ExtraChannelsGet()->Count() : 0;
}

int32_t DIB_extra_channel_info_entry_update_from(PXDIB* dib, int64_t index, const PXExtraChannelInfo* descriptor) {
    if (!dib || !descriptor) return null_dib();
    return model_guard([&] {
        if (dib->ExtraChannelsGet()) dib->ExtraChannelsGet()->EntrySet(index, descriptor);
    });
}

int32_t DIB_extra_channel_info_entry_copy_get(const PXDIB* dib, int64_t index, PXExtraChannelInfo** out) {
    if (!dib || !out) return null_dib();
    *out = nullptr;
    return model_guard([&] {
        if (dib->ExtraChannelsGet()) *out = dib->ExtraChannelsGet()->EntryCopyGet(index);
    });
}

PXRGBQuad* DIB_palette_pointer_get(const PXDIB* dib) {
    return present(dib) && dib->PaletteGet() ? dib->PaletteGet()->Data() : nullptr;
}

int64_t DIB_palette_entries_get(const PXDIB* dib) {
    return present(dib) && dib->PaletteGet() ? dib->PaletteGet()->Count() : 0;
}

int64_t DIB_palette_size_get(const PXDIB* dib) { return 4 * DIB_palette_entries_get(dib); }

int32_t DIB_palette_alloc(PXDIB* dib) {
    if (!dib) return null_dib();
    const int64_t depth = dib->ChannelCount() > 0 ? dib->DepthsGet()[0] : 0;
    return model_guard([&] { dib->PaletteAlloc(depth <= 8 ? int64_t{1} << depth : 0); });
}

int64_t DIB_palette_entries_calc(int64_t depth) { return palette_entries_for_depth(depth); }
int64_t DIB_palette_size_calc(int64_t depth) { return 4 * palette_entries_for_depth(depth); }

namespace {

int64_t test_count(const PXDIB* dib) { return dib ? palette_entries_for_depth(dib->BitsPerPixelGetSum()) : 0; }

}  // namespace

int32_t DIB_palette_is_gray_scale(const PXDIB* dib, const PXRGBQuad* e) {
    return palette_is_gray_ascending(e, test_count(dib));
}
int32_t DIB_palette_is_inverted_gray_scale(const PXDIB* dib, const PXRGBQuad* e) {
    return palette_is_gray_descending(e, test_count(dib));
}
int32_t DIB_palette_is_gray_ramp(const PXDIB* dib, const PXRGBQuad* e) {
    return palette_is_gray_ramp(e, test_count(dib));
}
int32_t DIB_palette_is_inverted_gray_ramp(const PXDIB* dib, const PXRGBQuad* e) {
    return palette_is_inverted_gray_ramp(e, test_count(dib));
}

int64_t DIBStd_raster_size_get(const PXDIB* dib) {
    if (!present(dib)) return 0;
    if (dib->KindGet() != PX_DIB_KIND_STD) {
        KR_ERR(-401, 0, 0);
        return 0;
    }
    return static_cast<const PXDIBStd*>(dib)->StrideGet();
}

int64_t DIBStd_image_size_get(const PXDIB* dib) {
    if (!present(dib)) return 0;
    if (dib->KindGet() != PX_DIB_KIND_STD) {
        KR_ERR_TEXT(-401, 0, 0, "Function is incorrect for RunEnds DIB");
        return 0;
    }
    const int64_t size = px_checked_mul(static_cast<const PXDIBStd*>(dib)->StrideGet(), dib->HeightGet());
    if (size < 0) KR_ERR(-401, dib->WidthGet(), dib->HeightGet());
    return std::max<int64_t>(size, 0);
}

int64_t DIBStd_raster_size_calc_simple(int64_t width, int64_t channels, int64_t depth) {
    if (channels == 1 && depth == 1) {
        KR_ERR(-401, channels, depth);
        return 0;
    }
    int64_t result = 0;
    model_guard([&] {
        result = PXDIBStd::StrideCalc(PX_storage_bits_for_depth(depth), channels, width);
        if (result < 0) PX_RAISE(-401, nullptr, width, channels);
    });
    return std::max<int64_t>(result, 0);
}

int64_t DIBStd_raster_size_calc(int64_t width, int64_t channels, const int64_t* depths) {
    if (!depths || channels <= 0) {
        KR_ERR(-401, channels, 0);
        return 0;
    }
    const PXChannelDepths d(depths, channels);
    if (d.IsRunEnds()) {
        KR_ERR(-401, channels, 1);
        return 0;
    }
    return DIBStd_raster_size_calc_simple(width, channels, d.MaxDepth());
}

int64_t DIB1bit_packed_raster_size_get(const PXDIB* dib) {
    if (!present(dib)) return 0;
    if (dib->KindGet() != PX_DIB_KIND_RUNENDS) {
        KR_ERR(-401, 0, 0);
        return 0;
    }
    return DIB1bit_packed_raster_size_calc(dib->WidthGet());
}

int64_t DIB1bit_packed_raster_size_calc(int64_t width) { return ((width + 63) >> 3) & ~int64_t{7}; }

int64_t DIB_old_core_bpp_to_channel_count(int64_t bits) {
    if (bits == 1 || bits == 4 || (bits >= 8 && bits <= 16)) return 1;
    if (bits == 24) return 3;
    if (bits == 32) return 4;
    KR_ERR(-401, bits, 0);
    return 0;
}

int64_t DIB_old_core_bpp_to_channel_depth(int64_t bits) {
    if (bits == 1 || bits == 4 || (bits >= 8 && bits <= 16)) return bits;
    if (bits == 24 || bits == 32) return 8;
    KR_ERR(-401, bits, 0);
    return 0;
}

int32_t DIB_old_core_compression_get(const PXDIB* dib) { return present(dib) ? dib->OldCoreCompressionGet() : 0; }

int32_t DIB_old_core_compatible_YT_DIB_init(const PXDIB* dib, YTDIB* header) {
    if (!dib || !header) return null_dib();
    return model_guard([&] {
        const auto x = static_cast<int32_t>(dib->ResolutionXGet());
        const auto y = static_cast<int32_t>(dib->ResolutionYGet());
        YTDIB_header_init(header, static_cast<int32_t>(dib->WidthGet()), static_cast<int32_t>(dib->HeightGet()),
                          static_cast<int32_t>(dib->BitsPerPixelGetSum()), dib->OldCoreCompressionGet(), x, y);
    });
}

void YTDIB_header_init(YTDIB* h, int32_t width, int32_t height, int32_t bit_count, int32_t compression, int32_t x,
                       int32_t y) {
    if (!h) return;
    *h = YTDIB{};
    h->size = 40;
    h->width = width;
    h->height = height;
    h->planes = 1;
    h->bit_count = static_cast<int16_t>(bit_count);
    h->compression = compression;
    h->x_pels_per_meter = x;
    h->y_pels_per_meter = y;
}

int32_t YTDIB_width_get(const YTDIB* h) { return h ? h->width : 0; }
int32_t YTDIB_height_get(const YTDIB* h) { return h ? h->height : 0; }
void YTDIB_compression_set(YTDIB* h, int32_t value) {
    if (h) h->compression = value;
}

int64_t YTDIB_channel_count_get(const YTDIB* h) {
    if (!h) return 0;
    switch (h->compression) {
        case 0: return h->bit_count == 1 || h->bit_count == 4 || h->bit_count == 8 ? 1 : 3;
        case 500:
        case 503: return 1;
        case 501: return 4;
        default: return 0;
    }
}

int64_t YTDIB_channel_depth_get(const YTDIB* h) {
    if (!h) return 0;
    const int b = h->bit_count;
    if (b == 1 || b == 4 || (b >= 8 && b <= 16)) return b;
    if (b == 24 || b == 32) return 8;
    return 0;
}

int32_t YTDIB_colorspace_get(const YTDIB* h) {
    if (!h) return 0;
    switch (h->compression) {
        case 0: return h->bit_count == 1 || h->bit_count == 4 || h->bit_count == 8 ? PX_CS_INDEXED : PX_CS_RGB;
        case 500: return PX_CS_INDEXED;
        case 501: return PX_CS_CMYK;
        case 503: return PX_CS_GY;
        default: return PX_CS_NONE;
    }
}

int64_t YTDIB_size_get(const YTDIB* h) {
    if (!h) return 0;
    int64_t size = h->size;
    const int64_t b = h->bit_count;
    if (b >= 0 && b <= 8) size += 4 * (int64_t{1} << b);
    if (!(h->compression & 0x400)) {
        const int64_t bits = (b >= 9 && b <= 15) ? 16 : b;
        const int64_t row = ((bits * h->width + 63) >> 3) & ~int64_t{7};
        size += row * std::llabs(static_cast<int64_t>(h->height));
    }
    return size;
}

int64_t YTDIB_row_size_calc(const YTDIB* h) {
    if (!h) return 0;
    return ((int64_t{h->bit_count} * h->width + 31) >> 3) & ~int64_t{3};
}
