/*
 * Draws linear dimensions segment by segment: extension lines directly, text and the rest through
 * LinearDimDrawState. drawLinear and drawStackedLocation walk the points, choose how far the
 * dimension line lies from them and pass each segment to drawLinearSegment, which takes its feet
 * and value from linearSegmentGeometry. These two entry points hand over to each other by one flag
 * bit, so either may be called. Laid-out texts are shared through the dimension's draw cache,
 * because drawLinear needs a text's size before its segment is placed and drawStackedLocation
 * reads it afterwards to space the next line. A segment without usable geometry is counted and
 * skipped, and does not end the drawing.
 */
#include "dimensions/dim_linear.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "dimensions/dim_drawing_math.h"
#include "dimensions/dim_linear_state.h"
#include "dimensions/dimension_drawing.h"
#include "dimensions/dim_options.h"
#include "dimensions/dim_segment_numbering.h"
#include "dimensions/dim_text_draw.h"

namespace dgn::dimdraw {

namespace {

using namespace dimmath;

// ---- the dimension's switches the linear drawing reads ----

bool stackedFlag(const EDimension* impl) { return (impl->record().flagsC >> 15) & 1u; }

// Segments whose extension lines meet no dimension line (parallel, or points and offsets that are
// not finite numbers) are left out; the dimension says how many, once a drawing, so that one that
// draws nothing is not left unexplained.
void warnSegmentsLeftOut(const OdDgDimension* d, OdUInt32 leftOut, OdUInt32 segments) {
    if (leftOut == 0) return;
    warnDimension(d, std::to_string(leftOut) + " of " + std::to_string(segments) +
                         " segments not drawn: no extension line meets its dimension line");
}
bool horizontalText(const OdDgDimension* d) { return d->getFlagBit10(); }
// The linkage's automatic-leader switch; the segment core's reading of it replaces this one.
bool autoLeader(const OdDgDimension*) { return false; }

// The frame of the dimension rotation: X, Y, N, and W from the extension-line angle.
struct Frame {
    // x runs along the dimension line, n is the plane's normal and w is the way the extension
    // lines run. All are of unit length, which the offsets below rely on when they multiply an
    // axis by a distance.
    OdGeVector3d x, y, n, w;
};
Frame frameOf(const OdDgDimension* d, const EDimension* impl) {
    const OdGeMatrix3d r = DimensionRotation::fromDimension(d).toMatrix();
    Frame f;
    // A rotation that is not a pure turn still gives unit axes, so that offsets keep their length.
    f.x = unitOr(r * OdGeVector3d::kXAxis, OdGeVector3d::kXAxis);
    f.y = unitOr(r * OdGeVector3d::kYAxis, OdGeVector3d::kYAxis);
    f.n = unitOr(r * OdGeVector3d::kZAxis, OdGeVector3d::kZAxis);
    const double angle = impl->getOverallAngle();
    // An overall angle of a quarter turn, or one that is not finite, leaves w on y. Otherwise y is
    // turned about n by the difference: 60 degrees turns it by -30, from (0,1) to (0.5,0.866), so
    // that w stands at 60 degrees to x.
    f.w = f.y;
    if (std::isfinite(angle) && std::fabs(angle - kPi / 2) > kTol)
        f.w = unitOr(OdGeVector3d(f.y).rotateBy(angle - kPi / 2, f.n), f.y);
    return f;
}

// Drops p along n onto the plane through `through`. n must be of unit length, or the point lands
// off the plane.
OdGePoint3d projected(const OdGePoint3d& p, const OdGePoint3d& through, const OdGeVector3d& n) {
    return p - n * ((p - through).dotProduct(n));
}

// Where the line through `q` along `w` meets the line through `f` along `x`, both in the plane of
// normal `n`; false for parallel lines and for points or directions that are not finite.
bool meet(const OdGePoint3d& f, const OdGeVector3d& x, const OdGePoint3d& q, const OdGeVector3d& w,
          const OdGeVector3d& n, OdGePoint3d& at) {
    if (!finite(f) || !finite(q) || !finite(x) || !finite(w)) return false;
    // Solves f + x*t = q + w*s for t: crossing both sides with w removes s. With f (0,6), x (1,0),
    // q (30,0) and w at 45 degrees, det is 0.707 and the numerator 25.46, so t is 36 and the lines
    // meet at (36,6).
    const double det = x.crossProduct(w).dotProduct(n);
    if (std::fabs(det) <= kTol) return false;
    const double t = (q - f).crossProduct(w).dotProduct(n) / det;
    at = f + x * t;
    // Finite input can still overflow in the products or the division, so the result is tested as
    // well. `at` may have been written even when the answer is false.
    return finite(at);
}

// The view's axis `axis` turned by the view rotation (the identity without a view option).
OdGeVector3d viewAxis(const OdDgDimension* d, const OdGeVector3d& axis) {
    DimensionRotation rotation;
    d->getViewRotation(rotation);
    return rotation.toMatrix() * axis;
}

// The angle between a line and the view's x axis, folded into [0, pi/2]; 0 for a line of no length.
double foldedAngle(const OdGeVector3d& line, const OdGeVector3d& viewX) {
    if (line.length() <= kTol || viewX.length() <= kTol || !finite(line)) return 0.0;
    double a = line.angleTo(viewX);
    // A line has no sense of direction here: 150 degrees and 30 degrees both give 30, which keeps
    // the sines taken of this angle from going negative.
    if (a > kPi / 2) a = kPi - a;
    return std::isfinite(a) ? a : 0.0;
}

// The text object of one segment as the dimension keeps it between drawings.
class CachedLinearText : public OdRxObject {
public:
    OdDgDimTextDrawPtr text;
};

// Every lookup and store of a segment's text goes through this one numbering, so drawing and
// reading back agree on the cache key.
dgn::dimlin::DimSegmentNumber numberOf(const EDimension* impl, OdUInt32 pointIndex) {
    return dgn::dimlin::dimSegmentNumber(impl, dgn::dimlin::DimSegmentCaller::kLinear, pointIndex,
                                         impl->getPointCount());
}

// The cached text object of the segment ending at `pointIndex`, else a new one laid out for the
// value and cached (an empty one too: the factory gives none for that dimension).
OdDgDimTextDrawPtr segmentText(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw, OdUInt32 pointIndex,
                               double value) {
    const dgn::dimlin::DimSegmentNumber number = numberOf(impl, pointIndex);
    // Held as a smart pointer so that the entry outlives the cast pointer taken from it. An entry
    // of another class counts as a miss and is replaced below.
    const OdRxObjectPtr entry = impl->getDrawCacheEntry(number.cacheKey);
    // On a hit `value` is not looked at: the first caller in a drawing decides what the text was
    // laid out for. In drawLinear that is the sizing call, ahead of the one in drawLinearSegment.
    if (const auto* cached = dynamic_cast<const CachedLinearText*>(entry.get())) return cached->text;
    OdDgDimTextDrawPtr text;
    OdDgDimTextDrawCreator().createTextDraw(text, d, impl, number.factoryNumber, false, false, false);
    if (text) text->layoutText(d, impl, draw, value, number.layoutIndex, 0.0);
    OdSmartPtr<CachedLinearText> made = OdRxObjectImpl<CachedLinearText>::createObject();
    made->text = text;
    impl->setDrawCacheEntry(OdRxObjectPtr(made.get()), number.cacheKey);
    return text;
}

// Only looks: nothing is made or laid out, and the result is null when the segment has no entry or
// its entry holds no text. Callers must test it.
OdDgDimTextDrawPtr cachedText(EDimension* impl, OdUInt32 pointIndex) {
    const OdRxObjectPtr entry = impl->getDrawCacheEntry(numberOf(impl, pointIndex).cacheKey);
    const auto* cached = dynamic_cast<const CachedLinearText*>(entry.get());
    return cached ? cached->text : OdDgDimTextDrawPtr();
}

}  // namespace

// Works out the feet, extension lines and measured value of one segment without drawing.
// `lineOffset` is the signed distance along w from the previous point to the dimension line. On
// false, g is only partly filled and must not be used.
bool linearSegmentGeometry(const OdDgDimension* d, const DimensionPointRecord& origin,
                           const DimensionPointRecord& previous, const DimensionPointRecord& current, double lineOffset,
                           LinearSegmentGeometry& g) {
    EDimension* impl = d->dimension();
    OdDgDimSizes sizes;
    dimlin::readDrawingSizes(d, sizes);
    const Frame f = frameOf(d, impl);
    g.x = f.x;
    g.y = f.y;
    g.normal = f.n;
    g.extension = f.w;
    const OdGePoint3d through = origin.position;
    if (!finite(through) || !std::isfinite(lineOffset)) return false;
    // Both points are flattened into the plane through the origin point, since meet solves for
    // lines lying in one plane.
    OdGePoint3d pp = projected(previous.position, through, f.n), pc = projected(current.position, through, f.n);
    // How far the current point stands off that plane, kept because pc no longer shows it.
    const double lift = pc.distanceTo(current.position);
    g.start = pp + f.w * lineOffset;
    if (!meet(g.start, f.x, pc, f.w, f.n, g.end)) return false;
    // The value is measured from the origin's foot. That is the start foot unless the origin is
    // another point than the previous one, as for later segments of a location dimension; then the
    // origin gets its own foot on this line.
    g.originFoot = g.start;
    if (origin.position.distanceTo(pp) > kTol && !meet(g.start, f.x, through, f.w, f.n, g.originFoot)) return false;
    // A stacked dimension that keeps its points off the plane measures to them where they are.
    if (lift > 1e-6 && stackedFlag(impl) && d->getFlagCode12() == 3) pc = g.end = current.position;
    // Index 0 is the previous point's side and 1 the current one's. Where the end was moved to the
    // point itself, foot and point coincide and the direction below falls back to w.
    const OdGePoint3d feet[2] = {g.start, g.end}, points[2] = {pp, pc};
    const bool none[2] = {(previous.flags & 0x10u) != 0, (current.flags & 0x10u) != 0};
    const double s0 = sizes.extensionOffset, s1 = sizes.extensionExtension;
    for (int k = 0; k < 2; ++k) {
        LinearSegmentGeometry::ExtensionLine& line = g.extensionLines[k];
        // Taken from point to foot, so the lines run the right way on either side of the points.
        // With the point at 0, its foot at 6 and an extension of 1, an offset of 0.5 gives a line
        // from 0.5 to 7, and an offset of -2 one from 4 to 7.
        const OdGeVector3d dir = unitOr(feet[k] - points[k], f.w);
        // A negative offset measures back from the dimension line: lines of one length.
        line.from = s0 >= 0 ? points[k] + dir * s0 : feet[k] + dir * s0;
        line.to = feet[k] + dir * s1;
        const double length = line.from.distanceTo(line.to);
        line.drawn = !none[k] && length > kTol && std::isfinite(length);
    }
    g.alternateSymbology = (previous.flags & 0x20u) != 0;
    g.value = g.originFoot.distanceTo(g.end);
    return true;
}

// Returns false before anything is drawn when the geometry fails, so a caller can count the
// segment as left out without half of it showing.
bool drawLinearSegment(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw, DimensionPointRecord origin,
                       DimensionPointRecord previous, DimensionPointRecord current, double lineOffset,
                       bool firstSegment, bool lastSegment, OdUInt32 pointIndex) {
    LinearSegmentGeometry g;
    if (!linearSegmentGeometry(d, origin, previous, current, lineOffset, g)) return false;
    for (const LinearSegmentGeometry::ExtensionLine& line : g.extensionLines)
        if (line.drawn) d->drawAltSymbologyLine(draw, line.from, line.to, g.alternateSymbology);

    // The text axes: the view's axes in the dimension plane, the plane's normal towards the viewer.
    OdGeVector3d normal = g.normal;
    // Only this local copy is flipped; g.normal keeps the dimension's own side. Without the flip,
    // text on a dimension seen from behind would read mirrored.
    if (normal.angleTo(viewAxis(d, OdGeVector3d::kZAxis)) > kPi / 2) normal = -normal;
    const OdGeVector3d vx = viewAxis(d, OdGeVector3d::kXAxis), vy = viewAxis(d, OdGeVector3d::kYAxis);
    OdGeVector3d xt, yt;
    dimmath::axesInPlane(vx, vy, normal, false, xt, yt);

    const OdDgDimTextDrawPtr text = segmentText(d, impl, draw, pointIndex, g.value);
    dgn::dimlin::LinearDimDrawState state;
    dgn::dimlin::initDrawState(state, d, impl, text, g.start, g.end, xt);
    dgn::dimlin::SegmentInput segment;
    segment.start = g.start;
    segment.end = g.end;
    segment.N = normal;
    segment.U = g.extension;
    segment.X = xt;
    segment.Y = yt;
    const OdUInt32 code = (current.flags >> 6) & 3u;
    // The two-bit code is widened to five cases: 0 and 1 pass through, 2 stays 2 unless bit 0x4000
    // makes it 3, and 3 becomes 4.
    segment.justification = code == 2 && (current.flags & 0x4000u) ? 3u : code == 3 ? 4u : code;
    segment.along = current.firstOffset;
    segment.across = current.secondOffset;
    segment.allowOutsideTerminators = true;
    segment.firstSegment = firstSegment;
    segment.hasNextSegment = !lastSegment;
    state.drawSegment(d, impl, draw, segment, text);
    return true;
}

// Draws the segments on one common line through the first point's offset, raising those too short
// for their text. With a nonzero `locationMode` each value is measured from the first point
// instead of the previous one.
bool drawLinear(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw, int locationMode) {
    // The stacked drawing returns here only when the same bit is clear, so the two cannot call
    // each other in a loop.
    if (stackedFlag(impl)) return drawStackedLocation(d, impl, draw);
    const OdUInt32 n = d->getPointCount();
    if (n <= 1) return true;
    const bool location = locationMode != 0;
    DimensionPointRecord p0;
    d->getDimPoint(p0, 0);
    DimensionPointRecord previous = p0;
    OdUInt32 leftOut = 0;
    const dgn::dimlin::LinearDimSettings settings = dgn::dimlin::readLinearDimSettings(d, impl);
    const OdUInt32 override = settings.fitOverride;
    const OdInt32 fit = settings.fitMode;
    // Once true this stays true for the remaining segments: nothing after that point is raised.
    bool stopStacking = override != 0 || (fit >= 1 && fit <= 4);
    OdDgDimSizes sizes;
    dimlin::readDrawingSizes(d, sizes);
    OdDgDimTextSymbology symbology;
    dimlin::readDrawingTextSymbology(d, symbology);
    const double th = symbology.height;
    double step = sizes.stackOffset;
    // Without a stack offset the step is the text margin plus two text heights: a margin of 0.5
    // and a height of 2 give 4.5.
    if (std::fabs(step) <= kTol) step = std::fabs(sizes.textMargin) + 2 * th;
    if (override == 1 || override == 2) step = 0.0;
    const Frame f = frameOf(d, impl);
    // A point of the common dimension line. Every segment's feet are found on the line through it
    // along x, whatever the offsets of the later points.
    const OdGePoint3d f0 = p0.position + f.w * p0.firstOffset;
    const bool horizontal = horizontalText(d);
    const OdGeVector3d viewX = horizontal ? viewAxis(d, OdGeVector3d::kXAxis) : OdGeVector3d::kXAxis;
    const bool offsetOption = dimlin::hasOffsetOption(d);
    bool textOffLine = false;
    for (OdUInt32 i = 1; i < n; ++i) {
        DimensionPointRecord current;
        d->getDimPoint(current, i);
        if (offsetOption) {
            // A text counts as moved by hand when it has an offset across the line and its
            // justification code is 0.
            const bool manual = std::fabs(current.secondOffset) > kTol && ((current.flags >> 6) & 3u) == 0;
            textOffLine = autoLeader(d) || manual;
            if (textOffLine) stopStacking = true;
        } else if (textOffLine) {
            stopStacking = true;
        }
        const OdGePoint3d pp = projected(previous.position, p0.position, f.n);
        const OdGePoint3d pc = projected(current.position, p0.position, f.n);
        OdGePoint3d a, b;
        if (!meet(f0, f.x, pp, f.w, f.n, a) || !meet(f0, f.x, pc, f.w, f.n, b)) {
            // `previous` is not advanced here, so the next segment starts from the last point that
            // did meet the line.
            ++leftOut;
            continue;
        }
        // Turns the common line into the offset drawLinearSegment expects, measured from the
        // previous point along w and negative when the line lies on the other side.
        double h = a.distanceTo(pp);
        if (std::fabs(h) > kTol && (a - pp).dotProduct(f.w) < 0) h = -h;
        const double angle = horizontal ? foldedAngle(b - a, viewX) : 0.0;
        dimlin::readDrawingSizes(d, sizes);
        const double length = a.distanceTo(b);
        const double value = location ? f0.distanceTo(b) : length;
        const OdDgDimTextDrawPtr text = segmentText(d, impl, draw, i, value);
        const double w = text ? text->getWidth(false) : 1.0, hgt = text ? text->getHeight(false) : 1.0;
        // The room the text wants along the line. Horizontal text cuts the line at an angle: 6
        // wide and 2 high at 30 degrees it needs min(2/0.5, 6.32) = 4. Aligned text also needs
        // margins and terminators: margin 0.5, width 3 and terminator width 1 make 1 + 3 + 4 = 8.
        double need;
        if (horizontal) {
            need = std::min(angle <= kTol ? w : hgt / std::sin(angle), std::sqrt(w * w + hgt * hgt));
        } else {
            need =
                2 * sizes.textMargin + w + (sizes.explicitMinLeader ? 2 * sizes.minLeader : 4 * sizes.terminatorWidth);
        }
        // The first segment is never raised, so there is always a line at the given offset to
        // stack against.
        if (!stopStacking && need > length && i > 1) {
            const double g = horizontal && text ? std::sin(angle) * (2 * sizes.textMargin + w) : 0.0;
            // A step enlarged here stays enlarged for later segments. With a text height of 2, a
            // step of 4.5 and a text 5 high, the step becomes 7.
            if (location) {
                if (step > 0) {
                    if (horizontal) step = std::max(step, g);
                    if (step > 0 && hgt > step) step = th + hgt;
                }
            } else {
                if (step > 0 && horizontal) step = std::max(step, g);
                if (hgt > step) step = hgt + th;
            }
            // Moves the line away from the points on whichever side it lies. h is computed anew
            // for each segment, so raised neighbours share a level and do not climb.
            h = h > 0 ? h + step : h - step;
        }
        if (!drawLinearSegment(d, impl, draw, location ? p0 : previous, previous, current, h, i == 1, i == n - 1, i))
            ++leftOut;
        previous = current;
    }
    warnSegmentsLeftOut(d, leftOut, n - 1);
    warnTextItemsPastSegments(d, impl, n - 1);
    return true;
}

// Draws every segment from the first point, each on a line further out than the last. The unnamed
// mode argument has no effect.
bool drawStackedLocation(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw, int) {
    if (!stackedFlag(impl)) return drawLinear(d, impl, draw, 1);
    const OdUInt32 n = d->getPointCount();
    if (n <= 1) return true;
    DimensionPointRecord p0;
    d->getDimPoint(p0, 0);
    const double base = p0.firstOffset;
    OdDgDimSizes sizes;
    dimlin::readDrawingSizes(d, sizes);
    OdDgDimTextSymbology symbology;
    dimlin::readDrawingTextSymbology(d, symbology);
    const double s7 = sizes.stackOffset, s3 = sizes.textMargin;
    const double l = std::fabs(s7) <= kTol ? std::fabs(s3) + 2 * symbology.height : s7;
    const bool horizontal = horizontalText(d);
    const OdGeVector3d viewX = horizontal ? viewAxis(d, OdGeVector3d::kXAxis) : OdGeVector3d::kXAxis;
    double m = 0.0;
    OdUInt32 leftOut = 0;
    for (OdUInt32 i = 1; i < n; ++i) {
        DimensionPointRecord current;
        d->getDimPoint(current, i);
        // m is the distance stacked so far: with a first offset of 6 and a spacing of 4.5 the
        // lines lie at 6, 10.5 and 15.
        if (!drawLinearSegment(d, impl, draw, p0, p0, current, base + m, i == 1, i == n - 1, i)) ++leftOut;
        // Must follow the drawing call, which is what lays the text out and caches it. After a
        // segment that failed there may be no text, and the plain spacing l is used.
        const OdDgDimTextDrawPtr text = cachedText(impl, i);
        double e = 0.0;
        if (horizontal && text)
            e = std::sin(foldedAngle(current.position - p0.position, viewX)) * (2 * s3 + text->getWidth(true));
        double next = l;
        // A stack offset set on the dimension is kept exactly. Only the derived spacing grows with
        // the text: horizontal text 6 wide beside a vertical line, with a margin of 0.5, asks for
        // 7 and replaces 4.5.
        if (std::fabs(s7) <= kTol) {
            if (text && text->isDualUnit()) {
                double hgt = text->getHeight(false);
                if (d->getFlagBit2() || d->getFlagBit1()) hgt += symbology.width;
                e = std::max(e, std::fabs(2 * s3) + hgt);
            }
            next = e > l ? e : l;
        }
        // Added for a segment left out as well, so its place in the stack stays empty.
        m += next;
    }
    warnSegmentsLeftOut(d, leftOut, n - 1);
    warnTextItemsPastSegments(d, impl, n - 1);
    return true;
}

}  // namespace dgn::dimdraw
