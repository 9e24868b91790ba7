// Two V7 conversions on two threads at once, through readFile as a service's workers call it:
// each keeps its tables in its own converter, so both give the same model and neither reports
// a race under ThreadSanitizer (label tsan).

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "tables/color_table.h"
#include "tables/level.h"
#include "testing/dgn_test_host.h"
#include "v7/testing/v7_builder.h"

using namespace dgn7::testing;

namespace {

// One services object serves the databases of both threads; what each conversion changes lies in
// its own database and converter.
OdStaticRxObject<OdDgHostAppServices> gServices;

TEST(V7ConvertThreads, TwoConversionsAtOnceGiveTheSameModel) {
    Settings s;
    // 12 sub units of 1000 units of resolution make 12000 per foot, so the origin of 60000 below
    // must come back as 5 in master units.
    s.subPerMaster = 12, s.uorPerSub = 1000;
    s.masterName[0] = 'f', s.masterName[1] = 't';
    s.origin[0] = 12000 * 5.0;
    Bytes f = settingsElement(s);
    Display table;
    table.type = 5, table.level = 1;
    putWord(table.body, 0);
    // The value wraps at 256. The first triple, 0, 1, 2, is expected back as palette entry 255,
    // read as 0x020100.
    for (int i = 0; i < 768; ++i) table.body.push_back(std::uint8_t(i));
    putWord(table.body, 0);
    putBytes(f, displayElement(table));
    for (int i = 0; i < 200; ++i) {
        Display l;
        // Levels 0 to 63 all occur, so the conversion of level 0 runs as well.
        l.type = 3, l.level = i % 64;
        l.body = line2d(0, 0, i, i);
        putBytes(f, displayElement(l));
    }
    putBytes(f, endOfDesign());
    const std::string dir = ::testing::TempDir() + "/dgn_v7_threads";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    const std::string path = dir + "/design.dgn";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before a
    // thread opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));

    std::atomic<int> good{0};
    auto worker = [&] {
        cadkit::FileAccessScope scope({dir});
        for (int round = 0; round < 8; ++round) {
            OdDgDatabasePtr db = OdDgDatabase::create();
            db->setHostAppServices(&gServices);
            db->readFile(OdString::fromUtf8(path));
            OdDgModelPtr model = OdDgModel::cast(db->getActiveModelId().openElement(OdDg::kForRead).get());
            const bool ok = model->getName() == OdString(u"Default") && model->getUorsPerStorageUnit() == 12000 &&
                            model->getOriginPoint().x == 5 && db->getLevelTable()->recordIds().size() == 64 &&
                            db->getColorTable()->getPalette()[255] == 0x020100u;
            // Workers only count; the expectation runs on the main thread after both joins, where
            // 2 workers of 8 rounds must give 16.
            if (ok) ++good;
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(good.load(), 16);
}

}  // namespace

// The environment has to be registered before the tests run; GoogleTest takes ownership of it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);
    return RUN_ALL_TESTS();
}
