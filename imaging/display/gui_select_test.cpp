// Rubber-band selection driven by scripted drags in image windows: the callback gets the
// normalised rectangle (kept in the window's proportions when asked), the band scrolls the image
// at the window's edge by no more than the image goes on, arrow keys accelerate, and the XOR band
// leaves the window's pixels as they were once it is erased.
#include <pxcore/pxgui.h>

#include <gtest/gtest.h>

#include "gui_testing.h"
#include "gui_windows.h"
#include "platform/gdi/testing.h"
#include "runtime/kr_err.h"

using namespace win;
namespace input = win::testing;

namespace {

struct selection {
    int calls = 0;
    int64_t r[4] = {-1, -1, -1, -1};
};

void on_select(void* user_data, const int64_t* rectangle) {
    auto* s = static_cast<selection*>(user_data);
    ++s->calls;
    for (int i = 0; i < 4; ++i) s->r[i] = rectangle[i];
}

struct window_fixture {
    HIORRA image = nullptr;
    HWND window = nullptr;
    window_fixture(const char* make, int w, int h) {
        image = gui_test::picture(make, "select.png");
        if (!image) return;
        window = gui_test::image_window(image, 0, 30, 20, w, h);
    }
    ~window_fixture() {
        if (window && IsWindow(window)) DestroyWindow(window);
        if (image) PX_image_delete(image);
    }
    // Presses the button and starts the selection at (x, y).
    PX_status start(UINT down, int x, int y, selection* s) {
        input::send_mouse(window, down, x, y);
        return PX_GUI_select_track_mouse(image, 0, window, x, y, on_select, s);
    }
};

}  // namespace

TEST(GuiSelect, DragsGiveNormalisedAndProportionalRectangles) {
    window_fixture f("-size 400x300 gradient:red-blue PNG24:", 400, 300);
    ASSERT_TRUE(f.window);
    RECT client;
    GetClientRect(f.window, &client);
    ASSERT_EQ(client.right, 400);
    ASSERT_EQ(client.bottom, 300);
    const std::string quiet = gui_test::snapshot(f.window, "select_quiet.png");
    struct drag_case {
        int keep;
        int x0, y0, x1, y1;
        int64_t want[4];
    };
    const drag_case drags[] = {
        {1, 50, 50, 150, 60, {50, 50, 63, 60}},         // 100 x 10 kept: 13 x 10
        {0, 50, 50, 150, 60, {50, 50, 150, 60}},        // as dragged
        {1, 200, 200, 100, 190, {187, 190, 200, 200}},  // up and left, kept
        {1, 10, 10, 30, 200, {10, 10, 30, 25}},         // 20 x 190 kept: 20 x 15
        {0, 300, 100, 250, 250, {250, 100, 300, 250}},
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.x0 * 1000 + d.x1);
        selection s;
        ASSERT_EQ(f.start(WM_LBUTTONDOWN, d.x0, d.y0, &s), 0);
        EXPECT_NE(GetPropA(f.window, kGuiSelectProperty), nullptr);
        EXPECT_EQ(input::cursor_name(GetCursor()), "cross");
        ASSERT_EQ(PX_GUI_select_attribute_set(f.window, 0, d.keep), 0);
        input::send_mouse(f.window, WM_MOUSEMOVE, (d.x0 + d.x1) / 2, (d.y0 + d.y1) / 2);
        input::send_mouse(f.window, WM_MOUSEMOVE, d.x1, d.y1);
        const std::string dragging = gui_test::snapshot(f.window, "select_band.png");
        EXPECT_GT(gui_test::differing_pixels(quiet, dragging), 0) << "the band shows";
        std::remove(dragging.c_str());
        input::send_mouse(f.window, WM_LBUTTONUP, d.x1, d.y1);
        EXPECT_EQ(s.calls, 1);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.r[i], d.want[i]) << i;
        EXPECT_EQ(GetPropA(f.window, kGuiSelectProperty), nullptr);
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_NE(input::cursor_name(GetCursor()), "cross");
        const std::string after = gui_test::snapshot(f.window, "select_after.png");
        EXPECT_EQ(gui_test::differing_pixels(quiet, after), 0) << "the erased band leaves the pixels";
        std::remove(after.c_str());
    }
    std::remove(quiet.c_str());
    // Arrow keys move the pointer by 2, 3, 4 ... while held; releasing starts again at 2.
    selection s;
    ASSERT_EQ(f.start(WM_LBUTTONDOWN, 100, 70, &s), 0);
    ASSERT_EQ(PX_GUI_select_attribute_set(f.window, 0, 0), 0);
    input::press_key(f.window, VK_RIGHT, 0, 3);
    input::press_key(f.window, VK_DOWN);
    input::send_mouse(f.window, WM_LBUTTONUP, 109, 72);
    EXPECT_EQ(s.r[0], 100);
    EXPECT_EQ(s.r[1], 70);
    EXPECT_EQ(s.r[2], 109);
    EXPECT_EQ(s.r[3], 72);
    // No button that was pressed since the last look, two buttons, or a press outside the image:
    // nothing starts.
    selection none;
    EXPECT_EQ(PX_GUI_select_track_mouse(f.image, 0, f.window, 10, 10, on_select, &none), 0);
    EXPECT_EQ(GetPropA(f.window, kGuiSelectProperty), nullptr);
    input::send_mouse(f.window, WM_LBUTTONDOWN, 10, 10);
    input::send_mouse(f.window, WM_RBUTTONDOWN, 10, 10);
    EXPECT_EQ(PX_GUI_select_track_mouse(f.image, 0, f.window, 10, 10, on_select, &none), 0);
    EXPECT_EQ(GetPropA(f.window, kGuiSelectProperty), nullptr);
    input::send_mouse(f.window, WM_LBUTTONUP, 10, 10);
    input::send_mouse(f.window, WM_RBUTTONUP, 10, 10);
    EXPECT_EQ(f.start(WM_LBUTTONDOWN, 400, 10, &none), 0);
    EXPECT_EQ(GetPropA(f.window, kGuiSelectProperty), nullptr);
    input::send_mouse(f.window, WM_LBUTTONUP, 400, 10);
    EXPECT_EQ(GetCapture(), nullptr);
    // Swapped buttons: the logical right button starts and ends it.
    input::set_swap_buttons(true);
    ASSERT_EQ(f.start(WM_RBUTTONDOWN, 20, 20, &s), 0);
    input::send_mouse(f.window, WM_LBUTTONUP, 40, 40);
    EXPECT_NE(GetPropA(f.window, kGuiSelectProperty), nullptr) << "another button's release is swallowed";
    input::send_mouse(f.window, WM_RBUTTONUP, 40, 40);
    EXPECT_EQ(GetPropA(f.window, kGuiSelectProperty), nullptr);
    input::set_swap_buttons(false);
    EXPECT_EQ(none.calls, 0);
    EXPECT_EQ(KR_error_check(), 0);
}

// Past the window's edge the image scrolls by at most what lies beyond, and the anchor goes with it.
TEST(GuiSelect, EdgesScrollTheImage) {
    window_fixture f("logo: PNG24:", 200, 150);
    ASSERT_TRUE(f.window);
    RECT client;
    GetClientRect(f.window, &client);
    PXDsplScroll sc{};
    iPX_dspl_scroll_get(f.image, 0, f.window, nullptr, &sc);
    struct edge_case {
        int64_t from;  // horizontal scroll position before
        int beyond;    // pixels past the right edge
    };
    const edge_case cases[] = {{100, 30}, {sc.horizontal.maximum - 5, 30}, {sc.horizontal.maximum, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        iPX_dspl_scroll_to_ex(f.image, 0, f.window, c.from, 0, nullptr, 1);
        input::pump();
        iPX_dspl_scroll_get(f.image, 0, f.window, nullptr, &sc);
        const int64_t before = sc.horizontal.position;
        PXDsplRect d{0, 0, 0, 0};
        iPX_dspl_image_draw(f.image, 0, f.window, nullptr, &d);
        const int64_t beyond_image = std::max<int64_t>(0, d.x + d.width - 1 - client.right);
        selection s;
        ASSERT_EQ(f.start(WM_LBUTTONDOWN, 100, 70, &s), 0);
        ASSERT_EQ(PX_GUI_select_attribute_set(f.window, 0, 0), 0);
        input::send_mouse(f.window, WM_MOUSEMOVE, client.right + c.beyond, 80);
        input::send_mouse(f.window, WM_LBUTTONUP, client.right + c.beyond, 80);
        iPX_dspl_scroll_get(f.image, 0, f.window, nullptr, &sc);
        const int64_t scrolled = sc.horizontal.position - before;
        EXPECT_EQ(scrolled, std::min<int64_t>(c.beyond, beyond_image));
        EXPECT_EQ(s.r[0], 100 - scrolled) << "the anchor moved with the image";
        EXPECT_EQ(s.r[2], client.right);
        EXPECT_EQ(gui_test::against_direct_draw(f.image, f.window, "select_edge"), 0);
    }
    EXPECT_EQ(KR_error_check(), 0);
}

// A window destroyed mid-selection ends it unreported and keeps no capture; a 1 x 1 image selects.
TEST(GuiSelect, DestroyMidDragAndTinyImages) {
    selection s;
    {
        window_fixture f("rose: PNG24:", 80, 60);
        ASSERT_TRUE(f.window);
        ASSERT_EQ(f.start(WM_LBUTTONDOWN, 20, 20, &s), 0);
        input::send_mouse(f.window, WM_MOUSEMOVE, 30, 30);
        EXPECT_TRUE(DestroyWindow(f.window));
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(s.calls, 0);
        input::send_mouse(f.window, WM_LBUTTONUP, 30, 30);
    }
    {
        window_fixture f("-size 1x1 xc:red PNG24:", 20, 20);
        ASSERT_TRUE(f.window);
        PXDsplRect d{0, 0, 0, 0};
        iPX_dspl_image_draw(f.image, 0, f.window, nullptr, &d);
        ASSERT_EQ(f.start(WM_LBUTTONDOWN, static_cast<int>(d.x), static_cast<int>(d.y), &s), 0);
        input::press_key(f.window, VK_RIGHT);
        input::send_mouse(f.window, WM_MOUSEMOVE, 15, 15);
        input::send_mouse(f.window, WM_LBUTTONUP, 15, 15);
        EXPECT_EQ(s.calls, 1);
    }
    HWND bogus = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7777));
    EXPECT_EQ(PX_GUI_select_attribute_set(bogus, 0, 1), 1);
    EXPECT_EQ(gui_test::error_codes(), std::vector<int64_t>{-6030});
    KR_error_clear();
    EXPECT_EQ(platform::gdi::testing::live_object_count(), 0u);
}
