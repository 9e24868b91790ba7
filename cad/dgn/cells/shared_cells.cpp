// Shared cell records, the lookup of an instance's definition, class maps, scaling and
// transforms.

#include "cells/shared_cells.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string>

#include "cadkit/path_policy.h"
#include "cells/cells.h"
#include "database/database.h"
#include "geometry/support.h"
#include "linkages/dependency_linkages.h"
#include "models/model_classes.h"
#include "tables/level.h"
#include "tables/collection.h"

namespace {

// Reads and writes the bodies of shared cell definitions and instances, finds the definition an
// instance draws, and scales or moves instances. An instance holds no geometry: name, dependency
// linkages and the database's table lead it to a definition, from which its class map and range
// are derived when it is written. Both records keep a body shorter than the fixed fields as raw
// bytes. The derived values are mutable, so const writes and lookups update them. Translation
// lives in the origin alone, and the matrix read or written beside it carries just the linear
// part.
constexpr OdUInt64 kDefinitionBody = 1 + 1 + 2 + 24 + 24 + 72 + 24;
// 4 + 2 + 2 bytes of words, two range points of 24, nine matrix doubles (72) and the origin (24)
// make 152. A field added to readData or writeData has to be counted here too, since the
// short-body test relies on it.
constexpr OdUInt64 kInstanceBody = 4 + 2 + 2 + 24 + 24 + 72 + 24;
constexpr OdUInt16 kDependencyLinkage = 22224;

// Fills just the 3x3 part, 72 bytes in row order; the translation column is not in the record and
// keeps what the default constructor gave it. writeMatrix must keep the same order.
OdGeMatrix3d readMatrix(OdDgFiler* filer) {
    OdGeMatrix3d m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = filer->readDouble();
    return m;
}

void writeMatrix(OdDgFiler* filer, const OdGeMatrix3d& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) filer->writeDouble(m[r][c]);
}

// Zeroes the translation column and leaves the rest, so that a matrix combined with an origin does
// not move the geometry twice.
OdGeMatrix3d linearPart(const OdGeMatrix3d& m) {
    OdGeMatrix3d out = m;
    for (int r = 0; r < 3; ++r) out[r][3] = 0;
    return out;
}

// A null element, or one without an implementation, gives an empty name instead of failing.
OdString nameOf(const OdDgElement* e) {
    const CDGElementGeneral* g = e ? dgn::generalImpl(e) : nullptr;
    return g ? g->getStringLinkage(1) : OdString();
}

void warnShort(const char* what) {
    cadkit::warning(OdString::fromUtf8(std::string(what) + " body shorter than its fields: kept as read"));
}

// The definitions whose class maps are being gathered on this thread, outermost first.
thread_local std::vector<const void*> tClassMapPath;

}  // namespace

// ---- definition ----

ESharedCellDef::ESharedCellDef() {
    header().type = 34;
    header().flags |= 0x0400u;
    if (header().createDisplayData() == eOk)
        header().setProperties(static_cast<OdUInt16>(header().getProperties() & ~0x000Fu));
}

// A null class is accepted; the one refusal is by exact class name.
bool ESharedCellDef::acceptsClass(const OdRxClass* cls) const {
    // A definition holds graphics; another definition cannot nest in it.
    return !(cls && cls->name() == OdString(u"OdDgSharedCellDefinition"));
}

// Clearing asRead_ makes the instances of this definition recompute their class maps at their next
// write instead of returning the stored ones.
void ESharedCellDef::forgetDrawn() {
    CDGComplexGeneral::forgetDrawn();
    asRead_ = false;
}

OdResult ESharedCellDef::readData(OdDgFiler* filer) {
    asRead_ = true;
    // The length is tested before any field is read, so a short body lands whole in tail. A
    // partial read would leave tail without its first bytes, and writeData could not give the
    // record back unchanged.
    short_ = dgn::geo::bytesLeft(filer) < kDefinitionBody;
    if (short_) {
        warnShort("shared cell definition");
        tail = dgn::readRestOfWindow(filer);
        return eOk;
    }
    definitionByte1 = static_cast<OdUInt8>(filer->readInt8());
    definitionByte2 = static_cast<OdUInt8>(filer->readInt8());
    definitionShort = static_cast<OdUInt16>(filer->readInt16());
    rangeLow = filer->readPoint3d();
    rangeHigh = filer->readPoint3d();
    transformation = readMatrix(filer);
    origin = filer->readPoint3d();
    tail = dgn::readRestOfWindow(filer);
    return eOk;
}

void ESharedCellDef::writeData(OdDgFiler* filer) const {
    if (short_) {
        if (!tail.isEmpty()) filer->writeBytes(tail.getPtr(), tail.size());
        return;
    }
    filer->writeInt8(static_cast<OdInt8>(definitionByte1));
    filer->writeInt8(static_cast<OdInt8>(definitionByte2));
    filer->writeInt16(static_cast<OdInt16>(definitionShort));
    // A record read alone (its components unknown) keeps the range it was read with.
    if (isDatabaseResident() || !componentIds().empty() || !heldComponents().empty()) {
        // The range members are refreshed from the components during this const write, so they can
        // hold other values afterwards than before it.
        const OdGeExtents3d box = dgn::getComponentExtents(*this);
        rangeLow = box.minPoint();
        rangeHigh = box.maxPoint();
    }
    filer->writePoint3d(rangeLow);
    filer->writePoint3d(rangeHigh);
    writeMatrix(filer, transformation);
    filer->writePoint3d(origin);
    if (!tail.isEmpty()) filer->writeBytes(tail.getPtr(), tail.size());
}

// Sorts the graphic components by a combined priority and sets the others aside in component
// order. Opens elements for read only.
void ESharedCellDef::refreshDisplayLists(OdDgDatabase* db) const {
    std::vector<OdDbStub*> components;
    for (OdDgElementIteratorPtr it = newComponentIterator(true, true); !it->isDone(); it->advance(true, true))
        components.push_back(it->currentId().stub());
    // The comparison sees components added, removed or reordered, since it covers ids alone. A
    // changed priority leaves the ids equal, so it takes displayListStale to force a rebuild.
    if (!displayListStale && components == listedComponents_) return;
    // Caches each level's priority for this rebuild, so a level shared by many components is
    // opened once. A level that cannot be found is cached as 0.
    std::map<OdUInt32, OdInt32> levelPriorities;
    const auto levelPriority = [&](OdUInt32 entryId) {
        const auto found = levelPriorities.find(entryId);
        if (found != levelPriorities.end()) return found->second;
        OdInt32 priority = 0;
        if (db) {
            const OdDgElementId level = db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLevels, entryId);
            if (OdDgElementPtr e = level.openElement(OdDg::kForRead))
                if (const auto* record = dynamic_cast<const OdDgLevelTableRecord*>(e.get()))
                    priority = record->getPriority();
        }
        return levelPriorities[entryId] = priority;
    };
    std::vector<dgn::DisplayArrayItem> items;
    std::vector<OdDbStub*> others;
    for (OdDbStub* stub : components) {
        const OdDgElementPtr e = OdDgElementId(stub).openElement(OdDg::kForRead);
        const auto* graphic = dynamic_cast<const OdDgGraphicsElement*>(e.get());
        if (!graphic) {
            others.push_back(stub);
            continue;
        }
        // The level outweighs the element: priority 5 on a level of priority 2 gives 5 + 2000 =
        // 2005. The sum is made in 64 bits because a level priority of 3000000 already gives
        // 3000000000, which the clamp below brings to 2147483647 instead of letting it wrap to a
        // negative value.
        const OdInt64 value =
            OdInt64(graphic->getPriority()) + 1000 * OdInt64(levelPriority(graphic->getLevelEntryId()));
        dgn::DisplayArrayItem item;
        item.id = stub;
        item.value = static_cast<OdInt32>(std::clamp<OdInt64>(value, INT32_MIN, INT32_MAX));
        items.push_back(item);
    }
    const bool inOrder = dgn::sortDisplayArray(items);
    displayList.clear();
    for (const dgn::DisplayArrayItem& item : items) displayList.push_back(item.id);
    displayListLast = std::move(others);
    // Components in display order already: the definition draws as it stands.
    drawInElementOrder = inOrder;
    displayListStale = false;
    // Moved last, since the loop above still reads the vector; this is what the next call compares
    // against.
    listedComponents_ = std::move(components);
}

// ---- instance ----

ESharedCellInst::ESharedCellInst() {
    header().type = 35;
    if (header().createDisplayData() == eOk) {
        header().setProperties(static_cast<OdUInt16>(header().getProperties() & ~0x000Fu));
        set3d(true);
    }
}

OdResult ESharedCellInst::readData(OdDgFiler* filer) {
    // Cleared before the length test, so a short body never claims a stored class map.
    classMapAsStored_ = false;
    short_ = dgn::geo::bytesLeft(filer) < kInstanceBody;
    if (short_) {
        warnShort("shared cell instance");
        tail = dgn::readRestOfWindow(filer);
        return eOk;
    }
    instanceValue = static_cast<OdUInt32>(filer->readInt32());
    instanceFlags = static_cast<OdUInt16>(filer->readInt16());
    classMap = static_cast<OdUInt16>(filer->readInt16());
    classMapAsStored_ = true;
    rangeLow = filer->readPoint3d();
    rangeHigh = filer->readPoint3d();
    transformation = readMatrix(filer);
    origin = filer->readPoint3d();
    tail = dgn::readRestOfWindow(filer);
    return eOk;
}

// Settles the class map and the range before writing, because both depend on the definition.
// Outside a database there is no lookup, and the values held go out as they are.
void ESharedCellInst::writeData(OdDgFiler* filer) const {
    if (short_) {
        if (!tail.isEmpty()) filer->writeBytes(tail.getPtr(), tail.size());
        return;
    }
    const OdDgElement* self = isDatabaseResident() ? dynamic_cast<const OdDgElement*>(id->object.get()) : nullptr;
    OdDgElementId definition;
    if (self && self->database()) {
        definition = findDefinition(self);
        // The definition is opened here only while the stored map is still a candidate. A null
        // def, whether from a changed instance or a definition not found, leads to the recompute
        // below.
        const OdDgElementPtr def = classMapAsStored_ ? definition.openElement(OdDg::kForRead) : OdDgElementPtr();
        const auto* asRead = def ? dynamic_cast<const ESharedCellDef*>(def->impl()) : nullptr;
        if (!asRead || !asRead->asRead()) classMap = computeClassMap(self);
    }
    filer->writeInt32(static_cast<OdInt32>(instanceValue));
    filer->writeInt16(static_cast<OdInt16>(instanceFlags));
    filer->writeInt16(static_cast<OdInt16>(classMap));
    if (OdDgElementPtr def = definition.openElement(OdDg::kForRead)) {
        if (const auto* complex = dynamic_cast<const CDGComplexGeneral*>(def->impl())) {
            // The box is in the definition's own coordinates, without the placement applied. It
            // replaces whatever scaleBy or transformBy left in the range.
            const OdGeExtents3d box = dgn::getComponentExtents(*complex);
            rangeLow = box.minPoint();
            rangeHigh = box.maxPoint();
        }
    }
    filer->writePoint3d(rangeLow);
    filer->writePoint3d(rangeHigh);
    writeMatrix(filer, transformation);
    filer->writePoint3d(origin);
    if (!tail.isEmpty()) filer->writeBytes(tail.getPtr(), tail.size());
}

// The linear part acts first, then the move: with origin (10,0,0) and a scaling of 2, the point
// (1,0,0) goes to (2,0,0) and then (12,0,0).
OdGeMatrix3d ESharedCellInst::placement() const {
    return OdGeMatrix3d::translation(origin.asVector()) * linearPart(transformation);
}

// Copies every value whether or not its flag is set; the flags tell which of them are to be
// forced.
dgn::shcells::Overrides ESharedCellInst::ownOverrides() const {
    dgn::shcells::Overrides o;
    o.flags = instanceFlags;
    o.levelEntryId = levelEntryId();
    o.color = colorIndex();
    o.elementClass = elementClass();
    o.lineWeight = lineWeight();
    o.lineStyle = lineStyle();
    return o;
}

OdDgElementId ESharedCellInst::findDefinition(const OdDgElement* self) const {
    const OdString name = getStringLinkage(1);
    const auto isDefinitionNamed = [&](const OdDgElementPtr& e) {
        return e && e->getElementType() == 34 && dynamic_cast<const ESharedCellDef*>(e->impl()) &&
               nameOf(e.get()) == name;
    };
    if (definitionId) {
        const OdDgElementId cached(definitionId);
        // The cached id is checked again on each call for type and name, so renaming either the
        // instance or the definition drops it and the search starts over.
        if (isDefinitionNamed(cached.openElement(OdDg::kForRead))) return cached;
        definitionId = nullptr;
    }
    OdDgDatabase* db = self ? self->database() : nullptr;
    if (!db) return OdDgElementId();
    OdDgAttributeLinkagePtrArray deps;
    getLinkagesById(kDependencyLinkage, deps);
    // Only the first root of each linkage is looked at. Roots that do not open or are not type 34
    // are passed over, but the first type 34 element decides: if its name differs, the loop ends
    // and the table is searched by name.
    for (const auto& l : deps) {
        const auto* ids = dynamic_cast<const OdDgDepLinkageElementId*>(l.get());
        if (!ids || ids->getRootCount() == 0) continue;
        const OdDgElementId id = db->findElementId(ids->getRoot(0));
        OdDgElementPtr candidate = id.openElement(OdDg::kForRead);
        if (!candidate || candidate->getElementType() != 34) continue;
        if (isDefinitionNamed(candidate)) {
            definitionId = id.stub();
            return id;
        }
        break;
    }
    if (name.isEmpty()) return OdDgElementId();
    OdDgSharedCellDefinitionTablePtr table = db->getSharedCellDefinitionTable();
    const OdDgElementId found = table ? table->getAt(name) : OdDgElementId();
    definitionId = found.stub();
    return found;
}

OdUInt16 ESharedCellInst::computeClassMap(const OdDgElement* self) const {
    // The mask keeps the shift within the 16 bits of the map. An instance of class 0 over
    // components of classes 0 and 2 gives 1 | 4 = 5.
    OdUInt32 map = 1u << (elementClass() & 0xFu);
    OdDgElementPtr def = findDefinition(self).openElement(OdDg::kForRead);
    const auto* complex = def ? dynamic_cast<const CDGComplexGeneral*>(def->impl()) : nullptr;
    if (!complex) return static_cast<OdUInt16>(map);
    // The path is shared by the nested calls on this thread, which is how a definition met again
    // below itself is noticed. A refused step returns just the instance's own class bit, which
    // ends the recursion.
    dgn::CellPathStep step(tClassMapPath, complex);
    if (step.entry() != dgn::CellPathStep::kEntered) {
        cadkit::warning(OdString(u"a shared cell definition that reaches itself: its classes are counted once"));
        return static_cast<OdUInt16>(map);
    }
    for (OdDgElementIteratorPtr it = complex->newComponentIterator(true, true); !it->isDone();
         it->advance(true, true)) {
        OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        const CDGElementGeneral* g = c ? dgn::generalImpl(c.get()) : nullptr;
        if (!g) continue;
        map |= 1u << (g->elementClass() & 0xFu);
        // A nested instance contributes both its own class and its definition's. It is passed its
        // own element, since findDefinition needs that element's database.
        if (const auto* cell = dynamic_cast<const ECell*>(g))
            map |= cell->computeClassMap();
        else if (const auto* inner = dynamic_cast<const ESharedCellInst*>(g))
            map |= inner->computeClassMap(c.get());
    }
    return static_cast<OdUInt16>(map);
}

OdResult ESharedCellInst::scaleBy(double factor) {
    if (factor == 1.0) return eOk;
    // The definition keeps its size: the placement carries the new unit, so that a model whose
    // geometry goes over to working units draws the definition's UORs at that scale.
    origin = OdGePoint3d(origin.x * factor, origin.y * factor, origin.z * factor);
    // With a factor of 0.5, an origin at x = 10 moves to 5 and a matrix scaling by 2 becomes the
    // identity, so drawn points shrink by half about the world origin.
    transformation = OdGeMatrix3d::scaling(factor) * linearPart(transformation);
    OdGeExtents3d range(rangeLow, rangeHigh);
    // The default range is inverted (low 1e20, high -1e20) and means no range yet; it is left
    // alone so that it stays recognisable as empty.
    if (range.isValidExtents()) {
        range.transformBy(OdGeMatrix3d::scaling(factor));
        rangeLow = range.minPoint();
        rangeHigh = range.maxPoint();
    }
    return scaleUnitsAndThickness(factor);
}

// The origin takes the whole matrix and the transformation only its linear part. For a scaling by
// 2 followed by a move of 3 in x, an origin at x = 1 goes to 5 while the transformation is just
// doubled.
OdResult ESharedCellInst::transformBy(const OdGeMatrix3d& xform) {
    origin = xform * origin;
    transformation = linearPart(linearPart(xform) * transformation);
    OdGeExtents3d range(rangeLow, rangeHigh);
    if (range.isValidExtents()) {
        range.transformBy(xform);
        rangeLow = range.minPoint();
        rangeHigh = range.maxPoint();
    }
    return eOk;
}

namespace dgn::shcells {
// A null database or a missing table gives an empty list.
std::vector<OdDgElementId> definitionIds(OdDgDatabase* db) {
    std::vector<OdDgElementId> out;
    OdDgSharedCellDefinitionTablePtr table =
        db ? db->getSharedCellDefinitionTable() : OdDgSharedCellDefinitionTablePtr();
    if (!table) return out;
    for (OdDgElementIteratorPtr it = table->collection()->newResidentIterator(); !it->isDone(); it->advance(true, true))
        out.push_back(it->currentId());
    return out;
}
}  // namespace dgn::shcells
