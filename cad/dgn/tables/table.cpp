/*
 * Finds, numbers and adds the records of a table, and keeps the table's raw body through reading
 * and writing. The public OdDgTable calls hold no state: each goes through table() to the ETable
 * implementation, which owns the component list and the body bytes. Look-ups build no index; they
 * walk the component ids in order and open each record for read, so their cost grows with the
 * table. Both add methods take the write check before they touch the table.
 */
#include "tables/table.h"

#include <cstring>

#include "file/filer.h"

// ---- records ----

namespace {

// Null when the implementation is of another class, so callers test the result before using it.
OdDgTableRecordImpl* recordImpl(const OdDgElement* record) {
    return dynamic_cast<OdDgTableRecordImpl*>(record->impl());
}

// Walks the live records of a table in order, each open for read; stops when `visit` answers true.
template <class Visit>
void forEachRecord(const ETable& table, Visit visit) {
    for (OdDbStub* member : table.componentIds()) {
        const OdDgElementId id(member);
        OdDgElementPtr element = id.openElement(OdDg::kForRead);
        OdDgTableRecordPtr record = OdDgTableRecord::queryPtr(element.get());
        // An erased record or a component of another class yields no record pointer and is passed
        // over.
        if (!record) continue;
        if (visit(id, *record)) return;
    }
}

}  // namespace

OdString OdDgTableRecord::getName() const {
    const OdDgTableRecordImpl* impl = recordImpl(this);
    return impl ? impl->getName() : OdString();
}

void OdDgTableRecord::setName(const OdString& name) {
    assertWriteEnabled();
    if (OdDgTableRecordImpl* impl = recordImpl(this)) impl->setName(name);
}

// ---- ETable ----

ETable::ETable() {
    recordType = 96;
    header_.type = 96;
    // Starts the three bits at zero because presetTable can only set bits: a multiline style table
    // gets 0x0400 back there.
    header_.flags &= static_cast<OdUInt16>(
        ~(dgn::headerflags::kFlag0400 | dgn::headerflags::kFlag1000 | dgn::headerflags::kFlag4000));
}

void ETable::presetTable(OdUInt32 kind, OdUInt16 flags, OdUInt32 zeroBodyBytes) {
    recordType = 96;
    recordSubType = static_cast<OdUInt8>(kind);
    header_.level = kind;
    header_.flags |= flags;
    unknownData.resize(zeroBodyBytes, 0);
}

bool ETable::acceptsClass(const OdRxClass* cls) const {
    // Until OdDgTableRecord has a class descriptor, every class is refused.
    return cls && OdDgTableRecord::desc() && cls->isDerivedFrom(OdDgTableRecord::desc());
}

OdDgElementId ETable::getAt(OdUInt32 entryId) const {
    OdDgElementId found;
    forEachRecord(*this, [&](const OdDgElementId& id, const OdDgTableRecord& record) {
        const OdDgTableRecordImpl* impl = recordImpl(&record);
        if (!impl || impl->getEntryId() != entryId) return false;
        found = id;
        return true;
    });
    return found;
}

OdDgElementId ETable::getAt(const OdString& name) const {
    OdDgElementId found;
    forEachRecord(*this, [&](const OdDgElementId& id, const OdDgTableRecord& record) {
        if (record.getName() != name) return false;
        found = id;
        return true;
    });
    return found;
}

OdUInt32 ETable::getMaxEntryId() const {
    // An empty table therefore answers 0, just as one whose entry ids are all 0.
    OdUInt32 largest = 0;
    forEachRecord(*this, [&](const OdDgElementId&, const OdDgTableRecord& record) {
        if (const OdDgTableRecordImpl* impl = recordImpl(&record))
            if (impl->getEntryId() > largest) largest = impl->getEntryId();
        return false;
    });
    return largest;
}

OdResult ETable::readData(OdDgFiler* filer) {
    // The body is what is left of the element.
    unknownData = dgn::readRestOfWindow(filer);
    return eOk;
}

void ETable::writeData(OdDgFiler* filer) const {
    // A stored body of 7, 8 is too short and goes out as four zero bytes.
    if (unknownData.size() >= 4)
        filer->writeBytes(unknownData.getPtr(), unknownData.size());
    else
        filer->writeInt32(0);
}

// ---- the public tables ----

ETable* OdDgTable::table() const {
    auto* table = dynamic_cast<ETable*>(impl());
    if (!table) throw OdError_NotThatKindOfClass(isA() ? isA()->name() : OdString(), OdString(u"ETable"));
    return table;
}

OdDgElementId OdDgTable::getAt(OdUInt32 entryId) const { return table()->getAt(entryId); }
OdDgElementId OdDgTable::getAt(const OdString& name) const { return table()->getAt(name); }
bool OdDgTable::has(const OdDgElementId& id) const { return table()->containsComponent(id); }
OdUInt32 OdDgTable::getMaxEntryId() const { return table()->getMaxEntryId(); }
const dgn::ElementIdList& OdDgTable::recordIds() const { return table()->componentIds(); }

void OdDgTable::add(OdDgElement* record) {
    if (!record) return;
    // Holds a reference for the length of the call, released as well when a check below throws.
    OdDgElementPtr held(record);
    assertWriteEnabled();
    table()->addComponent(record);
}

void OdDgDimStyleTable::add(OdDgElement* record, bool checkReference) {
    if (!record) return;
    OdDgElementPtr held(record);
    assertWriteEnabled();
    auto* style = dynamic_cast<CDGDimStyleRecordImpl*>(record->impl());
    if (!style) throw OdError_NotThatKindOfClass(record->isA()->name(), OdString(u"OdDgDimStyleTableRecord"));
    if (!getAt(style->getName()).isNull()) throw OdError(eDuplicateRecordName);
    const OdUInt32 referenced = style->referencedStyleEntryId();
    // A reference of 0 means no other style, so it is not looked up.
    if (checkReference && referenced != 0 && getAt(referenced).isNull()) throw OdError(eInvalidInput);
    // With 1, 2 and 4 taken the record gets 3. Counting starts at 1 because 0 stands for no
    // reference.
    OdUInt32 id = 1;
    while (!getAt(id).isNull()) ++id;
    style->setEntryId(id);
    table()->addComponent(record);
}
