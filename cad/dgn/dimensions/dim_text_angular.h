#pragma once
// The texts of angular, label-line and note dimensions: an angle alone, the angle of a label
// line, a plain note, and an angle followed by one plus-minus tolerance or by an upper and a lower
// tolerance stacked on each other.
//
// An angle is written in decimal degrees, degrees and minutes, degrees, minutes and seconds,
// centesimal degrees or radians, to the accuracy its code asks for. buildText reads the settings
// once; layoutText writes and measures the strings for one angle (radians) and places them in the
// text's own plane (x along the text, y across it); drawText draws them and the text frame.

#include <string>

#include "dimensions/dim_text_draw.h"

namespace dgn::dimtext {

// The ways an angle is written (formatMode of the angle part).
enum AngleFormat : OdInt32 {
    kAngleDegrees = 0,
    kAngleDegreesMinutes = 1,
    kAngleDegreesMinutesSeconds = 2,
    kAngleCentesimal = 3,
    kAngleRadians = 4,
};

// The accuracy code of an angle from the low byte of a stored accuracy, read as a signed byte:
// 0 whole units, 1 to 6 decimals as 129, 130, 132, 144, 160; every other byte (4, 7 and above,
// negative) four decimals, 136.
OdInt32 angleAccuracy(OdUInt32 storedAccuracy);
// The number of decimals of an angle accuracy code (0 for 0, 1 to 6 for 129 to 160; 4 for any
// other code).
int angleDecimals(OdInt32 accuracy);
// How the dimension writes its angles: radians first, then centesimal, then degrees and minutes
// (seconds left out), degrees, minutes and seconds, else decimal degrees.
OdInt32 angleFormatOf(const OdDgDimValueFormat& format, bool centesimal);

// The angle (radians) as text, without pattern. Empty for an angle that is no finite number
// (or whose degrees are not).
std::string formatAngle(double radians, OdInt32 formatMode, OdInt32 accuracy, bool leadingZero, bool trailingZeros);

// The longest string the text blocks draw (a dimension point keeps no longer text): a longer one
// is left out at layout, so that it neither claims room nor gets a frame it would not fill.
constexpr int kLongestText = 4096;

struct TextFrame;
// The frame of a draw. False (one warning, nothing drawn) when the origin, the axes or the text
// rotation are no finite numbers.
bool makeFrame(const OdDgDimTextDraw& text, const OdDgDimension* dimension, const OdGePoint3d& origin,
               const OdGeVector3d& direction, const OdGeVector3d& normal, TextFrame& f);

// The angle part's settings from the dimension: mode, accuracy, sizes, zeros, underline; the text
// rotation and the arc over the text go to `text`. With `withStyle` the dimension's text style
// too.
void readAngleSettings(OdDgDimTextDraw& text, OdDgDimAngularTextPart& part, const OdDgDimension* dimension,
                       const EDimension* implementation, bool withStyle);
// The part's pattern with its first "*" replaced by the angle, measured, into text and box. A
// pattern without "*" is the text as it stands, as wide as its characters. An angle that is no
// finite number gives an empty text, a box of the single corner (0,0,0) and one warning naming the
// dimension; false then.
bool layoutAngularText(OdDgDimAngularTextPart& part, const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                       double radians);
// The note's string into the part, measured; an empty string gets the single corner (0,0,0).
void layoutNoteText(OdDgDimNoteTextPart& part, const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                    const OdString& text);

}  // namespace dgn::dimtext

// An angle alone (kind 1).
class OdDgDimSimpleAngularTextImpl : public OdDgDimTextDraw {
public:
    ~OdDgDimSimpleAngularTextImpl() override;
    void buildText(const OdDgDimension* dimension, const EDimension* implementation) override;
    bool layoutText(const OdDgDimension* dimension, const EDimension* unused, OdGiWorldDraw* drawContext, double value,
                    OdUInt32 segmentIndex, double scale) override;
    bool drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                  const OdGeVector3d& direction, const OdGeVector3d& normal) override;
    OdGeExtents3d& getExtents(OdGeExtents3d& extents, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    OdUInt32 getTextKind() const override { return kDimTextSimpleAngular; }

    OdDgDimAngularTextPart anglePart;

protected:
    // Which of the point's texts is the pattern: the primary text (0) or the upper tolerance (1).
    virtual int patternText() const { return 0; }
};

// The angle of a label line (kind 12): the secondary accuracy, the point's upper tolerance text
// as pattern.
class OdDgDimLabelLineAngularTextImpl : public OdDgDimSimpleAngularTextImpl {
public:
    void buildText(const OdDgDimension* dimension, const EDimension* implementation) override;
    OdUInt32 getTextKind() const override { return kDimTextLabelLineAngular; }

protected:
    int patternText() const override { return 1; }
};

// A plain note (kind 16), drawn without a frame.
class OdDgDimNoteTextImpl : public OdDgDimTextDraw {
public:
    ~OdDgDimNoteTextImpl() override;
    void buildText(const OdDgDimension* dimension, const EDimension* implementation) override;
    // False (the note left empty, its box the single corner (0,0,0)) for a segment index at or
    // past the dimension's point count.
    bool layoutText(const OdDgDimension* dimension, const EDimension* unused, OdGiWorldDraw* drawContext, double value,
                    OdUInt32 segmentIndex, double scale) override;
    bool drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                  const OdGeVector3d& direction, const OdGeVector3d& normal) override;
    OdGeExtents3d& getExtents(OdGeExtents3d& extents, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    OdUInt32 getTextKind() const override { return kDimTextNote; }

    OdDgDimNoteTextPart notePart;
};

// An angle and one plus-minus tolerance (kind 2).
class OdDgDimAngularEqualToleranceTextImpl : public OdDgDimTextDraw {
public:
    ~OdDgDimAngularEqualToleranceTextImpl() override;
    void buildText(const OdDgDimension* dimension, const EDimension* implementation) override;
    bool layoutText(const OdDgDimension* dimension, const EDimension* unused, OdGiWorldDraw* drawContext, double value,
                    OdUInt32 segmentIndex, double scale) override;
    bool drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                  const OdGeVector3d& direction, const OdGeVector3d& normal) override;
    OdGeExtents3d& getExtents(OdGeExtents3d& extents, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    // With valueOnly the right (top) edge of the angle alone.
    double getWidth(bool valueOnly = false, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    double getHeight(bool valueOnly = false, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    OdUInt32 getTextKind() const override { return kDimTextAngularEqualTolerance; }

    double tolerance = 0.0;
    double horizontalGap = 0.0;
    OdDgDimAngularTextPart anglePart;
    OdDgDimTextPart tolerancePart;
    OdGePoint3d angleOffset;
    OdGePoint3d toleranceOffset;

private:
    OdDgDimTextPart builtTolerance_;
};

// An angle and an upper and a lower tolerance stacked on each other, between an optional prefix
// and suffix character as tall as the stack (kind 3).
class OdDgDimAngularStackToleranceTextImpl : public OdDgDimTextDraw {
public:
    ~OdDgDimAngularStackToleranceTextImpl() override;
    void buildText(const OdDgDimension* dimension, const EDimension* implementation) override;
    bool layoutText(const OdDgDimension* dimension, const EDimension* unused, OdGiWorldDraw* drawContext, double value,
                    OdUInt32 segmentIndex, double scale) override;
    bool drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                  const OdGeVector3d& direction, const OdGeVector3d& normal) override;
    OdGeExtents3d& getExtents(OdGeExtents3d& extents, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    double getWidth(bool valueOnly = false, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    double getHeight(bool valueOnly = false, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    OdUInt32 getTextKind() const override { return kDimTextAngularStackTolerance; }

    double upperTolerance = 0.0;
    double lowerTolerance = 0.0;
    double horizontalGap = 0.0;
    double verticalGap = 0.0;
    double toleranceHeight = 0.0;
    double widthFactor = 0.0;
    OdString tolerancePrefix;
    OdString toleranceSuffix;
    OdDgTextStyleTableRecordPtr textStyle;
    OdDgDimAngularTextPart anglePart;
    OdDgDimTextPart upperPart;
    OdDgDimTextPart lowerPart;
    OdGePoint3d angleOffset;
    OdGePoint3d prefixOffset;
    OdGePoint3d upperOffset;
    OdGePoint3d lowerOffset;
    OdGePoint3d suffixOffset;

private:
    // Height of the stack and of the prefix and suffix characters.
    double stackHeight() const { return 2 * toleranceHeight + verticalGap; }
    OdDgDimTextPart builtUpper_, builtLower_;
    OdUInt32 characterFont_ = 0;
    double symbologyWidthFactor_ = 0.0;
    bool underline_ = false;
    bool blank_ = false;  // the last layout left the text out
};

namespace dgn::dimtext {

// A new, unbuilt object of kind 1, 2, 3, 12 or 16; null for any other kind.
OdDgDimTextDraw* newAngularTextDraw(OdUInt32 kind);

}  // namespace dgn::dimtext
