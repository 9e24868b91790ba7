#include "elements/complex.h"

#include <algorithm>

bool CDGComplexGeneral::acceptsClass(const OdRxClass*) const { return true; }

void CDGComplexGeneral::addComponent(OdDgElement* component) {
    if (!component) return;
    if (!acceptsClass(component->isA()))
        throw OdError_NotThatKindOfClass(component->isA() ? component->isA()->name() : OdString(u"(unknown)"),
                                         OdString(u"a component of this element"));
    if (!isDatabaseResident()) {
        held_.emplace_back(component);
        return;
    }
    OdRxObject* db = id->database;
    OdDgElementId componentId = component->elementId();
    if (componentId.isNotNull()) {
        if (componentId.databaseObject() != db) throw OdError(eWrongDatabase);
        if (componentId.stub()->owner && componentId.stub()->owner != id) throw OdError(eInvalidOwnerObject);
    } else {
        OdDgDatabaseHooks* hooks = dgn::databaseHooks(db);
        if (!hooks) throw OdError(eNoDatabase);
        OdUInt64 handle = 0;
        componentId = hooks->enterObject(component, handle);
    }
    components_.push_back(componentId.stub());
    component->impl()->setOwnerId(OdDgElementId(id));
}

bool CDGComplexGeneral::containsComponent(const OdDgElementId& id) const {
    return std::find(components_.begin(), components_.end(), id.stub()) != components_.end();
}

OdUInt32 CDGComplexGeneral::countComponents(bool skipErased) const {
    OdUInt32 n = 0;
    auto count = [&](const OdDgElement* component) {
        ++n;
        if (const auto* complex = dynamic_cast<const CDGComplexGeneral*>(component->impl()))
            n += complex->countComponents(skipErased);
    };
    for (OdDbStub* stub : components_)
        if (OdDgElementPtr c = OdDgElementId(stub).openElement(OdDg::kForRead, !skipErased)) count(c.get());
    for (const OdDgElementPtr& c : held_) count(c.get());
    return n;
}

OdUInt32 CDGComplexGeneral::componentCountForWrite() const {
    return components_.empty() && held_.empty() ? storedComponentCount : countComponents(true);
}

OdResult CDGComplexGeneral::scaleBy(double factor) {
    for (OdDbStub* stub : components_)
        if (OdDgElementPtr c = OdDgElementId(stub).openElement(OdDg::kForRead))
            if (CDGElementGeneral* impl = dgn::generalImpl(c.get())) impl->scaleBy(factor);
    for (const OdDgElementPtr& c : held_)
        if (CDGElementGeneral* impl = dgn::generalImpl(c.get())) impl->scaleBy(factor);
    return scaleLengths(factor);
}

void CDGComplexGeneral::inheritPropertiesFrom(const CDGElementGeneral& other) {
    if (OdRxObject* db = other.database())
        if (!isDatabaseResident()) setDatabase(db);
    for (OdDbStub* stub : components_)
        if (OdDgElementPtr c = OdDgElementId(stub).openElement(OdDg::kForWrite))
            if (CDGElementGeneral* impl = dgn::generalImpl(c.get()))
                if (!impl->isDatabaseResident()) impl->inheritPropertiesFrom(other);
    for (const OdDgElementPtr& c : held_)
        if (CDGElementGeneral* impl = dgn::generalImpl(c.get())) impl->inheritPropertiesFrom(other);
}

OdResult CDGComplexGeneral::transformBy(const OdGeMatrix3d& xform) {
    for (OdDbStub* stub : components_)
        if (OdDgElementPtr c = OdDgElementId(stub).openElement(OdDg::kForWrite)) c->transformBy(xform);
    for (const OdDgElementPtr& c : held_) c->transformBy(xform);
    return eOk;
}
