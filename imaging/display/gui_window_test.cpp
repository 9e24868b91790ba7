// The image window driven as a user drives it: keys, scroll messages and mouse input scripted
// into stand-in windows showing ImageMagick's rose: and logo:; every snapshot must equal a direct
// draw of the same image with the same layout in a plain window. Then association with foreign
// windows, the component hooks, overlay frames and the failure paths.
#include <pxcore/pxgui.h>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "dspl_draw.h"
#include "dspl_geometry.h"
#include "dspl_group.h"
#include "gui_testing.h"
#include "gui_windows.h"
#include "io/optional_calls.h"
#include "platform/gdi/testing.h"
#include "runtime/kr_err.h"
#include "runtime/settings.h"

using namespace win;
namespace input = win::testing;

namespace {

struct zoom_state {
    uint32_t mode = 0;
    double h = 0, v = 0;
};

zoom_state zoom_of(HIORRA image, int32_t group, HWND window) {
    zoom_state z;
    iPX_dspl_zoom_get(image, group, window, &z.mode, &z.h, &z.v);
    return z;
}

// Draws the image directly in group 1 of a plain window of the same size, with group 0's layout,
// zoom and scroll positions, and answers how many pixels of the two snapshots differ.
long against_direct_draw(HIORRA image, HWND window, const std::string& tag) {
    RECT outer;
    GetWindowRect(window, &outer);
    HWND plain = gui_test::plain_window(outer.right - outer.left, outer.bottom - outer.top);
    PXDsplRect ir, dr, cr;
    uint32_t fit = 0, alignment = 0, ignore = 0;
    double aspect = 0;
    iPX_dspl_layout_get(image, 0, &ir, &dr, &cr, &fit, &alignment, &ignore, &aspect);
    iPX_dspl_layout_set(image, 1, 8 | 16 | 32, nullptr, nullptr, nullptr, fit, alignment, ignore, 0);
    const zoom_state z = zoom_of(image, 0, window);
    iPX_dspl_zoom_set(image, 1, z.mode, z.h, z.v);
    PXDsplScroll s{};
    iPX_dspl_scroll_get(image, 0, window, nullptr, &s);
    HDC dc = GetDC(plain);
    iPX_dspl_image_draw(image, 1, plain, nullptr, nullptr);
    iPX_dspl_scroll_to_ex(image, 1, plain, s.horizontal.position, s.vertical.position, nullptr, 0);
    iPX_dspl_image_draw(image, 1, plain, dc, nullptr);
    ReleaseDC(plain, dc);
    const std::string a = gui_test::snapshot(window, tag + "_window.png");
    const std::string b = gui_test::snapshot(plain, tag + "_direct.png");
    const long n = a.empty() || b.empty() ? -1 : gui_test::differing_pixels(a, b);
    if (n == 0) {
        std::remove(a.c_str());
        std::remove(b.c_str());
    }
    DestroyWindow(plain);
    iPX_dspl_grp_reset(image, 1);
    return n;
}

class GuiWindow : public ::testing::Test {
protected:
    void SetUp() override { KR_error_clear(); }
    void TearDown() override {
        input::pump();
        EXPECT_EQ(KR_error_check(), 0);
    }
};

}  // namespace

// Keys and scroll messages move and zoom the view exactly as a direct draw with the same settings
// shows it; the zoom steps by 0.2 and never goes under 0.01.
TEST_F(GuiWindow, KeysAndScrollingFollowADirectDraw) {
    struct picture_case {
        const char* make;
        int w, h;
    };
    const picture_case pictures[] = {{"rose: PNG24:", 50, 40}, {"logo: PNG24:", 300, 200}};
    enum class step { key, character, scroll };
    struct action {
        step kind;
        int code;
        int repeats;
        double zoom;  // the zoom after it (0: unchanged)
    };
    const action actions[] = {
        {step::character, '+', 1, 1.2},    {step::character, '+', 1, 1.4}, {step::key, VK_RIGHT, 3, 0},
        {step::key, VK_DOWN, 2, 0},        {step::key, VK_NEXT, 1, 0},     {step::key, VK_END, 1, 0},
        {step::key, VK_LEFT, 1, 0},        {step::key, VK_HOME, 1, 0},     {step::key, VK_PRIOR, 1, 0},
        {step::scroll, SB_LINEDOWN, 1, 0}, {step::character, '-', 1, 1.2}, {step::character, '-', 1, 1.0}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.make);
        HIORRA image = gui_test::picture(p.make, "window.png");
        ASSERT_TRUE(image);
        ASSERT_EQ(PX_dspl_layout_set(image, 0, 0x08 | 0x10, nullptr, nullptr, nullptr, 3, 0x11, 0, 0), 0);
        ASSERT_EQ(PX_dspl_zoom_set(image, 0, 0x11, 1.0, 1.0), 0);
        void* handle = nullptr;
        ASSERT_EQ(PX_GUI_window_create(image, 0, nullptr, "image", 10, 10, p.w, p.h, &handle), 0);
        HWND window = static_cast<HWND>(handle);
        ASSERT_TRUE(IsWindow(window));
        RECT client;
        GetClientRect(window, &client);
        EXPECT_EQ(client.right + ((GetWindowLongPtrA(window, GWL_STYLE) & WS_VSCROLL) ? kScrollBarSize : 0), p.w);
        input::pump();
        EXPECT_EQ(against_direct_draw(image, window, "first"), 0);
        int n = 0;
        for (const auto& a : actions) {
            SCOPED_TRACE(n++);
            PXDsplScroll before{}, after{};
            iPX_dspl_scroll_get(image, 0, window, nullptr, &before);
            if (a.kind == step::key) input::press_key(window, a.code, 0, a.repeats);
            if (a.kind == step::character) input::press_key(window, a.code, static_cast<char>(a.code));
            if (a.kind == step::scroll) {
                SendMessageA(window, WM_VSCROLL, static_cast<WPARAM>(a.code), 0);
                input::pump();
            }
            if (a.zoom != 0) {
                const zoom_state z = zoom_of(image, 0, window);
                EXPECT_EQ(z.mode, 17u);
                EXPECT_NEAR(z.h, a.zoom, 1e-9);
                EXPECT_NEAR(z.v, a.zoom, 1e-9);
            }
            iPX_dspl_scroll_get(image, 0, window, nullptr, &after);
            // logo: is larger than its window: the arrows move the view.
            if (p.w == 300 && a.kind == step::key && a.code == VK_RIGHT) {
                EXPECT_GT(after.horizontal.position, before.horizontal.position);
            }
            if (p.w == 300 && a.kind == step::key && a.code == VK_DOWN) {
                EXPECT_GT(after.vertical.position, before.vertical.position);
            }
            EXPECT_EQ(against_direct_draw(image, window, "step" + std::to_string(n)), 0);
        }
        // The floor: eight more '-' from 1.0 end at 0.01 and stay there.
        for (int i = 0; i < 8; ++i) input::press_key(window, '-', '-');
        const zoom_state z = zoom_of(image, 0, window);
        EXPECT_NEAR(z.h, 0.01, 1e-12);
        EXPECT_NEAR(z.v, 0.01, 1e-12);
        EXPECT_EQ(against_direct_draw(image, window, "floor"), 0);
        // With keyboard navigation off the keys change nothing.
        ASSERT_EQ(PX_GUI_window_attribute_set(window, PX_GUI_WINDOW_KEYBOARD, 0, 0), 0);
        input::press_key(window, '+', '+');
        EXPECT_NEAR(zoom_of(image, 0, window).h, 0.01, 1e-12);
        EXPECT_TRUE(DestroyWindow(window));
        EXPECT_EQ(GetPropA(window, kGuiWindowProperty), nullptr);
        PX_image_delete(image);
    }
}

namespace {

std::vector<UINT> g_old_seen;
UINT g_paint_message = 0;

LRESULT old_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == g_paint_message || message == WM_KEYDOWN || message == WM_SIZE || message == WM_LBUTTONDOWN ||
        message == WM_PAINT || message == WM_USER || message == WM_DESTROY)
        g_old_seen.push_back(message);
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

struct destroy_record {
    void* user_data = nullptr;
    HIORRA image = nullptr;
    void* window = nullptr;
    int calls = 0;
};

void on_destroy(void* user_data, HIORRA image, void* window) {
    auto* r = static_cast<destroy_record*>(user_data);
    r->user_data = user_data;
    r->image = image;
    r->window = window;
    ++r->calls;
}

}  // namespace

// A window of another class keeps getting what it got before, and the paint-event message in
// place of WM_PAINT; associating twice replaces the procedure once; letting go puts it back.
TEST_F(GuiWindow, AssociationKeepsTheOldProcedureInformed) {
    HIORRA image = gui_test::picture("rose: PNG24:", "associate.png");
    ASSERT_TRUE(image);
    g_paint_message = RegisterWindowMessageA(kGuiPaintMessage);
    HWND window = gui_test::plain_window(80, 60, old_procedure, "QVXGuiForeign");
    ASSERT_EQ(PX_GUI_window_associate(image, 0, window, 1), 0);
    const auto replacement = GetWindowLongPtrA(window, GWLP_WNDPROC);
    EXPECT_NE(replacement, reinterpret_cast<LONG_PTR>(old_procedure));
    ASSERT_EQ(PX_GUI_window_associate(image, 0, window, 1), 0);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), replacement) << "replaced once";
    gui_window_state* s = gui_window_record(window);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->signature, kGuiWindowSignature);
    EXPECT_EQ(s->previous, old_procedure);
    int32_t value = -1;
    for (int32_t code : {0, 1, 4, 5}) {
        ASSERT_EQ(PX_GUI_window_attribute_get(window, code, &value), 0);
        EXPECT_EQ(value, code == 5 ? 0 : 1) << code;
    }
    value = 42;
    ASSERT_EQ(PX_GUI_window_attribute_get(window, 9, &value), 0);
    EXPECT_EQ(value, 42) << "other codes leave the result";

    destroy_record destroyed;
    ASSERT_EQ(PX_GUI_window_CB_register(window, on_destroy, &destroyed), 0);
    g_old_seen.clear();
    InvalidateRect(window, nullptr, 0);
    UpdateWindow(window);
    input::press_key(window, 0x70, 0);  // F1: no navigation key
    SetWindowPos(window, nullptr, 0, 0, 90, 70, SWP_NOMOVE | SWP_NOZORDER);
    input::send_mouse(window, WM_LBUTTONDOWN, 3, 3);
    input::send_mouse(window, WM_LBUTTONUP, 3, 3);
    SendMessageA(window, WM_USER, 0, 0);
    input::pump();
    // The size change's repaint waits until the posted mouse messages are served.
    const std::vector<UINT> want{g_paint_message, WM_KEYDOWN, WM_SIZE, WM_LBUTTONDOWN, g_paint_message, WM_USER};
    EXPECT_EQ(g_old_seen, want);
    EXPECT_EQ(GetPropA(window, kGuiPaintedProperty), reinterpret_cast<HANDLE>(1));
    EXPECT_EQ(against_direct_draw(image, window, "foreign"), 0);

    // Letting go puts the procedure back and frees the record.
    ASSERT_EQ(PX_GUI_window_associate(image, 0, window, 0), 0);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(old_procedure));
    EXPECT_EQ(GetPropA(window, kGuiWindowProperty), nullptr);
    EXPECT_EQ(PX_GUI_window_associate(image, 0, window, 0), 1);
    EXPECT_EQ(gui_test::error_codes(), std::vector<int64_t>{-6020});
    KR_error_clear();

    // Destroying an associated window calls the callback, forwards WM_DESTROY, removes the marks.
    ASSERT_EQ(PX_GUI_window_associate(image, 0, window, 1), 0);
    ASSERT_EQ(PX_GUI_window_CB_register(window, on_destroy, &destroyed), 0);
    g_old_seen.clear();
    DestroyWindow(window);
    EXPECT_EQ(destroyed.calls, 1);
    EXPECT_EQ(destroyed.image, image);
    EXPECT_EQ(destroyed.window, window);
    EXPECT_EQ(g_old_seen, std::vector<UINT>{WM_DESTROY});
    PX_image_delete(image);
}
