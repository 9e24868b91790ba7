// The drawing of surfaces and solids. The first profile is sampled within the drawing deviation,
// each point tagged with a parameter on its element; every later profile is evaluated at those
// parameters, so that point k of one profile joins point k of the next. Consecutive profiles are
// joined by a ruled step (quadrilaterals between the two point lists) or, when the step's rules
// hold an arc, a revolved step (rings about the arc's axis); a solid also gets a cap over its
// first and its last profile: one face whose first loop is the outline and the others holes.
//
// Every count is bounded: a rim or a revolution at most 4096 segments, a profile at most 2^20
// points and a revolved step at most 2^22 vertices. A mapped material's mapper is placed about the
// element's centre; a parametric one is aimed again at each cap and step.

#include <algorithm>
#include <cmath>

#include "elements/geometry_helpers.h"
#include "draw/material_mapping.h"
#include "geometry/arcs.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "geometry/support.h"
#include "solids/bspline.h"
#include "solids/cone.h"
#include "solids/solid.h"

using namespace dgn::geo;

namespace {

constexpr double kZero = 1e-10;
constexpr double kTwoPi = 6.283185307179586;
constexpr std::size_t kMaxProfilePoints = std::size_t(1) << 20;
constexpr std::size_t kMaxStepVertices = std::size_t(1) << 22;

enum : OdInt32 {
    kLine = 3,
    kLineString = 4,
    kShape = 6,
    kCurve = 11,
    kComplexShape = 14,
    kEllipse = 15,
    kArc = 16,
    kBSplineCurve = 27,
    kSharedCell = 35
};

bool finite(const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The first profile's samples: the points, a parameter per point and the cumulative point counts
// of its runs (most elements one run, shapes and complex shapes one run per point).
struct Samples {
    OdGePoint3dArray points;
    std::vector<double> params;
    std::vector<std::size_t> runEnds;
    std::vector<std::size_t> loopStarts{0};
};

template <class T>
const T& as(const OdDgElement* e) {
    const T* t = dynamic_cast<const T*>(e);
    if (!t) throw OdError(eNotThatKindOfClass);
    return *t;
}

void addPoint(OdGePoint3dArray& points, const OdGePoint3d& p) {
    if (static_cast<std::size_t>(points.size()) >= kMaxProfilePoints)
        throw OdError(eInvalidInput, OdString(u"a profile of more than 2^20 points"));
    points.append(p);
}

// The points of a closed outline: the last one equal to the first, added when it is not.
bool closedOutline(const OdDgElement* e, double deviation, OdGePoint3dArray& out) {
    OdGePoint3dArray points;
    if (static_cast<OdInt32>(e->getElementType()) == kShape) {
        const auto& shape = as<OdDgMultiVertex3d>(e);
        for (OdUInt32 i = 0; i < shape.getVerticesCount(); ++i) points.append(shape.getVertexAt(i));
    } else if (!dgn::strokeElement(e, points, deviation)) {
        return false;
    }
    if (points.isEmpty()) return true;
    // A stored shape repeats its first vertex at its end already: a second copy would make a
    // zero-length edge.
    if (points[points.size() - 1].distanceTo(points[0]) > kZero) points.append(points[0]);
    for (const OdGePoint3d& p : points) addPoint(out, p);
    return true;
}

// The intervals an arc is sampled with: the circle rule at its larger radius, for its sweep.
int arcIntervals(const OdGeEllipArc3d& c, double deviation) {
    const int full = dgn::solids::circleSegments(std::max(c.majorRadius(), c.minorRadius()), deviation, true);
    const double sweep = std::fabs(c.endAng() - c.startAng());
    const double n = std::ceil(full * std::min(sweep, kTwoPi) / kTwoPi);
    return n < 1 ? 1 : static_cast<int>(std::min<double>(n, dgn::solids::kMaxSegments));
}

bool arcOf(const OdDgElement* e, OdGeEllipArc3d& c) {
    if (static_cast<OdInt32>(e->getElementType()) == kEllipse) return as<OdDgEllipse3d>(e).data()->getEllipticalArc(c);
    return as<OdDgArc3d>(e).data()->getEllipticalArc(c);
}

OdGePoint3d arcPoint(const OdGeEllipArc3d& c, double fraction) {
    return c.evalPoint(c.startAng() + fraction * (c.endAng() - c.startAng()));
}

// The parameter interval of a curve's samples: uniform in the curve's parameter, as many as the
// kit's sampling within the deviation gives, twice over, bounded.
int curveIntervals(const OdGeNurbCurve3d& c, double deviation) {
    OdGePoint3dArray kit;
    c.getSamplePoints(deviation, kit);
    const double n = 2.0 * std::max<double>(1, kit.size() - 1);
    return static_cast<int>(std::min<double>(n, dgn::solids::kMaxSegments));
}

// The samples of one element of the first profile.
void collectProfilePoints(const OdDgElement* e, double deviation, Samples& s) {
    const OdInt32 type = static_cast<OdInt32>(e->getElementType());
    const bool threeD = e->getElementSubType() == 1;
    if (!threeD && type != kComplexShape && type != kSharedCell) return;
    const std::size_t before = s.points.size();
    auto add = [&](const OdGePoint3d& p, double t) {
        addPoint(s.points, p);
        s.params.push_back(t);
    };
    switch (type) {
        case kLine: {
            const auto& line = as<OdDgLine3d>(e);
            add(line.getStartPoint(), 0.0);
            add(line.getEndPoint(), 1.0);
            break;
        }
        case kLineString: {
            const auto& v = as<OdDgMultiVertex3d>(e);
            for (OdUInt32 i = 0; i < v.getVerticesCount(); ++i) add(v.getVertexAt(i), double(i));
            break;
        }
        case kShape:
        case kComplexShape: {
            OdGePoint3dArray outline;
            if (!closedOutline(e, deviation, outline)) return;
            for (const OdGePoint3d& p : outline) {
                add(p, 0.0);
                s.runEnds.push_back(s.points.size());
            }
            return;
        }
        case kCurve: {
            OdGePoint3dArray stroke;
            dgn::strokeElement(&as<OdDgCurve3d>(e), stroke, deviation);
            for (int i = 0; i < stroke.size(); ++i) add(stroke[i], double(i));
            break;
        }
        case kEllipse:
        case kArc: {
            OdGeEllipArc3d c;
            if (arcOf(e, c)) {
                const int n = arcIntervals(c, deviation);
                for (int k = 0; k <= n; ++k) add(arcPoint(c, double(k) / n), double(k) / n);
            }
            break;
        }
        case kBSplineCurve: {
            OdGeNurbCurve3d c;
            dgn::bspline::buildNurbCurve3d(&as<OdDgBSplineCurve3d>(e), c);
            const double a = c.startParam(), b = c.endParam();
            const int n = curveIntervals(c, deviation);
            for (int k = 0; k <= n; ++k) {
                const double t = k == n ? b : a + (b - a) * k / n;
                add(c.evalPoint(t), t);
            }
            break;
        }
        case kSharedCell: break;
        default: return;
    }
    s.runEnds.push_back((s.runEnds.empty() ? 0 : s.runEnds.back()) + (s.points.size() - before));
}

// A later profile's element at the parameters of its counterpart's run(s); false for a kind that
// is not handled or an outline that does not stroke.
bool evaluateProfileAtParameters(const OdDgElement* e, OdGePoint3dArray& out, const Samples& s, std::size_t& run,
                                 double deviation) {
    const OdInt32 type = static_cast<OdInt32>(e->getElementType());
    auto runParams = [&](std::size_t r, std::size_t& from, std::size_t& to) {
        if (r >= s.runEnds.size()) throw OdError(eInvalidIndex);
        from = r == 0 ? 0 : s.runEnds[r - 1];
        to = s.runEnds[r];
        if (to > s.params.size() || from > to) throw OdError(eInvalidIndex);
    };
    std::size_t from = 0, to = 0;
    switch (type) {
        case kLine: {
            const auto& line = as<OdDgLine3d>(e);
            runParams(run++, from, to);
            for (std::size_t i = from; i < to; ++i)
                addPoint(out, s.params[i] == 0.0 ? line.getStartPoint() : line.getEndPoint());
            return true;
        }
        case kLineString: {
            const auto& v = as<OdDgMultiVertex3d>(e);
            runParams(run++, from, to);
            for (std::size_t i = from; i < to; ++i) {
                const double t = std::trunc(s.params[i]);
                if (!(t >= 0) || t >= v.getVerticesCount()) throw OdError(eInvalidIndex);
                addPoint(out, v.getVertexAt(static_cast<OdUInt32>(t)));
            }
            return true;
        }
        case kShape:
        case kComplexShape: {
            if (type == kShape) as<OdDgShape3d>(e);
            const std::size_t before = out.size();
            if (!closedOutline(e, deviation, out)) return false;
            run += out.size() - before;
            return true;
        }
        case kCurve: {
            OdGePoint3dArray stroke;
            dgn::strokeElement(&as<OdDgCurve3d>(e), stroke, deviation);
            for (const OdGePoint3d& p : stroke) addPoint(out, p);
            ++run;
            return true;
        }
        case kEllipse:
        case kArc: {
            OdGeEllipArc3d c;
            if (!arcOf(e, c)) throw OdError(eInvalidInput, OdString(u"an arc of a later profile does not build"));
            runParams(run++, from, to);
            for (std::size_t i = from; i < to; ++i) addPoint(out, arcPoint(c, s.params[i]));
            return true;
        }
        case kBSplineCurve: {
            OdGeNurbCurve3d c;
            dgn::bspline::buildNurbCurve3d(&as<OdDgBSplineCurve3d>(e), c);
            runParams(run++, from, to);
            const double a = c.startParam(), b = c.endParam();
            for (std::size_t i = from; i < to; ++i) addPoint(out, c.evalPoint(std::clamp(s.params[i], a, b)));
            return true;
        }
        case kSharedCell: ++run; return true;
        default: return false;
    }
}

// A parametric mapper (projection 50) in the traits takes the axes of the cap or step drawn next,
// scaled by its transform's largest axis, about its own origin; any other mapper stays.
void aimParametricMapper(OdGiWorldDraw* draw, const OdGeVector3d& x, const OdGeVector3d& y, const OdGeVector3d& z) {
    const OdGiRegenType regen = draw->regenType();
    if (regen == kOdGiForExtents || regen == kOdGiForExplode) return;
    OdGiSubEntityTraits& traits = draw->subEntityTraits();
    const OdGiMapper* current = traits.mapper();
    if (!traits.material() || !current || current->projection != 50) return;
    OdGiMapper m = *current;
    double f = 0.0;
    for (int c = 0; c < 3; ++c)
        f = std::max(f,
                     OdGeVector3d(m.transform.entry[0][c], m.transform.entry[1][c], m.transform.entry[2][c]).length());
    const OdGeVector3d axes[3] = {x * f, y * f, z * f};
    for (int c = 0; c < 3; ++c)
        m.transform.entry[0][c] = axes[c].x, m.transform.entry[1][c] = axes[c].y, m.transform.entry[2][c] = axes[c].z;
    traits.setMapper(&m);
}

// Whether the parametric mapping aims at caps and steps: the axes need a profile's second point.
bool aimsParametric(OdGiWorldDraw* draw) {
    const OdGiRegenType regen = draw->regenType();
    const OdGiMapper* m = draw->subEntityTraits().mapper();
    return regen != kOdGiForExtents && regen != kOdGiForExplode && draw->subEntityTraits().material() && m &&
           m->projection == 50;
}

OdGeVector3d unitOr(const OdGeVector3d& v, const OdGeVector3d& otherwise) {
    const double l = v.length();
    return l > kZero ? v / l : otherwise;
}

OdGeVector3d normalOf(std::initializer_list<OdGePoint3d> points) {
    OdGePoint3dArray list;
    for (const OdGePoint3d& p : points) list.append(p);
    return dgn::computePlaneNormal(list, false);
}

void shell(OdGiWorldDraw* draw, const OdGePoint3dArray& v, const std::vector<OdInt32>& faces) {
    draw->geometry().shell(static_cast<OdInt32>(v.size()), v.getPtr(), static_cast<OdInt32>(faces.size()),
                           faces.empty() ? nullptr : faces.data());
}

void quad(std::vector<OdInt32>& faces, std::size_t a, std::size_t b, std::size_t c, std::size_t d) {
    faces.insert(faces.end(), {4, static_cast<OdInt32>(a), static_cast<OdInt32>(b), static_cast<OdInt32>(c),
                               static_cast<OdInt32>(d)});
}

// The end of loop k: the next loop's start, or the end of the list.
std::size_t loopEnd(const std::vector<std::size_t>& loops, std::size_t k, std::size_t n) {
    return k + 1 < loops.size() ? std::min(loops[k + 1], n) : n;
}

void drawProfileCap(OdGiWorldDraw* draw, const OdGePoint3dArray& q, const std::vector<std::size_t>& loops,
                    bool reversed) {
    const std::size_t n = q.size();
    std::vector<OdInt32> faces;
    for (std::size_t k = 0; k < loops.size(); ++k) {
        const std::size_t start = loops[k], end = loopEnd(loops, k, n);
        if (start >= end) continue;
        const OdInt32 count = static_cast<OdInt32>(end - start);
        faces.push_back(faces.empty() ? count : -count);
        for (std::size_t i = 0; i < end - start; ++i)
            faces.push_back(static_cast<OdInt32>(reversed ? end - 1 - i : start + i));
    }
    if (aimsParametric(draw)) {
        if (n < 2) throw OdError(eInvalidIndex, OdString(u"a parametric texture on a cap of one point"));
        const OdGeVector3d normal = dgn::computePlaneNormal(q, false);
        const OdGeVector3d d = unitOr(q[1] - q[0], OdGeVector3d(1, 0, 0));
        aimParametricMapper(draw, d, normal.crossProduct(d), normal);
    }
    shell(draw, q, faces);
}

void drawRuledStep(OdGiWorldDraw* draw, const OdGePoint3dArray& p, const OdGePoint3dArray& c,
                   const std::vector<std::size_t>& loops, double deviation) {
    const std::size_t n = p.size();
    if (n == 0) return;
    if (aimsParametric(draw)) {
        if (n < 2) throw OdError(eInvalidIndex, OdString(u"a parametric texture on a step of one point"));
        const OdGeVector3d d = unitOr(p[0] - c[0], OdGeVector3d(0, 1, 0));
        const OdGeVector3d normal = normalOf({p[0], p[1], c[0]});
        aimParametricMapper(draw, unitOr(normal.crossProduct(d), OdGeVector3d(1, 0, 0)), d, normal);
    }
    OdGePoint3dArray v = p;
    v.append(c);
    std::vector<OdInt32> faces;
    for (std::size_t k = 0; k < loops.size(); ++k) {
        const std::size_t end = loopEnd(loops, k, n);
        for (std::size_t i = loops[k]; i + 1 < end; ++i) {
            // A zero-length edge (the junction of two elements) ends one shell.
            if (p[i].distanceTo(p[i + 1]) <= deviation && !faces.empty()) {
                shell(draw, v, faces);
                faces.clear();
            }
            quad(faces, i, i + 1, n + i + 1, n + i);
        }
    }
    shell(draw, v, faces);
}

struct Axis {
    OdGePoint3d point;
    OdGeVector3d direction{0, 0, 1};
    OdGePoint3d closest(const OdGePoint3d& x) const { return point + direction * (x - point).dotProduct(direction); }
};

// The ring of a profile point: its place at each angle about the axis.
void ring(const Axis& axis, const OdGePoint3d& x, const std::vector<double>& angles, OdGePoint3dArray& out) {
    const OdGePoint3d q = axis.closest(x);
    const double r = x.distanceTo(q);
    if (!(r > kZero)) {
        for (std::size_t k = 0; k < angles.size(); ++k) out.append(q);
        return;
    }
    const OdGeVector3d u = (x - q) / r, w = axis.direction.crossProduct(u);
    for (double t : angles) out.append(q + (u * std::cos(t) + w * std::sin(t)) * r);
}

// Said once a drawing: a revolved step whose sweep is no angle.
void warnSweep(const OdDgElement* e) {
    warnElement(e, "a revolved step with a sweep of no angle (0 or not a number) is left out");
}

void drawRevolvedStep(const OdDgElement* e, OdGiWorldDraw* draw, const OdGePoint3dArray& p, OdGePoint3dArray& c,
                      const Axis& axis, double sweep, double deviation, const std::vector<std::size_t>& loops) {
    const std::size_t n = p.size();
    if (n == 0) return;
    double radius = 0.0;
    for (const OdGePoint3d& x : p) radius = std::max(radius, x.distanceTo(axis.closest(x)));
    if (!(radius > kZero)) return;  // the whole profile lies on the axis
    if (!std::isfinite(sweep) || !(std::fabs(sweep) > kZero)) {
        warnSweep(e);
        return;
    }
    const int full = dgn::solids::circleSegments(radius, deviation, true);
    std::size_t count = static_cast<std::size_t>(std::clamp(
        std::ceil(full * std::min(std::fabs(sweep), kTwoPi) / kTwoPi), 1.0, double(dgn::solids::kMaxSegments)));
    // A long profile swept finely would pass any memory: fewer angles then.
    count = std::max<std::size_t>(1, std::min(count, kMaxStepVertices / (n + 1)));
    if (count == 1) {
        drawRuledStep(draw, p, c, loops, deviation);
        return;
    }
    std::vector<double> angles;
    for (std::size_t k = 1; k <= count; ++k) angles.push_back(k == count ? sweep : sweep * double(k) / double(count));
    const std::size_t m = angles.size();
    if (aimsParametric(draw)) {
        // The circle of the first profile point off the axis: its radius is the texture's z axis,
        // the axis of revolution its y axis.
        OdGeVector3d u;
        for (const OdGePoint3d& x : p)
            if ((u = x - axis.closest(x)).length() > kZero) break;
        const OdGeVector3d y0 = axis.direction;
        u = u.length() > kZero ? u / u.length() : y0.perpVector();
        aimParametricMapper(draw, u.crossProduct(y0), y0, u);
    }
    OdGePoint3dArray v = p;
    ring(axis, p[0], angles, v);
    c.clear();
    c.append(v[v.size() - 1]);
    std::vector<OdInt32> faces;
    std::size_t r = n, j = 1;
    for (std::size_t at = 1; at < n; ++at) {
        const std::size_t o = v.size();
        ring(axis, p[at], angles, v);
        c.append(v[v.size() - 1]);
        if (j < loops.size() && at == loops[j]) {
            ++j;
        } else {
            if (p[at - 1].distanceTo(p[at]) <= deviation && !faces.empty()) {
                shell(draw, v, faces);
                faces.clear();
            }
            quad(faces, at - 1, at, o, r);
            for (std::size_t k = 0; k + 1 < m; ++k) quad(faces, r + k, o + k, o + k + 1, r + k + 1);
        }
        r = o;
    }
    shell(draw, v, faces);
}

// The axis and the sweep of a step from its arc rules: the first arc of non-zero axes gives the
// axis, the first of a non-zero primary axis the sweep. True when a rule is an arc.
bool stepRevolution(const dgn::solids::SurfaceProfile& profile, Axis& axis, double& sweep) {
    bool revolved = false, axisTaken = false, sweepTaken = false;
    sweep = 0.0;
    for (const OdDgElementPtr& rule : profile.ruleElements) {
        if (static_cast<OdInt32>(rule->getElementType()) != kArc) continue;
        revolved = true;
        const auto& arc = as<OdDgArc3d>(rule.get());
        const double primary = arc.getPrimaryAxis(), secondary = arc.getSecondaryAxis();
        if (!axisTaken && std::fabs(primary) > kZero && std::fabs(secondary) > kZero) {
            OdGeVector3d normal;
            if (arc.data()->getNormal(normal) && finite(arc.getOrigin())) {
                // The plane normal whatever the sweep's sign: the sweep carries the direction.
                axis.point = arc.getOrigin();
                axis.direction = arc.getNormal();
                axisTaken = true;
            }
        }
        if (std::fabs(sweep) <= kZero || !sweepTaken) {
            if (std::fabs(primary) > kZero) {
                sweep = arc.getSweepAngle();
                sweepTaken = true;
            } else if (std::fabs(sweep) <= kZero) {
                sweep = arc.getSweepAngle();
            }
        }
    }
    return revolved;
}

// The deviation of the element: the facet deviation at the centre of its first boundary element.
double elementDeviation(const OdDgElement* first, OdGiWorldDraw* draw, double& size) {
    OdGeExtents3d box;
    size = 0.0;
    if (first->getGeomExtents(box) != eOk || !box.isValidExtents()) return 0.0;
    size = box.minPoint().distanceTo(box.maxPoint());
    const OdGePoint3d centre = box.minPoint() + (box.maxPoint() - box.minPoint()) / 2;
    return dgn::getDrawDeviation(draw, kOdGiMaxDevForFacet, centre);
}

}  // namespace

namespace dgn::solids {

bool drawSolidOrSurface(const OdDgElement* element, OdGiWorldDraw* draw, bool solid) {
    // A record read alone (no component known) has no body to draw and nothing to warn about.
    dgn::drawing::setTextureMapperAtCentre(draw, element);
    const auto* body = dynamic_cast<const CDGComplexGeneral*>(element->impl());
    if (!body || body->newComponentIterator(true, true)->isDone()) return false;
    try {
        const std::vector<SurfaceProfile> profiles = collectProfiles(element);
        if (profiles.size() < 2 || profiles[0].boundaryElements.empty()) return false;
        double size = 0.0;
        const double e = elementDeviation(profiles[0].boundaryElements[0].get(), draw, size);
        // Sampling needs a positive deviation: without one (0, negative, not a number), a
        // thousandth of the first element's size, so that the counts stay finite.
        const double sampling = e > kZero ? e : (size > kZero && std::isfinite(size) ? size * 1e-3 : 1e-3);

        Samples s;
        for (const OdDgElementPtr& b : profiles[0].boundaryElements) {
            const std::size_t j = s.points.size();
            collectProfilePoints(b.get(), sampling, s);
            const std::size_t n = s.points.size();
            if (j == 0 || j >= n) continue;
            const OdGePoint3d& a = s.points[static_cast<int>(s.loopStarts.back())];
            const OdGePoint3d& p = s.points[static_cast<int>(j - 1)];
            const OdGePoint3d& f = s.points[static_cast<int>(j)];
            if (a.distanceTo(p) <= p.distanceTo(f)) s.loopStarts.push_back(j);
        }
        if (solid) drawProfileCap(draw, s.points, s.loopStarts, true);

        OdGePoint3dArray lists[2];
        lists[0] = s.points;
        Axis axis;
        for (std::size_t i = 1; i < profiles.size(); ++i) {
            if (draw->regenAbort()) return false;
            OdGePoint3dArray& previous = lists[(i - 1) % 2];
            OdGePoint3dArray& current = lists[i % 2];
            current.clear();
            std::size_t run = 0;
            for (const OdDgElementPtr& b : profiles[i].boundaryElements)
                if (!evaluateProfileAtParameters(b.get(), current, s, run, sampling))
                    throw OdError(eNotImplementedYet, OdString(u"a later profile element that does not evaluate"));
            if (current.size() != previous.size()) return false;
            double sweep = 0.0;
            if (stepRevolution(profiles[i], axis, sweep))
                drawRevolvedStep(element, draw, previous, current, axis, sweep, e, s.loopStarts);
            else
                drawRuledStep(draw, previous, current, s.loopStarts, e);
        }
        if (solid) drawProfileCap(draw, lists[(profiles.size() - 1) % 2], s.loopStarts, false);
        return true;
    } catch (const OdError& error) {
        (void)error;
        warnElement(element,
                    "its components make no body (a component class, count or kind that does not fit); "
                    "drawn as far as it goes");
        return false;
    }
}

}  // namespace dgn::solids
