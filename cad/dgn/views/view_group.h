#pragma once
// View groups (type 97): the eight windows of one layout of a model, as views numbered 0 to 7.
// Their record, the model they show, the standard layout, and the view group and named view
// tables with the default groups a model gets.

#include "../tables/collection.h"
#include "level_mask.h"
#include "view.h"

class OdDgModel;

namespace dgn {
// A screen rectangle: left, top, right, bottom.
struct ScreenRect {
    OdInt32 left = 0, top = 0, right = 0, bottom = 0;
};
// The rotation of view i (0 to 7) of the standard layout.
OdGeMatrix3d standardRotation(int view);
}  // namespace dgn

class CDGViewGroup : public CDGComplexGeneral {
public:
    CDGViewGroup();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // Only views.
    bool acceptsClass(const OdRxClass* cls) const override;
    // A view numbered 0 takes the next number (5, OdError, past 7); others keep theirs.
    OdDgElementId addComponent(OdDgElement* component) override;

    // The first numbered view's model number; -1 when none has one.
    OdInt32 getModelIndex() const;
    // 20 (OdError) for no model; the group leaves its old model's list and joins the new one's.
    void setModel(OdDgModel* model);
    void fitViewsToModel();
    OdResult setStandardLayout(const dgn::ScreenRect& a, const dgn::ScreenRect& b);

    OdInt16 leadingHalf = 0;
    OdInt16 secondHalf = 0;
    OdInt32 level = 64;
    OdInt32 lineStyle = 0x7FFFFFFF;
    OdUInt32 symbologyValue = 0xFFFFFFFFu;
    OdUInt32 color = 0xFFFFFFFFu;
    OdInt32 groupWord = 0;
    OdInt16 reservedHalves[6] = {};
    double reservedValues[12] = {};
};

class OdDgViewGroup : public OdDgElement {
    ODDG_RX_FAMILY(OdDgViewGroup, ELEM)
    DGN_ELEMENT_PAIR(97, 0)
    OdString getName() const;
    void setName(const OdString& name);
    OdString getDescription() const;
    void setDescription(const OdString& text);
    void addView(OdDgElement* view);
    OdDgElementIteratorPtr createIterator() const;
    OdDgElementId getModelId() const;
    CDGViewGroup* group() const;
};
typedef OdSmartPtr<OdDgViewGroup> OdDgViewGroupPtr;

class OdDgViewGroupTableImpl : public OdDgNonDBROCollection {
public:
    bool acceptsClass(const OdRxClass* cls) const override;
    // The first view group of that name, ignoring case.
    OdDgElementId getAt(const OdString& name) const override;
    // "Default" with view 0 open.
    OdDgElementId createDefaultViewGroup();
    // "Default for NAME": four open windows in the standard layout for a 3D model, one for a 2D
    // model; then bound to the model. 20 (OdError) for no model.
    OdDgElementId createDefaultViewGroupForModel(OdDgModel* model);
};

class OdDgNamedViewTableImpl : public OdDgNonDBROCollection {
public:
    bool acceptsClass(const OdRxClass* cls) const override;
    OdDgElementId getAt(const OdString& name) const override;
};

#define DGN_DECLARE_VIEW_COLLECTION(N)                                                                    \
    class N : public OdDgElement {                                                                        \
        ODDG_RX_FAMILY(N, ELEM)                                                                           \
        OdDgElementId getAt(const OdString& name) const { return collection()->getAt(name); }             \
        const dgn::ElementIdList& memberIds() const { return collection()->memberIds(); }                 \
        OdDgNonDBROCollection* collection() const { return static_cast<OdDgNonDBROCollection*>(impl()); } \
        /* Write check, then the collection's add. */                                                     \
        void add(OdDgElement* element);                                                                   \
        bool has(const OdDgElementId& id) const;                                                          \
    };                                                                                                    \
    typedef OdSmartPtr<N> N##Ptr;
DGN_DECLARE_VIEW_COLLECTION(OdDgViewGroupTable)
DGN_DECLARE_VIEW_COLLECTION(OdDgNamedViewTable)
#undef DGN_DECLARE_VIEW_COLLECTION
