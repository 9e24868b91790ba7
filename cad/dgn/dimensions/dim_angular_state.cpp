/*
 * Draws one segment of an angular dimension: the arc, its terminators, the text and, where asked
 * for, a leader to the middle of the arc. init takes the sizes and settings from the dimension and
 * its text and must run first, since drawSegment draws nothing on a state that is not valid.
 * drawSegment repairs degenerate end points and hands over to the layout for horizontal or for
 * aligned text. Each layout builds a Painter with the segment's working values, lets it decide
 * what fits on the arc, and then places the text and draws through it. Positions on the arc are
 * angles in radians from the segment's start, counter-clockwise about its normal, so lengths along
 * the arc are divided by the radius first.
 */
#include "dimensions/dim_angular_state.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "cadkit/ge_arcs.h"
#include "cadkit/ge_nurbs.h"
#include "cadkit/gi_drawable.h"
#include "dimensions/dim_drawing_math.h"
#include "dimensions/dim_linear_state.h"
#include "dimensions/dim_options.h"
#include "dimensions/dim_records.h"
#include "dimensions/dim_segments.h"
#include "dimensions/dim_terminators.h"

namespace dgn::dimang {

namespace {

using namespace dimmath;

// One tolerance serves lengths and angles in radians alike.
constexpr double kTol = kAngularTolerance;
constexpr double kTwoPi = 2 * kPi;

// Rotates a copy, because rotateBy changes the vector it is called on. An angle that is no finite
// number leaves the direction as it was, so it does not spread into the points built from it.
OdGeVector3d turned(const OdGeVector3d& v, double angle, const OdGeVector3d& axis) {
    if (!finite(angle)) return v;
    return OdGeVector3d(v).rotateBy(angle, axis);
}

// The unsigned angle from 0 to pi, so it cannot tell left from right; angleAbout does that. A
// vector too short or not finite gives 0. The clamp is needed because rounding can push the cosine
// of parallel vectors just past 1, where acos gives no number.
double between(const OdGeVector3d& a, const OdGeVector3d& b) {
    const double la = a.length(), lb = b.length();
    if (la <= kTol || lb <= kTol || !finite(la) || !finite(lb)) return 0.0;
    const double c = std::clamp(a.dotProduct(b) / (la * lb), -1.0, 1.0);
    return std::acos(c);
}

// The crossings of the unbounded line through p along d with the circle (centre, radius) in the
// plane of unit normal n.
int lineCircle(const OdGePoint3d& p, const OdGeVector3d& d, const OdGePoint3d& centre, double radius,
               const OdGeVector3d& n, OdGePoint3d out[2]) {
    // Only the part of the direction within the circle's plane counts. A line along the normal
    // keeps nothing of it and has no crossing.
    const OdGeVector3d dd = d - n * d.dotProduct(n);
    const double a = dd.dotProduct(dd);
    if (a <= kTol * kTol || !finite(a)) return 0;
    OdGeVector3d w = p - centre;
    w -= n * w.dotProduct(n);
    const double b = 2 * w.dotProduct(dd), c = w.dotProduct(w) - radius * radius;
    const double disc = b * b - 4 * a * c;
    if (!finite(disc) || disc < -1e-12 * std::max(1.0, b * b)) return 0;
    const OdGePoint3d base = centre + w;
    // A line that just touches the circle gives a discriminant a little above or below 0 by
    // rounding. The band around 0 makes both cases one crossing.
    if (disc <= 1e-12 * std::max(1.0, b * b)) {
        out[0] = base + dd * (-b / (2 * a));
        return 1;
    }
    const double s = std::sqrt(disc);
    out[0] = base + dd * ((-b - s) / (2 * a));
    out[1] = base + dd * ((-b + s) / (2 * a));
    return 2;
}

// The settings of the offset option that a segment's leader reads.
struct LeaderSettings {
    // Stays false when the dimension has no such option; the Painter then drops the offset across
    // the arc and draws no leader.
    bool option = false;
    OdInt32 kind = 0;
    OdUInt32 terminatorKind = 0;
    OdInt32 alignment = 0;
    double elbow = 0.0;
};

// Without option 14 the defaults stand. An option of another class under that number throws
// instead of being taken as absent. The elbow stays 0 unless the option asks for a leader length;
// then it is the dimension's own distance if it has one, else the minimum leader.
LeaderSettings readLeader(const OdDgDimension* d, const EDimension* impl, double minLeader) {
    LeaderSettings s;
    const OdDgDimOptionPtr option = d->getOption(14);
    if (!option) return s;
    const auto* offset = dynamic_cast<const OdDgDimOptionOffset*>(option.get());
    if (!offset) throw OdError_NotThatKindOfClass(option->isA()->name(), OdString(u"OdDgDimOptionOffset"));
    s.option = true;
    s.kind = offset->getLeaderForm();
    s.terminatorKind = offset->getTerminator();
    s.alignment = offset->getTextSide();
    if (offset->getLeaderLength()) {
        const double e = impl->hasElbowLength() ? d->getInfoDistance2() : minLeader;
        s.elbow = finite(e) ? e : minLeader;
    }
    return s;
}

// One segment's drawing: the working values both layouts share and the pieces they draw with.
class Painter {
public:
    // Keeps the state and the text by reference, so a Painter must not outlive the layout call
    // that made it. The segment is copied. Values that are no finite number are replaced here by 0
    // or by a fallback axis.
    Painter(const AngularDimDrawState& st, const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw,
            const AngularSegmentInput& in, OdDgDimTextDraw& text)
        : st_(st), d_(d), impl_(impl), draw_(draw), text_(text), in_(in) {
        C = in.centre;
        Mn = unitOr(in.normal, OdGeVector3d::kZAxis);
        X = in.x;
        Y = in.y;
        P = unitOr(in.start - C, OdGeVector3d::kXAxis);
        Q = unitOr(in.end - C, OdGeVector3d::kXAxis);
        // The radius comes from the start point alone; the end point gives only a direction. A
        // start and end in the same direction give S = 0, and arc() then draws nothing for the
        // whole arc. A quarter at radius 20 has S = 1.571 and L = 31.42.
        R = C.distanceTo(in.start);
        S = angleAbout(P, Q, Mn);
        L = S * R;
        // Both tangents point into the arc: Ts onward from the start, Te back from the end. With P
        // along x and the normal along z, Ts is +y; for a quarter arc ending on y, Te is +x.
        Ts = turned(unitOr(C - in.start, OdGeVector3d::kYAxis), -kPi / 2, Mn);
        Te = turned(unitOr(C - in.end, OdGeVector3d::kYAxis), kPi / 2, Mn);
        // The first segment may have a start terminator of its own, kind 1. When that is 0, and on
        // later segments, the start takes kind 2.
        OdUInt32 startKind = impl->getTerminator(2);
        if (in.firstSegment && impl->getTerminator(1) != 0) startKind = impl->getTerminator(1);
        startKind_ = startKind;
        endKind_ = impl->getTerminator(3);
        DimensionRotation view;
        d->getViewRotation(view);
        Nv = unitOr(view.toMatrix() * OdGeVector3d::kZAxis, OdGeVector3d::kZAxis);
        OdDgDimTextSymbology symbology;
        dimlin::readDrawingTextSymbology(d, symbology);
        hS = finiteOr0(symbology.height);
        leader_ = readLeader(d, impl, st.minLeader);
        o1 = finiteOr0(in.along);
        o2 = finiteOr0(in.across);
        wantLeader = leader_.option && (autoLeader || std::fabs(o2) > kTol);
        // Without a leader the text stays at the arc's own radius, so the offset across it is
        // cleared. The offset along the arc, o1, is kept.
        if (!leader_.option || !wantLeader) o2 = 0.0;
        joiner = impl->getFlagWord() & 1u;
        dual = text.isDualUnit();
        J = in.justification;
    }

    // ---- the fit rule and the leader decision ----

    void fitRule(double span, bool& termsInside, bool& textInside) const {
        // Decides from the arc length L whether terminators and text stay within the arc. With
        // minLeader 2, margin 1 and span 6 an arc under 4 + 6 + 2 = 12 is short. At L = 10, mode 4
        // keeps the text and puts the terminators outside, mode 5 does the reverse as 10 > 4, and
        // mode 6 puts both outside.
        const double ml = st_.minLeader, m = st_.textMargin;
        const bool shortArc = L < 2 * ml + span + 2 * m;
        switch (st_.fitMode) {
            case 4:
                if (shortArc)
                    termsInside = false, textInside = true;
                else
                    termsInside = textInside = true;
                break;
            case 5:
                if (shortArc)
                    termsInside = L > 2 * ml, textInside = false;
                else
                    termsInside = textInside = true;
                break;
            case 6: termsInside = textInside = !shortArc; break;
            case 7:
                if (!shortArc) {
                    // On a short arc mode 7 keeps whichever needs more room, the two minimum
                    // leaders or the text with its margins, provided that it fits. With the
                    // numbers above 4 is less than 8, so the text stays, since 10 >= 8.
                    termsInside = textInside = true;
                } else if (2 * ml > 2 * m + span) {
                    termsInside = L >= 2 * ml;
                    textInside = false;
                } else {
                    termsInside = false;
                    textInside = L >= 2 * m + span;
                }
                break;
            case 0:
            case 1:
            case 2:
            case 3:
                // Modes 0 to 3 measure with the full text width, not the span, and count the
                // minimum leader once.
                if (L < st_.textWidth + ml + 2 * m) {
                    termsInside = false;
                    textInside = L > st_.textWidth + 2 * m;
                } else {
                    termsInside = textInside = true;
                }
                break;
            // An unknown mode leaves both results as the caller set them, so callers must give
            // them values first.
            default: break;
        }
    }

    // manual: J as it stood before; J may become 0 for an automatic leader.
    void leaderDecision(bool textInside) {
        // Taken before J can change, so that a J set to 0 further down does not count as text
        // placed by hand. The layouts read it to choose between the given offsets and a computed
        // place.
        manual = J == 0;
        if (!(wantLeader && autoLeader)) return;
        if (J != 0) {
            if (textInside)
                wantLeader = false;
            else
                J = 0;
        } else if (std::fabs(o2) <= kTol) {
            wantLeader = false;
        }
    }

    // ---- drawing ----

    void arc(const OdGeVector3d& from, double sweep) {
        // Drops empty sweeps and a vanishing radius here, so callers may pass arc pieces without
        // checking that anything is left of them.
        if (!finite(from) || !finite(sweep) || !finite(R) || !finite(C) || R <= kTol || std::fabs(sweep) <= kTol)
            return;
        draw_->geometry().circularArc(C, R, Mn, from, sweep);
    }
    void line(const OdGePoint3d& a, const OdGePoint3d& b) {
        if (!finite(a) || !finite(b)) return;
        const OdGePoint3d pts[2] = {a, b};
        draw_->geometry().polyline(2, pts);
    }
    void terminator(OdUInt32 kind, const OdGePoint3d& at, const OdGeVector3d& dir) {
        dgn::dimdraw::drawTerminator(d_, draw_, kind, at, dir, st_.termWidth, st_.termHeight, Mn);
    }

    // The half angle of a chord termWidth long, 0 where it is not defined.
    double tilt() const {
        // By the law of cosines a chord w long spans an angle whose cosine is 1 - w*w / (2*R*R),
        // and the chord leaves the tangent by half that angle. With w = R the cosine is 0.5, the
        // angle 60 degrees and the tilt 30. A terminator as long as the diameter or longer is not
        // tilted.
        if (R <= kTol) return 0.0;
        const double c = 1 - st_.termWidth * st_.termWidth / (2 * R * R);
        return finite(c) && std::fabs(c) < 1 ? std::acos(c) / 2 : 0.0;
    }
    void insideTerminators() {
        const double phi = tilt();
        // The tilt leans each terminator from the tangent towards the centre, so that its far end
        // comes back onto the arc. The end's tangent runs the other way, hence the opposite sign.
        terminator(startKind_, in_.start, turned(Ts, phi, Mn));
        terminator(endKind_, in_.end, turned(Te, -phi, Mn));
    }
    void outsideArcs() {
        // The angle of an arc minLeader long: 2 at radius 20 is 0.1 rad. One piece leads up to the
        // start and the other runs on from the end, both outside the measured sweep.
        const double lambda = R > kTol ? st_.minLeader / R : kTwoPi;
        arc(turned(P, -lambda, Mn), lambda);
        arc(Q, lambda);
    }
    void outsideTerminators() {
        const double phi = tilt();
        // Same tilt as inside, but from the reversed tangents, so the terminators follow the short
        // arcs beyond the ends.
        terminator(startKind_, in_.start, turned(-Ts, -phi, Mn));
        terminator(endKind_, in_.end, turned(-Te, phi, Mn));
    }
    void plainTerminators() {
        terminator(startKind_, in_.start, Ts);
        terminator(endKind_, in_.end, Te);
    }
    void wholeArc() { arc(P, S); }
    // The arc and the terminators about the text. Terminators inside: the arc's pieces, the
    // terminators pointing out. Outside: the short arcs beyond the ends, the pieces only where a
    // joiner asks for them, the terminators pointing in.
    template <class ArcPieces>
    void arcAndTerminators(bool outside, ArcPieces&& arcPieces) {
        if (outside) {
            outsideArcs();
            if (joiner) arcPieces();
            outsideTerminators();
        } else {
            arcPieces();
            insideTerminators();
        }
    }

    // Leaders end here, at half the sweep, wherever along the arc the text stands.
    OdGeVector3d middle() const { return turned(P, S / 2, Mn); }

    // Elbow, leader line and leader terminator from Q0, the leader's end next to the text;
    // farSide: the text stands on the far side of the leader along tx.
    void leader(const OdGePoint3d& Q0, const OdGeVector3d& tx, bool farSide) {
        OdGePoint3d Q1 = Q0;
        // The elbow carries on from Q0 away from the text, and the leader proper starts at its far
        // end Q1. With no elbow the two are one point.
        if (std::fabs(leader_.elbow) > kTol) {
            Q1 = farSide ? Q0 + tx * leader_.elbow : Q0 - tx * leader_.elbow;
            line(Q0, Q1);
        }
        const OdGeVector3d Dm = middle();
        const OdGePoint3d M = C + Dm * R;
        OdGeVector3d dl = unitOr(M - Q1, Dm);
        // Kind 1 is a straight line, 2 a quarter ellipse and 3 a fitted curve. Another kind draws
        // only the elbow and the terminator. dl must end up as the direction in which the leader
        // reaches M, because the terminator is turned by it.
        switch (leader_.kind) {
            case 1: line(Q1, M); break;
            case 2: {
                // The text's up axis is brought into the plane of M, Q1 and tx; otherwise the two
                // lines for the ellipse's centre could pass each other in space. When M lies
                // straight along tx there is no such plane and Y is used as it is.
                OdGeVector3d w2 = Y;
                const OdGeVector3d mq = M - Q1;
                if (mq.length() > kTol && !mq.isParallelTo(tx)) {
                    const OdGeVector3d pn = mq.crossProduct(tx);
                    w2 = unitOr(Y - unitOr(pn, OdGeVector3d::kZAxis) * Y.dotProduct(unitOr(pn, OdGeVector3d::kZAxis)),
                                Y);
                }
                OdGePoint3d K0;
                // K0 is the corner between a line through M along the text and a line through Q1
                // across it. With M at (0,0) and Q1 at (4,3) it is (4,0), giving half axes 4 and
                // 3. The quarter ellipse then leaves Q1 in line with the elbow and reaches M along
                // b, hence dl.
                if (meet(M, tx, Q1, w2, K0)) {
                    const OdGeVector3d a = M - K0, b = Q1 - K0;
                    if (a.length() > kTol && b.length() > kTol) {
                        const OdGeEllipArc3d e(K0, a / a.length(), b / b.length(), a.length(), b.length(), 0.0,
                                               kPi / 2);
                        if (finite(K0) && finite(a) && finite(b)) draw_->geometry().ellipArc(e);
                        dl = -b / b.length();
                    } else {
                        // One leg of the corner has no length, so there is no ellipse to draw and
                        // a straight line takes its place.
                        line(Q1, M);
                    }
                }
                break;
            }
            case 3: {
                if (finite(Q1) && finite(M) && Q1.distanceTo(M) > kTol) {
                    OdArray<OdGePoint3d> pts;
                    pts.push_back(Q1);
                    pts.push_back(M);
                    OdGeNurbCurve3d curve;
                    // The end tangents make the curve leave in the elbow's direction, away from
                    // the text, and arrive at M along the straight line from Q1.
                    curve.setFitData(pts, farSide ? tx : -tx, dl);
                    draw_->geometry().nurbs(curve);
                }
                break;
            }
            default: break;
        }
        terminator(leader_.terminatorKind, M, -dl);
    }

    // up serves only the line between the two values; the text itself is turned by direction and
    // the view normal. Both calls need the same final origin, so callers finish their shifts and
    // any flip first.
    void textAt(const OdGePoint3d& origin, const OdGeVector3d& direction, const OdGeVector3d& up) {
        if (!finite(origin) || !finite(direction)) return;
        dgn::dimdraw::drawDimensionText(d_, impl_, draw_, text_, origin, direction, Nv);
        // Above the line as within it, the two values have their line between them.
        if (dual && (st_.textLocation == 0 || st_.textLocation == 1)) {
            OdGePoint3d p1, p2;
            if (text_.getUnitSeparatorLine(origin, direction, up, p1, p2)) line(p1, p2);
        }
    }

    // Where the line through a along u meets the one through b along v (both in the arc's plane
    // or crossing in space); false when they do not meet.
    static bool meet(const OdGePoint3d& a, const OdGeVector3d& u, const OdGePoint3d& b, const OdGeVector3d& v,
                     OdGePoint3d& at) {
        // Solves for t along the first line: from (0,0) along x and (4,3) along y, t is 4 and the
        // point (4,0). Parallel directions have a cross product near 0 and do not meet.
        const OdGeVector3d n = u.crossProduct(v);
        const double nn = n.dotProduct(n);
        if (nn <= kTol * kTol || !finite(nn)) return false;
        const double t = (b - a).crossProduct(v).dotProduct(n) / nn;
        at = a + u * t;
        // The matching point on the second line. Lines that pass each other in space give two
        // different points, so they count as meeting only within a tolerance that grows with the
        // distance from a to b.
        const OdGePoint3d other = b + v * ((a - b).crossProduct(u).dotProduct(-n) / nn);
        return finite(at) && at.distanceTo(other) <= 1e-6 * std::max(1.0, a.distanceTo(b));
    }

    const AngularDimDrawState& st_;
    const OdDgDimension* d_;
    EDimension* impl_;
    OdGiWorldDraw* draw_;
    OdDgDimTextDraw& text_;
    // A copy, while the state and the text above are references.
    AngularSegmentInput in_;
    LeaderSettings leader_;
    OdUInt32 startKind_ = 0, endKind_ = 0;

    OdGePoint3d C;
    OdGeVector3d Mn, X, Y, P, Q, Ts, Te, Nv;
    double R = 0, S = 0, L = 0, hS = 0, o1 = 0, o2 = 0;
    // Starts as the segment's justification, but the leader decision and the horizontal layout may
    // change it, so later steps must read it here and not from the segment.
    OdUInt32 J = 0;
    bool wantLeader = false, manual = false, joiner = false, dual = false;
    // The info linkage has no known place for the automatic-leader switch: it reads as for a
    // dimension without the linkage.
    bool autoLeader = false;
};

}  // namespace

// The turn from a to b counter-clockwise about n, from 0 up to but not including 2pi. The vectors
// need not be unit length, as sine and cosine part scale alike. A quarter turn clockwise comes
// from atan2 as -pi/2 and is returned as 3pi/2.
double angleAbout(const OdGeVector3d& a, const OdGeVector3d& b, const OdGeVector3d& n) {
    const OdGeVector3d un = unitOr(n, OdGeVector3d::kZAxis);
    const double s = a.crossProduct(b).dotProduct(un), c = a.dotProduct(b);
    if (!finite(s) || !finite(c) || (std::fabs(s) <= 0 && std::fabs(c) <= 0)) return 0.0;
    double angle = std::atan2(s, c);
    if (angle < 0) angle += kTwoPi;
    // Adding 2pi to a tiny negative angle can round to exactly 2pi, which would read as a full
    // circle instead of none.
    return angle >= kTwoPi ? 0.0 : angle;
}

AngularDimDrawState& init(AngularDimDrawState& state, const OdDgDimension* d, const EDimension* impl,
                          OdDgDimTextDrawPtr text) {
    // Marks the state as not valid, which makes drawSegment return at once.
    if (!text || !d) {
        state.valid = false;
        return state;
    }
    OdDgDimSizes sizes;
    dimlin::readDrawingSizes(d, sizes);
    state.textLocation = d->getInfoTextMode();
    state.fitMode = static_cast<OdInt32>(d->getInfoCode1());
    state.minLeader = sizes.minLeader;
    state.termWidth = sizes.terminatorWidth;
    state.termHeight = sizes.terminatorHeight;
    state.textHeight = finiteOr0(text->getHeight(true));
    state.textWidth = finiteOr0(text->getWidth(true));
    state.textMargin = sizes.textMargin;
    state.textLift = sizes.textLift;
    // Without an explicit minimum leader it is twice the terminator width, so a terminator 3 wide
    // gives 6. This has to follow the lines that set both values.
    if (!sizes.explicitMinLeader) state.minLeader = 2 * state.termWidth;
    const OdUInt32 flags = impl ? impl->getFlagWord() : 0u;
    // Bit 9 of the flag word turns location 1 into 0. The aligned layout shows the difference:
    // there only location 0 breaks the arc for the text.
    if (state.textLocation == 1 && ((flags >> 9) & 1u)) state.textLocation = 0;
    state.valid = true;
    text.reset();
    return state;
}

// Finds the angles g and h from ref between which a text box centred on the circle covers it. The
// box's four sides are taken as unbounded lines. As the box centre lies on the circle, the first
// line met in either direction is the side where the circle leaves the box.
bool textBoxArcSpan(const OdGePoint3d& centre, double radius, const OdGeVector3d& normal, const OdGeVector3d& ref,
                    double angle, const OdGeVector3d& x, const OdGeVector3d& y, double width, double height, double& g,
                    double& h) {
    g = h = 0.0;
    const OdGeVector3d n = unitOr(normal, OdGeVector3d::kZAxis);
    const OdGeVector3d D = turned(ref, angle, n);
    const OdGePoint3d c = centre + D * radius;
    const OdGePoint3d c1 = c - x * (width / 2) - y * (height / 2), c2 = c + x * (width / 2) + y * (height / 2);
    if (!finite(c1) || !finite(c2)) return false;
    // Two opposite corners with both axes give the four sides. For a box 4 wide and 2 high at
    // angle 0 on radius 10, with x along ref, the top line is met at 0.1 rad and the left side's
    // line only at 0.64, so g is -0.1 and h is 0.1.
    const std::pair<OdGePoint3d, OdGeVector3d> lines[4] = {{c1, x}, {c1, y}, {c2, x}, {c2, y}};
    std::vector<OdGePoint3d> crossings;
    for (const auto& l : lines) {
        OdGePoint3d p[2];
        const int k = lineCircle(l.first, l.second, centre, radius, n, p);
        for (int j = 0; j < k; ++j) crossings.push_back(p[j]);
    }
    int ahead = -1, behind = -1;
    double bestAhead = 0, bestBehind = 0;
    for (std::size_t i = 0; i < crossings.size(); ++i) {
        const OdGeVector3d u = unitOr(crossings[i] - centre, OdGeVector3d::kXAxis);
        const double l = angleAbout(D, u, n);
        if (ahead < 0 || l < bestAhead) ahead = static_cast<int>(i), bestAhead = l;
        if (behind < 0 || kTwoPi - l < bestBehind) behind = static_cast<int>(i), bestBehind = kTwoPi - l;
    }
    // No crossing, or the same one nearest both ways, leaves no stretch of the circle to measure.
    if (ahead < 0 || ahead == behind) return false;
    // Measured on from the box centre's angle, so that a box over the reference direction gives
    // g below 0 rather than an angle near 2pi that would make it look as wide as the circle.
    g = angle - bestBehind;
    h = angle + bestAhead;
    return finite(g) && finite(h) ? true : (g = h = 0.0, false);
}

// Finds where on the arc the centre of a text box must lie for the box just to clear refPoint,
// going the way of the tangent. forward takes the first such place counter-clockwise, otherwise
// the first one clockwise. Returns false, with out untouched, when the arc has none.
bool textBoxArcContact(const ArcOnPlane& arc, const OdGePoint3d& refPoint, const OdGeVector3d& tangent,
                       const OdGeVector3d& x, const OdGeVector3d& y, const OdGeVector3d& normal, OdGePoint3d& out,
                       double width, double height, bool forward) {
    const double ex = between(tangent, x), ey = between(tangent, y);
    // A centre half the height or half the width from refPoint puts a side of the box on it. Each
    // of the two lines holds the centres for one side. On radius 10 at angle 0, going up, a box 4
    // by 2 has its centre one unit higher, at 0.1 rad.
    const OdGePoint3d base1 = refPoint + (ey <= kPi / 2 ? y : -y) * (height / 2);
    const OdGePoint3d base2 = refPoint + (ex <= kPi / 2 ? x : -x) * (width / 2);
    const OdGeVector3d n = unitOr(normal, OdGeVector3d::kZAxis);
    const OdGeVector3d an = unitOr(arc.normal, OdGeVector3d::kZAxis);
    const OdGeVector3d u0 = unitOr(refPoint - arc.centre, OdGeVector3d::kXAxis);
    const auto onArc = [&](const OdGePoint3d& p) {
        const double a = angleAbout(arc.ref, unitOr(p - arc.centre, OdGeVector3d::kXAxis), an);
        // A point a hair before the arc's start reads as nearly 2pi, so both ends need the
        // tolerance.
        return a <= arc.sweep + kTol || a >= kTwoPi - kTol;
    };
    bool found = false, line2 = false;
    double best = 0;
    for (int which = 0; which < 2; ++which) {
        OdGePoint3d p[2];
        const int k = lineCircle(which == 0 ? base1 : base2, which == 0 ? x : y, arc.centre, arc.radius, an, p);
        for (int j = 0; j < k; ++j) {
            if (!onArc(p[j])) continue;
            const double a = angleAbout(u0, unitOr(p[j] - arc.centre, OdGeVector3d::kXAxis), n);
            // The angles run counter-clockwise from refPoint, so the largest one belongs to the
            // nearest point behind it.
            if (!found || (forward ? a < best : a > best)) {
                best = a;
                out = p[j];
            }
            found = true;
            if (which == 1) line2 = true;
        }
    }
    return line2 || found;
}

// Takes the segment by value because a start or end lying on the vertex is replaced before the
// layouts see it.
void AngularDimDrawState::drawSegment(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw,
                                      AngularSegmentInput segment, OdDgDimTextDrawPtr text) {
    if (!text || !d || !impl || !draw || !valid) return;
    const double toStart = segment.centre.distanceTo(segment.start), toEnd = segment.centre.distanceTo(segment.end);
    // Written as not greater, so that a distance that is no number is caught too. A start on the
    // vertex moves out along x to the end's distance; with both points there, nothing is drawn.
    if (!(toStart > kTol)) {
        if (!(toEnd > kTol)) return;
        segment.start = segment.centre + segment.x * toEnd;
    }
    // The end then falls on the start, which gives an angle of 0 and no arc.
    if (!(toEnd > kTol)) segment.end = segment.start;
    if (!finite(segment.start) || !finite(segment.end) || !finite(segment.centre)) return;
    if (d->getFlagBit10())
        drawSegmentHorizontalText(d, impl, draw, segment, std::move(text));
    else
        drawSegmentAlignedText(d, impl, draw, segment, std::move(text));
}

// The text keeps the direction X whatever the angle. First its angle f follows from the
// justification, then the stretch of arc it covers, the fit rule and the leader decision. One of
// three placings follows: at a leader, on the arc or beyond one end. Each draws the arc and
// terminators and leaves an origin for the text, which is drawn last.
void AngularDimDrawState::drawSegmentHorizontalText(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw,
                                                    const AngularSegmentInput& segment, OdDgDimTextDrawPtr text) {
    if (!text) return;
    Painter p(*this, d, impl, draw, segment, *text);
    const OdGeVector3d& X = p.X;
    const OdGeVector3d& Y = p.Y;
    const double R = p.R, S = p.S, L = p.L;
    // Justifications 1 and 4 keep the text three text heights away from the arc's start or end.
    const double m3 = std::max(0.0, 3 * p.hS);

    // The text's angle from the start, by justification.
    double f = 0;
    bool textInside = true;
    // Sets f to the first place where the text clears the point at angle at, moving the way
    // tangentTurn gives. If the arc has no such place, the text goes outside.
    const auto contact = [&](double at, double tangentTurn, bool forward) {
        const OdGeVector3d Dp = turned(p.P, at, p.Mn);
        const OdGePoint3d Pr = p.C + Dp * R;
        const OdGeVector3d tangent = turned(Dp, tangentTurn, p.Mn);
        OdGePoint3d out;
        const ArcOnPlane arc{p.C, p.Mn, p.P, R, S};
        if (textBoxArcContact(arc, Pr, tangent, X, Y, p.Mn, out, textWidth, textHeight, forward) &&
            (out - p.C).length() > kTol) {
            f = angleAbout(p.P, unitOr(out - p.C, p.P), p.Mn);
        } else {
            textInside = false;
        }
    };
    switch (p.J) {
        // The offset is a length along the arc: 10 at radius 20 is 0.5 rad.
        case 0: f = R > kTol ? p.o1 / R : 0.0; break;
        case 1: contact(R > kTol ? m3 / R : 0.0, kPi / 2, true); break;
        case 2:
        case 3: f = S / 2; break;
        case 4: contact(R > kTol ? (L - m3) / R : 0.0, -kPi / 2, false); break;
        default: f = 0; break;
    }

    // The span the text covers and the fit rule.
    double g = 0, h = 0;
    bool spanFound = false, termsInside = true;
    if (textInside) {
        if (textBoxArcSpan(p.C, R, p.Mn, p.P, f, X, Y, textWidth, textHeight, g, h)) {
            spanFound = true;
            const double span = std::fabs(h - g) * R;
            p.fitRule(span, termsInside, textInside);
            // Mode 4 keeps the text on the arc even when it is wider than the arc. It is then
            // centred, unless its place was given by hand.
            if (fitMode == 4 && L < span && p.J != 0) {
                f = S / 2;
                p.J = 2;
            }
        } else {
            // The box gave no stretch of arc. Seen along the normal the text goes outside; in a
            // tilted view it stays if its angle lies before the arc's end.
            textInside = p.Mn.isParallelTo(p.Nv) ? false : f < S;
        }
    }
    // Needs the result of the fit rule, and must come before the branch below because it can
    // withdraw the leader.
    p.leaderDecision(textInside);

    OdGePoint3d origin;
    if (p.wantLeader) {
        bool left = false;
        const OdGeVector3d Dm = p.middle();
        if (p.manual) {
            const OdGeVector3d D = turned(p.P, R > kTol ? p.o1 / R : 0.0, p.Mn);
            const OdGePoint3d Pa = p.C + D * R, E = p.C + D * (R + p.o2);
            origin = E + X * textMargin;
            const OdGeVector3d v = unitOr(origin - Pa, X);
            left = between(v, X) > kPi / 2;
            // Text to the left must end one margin before E instead of starting one after it. With
            // margin 1 and width 6 the origin moves back by 8, from E + 1 to E - 7, and the text
            // ends at E - 1.
            if (left) origin = origin - X * (2 * textMargin + textWidth);
        } else {
            const OdGeVector3d T = turned(Dm, kPi / 2, p.Mn);
            // Sizes taken from the text height: at hS = 5, l2 is 10, the text stands 9.8 beyond
            // the arc and a shifts it by 2 along the tangent.
            const double l2 = 2 * p.hS, a = 0.2 * l2;
            const bool rightward = between(T, X) <= kPi / 2;
            double K, t;
            if (between(Dm, X) > kPi / 2) {
                left = true;
                K = -p.leader_.elbow - textWidth - textMargin;
                t = rightward ? -a : a;
            } else {
                left = false;
                K = textMargin + p.leader_.elbow;
                t = rightward ? a : -a;
            }
            const OdGePoint3d E = p.C + Dm * (R + 0.98 * l2);
            origin = E + T * t + X * K;
        }
        // A straight leader can prescribe the side of the text. It moves across by its width and
        // two margins only when it is not on that side yet, and left must follow, because the
        // leader's start depends on it.
        if (p.leader_.kind == 1 && p.leader_.alignment == 1) {
            if (!left) origin = origin - X * (2 * textMargin + textWidth);
            left = true;
        } else if (p.leader_.kind == 1 && p.leader_.alignment == 2) {
            if (left) origin = origin + X * (2 * textMargin + textWidth);
            left = false;
        }
        // A single value is centred on the leader by lowering its origin half the height. With two
        // values the origin itself is level with the leader, so Q0 must be derived by the same
        // distinction.
        if (!p.dual) origin = origin - Y * (textHeight / 2);
        OdGePoint3d Q0 = p.dual ? origin : origin + Y * (textHeight / 2);
        Q0 = left ? Q0 + X * (textWidth + textMargin) : Q0 - X * textMargin;
        p.leader(Q0, X, left);
        p.wholeArc();
        p.plainTerminators();
    } else if (textInside) {
        OdGeVector3d D = turned(p.P, f, p.Mn);
        const OdGePoint3d Pt = p.C + D * R;
        const OdGeVector3d T = turned(D, kPi / 2, p.Mn);
        const double alpha = between(X, T);
        if (textLocation == 0 || textLocation == 1) {
            origin = Pt - X * (textWidth / 2);
            if (!p.dual) origin = origin - Y * (textHeight / 2);
        } else {
            // Location 2 keeps the text on the outer side of the arc. The others turn D round
            // where it points against Y, which puts the text on the upper side.
            if (textLocation != 2 && between(D, Y) > kPi / 2) D = -D;
            // The more steeply the arc crosses the text's direction, the more of its half width
            // has to be cleared. At a right angle with width 6 and margin 1 the shift is 4.
            const double s = std::sin(alpha) * (textWidth / 2 + textMargin) + std::cos(alpha) * textLift;
            origin = Pt + D * s - X * (textWidth / 2);
        }
        const bool gapped = spanFound && (textLocation == 0 || textLocation == 1);
        const auto arcPieces = [&] {
            if (!gapped) return p.wholeArc();
            // Widens the gap by a margin at each side and keeps it within the arc. With g 0.5, h
            // 0.9, margin 1 and radius 20, the arc is drawn up to 0.45 and again from 0.95.
            const double g1 = std::max(0.0, g - (R > kTol ? textMargin / R : 0.0));
            const double h1 = std::min(h + (R > kTol ? textMargin / R : 0.0), S);
            if (g1 > 0) p.arc(p.P, g1);
            if (S > h1) p.arc(turned(p.P, h1, p.Mn), S - h1);
        };
        // Text running past either end of the arc puts the terminators outside, even where the fit
        // rule left them in.
        p.arcAndTerminators((spanFound && (g < 0 || h > S)) || !termsInside, arcPieces);
    } else {
        // The text stands a minimum leader and a margin beyond the arc, past the end for
        // justifications above 2 and before the start otherwise.
        const double lam = R > kTol ? (minLeader + textMargin) / R : 0.0;
        const bool after = p.J > 2;
        const double at = after ? S + lam : -lam;
        const OdGeVector3d D = turned(p.P, at, p.Mn);
        const OdGeVector3d T = turned(D, after ? kPi / 2 : -kPi / 2, p.Mn);
        const OdGePoint3d Pt = p.C + D * R;
        OdGeVector3d H = X;
        if (between(T, X) > kPi / 2) H = -X;
        if (textLocation == 0 || textLocation == 1) {
            origin = Pt + H * textMargin;
            // The text still reads along X, so when it goes to the left its origin has to lie a
            // full width further out.
            if (H.dotProduct(X) < 0) origin = origin + H * textWidth;
            if (!p.dual) origin = origin - Y * (textHeight / 2);
        } else {
            OdGeVector3d Dt = D;
            if (textLocation != 2 && between(Dt, Y) > kPi / 2) Dt = -Dt;
            const double alpha = between(X, T);
            const double s = std::sin(alpha) * (textWidth / 2 + textMargin) + std::cos(alpha) * textLift;
            origin = Pt + Dt * s - X * (textWidth / 2);
        }
        bool inside;
        // Modes 5 and 7 keep the terminators in when the arc is longer than two minimum leaders.
        // The other known modes put them outside, and an unknown mode keeps the fit rule's answer.
        if (fitMode == 5 || fitMode == 7)
            inside = L > 2 * minLeader;
        else if (fitMode < 0 || fitMode > 7)
            inside = termsInside;
        else
            inside = false;
        p.arcAndTerminators(!inside, [&] { p.wholeArc(); });
    }
    p.textAt(origin, X, Y);
}

// The text follows the arc's tangent at its own place and is turned round where it would read
// backwards. Its width is treated as a chord of the arc. Fit rule and leader decision come first,
// as in the horizontal layout, and the same three placings follow.
void AngularDimDrawState::drawSegmentAlignedText(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw,
                                                 const AngularSegmentInput& segment, OdDgDimTextDrawPtr text) {
    if (!text) return;
    Painter p(*this, d, impl, draw, segment, *text);
    const OdGeVector3d& X = p.X;
    const OdGeVector3d& Y = p.Y;
    const double R = p.R, S = p.S, L = p.L;
    const auto upOf = [&](const OdGeVector3d& T) { return turned(T, kPi / 2, p.Nv); };
    // Text reading leftwards is turned round; vertical text reads upward.
    const auto flip = [&](OdGePoint3d& origin, OdGeVector3d& T, OdGeVector3d& up) {
        // Moves the origin to the other end of the text before reversing both axes, so the text
        // covers the same stretch. Text 6 long from (0,0) along -x becomes text from (-6,0) along
        // x. The result tells leader code that its side has swapped.
        const double a = between(T, X);
        bool reverse = a > kPi / 2 + kTol;
        // At a right angle to X the unsigned angle cannot tell up from down, so the turn about the
        // normal decides: a quarter turn from T to X means that T points down.
        if (std::fabs(a - kPi / 2) <= kTol) reverse = std::fabs(angleAbout(T, X, p.Mn) - a) <= kTol;
        if (!reverse) return false;
        origin = origin + T * textWidth;
        T = -T;
        up = -up;
        return true;
    };

    double span;
    bool textInside, termsInside = true;
    // Text longer than the diameter is no chord of this circle, and asin would have no answer for
    // it.
    if (textWidth > 2 * R) {
        span = textWidth;
        textInside = false;
    } else {
        // The arc length above a chord as long as the text: radius 10 and width 10 give 20 *
        // asin(0.5) = 10.47.
        span = 2 * R * std::asin(std::clamp(textWidth / (2 * R), -1.0, 1.0));
        textInside = true;
    }
    if (!finite(span)) span = 0;
    p.fitRule(span, termsInside, textInside);
    p.leaderDecision(textInside);

    const double invR = R > kTol ? 1.0 / R : 0.0;
    OdGePoint3d origin;
    OdGeVector3d T = turned(p.P, kPi / 2, p.Mn), up = upOf(T);
    if (p.wantLeader) {
        const OdGeVector3d Dm = p.middle();
        bool h = false, radial = false;
        if (p.manual) {
            const OdGeVector3d D = turned(p.P, p.o1 * invR, p.Mn);
            const OdGePoint3d E = p.C + D * (R + p.o2);
            // The tangent is taken half a span further on, at about the middle of the text instead
            // of its edge.
            T = turned(turned(p.P, p.o1 * invR + (span / 2) * invR, p.Mn), kPi / 2, p.Mn);
            up = upOf(T);
            origin = E - T * textMargin;
            if (p.leader_.kind == 1 && p.leader_.alignment == 1) {
                origin = between(T, X) > kPi / 2 ? origin + T * textWidth : origin - T * textWidth;
                h = true;
            } else if (p.leader_.kind == 1 && p.leader_.alignment != 0) {
                origin = between(T, X) > kPi / 2 ? origin - T * textWidth : origin + T * textWidth;
                h = false;
            } else {
                const OdGePoint3d O2 = origin - T * textMargin;
                // Works out to the distance of O2 from the centre measured along the middle
                // direction. With the centre at 0, Dm along x, radius 10 and O2 at (12,5) it is
                // (169 - 29 - 100) / 20 + 10 = 12. What remains across that direction, v, tells on
                // which side of the middle the text lies.
                const double pr =
                    R > kTol ? ((O2 - p.C).lengthSqrd() - (O2 - (p.C + Dm * R)).lengthSqrd() - R * R) / (2 * R) + R
                             : 0.0;
                const double sg = pr < 0 ? -1.0 : 1.0;
                const OdGeVector3d v = unitOr(O2 - (p.C + Dm * pr), T);
                if (between(v, T) > kPi / 2) {
                    origin = origin - T * (textWidth * sg);
                    h = sg > 0;
                } else {
                    origin = origin + T * (textWidth * sg);
                    h = sg < 0;
                }
            }
            // Reversing T swaps the text's ends, so the side flag must swap too or the leader
            // would start at the wrong end.
            if (flip(origin, T, up)) h = !h;
            if (!p.dual) origin = origin - up * (textHeight / 2);
        } else {
            const OdGePoint3d M = p.C + Dm * R;
            T = turned(Dm, kPi / 2, p.Mn);
            up = upOf(T);
            OdDgDimValueFormat format;
            d->getValueFormat(format);
            OdDgDimSizes sizes;
            dimlin::readDrawingSizes(d, sizes);
            // An angle measure is centred straight out from the middle of the arc, with a short
            // radial line and a terminator. radial then keeps the ordinary leader from being drawn
            // as well.
            if (format.angleMeasure()) {
                radial = true;
                double dd = 2 * textLift + sizes.extensionExtension;
                // Where the middle direction points against Y, the upright text rises back towards
                // the arc and needs one text height more.
                if (between(Dm, Y) > kPi / 2) dd += p.hS;
                origin = M + Dm * dd - T * (textWidth / 2);
                flip(origin, T, up);
                p.line(M, M + Dm * (sizes.extensionExtension + textLift));
                p.terminator(p.leader_.terminatorKind, M, Dm);
            } else {
                double dd = 2 * textLift + p.hS;
                if (between(Dm, Y) > kPi / 2) dd += p.hS;
                if (!p.dual) dd -= textHeight / 2;
                origin = M + Dm * dd;
                double k;
                if (between(T, X) < kPi / 2) {
                    h = true;
                    k = -2 * dd - textMargin;
                } else {
                    h = false;
                    k = 2 * dd + textMargin;
                }
                // The prescribed side of a straight leader, handled before the flip because k is
                // measured along the unreversed tangent.
                if (p.leader_.kind == 1 && p.leader_.alignment == 1 && !h) {
                    k -= 2 * textMargin + textWidth;
                    h = true;
                } else if (p.leader_.kind == 1 && p.leader_.alignment == 2 && h) {
                    k += 2 * textMargin + textWidth;
                    h = false;
                }
                origin = origin + T * k;
                if (flip(origin, T, up)) h = !h;
            }
        }
        if (!radial) {
            OdGePoint3d Q0 = p.dual ? origin : origin + up * (textHeight / 2);
            Q0 = h ? Q0 + T * (textWidth + textMargin) : Q0 - T * textMargin;
            p.leader(Q0, T, h);
        }
        p.wholeArc();
        p.plainTerminators();
    } else if (textInside) {
        // Three text heights less the margin, which the cases below add again. With hS 2, margin 1
        // and span 10, justification 1 centres the text at 1 + 5 + 5 = 11 along the arc, so it
        // begins 6 from the start.
        const double Xh = span / 2, ms = std::max(0.0, 3 * p.hS - textMargin);
        double K;
        switch (p.J) {
            case 0: K = (textMargin + p.o1) * invR; break;
            case 1: K = (textMargin + ms + Xh) * invR; break;
            case 2:
            case 3: K = S / 2; break;
            case 4: K = (L - ms - textMargin - Xh) * invR; break;
            default: K = 0; break;
        }
        // The text's stretch with a margin at each side, as angles. In that example at radius 20
        // the gap runs from 5 / 20 = 0.25 to 17 / 20 = 0.85.
        const double g0 = K - (Xh + textMargin) * invR, g1 = K + (Xh + textMargin) * invR;
        const OdGeVector3d D = turned(p.P, K, p.Mn);
        const OdGePoint3d Pt = p.C + D * R;
        T = turned(D, kPi / 2, p.Mn);
        up = upOf(T);
        origin = Pt - T * (textWidth / 2);
        flip(origin, T, up);
        const OdGeVector3d Dr = unitOr(origin + T * (textWidth / 2) - p.C, D);
        const double beta = between(Dr, Y);
        // How far the arc bulges above the text's chord: radius 10 and width 12 give 10 - 8 = 2.
        // Mode 4 can bring text wider than the diameter here, where the root has no value, so 0 is
        // used.
        const double sag = 2 * R > textWidth ? R - std::sqrt(R * R - textWidth * textWidth / 4) : 0.0;
        double k;
        if (textLocation == 0) {
            // The origin lies on the tangent, but the arc falls away from it. Moving by the sag
            // brings the ends of the text back onto the arc.
            k = beta < kPi / 2 ? -sag : sag;
            if (!p.dual) k -= textHeight / 2;
        } else if (textLocation == 2) {
            // Both cases leave half a text height free outside the arc. On the lower side, up
            // points inward, so text 2 high goes down by 3 and lies between 1 and 3 beyond the
            // tangent.
            k = beta < kPi / 2 ? textHeight / 2 : -3 * textHeight / 2;
        } else {
            k = textHeight / 2;
            // On the lower side the arc's ends rise towards the text, so the sag is added to clear
            // them.
            if (beta >= kPi / 2) k += sag;
        }
        origin = origin + up * k;
        const auto arcPieces = [&] {
            if (textLocation != 0) return p.wholeArc();
            if (g0 > 0) p.arc(p.P, g0);
            if (S - g1 > 0) p.arc(turned(p.P, g1, p.Mn), S - g1);
        };
        // A gap reaching past either end of the arc forces the terminators outside, whatever the
        // fit rule said.
        p.arcAndTerminators(!termsInside || g0 < 0 || g0 > S || g1 < 0 || g1 > S, arcPieces);
    } else {
        const double Xh = span / 2;
        double a;
        bool before;
        switch (p.J) {
            // Text placed by hand goes beyond the end that its offset points to; an offset of 0
            // counts as before the start.
            case 0:
                if (p.o1 > 0)
                    a = (p.o1 - Xh + textMargin) * invR, before = false;
                else
                    a = (Xh + p.o1 - textMargin) * invR, before = true;
                break;
            case 1:
            case 2:
                a = -(textMargin + minLeader) * invR;
                before = true;
                break;
            case 3:
            case 4:
                a = (L + minLeader + textMargin) * invR;
                before = false;
                break;
            default:
                a = 0;
                before = false;
                break;
        }
        const OdGeVector3d D = turned(p.P, a, p.Mn);
        const OdGePoint3d Pt = p.C + D * R;
        // T points away from the arc here, so the text grows outward from its anchor.
        T = turned(D, before ? -kPi / 2 : kPi / 2, p.Mn);
        up = upOf(T);
        origin = Pt + T * textMargin;
        flip(origin, T, up);
        const double beta = between(unitOr(origin - p.C, D), Y);
        double k;
        if (textLocation != 0) {
            // The angle the text covers with its margins, folded into 0 to pi because long text on
            // a small circle can exceed a full turn. A length of 10 at radius 10 gives w = 1, and
            // the arc departs from the tangent by 10 * (1 - cos 0.5) = 1.22.
            double w = std::fmod((2 * textMargin + textWidth) * invR, kTwoPi);
            if (w < 0) w += kTwoPi;
            if (w > kPi) w = kTwoPi - w;
            k = (1 - std::cos(w / 2)) * R;
            if (textLocation == 2 && beta > kPi / 2) k = -k;
        } else {
            k = p.dual ? 0.0 : -textHeight / 2;
        }
        origin = origin + up * k;
        if (termsInside) {
            // Past the start one sweep reaches from there to the text's anchor. Before it, the
            // whole arc is drawn and a second piece joins the text to the start.
            if (a > 0) {
                p.arc(p.P, a);
            } else {
                p.wholeArc();
                p.arc(turned(p.P, a, p.Mn), -a);
            }
            p.insideTerminators();
        } else {
            p.outsideArcs();
            if (p.joiner) p.wholeArc();
            p.outsideTerminators();
        }
    }
    p.textAt(origin, T, up);
}

}  // namespace dgn::dimang
