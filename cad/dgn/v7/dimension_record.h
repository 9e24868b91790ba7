#pragma once
// V7 dimensions (type 33): the record that keeps the element's bytes and the fields decoded from
// them, behind I_dgDimension.
//
// Body (byte offsets from the element's first byte; the display header ends at 36): the scale
// factor (D-float), spare word and byte, kind, aux byte, point count (byte), option block count
// (word), alternate symbology, secondary unit name (2 bytes), two text values (native longs),
// text codes and flags, format codes B (68) then A (69), display flags, nine geometry values
// (native longs), flags A and B (range longs), the association id (long), the rotation (four
// native longs over 2147483647: a 2 x 2 matrix in 2D, a quaternion in 3D); then 20 bytes a point
// (12-byte association point record, offset, text offset, point flags), the option blocks
// (length in words and type byte, then contents) and the text area up to the element's end.
//
// The record is decoded from `body` and never past the element's end: points, blocks and texts
// the element does not hold are left out and the damage noted (`damage`), so the record is kept
// byte for byte and the conversion decides. A record changed through its setters, or made new,
// holds in `body` its own encoding (the fields, then the linkages kept as read), which reads back
// through the same decoder.

#include <array>
#include <memory>
#include <vector>

#include "v7/in_stream.h"
#include "v7/records.h"

// A dimension point: the decoded association point (the plain form fills only `point`), its
// offset, the offset of its texts in the text area (0xFFFF: none) and its flags.
struct DG_DIM_POINT : DG_ASSOC_POINT {
    double offset = 0;
    OdUInt16 textOffset = 0xFFFF;
    OdUInt16 pointFlags = 0x0080;
};

// Texts 1 to 6 of a point; an absent text is empty.
struct DG_DIM_POINT_TEXTS {
    OdString texts[6];
};

// A terminator: its kind (0-7), then four symbol bytes (kinds other than 2) or the cell name
// (kind 2: at most six characters, zero-ended).
struct DG_DIM_TERMINATOR {
    OdUInt32 kind = 0;
    OdUInt8 symbol[4] = {0, 0, 0, 0};
    char cellName[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

// Text values and codes; `textFlags` packs bits of flags A and B and of the text flags byte.
struct DG_DIM_TEXT_INFO {
    double textValue1 = 0, textValue2 = 0;
    OdUInt8 textCode1 = 0, textCode2 = 0;
    OdUInt32 textFlags = 0;
};

// The option blocks' contents; `optionMask` says which blocks are there.
struct DG_DIM_OPTIONS {
    OdUInt8 prefixSuffixChars[4] = {0, 0, 0, 0};
    OdUInt16 optionMask = 0;
    OdUInt16 terminatorSymbologyWord = 0;
    OdUInt32 terminatorSymbology = 0;
    double toleranceValues[6] = {0, 0, 0, 0, 0, 0};
    OdUInt8 toleranceBytes[3] = {0, 0, 0};
    OdUInt8 prefixSymbol[2] = {0, 0};
    OdString prefixCellName;
    OdUInt8 suffixSymbol[2] = {0, 0};
    OdString suffixCellName;
    OdUInt8 diameterSymbol[2] = {0, 0};
    DG_DIM_TERMINATOR terminators[4];
    OdUInt32 unitsSubPerMaster = 0, unitsUorPerSub = 0;
    OdString unitsMasterName, unitsSubName;
};

namespace dgn7 {
// optionMask bits of the option blocks.
constexpr OdUInt16 kDimTolerance = 0x0001;
constexpr OdUInt16 kDimPrefixSymbol = 0x0002;
constexpr OdUInt16 kDimSuffixSymbol = 0x0004;
constexpr OdUInt16 kDimPrefixCell = 0x0008;
constexpr OdUInt16 kDimSuffixCell = 0x0010;
constexpr OdUInt16 kDimDiameterSymbol = 0x0020;
constexpr OdUInt16 kDimPrefixSuffixChars = 0x0040;
constexpr OdUInt16 kDimTerminatorSymbology = 0x0080;
constexpr OdUInt16 kDimTerminators = 0x0100;
constexpr OdUInt16 kDimUnits = 0x0200;
// Bytes of a dimension's body before its points (element bytes 36 to 135).
constexpr OdUInt32 kDimFixedBytes = 100;
constexpr OdUInt32 kDimPointBytes = 20;
}  // namespace dgn7

// The operations in slot order. A point index that is not below the number of points is error
// 28 (the record unchanged).
class I_dgDimension {
public:
    virtual void getTextInfo(DG_DIM_TEXT_INFO& out) const = 0;
    virtual void setTextInfo(const DG_DIM_TEXT_INFO& in) = 0;
    // The stored point; `pointMask`: bits 0-1 the association mode, 2-7 texts 1 to 6 present,
    // 8 and 9 point flag bits 5 and 4, 10-12 the justification code 0-4.
    virtual const DG_DIM_POINT& getPoint(int index, OdUInt32& pointMask) const = 0;
    // The coordinates and association fields of `point` (not its offset, text offset or flags),
    // and the point flags from the mask; justification codes 5-7 keep the stored one.
    virtual void setPoint(int index, const DG_ASSOC_POINT& point, OdUInt32 pointMask) = 0;
    // The texts whose flag bits are set; the others empty.
    virtual void getPointTexts(int index, DG_DIM_POINT_TEXTS& out) const = 0;
    // All six stored; the point flags unchanged.
    virtual void setPointTexts(int index, const DG_DIM_POINT_TEXTS& in) = 0;
    virtual int getKind() const = 0;
    virtual void setKind(int kind) = 0;
    virtual double getPointOffset(int index) const = 0;
    virtual const double* getGeometry() const = 0;  // nine values
    virtual void setGeometry(const double values[9]) = 0;
    virtual void getAltSymbology(OdUInt16& out) const = 0;
    virtual int getPointCount() const = 0;
    // 5 for a negative count or one above 255 (the element's count is a byte); new points have
    // every field 0 but text offset 0xFFFF and point flags 0x0080, new texts are empty.
    virtual void setPointCount(int count) = 0;
    virtual const CIsffMatrix3& getRotation() const = 0;
    virtual double getScaleFactor() const = 0;
    virtual OdString getSecondaryUnitName() const = 0;
    virtual void setSecondaryUnitName(const OdString& name) = 0;
    virtual int getAuxByte() const = 0;
    virtual void setAuxByte(int value) = 0;
    virtual void setPointOffset(int index, double offset) = 0;
    virtual void setAltSymbology(OdUInt16 value) = 0;
    virtual void setRotation(const double rotation[3][3]) = 0;
    virtual void setScaleFactor(double value) = 0;
    // The 64-bit flag set packed from the display flags and flags A and B.
    virtual void getFlags(OdUInt64& out) const = 0;
    // The record bits the flag set names take its bits; flag bit 55 goes to B bits 13 and 14.
    virtual void setFlags(OdUInt64 flags) = 0;
    virtual int getFormatCodeA() const = 0;
    virtual void setFormatCodeA(int value) = 0;
    virtual int getFormatCodeB() const = 0;
    virtual void setFormatCodeB(int value) = 0;
    virtual void getOptions(DG_DIM_OPTIONS& out) const = 0;
    // The mask as given and the blocks it names, except the units, which keep the record's.
    virtual void setOptions(const DG_DIM_OPTIONS& in) = 0;
    virtual bool is3d() const = 0;

protected:
    ~I_dgDimension() = default;
};

// What a dimension's body holds, decoded, and what the encoder keeps of the bytes as read: one
// part, so that a setter whose new body the element cannot hold puts all of it back.
struct CIsffDimensionFields {
    // ---- the fields, in body order ----
    double scaleFactor = 1.0;
    OdUInt16 spareWord = 0;
    OdUInt8 spareByte1 = 0;
    OdUInt8 kind = 0;
    OdUInt8 auxByte = 0;
    OdUInt16 altSymbology = 0;
    OdString secondaryUnitName;
    double textValue1 = 0, textValue2 = 0;
    OdUInt8 textCode1 = 0, textCode2 = 0;
    bool threeD = false;  // the stream's 3D flag when read
    OdUInt8 textFlagsByte = 0;
    OdUInt8 spareByte2 = 0;
    OdUInt8 formatCodeA = 0;
    OdUInt8 formatCodeB = 0;
    OdUInt16 displayFlags = 0;
    std::array<double, 9> geometry{0, 0, 0.5, 0.5, 0, 0, 0, 0, 0};
    OdUInt32 flagsA = 0, flagsB = 0;  // after the top-bit inversion
    OdUInt32 associationId = 0;
    double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::vector<DG_DIM_POINT> points;
    std::vector<DG_DIM_POINT_TEXTS> pointTexts;
    OdUInt16 optionMask = 0;
    OdUInt8 prefixSymbol[2] = {0, 0}, suffixSymbol[2] = {0, 0};
    OdUInt32 prefixCellName = 0, suffixCellName = 0;  // Radix-50
    OdUInt8 diameterSymbol[2] = {0, 0};
    OdUInt8 prefixSuffixChars[4] = {0, 0, 0, 0};
    OdUInt16 terminatorSymbologyWord = 0;
    OdUInt32 terminatorSymbology = 0;
    DG_DIM_TERMINATOR terminators[4];
    double toleranceValues[6] = {0, 0, 0, 0, 0, 0};
    OdUInt8 toleranceBytes[3] = {0, 0, 0};
    OdUInt32 unitsSubPerMaster = 0, unitsUorPerSub = 0;
    OdString unitsMasterName, unitsSubName;

    // ---- what the encoder keeps of the bytes as read ----
    // Each point's 12-byte record as read; a point set or grown since has none and is encoded
    // from its fields. `fraction` is what the vertex linkage added to the point as read: the
    // linkage keeps it, so a plain point is encoded without it.
    struct RawPointRecord {
        std::array<OdUInt8, 12> bytes{};
        bool kept = false;
        OdGeVector3d fraction;
    };
    std::vector<RawPointRecord> rawPoints;
    // Blocks the record does not decode (unknown types, known ones of another length, the units
    // block), each with its two header bytes, in the order read.
    std::vector<std::vector<OdUInt8>> keptBlocks;
};

class CIsffDimension : public CIsffRawElement, public I_dgDimension, public CIsffDimensionFields {
public:
    // The reading constructor: the header word of the element; the reader fills the rest.
    explicit CIsffDimension(OdUInt16 headerWord);
    // The new record of the factory: header word 0x2101, class 3, its body encoded.
    CIsffDimension();

    void* getTypeInterface() override { return static_cast<I_dgDimension*>(this); }
    // The id of the body (byte 116), the linkages not consulted; false when the dimension carries
    // none: 0 there, or data that ends before the field (what lies there is its linkages).
    bool getAssociationId(OdInt32& id) override;
    void setAssociationId(OdInt32 id) override;

    void getTextInfo(DG_DIM_TEXT_INFO& out) const override;
    void setTextInfo(const DG_DIM_TEXT_INFO& in) override;
    const DG_DIM_POINT& getPoint(int index, OdUInt32& pointMask) const override;
    void setPoint(int index, const DG_ASSOC_POINT& point, OdUInt32 pointMask) override;
    void getPointTexts(int index, DG_DIM_POINT_TEXTS& out) const override;
    void setPointTexts(int index, const DG_DIM_POINT_TEXTS& in) override;
    int getKind() const override { return kind; }
    void setKind(int value) override;
    double getPointOffset(int index) const override;
    const double* getGeometry() const override { return geometry.data(); }
    void setGeometry(const double values[9]) override;
    void getAltSymbology(OdUInt16& out) const override { out = altSymbology; }
    int getPointCount() const override { return int(points.size()); }
    void setPointCount(int count) override;
    const CIsffMatrix3& getRotation() const override { return rotation; }
    double getScaleFactor() const override { return scaleFactor; }
    OdString getSecondaryUnitName() const override { return secondaryUnitName; }
    void setSecondaryUnitName(const OdString& name) override;
    int getAuxByte() const override { return auxByte; }
    void setAuxByte(int value) override;
    void setPointOffset(int index, double offset) override;
    void setAltSymbology(OdUInt16 value) override;
    void setRotation(const double m[3][3]) override;
    void setScaleFactor(double value) override;
    void getFlags(OdUInt64& out) const override;
    void setFlags(OdUInt64 flags) override;
    int getFormatCodeA() const override { return formatCodeA; }
    void setFormatCodeA(int value) override;
    int getFormatCodeB() const override { return formatCodeB; }
    void setFormatCodeB(int value) override;
    void getOptions(DG_DIM_OPTIONS& out) const override;
    void setOptions(const DG_DIM_OPTIONS& in) override;
    bool is3d() const override { return threeD; }

    // The body encoded again from the fields (after a setter): the fields, then the linkage bytes
    // kept as read. 5 when the element could not hold it.
    void refreshBody();

private:
    // refreshBody, or on its failure the fields as they were before the setter, and the error.
    void refreshOrRestore(const CIsffDimensionFields& before);

public:
    // ---- what the read found ----
    // The point count the element claims (points holds those it has room for).
    int pointsClaimed = 0;
    // Empty for a sound element; else what was left out (points, blocks or texts past the
    // element's end, a vertex linkage shorter than the points).
    OdString damage;
};

// The read loop's record of a type 33 element (readDimension).
std::unique_ptr<CRecHeader> readDimensionRecord(CIsffInStream& stream, OdUInt16 headerWord);
// The reader: the display header, the element's bytes into `body`, then the fields from them
// (decodeDimension).
void readDimension(CIsffInStream& stream, CIsffDimension& record);
// The fields from `body` (bytes 36 on), with the design's dimension and scale; never past its end.
void decodeDimension(CIsffDimension& record, bool threeD, double uorScale);
// The body's fields as the decoder reads them (bytes 36 to the end of the texts, padded to an
// even length; the linkages are not written). 5 for texts whose offsets a word cannot hold.
void encodeDimensionBody(CIsffOutStream& out, const CIsffDimension& record);
