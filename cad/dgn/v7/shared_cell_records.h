#pragma once
// Shared cells: a definition (type 34) holds its components once, an instance (type 35) places it
// by name with an origin, a transformation and override flags. Both records keep the element's
// bytes as every raw record does (`body`: word 18 to the element's end, linkages included), so
// that a read record is written back byte for byte, and decode their fields from those bytes,
// never past the element's data (the linkages are not read as fields). A record changed through
// its setters, or made by `Create`, re-encodes `body` from its fields (refreshBody), in the form
// its reader reads.
//
// Bodies, from byte 36 of the element; int32 values little-endian, longs high word first,
// coordinates in units of resolution over the stream's divisor:
//   definition: component words (word), an unused long, class word, levels (four words), range
//     low and high (three int32 each, also in 2D), the transformation (3D nine D-floats row by
//     row; 2D four D-floats, then 40 bytes skipped), origin (three int32), an unused int32, the
//     name (six bytes, a zero byte ends it early) and the name extension (bytes up to a zero);
//   instance: flags word, an unused long, class word, levels, range (six longs), the
//     transformation as above, the origin (three int32, or a 12-byte association point when flag
//     bit 6 is set), an unused int32, the definition's name and name extension as above. A vertex
//     linkage counting one vertex adds its fractions to the origin.
// The association id of an instance is its association linkage's, as for any displayable
// element: the body has no field for it.

#include <array>

#include "in_stream.h"
#include "records.h"

class CIsffOutStream;

class I_dgSharedCellDef {
public:
    virtual OdString getName() const = 0;
    virtual OdGePoint3d getOrigin() const = 0;
    // The range the body holds (the element header's range is I_dgElemHeader::getRange).
    virtual void getCellRange(OdGePoint3d& low, OdGePoint3d& high) const = 0;
    virtual OdUInt64 getLevels() const = 0;
    virtual void getTransformation(double m[3][3]) const = 0;
    virtual void setCellRange(const OdGePoint3d& low, const OdGePoint3d& high) = 0;
    virtual void setLevels(OdUInt64 levels) = 0;
    virtual void setName(const OdString& name) = 0;
    virtual void setTransformation(const double m[3][3]) = 0;
    virtual void setOrigin(const OdGePoint3d& origin) = 0;
    virtual OdString getNameExtension() const = 0;

protected:
    ~I_dgSharedCellDef() = default;
};

class I_dgSharedCellInst {
public:
    // The origin record; answers whether it is an association point (flag bit 6).
    virtual bool getOrigin(DG_ASSOC_POINT& origin) const = 0;
    virtual OdString getName() const = 0;
    virtual void getCellRange(OdGePoint3d& low, OdGePoint3d& high) const = 0;
    virtual OdUInt16 getClass() const = 0;
    virtual void setClass(OdUInt16 value) = 0;
    virtual OdUInt64 getLevels() const = 0;
    virtual void getTransformation(double m[3][3]) const = 0;
    virtual bool getFlagBit3() const = 0;
    virtual bool getFlagBit0() const = 0;
    virtual bool getFlagBit5() const = 0;
    virtual bool getFlagBit4() const = 0;
    virtual bool getFlagBit2() const = 0;
    virtual bool getFlagBit1() const = 0;
    virtual bool isOriginAssociated() const = 0;
    // `associated` 1 sets flag bit 6, any other value clears it.
    virtual void setOrigin(const DG_ASSOC_POINT& origin, int associated) = 0;
    virtual void setName(const OdString& name) = 0;
    virtual void setCellRange(const OdGePoint3d& low, const OdGePoint3d& high) = 0;
    virtual void setLevels(OdUInt64 levels) = 0;
    virtual void setTransformation(const double m[3][3]) = 0;
    virtual void setFlagBit0(bool on) = 0;
    virtual void setFlagBit3(bool on) = 0;
    virtual void setFlagBit5(bool on) = 0;
    virtual void setFlagBit4(bool on) = 0;
    virtual OdString getNameExtension() const = 0;

protected:
    ~I_dgSharedCellInst() = default;
};

namespace dgn7 {
// The width of the name field of both bodies.
constexpr int kSharedCellNameWidth = 6;
// The bytes of either body's fields up to its name extension, the name included: a body whose
// data holds fewer is refused.
constexpr OdUInt32 kSharedCellFieldBytes = 134;
// The buffer the components of a definition made from a cell are copied through.
constexpr OdUInt32 kSharedCellCopyBytes = 65535;
}  // namespace dgn7

// The fields both bodies share, as decoded.
struct CIsffSharedCellFields {
    OdInt32 unusedLong = 0;
    OdUInt16 classWord = 0;
    OdUInt64 levels = 0;  // the four level words, the first in the low 16 bits
    OdGePoint3d rangeLow, rangeHigh;
    double transformation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    OdInt32 unusedInt32 = 0;
    OdString name;           // up to six characters
    OdString nameExtension;  // the bytes after the name up to a zero byte
    // The name followed by the extension, as conversions and look-ups take it.
    OdString fullName() const;
};

class CIsffSharedCellDef : public CIsffRawComplex, public I_dgSharedCellDef {
public:
    using CIsffRawComplex::CIsffRawComplex;
    void* getTypeInterface() override { return static_cast<I_dgSharedCellDef*>(this); }

    OdString getName() const override { return fields.name; }
    OdGePoint3d getOrigin() const override { return origin; }
    void getCellRange(OdGePoint3d& low, OdGePoint3d& high) const override;
    OdUInt64 getLevels() const override { return fields.levels; }
    void getTransformation(double m[3][3]) const override;
    void setCellRange(const OdGePoint3d& low, const OdGePoint3d& high) override;
    void setLevels(OdUInt64 levels) override;
    // Up to six characters go into the name, the rest into the name extension.
    void setName(const OdString& name) override;
    void setTransformation(const double m[3][3]) override;
    void setOrigin(const OdGePoint3d& value) override;
    OdString getNameExtension() const override { return fields.nameExtension; }

    // Encodes `body` from the fields (the linkages kept at its end), in units of resolution.
    void refreshBody();

    bool threeD = false;  // the design's dimension, which the transformation's form follows
    OdUInt16 componentWords = 0;
    CIsffSharedCellFields fields;
    OdGePoint3d origin;
};

class CIsffSharedCellInst : public CIsffRawElement, public I_dgSharedCellInst {
public:
    using CIsffRawElement::CIsffRawElement;
    void* getTypeInterface() override { return static_cast<I_dgSharedCellInst*>(this); }

    bool getOrigin(DG_ASSOC_POINT& out) const override;
    OdString getName() const override { return fields.name; }
    void getCellRange(OdGePoint3d& low, OdGePoint3d& high) const override;
    OdUInt16 getClass() const override { return fields.classWord; }
    void setClass(OdUInt16 value) override;
    OdUInt64 getLevels() const override { return fields.levels; }
    void getTransformation(double m[3][3]) const override;
    bool getFlagBit3() const override { return (flags & 0x08) != 0; }
    bool getFlagBit0() const override { return (flags & 0x01) != 0; }
    bool getFlagBit5() const override { return (flags & 0x20) != 0; }
    bool getFlagBit4() const override { return (flags & 0x10) != 0; }
    bool getFlagBit2() const override { return (flags & 0x04) != 0; }
    bool getFlagBit1() const override { return (flags & 0x02) != 0; }
    bool isOriginAssociated() const override { return (flags & 0x40) != 0; }
    void setOrigin(const DG_ASSOC_POINT& value, int associated) override;
    void setName(const OdString& name) override;
    void setCellRange(const OdGePoint3d& low, const OdGePoint3d& high) override;
    void setLevels(OdUInt64 levels) override;
    void setTransformation(const double m[3][3]) override;
    void setFlagBit0(bool on) override { setFlag(0x01, on); }
    void setFlagBit3(bool on) override { setFlag(0x08, on); }
    void setFlagBit5(bool on) override { setFlag(0x20, on); }
    void setFlagBit4(bool on) override { setFlag(0x10, on); }
    OdString getNameExtension() const override { return fields.nameExtension; }

    void refreshBody();

    bool threeD = false;
    OdUInt16 flags = 0;
    CIsffSharedCellFields fields;
    DG_ASSOC_POINT originRecord;
    // The origin's 12 bytes as read (an association point's record when flag bit 6 is set).
    std::array<OdUInt8, 12> originBytes{};
    // What the vertex linkage added to the origin's point (the bytes hold the point without it).
    OdGeVector3d vertexOffset;

private:
    void setFlag(OdUInt16 bit, bool on);
};

// The fields from `body` (its data before the linkages): error 46 when the fixed fields run past
// it; a name extension without its zero byte ends at the data's end.
void decodeSharedCellDef(CIsffSharedCellDef& record, bool threeD, double divisor);
void decodeSharedCellInst(CIsffSharedCellInst& record, bool threeD, double divisor);

// The fields in the readers' layout (coordinates × out.scale), without the linkages.
void encodeSharedCellDefBody(CIsffOutStream& out, const CIsffSharedCellDef& record);
void encodeSharedCellInstBody(CIsffOutStream& out, const CIsffSharedCellInst& record);

// The read loop's readers, after the element header: the display header, the bytes kept, the
// fields decoded; a definition then reads its components up to its component words. An instance
// whose data is too short for its fields is null: its body is refused.
std::unique_ptr<CRecHeader> readSharedCellDefinition(CIsffInStream& stream, OdUInt16 word);
std::unique_ptr<CRecHeader> readSharedCellInstance(CIsffInStream& stream, OdUInt16 word);

// The records `Create` makes for types 34 and 35: level 1, deleted until the caller clears the
// bit, class word 1, levels 1; a definition has properties 0x0200. The body is encoded.
std::unique_ptr<CRecHeader> makeSharedCellRecord(int type);

// The body of I_dgRecordsList::createSharedCellDefinition: a definition made from a cell library
// header (1), a cell (2) or a definition (34), appended to `list`; null for another record. Its
// name is the source's without trailing blanks; its levels, range and class word sum up the
// source and all its components; the components are copies, written through a buffer of
// kSharedCellCopyBytes (in the design's dimension, scale 100000) and read back. Components that do
// not fit are error 46, and nothing is appended.
I_dgSharedCellDef* createSharedCellDefinitionFrom(CIsffRecordsList& list, I_dgRecHeader* record);
