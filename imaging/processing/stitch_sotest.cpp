// Tiled TIFF pages loaded whole through the finished libpxcore.so: each tile is copied into place
// by the pixel arithmetic's copy, and the page equals what ImageMagick and netpbm read from the
// same file, cut with pamcut.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <string>

#include "io/format_ids.h"
#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::tool_available;

struct api : pxcore_testing::pxcore_api {
    decltype(&PX_fltr_ctrl_set) control = lib.get<decltype(PX_fltr_ctrl_set)>("PX_fltr_ctrl_set");
};

TEST(StitchedTiles, TiledPagesLoadWholeAsThePeersReadThem) {
    if (!tool_available("convert") || !tool_available("tiffcp") || !tool_available("pamcut"))
        GTEST_SKIP() << "ImageMagick, libtiff tools or netpbm missing";
    api px;
    ASSERT_TRUE(px.lib.handle);
    pxcore_testing::temp_dir dir{"pxstitch"};
    // Tiles of 32 x 16 over a page that is no multiple of them: the last column and row of tiles
    // are cut at the page's edges. RGB, grey and a 1-bit page.
    const std::pair<const char*, const char*> pages[] = {
        {"rgb", "rose: -resize 250%"},
        {"grey", "rose: -resize 250% -colorspace gray"},
        {"bilevel", "rose: -resize 250% -colorspace gray -threshold 50% -type bilevel"}};
    ASSERT_EQ(px.control(FMT_TIFF, "STITCH_TILES", 1, 4), 0);
    for (const auto& [name, recipe] : pages) {
        const std::string plain = dir.file(std::string(name) + ".p.tif"), tiled = dir.file(std::string(name) + ".tif");
        ASSERT_TRUE(run("convert " + std::string(recipe) + " -compress none '" + plain + "'"));
        ASSERT_TRUE(run("tiffcp -t -w 32 -l 16 '" + plain + "' '" + tiled + "'"));
        const std::string ours = dir.file(std::string(name) + ".ours.png");
        ASSERT_EQ(px.apply(tiled, ours, [](HIORRA) { return 0; }), 0) << name;
        // The peer's page, cut to 100 x 70 from (30, 20), against the same cut of ours.
        const std::string cut = " | pamcut -left 30 -top 20 -width 100 -height 70 | convert - -depth 8 rgb:-";
        const std::string theirs = output_of("convert '" + tiled + "' pnm:-" + cut);
        EXPECT_EQ(theirs.size(), 100u * 70u * 3u) << name;
        EXPECT_TRUE(output_of("convert '" + ours + "' pnm:-" + cut) == theirs) << name;
        EXPECT_TRUE(output_of("convert '" + ours + "' -depth 8 rgb:-") ==
                    output_of("convert '" + tiled + "' -depth 8 rgb:-"))
            << name;
    }
    px.control(FMT_TIFF, "STITCH_TILES", 0, 4);
}

}  // namespace
