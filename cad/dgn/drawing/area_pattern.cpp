/*
 * Turns the pattern linkage of an element into lines or symbols cut to the element's outline.
 * Drawing runs in a fixed order: find the linkage on the element or its owning cell, scale its
 * lengths to the geometry's units, gather the area's loops, then flatten them into a plane through
 * the first vertex. Line kinds go to the hatching functions, which return segments in that plane;
 * symbols go onto a lattice under a clip. Both come back to world space through the matrix that
 * defined the plane. A pattern over the per-element cap is refused whole, with a warning. The
 * state kept between calls is a per-thread path of the symbols being drawn.
 */
#include "drawing/area_pattern.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cadkit/path_policy.h"
#include "cells/cell_drawing.h"
#include "cells/cells.h"
#include "cells/planar_region.h"
#include "cells/shared_cells.h"
#include "database/database.h"
#include "draw/context.h"
#include "drawing/hatch_lines.h"
#include "elements/element_general.h"
#include "elements/linkages.h"
#include "linkages/dependency_linkages.h"
#include "linkages/fill_pattern_linkages.h"
#include "models/model_classes.h"

namespace dgn::pattern {

namespace {

// The handle is printed as upper-case hex; 64 bits take at most 16 digits, so the buffer has room
// to spare. The cast makes the argument match %llX on each platform.
void warnElement(const OdDgElement* e, const std::string& what) {
    char handle[32];
    std::snprintf(handle, sizeof handle, "%llX", static_cast<unsigned long long>(OdUInt64(e->elementId().getHandle())));
    cadkit::warning(
        OdString::fromUtf8(std::string("element h=") + handle + " (" + e->isA()->name().toUtf8() + "): " + what));
}

// The returned pointer is borrowed from keep, so keep must outlive it. Only the first linkage
// counts: if it is not of a pattern class the result is null while keep is not empty, a difference
// drawPatterns relies on.
const OdDgPatternLinkage* firstPattern(const CDGElementGeneral& g, OdDgAttributeLinkagePtrArray& keep) {
    g.getLinkagesById(dgn::linkageids::kPattern, keep);
    return keep.isEmpty() ? nullptr : dynamic_cast<const OdDgPatternLinkage*>(keep[0].get());
}

// The area's loops: a cell's components' (holes among them), else the element's own outline.
bool collectLoops(const OdDgElement* e, OdGiWorldDraw* draw, std::vector<OdGePoint3dArray>& loops,
                  OdGeVector3d& normal) {
    OdGePoint3dArray points;
    OdGeVector3d n;
    if (const auto* cell = dynamic_cast<const ECell*>(e->impl())) {
        for (OdDgElementIteratorPtr it = cell->newComponentIterator(true, true); !it->isDone();
             it->advance(true, true)) {
            // One component without a usable loop fails the whole area, since a lost hole would
            // let the pattern run through it. The normal comes from the first loop alone, and the
            // later loops are projected onto that plane.
            OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
            if (!c || !dgn::cells::getRegionLoop(c.get(), draw, points, n)) return false;
            if (loops.empty()) normal = n;
            loops.push_back(points);
        }
        return !loops.empty();
    }
    if (!dgn::cells::getRegionLoop(e, draw, points, n)) return false;
    normal = n;
    loops.push_back(points);
    return true;
}

// The linkage's lengths are in UORs; the element's geometry is in its model's working units
// (the elements of a shared cell definition, in no model, stay in UORs).
double unitFactor(const OdDgElement* e) {
    OdDgElementId owner = e->ownerId();
    // Climbs from owner to owner until a model turns up, as the element may sit in nested cells.
    // The depth limit ends the climb even if the owners form a ring.
    for (int depth = 0; owner.isNotNull() && depth <= dgn::kMaxComponentDepth + 1; ++depth) {
        OdDgElementPtr o = owner.openElement(OdDg::kForRead);
        if (!o) break;
        if (const OdDgModel* model = dynamic_cast<const OdDgModel*>(o.get())) {
            // In a model with 1000 UORs to the working unit this gives 0.001, so a stored spacing
            // of 2500 becomes 2.5. A factor that is zero, negative or not finite is replaced by 1,
            // because it would spoil every length multiplied by it.
            const double f = model->convertUorsToWorkingUnits(1.0);
            return std::isfinite(f) && f > 0 ? f : 1.0;
        }
        owner = o->ownerId();
    }
    return 1.0;
}

// The symbol definitions being drawn as patterns on this thread: a symbol whose own elements ask
// for it again draws once.
thread_local std::vector<const void*> tSymbolPath;

// The shared cell definition the carrier names for its symbols (dependency 10004), or null.
OdDgElementPtr symbolCell(const CDGElementGeneral& carrier, OdDgDatabase* db) {
    if (!db) return OdDgElementPtr();
    OdDgAttributeLinkagePtrArray deps;
    carrier.getLinkagesById(dgn::linkageids::kDependency, deps);
    for (const auto& l : deps) {
        const auto* ids = dynamic_cast<const OdDgDepLinkageElementId*>(l.get());
        // The root count is tested before getRoot(0) reads the first entry. A dependency whose
        // target does not open or is of another class is passed over, and the search goes on to
        // the next one.
        if (!ids || ids->getAppId() != 10004 || ids->getRootCount() == 0) continue;
        OdDgElementPtr e = db->findElementId(ids->getRoot(0)).openElement(OdDg::kForRead);
        if (e && dynamic_cast<const OdDgSharedCellDefinition*>(e.get())) return e;
    }
    return OdDgElementPtr();
}

// A lattice of the symbol cell over the region, cut by its outline (holes bridged in): one copy
// at each lattice point, scaled and turned. False when there is nothing to draw.
void drawSymbols(const OdDgElement* e, const CDGElementGeneral& carrier, const OdDgSymbolPatternLinkage& sym, double f,
                 const std::vector<std::vector<OdGePoint2d>>& loops, const OdGeMatrix3d& toWorld, OdGiWorldDraw* draw) {
    OdDgElementPtr cell = symbolCell(carrier, e->database());
    if (!cell) return;
    // The downcast rests on symbolCell returning nothing but shared cell definitions.
    const OdGeExtents3d range = dgn::getComponentExtents(*static_cast<const CDGComplexGeneral*>(cell->impl()));
    if (!range.isValidExtents()) return;
    const OdGePoint3d lo = range.minPoint(), hi = range.maxPoint();
    const double s = sym.getScale(), a1 = sym.getAngle1();
    // The stored distances are gaps between symbols, so the symbol's scaled size is added to get
    // the lattice step. A cell 4 high at scale 2 with a gap of 3 and f = 0.5 gives d1 = (3 + 8) *
    // 0.5 = 5.5. Height goes with d1, across the rows, and width with d2, along them.
    const double d1 = (sym.getDistance1() + (hi.y - lo.y) * s) * f, d2 = (sym.getDistance2() + (hi.x - lo.x) * s) * f;
    // The comparisons are written negated so that NaN is turned away as well. The steps are
    // divisors below, so they must be positive.
    if (!(d1 > 0) || !(d2 > 0) || !std::isfinite(d1) || !std::isfinite(d2) || !std::isfinite(a1) || !(s > 0)) return;
    const OdGeVector2d along(std::cos(a1), std::sin(a1)), across(-std::sin(a1), std::cos(a1));
    // Lattice coordinates of the region's corners.
    double ulo = 1e300, uhi = -1e300, vlo = 1e300, vhi = -1e300;
    for (const auto& loop : loops)
        for (const OdGePoint2d& p : loop) {
            // The corners are projected on the turned axes and divided by the steps, so a whole
            // number in u or v is a lattice point.
            const double u = (p.x * along.x + p.y * along.y) / d2, v = (p.x * across.x + p.y * across.y) / d1;
            ulo = std::min(ulo, u), uhi = std::max(uhi, u), vlo = std::min(vlo, v), vhi = std::max(vhi, v);
        }
    // Rounding outward makes the lattice cover the region. With u from 0.3 to 2.6, ulo is 0 and nu
    // is 3 - 0 + 1 = 4, giving columns 0 to 3. The start is rounded down because a symbol extends
    // forward from its lattice point and may reach into the region from before its edge.
    ulo = std::floor(ulo), vlo = std::floor(vlo);
    const double nu = std::ceil(uhi) - ulo + 1, nv = std::ceil(vhi) - vlo + 1;
    const std::uint64_t cap = maxPrimitivesPerElement();
    // The product stays in double, where a huge count cannot wrap round, and the negated test also
    // refuses NaN. For the same reason the message prints the count as a double.
    if (!(nu * nv <= static_cast<double>(cap))) {
        char count[32];
        std::snprintf(count, sizeof count, "%.0f", nu * nv);
        warnElement(e, std::string("its pattern needs ") + count + " symbols, more than the " + std::to_string(cap) +
                           " an element may draw: not drawn");
        return;
    }
    // Must come before any push on the geometry: the return for a symbol that may not be entered
    // would otherwise leave a clip behind.
    dgn::CellPathStep step(tSymbolPath, cell->impl());
    if (step.entry() != dgn::CellPathStep::kEntered) return;
    // The outline with its holes bridged in, as one polygon the clip takes.
    PlanarRegionBuilder merged;
    for (const auto& loop : loops) {
        OdGePoint3dArray points;
        for (const OdGePoint2d& p : loop) points.append(toWorld * OdGePoint3d(p.x, p.y, 0));
        merged.addPolygon(points);
    }
    merged.mergeHoles();
    OdGiClipBoundary boundary;
    for (const OdGePoint3d& p : merged.at(0).points) boundary.m_Points.append(OdGePoint2d(p.x, p.y));
    OdGiGeometry& geometry = draw->geometry();
    const dgn::ByCellScope byCell(draw, carrier.colorIndex(), static_cast<OdUInt32>(carrier.lineWeight()),
                                  static_cast<OdUInt32>(carrier.lineStyle()));
    geometry.pushClipBoundary(&boundary);
    // Read from right to left: the cell's lower left corner moves to the origin, then the symbol
    // is turned and scaled. Moving first makes the corner, not the cell's own origin, land on the
    // lattice point.
    const OdGeMatrix3d shape = OdGeMatrix3d::scaling(s * f) * OdGeMatrix3d::rotation(a1, OdGeVector3d::kZAxis) *
                               OdGeMatrix3d::translation(-lo.asVector());
    // An abort ends both loops between symbols, so each transform pushed has been popped and the
    // clip is still popped below.
    for (double i = 0; i < nu && !draw->regenAbort(); ++i)
        for (double j = 0; j < nv && !draw->regenAbort(); ++j) {
            const OdGeVector2d at = along * ((ulo + i) * d2) + across * ((vlo + j) * d1);
            geometry.pushModelTransform(toWorld * OdGeMatrix3d::translation(OdGeVector3d(at.x, at.y, 0)) * shape);
            geometry.draw(cell.get());
            geometry.popModelTransform();
        }
    geometry.popClipBoundary();
}

// Holds no data members, so one const instance can serve all callers; what a drawing needs lives
// on its stack or in tSymbolPath.
class Service : public PatternDrawService {
public:
    void drawPatterns(const OdDgElement* e, OdGiWorldDraw* draw) const override {
        const OdUInt32 type = e->getElementType();
        // Pattern lines are cut to the area and cannot widen its extents, so the work is spared
        // here.
        if (draw->regenType() == kOdGiForExtents) return;
        OdGiContextForDgDatabase* context = getDgGiContext(draw);
        if (!context) return;
        if (OdDgView* view = context->getView(); view && !view->getPatternsFlag()) return;
        const CDGElementGeneral* g = dgn::generalImpl(e);
        if (!g) return;
        // Holes bound no area of their own.
        if ((type == 6 || type == 14 || type == 15 || type == 27) && g->propertiesBit(15)) return;
        OdDgAttributeLinkagePtrArray keep;
        const OdDgPatternLinkage* pattern = firstPattern(*g, keep);
        // The owner is asked only when the element has no pattern linkage at all. One that is
        // present but of an unknown class does not fall back to the cell's.
        if (!pattern && keep.isEmpty()) {
            OdDgElementPtr owner = e->ownerId().openElement(OdDg::kForRead);
            const CDGElementGeneral* og =
                owner && owner->getElementType() == 2 ? dgn::generalImpl(owner.get()) : nullptr;
            if (og) pattern = firstPattern(*og, keep);
        }
        if (!pattern) return;
        const OdUInt32 kind = pattern->getPatternType();
        if (kind > 3) return;
        const auto* symbol = dynamic_cast<const OdDgSymbolPatternLinkage*>(pattern);
        const auto* dwg = dynamic_cast<const OdDgDWGPatternLinkage*>(pattern);
        std::vector<Family> fams;
        std::vector<DashedLine> dashed;
        const double f = unitFactor(e);
        if (dwg) {
            for (const OdDgHatchPatternLine& l : dwg->getHatchLines()) {
                // Lengths are scaled but the angle is not. Since f is positive, a dash keeps its
                // sign, and with it its meaning: positive is drawn, negative is a gap, zero is a
                // dot.
                DashedLine d{l.angle, OdGePoint2d(l.basePoint.x * f, l.basePoint.y * f), l.offset * f, l.dashes};
                for (double& dash : d.dashes) dash *= f;
                dashed.push_back(std::move(d));
            }
            if (dashed.empty()) return;
        }
        if (const auto* linear = dynamic_cast<const OdDgLinearPatternLinkage*>(pattern)) {
            fams = families(false, linear->getAngle1(), linear->getDistance1() * f, 0, 0);
        } else if (const auto* cross = dynamic_cast<const OdDgCrossPatternLinkage*>(pattern)) {
            fams = families(true, cross->getAngle1(), cross->getDistance1() * f, cross->getAngle2(),
                            cross->getDistance2() * f);
        }
        if (fams.empty() && !symbol && !dwg) return;

        std::vector<OdGePoint3dArray> loops3d;
        OdGeVector3d normal;
        // The first loop must have a vertex, as it supplies the plane's origin just below.
        if (!collectLoops(e, draw, loops3d, normal) || loops3d[0].isEmpty()) return;
        // The pattern plane: through the first vertex, along the area's normal; plane x is the
        // world x where the area lies in a plane of constant z.
        const OdGePoint3d origin = loops3d[0][0];
        OdGeMatrix3d toWorld;
        // A normal of (0, 0, -1) takes this branch too, so an area drawn the other way round keeps
        // its pattern angles instead of having them mirrored. A normal of no length, from a
        // degenerate outline, is treated as flat.
        if (std::fabs(std::fabs(normal.z) - 1.0) < 1e-9 || normal.length() < 1e-12)
            toWorld = OdGeMatrix3d::translation(origin.asVector());
        else
            toWorld = OdGeMatrix3d::translation(origin.asVector()) * OdGeMatrix3d().setToPlaneToWorld(normal);
        const OdGeMatrix3d toPlane = toWorld.inverse();
        std::vector<std::vector<OdGePoint2d>> loops;
        for (const OdGePoint3dArray& loop : loops3d) {
            std::vector<OdGePoint2d> flat;
            flat.reserve(loop.size());
            for (const OdGePoint3d& p : loop) {
                const OdGePoint3d q = toPlane * p;
                flat.emplace_back(q.x, q.y);
            }
            loops.push_back(std::move(flat));
        }
        if (symbol) {
            // The symbols' carrier is the element that names the cell; its outline is the element's.
            const CDGElementGeneral* carrier = g;
            OdDgAttributeLinkagePtrArray own;
            // Asks again whether the element has a linkage of its own, because keep may by now
            // hold the owner's. The dependency that names the cell is looked up on whichever
            // element supplied the pattern.
            g->getLinkagesById(dgn::linkageids::kPattern, own);
            if (own.isEmpty())
                if (OdDgElementPtr owner = e->ownerId().openElement(OdDg::kForRead))
                    carrier = dgn::generalImpl(owner.get());
            if (carrier) drawSymbols(e, *carrier, *symbol, f, loops, toWorld, draw);
            return;
        }
        const std::uint64_t cap = maxPrimitivesPerElement();
        // A hatch definition's base points are the plane's own coordinates: its lines run through
        // the plane's origin, where the other kinds' run through the area's first vertex.
        const OdGePoint3d zero = toPlane * OdGePoint3d(0, 0, 0);
        const Hatch hatch = dwg ? dashedHatch(loops, OdGePoint2d(zero.x, zero.y), dashed, cap)
                                : hatchRegion(loops, OdGePoint2d(0, 0), fams, cap);
        // Nothing is drawn from a capped result; the warning carries the count the pattern would
        // have needed.
        if (hatch.capped) {
            warnElement(e, "its pattern needs " + std::to_string(hatch.lines) + (dwg ? " dashes" : " lines") +
                               ", more than the " + std::to_string(cap) + " an element may draw: not drawn");
            return;
        }
        // A hatch definition draws in the element's own colour, style and weight.
        if (!dwg) applySymbology(*pattern, *g, context, draw);
        for (const Segment& s : hatch.segments) {
            if (draw->regenAbort()) break;
            const OdGePoint3d points[2] = {toWorld * OdGePoint3d(s.start.x, s.start.y, 0),
                                           toWorld * OdGePoint3d(s.end.x, s.end.y, 0)};
            draw->geometry().polyline(2, points, nullptr, -1);
        }
    }

private:
    // The linkage's own colour, style and weight, where it has them, onto the traits; by-level
    // values resolve through the element's level.
    static void applySymbology(const OdDgPatternLinkage& pattern, const CDGElementGeneral& g,
                               OdGiContextForDgDatabase* context, OdGiWorldDraw* draw) {
        if (const auto* linear = dynamic_cast<const OdDgLinearPatternLinkage*>(&pattern))
            applyLineSymbology(*linear, g, context, draw);
        else if (const auto* cross = dynamic_cast<const OdDgCrossPatternLinkage*>(&pattern))
            applyLineSymbology(*cross, g, context, draw);
    }
    template <class Lines>
    static void applyLineSymbology(const Lines& lines, const CDGElementGeneral& g, OdGiContextForDgDatabase* context,
                                   OdGiWorldDraw* draw) {
        // Each property is applied only if its presence bit is set and the context can resolve it;
        // otherwise the trait keeps the value it had.
        const OdUInt32 present = lines.presenceFlags();
        OdGiSubEntityTraits& traits = draw->subEntityTraits();
        OdDgLevelTableRecordPtr level;
        if (g.levelId().isNotNull()) level = OdDgLevelTableRecord::cast(g.levelId().openElement(OdDg::kForRead).get());
        if (present & dgn::pattern::kColor) {
            OdCmEntityColor c(0, 0, 0);
            if (context->getColor(static_cast<OdUInt32>(lines.getPatternColor()), c, level, true))
                traits.setTrueColor(c);
        }
        if (present & dgn::pattern::kIntBit8) {
            OdUInt32 w = 0;
            if (context->getLineWeight(static_cast<OdUInt32>(lines.getIntBit8()), w, level, true, true))
                traits.setLineWeight(static_cast<OdDb_LineWeight>(w));
        }
        if (present & dgn::pattern::kLineStyle) {
            OdUInt32 s = 0;
            OdDgDatabase* db = context->getDatabase();
            // Style 0 is set as a null line type; other numbers are looked up in the design's line
            // style table, which is why a database is required.
            if (db && context->getLineStyle(static_cast<OdUInt32>(lines.getPatternLineStyle()), s, level, true))
                traits.setLineType(s ? db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, s).stub()
                                     : nullptr);
        }
    }
};

}  // namespace

// The instance is built on the first call and lasts until the program ends, so the reference may
// be kept.
const PatternDrawService& drawingService() {
    static const Service service;
    return service;
}

}  // namespace dgn::pattern
