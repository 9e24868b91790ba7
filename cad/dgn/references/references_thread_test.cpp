// Eight drawings at once: some draw the host (whose attachment hides the plan's "Hidden" level),
// some the plan itself (where it shows), some a host whose kept level table stands in for the
// plan's levels. Each request has its own copy of the plan, so each drawing hides and redirects
// only its own levels and every drawing of one design comes out the same.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "draw/context.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;

std::string drawDesign(const std::string& file) {
    const OdDgDatabasePtr db = gServices.readFile(OdString::fromUtf8(file));
    const OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db.get());
    cadkit::record::GiRecorder recorder(&context, cadkit::record::RecorderOptions());
    recorder.drawCatching(model.get());
    context.setDatabase(nullptr);
    return recorder.log().toText();
}

TEST(ReferenceThreads, EachDrawingHidesOnlyItsOwnLevels) {
    const std::string dir = kEnv->host().root() + "/threads";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" DGN_GEN_DIR "/refs_gen.py' '" + dir + "' >/dev/null 2>&1").c_str()), 0);
    const std::string host = dir + "/refs/host.dgn", plan = dir + "/refs/plan.dgn", kept = dir + "/refs/kept.dgn";
    const std::string hostAlone = drawDesign(host), planAlone = drawDesign(plan), keptAlone = drawDesign(kept);
    const std::string designs[] = {host, plan, kept}, alone[] = {hostAlone, planAlone, keptAlone};
    ASSERT_NE(
        hostAlone.find("layer h=703 name=\"Hidden\" color=C2:0103FE lw=-3 linetype=null transparency=0x20000FF off=1"),
        std::string::npos);
    ASSERT_NE(
        planAlone.find("layer h=703 name=\"Hidden\" color=C2:0103FE lw=-3 linetype=null transparency=0x20000FF off=0"),
        std::string::npos);
    std::vector<std::string> logs(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Each conversion brings its own roots, as the CAD service's workers do.
            const cadkit::FileAccessScope scope({dir});
            for (int round = 0; round < 3; ++round) logs[i] = drawDesign(designs[i % 3]);
        });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(logs[i], alone[i % 3]) << "thread " << i;
}

}  // namespace
