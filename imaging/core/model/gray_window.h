// The linear grey window of 16-bit grey images that carry a grey display LUT (medical images
// above all). Conversions to other depths read such an image through a window instead of through
// the 65,536-entry LUT: the LUT is scanned for its straight ramp, the ramp becomes a window centre
// and width, and every stored sample is mapped linearly through that window.
#pragma once

#include <cstdint>

#include "px_channel_depths.h"
#include "px_page.h"
#include "px_raster_accessor.h"

// A grey display LUT seen as something that can read an image's rows.
class PXGrayLUT {
public:
    PXGrayLUT() = default;
    PXGrayLUT(const PXGrayLUT&) = delete;
    PXGrayLUT& operator=(const PXGrayLUT&) = delete;
    virtual ~PXGrayLUT() = default;
    // A reading accessor from the storage structure to the working structure; the caller owns it.
    virtual PXRasterAccessor* AccessorCreate(const PXChannelDepths& storage, const PXChannelDepths& working) const = 0;
};

// A window over stored sample values: centre and width (negative for a falling ramp), and the
// stored value that marks padding, with the LUT's output for it.
class PXMedLinearGrayLUT final : public PXGrayLUT {
public:
    int64_t centre = 0;
    int64_t width = 1;
    int32_t padding_flag = 0;
    int64_t padding_value = 0;
    int64_t padding_output = 0;
    // Samples are read as signed 16-bit values (the image's own signed flag).
    int32_t is_signed = 0;

    PXRasterAccessor* AccessorCreate(const PXChannelDepths& storage, const PXChannelDepths& working) const override;

    // The term added before the division of the read formula: half the width, with the width's
    // sign, so that the window's first value reads as 0 and values round to the nearest level.
    int64_t RoundingTerm() const { return width / 2; }
};

// Reads one 16-bit grey channel through a window; it never writes (code -1).
class PXMedLinearGrayAccessor : public PXRasterAccessor {
public:
    void FinishRow() override {}
    void WriteValues(const int32_t* values) override;
    void WriteCurrent() override;
    void PackRow() override;

protected:
    PXMedLinearGrayAccessor(const PXChannelDepths& storage, const PXChannelDepths& working,
                            const PXMedLinearGrayLUT& window);

    // (Mw * (s - low) + t) / width toward zero, held to [0, Mw], in 64-bit arithmetic so that no
    // working depth overflows it.
    int32_t Map(int64_t sample) const {
        const int64_t v = (working_max_ * (sample - window_start_) + term_) / width_;
        return static_cast<int32_t>(v < 0 ? 0 : (v > working_max_ ? working_max_ : v));
    }

    PXDepthConverter converter_;
    int64_t window_start_ = 0;
    int64_t width_ = 1;
    int64_t term_ = 0;
    int64_t working_max_ = 0;
};

// The accessor over interleaved 16-bit rows. Wide is the instance made for 32-bit working
// structures; both compute alike.
template <bool Wide>
class PXLUTStdAccessor final : public PXMedLinearGrayAccessor {
public:
    PXLUTStdAccessor(const PXChannelDepths& storage, const PXChannelDepths& working, const PXMedLinearGrayLUT& window)
        : PXMedLinearGrayAccessor(storage, working, window), signed_(window.is_signed != 0) {}

    void Attach(void* row, int64_t length) override {
        start_ = pos_ = static_cast<const uint16_t*>(row);
        row_length_ = length;
    }
    int32_t* Seek(int64_t x) override {
        pos_ = start_ + x;
        return ReadNext();
    }
    int32_t* ReadNext() override {
        samples_[0] = Map(Sample(*pos_++));
        return samples_.data();
    }
    void UnpackRow() override {
        int32_t* w = WorkBuffer();
        for (int64_t k = 0; k < row_length_; ++k) w[k] = Map(Sample(start_[k]));
    }

private:
    int64_t Sample(uint16_t s) const { return signed_ ? static_cast<int16_t>(s) : s; }

    bool signed_;
    const uint16_t* start_ = nullptr;
    const uint16_t* pos_ = nullptr;
};

// The stored values at which the LUT's ramp, drawn as a straight line, meets output 0 and 255
// (the smaller as low). A LUT without a ramp gives the whole range of stored values.
int32_t ORb_gray_LUT_min_max_calc(const uint8_t* lut, int32_t bits, int32_t is_signed, int32_t padding_flag,
                                  int64_t padding_value, int64_t* low, int64_t* high);
int32_t ORb_LUT16x8_min_max_calc(const uint8_t* lut, int32_t is_signed, int32_t padding_flag, int64_t padding_value,
                                 int64_t* low, int64_t* high);
// First and last stored value of a window.
void gray_window_bounds_get(int64_t centre, int64_t width, int64_t* low, int64_t* high);

// The window of an image with a grey display LUT of 16-bit entries; none (null) for other images.
// The caller owns the result. Raises -1 when the image's DICOM parameters or signed flag cannot
// be read.
PXMedLinearGrayLUT* PXPage_MedLinearGrayAccessorCreate(HIORRA image);
