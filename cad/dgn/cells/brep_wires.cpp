// The wireframe of a B-rep cell: what the modeler draws of its body becomes line components of
// the cell, so that viewers without the modeler still show the solid.

#include <cmath>
#include <utility>
#include <vector>

#include "cadkit/ge_arcs.h"
#include "cadkit/ge_nurbs.h"
#include "cadkit/gi_vectorizer.h"
#include "cells/brep.h"
#include "cells/cells.h"
#include "draw/context.h"
#include "geometry/elements.h"

namespace {

// Curves are sampled to within this share of their radius (32 chords to a full circle).
constexpr double kWireDeviationShare = 0.005;

bool finite(const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

ECell* cell3dOf(OdDgElement* e) {
    auto* cell = e ? dynamic_cast<ECell*>(e->impl()) : nullptr;
    return cell && cell->threeD() && e->getElementType() == 2 ? cell : nullptr;
}

}  // namespace

// A world draw whose geometry turns every curve it receives into lines, in world coordinates (the
// model transforms pushed on the way applied). Surfaces, texts and images are passed over.
class OdWiresWorldGeometry_dgn : public OdGiBaseVectorizer, public OdGiGeometrySimplifier {
public:
    explicit OdWiresWorldGeometry_dgn(OdDgDatabase* database) {
        context_.setDatabase(database);
        setContext(&context_);
        setRegenType(kOdGiStandardDisplay);
        setDrawContext(this);
        setOutput(this);
    }
    ~OdWiresWorldGeometry_dgn() override { setOutput(nullptr); }

    typedef std::pair<OdGePoint3d, OdGePoint3d> Line;
    const std::vector<Line>& lines() const { return lines_; }

    // ---- what the simplifier hands on ----
    void polylineOut(OdInt32 n, const OdGePoint3d* points) override {
        for (OdInt32 i = 0; i + 1 < n; ++i) addLine(points[i], points[i + 1]);
    }
    // Closed outlines of circles, sectors and chords: their closing side too.
    void polygonOut(OdInt32 n, const OdGePoint3d* points, const OdGeVector3d* = nullptr) override {
        polylineOut(n, points);
        if (n > 2) addLine(points[n - 1], points[0]);
    }
    void faceOut(OdInt32, const OdInt32*, const OdInt32*, const OdGeVector3d*) override {}
    void triangleOut(const OdInt32*, const OdGeVector3d*) override {}

    // ---- the conveyor ----
    // Filled areas are no wires.
    void polygon(OdInt32, const OdGePoint3d*, const OdGeVector3d* = nullptr) override {}
    void circle(const OdGePoint3d& center, double radius, const OdGeVector3d& normal,
                const OdGeVector3d* = nullptr) override {
        const OdGeCircArc3d arc(center, normal, normal.perpVector(), radius);
        OdArray<OdGePoint3d> points;
        arc.getSamplePoints(radius * kWireDeviationShare, points);
        arcOut(points, center, kOdGiArcSimple, true);
    }
    void circle3p(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3,
                  const OdGeVector3d* = nullptr) override {
        OdGeCircArc3d arc;
        if (!throughThree(arc, p1, p2, p3)) return;
        circle(arc.center(), arc.radius(), arc.normal());
    }
    // As far as the arc sweeps (a clockwise sweep about the reversed normal), closed as its type
    // says.
    void circularArc(const OdGePoint3d& center, double radius, const OdGeVector3d& normal,
                     const OdGeVector3d& startVector, double sweepAngle, OdGiArcType arcType = kOdGiArcSimple,
                     const OdGeVector3d* = nullptr) override {
        if (!std::isfinite(sweepAngle)) return;
        const double sweep = std::min(std::fabs(sweepAngle), 2 * M_PI);
        const OdGeCircArc3d arc(center, sweepAngle < 0 ? -normal : normal, startVector, radius, 0, sweep);
        OdArray<OdGePoint3d> points;
        arc.getSamplePoints(radius * kWireDeviationShare, points);
        arcOut(points, center, arcType, sweep >= 2 * M_PI);
    }
    void circularArc3p(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3,
                       OdGiArcType arcType = kOdGiArcSimple, const OdGeVector3d* = nullptr) override {
        OdGeCircArc3d arc;
        if (!throughThree(arc, p1, p2, p3)) {
            const OdGePoint3d straight[] = {p1, p3};
            polylineOut(2, straight);
            return;
        }
        OdArray<OdGePoint3d> points;
        arc.getSamplePoints(arc.radius() * kWireDeviationShare, points);
        arcOut(points, arc.center(), arcType, false);
    }
    void ellipArc(const OdGeEllipArc3d& arc, const OdGePoint3d* ends = nullptr, OdGiArcType arcType = kOdGiArcSimple,
                  const OdGeVector3d* = nullptr) override {
        OdArray<OdGePoint3d> points;
        arc.getSamplePoints(arc.majorRadius() * kWireDeviationShare, points);
        if (ends && points.length() >= 2) {
            points[0] = ends[0];
            points[points.length() - 1] = ends[1];
        }
        arcOut(points, arc.center(), arcType, !ends && arc.endAng() - arc.startAng() >= 2 * M_PI * (1 - 1e-12));
    }
    void nurbs(const OdGeNurbCurve3d& curve) override {
        OdGeExtents3d box;
        for (int i = 0; i < curve.numControlPoints(); ++i) box.addPoint(curve.controlPointAt(i));
        const double size = box.isValidExtents() ? (box.maxPoint() - box.minPoint()).length() : 0.0;
        OdArray<OdGePoint3d> points;
        curve.getSamplePoints(size * kWireDeviationShare, points);
        polylineOut(OdInt32(points.length()), points.asArrayPtr());
    }
    void shell(OdInt32, const OdGePoint3d*, OdInt32, const OdInt32*, const OdGiEdgeData* = nullptr,
               const OdGiFaceData* = nullptr, const OdGiVertexData* = nullptr) override {}
    void mesh(OdInt32, OdInt32, const OdGePoint3d*, const OdGiEdgeData* = nullptr, const OdGiFaceData* = nullptr,
              const OdGiVertexData* = nullptr) override {}

protected:
    void textOut(const OdGeMatrix3d&, const OdGiTextStyle&, const OdChar*, OdInt32, bool) override {}

private:
    static bool throughThree(OdGeCircArc3d& arc, const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3) {
        if (!finite(p1) || !finite(p2) || !finite(p3)) return false;
        // Three points on one line span no circle.
        if ((p2 - p1).crossProduct(p3 - p1).length() <= 1e-12 * (p2 - p1).length() * (p3 - p1).length()) return false;
        arc.set(p1, p2, p3);
        return std::isfinite(arc.radius()) && arc.radius() > 0;
    }
    void addLine(const OdGePoint3d& a, const OdGePoint3d& b) {
        if (finite(a) && finite(b)) lines_.emplace_back(a, b);
    }

    OdStaticRxObject<OdGiContextForDgDatabase> context_;
    std::vector<Line> lines_;
};

namespace dgn {

OdUInt32 addWires(OdDgElement* cell, const OdGiDrawable* drawable) {
    ECell* impl = cell3dOf(cell);
    if (!impl || !drawable) return 0;
    std::vector<OdWiresWorldGeometry_dgn::Line> lines;
    {
        OdWiresWorldGeometry_dgn wires(cell->database());
        wires.draw(drawable);
        lines = wires.lines();
    }
    // The lines join the cell once its drawing is over, so that the components it walks stay as
    // they were while it draws.
    if (lines.empty()) return 0;
    cell->assertWriteEnabled();
    for (const auto& line : lines) {
        const OdDgLine3dPtr component = OdDgLine3d::createObject();
        component->setStartPoint(line.first);
        component->setEndPoint(line.second);
        impl->addComponent(component.get());
    }
    return static_cast<OdUInt32>(lines.size());
}

}  // namespace dgn

OdResult OdDgBRepEntityPE::createSmartSolid(OdDgElement* cell, OdStreamBuf* stream) const {
    ECell* impl = cell3dOf(cell);
    if (!impl || !stream) return eInvalidInput;
    const OdUInt64 length = stream->length();
    if (length == 0 || length > 0xFFFFFFFFull) return eInvalidInput;
    OdBinaryData bytes;
    bytes.resize(static_cast<OdUInt32>(length), 0);
    stream->rewind();
    stream->getBytes(bytes.asArrayPtr(), static_cast<OdUInt32>(length));
    const OdResult stored = setBody(cell, bytes);
    if (stored != eOk) return stored;
    auto* solid = dynamic_cast<ECell3D*>(impl);
    if (solid) solid->setWireDrawFlag(1);
    try {
        dgn::addWires(cell, cell);
    } catch (...) {
        if (solid) solid->setWireDrawFlag(0);
        throw;
    }
    if (solid) solid->setWireDrawFlag(0);
    return eOk;
}
