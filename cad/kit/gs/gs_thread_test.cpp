// Eight exports at once, each its own database and device, give what each gives alone: devices,
// views and recorders keep no process-wide state (run under ThreadSanitizer as well).

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cadkit/gs_device.h"
#include "cadkit/testing.h"
#include "gs_test_support.h"
#include "render_test_support.h"

// As in the renderers' thread test: the system's cairo is not instrumented, and its PDF surface
// reads the local time zone under a lock the sanitizer cannot see.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcairo.so.2\nrace:tzset_internal\n"; }

namespace {

enum class Kind { svg, pdf, raster };

std::string exportOnce(const std::string& log, Kind kind) {
    LogDatabase db({log});
    OdGiContext* context = db.logs[0]->context();
    switch (kind) {
        case Kind::svg: return cadkit::gs::exportSvg(&db, context);
        case Kind::pdf: return cadkit::gs::exportPdf(&db, context);
        case Kind::raster: break;
    }
    return cadkit::gs::exportRaster(&db, context);
}

TEST(GsThreads, EightExportsAtOnceMatchTheirSingleRuns) {
    cadkit::testing::TestHost host;
    const std::string golden = cadkit::render::testing::readFile(
        std::string(QVX_SOURCE_DIR) + "/cad/kit/record/testdata/golden/every_geometry.gilog");
    const std::string shapes =
        cadkit::render::testing::readFile(std::string(QVX_SOURCE_DIR) + "/cad/kit/render/testdata/shapes.gilog");
    ASSERT_FALSE(golden.empty());
    ASSERT_FALSE(shapes.empty());
    struct Job {
        const std::string* log;
        Kind kind;
        std::string alone, together, error;
    };
    std::vector<Job> jobs;
    for (Kind kind : {Kind::svg, Kind::pdf, Kind::raster, Kind::raster})
        for (const std::string* log : {&golden, &shapes}) jobs.push_back({log, kind, {}, {}, {}});
    for (Job& j : jobs) j.alone = exportOnce(*j.log, j.kind);
    std::vector<std::thread> threads;
    for (Job& j : jobs)
        threads.emplace_back([&j] {
            try {
                j.together = exportOnce(*j.log, j.kind);
            } catch (const OdError& e) {
                j.error = e.description().toUtf8();
            }
        });
    for (auto& t : threads) t.join();
    for (const Job& j : jobs) {
        EXPECT_EQ(j.error, "");
        if (j.kind == Kind::pdf) {  // a PDF carries its creation time
            EXPECT_EQ(j.together.rfind("%PDF-", 0), 0u);
            EXPECT_EQ(j.together.size(), j.alone.size());
        } else {
            EXPECT_EQ(j.together, j.alone);
        }
    }
}

}  // namespace
