#pragma once
// Levels: the level record (CDGLevel under OdDgLevelTableRecord) with its record block, its
// material and true-colour linkages and the layer traits it hands to drawing; the level table
// (CDGLevelTable under OdDgLevelTable) with its own block, renumbering add and default level; and
// the level mask index table with its records.

#include <map>
#include <vector>

#include "cm_color.h"
#include "table.h"

class OdGiDrawableTraits;

namespace dgn::levelflags {
constexpr OdUInt16 kOverrideColor = 0x0001;
constexpr OdUInt16 kOverrideLineStyle = 0x0002;
constexpr OdUInt16 kOverrideLineWeight = 0x0004;
constexpr OdUInt16 kOverrideMaterial = 0x0008;  // also the fill colour override
constexpr OdUInt16 kDisplayed = 0x0020;
constexpr OdUInt16 kPlotted = 0x0040;
constexpr OdUInt16 kUsed = 0x0200;
constexpr OdUInt16 kBit10 = 0x0400;
constexpr OdUInt16 kFrozen = 0x4000;
constexpr OdUInt16 kNew = kDisplayed | kPlotted | kUsed;
}  // namespace dgn::levelflags

namespace dgn {
// The string ids of a level's linkages.
constexpr OdUInt32 kLevelDescriptionString = 2;
constexpr OdUInt32 kLevelTrueColorString = 67;
constexpr OdUInt32 kLevelElementMaterialString = 71;
constexpr OdUInt32 kLevelOverrideMaterialString = 72;
// The default level's entry id; never given to another level.
constexpr OdUInt32 kDefaultLevelEntryId = 64;

// A material assignment of a level (kept in memory, never written).
struct LevelMaterialAssignment {
    OdInt32 assignmentNumber = 0;
    OdString materialName;
};

// Splits a material text into palette and name: two quoted words give both, one quoted word the
// name, a text without quotes is all name.
void splitMaterialText(const OdString& text, OdString& palette, OdString& name);
// Three decimal numbers separated by white space (a true colour's text), as "%d %d %d" scans them.
bool scanTrueColorText(const OdString& text, long long out[3]);
// The text written for a palette and name: both quoted, separated by a space; empty when both are.
OdString joinMaterialText(const OdString& palette, const OdString& name);
}  // namespace dgn

// ---- the level record ----

class CDGLevel : public OdDgTableRecordImpl {
public:
    CDGLevel();

    // The name lives in string linkage 1.
    OdString getName() const override { return getStringLinkage(1); }
    void setName(const OdString& name) override { setStringLinkage(1, name); }
    OdUInt32 getEntryId() const override { return static_cast<OdUInt32>(entryId); }
    void setEntryId(OdUInt32 value) override { entryId = static_cast<OdInt32>(value); }

    // The 64-byte fixed block, the 64-bit word when 8 bytes are left, then every byte left kept
    // verbatim. Written back as read: the 64-bit word only when the block held it (or it is no
    // longer 0), so a 64- or 70-byte block keeps its length; a new level writes all 72 bytes.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // The base's linkages, then the true colour of string 67 and the materials of strings 71 and
    // 72 and of the internal material linkages (kind 0 element, kind 1 override; the last wins).
    OdResult readLinkageData(OdDgFiler* filer) override;
    // Strings 71 and 72 and the internal material linkages rebuilt from the fields, then the base.
    // String 67 is left as read.
    void writeLinkageData(OdDgFiler* filer) override;

private:
    // Writes the material text of `stringId` from the palette and the name.
    void keepOrJoinMaterialText(OdUInt32 stringId, const OdString& palette, const OdString& name);

public:
    // The body is read field by field: no raw body is kept.
    OdResult setData(const OdUInt8*, OdUInt32) override { return eNotApplicable; }

    // Counts an element arriving on (true) or leaving (false) the level; bit 9 follows the count.
    void countUse(bool arriving);

    OdInt32 entryId = 0;
    OdInt32 recordWord1 = -1;
    OdInt16 recordShort = 2;
    OdUInt16 flags = dgn::levelflags::kNew;
    OdInt32 recordWord2 = -1;
    OdInt32 overrideLineStyle = 0;
    OdInt32 overrideLineWeight = 0;
    OdInt32 overrideColor = 0;
    OdInt32 overrideFillColor = 0;
    OdInt32 elementLineStyle = 0;
    OdInt32 elementLineWeight = 0;
    OdInt32 elementColor = 0;
    OdInt32 elementFillColor = 0;
    OdInt32 recordWord3 = 0;
    OdInt32 displayPriority = 0;
    OdInt32 recordWord4 = 0;
    OdInt32 number = 0;
    OdInt64 recordLong = 0;
    bool hasRecordLong = true;
    OdBinaryData tailBytes;
    OdUInt64 elementMaterialId = 0;
    OdUInt64 overrideMaterialId = 0;
    OdString elementMaterialPalette;
    OdString elementMaterialName;
    OdString overrideMaterialPalette;
    OdString overrideMaterialName;
    bool hasTrueColor = false;
    OdDgCmColor trueColor;
    std::vector<dgn::LevelMaterialAssignment> materialAssignments;
    OdInt32 usageCount = 0;

private:
    void readMaterialLinkages();
};

class OdDgLevelTableRecord : public OdDgTableRecord {
    ODDG_RX_FAMILY(OdDgLevelTableRecord, ELEM)
    DGN_ELEMENT_PAIR(95, 1)

    // Colours: the colour object's index (16 bits) in and out.
    void getElementColor(OdCmColorBase& color) const;
    void setElementColor(const OdCmColorBase& color);
    OdUInt32 getElementColorIndex() const;
    void setElementColorIndex(OdUInt32 index);
    OdInt32 getElementLineStyleEntryId() const;
    void setElementLineStyleEntryId(OdInt32 style);
    OdUInt32 getElementLineWeight() const;
    void setElementLineWeight(OdUInt32 weight);
    void getOverrideColor(OdCmColorBase& color) const;
    void setOverrideColor(const OdCmColorBase& color);
    OdUInt32 getOverrideColorIndex() const;
    void setOverrideColorIndex(OdUInt32 index);
    OdInt32 getOverrideLineStyleEntryId() const;
    void setOverrideLineStyleEntryId(OdInt32 style);
    OdUInt32 getOverrideLineWeight() const;
    void setOverrideLineWeight(OdUInt32 weight);
    bool getUseOverrideColorFlag() const;
    void setUseOverrideColorFlag(bool on);
    bool getUseOverrideLineStyleFlag() const;
    void setUseOverrideLineStyleFlag(bool on);
    bool getUseOverrideLineWeightFlag() const;
    void setUseOverrideLineWeightFlag(bool on);
    bool getUseOverrideMaterialFlag() const;
    void setUseOverrideMaterialFlag(bool on);
    bool getIsDisplayedFlag() const;
    void setIsDisplayedFlag(bool on);
    // These three change the flags without the write check.
    void setIsPlotFlag(bool on);
    void setFlagBit10(bool on);
    void setIsFrozenFlag(bool on);
    bool getIsPlotFlag() const;
    bool getIsFrozenFlag() const;
    OdString getDescription() const;
    // An empty text removes the description.
    void setDescription(const OdString& text);
    OdInt32 getLevelOption() const;
    void setLevelOption(OdInt32 option);
    // The stored thousandths divided by 1000 toward zero; the setter clamps to -500..500.
    OdInt32 getPriority() const;
    void setPriority(OdInt32 priority);
    OdUInt32 getLevelEntryId() const;
    OdInt32 getLevelCode() const;
    void setLevelCode(OdInt32 code);

    // Materials: the id of the stored handle (null outside a database or for handle 0); setting
    // keeps a material record's handle and name with an empty palette, anything else clears all.
    OdDgElementId getElementMaterialId() const;
    void setElementMaterial(const OdDgElementId& id);
    OdString getElementMaterialName() const;
    void setElementMaterialName(const OdString& name);
    OdString getElementMaterialPalette() const;
    void setElementMaterialPalette(const OdString& palette);
    OdDgElementId getOverrideMaterialId() const;
    void setOverrideMaterial(const OdDgElementId& id);
    OdString getOverrideMaterialName() const;
    void setOverrideMaterialName(const OdString& name);
    OdString getOverrideMaterialPalette() const;
    void setOverrideMaterialPalette(const OdString& palette);

    // The material assignments; an index past the end reads {0, ""} and changes nothing.
    OdUInt32 getItemCount() const;
    dgn::LevelMaterialAssignment getItem(OdUInt32 index) const;
    void setItem(OdUInt32 index, const dgn::LevelMaterialAssignment& item);
    void addItem(const dgn::LevelMaterialAssignment& item);
    void removeItem(OdUInt32 index);

    bool hasRgbColor() const;
    OdCmEntityColor getRgbColor() const;

    // Off, frozen and plottable as the kit's layer flags, and to layer traits the element colour
    // as an RGB colour (none for index 0xFFFFFFFF).
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override;
    // False while any override flag is set: such a level depends on the view.
    bool subWorldDraw(OdGiWorldDraw* worldDraw) const override;

    CDGLevel* level() const;
};
typedef OdSmartPtr<OdDgLevelTableRecord> OdDgLevelTableRecordPtr;

// ---- the level table ----

class CDGLevelTable : public ETable {
public:
    CDGLevelTable() { presetTable(dgn::kLevelTable, 0, 0); }

    // Two 16-bit words, the reference handle and two reals: 28 bytes.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    bool acceptsClass(const OdRxClass* cls) const override;

    // The first record of that number; the null id when none.
    OdDgElementId getAtNumber(OdUInt32 number) const;
    // Largest entry id but the default level's (unsigned); 0 without others.
    OdUInt32 getMaxEntryIdExceptDefault() const;
    // Largest level number (unsigned); 0 for an empty table.
    OdUInt32 getMaxNumber() const;
    // The level "Default", entry id 64 and number 0, added without the checks of add.
    void addDefaultRecords();

    OdInt16 recordShort1 = 0;
    OdInt16 recordShort2 = 0;
    OdUInt64 referenceHandle = 0;
    double recordDouble1 = 0.0;
    double recordDouble2 = 0.0;
};

class OdDgLevelTable : public OdDgTable {
    ODDG_RX_FAMILY(OdDgLevelTable, ELEM)
    DGN_ELEMENT_PAIR(96, 1)

    // Write check; 63 for another class, 106 for an empty name, 104 for a name taken. An entry id
    // of 0 or one taken becomes the largest but the default level's plus 1 (65 instead of 64);
    // a number of 0 or one taken becomes the entry id, or the largest number plus 1 when that is
    // taken too.
    void add(OdDgElement* record, bool skipMaskUpdate = false);
    OdDgElementId getAtNumber(OdUInt32 number) const;
    void addDefaultRecords();
};
typedef OdSmartPtr<OdDgLevelTable> OdDgLevelTablePtr;

// ---- the level mask index table ----

class OdDgLevelMaskIndexTableRecordImpl : public OdDgTableRecordImpl {
public:
    OdString getName() const override { return getStringLinkage(1); }
    void setName(const OdString& name) override { setStringLinkage(1, name); }
    // The mask index and three words read and dropped; written as the index and three zeros.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult setData(const OdUInt8*, OdUInt32) override { return eNotApplicable; }
};

class OdDgLevelMaskIndexTableRecord : public OdDgTableRecord {
    ODDG_RX_FAMILY(OdDgLevelMaskIndexTableRecord, ELEM)
    DGN_ELEMENT_PAIR(95, 19)
    OdUInt32 getMaskIndex() const;
    void setMaskIndex(OdUInt32 index);
};
typedef OdSmartPtr<OdDgLevelMaskIndexTableRecord> OdDgLevelMaskIndexTableRecordPtr;

class OdDgLevelMaskIndexTableImpl : public ETable {
public:
    OdDgLevelMaskIndexTableImpl() { presetTable(dgn::kLevelMaskIndexTable, 0, 0); }
    // Three words, the second the highest index.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // The index of the name (exact), 0 when no record carries it; the map is rebuilt when dirty.
    OdUInt32 getMaskIndexByName(const OdString& name);

    OdUInt32 maxMaskIndex = 0;
    std::map<OdString, OdUInt32> nameMap;
    bool nameMapDirty = true;
};

class OdDgLevelMaskIndexTable : public OdDgTable {
    ODDG_RX_FAMILY(OdDgLevelMaskIndexTable, ELEM)
    DGN_ELEMENT_PAIR(96, 19)
    OdUInt32 getMaxMaskIndex() const;
    // Write check, then the value as given.
    void setMaxMaskIndex(OdUInt32 index);
    // Write check; 63 for another class, 106 empty name, 104 name taken, 30 index taken (nothing
    // changes); raises the highest index and marks the name map.
    void addIndexRecord(OdDgElement* record);
    OdUInt32 getMaskIndexByName(const OdString& name) const;

private:
    OdDgLevelMaskIndexTableImpl* maskTable() const;
};
typedef OdSmartPtr<OdDgLevelMaskIndexTable> OdDgLevelMaskIndexTablePtr;
