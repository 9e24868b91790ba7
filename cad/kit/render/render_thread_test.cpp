// Eight renders of different logs at once give what each gives alone: renderers keep no
// process-wide state and share no cairo object (run under ThreadSanitizer as well).

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cadkit/render.h"
#include "render_test_support.h"

// The system's cairo is not instrumented: the atomics of its pools of freed objects are invisible
// to the sanitizer, so memory one thread's cairo freed and another's reused reads as a race; only
// what cairo's own copies do is passed over (our code is still checked). And cairo's PDF surface
// reads the local time for its creation date: glibc sets its time zone up under a lock of its own
// that the sanitizer cannot see either.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcairo.so.2\nrace:tzset_internal\n"; }

namespace {

using cadkit::render::Format;

TEST(RenderThreads, EightRendersAtOnceMatchTheirSingleRuns) {
    struct Job {
        const char* log;
        Format format;
        std::string text, alone, together, warnings;
    };
    std::vector<Job> jobs = {
        {"shapes", Format::png, {}, {}, {}, {}},         {"fills", Format::png, {}, {}, {}, {}},
        {"gradient_image", Format::png, {}, {}, {}, {}}, {"two_views", Format::png, {}, {}, {}, {}},
        {"shapes", Format::svg, {}, {}, {}, {}},         {"gradient_image", Format::svg, {}, {}, {}, {}},
        {"fills", Format::pdf, {}, {}, {}, {}},          {"two_views", Format::pdf, {}, {}, {}, {}},
    };
    for (Job& j : jobs) {
        j.text = cadkit::render::testing::readFile(std::string(QVX_SOURCE_DIR) + "/cad/kit/render/testdata/" + j.log +
                                                   ".gilog");
        ASSERT_FALSE(j.text.empty()) << j.log;
        j.alone = cadkit::render::renderLog(j.text, j.format);
    }
    std::vector<std::thread> threads;
    for (Job& j : jobs)
        threads.emplace_back([&j] {
            cadkit::render::RenderOptions options;
            options.warning = [&j](const std::string& w) { j.warnings += w + "\n"; };
            j.together = cadkit::render::renderLog(j.text, j.format, options);
        });
    for (auto& t : threads) t.join();
    for (const Job& j : jobs) {
        SCOPED_TRACE(j.log);
        if (j.format == Format::pdf) {  // a PDF carries its creation time
            EXPECT_EQ(j.together.rfind("%PDF-", 0), 0u);
            EXPECT_EQ(j.together.size(), j.alone.size());
        } else {
            EXPECT_EQ(j.together, j.alone);
        }
    }
    EXPECT_NE(jobs[2].warnings.find("frame with a cross"), std::string::npos);
    EXPECT_EQ(jobs[0].warnings, "");
}

// Text: the font table, the faces' glyph caches and each render's own cairo faces at once.
TEST(RenderThreads, EightTextRendersAtOnceMatchTheirSingleRuns) {
    const std::string text =
        cadkit::render::testing::readFile(std::string(QVX_SOURCE_DIR) + "/cad/kit/render/testdata/text.gilog");
    ASSERT_FALSE(text.empty());
    const Format formats[] = {Format::png, Format::svg, Format::pdf, Format::png,
                              Format::svg, Format::pdf, Format::png, Format::svg};
    std::vector<std::string> alone, together(8);
    for (Format f : formats) alone.push_back(cadkit::render::renderLog(text, f));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { together[i] = cadkit::render::renderLog(text, formats[i]); });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        if (formats[i] == Format::pdf)
            EXPECT_EQ(together[i].size(), alone[i].size());
        else
            EXPECT_EQ(together[i], alone[i]);
    }
}

}  // namespace
