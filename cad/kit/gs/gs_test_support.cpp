/*
 * Turns recorded logs into drawings that device tests can export or render. LogDatabase acts as
 * its own database extension: its set-up calls add one view per log to a device, and zoomToExtents
 * later fits those views using the order they were added in. drawThrough needs no database and
 * takes a single log straight through a device to its output.
 */
#include "gs_test_support.h"

#include "cadkit/gi_vectorizer.h"

OdGeExtents3d LogFixture::extents() const {
    OdGiFastExtCalc calc;
    calc.setContext(drawing_.context());
    for (const OdGiDrawable* d : drawing_.drawables()) calc.draw(d);
    return calc.extents();
}

LogDatabase::LogDatabase(const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        logs.push_back(std::make_unique<LogFixture>(texts[i]));
        // Handles are the log index plus one, so log 0 has handle 1.
        viewIds.push_back(std::make_unique<OdDbStub>(OdDbHandle(i + 1), this));
    }
}

OdGiDefaultContextPtr LogDatabase::createGiContext(OdDbBaseDatabase*) const {
    return OdRxObjectImpl<OdGiDefaultContext>::createObject();
}

OdGsDevicePtr LogDatabase::setupActiveLayoutViews(OdGsDevice* device, OdGiContext*) {
    const double n = double(logs.size());
    for (std::size_t i = 0; i < logs.size(); ++i) {
        OdGsViewPtr view = addView(device, i);
        // With two logs the viewports span x 0 to 0.5 and 0.5 to 1.
        view->setViewport(OdGePoint2d(double(i) / n, 0), OdGePoint2d(double(i + 1) / n, 1));
    }
    return OdGsDevicePtr(device);
}

OdGsDevicePtr LogDatabase::setupLayoutView(OdGsDevice* device, OdGiContext*, OdDbStub* id) {
    addView(device, std::size_t(OdUInt64(id->handle) - 1));
    return OdGsDevicePtr(device);
}

OdDbStub* LogDatabase::getNextViewForActiveLayout(OdGiContext*, OdDbStub* previous) {
    // The previous handle is already the next index: handle 1, for log 0, leads to index 1. Null
    // starts at 0.
    const std::size_t next = previous ? std::size_t(OdUInt64(previous->handle)) : 0;
    return next < viewIds.size() ? viewIds[next].get() : nullptr;
}

void LogDatabase::zoomToExtents(const OdGsDCRect&, OdGsDevice* device, OdDbBaseDatabase*, bool noMargin) {
    for (int i = 0; i < device->numViews(); ++i)
        cadkit::gs::zoomViewToExtents(*device->viewAt(i), logs[views_.at(std::size_t(i))]->extents(),
                                      noMargin ? 0 : cadkit::gs::kZoomMargin);
}

OdGsViewPtr LogDatabase::addView(OdGsDevice* device, std::size_t log) {
    OdGsViewPtr view = device->createView();
    device->addView(view.get());
    view->add(logs.at(log)->drawable(), nullptr);
    // Must follow the device's own view order, since zoomToExtents looks up view i's log here.
    views_.push_back(log);
    return view;
}

std::string drawThrough(cadkit::gs::Output output, LogFixture& log, double width, double height,
                        const std::function<void(OdGsView&)>& adjust) {
    OdGsDevicePtr device = cadkit::gs::createDevice(output);
    auto& ours = static_cast<cadkit::gs::Device&>(*device.get());
    ours.setPageSize(width, height);
    const OdInt32 w = OdInt32(width), h = OdInt32(height);
    // The bitmap's y range is reversed so that its rows count down from the top.
    device->onSize(output == cadkit::gs::Output::bitmap ? OdGsDCRect(0, w, h, 0) : OdGsDCRect(0, w, 0, h));
    device->setUserGiContext(log.context());
    OdGsViewPtr view = device->createView();
    device->addView(view.get());
    // A fixed field, not fitted to the log: at 200 by 100 one unit spans 10 device units.
    view->setView(OdGePoint3d(0, 0, 1), OdGePoint3d(0, 0, 0), OdGeVector3d(0, 1, 0), 20, 10);
    view->add(log.drawable(), nullptr);
    if (adjust) adjust(*view);
    device->update();
    return ours.result();
}
