#pragma once
// The records of reference attachments (type 100), reference orders (66/33) and reference
// overrides (108): what each keeps, how it reads and writes its body, and how an attachment
// scales and transforms. An attachment's names live in its string linkages, one text per string
// id. A body shorter than its fields, or one whose clip point count runs past the record, is kept
// byte for byte and written back unchanged; bytes after the fields are kept too, so every record
// writes back as it was read.

#include <array>
#include <vector>

#include "reference_copy.h"
#include "../elements/complex.h"

namespace dgn::refs {

// A clip point whose x lies above this separates the boundary from the masks and the masks from
// one another.
constexpr double kClipSeparator = 1e200;
constexpr OdUInt32 kAttachmentRecordSize = 332;
constexpr OdUInt32 kOverrideRecordSize = 340;
constexpr OdUInt32 kOverridePathSlots = 20;

// String ids of the attachment's texts.
enum AttachmentText : OdUInt32 {
    kDescription = 2,
    kFileName = 3,
    kLogicalName = 4,
    kFallbackModelName = 21,
    kFullFileName = 31,
    kModelName = 36,
    kNamedGroupName = 46,
    kAuxiliaryText = 48,
};

// Bits of the attachment's draw flag word.
namespace drawbits {
constexpr OdUInt32 kDisplayed = 1u << 1;
constexpr OdUInt32 kScaleLineStylesByModel = 1u << 3;
constexpr OdUInt32 kIgnoreViewRotation = 1u << 7;
constexpr OdUInt32 kDrawClipBoundary = 1u << 10;
constexpr OdUInt32 kFrontClipOn = 1u << 11;
constexpr OdUInt32 kScaleInMetres = 1u << 13;
constexpr OdUInt32 kHideWhenNested = 1u << 19;
constexpr OdUInt32 kScaleInStorageUnits = 1u << 23;
}  // namespace drawbits

// The units code an attachment's units word names (0: none), and its size in metres.
OdUInt32 unitsFromWord(OdUInt16 word);
double unitsToMeters(OdUInt32 code);

}  // namespace dgn::refs

class CDGReferenceElement : public CDGComplexGeneral {
public:
    CDGReferenceElement();

    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // Ordinary clip points, the master origin and both clip depths scale; separators, the
    // reference origin, the scale, the rotation and the components do not.
    OdResult scaleBy(double factor) override;
    // The master origin moves as a point, ordinary clip points by the plane part of the matrix
    // (separators stay separators), the rotation takes the matrix's linear part in front; then the
    // components.
    OdResult transformBy(const OdGeMatrix3d& xform) override;

    // After a copy into another design: the level, line style (above 7) and colour through the
    // map's translations (elements without display data and maps without a destination keep
    // theirs; levels only where the destination has a level table), then the related handle
    // through the map, unchanged when its element was not copied.
    void translateSymbologyIds(const dgn::refs::SymbologyIdMap& map);
    // The text of the string linkage of id 3; empty without one.
    OdString getStringLinkageText3() const { return getStringLinkage(dgn::refs::kFileName); }

    // A body that did not hold the fields: kept as read.
    bool keptRaw() const { return raw_; }
    // A body whose clip point count ran past the record: kept as read, drawn unclipped.
    bool clipPointsCut() const { return clipCut_; }

    OdString text(OdUInt32 stringId) const { return getStringLinkage(stringId); }
    // An empty text removes the string.
    void setText(OdUInt32 stringId, const OdString& value) { setStringLinkage(stringId, value); }

    bool isHidden() const { return (drawFlags & dgn::refs::drawbits::kDisplayed) == 0; }
    // Sets the displayed bit only for exactly 1.
    OdResult setDisplayed(OdUInt32 value);
    // 5 for a scale at or below 0 (or not a number): the scale stays.
    OdResult setScale(double value);
    // 5 for 65536 or more; 0 keeps the points.
    OdResult setClipPointCount(OdUInt32 count);
    // 28 for an index at or past the count.
    OdGePoint2d clipPoint(OdUInt32 index) const;
    void setClipPoint(OdUInt32 index, const OdGePoint2d& point);
    // The rotation as the 4 x 4 matrix the record's nine values fill (translation none).
    OdGeMatrix3d rotationMatrix() const;
    void setRotationMatrix(const OdGeMatrix3d& m);

    OdInt32 recordValue1 = 0, recordValue2 = 0, recordValue3 = 0;
    OdUInt64 relatedHandle = 0;
    OdUInt32 attachmentFlags = 0;
    OdUInt32 drawFlags = 0;
    OdInt32 displayPriority = 0;
    std::array<std::array<OdInt32, 3>, 8> viewValues{};
    OdInt16 recordShort1 = 0, recordShort2 = 0;
    OdGePoint3d referenceOrigin, masterOrigin;
    std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    double scale = 0.0;
    OdGePoint2d recordPoint2d;
    double frontClipDepth = 0.0, backClipDepth = 0.0;
    OdGePoint3d recordPoint3d;
    double recordDouble = 0.0;
    OdUInt16 nestDepth = 0;
    OdInt16 recordShort3 = 0;
    OdUInt16 unitsWord = 0;
    std::vector<OdGePoint2d> clipPoints;
    bool layoutMark = false;

private:
    bool raw_ = false;
    bool clipCut_ = false;
    OdBinaryData kept_;  // the whole body when raw, else the bytes after the clip points
};

class OdDgReferenceOrderImpl : public CDGElementGeneral {
public:
    OdDgReferenceOrderImpl();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;

    OdUInt32 count() const { return static_cast<OdUInt32>(handles.size()); }
    // 0 past the end.
    OdUInt64 handleAt(OdUInt32 index) const { return index < handles.size() ? handles[index] : 0; }
    // Nothing past the end.
    void setHandleAt(OdUInt32 index, OdUInt64 handle);
    // Before the entry at the index; a negative index or one at or past the end appends.
    void insertAt(OdInt32 index, OdUInt64 handle);
    void removeAt(OdUInt32 index);

    OdInt32 orderValue = 0;
    std::vector<OdUInt64> handles;

private:
    bool raw_ = false;
    OdBinaryData kept_;
};

class OdDgReferenceOverrideImpl : public CDGComplexGeneral {
public:
    OdDgReferenceOverrideImpl();
    // The path ends at its first 0 handle; the slots after it are read and dropped.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;

    // Bit 0 of the mask: the nested attachment's display state is overridden by bit 0 of the
    // values.
    bool overridesDisplay() const { return (overrideMask & 1u) != 0; }
    bool displayValue() const { return (overrideValues & 1u) != 0; }

    OdInt32 overrideValue = 1;
    std::vector<OdUInt64> referencePath;
    OdUInt32 overrideMask = 0, overrideValues = 0;
    OdInt32 overrideWord3 = 0, overrideWord4 = 0;
    std::array<OdInt32, 40> overrideData{};

private:
    bool raw_ = false;
    OdBinaryData kept_;
    // The twenty slots as read: a path left as it was read writes them back, so handles after
    // the first 0 are not lost.
    bool slotsRead_ = false;
    std::vector<OdUInt64> pathAsRead_;
    std::array<OdUInt64, dgn::refs::kOverridePathSlots> slotsAsRead_{};
};
