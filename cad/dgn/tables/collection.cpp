/*
 * Adds elements to collections that keep only the ids of their members, and finds members by
 * opening those ids one after another. The base addComponent checks the class and the database,
 * has an element without an id entered in the database, and then lists the id. The template table
 * goes through it only for templates that do not end up inside a parent group, and its name search
 * goes down into the groups.
 */
#include "tables/collection.h"

#include <algorithm>

#include "elements/element_general.h"

bool OdDgNonDBROCollection::acceptsClass(const OdRxClass*) const { return true; }

void OdDgNonDBROCollection::addComponent(OdDgElement* element) {
    if (!element) return;
    // Checked before anything changes, so a refused element is neither entered in the database nor
    // listed.
    if (!acceptsClass(element->isA()))
        throw OdError_NotThatKindOfClass(element->isA() ? element->isA()->name() : OdString(u"(unknown)"),
                                         OdString(u"a member of this collection"));
    // The collection's database: that of its own id while it has a real one, else the one it was
    // made for.
    OdRxObject* db = ownDatabase;
    if (id && id->database && !id->handle.isNull()) db = id->database;
    OdDgElementId memberId = element->elementId();
    // An element that already has an id keeps it, but only if it belongs to the same database.
    if (memberId.isNotNull()) {
        if (memberId.databaseObject() != db) throw OdError(eWrongDatabase);
    } else {
        OdDgDatabaseHooks* hooks = dgn::databaseHooks(db);
        if (!hooks) throw OdError(eNoDatabase);
        OdUInt64 handle = 0;
        memberId = hooks->enterObject(element, handle);
    }
    // There is no check for an id already listed here.
    resident_.append(memberId.stub());
}

OdDgElementId OdDgNonDBROCollection::getAt(const OdString&) const { return OdDgElementId(); }

namespace {
char16_t foldCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - u'a' + u'A');
    // Latin-1 letters fold as the system's case-insensitive comparison folds them.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    // 0xFF also stays as it is, since its capital lies outside Latin-1.
    return c;
}
bool sameIgnoringCase(const OdString& a, const OdString& b) {
    if (a.getLength() != b.getLength()) return false;
    for (int i = 0; i < a.getLength(); ++i)
        if (foldCase(a[i]) != foldCase(b[i])) return false;
    return true;
}
}  // namespace

// A linear search in which the first match wins; members that cannot be opened or are not general
// elements are passed over.
OdDgElementId CDGSharedCellList::getAt(const OdString& name) const {
    for (OdDgElementIteratorPtr it = newResidentIterator(); !it->isDone(); it->advance(true, true)) {
        OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
        const CDGElementGeneral* g = e ? dgn::generalImpl(e.get()) : nullptr;
        if (g && sameIgnoringCase(g->getStringLinkage(1), name)) return it->currentId();
    }
    return OdDgElementId();
}

// ---- the element template table ----

void OdDgElementTemplateTableImpl::addComponent(OdDgElement* element) {
    // Null and elements that are not templates are ignored without an error, unlike in the base
    // method.
    auto* node = element ? dynamic_cast<dgn::TemplateNode*>(element->impl()) : nullptr;
    if (!node) return;
    OdRxObject* db = ownDatabase;
    if (id && id->database && !id->handle.isNull()) db = id->database;
    if (const OdUInt64 parent = node->nodeParent()) {
        OdDgDatabaseHooks* hooks = dgn::databaseHooks(db);
        const OdDgElementId parentId = hooks ? hooks->elementIdForHandle(parent) : OdDgElementId();
        // A template naming itself as its parent has none: it goes to the table.
        if (parentId.isNotNull() && parentId.stub() != element->id()) {
            // A parent that is not a template throws. One that is missing, cannot be opened or is
            // no group lets the element fall through to the table, without a number being given.
            OdDgElementPtr opened = parentId.openElement(OdDg::kForWrite);
            if (opened) {
                auto* group = dynamic_cast<dgn::TemplateNode*>(opened->impl());
                if (!group) throw OdError_NotThatKindOfClass(opened->isA()->name(), OdString(u"OdDgElementTemplate"));
                if (group->nodeIsGroup()) {
                    group->addChildNode(element);
                    return;
                }
            }
        }
    } else if (node->nodeTemplateId() == 0) {
        // Only a template with neither parent nor number gets one, above the largest among the
        // table's members: with 3 and 7 present it becomes 8, in an empty table 1. Children inside
        // groups are not looked at here.
        OdUInt32 largest = 0;
        for (OdDbStub* stub : memberIds()) {
            OdDgElementPtr e = OdDgElementId(stub).openElement(OdDg::kForRead);
            if (const auto* other = e ? dynamic_cast<const dgn::TemplateNode*>(e->impl()) : nullptr)
                largest = std::max(largest, other->nodeTemplateId());
        }
        node->numberNode(largest + 1);
    }
    OdDgNonDBROCollection::addComponent(element);
}

OdDgElementId OdDgElementTemplateTableImpl::findByName(const OdString& name) const {
    for (OdDbStub* stub : memberIds()) {
        const OdDgElementId memberId(stub);
        OdDgElementPtr e = memberId.openElement(OdDg::kForRead);
        if (!e) continue;
        const auto* node = dynamic_cast<const dgn::TemplateNode*>(e->impl());
        if (!node) throw OdError_NotThatKindOfClass(e->isA()->name(), OdString(u"OdDgElementTemplate"));
        // Compared without the case folding used for shared cells. A group's children are searched
        // before the next member, so a match inside an earlier group wins over a later member of
        // the same name.
        if (node->nodeName() == name) return memberId;
        if (node->nodeIsGroup()) {
            const OdDgElementId found = node->findChildNode(name);
            if (found.isNotNull()) return found;
        }
    }
    return OdDgElementId();
}
