// New components of a detailing symbol.

#include "detailing/symbol_components.h"

#include <cmath>

#include "geometry/chains.h"
#include "geometry/elements.h"
#include "text/drawing/text_node_layout.h"

namespace dgn::detailing {

void copySymbology(const CDGElementGeneral& symbolCell, OdDgElement* component) {
    OdDgGraphicsElement* to = OdDgGraphicsElement::queryPtr(component).get();
    if (!to) return;
    const CDGDispHeader& from = symbolCell.header();
    to->setColorIndex(from.getColorIndex());
    to->setLineStyleEntryId(from.getLineStyleEntryId());
    to->setLevelEntryId(from.level);
    to->setLineWeight(from.getLineWeight());
    to->setElementClass(from.getElementClass());
}

OdDgElementPtr newComponentOfType(OdUInt32 elementType, bool threeD) {
    switch (elementType) {
        case 3: return threeD ? OdDgElementPtr(OdDgLine3d::createObject()) : OdDgElementPtr(OdDgLine2d::createObject());
        case 4:
            return threeD ? OdDgElementPtr(OdDgLineString3d::createObject())
                          : OdDgElementPtr(OdDgLineString2d::createObject());
        case 6:
            return threeD ? OdDgElementPtr(OdDgShape3d::createObject()) : OdDgElementPtr(OdDgShape2d::createObject());
        case 14: return OdDgElementPtr(OdDgComplexShape::createObject());
        case 16: return threeD ? OdDgElementPtr(OdDgArc3d::createObject()) : OdDgElementPtr(OdDgArc2d::createObject());
        default: return OdDgElementPtr();
    }
}

OdDgElementId addSymbolComponent(OdDgDetailingSymbolImpl& symbol, OdDgElement* component, size_t role) {
    ECell* cell = symbol.owner();
    if (!cell || !component) return OdDgElementId();
    copySymbology(*cell, component);
    OdDgElementId id = cell->addComponent(component);
    // A symbol not yet in a database keeps the component pending under a local id.
    if (id.isNull()) id = component->elementId();
    symbol.setRoleId(role, id);
    return id;
}

OdDgElementId createRoleComponent(OdDgDetailingSymbolImpl& symbol, size_t role) {
    if (symbol.roleId(role).isNotNull()) return symbol.roleId(role);
    const std::vector<OdUInt32>& types = roleTypes(symbol.getSymbolType());
    if (role >= types.size() || !symbol.owner()) return OdDgElementId();
    OdDgElementPtr component = newComponentOfType(types[role], symbol.owner()->threeD());
    if (!component) return OdDgElementId();
    return addSymbolComponent(symbol, component.get(), role);
}

}  // namespace dgn::detailing

namespace dgn::detailing {
namespace {
constexpr double kTolerance = 1e-10;

bool usable(const OdGeVector3d& v) {
    const double l = v.length();
    return std::isfinite(l) && l > kTolerance;
}
OdGeVector3d unitOr(const OdGeVector3d& v, const OdGeVector3d& fallback) {
    return usable(v) ? v / v.length() : fallback;
}
}  // namespace

SymbolFrame symbolFrame(const ECell& cell) {
    SymbolFrame f;
    f.threeD = cell.threeD();
    const OdGeMatrix3d& m = cell.getTransformation();
    f.origin = f.threeD ? cell.origin : OdGePoint3d(cell.origin.x, cell.origin.y, 0.0);
    if (!f.threeD) {
        const OdGeVector3d vx(m[0][0], m[1][0], 0.0), vy(m[0][1], m[1][1], 0.0);
        f.x = unitOr(vx, OdGeVector3d(1, 0, 0));
        f.y = unitOr(vy, OdGeVector3d(0, 1, 0));
        if (usable(vx)) {
            f.angle = std::atan2(f.x.y, f.x.x);
            if (f.angle < 0) f.angle += 2 * M_PI;
        }
        return f;
    }
    const OdGeVector3d units[3] = {OdGeVector3d(1, 0, 0), OdGeVector3d(0, 1, 0), OdGeVector3d(0, 0, 1)};
    OdGeVector3d axes[3];
    for (int c = 0; c < 3; ++c) {
        const OdGeVector3d raw(m[0][c], m[1][c], m[2][c]);
        axes[c] = unitOr(raw, units[c]);
        if (!std::isfinite(axes[c].x) || !std::isfinite(axes[c].y) || !std::isfinite(axes[c].z)) axes[c] = units[c];
    }
    f.x = unitOr(axes[0], units[0]);
    f.y = unitOr(axes[1], units[1]);
    // The arc's quaternion matrix has the axes as columns; the text's is its transpose.
    OdGeMatrix3d r;
    for (int c = 0; c < 3; ++c) r[0][c] = axes[c].x, r[1][c] = axes[c].y, r[2][c] = axes[c].z;
    OdDgRotationQuaternion q(1, 0, 0, 0);
    OdDgRotationQuaternion::fromMatrix(q, r);
    f.arcRotation = q;
    f.textRotation = OdDgQuaternion{q.w, -q.x, -q.y, -q.z};
    return f;
}

PlacedNode arrangeTextNode(const OdDgElementId& id, const SymbolFrame& frame, int justification, bool rearrange,
                           bool notify) {
    PlacedNode out;
    if (id.isNull()) return out;
    OdDgElementPtr e = id.openElement(OdDg::kForWrite);
    if (!e) return out;
    dgn::text::TextNodeSize size;
    if (frame.threeD) {
        OdDgTextNode3dPtr node = OdDgTextNode3d::cast(e.get());
        if (rearrange) {
            node->setRotation(frame.textRotation);
            node->setJustification(static_cast<OdUInt16>(justification));
            size = dgn::text::layoutTextNode(node.get(), justification, notify);
        } else {
            size = dgn::text::measureTextNode(node.get());
        }
    } else {
        OdDgTextNode2dPtr node = OdDgTextNode2d::cast(e.get());
        if (rearrange) {
            node->setRotation(frame.angle);
            node->setJustification(static_cast<OdUInt16>(justification));
            size = dgn::text::layoutTextNode(node.get(), justification, notify);
        } else {
            size = dgn::text::measureTextNode(node.get());
        }
    }
    out.present = true;
    out.width = std::isfinite(size.width) ? size.width : 0.0;
    out.height = size.largestTextHeight > 0.0 && std::isfinite(size.largestTextHeight) ? size.largestTextHeight : 0.0;
    return out;
}

void moveTextNode(const OdDgElementId& id, const OdGePoint3d& anchor, bool threeD, int justification, bool rearranged,
                  bool notify) {
    if (id.isNull()) return;
    OdDgElementPtr e = id.openElement(OdDg::kForWrite);
    if (!e) return;
    OdGePoint3d origin;
    if (threeD)
        origin = OdDgTextNode3d::cast(e.get())->getOrigin();
    else {
        const OdGePoint2d o = OdDgTextNode2d::cast(e.get())->getOrigin();
        origin = OdGePoint3d(o.x, o.y, 0.0);
    }
    const OdGePoint3d target = threeD ? anchor : OdGePoint3d(anchor.x, anchor.y, 0.0);
    if (rearranged) {
        // The node's origin set and its texts placed from it again: the same texts on the same
        // anchor come out the same, so a symbol laid out again writes the same bytes.
        if (origin == target) return;
        if (threeD)
            OdDgTextNode3d::cast(e.get())->setOrigin(target);
        else
            OdDgTextNode2d::cast(e.get())->setOrigin(OdGePoint2d(target.x, target.y));
        dgn::text::layoutTextNode(e.get(), justification, notify);
        return;
    }
    // Only measured: the node and its texts move as they are (a move below the tolerance is none).
    const OdGeVector3d shift = target - origin;
    if (!(shift.length() > kTolerance)) return;
    e->transformBy(OdGeMatrix3d::translation(shift));
}

double textGap(double largestHeight, bool hasCountedNode) {
    if (largestHeight > kTolerance || largestHeight < -kTolerance) return largestHeight * 0.5;
    return hasCountedNode ? 2.5 : 5.0;
}

}  // namespace dgn::detailing
