// The concrete sample accessors, one instance per stored sample width so that no per-sample
// branch on the width remains in the inner loops. Positions, lengths and values are the caller's
// contract: x below the row length, run lists of width + 4 words, 0 or 1 for 1-bit storage.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "px_raster_accessor.h"

// Common base for accessors that pass sample values through without rescaling; it holds the clamp
// limits used on writing.
class PXSimpleAccessor : public PXRasterAccessor {
public:
    // The sample count is passed separately from the depths, and max_ gets one entry per depth, so
    // index i means channel i in both arrays.
    PXSimpleAccessor(const PXChannelDepths& depths, int64_t samples) : PXRasterAccessor(samples) {
        for (int64_t i = 0; i < depths.Count(); ++i) max_.push_back(px_sample_max(depths[i]));
    }

protected:
    std::vector<uint32_t> max_;  // largest sample value per channel
};

// Interleaved rows, every channel, stored values unchanged.
template <class T>
class PXSimpleStdAccessor final : public PXSimpleAccessor {
public:
    explicit PXSimpleStdAccessor(const PXChannelDepths& depths)
        : PXSimpleAccessor(depths, depths.Count()), channels_(depths.Count()) {}

    void Attach(void* row, int64_t length) override {
        // The row is borrowed and must outlive its use here. Attaching rewinds to pixel 0 but
        // leaves the working buffer's contents alone.
        start_ = pos_ = static_cast<T*>(row);
        row_length_ = length;
    }
    void FinishRow() override {}
    int32_t* Seek(int64_t x) override {
        // Pixel 2 of a three-channel row starts at element 6. Going through ReadNext leaves the
        // position on pixel x + 1.
        pos_ = start_ + x * channels_;
        return ReadNext();
    }
    int32_t* ReadNext() override {
        // A 32-bit sample above 0x7FFFFFFF appears negative here, but its bits are kept and the
        // unsigned cast on writing restores it.
        for (int64_t i = 0; i < channels_; ++i) samples_[i] = static_cast<int32_t>(pos_[i]);
        pos_ += channels_;
        return samples_.data();
    }
    void WriteValues(const int32_t* values) override {
        // The comparison is unsigned, so -1 becomes 0xFFFFFFFF and is stored as the channel
        // maximum. This path clamps whatever ClampSet was given.
        for (int64_t i = 0; i < channels_; ++i)
            pos_[i] = static_cast<T>(std::min(static_cast<uint32_t>(values[i]), max_[i]));
        pos_ += channels_;
    }
    // After a read the position is already on the following pixel, so this stores the samples
    // there and not over the pixel just read.
    void WriteCurrent() override { WriteValues(samples_.data()); }
    void UnpackRow() override {
        int32_t* w = WorkBuffer();
        const int64_t n = row_length_ * channels_;
        // Indexing from start_ leaves pos_ alone, so a pixel-by-pixel walk can continue
        // afterwards.
        for (int64_t k = 0; k < n; ++k) w[k] = static_cast<int32_t>(start_[k]);
    }
    void PackRow() override {
        // The caller must have filled this same buffer since attaching a row of this length;
        // otherwise old or uninitialised samples are packed.
        int32_t* w = WorkBuffer();
        const int64_t n = row_length_ * channels_;
        if (clamp_) {
            // The remainder recovers the channel: with three channels, k = 4 is channel 1 of pixel
            // 1.
            for (int64_t k = 0; k < n; ++k)
                start_[k] = static_cast<T>(std::min(static_cast<uint32_t>(w[k]), max_[k % channels_]));
        } else {
            // Bits are cut at the storage width, not the channel depth: 0x1FE in 8-bit storage
            // becomes 0xFE, while a 12-bit channel in 16-bit storage can keep values above 4095.
            for (int64_t k = 0; k < n; ++k) start_[k] = static_cast<T>(w[k]);
        }
    }

private:
    int64_t channels_;
    T* start_ = nullptr;
    T* pos_ = nullptr;
};

// Run lists of one 1-bit channel.
class PXRunEndsAccessor final : public PXSimpleAccessor {
public:
    PXRunEndsAccessor() : PXSimpleAccessor(PXChannelDepths(1, 1), 1) {}

    // Word 0 of the list is reserved for its length, and run ends start at word 1. Odd runs hold 1
    // and even runs hold 0, so a row that begins with 0 has a first run ending at 0.
    void Attach(void* row, int64_t length) override {
        row_ = static_cast<int64_t*>(row);
        run_ = 1;
        samples_[0] = 1;
        x_ = 0;
        width_ = row_length_ = length;
    }
    void FinishRow() override {
        // The first of the three width entries closes the last run and stops ReadNext from
        // scanning on. An alternating row that starts with 0 stores width transitions, so with
        // these three and the length word it needs width + 4 words.
        row_[run_] = row_[run_ + 1] = row_[run_ + 2] = width_;
        row_[0] = run_ + 3;
    }
    // Seeking continues the scan from the current run; a position left of that run restarts it.
    int32_t* Seek(int64_t x) override {
        // row_[run_ - 1] is where the current run begins; run 1 begins at 0, and word 0 is not a
        // position, hence the run_ > 1 test.
        if (run_ > 1 && x < row_[run_ - 1]) {
            run_ = 1;
            samples_[0] = 1;
        }
        x_ = x;
        return ReadNext();
    }
    int32_t* ReadNext() override {
        // A loop is needed because Seek may jump over several runs. For x_ below the width it
        // stops at the closing width entry at the latest.
        while (x_ >= row_[run_]) {
            ++run_;
            samples_[0] = static_cast<int32_t>(run_ & 1);
        }
        ++x_;
        return samples_.data();
    }
    void WriteValues(const int32_t* values) override { Write(values[0]); }
    void WriteCurrent() override { Write(samples_[0]); }
    void UnpackRow() override {
        int32_t* w = WorkBuffer();
        int64_t run = 1;
        for (int64_t x = 0; x < row_length_; ++x) {
            // One step is enough: x grows by 1, and the ends recorded by Write and PackRow
            // strictly increase.
            if (x >= row_[run]) ++run;
            w[x] = static_cast<int32_t>(run & 1);
        }
    }
    void PackRow() override {
        int32_t* w = WorkBuffer();
        run_ = 1;
        for (int64_t x = 0; x < width_; ++x) {
            // Values must be exactly 0 or 1; a 2 would match neither parity and record a
            // transition at every pixel. FinishRow must follow, since it uses the final run_ to
            // close the list and set its length.
            if (w[x] != static_cast<int32_t>(run_ & 1)) row_[run_++] = x;
        }
    }

private:
    void Write(int32_t v) {
        // A change of value ends the current run at x_. Writing 0 0 1 1 1 stores 0 and then 2,
        // leaving run_ at 3, and FinishRow completes the list as 6, 0, 2, 5, 5, 5.
        if (static_cast<int32_t>(run_ & 1) != v) row_[run_++] = x_;
        ++x_;
    }

    int64_t* row_ = nullptr;
    int64_t width_ = -1;
    // Index in row_ of the current run's end; its lowest bit is also that run's sample value.
    int64_t run_ = 1;
    int64_t x_ = 0;
};

// A single pixel sample makes WorkBuffer hold one value per pixel, however many channels the
// stored row has.
class PXChannelAccessor : public PXRasterAccessor {
public:
    PXChannelAccessor() : PXRasterAccessor(1) {}
};

// One channel of an interleaved row.
template <class T>
class PXStdChannelAccessor final : public PXChannelAccessor {
public:
    PXStdChannelAccessor(const PXChannelDepths& depths, int64_t channel)
        : max_(px_sample_max(depths[channel])), channel_(channel), step_(depths.Count()) {}

    void Attach(void* row, int64_t length) override {
        start_ = static_cast<T*>(row);
        // ReadNext and WriteValues advance before they touch the row. For channel 1 of 3 the index
        // starts at -2, and the first call moves it to 1.
        index_ = channel_ - step_;  // one step before pixel 0
        row_length_ = length;
    }
    void FinishRow() override {}
    int32_t* Seek(int64_t x) override {
        // The index stays on pixel x, so the next ReadNext or WriteValues handles pixel x + 1.
        index_ = x * step_ + channel_;
        samples_[0] = static_cast<int32_t>(start_[index_]);
        return samples_.data();
    }
    int32_t* ReadNext() override {
        index_ += step_;
        samples_[0] = static_cast<int32_t>(start_[index_]);
        return samples_.data();
    }
    void WriteValues(const int32_t* values) override {
        index_ += step_;
        // Other channels of the pixel are left as they were. The clamp here does not depend on
        // clamp_.
        start_[index_] = static_cast<T>(std::min(static_cast<uint32_t>(values[0]), max_));
    }
    void WriteCurrent() override { WriteValues(samples_.data()); }
    void UnpackRow() override {
        int32_t* w = WorkBuffer();
        for (int64_t x = 0; x < row_length_; ++x) w[x] = static_cast<int32_t>(start_[x * step_ + channel_]);
    }
    void PackRow() override {
        int32_t* w = WorkBuffer();
        for (int64_t x = 0; x < row_length_; ++x) {
            start_[x * step_ + channel_] =
                clamp_ ? static_cast<T>(std::min(static_cast<uint32_t>(w[x]), max_)) : static_cast<T>(w[x]);
        }
    }

private:
    uint32_t max_;
    int64_t channel_;
    int64_t step_;
    T* start_ = nullptr;
    int64_t index_ = 0;
};

class PXNormalizingAccessor : public PXRasterAccessor {
public:
    // The converter's constructor raises on unequal channel counts or depths outside 1 to 32, so a
    // constructed accessor has usable divisors.
    PXNormalizingAccessor(const PXChannelDepths& storage, const PXChannelDepths& working, int64_t samples)
        : PXRasterAccessor(samples), converter_(storage, working) {}

protected:
    PXDepthConverter converter_;
};

// Interleaved rows rescaled per channel between storage and working depths, computed in
// arithmetic of type A (32 bits when both structures are at most 16 bits deep).
template <class T, class A>
class PXNormalizingStdAccessor final : public PXNormalizingAccessor {
public:
    PXNormalizingStdAccessor(const PXChannelDepths& storage, const PXChannelDepths& working)
        : PXNormalizingAccessor(storage, working, storage.Count()), channels_(storage.Count()) {}

    void Attach(void* row, int64_t length) override {
        start_ = pos_ = static_cast<T*>(row);
        row_length_ = length;
    }
    void FinishRow() override {}
    int32_t* Seek(int64_t x) override {
        pos_ = start_ + x * channels_;
        return ReadNext();
    }
    int32_t* ReadNext() override {
        for (int64_t i = 0; i < channels_; ++i) samples_[i] = Read(pos_[i], i);
        pos_ += channels_;
        return samples_.data();
    }
    void WriteValues(const int32_t* values) override {
        for (int64_t i = 0; i < channels_; ++i) pos_[i] = Write(values[i], i);
        pos_ += channels_;
    }
    void WriteCurrent() override { WriteValues(samples_.data()); }
    void UnpackRow() override {
        int32_t* w = WorkBuffer();
        for (int64_t k = 0, n = row_length_ * channels_; k < n; ++k) w[k] = Read(start_[k], k % channels_);
    }
    void PackRow() override {
        int32_t* w = WorkBuffer();
        for (int64_t k = 0, n = row_length_ * channels_; k < n; ++k) start_[k] = Write(w[k], k % channels_);
    }

private:
    int32_t Read(T s, int64_t c) const {
        const auto& cv = converter_;
        // Stored 128 going from 8 to 16 bits gives (65535 * 128 + 128) / 255 = 32896. The rounding
        // term belongs to the depth being divided by, here the storage side.
        return static_cast<int32_t>((static_cast<A>(cv.working_max[c]) * s + cv.storage_round[c]) / cv.storage_max[c]);
    }
    T Write(int32_t w, int64_t c) const {
        const auto& cv = converter_;
        // The value goes through uint32_t first so that a negative int32_t is not sign-extended
        // when A is 64 bits wide.
        const A v = static_cast<A>(static_cast<uint32_t>(w));
        // Working 32896 going from 16 to 8 bits gives (255 * 32896 + 32768) / 65535 = 128. Nothing
        // clamps the result, so values must lie between 0 and the working maximum.
        return static_cast<T>((static_cast<A>(cv.storage_max[c]) * v + cv.working_round[c]) / cv.working_max[c]);
    }

    int64_t channels_;
    T* start_ = nullptr;
    T* pos_ = nullptr;
};

// Run lists read as 0 or the working maximum, written back through the rounding threshold.
class PXRunEndsNormalizingAccessor final : public PXNormalizingAccessor {
public:
    explicit PXRunEndsNormalizingAccessor(const PXChannelDepths& working)
        : PXNormalizingAccessor(PXChannelDepths(1, 1), working, 1) {}

    void Attach(void* row, int64_t length) override {
        row_ = static_cast<int64_t*>(row);
        run_ = 1;
        bit_ = 1;
        x_ = 0;
        width_ = row_length_ = length;
    }
    void FinishRow() override {
        row_[run_] = row_[run_ + 1] = row_[run_ + 2] = width_;
        row_[0] = run_ + 3;
    }
    int32_t* Seek(int64_t x) override {
        if (run_ > 1 && x < row_[run_ - 1]) {
            run_ = 1;
            bit_ = 1;
        }
        x_ = x;
        return ReadNext();
    }
    int32_t* ReadNext() override {
        while (x_ >= row_[run_]) {
            ++run_;
            bit_ = static_cast<uint8_t>(run_ & 1);
        }
        ++x_;
        // The multiplier is 0 or 1, so the sample is 0 or the full working maximum. At working
        // depth 32 that maximum reads as -1 in the signed sample.
        samples_[0] = static_cast<int32_t>(bit_ * uint64_t{converter_.working_max[0]});
        return samples_.data();
    }
    void WriteValues(const int32_t* values) override { Write(values[0]); }
    void WriteCurrent() override { Write(samples_[0]); }
    void UnpackRow() override {
        int32_t* w = WorkBuffer();
        const auto top = static_cast<int32_t>(converter_.working_max[0]);
        int64_t run = 1;
        for (int64_t x = 0; x < row_length_; ++x) {
            if (x >= row_[run]) ++run;
            w[x] = (run & 1) ? top : 0;
        }
    }
    void PackRow() override {
        int32_t* w = WorkBuffer();
        run_ = 1;
        for (int64_t x = 0; x < width_; ++x) {
            // As in the unscaled run accessor, the transitions replace the old list and FinishRow
            // has to close it.
            if (ToBit(w[x]) != (run_ & 1)) row_[run_++] = x;
        }
    }

private:
    int64_t ToBit(int32_t w) const {
        const uint64_t v =
            (uint64_t{static_cast<uint32_t>(w)} + converter_.working_round[0]) / converter_.working_max[0];
        return v != 0;
    }
    void Write(int32_t w) {
        if (ToBit(w) != (run_ & 1)) row_[run_++] = x_;
        ++x_;
    }

    int64_t* row_ = nullptr;
    int64_t width_ = -1;
    int64_t run_ = 1;
    int64_t x_ = 0;
    // Value of the current run before scaling, kept apart from samples_[0], which holds the scaled
    // result.
    uint8_t bit_ = 1;
};
