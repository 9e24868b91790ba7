// Palettes through the finished libpxcore.so: an 8-bit indexed PNG made by ImageMagick loads with
// PX_load_file, its entries read back as ImageMagick's colormap, an entry set is what ImageMagick
// reads from the saved BMP, and palette files round-trip through the exports.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

// LeakSanitizer of GCC 12 can crash at exit of a program that dlopens a large library.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

namespace {

using pxcore_testing::output_of;
using pxcore_testing::tool_available;

// "index: (r,g,b" lines of identify -verbose's Colormap section.
std::map<int, std::tuple<int, int, int>> colormap(const std::string& file) {
    const std::string text = output_of("identify -verbose '" + file + "'");
    std::map<int, std::tuple<int, int, int>> out;
    const auto start = text.find("Colormap:");
    if (start == std::string::npos) return out;
    std::istringstream lines(text.substr(start));
    static const std::regex entry(R"(^\s+(\d+): \(\s*(\d+),\s*(\d+),\s*(\d+))");
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, entry)) break;
        out[std::stoi(m[1])] = {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    }
    return out;
}

struct api : pxcore_testing::pxcore_api {
    decltype(&PX_palette_entry_get) entry_get = lib.get<decltype(PX_palette_entry_get)>("PX_palette_entry_get");
    decltype(&PX_palette_entry_set) entry_set = lib.get<decltype(PX_palette_entry_set)>("PX_palette_entry_set");
    decltype(&PX_palette_get) get = lib.get<decltype(PX_palette_get)>("PX_palette_get");
    decltype(&PX_palette_save) file_save = lib.get<decltype(PX_palette_save)>("PX_palette_save");
    decltype(&PX_palette_load) file_load = lib.get<decltype(PX_palette_load)>("PX_palette_load");
};

TEST(PaletteExports, EntriesOfAnIndexedPngAreImageMagicksColormap) {
    if (!tool_available("convert") || !tool_available("identify")) GTEST_SKIP() << "ImageMagick is not installed";
    api px;
    ASSERT_TRUE(px.lib.handle) << dlerror();
    pxcore_testing::temp_dir dir("pxpalette");
    const std::string png = dir.file("rose8.png");
    ASSERT_EQ(std::system(("convert rose: -colors 61 PNG8:'" + png + "' 2>/dev/null").c_str()), 0);
    const auto expected = colormap(png);
    ASSERT_GT(expected.size(), 30u);

    HIORRA image = nullptr;
    ASSERT_EQ(px.load(png.c_str(), &image), 0);
    for (const auto& [index, rgb] : expected) {
        uint8_t bgr[3] = {};
        ASSERT_EQ(px.entry_get(image, bgr, static_cast<uint32_t>(index)), 0) << index;
        EXPECT_EQ(std::make_tuple(int{bgr[2]}, int{bgr[1]}, int{bgr[0]}), rgb) << "entry " << index;
    }
    std::vector<PXRGBQuad> all(256);
    EXPECT_EQ(px.get(image, all.data()), 0);
    EXPECT_EQ(all[3].red, std::get<0>(expected.at(3)));
    // One past the colormap is out of range.
    uint8_t bgr[3];
    EXPECT_EQ(px.entry_get(image, bgr, 256), 1);

    // An entry set is what ImageMagick reads from the saved file.
    const uint8_t mint[3] = {0x80, 0xFF, 0x10};  // blue, green, red
    ASSERT_EQ(px.entry_set(image, mint, 7), 0);
    const std::string bmp = dir.file("rose8.bmp");
    ASSERT_EQ(px.save(image, bmp.c_str(), 0), 0);
    const auto saved = colormap(bmp);
    ASSERT_TRUE(saved.count(7));
    EXPECT_EQ(saved.at(7), std::make_tuple(0x10, 0xFF, 0x80));
    EXPECT_EQ(saved.at(6), expected.at(6));
    EXPECT_EQ(px.destroy(image), 0);

    // Dead and null handles are refused without touching memory.
    EXPECT_EQ(px.entry_get(image, bgr, 0), 1);
    EXPECT_EQ(px.entry_get(nullptr, bgr, 0), -3380);
}

TEST(PaletteExports, PaletteFilesRoundTripThroughTheExports) {
    api px;
    ASSERT_TRUE(px.lib.handle) << dlerror();
    pxcore_testing::temp_dir dir("pxpalette");
    std::vector<PXRGBQuad> entries(256);
    for (int i = 0; i < 256; ++i)
        entries[static_cast<std::size_t>(i)] =
            PXRGBQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 0};
    for (uint32_t form = 1; form <= 6; ++form) {
        const std::string file = dir.file("p" + std::to_string(form));
        ASSERT_EQ(px.file_save(file.c_str(), entries.data(), 256, form), 0) << form;
        std::vector<PXRGBQuad> back(256);
        int32_t count = 0;
        uint32_t found = 0;
        ASSERT_EQ(px.file_load(file.c_str(), back.data(), &count, form == 1 || form == 2, &found), 0) << form;
        EXPECT_EQ(found, form);
        EXPECT_EQ(count, 256);
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(back[static_cast<std::size_t>(i)].red, entries[static_cast<std::size_t>(i)].red) << form;
            ASSERT_EQ(back[static_cast<std::size_t>(i)].blue, entries[static_cast<std::size_t>(i)].blue) << form;
        }
    }
}

}  // namespace
