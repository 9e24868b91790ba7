// B-spline curves and surfaces: the V7 run records into the V8 curve and surface elements. Knots,
// weights and boundary parameters travel as the record's getters give them (the stored longs over
// 2147483647); coordinates stay in units of resolution, which the model's rescale turns into
// master units with every other element.
//
// The element is placed in its owner first, since the V8 element makes its pole, knot and weight
// components in the database of its owner; a conversion that fails after that erases it, so the
// driver's drop leaves nothing half filled behind.

#include "v7/convert/bsplines.h"

#include "solids/bspline.h"
#include "solids/bspline_surface.h"
#include "v7/bspline_records.h"
#include "v7/convert/v7_module.h"
#include "v7/convert/graphics.h"

namespace dgn7 {

namespace {

// Places `element` and fills it; on failure the element goes again and the error goes on.
template <class Fill>
OdDgElementPtr placedAndFilled(OdDgElementPtr element, OdDgElement* owner, Fill fill) {
    placeInOwner(owner, element.get());
    try {
        fill();
    } catch (...) {
        try {
            if (element->elementId().isNotNull()) element->erase(true);
        } catch (const OdError&) {
        }
        throw;
    }
    return element;
}

template <class Curve>
void setFlags(Curve& curve, I_dgBSplineCurve& record) {
    curve.setOrder(OdUInt8(record.getOrder()));
    curve.setClosed(record.isClosed());
    curve.setCurveDisplay(record.isCurveDisplayed());
    curve.setPolygonDisplay(record.isPolygonDisplayed());
}

template <class Curve>
void setKnots(Curve& curve, I_dgBSplineCurve& record) {
    const OdUInt32 n = record.getKnotCount();
    if (n == 0) return;  // no knot element: the curve's knots are its own uniform ones
    curve.setNumberOfKnots(n);
    for (OdUInt32 i = 0; i < n; ++i) curve.setKnot(i, record.getKnot(i));
}

// Rational only when there are weights, one per pole: a curve without poles stays non-rational.
template <class Curve>
void setWeights(Curve& curve, I_dgBSplineCurve& record) {
    const OdUInt32 n = record.getPoleCount();
    if (n == 0 || record.getWeightCount() != n) return;
    curve.setRational(true);
    for (OdUInt32 i = 0; i < n; ++i) curve.setWeight(i, record.getWeight(i));
}

I_dgBSplineCurve& curveOf(I_dgRecHeader& record) {
    auto* curve = dynamic_cast<CIsffBSplineCurve*>(&record);
    if (!curve) throw OdError(eInvalidInput, OdString(u"a B-spline curve without its element data"));
    return *curve;
}

}  // namespace

OdDgElementPtr convertBSplineCurve2d(I_dgBSplineCurve& record, OdDgElement* owner) {
    OdDgBSplineCurve2dPtr curve = OdDgBSplineCurve2d::createObject();
    setFlags(*curve, record);
    return placedAndFilled(OdDgElementPtr(curve), owner, [&] {
        setKnots(*curve, record);
        const OdUInt32 n = record.getPoleCount();
        if (n) curve->setNumberOfPoles(n);
        for (OdUInt32 i = 0; i < n; ++i) {
            const OdGePoint3d p = record.getPole(i);
            curve->setPole(i, OdGePoint2d(p.x, p.y));
        }
        setWeights(*curve, record);
    });
}

OdDgElementPtr convertBSplineCurve3d(I_dgBSplineCurve& record, OdDgElement* owner) {
    OdDgBSplineCurve3dPtr curve = OdDgBSplineCurve3d::createObject();
    return placedAndFilled(OdDgElementPtr(curve), owner, [&] {
        setFlags(*curve, record);
        const OdUInt32 n = record.getPoleCount();
        if (n) curve->setNumberOfPoles(n);
        for (OdUInt32 i = 0; i < n; ++i) curve->setPole(i, record.getPole(i));
        setKnots(*curve, record);
        setWeights(*curve, record);
    });
}

OdDgElementPtr convertBSplineSurface(I_dgBSplineSurface& record, OdDgElement* owner) {
    int uCount = 0, vCount = 0;
    try {
        record.getPoleCounts(uCount, vCount);
    } catch (const OdError&) {
        throw OdError(eInvalidInput, OdString(u"a B-spline surface without pole rows"));
    }
    if (uCount == 0) throw OdError(eInvalidInput, OdString(u"a B-spline surface without poles"));
    // The V8 surface is a grid: every row at least as long as the first.
    for (int v = 0; v < vCount; ++v) {
        try {
            record.getPole(OdUInt16(uCount - 1), OdUInt16(v));
        } catch (const OdError&) {
            throw OdError(eInvalidInput, OdString(u"a B-spline surface with rows of unequal length"));
        }
    }
    OdDgBSplineSurfacePtr surface = OdDgBSplineSurface::createObject();
    return placedAndFilled(OdDgElementPtr(surface), owner, [&] {
        OdUInt16 flags = 0;
        record.getFlags(flags);
        surface->setRational((flags & 0x1000) != 0);
        surface->setOrderU(OdUInt8(flags & 0x1F));
        surface->setOrderV(OdUInt8((flags >> 5) & 0x1F));
        surface->setClosedU((flags & 0x2000) != 0);
        surface->setClosedV((flags & 0x4000) != 0);
        surface->setSurfaceDisplay((flags & 0x0400) != 0);
        surface->setPolygonDisplay((flags & 0x0800) != 0);
        surface->setNumberOfRulesU(record.getURuleCount());
        surface->setNumberOfRulesV(record.getVRuleCount());
        const OdUInt32 boundaries = record.getBoundaryCount();
        surface->setNumberOfBoundaries(boundaries);
        for (OdUInt32 b = 0; b < boundaries; ++b) {
            const OdUInt32 points = record.getBoundaryPointCount(OdUInt16(b));
            surface->setNumberOfBoundaryPoints(b, points);
            for (OdUInt32 j = 0; j < points; ++j) {
                double u = 0, v = 0;
                record.getBoundaryPoint(OdUInt16(b), OdUInt16(j), u, v);
                surface->setBoundaryPoint(b, j, OdGePoint2d(u, v));
            }
        }
        surface->setNumberOfPoles(OdUInt32(uCount), OdUInt32(vCount));
        for (int v = 0; v < vCount; ++v)
            for (int u = 0; u < uCount; ++u)
                surface->setPole(OdUInt32(u), OdUInt32(v), record.getPole(OdUInt16(u), OdUInt16(v)));
        if (flags & 0x1000)
            for (int v = 0; v < vCount; ++v)
                for (int u = 0; u < uCount; ++u)
                    surface->setWeight(OdUInt32(u), OdUInt32(v), record.getWeight(OdUInt16(u), OdUInt16(v)));
        int uKnots = 0, vKnots = 0;
        record.getKnotCounts(uKnots, vKnots);
        surface->setNumberOfKnotsU(OdUInt32(uKnots));
        for (int i = 0; i < uKnots; ++i) surface->setKnotU(OdUInt32(i), record.getUKnot(OdUInt16(i)));
        surface->setNumberOfKnotsV(OdUInt32(vKnots));
        for (int i = 0; i < vKnots; ++i) surface->setKnotV(OdUInt32(i), record.getVKnot(OdUInt16(i)));
    });
}

OdDgElementPtr convertBSplineCurveFamily(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                         OdDgElement* owner, bool& placed) {
    I_dgBSplineCurve& curve = curveOf(record);
    if (!static_cast<CIsffBSplineCurve&>(curve).decoded) {
        context.noteRepair(record, OdString(u"a B-spline curve header cut short before its counts: left out"));
        return OdDgElementPtr();
    }
    OdDgElementPtr e =
        designIs3d(context, database) ? convertBSplineCurve3d(curve, owner) : convertBSplineCurve2d(curve, owner);
    placed = true;
    return e;
}

OdDgElementPtr convertBSplineSurfaceFamily(Dgn7Converter& context, OdDgDatabase*, I_dgRecHeader& record,
                                           OdDgElement* owner, bool& placed) {
    auto* surface = dynamic_cast<CIsffBSplineSurface*>(&record);
    if (!surface) throw OdError(eInvalidInput, OdString(u"a B-spline surface without its element data"));
    if (!surface->decoded) {
        context.noteRepair(record, OdString(u"a B-spline surface header cut short before its counts: left out"));
        return OdDgElementPtr();
    }
    // The grid is as wide as the first row: the poles of a longer row past it do not convert.
    for (const auto& row : surface->poles)
        if (row.size() > surface->poles[0].size()) {
            context.noteRepair(record,
                               OdString(u"a B-spline surface row longer than the first: its further poles left out"));
            break;
        }
    OdDgElementPtr e = convertBSplineSurface(*surface, owner);
    placed = true;
    return e;
}

}  // namespace dgn7
