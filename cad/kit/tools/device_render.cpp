#include "device_render.h"

#include <memory>

#include "cadkit/log_drawable.h"
#include "cadkit/gi_vectorizer.h"

namespace cadkit::tools {

std::string drawLogThroughDevice(std::string logText, gs::Output output) {
    // Read as it is drawn (measured, then recorded): the log is never held parsed whole.
    record::LogDrawable drawing(std::make_shared<const std::string>(std::move(logText)));
    OdGsDevicePtr device = gs::createDevice(output);
    auto* ours = static_cast<gs::Device*>(device.get());
    const bool bitmap = output == gs::Output::bitmap;
    if (bitmap) {
        ours->setPageSize(793, 1123);
        device->onSize(OdGsDCRect(0, 793, 1123, 0));
    } else {
        ours->setPageSize(595, 842);
        device->onSize(OdGsDCRect(0, 595, 0, 842));
    }
    device->setUserGiContext(drawing.context());
    OdGsViewPtr view = device->createView();
    device->addView(view.get());
    // A bitmap pixel is a point of its page; weights in millimetres keep their width at 96 dpi.
    if (bitmap) view->setLineweightToDcScale(96.0 / 72.0);
    OdGiFastExtCalc extents;
    extents.setContext(drawing.context());
    for (const OdGiDrawable* d : drawing.drawables()) extents.draw(d);
    gs::zoomViewToExtents(*view, extents.extents(), gs::kZoomMargin);
    view->add(&drawing, nullptr);
    device->update();
    return ours->result();
}

}  // namespace cadkit::tools
