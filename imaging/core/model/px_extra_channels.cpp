#include "px_extra_channels.h"

#include <cstring>
#include <memory>

#include "runtime/px_exception.h"

PXExtraChannelInfo::PXExtraChannelInfo(int32_t type, int32_t color_kind, const char* name)
    : type_(type), color_kind_(color_kind), name_(name) {}

PXExtraChannelInfo* PXExtraChannelInfo::Create() const {
    return new PXExtraChannelInfo(type_, color_kind_, nullptr);
}

void PXExtraChannelInfo::CopyInto(PXExtraChannelInfo* target) const {
    target->type_ = type_;
    target->color_kind_ = color_kind_;
    target->name_ = name_;
}

PXExtraChannelInfo* PXExtraChannelInfo::Clone() const {
    std::unique_ptr<PXExtraChannelInfo> copy(Create());
    CopyInto(copy.get());
    return copy.release();
}

PXExtraChannelInfoArray::PXExtraChannelInfoArray(PXExtraChannelInfo* const* descriptors, int64_t count) {
    if (count <= 0) return;
    entries_ =
        static_cast<PXExtraChannelInfo**>(PX_malloc_array(static_cast<std::size_t>(count), sizeof(void*)));
    std::memset(entries_, 0, static_cast<std::size_t>(count) * sizeof(void*));
    count_ = count;
    try {
        for (int64_t i = 0; i < count; ++i) {
            if (descriptors && descriptors[i]) entries_[i] = descriptors[i]->Clone();
        }
    } catch (...) {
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
    PXExtraChannelInfo* copy = descriptor ? descriptor->Clone() : nullptr;
    delete entries_[index];
    entries_[index] = copy;
}

PXExtraChannelInfo* PXExtraChannelInfoArray::EntryCopyGet(int64_t index) const {
    if (index < 0 || index >= count_ || !entries_[index]) return nullptr;
    return entries_[index]->Clone();
}
