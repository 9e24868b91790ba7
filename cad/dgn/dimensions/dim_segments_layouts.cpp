// The three segment layouts of the linear drawing state: horizontal, aligned and vertical text,
// with text moved off the line and its leader.

#include <cmath>

#include "cadkit/ge_arcs.h"
#include "cadkit/ge_linear.h"
#include "cadkit/ge_nurbs.h"
#include "dimensions/dim_drawing_math.h"
#include "dimensions/dim_linear_state.h"
#include "dimensions/dim_segments.h"
#include "dimensions/dim_terminators.h"
#include "drawing/explode.h"
#include "text/text_nodes.h"

namespace dgn::dimlin {

namespace {

using namespace dimmath;

constexpr double kTol = kLinearTolerance;

// Rotates a copy. An axis of no length gives nothing to turn about, so v comes back unchanged.
OdGeVector3d turned(const OdGeVector3d& v, double angle, const OdGeVector3d& axis) {
    OdGeVector3d r = v;
    if (axis.length() > kTol) r.rotateBy(angle, axis);
    return r;
}

// What every layout works out first.
struct Prepared {
    // D runs from the segment's start to its end and U across it; the positions below are built as
    // start + D * along + U * across.
    double L = 0;
    OdGeVector3d D, U;
    SegmentTerminators kinds;
};

Prepared prepare(const SegmentInput& s, const EDimension* implementation) {
    Prepared p;
    const SegmentFrame frame = segmentFrame(s);
    p.L = frame.length;
    p.D = frame.D;
    p.U = frame.U;
    p.kinds = segmentTerminators(implementation, s.firstSegment, s.hasNextSegment);
    return p;
}

// Lines, terminators and the text of one segment.
struct Painter {
    const OdDgDimension* dimension;
    EDimension* implementation;
    OdGiWorldDraw* draw;
    const LinearDimDrawState& state;
    OdGeVector3d N;

    void line(const OdGePoint3d& a, const OdGePoint3d& b) const {
        const OdGePoint3d points[2] = {a, b};
        draw->geometry().polyline(2, points);
    }
    void terminator(OdUInt32 kind, const OdGePoint3d& at, const OdGeVector3d& direction) const {
        dgn::dimdraw::drawTerminator(dimension, draw, kind, at, direction, state.termWidth, state.termHeight, N);
    }
    void text(OdDgDimTextDraw& t, const OdGePoint3d& origin, const OdGeVector3d& direction) const {
        dgn::dimdraw::drawDimensionText(dimension, implementation, draw, t, origin, direction, N);
    }
};

// The sizes the leader positions read: the extension-line extension and the text symbology's height.
struct LeaderSizes {
    double ext = 0;
    double symHeight = 0;
};

LeaderSizes leaderSizes(const OdDgDimension* dimension) {
    LeaderSizes s;
    OdDgDimSizes sizes;
    readDrawingSizes(dimension, sizes);
    OdDgDimTextSymbology symbology;
    readDrawingTextSymbology(dimension, symbology);
    s.ext = sizes.extensionExtension;
    s.symHeight = symbology.height;
    return s;
}

}  // namespace

// ---- text off the line: the positions ----

namespace {

// The text gets its near end at the given point. With textWidth 8 and textMargin 1, sideShift is
// 5: for text along X, placeHorizontalText goes back 4 from the point and forward 5, so the text
// starts 1 to the right of it. For a point left of M the shift is -5 and the text ends 1 to the
// left of it.
void manualTextOffset(const LinearDimDrawState& st, const OdGePoint3d& start, const OdGePoint3d& M,
                      const OdGeVector3d& D, const OdGeVector3d& U, const OdGeVector3d& X, TextOffsetInfo& info,
                      double& along, double across, double& sideShift) {
    const OdGeVector3d b = unitOr(start + D * along + U * across - M, X);
    const double v = b.angleTo(X);
    along -= st.textLen / 2;
    sideShift = st.textWidth / 2 + st.textMargin;
    if (v > kPi / 2) sideShift = -sideShift;
    // The alignment counts for leader kind 1, the straight one, where 1 means left of the leader.
    // Otherwise the side of M on which the point lies decides.
    info.textLeftOfLeader =
        (info.leaderAlignment != 0 && info.leaderKind == 1) ? info.leaderAlignment == 1 : v > kPi / 2;
}

// This layout has no side shift, so along itself moves: a text left of its leader ends at the
// given position, one on the right starts there.
void manualTextOffsetAligned(const LinearDimDrawState& st, double L, TextOffsetInfo& info, double& along) {
    const double h = L / 2;
    info.textBeforeMiddle = false;
    info.textLeftOfLeader = false;
    const bool leftOfLeader =
        (info.leaderKind == 1 && info.leaderAlignment != 0) ? info.leaderAlignment == 1 : along < h;
    if (leftOfLeader) {
        // Tells on which side of the middle the leader's curve starts, elbow included. With L 100
        // and an elbow of 5, along 40 gives 45, before the middle; along 48 gives 53, past it,
        // though the text is still left of the leader.
        info.textBeforeMiddle = info.elbowLength + along < h;
        info.textLeftOfLeader = true;
        along -= st.textLen;
    } else {
        info.textBeforeMiddle = along - info.elbowLength < h;
    }
}

void autoOffsetHorizontal(const LinearDimDrawState& st, const LeaderSizes& sizes, double half, const OdGeVector3d& D,
                          const OdGeVector3d& U, const OdGeVector3d& X, const OdGeVector3d& N, bool alongLine,
                          TextOffsetInfo& info, double& along, double& across, double& sideShift) {
    const bool flipped = needsReadabilityFlip(D, X, N);
    // A flipped text grows back towards the line, so its height is added. Extension 1, lift 0.5
    // and symbology height 2 give 2, or 4 when flipped.
    across = sizes.ext + st.textLift + sizes.symHeight * 0.25 + (flipped ? sizes.symHeight : 0.0);
    const double elbow = info.elbowLength;
    if (!alongLine) {
        along = half - st.textLen / 2;
        // Leaves room for the elbow between the text and its centre point. With textWidth 8, elbow
        // 3 and margin 1 the shift is 8: the text starts 4 from the point, the leader starts one
        // margin before it at 3, and the elbow leads back to 0.
        sideShift = st.textWidth / 2 + elbow + st.textMargin;
        const double a2 = U.angleTo(X);
        if (a2 > kPi / 2) sideShift = -sideShift;
        if (info.leaderAlignment == 0 || info.leaderKind != 1) {
            info.textLeftOfLeader = a2 > kPi / 2;
        } else if (info.leaderAlignment == 1) {
            info.textLeftOfLeader = true;
            // The forced side moves the text by its width and both margins, so that its other end
            // meets the same leader start. In the numbers above 8 - 10 = -2: the text ends at 2
            // and the leader still starts at 3.
            if (a2 < kPi / 2) sideShift -= 2 * st.textMargin + st.textWidth;
        } else {
            info.textLeftOfLeader = false;
            if (a2 > kPi / 2) sideShift += 2 * st.textMargin + st.textWidth;
        }
    } else {
        along = half;
        // In this branch the text starts at along instead of being centred, so with an elbow it
        // goes back by the elbow, its whole width and both margins. The elbow then ends over the
        // middle.
        sideShift = std::fabs(elbow) > kTol ? -elbow - st.textWidth - 2 * st.textMargin : 0.0;
        // placeHorizontalText carries a flipped text one width farther along D and reads back from
        // there. This shift, which then runs against D too, brings the leader's start back to the
        // middle when there is no elbow.
        if (flipped) sideShift += 2 * st.textMargin + st.textWidth;
        info.textLeftOfLeader =
            (info.leaderAlignment != 0 && info.leaderKind == 1) ? info.leaderAlignment == 1 : std::fabs(elbow) > kTol;
    }
}

// Justifications 1 and 2 put the text before the middle, 3 and 4 after it, and a flipped text
// swaps the two. Any other value keeps along at the middle and leaves the two flags as they came
// in.
void autoOffsetAligned(const LinearDimDrawState& st, const LeaderSizes& sizes, double half, const OdGeVector3d& D,
                       const OdGeVector3d& X, const OdGeVector3d& N, OdUInt32 J, TextOffsetInfo& info, double& along,
                       double& across) {
    across = sizes.ext + st.textLift + sizes.symHeight * 0.25;
    along = half;
    const bool flipped = needsReadabilityFlip(D, X, N);
    if (flipped) across += sizes.symHeight;
    const bool low = J == 1 || J == 2, high = J == 3 || J == 4;
    const double elbow = info.elbowLength;
    if ((high && !flipped) || (low && flipped)) {
        info.textBeforeMiddle = false;
        // Moves the text sideways by a part of its distance from the line, so that the leader
        // slants. Half 50 and across 2 give 50.6; an elbow of 3 on the right side then gives 53.6.
        along += 0.3 * across;
        if (info.leaderKind != 1 || info.leaderAlignment == 0 || info.leaderAlignment == 2) {
            info.textLeftOfLeader = false;
            along += elbow;
        } else if (info.leaderAlignment == 1) {
            info.textLeftOfLeader = true;
            along -= st.textLen + elbow;
        }
    } else if ((low && !flipped) || (high && flipped)) {
        info.textBeforeMiddle = true;
        along -= 0.3 * across;
        if (info.leaderKind != 1 || info.leaderAlignment == 0 || info.leaderAlignment == 1) {
            // On this side the text has to end before the elbow: 49.4 less textLen 10 and elbow 3
            // starts it at 36.4.
            along -= st.textLen + elbow;
            info.textLeftOfLeader = true;
        } else if (info.leaderAlignment == 2) {
            along += elbow;
            info.textLeftOfLeader = false;
        }
    }
}

// ---- text off the line: the leader ----

// The leader from Ls (the end next to the text) to the middle M of the line, with the terminator
// at M pointing into the leader. A leader of length 0 draws only the terminator.
void drawLeaderCurve(const Painter& paint, const TextOffsetInfo& info, OdGePoint3d Ls, const OdGeVector3d& elbowDir,
                     const OdGePoint3d& M, const OdGeVector3d& U, const OdGeVector3d& startTangent,
                     const std::function<bool(const OdGePoint3d&, OdGeVector3d&)>& quarterEllipse) {
    // The elbow comes first and its far end becomes the start of the curve, so the direction and
    // the length test below are measured from there.
    if (std::fabs(info.elbowLength) > kTol) {
        const OdGePoint3d E = Ls + elbowDir * info.elbowLength;
        paint.line(Ls, E);
        Ls = E;
    }
    // The direction in which the leader arrives at M. The straight one stands unless
    // quarterEllipse puts its own tangent in its place.
    OdGeVector3d c = unitOr(M - Ls, U);
    if (Ls.distanceTo(M) > kTol) {
        if (info.leaderKind == 1) {
            paint.line(Ls, M);
        } else if (info.leaderKind == 2) {
            quarterEllipse(Ls, c);
        } else if (info.leaderKind == 3) {
            OdArray<OdGePoint3d> points;
            points.append(Ls);
            points.append(M);
            OdGeNurbCurve3d curve;
            // Two points alone would give a straight line; the tangents at the two ends bend the
            // curve.
            curve.setFitData(points, startTangent, c, OdGeTol(kTol));
            paint.draw->geometry().nurbs(curve);
        }
    }
    paint.terminator(static_cast<OdUInt32>(info.leaderTerminatorKind), M, -c);
}

}  // namespace

// ---- placement ----

namespace {

void placeHorizontalText(const LinearDimDrawState& st, const OdGeVector3d& D, const OdGeVector3d& U,
                         const OdGeVector3d& X, const OdGeVector3d& Y, const OdGeVector3d& N, const OdGePoint3d& start,
                         bool alongLine, bool dual, double& along, double across, double sideShift, OdGePoint3d& pos,
                         OdGeVector3d& dir, OdGeVector3d& up) {
    if (!alongLine) {
        dir = X;
        up = turned(X, kPi / 2, N);
        double ang = X.angleTo(D);
        if (ang > kPi / 2) ang = kPi - ang;
        const OdGePoint3d C = start + D * (st.textLen / 2 + along);
        if (st.textLocation == 0 || st.textLocation == 1 || dual) {
            // A dual text's origin is already at half its height, so it is centred across its
            // width alone.
            pos = C - dir * (st.textWidth / 2);
            if (!dual) pos -= up * (st.textHeight / 2);
        } else {
            OdGeVector3d V = U;
            // Location 2 stays on U's side. The others take the side facing Y, with a small
            // allowance so that a line square to X does not change sides through rounding.
            if (st.textLocation != 2 && U.angleTo(Y) - kPi / 2 > 1e-4) V = -U;
            // The slide centres the box's height on C, and the step along V clears the line. For
            // an upright line with textHeight 3, textWidth 8 and textMargin 1, the text slides
            // down 1.5 and its centre stands 5 off the line, leaving 1 clear. For a level line
            // there is no slide and textLift alone sets it off.
            const double shift = st.textHeight / 2 * std::sin(ang);
            pos = C + (D.angleTo(up) <= kPi / 2 + kTol ? -D : D) * shift;
            pos += V * (std::cos(ang) * st.textLift + (st.textWidth / 2 + st.textMargin) * std::sin(ang));
            pos -= dir * (st.textWidth / 2);
        }
        pos += U * across;
    } else {
        dir = D;
        if (needsReadabilityFlip(dir, X, N)) {
            dir = -dir;
            // A reversed text starts at what was its far end. The caller gets the new value back
            // and keeps it as alongP.
            along += st.textWidth;
        }
        up = turned(dir, kPi / 2, N);
        pos = start + D * (st.textMargin + along) + U * across;
        if (dual) {
            if (st.textLocation == 0) pos += up * st.textShift;
        } else if (st.textLocation == 0) {
            pos -= up * (st.textHeight / 2 - st.textShift);
        } else if (st.textLocation == 2) {
            // Location 2 keeps the text on U's side. When up points the other way the box grows
            // back towards the line, so it has to move out by its height as well as the lift.
            if (up.angleTo(U) <= kPi / 2)
                pos += up * st.textLift;
            else
                pos -= up * (st.textLift + st.textHeight);
        } else {
            pos += up * st.textLift;
        }
    }
    // sideShift counts in the reading direction, so it is applied after dir has been flipped; for
    // a reversed text it runs against D.
    pos += dir * sideShift;
}

// Aligned text follows the line whatever its slope, turned round when it would read against X. A
// dual text returns before the shift and the lift, so its origin, at half its height, stays at the
// given distance across.
void placeAlignedText(const LinearDimDrawState& st, const OdGeVector3d& D, const OdGeVector3d& U, const OdGeVector3d& X,
                      const OdGeVector3d& N, const OdGePoint3d& start, bool dual, double& along, double across,
                      OdGePoint3d& pos, OdGeVector3d& dir, OdGeVector3d& up) {
    dir = D;
    if (needsReadabilityFlip(dir, X, N)) {
        dir = -dir;
        along += st.textWidth;
    }
    up = turned(dir, kPi / 2, N);
    pos = start + D * (st.textMargin + along) + U * across;
    if (dual) return;
    if (st.textLocation == 0) {
        pos -= up * (st.textHeight / 2);
        pos += up * st.textShift;
    } else if (st.textLocation == 2) {
        if (up.angleTo(U) > kPi / 2)
            pos -= up * (st.textLift + st.textHeight);
        else
            pos += up * st.textLift;
    } else {
        pos += up * st.textLift;
    }
}

// Which of the two layouts draws the lines and terminators.
struct LineRun {
    bool horizontal;
    bool alongLine;  // horizontal layout only
    bool dual, sep;
    // along0 is the text's position before placement, alongP the one after it, larger by textWidth
    // for a reversed text. The text's extent is measured from along0; the sign of alongP tells
    // whether it lies before the start.
    double along0, alongP;
    double span;
    OdGeVector3d dir;
};

// The lines and terminators of the horizontal and aligned layouts; `around` draws the line with
// its gap for the text, `leader` the leader of text off the line.
void drawLinesAndTerminators(const LinearDimDrawState& st, const Painter& paint, const Prepared& p,
                             const SegmentInput& s, const SegmentFit& fit, const TextOffsetInfo& info,
                             const LineRun& run, const std::function<void()>& around,
                             const std::function<void()>& leader) {
    const OdGePoint3d& start = s.start;
    const OdGePoint3d& end = s.end;
    const OdGeVector3d& D = p.D;
    const double L = p.L, ml = st.minLeader;
    // Text moved off the line leaves the line free, so it is joined through even when the fit does
    // not ask for it.
    const bool joinAny = fit.joinLine || info.active;
    bool termsInside = fit.terminatorsInside;
    if ((run.alongP < 0 || run.alongP > L) && fit.outsideTerminatorsForOuterText) termsInside = false;
    // With marginBefore 1, span 8 and along0 10 the text needs 19, so an L of 20 is enough. Text
    // moved off the line counts as within wherever it stands.
    const bool within = (run.alongP >= 0 && st.marginBefore + run.span + run.along0 <= L) || info.active;

    const auto inward = [&] {
        paint.terminator(p.kinds.start, start, D);
        paint.terminator(p.kinds.end, end, -D);
    };
    const auto outward = [&] {
        paint.terminator(p.kinds.start, start, -D);
        paint.terminator(p.kinds.end, end, D);
    };

    if (within) {
        if (!termsInside) {
            if (joinAny) around();
            paint.line(start, start - D * ml);
            paint.line(end, end + D * ml);
            outward();
        } else {
            // With minLeader 3 and textLen 10 the line needs an L of 16. Below that,
            // preferInsideNoLine leaves it out and the terminators stand alone.
            if (L >= 2 * ml + st.textLen || !st.preferInsideNoLine) around();
            inward();
        }
        if (info.active) leader();
        return;
    }

    const auto outerBlock = [&] {
        if (fit.outerLeaders) {
            OdGePoint3d startEnd = start - D * ml, endEnd = end + D * ml;
            // Aligned text beside the line and beyond an end has the outer line prolonged along
            // it. With alongP -12, marginBefore 1 and minLeader 3 the line goes to -11 instead of
            // -3.
            if (!run.horizontal && st.textLocation != 0 && !fit.textInside) {
                // For a reversed text alongP includes textWidth, which is taken off again to reach
                // its outer end.
                const bool parallel = run.dir.angleTo(D) <= 1e-4;
                if (run.alongP < 0) {
                    if (parallel && std::fabs(run.alongP) > ml)
                        startEnd = start + D * (run.alongP + st.marginBefore);
                    else if (!parallel && std::fabs(run.alongP - st.textWidth) > ml)
                        startEnd = start + D * (run.alongP - st.textWidth);
                }
                // How far the text reaches past the end: 1 + 8 + 15 - 20 = 4, used when it is
                // longer than minLeader.
                const double e = st.marginBefore + st.textWidth + run.along0 - L;
                if (e > ml) endEnd = end + D * e;
            }
            paint.line(start, startEnd);
            paint.line(end, endEnd);
        }
        outward();
    };

    if (!termsInside && !fit.joinLine) {
        outerBlock();
    } else {
        // With inner stubs, the short pieces below stand in for the whole line.
        if (!fit.innerStubs) around();
        if (!termsInside) {
            outerBlock();
        } else {
            if (fit.innerStubs) {
                paint.line(start, start + D * ml);
                paint.line(end, end - D * ml);
            }
            inward();
        }
    }

    if (!fit.extendToText) return;
    const double along0 = run.along0;
    // Text beside the line has the line run along it; text in the line stops it at the nearer end.
    const bool beside = run.horizontal
                            ? (run.alongLine ? st.textLocation != 0 : st.textLocation != 0 && st.textLocation != 1)
                            : st.textLocation != 0 && !(run.dual && run.sep);
    if (run.alongP >= 0) {
        if (!termsInside) paint.line(start, start - D * ml);
        if (beside) {
            if (run.horizontal) {
                const double q = run.alongLine ? st.textLen - st.marginAfter : st.marginAfter;
                paint.line(end, start + D * (along0 + q));
            } else {
                // L 20, along0 12, textWidth 8 and marginBefore 1 give 21, which is 1 past the
                // end. With the terminators outside and minLeader 3 that is shorter than a normal
                // outer piece, so the line goes to 23 instead.
                const double reach = along0 + st.textWidth + st.marginBefore;
                if (termsInside || reach - L >= ml)
                    paint.line(end, start + D * reach);
                else
                    paint.line(end, end + D * ml);
            }
        } else if (!(along0 < L)) {
            // Text that begins before the end gets no extension, since it already reaches into the
            // segment.
            paint.line(end, start + D * along0);
        }
    } else {
        if (run.horizontal) {
            if (beside) {
                const double q = termsInside ? st.textLen - st.marginAfter : st.marginAfter;
                paint.line(start, start + D * (along0 + q));
            } else if (!(along0 + st.textLen > 0)) {
                paint.line(start, start + D * (along0 + st.textLen));
            }
        } else {
            if (beside) {
                if (!(along0 + st.marginBefore > 0)) paint.line(start, start + D * (along0 + st.marginBefore));
            } else if (!(along0 + st.textWidth + st.marginBefore > 0)) {
                // With along0 -15, textWidth 8 and both margins 1, the text covers -14 to -6 and
                // the line stops at -5, one margin short of it.
                paint.line(start, start + D * (along0 + st.textWidth + 2 * st.marginBefore));
            }
            if (!termsInside) paint.line(end, end + D * ml);
        }
    }
}

}  // namespace

// ---- the layouts ----

void LinearDimDrawState::drawSegmentHorizontalText(const OdDgDimension* dimension, EDimension* implementation,
                                                   OdGiWorldDraw* draw, SegmentInput s, OdDgDimTextDrawPtr text) {
    if (!text || !dimension || !implementation || !draw || !valid) return;
    const LinearDimSettings settings = readLinearDimSettings(dimension, implementation);
    const Prepared p = prepare(s, implementation);
    const Painter paint{dimension, implementation, draw, *this, s.N};
    const bool dual = text->isDualUnit(), sep = text->hasUnitSeparatorLine();
    const double aDX = p.D.angleTo(s.X);
    // Both 0 and 180 degrees count as along the line. A dual text with a separator line takes the
    // general branch even then.
    const bool alongLine = (aDX <= kTol || std::fabs(aDX - kPi) <= kTol) && !(dual && sep);

    SegmentFit fit = SegmentFit::preset(settings.joinLine);
    decideFit(settings.fitOverride, p.L, textLocation == 0 || (alongLine && textLocation == 1), true, fit);
    TextOffsetInfo info;
    readTextOffset(implementation, std::fabs(s.across) <= kTol, info, dimension);
    double along = s.along, across = s.across, sideShift = 0;
    const OdGePoint3d M = s.start + p.D * (p.L / 2);
    const LeaderSizes sizes = leaderSizes(dimension);
    // The callback changes info and sideShift through its captures, besides along and across; when
    // it is not called, sideShift stays 0. Placement reads these values, so it has to follow.
    settleTextOffsets(s.justification, p.L, settings.symbologyWidth, true, dual && alongLine, fit, info, along, across,
                      [&](bool automatic, double& al, double& ac) {
                          if (automatic)
                              autoOffsetHorizontal(*this, sizes, p.L / 2, p.D, p.U, s.X, s.N, alongLine, info, al, ac,
                                                   sideShift);
                          else
                              manualTextOffset(*this, s.start, M, p.D, p.U, s.X, info, al, ac, sideShift);
                      });

    // Built before placeHorizontalText can change along, so that along0 keeps the settled
    // position; alongP and dir are filled in afterwards.
    LineRun run{true, alongLine, dual, sep, along, along, alongLine ? textWidth : textLen - marginAfter, {}};
    OdGePoint3d pos;
    OdGeVector3d dir, up;
    placeHorizontalText(*this, p.D, p.U, s.X, s.Y, s.N, s.start, alongLine, dual, along, across, sideShift, pos, dir,
                        up);
    run.alongP = along;
    run.dir = dir;
    paint.text(*text, pos, dir);
    if (dual && (textLocation == 0 || textLocation == 1)) {
        OdGePoint3d a, b;
        if (text->getUnitSeparatorLine(pos, dir, up, a, b)) paint.line(a, b);
    }
    const auto around = [&] {
        if (dual && alongLine && !sep)
            paint.line(s.start, s.end);
        else
            dgn::dimdraw::drawLineAroundTextBox(draw, s.start, s.end, pos, dir, up, textHeight, textWidth, marginBefore,
                                                dual);
    };
    const auto leader = [&] {
        // A single text's origin is its lower corner, so half the height leads to its middle,
        // where the leader starts. A dual text's origin needs no such step.
        OdGePoint3d Ls = dual ? pos - up * textShift : pos + up * (textHeight / 2);
        if (info.textLeftOfLeader)
            Ls += dir * (textMargin + textWidth);
        else
            Ls -= dir * textMargin;
        const OdGeVector3d side = info.textLeftOfLeader ? dir : -dir;
        drawLeaderCurve(paint, info, Ls, side, M, p.U, side, [&](const OdGePoint3d& from, OdGeVector3d& c) {
            OdGePoint3d C;
            // The centre is where the line through M along the text meets the line through the
            // leader's start along up, so both points are ends of semi-axes. With level text, M
            // (0, 0) and start (4, 3) give centre (4, 0) and radii 4 and 3.
            if (!OdGeLine3d(M, dir).intersectWith(OdGeLine3d(from, up), C, OdGeTol(kTol))) return false;
            const OdGeVector3d m = M - C, t = from - C;
            if (m.length() > kTol && t.length() > kTol) {
                draw->geometry().ellipArc(
                    OdGeEllipArc3d(C, m.normal(), t.normal(), m.length(), t.length(), 0, kPi / 2));
                // The arc meets M square to the text's direction, so the terminator follows the
                // arc and not the straight way to the start.
                c = -t.normal();
            } else {
                paint.line(from, M);
            }
            return true;
        });
    };
    drawLinesAndTerminators(*this, paint, p, s, fit, info, run, around, leader);
}

// Takes the same steps as the horizontal layout, but along alone carries the text's shift from the
// middle, and a dual text's separator line may have to wait until the lines are drawn.
void LinearDimDrawState::drawSegmentAlignedText(const OdDgDimension* dimension, EDimension* implementation,
                                                OdGiWorldDraw* draw, SegmentInput s, OdDgDimTextDrawPtr text) {
    if (!text || !dimension || !implementation || !draw || !valid) return;
    const LinearDimSettings settings = readLinearDimSettings(dimension, implementation);
    const Prepared p = prepare(s, implementation);
    const Painter paint{dimension, implementation, draw, *this, s.N};
    const bool dual = text->isDualUnit(), sep = text->hasUnitSeparatorLine();

    SegmentFit fit = SegmentFit::preset(settings.joinLine);
    decideFit(settings.fitOverride, p.L, textLocation == 0, false, fit);
    TextOffsetInfo info;
    readTextOffset(implementation, std::fabs(s.across) <= kTol, info, dimension);
    double along = s.along, across = s.across;
    const OdGePoint3d M = s.start + p.D * (p.L / 2);
    const LeaderSizes sizes = leaderSizes(dimension);
    const OdUInt32 J = s.justification;
    settleTextOffsets(J, p.L, settings.symbologyWidth, false, true, fit, info, along, across,
                      [&](bool automatic, double& al, double& ac) {
                          if (automatic)
                              autoOffsetAligned(*this, sizes, p.L / 2, p.D, s.X, s.N, J, info, al, ac);
                          else
                              manualTextOffsetAligned(*this, p.L, info, al);
                      });

    LineRun run{false, false, dual, sep, along, along, textWidth, {}};
    OdGePoint3d pos;
    OdGeVector3d dir, up;
    placeAlignedText(*this, p.D, p.U, s.X, s.N, s.start, dual, along, across, pos, dir, up);
    run.alongP = along;
    run.dir = dir;
    paint.text(*text, pos, dir);
    // A dual text on the line (in it or lifted onto it) without symbols has the unbroken dimension
    // line between its values; broken around the box, moved off the line or with no line drawn
    // through it (terminators outside, no joining line), it needs its own.
    const bool onLine = dual && (textLocation == 0 || textLocation == 1);
    const auto separator = [&] {
        OdGePoint3d a, b;
        if (text->getUnitSeparatorLine(pos, dir, up, a, b)) paint.line(a, b);
    };
    if (onLine && (sep || info.active)) separator();
    bool lineThroughText = false;
    const auto around = [&] {
        if (dual && !sep) {
            paint.line(s.start, s.end);
            // Noted here because drawLinesAndTerminators can finish without calling around.
            lineThroughText = true;
        } else
            dgn::dimdraw::drawLineAroundTextBox(draw, s.start, s.end, pos, dir, up, textHeight, textWidth, marginBefore,
                                                dual);
    };
    const auto leader = [&] {
        OdGePoint3d Ls = dual ? pos : pos + up * (textHeight / 2);
        const bool forward = dir.angleTo(p.D) <= kPi / 2;
        // The end of the text towards the leader: its right end when the text is left of the
        // leader and reads along the line, its left end otherwise (and the other way round when
        // the text reads against the line).
        if (forward == info.textLeftOfLeader)
            Ls += dir * (textMargin + textWidth);
        else
            Ls -= dir * textMargin;
        // Taken from D and not from dir: in this layout, left of the leader means towards the
        // segment's start, however the text reads.
        const OdGeVector3d side = info.textLeftOfLeader ? p.D : -p.D;
        drawLeaderCurve(paint, info, Ls, side, M, p.U, side, [&](const OdGePoint3d& from, OdGeVector3d& c) {
            const OdGeVector3d a = info.textBeforeMiddle ? p.D : -p.D;
            // The distance along the line by Pythagoras: 5 from the leader's start to M and 3
            // across leave 4. A negative difference counts as 0 and leads to the straight line
            // below.
            const double rootOf = (M - from).lengthSqrd() - across * across;
            const double r = rootOf >= 0 ? std::sqrt(rootOf) : 0.0;
            // The arc leaves the line across it towards the text: the terminator points into it.
            const OdGeVector3d minor = across >= 0 ? p.U : -p.U;
            // The centre lies on the line, r away from M. Angle 0 is M itself, and the quarter
            // turn ends straight across from the centre, where the leader starts.
            if (r > kTol && std::fabs(across) > kTol)
                draw->geometry().ellipArc(OdGeEllipArc3d(M - a * r, a, minor, r, std::fabs(across), 0, kPi / 2));
            else
                paint.line(from, M);
            c = -minor;
            return true;
        });
    };
    drawLinesAndTerminators(*this, paint, p, s, fit, info, run, around, leader);
    // Has to follow the lines, since lineThroughText is settled only by then.
    if (onLine && !(sep || info.active) && !lineThroughText) separator();
}

// Draws text that reads square to the line and starts beyond it, so no gap is cut. There is no
// moved text and no leader here, and fitMode alone picks between terminators inside and outside.
void LinearDimDrawState::drawSegmentVerticalText(const OdDgDimension* dimension, EDimension* implementation,
                                                 OdGiWorldDraw* draw, SegmentInput s, OdDgDimTextDrawPtr text) {
    if (!text || !dimension || !implementation || !draw || !valid) return;
    const LinearDimSettings settings = readLinearDimSettings(dimension, implementation);
    const Prepared p = prepare(s, implementation);
    const Painter paint{dimension, implementation, draw, *this, s.N};
    const bool dual = text->isDualUnit();
    const double L = p.L, ml = minLeader;
    const OdGeVector3d& D = p.D;

    // This changes the state itself, so the new mode outlasts this segment.
    if (!s.allowOutsideTerminators && fitMode == 1) fitMode = 2;
    double along = s.along;
    // 1 is the start, 2 and 3 the middle and 4 the end; any other value keeps the position passed
    // in.
    switch (s.justification) {
        case 1: along = 0; break;
        case 2:
        case 3: along = L / 2; break;
        case 4: along = L; break;
        default: break;
    }
    // The text reads upwards; reversed, it starts textWidth farther out so that it keeps its place
    // beyond the line.
    const bool flipped = needsReadabilityFlip(p.U, s.X, s.N);
    const OdGeVector3d V = flipped ? -p.U : p.U;
    // With symbologyWidth 0.5 and extension 1 the text starts 1.25 from the line. Reversed, with
    // textWidth 8, it starts at 9.25 and reads back to 1.25.
    double g = (flipped ? textWidth : 0.0) + settings.symbologyWidth / 2 + settings.sizes.extensionExtension;
    const OdGeVector3d W = turned(V, kPi / 2, s.N);
    OdGePoint3d pos;
    if (textLocation == 0 || textLocation == 2) {
        // The outside test below sees this moved value as well.
        if (dual) along -= textHeight / 2;
        if (textLocation == 2) g += textHeight / 2 + textLift;
        pos = s.start + D * along + p.U * g;
    } else {
        const double h = textLift + (dual ? textHeight / 2 : 0.0);
        pos = s.start + D * along + p.U * g + W * h;
    }
    paint.text(*text, pos, V);
    if (dual && (textLocation == 0 || textLocation == 1)) {
        OdGePoint3d a, b;
        if (text->getUnitSeparatorLine(pos, V, W, a, b)) paint.line(a, b);
    }
    const bool outside = along < 0 || L < marginBefore + textWidth + along;
    if (fitMode != 1) {
        // The line is left out when the text is within the segment, L is less than two leaders and
        // textLen, and preferInsideNoLine is set. The terminators are drawn either way.
        if (outside || L >= 2 * ml + textLen || !preferInsideNoLine) paint.line(s.start, s.end);
        paint.terminator(p.kinds.start, s.start, D);
        paint.terminator(p.kinds.end, s.end, -D);
    } else {
        // With terminators outside, the full line stays and a piece of minLeader is added beyond
        // both ends.
        paint.line(s.start, s.end);
        paint.line(s.start, s.start - D * ml);
        paint.line(s.end, s.end + D * ml);
        paint.terminator(p.kinds.start, s.start, -D);
        paint.terminator(p.kinds.end, s.end, D);
    }
}

}  // namespace dgn::dimlin
