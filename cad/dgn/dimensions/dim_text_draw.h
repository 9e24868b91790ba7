#pragma once
// Dimension text objects: the base every text class of a dimension segment derives from (its
// saved traits, frame and rotation, its virtual operations in their fixed order and the kind
// codes of the classes), the text factory that picks the class from the dimension's settings,
// and the blocks of text the classes embed (a linear value with its stacked fraction, an angle,
// a note).
//
// A text object lives for one segment's drawing: made and built by the factory, laid out with
// the measured value, asked for its sizes while the kind routine places it, drawn, released.
// Boxes are in the text's own plane: x along the text, y across it, z 0; an empty box is the
// kit's invalid extents (minimum 1e20, maximum -1e20).

#include <memory>

#include "cadkit/ge_basic.h"
#include "cadkit/gi_drawable.h"
#include "cadkit/wide_string.h"
#include "dimensions/dimension.h"
#include "text/text_style.h"

class OdDgDimTextDraw;
// The factory's result and what the kind routines hold for one segment.
using OdDgDimTextDrawPtr = std::shared_ptr<OdDgDimTextDraw>;

// The kind codes getTextKind answers (13 belongs to no class).
enum OdDgDimTextKind : OdUInt32 {
    kDimTextNone = 0,
    kDimTextSimpleAngular = 1,
    kDimTextAngularEqualTolerance = 2,
    kDimTextAngularStackTolerance = 3,
    kDimTextSimpleOneUnit = 4,
    kDimTextEqualToleranceOneUnit = 5,
    kDimTextStackToleranceOneUnit = 6,
    kDimTextLimitToleranceOneUnit = 7,
    kDimTextSimpleDoubleUnit = 8,
    kDimTextEqualToleranceDoubleUnit = 9,
    kDimTextStackToleranceDoubleUnit = 10,
    kDimTextLimitToleranceDoubleUnit = 11,
    kDimTextLabelLineAngular = 12,
    kDimTextMultilineLinear = 14,
    kDimTextMultilineAngular = 15,
    kDimTextNote = 16,
};

// A unit a text part shows its value in: the value in that unit is the stored value times
// numerator / denominator. System code 2 selects number grouping and the decimal comma.
struct OdDgDimTextUnit {
    OdInt32 base = 1;
    OdInt32 system = 2;
    double numerator = 1.0;
    double denominator = 1.0;
    OdString label;
};

// One block of linear dimension text: a formatted value written as a leading string, an
// optional stacked fraction of two strings and a trailing string, with the settings that shape
// it and the boxes of the laid-out strings.
class OdDgDimTextPart {
public:
    // Strings, pattern and text style empty, boxes empty, every other field zero.
    OdDgDimTextPart();
    ~OdDgDimTextPart();
    OdDgDimTextPart(const OdDgDimTextPart&) = default;
    OdDgDimTextPart& operator=(const OdDgDimTextPart&) = default;

    // The value (in the dimension's stored units) into the strings and boxes: pattern, prefix
    // and suffix, units mode, sign, measuring, stacked boxes. glyphBox asks for the glyph box of a
    // plain value (no fraction, no trailing string) instead of the pen's advance.
    void layout(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, double value, bool glyphBox);
    // The laid-out strings, the fraction and its bar, from origin along xDirection in the plane of
    // normal. True.
    bool draw(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
              const OdGeVector3d& xDirection, const OdGeVector3d& normal) const;
    // mainBox, with the fraction's boxes when there is a numerator and the trailing box when
    // there is a trailing string.
    OdGeExtents3d getExtents() const;
    // Takes the record (null clears it); the caller's reference is released and cleared.
    void setTextStyle(OdDgTextStyleTableRecordPtr& style);
    OdString getValueString() const { return mainString; }

    OdInt32 unitsMode = 0;  // 0, 2, 3, 5, 7, 9 or 11
    OdDgDimTextUnit masterUnit;
    OdDgDimTextUnit subUnit;
    OdInt32 accuracy = 0;
    bool keepDenominator = false;
    bool leadingZero = false;
    bool trailingZeros = false;
    bool showZeroMaster = false;
    bool showZeroSub = false;
    bool decimalComma = false;
    bool underline = false;
    bool showSign = false;
    OdInt32 sign = 0;           // +1 or -1: what a zero value shows with showSign
    OdInt32 thousandsMode = 0;  // 0 none, 1 blank, other the thousands separator
    bool fractionAsStack = false;
    OdInt32 stackType = 0;  // 1 horizontal bar, 2 diagonal, other side by side at 0.75
    OdInt32 stackAlignment = 0;
    double stackScale = 0.0;
    bool blankBeforeLabel = false;
    OdUInt32 fontNumber = 0;
    double textHeight = 0.0;
    double textWidth = 0.0;
    OdString pattern;  // "*" stands for the value; without one the pattern is written as it is
    OdString prefix, suffix;
    OdDgTextStyleTableRecordPtr textStyle;
    OdString mainString;
    OdString numeratorString;
    OdString denominatorString;
    OdString trailingString;
    OdGeExtents3d mainBox, numeratorBox, denominatorBox, trailingBox;
    OdGePoint3d barStart, barEnd;
};

// The block of the angular, label-line and multiline angular classes: one laid-out angle.
class OdDgDimAngularTextPart {
public:
    OdDgDimAngularTextPart() = default;
    ~OdDgDimAngularTextPart() = default;
    // The text with the box's minimum corner at origin. True.
    bool draw(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
              const OdGeVector3d& xDirection, const OdGeVector3d& normal) const;
    void setTextStyle(OdDgTextStyleTableRecordPtr& style);

    OdInt32 formatMode = 0;  // 0 degrees, 1 degrees and minutes, 2 with seconds, 3 centesimal, 4 radians
    OdInt32 accuracy = 0;
    bool leadingZero = false;
    bool trailingZeros = false;
    bool underline = false;
    OdInt32 fontNumber = 0;
    double textHeight = 0.0;
    double textWidth = 0.0;
    OdString pattern;
    OdDgTextStyleTableRecordPtr textStyle;
    OdString text;
    OdGeExtents3d box;
};

// The note string of a note dimension.
class OdDgDimNoteTextPart {
public:
    void setTextStyle(OdDgTextStyleTableRecordPtr& style);

    OdInt32 colour = 0;  // the text symbology's colour
    OdUInt16 reservedWord = 0;
    bool underline = false;
    OdUInt32 fontNumber = 0;
    double textHeight = 0.0;
    double textWidth = 0.0;
    OdDgTextStyleTableRecordPtr textStyle;
    OdString text;
    OdGeExtents3d box;
};

// The base of every dimension text class.
class OdDgDimTextDraw {
public:
    OdDgDimTextDraw() = default;
    OdDgDimTextDraw(const OdDgDimTextDraw&) = delete;
    OdDgDimTextDraw& operator=(const OdDgDimTextDraw&) = delete;

    // The virtual operations, in their fixed order.
    virtual ~OdDgDimTextDraw();
    virtual void buildText(const OdDgDimension* dimension, const EDimension* implementation) = 0;
    // `unused` is read by no class. True.
    virtual bool layoutText(const OdDgDimension* dimension, const EDimension* unused, OdGiWorldDraw* drawContext,
                            double value, OdUInt32 segmentIndex, double scale) = 0;
    // Applies the text symbology, draws the strings and the frame, restores the symbology. True.
    virtual bool drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                          const OdGeVector3d& direction, const OdGeVector3d& normal) = 0;
    // The two further arguments are read by no form.
    virtual OdGeExtents3d& getExtents(OdGeExtents3d& extents, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const = 0;
    // Maximum x of getExtents.
    virtual double getWidth(bool valueOnly = false, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const;
    // Maximum y minus minimum y of getExtents.
    virtual double getHeight(bool valueOnly = false, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const;
    virtual OdUInt32 getTextKind() const = 0;
    virtual bool isDualUnit() const { return false; }
    virtual void clearPrefixSuffix() {}
    virtual void disableTextFrame() { frameEnabled_ = false; }
    virtual bool hasUnitSeparatorLine() const { return false; }
    virtual bool getUnitSeparatorLine(const OdGePoint3d& origin, const OdGeVector3d& direction, const OdGeVector3d& up,
                                      OdGePoint3d& start, OdGePoint3d& end) const;

    // Saves colour, line style, weight and fill of the traits, applies the dimension's text
    // colour and weight, and sets the fill to never.
    void applyTextSymbology(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin);
    // Puts back what applyTextSymbology changed (fill, colour, weight, line style).
    void restoreSymbology(OdGiWorldDraw* drawContext);
    // The arc over the text, and the box or (without a box) the capsule around it.
    void drawTextFrame(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                       const OdGeVector3d& xDirection, const OdGeVector3d& yDirection);
    // Turns the laid-out text by textRotation about its centre: origin and xDirection in place.
    void rotateAboutCentre(OdGePoint3d& origin, OdGeVector3d& xDirection, const OdGeVector3d& normal) const;

    double textRotation() const { return textRotation_; }
    void setTextRotation(double angle) { textRotation_ = angle; }
    bool textArc() const { return textArc_; }
    void setTextArc(bool on) { textArc_ = on; }
    bool frameEnabled() const { return frameEnabled_; }

protected:
    OdUInt32 savedFillType_ = 0;
    OdCmEntityColor savedColor_{OdCmEntityColor::kByColor};
    OdUInt32 savedLineWeight_ = 0;
    OdDbStub* savedLineStyle_ = nullptr;
    bool restoreFill_ = false;
    bool restoreColor_ = false;
    bool restoreWeight_ = false;
    bool restoreStyle_ = false;
    bool frameEnabled_ = true;
    bool textArc_ = false;
    double textRotation_ = 0.0;
};

// The factory the kind routines ask for the text object of each segment.
class OdDgDimTextDrawCreator {
public:
    virtual ~OdDgDimTextDrawCreator() = default;
    // result is emptied first, then holds the built object (for a label line without prefix,
    // suffix and frame). segmentNumber is 1-based (0 counts as 1). A class that is not built yet
    // leaves result empty with one warning naming it.
    OdDgDimTextDrawPtr& createTextDraw(OdDgDimTextDrawPtr& result, const OdDgDimension* dimension,
                                       const EDimension* implementation, OdUInt32 segmentNumber, bool angular,
                                       bool labelLine, bool note) const;
};

namespace dgn::dimtext {

// The kind code of the class the factory creates for these arguments (its eighteen rows, first
// match); kDimTextNone for a null dimension.
OdUInt32 chooseTextKind(const OdDgDimension* dimension, const EDimension* implementation, OdUInt32 segmentNumber,
                        bool angular, bool labelLine, bool note);
// The row (1-18) that decided chooseTextKind; 0 for a null dimension.
int chooseTextRow(const OdDgDimension* dimension, const EDimension* implementation, OdUInt32 segmentNumber,
                  bool angular, bool labelLine, bool note);
// A new, unbuilt object of the class of that kind code; null (why in `reason`) for a class that
// is not built or a code of no class.
OdDgDimTextDraw* newTextDrawOfKind(OdUInt32 kind, OdString& reason);
// The class name of a kind code ("" for 13 and codes of no class).
const char* textKindClassName(OdUInt32 kind);

// textRotation from the dimension's segment linkage (primary id 22238, type 1) when its rotation
// is present; else unchanged.
void readSegmentTextRotation(OdDgDimTextDraw& text, const OdDgDimension* dimension);

// A DGN colour, weight and line style onto the traits as the level and the view demand. The
// flags are in-out: each part asked for that cannot be resolved clears its flag; a missing draw
// context, database or DGN context clears all three.
void applyDimTextSymbology(OdGiWorldDraw* drawContext, const OdDgElementId& levelId, OdDgDatabase* database,
                           OdUInt32 colorIndex, OdUInt32 weight, OdUInt32 lineStyle, bool& doColor, bool& doWeight,
                           bool& doStyle);

// The record of the dimension's text style entry id in its database's table, null for entry id
// 0, without a database or when the table has no such entry.
OdDgTextStyleTableRecordPtr dimensionTextStyle(const OdDgDimension* dimension);
// The record of a text style entry id in the database's table, as above; a record of another
// class raises the kit's not-that-kind-of-class error.
OdDgTextStyleTableRecordPtr textStyleOfEntry(OdDgDatabase* database, OdUInt32 entry);

}  // namespace dgn::dimtext
