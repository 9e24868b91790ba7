// cadkit-render --raster as a user runs it: a scanned A4 page in G4 and a palette PNG come back
// as PNGs that ImageMagick finds equal to the originals.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "cadkit/testing.h"
#include "svc_test_support.h"

namespace {

using cadkit::svc::testing::havePeers;
using cadkit::svc::testing::run;

long differing(const std::string& a, const std::string& b, const std::string& folder) {
    const std::string out = folder + "/compare.txt";
    // compare writes its figure on stderr and exits 1 when the images differ: the figure is read
    // back through a second, quiet run that prints it.
    if (!run("/usr/bin/convert",
             {a, b, "-compose", "difference", "-composite", "-threshold", "0", "-format", "%[fx:mean*w*h]", "info:"},
             out))
        return -1;
    return std::lround(std::stod(cadkit::svc::testing::readFile(out)));
}

TEST(RasterTool, ScannedG4PageAndPalettePngComeBackUnchanged) {
    if (!havePeers()) GTEST_SKIP() << "ImageMagick or libtiff-tools is missing";
    cadkit::testing::TestHost host;
    const std::string r = host.root();
    // An A4 page at 300 dpi with lines of text and a frame, as a scanner's bilevel page.
    ASSERT_TRUE(run("/usr/bin/convert", {"-size",
                                         "2480x3508",
                                         "xc:white",
                                         "-fill",
                                         "black",
                                         "-stroke",
                                         "black",
                                         "-draw",
                                         "rectangle 150,150 2330,3358",
                                         "-fill",
                                         "white",
                                         "-draw",
                                         "rectangle 160,160 2320,3348",
                                         "-fill",
                                         "black",
                                         "-pointsize",
                                         "60",
                                         "-draw",
                                         "text 300,400 'Scanned page, G4'",
                                         "-draw",
                                         "text 300,600 'The quick brown fox jumps over the lazy dog 0123456789'",
                                         "-monochrome",
                                         "-depth",
                                         "1",
                                         "-compress",
                                         "none",
                                         r + "/page-raw.tif"}));
    ASSERT_TRUE(run("/usr/bin/tiffcp", {"-c", "g4", r + "/page-raw.tif", r + "/page.tif"}));
    ASSERT_TRUE(run("/usr/bin/convert",
                    {"-seed", "3", "-size", "301x203", "plasma:", "-colors", "77", "PNG8:" + r + "/palette.png"}));
    for (const char* name : {"page.tif", "palette.png"}) {
        SCOPED_TRACE(name);
        const std::string in = r + "/" + name, out = r + "/" + name + ".out.png";
        ASSERT_TRUE(run(CADKIT_RENDER_PROGRAM, {"--raster", in, out}));
        EXPECT_EQ(differing(in, out, r), 0);
    }
    // A file it cannot read: exit 2, nothing written.
    cadkit::svc::testing::writeFile(r + "/bad.png", "\x89PNG\r\n\x1a\nnothing more");
    EXPECT_FALSE(run(CADKIT_RENDER_PROGRAM, {"--raster", r + "/bad.png", r + "/bad.out.png"}));
    EXPECT_FALSE(std::filesystem::exists(r + "/bad.out.png"));
}

}  // namespace
