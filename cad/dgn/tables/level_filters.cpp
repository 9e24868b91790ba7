/*
 * Reads and writes the bodies of the level filter table, its filter records, the dictionary table,
 * its records and the ACS element, and keeps the filter members of table and records in step. Each
 * body is decoded into locals first and then passed to keepBody, so that writeData can give back
 * the stored bytes, including a tail it does not interpret or a body too short to decode. The
 * table owns the member definitions (id, name, type); a record stores just its expressions under
 * those ids and takes the rest from the table in synchronize. A change to the definitions
 * therefore sets a dirty flag and runs synchronizeAll, while the filter member linkages are
 * rebuilt only when the dirty side is next written.
 */
#include "tables/level_filters.h"

#include <cstring>

#include "cadkit/path_policy.h"
#include "elements/complex.h"
#include "linkages/filter_member_linkage.h"
#include "linkages/stored_fields.h"

namespace dgn {

// The order is significant: createDefaults numbers the entries from 1 as they stand, so
// "filter-compose" becomes member 1, "level-id" member 2 and "level-locate" member 39. Records
// attach their expressions to these ids, so an entry moved or inserted in the middle would shift
// the expressions to other members.
const DefaultFilterMember kDefaultFilterMembers[39] = {
    {u"filter-compose", 5},
    {u"level-id", 2},
    {u"level-name", 5},
    {u"level-description", 5},
    {u"level-attachment-name", 5},
    {u"level-attachment-logical", 5},
    {u"level-color", 2},
    {u"level-style", 2},
    {u"level-weight", 2},
    {u"level-fill-color", 2},
    {u"level-element-color", 2},
    {u"level-element-style", 2},
    {u"level-element-weight", 2},
    {u"level-element-fill-color", 2},
    {u"level-color-override", 3},
    {u"level-style-override", 3},
    {u"level-weight-override", 3},
    {u"level-fill-color-override", 3},
    {u"level-display", 3},
    {u"level-plot", 3},
    {u"level-external", 3},
    {u"level-bycell", 3},
    {u"level-snap", 3},
    {u"level-readonly", 3},
    {u"level-hidden", 3},
    {u"level-element-access", 2},
    {u"level-frozen", 3},
    {u"level-used", 3},
    {u"level-code", 2},
    {u"level-used-count", 2},
    {u"level-group", 5},
    {u"level-style-name", 4},
    {u"level-element-style-name", 4},
    {u"level-outofsync", 3},
    {u"level-priority", 2},
    {u"level-transparency", 2},
    {u"level-material", 5},
    {u"level-element-material", 5},
    {u"level-locate", 3},
};

}  // namespace dgn

namespace {

// The body after the fields: taken when the fields were whole, else the body kept raw.
void keepBody(const OdBinaryData& body, const dgn::StoredReader& in, dgn::KeptBody& kept) {
    // A reader that ran past the end marks the whole body raw. The bytes are then the only source
    // for writing, and writeData must leave out the fields, or they would be written in addition
    // to the full body.
    kept.raw = !in.whole();
    kept.bytes.clear();
    if (kept.raw) {
        kept.bytes = body;
        return;
    }
    // With whole fields just the tail is kept, from where the reader stopped. For a filter record
    // (16 bytes of fields) with a 20-byte body these are bytes 16 to 19.
    const OdUInt32 at = in.offset();
    for (OdUInt32 i = at; i < static_cast<OdUInt32>(body.size()); ++i) kept.bytes.append(body[static_cast<int>(i)]);
}

// Comes last in each writeData: it adds the tail after the fields, or the complete body when that
// is raw.
void writeKept(OdDgFiler* filer, const dgn::KeptBody& kept) {
    if (!kept.bytes.isEmpty()) filer->writeBytes(kept.bytes.getPtr(), kept.bytes.size());
}

// The bits are copied, not converted, so every pattern, a NaN included, is written back as it was
// read.
double rawReal(dgn::StoredReader& in) {
    const OdUInt64 bits = in.u64();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}
void writeRawReal(OdDgFiler* filer, double v) {
    OdUInt64 bits;
    std::memcpy(&bits, &v, 8);
    filer->writeInt64(static_cast<OdInt64>(bits));
}

// The filter member linkages of an element, in linkage order; a 22237 record that did not read
// (a proxy) is passed over with a warning and stays as stored.
std::vector<dgn::LevelFilterMember> readMemberLinkages(const CDGElementGeneral& element) {
    std::vector<dgn::LevelFilterMember> out;
    OdDgAttributeLinkagePtrArray linkages;
    element.getLinkagesById(22237, linkages);
    for (const OdDgAttributeLinkagePtr& linkage : linkages) {
        const OdDgFilterMemberLinkage* member = dynamic_cast<const OdDgFilterMemberLinkage*>(linkage.get());
        if (!member) {
            cadkit::warning(OdString(u"a filter member linkage that does not read is kept as stored"));
            continue;
        }
        // Must follow the field order of LevelFilterMember: id, type, name, expression.
        // writeMemberLinkage puts the same four values back into the same places.
        out.push_back({static_cast<OdInt32>(member->getMemberNumber()), member->getMemberType(), member->getFirstText(),
                       member->getSecondText()});
    }
    return out;
}

// Adds a linkage without looking for one of the same id. Callers remove the 22237 linkages first,
// otherwise each write would leave the members there twice.
void writeMemberLinkage(CDGElementGeneral& element, OdInt32 id, OdInt32 type, const OdString& name,
                        const OdString& expression) {
    OdDgFilterMemberLinkagePtr linkage = OdDgFilterMemberLinkage::createObject();
    linkage->setMemberNumber(static_cast<OdUInt32>(id));
    linkage->setMemberType(type);
    linkage->setFirstText(name);
    linkage->setSecondText(expression);
    element.addLinkage(22237, linkage.get());
}

// The stored type is 16 bits wide: a type outside them would read back as another.
void checkMemberType(OdInt32 type) {
    // For example 65538 keeps just its low 16 bits and would come back as 2. The callers check
    // before they touch a definition, so a refused type changes nothing.
    if (type < -32768 || type > 32767)
        throw OdError(eInvalidInput, OdString(u"a filter member type outside 16 bits does not read back"));
}

}  // namespace

// ---- level filter table ----

OdDgLevelFilterTableImpl::OdDgLevelFilterTableImpl() {
    presetTable(dgn::kLevelFilterTable, dgn::headerflags::kFlag0400 | dgn::headerflags::kFlag4000, 0);
}

OdResult OdDgLevelFilterTableImpl::readData(OdDgFiler* filer) {
    // The first 4 bytes are required, the following pair of 32-bit words is optional. A 3-byte
    // body stays raw, 4 bytes give the shorts alone, 12 bytes give everything, and what lies
    // beyond goes to the kept tail.
    const OdBinaryData body = dgn::readRestOfWindow(filer);
    dgn::StoredReader in(body.getPtr(), static_cast<OdUInt32>(body.size()));
    const OdInt16 s = static_cast<OdInt16>(in.u16());
    const OdUInt16 skipped = in.u16();
    if (in.whole()) {
        recordShort = s;
        skipped16 = skipped;
        hasRecordWord = in.left() > 0;
        if (hasRecordWord) {
            // The pair is tried on a copy of the reader. If it does not fit, as in a 7-byte body,
            // the original reader is still whole at offset 4, and the 3 bytes left are kept as
            // tail instead of turning the whole body raw.
            dgn::StoredReader more = in;
            const OdInt32 word = static_cast<OdInt32>(more.u32());
            const OdUInt32 skippedWord = more.u32();
            if (more.whole()) {
                recordWord = word;
                skipped32 = skippedWord;
                in = more;
            } else {
                hasRecordWord = false;
            }
        }
    }
    keepBody(body, in, kept);
    return eOk;
}

void OdDgLevelFilterTableImpl::writeData(OdDgFiler* filer) const {
    if (!kept.raw) {
        filer->writeInt16(recordShort);
        filer->writeInt16(static_cast<OdInt16>(skipped16));
        // The pair is written only when the body held it or setRecordWord asked for it, so a
        // 4-byte body keeps its length.
        if (hasRecordWord) {
            filer->writeInt32(recordWord);
            filer->writeInt32(static_cast<OdInt32>(skipped32));
        }
    }
    writeKept(filer, kept);
}

OdResult OdDgLevelFilterTableImpl::readLinkageData(OdDgFiler* filer) {
    // The base has to run first: it loads the linkages among which the member linkages are then
    // looked up.
    const OdResult result = ETable::readLinkageData(filer);
    for (const dgn::LevelFilterMember& m : readMemberLinkages(*this)) {
        memberDefinitions.push_back(m);
        // Keeps the next id above every id read, whatever their order: starting from 1, the ids 3,
        // 7 and 5 move it to 4, then to 8, and leave it there. The largest 32-bit id is passed
        // over because adding 1 to it would overflow.
        if (m.memberId >= nextMemberId && m.memberId < 0x7FFFFFFF) nextMemberId = m.memberId + 1;
    }
    return result;
}

void OdDgLevelFilterTableImpl::writeLinkageData(OdDgFiler* filer) {
    // Without a change the linkages go out as they were read. The rebuild must come before the
    // base call, which writes the linkages the element holds at that moment.
    if (definitionsDirty) {
        definitionsDirty = false;
        removeLinkagesById(22237);
        for (const dgn::LevelFilterMember& m : memberDefinitions)
            writeMemberLinkage(*this, m.memberId, m.memberType, m.memberName, m.expression);
    }
    ETable::writeLinkageData(filer);
}

// ---- level filter record ----

OdDgLevelFilterTableRecordImpl::OdDgLevelFilterTableRecordImpl() {
    recordType = 95;
    recordSubType = dgn::kLevelFilterTable;
    header().type = 95;
    header().level = dgn::kLevelFilterTable;
    header().flags |= dgn::headerflags::kFlag4000;
}

OdResult OdDgLevelFilterTableRecordImpl::readData(OdDgFiler* filer) {
    // The fields take 16 bytes: two 32-bit words and four 16-bit ones. A shorter body leaves the
    // members as they were and is kept raw.
    const OdBinaryData body = dgn::readRestOfWindow(filer);
    dgn::StoredReader in(body.getPtr(), static_cast<OdUInt32>(body.size()));
    const OdInt32 e = static_cast<OdInt32>(in.u32());
    const OdInt32 ref = static_cast<OdInt32>(in.u32());
    const OdInt16 s1 = static_cast<OdInt16>(in.u16());
    const OdInt16 s2 = static_cast<OdInt16>(in.u16());
    const OdUInt16 f = in.u16();
    const OdUInt16 skipped = in.u16();
    if (in.whole()) {
        entryId = e;
        referencedFilterId = ref;
        recordShort1 = s1;
        recordShort2 = s2;
        filterFlags = f;
        skipped16 = skipped;
    }
    keepBody(body, in, kept);
    return eOk;
}

void OdDgLevelFilterTableRecordImpl::writeData(OdDgFiler* filer) const {
    if (!kept.raw) {
        filer->writeInt32(entryId);
        filer->writeInt32(referencedFilterId);
        filer->writeInt16(recordShort1);
        filer->writeInt16(recordShort2);
        filer->writeInt16(static_cast<OdInt16>(filterFlags));
        filer->writeInt16(static_cast<OdInt16>(skipped16));
    }
    writeKept(filer, kept);
}

OdResult OdDgLevelFilterTableRecordImpl::readLinkageData(OdDgFiler* filer) {
    const OdResult result = OdDgTableRecordImpl::readLinkageData(filer);
    // What is read here carries ids and expressions but, as written by writeLinkageData, no names
    // and type 0. Those arrive with synchronize, once the record can reach its table.
    for (const dgn::LevelFilterMember& m : readMemberLinkages(*this)) members.push_back(m);
    return result;
}

void OdDgLevelFilterTableRecordImpl::writeLinkageData(OdDgFiler* filer) {
    if (membersDirty) {
        membersDirty = false;
        removeLinkagesById(22237);
        // Only members with an expression are stored, without name and type, because the table's
        // definitions supply both. A record with 39 members and two expressions therefore writes
        // two linkages, and emptying an expression removes its linkage.
        for (const dgn::LevelFilterMember& m : members)
            if (!m.expression.isEmpty()) writeMemberLinkage(*this, m.memberId, 0, OdString(), m.expression);
    }
    OdDgTableRecordImpl::writeLinkageData(filer);
}

// Gives the record its members when it gets an owner; before that synchronize has no table to read
// and returns at once.
void OdDgLevelFilterTableRecordImpl::ownerChanged() { synchronize(); }

// Rebuilds the members from the table's definitions and lays the record's own expressions over
// them by id. With definitions 1, 2 and 4 and expressions on 2 and 3, the result is members 1, 2
// and 4, where 2 keeps its expression and that of 3 is dropped.
void OdDgLevelFilterTableRecordImpl::synchronize() {
    const OdDgElementId owner = ownerId();
    if (owner.isNull()) return;
    OdDgElementPtr element = owner.openElement(OdDg::kForRead);
    if (!element) return;
    // An owner that cannot be opened is tolerated, but one of another class is an error.
    if (!OdDgLevelFilterTable::cast(element.get())) throw OdError(eNotThatKindOfClass);
    const auto* table = dynamic_cast<const OdDgLevelFilterTableImpl*>(element->impl());
    if (!table) return;
    // The copy is needed because the next line overwrites the members, and with them the
    // expressions still to be carried over.
    const std::vector<dgn::LevelFilterMember> old = members;
    members = table->memberDefinitions;
    for (const dgn::LevelFilterMember& m : old) {
        if (m.expression.isEmpty()) continue;
        bool kept = false;
        for (dgn::LevelFilterMember& now : members)
            if (now.memberId == m.memberId) {
                now.expression = m.expression;
                kept = true;
                break;
            }
        // Only a dropped expression makes the stored linkages outdated. One carried over keeps its
        // id and text, so new names, types or order from the table need no rewrite of the record.
        if (!kept) membersDirty = true;
    }
}

// ---- public record ----

OdDgLevelFilterTableRecordImpl* OdDgLevelFilterTableRecord::filter() const {
    return static_cast<OdDgLevelFilterTableRecordImpl*>(impl());
}
OdUInt32 OdDgLevelFilterTableRecord::getEntryId() const { return filter()->getEntryId(); }
OdInt32 OdDgLevelFilterTableRecord::getReferencedFilterId() const { return filter()->referencedFilterId; }
void OdDgLevelFilterTableRecord::setReferencedFilterId(OdInt32 id) { filter()->referencedFilterId = id; }
// A stored 0 is reported as 1, but the field itself stays 0 and is written back so.
OdInt16 OdDgLevelFilterTableRecord::getRecordShort2() const {
    return filter()->recordShort2 == 0 ? OdInt16(1) : filter()->recordShort2;
}
void OdDgLevelFilterTableRecord::setRecordShort2(OdInt32 value) {
    // Only the low 16 bits are kept: 65537 is stored as 1, and 65536 as 0, which the getter then
    // reports as 1.
    filter()->recordShort2 = static_cast<OdInt16>(value & 0xFFFF);
}
bool OdDgLevelFilterTableRecord::getFilterFlag() const { return (filter()->filterFlags & 1u) != 0; }
void OdDgLevelFilterTableRecord::setFilterFlag(bool on) {
    // Bit 0 alone is replaced; the other 15 bits keep what was read.
    filter()->filterFlags = static_cast<OdUInt16>((filter()->filterFlags & ~1u) | (on ? 1u : 0u));
}
// Bounds the index of the getters below. Past the end they return an empty text or type 0, which a
// caller cannot tell from a member that really holds these values.
OdUInt32 OdDgLevelFilterTableRecord::getMemberCount() const { return static_cast<OdUInt32>(filter()->members.size()); }
OdString OdDgLevelFilterTableRecord::getMemberName(OdUInt32 index) const {
    const auto& m = filter()->members;
    return index < m.size() ? m[index].memberName : OdString();
}
OdInt32 OdDgLevelFilterTableRecord::getMemberType(OdUInt32 index) const {
    const auto& m = filter()->members;
    return index < m.size() ? m[index].memberType : 0;
}
OdString OdDgLevelFilterTableRecord::getMemberExpression(OdUInt32 index) const {
    const auto& m = filter()->members;
    return index < m.size() ? m[index].expression : OdString();
}
// The comparison is exact and the first match wins. An empty result means either no such member or
// a member without an expression.
OdString OdDgLevelFilterTableRecord::getMemberExpressionByName(const OdString& name) const {
    for (const auto& m : filter()->members)
        if (m.memberName == name) return m.expression;
    return OdString();
}
// The text reaches the linkages only at the next write, through the dirty flag. An empty text is
// accepted and clears the member's expression.
bool OdDgLevelFilterTableRecord::setMemberExpression(OdUInt32 index, const OdString& text) {
    auto& m = filter()->members;
    if (index >= m.size()) return false;
    m[index].expression = text;
    filter()->membersDirty = true;
    return true;
}
// Returns the number of members changed, 1 or 0: the search stops at the first match.
int OdDgLevelFilterTableRecord::setMemberExpressionByName(const OdString& name, const OdString& text) {
    for (auto& m : filter()->members)
        if (m.memberName == name) {
            m.expression = text;
            filter()->membersDirty = true;
            return 1;
        }
    return 0;
}
bool OdDgLevelFilterTableRecord::testElement(OdRxObject* element) const {
    if (element) element->release();
    return true;
}

// ---- public table ----

OdDgLevelFilterTableImpl* OdDgLevelFilterTable::filters() const {
    return static_cast<OdDgLevelFilterTableImpl*>(impl());
}

// Has to follow every change to the definitions, since the records hold copies of them. The
// records are opened for writing because synchronize replaces their members; one that does not
// open is skipped, and one of another class stops the loop with an error.
void OdDgLevelFilterTable::synchronizeAll() {
    for (OdDbStub* member : recordIds()) {
        const OdDgElementId id(member);
        OdDgElementPtr element = id.openElement(OdDg::kForWrite);
        if (!element) continue;
        if (!OdDgLevelFilterTableRecord::cast(element.get())) throw OdError(eNotThatKindOfClass);
        static_cast<OdDgLevelFilterTableRecordImpl*>(element->impl())->synchronize();
    }
}

// All checks come before the first change, so a refused record keeps its entry id and the table
// its contents.
void OdDgLevelFilterTable::add(OdDgElement* record) {
    assertWriteEnabled();
    OdDgLevelFilterTableRecord* filter = OdDgLevelFilterTableRecord::cast(record);
    if (!filter) throw OdError(eNotThatKindOfClass);
    const OdString name = filter->getName();
    if (name.isEmpty()) throw OdError(eEmptyRecordName);
    if (!getAt(name).isNull()) throw OdError(eDuplicateRecordName);
    // Takes the lowest free entry id, replacing any the record brought along: with 1, 2 and 4
    // taken it gets 3.
    OdUInt32 entry = 1;
    while (!getAt(entry).isNull()) ++entry;
    static_cast<OdDgLevelFilterTableRecordImpl*>(filter->impl())->setEntryId(entry);
    OdDgTable::add(record);
    // Runs after the base add because synchronize does nothing for a record without an owner.
    static_cast<OdDgLevelFilterTableRecordImpl*>(filter->impl())->synchronize();
}

void OdDgLevelFilterTable::createDefaults() {
    assertWriteEnabled();
    OdDgLevelFilterTableImpl* t = filters();
    // Replaces every definition and restarts the ids at 1. Expressions already in the records
    // survive by id alone: one on id 5 now belongs to the fifth default member, and one on an id
    // above 39 is dropped by the synchronisation below.
    t->memberDefinitions.clear();
    t->nextMemberId = 1;
    t->definitionsDirty = true;
    t->setStringLinkage(1, OdString(u"level-filter"));
    for (const dgn::DefaultFilterMember& m : dgn::kDefaultFilterMembers) {
        t->memberDefinitions.push_back({t->nextMemberId++, m.type, OdString(m.name), OdString()});
    }
    // Once for all 39: each addition would synchronise the records with the same outcome.
    synchronizeAll();
}

// Returns false and changes nothing when the name is taken. A type outside 16 bits throws, even
// before the write check.
bool OdDgLevelFilterTable::addMemberDefinition(const OdString& name, OdInt32 type) {
    checkMemberType(type);
    assertWriteEnabled();
    if (getMemberIdByName(name) != 0) return false;
    OdDgLevelFilterTableImpl* t = filters();
    // The counter only moves forward here, so a removed definition's id is not given to the next
    // one added: after removing member 39 of the defaults, the new one is 40. Matching by id would
    // otherwise hand it expressions meant for the old member.
    t->memberDefinitions.push_back({t->nextMemberId++, type, name, OdString()});
    t->definitionsDirty = true;
    synchronizeAll();
    return true;
}

bool OdDgLevelFilterTable::removeMemberDefinition(const OdString& name) {
    assertWriteEnabled();
    auto& defs = filters()->memberDefinitions;
    for (auto it = defs.begin(); it != defs.end(); ++it)
        if (it->memberName == name) {
            defs.erase(it);
            filters()->definitionsDirty = true;
            // Drops the expressions the records held for this id. Adding the name again does not
            // bring them back, as it gets a new id.
            synchronizeAll();
            return true;
        }
    return false;
}

OdUInt32 OdDgLevelFilterTable::getMemberDefinitionCount() const {
    return static_cast<OdUInt32>(filters()->memberDefinitions.size());
}

// The type is assigned only on success; after false the caller's variable is unchanged.
bool OdDgLevelFilterTable::getMemberTypeByName(const OdString& name, OdInt32& type) const {
    for (const auto& d : filters()->memberDefinitions)
        if (d.memberName == name) {
            type = d.memberType;
            return true;
        }
    return false;
}

bool OdDgLevelFilterTable::getMemberDefinition(OdUInt32 index, OdString& name, OdInt32& type) const {
    const auto& defs = filters()->memberDefinitions;
    if (index >= defs.size()) return false;
    name = defs[index].memberName;
    type = defs[index].memberType;
    return true;
}

bool OdDgLevelFilterTable::setMemberTypeByName(const OdString& name, OdInt32 type) {
    checkMemberType(type);
    assertWriteEnabled();
    for (auto& d : filters()->memberDefinitions)
        if (d.memberName == name) {
            // The id stays, so the records keep their expressions for this member and pick up the
            // new type in synchronizeAll.
            d.memberType = type;
            filters()->definitionsDirty = true;
            synchronizeAll();
            return true;
        }
    return false;
}

bool OdDgLevelFilterTable::setMemberDefinition(OdUInt32 index, const OdString& name, OdInt32 type) {
    checkMemberType(type);
    assertWriteEnabled();
    auto& defs = filters()->memberDefinitions;
    if (index >= defs.size()) return false;
    // A renamed definition keeps its id, and the expressions follow it to the new name.
    defs[index].memberName = name;
    defs[index].memberType = type;
    filters()->definitionsDirty = true;
    synchronizeAll();
    return true;
}

OdInt32 OdDgLevelFilterTable::getRecordWord() const { return filters()->recordWord; }
void OdDgLevelFilterTable::setRecordWord(OdInt32 value) {
    assertWriteEnabled();
    filters()->recordWord = value;
    // Makes writeData include the pair from now on: a body read with 4 bytes grows to 12, the word
    // followed by the second, skipped one.
    filters()->hasRecordWord = true;
}

// The result 0 stands for "no such name", which addMemberDefinition relies on; ids given out by
// createDefaults start at 1.
OdInt32 OdDgLevelFilterTable::getMemberIdByName(const OdString& name) const {
    for (const auto& d : filters()->memberDefinitions)
        if (d.memberName == name) return d.memberId;
    return 0;
}

OdString OdDgLevelFilterTable::getName() const { return filters()->getStringLinkage(1); }

// ---- dictionary ----

OdResult OdDgDictionaryTableImpl::readData(OdDgFiler* filer) {
    // The fields take 12 bytes: two 16-bit words and a 64-bit handle. A shorter body is kept raw
    // and the members are left alone.
    const OdBinaryData body = dgn::readRestOfWindow(filer);
    dgn::StoredReader in(body.getPtr(), static_cast<OdUInt32>(body.size()));
    const OdInt16 a = static_cast<OdInt16>(in.u16());
    const OdInt16 b = static_cast<OdInt16>(in.u16());
    const OdUInt64 h = in.u64();
    if (in.whole()) {
        recordShort1 = a;
        recordShort2 = b;
        recordHandle = h;
    }
    keepBody(body, in, kept);
    return eOk;
}

void OdDgDictionaryTableImpl::writeData(OdDgFiler* filer) const {
    if (!kept.raw) {
        filer->writeInt16(recordShort1);
        filer->writeInt16(recordShort2);
        filer->writeInt64(static_cast<OdInt64>(recordHandle));
    }
    writeKept(filer, kept);
}

OdResult OdDgDictionaryTableRecordImpl::readData(OdDgFiler* filer) {
    const OdBinaryData body = dgn::readRestOfWindow(filer);
    dgn::StoredReader in(body.getPtr(), static_cast<OdUInt32>(body.size()));
    const OdUInt64 h = in.u64();
    // The 8-byte handle is taken only when complete; a shorter body would otherwise replace it
    // with a partly read value.
    if (in.whole()) targetHandle = h;
    keepBody(body, in, kept);
    return eOk;
}

void OdDgDictionaryTableRecordImpl::writeData(OdDgFiler* filer) const {
    if (!kept.raw) filer->writeInt64(static_cast<OdInt64>(targetHandle));
    writeKept(filer, kept);
}

// ---- ACS ----

OdDgACSImpl::OdDgACSImpl() {
    recordType = 5;
    recordSubType = 3;
    header().type = 5;
    header().level = 3;
}

OdResult OdDgACSImpl::readData(OdDgFiler* filer) {
    const OdBinaryData body = dgn::readRestOfWindow(filer);
    dgn::StoredReader in(body.getPtr(), static_cast<OdUInt32>(body.size()));
    // The fields take 104 bytes: nine reals of the rotation row by row, three of the origin, then
    // the flags and three more 16-bit words. writeData must keep exactly this order.
    OdGeMatrix3d m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.entry[r][c] = rawReal(in);
    OdGePoint3d o;
    o.x = rawReal(in);
    o.y = rawReal(in);
    o.z = rawReal(in);
    const OdUInt16 f = in.u16();
    OdUInt16 w[3];
    for (OdUInt16& v : w) v = in.u16();
    // All members are set together or not at all, so a truncated body never leaves a new rotation
    // beside an old origin.
    if (in.whole()) {
        rotation = m;
        origin = o;
        flags = f;
        std::memcpy(words, w, sizeof words);
    }
    keepBody(body, in, kept);
    return eOk;
}

void OdDgACSImpl::writeData(OdDgFiler* filer) const {
    if (!kept.raw) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) writeRawReal(filer, rotation.entry[r][c]);
        writeRawReal(filer, origin.x);
        writeRawReal(filer, origin.y);
        writeRawReal(filer, origin.z);
        filer->writeInt16(static_cast<OdInt16>(flags));
        for (OdUInt16 v : words) filer->writeInt16(static_cast<OdInt16>(v));
    }
    writeKept(filer, kept);
}

OdResult OdDgACSImpl::scaleBy(double factor) {
    // Only the origin is a position and scales; the rotation stays. A factor of 1000 moves an
    // origin of (1, 2, 3) to (1000, 2000, 3000) with the axes unchanged.
    origin.x *= factor;
    origin.y *= factor;
    origin.z *= factor;
    return eOk;
}

OdDgACSImpl* OdDgACS::acs() const { return static_cast<OdDgACSImpl*>(impl()); }
OdString OdDgACS::getName() const { return acs()->getStringLinkage(1); }
// The name lives in string linkage 1 and the description in string linkage 2, outside the fixed
// body, so both can change even when that body is kept raw.
void OdDgACS::setName(const OdString& name) {
    assertWriteEnabled();
    acs()->setStringLinkage(1, name);
}
OdString OdDgACS::getDescription() const { return acs()->getStringLinkage(2); }
void OdDgACS::setDescription(const OdString& text) {
    assertWriteEnabled();
    acs()->setStringLinkage(2, text);
}
OdGePoint3d OdDgACS::getOrigin() const { return acs()->origin; }
void OdDgACS::setOrigin(const OdGePoint3d& origin) {
    assertWriteEnabled();
    acs()->origin = origin;
}
OdGeMatrix3d OdDgACS::getRotation() const { return acs()->rotation; }
void OdDgACS::setRotation(const OdGeMatrix3d& rotation) {
    assertWriteEnabled();
    acs()->rotation = rotation;
}
// The low three bits hold the type plus 1, so flags of 0 read as -1 and the range is -1 to 6.
OdInt32 OdDgACS::getType() const { return static_cast<OdInt32>(acs()->flags & 7u) - 1; }
void OdDgACS::setType(OdInt32 type) {
    assertWriteEnabled();
    // Replaces the three type bits and keeps the upper 13: flags 0x0012 with type 2 become 0x0013.
    // The mask wraps values outside -1 to 6, so 7 is stored as 0 and reads back as -1.
    acs()->flags = static_cast<OdUInt16>(((type + 1) & 7) | (acs()->flags & 0xFFF8u));
}
