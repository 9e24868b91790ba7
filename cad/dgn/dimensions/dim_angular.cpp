/*
 * Turns an angular dimension's points into one geometry record per angle, then draws each record
 * as extension lines followed by arc and text. Point 0 is the vertex, point 1 starts the first
 * leg, and each point from index 2 on closes a segment. angularSegments computes everything before
 * drawAngular draws, so a non-finite point stops the dimension with nothing half drawn. Texts are
 * kept in the dimension's draw cache under a key from the segment numbering and are laid out only
 * when first made.
 */
#include "dimensions/dim_angular.h"

#include <cmath>
#include <string>

#include "dimensions/dim_drawing_math.h"
#include "dimensions/dim_linear_state.h"
#include "dimensions/dim_segment_numbering.h"
#include "dimensions/dim_text_draw.h"
#include "dimensions/dimension_drawing.h"

namespace dgn::dimdraw {

namespace {

using namespace dimmath;

bool parallel(const OdGeVector3d& a, const OdGeVector3d& b) {
    // A zero-length vector counts as parallel, so the caller keeps the common normal instead of
    // using a vanishing cross product.
    if (a.length() <= kTol || b.length() <= kTol) return true;
    return a.isParallelTo(b);
}

bool finitePoint(const DimensionPointRecord& p) {
    return finite(p.position) && finite(p.firstOffset) && finite(p.secondOffset);
}

// The bits of the dimension's second flag word the angular drawing reads.
bool flagC(const EDimension* impl, int bit) { return (impl->record().flagsC >> bit) & 1u; }
// Bit 4 of the element header word: the angles are measured the other way round.
bool reverseSweep(const EDimension* impl) { return (impl->header().flags >> 4) & 1u; }

// Bits 6 and 7 hold the code, and bit 14 splits code 2 in two: 0x0080 gives 2, 0x4080 gives 3, and
// 0x00C0 gives 4.
OdUInt32 justificationOf(OdUInt16 flags) {
    const OdUInt32 code = (flags >> 6) & 3u;
    if (code == 2 && (flags & 0x4000u)) return 3;
    return code == 3 ? 4u : code;
}

}  // namespace

// A null result means either no entry of this class or an entry holding a null text; drawAngular
// casts the entry itself to tell the two apart.
OdDgDimTextDrawPtr cachedAngularText(const EDimension* impl, OdUInt32 segment) {
    const OdRxObjectPtr entry = impl->getDrawCacheEntry(segment);
    const auto* cached = dynamic_cast<const CachedAngularText*>(entry.get());
    return cached ? cached->text : OdDgDimTextDrawPtr();
}

// A null text is stored too, so a segment whose text could not be created is not tried again while
// the entry lasts.
void cacheAngularText(EDimension* impl, OdUInt32 segment, const OdDgDimTextDrawPtr& text) {
    OdSmartPtr<CachedAngularText> made = OdRxObjectImpl<CachedAngularText>::createObject();
    made->text = text;
    impl->setDrawCacheEntry(OdRxObjectPtr(made.get()), segment);
}

bool angularSegments(const OdDgDimension* d, const EDimension* impl, std::vector<AngularSegmentGeometry>& out) {
    out.clear();
    const OdUInt32 count = d->getPointCount();
    // Too few points is an empty success; false is reserved for non-finite input.
    if (count < 3) return true;
    for (OdUInt32 i = 0; i < count; ++i) {
        DimensionPointRecord p;
        if (!finitePoint(d->getDimPoint(p, i))) return false;
    }
    DimensionPointRecord v0, p1;
    d->getDimPoint(v0, 0);
    d->getDimPoint(p1, 1);
    const DimensionPointRecord point1 = p1;
    const OdGePoint3d V0 = v0.position;

    const OdGeMatrix3d rotation = DimensionRotation::fromDimension(d).toMatrix();
    const OdGeVector3d dimZ = unitOr(rotation * OdGeVector3d::kZAxis, OdGeVector3d::kZAxis);
    const OdGeVector3d dimX = unitOr(rotation * OdGeVector3d::kXAxis, OdGeVector3d::kXAxis);
    OdDgDimSizes sizes;
    dimlin::readDrawingSizes(d, sizes);
    OdDgDimValueFormat format;
    d->getValueFormat(format);
    OdDgDimTextSymbology symbology;
    dimlin::readDrawingTextSymbology(d, symbology);
    DimensionRotation view;
    d->getViewRotation(view);
    const OdGeMatrix3d viewMatrix = view.toMatrix();
    OdGeVector3d N = dimZ;
    OdGeVector3d X = viewMatrix * OdGeVector3d::kXAxis, Y = viewMatrix * OdGeVector3d::kYAxis;
    if (!finite(X) || !finite(Y)) X = OdGeVector3d::kXAxis, Y = OdGeVector3d::kYAxis;

    const bool stacked = flagC(impl, 15);
    double spacing = 0.0;
    if (stacked) {
        spacing = sizes.stackOffset;
        // Without a usable stack offset the arcs are spaced by text height: for height 3, by 6, or
        // by 12 when showTextArc() holds.
        if (std::fabs(spacing) <= kTol) spacing = std::fabs(symbology.height * (impl->showTextArc() ? 4 : 2));
    }
    const bool reverse = reverseSweep(impl);
    const bool alt = (v0.flags & 0x20u) != 0;
    const double o0 = sizes.extensionOffset, o1 = sizes.extensionExtension;
    double r = 0.0;

    for (OdUInt32 i = 2; i < count; ++i) {
        DimensionPointRecord pi;
        d->getDimPoint(pi, i);
        AngularSegmentGeometry g;
        g.pointIndex = i;
        // A point lying on the vertex has no direction, so the dimension's x axis stands in.
        OdGeVector3d U = unitOr(p1.position - V0, dimX), W = unitOr(pi.position - V0, dimX);
        double theta = dimang::angleAbout(U, W, N);
        if (i == 2) {
            // The first segment fixes the normal for all later ones. Beyond a half turn U x W
            // points the opposite way, so W is negated to keep the normal on the side theta was
            // measured from; parallel legs fall back to dimZ.
            N = unitOr(theta <= kPi ? U.crossProduct(W) : U.crossProduct(-W), dimZ);
            // The text axes lie in the legs' plane with its normal turned towards the viewer, so
            // that a dimension seen from behind its plane reads left to right and upright.
            const OdGeVector3d viewZ = viewMatrix * OdGeVector3d::kZAxis;
            dimmath::axesInPlane(X, Y, finite(viewZ) && N.angleTo(viewZ) > kPi / 2 ? -N : N, false, X, Y);
            // The offset counts from the first leg's point: distance 10 with offset 5 gives radius
            // 15, with offset -4 radius 6.
            r = std::fabs(V0.distanceTo(p1.position) + p1.firstOffset);
            // The plane found, the angle is the one about its normal.
            theta = dimang::angleAbout(U, W, N);
        } else {
            // Stacked arcs grow outwards, for example 15, 21, 27 with spacing 6; otherwise spacing
            // is 0 and they share one radius.
            r += spacing;
        }
        OdGeVector3d M = N;
        if (!parallel(U, W)) {
            // Points need not be coplanar, so the arc gets the normal of its own two legs, turned
            // to the same side as N.
            M = U.crossProduct(W);
            if (M.angleTo(N) > kPi / 2) M = -M;
        }
        const double d1 = V0.distanceTo(p1.position), di = V0.distanceTo(pi.position);
        OdGePoint3d A = V0 + U * r, B = V0 + W * r;
        // Flipped only after A and B are set, so that subtracting U or W below always runs from
        // the point towards the arc and past it. With offsets 1 and 2 and radius 15, a point at 10
        // gets a line from 11 to 17, a point at 20 one from 19 to 13.
        if (d1 < r) U = -U;
        if (di < r) W = -W;
        OdGePoint3d side1 = p1.position, side2 = pi.position;
        // The normals stay as they are: going from the second leg on to the first about the same
        // normal covers the remainder, so 90 degrees becomes 270.
        if (reverse) {
            std::swap(U, W);
            std::swap(A, B);
            std::swap(side1, side2);
            theta = 2 * kPi - theta;
        }
        const bool draw1 = !(p1.flags & 0x10u) && flagC(impl, 22);
        const bool draw2 = !(pi.flags & 0x10u) && flagC(impl, 23);
        OdGePoint3d C = V0;
        // Here the arc is moved off the vertex along the bisector, and the extension lines run
        // parallel to the bisector instead of along the legs. With both legs 10 long, h = 5 and
        // offsets 1 and 2, the centre lies 5 from the vertex and the lines run from 1 to 7 beyond
        // the points.
        if (d->getDimensionKind() == 6 && count == 3 && !format.angleMeasure() && theta < kPi && flagC(impl, 31)) {
            const OdGeVector3d B2 = OdGeVector3d(U).rotateBy(theta / 2, N);
            const double h = point1.firstOffset, sigma = h < 0 ? -1.0 : 1.0;
            const OdGePoint3d S1 = V0 - U * (d1 * sigma) - B2 * o0, S2 = V0 - W * (d1 * sigma) - B2 * o0;
            g.extensionLines[0] = {draw1, S1, S1 - B2 * ((o1 + h - o0) * sigma)};
            g.extensionLines[1] = {draw2, S2, S2 - B2 * ((o1 + h - o0) * sigma)};
            A = V0 - (U * d1 + B2 * h) * sigma;
            B = V0 - (W * d1 + B2 * h) * sigma;
            C = V0 - B2 * (h * sigma);
        } else {
            g.extensionLines[0] = {draw1, side1 - U * o0, A - U * o1};
            g.extensionLines[1] = {draw2, side2 - W * o0, B - W * o1};
        }
        g.alternateSymbology = alt;
        g.angle = theta;
        g.radius = r;
        g.legDistance = d1;
        g.start = A;
        g.end = B;
        g.centre = C;
        g.normal = N;
        g.arcNormal = M;
        g.x = X;
        g.y = Y;
        g.justification = justificationOf(pi.flags);
        g.along = pi.firstOffset;
        g.across = pi.secondOffset;
        out.push_back(g);
        // Unstacked angles chain, each starting where the last ended; stacked ones all start at
        // point 1. Rays at 0, 30 and 70 degrees give 30 and 40 chained, 30 and 70 stacked.
        if (!stacked) p1 = pi;
    }
    return true;
}

bool drawAngular(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw, int) {
    // An offset option of another class stops the dimension before anything of it is drawn.
    dimlin::hasOffsetOption(d);
    std::vector<AngularSegmentGeometry> segments;
    if (!angularSegments(d, impl, segments)) {
        warnDimension(d, "not drawn: a point or offset that is no finite number");
        return true;
    }
    const OdUInt32 count = d->getPointCount();
    for (const AngularSegmentGeometry& g : segments) {
        for (const AngularSegmentGeometry::ExtensionLine& line : g.extensionLines) {
            // A hidden or non-finite line is left out alone; the segment's arc and text still
            // follow.
            if (!line.drawn || !finite(line.from) || !finite(line.to)) continue;
            d->drawAltSymbologyLine(draw, line.from, line.to, g.alternateSymbology);
        }
        const OdUInt32 s = g.pointIndex - 2;
        const dimlin::DimSegmentNumber number =
            dimlin::dimSegmentNumber(impl, dimlin::DimSegmentCaller::kAngular, s, count);
        OdDgDimTextDrawPtr text;
        const OdRxObjectPtr entry = impl->getDrawCacheEntry(number.cacheKey);
        // A hit skips creation and layout alike, so a changed angle or leg distance reaches the
        // text layout only once the entry has been replaced or dropped.
        if (const auto* cached = dynamic_cast<const CachedAngularText*>(entry.get())) {
            text = cached->text;
        } else {
            OdDgDimTextDrawCreator().createTextDraw(text, d, impl, number.factoryNumber, true, false, false);
            if (text) text->layoutText(d, impl, draw, g.angle, number.layoutIndex, g.legDistance);
            cacheAngularText(impl, number.cacheKey, text);
        }
        dimang::AngularDimDrawState state;
        // The state is set up afresh for each segment, and the text handed to it may be null.
        dimang::init(state, d, impl, text);
        dimang::AngularSegmentInput in;
        in.start = g.start;
        in.end = g.end;
        in.centre = g.centre;
        in.normal = g.arcNormal;
        in.x = g.x;
        in.y = g.y;
        in.justification = g.justification;
        in.along = g.along;
        in.across = g.across;
        in.firstSegment = g.pointIndex == 2;
        state.drawSegment(d, impl, draw, in, text);
    }
    // The count is unsigned, so without this guard 0 or 1 points would wrap count - 2 to a huge
    // segment number.
    if (count >= 2) warnTextItemsPastSegments(d, impl, count - 2);
    return true;
}

}  // namespace dgn::dimdraw
