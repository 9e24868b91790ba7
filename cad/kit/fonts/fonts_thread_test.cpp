// Eight threads laying out and outlining text with one face at once get what one thread gets
// alone: the face and its glyph cache are behind the font's mutex, the font table behind its own
// (run under ThreadSanitizer as well).

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "cadkit/testing.h"
#include "cadkit/text_layout.h"

namespace {

// Lays out strings of many code points (more than the glyph cache keeps, so that it starts again
// while others read it) and sums what comes out.
double layOutAndOutline(int seed) {
    OdGiTextStyle style;
    style.setFileName(OD_T("DejaVuSans.ttf"));
    style.setTextSize(2.5);
    style.setObliquingAngle(0.2 * seed);
    const cadkit::TextLayout layout(style);
    struct Sum : cadkit::TextSink {
        double total = 0;
        void glyph(const cadkit::PlacedGlyph& g) override {
            cadkit::GlyphOutline outline;
            g.font->glyphOutline(g.code, 2, outline);
            for (const auto& ring : outline.rings)
                for (const OdGePoint2d& p : ring) total += p.x * g.m[0] + p.y * g.m[2] + g.m[4];
        }
        void line(const OdGePoint2d&, const OdGePoint2d&) override {}
    } sum;
    std::u16string text;
    for (char16_t c = 0x20; c < 0x2600; ++c) {
        text += c;
        if (text.size() == 64) {
            const cadkit::TextExtents e = layout.run(text.c_str(), int(text.size()), true, &sum);
            sum.total += e.max.x + e.min.y;
            text.clear();
        }
    }
    return sum.total;
}

TEST(FontThreads, EightLayoutsWithOneFaceMatchTheirSingleRuns) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    cadkit::testing::TestHost host;
    std::vector<double> alone(8), together(8);
    for (int i = 0; i < 8; ++i) alone[std::size_t(i)] = layOutAndOutline(i);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { together[std::size_t(i)] = layOutAndOutline(i); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(alone[std::size_t(i)], together[std::size_t(i)]) << i;
    EXPECT_TRUE(host.warnings().empty());
}

}  // namespace
