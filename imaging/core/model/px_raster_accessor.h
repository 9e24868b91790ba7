// Sample accessors: convert one stored row (interleaved samples of 8, 16 or 32 bits, or a run
// list) to and from a working form of one signed 32-bit integer per sample. Processing code walks
// a row pixel by pixel (Seek, ReadNext, WriteValues, WriteCurrent) or converts it whole through
// the working buffer (UnpackRow, PackRow).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "px_channel_depths.h"

// Per-channel scaling between a storage structure and a working structure of the same channel
// count (else -1005): to = (to_max * from + from_mid) / from_max. Every depth must be 1..32
// (else -401), so no maximum used as a divisor is 0.
class PXDepthConverter {
public:
    PXDepthConverter(const PXChannelDepths& storage, const PXChannelDepths& working);

    // 2^d - 1, and the midpoint 2^(d-1) (0 for d = 1), of each depth into `out`, which holds
    // depths.Count() values; filled from the last element to the first.
    static void MaxValuesSet(uint32_t* out, const PXChannelDepths& depths);
    static void MidValuesSet(uint32_t* out, const PXChannelDepths& depths);

    std::vector<uint32_t> storage_max;    // 2^ds - 1
    std::vector<uint32_t> working_max;    // 2^dw - 1
    std::vector<uint32_t> storage_round;  // 2^(ds-1), 0 for ds <= 1
    std::vector<uint32_t> working_round;  // 2^(dw-1), 0 for dw <= 1
    int64_t channels = 0;
};

// 2^d - 1 and the rounding term 2^(d-1) (0 for d <= 1), for d = 0..32.
uint32_t px_sample_max(int64_t depth);
uint32_t px_sample_round(int64_t depth);

class PXRasterAccessor {
public:
    explicit PXRasterAccessor(int64_t samples);
    PXRasterAccessor(const PXRasterAccessor&) = delete;
    PXRasterAccessor& operator=(const PXRasterAccessor&) = delete;
    virtual ~PXRasterAccessor() = default;

    virtual void Attach(void* /*row*/, int64_t length) { row_length_ = length; }
    virtual void FinishRow() = 0;
    virtual int32_t* Seek(int64_t x) = 0;
    virtual int32_t* ReadNext() = 0;
    // One working sample per channel, stored at the next pixel.
    virtual void WriteValues(const int32_t* values) = 0;
    virtual void WriteCurrent() = 0;
    virtual int32_t* WorkBuffer();
    virtual void UnpackRow() = 0;
    virtual void PackRow() = 0;

    int32_t* PixelSamples() { return samples_.data(); }
    int64_t SampleCount() const { return static_cast<int64_t>(samples_.size()); }
    // While set (the default), PackRow of the simple and channel accessors clamps to the largest
    // sample value; cleared, it stores the low-order bits.
    void ClampSet(int32_t clamp) { clamp_ = clamp; }
    int32_t ClampGet() const { return clamp_; }

protected:
    std::vector<int32_t> samples_;
    int32_t clamp_ = 1;
    std::unique_ptr<int32_t[]> work_;
    int64_t row_length_ = 0;
    int64_t work_length_ = -1;
};
