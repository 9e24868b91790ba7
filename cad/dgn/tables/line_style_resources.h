#pragma once
// Line style resources: the data blocks a line style definition keeps its geometry in (stroke
// patterns, compounds of other definitions, symbols on strokes, point symbols) and the opaque
// block of a kind the library does not know. The same block sits inside a definition record of a
// design and as one resource of a resource file.
//
// Every count read from a block is checked against the bytes the block and the filer have left
// before anything is allocated: a count that does not fit (or reads negative) is refused with
// OdError 5, so a hostile count never becomes a large allocation.

#include <memory>
#include <vector>

#include "cadkit/array.h"
#include "../classes/rx_family.h"
#include "../file/filer.h"

namespace dgn {

// Type codes of references between definitions: four characters, the first in the top byte.
constexpr OdUInt32 kTypeV8PointSymbol = 0x6C385053;  // l8PS
constexpr OdUInt32 kTypeV7PointSymbol = 0x6C735053;  // lsPS
constexpr OdUInt32 kTypeCompound = 0x6C734C53;       // lsLS
constexpr OdUInt32 kTypeLinePoint = 0x6C734C50;      // lsLP
constexpr OdUInt32 kTypeLineCode = 0x6C734C43;       // lsLC
constexpr OdUInt32 kTypeNames = 0x6C734E4D;          // lsNM

// Resource kinds that index the resource map: 1 V8 point symbol, 2 V7 point symbol, 3 compound,
// 4 line point, 5 line code; 0 no reference, -1 unknown. The resource type numbers 3 and 4 are
// taken as the codes of their kinds.
int rscKindOfTypeCode(OdUInt32 typeCode);

// The item count of an array member, in the 16 bits a record keeps it in.
template <class Array>
OdUInt16 arrayCount16(const Array& items) {
    return static_cast<OdUInt16>(items.size());
}

// The glyph of a point symbol, made when the line style resource map is loaded: bit 1 of `flags`
// a symbol that is one text element, drawn as `text`; bit 2 a shape of the map's symbol font,
// `code` its character. The same fields make the placement of one symbol on a line, where bit 0
// comes from the symbol entry and `textStyleId` names the style it is drawn with.
struct SymbolGlyph {
    double scale = 0.0;
    double angle = 0.0;  // radians
    OdUInt16 flags = 0;
    OdUInt16 code = 0;
    double x = 0.0, y = 0.0;
    OdString text;
    OdDbStub* textStyleId = nullptr;
};

// The three fields every known kind begins with, carried unchanged.
struct LineStyleHead {
    OdUInt8 keptBlock[128] = {};
    OdInt64 keptLong = 0;
    OdInt32 keptInt1 = 0;
};

}  // namespace dgn

class OdDgLineStyleResource : public OdRxObject {
    ODDG_RX_FAMILY(OdDgLineStyleResource, IFACE)
    // Reads the block of `dataSize` bytes at the filer's position; the filer ends at the block's
    // end. OdError 5 for a block its counts do not fit in.
    virtual void readResource(OdDgFiler* filer, OdUInt32 dataSize) = 0;
    virtual void writeResource(OdDgFiler* filer) const = 0;
    virtual OdUInt16 getResourceType() const = 0;
    // The bytes writeResource produces.
    virtual OdUInt32 getResourceSize() const = 0;
};
typedef OdSmartPtr<OdDgLineStyleResource> OdDgLineStyleResourcePtr;

class OdDgPointSymbolResource : public OdDgLineStyleResource {
    ODDG_RX_FAMILY(OdDgPointSymbolResource, COUNTED)
    void readResource(OdDgFiler* filer, OdUInt32 dataSize) override;
    // The fields, then the symbol data with its size (a zero size with its eight placeholder bytes
    // when there is none), so that a symbol keeps its drawing.
    void writeResource(OdDgFiler* filer) const override;
    OdUInt16 getResourceType() const override { return 1; }
    OdUInt32 getResourceSize() const override;

    double getScale() const { return scale; }
    OdUInt64 getSymbolCellId() const { return symbolCellId; }
    void getSymbolData(OdBinaryData& out) const { out = symbolData; }

    dgn::LineStyleHead head;
    OdInt32 keptInt2 = 0;
    OdGePoint3d rangeLow, rangeHigh, keptPoint;
    double scale = 1.0;
    double keptReals[12] = {};
    OdInt32 keptInt3 = 0;
    OdBinaryData symbolData;
    OdUInt64 symbolCellId = 0;  // run-time: from the owning record's references
    // Run-time, for the symbols of a resource file, set while the map is loaded and only read
    // afterwards: the glyph (none until made, made once) and the symbol's elements as V8 element
    // records without their first four bytes (V7 data converted), from which a drawing makes the
    // symbol's cell.
    std::shared_ptr<const dgn::SymbolGlyph> glyph;
    OdBinaryData drawnRecords;
};
typedef OdSmartPtr<OdDgPointSymbolResource> OdDgPointSymbolResourcePtr;

struct OdDgCompoundComponentEntry {
    OdInt32 type = 0;
    OdInt32 id = 0;
    OdInt32 keptInts[4] = {};
    double offset = 0.0;
    OdInt64 keptLongs[3] = {};
    OdUInt64 definitionId = 0;  // run-time

    int getComponentKind() const { return dgn::rscKindOfTypeCode(static_cast<OdUInt32>(type)); }
    OdInt32 getId() const { return id; }
    void setId(OdInt32 value) { id = value; }
    double getOffset() const { return offset; }
    OdUInt64 getDefinitionId() const { return definitionId; }
};

class OdDgCompoundLineStyleResource : public OdDgLineStyleResource {
    ODDG_RX_FAMILY(OdDgCompoundLineStyleResource, COUNTED)
    void readResource(OdDgFiler* filer, OdUInt32 dataSize) override;
    void writeResource(OdDgFiler* filer) const override;
    OdUInt16 getResourceType() const override { return 2; }
    OdUInt32 getResourceSize() const override { return 176 + 56 * static_cast<OdUInt32>(components.size()); }

    OdUInt32 getComponentCount() const { return static_cast<OdUInt32>(components.size()); }
    bool getComponent(OdUInt32 index, OdDgCompoundComponentEntry& out) const;
    bool setComponent(OdUInt32 index, const OdDgCompoundComponentEntry& entry);

    dgn::LineStyleHead head;
    OdInt32 keptInts[8] = {};
    std::vector<OdDgCompoundComponentEntry> components;
};
typedef OdSmartPtr<OdDgCompoundLineStyleResource> OdDgCompoundLineStyleResourcePtr;

struct OdDgLineCodeStroke {
    double length = 0.0;
    double valueA = 0.0;
    double valueB = 0.0;
    OdInt32 keptInts[5] = {};
    OdUInt8 strokeFlags = 0;
    OdUInt8 modeFlags = 0;
    OdUInt8 modeByte = 0;
    OdUInt8 keptByte = 0;

    double getLength() const { return length; }
    bool isDash() const { return (strokeFlags & 0x01) != 0; }
    bool strokeBit(int bit) const { return ((strokeFlags >> bit) & 1) != 0; }
    OdUInt32 getModeValue() const { return modeFlags & 0x03u; }
    bool modeBit(int bit) const { return ((modeFlags >> bit) & 1) != 0; }
};

class OdDgLineCodeResource : public OdDgLineStyleResource {
    ODDG_RX_FAMILY(OdDgLineCodeResource, COUNTED)
    void readResource(OdDgFiler* filer, OdUInt32 dataSize) override;
    void writeResource(OdDgFiler* filer) const override;
    OdUInt16 getResourceType() const override { return 3; }
    OdUInt32 getResourceSize() const override { return 208 + 48 * static_cast<OdUInt32>(strokes.size()); }

    OdUInt32 getStrokeCount() const { return static_cast<OdUInt32>(strokes.size()); }
    bool getStroke(OdUInt32 index, OdDgLineCodeStroke& out) const;
    double getPatternReal() const { return patternReal; }
    OdInt32 getPatternInt() const { return patternInt; }
    bool optionBit(int bit) const { return ((static_cast<OdUInt32>(options) >> bit) & 1) != 0; }

    dgn::LineStyleHead head;
    OdInt32 keptInt2 = 0;
    double patternReal = 0.0;
    double keptReals[5] = {};
    OdInt32 options = 0;
    OdInt32 patternInt = 0;
    OdInt32 keptInt3 = 0;
    std::vector<OdDgLineCodeStroke> strokes;
};
typedef OdSmartPtr<OdDgLineCodeResource> OdDgLineCodeResourcePtr;

struct OdDgLinePointSymbolEntry {
    OdInt32 symbolType = 0;
    OdInt32 symbolId = 0;
    OdUInt16 strokeNumber = 0;
    OdUInt16 symbolFlags = 0;
    OdInt32 keptInt = 0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    double keptReals1[3] = {};
    double angle = 0.0;  // degrees
    double keptReals2[3] = {};
    OdUInt64 definitionId = 0;  // run-time

    int getSymbolKind() const { return dgn::rscKindOfTypeCode(static_cast<OdUInt32>(symbolType)); }
    OdInt32 getSymbolId() const { return symbolId; }
    void setSymbolId(OdInt32 value) { symbolId = value; }
    OdUInt32 getMode() const { return symbolFlags & 0x03u; }
    bool flagBit(int bit) const { return ((symbolFlags >> bit) & 1) != 0; }
    double getAngleRadians() const { return angle * 3.141592653589793 / 180.0; }
};

class OdDgLinePointResource : public OdDgLineStyleResource {
    ODDG_RX_FAMILY(OdDgLinePointResource, COUNTED)
    void readResource(OdDgFiler* filer, OdUInt32 dataSize) override;
    void writeResource(OdDgFiler* filer) const override;
    OdUInt16 getResourceType() const override { return 4; }
    OdUInt32 getResourceSize() const override { return 168 + 88 * static_cast<OdUInt32>(symbols.size()); }

    OdUInt32 getSymbolCount() const { return static_cast<OdUInt32>(symbols.size()); }
    bool getSymbol(OdUInt32 index, OdDgLinePointSymbolEntry& out) const;
    bool setSymbol(OdUInt32 index, const OdDgLinePointSymbolEntry& entry);
    int getBaseKind() const { return dgn::rscKindOfTypeCode(static_cast<OdUInt32>(baseType)); }
    OdInt32 getBaseId() const { return baseId; }
    void setBaseId(OdInt32 value) { baseId = value; }
    OdUInt64 getBaseDefinitionId() const { return baseDefinitionId; }

    dgn::LineStyleHead head;
    OdInt32 keptInt2 = 0;
    double keptReal = 0.0;
    OdInt32 baseType = 0;
    OdInt32 baseId = 0;
    OdInt32 keptInt3 = 0;
    std::vector<OdDgLinePointSymbolEntry> symbols;
    OdUInt64 baseDefinitionId = 0;  // run-time
};
typedef OdSmartPtr<OdDgLinePointResource> OdDgLinePointResourcePtr;

// A kind the library does not know: its bytes, kept as they are.
class OdDgLineStyleUnknownResource : public OdDgLineStyleResource {
    ODDG_RX_FAMILY(OdDgLineStyleUnknownResource, COUNTED)
    void readResource(OdDgFiler* filer, OdUInt32 dataSize) override;
    void writeResource(OdDgFiler* filer) const override;
    OdUInt16 getResourceType() const override { return type; }
    // The byte count in the 16 bits a record keeps; a record refuses to write a longer block.
    OdUInt32 getResourceSize() const override { return dgn::arrayCount16(rawData); }
    // The whole byte count, for the record's check.
    OdUInt32 byteCount() const { return static_cast<OdUInt32>(rawData.size()); }

    OdUInt16 type = 0;
    OdBinaryData rawData;
};
typedef OdSmartPtr<OdDgLineStyleUnknownResource> OdDgLineStyleUnknownResourcePtr;

namespace dgn {
// 1 point symbol, 2 compound, 3 line code, 4 line point; null for any other type.
OdDgLineStyleResourcePtr createResourceOfType(OdUInt16 type);
OdDgLineStyleResourcePtr createUnknownResource(OdUInt16 type);
}  // namespace dgn
