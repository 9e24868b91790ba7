#pragma once
// Multilines (type 36): a work line of vertices along which parallel profile lines run at fixed
// offsets, each with its own symbology, closed off by a start and an end cap and marked at
// interior vertices by a joint line. A vertex may carry breaks that hide chosen profile lines
// over a stretch of the segment after it.
//
// Element data after the display header (little-endian):
//   start and end cap angles (doubles), a kept word, point count (u16), a kept byte (written as
//   3), profile count (u8), a kept byte, total break count (u8, recomputed), flags (u16: bit 0
//   closed, bit 15 justified), three kept bytes, justification (u8), a kept double, the style
//   handle (u64), a kept double, three cap symbologies of five words (start, end, middle) and
//   three kept words, the z axis (three doubles); then 32 bytes a profile (offset, a kept word,
//   five symbology words), 40 a point (x, y, z, a kept word, first break index and break count
//   (u16 each, recomputed), two kept words), and 32 a break (mask, flags, offset, length, a kept
//   double) for each point in turn.
// A symbology is five words: flags, line style, weight, colour, level. Counts are never trusted
// beyond what the record holds; breaks that cannot be read leave the multiline without breaks.
//
// Per-line line style scales and widths come from line style modification linkages (31225) with
// the multiline flag: 35 entries, 0-31 the profiles, 32 the start cap, 33 the end cap, 34 the
// joint lines.

#include <memory>
#include <vector>

#include "cadkit/gi_drawable.h"
#include "elements.h"
#include "../elements/symbology_references.h"

namespace dgn::mline {
constexpr OdUInt32 kUseStyle = 0x10000, kUseWeight = 0x20000, kUseColor = 0x40000, kCapInnerArcs = 0x80000,
                   kCapOuterArc = 0x100000, kCapLine = 0x200000, kFlag22 = 0x400000, kFlag23 = 0x800000,
                   kCapColorFromProfiles = 0x1000000, kFlag31 = 0x80000000u;
// The bits a profile keeps, and the ten named bits of a cap.
constexpr OdUInt32 kProfileBits =
    kUseStyle | kUseWeight | kUseColor | kFlag22 | kFlag23 | kCapColorFromProfiles | kFlag31;
constexpr OdUInt32 kCapBits = kProfileBits | kCapInnerArcs | kCapOuterArc | kCapLine;
constexpr OdUInt32 kBreakToSegmentEnd = 0x4000, kBreakFromSegmentStart = 0x8000;
constexpr OdUInt32 kMaxPoints = 255, kMaxBreaks = 65535;
constexpr int kLineEntries = 35, kStartCapEntry = 32, kEndCapEntry = 33, kJointEntry = 34;
constexpr OdUInt16 kClosedFlag = 0x0001, kJustifiedFlag = 0x8000;
constexpr OdResult kLimit = static_cast<OdResult>(28);
}  // namespace dgn::mline

// ---- value records ----

// MultilineSymbology and MultilineProfile are shared with the multiline styles.
#include "../tables/multiline_style.h"

struct MultilineBreak {
    OdUInt32 flags = 0;
    OdUInt32 mask = 0;
    double offset = 0;
    double length = 0;
    bool operator==(const MultilineBreak&) const = default;
};

struct MultilinePoint {
    OdGePoint3d point;
    std::vector<MultilineBreak> breaks;
};

// ---- implementation ----

// Five symbology words with their flag accessors (setters: 1 sets, anything else clears).
class EMultiLineElem {
public:
    OdInt32 getStyle() const { return static_cast<OdInt32>(words[1]); }
    OdInt32 getWeight() const { return static_cast<OdInt32>(words[2]); }
    OdUInt32 getColor() const { return words[3]; }
    OdUInt32 getLevel() const { return words[4]; }
    void setStyle(OdInt32 v) { words[1] = static_cast<OdUInt32>(v); }
    void setWeight(OdInt32 v) { words[2] = static_cast<OdUInt32>(v); }
    void setColor(OdUInt32 v) { words[3] = v; }
    void setLevel(OdUInt32 v) { words[4] = v; }
    int getBit(OdUInt32 bit) const { return (words[0] & bit) ? 1 : 0; }
    void setBit(OdUInt32 bit, int value) { words[0] = value == 1 ? words[0] | bit : words[0] & ~bit; }
    MultilineSymbology symbology() const;
    OdUInt32 words[5] = {0, 0, 0, 0, 0};
};

class EMultiLineSegment : public EMultiLineElem {
public:
    double offset = 0;
    OdUInt32 kept = 0;
};

class EMultiLineBreak {
public:
    bool isLineBroken(OdUInt32 line) const { return line < 32 && ((mask >> line) & 1u); }
    void setLineBroken(OdUInt32 line, bool on) {
        if (line < 32) mask = on ? mask | (1u << line) : mask & ~(1u << line);
    }
    OdUInt32 mask = 0;
    OdUInt32 flags = 0;
    double offset = 0, length = 0, extra = 0;
};

class EMultiLinePoint {
public:
    // 28 when the point holds 65,535 breaks.
    OdResult addBreak(const EMultiLineBreak& b);
    double x = 0, y = 0, z = 0;
    OdUInt32 kept = 0;
    OdUInt16 firstBreak = 0, breakCount = 0;
    OdUInt32 kept2 = 0, kept3 = 0;
    std::vector<EMultiLineBreak> breaks;
};

class LineModificationTable;
typedef std::shared_ptr<LineModificationTable> LineModificationTablePtr;

class EMultiLine : public CDGElementGeneral {
public:
    EMultiLine();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // The base's linkages, then the line modification table rebuilt from the 31225 linkages.
    OdResult readLinkageData(OdDgFiler* filer) override;
    // A changed table written back into linkages first.
    void writeLinkageData(OdDgFiler* filer) override;
    // Offsets, coordinates, break offsets and lengths times the factor; then the base's scaling.
    OdResult scaleBy(double factor) override;
    // Points transformed, offsets and breaks scaled by the matrix's largest column length; the z
    // axis turned with the matrix (negated for a mirroring one), so profiles keep their side.
    OdResult transformBy(const OdGeMatrix3d& xform) override;

    OdResult setStartCapAngle(double angle);
    OdResult setEndCapAngle(double angle);
    bool isClosed() const { return (flags & dgn::mline::kClosedFlag) != 0; }
    bool isOffsetJustified() const { return (flags & dgn::mline::kJustifiedFlag) != 0; }
    // 28 when the profile count modulo 16 is 15.
    OdResult addProfile(const EMultiLineSegment& profile);
    // 28 when the count is exactly 255.
    OdResult addPoint(const EMultiLinePoint& point);
    void updateCounts() const;
    // The table, or one built from the element's linkages for the call.
    LineModificationTablePtr lineModifications() const;
    // The element's own references, the style's handle, then for the start, end and middle caps
    // and each profile the line style it uses (when it uses its own) and its level.
    void collectSymbologyReferences(dgn::SymbologyReferenceCollector& collector);
    // After a copy into another design: the element's own references, the style handle, and for
    // each cap and profile the line style and colour it uses of its own and its level.
    void translateSymbologyIds(const dgn::SymbologyReferenceMap& map);

    double startCapAngle = 0, endCapAngle = 0;
    OdInt32 keptA = 0;
    mutable OdUInt16 pointCount = 0;
    mutable OdUInt8 keptB = 0;
    mutable OdUInt8 profileCount = 0;
    OdUInt8 keptC = 0;
    mutable OdUInt8 totalBreaks = 0;
    OdUInt16 flags = 0;
    OdUInt8 keptD[3] = {0, 0, 0};
    OdUInt8 justification = 0;
    double keptE = 0;
    OdUInt64 styleHandle = 0;
    double keptF = 0;
    EMultiLineElem caps[3];  // start, end, middle
    OdUInt32 keptG[3] = {0, 0, 0};
    OdGeVector3d zAxis = OdGeVector3d(0, 0, 1);
    std::vector<EMultiLineSegment> profiles;
    mutable std::vector<EMultiLinePoint> points;
    LineModificationTablePtr modifications;
};

// Scales and widths of the 35 lines; widths are carried, not drawn.
class LineModificationTable {
public:
    LineModificationTable();
    // The entries from the linkages with the multiline flag, in order (a later one wins); line
    // numbers of 35 and above are ignored. OdError 63 for an object of another class.
    void read(const OdDgAttributeLinkagePtrArray& linkages);
    // Only when changed: the element's 31225 linkages replaced by one a line that is not at its
    // defaults.
    void write(CDGElementGeneral& element);
    // The profile's scale (1 past 31).
    double profileScale(OdUInt32 profile) const { return profile < 32 ? scale[profile] : 1.0; }
    double scale[dgn::mline::kLineEntries];
    double width[dgn::mline::kLineEntries];
    bool changed = false;
};

// ---- public class ----

class OdDgMultiline : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgMultiline, ELEM)
    DGN_ELEMENT_PAIR(36, 0)
    // Every setter runs the write check first.
    double getStartCapAngle() const { return data()->startCapAngle; }
    double getEndCapAngle() const { return data()->endCapAngle; }
    // Folded into [-2π, 2π].
    void setStartCapAngle(double angle);
    void setEndCapAngle(double angle);
    bool isClosed() const { return data()->isClosed(); }
    void setClosed(bool closed);
    OdUInt64 getStyleHandle() const { return data()->styleHandle; }
    void setStyleHandle(OdUInt64 handle);
    OdGeVector3d getZAxis() const { return data()->zAxis; }
    void setZAxis(const OdGeVector3d& axis);
    OdUInt8 getJustification() const { return data()->justification; }
    void setJustification(OdUInt8 value);
    bool isOffsetJustified() const { return data()->isOffsetJustified(); }
    void setOffsetJustified(bool on);
    OdUInt32 getProfileCount() const;
    OdUInt32 getPointCount() const;
    void removeAllProfiles();
    void removeAllPoints();
    void getStartCap(MultilineSymbology& out) const { load(data()->caps[0], out); }
    void getEndCap(MultilineSymbology& out) const { load(data()->caps[1], out); }
    void getMiddleCap(MultilineSymbology& out) const { load(data()->caps[2], out); }
    void setStartCap(const MultilineSymbology& s);
    void setEndCap(const MultilineSymbology& s);
    void setMiddleCap(const MultilineSymbology& s);
    // OdError 5 for an index not below the count.
    void getProfile(OdUInt32 index, MultilineProfile& out) const;
    // OdError 5 when the implementation refuses (past 15 profiles).
    void addProfile(const MultilineProfile& profile);
    // OdError 28 for an index not below the count.
    void getPoint(OdUInt32 index, MultilinePoint& out) const;
    // OdError 28 past 255 points; 5 for a point of more than 65,535 breaks.
    void addPoint(const MultilinePoint& point);
    // A line's line style scale (entries 0-34), kept as a modification linkage when the element
    // is written; 28 (OdError) for an entry past 34.
    void setLineStyleScale(OdUInt32 entry, double scale);

    OdDgElementPtr convertTo2d() const;
    OdDgElementPtr convertTo3d() const;
    // Profile lines with their breaks, fills, caps, joints, thick outlines, patterns.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    // Lines, line strings and arcs of what the drawing draws; 153 for a multiline that draws
    // nothing.
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    OdResult doTransformBy(const OdGeMatrix3d& xform) override;
    EMultiLine* data() const { return static_cast<EMultiLine*>(impl()); }

private:
    static void load(const EMultiLineElem& from, MultilineSymbology& out);
};
typedef OdSmartPtr<OdDgMultiline> OdDgMultilinePtr;

namespace dgn::mline {
// The joint (mitre) vector at c between p and q about the normal n: the unit vector left of the
// travel on a straight line, along the corner's bisector at 1 / cos(half the turn), at most 100.
OdGeVector3d jointVector(const OdGePoint3d& p, const OdGePoint3d& c, const OdGePoint3d& q, const OdGeVector3d& n);
// The profile offsets after the justification shift, and the profile indices by ascending
// offset (equal offsets keep the lower index first).
void offsetsAndOrder(const EMultiLine& e, std::vector<double>& offsets, std::vector<int>& order);
}  // namespace dgn::mline

namespace dgn {

// A cap angle folded into [-2π, 2π] by whole turns (values inside stay as they are).
double foldCapAngle(double angle);

// The closed polygon of the band between two profiles (equal indices: the whole multiline): one
// side along the vertices, the other back, closed on the first point. Empty when the multiline
// has no plane normal, fewer than 2 vertices or profiles, a profile index past the count, or a
// band no wider than 1e-10. OdError 63 for an element that is no multiline.
void buildMultilineBandOutline(OdGePoint3dArray& out, const OdDgElement* element, double tolerance,
                               OdUInt32 firstProfile, OdUInt32 secondProfile);

}  // namespace dgn
