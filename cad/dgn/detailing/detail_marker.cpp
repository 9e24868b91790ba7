// Detail markers: components by role, their geometry and the bubble origin.

#include "detailing/detail_marker.h"

#include "geometry/arcs.h"
#include "geometry/elements.h"

namespace dgn::detailing {

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

DetailLayout detailLayout(const MarkerFrame& f, double h, double r, bool centreLine, const OdGePoint3d& midpoint,
                          const LeaderEnds& leader) {
    DetailLayout d;
    const OdGePoint3d o = f.origin;
    d.detailRadius = r;
    d.bubbleRadius = h / 2;
    d.bubbleCentre = centreLine ? midpoint : o + f.x * r;
    d.lineStart = d.bubbleCentre - f.x * (h / 2);
    d.lineEnd = d.bubbleCentre + f.x * (h / 2);
    if (leader.count >= 3) {
        const OdGeVector3d dir = unitOr(leader.first - o, f.x);
        d.leaderStart = o + dir * r;
        const OdGeVector3d e = unitOr(leader.beforeLast - d.bubbleCentre, f.x);
        d.leaderEnd = d.bubbleCentre + e * (h / 2);
    } else {
        const OdGeVector3d dir = unitOr(d.bubbleCentre - o, f.x);
        d.leaderStart = o + dir * r;
        d.leaderEnd = d.bubbleCentre - dir * (h / 2);
    }
    return d;
}

void createDetailComponents(OdDgDetailingSymbolImpl& symbol, std::vector<OdDgElementId>& roles, double sizeFactor,
                            double radius) {
    ECell* cell = symbol.owner();
    if (!cell || roles.size() <= detailrole::kText2) return;
    const bool threeD = cell->threeD();
    using namespace detailrole;
    if (roles[kLine].isNull()) {
        const MarkerFrame f = markerFrame(*cell);
        OdDgElementPtr line =
            threeD ? OdDgElementPtr(OdDgLine3d::createObject()) : OdDgElementPtr(OdDgLine2d::createObject());
        setLinePoints(line.get(), threeD, f.origin + f.x * ((radius - sizeFactor) * 0.5),
                      f.origin + f.x * ((radius + sizeFactor) * 0.5));
        roles[kLine] = addNewComponent(*cell, line.get());
    }
    // The detail circle before the bubble: the first arc of the cell plays the detail circle.
    for (size_t role : {size_t(kDetailCircle), size_t(kBubble)}) {
        if (roles[role].isNotNull()) continue;
        OdDgElementPtr arc =
            threeD ? OdDgElementPtr(OdDgArc3d::createObject()) : OdDgElementPtr(OdDgArc2d::createObject());
        // A new 3D arc lies in the marker's plane: the relayout keeps a 3D arc's rotation.
        if (threeD) OdDgArc3d::cast(arc.get())->setRotation(markerFrame(*cell).rotation);
        roles[role] = addNewComponent(*cell, arc.get());
    }
    if (roles[kLeader].isNull()) {
        OdDgElementPtr s = threeD ? OdDgElementPtr(OdDgLineString3d::createObject())
                                  : OdDgElementPtr(OdDgLineString2d::createObject());
        roles[kLeader] = addNewComponent(*cell, s.get());
    }
}

namespace {
void createMissingDetail(OdDgDetailingSymbolImpl& s) {
    std::vector<OdDgElementId> roles = s.componentIds();
    createDetailComponents(s, roles, s.getSizeFactor(), s.getDetailRadius());
    keepRoles(s, roles);
}
}  // namespace

const SymbolKindHooks& detailMarkerHooks() {
    static const SymbolKindHooks hooks{&createMissingDetail, &relayoutMarker};
    return hooks;
}

OdGePoint3d relayoutDetailGeometry(OdDgDetailingSymbolImpl& symbol, const MarkerFrame& f, double h) {
    const std::vector<OdDgElementId>& roles = symbol.componentIds();
    if (roles.size() <= detailrole::kText2) return f.origin + f.x * symbol.getDetailRadius();
    using namespace detailrole;
    const bool threeD = f.threeD;
    const double r = symbol.getDetailRadius();
    OdDgElementPtr line = openRole(roles[kLine]);
    OdGePoint3d midpoint;
    if (line) {
        OdGePoint3d a, b;
        linePoints(line.get(), a, b);
        midpoint = OdGePoint3d((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2);
    }
    LeaderString leader(roles[kLeader], OdDg::kForWrite);
    const LeaderEnds ends = leaderEnds(leader);
    const DetailLayout d = detailLayout(f, h, r, line.get() != nullptr, midpoint, ends);
    if (OdDgElementPtr circle = openRole(roles[kDetailCircle]))
        setArc(circle.get(), threeD, f.origin, r, 0.0, kTwoPi, nullptr, 0.0);
    if (line) setLinePoints(line.get(), threeD, d.lineStart, d.lineEnd);
    if (OdDgElementPtr bubble = openRole(roles[kBubble]))
        setArc(bubble.get(), threeD, d.bubbleCentre, d.bubbleRadius, 0.0, kTwoPi, nullptr, 0.0);
    if (leader) {
        if (ends.count >= 3) {
            leader.set(0, d.leaderStart);
            leader.set(ends.count - 1, d.leaderEnd);
        } else if (ends.count == 2) {
            leader.set(0, d.leaderStart);
            leader.set(1, d.leaderEnd);
        } else {
            // None, or one vertex that counts as none: a straight leader to the bubble.
            leader.clear();
            leader.append(d.leaderStart);
            leader.append(d.leaderEnd);
        }
    }
    return d.bubbleCentre;
}

OdGePoint3d bubbleOrigin(OdDgDetailingSymbolImpl& symbol) {
    symbol.findComponents(false, false);
    const std::vector<OdDgElementId>& roles = symbol.componentIds();
    if (roles.size() <= detailrole::kLine) return OdGePoint3d();
    OdDgElementPtr line = openRole(roles[detailrole::kLine], OdDg::kForRead);
    if (!line) return OdGePoint3d();
    OdGePoint3d a, b;
    linePoints(line.get(), a, b);
    return OdGePoint3d((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2);
}

void setBubbleOrigin(OdDgDetailingSymbolImpl& symbol, const OdGePoint3d& given) {
    symbol.findComponents(true, false);
    ECell* cell = symbol.owner();
    const std::vector<OdDgElementId>& roles = symbol.componentIds();
    if (!cell || roles.size() <= detailrole::kLine) return;
    const OdGePoint3d p = projectOntoMarkerPlane(*cell, given);
    {
        OdDgElementPtr line = openRole(roles[detailrole::kLine]);
        if (!line) return;
        OdGePoint3d a, b;
        linePoints(line.get(), a, b);
        const OdGePoint3d m((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2);
        const OdGeVector3d d = p - m;
        setLinePoints(line.get(), cell->threeD(), a + d, b + d);
    }
    relayoutAfterChange(symbol);
}

}  // namespace dgn::detailing

namespace dgn::detailing {

void setDetailTexts(OdDgDetailingSymbolImpl& s, OdDgElement* text1, OdDgElement* text2, double sizeFactor,
                    double radius) {
    ECell* cell = s.owner();
    if (!cell) return;
    {
        SymbolBusy busy(s);
        s.findComponents(false, false);
        std::vector<OdDgElementId> roles = s.componentIds();
        if (roles.size() <= detailrole::kText2) return;
        eraseReplacedTexts(roles, detailrole::kText1, text1, text2);
        createDetailComponents(s, roles, sizeFactor, radius);
        addTexts(*cell, roles, detailrole::kText1, text1, text2);
        keepRoles(s, roles);
    }
    s.storeSizeFactor(sizeFactor);
    s.setDetailRadius(radius);
    s.setNeedsRelayout(true);
    s.setReactorRefresh(true);
    s.relayoutComponents(false, true);
}

}  // namespace dgn::detailing

#define DGN_DETAIL_TEXTS(C, TEXT_NODE)                                                       \
    void C::setTexts(TEXT_NODE* text1, TEXT_NODE* text2, double sizeFactor, double radius) { \
        assertWriteEnabled();                                                                \
        dgn::detailing::setDetailTexts(*symbolImpl(), text1, text2, sizeFactor, radius);     \
    }
DGN_DETAIL_TEXTS(OdDgDetailMarker2d, OdDgTextNode2d)
DGN_DETAIL_TEXTS(OdDgDetailMarker3d, OdDgTextNode3d)
#undef DGN_DETAIL_TEXTS
