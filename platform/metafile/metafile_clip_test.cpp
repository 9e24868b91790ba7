// Clip paths of enhanced metafiles: the clip is the path's area (pixel centres inside by the fill
// mode), not its bounding box, combined with the clip before by the record's mode; a path reaching
// far outside the bitmap costs no more than the bitmap's rows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/metafile/metafile.h"
#include "platform/metafile/testing.h"
#include "play_target.h"

namespace {

using namespace win;
using namespace platform::metafile::testing;

constexpr COLORREF kRed = RGB(255, 0, 0), kWhite = RGB(255, 255, 255);

// An inch frame on a 100-dpi reference, played into 100 x 100 pixels: a unit is a pixel. The
// records before the path, the path's records, the clip mode; then a red fill of everything.
struct clip_case {
    const char* name;
    std::vector<std::vector<int32_t>> before;  // records: type, fields...
    std::vector<std::vector<int32_t>> path;
    int mode;
    std::vector<POINT> red, white;
};

bool play(const clip_case& c, target& t) {
    emf_writer e(2540, 2540, 1000, 1000, 254, 254);
    auto add = [&](const std::vector<int32_t>& r) { e.record(static_cast<uint32_t>(r[0]), {r.begin() + 1, r.end()}); };
    for (const auto& r : c.before) add(r);
    e.record(59, {});
    for (const auto& r : c.path) add(r);
    e.record(60, {}).record(67, {c.mode});
    e.select(0x80000000u | NULL_PEN).brush(1, kRed).select(1).rectangle(0, 0, 101, 101);
    const bytes data = e.build();
    HENHMETAFILE mf = SetEnhMetaFileBits(static_cast<UINT>(data.size()), data.data());
    if (!mf) return false;
    const RECT r{0, 0, 100, 100};
    const BOOL ok = PlayEnhMetaFile(t.dc, mf, &r);
    DeleteEnhMetaFile(mf);
    return ok;
}

// EMR_POLYGON (3) of 32-bit points: bounds, count, points.
std::vector<int32_t> polygon(const std::vector<POINT>& pts) {
    std::vector<int32_t> r = {3, 0, 0, 100, 100, static_cast<int32_t>(pts.size())};
    for (const POINT& p : pts) r.push_back(p.x), r.push_back(p.y);
    return r;
}

TEST(MetafileClipPath, TheClipIsThePathsAreaCombinedByTheMode) {
    const std::vector<int32_t> ellipse = {42, 10, 10, 90, 90};
    const std::vector<int32_t> left_half = {30, 0, 0, 50, 100};  // EMR_INTERSECTCLIPRECT
    const clip_case cases[] = {
        // A triangle: its bounding box's far corner stays white.
        {"triangle",
         {},
         {polygon({{10, 10}, {90, 10}, {10, 90}})},
         RGN_COPY,
         {{20, 20}, {45, 45}},
         {{80, 80}, {60, 60}}},
        // An ellipse: the box's corners outside it.
        {"ellipse", {}, {ellipse}, RGN_COPY, {{50, 50}, {15, 50}, {50, 85}}, {{14, 14}, {86, 86}, {5, 50}}},
        // A frame with a hole: two figures, alternate filling leaves the inner one out.
        {"hole",
         {},
         {polygon({{10, 10}, {90, 10}, {90, 90}, {10, 90}}), polygon({{30, 30}, {70, 30}, {70, 70}, {30, 70}})},
         RGN_COPY,
         {{20, 20}, {80, 50}},
         {{50, 50}, {5, 5}}},
        // The same under the winding rule, both drawn the same way round: no hole.
        {"winding",
         {{19, WINDING}},
         {polygon({{10, 10}, {90, 10}, {90, 90}, {10, 90}}), polygon({{30, 30}, {70, 30}, {70, 70}, {30, 70}})},
         RGN_COPY,
         {{20, 20}, {50, 50}},
         {{5, 5}}},
        // With the clip before: its left half and the ellipse, either, the left half less it.
        {"and", {left_half}, {ellipse}, RGN_AND, {{30, 50}}, {{70, 50}, {14, 14}}},
        {"or", {left_half}, {ellipse}, RGN_OR, {{30, 50}, {70, 50}, {14, 14}}, {{86, 86}, {95, 50}}},
        {"diff", {left_half}, {ellipse}, RGN_DIFF, {{14, 14}, {5, 50}}, {{30, 50}, {70, 50}, {86, 86}}},
        {"xor", {left_half}, {ellipse}, RGN_XOR, {{14, 14}, {70, 50}}, {{30, 50}, {86, 86}}},
        // No clip before: the mode combines with the whole bitmap.
        {"diff-whole", {}, {ellipse}, RGN_DIFF, {{14, 14}, {86, 86}}, {{50, 50}}},
    };
    for (const clip_case& c : cases) {
        SCOPED_TRACE(c.name);
        target t(100, 100);
        ASSERT_TRUE(play(c, t));
        for (const POINT& p : c.red) EXPECT_EQ(GetPixel(t.dc, p.x, p.y), kRed) << p.x << "," << p.y;
        for (const POINT& p : c.white) EXPECT_EQ(GetPixel(t.dc, p.x, p.y), kWhite) << p.x << "," << p.y;
    }
}

// Long enough for a sanitized build on a loaded machine; a play that does not end meets it.
constexpr auto kHangGuard = std::chrono::seconds(60);

TEST(MetafileClipPath, AFarReachingPathCostsTheBitmapsRows) {
    // A triangle whose corners lie a hundred million units out, and a saw of many teeth: the clip is
    // made from the rows of the bitmap alone. The deadline is a hang guard for a loaded or sanitized
    // run, not a speed figure: a clip built over the path's own rows would walk millions of them.
    std::vector<POINT> saw;
    for (int i = 0; i <= 4000; ++i) saw.push_back({i % 2 ? 100000000 : -100000000, i * 25000});
    saw.push_back({-100000000, 100000000});
    const clip_case far = {
        "far",    {},         {polygon({{-100000000, -100000000}, {100000000, -100000000}, {0, 100000000}})},
        RGN_COPY, {{50, 50}}, {}};
    const clip_case teeth = {"teeth", {}, {polygon(saw)}, RGN_COPY, {}, {}};
    for (const clip_case* c : {&far, &teeth}) {
        SCOPED_TRACE(c->name);
        target t(100, 100);
        const auto start = std::chrono::steady_clock::now();
        play(*c, t);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kHangGuard);
        for (const POINT& p : c->red) EXPECT_EQ(GetPixel(t.dc, p.x, p.y), kRed);
    }
}

TEST(MetafileClipPath, FillsUnderARoundClipFindTheirRowsQuickly) {
    // A clip of some 1500 rows (a rectangle a row) and a thousand fills of one column each down
    // all the rows: each row of a fill finds its clip rectangles by a search rather than a walk
    // over all of them. The deadline only guards against a hang; the speed itself is no test's.
    emf_writer e(38100, 38100, 1000, 1000, 254, 254);  // 1500 units on a 100-dpi reference
    e.record(59, {}).record(42, {0, 0, 1500, 1500}).record(60, {}).record(67, {RGN_COPY});
    e.select(0x80000000u | NULL_PEN).brush(1, kRed).select(1);
    for (int i = 0; i < 1000; ++i)
        e.record(3, {0, 0, 1500, 1500, 4, 250 + i, 0, 251 + i, 0, 251 + i, 1500, 250 + i, 1500});
    const bytes data = e.build();
    HENHMETAFILE mf = SetEnhMetaFileBits(static_cast<UINT>(data.size()), data.data());
    ASSERT_NE(mf, nullptr);
    target t(1500, 1500);
    const RECT r{0, 0, 1500, 1500};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PlayEnhMetaFile(t.dc, mf, &r));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHangGuard);
    DeleteEnhMetaFile(mf);
    EXPECT_EQ(GetPixel(t.dc, 750, 750), kRed);
    EXPECT_EQ(GetPixel(t.dc, 252, 20), kWhite);  // inside a fill, outside the circle
}

}  // namespace
