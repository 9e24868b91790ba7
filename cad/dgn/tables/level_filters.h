#pragma once
// Level filters, the dictionary and registered application tables, and auxiliary coordinate
// systems (ACS, type 5 level 3).
//
// A level filter table defines members (id, type, name); each of its filter records holds one
// expression per member. Both keep their lists in filter member linkages (22237) and rebuild
// those only when a list changed, so a record read and written unchanged keeps its linkages
// byte for byte. Expressions are carried, never evaluated.
//
// Every body here is read whole and parsed from the bytes: a body too short for its fields is
// kept as read and written back unchanged (the fields keep their defaults); words the file holds
// past the fields, and the words the layout marks as unused, are written back as read.

#include <vector>

#include "cadkit/ge_basic.h"
#include "table.h"

namespace dgn {
struct LevelFilterMember {
    OdInt32 memberId = 0;
    OdInt32 memberType = 0;
    OdString memberName;
    OdString expression;
};
// The 39 members a new filter table defines, in order (name, type).
struct DefaultFilterMember {
    const char16_t* name;
    OdInt32 type;
};
extern const DefaultFilterMember kDefaultFilterMembers[39];

// A body parsed from its bytes, or kept whole when too short.
struct KeptBody {
    OdBinaryData bytes;  // the whole body when `raw`, else what followed the fields
    bool raw = false;
};
}  // namespace dgn

// ---- level filters ----

class OdDgLevelFilterTableImpl : public ETable {
public:
    OdDgLevelFilterTableImpl();
    // recordShort and a skipped 16-bit word; then, when bytes are left, recordWord and a skipped
    // 32-bit word.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // The base's linkages, then one definition per filter member linkage (ids at or past
    // nextMemberId move it on). A 22237 linkage that did not read stays a proxy and is skipped.
    OdResult readLinkageData(OdDgFiler* filer) override;
    // While the definitions changed, the 22237 linkages are rebuilt from them; then the base.
    void writeLinkageData(OdDgFiler* filer) override;

    OdInt16 recordShort = 1;
    OdInt32 recordWord = -1;
    std::vector<dgn::LevelFilterMember> memberDefinitions;
    OdInt32 nextMemberId = 1;
    bool definitionsDirty = false;

    OdUInt16 skipped16 = 0;
    OdUInt32 skipped32 = 0;
    bool hasRecordWord = true;
    dgn::KeptBody kept;
};

class OdDgLevelFilterTableRecordImpl : public OdDgTableRecordImpl {
public:
    OdDgLevelFilterTableRecordImpl();
    OdString getName() const override { return getStringLinkage(1); }
    void setName(const OdString& name) override { setStringLinkage(1, name); }
    OdUInt32 getEntryId() const override { return static_cast<OdUInt32>(entryId); }
    void setEntryId(OdUInt32 value) override { entryId = static_cast<OdInt32>(value); }
    // entryId, referencedFilterId (32-bit), recordShort1, recordShort2, filterFlags and a skipped
    // word (16-bit): 16 bytes.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult readLinkageData(OdDgFiler* filer) override;
    // While the members changed, one linkage per member with an expression (id, type 0, no name).
    void writeLinkageData(OdDgFiler* filer) override;
    // Given a table as owner, the members follow its definitions.
    void ownerChanged() override;

    // The members from the owning table's definitions, keeping the expressions whose member id is
    // still defined; dropping one marks the members changed. Nothing without an owner.
    void synchronize();

    OdInt32 entryId = 0;
    OdInt32 referencedFilterId = -1;
    OdInt16 recordShort1 = 0;
    OdInt16 recordShort2 = 1;
    OdUInt16 filterFlags = 0;
    OdUInt16 skipped16 = 0;
    std::vector<dgn::LevelFilterMember> members;
    bool membersDirty = false;
    dgn::KeptBody kept;
};

class OdDgLevelFilterTableRecord : public OdDgTableRecord {
    ODDG_RX_FAMILY(OdDgLevelFilterTableRecord, ELEM)
    DGN_ELEMENT_PAIR(95, 4)
    OdUInt32 getEntryId() const;
    OdInt32 getReferencedFilterId() const;
    void setReferencedFilterId(OdInt32 id);
    // 1 when the stored value is 0.
    OdInt16 getRecordShort2() const;
    void setRecordShort2(OdInt32 value);
    bool getFilterFlag() const;
    void setFilterFlag(bool on);
    OdUInt32 getMemberCount() const;
    // Empty, 0 or empty past the end or for a name no member has.
    OdString getMemberName(OdUInt32 index) const;
    OdInt32 getMemberType(OdUInt32 index) const;
    OdString getMemberExpression(OdUInt32 index) const;
    OdString getMemberExpressionByName(const OdString& name) const;
    bool setMemberExpression(OdUInt32 index, const OdString& text);
    int setMemberExpressionByName(const OdString& name, const OdString& text);
    // Filters are never evaluated: every element passes.
    bool testElement(OdRxObject* element) const;

private:
    OdDgLevelFilterTableRecordImpl* filter() const;
};
typedef OdSmartPtr<OdDgLevelFilterTableRecord> OdDgLevelFilterTableRecordPtr;

class OdDgLevelFilterTable : public OdDgTable {
    ODDG_RX_FAMILY(OdDgLevelFilterTable, ELEM)
    DGN_ELEMENT_PAIR(96, 4)
    // Write check; 63 for another class, 106 for an empty name, 104 for a name in use; the record
    // takes the smallest free entry id from 1 and the table's members.
    void add(OdDgElement* record);
    // The table named "level-filter" with the 39 default members, ids 1 to 39.
    void createDefaults();
    // The three that take a member type refuse one outside 16 bits (-32768 to 32767), which its
    // linkage cannot hold, with OdError 5, nothing changed.
    bool addMemberDefinition(const OdString& name, OdInt32 type);
    bool removeMemberDefinition(const OdString& name);
    OdUInt32 getMemberDefinitionCount() const;
    bool getMemberTypeByName(const OdString& name, OdInt32& type) const;
    bool getMemberDefinition(OdUInt32 index, OdString& name, OdInt32& type) const;
    bool setMemberTypeByName(const OdString& name, OdInt32 type);
    bool setMemberDefinition(OdUInt32 index, const OdString& name, OdInt32 type);
    OdInt32 getRecordWord() const;
    void setRecordWord(OdInt32 value);
    // 0 when no definition has the name.
    OdInt32 getMemberIdByName(const OdString& name) const;
    OdString getName() const;

private:
    OdDgLevelFilterTableImpl* filters() const;
    void synchronizeAll();
};
typedef OdSmartPtr<OdDgLevelFilterTable> OdDgLevelFilterTablePtr;

// ---- dictionary and registered applications ----

class OdDgDictionaryTableImpl : public ETable {
public:
    OdDgDictionaryTableImpl() { presetTable(dgn::kDictionaryTable, 0, 0); }
    // recordShort1, recordShort2 (16-bit), recordHandle (64-bit).
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdInt16 recordShort1 = 0;
    OdInt16 recordShort2 = 0;
    OdUInt64 recordHandle = 0;
    dgn::KeptBody kept;
};

// A record that names one element by its handle.
class OdDgDictionaryTableRecordImpl : public OdDgTableRecordImpl {
public:
    OdString getName() const override { return getStringLinkage(1); }
    void setName(const OdString& name) override { setStringLinkage(1, name); }
    OdUInt32 getEntryId() const override { return 0xFFFFFFFFu; }
    void setEntryId(OdUInt32) override {}
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdUInt64 targetHandle = 0;
    dgn::KeptBody kept;
};

class CDGRegAppTable : public ETable {
public:
    CDGRegAppTable() { presetTable(dgn::kRegAppTable, 0, 0); }
};
// Registered applications have no entry ids: every record reports 0xFFFFFFFF. The record data is
// an opaque block kept verbatim (the raw body).
class CDGRegApp : public OdDgTableRecordImpl {
public:
    OdString getName() const override { return getStringLinkage(1); }
    void setName(const OdString& name) override { setStringLinkage(1, name); }
    OdUInt32 getEntryId() const override { return 0xFFFFFFFFu; }
    void setEntryId(OdUInt32) override {}
};

#define DGN_DECLARE_PLAIN_RECORD(N, S) \
    class N : public OdDgTableRecord { \
        ODDG_RX_FAMILY(N, ELEM)        \
        DGN_ELEMENT_PAIR(95, S)        \
    };                                 \
    typedef OdSmartPtr<N> N##Ptr;
DGN_DECLARE_PLAIN_RECORD(OdDgDictionaryTableRecord, 9)
DGN_DECLARE_PLAIN_RECORD(OdDgRegAppTableRecord, 10)
#undef DGN_DECLARE_PLAIN_RECORD

// ---- auxiliary coordinate systems ----

class OdDgACSImpl : public CDGElementGeneral {
public:
    OdDgACSImpl();
    // Nine doubles of the rotation row by row, the origin, the flags word and three words; the
    // doubles are carried bit for bit.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // The origin scales; rotation and type stay.
    OdResult scaleBy(double factor) override;

    OdGeMatrix3d rotation;
    OdGePoint3d origin{0, 0, 0};
    OdUInt16 flags = 0;  // the type + 1 in the low three bits
    OdUInt16 words[3] = {0, 0, 0};
    dgn::KeptBody kept;
};

class OdDgACS : public OdDgElement {
    ODDG_RX_FAMILY(OdDgACS, ELEM)
    DGN_ELEMENT_PAIR(5, 3)
    OdString getName() const;
    void setName(const OdString& name);
    OdString getDescription() const;
    void setDescription(const OdString& text);
    OdGePoint3d getOrigin() const;
    void setOrigin(const OdGePoint3d& origin);
    OdGeMatrix3d getRotation() const;
    void setRotation(const OdGeMatrix3d& rotation);
    // (flags & 7) - 1: -1 for no type.
    OdInt32 getType() const;
    // The low three bits take (type + 1) & 7; the others stay.
    void setType(OdInt32 type);

private:
    OdDgACSImpl* acs() const;
};
typedef OdSmartPtr<OdDgACS> OdDgACSPtr;
