/*
 * Maps an element type and subtype to the class descriptor that makes the element. Types below
 * kTableSize have an array entry with a fixed number of slots, and pairs without a slot go to an
 * overflow map. Reading a record derives a subtype, looks up the class and creates its object, or
 * falls back to a proxy.
 */
#include "classes/element_class_registry.h"

#include <algorithm>
#include <iterator>

#include "module/classes.h"

namespace {

struct SlotCount {
    OdUInt32 type;
    OdUInt8 count;
};
// Types with more than subtype 0 in the table; every other type has no slot, so all of its pairs
// live in the map.
const SlotCount kSlotCounts[] = {
    {2, 22}, {3, 2},  {4, 2}, {6, 2},   {7, 2},    {11, 2},  {13, 2},  {15, 2},  {16, 2},  {17, 2},  {21, 2},  {22, 2},
    {27, 2}, {87, 2}, {5, 4}, {39, 29}, {66, 240}, {95, 21}, {96, 21}, {33, 54}, {91, 12}, {105, 7}, {106, 2}, {107, 2},
};

// Type sits in the high half and subtype in the low, so (105, 6) gives 0x690006 and map order is
// by type, then subtype. Callers mask both values first.
OdUInt32 key(OdUInt32 t, OdUInt32 s) { return (t << 16) | s; }

}  // namespace

ElementClassRegistry::ElementClassRegistry() {
    table_.resize(kTableSize);
    // The counts index table_ directly, so the resize must come first and each listed type must be
    // below kTableSize.
    for (const SlotCount& c : kSlotCounts) table_[c.type].setSlotCount(c.count);
}

OdRxClassPtr* ElementClassRegistry::place(OdUInt32 t, OdUInt32 s, bool create) {
    // The count is read through a const reference so that a mere bounds check does not detach
    // shared storage. Type 66 has 240 slots: subtype 239 lands here, 240 in the map.
    if (t < kTableSize && s < static_cast<const OdArray<ElementClassSlots>&>(table_)[t].slotCount())
        return &table_[t].slot(static_cast<OdUInt8>(s));          // the non-const access makes the storage ours
    if (t == kMarkerType && s == kMarkerSubType) return nullptr;  // only the marker pair enters nothing
    const auto it = overflow_.find(key(t, s));
    if (it != overflow_.end()) return &it->second;
    return create ? &overflow_[key(t, s)] : nullptr;
}

const OdRxClassPtr* ElementClassRegistry::place(OdUInt32 t, OdUInt32 s) const {
    if (t < kTableSize && s < table_[t].slotCount()) return &table_[t].slot(static_cast<OdUInt8>(s));
    const auto it = overflow_.find(key(t, s));
    return it == overflow_.end() ? nullptr : &it->second;
}

void ElementClassRegistry::setClass(OdUInt32 type, OdUInt32 subtype, OdRxClass* cls) {
    OdRxClassPtr* p = place(type & 0xFFFF, subtype & 0xFF, true);
    if (p && p->get() != cls) *p = cls;
}

void ElementClassRegistry::removeClass(OdUInt32 type, OdUInt32 subtype) {
    const OdUInt32 t = type & 0xFFFF, s = subtype & 0xFF;
    // A slot is emptied in place because its position is the subtype, while a map entry is erased.
    // An already empty slot is left alone, without a non-const access.
    if (t < kTableSize && s < static_cast<const OdArray<ElementClassSlots>&>(table_)[t].slotCount()) {
        if (static_cast<const OdArray<ElementClassSlots>&>(table_)[t].slot(static_cast<OdUInt8>(s)))
            table_[t].slot(static_cast<OdUInt8>(s)) = nullptr;
        return;
    }
    if (t != kMarkerType || s != kMarkerSubType) overflow_.erase(key(t, s));
}

OdRxClass* ElementClassRegistry::findClass(OdUInt32 type, OdUInt32 subtype) const {
    const OdRxClassPtr* p = place(type & 0xFFFF, subtype & 0xFF);
    return p ? p->get() : nullptr;
}

OdDgElementPtr ElementClassRegistry::newElement(OdUInt32 type, OdUInt32 subtype) const {
    const OdRxClass* cls = findClass(type, subtype);
    // Null means either that no class is entered or that its object does not answer as an
    // OdDgElement.
    return cls ? OdDgElement::queryPtr(cls->create()) : OdDgElementPtr();
}

OdUInt32 ElementClassRegistry::subtypeForRecord(OdUInt32 type, OdUInt32 recordSubType, bool is3d) {
    // 2D and 3D pairs; section clips (106) and environment map tables (107) hold their class under
    // subtype 1 like the 3D forms, so they follow the same rule.
    static constexpr OdUInt32 kByDimension[] = {2, 3, 4, 6, 7, 11, 13, 15, 16, 17, 21, 22, 27, 87, 106, 107};
    // Together the two lists name the same types as kSlotCounts; keep them in step, since a type
    // in neither is looked up under subtype 0 only. A 3D type 3 record gives 1 whatever its own
    // subtype, and type 5 with 0x102 gives 2.
    static constexpr OdUInt32 kFromRecord[] = {5, 33, 39, 66, 91, 95, 96, 105};
    const OdUInt32 t = type & 0xFFFF;
    if (std::find(std::begin(kByDimension), std::end(kByDimension), t) != std::end(kByDimension)) return is3d ? 1 : 0;
    if (std::find(std::begin(kFromRecord), std::end(kFromRecord), t) != std::end(kFromRecord))
        return recordSubType & 0xFF;
    return 0;
}

OdDgElementPtr ElementClassRegistry::createElementForRecord(OdUInt32 type, OdUInt32 recordSubType, bool is3d,
                                                            bool isComplex) const {
    const OdUInt32 subtype = subtypeForRecord(type, recordSubType, is3d);
    if (OdDgElementPtr element = newElement(type, subtype)) return element;
    OdDgElementPtr proxy =
        isComplex ? OdDgElementPtr(OdDgComplexProxyElement::create()) : OdDgElementPtr(OdDgProxyElement::create());
    // The proxy keeps the record's own numbers, not the derived lookup subtype, which may have
    // been reduced to 0 or 1.
    proxy->impl()->recordType = type & 0xFFFF;
    proxy->impl()->recordSubType = static_cast<OdUInt8>(recordSubType & 0xFF);
    return proxy;
}

std::vector<std::pair<OdUInt32, OdUInt32>> ElementClassRegistry::pairs() const {
    std::vector<std::pair<OdUInt32, OdUInt32>> out;
    // The ordered map merges slots and overflow into one ascending list; empty entries are
    // skipped.
    std::map<OdUInt32, bool> all;
    for (OdUInt32 t = 0; t < kTableSize; ++t)
        for (OdUInt32 s = 0; s < table_[t].slotCount(); ++s)
            if (table_[t].slot(static_cast<OdUInt8>(s))) all[key(t, s)] = true;
    for (const auto& [k, cls] : overflow_)
        if (cls) all[k] = true;
    for (const auto& entry : all) out.emplace_back(entry.first >> 16, entry.first & 0xFF);
    return out;
}

OdUInt8 ElementClassRegistry::slotCount(OdUInt32 type) const {
    return type < kTableSize ? table_[type].slotCount() : 0;
}
