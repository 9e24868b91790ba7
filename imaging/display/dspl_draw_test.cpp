// The draw driver through the draw entries: pictures ImageMagick made from rose: are loaded through
// the readers and drawn into stand-in windows and memory contexts; the snapshot inside the
// placement must equal the page display's (or, for 1-bit pictures, the run-ends stage's) rendering
// of the whole placement in one piece, turned by ImageMagick for the orientation, and at zoom 1 a
// plain RGB draw must give the file's pixels as ImageMagick reads them.
#include <pxcore/pxdspl.h>
#include <pxcore/pxloadcb.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dspl_draw.h"
#include "dspl_exporter.h"
#include "dspl_format.h"
#include "dspl_geometry.h"
#include "dspl_group.h"
#include "dspl_stage_testing.h"
#include "io/load_roads.h"
#include "model/page_attributes.h"
#include "model/page_testing.h"
#include "model/px_page.h"
#include "platform/gdi/testing.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"
#include "runtime/settings.h"

using namespace win;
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

// The whole placement rendered in one piece, as the driver's stages render tiles: the run-ends
// stage for 1-bit pictures, the page display for the others.
std::vector<uint8_t> one_piece(HIORRA image, HWND hwnd, HDC dc, const PXDsplRect& P) {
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
    std::vector<page_test::image_ref> images_;
};

}  // namespace

// Every kind of picture, several zooms and orientations, in a window large enough for zooms 6 and
// 5.5 to take several tiles of the 256 KB band budget; the placement is centred, so the layout puts
// it away from the origin.
TEST_F(DsplDraw, SnapshotEqualsTheOnePieceRenderingWhereTheLayoutPlacesIt) {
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
            const std::vector<uint8_t> piece = one_piece(image, hwnd, dc, P);
            ASSERT_FALSE(piece.empty());
            ReleaseDC(hwnd, dc);
            const std::vector<uint8_t> expected = turned(piece, P.width, P.height, v.orientation);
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
