// Conversion of one pixel value between representations: the value becomes a 1 x 1 page that goes
// through the same colour conversion (and, for palette destinations, the same octree reduction
// against the destination palette) as a whole image, so a pixel converts as a one-pixel image.
#include <pxcore/pxprocess.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "colour/colorspace_engine.h"
#include "ip_frame.h"
#include "ip_pixel_format.h"
#include "ip_reduce.h"
#include "model/page_attributes.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "model/px_pixel.h"
#include "runtime/frame.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

// Does not return, so the null tests that call it also guard the dereferences that follow them.
// The line argument tells which check refused.
[[noreturn]] void refuse(int32_t line, const char* text = nullptr) {
    PX_raise_error(-401, text, 0, 0, PX_IP_MODULE_ENTRY, line);
}

// The converted 1 x 1 DIB into the caller's pixel.
void read_back(PXDIB* dib, PXPixel* pixel) {
    const int64_t bits = dib->StorageBitsGet();
    // Checked before Init, the first call here that changes the caller's pixel, so a refused width
    // leaves the old value in place.
    if (bits != 8 && bits != 16 && bits != 32) PX_raise_error(-401, "Invalid actual bit count.", bits, 0, "Pixel", 30);
    pixel->Init(dib->ChannelCount(), bits);
    dib->PixelGetTo(0, 0, pixel);
}

void convert(PXPixel* pixel, int32_t source_cs, const PXRGBQuad* source_palette, int32_t destination_cs,
             int64_t destination_count, const int64_t* destination_depths, const PXRGBQuad* destination_palette) {
    int64_t D = 0;
    // One depth serves all channels of the page, the deepest one asked for: depths 5, 6, 5 give D
    // = 6. With no depths D stays 0 and the width check below refuses it.
    for (int64_t i = 0; i < destination_count; ++i) D = std::max(D, destination_depths[i]);
    const int64_t S = pixel->BytesPerSample() * 8, n = pixel->ChannelCount();
    // Extra channels the destination has beyond those of the source. A source with more extras
    // than the destination gives 0 here, so its n channels all go into the page.
    const int64_t added = std::max<int64_t>(0, iPX_util_colorspace_extra_count_get(destination_cs, destination_count) -
                                                   iPX_util_colorspace_extra_count_get(source_cs, n));
    // Depth rounded up to whole bytes: 1 gives 8 and 12 gives 16, while 17 to 24 give 24, which is
    // refused.
    const int64_t bits = (D + 7) / 8 * 8;
    if (bits != 8 && bits != 16 && bits != 32) PX_raise_error(-401, "Invalid actual bit count.", bits, 0, "Pixel", 30);
    PXPixel scaled;
    scaled.Init(n + added, bits);
    for (int64_t c = 0; c < n; ++c) {
        const int64_t v = pixel->ValueGet(c);
        if (S < D) {
            // Widening keeps both ends of the range. t is the top bit of the sample: from 8 to 16
            // bits, 0 stays 0, 127 becomes 32512, and 255 has t = 1 and becomes (256 << 8) - 1 =
            // 65535.
            const int64_t t = (v >> (S - 1)) & 1;
            scaled.ValueSet(c, ((v + t) << (D - S)) - t);
        } else {
            // Narrowing drops the low bits, so 200 going from 8 bits to 1 becomes 200 >> 7 = 1.
            // Equal depths shift by 0 and pass unchanged.
            scaled.ValueSet(c, v >> (S - D));
        }
    }
    const int32_t value = source_cs | (added > 0 ? PX_CS_FLAG_EXTRA : 0);
    std::unique_ptr<PXDIB> page(DIB_object_create(1, 1, PXColorSpace(value), PXChannelDepths(n + added, D)));
    page->RasterAlloc();
    if (source_palette && D <= 8) {
        // The entry count follows D, not the source depth: D = 4 takes 16 entries and D = 8 takes
        // 256, so the caller's array must hold that many.
        std::unique_ptr<PXPalette> p(PXPalette::PXPalette_from_entries(source_palette, int64_t{1} << D));
        page->PaletteSet(p.get());
    }
    page->PixelSetFrom(0, 0, &scaled);

    std::unique_ptr<PXDIB> result;
    // The mask strips the flags from the colour space value. An Indexed destination deeper than 8
    // bits goes through the plain conversion below.
    if ((destination_cs & 0xFF) == PX_CS_INDEXED && destination_count > 0 && destination_depths[0] <= 8 &&
        destination_palette) {
        std::unique_ptr<PXColorSpaceConverter> engine(
            PXColorSpaceConverter_new_from_dib(page.get(), PXColorSpace(PX_CS_RGB), nullptr, 0, nullptr));
        std::unique_ptr<PXDIB> rgb(engine->ConvertDIB(page.get()));
        // A depth of 4 gives 16 entries, and destination_palette must hold that many. The max
        // keeps a negative depth from becoming an invalid shift.
        const uint32_t entries = 1u << std::max<int64_t>(destination_depths[0], 0);
        // Direct mapping looks the colour up once instead of probing along the grey axis. The last
        // argument holds the bits of the float 2.0, which is not below 1, so the quality merge is
        // skipped and the palette entries stay apart.
        result.reset(ORb_IP_color_reduce_octree_std(rgb.get(), 1, entries, entries,
                                                    reinterpret_cast<const uint8_t*>(destination_palette), 0x40000000));
    } else {
        std::unique_ptr<PXColorSpaceConverter> engine(
            PXColorSpaceConverter_new_from_dib(page.get(), PXColorSpace(destination_cs), nullptr, 0, nullptr));
        result.reset(engine->ConvertDIB(page.get()));
    }
    // Raised before read_back dereferences the result, while the caller's pixel is still
    // untouched.
    if (!result) PX_raise_error(-401, nullptr, 0, 0, PX_IP_MODULE_ENTRY, 0);
    read_back(result.get(), pixel);
}

}  // namespace

int32_t iPX_IP_pixel_format_convert(PXPixel* pixel, int32_t source_cs, void* reserved, const PXRGBQuad* source_palette,
                                    int32_t destination_cs, int64_t destination_count,
                                    const int64_t* destination_depths, const PXRGBQuad* destination_palette) {
    return ORb_IP_recorded([&] {
        // The reserved pointer must not be null, although nothing beyond this test uses it.
        if (!pixel || !reserved || !destination_depths) refuse(6482);
        if ((source_cs & 0xFF) == PX_CS_INDEXED && !source_palette) refuse(6485);
        if ((destination_cs & 0xFF) == PX_CS_INDEXED && !destination_palette) refuse(6488);
        convert(pixel, source_cs, source_palette, destination_cs, destination_count, destination_depths,
                destination_palette);
    });
}

// Takes colour space, depths and palette from the image. If the image has a display table, the
// pixel is converted to an 8-bit display value and the table is then searched backwards for a
// stored value that shows as that.
int32_t iPX_IP_pixel_format_convert_to_image_format(PXPixel* pixel, int32_t source_cs, void* reserved,
                                                    const PXRGBQuad* source_palette, HIORRA image) {
    return ORb_IP_recorded([&] {
        if (!pixel || !reserved || !image || !iPX_image_is_valid(image)) refuse(6379);
        if (iPX_image_is_vector(image)) refuse(6385);
        PXDIB* dib = page_dib(image);
        if (!dib || dib->IsEmpty()) refuse(6379);
        if (dib->KindGet() == PX_DIB_KIND_RUNENDS) refuse(6388);
        uint8_t* lut = nullptr;
        iPX_display_option_get(image, 8, &lut);
        // A copy, because a display table replaces the depths with 8 and the image's own depths
        // must not change.
        std::vector<int64_t> depths(dib->DepthsGet().Data(), dib->DepthsGet().Data() + dib->ChannelCount());
        if (lut) std::fill(depths.begin(), depths.end(), 8);
        const PXPalette* palette = dib->PaletteGet();
        std::vector<PXRGBQuad> entries;
        if (palette && palette->Count() > 0) {
            // The reduction reads up to 2^depth entries; a shorter palette is padded with black.
            entries.assign(palette->Data(), palette->Data() + palette->Count());
            entries.resize(std::max<std::size_t>(entries.size(), 256), PXRGBQuad{0, 0, 0, 0});
        }
        const int32_t cs = dib->ColorSpaceGet().value();
        // Refused here because convert, given a null palette, would take the plain conversion
        // instead of the reduction.
        if ((cs & 0xFF) == PX_CS_INDEXED && entries.empty()) refuse(6488);
        convert(pixel, source_cs, source_palette, cs, std::ssize(depths), depths.data(),
                entries.empty() ? nullptr : entries.data());
        if (!lut) return;
        // The input whose display value is nearest to the converted 8-bit value.
        const int64_t v = pixel->ValueGet(0);
        const int64_t b = dib->StorageBitsGet();
        const bool is_signed = dib->IsSignedGet() != 0;
        // With 8 bits the range is -128 to 127 when signed and 0 to 255 otherwise.
        const int64_t lo = is_signed ? -(int64_t{1} << (b - 1)) : 0;
        const int64_t hi = is_signed ? (int64_t{1} << (b - 1)) - 1 : (int64_t{1} << b) - 1;
        // The largest squared difference of two 8-bit values is 255 * 255 = 65025, so the first
        // input tried is accepted over this start value.
        int64_t best = 65535, found = 0;
        for (int64_t i = lo; i <= hi; ++i) {
            // A negative input wraps to the upper half of the table: -1 reads entry 65535. On
            // equal distances the lowest input is kept, because the comparison below is strict.
            const int64_t d = lut[static_cast<uint16_t>(i)] - v;
            if (d * d < best) best = d * d, found = i;
            if (d == 0) break;
        }
        // The pixel still has the 8-bit display layout, so it is set up again with the image's
        // channel count and storage width before the found input goes in.
        pixel->Init(dib->ChannelCount(), b);
        pixel->ValueSet(0, found);
    });
}

PX_status PX_IP_pixel_format_convert(PXPixel* pixel, int32_t source_colorspace, void* reserved,
                                     const PXRGBQuad* source_palette, int32_t destination_colorspace,
                                     int64_t destination_channels, const int64_t* destination_depths,
                                     const PXRGBQuad* destination_palette) {
    return px_frame::run({.form = px_frame::result::routine}, [&] {
        return iPX_IP_pixel_format_convert(pixel, source_colorspace, reserved, source_palette, destination_colorspace,
                                           destination_channels, destination_depths, destination_palette);
    });
}

PX_status PX_IP_pixel_format_convert_to_image_format(PXPixel* pixel, int32_t source_colorspace, void* reserved,
                                                     const PXRGBQuad* source_palette, HIORRA image) {
    return px_frame::run({.form = px_frame::result::routine}, [&] {
        return iPX_IP_pixel_format_convert_to_image_format(pixel, source_colorspace, reserved, source_palette, image);
    });
}
