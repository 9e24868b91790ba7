// Eight threads drawing one filled resource font at once (its characters built on first use
// under the font's lock, then shared): every thread draws what one thread alone draws. Runs under
// ThreadSanitizer with the tsan label.

#include <gtest/gtest.h>

#include <thread>

#include "text/rsc_font.h"
#include "text/text_testing.h"

namespace {

// Set up during static initialization, so the environment exists before a test in this file
// starts.
dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

// Folds whatever the font draws into one number. Weighting x by 3 makes swapped coordinates show:
// (1, 2) adds 5, (2, 1) adds 7. The shell's face list is added too, so a different triangulation
// over the same vertices can change the total.
struct Sum : OdGiConveyorGeometry {
    double total = 0;
    void polyline(OdInt32 n, const OdGePoint3d* p, const OdGeVector3d*, OdInt32) override { add(n, p); }
    void polygon(OdInt32 n, const OdGePoint3d* p, const OdGeVector3d*) override { add(n, p); }
    void shell(OdInt32 nv, const OdGePoint3d* v, OdInt32 nf, const OdInt32* f, const OdGiEdgeData*, const OdGiFaceData*,
               const OdGiVertexData*) override {
        add(nv, v);
        for (OdInt32 i = 0; i < nf; ++i) total += f[i];
    }
    void add(OdInt32 n, const OdGePoint3d* p) {
        for (OdInt32 i = 0; i < n; ++i) total += p[i].x * 3 + p[i].y;
    }
};

// The sink and text properties are local to each call, so concurrent callers share just the font.
double drawAll(OdRscFont& font, int rounds) {
    OdArray<OdUInt32> codes;
    font.listCharacterCodes(codes);
    Sum sum;
    OdTextProperties across, down;
    down.setVerticalText(true);
    for (int r = 0; r < rounds; ++r)
        for (OdUInt32 code : codes) {
            OdGePoint2d advance;
            font.drawGlyphToGeometry(code, advance, &sum, (r % 2) ? &down : &across);
            font.drawGlyphToGeometry('Z', advance, &sum, &across);  // the default character
        }
    return sum.total;
}

TEST(RscFontThreads, EightThreadsDrawOneFilledFont) {
    std::vector<RscFontDescriptor> fonts;
    ASSERT_TRUE(readRscFontLibrary(OdString::fromUtf8(dgn::testing::rscFixture("fonts.rsc")), fonts));
    const RscFontDescriptor& filled = fonts.at(1);
    ASSERT_TRUE(filled.isFilled());
    OdRscFontPtr alone = OdRscFont::createObject();
    alone->assignDescriptor(filled);
    const double expected = drawAll(*alone, 20);

    // Nothing is drawn from this font beforehand, so the threads themselves trigger the first
    // building of its characters.
    OdRscFontPtr shared = OdRscFont::createObject();
    shared->assignDescriptor(filled);
    std::vector<double> got(8, 0);
    std::vector<std::thread> threads;
    // The slots exist before the threads start and each thread writes its own; t is captured by
    // value because the loop keeps changing it.
    for (std::size_t t = 0; t < got.size(); ++t) threads.emplace_back([&, t] { got[t] = drawAll(*shared, 20); });
    for (std::thread& t : threads) t.join();
    // Exact equality holds for doubles because every call adds the same terms in the same order.
    for (double g : got) EXPECT_EQ(g, expected);
}

}  // namespace
