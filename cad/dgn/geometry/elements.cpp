/*
 * Holds the stored data and the behaviour of lines, vertex lists (line strings, shapes, curves,
 * conics) and point strings, in 2D and 3D. The implementation classes keep the coordinates and
 * read, write, scale, transform and stroke them; the public classes record a change first and then
 * hand it to the implementation. Drawing lifts 2D vertices to 3D, leaves out points that are not
 * finite, and sends polylines, polygons or shells to the draw context. A change of dimension goes
 * through the element record: the source is written by a converting filer and the new element
 * reads the result, so the read and write order of paired classes must stay in step. Point strings
 * keep a second array of rotations whose indexes run parallel to the vertices.
 */
#include "geometry/elements.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cadkit/path_policy.h"
#include "elements/element_record.h"
#include "elements/geometry_helpers.h"
#include "elements/linkages.h"
#include "geometry/akima.h"
#include "geometry/chains.h"
#include "geometry/support.h"
#include "elements/pattern_service.h"
#include "draw/material_mapping.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"

namespace dgn {

// The stated count is cut to the whole points that the remaining bytes can hold, so a wrong count
// cannot lead to a huge allocation. With 1000 stated, 168 bytes left and a size of 16, the result
// is 10; the odd 8 bytes are ignored. A point size of 0 gives 0 instead of a division by zero.
OdUInt32 boundedVertexCount(OdUInt32 stated, OdUInt64 bytesLeft, OdUInt32 pointSize) {
    const OdUInt64 whole = pointSize ? bytesLeft / pointSize : 0;
    return static_cast<OdUInt32>(std::min<OdUInt64>(stated, whole));
}

// One coordinate beyond 1e100 in either direction is enough. An infinite coordinate passes this
// test too, while a NaN fails every comparison and does not, so code that must tell breaks from
// bad numbers has to ask isFinitePoint first.
bool isDisconnect(const OdGePoint3d& p) {
    return std::fabs(p.x) > 1e100 || std::fabs(p.y) > 1e100 || std::fabs(p.z) > 1e100;
}

bool isFinitePoint(const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace dgn

namespace dgn::geo {

// Both values are unsigned: a position beyond the end gives 0 here, where the plain subtraction
// would wrap round to a huge number and defeat the bound on vertex counts.
OdUInt64 bytesLeft(const OdDgFiler* filer) {
    const OdUInt64 length = filer->length(), at = filer->tell();
    return length > at ? length - at : 0;
}

// The size of a point as the filer reads it: the converting filers read the other width.
OdUInt32 pointSize(const OdDgFiler* filer, bool threeD) {
    // The dimension is that of the element doing the reading. A 3D element on the 3D to 2D filer
    // counts 16 bytes per point, a 2D element on the 2D to 3D filer 24; with other filers the
    // element's own width applies.
    const int kind = filer->filerType();
    if (threeD) return kind == OdDgFiler::k3dTo2dFiler ? 16 : 24;
    return kind == OdDgFiler::k2dTo3dFiler ? 24 : 16;
}

// The unnamed pointer is a tag that is never read. Overloads cannot differ by return type alone,
// so the templates pass a null pointer of the point type to pick the 2D or the 3D reader.
OdGePoint2d readPoint(OdDgFiler* filer, const OdGePoint2d*) { return filer->readPoint2d(); }
OdGePoint3d readPoint(OdDgFiler* filer, const OdGePoint3d*) { return filer->readPoint3d(); }
void writePoint(OdDgFiler* filer, const OdGePoint2d& p) { filer->writePoint2d(p); }
void writePoint(OdDgFiler* filer, const OdGePoint3d& p) { filer->writePoint3d(p); }
OdGePoint3d lift(const OdGePoint2d& p) { return OdGePoint3d(p.x, p.y, 0.0); }

// The 2D transform of a 4×4 matrix: rows and columns 0, 1 and 3.
OdGeMatrix2d planar(const OdGeMatrix3d& m) {
    // The z row and z column drop out and the translation moves from column 3 to column 2, so
    // m[0][3] becomes out[0][2]. Whatever the transform does along z has no effect on a 2D
    // element.
    OdGeMatrix2d out;
    const int idx[3] = {0, 1, 3};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = m[idx[r]][idx[c]];
    return out;
}

// An unchecked cast: the element must not be null and its implementation must derive from
// CDGElementGeneral. The reference is writable even though the element comes in as const, so
// callers in const methods must take care to read through it only.
CDGElementGeneral& general(const OdDgElement* e) { return *static_cast<CDGElementGeneral*>(e->impl()); }

// The sign does not matter, so a thickness of -5 counts as set, while anything within 1e-10 of
// zero counts as none.
bool thicknessSet(const OdDgElement* e) { return std::fabs(general(e).thickness()) > 1e-10; }

void warnElement(const OdDgElement* e, const char* what) {
    char handle[32];
    // The 64-bit handle takes at most 16 hexadecimal digits and a terminator, which fits the
    // 32-byte buffer.
    std::snprintf(handle, sizeof handle, "%llX", static_cast<unsigned long long>(OdUInt64(e->elementId().getHandle())));
    cadkit::warning(
        OdString::fromUtf8(std::string("element h=") + handle + " (" + e->isA()->name().toUtf8() + "): " + what));
}

void warnNonFinite(const OdDgElement* e) { warnElement(e, "vertices that are not finite numbers were left out"); }

// Gradients and area patterns without their drawing installed draw nothing and say so once a
// process.
void inertHook(const char* what) {
    // The first letter picks the bit: 'g' for gradients, any other letter for the second message.
    // A third message would therefore share the bit of "patterns" and could be silenced by it.
    // fetch_or gives back the bits as they were before, so when several threads draw at once
    // exactly one of them finds its bit clear and reports.
    static std::atomic<unsigned> told{0};
    const unsigned bit = what[0] == 'g' ? 1u : 2u;
    if (told.fetch_or(bit) & bit) return;
    cadkit::warning(OdString::fromUtf8(std::string(what) + " are not drawn yet"));
}

// The element's gradient fill, through the gradient drawing the module installs; without it none
// is drawn (said once) and the element draws as without one.
bool drawGradientFill(const OdDgElement* e, OdGiWorldDraw* draw, bool& outline) {
    // Cleared at the start so that callers find a defined value on the path without a service as
    // well. The return value says whether a gradient was drawn; `outline` says whether the border
    // is still wanted after it.
    outline = false;
    if (dgn::gradientDrawService()) return general(e).drawGradientFill(draw, outline, e);
    OdDgAttributeLinkagePtrArray list;
    general(e).getLinkagesById(dgn::linkageids::kFill, list);
    for (const auto& l : list)
        if (dynamic_cast<const OdDgGradientFillLinkage*>(l.get())) inertHook("gradients");
    return false;
}

// Linkages of different classes can share the fill id, so the id alone does not settle it: the
// class is tested too, and only a fill colour or a gradient counts.
bool hasFillLinkage(const OdDgElement* e) {
    OdDgAttributeLinkagePtrArray list;
    general(e).getLinkagesById(dgn::linkageids::kFill, list);
    for (const auto& l : list)
        if (dynamic_cast<const OdDgFillColorLinkage*>(l.get()) || dynamic_cast<const OdDgGradientFillLinkage*>(l.get()))
            return true;
    return false;
}

// The element's area patterns, through the pattern drawing the module installs; without it none
// is drawn (said once).
bool drawPatterns(const OdDgElement* e, OdGiWorldDraw* draw) {
    // The result is true on every path, which lets the draw methods return it as their own. With a
    // service but no draw context nothing is drawn.
    if (const dgn::PatternDrawService* service = dgn::patternDrawService()) {
        if (draw) service->drawPatterns(e, draw);
        return true;
    }
    OdDgAttributeLinkagePtrArray list;
    general(e).getLinkagesById(dgn::linkageids::kPattern, list);
    if (!list.isEmpty()) inertHook("patterns");
    return true;
}

// The regular vertices (finite, not disconnects) split into runs at disconnects.
struct Runs {
    std::vector<OdGePoint3dArray> runs;
    OdGePoint3dArray all;
    bool nonFinite = false;
};
// For A, B, break, C, break, D, E the runs are A-B and D-E. The lone C makes no run, since one
// point gives no segment, but it stays in `all` and so still counts when a plane is fitted through
// the vertices.
Runs splitRuns(const OdGePoint3dArray& points) {
    Runs r;
    OdGePoint3dArray run;
    const auto flush = [&] {
        if (run.size() > 1) r.runs.push_back(run);
        run = OdGePoint3dArray();
    };
    for (const OdGePoint3d& p : points) {
        // This test must come before the disconnect test, because an infinite coordinate would
        // satisfy both. A point that is not finite is skipped without ending the run, so its two
        // neighbours become joined by a segment.
        if (!dgn::isFinitePoint(p)) {
            r.nonFinite = true;
            continue;
        }
        if (dgn::isDisconnect(p)) {
            flush();
            continue;
        }
        run.append(p);
        r.all.append(p);
    }
    // The last run has no disconnect behind it to close it; without this call the end of the list,
    // or all of a list without breaks, would be lost.
    flush();
    return r;
}

// The finite points, and whether any was not.
OdGePoint3dArray finitePoints(const OdGePoint3dArray& points, bool& nonFinite) {
    // The usual case shares the caller's buffer instead of copying it point by point.
    if (std::all_of(points.begin(), points.end(), [](const OdGePoint3d& p) { return dgn::isFinitePoint(p); }))
        return points;
    // `nonFinite` is raised below but never cleared, so callers start it at false. Finite
    // disconnect marks stay in the list; callers that need breaks use splitRuns instead.
    OdGePoint3dArray out;
    out.reserve(points.size());
    for (const OdGePoint3d& p : points)
        if (dgn::isFinitePoint(p))
            out.append(p);
        else
            nonFinite = true;
    return out;
}

// Both ends of the range are inclusive and clamped to the list, so an empty list with `last` at -1
// never enters the loop. When no point qualifies the box comes back as constructed, that is,
// empty.
OdGeExtents3d extentsOf(const OdGePoint3dArray& points, int first, int last) {
    OdGeExtents3d box;
    for (int i = std::max(first, 0); i <= last && i < points.size(); ++i)
        if (dgn::isFinitePoint(points[i]) && !dgn::isDisconnect(points[i])) box.addPoint(points[i]);
    return box;
}

// The record written through a converting filer and read into the new element, with the
// source's X-attributes; the copy has no element id and no database place.
void convertRecord(const OdDgElement* source, OdDgElement* target, int filerType) {
    // The change of dimension happens while the source is written: the record already has the
    // target's layout, so it is read back with the plain file filer. A converting filer on the
    // reading side would expect the wrong point width. The source itself is left as it is.
    target->impl()->setDatabase(source->impl()->database());
    const OdBinaryData record = dgn::writeElementRecord(source, filerType);
    dgn::readElementRecord(target, record.getPtr(), record.size(), OdDgFiler::kFileFiler);
    // This has to follow the read, since the record carries the source's header and would bring
    // its element id back.
    general(target).header().elementId = 0;
    OdDgXAttributePtrArray list;
    general(source).getXAttributes(list);
    for (const OdDgXAttributePtr& x : list) general(target).addXAttribute(x->getHandlerId(), x.get());
}

void drawPolyline(OdGiWorldDraw* draw, const OdGePoint3dArray& points, const OdGeVector3d* normal = nullptr) {
    draw->geometry().polyline(static_cast<OdInt32>(points.size()), points.getPtr(), normal, -1);
}

// A line of the dimension with the two points and the element's display properties.
template <class Line, class Point>
OdRxObjectPtr explodedLine(const OdDgElement* source, const Point& a, const Point& b) {
    // The line takes the source's properties first, then a full copy of its display data where
    // both have one, then the thickness if it is set. The point type must match the line class,
    // since the points are assigned directly.
    OdSmartPtr<Line> line = Line::createObject();
    line->lineImpl()->start = a;
    line->lineImpl()->end = b;
    CDGElementGeneral& to = general(line.get());
    const CDGElementGeneral& from = general(source);
    to.inheritPropertiesFrom(from);
    if (from.header().hasDisplayData() && to.header().hasDisplayData()) {
        // The copied display data brings the source's dimension flag with it, so the line's own
        // flag is read before the copy and put back after it.
        const bool threeD = to.is3d();
        *to.header().displayData() = *from.header().displayData();
        to.set3d(threeD);
    }
    if (thicknessSet(source)) to.setThickness(from.thickness());
    return OdRxObjectPtr(line.get());
}

// Two conditions must hold together: the context displays fills, and the traits carry the 0x8000
// draw flag. With either one missing the shape is drawn unfilled.
bool wantsFill(OdGiWorldDraw* draw) {
    return dgn::isFillDisplayed(draw) && (draw->subEntityTraits().drawFlags() & 0x8000u) != 0;
}

}  // namespace dgn::geo

using namespace dgn::geo;

// ---- lines ----

namespace {
// Run by the constructors of new elements. If the display data cannot be created, the dimension
// flag, the deferred mark and the element class are left as they were.
void newDisplay(CDGElementGeneral& e, bool threeD) {
    if (e.header().createDisplayData() != eOk) return;
    e.set3d(threeD);
    e.header().deferred3d = false;
    e.setElementClass(0);
}
}  // namespace

// Lines of both dimensions have type 3; what tells them apart in the header is the flag passed to
// newDisplay.
ELine2D::ELine2D() {
    header_.type = 3;
    newDisplay(*this, false);
}
// Start comes before end, as in writeData. ELine3D keeps the same order, which the conversions
// rely on: what one class writes through a converting filer, the other one reads.
OdResult ELine2D::readData(OdDgFiler* filer) {
    start = filer->readPoint2d();
    end = filer->readPoint2d();
    return eOk;
}
void ELine2D::writeData(OdDgFiler* filer) const {
    filer->writePoint2d(start);
    filer->writePoint2d(end);
}
// Scales about the origin. The points are changed before the units and the thickness, and the
// status returned is that of the last step.
OdResult ELine2D::scaleBy(double f) {
    start = OdGePoint2d(start.x * f, start.y * f);
    end = OdGePoint2d(end.x * f, end.y * f);
    return scaleUnitsAndThickness(f);
}
// Works in the plane: a quarter turn about the x axis takes y into z, so the point (2, 3) ends up
// at (2, 0). The thickness is not touched.
OdResult ELine2D::transformBy(const OdGeMatrix3d& xform) {
    const OdGeMatrix2d m = planar(xform);
    start.transformBy(m);
    end.transformBy(m);
    return eOk;
}
// The deviation is ignored, since two points describe a line exactly. Whatever the array held
// before is discarded.
bool ELine2D::getStrokePoints(OdGePoint3dArray& out, double) const {
    out.clear();
    out.append(lift(start));
    out.append(lift(end));
    return true;
}

ELine3D::ELine3D() {
    header_.type = 3;
    newDisplay(*this, true);
}
OdResult ELine3D::readData(OdDgFiler* filer) {
    start = filer->readPoint3d();
    end = filer->readPoint3d();
    return eOk;
}
void ELine3D::writeData(OdDgFiler* filer) const {
    filer->writePoint3d(start);
    filer->writePoint3d(end);
}
OdResult ELine3D::scaleBy(double f) {
    start = OdGePoint3d(start.x * f, start.y * f, start.z * f);
    end = OdGePoint3d(end.x * f, end.y * f, end.z * f);
    return scaleUnitsAndThickness(f);
}
// Unlike the 2D line this applies the full matrix, so z takes part; the thickness stays as it is
// here too.
OdResult ELine3D::transformBy(const OdGeMatrix3d& xform) {
    start.transformBy(xform);
    end.transformBy(xform);
    return eOk;
}
bool ELine3D::getStrokePoints(OdGePoint3dArray& out, double) const {
    out.clear();
    out.append(start);
    out.append(end);
    return true;
}

OdGePoint2d OdDgLine2d::getStartPoint() const { return lineImpl()->start; }
OdGePoint2d OdDgLine2d::getEndPoint() const { return lineImpl()->end; }
// The write check and the recording come before the change. Every setter and transform of the
// public classes that goes through checkWriteAndRecord here keeps this order, and a new one should
// do the same, or the recording would come after the old value is gone.
void OdDgLine2d::setStartPoint(const OdGePoint2d& p) {
    checkWriteAndRecord(this);
    lineImpl()->start = p;
}
void OdDgLine2d::setEndPoint(const OdGePoint2d& p) {
    checkWriteAndRecord(this);
    lineImpl()->end = p;
}
// ELine2D writes its two points through the converting filer and ELine3D reads them, so no
// coordinates are handled here. The result is a new element without an id; this line stays
// unchanged.
OdDgLine3dPtr OdDgLine2d::convertTo3d() const {
    OdDgLine3dPtr out = OdDgLine3d::createObject();
    convertRecord(this, out.get(), OdDgFiler::k2dTo3dFiler);
    return out;
}
bool OdDgLine2d::subWorldDraw(OdGiWorldDraw* draw) const {
    OdGePoint3dArray points;
    lineImpl()->getStrokePoints(points, 0.0);
    bool nonFinite = false;
    points = finitePoints(points, nonFinite);
    if (nonFinite) warnNonFinite(this);
    // With one bad end a single point is left, which makes no segment: the warning is given and
    // nothing is drawn, but the draw still counts as done.
    if (points.size() == 2) drawPolyline(draw, points);
    return true;
}
// A line whose ends are both unusable gives an empty box and still reports eOk, so callers have to
// look at the box itself.
OdResult OdDgLine2d::doGetGeomExtents(OdGeExtents3d& extents) const {
    OdGePoint3dArray points;
    lineImpl()->getStrokePoints(points, 0.0);
    extents = extentsOf(points, 0, 1);
    return eOk;
}
OdResult OdDgLine2d::doTransformBy(const OdGeMatrix3d& xform) {
    checkWriteAndRecord(this);
    return lineImpl()->transformBy(xform);
}

OdGePoint3d OdDgLine3d::getStartPoint() const { return lineImpl()->start; }
OdGePoint3d OdDgLine3d::getEndPoint() const { return lineImpl()->end; }
void OdDgLine3d::setStartPoint(const OdGePoint3d& p) {
    checkWriteAndRecord(this);
    lineImpl()->start = p;
}
void OdDgLine3d::setEndPoint(const OdGePoint3d& p) {
    checkWriteAndRecord(this);
    lineImpl()->end = p;
}
OdDgLine2dPtr OdDgLine3d::convertTo2d() const {
    OdDgLine2dPtr out = OdDgLine2d::createObject();
    convertRecord(this, out.get(), OdDgFiler::k3dTo2dFiler);
    return out;
}
// A flat line needs no normal. A line with thickness is drawn with one, because the normal gives
// the direction in which the thickness extends; the rest of the method works it out.
bool OdDgLine3d::subWorldDraw(OdGiWorldDraw* draw) const {
    const OdGePoint3d a = lineImpl()->start, b = lineImpl()->end;
    if (!dgn::isFinitePoint(a) || !dgn::isFinitePoint(b)) {
        warnNonFinite(this);
        return true;
    }
    const OdGePoint3d pts[2] = {a, b};
    if (!thicknessSet(this)) {
        draw->geometry().polyline(2, pts, nullptr, -1);
        return true;
    }
    // The normal becomes the part of the reference axis that is perpendicular to the line. The
    // reference is z, except for a line parallel to z within the tolerance, which would leave no
    // such part and uses x instead. A line of no length is treated as a vertical one.
    OdGeVector3d d = b - a;
    OdGeVector3d reference = OdGeVector3d::kXAxis;
    if (d.length() > 1e-10) {
        d.normalize();
        const OdGeTol tol(1e-10, 1e-10);
        if (!d.isEqualTo(OdGeVector3d::kZAxis, tol) && !d.isEqualTo(-OdGeVector3d::kZAxis, tol)) {
            reference = OdGeVector3d::kZAxis;
            if (d.z < 0) d = -d;
        }
    } else {
        d = OdGeVector3d::kZAxis;
    }
    // Turning the direction a quarter turn about this axis brings it towards the reference. For a
    // line along x the axis is -y and the normal comes out as z; for the direction (0.6, 0, 0.8)
    // it is (-0.8, 0, 0.6); for a vertical line it is x.
    const OdGeVector3d axis = d.crossProduct(reference);
    OdGeVector3d normal = d;
    normal.rotateBy(1.5707963267948966, axis);
    draw->geometry().polyline(2, pts, &normal, -1);
    return true;
}
OdResult OdDgLine3d::doGetGeomExtents(OdGeExtents3d& extents) const {
    OdGePoint3dArray points;
    lineImpl()->getStrokePoints(points, 0.0);
    extents = extentsOf(points, 0, 1);
    return eOk;
}
OdResult OdDgLine3d::doTransformBy(const OdGeMatrix3d& xform) {
    checkWriteAndRecord(this);
    return lineImpl()->transformBy(xform);
}

// ---- vertex lists ----

template <class Point>
void OdDgMultivertexData<Point>::readVertices(OdDgFiler* filer) {
    // The layout is the count, a second word kept as read, then the points. The count goes through
    // unsigned, so a stored -1 becomes 4294967295 and is then cut to what the record holds: with
    // 48 bytes left, a 2D list reads 3 points. The remaining bytes are measured after both words
    // have been read, so that they are not counted as point data.
    const OdUInt32 stated = static_cast<OdUInt32>(filer->readInt32());
    reserved = static_cast<OdUInt32>(filer->readInt32());
    const OdUInt32 n =
        dgn::boundedVertexCount(stated, bytesLeft(filer), pointSize(filer, std::is_same_v<Point, OdGePoint3d>));
    OdArray<Point> read;
    read.resize(static_cast<int>(n));
    // Taking the raw pointer once makes the buffer unshared a single time instead of at each
    // element. The member is replaced when all points have been read.
    Point* out = read.asArrayPtr();
    for (OdUInt32 i = 0; i < n; ++i) out[i] = readPoint(filer, static_cast<const Point*>(nullptr));
    vertices = read;
}

template <class Point>
void OdDgMultivertexData<Point>::writeVertices(OdDgFiler* filer) const {
    // The count written is that of the vertices actually held, not the one once read, so a list
    // that was cut short on reading gives a consistent record. The second word goes back
    // unchanged.
    filer->writeInt32(static_cast<OdInt32>(vertexCount()));
    filer->writeInt32(static_cast<OdInt32>(reserved));
    for (const Point& p : vertices) writePoint(filer, p);
}

namespace {
// A 2D vertex is tested with z at 0, so x and y alone decide.
bool isDisconnectPoint(const OdGePoint2d& p) { return dgn::isDisconnect(lift(p)); }
bool isDisconnectPoint(const OdGePoint3d& p) { return dgn::isDisconnect(p); }
}  // namespace

// Disconnect vertices are marks, not places: scaling and transforms leave them as they are, so
// that a break stays a break at any scale.
template <class Point>
OdResult OdDgMultivertexData<Point>::scaleVertices(double f) {
    for (Point& p : vertices) {
        // Scaled by 0.001, a mark at 1e101 would drop to 1e98, below the limit of 1e100, and turn
        // into an ordinary, very distant vertex.
        if (isDisconnectPoint(p)) continue;
        p.x *= f;
        p.y *= f;
        // Resolved at compile time, because the 2D point has no z member and the line would not
        // compile for it.
        if constexpr (std::is_same_v<Point, OdGePoint3d>) p.z *= f;
    }
    return eOk;
}

// The bodies of these templates are in this source file, so the two instantiations give other
// sources something to link against. Another point type would need its own line here.
template class OdDgMultivertexData<OdGePoint2d>;
template class OdDgMultivertexData<OdGePoint3d>;

EMultiVertices2D::EMultiVertices2D(OdInt32 type) {
    header_.type = type;
    newDisplay(*this, false);
}
OdResult EMultiVertices2D::readData(OdDgFiler* filer) {
    readVertices(filer);
    return eOk;
}
void EMultiVertices2D::writeData(OdDgFiler* filer) const { writeVertices(filer); }
// The status of scaleVertices can be dropped, as it returns eOk in every case; the one that counts
// comes from the units and the thickness.
OdResult EMultiVertices2D::scaleBy(double f) {
    scaleVertices(f);
    return scaleUnitsAndThickness(f);
}
OdResult EMultiVertices2D::transformBy(const OdGeMatrix3d& xform) {
    const OdGeMatrix2d m = planar(xform);
    for (OdGePoint2d& p : vertices)
        if (!isDisconnectPoint(p)) p.transformBy(m);
    return eOk;
}
// Disconnects are kept, so index i here is index i of `vertices`. explodePairs depends on that
// match when it uses both lists side by side.
OdGePoint3dArray EMultiVertices2D::points3d() const {
    OdGePoint3dArray out;
    out.reserve(vertices.size());
    for (const OdGePoint2d& p : vertices) out.append(lift(p));
    return out;
}
// Disconnects are dropped, so indexes can shift against `vertices` and the points on both sides of
// a break become neighbours. Drawing that must respect breaks starts from points3d instead. An
// empty list still returns true.
bool EMultiVertices2D::getStrokePoints(OdGePoint3dArray& out, double) const {
    out.clear();
    out.reserve(vertices.size());
    for (const OdGePoint2d& p : vertices)
        if (!dgn::isDisconnect(lift(p))) out.append(lift(p));
    return true;
}

EMultiVertices3D::EMultiVertices3D(OdInt32 type) {
    header_.type = type;
    newDisplay(*this, true);
}
OdResult EMultiVertices3D::readData(OdDgFiler* filer) {
    readVertices(filer);
    return eOk;
}
void EMultiVertices3D::writeData(OdDgFiler* filer) const { writeVertices(filer); }
OdResult EMultiVertices3D::scaleBy(double f) {
    scaleVertices(f);
    return scaleUnitsAndThickness(f);
}
OdResult EMultiVertices3D::transformBy(const OdGeMatrix3d& xform) {
    for (OdGePoint3d& p : vertices)
        if (!isDisconnectPoint(p)) p.transformBy(xform);
    return eOk;
}
bool EMultiVertices3D::getStrokePoints(OdGePoint3dArray& out, double) const {
    out.clear();
    out.reserve(vertices.size());
    for (const OdGePoint3d& p : vertices)
        if (!dgn::isDisconnect(p)) out.append(p);
    return true;
}
// Without points the result is false and `normal` keeps its old value, so callers must test the
// result before they use it.
bool EMultiVertices3D::getNormal(OdGeVector3d& normal) const {
    OdGePoint3dArray points;
    if (!getStrokePoints(points, 1e-10) || points.isEmpty()) return false;
    normal = dgn::computePlaneNormal(points, false);
    return true;
}

// The vertices are only the input of the curve, so here the deviation matters, unlike in the plain
// vertex lists: it is passed on to the Akima stroking, whose success or failure is returned.
bool ECurve2D::getStrokePoints(OdGePoint3dArray& out, double deviation) const {
    return dgn::strokeAkimaCurve(points3d(), deviation, out);
}
bool ECurve3D::getStrokePoints(OdGePoint3dArray& out, double deviation) const {
    return dgn::strokeAkimaCurve(points3d(), deviation, out);
}

// ---- point strings ----

namespace {
// Every rotation of a point string as its 32-byte record; missing ones (a record cut short) are
// the default, so both arrays keep one length.
template <class Rotation, class Read>
OdArray<Rotation> readRotations(OdDgFiler* filer, OdUInt32 n, const Rotation& fallback, Read read) {
    OdArray<Rotation> out;
    out.resize(static_cast<int>(n), fallback);
    // With 5 vertices and 100 bytes left, 100 / 32 gives 3 stored rotations; the other 2 keep the
    // fallback they were filled with.
    const OdUInt32 stored = dgn::boundedVertexCount(n, bytesLeft(filer), 32);
    for (OdUInt32 i = 0; i < stored; ++i) out.setAt(static_cast<int>(i), read());
    return out;
}

// Sends the x axis through the rotation and then through the transform and measures where it
// points, between -pi and pi. A rotation of 90 degrees followed by a transform of 30 gives 120
// degrees. If the transform collapses the axis there is no direction to measure, and the angle is
// 0.
double signedAngleOfX(const OdGeMatrix2d& r, const OdGeMatrix2d& t) {
    OdGeVector2d x(1, 0);
    x.transformBy(r);
    x.transformBy(t);
    if (x.length() <= 1e-10) return 0.0;
    x.normalize(OdGeTol(1e-10, 1e-10));
    return std::atan2(x.y, x.x);
}
// What both point strings do to a vertex and its rotation together (index errors 28).
template <class Rotation>
Rotation rotationAt(const OdArray<Rotation>& list, OdUInt32 index) {
    if (index >= static_cast<OdUInt32>(list.size())) throw OdError(eInvalidIndex);
    return list[static_cast<int>(index)];
}
template <class Rotation>
void setRotationAt(OdArray<Rotation>& list, OdUInt32 index, const Rotation& rotation) {
    if (index >= static_cast<OdUInt32>(list.size())) throw OdError(eInvalidIndex);
    list.setAt(static_cast<int>(index), rotation);
}
// The rotation goes first, then the vertex (the index checked against the vertices).
template <class Point, class Rotation>
void removeWithRotation(OdArray<Point>& vertices, OdArray<Rotation>& rotations, OdUInt32 index) {
    // An index that is valid for the vertices but beyond the rotations removes the vertex alone,
    // so lists of unequal length do not stop the removal.
    if (index >= static_cast<OdUInt32>(vertices.size())) throw OdError(eInvalidIndex);
    if (index < static_cast<OdUInt32>(rotations.size())) rotations.removeAt(static_cast<int>(index));
    vertices.removeAt(static_cast<int>(index));
}
template <class Point, class Rotation>
void removeLastWithRotation(OdArray<Point>& vertices, OdArray<Rotation>& rotations) {
    if (vertices.isEmpty()) throw OdError(eInvalidIndex);
    removeWithRotation(vertices, rotations, static_cast<OdUInt32>(vertices.size() - 1));
}
}  // namespace

OdResult EPointString2D::readData(OdDgFiler* filer) {
    // The vertices must be read first: their bounded count sets the number of rotations, and the
    // filer has to stand behind the last point before the remaining bytes are measured.
    readVertices(filer);
    orientations = readRotations(filer, vertexCount(), defaultOrientation(), [filer] {
        OdGeMatrix2d m;
        m[0][0] = filer->readDouble();
        m[0][1] = filer->readDouble();
        m[1][0] = filer->readDouble();
        m[1][1] = filer->readDouble();
        return m;
    });
    return eOk;
}
void EPointString2D::writeData(OdDgFiler* filer) const {
    writeVertices(filer);
    const int kind = filer->filerType();
    for (const OdGeMatrix2d& m : orientations) {
        if (kind == OdDgFiler::k2dTo3dFiler) {
            // The 3D record of a rotation in the plane: its quaternion about z.
            OdGeMatrix3d r;
            // Just the four entries of the plane are filled in; the others keep the values of a
            // newly constructed matrix, which leaves a turn about z.
            r[0][0] = m[0][0];
            r[0][1] = m[0][1];
            r[1][0] = m[1][0];
            r[1][1] = m[1][1];
            OdDgRotationQuaternion q;
            filer->writeQuaternion(OdDgRotationQuaternion::fromMatrix(q, r).stored());
            continue;
        }
        // Row by row, the order in which readData takes them back. Four doubles make 32 bytes, the
        // record size readRotations counts with for both dimensions.
        filer->writeDouble(m[0][0]);
        filer->writeDouble(m[0][1]);
        filer->writeDouble(m[1][0]);
        filer->writeDouble(m[1][1]);
    }
}
OdResult EPointString2D::transformBy(const OdGeMatrix3d& xform) {
    const OdGeMatrix2d t = planar(xform);
    // Each rotation is rebuilt from a single angle, so scale and mirroring in the transform do not
    // enter it: mirroring x turns an unrotated mark by 180 degrees instead of flipping it. The
    // vertices follow through the base class.
    for (OdGeMatrix2d& r : orientations) r.setToRotation(signedAngleOfX(r, t));
    return EMultiVertices2D::transformBy(xform);
}
// Both arrays are emptied together; rotations left behind would attach themselves to vertices
// added later.
OdResult EPointString2D::clearVertices() {
    orientations.clear();
    return EMultiVertices2D::clearVertices();
}
void EPointString2D::removeVertexAt(OdUInt32 index) { removeWithRotation(vertices, orientations, index); }
void EPointString2D::removeLastVertex() { removeLastWithRotation(vertices, orientations); }
// The rotations are reversed along with the vertices, so each one stays with its own point.
void EPointString2D::reverseVertices() {
    EMultiVertices2D::reverseVertices();
    std::reverse(orientations.begin(), orientations.end());
}
// Both arrays grow in the same call, which keeps the new vertex and its rotation at the same index
// as long as the lists had equal length before.
void EPointString2D::appendVertexWithOrientation(const OdGePoint2d& p, const OdGeMatrix2d& rotation) {
    vertices.append(p);
    orientations.append(rotation);
}
OdGeMatrix2d EPointString2D::getOrientationAt(OdUInt32 index) const { return rotationAt(orientations, index); }
void EPointString2D::setOrientationAt(OdUInt32 index, const OdGeMatrix2d& rotation) {
    setRotationAt(orientations, index, rotation);
}

OdResult EPointString3D::readData(OdDgFiler* filer) {
    readVertices(filer);
    orientations = readRotations(filer, vertexCount(), defaultOrientation(),
                                 [filer] { return OdDgRotationQuaternion(filer->readQuaternion()); });
    return eOk;
}
void EPointString3D::writeData(OdDgFiler* filer) const {
    writeVertices(filer);
    const bool toPlane = filer->filerType() == OdDgFiler::k3dTo2dFiler;
    for (const OdDgRotationQuaternion& q : orientations) {
        if (!toPlane) {
            filer->writeQuaternion(q.stored());
            continue;
        }
        // The 2D record of a rotation: the 2×2 block of its matrix.
        OdGeMatrix3d m;
        // Tilt out of the plane cannot be kept in this form: a quarter turn about x leaves the
        // entries 1, 0, 0, 0, which is no longer a rotation.
        OdDgRotationQuaternion::toMatrix(q, m);
        filer->writeDouble(m[0][0]);
        filer->writeDouble(m[0][1]);
        filer->writeDouble(m[1][0]);
        filer->writeDouble(m[1][1]);
    }
}
OdResult EPointString3D::transformBy(const OdGeMatrix3d& xform) {
    const OdGeTol tol(1e-10, 1e-10);
    for (OdDgRotationQuaternion& q : orientations) {
        // The rotation is carried over by its three axes: each is turned by the quaternion, sent
        // through the transform and brought back to unit length. A uniform scale of 2 takes the x
        // axis of an unrotated mark to (2, 0, 0) and normalizing returns it to (1, 0, 0), so the
        // rotation stays as it was.
        OdGeVector3d axes[3] = {OdGeVector3d::kXAxis, OdGeVector3d::kYAxis, OdGeVector3d::kZAxis};
        OdGeMatrix3d system;
        for (int i = 0; i < 3; ++i) {
            // rotatePoint works on points, so the axis is added to the origin and the result is
            // taken back as a vector. As a vector it is not moved by the translation in the
            // transform.
            axes[i] = OdGeVector3d(OdDgRotationQuaternion::rotatePoint(q, OdGePoint3d::kOrigin + axes[i]).asVector());
            axes[i].transformBy(xform);
            // An axis that the transform has collapsed has no direction and is left alone, because
            // normalizing needs a length.
            if (axes[i].length() > 1e-10) axes[i].normalize(tol);
        }
        // The axes as the columns of the system, read back in the quaternion's convention.
        for (int c = 0; c < 3; ++c) {
            system[0][c] = axes[c].x;
            system[1][c] = axes[c].y;
            system[2][c] = axes[c].z;
        }
        // `q` refers to the element in the list, so the new rotation is stored by this call.
        OdDgRotationQuaternion::fromMatrix(q, system);
    }
    return EMultiVertices3D::transformBy(xform);
}
OdResult EPointString3D::clearVertices() {
    orientations.clear();
    return EMultiVertices3D::clearVertices();
}
void EPointString3D::removeVertexAt(OdUInt32 index) { removeWithRotation(vertices, orientations, index); }
void EPointString3D::removeLastVertex() { removeLastWithRotation(vertices, orientations); }
void EPointString3D::reverseVertices() {
    EMultiVertices3D::reverseVertices();
    std::reverse(orientations.begin(), orientations.end());
}
void EPointString3D::appendVertexWithOrientation(const OdGePoint3d& p, const OdDgRotationQuaternion& rotation) {
    vertices.append(p);
    // Checks after the append that the lists were of equal length before it. With 3 vertices and 3
    // rotations the count is now 4, as expected; with 3 and 2 it is 4 where 3 was needed, so the
    // vertex is taken off again and the error thrown, leaving the element as it was.
    if (vertexCount() != static_cast<OdUInt32>(orientations.size()) + 1) {
        vertices.removeLast();
        throw OdError(eOutOfMemory);
    }
    orientations.append(rotation);
}
OdDgRotationQuaternion EPointString3D::getOrientationAt(OdUInt32 index) const {
    return rotationAt(orientations, index);
}
void EPointString3D::setOrientationAt(OdUInt32 index, const OdDgRotationQuaternion& rotation) {
    setRotationAt(orientations, index, rotation);
}

// ---- the public vertex-list classes ----

namespace {
// A vertex enters the box unless it is a disconnect or no finite point; the first one to enter
// becomes the whole box, so a coordinate beyond the empty box's 1e20 does not leave the other
// corner at it.
void widenByVertex(OdGeExtents3d& box, const OdGePoint3d& p) {
    if (dgn::isDisconnect(p) || !dgn::isFinitePoint(p)) return;
    const OdGePoint3d &lo = box.minPoint(), &hi = box.maxPoint();
    // An empty box is recognised by a maximum below its minimum. For a first point at x = 1e25,
    // addPoint would keep the lower corner at the empty box's 1e20, whereas setting both corners
    // puts the box on the point.
    if (hi.x < lo.x || hi.y < lo.y || hi.z < lo.z)
        box.set(p, p);
    else
        box.addPoint(p);
}
}  // namespace

// Generates the same editing, extents and transform methods for the 2D and 3D class, so a change
// here affects both. Each editing method records before it passes the call to the implementation,
// where point strings look after their rotations too. For an empty list the extents range ends at
// -1 and the box stays empty.
#define DGN_VERTEX_SETTERS(C, P)                                 \
    void C::setVertexAt(OdUInt32 index, const P& p) {            \
        checkWriteAndRecord(this);                               \
        data()->setVertexAt(index, p);                           \
    }                                                            \
    void C::addVertex(const P& p) {                              \
        checkWriteAndRecord(this);                               \
        data()->appendVertex(p);                                 \
    }                                                            \
    void C::removeVertexAt(OdUInt32 index) {                     \
        checkWriteAndRecord(this);                               \
        data()->removeVertexAt(index);                           \
    }                                                            \
    void C::removeLastVertex() {                                 \
        checkWriteAndRecord(this);                               \
        data()->removeLastVertex();                              \
    }                                                            \
    void C::clearVertices() {                                    \
        checkWriteAndRecord(this);                               \
        data()->clearVertices();                                 \
    }                                                            \
    OdResult C::doGetGeomExtents(OdGeExtents3d& extents) const { \
        const OdGePoint3dArray points = data()->points3d();      \
        extents = extentsOf(points, 0, points.size() - 1);       \
        return eOk;                                              \
    }                                                            \
    OdResult C::doTransformBy(const OdGeMatrix3d& xform) {       \
        checkWriteAndRecord(this);                               \
        return data()->transformBy(xform);                       \
    }
DGN_VERTEX_SETTERS(OdDgMultiVertex2d, OdGePoint2d)
DGN_VERTEX_SETTERS(OdDgMultiVertex3d, OdGePoint3d)
#undef DGN_VERTEX_SETTERS

#define DGN_VERTEX_ORDER_AND_BOX(C)                                                \
    OdResult C::reverseVertexOrder() {                                             \
        checkWriteAndRecord(this);                                                 \
        data()->reverseVertices();                                                 \
        return eOk;                                                                \
    }                                                                              \
    OdResult C::calculateExtents(OdGeExtents3d& extents) const {                   \
        extents = OdGeExtents3d();                                                 \
        for (const OdGePoint3d& p : data()->points3d()) widenByVertex(extents, p); \
        return eOk;                                                                \
    }
DGN_VERTEX_ORDER_AND_BOX(OdDgMultiVertex2d)
DGN_VERTEX_ORDER_AND_BOX(OdDgMultiVertex3d)
#undef DGN_VERTEX_ORDER_AND_BOX

namespace {
// Creates the concrete class of the other dimension and fills it from the converted record. The
// target must belong to the same element type as the source, because its readData has to
// understand what the source wrote.
template <class Target>
OdDgElementPtr convertTo(const OdDgElement* source, int filerType) {
    OdSmartPtr<Target> out = Target::createObject();
    convertRecord(source, out.get(), filerType);
    return OdDgElementPtr(out.get());
}
}  // namespace

OdDgElementPtr OdDgMultiVertex2d::convertTo3d() const {
    constexpr int f = OdDgFiler::k2dTo3dFiler;
    // The type number in the header selects the class, and it is the same number in both
    // dimensions. A new vertex-list type needs a case here and in convertTo2d, otherwise its
    // conversion throws.
    switch (general(this).header().type) {
        case 4: return convertTo<OdDgLineString3d>(this, f);
        case 6: return convertTo<OdDgShape3d>(this, f);
        case 11: return convertTo<OdDgCurve3d>(this, f);
        case 13: return convertTo<OdDgConic3d>(this, f);
        case 22: return convertTo<OdDgPointString3d>(this, f);
        default: throw OdError(eObjectHasWrongType);
    }
}

OdDgElementPtr OdDgMultiVertex3d::convertTo2d() const {
    constexpr int f = OdDgFiler::k3dTo2dFiler;
    switch (general(this).header().type) {
        case 4: return convertTo<OdDgLineString2d>(this, f);
        case 6: return convertTo<OdDgShape2d>(this, f);
        case 11: return convertTo<OdDgCurve2d>(this, f);
        case 13: return convertTo<OdDgConic2d>(this, f);
        case 22: return convertTo<OdDgPointString2d>(this, f);
        default: throw OdError(eObjectHasWrongType);
    }
}

// ---- drawing ----

namespace {
// One normal is computed from all regular vertices and shared by the runs, so the thickness of
// every part extends the same way. Fitted run by run, a straight part would have no plane of its
// own to take it from.
bool drawRuns(const OdDgElement* e, OdGiWorldDraw* draw, const OdGePoint3dArray& points, bool withNormal) {
    const Runs r = splitRuns(points);
    if (r.nonFinite) warnNonFinite(e);
    OdGeVector3d normal;
    if (withNormal && !r.runs.empty()) normal = dgn::computePlaneNormal(r.all, false);
    for (const OdGePoint3dArray& run : r.runs)
        drawPolyline(draw, run, withNormal && !r.runs.empty() ? &normal : nullptr);
    return true;
}

template <class Line, class Multi>
OdResult explodePairs(const Multi* e, OdRxObjectPtrArray& out, bool skipDisconnects) {
    const auto& v = e->data()->vertices;
    // Once for all pairs: a 2D element's points are made anew by each call.
    const OdGePoint3dArray points = e->data()->points3d();
    // n vertices give n - 1 lines and no closing one is added, so a last edge back to the start
    // appears only when the last vertex repeats the first. Lists of none or one give nothing.
    for (int i = 0; i + 1 < v.size(); ++i) {
        const OdGePoint3d a = points[i], b = points[i + 1];
        // For A, B, break, C, D this leaves A-B and C-D: both pairs that touch the mark are
        // skipped. The 3D copies serve this test, while the new line receives the vertices in
        // their own dimension.
        if (skipDisconnects && (dgn::isDisconnect(a) || dgn::isDisconnect(b))) continue;
        out.append(explodedLine<Line>(e, v[i], v[i + 1]));
    }
    return eOk;
}
}  // namespace

bool OdDgLineString2d::subWorldDraw(OdGiWorldDraw* draw) const {
    return drawRuns(this, draw, data()->points3d(), false);
}
bool OdDgLineString3d::subWorldDraw(OdGiWorldDraw* draw) const {
    return drawRuns(this, draw, data()->points3d(), thicknessSet(this));
}
OdResult OdDgLineString2d::doExplodeToElements(OdRxObjectPtrArray& out) const {
    return explodePairs<OdDgLine2d>(this, out, true);
}
OdResult OdDgLineString3d::doExplodeToElements(OdRxObjectPtrArray& out) const {
    return explodePairs<OdDgLine3d>(this, out, true);
}
// Lines cannot carry an area: a filled shape's fill or gradient would be lost with its outline,
// so the shape comes after its lines with its fill.
OdResult OdDgShape2d::doExplodeToElements(OdRxObjectPtrArray& out) const {
    const OdResult r = explodePairs<OdDgLine2d>(this, out, false);
    if (r == eOk && hasFillLinkage(this)) out.append(OdRxObjectPtr(dgn::copyElement(this).get()));
    return r;
}
OdResult OdDgShape3d::doExplodeToElements(OdRxObjectPtrArray& out) const {
    const OdResult r = explodePairs<OdDgLine3d>(this, out, false);
    if (r == eOk && hasFillLinkage(this)) out.append(OdRxObjectPtr(dgn::copyElement(this).get()));
    return r;
}

bool OdDgShape2d::subWorldDraw(OdGiWorldDraw* draw) const {
    bool outline = false;
    const bool gradient = drawGradientFill(this, draw, outline);
    if (gradient) {
        const bool result = drawPatterns(this, draw);
        // Once a gradient is drawn, the method goes on only to add an outline, and only in
        // standard display; in all other cases the work is finished here.
        if (draw->regenType() != kOdGiStandardDisplay || !outline) return result;
    }
    bool nonFinite = false;
    const OdGePoint3dArray points = finitePoints(data()->points3d(), nonFinite);
    if (nonFinite) warnNonFinite(this);
    {
        // With a gradient already in place the polygon is drawn without fill, so that it adds the
        // border and does not cover the gradient. The braces end the fill setting before the
        // patterns are drawn.
        FillScope fill(draw, !gradient && wantsFill(draw));
        draw->geometry().polygon(static_cast<OdInt32>(points.size()), points.getPtr());
    }
    return drawPatterns(this, draw);
}

bool OdDgShape3d::subWorldDraw(OdGiWorldDraw* draw) const {
    bool outline = false;
    if (drawGradientFill(this, draw, outline)) {
        const bool result = drawPatterns(this, draw);
        if (draw->regenType() != kOdGiStandardDisplay || !outline) return result;
    }
    const bool doFill = wantsFill(draw);
    FillScope fill(draw, doFill);
    bool nonFinite = false;
    const OdGePoint3dArray points = finitePoints(data()->points3d(), nonFinite);
    if (nonFinite) warnNonFinite(this);
    const OdGiRegenType regen = draw->regenType();
    // A textured shape is a face, whatever its thickness: its texture needs a surface to lie on.
    const OdDgMaterialTableRecordPtr material = dgn::drawing::texturingMaterial(draw, true);
    OdGeVector3d normal = OdGeVector3d::kZAxis;
    // Chooses between an outline and a face. Thickness without a material gives a polyline with
    // the shape's normal, and so does standard display without fill, even with a material. The
    // remaining cases, such as a filled flat shape or one in a shaded mode, become a shell.
    bool asPolyline = false;
    if (thicknessSet(this) || material) {
        // An empty list has no plane, so the z axis set above stays in use.
        if (!points.isEmpty()) normal = dgn::computePlaneNormal(points, false);
        asPolyline = !material;
    }
    if (regen == kOdGiStandardDisplay && !doFill) asPolyline = true;
    const OdInt32 n = static_cast<OdInt32>(points.size());
    if (asPolyline) {
        draw->geometry().polyline(n, points.getPtr(), &normal, -1);
    } else {
        if (material) {
            // The mapper is set before the shell so that it applies to it. The texture's u axis
            // follows the first edge, which needs two points, and its v axis is the normal crossed
            // with u: with the normal along z and u along x, v is y.
            OdGeExtents3d box;
            getGeomExtents(box);
            const OdGeVector3d u =
                n >= 2 ? dgn::drawing::faceUAxis(points[0], points[1], normal) : OdGeVector3d::kXAxis;
            dgn::drawing::setTextureMapper(draw, *material, this, box.center(), box.maxPoint(), u,
                                           normal.crossProduct(u), normal);
        }
        // A shell's face list gives the number of corners followed by their indexes. A list of 3
        // points becomes 3, 0, 1, 2, hence the length of n + 1.
        std::vector<OdInt32> faces;
        faces.reserve(static_cast<std::size_t>(n) + 1);
        faces.push_back(n);
        for (OdInt32 i = 0; i < n; ++i) faces.push_back(i);
        draw->geometry().shell(n, points.getPtr(), n + 1, faces.data());
    }
    return drawPatterns(this, draw);
}

namespace {
bool drawCurve(const OdDgElement* e, OdGiWorldDraw* draw, const OdGePoint3dArray& vertices,
               bool (*stroke)(const OdDgElement*, OdGePoint3dArray&, double)) {
    // The allowed deviation is asked for at the first vertex, as it can depend on the place in the
    // view; a curve without vertices uses the origin in its stead.
    const OdGePoint3d start = vertices.isEmpty() ? OdGePoint3d::kOrigin : vertices[0];
    const double deviation = dgn::getDrawDeviation(draw, kOdGiMaxDevForCurve, start);
    OdGePoint3dArray points;
    // A curve that cannot be stroked draws nothing, yet the draw still counts as done.
    if (!stroke(e, points, deviation)) return true;
    bool nonFinite = false;
    points = finitePoints(points, nonFinite);
    if (nonFinite) warnNonFinite(e);
    drawPolyline(draw, points);
    return true;
}
}  // namespace

bool OdDgCurve2d::subWorldDraw(OdGiWorldDraw* draw) const {
    // The lambda captures nothing, which is what allows it to be passed as a plain function
    // pointer; the cast picks the stroking of the right dimension.
    return drawCurve(this, draw, data()->points3d(), [](const OdDgElement* e, OdGePoint3dArray& out, double d) {
        return static_cast<const ECurve2D*>(e->impl())->getStrokePoints(out, d);
    });
}
bool OdDgCurve3d::subWorldDraw(OdGiWorldDraw* draw) const {
    return drawCurve(this, draw, data()->points3d(), [](const OdDgElement* e, OdGePoint3dArray& out, double d) {
        return static_cast<const ECurve3D*>(e->impl())->getStrokePoints(out, d);
    });
}
OdResult OdDgCurve2d::doGetGeomExtents(OdGeExtents3d& extents) const {
    const OdGePoint3dArray points = data()->points3d();
    // The first two and last two vertices shape the ends of an Akima curve and are not on it, so
    // they stay out of the box. With 7 vertices the range is 2 to 4, with 5 it is vertex 2 alone,
    // and below 5 no curve remains and the box is empty. The box is built from vertices, not from
    // stroked points.
    extents = points.size() < 5 ? OdGeExtents3d() : extentsOf(points, 2, points.size() - 3);
    return eOk;
}
OdResult OdDgCurve3d::doGetGeomExtents(OdGeExtents3d& extents) const {
    const OdGePoint3dArray points = data()->points3d();
    // The same range as for the 2D curve; the two must be changed together.
    extents = points.size() < 5 ? OdGeExtents3d() : extentsOf(points, 2, points.size() - 3);
    return eOk;
}

namespace {
// A conic keeps its curve as the points it was stroked into: they draw as one polyline (the
// conic's own drawing waits for its family), then its patterns.
bool drawConic(const OdDgElement* e, OdGiWorldDraw* draw, const OdGePoint3dArray& vertices) {
    bool nonFinite = false;
    const OdGePoint3dArray points = finitePoints(vertices, nonFinite);
    if (nonFinite) warnNonFinite(e);
    // Fewer than two usable points make no line, but the patterns are still drawn.
    if (points.size() >= 2) drawPolyline(draw, points);
    return drawPatterns(e, draw);
}
}  // namespace

bool OdDgConic2d::subWorldDraw(OdGiWorldDraw* draw) const { return drawConic(this, draw, data()->points3d()); }
bool OdDgConic3d::subWorldDraw(OdGiWorldDraw* draw) const { return drawConic(this, draw, data()->points3d()); }

namespace {
bool drawPointString(const OdDgElement* e, OdGiWorldDraw* draw, const OdGePoint3dArray& vertices, bool continuous) {
    bool nonFinite = false;
    const OdGePoint3dArray points = finitePoints(vertices, nonFinite);
    if (nonFinite) warnNonFinite(e);
    if (continuous) {
        // An empty list passes a null pointer with a count of 0 instead of asking the array for
        // its buffer.
        draw->geometry().polyline(static_cast<OdInt32>(points.size()), points.isEmpty() ? nullptr : points.getPtr(),
                                  nullptr, -1);
        return true;
    }
    // A mark has no size in the design: a segment of no length, which the renderers' round caps
    // show as a dot of the line's width (a circle of radius 0 shows nothing).
    for (const OdGePoint3d& p : points) {
        const OdGePoint3d dot[2] = {p, p};
        draw->geometry().polyline(2, dot, nullptr, -1);
    }
    return true;
}
}  // namespace

void OdDgPointString2d::addVertex(const OdGePoint2d& p, const OdGeMatrix2d& rotation) {
    checkWriteAndRecord(this);
    pointsImpl()->appendVertex(p);
    // Replaces the rotation at the index of the vertex just added. This relies on the append
    // having extended the rotations as well; otherwise the index is out of range and eInvalidIndex
    // is thrown.
    pointsImpl()->setOrientationAt(pointsImpl()->vertexCount() - 1, rotation);
}
OdGeMatrix2d OdDgPointString2d::getVertexRotation(OdUInt32 index) const {
    return pointsImpl()->getOrientationAt(index);
}
void OdDgPointString2d::setVertexRotation(OdUInt32 index, const OdGeMatrix2d& rotation) {
    checkWriteAndRecord(this);
    pointsImpl()->setOrientationAt(index, rotation);
}
// The property bit has the opposite sense: set means separate marks, clear means one continuous
// line.
void OdDgPointString2d::setContinuous(bool on) { setPropertiesBit15(!on); }
bool OdDgPointString2d::subWorldDraw(OdGiWorldDraw* draw) const {
    return drawPointString(this, draw, data()->points3d(), isContinuous());
}

void OdDgPointString3d::addVertex(const OdGePoint3d& p, const OdDgRotationQuaternion& rotation) {
    checkWriteAndRecord(this);
    pointsImpl()->appendVertex(p);
    // As in the 2D class, the append must already have made room for a rotation at this index.
    pointsImpl()->setOrientationAt(pointsImpl()->vertexCount() - 1, rotation);
}
OdDgRotationQuaternion OdDgPointString3d::getVertexRotation(OdUInt32 index) const {
    return pointsImpl()->getOrientationAt(index);
}
void OdDgPointString3d::setVertexRotation(OdUInt32 index, const OdDgRotationQuaternion& rotation) {
    checkWriteAndRecord(this);
    pointsImpl()->setOrientationAt(index, rotation);
}
// Inverted in the same way as for the 2D point string.
void OdDgPointString3d::setContinuous(bool on) { setPropertiesBit15(!on); }
bool OdDgPointString3d::subWorldDraw(OdGiWorldDraw* draw) const {
    return drawPointString(this, draw, data()->points3d(), isContinuous());
}
