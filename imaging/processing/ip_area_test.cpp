// Area statistics, area detection, red-eye and the hue table on small pages whose answers are
// known: a failing seed still belongs to its area, corners do not join, a tolerance of 0 takes
// equal pixels only, 1-bit pages are read as pixels, hostile arguments are refused.
#include "ip_area.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ip_arith.h"
#include "ip_histo.h"
#include "ip_testing.h"
#include "model/page_attributes.h"
#include "model/pixel_access.h"
#include "model/px_pixel.h"
#include "runtime/file_testing.h"

namespace {

using ip_test::image_ref;

// An 8-bit page of the given channels, samples row by row.
HIORRA page_of_samples(int64_t w, int64_t h, int32_t colorspace, int64_t channels, const std::vector<uint8_t>& v) {
    HIORRA image = ip_test::page(w, h, colorspace, std::vector<int64_t>(static_cast<std::size_t>(channels), 8), 1);
    for (int64_t y = 0; y < h; ++y)
        page_dib(image)->RowSegmentSet(0, y, w, v.data() + y * w * channels, w * channels, PX_PIXEL_UNPACKED);
    return image;
}

std::vector<uint8_t> mask_bits(const PXIPAreaResult& r) { return ip_test::bytes(r.mask); }

TEST(AreaStatistics, MinimumMaximumMeanAndCentre) {
    image_ref grey(page_of_samples(3, 2, PX_CS_GY, 1, {1, 2, 2, 9, 0, 7}));
    image_ref rgb(page_of_samples(2, 2, PX_CS_RGB, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}));
    image_ref bits(ip_test::page(9, 4, PX_CS_GY, {1}, 3));
    struct {
        HIORRA image;
        YT_RECT rect;
        uint32_t flags, statistic;
        std::vector<int64_t> expected;
    } cases[] = {
        {grey.h, {0, 0, 2, 0}, 0, 3, {1}},  // 5 / 3 truncated
        {grey.h, {0, 0, 2, 1}, 0, 1, {0}},
        {grey.h, {0, 0, 2, 1}, 0, 2, {9}},
        {grey.h, {0, 0, 1, 1}, 0, 4, {1}},  // the centre of 2 x 2 is its top-left pixel
        {rgb.h, {0, 0, 1, 1}, 7, 1, {10, 20, 30}},
        {rgb.h, {0, 0, 1, 1}, 7, 2, {100, 110, 120}},
        {rgb.h, {0, 0, 1, 1}, 7, 3, {55, 65, 75}},
        {rgb.h, {1, 0, 1, 1}, 2, 3, {0, 80, 0}},  // green alone
        {rgb.h, {-5, -5, 50, 50}, 7, 1, {10, 20, 30}},
    };
    for (const auto& c : cases) {
        PXPixel result;
        KR_error_clear();
        ASSERT_EQ(iPX_IP_area_info_get(c.image, &c.rect, &result, c.flags, c.statistic, 0), 0);
        ASSERT_EQ(result.ChannelCount(), std::ssize(c.expected));
        for (int64_t k = 0; k < result.ChannelCount(); ++k)
            EXPECT_EQ(result.ValueGet(k), c.expected[static_cast<std::size_t>(k)]) << c.statistic << " channel " << k;
    }
    // A 1-bit page is measured on its pixels, not its run lists.
    const auto pixels = ip_test::bytes(bits.h);
    int64_t ones = 0;
    for (const uint8_t p : pixels) ones += p;
    PXPixel sum;
    ASSERT_EQ(iPX_IP_area_info_get(bits.h, nullptr, &sum, 0, 2, 0), 0);
    EXPECT_EQ(sum.ValueGet(0), ones > 0 ? 1 : 0);
    // Refusals: no result, an unknown statistic.
    PXPixel r;
    KR_error_clear();
    EXPECT_EQ(iPX_IP_area_info_get(grey.h, nullptr, nullptr, 0, 1, 0), 1);
    EXPECT_EQ(ip_test::last_record().code, -3380);
    KR_error_clear();
    EXPECT_EQ(iPX_IP_area_info_get(grey.h, nullptr, &r, 0, 5, 0), 1);
    EXPECT_EQ(ip_test::last_record().code, -401);
}

int32_t dark(int64_t, int64_t, void*, const uint8_t* p) { return p[0] < 100 ? 0 : 1; }

TEST(AreaDetection, SeedsCornersAndTolerances) {
    // 0 dark, 9 light:
    //   9 0 0 9 9
    //   9 0 9 9 9
    //   9 9 0 0 9    (this pair touches the upper area only at a corner)
    //   9 9 9 9 0
    const std::vector<uint8_t> v = {200, 0,   0, 200, 200, 200, 0,   200, 200, 200,
                                    200, 200, 0, 0,   200, 200, 200, 200, 200, 0};
    image_ref image(page_of_samples(5, 4, PX_CS_GY, 1, v));
    PXIPAreaResult r{};
    KR_error_clear();
    ASSERT_EQ(iPX_IP_detect_area(image.h, 1, 0, nullptr, dark, nullptr, &r), 0);
    image_ref m1(r.mask);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(mask_bits(r), (std::vector<uint8_t>{1, 1, 1, 0}));
    // A light seed belongs to the area and takes its dark neighbours.
    ASSERT_EQ(iPX_IP_detect_area(image.h, 0, 0, nullptr, dark, nullptr, &r), 0);
    image_ref m2(r.mask);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(mask_bits(r), (std::vector<uint8_t>{1, 1, 1, 0, 1, 0}));
    // A single pixel.
    ASSERT_EQ(iPX_IP_detect_area(image.h, 4, 3, nullptr, dark, nullptr, &r), 0);
    image_ref m3(r.mask);
    EXPECT_EQ(r.left, 4);
    EXPECT_EQ(r.top, 3);
    EXPECT_EQ(mask_bits(r), std::vector<uint8_t>{1});
    // Tolerance 0: equal samples only; a wide tolerance: everything.
    ASSERT_EQ(iPX_IP_detect_area_with_threshold(image.h, 2, 2, 0, nullptr, &r), 0);
    image_ref m4(r.mask);
    EXPECT_EQ(mask_bits(r), (std::vector<uint8_t>{1, 1}));
    ASSERT_EQ(iPX_IP_detect_area_with_threshold(image.h, 2, 2, 0.8, nullptr, &r), 0);
    image_ref m5(r.mask);
    EXPECT_EQ(mask_bits(r), std::vector<uint8_t>(20, 1));
    // Signed 32-bit samples at the lowest value are equal to a seed there.
    image_ref low(ip_test::page(3, 1, PX_CS_GY, {32}, 1));
    page_dib(low.h)->IsSignedSet(1);
    const int32_t lowest[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    page_dib(low.h)->RowSegmentSet(0, 0, 3, lowest, sizeof(lowest), PX_PIXEL_UNPACKED);
    ASSERT_EQ(iPX_IP_detect_area_with_threshold(low.h, 0, 0, 0, nullptr, &r), 0);
    image_ref m6(r.mask);
    EXPECT_EQ(mask_bits(r), std::vector<uint8_t>(3, 1));

    // Refusals: no output, no test, a seed off the page, NaN, more than 16 channels.
    image_ref wide(ip_test::page(3, 3, PX_CS_GY, std::vector<int64_t>(17, 8), 1));
    const std::function<int32_t()> calls[] = {
        [&] { return iPX_IP_detect_area(image.h, 1, 1, nullptr, dark, nullptr, nullptr); },
        [&] { return iPX_IP_detect_area(image.h, 1, 1, nullptr, nullptr, nullptr, &r); },
        [&] { return iPX_IP_detect_area(image.h, 5, 1, nullptr, dark, nullptr, &r); },
        [&] { return iPX_IP_detect_area_with_threshold(image.h, 1, 1, std::nan(""), nullptr, &r); },
        [&] { return iPX_IP_detect_area_with_threshold(wide.h, 1, 1, 0.1, nullptr, &r); },
        [&] { return iPX_IP_detect_redeye_area(image.h, 1, 1, 1.0, nullptr, &r); },
    };
    const int64_t codes[] = {-3380, -3380, -401, -401, -401, -3210};
    for (std::size_t k = 0; k < std::size(calls); ++k) {
        KR_error_clear();
        EXPECT_EQ(calls[k](), 1) << k;
        EXPECT_EQ(ip_test::last_record().code, codes[k]) << k;
    }
}

TEST(RedEye, DetectionAndRemoval) {
    // A red eye with a white seed beside it, on a skin tone that is not red enough.
    const std::vector<uint8_t> v = {255, 255, 255, 220, 20, 30, 200, 30, 40, 200, 150, 120};
    image_ref image(page_of_samples(4, 1, PX_CS_RGB, 3, v));
    PXIPAreaResult r{};
    ASSERT_EQ(iPX_IP_detect_redeye_area(image.h, 0, 0, 1.5, nullptr, &r), 0);
    image_ref m(r.mask);
    EXPECT_EQ(mask_bits(r), (std::vector<uint8_t>{1, 1, 1}));
    // Strength 0 lowers red to T - T/8 and keeps green and blue; the skin stays.
    ASSERT_EQ(iPX_IP_remove_redeye(image.h, 1.5, 0, nullptr), 0);
    EXPECT_EQ(ip_test::bytes(image.h), (std::vector<uint8_t>{255, 255, 255, 66, 20, 30, 92, 30, 40, 200, 150, 120}));
    // Factor 0 takes every pixel: T = 0, red becomes o / 2 with o = red x s / 3.
    image_ref all(page_of_samples(2, 1, PX_CS_RGB, 3, {90, 10, 20, 240, 0, 0}));
    ASSERT_EQ(iPX_IP_remove_redeye(all.h, 0, 1, nullptr), 0);
    EXPECT_EQ(ip_test::bytes(all.h), (std::vector<uint8_t>{15, 55, 50, 40, 120, 80}));
    KR_error_clear();
    EXPECT_EQ(iPX_IP_remove_redeye(all.h, INFINITY, 1, nullptr), 1);
}

TEST(HueTable, TheSelectedHuesWrapAtTheCircle) {
    uint8_t outside[256], inside[256];
    ORb_IP_hue_range_table(350, 20, outside, inside, 0);
    for (int i = 0; i < 256; ++i) {
        const double hue = i * 360.0 / 255.0;
        const bool selected = hue >= 330 || hue <= 10;
        EXPECT_EQ(outside[i], selected ? 0 : 127) << i;
        EXPECT_EQ(inside[i], 127 - outside[i]);
    }
    // Smoothing over two entries each side softens the edges.
    ORb_IP_hue_range_table(180, 10, outside, inside, 2);
    EXPECT_EQ(outside[0], 127);
    EXPECT_EQ(outside[127], 0);
    EXPECT_GT(outside[120], 0);
    EXPECT_LT(outside[120], 127);
}

TEST(ProcessArea, OneBitPagesShowPixels) {
    image_ref bits(ip_test::page(13, 5, PX_CS_GY, {1}, 2));
    auto before = ip_test::bytes(bits.h);
    ASSERT_EQ(iPX_IP_process_area(
                  bits.h, nullptr, [](int64_t b, int64_t, void*, uint8_t* p) { *p = b == 1 ? *p ^ 1 : *p; }, nullptr),
              0);
    for (uint8_t& p : before) p ^= 1;
    EXPECT_EQ(ip_test::bytes(bits.h), before);
    KR_error_clear();
    EXPECT_EQ(iPX_IP_process_area(bits.h, nullptr, nullptr, nullptr), 1);
}

}  // namespace

// ---- signed samples against numpy ---------------------------------------------------------------

namespace {

std::string scratch_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("qvx-signed-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// Samples numpy drew for a signed grey page of `depth` bits (stored sign-extended, little-endian in
// the storage width), with numpy's minimum, maximum, mean truncated towards zero and histogram of
// (v + 2^(depth-1)) // divisor in `bins` bins.
struct numpy_page {
    std::vector<uint8_t> bytes;
    int64_t minimum = 0, maximum = 0, mean = 0;
    std::vector<uint32_t> histogram;
};

numpy_page numpy_signed(int64_t depth, int64_t w, int64_t h, int64_t divisor, int64_t bins) {
    const std::string raw = scratch_path("signed.raw"), facts = scratch_path("signed.txt");
    std::ostringstream py;
    py << "import numpy as np\n"
       << "d, w, h, div, bins = " << depth << ", " << w << ", " << h << ", " << divisor << ", " << bins << "\n"
       << "rng = np.random.default_rng(7 + d)\n"
       << "v = rng.integers(-(1 << (d - 1)), 1 << (d - 1), size=(h, w), endpoint=False)\n"
       << "v[0, 0] = -(1 << (d - 1)); v[0, 1] = (1 << (d - 1)) - 1; v[1, 0] = -1\n"
       << "v.astype(np.int8 if d <= 8 else np.int16).astype('<i' + ('1' if d <= 8 else '2')).tofile('" << raw << "')\n"
       << "hist = np.bincount((v.ravel() + (1 << (d - 1))) // div, minlength=bins)[:bins]\n"
       << "with open('" << facts << "', 'w') as f:\n"
       << "    print(int(v.min()), int(v.max()), int(np.trunc(v.sum() / v.size)), file=f)\n"
       << "    print(' '.join(str(int(x)) for x in hist), file=f)\n";
    const std::string script = scratch_path("signed.py");
    std::ofstream(script) << py.str();
    numpy_page out;
    if (std::system(("/usr/bin/python3 '" + script + "'").c_str()) != 0) return out;
    out.bytes = pxcore_testing::read_file(raw);
    std::ifstream in(facts);
    in >> out.minimum >> out.maximum >> out.mean;
    for (uint32_t x; in >> x;) out.histogram.push_back(x);
    std::remove(raw.c_str());
    std::remove(facts.c_str());
    std::remove(script.c_str());
    return out;
}

// Signed 8-, 12- and 16-bit grey pages: the area statistics and the deep-grey histogram take the
// samples as the numbers they stand for, as numpy does.
TEST(SignedSamples, AreaStatisticsAndHistogramAgainstNumpy) {
    struct row {
        int64_t depth, divisor;
    } rows[] = {{8, 1}, {8, 16}, {12, 1}, {12, 32}, {16, 1}, {16, 256}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.depth) + " bits, bins of " + std::to_string(r.divisor));
        const int64_t w = 37, h = 23, bins = (int64_t{1} << r.depth) / r.divisor;
        const numpy_page np = numpy_signed(r.depth, w, h, r.divisor, bins);
        ASSERT_EQ(std::ssize(np.bytes), w * h * (r.depth <= 8 ? 1 : 2));
        image_ref page(ip_test::page_with(w, h, PX_CS_GY, {r.depth}, np.bytes));
        ASSERT_EQ(iPX_image_is_signed_set(page.h, 1), 0);
        const int64_t expected[] = {np.minimum, np.maximum, np.mean};
        for (uint32_t statistic = 1; statistic <= 3; ++statistic) {
            PXPixel result;
            KR_error_clear();
            ASSERT_EQ(iPX_IP_area_info_get(page.h, nullptr, &result, 0, statistic, 0), 0);
            const int64_t bits = result.BytesPerSample() * 8;
            const int64_t raw = result.ValueGet(0), sign = int64_t{1} << (bits - 1);
            EXPECT_EQ((raw ^ sign) - sign, expected[statistic - 1]) << "statistic " << statistic;
        }
        std::vector<uint32_t> histogram(static_cast<size_t>(bins), 0);
        int32_t is_signed = 0, pixels = 0;
        ASSERT_EQ(ORb_IP_histo_tabulate_16g(page.h, nullptr, histogram.data(), static_cast<int32_t>(r.divisor),
                                            static_cast<uint32_t>(bins), &is_signed, &pixels),
                  0);
        EXPECT_EQ(is_signed, 1);
        EXPECT_EQ(pixels, w * h);
        EXPECT_EQ(histogram, np.histogram);
    }
}

}  // namespace

namespace {

// Pixel arithmetic of two signed grey pages against numpy's on the numbers: sums, differences,
// products and quotients (truncated towards zero, a zero divisor giving the end of the range on
// the dividend's side) held to the signed range, bits of the two's complement forms, and the
// recentring sum whose middle is 0.
TEST(SignedSamples, PixelArithmeticAgainstNumpy) {
    for (const int64_t depth : {8, 12, 16}) {
        SCOPED_TRACE(std::to_string(depth) + " bits");
        const int64_t w = 29, h = 11, unit = depth <= 8 ? 1 : 2;
        const std::string dir = scratch_path("arith");
        std::filesystem::create_directories(dir);
        std::ostringstream py;
        py << "import numpy as np\n"
           << "d, w, h, out = " << depth << ", " << w << ", " << h << ", '" << dir << "'\n"
           << "lo, hi = -(1 << (d - 1)), (1 << (d - 1)) - 1\n"
           << "rng = np.random.default_rng(11 + d)\n"
           << "t = rng.integers(lo, hi, size=(h, w), endpoint=True)\n"
           << "s = rng.integers(lo, hi, size=(h, w), endpoint=True)\n"
           << "s[0, :4] = 0; t[0, :4] = [5, -5, 0, lo]; s[1, :3] = [-1, 1, -1]; t[1, :3] = [lo, lo, hi]\n"
           << "kind = '<i1' if d <= 8 else '<i2'\n"
           << "def save(name, a): np.asarray(a, dtype=np.int64).astype(kind).tofile(out + '/' + name)\n"
           << "save('t', t); save('s', s)\n"
           << "clip = lambda a: np.clip(a, lo, hi)\n"
           << "q = np.where(s == 0, np.where(t > 0, hi, np.where(t < 0, lo, 0)),\n"
           << "             clip(np.trunc(t / np.where(s == 0, 1, s)).astype(np.int64)))\n"
           << "res = {1: clip(t + s), 2: clip(t - s), 3: clip(t * s), 4: q, 5: t & s, 6: t | s, 7: t ^ s,\n"
           << "       8: clip(t + s), 9: ~s, 10: s}\n"
           << "for k, a in res.items(): save('r%d' % k, a)\n";
        const std::string script = dir + "/make.py";
        std::ofstream(script) << py.str();
        ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "'").c_str()), 0);
        const auto t = pxcore_testing::read_file(dir + "/t"), s = pxcore_testing::read_file(dir + "/s");
        ASSERT_EQ(std::ssize(t), w * h * unit);
        for (int32_t code = 1; code <= 10; ++code) {
            SCOPED_TRACE("code " + std::to_string(code));
            image_ref target(ip_test::page_with(w, h, PX_CS_GY, {depth}, t));
            image_ref source(ip_test::page_with(w, h, PX_CS_GY, {depth}, s));
            ASSERT_EQ(iPX_image_is_signed_set(target.h, 1), 0);
            ASSERT_EQ(iPX_image_is_signed_set(source.h, 1), 0);
            KR_error_clear();
            ASSERT_EQ(iPX_IP_arithmetic(target.h, source.h, code), 0);
            const auto expected = pxcore_testing::read_file(dir + "/r" + std::to_string(code));
            const auto got = ip_test::bytes(target.h);
            ASSERT_EQ(got.size(), expected.size());
            int64_t wrong = 0, first = -1;
            for (std::size_t i = 0; i < got.size(); i += static_cast<std::size_t>(unit))
                if (std::memcmp(&got[i], &expected[i], static_cast<std::size_t>(unit)) != 0) {
                    ++wrong;
                    if (first < 0) first = static_cast<int64_t>(i) / unit;
                }
            EXPECT_EQ(wrong, 0) << "first at sample " << first;
        }
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
