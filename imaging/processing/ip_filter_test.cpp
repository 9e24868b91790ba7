// Neighbourhood filters, frame, drop shadow and colour count on small pages: each filter against a
// direct computation over the same mirrored neighbourhood at every sample width, the chosen values
// of the edge cases, refusals of hostile arguments with nothing allocated or changed, and stops that
// leave the image byte-identical.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "ip_filter.h"
#include "ip_testing.h"
#include "model/pixel_access.h"
#include "model/px_pixel.h"
#include "runtime/settings.h"

namespace {

using ip_test::image_ref;

// Describes a page's samples: depths holds one bit depth per channel, so its length is also the
// channel count.
struct form {
    int32_t colorspace;
    std::vector<int64_t> depths;
    bool is_signed = false;
};

// Gives the bytes one sample takes in the arrays exchanged with a page. Run-ends pages deliver one
// byte per pixel, whatever their storage bits say.
int64_t unit_of(const PXDIB* dib) { return dib->KindGet() == PX_DIB_KIND_RUNENDS ? 1 : dib->StorageBitsGet() / 8; }

// Every sample of the page (signed by its flag), row by row.
std::vector<int64_t> values(HIORRA image) {
    const PXDIB* dib = page_dib(image);
    const std::vector<uint8_t> b = ip_test::bytes(image);
    const int64_t unit = unit_of(dib);
    std::vector<int64_t> out;
    // Samples are assembled low byte first. Sign extension is done for two-byte samples only:
    // 0xFFFF reads as -1 on a signed page and as 65535 on an unsigned one.
    for (std::size_t i = 0; i + unit <= b.size(); i += static_cast<std::size_t>(unit)) {
        uint64_t v = 0;
        for (int64_t k = 0; k < unit; ++k) v |= uint64_t{b[i + static_cast<std::size_t>(k)]} << (8 * k);
        int64_t s = static_cast<int64_t>(v);
        if (dib->IsSignedGet() && unit == 2) s = static_cast<int16_t>(v);
        out.push_back(s);
    }
    return out;
}

// A page of the given samples (row by row, every channel).
HIORRA make(int64_t w, int64_t h, const form& f, const std::vector<int64_t>& s) {
    // s must hold w * h * channel count samples, interleaved by channel. The sign flag only
    // changes how the bytes are read, so setting it before the rows are written does not alter
    // them.
    HIORRA image = ip_test::page(w, h, f.colorspace, f.depths, 1);
    PXDIB* dib = page_dib(image);
    if (f.is_signed) iPX_image_is_signed_set(image, 1);
    const int64_t unit = unit_of(dib), n = std::ssize(f.depths);
    std::vector<uint8_t> row(static_cast<std::size_t>(w * n * unit));
    for (int64_t y = 0; y < h; ++y) {
        // The inverse of values(): each sample is cut into unit bytes, low byte first. Going
        // through uint64_t makes a negative sample its two's complement, so -2 in 16 bits becomes
        // FE FF.
        for (int64_t i = 0; i < w * n; ++i)
            for (int64_t k = 0; k < unit; ++k)
                row[static_cast<std::size_t>(i * unit + k)] =
                    static_cast<uint8_t>(static_cast<uint64_t>(s[static_cast<std::size_t>(y * w * n + i)]) >> (8 * k));
        dib->RowSegmentSet(0, y, w, row.data(), std::ssize(row), PX_PIXEL_UNPACKED);
    }
    return image;
}

// Random samples of the form (signed ones spread over the signed range).
HIORRA noise(int64_t w, int64_t h, const form& f, uint32_t seed) {
    // A fixed seed gives the same page on each run, so a failure can be reproduced from its
    // message.
    std::mt19937 rng(seed);
    std::vector<int64_t> s(static_cast<std::size_t>(w * h * std::ssize(f.depths)));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const int64_t d = f.depths[i % f.depths.size()];
        // A depth of 32 or more takes its maximum as a constant. The sum max + 1 is formed in 64
        // bits, so for 32 bits it is 2^32 and not 0.
        const uint64_t max = d >= 32 ? 0xFFFFFFFFull : (uint64_t{1} << d) - 1;
        s[i] = static_cast<int64_t>(rng() % (max + 1));
        // Shifts the range to be centred on zero: for 16 bits, 32768 is subtracted and the samples
        // run from -32768 to 32767.
        if (f.is_signed) s[i] -= static_cast<int64_t>(max / 2) + 1;
    }
    return make(w, h, f, s);
}

// The neighbourhood's sample at (x, y) over the whole image: columns mirrored without repeating the
// edge, rows above mirrored, rows below taken as row h - 2.
struct grid {
    // s is a copy of the page's samples. A grid taken before a filter runs therefore still holds
    // the source afterwards, when the page has changed.
    std::vector<int64_t> s;
    int64_t w, h, n;
    // On a 5-pixel row, x = -1 reads column 1 and x = 5 reads column 3. On 9 rows, y = 9 and y =
    // 10 both read row 7. Columns are reflected once only, so x must lie within w - 1 of the
    // image, and reading below it needs at least two rows.
    int64_t at(int64_t x, int64_t y, int64_t c) const {
        if (x < 0) x = -x;
        if (x >= w) x = 2 * (w - 1) - x;
        if (y < 0) y = -y;
        if (y >= h) y = h - 2;
        return s[static_cast<std::size_t>((y * w + x) * n + c)];
    }
};

grid grid_of(HIORRA image) {
    const PXDIB* dib = page_dib(image);
    return {values(image), dib->WidthGet(), dib->HeightGet(), dib->ChannelCount()};
}

// low and high give the limits a result is clamped to. Signed forms are taken as 16-bit, the only
// signed width these tests use.
int64_t low(const form& f) { return f.is_signed ? -32768 : 0; }
int64_t high(const form& f) {
    // The depth is rounded up to a storage width of 8, 16 or 32 bits, and the first channel speaks
    // for all of them.
    const int64_t d = f.depths[0] > 16 ? 32 : (f.depths[0] > 8 ? 16 : 8);
    return f.is_signed ? 32767 : (d == 32 ? 4294967295 : (int64_t{1} << d) - 1);
}

// The forms cover each sample width, the signed type, and pixels of one, three and four channels,
// so a mistake in the channel stride shows up as well as one in the sample type.
const form kForms[] = {
    {PX_CS_GY, {8}},        {PX_CS_RGB, {8, 8, 8}}, {PX_CS_GY, {16}},
    {PX_CS_GY, {16}, true}, {PX_CS_GY, {32}},       {PX_CS_RGB | PX_CS_FLAG_ALPHA, {16, 16, 16, 16}},
};

// Labels a form in failure messages, such as 3x8 for 8-bit RGB or 1x16s for signed 16-bit grey.
std::string name_of(const form& f) {
    return std::to_string(f.depths.size()) + "x" + std::to_string(f.depths[0]) + (f.is_signed ? "s" : "");
}

// The expected value comes from sorting the whole window, a method that shares nothing with the
// faster column-wise paths being tested.
TEST(Filters, RankFiltersTakeTheRankOfTheMirroredNeighbourhood) {
    struct Case {
        int64_t w, h;
        int32_t rank;
    };
    // The cases reach each path of the rank filter: 3 x 3 with rank 0 uses the sorted columns,
    // ranks 1 and 2 the extremes, 4 x 4 and 5 x 3 the general selection, and 1 x 1 must return the
    // image itself.
    const Case cases[] = {{3, 3, 0}, {3, 3, 1}, {3, 3, 2}, {4, 4, 0}, {5, 3, 0}, {2, 5, 1}, {7, 5, 2}, {1, 1, 0}};
    for (const form& f : kForms) {
        for (const Case& c : cases) {
            // At 11 x 9 the image is large enough for the 7 x 5 window to be used uncut.
            image_ref image(noise(11, 9, f, 7));
            const grid g = grid_of(image.h);
            KR_error_clear();
            // The operation name stays the same for all ranks here; the rank argument is what
            // selects minimum, maximum or median.
            ASSERT_EQ(iPX_IP_rank_filter("PX_IP_median", image.h, nullptr, c.w, c.h, c.rank == 0 ? 0 : c.rank), 0);
            const std::vector<int64_t> got = values(image.h);
            for (int64_t y = 0; y < g.h; ++y)
                for (int64_t x = 0; x < g.w; ++x)
                    for (int64_t ch = 0; ch < g.n; ++ch) {
                        std::vector<int64_t> v;
                        // An even window reaches one column further left than right: for a width
                        // of 4 the columns are x - 2 to x + 1. Rows follow the same rule.
                        for (int64_t i = 0; i < c.h; ++i)
                            for (int64_t j = 0; j < c.w; ++j) v.push_back(g.at(x - c.w / 2 + j, y - c.h / 2 + i, ch));
                        std::sort(v.begin(), v.end());
                        const std::size_t rank = c.rank == 1 ? 0 : (c.rank == 2 ? v.size() - 1 : v.size() / 2);
                        ASSERT_EQ(got[static_cast<std::size_t>((y * g.w + x) * g.n + ch)], v[rank])
                            << name_of(f) << " " << c.w << "x" << c.h << " rank " << c.rank << " at " << x << "," << y;
                    }
        }
    }
}

TEST(Filters, RankFilterCutsItsWindowAndRefusesEmptyOnes) {
    // 9 x 9 on a 5-pixel-wide image: the window is 5 wide, so the maximum of a column's neighbours
    // reaches two columns either way.
    image_ref image(make(5, 9, {PX_CS_GY, {8}}, std::vector<int64_t>(45, 0)));
    // A single bright pixel in column 0 of row 4 shows exactly how far the window reaches.
    page_dib(image.h)->PixelSet(0, 4, std::vector<uint8_t>{200}.data(), 1);
    ASSERT_EQ(iPX_IP_rank_filter("PX_IP_maximum", image.h, nullptr, 9, 9, 2), 0);
    const std::vector<int64_t> v = values(image.h);
    // Column 2 of a 5-wide window covers columns 0 to 4, so it is the last one that still sees the
    // bright pixel.
    EXPECT_EQ(v[4 * 5 + 2], 200);
    EXPECT_EQ(v[4 * 5 + 3], 0);  // column 3 reaches 1 .. 5, mirrored: 1, 2, 3, 4, 3
    // Zero in either dimension and negative sizes must give status 1 and code -401, with the
    // page's bytes as they were.
    for (const auto& [w, h] : {std::pair{0, 3}, {3, 0}, {-1, -1}}) {
        image_ref again(noise(5, 5, {PX_CS_GY, {8}}, 1));
        const auto before = ip_test::bytes(again.h);
        KR_error_clear();
        EXPECT_EQ(iPX_IP_rank_filter("PX_IP_median", again.h, nullptr, w, h, 0), 1);
        EXPECT_EQ(ip_test::last_record().code, -401);
        EXPECT_EQ(ip_test::bytes(again.h), before);
    }
}

// The convolution's result for an integer kernel (normaliser 1): the exact sum, limited.
TEST(Filters, IntegerConvolutionIsTheExactSumLimitedToTheRange) {
    std::mt19937 rng(5);
    for (const form& f : kForms) {
        // The shapes include a single column, a non-square kernel and an even size, so mixing up
        // width and height or shifting the centre changes the result.
        for (const auto& [kw, kh] : {std::pair{3, 3}, {5, 3}, {1, 7}, {4, 4}}) {
            std::vector<int64_t> k(static_cast<std::size_t>(kw * kh));
            // Cells run from -3 to 3, which drives sums past both ends of the sample range and
            // exercises the limiting.
            for (int64_t& v : k) v = static_cast<int64_t>(rng() % 7) - 3;
            image_ref image(noise(12, 10, f, 3));
            const grid g = grid_of(image.h);
            KR_error_clear();
            ASSERT_EQ(iPX_IP_convolve_matrix(image.h, nullptr, k.data(), kw, kh, 1.0, 0, 0, 0), 0) << name_of(f);
            const std::vector<int64_t> got = values(image.h);
            for (int64_t y = 0; y < g.h; ++y)
                for (int64_t x = 0; x < g.w; ++x)
                    for (int64_t c = 0; c < g.n; ++c) {
                        // The working form: grey images in Gy, others in RGB (alpha carried).
                        const bool colour = c < std::min<int64_t>(g.n, 3);
                        int64_t sum = 0;
                        for (int64_t i = 0; i < kh; ++i)
                            for (int64_t j = 0; j < kw; ++j)
                                sum +=
                                    k[static_cast<std::size_t>(i * kw + j)] * g.at(x - kw / 2 + j, y - kh / 2 + i, c);
                        // Channels from the fourth on are expected to keep their source value,
                        // which covers the alpha form; the others get the sum limited to the
                        // range.
                        const int64_t want = colour ? std::clamp(sum, low(f), high(f))
                                                    : g.s[static_cast<std::size_t>((y * g.w + x) * g.n + c)];
                        ASSERT_EQ(got[static_cast<std::size_t>((y * g.w + x) * g.n + c)], want)
                            << name_of(f) << " " << kw << "x" << kh << " at " << x << "," << y << "," << c;
                    }
        }
    }
}

TEST(Filters, ConvolutionOutputFormsAndEdgeCases) {
    struct Case {
        const char* name;
        int64_t cell;
        double normaliser;
        int32_t form, add;
        int64_t in, want;
    };
    // The normaliser multiplies: 5 x 0.5 = 2.5 is stored as 3. Form 3 rows fit an offset of 127
    // with limiting: 0 gives 127, -200 gives 0, 200 gives 255. Form 2 rows fit negatives wrapped
    // by 256 and held at -127: -1 gives 255, and both -127 and -200 give 129. Form 1 gives the
    // magnitude.
    const Case cases[] = {
        {"form 3 zero", -1, 1, 3, 0, 0, 127},        {"form 3 low", -1, 1, 3, 0, 200, 0},
        {"form 3 high", 1, 1, 3, 0, 200, 255},       {"form 2 minus one", -1, 1, 2, 0, 1, 255},
        {"form 2 far below", -1, 1, 2, 0, 127, 129}, {"form 1 magnitude", -1, 1, 1, 0, 5, 5},
        {"form 2 above", 2, 1, 2, 0, 150, 255},      {"form 2 further below", -1, 1, 2, 0, 200, 129},
        {"form 0 limited", -1, 1, 0, 0, 5, 0},       {"zero kernel adds source", 0, 1, 0, 1, 77, 77},
        {"half, rounded", 1, 0.5, 0, 0, 5, 3},       {"tiny normaliser is 0", 1, 1e-9, 0, 0, 200, 0},
    };
    for (const Case& c : cases) {
        // One pixel and one cell leave no neighbourhood, so the result depends only on the
        // product, the normaliser and the output form.
        image_ref image(make(1, 1, {PX_CS_GY, {8}}, {c.in}));
        KR_error_clear();
        ASSERT_EQ(iPX_IP_convolve_matrix(image.h, nullptr, &c.cell, 1, 1, c.normaliser, 0, c.form, c.add), 0) << c.name;
        EXPECT_EQ(values(image.h)[0], c.want) << c.name;
    }
    // A 7 x 7 kernel on a 4-pixel-wide image keeps its central 5 x 7 part.
    std::vector<int64_t> cells(49);
    // Each cell holds its own index, so a kept cell reveals where it came from: 1 is row 0, column
    // 1, and 47 = 6 * 7 + 5 is row 6, column 5. One column was dropped on each side and no row.
    for (int64_t i = 0; i < 49; ++i) cells[static_cast<std::size_t>(i)] = i;
    image_ref narrow(noise(4, 9, {PX_CS_GY, {8}}, 2));
    const PXIPKernel k = PXIPKernel::from_matrix(cells.data(), 7, 7, 1.0, page_dib(narrow.h));
    EXPECT_EQ(k.width, 5);
    EXPECT_EQ(k.height, 7);
    EXPECT_EQ(k.at(0, 0), 1);
    EXPECT_EQ(k.at(6, 4), 47);
    // Sharpen levels outside 1 .. 7 change nothing and report nothing.
    for (int32_t level : {0, 8, -3}) {
        KR_error_clear();
        const auto before = ip_test::bytes(narrow.h);
        EXPECT_EQ(iPX_IP_sharpen(narrow.h, nullptr, level), 0);
        EXPECT_EQ(ip_test::bytes(narrow.h), before);
    }
    // Coefficients that cannot be scaled into the accumulators.
    image_ref big(noise(3, 3, {PX_CS_GY, {8}}, 2));
    // 2^62 times 1e10 is far beyond 64 bits, so the call must fail with -401 before any pixel is
    // computed.
    const int64_t huge = int64_t{1} << 62;
    KR_error_clear();
    EXPECT_EQ(iPX_IP_convolve_matrix(big.h, nullptr, &huge, 1, 1, 1e10, 0, 0, 0), 1);
    EXPECT_EQ(ip_test::last_record().code, -401);
}

// A palette image of grey entries is convolved in grey (the accessor converts each row there and
// back): the result is the entry nearest the grey sum.
TEST(Filters, ConvolutionOfAGreyPaletteImageWorksInGrey) {
    // The pixels hold the palette indices 0, 6, ... 234.
    std::vector<int64_t> s;
    for (int64_t i = 0; i < 40; ++i) s.push_back(i * 6);
    image_ref image(make(8, 5, {PX_CS_INDEXED, {8}}, s));
    PXDIB* dib = page_dib(image.h);
    dib->PaletteAlloc(256);
    for (int i = 0; i < 256; ++i) {
        PXRGBQuad& q = dib->PaletteGet()->Data()[i];
        q.red = q.green = q.blue = static_cast<uint8_t>(255 - i);  // descending, so index != level
    }
    const int64_t two = 2;
    KR_error_clear();
    ASSERT_EQ(iPX_IP_convolve_matrix(image.h, nullptr, &two, 1, 1, 1.0, 0, 0, 0), 0);
    const auto got = values(image.h);
    // Index s stands for grey 255 - s. For s = 200 the grey is 55, doubled 110, and the entry with
    // that level is index 145. Convolving the indices themselves would give 255.
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(got[i], 255 - std::min<int64_t>(2 * (255 - s[i]), 255)) << i;
}

TEST(Filters, RectangleOffTheLeftEdgeChangesOnlyItsColumns) {
    // The rectangle's right and bottom edges are inclusive, so it covers columns 3 to 6 and rows 2
    // to 5, 4 x 4 pixels.
    const YT_RECT rect{3, 2, 6, 5};
    // The lambdas hold rect by reference; it outlives them because it is declared first in the
    // same scope.
    const std::vector<std::function<int32_t(HIORRA)>> ops = {
        [&](HIORRA i) { return iPX_IP_sharpen(i, &rect, 3); },
        [&](HIORRA i) { return iPX_IP_edge_map(i, &rect, 3); },
        [&](HIORRA i) { return iPX_IP_rank_filter("PX_IP_median", i, &rect, 3, 3, 0); },
        [&](HIORRA i) {
            const int64_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
            return iPX_IP_erode(i, &rect, ones, 3);
        },
        [&](HIORRA i) { return iPX_IP_unsharp_mask(i, &rect, 0.5, 150, 2, 0); },
    };
    // Each operation starts from the same noise on a fresh page, so no result depends on an
    // earlier one.
    for (std::size_t n = 0; n < ops.size(); ++n) {
        image_ref image(noise(10, 8, {PX_CS_GY | PX_CS_FLAG_ALPHA, {8, 8}}, 4));
        const grid before = grid_of(image.h);
        KR_error_clear();
        ASSERT_EQ(ops[n](image.h), 0) << n;
        const grid after = grid_of(image.h);
        int64_t changed = 0;
        for (int64_t y = 0; y < before.h; ++y)
            for (int64_t x = 0; x < before.w; ++x)
                for (int64_t c = 0; c < 2; ++c) {
                    const std::size_t i = static_cast<std::size_t>((y * before.w + x) * 2 + c);
                    const bool inside = x >= 3 && x <= 6 && y >= 2 && y <= 5;
                    if (!inside) {
                        EXPECT_EQ(after.s[i], before.s[i]) << n << " at " << x << "," << y;
                    }
                    changed += after.s[i] != before.s[i];
                }
        // Without this check, an operation that did nothing would pass the comparison of the
        // outside pixels.
        EXPECT_GT(changed, 0) << n;
    }
}

TEST(Filters, BoxSmoothingIsTheRoundedMeanOfItsBox) {
    struct Case {
        int32_t code;
        int64_t w, h, side_x, side_y;
    };
    // Size code 7 is a 9 x 9 box; on a 4-pixel-high image it becomes 9 x 5 and divides by 45.
    const Case cases[] = {{0, 6, 6, 1, 1}, {1, 8, 7, 3, 3}, {2, 9, 9, 5, 5}, {7, 20, 20, 9, 9}, {7, 20, 4, 9, 5}};
    for (const form& f : {form{PX_CS_GY, {8}}, form{PX_CS_RGB, {16, 16, 16}}, form{PX_CS_GY, {32}}}) {
        for (const Case& c : cases) {
            image_ref image(noise(c.w, c.h, f, 9));
            const grid g = grid_of(image.h);
            ASSERT_EQ(iPX_IP_smooth(image.h, nullptr, c.code), 0);
            const std::vector<int64_t> got = values(image.h);
            const int64_t n = c.side_x * c.side_y;
            for (int64_t y = 0; y < g.h; ++y)
                for (int64_t x = 0; x < g.w; ++x)
                    for (int64_t ch = 0; ch < g.n; ++ch) {
                        int64_t s = 0;
                        for (int64_t i = 0; i < c.side_y; ++i)
                            for (int64_t j = 0; j < c.side_x; ++j)
                                s += g.at(x - c.side_x / 2 + j, y - c.side_y / 2 + i, ch);
                        // Multiplying the result by n instead of dividing the sum keeps the
                        // comparison in integers: a difference of at most n means at most one
                        // level.
                        const int64_t got_v = got[static_cast<std::size_t>((y * g.w + x) * g.n + ch)];
                        // Within one level of the exact mean (the reciprocal has 8 fraction bits).
                        ASSERT_LE(std::abs(got_v * n - s), n)
                            << name_of(f) << " code " << c.code << " at " << x << "," << y;
                    }
        }
    }
}

TEST(Filters, GaussianWeightsAndRadiusLimits) {
    // Radius 1.0 has n = 3 and so seven weights. The centre of 400 is what 1000 leaves after twice
    // 242 + 54 + 4.
    EXPECT_EQ(ORb_IP_gauss_weights(1.0), (std::vector<int64_t>{4, 54, 242, 400, 242, 54, 4}));
    // Radius 2.0 has n = 6, so there are 13 weights with the centre at index 6.
    const auto two = ORb_IP_gauss_weights(2.0);
    ASSERT_EQ(two.size(), 13u);
    EXPECT_EQ(two[6], 200);
    int64_t total = 0;
    for (int64_t v : two) total += v;
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(ORb_IP_gauss_weights(0.0), (std::vector<int64_t>{1000}));

    struct Case {
        double radius;
        int64_t code;
    };
    // Radius 0 leaves the image; kernels wider than the image and hostile radii are refused first.
    const Case cases[] = {{0.0, 0}, {1.0, -3320}, {1e30, -3320}, {-0.5, -401}, {std::nan(""), -401}, {INFINITY, -3320}};
    for (const Case& c : cases) {
        // Blur and unsharp masking must agree on status and code, since both go through the same
        // checks.
        for (const bool unsharp : {false, true}) {
            image_ref image(noise(6, 6, {PX_CS_RGB, {8, 8, 8}}, 3));
            const auto before = ip_test::bytes(image.h);
            KR_error_clear();
            const int32_t status = unsharp ? iPX_IP_unsharp_mask(image.h, nullptr, c.radius, 100, 0, 0)
                                           : iPX_IP_gaussian_blur(image.h, nullptr, c.radius);
            EXPECT_EQ(status, c.code == 0 ? 0 : 1) << c.radius;
            if (c.code != 0) {
                EXPECT_EQ(ip_test::last_record().code, c.code) << c.radius;
            }
            EXPECT_EQ(ip_test::bytes(image.h), before) << c.radius;
        }
    }
}

// The vector division of the 8-bit blur: exact at and around every multiple of 1000000, and for
// every sum an 8-bit blur can make (0 to 255 x 10^6, weights totalling 1000 on each axis) and a
// little past, each against the integer division.
TEST(Filters, BlurDivisionIsExactAroundEveryStep) {
    std::vector<int32_t> sums;
    // The offsets sit on a multiple, one to either side, halfway and just below the next one,
    // where an approximate division would be off by one. Negative sums must give 0 and sums from
    // 256 million up must give 255.
    for (int32_t k = -2; k <= 300; ++k)
        for (int32_t d : {-1, 0, 1, 499999, 999999}) sums.push_back(k * 1000000 + d);
    // The ends of the 32-bit range check that the vector code does not wrap before it limits.
    sums.push_back(INT32_MAX);
    sums.push_back(INT32_MIN);
    std::vector<uint8_t> out(sums.size());
    ORb_IP_gauss_divide8(sums.data(), std::ssize(sums), out.data());
    for (std::size_t i = 0; i < sums.size(); ++i) ASSERT_EQ(out[i], std::clamp(sums[i] / 1000000, 0, 255)) << sums[i];
    constexpr int32_t kBlock = 1 << 20;
    std::vector<int32_t> block(kBlock);
    std::vector<uint8_t> quotients(kBlock);
    // Blocks of 2^20 consecutive sums keep the memory small while the whole range is walked. The
    // last block runs somewhat past 257 million, still far below the 32-bit limit.
    for (int32_t first = 0; first < 257000000; first += kBlock) {
        for (int32_t i = 0; i < kBlock; ++i) block[static_cast<std::size_t>(i)] = first + i;
        ORb_IP_gauss_divide8(block.data(), kBlock, quotients.data());
        // A plain comparison decides, and a failure is raised only on a mismatch, so the roughly
        // 258 million sums do not each go through an assertion.
        for (int32_t i = 0; i < kBlock; ++i)
            if (quotients[static_cast<std::size_t>(i)] != std::min((first + i) / 1000000, 255))
                FAIL() << "sum " << first + i << " gave " << int{quotients[static_cast<std::size_t>(i)]};
    }
}

TEST(Filters, GaussianBlurAndUnsharpMaskFollowTheSeparableSums) {
    // 8-bit samples take the vector passes: rows of several vectors and a tail.
    for (const form& f :
         {form{PX_CS_GY, {8}}, form{PX_CS_RGB, {8, 8, 8}}, form{PX_CS_RGB, {16, 16, 16}}, form{PX_CS_GY, {32}}}) {
        for (const int mode : {0, 1}) {
            // A row of 37 pixels is 37 samples in grey and 111 in RGB, neither a multiple of a
            // usual vector length. The 7 x 7 kernel of radius 1.0 fits into the 14 rows uncut.
            image_ref image(noise(37, 14, f, 11));
            const grid g = grid_of(image.h);
            const std::vector<int64_t> w = ORb_IP_gauss_weights(1.0);
            const int64_t amount = 180, threshold = 6;
            ASSERT_EQ(mode == 0 ? iPX_IP_gaussian_blur(image.h, nullptr, 1.0)
                                : iPX_IP_unsharp_mask(image.h, nullptr, 1.0, amount, threshold, 0),
                      0);
            const std::vector<int64_t> got = values(image.h);
            for (int64_t y = 0; y < g.h; ++y)
                for (int64_t x = 0; x < g.w; ++x)
                    for (int64_t c = 0; c < g.n; ++c) {
                        // The double total is exact: it is at most 10^6 x 4294967295, about 4.3 x
                        // 10^15, which is below 2^53.
                        double s = 0;
                        for (int64_t i = 0; i < 7; ++i)
                            for (int64_t j = 0; j < 7; ++j)
                                s += static_cast<double>(w[static_cast<std::size_t>(i)] *
                                                         w[static_cast<std::size_t>(j)]) *
                                     static_cast<double>(g.at(x - 3 + j, y - 3 + i, c));
                        int64_t want = static_cast<int64_t>(s / 1e6);
                        if (mode == 1) {
                            // With a source of 100 and a blurred value of 90, d = 10 * 180 / 100 =
                            // 18, and the result is 100 + 18 - 6 = 112. A d of 5 would be under
                            // the threshold and leave the source value.
                            const int64_t o = g.at(x, y, c), d = (o - want) * amount / 100;
                            want = std::abs(d) < threshold ? o : (d > 0 ? o + d - threshold : o + d + threshold);
                        }
                        // The forms in this test are unsigned, so the lower limit is 0.
                        want = std::clamp<int64_t>(want, 0, high(f));
                        ASSERT_EQ(got[static_cast<std::size_t>((y * g.w + x) * g.n + c)], want)
                            << name_of(f) << " mode " << mode << " at " << x << "," << y;
                    }
        }
    }
}

TEST(Filters, EdgeMapsGiveTheGradientMagnitudes) {
    // A vertical step from 0 to 255: Prewitt 255 beside the step, 0 in flat parts.
    std::vector<int64_t> step;
    // The first four columns are 0 and the other four 255, so only columns 3 and 4 have a
    // neighbour on the far side of the step.
    for (int64_t y = 0; y < 6; ++y)
        for (int64_t x = 0; x < 8; ++x) step.push_back(x < 4 ? 0 : 255);
    image_ref prewitt(make(8, 6, {PX_CS_GY, {8}}, step));
    ASSERT_EQ(iPX_IP_edge_map(prewitt.h, nullptr, 1), 0);
    const auto p = values(prewitt.h);
    EXPECT_EQ(p[2 * 8 + 1], 0);
    // At column 3 the three right neighbours add up to 765 and the left ones to 0; divided by 3
    // that is a magnitude of 255. The vertical gradient is 0 because the rows are equal.
    EXPECT_EQ(p[2 * 8 + 3], 255);
    EXPECT_EQ(p[2 * 8 + 4], 255);
    EXPECT_EQ(p[2 * 8 + 6], 0);

    // Each operator against its own formula on noise, per channel of a 16-bit RGB image.
    for (int32_t type = 1; type <= 3; ++type) {
        image_ref image(noise(9, 7, {PX_CS_RGB, {16, 16, 16}}, 13));
        const grid g = grid_of(image.h);
        ASSERT_EQ(iPX_IP_edge_map(image.h, nullptr, type), 0);
        const auto got = values(image.h);
        for (int64_t y = 0; y < g.h; ++y)
            for (int64_t x = 0; x < g.w; ++x)
                for (int64_t c = 0; c < 3; ++c) {
                    // t, m and b read the rows above, at and below the pixel, with d as the column
                    // offset. At the borders they take the mirrored samples from the grid.
                    const auto t = [&](int64_t d) { return g.at(x + d, y - 1, c); };
                    const auto m = [&](int64_t d) { return g.at(x + d, y, c); };
                    const auto b = [&](int64_t d) { return g.at(x + d, y + 1, c); };
                    double r = 0;
                    // Type 2 uses only the 2 x 2 block up and to the left of the pixel and takes
                    // the differences along its two diagonals.
                    if (type == 2) {
                        const double d1 = static_cast<double>(m(0) - t(-1)), d2 = static_cast<double>(t(0) - m(-1));
                        r = std::sqrt(d1 * d1 + d2 * d2);
                    } else {
                        // Type 3 doubles the middle sample of each side. Dividing the squares by
                        // 16 or 9 divides each gradient by its weight total, 1 + 2 + 1 = 4 or 1 +
                        // 1 + 1 = 3.
                        const int64_t k = type == 3 ? 2 : 1;
                        const double g1 = static_cast<double>(b(-1) + k * b(0) + b(1) - t(-1) - k * t(0) - t(1));
                        const double g2 = static_cast<double>(t(1) + k * m(1) + b(1) - t(-1) - k * m(-1) - b(-1));
                        r = std::sqrt((g1 * g1 + g2 * g2) / (type == 3 ? 16.0 : 9.0));
                    }
                    // The root is truncated, not rounded. Two full gradients give about 65535 *
                    // 1.414 = 92680, so the upper limit is needed.
                    const int64_t want = std::min<int64_t>(static_cast<int64_t>(r), 65535);
                    ASSERT_EQ(got[static_cast<std::size_t>((y * g.w + x) * 3 + c)], want) << type;
                }
    }

    // Type 5 on an edge brightening downwards gives 0; the reversed edge a positive response.
    for (const bool down : {true, false}) {
        std::vector<int64_t> edge;
        // With down set, the rows above 3 hold 10 and the rest 200; otherwise the two levels
        // change places. The pixel checked lies in row 2, just above the edge.
        for (int64_t y = 0; y < 6; ++y)
            for (int64_t x = 0; x < 5; ++x) edge.push_back((y < 3) == down ? 10 : 200);
        image_ref image(make(5, 6, {PX_CS_GY, {8}}, edge));
        ASSERT_EQ(iPX_IP_edge_map(image.h, nullptr, 5), 0);
        EXPECT_EQ(values(image.h)[2 * 5 + 2], down ? 0 : 255) << down;
    }
}

TEST(Filters, EdgeKernelsAddUpToZeroAndTinyImagesStayUnchanged) {
    image_ref big(noise(20, 20, {PX_CS_GY, {8}}, 1));
    // Cells that add up to zero give no response on a flat area, whatever its level.
    for (int32_t type = 4; type <= 9; ++type) {
        const PXIPKernel k = ORb_IP_edge_kernel(type, page_dib(big.h), 1.0);
        int64_t sum = 0;
        for (int64_t v : k.matrix) sum += v;
        EXPECT_EQ(sum, 0) << type;
        EXPECT_EQ(k.normaliser, 1.0) << type;
    }
    const PXIPKernel log = ORb_IP_edge_kernel(9, page_dib(big.h), 1.0);
    EXPECT_EQ(log.at(0, 2), 1);  // scaled by its top centre cell
    image_ref small(noise(3, 3, {PX_CS_GY, {8}}, 1));
    // The expected cells 1, -2, 1, -2, 4, -2, 1, -2, 1 again add up to zero on this 3 x 3 image.
    const PXIPKernel three = ORb_IP_edge_kernel(4, page_dib(small.h), 1.0);
    EXPECT_EQ(three.matrix, (std::vector<int64_t>{1, -2, 1, -2, 4, -2, 1, -2, 1}));

    // Types outside 1 .. 9, gradients under 3 pixels and Laplacians cut to one row: unchanged.
    struct Case {
        int64_t w, h;
        int32_t type;
    };
    // These requests count as success with nothing to do: status 0 and identical bytes, not an
    // error.
    const Case cases[] = {{5, 5, 0}, {5, 5, 10}, {2, 5, 1}, {5, 1, 3}, {1, 1, 2}, {5, 1, 4}, {1, 7, 9}};
    for (const Case& c : cases) {
        image_ref image(noise(c.w, c.h, {PX_CS_GY, {8}}, 5));
        const auto before = ip_test::bytes(image.h);
        KR_error_clear();
        EXPECT_EQ(iPX_IP_edge_map(image.h, nullptr, c.type), 0) << c.type;
        EXPECT_EQ(ip_test::bytes(image.h), before) << c.w << "x" << c.h << " type " << c.type;
    }
}

TEST(Filters, ErosionAndDilationOfGreyLevels) {
    struct Case {
        const char* name;
        bool erode;
        std::vector<int64_t> matrix;
        form f;
    };
    // The zero matrix is an empty element, so erosion gives 255 everywhere. The other matrices
    // cover single cells, uneven heights, two channels, signed samples and the full 32-bit range,
    // where adding 1 to 4294967295 must stay at the limit.
    const Case cases[] = {
        {"erode ones", true, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {PX_CS_GY, {8}}},
        {"dilate centre", false, {0, 0, 0, 0, 1, 0, 0, 0, 0}, {PX_CS_GY, {8}}},
        {"erode zeros", true, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {PX_CS_GY, {8}}},
        {"dilate cross", false, {0, 2, 0, 2, 0, 2, 0, 2, 0}, {PX_CS_GY | PX_CS_FLAG_ALPHA, {16, 16}}},
        {"erode signed", true, {1, 0, 3, 0, 1, 0, 3, 0, 1}, {PX_CS_GY, {16}, true}},
        {"dilate 32", false, {0, 0, 0, 0, 1, 0, 0, 0, 0}, {PX_CS_GY, {32}}},
        {"erode 32", true, {5, 1, 1, 1, 1, 1, 1, 1, 1}, {PX_CS_GY, {32}}},
        {"dilate hostile cells", false, {INT64_MIN, 0, INT64_MAX, 0, 0, 0, 0, 0, 0}, {PX_CS_GY, {8}}},
    };
    for (const Case& c : cases) {
        image_ref image(noise(9, 8, c.f, 21));
        const grid g = grid_of(image.h);
        KR_error_clear();
        // The matrix is passed as its cells in row order and the length of one side, 3, not the
        // cell count.
        ASSERT_EQ((c.erode ? iPX_IP_erode : iPX_IP_dilate)(image.h, nullptr, c.matrix.data(), 3), 0) << c.name;
        const auto got = values(image.h);
        for (int64_t y = 0; y < g.h; ++y)
            for (int64_t x = 0; x < g.w; ++x)
                for (int64_t ch = 0; ch < g.n; ++ch) {
                    // 128-bit arithmetic keeps the reference exact for the cells INT64_MIN and
                    // INT64_MAX, where a 64-bit sum with a sample could overflow. The start values
                    // survive only if no cell is non-zero.
                    __int128 best = c.erode ? INT64_MAX : INT64_MIN;
                    for (int64_t i = 0; i < 3; ++i)
                        for (int64_t j = 0; j < 3; ++j) {
                            const __int128 v = c.matrix[static_cast<std::size_t>(i * 3 + j)];
                            if (v == 0) continue;
                            const __int128 s = g.at(x - 1 + j, y - 1 + i, ch);
                            best = c.erode ? std::min(best, s - v) : std::max(best, s + v);
                        }
                    const int64_t want = static_cast<int64_t>(std::clamp<__int128>(best, low(c.f), high(c.f)));
                    ASSERT_EQ(got[static_cast<std::size_t>((y * g.w + x) * g.n + ch)], want)
                        << c.name << " at " << x << "," << y << "," << ch;
                }
    }
    // Only grey and palette images, and run-ends pages.
    image_ref rgb(noise(4, 4, {PX_CS_RGB, {8, 8, 8}}, 1));
    // The RGB page must be refused even for the smallest possible matrix, so its size cannot be
    // the cause.
    const int64_t one = 1;
    KR_error_clear();
    EXPECT_EQ(iPX_IP_erode(rgb.h, nullptr, &one, 1), 1);
    EXPECT_EQ(ip_test::last_record().line, 1290);
}

TEST(Filters, BinaryMorphologyOfRunEndsPages) {
    const std::vector<int64_t> ones(9, 1);
    for (const bool erode : {true, false}) {
        image_ref image(ip_test::page(23, 17, PX_CS_INDEXED, {1}, 8));
        // The test would lose its point if the page were stored in another form, since the binary
        // rule depends on the page's kind; hence the check before anything is compared.
        ASSERT_EQ(page_dib(image.h)->KindGet(), PX_DIB_KIND_RUNENDS);
        const grid g = grid_of(image.h);
        ASSERT_EQ((erode ? iPX_IP_erode : iPX_IP_dilate)(image.h, nullptr, ones.data(), 3), 0);
        const auto got = values(image.h);
        for (int64_t y = 0; y < g.h; ++y)
            for (int64_t x = 0; x < g.w; ++x) {
                // With a full 3 x 3 element, erosion is 1 only if all nine pixels are 1, and
                // dilation is 1 if at least one of them is. These start values are neutral for AND
                // and OR.
                int64_t all = 1, any = 0;
                for (int64_t i = -1; i <= 1; ++i)
                    for (int64_t j = -1; j <= 1; ++j) {
                        all &= g.at(x + j, y + i, 0);
                        any |= g.at(x + j, y + i, 0);
                    }
                ASSERT_EQ(got[static_cast<std::size_t>(y * g.w + x)], erode ? all : any) << erode;
            }
    }
    // Opening removes an isolated 1-pixel; closing fills an isolated 0-pixel.
    for (const bool open : {true, false}) {
        std::vector<int64_t> s(49, open ? 0 : 1);
        // The odd pixel is at the centre of the 7 x 7 page, clear of the mirrored borders.
        s[3 * 7 + 3] = open ? 1 : 0;
        image_ref image(make(7, 7, {PX_CS_INDEXED, {1}}, s));
        const int64_t* m = ones.data();
        // || runs the second operation only after the first has returned 0, and gives 0 only if
        // both succeed. The order matters: dilating first would turn the isolated pixel into a 3 x
        // 3 block, which the erosion shrinks back to that pixel.
        ASSERT_EQ(open ? (iPX_IP_erode(image.h, nullptr, m, 3) || iPX_IP_dilate(image.h, nullptr, m, 3))
                       : (iPX_IP_dilate(image.h, nullptr, m, 3) || iPX_IP_erode(image.h, nullptr, m, 3)),
                  0);
        EXPECT_EQ(values(image.h), std::vector<int64_t>(49, open ? 0 : 1)) << open;
    }
}

// Returning 0 from the status callback asks the running operation to stop.
int32_t stop_at_once(void*, int64_t, int64_t) { return 0; }

TEST(Filters, StopAfterTheFirstRowLeavesTheImage) {
    const int64_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const int64_t kernel[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};
    // The list mixes filters with different inner paths, because the stop has to work the same way
    // for each of them.
    const std::vector<std::function<int32_t(HIORRA)>> ops = {
        [](HIORRA i) { return iPX_IP_sharpen(i, nullptr, 4); },
        [](HIORRA i) { return iPX_IP_smooth(i, nullptr, 1); },
        [](HIORRA i) { return iPX_IP_gaussian_blur(i, nullptr, 1.0); },
        [](HIORRA i) { return iPX_IP_unsharp_mask(i, nullptr, 1.0, 200, 0, 0); },
        [](HIORRA i) { return iPX_IP_edge_map(i, nullptr, 3); },
        [](HIORRA i) { return iPX_IP_edge_map(i, nullptr, 9); },
        [&](HIORRA i) { return iPX_IP_convolve_matrix(i, nullptr, kernel, 3, 3, 1.0, 0, 3, 0); },
        [](HIORRA i) { return iPX_IP_rank_filter("PX_IP_median", i, nullptr, 3, 3, 0); },
        [](HIORRA i) { return iPX_IP_rank_filter("PX_IP_minimum", i, nullptr, 5, 5, 1); },
        [&](HIORRA i) { return iPX_IP_erode(i, nullptr, ones, 3); },
        [&](HIORRA i) { return iPX_IP_dilate(i, nullptr, ones, 3); },
    };
    for (std::size_t n = 0; n < ops.size(); ++n) {
        for (const form& f : {form{PX_CS_GY, {8}}, form{PX_CS_GY, {16}}}) {
            image_ref image(noise(12, 12, f, 2));
            const auto before = ip_test::bytes(image.h);
            KR_error_clear();
            ORr_status_callback_set(stop_at_once, nullptr);
            const int32_t status = ops[n](image.h);
            // The callback is global state. It is removed right after the call, before the checks,
            // so it cannot stop anything that runs later.
            ORr_status_callback_set(nullptr, nullptr);
            EXPECT_EQ(status, 1) << n;
            // A stop is reported as an error of its own, with status 1 and code -2113.
            EXPECT_EQ(ip_test::last_record().code, -2113) << n;
            // Identical bytes show that rows finished before the stop had not been written into
            // the page.
            EXPECT_EQ(ip_test::bytes(image.h), before) << n;
        }
    }
}

// A region of memory that reads as zeros and costs nothing until written: the caller's matrix of a
// hostile size.
struct zero_pages {
    // Owns the mapping from construction to destruction. It is readable only, so an operation that
    // wrote to the caller's matrix would fault.
    void* p = nullptr;
    std::size_t size;
    explicit zero_pages(std::size_t bytes) : size(bytes) {
        // MAP_NORESERVE asks for no swap space to be set aside, which lets a mapping of some 800
        // million bytes succeed on a small machine. mmap reports failure as MAP_FAILED and not as
        // null.
        p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    ~zero_pages() {
        // A failed mapping must not be unmapped; the test checks for that case before it reads the
        // matrix.
        if (p != MAP_FAILED) munmap(p, size);
    }
};

TEST(Filters, HostileSizesAreRefusedOrCutWithoutLargeAllocations) {
    // 10001 x 10001 cells of 8 bytes are 800160008 bytes. The std::size_t factor makes the whole
    // product 64-bit where a plain int product would overflow.
    zero_pages huge(std::size_t{10001} * 10001 * 8);
    ASSERT_NE(huge.p, MAP_FAILED);
    const auto* cells = static_cast<const int64_t*>(huge.p);
    struct Case {
        int64_t w, h;
    };
    // One pixel, one long row, one column and a small block: in the first three there is no second
    // row or column to mirror, so the kernel has to be cut to fit.
    for (const Case& size : {Case{1, 1}, Case{65536, 1}, Case{1, 300}, Case{7, 5}}) {
        const std::vector<std::function<int32_t(HIORRA)>> ops = {
            [&](HIORRA i) { return iPX_IP_convolve_matrix(i, nullptr, cells, 10001, 10001, 1.0, 0, 0, 1); },
            [&](HIORRA i) { return iPX_IP_erode(i, nullptr, cells, 10001); },
            [&](HIORRA i) { return iPX_IP_dilate(i, nullptr, cells, 10001); },
            [](HIORRA i) { return iPX_IP_rank_filter("PX_IP_median", i, nullptr, 10001, 10001, 0); },
            [](HIORRA i) { return iPX_IP_smooth(i, nullptr, 4); },
            [](HIORRA i) { return iPX_IP_gaussian_blur(i, nullptr, 0.0); },
            [](HIORRA i) { return iPX_IP_sharpen(i, nullptr, 7); },
            [](HIORRA i) { return iPX_IP_edge_map(i, nullptr, 1); },
            [](HIORRA i) { return iPX_IP_edge_map(i, nullptr, 4); },
        };
        for (std::size_t n = 0; n < ops.size(); ++n) {
            image_ref image(make(size.w, size.h, {PX_CS_GY, {8}}, std::vector<int64_t>(size.w * size.h, 90)));
            KR_error_clear();
            const int32_t status = ops[n](image.h);
            EXPECT_EQ(status, 0) << n << " on " << size.w << "x" << size.h;
            // The matrix reads as zeros and the image is flat: the convolution adds the source, an
            // empty element erodes to the top of the range and dilates to 0, the rest keep it.
            if (n > 5) continue;
            // n is the position in ops, so this line and the limit of 5 above depend on the order
            // of that list: 1 is the erosion and 2 the dilation.
            const int64_t want = n == 1 ? 255 : (n == 2 ? 0 : 90);
            const auto v = values(image.h);
            EXPECT_EQ(std::count(v.begin(), v.end(), want), std::ssize(v)) << n << " on " << size.w << "x" << size.h;
        }
    }
    image_ref image(make(4, 4, {PX_CS_GY, {8}}, std::vector<int64_t>(16, 1)));
    // One dimension below 1 is enough for a refusal. The erosion takes a single side, so it gets
    // the smaller value: 0, 0 and -1.
    for (const auto& [w, h] : {std::pair{0, 0}, {0, 3}, {3, -1}}) {
        KR_error_clear();
        EXPECT_EQ(iPX_IP_convolve_matrix(image.h, nullptr, cells, w, h, 1.0, 0, 0, 0), 1);
        EXPECT_EQ(ip_test::last_record().code, -401);
        KR_error_clear();
        EXPECT_EQ(iPX_IP_erode(image.h, nullptr, cells, std::min(w, h)), 1);
    }
    KR_error_clear();
    // A null matrix with a valid size must be refused as well.
    EXPECT_EQ(iPX_IP_convolve_matrix(image.h, nullptr, nullptr, 3, 3, 1.0, 0, 0, 0), 1);
}

// The frame's colour as one byte per channel, blue first for RGB.
TEST(Filters, FramesHaveTheirSizesAndPixels) {
    const uint8_t colour[3] = {10, 20, 30};
    // The legacy mode decides which end of the three colour bytes is red. With the mode off, the
    // bytes 10, 20, 30 mean blue 10, green 20, red 30; with it on, red is 10 and blue 30.
    const bool swapped = ORb_pix_access_legacy_mode_get() == 0;
    const int64_t red = swapped ? 30 : 10, blue = swapped ? 10 : 30;
    for (const int32_t mode : {1, 0}) {
        image_ref image(noise(10, 10, {PX_CS_RGB, {8, 8, 8}}, 6));
        const grid before = grid_of(image.h);
        // Mode 1 adds the frame around the image, so a width of 2 turns 10 x 10 into 14 x 14. Mode
        // 0 draws over the outermost pixels and keeps the size.
        const int64_t k = mode == 1 ? 2 : 1;
        KR_error_clear();
        ASSERT_EQ(iPX_IP_draw_frame(image.h, k, mode, colour), 0);
        const grid after = grid_of(image.h);
        ASSERT_EQ(after.w, mode == 1 ? 14 : 10);
        ASSERT_EQ(after.h, mode == 1 ? 14 : 10);
        // An added frame moves the original pixels right and down by its width; a frame drawn in
        // place leaves them where they were.
        const int64_t shift = mode == 1 ? k : 0;
        for (int64_t y = 0; y < after.h; ++y)
            for (int64_t x = 0; x < after.w; ++x) {
                const bool frame = x < k || y < k || x >= after.w - k || y >= after.h - k;
                for (int64_t c = 0; c < 3; ++c) {
                    const int64_t want =
                        frame ? (c == 0 ? red : (c == 1 ? 20 : blue))
                              : before.s[static_cast<std::size_t>(((y - shift) * before.w + x - shift) * 3 + c)];
                    ASSERT_EQ(after.s[static_cast<std::size_t>((y * after.w + x) * 3 + c)], want)
                        << mode << " at " << x << "," << y;
                }
            }
    }
    struct Case {
        int64_t width;
        int32_t mode;
        int64_t code;
    };
    // Negative widths, in-place frames wider than half the image, enlargements past the raster
    // limit: refused, nothing changed; width 0 changes nothing.
    const Case cases[] = {
        {-1, 0, -401}, {-5, 1, -401}, {6, 0, -401}, {int64_t{1} << 40, 1, -401}, {INT64_MAX / 2, 1, -401},
        {0, 0, 0},     {5, 0, 0}};
    for (const Case& c : cases) {
        image_ref image(noise(10, 12, {PX_CS_GY, {8}}, 6));
        const auto before = ip_test::bytes(image.h);
        KR_error_clear();
        EXPECT_EQ(iPX_IP_draw_frame(image.h, c.width, c.mode, colour), c.code == 0 ? 0 : 1) << c.width;
        if (c.code != 0) {
            EXPECT_EQ(ip_test::last_record().code, c.code);
            EXPECT_EQ(ip_test::bytes(image.h), before) << c.width;
        }
    }
    // Run-ends pages take the run-ends frame, with the same refusals.
    image_ref page(ip_test::page(8, 8, PX_CS_INDEXED, {1}, 2));
    const uint8_t black = 0;
    EXPECT_EQ(iPX_IP_draw_frame(page.h, 2, 1, &black), 0);
    // 8 pixels plus 2 on each side make 12.
    EXPECT_EQ(page_dib(page.h)->WidthGet(), 12);
    KR_error_clear();
    EXPECT_EQ(iPX_IP_draw_frame(page.h, 7, 0, &black), 1);
}

TEST(Filters, DropShadowBandAndPlacement) {
    struct Case {
        int64_t w, h, s, distance;
        double angle;
        int64_t b, x, y;
    };
    // b is the expected band, x and y the expected place of the image. With b = 20 the middle
    // place is 10, 10. Distance 5 at angle 0 moves it to x = 5, at 180 to x = 15. Distance 50 at
    // 90 or 270 is held at the band's ends, y = 0 or 20.
    const Case cases[] = {
        {40, 80, 100, 5, 0, 20, 5, 10},     {40, 80, 100, 5, 180, 20, 15, 10}, {40, 80, 100, 50, 90, 20, 10, 0},
        {40, 80, 100, 50, 270, 20, 10, 20}, {17, 9, 3, 1, 45, 4, 1, 1},
    };
    for (const Case& c : cases) {
        image_ref image(noise(c.w, c.h, {PX_CS_RGB, {8, 8, 8}}, 7));
        const grid before = grid_of(image.h);
        PXPixel shadow, background;
        shadow.Init(3, 8);
        background.Init(3, 8);
        // Each channel gets its own value, 20 to 22 for the shadow and 250 down to 248 for the
        // background, so swapped channels would be noticed.
        for (int64_t ch = 0; ch < 3; ++ch) {
            shadow.ValueSet(ch, 20 + ch);
            background.ValueSet(ch, 250 - ch);
        }
        KR_error_clear();
        ASSERT_EQ(iPX_IP_drop_shadow(image.h, c.s, c.distance, c.angle, &shadow, &background), 0);
        const grid after = grid_of(image.h);
        ASSERT_EQ(after.w, c.w + c.b);
        ASSERT_EQ(after.h, c.h + c.b);
        const auto value = [&](int64_t x, int64_t y, int64_t ch) {
            return after.s[static_cast<std::size_t>((y * after.w + x) * 3 + ch)];
        };
        // The image at its place, the band around it: background at the outer edge, the ramp
        // towards the shadow colour inwards (top band row j: blend at t = j / b).
        for (int64_t y = 0; y < c.h; ++y)
            for (int64_t x = 0; x < c.w; ++x)
                ASSERT_EQ(value(x + c.x, y + c.y, 1), before.s[static_cast<std::size_t>((y * c.w + x) * 3 + 1)]);
        // The bands the image leaves visible: row j of the top band and row H + b - 1 - j of the
        // bottom one hold the ramp's step j, from the background towards the shadow.
        double t = 0;
        // t is built up by repeated addition and the result truncated, so computing j / b instead
        // could differ by one level where the value is close to an integer.
        for (int64_t j = 0; j < c.b; ++j, t += 1.0 / static_cast<double>(c.b)) {
            // A smooth step between the colours: for b = 20 and j = 5, t = 0.25 and the blend is
            // 0.15625, so the level is 250 - 35.94, truncated to 214.
            const int64_t want = static_cast<int64_t>(250 + (20 - 250) * (3 * t * t - 2 * t * t * t));
            // Only rows above the image's top edge show the ramp in the middle column; further
            // down the image covers it.
            if (j < c.y) {
                EXPECT_EQ(value(after.w / 2, j, 0), want) << c.angle << " row " << j;
            }
            // Below the image b - y rows remain visible, so j runs from 0 at the outer edge to b -
            // 1 - y.
            if (j <= c.b - 1 - c.y) {
                EXPECT_EQ(value(after.w / 2, after.h - 1 - j, 0), want) << c.angle << " row " << j;
            }
        }
        EXPECT_EQ(value(0, 0, 0), 250);
        EXPECT_EQ(value(after.w - 1, after.h - 1, 1), 249);
    }
    // A band of 0 (images under 4 pixels) and missing pixels are refused; a width of 0 changes
    // nothing; pixels of another form are -3210.
    PXPixel p8, p16;
    p8.Init(1, 8);
    p16.Init(1, 16);
    struct Refusal {
        int64_t w, s;
        const PXPixel *shadow, *background;
        int64_t code;
    };
    // The fourth case has null pixels but returns 0, which shows that the width is looked at
    // before the pixels. In the last one the shadow pixel is 16 bits deep and the image 8.
    const Refusal refusals[] = {{3, 5, &p8, &p8, -401},
                                {9, 5, nullptr, &p8, -401},
                                {9, 0, &p8, &p8, 0},
                                {9, -3, nullptr, nullptr, 0},
                                {9, 5, &p16, &p8, -3210}};
    for (const Refusal& r : refusals) {
        image_ref image(noise(r.w, 9, {PX_CS_GY, {8}}, 1));
        const auto before = ip_test::bytes(image.h);
        KR_error_clear();
        EXPECT_EQ(iPX_IP_drop_shadow(image.h, r.s, 2, 30, r.shadow, r.background), r.code == 0 ? 0 : 1);
        if (r.code != 0) {
            EXPECT_EQ(ip_test::last_record().code, r.code);
        }
        EXPECT_EQ(ip_test::bytes(image.h), before);
    }
}

TEST(Filters, ColourCountsDistinctColoursAlphaAside) {
    struct Case {
        const char* name;
        int64_t w, h;
        form f;
        std::function<int64_t(int64_t, int64_t)> sample;  // (pixel index, channel)
        int64_t want;
    };
    // For 16-bit grey, 211 is odd, so its multiples modulo 65536 do not repeat within 900 pixels.
    // For 16-bit RGB, 97 and 89 are coprime and 10000 pixels run through all 97 * 89 = 8633 pairs.
    // In the alpha case 64 alpha values leave 4 colours.
    const Case cases[] = {
        {"one colour", 5, 4, {PX_CS_RGB, {8, 8, 8}}, [](int64_t, int64_t) { return 7; }, 1},
        {"grey gradient", 256, 2, {PX_CS_GY, {8}}, [](int64_t i, int64_t) { return i % 256; }, 256},
        {"alpha aside",
         64,
         1,
         {PX_CS_RGB | PX_CS_FLAG_ALPHA, {8, 8, 8, 8}},
         [](int64_t i, int64_t c) { return c == 3 ? i : (i % 4) * (c + 1); },
         4},
        {"16-bit grey", 300, 3, {PX_CS_GY, {16}}, [](int64_t i, int64_t) { return i * 211 % 65536; }, 900},
        {"16-bit RGB",
         100,
         100,
         {PX_CS_RGB, {16, 16, 16}},
         [](int64_t i, int64_t c) { return c == 0 ? i % 97 * 600 : (c == 1 ? i % 89 : 5); },
         8633},
        {"many RGB",
         1024,
         64,
         {PX_CS_RGB, {8, 8, 8}},
         [](int64_t i, int64_t c) { return (i >> (8 * c)) & 255; },
         65536},
    };
    for (const Case& c : cases) {
        const int64_t n = std::ssize(c.f.depths);
        std::vector<int64_t> s;
        for (int64_t i = 0; i < c.w * c.h; ++i)
            for (int64_t ch = 0; ch < n; ++ch) s.push_back(c.sample(i, ch));
        image_ref image(make(c.w, c.h, c.f, s));
        // Starting at -1 makes a result that was not written visible, since no expected count is
        // negative.
        int64_t count = -1;
        KR_error_clear();
        ASSERT_EQ(iPX_IP_color_count_get(image.h, nullptr, &count), 0) << c.name;
        EXPECT_EQ(count, c.want) << c.name;
    }
    // A palette image counts indices, not the colours they stand for.
    image_ref indexed(make(4, 1, {PX_CS_INDEXED, {8}}, {0, 1, 2, 2}));
    PXDIB* dib = page_dib(indexed.h);
    // The three palette entries are given no colours here, which does not matter because the count
    // depends on the indices 0, 1 and 2 alone.
    dib->PaletteAlloc(3);
    int64_t count = 0;
    ASSERT_EQ(iPX_IP_color_count_get(indexed.h, nullptr, &count), 0);
    EXPECT_EQ(count, 3);
    // With inclusive edges this rectangle covers the first two pixels, which hold indices 0 and 1.
    const YT_RECT rect{0, 0, 1, 0};
    ASSERT_EQ(iPX_IP_color_count_get(indexed.h, &rect, &count), 0);
    EXPECT_EQ(count, 2);
    // A null result pointer is accepted and the call still reports success.
    EXPECT_EQ(iPX_IP_color_count_get(indexed.h, nullptr, nullptr), 0);
}

}  // namespace
