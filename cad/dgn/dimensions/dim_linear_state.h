#pragma once
// The drawing state of one dimension-line segment of the linear, radius and diameter kinds: the
// settings the segment drawing reads (sizes, text box, fit mode and flags), the fit decision
// (text and terminators inside or outside the extension lines), the place of justified text, the
// leader settings of text moved off the line, the readability flip of text directions and the
// terminator kinds of a segment.
//
// A state lives for one segment: initDrawState fills it right before drawSegment and the caller
// drops it afterwards. drawSegment picks one of three layouts (horizontal, aligned or vertical
// text); the layouts are drawn by the segment area (dim_segments.h).
//
// Lengths are in the dimension's working units (the units of its points). A length or angle
// within 1e-10 of zero counts as zero.

#include <functional>

#include "cadkit/ge_basic.h"
#include "dimensions/dim_segment_numbering.h"
#include "dimensions/dim_text_draw.h"
#include "dimensions/dimension.h"

class OdGiWorldDraw;

namespace dgn::dimlin {

constexpr double kLinearTolerance = 1e-10;

// What the fit decision settles for a segment, with the presets the layouts start from
// (SegmentFit::preset).
struct SegmentFit {
    bool textInside = true;                       // the text stands between the extension lines
    bool terminatorsInside = true;                // inside pointing outward; false: outside pointing inward
    bool joinLine = false;                        // the line is drawn between outside terminators too
    bool extendToText = true;                     // the line is continued to text standing outside
    bool outsideTerminatorsForOuterText = false;  // text outside forces the terminators outside
    bool outerLeaders = true;                     // outside terminators get their minLeader pieces
    bool innerStubs = false;                      // inside terminators, text outside: stubs instead of the line

    // The presets: joinLine from bit 0 of the dimension's first flag word.
    static SegmentFit preset(bool joinLineFlag) {
        SegmentFit f;
        f.joinLine = joinLineFlag;
        return f;
    }
};

// The leader settings of text moved off the line (all zero without an offset option).
struct TextOffsetInfo {
    double elbowLength = 0.0;          // horizontal elbow next to the text, 0 without one
    bool textBeforeMiddle = false;     // the text lies towards start from the segment's middle
    bool textLeftOfLeader = false;     // the text's right end is at the leader's end
    bool active = false;               // the text is placed off the line with a leader
    bool autoLeader = false;           // justified text that does not fit goes off the line
    OdInt32 leaderKind = 0;            // 1 straight line, 2 quarter ellipse, 3 fitted curve
    OdInt32 leaderTerminatorKind = 0;  // terminator where the leader meets the line
    OdInt32 leaderAlignment = 0;       // 0 automatic, 1 text on the left, 2 text on the right
};

// The inputs of one segment, in world coordinates.
struct SegmentInput {
    OdGePoint3d start, end;      // the two ends, on the two extension lines
    OdGeVector3d N;              // the dimension plane's normal
    OdGeVector3d U;              // extension-line direction towards the line (y axis when zero)
    OdGeVector3d X, Y;           // the view's axes in the dimension plane; X decides reading
    OdUInt32 justification = 2;  // 0 manual, 1 left, 2 and 3 centre, 4 right
    double along = 0.0;          // stored offset of the text span from start (manual text)
    double across = 0.0;         // stored offset of the text off the line
    bool allowOutsideTerminators = true;
    bool firstSegment = true;
    bool hasNextSegment = false;
};

// The segment's length and unit directions: D from start to end (the x axis for coincident
// ends), U normalised (the y axis when zero).
struct SegmentFrame {
    double length = 0.0;
    OdGeVector3d D{1, 0, 0};
    OdGeVector3d U{0, 1, 0};
};
SegmentFrame segmentFrame(const SegmentInput& segment);

// The settings of a dimension the state is filled from. readLinearDimSettings takes them from the
// dimension; tests and callers with settings of their own fill it directly. The fit mode, the two
// fit flags and the text shift factor have no place of their own in the dimension's info linkage
// yet: they read as for a dimension without the linkage (0, false, false, 0).
struct LinearDimSettings {
    bool fitFlag1 = false;      // prefer inside, leaving the line out when short
    bool fitFlag2 = false;      // prefer inside
    OdUInt32 textLocation = 0;  // 0 in the line, 1 above, 2 outer side, 3 upper side in the view
    OdInt32 fitMode = 0;
    OdUInt32 fitOverride = 0;  // bits 21-22 of the first flag word
    OdUInt32 textFitMode = 0;  // bits 24-25 of the second flag word
    double textShiftFactor = 0.0;
    bool horizontalText = false;  // bit 10 of the first flag word
    bool embeddedText = false;    // bit 9 of the first flag word
    bool joinLine = false;        // bit 0 of the first flag word
    OdDgDimSizes sizes;
    double symbologyWidth = 0.0;  // the text symbology's width
};
LinearDimSettings readLinearDimSettings(const OdDgDimension* dimension, const EDimension* implementation);

// Whether the dimension has the offset option; one of another class throws, so that a kind checks
// it before it draws anything and the draw entry skips the whole dimension.
bool hasOffsetOption(const OdDgDimension* dimension);

// The sizes and the text symbology as the drawing takes them: a length that is no finite number
// (a program can set one) counts as 0, so that nothing drawn from it ends nowhere.
void readDrawingSizes(const OdDgDimension* dimension, OdDgDimSizes& sizes);
void readDrawingTextSymbology(const OdDgDimension* dimension, OdDgDimTextSymbology& symbology);

// The terminator kinds of one segment (0 draws nothing).
struct SegmentTerminators {
    OdUInt32 start = 0;
    OdUInt32 end = 0;
};
// start: the start kind, replaced by the first kind on the first segment, by the joint kind on
// later ones, when that is not 0; end: the end kind, 0 when a next segment draws the joint.
SegmentTerminators segmentTerminators(OdUInt32 startKind, OdUInt32 endKind, OdUInt32 firstKind, OdUInt32 jointKind,
                                      bool firstSegment, bool hasNextSegment);
SegmentTerminators segmentTerminators(const EDimension* implementation, bool firstSegment, bool hasNextSegment);

// V reversed when it reads leftwards (or straight down) in the view of x axis X and normal N.
bool needsReadabilityFlip(const OdGeVector3d& V, const OdGeVector3d& X, const OdGeVector3d& N);

// The layout a segment is drawn with.
enum class SegmentVariant { kNone, kHorizontalText, kAlignedText, kVerticalText };

struct LinearDimDrawState {
    bool horizontalText = false;
    bool verticalText = false;
    bool preferInsideNoLine = false;
    bool preferInside = false;
    bool valid = false;
    bool explicitMinLeader = false;
    OdUInt32 textLocation = 0;
    OdInt32 fitMode = 0;
    double minLeader = 0.0;
    double termWidth = 0.0;
    double termHeight = 0.0;
    double textWidth = 0.0;
    double textHeight = 0.0;
    double textMargin = 0.0;
    double textLift = 0.0;
    double textLen = 0.0;
    double marginBefore = 0.0;
    double marginAfter = 0.0;
    double textShift = 0.0;

    SegmentVariant variant() const;

    // Draws the segment with the layout its flags select; nothing (the text still released)
    // without a valid state, a text, the dimension, the implementation or the world draw.
    void drawSegment(const OdDgDimension* dimension, EDimension* implementation, OdGiWorldDraw* draw,
                     const SegmentInput& segment, OdDgDimTextDrawPtr text);
    // The three layouts (dim_segments.cpp).
    void drawSegmentHorizontalText(const OdDgDimension* dimension, EDimension* implementation, OdGiWorldDraw* draw,
                                   SegmentInput segment, OdDgDimTextDrawPtr text);
    void drawSegmentAlignedText(const OdDgDimension* dimension, EDimension* implementation, OdGiWorldDraw* draw,
                                SegmentInput segment, OdDgDimTextDrawPtr text);
    void drawSegmentVerticalText(const OdDgDimension* dimension, EDimension* implementation, OdGiWorldDraw* draw,
                                 SegmentInput segment, OdDgDimTextDrawPtr text);

    // The fit decision for a segment of `length`: fit (preset by the caller) updated in place;
    // an override of 1-3 replaces fitMode. The override, the stored fit mode and the text fit mode
    // are separate values: only the override changes fitMode here.
    void decideFit(OdUInt32 fitOverride, double length, bool textNearLine, bool horizontalVariant, SegmentFit& fit);
    // Where justified text's span begins, from start along the line; other justifications leave
    // `along` alone.
    void justifiedTextOffset(OdUInt32 justification, double length, double symbolWidth, bool textInside,
                             bool terminatorsInside, double& along) const;
    // The leader settings of option 14 (zero without one). An option 14 of another class throws
    // the kit's not-that-kind-of-class error, which skips the dimension at the draw entry. The
    // elbow is the info linkage's elbow length, in the dimension's units, when it holds one and
    // `dimension` is given, else minLeader.
    void readTextOffset(const EDimension* implementation, bool acrossIsZero, TextOffsetInfo& info,
                        const OdDgDimension* dimension = nullptr) const;

    // The along and across offsets of the horizontal and aligned layouts. placeLeader puts the
    // text off the line (automatic: the fit found the text outside); it may change along and
    // across. Returns the justification left (0 after an automatic leader).
    using LeaderPlacer = std::function<void(bool automatic, double& along, double& across)>;
    OdUInt32 settleTextOffsets(OdUInt32 justification, double length, double symbolWidth, bool horizontalVariant,
                               bool keepTextShift, SegmentFit& fit, TextOffsetInfo& info, double& along, double& across,
                               const LeaderPlacer& placeLeader);
};

// Fills state for the segment from A to B with xAxis the text's horizontal direction; marks it
// invalid (and writes nothing else) without a text or dimension. Releases the text.
LinearDimDrawState& initDrawState(LinearDimDrawState& state, const OdDgDimension* dimension,
                                  const EDimension* implementation, OdDgDimTextDrawPtr text, const OdGePoint3d& A,
                                  const OdGePoint3d& B, const OdGeVector3d& xAxis);
// The same from settings and text sizes already read.
LinearDimDrawState& initDrawState(LinearDimDrawState& state, const LinearDimSettings& settings, double textWidth,
                                  double textHeight, const OdGePoint3d& A, const OdGePoint3d& B,
                                  const OdGeVector3d& xAxis);

// The length of the dimension line that horizontal text of that box needs when the line is turned
// by angle (0 to pi/2) from the text: textLen, marginBefore and marginAfter as far as found (an
// output not found keeps its value). True when every intersection was found.
bool textSpanAlongLine(double width, double height, double symbologyWidth, double margin, double angle, double& textLen,
                       double& marginBefore, double& marginAfter);

}  // namespace dgn::dimlin
