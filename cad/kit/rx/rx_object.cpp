/*
 * Answers class questions about an object through its isA() descriptor, and clones it by letting
 * that class create an object and copying the contents over.
 */
#include "cadkit/rx_object.h"

#include "cadkit/rx_class.h"

OdRxObject::~OdRxObject() = default;

bool OdRxObject::isKindOf(const OdRxClass* cls) const {
    const OdRxClass* mine = isA();
    return mine && mine->isDerivedFrom(cls);
}

OdRxObject* OdRxObject::queryX(const OdRxClass* cls) const {
    if (!cls) return nullptr;
    if (isKindOf(cls)) {
        // A query is const but its result carries a reference, so the constness is cast away for
        // the count.
        auto* self = const_cast<OdRxObject*>(this);
        self->addRef();
        return self;
    }
    const OdRxClass* mine = isA();
    // detach passes the smart pointer's reference on to the caller; without it the count would
    // drop again at return.
    return mine ? mine->extension(cls).detach() : nullptr;
}

OdRxObject* OdRxObject::x(const OdRxClass* cls) const {
    if (!cls) throw OdError(eInvalidInput);
    OdRxObject* found = queryX(cls);
    if (!found) throw OdError_NotThatKindOfClass(isA(), cls);
    return found;
}

OdRxObjectPtr OdRxObject::clone() const {
    const OdRxClass* cls = isA();
    OdRxObjectPtr copy = cls ? cls->create() : OdRxObjectPtr();
    if (copy) copy->copyFrom(this);
    return copy;
}

void OdRxObject::copyFrom(const OdRxObject*) { throw OdError(eNotImplementedYet); }

OdError_NotThatKindOfClass::OdError_NotThatKindOfClass(const OdRxClass* fromClass, const OdRxClass* toClass)
    : OdError_NotThatKindOfClass(fromClass ? fromClass->name() : OdString(OD_T("(unknown class)")),
                                 toClass ? toClass->name() : OdString(OD_T("(unknown class)"))) {}
