// The device link of whole-image profile conversions: against the exact path pixel by pixel,
// vector against scalar, shared between threads, and whole pages against lcms2's transicc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "colorspace_engine.h"
#include "icc_converter.h"
#include "icc_testing.h"
#include "icc_transform.h"
#include "model/model_testing.h"
#include "model/page_testing.h"
#include "model/px_dib.h"
#include "runtime/settings.h"

namespace {

using namespace icc_test;

// 8-bit RGB: every 15th value on each channel, the darkest values (where Lab's cube root is
// steepest) and random colours.
std::vector<uint8_t> colours() {
    std::vector<uint8_t> rgb;
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) rgb.insert(rgb.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) rgb.insert(rgb.end(), {uint8_t(r), uint8_t(g), uint8_t(b * 2)});
    std::mt19937 random(74);
    for (int i = 0; i < 3 * 20000; ++i) rgb.push_back(static_cast<uint8_t>(random()));
    return rgb;
}

// The link's row conversion with the vector stage on or off.
std::vector<uint8_t> linked(const PXICCDeviceLink* link, const std::vector<uint8_t>& rgb, uint32_t outputs,
                            int32_t vector) {
    int32_t before = 1;
    ORr_MMX_usage_get(&before);
    ORr_MMX_usage_set(vector);
    std::vector<uint8_t> out(rgb.size() / 3 * outputs);
    PXICCTransform::ConvertLinkedRow(link, rgb.data(), out.data(), static_cast<int64_t>(rgb.size() / 3));
    ORr_MMX_usage_set(before);
    return out;
}

std::vector<uint8_t> exact(const PXICCTransform& t, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        const uint32_t in[3] = {rgb[i], rgb[i + 1], rgb[i + 2]};
        uint32_t o[15] = {};
        PXICCTransform::Convert(&t, in, o);
        for (uint32_t k = 0; k < t.destination_channels; ++k) out.push_back(static_cast<uint8_t>(o[k]));
    }
    return out;
}

int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Printers (a table from Lab, in vector and scalar code) and a display (matrix and curves).
TEST(IccDeviceLink, StaysWithinOneStepOfTheExactPath) {
    profiles_on on;
    parsed srgb(read_bytes(kGs + "srgb.icc"));
    const std::vector<uint8_t> rgb = colours();
    for (const char* name : {"default_cmyk.icc", "a98.icc", "rommrgb.icc"}) {
        parsed to(read_bytes(kGs + name));
        ASSERT_EQ(to.rc, 0) << name;
        built_transform t(&srgb.p, &to.p);
        const PXICCDeviceLink* link = PXICCTransform::LinkGet(&t.t);
        ASSERT_NE(link, nullptr) << name;
        EXPECT_EQ(PXICCTransform::LinkGet(&t.t), link) << "built once";
        const uint32_t n = t.t.destination_channels;
        const std::vector<uint8_t> fast = linked(link, rgb, n, 1);
        EXPECT_EQ(fast, linked(link, rgb, n, 0)) << name << ": vector and scalar differ";
        EXPECT_LE(max_difference(fast, exact(t.t, rgb)), 1) << name;
    }
}

// Vector and scalar rows agree across the 8-bit cube (every green and blue at every eighth red
// and the top one: all tetrahedra, ties between weights, the top values), in rows whose lengths
// leave a partial vector at the end.
TEST(IccDeviceLink, VectorAndScalarAgreeAcrossTheCube) {
    profiles_on on;
    parsed srgb(read_bytes(kGs + "srgb.icc"));
    parsed cmyk(read_bytes(kGs + "default_cmyk.icc"));
    built_transform t(&srgb.p, &cmyk.p);
    const PXICCDeviceLink* link = PXICCTransform::LinkGet(&t.t);
    ASSERT_NE(link, nullptr);
    std::vector<uint8_t> plane;
    for (int g = 0; g < 256; ++g)
        for (int b = 0; b < 256; ++b) plane.insert(plane.end(), {0, uint8_t(g), uint8_t(b)});
    const size_t row = 3 * 1021;
    for (int r = 0; r < 256; r = r == 248 ? 255 : r + 8) {
        for (size_t i = 0; i < plane.size(); i += 3) plane[i] = static_cast<uint8_t>(r);
        for (size_t at = 0; at < plane.size(); at += row) {
            const std::vector<uint8_t> part(
                plane.begin() + static_cast<std::ptrdiff_t>(at),
                plane.begin() + static_cast<std::ptrdiff_t>(std::min(at + row, plane.size())));
            ASSERT_EQ(linked(link, part, 4, 1), linked(link, part, 4, 0)) << "red " << r << ", pixel " << at / 3;
        }
    }
}

// Four input channels and Lab input keep the exact path.
TEST(IccDeviceLink, OnlyForThreeInputChannels) {
    profiles_on on;
    parsed srgb(read_bytes(kGs + "srgb.icc"));
    parsed cmyk(read_bytes(kGs + "default_cmyk.icc"));
    built_transform from_cmyk(&cmyk.p, &srgb.p);
    EXPECT_EQ(PXICCTransform::LinkGet(&from_cmyk.t), nullptr);
    built_transform from_lab(nullptr, &srgb.p);
    EXPECT_EQ(PXICCTransform::LinkGet(&from_lab.t), nullptr);
}

// Threads converting with one transform find one link, built once, and the same results.
TEST(IccDeviceLink, SharedBetweenThreads) {
    profiles_on on;
    parsed srgb(read_bytes(kGs + "srgb.icc"));
    parsed cmyk(read_bytes(kGs + "default_cmyk.icc"));
    built_transform t(&srgb.p, &cmyk.p);
    const std::vector<uint8_t> rgb = colours();
    std::vector<const PXICCDeviceLink*> links(8, nullptr);
    std::vector<std::vector<uint8_t>> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < links.size(); ++i)
        threads.emplace_back([&, i] {
            links[i] = PXICCTransform::LinkGet(&t.t);
            results[i].resize(rgb.size() / 3 * 4);
            PXICCTransform::ConvertLinkedRow(links[i], rgb.data(), results[i].data(),
                                             static_cast<int64_t>(rgb.size() / 3));
        });
    for (std::thread& th : threads) th.join();
    ASSERT_NE(links[0], nullptr);
    for (size_t i = 1; i < links.size(); ++i) {
        EXPECT_EQ(links[i], links[0]);
        EXPECT_EQ(results[i], results[0]);
    }
}

// A page large enough for the link, through the export: the link's values, within one step of the
// exact path and within the two steps of lcms2's transicc that the exact path holds.
TEST(IccDeviceLink, WholePageAgreesWithTransicc) {
    if (!model_test::tool_available("transicc")) GTEST_SKIP() << "liblcms2-utils is not installed";
    profiles_on on;
    const std::vector<uint8_t> table = colours();
    const int64_t w = 640, h = 410;  // above the size where whole images take the link
    std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = table[i % table.size()];
    page_test::image_ref page{page_test::page_from_samples(w, h, PX_CS_RGB, 3, rgb)};
    ASSERT_EQ(PX_image_colorspace_convert(page.h, PX_CS_CMYK, nullptr), 0);
    const std::vector<uint8_t> ours = page_test::samples_of(page.h);
    ASSERT_EQ(ours.size(), rgb.size() / 3 * 4);

    parsed srgb(read_bytes(kGs + "srgb.icc"));
    parsed cmyk(read_bytes(kGs + "default_cmyk.icc"));
    built_transform t(&srgb.p, &cmyk.p);
    EXPECT_LE(max_difference(ours, exact(t.t, rgb)), 1);
    // The export took the link (the same pixels through a link of the same profiles).
    const PXICCDeviceLink* link = PXICCTransform::LinkGet(&t.t);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(ours, linked(link, rgb, 4, 1));

    std::vector<std::vector<double>> rows;
    for (size_t i = 0; i < table.size(); i += 3)
        rows.push_back({double(table[i]), double(table[i + 1]), double(table[i + 2])});
    const auto theirs = transicc(kGs + "srgb.icc", kGs + "default_cmyk.icc", rows);
    ASSERT_EQ(theirs.size(), rows.size());
    std::vector<uint8_t> reference;
    for (const auto& r : theirs)
        for (double v : r) reference.push_back(static_cast<uint8_t>(std::lround(v * 255 / 100)));
    const std::vector<uint8_t> first(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(reference.size()));
    EXPECT_LE(max_difference(first, reference), 2);
}

}  // namespace
