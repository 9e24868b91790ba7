// Pseudocolour and channel entries through the finished libpxcore.so: python3-skimage's camera
// (8-bit grey) pseudocoloured and read back by numpy against the palette rule, and the astronaut
// separated into grey images and combined back against ImageMagick's -separate and -combine.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <filesystem>
#include <string>

#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using pxcore_testing::differing_pixels;
using pxcore_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::tool_available;

constexpr const char* kPhotos = "/usr/lib/python3/dist-packages/skimage/data/";

// The base class is constructed before these members, so its library handle is there when each
// pointer looks up its export by name.
struct api : pxcore_testing::pxcore_api {
// One name yields the member, its type and the looked-up string, so the three cannot disagree. The
// leading :: picks the header's function rather than the member of the same name being declared.
#define PSEUDO_EXPORT(name) decltype(&::name) name = lib.get<decltype(::name)>(#name)
    PSEUDO_EXPORT(PX_IP_pseudocolor_limits);
    PSEUDO_EXPORT(PX_IP_RGB_to_hue);
    PSEUDO_EXPORT(PX_IP_color_separate);
    PSEUDO_EXPORT(PX_IP_color_combine);
#undef PSEUDO_EXPORT
};

class PseudocolourPeers : public ::testing::Test {
protected:
    // A library that does not load fails the test before the skips are considered; a missing photo
    // set or ImageMagick only skips it.
    void SetUp() override {
        ASSERT_TRUE(px.lib.handle);
        if (!std::filesystem::exists(std::string(kPhotos) + "camera.png")) GTEST_SKIP() << "python3-skimage missing";
        if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    }
    api px;
    pxcore_testing::temp_dir dir{"pxpseudo"};
};

// Threshold 128 and count 50: levels 0 .. 50 take the low colour, 51 .. 127 stay grey, 128 .. 255
// take the high colour; numpy counts the pixels of our saved PNG that break the rule.
TEST_F(PseudocolourPeers, LimitsPaintTheCameraByItsLevels) {
    // The probe uses the same interpreter path as the check below, so a skip here says that the
    // check itself could not run.
    if (!run("/usr/bin/python3 -c 'import cv2'")) GTEST_SKIP() << "python3-opencv missing";
    const std::string source = std::string(kPhotos) + "camera.png", ours = dir.file("ours.png");
    const uint8_t low[3] = {255, 0, 0}, high[3] = {0, 0, 255};  // blue, red
    ASSERT_EQ(px.apply(source, ours, [&](HIORRA i) { return px.PX_IP_pseudocolor_limits(i, low, high, 50, 128); }), 0);
    // The levels are widened to int because a uint8 difference would wrap: 0 - 255 would give 1.
    // Taking the maximum over the channels counts a wrong pixel once, however many of its channels
    // differ. The palette bytes need no swap, since cv2 also keeps blue first.
    const std::string check =
        "/usr/bin/python3 -c \"import cv2, numpy as np\n"
        "g = cv2.imread('" +
        source + "', cv2.IMREAD_GRAYSCALE).astype(int)\n" + "o = cv2.imread('" + ours +
        "', cv2.IMREAD_COLOR).astype(int)\n"
        "want = np.stack([g, g, g], -1)\n"
        "want[g <= 50] = [255, 0, 0]\n"
        "want[g >= 128] = [0, 0, 255]\n"
        "print(int((np.abs(o - want).max(-1) > 0).sum()), int((g <= 50).sum()), int((g >= 128).sum()))\"";
    // A Python error message does not parse as three numbers, so a check that broke down stops
    // here instead of passing as zero wrong pixels.
    int wrong = -1, lows = 0, highs = 0;
    ASSERT_EQ(std::sscanf(output_of(check).c_str(), "%d %d %d", &wrong, &lows, &highs), 3);
    EXPECT_EQ(wrong, 0);
    // Without enough pixels in both painted ranges, zero wrong pixels would prove little about the
    // two colours.
    EXPECT_GT(lows, 1000);
    EXPECT_GT(highs, 1000);
}

TEST_F(PseudocolourPeers, SeparationAndCombinationEqualImageMagick) {
    const std::string source = std::string(kPhotos) + "astronaut.png";
    HIORRA image = nullptr;
    ASSERT_EQ(px.load(source.c_str(), &image), 0);
    HIORRA channel[3] = {};
    ASSERT_EQ(px.PX_IP_color_separate(image, &channel[0], &channel[1], &channel[2], nullptr, 0), 0);
    // ImageMagick fills %d with the channel's index, giving theirs_0 to theirs_2 in the order red,
    // green, blue that the loop pairs with ours.
    ASSERT_TRUE(run("convert '" + source + "' -separate '" + dir.file("theirs_%d.png") + "'"));
    for (int c = 0; c < 3; ++c) {
        const std::string ours = dir.file("ours_" + std::to_string(c) + ".png");
        ASSERT_EQ(px.save(channel[c], ours.c_str(), 0), 0);
        EXPECT_EQ(differing_pixels(ours, dir.file("theirs_" + std::to_string(c) + ".png")), 0) << c;
    }
    HIORRA combined = nullptr;
    ASSERT_EQ(px.PX_IP_color_combine(&combined, channel[0], channel[1], channel[2], nullptr, 0), 0);
    const std::string ours = dir.file("combined.png"), theirs = dir.file("theirs_combined.png");
    ASSERT_EQ(px.save(combined, ours.c_str(), 0), 0);
    ASSERT_TRUE(run("convert '" + dir.file("theirs_0.png") + "' '" + dir.file("theirs_1.png") + "' '" +
                    dir.file("theirs_2.png") + "' -combine '" + theirs + "'"));
    EXPECT_EQ(differing_pixels(ours, theirs), 0);
    // Separating and combining must lose nothing, so the result has to equal the original photo
    // too, not just the peer's combination.
    EXPECT_EQ(differing_pixels(ours, source), 0);
    for (HIORRA h : {image, combined, channel[0], channel[1], channel[2]}) px.destroy(h);
}

TEST_F(PseudocolourPeers, HuesOfPrimaries) {
    // The bytes are blue first: {0, 0, 255} is pure red at hue 0, and pure blue comes out at 240.
    const struct {
        uint8_t bgr[3];
        double hue;
    } cases[] = {{{0, 0, 255}, 0}, {{0, 255, 0}, 120}, {{255, 0, 0}, 240}};
    for (const auto& c : cases) {
        // No hue is negative, so an output that was never written cannot match an expected value.
        double hue = -1;
        EXPECT_EQ(px.PX_IP_RGB_to_hue(c.bgr, &hue), 0);
        EXPECT_EQ(hue, c.hue);
    }
}

}  // namespace
