// The public cell classes: accessors, copies, extents and drawing.

#include "cells/cell_drawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cadkit/errors.h"
#include "cells/brep.h"
#include "cells/cell_classes.h"
#include "draw/context.h"
#include "draw/plot_style.h"
#include "elements/element_record.h"
#include "elements/geometry_helpers.h"
#include "geometry/arcs.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "geometry/multiline.h"
#include "geometry/support.h"

namespace {

// Draws, copies and measures cells and answers the accessors of the public cell classes, which
// hold no data and work on the ECell behind impl(). A draw enters drawCell, which guards the
// nesting, saves the traits, pushes the clip and then tries a gradient, a region, a body and the
// single components in that order. A region is gathered loop by loop into one vertex and face
// list, checked for crossing loops, and drawn as one shell or as outlines. The scope objects undo
// their changes when they go out of scope, so early returns need no cleanup. Setters run the write
// check before they touch the body.
constexpr OdUInt16 kPatternLinkage = 32040;
constexpr int kMaxCellNesting = dgn::kMaxComponentDepth;

// Takes a const element yet hands out a body that can be changed, so the compiler does not stop a
// write through it; the setters below call assertWriteEnabled first. A body of another class
// throws, so callers need no null test.
ECell& cellOf(const OdDgElement* e) {
    auto* cell = dynamic_cast<ECell*>(e->impl());
    if (!cell) throw OdError_NotThatKindOfClass(e->isA()->name(), OdString(u"ECell"));
    return *cell;
}

bool isThreeDCell(const OdDgElement* e) { return e && dynamic_cast<const OdDgCellHeader3d*>(e) != nullptr; }

// Does not return. It accepts null as well, which is what a component that did not open looks like
// after the cast in its callers.
void notGraphics(const OdDgElement* e) {
    throw OdError_NotThatKindOfClass(e && e->isA() ? e->isA()->name() : OdString(u"(none)"),
                                     OdString(u"OdDgGraphicsElement"));
}

// The cells being drawn on this thread, outermost first. A cell nested deeper than 64 levels,
// or met again below itself, is not drawn; one warning a drawing says so.
struct Nesting {
    // Holds the addresses of the cell bodies, so a cell is known again by identity and not by its
    // content.
    std::vector<const void*> chain;
    bool warned = false;
};
thread_local Nesting tNesting;

class NestScope {
public:
    // chain() runs before step_ is built, so its test for an empty chain does not yet see this
    // cell. A nested cell finds its parents there and keeps the warned flag, which holds the
    // warnings of one drawing to one.
    explicit NestScope(const OdDgElement* cell) : step_(chain(), cell->impl()) {
        if (step_.entry() == dgn::CellPathStep::kEntered) return;
        const char* why = step_.entry() == dgn::CellPathStep::kTooDeep
                              ? "cells nested deeper than 64 levels: the deeper ones are not drawn"
                              : "a cell that contains itself: drawn once";
        if (!tNesting.warned) dgn::geo::warnElement(cell, why);
        tNesting.warned = true;
    }
    NestScope(const NestScope&) = delete;
    NestScope& operator=(const NestScope&) = delete;
    bool entered() const { return step_.entry() == dgn::CellPathStep::kEntered; }

private:
    // The thread's chain; a new drawing (nothing on it yet) may warn again.
    static std::vector<const void*>& chain() {
        if (tNesting.chain.empty()) tNesting.warned = false;
        return tNesting.chain;
    }
    dgn::CellPathStep step_;
};

// The clip boundary the cell pushes, popped on every way out.
class ClipScope {
public:
    // The result of the push is kept because a cell may push nothing, and popping then would take
    // away a boundary that belongs to an outer cell.
    ClipScope(const ECell& cell, OdGiGeometry& geometry)
        : geometry_(geometry), pushed_(cell.pushClipBoundary(geometry)) {}
    ~ClipScope() {
        if (pushed_) geometry_.popClipBoundary();
    }
    // A copy would pop the same boundary a second time.
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    OdGiGeometry& geometry_;
    bool pushed_;
};

// The traits of the draw serve as the drawable traits. The flags returned are not used by the
// callers here, which want only the colours, weights and the like that the step leaves behind.
OdUInt32 runAttributes(const OdDgElement* e, OdGiWorldDraw* draw) { return e->setAttributes(&draw->subEntityTraits()); }

// Depth first in component order: the first element `accept` takes.
template <class Accept>
OdDgElementPtr firstBelow(const CDGComplexGeneral& complex, Accept accept, int depth) {
    // Depth 0 is the cell's own components, so depths 0 to 63 are searched. The limit also ends
    // the descent in a cell that contains itself, as no path is kept here.
    if (depth >= kMaxCellNesting) return OdDgElementPtr();
    for (OdDgElementIteratorPtr it = complex.newComponentIterator(true, true); !it->isDone(); it->advance(true, true)) {
        OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        if (!c) continue;
        // The test comes before the descent, so a predicate that accepts a nested cell gets the
        // cell itself and its components are not looked at.
        if (accept(c.get())) return c;
        if (c->getElementType() == 2)
            if (const auto* inner = dynamic_cast<const CDGComplexGeneral*>(c->impl()))
                if (OdDgElementPtr found = firstBelow(*inner, accept, depth + 1)) return found;
    }
    return OdDgElementPtr();
}

// True for an empty array too; callers that need points test for that separately.
bool allFinite(const OdGePoint3dArray& points) {
    for (const OdGePoint3d& p : points)
        if (!dgn::isFinitePoint(p)) return false;
    return true;
}

}  // namespace

namespace dgn::cells {

// Takes a copy of the traits' state to compare against later. The mapper is copied by value
// because the traits hand out only a pointer, and what it points to may change during the drawing.
// The traits themselves are held by reference and must outlive this object.
SymbologyFix::SymbologyFix(OdGiSubEntityTraits& t)
    : traits_(t),
      color_(t.trueColor()),
      secondary_(t.secondaryTrueColor()),
      layer_(t.layer()),
      lineType_(t.lineType()),
      lineTypeScale_(t.lineTypeScale()),
      weight_(t.lineWeight()),
      thickness_(t.thickness()),
      fill_(t.fillType()),
      flags_(t.drawFlags()),
      material_(t.material()),
      mapper_(t.mapper() ? std::optional<OdGiMapper>(*t.mapper()) : std::nullopt),
      transparency_(t.transparency()),
      plotStyleType_(t.plotStyleNameType()),
      plotStyle_(t.plotStyleNameId()),
      modifiers_(t.lineStyleModifiers()) {}

SymbologyFix::~SymbologyFix() {
    OdGiSubEntityTraits& t = traits_;
    // Only what changed goes back, so that a sink records no setting that changes nothing.
    if (t.trueColor() != color_) t.setTrueColor(color_);
    if (t.secondaryTrueColor() != secondary_) t.setSecondaryTrueColor(secondary_);
    if (t.layer() != layer_) t.setLayer(layer_);
    if (t.lineType() != lineType_) t.setLineType(lineType_);
    if (t.lineTypeScale() != lineTypeScale_) t.setLineTypeScale(lineTypeScale_);
    if (t.lineWeight() != weight_) t.setLineWeight(weight_);
    if (t.thickness() != thickness_) t.setThickness(thickness_);
    if (t.fillType() != fill_) t.setFillType(fill_);
    if (t.drawFlags() != flags_) t.setDrawFlags(flags_);
    if (t.material() != material_) t.setMaterial(material_);
    // Mappers differ when only one side has one, or when both do and their values differ. The
    // presence test comes first, so neither side is dereferenced while empty.
    const OdGiMapper* mapper = t.mapper();
    if (bool(mapper) != bool(mapper_) || (mapper && *mapper != *mapper_)) t.setMapper(mapper_ ? &*mapper_ : nullptr);
    if (!(t.transparency() == transparency_)) t.setTransparency(transparency_);
    // One setter takes both the type and the id, so a change in either puts both back.
    if (t.plotStyleNameType() != plotStyleType_ || t.plotStyleNameId() != plotStyle_)
        t.setPlotStyleName(plotStyleType_, plotStyle_);
    if (t.lineStyleModifiers() != modifiers_) t.setLineStyleModifiers(modifiers_);
}

// For anything but a 3D cell the element is its own leaf, provided it is a graphics element.
// Within a 3D cell the nested 3D cells are searched through, but a nested 2D cell passes the
// predicate and is returned whole. Null means there is no leaf.
OdDgElementPtr findFirstLeafElement(const OdDgElement* element) {
    if (!element) return OdDgElementPtr();
    if (!isThreeDCell(element))
        return dynamic_cast<const OdDgGraphicsElement*>(element) ? OdDgElementPtr(const_cast<OdDgElement*>(element))
                                                                 : OdDgElementPtr();
    const auto* complex = dynamic_cast<const CDGComplexGeneral*>(element->impl());
    if (!complex) return OdDgElementPtr();
    return firstBelow(
        *complex, [](const OdDgElement* c) { return !isThreeDCell(c) && dynamic_cast<const OdDgGraphicsElement*>(c); },
        0);
}

// Stricter than findFirstLeafElement: the predicate refuses each element of type 2, so 2D cells
// are searched through as well. When no leaf is found the traits stay untouched and the result is
// false.
bool applyFirstLeafAttributes(const OdDgElement* cell, OdGiWorldDraw* draw) {
    const auto* complex = cell ? dynamic_cast<const CDGComplexGeneral*>(cell->impl()) : nullptr;
    if (!complex) return false;
    OdDgElementPtr leaf = firstBelow(
        *complex,
        [](const OdDgElement* c) { return c->getElementType() != 2 && dynamic_cast<const OdDgGraphicsElement*>(c); },
        0);
    if (!leaf) return false;
    runAttributes(leaf.get(), draw);
    return true;
}

// Turns one component into a loop of points and a plane normal, by element type. Curves are
// stroked to the deviation of the draw, shapes give their vertices as they are. False means the
// component cannot bound a region, and points may then hold a partial result. A shape without
// vertices still gives true with an empty loop, while a curve that strokes to nothing gives false.
bool getRegionLoop(const OdDgElement* component, OdGiWorldDraw* draw, OdGePoint3dArray& points, OdGeVector3d& normal) {
    points.clear();
    normal = OdGeVector3d::kZAxis;
    if (!component) return false;
    switch (component->getElementType()) {
        case 6:
            if (const auto* s = dynamic_cast<const OdDgShape2d*>(component)) {
                const OdUInt32 n = s->getVerticesCount();
                points.reserve(static_cast<int>(n));
                for (OdUInt32 i = 0; i < n; ++i) {
                    const OdGePoint2d p = s->getVertexAt(i);
                    points.push_back(OdGePoint3d(p.x, p.y, 0.0));
                }
            } else if (const auto* s = dynamic_cast<const OdDgShape3d*>(component)) {
                const OdUInt32 n = s->getVerticesCount();
                points.reserve(static_cast<int>(n));
                for (OdUInt32 i = 0; i < n; ++i) points.push_back(s->getVertexAt(i));
                // Tested before the normal is computed, so that no infinite or NaN coordinate gets
                // into it.
                if (!allFinite(points)) return false;
                if (!points.isEmpty()) normal = computePlaneNormal(points, true);
            } else {
                return false;
            }
            break;
        case 14:
        case 27: {
            OdGePoint3d start;
            if (!getFirstDefiningPoint(component, start)) return false;
            // The deviation is asked for at a point of the curve itself, since the draw may answer
            // differently from place to place.
            const double deviation = getDrawDeviation(draw, kOdGiMaxDevForCurve, start);
            if (!strokeElement(component, points, deviation) || points.isEmpty()) return false;
            if (!allFinite(points)) return false;
            normal = computePlaneNormal(points, true);
            break;
        }
        case 15: {
            OdGePoint3d origin;
            if (const auto* e = dynamic_cast<const OdDgEllipse2d*>(component))
                origin = OdGePoint3d(e->getOrigin().x, e->getOrigin().y, 0.0);
            else if (const auto* e = dynamic_cast<const OdDgEllipse3d*>(component))
                origin = e->getOrigin();
            else
                return false;
            const double deviation = getDrawDeviation(draw, kOdGiMaxDevForCurve, origin);
            if (!strokeElement(component, points, deviation) || points.isEmpty()) return false;
            if (!allFinite(points)) return false;
            normal = computePlaneNormal(points, true);
            break;
        }
        case 36: {
            const auto* ml = dynamic_cast<const OdDgMultiline*>(component);
            if (!ml || ml->getPointCount() == 0) return false;
            MultilinePoint first;
            ml->getPoint(0, first);
            dgn::buildMultilineBandOutline(points, component, getDrawDeviation(draw, kOdGiMaxDevForCurve, first.point),
                                           0, 0);
            if (points.isEmpty() || !allFinite(points)) return false;
            normal = computePlaneNormal(points, true);
            break;
        }
        default: return false;
    }
    // The 2D shape branch makes no test of its own and relies on this one; its normal stays the Z
    // axis set at the top.
    return allFinite(points);
}

// Tells whether edges of two different loops properly cross, seen along the normal. The points are
// projected to 2D, the face list is cut into edges tagged with their loop number, and a sweep
// along x compares the edges that may meet. The face list has the layout of a shell: a count,
// negative for a hole, followed by that many vertex indices.
bool loopsCross(const OdGePoint3dArray& vertices, const std::vector<OdInt32>& faces, const OdGeVector3d& normal) {
    // The plane's two axes: the points seen along the normal.
    OdGeVector3d n = normal;
    // A normal of no length cannot be normalized, so the Z axis stands in for it.
    if (n.length() < 1e-12) n = OdGeVector3d::kZAxis;
    n.normalize();
    OdGeVector3d u = n.perpVector();
    u.normalize();
    const OdGeVector3d v = n.crossProduct(u);
    std::vector<OdGePoint2d> p(vertices.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        const OdGeVector3d w = vertices[static_cast<int>(i)].asVector();
        // No origin is subtracted: a shift common to all points does not change which edges cross.
        p[i] = OdGePoint2d(w.dotProduct(u), w.dotProduct(v));
    }
    struct Edge {
        double x0, x1, y0, y1;
        OdInt32 a, b, loop;
    };
    std::vector<Edge> edges;
    edges.reserve(faces.size());
    OdInt32 loop = 0;
    // With faces {4,0,1,2,3,-3,4,5,6} the first pass reads count 4 and moves f to 5, the second
    // reads 3 from the -3 and moves f to 9, the end. That gives loops 0 and 1 and up to seven
    // edges.
    for (std::size_t f = 0; f < faces.size(); ++loop) {
        const std::size_t count = static_cast<std::size_t>(std::abs(faces[f]));
        const std::size_t first = f + 1;
        f = first + count;
        if (f > faces.size() || count < 2) break;
        for (std::size_t k = 0; k < count; ++k) {
            // The modulo joins the last point to the first, so a loop need not repeat its starting
            // point.
            const OdInt32 a = faces[first + k], b = faces[first + (k + 1) % count];
            const OdGePoint2d &pa = p[static_cast<std::size_t>(a)], &pb = p[static_cast<std::size_t>(b)];
            if (pa.isEqualTo(pb)) continue;  // the closing point of a loop that repeats its first
            edges.push_back(
                {std::min(pa.x, pb.x), std::max(pa.x, pb.x), std::min(pa.y, pb.y), std::max(pa.y, pb.y), a, b, loop});
        }
    }
    if (loop < 2) return false;
    // The order by left end lets the inner loop below stop at the first edge that starts to the
    // right of e, as all later ones do too.
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.x0 < r.x0; });
    const auto side = [&](OdInt32 a, OdInt32 b, OdInt32 c) {
        const OdGePoint2d &pa = p[static_cast<std::size_t>(a)], &pb = p[static_cast<std::size_t>(b)],
                          &pc = p[static_cast<std::size_t>(c)];
        // Twice the signed area of the triangle a, b, c. For a (0,0) and b (4,0), the point (1,2)
        // gives 8 and so 1, (1,-2) gives -8 and so -1, and a point on the line gives 0.
        const double d = (pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x);
        return d > 0 ? 1 : d < 0 ? -1 : 0;
    };
    // Sweep along x: only edges whose x ranges overlap are compared.
    std::uint64_t budget = 100000000;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const Edge& e = edges[i];
        for (std::size_t j = i + 1; j < edges.size() && edges[j].x0 <= e.x1; ++j) {
            // Bounds the time for very large regions. When the budget runs out the answer is true,
            // so the region is treated as crossing and drawn as outlines.
            if (--budget == 0) return true;
            const Edge& g = edges[j];
            // Edges of one loop are not compared, so a loop that crosses itself is not reported.
            // The y test spares the side computation for boxes that lie apart.
            if (g.loop == e.loop || g.y0 > e.y1 || g.y1 < e.y0) continue;
            // Each edge must have its ends strictly on opposite sides of the other. (0,0)-(4,4)
            // and (0,4)-(4,0) give -1 in both products and cross. Loops that only touch, or share
            // a corner, give 0 in a product and do not count.
            if (side(e.a, e.b, g.a) * side(e.a, e.b, g.b) < 0 && side(g.a, g.b, e.a) * side(g.a, g.b, e.b) < 0)
                return true;
        }
    }
    return false;
}

// Draws all components as one region. True means the region is dealt with, even if nothing was
// visible; false tells drawCell to go on to the body and the single components. The first loop
// with points is the outer one, so the order of the components matters.
bool drawRegionWithHoles(const ECell& cell, OdGiWorldDraw* draw, const OdDgElement* self) {
    OdGiSubEntityTraits& traits = draw->subEntityTraits();
    const bool fillsShown = isFillDisplayed(draw);
    const OdGiFillType savedFill = traits.fillType();
    const bool contour = (traits.drawFlags() & OdGiSubEntityTraits::kDrawSecondaryFill) != 0;
    bool fill = true;
    bool restoreFill = false;
    // An unfilled region has nothing to show as a region unless it carries a pattern or the
    // contour flag. With a pattern only the outlines are drawn, and the pattern follows in
    // drawCell.
    if (savedFill == kOdGiFillNever && fillsShown) {
        if (!contour) {
            OdDgAttributeLinkagePtrArray patterns;
            cell.getLinkagesById(kPatternLinkage, patterns);
            if (patterns.isEmpty()) return false;
            fill = false;
        }
        restoreFill = true;
    }
    // Always fill while the region draws, the caller's fill type put back after.
    const geo::FillScope fillScope(draw, restoreFill);
    // The fill takes the secondary colour; the outlines get their own colours further down, when
    // each component's attributes run.
    if (contour) traits.setTrueColor(traits.secondaryTrueColor());

    OdGePoint3dArray vertices;
    std::vector<OdInt32> faces;
    std::vector<OdUInt32> counts;
    OdGeVector3d first;
    bool haveFirst = false;
    for (OdDgElementIteratorPtr it = cell.newComponentIterator(true, true); !it->isDone(); it->advance(true, true)) {
        OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        if (!dynamic_cast<const OdDgGraphicsElement*>(c.get())) notGraphics(c.get());
        OdGePoint3dArray loop;
        OdGeVector3d normal;
        if (!getRegionLoop(c.get(), draw, loop, normal)) return false;
        const OdUInt32 n = static_cast<OdUInt32>(loop.size());
        // Empty loops are counted too, so that counts keeps one entry per component and the
        // outline pass can walk both side by side.
        counts.push_back(n);
        if (n == 0) continue;
        const OdInt32 base = static_cast<OdInt32>(vertices.size());
        // An outer loop of 4 points and a hole of 3 give {4,0,1,2,3,-3,4,5,6}. The indices run on
        // through the shared vertex list, hence the base.
        faces.push_back(haveFirst ? -static_cast<OdInt32>(n) : static_cast<OdInt32>(n));
        for (OdUInt32 i = 0; i < n; ++i) {
            vertices.push_back(loop[static_cast<int>(i)]);
            faces.push_back(base + static_cast<OdInt32>(i));
        }
        if (!haveFirst) {
            // At this moment vertices holds the outer loop and nothing else, so this is the normal
            // of that loop.
            first = computePlaneNormal(vertices, true);
            haveFirst = true;
            continue;
        }
        // Loops may run either way round, so normals about 0 or about pi apart both pass, within
        // 0.01 radian. The negated form also refuses a NaN angle.
        const double angle = normal.angleTo(first);
        if (!(angle <= 0.01 || std::fabs(angle - M_PI) <= 0.01)) return false;
    }
    if (vertices.isEmpty()) return true;
    if (fill && counts.size() > 1 && loopsCross(vertices, faces, first)) {
        if (self) geo::warnElement(self, "a region whose loops cross: drawn as outlines");
        fill = false;
    }

    if (fill) {
        OdGiEdgeData edges;
        std::vector<OdUInt8> hidden;
        if (contour) {
            // A loop of n points has n edges, so one entry per vertex covers every edge of the
            // shell. The edges are hidden because the contour pass below draws them. The array is
            // declared outside this block, as the edge data must still find it when the shell is
            // drawn.
            hidden.assign(vertices.size(), 0);
            edges.setVisibility(hidden.data());
        }
        draw->geometry().shell(static_cast<OdInt32>(vertices.size()), vertices.getPtr(),
                               static_cast<OdInt32>(faces.size()), faces.data(), contour ? &edges : nullptr);
    }
    // Walks the components a second time, so that each outline gets its own component's symbology.
    // The points come from the stored vertices and are not stroked again.
    if (contour || !fill) {
        std::size_t k = 0;
        int start = 0;
        for (OdDgElementIteratorPtr it = cell.newComponentIterator(true, true); !it->isDone() && k < counts.size();
             it->advance(true, true), ++k) {
            const OdUInt32 n = counts[k];
            if (n == 0) continue;
            OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
            if (c) runAttributes(c.get(), draw);
            draw->geometry().polyline(static_cast<OdInt32>(n), vertices.getPtr() + start, nullptr, -1);
            // Advances even when the component did not open, since its points still occupy their
            // place in vertices.
            start += static_cast<int>(n);
        }
    }
    return true;
}

// The whole drawing of a cell, shared by both dimensions. It stops at the first form that stands
// for the full cell: gradient, region, or a body that ends the draw. Otherwise the components are
// drawn one by one, and nested cells come back in here through their own subWorldDraw.
bool drawCell(const OdDgGraphicsElement* self, OdGiWorldDraw* draw, bool threeD) {
    NestScope nest(self);
    // A refused cell reports true, as though drawn, because its parent should go on with the other
    // components.
    if (!nest.entered()) return true;
    const ECell& cell = cellOf(self);
    // Declared before the plot style, by-cell and clip scopes, so it is destroyed after them and
    // compares the traits once those have finished.
    SymbologyFix fix(draw->subEntityTraits());
    // The cell's plot style reaches its components through the context's overrides.
    const OdDgContextSymbologyFix plotStyle(draw->subEntityTraits(), false);
    // The cell's colour, weight and style for what its components take by cell.
    const ByCellScope byCell(draw, self->getColorIndex(), static_cast<OdUInt32>(self->getLineWeight()),
                             static_cast<OdUInt32>(self->getLineStyleEntryId()));
    ClipScope clip(cell, draw->geometry());

    bool outline = false;
    if (geo::drawGradientFill(self, draw, outline)) return geo::drawPatterns(self, draw);

    if (cell.closedRegion(self, threeD)) {
        OdDgElementIteratorPtr it = cell.newComponentIterator(true, true);
        if (!it->isDone()) {
            OdDgElementPtr firstComponent = it->currentId().openElement(OdDg::kForRead);
            if (!dynamic_cast<const OdDgGraphicsElement*>(firstComponent.get())) notGraphics(firstComponent.get());
            // The region is drawn with the symbology of its first component. This must come before
            // drawRegionWithHoles, which reads the fill type, draw flags and secondary colour from
            // the traits.
            runAttributes(firstComponent.get(), draw);
        }
        if (drawRegionWithHoles(cell, draw, self)) return geo::drawPatterns(self, draw);
    }

    bool drawComponents = true;
    if (threeD) {
        // The body step decides whether the draw is over, and whether the components still have to
        // show.
        const BodyStep step = runCellBodyStep(self, draw);
        if (step.endDraw) return true;
        drawComponents = step.drawComponents;
        // The stored wireframe shows beside a drawn body where the view shows constructions.
        if (step.bodyDrawn && !drawComponents) {
            if (viewShowsConstructions(draw)) drawComponents = true;
        }
    }
    const bool patternOnComponents = cell.isAssociativeRegion();
    if (!drawComponents) return true;
    // The abort test runs before each component, so a cancelled regeneration stops between two
    // components.
    for (OdDgElementIteratorPtr it = cell.newComponentIterator(true, true); !it->isDone() && !draw->regenAbort();
         it->advance(true, true)) {
        OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        if (!c) continue;
        const auto* graphic = dynamic_cast<const OdDgGraphicsElement*>(c.get());
        // In a 3D cell components that are not graphics are passed over; in a 2D cell they are
        // still handed to the geometry.
        if (!graphic && threeD) continue;
        draw->geometry().draw(c.get());
        if (graphic && patternOnComponents && graphic->getInvisibleFlagDefault()) {
            // Drawing the component may have changed the traits, so the leaf's attributes are set
            // anew before its pattern.
            applyFirstLeafAttributes(self, draw);
            geo::drawPatterns(c.get(), draw);
        }
    }
    // On this path only a 3D cell draws a pattern of its own; after a gradient or a region both
    // dimensions do.
    return threeD ? geo::drawPatterns(self, draw) : true;
}

}  // namespace dgn::cells

// ---- the public classes ----

namespace {

// A deep copy: the record through the copy filer, then copies of the components (cells deep,
// chains with their components), to 64 levels.
OdDgElementPtr deepCopy(const OdDgElement* e, int depth) {
    // Depth 0 is the element asked for, so depth 64 is still copied and 65 throws. Unlike the
    // drawing, which leaves deep cells out, a copy fails as a whole. A cell that contains itself
    // ends here as well.
    if (depth > kMaxCellNesting) throw OdError(eInvalidInput, OdString(u"cells nested deeper than 64 levels"));
    const auto* cell = dynamic_cast<const ECell*>(e->impl());
    if (!cell) {
        OdDgElementPtr copy = dgn::copyElement(e);
        // A text node's texts are its components: without them the copy shows nothing.
        const auto* node = e->getElementType() == 7 ? dynamic_cast<const CDGComplexGeneral*>(e->impl()) : nullptr;
        auto* to = node ? dynamic_cast<CDGComplexGeneral*>(copy->impl()) : nullptr;
        // Texts are added only when the copy arrived with none, whether as ids or as held
        // elements; otherwise each would appear twice.
        if (to && to->componentIds().empty() && to->heldComponents().empty())
            for (OdDgElementIteratorPtr it = node->newComponentIterator(true, true); !it->isDone();
                 it->advance(true, true))
                if (OdDgElementPtr text = it->currentId().openElement(OdDg::kForRead))
                    to->addComponent(dgn::copyElement(text.get()).get());
        return copy;
    }
    // Created from the runtime class of the source, so a derived cell such as an annotation cell
    // keeps its class.
    OdDgElementPtr copy = OdDgElement::cast(e->isA()->create().get());
    if (!copy) throw OdError(eInvalidInput);
    const OdBinaryData record = dgn::writeElementRecord(e, OdDgFiler::kCopyFiler);
    // The record is read back with the same filer type it was written with. The components follow
    // afterwards, each a deep copy of its own, so the new cell shares none with the source.
    dgn::readElementRecord(copy, record.getPtr(), record.size(), OdDgFiler::kCopyFiler);
    auto& to = cellOf(copy.get());
    for (OdDgElementIteratorPtr it = cell->newComponentIterator(true, true); !it->isDone(); it->advance(true, true)) {
        OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        if (c) to.addComponent(deepCopy(c.get(), depth + 1).get());
    }
    return copy;
}

}  // namespace

namespace dgn::cells {
// Opens the file-local copy to other callers, starting at depth 0.
OdDgElementPtr copyDeep(const OdDgElement* element) { return deepCopy(element, 0); }
}  // namespace dgn::cells

// Defines the shared members once for both dimensions. THREE_D goes on to drawCell. The write
// check comes before each change, so a refused write leaves the cell as it was. Both extents
// members overwrite the caller's box instead of growing it, also when they report invalid extents.
#define DGN_CELL_COMMON_DEFINITIONS(C, THREE_D)                                                                 \
    OdRxObjectPtr C::clone() const { return OdRxObjectPtr(deepCopy(this, 0).get()); }                           \
    bool C::subWorldDraw(OdGiWorldDraw* draw) const { return dgn::cells::drawCell(this, draw, THREE_D); }       \
    OdResult C::doExplodeToElements(OdRxObjectPtrArray& entitySet) const { return explodeGeometry(entitySet); } \
    OdResult C::calculateExtents(OdGeExtents3d& extents) const {                                                \
        extents = dgn::getComponentExtents(cellOf(this));                                                       \
        return extents.isValidExtents() ? eOk : eInvalidExtents;                                                \
    }                                                                                                           \
    OdResult C::doGetGeomExtents(OdGeExtents3d& extents) const {                                                \
        extents = dgn::getComponentExtents(cellOf(this));                                                       \
        return extents.isValidExtents() ? eOk : eInvalidExtents;                                                \
    }                                                                                                           \
    OdString C::getName() const { return cellOf(this).getStringLinkage(1); }                                    \
    void C::setName(const OdString& name) {                                                                     \
        assertWriteEnabled();                                                                                   \
        cellOf(this).setStringLinkage(1, name);                                                                 \
    }                                                                                                           \
    bool C::isClosedRegion() const { return cellOf(this).closedRegion(this, false); }                           \
    void C::addComponent(OdDgElement* component) {                                                              \
        assertWriteEnabled();                                                                                   \
        cellOf(this).addComponent(component);                                                                   \
    }                                                                                                           \
    OdDgElementIteratorPtr C::createIterator(bool atBeginning, bool skipErased) const {                         \
        return cellOf(this).newComponentIterator(atBeginning, skipErased);                                      \
    }

DGN_CELL_COMMON_DEFINITIONS(OdDgCellHeader2d, false)
DGN_CELL_COMMON_DEFINITIONS(OdDgCellHeader3d, true)
#undef DGN_CELL_COMMON_DEFINITIONS

OdGePoint2d OdDgCellHeader2d::getOrigin() const {
    // The body stores a 3D origin for both dimensions; the 2D class drops z here and writes 0 for
    // it in the setter.
    const OdGePoint3d& o = cellOf(this).origin;
    return {o.x, o.y};
}
void OdDgCellHeader2d::setOrigin(const OdGePoint2d& origin) {
    assertWriteEnabled();
    cellOf(this).origin = OdGePoint3d(origin.x, origin.y, 0.0);
}
OdGeMatrix2d OdDgCellHeader2d::getTransformation() const { return cellOf(this).getTransformation2d(); }
OdResult OdDgCellHeader2d::setTransformation(const OdGeMatrix2d& transformation) {
    assertWriteEnabled();
    return cellOf(this).setTransformation2d(transformation, true);
}

OdUInt32 OdDgCellHeader3d::subSetAttributes(OdGiDrawableTraits* traits) const {
    // The base step is an argument of the call, so it has finished before the leaf's values are
    // set over its own.
    return dgn::cells::setCell3dAttributes(this, traits, OdDgGraphicsElement::subSetAttributes(traits));
}
OdGePoint3d OdDgCellHeader3d::getOrigin() const { return cellOf(this).origin; }
void OdDgCellHeader3d::setOrigin(const OdGePoint3d& origin) {
    assertWriteEnabled();
    cellOf(this).origin = origin;
}
OdGeMatrix3d OdDgCellHeader3d::getTransformation() const { return cellOf(this).getTransformation(); }
OdResult OdDgCellHeader3d::setTransformation(const OdGeMatrix3d& transformation) {
    assertWriteEnabled();
    return cellOf(this).setTransformation(transformation, true);
}

// ---- annotation scale ----

namespace {

// The cell's axes and its components scaled by new / old about the origin, then the new scale
// kept. An old scale that is missing (or no usable number) counts as 1. 5 and nothing changed for
// a new scale of 0 or less (or no finite number), or a transformation that gives no frame.
OdResult rescaleAnnotation(ECell& cell, double scale) {
    // Written as a negation so that NaN, for which each comparison is false, is refused too.
    if (!(scale > 0.0) || !std::isfinite(scale)) return eInvalidInput;
    double old = cell.annotationScale();
    if (!(old > 0.0) || !std::isfinite(old)) old = 1.0;
    const double ratio = scale / old;
    // Two usable scales can still give an unusable ratio: 1e300 / 1e-300 overflows to infinity,
    // and 1e-300 / 1e300 becomes 0.
    if (!(ratio > 0.0) || !std::isfinite(ratio)) return eInvalidInput;
    OdGeMatrix3d m = cell.getTransformation();
    // Only the axis columns are scaled. Column 3, the translation, stays as it is, and in a 2D
    // cell so does the z column.
    const int axes = cell.threeD() ? 3 : 2;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < axes; ++c) m[r][c] *= ratio;
    const OdGeMatrix3d saved = cell.getTransformation();
    const OdResult rc =
        cell.threeD() ? cell.setTransformation(m, false) : cell.setTransformation2d(dgn::geo::planar(m), false);
    if (rc != eOk) return rc;
    // The components have not moved yet, so undoing the axes is enough on this way out. Moving
    // them earlier would leave them scaled under the old annotation scale.
    if (const OdResult kept = cell.setAnnotationScale(scale); kept != eOk) {
        cell.setTransformation(saved, false);
        return kept;
    }
    const OdGePoint3d& o = cell.origin;
    OdGeMatrix3d about;
    about[0][0] = about[1][1] = ratio;
    about[2][2] = cell.threeD() ? ratio : 1.0;
    // This shift keeps the origin in place. With o.x = 10 and a ratio of 2 it is -10: x = 10 maps
    // to 20 - 10 = 10, and x = 12 maps to 14.
    about[0][3] = o.x - ratio * o.x;
    about[1][3] = o.y - ratio * o.y;
    about[2][3] = cell.threeD() ? o.z - ratio * o.z : 0.0;
    // The call names the base class, so no override in ECell runs; the axes already have their new
    // length and must not be scaled again.
    return cell.CDGComplexGeneral::transformBy(about);
}

}  // namespace

// isAnnotation and isAnnotationScaleOn give the same answer, both from whether the body has an
// annotation scale. Switching it on or off goes to the body alone, while a new scale runs through
// rescaleAnnotation and resizes the components.
#define DGN_ANNOTATION_DEFINITIONS(C)                                                 \
    bool C::isAnnotation() const { return cellOf(this).hasAnnotationScale(); }        \
    OdResult C::setIsAnnotation(bool on) {                                            \
        assertWriteEnabled();                                                         \
        return cellOf(this).setAnnotationOn(on);                                      \
    }                                                                                 \
    bool C::isAnnotationScaleOn() const { return cellOf(this).hasAnnotationScale(); } \
    double C::getAnnotationScale() const { return cellOf(this).annotationScale(); }   \
    OdResult C::setAnnotationScale(double scale) {                                    \
        assertWriteEnabled();                                                         \
        return rescaleAnnotation(cellOf(this), scale);                                \
    }
DGN_ANNOTATION_DEFINITIONS(OdDgAnnotationCellHeader2d)
DGN_ANNOTATION_DEFINITIONS(OdDgAnnotationCellHeader3d)
#undef DGN_ANNOTATION_DEFINITIONS
