// Hostile linear dimensions through the draw entry: the generator's dims_linear_hostile.dgn
// (coincident, NaN and infinite points, 255 points, texts wider than the page, leaders of length
// 0, sizes and rotations that are no number, terminators that lead nowhere) drawn one dimension
// at a time; the same dimensions given numbers that are not finite after reading (the reader
// reads those as 0); options of the wrong class in the slots the linear drawing reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "cadkit/testing.h"
#include "dimensions/dim_golden_testing.h"
#include "dimensions/dimension_drawing.h"
#include "models/model_classes.h"
#include "testing/generated_designs.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

using dgn::dimtesting::Drawn;
using dgn::dimtesting::handleText;
using dgn::dimtesting::kNotFinite;
using dgn::dimtesting::section;

Drawn draw(OdDgDatabase* db, const OdGiDrawable* drawable) {
    return dgn::dimtesting::drawCounting(
        db, drawable, {"polyline", "polygon", "circle", "circularArc", "ellipArc", "nurbs", "text", "shell"});
}

class HostileLinear : public dgn::dimtesting::GeneratedDesignsTest {
protected:
    static void SetUpTestSuite() {
        dgn::testing::buildProcessMap();
        GeneratedDesignsTest::SetUpTestSuite();
    }
    void SetUp() override {
        db_ = dgn::testing::readGeneratedDesign(dir_, "dims_linear_hostile.dgn", dgn::testing::textServices());
        ASSERT_TRUE(db_);
    }
    std::vector<OdDgDimensionPtr> dimensions() { return dgn::dimtesting::dimensionsOf(db_.get()); }

    OdDgDatabasePtr db_;
};

// What one dimension drew, checked: finite, every warning about it (by its handle, in either
// form the drawing writes one), no more than a few lines, terminators and texts a segment (a
// drawing that grows with the square of the points breaks this long before it takes long) and,
// with `mustTell`, something drawn or its skip told. True when it drew.
bool expectDrawnOrSkipped(OdDgDatabase* db, const OdDgDimension* d, bool mustTell = true) {
    const std::string h = handleText(OdUInt64(d->elementId().getHandle()));
    const std::regex named("h=(0x)?" + h + "[ :]");
    const Drawn drawn = draw(db, d);
    EXPECT_FALSE(std::regex_search(drawn.log, kNotFinite)) << drawn.log;
    EXPECT_EQ(drawn.log.find("error code="), std::string::npos) << drawn.log;
    bool told = false;
    for (const std::string& w : drawn.warnings) {
        EXPECT_TRUE(std::regex_search(w, named)) << w;
        told = true;
    }
    if (mustTell && drawn.geometry == 0 && !told) ADD_FAILURE() << "drew nothing and said nothing\n" << drawn.log;
    const int segments = std::max(1, static_cast<int>(d->getPointCount()) - 1);
    EXPECT_LE(drawn.geometry, 16 * segments + 8) << drawn.log;
    EXPECT_LE(drawn.points, 64 * segments + 32);
    return drawn.geometry > 0;
}

TEST_F(HostileLinear, EachDrawsFiniteOrIsSkippedWithItsHandle) {
    const std::vector<OdDgDimensionPtr> dims = dimensions();
    ASSERT_EQ(dims.size(), 20u);
    int drew = 0;
    for (const OdDgDimensionPtr& d : dims) {
        SCOPED_TRACE("h=" + handleText(OdUInt64(d->elementId().getHandle())));
        drew += expectDrawnOrSkipped(db_.get(), d.get());
    }
    EXPECT_GT(drew, 10);
}

// Ways to spoil a dimension's numbers after reading: the file's reader reads what is no number
// as 0, a program can still set one.
using Spoil = std::function<void(OdDgDimension*)>;
const double kNan = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();

void lastPointNotANumber(OdDgDimension* d) {
    DimensionPointRecord p;
    d->getDimPoint(p, d->getPointCount() - 1);
    p.position.x = kNan;
    d->setDimPoint(d->getPointCount() - 1, p);
}
void firstOffsetsInfinite(OdDgDimension* d) {
    DimensionPointRecord p;
    d->getDimPoint(p, 0);
    p.firstOffset = kInf;
    p.secondOffset = -kInf;
    d->setDimPoint(0, p);
}
void sizesNotNumbers(OdDgDimension* d) {
    OdDgDimSizes s;
    d->getSizes(s);
    s.extensionOffset = s.extensionExtension = s.textMargin = s.minLeader = kNan;
    s.terminatorWidth = s.terminatorHeight = s.stackOffset = kNan;
    d->setSizes(s);
}
void textSizeNotANumber(OdDgDimension* d) {
    OdDgDimTextSymbology t;
    d->getTextSymbology(t);
    t.width = kNan;
    t.height = kInf;
    d->setTextSymbology(t);
}
void rotationNotANumber(OdDgDimension* d) {
    const double m[9] = {kNan, 0, 0, 0, kNan, 0, 0, 0, 1};
    d->setRotationMatrix(m);
}

class HostileLinearApi : public HostileLinear {
protected:
    // Every dimension of the design, spoiled, drawn and checked.
    void drawSpoiled(const Spoil& spoil, bool mustTell) {
        SetUp();
        for (const OdDgDimensionPtr& read : dimensions()) {
            OdDgDimensionPtr d = OdDgDimension::cast(read->elementId().openElement(OdDg::kForWrite).get());
            SCOPED_TRACE("h=" + handleText(OdUInt64(d->elementId().getHandle())));
            spoil(d.get());
            expectDrawnOrSkipped(db_.get(), d.get(), mustTell);
        }
    }
};

TEST_F(HostileLinearApi, NumbersThatAreNotFiniteDrawFinite) {
    const struct {
        const char* what;
        Spoil spoil;
    } cases[] = {
        {"the last point not a number", lastPointNotANumber},
        {"infinite offsets of the first point", firstOffsetsInfinite},
        {"a rotation not a number", rotationNotANumber},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drawSpoiled(c.spoil, false);
    }
}

// Sizes that are no number count as 0: the pieces outside the extension lines (start - D x ml,
// end + D x ml) and the leaders' lines, which a text size reaches, end at finite points.
TEST_F(HostileLinearApi, SizesThatAreNotNumbersDrawFinite) {
    drawSpoiled(sizesNotNumbers, true);
    drawSpoiled(textSizeNotANumber, true);
}

// A segment whose point or offset is not finite is left out, and the dimension says so: one of a
// single such segment draws nothing but a warning with its handle.
TEST_F(HostileLinearApi, ADimensionThatDrawsNothingSaysWhy) {
    drawSpoiled(lastPointNotANumber, true);
    drawSpoiled(firstOffsetsInfinite, true);
}

using dgn::dimtesting::ForeignOption;

TEST_F(HostileLinear, AnOptionOfTheWrongClassSkipsThatDimensionAndTheNextDraws) {
    static OdStaticRxObject<ForeignOption<14>> offset;
    static OdStaticRxObject<ForeignOption<2>> terminators;
    const struct {
        const char* what;
        OdDgDimOption* option;
    } cases[] = {{"an offset option", &offset}, {"a terminators option", &terminators}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::vector<OdDgDimensionPtr> dims = dimensions();
        ASSERT_GE(dims.size(), 2u);
        // The last of the chain of 255 points: the drawing fails at its first segment.
        const OdDgElementId spoiled = dims[6]->elementId(), next = dims[7]->elementId();
        const Drawn before = draw(db_.get(), dims[7].get());
        {
            OdDgDimensionPtr d = OdDgDimension::cast(spoiled.openElement(OdDg::kForWrite).get());
            d->dimension()->setOption(OdDgDimOptionPtr(c.option));
        }
        OdDgElementPtr model = db_->getDefaultModelId().openElement(OdDg::kForRead);
        const Drawn all = draw(db_.get(), model.get());
        const std::string h = handleText(OdUInt64(spoiled.getHandle()));
        int told = 0;
        for (const std::string& w : all.warnings)
            if (w.find("dimension h=" + h + " (OdDgDimSizeArrow): not drawn: ") == 0) ++told;
        EXPECT_EQ(told, 1) << all.log;
        EXPECT_EQ(all.log.find("error code="), std::string::npos) << all.log;
        // The dimension after it draws as it did alone.
        const std::string drawNext = "draw OdDgDimSizeArrow h=" + handleText(OdUInt64(next.getHandle()));
        const std::string alone = section(before.log, drawNext);
        EXPECT_GT(alone.size(), 100u) << before.log;
        EXPECT_EQ(section(all.log, drawNext), alone);
    }
}

}  // namespace
