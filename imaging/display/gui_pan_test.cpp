// The pan window and pan dragging driven by scripted mouse input over ImageMagick's logo: in an
// image window: a click brings the clicked point to the centre of the target's view, the marking
// moves without a repaint of the pan image and equals what a full repaint draws, a drag moves the
// view by the mouse's way (or the image inside the window when it cannot scroll), and the target
// always equals a direct draw.
#include <pxcore/pxgui.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "gui_testing.h"
#include "gui_windows.h"
#include "platform/gdi/testing.h"
#include "runtime/kr_err.h"

using namespace win;
namespace input = win::testing;

namespace {

struct pan_fixture {
    HIORRA image = nullptr;
    HWND target = nullptr, pan = nullptr;
    int32_t pan_group = -1;
    pan_fixture(const char* make, int tw, int th, int pw, int ph) {
        image = gui_test::picture(make, "pan.png");
        if (!image) return;
        target = gui_test::image_window(image, 0x11, 0, 0, tw, th);
        void* handle = nullptr;
        PX_GUI_pan_window_create(image, 0, target, "pan", 400, 0, pw, ph, &handle);
        pan = static_cast<HWND>(handle);
        PX_GUI_pan_GrpID_get(pan, &pan_group);
        input::pump();
    }
    ~pan_fixture() {
        if (target && IsWindow(target)) DestroyWindow(target);
        if (image) PX_image_delete(image);
    }
    PXDsplScroll scroll() const {
        PXDsplScroll s{};
        iPX_dspl_scroll_get(image, 0, target, nullptr, &s);
        return s;
    }
};

int g_pan_calls = 0;
PXDsplScrollRecord g_pan_scroll{};
void on_pan(void*, void*, const PXDsplScrollRecord* s) {
    ++g_pan_calls;
    g_pan_scroll = *s;
}

UINT_PTR g_notify_id = 99;
UINT g_notify_code = 0;
LRESULT vetoing_owner(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NOTIFY) {
        const auto* h = reinterpret_cast<const NMHDR*>(lparam);
        g_notify_id = h->idFrom;
        g_notify_code = h->code;
        return 1;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace

TEST(GuiPan, ClickCentresTheViewAndTheMarkingFollows) {
    pan_fixture f("logo: PNG24:", 200, 150, 160, 120);
    ASSERT_TRUE(f.image && f.target && f.pan);
    EXPECT_NE(f.pan_group, 0);
    ASSERT_EQ(PX_GUI_pan_CB_register(f.pan, on_pan, nullptr), 0);
    struct click_case {
        int x, y;
    };
    const click_case clicks[] = {{80, 60}, {100, 70}, {60, 45}, {90, 50}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.x * 1000 + c.y);
        int64_t p[2] = {c.x, c.y};
        iPX_dspl_device_to_image(f.image, f.pan_group, f.pan, nullptr, p, 1);
        g_pan_calls = 0;
        input::send_mouse(f.pan, WM_LBUTTONDOWN, c.x, c.y);
        input::send_mouse(f.pan, WM_LBUTTONUP, c.x, c.y);
        EXPECT_EQ(g_pan_calls, 1);
        EXPECT_EQ(g_pan_scroll.h_position, f.scroll().horizontal.position);
        iPX_dspl_image_to_device(f.image, 0, f.target, nullptr, p, 1);
        RECT client;
        GetClientRect(f.target, &client);
        EXPECT_LE(std::abs(p[0] - client.right / 2), 1);
        EXPECT_LE(std::abs(p[1] - client.bottom / 2), 1);
        EXPECT_EQ(gui_test::against_direct_draw(f.image, f.target, "pan_target"), 0);
        // The marking moved by inversion equals what a full repaint of the pan window draws.
        const std::string moved = gui_test::snapshot(f.pan, "pan_moved.png");
        ASSERT_EQ(PX_GUI_pan_update(f.image, 0, f.pan, 1), 0);
        const std::string full = gui_test::snapshot(f.pan, "pan_full.png");
        EXPECT_EQ(gui_test::differing_pixels(moved, full), 0);
        std::remove(moved.c_str());
        std::remove(full.c_str());
    }
    // A drag with the left button down jumps at every step.
    input::send_mouse(f.pan, WM_LBUTTONDOWN, 40, 40);
    const int64_t before = f.scroll().horizontal.position;
    input::send_mouse(f.pan, WM_MOUSEMOVE, 70, 40);
    EXPECT_GT(f.scroll().horizontal.position, before);
    input::send_mouse(f.pan, WM_LBUTTONUP, 70, 40);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(KR_error_check(), 0);
}

TEST(GuiPan, DragMovesTheViewWithTheMouse) {
    pan_fixture f("logo: PNG24:", 200, 150, 160, 120);
    ASSERT_TRUE(f.image && f.target && f.pan);
    const LONG_PTR procedure = GetWindowLongPtrA(f.target, GWLP_WNDPROC);
    // Start in the middle so that both directions can scroll.
    iPX_dspl_scroll_to_ex(f.image, 0, f.target, 200, 150, nullptr, 1);
    input::pump();
    struct drag_case {
        bool swapped;
        UINT down, up;
        int dx, dy;
    };
    const drag_case drags[] = {{false, WM_LBUTTONDOWN, WM_LBUTTONUP, -10, -7},
                               {false, WM_RBUTTONDOWN, WM_RBUTTONUP, 12, 5},
                               {true, WM_LBUTTONDOWN, WM_LBUTTONUP, -3, 9},
                               {false, WM_MBUTTONDOWN, WM_MBUTTONUP, 4, -4}};
    for (const auto& d : drags) {
        SCOPED_TRACE(d.down * 10 + d.swapped);
        input::set_swap_buttons(d.swapped);
        input::send_mouse(f.target, d.down, 100, 70);
        ASSERT_EQ(PX_GUI_pan_track_mouse(f.image, 0, f.target, 100, 70), 0);
        EXPECT_NE(GetPropA(f.target, kGuiPanProperty), nullptr);
        EXPECT_EQ(GetCapture(), f.target);
        EXPECT_EQ(input::cursor_name(GetCursor()), "resource 100");
        const PXDsplScroll before = f.scroll();
        input::send_mouse(f.target, WM_MOUSEMOVE, 100 + d.dx, 70 + d.dy);
        const PXDsplScroll after = f.scroll();
        EXPECT_EQ(after.horizontal.position, before.horizontal.position - d.dx);
        EXPECT_EQ(after.vertical.position, before.vertical.position - d.dy);
        EXPECT_EQ(gui_test::against_direct_draw(f.image, f.target, "pan_drag"), 0);
        // Another button's release is swallowed; the starting one's ends the drag.
        input::send_mouse(f.target, d.up == WM_LBUTTONUP ? WM_MBUTTONUP : WM_LBUTTONUP, 100, 70);
        EXPECT_NE(GetPropA(f.target, kGuiPanProperty), nullptr);
        input::send_mouse(f.target, d.up, 100 + d.dx, 70 + d.dy);
        EXPECT_EQ(GetPropA(f.target, kGuiPanProperty), nullptr);
        EXPECT_EQ(GetWindowLongPtrA(f.target, GWLP_WNDPROC), procedure);
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_NE(input::cursor_name(GetCursor()), "resource 100");
    }
    input::set_swap_buttons(false);
    // Two buttons down start nothing.
    input::send_mouse(f.target, WM_LBUTTONDOWN, 10, 10);
    input::send_mouse(f.target, WM_RBUTTONDOWN, 10, 10);
    ASSERT_EQ(PX_GUI_pan_track_mouse(f.image, 0, f.target, 10, 10), 0);
    EXPECT_EQ(GetPropA(f.target, kGuiPanProperty), nullptr);
    input::send_mouse(f.target, WM_LBUTTONUP, 10, 10);
    input::send_mouse(f.target, WM_RBUTTONUP, 10, 10);
    EXPECT_EQ(KR_error_check(), 0);
}

// With pan attribute 0 an image that fits the window moves inside it instead of scrolling.
TEST(GuiPan, FixedImageMovesInsideTheWindow) {
    ASSERT_EQ(PX_GUI_pan_attribute_set(nullptr, 0, 1), 0);
    int64_t value = 0;
    ASSERT_EQ(PX_GUI_pan_attribute_get(nullptr, 0, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(PX_GUI_pan_attribute_get(nullptr, 3, &value), 1);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(PX_GUI_pan_attribute_get(nullptr, 0, nullptr), 1);
    {
        pan_fixture f("rose: PNG24:", 200, 150, 80, 60);
        ASSERT_TRUE(f.image && f.target);
        PXDsplRect before{0, 0, 0, 0};
        iPX_dspl_image_draw(f.image, 0, f.target, nullptr, &before);
        input::send_mouse(f.target, WM_LBUTTONDOWN, 100, 70);
        ASSERT_EQ(PX_GUI_pan_track_mouse(f.image, 0, f.target, 100, 70), 0);
        input::send_mouse(f.target, WM_MOUSEMOVE, 117, 61);
        input::send_mouse(f.target, WM_LBUTTONUP, 117, 61);
        PXDsplRect after{0, 0, 0, 0};
        iPX_dspl_image_draw(f.image, 0, f.target, nullptr, &after);
        EXPECT_EQ(after.x - before.x, 17);
        EXPECT_EQ(after.y - before.y, -9);
        EXPECT_EQ(gui_test::against_direct_draw(f.image, f.target, "pan_fixed"), 0);
    }
    ASSERT_EQ(PX_GUI_pan_attribute_set(nullptr, 0, 0), 0);
}

// Destroying the target mid-drag ends the drag first; the close notification goes to the target,
// which may veto it; a pan window of a 1 x 1 image works like any other.
TEST(GuiPan, DestroyMidDragCloseAndTinyImages) {
    {
        pan_fixture f("rose: PNG24:", 60, 40, 80, 60);
        ASSERT_TRUE(f.image && f.target && f.pan);
        input::send_mouse(f.target, WM_LBUTTONDOWN, 30, 20);
        ASSERT_EQ(PX_GUI_pan_track_mouse(f.image, 0, f.target, 30, 20), 0);
        input::send_mouse(f.target, WM_MOUSEMOVE, 25, 15);
        EXPECT_TRUE(DestroyWindow(f.target));
        EXPECT_FALSE(IsWindow(f.pan)) << "the pan window is owned by the target";
        EXPECT_EQ(GetCapture(), nullptr);
        input::send_mouse(f.target, WM_LBUTTONUP, 25, 15);
        // A drag started from the pan window itself, cut short by the pan window's end.
    }
    {
        pan_fixture f("rose: PNG24:", 60, 40, 80, 60);
        ASSERT_TRUE(f.pan);
        input::send_mouse(f.pan, WM_RBUTTONDOWN, 30, 20);
        ASSERT_EQ(PX_GUI_pan_track_mouse(f.image, 0, f.pan, 30, 20), 0);
        EXPECT_NE(GetPropA(f.target, kGuiPanProperty), nullptr);
        const LONG_PTR drag = GetWindowLongPtrA(f.target, GWLP_WNDPROC);
        EXPECT_TRUE(DestroyWindow(f.pan));
        EXPECT_EQ(GetPropA(f.target, kGuiPanProperty), nullptr);
        EXPECT_NE(GetWindowLongPtrA(f.target, GWLP_WNDPROC), drag);
        input::send_mouse(f.target, WM_MOUSEMOVE, 10, 10);
        input::send_mouse(f.target, WM_RBUTTONUP, 10, 10);
    }
    HWND owner = gui_test::plain_window(50, 50, vetoing_owner, "QVXGuiVetoingOwner");
    HIORRA dot = gui_test::picture("-size 1x1 xc:red PNG24:", "pan_dot.png");
    ASSERT_TRUE(dot);
    void* handle = nullptr;
    ASSERT_EQ(PX_GUI_pan_window_create(dot, 0, owner, "dot", 0, 0, 30, 30, &handle), 0);
    HWND pan = static_cast<HWND>(handle);
    input::send_mouse(pan, WM_LBUTTONDOWN, 15, 15);
    input::send_mouse(pan, WM_LBUTTONUP, 15, 15);
    PostMessageA(pan, WM_CLOSE, 0, 0);
    input::pump();
    EXPECT_TRUE(IsWindow(pan)) << "the owner vetoed";
    EXPECT_EQ(g_notify_id, 0u);
    EXPECT_EQ(g_notify_code, WM_CLOSE);
    DestroyWindow(owner);
    EXPECT_FALSE(IsWindow(pan));
    EXPECT_EQ(PX_GUI_pan_window_create(nullptr, 0, nullptr, "none", 0, 0, 10, 10, &handle), 1);
    EXPECT_EQ(gui_test::error_codes(), std::vector<int64_t>{-3060});
    KR_error_clear();
    PX_image_delete(dot);
    EXPECT_EQ(platform::gdi::testing::live_object_count(), 0u);
}
