/*
 * Turns the bytes of one record into an element: inspectRecord's facts pick a class through the
 * registry, a proxy steps in where that class will not do, and readElementRecord then fills the
 * chosen element.
 */
#include "runtime/element_records.h"

#include "runtime/classes.h"
#include "runtime/element_class_registry.h"

namespace dgn {

OdDgElementPtr loadElementRecord(const OdUInt8* bytes, OdUInt64 available, int filerType) {
    const ElementClassRegistry* registry = getElementClassRegistry();
    if (!registry) throw OdError(eNotInitializedYet, OdString(u"TG_Db"));
    const RecordFacts f = inspectRecord(bytes, available);
    const OdUInt32 type = static_cast<OdUInt32>(f.type) & 0xFFFFu;
    OdDgElementPtr element;
    // A class that reads its own body cannot keep a damaged linkage area: a proxy takes it.
    if (!f.needsRawLinkageArea()) element = registry->createElementForRecord(type, f.level & 0xFFu, f.is3d, f.complex);
    // Three cases end in a proxy: no class made, a damaged linkage area without a raw body to hold
    // it, or no general data.
    if (element.isNull() || (f.needsRawLinkageArea() && !rawBodyOf(element)) || !generalImpl(element))
        element = f.complex ? OdDgElementPtr(OdDgComplexProxyElement::createObject())
                            : OdDgElementPtr(OdDgProxyElement::createObject());
    readElementRecord(element, bytes, available, filerType);
    return element;
}

}  // namespace dgn
