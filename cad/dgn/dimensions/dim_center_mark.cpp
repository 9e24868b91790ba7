/*
 * Builds the centre mark as a list of point pairs, then draws them as two-point polylines. The
 * lines are computed and checked in full before the first is drawn, so a bad number leaves out the
 * whole mark rather than part of it.
 */
#include "dimensions/dim_center_mark.h"

#include <cmath>

#include "dimensions/dim_drawing_math.h"
#include "dimensions/dim_linear_state.h"
#include "dimensions/dim_records.h"
#include "dimensions/dimension_drawing.h"

namespace dgn::dimdraw {

namespace {

using namespace dimmath;

// With either of bits 1 and 2 set, the point is an offset from the centre: (3, 4) then means
// radius 5 wherever the centre lies.
bool relative(const DimensionPointRecord& p) { return (p.flags & 6u) != 0; }

}  // namespace

bool centerMarkLines(const OdDgDimension* d, const EDimension* impl,
                     std::vector<std::pair<OdGePoint3d, OdGePoint3d>>& lines) {
    lines.clear();
    if (d->getPointCount() < 2) return true;
    DimensionPointRecord p0, p1;
    d->getDimPoint(p0, 0);
    d->getDimPoint(p1, 1);
    const OdGePoint3d c = p0.position;
    const double r = relative(p1) ? p1.position.asVector().length() : c.distanceTo(p1.position);
    OdDgDimSizes sizes;
    dimlin::readDrawingSizes(d, sizes);
    const double s = sizes.centreSize, g = sizes.extensionOffset, e = sizes.extensionExtension;
    // The sizes are not tested here; a bad one shows up in the finished lines and is caught by the
    // last loop.
    if (!finite(c) || !std::isfinite(r)) return false;
    // The cross follows the view: a view rotation that is no rotation still gives unit arms.
    DimensionRotation view;
    d->getViewRotation(view);
    const OdGeMatrix3d m = view.toMatrix();
    const OdGeVector3d x = unitOr(m * OdGeVector3d::kXAxis, OdGeVector3d::kXAxis);
    const OdGeVector3d y = unitOr(m * OdGeVector3d::kYAxis, OdGeVector3d::kYAxis);
    lines.emplace_back(c - x * s, c + x * s);
    lines.emplace_back(c - y * s, c + y * s);
    // With centre size 2, offset 0.5, extension 1 and radius 10, an arm runs from 2.5 to 11 from
    // the centre. At radius 2.5 or less only the cross remains.
    if (r > g + s) {
        const OdUInt32 flags = impl->record().flagsC;
        const struct {
            int bit;
            OdGeVector3d along;
        } arms[] = {{27, -x}, {28, x}, {29, y}, {30, -y}};
        for (const auto& arm : arms)
            if ((flags >> arm.bit) & 1u) lines.emplace_back(c + arm.along * (g + s), c + arm.along * (e + r));
    }
    // On false the list may already hold lines, so a caller must not use it.
    for (const auto& l : lines)
        if (!finite(l.first) || !finite(l.second)) return false;
    return true;
}

bool drawCenterMark(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw, int) {
    std::vector<std::pair<OdGePoint3d, OdGePoint3d>> lines;
    if (!centerMarkLines(d, impl, lines)) {
        warnDimension(d, "centre mark not drawn: its centre, radius or sizes are not finite numbers");
        // Still true, so the warning is the only sign that nothing was drawn.
        return true;
    }
    for (const auto& l : lines) {
        const OdGePoint3d points[2] = {l.first, l.second};
        draw->geometry().polyline(2, points);
    }
    return true;
}

}  // namespace dgn::dimdraw
