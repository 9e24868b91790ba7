#pragma once
// Small drawings for the device tests: a log replayed as one drawable, and a database over logs
// whose extension sets up one view per log.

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

// A database of logs, one view (and one PDF page) each. Its extension registers on its class for
// as long as the database lives (one at a time).
class LogDatabase : public OdRxObject {
public:
    explicit LogDatabase(const std::vector<std::string>& logs);
    ~LogDatabase() override;
    OdRxClass* isA() const override;
    void addRef() override {}
    void release() override {}
    OdUInt32 numRefs() const override { return 1; }

    std::vector<std::unique_ptr<LogFixture>> logs;
    std::vector<std::unique_ptr<OdDbStub>> viewIds;

private:
    OdRxObjectPtr pe_;
};

// The picture a device gives of a set-up, for several tests: one view of the log fitted to its
// extents on a page of the output's size.
std::string drawThrough(cadkit::gs::Output output, LogFixture& log, double width, double height);
