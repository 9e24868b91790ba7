// The drawing state of a linear, radius or diameter dimension segment: set-up, fit decision,
// justified text, leader settings, readability and terminator kinds.

#include "dimensions/dim_linear_state.h"

#include <cmath>

#include "cadkit/errors.h"
#include "dimensions/dim_drawing_math.h"
#include "dimensions/dim_options.h"
#include "dimensions/dim_records.h"

namespace dgn::dimlin {

namespace {

using namespace dimmath;

}  // namespace

bool hasOffsetOption(const OdDgDimension* d) {
    const OdDgDimOptionPtr option = d->getOption(14);
    if (!option) return false;
    // Drawing code asks this before it emits anything, while readTextOffset repeats the same class
    // check later, when part of the dimension may already be drawn.
    if (!dynamic_cast<const OdDgDimOptionOffset*>(option.get()))
        throw OdError_NotThatKindOfClass(option->isA()->name(), OdString(u"OdDgDimOptionOffset"));
    return true;
}

void readDrawingSizes(const OdDgDimension* dimension, OdDgDimSizes& sizes) {
    dimension->getSizes(sizes);
    // Lengths outside this list reach the drawing as the dimension holds them, so a size newly
    // used for drawing has to be added here too. explicitMinLeader is a flag and needs no
    // cleaning.
    for (double* v :
         {&sizes.extensionOffset, &sizes.extensionExtension, &sizes.textLift, &sizes.textMargin, &sizes.minLeader,
          &sizes.terminatorWidth, &sizes.terminatorHeight, &sizes.stackOffset, &sizes.centreSize})
        *v = finiteOr0(*v);
}

void readDrawingTextSymbology(const OdDgDimension* dimension, OdDgDimTextSymbology& symbology) {
    dimension->getTextSymbology(symbology);
    symbology.width = finiteOr0(symbology.width);
    symbology.height = finiteOr0(symbology.height);
}

LinearDimSettings readLinearDimSettings(const OdDgDimension* dimension, const EDimension* implementation) {
    LinearDimSettings s;
    if (!dimension) return s;
    // Without an implementation the word reads as 0, so the flags taken from it below are off and
    // no fit override applies.
    const OdUInt32 flags = implementation ? implementation->getFlagWord() : 0u;
    s.horizontalText = (flags >> 10) & 1u;
    s.embeddedText = (flags >> 9) & 1u;
    s.joinLine = flags & 1u;
    // Two bits give 0 to 3. With bit 22 alone set the value is 2, which decideFit takes as fit
    // mode 2; 0 leaves the stored mode in force.
    s.fitOverride = (flags >> 21) & 3u;
    // Here 1 turns the segment to vertical text, 2 does so when the text is longer than the
    // segment, and 0 and 3 change nothing (see initDrawState).
    s.textFitMode = implementation ? (implementation->record().flagsC >> 24) & 3u : 0u;
    s.textLocation = dimension->getInfoTextMode();
    // The fit word is the info linkage's third option word: the fit mode in bits 0-2 (the 0-7
    // code of that word) and the two preferences in bits 3 and 7.
    s.fitMode = static_cast<OdInt32>(dimension->getInfoCode1());
    // When there is no linkage both preferences keep their default of false.
    if (const OdDgDimensionInfoLinkage* info = implementation ? implementation->infoLinkage() : nullptr) {
        s.fitFlag1 = info->getSingleOption(3, 3);
        s.fitFlag2 = info->getSingleOption(3, 7);
    }
    readDrawingSizes(dimension, s.sizes);
    OdDgDimTextSymbology symbology;
    readDrawingTextSymbology(dimension, symbology);
    s.symbologyWidth = symbology.width;
    return s;
}

SegmentFrame segmentFrame(const SegmentInput& segment) {
    SegmentFrame f;
    f.length = segment.start.distanceTo(segment.end);
    f.D = unitOr(segment.end - segment.start, OdGeVector3d(1, 0, 0));
    f.U = unitOr(segment.U, OdGeVector3d(0, 1, 0));
    return f;
}

// Each joint between two segments is drawn once, by the later segment. With start and end kind 1,
// joint kind 3 and first kind 0, two segments get {1, 0} and {3, 1}. With joint kind 0 both
// segments draw their own terminator at the shared point.
SegmentTerminators segmentTerminators(OdUInt32 startKind, OdUInt32 endKind, OdUInt32 firstKind, OdUInt32 jointKind,
                                      bool firstSegment, bool hasNextSegment) {
    SegmentTerminators t{startKind, endKind};
    if (firstSegment) {
        if (firstKind != 0) t.start = firstKind;
    } else if (jointKind != 0) {
        t.start = jointKind;
    }
    if (hasNextSegment && jointKind != 0) t.end = 0;
    return t;
}

SegmentTerminators segmentTerminators(const EDimension* implementation, bool firstSegment, bool hasNextSegment) {
    if (!implementation) return {};
    // The stored indexes do not follow the parameter order: 2 is the start, 3 the end, 1 the first
    // and 4 the joint kind.
    return segmentTerminators(implementation->getTerminator(2), implementation->getTerminator(3),
                              implementation->getTerminator(1), implementation->getTerminator(4), firstSegment,
                              hasNextSegment);
}

bool needsReadabilityFlip(const OdGeVector3d& V, const OdGeVector3d& X, const OdGeVector3d& N) {
    const double a = V.angleTo(X);
    // An angle that cannot be measured, as from a vector with non-finite parts, leaves the
    // direction as it is.
    if (!std::isfinite(a)) return false;
    // The plain angle, from 0 to pi, settles all but the perpendicular case: 120 degrees from X
    // flips, 60 does not.
    if (std::fabs(a - kPi / 2) > kLinearTolerance) return a > kPi / 2;
    // At a right angle the turn from V to X about N tells up from down. With X = (1,0,0) and N =
    // (0,0,1), V = (0,-1,0) gives a quarter turn, equal to a, and flips; V = (0,1,0) gives three
    // quarters and stays. Adding 2 pi makes the test independent of whether a turn comes back as
    // -pi/2 or 3 pi/2.
    double b = V.angleTo(X, N);
    if (b < 0) b += 2 * kPi;
    return std::fabs(b - a) <= kLinearTolerance;
}

SegmentVariant LinearDimDrawState::variant() const {
    if (!valid) return SegmentVariant::kNone;
    // Horizontal wins if both flags are set. initDrawState clears it when it chooses vertical
    // text, so the order matters for states filled by hand.
    if (horizontalText) return SegmentVariant::kHorizontalText;
    if (verticalText) return SegmentVariant::kVerticalText;
    return SegmentVariant::kAlignedText;
}

void LinearDimDrawState::drawSegment(const OdDgDimension* dimension, EDimension* implementation, OdGiWorldDraw* draw,
                                     const SegmentInput& segment, OdDgDimTextDrawPtr text) {
    // The text is held by value, so returning here releases it. The layouts take their own copy of
    // the segment, and what they change in it does not reach the caller.
    if (!text || !dimension || !implementation || !draw) return;
    switch (variant()) {
        case SegmentVariant::kHorizontalText:
            drawSegmentHorizontalText(dimension, implementation, draw, segment, std::move(text));
            break;
        case SegmentVariant::kVerticalText:
            drawSegmentVerticalText(dimension, implementation, draw, segment, std::move(text));
            break;
        case SegmentVariant::kAlignedText:
            drawSegmentAlignedText(dimension, implementation, draw, segment, std::move(text));
            break;
        case SegmentVariant::kNone: break;
    }
}

void LinearDimDrawState::decideFit(OdUInt32 fitOverride, double L, bool textNearLine, bool horizontalVariant,
                                   SegmentFit& fit) {
    const auto bothInside = [&] { fit.textInside = fit.terminatorsInside = true; };
    // The room the terminators need beside the text. An explicit minLeader counts once per side;
    // the derived one is already two terminator widths, so it counts once, plus a margin per side.
    // With terminator width 1 and margin 0.5, minLeader is 2 and need is 3.
    const double need = explicitMinLeader ? 2 * minLeader : 2 * textMargin + minLeader;
    // Either preference lets the text and terminators stay inside as soon as the bare text span
    // fits. Modes 0, 4 and 7 accept both flags, modes 5 and 6 just preferInside.
    const bool anyPrefer = (preferInside || preferInsideNoLine) && L > textLen;
    const bool strictPrefer = preferInside && L > textLen;
    if (fitOverride >= 1 && fitOverride <= 3) {
        // This overwrites the member, so the stored mode is gone for the rest of the state's life.
        fitMode = static_cast<OdInt32>(fitOverride);
        fit.extendToText = false;
    }
    switch (fitMode) {
        case 0: {
            if (anyPrefer) {
                bothInside();
                break;
            }
            // b is the length from which the text stays inside, c the one for the terminators.
            // With derived minLeader 2, margin 0.5 and textLen 5, b is 5 and c is 8: a segment of
            // 9 holds both, one of 6 the text alone, one of 4 neither. With an explicit minLeader
            // of 2 and equal margins they become 6 and 9.
            double b, c;
            if (explicitMinLeader) {
                b = 2 * marginBefore + textLen;
                c = 2 * minLeader + textLen - 2 * marginAfter + 2 * textMargin;
            } else {
                b = textLen;
                c = 2 * textMargin + minLeader + textLen;
            }
            fit.terminatorsInside = L >= c;
            if (L < b) {
                fit.textInside = false;
                if (!textNearLine) fit.extendToText = false;
            } else {
                fit.textInside = true;
            }
            break;
        }
        case 1:
            fit.joinLine = true;
            fit.textInside = true;
            if (textNearLine) {
                if (L > textLen - 2 * marginAfter + 2 * marginBefore) {
                    fit.outsideTerminatorsForOuterText = true;
                    fit.terminatorsInside = false;
                } else {
                    fit.terminatorsInside = true;
                    fit.innerStubs = true;
                }
            } else {
                fit.terminatorsInside = false;
            }
            break;
        case 2:
            bothInside();
            // When the two margins are equal, as for aligned text, this limit is textLen itself.
            // They can differ for horizontal text on a turned line.
            if (textNearLine && L < textLen - 2 * marginAfter + 2 * marginBefore) {
                fit.outerLeaders = false;
                fit.terminatorsInside = false;
            }
            break;
        // The length and the preferences play no part: a segment from 0 to 40 still gets its
        // arrows outside, with bodies at -1 and 41 for arrows of length 1.
        case 3:
            fit.textInside = true;
            fit.terminatorsInside = false;
            break;
        // The text stays inside at any length and the terminators give way first: with need 3 and
        // textLen 5 they go outside below 8.
        case 4:
            if (anyPrefer) {
                bothInside();
            } else {
                fit.textInside = true;
                fit.terminatorsInside = L >= need + textLen;
            }
            break;
        // The text gives way first: with need 3 and textLen 5, lengths from 3 up to 8 keep the
        // terminators inside and put the text out, and below 3 both are outside. preferInside
        // brings both in above 5.
        case 5:
            if (strictPrefer) {
                bothInside();
            } else {
                fit.terminatorsInside = L >= need;
                fit.textInside = L >= need + textLen;
            }
            break;
        // Text and terminators move together, so one is never inside without the other.
        case 6:
            if (strictPrefer || L >= need + textLen) {
                bothInside();
            } else {
                fit.textInside = fit.terminatorsInside = false;
            }
            break;
        // Keeps inside whichever part fits. With derived minLeader 2, margins 0.5 and textLen 5, c
        // is 3 and d is 8: from 8 both are inside, from 5 the text alone, from 3 the terminators
        // alone, below that neither.
        case 7: {
            if (anyPrefer) {
                bothInside();
                break;
            }
            double c, d;
            bool textFirst;
            if (explicitMinLeader) {
                c = 2 * minLeader;
                d = c + textLen;
                textFirst = horizontalVariant;
            } else {
                c = 2 * textMargin + minLeader;
                d = 4 * textMargin + minLeader + textLen - 2 * marginAfter;
                textFirst = false;
            }
            if (L >= d) {
                // Horizontal text shorter than the two explicit leaders: the terminators get the
                // room first, and the text takes it when they do not fit. With c = 4 and textLen
                // 3, a length of 5 keeps the terminators and one of 3.5 the text.
                bothInside();
            } else if (textLen < c && textFirst) {
                if (L >= c) {
                    fit.textInside = false;
                    fit.terminatorsInside = true;
                } else {
                    fit.terminatorsInside = false;
                    fit.textInside = L > textLen;
                }
            } else if (L < textLen) {
                fit.textInside = false;
                fit.terminatorsInside = L >= c;
            } else {
                fit.textInside = true;
                fit.terminatorsInside = false;
            }
            break;
        }
        // An unknown mode leaves the caller's preset as it was, apart from what an override has
        // set.
        default: break;
    }
}

void LinearDimDrawState::justifiedTextOffset(OdUInt32 J, double L, double w, bool textInside, bool terminatorsInside,
                                             double& along) const {
    double lead = minLeader;
    // No terminator stands outside here, so the text needs half the derived leader, which is one
    // terminator width.
    if (!textInside && terminatorsInside && !explicitMinLeader) lead /= 2;
    // Inside, left and right text keep three symbol widths from their extension line. With L 40,
    // textLen 5 and w 0.5 the span begins at 1.5 for left, 17.5 for centre and 33.5 for right.
    // Outside, 1 and 2 end the span `lead` before the start, while 3 and 4 begin it `lead` past
    // the end, so the two centre codes differ there.
    switch (J) {
        case 1: along = textInside ? 3 * w : -lead - textLen; break;
        case 2: along = textInside ? (L - textLen) / 2 : -lead - textLen; break;
        case 3: along = textInside ? (L - textLen) / 2 : lead + L; break;
        case 4: along = textInside ? L - 3 * w - textLen : lead + L; break;
        default: break;
    }
}

void LinearDimDrawState::readTextOffset(const EDimension* implementation, bool acrossIsZero, TextOffsetInfo& info,
                                        const OdDgDimension* dimension) const {
    // Clearing first lets a caller reuse one info: an elbow length from an earlier read does not
    // survive an option without an elbow.
    info = TextOffsetInfo();
    if (!implementation) return;
    const OdDgDimOptionPtr option = implementation->getOption(14);
    if (!option) return;
    const auto* offset = dynamic_cast<const OdDgDimOptionOffset*>(option.get());
    if (!offset) throw OdError_NotThatKindOfClass(option->isA()->name(), OdString(u"OdDgDimOptionOffset"));
    // The automatic leader has no known place in the info linkage: it reads as for a dimension
    // without the linkage.
    info.autoLeader = false;
    // With autoLeader false, the text counts as moved off the line exactly when its across offset
    // is not zero.
    info.active = info.autoLeader || !acrossIsZero;
    info.leaderKind = offset->getLeaderForm();
    info.leaderTerminatorKind = offset->getTerminator();
    info.leaderAlignment = offset->getTextSide();
    if (offset->getLeaderLength()) {
        // The elbow length is the info linkage's second distance (kept in the model's units, the
        // first being the ordinates' start value).
        const double elbow = dimension && implementation->hasElbowLength() ? dimension->getInfoDistance2() : minLeader;
        info.elbowLength = std::isfinite(elbow) ? elbow : minLeader;
    }
}

// The fit has to be decided before this call, since its inside flags choose both the leader and
// the justified place. readTextOffset has to have filled info as well.
OdUInt32 LinearDimDrawState::settleTextOffsets(OdUInt32 J, double L, double symbolWidth, bool horizontalVariant,
                                               bool keepTextShift, SegmentFit& fit, TextOffsetInfo& info, double& along,
                                               double& across, const LeaderPlacer& placeLeader) {
    if (!info.active) across = 0;
    bool automatic = false;
    bool placed = false;
    // Manual text keeps its stored offsets unless placeLeader changes them.
    if (info.active && J == 0) {
        if (placeLeader) placeLeader(false, along, across);
        placed = true;
    } else if (info.active && info.autoLeader && J != 0 && !fit.textInside) {
        if (placeLeader) placeLeader(true, along, across);
        // Clearing the justification keeps the step below from overwriting the place the leader
        // just gave the text, and the return value tells the caller so.
        J = 0;
        automatic = true;
        placed = true;
    } else if (info.active && info.autoLeader && J != 0) {
        info.active = false;
    }
    // Text that stands off the line with a leader is no longer lifted above or beside the line, so
    // its location falls back to in the line.
    if (placed || (info.active && !info.autoLeader && J != 0)) {
        textLocation = 0;
        if (horizontalVariant && !keepTextShift) textShift = 0;
    }
    if (J != 0 && !automatic) justifiedTextOffset(J, L, symbolWidth, fit.textInside, fit.terminatorsInside, along);
    // Manual text without a leader is tied to the dimension by extending the line to it. With one,
    // the leader does that, and neither the extension nor the shift applies.
    if (J == 0) {
        if (!info.active) {
            fit.extendToText = true;
        } else {
            fit.extendToText = false;
            textShift = 0;
        }
    }
    return J;
}

LinearDimDrawState& initDrawState(LinearDimDrawState& state, const LinearDimSettings& s, double textWidth,
                                  double textHeight, const OdGePoint3d& A, const OdGePoint3d& B,
                                  const OdGeVector3d& xAxis) {
    state.preferInsideNoLine = s.fitFlag1;
    state.preferInside = s.fitFlag2;
    state.textLocation = s.textLocation;
    state.fitMode = s.fitMode;
    state.minLeader = s.sizes.minLeader;
    state.termWidth = s.sizes.terminatorWidth;
    state.termHeight = s.sizes.terminatorHeight;
    // A text measured as no finite size takes no room (it draws nothing either).
    state.textHeight = finiteOr0(textHeight);
    state.textWidth = finiteOr0(textWidth);
    state.textMargin = s.sizes.textMargin;
    state.textLift = s.sizes.textLift;
    state.horizontalText = s.horizontalText;
    state.textShift = s.textShiftFactor * textHeight;
    state.verticalText = false;
    state.explicitMinLeader = s.sizes.explicitMinLeader;
    // Has to follow the reading of termWidth. The derived leader replaces whatever minLeader the
    // sizes hold.
    if (!state.explicitMinLeader) state.minLeader = 2 * state.termWidth;
    // Embedded text asked for above the line goes into it instead and loses preferInside;
    // preferInsideNoLine stays as read.
    if (state.textLocation == 1 && s.embeddedText) {
        state.textLocation = 0;
        state.preferInside = false;
    }
    // These values are set before the angle is looked at because textSpanAlongLine leaves an
    // output alone when it finds no intersection for it.
    state.textLen = state.textWidth;
    state.marginBefore = state.marginAfter = state.textMargin;
    if (state.horizontalText) {
        const OdGeVector3d v = unitOr(B - A, OdGeVector3d(1, 0, 0));
        double a = unitOr(xAxis, OdGeVector3d(1, 0, 0)).angleTo(v);
        if (!std::isfinite(a)) a = 0;
        // The direction along the line does not matter for the span, so the angle is folded to 0
        // to pi/2, the range textSpanAlongLine expects: 150 degrees becomes 30.
        if (a > kPi / 2) a = kPi - a;
        textSpanAlongLine(state.textWidth, state.textHeight, s.symbologyWidth, state.textMargin, a, state.textLen,
                          state.marginBefore, state.marginAfter);
    } else {
        // Aligned text takes its width and a margin on both sides: width 4 and margin 0.5 give 5.
        state.textLen = state.textWidth + 2 * state.textMargin;
    }
    // Has to come after textLen is known, since mode 2 compares the segment with it. The flags are
    // swapped so that variant() picks the vertical layout.
    if (s.textFitMode == 1 || (s.textFitMode == 2 && A.distanceTo(B) < state.textLen)) {
        state.horizontalText = false;
        state.verticalText = true;
    }
    state.valid = true;
    return state;
}

LinearDimDrawState& initDrawState(LinearDimDrawState& state, const OdDgDimension* dimension,
                                  const EDimension* implementation, OdDgDimTextDrawPtr text, const OdGePoint3d& A,
                                  const OdGePoint3d& B, const OdGeVector3d& xAxis) {
    if (!text || !dimension) {
        // Clearing `valid` is enough: variant() then gives kNone and drawSegment draws nothing.
        state.valid = false;
        return state;
    }
    const LinearDimSettings settings = readLinearDimSettings(dimension, implementation);
    const double width = text->getWidth(false);
    const double height = text->getHeight(false);
    // Both sizes are measured by now, so this reference to the text can go before the state is
    // filled.
    text.reset();
    return initDrawState(state, settings, width, height, A, B, xAxis);
}

namespace {

// Where the line through c with direction d meets x = k (vertical) or y = k; false when parallel.
bool meetVertical(const OdGePoint2d& c, const OdGeVector2d& d, double k, OdGePoint2d& p) {
    // The direction is a unit vector, so this compares a cosine with the tolerance. It also
    // catches pi/2, whose computed cosine is tiny but not zero, and so avoids a huge quotient.
    if (std::fabs(d.x) <= kLinearTolerance) return false;
    const double t = (k - c.x) / d.x;
    p = OdGePoint2d(k, c.y + t * d.y);
    return true;
}
bool meetHorizontal(const OdGePoint2d& c, const OdGeVector2d& d, double k, OdGePoint2d& p) {
    if (std::fabs(d.y) <= kLinearTolerance) return false;
    const double t = (k - c.y) / d.y;
    p = OdGePoint2d(c.x + t * d.x, k);
    return true;
}

}  // namespace

bool textSpanAlongLine(double width, double height, double symbologyWidth, double margin, double angle, double& textLen,
                       double& marginBefore, double& marginAfter) {
    // The line runs through the middle of the text box, which has its corner at the origin.
    // Shifting the box would not change the spans, as they are distances between parallel edges
    // cut by one line.
    const OdGePoint2d c(width / 2, height / 2);
    const OdGeVector2d d(std::cos(angle), std::sin(angle));
    // Does the line meet the left edge x = 0 between y = 0 and y = height?
    OdGePoint2d left;
    // A line flatter than the box's diagonal leaves through the left and right edges, a steeper
    // one through the bottom and top. For a box of 4 by 2 the change comes at about 26.6 degrees;
    // a line through the corner counts as flat.
    const bool sides =
        meetVertical(c, d, 0.0, left) && left.y >= -kLinearTolerance && left.y <= height + kLinearTolerance;
    if (sides) {
        OdGePoint2d p1, p2, p3;
        const bool h1 = meetVertical(c, d, 0.0, p1);
        // Flat case: textLen is (width + 2 * margin) / cos(angle). At angle 0, width 4 and margin
        // 0.5 give 5, the same as aligned text. marginAfter is not written here and keeps the
        // caller's value.
        const bool h2 = meetVertical(c, d, width + 2 * margin, p2);
        const bool h3 = meetVertical(c, d, margin, p3);
        if (h1) {
            if (h3) marginBefore = (p3 - p1).length();
            if (h2) textLen = (p2 - p1).length();
        }
        return h1 && h2 && h3;
    }
    OdGePoint2d p1, p2, p3, p4;
    const bool h1 = meetHorizontal(c, d, 0.0, p1);
    // Steep case: textLen is (height + 2 * margin) / sin(angle). At a right angle, height 2 and
    // margin 0.5 give 3, with marginAfter 0.5 and marginBefore half the symbology width.
    const bool h2 = meetHorizontal(c, d, height + 2 * margin, p2);
    const bool h3 = meetHorizontal(c, d, height + margin, p3);
    const bool h4 = meetHorizontal(c, d, height + margin + symbologyWidth / 2, p4);
    if (h3 && h4) marginBefore = (p4 - p3).length();
    if (h1 && h2) textLen = (p2 - p1).length();
    if (h3 && h2) marginAfter = (p2 - p3).length();
    return h1 && h2 && h3 && h4;
}

}  // namespace dgn::dimlin
