// Level masks and hidden levels belong to one drawing: two threads, each applying its own
// database's masks into its own registry, see only their own levels.

#include <gtest/gtest.h>

#include <thread>

#include "testing/dgn_test_host.h"
#include "views_test_support.h"

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

class Collect : public dgn::LevelReceiver {
public:
    void freezeLevel(OdDbStub* id) override { ids.push_back(id); }
    std::vector<OdDbStub*> ids;
};

struct Drawing {
    OdDgDatabasePtr db;
    std::vector<OdDbStub*> hiddenLevels;  // what the mask hides
    OdDgLevelMaskPtr mask;
};

// A design with 8 levels whose mask hides `hide`.
Drawing makeDrawing(const std::vector<OdUInt32>& hide) {
    Drawing d;
    d.db = dgn::viewtest::newDesign(true);
    OdDgLevelTablePtr table = d.db->getLevelTable(OdDg::kForWrite);
    std::vector<OdDbStub*> ids;
    for (OdUInt32 i = 1; i <= 8; ++i) {
        OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
        level->setName(OdString().format(u"L%u", i));
        dynamic_cast<CDGLevel*>(level->impl())->entryId = static_cast<OdInt32>(i);
        table->add(level.get());
        ids.push_back(level->elementId().stub());
    }
    d.mask = OdDgLevelMask::createObject();
    OdUInt64 handle = 0;
    OdDgDatabase::addObject(d.db.get(), d.mask.get(), handle);
    for (OdUInt32 n : hide) {
        d.mask->setLevelVisibility(n, false);
        d.hiddenLevels.push_back(ids[n - 1]);
    }
    return d;
}

TEST(LevelMaskThreads, EachDrawingSeesOnlyItsOwnHiddenLevels) {
    Drawing a = makeDrawing({1, 2}), b = makeDrawing({7});
    bool aOk = true, bOk = true;
    auto run = [](const Drawing& d, bool& ok) {
        for (int round = 0; round < 200; ++round) {
            dgn::HiddenLevels hidden;  // one drawing's registry
            Collect receiver;
            d.mask->mask()->applyToView(receiver, d.db->levelTableId(), hidden);
            ok = ok && receiver.ids == d.hiddenLevels && hidden.levels() == d.hiddenLevels;
            hidden.clear();
        }
    };
    std::thread ta(run, std::cref(a), std::ref(aOk)), tb(run, std::cref(b), std::ref(bOk));
    ta.join();
    tb.join();
    EXPECT_TRUE(aOk);
    EXPECT_TRUE(bOk);
}

}  // namespace
