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
#include <utility>
#include <vector>

#include "cadkit/code_page_id.h"
#include "dim_options.h"
#include "dim_point.h"
#include "dim_records.h"
#include "../elements/symbology_references.h"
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
// The angular kinds (angle size, arc size, angle and arc location, angle lines, angle to the x
// and y axes): 5 to 9, 50 and 51.
bool isAngularDimensionKind(OdUInt32 kind);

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
// A text item with the same fields (words, point, values, string, number, attribute record).
OdDgDimensionTextItemLinkagePtr copyTextItem(const OdDgDimensionTextItemLinkage& item);

OdResult readTextItemAttributes(const OdDgDimensionTextItemLinkage& item, CDGAttribText& out);
void writeTextItemAttributes(OdDgDimensionTextItemLinkage& item, const CDGAttribText& attributes);

}  // namespace dgn

namespace dgn {
// Where a note's text goes while the note is drawn or exploded: the element the texts are being
// added to, and the element handed over when the note's text is done.
class DimensionNoteTextHolder {
public:
    virtual ~DimensionNoteTextHolder() = default;
    // Null clears it.
    virtual void setCurrentElement(const OdDgElementPtr& element) = 0;
    virtual void takeElement(const OdDgElementPtr& element) = 0;
};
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

    // The whole flag word whose bits and bit fields the dimension's other accessors read and set
    // (text placement, alignment, terminators, fit): read and replaced as one value.
    OdUInt32 getFlagWord() const { return record_.flagsB; }
    void setFlagWord(OdUInt32 value) { record_.flagsB = value; }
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
    // The symbols written before and after the value (codes 0-5; a stored value above 5 reads 0),
    // and whether an arc is drawn over the text.
    OdUInt32 getPrefixSymbolCode() const { return getCodeC12() > 5 ? 0u : getCodeC12(); }
    OdUInt32 getSuffixSymbolCode() const {
        const OdUInt32 code = (record_.flagsC >> 16) & 7u;
        return code > 5 ? 0u : code;
    }
    bool showTextArc() const { return getFlagC(19); }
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

    // ---- linkages: the proxy cell's check, the info and overall linkages ----
    // After the linkages: whether the proxy cell's check word matches the record's data (the
    // dimension was read whole), then the info and overall linkages taken from the stored ones.
    OdResult readLinkageData(OdDgFiler* filer) override;
    // The info and overall linkages stored back in place of the first stored ones of their type.
    void writeLinkageData(OdDgFiler* filer) override;
    // Set only by a read whose proxy cell check matched; cleared by every change of a setting
    // (the flag bits and a rigid transform keep it).
    bool proxyCellValid() const { return proxyCellValid_; }
    // While the proxy cell pictures the dimension, its check word follows the bytes as written
    // (the reals a save puts back in their stored bytes among them), so that the picture the
    // design had stays valid.
    void finishWrittenRecord(OdUInt8* record, OdUInt32 size, OdUInt32 linkageStart) const override;
    void setProxyCellValid(bool on) { proxyCellValid_ = on; }
    // A change of a setting: the proxy cell no longer pictures the dimension, and what the
    // drawing kept is stale.
    void markChanged() {
        proxyCellValid_ = false;
        proxyCellRestyled_ = false;
        drawCache_.clear();
    }
    // The proxy cell still pictures the dimension's geometry, but the dimension has taken a
    // style's symbology since the cell was made: the cell is drawn with the dimension's new
    // symbology. Cleared with the proxy cell by the next change of a setting; a file written
    // after it keeps the cell's old check word, so a reader makes the dimension's picture anew.
    bool proxyCellRestyled() const { return proxyCellRestyled_; }
    void setProxyCellRestyled(bool on) { proxyCellRestyled_ = on; }
    // A copy of the info linkage (a new empty one when asked and there is none; else null).
    OdDgDimensionInfoLinkagePtr getInfoLinkage(bool createWhenAbsent) const;
    // Copies the values into the kept info linkage (made when absent); null drops it.
    void setInfoLinkage(const OdDgDimensionInfoLinkage* linkage);
    const OdDgDimensionInfoLinkage* infoLinkage() const { return info_.get(); }
    // The info linkage holds an elbow length for leaders to moved text (its second distance).
    bool hasElbowLength() const;
    // The overall linkage's angle, pi/2 while it has none.
    double getOverallAngle() const;
    void setOverallAngle(double angle);

    // ---- drawing cache and drawing state (kept for the drawing) ----
    // The object of the first entry with that key; null when none.
    OdRxObjectPtr getDrawCacheEntry(OdUInt32 key) const;
    // Replaces the first entry with that key (when there is one) by an entry at the end.
    void setDrawCacheEntry(const OdRxObjectPtr& object, OdUInt32 key);
    void clearDrawCache() { drawCache_.clear(); }
    OdUInt32 drawCacheSize() const { return static_cast<OdUInt32>(drawCache_.size()); }
    OdUInt8 getDrawStateByte() const { return drawStateByte_; }
    void setDrawStateByte(OdUInt8 value) { drawStateByte_ = value; }
    // The drawing is valid while the proxy cell pictures the dimension.
    bool isDrawingValid() const { return proxyCellValid_; }
    void setDrawingValid(bool on) { proxyCellValid_ = on; }
    // With a proxy cell option: the drawing is valid exactly when the stamp is the option's check
    // word; without one nothing changes.
    void checkProxyCellStamp(OdUInt16 stamp);

    // ---- note texts ----
    dgn::DimensionNoteTextHolder* getNoteTextHolder() const { return noteTextHolder_; }
    void setNoteTextHolder(dgn::DimensionNoteTextHolder* holder) { noteTextHolder_ = holder; }
    // With a holder: a new text node at the origin (3D for a 3D dimension, else at its x and y)
    // becomes the holder's current element and the kept note text node.
    void addNoteTextNode(const OdGePoint3d& origin);
    // With a holder and a kept node: the holder's current element is cleared, then it is handed
    // the node (two texts or more), its one text, or nothing; the node is let go.
    void moveNoteTextNode();
    const OdDgElementPtr& noteTextNode() const { return noteTextNode_; }

    // ---- text items ----
    // The text item linkages grouped by their item number, groups in the order first met.
    OdUInt32 getTextItemCount(OdUInt32 key) const;
    // A copy of the item, or null for no such group or an index past its end.
    OdDgDimensionTextItemLinkagePtr getTextItem(OdUInt32 key, OdUInt32 index) const;
    OdUInt32 getTextItemGroupCount() const { return static_cast<OdUInt32>(textItems_.size()); }
    // The items of the groups whose number is `segments` or more: no segment reads them.
    OdUInt32 getTextItemCountPast(OdUInt32 segments) const;
    // The info, overall and text item objects dropped and taken again from the stored linkages
    // (after a copy has translated the ids inside them).
    void translateLinkageIds();

    // ---- explode ----
    bool isExploding() const { return exploding_; }
    void setExploding(bool on) { exploding_ = on; }
    OdRxObject* explodeDrawer() const { return explodeDrawer_; }
    void setExplodeDrawer(OdRxObject* drawer) { explodeDrawer_ = drawer; }

    // ---- geometry ----
    // Lengths by the transformed axes' lengths, points (relative ones stay relative), the
    // tolerance and alternate format options, the rotation; a rigid transform moves the proxy
    // cell with the dimension (`cellScale` of the owning model), any other drops it.
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    // `cellScale` 0: the owning model's proxy cell scale (when the proxy cell has to move).
    OdResult transformWith(const OdGeMatrix3d& xform, double cellScale);
    OdResult scaleBy(double factor) override;

private:
    void applyKindDefaults();
    // `repaired`: the reals of the body read as 0 from a NaN, an infinity or a denormal that
    // still hold their value (offset in the body, stored bits), when given.
    void readBody(const OdUInt8* bytes, OdUInt32 size, int filerType,
                  std::vector<std::pair<OdUInt32, OdUInt64>>* repaired = nullptr);
    // Of those reals, the ones whose offset in `read` is theirs again when the body is written.
    std::vector<std::pair<OdUInt32, OdUInt64>> keptInPlace(const std::vector<std::pair<OdUInt32, OdUInt64>>& repaired,
                                                           const OdBinaryData& read, int filerType) const;
    OdString readPointText(dgn::DimReader& reader) const;

    dgn::DimensionRecord record_;
    std::vector<CDGDimensionPoint> points_;
    OdDgDimOptionPtr options_[19];
    std::vector<OdDgDimOptionProxyImplPtr> kept_;
    OdDgQuaternion quaternion_;
    double matrix_[4] = {1.0, 0.0, 0.0, 1.0};
    OdCodePageId codePage_ = OdCodePageId(0);
    bool keptRaw_ = false;
    bool proxyCellValid_ = false;
    bool proxyCellRestyled_ = false;
    bool exploding_ = false;
    OdRxObject* explodeDrawer_ = nullptr;
    void loadLinkageObjects();

    OdDgDimensionInfoLinkagePtr info_;
    OdDgDimensionOverallLinkagePtr overall_;
    std::vector<std::pair<OdUInt32, std::vector<OdDgDimensionTextItemLinkagePtr>>> textItems_;
    std::vector<std::pair<OdUInt32, OdRxObjectPtr>> drawCache_;
    OdUInt8 drawStateByte_ = 0;
    dgn::DimensionNoteTextHolder* noteTextHolder_ = nullptr;
    OdDgElementPtr noteTextNode_;
    bool infoChanged_ = false, overallChanged_ = false;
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

    // Every setter runs the write check first (62 unless open for write), then the change (a
    // value the dimension refuses is dropped without a report), then marks the element changed.

    // The kind number of the class, whatever the stored kind byte says.
    virtual OdUInt32 getClassKind() const = 0;
    OdUInt32 getDimensionKind() const { return dimension()->getDimensionKind(); }
    void setDimensionKind(OdUInt32 kind);
    OdUInt32 getPointCount() const { return dimension()->getPointCount(); }
    // The point's fields; OdError 28 for an index past the end.
    DimensionPointValue getPoint(OdUInt32 index) const;
    void setPoint(OdUInt32 index, const DimensionPointValue& point);
    // Appends the point; a dimension of 255 points keeps them as they are.
    void addPoint(const DimensionPointValue& point);
    // The point as the drawing reads it: reserved words 0, the flag word from the point's
    // switches. OdError 28 for an index past the end.
    DimensionPointRecord& getDimPoint(DimensionPointRecord& record, OdUInt32 index) const;
    // Writes position, offsets, switches and the non-empty texts (an empty one keeps the point's).
    void setDimPoint(OdUInt32 index, const DimensionPointRecord& record);

    // Text width and height, font, colour and weight (the dimension's own where the flag bits say
    // so, else the element's) and the 16-bit text flags.
    OdDgDimTextSymbology& getTextSymbology(OdDgDimTextSymbology& record) const;
    // Checked first: a font number (not 0) missing from the database's font table is OdError 5
    // and nothing changes.
    void setTextSymbology(const OdDgDimTextSymbology& record);
    OdDgDimValueFormat& getValueFormat(OdDgDimValueFormat& record) const;
    // Accuracy codes outside the accepted set are OdError 5 and nothing changes.
    void setValueFormat(const OdDgDimValueFormat& record);
    OdDgDimSizes& getSizes(OdDgDimSizes& record) const;
    void setSizes(const OdDgDimSizes& record);
    // The same three records under the names the writers use: text, placement and geometry.
    OdDgDimTextSymbology& getTextInfo(OdDgDimTextSymbology& record) const { return getTextSymbology(record); }
    void setTextInfo(const OdDgDimTextSymbology& record) { setTextSymbology(record); }
    OdDgDimValueFormat& getPlacementInfo(OdDgDimValueFormat& record) const { return getValueFormat(record); }
    void setPlacementInfo(const OdDgDimValueFormat& record) { setValueFormat(record); }
    OdDgDimSizes& getGeometryInfo(OdDgDimSizes& record) const { return getSizes(record); }
    void setGeometryInfo(const OdDgDimSizes& record) { setSizes(record); }

    OdInt32 getAltLineStyle() const { return static_cast<OdInt32>(dimension()->record().altSymbology.first); }
    void setAltLineStyle(OdInt32 style);
    OdInt32 getAltLineWeight() const { return static_cast<OdInt32>(dimension()->record().altSymbology.second); }
    // 0-31, -1 and -2.
    void setAltLineWeight(OdInt32 weight);
    OdUInt32 getAltColor() const { return dimension()->record().altSymbology.third; }
    void setAltColor(OdUInt32 color);
    double getScaleFactor() const { return dimension()->record().scaleFactor; }
    // Above 0.
    void setScaleFactor(double factor);
    OdUInt32 getKindSelector() const { return dimension()->record().kindSelector; }
    // 0-7.
    void setKindSelector(OdUInt32 selector);
    OdUInt32 getTextStyleId() const { return dimension()->record().textStyleId; }
    void setTextStyleId(OdUInt32 entryId);
    // The entry id of the dimension style the style handle names: 0 without a database or when
    // the handle names no element; OdError 63 for an element that is no dimension style.
    OdUInt32 getDimStyleEntryId() const;
    // The handle of the dimension style with that entry id; 0 clears the handle when no style
    // has it; any other id no style has leaves it. Nothing without a database.
    void setDimStyleEntryId(OdUInt32 entryId);
    // Takes the settings of the dimension style with that entry id (dim_style_apply.cpp): false,
    // nothing changed, without a database or such a style; 63 for a record that is no dimension
    // style; 5, nothing changed, for a style whose text style, font, weight or accuracy the
    // dimension cannot take. Options the style gives no value for are not attached.
    bool applyDimStyle(OdUInt32 entryId);

    // The element's own visibility in the view; then, when the id opens, the view's dimension
    // display flag (OdError 63 for an element that is no view).
    bool isVisibleInView(const OdDgElementId& viewId) const;
    // The extents when the dimension is visible in the view, else 35 with the output untouched.
    OdResult calculateViewExtents(const OdDgElementId& viewId, OdGeExtents3d& extents) const override;

    // The option of a type, null when none; a units option takes its unit labels from the string
    // linkages (19 and 20 primary, 22 and 23 secondary).
    OdDgDimOptionPtr getOption(OdUInt32 type) const;
    // In place of the option of its type; a units option's labels go to the string linkages.
    void setOption(const OdDgDimOption* option);
    // The rotation of the view the dimension was placed in, from the view option; the record is
    // left alone without one.
    void getViewRotation(DimensionRotation& rotation) const;

    OdDgQuaternion getQuaternion() const { return dimension()->quaternion(); }
    void setQuaternion(const OdDgQuaternion& q);
    // The 2 x 2 rotation inside a 3 x 3 identity, row by row.
    void getRotationMatrix(double (&m)[9]) const;
    void setRotationMatrix(const double (&m)[9]);
    bool is3d() const { return dimension()->is3d(); }

    // Info linkage values (defaults while the dimension has none; a setter makes the linkage
    // where the value needs one).
#define DGN_DIM_INFO_PUBLIC(TYPE, NAME) \
    TYPE get##NAME() const;             \
    void set##NAME(TYPE value);
    DGN_DIM_INFO_PUBLIC(double, InfoFactor2)
    DGN_DIM_INFO_PUBLIC(OdUInt32, InfoTextMode)
    DGN_DIM_INFO_PUBLIC(double, InfoLength1)
    DGN_DIM_INFO_PUBLIC(OdUInt32, InfoCode2)
    DGN_DIM_INFO_PUBLIC(bool, InfoFlag5)
    DGN_DIM_INFO_PUBLIC(bool, InfoFlag6)
    DGN_DIM_INFO_PUBLIC(bool, InfoFlag7)
    DGN_DIM_INFO_PUBLIC(bool, InfoFlag8)
    DGN_DIM_INFO_PUBLIC(bool, InfoFlag9)
    DGN_DIM_INFO_PUBLIC(bool, InfoFlag10)
    DGN_DIM_INFO_PUBLIC(bool, InfoFlag11)
    DGN_DIM_INFO_PUBLIC(bool, InfoFlag12)
    DGN_DIM_INFO_PUBLIC(double, InfoFactor3)
    DGN_DIM_INFO_PUBLIC(double, InfoDistance2)
#undef DGN_DIM_INFO_PUBLIC
    // 0-7 (the three-bit number of the linkage's third option word), 0 without a linkage.
    OdUInt32 getInfoCode1() const;
    void setInfoCode1(OdUInt32 value);
    // 0-3 (choice F of the linkage), 1 without a linkage.
    OdUInt32 getInfoCount1() const;
    void setInfoCount1(OdUInt32 value);
    // 0-1 (choice G of the linkage), 2 without a linkage.
    OdUInt32 getInfoCount2() const;
    void setInfoCount2(OdUInt32 value);
    bool getInfoFlag13() const;
    void setInfoFlag13(bool on);
    bool getInfoFlag14() const;
    void setInfoFlag14(bool on);
    // Optional doubles 1-3 (info values 2, 3 and 4): false (the value left alone) while absent.
    bool getInfoOptional1(double& value) const;
    void setInfoOptional1(double value);
    bool getInfoOptional2(double& value) const;
    void setInfoOptional2(double value);
    bool getInfoOptional3(double& value) const;
    void setInfoOptional3(double value);
    // Optional values: false (the value left alone) while absent.
    bool getInfoOptionalInt1(OdUInt32& value) const;
    void setInfoOptionalInt1(OdUInt32 value);
    bool getInfoOptionalInt2(OdUInt32& value) const;
    void setInfoOptionalInt2(OdUInt32 value);
    // The same info values under the names the dimension text reads them by: the value scale,
    // the keep-the-denominator flags of the primary and the secondary value, alternate format and
    // tolerances, the scale of stacked fraction digits and the tolerance accuracy overrides of the
    // two unit systems.
    double getValueScale() const { return getInfoFactor2(); }
    bool getPrimaryInfoLinkageFlag() const { return getInfoFlag7(); }
    bool getSecondaryInfoLinkageFlag() const { return getInfoFlag8(); }
    bool getAltInfoLinkageFlag() const { return getInfoFlag9(); }
    bool getSecondaryAltInfoLinkageFlag() const { return getInfoFlag10(); }
    bool getInfoLinkageFlag() const { return getInfoFlag11(); }
    bool getSecondaryToleranceInfoLinkageFlag() const { return getInfoFlag12(); }
    double getTextPartScale() const { return getInfoFactor3(); }
    bool getAccuracyOverride(OdUInt32& code) const { return getInfoOptionalInt1(code); }
    bool getSecondaryAccuracyOverride(OdUInt32& code) const { return getInfoOptionalInt2(code); }

    // Bits of the first flag word (and of the auxiliary word): the setters change the bit only,
    // so a valid proxy cell stays valid.
    void setFlagBit0(bool on) { setFlagBits(1u << 0, on ? 1u << 0 : 0u); }
    bool getFlagBit1() const { return flagBit(1); }
    void setFlagBit1(bool on) { setFlagBits(1u << 1, on ? 1u << 1 : 0u); }
    bool getFlagBit2() const { return flagBit(2); }
    void setFlagBit2(bool on) { setFlagBits(1u << 2, on ? 1u << 2 : 0u); }
    bool getFlagBit3() const { return flagBit(3); }
    void setFlagBit3(bool on) { setFlagBits(1u << 3, on ? 1u << 3 : 0u); }
    bool getFlagBit4() const { return flagBit(4); }
    void setFlagBit4(bool on) { setFlagBits(1u << 4, on ? 1u << 4 : 0u); }
    bool getFlagBit6() const { return flagBit(6); }
    void setFlagBit6(bool on) { setFlagBits(1u << 6, on ? 1u << 6 : 0u); }
    bool getFlagBit7() const { return flagBit(7); }
    void setFlagBit7(bool on) { setFlagBits(1u << 7, on ? 1u << 7 : 0u); }
    bool getFlagBit8() const { return flagBit(8); }
    void setFlagBit8(bool on) { setFlagBits(1u << 8, on ? 1u << 8 : 0u); }
    void setFlagBit9(bool on) { setFlagBits(1u << 9, on ? 1u << 9 : 0u); }
    bool getFlagBit10() const { return flagBit(10); }
    void setFlagBit10(bool on) { setFlagBits(1u << 10, on ? 1u << 10 : 0u); }
    void setFlagBit16(bool on) { setFlagBits(1u << 16, on ? 1u << 16 : 0u); }
    bool getFlagBit18() const { return flagBit(18); }
    void setFlagBit18(bool on) { setFlagBits(1u << 18, on ? 1u << 18 : 0u); }
    void setFlagBit19(bool on) { setFlagBits(1u << 19, on ? 1u << 19 : 0u); }
    bool getFlagBit20() const { return flagBit(20); }
    void setFlagBit20(bool on) { setFlagBits(1u << 20, on ? 1u << 20 : 0u); }
    bool getFlagBit23() const { return flagBit(23); }
    void setFlagBit23(bool on) { setFlagBits(1u << 23, on ? 1u << 23 : 0u); }
    bool getFlagBit24() const { return flagBit(24); }
    void setFlagBit24(bool on) { setFlagBits(1u << 24, on ? 1u << 24 : 0u); }
    bool getFlagBit27() const { return flagBit(27); }
    void setFlagBit27(bool on) { setFlagBits(1u << 27, on ? 1u << 27 : 0u); }
    bool getFlagBit28() const { return flagBit(28); }
    void setFlagBit29(bool on) { setFlagBits(1u << 29, on ? 1u << 29 : 0u); }
    void setFlagBit30(bool on) { setFlagBits(1u << 30, on ? 1u << 30 : 0u); }
    OdUInt32 getFlagCode12() const { return (dimension()->record().flagsB >> 12) & 3u; }
    // The low two bits of the argument.
    void setFlagCode12(OdUInt32 code) { setFlagBits(3u << 12, (code & 3u) << 12); }
    void setFlagCode14(OdUInt32 code) { setFlagBits(3u << 14, (code & 3u) << 14); }
    void setFlagCode21(OdUInt32 code) { setFlagBits(3u << 21, (code & 3u) << 21); }
    // Bits 0 to 3 of the auxiliary word.
    void setAuxBit(int bit, bool on);

    // A copy of the same class, equal to this one, its proxy cell as valid as this one's.
    OdRxObjectPtr clone() const override;
    // The record through the copy filer; OdError 60 (not that kind of class) for another class.
    void copyFrom(const OdRxObject* source) override;
    // One line from `from` to `to` in the alternate symbology: the alternate colour, weight and
    // line style that are not 0 take part when `takeAlternate` is set, and are put back after
    // the line. Without the drawing service the line is drawn as the traits stand.
    void drawAltSymbologyLine(OdGiWorldDraw* draw, const OdGePoint3d& from, const OdGePoint3d& to,
                              bool takeAlternate) const;
    // The drawing service's world draw (nothing without one).
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    // The drawing service's explode: 0 with elements, else 153.
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;
    // The 2D (3D) counterpart, this element when it is one already.
    OdDgElementPtr convertTo2d() const;
    OdDgElementPtr convertTo3d() const;

    // The references the dimension holds into the tables beyond the element's own: its style,
    // text style, font, alternate line style, and its options' fonts, styles and cells.
    void collectReferences(dgn::SymbologyReferenceCollector& collector) const;
    // The same references replaced through a copy's id map; the colour the dimension showed
    // becomes its override colour.
    void translateReferences(const dgn::SymbologyReferenceMap& map);

protected:
    bool flagBit(int n) const { return (dimension()->record().flagsB >> n) & 1u; }
    // Write check, then the bits of `mask` take those of `bits`, then changed marks.
    void setFlagBits(OdUInt32 mask, OdUInt32 bits);
};
typedef OdSmartPtr<OdDgDimension> OdDgDimensionPtr;

// The tool interface of the kinds: 21 pairs, each answered by the kinds it matters to (forwarded
// to the dimension without a write check, then changed marks) and neutral (false, 0) elsewhere.
class OdDgDimTool {
public:
    virtual ~OdDgDimTool() = default;
#define DGN_DIM_TOOL_BOOL(N, GET, SET) \
    bool GET() const;                  \
    void SET(bool on);
#define DGN_DIM_TOOL_CODE(N, GET, SET) \
    OdUInt32 GET() const;              \
    void SET(OdUInt32 value);
    DGN_DIM_TOOL_BOOL(1, getFlagC15, setFlagC15)
    DGN_DIM_TOOL_BOOL(2, getFlagC22, setFlagC22)
    DGN_DIM_TOOL_BOOL(3, getFlagC23, setFlagC23)
    DGN_DIM_TOOL_BOOL(4, getFlagC26, setFlagC26)
    DGN_DIM_TOOL_BOOL(5, getFlagC27, setFlagC27)
    DGN_DIM_TOOL_BOOL(6, getFlagC28, setFlagC28)
    DGN_DIM_TOOL_BOOL(7, getFlagC29, setFlagC29)
    DGN_DIM_TOOL_BOOL(8, getFlagC30, setFlagC30)
    DGN_DIM_TOOL_BOOL(9, getFlagC19, setFlagC19)
    DGN_DIM_TOOL_BOOL(10, getFlagC31, setFlagC31)
    DGN_DIM_TOOL_CODE(11, getTerminator1, setTerminator1)
    DGN_DIM_TOOL_CODE(12, getTerminator2, setTerminator2)
    DGN_DIM_TOOL_CODE(13, getTerminator3, setTerminator3)
    DGN_DIM_TOOL_CODE(14, getTerminator4, setTerminator4)
    DGN_DIM_TOOL_CODE(15, getCodeC24, setCodeC24)
    DGN_DIM_TOOL_CODE(16, getCodeC12, setCodeC12)
    DGN_DIM_TOOL_CODE(17, getCodeC16, setCodeC16)
    DGN_DIM_TOOL_BOOL(18, getInfoFlag1, setInfoFlag1)
    DGN_DIM_TOOL_BOOL(19, getInfoFlag2, setInfoFlag2)
    double getInfoDistance1() const;
    void setInfoDistance1(double value);
    DGN_DIM_TOOL_CODE(21, getEndCode, setEndCode)
#undef DGN_DIM_TOOL_BOOL
#undef DGN_DIM_TOOL_CODE
    // Whether this kind answers pair 1-21.
    bool answers(int pair) const;

protected:
    // The dimension this tool part belongs to (the kind object itself).
    virtual OdDgDimension* toolDimension() const = 0;

private:
    EDimension* answering(int pair) const { return answers(pair) ? toolDimension()->dimension() : nullptr; }
    void changed() const;
};

// The tool interfaces of the kinds (the two axis angles share one).
class OdDgDimToolSizeArrow : public OdDgDimTool {};
class OdDgDimToolSizeStroke : public OdDgDimTool {};
class OdDgDimToolSingleLocation : public OdDgDimTool {};
class OdDgDimToolStackedLocation : public OdDgDimTool {};
class OdDgDimToolAngleSize : public OdDgDimTool {};
class OdDgDimToolArcSize : public OdDgDimTool {};
class OdDgDimToolAngleLocation : public OdDgDimTool {};
class OdDgDimToolArcLocation : public OdDgDimTool {};
class OdDgDimToolAngleLines : public OdDgDimTool {};
class OdDgDimToolRadius : public OdDgDimTool {};
class OdDgDimToolDiameter : public OdDgDimTool {};
class OdDgDimToolDiameterParallel : public OdDgDimTool {};
class OdDgDimToolPerpendicular : public OdDgDimTool {};
class OdDgDimToolCustomLinear : public OdDgDimTool {};
class OdDgDimToolOrdinate : public OdDgDimTool {};
class OdDgDimToolRadiusExtended : public OdDgDimTool {};
class OdDgDimToolDiameterExtended : public OdDgDimTool {};
class OdDgDimToolCenter : public OdDgDimTool {};
class OdDgDimToolAngleAxis : public OdDgDimTool {};
class OdDgDimToolLabelLine : public OdDgDimTool {};
class OdDgDimToolNote : public OdDgDimTool {};

// The tool interface of each kind class.
using OdDgDimSizeArrowTool = OdDgDimToolSizeArrow;
using OdDgDimSizeStrokeTool = OdDgDimToolSizeStroke;
using OdDgDimSingleLocationTool = OdDgDimToolSingleLocation;
using OdDgDimStackedLocationTool = OdDgDimToolStackedLocation;
using OdDgDimAngleSizeTool = OdDgDimToolAngleSize;
using OdDgDimArcSizeTool = OdDgDimToolArcSize;
using OdDgDimAngleLocationTool = OdDgDimToolAngleLocation;
using OdDgDimArcLocationTool = OdDgDimToolArcLocation;
using OdDgDimAngleLinesTool = OdDgDimToolAngleLines;
using OdDgDimRadiusTool = OdDgDimToolRadius;
using OdDgDimDiameterTool = OdDgDimToolDiameter;
using OdDgDimDiameterParallelTool = OdDgDimToolDiameterParallel;
using OdDgDimDiameterPerpendicularTool = OdDgDimToolPerpendicular;
using OdDgDimCustomLinearTool = OdDgDimToolCustomLinear;
using OdDgDimOrdinateTool = OdDgDimToolOrdinate;
using OdDgDimRadiusExtendedTool = OdDgDimToolRadiusExtended;
using OdDgDimDiameterExtendedTool = OdDgDimToolDiameterExtended;
using OdDgDimCenterTool = OdDgDimToolCenter;
using OdDgDimAngleAxisXTool = OdDgDimToolAngleAxis;
using OdDgDimAngleAxisYTool = OdDgDimToolAngleAxis;
using OdDgDimLabelLineTool = OdDgDimToolLabelLine;
using OdDgDimNoteTool = OdDgDimToolNote;

namespace dgn {
// The scale m of a proxy cell's placement S(m) Tr(O) R: the owning model's working units per UOR
// (the option's origin and the definition are in UORs, the model draws in its working units); 1
// without an owner; OdError 63 for an owner that is no model.
double proxyCellScale(const EDimension& dimension);

// What a kind class adds to the shared operations: the note's two setters without the write
// check; nothing for the others.
template <class Self, OdUInt32 K>
class DimensionKindExtras {};
template <class Self>
class DimensionKindExtras<Self, 53> {
public:
    void setInfoFactor1(double value);
    void setInfoFlag3(bool on);
};
}  // namespace dgn

#define DGN_DIMENSION_CLASS(I, N, K)                                                        \
    class N : public OdDgDimension, public N##Tool, public dgn::DimensionKindExtras<N, K> { \
        ODDG_RX_FAMILY(N, ELEM)                                                             \
        DGN_ELEMENT_PAIR(33, K)                                                             \
        OdUInt32 getClassKind() const override { return K; }                                \
                                                                                            \
    protected:                                                                              \
        OdDgDimension* toolDimension() const override { return const_cast<N*>(this); }      \
    };                                                                                      \
    typedef OdSmartPtr<N> N##Ptr;
DGN_DIMENSION_KINDS(DGN_DIMENSION_CLASS)
#undef DGN_DIMENSION_CLASS
