// The magnifier window and the lens over an image window of ImageMagick's rose: the magnifier at
// every zoom equals ImageMagick's `-sample` of the picture placed as the view point asks, its
// probe is the inverted area of the source, and a lens follows scripted mouse moves and goes with
// the button that started it.
#include <pxcore/pxgui.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "gui_testing.h"
#include "gui_windows.h"
#include "runtime/kr_err.h"

using namespace win;
namespace input = win::testing;

namespace {

// Writes a picture with ImageMagick's convert, loads it and shows it in a w by h image window.
// Each failing step returns early and leaves view null, so a test has to check view before it uses
// anything else.
struct magnify_fixture {
    HIORRA image = nullptr;
    HWND view = nullptr;
    std::string png;
    magnify_fixture(const std::string& make, int w, int h) {
        png = dspl_stage_test::scratch("magnify_src.png");
        const size_t cut = make.rfind(' ');
        // The path is glued to the format prefix that ends make, so "rose: PNG24:" becomes
        // "convert rose: PNG24:<path>" and the file type does not hang on the extension.
        if (!pxcore_testing::run("convert " + make.substr(0, cut + 1) + make.substr(cut + 1) + png)) return;
        if (PX_load_file(png.c_str(), &image) != 0) return;
        view = gui_test::image_window(image, 0, 0, 0, w, h);
    }
    ~magnify_fixture() {
        // A test may have destroyed the view itself, hence the IsWindow test. The window goes
        // before the image it shows.
        if (view && IsWindow(view)) DestroyWindow(view);
        if (image) PX_image_delete(image);
        std::remove(png.c_str());
    }
};

// Packs a scroll message's wParam: code in the low word, position in the high word. Position 7
// with SB_THUMBPOSITION (4) gives 0x00070004. The casts to uint16_t keep the sign bits of a
// negative value out of the other half.
WPARAM scroll(int code, int position) {
    return static_cast<WPARAM>(static_cast<uint16_t>(code) | static_cast<uint32_t>(static_cast<uint16_t>(position))
                                                                 << 16);
}

}  // namespace

TEST(GuiMagnify, ZoomStepsEqualImageMagicksSample) {
    magnify_fixture f("rose: PNG24:", 70, 46);
    ASSERT_TRUE(f.view);
    // Without smoothing the enlargement is ImageMagick's -sample.
    iPX_dspl_antialias_set_ex(f.image, 0, 1, 0, 0);
    void* handle = nullptr;
    const int cw = 160, ch = 120;
    // The outer width includes the scroll bar, which leaves the 160 x 120 client area that the
    // arithmetic below counts on.
    ASSERT_EQ(PX_GUI_magnify_window_create(f.image, 0, f.view, "magnifier", 100, 0, cw + kScrollBarSize, ch, &handle),
              0);
    HWND m = static_cast<HWND>(handle);
    ASSERT_TRUE(m);
    SCROLLINFO si{sizeof si, SIF_POS | SIF_RANGE, 0, 0, 0, 0, 0};
    GetScrollInfo(m, SB_VERT, &si);
    // The scroll position is the zoom less one: 7 is the starting zoom of 8, and the range 0 to 15
    // stands for zooms 1 to 16.
    EXPECT_EQ(si.nPos, 7);
    EXPECT_EQ(si.nMax, 15);
    int64_t vx = -1;
    ASSERT_EQ(PX_GUI_magnify_attribute_get(m, PX_GUI_MAGNIFY_VIEW_X, &vx), 0);
    EXPECT_EQ(vx, 0);
    const int view_x = 40, view_y = 20;
    ASSERT_EQ(PX_GUI_magnify_attribute_set(m, PX_GUI_MAGNIFY_VIEW_X, view_x), 0);
    ASSERT_EQ(PX_GUI_magnify_attribute_set(m, PX_GUI_MAGNIFY_VIEW_Y, view_y), 0);
    for (int z = 1; z <= 16; ++z) {
        SCOPED_TRACE(z);
        SendMessageA(m, WM_VSCROLL, scroll(SB_THUMBPOSITION, z - 1), 0);
        // Paints now what the scroll message invalidated, so that the snapshot shows the new zoom.
        UpdateWindow(m);
        // The view point, scaled by the zoom, goes to the middle of the client, but the picture's
        // left and top edges may not move inside the window. At zoom 8, left is -320 + 80 = -240
        // and top is -160 + 60 = -100.
        int64_t left = std::min<int64_t>(-view_x * z + cw / 2, 0), top = std::min<int64_t>(-view_y * z + ch / 2, 0);
        // A picture that ends before the right edge is pushed against it. At zoom 1 it is 70 wide
        // and left starts as 0, so it becomes 160 - 70 = 90; at zoom 8 the picture reaches past
        // the edge and left stays -240.
        if (cw - left >= 70 * z) left = cw - 70 * z;
        if (ch - top >= 46 * z) top = ch - 46 * z;
        // What the window had before stays where the picture does not reach: compared inside it.
        const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
        // The part of the client that the picture covers: 70 x 46 at zoom 1, the whole 160 x 120
        // at zoom 8.
        const int64_t w = std::min<int64_t>(cw, left + 70 * z) - x0, h = std::min<int64_t>(ch, top + 46 * z) - y0;
        const std::string shot = gui_test::snapshot(m, "magnify_zoom" + std::to_string(z) + ".png");
        const std::string got = dspl_stage_test::scratch("magnify_got.png");
        const std::string want = dspl_stage_test::scratch("magnify_want.png");
        char crop[96];
        std::snprintf(crop, sizeof crop, "%lldx%lld+%lld+%lld", static_cast<long long>(w), static_cast<long long>(h),
                      static_cast<long long>(x0), static_cast<long long>(y0));
        // The +repage drops the offset that a crop leaves in the file, so that both crops compare
        // as plain pictures of the same size.
        ASSERT_TRUE(pxcore_testing::run("convert " + shot + " -crop " + crop + " +repage " + got));
        // The same area in the enlarged picture's own coordinates, which start at left and top: at
        // zoom 8 the crop is 160x120+240+100.
        std::snprintf(crop, sizeof crop, "%lldx%lld+%lld+%lld", static_cast<long long>(w), static_cast<long long>(h),
                      static_cast<long long>(x0 - left), static_cast<long long>(y0 - top));
        ASSERT_TRUE(pxcore_testing::run("convert " + f.png + " -sample " + std::to_string(100 * z) + "% -crop " + crop +
                                        " +repage " + want));
        EXPECT_EQ(gui_test::differing_pixels(got, want), 0) << shot;
        for (const auto& file : {got, want}) std::remove(file.c_str());
        // A snapshot stays on disk after a failure. HasFailure speaks for the whole test, so the
        // snapshots of later zooms then stay as well.
        if (!HasFailure()) std::remove(shot.c_str());
    }
    // Page steps are four positions for the range 0 to 15.
    SendMessageA(m, WM_VSCROLL, scroll(SB_TOP, 0), 0);
    // The step starts from the 0 that SB_TOP has just set, so the position afterwards is the page
    // step itself.
    SendMessageA(m, WM_VSCROLL, scroll(SB_PAGEDOWN, 0), 0);
    GetScrollInfo(m, SB_VERT, &si);
    EXPECT_EQ(si.nPos, 4);
    DestroyWindow(m);
    EXPECT_EQ(KR_error_check(), 0);
}

// Drives the tracking with scripted messages and compares the source window with a negated copy of
// its quiet state. When a run ends, the window procedure, the property and the capture must be
// back as they were before it.
TEST(GuiMagnify, ProbeTracksTheSourceAndEndsWithItsButton) {
    magnify_fixture f("rose: PNG24:", 70, 46);
    ASSERT_TRUE(f.view);
    void* handle = nullptr;
    ASSERT_EQ(PX_GUI_magnify_window_create(f.image, 0, f.view, "magnifier", 100, 0, 160 + kScrollBarSize, 120, &handle),
              0);
    HWND m = static_cast<HWND>(handle);
    // Taken before the tracking starts: it is the base for the expected probes and for the check
    // that the last probe was removed.
    const std::string quiet = gui_test::snapshot(f.view, "magnify_quiet.png");
    const LONG_PTR own = GetWindowLongPtrA(f.view, GWLP_WNDPROC);
    // No button freshly down: nothing starts.
    EXPECT_EQ(PX_GUI_magnify_track_mouse(f.image, 0, m, 30, 20), 0);
    EXPECT_EQ(GetPropA(f.view, kGuiMagnifyProperty), nullptr);
    // The press must reach the view before the tracking call, which starts nothing without a
    // button freshly down.
    input::send_mouse(f.view, WM_LBUTTONDOWN, 30, 20);
    ASSERT_EQ(PX_GUI_magnify_track_mouse(f.image, 0, m, 30, 20), 0);
    EXPECT_NE(GetPropA(f.view, kGuiMagnifyProperty), nullptr);
    // Zoom 8 over a 160 x 120 client: a 20 x 15 probe, kept inside the picture.
    const int moves[][3] = {{30, 20, 0}, {69, 45, 1}, {500, -300, 2}};
    for (const auto& mv : moves) {
        SCOPED_TRACE(mv[2]);
        input::send_mouse(f.view, WM_MOUSEMOVE, mv[0], mv[1]);
        int64_t vx = 0, vy = 0;
        PX_GUI_magnify_attribute_get(m, PX_GUI_MAGNIFY_VIEW_X, &vx);
        PX_GUI_magnify_attribute_get(m, PX_GUI_MAGNIFY_VIEW_Y, &vy);
        // The view point is held to 0 to 70 and 0 to 46, both ends included, so the move to 500,
        // -300 gives 70, 0.
        EXPECT_EQ(vx, std::clamp(mv[0], 0, 70));
        EXPECT_EQ(vy, std::clamp(mv[1], 0, 46));
        // The probe is centred on the view point, 10 to the left and 7 (15 / 2) up, then kept
        // inside: left ends at 70 - 20 = 50, top at 46 - 15 = 31. The move to 69, 45 would give
        // 59, 38 and is held at 50, 31.
        const int left = std::clamp(static_cast<int>(vx) - 10, 0, 50),
                  top = std::clamp(static_cast<int>(vy) - 7, 0, 31);
        const std::string probed = gui_test::snapshot(f.view, "magnify_probed.png");
        const std::string negated = dspl_stage_test::scratch("magnify_negated.png");
        // The -region limits the -negate to the probe's rectangle; the rest must still equal the
        // quiet picture.
        ASSERT_TRUE(pxcore_testing::run("convert " + quiet + " -region 20x15+" + std::to_string(left) + "+" +
                                        std::to_string(top) + " -negate " + negated));
        EXPECT_EQ(gui_test::differing_pixels(probed, negated), 0);
        std::remove(probed.c_str());
        std::remove(negated.c_str());
    }
    // Another button's release is swallowed; the left one ends the run.
    input::send_mouse(f.view, WM_RBUTTONUP, 10, 10);
    EXPECT_NE(GetPropA(f.view, kGuiMagnifyProperty), nullptr);
    input::send_mouse(f.view, WM_LBUTTONUP, 10, 10);
    EXPECT_EQ(GetPropA(f.view, kGuiMagnifyProperty), nullptr);
    EXPECT_EQ(GetWindowLongPtrA(f.view, GWLP_WNDPROC), own);
    EXPECT_EQ(GetCapture(), nullptr);
    const std::string after = gui_test::snapshot(f.view, "magnify_after.png");
    EXPECT_EQ(gui_test::differing_pixels(after, quiet), 0);
    std::remove(after.c_str());
    std::remove(quiet.c_str());
    // Destroyed while it tracks: the source gets its procedure back.
    input::send_mouse(f.view, WM_LBUTTONDOWN, 30, 20);
    ASSERT_EQ(PX_GUI_magnify_track_mouse(f.image, 0, m, 30, 20), 0);
    DestroyWindow(m);
    EXPECT_EQ(GetWindowLongPtrA(f.view, GWLP_WNDPROC), own);
    EXPECT_EQ(GetCapture(), nullptr);
    // The release arrives after the run has already ended and must not record an error.
    input::send_mouse(f.view, WM_LBUTTONUP, 10, 10);
    EXPECT_EQ(KR_error_check(), 0);
}

// Passing the source view itself in place of a magnifier window asks for a lens. The cases run
// through both shapes and swapped buttons, and the last part destroys the source under a running
// lens.
TEST(GuiMagnify, LensFollowsTheMouseAndGoesWithItsButton) {
    magnify_fixture f("rose: PNG24:", 70, 46);
    ASSERT_TRUE(f.view);
    // The message down starts the lens, other_up must leave it alone and up must end it.
    struct lens_case {
        bool swapped, elliptic;
        UINT down, other_up, up;
    };
    const lens_case cases[] = {
        {false, false, WM_LBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONUP},
        {false, true, WM_RBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONUP},
        // Swapped: the physical left button sends WM_RBUTTONDOWN and the lens ends on its WM_RBUTTONUP.
        {true, false, WM_RBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONUP},
    };
    const auto rose_pixel = [&](int x, int y) { return gui_test::pixel(f.png, x, y); };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.swapped) + std::to_string(c.elliptic));
        input::set_swap_buttons(c.swapped);
        // A null window addresses the settings that new lenses take, not those of one window.
        PX_GUI_magnify_attribute_set(nullptr, PX_GUI_MAGNIFY_LENS_ELLIPTIC, c.elliptic);
        input::send_mouse(f.view, c.down, 30, 20);
        ASSERT_EQ(PX_GUI_magnify_track_mouse(f.image, 0, f.view, 30, 20), 0);
        // The tracking call hands back no window, so the lens is looked up by its class.
        HWND lens = FindWindowA(kGuiMagnifyPopupClass, nullptr);
        ASSERT_TRUE(lens);
        // Without smoothing the lens's centre is the pixel under the mouse.
        int32_t lens_group = -1;
        // The lens draws the image through a display group of its own, so smoothing has to be
        // switched off in that group as well.
        ASSERT_EQ(PX_GUI_magnify_GrpID_get(lens, &lens_group), 0);
        iPX_dspl_antialias_set_ex(f.image, lens_group, 1, 0, 0);
        // The pointer is hidden by setting a null cursor; the show count must not have been
        // lowered.
        EXPECT_EQ(input::cursor_show_count() >= 0 && GetCursor() == nullptr, true);
        const int moves[][2] = {{30, 20}, {50, 30}, {10, 40}};
        for (const auto& mv : moves) {
            input::send_mouse(f.view, WM_MOUSEMOVE, mv[0], mv[1]);
            RECT r;
            GetWindowRect(lens, &r);
            POINT p{mv[0], mv[1]};
            ClientToScreen(f.view, &p);
            EXPECT_EQ(r.right - r.left, 200);
            // The lens is centred on the mouse in screen coordinates: 200 wide, it runs from p.x -
            // 100 to p.x + 100.
            EXPECT_EQ((r.left + r.right) / 2, p.x);
            EXPECT_EQ((r.top + r.bottom) / 2, p.y);
            const std::string shot = gui_test::snapshot(lens, "magnify_lens.png");
            // The centre shows the pixel under the mouse; the outline is black.
            EXPECT_EQ(gui_test::pixel(shot, 100, 100), rose_pixel(mv[0], mv[1]));
            // The rectangle's outline passes through its corner 0, 0; the ellipse touches the top
            // edge in its middle, at 100, 0.
            EXPECT_EQ(gui_test::pixel(shot, c.elliptic ? 100 : 0, 0), 0u);
            std::remove(shot.c_str());
        }
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        // GetWindowRgn answers ERROR for a window without a region, and only the elliptic lens is
        // expected to have one.
        EXPECT_EQ(GetWindowRgn(lens, region) != ERROR, c.elliptic);
        DeleteObject(region);
        input::send_mouse(f.view, c.other_up, 10, 40);
        EXPECT_TRUE(IsWindow(lens));
        input::send_mouse(f.view, c.up, 10, 40);
        EXPECT_FALSE(IsWindow(lens));
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(GetPropA(f.view, kGuiMagnifyProperty), nullptr);
    }
    // The swap and the lens shape outlive this test's window, so they are put back for the tests
    // that follow.
    input::set_swap_buttons(false);
    PX_GUI_magnify_attribute_set(nullptr, PX_GUI_MAGNIFY_LENS_ELLIPTIC, 0);
    // The source going away ends a running lens.
    input::send_mouse(f.view, WM_LBUTTONDOWN, 30, 20);
    ASSERT_EQ(PX_GUI_magnify_track_mouse(f.image, 0, f.view, 30, 20), 0);
    DestroyWindow(f.view);
    EXPECT_EQ(FindWindowA(kGuiMagnifyPopupClass, nullptr), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(KR_error_check(), 0);
}

// Checks that a width of 0 and a zoom of 0x10000 read back as 200 and 8 while usable values are
// kept, and that a magnifier and a lens both run over a picture of a single pixel.
TEST(GuiMagnify, SettingsAndOnePixelPictures) {
    int64_t v = 0;
    struct setting_case {
        int32_t code;
        int64_t set, want;
    };
    const setting_case settings[] = {{PX_GUI_MAGNIFY_LENS_WIDTH, 0, 200},
                                     {PX_GUI_MAGNIFY_LENS_WIDTH, 50, 50},
                                     {PX_GUI_MAGNIFY_LENS_ZOOM, 0x10000, 8},
                                     {PX_GUI_MAGNIFY_LENS_ZOOM, 3, 3}};
    for (const auto& s : settings) {
        ASSERT_EQ(PX_GUI_magnify_attribute_set(nullptr, s.code, s.set), 0);
        ASSERT_EQ(PX_GUI_magnify_attribute_get(nullptr, s.code, &v), 0);
        EXPECT_EQ(v, s.want);
    }
    // An unknown code and a null place are answered with 1, not with a recorded error: the final
    // check still expects none.
    EXPECT_EQ(PX_GUI_magnify_attribute_get(nullptr, 9, &v), 1);
    EXPECT_EQ(PX_GUI_magnify_attribute_get(nullptr, 0, nullptr), 1);
    PX_GUI_magnify_attribute_set(nullptr, PX_GUI_MAGNIFY_LENS_WIDTH, 200);
    PX_GUI_magnify_attribute_set(nullptr, PX_GUI_MAGNIFY_LENS_ZOOM, 8);
    magnify_fixture f("xc:red[1x1] PNG24:", 1, 1);
    ASSERT_TRUE(f.view);
    void* handle = nullptr;
    ASSERT_EQ(PX_GUI_magnify_window_create(f.image, 0, f.view, "m", 0, 0, 1 + kScrollBarSize, 1, &handle), 0);
    for (UINT down : {WM_LBUTTONDOWN, WM_MBUTTONDOWN}) {
        input::send_mouse(f.view, down, 0, 0);
        // The left button drives the magnifier window, the middle one a lens over the view.
        EXPECT_EQ(PX_GUI_magnify_track_mouse(f.image, 0, down == WM_LBUTTONDOWN ? handle : f.view, 0, 0), 0);
        // A move to 5, 5 lies outside the one pixel picture, so the clamping is exercised at its
        // smallest range.
        input::send_mouse(f.view, WM_MOUSEMOVE, 5, 5);
        input::send_mouse(f.view, down == WM_LBUTTONDOWN ? WM_LBUTTONUP : WM_MBUTTONUP, 0, 0);
        EXPECT_EQ(GetCapture(), nullptr);
    }
    DestroyWindow(static_cast<HWND>(handle));
    EXPECT_EQ(KR_error_check(), 0);
}
