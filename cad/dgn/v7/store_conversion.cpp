/*
 * Creates a V8 store element through the class dictionary, so its class must be registered before
 * the first conversion, and then copies a V7 record's words and data bytes into the element's
 * implementation object.
 */
#include "v7/store_conversion.h"

#include "cadkit/rx_dictionary.h"
#include "cells/stores.h"

OdDgElementPtr convertDgnStoreComponent(const CIsffDgnStoreComponent& record) {
    OdRxObjectPtr cls = cadkit::classDictionary()->getAt(OdString(u"OdDgDgnStoreComponent"));
    const auto* desc = dynamic_cast<const OdRxClass*>(cls.get());
    if (!desc) throw OdError(eNotInitializedYet, OdString(u"OdDgDgnStoreComponent"));
    OdDgElementPtr element = OdDgElement::cast(desc->create().get());
    auto* store = dynamic_cast<EDgnStoreComponent*>(element->impl());
    if (!store) throw OdError(eNotThatKindOfClass);
    store->setDataSize(record.getDataSize());
    store->setFormFlag(record.getShortForm());
    store->setSecondValue(record.getSecondValue());
    store->setThirdValue(record.getThirdValue());
    store->setFifthValue(record.getFifthValue());
    store->setLongDataSize(record.getLongDataSize());
    store->setChecksum(record.getChecksum());
    const OdArray<OdUInt8>& data = *record.getData();
    // An empty array is passed as null with size 0, so no address is asked of an array that holds
    // nothing.
    store->setComponentData(data.empty() ? nullptr : data.data(), static_cast<OdUInt32>(data.size()));
    return element;
}
