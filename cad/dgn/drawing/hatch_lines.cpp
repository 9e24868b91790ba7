#include "drawing/hatch_lines.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace dgn::pattern {

namespace {
std::atomic<std::uint64_t> gCap{1000000};

struct Span {
    double from, to;
};

// The parts of one line (through base + n·s, along (dx, dy)) that lie in the region, the closed
// one: the loops' edges belong to it, so a line along an edge keeps that edge, whether the region
// lies above or below it, and an edge of a hole stays with the region as the outline's edges do.
// That is the even-odd cut of the line nudged to either side, joined; the two differ only where a
// vertex lies on the line, so the second cut is made only then. A vertex within a hair of the
// line (1e-12 of the region's size, what a sine that should be 0 leaves) lies on it.
class Cutter {
public:
    Cutter(const std::vector<std::vector<OdGePoint2d>>& loops, const OdGePoint2d& base) {
        double size = 0.0;
        for (const auto& loop : loops)
            for (const OdGePoint2d& p : loop) size = std::max({size, std::fabs(p.x - base.x), std::fabs(p.y - base.y)});
        hair_ = std::isfinite(size) ? size * 1e-12 : 0.0;
    }
    void spans(const std::vector<std::vector<OdGePoint2d>>& loops, const OdGePoint2d& base, double dx, double dy,
               double s, std::vector<Span>& out) {
        out.clear();
        bool onLine = false;
        cut(loops, base, dx, dy, s, false, onLine, out);
        if (!onLine) return;
        std::vector<Span> other;
        cut(loops, base, dx, dy, s, true, onLine, other);
        out.insert(out.end(), other.begin(), other.end());
        std::sort(out.begin(), out.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
        std::size_t n = 0;
        for (const Span& sp : out) {
            if (n > 0 && sp.from <= out[n - 1].to)
                out[n - 1].to = std::max(out[n - 1].to, sp.to);
            else
                out[n++] = sp;
        }
        out.resize(n);
    }

private:
    // Half-open: a vertex on the line counts as beyond it (below when `below`, else above), so a
    // line through a vertex neither doubles nor drops a crossing. Spans of no length (a line that
    // only touches a vertex) are left out.
    void cut(const std::vector<std::vector<OdGePoint2d>>& loops, const OdGePoint2d& base, double dx, double dy,
             double s, bool below, bool& onLine, std::vector<Span>& out) {
        const double nx = -dy, ny = dx;
        cuts_.clear();
        for (const auto& loop : loops) {
            const std::size_t n = loop.size();
            if (n < 3) continue;
            for (std::size_t i = 0; i < n; ++i) {
                const OdGePoint2d& p = loop[i];
                const OdGePoint2d& q = loop[(i + 1) % n];
                double sp = (p.x - base.x) * nx + (p.y - base.y) * ny - s;
                double sq = (q.x - base.x) * nx + (q.y - base.y) * ny - s;
                if (std::fabs(sp) <= hair_) sp = 0.0, onLine = true;
                if (std::fabs(sq) <= hair_) sq = 0.0;
                if (below ? (sp >= 0.0) == (sq >= 0.0) : (sp > 0.0) == (sq > 0.0)) continue;
                const double t = sp == sq ? 0.0 : sp / (sp - sq);
                const double x = p.x + (q.x - p.x) * t, y = p.y + (q.y - p.y) * t;
                cuts_.push_back((x - base.x) * dx + (y - base.y) * dy);
            }
        }
        std::sort(cuts_.begin(), cuts_.end());
        for (std::size_t i = 0; i + 1 < cuts_.size(); i += 2)
            if (cuts_[i + 1] > cuts_[i]) out.push_back({cuts_[i], cuts_[i + 1]});
    }
    std::vector<double> cuts_;
    double hair_ = 0.0;
};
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

    Cutter cutter(loops, origin);
    std::vector<Span> spans;
    for (std::size_t fi = 0; fi < fams.size(); ++fi) {
        const Family& f = fams[fi];
        const double dx = std::cos(f.angle), dy = std::sin(f.angle);
        const double nx = -dy, ny = dx;
        for (std::int64_t k = ranges[fi].first; k <= ranges[fi].last; ++k) {
            const double s = static_cast<double>(k) * f.spacing;
            cutter.spans(loops, origin, dx, dy, s, spans);
            const double bx = origin.x + nx * s, by = origin.y + ny * s;
            for (const Span& sp : spans)
                out.segments.push_back(
                    {OdGePoint2d(bx + dx * sp.from, by + dy * sp.from), OdGePoint2d(bx + dx * sp.to, by + dy * sp.to)});
        }
    }
    return out;
}

namespace {

bool finiteLine(const DashedLine& l) {
    if (!std::isfinite(l.angle) || !std::isfinite(l.base.x) || !std::isfinite(l.base.y) || !std::isfinite(l.offset.x) ||
        !std::isfinite(l.offset.y))
        return false;
    return std::all_of(l.dashes.begin(), l.dashes.end(), [](double d) { return std::isfinite(d); });
}

// One line of a hatch definition laid out over the region's box.
struct Layout {
    double dx, dy, nx, ny;  // along and across
    double d, sh;           // the step across and the shift along from one line to the next
    double tmin, tmax;      // the box along the lines, from the base
    std::int64_t first, last;
    double period = 0.0;  // the dashes' total length; 0 for whole lines
    double drawn = 0;     // dashes drawn in a period
};

}  // namespace

Hatch dashedHatch(const std::vector<std::vector<OdGePoint2d>>& loops, const OdGePoint2d& origin,
                  const std::vector<DashedLine>& lines, std::uint64_t cap) {
    Hatch out;
    std::vector<Layout> layouts(lines.size());
    std::vector<bool> use(lines.size(), false);
    double total = 0.0;
    const auto tooMany = [&](double n) {
        out.lines =
            std::isfinite(n) && n < 1.8e19 ? static_cast<std::uint64_t>(n) : std::numeric_limits<std::uint64_t>::max();
        out.capped = true;
        out.segments.clear();
        return out;
    };
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const DashedLine& l = lines[li];
        if (!finiteLine(l)) continue;
        Layout& g = layouts[li];
        g.dx = std::cos(l.angle), g.dy = std::sin(l.angle), g.nx = -g.dy, g.ny = g.dx;
        double ox = l.offset.x, oy = l.offset.y, len = std::hypot(ox, oy);
        if (len > 1e-10) {
            ox /= len, oy /= len;
        } else {
            ox = 1.0, oy = 0.0, len = 1.0;
        }
        g.d = (ox * g.nx + oy * g.ny) * len;
        if (g.d < 0) ox = -ox, oy = -oy, g.d = -g.d;
        g.sh = (ox * g.dx + oy * g.dy) * len;
        // An offset along the lines gives them no step across: they repeat at its length.
        if (std::fabs(g.d) <= 1e-10) g.d = len;
        const OdGePoint2d base(origin.x + l.base.x, origin.y + l.base.y);
        double smin = std::numeric_limits<double>::infinity(), smax = -smin, tmin = smin, tmax = -smin;
        for (const auto& loop : loops) {
            if (loop.size() < 3) continue;
            for (const OdGePoint2d& p : loop) {
                const double s = (p.x - base.x) * g.nx + (p.y - base.y) * g.ny;
                const double t = (p.x - base.x) * g.dx + (p.y - base.y) * g.dy;
                smin = std::min(smin, s), smax = std::max(smax, s), tmin = std::min(tmin, t), tmax = std::max(tmax, t);
            }
        }
        if (!(smin <= smax) || !std::isfinite(smin) || !std::isfinite(smax) || !std::isfinite(tmin) ||
            !std::isfinite(tmax) || !(g.d > 0) || !std::isfinite(g.d))
            continue;
        g.tmin = tmin, g.tmax = tmax;
        double period = 0.0, drawn = 0.0;
        for (double dash : l.dashes) {
            period += std::fabs(dash);
            if (dash >= 0) ++drawn;
        }
        if (!l.dashes.empty() && drawn == 0) continue;  // gaps only
        const double first = std::ceil(smin / g.d), last = std::floor(smax / g.d);
        if (last < first) continue;
        double n = last - first + 1.0;
        if (period > 1e-10) {
            g.period = period, g.drawn = drawn;
            // A span's ends may each start a period of their own.
            n *= (std::floor((tmax - tmin) / period) + 2.0) * drawn;
        }
        total += n;
        // Lines that far out have no digits left for their points.
        if (std::fabs(first) > 9e15 || std::fabs(last) > 9e15) return tooMany(HUGE_VAL);
        if (!std::isfinite(total) || total > static_cast<double>(cap)) return tooMany(total);
        g.first = static_cast<std::int64_t>(first), g.last = static_cast<std::int64_t>(last);
        use[li] = true;
    }
    out.lines = static_cast<std::uint64_t>(total);

    Cutter cutter(loops, origin);
    std::vector<Span> spans;
    std::uint64_t made = 0;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        if (!use[li]) continue;
        const DashedLine& l = lines[li];
        const Layout& g = layouts[li];
        const OdGePoint2d base(origin.x + l.base.x, origin.y + l.base.y);
        for (std::int64_t k = g.first; k <= g.last; ++k) {
            const double s = static_cast<double>(k) * g.d;
            // Only the phase of the dashes matters, and it keeps its digits near the span.
            const double shift = g.period > 0.0 ? std::fmod(static_cast<double>(k) * g.sh, g.period) : 0.0;
            cutter.spans(loops, base, g.dx, g.dy, s, spans);
            const double bx = base.x + g.nx * s, by = base.y + g.ny * s;
            const auto at = [&](double t) { return OdGePoint2d(bx + g.dx * t, by + g.dy * t); };
            for (const Span& sp : spans) {
                if (g.period == 0.0) {
                    out.segments.push_back({at(sp.from), at(sp.to)});
                    if (++made > cap) return tooMany(static_cast<double>(made));
                    continue;
                }
                // The periods that reach into the span, each from a whole number of periods past
                // the line's own point, so no rounding gathers along the line.
                for (double m = std::floor((sp.from - shift) / g.period);; ++m) {
                    double start = shift + m * g.period;
                    if (start > sp.to) break;
                    for (double dash : l.dashes) {
                        const double end = start + std::fabs(dash);
                        if (dash >= 0) {
                            // Every dash looked at counts, drawn or not, so the loop ends.
                            if (++made > cap) return tooMany(static_cast<double>(made));
                            const double lo = std::max(start, sp.from), hi = std::min(end, sp.to);
                            if (hi > lo || (dash == 0 && start >= sp.from && start <= sp.to))
                                out.segments.push_back({at(lo), at(hi)});
                        }
                        start = end;
                    }
                }
            }
        }
    }
    return out;
}

}  // namespace dgn::pattern
