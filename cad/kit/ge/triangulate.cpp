// Ear clipping: every hole is bridged into the contour that holds it (a cut from the hole's
// rightmost vertex to a vertex of the outer contour it can see), then ears are cut off the one
// remaining ring. A vertex is an ear when it is convex and no other vertex of the ring lies in or
// on its triangle; the vertices that could lie there (the ones not convex) sit in a grid, so that
// each test looks only near the triangle. An input that is not simple (crossings, holes outside
// their contour, overlapping holes) shows itself as a ring without ears or as triangles whose areas
// do not add up; it is then resolved into simple contours first and triangulated again.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>

#include "cadkit/errors.h"
#include "cadkit/ge_polygons.h"

namespace cadkit::ge {

namespace {

// Point tests, edge visits and ear attempts one triangulation may spend before it gives up with
// eInvalidInput, so that no input runs unbounded.
constexpr std::uint64_t kWorkBudget = 1'500'000'000;
// Twice the area, as a fraction of the square of a ring's box diagonal, below which a corner or a
// difference of areas is rounding: a sliver 1e-12 of a face's size wide.
constexpr double kNoise = 1e-12;

double cross(const OdGePoint2d& a, const OdGePoint2d& b, const OdGePoint2d& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool samePoint(const OdGePoint2d& a, const OdGePoint2d& b) { return a.x == b.x && a.y == b.y; }

struct Range {
    std::size_t first, count;
};

class EarClipper {
public:
    EarClipper(const std::vector<OdGePoint2d>& points, std::uint64_t& work) : pts_(points), work_(work) {}

    // Triangulates one outer ring and its holes into `out`; false when the input is not simple.
    bool run(const Range& outer, const std::vector<Range>& holes, std::vector<std::array<OdInt32, 3>>& out);

private:
    struct Node {
        OdInt32 index;
        OdInt32 prev = -1, next = -1;
        bool removed = false;
    };

    static constexpr OdInt32 kNotSimple = -2;
    const OdGePoint2d& at(OdInt32 node) const { return pts_[std::size_t(nodes_[std::size_t(node)].index)]; }
    Node& node(OdInt32 n) { return nodes_[std::size_t(n)]; }
    void spend(std::uint64_t units) {
        work_ += units;
        if (work_ > kWorkBudget) throw OdError(eInvalidInput, OD_T("polygon too complex to triangulate"));
    }
    OdInt32 addNode(OdInt32 index) {
        nodes_.push_back(Node{index});
        return OdInt32(nodes_.size() - 1);
    }
    // A ring over the range, anticlockwise or clockwise, without repeated neighbours; -1 when
    // fewer than three points remain, kNotSimple for a ring without signed area. `area` gets the
    // ring's unsigned area.
    OdInt32 makeRing(const Range& r, bool anticlockwise, double& area);
    void unlink(OdInt32 n) {
        Node& x = node(n);
        node(x.prev).next = x.next;
        node(x.next).prev = x.prev;
        x.removed = true;
    }
    bool bridge(OdInt32 outer, OdInt32 hole);
    double turn(OdInt32 n) { return cross(at(node(n).prev), at(n), at(node(n).next)); }
    void buildGrid(OdInt32 start);
    bool isEar(OdInt32 n);

    const std::vector<OdGePoint2d>& pts_;
    std::uint64_t& work_;
    std::vector<Node> nodes_;
    // Twice an area no larger than the rounding of points this far apart: a face of a surface
    // whose corners meet in a pole comes as a ring whose sides differ in the last bits only.
    double noise_ = 0;
    // Not-convex vertices by grid cell.
    OdGePoint2d lo_, hi_;
    int cells_ = 1;
    double cellW_ = 1, cellH_ = 1;
    std::vector<std::vector<OdInt32>> grid_;
};

OdInt32 EarClipper::makeRing(const Range& r, bool anticlockwise, double& area) {
    std::vector<OdGePoint2d> ring(pts_.begin() + std::ptrdiff_t(r.first),
                                  pts_.begin() + std::ptrdiff_t(r.first + r.count));
    const double signed_ = signedArea(ring);
    area = std::fabs(signed_);
    OdGePoint2d lo = ring.empty() ? OdGePoint2d() : ring[0], hi = lo;
    for (const OdGePoint2d& p : ring) {
        lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y);
        hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y);
    }
    noise_ = std::max(noise_, kNoise * (hi - lo).lengthSqrd());
    const bool reverse = (signed_ > 0) != anticlockwise;
    OdInt32 first = -1, last = -1;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < r.count; ++k) {
        const std::size_t i = reverse ? r.first + r.count - 1 - k : r.first + k;
        const OdGePoint2d& p = pts_[i];
        if (last >= 0 && samePoint(at(last), p)) continue;
        const OdInt32 n = addNode(OdInt32(i));
        if (last >= 0) {
            node(last).next = n;
            node(n).prev = last;
        } else {
            first = n;
        }
        last = n;
        ++kept;
    }
    while (kept > 1 && samePoint(at(last), at(first))) {
        const OdInt32 before = node(last).prev;
        node(last).removed = true;
        last = before;
        --kept;
    }
    if (kept < 3) return -1;
    // Points that enclose no area are a line folded on itself or a ring that crosses itself.
    if (area == 0) return kNotSimple;
    node(last).next = first;
    node(first).prev = last;
    return first;
}

// Joins the hole's ring into the outer ring by a cut from the hole's rightmost vertex M to a
// vertex P of the outer ring that M sees: the nearest edge crossing the ray from M to the right
// gives a candidate, and a vertex not convex inside the triangle (M, hit, candidate) that is
// closest in angle to the ray replaces it. False when no edge lies to the right (the hole is not
// inside).
bool EarClipper::bridge(OdInt32 outer, OdInt32 hole) {
    OdInt32 m = hole;
    for (OdInt32 n = node(hole).next; n != hole; n = node(n).next) {
        const OdGePoint2d &p = at(n), &q = at(m);
        if (p.x > q.x || (p.x == q.x && p.y < q.y)) m = n;
    }
    const OdGePoint2d M = at(m);
    double bestX = HUGE_VAL;
    OdInt32 candidate = -1;
    OdInt32 n = outer;
    std::uint64_t visited = 0;
    do {
        ++visited;
        const OdInt32 nx = node(n).next;
        const OdGePoint2d &a = at(n), &b = at(nx);
        if ((a.y <= M.y && b.y >= M.y) || (b.y <= M.y && a.y >= M.y)) {
            double x;
            if (a.y == b.y)
                x = std::max(a.x, b.x) >= M.x ? std::max(M.x, std::min(a.x, b.x)) : -HUGE_VAL;
            else
                x = a.x + (M.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x >= M.x && x < bestX) {
                bestX = x;
                candidate = a.x > b.x ? n : nx;
                if (x == a.x && a.y == M.y) candidate = n;
                if (x == b.x && b.y == M.y) candidate = nx;
            }
        }
        n = nx;
    } while (n != outer);
    spend(visited);
    if (candidate < 0) return false;
    OdInt32 p = candidate;
    if (!(at(p).y == M.y && at(p).x == bestX)) {
        // A vertex inside (M, hit, candidate) would hide the candidate: take the one nearest in angle.
        const OdGePoint2d I(bestX, M.y), C = at(candidate);
        const bool up = C.y > M.y;
        double bestTan = HUGE_VAL, bestDist = HUGE_VAL;
        n = outer;
        do {
            const OdGePoint2d& v = at(n);
            if (n != candidate && v.x >= M.x && !samePoint(v, M) && turn(n) <= 0) {
                const double s1 = up ? cross(M, I, v) : cross(I, M, v);
                const double s2 = up ? cross(I, C, v) : cross(C, I, v);
                const double s3 = up ? cross(C, M, v) : cross(M, C, v);
                if (s1 >= 0 && s2 >= 0 && s3 >= 0) {
                    const double tanv = std::fabs(v.y - M.y) / (v.x - M.x + 1e-300);
                    const double dist = v.x - M.x;
                    if (tanv < bestTan || (tanv == bestTan && dist < bestDist)) {
                        bestTan = tanv;
                        bestDist = dist;
                        p = n;
                    }
                }
            }
            n = node(n).next;
        } while (n != outer);
        spend(visited);
    }
    // An earlier cut may have doubled P: take the copy whose corner opens towards M, or the new cut
    // would cross the old one.
    auto opens = [&](OdInt32 k) {
        const OdGePoint2d &a = at(node(k).prev), &b = at(k), &c = at(node(k).next);
        return cross(a, b, c) >= 0 ? cross(a, b, M) > 0 && cross(b, c, M) > 0
                                   : cross(a, b, M) > 0 || cross(b, c, M) > 0;
    };
    if (!opens(p)) {
        const OdGePoint2d target = at(p);
        OdInt32 k = outer;
        do {
            if (k != p && samePoint(at(k), target) && opens(k)) {
                p = k;
                break;
            }
            k = node(k).next;
        } while (k != outer);
        spend(visited);
    }
    // P → M → hole … → M' → P' → after P.
    const OdInt32 p2 = addNode(node(p).index), m2 = addNode(node(m).index);
    const OdInt32 pNext = node(p).next, mPrev = node(m).prev;
    node(p).next = m;
    node(m).prev = p;
    node(mPrev).next = m2;
    node(m2).prev = mPrev;
    node(m2).next = p2;
    node(p2).prev = m2;
    node(p2).next = pNext;
    node(pNext).prev = p2;
    return true;
}

void EarClipper::buildGrid(OdInt32 start) {
    lo_ = hi_ = at(start);
    std::vector<OdInt32> reflex;
    OdInt32 n = start;
    std::size_t count = 0;
    do {
        const OdGePoint2d& p = at(n);
        lo_.x = std::min(lo_.x, p.x), lo_.y = std::min(lo_.y, p.y);
        hi_.x = std::max(hi_.x, p.x), hi_.y = std::max(hi_.y, p.y);
        if (turn(n) <= 0) reflex.push_back(n);
        ++count;
        n = node(n).next;
    } while (n != start);
    spend(count);
    cells_ = std::clamp(int(std::sqrt(double(reflex.size()) / 2)), 1, 1024);
    cellW_ = (hi_.x - lo_.x) / cells_;
    cellH_ = (hi_.y - lo_.y) / cells_;
    if (!(cellW_ > 0)) cellW_ = 1;
    if (!(cellH_ > 0)) cellH_ = 1;
    grid_.assign(std::size_t(cells_) * std::size_t(cells_), {});
    for (OdInt32 r : reflex) {
        const OdGePoint2d& p = at(r);
        const int cx = std::clamp(int((p.x - lo_.x) / cellW_), 0, cells_ - 1);
        const int cy = std::clamp(int((p.y - lo_.y) / cellH_), 0, cells_ - 1);
        grid_[std::size_t(cy) * std::size_t(cells_) + std::size_t(cx)].push_back(r);
    }
}

bool EarClipper::isEar(OdInt32 n) {
    const OdInt32 pv = node(n).prev, nx = node(n).next;
    const OdGePoint2d &a = at(pv), &b = at(n), &c = at(nx);
    if (cross(a, b, c) <= 0) return false;
    const double x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
    const double y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
    const int cx0 = std::clamp(int((x0 - lo_.x) / cellW_), 0, cells_ - 1);
    const int cx1 = std::clamp(int((x1 - lo_.x) / cellW_), 0, cells_ - 1);
    const int cy0 = std::clamp(int((y0 - lo_.y) / cellH_), 0, cells_ - 1);
    const int cy1 = std::clamp(int((y1 - lo_.y) / cellH_), 0, cells_ - 1);
    std::uint64_t tests = 1;
    bool ear = true;
    for (int cy = cy0; cy <= cy1 && ear; ++cy)
        for (int cx = cx0; cx <= cx1 && ear; ++cx)
            for (OdInt32 r : grid_[std::size_t(cy) * std::size_t(cells_) + std::size_t(cx)]) {
                ++tests;
                if (r == pv || r == n || r == nx || node(r).removed) continue;
                const OdGePoint2d& p = at(r);
                if (p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1) continue;
                if (samePoint(p, a) || samePoint(p, b) || samePoint(p, c)) continue;
                if (cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0) {
                    ear = false;
                    break;
                }
            }
    spend(tests);
    return ear;
}

bool EarClipper::run(const Range& outer, const std::vector<Range>& holes, std::vector<std::array<OdInt32, 3>>& out) {
    double expected = 0;
    OdInt32 start = makeRing(outer, true, expected);
    if (start == kNotSimple) return false;
    if (start < 0) return true;
    struct Hole {
        OdInt32 ring;
        double maxX;
    };
    std::vector<Hole> rings;
    for (const Range& h : holes) {
        double area = 0;
        const OdInt32 ring = makeRing(h, false, area);
        if (ring == kNotSimple) return false;
        if (ring < 0) continue;
        expected -= area;
        double maxX = -HUGE_VAL;
        OdInt32 n = ring;
        do {
            maxX = std::max(maxX, at(n).x);
            n = node(n).next;
        } while (n != ring);
        rings.push_back({ring, maxX});
    }
    std::sort(rings.begin(), rings.end(), [](const Hole& a, const Hole& b) { return a.maxX > b.maxX; });
    for (const Hole& h : rings)
        if (!bridge(start, h.ring)) return false;

    buildGrid(start);
    std::size_t remaining = 0;
    for (OdInt32 n = start;;) {
        ++remaining;
        n = node(n).next;
        if (n == start) break;
    }
    const std::size_t firstTriangle = out.size();
    OdInt32 cur = start, stop = start;
    while (remaining > 3) {
        const OdInt32 pv = node(cur).prev, nx = node(cur).next;
        if (isEar(cur)) {
            out.push_back({node(pv).index, node(cur).index, node(nx).index});
            unlink(cur);
            --remaining;
            cur = stop = nx;
            continue;
        }
        cur = nx;
        if (cur != stop) continue;
        // A whole turn without an ear: drop vertices that enclose nothing (repeated points,
        // straight runs, spikes), then try again; without any, the ring is not simple.
        bool dropped = false;
        OdInt32 n = cur;
        std::size_t seen = 0;
        while (remaining > 3 && seen <= remaining) {
            const OdInt32 next = node(n).next;
            if (std::fabs(turn(n)) <= noise_) {
                unlink(n);
                --remaining;
                dropped = true;
                if (n == cur) cur = next;
            }
            n = next;
            ++seen;
        }
        spend(seen);
        if (!dropped) return false;
        stop = cur;
    }
    if (remaining == 3 && turn(cur) > 0)
        out.push_back({node(node(cur).prev).index, node(cur).index, node(node(cur).next).index});
    double sum = 0;
    for (std::size_t i = firstTriangle; i < out.size(); ++i)
        sum += cross(pts_[std::size_t(out[i][0])], pts_[std::size_t(out[i][1])], pts_[std::size_t(out[i][2])]) / 2;
    return std::fabs(sum - expected) <= std::max(1e-9 * std::max(std::fabs(expected), std::fabs(sum)), noise_ / 2) ||
           (expected <= 0 && sum == 0);
}

// Whether the point is inside the ring (even-odd).
bool inside(const std::vector<OdGePoint2d>& pts, const Range& ring, const OdGePoint2d& p) {
    bool in = false;
    for (std::size_t i = 0, j = ring.count - 1; i < ring.count; j = i++) {
        const OdGePoint2d &a = pts[ring.first + i], &b = pts[ring.first + j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

struct Group {
    Range outer;
    std::vector<Range> holes;
};

// Each hole goes to the smallest outer contour holding its first point; holes inside none are
// left out (they take nothing away).
std::vector<Group> groupContours(const std::vector<OdGePoint2d>& pts, const std::vector<Range>& ranges,
                                 const Contours& region, std::uint64_t& work) {
    std::vector<Group> groups;
    std::vector<double> areas;
    std::vector<OdGeExtents2d> boxes;
    for (std::size_t i = 0; i < region.size(); ++i) {
        if (region[i].hole) continue;
        groups.push_back({ranges[i], {}});
        areas.push_back(std::fabs(signedArea(region[i].points)));
        OdGeExtents2d box;
        for (const OdGePoint2d& p : region[i].points) box.addPoint(p);
        boxes.push_back(box);
    }
    for (std::size_t i = 0; i < region.size(); ++i) {
        if (!region[i].hole || region[i].points.empty()) continue;
        const OdGePoint2d p = region[i].points[0];
        std::size_t best = groups.size();
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (!boxes[g].contains(p, OdGeTol(0, 0))) continue;
            work += groups[g].outer.count;
            if (work > kWorkBudget) throw OdError(eInvalidInput, OD_T("polygon too complex to triangulate"));
            if (inside(pts, groups[g].outer, p) && (best == groups.size() || areas[g] < areas[best])) best = g;
        }
        if (best < groups.size()) groups[best].holes.push_back(ranges[i]);
    }
    return groups;
}

void checkCoordinates(const Contours& region) {
    for (const Contour& c : region)
        for (const OdGePoint2d& p : c.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                throw OdError(eInvalidInput, OD_T("polygon coordinate is not finite"));
            if (std::fabs(p.x) > kMaxCoordinate || std::fabs(p.y) > kMaxCoordinate)
                throw OdError(eInvalidInput, OD_T("polygon coordinate beyond 1e15"));
        }
}

}  // namespace

Triangulation triangulate(const Contours& region) {
    checkCoordinates(region);
    Triangulation t;
    std::vector<Range> ranges;
    for (const Contour& c : region) {
        ranges.push_back({t.points.size(), c.points.size()});
        t.points.insert(t.points.end(), c.points.begin(), c.points.end());
    }
    std::uint64_t work = 0;
    for (const Group& g : groupContours(t.points, ranges, region, work)) {
        const std::size_t before = t.triangles.size();
        EarClipper clipper(t.points, work);
        if (clipper.run(g.outer, g.holes, t.triangles)) continue;
        // Not simple: resolve this contour and its holes into simple contours and clip those.
        t.triangles.resize(before);
        t.indicesPreserved = false;
        Contours part;
        auto take = [&](const Range& r, bool hole) {
            part.push_back({std::vector<OdGePoint2d>(t.points.begin() + std::ptrdiff_t(r.first),
                                                     t.points.begin() + std::ptrdiff_t(r.first + r.count)),
                            hole});
        };
        take(g.outer, false);
        for (const Range& h : g.holes) take(h, true);
        const Contours simple = PolygonClipper().simplified(part);
        std::vector<Range> simpleRanges;
        Contours simpleRegion;
        for (const Contour& c : simple) {
            simpleRanges.push_back({t.points.size(), c.points.size()});
            t.points.insert(t.points.end(), c.points.begin(), c.points.end());
        }
        // The resolved contours come as each outer contour followed by its holes.
        for (std::size_t i = 0; i < simple.size();) {
            std::size_t j = i + 1;
            std::vector<Range> holes;
            while (j < simple.size() && simple[j].hole) holes.push_back(simpleRanges[j++]);
            if (!simple[i].hole) {
                EarClipper again(t.points, work);
                if (!again.run(simpleRanges[i], holes, t.triangles))
                    throw OdError(eInvalidInput, OD_T("polygon could not be triangulated"));
            }
            i = j;
        }
    }
    return t;
}

std::vector<std::vector<OdInt32>> triangleStrips(const Triangulation& t) {
    // Triangles across each shared edge, then strips grown greedily from unused triangles.
    const std::size_t n = t.triangles.size();
    std::map<std::pair<OdInt32, OdInt32>, std::size_t> byEdge;
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) byEdge.emplace(std::make_pair(t.triangles[i][k], t.triangles[i][(k + 1) % 3]), i);
    // The unused triangle on the other side of the directed edge (a, b), or n.
    std::vector<bool> used(n, false);
    auto across = [&](OdInt32 a, OdInt32 b) {
        auto it = byEdge.find({b, a});
        return it == byEdge.end() || used[it->second] ? n : it->second;
    };
    auto third = [&](std::size_t tri, OdInt32 a, OdInt32 b) {
        for (OdInt32 v : t.triangles[tri])
            if (v != a && v != b) return v;
        return t.triangles[tri][0];
    };
    std::vector<std::vector<OdInt32>> strips;
    for (std::size_t i = 0; i < n; ++i) {
        if (used[i]) continue;
        used[i] = true;
        std::vector<OdInt32> s(t.triangles[i].begin(), t.triangles[i].end());
        for (;;) {
            // The next triangle shares the strip's last edge (a, b): the last triangle runs a→b when
            // it is an even one, b→a when odd, and its neighbour runs that edge the other way.
            const std::size_t k = s.size();
            const OdInt32 a = s[k - 2], b = s[k - 1];
            const std::size_t next = (k - 3) % 2 == 0 ? across(a, b) : across(b, a);
            if (next == n) break;
            used[next] = true;
            s.push_back(third(next, a, b));
        }
        strips.push_back(std::move(s));
    }
    return strips;
}

}  // namespace cadkit::ge
