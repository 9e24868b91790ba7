#pragma once
// Dimensions (element type 33, the kind as subtype): the record after the display header, its
// points, options and texts, the 22 kind classes with their defaults, and the support
// operations of the stored record (size scaling, code validators, the checksum).
//
// Record body, little-endian: the 200-byte fixed part (DimensionRecord, in field order), point
// count x 48-byte points, option count x option blocks, the text area (each point's present
// texts at its text offset, 0-terminated 8-bit strings in the dimension's code page), a pad byte
// to an even length. Bytes after that up to the linkages are kept and written back.
//
// A body that cannot be read whole (counts or option frames past its end, a text offset past the
// text area or a text without its end) is kept byte for byte and written back unchanged; the
// dimension then has no points or options and says so (isKeptRaw).

#include <algorithm>
#include <memory>
#include <vector>

#include "cadkit/code_page_id.h"
#include "dim_options.h"
#include "dim_point.h"
#include "../elements/element_general.h"
#include "../elements/text_node.h"
#include "../linkages/dimension_linkages.h"
#include "../text/text_attributes.h"

namespace dgn {

constexpr OdUInt32 kDimensionFixedSize = 200;
constexpr OdUInt32 kDimensionPointSize = 48;
// The known option types in the order they are written.
constexpr OdUInt8 kDimensionOptionWriteOrder[16] = {1, 12, 13, 15, 8, 18, 14, 3, 4, 7, 16, 17, 2, 11, 9, 10};

// The fixed part in record order.
struct DimensionRecord {
    OdUInt64 dimStyleHandle = 0;
    OdUInt32 textStyleId = 0;
    OdInt32 reservedValue1 = 0;
    double scaleFactor = 1.0;
    OdInt32 reservedValue2 = 0;
    OdUInt8 recordVersion = 0;
    OdUInt8 dimensionKind = 0;
    OdUInt8 kindSelector = 0;
    OdUInt8 pointCount = 0;
    OdUInt8 optionCount = 0;
    OdUInt8 reservedByte = 0;
    OdInt16 auxShort = 0;
    WordTriple altSymbology;  // line style, weight, colour
    double lengthX = 0.0;
    double lengthY = 0.0;
    OdUInt32 fontNumber = 0;
    OdUInt32 overrideColor = 0;
    OdUInt32 overrideWeight = 0;
    OdUInt32 overrideFlags = 0;
    OdUInt16 placementCodes = 0;
    OdUInt32 flagsA = 0;
    OdUInt16 reservedShort = 0;
    double geometry[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    OdUInt32 flagsB = 0;
    OdUInt32 flagsC = 0;
    double rotation[4] = {0, 0, 0, 0};

    void read(DimReader& reader);
    void write(DimWriter& writer) const;
};

// Sizes 1, 2, 3, 7 and 8 scale by b, 4 to 6 by a, 9 by the larger of the two.
void scaleDimensionSizes(double sizes[9], double a, double b);
// The 26 accepted values of each byte of the placement code word.
bool isValidDimensionFlagByte(OdUInt32 value);
// The kinds: 0 to 19 and 50 to 53.
bool isValidDimensionByteCode(OdUInt32 value);

// The 16-bit word sum of a written dimension record (`size` bytes, the last `linkageSize` of
// them its linkages) with the checksum block (type 18) and the skipped dependency linkages left
// out. True only when the record has a checksum block and a qualifying dependency linkage. Every
// offset is checked against the record: the walk ends at its end, at an option block of length 0
// and at a linkage of size 0.
bool computeDimensionChecksum(const OdUInt8* record, OdUInt32 size, OdUInt32 linkageSize, OdUInt16* sum);
// Stores the sum in the fourth-last word of the record's checksum block; false (nothing written)
// without such a block, for one of fewer than 4 words (its fourth-last word would lie in front of
// it) or when the word lies past the record.
bool storeDimensionChecksum(OdUInt8* record, OdUInt32 size, OdUInt16 sum);

// The text attribute record a dimension text item embeds, read from the bytes the item keeps
// (CDGAttribText::readBody's result: 0, or the kit's error when the record ends before a value
// its flags announce); and the record stored back into the item in its linkage form.
OdResult readTextItemAttributes(const OdDgDimensionTextItemLinkage& item, CDGAttribText& out);
void writeTextItemAttributes(OdDgDimensionTextItemLinkage& item, const CDGAttribText& attributes);

}  // namespace dgn

class EDimension : public CDGElementGeneral {
public:
    explicit EDimension(OdUInt8 kind);

    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;

    // The fixed part as it will be written (the counts follow the points and options, a version
    // below 6 becomes 11, the rotation comes from the kept form).
    dgn::DimensionRecord preparedRecord() const;
    // The body as written: fixed part, points, options, texts, pad and kept tail. OdError 5 for a
    // text that the code page cannot hold or that pushes an offset past 16 bits, or one longer
    // than 4095 bytes.
    // The filer kind decides the rotation written (a 3D element through the 3D-to-2D filer writes
    // its 2 x 2 matrix, a 2D element through the 2D-to-3D filer its quaternion) and the points' size
    // (40 bytes through the 3D-to-2D filer).
    std::vector<OdUInt8> writeBody(int filerType = OdDgFiler::kFileFiler) const;

    dgn::DimensionRecord& record() { return record_; }
    const dgn::DimensionRecord& record() const { return record_; }
    bool isKeptRaw() const { return keptRaw_; }
    const std::vector<OdUInt8>& keptTail() const { return tail_; }

    OdUInt8 getDimensionKind() const { return record_.dimensionKind; }
    OdResult setDimensionKind(OdUInt8 kind);
    OdUInt32 getPointCount() const { return static_cast<OdUInt32>(points_.size()); }
    // OdError 28 for an index past the end.
    CDGDimensionPoint& getPoint(OdUInt32 index);
    const CDGDimensionPoint& getPoint(OdUInt32 index) const;
    // 256 or more gives 5; new points have every field 0.
    OdResult setPointCount(OdUInt32 count);
    OdResult addPoint(const CDGDimensionPoint& point);
    // Text 1-6 of a point: 5 for a text the code page cannot hold, or longer than 4095 bytes.
    OdResult setPointText(OdUInt32 index, int text, const OdString& value);

    // The option of a known type, or null.
    OdDgDimOptionPtr getOption(OdUInt32 type) const;
    // Replaces the option of its type (the very object is kept); 5 for a type without a class.
    OdResult setOption(const OdDgDimOptionPtr& option);
    void removeOption(OdUInt32 type);
    const std::vector<OdDgDimOptionProxyImplPtr>& keptOptions() const { return kept_; }
    // Options present, known ones in write order, then the kept ones.
    std::vector<OdDgDimOptionPtr> optionsInWriteOrder() const;

    // flagsC terminator selectors 1-4 (3 bits each, 0-4; a stored value above 4 reads 0).
    OdUInt32 getTerminator(int n) const;
    OdResult setTerminator(int n, OdUInt32 value);
    // The three bits of terminator 1 as an end code 0-3... (0-7 stored).
    OdUInt32 getEndCode() const { return record_.flagsC & 7u; }
    OdResult setEndCode(OdUInt32 value);
    OdUInt32 getCodeC12() const { return (record_.flagsC >> 12) & 7u; }
    OdResult setCodeC12(OdUInt32 value);
    bool getFlagC(int bit) const { return (record_.flagsC >> bit) & 1u; }
    void setFlagC(int bit, bool on);
    OdResult setPlacementCodeHigh(OdUInt32 value);
    OdResult setPlacementCodeLow(OdUInt32 value);

    OdCodePageId codePage() const { return codePage_; }
    void setCodePage(OdCodePageId id) { codePage_ = id; }

    // The kept forms of the rotation: the quaternion (3D) and the 2 x 2 matrix (2D, row by row).
    OdDgQuaternion quaternion() const { return quaternion_; }
    const double* matrix2d() const { return matrix_; }
    void setQuaternion(const OdDgQuaternion& q) { quaternion_ = q; }
    void setMatrix2d(const double (&m)[4]) { std::copy(m, m + 4, matrix_); }

private:
    void applyKindDefaults();
    void readBody(const OdUInt8* bytes, OdUInt32 size, int filerType);
    OdString readPointText(dgn::DimReader& reader) const;

    dgn::DimensionRecord record_;
    std::vector<CDGDimensionPoint> points_;
    OdDgDimOptionPtr options_[19];
    std::vector<OdDgDimOptionProxyImplPtr> kept_;
    OdDgQuaternion quaternion_;
    double matrix_[4] = {1.0, 0.0, 0.0, 1.0};
    OdCodePageId codePage_ = OdCodePageId(0);
    bool keptRaw_ = false;
    std::vector<OdUInt8> raw_;
    std::vector<OdUInt8> tail_;
};

// The kind classes differ only in their defaults.
#define DGN_DIMENSION_KINDS(X)                                     \
    X(EDimSizeArrow, OdDgDimSizeArrow, 1)                          \
    X(EDimSizeStroke, OdDgDimSizeStroke, 2)                        \
    X(EDimSingleLocation, OdDgDimSingleLocation, 3)                \
    X(EDimStackedLocation, OdDgDimStackedLocation, 4)              \
    X(EDimAngleSize, OdDgDimAngleSize, 5)                          \
    X(EDimArcSize, OdDgDimArcSize, 6)                              \
    X(EDimAngleLocation, OdDgDimAngleLocation, 7)                  \
    X(EDimArcLocation, OdDgDimArcLocation, 8)                      \
    X(EDimAngleLines, OdDgDimAngleLines, 9)                        \
    X(EDimRadius, OdDgDimRadius, 11)                               \
    X(EDimDiameter, OdDgDimDiameter, 12)                           \
    X(EDimDiameterParallel, OdDgDimDiameterParallel, 13)           \
    X(EDimDiameterPerpendicular, OdDgDimDiameterPerpendicular, 14) \
    X(EDimCustomLinear, OdDgDimCustomLinear, 15)                   \
    X(EDimOrdinate, OdDgDimOrdinate, 16)                           \
    X(EDimRadiusExtended, OdDgDimRadiusExtended, 17)               \
    X(EDimDiameterExtended, OdDgDimDiameterExtended, 18)           \
    X(EDimCenter, OdDgDimCenter, 19)                               \
    X(EDimAngleAxisX, OdDgDimAngleAxisX, 50)                       \
    X(EDimAngleAxisY, OdDgDimAngleAxisY, 51)                       \
    X(EDimLabelLine, OdDgDimLabelLine, 52)                         \
    X(EDimNote, OdDgDimNote, 53)

#define DGN_DIMENSION_IMPL(I, N, K) \
    class I : public EDimension {   \
    public:                         \
        I() : EDimension(K) {}      \
    };
DGN_DIMENSION_KINDS(DGN_DIMENSION_IMPL)
#undef DGN_DIMENSION_IMPL

class OdDgDimension : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgDimension, ABST)
    EDimension* dimension() const { return static_cast<EDimension*>(impl()); }
};
typedef OdSmartPtr<OdDgDimension> OdDgDimensionPtr;

#define DGN_DIMENSION_CLASS(I, N, K) \
    class N : public OdDgDimension { \
        ODDG_RX_FAMILY(N, ELEM)      \
        DGN_ELEMENT_PAIR(33, K)      \
    };                               \
    typedef OdSmartPtr<N> N##Ptr;
DGN_DIMENSION_KINDS(DGN_DIMENSION_CLASS)
#undef DGN_DIMENSION_CLASS
