/*
 * Draws two kinds of dimension, a note (leader, terminator, landing and text) and a label line
 * (the length and angle of a line written along it). Each draw function first checks the points,
 * then reads sizes and text symbology, and takes its texts from those kept on the dimension,
 * creating, laying out and keeping one that is not there. The measured widths then go to a
 * placement function that works on numbers alone and returns origins and directions. A text origin
 * is the start of its lower edge. Pieces whose position is not finite are counted and reported in
 * one warning at the end.
 */
#include "dimensions/dim_note.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cadkit/ge_nurbs.h"
#include "dimensions/dim_drawing_math.h"
#include "dimensions/dim_linear_state.h"
#include "dimensions/dim_ordinate.h"
#include "dimensions/dim_segment_numbering.h"
#include "dimensions/dim_segments.h"
#include "dimensions/dim_terminators.h"
#include "dimensions/dim_text_draw.h"
#include "dimensions/dimension_drawing.h"

namespace dgn::dimdraw {

namespace {

using namespace dimmath;

// The axes of a note or label line: Z the dimension's normal, X and Y the view's axes in its plane.
struct Axes {
    OdGeVector3d x, y, z;
};
// The normal comes from the dimension's own rotation and falls back to world Z; the view supplies
// only the X and Y handed to axesInPlane. The text directions therefore follow the view, while the
// plane stays the dimension's.
Axes axesOf(const OdDgDimension* d) {
    Axes a;
    const OdGeMatrix3d r = DimensionRotation::fromDimension(d).toMatrix();
    a.z = unitOr(r * OdGeVector3d::kZAxis, OdGeVector3d::kZAxis);
    DimensionRotation view;
    d->getViewRotation(view);
    const OdGeMatrix3d v = view.toMatrix();
    const OdGeVector3d vx = v * OdGeVector3d::kXAxis, vy = v * OdGeVector3d::kYAxis;
    dimmath::axesInPlane(vx, vy, a.z, true, a.x, a.y);
    return a;
}

// Points that are not finite numbers skip the dimension: "" when every one is finite.
std::string unusablePoints(const std::vector<DimensionPointRecord>& points, bool withOffset) {
    // The first bad point ends the search, so the warning names one point even when several are
    // bad. The offset is checked only for a label line, which measures its text position with it.
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!finite(points[i].position) || (withOffset && !std::isfinite(points[i].firstOffset)))
            return "not drawn: point " + std::to_string(i) + " is not a finite number";
    return "";
}

std::vector<DimensionPointRecord> pointsOf(const OdDgDimension* d) {
    std::vector<DimensionPointRecord> points(d->getPointCount());
    for (OdUInt32 i = 0; i < points.size(); ++i) d->getDimPoint(points[i], i);
    return points;
}

// The points of a note or label line when it has the two it needs and every one is usable; false
// (with one warning naming a point that is not) skips the drawing.
bool usablePoints(const OdDgDimension* d, bool withOffset, std::vector<DimensionPointRecord>& points) {
    // Too few points skip the drawing without a warning. Past this test the callers may index
    // points 0, 1, n - 2 and n - 1 freely.
    if (d->getPointCount() < 2) return false;
    points = pointsOf(d);
    const std::string why = unusablePoints(points, withOffset);
    if (why.empty()) return true;
    warnDimension(d, why);
    return false;
}

// The text drawn at origin along direction, when both are finite numbers; else counted.
void drawText(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw, OdDgDimTextDraw& text,
              const OdGePoint3d& origin, const OdGeVector3d& direction, const OdGeVector3d& z, OdUInt32& notFinite) {
    if (!finite(origin) || !finite(direction)) {
        ++notFinite;
        return;
    }
    drawDimensionText(d, impl, draw, text, origin, direction, z);
}

void warnNotFinite(const OdDgDimension* d, OdUInt32 notFinite) {
    if (notFinite) warnDimension(d, std::to_string(notFinite) + " pieces not drawn: not finite numbers");
}

// The leader fitted through its points, tangent to its first segment at the arrow and to `end`
// at the text; points that repeat the one before are left out of the fit.
void drawCurvedLeader(OdGiWorldDraw* draw, const std::vector<OdGePoint3d>& leader, const OdGeVector3d& end) {
    // Each point is compared with the last one kept, so a run of points within kTol of it
    // collapses to its first. If fewer than two remain there is no start tangent to take and
    // nothing is drawn.
    OdArray<OdGePoint3d> fit;
    for (const OdGePoint3d& p : leader)
        if (fit.isEmpty() || fit[fit.size() - 1].distanceTo(p) > kTol) fit.append(p);
    if (fit.size() < 2) return;
    const OdGeVector3d start = unitOr(fit[1] - fit[0], OdGeVector3d::kXAxis);
    OdGeNurbCurve3d curve;
    curve.setFitData(fit, start, end, OdGeTol(kTol));
    draw->geometry().nurbs(curve);
}

}  // namespace

// dm picks the text direction: 2 follows the leader's last segment, 1 the view's Y, any other
// value the view's X. q0 is the leader's last point, and landing and gap are laid off from it in
// turn.
NoteTextPlacement placeNoteText(int dm, const OdGePoint3d& q0, const OdGeVector3d& last, const OdGeVector3d& x,
                                const OdGeVector3d& y, const OdGeVector3d& z, double landing, double gap, double lift,
                                double w, double h, bool embedded) {
    NoteTextPlacement p;
    if (dm == 2) {
        p.direction = last;
        p.landingEnd = q0 + p.direction * landing;
        p.origin = p.landingEnd + p.direction * gap;
        // A leader that ends pointing left: the text reads left to right and ends gap before Q1.
        if (p.direction.angleTo(x) > kPi / 2) {
            // With q0 at 0, last pointing left, landing 0, gap 1 and w 4, the origin goes from -1
            // to -5 and the text runs right from -5 to -1.
            p.origin += p.direction * w;
            p.direction = -p.direction;
        }
    } else {
        p.direction = dm == 1 ? y : x;
        // The landing goes to the side the leader is heading for. An exact right angle counts as
        // forwards, so a leader going straight up puts horizontal text on its right.
        if (last.angleTo(p.direction) > kPi / 2) {
            p.landingEnd = q0 - p.direction * landing;
            p.origin = p.landingEnd - p.direction * (gap + w);
        } else {
            p.landingEnd = q0 + p.direction * landing;
            p.origin = p.landingEnd + p.direction * gap;
        }
    }
    // Taken from the final direction, after any reversal above; from the unreversed one the lift
    // would push the text to its lower side.
    p.up = OdGeVector3d(p.direction).rotateBy(kPi / 2, z);
    if (embedded)
        p.origin -= p.up * (h / 2);
    else
        p.origin += -last * (w + gap) + p.up * lift;
    // Embedded text is centred in height on the landing. Otherwise it is lifted and moved back
    // along the leader by w + gap: with dm 2, landing 0 and a leader heading right, the gap
    // cancels out and the text ends at q0, above the last segment.
    return p;
}

// s is the distance from a along dir on which the texts are centred. Modes 0 and 1 put one text on
// each side of the line, 2 to 5 draw a single text, and 6 and above put both on one side, length
// first.
LabelLinePlacement placeLabelLineTexts(OdUInt32 mode, const OdGePoint3d& a, const OdGeVector3d& dir,
                                       const OdGeVector3d& up, const OdGeVector3d& x, const OdGeVector3d& z, double s,
                                       double wl, double wa, double wS, double hS, double lift) {
    LabelLinePlacement p;
    // A text under the line drops by its height as well as the lift, because its origin is on its
    // lower edge.
    const double below = hS + lift;
    const OdGeVector3d above = up * lift, under = -up * below;
    const double wide = std::max(wa, wl);
    // With s 10, wl 4 and wa 2, the length starts at 8 and the angle at 9, both centred on 10.
    // Side by side with wS 1, s0 is 6 and s1 is 12: the texts cover 6 to 10 and 12 to 14, again
    // centred on 10.
    const double centredLength = s - wide / 2 + (wide - wl) / 2, centredAngle = s - wide / 2 + (wide - wa) / 2;
    const double s0 = s - (wa + wl + 2 * wS) / 2, s1 = s0 + wl + 2 * wS;
    double atLength = 0, atAngle = 0;
    OdGeVector3d offLength, offAngle;
    const bool sideBySide = mode >= 6;
    switch (mode) {
        case 0:
            p.drawsLength = p.drawsAngle = true, atLength = centredLength, atAngle = centredAngle;
            offLength = above, offAngle = under;
            break;
        case 1:
            p.drawsLength = p.drawsAngle = true, atLength = centredLength, atAngle = centredAngle;
            offLength = under, offAngle = above;
            break;
        case 2: p.drawsLength = true, atLength = s - wl / 2, offLength = above; break;
        case 3: p.drawsAngle = true, atAngle = s - wa / 2, offAngle = above; break;
        case 4: p.drawsLength = true, atLength = s - wl / 2, offLength = under; break;
        case 5: p.drawsAngle = true, atAngle = s - wa / 2, offAngle = under; break;
        case 6: p.drawsLength = p.drawsAngle = true, atLength = s0, atAngle = s1, offLength = offAngle = above; break;
        default: p.drawsLength = p.drawsAngle = true, atLength = s0, atAngle = s1, offLength = offAngle = under; break;
    }
    p.lengthOrigin = a + dir * atLength + offLength;
    p.angleOrigin = a + dir * atAngle + offAngle;
    p.lengthDirection = p.angleDirection = dir;
    // A line that runs leftwards in the view (or straight down) gets texts that read left to
    // right; side by side, the length still comes first.
    const double toX = dir.angleTo(x);
    // At a right angle the unsigned angle cannot tell up from down. The angle about z can: from
    // dir to x it is a quarter turn for a line going down and three quarters for one going up, so
    // only the first flips.
    const bool flip =
        toX > kPi / 2 + kTol || (std::fabs(toX - kPi / 2) <= kTol && std::fabs(dir.angleTo(x, z) - toX) <= kTol);
    if (flip) {
        // Reversed texts start at their far ends. In the example of 6 to 14, the length moves from
        // 6 to 14 and runs back to 10, and the angle moves from 12 to 8 and runs back to 6, so the
        // length is still read first.
        p.lengthOrigin += dir * (sideBySide ? wa + wl + 2 * wS : wl);
        p.angleOrigin += dir * (sideBySide ? wa - wl - 2 * wS : wa);
        p.lengthDirection = p.angleDirection = -dir;
    }
    return p;
}

// Returns true on every path, also when the points are unusable or there is no text. Leader and
// terminator are drawn before the text is sought, so they appear without it.
bool drawNote(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw, int) {
    const OdUInt32 n = d->getPointCount();
    std::vector<DimensionPointRecord> points;
    if (!usablePoints(d, false, points)) return true;
    const Axes ax = axesOf(d);
    OdDgDimTextSymbology symbology;
    dimlin::readDrawingTextSymbology(d, symbology);
    OdDgDimSizes sizes;
    dimlin::readDrawingSizes(d, sizes);
    const OdUInt32 flags = impl->getFlagWord();
    const bool embedded = (flags >> 9) & 1u, horizontal = (flags >> 10) & 1u;
    const OdUInt32 termKind = d->getInfoCount1();
    const OdUInt32 rotation = d->getInfoCount2();
    const OdDgDimensionInfoLinkage* info = impl->infoLinkage();
    // The note's switches are the info linkage's third option word; the curved leader bit 10.
    const bool curved = info && info->getSingleOption(3, 10);
    // Defaults first: a landing of two text widths for horizontal text and none otherwise, and the
    // text margin as gap. A value stored in the info linkage replaces its default only when it is
    // finite.
    double landing = horizontal ? 2 * symbology.width : 0.0, gap = sizes.textMargin, kept = 0.0;
    if (d->getInfoOptional1(kept) && std::isfinite(kept)) landing = kept;
    if (d->getInfoOptional2(kept) && std::isfinite(kept)) gap = kept;
    // The horizontal flag wins over the stored rotation.
    const int dm = horizontal ? 0 : rotation == 1 ? 1 : 2;

    std::vector<OdGePoint3d> leader(n);
    for (OdUInt32 i = 0; i < n; ++i) leader[i] = points[i].position;
    const OdGeMatrix3d r = DimensionRotation::fromDimension(d).toMatrix();
    const OdGeVector3d dimX = unitOr(r * OdGeVector3d::kXAxis, OdGeVector3d::kXAxis);
    const OdGeVector3d lastDir = unitOr(leader[n - 1] - leader[n - 2], dimX);
    // Text along the last segment gets a straight leader even when the curved switch is set.
    if (!curved || dm == 2) {
        draw->geometry().polyline(static_cast<OdInt32>(n), leader.data());
    } else {
        OdGeVector3d end = dm == 1 ? ax.y : ax.x;
        // The same angle test as in placeNoteText, so the curve arrives in the direction in which
        // the landing goes on.
        if (end.angleTo(lastDir) > kPi / 2) end = -end;
        drawCurvedLeader(draw, leader, end);
    }
    drawTerminator(d, draw, termKind, leader[0], unitOr(leader[1] - leader[0], OdGeVector3d::kXAxis),
                   sizes.terminatorWidth, sizes.terminatorHeight, ax.z);

    bool kept0 = false, keptLast = false;
    // A kept text is looked for under index 0, then under the last point's index; only when
    // neither has one is a text made, and it is kept under the key dimSegmentNumber gives.
    OdDgDimTextDrawPtr text = keptKindText(impl, 0, kept0);
    if (!kept0) text = keptKindText(impl, n - 1, keptLast);
    if (!kept0 && !keptLast) {
        const dimlin::DimSegmentNumber number = dimlin::dimSegmentNumber(impl, dimlin::DimSegmentCaller::kNote, 0, n);
        OdDgDimTextDrawCreator().createTextDraw(text, d, impl, number.factoryNumber, false, false, true);
        if (text) text->layoutText(d, impl, draw, 0.0, number.layoutIndex, 0.0);
        keepKindText(impl, number.cacheKey, text);
    }
    if (!text) return true;
    const double w = finiteOr0(text->getWidth(false));
    // A width that is not finite has become 0 and stops here too, before the landing is drawn.
    if (w == 0.0) return true;
    const double h = finiteOr0(text->getHeight(false));
    const OdGeVector3d last = unitOr(leader[n - 1] - leader[n - 2], OdGeVector3d::kXAxis);
    const NoteTextPlacement p =
        placeNoteText(dm, leader[n - 1], last, ax.x, ax.y, ax.z, landing, gap, sizes.textLift, w, h, embedded);
    OdUInt32 notFinite = 0;
    if (landing != 0.0) {
        const OdGePoint3d line[2] = {leader[n - 1], p.landingEnd};
        if (finite(p.landingEnd))
            draw->geometry().polyline(2, line);
        else
            ++notFinite;
    }
    drawText(d, impl, draw, *text, p.origin, p.direction, ax.z, notFinite);
    warnNotFinite(d, notFinite);
    return true;
}

// Draws only the texts, not the line between the points. Points after the second are not used, yet
// one that is not finite still skips the drawing.
bool drawLabelLine(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw, int) {
    std::vector<DimensionPointRecord> points;
    if (!usablePoints(d, true, points)) return true;
    const OdGePoint3d a = points[0].position, b = points[1].position;
    const double s = points[0].firstOffset;
    const OdUInt32 mode = d->getInfoCode1();
    OdDgDimSizes sizes;
    dimlin::readDrawingSizes(d, sizes);
    OdDgDimTextSymbology symbology;
    dimlin::readDrawingTextSymbology(d, symbology);
    const Axes ax = axesOf(d);
    const OdGeVector3d dir = unitOr(b - a, ax.x);
    OdGeVector3d up = OdGeVector3d(dir).rotateBy(kPi / 2, ax.z);
    // Keeps "above" on the view's upper side whichever way the line was drawn.
    if (up.angleTo(ax.y) > kPi / 2) up = -up;
    const double length = a.distanceTo(b);
    // Measured counterclockwise about the normal over a full turn, so a line going straight down
    // gives three quarters of a turn, not minus a quarter.
    const double angle = ax.x.angleTo(dir, ax.z);

    bool keptLength = false, keptAngle = false;
    // Index 0 keeps the length and 1 the angle; the lookups and the keepKindText calls below must
    // agree on this. Both texts are prepared whatever the mode, which decides only what is drawn.
    OdDgDimTextDrawPtr lengthText = keptKindText(impl, 0, keptLength);
    OdDgDimTextDrawPtr angleText = keptKindText(impl, 1, keptAngle);
    if (!keptAngle) {
        OdDgDimTextDrawCreator().createTextDraw(angleText, d, impl, 0, true, true, false);
        if (angleText) angleText->layoutText(d, impl, draw, angle, 0, 0.0);
        keepKindText(impl, 1, angleText);
    }
    if (!keptLength) {
        OdDgDimTextDrawCreator().createTextDraw(lengthText, d, impl, 0, false, true, false);
        if (lengthText) lengthText->layoutText(d, impl, draw, length, 0, 0.0);
        keepKindText(impl, 0, lengthText);
    }
    // A missing text counts as zero width, and its pointer is tested again before drawing.
    const double wa = angleText ? finiteOr0(angleText->getWidth(false)) : 0.0;
    const double wl = lengthText ? finiteOr0(lengthText->getWidth(false)) : 0.0;
    const LabelLinePlacement p =
        placeLabelLineTexts(mode, a, dir, up, ax.x, ax.z, s, wl, wa, symbology.width, symbology.height, sizes.textLift);
    OdUInt32 notFinite = 0;
    if (p.drawsLength && lengthText)
        drawText(d, impl, draw, *lengthText, p.lengthOrigin, p.lengthDirection, ax.z, notFinite);
    if (p.drawsAngle && angleText)
        drawText(d, impl, draw, *angleText, p.angleOrigin, p.angleDirection, ax.z, notFinite);
    warnNotFinite(d, notFinite);
    return true;
}

}  // namespace dgn::dimdraw
