// The metadata update of the finished libpxcore.so onto its own source: every name that reaches the
// source file (the same string, another spelling, a symbolic or a hard link) is refused and the file
// left as it was; another file is written.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

// The sanitizer options for programs that open the library are in load_save_sotest.cpp.

namespace {

using pxcore_testing::read_file;
using pxcore_testing::temp_dir;
using pxcore_testing::write_file;

// A small colour ramp as a JFIF file, made by the library itself.
std::vector<uint8_t> jfif_ramp(const pxcore_testing::pxcore_exports& px, const temp_dir& dir) {
    auto* create = px.lib.get<decltype(::PX_image_create_DIB)>("PX_image_create_DIB");
    HIORRA image = nullptr;
    if (!create || create(16, 8, 24, nullptr, 0, &image) != 0) return {};
    for (int y = 0; y < 8; ++y) {
        void* row = nullptr;
        if (px.PX_image_DIB_raster_pntr_get(image, y, &row) != 0 || !row) return {};
        for (int x = 0; x < 16 * 3; ++x) static_cast<uint8_t*>(row)[x] = static_cast<uint8_t>(x * 5 + y * 20);
    }
    const int32_t saved = px.PX_save_file(image, dir.file("ramp.jpg").c_str(), FLTR_format_word_make(FMT_JPG, 0));
    px.PX_image_delete(image);
    return saved == 0 ? read_file(dir.file("ramp.jpg")) : std::vector<uint8_t>{};
}

TEST(SharedLibraryMetadataUpdate, RefusedOntoItsOwnSourceUnderAnyName) {
    pxcore_testing::pxcore_exports px;
    ASSERT_TRUE(px.ok()) << dlerror();
    auto* record_get = px.lib.get<decltype(::PX_err_record_get)>("PX_err_record_get");
    ASSERT_NE(record_get, nullptr);
    temp_dir dir("pxupdate");
    const std::vector<uint8_t> source_bytes = jfif_ramp(px, dir);
    ASSERT_FALSE(source_bytes.empty());
    std::filesystem::create_directory(dir.file("sub"));

    struct Case {
        const char* name;
        std::string destination;  // made just before the update by prepare
        void (*prepare)(const std::string& source, const std::string& destination);
        bool refused;
    };
    const std::string source = dir.file("sub/a.jpg");
    const std::vector<Case> cases = {
        {"same name", source, nullptr, true},
        {"dot spelling", dir.file("sub/./a.jpg"), nullptr, true},
        {"parent spelling", dir.file("sub/../sub/a.jpg"), nullptr, true},
        {"symbolic link", dir.file("link.jpg"),
         [](const std::string& s, const std::string& d) { std::filesystem::create_symlink(s, d); }, true},
        {"hard link", dir.file("hard.jpg"),
         [](const std::string& s, const std::string& d) { std::filesystem::create_hard_link(s, d); }, true},
        {"a copy", dir.file("copy.jpg"),
         [](const std::string& s, const std::string& d) { std::filesystem::copy_file(s, d); }, false},
        {"a new file", dir.file("new.jpg"), nullptr, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A spelling of the source removes the source here; it is written again just after.
        std::filesystem::remove(k.destination);
        write_file(source, source_bytes);
        if (k.prepare) k.prepare(source, k.destination);
        const int32_t status =
            px.PX_fltr_metad_update_file(source.c_str(), k.destination.c_str(), FLTR_format_word_make(FMT_JPG, 0), 0);
        EXPECT_EQ(read_file(source), source_bytes);
        if (k.refused) {
            EXPECT_NE(status, 0);
            int64_t code = 0;
            char text[128] = {};
            record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, text, sizeof text);
            EXPECT_EQ(code, -401);
            EXPECT_STREQ(text, "Source and destination file names must be different.");
        } else {
            EXPECT_EQ(status, 0);
            // A real update: a JFIF file that loads, beside an untouched source.
            HIORRA image = nullptr;
            ASSERT_EQ(px.PX_load_file(k.destination.c_str(), &image), 0);
            int64_t width = 0, height = 0, bits = 0;
            px.PX_image_dimensions_get(image, &width, &height, &bits);
            EXPECT_EQ(width, 16);
            EXPECT_EQ(height, 8);
            px.PX_image_delete(image);
        }
        // Links are still links: the refusal put nothing in their place.
        if (std::string(k.name) == "symbolic link") {
            EXPECT_TRUE(std::filesystem::is_symlink(k.destination));
        }
        if (std::string(k.name) == "hard link") {
            EXPECT_TRUE(std::filesystem::equivalent(source, k.destination));
        }
    }
}

}  // namespace
