// Neighbourhood filters, frames and the colour count through the finished libpxcore.so: photos
// (python3-skimage's camera and astronaut, and the astronaut in grey) loaded with PX_load_file,
// filtered through the exports, saved as PNG and compared with OpenCV's filters of the same photo
// away from a border of the window's size; 1-bit pages against ImageMagick's morphology, frames
// against its border and the colour count against its unique-colour count.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::tool_available;

// An absolute path, so the interpreter that SetUp checks for cv2 is the same one that later runs
// the oracle, whatever the search path says.
constexpr const char* kPython = "/usr/bin/python3";
// File names are appended directly, so the trailing slash is needed.
constexpr const char* kPhotos = "/usr/lib/python3/dist-packages/skimage/data/";

// The OpenCV side: `oracle.py <operation> <arguments> <source> <ours> <margin>` prints the largest
// difference between our result and OpenCV's over the part of the image at least margin pixels
// from its border (-1 when the sizes differ).
constexpr const char* kOracle = R"PY(
import sys, cv2, numpy as np
op, args = sys.argv[1], sys.argv[2].split(',')
src = cv2.imread(sys.argv[3], cv2.IMREAD_UNCHANGED)
ours = cv2.imread(sys.argv[4], cv2.IMREAD_UNCHANGED)
m = int(sys.argv[5])
cv2.setNumThreads(1)
b = cv2.BORDER_REFLECT_101
f = src.astype(np.float64)
def grad(kx, ky, scale):
    gx = cv2.filter2D(f, cv2.CV_64F, np.array(kx, np.float64), borderType=b)
    gy = cv2.filter2D(f, cv2.CV_64F, np.array(ky, np.float64), borderType=b)
    return np.minimum(np.floor(np.sqrt((gx * gx + gy * gy) * scale) + 1e-9), 255)
if op == 'median':
    ref = cv2.medianBlur(src, int(args[0]))
elif op in ('erode', 'dilate'):
    k = np.ones((int(args[1]), int(args[0])), np.uint8)
    ref = (cv2.erode if op == 'erode' else cv2.dilate)(src, k, borderType=b)
elif op == 'conv':
    w, h = int(args[0]), int(args[1])
    k = np.array([float(v) for v in args[2:]], np.float64).reshape(h, w)
    ref = cv2.filter2D(src, -1, k, borderType=b)
elif op == 'gauss':
    s = float(args[0]); n = int(s * 3 + 0.5)
    ref = np.trunc(cv2.GaussianBlur(f, (2 * n + 1, 2 * n + 1), s, borderType=b))
elif op == 'gauss_rounded':
    s = float(args[0]); n = int(s * 3 + 0.5)
    ref = np.round(cv2.GaussianBlur(f, (2 * n + 1, 2 * n + 1), s, borderType=b))
elif op == 'gauss8':
    s = float(args[0]); n = int(s * 3 + 0.5)
    ref = cv2.GaussianBlur(src, (2 * n + 1, 2 * n + 1), s, borderType=b)
elif op == 'unsharp':
    s, amount, threshold = float(args[0]), int(args[1]), int(args[2]); n = int(s * 3 + 0.5)
    g = np.trunc(cv2.GaussianBlur(f, (2 * n + 1, 2 * n + 1), s, borderType=b))
    d = np.trunc((f - g) * amount / 100)
    r = np.where(np.abs(d) < threshold, f, np.where(d >= threshold, f + d - threshold, f + d + threshold))
    ref = np.clip(r, 0, 255)
elif op == 'sobel':
    ref = grad([[-1, 0, 1], [-2, 0, 2], [-1, 0, 1]], [[-1, -2, -1], [0, 0, 0], [1, 2, 1]], 1 / 16)
elif op == 'prewitt':
    ref = grad([[-1, 0, 1], [-1, 0, 1], [-1, 0, 1]], [[-1, -1, -1], [0, 0, 0], [1, 1, 1]], 1 / 9)
elif op == 'roberts':
    ref = grad([[-1, 0, 0], [0, 1, 0], [0, 0, 0]], [[0, 1, 0], [-1, 0, 0], [0, 0, 0]], 1)
if ref.shape != ours.shape:
    print(-1)
else:
    a, r = ours.astype(np.float64), ref.astype(np.float64)
    print(int(np.abs(a[m:-m, m:-m] - r[m:-m, m:-m]).max()))
)PY";

// Gathers the exports under test as function pointers looked up in the loaded library. The
// initialisers run when the fixture is constructed, after the base class that provides lib and
// before SetUp checks its handle.
struct api : pxcore_testing::pxcore_api {
// Each member takes its type from the header's declaration and its symbol from the same word
// turned into a string, so the two cannot drift apart. The member hides the global function of
// that name, which is why the macro writes ::name.
#define FILTER_EXPORT(name) decltype(&::name) name = lib.get<decltype(::name)>(#name)
    FILTER_EXPORT(PX_IP_median);
    FILTER_EXPORT(PX_IP_minimum);
    FILTER_EXPORT(PX_IP_maximum);
    FILTER_EXPORT(PX_IP_convolve_matrix);
    FILTER_EXPORT(PX_IP_gaussian_blur);
    FILTER_EXPORT(PX_IP_unsharp_mask);
    FILTER_EXPORT(PX_IP_edge_map);
    FILTER_EXPORT(PX_IP_erode);
    FILTER_EXPORT(PX_IP_dilate);
    FILTER_EXPORT(PX_IP_open);
    FILTER_EXPORT(PX_IP_close);
    FILTER_EXPORT(PX_IP_draw_frame);
    FILTER_EXPORT(PX_IP_color_count_get);
#undef FILTER_EXPORT
};

// GoogleTest builds a new fixture for each test, so each one has its own temporary directory,
// script and grey photo.
class FilterPeers : public ::testing::Test {
protected:
    void SetUp() override {
        // A library that does not load fails the test, whereas missing photos or tools below
        // merely skip it.
        ASSERT_TRUE(px.lib.handle);
        if (!std::filesystem::exists(std::string(kPhotos) + "camera.png")) GTEST_SKIP() << "python3-skimage missing";
        if (!run(std::string(kPython) + " -c 'import cv2'")) GTEST_SKIP() << "python3-opencv missing";
        if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
        oracle = dir.file("oracle.py");
        FILE* f = std::fopen(oracle.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(kOracle, f);
        // Closing flushes the buffered text; Python would otherwise possibly read an incomplete
        // script.
        std::fclose(f);
        const std::string grey = dir.file("astronaut_grey.png");
        ASSERT_TRUE(run(std::string(kPython) + " -c \"import cv2; cv2.imwrite('" + grey +
                        "', cv2.cvtColor(cv2.imread('" + kPhotos + "astronaut.png'), cv2.COLOR_BGR2GRAY))\""));
        // The tests rely on this order: index 0 is the camera photo, 1 the colour astronaut, 2 its
        // grey copy.
        photos = {std::string(kPhotos) + "camera.png", std::string(kPhotos) + "astronaut.png", grey};
    }

    // Our filter of the photo against OpenCV's: the largest difference away from the margin.
    int difference(const std::string& photo, const std::function<int32_t(HIORRA)>& ours, const std::string& op,
                   const std::string& args, int margin) {
        const std::string out = dir.file("ours.png");
        const int32_t status = px.apply(photo, out, ours);
        EXPECT_EQ(status, 0) << op << " " << args;
        // A separate code from the oracle's -1. Both are negative, so tests that allow a tolerance
        // must also check that the result is at least 0, as -2 would pass an upper limit of 1.
        if (status != 0) return -2;
        const std::string said = output_of(std::string(kPython) + " '" + oracle + "' " + op + " '" + args + "' '" +
                                           photo + "' '" + out + "' " + std::to_string(margin));
        try {
            // If the script fails and prints no number, stoi throws, and the handler reports the
            // text received instead of ending the test run.
            return std::stoi(said);
        } catch (...) {
            ADD_FAILURE() << said;
            return -2;
        }
    }

    api px;
    pxcore_testing::temp_dir dir{"pxfilter"};
    std::string oracle;
    std::vector<std::string> photos;
};

TEST_F(FilterPeers, RankFiltersEqualMedianBlurErodeAndDilate) {
    struct Case {
        const char* op;
        int64_t w, h;
    };
    // The 7x3 and 5x9 windows are there to expose exchanged width and height, which square windows
    // would not.
    const Case cases[] = {{"median", 3, 3}, {"median", 5, 5}, {"erode", 3, 3},
                          {"erode", 7, 3},  {"dilate", 3, 3}, {"dilate", 5, 9}};
    for (const std::string& photo : photos) {
        for (const Case& c : cases) {
            const std::string op = c.op;
            const auto ours = [&](HIORRA i) {
                if (op == "median") return px.PX_IP_median(i, nullptr, c.w, c.h);
                return (op == "erode" ? px.PX_IP_minimum : px.PX_IP_maximum)(i, nullptr, c.w, c.h);
            };
            // Half the longer side plus one: 7x3 gives 4 and 5x9 gives 5. This leaves out the
            // pixels whose window crosses the edge. It must not be 0, because the oracle's slice
            // [m:-m] would then be empty.
            const int margin = static_cast<int>(std::max(c.w, c.h) / 2 + 1);
            EXPECT_EQ(difference(photo, ours, op, std::to_string(c.w) + "," + std::to_string(c.h), margin), 0)
                << op << " " << c.w << "x" << c.h << " on " << photo;
        }
    }
}

TEST_F(FilterPeers, IntegerConvolutionEqualsFilter2D) {
    struct Case {
        int64_t w, h;
        std::vector<int64_t> k;
    };
    // The first and last kernels sum to 1 and the middle two to 0. The second and fourth are not
    // symmetric from top to bottom, so a flipped matrix would show, and 5x3 and 1x5 would reveal
    // exchanged dimensions.
    const Case cases[] = {
        {3, 3, {0, -1, 0, -1, 5, -1, 0, -1, 0}},
        {3, 3, {1, 2, 1, 0, 0, 0, -1, -2, -1}},
        {5, 3, {1, 0, -2, 0, 1, 2, 0, -4, 0, 2, 1, 0, -2, 0, 1}},
        {1, 5, {-1, 2, 1, 2, -3}},
    };
    for (const std::string& photo : photos) {
        for (const Case& c : cases) {
            // Builds what the oracle splits at the commas: width, height, then the values row by
            // row, such as 3,3,0,-1,0 and so on.
            std::string args = std::to_string(c.w) + "," + std::to_string(c.h);
            for (int64_t v : c.k) args += "," + std::to_string(v);
            const auto ours = [&](HIORRA i) {
                return px.PX_IP_convolve_matrix(i, nullptr, c.k.data(), c.w, c.h, 1.0, 0, 0, 0);
            };
            EXPECT_EQ(difference(photo, ours, "conv", args, static_cast<int>(std::max(c.w, c.h) / 2 + 1)), 0)
                << args << " on " << photo;
        }
    }
}

// The Gaussian weights are integers totalling 1000 on each axis and the sums are truncated: within 1
// of OpenCV's blur computed in double precision and truncated likewise. Rounded instead, and OpenCV's
// own 8-bit blur (fixed-point weights of its own), differ by up to 2 in a few pixels; printed, not
// held. Unsharp masking scales the difference
// from the blur by the amount: within 1 at 100 %, within 2 at 150 %.
TEST_F(FilterPeers, GaussianBlurAndUnsharpMaskAgreeWithGaussianBlur) {
    for (const std::string& photo : photos) {
        for (const double sigma : {0.8, 2.0, 3.5}) {
            // The same radius as the oracle's n, plus one: sigma 0.8 gives 3, 2.0 gives 7 and 3.5
            // gives 12.
            const int margin = static_cast<int>(sigma * 3 + 0.5) + 1;
            const auto blur = [&](HIORRA i) { return px.PX_IP_gaussian_blur(i, nullptr, sigma); };
            const int exact = difference(photo, blur, "gauss", std::to_string(sigma), margin);
            // Rejects the negative failure codes, which the upper limit on the next line would
            // accept.
            EXPECT_GE(exact, 0);
            EXPECT_LE(exact, 1) << "blur " << sigma << " on " << photo;
            // The two extra comparisons run the filter again inside the argument list. Their order
            // is unspecified, but each reads its own output before returning, so sharing ours.png
            // does no harm.
            std::printf("blur %.1f on %s: %d from the truncated, %d from the rounded, %d from the 8-bit blur\n", sigma,
                        photo.c_str(), exact, difference(photo, blur, "gauss_rounded", std::to_string(sigma), margin),
                        difference(photo, blur, "gauss8", std::to_string(sigma), margin));
            // The first pair fixes the element type, to which the second is converted. Amount is a
            // percentage.
            for (const auto& [amount, tolerance] : {std::pair{100, 1}, {150, 2}}) {
                // Example at 150 % with threshold 4: a pixel of 100 whose blur is 90 gets 15 added
                // and 4 taken off, 111. A blur of 91 gives 13.5, cut to 13, and 109, so one step
                // in the blur can become two.
                const int sharp = difference(
                    photo,
                    [&, &amount = amount](HIORRA i) { return px.PX_IP_unsharp_mask(i, nullptr, sigma, amount, 4, 0); },
                    "unsharp", std::to_string(sigma) + "," + std::to_string(amount) + ",4", margin);
                EXPECT_GE(sharp, 0);
                EXPECT_LE(sharp, tolerance) << "unsharp " << sigma << " " << amount << " on " << photo;
            }
        }
    }
}

TEST_F(FilterPeers, GradientMapsAgreeWithFilter2D) {
    // The edge map's type codes paired with the oracle's names. The oracle scales the squared
    // gradients so that a step of 90 between the left and right columns gives 90 for both Prewitt
    // (270 / 3) and Sobel (360 / 4).
    const std::pair<int32_t, const char*> types[] = {{1, "prewitt"}, {2, "roberts"}, {3, "sobel"}};
    for (const std::string& photo : photos) {
        for (const auto& [type, op] : types) {
            // The oracle ignores the "0" for these operations, but the argument keeps its place on
            // the command line. The margin of 2 is half a 3x3 window plus one.
            const int d = difference(
                photo, [&, t = type](HIORRA i) { return px.PX_IP_edge_map(i, nullptr, t); }, op, "0", 2);
            EXPECT_GE(d, 0);
            EXPECT_LE(d, 1) << op << " on " << photo;
        }
    }
}

// 1-bit pages load as run-ends pages whose pixel value 1 is black ink: erosion shrinks the ink, so
// it is ImageMagick's dilation (which grows white), and opening is its closing.
TEST_F(FilterPeers, BinaryMorphologyEqualsImageMagick) {
    const std::string page = dir.file("page.pbm");
    ASSERT_TRUE(run("convert '" + photos[0] + "' -threshold 45% '" + page + "'"));
    // A full 3x3 matrix, matching the size 3 passed below. The stored lambdas refer to it by
    // reference, so it has to outlive the cases.
    const int64_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    struct Case {
        const char* magick;
        std::function<int32_t(HIORRA)> ours;
    };
    // Ink and white trade places in the pairing: our opening erodes ink and then dilates it, which
    // for ImageMagick is dilating white and then eroding it, its Close.
    const Case cases[] = {
        {"Dilate", [&](HIORRA i) { return px.PX_IP_erode(i, nullptr, ones, 3); }},
        {"Erode", [&](HIORRA i) { return px.PX_IP_dilate(i, nullptr, ones, 3); }},
        {"Close", [&](HIORRA i) { return px.PX_IP_open(i, nullptr, ones, 3); }},
        {"Open", [&](HIORRA i) { return px.PX_IP_close(i, nullptr, ones, 3); }},
    };
    for (const Case& c : cases) {
        const std::string ours = dir.file("ours.png"), theirs = dir.file("theirs.png");
        ASSERT_EQ(px.apply(page, ours, c.ours), 0) << c.magick;
        // Square:1 has radius 1, hence the same 3x3 neighbourhood as the matrix of ones.
        ASSERT_TRUE(run("convert '" + page + "' -morphology " + c.magick + " Square:1 '" + theirs + "'"));
        const std::string a = dir.file("a.png"), b = dir.file("b.png");
        // Opening and closing make two 3x3 passes, so the edge can influence pixels up to two
        // deep. Shaving three from each side of both results keeps border handling out of the
        // comparison.
        ASSERT_TRUE(run("convert '" + ours + "' -shave 3x3 '" + a + "'"));
        ASSERT_TRUE(run("convert '" + theirs + "' -shave 3x3 '" + b + "'"));
        EXPECT_EQ(pxcore_testing::differing_pixels(a, b), 0) << c.magick;
    }
}

TEST_F(FilterPeers, FramesEqualImageMagickBorders) {
    const uint8_t colour[3] = {40, 90, 200};  // blue first: rgb(200,90,40)
    for (const int32_t mode : {1, 0}) {
        const std::string ours = dir.file("framed.png"), theirs = dir.file("border.png");
        ASSERT_EQ(px.apply(photos[1], ours, [&](HIORRA i) { return px.PX_IP_draw_frame(i, 6, mode, colour); }), 0);
        // For mode 0 the reference first loses 6 pixels on each side and then gets the border: 512
        // - 12 + 12 = 512. For mode 1 the border is added to the whole photo, giving 524.
        ASSERT_TRUE(run("convert '" + photos[1] + "' " + (mode == 1 ? "" : "-shave 6x6 ") +
                        "-bordercolor 'rgb(200,90,40)' -border 6 '" + theirs + "'"));
        EXPECT_EQ(output_of("identify -format %wx%h '" + ours + "'"), mode == 1 ? "524x524" : "512x512");
        EXPECT_EQ(pxcore_testing::differing_pixels(ours, theirs), 0) << mode;
    }
}

TEST_F(FilterPeers, ColourCountEqualsIdentify) {
    const std::string palette = dir.file("palette.png"), deep = dir.file("deep.png");
    // A palette image of at most 77 colours, so the count is also tried on indexed pixels.
    ASSERT_TRUE(run("convert '" + photos[1] + "' -colors 77 -type Palette '" + palette + "'"));
    // Scaling and blurring at 16 bits yields values between the 8-bit levels, so a count that
    // dropped the low byte would come out too small.
    ASSERT_TRUE(run("convert '" + photos[0] + "' -depth 16 -evaluate multiply 0.9 -blur 0x2 '" + deep + "'"));
    for (const std::string& file : {photos[0], photos[1], photos[2], palette, deep}) {
        HIORRA image = nullptr;
        ASSERT_EQ(px.load(file.c_str(), &image), 0) << file;
        // Starts at -1, which no colour count can equal, so a call that writes nothing is caught
        // by the comparison.
        int64_t count = -1;
        EXPECT_EQ(px.PX_IP_color_count_get(image, nullptr, &count), 0);
        // Freed before the comparison, and the check above does not return on failure, so the
        // image is released even when the count call reports an error.
        px.destroy(image);
        EXPECT_EQ(std::to_string(count), output_of("identify -format %k '" + file + "'")) << file;
    }
}

}  // namespace
