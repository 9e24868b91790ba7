// The design's eight saved views into the views of the active view group, and the custom line
// style names into the line style table: both steps of the file level.

#include <cmath>

#include "database/database_impl.h"
#include "database/design_file_header.h"
#include "tables/line_styles.h"
#include "v7/convert/converter.h"
#include "views/level_mask.h"
#include "views/view.h"
#include "views/view_group.h"

namespace {

// Bits of the V7 view flags word that go to the same bits of the V8 view's flags word.
constexpr OdUInt16 kCopiedViewFlags =
    0x0001 | 0x0008 | 0x0010 | 0x0020 | 0x0040 | 0x0080 | 0x0200 | 0x0400 | 0x1000 | 0x2000 | 0x4000;
constexpr OdUInt32 kTcbCamera = 1u << 22, kTcbBit16 = 1u << 16;
constexpr OdUInt32 kAlwaysSet = (1u << 18) | (1u << 19) | (1u << 20);

OdGeVector3d rotated(const OdGeMatrix3d& m, const OdGeVector3d& v) {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// The built-in seed holds no view group: the design's model gets the default one (eight views
// with their level masks), which becomes the active group, so that its saved views are kept.
OdDgElementId createViewGroup(OdDgDatabase* database) {
    const OdDgViewGroupTablePtr groups = database->getViewGroupTable();
    OdDgElementId modelId = database->getActiveModelId();
    if (modelId.isNull()) modelId = database->getDefaultModelId();
    const OdDgModelPtr model = OdDgModel::cast(modelId.openElement(OdDg::kForRead).get());
    auto* table = groups ? dynamic_cast<OdDgViewGroupTableImpl*>(groups->impl()) : nullptr;
    if (!model || !table) return OdDgElementId();
    const OdDgElementId id = table->createDefaultViewGroupForModel(model.get());
    if (const OdDgDesignFileHeaderPtr header = database->impl()->openDesignFileHeader())
        header->setActiveViewGroupHandle(OdInt64(id.getHandle()));
    return id;
}

// The active view group: the one the design header names, else the first of the table, else a
// new one.
OdDgViewGroupPtr activeViewGroup(OdDgDatabase* database) {
    OdDgElementId id;
    if (const OdDgDesignFileHeaderPtr header = database->impl()->openDesignFileHeader())
        if (const OdInt64 handle = header->getActiveViewGroupHandle()) id = database->findElementId(OdUInt64(handle));
    if (id.isNull())
        if (const OdDgViewGroupTablePtr groups = database->getViewGroupTable())
            for (OdDbStub* member : groups->memberIds()) {
                id = OdDgElementId(member);
                if (id.isNotNull() && !id.isErased()) break;
            }
    if (id.isNull()) id = createViewGroup(database);
    if (id.isNull()) return OdDgViewGroupPtr();
    const OdDgElementPtr element = id.openElement(OdDg::kForWrite);
    if (!element) return OdDgViewGroupPtr();
    OdDgViewGroupPtr group = OdDgViewGroup::queryPtr(element.get());
    if (!group) throw OdError_NotThatKindOfClass(element->isA(), OdDgViewGroup::desc());
    return group;
}

void setCamera(OdDgView& view, const DG_TCB_VIEW& tcb, const I_dgViewInfo& v7, const OdGeMatrix3d& m) {
    view.setUseCameraFlag(true);
    const OdGePoint3d position(tcb.cameraPosition[0], tcb.cameraPosition[1], tcb.cameraPosition[2]);
    view.setPosition(position);
    view.setCameraRotation(m);
    if (tcb.lensAngle > 1e-10 || tcb.lensAngle < -1e-10) view.setLensAngle(tcb.lensAngle);
    const double f = tcb.focalLength;
    view.setFocalLength(f);
    const OdGePoint3d origin = v7.getOrigin();
    const OdGeVector3d delta = v7.getDelta().asVector();
    const OdGeVector3d v = rotated(m, origin - position);
    OdGePoint2d a(v.x, v.y), b(v.x + delta.x, v.y + delta.y);
    if (std::isnan(v.x) || std::isnan(v.y)) a = b;
    const double window[4] = {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
    // A window that is no number (a camera of NaN) keeps the view's own.
    if (window[2] >= window[0] && window[3] >= window[1]) view.setWindowRectangle(window);
    const double h = 0.5 * std::hypot(window[2] - window[0], window[3] - window[1]);
    const double k = std::sqrt((h / f) * (h / f) + 1);
    view.setCameraBackClippingDistance(-v.z > 0 ? -v.z : -(v.z / k));
    view.setCameraFrontClippingDistance(delta.z > 0 ? -v.z - delta.z : delta.z / k);
}

void setBox(OdDgView& view, const I_dgViewInfo& v7, const OdGeMatrix3d& m) {
    if (view.getUseCameraFlag()) view.setUseCameraFlag(false);
    view.setRotation(m);
    const OdGePoint3d low = OdGePoint3d::kOrigin + rotated(m, v7.getOrigin().asVector());
    OdGeExtents3d box;
    box.set(low, low + v7.getDelta().asVector());
    view.setExtents(box);
}

// Whether a TCB extension's view entry shows fills. Its flags word is read as a V7 long; the
// designs other programs write (their seeds among them) hold it as a native little-endian long,
// whose bit 16 then lies in bit 0 of the word as read.
bool showsFills(OdInt32 viewFlags) {
    const OdUInt32 asRead = OdUInt32(viewFlags), stored = asRead ^ 0x80000000u;
    const OdUInt32 native = (stored >> 16) | (stored << 16);
    return ((asRead | native) & kTcbBit16) != 0;
}

// `bit16` (fill display) null: the view keeps its own.
void setFlags(OdDgView& view, OdUInt16 v7Flags, const bool* bit16) {
    view.setLineWeightsFlag(v7Flags & 0x0008);
    view.setPatternsFlag(v7Flags & 0x0010);
    view.setTextNodesFlag(v7Flags & 0x0020);
    view.setDataFieldsFlag(v7Flags & 0x0040);
    view.setVisibleFlag(v7Flags & 0x0080);
    view.setLevelSymbologyFlag(v7Flags & 0x0400);
    view.setConstructionsFlag(v7Flags & 0x1000);
    view.setDimensionsFlag(v7Flags & 0x2000);
    if (bit16) view.setViewFlagBit16(*bit16);
    // Bits 0, 9 and 14 have no setter of their own.
    OdUInt32& flags = view.view()->record.flags;
    constexpr OdUInt32 kBare = 0x0001 | 0x0200 | 0x4000;
    flags = (flags & ~kBare) | (v7Flags & kBare & kCopiedViewFlags) | kAlwaysSet;
}

void setLevelMask(OdDgView& view, OdUInt64 v7Mask) {
    OdDgLevelMaskPtr mask;
    for (OdDgElementIteratorPtr it = view.createLevelMaskIterator(); !it->isDone(); it->advance())
        if (const OdDgElementPtr element = it->currentId().openElement(OdDg::kForWrite)) {
            mask = OdDgLevelMask::queryPtr(element.get());
            if (mask) break;
        }
    if (!mask) {
        mask = OdDgLevelMask::createObject();
        if (!mask) throw OdError_NotThatKindOfClass(OdString(u"(null)"), OdString(u"OdDgLevelMask"));
        view.addLevelMask(mask.get());
    }
    for (OdUInt32 n = 1; n <= 63; ++n) mask->setLevelVisibility(n, ((v7Mask >> (n - 1)) & 1) != 0);
}

OdUInt32 nextStyleEntryId(const OdDgLineStyleTable& table) {
    OdUInt32 next = 8;
    for (OdDbStub* member : table.recordIds())
        if (const OdDgLineStyleTableRecordPtr r =
                OdDgLineStyleTableRecord::queryPtr(OdDgElementId(member).openElement(OdDg::kForRead).get()))
            if (r->getEntryId() >= next && r->getEntryId() < dgn::kRscEntryIdBase - 1) next = r->getEntryId() + 1;
    return next;
}

}  // namespace

I_dgMSViewsLayout* findViewsRecord(I_dgRecordsList* list) {
    if (!list) return nullptr;
    for (int i = 0; i < list->count(); ++i) {
        I_dgRecHeader* r = list->getAt(i);
        if (r && r->getType() == 66 && r->getLevel() == 7)
            if (auto* layout = dynamic_cast<CIsffViewsLayout*>(r)) return layout;
    }
    return nullptr;
}

void convertViews(OdDgDatabase* database, I_dgRecordsList* list, I_dgSettings& settings) {
    OdDgViewGroupPtr group = activeViewGroup(database);
    if (!group) return;
    group->setName(OdString(u"Default view group"));
    group->setDescription(OdString(u"Created by Dgn7 converter"));
    auto* tcbRecord = list ? dynamic_cast<CIsffTcbExtension*>(list->getTcb()) : nullptr;
    DG_TCB_DATA tcb;
    if (tcbRecord) tcbRecord->getData(tcb);
    I_dgMSViewsLayout* layout = findViewsRecord(list);
    int n = 0;
    for (OdDgElementIteratorPtr it = group->createIterator(); !it->isDone() && n < 8; it->advance(), ++n) {
        I_dgViewInfo* v7 = settings.getView(n);
        if (!v7) break;
        OdGeMatrix3d m = rotationToTransform(v7->getRotation());
        if (dgn::isDegenerateRotation(m)) m.setToIdentity();
        const OdDgElementPtr element = it->currentId().openElement(OdDg::kForWrite);
        if (!element) continue;
        OdDgViewPtr view = OdDgView::queryPtr(element.get());
        if (!view) throw OdError_NotThatKindOfClass(element->isA(), OdDgView::desc());
        const DG_TCB_VIEW& entry = tcb.views[std::size_t(n)];
        const bool camera = tcbRecord && (OdUInt32(entry.viewFlags) & kTcbCamera);
        if (camera)
            setCamera(*view, entry, *v7, m);
        else
            setBox(*view, *v7, m);
        // A design without a TCB extension says nothing of fill display: the view keeps the
        // seed's (fills shown), so that filled shapes do not lose their fill.
        const bool fill = showsFills(entry.viewFlags);
        // A view never set up (no flag and no size) keeps the seed's display flags, closed: its
        // zero flags would hide dimensions, patterns and text nodes from a drawing that follows
        // it for want of a visible view.
        const OdGeVector3d delta = v7->getDelta().asVector();
        if (v7->getFlags() == 0 && delta.isZeroLength(OdGeTol(0, 0)))
            view->setVisibleFlag(false);
        else
            setFlags(*view, v7->getFlags(), tcbRecord ? &fill : nullptr);
        if (layout) {
            const OdInt16* r = layout->getViewRect(n);
            // Stored as given: left, top, right, bottom.
            view->setViewRectangle(r[0], r[3], r[2], r[1]);
        }
        setLevelMask(*view, v7->getLevelMask());
    }
}

void convertCustomLineStyles(Dgn7Converter& context, OdDgDatabase* database) {
    if (!context.records) return;
    OdDgLineStyleTablePtr table;
    for (int i = 0; i < context.records->count(); ++i) {
        I_dgRecHeader* r = context.records->getAt(i);
        auto* styles =
            r && r->getType() == 66 && r->getLevel() == 23 ? dynamic_cast<CIsffCustLineStyleDef*>(r) : nullptr;
        if (!styles) continue;
        for (int k = 0; k < styles->getStyleCount(); ++k) {
            const DG_CUSTOM_STYLE* style = styles->getStyle(k);
            if (style->name.isEmpty()) continue;
            if (!table) table = database->getLineStyleTable(OdDg::kForWrite);
            if (!table) throw OdError(eInvalidInput, OdString(u"the database has no line style table"));
            if (table->getAt(style->name).isNotNull()) continue;
            OdDgLineStyleTableRecordPtr record = OdDgLineStyleTableRecord::createObject();
            record->setName(style->name);
            // A new record has entry id 0, which the elements' linkages could not name: each
            // takes the next free id past the built-in styles 0 to 7.
            record->styleImpl()->setEntryId(nextStyleEntryId(*table));
            table->add(record.get());
            context.addLineStyle(style->styleId, record->getEntryId());
        }
    }
}
