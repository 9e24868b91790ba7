// The line profile window over image windows of pictures ImageMagick made: the bars' heights in
// its snapshot follow the values ImageMagick reads for the pixels on the same line, the inverted
// line over the image window is ImageMagick's negated row and goes without a trace, and tracking
// ends cleanly however it is cut short.
#include <pxcore/pxgui.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "gui_testing.h"
#include "gui_windows.h"
#include "platform/gdi/testing.h"
#include "runtime/kr_err.h"

using namespace win;
namespace input = win::testing;

namespace {

struct profile_fixture {
    HIORRA image = nullptr;
    HWND view = nullptr, profile = nullptr;
    profile_fixture(const std::string& make, int vw, int vh, int pw, int ph, uint32_t flags = 0x302,
                    uint32_t mask = 0x3F00) {
        image = gui_test::picture(make, "profile.png");
        if (!image) return;
        view = gui_test::image_window(image, 0, 0, 0, vw, vh);
        void* handle = nullptr;
        if (PX_GUI_color_profile_window_create(image, 0, nullptr, view, WS_OVERLAPPEDWINDOW, "profile", 300, 0, pw, ph,
                                               &handle) != 0)
            return;
        profile = static_cast<HWND>(handle);
        PX_GUI_color_profile_attribute_set(profile, PX_GUI_PROFILE_FLAGS, flags);
        PX_GUI_color_profile_attribute_set(profile, PX_GUI_PROFILE_CHANNELS, mask);
        input::pump();
    }
    ~profile_fixture() {
        if (profile && IsWindow(profile)) DestroyWindow(profile);
        if (view && IsWindow(view)) DestroyWindow(view);
        if (image) PX_image_delete(image);
    }
    // Draws the line from (x0, y0) to (x1, y1) with the button held.
    void line(int x0, int y0, int x1, int y1) {
        input::send_mouse(view, WM_LBUTTONDOWN, x0, y0);
        PX_GUI_color_profile_track_mouse(image, 0, profile, x0, y0);
        input::send_mouse(view, WM_MOUSEMOVE, x1, y1);
        input::pump();
    }
};

// The height of the run of `colour` from the bottom of the graph area up in column x.
int bar_height(HWND window, int x, int bottom, COLORREF colour) {
    HDC dc = GetDC(window);
    int h = 0;
    while (bottom - 1 - h >= 0 && GetPixel(dc, x, bottom - 1 - h) == colour) ++h;
    ReleaseDC(window, dc);
    return h;
}

bool blank(HWND window, int w, int h) {
    HDC dc = GetDC(window);
    bool all = true;
    for (int y = 0; y < h && all; ++y)
        for (int x = 0; x < w && all; ++x) all = GetPixel(dc, x, y) == 0xC0C0C0;
    ReleaseDC(window, dc);
    return all;
}

}  // namespace

TEST(GuiProfile, BarsFollowImageMagicksValuesAlongTheLine) {
    struct line_case {
        const char* make;
        int channel;      // ImageMagick's value used
        uint32_t mask;    // the one channel shown
        COLORREF colour;  // its bars
        int x0, y0, x1, y1;
    };
    const line_case cases[] = {
        {"rose: PNG24:", 0, 0x100, 0x0000FF, 5, 10, 40, 10},  // horizontal
        {"rose: PNG24:", 1, 0x200, 0x00FF00, 12, 2, 12, 44},  // vertical
        {"rose: PNG24:", 2, 0x400, 0xFF0000, 3, 4, 33, 34},   // diagonal
        {"rose: PNG24:", 0, 0x100, 0x0000FF, 60, 40, 20, 0},  // diagonal, drawn backwards
        {"rose: -colorspace gray PNG:", 0, 0x100, 0x7F7F7F, 0, 20, 69, 20},
        {"rose: -colors 16 PNG8:", 1, 0x200, 0x00FF00, 2, 30, 50, 30},  // palette colours
        // Two palette colours in one bit a pixel.
        {"rose: -colors 2 -define png:bit-depth=1 PNG8:", 0, 0x100, 0x0000FF, 2, 30, 50, 30},
    };
    const int pw = 400, ph = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.make) + " channel " + std::to_string(c.channel));
        int width = 0;
        const auto pixels = gui_test::magick_pixels(c.make, "", &width);
        ASSERT_EQ(width, 70);
        profile_fixture f(c.make, 70, 46, pw, ph, PX_GUI_PROFILE_BANDED | PX_GUI_PROFILE_SHOW_LINE, c.mask);
        ASSERT_TRUE(f.profile);
        f.line(c.x0, c.y0, c.x1, c.y1);
        // The line's pixels run from its start up to, not including, its end.
        const int n = std::max(std::abs(c.x1 - c.x0), std::abs(c.y1 - c.y0));
        const int left = 10, w = pw - 20, bottom = ph - 10, h = ph - 20;
        for (int i = 0; i < n; ++i) {
            const int x = c.x0 + (c.x1 - c.x0) * i / n, y = c.y0 + (c.y1 - c.y0) * i / n;
            const uint32_t v = pixels[static_cast<size_t>(y * width + x)][static_cast<size_t>(c.channel)];
            const int want = v ? static_cast<int>(std::log10(v) / std::log10(2.0) / 8 * h) : 0;
            const int column = left + (i * w / (n + 1) + (i + 1) * w / (n + 1)) / 2;
            EXPECT_EQ(bar_height(f.profile, column, bottom, c.colour), want)
                << "pixel " << i << " at " << x << "," << y;
        }
        input::send_mouse(f.view, WM_LBUTTONUP, c.x1, c.y1);
    }
}

TEST(GuiProfile, BandsOfAnRgbPixel) {
    // Three bands of equal height, red at the bottom; 255 nearly fills its band, 128 fills 7/8.
    struct band_case {
        const char* make;
        uint32_t flags;
        int bar;  // of each band, 60 pixels high
    };
    const band_case cases[] = {
        {"xc:white[70x46] PNG24:", PX_GUI_PROFILE_BANDED, 59},
        {"xc:'rgb(128,128,128)'[70x46] PNG24:", PX_GUI_PROFILE_BANDED, 52},
        {"xc:white[70x46] PNG24:", PX_GUI_PROFILE_STACKED, 59},  // stacked without gaps
        {"xc:'rgb(128,128,128)'[70x46] PNG24:", 0, 52},          // no style bit: stacked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.make) + " " + std::to_string(c.flags));
        profile_fixture f(c.make, 70, 46, 200, 200, c.flags);
        ASSERT_TRUE(f.profile);
        f.line(0, 5, 9, 5);
        const int column = 10 + (180 / 11) / 2, bottom = 190;
        const bool banded = c.flags & PX_GUI_PROFILE_BANDED;
        EXPECT_EQ(bar_height(f.profile, column, bottom, 0x0000FF), c.bar);
        EXPECT_EQ(bar_height(f.profile, column, bottom - (banded ? 60 : c.bar), 0x00FF00), c.bar);
        EXPECT_EQ(bar_height(f.profile, column, bottom - (banded ? 120 : 2 * c.bar), 0xFF0000), c.bar);
        input::send_mouse(f.view, WM_LBUTTONUP, 9, 5);
    }
}

TEST(GuiProfile, OverlaidSixteenBitGreyAndCoordinatesRaiseTheArea) {
    // White 16-bit grey nearly fills the overlaid area, which ends above the coordinates' line.
    profile_fixture deep("xc:white[70x46] -define png:bit-depth=16 -define png:color-type=0 PNG:", 70, 46, 200, 200,
                         PX_GUI_PROFILE_OVERLAID | PX_GUI_PROFILE_SHOW_COORDINATES);
    ASSERT_TRUE(deep.profile);
    deep.line(0, 5, 9, 5);
    HDC dc = GetDC(deep.profile);
    LOGFONTA lf{};
    lf.lfHeight = -14;
    lf.lfWeight = 400;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strcpy(lf.lfFaceName, "Courier New");
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(deep.profile, dc);
    const int bottom = 200 - tm.tmHeight - 2, h = bottom - 10;
    const int column = 10 + (180 / 11) / 2;
    // 65535 of 16 bits.
    EXPECT_EQ(bar_height(deep.profile, column, bottom, 0x7F7F7F),
              static_cast<int>(std::log10(65535.0) / std::log10(2.0) / 16 * h));
    input::send_mouse(deep.view, WM_LBUTTONUP, 9, 5);
}

TEST(GuiProfile, InvertedLineIsImageMagicksNegatedRowAndLeavesNothingBehind) {
    profile_fixture f("rose: PNG24:", 70, 46, 200, 100);
    ASSERT_TRUE(f.profile);
    const std::string quiet = gui_test::snapshot(f.view, "profile_quiet.png");
    const LONG_PTR own = GetWindowLongPtrA(f.view, GWLP_WNDPROC);
    input::send_mouse(f.view, WM_LBUTTONDOWN, 8, 12);
    ASSERT_EQ(PX_GUI_color_profile_track_mouse(f.image, 0, f.profile, 8, 12), 0);
    EXPECT_EQ(GetPropA(f.view, kGuiProfileProperty) != nullptr, true);
    const int moves[][2] = {{30, 40}, {2, 3}, {69, 45}, {200, 12}};  // the last clamped to the last column
    for (const auto& m : moves) input::send_mouse(f.view, WM_MOUSEMOVE, m[0], m[1]);
    const std::string negated = dspl_stage_test::scratch("profile_negated.png");
    // The pen leaves out the end point.
    ASSERT_TRUE(pxcore_testing::run("convert " + quiet + " -region 61x1+8+12 -negate " + negated));
    const std::string drawn = gui_test::snapshot(f.view, "profile_drawn.png");
    EXPECT_EQ(gui_test::differing_pixels(drawn, negated), 0);
    // A repaint of the image window keeps the line once.
    InvalidateRect(f.view, nullptr, 1);
    input::pump();
    const std::string repainted = gui_test::snapshot(f.view, "profile_repainted.png");
    EXPECT_EQ(gui_test::differing_pixels(repainted, negated), 0);
    input::send_mouse(f.view, WM_LBUTTONUP, 69, 12);
    EXPECT_EQ(GetPropA(f.view, kGuiProfileProperty), nullptr);
    EXPECT_EQ(GetWindowLongPtrA(f.view, GWLP_WNDPROC), own);
    EXPECT_EQ(GetCapture(), nullptr);
    const std::string after = gui_test::snapshot(f.view, "profile_after.png");
    EXPECT_EQ(gui_test::differing_pixels(after, quiet), 0);
    // The profile keeps the last line.
    EXPECT_FALSE(blank(f.profile, 200, 100));
    // Without the line shown the image window stays as it was while the profile follows.
    PX_GUI_color_profile_attribute_set(f.profile, PX_GUI_PROFILE_FLAGS, PX_GUI_PROFILE_BANDED);
    for (UINT end : {WM_CANCELMODE, WM_KILLFOCUS}) {
        ASSERT_EQ(PX_GUI_color_profile_track_mouse(f.image, 0, f.profile, 8, 12), 0);
        input::send_mouse(f.view, WM_MOUSEMOVE, 40, 30);
        const std::string hidden = gui_test::snapshot(f.view, "profile_hidden.png");
        EXPECT_EQ(gui_test::differing_pixels(hidden, quiet), 0);
        input::pump();
        EXPECT_FALSE(blank(f.profile, 200, 100));
        SendMessageA(f.view, end, 0, 0);
        EXPECT_EQ(GetWindowLongPtrA(f.view, GWLP_WNDPROC), own);
        EXPECT_EQ(GetCapture(), nullptr);
        std::remove(hidden.c_str());
    }
    for (const auto& file : {quiet, negated, drawn, repainted, after}) std::remove(file.c_str());
}

TEST(GuiProfile, AttributesAndHandlesOfOtherKinds) {
    profile_fixture f("rose: PNG24:", 70, 46, 200, 100);
    ASSERT_TRUE(f.profile);
    uint32_t v = 7;
    ASSERT_EQ(PX_GUI_color_profile_attribute_get(f.profile, PX_GUI_PROFILE_CHANNELS, &v), 0);
    EXPECT_EQ(v, 0x3F00u);
    ASSERT_EQ(PX_GUI_color_profile_attribute_get(f.profile, PX_GUI_PROFILE_FLAGS, &v), 0);
    EXPECT_EQ(v, 0x302u);
    uint64_t w = 0;
    ASSERT_EQ(PX_GUI_color_profile_attribute_get(f.profile, PX_GUI_PROFILE_IMAGE_WINDOW, &w), 0);
    EXPECT_EQ(w, reinterpret_cast<uint64_t>(f.view));
    for (int code : {0, 4}) {
        EXPECT_EQ(PX_GUI_color_profile_attribute_set(f.profile, code, 1), -1);
        EXPECT_EQ(PX_GUI_color_profile_attribute_get(f.profile, code, &w), -1);
    }
    EXPECT_EQ(PX_GUI_color_profile_attribute_set(f.view, 1, 1), -1);
    EXPECT_EQ(PX_GUI_color_profile_attribute_get(nullptr, 1, &v), -1);
    EXPECT_EQ(PX_GUI_color_profile_track_mouse(f.image, 0, f.view, 1, 1), -1);
    EXPECT_EQ(PX_GUI_color_profile_update(f.image, 0, f.view), -1);
    EXPECT_EQ(PX_GUI_color_profile_update(f.image, 0, f.profile), 0);
    EXPECT_EQ(PX_GUI_color_profile_track_mouse(nullptr, 0, f.profile, 1, 1), 0);
    EXPECT_EQ(KR_error_check(), 0);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST(GuiProfile, OnePixelImagesLinesOfOnePointAndDestroyWhileTracking) {
    struct tiny_case {
        const char* make;
        int vw, vh, pw, ph;
        int x1, y1;   // the line's end (it starts at 0, 0)
        int destroy;  // 0 release the button, 1 destroy the profile, 2 destroy the image window
    };
    const tiny_case cases[] = {
        {"xc:red[1x1] PNG24:", 1, 1, 200, 100, 0, 0, 0}, {"xc:red[1x1] PNG24:", 1, 1, 200, 100, 30, 30, 0},
        {"rose: PNG24:", 70, 46, 200, 100, 0, 0, 0},     {"rose: PNG24:", 70, 46, 1, 1, 69, 45, 0},
        {"xc:red[1x1] PNG24:", 1, 1, 1, 1, 5, 5, 1},     {"rose: PNG24:", 70, 46, 200, 100, 40, 20, 1},
        {"rose: PNG24:", 70, 46, 200, 100, 40, 20, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.make) + " " + std::to_string(c.x1) + " " + std::to_string(c.destroy));
        profile_fixture f(c.make, c.vw, c.vh, c.pw, c.ph);
        ASSERT_TRUE(f.profile);
        f.line(0, 0, c.x1, c.y1);
        // A line of one point draws nothing.
        if (c.x1 == 0 || c.vw == 1) {
            EXPECT_TRUE(blank(f.profile, c.pw, c.ph));
        }
        if (c.destroy == 1) DestroyWindow(f.profile);
        if (c.destroy == 2) DestroyWindow(f.view);
        if (c.destroy != 2) {
            input::send_mouse(f.view, WM_MOUSEMOVE, 0, 0);
            input::send_mouse(f.view, WM_LBUTTONUP, 0, 0);
            EXPECT_EQ(GetPropA(f.view, kGuiProfileProperty), nullptr);
        }
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(KR_error_check(), 0);
    }
}
