/*
 * Turns an attachment's clip element, clip points and rotation into one closed outline that a
 * renderer can clip with. The element comes from a dependency linkage and takes precedence; clip
 * points supply the outline when there is no element, and cut masks into it when their list starts
 * with a separator. Polygons gather in a region builder, which merges the holes into the outline.
 * The outline stays in clip-plane coordinates, and a matrix carries it into the attached model.
 * The host-space polygon is got by running the same build with an identity reference transform.
 */
#include "references/reference_clip.h"

#include <cmath>
#include <vector>

#include "references/reference_classes.h"
#include "../cells/planar_region.h"
#include "../linkages/dependency_linkages.h"
#include "../elements/text_node.h"
#include "../linkages/linkage_classes.h"

namespace dgn::refs {
namespace {

// Shoelace sum over x and y, positive for counter-clockwise order. The square (0,0), (1,0), (1,1),
// (0,1) sums to 2 and gives 1. The modulo joins the last point to the first; in a run that is
// already closed that extra edge adds 0.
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

// Zero area counts as clockwise. Reversing a closed run keeps it closed, since its first and last
// points are the same.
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
bool clipRuns(const CDGReferenceElement& ref, std::vector<OdGePoint3dArray>& runs, bool outerSquare) {
    const std::vector<OdGePoint2d>& pts = ref.clipPoints;
    // No points is a success with no runs, so false is left to mean bad numbers alone.
    if (pts.empty()) return true;
    for (const OdGePoint2d& p : pts)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    if (outerSquare && pts.front().x > kClipSeparator) {
        // Masks only: a square far around the points bounds what shows.
        double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
        for (const OdGePoint2d& p : pts) {
            if (p.x > kClipSeparator) continue;
            lx = std::min(lx, p.x), ly = std::min(ly, p.y), hx = std::max(hx, p.x), hy = std::max(hy, p.y);
        }
        // A list of nothing but separators leaves the box inverted and yields no runs, which the
        // caller reports as bounding no area.
        if (lx > hx) return true;
        // The square is centred on the masks: points spanning 0 to 10 by 0 to 4 give the centre
        // (5, 2), with sides 1e10 away from it.
        const double cx = (lx + hx) / 2, cy = (ly + hy) / 2, d = 1e10;
        OdGePoint3dArray square;
        const double corners[5][2] = {
            {cx - d, cy - d}, {cx - d, cy + d}, {cx + d, cy + d}, {cx + d, cy - d}, {cx - d, cy - d}};
        for (const auto& c : corners) square.append(OdGePoint3d(c[0], c[1], 0));
        runs.push_back(square);
    }
    OdGePoint3dArray run;
    const auto close = [&] {
        // Runs of fewer than three points bound nothing and are dropped, which also makes repeated
        // separators harmless. The first point is appended only if the run doesn't already end
        // there, so A B C becomes A B C A.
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
    // The last run has no separator after it, so it has to be closed here.
    close();
    return true;
}

}  // namespace

// The first matching linkage wins, and the output is left untouched when none matches.
bool findClipRotation(const OdDgReferenceAttachmentHeader* attachment, OdGeMatrix3d& out) {
    OdDgAttributeLinkagePtrArray linkages;
    attachment->getLinkagesById(linkageids::kDoubleArray, linkages);
    for (const OdDgAttributeLinkagePtr& l : linkages) {
        const auto* doubles = dynamic_cast<const OdDgDoubleArrayLinkage*>(l.get());
        // The number 4, nine values and the trailing word: 84 bytes, nothing more or less.
        if (!doubles || doubles->getNumber() != 4 || doubles->getValueCount() != 9 || doubles->getData().size() != 84)
            continue;
        out = OdGeMatrix3d();
        // Values are stored row by row: value 5 goes to row 1, column 2.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out[r][c] = doubles->getValue(static_cast<OdUInt32>(3 * r + c));
        return true;
    }
    return false;
}

// Only the first root of the first dependency linkage is considered. Null means there is no usable
// clip element, and the builder then relies on the clip points.
OdDgGraphicsElementPtr findClipElement(const OdDgReferenceAttachmentHeader* attachment) {
    OdDgDatabase* db = attachment->database();
    if (!db) return OdDgGraphicsElementPtr();
    OdDgAttributeLinkagePtrArray linkages;
    attachment->getLinkagesById(linkageids::kDependency, linkages);
    if (linkages.isEmpty()) return OdDgGraphicsElementPtr();
    const auto* ids = dynamic_cast<const OdDgDepLinkageElementId*>(linkages[0].get());
    if (!ids || ids->getRootCount() == 0) return OdDgGraphicsElementPtr();
    const OdDgElementId id = db->elementIdForHandle(OdDbHandle(ids->getRoot(0)));
    if (id.isNull()) return OdDgGraphicsElementPtr();
    try {
        return OdDgGraphicsElement::queryPtr(id.openElement(OdDg::kForRead).get());
    } catch (const OdError&) {
        // An element that cannot be opened is treated like an absent one.
        return OdDgGraphicsElementPtr();
    }
}

namespace {
// Axes of at least 1e-10, no two of them parallel.
bool usableRotation(const OdGeMatrix3d& m) {
    const OdGeTol tol(1e-10);
    OdGeVector3d axes[3];
    for (int c = 0; c < 3; ++c) {
        axes[c] = OdGeVector3d(m[0][c], m[1][c], m[2][c]);
        // Written as a negated comparison so that a NaN length is rejected too.
        if (!(axes[c].length() >= 1e-10)) return false;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (axes[i].isParallelTo(axes[j], tol)) return false;
    // Pairwise tests are not enough: (1,0,0), (0,1,0) and (1,1,0) are not parallel to one another
    // but lie in one plane.
    return !m.isSingular(tol);
}
}  // namespace

// Answers none when there is neither element nor points, and failed with a reason when a clip
// exists but cannot be built. The output is written only on the clipped outcome.
ClipOutcome buildReferenceClipBoundary(const OdDgReferenceAttachmentHeader* attachment, const OdGeMatrix3d& reference,
                                       OdGiClipBoundary& out, std::string* why, double tolerance) {
    const CDGReferenceElement& ref = *attachment->refImpl();
    const auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return ClipOutcome::failed;
    };
    // The clip element bounds what shows; with it, clip points count only as masks.
    const OdDgGraphicsElementPtr clipElement = findClipElement(attachment);
    PlanarRegionBuilder builder;
    OdGeMatrix3d plane;  // clip-plane coordinates to host coordinates
    OdGeVector3d normal;
    OdGePoint3d point;
    bool fromElement = false;
    if (clipElement) {
        try {
            builder.setFromElement(clipElement.get(), tolerance);
            builder.mergeHoles();
            // Outlines repeat their first point, so a triangle has four points and three or fewer
            // enclose nothing.
            fromElement = builder.count() > 0 && builder.at(0).points.length() > 3;
        } catch (const OdError&) {
            fromElement = false;
        }
        // An element that was found but is unusable fails the build instead of falling back to the
        // clip points.
        if (!fromElement) return fail("a clip element that bounds no plane area");
        plane = builder.planeToWorld();
        normal = builder.normal();
        point = builder.origin();
    }
    const std::vector<OdGePoint2d>& pts = ref.clipPoints;
    const bool masksOnly = !pts.empty() && pts.front().x > kClipSeparator;
    if (!fromElement && pts.empty()) return ClipOutcome::none;
    // With a clip element, a point list that starts with an ordinary point is ignored.
    if (!fromElement || masksOnly) {
        OdGeMatrix3d rotation;
        if (findClipRotation(attachment, rotation)) {
            if (!usableRotation(rotation)) return fail("a singular clip rotation");
        } else {
            rotation = ref.rotationMatrix();
            if (rotation.isSingular(OdGeTol(1e-10))) return fail("a singular rotation");
        }
        std::vector<OdGePoint3dArray> runs;
        if (!clipRuns(ref, runs, !fromElement)) return fail("clip points that are not numbers");
        // Rotates first, then moves: with no rotation and master origin (10,5,0), clip point (1,0)
        // lands at (11,5,0).
        const OdGeMatrix3d placed = translation(ref.masterOrigin) * rotation;
        if (fromElement) {
            // Masks cut into the clip element's region, in its plane.
            const OdGeMatrix3d toPlane = plane.inverse(OdGeTol(1e-300)) * placed;
            for (OdGePoint3dArray& run : runs) {
                for (OdGePoint3d& p : run) p = toPlane * p;
                // Orientation is set after the mapping, because a mapping into the element's plane
                // can flip the winding.
                orient(run, false);
                builder.addPolygon(run);
            }
        } else {
            if (runs.empty() || signedArea(runs.front()) == 0.0) return fail("clip points that bound no area");
            for (std::size_t i = 0; i < runs.size(); ++i) {
                // The first run is the boundary and is wound counter-clockwise; the others are
                // masks and run clockwise.
                orient(runs[i], i == 0);
                builder.addPolygon(runs[i]);
            }
            plane = placed;
            normal = rotation * OdGeVector3d(0, 0, -1);
            point = ref.masterOrigin;
        }
    }
    if (fromElement) orient(builder.at(0).points, true);
    // Merges in the polygons added since the element was read, so that the first polygon carries
    // the masks as well.
    builder.mergeHoles();
    const OdGePoint3dArray& merged = builder.at(0).points;
    if (merged.length() <= 3) return fail("clip points that bound no area");
    if (reference.isSingular(OdGeTol(1e-300))) return fail("a reference transform that cannot be inverted");
    out = OdGiClipBoundary();
    for (const OdGePoint3d& p : merged) out.m_Points.append(OdGePoint2d(p.x, p.y));
    out.m_vNormal = normal;
    out.m_ptPoint = point;
    // Maps plane to host, then host to attached model. If the plane is moved by (10,0,0) and the
    // reference scales by 2, point (4,0) becomes (14,0,0), then (7,0,0).
    out.m_xInverseBlockRefXForm = reference.inverse(OdGeTol(1e-300)) * plane;
    out.m_dFrontClipZ = ref.frontClipDepth;
    out.m_dBackClipZ = ref.backClipDepth;
    out.m_bClippingFront = (ref.drawFlags & drawbits::kFrontClipOn) != 0;
    out.m_bClippingBack = false;
    out.m_bDrawBoundary = (ref.drawFlags & drawbits::kDrawClipBoundary) != 0;
    return ClipOutcome::clipped;
}

// With an identity reference the matrix is simply plane to host. Both an absent and a failed clip
// give an empty array, and the reason is not passed on.
OdGePoint3dArray clipPolygonInHost(const OdDgReferenceAttachmentHeader* attachment) {
    OdGiClipBoundary b;
    OdGePoint3dArray out;
    if (buildReferenceClipBoundary(attachment, OdGeMatrix3d(), b, nullptr) != ClipOutcome::clipped) return out;
    const OdGeMatrix3d& plane = b.m_xInverseBlockRefXForm;
    for (const OdGePoint2d& p : b.m_Points) out.append(plane * OdGePoint3d(p.x, p.y, 0));
    return out;
}

// Winding does not matter, but z is ignored, so a tilted polygon gives the area of its projection
// onto the xy plane.
double polygonArea(const OdGePoint3dArray& points) { return std::fabs(signedArea(points)); }

}  // namespace dgn::refs
