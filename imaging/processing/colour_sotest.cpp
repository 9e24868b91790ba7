// Whole-image colour changes through the finished libpxcore.so against ImageMagick and netpbm: a
// photo loaded with PX_load_file is turned grey, reduced to two colours, swapped and promoted,
// saved as BMP and compared with the peer's result on the same file.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::tool_available;

// The file's pixels as 8-bit samples of the given ImageMagick raw form (gray, rgb).
std::string samples(const std::string& file, const char* form) {
    // Raw gray or rgb output has no header, so the string holds one byte per sample: width *
    // height bytes for gray, three times that for rgb. Forcing depth 8 lets a 1-bit file and an
    // 8-bit file be compared byte by byte.
    return output_of("convert '" + file + "' -depth 8 " + form + ":-");
}

// The base class is constructed before these members, so its lib is ready when their initialisers
// look the exports up. decltype takes each signature from the public header without evaluating the
// name, so the test itself needs no link to these functions.
struct api : pxcore_testing::pxcore_api {
    decltype(&PX_IP_convert_to_gray) grey = lib.get<decltype(PX_IP_convert_to_gray)>("PX_IP_convert_to_gray");
    decltype(&PX_IP_color_promote) promote = lib.get<decltype(PX_IP_color_promote)>("PX_IP_color_promote");
    decltype(&PX_IP_swap_red_blue) swap = lib.get<decltype(PX_IP_swap_red_blue)>("PX_IP_swap_red_blue");
    decltype(&PX_IP_color_reduce_to_bitonal) bitonal =
        lib.get<decltype(PX_IP_color_reduce_to_bitonal)>("PX_IP_color_reduce_to_bitonal");
};

// googletest builds a fresh fixture for each test, so each one gets its own library object,
// temporary directory and set of three source images.
class ColourPeers : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because each input below is made with convert. A skip or a fatal failure in
        // SetUp also keeps the test body from running.
        if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
        ASSERT_TRUE(px.lib.handle);
        photo = dir.file("photo.png");
        ASSERT_TRUE(run("convert rose: -resize 400% '" + photo + "'"));  // 280 x 184
        grey = dir.file("grey.png");
        ASSERT_TRUE(run("convert '" + photo + "' -grayscale Rec601Luma '" + grey + "'"));
        indexed = dir.file("indexed.png");
        // The PNG8 prefix forces a palette file, which gives the swap and promote tests an image
        // whose colours sit in a table and not in the pixels.
        ASSERT_TRUE(run("convert '" + photo + "' -colors 50 PNG8:'" + indexed + "'"));
    }
    api px;
    pxcore_testing::temp_dir dir{"pxcolour"};
    std::string photo, grey, indexed;
};

TEST_F(ColourPeers, GreyAgreesWithRec601Luma) {
    const std::string ours = dir.file("ours.bmp");
    ASSERT_EQ(px.apply(photo, ours, [&](HIORRA i) { return px.grey(i); }), 0);
    const std::string a = samples(ours, "gray"), b = samples(grey, "gray");
    ASSERT_EQ(a.size(), b.size());
    // Equal sizes alone would also hold for two empty outputs; the fixed count of 51520 samples
    // rules that out.
    ASSERT_EQ(a.size(), 280u * 184u);
    int worst = 0;
    // The samples pass through uint8_t because char may be signed: 128 against 127 would otherwise
    // read as -128 against 127, a difference of 255 and not 1.
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    EXPECT_LE(worst, 2);
    // Reading samples in gray form would hide leftover colour, so the type of the saved file is
    // checked as well.
    EXPECT_EQ(output_of("identify -format '%[type]' '" + ours + "'"), "Grayscale");
}

TEST_F(ColourPeers, ThresholdEqualsPamditherbwOnPhotosAndScans) {
    if (!tool_available("pamditherbw")) GTEST_SKIP() << "netpbm is not installed";
    // A grey photo and grey files of PngSuite: the level reaching the threshold becomes white.
    std::vector<std::string> sources{grey};
    for (const char* name : {"basn0g08.png", "basn2c08.png", "basn3p08.png", "f00n0g08.png"}) {
        const std::string src = std::string(QVX_TESTDATA_DIR "/pngsuite/") + name;
        // Opening the file only tests that it exists. A missing PngSuite image is passed over, and
        // the grey photo keeps the list from being empty.
        if (std::FILE* f = std::fopen(src.c_str(), "rb")) {
            std::fclose(f);
            const std::string g = dir.file(std::string("g_") + name);
            ASSERT_TRUE(run("convert '" + src + "' -grayscale Rec601Luma -depth 8 '" + g + "'"));
            sources.push_back(g);
        }
    }
    for (const std::string& src : sources) {
        for (uint32_t t : {1u, 64u, 128u, 200u, 255u}) {
            const std::string ours = dir.file("ours.bmp"), pgm = dir.file("in.pgm"), theirs = dir.file("theirs.pbm");
            ASSERT_EQ(px.apply(src, ours, [&](HIORRA i) { return px.bitonal(i, 0, t, 0, 0, 0); }), 0) << src;
            EXPECT_EQ(output_of("identify -format '%z' '" + ours + "'"), "1") << src << " is not 1-bit";
            // The peer reads netpbm formats, and depth 8 gives the file the 0 to 255 scale that
            // the division by 255 below relies on.
            ASSERT_TRUE(run("convert '" + src + "' -depth 8 '" + pgm + "'"));
            char value[32];
            // The peer takes its threshold as a fraction of full scale. Half a level below t puts
            // the cut between two sample values: for t = 128 it is 0.500000, so 127 (0.498) turns
            // black and 128 (0.502) turns white.
            std::snprintf(value, sizeof value, "%.6f", (t - 0.5) / 255.0);
            ASSERT_EQ(std::system(("pamditherbw -threshold -value " + std::string(value) + " '" + pgm + "' > '" +
                                   theirs + "' 2>/dev/null")
                                      .c_str()),
                      0);
            const std::string a = samples(ours, "gray"), b = samples(theirs, "gray");
            ASSERT_EQ(a.size(), b.size()) << src;
            // Comparing inside EXPECT_TRUE keeps thousands of raw bytes out of the failure
            // message.
            EXPECT_TRUE(a == b) << src << " threshold " << t;
        }
    }
}

TEST_F(ColourPeers, SwapEqualsImageMagicksChannelSwap) {
    for (const std::string& src : {photo, indexed}) {
        const std::string ours = dir.file("ours.bmp"), theirs = dir.file("theirs.png");
        ASSERT_EQ(px.apply(src, ours, [&](HIORRA i) { return px.swap(i); }), 0);
        // Separating yields the red, green and blue planes as images 0, 1 and 2. Swapping 0 with 2
        // before combining turns a pixel (200, 100, 50) into (50, 100, 200).
        ASSERT_TRUE(run("convert '" + src + "' -separate -swap 0,2 -combine '" + theirs + "'"));
        EXPECT_TRUE(samples(ours, "rgb") == samples(theirs, "rgb")) << src;
    }
}

TEST_F(ColourPeers, PromotedGreyAndPaletteImagesKeepTheirPixels) {
    for (const std::string& src : {grey, indexed}) {
        for (int32_t type : {2, 3}) {
            const std::string ours = dir.file("ours.bmp");
            ASSERT_EQ(px.apply(src, ours, [&](HIORRA i) { return px.promote(i, type); }), 0);
            // Promotion must not alter any colour, so the source file itself is the reference and
            // no peer result is needed.
            EXPECT_TRUE(samples(ours, "rgb") == samples(src, "rgb")) << src << " type " << type;
            EXPECT_EQ(output_of("identify -format '%z' '" + ours + "'"), "8") << src << " type " << type;
        }
    }
}

}  // namespace
