/*
 * Holds descriptions of extra image channels and makes deep copies of them. Clone, written once in
 * the base class, calls two virtual methods: Create makes an empty object of the same class and
 * CopyInto fills it, each class first letting its parent copy its part. The array owns its entries
 * and copies on the way in and on the way out, so no caller shares a descriptor with it.
 * Constructors and the destructor also keep a register of live objects, which IsLive consults.
 */
#include "px_extra_channels.h"

#include <cstring>
#include <memory>

#include "px_pixel.h"
#include "runtime/live_objects.h"
#include "runtime/px_exception.h"

namespace {

constexpr auto kLiveExtraChannel = static_cast<KR_object_kind>(0x4543);

}  // namespace

PXExtraChannelInfo::PXExtraChannelInfo() { KR_live_insert(this, kLiveExtraChannel); }

PXExtraChannelInfo::PXExtraChannelInfo(int32_t type, int32_t color_kind, const char* name)
    : type_(type), color_kind_(color_kind), name_(name) {
    KR_live_insert(this, kLiveExtraChannel);
}

PXExtraChannelInfo::~PXExtraChannelInfo() { KR_live_erase(this); }

// The pointer is only looked up, not followed, in this method, so it can be asked about an address
// whose object may be gone.
bool PXExtraChannelInfo::IsLive(const void* info) { return info && KR_live_check(info, kLiveExtraChannel); }

PXExtraChannelInfo* PXExtraChannelInfo::Create() const { return new PXExtraChannelInfo(type_, color_kind_, nullptr); }

void PXExtraChannelInfo::CopyInto(PXExtraChannelInfo* target) const {
    target->type_ = type_;
    target->color_kind_ = color_kind_;
    target->name_ = name_;
}

PXExtraChannelInfo* PXExtraChannelInfo::Clone() const {
    // The unique_ptr frees the new object if CopyInto throws. A derived class has to override both
    // virtual methods: the casts in CopyInto rely on Create having made the same class.
    std::unique_ptr<PXExtraChannelInfo> copy(Create());
    CopyInto(copy.get());
    return copy.release();
}

PXExtraChannelInfo* PXSpotChannelInfo::Create() const { return new PXSpotChannelInfo(); }

void PXSpotChannelInfo::CopyInto(PXExtraChannelInfo* target) const {
    PXExtraChannelInfo::CopyInto(target);
    // The spot fields go over only for colour kind 2; otherwise the target keeps the values it was
    // created with.
    if (color_kind_ != 2) return;
    auto* t = static_cast<PXSpotChannelInfo*>(target);
    t->vendor_id_ = vendor_id_;
    t->color_id_ = color_id_;
    t->opacity_ = opacity_;
}

PXExtraChannelInfo* PXMaskSpotChannelInfo::Create() const { return new PXMaskSpotChannelInfo(); }

void PXMaskSpotChannelInfo::CopyInto(PXExtraChannelInfo* target) const {
    PXSpotChannelInfo::CopyInto(target);
    if (type_ == 1 && color_kind_ == 2) static_cast<PXMaskSpotChannelInfo*>(target)->mode_ = mode_;
}

PXPixel* PX_pixel_copy_at_depth(const PXPixel& pixel, int64_t bits) {
    // Uses the stored sample size, so samples in 2 bytes count as 16 bits whatever depth was
    // declared.
    const int64_t from_bits = pixel.BytesPerSample() * 8;
    const uint64_t from_max = PX_sample_max_for_depth(from_bits), from_mid = PX_sample_mid_for_depth(from_bits);
    const uint64_t to_max = PX_sample_max_for_depth(bits);
    std::unique_ptr<PXPixel> copy(new PXPixel());
    copy->Init(pixel.ChannelCount(), bits);
    for (int64_t c = 0; c < pixel.ChannelCount(); ++c) {
        const auto v = static_cast<uint64_t>(pixel.ValueGet(c));
        // Products stay below 2^64: both maxima are below 2^32.
        copy->ValueSet(c, static_cast<int64_t>(from_bits == bits ? v : (to_max * v + from_mid) / from_max));
    }
    return copy.release();
}

PXColorChannelInfo::PXColorChannelInfo()
    : PXExtraChannelInfo(2, 1, nullptr), colorspace_(new PXColorSpace(PX_COLORSPACE_NONE)), color_(new PXPixel()) {}

PXColorChannelInfo::PXColorChannelInfo(int32_t colorspace, const PXPixel& color)
    : PXExtraChannelInfo(2, 1, nullptr),
      colorspace_(new PXColorSpace(colorspace)),
      color_(PX_pixel_copy_at_depth(color, color.BytesPerSample() * 8)) {}

PXColorChannelInfo::~PXColorChannelInfo() = default;

PXExtraChannelInfo* PXColorChannelInfo::Create() const { return new PXColorChannelInfo(); }

void PXColorChannelInfo::CopyInto(PXExtraChannelInfo* target) const {
    PXExtraChannelInfo::CopyInto(target);
    if (color_kind_ != 1) return;
    auto* t = static_cast<PXColorChannelInfo*>(target);
    // Colour space and colour are copied as new objects, so changing or deleting the source later
    // does not reach the clone.
    t->colorspace_.reset(new PXColorSpace(*colorspace_));
    t->color_.reset(ColorValueCopy());
    t->opacity_ = opacity_;
}

PXPixel* PXColorChannelInfo::ColorValueCopy() const {
    return PX_pixel_copy_at_depth(*color_, color_->BytesPerSample() * 8);
}
PXPixel* PXColorChannelInfo::ColorValueCopy8() const { return PX_pixel_copy_at_depth(*color_, 8); }
PXPixel* PXColorChannelInfo::ColorValueCopy16() const { return PX_pixel_copy_at_depth(*color_, 16); }

PXExtraChannelInfo* PXMaskColorChannelInfo::Create() const { return new PXMaskColorChannelInfo(); }

void PXMaskColorChannelInfo::CopyInto(PXExtraChannelInfo* target) const {
    PXColorChannelInfo::CopyInto(target);
    if (type_ == 1 && color_kind_ == 1) static_cast<PXMaskColorChannelInfo*>(target)->mode_ = mode_;
}

PXExtraChannelInfoArray::PXExtraChannelInfoArray(PXExtraChannelInfo* const* descriptors, int64_t count) {
    if (count <= 0) return;
    entries_ = static_cast<PXExtraChannelInfo**>(PX_malloc_array(static_cast<std::size_t>(count), sizeof(void*)));
    // Zeroed so that the clean-up below can delete every slot, including those not reached yet.
    // Null descriptors stay as null entries and keep their index.
    std::memset(entries_, 0, static_cast<std::size_t>(count) * sizeof(void*));
    count_ = count;
    try {
        for (int64_t i = 0; i < count; ++i) {
            if (descriptors && descriptors[i]) entries_[i] = descriptors[i]->Clone();
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the entries made
        // so far are released here.
        for (int64_t i = 0; i < count_; ++i) delete entries_[i];
        PX_free(entries_);
        throw;
    }
}

PXExtraChannelInfoArray::~PXExtraChannelInfoArray() {
    for (int64_t i = 0; i < count_; ++i) delete entries_[i];
    PX_free(entries_);
}

PXExtraChannelInfoArray* PXExtraChannelInfoArray::Clone() const {
    return new PXExtraChannelInfoArray(entries_, count_);
}

void PXExtraChannelInfoArray::EntrySet(int64_t index, const PXExtraChannelInfo* descriptor) {
    if (index < 0 || index >= count_ || entries_[index] == descriptor) return;
    // The copy is made before the old entry is deleted: if Clone throws, the array is unchanged. A
    // null descriptor clears the slot.
    PXExtraChannelInfo* copy = descriptor ? descriptor->Clone() : nullptr;
    delete entries_[index];
    entries_[index] = copy;
}

PXExtraChannelInfo* PXExtraChannelInfoArray::EntryCopyGet(int64_t index) const {
    // Null stands for both a bad index and an empty slot; any other result belongs to the caller.
    if (index < 0 || index >= count_ || !entries_[index]) return nullptr;
    return entries_[index]->Clone();
}
