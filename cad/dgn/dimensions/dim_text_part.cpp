/*
 * Lays out and draws the text of a DGN dimension: a main string, an optional stacked fraction with
 * its bar, and a string that follows the fraction. The layout step turns a measured value into
 * strings and gives each one a box in a flat frame whose origin is the corner of the text. The
 * draw step only reads those strings, boxes and bar ends, so layout has to run first, and again
 * after a change to the value, the sizes or the pattern. Angular and note texts are simpler: they
 * draw one ready string from one ready box. The three draw routines share the frame built by
 * textAxes, the finite-number and length checks, and the warning that carries the dimension's
 * handle.
 */
#include <cmath>
#include <string>

#include "cadkit/path_policy.h"
#include "database/database.h"
#include "dimensions/dim_text_draw.h"
#include "dimensions/dim_text_format.h"
#include "dimensions/dim_text_geometry.h"
#include "dimensions/dim_text_measurer.h"

namespace {

// Serves both as the shortest usable vector length and as the limit below which a dimension value
// counts as zero or two unit factors count as equal.
constexpr double kTol = 1e-10;
// The longest string drawn: a dimension stores no text longer than 4095 bytes, and the symbols
// of a longer one would cost a measure each over the whole string.
constexpr int kMaxDrawnChars = 4096;

using dgn::dimtext::safeDivisor;

OdGePoint3d at(double x, double y) { return OdGePoint3d(x, y, 0.0); }

// The extents grow by each point added, so the two corners may come in any order.
OdGeExtents3d boxOf(double x0, double y0, double x1, double y1) {
    OdGeExtents3d e;
    e.addPoint(at(x0, y0));
    e.addPoint(at(x1, y1));
    return e;
}

// A valid box of no size at the origin. It marks a string that takes no room, unlike a
// default-built box, which holds no point at all.
OdGeExtents3d pointBox() {
    OdGeExtents3d e;
    e.addPoint(at(0, 0));
    return e;
}

// Two corners are enough, because the minimum and maximum points define the whole box.
bool finiteBox(const OdGeExtents3d& e) {
    const OdGePoint3d corners[2] = {e.minPoint(), e.maxPoint()};
    return dgn::dimtext::allFinite(corners, 2);
}

// The truncation toward zero the units split uses.
double towardZero(double v) { return v >= 0 ? std::floor(v) : std::ceil(v); }

// The text frame of a draw: x normalised (the x axis when it has no length), y the x turned a
// quarter about the normal.
void textAxes(const OdGeVector3d& xIn, const OdGeVector3d& normalIn, OdGeVector3d& x, OdGeVector3d& y,
              OdGeVector3d& n) {
    n = normalIn;
    // The negated test also catches a NaN length, which compares false with everything and so
    // falls back to the z axis. The x direction is tested the same way below.
    if (!(n.length() > kTol)) n = OdGeVector3d::kZAxis;
    n.normalize();
    x = xIn;
    if (!(x.length() > kTol)) x = OdGeVector3d::kXAxis;
    x.normalize();
    // This has unit length only when x is perpendicular to the normal; at another angle the text's
    // up direction comes out shorter.
    y = n.crossProduct(x);
}

// Told with the dimension's handle, as its other warnings are, so that a drawing of many
// dimensions says which one lost its text.
void warnNotDrawn(const OdDgDimension* dimension, const char* why) {
    cadkit::warning(OdString(u"DGN dimension h=0x") + dimension->elementId().getHandle().ascii() +
                    OdString::fromUtf8(std::string(": its text is not drawn: ") + why));
}

}  // namespace

OdDgDimTextPart::OdDgDimTextPart() = default;
OdDgDimTextPart::~OdDgDimTextPart() = default;

// Takes the style over from the caller: the part keeps its own reference and the caller's pointer
// is empty on return.
void OdDgDimTextPart::setTextStyle(OdDgTextStyleTableRecordPtr& style) {
    textStyle = style;
    style.release();
}

// The strings, not the boxes, decide what counts, so placeholder boxes of absent pieces are left
// out. The result is in the layout frame, not in world coordinates.
OdGeExtents3d OdDgDimTextPart::getExtents() const {
    OdGeExtents3d e = mainBox;
    if (!numeratorString.isEmpty()) {
        e.addExt(numeratorBox);
        e.addExt(denominatorBox);
    }
    if (!trailingString.isEmpty()) e.addExt(trailingBox);
    return e;
}

void OdDgDimTextPart::layout(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, double value, bool glyphBox) {
    using namespace dgn::dimtext;
    // Clears what an earlier layout left, since the same part can be laid out again with another
    // value.
    mainBox = numeratorBox = denominatorBox = trailingBox = OdGeExtents3d();
    barStart = barEnd = OdGePoint3d();
    OdDgDatabase* database = dimension ? dimension->database() : nullptr;
    const double h = textHeight, cw = textWidth;
    const double widthFactor = textWidth / safeDivisor(textHeight);
    const int star = pattern.find(u'*');

    if (star < 0) {
        // A fixed text: the prefix and suffix characters of the option stand in for the value's
        // own prefix and suffix, so those lose the character they carry.
        OdString lead = prefix, tail = suffix;
        if (dimension) {
            OdDgDimOptionPtr option = dimension->getOption(8);
            // The cast gives null both for a missing option and for one of another type, so either
            // case leaves the prefix and suffix whole.
            if (const auto* ps = dynamic_cast<const OdDgDimOptionPrefixSuffix*>(option.get())) {
                // The character dropped is the one next to the pattern: the last of the prefix
                // here, the first of the suffix below. The max keeps an empty prefix from asking
                // for a negative length.
                if (ps->getMainPrefix() != 0) lead = lead.left(std::max(0, lead.getLength() - 1));
                if (ps->getMainSuffix() != 0) tail = tail.getLength() > 1 ? tail.mid(1) : OdString();
            }
        }
        mainString = lead + pattern + tail;
        numeratorString = denominatorString = trailingString = OdString();
        OdDgDimTextMeasurer measurer(drawContext, database, textStyle.get(), fontNumber, widthFactor);
        const double W = measurer.width(h, mainString, underline, false, cw);
        mainBox = boxOf(0, 0, W, h);
        numeratorBox = denominatorBox = trailingBox = pointBox();
        return;
    }

    // Only the first star is replaced by the value; a later one stays as plain text in the tail.
    // With prefix "R", pattern "(*)" and suffix "mm", lead is "R(" and tail is ")mm".
    const OdString lead = prefix + pattern.left(star);
    const OdString tail = pattern.mid(star + 1) + suffix;

    // Factors from the stored value to master and sub units. With 1/1 and 1000/1, a value of 2.35
    // gives m = 2.35 and u = 2350.
    const double fm = masterUnit.numerator / safeDivisor(masterUnit.denominator);
    const double fs = subUnit.numerator / safeDivisor(subUnit.denominator);
    const double m = fm * value, u = fs * value;
    const double o = towardZero(m);
    const double rounded = roundToAccuracy(u, accuracy);
    // Whole master units are taken after rounding in sub units, so a remainder that rounds up to a
    // full master unit carries over. In the 1/1 and 1000/1 case, 2.9999 gives u = 2999.9; if that
    // rounds to 3000, w is 3 while o is 2.
    const double w = towardZero(rounded * fm / safeDivisor(fs));
    // When no carry happened the remainder is what is left of u: 2350 - 2 * 1000 = 350. After a
    // carry it is zero, which avoids text such as 3 units and 999.9 sub units.
    const double r = w == o ? u - (o / safeDivisor(fm)) * fs : 0.0;
    // Splitting makes sense only when the two units differ and the accuracy is not scientific;
    // otherwise modes 3, 5 and 7 fall back to one number in master units.
    const bool differ = (std::fabs(masterUnit.denominator - subUnit.denominator) > kTol ||
                         std::fabs(masterUnit.numerator - subUnit.numerator) > kTol) &&
                        !isScientificAccuracy(accuracy);
    const bool masterGrouping = masterUnit.system == 2, subGrouping = subUnit.system == 2;
    // Modes 0, 2, 3, 5 and 7 start from master units, 9 and 11 show the whole value in sub units.
    // Of the split modes, 3 joins the two numbers with a space and 5 and 7 with a dash, and 5
    // leaves out the labels.
    switch (unitsMode) {
        case 0: formatSingleUnit(*this, m, masterGrouping, OdString(), false, OdString()); break;
        case 2: formatSingleUnit(*this, m, masterGrouping, masterUnit.label, false, OdString()); break;
        case 3:
            if (differ)
                formatMasterSub(*this, w, r, masterGrouping, masterUnit.label, subUnit.label, OdString(u" "));
            else
                formatSingleUnit(*this, m, masterGrouping, masterUnit.label, false, OdString());
            break;
        case 5:
            if (differ)
                formatMasterSub(*this, w, r, masterGrouping, OdString(), OdString(), OdString(u"-"));
            else
                formatSingleUnit(*this, m, masterGrouping, OdString(), false, OdString());
            break;
        case 7:
            if (differ)
                formatMasterSub(*this, w, r, masterGrouping, masterUnit.label, subUnit.label, OdString(u"-"));
            else
                formatSingleUnit(*this, m, masterGrouping, masterUnit.label, false, OdString());
            break;
        case 9: formatSingleUnit(*this, u, subGrouping, OdString(), true, OdString()); break;
        case 11: formatSingleUnit(*this, u, subGrouping, subUnit.label, true, masterUnit.label); break;
        default: break;  // nothing is formatted; the strings keep what they held
    }

    // The sign goes on before the lead, so it stands next to the number and not in front of the
    // prefix. A negative value is left as formatted. A value within kTol of zero has no sign of
    // its own, so a leading minus is removed and the sign field chooses: below 1 gives a minus,
    // otherwise a plus.
    if (std::fabs(value) > kTol || !showSign) {
        if (value > 0 && showSign) mainString = OdString(u"+") + mainString;
    } else {
        if (!mainString.isEmpty() && mainString[0] == u'-') mainString = mainString.mid(1);
        mainString = OdString(sign < 1 ? u"-" : u"+") + mainString;
    }
    mainString = lead + mainString;
    // The tail has to follow the last piece drawn. After a fraction that is the trailing string;
    // without one it is the main string.
    if (!numeratorString.isEmpty())
        trailingString += tail;
    else
        mainString += tail;
    // The glyph box is asked for only when the main string is the whole text; once other pieces
    // stand beside it, the ordinary measure is used.
    if (!numeratorString.isEmpty() || !trailingString.isEmpty()) glyphBox = false;

    OdDgDimTextMeasurer measurer(drawContext, database, textStyle.get(), fontNumber, widthFactor);
    const double W = measurer.width(h, mainString, underline, glyphBox, cw);
    double J = 0.0, K = 0.0, M = 0.0;
    const double s = stackScale;
    if (!numeratorString.isEmpty()) {
        // Numerator and denominator are measured at the reduced height and character width,
        // because their boxes are placed with these widths directly.
        J = measurer.width(h * s, numeratorString, false, false, s * cw);
        K = measurer.width(h * s, denominatorString, false, false, s * cw);
    }
    if (!trailingString.isEmpty()) M = measurer.width(h, trailingString, underline, false, cw);

    if (numeratorString.isEmpty()) {
        mainBox = boxOf(0, 0, W, h);
        numeratorBox = denominatorBox = trailingBox = pointBox();
        barStart = barEnd = OdGePoint3d();
        return;
    }
    const bool trailing = !trailingString.isEmpty();
    // The pieces run left to right, each starting at the right edge of the one before. With h = 10
    // and stackScale 0.5, R is 5 and S is 1.25: the main text spans 1.25 to 11.25 in height, the
    // numerator 4.75 to 9.75 and the denominator 0 to 5.
    if (stackType == 2) {
        const double R = h * s, S = R * 0.25;
        mainBox = boxOf(0, S, W, S + h);
        const double mx = mainBox.maxPoint().x;
        numeratorBox = boxOf(mx, R * 0.95, mx + J, R * 1.95);
        const double nx = numeratorBox.maxPoint().x;
        denominatorBox = boxOf(nx, 0, nx + K, R);
        const double dx = denominatorBox.maxPoint().x;
        trailingBox = trailing ? boxOf(dx, S, dx + M, S + h) : pointBox();
        // The bar leans across the edge between numerator and denominator, half a reduced
        // character to each side. In the same example it climbs from 2.5 to 7.5.
        barStart = at(nx - cw * s * 0.5, R * 0.5);
        barEnd = at(nx + cw * s * 0.5, R * 1.5);
    } else if (stackType == 1) {
        // Here the numerator sits above the denominator, and U shifts it so that both share a
        // centre: widths J = 4 and K = 6 give a shift of 1.
        const double S = h * s, U = (K - J) * 0.5;
        // Main text and denominator share the baseline, and the stack rises from there. The gap is
        // a third of S: for S = 6 the denominator spans 0 to 6 and the numerator 8 to 14.
        if (stackAlignment == 0) {
            mainBox = boxOf(0, 0, W, h);
            const double mx = mainBox.maxPoint().x;
            denominatorBox = boxOf(mx, 0, mx + K, S);
            numeratorBox = boxOf(mx + U, S * 1.3333333, mx + U + J, S * 2.3333333);
            const double dx = denominatorBox.maxPoint().x;
            trailingBox = trailing ? boxOf(dx, 0, dx + M, h) : pointBox();
        } else {
            // V is how much taller the stack (two heights and a gap) is than the main text. Kept
            // whole it lines up the tops, halved it centres the two. For h = 10 and S = 6 it is 4,
            // so the main text starts at 4 or at 2.
            double V = S * 2.3333333 - h;
            if (stackAlignment != 2) V *= 0.5;
            // A stack shorter than the main text is raised instead, so that no box goes below
            // zero. For h = 10 and S = 3, V is -3: the denominator starts at 3 with tops aligned,
            // or at 1.5 when centred.
            if (V <= 0) {
                mainBox = boxOf(0, 0, W, h);
                const double mx = mainBox.maxPoint().x;
                denominatorBox = boxOf(mx, std::fabs(V), mx + K, S + std::fabs(V));
            } else {
                mainBox = boxOf(0, V, mainString.getLength() * cw, V + h);
                const double mx = mainBox.maxPoint().x;
                denominatorBox = boxOf(mx, 0, mx + K, S);
            }
            const double mx = mainBox.maxPoint().x;
            const double D = denominatorBox.maxPoint().y;
            // Built on the denominator's top edge, so the numerator follows whichever of the two
            // branches placed it.
            numeratorBox = boxOf(mx + U, D + S * 0.3333333, mx + U + J, D + S * 1.3333333);
            const double dx = denominatorBox.maxPoint().x;
            const double y0 = mainBox.minPoint().y;
            trailingBox = trailing ? boxOf(dx, y0, dx + M, y0 + h) : pointBox();
        }
        const double D = denominatorBox.maxPoint().y;
        // Halfway up the gap between the two: with the denominator's top at 6 and S = 6, the bar
        // lies at 7 and the numerator starts at 8.
        const double Y = D + S * 0.3333333 * 0.5;
        barStart = at(denominatorBox.minPoint().x, Y);
        barEnd = at(denominatorBox.maxPoint().x, Y);
    } else {
        // Stored back in the part because draw takes the height of the fraction strings from this
        // field, and the boxes below are built with 0.75.
        stackScale = 0.75;
        const double S = h * 0.75;
        mainBox = boxOf(0, S - h * 0.5, W, S + h * 0.5);
        const double mx = mainBox.maxPoint().x;
        numeratorBox = boxOf(mx, S, mx + J, S * 2);
        const double nx = numeratorBox.maxPoint().x;
        denominatorBox = boxOf(nx, 0, nx + K, S);
        const double dx = denominatorBox.maxPoint().x;
        trailingBox = trailing ? boxOf(dx, S * 0.5, dx + M, S * 0.5 + h) : pointBox();
        barStart = at(nx - cw * 0.75 * 0.5, 0);
        barEnd = at(nx + cw * 0.75 * 0.5, numeratorBox.maxPoint().y);
    }
}

// Returns true on every path, so the result does not tell whether anything was drawn. The checks
// run before the first string, so a bad size or an overlong string drops the whole text instead of
// leaving half of it.
bool OdDgDimTextPart::draw(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                           const OdGeVector3d& xDirection, const OdGeVector3d& normal) const {
    using namespace dgn::dimtext;
    if (!drawContext || !dimension) return true;
    OdGeVector3d x, y, n;
    textAxes(xDirection, normal, x, y, n);
    const double h = textHeight;
    const bool fraction = !numeratorString.isEmpty();
    // The last point is no position: it packs three sizes so that one call tests them all. The sum
    // of x's components, tested below, catches an infinite direction, which passes the length test
    // in textAxes and turns into NaN when normalised.
    const OdGePoint3d checks[4] = {origin, barStart, barEnd, OdGePoint3d(h, stackScale, textWidth)};
    if (!allFinite(checks, 4) || !finiteBox(mainBox) ||
        (fraction && (!finiteBox(numeratorBox) || !finiteBox(denominatorBox))) ||
        (!trailingString.isEmpty() && !finiteBox(trailingBox)) || !std::isfinite(x.x + x.y + x.z)) {
        warnNotDrawn(dimension, "a size or position is not a finite number");
        return true;
    }
    for (const OdString* s : {&mainString, &numeratorString, &denominatorString, &trailingString})
        if (s->getLength() > kMaxDrawnChars) {
            warnNotDrawn(dimension, "a string is longer than 4096 characters");
            return true;
        }
    OdGiTextStyle kit;
    DgnTextParameters parameters;
    if (!setUpBlockStyle(dimension, textStyle.get(), fontNumber, h, textWidth, underline, kit, parameters)) return true;
    OdDgDatabase* database = dimension->database();
    const OdDgElementId level = dimension->getLevelId();
    // Carries a box's lower left corner into the drawing: a corner at (3, 2) lands three units
    // along x and two along y from the origin.
    const auto cornerOf = [&](const OdGeExtents3d& box) {
        return origin + x * box.minPoint().x + y * box.minPoint().y;
    };
    const auto drawOne = [&](const OdString& text, const OdGeExtents3d& box, double width, double height) {
        OdDgDimTextGeometryDraw geometry;
        geometry.initFromDimension(dimension);
        geometry.drawString(database, level, drawContext, cornerOf(box), x, y, n, 0, false, width, height, height, kit,
                            text, parameters);
    };
    if (!mainString.isEmpty()) drawOne(mainString, mainBox, mainBox.maxPoint().x, h);
    if (fraction) {
        const double sh = h * stackScale;
        // The style object is shared by all the strings, so this size stays in force until it is
        // set back for the trailing string.
        kit.setTextSize(sh);
        // The numerator is drawn without its overline and the denominator without its underline,
        // so the outer edges of the fraction stay bare. The overline is put back in between
        // because the denominator may still carry it.
        const bool overline = parameters.overline;
        parameters.overline = false;
        drawOne(numeratorString, numeratorBox, numeratorBox.maxPoint().x - numeratorBox.minPoint().x, sh);
        parameters.overline = overline;
        parameters.underline = false;
        if (!denominatorString.isEmpty())
            drawOne(denominatorString, denominatorBox, denominatorBox.maxPoint().x - denominatorBox.minPoint().x, sh);
        OdGePoint3d bar[2] = {origin + x * barStart.x + y * barStart.y, origin + x * barEnd.x + y * barEnd.y};
        // Tested again after the move into the drawing, since finite inputs can still overflow
        // when multiplied and added.
        if (allFinite(bar, 2)) drawContext->geometry().polyline(2, bar);
    }
    if (!trailingString.isEmpty()) {
        kit.setUnderlined(underline);
        // Without this the trailing string would be set up at the reduced size of the fraction.
        kit.setTextSize(h);
        drawOne(trailingString, trailingBox, trailingBox.maxPoint().x - trailingBox.minPoint().x, h);
    }
    return true;
}

// Same hand-over as in the linear part: the caller's pointer is empty afterwards.
void OdDgDimAngularTextPart::setTextStyle(OdDgTextStyleTableRecordPtr& style) {
    textStyle = style;
    style.release();
}

// Draws the single string at the lower left corner of its box, which must be filled in beforehand
// along with the text. Empty text is an ordinary case and returns without a warning.
bool OdDgDimAngularTextPart::draw(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                                  const OdGeVector3d& xDirection, const OdGeVector3d& normal) const {
    using namespace dgn::dimtext;
    if (!drawContext || !dimension || text.isEmpty()) return true;
    OdGeVector3d x, y, n;
    textAxes(xDirection, normal, x, y, n);
    const OdGePoint3d checks[2] = {origin, OdGePoint3d(textHeight, textWidth, 0)};
    if (!allFinite(checks, 2) || !finiteBox(box)) {
        warnNotDrawn(dimension, "a size or position is not a finite number");
        return true;
    }
    if (text.getLength() > kMaxDrawnChars) {
        warnNotDrawn(dimension, "a string is longer than 4096 characters");
        return true;
    }
    OdGiTextStyle kit;
    DgnTextParameters parameters;
    if (!setUpBlockStyle(dimension, textStyle.get(), static_cast<OdUInt32>(fontNumber), textHeight, textWidth,
                         underline, kit, parameters))
        return true;
    OdDgDimTextGeometryDraw geometry;
    geometry.initFromDimension(dimension);
    geometry.drawString(dimension->database(), dimension->getLevelId(), drawContext,
                        origin + x * box.minPoint().x + y * box.minPoint().y, x, y, n, 0, false, box.maxPoint().x,
                        textHeight, textHeight, kit, text, parameters);
    return true;
}

void OdDgDimNoteTextPart::setTextStyle(OdDgTextStyleTableRecordPtr& style) {
    textStyle = style;
    style.release();
}

// Differs from the other two draws in setting its own colour on the draw context. Each early
// return comes before the colour is touched, so those paths have nothing to restore.
void dgn::dimtext::drawNoteText(const OdDgDimNoteTextPart& part, const OdDgDimension* dimension,
                                OdGiWorldDraw* drawContext, const OdGePoint3d& origin, const OdGeVector3d& xDirection,
                                const OdGeVector3d& normal) {
    if (part.text.isEmpty() || !drawContext || !dimension) return;
    OdGeVector3d x, y, n;
    textAxes(xDirection, normal, x, y, n);
    const OdGePoint3d checks[2] = {origin, OdGePoint3d(part.textHeight, part.textWidth, 0)};
    if (!allFinite(checks, 2) || !finiteBox(part.box)) {
        warnNotDrawn(dimension, "a size or position is not a finite number");
        return;
    }
    if (part.text.getLength() > kMaxDrawnChars) {
        warnNotDrawn(dimension, "a string is longer than 4096 characters");
        return;
    }
    OdGiSubEntityTraits& traits = drawContext->subEntityTraits();
    // The traits belong to the draw context and outlive this call, so the colour is kept here to
    // be put back at the end.
    const OdCmEntityColor saved = traits.trueColor();
    // Of the three flags only colour starts switched on; weight and line style are not asked for.
    bool doColor = true, doWeight = false, doStyle = false;
    applyDimTextSymbology(drawContext, dimension->getLevelId(), dimension->database(),
                          static_cast<OdUInt32>(part.colour), 0, 0, doColor, doWeight, doStyle);
    OdGiTextStyle kit;
    DgnTextParameters parameters;
    if (setUpBlockStyle(dimension, part.textStyle.get(), part.fontNumber, part.textHeight, part.textWidth,
                        part.underline, kit, parameters)) {
        OdDgDimTextGeometryDraw geometry;
        geometry.initFromDimension(dimension);
        geometry.drawString(dimension->database(), dimension->getLevelId(), drawContext,
                            origin + x * part.box.minPoint().x + y * part.box.minPoint().y, x, y, n, 0, false,
                            part.box.maxPoint().x, part.textHeight, part.textHeight, kit, part.text, parameters);
    }
    // Stands outside the block above so that the colour is also put back when the style could not
    // be set up and nothing was drawn.
    if (doColor) traits.setTrueColor(saved);
}
