/*
 * Keeps a header's components in one of two id lists: the resident list while the header is in a
 * database, the pending list otherwise. Components come in through addComponent, and
 * attachComponents and detachComponents move them between the lists. Counting, scaling,
 * transforming and inheriting visit the direct components and go deeper when a nested complex
 * component is called in its turn. Those nested calls share one depth counter per thread, so a
 * list that leads back to itself ends in an error.
 */
#include "elements/complex.h"

#include <algorithm>

#include "elements/element_record.h"

namespace {

// One level deeper into components, for walks that nest: past kMaxComponentDepth, OdError 5.
thread_local int gComponentDepth = 0;

class ComponentLevel {
public:
    ComponentLevel() {
        // The test comes before the increment because a constructor that throws gets no destructor
        // call: a refused level leaves the counter as it was. Levels 1 to 64 pass and the 65th
        // throws.
        if (gComponentDepth >= dgn::kMaxComponentDepth)
            throw OdError(eInvalidInput, OdString(u"components nested deeper than 64"));
        ++gComponentDepth;
    }
    ~ComponentLevel() { --gComponentDepth; }
    ComponentLevel(const ComponentLevel&) = delete;
    ComponentLevel& operator=(const ComponentLevel&) = delete;
};

const CDGComplexGeneral* complexImpl(const OdDgElement* element) {
    return element ? dynamic_cast<const CDGComplexGeneral*>(element->impl()) : nullptr;
}

// Every component in list order, opened in `mode` (erased ones too when asked).
template <class Visit>
void forEachComponent(const CDGComplexGeneral& complex, OdDg::OpenMode mode, bool openErased, Visit visit) {
    for (OdDgElementIteratorPtr it = complex.newComponentIterator(true, !openErased); !it->isDone();
         it->advance(true, !openErased))
        if (OdDgElementPtr c = it->currentId().openElement(mode, openErased)) visit(c.get());
}

}  // namespace

namespace dgn {

// Turns nested releases into a loop. If A holds B, B holds C, and each hands over what it holds
// here when destroyed, B's destruction queues C and returns at once; the outer call then releases
// C from its own loop.
void releaseInTurn(std::vector<OdRxObjectPtr>&& objects) {
    thread_local std::vector<OdRxObjectPtr> queue;
    thread_local bool running = false;
    for (OdRxObjectPtr& o : objects) queue.push_back(std::move(o));
    objects.clear();
    if (running) return;
    running = true;
    while (!queue.empty()) {
        // Taken off the queue before it is released, because the release can push into the same
        // vector and move its storage.
        OdRxObjectPtr last = std::move(queue.back());
        queue.pop_back();
        last = nullptr;  // may queue more
    }
    running = false;
}

}  // namespace dgn

bool CDGComplexGeneral::acceptsClass(const OdRxClass*) const { return true; }

// Searches downwards from `other`, through erased components too, so that addComponent can refuse
// a loop before it exists. After a match the remaining siblings are stepped over without being
// searched.
bool CDGComplexGeneral::holdsOrIs(const OdDgElement* other) const {
    if (!other) return false;
    if (other->impl() == this) return true;
    const CDGComplexGeneral* complex = complexImpl(other);
    if (!complex) return false;
    ComponentLevel level;
    bool found = false;
    forEachComponent(*complex, OdDg::kForRead, true, [&](OdDgElement* c) {
        if (!found) found = holdsOrIs(c);
    });
    return found;
}

OdDgElementId CDGComplexGeneral::addComponent(OdDgElement* component) {
    if (!component) return OdDgElementId();
    if (!acceptsClass(component->isA()))
        throw OdError_NotThatKindOfClass(component->isA() ? component->isA()->name() : OdString(u"(unknown)"),
                                         OdString(u"a component of this element"));
    if (holdsOrIs(component)) throw OdError(eInvalidInput, OdString(u"an element cannot be its own component"));
    if (!isDatabaseResident()) {
        addPendingComponent(component);
        return OdDgElementId();
    }
    OdRxObject* db = id->database;
    OdDgElementId componentId = component->elementId();
    // A component already in this database keeps its id. Its owner may be unset or already this
    // element, and attachComponents relies on the second case by setting the owner before it calls
    // here.
    if (componentId.isNotNull() && component->isDatabaseResident()) {
        if (componentId.databaseObject() != db) throw OdError(eWrongDatabase);
        if (componentId.stub()->owner && componentId.stub()->owner != id) throw OdError(eInvalidOwnerObject);
    } else {
        OdDgDatabaseHooks* hooks = dgn::databaseHooks(db);
        if (!hooks) throw OdError(eNoDatabase);
        component->impl()->id = nullptr;
        OdUInt64 handle = 0;
        componentId = hooks->enterObject(component, handle);
    }
    resident_.append(componentId.stub());
    component->impl()->setOwnerId(OdDgElementId(id));
    return componentId;
}

void CDGComplexGeneral::addPendingComponent(OdDgElement* component) {
    if (component->isDatabaseResident())
        pending_.append(component->elementId().stub());
    else
        pending_.append(bindLocalStub(component));
}

void CDGComplexGeneral::attachComponents() {
    const OdDgElementId self(id);
    for (OdDgElementIteratorPtr it = newResidentIterator(); !it->isDone(); it->advance(true, true))
        if (OdDgElementPtr c = it->currentId().openElement(OdDg::kForWrite)) c->impl()->setOwnerId(self);
    // The pending list is walked over a copy: adding a component changes the lists.
    std::vector<OdDgElementPtr> waiting;
    for (OdDbStub* stub : pending_)
        if (OdDgElementPtr c = OdDgElementId(stub).openElement(OdDg::kForWrite, true)) waiting.push_back(c);
    OdRxObject* db = id->database;
    bool added = false;
    for (const OdDgElementPtr& c : waiting) {
        // Setting the owner first lets the component pass addComponent's owner check even when it
        // still names another header.
        if (c->isDatabaseResident() && c->elementId().databaseObject() == db)
            c->impl()->setOwnerId(self);
        else
            c->impl()->id = nullptr;  // entered anew
        addComponent(c.get());
        added = true;
    }
    // Emptied only after the last component is entered, and before componentsAdded, so an override
    // there finds the components in the resident list alone.
    releasePendingComponents();
    if (added) componentsAdded();
}

void CDGComplexGeneral::detachComponents() {
    const OdDgElementId self(id);
    for (OdDbStub* stub : pending_)
        if (OdDgElementPtr c = OdDgElementId(stub).openElement(OdDg::kForWrite, true)) c->impl()->setOwnerId(self);
    // Ids already pending stay ahead of these. The copy lets resident_ be emptied first while the
    // components keep their order.
    std::vector<OdDbStub*> resident(resident_.begin(), resident_.end());
    resident_.clear();
    for (OdDbStub* stub : resident)
        if (OdDgElementPtr c = OdDgElementId(stub).openElement(OdDg::kForWrite, true)) {
            c->impl()->setOwnerId(self);
            addPendingComponent(c.get());
        }
}

OdDgElementIteratorPtr CDGComplexGeneral::newComponentIterator(bool atBeginning, bool skipErased) const {
    // A newly created iterator stands at the end; without the restart a walk would finish before
    // its first component.
    OdDgElementIteratorPtr it = OdDgElementIterator::create(isDatabaseResident() ? &resident_ : &pending_);
    it->restart(atBeginning, skipErased);
    return it;
}

bool CDGComplexGeneral::containsComponent(const OdDgElementId& id) const {
    return std::find(resident_.begin(), resident_.end(), id.stub()) != resident_.end();
}

OdUInt32 CDGComplexGeneral::getComponentCount(bool skipErased) const {
    ComponentLevel level;
    OdUInt32 n = 0;
    forEachComponent(*this, OdDg::kForRead, !skipErased, [&](OdDgElement* c) {
        ++n;
        // A header that holds nothing adds no level: the deepest one a load accepts counts too.
        const CDGComplexGeneral* complex = complexImpl(c);
        if (complex && !(complex->resident_.empty() && complex->pending_.empty()))
            n += complex->getComponentCount(skipErased);
    });
    return n;
}

OdUInt32 CDGComplexGeneral::componentCountForWrite() const {
    // In a database the components it holds are what follows the header: a header whose
    // components did not all load must not take the next elements as its own.
    if (isDatabaseResident()) return getComponentCount(true);
    // Outside a database, a header that read a count of 7 and holds nothing answers 7; once it
    // holds two lines it answers 2.
    return resident_.empty() && pending_.empty() ? storedComponentCount : getComponentCount(true);
}

OdResult CDGComplexGeneral::explodeToComponents(OdRxObjectPtrArray& copies) const {
    forEachComponent(*this, OdDg::kForRead, false, [&](OdDgElement* c) {
        if (!c->isA() || !dgn::isKindOfNamed(c, u"OdDgGraphicsElement")) return;
        // A copy through the copy filer: the same record without id, and no components.
        OdDgElementPtr copy = OdDgElement::cast(c->isA()->create().get());
        if (!copy) return;
        const OdBinaryData record = dgn::writeElementRecord(c, OdDgFiler::kCopyFiler);
        dgn::readElementRecord(copy, record.getPtr(), record.size(), OdDgFiler::kCopyFiler);
        copies.append(OdRxObjectPtr(copy.get()));
    });
    return eOk;
}

void CDGComplexGeneral::writeComponentsToUndo(dgn::UndoRecorder& recorder) const {
    OdInt32 count = 0;
    // Counts ids without opening them, with the same arguments as the loop below, so the count
    // written matches the ids that follow it.
    for (OdDgElementIteratorPtr it = newComponentIterator(true, false); !it->isDone(); it->advance(true, false))
        ++count;
    recorder.writeInt32(count);
    for (OdDgElementIteratorPtr it = newComponentIterator(true, false); !it->isDone(); it->advance(true, false))
        recorder.writeElementId(it->currentId());
}

OdResult CDGComplexGeneral::scaleBy(double factor) {
    ComponentLevel level;
    forEachComponent(*this, OdDg::kForRead, false, [&](OdDgElement* c) {
        // A nested complex component comes back into this method through the virtual call, which
        // is what the level above bounds. Component results are dropped; the caller gets the
        // result for the element's own values.
        if (CDGElementGeneral* impl = dgn::generalImpl(c)) impl->scaleBy(factor);
    });
    return scaleUnitsAndThickness(factor);
}

void CDGComplexGeneral::inheritPropertiesFrom(const CDGElementGeneral& other) {
    ComponentLevel level;
    if (OdRxObject* db = other.database())
        if (!isDatabaseResident()) setDatabase(db);
    // A component already in a database keeps its properties, and so does everything below it, as
    // the call does not descend there.
    forEachComponent(*this, OdDg::kForWrite, false, [&](OdDgElement* c) {
        if (CDGElementGeneral* impl = dgn::generalImpl(c))
            if (!impl->isDatabaseResident()) impl->inheritPropertiesFrom(other);
    });
}

OdResult CDGComplexGeneral::transformBy(const OdGeMatrix3d& xform) {
    ComponentLevel level;
    forEachComponent(*this, OdDg::kForWrite, false, [&](OdDgElement* c) { c->transformBy(xform); });
    return eOk;
}
