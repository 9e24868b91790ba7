/*
 * Puts a dimension's text colour and weight on the draw traits, draws the arc, box or capsule
 * around the laid-out text, and turns the text about its centre. The sizes come from the virtual
 * getExtents, so a derived class must lay out its strings before width, frame or rotation mean
 * anything. Drawing runs in a fixed order: applyTextSymbology saves the traits and sets the
 * restore flags, the strings follow, drawTextFrame may put some traits back early, and
 * restoreSymbology returns what is still flagged. The free functions at the end resolve colours,
 * weights, line styles, text styles and the segment's rotation from the database and linkages.
 */
#include "dimensions/dim_text_draw.h"

#include <cmath>

#include "cadkit/errors.h"
#include "database/database.h"
#include "dimensions/dim_text_geometry.h"
#include "dimensions/dim_text_measurer.h"
#include "draw/context.h"
#include "linkages/dimension_linkages.h"
#include "linkages/linkage_classes.h"
#include "tables/level.h"

namespace {

// Lengths, radii and angles at or below this count as zero.
constexpr double kTol = 1e-10;
constexpr double kPi = 3.141592653589793;

OdGeVector3d unitNormal(const OdGeVector3d& normal) {
    OdGeVector3d n = normal;
    // Written as a negated greater-than so that a NaN length also falls back to the Z axis; a
    // plain "<= kTol" would let it through to normalize.
    if (!(n.length() > kTol)) return OdGeVector3d::kZAxis;
    return n.normalize();
}

// v turned by `angle` about the unit axis n (v taken in the plane of n).
OdGeVector3d turned(const OdGeVector3d& v, double angle, const OdGeVector3d& n) {
    // Rodrigues' rotation formula, which needs n to have unit length. With v = (1,0,0), n =
    // (0,0,1) and a quarter turn, the cosine term vanishes and n x v gives (0,1,0).
    return v * std::cos(angle) + n.crossProduct(v) * std::sin(angle) + n * (n.dotProduct(v) * (1 - std::cos(angle)));
}

bool finite(const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Half an ellipse (angles 0 to pi), drawn only when every number of it is finite and its axes
// have a length.
void halfEllipse(OdGiWorldDraw* draw, const OdGePoint3d& centre, const OdGeVector3d& major, const OdGeVector3d& minor,
                 double majorRadius, double minorRadius) {
    if (!finite(centre) || !std::isfinite(majorRadius) || !std::isfinite(minorRadius)) return;
    // Radii are judged and used by magnitude, so a negative one draws the same arc as its positive
    // counterpart.
    if (!(std::fabs(majorRadius) > kTol) || !(std::fabs(minorRadius) > kTol)) return;
    if (!(major.length() > kTol) || !(minor.length() > kTol)) return;
    const OdGeEllipArc3d arc(centre, major, minor, std::fabs(majorRadius), std::fabs(minorRadius), 0.0, kPi);
    draw->geometry().ellipArc(arc, nullptr, kOdGiArcSimple);
}

void line(OdGiWorldDraw* draw, const OdGePoint3d& a, const OdGePoint3d& b) {
    OdGePoint3d points[2] = {a, b};
    if (dgn::dimtext::allFinite(points, 2)) draw->geometry().polyline(2, points);
}

}  // namespace

OdDgDimTextDraw::~OdDgDimTextDraw() = default;

// Measured from the text origin at x = 0, not from the box's left edge: a box from x = 1 to x = 10
// answers 10. An empty box answers -1e20, so callers have to expect a negative width.
double OdDgDimTextDraw::getWidth(bool, OdUInt32 reserved1, OdUInt32 reserved2) const {
    OdGeExtents3d e;
    getExtents(e, reserved1, reserved2);
    return e.maxPoint().x;
}

double OdDgDimTextDraw::getHeight(bool, OdUInt32 reserved1, OdUInt32 reserved2) const {
    OdGeExtents3d e;
    getExtents(e, reserved1, reserved2);
    return e.maxPoint().y - e.minPoint().y;
}

bool OdDgDimTextDraw::getUnitSeparatorLine(const OdGePoint3d&, const OdGeVector3d&, const OdGeVector3d&, OdGePoint3d&,
                                           OdGePoint3d&) const {
    return false;
}

void OdDgDimTextDraw::applyTextSymbology(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                         const OdGePoint3d&) {
    // Each flag starts as "change this and put it back later". The steps below clear the flag of a
    // trait that is left alone, so restoreSymbology never writes a trait that was not changed
    // here.
    restoreFill_ = restoreColor_ = restoreWeight_ = restoreStyle_ = true;
    if (!drawContext || !dimension) {
        restoreFill_ = restoreColor_ = restoreWeight_ = restoreStyle_ = false;
        return;
    }
    OdGiSubEntityTraits& traits = drawContext->subEntityTraits();
    // The saving has to come before applyDimTextSymbology, which overwrites these traits.
    savedColor_ = traits.trueColor();
    savedLineStyle_ = traits.lineType();
    savedLineWeight_ = static_cast<OdUInt32>(traits.lineWeight());
    savedFillType_ = static_cast<OdUInt32>(traits.fillType());
    OdDgDimTextSymbology symbology;
    dimension->getTextSymbology(symbology);
    if (!symbology.useColour()) restoreColor_ = false;
    if (!symbology.useWeight()) restoreWeight_ = false;
    // The flags go in as requests and come back as results. Line style 0 is always asked for,
    // since restoreStyle_ is still true at this point.
    dgn::dimtext::applyDimTextSymbology(drawContext, dimension->getLevelId(), dimension->database(), symbology.colour,
                                        symbology.weight, 0, restoreColor_, restoreWeight_, restoreStyle_);
    traits.setFillType(kOdGiFillNever);
}

void OdDgDimTextDraw::restoreSymbology(OdGiWorldDraw* drawContext) {
    if (!drawContext) return;
    OdGiSubEntityTraits& traits = drawContext->subEntityTraits();
    // The flags are not cleared here, so this relies on a preceding applyTextSymbology having
    // filled the saved values.
    if (restoreFill_) traits.setFillType(static_cast<OdGiFillType>(savedFillType_));
    if (restoreColor_) traits.setTrueColor(savedColor_);
    if (restoreWeight_) traits.setLineWeight(static_cast<OdDb_LineWeight>(savedLineWeight_));
    if (restoreStyle_) traits.setLineType(savedLineStyle_);
}

// Belongs after the strings and between applyTextSymbology and restoreSymbology, because it reads
// the saved traits and ends the text's own colour and line style.
void OdDgDimTextDraw::drawTextFrame(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                    const OdGePoint3d& origin, const OdGeVector3d& xDirection,
                                    const OdGeVector3d& yDirection) {
    if (!frameEnabled_ || !dimension || !drawContext) return;
    OdDgDimTextSymbology symbology;
    dimension->getTextSymbology(symbology);
    const double w = symbology.width, h = symbology.height;
    OdGeExtents3d E;
    getExtents(E);
    if (!E.isValidExtents()) return;
    const OdGePoint3d mn = E.minPoint(), mx = E.maxPoint();

    if (textArc_) {
        // For height 2 the half-axes are 1.5 and 0.6, or 3 and 1.2 with dual units. The arc stands
        // above the top of the box in the text's colour, and is drawn even when neither box nor
        // capsule follows.
        const double a = isDualUnit() ? 1.5 * h : 0.75 * h;
        const double b = a / 2.5;
        const OdGePoint3d centre = origin + xDirection * (mx.x * 0.5) + yDirection * (w * 0.25 * 0.95 + mx.y);
        halfEllipse(drawContext, centre, xDirection, yDirection, a, b);
    }
    // The box wins when both flag bits are set.
    const bool box = dimension->getFlagBit1();
    const bool capsule = !box && dimension->getFlagBit2();
    if (!box && !capsule) return;
    // The frame takes the element's own colour and line style, not the text's.
    OdGiSubEntityTraits& traits = drawContext->subEntityTraits();
    if (restoreStyle_) traits.setLineType(savedLineStyle_);
    if (restoreColor_) traits.setTrueColor(savedColor_);
    // Both traits are already back, so their flags are dropped; weight and fill stay as set for
    // the text until restoreSymbology.
    restoreStyle_ = restoreColor_ = false;
    if (box) {
        // Leaves a margin of half the text width on each side. With w = 2 and extents 0..10 by
        // 0..3, the outline is 12 by 5 and starts at (-1, -1).
        const double bw = w + (mx.x - mn.x), bh = w + (mx.y - mn.y);
        const OdGePoint3d P0 = origin + xDirection * (mn.x - w * 0.5) + yDirection * (mn.y - w * 0.5);
        OdGePoint3d outline[5] = {P0, P0 + xDirection * bw, P0 + xDirection * bw + yDirection * bh,
                                  P0 + yDirection * bh, P0};
        if (dgn::dimtext::allFinite(outline, 5)) drawContext->geometry().polyline(5, outline);
        return;
    }
    // The straight sides start at the text origin's x. With w = 2 and extents 0..10 by 0..3, L is
    // 9, H is 5, and the sides run at y = -1 and y = 4.
    const double L = (mx.x - mn.x) - w * 0.5;
    const double H = w + (mx.y - mn.y);
    const OdGePoint3d P0 = origin + yDirection * (mn.y - w * 0.5);
    line(drawContext, P0, P0 + xDirection * L);
    const OdGePoint3d P1 = P0 + yDirection * H;
    line(drawContext, P1, P1 + xDirection * L);
    // Sets how far the ends bulge: a true half circle when the text is wider than high, otherwise
    // an amount scaled by w against the top of the box. With w = h = 2, H = 5 and a top of 3 it is
    // 2 * 2.5 / 3, about 1.67.
    const double minor = h >= w ? w * (H / 2) / dgn::dimtext::safeDivisor(mx.y) : H / 2;
    const OdGePoint3d left = P1 - yDirection * (H / 2);
    // The major axis lies along y, so each half ellipse runs from the upper side to the lower one;
    // the sign of the minor axis makes the left end bulge backwards and the right end forwards.
    halfEllipse(drawContext, left, yDirection, -xDirection, H / 2, minor);
    halfEllipse(drawContext, left + xDirection * L, yDirection, xDirection, H / 2, minor);
}

void OdDgDimTextDraw::rotateAboutCentre(OdGePoint3d& origin, OdGeVector3d& xDirection,
                                        const OdGeVector3d& normal) const {
    // A rotation that is no number turns nothing.
    if (!std::isfinite(textRotation_) || std::fabs(textRotation_) <= kTol) return;
    OdGeExtents3d E;
    getExtents(E);
    if (!E.isValidExtents()) return;
    const OdGeVector3d n = unitNormal(normal);
    const double sx = E.minPoint().x + E.maxPoint().x, sy = E.minPoint().y + E.maxPoint().y;
    OdGeVector3d y = n.crossProduct(xDirection);
    // The centre is fixed with the unturned axes first; y is reassigned for the turned text just
    // below.
    const OdGePoint3d C = origin + xDirection * (sx * 0.5) + y * (sy * 0.5);
    const OdGeVector3d x = turned(xDirection, textRotation_, n);
    y = n.crossProduct(x);
    // Steps back from the fixed centre along the turned axes. For extents 0..10 by 0..2 at origin
    // (0,0) and a quarter turn, the centre (5,1) stays and the origin becomes (6,-4).
    const OdGePoint3d moved = C - x * (sx * 0.5) - y * (sy * 0.5);
    // Origin and direction are written together or not at all, so a bad number cannot leave them
    // half turned.
    if (!finite(moved) || !std::isfinite(x.x + x.y + x.z)) return;
    xDirection = x;
    origin = moved;
}

namespace dgn::dimtext {

void readSegmentTextRotation(OdDgDimTextDraw& text, const OdDgDimension* dimension) {
    if (!dimension) return;
    OdArray<OdSmartPtr<OdDgAttributeLinkage>> linkages;
    dimension->getLinkagesById(dgn::linkageids::kDimension, linkages);
    for (const OdSmartPtr<OdDgAttributeLinkage>& l : linkages) {
        const auto* dim = dynamic_cast<const OdDgDimensionLinkage*>(l.get());
        // Linkages of another class or type are passed over; the first one of type 1 ends the
        // search, even when it holds no rotation.
        if (!dim || dim->getDimensionLinkageType() != 1) continue;
        const auto* segment = dynamic_cast<const OdDgDimensionSegmentLinkage*>(dim);
        if (!segment) throw OdError_NotThatKindOfClass(dim->isA(), OdDgDimensionSegmentLinkage::desc());
        if (segment->hasSegmentValueA()) text.setTextRotation(segment->getSegmentValueA());
        return;
    }
}

void applyDimTextSymbology(OdGiWorldDraw* drawContext, const OdDgElementId& levelId, OdDgDatabase* database,
                           OdUInt32 colorIndex, OdUInt32 weight, OdUInt32 lineStyle, bool& doColor, bool& doWeight,
                           bool& doStyle) {
    if (!drawContext || !database) {
        doColor = doWeight = doStyle = false;
        return;
    }
    OdDgLevelTableRecordPtr level;
    // A null id, or one that opens nothing, leaves level null and resolution goes on without it;
    // an element of another class throws before any trait is touched.
    if (!levelId.isNull()) {
        OdDgElementPtr e = levelId.openElement(OdDg::kForRead);
        if (e) {
            level = OdDgLevelTableRecord::cast(e.get());
            if (!level) throw OdError_NotThatKindOfClass(e->isA(), OdDgLevelTableRecord::desc());
        }
    }
    OdGiContextForDgDatabase* context = dgn::getDgGiContext(drawContext);
    if (!context) {
        doColor = doWeight = doStyle = false;
        return;
    }
    const OdDgView* view = context->getView();
    // Without a view, level symbology counts as off, while the weight test below treats line
    // weights as on.
    const bool levelSymbology = view && view->getLevelSymbologyFlag();
    OdGiSubEntityTraits& traits = drawContext->subEntityTraits();
    if (doColor) {
        OdCmEntityColor colour(OdCmEntityColor::kByColor);
        if (context->getColor(colorIndex, colour, level, levelSymbology))
            traits.setTrueColor(colour);
        else
            doColor = false;
    }
    if (doWeight) {
        OdUInt32 resolved = 0;
        if ((!view || view->getLineWeightsFlag()) && context->getLineWeight(weight, resolved, level, false, true))
            traits.setLineWeight(static_cast<OdDb_LineWeight>(resolved));
        else
            doWeight = false;
    }
    if (doStyle) {
        OdUInt32 number = 0;
        if (context->getLineStyle(lineStyle, number, level, true)) {
            // Continuous (0) is the null line type; another number needs its record.
            const OdDbStub* id =
                number ? database->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, number).stub() : nullptr;
            // A non-zero number with no table record clears the flag and leaves the current line
            // type in place.
            if (number == 0 || id)
                traits.setLineType(const_cast<OdDbStub*>(id));
            else
                doStyle = false;
        } else {
            doStyle = false;
        }
    }
}

OdDgTextStyleTableRecordPtr dimensionTextStyle(const OdDgDimension* dimension) {
    if (!dimension) return OdDgTextStyleTableRecordPtr();
    return textStyleOfEntry(dimension->database(), dimension->getTextStyleId());
}

OdDgTextStyleTableRecordPtr textStyleOfEntry(OdDgDatabase* database, OdUInt32 entry) {
    // Entry 0, a missing database, an unknown entry and an element that does not open all give
    // null, so callers must test the result.
    if (entry == 0 || !database) return OdDgTextStyleTableRecordPtr();
    const OdDgElementId id = database->recordByEntryId(OdDgDatabaseHooks::EntryTable::kTextStyles, entry);
    if (id.isNull()) return OdDgTextStyleTableRecordPtr();
    OdDgElementPtr e = id.openElement(OdDg::kForRead);
    if (!e) return OdDgTextStyleTableRecordPtr();
    OdDgTextStyleTableRecordPtr style = OdDgTextStyleTableRecord::cast(e.get());
    // A record of the wrong class throws instead of returning null, which keeps it apart from a
    // missing style.
    if (!style) throw OdError_NotThatKindOfClass(e->isA(), OdDgTextStyleTableRecord::desc());
    return style;
}

}  // namespace dgn::dimtext
