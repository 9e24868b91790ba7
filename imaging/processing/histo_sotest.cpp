// Histograms, deep grey minimum and maximum and the reduction through a display table, through the
// finished libpxcore.so: the exports and the CORE names a component binds, on photos loaded with
// PX_load_file, against netpbm's pgmhist and ImageMagick.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::tool_available;

struct api : pxcore_testing::pxcore_api {
    decltype(&PX_IP_histo_tabulate) tabulate = lib.get<decltype(PX_IP_histo_tabulate)>("PX_IP_histo_tabulate");
    decltype(&PX_IP_histo_clear) clear = lib.get<decltype(PX_IP_histo_clear)>("PX_IP_histo_clear");
    decltype(&PX_comm_entry_request) request = lib.get<decltype(PX_comm_entry_request)>("PX_comm_entry_request");

    template <class F>
    F* core(const char* name) {
        comm_direct_fn fn = nullptr;
        if (request(name, &fn) != 0) return nullptr;
        return reinterpret_cast<F*>(fn);
    }
};

// ImageMagick's histogram counts by 8-bit level of one channel.
std::map<int, uint32_t> magick_counts(const std::string& file, const char* channel) {
    std::map<int, uint32_t> out;
    std::istringstream in(
        output_of("convert '" + file + "' -channel " + channel + " -separate -depth 8 -format %c histogram:info:-"));
    for (std::string line; std::getline(in, line);) {
        uint32_t count = 0;
        int level = 0;
        if (std::sscanf(line.c_str(), " %u: (%d", &count, &level) == 2) out[level] += count;
    }
    return out;
}

class HistoPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
        ASSERT_TRUE(px.lib.handle);
        rgb = dir.file("rgb.png");
        ASSERT_TRUE(run("convert rose: -resize 300% -depth 8 '" + rgb + "'"));
        grey = dir.file("grey.png");
        ASSERT_TRUE(run("convert '" + rgb + "' -colorspace gray -depth 8 '" + grey + "'"));
        deep = dir.file("deep.tif");
        ASSERT_TRUE(run("convert '" + rgb + "' -colorspace gray +level 3%,91% -depth 12 '" + deep + "'"));
    }
    api px;
    pxcore_testing::temp_dir dir{"pxhisto"};
    std::string rgb, grey, deep;
};

TEST_F(HistoPeers, CountsEqualPgmhistAndImageMagick) {
    if (!tool_available("pgmhist")) GTEST_SKIP() << "netpbm is not installed";
    HIORRA image = nullptr;
    ASSERT_EQ(px.load(grey.c_str(), &image), 0);
    std::vector<uint32_t> bins(256, 7);
    ASSERT_EQ(px.clear(bins.data(), 256), 0);
    ASSERT_EQ(px.tabulate(image, bins.data(), 256, nullptr, 1, 0), 0);
    px.destroy(image);
    const std::string pgm = dir.file("grey.pgm");
    ASSERT_TRUE(run("convert '" + grey + "' '" + pgm + "'"));
    std::istringstream in(output_of("pgmhist -machine '" + pgm + "'"));
    std::vector<uint32_t> theirs(256, 0);
    for (int value = 0, count = 0; in >> value >> count;) theirs.at(value) = static_cast<uint32_t>(count);
    EXPECT_EQ(bins, theirs);

    // Each colour channel of a photo by its flag against ImageMagick's counts of that channel.
    for (auto [flag, channel] : {std::pair{1u, "R"}, {2u, "G"}, {4u, "B"}}) {
        ASSERT_EQ(px.load(rgb.c_str(), &image), 0);
        std::vector<uint32_t> counts(256, 0);
        ASSERT_EQ(px.tabulate(image, counts.data(), 256, nullptr, 1, flag), 0);
        px.destroy(image);
        std::vector<uint32_t> want(256, 0);
        for (auto [level, count] : magick_counts(rgb, channel)) want.at(level) = count;
        EXPECT_EQ(counts, want) << channel;
    }
}

TEST_F(HistoPeers, DeepGreyNamesResolveAndAgreeWithImageMagick) {
    using min_max_fn = int32_t(HIORRA, const YT_RECT*, int32_t*, int32_t*, int32_t*);
    using histo_fn = int32_t(HIORRA, const YT_RECT*, uint32_t*, int32_t, uint32_t, int32_t*, int32_t*);
    using reduce_fn = int32_t(HIORRA, const uint8_t*, int32_t);
    auto* min_max = px.core<min_max_fn>("CORE.ORb_IP_min_max_16g");
    auto* histo = px.core<histo_fn>("CORE.ORb_IP_histo_tabulate_16g");
    auto* reduce = px.core<reduce_fn>("CORE.ORb_reduce_with_LUT_16_to_8");
    ASSERT_TRUE(min_max && histo && reduce);
    ASSERT_TRUE(px.core<void>("CORE.ORb_IP_min_max_32g") && px.core<void>("CORE.ORb_IP_histo_clear_16g"));

    HIORRA image = nullptr;
    ASSERT_EQ(px.load(deep.c_str(), &image), 0);
    int32_t lo = -1, hi = -1, sgn = -1;
    ASSERT_EQ(min_max(image, nullptr, &lo, &hi, &sgn), 0);
    // ImageMagick gives its 16-bit quantum: back to 12 bits.
    std::istringstream magick(output_of("convert '" + deep + "' -format '%[min] %[max]' info:"));
    double qmin = 0, qmax = 0;
    magick >> qmin >> qmax;
    EXPECT_EQ(lo, std::lround(qmin * 4095 / 65535));
    EXPECT_EQ(hi, std::lround(qmax * 4095 / 65535));
    EXPECT_EQ(sgn, 0);

    // Bins of 16 levels hold what the 8-bit histogram of the top 8 bits holds.
    std::vector<uint32_t> bins(256, 0);
    int32_t pixels = 0;
    ASSERT_EQ(histo(image, nullptr, bins.data(), 16, 256, &sgn, &pixels), 0);
    EXPECT_EQ(pixels, 210 * 138);

    // Reduced without a table: each 12-bit sample shifted right by 4, as netpbm's pamfunc does it.
    // ImageMagick reads 12-bit TIFF samples up to 2 levels low, so after the shift the peer's level
    // may be one below ours, never above and never further.
    const std::string ours = dir.file("ours.png");
    ASSERT_EQ(reduce(image, nullptr, 0), 0);
    ASSERT_EQ(px.save(image, ours.c_str(), 0), 0);
    px.destroy(image);
    const std::string a = output_of("convert '" + ours + "' -depth 8 gray:-");
    ASSERT_EQ(a.size(), 210u * 138u);
    // ImageMagick's 16-bit samples of the 12-bit file are exact (v 65535 / 4095 rounded); taken back
    // to 12 bits and shifted right by 4 they are ours exactly. (Its -evaluate RightShift works on
    // the 16-bit quantum and its 12-bit PNM output runs up to 2 levels low, so neither serves.)
    const std::string q16 = output_of("convert '" + deep + "' -depth 16 gray:-");
    ASSERT_EQ(q16.size(), 2 * a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const long q = uint8_t(q16[2 * i]) | uint8_t(q16[2 * i + 1]) << 8;  // low byte first
        ASSERT_EQ(uint8_t(a[i]), (q * 4095 + 32767) / 65535 >> 4) << "sample " << i;
    }
    if (!tool_available("pamfunc")) GTEST_SKIP() << "netpbm is not installed";
    const std::string pgm = output_of("convert '" + deep + "' -depth 12 pgm:- | pamfunc -shiftright 4");
    ASSERT_GE(pgm.size(), 2 * a.size());
    const std::string shifted = pgm.substr(pgm.size() - 2 * a.size());  // big-endian 16-bit samples
    std::size_t equal = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int d = uint8_t(a[i]) - (uint8_t(shifted[2 * i]) << 8 | uint8_t(shifted[2 * i + 1]));
        ASSERT_TRUE(d == 0 || d == 1) << "sample " << i << " differs by " << d;
        equal += d == 0;
    }
    EXPECT_GT(equal, a.size() * 9 / 10);
    std::vector<uint32_t> from_reduced(256, 0);
    for (char c : a) ++from_reduced[uint8_t(c)];
    EXPECT_EQ(bins, from_reduced);
}

}  // namespace
