#include "drawing/hatch_lines.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace dgn::pattern {

namespace {
std::atomic<std::uint64_t> gCap{1000000};
}  // namespace

std::uint64_t maxPrimitivesPerElement() { return gCap; }
void setMaxPrimitivesPerElement(std::uint64_t cap) { gCap = cap; }

std::vector<Family> families(bool cross, double angle1, double spacing1, double angle2, double spacing2) {
    const auto usable = [](double angle, double spacing) {
        return std::isfinite(angle) && std::isfinite(spacing) && spacing > 0.0;
    };
    std::vector<Family> out;
    if (!usable(angle1, spacing1)) return out;
    out.push_back({angle1, spacing1});
    if (!cross) return out;
    if (!usable(angle2, spacing2)) return {};
    // Lines of (nearly) one direction are one family: a second one would only thicken them.
    if (std::fabs(angle1 - angle2) < 0.1 || std::fabs(std::sin(angle1 - angle2)) < 1e-6) return out;
    out.push_back({angle2, spacing2});
    return out;
}

Hatch hatchRegion(const std::vector<std::vector<OdGePoint2d>>& loops, const OdGePoint2d& origin,
                  const std::vector<Family>& fams, std::uint64_t cap) {
    Hatch out;
    struct Range {
        std::int64_t first, last;
    };
    std::vector<Range> ranges;
    // First the count: the whole span of every family over every vertex.
    double total = 0.0;
    for (const Family& f : fams) {
        const double nx = -std::sin(f.angle), ny = std::cos(f.angle);
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const auto& loop : loops) {
            if (loop.size() < 3) continue;
            for (const OdGePoint2d& p : loop) {
                const double s = (p.x - origin.x) * nx + (p.y - origin.y) * ny;
                lo = std::min(lo, s);
                hi = std::max(hi, s);
            }
        }
        if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi)) {
            ranges.push_back({1, 0});
            continue;
        }
        const double first = std::ceil(lo / f.spacing), last = std::floor(hi / f.spacing);
        const double n = last >= first ? last - first + 1.0 : 0.0;
        total += n;
        if (!std::isfinite(total) || total > static_cast<double>(cap) || std::fabs(first) > 9e15 ||
            std::fabs(last) > 9e15) {
            out.lines = std::isfinite(total) && total < 1.8e19 ? static_cast<std::uint64_t>(total)
                                                               : std::numeric_limits<std::uint64_t>::max();
            out.capped = true;
            return out;
        }
        ranges.push_back({static_cast<std::int64_t>(first), static_cast<std::int64_t>(last)});
    }
    out.lines = static_cast<std::uint64_t>(total);

    std::vector<double> cuts;
    for (std::size_t fi = 0; fi < fams.size(); ++fi) {
        const Family& f = fams[fi];
        const double dx = std::cos(f.angle), dy = std::sin(f.angle);
        const double nx = -dy, ny = dx;
        for (std::int64_t k = ranges[fi].first; k <= ranges[fi].last; ++k) {
            const double s = static_cast<double>(k) * f.spacing;
            cuts.clear();
            for (const auto& loop : loops) {
                const std::size_t n = loop.size();
                if (n < 3) continue;
                for (std::size_t i = 0; i < n; ++i) {
                    const OdGePoint2d& p = loop[i];
                    const OdGePoint2d& q = loop[(i + 1) % n];
                    const double sp = (p.x - origin.x) * nx + (p.y - origin.y) * ny - s;
                    const double sq = (q.x - origin.x) * nx + (q.y - origin.y) * ny - s;
                    // Half-open: a vertex on the line counts for the edge that leaves upward, so
                    // a line through a vertex neither doubles nor drops a crossing.
                    if ((sp > 0.0) == (sq > 0.0)) continue;
                    const double t = sp / (sp - sq);
                    const double x = p.x + (q.x - p.x) * t, y = p.y + (q.y - p.y) * t;
                    cuts.push_back((x - origin.x) * dx + (y - origin.y) * dy);
                }
            }
            std::sort(cuts.begin(), cuts.end());
            const double bx = origin.x + nx * s, by = origin.y + ny * s;
            for (std::size_t i = 0; i + 1 < cuts.size(); i += 2) {
                if (!(cuts[i + 1] > cuts[i])) continue;
                out.segments.push_back({OdGePoint2d(bx + dx * cuts[i], by + dy * cuts[i]),
                                        OdGePoint2d(bx + dx * cuts[i + 1], by + dy * cuts[i + 1])});
            }
        }
    }
    return out;
}

}  // namespace dgn::pattern
