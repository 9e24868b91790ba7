// The image window driven as a user drives it: keys, scroll messages and mouse input scripted
// into stand-in windows showing ImageMagick's rose: and logo:; every snapshot must equal a direct
// draw of the same image with the same layout in a plain window. Then association with foreign
// windows, the component hooks, overlay frames and the failure paths.
#include <pxcore/pxgui.h>

#include <algorithm>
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
        EXPECT_EQ(gui_test::against_direct_draw(image, window, "first"), 0);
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
                const gui_test::zoom_state z = gui_test::zoom_of(image, 0, window);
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
            EXPECT_EQ(gui_test::against_direct_draw(image, window, "step" + std::to_string(n)), 0);
        }
        // The floor: eight more '-' from 1.0 end at 0.01 and stay there.
        for (int i = 0; i < 8; ++i) input::press_key(window, '-', '-');
        const gui_test::zoom_state z = gui_test::zoom_of(image, 0, window);
        EXPECT_NEAR(z.h, 0.01, 1e-12);
        EXPECT_NEAR(z.v, 0.01, 1e-12);
        EXPECT_EQ(gui_test::against_direct_draw(image, window, "floor"), 0);
        // With keyboard navigation off the keys change nothing.
        ASSERT_EQ(PX_GUI_window_attribute_set(window, PX_GUI_WINDOW_KEYBOARD, 0, 0), 0);
        input::press_key(window, '+', '+');
        EXPECT_NEAR(gui_test::zoom_of(image, 0, window).h, 0.01, 1e-12);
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
    EXPECT_EQ(gui_test::against_direct_draw(image, window, "foreign"), 0);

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

namespace {

struct hook_calls {
    int cursor = 0, mouse = 0;
    int64_t x = -1, y = -1;
    uint32_t code = 0;
    int32_t answer = 1;
};
hook_calls g_hooks;

int32_t cursor_hook(HIORRA, int32_t, HWND, int64_t x, int64_t y) {
    ++g_hooks.cursor;
    g_hooks.x = x, g_hooks.y = y;
    return g_hooks.answer;
}

int32_t mouse_hook(HIORRA, int32_t, HWND, uint32_t code, int64_t x, int64_t y) {
    ++g_hooks.mouse;
    g_hooks.code = code;
    g_hooks.x = x, g_hooks.y = y;
    return g_hooks.answer;
}

}  // namespace

// Hook 4 takes mouse buttons and hook 5 the cursor; a zero answer keeps the message from the old
// procedure; with hooks bypassed neither is called.
TEST_F(GuiWindow, ComponentHooksTakeTheMouseAndTheCursor) {
    HIORRA image = gui_test::picture("rose: PNG24:", "hooks.png");
    ASSERT_TRUE(image);
    HWND window = gui_test::plain_window(80, 60, old_procedure, "QVXGuiHooks");
    ASSERT_EQ(PX_GUI_window_associate(image, 0, window, 1), 0);
    ORb_settings_hook_func_set(4, reinterpret_cast<settings_hook_fn>(mouse_hook));
    ORb_settings_hook_func_set(5, reinterpret_cast<settings_hook_fn>(cursor_hook));
    struct hook_case {
        int32_t answer;
        int32_t bypassed;
        int mouse_calls, cursor_calls;
        bool old_sees_button;
    };
    const hook_case cases[] = {{0, 0, 1, 1, false}, {1, 0, 1, 1, true}, {0, 1, 0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer * 10 + c.bypassed);
        g_hooks = hook_calls{};
        g_hooks.answer = c.answer;
        ASSERT_EQ(PX_GUI_window_attribute_set(window, PX_GUI_WINDOW_HOOKS_BYPASSED, 0, c.bypassed), 0);
        g_old_seen.clear();
        input::send_mouse(window, WM_MOUSEMOVE, 12, 7);
        EXPECT_EQ(g_hooks.cursor, c.cursor_calls);
        if (c.cursor_calls) {
            EXPECT_EQ(g_hooks.x, 12);
            EXPECT_EQ(g_hooks.y, 7);
        }
        input::send_mouse(window, WM_LBUTTONDOWN, 20, 30);
        input::send_mouse(window, WM_MOUSEMOVE, 20, 30);
        EXPECT_EQ(g_hooks.mouse, c.mouse_calls);
        if (c.mouse_calls) {
            EXPECT_EQ(g_hooks.code, WM_LBUTTONDOWN | (MK_LBUTTON << 16));
            EXPECT_EQ(g_hooks.x, 20);
        }
        const bool seen = std::find(g_old_seen.begin(), g_old_seen.end(), WM_LBUTTONDOWN) != g_old_seen.end();
        EXPECT_EQ(seen, c.old_sees_button);
        input::send_mouse(window, WM_LBUTTONUP, 20, 30);
    }
    ORb_settings_hook_func_set(4, nullptr);
    ORb_settings_hook_func_set(5, nullptr);
    DestroyWindow(window);
    PX_image_delete(image);
}

// Frames with one destination form one group shown in turn by timer 7853; a frame with another
// destination gets a group of its own and shows where it was put; removing frames stops the timer
// and frees empty groups; while errors are on the thread's stack no frame advances.
TEST_F(GuiWindow, OverlayFramesAnimateAndComeAndGo) {
    HIORRA main_image = gui_test::picture("-size 100x80 xc:white PNG24:", "frames_main.png");
    HIORRA red = gui_test::picture("-size 10x10 xc:red PNG24:", "frames_red.png");
    HIORRA blue = gui_test::picture("-size 10x10 xc:blue PNG24:", "frames_blue.png");
    HIORRA green = gui_test::picture("-size 10x10 xc:lime PNG24:", "frames_green.png");
    ASSERT_TRUE(main_image && red && blue && green);
    const PXDsplRect first{5, 5, 10, 10}, second{60, 40, 10, 10};
    for (HIORRA f : {red, blue}) iPX_dspl_layout_set(f, 0, 2, nullptr, &first, nullptr, 0, 0, 0, 0);
    iPX_dspl_layout_set(green, 0, 2, nullptr, &second, nullptr, 0, 0, 0, 0);
    iPX_dspl_layout_set(main_image, 0, 8 | 16, nullptr, nullptr, nullptr, 3, 0, 0, 0);
    void* handle = nullptr;
    ASSERT_EQ(PX_GUI_window_create(main_image, 0, nullptr, "frames", 0, 0, 100, 80, &handle), 0);
    HWND window = static_cast<HWND>(handle);
    const auto shown = [&](int x, int y) {
        InvalidateRect(window, nullptr, 0);
        UpdateWindow(window);
        const std::string shot = gui_test::snapshot(window, "frames.png");
        const uint32_t p = gui_test::pixel(shot, x, y);
        std::remove(shot.c_str());
        return p;
    };
    const auto add = [&](HIORRA f) {
        return PX_GUI_window_attribute_set(window, PX_GUI_WINDOW_FRAME_ADD, 0, reinterpret_cast<uintptr_t>(f));
    };
    ASSERT_EQ(add(red), 0);
    EXPECT_EQ(shown(10, 10), 0xFF0000u);
    EXPECT_EQ(gui_window_record(window)->frame_timer_running, 0) << "one frame does not animate";
    ASSERT_EQ(add(blue), 0);
    EXPECT_EQ(gui_window_record(window)->frame_timer_running, 1);
    input::advance_clock(100);
    input::pump();
    EXPECT_EQ(shown(10, 10), 0x0000FFu);
    input::advance_clock(100);
    input::pump();
    EXPECT_EQ(shown(10, 10), 0xFF0000u) << "the first again after the last";
    // The frame of a second group is placed like the others, not at zero size.
    ASSERT_EQ(add(green), 0);
    EXPECT_EQ(shown(65, 45), 0x00FF00u);
    EXPECT_EQ(shown(50, 30), 0xFFFFFFu);
    // Error records on the stack: ticks pass the frames by.
    KR_ERR(-1, 0, 0);
    input::advance_clock(100);
    input::pump();
    KR_error_clear();
    EXPECT_EQ(shown(10, 10), 0xFF0000u);
    // Removing one of the two stops the timer; removing the last of a group frees it.
    const auto remove = [&](HIORRA f) {
        return PX_GUI_window_attribute_set(window, PX_GUI_WINDOW_FRAME_REMOVE, 0, reinterpret_cast<uintptr_t>(f));
    };
    ASSERT_EQ(remove(blue), 0);
    EXPECT_EQ(gui_window_record(window)->frame_timer_running, 0);
    ASSERT_EQ(remove(green), 0);
    EXPECT_EQ(shown(65, 45), 0xFFFFFFu);
    ASSERT_EQ(remove(red), 0);
    EXPECT_EQ(gui_window_record(window)->groups, nullptr);
    EXPECT_EQ(shown(10, 10), 0xFFFFFFu);
    // Frames still there when the window goes are freed with its record.
    ASSERT_EQ(add(red), 0);
    ASSERT_EQ(add(blue), 0);
    DestroyWindow(window);
    input::advance_clock(100);
    input::pump();
    for (HIORRA i : {main_image, red, blue, green}) PX_image_delete(i);
}

// Failures leave nothing behind: a window that is not one, an invalid image, a class registration
// that fails half-way (the ones made are taken back and windows cannot be made), images of 1 x 1.
TEST_F(GuiWindow, FailuresLeaveNoWindowWithoutItsRecord) {
    HWND bogus = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7777));
    int32_t value = 0;
    struct failure_case {
        const char* what;
        PX_status status;
        int64_t code;
    };
    HIORRA image = gui_test::picture("rose: PNG24:", "failures.png");
    ASSERT_TRUE(image);
    HWND plain = gui_test::plain_window(40, 40, gui_test::plain_procedure, "QVXGuiFailures");
    const failure_case cases[] = {
        {"attribute set", PX_GUI_window_attribute_set(bogus, 0, 0, 1), -6030},
        {"attribute get", PX_GUI_window_attribute_get(plain, 0, &value), -6020},
        {"callback", PX_GUI_window_CB_register(bogus, nullptr, nullptr), -6030},
        {"associate", PX_GUI_window_associate(image, 0, bogus, 1), -3320},
        {"dissociate", PX_GUI_window_associate(image, 0, plain, 0), -6020},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status, 1);
    }
    KR_error_clear();
    PX_GUI_window_attribute_set(bogus, 0, 0, 1);
    EXPECT_EQ(gui_test::error_codes(), std::vector<int64_t>{-6030});
    KR_error_clear();
    void* handle = reinterpret_cast<void*>(1);
    const size_t windows = input::live_window_count();
    EXPECT_EQ(PX_GUI_window_create(nullptr, 0, nullptr, "none", 0, 0, 10, 10, &handle), 0);
    EXPECT_EQ(input::live_window_count(), windows);

    // Registration failing at the second class takes the first back.
    iPX_GUI_classes_unregister();
    KR_error_clear();
    input::fail_class_registration(2);
    EXPECT_EQ(iPX_GUI_classes_register(), 1);
    EXPECT_EQ(gui_test::error_codes(), (std::vector<int64_t>{-6000}));
    EXPECT_FALSE(GetClassInfoA(gui_module(), kGuiWindowClass, nullptr));
    KR_error_clear();
    handle = nullptr;
    EXPECT_EQ(PX_GUI_window_create(image, 0, nullptr, "no class", 0, 0, 10, 10, &handle), 1);
    EXPECT_EQ(gui_test::error_codes(), std::vector<int64_t>{-6010});
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(input::live_window_count(), windows);
    KR_error_clear();
    input::fail_class_registration(0);
    EXPECT_EQ(iPX_GUI_classes_register(), 0);

    // A picture of one pixel zooms, scrolls and follows the direct draw.
    HIORRA dot = gui_test::picture("-size 1x1 xc:red PNG24:", "dot.png");
    ASSERT_TRUE(dot);
    ASSERT_EQ(PX_dspl_layout_set(dot, 0, 0x08 | 0x10, nullptr, nullptr, nullptr, 3, 0x11, 0, 0), 0);
    ASSERT_EQ(PX_GUI_window_create(dot, 0, nullptr, "dot", 0, 0, 1, 1, &handle), 0);
    HWND window = static_cast<HWND>(handle);
    for (int key : {VK_RIGHT, VK_DOWN, VK_NEXT, VK_END}) input::press_key(window, key);
    input::press_key(window, '+', '+');
    input::press_key(window, '-', '-');
    EXPECT_EQ(gui_test::against_direct_draw(dot, window, "dot"), 0);
    DestroyWindow(window);
    DestroyWindow(plain);
    PX_image_delete(dot);
    PX_image_delete(image);
    EXPECT_EQ(platform::gdi::testing::live_object_count(), 0u);
}

#ifdef DSPL_SHOW_PROGRAM
// The example program's image-window mode, run as a person runs it: a PNG of the window before
// the steps and after each; the one after "+" equals the window here after the same key.
TEST_F(GuiWindow, ExampleProgramPlaysAScript) {
    const std::string picture = dspl_stage_test::scratch("show_rose.png");
    ASSERT_TRUE(pxcore_testing::run("convert rose: PNG24:" + picture));
    const std::string prefix = dspl_stage_test::scratch("show");
    const std::string program = DSPL_SHOW_PROGRAM;
    ASSERT_TRUE(
        pxcore_testing::run(program + " --window " + picture + " 60 40 +,right,down,drag:30:20:10:5,- " + prefix));
    for (int i = 0; i <= 5; ++i) {
        const std::string shot = prefix + "-0" + std::to_string(i) + ".png";
        EXPECT_EQ(dspl_stage_test::magick_rgb(shot).size(), 60u * 40u * 3u) << shot;
    }
    HIORRA image = nullptr;
    ASSERT_EQ(PX_load_file(picture.c_str(), &image), 0);
    ASSERT_EQ(PX_dspl_layout_set(image, 0, 0x08 | 0x10, nullptr, nullptr, nullptr, 3, 0x11, 0, 0), 0);
    ASSERT_EQ(PX_dspl_zoom_set(image, 0, 0x11, 1.0, 1.0), 0);
    void* handle = nullptr;
    ASSERT_EQ(PX_GUI_window_create(image, 0, nullptr, "here", 0, 0, 60, 40, &handle), 0);
    HWND window = static_cast<HWND>(handle);
    input::pump();
    const std::string before = gui_test::snapshot(window, "show_here0.png", input::snapshot_area::window);
    EXPECT_EQ(gui_test::differing_pixels(before, prefix + "-00.png"), 0);
    input::press_key(window, '+', '+');
    const std::string here = gui_test::snapshot(window, "show_here.png", input::snapshot_area::window);
    EXPECT_EQ(gui_test::differing_pixels(here, prefix + "-01.png"), 0);
    EXPECT_GT(gui_test::differing_pixels(prefix + "-00.png", prefix + "-01.png"), 0);
    DestroyWindow(window);
    PX_image_delete(image);
    EXPECT_FALSE(pxcore_testing::run(program + " --window " + picture + " 60 40 +,jump " + prefix));
    for (int i = 0; i <= 5; ++i) std::remove((prefix + "-0" + std::to_string(i) + ".png").c_str());
    for (const auto& f : {picture, before, here}) std::remove(f.c_str());
}
#endif
