// 12-bit JPEG strips of EXIF-TIFF saves through the finished libpxcore.so: 16-bit pages saved with
// JPEG compression are coded at 12 bits. libtiff, ImageMagick and djpeg on this system are built on
// an 8-bit-only JPEG library and refuse such strips ("Unsupported JPEG data precision 12"), so each
// strip is cut out of the file and decoded as a JPEG stream by GDAL, whose JPEG driver carries its
// own 12-bit decoder; the samples are compared with the source's top 12 bits.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using pxcore_testing::read_file;
using pxcore_testing::run;
using pxcore_testing::tool_available;

constexpr const char* kConvert = "/usr/bin/convert";

// Samples of a binary PNM file (P5 or P6), 16-bit samples big-endian as the format has them.
struct pnm {
    int width = 0, height = 0, channels = 0;
    std::vector<uint32_t> samples;
};

pnm pnm_read(const std::string& path) {
    const std::vector<uint8_t> d = read_file(path);
    pnm p;
    size_t at = 0;
    const auto field = [&]() -> long {
        while (at < d.size() && (d[at] == ' ' || d[at] == '\n' || d[at] == '\r' || d[at] == '\t')) ++at;
        long v = 0;
        while (at < d.size() && d[at] >= '0' && d[at] <= '9') v = v * 10 + (d[at++] - '0');
        return v;
    };
    if (d.size() < 2 || d[0] != 'P' || (d[1] != '5' && d[1] != '6')) return p;
    at = 2;
    p.channels = d[1] == '5' ? 1 : 3;
    p.width = static_cast<int>(field());
    p.height = static_cast<int>(field());
    const long max = field();
    ++at;
    const size_t bytes = max > 255 ? 2 : 1;
    const size_t n = static_cast<size_t>(p.width) * p.height * p.channels;
    if (d.size() < at + n * bytes) return pnm{};
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* s = d.data() + at + k * bytes;
        p.samples.push_back(bytes == 2 ? (uint32_t{s[0]} << 8) | s[1] : s[0]);
    }
    return p;
}

// The values of an IFD0 entry (SHORT or LONG) of a classic TIFF file; empty when absent.
std::vector<uint32_t> ifd0_values(const std::vector<uint8_t>& d, uint16_t tag) {
    if (d.size() < 8) return {};
    const bool le = d[0] == 'I';
    const auto u16 = [&](size_t at) -> uint32_t {
        if (at + 2 > d.size()) return 0;
        return le ? d[at] | (d[at + 1] << 8) : (d[at] << 8) | d[at + 1];
    };
    const auto u32 = [&](size_t at) -> uint32_t {
        if (at + 4 > d.size()) return 0;
        return le ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
    };
    const size_t ifd = u32(4);
    for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
        const size_t e = ifd + 2 + 12 * size_t{i};
        if (u16(e) != tag) continue;
        const uint32_t type = u16(e + 2), count = u32(e + 4);
        const size_t size = type == 3 ? 2 : 4;
        if (count > 4096) return {};
        const size_t base = size * count > 4 ? u32(e + 8) : e + 8;
        std::vector<uint32_t> out;
        for (uint32_t k = 0; k < count; ++k) out.push_back(size == 2 ? u16(base + k * 2) : u32(base + k * 4));
        return out;
    }
    return {};
}

TEST(XifTiffJpeg12, SixteenBitPagesGiveTwelveBitStripsThatDecodeToTheSource) {
    if (!tool_available(kConvert) || !tool_available("gdal_translate"))
        GTEST_SKIP() << "ImageMagick or GDAL is not installed";
    pxcore_testing::pxcore_exports px;
    ASSERT_TRUE(px.ok());
    pxcore_testing::temp_dir dir("pxxif12");
    const struct Case {
        const char* name;
        const char* make;  // ImageMagick options ahead of the file name
        int32_t write70;   // 1: one complete stream a strip (Compression 7); 0: old style (6)
        std::vector<uint32_t> bits;
        uint32_t photometric;
        double mean, worst;  // bounds of the decoded error, in 12-bit steps
    } cases[] = {
        {"grey ramp", "-size 33x21 gradient:black-white -colorspace Gray", 1, {12}, 1, 8, 40},
        {"grey ramp old style", "-size 33x21 gradient:black-white -colorspace Gray", 0, {12}, 1, 8, 40},
        {"grey plasma", "-seed 3 -size 48x40 plasma:fractal -colorspace Gray", 1, {12}, 1, 40, 200},
        {"grey tall", "-size 40x300 gradient:white-black -colorspace Gray", 1, {12}, 1, 8, 40},
        {"rgb ramp", "-size 33x21 gradient:red-blue", 1, {12, 12, 12}, 6, 16, 120},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string src = dir.file("src.tif"), out = dir.file("out.tif");
        ASSERT_TRUE(run(std::string(kConvert) + " " + k.make + " -depth 16 " + src));
        ASSERT_TRUE(run(std::string(kConvert) + " " + src + " -depth 16 " + dir.file("src.pnm")));
        const pnm source = pnm_read(dir.file("src.pnm"));
        ASSERT_FALSE(source.samples.empty());

        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
        px.PX_fltr_ctrl_set(FMT_TIFF, "WRITE70", k.write70, 4);
        const int32_t saved =
            px.PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_EXIF_TIFF, FLTR_COMPRESSION_JPEG));
        px.PX_fltr_ctrl_set(FMT_TIFF, "WRITE70", 1, 4);
        px.PX_image_delete(image);
        ASSERT_EQ(saved, 0);

        const std::vector<uint8_t> file = read_file(out);
        EXPECT_EQ(ifd0_values(file, 258), k.bits);
        EXPECT_EQ(ifd0_values(file, 259), std::vector<uint32_t>{k.write70 ? 7u : 6u});
        EXPECT_EQ(ifd0_values(file, 262), std::vector<uint32_t>{k.photometric});
        const std::vector<uint32_t> offsets = ifd0_values(file, 273), counts = ifd0_values(file, 279);
        const std::vector<uint32_t> rows = ifd0_values(file, 278);
        ASSERT_FALSE(offsets.empty());
        ASSERT_EQ(offsets.size(), counts.size());
        ASSERT_EQ(rows.size(), 1u);

        double total = 0, worst = 0;
        size_t compared = 0;
        for (size_t s = 0; s < offsets.size(); ++s) {
            ASSERT_LE(uint64_t{offsets[s]} + counts[s], file.size());
            const std::vector<uint8_t> strip(file.begin() + offsets[s], file.begin() + offsets[s] + counts[s]);
            // Each strip is a whole JPEG stream of precision 12 (SOF1, P = 12).
            ASSERT_GE(strip.size(), 4u);
            EXPECT_EQ(strip[0], 0xFF);
            EXPECT_EQ(strip[1], 0xD8);
            pxcore_testing::write_file(dir.file("strip.jpg"), strip);
            std::remove(dir.file("strip.pnm").c_str());
            ASSERT_TRUE(run("gdal_translate -q -of PNM " + dir.file("strip.jpg") + " " + dir.file("strip.pnm")));
            const pnm decoded = pnm_read(dir.file("strip.pnm"));
            ASSERT_EQ(decoded.width, source.width);
            ASSERT_EQ(decoded.channels, source.channels);
            const size_t row_samples = static_cast<size_t>(source.width) * source.channels;
            for (size_t i = 0; i < decoded.samples.size(); ++i) {
                const size_t at = s * rows[0] * row_samples + i;
                ASSERT_LT(at, source.samples.size());
                // Twelve-bit samples: the source's top 12 bits, within the coding error.
                const double error = std::abs(static_cast<double>(decoded.samples[i]) - (source.samples[at] >> 4));
                total += error;
                worst = std::max(worst, error);
                ++compared;
            }
        }
        EXPECT_EQ(compared, source.samples.size());
        EXPECT_LE(total / static_cast<double>(compared), k.mean);
        EXPECT_LE(worst, k.worst);
    }
}

}  // namespace
