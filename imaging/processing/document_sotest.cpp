// Document filters through the finished libpxcore.so: 1-bit pages loaded with PX_load_file, the
// despeckle against ImageMagick's 3 x 3 median of the same page, deskew of rendered text pages
// against the known angles and against leptonica's skew finder, tilt fits against numpy, edge
// detection against skimage's Canny detector.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::tool_available;

constexpr const char* kPhotos = "/usr/lib/python3/dist-packages/skimage/data/";

struct api : pxcore_testing::pxcore_api {
#define DOC_EXPORT(name) decltype(&::name) name = lib.get<decltype(::name)>(#name)
    DOC_EXPORT(PX_IP_despeckle);
    DOC_EXPORT(PX_IP_median);
    DOC_EXPORT(PX_IP_deskew_angle_find);
    DOC_EXPORT(PX_IP_deskew_auto);
    DOC_EXPORT(PX_IP_find_tilt);
    DOC_EXPORT(PX_IP_remove_tilt);
    DOC_EXPORT(PX_IP_add_tilt);
    DOC_EXPORT(PX_IP_edge_detection);
#undef DOC_EXPORT
};

class DocumentPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(px.lib.handle);
        if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    }
    api px;
    pxcore_testing::temp_dir dir{"pxdocument"};
};

// A thresholded photo with salt and pepper: the despeckle (and any rank filter of a 1-bit page)
// equals ImageMagick's 3 x 3 median away from the one-pixel border.
TEST_F(DocumentPeers, DespeckleEqualsTheMedianOfTheUnpackedPage) {
    if (!std::filesystem::exists(std::string(kPhotos) + "camera.png")) GTEST_SKIP() << "python3-skimage missing";
    const std::string page = dir.file("page.pbm");
    ASSERT_TRUE(run(std::string("convert ") + kPhotos + "camera.png +noise Impulse -threshold 45% '" + page + "'"));
    const std::string b = dir.file("b.png"), shaved = dir.file("shaved.png");
    ASSERT_TRUE(run("convert '" + page + "' -statistic Median 3x3 -shave 1x1 '" + b + "'"));
    ASSERT_TRUE(run("convert '" + page + "' -shave 1x1 '" + shaved + "'"));
    const std::function<int32_t(HIORRA)> ours_of[] = {
        [&](HIORRA i) { return px.PX_IP_despeckle(i, nullptr); },
        [&](HIORRA i) { return px.PX_IP_median(i, nullptr, 5, 5); },
    };
    for (const auto& op : ours_of) {
        const std::string ours = dir.file("ours.png"), a = dir.file("a.png");
        ASSERT_EQ(px.apply(page, ours, op), 0);
        ASSERT_TRUE(run("convert '" + ours + "' -shave 1x1 '" + a + "'"));
        EXPECT_EQ(pxcore_testing::differing_pixels(a, b), 0);
        // The speckles were there to remove.
        EXPECT_GT(pxcore_testing::differing_pixels(a, shaved), 1000);
    }
}

#ifdef PXCORE_SKEW_PEER
// Leptonica's angle of a page (its sign is ours: the turn that straightens the page).
double peer_angle(const std::string& page) {
    const std::string said = output_of(std::string(PXCORE_SKEW_PEER) + " '" + page + "' 10");
    return std::stod(said);
}
#endif

// A text page rendered at 300 dpi, turned clockwise by ImageMagick by a known angle and made
// 1-bit: the angle found is the turn back, within 0.1 degree of the truth and of leptonica's;
// auto deskew leaves a page whose skew, measured again by both, is under 0.1 degree.
TEST_F(DocumentPeers, DeskewOfRenderedTextPages) {
    if (!tool_available("pango-view")) GTEST_SKIP() << "pango-view is not installed";
#ifndef PXCORE_SKEW_PEER
    GTEST_SKIP() << "libleptonica-dev is not installed";
#else
    const std::string text = dir.file("text.txt"), rendered = dir.file("page.png");
    {
        std::string words;
        const char* vocabulary[] = {"the",  "of",    "and",   "to",   "in",    "is",   "that", "for",   "it",
                                    "as",   "was",   "with",  "be",   "by",    "on",   "not",  "this",  "are",
                                    "from", "at",    "which", "but",  "have",  "they", "were", "there", "one",
                                    "all",  "their", "can",   "more", "would", "been", "when", "some",  "could"};
        uint32_t seed = 4;
        for (int paragraph = 0; paragraph < 14; ++paragraph) {
            for (int i = 0; i < 70; ++i) {
                seed = seed * 1103515245u + 12345u;
                words += vocabulary[(seed >> 16) % (sizeof(vocabulary) / sizeof(vocabulary[0]))];
                words += ' ';
            }
            words += ".\n\n";
        }
        pxcore_testing::write_file(text, words.data(), words.size());
    }
    ASSERT_TRUE(run("pango-view --font 'DejaVu Serif 10' --dpi 300 --width=500 --margin=40 --wrap=word -q -o '" +
                    rendered + "' '" + text + "'"));
    for (const double truth : {0.5, 3.0, -7.0}) {
        const std::string page = dir.file("skewed.pbm");
        ASSERT_TRUE(run("convert '" + rendered + "' -background white -rotate " + std::to_string(truth) +
                        " -threshold 50% '" + page + "'"));
        HIORRA image = nullptr;
        ASSERT_EQ(px.load(page.c_str(), &image), 0);
        double ours = 99;
        EXPECT_EQ(px.PX_IP_deskew_angle_find(image, &ours), 0);
        const double theirs = peer_angle(page);
        EXPECT_NEAR(ours, -truth, 0.1) << truth;
        EXPECT_NEAR(ours, theirs, 0.1) << truth;
        std::printf("turned by %+.1f: ours %+.3f, leptonica %+.3f\n", truth, ours, theirs);

        ASSERT_EQ(px.PX_IP_deskew_auto(image, 0.1, 0), 0) << truth;
        double again = 99;
        EXPECT_EQ(px.PX_IP_deskew_angle_find(image, &again), 0);
        EXPECT_LT(std::fabs(again), 0.1) << truth;
        const std::string upright = dir.file("upright.png");
        ASSERT_EQ(px.save(image, upright.c_str(), 0), 0);
        const double peer_again = peer_angle(upright);
        EXPECT_LT(std::fabs(peer_again), 0.1) << truth;
        std::printf("after auto deskew: ours %+.3f, leptonica %+.3f\n", again, peer_again);
        px.destroy(image);
    }
#endif
}

// The numpy side of the tilt test: `make <png>` writes a 16-bit grey plane with noise, `fit <png>`
// prints numpy's least-squares plane about the image's centre, `diff <png> <png>` the largest
// difference of two images.
constexpr const char* kTiltOracle = R"PY(
import sys, cv2, numpy as np
if sys.argv[1] == 'make':
    h, w = 190, 257
    i, j = np.mgrid[0:h, 0:w].astype(np.float64)
    rng = np.random.default_rng(5)
    v = 0.37 * (j - 128) - 0.81 * (i - 94.5) + 30000 + rng.normal(0, 40, (h, w))
    cv2.imwrite(sys.argv[2], np.clip(np.round(v), 0, 65535).astype(np.uint16))
elif sys.argv[1] == 'fit':
    im = cv2.imread(sys.argv[2], cv2.IMREAD_UNCHANGED).astype(np.float64)
    h, w = im.shape
    i, j = np.mgrid[0:h, 0:w].astype(np.float64)
    A = np.stack([(j - (w - 1) / 2).ravel(), (i - (h - 1) / 2).ravel(), np.ones(h * w)], 1)
    a, b, c = np.linalg.lstsq(A, im.ravel(), rcond=None)[0]
    print('%.12g %.12g %.12g' % (a, b, c))
else:
    x = cv2.imread(sys.argv[2], cv2.IMREAD_UNCHANGED).astype(np.float64)
    y = cv2.imread(sys.argv[3], cv2.IMREAD_UNCHANGED).astype(np.float64)
    print(int(np.abs(x - y).max()) if x.shape == y.shape else -1)
)PY";

// A plane with noise: the tilt found equals numpy's least squares to six digits; taking it off
// leaves a flat image; adding it back gives the source within 1.
TEST_F(DocumentPeers, TiltEqualsLeastSquares) {
    if (!run("/usr/bin/python3 -c 'import cv2, numpy'")) GTEST_SKIP() << "python3-opencv missing";
    const std::string oracle = dir.file("tilt.py"), source = dir.file("plane.png");
    pxcore_testing::write_file(oracle, kTiltOracle, std::strlen(kTiltOracle));
    const std::string py = "/usr/bin/python3 '" + oracle + "' ";
    ASSERT_TRUE(run(py + "make '" + source + "'"));
    double want[3] = {};
    ASSERT_EQ(std::sscanf(output_of(py + "fit '" + source + "'").c_str(), "%lf %lf %lf", &want[0], &want[1], &want[2]),
              3);
    HIORRA image = nullptr;
    ASSERT_EQ(px.load(source.c_str(), &image), 0);
    double a = 0, b = 0, c = 0;
    ASSERT_EQ(px.PX_IP_find_tilt(image, nullptr, &a, &b, &c), 0);
    EXPECT_NEAR(a, want[0], 1e-6 * std::fabs(want[0]));
    EXPECT_NEAR(b, want[1], 1e-6 * std::fabs(want[1]));
    EXPECT_NEAR(c, want[2], 1e-6 * std::fabs(want[2]));
    std::printf("tilt: ours %.9g %.9g %.9g, numpy %.9g %.9g %.9g\n", a, b, c, want[0], want[1], want[2]);

    ASSERT_EQ(px.PX_IP_remove_tilt(image, nullptr, 0), 0);
    const std::string flat = dir.file("flat.png"), back = dir.file("back.png");
    ASSERT_EQ(px.save(image, flat.c_str(), 0), 0);
    double left[3] = {};
    ASSERT_EQ(std::sscanf(output_of(py + "fit '" + flat + "'").c_str(), "%lf %lf %lf", &left[0], &left[1], &left[2]),
              3);
    EXPECT_LT(std::fabs(left[0]), 0.01);
    EXPECT_LT(std::fabs(left[1]), 0.01);
    ASSERT_EQ(px.PX_IP_add_tilt(image, nullptr, a, b), 0);
    ASSERT_EQ(px.save(image, back.c_str(), 0), 0);
    EXPECT_LE(std::stoi(output_of(py + "diff '" + source + "' '" + back + "'")), 1);
    px.destroy(image);
}

// Edge detection type 1 against skimage's Canny detector (its defaults) on grey photos: the share
// of Canny's edge pixels that have one of ours within one pixel.
TEST_F(DocumentPeers, EdgeDetectionFindsMostOfCannysEdges) {
    if (!std::filesystem::exists(std::string(kPhotos) + "camera.png")) GTEST_SKIP() << "python3-skimage missing";
    const std::string check = dir.file("canny.py");
    const char* script = R"PY(
import sys, numpy as np
from skimage import io, feature
from scipy import ndimage
src = io.imread(sys.argv[1])
ours = io.imread(sys.argv[2]) > 0
theirs = feature.canny(src)
near = ndimage.binary_dilation(ours, np.ones((3, 3), bool))
print('%.4f %d %d' % ((theirs & near).sum() / max(theirs.sum(), 1), theirs.sum(), ours.sum()))
)PY";
    pxcore_testing::write_file(check, script, std::strlen(script));
    const std::string grey = dir.file("astronaut_grey.png");
    ASSERT_TRUE(run(std::string("convert ") + kPhotos + "astronaut.png -colorspace Gray -depth 8 '" + grey + "'"));
    for (const std::string& photo : {std::string(kPhotos) + "camera.png", std::string(kPhotos) + "coins.png", grey}) {
        const std::string ours = dir.file("edges.png");
        ASSERT_EQ(px.apply(photo, ours, [&](HIORRA i) { return px.PX_IP_edge_detection(i, nullptr, 1); }), 0) << photo;
        double share = 0;
        long theirs = 0, mine = 0;
        ASSERT_EQ(std::sscanf(output_of("/usr/bin/python3 '" + check + "' '" + photo + "' '" + ours + "'").c_str(),
                              "%lf %ld %ld", &share, &theirs, &mine),
                  3)
            << photo;
        std::printf("%s: %.1f %% of %ld Canny edge pixels within one pixel of ours (%ld)\n", photo.c_str(), 100 * share,
                    theirs, mine);
        EXPECT_GT(theirs, 1000);
        // Measured 93 to 96 %, with about as many edge pixels as Canny's.
        EXPECT_GE(share, 0.85) << photo;
        EXPECT_LT(mine, 2 * theirs) << photo;
    }
}

// The hysteresis keeps only components of more than the detector's minimum size (5 pixels for
// type 1, 10 for types 2 and 3): OpenCV's 8-connected labelling of our edges finds none that small.
TEST_F(DocumentPeers, EdgeComponentsExceedTheMinimumSize) {
    if (!std::filesystem::exists(std::string(kPhotos) + "camera.png")) GTEST_SKIP() << "python3-skimage missing";
    if (!run("/usr/bin/python3 -c 'import cv2'")) GTEST_SKIP() << "python3-opencv missing";
    const std::string check = dir.file("components.py");
    const char* script = R"PY(
import sys, cv2
edges = cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)
n, labels, stats, _ = cv2.connectedComponentsWithStats((edges > 0).astype('uint8'), connectivity=8)
areas = stats[1:, cv2.CC_STAT_AREA]
print('%d %d' % (n - 1, areas.min() if len(areas) else 0))
)PY";
    pxcore_testing::write_file(check, script, std::strlen(script));
    const std::pair<int32_t, long> types[] = {{1, 5}, {2, 10}, {3, 10}};
    for (const std::string& photo : {std::string(kPhotos) + "camera.png", std::string(kPhotos) + "coins.png"}) {
        for (const auto& [type, minimum] : types) {
            const std::string ours = dir.file("edges.png");
            ASSERT_EQ(px.apply(photo, ours, [&](HIORRA i) { return px.PX_IP_edge_detection(i, nullptr, type); }), 0)
                << photo;
            long components = 0, smallest = 0;
            ASSERT_EQ(std::sscanf(output_of("/usr/bin/python3 '" + check + "' '" + ours + "'").c_str(), "%ld %ld",
                                  &components, &smallest),
                      2)
                << photo;
            std::printf("%s type %d: %ld components, the smallest of %ld pixels\n", photo.c_str(), type, components,
                        smallest);
            EXPECT_GT(components, 10) << photo << " type " << type;
            EXPECT_GT(smallest, minimum) << photo << " type " << type;
        }
    }
}

}  // namespace
