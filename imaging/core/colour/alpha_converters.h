// Alpha converters: the first stage of a row conversion. They carry the alpha channel into the
// form the destination wants (straight, premultiplied, none or full opacity), premultiply or
// un-premultiply the source colour samples in place, or blend a dropped alpha onto a background.
// The spot-channel blender instead mixes a source's spot colours into its colour samples.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "colour_converters.h"
#include "model/px_colorspace.h"

class PXAlphaConverter {
public:
    // Working depth 1..32 (else -401). The background's first values (as many as both it and the
    // source's colour channels have) are taken unchanged.
    PXAlphaConverter(const PXColorSpace& source, const PXColorSpace& destination, int64_t depth,
                     const PXPixel* background, uint8_t clamp);
    PXAlphaConverter(const PXAlphaConverter&) = delete;
    PXAlphaConverter& operator=(const PXAlphaConverter&) = delete;
    virtual ~PXAlphaConverter() = default;

    // Steps count 32-bit samples. Colour samples change in the source buffer; the alpha sample
    // is written into the destination buffer.
    virtual void ConvertMany(uint32_t* source, int64_t source_step, uint32_t* destination, int64_t destination_step,
                             int64_t count);
    virtual void ConvertOne(uint32_t* source, uint32_t* destination) = 0;

    uint8_t ClampGet() const { return clamp_; }
    int64_t SourceAlphaPosition() const { return source_alpha_; }
    int64_t DestinationAlphaPosition() const { return destination_alpha_; }

protected:
    int64_t source_alpha_;       // colour-channel count of the source, or -1 without alpha
    int64_t destination_alpha_;  // likewise for the destination
    uint32_t max_;
    uint32_t mid_;
    std::vector<uint32_t> background_;  // one value per source colour channel
    uint8_t clamp_;
};

class PXNoAlphaConverter final : public PXAlphaConverter {
public:
    using PXAlphaConverter::PXAlphaConverter;
    void ConvertMany(uint32_t*, int64_t, uint32_t*, int64_t, int64_t) override {}
    void ConvertOne(uint32_t*, uint32_t*) override {}
};

// Spot channels of the source mixed into its colour samples when the destination drops them.
// Owns its two converters and its working buffer.
class PXSpotChannelsBlender final : public PXAlphaConverter {
public:
    struct spot {
        uint8_t blend = 0;
        uint8_t blue = 0, green = 0, red = 0;
        int64_t opacity = 0;  // 0..255
    };

    PXSpotChannelsBlender(const PXColorSpace& source, int64_t depth, const PXPixel* background,
                          const PXExtraChannelInfoArray* descriptors, int64_t count);
    void ConvertMany(uint32_t* source, int64_t source_step, uint32_t* destination, int64_t destination_step,
                     int64_t count) override;
    // The engine never blends one pixel at a time: nothing happens.
    void ConvertOne(uint32_t*, uint32_t*) override {}

    const std::vector<spot>& SpotTable() const { return spots_; }

private:
    // An 8-bit value brought onto the working scale.
    uint64_t Scale8(uint64_t v) const;

    PXColorSpace source_;
    std::vector<spot> spots_;
    bool any_blend_ = false;
    int64_t first_extra_;
    int64_t depth_;
    std::vector<uint32_t> rgb_;
    std::unique_ptr<PXColorConverter> to_rgb_;
    std::unique_ptr<PXColorConverter> from_rgb_;
};

// Null when memory runs out.
PXSpotChannelsBlender* PXSpotChannelsBlender_new(const PXColorSpace& source, int64_t depth, const PXPixel* background,
                                                 const PXExtraChannelInfoArray* descriptors, int64_t count);

// The colour of one colour-channel or colour-book descriptor as 8-bit blue, green, red; false
// when it has none (wrong kind, or a book colour that no registered book or synonym holds).
bool PX_extra_channel_display_colour(const class PXExtraChannelInfo* info, uint8_t bgr[3]);
