#include "export/model_view_setup.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cadkit/gs_device.h"
#include "database/database_impl.h"
#include "database/design_file_header.h"
#include "export/layout_helper.h"
#include "export/layout_settings.h"
#include "export/section_clip_boundary.h"
#include "references/reference_classes.h"
#include "views/view_group.h"

namespace dgn {
namespace {

bool finite(const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool finite(const OdGeVector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

OdDgElementPtr openOrThrow(const OdDgElementId& id) {
    if (id.isNull()) throw OdError(eNullObjectId);
    return id.openElementOrThrow(OdDg::kForRead);
}

template <class T>
OdSmartPtr<T> openAs(const OdDgElementId& id) {
    const OdDgElementPtr element = openOrThrow(id);
    OdSmartPtr<T> typed = T::queryPtr(element.get());
    if (typed.isNull()) throw OdError_NotThatKindOfClass(element->isA(), T::desc());
    return typed;
}

// The model's extents, measured once a set-up however many steps ask for them.
class ModelExtents {
public:
    explicit ModelExtents(const OdDgModel& model) : model_(model) {}
    // Empty when the model has none.
    const OdGeExtents3d& get() {
        if (!measured_) {
            if (modelExtents(model_, box_) != eOk) box_ = OdGeExtents3d();
            measured_ = true;
        }
        return box_;
    }

private:
    const OdDgModel& model_;
    OdGeExtents3d box_;
    bool measured_ = false;
};

// A top view of the model's extents; a model without valid, finite extents is looked at around
// the origin. The exporter's zoom then fits the field.
void setTopView(OdGsView& view, ModelExtents& extents) {
    const OdGeExtents3d box = extents.get();
    OdGePoint3d centre(0, 0, 0);
    double w = 1, h = 1;
    if (box.isValidExtents() && finite(box.minPoint()) && finite(box.maxPoint()) &&
        std::fabs(box.minPoint().x) < 1e100 && std::fabs(box.maxPoint().x) < 1e100 &&
        std::fabs(box.minPoint().y) < 1e100 && std::fabs(box.maxPoint().y) < 1e100 &&
        std::fabs(box.minPoint().z) < 1e100 && std::fabs(box.maxPoint().z) < 1e100) {
        centre = box.center();
        w = std::max(box.maxPoint().x - box.minPoint().x, 1e-9);
        h = std::max(box.maxPoint().y - box.minPoint().y, 1e-9);
    }
    const double lift =
        std::max(1.0, std::fabs(centre.z)) +
        (box.isValidExtents() && finite(box.maxPoint()) ? std::max(0.0, box.maxPoint().z - centre.z) : 0.0);
    view.setView(centre + OdGeVector3d::kZAxis * lift, centre, OdGeVector3d::kYAxis, w, h, OdGsView::kParallel);
}

// The camera of a view whose camera flag is on; false when its values are no usable camera.
bool setCameraView(OdGsView& view, const OdDgView& dg) {
    const OdGePoint3d position = dg.getPosition();
    const OdGeMatrix3d orientation = dg.getCameraRotation().transpose();
    const OdGeVector3d up = OdGeVector3d(OdGeVector3d::kYAxis).transformBy(orientation);
    const OdGeVector3d direction = OdGeVector3d(OdGeVector3d::kZAxis).transformBy(orientation);
    double window[4];
    dg.getWindowRectangle(window);
    const double f = dg.getFocalLength();
    if (!finite(position) || !finite(up) || !finite(direction) || up.isZeroLength() || direction.isZeroLength() ||
        !std::isfinite(f) || !(f > 0))
        return false;
    for (double v : window)
        if (!std::isfinite(v)) return false;
    const OdGePoint3d target = position - direction;
    try {
        view.setView(position, target, up, 1.0, 1.0, OdGsView::kPerspective);
    } catch (const OdError&) {
        return false;  // looking along its own up vector
    }
    view.setLensLength(cameraLensLength(window, f));
    OdGePoint2d lo, hi;
    cameraViewport(window, lo, hi);
    view.setViewport(lo, hi);
    if (dg.getFrontClipFlag()) {
        const double d = 1 - dg.getCameraFrontClippingDistance();
        if (std::isfinite(d)) {
            view.setEnableFrontClip(true);
            view.setFrontClip(d);
        }
    }
    if (dg.getBackClipFlag()) {
        const double d = 1 - dg.getCameraBackClippingDistance();
        if (std::isfinite(d)) {
            view.setEnableBackClip(true);
            view.setBackClip(d);
        }
    }
    return true;
}

// The parallel view of a view box; false for a box that is empty or no number.
bool setBoxView(OdGsView& view, const OdDgView& dg) {
    const OdGeMatrix3d orientation = dg.getRotation().transpose();
    const OdGeVector3d up = OdGeVector3d(OdGeVector3d::kYAxis).transformBy(orientation);
    const OdGeVector3d direction = (-OdGeVector3d::kZAxis).transformBy(orientation);
    const OdGeExtents3d box = dg.getExtents();
    if (!box.isValidExtents() || !finite(box.minPoint()) || !finite(box.maxPoint()) || !finite(up) ||
        !finite(direction) || up.isZeroLength() || direction.isZeroLength())
        return false;
    const OdGePoint3d centre = box.center().transformBy(orientation);
    const double width = box.maxPoint().x - box.minPoint().x, height = box.maxPoint().y - box.minPoint().y;
    if (!finite(centre) || !(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return false;
    // The camera stands on the view's axis through the box's centre, as far back as the view's
    // eye point (one unit when that is no usable distance): an eye off the axis must not move
    // what a parallel view shows.
    const OdGePoint3d eye = dg.getCameraPosition();
    const OdGeVector3d unit = direction.normal();
    double d = 1;
    if (finite(eye)) {
        const double along = (centre - eye).dotProduct(unit);
        if (along > 1e-10 && along <= 1e10) d = along;
    }
    try {
        view.setView(centre - unit * d, centre, up, width, height, OdGsView::kParallel);
    } catch (const OdError&) {
        return false;
    }
    return true;
}

// The model's reference attachments in the order their views take: by their display priority,
// which the reference order element (when it lists them all) replaces by their place in it,
// counted from its first null entry.
struct ReferenceEntry {
    OdDgElementId id;
    OdInt32 order = 0;
    OdInt32 viewValue = 0;  // the first value of the attachment's first per-view record
};

std::vector<ReferenceEntry> referenceEntries(const OdDgModel& model) {
    std::vector<ReferenceEntry> entries;
    OdDgReferenceOrderPtr order;
    for (OdDgElementIteratorPtr it = model.modelImpl()->createControlElementIterator(); !it->isDone(); it->advance()) {
        OdDgElementPtr element;
        try {
            element = it->currentId().openElement(OdDg::kForRead);
        } catch (const OdError&) {
            continue;  // a control element that does not open takes no view
        }
        if (const OdDgReferenceAttachmentHeaderPtr ref = OdDgReferenceAttachmentHeader::queryPtr(element.get())) {
            entries.push_back({ref->elementId(), ref->getDisplayPriority(), ref->refImpl()->viewValues[0][0]});
        } else if (const OdDgReferenceOrderPtr found = OdDgReferenceOrder::queryPtr(element.get())) {
            order = found;
        }
    }
    if (order && order->getNumberOfReferences() >= entries.size()) {
        const OdUInt32 n = order->getNumberOfReferences();
        OdUInt32 firstNull = 0;
        for (OdUInt32 j = 0; j < n; ++j)
            if (order->getReferenceAt(j) == 0) {
                firstNull = j;
                break;
            }
        for (OdUInt32 j = 0; j < n; ++j) {
            const OdUInt64 handle = order->getReferenceAt(j);
            if (handle == 0) continue;
            for (ReferenceEntry& e : entries)
                if (OdUInt64(e.id.getHandle()) == handle) e.order = OdInt32(j) - OdInt32(firstNull);
        }
    }
    // For each place in turn, every later entry of a smaller value than the one there takes it.
    for (std::size_t k = 0; k < entries.size(); ++k)
        for (std::size_t j = k + 1; j < entries.size(); ++j)
            if (entries[j].order < entries[k].order) std::swap(entries[j], entries[k]);
    return entries;
}

void markReferences(const std::vector<ReferenceEntry>& entries, bool inOwnView) {
    for (const ReferenceEntry& e : entries)
        if (const OdDgReferenceAttachmentHeaderPtr ref =
                OdDgReferenceAttachmentHeader::queryPtr(e.id.openElement().get()))
            ref->refImpl()->layoutMark = inOwnView;
}

// The render mode of an attachment's view: the attachment's own (bits 23 to 28 of its first
// per-view value) where the main view draws in two dimensions or wireframe, else the main view's.
OdGsView::RenderMode referenceRenderMode(OdGsView::RenderMode main, OdInt32 viewValue) {
    if (main != OdGsView::k2DOptimized && main != OdGsView::kWireframe) return main;
    switch ((OdUInt32(viewValue) >> 23) & 0x3F) {
        case 3: return OdGsView::kHiddenLine;
        case 4: return OdGsView::kFlatShaded;
        case 6:
        case 7: return OdGsView::kGouraudShaded;
        default: return main;
    }
}

// Each attachment of a 2D model in a view of its own over the main view, with its camera and
// clips: those before the main view in the order draw under the model, the others over it. The
// model's own drawing then passes over them.
void addReferenceViews(ModelViewSetup& setup, const OdDgModel& model, OdGsModel* gsModel) {
    const std::vector<ReferenceEntry> entries = referenceEntries(model);
    markReferences(entries, true);
    for (const ReferenceEntry& e : entries) {
        if (e.id.isNull()) continue;
        const OdDgElementPtr attachment = e.id.openElement();
        if (!attachment) continue;
        OdGsClientViewInfo info;
        info.viewportId = -1;
        info.acadWindowId = 0;
        info.viewportObjectId = e.id;
        info.viewportFlags = kReferenceViewFlag;
        const OdGsViewPtr view = setup.device->createView(&info);
        setup.mainView->viewParameters(view.get());
        view->setTriStateOption(0);
        view->setMode(referenceRenderMode(setup.mainView->mode(), e.viewValue));
        if (e.order < 0)
            setup.device->insertView(setup.device->numViews() - 1, view.get());
        else
            setup.device->addView(view.get());
        view->add(attachment.get(), gsModel);
        setup.referenceViews.push_back(view);
    }
}

}  // namespace

bool viewCameraUsable(const OdDgElementId& viewId) {
    const OdDgViewPtr dgView = openAs<OdDgView>(viewId);
    // A view of a device of its own takes the camera as the main view would.
    const OdGsDevicePtr scratch = cadkit::gs::createDevice(cadkit::gs::Output::log);
    const OdGsViewPtr view = scratch->createView();
    return dgView->getUseCameraFlag() ? setCameraView(*view, *dgView) : setBoxView(*view, *dgView);
}

bool isReferenceView(const OdGsView& view) { return (view.clientViewInfo().viewportFlags & kReferenceViewFlag) != 0; }

std::vector<OdGsView*> referenceViewsOver(OdGsDevice& device, const OdGsView& main) {
    // On the kit's devices a view took its parameters from one view, on whose page it draws: of
    // several pages with one camera, each keeps its own attachments.
    const auto* ours = dynamic_cast<const cadkit::gs::Device*>(&device);
    std::vector<OdGsView*> views;
    for (int i = 0; i < device.numViews(); ++i) {
        OdGsView* view = device.viewAt(i);
        if (view != &main && isReferenceView(*view) && (!ours || ours->parametersSource(*view) == &main) &&
            view->position() == main.position() && view->target() == main.target() &&
            view->upVector() == main.upVector() && view->fieldWidth() == main.fieldWidth() &&
            view->fieldHeight() == main.fieldHeight())
            views.push_back(view);
    }
    return views;
}

void followMainView(const OdGsView& main, const std::vector<OdGsView*>& views) {
    for (OdGsView* view : views) {
        const OdGsView::RenderMode mode = view->mode();
        main.viewParameters(view);
        view->setTriStateOption(0);
        view->setMode(mode);
    }
}

double cameraLensLength(const double window[4], double f) {
    const double wx = std::max(std::fabs(window[0]), std::fabs(window[2]));
    const double wy = std::max(std::fabs(window[1]), std::fabs(window[3]));
    const double lens = 1000 * std::min(f * 0.018 / wx, f * 0.012 / wy);
    return std::isfinite(lens) && lens > 0 ? lens : 50.0;
}

void cameraViewport(const double window[4], OdGePoint2d& lo, OdGePoint2d& hi) {
    auto axis = [](double mn, double mx, double& from, double& to) {
        const double span = mx - mn;
        if (!(span > 0) || !std::isfinite(span)) {
            from = 0, to = 1;
            return;
        }
        if (std::fabs(mx) > std::fabs(mn)) {
            from = 1 - 2 * mx / span, to = 1;
        } else {
            from = 0, to = -2 * mn / span;
        }
        // The device's unit square holds every viewport: a window that reaches past it keeps
        // the part that is on it.
        from = std::clamp(from, 0.0, 1.0);
        to = std::clamp(to, 0.0, 1.0);
        if (!(to > from)) from = 0, to = 1;
    };
    axis(window[0], window[2], lo.x, hi.x);
    axis(window[1], window[3], lo.y, hi.y);
}

OdDgElementId firstVisibleViewOfModel(OdDgDatabase* db, const OdDgElementId& modelId) {
    if (!db || modelId.isNull()) return OdDgElementId();
    auto firstVisible = [](const OdDgViewGroup& group) -> OdDgElementId {
        for (OdDgElementIteratorPtr it = group.createIterator(); !it->isDone(); it->advance()) {
            const OdDgViewPtr view = OdDgView::queryPtr(it->currentId().openElement().get());
            if (view && view->getVisibleFlag()) return view->elementId();
        }
        return OdDgElementId();
    };
    if (const OdDgDesignFileHeaderPtr header = db->impl()->openDesignFileHeader()) {
        const OdDgElementId active = db->getElementIdForHandle(OdUInt64(header->getActiveViewGroupHandle()));
        const OdDgViewGroupPtr group = OdDgViewGroup::queryPtr(active.openElement().get());
        if (group && group->getModelId() == modelId) {
            const OdDgElementId view = firstVisible(*group);
            if (!view.isNull()) return view;
        }
    }
    const OdDgViewGroupTablePtr groups = db->getViewGroupTable();
    if (!groups) return OdDgElementId();
    for (OdDbStub* stub : groups->memberIds()) {
        const OdDgViewGroupPtr group = OdDgViewGroup::queryPtr(OdDgElementId(stub).openElement().get());
        if (!group || group->getModelId() != modelId) continue;
        const OdDgElementId view = firstVisible(*group);
        if (!view.isNull()) return view;
    }
    return OdDgElementId();
}

OdDgElementId firstViewOfModel(OdDgDatabase* db, const OdDgElementId& modelId) {
    const OdDgViewGroupTablePtr groups = db && !modelId.isNull() ? db->getViewGroupTable() : OdDgViewGroupTablePtr();
    if (!groups) return OdDgElementId();
    for (OdDbStub* stub : groups->memberIds()) {
        const OdDgViewGroupPtr group = OdDgViewGroup::queryPtr(OdDgElementId(stub).openElement().get());
        if (!group || group->getModelId() != modelId) continue;
        const OdDgElementIteratorPtr it = group->createIterator();
        if (!it->isDone()) return it->currentId();
    }
    return OdDgElementId();
}

ModelViewSetup setupDeviceForModelView(const OdDgElementId& modelId, const OdDgElementId& viewId, OdGsDevice* device,
                                       OdGiContextForDgDatabase* context, HiddenLevels* hidden) {
    if (!device) throw OdError(eNullObjectPointer, OdString(u"no device to set up"));
    const OdDgModelPtr model = openAs<OdDgModel>(modelId);
    OdDgViewPtr dgView;
    if (!viewId.isNull()) dgView = openAs<OdDgView>(viewId);

    HiddenLevels own;
    HiddenLevels& levels = hidden ? *hidden : own;
    levels.clear();

    device->setUserGiContext(context);
    OdGsClientViewInfo info;
    info.viewportId = -1;
    info.acadWindowId = 0;
    if (context && context->getView()) info.viewportObjectId = context->getView()->elementId();
    info.viewportFlags = model->isSheet() || !model->isThreeDimensional() ? 2u : 0u;

    ModelViewSetup setup;
    setup.device = device;
    setup.mainView = device->createView(&info);
    device->addView(setup.mainView.get());
    OdGsModelPtr gsModel = device->createModel();
    setup.mainView->add(model.get(), gsModel.get());
    setup.mainView->setLineweightToDcScale(1.0);

    bool placed = false;
    if (dgView)
        placed =
            dgView->getUseCameraFlag() ? setCameraView(*setup.mainView, *dgView) : setBoxView(*setup.mainView, *dgView);
    ModelExtents extents(*model);
    if (!placed) {
        setTopView(*setup.mainView, extents);
        setup.mainView->setViewport(OdGePoint2d(0, 0), OdGePoint2d(1, 1));
        setup.fitted = true;
    }

    if (dgView) {
        const OdDgElementIteratorPtr masks = dgView->createLevelMaskIterator();
        if (!masks->isDone()) {
            const OdDgLevelMaskPtr mask = OdDgLevelMask::queryPtr(masks->currentId().openElement().get());
            if (mask) {
                GsViewLevelReceiver receiver(*setup.mainView);
                mask->mask()->applyToView(receiver, model->database()->levelTableId(), levels);
            }
        }
        // A section clip as the view's clip volume crops the main view to its box.
        if (dgView->getClipElementsFlag()) {
            const OdDgElementId volume = dgView->getPrimaryClipElementId();
            const OdDgSectionClipPtr clip = OdDgSectionClip::queryPtr(volume.openElement().get());
            if (clip) {
                setup.sectionClip = volume;
                OdGiClipBoundary boundary;
                if (sectionClipBoundary(*clip, extents.get(), boundary)) {
                    setup.mainView->setViewport3dClipping(true);
                    setup.mainView->setViewport3dClipBoundary(&boundary);
                }
            }
        }
    }
    // The model draws only inside its view's clip polygon: the view set up, else the one whose
    // display flags the drawing follows.
    const OdDgView* clipView = dgView ? dgView.get() : (context ? context->getView() : nullptr);
    OdGiClipBoundary clipBoundary;
    if (clipView && setup.sectionClip.isNull() && viewClipBoundary(*clipView, clipBoundary)) {
        setup.mainView->setViewport3dClipping(true);
        setup.mainView->setViewport3dClipBoundary(&clipBoundary);
    }
    // Attachments get views of their own only in a 2D model without a section clip, drawn without
    // plot styles (which act on the attachments where the model draws them); otherwise the model
    // draws them in place, also those an earlier set-up took into views.
    if (!model->isThreeDimensional() && setup.sectionClip.isNull() && !(context && context->plotStylesEnabled()))
        addReferenceViews(setup, *model, gsModel.get());
    else
        markReferences(referenceEntries(*model), false);
    return setup;
}

}  // namespace dgn
