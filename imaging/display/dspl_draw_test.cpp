// The draw driver through the draw entries: pictures ImageMagick made from rose: are loaded through
// the readers and drawn into stand-in windows and memory contexts; the snapshot inside the
// placement must equal the page display's (or, for 1-bit pictures, the run-ends stage's) rendering
// of the whole placement in a single tile, turned by ImageMagick for the orientation, and at zoom 1 a
// plain RGB draw must give the file's pixels as ImageMagick reads them.
#include <pxcore/pxdspl.h>
#include <pxcore/pxloadcb.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dspl_ddb.h"
#include "dspl_draw.h"
#include "dspl_exporter.h"
#include "dspl_format.h"
#include "dspl_geometry.h"
#include "dspl_group.h"
#include "dspl_stage_testing.h"
#include "io/load_roads.h"
#include "model/dib_exchange.h"
#include "model/page_attributes.h"
#include "model/page_testing.h"
#include "model/px_page.h"
#include "platform/gdi/testing.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"
#include "runtime/os_platform.h"
#include "runtime/settings.h"
#include "runtime/vectman.h"

using namespace win;
using dspl_stage_test::exported_rgb;
using dspl_stage_test::magick_rgb;
using dspl_stage_test::scratch;
using dspl_stage_test::worst_difference;

namespace {

constexpr int64_t kW = 70, kH = 46;  // rose:

struct picture {
    const char* what;
    const char* make;  // ImageMagick options and output type
    const char* file;
};
const picture kPictures[] = {
    {"1-bit", "-colorspace Gray -threshold 50% -type Bilevel PNG:", "bits1.png"},
    {"indexed", "-colors 100 PNG8:", "indexed.png"},
    {"8-bit grey", "-colorspace Gray -type Grayscale -depth 8 PNG:", "grey8.png"},
    {"16-bit grey", "-colorspace Gray -type Grayscale -depth 16 PNG:", "grey16.png"},
    {"RGB", "PNG24:", "rgb.png"},
    {"RGBA", "-alpha set -channel A -fx \"0.3+0.7*(i/w)\" +channel PNG32:", "rgba.png"},
    {"CMYK", "-colorspace CMYK -compress none TIFF:", "cmyk.tif"},
};

// ImageMagick's turn of an unoriented picture for orientation codes 1 to 8.
const char* const kTurns[] = {"",           "",           "-flop",       "-rotate 180", "-flip",
                              "-transpose", "-rotate 90", "-transverse", "-rotate 270"};

LRESULT plain_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

HWND window_make(int w, int h, WNDPROC procedure = plain_procedure, const char* name = "QVXDisplayDrawTest") {
    WNDCLASSA wc{};
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, name, "", 0, 0, 0, w, h, nullptr, nullptr, wc.hInstance, nullptr);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    return hwnd;
}

std::string picture_file(const picture& p) {
    const std::string file = scratch(p.file);
    const std::string make = p.make;
    const size_t cut = make.rfind(' ');
    const std::string options = cut == std::string::npos ? "" : make.substr(0, cut + 1);
    const std::string type = cut == std::string::npos ? make : make.substr(cut + 1);
    if (!pxcore_testing::run("convert rose: " + options + type + file)) return "";
    return file;
}

// The red, green, blue bytes of rows from the top of `rgb` (w x h) as ImageMagick turns them.
std::vector<uint8_t> turned(const std::vector<uint8_t>& rgb, int64_t w, int64_t h, int32_t orientation) {
    const std::string file = scratch("unturned.ppm");
    std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), rgb.begin(), rgb.end());
    pxcore_testing::write_file(file, bytes);
    std::vector<uint8_t> out = magick_rgb(file, kTurns[orientation]);
    std::remove(file.c_str());
    return out;
}

// The snapshot of the window's client area, cut to a rectangle.
std::vector<uint8_t> snapshot_rgb(HWND hwnd, const PXDsplRect& r) {
    const std::string shot = scratch("shot.png");
    if (!win::testing::snapshot_png(hwnd, shot)) return {};
    std::vector<uint8_t> out = magick_rgb(shot, "-crop " + std::to_string(r.width) + "x" + std::to_string(r.height) +
                                                    "+" + std::to_string(r.x) + "+" + std::to_string(r.y) + " +repage");
    std::remove(shot.c_str());
    return out;
}

// The whole placement rendered in a single tile, as the driver's stages render tiles: the run-ends
// stage for 1-bit pictures, the page display for the others.
std::vector<uint8_t> single_tile(HIORRA image, HWND hwnd, HDC dc, const PXDsplRect& P) {
    PXDsplGroup g;
    if (ORb_dspl_grp_get_for_device(image, 0, hwnd, nullptr, dc, &g, 0, 0) != 0) return {};
    PXDsplRect p, p2, a, v, vu;
    if (ORb_dspl_layout_resolve(image, 0, hwnd, dc, &g, &p, &p2, &a, &v, &vu) != 0) return {};
    dspl_stage_test::run r;
    r.image = image;
    g.antialias |= static_cast<int32_t>(kDsplDrawMark);
    if (ORb_dspl_stage_prepare(image, 0, hwnd, dc, &g, &P, &r.state) != 0) return {};
    g.antialias &= ~static_cast<int32_t>(kDsplDrawMark);
    r.scale.destination_width = static_cast<uint32_t>(P.width);
    r.scale.destination_height = static_cast<uint32_t>(P.height);
    r.scale.source_width = static_cast<uint32_t>(g.image_rect.width);
    r.scale.source_height = static_cast<uint32_t>(g.image_rect.height);
    if (ORb_dspl_scale_record_prepare(image, 0, &g, &r.state, &r.scale) != 0) return {};
    if (ORb_dspl_stage_buffer_create(image, P.width, P.height, -1, &r.state, &r.buffer) != 0 || !r.buffer) return {};
    if (r.buffer->rows != P.height) return {};
    const PXDsplRect tile{0, 0, P.width, P.height};
    const int64_t done =
        ORb_bit_depth_get(image) == 1
            ? ORb_dspl_stage_rows_render(image, &g, &tile, &r.state, &r.scale, r.buffer, nullptr, nullptr)
            : PXPage_display_to_DIB(page_of(image), &g, &tile, &P, &r.state, &r.scale, r.buffer, nullptr, nullptr, &g);
    if (done != 0) return {};
    return dspl_stage_test::buffer_rgb(r.buffer);
}

class DsplDraw : public ::testing::Test {
protected:
    void SetUp() override {
        IO_page_hooks_ensure();
        KR_error_clear();
    }
    HIORRA load(const std::string& file) {
        images_.emplace_back();
        if (iPX_load_file(0, file.c_str(), 1, &images_.back().h, nullptr) != 0) return nullptr;
        return images_.back().h;
    }
    std::deque<page_test::image_ref> images_;  // stays where it is as it grows
};

}  // namespace

// Every kind of picture, several zooms and orientations, in a window large enough for zooms 6 and
// 5.5 to take several tiles of the 256 KB band budget; the placement is centred, so the layout puts
// it away from the origin.
TEST_F(DsplDraw, SnapshotEqualsTheSingleTileRenderingWhereTheLayoutPlacesIt) {
    struct view {
        double zoom;
        int32_t orientation;
    };
    const view kViews[] = {{1, 1},   {0.5, 1},  {6, 1}, {1.5, 2}, {0.75, 3},
                           {5.5, 6}, {1.25, 8}, {3, 5}, {2.5, 4}, {2, 7}};
    for (const picture& p : kPictures) {
        const std::string file = picture_file(p);
        ASSERT_FALSE(file.empty()) << p.what;
        HIORRA image = load(file);
        ASSERT_NE(image, nullptr) << p.what;
        for (const view& v : kViews) {
            SCOPED_TRACE(std::string(p.what) + " zoom " + std::to_string(v.zoom) + " orientation " +
                         std::to_string(v.orientation));
            HWND hwnd = window_make(480, 400);
            ASSERT_NE(hwnd, nullptr);
            ASSERT_EQ(PX_dspl_layout_set(image, 0, PX_DSPL_LAYOUT_FIT | PX_DSPL_LAYOUT_ALIGNMENT, nullptr, nullptr,
                                         nullptr, 3, 0x11, 0, 0),
                      0);
            ASSERT_EQ(PX_dspl_zoom_set(image, 0, 0x11, v.zoom, v.zoom), 0);
            ASSERT_EQ(PX_dspl_orientation_set(image, 0, v.orientation), 0);
            HDC dc = GetDC(hwnd);
            PXDsplRect placed{0, 0, 0, 0}, calculated{0, 0, 0, 0};
            ASSERT_EQ(PX_dspl_image_calc(image, 0, hwnd, dc, &calculated), 0);
            ASSERT_EQ(PX_dspl_image_draw(image, 0, hwnd, dc, &placed), 0);
            EXPECT_TRUE(ORb_rect_equal(&placed, &calculated));
            // The unoriented placement of the same layout.
            PXDsplGroup g;
            PXDsplRect P, P2, A, V, Vu;
            ASSERT_EQ(ORb_dspl_grp_get_for_device(image, 0, hwnd, nullptr, dc, &g, 0, 0), 0);
            ASSERT_EQ(ORb_dspl_layout_resolve(image, 0, hwnd, dc, &g, &P, &P2, &A, &V, &Vu), 0);
            EXPECT_TRUE(ORb_rect_equal(&P2, &placed));
            ASSERT_TRUE(P2.x >= 0 && P2.y >= 0 && P2.x + P2.width <= 480 && P2.y + P2.height <= 400)
                << "the test wants the whole placement visible: " << P2.x << "," << P2.y << " " << P2.width << "x"
                << P2.height;
            const std::vector<uint8_t> whole = single_tile(image, hwnd, dc, P);
            ASSERT_FALSE(whole.empty());
            ReleaseDC(hwnd, dc);
            const std::vector<uint8_t> expected = turned(whole, P.width, P.height, v.orientation);
            EXPECT_EQ(worst_difference(snapshot_rgb(hwnd, P2), expected), 0);
            DestroyWindow(hwnd);
        }
    }
}

TEST_F(DsplDraw, PlainRGBAtZoomOneIsTheFilesPixels) {
    const std::string file = picture_file(kPictures[4]);
    HIORRA image = load(file);
    ASSERT_NE(image, nullptr);
    HWND hwnd = window_make(120, 90);
    const PXDsplRect device{7, 5, kW, kH};
    ASSERT_EQ(PX_dspl_layout_set(image, 0, PX_DSPL_LAYOUT_DEVICE_RECT | PX_DSPL_LAYOUT_FIT, nullptr, &device, nullptr,
                                 3, 0, 0, 0),
              0);
    HDC dc = GetDC(hwnd);
    PXDsplRect placed;
    ASSERT_EQ(PX_dspl_image_draw(image, 0, hwnd, dc, &placed), 0);
    ReleaseDC(hwnd, dc);
    EXPECT_TRUE(ORb_rect_equal(&placed, &device));
    EXPECT_EQ(worst_difference(snapshot_rgb(hwnd, device), magick_rgb(file)), 0);
    DestroyWindow(hwnd);
}

// Background bands around the picture, the key colour through the masked painter, and the same
// draw into a memory context.
TEST_F(DsplDraw, BandsKeyColourAndMemoryContexts) {
    const std::string file = scratch("keyed.png");
    // A pure green block the key colour makes transparent.
    ASSERT_TRUE(pxcore_testing::run("convert rose: -fill \"#00FF00\" -draw \"rectangle 10,8 29,21\" PNG24:" + file));
    HIORRA image = load(file);
    ASSERT_NE(image, nullptr);
    const PXDsplRect device{20, 15, kW, kH};
    ASSERT_EQ(PX_dspl_layout_set(image, 0, PX_DSPL_LAYOUT_DEVICE_RECT | PX_DSPL_LAYOUT_FIT, nullptr, &device, nullptr,
                                 3, 0, 0, 0),
              0);
    const uint8_t background[3] = {0x30, 0x60, 0x90};  // blue, green, red
    // 0x02 paints the bands around the picture, 0x01 the transparent pixels.
    ASSERT_EQ(PX_dspl_background_set(image, 0, 0x03, background, nullptr), 0);
    const uint8_t key[3] = {0, 255, 0};
    ASSERT_EQ(PX_dspl_transparency_set(image, 0, 0x01, key, nullptr, nullptr, nullptr), 0);

    // The expected window: background everywhere, the file's pixels in the device rectangle, the
    // green block showing the background too.
    const std::vector<uint8_t> pixels = magick_rgb(file);
    ASSERT_EQ(pixels.size(), size_t(kW * kH * 3));
    const int ww = 130, wh = 90;
    std::vector<uint8_t> expected;
    for (int y = 0; y < wh; ++y)
        for (int x = 0; x < ww; ++x) {
            const int64_t ix = x - device.x, iy = y - device.y;
            const bool inside = ix >= 0 && iy >= 0 && ix < kW && iy < kH;
            const uint8_t* p = inside ? &pixels[static_cast<size_t>((iy * kW + ix) * 3)] : nullptr;
            const bool keyed = p && p[0] == 0 && p[1] == 255 && p[2] == 0;
            if (p && !keyed)
                expected.insert(expected.end(), p, p + 3);
            else
                expected.insert(expected.end(), {background[2], background[1], background[0]});
        }

    HWND hwnd = window_make(ww, wh);
    HDC dc = GetDC(hwnd);
    ASSERT_EQ(PX_dspl_image_draw(image, 0, hwnd, dc, nullptr), 0);
    ReleaseDC(hwnd, dc);
    EXPECT_EQ(worst_difference(snapshot_rgb(hwnd, PXDsplRect{0, 0, ww, wh}), expected), 0);
    DestroyWindow(hwnd);

    // A memory context holding a bitmap of the same size.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, ww, wh);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const PXDsplRect whole{0, 0, ww, wh};
    ASSERT_EQ(PX_dspl_layout_set(image, 1, PX_DSPL_LAYOUT_DEVICE_RECT | PX_DSPL_LAYOUT_CLIP_RECT | PX_DSPL_LAYOUT_FIT,
                                 nullptr, &device, &whole, 3, 0, 0, 0),
              0);
    ASSERT_EQ(PX_dspl_background_set(image, 1, 0x03, background, nullptr), 0);
    ASSERT_EQ(PX_dspl_transparency_set(image, 1, 0x01, key, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(PX_dspl_image_draw(image, 1, nullptr, memory, nullptr), 0);
    const std::string png = scratch("memory.png");
    ASSERT_TRUE(platform::gdi::testing::save_png(memory, png));
    EXPECT_EQ(worst_difference(magick_rgb(png), expected), 0);
    std::remove(png.c_str());
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

TEST_F(DsplDraw, EntriesRefuseDeadImages) {
    HIORRA dead = reinterpret_cast<HIORRA>(uintptr_t{0x1234});
    PXDsplRect placed{1, 2, 3, 4};
    EXPECT_EQ(iPX_dspl_image_draw(dead, 0, nullptr, nullptr, &placed), 1);
    int64_t code = 0, value1 = 0, value2 = -1;
    KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, &value1, &value2, nullptr, 0);
    EXPECT_EQ(code, -4870);
    EXPECT_EQ(value1, 0x1234);
    EXPECT_EQ(value2, 0);
    EXPECT_EQ(placed.x, 1);
}

// ---- device-dependent bitmaps and palettes -----------------------------------------------------

namespace {

// The bitmap's pixels through an import.
std::vector<uint8_t> bitmap_rgb(HBITMAP bitmap, HIORRA* imported) {
    *imported = nullptr;
    if (PX_dspl_DDB_import(nullptr, bitmap, nullptr, imported) != 0 || !*imported) return {};
    return exported_rgb(*imported);
}

}  // namespace

TEST_F(DsplDraw, BitmapOfADrawImportsBackWithThePixelsAndItsDepth) {
    const std::string file = picture_file(kPictures[4]);
    HIORRA image = load(file);
    ASSERT_NE(image, nullptr);
    void* bitmap = nullptr;
    void* palette = reinterpret_cast<void*>(1);
    ASSERT_EQ(PX_dspl_DDB_create(image, 0, nullptr, kW, kH, 0, &bitmap, &palette), 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(palette, nullptr) << "a true-colour draw uses no palette";
    int64_t w = 0, h = 0, bits = 0;
    ASSERT_EQ(OS_bitmap_dimensions_get(static_cast<HBITMAP>(bitmap), &w, &h, &bits), 1);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_GE(bits, 24);
    HIORRA back = nullptr;
    EXPECT_EQ(worst_difference(bitmap_rgb(static_cast<HBITMAP>(bitmap), &back), magick_rgb(file)), 0);
    ASSERT_NE(back, nullptr);
    images_.emplace_back();
    images_.back().h = back;
    EXPECT_EQ(ORb_bit_depth_get(back), 24) << "a 32-bit bitmap imports as 24 bits";

    // Drawn back into a window at (9, 4).
    HWND hwnd = window_make(100, 70);
    HDC dc = GetDC(hwnd);
    EXPECT_EQ(PX_dspl_DDB_draw(nullptr, dc, bitmap, nullptr, 9, 4), 0);
    ReleaseDC(hwnd, dc);
    EXPECT_EQ(worst_difference(snapshot_rgb(hwnd, PXDsplRect{9, 4, kW, kH}), magick_rgb(file)), 0);
    DestroyWindow(hwnd);
    DeleteObject(static_cast<HGDIOBJ>(bitmap));

    // Not a bitmap: false, -4910.
    KR_error_clear();
    HDC display = GetDC(nullptr);
    EXPECT_EQ(PX_dspl_DDB_draw(nullptr, display, nullptr, nullptr, 0, 0), 1);
    ReleaseDC(nullptr, display);
    KR_error_clear();

    // The image is deleted afterwards when asked, the bitmap deleted when not taken.
    const size_t objects = platform::gdi::testing::live_object_count();
    HIORRA doomed = load(file);
    ASSERT_EQ(PX_dspl_DDB_create(doomed, 0, nullptr, 20, 10, 1, nullptr, nullptr), 0);
    EXPECT_FALSE(iPX_image_is_valid(doomed));
    EXPECT_EQ(platform::gdi::testing::live_object_count(), objects);
}

TEST_F(DsplDraw, BilevelBitmapsAreMonochromeOnlyWithOptionSixAndNoSmoothing) {
    const std::string file = picture_file(kPictures[0]);
    HIORRA image = load(file);
    ASSERT_NE(image, nullptr);
    struct row {
        int32_t option6, antialias;
        bool monochrome;
    };
    const row kRows[] = {{1, 0, true}, {0, 0, false}, {1, 1, false}, {1, 0x100, false}, {1, 0x10000, true}};
    for (const row& r : kRows) {
        SCOPED_TRACE("option 6 " + std::to_string(r.option6) + " antialias " + std::to_string(r.antialias));
        ASSERT_EQ(iPX_display_option_set(image, 6, &r.option6), 0);
        ASSERT_EQ(PX_dspl_antialias_set(image, 0, r.antialias, 50), 0);
        HBITMAP bitmap = nullptr;
        HPALETTE palette = nullptr;
        ASSERT_EQ(iPX_dspl_DDB_create(image, 0, nullptr, kW, kH, 0, &bitmap, &palette), 0);
        int64_t bits = 0;
        ASSERT_EQ(OS_bitmap_dimensions_get(bitmap, nullptr, nullptr, &bits), 1);
        EXPECT_EQ(bits == 1, r.monochrome) << bits;
        if (r.monochrome) {
            HIORRA back = nullptr;
            const std::vector<uint8_t> got = bitmap_rgb(bitmap, &back);
            images_.emplace_back();
            images_.back().h = back;
            EXPECT_EQ(worst_difference(got, magick_rgb(file)), 0);
        }
        OS_object_delete(bitmap);
        OS_object_delete(palette);
    }
}

TEST_F(DsplDraw, ImportsWidenOddDepthsAndRefuseHugeBitmaps) {
    struct row {
        UINT bits;
        int64_t image_bits;
        int64_t colours;
    };
    const row kRows[] = {{32, 24, 0}, {16, 24, 0}, {4, 4, 16}, {1, 1, 2}, {8, 8, 256}, {24, 24, 0}};
    for (const row& r : kRows) {
        SCOPED_TRACE(std::to_string(r.bits) + " bits");
        HBITMAP bitmap = CreateBitmap(9, 5, 1, r.bits, nullptr);
        ASSERT_NE(bitmap, nullptr);
        HIORRA image = nullptr;
        EXPECT_EQ(iPX_dspl_DDB_import(nullptr, bitmap, nullptr, &image), 0);
        {
            int64_t code = 0, v1 = 0, v2 = 0;
            int32_t line = 0;
            char f[200] = {};
            KR_err_record_get(0, f, sizeof f, &line, &code, nullptr, &v1, &v2, nullptr, 0);
            if (KR_error_check()) ADD_FAILURE() << code << " " << f << ":" << line << " " << v1 << " " << v2;
        }
        ASSERT_NE(image, nullptr);
        images_.emplace_back();
        images_.back().h = image;
        EXPECT_EQ(ORb_width_get(image), 9);
        EXPECT_EQ(ORb_height_get(image), 5);
        EXPECT_EQ(ORb_bit_depth_get(image), r.image_bits);
        EXPECT_EQ(ORb_palette_entries_get(image), r.colours);
        DeleteObject(bitmap);
    }
    // A bitmap past the maximum is never made: -1000 and no handles.
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
    HPALETTE palette = reinterpret_cast<HPALETTE>(1);
    const std::string file = picture_file(kPictures[4]);
    HIORRA image = load(file);
    EXPECT_EQ(iPX_dspl_DDB_create(image, 0, nullptr, 100000, 100000, 0, &bitmap, &palette), 1);
    int64_t code = 0;
    KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(code, -1000);
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(palette, nullptr);
}

TEST_F(DsplDraw, PalettesCarryTheEntriesAndRealiseOnlyInTheirModes) {
    const uint8_t entries[8] = {10, 20, 30, 0, 1, 2, 3, 4};
    HPALETTE palette = OS_palette_create(entries, 2);
    ASSERT_NE(palette, nullptr);
    PALETTEENTRY got[2] = {};
    ASSERT_EQ(GetPaletteEntries(palette, 0, 2, got), 2u);
    EXPECT_EQ(got[0].peRed, 30);
    EXPECT_EQ(got[0].peGreen, 20);
    EXPECT_EQ(got[0].peBlue, 10);
    EXPECT_EQ(got[0].peFlags, 0);
    EXPECT_EQ(got[1].peRed, 3);
    EXPECT_EQ(got[1].peFlags, 0);
    DeleteObject(palette);

    // An indexed picture drawn to a fixed 256-colour palette has one; a true-colour draw none.
    const std::string file = picture_file(kPictures[1]);
    HIORRA image = load(file);
    ASSERT_NE(image, nullptr);
    HWND hwnd = window_make(100, 70);
    ASSERT_EQ(PX_dspl_dithering_set(image, 0, 0x101), 0);
    void* made = nullptr;
    EXPECT_EQ(PX_dspl_palette_create(image, 0, hwnd, nullptr, &made), 0);
    PXDsplGroup g;
    ASSERT_EQ(ORb_dspl_grp_get(image, 0, &g), 0);
    EXPECT_EQ(made != nullptr, g.dithering == 0x101) << "a palette exactly when the stage has entries";
    OS_object_delete(static_cast<HGDIOBJ>(made));

    // Mode 2 (or a group in palette mode 2) changes nothing.
    int32_t changed = -1;
    EXPECT_EQ(PX_dspl_palette_handle(image, 0, hwnd, nullptr, 2, &changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(PX_dspl_palette_handle(image, 0, nullptr, nullptr, 0, &changed), 0);
    EXPECT_EQ(changed, 0);
    DestroyWindow(hwnd);
}

// ---- the example program and the display load --------------------------------------------------

namespace {

// ImageMagick's PSNR of two pictures (dB; 0 when it cannot compare them, "inf" as 1000).
double psnr(const std::string& a, const std::string& b) {
    const std::string out = scratch("psnr.txt");
    pxcore_testing::run("(compare -metric PSNR " + a + " " + b + " null: 2> " + out + ")");
    const std::vector<uint8_t> bytes = pxcore_testing::read_file(out);
    std::remove(out.c_str());
    const std::string text(bytes.begin(), bytes.end());
    if (text.rfind("inf", 0) == 0) return 1000;
    return std::atof(text.c_str());
}

}  // namespace

// Run as a user runs it: the window it writes looks like ImageMagick's -resize of the file to the
// same box, on the group's grey background.
TEST_F(DsplDraw, ExampleProgramWritesWhatImageMagickResizesTo) {
    const std::string rose = scratch("show_rose.png"), page = scratch("show_page.tif");
    ASSERT_TRUE(pxcore_testing::run("convert rose: " + rose));
    // An A4 page at 300 dpi in Group 4: lines of text and a bar.
    ASSERT_TRUE(pxcore_testing::run(
        "convert -size 2480x3508 xc:white -pointsize 60 -draw \"text 200,400 'The quick brown fox jumps over the "
        "lazy dog'\" -draw \"rectangle 200,600 2200,700\" -draw \"circle 1240,2000 1240,2600\" -density 300 -type "
        "bilevel -compress Group4 " +
        page));
    struct row {
        const std::string* file;
        int w, h;
        double zoom;
        const char* resize;  // ImageMagick's geometry for the same box
        double least;        // dB
    };
    const row kRows[] = {
        {&rose, 200, 150, 0, "200x150", 28}, {&rose, 200, 150, 0.5, "35x23", 40}, {&rose, 200, 150, 2, "140x92", 40},
        {&page, 620, 877, 0, "620x877", 25}, {&page, 300, 300, 0, "300x300", 22},
    };
    for (const row& r : kRows) {
        SCOPED_TRACE(*r.file + " in " + std::to_string(r.w) + "x" + std::to_string(r.h) + " zoom " +
                     std::to_string(r.zoom));
        const std::string shown = scratch("shown.png"), expected = scratch("expected.png");
        ASSERT_TRUE(pxcore_testing::run(std::string(DSPL_SHOW_PROGRAM) + " " + *r.file + " " + std::to_string(r.w) +
                                        " " + std::to_string(r.h) + " " + std::to_string(r.zoom) + " " + shown));
        ASSERT_TRUE(pxcore_testing::run("convert " + *r.file + " -resize " + r.resize +
                                        " -background \"#7F7F7F\" -gravity center -extent " + std::to_string(r.w) +
                                        "x" + std::to_string(r.h) + " -type TrueColor " + expected));
        const double db = psnr(shown, expected);
        std::printf("%s %dx%d zoom %g: PSNR %.2f dB\n", r.file == &rose ? "rose:" : "G4 page", r.w, r.h, r.zoom, db);
        EXPECT_GE(db, r.least);
        std::remove(shown.c_str());
        std::remove(expected.c_str());
    }
    // Bad arguments: a usage message and status 2, no file.
    EXPECT_FALSE(pxcore_testing::run(std::string(DSPL_SHOW_PROGRAM) + " " + rose + " 0 10 1 " + scratch("no.png")));
    EXPECT_FALSE(
        pxcore_testing::run(std::string(DSPL_SHOW_PROGRAM) + " /nonexistent.png 10 10 1 " + scratch("no.png")));
    std::remove(rose.c_str());
    std::remove(page.c_str());
}

namespace {

HIORRA g_painted = nullptr;

// A window whose paint handler draws the image of group 0 with the draw export.
LRESULT drawing_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (g_painted) PX_dspl_image_draw(g_painted, 0, hwnd, dc, nullptr);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

int32_t on_display_image(void*, HIORRA image) {
    g_painted = image;
    const PXDsplRect device{10, 10, 140, 92};
    // No background bands: the load repaints only the bands of rows it brings, so the rest of the
    // window keeps what it had, as a plain draw without bands leaves it.
    const uint8_t grey[3] = {127, 127, 127};
    return PX_dspl_layout_set(image, 0, PX_DSPL_LAYOUT_DEVICE_RECT, nullptr, &device, nullptr, 0, 0, 0, 0) +
           PX_dspl_background_set(image, 0, 0, grey, nullptr);
}

}  // namespace

TEST_F(DsplDraw, DisplayLoadPaintedByTheDrawEndsAsAPlainDraw) {
    const std::string file = scratch("displayed.png");
    ASSERT_TRUE(pxcore_testing::run("convert rose: PNG24:" + file));
    HWND hwnd = window_make(200, 150, drawing_procedure, "QVXDisplayDrawLoad");
    ASSERT_NE(hwnd, nullptr);
    HIORRA image = nullptr;
    ASSERT_EQ(PX_load_file_display(file.c_str(), 0, hwnd, nullptr, on_display_image, nullptr, &image), 0);
    ASSERT_NE(image, nullptr);
    images_.emplace_back();
    images_.back().h = image;
    const std::vector<uint8_t> loaded = snapshot_rgb(hwnd, PXDsplRect{0, 0, 200, 150});
    EXPECT_GT(worst_difference(loaded, std::vector<uint8_t>(loaded.size(), 255)), 0) << "the load painted";
    g_painted = nullptr;
    DestroyWindow(hwnd);

    HWND plain = window_make(200, 150);
    HDC dc = GetDC(plain);
    ASSERT_EQ(PX_dspl_image_draw(image, 0, plain, dc, nullptr), 0);
    ReleaseDC(plain, dc);
    EXPECT_EQ(worst_difference(loaded, snapshot_rgb(plain, PXDsplRect{0, 0, 200, 150})), 0);
    DestroyWindow(plain);
    std::remove(file.c_str());
}

// An overlay placed in device units (mode 0x300): where the overlay holds its key colour (black
// by default) the picture is transparent and the background shows.
TEST_F(DsplDraw, OverlayKeyColourOpensThePictureWhereItIsPlaced) {
    const std::string file = picture_file(kPictures[4]);
    HIORRA image = load(file);
    ASSERT_NE(image, nullptr);
    const std::string hole = scratch("hole.png");
    // Black (the key) but for a white column at its left.
    ASSERT_TRUE(
        pxcore_testing::run("convert -size 20x10 xc:black -fill white -draw \"rectangle 0,0 3,9\" PNG24:" + hole));
    HIORRA overlay = load(hole);
    ASSERT_NE(overlay, nullptr);
    const PXDsplRect device{0, 0, kW, kH};
    ASSERT_EQ(PX_dspl_layout_set(image, 0, PX_DSPL_LAYOUT_DEVICE_RECT | PX_DSPL_LAYOUT_FIT, nullptr, &device, nullptr,
                                 3, 0, 0, 0),
              0);
    const uint8_t background[3] = {0x10, 0xC0, 0x20};
    ASSERT_EQ(PX_dspl_background_set(image, 0, 0x01, background, nullptr), 0);
    const PXDsplRect whole_overlay{0, 0, 20, 10};
    const int64_t offset[2] = {30, 12};
    ASSERT_EQ(PX_dspl_transparency_set(image, 0, 0x310, nullptr, overlay, &whole_overlay, offset), 0);
    HWND hwnd = window_make(kW, kH);
    HDC dc = GetDC(hwnd);
    ASSERT_EQ(PX_dspl_image_draw(image, 0, hwnd, dc, nullptr), 0);
    ReleaseDC(hwnd, dc);
    const std::vector<uint8_t> got = snapshot_rgb(hwnd, device);
    const std::vector<uint8_t> pixels = magick_rgb(file);
    ASSERT_EQ(got.size(), pixels.size());
    int opened = 0, wrong = 0;
    for (int64_t y = 0; y < kH; ++y)
        for (int64_t x = 0; x < kW; ++x) {
            const size_t k = static_cast<size_t>((y * kW + x) * 3);
            const bool in_hole = x >= 34 && x < 50 && y >= 12 && y < 22;  // the black part of the overlay
            const uint8_t* want = in_hole ? nullptr : &pixels[k];
            const uint8_t bg[3] = {background[2], background[1], background[0]};
            if (!want) want = bg, ++opened;
            wrong += got[k] != want[0] || got[k + 1] != want[1] || got[k + 2] != want[2];
        }
    EXPECT_EQ(opened, 160);
    EXPECT_EQ(wrong, 0);
    DestroyWindow(hwnd);
    std::remove(hole.c_str());
}

// ---- hooks 2 and 3 and the annotation call, with fakes -----------------------------------------

namespace {

struct hook_log {
    std::vector<std::string> calls;
    RECT area{};
    void* dc = nullptr;
    int32_t group = -1;
    PXDsplVectorDraw annotation{};
};
hook_log g_hooks;

void before_hook(HIORRA, void*, int32_t group, void* dc, const RECT* area) {
    g_hooks.calls.push_back("before");
    g_hooks.area = *area;
    g_hooks.dc = dc;
    g_hooks.group = group;
}
void after_hook(HIORRA, void*, int32_t, void*, const RECT*) { g_hooks.calls.push_back("after"); }

int32_t annotation_draw(void* params) {
    g_hooks.calls.push_back("annotation");
    g_hooks.annotation = *static_cast<PXDsplVectorDraw*>(params);
    return 0;
}

// An annotation component: a vector filter of format 0 that answers the draw query.
int32_t annotation_filter(int32_t, int32_t query, int64_t, int64_t, void* out, int32_t out_size) {
    if (query == VECTMAN_Q_FORMAT_ID) {
        if (out_size >= 4) std::memset(out, 0, 4);
        return 0;
    }
    vectman_function_fn fn = query == VECTMAN_Q_DRAW ? annotation_draw : nullptr;
    if (out_size >= 8) std::memcpy(out, &fn, 8);
    return 0;
}

}  // namespace

TEST_F(DsplDraw, HooksRunAroundTheRasterAndTheAnnotationAfterIt) {
    const std::string file = picture_file(kPictures[4]);
    HIORRA image = load(file);
    ASSERT_NE(image, nullptr);
    ORb_settings_hook_func_set(2, reinterpret_cast<settings_hook_fn>(before_hook));
    ORb_settings_hook_func_set(3, reinterpret_cast<settings_hook_fn>(after_hook));
    ASSERT_EQ(ORb_vectman_filter_register(annotation_filter), 0);
    g_hooks = hook_log{};
    HWND hwnd = window_make(90, 60);
    HDC dc = GetDC(hwnd);
    int annotation_handle = 7;
    EXPECT_EQ(PX_dspl_artx_image_draw(image, 3, &annotation_handle, hwnd, dc, nullptr), 0);
    EXPECT_EQ(g_hooks.calls, (std::vector<std::string>{"before", "after", "annotation"}));
    EXPECT_EQ(g_hooks.group, 3);
    EXPECT_EQ(g_hooks.dc, dc) << "no off-screen buffer unless the setting is on";
    // The hook rectangle is the paint area as {left, top, right, bottom}.
    PXDsplGroup g;
    PXDsplRect P, P2, A, V, Vu;
    ASSERT_EQ(ORb_dspl_grp_get_for_device(image, 3, hwnd, nullptr, dc, &g, 0, 0), 0);
    ASSERT_EQ(ORb_dspl_layout_resolve(image, 3, hwnd, dc, &g, &P, &P2, &A, &V, &Vu), 0);
    EXPECT_EQ(g_hooks.area.left, A.x);
    EXPECT_EQ(g_hooks.area.top, A.y);
    EXPECT_EQ(g_hooks.area.right, A.x + A.width);
    EXPECT_EQ(g_hooks.area.bottom, A.y + A.height);
    EXPECT_EQ(g_hooks.annotation.data, &annotation_handle);
    EXPECT_EQ(g_hooks.annotation.window, hwnd);
    EXPECT_EQ(g_hooks.annotation.options, reinterpret_cast<uint64_t>(image));
    EXPECT_EQ(g_hooks.annotation.magnifier, 3);
    // The calculation draws nothing and calls no hook.
    g_hooks.calls.clear();
    PXDsplRect placed{0, 0, 0, 0};
    EXPECT_EQ(PX_dspl_image_calc(image, 3, hwnd, dc, &placed), 0);
    EXPECT_TRUE(g_hooks.calls.empty());
    EXPECT_GT(placed.width, 0);
    ReleaseDC(hwnd, dc);
    DestroyWindow(hwnd);
    ORb_vectman_filter_unregister(VECTMAN_BY_FORMAT, 0);
    ORb_settings_hook_func_set(2, nullptr);
    ORb_settings_hook_func_set(3, nullptr);
}

// ---- the runtime's drawing functions -----------------------------------------------------------

TEST_F(DsplDraw, RuntimeDrawingFunctionsPaintWhatTheySay) {
    HDC screen = GetDC(nullptr);
    void* previous = nullptr;
    void* memory = OS_memory_dc_create(screen, 40, 30, nullptr, &previous);
    ASSERT_NE(memory, nullptr);
    HDC m = static_cast<HDC>(memory);
    const uint8_t white[3] = {255, 255, 255}, red[3] = {0, 0, 255}, blue[3] = {255, 0, 0}, black[3] = {0, 0, 0};
    const int64_t all[4] = {0, 0, 39, 29};
    OS_rect_pattern_fill(m, all, nullptr, black, white);
    EXPECT_EQ(GetPixel(m, 39, 29), RGB(255, 255, 255)) << "corners are inclusive";
    const int64_t frame[4] = {2, 2, 11, 9};
    OS_rect_fill(m, frame, red);
    EXPECT_EQ(GetPixel(m, 2, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(m, 11, 9), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(m, 6, 5), RGB(255, 255, 255)) << "a frame, not a fill";
    const int64_t ellipse[4] = {20, 10, 35, 25};
    OS_ellipse_fill(m, ellipse, blue);
    EXPECT_EQ(GetPixel(m, 27, 17), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(m, 20, 10), RGB(255, 255, 255)) << "outside the ellipse";
    // Copies: the frame's corner to (30, 0), and the frame stretched twice.
    void* previous2 = nullptr;
    void* second = OS_memory_dc_create(screen, 40, 30, nullptr, &previous2);
    const int64_t to[4] = {0, 0, 9, 7};
    const int64_t from_point[2] = {2, 2};
    EXPECT_EQ(OS_bitblt(second, m, to, from_point, SRCCOPY), 1);
    EXPECT_EQ(GetPixel(static_cast<HDC>(second), 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(static_cast<HDC>(second), 9, 7), RGB(255, 0, 0));
    const int64_t big[4] = {0, 0, 19, 15};
    const int64_t small[4] = {2, 2, 11, 9};
    EXPECT_EQ(OS_stretchblt(second, m, big, small, SRCCOPY), 1);
    EXPECT_EQ(GetPixel(static_cast<HDC>(second), 19, 15), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(static_cast<HDC>(second), 10, 8), RGB(255, 255, 255));
    EXPECT_EQ(OS_bitblt(nullptr, m, to, from_point, SRCCOPY), 0);
    const size_t objects = platform::gdi::testing::live_object_count();
    OS_memory_dc_delete(second, previous2);
    OS_memory_dc_delete(memory, previous);
    EXPECT_EQ(platform::gdi::testing::live_object_count(), objects - 4) << "both contexts and bitmaps go";
    ReleaseDC(nullptr, screen);

    // The client rectangle, with and without the shown scroll bars.
    WNDCLASSA wc{};
    wc.lpfnWndProc = plain_procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QVXDisplayDrawBars";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "QVXDisplayDrawBars", "", WS_HSCROLL | WS_VSCROLL, 0, 0, 100, 80, nullptr, nullptr,
                                wc.hInstance, nullptr);
    int64_t r[4], ex[4];
    OS_client_rect_get(hwnd, r);
    OS_client_rect_get_ex(hwnd, ex);
    EXPECT_EQ(r[2] + GetSystemMetrics(SM_CXVSCROLL), ex[2]);
    EXPECT_EQ(r[3] + GetSystemMetrics(SM_CYHSCROLL), ex[3]);
    OS_window_rect_update(hwnd, nullptr);
    DestroyWindow(hwnd);
}

// ---- palette displays --------------------------------------------------------------------------

namespace {

struct palette_bitmap {
    int bits = 0;                       // the bitmap's depth
    std::vector<uint8_t> rgb;           // its pixels, rows from the top
    std::vector<PALETTEENTRY> colours;  // the palette handed back
};

// The bitmap's pixels through GetDIBits at 24 bits, rows from the top, with its depth and the
// entries of the palette.
palette_bitmap read_bitmap(HBITMAP bitmap, HPALETTE palette) {
    palette_bitmap out;
    BITMAP info{};
    if (!bitmap || GetObjectA(bitmap, sizeof info, &info) == 0) return out;
    out.bits = info.bmBitsPixel * info.bmPlanes;
    BITMAPINFO want{};
    want.bmiHeader = {sizeof(BITMAPINFOHEADER), info.bmWidth, -info.bmHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const int64_t stride = (int64_t{info.bmWidth} * 3 + 3) / 4 * 4;
    std::vector<uint8_t> rows(static_cast<size_t>(stride * info.bmHeight));
    HDC screen = GetDC(nullptr);
    const int read = GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight), rows.data(), &want, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (read != info.bmHeight) return out;
    for (int y = 0; y < info.bmHeight; ++y)
        for (int x = 0; x < info.bmWidth; ++x)
            for (int c = 2; c >= 0; --c) out.rgb.push_back(rows[static_cast<size_t>(y * stride + 3 * x + c)]);
    if (palette) {
        out.colours.resize(GetPaletteEntries(palette, 0, 0, nullptr));
        GetPaletteEntries(palette, 0, static_cast<UINT>(out.colours.size()), out.colours.data());
    }
    return out;
}

// The mean over every channel and every 8 x 8 window inside the picture (the size of ImageMagick's
// map) of the absolute difference of the two windows' means.
double local_mean_error(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h) {
    if (a.size() != b.size() || a.size() != size_t(w) * h * 3) return 1e9;
    const int n = 8;
    double sum = 0;
    int windows = 0;
    for (int by = 0; by + n <= h; ++by)
        for (int bx = 0; bx + n <= w; ++bx)
            for (int c = 0; c < 3; ++c) {
                double d = 0;
                for (int y = by; y < by + n; ++y)
                    for (int x = bx; x < bx + n; ++x) {
                        const size_t i = (size_t(y) * w + x) * 3 + c;
                        d += double(a[i]) - double(b[i]);
                    }
                sum += std::abs(d / (n * n)), ++windows;
            }
    return windows ? sum / windows : 1e9;
}

// ImageMagick's ordered dither (8 x 8 map) of the true-colour picture to the levels of the palette
// handed back, then mapped exactly onto its entries: the 3-3-2 palette has 8, 8 and 4 levels of
// red, green and blue, the 16-colour one 2, 4 and 2 (with its dead zones), a grey ramp of n entries
// n levels of grey.
std::vector<uint8_t> magick_ordered(const std::vector<uint8_t>& rgb, int w, int h,
                                    const std::vector<PALETTEENTRY>& colours) {
    bool grey = true;
    for (const auto& e : colours) grey = grey && e.peRed == e.peGreen && e.peGreen == e.peBlue;
    std::string levels;
    if (grey) {
        levels = "-colorspace Gray -ordered-dither o8x8," + std::to_string(colours.size()) + " -colorspace sRGB";
    } else if (colours.size() == 256) {
        levels = "-ordered-dither o8x8,8,8,4";
    } else if (colours.size() == 16) {
        // Two and four levels keep a dead zone of a sixteenth of the spacing around each level and
        // ramp across the rest: the tones go through that curve before ImageMagick dithers them.
        const std::string v = "(u*255)";
        const std::string two = v + "<=15?0:(" + v + ">=240?1:min(1,(" + v + "-15)/224))";
        const std::string four = v + ">=250?1:(" + v + ">=175?(2+min(1,(" + v + "-175)/74))/3:(" + v + ">=165?2/3:(" +
                                 v + ">=90?(1+min(1,(" + v + "-90)/74))/3:(" + v + ">=80?1/3:(" + v + "<=5?0:min(1,(" +
                                 v + "-5)/74)/3)))))";
        levels = "-channel R,B -fx '" + two + "' -channel G -fx '" + four + "' +channel -ordered-dither o8x8,2,4,2";
    } else {
        return {};
    }
    const std::string in = scratch("ordered_in.ppm"), map = scratch("ordered_map.ppm");
    std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), rgb.begin(), rgb.end());
    pxcore_testing::write_file(in, bytes);
    header = "P6\n" + std::to_string(colours.size()) + " 1\n255\n";
    bytes.assign(header.begin(), header.end());
    for (const auto& e : colours) bytes.insert(bytes.end(), {e.peRed, e.peGreen, e.peBlue});
    pxcore_testing::write_file(map, bytes);
    std::vector<uint8_t> out = magick_rgb(in, levels + " +dither -remap " + map);
    std::remove(in.c_str());
    std::remove(map.c_str());
    return out;
}

}  // namespace

// A device bitmap for a palette display holds indices into the palette handed back, at the
// display's depth, dithered as closely as ImageMagick's ordered dither to that palette; the
// true-colour bitmap of the same draw is the picture both are judged against.
TEST_F(DsplDraw, PaletteDisplayBitmapsHoldThePalettesColoursAtTheDisplaysDepth) {
    const picture* kinds[] = {&kPictures[4], &kPictures[2], &kPictures[1], &kPictures[0]};
    const double kZooms[] = {1, 1.0 / 3, 2.5};
    for (const picture* p : kinds) {
        const std::string file = picture_file(*p);
        HIORRA image = load(file);
        ASSERT_NE(image, nullptr) << p->what;
        for (const double zoom : kZooms) {
            ASSERT_EQ(PX_dspl_zoom_set(image, 0, 0x11, zoom, zoom), 0);
            const int w = static_cast<int>(kW * zoom + 0.5), h = static_cast<int>(kH * zoom + 0.5);
            std::vector<uint8_t> truth;
            for (const int bits : {24, 8, 4}) {
                SCOPED_TRACE(std::string(p->what) + " zoom " + std::to_string(zoom) + " on a " + std::to_string(bits) +
                             "-bit display");
                platform::gdi::set_screen({1024, 768, bits, 96});
                void* bitmap = nullptr;
                void* palette = nullptr;
                ASSERT_EQ(PX_dspl_DDB_create(image, 0, nullptr, w, h, 0, &bitmap, &palette), 0);
                const palette_bitmap got = read_bitmap(static_cast<HBITMAP>(bitmap), static_cast<HPALETTE>(palette));
                OS_object_delete(static_cast<HBITMAP>(bitmap));
                OS_object_delete(static_cast<HPALETTE>(palette));
                ASSERT_EQ(got.rgb.size(), size_t(w) * h * 3);
                if (bits == 24) {
                    EXPECT_GE(got.bits, 24);
                    truth = got.rgb;
                    continue;
                }
                if (got.bits == 1) continue;  // a bilevel picture kept as a monochrome bitmap
                EXPECT_EQ(got.bits, bits);
                ASSERT_FALSE(got.colours.empty()) << "a palette display's bitmap comes with its palette";
                EXPECT_LE(got.colours.size(), size_t{1} << bits);
                std::set<uint32_t> entries, outside, used;
                for (const auto& e : got.colours) entries.insert(uint32_t(e.peRed) << 16 | e.peGreen << 8 | e.peBlue);
                for (size_t i = 0; i < got.rgb.size(); i += 3) {
                    const uint32_t c = uint32_t(got.rgb[i]) << 16 | got.rgb[i + 1] << 8 | got.rgb[i + 2];
                    used.insert(c);
                    if (!entries.count(c)) outside.insert(c);
                }
                EXPECT_EQ(outside.size(), 0u) << "of " << used.size() << " colours";
                // A bilevel picture drawn black and white only is judged against the two-level dither.
                const bool two = used.size() <= 2 && used.count(0) + used.count(0xFFFFFF) == used.size();
                const std::vector<uint8_t> reference = magick_ordered(
                    truth, w, h, two ? std::vector<PALETTEENTRY>{{0, 0, 0, 0}, {255, 255, 255, 0}} : got.colours);
                ASSERT_EQ(reference.size(), truth.size()) << got.colours.size() << " entries";
                const double ours = local_mean_error(got.rgb, truth, w, h);
                const double theirs = local_mean_error(reference, truth, w, h);
                EXPECT_LE(ours, theirs + 0.5) << "ours " << ours << ", ImageMagick's " << theirs;
                std::printf("%s zoom %.2f %d-bit: %zu colours (%zu outside %zu entries), error %.2f vs %.2f\n", p->what,
                            zoom, bits, used.size(), outside.size(), got.colours.size(), ours, theirs);
            }
        }
    }
    platform::gdi::set_screen({});
}
