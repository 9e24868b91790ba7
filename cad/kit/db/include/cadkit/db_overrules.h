#pragma once
// The six database overrule kinds and the operations objects dispatch to them. An overruled object
// calls its kind's chain (OdRxOverruleChain) when overruling is on and falls back to its own step
// otherwise. Every operation's default body goes on to the next overrule of the chain and, at the
// end of the chain, runs the object's own step, which the object offers through the kind's
// "overruled" interface (OdDbObjectOverruled …; the DGN element implements all six). An object
// without that interface answers eNotApplicable, or the operation's neutral value.

#include "cadkit/array.h"
#include "cadkit/ge_basic.h"
#include "cadkit/rx_overrule.h"

typedef OdArray<OdGePoint3d> OdGePoint3dArray;
typedef OdArray<OdInt32> OdIntArray;
typedef OdArray<OdRxObjectPtr> OdRxObjectPtrArray;

// ---- the own steps an overruled object offers ----

class OdDbObjectOverruled {
public:
    virtual ~OdDbObjectOverruled() = default;
    // Whether the object may be opened in `mode` (0 read, 1 write, 2 notify); eOk allows it.
    virtual OdResult doOpen(int mode) = 0;
    virtual OdResult doClose() = 0;
    virtual OdResult doErase(bool erasing) = 0;
};

class OdDbGeometryOverruled {
public:
    virtual ~OdDbGeometryOverruled() = default;
    virtual OdResult doGetGeomExtents(OdGeExtents3d& extents) const = 0;
};

class OdDbTransformOverruled {
public:
    virtual ~OdDbTransformOverruled() = default;
    virtual OdResult doTransformBy(const OdGeMatrix3d& xform) = 0;
    virtual OdResult doGetTransformedCopy(const OdGeMatrix3d& xform, OdRxObjectPtr& copy) const = 0;
    virtual OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const = 0;
    virtual bool doCloneMeForDragging() = 0;
    virtual bool doHideMeForDragging() const = 0;
};

class OdDbHighlightOverruled {
public:
    virtual ~OdDbHighlightOverruled() = default;
    virtual void doHighlight(bool doIt, bool highlightAll) const = 0;
};

class OdDbGripOverruled {
public:
    virtual ~OdDbGripOverruled() = default;
    virtual OdResult doGetGripPoints(OdGePoint3dArray& gripPoints) const = 0;
    virtual OdResult doMoveGripPointsAt(const OdIntArray& indices, const OdGeVector3d& offset) = 0;
    virtual OdResult doGetStretchPoints(OdGePoint3dArray& stretchPoints) const = 0;
    virtual OdResult doMoveStretchPointsAt(const OdIntArray& indices, const OdGeVector3d& offset) = 0;
    virtual void doGripStatusChanged(int status) = 0;
};

class OdDbOsnapOverruled {
public:
    virtual ~OdDbOsnapOverruled() = default;
    virtual OdResult doGetOsnapPoints(int osnapMode, OdInt64 gsSelectionMark, const OdGePoint3d& pickPoint,
                                      const OdGePoint3d& lastPoint, const OdGeMatrix3d& xWorldToEye,
                                      OdGePoint3dArray& snapPoints) const = 0;
    virtual bool doIsContentSnappable() const = 0;
};

// ---- the kinds ----

class OdDbObjectOverrule : public OdRxOverrule {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual OdResult open(OdRxObject* subject, int mode);
    virtual OdResult close(OdRxObject* subject);
    virtual OdResult erase(OdRxObject* subject, bool erasing);
};

class OdDbGeometryOverrule : public OdRxOverrule {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual OdResult getGeomExtents(const OdRxObject* subject, OdGeExtents3d& extents);
};

class OdDbTransformOverrule : public OdRxOverrule {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual OdResult transformBy(OdRxObject* subject, const OdGeMatrix3d& xform);
    virtual OdResult getTransformedCopy(const OdRxObject* subject, const OdGeMatrix3d& xform, OdRxObjectPtr& copy);
    virtual OdResult explode(const OdRxObject* subject, OdRxObjectPtrArray& entitySet);
    virtual bool cloneMeForDragging(OdRxObject* subject);
    virtual bool hideMeForDragging(const OdRxObject* subject);
};

class OdDbHighlightOverrule : public OdRxOverrule {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual void highlight(const OdRxObject* subject, bool doIt, bool highlightAll);
};

class OdDbGripOverrule : public OdRxOverrule {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual OdResult getGripPoints(const OdRxObject* subject, OdGePoint3dArray& gripPoints);
    virtual OdResult moveGripPointsAt(OdRxObject* subject, const OdIntArray& indices, const OdGeVector3d& offset);
    virtual OdResult getStretchPoints(const OdRxObject* subject, OdGePoint3dArray& stretchPoints);
    virtual OdResult moveStretchPointsAt(OdRxObject* subject, const OdIntArray& indices, const OdGeVector3d& offset);
    virtual void gripStatusChanged(OdRxObject* subject, int status);
};

class OdDbOsnapOverrule : public OdRxOverrule {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual OdResult getOsnapPoints(const OdRxObject* subject, int osnapMode, OdInt64 gsSelectionMark,
                                    const OdGePoint3d& pickPoint, const OdGePoint3d& lastPoint,
                                    const OdGeMatrix3d& xWorldToEye, OdGePoint3dArray& snapPoints);
    virtual bool isContentSnappable(const OdRxObject* subject);
};
