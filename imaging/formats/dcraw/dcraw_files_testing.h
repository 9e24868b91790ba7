// What the tests that load generated camera files share: a suite whose files a generator of
// testdata/ writes once into a folder of its own, loaded with "RECONSTRUCT_COLORS" off, and the
// reader of the PGM and PPM files the generators write beside each camera file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "io/format_ids.h"
#include "io/io_testing.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace dcraw_testing {

// A binary PGM or PPM (P5, P6) of 8- or 16-bit samples: width, height, channels and the samples.
inline bool read_pnm(const std::string& path, int64_t* width, int64_t* height, int32_t* channels,
                     std::vector<uint16_t>* samples) {
    const std::vector<uint8_t> b = io_test::read_file(path);
    if (b.size() < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return false;
    *channels = b[1] == '6' ? 3 : 1;
    size_t at = 2;
    int64_t fields[3] = {};
    for (int64_t& f : fields) {
        while (at < b.size() && (b[at] == ' ' || b[at] == '\n' || b[at] == '\r' || b[at] == '\t')) ++at;
        while (at < b.size() && b[at] >= '0' && b[at] <= '9') f = f * 10 + (b[at++] - '0');
    }
    ++at;
    *width = fields[0];
    *height = fields[1];
    const size_t n = static_cast<size_t>(fields[0] * fields[1] * *channels), unit = fields[2] > 255 ? 2 : 1;
    if (b.size() < at + unit * n) return false;
    samples->resize(n);
    for (size_t i = 0; i < n; ++i)
        (*samples)[i] = unit == 2 ? static_cast<uint16_t>(b[at + 2 * i] << 8 | b[at + 2 * i + 1]) : b[at + i];
    return true;
}

// A metadata item's values written out as text: the string itself, or the values joined by ';'
// (rationals as "n/d"); empty for the types the camera reports do not use.
inline std::string item_text(const IO_metad_item* item) {
    if (!item->value) return "";
    if (item->type == PX_METAD_ASCII) return static_cast<const char*>(item->value);
    std::string text;
    for (int32_t i = 0; i < item->count; ++i) {
        const std::string sep = text.empty() ? "" : ";";
        switch (item->type) {
            case PX_METAD_UINT8: text += sep + std::to_string(static_cast<const uint8_t*>(item->value)[i]); break;
            case PX_METAD_UINT16: text += sep + std::to_string(static_cast<const uint16_t*>(item->value)[i]); break;
            case PX_METAD_UINT32: text += sep + std::to_string(static_cast<const uint32_t*>(item->value)[i]); break;
            case PX_METAD_RATIONAL_INT32: {
                const auto* r = static_cast<const int32_t*>(item->value) + 2 * i;
                text += sep + std::to_string(r[0]) + "/" + std::to_string(r[1]);
                break;
            }
            default: break;
        }
    }
    return text;
}

// The 16-bit samples of a loaded page, row by row, with its size and depth; empty when a row
// cannot be reached.
inline std::vector<uint16_t> samples16_of(const pxcore_testing::pxcore_exports& px, HIORRA image, int64_t* width,
                                          int64_t* height, int64_t* bits, int32_t channels) {
    px.PX_image_dimensions_get(image, width, height, bits);
    std::vector<uint16_t> out;
    for (int64_t y = 0; y < *height; ++y) {
        void* row = nullptr;
        if (px.PX_image_DIB_raster_pntr_get(image, y, &row) != 0 || !row) return {};
        const auto* p = static_cast<const uint16_t*>(row);
        out.insert(out.end(), p, p + *width * channels);
    }
    return out;
}

inline bool generator_ready() { return pxcore_testing::run("/usr/bin/python3 -c 'import tifffile, numpy'"); }

// The files of testdata/<generator>.py in `dir` (which exists): a copy of the build tree's folder
// (written once by the build; copied, since the cases write beside the files), or the generator's
// run when the build wrote none. False when neither worked.
inline bool generated_into(const std::string& generator, const std::string& dir) {
#ifdef QVX_BINARY_DIR
    const std::filesystem::path built =
        std::filesystem::path(QVX_BINARY_DIR) / "imaging/formats/dcraw/fixtures" / generator;
    std::error_code error;
    if (std::filesystem::exists(built / ".complete", error)) {
        std::filesystem::copy(
            built, dir, std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
            error);
        if (!error) {
            std::filesystem::remove(std::filesystem::path(dir) / ".complete", error);
            return true;
        }
    }
#endif
    const std::string script = std::string(QVX_SOURCE_DIR) + "/imaging/formats/dcraw/testdata/" + generator + ".py";
    return pxcore_testing::run("/usr/bin/python3 " + pxcore_testing::shell_quote(script) + " " +
                               pxcore_testing::shell_quote(dir));
}

// Suite::generator() names the script below the source folder; it is run with the folder.
template <class Suite>
class generated_files : public ::testing::Test {
protected:
    static std::string script() { return std::string(QVX_SOURCE_DIR) + "/" + Suite::generator(); }
    static void SetUpTestSuite() {
        if (!generator_ready()) return;
        dir_ = new pxcore_testing::temp_dir();
        made_ = generated_into(std::filesystem::path(Suite::generator()).stem().string(), dir_->file(""));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!generator_ready()) GTEST_SKIP() << "python3-tifffile is not installed";
        ASSERT_TRUE(made_) << script();
        ASSERT_TRUE(px.ok());
        px.PX_fltr_ctrl_set(FMT_DCRAW, "RECONSTRUCT_COLORS", 0, 4);
    }
    void TearDown() override { px.PX_fltr_ctrl_set(FMT_DCRAW, "RECONSTRUCT_COLORS", 1, 4); }
    static std::string path(const std::string& name) { return dir_->file(name); }

    pxcore_testing::pxcore_exports px;
    static inline pxcore_testing::temp_dir* dir_ = nullptr;
    static inline bool made_ = false;
};

}  // namespace dcraw_testing
