// Deflate strips and tiles whose data changed while the Deflate stayed valid (a byte of a stored
// block, a bit of a compressed block, the Adler-32 trailer itself): each page loads as decoded with
// one warning naming the strip or tile; a stream ending early names its strip or tile alike; the
// intact twins tiffcp writes are silent and hold ImageMagick's samples. zlib, through Python, picks each change and
// says the check fails.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/format_ids.h"
#include "io/image_testing.h"
#include "runtime/file_testing.h"

using pxcore_testing::image_holder;
using pxcore_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;
using pxcore_testing::warning;
using pxcore_testing::warnings;

namespace {

TEST(TiffZipDamage, ChangedDataLoadsAsDecodedWithOneWarningNamingTheStripOrTile) {
    if (!tool_available("tiffcp") || ::access("/usr/bin/convert", X_OK) != 0 || ::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "libtiff-tools, ImageMagick or python3 missing";
    const int32_t legacy = 1;
    PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
    // Tiled pages load whole.
    PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 1, 4);
    temp_dir dir{"pxtiffzip"};
    const std::string src = dir.file("src.tif");
    ASSERT_TRUE(
        run("/usr/bin/convert -seed 5 -size 40x30 plasma:fractal -attenuate 0.3 +noise Gaussian -depth 8 "
            "-compress none TIFF:" +
            src));
    const struct {
        const char* name;
        const char* options;  // tiffcp's, or ImageMagick's (from "convert") for stored blocks
        const char* change;   // stored, bit or trailer
    } cases[] = {
        {"strips stored", "convert -compress zip -quality 1 -define tiff:rows-per-strip=8", "stored"},
        {"strips compressed", "-c zip -r 8", "bit"},
        {"strips trailer", "-c zip -r 8", "trailer"},
        {"strips predictor stored",
         "convert -compress zip -quality 1 -define tiff:predictor=2 -define tiff:rows-per-strip=8", "stored"},
        {"strips predictor compressed", "-c zip:2 -r 8", "bit"},
        {"planar strips stored", "convert -compress zip -quality 1 -interlace plane -define tiff:rows-per-strip=8",
         "stored"},
        {"planar strips predictor compressed", "-c zip:2 -p separate -r 8", "bit"},
        {"planar strips trailer", "-c zip -p separate -r 8", "trailer"},
        {"tiles stored", "convert -compress zip -quality 1 -define tiff:tile-geometry=16x16", "stored"},
        {"tiles predictor compressed", "-c zip:2 -t -w 16 -l 16", "bit"},
        {"tiles trailer", "-c zip -t -w 16 -l 16", "trailer"},
        {"planar tiles compressed", "-c zip -p separate -t -w 16 -l 16", "bit"},
        // A stream that ends early is told as such, naming the strip or tile by its place in the file.
        {"strips cut", "-c zip -r 8", "cut"},
        {"tiles cut", "-c zip -t -w 16 -l 16", "cut"},
        {"planar tiles cut", "-c zip -p separate -t -w 16 -l 16", "cut"},
        {"planar tiles predictor stored",
         "convert -compress zip -quality 1 -define tiff:predictor=2 -interlace plane -define tiff:tile-geometry=16x16",
         "stored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string twin = dir.file("twin.tif"), damaged = dir.file("damaged.tif");
        const std::string options = c.options;
        ASSERT_TRUE(run(options.rfind("convert", 0) == 0
                            ? "/usr/bin/convert " + src + options.substr(7) + " TIFF:" + twin
                            : "/usr/bin/tiffcp " + options + " " + src + " " + twin));
        const std::string index =
            output_of("/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/tiff/tiff_zip_damage.py " + twin + " " +
                      damaged + " " + c.change);
        ASSERT_FALSE(index.empty());
        image_holder intact;
        ASSERT_EQ(PX_load_file(twin.c_str(), &intact.image), 0);
        EXPECT_TRUE(warnings().empty());
        const std::vector<uint8_t> ours = pxcore_testing::samples_of(intact.image);
        const std::string theirs = output_of("/usr/bin/convert '" + twin + "' -depth 8 RGB:-");
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_TRUE(std::equal(ours.begin(), ours.end(), reinterpret_cast<const uint8_t*>(theirs.data())));

        image_holder page;
        ASSERT_EQ(PX_load_file(damaged.c_str(), &page.image), 0);
        const std::vector<warning> found = warnings();
        EXPECT_EQ(found.size(), 1u);
        if (found.size() != 1) continue;
        EXPECT_EQ(found[0].code, -2650);
        EXPECT_EQ(found[0].value2, std::stoll(index));
        const bool cut = std::strcmp(c.change, "cut") == 0;
        EXPECT_NE(found[0].text.find(cut ? "Unexpected end of data" : "Adler-32 does not match"), std::string::npos)
            << found[0].text;
        const std::vector<uint8_t> got = pxcore_testing::samples_of(page.image);
        ASSERT_EQ(got.size(), ours.size());
        // The change stays within its strip or tile's rows (the predictor carries it along its row).
        size_t differing = 0;
        for (size_t i = 0; i < got.size(); ++i) differing += got[i] != ours[i];
        if (std::strcmp(c.change, "trailer") == 0) {
            EXPECT_EQ(differing, 0u);
        } else {
            EXPECT_GT(differing, 0u);
            EXPECT_LE(differing, size_t{40} * 3 * 16);
        }
    }
    PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 0, 4);
}

}  // namespace
