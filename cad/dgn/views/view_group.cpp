/*
 * Manages a layout's windows as numbered view components: the group's own record holds a few plain
 * values, while each view carries its number, model and rotation. Two visitors walk those
 * components, one for write and one for read, and numbering, model binding and layout are built on
 * them. A default group for a model is built in a fixed order: group into the table, views with
 * their visibility and masks, layout if 3D, then the model. The tables find entries by opening
 * each member in turn and comparing names.
 */
#include "views/view_group.h"

#include <cmath>

#include "file/filer.h"
#include "models/model_classes.h"

namespace dgn {

// The index goes into the table unchecked, so callers must keep to 0 to 7, as setStandardLayout
// does by stopping at 8. The scaling gives the isometric rows unit length: the second row of view
// 1 becomes 0.5, 0.5, r, with squares 0.25 + 0.25 + 0.5 = 1.
OdGeMatrix3d standardRotation(int view) {
    const double r = std::sqrt(0.5), h = 0.5;
    // Rows of the 3x3 part: top, isometric, front, right, top, isometric, back, left.
    static const double kRows[8][9] = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1},  {1, -1, 0, 1, 1, 1, -1, -1, 1}, {1, 0, 0, 0, 0, 1, 0, -1, 0},
        {0, 1, 0, 0, 0, 1, 1, 0, 0},  {1, 0, 0, 0, 1, 0, 0, 0, 1},    {1, 1, 0, -1, 1, 1, 1, -1, 1},
        {-1, 0, 0, 0, 0, 1, 0, 1, 0}, {0, -1, 0, 0, 0, 1, -1, 0, 0},
    };
    OdGeMatrix3d m;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            double v = kRows[view][row * 3 + col];
            // The isometric views: their first row is scaled by r, the other two by h, the last
            // column of rows 2 and 3 by r.
            if (view == 1 || view == 5) v *= row == 0 ? r : (col == 2 ? r : h);
            m[row][col] = v;
        }
    return m;
}

}  // namespace dgn

using namespace dgn;

CDGViewGroup::CDGViewGroup() {
    recordType = 97;
    recordSubType = 0;
    header_.type = 97;
    header_.flags = static_cast<OdUInt16>((header_.flags & ~0x0180u) | 0x0040u | 0x0400u | 0x0800u);
}

// Reads into a scratch group, so a filer that throws halfway leaves this one as it was. Only
// record fields are copied over, so the components and linkages held here stay. The field order
// has to match writeData; the record takes 4 + 20 + 12 + 96 = 132 bytes.
OdResult CDGViewGroup::readData(OdDgFiler* filer) {
    CDGViewGroup r;
    r.leadingHalf = filer->readInt16();
    r.secondHalf = filer->readInt16();
    r.level = filer->readInt32();
    r.lineStyle = filer->readInt32();
    r.symbologyValue = static_cast<OdUInt32>(filer->readInt32());
    r.color = static_cast<OdUInt32>(filer->readInt32());
    r.groupWord = filer->readInt32();
    for (OdInt16& v : r.reservedHalves) v = filer->readInt16();
    for (double& v : r.reservedValues) v = filer->readDouble();
    // Only a whole record replaces the one held.
    leadingHalf = r.leadingHalf;
    secondHalf = r.secondHalf;
    level = r.level;
    lineStyle = r.lineStyle;
    symbologyValue = r.symbologyValue;
    color = r.color;
    groupWord = r.groupWord;
    std::copy(std::begin(r.reservedHalves), std::end(r.reservedHalves), reservedHalves);
    std::copy(std::begin(r.reservedValues), std::end(r.reservedValues), reservedValues);
    return eOk;
}

void CDGViewGroup::writeData(OdDgFiler* filer) const {
    filer->writeInt16(leadingHalf);
    filer->writeInt16(secondHalf);
    filer->writeInt32(level);
    filer->writeInt32(lineStyle);
    // The signed cast keeps the bits: the default 0xFFFFFFFF is written as -1 and read back as
    // 0xFFFFFFFF.
    filer->writeInt32(static_cast<OdInt32>(symbologyValue));
    filer->writeInt32(static_cast<OdInt32>(color));
    filer->writeInt32(groupWord);
    for (OdInt16 v : reservedHalves) filer->writeInt16(v);
    for (double v : reservedValues) filer->writeDouble(v);
}

bool CDGViewGroup::acceptsClass(const OdRxClass* cls) const {
    return cls && OdDgView::desc() && cls->isDerivedFrom(OdDgView::desc());
}

namespace {
// The group's views in component order, each open for write.
template <class Visit>
void forEachView(const CDGViewGroup& group, Visit visit) {
    // A component that does not open as a view is passed over without an error. The local pointer
    // holds the view only during the visit, so the reference must not be kept.
    for (OdDgElementIteratorPtr it = group.newComponentIterator(); !it->isDone(); it->advance()) {
        const OdDgViewPtr view = OdDgView::queryPtr(it->currentId().openElement(OdDg::kForWrite).get());
        if (view) visit(*view->view());
    }
}
// Components of a group outside a database wait as pending objects; both are walked here.
template <class Visit>
void forEachViewConst(const CDGViewGroup& group, Visit visit) {
    for (OdDgElementIteratorPtr it = group.newComponentIterator(); !it->isDone(); it->advance()) {
        const OdDgViewPtr view = OdDgView::queryPtr(it->currentId().openElement(OdDg::kForRead).get());
        if (view) visit(*view->view());
    }
}
}  // namespace

// Numbers the view before the base class takes it. A number of 0 counts as not yet numbered, so a
// view meant to be window 0 has to be added first. Gaps are not filled: after 0, 1 and 3 comes 4.
OdDgElementId CDGViewGroup::addComponent(OdDgElement* component) {
    const OdDgViewPtr view = OdDgView::queryPtr(component);
    if (!view)
        throw OdError_NotThatKindOfClass(component && component->isA() ? component->isA()->name() : OdString(),
                                         OdString(u"OdDgView"));
    CDGView* v = view->view();
    if (v->record.viewNumber == 0) {
        bool any = false;
        OdUInt16 largest = 0;
        forEachViewConst(*this, [&](const CDGView& other) {
            if (&other == v) return;
            any = true;
            largest = std::max(largest, static_cast<OdUInt16>(other.record.viewNumber));
        });
        // The first view gets 0. After views numbered 0 to 7 the next would be 8, which is refused
        // before the view or the group changes.
        const auto next = any ? static_cast<OdUInt16>(largest + 1) : OdUInt16(0);
        if (next > 7 && next != 0xFFFF) throw OdError(eInvalidInput);
        v->record.viewNumber = static_cast<OdInt16>(next);
    }
    return CDGComplexGeneral::addComponent(component);
}

// The visitor cannot stop early, so once a number is found the later views are ignored. The
// record's default model number is 0, so a group whose views still hold it gives 0, not -1.
OdInt32 CDGViewGroup::getModelIndex() const {
    OdInt32 found = -1;
    forEachViewConst(*this, [&](const CDGView& v) {
        if (found != -1 || v.record.viewNumber == -1) return;
        if (v.record.modelNumber != -1) found = v.record.modelNumber;
    });
    return found;
}

void CDGViewGroup::setModel(OdDgModel* model) {
    if (!model) throw OdError(eNullObjectPointer);
    // Read before the loop below overwrites the number in the views, as it is the only way to find
    // the old model. The models' lists are touched only when the group has an id.
    const OdInt32 c = getModelIndex();
    const auto d = static_cast<OdInt32>(model->getModelNumber());
    const OdDgElementId groupId(id);
    if (c != d && c != -1) {
        if (OdDgDatabaseHooks* hooks = dgn::databaseHooks(model->impl()->database())) {
            const OdDgModelPtr old = OdDgModel::queryPtr(
                hooks->modelIdByNumber(static_cast<OdUInt32>(c)).openElement(OdDg::kForWrite).get());
            if (old && groupId.isNotNull()) old->modelImpl()->removeViewGroup(groupId);
        }
    }
    forEachView(*this, [&](CDGView& v) {
        if (v.record.viewNumber == -1) return;
        v.record.modelNumber = d;
        v.modelId = model->elementId().stub();
    });
    if (groupId.isNotNull()) {
        // Removing before adding keeps a single entry when the group is bound again to the model
        // it already has.
        model->modelImpl()->removeViewGroup(groupId);
        model->modelImpl()->addViewGroup(groupId);
    }
}

void CDGViewGroup::fitViewsToModel() {
    forEachView(*this, [](CDGView& v) { v.fitToModel(); });
}

// Takes two opposite windows, a at the top left and b at the bottom right, and mixes their edges
// for the other two. With a = 99, 82, 540, 342 and b = 563, 384, 1004, 643, window 1 is 563, 82,
// 1004, 342. Coordinates have to fit 16 bits, as they are narrowed when stored.
OdResult CDGViewGroup::setStandardLayout(const ScreenRect& a, const ScreenRect& b) {
    const ScreenRect rects[4] = {{a.left, a.top, a.right, a.bottom},
                                 {b.left, a.top, b.right, a.bottom},
                                 {a.left, b.top, a.right, b.bottom},
                                 {b.left, b.top, b.right, b.bottom}};
    const double fractions[4][4] = {{0, 0, 0.5, 0.5}, {0.5, 0, 1, 0.5}, {0, 0.5, 0.5, 1}, {0.5, 0.5, 1, 1}};
    int i = 0;
    // The index is the position in component order, not the view's number. Views 4 to 7 get only a
    // rotation and keep their rectangle and fraction.
    forEachView(*this, [&](CDGView& v) {
        if (i >= 8) return;
        v.record.rotation = standardRotation(i);
        if (i < 4) {
            const ScreenRect& r = rects[i];
            v.record.rect[0] = static_cast<OdInt16>(r.left);
            v.record.rect[1] = static_cast<OdInt16>(r.top);
            v.record.rect[2] = static_cast<OdInt16>(r.right);
            v.record.rect[3] = static_cast<OdInt16>(r.bottom);
            const double* f = fractions[i];
            if (f[0] < f[2] && f[1] < f[3] && f[0] >= 0 && f[1] >= 0 && f[2] <= 1 && f[3] <= 1)
                std::copy(f, f + 4, v.record.fraction);
        }
        ++i;
    });
    return eOk;
}

// ---- OdDgViewGroup ----

CDGViewGroup* OdDgViewGroup::group() const {
    auto* g = dynamic_cast<CDGViewGroup*>(impl());
    if (!g) throw OdError_NotThatKindOfClass(isA() ? isA()->name() : OdString(), OdString(u"CDGViewGroup"));
    return g;
}
// Linkage 1 holds the name and linkage 2 the description; writeData writes neither into the
// record.
OdString OdDgViewGroup::getName() const { return group()->getStringLinkage(1); }
void OdDgViewGroup::setName(const OdString& name) {
    assertWriteEnabled();
    group()->setStringLinkage(1, name);
}
OdString OdDgViewGroup::getDescription() const { return group()->getStringLinkage(2); }
void OdDgViewGroup::setDescription(const OdString& text) {
    assertWriteEnabled();
    group()->setStringLinkage(2, text);
}
void OdDgViewGroup::addView(OdDgElement* view) {
    OdDgElementPtr held(view);
    assertWriteEnabled();
    group()->addComponent(view);
}
OdDgElementIteratorPtr OdDgViewGroup::createIterator() const { return group()->newComponentIterator(true, true); }
OdDgElementId OdDgViewGroup::getModelId() const {
    const OdInt32 number = group()->getModelIndex();
    OdDgDatabaseHooks* hooks = dgn::databaseHooks(group()->database());
    if (number == -1 || !hooks) return OdDgElementId();
    return hooks->modelIdByNumber(static_cast<OdUInt32>(number));
}

// ---- the tables ----

namespace {
template <class Entry>
OdDgElementId findByName(const OdDgNonDBROCollection& table, const OdString& name) {
    // The first match in table order wins. Members that do not open as an Entry are skipped.
    for (OdDbStub* member : table.memberIds()) {
        const OdDgElementId id(member);
        const OdSmartPtr<Entry> entry = Entry::queryPtr(id.openElement(OdDg::kForRead).get());
        if (entry && entry->getName().iCompare(name) == 0) return id;
    }
    return OdDgElementId();
}

// A group of eight views, each with a level mask; the first `open` visible.
OdDgViewGroupPtr buildViewGroup(OdDgViewGroupTableImpl& table, const OdString& name, int open) {
    OdDgViewGroupPtr group = OdDgViewGroup::createObject();
    group->setName(name);
    table.addComponent(group.get());
    for (int i = 0; i < 8; ++i) {
        OdDgViewPtr view = OdDgView::createObject();
        // Each new view still has number 0, so the add numbers them in turn, 0 for the first and 7
        // for the last.
        group->addView(view.get());
        if (i < open) view->setVisibleFlag(true);
        view->addLevelMask(OdDgLevelMask::createObject().get());
    }
    return group;
}
}  // namespace

bool OdDgViewGroupTableImpl::acceptsClass(const OdRxClass* cls) const {
    return cls && OdDgViewGroup::desc() && cls->isDerivedFrom(OdDgViewGroup::desc());
}
OdDgElementId OdDgViewGroupTableImpl::getAt(const OdString& name) const {
    return findByName<OdDgViewGroup>(*this, name);
}
OdDgElementId OdDgViewGroupTableImpl::createDefaultViewGroup() {
    return buildViewGroup(*this, OdString(u"Default"), 1)->elementId();
}
OdDgElementId OdDgViewGroupTableImpl::createDefaultViewGroupForModel(OdDgModel* model) {
    if (!model) throw OdError(eNullObjectPointer);
    OdString name(u"Default for ");
    name += model->getName();
    const bool is3d = model->isThreeDimensional();
    OdDgViewGroupPtr group = buildViewGroup(*this, name, is3d ? 4 : 1);
    if (is3d) group->group()->setStandardLayout({99, 82, 540, 342}, {563, 384, 1004, 643});
    // Bound last, because setModel writes the model into the views; on a group without views
    // nothing would carry the number.
    group->group()->setModel(model);
    return group->elementId();
}

bool OdDgNamedViewTableImpl::acceptsClass(const OdRxClass* cls) const {
    return cls && OdDgView::desc() && cls->isDerivedFrom(OdDgView::desc());
}
OdDgElementId OdDgNamedViewTableImpl::getAt(const OdString& name) const { return findByName<OdDgView>(*this, name); }

// The add holds the element for the length of the call, also when the write check throws. In the
// search compare gives true on a match, unlike iCompare in findByName, where 0 is the match.
#define DGN_VIEW_COLLECTION_MEMBERS(N)                          \
    void N::add(OdDgElement* element) {                         \
        OdDgElementPtr held(element);                           \
        assertWriteEnabled();                                   \
        collection()->addComponent(element);                    \
    }                                                           \
    bool N::has(const OdDgElementId& id) const {                \
        for (OdDbStub * member : memberIds())                   \
            if (OdDgElementId(member).compare(id)) return true; \
        return false;                                           \
    }
DGN_VIEW_COLLECTION_MEMBERS(OdDgViewGroupTable)
DGN_VIEW_COLLECTION_MEMBERS(OdDgNamedViewTable)
#undef DGN_VIEW_COLLECTION_MEMBERS
