// Multilines: the geometry (kept vertices, the closed wrap, profile order and justification,
// joint vectors, cap shifts, visible stretches, caps and joints), the drawing, the explode into
// lines, line strings and arcs, the extents and the band outline.
//
// One walk serves the drawing and the explode: drawing it emits into the world draw with each
// line's symbology; exploding it (no world draw) collects each profile's stretches and makes the
// cap and joint elements at once, tolerances 1e-10 instead of the draw's deviation.

#include <algorithm>
#include <cmath>

#include "cadkit/ge_arcs.h"
#include "cadkit/path_policy.h"
#include "draw/context.h"
#include "draw/plot_style.h"
#include "geometry/arcs.h"
#include "geometry/multiline.h"
#include "geometry/support.h"
#include "linkages/point_style_linkages.h"
#include "tables/level.h"

using namespace dgn::mline;

namespace {

// Lengths and distances at or below this count as zero throughout. It is also the vertex tolerance
// when there is no world draw.
constexpr double kTol = 1e-10;

// A vector no longer than kTol comes back unchanged rather than divided by almost nothing, so a
// zero vector stays zero and a caller cannot count on length 1.
OdGeVector3d unit(const OdGeVector3d& v) {
    const double l = v.length();
    return l > kTol ? v / l : v;
}

OdGePoint3d pointOf(const EMultiLinePoint& p) { return OdGePoint3d(p.x, p.y, p.z); }

// The distance of q from p across the normal.
double across(const OdGeVector3d& n, const OdGePoint3d& p, const OdGePoint3d& q) {
    // With n of length 1 this drops the part of q - p that runs along n: two points that differ
    // only in height over the multiline's plane are at distance 0 and count as one vertex.
    return n.crossProduct(q - p).length();
}

}  // namespace

namespace dgn::mline {

// The vector from the vertex c which, multiplied by an offset, gives that profile's corner. It
// lies on the mitre and is stretched so that the profile keeps its distance from both segments.
// With n = (0,0,1), arriving along (1,0,0) and leaving along (0,1,0) gives (-1,1,0): offset 2
// lands at c + (-2,2,0), 2 away from both lines. Positive offsets lie left of the direction of
// travel when n points at the viewer.
OdGeVector3d jointVector(const OdGePoint3d& p, const OdGePoint3d& c, const OdGePoint3d& q, const OdGeVector3d& n) {
    OdGeVector3d a = c - p, b = q - c;
    // A missing side borrows the other one's direction. Callers use this at the ends of an open
    // line by passing the end point twice, which gives a vector square to the single segment.
    if (a.length() > kTol) {
        if (b.length() <= kTol) b = a;
    } else {
        a = b;
    }
    a = unit(a);
    b = unit(b);
    OdGeVector3d m = (a + b) * 0.5;
    // The line turns back on itself: the two directions cancel and their mean has no usable
    // direction, so one is made from the incoming segment and the normal.
    if (m.length() < 0.001) m = a.crossProduct(n);
    m = unit(m);
    const OdGeVector3d v = unit(n.crossProduct(m));
    // k is the cosine of the angle between the mitre and the square across the incoming segment;
    // dividing by it gives the stretch. The floor of 0.01 limits the stretch to 100 times the
    // offset, so that a very sharp corner cannot run off to infinity or divide by zero.
    double k = v.dotProduct(n.crossProduct(a));
    if (k < 0.01) k = 0.01;
    return v / k;
}

// The kept vertices (the closed wrap appended); false when fewer than 2 remain.
template <class Tol>
bool keptVertices(const EMultiLine& e, const OdGeVector3d& n, Tol tol, std::vector<OdUInt32>& kept) {
    // The first vertex is kept without a test, so kept[0] is 0 whenever the function returns true.
    kept.assign(1, 0);
    if (e.points.size() < 2) return false;
    OdGePoint3d last = pointOf(e.points[0]);
    for (OdUInt32 i = 1; i < e.points.size(); ++i) {
        const OdGePoint3d p = pointOf(e.points[i]);
        // The comparison is with the last kept vertex, not with the neighbour in the list. A run
        // of tiny steps is therefore not lost: with steps of 0.4 tolerances in one direction, the
        // third one (1.2) is kept.
        if (across(n, last, p) > tol(p)) kept.push_back(i), last = p;
    }
    if (kept.size() < 2) return false;
    if (e.isClosed()) {
        // A closed work line whose last vertex does not repeat the first is closed here, so that
        // the segment back to the first vertex is drawn like any other.
        const OdGePoint3d start = pointOf(e.points[0]);
        if (across(n, last, start) > tol(start)) kept.push_back(0), last = start;
        // Two more vertices follow the closing one, so that every corner has a neighbour on both
        // sides. A square with points 0 1 2 3 becomes 0 1 2 3 0 1 2; if point 4 repeats point 0 it
        // becomes 0 1 2 3 4 1 2. The first and last entries then serve only as directions, and the
        // corners between them give the four segments.
        const std::size_t size = kept.size();
        int appended = 0;
        // Each kept vertex differs from the one before it, so two turns always find two.
        for (std::size_t j = 0; appended < 2 && j < 2 * size + 2; ++j) {
            const OdUInt32 idx = kept[j % size];
            const OdGePoint3d p = pointOf(e.points[idx]);
            if (across(n, last, p) > tol(p)) kept.push_back(idx), last = p, ++appended;
        }
        if (appended < 2) return false;
    }
    return true;
}

// What every offset loses when the multiline is justified: the middle, the largest or the
// smallest of the offsets lo to hi; 0 unjustified or for another justification.
double justificationShift(const EMultiLine& e, double lo, double hi) {
    // Offsets 0 to 4 give a shift of 2 in case 1 (the band becomes -2 to 2), 4 in case 2 (-4 to 0)
    // and 0 in case 3 (0 to 4). lo and hi must be the extremes of all profiles, otherwise the band
    // moves off the work line differently from its neighbours.
    if (!e.isOffsetJustified()) return 0;
    switch (e.justification) {
        case 1: return (lo + hi) / 2;
        case 2: return hi;
        case 3: return lo;
        default: return 0;
    }
}

// Offsets after the justification shift, and the profile indices in ascending offset order.
void offsetsAndOrder(const EMultiLine& e, std::vector<double>& offsets, std::vector<int>& order) {
    // `offsets` stays in profile index order, because symbology, line modifications and break
    // masks go by that index; only `order` is sorted. Offsets 3, -1, 1 give the order 1, 2, 0, and
    // with justification 1 the shift is 1 and the offsets become 2, -2, 0.
    const std::size_t m = e.profiles.size();
    offsets.resize(m);
    order.resize(m);
    for (std::size_t k = 0; k < m; ++k) offsets[k] = e.profiles[k].offset, order[k] = static_cast<int>(k);
    for (std::size_t a = 0; a + 1 < m; ++a)
        for (std::size_t b = a + 1; b < m; ++b)
            if (offsets[std::size_t(order[b])] < offsets[std::size_t(order[a])]) std::swap(order[a], order[b]);
    // front() and back() below need at least one profile.
    if (m == 0) return;
    const double s = justificationShift(e, offsets[std::size_t(order.front())], offsets[std::size_t(order.back())]);
    // Subtracting one value from all offsets leaves their order as it is, so `order` needs no
    // second sort.
    for (double& o : offsets) o -= s;
}

}  // namespace dgn::mline

namespace {

// A line's symbology as the explode hands it to the elements it makes.
struct ExplodeSymbology {
    double scale = 1;
    OdUInt32 level = 0;
    OdInt32 style = 0;
    OdInt32 weight = 0;
    OdUInt32 color = 0;
    // Used for profiles only: a flat list of stretches, start and end in turn, so its size is
    // even. createExplodedPolylines chains them.
    std::vector<OdGePoint3d> points;
};

// A kept vertex with its profile corners. `point` supplies the breaks of the segment that leaves
// the vertex and can be another stored point than the one `at` was read from; see Walk::vertex.
// `profile` is indexed by profile, not by ascending offset.
struct Vertex {
    const EMultiLinePoint* point = nullptr;
    OdGePoint3d at;
    std::vector<OdGePoint3d> profile;
};

// Good for one run() only: the records, the outline sides, `made` and `box` are added to and not
// cleared. It keeps references to the element and its data, so it must not outlive them.
class Walk {
public:
    // A null draw selects the explode mode. makeElements matters only there: when false, the same
    // walk fills `box` and creates no elements, which is how the extents are found.
    Walk(const OdDgMultiline& element, OdGiWorldDraw* draw, bool makeElements)
        : ml_(element), e_(*element.data()), draw_(draw), make_(makeElements) {}

    // The drawing's result; the explode's elements are in `made`, what it covers in `box`.
    bool run();

    std::vector<OdDgElementPtr> made;
    OdGeExtents3d box;

private:
    bool exploding() const { return draw_ == nullptr; }
    double tolerance(const OdGePoint3d& p) const {
        return exploding() ? kTol : draw_->deviation(kOdGiMaxDevForCurve, p);
    }
    void profilePoints(Vertex& v, const OdGeVector3d& joint) const {
        v.profile.resize(offsets_.size());
        for (std::size_t k = 0; k < offsets_.size(); ++k) v.profile[k] = v.at + joint * offsets_[k];
    }
    void vertex(Vertex& v, std::size_t keptIndex) const {
        v.point = &e_.points[kept_[keptIndex]];
        v.at = pointOf(*v.point);
        // A closed work line's last vertex repeats the first one, whose breaks belong to the
        // segment leaving it: the repeat lends them when it holds none of its own.
        const OdUInt32 last = static_cast<OdUInt32>(e_.points.size() - 1);
        if (e_.isClosed() && kept_[keptIndex] == last && v.point->breaks.empty() &&
            across(n_, pointOf(e_.points[0]), v.at) <= kTol)
            v.point = &e_.points[0];
    }
    OdGePoint3d keptPoint(std::size_t i) const { return pointOf(e_.points[kept_[i]]); }

    void segment(const Vertex& s, const Vertex& t);
    void cap(int which, std::vector<OdGePoint3d>& r, const OdGePoint3d& p, const OdGePoint3d& q, bool skipDraw,
             bool skipShift);
    void joint(const std::vector<OdGePoint3d>& r);
    void capHalves(const EMultiLineElem& capElem, const std::vector<OdGePoint3d>& r, int which, bool arcs, int entry);

    // ---- symbology ----
    OdUInt32 levelEntry(const MultilineSymbology& s) const { return s.level ? s.level : e_.levelEntryId(); }
    OdDgElementId levelId(const MultilineSymbology& s) const;
    OdDgLevelTableRecordPtr levelRecord(const MultilineSymbology& s) const;
    void applyLevel(const MultilineSymbology& s);
    void applyColor(const MultilineSymbology& s);
    void applyStyle(const MultilineSymbology& s);
    void applyWeight(const MultilineSymbology& s);
    double resolveScale(double scale) const;
    OdUInt32 colorOf(const MultilineSymbology& s) const { return s.getUseColor() ? s.color : e_.colorIndex(); }
    ExplodeSymbology recordFor(const MultilineSymbology& s, double scale) const;

    // ---- output ----
    void line(const OdGePoint3d& a, const OdGePoint3d& b) {
        const OdGePoint3d pts[2] = {a, b};
        draw_->geometry().polyline(2, pts, nullptr, -1);
    }
    void arc(const OdGePoint3d& a, const OdGePoint3d& b, const OdGePoint3d& c) {
        draw_->geometry().circularArc(a, b, c, kOdGiArcSimple);
    }
    void addLineOrLineString(const ExplodeSymbology& s, const std::vector<OdGePoint3d>& pts);
    void addArcThroughPoints(const ExplodeSymbology& s, const OdGePoint3d& a, const OdGePoint3d& b,
                             const OdGePoint3d& c);
    // Also adds the element to `made`, so it comes last, after the geometry is set.
    void applyExplodeSymbology(OdDgGraphicsElement* element, const ExplodeSymbology& s);
    void createExplodedPolylines();

    const OdDgMultiline& ml_;
    const EMultiLine& e_;
    OdGiWorldDraw* draw_;
    bool make_;
    OdGeVector3d n_;
    // Indices into e_.points as keptVertices returns them; with a closed line some indices occur
    // twice.
    std::vector<OdUInt32> kept_;
    // Justified offsets by profile index; order_ holds the same indices by ascending offset, so
    // its front and back name the two outer profiles.
    std::vector<double> offsets_;
    std::vector<int> order_;
    LineModificationTablePtr table_;
    // When set, caps and joints are drawn after the segments they touch, so that the fill polygon
    // does not cover them.
    bool fill_ = false;
    OdCmEntityColor savedColor_;
    // One record for each profile index, made at the first segment that reaches it and marked in
    // built_; later segments only add points.
    std::vector<ExplodeSymbology> records_;
    std::vector<bool> built_;
    // The corners of the lowest and the highest profile along the whole walk, breaks ignored. They
    // are drawn only when the element has a thickness.
    std::vector<OdGePoint3d> low_, high_;
};

bool Walk::run() {
    // A multiline without a usable normal, two points or a profile counts as drawn, with nothing
    // emitted. An explode or extents call then finds `made` or `box` empty and reports that
    // itself.
    if (e_.zAxis.length() <= kTol || e_.points.size() < 2 || e_.profiles.empty()) return true;
    // The offsets are sorted and multiplied into points from here on; a NaN would compare false
    // with everything and spoil the order.
    for (const EMultiLineSegment& s : e_.profiles)
        if (!std::isfinite(s.offset)) {
            dgn::geo::warnElement(&ml_, "a profile offset is not a finite number; the multiline is not drawn");
            return true;
        }
    n_ = unit(e_.zAxis);
    // Held by pointer so that it can be ended before the patterns are drawn at the bottom; an
    // early return ends it as well.
    std::unique_ptr<OdDgContextSymbologyFix> fix;
    if (!exploding()) {
        fix = std::make_unique<OdDgContextSymbologyFix>(draw_->subEntityTraits(), false);
        fill_ = (draw_->subEntityTraits().drawFlags() & 0x8000u) != 0;
        savedColor_ = draw_->subEntityTraits().trueColor();
    }
    const bool closed = e_.isClosed();
    if (!keptVertices(
            e_, n_, [this](const OdGePoint3d& p) { return tolerance(p); }, kept_))
        return true;
    offsetsAndOrder(e_, offsets_, order_);
    table_ = e_.lineModifications();

    // The walk keeps two vertices at a time: a segment needs the finished corners of both its
    // ends, and the corner at `cur` needs the kept vertex after it, which is why the loop stops
    // one short of the last.
    Vertex first, prev, cur;
    if (!closed) {
        vertex(first, 0);
        profilePoints(first, jointVector(first.at, first.at, keptPoint(1), n_));
        // This must come before the segment: it moves the corners in first.profile to the cap
        // angle, and the segment starts from them. With a fill only the move happens here and the
        // drawing waits until the first polygon is out.
        cap(0, first.profile, first.at, keptPoint(1), fill_, false);
    }
    // Copied after the cap call so that prev has the shifted corners. For a closed line this is an
    // empty vertex, replaced at N == 1 before it is used.
    prev = first;
    const std::size_t count = kept_.size();
    for (std::size_t N = 1; N + 1 < count; ++N) {
        vertex(cur, N);
        profilePoints(cur, jointVector(keptPoint(N - 1), cur.at, keptPoint(N + 1), n_));
        // The first corner of a closed line has no segment leading to it yet; the segment that
        // ends there is drawn last, from the wrapped entries.
        if (closed && N == 1) {
            prev = cur;
            continue;
        }
        segment(prev, cur);
        // With a fill the order is segment, then the cap or joint at its start. The joint at its
        // end has to wait for the next segment, whose polygon would otherwise paint over it.
        // Without a fill the joint at the end is drawn at once.
        if (fill_) {
            if (N == 1)
                cap(0, prev.profile, prev.at, cur.at, false, true);
            else
                joint(prev.profile);
        }
        if (low_.empty()) {
            low_.push_back(prev.profile[std::size_t(order_.front())]);
            high_.push_back(prev.profile[std::size_t(order_.back())]);
        }
        low_.push_back(cur.profile[std::size_t(order_.front())]);
        high_.push_back(cur.profile[std::size_t(order_.back())]);
        if (!fill_) joint(cur.profile);
        prev = cur;
    }
    if (!closed) {
        const std::size_t L = count - 1;
        vertex(cur, L);
        const OdGePoint3d before = keptPoint(L - 1);
        profilePoints(cur, jointVector(before, cur.at, cur.at, n_));
        // The end cap likewise shifts cur.profile before the last segment uses it; with a fill it
        // is drawn by the second call below, which must not shift the corners again.
        cap(1, cur.profile, before, cur.at, fill_, false);
        segment(prev, cur);
        if (fill_) {
            // With only two kept vertices the loop above did not run, so the start cap is still to
            // be drawn here; otherwise the vertex before the last has a waiting joint.
            if (L - 1 == 0)
                cap(0, prev.profile, prev.at, cur.at, false, true);
            else
                joint(prev.profile);
            cap(1, cur.profile, before, cur.at, false, true);
        }
        if (low_.empty()) {
            low_.push_back(prev.profile[std::size_t(order_.front())]);
            high_.push_back(prev.profile[std::size_t(order_.back())]);
        }
        low_.push_back(cur.profile[std::size_t(order_.front())]);
        high_.push_back(cur.profile[std::size_t(order_.back())]);
    }
    if (exploding()) {
        // The stretches can be joined only now, when all segments have added theirs. Profile lines
        // therefore follow the caps and joints in `made`.
        createExplodedPolylines();
        return false;
    }
    // The outer sides are drawn again, this time with the normal. Thickness may be negative, hence
    // the two comparisons.
    if (e_.thickness() > kTol || e_.thickness() < -kTol) {
        if (closed && !low_.empty() && low_.front().distanceTo(low_.back()) > kTol) {
            low_.push_back(low_.front());
            high_.push_back(high_.front());
        }
        // The profiles, caps and joints have each set their own colour by now; the sides take the
        // colour that was current before the walk.
        draw_->subEntityTraits().setTrueColor(savedColor_);
        draw_->geometry().polyline(static_cast<OdInt32>(low_.size()), low_.data(), &n_, -1);
        draw_->geometry().polyline(static_cast<OdInt32>(high_.size()), high_.data(), &n_, -1);
        // An open band also gets its two ends, from the lowest to the highest profile; a closed
        // one has no ends.
        if (!closed && !low_.empty()) {
            const OdGePoint3d a[2] = {low_.front(), high_.front()}, b[2] = {low_.back(), high_.back()};
            draw_->geometry().polyline(2, a, &n_, -1);
            draw_->geometry().polyline(2, b, &n_, -1);
        }
    }
    fix.reset();
    return dgn::geo::drawPatterns(&ml_, draw_);
}

// ---- segments ----

void Walk::segment(const Vertex& s, const Vertex& t) {
    // Draws or records the profiles between two finished vertices. Each profile becomes a list of
    // on and off edges along the segment, to which the breaks stored at the start vertex are
    // added; counting through the sorted edges gives the visible stretches.
    const OdGeVector3d along = t.at - s.at;
    if (along.length() <= kTol) return;
    const OdGeVector3d d = unit(along);
    const std::size_t first = std::size_t(order_.front()), last = std::size_t(order_.back());
    // The polygon spans the outer profiles over the whole segment, so breaks cut the lines but not
    // the fill. It goes first so that the lines lie on top, and the fill type and colour are put
    // back for them.
    if (!exploding() && fill_ && dgn::isFillDisplayed(draw_)) {
        OdGiSubEntityTraits& traits = draw_->subEntityTraits();
        const OdGiFillType fillType = traits.fillType();
        const OdCmEntityColor color = traits.trueColor();
        traits.setFillType(kOdGiFillAlways);
        traits.setTrueColor(traits.secondaryTrueColor());
        const OdGePoint3d polygon[5] = {s.profile[first], s.profile[last], t.profile[last], t.profile[first],
                                        s.profile[first]};
        draw_->geometry().polygon(5, polygon);
        traits.setFillType(fillType);
        traits.setTrueColor(color);
    }
    const double savedScale = exploding() ? 1.0 : draw_->subEntityTraits().lineTypeScale();
    const std::size_t m = offsets_.size();
    // The on and off edges of each profile along the segment.
    struct Edge {
        double at;
        bool on;
    };
    std::vector<std::vector<Edge>> edges(m);
    std::vector<OdGePoint3d> base(m);
    double hi = 0, lo = 0;
    for (std::size_t k = 0; k < m; ++k) {
        // t0 is where this profile starts on that scale, often not 0 because of the mitre. After a
        // square left turn a profile with offset 2 starts at t0 = 2, one with offset -2 at -2.
        // base[k] is the profile's point for 0.
        const double t0 = (s.profile[k] - s.at).dotProduct(d);
        base[k] = s.profile[k] - d * t0;
        const double t1 = t0 + s.profile[k].distanceTo(t.profile[k]);
        edges[k] = {{t0, true}, {t1, false}};
        // The furthest end and the earliest start over all profiles, and never inside the vertex's
        // own 0. A break running to the segment's end or from its start uses them, so it also
        // covers the longest profile.
        hi = std::max(hi, t1);
        lo = std::min(lo, t0);
    }
    for (const EMultiLineBreak& b : s.point->breaks) {
        double from = b.offset, to = b.offset + b.length;
        if (b.flags == kBreakToSegmentEnd) to = hi;
        if (b.flags == kBreakFromSegmentStart) from = lo;
        // Bit k of the mask stands for profile index k, not for its place in offset order.
        // Profiles from index 32 on are not broken.
        for (std::size_t k = 0; k < m && k < 32; ++k)
            if ((b.mask >> k) & 1u) {
                edges[k].push_back({from, false});
                edges[k].push_back({to, true});
            }
    }
    for (std::size_t k = 0; k < m; ++k) {
        const MultilineSymbology symbology = e_.profiles[k].symbology();
        const double scale = table_->profileScale(static_cast<OdUInt32>(k));
        ExplodeSymbology* record = nullptr;
        if (exploding()) {
            // The pointer is taken after the resize, since growing records_ may move the records.
            if (records_.size() <= k) records_.resize(k + 1), built_.resize(k + 1, false);
            record = &records_[k];
            if (!built_[k]) *record = recordFor(symbology, scale), built_[k] = true;
        } else {
            applyLevel(symbology);
            applyColor(symbology);
            applyStyle(symbology);
            applyWeight(symbology);
            draw_->subEntityTraits().setLineTypeScale(resolveScale(scale));
        }
        // Stable, so that a profile's own edges stay ahead of break edges at the same place. When
        // a break ends exactly where the profile does, the profile is switched off first and the
        // break's end then only brings the count back to 0, with no stretch of zero length
        // started.
        std::stable_sort(edges[k].begin(), edges[k].end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
        // The line is visible while c is 1. A profile from 2 to 10 with a break from 3 to 7 gives
        // 2 on, 3 off, 7 on, 10 off: the stretches 2 to 3 and 7 to 10. The count may go below 0: a
        // break from 0 to 3 gives 0 off (-1), 2 on (0), 3 on (1), so the line starts at 3.
        // Overlapping breaks work the same way, and the line returns only when the last of them
        // has ended.
        int c = 0;
        OdGePoint3d from;
        for (const Edge& edge : edges[k]) {
            if (edge.on) {
                if (c == 0) from = base[k] + d * edge.at;
                ++c;
            } else {
                if (c == 1) {
                    const OdGePoint3d to = base[k] + d * edge.at;
                    if (record) {
                        record->points.push_back(from);
                        record->points.push_back(to);
                        box.addPoint(from), box.addPoint(to);
                    } else {
                        line(from, to);
                    }
                }
                --c;
            }
        }
    }
    if (!exploding()) draw_->subEntityTraits().setLineTypeScale(savedScale);
}

// ---- caps and joints ----

void Walk::cap(int which, std::vector<OdGePoint3d>& r, const OdGePoint3d& p, const OdGePoint3d& q, bool skipDraw,
               bool skipShift) {
    // A single profile has no width to cap. The return comes before the shift, so its ends also
    // stay square whatever the cap angle.
    if (r.size() < 2) return;
    const std::size_t first = std::size_t(order_.front()), last = std::size_t(order_.back());
    // A band narrower than the drawing's deviation gets neither cap nor shift; the explode has no
    // such limit.
    if (!exploding() && r[first].distanceTo(r[last]) < tolerance(r[first])) return;
    const double savedScale = exploding() ? 1.0 : draw_->subEntityTraits().lineTypeScale();
    const int entry = which == 0 ? kStartCapEntry : kEndCapEntry;
    if (!exploding()) draw_->subEntityTraits().setLineTypeScale(resolveScale(table_->scale[entry]));
    if (!skipShift) {
        const double angle = which == 0 ? e_.startCapAngle : e_.endCapAngle;
        // An angle of 0 would divide by a zero tangent, and a right angle needs no shift.
        if (std::sin(angle) != 0 && angle != 1.5707963267948966) {
            const OdGeVector3d d = unit(q - p);
            const double t = std::tan(angle);
            // Slides each corner along its own profile. At 45 degrees the tangent is 1: offset 2
            // moves 2 forward and offset -2 moves 2 back. Both caps are given the direction of
            // travel, so equal angles make parallel caps.
            for (std::size_t k = 0; k < r.size(); ++k) r[k] += d * (offsets_[k] / t);
        }
    }
    if (!skipDraw) {
        const EMultiLineElem& c = e_.caps[which];
        const MultilineSymbology s = c.symbology();
        // The colour is left out here because capHalves sets it for each half.
        if (!exploding()) {
            applyLevel(s);
            applyStyle(s);
            applyWeight(s);
        }
        // The line and the arcs are independent bits; a cap may have both.
        if (c.getBit(kCapLine)) capHalves(c, r, which, false, entry);
        if (c.getBit(kCapOuterArc) || c.getBit(kCapInnerArcs)) capHalves(c, r, which, true, entry);
    }
    if (!exploding()) draw_->subEntityTraits().setLineTypeScale(savedScale);
}

// A joint is the third entry of `caps` and uses only its line bit: the corners of the vertex
// already lie on the mitre, so the line between the outer ones is the joint.
void Walk::joint(const std::vector<OdGePoint3d>& r) {
    if (r.size() < 2) return;
    const EMultiLineElem& c = e_.caps[2];
    if (!c.getBit(kCapLine)) return;
    const double savedScale = exploding() ? 1.0 : draw_->subEntityTraits().lineTypeScale();
    if (!exploding()) {
        draw_->subEntityTraits().setLineTypeScale(resolveScale(table_->scale[kJointEntry]));
        const MultilineSymbology s = c.symbology();
        applyLevel(s);
        applyStyle(s);
        applyWeight(s);
    }
    capHalves(c, r, 2, false, kJointEntry);
    if (!exploding()) draw_->subEntityTraits().setLineTypeScale(savedScale);
}

// A cap line or joint line (A to M to B) or the cap's arc pairs, each half in the colour of the
// outermost profile on its side when the cap says so, else in the cap's colour.
void Walk::capHalves(const EMultiLineElem& c, const std::vector<OdGePoint3d>& r, int which, bool arcs, int entry) {
    const MultilineSymbology cs = c.symbology();
    const bool fromProfiles = c.getBit(kCapColorFromProfiles) != 0;
    const std::size_t n = r.size();
    auto profileSymbology = [&](std::size_t orderIndex) {
        return e_.profiles[std::size_t(order_[orderIndex])].symbology();
    };
    ExplodeSymbology rec;
    if (exploding()) rec = recordFor(cs, table_->scale[entry]);
    // Only the colour changes from half to half; level, style, weight and scale remain those of
    // the cap or joint. It must be called before the half it applies to.
    auto side = [&](std::size_t orderIndex) {
        // Applies (drawing) or answers (explode) the colour of one half.
        const MultilineSymbology s = fromProfiles ? profileSymbology(orderIndex) : cs;
        if (!exploding()) {
            applyColor(s);
        } else {
            rec.color = colorOf(s);
        }
    };
    if (!arcs) {
        const OdGePoint3d a = r[std::size_t(order_.front())], b = r[std::size_t(order_.back())];
        const OdGePoint3d m = a + (b - a) * 0.5;
        // The explode makes a single line when both halves share a colour and splits at the middle
        // only when the colours may differ.
        if (exploding()) {
            if (fromProfiles) {
                side(0);
                addLineOrLineString(rec, {a, m});
                side(n - 1);
                addLineOrLineString(rec, {m, b});
            } else {
                side(0);
                addLineOrLineString(rec, {a, b});
            }
            return;
        }
        side(0);
        line(a, m);
        if (fromProfiles) side(n - 1);
        line(m, b);
        return;
    }
    // At the start cap, z axis cross (lowest to highest profile) points back against the direction
    // of travel, away from the band. At the end cap the same product would point into the band, so
    // w is turned round.
    OdGeVector3d w = r[std::size_t(order_.back())] - r[std::size_t(order_.front())];
    if (which == 1) w = -w;
    const OdGeVector3d u = unit(e_.zAxis.crossProduct(w));
    // Pairs the profiles from the outside in: five profiles give 0 with 4 and 1 with 3 of the
    // ascending order, and the middle one gets no arc. Pair 0 belongs to the outer arc bit, the
    // others to the inner arcs bit.
    for (std::size_t i = 0; i < n / 2; ++i) {
        if (i == 0 && !c.getBit(kCapOuterArc)) continue;
        if (i >= 1 && !c.getBit(kCapInnerArcs)) break;
        const OdGePoint3d f = r[std::size_t(order_[i])], g = r[std::size_t(order_[n - 1 - i])];
        const OdGeVector3d h = (g - f) * 0.5;
        const OdGePoint3d m = f + h;
        // The apex lies half the pair's width out from the middle, so the two arcs make a half
        // circle. For F = (0,-1), G = (0,1) and u = (-1,0) the apex is (-1,0) and the points on
        // the arcs are about (-0.707,-0.707) and (-0.707,0.707).
        const OdGeVector3d k = u * h.length();
        const OdGePoint3d apex = m + k;
        const OdGePoint3d mid1 = m + (k - h) / 1.414, mid2 = m + (k + h) / 1.414;
        const OdGeVector3d fm = f - m;
        const OdGeVector3d cross = fm.crossProduct(u);
        const bool reverse = (e_.thickness() > kTol || e_.thickness() < -kTol) &&
                             std::fabs(cross.x - e_.zAxis.x) <= kTol && std::fabs(cross.y - e_.zAxis.y) <= kTol &&
                             std::fabs(cross.z - e_.zAxis.z) <= kTol;
        if (exploding()) {
            // The two halves the drawing draws, also in one colour: one arc through F, the first
            // half's middle and G would be another curve (the divisor is not the square root of 2).
            side(i);
            if (reverse)
                addArcThroughPoints(rec, apex, mid1, f);
            else
                addArcThroughPoints(rec, f, mid1, apex);
            side(n - 1 - i);
            if (reverse)
                addArcThroughPoints(rec, g, mid2, apex);
            else
                addArcThroughPoints(rec, apex, mid2, g);
            continue;
        }
        side(i);
        if (reverse)
            arc(apex, mid1, f);
        else
            arc(f, mid1, apex);
        if (fromProfiles) side(n - 1 - i);
        if (reverse)
            arc(g, mid2, apex);
        else
            arc(apex, mid2, g);
    }
}

// ---- symbology ----

OdDgElementId Walk::levelId(const MultilineSymbology& s) const {
    // Without a database the id is null; applyLevel then leaves the layer alone, and the colour,
    // style and weight lookups are given a null level record.
    OdDgDatabase* db = ml_.database();
    if (!db) return OdDgElementId();
    return db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLevels, levelEntry(s));
}

OdDgLevelTableRecordPtr Walk::levelRecord(const MultilineSymbology& s) const {
    const OdDgElementId id = levelId(s);
    if (id.isNull()) return OdDgLevelTableRecordPtr();
    OdDgElementPtr e = id.openElement(OdDg::kForRead);
    if (e.isNull()) return OdDgLevelTableRecordPtr();
    return OdDgLevelTableRecord::cast(e.get());
}

void Walk::applyLevel(const MultilineSymbology& s) {
    const OdDgElementId id = levelId(s);
    if (!id.isNull()) draw_->subEntityTraits().setLayer(id.stub());
}

void Walk::applyColor(const MultilineSymbology& s) {
    // With any other kind of context the traits keep the colour they had. The style and weight
    // functions behave the same way.
    auto* context = dynamic_cast<OdGiContextForDgDatabase*>(draw_->context());
    if (!context) return;
    OdCmEntityColor color;
    if (context->getColor(colorOf(s), color, levelRecord(s), true)) draw_->subEntityTraits().setTrueColor(color);
}

void Walk::applyStyle(const MultilineSymbology& s) {
    auto* context = dynamic_cast<OdGiContextForDgDatabase*>(draw_->context());
    if (!context) return;
    const OdInt32 style = s.getUseStyle() ? s.style : e_.lineStyle();
    OdUInt32 out = 0;
    if (!context->getLineStyle(static_cast<OdUInt32>(style), out, levelRecord(s), true)) return;
    OdDgDatabase* db = ml_.database();
    if (!db) return;
    draw_->subEntityTraits().setLineType(
        out ? db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, out).stub() : nullptr);
}

void Walk::applyWeight(const MultilineSymbology& s) {
    auto* context = dynamic_cast<OdGiContextForDgDatabase*>(draw_->context());
    if (!context) return;
    const OdInt32 weight = s.getUseWeight() ? s.weight : e_.lineWeight();
    OdUInt32 out = 0;
    if (context->getLineWeight(static_cast<OdUInt32>(weight), out, levelRecord(s), true, true))
        draw_->subEntityTraits().setLineWeight(static_cast<OdDb_LineWeight>(out));
}

double Walk::resolveScale(double scale) const {
    // A plot override replaces the line's scale and does not multiply it. It needs draw_, so the
    // explode stores the plain scale from the table instead.
    auto* plot = dynamic_cast<OdGiContextForDgDatabaseToPlotStyleSupport*>(draw_->context());
    if (plot && plot->getLineStyleOverrideFlag()) return plot->getLineStyleOverrideScale();
    return scale;
}

ExplodeSymbology Walk::recordFor(const MultilineSymbology& s, double scale) const {
    ExplodeSymbology r;
    r.scale = scale;
    r.level = levelEntry(s);
    r.style = s.getUseStyle() ? s.style : e_.lineStyle();
    r.weight = s.getUseWeight() ? s.weight : e_.lineWeight();
    r.color = colorOf(s);
    return r;
}

// ---- explode ----

void Walk::applyExplodeSymbology(OdDgGraphicsElement* element, const ExplodeSymbology& s) {
    element->setLevelEntryId(s.level);
    element->setLineStyleEntryId(s.style);
    element->setLineWeight(s.weight);
    element->setColorIndex(s.color);
    // The scale travels as a linkage, only when it differs from 1 and the style is not one of 0 to
    // 7. The cast makes a negative style a large number, so it passes the test too: -1 becomes
    // 4294967295.
    if (std::fabs(s.scale - 1) > kTol && static_cast<OdUInt32>(s.style) > 7) {
        OdSmartPtr<OdDgLineStyleModificationLinkage> l = OdDgLineStyleModificationLinkage::createObject();
        l->setFactorBit0(s.scale);
        dgn::geo::general(element).addLinkage(dgn::linkageids::kLineStyleMod, l.get());
    }
    made.push_back(OdDgElementPtr(element));
}

void Walk::addLineOrLineString(const ExplodeSymbology& s, const std::vector<OdGePoint3d>& pts) {
    // The box grows before the test of make_, since the extents call wants the points and no
    // elements.
    for (const OdGePoint3d& p : pts) box.addPoint(p);
    if (!make_ || pts.size() < 2) return;
    const bool threeD = e_.is3d();
    // Two points make a line, more make a line string; a 2D element drops z.
    if (pts.size() < 3) {
        if (threeD) {
            OdDgLine3dPtr l = OdDgLine3d::createObject();
            l->setStartPoint(pts[0]);
            l->setEndPoint(pts[1]);
            applyExplodeSymbology(l.get(), s);
        } else {
            OdDgLine2dPtr l = OdDgLine2d::createObject();
            l->setStartPoint(OdGePoint2d(pts[0].x, pts[0].y));
            l->setEndPoint(OdGePoint2d(pts[1].x, pts[1].y));
            applyExplodeSymbology(l.get(), s);
        }
        return;
    }
    if (threeD) {
        OdDgLineString3dPtr l = OdDgLineString3d::createObject();
        for (const OdGePoint3d& p : pts) l->addVertex(p);
        applyExplodeSymbology(l.get(), s);
    } else {
        OdDgLineString2dPtr l = OdDgLineString2d::createObject();
        for (const OdGePoint3d& p : pts) l->addVertex(OdGePoint2d(p.x, p.y));
        applyExplodeSymbology(l.get(), s);
    }
}

void Walk::addArcThroughPoints(const ExplodeSymbology& s, const OdGePoint3d& a, const OdGePoint3d& b,
                               const OdGePoint3d& c) {
    OdGeCircArc3d arc;
    try {
        arc.set(a, b, c);
    } catch (const OdError&) {
        // Points on one line: the arc is the line through them.
        addLineOrLineString(s, {a, c});
        return;
    }
    OdGePoint3dArray samples;
    // The box takes points sampled along the arc, because its ends and middle alone could miss the
    // side where it bulges furthest. The sampling tolerance is a thousandth of the radius.
    arc.getSamplePoints(arc.radius() * 1e-3, samples);
    for (const OdGePoint3d& p : samples) box.addPoint(p);
    if (!make_) return;
    // The start angle is taken from the point a itself, so the element starts where the caller
    // asked; the arc object supplies only the centre, radius, normal and sweep.
    const OdGeVector3d startVector = a - arc.center();
    const double sweep = arc.endAng() - arc.startAng();
    const double turn = 2 * std::acos(-1.0);
    auto folded = [turn](double v) {
        // fmod keeps the sign of its argument, so a negative angle needs a full turn added: minus
        // a quarter turn becomes three quarters.
        v = std::fmod(v, turn);
        return v < 0 ? v + turn : v;
    };
    if (e_.is3d()) {
        OdGeMatrix3d frame;
        frame.setToPlaneToWorld(arc.normal());
        // The first two columns of the frame are the plane's x and y axes. The start angle must be
        // measured in this same frame that the rotation is made from, or the arc would be turned
        // about its centre.
        OdGeVector3d x(frame[0][0], frame[1][0], frame[2][0]), y(frame[0][1], frame[1][1], frame[2][1]);
        OdDgArc3dPtr e = OdDgArc3d::createObject();
        e->setOrigin(arc.center());
        e->setPrimaryAxis(arc.radius());
        e->setSecondaryAxis(arc.radius());
        e->setSweepAngle(sweep);
        OdDgRotationQuaternion q;
        OdDgRotationQuaternion::fromMatrix(q, frame);
        e->setRotation(q);
        e->setStartAngle(folded(std::atan2(startVector.dotProduct(y), startVector.dotProduct(x))));
        applyExplodeSymbology(e.get(), s);
        return;
    }
    // A 2D arc turns anticlockwise from its start: clockwise points (a normal down) run the
    // negative sweep from the same start.
    OdDgArc2dPtr e = OdDgArc2d::createObject();
    e->setOrigin(OdGePoint2d(arc.center().x, arc.center().y));
    e->setPrimaryAxis(arc.radius());
    e->setSecondaryAxis(arc.radius());
    e->setSweepAngle(arc.normal().z < 0 ? -sweep : sweep);
    e->setStartAngle(folded(std::atan2(startVector.y, startVector.x)));
    applyExplodeSymbology(e.get(), s);
}

// Chains each profile's stretches where one starts at the end of the one before. The stretches AB,
// BC, DE become the line string A B C and the line D E, so a break or gap splits a profile into
// several elements.
void Walk::createExplodedPolylines() {
    for (const ExplodeSymbology& r : records_) {
        if (r.points.size() < 2) continue;
        std::vector<OdGePoint3d> run;
        for (std::size_t i = 0; i + 1 < r.points.size(); i += 2) {
            const OdGePoint3d s = r.points[i], e = r.points[i + 1];
            if (run.empty()) {
                run = {s, e};
            } else if (s.distanceTo(run.back()) <= kTol) {
                // A stretch with no length adds no vertex to the run.
                if (e.distanceTo(run.back()) > kTol) run.push_back(e);
            } else {
                if (run.size() > 1) addLineOrLineString(r, run);
                run = {s, e};
            }
        }
        if (run.size() > 1) addLineOrLineString(r, run);
    }
}

}  // namespace

// ---- public operations ----

bool OdDgMultiline::subWorldDraw(OdGiWorldDraw* draw) const {
    // A null draw must stop here: Walk would take it for an explode.
    if (!draw) return true;
    Walk walk(*this, draw, false);
    return walk.run();
}

OdResult OdDgMultiline::doExplodeToElements(OdRxObjectPtrArray& entitySet) const {
    Walk walk(*this, nullptr, true);
    // The result of run() means something only for drawing; here an empty `made` is the sign that
    // nothing could be exploded.
    walk.run();
    if (walk.made.empty()) return eCannotExplodeEntity;
    for (const OdDgElementPtr& e : walk.made) entitySet.append(OdRxObjectPtr(e.get()));
    return eOk;
}

OdResult OdDgMultiline::doGetGeomExtents(OdGeExtents3d& extents) const {
    // Runs the explode's walk without making elements, so the box covers the visible stretches,
    // caps and joints.
    Walk walk(*this, nullptr, false);
    walk.run();
    if (!walk.box.isValidExtents()) return eInvalidExtents;
    extents = walk.box;
    return eOk;
}

// ---- band outline ----

namespace dgn {

// Appends one closed polygon around the band between two profiles, or around the whole band when
// both indices are equal. Corners are mitred as in the drawing, while breaks and cap angles play
// no part and open ends are square. Another element type throws; a multiline that yields no band
// leaves `out` as it was.
void buildMultilineBandOutline(OdGePoint3dArray& out, const OdDgElement* element, double tolerance,
                               OdUInt32 firstProfile, OdUInt32 secondProfile) {
    const auto* ml = dynamic_cast<const OdDgMultiline*>(element);
    if (!ml) throw OdError(eNotThatKindOfClass);
    const EMultiLine& e = *ml->data();
    const std::size_t m = e.profiles.size();
    if (e.zAxis.length() <= kTol || e.points.size() < 2 || m < 2) return;
    // The range is checked only for different indices; equal ones are not used to look up a
    // profile.
    if (firstProfile != secondProfile && (firstProfile >= m || secondProfile >= m)) return;
    const OdGeVector3d d = unit(e.zAxis);
    std::vector<OdUInt32> kept;
    if (!keptVertices(
            e, d, [tolerance](const OdGePoint3d&) { return tolerance; }, kept))
        return;
    double lo = e.profiles[0].offset, hi = lo;
    for (const EMultiLineSegment& s : e.profiles) lo = std::min(lo, s.offset), hi = std::max(hi, s.offset);
    double low = lo, high = hi;
    if (firstProfile != secondProfile) {
        low = std::min(e.profiles[firstProfile].offset, e.profiles[secondProfile].offset);
        high = std::max(e.profiles[firstProfile].offset, e.profiles[secondProfile].offset);
    }
    // Written as a negation so that a NaN offset is turned away as well, along with a band of no
    // width.
    if (!(high - low > kTol)) return;
    // The shift comes from all the profiles, even when only two were asked for, so the band lies
    // where it is drawn. Offsets 0, 2, 4 centred have a shift of 2, and the band between the last
    // two runs from 0 to 2.
    const double s = mline::justificationShift(e, lo, hi);
    low -= s, high -= s;
    auto at = [&](std::size_t i) { return pointOf(e.points[kept[i]]); };
    std::vector<OdGePoint3d> lowSide, highSide;
    auto corner = [&](const OdGePoint3d& p, const OdGePoint3d& c, const OdGePoint3d& q) {
        const OdGeVector3d j = jointVector(p, c, q, d);
        lowSide.push_back(c + j * low);
        highSide.push_back(c + j * high);
    };
    const std::size_t count = kept.size();
    if (!e.isClosed()) {
        for (std::size_t i = 0; i < count; ++i)
            corner(i == 0 ? at(0) : at(i - 1), at(i), i + 1 < count ? at(i + 1) : at(i));
    } else {
        // The first entry only leads into the first corner, the last only out of the last one.
        for (std::size_t i = 1; i + 1 < count; ++i) corner(at(i - 1), at(i), at(i + 1));
        // The low side decides for both sides, which keeps them equally long.
        if (!lowSide.empty() && lowSide.back().distanceTo(lowSide.front()) > kTol) {
            lowSide.push_back(lowSide.front());
            highSide.push_back(highSide.front());
        }
    }
    // Up the low side and back down the high side, so that the outline does not cross over between
    // them. A line with two vertices gives low 0, low 1, high 1, high 0 and low 0 again.
    for (const OdGePoint3d& p : lowSide) out.append(p);
    for (auto it = highSide.rbegin(); it != highSide.rend(); ++it) out.append(*it);
    // The closing point is out[0], so the array must be empty when it is passed in.
    if (!out.isEmpty()) out.append(out[0]);
}

}  // namespace dgn
