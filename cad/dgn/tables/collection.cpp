#include "tables/collection.h"

bool OdDgNonDBROCollection::acceptsClass(const OdRxClass*) const { return true; }

void OdDgNonDBROCollection::addComponent(OdDgElement* element) {
    if (!element) return;
    if (!acceptsClass(element->isA()))
        throw OdError_NotThatKindOfClass(element->isA() ? element->isA()->name() : OdString(u"(unknown)"),
                                         OdString(u"a member of this collection"));
    // The collection's database: that of its own id while it has a real one, else the one it was
    // made for.
    OdRxObject* db = ownDatabase;
    if (id && id->database && !id->handle.isNull()) db = id->database;
    OdDgElementId memberId = element->elementId();
    if (memberId.isNotNull()) {
        if (memberId.databaseObject() != db) throw OdError(eWrongDatabase);
    } else {
        OdDgDatabaseHooks* hooks = dgn::databaseHooks(db);
        if (!hooks) throw OdError(eNoDatabase);
        OdUInt64 handle = 0;
        memberId = hooks->enterObject(element, handle);
    }
    resident_.append(memberId.stub());
}

OdDgElementId OdDgNonDBROCollection::getAt(const OdString&) const { return OdDgElementId(); }
