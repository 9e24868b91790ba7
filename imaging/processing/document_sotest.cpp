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

// A numpy model of the deskew detector written from its definition, with OpenCV's 8-connected
// labelling for the components (a separate labeller, not ours): `make <png> W H count pitch
// degrees lines` draws lines of 10 x 14 blobs, `angle <page>` prints the angle the detector
// defines for the page (runs past the column limit dropped, the size filter, the coarse and fine
// Hough passes with their 16.16 tables, the peak or sum choice, the sparse-page test).
constexpr const char* kDeskewModel = R"PY(
import sys, math, cv2, numpy as np

def page(path, w, h, lines, count, pitch, degrees):
    p = np.full((h, w), 255, np.uint8)
    slope = math.tan(math.radians(degrees))
    for line in lines:
        for i in range(count):
            cx = 100 + i * pitch
            cy = int(round(line + (cx - w // 2) * slope))
            p[cy - 7:cy + 7, cx - 5:cx + 5] = 0
    cv2.imwrite(path, p)

def hough(centres, frm, to, step, W, H):
    frm = max(frm, 0.0); to = min(to, 180.0)
    n = int(abs(to - frm) / step)
    th = [(frm + j * step) * 0.017453292522222223 for j in range(n)]
    sines = np.array([int(math.sin(t) * 65536) for t in th], np.int64)
    cosines = np.array([int(math.cos(t) * 65536) for t in th], np.int64)
    D = int(math.sqrt(W * W + H * H)); B = D // 3 + 1
    k = int((B - 1) / (W + D) * 65536)
    votes = np.zeros((B, n), np.int64)
    for x, y in centres:
        r = (y * sines + x * cosines + W * 65536) >> 16
        b = np.clip((k * r + 32768) >> 16, 0, B - 1)
        votes[b, np.arange(n)] += 1
    # The first counter in bin order with the greatest value above 3.
    first = int(np.argmax(votes))
    peak = first % n if votes.flat[first] > 3 else n
    L = np.where(votes > 1, votes, 0).sum(0)
    s = int(np.argmax(L)) if L.max() > 0 else 0
    return frm + peak * step, frm + s * step

def angle(path):
    ink = (cv2.imread(path, cv2.IMREAD_GRAYSCALE) < 128).astype(np.uint8)
    H, W = ink.shape
    limit, rows = W - 1, H
    if H > 2 * W: rows = 2 * W
    if W > 2 * H: limit = min(W - 1, 2 * H)
    ink[rows:] = 0
    # Runs that start at or beyond the column limit are not read.
    for y in range(rows):
        r = ink[y]
        starts = np.flatnonzero(np.diff(np.concatenate(([0], r))) == 1)
        ends = np.flatnonzero(np.diff(np.concatenate((r, [0]))) == -1)
        for a, e in zip(starts, ends):
            if a >= limit: r[a:e + 1] = 0
    n, _, stats, _ = cv2.connectedComponentsWithStats(ink, connectivity=8)
    boxes = [(s[0], s[1], s[0] + s[2] - 1, s[1] + s[3] - 1) for s in stats[1:]]
    K0 = len(boxes)
    sized = []
    for x0, y0, x1, y1 in boxes:
        size = int(math.sqrt((x1 - x0) ** 2 + (y1 - y0) ** 2))
        if size > 0: sized.append((size, ((x0 + x1) >> 1, (y0 + y1) >> 1)))
    if not sized: return 0.0
    S = max(s for s, _ in sized)
    bins = S // 10 + 1
    hist = [0] * bins
    for s, _ in sized: hist[s // 10] += 1
    m, most = 1, -1
    for b in range(1, bins - 1):
        if hist[b] > most: most, m = hist[b], b
    M = 10 * (m + 1)
    centres = [c for s, c in sized if s >= 8 and s >= M >> 1 and s <= 2 * M]
    K = len(centres)
    if K == 0: return 0.0
    peak, total = hough(centres, 0, 180, 1, W, H)
    by_peak = abs(peak - total) >= 80 or K >= 30
    theta = peak if by_peak else total
    fpeak, ftotal = hough(centres, theta - 1, theta + 1, 0.05, W, H)
    a = 90 - (fpeak if by_peak else ftotal)
    g = math.atan(math.trunc(math.sqrt(W * H / K) + 0.5) / (2 * max(W, H))) * 57.29577950560105
    if g > 1 and g * 0.25 > abs(a) and K0 < 6800: a = 0.0
    if abs(a) <= 0.1: a = 0.0
    if abs(a) > 89: a = 0.0
    return a

if sys.argv[1] == 'make':
    w, h, count, pitch = (int(v) for v in sys.argv[3:7])
    page(sys.argv[2], w, h, [int(v) for v in sys.argv[8].split(',')], count, pitch, float(sys.argv[7]))
else:
    print('%.9f' % angle(sys.argv[2]))
)PY";

// Pages of under 30 components take the sum of the votes rather than the peak, unless the coarse
// peak and sum lie 80 degrees or more apart (the pages of two or three lines here): a single line
// takes the sum and lands off the truth by the detector's own measure (+3.90 for -2 degrees). On
// each page, and on a denser one that takes the peak, the library's angle equals the model's.
TEST_F(DocumentPeers, DeskewOfSparsePagesEqualsTheModel) {
    if (!run("/usr/bin/python3 -c 'import cv2, numpy'")) GTEST_SKIP() << "python3-opencv missing";
    const std::string model = dir.file("deskew_model.py");
    pxcore_testing::write_file(model, kDeskewModel, std::strlen(kDeskewModel));
    struct row {
        const char* what;
        const char* make;  // W H count pitch degrees lines
    };
    const row rows[] = {
        {"two lines of ten at 2 degrees", "1200 400 10 100 2.0 120,260"},
        {"two lines of ten at -4 degrees", "1200 400 10 100 -4.0 120,260"},
        {"three lines of eight at 1.5 degrees", "1000 500 8 110 1.5 100,220,340"},
        {"two lines of twelve at -2.5 degrees", "1600 700 12 120 -2.5 200,420"},
        {"one line of nine at 6 degrees", "1100 500 9 110 6.0 250"},
        {"one line of 22 at -2 degrees", "1800 900 22 75 -2.0 450"},
        {"one line of 28 at 2.5 degrees", "2000 1000 28 68 2.5 500"},
        {"one line of 22 at 3 degrees, 17 read (the column limit)", "2400 900 22 100 3.0 450"},
        {"five lines of nine at 3 degrees (the peak)", "1100 600 9 110 3.0 80,180,280,380,480"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string drawn = dir.file("sparse.png"), page = dir.file("sparse.pbm");
        ASSERT_TRUE(run("/usr/bin/python3 '" + model + "' make '" + drawn + "' " + r.make));
        ASSERT_TRUE(run("convert '" + drawn + "' -threshold 50% '" + page + "'"));
        double expected = 99;
        ASSERT_EQ(
            std::sscanf(output_of("/usr/bin/python3 '" + model + "' angle '" + page + "'").c_str(), "%lf", &expected),
            1);
        HIORRA image = nullptr;
        ASSERT_EQ(px.load(page.c_str(), &image), 0);
        double ours = 99;
        EXPECT_EQ(px.PX_IP_deskew_angle_find(image, &ours), 0);
        px.destroy(image);
        std::printf("%s: ours %+.3f, the model %+.3f\n", r.what, ours, expected);
        EXPECT_NEAR(ours, expected, 1e-9);
    }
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
            ASSERT_EQ(px.apply(photo, ours,
                               [&, &type = type](HIORRA i) { return px.PX_IP_edge_detection(i, nullptr, type); }),
                      0)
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
