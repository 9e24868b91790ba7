/*
 * Copies elements through an id map in two stages. First each source's record is written through a
 * filer and read back into a new element, with the components of complex elements copied the same
 * way, and each copy is entered in the map. Then the copies are attached to owners and their
 * references rewritten, which has to wait until the map knows all copies, since one may refer to
 * another cloned later. The map is the shared state: its cloned and owner-translated flags decide
 * which entries each stage still handles. The single-element call goes through the list calls,
 * which run both stages unless translation is deferred.
 */
#include "element_clone.h"

#include "../database/database.h"
#include "../elements/complex.h"
#include "../elements/element_general.h"
#include "../elements/element_record.h"
#include "../elements/xattributes.h"
#include "../models/model_classes.h"
#include "clone_filers.h"
#include "references.h"

namespace dgn::clone {
namespace {

// Nested cells are cloned to this depth and no deeper (5 past it), so a list that contains
// itself ends.
constexpr int kMaxDepth = 64;
// Counted per thread and shared by the deep and wblock paths, which both recurse through
// cloneComponents.
thread_local int gDepth = 0;

struct DepthGuard {
    // The destructor does not run for an object whose constructor throws, so the count is taken
    // back first. At depth 64 the next level raises it to 65, lowers it to 64 and throws; without
    // that step the thread would keep one level too many.
    DepthGuard() {
        if (++gDepth > kMaxDepth) {
            --gDepth;
            throw OdError(eInvalidInput);
        }
    }
    ~DepthGuard() { --gDepth; }
};

CDGComplexGeneral* complexOf(const OdDgElement* e) { return e ? dynamic_cast<CDGComplexGeneral*>(e->impl()) : nullptr; }

// An entry with a value counts even when it is not flagged as cloned, so an element that the map
// merely points at something else is not copied again. An entry with neither is still open for
// copying.
bool alreadyCopied(const OdDgElement* source, const OdDgIdMapping& map) {
    OdDgIdPair pair(source->elementId());
    return map.compute(pair) && (pair.isCloned || pair.value.isNotNull());
}

// Moves the source's record into a new element of its class in the destination through the
// filer, and maps it. The copy has no owner yet.
OdDgElementPtr recordCopy(const OdDgElement* source, OdDgIdMapping& map, OdDgDeepCloneFiler* filer) {
    OdDgDatabase* destination = map.destinationDb();
    if (!destination) throw OdError(eNoDatabase);
    if (source->elementId().isNull()) throw OdError(eNullObjectId);
    // The new element is made from the source's runtime class, so it has the same type. A missing
    // class description or a failed creation both end in the same error.
    OdDgElementPtr copy = source->isA() ? OdDgElement::queryPtr(source->isA()->create().get()) : OdDgElementPtr();
    if (!copy) throw OdError(eNotThatKindOfClass);
    OdUInt64 handle = 0;
    // The copy joins the destination before its fields are read, which gives it the id and handle
    // needed further down.
    OdDgDatabase::addObject(destination, copy.get(), handle);
    source->writeFields(filer);
    if (filer->filerType() == OdDgFiler::kWblockCloneFiler) collectReferences(source, filer);
    dgn::copyXAttributes(source, copy.get());
    const OdBinaryData bytes = filerBytes(filer);
    // The bytes written from the source include its header, so reading them puts the source's id
    // into the copy. Setting the header's id therefore has to come after this call.
    readElementRecordWith(copy.get(), bytes.getPtr(), bytes.size(),
                          [&](OdStreamBuf* stream) { return readingFilerFor(filer, stream); });
    // The copy's header names the copy, not its source.
    if (CDGElementGeneral* general = generalImpl(copy.get())) general->getElementHeader().elementId = handle;
    copy->impl()->stateBits |= statebits::kClone;
    // Entered as cloned but not yet owner-translated, which is what makes the owner step pick it
    // up. The entry exists before the components are cloned, so meeting this source again further
    // down gives null instead of a second copy.
    map.assign(OdDgIdPair(source->elementId(), copy->elementId(), true, false));
    return copy;
}

// A complex element's components, cloned into its copy in order (each pair handled: the copy
// has its owner).
void cloneComponents(const OdDgElement* source, OdDgElement* copy, OdDgIdMapping& map, bool wblock) {
    const CDGComplexGeneral* from = complexOf(source);
    CDGComplexGeneral* to = complexOf(copy);
    // Simple elements end here, as either side without components leaves nothing to do.
    if (!from || !to) return;
    for (OdDgElementIteratorPtr it = from->newComponentIterator(true, true); !it->isDone(); it->advance(true, true)) {
        OdDgElementPtr component = it->currentId().openElement(OdDg::kForRead);
        if (!component) continue;
        OdDgElementPtr part =
            wblock ? wblockCloneElement(component.get(), map) : deepCloneElement(component.get(), map);
        // Null means that the map already held a copy of this component, and that copy stays where
        // it is.
        if (!part || part.get() == component.get()) continue;
        to->addComponent(part.get());
        OdDgIdPair pair(component->elementId());
        // assign replaces the whole entry, so it is read back first. A fresh pair with just the
        // flag set would erase the copy's id.
        if (map.compute(pair)) {
            pair.isOwnerXlated = true;
            map.assign(pair);
        }
    }
}

// The bit is made to match the source in both directions, whatever filling the copy left in it.
// The cast brings the inverted mask, which C++ widens to int, back to 16 bits.
void keepGraphicsModified(const OdDgElement* source, OdDgElement* copy) {
    if (!copy->impl()->isWriteEnabled()) return;
    if (source->impl()->isGraphicsModified())
        copy->impl()->stateBits |= statebits::kGraphicsModified;
    else
        copy->impl()->stateBits &= static_cast<OdUInt16>(~statebits::kGraphicsModified);
}

// With addToModel set the copy is placed at once; the list calls pass false and leave placing to
// the owner step.
OdDgElementPtr deepClone(const OdDgElement* source, OdDgIdMapping& map, bool addToModel) {
    if (!source) throw OdError(eNullObjectPointer);
    if (alreadyCopied(source, map)) return OdDgElementPtr();
    DepthGuard depth;
    OdDgDeepCloneFilerPtr filer = createDeepCloneFiler(&map);
    OdDgElementPtr copy = recordCopy(source, map, filer.get());
    cloneComponents(source, copy.get(), map, false);
    // This places the copy only when the source's owner is a model of the destination database. In
    // other cases the entry keeps its owner flag unset and attachClonesToOwners deals with it
    // later.
    if (addToModel) {
        OdDgElementPtr owner = source->ownerId().openElement(OdDg::kForWrite);
        if (OdDgModelPtr model = OdDgModel::queryPtr(owner.get()))
            if (model->database() == map.destinationDb()) {
                model->addElement(copy.get());
                OdDgIdPair pair(source->elementId());
                map.compute(pair);
                pair.isOwnerXlated = true;
                map.assign(pair);
            }
    }
    // By now the map answers for this element, so a reference that leads back to it can be
    // resolved to the copy.
    filer->clonePendingReferences();
    keepGraphicsModified(source, copy.get());
    return copy;
}

// The top of an id's owner chain (the id itself without owner); bounded so a cycle ends.
OdDgElementId topOwner(OdDgElementId id) {
    // Climbs through the stubs without opening elements: a component in a cell in a model gives
    // the model's id. After 256 steps it returns whatever owner it has reached.
    for (int i = 0; i < 256 && id.isNotNull(); ++i) {
        OdDbStub* owner = id.stub()->owner;
        if (!owner) return id;
        id = OdDgElementId(owner);
    }
    return id;
}

// The cast is unchecked, so callers must first make sure that the element is a model, as
// modelUnitRatio does with queryPtr.
double uorInWorkingUnits(const OdDgElement* model) {
    return static_cast<const OdDgModel*>(model)->convertUorsToWorkingUnits(1.0);
}

OdDgIdMappingImpl& bind(OdDgIdMapping* map, OdDgDatabase* sourceDb, int cloneKind) {
    auto* impl = dynamic_cast<OdDgIdMappingImpl*>(map);
    if (!impl) throw OdError(eNotThatKindOfClass);
    // A source database marks the map as bound. Later calls with the same map keep the kind and
    // source of the first one, whatever they pass.
    if (!impl->sourceDb()) {
        if (impl->cloneContext() == 8) impl->setCloneContext(11);
        impl->setCloneKind(cloneKind);
        impl->setSourceDb(sourceDb);
    }
    return *impl;
}

// A model is tried first, then a complex element; any other owner is an error.
void appendTo(OdDgElement* owner, OdDgElement* copy) {
    if (OdDgModelPtr model = OdDgModel::queryPtr(owner)) {
        model->addElement(copy);
        return;
    }
    CDGComplexGeneral* complex = complexOf(owner);
    if (!complex) throw OdError(eNotThatKindOfClass);
    complex->addComponent(copy);
}

// Clearing the cloned flag keeps the orphan out of the translation loop and makes cloneElementInto
// report a null id. It changes only the caller's pair, which still has to be assigned to the map.
void noteOrphan(OdDgIdPair& pair, const OdDgElementPtr& copy, std::vector<OdDgElementPtr>& orphans) {
    orphans.push_back(copy);
    pair.isCloned = false;
}

}  // namespace

OdDgElementPtr deepCloneElement(const OdDgElement* source, OdDgIdMapping& map) { return deepClone(source, map, true); }

OdDgElementPtr wblockCloneElement(const OdDgElement* source, OdDgIdMapping& map) {
    if (!source) throw OdError(eNullObjectPointer);
    if (alreadyCopied(source, map)) return OdDgElementPtr();
    DepthGuard depth;
    OdDgWblockCloneFilerPtr filer = createWblockCloneFiler(&map);
    // Here nothing is copied: the fields are written just to fill the filer, from which the
    // references are collected, and the source itself comes back, reopened for write if it was not
    // already.
    if (map.cloneContext() == 6) {
        source->writeFields(filer.get());
        collectReferences(source, filer.get());
        OdDgElementPtr self(const_cast<OdDgElement*>(source));
        if (!self->impl()->isWriteEnabled()) self = source->elementId().openElement(OdDg::kForWrite, true);
        return self;
    }
    OdDgElementPtr copy = recordCopy(source, map, filer.get());
    copy->impl()->value1 = 0;
    cloneComponents(source, copy.get(), map, true);
    filer->clonePendingReferences();
    keepGraphicsModified(source, copy.get());
    return copy;
}

void cloneElementsIntoOwnerId(OdDgDatabase* sourceDb, const std::vector<OdDgElementId>& ids,
                              const OdDgElementId& ownerId, OdDgIdMapping* map, int cloneKind, bool deferTranslation) {
    if (ownerId.isNull()) throw OdError(eOwnerNotSet);
    if (!map) throw OdError(eNullObjectPointer);
    OdDgDatabase* ownerDb = ownerId.database();
    if (map->destinationDb() && map->destinationDb() != ownerDb) throw OdError(eWrongDatabase);
    if (!map->destinationDb()) map->setDestinationDb(ownerDb);
    if (!map->destinationDb()) throw OdError(eNoDatabase);
    // These checks run before the first element is opened, so a wrong argument leaves no partial
    // set of copies behind.
    if (cloneKind != 1 && cloneKind != 2 && cloneKind != 4 && cloneKind != 5) throw OdError(eInvalidInput);
    OdDgIdMappingImpl& bound = bind(map, sourceDb, cloneKind);
    for (const OdDgElementId& id : ids) {
        OdDgElementPtr element = id.openElement(OdDg::kForRead);
        if (!element) continue;
        // The source's owner stands for the new owner.
        OdDgIdPair owner(element->ownerId());
        // Cloning two lines from model A into model B enters A to B for the first, and the second
        // finds it. The entry is not cloned and already owner-translated, so both later stages
        // pass over it. An owner that already has a value keeps it.
        if (owner.key.isNotNull() && (!bound.compute(owner) || owner.value.isNull()))
            bound.assign(OdDgIdPair(element->ownerId(), ownerId, false, true));
        // The owner step places each copy; one cloned before keeps its place.
        if (cloneKind == 1)
            deepClone(element.get(), bound, false);
        else
            wblockCloneElement(element.get(), bound);
    }
    // A caller that defers can add more elements to the same map and must then call
    // translateClones itself.
    if (!deferTranslation) translateClones(bound);
}

void cloneElementsIntoOwner(OdDgDatabase* sourceDb, const std::vector<OdDgElementId>& ids, OdDgElement* owner,
                            OdDgIdMapping* map, int cloneKind, bool deferTranslation) {
    if (!owner || !map || !map->destinationDb()) throw OdError(eOwnerNotSet);
    // An owner with an id takes the id form, which also maps the sources' owners to it.
    if (owner->elementId().isNotNull()) {
        cloneElementsIntoOwnerId(sourceDb, ids, owner->elementId(), map, cloneKind, deferTranslation);
        return;
    }
    // An owner outside any database: the elements are copied, their owner left to the caller.
    if (map->destinationDb() != owner->database() && owner->database()) throw OdError(eWrongDatabase);
    if (cloneKind != 1 && cloneKind != 2 && cloneKind != 4 && cloneKind != 5) throw OdError(eInvalidInput);
    OdDgIdMappingImpl& bound = bind(map, sourceDb, cloneKind);
    for (const OdDgElementId& id : ids) {
        OdDgElementPtr element = id.openElement(OdDg::kForRead);
        if (!element) continue;
        if (cloneKind == 1)
            deepClone(element.get(), bound, false);
        else
            wblockCloneElement(element.get(), bound);
    }
    if (!deferTranslation) translateClones(bound);
}

void attachClonesToOwners(OdDgIdMapping& map, std::vector<OdDgElementPtr>& orphans) {
    orphans.clear();
    OdDgDatabase* destination = map.destinationDb();
    for (OdDgIdMappingIterPtr it = map.newIterator(); !it->done(); it->next()) {
        OdDgIdPair pair;
        // Passes over entries that merely stand for an owner, and copies placed while they were
        // cloned.
        if (!it->getMap(pair) || pair.isOwnerXlated || !pair.isCloned) continue;
        OdDgElementPtr copy = pair.value.openElement(OdDg::kForWrite);
        OdDgElementPtr source = pair.key.openElement(OdDg::kForRead, true);
        // When either side cannot be opened the entry is closed with both flags, so neither this
        // step nor the translation comes back to it.
        if (!copy || !source) {
            pair.isCloned = false;
            pair.isOwnerXlated = true;
            map.assign(pair);
            continue;
        }
        const OdDgElementId ownerId = source->ownerId();
        OdDgIdPair owner(ownerId);
        const bool ownerMapped = ownerId.isNotNull() && map.compute(owner) && owner.value.isNotNull();
        if (copy->ownerId().isNotNull()) {
            // Placed already (into the model that holds the source, or by the caller).
        } else if (ownerMapped) {
            // The owner's copy, or the owner the caller named for it.
            if (owner.value.database() != destination) throw OdError(eInvalidOwnerObject);
            OdDgElementPtr ownerCopy = owner.value.openElement(OdDg::kForWrite);
            if (!ownerCopy) throw OdError(eInvalidOwnerObject);
            appendTo(ownerCopy.get(), copy.get());
            // Other references reach the copy through the mapped id. If appending left it with a
            // different one, the entry no longer leads to it and the copy is treated as an orphan.
            if (copy->elementId() != pair.value) noteOrphan(pair, copy, orphans);
        } else if (ownerId.isNotNull() && ownerId.database() == destination) {
            // The source's owner lies in the destination itself, as in a clone inside one
            // database, so the copy joins its source under the same owner.
            OdDgElementPtr sameOwner = ownerId.openElement(OdDg::kForWrite);
            if (sameOwner)
                appendTo(sameOwner.get(), copy.get());
            else
                noteOrphan(pair, copy, orphans);
        } else {
            // Nothing stands for the source's owner in the destination.
            noteOrphan(pair, copy, orphans);
        }
        // Set for orphans too, so a second run over the same map does not hand them out again.
        pair.isOwnerXlated = true;
        map.assign(pair);
    }
}

void translateClones(OdDgIdMapping& map) {
    std::vector<OdDgElementPtr> orphans;
    // Owners come first: modelUnitRatio finds a copy's model by climbing its owner chain, which
    // leads nowhere until the copy is attached.
    attachClonesToOwners(map, orphans);
    for (OdDgIdMappingIterPtr it = map.newIterator(); !it->done(); it->next()) {
        OdDgIdPair pair;
        if (!it->getMap(pair) || !pair.isCloned) continue;
        OdDgElementPtr copy = pair.value.openElement(OdDg::kForWrite);
        if (copy) translateReferences(copy.get(), pair.key, map);
    }
    while (!orphans.empty()) {
        OdDgElementPtr orphan = orphans.back();
        orphans.pop_back();
        try {
            translateReferences(orphan.get(), OdDgElementId(), map);
        } catch (const OdError&) {
            // An orphan is dropped whatever its references say.
        }
        // The id is read while the pointer still holds the element, since release() empties it.
        // The reference is given up before the object is dropped.
        const OdDgElementId id = orphan->elementId();
        orphan.release();
        if (id.isNotNull()) id.dropObject();
    }
}

OdDgElementId cloneElementInto(const OdDgElement* source, OdDgElement* owner, OdDgIdMapping* map) {
    if (!source) throw OdError(eNullObjectPointer);
    if (!owner) throw OdError(eOwnerNotSet);
    OdDgIdMappingPtr own = map ? OdDgIdMappingPtr(map) : OdDgIdMapping::createObject();
    if (!own->destinationDb()) own->setDestinationDb(owner->database());
    OdDgDatabase* sourceDb = source->database();
    // The databases decide the kind: 1 when source and owner share one, 2 when they do not.
    const int kind = sourceDb == owner->database() ? 1 : 2;
    cloneElementsIntoOwner(sourceDb, {source->elementId()}, owner, own.get(), kind, false);
    OdDgIdPair pair(source->elementId());
    // Null when the copy became an orphan. With a map that already held a clone of the source,
    // this is the id of that earlier copy.
    return own->compute(pair) && pair.isCloned ? pair.value : OdDgElementId();
}

double modelUnitRatio(const OdDgIdMapping& map, const OdDgElementId& sourceId) {
    OdDgIdPair pair(sourceId);
    if (sourceId.isNull() || !map.compute(pair) || !pair.isCloned || pair.value.isNull()) return 1.0;
    OdDgElementPtr from = topOwner(pair.key).openElement(OdDg::kForRead);
    OdDgElementPtr to = topOwner(pair.value).openElement(OdDg::kForRead);
    if (!from || !to || !OdDgModel::queryPtr(to.get())) return 1.0;
    const double destination = uorInWorkingUnits(to.get());
    // Written as a negated comparison so that NaN is caught along with zero and negative values,
    // before the divisions below.
    if (!(destination > 0.0)) return 1.0;
    if (OdDgModel::queryPtr(from.get())) {
        const double source = uorInWorkingUnits(from.get());
        // If one unit of resolution is 0.001 working units in the source and 0.01 in the
        // destination, the ratio is 0.1.
        return source > 0.0 ? source / destination : 1.0;
    }
    // A shared cell definition has no model to ask, so its unit counts as 1: a destination value
    // of 0.001 gives 1000.
    if (isKindOfNamed(from.get(), u"OdDgSharedCellDefinition")) return 1.0 / destination;
    return 1.0;
}

}  // namespace dgn::clone
