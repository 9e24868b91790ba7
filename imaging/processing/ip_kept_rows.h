// Rows of a DIB kept in its own unpacked form, to be put back when an operation stops part-way.
// All rows are read before the operation writes any, so a failing read leaves nothing to undo.
#pragma once

#include <cstdint>
#include <vector>

#include "model/px_dib.h"

class kept_rows {
public:
    kept_rows(PXDIB* dib, int64_t left, int64_t top, int64_t width, int64_t height)
        : dib_(dib), left_(left), top_(top), width_(width), height_(height) {
        bytes_ =
            dib->KindGet() == PX_DIB_KIND_RUNENDS ? width : width * (dib->StorageBitsGet() / 8) * dib->ChannelCount();
        data_.resize(static_cast<std::size_t>(bytes_ * height));
        for (int64_t i = 0; i < height; ++i)
            dib->RowSegmentGet(left, top + i, width, data_.data() + i * bytes_, bytes_, PX_PIXEL_UNPACKED);
    }
    void restore() noexcept {
        try {
            for (int64_t i = 0; i < height_; ++i)
                dib_->RowSegmentSet(left_, top_ + i, width_, data_.data() + i * bytes_, bytes_, PX_PIXEL_UNPACKED);
        } catch (...) {
        }
    }

private:
    PXDIB* dib_;
    int64_t left_, top_, width_, height_, bytes_ = 0;
    std::vector<uint8_t> data_;
};
