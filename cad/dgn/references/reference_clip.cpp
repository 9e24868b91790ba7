#include "references/reference_clip.h"

#include <cmath>
#include <vector>

#include "references/reference_classes.h"
#include "../cells/planar_region.h"

namespace dgn::refs {
namespace {

double signedArea(const OdGePoint3dArray& pts) {
    double twice = 0.0;
    const int n = pts.length();
    for (int i = 0; i < n; ++i) {
        const OdGePoint3d& a = pts[i];
        const OdGePoint3d& b = pts[(i + 1) % n];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2.0;
}

void orient(OdGePoint3dArray& pts, bool counterClockwise) {
    if ((signedArea(pts) > 0) == counterClockwise) return;
    OdGePoint3dArray reversed;
    for (int i = pts.length(); i-- > 0;) reversed.append(pts[i]);
    pts = reversed;
}

OdGeMatrix3d translation(const OdGePoint3d& p) {
    OdGeMatrix3d m;
    m.setToTranslation(p.asVector());
    return m;
}

// The boundary and masks in clip coordinates, closed, the boundary first. False when the points
// are not all finite numbers.
bool clipRuns(const CDGReferenceElement& ref, std::vector<OdGePoint3dArray>& runs) {
    const std::vector<OdGePoint2d>& pts = ref.clipPoints;
    if (pts.empty()) return true;
    for (const OdGePoint2d& p : pts)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    if (pts.front().x > kClipSeparator) {
        // Masks only: a square far around the points bounds what shows.
        double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
        for (const OdGePoint2d& p : pts) {
            if (p.x > kClipSeparator) continue;
            lx = std::min(lx, p.x), ly = std::min(ly, p.y), hx = std::max(hx, p.x), hy = std::max(hy, p.y);
        }
        if (lx > hx) return true;
        const double cx = (lx + hx) / 2, cy = (ly + hy) / 2, d = 1e10;
        OdGePoint3dArray square;
        const double corners[5][2] = {
            {cx - d, cy - d}, {cx - d, cy + d}, {cx + d, cy + d}, {cx + d, cy - d}, {cx - d, cy - d}};
        for (const auto& c : corners) square.append(OdGePoint3d(c[0], c[1], 0));
        runs.push_back(square);
    }
    OdGePoint3dArray run;
    const auto close = [&] {
        if (run.length() > 2) {
            if (run.first().distanceTo(run.last()) > 1e-10) run.append(run.first());
            runs.push_back(run);
        }
        run.clear();
    };
    for (const OdGePoint2d& p : pts) {
        if (p.x > kClipSeparator) {
            close();
            continue;
        }
        run.append(OdGePoint3d(p.x, p.y, 0));
    }
    close();
    return true;
}

}  // namespace

ClipOutcome buildReferenceClipBoundary(const OdDgReferenceAttachmentHeader* attachment, const OdGeMatrix3d& reference,
                                       OdGiClipBoundary& out, std::string* why) {
    const CDGReferenceElement& ref = *attachment->refImpl();
    if (ref.clipPoints.empty()) return ClipOutcome::none;
    std::vector<OdGePoint3dArray> runs;
    if (!clipRuns(ref, runs)) {
        if (why) *why = "clip points that are not numbers";
        return ClipOutcome::failed;
    }
    if (runs.empty()) {
        if (why) *why = "clip points that bound no area";
        return ClipOutcome::failed;
    }
    const OdGeMatrix3d rotation = ref.rotationMatrix();
    if (rotation.isSingular(OdGeTol(1e-10))) {
        if (why) *why = "a singular rotation";
        return ClipOutcome::failed;
    }
    if (signedArea(runs.front()) == 0.0) {
        if (why) *why = "clip points that bound no area";
        return ClipOutcome::failed;
    }
    PlanarRegionBuilder builder;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        orient(runs[i], i == 0);
        builder.addPolygon(runs[i]);
    }
    builder.mergeHoles();
    const OdGePoint3dArray& merged = builder.at(0).points;
    if (merged.length() <= 3) {
        if (why) *why = "clip points that bound no area";
        return ClipOutcome::failed;
    }
    out = OdGiClipBoundary();
    for (const OdGePoint3d& p : merged) out.m_Points.append(OdGePoint2d(p.x, p.y));
    OdGeVector3d normal = rotation * OdGeVector3d(0, 0, -1);
    out.m_vNormal = normal;
    out.m_ptPoint = ref.masterOrigin;
    const OdGeMatrix3d plane = translation(ref.masterOrigin) * rotation;
    if (reference.isSingular(OdGeTol(1e-300))) {
        if (why) *why = "a reference transform that cannot be inverted";
        return ClipOutcome::failed;
    }
    out.m_xInverseBlockRefXForm = reference.inverse(OdGeTol(1e-300)) * plane;
    out.m_dFrontClipZ = ref.frontClipDepth;
    out.m_dBackClipZ = ref.backClipDepth;
    out.m_bClippingFront = (ref.drawFlags & drawbits::kFrontClipOn) != 0;
    out.m_bClippingBack = false;
    out.m_bDrawBoundary = (ref.drawFlags & drawbits::kDrawClipBoundary) != 0;
    return ClipOutcome::clipped;
}

OdGePoint3dArray clipPolygonInHost(const OdDgReferenceAttachmentHeader* attachment) {
    OdGiClipBoundary b;
    OdGePoint3dArray out;
    if (buildReferenceClipBoundary(attachment, OdGeMatrix3d(), b) != ClipOutcome::clipped) return out;
    const OdGeMatrix3d& plane = b.m_xInverseBlockRefXForm;
    for (const OdGePoint2d& p : b.m_Points) out.append(plane * OdGePoint3d(p.x, p.y, 0));
    return out;
}

double polygonArea(const OdGePoint3dArray& points) { return std::fabs(signedArea(points)); }

}  // namespace dgn::refs
