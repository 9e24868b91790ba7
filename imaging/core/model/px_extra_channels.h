// Descriptors of the extra channels a DIB may carry (masks, spot colours) and the owned array of
// them. A descriptor says what its channel is: its type (0 unknown, 1 mask, 2 spot or colour
// channel), its colour kind (0 unknown, 1 colour value, 2 colour-book colour) and, by kind, the
// colour-book vendor and colour IDs or a colour value in a colour space, an opacity (a
// percentage) and, for masks, a mask mode. Every descriptor is a live object while it exists.
#pragma once

#include <cstdint>
#include <memory>

#include "px_colorspace.h"
#include "runtime/px_string.h"

class PXPixel;

class PXExtraChannelInfo {
public:
    PXExtraChannelInfo();
    PXExtraChannelInfo(int32_t type, int32_t color_kind, const char* name);
    PXExtraChannelInfo(const PXExtraChannelInfo&) = delete;
    PXExtraChannelInfo& operator=(const PXExtraChannelInfo&) = delete;
    virtual ~PXExtraChannelInfo();
    // A new object of the same class with only its type and colour kind and an empty name.
    virtual PXExtraChannelInfo* Create() const;
    // Writes this object's values into another object of the same class.
    virtual void CopyInto(PXExtraChannelInfo* target) const;
    PXExtraChannelInfo* Clone() const;

    int32_t TypeGet() const { return type_; }
    int32_t ColorTypeGet() const { return color_kind_; }
    const PXString& NameGet() const { return name_; }
    void NameSet(const char* name) { name_.assign_cstr(name); }

    // True when the address is a descriptor that has not been deleted.
    static bool IsLive(const void* info);

protected:
    int32_t type_ = 0;        // 0 unknown, 1 mask, 2 spot or colour channel
    int32_t color_kind_ = 0;  // 0 unknown, 1 colour value, 2 colour-book colour
    PXString name_;
};

// Starting opacity of a new colour or spot descriptor: fully opaque.
constexpr int16_t PX_EXTRA_OPACITY_DEFAULT = 100;

// A spot colour named by a colour-book vendor ID and colour ID.
class PXSpotChannelInfo : public PXExtraChannelInfo {
public:
    PXSpotChannelInfo(int32_t vendor_id = 0, int64_t color_id = 0)
        : PXExtraChannelInfo(2, 2, nullptr), vendor_id_(vendor_id), color_id_(color_id) {}
    PXExtraChannelInfo* Create() const override;
    void CopyInto(PXExtraChannelInfo* target) const override;

    int32_t VendorIdGet() const { return vendor_id_; }
    int64_t ColorIdGet() const { return color_id_; }
    int16_t OpacityGet() const { return opacity_; }
    void OpacitySet(int16_t opacity) { opacity_ = opacity; }

protected:
    int32_t vendor_id_;
    int64_t color_id_;
    int16_t opacity_ = PX_EXTRA_OPACITY_DEFAULT;
};

// A colour channel with its own colour value in a colour space (both owned).
class PXColorChannelInfo : public PXExtraChannelInfo {
public:
    PXColorChannelInfo();
    // Validates the value (-401) and copies the colour sample by sample at its own depth.
    PXColorChannelInfo(int32_t colorspace, const PXPixel& color);
    ~PXColorChannelInfo() override;
    PXExtraChannelInfo* Create() const override;
    void CopyInto(PXExtraChannelInfo* target) const override;

    const PXColorSpace& ColorSpaceGet() const { return *colorspace_; }
    int16_t OpacityGet() const { return opacity_; }
    void OpacitySet(int16_t opacity) { opacity_ = opacity; }
    // New pixels owned by the caller: the colour at its own depth, at 8 and at 16 bits a sample.
    PXPixel* ColorValueCopy() const;
    PXPixel* ColorValueCopy8() const;
    PXPixel* ColorValueCopy16() const;

protected:
    std::unique_ptr<PXColorSpace> colorspace_;
    std::unique_ptr<PXPixel> color_;
    int16_t opacity_ = PX_EXTRA_OPACITY_DEFAULT;
};

class PXMaskColorChannelInfo final : public PXColorChannelInfo {
public:
    PXMaskColorChannelInfo() { type_ = 1; }
    PXMaskColorChannelInfo(int32_t mode, int32_t colorspace, const PXPixel& color)
        : PXColorChannelInfo(colorspace, color), mode_(mode) {
        type_ = 1;
    }
    PXExtraChannelInfo* Create() const override;
    void CopyInto(PXExtraChannelInfo* target) const override;
    int32_t ModeGet() const { return mode_; }

private:
    int32_t mode_ = 0;
};

class PXMaskSpotChannelInfo final : public PXSpotChannelInfo {
public:
    PXMaskSpotChannelInfo(int32_t mode = 0, int32_t vendor_id = 0, int64_t color_id = 0)
        : PXSpotChannelInfo(vendor_id, color_id), mode_(mode) {
        type_ = 1;
    }
    PXExtraChannelInfo* Create() const override;
    void CopyInto(PXExtraChannelInfo* target) const override;
    int32_t ModeGet() const { return mode_; }

private:
    int32_t mode_ = 0;
};

// A pixel of the same channel count at `bits` (8, 16 or 32) a sample, each sample rescaled
// from the source's depth with rounding: (to_max * v + from_mid) / from_max.
PXPixel* PX_pixel_copy_at_depth(const PXPixel& pixel, int64_t bits);

class PXExtraChannelInfoArray {
public:
    // Copies of count descriptors (a NULL descriptor stays NULL).
    PXExtraChannelInfoArray(PXExtraChannelInfo* const* descriptors, int64_t count);
    PXExtraChannelInfoArray(const PXExtraChannelInfoArray&) = delete;
    PXExtraChannelInfoArray& operator=(const PXExtraChannelInfoArray&) = delete;
    virtual ~PXExtraChannelInfoArray();
    virtual PXExtraChannelInfoArray* Clone() const;

    // An index outside the array, or the stored pointer itself, changes nothing.
    void EntrySet(int64_t index, const PXExtraChannelInfo* descriptor);
    // A new copy owned by the caller; NULL outside the array or for an empty entry.
    PXExtraChannelInfo* EntryCopyGet(int64_t index) const;

    PXExtraChannelInfo** Data() const { return entries_; }
    int64_t Count() const { return count_; }

private:
    PXExtraChannelInfo** entries_ = nullptr;
    int64_t count_ = 0;
};
