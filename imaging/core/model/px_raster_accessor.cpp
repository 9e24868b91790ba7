#include "px_raster_accessor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "raster_limits.h"
#include "runtime/px_exception.h"

uint32_t px_sample_max(int64_t d) {
    if (d <= 0) return 0;
    if (d >= 32) return 0xFFFFFFFFu;
    return (1u << d) - 1;
}

uint32_t px_sample_round(int64_t d) { return d >= 2 && d <= 32 ? 1u << (d - 1) : 0u; }

PXDepthConverter::PXDepthConverter(const PXChannelDepths& storage, const PXChannelDepths& working) {
    if (storage.Count() != working.Count()) PX_RAISE(-1005, nullptr, storage.Count(), working.Count());
    channels = storage.Count();
    for (int64_t i = 0; i < channels; ++i) {
        storage_max.push_back(px_sample_max(storage[i]));
        working_max.push_back(px_sample_max(working[i]));
        storage_round.push_back(px_sample_round(storage[i]));
        working_round.push_back(px_sample_round(working[i]));
    }
}

PXRasterAccessor::PXRasterAccessor(int64_t samples)
    : samples_(static_cast<std::size_t>(std::max<int64_t>(samples, 0))) {}

int32_t* PXRasterAccessor::WorkBuffer() {
    if (work_ && work_length_ != -1 && work_length_ == row_length_) return work_.get();
    work_.reset();
    work_length_ = -1;
    const int64_t count = px_checked_mul(row_length_, SampleCount());
    if (count < 0 || !px_raster_size_ok(px_checked_mul(count, 4)))
        PX_RAISE(-401, nullptr, row_length_, SampleCount());
    work_.reset(new int32_t[static_cast<std::size_t>(std::max<int64_t>(count, 1))]);
    work_length_ = row_length_;
    return work_.get();
}
