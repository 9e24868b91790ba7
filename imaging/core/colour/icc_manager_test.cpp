// The colour profile manager and page profiles, and whole-image conversion through profiles
// against lcms2's tificc.
#include "icc_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "colorspace_engine.h"
#include "colour_testing.h"
#include "icc_testing.h"
#include "icc_transform.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "model/model_testing.h"
#include "model/page_testing.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"

namespace {

using colour_test::last_error;
using icc_test::kGs;
using icc_test::profiles_on;
using page_test::image_ref;
using page_test::samples_of;

std::vector<uint8_t> file_bytes(const std::string& path) {
    const std::string t = model_test::read_text(path);
    return std::vector<uint8_t>(t.begin(), t.end());
}

int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

bool blank_everywhere() {
    for (int group = 0; group < 3; ++group)
        for (icc_sig s : {kCpmRGB, kCpmCMYK}) {
            CPH* h = nullptr;
            if (ORr_cpm_global_cph_get(group, s, &h) != 0 || !cph_profile(h) || cph_profile(h)->tag_count != 0)
                return false;
        }
    return true;
}

void set_path(const char* item, const std::string& file) { profiles_on::path(item, file); }

// RGB to CMYK and back through the default profiles, compared with tificc on the same pixels
// (relative colorimetric, as the transforms run without rendering intents; tificc without its
// precalculated tables, whose 8-bit modes differ among themselves by up to 16 steps).
TEST(ProfileManager, ImageConversionAgreesWithTificc) {
    if (!model_test::tool_available("tificc") || !model_test::tool_available("convert"))
        GTEST_SKIP() << "liblcms2-utils or ImageMagick is not installed";
    model_test::temp_dir dir;
    const int64_t w = 61, h = 37;
    ASSERT_TRUE(
        model_test::run("convert -seed 4 -size 61x37 plasma:fractal -depth 8 -compress none " + dir.file("in.tif")));
    ASSERT_TRUE(model_test::run("convert " + dir.file("in.tif") + " -depth 8 rgb:" + dir.file("in.raw")));
    const std::string srgb = kGs + "srgb.icc", cmyk = kGs + "default_cmyk.icc";
    ASSERT_TRUE(model_test::run("tificc -c0 -t1 -i " + srgb + " -o " + cmyk + " " + dir.file("in.tif") + " " +
                                dir.file("c.tif")));
    ASSERT_TRUE(model_test::run("convert " + dir.file("c.tif") + " -depth 8 cmyk:" + dir.file("c.raw")));
    ASSERT_TRUE(model_test::run("tificc -c0 -t1 -i " + cmyk + " -o " + srgb + " " + dir.file("c.tif") + " " +
                                dir.file("b.tif")));
    ASSERT_TRUE(model_test::run("convert " + dir.file("b.tif") + " -depth 8 rgb:" + dir.file("b.raw")));

    profiles_on on;
    ASSERT_EQ(ORr_cpm_global_profiles_loaded(), 1);
    image_ref page{page_test::page_from_samples(w, h, PX_CS_RGB, 3, file_bytes(dir.file("in.raw")))};
    ASSERT_EQ(PX_image_colorspace_convert(page.h, PX_CS_CMYK, nullptr), 0);
    EXPECT_EQ(page_dib(page.h)->ColorSpaceGet().value(), PX_CS_CMYK);
    const auto ours = samples_of(page.h);
    // lcms2's floating-point path on the same pixels is the reference for exactness; tificc
    // reaches its result through 16-bit tables and lies up to 16 steps away on saturated blues.
    const auto rgb = file_bytes(dir.file("in.raw"));
    std::vector<std::vector<double>> rows;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        rows.push_back({double(rgb[i]), double(rgb[i + 1]), double(rgb[i + 2])});
    const auto exact = icc_test::transicc(srgb, cmyk, rows);
    std::vector<uint8_t> reference;
    for (const auto& r : exact)
        for (double v : r) reference.push_back(static_cast<uint8_t>(std::lround(v * 255 / 100)));
    EXPECT_LE(max_difference(ours, reference), 2);
    std::printf("RGB to CMYK: %d steps from transicc, %d from tificc\n", max_difference(ours, reference),
                max_difference(ours, file_bytes(dir.file("c.raw"))));

    // Back from tificc's own CMYK, so each direction is judged alone.
    image_ref cmyk_page{page_test::page_from_samples(w, h, PX_CS_CMYK, 4, file_bytes(dir.file("c.raw")))};
    ASSERT_EQ(PX_image_colorspace_convert(cmyk_page.h, PX_CS_RGB, nullptr), 0);
    const int back = max_difference(samples_of(cmyk_page.h), file_bytes(dir.file("b.raw")));
    std::printf("CMYK to RGB: %d steps from tificc\n", back);
    EXPECT_LE(back, 2);
}

// With profiles off the converters' own formulas apply.
TEST(ProfileManager, ProfilesOffUseTheFormulas) {
    ASSERT_EQ(ORr_cpm_global_profiles_loaded(), 0);
    const std::vector<uint8_t> px = {255, 0, 0, 10, 200, 30, 128, 128, 128};
    image_ref page{page_test::page_from_samples(3, 1, PX_CS_RGB, 3, px)};
    ASSERT_EQ(PX_image_colorspace_convert(page.h, PX_CS_CMYK, nullptr), 0);
    const auto expected = colour_test::convert(PX_CS_RGB, PX_CS_CMYK, 8, std::vector<uint32_t>(px.begin(), px.end()));
    const auto got = samples_of(page.h);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

TEST(ProfileManager, EnablingAndDefaultFiles) {
    model_test::temp_dir dir;
    const std::string srgb = kGs + "srgb.icc";
    // A missing CMYK file: the switch falls back to off and every slot is blank again.
    set_path("CPM.RGB_PROFILE_PATH", srgb);
    set_path("CPM.CMYK_PROFILE_PATH", dir.file("missing.icm"));
    int32_t on = 1;
    KR_error_clear();
    EXPECT_NE(iPX_gctrl_item_set("CPM.ENABLE_PROFILES", GCTRL_TYPE_SWITCH, &on, 4, nullptr), 0);
    bool named = false;
    for (int32_t i = 0; i < KR_err_count_get(); ++i) {
        char text[256] = {0};
        KR_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, text,
                          sizeof text);
        named |= std::string(text) == "Can not get default profile";
    }
    EXPECT_TRUE(named);
    int32_t value = -1;
    iPX_gctrl_item_get("CPM.ENABLE_PROFILES", nullptr, &value, 4, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(blank_everywhere());

    // Size words: 126 fails, and so does a size beyond the file's end.
    auto bytes = file_bytes(srgb);
    for (uint32_t size : {126u, static_cast<uint32_t>(bytes.size() + 1)}) {
        auto damaged = bytes;
        for (int i = 0; i < 4; ++i) damaged[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
        model_test::write_file(dir.file("d.icm"), damaged.data(), damaged.size());
        set_path("CPM.RGB_PROFILE_PATH", dir.file("d.icm"));
        KR_error_clear();
        EXPECT_NE(ORr_cpm_default_profile_load(kCpmRGB, 0), 0);
        EXPECT_EQ(last_error().text, "Can not get default profile") << size;
    }
    // A CMYK profile given as the RGB file.
    set_path("CPM.RGB_PROFILE_PATH", kGs + "default_cmyk.icc");
    EXPECT_NE(ORr_cpm_default_profile_load(kCpmRGB, 0), 0);
    EXPECT_EQ(last_error().text, "Invalid profile color space");
    EXPECT_TRUE(blank_everywhere());
}

TEST(ProfileManager, ExportsWithProfilesOff) {
    image_ref page{page_test::page_from_samples(2, 2, PX_CS_RGB, 3, std::vector<uint8_t>(12, 9))};
    EXPECT_EQ(PX_cpm_profile_set(0, 0, nullptr, 0, 0), -1);
    EXPECT_EQ(last_error().text, "ICC support is disabled");
    EXPECT_EQ(PX_cpm_profiles_reset(0), -1);
    uint32_t size = 0;
    EXPECT_EQ(PX_cpm_profile_get(0, 0, nullptr, 0, nullptr, &size, nullptr, 0), -1);
    EXPECT_EQ(PX_cpm_image_profile_get(page.h, nullptr, nullptr, nullptr, 0, nullptr, &size, nullptr, 0), -1);
    EXPECT_EQ(PX_cpm_image_profile_set(page.h, nullptr, 0, 0), -1);
    int32_t flag = -1;
    EXPECT_EQ(PX_cpm_image_embedded_profile_check(page.h, &flag), 0);
    EXPECT_EQ(flag, 0);
    // The page uses the group-0 RGB handle.
    void* own = nullptr;
    int32_t cls = 0;
    PXPage::ColorProfileGet(page.h, &own, &cls);
    EXPECT_EQ(own, nullptr);
    EXPECT_EQ(static_cast<icc_sig>(cls), kCpmRGB);
}

TEST(ProfileManager, PageProfilesWithProfilesOn) {
    profiles_on on;
    ASSERT_EQ(ORr_cpm_global_profiles_loaded(), 1);
    const auto gray = file_bytes(kGs + "default_gray.icc");
    const auto cmyk = file_bytes(kGs + "default_cmyk.icc");
    const auto srgb = file_bytes(kGs + "srgb.icc");
    image_ref rgb{page_test::page_from_samples(2, 2, PX_CS_RGB, 3, std::vector<uint8_t>(12, 9))};
    image_ref grey{page_test::page_from_samples(2, 2, PX_CS_GY, 1, std::vector<uint8_t>(4, 9))};

    EXPECT_EQ(PX_cpm_profile_set(1, 0, srgb.data(), static_cast<int64_t>(srgb.size()), 0), -4880);
    EXPECT_EQ(last_error().text, "Invalid color space ID");
    EXPECT_EQ(PX_cpm_profile_set(0, 0, cmyk.data(), static_cast<int64_t>(cmyk.size()), 0), -4880);
    EXPECT_EQ(last_error().text, "Profile color space mismatch");
    EXPECT_EQ(PX_cpm_profile_set(0, 3, srgb.data(), static_cast<int64_t>(srgb.size()), 0), -4880);
    EXPECT_EQ(last_error().text, "Invalid color profile group");
    EXPECT_EQ(PX_cpm_profile_set(0, 0, nullptr, 0, 0), -3330);
    EXPECT_EQ(last_error().text, "Invalid Color Profile handle");

    // A grey profile does not describe an RGB (or CMYK or indexed) page: refused, the page keeps
    // the working profile it had.
    image_ref cmyk_page{page_test::page_from_samples(1, 1, PX_CS_CMYK, 4, {0, 0, 0, 0})};
    image_ref indexed{page_test::page_from_samples(2, 2, PX_CS_INDEXED, 1, std::vector<uint8_t>(4, 1))};
    int32_t own = -1, kind = -1, flag = 0;
    uint32_t size = 0;
    for (const image_ref* page : {&rgb, &cmyk_page, &indexed}) {
        EXPECT_EQ(PX_cpm_image_profile_set(page->h, gray.data(), static_cast<int64_t>(gray.size()), 0), -3330);
        EXPECT_EQ(last_error().text, "Invalid color space of Color Profile");
        EXPECT_EQ(PX_cpm_image_embedded_profile_check(page->h, &flag), 0);
        EXPECT_EQ(flag, 0);
    }
    ASSERT_EQ(PX_cpm_image_profile_get(rgb.h, &own, &kind, nullptr, 0, nullptr, &size, nullptr, 0), 0);
    EXPECT_EQ(own, 0);
    EXPECT_EQ(kind, 0);
    // An RGB profile on it is its own.
    ASSERT_EQ(PX_cpm_image_profile_set(rgb.h, srgb.data(), static_cast<int64_t>(srgb.size()), 0), 0);
    ASSERT_EQ(PX_cpm_image_profile_get(rgb.h, &own, &kind, nullptr, 0, nullptr, &size, nullptr, 0), 0);
    EXPECT_EQ(own, 1);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(PX_cpm_image_embedded_profile_check(rgb.h, &flag), 0);
    EXPECT_EQ(flag, 1);
    // Setting the handle the page already owns keeps it.
    CPH* held = nullptr;
    ASSERT_EQ(iPX_cpm_image_profile_get(rgb.h, &held), 0);
    EXPECT_EQ(iPX_cpm_image_profile_set(rgb.h, held, 0), 0);
    EXPECT_EQ(ORr_cph_is_valid(held), 1);
    CPH* again = nullptr;
    ASSERT_EQ(iPX_cpm_image_profile_get(rgb.h, &again), 0);
    EXPECT_EQ(again, held);

    // A grey page takes only grey profiles; without one it has none.
    EXPECT_EQ(PX_cpm_image_profile_set(grey.h, srgb.data(), static_cast<int64_t>(srgb.size()), 0), -1);
    EXPECT_EQ(last_error().text, "Invalid color space of Color Profile");
    EXPECT_EQ(PX_cpm_image_profile_set(grey.h, nullptr, 0, 0), -1);
    EXPECT_EQ(last_error().text, "Invalid profile color signature");

    // The profile bytes: one byte short gives both sizes; the exact size gives the bytes back.
    uint32_t needed = 0;
    ASSERT_EQ(PX_cpm_profile_get(0, 0, nullptr, 0, nullptr, &needed, nullptr, 0), 0);
    std::vector<uint8_t> buffer(needed);
    uint32_t got_size = 0;
    EXPECT_EQ(PX_cpm_profile_get(0, 0, nullptr, 0, nullptr, &got_size, buffer.data(), needed - 1), -4880);
    EXPECT_EQ(last_error().text, "The profile data size less than actual profile size");
    EXPECT_EQ(got_size, needed);
    char description[64] = {0};
    uint32_t length = 0;
    ASSERT_EQ(PX_cpm_profile_get(0, 0, description, sizeof description, &length, &got_size, buffer.data(), needed), 0);
    EXPECT_GT(length, 0u);
    CPH* copy = nullptr;
    ASSERT_EQ(ORr_cph_create(&copy, buffer.data(), needed), 0);
    CPH* working = nullptr;
    ASSERT_EQ(ORr_cpm_global_cph_get(0, kCpmRGB, &working), 0);
    EXPECT_EQ(icc_profile_equal(cph_profile(copy), cph_profile(working)), 1);
    ORr_cph_delete(&copy);

    // A group-0 handle still used by pages cannot be deleted.
    image_ref user{page_test::page_from_samples(1, 1, PX_CS_RGB, 3, {1, 2, 3})};
    CPH* global = nullptr;
    ASSERT_EQ(ORr_cpm_global_cph_get(0, kCpmRGB, &global), 0);
    EXPECT_EQ(ORr_cph_delete(&global), -1);
    EXPECT_EQ(last_error().text, "Failure deleting CPH object");
    EXPECT_NE(global, nullptr);
}

// A CMYK page with its own profile converted to RGB: with profiles on it gets a copy of the
// working RGB profile as its own; exchanging the working profile with conversion moves the
// pages that use it.
TEST(ProfileManager, ConvertedPagesAndExchangedWorkingProfiles) {
    profiles_on on;
    const auto cmyk = file_bytes(kGs + "default_cmyk.icc");
    image_ref page{page_test::page_from_samples(2, 1, PX_CS_CMYK, 4, {0, 0, 0, 0, 255, 0, 0, 0})};
    ASSERT_EQ(PX_cpm_image_profile_set(page.h, cmyk.data(), static_cast<int64_t>(cmyk.size()), 0), 0);
    ASSERT_EQ(PX_image_colorspace_convert(page.h, PX_CS_RGB, nullptr), 0);
    int32_t own = 0, kind = -1;
    uint32_t size = 0;
    ASSERT_EQ(PX_cpm_image_profile_get(page.h, &own, &kind, nullptr, 0, nullptr, &size, nullptr, 0), 0);
    EXPECT_EQ(own, 1);
    EXPECT_EQ(kind, 0);
    const auto white_cyan = samples_of(page.h);
    EXPECT_GE(white_cyan[0], 250);  // paper white
    EXPECT_LT(white_cyan[3], 100);  // cyan has little red

    // A page that uses the working RGB profile moves with it; converting changes nothing when
    // the new profile equals the old.
    image_ref user{page_test::page_from_samples(1, 1, PX_CS_RGB, 3, {10, 100, 200})};
    const auto srgb = file_bytes(kGs + "srgb.icc");
    ASSERT_EQ(PX_cpm_profile_set(0, 0, srgb.data(), static_cast<int64_t>(srgb.size()), 1), 0);
    CPH* global = nullptr;
    ASSERT_EQ(iPX_cpm_image_profile_get(user.h, &global), 0);
    CPH* now = nullptr;
    ORr_cpm_global_cph_get(0, kCpmRGB, &now);
    EXPECT_EQ(global, now);
    EXPECT_EQ(samples_of(user.h), (std::vector<uint8_t>{10, 100, 200}));
}

}  // namespace

namespace {

// Damaged profiles: handles are refused at every length short of the whole profile, and a reader's
// damaged embedded profile becomes one warning instead of failing the load.
TEST(ProfileManager, DamagedProfileBytes) {
    const auto bytes = file_bytes(kGs + "srgb.icc");
    for (std::size_t n :
         {std::size_t{0}, std::size_t{4}, std::size_t{127}, std::size_t{140}, bytes.size() / 2, bytes.size() - 1}) {
        KR_error_clear();
        CPH* h = nullptr;
        ORr_cph_create(&h, bytes.data(), static_cast<int64_t>(n));
        EXPECT_EQ(ORr_cph_is_valid(h), 0) << n;
        EXPECT_EQ(h, nullptr) << n;
    }
    for (std::size_t n : {std::size_t{128}, std::size_t{140}, bytes.size() / 2, bytes.size() - 1}) {
        KR_error_clear();
        IO_context_scope io;
        ASSERT_EQ(IO_inst_lookup(io.get()), 0);
        EXPECT_EQ(IO_ICC_get(io.get(), bytes.data(), static_cast<int64_t>(n)), 0);
        EXPECT_EQ(KR_error_check(), 0) << n;
        EXPECT_EQ(KR_err_error_check(1), 1) << n;
        EXPECT_EQ(io.get()->file_profile, nullptr);
    }
    // A whole profile is kept for the page; a context that never makes one releases it.
    KR_error_clear();
    IO_context_scope io;
    ASSERT_EQ(IO_inst_lookup(io.get()), 0);
    EXPECT_EQ(IO_ICC_get(io.get(), bytes.data(), static_cast<int64_t>(bytes.size())), 0);
    EXPECT_EQ(ORr_cph_is_valid(static_cast<CPH*>(io.get()->file_profile)), 1);
}

}  // namespace

namespace {

// Pages made and deleted on other threads while the working profile is exchanged: every page
// ends in the list of the handle in the slot, and nothing touches a deleted handle (ASan).
TEST(ProfileManager, ExchangeWhilePagesComeAndGo) {
    profiles_on on;
    const auto srgb = file_bytes(kGs + "srgb.icc");
    std::atomic<bool> stop{false};
    std::vector<std::thread> makers;
    for (int t = 0; t < 3; ++t)
        makers.emplace_back([&] {
            while (!stop.load()) {
                HIORRA page = page_test::page_from_samples(2, 2, PX_CS_RGB, 3, std::vector<uint8_t>(12, 50));
                if (page) iPX_image_delete(page);
            }
        });
    image_ref kept{page_test::page_from_samples(1, 1, PX_CS_RGB, 3, {1, 2, 3})};
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(PX_cpm_profile_set(0, 0, srgb.data(), static_cast<int64_t>(srgb.size()), 0), 0);
    stop = true;
    for (auto& t : makers) t.join();
    CPH* now = nullptr;
    ORr_cpm_global_cph_get(0, kCpmRGB, &now);
    CPH* used = nullptr;
    ASSERT_EQ(iPX_cpm_image_profile_get(kept.h, &used), 0);
    EXPECT_EQ(used, now);
}

}  // namespace

namespace {

// Profiles whose bytes do not hold what they declare, or whose stages cannot be built, are refused
// by PX_cpm_profile_set and PX_cpm_image_profile_set before any page or conversion sees them; the
// working profile stays the one set before.
TEST(ProfileManager, BadProfilesAreRefusedBeforeUse) {
    profiles_on on;
    const auto srgb = file_bytes(kGs + "srgb.icc");
    const auto cmyk = file_bytes(kGs + "default_cmyk.icc");
    ASSERT_EQ(srgb.size(), 2576u);
    ASSERT_EQ(cmyk.size(), 187484u);
    // The tables and colorants of these two files, as their tag tables give them.
    constexpr std::size_t kCmykA2B0 = 416, kSrgbRXYZ = 456, kSrgbGXYZ = 476;
    ASSERT_EQ(std::string(cmyk.begin() + kCmykA2B0, cmyk.begin() + kCmykA2B0 + 4), "mft2");
    ASSERT_EQ(std::string(srgb.begin() + kSrgbGXYZ, srgb.begin() + kSrgbGXYZ + 4), "XYZ ");
    const auto grid = [&](uint8_t points) {
        auto b = cmyk;
        b[kCmykA2B0 + 10] = points;
        return b;
    };
    struct bad {
        const char* what;
        int32_t colorspace;  // 0 RGB, 7 CMYK
        std::vector<uint8_t> bytes;
    };
    auto declared = srgb;
    declared[0] = declared[1] = declared[2] = declared[3] = 0xFF;
    auto singular = srgb;
    std::copy(srgb.begin() + kSrgbRXYZ, srgb.begin() + kSrgbRXYZ + 20, singular.begin() + kSrgbGXYZ);
    const bad cases[] = {
        {"cut to 131 bytes", 0, std::vector<uint8_t>(srgb.begin(), srgb.begin() + 131)},
        {"declared size 0xFFFFFFFF", 0, declared},
        {"singular colorant matrix", 0, singular},
        {"CMYK table of 0 grid points", 7, grid(0)},
        {"CMYK table of 1 grid point", 7, grid(1)},
    };
    CPH* before_rgb = nullptr;
    CPH* before_cmyk = nullptr;
    ASSERT_EQ(ORr_cpm_global_cph_get(0, kCpmRGB, &before_rgb), 0);
    ASSERT_EQ(ORr_cpm_global_cph_get(0, kCpmCMYK, &before_cmyk), 0);
    for (const bad& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PX_cpm_profile_set(c.colorspace, 0, c.bytes.data(), static_cast<int64_t>(c.bytes.size()), 0), -3330);
        CPH* now = nullptr;
        ASSERT_EQ(ORr_cpm_global_cph_get(0, c.colorspace == 7 ? kCpmCMYK : kCpmRGB, &now), 0);
        EXPECT_EQ(now, c.colorspace == 7 ? before_cmyk : before_rgb);
        image_ref page{c.colorspace == 7 ? page_test::page_from_samples(1, 1, PX_CS_CMYK, 4, {0, 0, 0, 0})
                                         : page_test::page_from_samples(1, 1, PX_CS_RGB, 3, {1, 2, 3})};
        EXPECT_EQ(PX_cpm_image_profile_set(page.h, c.bytes.data(), static_cast<int64_t>(c.bytes.size()), 0), -3330);
        int32_t flag = -1;
        EXPECT_EQ(PX_cpm_image_embedded_profile_check(page.h, &flag), 0);
        EXPECT_EQ(flag, 0);
    }
    // The untouched files are taken.
    EXPECT_EQ(PX_cpm_profile_set(7, 0, cmyk.data(), static_cast<int64_t>(cmyk.size()), 0), 0);
    EXPECT_EQ(PX_cpm_profile_set(0, 0, srgb.data(), static_cast<int64_t>(srgb.size()), 0), 0);
}

}  // namespace
