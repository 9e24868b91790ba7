/*
 * Holds attribute linkages as typed objects and declares the way from bytes to objects and back.
 * parseLinkages appends the linkages it finds to a CAttribList, findLinkage picks one out, and
 * writeLinkages turns the list into bytes again. What a lookup gives is a CBaseAttrib pointer, so
 * a caller casts it to its kind before using that kind's own fields. Styles and patterns also
 * answer through abstract interfaces, which lets a multiline hand them out while it keeps
 * ownership.
 */
#pragma once
// Attribute linkages: the tagged records at the end of a displayable element (fill colour, pattern,
// custom line style, association id, text options, vertex fractions, database keys and data this
// library does not interpret).

#include <cstdint>
#include <memory>
#include <vector>

#include "cadkit/Kit.h"

class CIsffOutStream;

namespace dgn7 {
// User ids of the linkage kinds this library reads.
constexpr OdUInt16 kFillLinkage = 65;
constexpr OdUInt16 kVertexLinkage = 20905;
constexpr OdUInt16 kCustStyleLinkage = 31225;
constexpr OdUInt16 kPatternLinkage = 32040;
constexpr OdUInt16 kAssocLinkage = 32047;
constexpr OdUInt16 kTextLinkage = 32980;
// Flag byte bit of a user-data linkage; without it the linkage is a database linkage.
constexpr OdUInt8 kUserDataFlag = 0x10;
}  // namespace dgn7

// Header fields shared by the linkage kinds. In a first word of 0x1007 the low byte is the count,
// 7, and the high byte the flags, 0x10; the user id is the word after it.
class CBaseAttrib {
public:
    // Leaves hasSize false, so the base bodyWords answers 1 and wordCount carries no meaning.
    CBaseAttrib() = default;
    CBaseAttrib(OdUInt8 wordCount, OdUInt8 linkFlags, OdUInt16 userId)
        : linkFlags(linkFlags), wordCount(wordCount), userId(userId), hasSize(true) {}
    virtual bool isDatabaseLinkage() const { return false; }
    // Virtual because CAttribList destroys the derived linkages through base pointers.
    virtual ~CBaseAttrib() = default;
    // Words of the linkage before padding, its two header words included.
    virtual OdUInt8 bodyWords() const { return hasSize ? wordCount : 1; }
    virtual bool isUnknown() const { return false; }

    OdUInt8 linkFlags = 0;
    // For a linkage this is the count of words after the first: an 8-word fill has 7 here. A
    // pattern read from a multiline holds its record's whole length instead, first word included.
    OdUInt8 wordCount = 0;
    OdUInt16 userId = 0;
    bool hasSize = false;
};

class CFillAttrib : public CBaseAttrib {
public:
    using CBaseAttrib::CBaseAttrib;
    // Two header words, the words 1 and 0x0802, and the colour make 5; the writer pads them with
    // zeros to 8.
    OdUInt8 bodyWords() const override { return 5; }
    OdUInt8 fillColor = 0;
};

struct CVertexFraction {
    OdInt16 x = 0, y = 0, z = 0;
};

// Sub-unit parts of vertex coordinates, one entry per vertex from the first vertex on. There may
// be fewer entries than vertices, so test an index against fractions.size() before using it.
class CVertexAttrib : public CBaseAttrib {
public:
    using CBaseAttrib::CBaseAttrib;
    OdArray<CVertexFraction> fractions;
    // Entries, not the count word of the file: a count word of 4 in 2D gives 2 here. A count
    // beyond the linkage is cut to what it holds, and a negative one becomes 0.
    OdInt16 vertexCount = 0;
    OdUInt16 fractionFlags = 0;
};

// View of a custom line style without its linkage header. The protected, non-virtual destructor
// keeps a holder of this pointer from deleting an object that its list or multiline owns.
class I_dgCustStyleAttrib {
public:
    virtual OdInt32 getStyleNumber() const = 0;
    virtual void setStyleNumber(OdInt32 value) = 0;
    virtual OdUInt32 getModifiers() const = 0;
    virtual void setModifiers(OdUInt32 value) = 0;
    // The width, scale and phase getters refer to the live field, so a later setter call shows
    // through a reference kept from here.
    virtual const double& getStartWidth() const = 0;
    virtual void setStartWidth(double value) = 0;
    virtual const double& getEndWidth() const = 0;
    virtual void setEndWidth(double value) = 0;
    virtual const double& getStyleScale() const = 0;
    virtual void setStyleScale(double value) = 0;
    virtual const double& getPhase() const = 0;
    virtual void setPhase(double value) = 0;

protected:
    ~I_dgCustStyleAttrib() = default;
};

class CCustStyleAttrib : public CBaseAttrib, public I_dgCustStyleAttrib {
public:
    using CBaseAttrib::CBaseAttrib;
    OdUInt8 bodyWords() const override;

    OdInt32 getStyleNumber() const override { return styleNumber; }
    void setStyleNumber(OdInt32 value) override { styleNumber = value; }
    OdUInt32 getModifiers() const override { return modifiers; }
    void setModifiers(OdUInt32 value) override { modifiers = value; }
    const double& getStartWidth() const override { return startWidth; }
    void setStartWidth(double value) override { startWidth = value; }
    const double& getEndWidth() const override { return endWidth; }
    void setEndWidth(double value) override { endWidth = value; }
    const double& getStyleScale() const override { return styleScale; }
    void setStyleScale(double value) override { styleScale = value; }
    const double& getPhase() const override { return phase; }
    void setPhase(double value) override { phase = value; }

    OdInt32 styleNumber = 0;
    // Bits in memory order, not file order: file bits 16 and 19 to 22 sit here as 0 and 3 to 6,
    // while file bit 0 sits as bit 16. A file value of 0x00090000 is thus held as 0x9.
    OdUInt32 modifiers = 0;
    double startWidth = 0, endWidth = 0, styleScale = 1.0, phase = 0;
    // auxScale comes from a long over the stream's divisor, where styleScale is a stored double: a
    // long of 100 with divisor 4 gives 25.
    double auxValue3 = 0, auxValue4 = 0, auxScale = 1.0, auxPhase = 0;
};

using CIsffMatrix3 = double[3][3];

// View of a pattern without its linkage header; as with the style interface, it cannot be deleted
// through this type.
class I_dgPatternAttrib {
public:
    virtual double getAngle1() const = 0;
    virtual double getAngle2() const = 0;
    virtual OdString getCellName() const = 0;
    virtual OdUInt16 getPatternFlags() const = 0;
    virtual OdUInt16 getSymbology() const = 0;
    virtual OdGePoint3d getOrigin() const = 0;
    virtual const CIsffMatrix3& getRotation() const = 0;
    virtual double getScale() const = 0;
    virtual double getSpace1() const = 0;
    virtual double getSpace2() const = 0;
    virtual double getTolerance() const = 0;
    virtual OdUInt8 getFlags2Byte() const = 0;
    virtual void setAngle1(double value) = 0;
    virtual void setAngle2(double value) = 0;
    virtual void setCellName(const OdString& name) = 0;
    virtual void setPatternFlags(OdUInt16 value) = 0;
    virtual void setSymbology(OdUInt16 value) = 0;
    virtual void setOrigin(const OdGePoint3d& value) = 0;
    virtual void setRotation(const double values[9]) = 0;
    virtual void setScale(double value) = 0;
    virtual void setSpace1(double value) = 0;
    virtual void setSpace2(double value) = 0;
    virtual void setTolerance(double value) = 0;
    virtual void setFlags2Byte(OdUInt8 value) = 0;
    virtual void getUserIdBytes(OdUInt8 bytes[2]) const = 0;

protected:
    ~I_dgPatternAttrib() = default;
};

class CPatternAttrib : public CBaseAttrib, public I_dgPatternAttrib {
public:
    using CBaseAttrib::CBaseAttrib;
    // Declaring this leaves the class without a default constructor: a pattern is built from its
    // three header values or copied. The multiline code copies patterns both when it reads and
    // when it writes them.
    CPatternAttrib(const CPatternAttrib&) = default;
    OdUInt8 bodyWords() const override;

    double getAngle1() const override { return angle1; }
    double getAngle2() const override { return angle2; }
    OdString getCellName() const override;
    OdUInt16 getPatternFlags() const override { return patternFlags; }
    OdUInt16 getSymbology() const override { return symbology; }
    OdGePoint3d getOrigin() const override { return origin; }
    const CIsffMatrix3& getRotation() const override { return rotation; }
    double getScale() const override { return scale; }
    double getSpace1() const override { return space1; }
    double getSpace2() const override { return space2; }
    double getTolerance() const override { return tolerance; }
    OdUInt8 getFlags2Byte() const override { return flags2Byte; }
    // The inline setters store their value and leave patternFlags as it is; the caller sets the
    // flag bits itself.
    void setAngle1(double value) override { angle1 = value; }
    void setAngle2(double value) override { angle2 = value; }
    // A shorter name does not come back exactly: "HATCH" is read back after writing as "HATCH "
    // with a trailing blank.
    void setCellName(const OdString& name) override;
    void setPatternFlags(OdUInt16 value) override { patternFlags = value; }
    void setSymbology(OdUInt16 value) override { symbology = value; }
    void setOrigin(const OdGePoint3d& value) override { origin = value; }
    // The nine values go row by row, so values[3] is rotation[1][0].
    void setRotation(const double values[9]) override;
    void setScale(double value) override { scale = value; }
    void setSpace1(double value) override { space1 = value; }
    void setSpace2(double value) override { space2 = value; }
    void setTolerance(double value) override { tolerance = value; }
    void setFlags2Byte(OdUInt8 value) override { flags2Byte = value; }
    void getUserIdBytes(OdUInt8 bytes[2]) const override;

    OdUInt16 patternFlags = 0, patternFlags2 = 0;
    double space1 = 0, angle1 = 0, space2 = 0, angle2 = 0, scale = 0;
    OdUInt32 cellName = 0;
    OdString cellNameText;
    double tolerance = 0;
    OdUInt16 symbology = 0;
    // Identity until set or read. A 2D linkage carries four entries and leaves [2][2] at 0, so a
    // rotation read from one is not a full 3D identity even when it turns nothing.
    double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    OdGePoint3d origin;
    OdUInt8 flags2Byte = 0;
    double flags2Value = 0;
    OdUInt16 flags2Word = 0;
    OdUInt16 bit13Word = 0;
};

class CAssocAttrib : public CBaseAttrib {
public:
    using CBaseAttrib::CBaseAttrib;
    // Two header words and the id, low word first: 0x5678, 0x1234 is 0x12345678. Four words need
    // no padding.
    OdUInt8 bodyWords() const override { return 4; }
    OdUInt32 associationId = 0;
};

struct DG_TEXT_OPTIONS {
    OdUInt16 textFlags = 0;
    // With flag bits 0 and 1 both set the spacing goes to fixedSpacing, with bit 0 alone to
    // charSpacing. The slant is in degrees, and a stored angle above 90 has 360 taken off: 275
    // becomes -85, 90 stays.
    double charSpacing = 0, fixedSpacing = 0, underlineSpacing = 0, slant = 0;
};

class CTextAttrib : public CBaseAttrib, public DG_TEXT_OPTIONS {
public:
    using CBaseAttrib::CBaseAttrib;
    OdUInt8 bodyWords() const override;
};

class CUnknownAttrib : public CBaseAttrib {
public:
    using CBaseAttrib::CBaseAttrib;
    bool isUnknown() const override { return true; }
    // The bytes after the two header words, padding included: 4 for a 4-word linkage.
    OdArray<OdUInt8> data;
};

class CDMRSAttrib : public CBaseAttrib {
public:
    using CBaseAttrib::CBaseAttrib;
    bool isDatabaseLinkage() const override { return true; }
    // Fixed at 4 words whatever the count byte says; the next linkage starts right after them.
    OdUInt8 bodyWords() const override { return 4; }
    OdUInt16 keyLow = 0, keyHigh = 0;
};

// An element's linkages in file order; the element owns them.
using CAttribList = std::vector<std::unique_ptr<CBaseAttrib>>;

// The first linkage whose user id is `userId` or, with `wantDatabase`, the first database linkage.
CBaseAttrib* findLinkage(const CAttribList& list, OdUInt16 userId, bool wantDatabase = false);

// Splits an attribute area into linkages (appended to `list`). A linkage that runs past the area's
// end, or whose fields would, ends the parsing; the linkages before it stay. `divisor` is the
// stream's scale; `is3d` decides the vertex fraction and pattern rotation forms.
void parseLinkages(const OdUInt8* area, std::size_t size, bool is3d, double divisor, CAttribList& list);

// Writes the linkages in a form parseLinkages reads back as they were.
void writeLinkages(CIsffOutStream& out, const CAttribList& list);
