/*
 * Resolves, places and draws the string blocks that dimension texts are made of. A text class
 * makes its parts here, adds their boxes up into extents, and draws them in a TextFrame that
 * drawFrame builds from the caller's origin, direction and normal. Numbers are checked in two
 * stages: drawFrame tests the frame and placesFinite the block places, and both come before
 * drawing, so that a text is either drawn or left out whole. No state is kept between calls.
 */
#include "dimensions/dim_text_blocks.h"

#include <cmath>

#include "cadkit/path_policy.h"
#include "dimensions/dim_text_geometry.h"
#include "dimensions/dim_text_measurer.h"

namespace dgn::dimtext {

namespace {

constexpr double kQuarterTurn = 1.57079632679489661923;

}  // namespace

OdDgModelPtr owningModel(const OdDgDimension* dimension) {
    OdDgElementId id = dimension->ownerId();
    // The limit of 64 steps ends the walk even if the owner chain loops back on itself.
    for (int depth = 0; depth < 64 && !id.isNull(); ++depth) {
        OdDgElementPtr owner = id.openElement(OdDg::kForRead);
        if (!owner) return OdDgModelPtr();
        if (OdDgModelPtr model = OdDgModel::queryPtr(owner.get())) return model;
        id = owner->ownerId();
    }
    return OdDgModelPtr();
}

void giveStyle(const OdDgTextStyleTableRecordPtr& style, std::initializer_list<OdDgDimTextPart*> parts) {
    if (style.isNull()) return;
    for (OdDgDimTextPart* part : parts) {
        // Each part is handed a smart pointer of its own, so setTextStyle does not receive the
        // caller's const one.
        OdDgTextStyleTableRecordPtr copy = style;
        part->setTextStyle(copy);
    }
}

double scaledValue(double value, double scale, double valueScale) {
    // Only the test uses the absolute size, so a negative scale keeps its sign. For value 10 and
    // value scale 2, scale 0.5 gives 10, and scale 0 counts as 1 and gives 20.
    const double s = std::fabs(scale) > kTiny ? scale : 1.0;
    return value * s * valueScale;
}

// The limit lies far below the largest double, so a formatter can still multiply the number by a
// unit factor without overflow.
bool usableNumber(double v) { return std::isfinite(v) && std::fabs(v) < 1e200; }

OdString charString(OdUInt16 c) { return c ? OdString(static_cast<OdChar>(c), 1) : OdString(); }

OdString tolerancePrefixChar(const OdDgDimOptionTolerance* t) {
    return t ? charString(t->getPrefixChar()) : OdString();
}
OdString toleranceSuffixChar(const OdDgDimOptionTolerance* t) {
    return t ? charString(t->getSuffixChar()) : OdString();
}

OdString plusMinusPrefix(const OdDgDimOptionTolerance* t) {
    const OdUInt16 plusMinus = t ? t->getSignChar() : 0;
    return tolerancePrefixChar(t) + (plusMinus ? charString(plusMinus) : OdString(u"%%p"));
}

OdString pointPattern(const DimensionPointRecord& point, std::initializer_list<int> texts) {
    // The list order is the priority: {1, 2} takes text 1 if the point has it, then text 2.
    // hasText is asked before the entry is read.
    for (int t : texts)
        if (point.hasText(t)) return point.texts[t];
    return OdString(u"*");
}

void warnTextLeftOut(const OdDgDimension* dimension, const char16_t* reason) {
    cadkit::warning(OdString(u"DGN dimension h=0x") + dimension->elementId().getHandle().ascii() + OdString(u": ") +
                    OdString(reason) + OdString(u"; the text is left out"));
}

OdGePoint3d boxMax(const OdGeExtents3d& box) { return box.isValidExtents() ? box.maxPoint() : OdGePoint3d(0, 0, 0); }

OdGePoint3d boxMax(const OdDgDimTextPart& part) { return boxMax(part.getExtents()); }

// Both corners are added, so a block of no size still stretches the extents to its offset.
void addBlock(OdGeExtents3d& extents, const OdGePoint3d& offset, const OdGePoint3d& max) {
    extents.addPoint(offset);
    extents.addPoint(OdGePoint3d(offset.x + max.x, offset.y + max.y, offset.z + max.z));
}

void addPart(OdGeExtents3d& extents, const OdGePoint3d& origin, const OdDgDimTextPart& part) {
    addBlock(extents, origin, boxMax(part));
}

void addBox(OdGeExtents3d& extents, const OdGePoint3d& origin, double w, double h) {
    extents.addPoint(origin);
    extents.addPoint(OdGePoint3d(origin.x + w, origin.y + h, origin.z));
}

void emptyPart(OdDgDimTextPart& part) {
    part.mainString = part.numeratorString = part.denominatorString = part.trailingString = OdString();
    const OdGeExtents3d zero(OdGePoint3d(0, 0, 0), OdGePoint3d(0, 0, 0));
    part.mainBox = part.numeratorBox = part.denominatorBox = part.trailingBox = zero;
}

OdDgDimTextPart singleStringPart(const OdString& text, OdUInt32 font, double height, double charWidth,
                                 const OdDgTextStyleTableRecordPtr& style, bool underline) {
    OdDgDimTextPart part;
    part.fontNumber = font;
    part.textHeight = std::fabs(height);
    part.textWidth = std::fabs(charWidth);
    part.underline = underline;
    if (!style.isNull()) {
        OdDgTextStyleTableRecordPtr copy = style;
        part.setTextStyle(copy);
    }
    part.mainString = text;
    return part;
}

// A vector holding a NaN has a NaN length, which fails the <= test; it is therefore kept as it is,
// and startFinite can find it.
TextFrame startFrame(const OdGePoint3d& origin, const OdGeVector3d& direction, const OdGeVector3d& normal) {
    TextFrame f;
    f.origin = origin;
    f.x = direction.length() <= kTiny ? OdGeVector3d(1, 0, 0) : direction;
    f.normal = normal.length() <= kTiny ? OdGeVector3d(0, 0, 1) : normal;
    return f;
}

bool startFinite(const TextFrame& f) { return finite(f.origin) && finite(f.x) && finite(f.normal); }

bool orientFrame(const OdDgDimTextDraw& text, TextFrame& f) {
    // The axes are made unit before the turn, and y is taken from x after it; y computed earlier
    // would not follow the text rotation. With x (1,0,0) and normal (0,0,1), y becomes (0,1,0).
    f.x.normalize();
    f.normal.normalize();
    text.rotateAboutCentre(f.origin, f.x, f.normal);
    f.y = f.x;
    f.y.rotateBy(kQuarterTurn, f.normal);
    return finite(f.origin) && finite(f.x) && finite(f.y);
}

bool drawFrame(const OdDgDimTextDraw& text, const OdDgDimension* dimension, const OdGePoint3d& origin,
               const OdGeVector3d& direction, const OdGeVector3d& normal, TextFrame& f) {
    f = startFrame(origin, direction, normal);
    if (!startFinite(f)) {
        warnTextLeftOut(dimension, u"its text position is not a number");
        return false;
    }
    // A frame that fails only here gives false without a warning.
    return orientFrame(text, f);
}

void drawSingle(const OdDgDimension* dimension, OdGiWorldDraw* draw, const TextFrame& f, const OdGePoint3d& at,
                const OdString& text, OdUInt32 font, double height, double charWidth,
                const OdDgTextStyleTableRecordPtr& style, bool underline) {
    if (text.isEmpty()) return;
    OdDgDimTextPart part = singleStringPart(text, font, height, charWidth, style, underline);
    // This part never goes through layout, so its boxes are set by hand: 3 characters of width 1.5
    // give a main box 4.5 wide. The other three boxes are zero because only the main string is
    // filled.
    const double w = countTextChars(text) * part.textWidth;
    part.mainBox = OdGeExtents3d(OdGePoint3d(0, 0, 0), OdGePoint3d(w, part.textHeight, 0));
    part.numeratorBox = part.denominatorBox = part.trailingBox =
        OdGeExtents3d(OdGePoint3d(0, 0, 0), OdGePoint3d(0, 0, 0));
    part.draw(dimension, draw, f.at(at), f.x, f.normal);
}

bool placesFinite(const OdDgDimension* dimension, std::initializer_list<OdGePoint3d> places) {
    for (const OdGePoint3d& p : places) {
        if (finite(p)) continue;
        warnTextLeftOut(dimension, u"its text has a size that is not a number");
        return false;
    }
    return true;
}

}  // namespace dgn::dimtext
