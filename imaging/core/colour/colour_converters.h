// Colour converters: turn the colour channels of pixels from one colour model into another.
// Samples arrive and leave as 32-bit unsigned working values at one operating depth; alpha and
// extra channels are handled elsewhere. Every model converts to and from RGB; other pairs go
// through RGB in two stages.
#pragma once

#include <cstdint>
#include <memory>

#include "model/px_colorspace.h"

class PXPalette;

class PXColorConverter {
public:
    // Operating depth 1..32 (else -401).
    explicit PXColorConverter(int64_t depth, int32_t clamp);
    PXColorConverter(const PXColorConverter&) = delete;
    PXColorConverter& operator=(const PXColorConverter&) = delete;
    virtual ~PXColorConverter() = default;

    // Steps count 32-bit samples from one pixel to the next.
    virtual void ConvertMany(const uint32_t* source, int64_t source_step, uint32_t* destination,
                             int64_t destination_step, int64_t count);
    virtual void ConvertOne(const uint32_t* source, uint32_t* destination) = 0;

    uint32_t MaxGet() const { return max_; }
    uint32_t MidGet() const { return mid_; }
    int64_t DepthGet() const { return depth_; }
    // Set by the engine when its creator asks for integer arithmetic (CMYK to RGB reads it).
    void IntegerModeSet(int32_t on) { integer_mode_ = on; }
    int32_t IntegerModeGet() const { return integer_mode_; }
    // 1 when results may leave 0..M and the destination must clamp when packing.
    int32_t ClampGet() const { return clamp_; }

protected:
    uint32_t max_;  // M
    uint32_t mid_;  // H
    double max_d_;  // M as a double
    int64_t depth_;
    int32_t integer_mode_ = 0;
    int32_t clamp_;
};

// Converters whose pixel routine is inlined into the row loop.
template <class Derived>
class PXColorConverterT : public PXColorConverter {
public:
    using PXColorConverter::PXColorConverter;
    void ConvertMany(const uint32_t* s, int64_t ss, uint32_t* d, int64_t ds, int64_t n) override {
        auto* self = static_cast<Derived*>(this);
        for (int64_t i = 0; i < n; ++i, s += ss, d += ds) self->Pixel(s, d);
    }
    void ConvertOne(const uint32_t* s, uint32_t* d) override { static_cast<Derived*>(this)->Pixel(s, d); }
};

// Base of converters that work at fixed depths of their own (profile transforms, camera matrices).
class PXCustomColorConverter : public PXColorConverter {
public:
    using PXColorConverter::PXColorConverter;
    virtual int64_t SourceDepthGet() const = 0;
    virtual int64_t DestinationDepthGet() const = 0;
    // -1005 "Requested operating depth not supported." unless both are the converter's own.
    virtual void DepthCheck(int64_t source_depth, int64_t destination_depth) const;
};

class PXColorIdenticalConverter final : public PXColorConverter {
public:
    PXColorIdenticalConverter(int64_t depth, int64_t channels) : PXColorConverter(depth, 0), channels_(channels) {}
    void ConvertMany(const uint32_t* s, int64_t ss, uint32_t* d, int64_t ds, int64_t n) override;
    void ConvertOne(const uint32_t* s, uint32_t* d) override;

private:
    int64_t channels_;
};

class PXRGBNone final : public PXColorConverter {
public:
    explicit PXRGBNone(int64_t depth) : PXColorConverter(depth, 0) {}
    void ConvertMany(const uint32_t*, int64_t, uint32_t*, int64_t, int64_t) override {}
    void ConvertOne(const uint32_t*, uint32_t*) override {}
};

// Two converters in a row through an intermediate pixel of `channels` samples; owns both.
class PXColorCompositeConverter final : public PXColorConverter {
public:
    PXColorCompositeConverter(std::unique_ptr<PXColorConverter> first, std::unique_ptr<PXColorConverter> second,
                              int64_t channels);
    void ConvertMany(const uint32_t* s, int64_t ss, uint32_t* d, int64_t ds, int64_t n) override;
    void ConvertOne(const uint32_t* s, uint32_t* d) override;

private:
    std::unique_ptr<PXColorConverter> first_;
    std::unique_ptr<PXColorConverter> second_;
    std::unique_ptr<uint32_t[]> intermediate_;
};

// The per-model converters, by identifier; null where the table has none (RGB itself, or an
// identifier above 12). The palette is borrowed (Indexed to RGB).
PXColorConverter* PX_converter_to_rgb_create(int32_t id, int64_t depth, const PXPalette* palette);
PXColorConverter* PX_converter_from_rgb_create(int32_t id, int64_t depth);
PXColorConverter* PX_converter_indexed_to_gy_create(const PXPalette* palette);
