// Arrow markers: components by role and their geometry.

#include "detailing/arrow_marker.h"

#include <cmath>

#include "geometry/arcs.h"
#include "geometry/chains.h"
#include "geometry/elements.h"

namespace dgn::detailing {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// The pointer's apex and wings, and the tip triangle's base and apex, in symbol sizes.
constexpr double kPointerFactor = 0.715;  // 0.5 + 0.215
constexpr double kTipBase = 0.18;
constexpr double kTipHalf = 0.09;

template <class Line, class Point>
void setLine(OdDgElement* e, const Point& a, const Point& b) {
    OdSmartPtr<Line> line = Line::cast(e);
    line->setStartPoint(a);
    line->setEndPoint(b);
}

OdGePoint2d flat(const OdGePoint3d& p) { return OdGePoint2d(p.x, p.y); }

void setPoints(OdDgElement* e, bool threeD, const std::vector<OdGePoint3d>& points) {
    if (threeD) {
        OdSmartPtr<OdDgMultiVertex3d> m = OdDgMultiVertex3d::cast(e);
        m->clearVertices();
        for (const OdGePoint3d& p : points) m->addVertex(p);
    } else {
        OdSmartPtr<OdDgMultiVertex2d> m = OdDgMultiVertex2d::cast(e);
        m->clearVertices();
        for (const OdGePoint3d& p : points) m->addVertex(flat(p));
    }
}
}  // namespace

void setLinePoints(OdDgElement* e, bool threeD, const OdGePoint3d& a, const OdGePoint3d& b) {
    if (threeD)
        setLine<OdDgLine3d>(e, a, b);
    else
        setLine<OdDgLine2d>(e, flat(a), flat(b));
}

void linePoints(const OdDgElement* e, OdGePoint3d& start, OdGePoint3d& end) {
    if (e->isKindOf(OdDgLine3d::desc())) {
        const OdDgLine3d* line = static_cast<const OdDgLine3d*>(e);
        start = line->getStartPoint();
        end = line->getEndPoint();
        return;
    }
    OdDgLine2dPtr line = OdDgLine2d::cast(e);
    const OdGePoint2d a = line->getStartPoint(), b = line->getEndPoint();
    start = OdGePoint3d(a.x, a.y, 0.0);
    end = OdGePoint3d(b.x, b.y, 0.0);
}

void setArc(OdDgElement* e, bool threeD, const OdGePoint3d& c, double r, double start, double sweep,
            const OdDgRotationQuaternion* rotation, double rotation2d) {
    if (threeD) {
        OdDgArc3dPtr arc = OdDgArc3d::cast(e);
        arc->setOrigin(c);
        arc->setPrimaryAxis(r);
        arc->setSecondaryAxis(r);
        arc->setStartAngle(start);
        arc->setSweepAngle(sweep);
        if (rotation) arc->setRotation(*rotation);
    } else {
        OdDgArc2dPtr arc = OdDgArc2d::cast(e);
        arc->setOrigin(flat(c));
        arc->setPrimaryAxis(r);
        arc->setSecondaryAxis(r);
        arc->setStartAngle(start);
        arc->setSweepAngle(sweep);
        arc->setRotationAngle(rotation2d);
    }
}

LeaderEnds leaderEnds(const LeaderString& leader) {
    LeaderEnds ends;
    if (!leader) return ends;
    ends.count = leader.count();
    if (ends.count >= 2) {
        ends.first = leader.at(1);
        ends.beforeLast = leader.at(ends.count - 2);
        ends.last = leader.at(ends.count - 1);
    }
    return ends;
}

ArrowLayout arrowLayout(const MarkerFrame& f, double h, bool flip, const LeaderEnds& leader) {
    ArrowLayout a;
    const OdGePoint3d o = f.origin;
    a.lineStart = o - f.x * (h / 2);
    a.lineEnd = o + f.x * (h / 2);
    a.centre = o;
    a.radius = h / 2;
    OdGeVector3d l = f.x, m = f.y, n = f.x, k = f.y;
    a.tip = o + f.x * h;
    a.attach = o + f.x * (h / 2);
    if (leader.count >= 2) {
        l = unitOr(leader.first - o, f.x);
        m = turned(l, -kPi / 2, f.z);
        a.attach = o + l * (h / 2);
        a.tip = leader.last;
        // With two vertices the one before the tip is the attach point just placed.
        n = unitOr((leader.count == 2 ? a.attach : leader.beforeLast) - leader.last, l);
        k = turned(n, kPi / 2, f.z);
    }
    if (flip) {
        m = -m;
        k = -k;
    }
    a.along = l;
    a.side = m;
    a.pointer = {o - l * (h / 2), o - l * (kPointerFactor * h), o + m * (kPointerFactor * h),
                 o + l * (kPointerFactor * h), o + l * (h / 2)};
    if (f.threeD) {
        // Minus the counter-clockwise angle about the normal from L to X.
        const double fromLToX = directionAngle(l.dotProduct(f.x), l.crossProduct(f.x).dotProduct(f.z));
        a.pointerStart = -fromLToX;
    } else {
        a.pointerStart = directionAngle(l.x, l.y);
    }
    a.pointerSweep = flip ? kPi : -kPi;
    a.tipTriangle = {a.tip, a.tip + n * (kTipBase * h), a.tip + n * (kTipHalf * h) + k * (kPointerFactor * h), a.tip};
    return a;
}

namespace {
// The pointer's first line string and first arc stay; anything else goes; the missing ones come.
void repairPointer(ECell& cell, OdDgElement* pointer, bool threeD) {
    OdDgComplexShapePtr shape = OdDgComplexShape::cast(pointer);
    bool haveString = false, haveArc = false;
    std::vector<OdDgElementId> surplus;
    for (OdDgElementIteratorPtr it = shape->createIterator(); !it->isDone(); it->advance()) {
        const OdDgElementId id = it->currentId();
        OdDgElementPtr c = id.openElement(OdDg::kForRead);
        if (!c) continue;
        const OdUInt32 t = c->getElementType();
        if (t == 4 && !haveString)
            haveString = true;
        else if (t == 16 && !haveArc)
            haveArc = true;
        else
            surplus.push_back(id);
    }
    for (const OdDgElementId& id : surplus)
        if (OdDgElementPtr c = id.openElement(OdDg::kForWrite)) c->erase(true);
    if (!haveString) {
        OdDgElementPtr s = threeD ? OdDgElementPtr(OdDgLineString3d::createObject())
                                  : OdDgElementPtr(OdDgLineString2d::createObject());
        takeSymbology(cell, s.get());
        shape->add(s);
    }
    if (!haveArc) {
        OdDgElementPtr a =
            threeD ? OdDgElementPtr(OdDgArc3d::createObject()) : OdDgElementPtr(OdDgArc2d::createObject());
        takeSymbology(cell, a.get());
        shape->add(a);
    }
}

OdDgElementId createPointer(ECell& cell, bool threeD) {
    OdDgComplexShapePtr shape = OdDgComplexShape::createObject();
    const OdDgElementId id = addNewComponent(cell, shape.get());
    OdDgElementPtr open = id.isNotNull() ? id.openElement(OdDg::kForWrite) : OdDgElementPtr(shape.get());
    repairPointer(cell, open.get(), threeD);
    setFillColor(open.get(), cell.colorIndex());
    return id;
}

OdDgElementId createTip(ECell& cell, bool threeD, bool filled) {
    OdDgElementPtr tip =
        threeD ? OdDgElementPtr(OdDgShape3d::createObject()) : OdDgElementPtr(OdDgShape2d::createObject());
    takeSymbology(cell, tip.get());
    if (filled) setFillColor(tip.get(), cell.colorIndex());
    return addNewComponent(cell, tip.get());
}

OdDgElementId createLine(ECell& cell, bool threeD) {
    OdDgElementPtr line =
        threeD ? OdDgElementPtr(OdDgLine3d::createObject()) : OdDgElementPtr(OdDgLine2d::createObject());
    return addNewComponent(cell, line.get());
}
// A new 3D circle lies in the marker's plane from the start: the relayout keeps a 3D circle's
// rotation as it finds it.
OdDgElementId createArc(ECell& cell, bool threeD) {
    if (threeD) {
        OdDgArc3dPtr arc = OdDgArc3d::createObject();
        arc->setRotation(markerFrame(cell).rotation);
        return addNewComponent(cell, arc.get());
    }
    return addNewComponent(cell, OdDgArc2d::createObject().get());
}
OdDgElementId createLeader(ECell& cell, bool threeD) {
    OdDgElementPtr s =
        threeD ? OdDgElementPtr(OdDgLineString3d::createObject()) : OdDgElementPtr(OdDgLineString2d::createObject());
    return addNewComponent(cell, s.get());
}
}  // namespace

void createArrowComponents(OdDgDetailingSymbolImpl& symbol, std::vector<OdDgElementId>& roles, bool fromSetTexts) {
    ECell* cell = symbol.owner();
    if (!cell || roles.size() <= arrowrole::kText2) return;
    const bool threeD = cell->threeD();
    using namespace arrowrole;
    if (roles[kPointer].isNotNull() && !fromSetTexts)
        if (OdDgElementPtr pointer = roles[kPointer].openElement(OdDg::kForWrite))
            repairPointer(*cell, pointer.get(), threeD);
    if (fromSetTexts) {
        if (roles[kCircle].isNull()) roles[kCircle] = createArc(*cell, threeD);
        if (roles[kLine].isNull()) roles[kLine] = createLine(*cell, threeD);
        if (roles[kPointer].isNull()) roles[kPointer] = createPointer(*cell, threeD);
        if (roles[kLeader].isNull()) roles[kLeader] = createLeader(*cell, threeD);
        if (roles[kTip].isNull()) roles[kTip] = createTip(*cell, threeD, false);
        return;
    }
    if (roles[kLine].isNull()) roles[kLine] = createLine(*cell, threeD);
    if (roles[kCircle].isNull()) roles[kCircle] = createArc(*cell, threeD);
    if (roles[kLeader].isNull()) roles[kLeader] = createLeader(*cell, threeD);
    if (roles[kPointer].isNull()) roles[kPointer] = createPointer(*cell, threeD);
    if (roles[kTip].isNull()) roles[kTip] = createTip(*cell, threeD, true);
}

namespace {
void createMissingArrow(OdDgDetailingSymbolImpl& s) {
    std::vector<OdDgElementId> roles = s.componentIds();
    createArrowComponents(s, roles, false);
    keepRoles(s, roles);
}
}  // namespace

const SymbolKindHooks& arrowMarkerHooks() {
    static const SymbolKindHooks hooks{&createMissingArrow, &relayoutMarker};
    return hooks;
}

void relayoutArrowGeometry(OdDgDetailingSymbolImpl& symbol, const MarkerFrame& f, double h) {
    const std::vector<OdDgElementId>& roles = symbol.componentIds();
    if (roles.size() <= arrowrole::kText2) return;
    using namespace arrowrole;
    const bool threeD = f.threeD;
    LeaderEnds ends;
    {
        LeaderString leader(roles[kLeader], OdDg::kForWrite);
        ends = leaderEnds(leader);
        const ArrowLayout a = arrowLayout(f, h, symbol.getFlip(), ends);
        if (leader) {
            if (ends.count == 0)
                leader.append(a.attach);
            else
                leader.set(0, a.attach);
        }
    }
    const ArrowLayout a = arrowLayout(f, h, symbol.getFlip(), ends);
    if (OdDgElementPtr line = openRole(roles[kLine])) setLinePoints(line.get(), threeD, a.lineStart, a.lineEnd);
    if (OdDgElementPtr circle = openRole(roles[kCircle]))
        setArc(circle.get(), threeD, a.centre, a.radius, 0.0, kTwoPi, nullptr, 0.0);
    if (OdDgElementPtr pointer = openRole(roles[kPointer])) {
        OdDgComplexShapePtr shape = OdDgComplexShape::cast(pointer.get());
        bool doneString = false, doneArc = false;
        for (OdDgElementIteratorPtr it = shape->createIterator(); !it->isDone(); it->advance()) {
            OdDgElementPtr c = it->currentId().openElement(OdDg::kForWrite);
            if (!c) continue;
            const OdUInt32 t = c->getElementType();
            if (t == 4 && !doneString) {
                setPoints(c.get(), threeD, a.pointer);
                doneString = true;
            } else if (t == 16 && !doneArc) {
                setArc(c.get(), threeD, a.centre, a.radius, a.pointerStart, a.pointerSweep, &f.rotation, 0.0);
                doneArc = true;
            }
        }
    }
    if (OdDgElementPtr tip = openRole(roles[kTip])) setPoints(tip.get(), threeD, a.tipTriangle);
}

}  // namespace dgn::detailing

namespace dgn::detailing {

void setArrowTexts(OdDgDetailingSymbolImpl& s, OdDgElement* text1, OdDgElement* text2, double sizeFactor, bool flip) {
    ECell* cell = s.owner();
    if (!cell) return;
    {
        SymbolBusy busy(s);
        s.findComponents(false, false);
        std::vector<OdDgElementId> roles = s.componentIds();
        if (roles.size() <= arrowrole::kText2) return;
        eraseReplacedTexts(roles, arrowrole::kText1, text1, text2);
        createArrowComponents(s, roles, true);
        addTexts(*cell, roles, arrowrole::kText1, text1, text2);
        keepRoles(s, roles);
    }
    s.storeSizeFactor(sizeFactor);
    s.setFlip(flip);
    s.setNeedsRelayout(true);
    s.setReactorRefresh(true);
    s.relayoutComponents(false, true);
}

}  // namespace dgn::detailing

#define DGN_ARROW_TEXTS(C, TEXT_NODE)                                                    \
    void C::setTexts(TEXT_NODE* text1, TEXT_NODE* text2, double sizeFactor, bool flip) { \
        assertWriteEnabled();                                                            \
        dgn::detailing::setArrowTexts(*symbolImpl(), text1, text2, sizeFactor, flip);    \
    }
DGN_ARROW_TEXTS(OdDgArrowMarker2d, OdDgTextNode2d)
DGN_ARROW_TEXTS(OdDgArrowMarker3d, OdDgTextNode3d)
#undef DGN_ARROW_TEXTS
