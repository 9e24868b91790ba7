// Two threads create the first databases at once: the process's line style resource map is built
// once, from the host's list, and both databases find their styles in it. Also run under
// ThreadSanitizer (label tsan).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "cadkit/path_policy.h"
#include "database/database.h"
#include "module/classes.h"
#include "tables/line_style_rsc_map.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;

TEST(LineStyleMapThreads, TwoFirstDatabasesBuildTheMapOnce) {
    const std::string dir = kEnv->host().root() + "/rsc";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" DGN_GEN_DIR "/linestyle_gen.py' --rsc '" + dir + "'").c_str()), 0);
    gServices.setLineStyleResourceFiles({OdString::fromUtf8(dir + "/lstyles.rsc")});
    ASSERT_FALSE(dgn::hasLineStyleRscMap());
    std::vector<double> dashes[2];
    auto work = [&](int i) {
        cadkit::FileAccessScope scope({dir});
        OdDgDatabasePtr db = gServices.createDatabase();
        OdDgLineStyleTablePtr table = db->getLineStyleTable(OdDg::kForWrite);
        const OdDgElementId id = table->getRscStyle(u"RSC_DOTS");
        if (id.isNull()) return;
        dashes[i] = OdDgLineStyleTableRecord::cast(id.openElement().get())->getDashes();
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    ASSERT_TRUE(dgn::hasLineStyleRscMap());
    EXPECT_EQ(dgn::lineStyleRscMap()->definitions.size(), 6u);
    for (const auto& d : dashes) EXPECT_EQ(d, (std::vector<double>{0.05, -0.05, 0.15, -0.05}));
}

}  // namespace
