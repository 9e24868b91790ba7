#include "tables/collection.h"

#include "elements/element_general.h"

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

namespace {
char16_t foldCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - u'a' + u'A');
    // Latin-1 letters fold as the system's case-insensitive comparison folds them.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    return c;
}
bool sameIgnoringCase(const OdString& a, const OdString& b) {
    if (a.getLength() != b.getLength()) return false;
    for (int i = 0; i < a.getLength(); ++i)
        if (foldCase(a[i]) != foldCase(b[i])) return false;
    return true;
}
}  // namespace

OdDgElementId CDGSharedCellList::getAt(const OdString& name) const {
    for (OdDgElementIteratorPtr it = newResidentIterator(); !it->isDone(); it->advance(true, true)) {
        OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
        const CDGElementGeneral* g = e ? dgn::generalImpl(e.get()) : nullptr;
        if (g && sameIgnoringCase(g->getStringLinkage(1), name)) return it->currentId();
    }
    return OdDgElementId();
}
