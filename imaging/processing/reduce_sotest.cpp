// Colour reduction through the finished libpxcore.so against netpbm and ImageMagick: photos and a
// scan loaded with PX_load_file are dithered, halftoned and quantised, saved as BMP and measured
// against the peers' results on the same files.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "peer_testing.h"
#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using peer_testing::metric;
using peer_testing::number_of;
using peer_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::tool_available;

struct api : pxcore_testing::pxcore_api {
    decltype(&PX_IP_color_reduce_octree) octree =
        lib.get<decltype(PX_IP_color_reduce_octree)>("PX_IP_color_reduce_octree");
    decltype(&PX_IP_color_reduce_median_cut) median_cut =
        lib.get<decltype(PX_IP_color_reduce_median_cut)>("PX_IP_color_reduce_median_cut");
    decltype(&PX_IP_color_reduce_popularity) popularity =
        lib.get<decltype(PX_IP_color_reduce_popularity)>("PX_IP_color_reduce_popularity");
    decltype(&PX_IP_color_reduce_diffuse) diffuse =
        lib.get<decltype(PX_IP_color_reduce_diffuse)>("PX_IP_color_reduce_diffuse");
    decltype(&PX_IP_color_reduce_bayer) bayer = lib.get<decltype(PX_IP_color_reduce_bayer)>("PX_IP_color_reduce_bayer");
    decltype(&PX_IP_color_reduce_halftone) halftone =
        lib.get<decltype(PX_IP_color_reduce_halftone)>("PX_IP_color_reduce_halftone");
    using quality_fn = int32_t (*)(HIORRA, uint32_t, uint32_t, uint32_t, const uint8_t*, uint32_t);
    decltype(&PX_load_color_reduction_set) load_reduction =
        lib.get<decltype(PX_load_color_reduction_set)>("PX_load_color_reduction_set");
    decltype(&PX_comm_entry_request) request = lib.get<decltype(PX_comm_entry_request)>("PX_comm_entry_request");
    quality_fn quality() const {
        comm_direct_fn fn = nullptr;
        if (!request || request("CORE.iPX_IP_color_reduce_octree_quality", &fn) != 0) return nullptr;
        return reinterpret_cast<quality_fn>(fn);
    }
};

double mean_grey(const std::string& file) {
    return number_of("convert '" + file + "' -colorspace gray -format '%[fx:mean*255]' info:");
}

class ReducePeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
        ASSERT_TRUE(px.lib.handle);
        // Two photos (a rose, a fractal landscape) and a scanned-looking drawing.
        rose = dir.file("rose.png");
        ASSERT_TRUE(run("convert rose: -resize 400% '" + rose + "'"));  // 280 x 184
        plasma = dir.file("plasma.png");
        ASSERT_TRUE(run("convert -seed 7 -size 300x200 plasma:fractal -blur 0x1 -depth 8 '" + plasma + "'"));
        scan = dir.file("scan.png");
        ASSERT_TRUE(run("convert logo: -resize 50% '" + scan + "'"));
    }
    api px;
    pxcore_testing::temp_dir dir{"pxreduce"};
    std::string rose, plasma, scan;
};

// 3 x 3 box blur of both bitonal results, then their PSNR; the means of the source (grey by the
// library's luminance weights) and of ours.
TEST_F(ReducePeers, DithersKeepTheMeanAndAgreeWithPamditherbw) {
    if (!tool_available("pamditherbw")) GTEST_SKIP() << "netpbm is not installed";
    struct Method {
        const char* name;
        const char* peer;
        std::function<int32_t(HIORRA)> run;
    };
    const std::vector<Method> methods = {
        {"bayer", "-dither8", [&](HIORRA i) { return px.bayer(i, 1, nullptr); }},
        {"diffuse", "-fs", [&](HIORRA i) { return px.diffuse(i, 1, 128, nullptr); }},
    };
    for (const std::string& src : {rose, plasma, scan}) {
        const std::string grey = dir.file("grey.pgm");
        ASSERT_TRUE(run("convert '" + src + "' -grayscale Rec601Luma -depth 8 '" + grey + "'"));
        for (const Method& m : methods) {
            const std::string ours = dir.file("ours.bmp"), theirs = dir.file("theirs.pbm");
            ASSERT_EQ(px.apply(src, ours, m.run), 0) << m.name;
            EXPECT_EQ(output_of("identify -format '%z' '" + ours + "'"), "1") << m.name;
            // pamditherbw adds brightness in linear light; its input is gamma-encoded once more so that
            // it dithers the same code values the library does.
            ASSERT_TRUE(run("{ pnmgamma -lineartobt709 '" + grey + "' | pamditherbw " + std::string(m.peer) +
                            " | pamtopnm > '" + theirs + "'; }"));
            // PSNR after a box blur of both: 3 x 3 (printed) leaves the two screens' textures, 7 x 7
            // averages them out.
            double psnr[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                const std::string a = dir.file("a.png"), b = dir.file("b.png");
                const std::string box =
                    " -define convolve:scale=! -morphology Convolve Square:" + std::to_string(1 + 2 * k) + " ";
                ASSERT_TRUE(run("convert '" + ours + "' -colorspace gray" + box + "'" + a + "'"));
                ASSERT_TRUE(run("convert '" + theirs + "' -colorspace gray" + box + "'" + b + "'"));
                psnr[k] = metric("PSNR", a, b);
            }
            const double drift = mean_grey(ours) - mean_grey(grey);
            std::printf("%s %s: PSNR after 3x3 blur %.2f dB, after 7x7 %.2f dB, mean grey %+.2f\n", src.c_str(), m.name,
                        psnr[0], psnr[1], drift);
            EXPECT_GE(psnr[1], 25.0) << src << " " << m.name;
            // Diffusion scales each error by min(t, 255 - t) / 128 (127/128 at 128): a little drift.
            EXPECT_LE(std::abs(drift), 1.5) << src << " " << m.name;
        }
    }
}

TEST_F(ReducePeers, PalettesKeepTheirCountAndComeNearImageMagick) {
    // How far below the peer each method may fall (dB) at 256 and 16 colours. The octree maps with
    // error diffusion and is compared with ImageMagick's dithered reduction; median cut and
    // popularity use 15-bit cells and the cells' lower corners as colours (popularity keeps the
    // most frequent cells unmerged), so they trail the peer's undithered reduction by more.
    struct Method {
        const char* name;
        bool dithered;
        double margin256, margin16;
        std::function<int32_t(HIORRA, uint32_t)> run;
    };
    const std::vector<Method> methods = {
        {"octree", true, 1.0, 4.0, [&](HIORRA i, uint32_t n) { return px.octree(i, 0, n, 0, nullptr); }},
        {"median cut", false, 6.0, 3.0, [&](HIORRA i, uint32_t n) { return px.median_cut(i, 0, n); }},
        {"popularity", false, 11.0, 13.5, [&](HIORRA i, uint32_t n) { return px.popularity(i, 0, n); }},
    };
    for (const std::string& src : {rose, plasma}) {
        for (const uint32_t n : {256u, 16u}) {
            for (const Method& m : methods) {
                const std::string ours = dir.file("ours.bmp"), theirs = dir.file("theirs.png");
                ASSERT_EQ(px.apply(src, ours, [&](HIORRA i) { return m.run(i, n); }), 0) << m.name;
                EXPECT_EQ(output_of("identify -format '%z' '" + ours + "'"), n <= 16 ? "4" : "8") << m.name;
                EXPECT_LE(number_of("identify -format '%k' '" + ours + "'"), n) << m.name;
                ASSERT_TRUE(run("convert '" + src + "' " + (m.dithered ? "" : "+dither ") + "-colors " +
                                std::to_string(n) + " '" + theirs + "'"));
                const double a = metric("PSNR", src, ours), b = metric("PSNR", src, theirs);
                // The octree's figure beside the peer's undithered reduction too, for the README.
                double plain = b;
                if (m.dithered) {
                    const std::string undithered = dir.file("plain.png");
                    ASSERT_TRUE(run("convert '" + src + "' -dither None -colors " + std::to_string(n) + " '" +
                                    undithered + "'"));
                    plain = metric("PSNR", src, undithered);
                }
                std::printf("%s %s %u: PSNR %.2f dB, peer %.2f dB, peer without dither %.2f dB\n", src.c_str(), m.name,
                            n, a, b, plain);
                EXPECT_GE(a, b - (n == 256 ? m.margin256 : m.margin16)) << src << " " << m.name << " " << n;
            }
        }
    }
}

// Colour reduction while loading, through the writer-layout converter: white RGB to 1 bit is all
// white, a grey palette image to 256 greys keeps its levels, 24-bit RGB to 256 colours takes 3-3-2
// indices of the colour cube.
TEST_F(ReducePeers, LoadTimeReductionThroughTheWriterLayouts) {
    ASSERT_TRUE(px.load_reduction);
    const std::string white = dir.file("white.png"), greys = dir.file("greys.png");
    ASSERT_TRUE(run("convert -size 19x9 xc:white '" + white + "'"));
    ASSERT_TRUE(
        run("convert -size 4x256 gradient:black-white -colorspace gray -depth 8 -rotate 90 PNG8:'" + greys + "'"));
    ASSERT_EQ(output_of("identify -format '%[png:IHDR.color_type] %k' '" + greys + "'"), "3 (Indexed) 256");
    const auto loaded = [&](int32_t mode, const std::string& src, const std::string& out) {
        EXPECT_EQ(px.load_reduction(mode), 0);
        const int32_t status = px.apply(src, out, [](HIORRA) { return 0; });
        px.load_reduction(0);
        return status;
    };
    const std::string bw = dir.file("bw.bmp"), grey = dir.file("grey.bmp"), cube = dir.file("cube.bmp");
    ASSERT_EQ(loaded(1, white, bw), 0);
    EXPECT_EQ(output_of("identify -format '%z %[fx:minima]' '" + bw + "'"), "1 1");
    ASSERT_EQ(loaded(4, greys, grey), 0);
    EXPECT_EQ(output_of("identify -format '%z' '" + grey + "'"), "8");
    EXPECT_TRUE(output_of("convert '" + grey + "' -depth 8 gray:-") ==
                output_of("convert '" + greys + "' -depth 8 gray:-"));
    ASSERT_EQ(loaded(3, rose, cube), 0);
    EXPECT_EQ(output_of("identify -format '%z' '" + cube + "'"), "8");
    // Every colour of the result is a cube colour: red and green in eighths, blue in quarters.
    const std::string rgb = output_of("convert '" + cube + "' -depth 8 rgb:-");
    ASSERT_EQ(rgb.size(), 280u * 184u * 3u);
    const auto level = [](uint8_t v, int steps) {
        for (int k = 0; k <= steps; ++k)
            if ((255 * k + steps / 2) / steps == v) return true;
        return false;
    };
    int64_t off = 0;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        off += !(level(uint8_t(rgb[i]), 7) && level(uint8_t(rgb[i + 1]), 7) && level(uint8_t(rgb[i + 2]), 3));
    EXPECT_EQ(off, 0);
}

}  // namespace
