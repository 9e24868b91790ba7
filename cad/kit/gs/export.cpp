// The exporters: a database onto a fresh device through its database extension.

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "cadkit/db_extensions.h"
#include "cadkit/errors.h"
#include "cadkit/gs_device.h"

namespace cadkit::gs {

namespace {

thread_local std::unique_ptr<ExportCallStore>* tCallStore = nullptr;

// The store of one exporter call's set-up steps on this thread (a nested call has its own).
class CallStoreScope {
public:
    CallStoreScope() : previous_(tCallStore) { tCallStore = &store_; }
    ~CallStoreScope() { tCallStore = previous_; }
    CallStoreScope(const CallStoreScope&) = delete;
    CallStoreScope& operator=(const CallStoreScope&) = delete;

private:
    std::unique_ptr<ExportCallStore> store_;
    std::unique_ptr<ExportCallStore>* previous_;
};

std::string exportTo(Output output, OdDbBaseDatabase* db, OdGiContext* givenContext, const ExportOptions& o) {
    if (!db) throw OdError(eInvalidInput, OD_T("nothing to export: no database"));
    OdDbBaseDatabasePEPtr pe = OdDbBaseDatabasePEPtr::cast(db);
    OdGiContextPtr context(givenContext);
    if (context.isNull()) context = OdGiContextPtr(pe->createGiContext(db).get());

    OdGsDevicePtr device = createDevice(output);
    Device* ours = static_cast<Device*>(device.get());
    OdColorRef palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = o.palette ? o.palette[i] : ODRGB(0, 0, 0);
    if (!o.palette) palette[255] = o.background;
    device->setLogicalPalette(palette, 256);
    device->setBackgroundColor(o.background);
    device->setUserGiContext(context.get());
    device->setCancelFlag(o.cancelFlag);

    OdGsDCRect page;
    if (output == Output::bitmap) {
        // Pixels, y down from the top left: the rectangle runs from the bottom row up.
        page = OdGsDCRect(0, o.pixelWidth, o.pixelHeight, 0);
        ours->setPageSize(o.pixelWidth, o.pixelHeight);
    } else {
        page = OdGsDCRect(0, OdInt32(std::lround(o.pageWidth)), 0, OdInt32(std::lround(o.pageHeight)));
        ours->setPageSize(o.pageWidth, o.pageHeight);
    }
    device->onSize(page);

    std::optional<CallStoreScope> steps(std::in_place);
    OdGsDevicePtr set = device;
    if (output == Output::pdf) {
        // One page per view of the active layout.
        for (OdDbStub* id = pe->getNextViewForActiveLayout(context.get(), nullptr); id;
             id = pe->getNextViewForActiveLayout(context.get(), id)) {
            OdGsDevicePtr next = pe->setupLayoutView(set.get(), context.get(), id);
            if (!next.isNull()) set = next;
        }
    } else {
        OdGsDevicePtr next = pe->setupActiveLayoutViews(set.get(), context.get());
        if (!next.isNull()) set = next;
    }
    if (set.get() != device.get()) throw OdError(eInvalidInput, OD_T("the layout set up another device"));

    OdGsDCRect clip = page;
    pe->applyLayoutSettings(clip, device.get(), db);
    // The views fit what the layout leaves of the page, turned as the layout turned the device's
    // rectangle (a rectangle with its corners exchanged turns the picture).
    const OdGsDCRect turned = device->outputRect();
    if ((turned.m_min.x > turned.m_max.x) != (clip.m_min.x > clip.m_max.x)) std::swap(clip.m_min.x, clip.m_max.x);
    if ((turned.m_min.y > turned.m_max.y) != (clip.m_min.y > clip.m_max.y)) std::swap(clip.m_min.y, clip.m_max.y);
    device->onSize(clip);
    if (o.zoomToExtents) pe->zoomToExtents(clip, device.get(), db, o.noMargin);
    // What the steps measured is not kept for the drawing.
    steps.reset();
    device->onSize(clip);
    device->update();
    return ours->result();
}

}  // namespace

std::unique_ptr<ExportCallStore>* exportCallStore() { return tCallStore; }

std::string exportSvg(OdDbBaseDatabase* db, OdGiContext* context, const ExportOptions& o) {
    return exportTo(Output::svg, db, context, o);
}
std::string exportPdf(OdDbBaseDatabase* db, OdGiContext* context, const ExportOptions& o) {
    return exportTo(Output::pdf, db, context, o);
}
std::string exportRaster(OdDbBaseDatabase* db, OdGiContext* context, const ExportOptions& o) {
    return exportTo(Output::bitmap, db, context, o);
}

void zoomViewToExtents(OdGsView& view, const OdGeExtents3d& world, double margin) {
    if (!world.isValidExtents()) return;
    record::LogCamera camera;
    camera.position = view.position();
    camera.target = view.target();
    camera.up = view.upVector();
    const OdGeMatrix3d eyeToWorld = camera.eyeToWorld();
    const OdGeMatrix3d worldToEye = eyeToWorld.inverse();
    OdGeExtents3d eye;
    const OdGePoint3d lo = world.minPoint(), hi = world.maxPoint();
    for (int i = 0; i < 8; ++i)
        eye.addPoint(
            OdGePoint3d(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z).transformBy(worldToEye));
    double w = eye.maxPoint().x - eye.minPoint().x, h = eye.maxPoint().y - eye.minPoint().y;
    // The view's part of the output rectangle sets the aspect the field keeps.
    OdGePoint2d vlo, vhi;
    view.getViewport(vlo, vhi);
    double aspect = 1;
    if (OdGsDevice* device = view.device()) {
        const OdGsDCRect r = device->outputRect();
        const double dw = std::fabs(double(r.m_max.x) - r.m_min.x) * (vhi.x - vlo.x);
        const double dh = std::fabs(double(r.m_max.y) - r.m_min.y) * (vhi.y - vlo.y);
        if (dw > 0 && dh > 0) aspect = dw / dh;
    }
    if (!(w > 0) && !(h > 0)) w = h = 1;  // a point: any field shows it
    if (w < h * aspect)
        w = h * aspect;
    else
        h = w / aspect;
    const double grow = 1 / std::max(1e-6, 1 - 2 * std::clamp(margin, 0.0, 0.49));
    const OdGePoint3d centre =
        OdGePoint3d((eye.minPoint().x + eye.maxPoint().x) / 2, (eye.minPoint().y + eye.maxPoint().y) / 2, 0)
            .transformBy(eyeToWorld);
    const OdGeVector3d back = camera.position - camera.target;
    view.setView(centre + back, centre, camera.up, w * grow, h * grow,
                 view.isPerspective() ? OdGsView::kPerspective : OdGsView::kParallel);
}

}  // namespace cadkit::gs
