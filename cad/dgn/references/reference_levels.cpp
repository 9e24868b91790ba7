// The level tables a host design keeps for its attachments: recorded per attachment in the
// design (read with it or made from the attached design's levels) and kept out of the host's
// view masks; and the redirection of the attached levels to them while the attachment draws.

#include "references/reference_levels.h"

#include <map>

#include "references/reference_classes.h"
#include "../database/database_impl.h"
#include "../draw/context.h"
#include "../geometry/matrix.h"
#include "../tables/collection.h"

namespace dgn::refs {
namespace {

const OdString kLevelTablesKey(u"dgn.referenceLevelTables");
// The owner handle of a level table that names its attachment by file and model names.
constexpr OdUInt64 kNamedOwner = ~OdUInt64(0);
constexpr OdUInt32 kModelNameString = 42;

// The design's level tables by the handle of the attachment they belong to.
class LevelTableMap : public OdRxObject {
public:
    std::map<OdUInt64, OdDbStub*> byOwner;
};
typedef OdRxObjectImpl<LevelTableMap> LevelTableMapImpl;

LevelTableMap* mapOf(OdDgDatabase* db, bool create) {
    if (!db || !db->impl()) return nullptr;
    auto& objects = db->impl()->objectMap;
    const auto found = objects.find(kLevelTablesKey);
    if (found != objects.end()) return dynamic_cast<LevelTableMap*>(found->second.get());
    if (!create) return nullptr;
    OdSmartPtr<LevelTableMap> map = LevelTableMapImpl::createObject();
    objects[kLevelTablesKey] = OdRxObjectPtr(map.get());
    return map.get();
}

OdUInt64 ownerOf(const OdDgLevelTable* table) {
    const auto* impl = dynamic_cast<const CDGLevelTable*>(table->impl());
    return impl ? impl->referenceHandle : 0;
}

OdDgLevelTablePtr open(OdDbStub* stub, OdDg::OpenMode mode = OdDg::kForRead) {
    return OdDgLevelTable::queryPtr(OdDgElementId(stub).openElement(mode).get());
}

// The level tables among the design's non-model elements, in order.
template <class Visit>
void forEachKeptTable(OdDgDatabase* db, Visit visit) {
    const OdDgNonModelElementCollectionPtr elements = db->getNonModelElementCollection(OdDg::kForRead);
    if (!elements) return;
    for (OdDbStub* stub : elements->memberIds()) {
        OdDgLevelTablePtr table;
        try {
            table = open(stub);
        } catch (const OdError&) {
            continue;
        }
        if (table && visit(table)) return;
    }
}

OdDgLevelTablePtr recorded(OdDgDatabase* db, OdUInt64 owner) {
    LevelTableMap* map = mapOf(db, false);
    if (map) {
        const auto found = map->byOwner.find(owner);
        if (found != map->byOwner.end())
            if (OdDgLevelTablePtr table = open(found->second)) return table;
    }
    // A table read with the design names its attachment by handle: the first one is the
    // attachment's, a second one for the same attachment is not used.
    OdDgLevelTablePtr read;
    forEachKeptTable(db, [&](const OdDgLevelTablePtr& table) {
        if (ownerOf(table.get()) != owner) return false;
        read = table;
        return true;
    });
    if (read) mapOf(db, true)->byOwner[owner] = read->elementId().stub();
    return read;
}

OdDgLevelTablePtr registerTable(OdDgDatabase* db, OdUInt64 owner) {
    OdDgLevelTablePtr table = OdDgLevelTable::createObject();
    dynamic_cast<CDGLevelTable&>(*table->impl()).referenceHandle = owner;
    db->getNonModelElementCollection(OdDg::kForWrite)->collection()->addComponent(table.get());
    mapOf(db, true)->byOwner[owner] = table->elementId().stub();
    return table;
}

}  // namespace

OdDgLevelTablePtr keptLevelTable(OdDgDatabase* db, OdUInt64 owner) {
    return db && owner ? recorded(db, owner) : OdDgLevelTablePtr();
}

LevelRedirection::LevelRedirection(OdGiWorldDraw* draw)
    : context_(draw ? dynamic_cast<OdGiContextForDgDatabase*>(draw->context()) : nullptr) {}

LevelRedirection::~LevelRedirection() {
    for (OdDbStub* stub : redirected_) dgn::freeExtensions(stub);
    if (context_ && !redirected_.empty()) context_->levelsSwitched();
}

void LevelRedirection::apply(const OdDgLevelTable* source, OdDgDatabase* attached) {
    if (!source || !attached) return;
    const OdDgLevelTablePtr target = attached->getLevelTable(OdDg::kForRead);
    if (!target || target.get() == source) return;
    for (OdDbStub* stub : source->recordIds()) {
        const OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::queryPtr(OdDgElementId(stub).openElement().get());
        if (!level) continue;
        OdDbStub* own = target->getAt(level->getLevelEntryId()).stub();
        // A record that already stands for another (or has extensions of its own) keeps them.
        if (!own || own == stub || own->extension || (own->flags & dgn::stubflags::kRedirected)) continue;
        dgn::setRedirection(own, stub);
        redirected_.push_back(own);
    }
    if (context_ && !redirected_.empty()) context_->levelsSwitched();
}

}  // namespace dgn::refs

using namespace dgn::refs;

OdDgLevelTablePtr OdDgReferenceAttachmentHeader::findReferenceLevelTable() const {
    OdDgDatabase* db = database();
    if (!db) return OdDgLevelTablePtr();
    const OdUInt64 owner = OdUInt64(elementId().getHandle());
    if (owner != 0)
        if (OdDgLevelTablePtr table = recorded(db, owner)) return table;
    const OdString file = getFileName(), model = getFallbackModelName();
    OdDgLevelTablePtr named;
    forEachKeptTable(db, [&](const OdDgLevelTablePtr& table) {
        if (ownerOf(table.get()) != kNamedOwner || table->getStringLinkage(1) != file ||
            table->getStringLinkage(kModelNameString) != model)
            return false;
        named = table;
        return true;
    });
    return named;
}

OdDgLevelTablePtr OdDgReferenceAttachmentHeader::getReferenceLevelTable(int mode) const {
    if (OdDgLevelTablePtr found = findReferenceLevelTable()) return found;
    OdDgDatabase* db = database();
    const OdUInt64 owner = OdUInt64(elementId().getHandle());
    // An attachment outside a design has no handle to keep a table under.
    if (!db || owner == 0) return OdDgLevelTablePtr();
    const OdDgDatabasePtr attached = getReferencedDatabase();
    const OdDgLevelTablePtr levels = attached ? attached->getLevelTable(OdDg::kForRead) : OdDgLevelTablePtr();
    if (levels) {
        const OdDgLevelTablePtr table = registerTable(db, owner);
        for (OdDbStub* stub : levels->recordIds()) {
            const OdDgElementPtr level = OdDgElementId(stub).openElement();
            if (level && OdDgLevelTableRecord::queryPtr(level.get()))
                table->add(dgn::copyWithComponents(level.get()).get(), true);
        }
        return table;
    }
    return mode == 1 ? registerTable(db, owner) : OdDgLevelTablePtr();
}
