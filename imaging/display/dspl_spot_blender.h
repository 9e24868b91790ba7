// Paints the shown extra channels of an image (spot and colour channels) over display pixels:
// each channel's colour is converted to blue, green, red once, at construction, and laid over the
// pixel by the channel's coverage (a sample of 0 is full coverage) and opacity.
#pragma once

#include <cstdint>
#include <vector>

class PXExtraChannelInfoArray;
class PXDisplayChannels;

class PXSpotColorBlender {
public:
    // first: index of the first extra channel in the source pixel; the display channels give one
    // flag per source channel and, by their count, the source pixel step.
    PXSpotColorBlender(int64_t first, const PXExtraChannelInfoArray* descriptors, const PXDisplayChannels& channels);

    void Blend(const uint8_t* source, int64_t source_offset, uint8_t* destination, int64_t destination_offset,
               int64_t count) const;
    // True when some extra channel is painted.
    bool Paints() const { return !enabled_.empty(); }

private:
    int64_t first_ = 0;
    int64_t count_ = 0;
    std::vector<uint8_t> colours_;  // 4 bytes per channel: blue, green, red, unused
    std::vector<int32_t> enabled_;
    std::vector<int16_t> opacities_;
    int64_t step_ = 0;
};
