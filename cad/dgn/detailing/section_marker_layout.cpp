// Section marker layout.

#include "detailing/section_marker_layout.h"

#include <cmath>

#include "detailing/symbol_components.h"
#include "geometry/arcs.h"
#include "geometry/elements.h"

namespace dgn::detailing {
namespace {

void createMissing(OdDgDetailingSymbolImpl& symbol) {
    createRoleComponent(symbol, kSectionLine);
    createRoleComponent(symbol, kSectionCircle);
}

template <class Arc, class Point>
void setIfChanged(Arc& arc, const Point& centre, double radius) {
    if (arc.getOrigin() != centre) arc.setOrigin(centre);
    if (arc.getPrimaryAxis() != radius) arc.setPrimaryAxis(radius);
    if (arc.getSecondaryAxis() != radius) arc.setSecondaryAxis(radius);
    if (arc.getStartAngle() != 0.0) arc.setStartAngle(0.0);
    if (arc.getSweepAngle() != 2 * M_PI) arc.setSweepAngle(2 * M_PI);
}

std::vector<OdDgElementId> layout(OdDgDetailingSymbolImpl& symbol, bool notify, bool relayoutTexts) {
    const ECell& cell = *symbol.owner();
    const SymbolFrame f = symbolFrame(cell);
    OdDgElementId node[4];
    PlacedNode placed[4];
    for (int i = 0; i < 4; ++i) {
        node[i] = symbol.roleId(kSectionNode1 + i);
        placed[i] = arrangeTextNode(node[i], f, i % 2 == 0 ? 8 : 6, relayoutTexts, notify);
    }
    double largest = 0.0;
    for (const PlacedNode& p : placed) largest = std::max(largest, p.height);
    // Only the first pair counts for the default gap and the lead.
    const double g = textGap(largest, placed[0].present || placed[1].present);
    const double lead = std::max(placed[0].width + 2 * g, placed[1].width + 2 * g);
    double s = symbol.getSizeFactor();
    if (!(s > 1e-10 || s < -1e-10)) s = 2.5;
    const double h = s * (g * 4);
    const OdGePoint3d end = f.origin + f.x * (lead + g + h), centre = f.origin + f.x * (lead + g + h * 0.5);
    const OdDgElementId lineId = symbol.roleId(kSectionLine), circleId = symbol.roleId(kSectionCircle);
    if (OdDgElementPtr e = lineId.isNull() ? OdDgElementPtr() : lineId.openElement(OdDg::kForWrite)) {
        if (f.threeD) {
            OdDgLine3dPtr line = OdDgLine3d::cast(e.get());
            if (line->getStartPoint() != f.origin) line->setStartPoint(f.origin);
            if (line->getEndPoint() != end) line->setEndPoint(end);
        } else {
            OdDgLine2dPtr line = OdDgLine2d::cast(e.get());
            const OdGePoint2d a(f.origin.x, f.origin.y), b(end.x, end.y);
            if (line->getStartPoint() != a) line->setStartPoint(a);
            if (line->getEndPoint() != b) line->setEndPoint(b);
        }
    }
    if (OdDgElementPtr e = circleId.isNull() ? OdDgElementPtr() : circleId.openElement(OdDg::kForWrite)) {
        if (f.threeD) {
            OdDgArc3dPtr arc = OdDgArc3d::cast(e.get());
            setIfChanged(*arc, centre, h * 0.5);
            const OdDgRotationQuaternion q = arc->getRotation();
            if (q.w != f.arcRotation.w || q.x != f.arcRotation.x || q.y != f.arcRotation.y || q.z != f.arcRotation.z)
                arc->setRotation(f.arcRotation);
        } else {
            OdDgArc2dPtr arc = OdDgArc2d::cast(e.get());
            setIfChanged(*arc, OdGePoint2d(centre.x, centre.y), h * 0.5);
        }
    }
    const OdGePoint3d middle = f.origin + f.x * (lead * 0.5);
    const OdGePoint3d anchors[4] = {middle + f.y * g, middle - f.y * g, centre + f.y * g, centre - f.y * g};
    for (int i = 0; i < 4; ++i) moveTextNode(node[i], anchors[i], f.threeD, i % 2 == 0 ? 8 : 6, relayoutTexts, notify);
    // The circle is not told.
    return {node[0], node[1], node[2], node[3], lineId};
}

}  // namespace

const SymbolKindHooks& sectionMarkerHooks() {
    static const SymbolKindHooks hooks{&createMissing, &layout};
    return hooks;
}
}  // namespace dgn::detailing
