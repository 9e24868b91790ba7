#pragma once
// Small drawings for the device tests: a log replayed as one drawable, and a database over logs
// whose extension sets up one view per log.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cadkit/db_extensions.h"
#include "cadkit/gs_device.h"
#include "cadkit/log_drawable.h"

// A red square in the upper left quarter of a 20 × 10 field centred on the origin, and a blue
// line along the lower edge.
inline constexpr const char* kSquareLog = R"(cadkit-gilog 1
draw T h=1F4 flags=0x1
  set trueColor C2:FF0000
  set fillType 1
  polygon n=4 (-10,0,0) (0,0,0) (0,5,0) (-10,5,0)
  set trueColor C2:0000FF
  set lineWeight 100
  polyline n=2 normal=- marker=-1 (-9,-4,0) (9,-4,0)
end
)";

class LogFixture {
public:
    explicit LogFixture(const std::string& text)
        : log_(std::make_shared<const cadkit::record::GiLog>(cadkit::record::GiLog::fromText(text))), drawing_(log_) {}
    OdGiContext* context() const { return drawing_.context(); }
    OdGiDrawable* drawable() { return &drawing_; }
    OdGeExtents3d extents() const;

private:
    std::shared_ptr<const cadkit::record::GiLog> log_;
    cadkit::record::LogDrawable drawing_;
};

// A database of logs, one view (and one PDF page) each. It is its own database extension, so that
// any number of them may export at once without registering anything.
class LogDatabase : public OdDbBaseDatabasePE {
public:
    explicit LogDatabase(const std::vector<std::string>& logs);
    OdRxClass* isA() const override { return OdDbBaseDatabasePE::desc(); }
    void addRef() override {}
    void release() override {}
    OdUInt32 numRefs() const override { return 1; }

    std::vector<std::unique_ptr<LogFixture>> logs;
    std::vector<std::unique_ptr<OdDbStub>> viewIds;

    OdDbBaseHostAppServices* appServices(OdDbBaseDatabase*) const override { return nullptr; }
    OdString getFilename(OdDbBaseDatabase*) const override { return OD_T("logs"); }
    OdGiDefaultContextPtr createGiContext(OdDbBaseDatabase*) const override;
    void putNamedViewInfo(OdDbBaseDatabase*, OdDbStub*, OdArray<OdString>&, OdArray<OdGePoint3d>&) override {}
    // Views side by side, one per log.
    OdGsDevicePtr setupActiveLayoutViews(OdGsDevice* device, OdGiContext*) override;
    OdGsDevicePtr setupLayoutView(OdGsDevice* device, OdGiContext*, OdDbStub* id) override;
    OdDbStub* getNextViewForActiveLayout(OdGiContext*, OdDbStub* previous) override;
    void applyLayoutSettings(OdGsDCRect&, OdGsDevice*, OdDbBaseDatabase*) override {}
    void zoomToExtents(const OdGsDCRect&, OdGsDevice* device, OdDbBaseDatabase*, bool noMargin) override;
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
    OdGsViewPtr addView(OdGsDevice* device, std::size_t log);
    std::vector<std::size_t> views_;  // the log of each view added, in order
};

// The picture a device gives of a set-up, for several tests: one view of the log fitted to its
// extents on a page of the output's size.
// `adjust` may change the view before the update.
std::string drawThrough(cadkit::gs::Output output, LogFixture& log, double width, double height,
                        const std::function<void(OdGsView&)>& adjust = {});
