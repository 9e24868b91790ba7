/*
 * Computes where the associated points of V7 dimensions and multilines lie and writes them into
 * the converted elements; separate passes link cells to their definitions and reference orders to
 * their references. collectAssociatedRecords has to run before resolveAssociations, which works
 * through the lists it fills. Each point passes through evaluateAssociationPoint to an
 * AssociationEvaluation, which finds the target record by id and computes the point from V7 data,
 * recursing when the target's own point is an association. The id index, the stack of targets
 * under way and the step budget live in the context, so short-lived evaluators share them.
 */
#include "v7/convert/associations.h"

#include <algorithm>
#include <cmath>

#include "dimensions/dimension.h"
#include "geometry/multiline.h"
#include "geometry/quaternion.h"
#include "linkages/dependency_linkages.h"
#include "linkages/linkage_classes.h"
#include "references/reference_classes.h"
#include "tables/collection.h"
#include "v7/convert/graphics.h"
#include "v7/dimension_record.h"
#include "v7/multiline_record.h"
#include "v7/shared_cell_records.h"

namespace {

constexpr double kPi = 3.141592653589793;
// One value serves for angles in radians, parameters along a line and distances, so a change to it
// moves all of these tests together.
constexpr double kTolerance = 1e-10;
constexpr double kRadiansPerUnit = kPi / 180.0 / 360000.0;
constexpr OdUInt16 kSharedCellDependency = 10004;

// The result for a point that cannot be worked out. A point that truly lies at the origin looks
// the same, so callers cannot use it as a test for failure.
const OdGePoint3d kNowhere(0, 0, 0);

// Type 11 is left out although recordVertices reads it too, so its vertices are not taken as the
// ends of straight segments.
bool isLinear(int type) { return type == 3 || type == 4 || type == 6; }
bool isArc(int type) { return type == 15 || type == 16; }

// A context without design settings counts as 2D.
bool designIs3d(const Dgn7Converter& context) { return context.designSettings && context.designSettings->is3d(); }

// An ellipse or arc of a V7 record: centre, radii, parameter range and axes.
struct Arc {
    OdGePoint3d centre;
    // A full turn from angle 0, which an ellipse (15) keeps because its record has no angles to
    // read.
    double primary = 0, secondary = 0, start = 0, sweep = 2 * kPi;
    // In 2D readArc replaces only major and minor, so the normal stays (0, 0, 1).
    OdGeVector3d major = OdGeVector3d(1, 0, 0), minor = OdGeVector3d(0, 1, 0), normal = OdGeVector3d(0, 0, 1);

    // t is the parameter of the ellipse and equals the angle seen from the centre only when both
    // radii are the same. With radii 4 and 2, t = 45 degrees gives (2.83, 1.41), which is seen at
    // about 26.6 degrees.
    OdGePoint3d pointAt(double t) const {
        return centre + major * (primary * std::cos(t)) + minor * (secondary * std::sin(t));
    }
};

// The arc's fields as the arc family reads them; false for a record of another type.
bool readArc(I_dgRecHeader& record, bool threeD, Arc& arc) {
    if (!isArc(record.getType())) return false;
    auto* raw = dynamic_cast<CIsffRawElement*>(&record);
    if (!raw) return false;
    dgn7::ElementBody body = dgn7::bodyOf(*raw, threeD);
    // The field order is the one convertArc reads, so a change to the record layout has to be made
    // in both places.
    CIsffInStream& in = body.in();
    if (record.getType() == 16) {
        OdInt32 start = 0, sweep = 0;
        in.readLong(start);
        in.readLong(sweep);
        arc.start = double(start) * kRadiansPerUnit;
        arc.sweep = dgn7::arcSweepAngle(OdUInt32(sweep));
    }
    double m[3][3];
    in.readDouble(arc.primary);
    in.readDouble(arc.secondary);
    in.readRotation(m);
    in.readDoublePoint(arc.centre);
    if (threeD) {
        // In 3D the quaternion turns the three unit axes, and the results are the arc's own axes
        // in design space.
        const OdDgRotationQuaternion q = dgn7::rotationToQuaternion(m);
        arc.major = OdDgRotationQuaternion::rotatePoint(q, {1, 0, 0}).asVector();
        arc.minor = OdDgRotationQuaternion::rotatePoint(q, {0, 1, 0}).asVector();
        arc.normal = OdDgRotationQuaternion::rotatePoint(q, {0, 0, 1}).asVector();
    } else {
        const double flat[9] = {m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]};
        const double a = rotationAngle(flat);
        arc.major = OdGeVector3d(std::cos(a), std::sin(a), 0);
        // The major axis turned a quarter counterclockwise, so t grows counterclockwise in 2D as
        // long as both radii are positive.
        arc.minor = OdGeVector3d(-std::sin(a), std::cos(a), 0);
    }
    return std::isfinite(arc.primary) && std::isfinite(arc.secondary);
}

// Brings an angle into one turn from 0 upwards. fmod keeps the sign of its argument and stays
// below one turn in size, so a single addition is enough: -90 degrees becomes 270.
double normalised(double a) {
    a = std::fmod(a, 2 * kPi);
    return a < 0 ? a + 2 * kPi : a;
}

// Whether parameter t lies on the arc's range.
bool onArc(const Arc& arc, double t) {
    // A full turn holds every parameter, and the distance test below is not needed for it.
    if (std::fabs(arc.sweep) >= 2 * kPi - kTolerance) return true;
    // The distance is measured from the start in the direction of the sweep, so ranges across
    // angle 0 need no special case. With start 350 and sweep 20 degrees, t = 5 gives -345,
    // normalised to 15, which is inside.
    const double d = arc.sweep >= 0 ? normalised(t - arc.start) : normalised(arc.start - t);
    // The second test catches a parameter just short of the start: rounding makes its distance
    // almost a whole turn instead of almost zero.
    return d <= std::fabs(arc.sweep) + kTolerance || d >= 2 * kPi - kTolerance;
}

// The angle about the normal from the major axis to the point; 2π at the centre.
double angleFromMajor(const Arc& arc, const OdGePoint3d& p) {
    const OdGeVector3d v = p - arc.centre;
    // The centre has no direction. A full turn is the largest value here, so the centre ranks last
    // when angles are compared.
    if (v.length() == 0) return 2 * kPi;
    return normalised(std::atan2(v.dotProduct(arc.minor), v.dotProduct(arc.major)));
}

// Where the infinite lines through p1-p2 and q1-q2 meet; false for parallel, skew or
// degenerate lines.
bool linesMeet(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& q1, const OdGePoint3d& q2,
               OdGePoint3d& out) {
    // Solves for the closest points of the two lines, p1 + s·d1 and q1 + t·d2. For (0,0)-(4,0) and
    // (1,-1)-(1,1): a = 16, b = 0, c = 4, d = -4, e = 2, den = 64, so s = 0.25, t = 0.5 and both
    // points are (1,0).
    const OdGeVector3d d1 = p2 - p1, d2 = q2 - q1, w = p1 - q1;
    const double a = d1.dotProduct(d1), b = d1.dotProduct(d2), c = d2.dotProduct(d2);
    const double d = d1.dotProduct(w), e = d2.dotProduct(w);
    const double den = a * c - b * b;
    // Must come before the divisions by den. The first two tests reject lines of zero length, and
    // the third rejects parallel ones; it is scaled by a and c so that the length of the segments
    // does not matter.
    if (a <= kTolerance * kTolerance || c <= kTolerance * kTolerance || den <= kTolerance * a * c) return false;
    const double s = (b * e - c * d) / den, t = (a * e - b * d) / den;
    const OdGePoint3d on1 = p1 + d1 * s, on2 = q1 + d2 * t;
    // Skew lines have closest points that stay apart. The allowed gap grows with the distance from
    // the origin, as rounding errors do.
    if (on1.distanceTo(on2) > kTolerance * std::max(1.0, on1.asVector().length())) return false;
    out = on1;
    return true;
}

// The points where the line through p and q crosses the arc (within its range), each with its
// parameter along p-q.
std::vector<std::pair<double, OdGePoint3d>> arcCrossings(const Arc& arc, const OdGePoint3d& p, const OdGePoint3d& q) {
    std::vector<std::pair<double, OdGePoint3d>> out;
    // Written as a negated comparison so that a NaN radius is turned away too; both radii are
    // divisors below.
    if (!(std::fabs(arc.primary) > kTolerance) || !(std::fabs(arc.secondary) > kTolerance)) return out;
    const OdGeVector3d rel = p - arc.centre, dir = q - p;
    const double a2 = arc.primary * arc.primary, b2 = arc.secondary * arc.secondary;
    const double pu = rel.dotProduct(arc.major), pv = rel.dotProduct(arc.minor);
    const double du = dir.dotProduct(arc.major), dv = dir.dotProduct(arc.minor);
    // Puts p + s·(q - p) into the equation of the ellipse and sorts by powers of s. For a circle
    // of radius 5 at the origin and the line (-10,3)-(10,3): A = 16, B = -16, C = 3.36, so s is
    // 0.3 or 0.7 and the crossings are (-4,3) and (4,3).
    const double A = du * du / a2 + dv * dv / b2, B = 2 * (pu * du / a2 + pv * dv / b2),
                 C = pu * pu / a2 + pv * pv / b2 - 1;
    // A is zero when p and q coincide, which is what segment returns for a last vertex; there is
    // no direction to follow then.
    if (!(A > kTolerance * kTolerance)) return out;
    const double disc = B * B - 4 * A * C;
    // A slightly negative discriminant is taken as a line that touches the curve, with the root
    // set to zero below.
    if (disc < -kTolerance) return out;
    const double root = disc > 0 ? std::sqrt(disc) : 0;
    for (double s : {(-B - root) / (2 * A), (-B + root) / (2 * A)}) {
        const double u = pu + s * du, v = pv + s * dv;
        // Dividing by the radii gives the ellipse parameter that pointAt and the arc's range use,
        // and not the angle seen from the centre.
        if (!onArc(arc, std::atan2(v / arc.secondary, u / arc.primary))) continue;
        // A touching line has two equal roots, which count as one crossing.
        if (!out.empty() && std::fabs(out.back().first - s) <= kTolerance) continue;
        out.emplace_back(s, p + dir * s);
    }
    return out;
}

bool onSegment(double s) { return s >= -kTolerance && s <= 1 + kTolerance; }

// Of two crossings the one at the smaller angle from the arc's major axis with `choice` set,
// else the larger (the first on equal angles); one crossing is itself; none is (0, 0, 0).
OdGePoint3d chooseCrossing(const Arc& arc, const std::vector<OdGePoint3d>& found, bool choice) {
    if (found.empty()) return kNowhere;
    if (found.size() == 1) return found[0];
    const double a0 = angleFromMajor(arc, found[0]), a1 = angleFromMajor(arc, found[1]);
    if (a0 == a1) return found[0];
    // With angles of 30 and 200 degrees, a set choice takes the first point and a clear one the
    // second.
    return (a0 < a1) == choice ? found[0] : found[1];
}

// Adds coordinate by coordinate; multilinePoint and recordVertices use it to apply an offset to a
// point.
OdGePoint3d& operator+=(OdGePoint3d& p, const OdGePoint3d& q) {
    p.x += q.x, p.y += q.y, p.z += q.z;
    return p;
}

}  // namespace

// The evaluation of association points over the records of one design: it reaches the context's
// bookkeeping of the evaluation under way (the targets being evaluated and the steps left).
class AssociationEvaluation {
public:
    // Holds only the context and the dimension of the design, so a temporary object for each call
    // costs little and loses no state.
    explicit AssociationEvaluation(Dgn7Converter& context) : c_(context), threeD_(designIs3d(context)) {}

    OdGePoint3d evaluate(const DG_ASSOC_POINT& a);
    OdGePoint3d origin(I_dgRecHeader& record);

private:
    // Marks a target as being evaluated; meeting it again inside is a cycle.
    class Visit {
    public:
        Visit(Dgn7Converter& c, OdUInt32 id) : c_(c) {
            if (std::find(c.evaluating_.begin(), c.evaluating_.end(), id) != c.evaluating_.end())
                throw OdError(eInvalidInput, OdString(u"the associations form a cycle"));
            // The destructor does not give this step back. The budget therefore limits the total
            // number of evaluations under one outer call, however they branch, and not just their
            // depth.
            if (--c.evaluationBudget_ < 0) throw OdError(eInvalidInput, OdString(u"the associations nest too deep"));
            // Comes last because a constructor that throws gets no destructor call: an earlier
            // push would stay on the stack and make later evaluations of this target look like
            // cycles.
            c.evaluating_.push_back(id);
        }
        ~Visit() { c_.evaluating_.pop_back(); }
        Visit(const Visit&) = delete;
        Visit& operator=(const Visit&) = delete;

    private:
        Dgn7Converter& c_;
    };

public:
    // The records list's findByAssociationId, from an index made on the first call.
    I_dgRecHeader* find(OdUInt32 id) {
        // Id 0 means no target.
        if (id == 0 || !c_.records) return nullptr;
        // The index is built once per context and kept there, so ids of records that join the list
        // later are not found.
        if (!c_.targetsIndexed_) {
            index(c_.records);
            c_.targetsIndexed_ = true;
        }
        const auto it = c_.targets_.find(id);
        return it == c_.targets_.end() ? nullptr : it->second;
    }

private:
    void index(I_dgRecordsList* list) {
        for (int i = 0; i < list->count(); ++i) {
            I_dgRecHeader* r = list->getAt(i);
            if (!r) continue;
            if (I_dgElemHeader* el = r->getElemHeader())
                if (I_dgDispElemHeader* disp = el->getDispElemHeader()) {
                    OdInt32 id = 0;
                    // emplace keeps an existing entry, so of several records with the same id the
                    // first one wins. A complex record is entered before its components.
                    if (disp->getAssociationId(id)) c_.targets_.emplace(OdUInt32(id), r);
                }
            // Done even for a record without an element or display header, so that targets inside
            // it can still be found.
            if (I_dgRecordsList* components = r->getComponents()) index(components);
        }
    }
    // An association met inside another's evaluation: its failure counts as (0, 0, 0).
    OdGePoint3d nested(const DG_ASSOC_POINT& a) {
        // A cycle or a spent budget gives (0, 0, 0) at once, without the cost of an exception.
        if (c_.evaluationBudget_ <= 0 ||
            std::find(c_.evaluating_.begin(), c_.evaluating_.end(), a.targetId) != c_.evaluating_.end())
            return kNowhere;
        try {
            // Only an inner failure is absorbed here. An OdError raised by the outermost
            // evaluation reaches the caller of evaluateAssociationPoint.
            return evaluate(a);
        } catch (const OdError&) {
            return kNowhere;
        }
    }
    OdGePoint3d multilinePoint(I_dgMultiLine& m, int i);
    void segment(I_dgRecHeader& target, int i, OdGePoint3d& p, OdGePoint3d& q);
    bool linearSegment(I_dgRecHeader& target, int i, OdGePoint3d& p, OdGePoint3d& q);
    OdGePoint3d intersection(const DG_ASSOC_POINT& a);
    OdGeExtents3d componentExtents(I_dgRecordsList* list);

    Dgn7Converter& c_;
    bool threeD_;
};

// The stored point is the answer unless the mode says otherwise: mode 2 stores an offset from
// point 0, and mode 1 with a kind other than 0 is an association to evaluate first. An offset
// (1,0,0) with point 0 at (5,5,0) gives (6,5,0).
OdGePoint3d AssociationEvaluation::multilinePoint(I_dgMultiLine& m, int i) {
    int mode = 0;
    const DG_MLINE_POINT& p = m.getPoint(i, mode);
    OdGePoint3d at = p.position.point;
    if (mode == 2) {
        int first = 0;
        at += m.getPoint(0, first).position.point;
    } else if (mode == 1 && p.position.kind != 0) {
        at = nested(p.position);
    }
    return at;
}

// Vertex i of a line, line string or shape and the next one (the vertex itself at the end); the
// points of a multiline likewise; (0, 0, 0) twice for other targets.
void AssociationEvaluation::segment(I_dgRecHeader& target, int i, OdGePoint3d& p, OdGePoint3d& q) {
    p = q = kNowhere;
    const int type = target.getType();
    if (isLinear(type)) {
        const std::vector<OdGePoint3d> v = dgn7::recordVertices(target, threeD_);
        // A vertex index outside the record raises an error, unlike a target of an unsuitable
        // type, which leaves both points at (0, 0, 0).
        if (i < 0 || std::size_t(i) >= v.size()) throw OdError_InvalidIndex();
        p = v[std::size_t(i)];
        // At the last vertex q equals p, so a fraction along this segment has no effect. A shape
        // is not wrapped round to its first vertex here.
        q = std::size_t(i) + 1 < v.size() ? v[std::size_t(i) + 1] : p;
    } else if (type == 36) {
        // The dynamic_cast tells whether the record really is a multiline; the static_cast to its
        // interface keeps a null result null.
        auto* m = static_cast<I_dgMultiLine*>(dynamic_cast<CIsffMultiLine*>(&target));
        if (!m) return;
        p = multilinePoint(*m, i);
        q = i + 1 < m->getPointCount() ? multilinePoint(*m, i + 1) : p;
    }
}

// The type check keeps multilines out, which segment alone would accept.
bool AssociationEvaluation::linearSegment(I_dgRecHeader& target, int i, OdGePoint3d& p, OdGePoint3d& q) {
    if (!isLinear(target.getType())) return false;
    segment(target, i, p, q);
    return true;
}

OdGePoint3d AssociationEvaluation::evaluate(const DG_ASSOC_POINT& a) {
    I_dgRecHeader* target = find(a.targetId);
    // Returns before Visit is made, so a missing target uses no step of the budget.
    if (!target) return kNowhere;
    // Keeps the target marked until this function is left, also by an exception. The mark is what
    // lets nested recognise a target that leads back to itself.
    const Visit visit(c_, a.targetId);
    switch (a.kind) {
        case 1:
        case 4:
        case 6: {
            // Each kind keeps its vertex number in a field of its own; for kind 4 it is the low
            // seven bits of multilineWord, so 0 to 127. A multiline target takes that word
            // whatever the kind.
            int i = a.kind == 1 ? a.vertex : a.kind == 6 ? a.projectionVertex : a.multilineWord & 0x7F;
            if (target->getType() == 36) i = a.multilineWord & 0x7F;
            OdGePoint3d p, q;
            segment(*target, i, p, q);
            // f is the position between the vertex (0) and the next one (1). Kind 1 with numerator
            // 1 and divisor 4 gives 0.25, and a zero divisor means the vertex itself. Kind 4
            // measures from the middle, so a lineFraction of 0 gives 0.5, unless bit 0x80 selects
            // the vertex.
            double f = 0;
            if (a.kind == 1)
                f = a.divisor == 0 ? 0.0 : double(a.numerator) / double(a.divisor);
            else if (a.kind == 4)
                f = (a.multilineWord & 0x80) ? 0.0 : a.lineFraction + 0.5;
            else
                f = a.projectionFraction;
            return p + (q - p) * f;
        }
        case 2: {
            // The second target gets no Visit of its own. It cannot lead to a cycle, because
            // linearSegment accepts only records whose vertices are plain coordinates.
            I_dgRecHeader* second = find(a.secondTargetId);
            OdGePoint3d p1, p2, q1, q2, out;
            if (!second || !linearSegment(*target, a.firstSegment, p1, p2) ||
                !linearSegment(*second, a.secondSegment, q1, q2))
                return kNowhere;
            return linesMeet(p1, p2, q1, q2, out) ? out : kNowhere;
        }
        case 3: {
            Arc arc;
            if (!readArc(*target, threeD_, arc)) return kNowhere;
            switch (a.arcKind) {
                // arcAngle goes straight to pointAt as a parameter, without a check against the
                // arc's range.
                case 0: return arc.pointAt(a.arcAngle);
                case 1: return arc.centre;
                case 2: return arc.pointAt(arc.start);
                // The sweep carries its sign, so this is the end point for either direction.
                case 3: return arc.pointAt(arc.start + arc.sweep);
                default: return kNowhere;
            }
        }
        case 7: return origin(*target);
        case 8: return intersection(a);
        default: return kNowhere;  // B-splines (5) and unknown kinds
    }
}

OdGePoint3d AssociationEvaluation::intersection(const DG_ASSOC_POINT& a) {
    I_dgRecHeader* first = find(a.targetId);
    I_dgRecHeader* second = find(a.secondTargetId8);
    if (!first || !second) return kNowhere;
    const int t1 = first->getType(), t2 = second->getType();
    const bool choice = a.choice8 != 0;
    // Two linear targets are met as infinite lines, so the result may lie beyond both segments.
    // With an arc involved, crossings off the segment are discarded.
    if (isLinear(t1) && isLinear(t2)) {
        OdGePoint3d p1, p2, q1, q2, out;
        linearSegment(*first, a.segment8a, p1, p2);
        linearSegment(*second, a.segment8b, q1, q2);
        return linesMeet(p1, p2, q1, q2, out) ? out : kNowhere;
    }
    if ((isLinear(t1) && isArc(t2)) || (isArc(t1) && isLinear(t2))) {
        const bool linearFirst = isLinear(t1);
        OdGePoint3d p, q;
        // Puts the linear target first whatever the order of the two. Each segment number has to
        // stay with its own target: segment8a with the first and segment8b with the second.
        linearSegment(linearFirst ? *first : *second, linearFirst ? a.segment8a : a.segment8b, p, q);
        Arc arc;
        if (!readArc(linearFirst ? *second : *first, threeD_, arc)) return kNowhere;
        std::vector<OdGePoint3d> found;
        for (const auto& [s, x] : arcCrossings(arc, p, q))
            if (onSegment(s)) found.push_back(x);
        return chooseCrossing(arc, found, choice);
    }
    if (isArc(t1) && isArc(t2)) {
        Arc one, two;
        if (!readArc(*first, threeD_, one) || !readArc(*second, threeD_, two)) return kNowhere;
        // The second arc as a polygon of 45 points a radian over its sweep.
        const int samples = int(45 * std::fabs(two.sweep));
        // At most two crossings are collected, as many as chooseCrossing compares. A full turn
        // makes 282 points and so 281 chords, each tested against the exact first arc.
        std::vector<OdGePoint3d> found;
        // The condition lets the body run only with two samples or more, so samples - 1 is never
        // zero in the divisions. The first sample is the start of the arc and the last its end.
        for (int k = 0; k + 1 < samples && found.size() < 2; ++k) {
            const OdGePoint3d p = two.pointAt(two.start + two.sweep * k / (samples - 1));
            const OdGePoint3d q = two.pointAt(two.start + two.sweep * (k + 1) / (samples - 1));
            for (const auto& [s, x] : arcCrossings(one, p, q)) {
                if (!onSegment(s) || found.size() == 2) continue;
                // Neighbouring chords share an end, and a crossing there would be found twice and
                // take the place of the real second one.
                if (!found.empty() && found[0].distanceTo(x) <= kTolerance) continue;
                found.push_back(x);
            }
        }
        // Angles are measured from the major axis of the first arc, so swapping the targets can
        // change which crossing is chosen.
        return chooseCrossing(one, found, choice);
    }
    return kNowhere;
}

// The box decides the origin of a complex element, through its minimum corner. Component types
// without a branch here add nothing, and a null list gives an empty box that callers have to test
// for.
OdGeExtents3d AssociationEvaluation::componentExtents(I_dgRecordsList* list) {
    OdGeExtents3d box;
    if (!list) return box;
    for (int i = 0; i < list->count(); ++i) {
        I_dgRecHeader* r = list->getAt(i);
        if (!r) continue;
        const int type = r->getType();
        if (type == 3 || type == 4 || type == 6) {
            for (const OdGePoint3d& p : dgn7::recordVertices(*r, threeD_)) box.addPoint(p);
        } else if (type == 11) {
            const std::vector<OdGePoint3d> v = dgn7::recordVertices(*r, threeD_);
            // A curve (11) counts with its third vertex alone, the one origin also takes for it;
            // its first two are passed over.
            if (v.size() > 2) box.addPoint(v[2]);
        } else if (type == 12 || type == 14) {
            const OdGeExtents3d inner = componentExtents(r->getComponents());
            // A complex component without points has no valid box, and adding it would spoil the
            // one built so far.
            if (inner.isValidExtents()) box.addExt(inner);
        } else if (Arc arc; readArc(*r, threeD_, arc)) {
            // A sweep of zero is taken as a full turn for the box.
            const double sweep = std::fabs(arc.sweep) <= kTolerance ? 2 * kPi : arc.sweep;
            for (int k = 0; k < 30; ++k) box.addPoint(arc.pointAt(arc.start + k * sweep / 30));
        }
    }
    return box;
}

OdGePoint3d AssociationEvaluation::origin(I_dgRecHeader& record) {
    const int type = record.getType();
    auto* raw = dynamic_cast<CIsffRawElement*>(&record);
    switch (type) {
        case 4:
        case 6: {
            const std::vector<OdGePoint3d> v = dgn7::recordVertices(record, threeD_);
            // A record may claim no vertices or be cut short, so the vector can be empty.
            return v.empty() ? kNowhere : v[0];
        }
        case 11: {
            const std::vector<OdGePoint3d> v = dgn7::recordVertices(record, threeD_);
            return v.size() > 2 ? v[2] : kNowhere;
        }
        case 12:
        case 14: {
            // A complex element whose components hold no points has its origin at (0, 0, 0).
            const OdGeExtents3d box = componentExtents(record.getComponents());
            return box.isValidExtents() ? box.minPoint() : kNowhere;
        }
        case 15:
        case 16: {
            Arc arc;
            return readArc(record, threeD_, arc) ? arc.centre : kNowhere;
        }
        case 2:
        case 7:
        case 17: {
            if (!raw) return kNowhere;
            dgn7::ElementBody body = dgn7::bodyOf(*raw, threeD_);
            CIsffInStream& in = body.in();
            // The values read into skipped and m are not used; reading them moves the stream on to
            // the origin.
            OdGePoint3d at, skipped;
            double m[3][3];
            if (type == 2) {
                // Component words, name, class, four level words, the range, the matrix.
                for (int i = 0; i < 8; ++i) in.readWord();
                in.readPoint(skipped);
                in.readPoint(skipped);
                // The matrix has nine entries in a 3D design and four in a 2D one. A wrong count
                // would put the next read in the middle of another field.
                for (int i = 0; i < (threeD_ ? 9 : 4); ++i) in.readScaledLong();
            } else {
                // A text node: words, count, number, four bytes and three longs; a text: font,
                // justification and two longs. Then the rotation.
                const int bytes = type == 7 ? 6 + 4 + 12 : 2 + 8;
                for (int i = 0; i < bytes; ++i) in.readByte();
                in.readRotation(m);
            }
            // All three types end at the same place: the stream now stands at the origin.
            in.readPoint(at);
            return at;
        }
        case 34: {
            auto* definition = dynamic_cast<CIsffSharedCellDef*>(&record);
            return definition ? definition->getOrigin() : kNowhere;
        }
        case 35: {
            auto* instance = dynamic_cast<CIsffSharedCellInst*>(&record);
            if (!instance) return kNowhere;
            DG_ASSOC_POINT at;
            const bool associatedOrigin = instance->getOrigin(at);
            // The instance may itself be placed by an association. nested follows it and turns a
            // cycle back to this instance into (0, 0, 0).
            return associatedOrigin && at.kind != 0 ? nested(at) : at.point;
        }
        case 33: {
            auto* dimension = static_cast<I_dgDimension*>(dynamic_cast<CIsffDimension*>(&record));
            if (!dimension || dimension->getPointCount() == 0) return kNowhere;
            OdUInt32 mask = 0;
            const DG_DIM_POINT& p = dimension->getPoint(0, mask);
            // The low two bits of the mask are the point's mode, and mode 1 marks an association.
            // The dimension's first point stands for its origin.
            return (mask & 3) == 1 && p.kind != 0 ? nested(p) : p.point;
        }
        default: return kNowhere;
    }
}

// Only mode 1 with a kind other than 0 is evaluated; modes 0, 2 and 3 return the stored point as
// it is, so a relative point stays relative. An OdError from the evaluation goes on to the caller.
OdGePoint3d Dgn7Converter::evaluateAssociationPoint(const DG_ASSOC_POINT& association, int mode) {
    switch (mode) {
        case 0:
        case 2:
        case 3: return association.point;
        case 1: break;
        default: return kNowhere;
    }
    if (association.kind == 0) return association.point;
    // A new evaluation starts with the whole budget; a nested one shares its caller's.
    if (evaluating_.empty()) evaluationBudget_ = dgn7::kMaxAssociationSteps;
    return AssociationEvaluation(*this).evaluate(association);
}

Dgn7Converter::PendingCellName Dgn7Converter::pendingCellNameAt(int index) const {
    if (index < 0 || std::size_t(index) >= pendingCellNames.size()) throw OdError_InvalidIndex();
    return pendingCellNames[std::size_t(index)];
}

Dgn7Converter::PendingReference Dgn7Converter::pendingReferenceAt(int index) const {
    if (index < 0 || std::size_t(index) >= pendingReferences.size()) throw OdError_InvalidIndex();
    return pendingReferences[std::size_t(index)];
}

// Returns a reference into the vector, valid only until referenceOrders is changed; the two
// accessors above return copies.
const Dgn7Converter::ReferenceOrder& Dgn7Converter::referenceOrderAt(int index) const {
    if (index < 0 || std::size_t(index) >= referenceOrders.size()) throw OdError_InvalidIndex();
    return referenceOrders[std::size_t(index)];
}

namespace dgn7 {

std::vector<OdGePoint3d> recordVertices(I_dgRecHeader& record, bool threeD) {
    std::vector<OdGePoint3d> points;
    const int type = record.getType();
    auto* raw = dynamic_cast<CIsffRawElement*>(&record);
    if (!raw || (type != 3 && type != 4 && type != 6 && type != 11)) return points;
    ElementBody body = bodyOf(*raw, threeD);
    CIsffInStream& in = body.in();
    const OdUInt64 each = threeD ? 12 : 8;
    // A line (3) has no count word and always two points; the other types start with a 16-bit
    // count.
    OdUInt64 count = 2;
    if (type != 3) {
        const int claimed = OdInt16(in.readWord());
        // A count with the top bit set reads as negative and is taken as no points.
        count = claimed < 0 ? 0 : OdUInt64(claimed);
    }
    // Limits the count to the points the body can still hold, before memory is set aside for them.
    // A count of 100 with 50 bytes left in 2D gives 50 / 8 = 6 points.
    count = std::min(count, body.left() / each);
    points.resize(std::size_t(count));
    for (OdGePoint3d& p : points) in.readPoint(p);
    // Vertex fractions of a linkage that counts every vertex, as the line family takes them.
    auto* link = dynamic_cast<CVertexAttrib*>(findLinkage(raw->attributes, kVertexLinkage));
    // The linkage must count exactly the points read here, so a record shortened above gets no
    // fractions. The test of the size keeps the index below within the list.
    if (link && link->vertexCount == OdInt16(points.size()) && std::size_t(link->fractions.size()) >= points.size())
        for (std::size_t i = 0; i < points.size(); ++i) {
            const CVertexFraction& f = link->fractions[int(i)];
            points[i] += OdGePoint3d(f.x / 32767.0, f.y / 32767.0, f.z / 32767.0);
        }
    return points;
}

OdGePoint3d recordOrigin(Dgn7Converter& context, I_dgRecHeader& record, bool) {
    return AssociationEvaluation(context).origin(record);
}

// The index lives in the context, so it outlasts this temporary object and later lookups reuse it.
// The result is null for id 0, an unknown id or a context without records.
I_dgRecHeader* findAssociationTarget(Dgn7Converter& context, OdUInt32 id) {
    return AssociationEvaluation(context).find(id);
}

namespace {

// Whether point `p` of a record is an association that the pass recomputes.
bool associated(const DG_ASSOC_POINT& p, int mode) { return mode == 1 && p.kind != 0; }

// An association of the element's own points to the element itself cannot be resolved.
bool namesItself(const DG_ASSOC_POINT& p, OdUInt32 own) {
    // A record without an id cannot be named by any association.
    if (own == 0) return false;
    return p.targetId == own || ((p.kind == 2 && p.secondTargetId == own) || (p.kind == 8 && p.secondTargetId8 == own));
}

void updateDimension(Dgn7Converter& context, I_dgDimension& v7, OdDgDimension& v8, OdUInt32 own) {
    // Points are matched by index, so only those present on both sides are touched.
    const int n = std::min<int>(v7.getPointCount(), int(v8.getPointCount()));
    for (int i = 0; i < n; ++i) {
        OdUInt32 mask = 0;
        const DG_DIM_POINT& p = v7.getPoint(i, mask);
        const int mode = int(mask & 3);
        if (!associated(p, mode)) continue;
        if (namesItself(p, own))
            throw OdError(eInvalidInput, OdString(u"a point is associated with its own dimension"));
        // Reads the whole point and writes it back, so that only its position changes.
        DimensionPointValue point = v8.getPoint(OdUInt32(i));
        point.position = context.evaluateAssociationPoint(p, mode);
        v8.setPoint(OdUInt32(i), point);
    }
}

void updateMultiline(Dgn7Converter& context, I_dgMultiLine& v7, OdDgMultiline& v8, OdUInt32 own) {
    std::vector<MultilinePoint> list;
    bool changed = false;
    const int n = std::min<int>(v7.getPointCount(), int(v8.getPointCount()));
    for (int i = 0; i < n; ++i) {
        MultilinePoint point;
        v8.getPoint(OdUInt32(i), point);
        int mode = 0;
        const DG_MLINE_POINT& p = v7.getPoint(i, mode);
        if (associated(p.position, mode)) {
            if (namesItself(p.position, own))
                throw OdError(eInvalidInput, OdString(u"a point is associated with its own multiline"));
            point.point = context.evaluateAssociationPoint(p.position, mode);
            changed = true;
        }
        // Points that are not associated are kept too, because the list replaces the multiline's
        // points as a whole.
        list.push_back(std::move(point));
    }
    // Without an associated point the element is left as it was converted.
    if (!changed) return;
    v8.removeAllPoints();
    for (const MultilinePoint& point : list) v8.addPoint(point);
}

}  // namespace

namespace {

// Whether a dimension (33) or multiline (36) record has at least one associated point.
bool hasAssociatedPoint(I_dgRecHeader& r) {
    if (r.getType() == 33) {
        auto* dimension = static_cast<I_dgDimension*>(dynamic_cast<CIsffDimension*>(&r));
        // The null test is part of the loop condition, so a record that is not a CIsffDimension
        // ends here with false.
        for (int k = 0; dimension && k < dimension->getPointCount(); ++k) {
            OdUInt32 mask = 0;
            const DG_DIM_POINT& point = dimension->getPoint(k, mask);
            if (associated(point, int(mask & 3))) return true;
        }
        return false;
    }
    if (r.getType() != 36) return false;
    auto* m = static_cast<I_dgMultiLine*>(dynamic_cast<CIsffMultiLine*>(&r));
    for (int k = 0; m && k < m->getPointCount(); ++k) {
        int mode = 0;
        const DG_MLINE_POINT& point = m->getPoint(k, mode);
        if (associated(point.position, mode)) return true;
    }
    return false;
}

// Associated points inside cells are evaluated as those at the top level are.
void collectNestedAssociations(Dgn7Converter& context, I_dgRecordsList* list, int depth) {
    if (!list || depth > 64) return;  // as deep as the reader nests
    for (int i = 0; i < list->count(); ++i) {
        I_dgRecHeader* r = list->getAt(i);
        if (!r) continue;
        // Depth 0 is the top level, which collectAssociatedRecords has already taken; entering
        // those records again would resolve them twice.
        if (depth > 0 && hasAssociatedPoint(*r)) {
            context.nestedAssociatedRecords.push_back(r);
            context.associatedSet.insert(r);
        }
        collectNestedAssociations(context, r->getComponents(), depth + 1);
    }
}

}  // namespace

void collectAssociatedRecords(Dgn7Converter& context) {
    // Clears all three lists first, so the function can be run again on the same context without
    // doubling entries.
    context.associatedRecords.clear();
    context.nestedAssociatedRecords.clear();
    context.associatedSet.clear();
    if (!context.records) return;
    for (int i = 0; i < context.records->count(); ++i) {
        I_dgRecHeader* r = context.records->getAt(i);
        if (!r || !hasAssociatedPoint(*r)) continue;
        // Stored as an index into the records list, so the list has to keep its order until
        // resolveAssociations has run.
        context.associatedRecords.push_back(i);
        context.associatedSet.insert(r);
    }
    collectNestedAssociations(context, context.records, 0);
}

}  // namespace dgn7

namespace {

void resolveRecord(Dgn7Converter& context, I_dgRecHeader* record) {
    {
        if (!record || !record->getElemHeader() || !record->getElemHeader()->getDispElemHeader()) return;
        OdInt32 id = 0;
        // A record without an id goes on with 0, which still lets it be found through
        // associativeElements and switches off the test for points naming their own element.
        if (!record->getElemHeader()->getDispElemHeader()->getAssociationId(id)) id = 0;
        // The element the driver made of this very record first: another record may carry the same
        // id, and its element must not take this one's points. One taken away since is left alone;
        // the id is asked only when the record made no element of its own.
        OdDgElementId element;
        if (const auto made = context.associativeElements.find(record); made != context.associativeElements.end()) {
            element = made->second->elementId();
            if (element.isNull() || element.isErased()) return;
        } else if (id != 0) {
            element = context.findAssociation(OdUInt32(id));
        }
        if (element.isNull()) return;
        if (record->getType() == 33) {
            OdDgDimensionPtr v8 = OdDgDimension::cast(element.openElement(OdDg::kForWrite).get());
            auto* v7 = static_cast<I_dgDimension*>(dynamic_cast<CIsffDimension*>(record));
            if (!v8 || !v7) return;
            try {
                dgn7::updateDimension(context, *v7, *v8, OdUInt32(id));
            } catch (const OdError& e) {
                // The error may come after some points were already written, so the element is
                // erased instead of staying partly updated, and the loss is noted in the context.
                v8->erase(true);
                context.noteDropped(*record, e.description());
            }
            return;
        }
        if (record->getType() != 36) return;
        // Opening the element with the wrong class ends the conversion; an update's failure
        // takes that element away and the pass goes on.
        OdDgMultilinePtr v8 = OdDgMultiline::cast(element.openElement(OdDg::kForWrite).get());
        auto* v7 = static_cast<I_dgMultiLine*>(dynamic_cast<CIsffMultiLine*>(record));
        if (!v8 || !v7) return;
        try {
            dgn7::updateMultiline(context, *v7, *v8, OdUInt32(id));
        } catch (const OdError& e) {
            v8->erase(true);
            context.noteDropped(*record, e.description());
        }
    }
}

}  // namespace

void resolveAssociations(Dgn7Converter& context, OdDgDatabase*) {
    if (!context.records) return;
    // The order of the two loops does not affect the points: evaluation reads V7 records, while
    // the updates write only to the converted elements.
    for (int index : context.associatedRecords) resolveRecord(context, context.records->getAt(index));
    for (I_dgRecHeader* record : context.nestedAssociatedRecords) resolveRecord(context, record);
}

void linkPendingCells(Dgn7Converter& context, OdDgDatabase* database) {
    OdDgSharedCellDefinitionTablePtr table = database->getSharedCellDefinitionTable(OdDg::kForRead);
    if (!table) return;
    for (const Dgn7Converter::PendingCellName& entry : context.pendingCellNames) {
        std::u16string name(entry.name.c_str(), std::size_t(entry.name.getLength()));
        while (!name.empty() && name.back() == u' ') name.pop_back();
        // Trailing spaces are cut before the lookup, and a name made only of spaces has nothing
        // left to look for.
        if (name.empty()) continue;
        const OdDgElementId definition = table->getAt(OdString(name.c_str(), int(name.size())));
        if (definition.isNull()) continue;
        OdDgDepLinkageElementIdPtr link = OdDgDepLinkageElementId::createObject();
        link->addRoot(OdUInt64(definition.getHandle()));
        // The drawing of symbol patterns finds its cell through this application id.
        link->setAppId(kSharedCellDependency);
        // An element taken away since (dropped, or erased by the association pass) is passed over.
        const OdDgElementPtr opened = entry.element.openElement(OdDg::kForWrite);
        if (!opened) continue;
        OdDgElementPtr element = OdDgElement::cast(opened.get());
        element->addLinkage(dgn::linkageids::kDependency, link.get());
    }
}

void resolveReferenceOrders(Dgn7Converter& context, OdDgDatabase* database) {
    for (const Dgn7Converter::ReferenceOrder& entry : context.referenceOrders) {
        // Entries that belong to another database are left alone.
        if (entry.order.isNull() || entry.order.database() != database) continue;
        const OdDgElementPtr opened = entry.order.openElement(OdDg::kForWrite);
        if (!opened) continue;  // taken away since
        OdDgReferenceOrderPtr order = OdDgReferenceOrder::cast(opened.get());
        const OdDgElementId owner = order->ownerId();
        // The stored numbers and the slots of the element may differ in count; only slots that
        // have a number are written.
        const std::size_t n = std::min<std::size_t>(entry.fileNumbers.size(), order->getNumberOfReferences());
        for (std::size_t j = 0; j < n; ++j) {
            const OdUInt8 number = entry.fileNumbers[j];
            // Number 0 leaves the slot as it is, whereas a number without a matching reference
            // sets it to handle 0.
            if (number == 0) continue;
            OdUInt64 handle = 0;
            for (const Dgn7Converter::PendingReference& ref : context.pendingReferences)
                if (ref.fileNumber == number && ref.owner.compare(owner)) {
                    handle = OdUInt64(ref.reference.getHandle());
                    break;
                }
            order->setReferenceAt(OdUInt32(j), handle);
        }
    }
}
