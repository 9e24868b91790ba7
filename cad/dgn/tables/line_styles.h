#pragma once
// Line styles: the definition record (a name, one resource and its references), the line style
// record (entry id, name, the definition by handle or by name) with the attribute step that hands
// a sink its dashes, and the two tables: the line style table with its ten built-in styles and the
// records it makes for resource-file styles, and the definition table.

#include <vector>

#include "cadkit/gi_traits.h"
#include "line_style_resources.h"
#include "table.h"

namespace dgn {
// The built-in entry ids beside 0 to 7.
constexpr OdUInt32 kLineStyleByLevel = 0x7FFFFFFF;
constexpr OdUInt32 kLineStyleByCell = 0x7FFFFFFE;
// What the attribute step answers beside the kit's by-cell, by-level and continuous flags.
constexpr OdUInt32 kLineStyleNotConverted = 0x100000;
constexpr OdUInt32 kLineStyleScaled = 0x80000;
// Entry ids of records made for resource-file styles: the map's value plus this.
constexpr OdUInt32 kRscEntryIdBase = 0xFF00;

// The strokes of a built-in style 1 to 7: lengths, positive a dash, 0 a dot, negative a gap.
struct BuiltInLineStyle {
    const double* strokes;
    int count;
    double patternLength;
};
// Styles 1 to 7; null for any other number.
const BuiltInLineStyle* builtInLineStyle(OdUInt32 number);
// The second value of every built-in stroke.
constexpr double kBuiltInStrokeWidth = 0.06179526174844955;

// The design's point symbol text styles, each made when still missing, answering the plain one:
// the style the one text of a symbol's cell is drawn with, in place of the design's active text
// settings. The line style drawing has them made before it places its first symbol. Installed by
// the DGN module (the styles' symbol font is built above the tables); null without it.
typedef OdDbStub* (*SymbolTextStyleSource)(OdDgDatabase* database);
SymbolTextStyleSource& symbolTextStyleSource();
}  // namespace dgn

// ---- definitions ----

class OdDgLineStyleDefTableRecordImpl : public OdDgTableRecordImpl {
public:
    OdDgLineStyleDefTableRecordImpl();

    // The record format: kept values, resource type, 64-unit name, reference count, resource
    // size, the resource block, the references and a 28-byte tail when exactly 28 bytes are left.
    // OdError 5 for a reference count or resource size the bytes left cannot hold.
    OdResult readData(OdDgFiler* filer) override;
    // OdError 5 for a resource block over 65,535 bytes or more than 65,535 references, which the
    // 16-bit fields cannot state; nothing is written then.
    void writeData(OdDgFiler* filer) const override;

    OdString getName() const override { return name; }
    // Names of 64 units or more keep their first 63.
    void setName(const OdString& text) override;
    OdUInt32 getEntryId() const override { return 0xFFFFFFFFu; }
    void setEntryId(OdUInt32) override {}

    void setResourceType(OdUInt16 type);
    // The reference list into the resource's run-time handles, and back.
    void distributeReferences();
    void gatherReferences();
    // The non-zero run-time handles of the resource, in reference-list order.
    std::vector<OdUInt64> referencedHandles() const;

    OdInt32 keptInts[8] = {};
    OdInt16 keptShort1 = 0;
    OdString name;
    OdInt16 keptShort2 = 0;
    OdDgLineStyleResourcePtr resource;
    std::vector<OdUInt64> references;
    OdUInt8 trailingBlock[28] = {};
};

class OdDgLineStyleDefTableRecord : public OdDgTableRecord {
    ODDG_RX_FAMILY(OdDgLineStyleDefTableRecord, ELEM)
    DGN_ELEMENT_PAIR(95, 8)
    // 0xFFFF without a resource.
    OdUInt16 getResourceType() const;
    OdDgLineStyleResourcePtr getResource() const;
    // A new record with a resource of that type (none for a type other than 1 to 4).
    static OdSmartPtr<OdDgLineStyleDefTableRecord> createForResourceType(OdUInt16 type);
    OdDgLineStyleDefTableRecordImpl* defImpl() const;
};
typedef OdSmartPtr<OdDgLineStyleDefTableRecord> OdDgLineStyleDefTableRecordPtr;

// ---- line style records ----

class OdDgLineStyleTableRecordImpl : public OdDgTableRecordImpl {
public:
    OdDgLineStyleTableRecordImpl();
    ~OdDgLineStyleTableRecordImpl() override;

    // The 192-byte body (bytes after it kept as read); OdError 5 for a shorter one.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;

    OdString getName() const override { return name; }
    void setName(const OdString& text) override { name = text; }
    OdUInt32 getEntryId() const override { return entryId; }
    void setEntryId(OdUInt32 value) override { entryId = value; }

    bool refersToElement() const { return (recordFlags & 1u) != 0; }
    OdUInt32 unitsMode() const { return unitsWord & 3u; }

    // The plain pattern: built once from the definition; false when there is none.
    bool preparePlainDashes() const;
    // The components for the DGN traits; false when the definition gave none.
    bool prepareComponents(OdArray<OdGiDgLinetypeItem>& out, double& length) const;
    // The attribute step.
    OdUInt32 setAttributes(OdGiDrawableTraits* traits) const;

    OdInt32 stored1 = 0, stored2 = 0;
    OdInt16 stored3 = 0, stored4 = 0;
    OdUInt16 recordFlags = 0;
    OdInt16 stored5 = 0;
    OdInt32 stored6 = 0, stored7 = 0, stored8 = 0, stored9 = 0;
    OdUInt32 unitsWord = 0;
    OdInt32 stored10 = 0, stored11 = 0, stored12 = 0;
    OdUInt64 definitionHandle = 0;
    OdInt16 definitionType = 0;
    OdInt16 stored13 = 0;
    OdUInt32 entryId = 0;
    OdString name;
    OdBinaryData tailBytes;

    mutable bool converted = false;
    mutable std::vector<double> plainDashes;
    // The symbols the plain pattern's dashes carry, by dash.
    struct DashSymbol {
        std::size_t dash = 0;
        OdDgElementId cell;
        double x = 0.0, y = 0.0, rotation = 0.0, scale = 1.0;
    };
    mutable std::vector<DashSymbol> plainSymbols;
    // A symbol cell in no database, bound to an id of the record's own (the record frees it).
    OdDgElementId bindSymbolCell(OdDgElement* cell) const;
    mutable std::vector<OdDbStub*> symbolStubs;
    mutable double patternLength = 0.0;
    mutable std::vector<OdGiDgLinetypeItem> components;
    OdUInt8 scaleOption = 1;
    mutable bool conversionEmpty = false;
};

class OdDgLineStyleTableRecord : public OdDgTableRecord {
    ODDG_RX_FAMILY(OdDgLineStyleTableRecord, ELEM)
    DGN_ELEMENT_PAIR(95, 7)
    void setRefersToElement(bool on);
    void setUnitsMode(OdUInt32 mode);
    void setDefinitionId(const OdDgElementId& id);
    void setDefinitionType(OdInt16 type);
    // After the write check: string linkage 3 (an empty text removes it).
    void setResourceInfo(const OdString& text);
    OdString getResourceInfo() const;
    OdUInt64 getDefinitionHandle() const;
    OdInt16 getDefinitionType() const;
    OdUInt32 getEntryId() const;
    bool getRefersToElement() const;
    OdUInt32 getUnitsMode() const;
    // The plain pattern the record draws with (empty for continuous).
    std::vector<double> getDashes(double* patternLength = nullptr) const;
    OdDgLineStyleTableRecordImpl* styleImpl() const;

    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override;
    bool subWorldDraw(OdGiWorldDraw* worldDraw) const override;
};
typedef OdSmartPtr<OdDgLineStyleTableRecord> OdDgLineStyleTableRecordPtr;

// ---- the tables ----

class OdDgLineStyleTableImpl : public ETable {
public:
    OdDgLineStyleTableImpl();
    ~OdDgLineStyleTableImpl() override;

    // The record collection, then the resource-file records, then the built-in styles (0 to 7,
    // by level, by cell; any other number below 0x80000000 the built-in 0); the null id above.
    OdDgElementId getAt(OdUInt32 entryId) const override;
    using ETable::getAt;

    OdDgElementId findRscEntryByName(const OdString& name) const;
    OdDgElementId findRscEntryByNumber(OdUInt32 number) const;
    // The record of a resource-file style, made on first request; null without such a name (by
    // name: also for the map's value 0).
    OdDgElementId rscStyle(const OdString& name, bool byPosition);
    OdDgElementId builtIn(OdUInt32 entryId) const;

private:
    void makeBuiltIns() const;
    OdDbStub* makeStub(OdDbHandle handle, OdDgElement* record) const;

    mutable std::vector<OdDbStub*> standardIds_;  // 0-7, by level, by cell
    std::vector<OdDbStub*> rscEntryIds_;
    mutable std::vector<OdDbStub*> ownStubs_;
};

class OdDgLineStyleDefTableImpl : public ETable {
public:
    OdDgLineStyleDefTableImpl();
    // Definitions and the cells that draw point symbols.
    bool acceptsClass(const OdRxClass* cls) const override;
};

class OdDgLineStyleTable : public OdDgTable {
    ODDG_RX_FAMILY(OdDgLineStyleTable, ELEM)
    DGN_ELEMENT_PAIR(96, 7)
    OdDgElementId getAtEntryId(OdUInt32 entryId) const;
    // The number of names of the resource map.
    OdUInt32 getRscStyleCount() const;
    OdDgElementId getRscStyle(const OdString& name);
    OdDgElementId getRscStyleAt(OdUInt32 position);
    // Write check; 63 for a record that is no line style, 106 for an empty name, 104 for a name
    // the table holds; then the record takes the smallest free entry number from 8 (0 to 7 are
    // the built-in styles) and joins the table. Nothing changes on an error.
    void add(OdDgElement* record);
    // The value the process's line style resource map keeps for the module; 0 without a map.
    OdUInt32 getResourceValue() const;
};
typedef OdSmartPtr<OdDgLineStyleTable> OdDgLineStyleTablePtr;

class OdDgLineStyleDefTable : public OdDgTable {
    ODDG_RX_FAMILY(OdDgLineStyleDefTable, ELEM)
    DGN_ELEMENT_PAIR(96, 8)
};
typedef OdSmartPtr<OdDgLineStyleDefTable> OdDgLineStyleDefTablePtr;
