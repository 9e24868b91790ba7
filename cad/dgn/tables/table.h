#pragma once
// Tables: ETable, the implementation base of the twelve classic tables (a complex element of type
// 96 whose components are table records, plus the raw body the module keeps uninterpreted), the
// record base OdDgTableRecordImpl and the public table and record classes. The record and table
// families replace the thin implementations here with their own as they land: levels and the
// level mask index table (level.h), the colour table element (color_table.h); the font table and
// the text styles are the text area's (text/font_table.h, text/text_style.h).

#include <vector>

#include "cadkit/array.h"
#include "../elements/proxy.h"

namespace dgn {
// The table kinds: the level field of a table's (type 96) and its records' (type 95) header.
enum TableKind : OdUInt32 {
    kLevelTable = 1,
    kFontTable = 2,
    kTextStyleTable = 3,
    kLevelFilterTable = 4,
    kDimStyleTable = 5,
    kMultilineStyleTable = 6,
    kLineStyleTable = 7,
    kLineStyleDefTable = 8,
    kDictionaryTable = 9,
    kRegAppTable = 10,
    kMaterialTable = 18,
    kLevelMaskIndexTable = 19,
};
}  // namespace dgn

// ---- records ----

// Every record's implementation: its name and entry id (kept here until a record family keeps
// them its own way); the body is kept raw until then.
class OdDgTableRecordImpl : public CDGElementUnknown {
public:
    virtual OdString getName() const { return name_; }
    virtual void setName(const OdString& name) { name_ = name; }
    virtual OdUInt32 getEntryId() const { return entryId_; }
    virtual void setEntryId(OdUInt32 entryId) { entryId_ = entryId; }

private:
    OdString name_;
    OdUInt32 entryId_ = 0;
};

// What the dimension style table asks of its records; the dimensions area implements it.
class CDGDimStyleRecordImpl : public OdDgTableRecordImpl {
public:
    virtual OdUInt32 referencedStyleEntryId() const = 0;
};

class OdDgTableRecord : public OdDgElement {
    ODDG_RX_FAMILY(OdDgTableRecord, ABST)
    OdString getName() const;
    // Write check, then the record's name.
    void setName(const OdString& name);
};
typedef OdSmartPtr<OdDgTableRecord> OdDgTableRecordPtr;

#define DGN_DECLARE_RECORD(N, S)       \
    class N : public OdDgTableRecord { \
        ODDG_RX_FAMILY(N, ELEM)        \
        DGN_ELEMENT_PAIR(95, S)        \
    };                                 \
    typedef OdSmartPtr<N> N##Ptr;
DGN_DECLARE_RECORD(OdDgMultilineStyleTableRecord, 6)
#undef DGN_DECLARE_RECORD

// ---- tables ----

class ETable : public CDGComplexGeneral {
public:
    // Type 96 with header flags 0x0400, 0x1000 and 0x4000 cleared (0x2000, complex, stays set).
    ETable();

    // Only table records may be added.
    bool acceptsClass(const OdRxClass* cls) const override;
    // The first record in table order with that entry id or that exact (case-sensitive) name;
    // erased records and other classes are passed over. The null id when none.
    virtual OdDgElementId getAt(OdUInt32 entryId) const;
    virtual OdDgElementId getAt(const OdString& name) const;
    // The largest entry id of the live records; 0 without any.
    virtual OdUInt32 getMaxEntryId() const;

    // The rest of the element body after the common data: read whole, written back unchanged,
    // or as one 32-bit zero when it holds fewer than 4 bytes.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;

    OdBinaryData unknownData;

protected:
    // A concrete table's start: its kind, header flags and preset body.
    void presetTable(OdUInt32 kind, OdUInt16 flags, OdUInt32 zeroBodyBytes);
};

class CDGDimStyleTable : public ETable {
public:
    CDGDimStyleTable() { presetTable(dgn::kDimStyleTable, 0, 28); }
};
class CDGMultiLineStyleTable : public ETable {
public:
    CDGMultiLineStyleTable() { presetTable(dgn::kMultilineStyleTable, dgn::headerflags::kFlag0400, 0); }
};
class OdDgMaterialTableImpl : public ETable {
public:
    OdDgMaterialTableImpl() { presetTable(dgn::kMaterialTable, 0, 28); }
    OdString texts[6];
    OdUInt16 value16 = 0;
    // A database holds two material tables; this marks the second, the palette table, which
    // holds the materials loaded from palette files when a name is first asked for.
    bool isSecond = false;

    // The six environment images (set by a material assignment file), and whether any was given.
    bool hasEnvironment = false;
    OdString environmentFront, environmentBack, environmentLeft, environmentRight, environmentTop, environmentBottom;
    // The palette table's lists: each palette file found (once, by its path) with whether it was
    // loaded, and each material a palette offers.
    struct PaletteFile {
        OdString path;
        bool loaded = false;
    };
    struct PaletteMaterial {
        OdString name;
        OdString path;
    };
    std::vector<PaletteFile> paletteFiles;
    std::vector<PaletteMaterial> paletteMaterials;
};

// The operations every classic table shares.
class OdDgTable : public OdDgElement {
    ODDG_RX_FAMILY(OdDgTable, ABST)
    OdDgElementId getAt(OdUInt32 entryId) const;
    OdDgElementId getAt(const OdString& name) const;
    // Whether the id is one of the table's records, erased ones included.
    bool has(const OdDgElementId& id) const;
    // Write check, then the record is added (no test of its name or entry id); a null record
    // does nothing.
    void add(OdDgElement* record);
    OdUInt32 getMaxEntryId() const;
    // The record ids in table order, erased ones included.
    const dgn::ElementIdList& recordIds() const;

protected:
    ETable* table() const;
};
typedef OdSmartPtr<OdDgTable> OdDgTablePtr;

#define DGN_DECLARE_TABLE(N, S)  \
    class N : public OdDgTable { \
        ODDG_RX_FAMILY(N, ELEM)  \
        DGN_ELEMENT_PAIR(96, S)  \
    };                           \
    typedef OdSmartPtr<N> N##Ptr;
class OdDgDimStyleTable : public OdDgTable {
    ODDG_RX_FAMILY(OdDgDimStyleTable, ELEM)
    DGN_ELEMENT_PAIR(96, 5)
    // Write check; 63 for a record that is no dimension style, 104 for a name the table holds,
    // 5 (with `checkReference`) for a referenced style the table does not hold; then the record
    // takes the smallest free entry id from 1 and joins the table. Nothing changes on an error.
    void add(OdDgElement* record, bool checkReference = true);
};
typedef OdSmartPtr<OdDgDimStyleTable> OdDgDimStyleTablePtr;
DGN_DECLARE_TABLE(OdDgMultilineStyleTable, 6)
DGN_DECLARE_TABLE(OdDgDictionaryTable, 9)
DGN_DECLARE_TABLE(OdDgRegAppTable, 10)
DGN_DECLARE_TABLE(OdDgMaterialTable, 18)
#undef DGN_DECLARE_TABLE

// The families that keep their records' data field by field.
#include "color_table.h"
#include "color_xattributes.h"
#include "level.h"
#include "color_books.h"
#include "environment_map.h"
#include "level_filters.h"
#include "named_groups.h"
#include "line_styles.h"
#include "materials.h"
#include "multiline_style.h"
