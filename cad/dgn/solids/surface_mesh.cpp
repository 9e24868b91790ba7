// The shaded mesh of a B-spline surface in its parameter plane: the trimming loops nested by
// containment, the domain triangles of the region they leave, and their refinement along the grid
// of u and v levels (knot lines and loop turning points flagged, the mesh split along them).

#include <algorithm>
#include <cmath>

#include "cadkit/ge_polygons.h"
#include "solids/bspline_surface.h"

namespace dgn::bspline {

namespace {

// Tolerance for two parameter values or points to count as the same place, far tighter than
// kLevel.
constexpr double kZero = 1e-10;
// Tolerance for grid levels: values closer than this share one level, so no sliver rows or columns
// arise between them.
constexpr double kLevel = 1e-7;

bool near(double a, double b, double tol = kZero) { return std::fabs(a - b) <= tol; }

// The crossing of the segment with the line v = l (horizontal) or u = l (vertical). `found` tells
// whether the segment reaches the line within the tolerance; the point is interpolated either way
// (clamped to the segment), so that a crossing lost to rounding still lies on the edge.
OdGePoint2d crossAt(const OdGePoint2d& p, const OdGePoint2d& q, double l, bool horizontal, bool& found,
                    double tol = kZero) {
    // With p = (0, 0), q = (4, 2) and the horizontal line l = 1, a = 0 and b = 2, so t = 0.5 and
    // the result is (2, 1).
    const double a = horizontal ? p.y : p.x, b = horizontal ? q.y : q.x;
    found = a != b && std::min(a, b) - tol <= l && l <= std::max(a, b) + tol;
    // A segment parallel to the line has no single crossing. Returning p here also keeps the
    // division below from dividing by zero.
    if (a == b) return p;
    const double t = std::clamp((l - a) / (b - a), 0.0, 1.0);
    OdGePoint2d r(p.x + t * (q.x - p.x), p.y + t * (q.y - p.y));
    (horizontal ? r.y : r.x) = l;
    return r;
}

// Counts runs of equal neighbours, so the knots must be sorted: {0, 0, 0, 1, 1, 1} gives 2 and {0,
// 0, 0, 0.5, 1, 1, 1} gives 3.
int distinctCount(const std::vector<double>& knots) {
    int n = 0;
    double last = 0;
    for (std::size_t i = 0; i < knots.size(); ++i)
        if (i == 0 || std::fabs(knots[i] - last) > kZero) ++n, last = knots[i];
    return n;
}

// Levels are sorted by absolute value, and a negative sign is the flag that the mesh is to be
// split there. The magnitude is the parameter, so this encoding relies on parameters that are not
// negative. A knot that meets an existing level flags it in place and keeps the level's own value;
// any other knot is inserted in order, already negated.
void mergeKnot(std::vector<double>& levels, double d) {
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const double m = std::fabs(levels[i]);
        if (near(m, d, kLevel)) {
            if (levels[i] > 0) levels[i] = -levels[i];
            return;
        }
        if (m > d) {
            levels.insert(levels.begin() + static_cast<std::ptrdiff_t>(i), -d);
            return;
        }
    }
    levels.push_back(-d);
}

}  // namespace

// The lower bound of 3 matters to buildGridLevels: it starts from at least 4 levels, so halving
// still leaves 2 and the division by count minus one stays valid.
int clampDensity(int density) { return std::clamp(density, 3, 1000); }

// Appends to both vectors, so the caller must pass them empty. The even grid goes in first and the
// knots are merged afterwards, because mergeKnot needs a sorted list to search. Knots outside the
// range are kept too and then become the first or last level.
void buildGridLevels(int density, const std::vector<double>& uKnots, const std::vector<double>& vKnots,
                     const ParamRange& r, std::vector<double>& uLevels, std::vector<double>& vLevels) {
    density = clampDensity(density);
    const double du = r.uHigh - r.uLow, dv = r.vHigh - r.vLow;
    int nU = density + 1, nV = density + 1;
    // A direction with fewer than three distinct knots has no interior knot, so on coarse grids
    // half its levels are traded for twice as many in the other direction. With density 10 and
    // only u lacking interior knots, 11 by 11 becomes 5 by 22; if v lacks them too, the next line
    // turns that into 10 by 11.
    if (distinctCount(uKnots) < 3 && density < 30) nU /= 2, nV *= 2;
    if (distinctCount(vKnots) < 3 && density < 30) nV /= 2, nU *= 2;
    for (int k = 0; k < nU; ++k) uLevels.push_back(r.uLow + (k * du) / (nU - 1));
    for (int k = 0; k < nV; ++k) vLevels.push_back(r.vLow + (k * dv) / (nV - 1));
    for (double d : uKnots) mergeKnot(uLevels, d);
    for (double d : vKnots) mergeKnot(vLevels, d);
}

// Unlike mergeKnot, this leaves a level that already lies at x as it is, flagged or not; only a
// newly inserted level carries the flag.
void insertFlaggedLevel(std::vector<double>& levels, double x) {
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const double m = std::fabs(levels[i]);
        if (near(m, x, kLevel)) return;
        if (m > x) {
            levels.insert(levels.begin() + static_cast<std::ptrdiff_t>(i), -x);
            return;
        }
    }
    levels.push_back(-x);
}

// ---- the triangulator ----

SurfaceTriangulator::SurfaceTriangulator(std::vector<double> uLevels, std::vector<double> vLevels,
                                         const std::vector<OdGePoint3d>& vertices)
    : vertices_(vertices), uLevels_(std::move(uLevels)), vLevels_(std::move(vLevels)) {}

// Appends without looking for an equal point, which callers rely on: adding the same place twice
// is how the mesh is split along a flagged level. The flag travels in z, -1 for flagged and 0 for
// plain. The size check keeps the returned index within OdInt32.
OdInt32 SurfaceTriangulator::add(double u, double v, double flag) {
    if (points.size() >= 0x7FFFFFFFu) throw OdError(eOutOfMemory);
    points.emplace_back(u, v, flag);
    return static_cast<OdInt32>(points.size() - 1);
}

// Refines one domain triangle in two passes, first into rows between v levels, then each row into
// cells between u levels. The input indices refer to vertices_, whereas the rows hold indices into
// points.
void SurfaceTriangulator::addTriangle(const OdInt32* indices) {
    OdGePoint2d p[3];
    for (int i = 0; i < 3; ++i) {
        if (indices[i] < 0 || static_cast<std::size_t>(indices[i]) >= vertices_.size()) throw OdError(eInvalidIndex);
        p[i] = OdGePoint2d(vertices_[indices[i]].x, vertices_[indices[i]].y);
    }
    std::vector<OdInt32> rows;
    splitTriangleIntoRows(p[0], p[1], p[2], rows);
    std::vector<OdInt32> row;
    // Rows are packed as a count followed by that many indices. In {3, 0, 1, 2, 4, 1, 3, 4, 2} the
    // second row starts at 0 + 3 + 1 = 4.
    for (std::size_t i = 0; i < rows.size(); i += static_cast<std::size_t>(rows[i]) + 1) {
        row.assign(rows.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                   rows.begin() + static_cast<std::ptrdiff_t>(i) + 1 + rows[i]);
        splitRowIntoCells(row);
    }
}

// Sweeps upward through the v levels, keeping the left and right ends of the last cut. Each row
// runs from the old left end over any corners passed and the new cut, and back to the old right
// end. For corners (0, 0), (0, 2), (2, 2) and levels 0, 1, 2 it yields {3, 0, 1, 2, 4, 1, 3, 4,
// 2}; if level 1 is flagged, its two points are added again and the second row becomes 4, 3, 4, 5,
// 6.
void SurfaceTriangulator::splitTriangleIntoRows(OdGePoint2d p0, OdGePoint2d p1, OdGePoint2d p2,
                                                std::vector<OdInt32>& rows) {
    // The corners are rotated so that a is the lowest; the swap that follows makes b the one with
    // the smaller u.
    OdGePoint2d a = p0, b = p1, c = p2;
    if (p0.y > p1.y) {
        if (p1.y > p2.y)
            a = p2, b = p0, c = p1;
        else
            a = p1, b = p2, c = p0;
    } else if (p0.y > p2.y) {
        a = p2, b = p0, c = p1;
    }
    if (b.x > c.x) std::swap(b, c);
    const double top = std::max(b.y, c.y);
    // The first and last levels are read next, so empty lists must be refused here. The u levels
    // are checked as well because splitRowIntoCells reads them the same way.
    if (vLevels_.empty() || uLevels_.empty()) throw OdError(eInvalidIndex);
    const double vFirst = std::fabs(vLevels_.front()), vLast = std::fabs(vLevels_.back());
    // A corner on the outermost v levels is flagged even where the level itself has no negative
    // sign.
    auto cornerFlag = [&](const OdGePoint2d& q) { return near(q.y, vFirst) || near(q.y, vLast) ? -1.0 : 0.0; };
    auto addCorner = [&](const OdGePoint2d& q) { return add(q.x, q.y, cornerFlag(q)); };

    const OdInt32 ia = addCorner(a);
    OdGePoint2d prevLeft = a, prevRight = a;
    OdInt32 iL = ia, iR = ia;
    bool prevFlagged = false, firstRow = true;
    std::vector<OdInt32> row;
    // Levels at or below the bottom corner are passed over at once.
    auto from = std::partition_point(vLevels_.begin(), vLevels_.end(),
                                     [&](double L) { return !(std::fabs(L) - a.y > kLevel); });
    for (auto it = from; it != vLevels_.end(); ++it) {
        const double L = *it, l = std::fabs(L);
        // The first level that reaches the highest corner, within kLevel, closes the last row. No
        // cut is made there, as it would only shave off a sliver.
        const bool isTop = l - top >= -kLevel;
        if (!isTop) firstRow = false;
        const double cut = !isTop && L < 0 ? -1.0 : 0.0;
        row.clear();
        // Above a flagged level the row gets its own copy of the left end, so the rows on either
        // side share no vertex there. closeRight does the same for the right end.
        if (prevFlagged) iL = add(prevLeft.x, prevLeft.y, -1.0);
        row.push_back(iL);
        auto closeRight = [&] {
            // At the bottom tip both ends coincide, and pushing the right one would repeat a
            // corner.
            if (std::fabs(prevLeft.x - prevRight.x) > kZero) {
                if (prevFlagged) iR = add(prevRight.x, prevRight.y, -1.0);
                row.push_back(iR);
            }
        };
        if (isTop) {
            // The triangle fits between two neighbouring levels, so it becomes a single row of its
            // three corners.
            if (firstRow) {
                row.push_back(addCorner(b));
                row.push_back(addCorner(c));
            } else {
                // Corners at or below the previous cut already belong to an earlier row.
                if (prevLeft.y - b.y < -kZero) row.push_back(addCorner(b));
                if (prevLeft.y - c.y < -kZero) row.push_back(addCorner(c));
                closeRight();
            }
        } else {
            bool found = false;
            OdGePoint2d left, right;
            OdInt32 li, ri;
            if (l > b.y) {
                // Corner b joins the row if it was passed since the last cut, or if it lies at the
                // height of that cut but apart from its left end, as with a flat bottom edge from
                // a to b.
                if (prevLeft.y - b.y < -kZero || (near(prevLeft.y, b.y) && std::fabs(prevLeft.x - b.x) > kZero))
                    row.push_back(addCorner(b));
                // Above b the left side runs along the edge from b to c.
                left = crossAt(b, c, l, true, found);
                row.push_back(li = add(left.x, left.y, cut));
                right = crossAt(c, a, l, true, found);
                row.push_back(ri = add(right.x, right.y, cut));
            } else {
                left = crossAt(a, b, l, true, found);
                row.push_back(li = add(left.x, left.y, cut));
                // Below b the left side is still the edge from a to b. If the line also meets the
                // edge from b to c at another place, the right side has already turned at c;
                // otherwise it is still on the edge from c to a. The comparison with left.x
                // matters when the line passes through b, where both crossings are the same point.
                const OdGePoint2d bc = crossAt(b, c, l, true, found);
                if (found && std::fabs(bc.x - left.x) > kZero) {
                    right = bc;
                    row.push_back(ri = add(right.x, right.y, cut));
                    if (l > c.y && (prevRight.y - c.y < -kZero ||
                                    (near(prevRight.y, c.y) && std::fabs(prevRight.x - c.x) > kZero)))
                        row.push_back(addCorner(c));
                } else {
                    right = crossAt(c, a, l, true, found);
                    row.push_back(ri = add(right.x, right.y, cut));
                }
            }
            closeRight();
            prevLeft = left, prevRight = right, iL = li, iR = ri;
        }
        // Anything with fewer than three corners has no area and is dropped.
        if (row.size() > 2) {
            rows.push_back(static_cast<OdInt32>(row.size()));
            rows.insert(rows.end(), row.begin(), row.end());
        }
        if (isTop) break;
        prevFlagged = L < 0;
    }
}

// Walks the row as a closed ring from its leftmost corner with two cursors, one in each direction,
// and cuts off a cell at each u level. This needs a row whose two sides advance in u, which holds
// because a row is a triangle clipped to a v band.
void SurfaceTriangulator::splitRowIntoCells(const std::vector<OdInt32>& row) {
    const std::size_t n = row.size();
    if (n == 0) return;
    const double uFirst = std::fabs(uLevels_.front()), uLast = std::fabs(uLevels_.back());
    // The corners are copied because add may reallocate points, which would leave references into
    // it dangling.
    std::vector<OdGePoint3d> local(n);
    double uMin = 1e300, uMax = -1e300, vMax = -1e300;
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        OdGePoint3d P = points[row[i]];
        // Corners on the outermost u levels are flagged in points as well as in the copy, since
        // the crossings below take their flag from the copy.
        if (near(P.x, uFirst) || near(P.x, uLast)) points[row[i]].z = P.z = -1.0;
        local[i] = P;
        if (P.x < uMin) uMin = P.x, start = i;
        uMax = std::max(uMax, P.x);
        vMax = std::max(vMax, P.y);
    }
    std::size_t fwdPos = start, bwdPos = start;
    OdInt32 fwdIdx = row[start], bwdIdx = row[start];
    OdGePoint2d fwdPt(local[start].x, local[start].y), bwdPt = fwdPt;
    bool prevFlagged = false, noCutYet = true;
    std::vector<OdInt32> from, to;
    // Swaps a row corner for its replacement recorded by substitution; other indices pass through
    // unchanged.
    auto subst = [&](OdInt32 i) {
        for (std::size_t k = 0; k < from.size(); ++k)
            if (from[k] == i) return to[k];
        return i;
    };
    // Handles a flagged level that touches the row's left or right end, where no cut is made.
    // Corners at that u get a new copy if they are at the row's top and keep their index
    // otherwise; both kinds are listed in `to` and flagged at the end.
    auto substitution = [&](double x) {
        for (std::size_t k = 0; k < n; ++k) {
            if (!near(local[k].x, x)) continue;
            from.push_back(row[k]);
            to.push_back(std::fabs(local[k].y - vMax) > kZero ? row[k] : add(local[k].x, local[k].y, local[k].z));
        }
    };
    // Points in `to` count as flagged already, although their z is set only after the last cell.
    auto flagged = [&](OdInt32 i) { return points[i].z < 0 || std::find(to.begin(), to.end(), i) != to.end(); };
    auto same = [](const OdGePoint3d& p, const OdGePoint2d& q) { return near(p.x, q.x) && near(p.y, q.y); };
    std::vector<OdInt32> cell, second;
    auto begin =
        std::partition_point(uLevels_.begin(), uLevels_.end(), [&](double L) { return std::fabs(L) < uMin - 1e-9; });
    for (auto it = begin; it != uLevels_.end(); ++it) {
        const double L = *it, l = std::fabs(L);
        if (L < 0 && near(l, uMin)) {
            substitution(uMin);
            continue;
        }
        // Levels at or barely beyond the left end would cut off a sliver.
        if (!(l - uMin > kLevel)) continue;
        const bool last = l - uMax >= -kLevel;
        double F = 0;
        if (last) {
            if (L < 0 && near(l, uMax)) substitution(uMax);
        } else {
            noCutYet = false;
            F = l;
        }
        const double cut = !last && L < 0 ? -1.0 : 0.0;
        cell.clear();
        // Past a flagged level the new cell starts from its own copy of the cut point, which parts
        // it from the cell before.
        if (prevFlagged) fwdIdx = add(fwdPt.x, fwdPt.y, -1.0);
        cell.push_back(fwdIdx);
        if (!last) {
            // Forward along the row from the cursor up to the cut.
            std::size_t pos = fwdPos, nxt = (pos + 1) % n;
            // The step limit stops the walk after one turn of the ring, even if no corner reaches
            // F.
            for (std::size_t steps = 0; steps < n && local[nxt].x < F - kZero; ++steps) {
                if (!same(local[nxt], fwdPt)) cell.push_back(subst(row[nxt]));
                pos = nxt;
                nxt = (pos + 1) % n;
            }
            bool found = false;
            const OdGePoint2d pa(local[pos].x, local[pos].y), pb(local[nxt].x, local[nxt].y);
            // `found` is not consulted, since the clamped crossing is usable even when rounding
            // makes the edge just miss F.
            const OdGePoint2d fc = crossAt(pa, pb, F, false, found, 1e-9);
            // If both ends of the edge are flagged, the point cut into it is flagged too, even at
            // a plain level.
            const double fFlag = local[pos].z < 0 && local[nxt].z < 0 ? -1.0 : cut;
            const OdInt32 fi = add(fc.x, fc.y, fFlag);
            cell.push_back(fi);
            // Backward from its cursor up to the cut, collected apart and added reversed.
            second.clear();
            // The old backward point is added only if it differs from the forward one; at a
            // pointed left end the two are the same corner.
            if (std::fabs(fwdPt.y - bwdPt.y) > kZero) {
                OdInt32 bi = bwdIdx;
                if (prevFlagged) bi = add(bwdPt.x, bwdPt.y, -1.0);
                second.push_back(bi);
            }
            std::size_t bpos = bwdPos, prv = (bpos + n - 1) % n;
            for (std::size_t steps = 0; steps < n && local[prv].x < F - kZero; ++steps) {
                if (!same(local[prv], bwdPt)) second.push_back(subst(row[prv]));
                bpos = prv;
                prv = (bpos + n - 1) % n;
            }
            const OdGePoint2d qa(local[bpos].x, local[bpos].y), qb(local[prv].x, local[prv].y);
            const OdGePoint2d bc = crossAt(qa, qb, F, false, found, 1e-9);
            const double bFlag = local[bpos].z < 0 && local[prv].z < 0 ? -1.0 : cut;
            const OdInt32 bi = add(bc.x, bc.y, bFlag);
            second.push_back(bi);
            // Reversed, the second list runs from the new cut back to the old one, which closes
            // the ring begun by the forward points.
            cell.insert(cell.end(), second.rbegin(), second.rend());
            // Each cursor keeps the cut point and the last corner it passed, so the next level
            // resumes on the edge where this one stopped.
            fwdPt = fc, fwdIdx = fi, fwdPos = pos;
            bwdPt = bc, bwdIdx = bi, bwdPos = bpos;
        } else if (noCutYet) {
            // No level fell strictly inside the row, so the whole row is one cell.
            cell = row;
        } else {
            // The last cell takes the corners that neither cursor has passed.
            for (std::size_t pos = (fwdPos + 1) % n, steps = 0; pos != bwdPos && steps < n;
                 pos = (pos + 1) % n, ++steps)
                cell.push_back(subst(row[pos]));
            const OdGePoint3d& lastPt = points[cell.back()];
            const double dist = std::hypot(lastPt.x - bwdPt.x, lastPt.y - bwdPt.y);
            // The backward cut point closes the cell unless it falls on the forward one or on the
            // corner just added. In the latter case that corner stands in for it and takes over
            // the flag of the level.
            if (std::fabs(fwdPt.y - bwdPt.y) > kLevel && dist > kLevel) {
                OdInt32 bi = bwdIdx;
                if (prevFlagged) bi = add(bwdPt.x, bwdPt.y, -1.0);
                cell.push_back(bi);
            } else if (dist <= kLevel && prevFlagged) {
                points[cell.back()].z = -1.0;
            }
        }
        // The cell is split as a fan from its first corner, each triangle stored as 3 and its
        // three indices.
        for (std::size_t i = 1; i + 1 < cell.size(); ++i) {
            const OdInt32 tri[4] = {3, cell[0], cell[i], cell[i + 1]};
            faces.insert(faces.end(), tri, tri + 4);
            // The first triangle is picked if any of its corners is flagged, later ones only by
            // the corner they add. In a four-cornered cell with just cell[0] flagged, the first
            // triangle is picked and the second is not.
            const bool pick = i == 1 ? flagged(cell[0]) || flagged(cell[1]) || flagged(cell[2]) : flagged(cell[i + 1]);
            if (pick) flaggedFaces.insert(flaggedFaces.end(), tri, tri + 4);
        }
        if (last) break;
        prevFlagged = L < 0;
    }
    for (OdInt32 i : to) points[i].z = -1.0;
}

// ---- trimming loops ----

bool isPointInLoop(const OdGePoint2d& P, const std::vector<OdGePoint2d>& q) {
    const std::size_t n = q.size();
    bool inside = false;
    for (std::size_t i = 0; i < n; ++i) {
        const OdGePoint2d& a = q[i];
        const OdGePoint2d& b = q[(i + 1) % n];
        // An edge counts for heights above its lower end up to and including its upper end, so a
        // ray through a shared corner does not count a side passing through it twice. Level edges
        // are ignored.
        if ((P.y <= a.y && P.y <= b.y) || (P.y > a.y && P.y > b.y) || a.y == b.y) continue;
        if (std::fabs(a.x - b.x) <= kZero && std::fabs(a.x - P.x) <= kZero) continue;
        // The side test is multiplied out instead of divided, so the edge's direction has to be
        // compared with the sign of the result.
        if ((b.y < a.y) != ((P.x - a.x) * (b.y - a.y) > (b.x - a.x) * (P.y - a.y))) inside = !inside;
    }
    return inside;
}

// Collects the loops, nests them and writes them out as a face list. Without `hole` the full
// parameter rectangle is the outermost loop and the boundaries cut into it; with `hole` the
// boundaries themselves are the outer loops, and the rectangle steps in only if there are none.
TrimLoops buildTrimLoops(const EBSplineSurface& s, bool hole, const ParamRange& r) {
    TrimLoops out;
    auto grow = [&](const OdGePoint2d& p) {
        out.uMin = std::min(out.uMin, p.x), out.vMin = std::min(out.vMin, p.y);
        out.uMax = std::max(out.uMax, p.x), out.vMax = std::max(out.vMax, p.y);
    };
    auto rectangle = [&] {
        TrimLoop l;
        l.points = {OdGePoint2d(r.uLow, r.vLow), OdGePoint2d(r.uLow, r.vHigh), OdGePoint2d(r.uHigh, r.vHigh),
                    OdGePoint2d(r.uHigh, r.vLow)};
        grow(l.points[0]);
        grow(l.points[2]);
        out.loops.push_back(std::move(l));
    };
    if (!hole) rectangle();
    TrimLoop current;
    OdUInt32 number = 1;
    for (OdDgElementIteratorPtr it = s.newComponentIterator(true, true); !it->isDone(); it->advance(true, true)) {
        OdDgElementPtr e;
        try {
            e = it->currentId().openElement(OdDg::kForRead);
        } catch (const OdError&) {
            continue;
        }
        const auto* b = e ? dynamic_cast<const EBSurfBoundary*>(e->impl()) : nullptr;
        if (!b) continue;
        // Consecutive boundaries with the same number form one loop, and a change of number closes
        // it: 1, 1, 2 gives two loops. Empty loops are not stored, which the nesting below depends
        // on when it reads points[0].
        if (b->number != number) {
            if (!current.points.empty()) out.loops.push_back(std::move(current));
            current = TrimLoop();
            number = b->number;
        }
        for (const OdGePoint2d& p : b->points) {
            // A value that is not finite would upset the extents and the containment tests, so it
            // ends the build.
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                throw OdError(eInvalidInput, OdString(u"a boundary point is no number"));
            current.points.push_back(p);
            grow(p);
        }
    }
    if (!current.points.empty()) out.loops.push_back(std::move(current));
    if (out.loops.empty() && hole) rectangle();
    std::vector<TrimLoop>& loops = out.loops;
    const std::size_t n = loops.size();
    // Nesting: a loop's depth is the number of loops that hold its first point.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            if (i != j && isPointInLoop(loops[j].points[0], loops[i].points)) {
                // Children include loops nested at any depth, so later steps compare depths to
                // find the direct ones.
                loops[i].children.push_back(static_cast<OdUInt32>(j));
                ++loops[j].depth;
            }
    for (std::size_t i = 0; i < n; ++i) loops[i].group = static_cast<OdUInt32>(i);
    // Output: depth-first from every outer loop, each loop once, holes alternating with depth.
    std::vector<OdUInt32> order, stack;
    std::vector<bool> seen(n, false);
    // Pushed in reverse so that the loops come off the stack in their original order.
    for (std::size_t i = n; i-- > 0;)
        if (loops[i].depth == 0) stack.push_back(static_cast<OdUInt32>(i));
    while (!stack.empty()) {
        const OdUInt32 L = stack.back();
        stack.pop_back();
        if (seen[L]) continue;
        seen[L] = true;
        order.push_back(L);
        for (auto c = loops[L].children.rbegin(); c != loops[L].children.rend(); ++c)
            if (loops[*c].depth == loops[L].depth + 1 && !seen[*c]) {
                loops[*c].reversed = !loops[L].reversed;
                loops[*c].group = loops[L].group;
                stack.push_back(*c);
            }
    }
    out.order = order;
    for (OdUInt32 L : order) {
        TrimLoop& loop = loops[L];
        const OdInt32 count = static_cast<OdInt32>(loop.points.size());
        // A negative count marks a hole. A rectangle with a three-point hole gives 4, 0, 1, 2, 3,
        // -3, 4, 5, 6; the points keep their order either way.
        out.faces.push_back(loop.reversed ? -count : count);
        for (const OdGePoint2d& p : loop.points) {
            loop.extents.addPoint(p);
            out.faces.push_back(static_cast<OdInt32>(out.vertices.size()));
            out.vertices.emplace_back(p.x, p.y, 0.0);
        }
    }
    return out;
}

// ---- tessellation ----

namespace {

// Every loop point that is a local extreme in v adds its u as a flagged u level.
void addTurningPoints(const std::vector<OdGePoint2d>& p, std::vector<double>& uLevels) {
    const std::size_t n = p.size();
    if (n < 2) return;
    double vmin = 1e300, vmax = -1e300;
    for (const OdGePoint2d& q : p) vmin = std::min(vmin, q.y), vmax = std::max(vmax, q.y);
    double dout = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // The ends wrap as though the last point repeated the first: the step into point 0 comes
        // from the last two points, and the step out of the last point leads to p[1].
        const double din = k == 0 ? p[n - 1].y - p[n - 2].y : dout;
        dout = k == n - 1 ? p[1].y - p[n - 1].y : p[k + 1].y - p[k].y;
        bool turning;
        // Between two sloping steps a change of sign is a turn. Next to a level step, the point
        // counts only if it lies at the loop's overall lowest or highest v and the other step
        // slopes.
        if (std::fabs(din) > kZero && std::fabs(dout) > kZero)
            turning = (din > 0) != (dout > 0);
        else
            turning =
                (near(p[k].y, vmax) || near(p[k].y, vmin)) && !(std::fabs(dout) <= kZero && std::fabs(din) <= kZero);
        if (turning) insertFlaggedLevel(uLevels, p[k].x);
    }
}

}  // namespace

SurfaceMesh tessellateBSplineSurface(const EBSplineSurface& s, bool hole, const NurbSurfaceData& d, int density) {
    const ParamRange range = parameterRange(d);
    TrimLoops t = buildTrimLoops(s, hole, range);
    // The grid spans the extents of the loops, not the whole parameter range, so a small trimmed
    // region still gets the full number of levels.
    const ParamRange box{t.uMin, t.vMin, t.uMax, t.vMax};
    std::vector<double> uLevels, vLevels;
    buildGridLevels(density, d.uKnots, d.vKnots, box, uLevels, vLevels);
    for (const TrimLoop& l : t.loops) addTurningPoints(l.points, uLevels);

    // One polygon per outer loop with the holes right inside it: the clipper takes several outer
    // contours as one region less every hole, which would lose an island inside a hole.
    auto contourOf = [&](const TrimLoop& l, bool hole) {
        cadkit::ge::Contour c;
        c.hole = hole;
        for (const OdGePoint2d& p : l.points) c.points.push_back(p);
        return c;
    };
    cadkit::ge::PolygonClipper clipper;
    std::vector<OdGePoint3d> vertices;
    std::vector<OdInt32> faces;
    for (OdUInt32 L : t.order) {
        const TrimLoop& outer = t.loops[L];
        // Holes are taken in with the loop around them; an island inside a hole is not reversed
        // and gets a polygon of its own.
        if (outer.reversed) continue;
        cadkit::ge::Contours polygon{contourOf(outer, false)};
        for (OdUInt32 c : outer.children)
            if (t.loops[c].reversed && t.loops[c].depth == outer.depth + 1)
                polygon.push_back(contourOf(t.loops[c], true));
        const cadkit::ge::Triangulation tri =
            cadkit::ge::triangulate(clipper.exclusiveOr(cadkit::ge::Contours(), polygon));
        // Each triangulation numbers its points from 0, so its indices are shifted by the vertices
        // already gathered: with base 6, triangle 0, 1, 2 is stored as 3, 6, 7, 8.
        const OdInt32 base = static_cast<OdInt32>(vertices.size());
        for (const OdGePoint2d& p : tri.points) vertices.emplace_back(p.x, p.y, 0.0);
        for (const auto& f : tri.triangles) faces.insert(faces.end(), {3, base + f[0], base + f[1], base + f[2]});
    }
    if (faces.empty()) {
        // Loops that leave nothing (degenerate ones): two triangles over their box.
        vertices = {OdGePoint3d(t.uMin, t.vMin, 0), OdGePoint3d(t.uMin, t.vMax, 0), OdGePoint3d(t.uMax, t.vMax, 0),
                    OdGePoint3d(t.uMax, t.vMin, 0)};
        faces = {3, 0, 1, 2, 3, 0, 2, 3};
        // The levels are rebuilt from scratch, because buildGridLevels appends and the old u
        // levels still hold turning points of the loops that were dropped.
        uLevels.clear();
        vLevels.clear();
        buildGridLevels(density, d.uKnots, d.vKnots, box, uLevels, vLevels);
        addTurningPoints({OdGePoint2d(t.uMin, t.vMin), OdGePoint2d(t.uMin, t.vMax), OdGePoint2d(t.uMax, t.vMax),
                          OdGePoint2d(t.uMax, t.vMin)},
                         uLevels);
    }
    SurfaceTriangulator refine(uLevels, vLevels, vertices);
    // Each face takes four entries, and the leading count is skipped to pass just the three
    // indices.
    for (std::size_t i = 0; i + 3 < faces.size(); i += 4) refine.addTriangle(&faces[i + 1]);
    SurfaceMesh m;
    m.points = std::move(refine.points);
    m.faces = std::move(refine.faces);
    m.flaggedFaces = std::move(refine.flaggedFaces);
    return m;
}

}  // namespace dgn::bspline
