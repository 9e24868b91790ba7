/*
 * Supplies the scaling tables and the shared working buffer on which the sample accessors are
 * built. The converter checks channel counts and depths first and then fills one maximum and one
 * midpoint per channel for both structures. WorkBuffer allocates on demand from the attached row
 * length, so Attach has to come before it.
 */
#include "px_raster_accessor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "px_colorspace.h"
#include "raster_limits.h"
#include "runtime/px_exception.h"

uint32_t px_sample_max(int64_t d) {
    if (d <= 0) return 0;
    // Shifting a 32-bit value by 32 is undefined in C++, so depth 32 needs its own answer.
    if (d >= 32) return 0xFFFFFFFFu;
    return (1u << d) - 1;
}

uint32_t px_sample_round(int64_t d) { return d >= 2 && d <= 32 ? 1u << (d - 1) : 0u; }

PXDepthConverter::PXDepthConverter(const PXChannelDepths& storage, const PXChannelDepths& working) {
    if (storage.Count() != working.Count()) PX_RAISE(-1005, nullptr, storage.Count(), working.Count());
    channels = storage.Count();
    for (int64_t i = 0; i < channels; ++i) {
        for (int64_t d : {storage[i], working[i]})
            if (d < 1 || d > 32) PX_RAISE(-401, "Unsupported channel depth specified.", d, i);
    }
    const auto n = static_cast<std::size_t>(channels);
    storage_max.resize(n);
    working_max.resize(n);
    storage_round.resize(n);
    working_round.resize(n);
    MaxValuesSet(storage_max.data(), storage);
    MaxValuesSet(working_max.data(), working);
    MidValuesSet(storage_round.data(), storage);
    MidValuesSet(working_round.data(), working);
}

void PXDepthConverter::MaxValuesSet(uint32_t* out, const PXChannelDepths& depths) {
    for (int64_t i = depths.Count() - 1; i >= 0; --i) out[i] = PX_sample_max_for_depth(depths[i]);
}

void PXDepthConverter::MidValuesSet(uint32_t* out, const PXChannelDepths& depths) {
    for (int64_t i = depths.Count() - 1; i >= 0; --i) out[i] = PX_sample_mid_for_depth(depths[i]);
}

PXRasterAccessor::PXRasterAccessor(int64_t samples)
    : samples_(static_cast<std::size_t>(std::max<int64_t>(samples, 0))) {}

int32_t* PXRasterAccessor::WorkBuffer() {
    // The buffer is reused while the row length stays the same, so samples left by UnpackRow or by
    // the caller survive a repeated call.
    if (work_ && work_length_ != -1 && work_length_ == row_length_) return work_.get();
    work_.reset();
    // Resetting to -1 first means a raise or failed allocation below leaves no length that would
    // match a missing buffer.
    work_length_ = -1;
    const int64_t count = px_checked_mul(row_length_, SampleCount());
    if (count < 0 || !px_raster_size_ok(px_checked_mul(count, 4))) PX_RAISE(-401, nullptr, row_length_, SampleCount());
    // The new samples are uninitialised. An empty row still gets one element.
    work_.reset(new int32_t[static_cast<std::size_t>(std::max<int64_t>(count, 1))]);
    work_length_ = row_length_;
    return work_.get();
}
