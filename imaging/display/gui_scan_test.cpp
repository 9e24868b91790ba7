// The scanner window without the TWAIN component (it opens, records the component's absence and
// adds nothing) and with the test component TWAIN, which logs every call and hands back the pages
// the test queued: the capabilities sent, acquisitions into the page view, the two dialogs, the
// menu and the close.
#include <pxcore/pxcomponent.h>
#include <pxcore/pxgui.h>
#include <pxcore/pxutil.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui_testing.h"
#include "gui_windows.h"
#include "platform/gdi/testing.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"

using namespace win;
namespace input = win::testing;

namespace {

void component_folder(const std::string& folder) {
    ASSERT_EQ(iPX_gctrl_item_set("COMM.PATH", GCTRL_TYPE_TEXT, folder.c_str(), static_cast<int32_t>(folder.size() + 1),
                                 nullptr),
              0);
}

std::string twain_log() {
    std::vector<char> text(16384);
    const uint64_t slots[2] = {reinterpret_cast<uintptr_t>(text.data()), text.size()};
    PX_comm_function_call("TWAIN.TWAIN_test_log", slots);
    return text.data();
}

void twain_reset() { PX_comm_function_call("TWAIN.TWAIN_test_reset", nullptr); }

void twain_pages(const std::vector<HIORRA>& pages) {
    std::vector<uint64_t> handles;
    for (HIORRA p : pages) handles.push_back(reinterpret_cast<uintptr_t>(p));
    const uint64_t slots[2] = {reinterpret_cast<uintptr_t>(handles.data()), handles.size()};
    PX_comm_function_call("TWAIN.TWAIN_test_pages", slots);
}

int32_t free_page(void*, void*, HIORRA image, int32_t, int32_t) {
    PX_image_delete(image);
    return 0;
}

void* page_view_of(void* scanner) {
    int64_t view = 0;
    EXPECT_EQ(PX_GUI_scan_attribute_get(scanner, 32768, &view), 0);
    return reinterpret_cast<void*>(view);
}

int32_t page_count(void* view) {
    int32_t n = -1;
    PX_GUI_page_count_get(view, &n);
    return n;
}

// The capabilities as the component saw them, for the state's values.
std::string capabilities(const std::string& x_resolution, const std::string& mechanism = "0",
                         const std::string& frame = "0 0 8.5 11") {
    return "cap_create 259 5 24\n"
           "cap 259 24 " +
           mechanism +
           " 6\n"
           "cap 4355 32 0 6\n"
           "cap 4353 32 0 6\n"
           "cap 4376 32 " +
           x_resolution +
           " 6\n"
           "cap 4377 32 75 6\n"
           "cap 4395 24 1 6\n"
           "cap 1 23 1 6\n"
           "cap 257 24 0 6\n"
           "cap 4383 24 0 6\n"
           "image_layout_set " +
           frame +
           "\n"
           "cap_delete 1953\n";
}

void press_ok(HWND dialog, int, void*) { input::press_dialog_button(dialog, IDOK); }

// Dialog 107: Buffered Memory chosen, the buffer size typed.
void choose_buffered(HWND dialog, int id, void*) {
    EXPECT_EQ(id, 107);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1033), BST_CHECKED);  // Native for mode 1
    char size[16] = {};
    GetDlgItemTextA(dialog, 1037, size, sizeof size);
    EXPECT_STREQ(size, "32768");
    CheckDlgButton(dialog, 1033, BST_UNCHECKED);
    CheckDlgButton(dialog, 1035, BST_CHECKED);
    SetDlgItemTextA(dialog, 1037, "65536");
    CheckDlgButton(dialog, 1044, BST_UNCHECKED);
    input::press_dialog_button(dialog, IDOK);
}

// Dialog 106 as it opens: the stored values, the capture frame included.
void read_parameters(HWND dialog, int id, void* seen) {
    EXPECT_EQ(id, 106);
    auto* texts = static_cast<std::vector<std::string>*>(seen);
    for (int item : {1007, 1010, 1009, 1012, 1008, 1011}) {
        char text[32] = {};
        GetDlgItemTextA(dialog, item, text, sizeof text);
        texts->push_back(text);
    }
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1015), BST_CHECKED);  // 1-bit
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1021), BST_CHECKED);  // B/W
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1025), BST_CHECKED);  // Chocolate
    SetDlgItemTextA(dialog, 1008, "200");
    CheckDlgButton(dialog, 1015, BST_UNCHECKED);
    CheckDlgButton(dialog, 1017, BST_CHECKED);
    input::press_dialog_button(dialog, IDOK);
}

}  // namespace

TEST(GuiScan, WithoutTheComponentNothingIsAdded) {
    const std::string empty = dspl_stage_test::scratch("no_components");
    std::system(("mkdir -p " + empty).c_str());
    component_folder(empty);
    void* scanner = nullptr;
    EXPECT_NE(PX_GUI_scan_window_create(nullptr, 0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, "scan", 0, 0, 300, 240, &scanner),
              0);
    ASSERT_NE(scanner, nullptr);
    EXPECT_FALSE(gui_test::error_codes().empty());  // what the component manager recorded
    void* view = page_view_of(scanner);
    ASSERT_TRUE(gui_class_is(static_cast<HWND>(view), kGuiPageClass, 64));
    EXPECT_NE(GetMenu(static_cast<HWND>(scanner)), nullptr);
    PX_GUI_scan_attribute_set(scanner, 32772, 0);
    PX_GUI_scan_attribute_set(scanner, 32773, 0);
    EXPECT_TRUE(input::choose_menu(static_cast<HWND>(scanner), 109));
    EXPECT_EQ(page_count(view), 0);
    // The page view fills the client area.
    RECT client{}, inside{};
    GetClientRect(static_cast<HWND>(scanner), &client);
    GetWindowRect(static_cast<HWND>(view), &inside);
    EXPECT_EQ(inside.right - inside.left, client.right);
    EXPECT_EQ(inside.bottom - inside.top, client.bottom);
    // and follows the scanner window's size.
    SetWindowPos(static_cast<HWND>(scanner), nullptr, 0, 0, 360, 280, SWP_NOZORDER | SWP_NOMOVE);
    GetWindowRect(static_cast<HWND>(view), &inside);
    EXPECT_EQ(inside.right - inside.left, 360);
    EXPECT_EQ(inside.bottom - inside.top, 280);
    // Foreign windows and unknown codes answer -1.
    int64_t value = 0;
    EXPECT_EQ(PX_GUI_scan_attribute_get(view, 5, &value), -1);
    EXPECT_EQ(PX_GUI_scan_attribute_get(scanner, 99, &value), -1);
    EXPECT_EQ(PX_GUI_scan_attribute_set(scanner, 99, 0), -1);
    const size_t windows = input::live_window_count();
    DestroyWindow(static_cast<HWND>(scanner));
    EXPECT_EQ(input::live_window_count(), windows - 2);
    KR_error_clear();
}

TEST(GuiScan, TheTestComponentGetsTheCapabilitiesAndHandsBackPages) {
    component_folder(GUI_TEST_COMPONENT_DIR);
    KR_error_clear();
    void* scanner = nullptr;
    ASSERT_EQ(PX_GUI_scan_window_create(nullptr, 0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, "scan", 0, 0, 300, 240, &scanner),
              0);
    HWND window = static_cast<HWND>(scanner);
    void* view = page_view_of(scanner);
    PX_GUI_page_delete_CB_register(view, free_page, nullptr);
    EXPECT_EQ(twain_log(), "source_open 0 0\n");

    // Attribute 5 sends 300.0 with every other capability.
    twain_reset();
    ASSERT_EQ(PX_GUI_scan_attribute_set(scanner, 5, 300), 0);
    EXPECT_EQ(twain_log(), capabilities("300"));
    int64_t x_resolution = 0;
    ASSERT_EQ(PX_GUI_scan_attribute_get(scanner, 5, &x_resolution), 0);
    EXPECT_EQ(x_resolution, 300);
    // The flags change nothing at the source.
    twain_reset();
    ASSERT_EQ(PX_GUI_scan_attribute_set(scanner, 32769, 0), 0);
    EXPECT_EQ(twain_log(), "");

    // A series of three with two pages waiting: two pages added, the third acquisition fails.
    HIORRA a = gui_test::picture("-size 40x50 xc:red PNG24:", "scan_a.png");
    HIORRA b = gui_test::picture("-size 40x50 xc:blue PNG24:", "scan_b.png");
    ASSERT_TRUE(a && b);
    twain_reset();
    twain_pages({a, b});
    ASSERT_EQ(PX_GUI_scan_attribute_set(scanner, 1, 3), 0);
    twain_reset();
    twain_pages({a, b});
    ASSERT_EQ(PX_GUI_scan_attribute_set(scanner, 32773, 0), 0);
    EXPECT_EQ(twain_log(), "acquire 0\nacquire 0\nacquire 0\n");
    ASSERT_EQ(page_count(view), 2);
    HIORRA first = nullptr, second = nullptr;
    PX_GUI_page_handle_get(view, 1, &first);
    PX_GUI_page_handle_get(view, 2, &second);
    EXPECT_EQ(first, a);
    EXPECT_EQ(second, b);
    // The pages show in the view's cells.
    const std::string shot = gui_test::snapshot(static_cast<HWND>(view), "scan_pages.png");
    EXPECT_EQ(gui_test::pixel(shot, 5 + 44, 5 + 56), 0xFF0000u);
    EXPECT_EQ(gui_test::pixel(shot, 98 + 44, 5 + 56), 0x0000FFu);
    std::remove(shot.c_str());

    // The menu flips use UI, and WM_INITMENU shows it.
    ASSERT_EQ(PX_GUI_scan_attribute_set(scanner, 32769, 1), 0);
    EXPECT_TRUE(input::choose_menu(window, 115));
    EXPECT_EQ(GetMenuState(GetMenu(window), 115, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);  // as it opened
    int32_t use_ui = -1;
    ASSERT_EQ(PX_GUI_scan_attribute_get(scanner, 32769, &use_ui), 0);
    EXPECT_EQ(use_ui, 0);
    EXPECT_TRUE(input::choose_menu(window, 115));
    EXPECT_EQ(GetMenuState(GetMenu(window), 115, MF_BYCOMMAND) & MF_CHECKED, 0u);
    ASSERT_EQ(PX_GUI_scan_attribute_get(scanner, 32769, &use_ui), 0);
    EXPECT_EQ(use_ui, 1);

    // Dialog 106 shows the stored frame, so OK keeps it; its changes are sent.
    ASSERT_EQ(PX_GUI_scan_attribute_set(scanner, 1, 1), 0);
    ASSERT_EQ(PX_GUI_scan_attribute_set(scanner, 5, 75), 0);
    std::vector<std::string> shown;
    input::play_dialog_boxes({{read_parameters, &shown}});
    twain_reset();
    ASSERT_EQ(PX_GUI_scan_attribute_set(scanner, 32774, 0), 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"0", "0", "8.5", "11", "75", "75"}));
    std::string expected = capabilities("200");
    expected.replace(expected.find("cap 4395 24 1"), 13, "cap 4395 24 8");
    EXPECT_EQ(twain_log(), expected);
    double frame[4] = {};
    ASSERT_EQ(PX_GUI_scan_attribute_get(scanner, 32771, frame), 0);
    EXPECT_EQ(frame[2], 8.5);
    EXPECT_EQ(frame[3], 11.0);

    // Dialog 107 through the menu: Buffered Memory sends mechanism 2; Cancel sends nothing.
    input::play_dialog_boxes({{choose_buffered, nullptr}});
    twain_reset();
    EXPECT_TRUE(input::choose_menu(window, 114));
    EXPECT_EQ(twain_log().substr(0, 40), capabilities("200", "2").substr(0, 40));
    int64_t mode = 0, buffer = 0;
    PX_GUI_scan_attribute_get(scanner, 65, &mode);
    PX_GUI_scan_attribute_get(scanner, 68, &buffer);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(buffer, 65536);
    twain_reset();
    EXPECT_TRUE(input::choose_menu(window, 112));  // nobody answers: cancelled
    EXPECT_EQ(twain_log(), "");

    // A new frame through attribute 32771.
    const double wide[4] = {0.5, 1, 8, 10.5};
    twain_reset();
    ASSERT_EQ(PX_GUI_scan_attribute_set(scanner, 32771, reinterpret_cast<uintptr_t>(wide)), 0);
    EXPECT_NE(twain_log().find("image_layout_set 0.5 1 8 10.5\n"), std::string::npos);

    // Select Source closes the source and opens it with the selection dialog.
    twain_reset();
    EXPECT_TRUE(input::choose_menu(window, 108));
    EXPECT_EQ(twain_log(), "source_close\nsource_open 0 1\n");

    // Closing removes the pages (the view's delete callback frees them) and closes the source.
    twain_reset();
    DestroyWindow(window);
    EXPECT_EQ(twain_log(), "source_close\n");
    EXPECT_FALSE(IsWindow(static_cast<HWND>(view)));
    EXPECT_EQ(platform::gdi::testing::live_object_count(), 0u);
    input::play_dialog_boxes({});
    (void)press_ok;
}
