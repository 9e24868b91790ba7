// Image encryption, lens flare, pointillist and mosaic tiles through the finished libpxcore.so:
// pictures loaded with PX_load_file, changed through the exports, saved as PNG and judged by
// ImageMagick: scrambled pictures that survive a save and a load and come back pixel for pixel,
// effects that give the same file twice, and grout lines where ImageMagick draws them.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using pxcore_testing::differing_pixels;
using pxcore_testing::run;
using pxcore_testing::shell_quote;

constexpr const char* kConvert = "/usr/bin/convert";
const std::string kSuite = std::string(QVX_TESTDATA_DIR) + "/pngsuite/";

struct api : pxcore_testing::pxcore_api {
#define FX_EXPORT(name) decltype(&::name) name = lib.get<decltype(::name)>(#name)
    FX_EXPORT(PX_IP_encrypt);
    FX_EXPORT(PX_IP_decrypt);
    FX_EXPORT(PX_FX_lens_flare);
    FX_EXPORT(PX_FX_pointillist);
    FX_EXPORT(PX_FX_mosaic_tiles);
    FX_EXPORT(PX_errmngr_callback_set);
    FX_EXPORT(PX_err_count_get);
    FX_EXPORT(PX_err_record_get);
#undef FX_EXPORT
};

class Effects2Files : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(px.lib.handle);
        if (!std::filesystem::exists(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
        if (!std::filesystem::exists(kSuite + "basn2c08.png")) GTEST_SKIP() << "the shared test pictures are missing";
    }
    api px;
    pxcore_testing::temp_dir dir{"pxfx2"};
};

// Scrambled, saved, loaded again and unscrambled: every pixel of 8- and 16-bit RGB, grey and
// 1-bit pictures comes back, for the whole picture and for an area inside it.
TEST_F(Effects2Files, ScrambledPicturesSurviveASaveAndComeBack) {
    const YT_RECT inner{5, 3, 26, 20};
    for (const char* name : {"basn2c08.png", "basn2c16.png", "basn0g08.png", "basn0g16.png", "basn0g01.png"}) {
        for (const YT_RECT* area : {static_cast<const YT_RECT*>(nullptr), &inner}) {
            const std::string source = kSuite + name, scrambled = dir.file("scrambled.png"),
                              back = dir.file("back.png"), wrong = dir.file("wrong.png");
            const std::string what = std::string(name) + (area ? " inner area" : " whole");
            ASSERT_EQ(px.apply(source, scrambled, [&](HIORRA i) { return px.PX_IP_encrypt(i, area, 0, "tulip"); }), 0)
                << what;
            EXPECT_GT(differing_pixels(source, scrambled), 32) << what;
            ASSERT_EQ(px.apply(scrambled, back, [&](HIORRA i) { return px.PX_IP_decrypt(i, area, 0, "tulip"); }), 0)
                << what;
            EXPECT_EQ(differing_pixels(source, back), 0) << what;
            ASSERT_EQ(px.apply(scrambled, wrong, [&](HIORRA i) { return px.PX_IP_decrypt(i, area, 0, "rose"); }), 0)
                << what;
            EXPECT_GT(differing_pixels(source, wrong), 32) << what;
        }
    }
}

struct captured {
    std::vector<std::string> texts;
};

void capture(void* user, uint32_t, uint32_t, int32_t line, int64_t code, int32_t, int64_t v1, int64_t v2,
             const char* file, const char* text) {
    auto* c = static_cast<captured*>(user);
    c->texts.push_back(std::string(file ? file : "") + " " + std::to_string(line) + " " + std::to_string(code) + " " +
                       std::to_string(v1) + " " + std::to_string(v2) + " " + (text ? text : ""));
}

// Refused keys, and a call that fails on a dead handle, leave nothing of the key on the stack or
// with the process-wide record callback.
TEST_F(Effects2Files, KeysNeverReachTheRecords) {
    captured seen;
    ASSERT_EQ(px.PX_errmngr_callback_set(&seen, capture, nullptr), 0);
    HIORRA image = nullptr;
    ASSERT_EQ(px.load((kSuite + "basn2c08.png").c_str(), &image), 0);
    const std::string secret = std::string(12, '\x80') + "OpenSesame";
    EXPECT_NE(px.PX_IP_encrypt(image, nullptr, 0, secret.c_str()), 0);
    EXPECT_NE(px.PX_IP_decrypt(image, nullptr, 0, ""), 0);
    std::vector<std::string> stack;
    for (int32_t i = 0; i < px.PX_err_count_get(); ++i) {
        char file[256] = {}, text[512] = {};
        int32_t line = 0, level = 0;
        int64_t code = 0, v1 = 0, v2 = 0;
        px.PX_err_record_get(static_cast<uint32_t>(i), file, sizeof(file), &line, &code, &level, &v1, &v2, text,
                             sizeof(text));
        EXPECT_EQ(code, -401);
        stack.push_back(std::string(file) + " " + text);
    }
    px.destroy(image);
    EXPECT_NE(px.PX_IP_encrypt(image, nullptr, 0, "OpenSesame"), 0);
    px.PX_errmngr_callback_set(nullptr, nullptr, nullptr);
    EXPECT_FALSE(seen.texts.empty());
    for (const auto* list : {&seen.texts, &stack})
        for (const std::string& t : *list) EXPECT_EQ(t.find("Sesame"), std::string::npos) << t;
}

// The same arguments give the same file, call after call.
TEST_F(Effects2Files, LensFlareAndPointillistRepeat) {
    const std::string photo = dir.file("photo.png");
    ASSERT_TRUE(run(std::string(kConvert) + " -size 120x90 plasma:fractal -seed 4 -depth 8 " + shell_quote(photo)));
    const std::string a = dir.file("a.png"), b = dir.file("b.png"), c = dir.file("c.png"), d = dir.file("d.png");
    for (const int32_t type : {0, 1, 2, 3}) {
        ASSERT_EQ(px.apply(photo, a, [&](HIORRA i) { return px.PX_FX_lens_flare(i, 30, 20, 1.2, 1.0, type); }), 0);
        ASSERT_EQ(px.apply(photo, b, [&](HIORRA i) { return px.PX_FX_lens_flare(i, 30, 20, 1.2, 1.0, type); }), 0);
        EXPECT_EQ(differing_pixels(a, b), 0) << "type " << type;
        EXPECT_GT(differing_pixels(photo, a), 500) << "type " << type;
    }
    ASSERT_EQ(px.apply(photo, c, [&](HIORRA i) { return px.PX_FX_pointillist(i, 4, 0, 1, nullptr); }), 0);
    ASSERT_EQ(px.apply(photo, d, [&](HIORRA i) { return px.PX_FX_pointillist(i, 4, 0, 1, nullptr); }), 0);
    EXPECT_EQ(differing_pixels(c, d), 0);
    EXPECT_GT(differing_pixels(photo, c), 500);

    // Grey pictures have no lens flare.
    HIORRA grey = nullptr;
    ASSERT_EQ(px.load((kSuite + "basn0g08.png").c_str(), &grey), 0);
    EXPECT_EQ(px.PX_FX_lens_flare(grey, 3, 3, 1, 1, 0), 1);
    px.destroy(grey);
}

// Black grout of one pixel at a pitch of 10 x 6 over a flat grey picture, no tint and no relief:
// exactly the lines ImageMagick draws at those columns and rows.
TEST_F(Effects2Files, MosaicGroutFallsWhereImageMagickDrawsTheGrid) {
    const std::string flat = dir.file("flat.png"), ours = dir.file("mosaic.png"), theirs = dir.file("grid.png");
    ASSERT_TRUE(run(std::string(kConvert) + " -size 64x48 xc:'rgb(200,120,40)' -depth 8 PNG24:" + flat));
    std::string draw;
    for (int x = 0; x < 64; x += 10)
        draw += " -draw 'rectangle " + std::to_string(x) + ",0 " + std::to_string(x) + ",47'";
    for (int y = 0; y < 48; y += 6)
        draw += " -draw 'rectangle 0," + std::to_string(y) + " 63," + std::to_string(y) + "'";
    ASSERT_TRUE(run(std::string(kConvert) + " " + shell_quote(flat) + " +antialias -fill black" + draw + " " +
                    shell_quote(theirs)));
    PXIPMosaicTile tile{0.0f, nullptr};
    PXIPMosaicLayout layout{0, 10, 6, 0, 0};
    PXIPMosaicGrout grout{1, 1, 0, 1.0f, nullptr};
    PXIPMosaicRelief relief{0, 8, 0, 0, 1};
    ASSERT_EQ(px.apply(flat, ours,
                       [&](HIORRA i) { return px.PX_FX_mosaic_tiles(i, &tile, &layout, &grout, &relief, nullptr); }),
              0);
    EXPECT_EQ(differing_pixels(ours, theirs), 0);
    EXPECT_GT(differing_pixels(flat, theirs), 500);
}

}  // namespace
