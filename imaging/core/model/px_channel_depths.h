// Channel structure of a raster: one depth in bits per channel, in channel order. It decides the
// DIB class, the stored sample size and which sample accessor serves the rows.
#pragma once

#include <cstdint>
#include <vector>

class PXRasterAccessor;

// Smallest of 8, 16, 32 that holds the depth (0 gives 8); above 32 (or below 0) raises -1
// "Unsupported depth specified." with the depth.
int64_t PX_storage_bits_for_depth(int64_t depth);

class PXChannelDepths {
public:
    PXChannelDepths() = default;
    PXChannelDepths(const int64_t* depths, int64_t count);
    PXChannelDepths(int64_t count, int64_t depth);  // count equal depths

    int64_t Count() const { return static_cast<int64_t>(depths_.size()); }
    const int64_t* Data() const { return depths_.data(); }
    int64_t operator[](int64_t i) const { return depths_[static_cast<std::size_t>(i)]; }
    bool operator==(const PXChannelDepths& other) const { return depths_ == other.depths_; }

    // Exactly one channel of depth 1.
    bool IsRunEnds() const { return depths_.size() == 1 && depths_[0] == 1; }
    int64_t MaxDepth() const { return MaxDepthOf(Count()); }
    int64_t MaxDepthOf(int64_t n) const;
    int64_t BitsPerPixel() const;
    // Storage class of the largest depth (raises -1 above 32).
    int64_t StorageBits() const { return PX_storage_bits_for_depth(MaxDepth()); }

    // Sample accessors over rows of this structure; the caller owns the result.
    PXRasterAccessor* SimpleAccessorCreate() const;
    PXRasterAccessor* ChannelAccessorCreate(int64_t channel) const;
    PXRasterAccessor* NormalizingAccessorCreate(const PXChannelDepths& working) const;

    // Row buffers: w + 4 int64 words for a run-ends structure, w x channel count samples of the
    // storage size otherwise. Free accepts no buffer.
    void* RowBufferAlloc(int64_t pixels) const;
    void RowBufferFree(void* buffer) const;
    int64_t RowBufferSize(int64_t pixels) const;

private:
    std::vector<int64_t> depths_;
};
