#pragma once
// The element class registry: the class of each element (type, subtype) pair. The common pairs
// live in 128 per-type slot arrays (copy-on-write storage), every other pair in an ordered map
// keyed (type << 16) | subtype. Types are taken by their low 16 bits and subtypes by their low 8
// bits; type 65535 outside the table (the registration value -1, with subtype 255 the marker of a
// class without a pair) enters nothing.

#include <map>
#include <vector>

#include "cadkit/array.h"
#include "cadkit/rx_class.h"

class OdDgElement;

class ElementClassSlots {
public:
    OdUInt8 slotCount() const { return static_cast<OdUInt8>(slots_.size()); }
    // Drops what the slots held and gives `count` empty ones.
    void setSlotCount(OdUInt8 count) { slots_.assign(count, OdRxClassPtr()); }
    OdRxClassPtr& slot(OdUInt8 subtype) { return slots_[subtype]; }
    const OdRxClassPtr& slot(OdUInt8 subtype) const { return slots_[subtype]; }

private:
    std::vector<OdRxClassPtr> slots_;
};

class ElementClassRegistry {
public:
    static constexpr OdUInt32 kTableSize = 128;
    // The marker pair of a class without a pair.
    static constexpr OdUInt32 kMarkerType = 0xFFFF;
    static constexpr OdUInt32 kMarkerSubType = 0xFF;

    ElementClassRegistry();

    // Enters (or with null empties) the pair's place; the same descriptor again changes nothing.
    void setClass(OdUInt32 type, OdUInt32 subtype, OdRxClass* cls);
    void removeClass(OdUInt32 type, OdUInt32 subtype);
    // The pair's class (no reference added), or null.
    OdRxClass* findClass(OdUInt32 type, OdUInt32 subtype) const;
    // A new element of the pair's class, or null when there is none.
    OdSmartPtr<OdDgElement> newElement(OdUInt32 type, OdUInt32 subtype) const;
    // The class of a record read from a file, chosen by the subtype rule: 2D/3D types take their
    // subtype from the 3D flag, the types that carry one from the record, every other type 0. A
    // pair without a class gives a proxy (a complex proxy when the record is complex): never null.
    OdSmartPtr<OdDgElement> createElementForRecord(OdUInt32 type, OdUInt32 recordSubType, bool is3d,
                                                   bool isComplex) const;
    // The subtype the rule above looks up.
    static OdUInt32 subtypeForRecord(OdUInt32 type, OdUInt32 recordSubType, bool is3d);

    // Every pair that holds a class, in (type, subtype) order.
    std::vector<std::pair<OdUInt32, OdUInt32>> pairs() const;
    bool empty() const { return pairs().empty(); }
    // Slots of a table type (0 for types outside the table).
    OdUInt8 slotCount(OdUInt32 type) const;

private:
    OdRxClassPtr* place(OdUInt32 t, OdUInt32 s, bool create);
    const OdRxClassPtr* place(OdUInt32 t, OdUInt32 s) const;

    OdArray<ElementClassSlots> table_;
    std::map<OdUInt32, OdRxClassPtr> overflow_;
};

namespace dgn {
// The registry of the loaded DGN module; null while no module object exists.
ElementClassRegistry* getElementClassRegistry();
}  // namespace dgn
