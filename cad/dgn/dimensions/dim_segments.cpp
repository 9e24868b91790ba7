/*
 * Draws the two things the dimension layouts need here: a dimension line with a gap for its text,
 * and the text itself. The line is brought into the text's plane, tested against the four edges of
 * the text box and drawn as the pieces left outside, held back by the gap. The text goes straight
 * to its own draw call, unless the dimension explodes through a drawer that collects elements.
 * Then it is gathered in a temporary text node, and the number of texts found there decides what
 * is handed on.
 */
#include "dimensions/dim_segments.h"

#include <cmath>

#include "cadkit/ge_linear.h"
#include "dimensions/dim_text_draw.h"
#include "dimensions/dimension.h"
#include "drawing/explode.h"
#include "text/text_nodes.h"

namespace dgn::dimdraw {

namespace {

constexpr double kZero = 1e-10;

void line(OdGiWorldDraw* draw, const OdGePoint3d& from, const OdGePoint3d& to) {
    const OdGePoint3d points[2] = {from, to};
    draw->geometry().polyline(2, points);
}

// The point `gap` short of `to` on the way from `from`.
OdGePoint3d stopBefore(const OdGePoint3d& from, const OdGePoint3d& to, double gap) {
    // The point is measured back from the far end: from 0 to 10 with a gap of 2 gives 8. A gap
    // longer than the way would land behind `from`, so the callers compare the two first.
    const OdGeVector3d back = from - to;
    const double length = back.length();
    return length > kZero ? to + back * (gap / length) : to;
}

// Whether the segment meets one of the edges at a point farther than kZero from `known`.
bool meetsElsewhere(const OdGeLineSeg3d& segment, const OdGeLineSeg3d (&edges)[4], const OdGePoint3d& known) {
    for (const OdGeLineSeg3d& edge : edges) {
        OdGePoint3d at;
        if (segment.intersectWith(edge, at, OdGeTol(kZero, kZero)) && at.distanceTo(known) > kZero) return true;
    }
    return false;
}

}  // namespace

void drawLineAroundTextBox(OdGiWorldDraw* draw, const OdGePoint3d& a0, const OdGePoint3d& b0, const OdGePoint3d& origin,
                           const OdGeVector3d& direction, const OdGeVector3d& up, double height, double width,
                           double gap, bool dual) {
    // The negated test also returns for a distance that is not a number.
    if (!draw || !(a0.distanceTo(b0) > kZero)) return;
    const double tol = height / 1e7;
    const OdGePoint3d q0 = origin - up * (dual ? height / 2 : 0.0);
    const OdGePoint3d q1 = q0 + direction * width;
    const OdGePoint3d q2 = q1 + up * height;
    const OdGePoint3d q3 = q2 - direction * width;
    const OdGeLineSeg3d edges[4] = {{q0, q3}, {q3, q2}, {q2, q1}, {q1, q0}};

    // The ends in the text's plane; a box without a plane (its axes parallel) leaves them.
    OdGePoint3d a = a0, b = b0;
    const OdGeVector3d normal = direction.crossProduct(up);
    if (normal.length() > kZero && std::isfinite(normal.length())) {
        // Lines in space meet only when they share a plane, so the ends are projected first. The
        // pieces drawn below run between the projected points, not between a0 and b0.
        const OdGePlane plane(origin, normal);
        a = plane.closestPointTo(a0);
        b = plane.closestPointTo(b0);
    }

    const OdGeLineSeg3d ab(a, b);
    OdGePoint3d hits[2];
    int count = 0;
    for (const OdGeLineSeg3d& edge : edges) {
        OdGePoint3d at;
        if (!ab.intersectWith(edge, at, OdGeTol(tol, tol))) continue;
        // A line through a corner meets two edges at one point; counted twice, it would pass for a
        // line crossing the box.
        if (count == 1 && at.distanceTo(hits[0]) <= kZero) continue;
        hits[count++] = at;
        if (count == 2) break;
    }

    if (count == 0) {
        line(draw, a, b);
    } else if (count == 1) {
        const OdGePoint3d& hit = hits[0];
        // An end inside a rectangular box, moved outwards by the diagonal, must pass an edge. With
        // a box 10 by 4 at the origin and a line from (5, 2) to (20, 2), the hit is (10, 2). Moved
        // back by 10.8, a meets the left edge, while b moved on meets nothing, so a is inside and
        // the piece from b is kept.
        const double reach = std::sqrt(width * width + height * height);
        const OdGeVector3d e = (b - a) / a.distanceTo(b);
        const bool beyondA = meetsElsewhere(OdGeLineSeg3d(a - e * reach, b), edges, hit);
        const bool beyondB = meetsElsewhere(OdGeLineSeg3d(a, b + e * reach), edges, hit);
        if (beyondA && !beyondB) {
            if (b.distanceTo(hit) > gap) line(draw, b, stopBefore(b, hit, gap));
        } else if (beyondB && !beyondA) {
            if (a.distanceTo(hit) > gap) line(draw, a, stopBefore(a, hit, gap));
        } else if (!beyondA && !beyondB) {
            line(draw, a, b);
        }
    } else {
        const bool firstNearer = a.distanceTo(hits[0]) <= a.distanceTo(hits[1]);
        const OdGePoint3d& i1 = firstNearer ? hits[0] : hits[1];
        const OdGePoint3d& i2 = firstNearer ? hits[1] : hits[0];
        // With the box from 10 to 20, a at 0, b at 30 and a gap of 1, this leaves 0 to 9 and 30 to
        // 21. An end nearer to the box than the gap gets no piece.
        if (a.distanceTo(i1) - gap > kZero) line(draw, a, stopBefore(a, i1, gap));
        if (b.distanceTo(i2) - gap > kZero) line(draw, b, stopBefore(b, i2, gap));
    }
}

void drawDimensionText(const OdDgDimension* dimension, EDimension* implementation, OdGiWorldDraw* draw,
                       OdDgDimTextDraw& t, const OdGePoint3d& origin, const OdGeVector3d& direction,
                       const OdGeVector3d& N) {
    auto* drawer = implementation->isExploding()
                       ? dynamic_cast<OdGiDrawDimensionDgnElementForExplode*>(implementation->explodeDrawer())
                       : nullptr;
    if (!drawer) {
        t.drawText(dimension, draw, origin, direction, N);
        return;
    }
    OdDgElementPtr node;
    OdDgElementIteratorPtr (*children)(const OdDgElement*) = nullptr;
    if (implementation->is3d()) {
        OdDgTextNode3dPtr n = OdDgTextNode3d::createObject();
        n->setOrigin(origin);
        node = OdDgElementPtr(n.get());
        children = [](const OdDgElement* e) { return static_cast<const OdDgTextNode3d*>(e)->createIterator(); };
    } else {
        OdDgTextNode2dPtr n = OdDgTextNode2d::createObject();
        n->setOrigin(OdGePoint2d(origin.x, origin.y));
        node = OdDgElementPtr(n.get());
        children = [](const OdDgElement* e) { return static_cast<const OdDgTextNode2d*>(e)->createIterator(); };
    }
    // Takes the node off the drawer even when drawText throws.
    struct Collect {
        OdGiDrawDimensionDgnElementForExplode* drawer;
        ~Collect() { drawer->setTextNode(OdDgElementPtr()); }
    } const collect{drawer};
    drawer->setTextNode(node);
    t.drawText(dimension, draw, origin, direction, N);
    drawer->setTextNode(OdDgElementPtr());
    OdDgElementPtr first;
    int count = 0;
    // Two texts settle the choice, so the walk stops there; with none, nothing is handed on.
    for (OdDgElementIteratorPtr it = children(node.get()); it && !it->isDone() && count < 2; it->advance()) {
        const OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        if (!c || c->getElementType() != 17) continue;
        if (count++ == 0) first = c;
    }
    if (count > 1) {
        drawer->addDimensionElement(node, false);
    } else if (count == 1) {
        // The one text goes on without its node, released first: releasing the node takes the
        // text's database (and with it its font), and the collector gives the design to an
        // element without one only when it takes it.
        node = OdDgElementPtr();
        drawer->addDimensionElement(first, false);
    }
}

}  // namespace dgn::dimdraw
