#include <clipper.hpp>

#include <cmath>
#include <unordered_map>

#include "cadkit/errors.h"
#include "cadkit/ge_polygons.h"

namespace cadkit::ge {

namespace {

constexpr std::size_t kStrictVertices = 20000;

double largestMagnitude(const Contours& region, double start) {
    double m = start;
    for (const Contour& c : region)
        for (const OdGePoint2d& p : c.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                throw OdError(eInvalidInput, OD_T("polygon coordinate is not finite"));
            m = std::max({m, std::fabs(p.x), std::fabs(p.y)});
        }
    if (m > kMaxCoordinate) throw OdError(eInvalidInput, OD_T("polygon coordinate beyond 1e15"));
    return m;
}

// Outer contours anticlockwise (+1), holes clockwise (−1): with the positive fill rule a point is
// inside where it is in more outer contours than holes.
void toPaths(const Contours& region, double scale, double reach, ClipperLib::Paths& out) {
    for (const Contour& c : region) {
        if (c.points.size() < 3) continue;
        ClipperLib::Path path;
        path.reserve(c.points.size());
        for (const OdGePoint2d& p : c.points) {
            if (std::fabs(p.x) > reach || std::fabs(p.y) > reach)
                throw OdError(eInvalidInput, OD_T("polygon coordinate outside the fixed extents"));
            path.emplace_back(ClipperLib::cInt(std::llround(p.x * scale)), ClipperLib::cInt(std::llround(p.y * scale)));
        }
        if (ClipperLib::Orientation(path) == c.hole) ClipperLib::ReversePath(path);
        out.push_back(std::move(path));
    }
}

Contour fromPath(const ClipperLib::Path& path, bool hole, double scale) {
    Contour c;
    c.hole = hole;
    c.points.reserve(path.size());
    for (const ClipperLib::IntPoint& p : path) c.points.emplace_back(double(p.X) / scale, double(p.Y) / scale);
    return c;
}

struct PointHash {
    std::size_t operator()(const ClipperLib::IntPoint& p) const {
        return std::hash<long long>()(p.X * 0x9E3779B97F4A7C15ull ^ p.Y);
    }
};

// A ring that passes a point twice, split there into rings that do not (Clipper's own option
// for strictly simple output costs quadratic time). Each ring keeps its orientation: anticlockwise
// ones bound regions, clockwise ones holes.
void splitAtRepeats(const ClipperLib::Path& path, std::vector<ClipperLib::Path>& out) {
    std::vector<ClipperLib::Path> pending{path};
    while (!pending.empty()) {
        ClipperLib::Path ring = std::move(pending.back());
        pending.pop_back();
        std::unordered_map<ClipperLib::IntPoint, std::size_t, PointHash> seen;
        bool split = false;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const auto [it, fresh] = seen.emplace(ring[i], i);
            if (fresh) continue;
            const std::size_t first = it->second;
            ClipperLib::Path loop(ring.begin() + std::ptrdiff_t(first), ring.begin() + std::ptrdiff_t(i));
            ClipperLib::Path rest(ring.begin(), ring.begin() + std::ptrdiff_t(first));
            rest.insert(rest.end(), ring.begin() + std::ptrdiff_t(i), ring.end());
            if (loop.size() >= 3) pending.push_back(std::move(loop));
            if (rest.size() >= 3) pending.push_back(std::move(rest));
            split = true;
            break;
        }
        if (!split && ring.size() >= 3 && ClipperLib::Area(ring) != 0) out.push_back(std::move(ring));
    }
}

// Whether the hole lies in the outer ring: its first vertex off the outer ring's boundary decides.
bool ringInside(const ClipperLib::Path& outer, const ClipperLib::Path& hole) {
    for (std::size_t i = 0; i < hole.size(); ++i) {
        const int in = ClipperLib::PointInPolygon(hole[i], outer);
        if (in == 1) return true;
        if (in == 0) return false;
    }
    return false;  // every vertex on the outer ring's boundary: take it as outside
}

// A region's outer ring with the holes that touch it spliced in where they touch, cut again at
// the points where a cut leaves two anticlockwise rings: the regions a hole touching its outer ring
// twice (or a chain of touching holes) divides the region into. `holes` keeps the holes that
// touch nothing.
void separateRegions(ClipperLib::Path ring, std::vector<ClipperLib::Path>& holes, std::vector<ClipperLib::Path>& out) {
    for (bool spliced = true; spliced;) {
        spliced = false;
        std::unordered_map<ClipperLib::IntPoint, std::size_t, PointHash> at;
        for (std::size_t i = 0; i < ring.size(); ++i) at.emplace(ring[i], i);
        for (std::size_t h = 0; h < holes.size() && !spliced; ++h)
            for (std::size_t j = 0; j < holes[h].size(); ++j) {
                const auto it = at.find(holes[h][j]);
                if (it == at.end()) continue;
                const ClipperLib::Path& hole = holes[h];
                ClipperLib::Path merged(ring.begin(), ring.begin() + std::ptrdiff_t(it->second + 1));
                for (std::size_t k = 1; k <= hole.size(); ++k) merged.push_back(hole[(j + k) % hole.size()]);
                merged.insert(merged.end(), ring.begin() + std::ptrdiff_t(it->second + 1), ring.end());
                ring = std::move(merged);
                holes.erase(holes.begin() + std::ptrdiff_t(h));
                spliced = true;
                break;
            }
    }
    std::vector<ClipperLib::Path> pending{std::move(ring)};
    while (!pending.empty()) {
        ClipperLib::Path r = std::move(pending.back());
        pending.pop_back();
        std::unordered_map<ClipperLib::IntPoint, std::size_t, PointHash> first;
        bool cut = false;
        for (std::size_t i = 0; i < r.size() && !cut; ++i) {
            const auto [it, fresh] = first.emplace(r[i], i);
            if (fresh) continue;
            ClipperLib::Path loop(r.begin() + std::ptrdiff_t(it->second), r.begin() + std::ptrdiff_t(i));
            ClipperLib::Path rest(r.begin(), r.begin() + std::ptrdiff_t(it->second));
            rest.insert(rest.end(), r.begin() + std::ptrdiff_t(i), r.end());
            if (ClipperLib::Area(loop) > 0 && ClipperLib::Area(rest) > 0) {
                pending.push_back(std::move(loop));
                pending.push_back(std::move(rest));
                cut = true;
            }
        }
        if (!cut) out.push_back(std::move(r));
    }
}

// Each outer contour, then its holes; islands inside holes follow as outer contours of their own.
void collect(const ClipperLib::PolyNode& node, double scale, bool separate, Contours& out) {
    for (const ClipperLib::PolyNode* child : node.Childs) {
        std::vector<ClipperLib::Path> rings, outers, holes, regions;
        for (const ClipperLib::PolyNode* hole : child->Childs) splitAtRepeats(hole->Contour, rings);
        if (separate) {
            for (ClipperLib::Path& r : rings) (ClipperLib::Orientation(r) ? outers : holes).push_back(std::move(r));
            rings.clear();
            separateRegions(child->Contour, holes, regions);
            for (const ClipperLib::Path& p : regions) splitAtRepeats(p, rings);
        } else {
            splitAtRepeats(child->Contour, rings);
        }
        for (ClipperLib::Path& r : rings) (ClipperLib::Orientation(r) ? outers : holes).push_back(std::move(r));
        for (std::size_t o = 0; o < outers.size(); ++o) {
            out.push_back(fromPath(outers[o], false, scale));
            for (const ClipperLib::Path& h : holes)
                if (outers.size() == 1 || ringInside(outers[o], h)) out.push_back(fromPath(h, true, scale));
        }
        for (const ClipperLib::PolyNode* hole : child->Childs) collect(*hole, scale, separate, out);
    }
}

std::size_t outerCount(const Contours& region) {
    std::size_t n = 0;
    for (const Contour& c : region) n += !c.hole && c.points.size() >= 3;
    return n;
}

}  // namespace

double PolygonClipper::scaleFor(double maxMagnitude) {
    if (!(maxMagnitude > 0)) return std::ldexp(1.0, kGridBits);
    int exponent = 0;
    std::frexp(maxMagnitude, &exponent);  // maxMagnitude < 2^exponent
    return std::ldexp(1.0, kGridBits - std::max(exponent, -900));
}

void PolygonClipper::setExtents(const OdGeExtents2d& box) {
    fixed_ = box.isValidExtents();
    if (!fixed_) return;
    const OdGePoint2d lo = box.minPoint(), hi = box.maxPoint();
    fixedMagnitude_ = std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(hi.x), std::fabs(hi.y)});
    if (!std::isfinite(fixedMagnitude_) || fixedMagnitude_ > kMaxCoordinate)
        throw OdError(eInvalidInput, OD_T("polygon extents beyond 1e15"));
    scale_ = scaleFor(fixedMagnitude_);
}

Contours PolygonClipper::run(Op op, const Contours& a, const Contours& b) const {
    double reach = kMaxCoordinate;
    if (fixed_) {
        largestMagnitude(a, 0);
        largestMagnitude(b, 0);
        reach = std::ldexp(1.0, kGridBits) / scale_;
    } else {
        scale_ = scaleFor(largestMagnitude(b, largestMagnitude(a, 0)));
    }
    return clip(op, a, b, reach);
}

Contours PolygonClipper::clip(Op op, const Contours& a, const Contours& b, double reach) const {
    ClipperLib::Paths subject, clipPaths;
    if (op == Op::simplify) {
        // What the outer contours cover (non-zero) less what the holes cover.
        Contours outers, holes;
        for (const Contour& c : a) (c.hole ? holes : outers).push_back(c);
        toPaths(outers, scale_, reach, subject);
        toPaths(holes, scale_, reach, clipPaths);
    } else {
        // One outer contour and its holes read alike under the positive rule and as the outer less
        // its holes; several outer contours (which may overlap) are resolved first.
        toPaths(outerCount(a) > 1 ? clip(Op::simplify, a, Contours(), reach) : a, scale_, reach, subject);
        toPaths(outerCount(b) > 1 ? clip(Op::simplify, b, Contours(), reach) : b, scale_, reach, clipPaths);
    }
    // Clipper's strictly simple output (no two rings touching where that would split a region)
    // costs quadratic time: taken up to kStrictVertices, beyond that rings touching themselves
    // are only split apart.
    std::size_t vertices = 0;
    for (const auto& p : subject) vertices += p.size();
    for (const auto& p : clipPaths) vertices += p.size();
    ClipperLib::Clipper clipper(vertices <= kStrictVertices ? ClipperLib::ioStrictlySimple : 0);
    ClipperLib::PolyTree tree;
    try {
        // Rings without area add nothing; with nothing at all the answer is empty.
        const bool subjectAdded = clipper.AddPaths(subject, ClipperLib::ptSubject, true);
        const bool clipAdded = clipper.AddPaths(clipPaths, ClipperLib::ptClip, true);
        if (!subjectAdded && (!clipAdded || op != Op::exclusiveOr)) return Contours();
        ClipperLib::ClipType type = ClipperLib::ctIntersection;
        if (op == Op::difference) type = ClipperLib::ctDifference;
        if (op == Op::exclusiveOr) type = ClipperLib::ctXor;
        if (op == Op::simplify) type = ClipperLib::ctDifference;
        const ClipperLib::PolyFillType fill = op == Op::simplify ? ClipperLib::pftNonZero : ClipperLib::pftPositive;
        if (!clipper.Execute(type, tree, fill, fill)) throw OdError(eInvalidInput, OD_T("polygon boolean failed"));
    } catch (const ClipperLib::clipperException& e) {
        throw OdError(eInvalidInput, OdString::fromUtf8(e.what()));
    }
    Contours out;
    collect(tree, scale_, vertices <= kStrictVertices, out);
    return out;
}

Contours PolygonClipper::intersection(const Contours& a, const Contours& b) const {
    return run(Op::intersection, a, b);
}
Contours PolygonClipper::difference(const Contours& a, const Contours& b) const { return run(Op::difference, a, b); }
Contours PolygonClipper::exclusiveOr(const Contours& a, const Contours& b) const { return run(Op::exclusiveOr, a, b); }
Contours PolygonClipper::simplified(const Contours& a) const { return run(Op::simplify, a, Contours()); }

double signedArea(const std::vector<OdGePoint2d>& ring) {
    const std::size_t n = ring.size();
    if (n < 3) return 0;
    // About the first point, so that large offsets cost no precision.
    const OdGePoint2d o = ring[0];
    double twice = 0;
    for (std::size_t i = 1; i + 1 < n; ++i) twice += (ring[i] - o).crossProduct(ring[i + 1] - o);
    return twice / 2;
}

double regionArea(const Contours& region) {
    double area = 0;
    for (const Contour& c : region) area += (c.hole ? -1 : 1) * std::fabs(signedArea(c.points));
    return area;
}

}  // namespace cadkit::ge
