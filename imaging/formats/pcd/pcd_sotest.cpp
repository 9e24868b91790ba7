// The Photo CD reader in the finished library, as an application reaches it: packs written by
// ImageMagick read at their three stored resolutions with the pixels of the generator's own
// conversion (ImageMagick's reading takes luminance unscaled, so it is compared for sizes); packs
// whose 4Base and 16Base residuals the family's generator coded (make_pcd.py) read with the pixels
// it computed; damaged residual data still gives the page, with warnings; pages that do not exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/format_ids.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using namespace pxcore_testing;

const std::string kMake = "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/pcd/make_pcd.py ";

struct loaded {
    int32_t status = 0;
    int64_t width = 0, height = 0, bits = 0;
    std::vector<uint8_t> rgb;
    std::vector<pxcore_exports::error_record> records;
};

loaded load_page(const pxcore_exports& px, const std::string& path, int32_t page) {
    static const auto load = px.lib.get<decltype(::PX_fltr_load_file)>("PX_fltr_load_file");
    loaded out;
    HIORRA image = nullptr;
    out.status = load(path.c_str(), page, &image);
    out.records = px.error_records();
    if (image) {
        out.rgb = px.pixels_of(image, &out.width, &out.height, &out.bits);
        px.PX_image_delete(image);
    }
    return out;
}

// The largest difference of two byte strings of one size (-1 when the sizes differ).
int largest_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return -1;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
    return worst;
}

std::vector<uint8_t> rgb_of(const std::string& command) {
    const std::string text = output_of(command + " -depth 8 rgb:-");
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> ppm_pixels_of(const std::string& ppm) {
    const std::vector<uint8_t> f(ppm.begin(), ppm.end());
    // "P6\n<w> <h>\n255\n": the pixels follow the third line end.
    size_t at = 0;
    for (int lines = 0; at < f.size() && lines < 3; ++at) lines += f[at] == '\n';
    return std::vector<uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(at), f.end());
}

std::vector<uint8_t> ppm_pixels(const std::string& path) {
    const std::vector<uint8_t> f = read_file(path);
    return ppm_pixels_of(std::string(f.begin(), f.end()));
}

int warnings_of(const loaded& l, int64_t code) {
    int n = 0;
    for (const auto& r : l.records) n += r.level == 1 && r.code == code;
    return n;
}

bool errors_in(const loaded& l) {
    for (const auto& r : l.records) {
        if (r.level == 0) return true;
    }
    return false;
}

bool tools() { return tool_available("convert") && run("/usr/bin/python3 -c 'import numpy'"); }

TEST(PcdRead, StoredResolutionsMatchImageMagick) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick or numpy missing";
    temp_dir dir;
    const std::string pack = dir.file("magick.pcd");
    ASSERT_TRUE(run("convert -seed 5 -size 768x512 plasma:fractal -blur 0x2 PCD:" + shell_quote(pack)));
    // ImageMagick numbers the resolutions from the smallest, from 1.
    const struct {
        int32_t page, magick;
        int64_t width, height;
    } pages[] = {{1, 3, 768, 512}, {2, 2, 384, 256}, {3, 1, 192, 128}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        const loaded ours = load_page(px, pack, p.page);
        ASSERT_EQ(ours.status, 0);
        EXPECT_EQ(ours.width, p.width);
        EXPECT_EQ(ours.height, p.height);
        const std::string magick = "convert " + shell_quote(pack + "[" + std::to_string(p.magick) + "]");
        EXPECT_EQ(rgb_of(magick).size(), ours.rgb.size());
        const std::string decoded = output_of(kMake + "--decode " + std::to_string(p.page) + " " + shell_quote(pack));
        EXPECT_EQ(largest_difference(ours.rgb, ppm_pixels_of(decoded)), 0);
    }
    // Without 4Base and 16Base data the pack has three pages.
    for (int32_t page : {4, 5, 6}) {
        SCOPED_TRACE(page);
        const loaded l = load_page(px, pack, page);
        EXPECT_NE(l.status, 0);
        ASSERT_FALSE(l.records.empty());
        EXPECT_EQ(l.records.front().code, -2005);
    }
}

TEST(PcdRead, ResidualPagesGiveTheGeneratorsPixels) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick or numpy missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), pack = dir.file("hi.pcd");
    ASSERT_TRUE(run("convert -seed 9 -size 300x200 plasma:fractal -depth 8 " + shell_quote(src)));
    ASSERT_TRUE(run(kMake + "--16base --expect " + shell_quote(dir.file("")) + " " + shell_quote(src) + " " +
                    shell_quote(pack)));
    for (int32_t page : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(page);
        const loaded ours = load_page(px, pack, page);
        ASSERT_EQ(ours.status, 0);
        EXPECT_TRUE(ours.records.empty()) << ours.records.front().code;
        EXPECT_EQ(largest_difference(ours.rgb, ppm_pixels(dir.file("page" + std::to_string(page) + ".ppm"))), 0);
    }
}

// Damage to residual data costs samples, not the page.
TEST(PcdRead, DamagedResidualsStillGiveThePage) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick or numpy missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), pack = dir.file("hi.pcd"), expect = dir.file("page4.ppm");
    ASSERT_TRUE(run("convert -seed 9 -size 300x200 plasma:fractal -depth 8 " + shell_quote(src)));
    ASSERT_TRUE(
        run(kMake + "--expect " + shell_quote(dir.file("")) + " " + shell_quote(src) + " " + shell_quote(pack)));
    const std::vector<uint8_t> good = read_file(pack);
    const size_t data = 389 * 2048;
    struct damage_case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&, size_t data);
        int64_t warning;
    } cases[] = {
        // Sixteen one bits and then not FE: a broken marker (the first after row 0's data).
        {"broken marker",
         [](std::vector<uint8_t>& f, size_t at) {
             const uint8_t marker[] = {0xFF, 0xFF, 0xFE};
             f[static_cast<size_t>(std::search(f.begin() + at + 5000, f.end(), marker, marker + 3) - f.begin()) + 2] =
                 0;
         },
         -1000},
        // Codes starting 111 that no table entry has.
        {"codes not in the table",
         [](std::vector<uint8_t>& f, size_t at) { std::fill(f.begin() + at + 5000, f.begin() + at + 5002, 0xE0); },
         -1000},
        {"stream cut short", [](std::vector<uint8_t>& f, size_t at) { f.resize(at + 3000); }, -2650},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> f = good;
        c.damage(f, data);
        const std::string damaged = dir.file("damaged.pcd");
        write_file(damaged, f);
        const loaded ours = load_page(px, damaged, 4);
        ASSERT_EQ(ours.status, 0);
        EXPECT_FALSE(errors_in(ours));
        EXPECT_GE(warnings_of(ours, c.warning), 1);
        EXPECT_EQ(ours.width, 1536);
        EXPECT_EQ(ours.height, 1024);
        // The rows before the damage are whole.
        const std::vector<uint8_t> want = ppm_pixels(expect);
        ASSERT_EQ(ours.rgb.size(), want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + 1536 * 3, ours.rgb.begin()));
        EXPECT_NE(largest_difference(ours.rgb, want), 0);
    }
}

// The items a load reports, in order: name and level (1 opens a group, 3 closes it).
std::vector<std::pair<std::string, int32_t>> g_items;
std::string g_photoname;

TEST(PcdRead, HeaderItemsAndOrientation) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick or numpy missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), pack = dir.file("hi.pcd");
    ASSERT_TRUE(run("convert -size 64x48 gradient:red-blue -depth 8 " + shell_quote(src)));
    ASSERT_TRUE(run(kMake + shell_quote(src) + " " + shell_quote(pack)));
    std::vector<uint8_t> f = read_file(pack);
    g_items.clear();
    ASSERT_EQ(px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr,
                                            [](void*, IO_metad_item* item) -> int32_t {
                                                g_items.emplace_back(item->name ? item->name : "", item->level);
                                                if (item->name && std::string(item->name) == "ipi_Photoname")
                                                    g_photoname.assign(static_cast<const char*>(item->value),
                                                                       static_cast<size_t>(item->count));
                                                return 0;
                                            }),
              0);
    const loaded l = load_page(px, pack, 3);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(g_items.size(), 2u + 6u + 21u);
    EXPECT_EQ(g_items.front(), std::make_pair(std::string("PCD"), 1));
    EXPECT_EQ(g_items.back(), std::make_pair(std::string("PCD"), 3));
    EXPECT_EQ(g_items[1].first, "ipica_Reserved");
    EXPECT_EQ(g_items[3].first, "ipica_Base4StopOffset");
    EXPECT_EQ(g_items[7].first, "ipi_Signature");
    EXPECT_EQ(g_items[27].first, "ipi_CopyrightFilename");
    EXPECT_EQ(g_photoname.substr(0, 8), std::string("fixture\0", 8));
    // The low two bits of the pack parameters (the third attribute byte, at 72) give the page's
    // orientation: 1 to 8, 2 to 3, 3 to 6; 0 leaves it unset.
    static const auto orientation_get = px.lib.get<decltype(::PX_image_orientation_get)>("PX_image_orientation_get");
    for (const auto& [bits, want] : std::vector<std::pair<uint8_t, int32_t>>{{1, 8}, {2, 3}, {7, 6}, {4, 1}}) {
        SCOPED_TRACE(int{bits});
        f[72] = bits;
        const std::string turned = dir.file("turned.pcd");
        write_file(turned, f);
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(turned.c_str(), &image), 0);
        int32_t orientation = 0;
        EXPECT_EQ(orientation_get(image, &orientation), 0);
        EXPECT_EQ(orientation, want);
        px.PX_image_delete(image);
    }
}

}  // namespace
