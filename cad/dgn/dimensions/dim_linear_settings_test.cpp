// The linear drawing's settings from the dimension's info linkage: the fit word (mode in bits 0-2,
// the two preferences in bits 3 and 7) and the elbow length of leaders, read as a file keeps them
// and seen in what the dimension draws.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "dimensions/dim_linear_testing.h"
#include "dimensions/dim_linear_state.h"
#include "dimensions/dim_options.h"
#include "draw/context.h"
#include "models/model_classes.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();
using namespace dgn::dimlin;

struct Design : dgn::testing::TextDesign {
    OdDgDimensionPtr dim = OdDgDimSizeArrow::createObject();

    Design() {
        dgn::dimtesting::placeWithTestText(*this, dim.get());
        OdDgDimSizes s = dgn::dimtesting::testSizes();
        s.textMargin = 0.5;
        dim->setSizes(s);
        DimensionPointRecord p0, p1;
        p0.firstOffset = 4;
        p1.position = OdGePoint3d(40, 0, 0);
        p1.flags = 2 << 6;  // centred
        dim->addPoint(p0);
        dim->addPoint(p1);
    }
    // Bits of the info linkage's third option word, set as a file would hold them.
    void fitWordBits(std::initializer_list<int> bits) {
        OdDgDimensionInfoLinkagePtr info = dim->dimension()->getInfoLinkage(true);
        for (int bit : bits) info->setSingleOption(3, bit, true);
        dim->dimension()->setInfoLinkage(info.get());
    }
    // The x of each arrow's body corners (the points either side of its tip).
    std::vector<double> arrowBodies() {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(db.get());
        cadkit::record::GiRecorder recorder(&context);
        recorder.draw(dim.get());
        std::vector<double> out;
        for (const cadkit::record::Record& r : recorder.log().records())
            if (r.name == "polyline" && r.bare(2)) out.push_back(r.bare(0)->asPoint().x);
        return out;
    }
};

TEST(LinearSettings, FitWordOfTheInfoLinkage) {
    {
        Design d;
        const LinearDimSettings s = readLinearDimSettings(d.dim.get(), d.dim->dimension());
        EXPECT_EQ(s.fitMode, 0);
        EXPECT_FALSE(s.fitFlag1);
        EXPECT_FALSE(s.fitFlag2);
        // Fit mode 0 on a long segment: the arrows inside, their bodies towards the middle.
        EXPECT_EQ(d.arrowBodies(), (std::vector<double>{1, 39}));
    }
    {
        Design d;
        d.dim->setInfoCode1(3);
        d.fitWordBits({3, 7});
        const LinearDimSettings s = readLinearDimSettings(d.dim.get(), d.dim->dimension());
        EXPECT_EQ(s.fitMode, 3);
        EXPECT_TRUE(s.fitFlag1);
        EXPECT_TRUE(s.fitFlag2);
        // Fit mode 3: the text inside, the terminators outside pointing in.
        EXPECT_EQ(d.arrowBodies(), (std::vector<double>{-1, 41}));
    }
    {
        // Bits of the word beside the mode and the two preferences leave them alone.
        Design d;
        d.fitWordBits({4, 5, 6});
        const LinearDimSettings s = readLinearDimSettings(d.dim.get(), d.dim->dimension());
        EXPECT_EQ(s.fitMode, 0);
        EXPECT_FALSE(s.fitFlag1);
        EXPECT_FALSE(s.fitFlag2);
    }
}

TEST(LinearSettings, ElbowLengthOfTheInfoLinkage) {
    Design d;
    OdDgDimOptionOffsetPtr offset = OdDgDimOptionOffset::create();
    ASSERT_TRUE(offset);
    offset->setLeaderForm(1);
    offset->setLeaderLength(true);  // with an elbow
    d.dim->dimension()->setOption(offset);
    LinearDimDrawState state;
    state.minLeader = 2;
    TextOffsetInfo info;
    // No elbow length of its own: the minimum leader.
    state.readTextOffset(d.dim->dimension(), false, info, d.dim.get());
    EXPECT_DOUBLE_EQ(info.elbowLength, 2);
    d.dim->setInfoDistance2(3.5);
    ASSERT_TRUE(d.dim->dimension()->hasElbowLength());
    state.readTextOffset(d.dim->dimension(), false, info, d.dim.get());
    EXPECT_NEAR(info.elbowLength, 3.5, 1e-9);
    // Without an elbow in the option there is none, whatever the linkage holds.
    offset->setLeaderLength(false);
    d.dim->dimension()->setOption(offset);
    state.readTextOffset(d.dim->dimension(), false, info, d.dim.get());
    EXPECT_EQ(info.elbowLength, 0);
}

}  // namespace
