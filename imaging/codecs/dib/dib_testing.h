// Helpers of the bitmap tests (the BMP, ICO, CLP and WMF families'): a private folder, ImageMagick as the oracle,
// loading a file into a real page and reading its pixels back as 8-bit RGBA.
#pragma once

#include "runtime/file_testing.h"
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <pxcore/pximage.h>

#include "dib_decoders.h"
#include "io/load_roads.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "runtime/kr_err.h"

namespace dib_test {

using pxcore_testing::read_file;
using pxcore_testing::tool_available;
using pxcore_testing::write_file;

// A private temporary folder named after these tests.
class temp_dir : public pxcore_testing::temp_dir {
public:
    temp_dir() : pxcore_testing::temp_dir("pxbmp") {}
};

inline bool have_magick() {
    static const bool yes =
        std::system("command -v convert >/dev/null 2>&1 && command -v identify >/dev/null 2>&1") == 0;
    return yes;
}

#define BMP_NEED_MAGICK()                                                    \
    do {                                                                     \
        if (!dib_test::have_magick()) GTEST_SKIP() << "ImageMagick missing"; \
    } while (0)

// Runs a shell command; its standard output, and false on a non-zero exit.
inline bool run(const std::string& command, std::string* out = nullptr) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, n);
    const int status = ::pclose(pipe);
    if (out) *out = std::move(text);
    return status == 0;
}

struct rgba_image {
    int64_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // 4 bytes a pixel
};

// ImageMagick's reading of a file (with an optional [frame] suffix in name).
inline rgba_image magick_rgba(const std::string& name) {
    rgba_image img;
    // ImageMagick complains about some valid run-length files at their end but reads them
    // whole: what counts is a complete answer.
    std::string size;
    run("identify -format '%w %h' '" + name + "'", &size);
    if (std::sscanf(size.c_str(), "%ld %ld", &img.width, &img.height) != 2) return rgba_image{};
    std::string bytes;
    run("convert '" + name + "' -depth 8 rgba:-", &bytes);
    if (static_cast<int64_t>(bytes.size()) != img.width * img.height * 4) return rgba_image{};
    img.pixels.assign(bytes.begin(), bytes.end());
    return img;
}

inline uint8_t scale8(uint32_t v, int64_t depth) {
    if (depth == 8) return static_cast<uint8_t>(v);
    const uint32_t max = (1u << depth) - 1;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

// The page's pixels as 8-bit RGBA: Indexed through the palette, an extra channel taken as the
// opacity mask of the icon readers (1-bit: 1 transparent; 8-bit: the opacity itself).
inline rgba_image page_rgba(HIORRA image) {
    rgba_image img;
    PXDIB* dib = page_dib(image);
    if (!dib) return img;
    img.width = dib->WidthGet();
    img.height = dib->HeightGet();
    const int32_t cs = dib->ColorSpaceGet().value();
    const int64_t channels = dib->ChannelCount();
    const PXChannelDepths& depths = dib->DepthsGet();
    const int64_t unit = dib->KindGet() == PX_DIB_KIND_RUNENDS ? 1 : dib->StorageBitsGet() / 8;
    std::vector<uint8_t> row(static_cast<size_t>(img.width * channels * unit + 16));
    img.pixels.resize(static_cast<size_t>(img.width * img.height * 4));
    const PXPalette* palette = dib->PaletteGet();
    for (int64_t y = 0; y < img.height; ++y) {
        dib->RowSegmentGet(0, y, img.width, row.data(), static_cast<int64_t>(row.size()), PX_PIXEL_UNPACKED);
        for (int64_t x = 0; x < img.width; ++x) {
            auto sample = [&](int64_t c) -> uint32_t {
                const uint8_t* p = row.data() + (x * channels + c) * unit;
                return unit == 1   ? p[0]
                       : unit == 2 ? uint32_t{p[0]} | uint32_t{p[1]} << 8
                                   : p[0] | p[1] << 8 | p[2] << 16;
            };
            uint8_t* o = img.pixels.data() + (y * img.width + x) * 4;
            o[3] = 255;
            if ((cs & 0xFF) == 3) {
                const uint32_t i = sample(0);
                const PXRGBQuad q =
                    palette && i < static_cast<uint32_t>(palette->Count()) ? palette->Data()[i] : PXRGBQuad{};
                o[0] = q.red, o[1] = q.green, o[2] = q.blue;
                if (channels > 1) o[3] = sample(1) ? 0 : 255;
            } else if ((cs & 0xFF) == 2) {
                o[0] = o[1] = o[2] = scale8(sample(0), depths[0]);
            } else {
                for (int c = 0; c < 3; ++c) o[c] = scale8(sample(c), depths[c]);
                if (channels > 3) o[3] = scale8(sample(3), depths[3]);
            }
        }
    }
    return img;
}

// Loads page (from 1) of a file through the library's load road into a real page.
struct loaded_page {
    HIORRA image = nullptr;
    int32_t status = 0;
    loaded_page(const std::string& name, int32_t page = 1, uint32_t format = 0, void* controls = nullptr) {
        KR_error_clear();
        status = iPX_load_file_param(format, name.c_str(), page, &image, nullptr, controls);
    }
    ~loaded_page() {
        if (image) iPX_image_delete(image);
    }
    loaded_page(const loaded_page&) = delete;
    loaded_page& operator=(const loaded_page&) = delete;
};

// The first error code on the calling thread's stack, 0 without one.
inline int64_t first_error() {
    int64_t code = 0;
    KR_err_error_get(0, 0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, 0);
    return KR_error_check() ? code : 0;
}

// The codes of the warnings (level-1 records) on the calling thread's stack, oldest first.
inline std::vector<int64_t> warning_codes() {
    std::vector<int64_t> codes;
    const int32_t n = KR_err_count_get();
    for (int32_t i = 0; i < n; ++i) {
        int64_t code = 0;
        int32_t level = 0;
        if (KR_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, nullptr, nullptr, nullptr,
                              0) == 1 &&
            level == 1)
            codes.push_back(code);
    }
    return codes;
}

// Writes bytes to file and loads its first page as format, which must succeed with exactly the
// warnings given; the page's RGBA pixels go to pixels when asked for. Call it inside
// ASSERT_NO_FATAL_FAILURE so that a failed load stops the test.
inline void expect_load_warnings(const std::string& file, const std::vector<uint8_t>& bytes, uint32_t format,
                                 const std::vector<int64_t>& warnings, std::vector<uint8_t>* pixels = nullptr) {
    write_file(file, bytes);
    loaded_page page(file, 1, format);
    ASSERT_EQ(page.status, 0) << first_error();
    EXPECT_EQ(warning_codes(), warnings);
    if (pixels) *pixels = page_rgba(page.image).pixels;
}

// Largest difference of any sample; -1 when the sizes differ.
inline int32_t max_difference(const rgba_image& a, const rgba_image& b, bool alpha = true) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
    int32_t worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        if (!alpha && i % 4 == 3) continue;
        worst = std::max(worst, std::abs(int32_t{a.pixels[i]} - int32_t{b.pixels[i]}));
    }
    return worst;
}

// Largest difference of samples cut to the depths of their masks (8 at most): ImageMagick widens
// samples of fewer than 8 bits by shifting, so a 4-bit 15 is 240 there and 255 on the page.
inline int32_t max_difference_at_depths(const rgba_image& a, const rgba_image& b, const uint32_t masks[4]) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
    int32_t worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const int64_t depth = std::min<int64_t>(BMP_mask_depth(masks[i % 4]), 8);
        if (depth == 0) continue;
        const int shift = static_cast<int>(8 - depth);
        worst = std::max(worst, std::abs((a.pixels[i] >> shift) - (b.pixels[i] >> shift)));
    }
    return worst;
}

}  // namespace dib_test
