// Title text layout.

#include "detailing/title_text_layout.h"

#include "detailing/symbol_components.h"
#include "geometry/elements.h"

namespace dgn::detailing {
namespace {

void createMissing(OdDgDetailingSymbolImpl& symbol) { createRoleComponent(symbol, kTitleLine); }

// The texts are re-arranged whatever relayoutTexts says.
std::vector<OdDgElementId> layout(OdDgDetailingSymbolImpl& symbol, bool notify, bool) {
    const ECell& cell = *symbol.owner();
    const SymbolFrame f = symbolFrame(cell);
    const OdDgElementId node1 = symbol.roleId(kTitleNode1), node2 = symbol.roleId(kTitleNode2),
                        lineId = symbol.roleId(kTitleLine);
    // Both nodes are arranged first because the gap and the rule's length come from the sizes this
    // returns.
    const PlacedNode a = arrangeTextNode(node1, f, 8, true, notify);
    const PlacedNode b = arrangeTextNode(node2, f, 6, true, notify);
    const double g = textGap(std::max(a.height, b.height), a.present || b.present);
    // With text heights 4 and 3 and widths 30 and 20, the gap is 2, the rule 34 long and its
    // midpoint 17 from the origin.
    const double length = std::max(a.width + 2 * g, b.width + 2 * g);
    const OdGePoint3d end = f.origin + f.x * length;
    // A null id or a failed open skips only the rule; the texts below are still placed against its
    // computed length.
    if (OdDgElementPtr e = lineId.isNull() ? OdDgElementPtr() : lineId.openElement(OdDg::kForWrite)) {
        if (f.threeD) {
            OdDgLine3dPtr line = OdDgLine3d::cast(e.get());
            // Each end is compared first, so a rule already in place is opened but not modified.
            if (line->getStartPoint() != f.origin) line->setStartPoint(f.origin);
            if (line->getEndPoint() != end) line->setEndPoint(end);
        } else {
            OdDgLine2dPtr line = OdDgLine2d::cast(e.get());
            const OdGePoint2d s(f.origin.x, f.origin.y), t(end.x, end.y);
            if (line->getStartPoint() != s) line->setStartPoint(s);
            if (line->getEndPoint() != t) line->setEndPoint(t);
        }
    }
    const OdGePoint3d middle = f.origin + f.x * (length * 0.5);
    moveTextNode(node1, middle + f.y * g, f.threeD, 8, true, notify);
    moveTextNode(node2, middle - f.y * g, f.threeD, 6, true, notify);
    return {node1, node2, lineId};
}

}  // namespace

const SymbolKindHooks& titleTextHooks() {
    // Built once on first call, so the returned reference stays valid for later callers.
    static const SymbolKindHooks hooks{&createMissing, &layout};
    return hooks;
}
}  // namespace dgn::detailing
