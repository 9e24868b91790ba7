// The spot-colour blender alone and through a reader: shown channels painted by coverage and
// opacity, hidden ones and those of opacity 0 leaving the pixels as they were.
#include "dspl_spot_blender.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <pxcore/pxcolour.h>

#include "colour/extra_channels.h"
#include "dspl_readers.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_dib_std.h"
#include "model/px_extra_channels.h"
#include "model/px_pixel.h"

namespace {

// A colour channel of that colour space and 8-bit components, with an opacity.
std::unique_ptr<PXColorChannelInfo> colour_channel(int32_t colorspace, std::vector<int64_t> components,
                                                   int16_t opacity) {
    PXPixel pixel;
    pixel.Init(static_cast<int64_t>(components.size()), 8);
    for (size_t i = 0; i < components.size(); ++i) pixel.ValueSet(static_cast<int64_t>(i), components[i]);
    auto info = std::make_unique<PXColorChannelInfo>(colorspace, pixel);
    info->OpacitySet(opacity);
    return info;
}

struct blend_case {
    int32_t colorspace;
    std::vector<int64_t> colour;
    int16_t opacity;
    bool shown;
    uint8_t sample;
    std::vector<uint8_t> want;  // over the display pixel {200, 100, 50}
};

TEST(DsplSpotBlender, PaintsByCoverageAndOpacity) {
    const blend_case rows[] = {
        {PX_COLORSPACE_RGB, {255, 0, 0}, 100, true, 0, {0, 0, 255}},       // full coverage: the colour
        {PX_COLORSPACE_RGB, {255, 0, 0}, 100, true, 255, {200, 100, 50}},  // no coverage: unchanged
        {PX_COLORSPACE_RGB, {255, 0, 0}, 0, true, 0, {200, 100, 50}},      // opacity 0
        {PX_COLORSPACE_RGB, {255, 0, 0}, 100, false, 0, {200, 100, 50}},   // hidden
        {PX_COLORSPACE_RGB, {255, 0, 0}, 50, true, 0, {100, 50, 152}},     // c = 127
        {PX_COLORSPACE_GY, {90}, 100, true, 0, {90, 90, 90}},              // a grey fills all three
        {PX_COLORSPACE_CMYK, {0, 0, 0, 255}, 100, true, 0, {0, 0, 0}},     // black ink
        {PX_COLORSPACE_RGB, {255, 0, 0}, 300, true, 0, {0, 0, 255}},       // opacity kept to 100
    };
    for (const blend_case& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.colorspace << " opacity " << r.opacity << " sample " << int(r.sample));
        std::unique_ptr<PXColorChannelInfo> info = colour_channel(r.colorspace, r.colour, r.opacity);
        PXExtraChannelInfo* list[1] = {info.get()};
        PXExtraChannelInfoArray descriptors(list, 1);
        PXDisplayChannels channels(4);
        channels.Data()[3] = r.shown ? 1 : 0;
        PXSpotColorBlender blender(3, &descriptors, channels);
        const uint8_t source[4] = {0, 0, 0, r.sample};
        uint8_t out[3] = {200, 100, 50};
        blender.Blend(source, 0, out, 0, 1);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 3), r.want);
    }
}

// More descriptors than the pixel has channels: the ones past the pixel are never read.
TEST(DsplSpotBlender, DescriptorsPastThePixelPaintNothing) {
    std::unique_ptr<PXColorChannelInfo> a = colour_channel(PX_COLORSPACE_RGB, {0, 255, 0}, 100);
    std::unique_ptr<PXColorChannelInfo> b = colour_channel(PX_COLORSPACE_RGB, {0, 0, 255}, 100);
    PXExtraChannelInfo* list[2] = {a.get(), b.get()};
    PXExtraChannelInfoArray descriptors(list, 2);
    PXDisplayChannels channels(4);
    PXSpotColorBlender blender(3, &descriptors, channels);
    const uint8_t source[4] = {0, 0, 0, 0};
    uint8_t out[3] = {1, 2, 3};
    blender.Blend(source, 0, out, 0, 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0, 255, 0}));
}

// An RGB image with a spot channel: shown, it paints; hidden, the pixels equal the image's own.
TEST(DsplSpotBlender, ThroughAReader) {
    const std::vector<int64_t> depths = {8, 8, 8, 8};
    std::unique_ptr<PXDIB> dib(DIB_object_create(2, 1, PXColorSpace(PX_COLORSPACE_RGB | PX_COLORSPACE_EXTRA),
                                                 PXChannelDepths(depths.data(), 4)));
    std::unique_ptr<PXColorChannelInfo> info = colour_channel(PX_COLORSPACE_RGB, {0, 0, 255}, 100);
    PXExtraChannelInfo* list[1] = {info.get()};
    PXExtraChannelInfoArray descriptors(list, 1);
    dib->ExtraChannelInfoSet(&descriptors);
    dib->RasterAlloc();
    const uint8_t px[8] = {10, 20, 30, 0, 40, 50, 60, 255};
    std::memcpy(dib->RowPtrGetForWrite(0), px, 8);
    for (bool shown : {true, false}) {
        PXDisplayChannels channels(4);
        channels.Data()[3] = shown ? 1 : 0;
        std::unique_ptr<PXDIBExporterReader> r(
            PXDIB_ExporterReaderCreate(*dib, nullptr, nullptr, &channels, nullptr, 0, 0));
        uint8_t out[6] = {};
        r->RowRead(out, 0, 0, 0, 0, 2, nullptr, 4);
        const std::vector<uint8_t> want =
            shown ? std::vector<uint8_t>{255, 0, 0, 60, 50, 40} : std::vector<uint8_t>{30, 20, 10, 60, 50, 40};
        EXPECT_EQ(std::vector<uint8_t>(out, out + 6), want) << shown;
    }
}

}  // namespace
