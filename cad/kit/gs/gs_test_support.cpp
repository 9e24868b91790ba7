#include "gs_test_support.h"

#include "cadkit/gi_vectorizer.h"
#include "cadkit/rx_class.h"

OdGeExtents3d LogFixture::extents() const {
    OdGiFastExtCalc calc;
    calc.setContext(drawing_.context());
    for (const OdGiDrawable* d : drawing_.drawables()) calc.draw(d);
    return calc.extents();
}

namespace {

OdRxClass* gDatabaseClass = nullptr;

class LogDatabasePE : public OdDbBaseDatabasePE {
public:
    explicit LogDatabasePE(LogDatabase& db) : db_(db) {}

    OdDbBaseHostAppServices* appServices(OdDbBaseDatabase*) const override { return nullptr; }
    OdString getFilename(OdDbBaseDatabase*) const override { return OD_T("logs"); }
    OdGiDefaultContextPtr createGiContext(OdDbBaseDatabase*) const override {
        return OdRxObjectImpl<OdGiDefaultContext>::createObject();
    }
    void putNamedViewInfo(OdDbBaseDatabase*, OdDbStub*, OdArray<OdString>&, OdArray<OdGePoint3d>&) override {}
    // Views side by side, one per log.
    OdGsDevicePtr setupActiveLayoutViews(OdGsDevice* device, OdGiContext*) override {
        const double n = double(db_.logs.size());
        for (std::size_t i = 0; i < db_.logs.size(); ++i) {
            OdGsViewPtr view = addView(device, i);
            view->setViewport(OdGePoint2d(double(i) / n, 0), OdGePoint2d(double(i + 1) / n, 1));
        }
        return OdGsDevicePtr(device);
    }
    OdGsDevicePtr setupLayoutView(OdGsDevice* device, OdGiContext*, OdDbStub* id) override {
        addView(device, std::size_t(OdUInt64(id->handle) - 1));
        return OdGsDevicePtr(device);
    }
    OdDbStub* getNextViewForActiveLayout(OdGiContext*, OdDbStub* previous) override {
        const std::size_t next = previous ? std::size_t(OdUInt64(previous->handle)) : 0;
        return next < db_.viewIds.size() ? db_.viewIds[next].get() : nullptr;
    }
    void applyLayoutSettings(OdGsDCRect&, OdGsDevice*, OdDbBaseDatabase*) override {}
    void zoomToExtents(const OdGsDCRect&, OdGsDevice* device, OdDbBaseDatabase*, bool noMargin) override {
        for (int i = 0; i < device->numViews(); ++i)
            cadkit::gs::zoomViewToExtents(*device->viewAt(i), db_.logs[views_.at(std::size_t(i))]->extents(),
                                          noMargin ? 0 : cadkit::gs::kZoomMargin);
    }
    void loadPlotStyleTableForActiveLayout(OdGiDefaultContext*, OdDbBaseDatabase*) override {}
    OdRxIteratorPtr layers(OdDbBaseDatabase*) const override { return OdRxIteratorPtr(); }
    OdRxObjectPtr currentLayout(OdDbBaseDatabase*) override { return OdRxObjectPtr(); }
    void setCurrentLayout(OdDbBaseDatabase*, const OdString&) override {}
    OdRxIteratorPtr layouts(OdDbBaseDatabase*) const override { return OdRxIteratorPtr(); }
    OdRxObjectPtr getLayout(OdDbBaseDatabase*, const OdString&) override { return OdRxObjectPtr(); }
    OdRxObjectPtr layoutOfObject(OdDbStub*) override { return OdRxObjectPtr(); }
    OdDbStub* findLayoutView(OdDbBaseDatabase*, const OdString&) override { return nullptr; }
    OdRxObjectPtr currentSpaceLayout(OdDbBaseDatabase*) override { return OdRxObjectPtr(); }
    OdTimeStamp getCreationTime(OdDbBaseDatabase*) override { return OdTimeStamp(); }
    OdTimeStamp getUpdateTime(OdDbBaseDatabase*) override { return OdTimeStamp(); }
    OdUInt32 getUnitsCode(OdDbBaseDatabase*) const override { return 0; }
    OdUnitsFormatter& getUnitsFormatter(OdDbBaseDatabase*) override { throw OdError(eNotImplementedYet); }
    bool getLinetypePattern(OdDbStub*, OdGiLinetype&) override { return false; }
    bool getTextStyleById(OdDbBaseDatabase*, OdDbStub*, OdGiTextStyle&) override { return false; }
    OdRxObjectPtr openObject(OdDbStub*) override { return OdRxObjectPtr(); }
    OdCodePageId getDatabaseCodePage(OdDbBaseDatabase*) override { return OdCodePageId(0); }

private:
    OdGsViewPtr addView(OdGsDevice* device, std::size_t log) {
        OdGsViewPtr view = device->createView();
        device->addView(view.get());
        view->add(db_.logs.at(log)->drawable(), nullptr);
        views_.push_back(log);
        return view;
    }
    LogDatabase& db_;
    std::vector<std::size_t> views_;  // the log of each view added, in order
};

}  // namespace

LogDatabase::LogDatabase(const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        logs.push_back(std::make_unique<LogFixture>(texts[i]));
        viewIds.push_back(std::make_unique<OdDbStub>(OdDbHandle(i + 1), this));
    }
    gDatabaseClass = cadkit::newRxClass(OD_T("TestLogDatabase"), OdRxObject::desc());
    pe_ = OdRxObjectPtr(new OdRxObjectImpl<LogDatabasePE>(*this), cadkit::kAttach);
    gDatabaseClass->addX(OdDbBaseDatabasePE::desc(), pe_.get());
}

LogDatabase::~LogDatabase() {
    gDatabaseClass->delX(OdDbBaseDatabasePE::desc());
    cadkit::deleteRxClass(gDatabaseClass);
    gDatabaseClass = nullptr;
}

OdRxClass* LogDatabase::isA() const { return gDatabaseClass; }

std::string drawThrough(cadkit::gs::Output output, LogFixture& log, double width, double height) {
    OdGsDevicePtr device = cadkit::gs::createDevice(output);
    auto& ours = static_cast<cadkit::gs::Device&>(*device.get());
    ours.setPageSize(width, height);
    const OdInt32 w = OdInt32(width), h = OdInt32(height);
    device->onSize(output == cadkit::gs::Output::bitmap ? OdGsDCRect(0, w, h, 0) : OdGsDCRect(0, w, 0, h));
    device->setUserGiContext(log.context());
    OdGsViewPtr view = device->createView();
    device->addView(view.get());
    view->setView(OdGePoint3d(0, 0, 1), OdGePoint3d(0, 0, 0), OdGeVector3d(0, 1, 0), 20, 10);
    view->add(log.drawable(), nullptr);
    device->update();
    return ours.result();
}
