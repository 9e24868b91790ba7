// Effects through the finished libpxcore.so: pictures loaded with PX_load_file, changed through the
// PX_FX_ exports, saved as PNG and judged by other tools: pixelate against ImageMagick's -scale
// then -sample, oilify against the per-channel mode of python3-scipy's ndimage.generic_filter, and
// chroma key against the hues of python3's colorsys.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::run;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kPhotos = "/usr/lib/python3/dist-packages/skimage/data/";

struct api : pxcore_testing::pxcore_api {
#define FX_EXPORT(name) decltype(&::name) name = lib.get<decltype(::name)>(#name)
    FX_EXPORT(PX_FX_pixelate);
    FX_EXPORT(PX_FX_oilify);
    FX_EXPORT(PX_FX_chroma_key);
#undef FX_EXPORT
};

// `mode.py <source> <ours> <n>`: for every sample, whether ours is one of the most frequent values
// of its channel's n x n window (the window our oilify uses: n / 2 rows below and (n - 1) / 2 above,
// (n + 1) / 2 columns to the left, edges repeated). Prints the samples whose value is not among
// them, the samples whose mode is unique and differs, and the samples with a tie.
constexpr const char* kModeOracle = R"PY(
import sys, numpy as np
from PIL import Image
from scipy import ndimage
src = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(np.int64)
ours = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(np.int64)
n = int(sys.argv[3])
origin = (0, 1) if n % 2 else (-1, 0)
r0, c0 = -((n - 1) // 2), -((n + 1) // 2)
def most(w):
    return np.unique(w, return_counts=True)[1].max()
def winners(w):
    k = np.unique(w, return_counts=True)[1]
    return (k == k.max()).sum()
bad = unique_bad = ties = 0
h, w = src.shape[:2]
for c in range(3):
    plane = src[:, :, c].astype(np.float64)
    top = ndimage.generic_filter(plane, most, size=n, mode='nearest', origin=origin)
    tied = ndimage.generic_filter(plane, winners, size=n, mode='nearest', origin=origin)
    pad = np.pad(src[:, :, c], n + 2, mode='edge')
    for y in range(h):
        for x in range(w):
            win = pad[y + n + 2 + r0:y + n + 2 + r0 + n, x + n + 2 + c0:x + n + 2 + c0 + n]
            missed = (win == ours[y, x, c]).sum() != top[y, x]
            bad += missed
            unique_bad += missed and tied[y, x] == 1
            ties += tied[y, x] > 1
print(bad, unique_bad, ties)
)PY";

// `hues.py make <file> <background>` writes a 64 x 48 picture of saturated colours whose hues keep
// 3 degrees from 80 and 160, and a flat background of rgb(200, 40, 90); `hues.py check <source> <ours> <r> <g> <b>`
// prints the pixels that differ from the key's result: (127 x background) >> 7 where the hue lies in 80 .. 160,
// unchanged elsewhere.
constexpr const char* kHueOracle = R"PY(
import sys, colorsys, random
from PIL import Image
def hue(p):
    return colorsys.rgb_to_hsv(*[v / 255 for v in p])[0] * 360
if sys.argv[1] == 'make':
    random.seed(7)
    im = Image.new('RGB', (64, 48))
    for y in range(48):
        for x in range(64):
            while True:
                p = tuple(random.randrange(256) for _ in range(3))
                if max(p) - min(p) > 60 and min(abs(hue(p) - 80), abs(hue(p) - 160)) > 3:
                    break
            im.putpixel((x, y), p)
    im.save(sys.argv[2])
    Image.new('RGB', (64, 48), (200, 40, 90)).save(sys.argv[3])
else:
    src, ours = Image.open(sys.argv[2]).convert('RGB'), Image.open(sys.argv[3]).convert('RGB')
    bg = [int(v) for v in sys.argv[4:7]]
    wrong, inside, first = 0, 0, ''
    for y in range(src.height):
        for x in range(src.width):
            p = src.getpixel((x, y))
            keyed = 80 <= hue(p) <= 160
            inside += keyed
            want = tuple(bg if keyed else p)
            if ours.getpixel((x, y)) != want:
                wrong += 1
                first = first or ' first at %d,%d: %s hue %.2f gave %s' % (x, y, p, hue(p), ours.getpixel((x, y)))
    print(wrong, inside, first)
)PY";

class EffectPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(px.lib.handle);
        if (!std::filesystem::exists(std::string(kPhotos) + "astronaut.png")) GTEST_SKIP() << "python3-skimage missing";
        if (!std::filesystem::exists(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
    }
    std::string script(const char* name, const char* text) {
        const std::string path = dir.file(name);
        FILE* f = std::fopen(path.c_str(), "w");
        EXPECT_NE(f, nullptr);
        if (!f) return path;
        std::fputs(text, f);
        std::fclose(f);
        return path;
    }
    api px;
    pxcore_testing::temp_dir dir{"pxfx"};
};

// Mean cells filled, sides multiples of the cell: the mean of each cell, as ImageMagick's box
// scale down by the cell then its point sample back up.
TEST_F(EffectPeers, PixelateEqualsScaleDownThenSampleUp) {
    const std::string photo = std::string(kPhotos) + "astronaut.png";
    for (const int64_t cell : {8, 16}) {
        const std::string ours = dir.file("pixelated.png"), theirs = dir.file("scaled.png");
        ASSERT_EQ(px.apply(photo, ours,
                           [&](HIORRA i) { return px.PX_FX_pixelate(i, nullptr, cell, cell, 0, 0, 0, nullptr); }),
                  0);
        const std::string small = std::to_string(512 / cell);
        ASSERT_TRUE(run(std::string(kConvert) + " '" + photo + "' -scale " + small + "x" + small +
                        "! -sample 512x512! '" + theirs + "'"));
        EXPECT_EQ(pxcore_testing::differing_pixels(ours, theirs), 0) << "cell " << cell;
    }
}

TEST_F(EffectPeers, OilifyTakesEachWindowsMode) {
    if (!run(std::string(kPython) + " -c 'import scipy.ndimage, PIL'")) GTEST_SKIP() << "python3-scipy missing";
    const std::string oracle = script("mode.py", kModeOracle);
    const std::string crop = dir.file("crop.png");
    ASSERT_TRUE(
        run(std::string(kConvert) + " '" + kPhotos + "astronaut.png' -crop 72x56+180+90 +repage '" + crop + "'"));
    for (const int32_t n : {3, 4, 5}) {
        const std::string ours = dir.file("oily.png");
        ASSERT_EQ(px.apply(crop, ours, [&](HIORRA i) { return px.PX_FX_oilify(i, n); }), 0);
        const std::string said =
            output_of(std::string(kPython) + " '" + oracle + "' '" + crop + "' '" + ours + "' " + std::to_string(n));
        int bad = -1, unique_bad = -1, ties = -1;
        ASSERT_EQ(std::sscanf(said.c_str(), "%d %d %d", &bad, &unique_bad, &ties), 3) << said;
        EXPECT_EQ(bad, 0) << "window " << n;
        EXPECT_EQ(unique_bad, 0) << "window " << n;
        std::printf("oilify %d: %d samples with a tie for the mode\n", n, ties);
    }
}

TEST_F(EffectPeers, ChromaKeyReplacesTheHuesInItsRange) {
    if (!run(std::string(kPython) + " -c 'import PIL'")) GTEST_SKIP() << "python3-pil missing";
    const std::string oracle = script("hues.py", kHueOracle);
    const std::string source = dir.file("hues.png"), background = dir.file("bg.png"), ours = dir.file("keyed.png");
    ASSERT_TRUE(run(std::string(kPython) + " '" + oracle + "' make '" + source + "' '" + background + "'"));
    HIORRA bg = nullptr;
    ASSERT_EQ(px.load(background.c_str(), &bg), 0);
    ASSERT_EQ(px.apply(source, ours, [&](HIORRA i) { return px.PX_FX_chroma_key(i, nullptr, bg, 120, 40, 0, 0); }), 0);
    px.destroy(bg);
    const std::string said =
        output_of(std::string(kPython) + " '" + oracle + "' check '" + source + "' '" + ours + "' 200 40 90");
    int wrong = -1, inside = -1;
    ASSERT_EQ(std::sscanf(said.c_str(), "%d %d", &wrong, &inside), 2) << said;
    EXPECT_EQ(wrong, 0) << said;
    EXPECT_GT(inside, 300);
}

}  // namespace
