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
