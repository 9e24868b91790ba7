// Descriptors of the extra channels a DIB may carry (masks, spot colours) and the owned array of
// them. The image model only stores, copies and hands these out; colour management gives them
// their colour-specific subclasses.
#pragma once

#include <cstdint>

#include "runtime/px_string.h"

class PXExtraChannelInfo {
  public:
    PXExtraChannelInfo() = default;
    PXExtraChannelInfo(int32_t type, int32_t color_kind, const char* name);
    virtual ~PXExtraChannelInfo() = default;
    // A new object of the same class with only its type and colour kind and an empty name.
    virtual PXExtraChannelInfo* Create() const;
    // Writes this object's values into another object of the same class.
    virtual void CopyInto(PXExtraChannelInfo* target) const;
    PXExtraChannelInfo* Clone() const;

    int32_t TypeGet() const { return type_; }
    int32_t ColorTypeGet() const { return color_kind_; }
    const PXString& NameGet() const { return name_; }

  protected:
    int32_t type_ = 0;        // 0 unknown, 1 mask, 2 spot or colour channel
    int32_t color_kind_ = 0;  // 0 unknown, 1 colour value, 2 colour-book colour
    PXString name_;
};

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
