/*
 * Registers six overrule kinds with the runtime under OdRxOverrule and supplies the default bodies
 * of their steps. A call enters at one overrule and each default body hands it, arguments
 * unchanged, to next() while there is one. The last in the chain looks for the kind's own
 * interface on the subject and runs the matching do... step there. A subject without that
 * interface gets a neutral answer: eNotApplicable, a fixed bool, or no action in the void methods.
 * The class pointers are shared by the table, which has them filled in, and by desc() and isA(),
 * which hand them out.
 */
#include "cadkit/db_overrules.h"

#include "cadkit/rx_init.h"

namespace {

// These six slots start as null, and desc() and isA() return them unchecked, so a caller that asks
// before the kinds are registered gets null.
OdRxClass* gObjectKind = nullptr;
OdRxClass* gGeometryKind = nullptr;
OdRxClass* gHighlightKind = nullptr;
OdRxClass* gGripKind = nullptr;
OdRxClass* gTransformKind = nullptr;
OdRxClass* gOsnapKind = nullptr;

// Each row pairs a class name with the slot that receives its class. The parent is given as a
// function, not as a value, because OdRxOverrule's class need not exist yet when this table is
// built. The all-null row marks the end, so a new kind goes above it.
const cadkit::detail::LayerClass kOverruleKinds[] = {
    {u"OdDbObjectOverrule", &gObjectKind, &OdRxOverrule::desc, nullptr},
    {u"OdDbGeometryOverrule", &gGeometryKind, &OdRxOverrule::desc, nullptr},
    {u"OdDbHighlightOverrule", &gHighlightKind, &OdRxOverrule::desc, nullptr},
    {u"OdDbGripOverrule", &gGripKind, &OdRxOverrule::desc, nullptr},
    {u"OdDbTransformOverrule", &gTransformKind, &OdRxOverrule::desc, nullptr},
    {u"OdDbOsnapOverrule", &gOsnapKind, &OdRxOverrule::desc, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// The bool is there only so that the call runs during static initialization; nothing reads it,
// hence maybe_unused.
[[maybe_unused]] const bool gOverruleKindsAdded = cadkit::detail::addLayerClasses(kOverruleKinds);

// The overruled object's own steps of a kind, or null for an object that has none.
template <class Overruled>
Overruled* own(const OdRxObject* subject) {
    // The interface and OdRxObject can be unrelated bases of the same object, so only dynamic_cast
    // can cross from one to the other. A null subject gives null and takes the same neutral path
    // as an object without the interface. Const is dropped so that one helper serves both const
    // and non-const subjects.
    return const_cast<Overruled*>(dynamic_cast<const Overruled*>(subject));
}

}  // namespace

// In this and the pairs below, isA() names the kind, so a derived overrule that does not override
// it reports the kind's class as its own.
OdRxClass* OdDbObjectOverrule::desc() { return gObjectKind; }
OdRxClass* OdDbObjectOverrule::isA() const { return gObjectKind; }
OdRxClass* OdDbGeometryOverrule::desc() { return gGeometryKind; }
OdRxClass* OdDbGeometryOverrule::isA() const { return gGeometryKind; }
OdRxClass* OdDbHighlightOverrule::desc() { return gHighlightKind; }
OdRxClass* OdDbHighlightOverrule::isA() const { return gHighlightKind; }
OdRxClass* OdDbGripOverrule::desc() { return gGripKind; }
OdRxClass* OdDbGripOverrule::isA() const { return gGripKind; }
OdRxClass* OdDbTransformOverrule::desc() { return gTransformKind; }
OdRxClass* OdDbTransformOverrule::isA() const { return gTransformKind; }
OdRxClass* OdDbOsnapOverrule::desc() { return gOsnapKind; }
OdRxClass* OdDbOsnapOverrule::isA() const { return gOsnapKind; }

// Each body: the next overrule of the chain, else the object's own step.
#define CADKIT_NEXT(Kind) static_cast<Kind*>(next())

// The cast to the kind is not checked at run time, so a chain must hold overrules of one kind
// only. With A before B, A's body calls B's open(), B has no next() and runs doOpen(). An override
// that does not call this body ends the chain at itself.
OdResult OdDbObjectOverrule::open(OdRxObject* subject, int mode) {
    if (next()) return CADKIT_NEXT(OdDbObjectOverrule)->open(subject, mode);
    auto* o = own<OdDbObjectOverruled>(subject);
    // doOpen() may return eNotApplicable too, so that code alone does not tell a caller that the
    // interface was absent.
    return o ? o->doOpen(mode) : eNotApplicable;
}
OdResult OdDbObjectOverrule::close(OdRxObject* subject) {
    if (next()) return CADKIT_NEXT(OdDbObjectOverrule)->close(subject);
    auto* o = own<OdDbObjectOverruled>(subject);
    return o ? o->doClose() : eNotApplicable;
}
OdResult OdDbObjectOverrule::erase(OdRxObject* subject, bool erasing) {
    if (next()) return CADKIT_NEXT(OdDbObjectOverrule)->erase(subject, erasing);
    auto* o = own<OdDbObjectOverruled>(subject);
    return o ? o->doErase(erasing) : eNotApplicable;
}

// Without a step to run, extents stays as the caller passed it, so check the result before reading
// it.
OdResult OdDbGeometryOverrule::getGeomExtents(const OdRxObject* subject, OdGeExtents3d& extents) {
    if (next()) return CADKIT_NEXT(OdDbGeometryOverrule)->getGeomExtents(subject, extents);
    auto* o = own<OdDbGeometryOverruled>(subject);
    return o ? o->doGetGeomExtents(extents) : eNotApplicable;
}

OdResult OdDbTransformOverrule::transformBy(OdRxObject* subject, const OdGeMatrix3d& xform) {
    if (next()) return CADKIT_NEXT(OdDbTransformOverrule)->transformBy(subject, xform);
    auto* o = own<OdDbTransformOverruled>(subject);
    return o ? o->doTransformBy(xform) : eNotApplicable;
}
OdResult OdDbTransformOverrule::getTransformedCopy(const OdRxObject* subject, const OdGeMatrix3d& xform,
                                                   OdRxObjectPtr& copy) {
    if (next()) return CADKIT_NEXT(OdDbTransformOverrule)->getTransformedCopy(subject, xform, copy);
    auto* o = own<OdDbTransformOverruled>(subject);
    return o ? o->doGetTransformedCopy(xform, copy) : eNotApplicable;
}
// entitySet is not cleared on the way, so the step receives whatever the caller already had in it.
OdResult OdDbTransformOverrule::explode(const OdRxObject* subject, OdRxObjectPtrArray& entitySet) {
    if (next()) return CADKIT_NEXT(OdDbTransformOverrule)->explode(subject, entitySet);
    auto* o = own<OdDbTransformOverruled>(subject);
    return o ? o->doExplodeToElements(entitySet) : eNotApplicable;
}
// The neutral answers of the two dragging questions differ: an object without its own steps is
// cloned (true) but not hidden (false).
bool OdDbTransformOverrule::cloneMeForDragging(OdRxObject* subject) {
    if (next()) return CADKIT_NEXT(OdDbTransformOverrule)->cloneMeForDragging(subject);
    auto* o = own<OdDbTransformOverruled>(subject);
    return o ? o->doCloneMeForDragging() : true;
}
bool OdDbTransformOverrule::hideMeForDragging(const OdRxObject* subject) {
    if (next()) return CADKIT_NEXT(OdDbTransformOverrule)->hideMeForDragging(subject);
    auto* o = own<OdDbTransformOverruled>(subject);
    return o ? o->doHideMeForDragging() : false;
}

void OdDbHighlightOverrule::highlight(const OdRxObject* subject, bool doIt, bool highlightAll) {
    // Returning the void call matters: without it, the last overrule would run doHighlight() and
    // then each earlier one would run it again.
    if (next()) return CADKIT_NEXT(OdDbHighlightOverrule)->highlight(subject, doIt, highlightAll);
    if (auto* o = own<OdDbHighlightOverruled>(subject)) o->doHighlight(doIt, highlightAll);
}

OdResult OdDbGripOverrule::getGripPoints(const OdRxObject* subject, OdGePoint3dArray& gripPoints) {
    if (next()) return CADKIT_NEXT(OdDbGripOverrule)->getGripPoints(subject, gripPoints);
    auto* o = own<OdDbGripOverruled>(subject);
    return o ? o->doGetGripPoints(gripPoints) : eNotApplicable;
}
// The indices are not compared here with the points that getGripPoints() gave; range checks are
// left to the step.
OdResult OdDbGripOverrule::moveGripPointsAt(OdRxObject* subject, const OdIntArray& indices,
                                            const OdGeVector3d& offset) {
    if (next()) return CADKIT_NEXT(OdDbGripOverrule)->moveGripPointsAt(subject, indices, offset);
    auto* o = own<OdDbGripOverruled>(subject);
    return o ? o->doMoveGripPointsAt(indices, offset) : eNotApplicable;
}
OdResult OdDbGripOverrule::getStretchPoints(const OdRxObject* subject, OdGePoint3dArray& stretchPoints) {
    if (next()) return CADKIT_NEXT(OdDbGripOverrule)->getStretchPoints(subject, stretchPoints);
    auto* o = own<OdDbGripOverruled>(subject);
    return o ? o->doGetStretchPoints(stretchPoints) : eNotApplicable;
}
OdResult OdDbGripOverrule::moveStretchPointsAt(OdRxObject* subject, const OdIntArray& indices,
                                               const OdGeVector3d& offset) {
    if (next()) return CADKIT_NEXT(OdDbGripOverrule)->moveStretchPointsAt(subject, indices, offset);
    auto* o = own<OdDbGripOverruled>(subject);
    return o ? o->doMoveStretchPointsAt(indices, offset) : eNotApplicable;
}
// As in highlight(), the return keeps the object's step from running more than once.
void OdDbGripOverrule::gripStatusChanged(OdRxObject* subject, int status) {
    if (next()) return CADKIT_NEXT(OdDbGripOverrule)->gripStatusChanged(subject, status);
    if (auto* o = own<OdDbGripOverruled>(subject)) o->doGripStatusChanged(status);
}

// pickPoint and lastPoint have the same type, so swapping them in either call below would still
// compile.
OdResult OdDbOsnapOverrule::getOsnapPoints(const OdRxObject* subject, int osnapMode, OdInt64 gsSelectionMark,
                                           const OdGePoint3d& pickPoint, const OdGePoint3d& lastPoint,
                                           const OdGeMatrix3d& xWorldToEye, OdGePoint3dArray& snapPoints) {
    if (next())
        return CADKIT_NEXT(OdDbOsnapOverrule)
            ->getOsnapPoints(subject, osnapMode, gsSelectionMark, pickPoint, lastPoint, xWorldToEye, snapPoints);
    auto* o = own<OdDbOsnapOverruled>(subject);
    return o ? o->doGetOsnapPoints(osnapMode, gsSelectionMark, pickPoint, lastPoint, xWorldToEye, snapPoints)
             : eNotApplicable;
}
bool OdDbOsnapOverrule::isContentSnappable(const OdRxObject* subject) {
    if (next()) return CADKIT_NEXT(OdDbOsnapOverrule)->isContentSnappable(subject);
    auto* o = own<OdDbOsnapOverruled>(subject);
    return o ? o->doIsContentSnappable() : false;
}
