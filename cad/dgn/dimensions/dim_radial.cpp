/*
 * Draws radius and diameter dimensions in two steps: a geometry function turns the stored points,
 * flags and sizes into finite lines, terminators and axes, then a draw function sends them to the
 * world draw. Radii, and diameters placed outside the circle, get a leader with the text at its
 * end; the other diameters go through the segment core as one dimension line that places its own
 * text. The text object is built once and kept in the dimension's draw cache. Geometry that is not
 * finite gives one warning and no lines, so a geometry result may be used only after its function
 * returned true.
 */
#include "dimensions/dim_radial.h"

#include <cmath>
#include <utility>

#include "dimensions/dim_drawing_math.h"
#include "dimensions/dim_center_mark.h"
#include "dimensions/dim_linear_state.h"
#include "dimensions/dim_segments.h"
#include "dimensions/dim_terminators.h"
#include "dimensions/dim_text_draw.h"
#include "dimensions/dimension_drawing.h"

namespace dgn::dimdraw {

namespace {

using namespace dimmath;

OdGeVector3d turned(const OdGeVector3d& v, double angle, const OdGeVector3d& axis) {
    return OdGeVector3d(v).rotateBy(angle, axis);
}

// The angle between two vectors, 0 for a vector of no length.
double angleBetween(const OdGeVector3d& a, const OdGeVector3d& b) {
    // A vector of no length has no direction to measure, so it counts as parallel to anything;
    // callers then take the branch for a zero angle.
    if (a.length() <= kTol || b.length() <= kTol) return 0.0;
    const double v = a.angleTo(b);
    return std::isfinite(v) ? v : 0.0;
}

// Folds an angle between directions into the angle between lines, 0 to 90 degrees: 150 degrees
// becomes 30, so the sign of either direction stops mattering.
double folded(double a) { return a > kPi / 2 ? kPi - a : a; }

// Any nonzero value in bits 1-2 marks the position as a vector from the centre and not a place in
// the drawing.
bool relative(const DimensionPointRecord& p) { return (p.flags & 6u) != 0; }

OdGePoint3d absolute(const DimensionPointRecord& p, const OdGePoint3d& origin) {
    return relative(p) ? origin + p.position.asVector() : p.position;
}

// A relative circle point is itself the radius vector, so the centre is not subtracted from it
// again.
double radiusOf(const DimensionPointRecord& p0, const DimensionPointRecord& p1) {
    return relative(p1) ? p1.position.asVector().length() : p0.position.distanceTo(p1.position);
}

// The first three points of a radius or diameter dimension: the centre, the point on the circle
// that gives the radius, and the third point taken against the centre.
struct CirclePoints {
    // The records are kept beside the computed points because their flags still give the
    // justification and the hidden extension lines.
    DimensionPointRecord p0, p1, p2;
    OdGePoint3d centre, third;
    double radius = 0.0;
};

// False when the centre, the radius or the third point is no finite number. A dimension of only
// the centre and the circle point, as V7 designs store a radius or diameter placed on the circle,
// takes the circle point for its leader point as well.
bool readCirclePoints(const OdDgDimension* d, CirclePoints& c) {
    // Points 0 and 1 are read without a check, so callers must first make sure that the dimension
    // has at least two.
    d->getDimPoint(c.p0, 0);
    d->getDimPoint(c.p1, 1);
    c.centre = c.p0.position;
    if (d->getPointCount() < 3) {
        c.p2 = c.p1;
        c.third = absolute(c.p1, c.centre);
        // The radius and the later distance to the third point are the same measurement here, so
        // this form compares as exactly on the circle.
        c.radius = c.centre.distanceTo(c.third);
    } else {
        d->getDimPoint(c.p2, 2);
        c.radius = radiusOf(c.p0, c.p1);
        c.third = absolute(c.p2, c.centre);
    }
    return finite(c.centre) && finite(c.third) && std::isfinite(c.radius);
}

OdGeMatrix3d dimensionMatrix(const OdDgDimension* d) { return DimensionRotation::fromDimension(d).toMatrix(); }
OdGeMatrix3d viewMatrix(const OdDgDimension* d) {
    DimensionRotation rotation;
    d->getViewRotation(rotation);
    return rotation.toMatrix();
}

// The dimension's axes, unit even from a rotation that is no pure turn.
OdGeVector3d dimensionAxis(const OdDgDimension* d, const OdGeVector3d& axis) {
    return unitOr(dimensionMatrix(d) * axis, axis);
}

// The view's x and y axes projected onto the plane of normal Z: x from the view's x axis where that
// has a projection, else from its y axis.
void viewAxesInPlane(const OdDgDimension* d, const OdGeVector3d& Z, OdGeVector3d& X, OdGeVector3d& Y) {
    const OdGeMatrix3d view = viewMatrix(d);
    const OdGeVector3d vx = view * OdGeVector3d::kXAxis, vy = view * OdGeVector3d::kYAxis;
    dimmath::axesInPlane(vx, vy, Z, true, X, Y);
}

// Justification from bits 6-7 of point 0's flags: 0 and 2 centre (2 with bit 14: 3), 1 left, 3 right.
OdUInt32 justificationOf(const DimensionPointRecord& p0) {
    // Flags 0x0080 hold 2 in the field and give 2; 0x4080 add bit 14 and give 3; 0x00C0 give 4.
    switch ((p0.flags >> 6) & 3u) {
        case 1: return 1;
        case 2: return (p0.flags & 0x4000u) ? 3 : 2;
        case 3: return 4;
        default: return 2;
    }
}

// The text object a radius or diameter keeps between drawings, under key 0.
class CachedRadialText : public OdRxObject {
public:
    OdDgDimTextDrawPtr text;
};

// The value matters only when the text is first built. While an entry stands under key 0 its
// layout is returned whatever value is passed, so the entry must go when the measured value
// changes.
OdDgDimTextDrawPtr radialText(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw, double value) {
    const OdRxObjectPtr entry = impl->getDrawCacheEntry(0);
    if (const auto* cached = dynamic_cast<const CachedRadialText*>(entry.get())) return cached->text;
    OdDgDimTextDrawPtr text;
    OdDgDimTextDrawCreator().createTextDraw(text, d, impl, 0, false, false, false);
    if (text) text->layoutText(d, impl, draw, value, 0, 0.0);
    // The entry is stored even when no text was created, so the next call returns the null text
    // without trying again; callers must test for it.
    OdSmartPtr<CachedRadialText> made = OdRxObjectImpl<CachedRadialText>::createObject();
    made->text = text;
    impl->setDrawCacheEntry(OdRxObjectPtr(made.get()), 0);
    return text;
}

// Fewer than two points draw nothing, which lets drawRadial pass a leader that was left empty.
void polyline(OdGiWorldDraw* draw, const OdGePoint3d* points, std::size_t n) {
    if (n >= 2) draw->geometry().polyline(static_cast<OdInt32>(n), points);
}
void line(OdGiWorldDraw* draw, const OdGePoint3d& a, const OdGePoint3d& b) {
    const OdGePoint3d points[2] = {a, b};
    draw->geometry().polyline(2, points);
}

void warnNotFinite(const OdDgDimension* d) {
    warnDimension(d, "not drawn: its points, radius or sizes give no finite geometry");
}

// The segment core's drawing of one diameter between A and B.
void drawCoreSegment(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw, OdDgDimTextDrawPtr text,
                     const OdGePoint3d& A, const OdGePoint3d& B, const OdGeVector3d& Z, const OdGeVector3d& perp,
                     const OdGeVector3d& X, const OdGeVector3d& Y, OdUInt32 justification, bool allowOutside) {
    dimlin::LinearDimDrawState state;
    // The state is set up from the text before the last call moves the pointer away, so this order
    // must stay.
    dimlin::initDrawState(state, d, impl, text, A, B, X);
    dimlin::SegmentInput segment;
    segment.start = A;
    segment.end = B;
    segment.N = Z;
    segment.U = perp;
    segment.X = X;
    segment.Y = Y;
    segment.justification = justification;
    segment.allowOutsideTerminators = allowOutside;
    segment.firstSegment = false;
    segment.hasNextSegment = false;
    state.drawSegment(d, impl, draw, segment, std::move(text));
}

}  // namespace

// Places the text at the end of its leader. With the end at (10, 0), d0 along +x, width 6, height
// 2, margin 2 and location 0, the origin is (12, -1). With the end at (-10, 0) and d0 along -x the
// text is flipped to read along +x: the origin is (-18, -1) and the text stops at x -12, a margin
// short of the leader.
RadialTextPlace radialTextPlace(const OdGePoint3d& leaderEnd, const OdGeVector3d& d0, const OdGeVector3d& X,
                                const OdGeVector3d& Z, double textWidth, double textHeight, double margin, double lift,
                                OdUInt32 textLocation, bool dualUnit) {
    RadialTextPlace place;
    // Text reads left to right; a leader straight up keeps its direction, one straight down is
    // turned, so that vertical text always reads upward.
    const double a = angleBetween(d0, X);
    // The angle is 90 degrees for both up and down, so the side of Z decides: d0 = Y gives Y x X =
    // -Z and stays, d0 = -Y gives +Z and is flipped.
    if (std::fabs(a - kPi / 2) > kTol)
        place.flipped = a > kPi / 2;
    else
        place.flipped = !(d0.crossProduct(X).dotProduct(Z) < -kTol);
    place.direction = place.flipped ? -d0 : d0;
    // Flipped text runs back towards the leader, so its origin lies one text width further out.
    const double offset = margin + (place.flipped ? textWidth : 0.0);
    place.perpendicular = turned(place.direction, kPi / 2, Z);
    place.origin = leaderEnd + d0 * offset;
    // Any location but 0 pulls the text back over the leader: in the unflipped example above it
    // spans x 6 to 12 and is lifted off the line, where location 0 centres its height on the line.
    // Dual-unit text gets neither shift.
    if (textLocation != 0 && !dualUnit) place.origin -= d0 * textWidth;
    if (!dualUnit) {
        if (textLocation == 0)
            place.origin -= place.perpendicular * (textHeight / 2);
        else
            place.origin += place.perpendicular * lift;
    }
    return place;
}

// Works out everything drawRadial draws, without drawing. It picks the start of the leader from
// the arrangement, adds the remaining points and an optional landing, then chooses lines and
// terminators by whether the third point lies inside the circle. On false g may be partly filled
// and must not be used.
bool radialGeometry(const OdDgDimension* d, const EDimension* impl, int radiusMode, RadialGeometry& g) {
    g = RadialGeometry();
    const OdUInt32 n = d->getPointCount();
    if (n < 2) return false;
    CirclePoints points;
    if (!readCirclePoints(d, points)) return false;
    const DimensionPointRecord& p0 = points.p0;
    const OdGePoint3d C = points.centre, P2 = points.third;
    const double r = points.radius;
    g.centre = C;
    g.radius = r;
    g.value = radiusMode ? r : 2 * r;
    // A third point on the centre gives no direction, so the dimension's own x axis stands in for
    // it.
    g.dir = unitOr(P2 - C, dimensionAxis(d, OdGeVector3d::kXAxis));
    const double d2 = C.distanceTo(P2);
    g.Z = dimensionAxis(d, OdGeVector3d::kZAxis);
    viewAxesInPlane(d, g.Z, g.X, g.Y);
    g.justification = justificationOf(p0);

    OdDgDimSizes sizes;
    dimlin::readDrawingSizes(d, sizes);
    OdDgDimTextSymbology symbology;
    dimlin::readDrawingTextSymbology(d, symbology);
    const OdUInt32 flagsB = impl->getFlagWord(), flagsC = impl->record().flagsC;
    // Bit 2 overrides the two low bits: flagsC 2 gives arrangement 2, but 6 gives 0.
    const OdUInt32 arrangement = g.arrangement = (flagsC & 4u) ? 0u : flagsC & 3u;
    // Bit 17 moves the start to the other side of the circle for a radius only; a diameter ignores
    // it.
    g.opposite = radiusMode && ((flagsB >> 17) & 1u);
    const bool opposite = g.opposite;
    const OdGeVector3d dir = g.dir;
    const OdGePoint3d near = C + dir * r, far = C - dir * r;

    std::vector<OdGePoint3d> leader;
    // Two points already give two leader entries and perhaps a landing, hence n + 1.
    leader.reserve(n + 1);
    // The centre only holds the place of the first entry, which is overwritten once the
    // arrangement is known.
    leader.push_back(C);
    leader.push_back(P2);
    for (OdUInt32 i = 3; i < n; ++i) {
        DimensionPointRecord p;
        d->getDimPoint(p, i);
        leader.push_back(absolute(p, C));
    }
    // With the centre at (0, 0), radius 5 and dir along +x, arrangement 0 starts at (5, 0), 2 at
    // (-5, 0), and 1 and 3 at the centre. With opposite set they start at (-5, 0), (5, 0) and (-5,
    // 0).
    OdGePoint3d first = C;
    if (arrangement == 0)
        first = opposite ? far : near;
    else if (arrangement == 2)
        first = opposite ? near : far;
    else
        first = opposite ? far : C;
    leader[0] = first;

    // Horizontal text ends its leader in a landing twice the text width long, on the side the
    // leader points to.
    if ((flagsB >> 10) & 1u) {
        // A leader of two points takes its direction from the circle and not from leader[0], which
        // may be the centre and would then point the other way for a third point inside the
        // circle.
        const OdGePoint3d from = leader.size() == 2 ? (opposite ? far : near) : leader[leader.size() - 2];
        const OdGeVector3d dl = unitOr(leader.back() - from, g.X);
        const OdGeVector3d step = g.X * (2 * symbology.width);
        // A last leg leaning right from (10, 3) with a text width of 2 lands at (14, 3); one
        // leaning left lands at (6, 3). An exactly upright leg lands on the positive side of X.
        leader.push_back(angleBetween(dl, g.X) <= kPi / 2 ? leader.back() + step : leader.back() - step);
    }

    const double tw = sizes.terminatorWidth;
    auto term = [&](const OdGePoint3d& p, const OdGeVector3d& v) { g.terminators.push_back({p, v}); };
    // The comparison is strict, so a point exactly on the circle, and with it the two-point form,
    // is drawn as an outside dimension.
    g.inside = r > d2;
    if (g.inside && radiusMode) {
        if (arrangement == 0) {
            g.leader = leader;
            term(leader[0], opposite ? dir : -dir);
        } else if (arrangement == 2) {
            // The line crosses the whole circle with an inward terminator at both ends. It already
            // covers the third point, so a leader is added only when more points or a landing
            // follow, and it starts at the third point.
            g.hasLine = true;
            g.lineFrom = far;
            g.lineTo = near;
            term(far, dir);
            term(near, -dir);
            if (leader.size() > 2) g.leader.assign(leader.begin() + 1, leader.end());
        } else {
            g.hasLine = true;
            // The line ends on the circle and starts at the centre, or at the third point when the
            // opposite side is wanted, so that it still reaches that point.
            g.lineFrom = opposite ? leader[1] : C;
            g.lineTo = opposite ? far : near;
            term(g.lineTo, opposite ? dir : -dir);
            if (leader.size() >= 3) g.leader.assign(leader.begin() + 1, leader.end());
        }
    } else if (g.inside) {
        // A diameter inside its circle is one dimension-line segment, its text placed by the core.
        g.throughCore = true;
        // No leader and no terminators are filled in on this path; drawRadial must test
        // throughCore before it reads textLeader.
        g.coreStart = far;
        g.coreEnd = near;
        g.corePerpendicular = turned(unitOr(near - far, OdGeVector3d::kXAxis), kPi / 2, g.Z);
    } else {
        g.leader = leader;
        switch (arrangement) {
            case 0: term(leader[0], dir); break;
            case 1: term(leader[0] + dir * r, dir); break;
            case 2:
                term(near, -dir);
                term(far, dir);
                break;
            default:
                if (r > tw)
                    opposite ? term(leader[0], dir) : term(leader[0] + dir * r, -dir);
                else
                    opposite ? term(leader[0], -dir) : term(leader[0] - dir * r, dir);
                break;
        }
    }
    if (!g.throughCore) {
        g.textLeader = leader;
        // The text follows the leader from the circle whatever the drawn leader starts from. With
        // radius 5 and the third point at (2, 0) the leg runs from (5, 0), so the text goes on
        // towards -x; measured from the centre it would go towards +x.
        g.textLeader[0] = opposite ? far : near;
    }

    // Finite input can still overflow in the sums and products above, so the results are tested as
    // well as the points.
    for (const OdGePoint3d& p : leader)
        if (!finite(p)) return false;
    for (const RadialTerminator& t : g.terminators)
        if (!finite(t.point) || !finite(t.direction)) return false;
    if (!finite(g.lineFrom) || !finite(g.lineTo) || !finite(g.coreStart) || !finite(g.coreEnd) ||
        !finite(g.corePerpendicular) || !std::isfinite(g.value) || !finite(g.X) || !finite(g.Y))
        return false;
    return true;
}

// Returns true on every path, also when there are too few points or only a warning is given, so
// the result does not tell whether anything was drawn.
bool drawRadial(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw, int radiusMode) {
    if (d->getPointCount() < 2) return true;
    // An offset option of another class stops the dimension before anything of it is drawn.
    dimlin::hasOffsetOption(d);
    RadialGeometry g;
    if (!radialGeometry(d, impl, radiusMode, g)) {
        warnNotFinite(d);
        return true;
    }
    OdDgDimSizes sizes;
    dimlin::readDrawingSizes(d, sizes);
    // The text may be null; the lines and terminators are still drawn then.
    const OdDgDimTextDrawPtr text = radialText(d, impl, draw, g.value);
    if (g.throughCore) {
        drawCoreSegment(d, impl, draw, text, g.coreStart, g.coreEnd, g.Z, g.corePerpendicular, g.X, g.Y,
                        g.justification, false);
    } else {
        const OdUInt32 kind = impl->getTerminator(3);
        const auto terminators = [&] {
            for (const RadialTerminator& t : g.terminators)
                drawTerminator(d, draw, kind, t.point, t.direction, sizes.terminatorWidth, sizes.terminatorHeight, g.Z);
        };
        // Outside the circle, the first arrangement's terminator is drawn before its leader.
        const bool terminatorFirst = !g.inside && g.arrangement == 0;
        if (terminatorFirst) terminators();
        if (g.hasLine) line(draw, g.lineFrom, g.lineTo);
        polyline(draw, g.leader.data(), g.leader.size());
        if (!terminatorFirst) terminators();
    }

    if (text && !g.throughCore) {
        // On the core path the segment has dealt with the text already, and textLeader is empty.
        const std::vector<OdGePoint3d>& l = g.textLeader;
        // textLeader holds at least the circle point and the third point. In the two-point form
        // those coincide, and the text then runs along the view's x axis.
        const OdGeVector3d d0 = unitOr(l.back() - l[l.size() - 2], g.X);
        const OdUInt32 location = d->getInfoTextMode();
        const bool dual = text->isDualUnit();
        const double width = text->getWidth(false), height = text->getHeight(false);
        const RadialTextPlace place =
            radialTextPlace(l.back(), d0, g.X, g.Z, width, height, sizes.textMargin, sizes.textLift, location, dual);
        if (finite(place.origin) && finite(place.direction)) {
            drawDimensionText(d, impl, draw, *text, place.origin, place.direction, g.Z);
            OdGePoint3d from, to;
            // The line between the two units is asked for only with location 0 or 1, and drawn
            // only if the text reports one.
            if ((location == 0 || location == 1) && dual &&
                text->getUnitSeparatorLine(place.origin, place.direction, place.perpendicular, from, to))
                line(draw, from, to);
        } else {
            warnDimension(d, "text not drawn: its place is not a finite point");
        }
    }
    if ((impl->record().flagsC >> 26) & 1u) drawCenterMark(d, impl, draw);
    warnTextItemsPastSegments(d, impl, 1);
    return true;
}

// Lays the diameter S-T across the circle and shifts it by h along o until it passes through the
// placement point. With the centre at (0, 0), radius 5, a placement at (8, 1) and plain axes, S
// and T are (0, -5) and (0, 5), o is +x and h is 8, so the dimension line lies at x 8.
bool diameterParallelGeometry(const OdDgDimension* d, const EDimension* impl, DiameterGeometry& g) {
    g = DiameterGeometry();
    if (d->getPointCount() < 3) return false;
    CirclePoints points;
    if (!readCirclePoints(d, points)) return false;
    const DimensionPointRecord &p0 = points.p0, &p1 = points.p1, &p2 = points.p2;
    const OdGePoint3d C = points.centre, P2 = points.third;
    const double r = points.radius;
    g.centre = C;
    g.radius = r;
    g.justification = justificationOf(p0);
    const OdGeVector3d Z = g.Z = dimensionAxis(d, OdGeVector3d::kZAxis);
    const OdGeVector3d dimX = dimensionAxis(d, OdGeVector3d::kXAxis), dimY = dimensionAxis(d, OdGeVector3d::kYAxis);
    const OdGeVector3d L = unitOr(P2 - C, dimX);
    // 0 measures along the view's axes, 1 along the drawing's own x and y axes, and 2 or 3 square
    // to the line from the centre to the placement point.
    const OdUInt32 alignment = (impl->getFlagWord() >> 12) & 3u;
    OdGePoint3d S, T;
    OdGeVector3d o, x, y;
    double h = 0.0;
    if (alignment >= 2) {
        viewAxesInPlane(d, Z, x, y);
        const double length = (P2 - C).length();
        if (length > kTol) {
            o = (P2 - C) / length;
            h = length;
        } else {
            // A placement point on the centre gives no offset direction: the diameter runs along
            // the view's x axis through the centre.
            o = y;
            h = 0.0;
        }
        const OdGeVector3d q = unitOr(turned(o, kPi / 2, Z), x);
        S = C + q * r;
        T = C - q * r;
        // Keeps S to T running with the view's x axis on either side: placements at (0, 8) and (0,
        // -8) both give S (-5, 0) and T (5, 0) for radius 5.
        if (angleBetween(x, q) < kPi / 2) std::swap(S, T);
    } else {
        OdGeVector3d x1, y1, x2, y2;
        // A relative placement point skips the projection and uses the plain x and y axes,
        // whatever the alignment.
        if (relative(p2)) {
            x1 = x2 = OdGeVector3d::kXAxis;
            y1 = y2 = OdGeVector3d::kYAxis;
        } else {
            OdGeVector3d N = OdGeVector3d::kXAxis, M = OdGeVector3d::kYAxis;
            if (alignment == 0) {
                const OdGeMatrix3d view = viewMatrix(d);
                N = view * N;
                M = view * M;
            }
            // The axes are laid into the dimension's plane. Seen edge-on, one of them shrinks to
            // nothing, and the dimension's own axes replace both.
            N -= Z * N.dotProduct(Z);
            M -= Z * M.dotProduct(Z);
            if (N.length() <= kTol || M.length() <= kTol || !finite(N) || !finite(M)) {
                N = dimX;
                M = dimY;
            } else {
                N.normalize();
                M.normalize();
            }
            // A tilted view can project its axes to a pair that is not square, so two square
            // frames are built, one true to each projected axis. They agree when the projections
            // are square.
            x1 = N;
            y1 = turned(N, kPi / 2, Z);
            y2 = M;
            x2 = turned(M, -kPi / 2, Z);
        }
        const OdGeVector3d d1 = unitOr(x1 + y1, turned(OdGeVector3d::kXAxis, kPi / 4, Z));
        const OdGeVector3d d2 = unitOr(x2 + y2, d1);
        const double ax1 = folded(angleBetween(L, x1)), ay2 = folded(angleBetween(L, y2));
        const double ad1 = folded(angleBetween(L, d1)), ad2 = folded(angleBetween(L, d2));
        // A placement nearer the x axis measures the height of the circle and offsets it sideways;
        // otherwise, ties included, the width is measured and offset up or down. The diagonals
        // then tell which of the two frames fits better.
        if (ax1 < ay2) {
            x = x1;
            y = y1;
            S = C - y * r;
            T = C + y * r;
            // The axis is reversed where needed so that the offset runs towards the placement
            // point and h stays positive.
            o = angleBetween(-x, L) < angleBetween(x, L) ? -x : x;
        } else {
            if (ad1 < ad2) {
                x = x1;
                y = y1;
            } else {
                x = x2;
                y = y2;
            }
            S = C - x * r;
            T = C + x * r;
            o = angleBetween(-y, L) < angleBetween(y, L) ? -y : y;
        }
        const OdGeVector3d st = unitOr(T - S, OdGeVector3d::kXAxis), sp = unitOr(P2 - S, OdGeVector3d::kYAxis);
        // This is the distance of P2 from the line through S and T, wherever along it P2 lies: for
        // S (0, -5) and P2 (8, 1) it is 10 * 0.8 = 8.
        h = S.distanceTo(P2) * std::sin(angleBetween(st, sp));
    }
    OdDgDimTextSymbology symbology;
    dimlin::readDrawingTextSymbology(d, symbology);
    // The extension lines run half a text height past the dimension line: to 9 for h 8 and height
    // 2.
    const double reach = h + symbology.height / 2;
    // Bit 4 hides a line, read from point 0 for S and from point 1 for T. The lines are set before
    // A and B may be swapped, so A need not belong to the first one.
    g.extensionLines[0] = {(p0.flags & 0x10u) == 0, S, S + o * reach};
    g.extensionLines[1] = {(p1.flags & 0x10u) == 0, T, T + o * reach};
    g.A = S + o * h;
    g.B = T + o * h;
    const OdGeVector3d perp = turned(unitOr(g.B - g.A, OdGeVector3d::kXAxis), kPi / 2, Z);
    // The order of A and B is chosen so that the segment's perpendicular points away from the
    // circle: in the example above A becomes (8, 5) and B (8, -5).
    if (angleBetween(perp, o) > kPi / 2) std::swap(g.A, g.B);
    g.perpendicular = o;
    g.x = x;
    g.y = y;
    OdDgDimSizes sizes;
    dimlin::readDrawingSizes(d, sizes);
    const double c = sizes.centreSize;
    g.crossEnds[0] = C + x * c;
    g.crossEnds[1] = C - x * c;
    g.crossEnds[2] = C + y * c;
    g.crossEnds[3] = C - y * c;
    for (const OdGePoint3d& p : {g.A, g.B, g.extensionLines[0].to, g.extensionLines[1].to, g.crossEnds[0],
                                 g.crossEnds[1], g.crossEnds[2], g.crossEnds[3]})
        if (!finite(p)) return false;
    return finite(g.perpendicular) && finite(g.x) && finite(g.y);
}

// Lifts the diameter out of the circle's plane along the normal Z, to the height of the placement
// point, while the part of the placement in the plane gives the direction of the diameter.
bool diameterPerpendicularGeometry(const OdDgDimension* d, const EDimension*, DiameterGeometry& g) {
    g = DiameterGeometry();
    if (d->getPointCount() < 3) return false;
    // Relative points are vectors from the centre, as for the other radial kinds.
    CirclePoints c3;
    if (!readCirclePoints(d, c3)) return false;
    const DimensionPointRecord &p0 = c3.p0, &p1 = c3.p1, &p2 = c3.p2;
    const OdGePoint3d C = c3.centre, P2 = c3.third;
    const double r = c3.radius;
    g.centre = C;
    g.radius = r;
    g.justification = justificationOf(p0);
    const OdGeVector3d Z = g.Z = dimensionAxis(d, OdGeVector3d::kZAxis);
    viewAxesInPlane(d, Z, g.x, g.y);
    const OdGeVector3d v = P2 - C;
    // A placement on the normal through the centre gives no direction in the plane: the view's
    // x axis in the plane, so that the diameter still lies across the circle.
    const OdGeVector3d q = unitOr(v - Z * v.dotProduct(Z), g.x);
    const OdGePoint3d E1 = C + q * r, E2 = C - q * r;
    const double H = v.dotProduct(Z);
    // Carries the side of the plane into the extension and the gap; a height of 0 counts as above.
    const double sgn = H < 0 ? -1.0 : 1.0;
    OdDgDimSizes sizes;
    dimlin::readDrawingSizes(d, sizes);
    const double e = sizes.extensionExtension, gap = sizes.extensionOffset;
    // Each line runs from past the dimension line back to a gap off the circle: for H -10,
    // extension 1 and offset 0.5, from -11 to -0.5 along Z. Here points 1 and 2 carry the hiding
    // bit.
    g.extensionLines[0] = {(p1.flags & 0x10u) == 0, E1 + Z * (sgn * e + H), E1 + Z * (sgn * gap)};
    g.extensionLines[1] = {(p2.flags & 0x10u) == 0, E2 + Z * (sgn * e + H), E2 + Z * (sgn * gap)};
    g.A = E1 + Z * H;
    g.B = E2 + Z * H;
    g.perpendicular = turned(unitOr(g.B - g.A, OdGeVector3d::kXAxis), kPi / 2, Z);
    // The cross follows the dimension's own axes, not the view's.
    const OdGeVector3d xd = dimensionAxis(d, OdGeVector3d::kXAxis), yd = dimensionAxis(d, OdGeVector3d::kYAxis);
    const double c = sizes.centreSize;
    g.crossEnds[0] = C + xd * c;
    g.crossEnds[1] = C - xd * c;
    g.crossEnds[2] = C + yd * c;
    g.crossEnds[3] = C - yd * c;
    for (const OdGePoint3d& p :
         {g.A, g.B, g.extensionLines[0].from, g.extensionLines[0].to, g.extensionLines[1].from, g.extensionLines[1].to,
          g.crossEnds[0], g.crossEnds[1], g.crossEnds[2], g.crossEnds[3]})
        if (!finite(p)) return false;
    return finite(g.perpendicular) && finite(g.x) && finite(g.y);
}

namespace {

// Shared by both diameter kinds that stand beside the circle. As in drawRadial the result is true
// on every path, and the geometry is complete before the first line goes out, so a bad point
// leaves no half-drawn dimension.
bool drawDiameterBeside(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw, bool parallel) {
    if (d->getPointCount() < 3) return true;
    // An offset option of another class stops the dimension before anything of it is drawn.
    dimlin::hasOffsetOption(d);
    DiameterGeometry g;
    const bool ok = parallel ? diameterParallelGeometry(d, impl, g) : diameterPerpendicularGeometry(d, impl, g);
    if (!ok) {
        warnNotFinite(d);
        return true;
    }
    for (const DiameterGeometry::Line& l : g.extensionLines)
        if (l.drawn) line(draw, l.from, l.to);
    const OdDgDimTextDrawPtr text = radialText(d, impl, draw, 2 * g.radius);
    // Terminators may go outside here, unlike for the diameter that drawRadial puts inside its
    // circle.
    drawCoreSegment(d, impl, draw, text, g.A, g.B, g.Z, g.perpendicular, g.x, g.y, g.justification, true);
    // The cross comes from the ends worked out with the geometry, so it follows the axes chosen
    // there and is not left to drawCenterMark.
    if ((impl->record().flagsC >> 26) & 1u) {
        line(draw, g.crossEnds[0], g.crossEnds[1]);
        line(draw, g.crossEnds[2], g.crossEnds[3]);
    }
    return true;
}

}  // namespace

// The unnamed last parameter keeps the signature of drawRadial; it is not read, since the measured
// value here is twice the radius in both kinds.
bool drawDiameterParallel(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw, int) {
    return drawDiameterBeside(d, impl, draw, true);
}

bool drawDiameterPerpendicular(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw, int) {
    return drawDiameterBeside(d, impl, draw, false);
}

}  // namespace dgn::dimdraw
