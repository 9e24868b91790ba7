#pragma once
// The steps the value and angle text classes share to place and draw their blocks: the frame a
// text is drawn in, the checks that its places are finite numbers, the warning a text left out
// gives, and the block boxes their layouts add up. One definition, so that the classes fall back,
// warn and measure alike.

#include <initializer_list>

#include "cadkit/ge_basic.h"
#include "cadkit/wide_string.h"
#include "dimensions/dim_records.h"
#include "dimensions/dim_text_draw.h"
#include "models/model_classes.h"

namespace dgn::dimtext {

// Sizes and scales at most this far from 0 count as none.
constexpr double kTiny = 1e-10;

// The dimension's option of the given type as its class T; null when it has none of that class.
template <class T>
OdSmartPtr<T> option(const OdDgDimension* dimension, OdUInt32 type) {
    OdDgDimOptionPtr o = dimension->getOption(type);
    return OdSmartPtr<T>(dynamic_cast<T*>(o.get()));
}

// The model the dimension lies in: its owner, or the owner's owner for a dimension inside a cell
// (a bounded walk up the owners); null when none is a model.
OdDgModelPtr owningModel(const OdDgDimension* dimension);

// The text style given to each part; nothing changes without one.
void giveStyle(const OdDgTextStyleTableRecordPtr& style, std::initializer_list<OdDgDimTextPart*> parts);

// The measured value times the scale (1 when its size is at most kTiny) and the value scale.
double scaledValue(double value, double scale, double valueScale);
// A number a part can be formatted from: finite and below 1e200 in size.
bool usableNumber(double v);

// A character code as a string; code 0 (no character set) as the empty string.
OdString charString(OdUInt16 c);

// The tolerance option's prefix and suffix characters; none without an option.
OdString tolerancePrefixChar(const OdDgDimOptionTolerance* tolerance);
OdString toleranceSuffixChar(const OdDgDimOptionTolerance* tolerance);
// What a plus-minus tolerance starts with: the prefix character, then the option's sign character
// or "%%p" when it names none (or there is no option).
OdString plusMinusPrefix(const OdDgDimOptionTolerance* tolerance);

// The tolerance option's values a stacked-tolerance text keeps: the upper and the lower
// tolerance, the two spacings and the tall prefix and suffix characters. Without an option the
// text keeps what it has.
template <class Text>
void readStackedTolerance(Text& text, const OdDgDimOptionTolerance* tolerance) {
    if (!tolerance) return;
    text.upperTolerance = tolerance->getUpperValue();
    text.lowerTolerance = tolerance->getLowerValue();
    text.horizontalGap = tolerance->getFirstSpacing();
    text.verticalGap = tolerance->getSecondSpacing();
    text.tolerancePrefix = charString(tolerance->getPrefixChar());
    text.toleranceSuffix = charString(tolerance->getSuffixChar());
}

// The pattern a block's "*" stands in: the first of the point's texts that it has, else "*".
OdString pointPattern(const DimensionPointRecord& point, std::initializer_list<int> texts);

// One warning, with the dimension's handle as its other warnings have, that its text is left out
// and why: a drawing of many dimensions then says which one lost its text.
void warnTextLeftOut(const OdDgDimension* dimension, const char16_t* reason);

// The maximum corner of a laid-out box; the origin for a box never laid out.
OdGePoint3d boxMax(const OdGeExtents3d& box);
// The maximum corner of a laid-out part's box.
OdGePoint3d boxMax(const OdDgDimTextPart& part);
// A block at offset whose box reaches max (from its own origin) added to extents.
void addBlock(OdGeExtents3d& extents, const OdGePoint3d& offset, const OdGePoint3d& max);
// A laid-out part at origin added to extents.
void addPart(OdGeExtents3d& extents, const OdGePoint3d& origin, const OdDgDimTextPart& part);
// A box w wide and h high from origin added to extents.
void addBox(OdGeExtents3d& extents, const OdGePoint3d& origin, double w, double h);
// A laid-out value block that takes no room and draws nothing.
void emptyPart(OdDgDimTextPart& part);

// A block of one string (a tolerance prefix or suffix character, a symbol) in the given font and
// sizes, the text style and underline of the text around it; its boxes are the caller's to set.
OdDgDimTextPart singleStringPart(const OdString& text, OdUInt32 font, double height, double charWidth,
                                 const OdDgTextStyleTableRecordPtr& style, bool underline);

// The frame a text is drawn in: the draw's direction made usable and turned by the text rotation,
// its perpendicular in the plane, and the places of the blocks in it.
struct TextFrame {
    OdGePoint3d origin;
    OdGeVector3d x, y, normal;
    OdGePoint3d at(const OdGePoint3d& p) const { return origin + x * p.x + y * p.y; }
};

// The draw's origin and axes; a direction or normal of no length stands for the X or Z axis.
TextFrame startFrame(const OdGePoint3d& origin, const OdGeVector3d& direction, const OdGeVector3d& normal);
bool startFinite(const TextFrame& f);
// The axes made unit, the text turned about its centre and y set; true when all is finite.
bool orientFrame(const OdDgDimTextDraw& text, TextFrame& f);
// startFrame, startFinite and orientFrame in turn: false, with one warning when the origin or
// the axes given are not finite, when nothing is to be drawn.
bool drawFrame(const OdDgDimTextDraw& text, const OdDgDimension* dimension, const OdGePoint3d& origin,
               const OdGeVector3d& direction, const OdGeVector3d& normal, TextFrame& f);

// One single string (a tolerance prefix or suffix character, a symbol) drawn as a block of its
// own, whose one string stands at the block's origin; nothing for an empty string.
void drawSingle(const OdDgDimension* dimension, OdGiWorldDraw* draw, const TextFrame& f, const OdGePoint3d& at,
                const OdString& text, OdUInt32 font, double height, double charWidth,
                const OdDgTextStyleTableRecordPtr& style, bool underline);

// The text symbology applied, the blocks drawn by drawBlocks, the frame drawn around them and the
// symbology put back: the order every framed text class draws in, so that none leaves the traits
// changed or frames a text before its blocks stand.
template <class DrawBlocks>
void drawFramed(OdDgDimTextDraw& text, const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const TextFrame& f,
                DrawBlocks&& drawBlocks) {
    text.applyTextSymbology(dimension, drawContext, f.origin);
    drawBlocks();
    text.drawTextFrame(dimension, drawContext, f.origin, f.x, f.y);
    text.restoreSymbology(drawContext);
}

// The places of a laid-out text, checked finite before anything is drawn: false, with one
// warning, for the first that is not.
bool placesFinite(const OdDgDimension* dimension, std::initializer_list<OdGePoint3d> places);

}  // namespace dgn::dimtext
