// Eight threads, each drawing the texts of its own database through its own recorder and drawing
// context: every thread's log equals the one its database gives alone. Runs under ThreadSanitizer
// with the tsan label.

#include <gtest/gtest.h>

#include <thread>

#include "cadkit/gi_recorder.h"
#include "draw/context.h"
#include "text/drawing/text_drawing.h"
#include "text/text_testing.h"

namespace {

// Builds eight databases of twenty texts, draws each on the main thread for a baseline log, then
// draws them all again at once, one thread per database, and compares the logs.
dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

struct Design {
    OdDgDatabasePtr db;
    std::vector<OdDgElementPtr> texts;
};

// The number n goes into both the string and the width, so designs log differently: with n = 2,
// text 3 reads "Thread text Cd" at length multiplier 6.
Design makeDesign(int n) {
    Design d;
    d.db = dgn::testing::textServices().createDatabase();
    OdDgModelPtr model = OdDgModel::cast(d.db->getDefaultModelId().openElement(OdDg::kForWrite).get());
    const OdUInt32 trueType = dgn::testing::addTrueTypeFont(d.db.get());
    for (int i = 0; i < 20; ++i) {
        OdDgText2dPtr t = OdDgText2d::createObject();
        model->addElement(t.get());
        t->setFontEntryId(i % 2 ? trueType : 3);
        t->setText(OdString(
            (u"Thread text " + std::u16string(1, char16_t(u'A' + n)) + std::u16string(1, char16_t(u'a' + i))).c_str()));
        t->setHeightMultiplier(5 + i);
        t->setLengthMultiplier(4 + n);
        t->setJustification(OdUInt16(i));
        t->setUnderlineOffset(1);
        if (i % 3 == 0) t->setBackground(0, 1, 4, 6, OdGeVector2d(1, 1));
        t->setOrigin(OdGePoint2d(0, 30.0 * i));
        d.texts.push_back(t.get());
    }
    return d;
}

// Context and recorder are locals, so concurrent calls share neither.
std::string drawAll(const Design& d) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    cadkit::record::GiRecorder recorder(&context);
    for (const OdDgElementPtr& t : d.texts) {
        recorder.draw(t.get());
        // The result is dropped; the call just runs this computation alongside the other threads'
        // drawing.
        dgn::text::getJustificationPoint(t.get());
    }
    std::string log = recorder.log().toText();
    context.setDatabase(nullptr);
    return log;
}

TEST(TextDrawingThreads, EightThreadsDrawTextsOfOneDatabaseEach) {
    dgn::testing::buildProcessMap();
    std::vector<Design> designs;
    std::vector<std::string> alone;
    for (int n = 0; n < 8; ++n) {
        designs.push_back(makeDesign(n));
        alone.push_back(drawAll(designs.back()));
    }
    // Sized before the threads start, so each writes its own element without a lock or
    // reallocation.
    std::vector<std::string> got(designs.size());
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads run; the vectors
    // captured by reference outlive the joins below.
    for (std::size_t t = 0; t < designs.size(); ++t) threads.emplace_back([&, t] { got[t] = drawAll(designs[t]); });
    for (std::thread& t : threads) t.join();
    for (std::size_t t = 0; t < designs.size(); ++t) EXPECT_EQ(got[t], alone[t]) << t;
}

}  // namespace
