// 12-bit JPEG strips of EXIF-TIFF and TIFF saves through the finished libpxcore.so: 16-bit pages
// saved with JPEG compression are coded at 12 bits, and the library loads them back as 12-bit pages. libtiff,
// ImageMagick and djpeg on this system are built on an 8-bit-only JPEG library and refuse such strips ("Unsupported
// JPEG data precision 12"), so each strip is cut out of the file and decoded as a JPEG stream by GDAL, whose JPEG
// driver carries its own 12-bit decoder; the samples are compared with the source's top 12 bits.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Loads src through the library and saves it to out with word; the save's status (-1 when the
// load failed). Filter controls the save needs are set around the call.
int32_t load_and_save(const pxcore_testing::pxcore_exports& px, const std::string& src, const std::string& out,
                      uint32_t word) {
    HIORRA image = nullptr;
    if (px.PX_load_file(src.c_str(), &image) != 0) return -1;
    const int32_t saved = px.PX_save_file(image, out.c_str(), word);
    px.PX_image_delete(image);
    return saved;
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

        px.PX_fltr_ctrl_set(FMT_TIFF, "WRITE70", k.write70, 4);
        const int32_t saved = load_and_save(px, src, out, FLTR_format_word_make(FMT_EXIF_TIFF, FLTR_COMPRESSION_JPEG));
        px.PX_fltr_ctrl_set(FMT_TIFF, "WRITE70", 1, 4);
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

// The samples of a loaded page of 12- or 16-bit channels: 16-bit words, channels interleaved.
std::vector<uint32_t> twelve_bit_samples(const pxcore_testing::pxcore_exports& px, HIORRA image, int channels,
                                         int64_t* width, int64_t* height) {
    int64_t bits = 0;
    px.PX_image_dimensions_get(image, width, height, &bits);
    std::vector<uint32_t> out;
    for (int64_t y = 0; y < *height; ++y) {
        void* row = nullptr;
        if (px.PX_image_DIB_raster_pntr_get(image, y, &row) != 0 || !row) return {};
        const auto* p = static_cast<const uint16_t*>(row);
        out.insert(out.end(), p, p + *width * channels);
    }
    return out;
}

// Offset of the frame's precision byte in a saved file's first strip (SOF0 or SOF1), 0 when none.
size_t precision_byte(const std::vector<uint8_t>& file) {
    const std::vector<uint32_t> offsets = ifd0_values(file, 273);
    if (offsets.empty()) return 0;
    for (size_t at = offsets[0]; at + 4 < file.size(); ++at)
        if (file[at] == 0xFF && (file[at + 1] == 0xC0 || file[at + 1] == 0xC1)) return at + 4;
    return 0;
}

TEST(XifTiffJpeg12, SavedTwelveBitPagesLoadBackWithTheSourceValues) {
    if (!tool_available(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
    pxcore_testing::pxcore_exports px;
    ASSERT_TRUE(px.ok());
    pxcore_testing::temp_dir dir("pxxif12r");
    const struct Case {
        const char* name;
        const char* make;
        int32_t format;   // EXIF-TIFF (the TIFF writer codes its JPEG strips at 8 bits)
        int32_t write70;  // 1: Compression 7; 0: old style
        int channels;
        double mean, worst;  // bounds of the error against the source, in 12-bit steps
        // The same against GDAL's decode of the strips: IDCT rounding, and chroma that GDAL
        // interpolates where the library repeats it.
        double peer_mean, peer_worst;
    } cases[] = {
        {"exif grey", "-seed 3 -size 48x40 plasma:fractal -colorspace Gray", FMT_EXIF_TIFF, 1, 1, 40, 200, 8, 40},
        {"exif grey old style", "-size 33x21 gradient:black-white -colorspace Gray", FMT_EXIF_TIFF, 0, 1, 8, 40, 3, 12},
        {"exif grey tall", "-size 40x300 gradient:white-black -colorspace Gray", FMT_EXIF_TIFF, 1, 1, 8, 40, 1, 4},
        {"exif rgb", "-size 33x21 gradient:red-blue", FMT_EXIF_TIFF, 1, 3, 16, 120, 3, 16},
        {"exif rgb plasma", "-seed 5 -size 50x37 plasma:fractal", FMT_EXIF_TIFF, 1, 3, 100, 800, 60, 400},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string src = dir.file("src.tif"), out = dir.file("out.tif");
        ASSERT_TRUE(
            run(std::string(kConvert) + " " + k.make + (std::strstr(k.make, "-depth") ? " " : " -depth 16 ") + src));
        ASSERT_TRUE(run(std::string(kConvert) + " " + src + " -depth 16 " + dir.file("src.pnm")));
        const pnm source = pnm_read(dir.file("src.pnm"));
        ASSERT_FALSE(source.samples.empty());

        std::remove(out.c_str());  // a TIFF save adds a page to a file that is there
        px.PX_fltr_ctrl_set(FMT_TIFF, "WRITE70", k.write70, 4);
        const int32_t saved = load_and_save(px, src, out, FLTR_format_word_make(k.format, FLTR_COMPRESSION_JPEG));
        px.PX_fltr_ctrl_set(FMT_TIFF, "WRITE70", 1, 4);
        ASSERT_EQ(saved, 0);
        const std::vector<uint8_t> file = read_file(out);
        ASSERT_EQ(ifd0_values(file, 258), std::vector<uint32_t>(static_cast<size_t>(k.channels), 12u));
        const size_t p = precision_byte(file);
        ASSERT_NE(p, 0u);
        ASSERT_EQ(file[p], 12);

        HIORRA loaded = nullptr;
        ASSERT_EQ(px.PX_load_file(out.c_str(), &loaded), 0);
        int64_t width = 0, height = 0;
        const std::vector<uint32_t> got = twelve_bit_samples(px, loaded, k.channels, &width, &height);
        px.PX_image_delete(loaded);
        ASSERT_EQ(width, source.width);
        ASSERT_EQ(height, source.height);
        ASSERT_EQ(got.size(), source.samples.size());
        double total = 0, worst = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_LE(got[i], 4095u) << i;
            const double error = std::abs(static_cast<double>(got[i]) - (source.samples[i] >> 4));
            total += error;
            worst = std::max(worst, error);
        }
        EXPECT_LE(total / static_cast<double>(got.size()), k.mean);
        EXPECT_LE(worst, k.worst);
        if (!tool_available("gdal_translate")) continue;
        // The same strips decoded by GDAL's 12-bit decoder: the page holds what it makes of them.
        const std::vector<uint32_t> offsets = ifd0_values(file, 273), counts = ifd0_values(file, 279);
        const std::vector<uint32_t> rows = ifd0_values(file, 278);
        ASSERT_EQ(rows.size(), 1u);
        double peer_total = 0, peer_worst = 0;
        for (size_t s = 0; s < offsets.size(); ++s) {
            ASSERT_LE(uint64_t{offsets[s]} + counts[s], file.size());
            pxcore_testing::write_file(
                dir.file("strip.jpg"),
                std::vector<uint8_t>(file.begin() + offsets[s], file.begin() + offsets[s] + counts[s]));
            std::remove(dir.file("strip.pnm").c_str());
            ASSERT_TRUE(run("gdal_translate -q -of PNM " + dir.file("strip.jpg") + " " + dir.file("strip.pnm")));
            const pnm peer = pnm_read(dir.file("strip.pnm"));
            for (size_t i = 0; i < peer.samples.size(); ++i) {
                const size_t at = s * rows[0] * static_cast<size_t>(width) * k.channels + i;
                ASSERT_LT(at, got.size());
                const double d = std::abs(static_cast<double>(got[at]) - peer.samples[i]);
                peer_total += d;
                peer_worst = std::max(peer_worst, d);
            }
        }
        EXPECT_LE(peer_total / static_cast<double>(got.size()), k.peer_mean);
        EXPECT_LE(peer_worst, k.peer_worst);
    }
}

// Saved 12-bit files broken in their frame, their tags or their length: a clear error (or, for a
// cut strip, what the decoder could read), never a crash or a read past the data.
TEST(XifTiffJpeg12, BrokenTwelveBitStripsGiveErrors) {
    if (!tool_available(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
    pxcore_testing::pxcore_exports px;
    ASSERT_TRUE(px.ok());
    pxcore_testing::temp_dir dir("pxxif12h");
    for (const char* make :
         {"-seed 3 -size 48x40 plasma:fractal -colorspace Gray", "-seed 4 -size 40x24 plasma:fractal"}) {
        SCOPED_TRACE(make);
        const std::string src = dir.file("src.tif"), out = dir.file("out.tif"), bad = dir.file("bad.tif");
        ASSERT_TRUE(run(std::string(kConvert) + " " + make + " -depth 16 " + src));
        ASSERT_EQ(load_and_save(px, src, out, FLTR_format_word_make(FMT_EXIF_TIFF, FLTR_COMPRESSION_JPEG)), 0);
        const std::vector<uint8_t> file = read_file(out);
        const size_t p = precision_byte(file);
        ASSERT_NE(p, 0u);
        // The BitsPerSample entry of IFD0 (SHORT values in the entry or at its offset).
        const bool le = file[0] == 'I';
        const auto u16 = [&](size_t at) {
            return le ? file[at] | (file[at + 1] << 8) : (file[at] << 8) | file[at + 1];
        };
        const auto u32 = [&](size_t at) { return le ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2); };
        size_t bits_at = 0;
        for (uint32_t i = 0, ifd = u32(4), n = u16(ifd); i < n; ++i) {
            const size_t e = ifd + 2 + 12 * size_t{i};
            if (u16(e) == 258) bits_at = u32(e + 4) > 2 ? u32(e + 8) : e + 8;
        }
        ASSERT_NE(bits_at, 0u);
        const std::vector<uint32_t> offsets = ifd0_values(file, 273), counts = ifd0_values(file, 279);
        ASSERT_FALSE(offsets.empty());
        const size_t strip_end = size_t{offsets[0]} + counts[0];

        const struct Hostile {
            const char* name;
            size_t at;  // byte to set, or the length to cut the file to
            int value;  // -1: cut
            bool must_fail;
        } hostile[] = {
            {"precision 10", p, 10, true},
            {"precision 16", p, 16, true},
            {"precision 8 on a 12-bit page", p, 8, true},
            {"BitsPerSample 8 for 12-bit strips", bits_at + (le ? 0 : 1), 8, true},
            {"BitsPerSample 16 for 12-bit strips", bits_at + (le ? 0 : 1), 16, true},
            {"cut after the frame header", p + 12, -1, true},
            {"cut in the scan", (p + strip_end) / 2, -1, false},
        };
        for (const Hostile& h : hostile) {
            SCOPED_TRACE(h.name);
            std::vector<uint8_t> broken = file;
            if (h.value < 0) {
                broken.resize(std::min(h.at, broken.size()));
            } else {
                broken[h.at] = static_cast<uint8_t>(h.value);
            }
            pxcore_testing::write_file(bad, broken);
            HIORRA loaded = nullptr;
            const int32_t r = px.PX_load_file(bad.c_str(), &loaded);
            if (h.must_fail) {
                EXPECT_NE(r, 0);
            }
            if (loaded) px.PX_image_delete(loaded);
        }
    }
}

// A little-endian TIFF of one page whose three sample planes (PlanarConfiguration 2, RGB) each use
// the given JPEG strips.
std::vector<uint8_t> planar_rgb_tiff(uint32_t width, uint32_t height, uint32_t rows_per_strip,
                                     const std::vector<std::vector<uint8_t>>& strips) {
    std::vector<uint8_t> d = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put16 = [&](std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    };
    const auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        put16(v, x & 0xFFFF);
        put16(v, x >> 16);
    };
    const uint32_t n = static_cast<uint32_t>(strips.size()) * 3;
    const uint32_t entries = 11;
    const uint32_t extra = 8 + 2 + 12 * entries + 4;  // where the arrays start
    const uint32_t bits_at = extra, offsets_at = bits_at + 6, counts_at = offsets_at + 4 * n,
                   data_at = counts_at + 4 * n;
    put16(d, entries);
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put16(d, tag);
        put16(d, type);
        put32(d, count);
        put32(d, value);
    };
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, 3, bits_at);
    entry(259, 3, 1, 7);
    entry(262, 3, 1, 2);
    entry(273, 4, n, offsets_at);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, rows_per_strip);
    entry(279, 4, n, counts_at);
    entry(284, 3, 1, 2);
    entry(339, 3, 1, 1);
    put32(d, 0);
    for (int i = 0; i < 3; ++i) put16(d, 12);
    std::vector<uint32_t> places;
    uint32_t at = data_at;
    for (const auto& s : strips) {
        places.push_back(at);
        at += static_cast<uint32_t>(s.size());
    }
    for (int plane = 0; plane < 3; ++plane)
        for (uint32_t p : places) put32(d, p);
    for (int plane = 0; plane < 3; ++plane)
        for (const auto& s : strips) put32(d, static_cast<uint32_t>(s.size()));
    for (const auto& s : strips) d.insert(d.end(), s.begin(), s.end());
    return d;
}

// Planes coded one by one: the grey strips of a 12-bit save used as each of R, G and B load as a
// page whose three samples equal the grey page's.
TEST(XifTiffJpeg12, TwelveBitPlanesLoadIntoChunkyRows) {
    if (!tool_available(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
    pxcore_testing::pxcore_exports px;
    ASSERT_TRUE(px.ok());
    pxcore_testing::temp_dir dir("pxxif12p");
    const std::string src = dir.file("src.tif"), grey = dir.file("grey.tif"), planar = dir.file("planar.tif");
    ASSERT_TRUE(run(std::string(kConvert) + " -seed 7 -size 37x300 plasma:fractal -colorspace Gray -depth 16 " + src));
    ASSERT_EQ(load_and_save(px, src, grey, FLTR_format_word_make(FMT_EXIF_TIFF, FLTR_COMPRESSION_JPEG)), 0);
    const std::vector<uint8_t> file = read_file(grey);
    const std::vector<uint32_t> offsets = ifd0_values(file, 273), counts = ifd0_values(file, 279);
    const std::vector<uint32_t> rows = ifd0_values(file, 278);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(offsets.size(), counts.size());
    std::vector<std::vector<uint8_t>> strips;
    for (size_t i = 0; i < offsets.size(); ++i) {
        ASSERT_LE(uint64_t{offsets[i]} + counts[i], file.size());
        strips.emplace_back(file.begin() + offsets[i], file.begin() + offsets[i] + counts[i]);
    }
    pxcore_testing::write_file(planar, planar_rgb_tiff(37, 300, rows[0], strips));

    HIORRA a = nullptr, b = nullptr;
    ASSERT_EQ(px.PX_load_file(grey.c_str(), &a), 0);
    ASSERT_EQ(px.PX_load_file(planar.c_str(), &b), 0);
    int64_t w1 = 0, h1 = 0, w3 = 0, h3 = 0;
    const std::vector<uint32_t> one = twelve_bit_samples(px, a, 1, &w1, &h1);
    const std::vector<uint32_t> three = twelve_bit_samples(px, b, 3, &w3, &h3);
    px.PX_image_delete(a);
    px.PX_image_delete(b);
    ASSERT_EQ(w3, 37);
    ASSERT_EQ(h3, 300);
    ASSERT_EQ(three.size(), one.size() * 3);
    for (size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(three[3 * i], one[i]) << i;
        ASSERT_EQ(three[3 * i + 1], one[i]) << i;
        ASSERT_EQ(three[3 * i + 2], one[i]) << i;
    }
}

// Lossless saves keep 16-bit grey samples at 16 bits (SOF3): they load back exactly.
TEST(XifTiffJpeg12, LosslessSixteenBitStripsLoadBackExactly) {
    if (!tool_available(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
    pxcore_testing::pxcore_exports px;
    ASSERT_TRUE(px.ok());
    pxcore_testing::temp_dir dir("pxxif16l");
    const std::string src = dir.file("src.tif"), out = dir.file("out.tif");
    ASSERT_TRUE(run(std::string(kConvert) + " -seed 3 -size 48x40 plasma:fractal -colorspace Gray -depth 16 " + src));
    ASSERT_TRUE(run(std::string(kConvert) + " " + src + " -depth 16 " + dir.file("src.pnm")));
    const pnm source = pnm_read(dir.file("src.pnm"));
    ASSERT_FALSE(source.samples.empty());
    px.PX_fltr_ctrl_set(FMT_JPG, "SAVE_TYPE", 1, 4);
    const int32_t saved = load_and_save(px, src, out, FLTR_format_word_make(FMT_EXIF_TIFF, FLTR_COMPRESSION_JPEG));
    px.PX_fltr_ctrl_set(FMT_JPG, "SAVE_TYPE", 0, 4);
    ASSERT_EQ(saved, 0);
    const std::vector<uint8_t> file = read_file(out);
    ASSERT_EQ(ifd0_values(file, 258), std::vector<uint32_t>{16});
    const std::vector<uint32_t> offsets = ifd0_values(file, 273);
    ASSERT_FALSE(offsets.empty());
    bool sof3 = false;
    for (size_t at = offsets[0]; at + 4 < file.size() && !sof3; ++at)
        sof3 = file[at] == 0xFF && file[at + 1] == 0xC3 && file[at + 4] == 16;
    EXPECT_TRUE(sof3);

    HIORRA loaded = nullptr;
    ASSERT_EQ(px.PX_load_file(out.c_str(), &loaded), 0);
    int64_t width = 0, height = 0;
    const std::vector<uint32_t> got = twelve_bit_samples(px, loaded, 1, &width, &height);
    px.PX_image_delete(loaded);
    ASSERT_EQ(width, source.width);
    ASSERT_EQ(height, source.height);
    EXPECT_EQ(got, source.samples);
}

}  // namespace
