/*
 * Reduces each shown extra channel to one blue, green, red triple when the blender is built, then
 * mixes those triples into finished display pixels. The constructor gets a channel's colour from
 * the channel itself or from a colour book and converts it through the profiles if they are
 * enabled and a converter results, otherwise through the plain converter. The results lie in
 * parallel arrays indexed by descriptor, which stay empty when no channel is shown; Blend then
 * returns at once. Channels are laid on in descriptor order, each over the result of the one
 * before, so the order affects the colour.
 */
#include "dspl_spot_blender.h"

#include <algorithm>
#include <memory>

#include "colour/colour_books.h"
#include "colour/extra_channels.h"
#include "dspl_fast_convert.h"
#include "model/px_colorspace.h"
#include "model/px_extra_channels.h"
#include "model/px_pixel.h"
#include "runtime/gctrl.h"

namespace {

// The channel's colour as 8-bit components and its colour-space value; false when it has none.
bool channel_colour(const PXExtraChannelInfo* info, uint8_t components[4], int32_t* colorspace, int16_t* opacity) {
    if (!info) return false;
    // Type 1 carries its own colour and type 2 names a colour book entry; other types have no
    // colour here. The casts make a type code that does not match the object's class fail cleanly.
    // On false the outputs may be partly written, so the caller must ignore them.
    if (info->ColorTypeGet() == 1) {
        const auto* c = dynamic_cast<const PXColorChannelInfo*>(info);
        if (!c) return false;
        *opacity = c->OpacityGet();
        std::unique_ptr<PXPixel> pixel(c->ColorValueCopy8());
        if (!pixel) return false;
        // The caller's array holds four components. A colour with fewer channels leaves the rest
        // at the zeros the caller put there.
        const int64_t n = std::min<int64_t>(pixel->ChannelCount(), 4);
        for (int64_t i = 0; i < n; ++i) components[i] = pixel->Data()[i];
        *colorspace = c->ColorSpaceGet().value();
        return true;
    }
    if (info->ColorTypeGet() == 2) {
        const auto* s = dynamic_cast<const PXSpotChannelInfo*>(info);
        if (!s) return false;
        *opacity = s->OpacityGet();
        uint32_t values[4] = {};
        if (!PXColorBooks::ColorLookup(s->VendorIdGet(), s->ColorIdGet(), values, colorspace)) return false;
        for (int i = 0; i < 4; ++i) components[i] = static_cast<uint8_t>(values[i]);
        return true;
    }
    return false;
}

int32_t profiles_enabled() {
    int32_t value = 0;
    iPX_gctrl_item_get("CPM.ENABLE_PROFILES", nullptr, &value, sizeof(value), nullptr, nullptr, 0, nullptr);
    return value;
}

}  // namespace

PXSpotColorBlender::PXSpotColorBlender(int64_t first, const PXExtraChannelInfoArray* descriptors,
                                       const PXDisplayChannels& channels)
    : first_(first), step_(channels.Count()) {
    if (!descriptors) return;
    count_ = descriptors->Count();
    // Descriptor i describes source channel first + i, and the range is tested before the flag is
    // read. With first = 3 and four channels, descriptor 0 maps to channel 3, while descriptor 1
    // would be channel 4 and counts as not shown.
    const auto shown = [&](int64_t i) { return first + i >= 0 && first + i < channels.Count() && channels[first + i]; };
    bool any = false;
    for (int64_t i = 0; i < count_ && !any; ++i) any = shown(i);
    if (!any) return;
    colours_.assign(static_cast<size_t>(count_) * 4, 0);
    enabled_.assign(static_cast<size_t>(count_), 1);
    opacities_.assign(static_cast<size_t>(count_), 0);
    for (int64_t i = 0; i < count_; ++i) {
        const auto at = static_cast<size_t>(i);
        // A descriptor without a channel in the pixel paints nothing (its sample is not there to read).
        enabled_[at] = shown(i) ? 1 : 0;
        if (!enabled_[at]) continue;
        uint8_t components[4] = {};
        int32_t colorspace = 0;
        int16_t opacity = 0;
        if (!channel_colour(descriptors->Data()[i], components, &colorspace, &opacity)) {
            enabled_[at] = 0;
            continue;
        }
        opacities_[at] = opacity;
        std::unique_ptr<PXFastAbstract> converter;
        if (profiles_enabled()) converter.reset(ORb_fast_converter_ICC_create(colorspace, nullptr));
        if (!converter) converter.reset(ORb_fast_converter_plain_create(colorspace));
        // At least one channel is counted, and an alpha flag adds one: RGB gives 3 and CMYK 4. The
        // count is cut to 4 below because the depth array has no more entries.
        const int64_t n = std::max<int64_t>(PXColorSpace::ColorChannelCountOf(colorspace & 0xFF), 1) +
                          ((colorspace & (PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA)) ? 1 : 0);
        const int64_t depths[4] = {8, 8, 8, 8};
        converter->DepthsSet(depths, std::min<int64_t>(n, 4));
        static const uint8_t white[3] = {255, 255, 255};
        converter->background = white;
        uint8_t bgr[3] = {};
        converter->Convert(components, 0, bgr, 0, 1);
        // A grey colour fills all three bytes (the grey converter writes only the first).
        if ((colorspace & 0xFF) == PX_CS_GY) bgr[1] = bgr[2] = bgr[0];
        colours_[at * 4] = bgr[0];
        colours_[at * 4 + 1] = bgr[1];
        colours_[at * 4 + 2] = bgr[2];
    }
}

void PXSpotColorBlender::Blend(const uint8_t* source, int64_t source_offset, uint8_t* destination,
                               int64_t destination_offset, int64_t count) const {
    // This test must come before the loop: count_ can be above zero while the three arrays are
    // empty.
    if (enabled_.empty()) return;
    const uint8_t* s = source + source_offset;
    uint8_t* d = destination + destination_offset;
    for (int64_t k = 0; k < count; ++k, s += step_, d += 3) {
        for (int64_t j = 0; j < count_; ++j) {
            const auto at = static_cast<size_t>(j);
            if (!enabled_[at] || opacities_[at] <= 0) continue;
            const auto opacity = static_cast<uint32_t>(std::min<int16_t>(opacities_[at], 100));
            // Sample 0 is full coverage. At sample 0 and opacity 50, c = 255 * 50 / 100 = 127, so
            // pure red over {200, 100, 50} gives {100, 50, 152}. The index first_ + j stays inside
            // the pixel because channels beyond it were disabled at construction.
            const uint32_t c = (255u - s[first_ + j]) * opacity / 100u;
            // Weights summing to 255 over 255, rounded: an uncovered pixel keeps its colour exactly.
            for (int b = 0; b < 3; ++b)
                d[b] = static_cast<uint8_t>((d[b] * (255u - c) + colours_[at * 4 + b] * c + 127u) / 255u);
        }
    }
}
