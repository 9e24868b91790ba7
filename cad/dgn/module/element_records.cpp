#include "module/element_records.h"

#include "module/classes.h"
#include "classes/element_class_registry.h"

namespace dgn {

OdDgElementPtr loadElementRecord(const OdUInt8* bytes, OdUInt64 available, int filerType) {
    const ElementClassRegistry* registry = getElementClassRegistry();
    if (!registry) throw OdError(eNotInitializedYet, OdString(u"TG_Db"));
    const RecordFacts f = inspectRecord(bytes, available);
    const OdUInt32 type = static_cast<OdUInt32>(f.type) & 0xFFFFu;
    OdDgElementPtr element;
    // A class that reads its own body cannot keep a damaged linkage area: a proxy takes it.
    // A mesh names its kind in the first word after its element count, not in its level.
    const bool meshKind = type == 105 && f.display && f.complex && available >= 116;
    // A dimension names its kind in its own data (the byte at 29 of it); its level word is the
    // level it lies on.
    const OdUInt64 dimensionKindAt = OdUInt64{f.fixedSize} + 29;
    const bool dimensionKind = type == 33 && f.display && dimensionKindAt < f.size && dimensionKindAt < available;
    const OdUInt32 subtype = meshKind        ? OdUInt32(bytes[112])
                             : dimensionKind ? OdUInt32(bytes[dimensionKindAt])
                                             : f.level & 0xFFu;
    if (!f.needsRawLinkageArea()) element = registry->createElementForRecord(type, subtype, f.is3d, f.complex);
    if (element.isNull() || (f.needsRawLinkageArea() && !rawBodyOf(element)) || !generalImpl(element))
        element = f.complex ? OdDgElementPtr(OdDgComplexProxyElement::createObject())
                            : OdDgElementPtr(OdDgProxyElement::createObject());
    try {
        readElementRecord(element, bytes, available, filerType);
    } catch (const OdError& e) {
        // A body its class refuses (a count past the record, say) is kept by a proxy, byte for
        // byte, rather than losing the record.
        if (e.code() != eInvalidInput || rawBodyOf(element)) throw;
        element = f.complex ? OdDgElementPtr(OdDgComplexProxyElement::createObject())
                            : OdDgElementPtr(OdDgProxyElement::createObject());
        readElementRecord(element, bytes, available, filerType);
    }
    return element;
}

namespace {

bool hasHandler(const OdDgXAttributeSet* set, OdUInt32 handlerId) {
    if (!set) return false;
    for (const OdDgXAttributeSet::Record& r : set->records)
        if (r.handlerId == handlerId) return true;
    return false;
}

bool hasLinkage(const CDGElementGeneral& general, OdUInt16 primaryId) {
    const auto range = general.linkageMap().equalRange(primaryId);
    return range.first != range.second;
}

// The 16-bit word of the raw body at `index`; 0 past the body.
OdUInt16 bodyWord(const OdDgElement* element, int index) {
    const OdBinaryData* body = rawBodyOf(element);
    if (!body || body->size() < 2 * index + 2) return 0;
    const OdUInt8* p = body->getPtr() + 2 * index;
    return static_cast<OdUInt16>(p[0] | p[1] << 8);
}

// A class by its descriptor (null while not registered) and its name.
struct Promotion {
    OdRxClass* cls = nullptr;
    const char16_t* name = nullptr;
};
#define DGN_PROMOTE(X) \
    Promotion { X::desc(), u"" #X }

// A cell is a detailing symbol when its first symbol record names a type of 1 to 4.
Promotion detailingSymbolClass(const OdDgXAttributeSet* xattributes, bool threeD) {
    switch (detailingSymbolTypeOf(xattributes)) {
        case 1: return threeD ? DGN_PROMOTE(OdDgSectionMarker3d) : DGN_PROMOTE(OdDgSectionMarker2d);
        case 2: return threeD ? DGN_PROMOTE(OdDgTitleText3d) : DGN_PROMOTE(OdDgTitleText2d);
        case 3: return threeD ? DGN_PROMOTE(OdDgArrowMarker3d) : DGN_PROMOTE(OdDgArrowMarker2d);
        case 4: return threeD ? DGN_PROMOTE(OdDgDetailMarker3d) : DGN_PROMOTE(OdDgDetailMarker2d);
        default: return {};
    }
}

Promotion promotedClass(const OdDgElement* element, const OdDgXAttributeSet* xattributes) {
    const CDGElementGeneral* general = generalImpl(element);
    if (!general) return {};
    const OdRxClass* cls = element->isA();
    const auto* cell = dynamic_cast<const ECell*>(element->impl());
    const bool annotation = cell && cell->isAnnotation();
    if (cls == OdDgCellHeader3d::desc()) {
        if (hasLinkage(*general, 0xB01E)) return DGN_PROMOTE(OdDgOle2Frame3d);
        const Promotion lights[] = {DGN_PROMOTE(OdDgLightDistant), DGN_PROMOTE(OdDgLightPoint),
                                    DGN_PROMOTE(OdDgLightSpot), DGN_PROMOTE(OdDgLightArea),
                                    DGN_PROMOTE(OdDgLightOpenSky)};
        if (const int kind = getLightKind(*general)) return lights[kind - 1];
        if (annotation) return DGN_PROMOTE(OdDgAnnotationCellHeader3d);
        return detailingSymbolClass(xattributes, true);
    }
    if (cls == OdDgCellHeader2d::desc()) {
        if (hasLinkage(*general, 0xB01E)) return DGN_PROMOTE(OdDgOle2Frame2d);
        if (annotation) return DGN_PROMOTE(OdDgAnnotationCellHeader2d);
        return detailingSymbolClass(xattributes, false);
    }
    if (cls == OdDgApplicationData::desc()) {
        const auto* data = dynamic_cast<const OdDgApplicationDataImpl*>(element->impl());
        const OdUInt16 signature = data ? data->getApplicationSignature() : bodyWord(element, 0);
        if (signature == 0x583B && hasHandler(xattributes, 0x583B0001)) return DGN_PROMOTE(OdDgElementTemplate);
        if (signature == 0x5842 && hasHandler(xattributes, 0x56F50000)) return DGN_PROMOTE(OdDgLinkSet);
        return {};
    }
    const OdUInt32 type = element->getElementType();
    if (type == 106 && hasHandler(xattributes, 0x006D0000) && hasHandler(xattributes, 0x006D0001))
        return DGN_PROMOTE(OdDgSectionClip);
    if (type == 107 && hasHandler(xattributes, 0x58750001)) return DGN_PROMOTE(OdDgEnvironmentMapTable);
    return {};
}
#undef DGN_PROMOTE

}  // namespace

OdDgElementPtr promoteElement(const OdDgElement* element, OdDgXAttributeSet* xattributes) {
    if (!element) return OdDgElementPtr();
    const Promotion to = promotedClass(element, xattributes);
    if (!to.name) return OdDgElementPtr();
    OdDgElementPtr promoted;
    if (to.cls) promoted = OdDgElement::cast(to.cls->create().get());
    if (promoted.isNull()) throw OdError(eNotInitializedYet, OdString(to.name));
    // The new class reads the record the old element writes.
    const OdBinaryData record = writeElementRecord(element);
    readElementRecord(promoted, record.getPtr(), record.size());
    if (xattributes)
        if (CDGElementGeneral* general = generalImpl(promoted)) general->setXAttributeSet(xattributes);
    return promoted;
}

}  // namespace dgn
