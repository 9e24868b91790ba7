// The page view on multi-page TIFF files ImageMagick wrote: cells probed in snapshots at the grid's
// pitch with their titles, hit tests, a scripted Shift-drag that reorders the pages (the drop
// target inverted meanwhile), the keys, Delete, Escape during an append, dropped files, and the
// class registration of all windows with a failure injected at each step.
#include <pxcore/pxgui.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui_testing.h"
#include "gui_windows.h"
#include "platform/gdi/testing.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

using namespace win;
namespace input = win::testing;

namespace {

constexpr int kVkDelete = 0x2E, kVkTab = 0x09, kVkEscape = 0x1B;

// A TIFF of one page per colour, each 60 x 80.
std::string pages_file(const std::string& name, const std::vector<std::string>& colours) {
    std::string make = "convert";
    for (const auto& c : colours) make += " -size 60x80 xc:" + c;
    const std::string file = dspl_stage_test::scratch(name);
    return pxcore_testing::run(make + " -compress none " + file) ? file : "";
}

struct events {
    std::vector<std::vector<HIORRA>> orders;
    std::vector<int32_t> selected;
    struct deleted {
        HIORRA image;
        int32_t page, destroying;
    };
    std::vector<deleted> removed;
};

std::vector<HIORRA> pages_of(void* view) {
    int32_t n = 0;
    PX_GUI_page_count_get(view, &n);
    std::vector<HIORRA> out;
    for (int32_t i = 1; i <= n; ++i) {
        HIORRA image = nullptr;
        PX_GUI_page_handle_get(view, i, &image);
        out.push_back(image);
    }
    return out;
}

int32_t on_order(void* user_data, void* view) {
    static_cast<events*>(user_data)->orders.push_back(pages_of(view));
    return 0;
}

int32_t on_select(void* user_data, void*, HIORRA, int32_t page) {
    static_cast<events*>(user_data)->selected.push_back(page);
    return 0;
}

// The application owns the pages: they go here.
int32_t on_delete(void* user_data, void*, HIORRA image, int32_t page, int32_t destroying) {
    static_cast<events*>(user_data)->removed.push_back({image, page, destroying});
    PX_image_delete(image);
    return 0;
}

struct view_fixture {
    void* view = nullptr;
    events seen;
    view_fixture(int width, int height) {
        EXPECT_EQ(PX_GUI_page_window_create_ex(nullptr, 0, WS_VISIBLE, "pages", 0, 0, width, height, &view), 0);
        PX_GUI_page_order_CB_register(view, on_order, &seen);
        PX_GUI_page_select_CB_register(view, on_select, &seen);
        PX_GUI_page_delete_CB_register(view, on_delete, &seen);
        input::pump();
    }
    ~view_fixture() {
        if (view) DestroyWindow(hwnd());
    }
    HWND hwnd() const { return static_cast<HWND>(view); }
};

// The cell of page i (from 0) with thumbnails of 85 x 110 and no scrolling.
RECT cell(int i, int columns) {
    const int x = 5 + (i % columns) * 93, y = 5 + (i / columns) * 151;
    return RECT{x, y, x + 88, y + 113};
}
POINT centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

int32_t hit_test(void* view, int64_t x, int64_t y) {
    const int64_t point[2] = {x, y};
    int32_t page = -7;
    EXPECT_EQ(PX_GUI_page_hit_test(view, point, &page), 0);
    return page;
}

// How many pixels of the strip of a snapshot have the colour.
long pixels_of_colour(const std::string& png, const RECT& r, uint32_t rgb) {
    const auto bytes = dspl_stage_test::magick_rgb(
        png, "-crop " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                 std::to_string(r.left) + "+" + std::to_string(r.top) + " +repage");
    long n = 0;
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        n += ((uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2]) == rgb;
    return n;
}

// The title as the view draws it: the same font, rectangle and colours on a plain window.
std::string title_drawn(const std::string& text, const RECT& box, const std::string& name) {
    HWND plain = gui_test::plain_window(300, 300);
    HDC dc = GetDC(plain);
    const RECT all{0, 0, 300, 300};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    LOGFONTA lf{};
    lf.lfHeight = -10;
    lf.lfPitchAndFamily = 0x22;
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkColor(dc, RGB(192, 192, 192));
    SetTextColor(dc, RGB(0, 0, 0));
    RECT r = box;
    DrawTextA(dc, text.c_str(), -1, &r, DT_CENTER | DT_WORDBREAK);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(plain, dc);
    const std::string png = gui_test::snapshot(plain, name);
    DestroyWindow(plain);
    return png;
}

std::string crop(const std::string& png, const RECT& r, const std::string& name) {
    const std::string out = dspl_stage_test::scratch(name);
    const std::string geometry = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                                 std::to_string(r.left) + "+" + std::to_string(r.top);
    return pxcore_testing::run("convert " + png + " -crop " + geometry + " +repage " + out) ? out : "";
}

}  // namespace

TEST(GuiPage, ThreePagesShowAtThePitchWithTheirTitles) {
    const std::string file = pages_file("pages3.tif", {"red", "lime", "blue"});
    ASSERT_FALSE(file.empty());
    view_fixture f(300, 200);
    ASSERT_EQ(PX_GUI_page_file_append(f.view, file.c_str()), 0);
    const auto pages = pages_of(f.view);
    ASSERT_EQ(pages.size(), 3u);
    int32_t active = 0;
    PX_GUI_page_active_get(f.view, &active);
    EXPECT_EQ(active, 3);  // the page added last

    const std::string shot = gui_test::snapshot(f.hwnd(), "pages3.png");
    ASSERT_FALSE(shot.empty());
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const RECT c = cell(i, 3);
        const POINT m = centre(c);
        EXPECT_EQ(gui_test::pixel(shot, m.x, m.y), colours[i]);
        // The raised frame: grey outline on the cell's edge, the shadow black.
        EXPECT_EQ(gui_test::pixel(shot, c.left, m.y), 0x808080u);
        EXPECT_EQ(gui_test::pixel(shot, c.right - 1, m.y), 0x000000u);
        // Between the cells and above them only the light grey.
        EXPECT_EQ(gui_test::pixel(shot, c.left - 3, m.y), 0xC0C0C0u);
        EXPECT_EQ(gui_test::pixel(shot, m.x, c.top - 3), 0xC0C0C0u);
        EXPECT_EQ(hit_test(f.view, m.x, m.y), i + 1);
        EXPECT_EQ(hit_test(f.view, m.x, c.bottom + 10), 0);  // the title is no part of the cell
    }
    EXPECT_EQ(hit_test(f.view, 3, 60), 0);
    EXPECT_EQ(hit_test(f.view, 290, 60), 0);

    // The titles " 1 " and " 2 " read as the same text drawn alone; the third, active, on the
    // highlight colour.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const RECT c = cell(i, 3);
        const RECT box{c.left, c.bottom + 3, c.right, c.bottom + 33};
        const std::string number = " " + std::to_string(i + 1) + " ";
        const std::string here = crop(shot, box, "title_here.png");
        const std::string alone = crop(title_drawn(number, box, "title_alone.png"), box, "title_alone_crop.png");
        const std::string other = " " + std::to_string(i + 2) + " ";
        const std::string wrong = crop(title_drawn(other, box, "title_other.png"), box, "title_other_crop.png");
        EXPECT_EQ(gui_test::differing_pixels(here, alone), 0);
        EXPECT_GT(gui_test::differing_pixels(here, wrong), 0);
        EXPECT_GT(pixels_of_colour(shot, box, 0x000000), 10);
    }
    const RECT c3 = cell(2, 3);
    EXPECT_GT(pixels_of_colour(shot, RECT{c3.left, c3.bottom + 3, c3.right, c3.bottom + 33}, 0x0078D7), 10);

    // A title set shows at the next paint, not before.
    ASSERT_EQ(PX_GUI_page_title_set(f.view, 1, "Cover"), 0);
    const std::string unchanged = gui_test::snapshot(f.hwnd(), "pages3_title_before.png");
    EXPECT_EQ(gui_test::differing_pixels(unchanged, shot), 0);
    InvalidateRect(f.hwnd(), nullptr, 1);
    UpdateWindow(f.hwnd());
    const std::string titled = gui_test::snapshot(f.hwnd(), "pages3_title_after.png");
    EXPECT_GT(gui_test::differing_pixels(titled, shot), 0);

    for (const auto& png : {shot, unchanged, titled}) std::remove(png.c_str());
    std::remove(file.c_str());
}

TEST(GuiPage, ShiftDragReordersAndDeleteRemoves) {
    const std::string file = pages_file("drag3.tif", {"red", "lime", "blue"});
    ASSERT_FALSE(file.empty());
    view_fixture f(300, 200);
    ASSERT_EQ(PX_GUI_page_file_append(f.view, file.c_str()), 0);
    const auto before = pages_of(f.view);
    ASSERT_EQ(before.size(), 3u);

    // Shift + drag of page 1 onto page 3: the target is inverted while the mouse is over it.
    const POINT from = centre(cell(0, 3)), to = centre(cell(2, 3));
    input::key_down(f.hwnd(), VK_SHIFT);
    input::send_mouse(f.hwnd(), WM_LBUTTONDOWN, from.x, from.y);
    input::send_mouse(f.hwnd(), WM_MOUSEMOVE, (from.x + to.x) / 2, from.y);
    input::send_mouse(f.hwnd(), WM_MOUSEMOVE, to.x, to.y);
    const std::string dragging = gui_test::snapshot(f.hwnd(), "drag_over.png");
    EXPECT_EQ(gui_test::pixel(dragging, to.x, to.y), 0xFFFF00u);  // blue inverted
    EXPECT_EQ(gui_test::pixel(dragging, from.x, from.y), 0xFF0000u);
    input::send_mouse(f.hwnd(), WM_LBUTTONUP, to.x, to.y);
    input::key_up(f.hwnd(), VK_SHIFT);
    ASSERT_EQ(f.seen.orders.size(), 1u);
    const std::vector<HIORRA> moved{before[1], before[2], before[0]};
    EXPECT_EQ(f.seen.orders[0], moved);
    EXPECT_EQ(pages_of(f.view), moved);
    EXPECT_TRUE(f.seen.selected.empty());
    EXPECT_EQ(GetCapture(), nullptr);
    const std::string after = gui_test::snapshot(f.hwnd(), "drag_after.png");
    EXPECT_EQ(gui_test::pixel(after, to.x, to.y), 0xFF0000u);  // no inversion left behind
    EXPECT_EQ(gui_test::pixel(after, from.x, from.y), 0x00FF00u);

    // Dropped on itself the order stays; a click afterwards selects as usual.
    input::key_down(f.hwnd(), VK_SHIFT);
    input::send_mouse(f.hwnd(), WM_LBUTTONDOWN, from.x, from.y);
    input::send_mouse(f.hwnd(), WM_MOUSEMOVE, from.x + 2, from.y);
    input::send_mouse(f.hwnd(), WM_LBUTTONUP, from.x + 2, from.y);
    input::key_up(f.hwnd(), VK_SHIFT);
    EXPECT_EQ(f.seen.orders.size(), 1u);
    input::send_mouse(f.hwnd(), WM_LBUTTONDOWN, to.x, to.y);
    input::send_mouse(f.hwnd(), WM_LBUTTONUP, to.x, to.y);
    EXPECT_EQ(f.seen.selected, std::vector<int32_t>{3});
    // Released over another page: no selection.
    input::send_mouse(f.hwnd(), WM_LBUTTONDOWN, to.x, to.y);
    input::send_mouse(f.hwnd(), WM_LBUTTONUP, from.x, from.y);
    EXPECT_EQ(f.seen.selected, std::vector<int32_t>{3});

    // Delete removes the active page (the third); the one before it becomes active.
    input::press_key(f.hwnd(), kVkDelete);
    ASSERT_EQ(f.seen.removed.size(), 1u);
    EXPECT_EQ(f.seen.removed[0].image, moved[2]);
    EXPECT_EQ(f.seen.removed[0].page, 3);
    EXPECT_EQ(f.seen.removed[0].destroying, 0);
    EXPECT_EQ(pages_of(f.view), (std::vector<HIORRA>{moved[0], moved[1]}));
    int32_t active = 0;
    PX_GUI_page_active_get(f.view, &active);
    EXPECT_EQ(active, 2);
    const std::string deleted = gui_test::snapshot(f.hwnd(), "drag_deleted.png");
    EXPECT_EQ(gui_test::pixel(deleted, to.x, to.y), 0xC0C0C0u);

    // Destruction, here in the middle of a drag, hands every remaining page to the delete
    // callback with destroying 1.
    f.seen.removed.clear();
    input::key_down(f.hwnd(), VK_SHIFT);
    input::send_mouse(f.hwnd(), WM_LBUTTONDOWN, from.x, from.y);
    input::key_up(f.hwnd(), VK_SHIFT);
    EXPECT_EQ(GetCapture(), f.hwnd());
    DestroyWindow(f.hwnd());
    EXPECT_EQ(GetCapture(), nullptr);
    f.view = nullptr;
    ASSERT_EQ(f.seen.removed.size(), 2u);
    for (const auto& r : f.seen.removed) EXPECT_EQ(r.destroying, 1);
    // Thumbnails, drag bitmaps, contexts, the font and the palette all went with the view.
    EXPECT_EQ(platform::gdi::testing::live_object_count(), 0u);
    for (const auto& png : {dragging, after, deleted}) std::remove(png.c_str());
    std::remove(file.c_str());
}

TEST(GuiPage, KeysInsertRemoveAndEscape) {
    const std::string file = pages_file("keys7.tif", {"red", "lime", "blue", "white", "black", "yellow", "cyan"});
    ASSERT_FALSE(file.empty());
    {
        // Escape waiting in the queue stops the append after the page being added.
        view_fixture f(300, 200);
        PostMessageA(f.hwnd(), WM_KEYDOWN, kVkEscape, 0);
        ASSERT_EQ(PX_GUI_page_file_append(f.view, file.c_str()), 0);
        EXPECT_EQ(pages_of(f.view).size(), 1u);
    }
    view_fixture f(320, 300);
    ASSERT_EQ(PX_GUI_page_file_append(f.view, file.c_str()), 0);
    ASSERT_EQ(pages_of(f.view).size(), 7u);
    // 3 columns, 3 rows: the vertical bar shows, the horizontal does not.
    SCROLLINFO v{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(f.hwnd(), SB_VERT, &v);
    EXPECT_EQ(v.nMax, 3 * 151);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(f.hwnd(), GWL_STYLE)) & (WS_HSCROLL | WS_VSCROLL), WS_VSCROLL);

    struct key_case {
        int start, key;
        bool shift;
        int expected;
    };
    const key_case cases[] = {
        {7, kVkTab, false, 1},   {1, kVkTab, true, 7},   {1, VK_UP, false, 7},
        {7, VK_DOWN, false, 1},  {2, VK_UP, false, 5},   {1, VK_LEFT, false, 7},
        {7, VK_RIGHT, false, 1}, {4, VK_HOME, false, 1}, {2, VK_END, false, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " key " + std::to_string(c.key));
        ASSERT_EQ(PX_GUI_page_focus_set(f.view, c.start, 1), 0);
        if (c.shift) input::key_down(f.hwnd(), VK_SHIFT);
        input::press_key(f.hwnd(), c.key);
        if (c.shift) input::key_up(f.hwnd(), VK_SHIFT);
        int32_t active = 0;
        PX_GUI_page_active_get(f.view, &active);
        EXPECT_EQ(active, c.expected);
    }
    // Keeping the last page in view scrolled the view down.
    SCROLLINFO now{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(f.hwnd(), SB_VERT, &now);
    EXPECT_GT(now.nPos, 0);

    // Insert: page 0 does nothing, a page number past the end appends; the new page is active.
    HIORRA extra = gui_test::picture("-size 30x30 xc:red PNG24:", "extra.png");
    ASSERT_TRUE(extra);
    ASSERT_EQ(PX_GUI_page_insert(f.view, extra, 0), 0);
    EXPECT_EQ(pages_of(f.view).size(), 7u);
    ASSERT_EQ(PX_GUI_page_insert(f.view, extra, 99), 0);
    EXPECT_EQ(pages_of(f.view).size(), 8u);
    EXPECT_EQ(pages_of(f.view).back(), extra);
    int32_t active = 0;
    PX_GUI_page_active_get(f.view, &active);
    EXPECT_EQ(active, 8);

    // Errors: a null place for the handle, attributes of a window of another kind.
    EXPECT_EQ(PX_GUI_page_handle_get(f.view, 1, nullptr), 1);
    EXPECT_EQ(gui_test::error_codes(), std::vector<int64_t>{-3380});
    HWND plain = gui_test::plain_window(20, 20);
    int32_t value = 0;
    EXPECT_EQ(PX_GUI_page_attribute_get(plain, 4, &value), 1);
    EXPECT_EQ(gui_test::error_codes(), std::vector<int64_t>{-6030});
    DestroyWindow(plain);
    EXPECT_EQ(PX_GUI_page_attribute_set(f.view, 4, 40), 0);
    EXPECT_EQ(PX_GUI_page_attribute_get(f.view, 4, &value), 0);
    EXPECT_EQ(value, 40);
    HIORRA none = reinterpret_cast<HIORRA>(1);
    EXPECT_EQ(PX_GUI_page_handle_get(f.view, 9, &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(PX_GUI_page_file_append(f.view, "/nonexistent/pages.tif"), 0);
    EXPECT_EQ(pages_of(f.view).size(), 8u);
    std::remove(file.c_str());
}

TEST(GuiPage, DragAtTheEdgeScrollsAndAViewNotLaidOutMovesByRows) {
    const std::string file = pages_file("edge7.tif", {"red", "lime", "blue", "white", "black", "yellow", "cyan"});
    ASSERT_FALSE(file.empty());
    {
        view_fixture f(320, 300);
        ASSERT_EQ(PX_GUI_page_file_append(f.view, file.c_str()), 0);
        auto position = [&] {
            SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
            GetScrollInfo(f.hwnd(), SB_VERT, &si);
            return si.nPos;
        };
        const int bottom = position();
        ASSERT_GT(bottom, 60);
        const auto before = pages_of(f.view);
        // The last row is in view; a Shift-drag from page 7 leaves above the client area: one line
        // step (110 / 4) per move.
        const POINT seventh = centre(cell(6, 3));
        const POINT p{seventh.x, seventh.y - bottom};
        input::key_down(f.hwnd(), VK_SHIFT);
        input::send_mouse(f.hwnd(), WM_LBUTTONDOWN, p.x, p.y);
        input::send_mouse(f.hwnd(), WM_MOUSEMOVE, p.x, -5);
        EXPECT_EQ(position(), bottom - 27);
        input::send_mouse(f.hwnd(), WM_MOUSEMOVE, p.x, -6);
        EXPECT_EQ(position(), bottom - 54);
        input::send_mouse(f.hwnd(), WM_LBUTTONUP, p.x, -6);
        input::key_up(f.hwnd(), VK_SHIFT);
        EXPECT_EQ(pages_of(f.view), before);  // dropped outside every page
        EXPECT_TRUE(f.seen.orders.empty());
        EXPECT_EQ(GetCapture(), nullptr);
        // The thumbnails stay the view's, with its palette.
        void* bitmap = nullptr;
        void* palette = nullptr;
        ASSERT_EQ(PX_GUI_page_thumbnail_get(f.view, 7, &bitmap, &palette), 0);
        EXPECT_NE(bitmap, nullptr);
        EXPECT_NE(palette, nullptr);
        ASSERT_EQ(PX_GUI_page_thumbnail_get(f.view, 8, &bitmap, &palette), 0);
        EXPECT_EQ(bitmap, nullptr);
        EXPECT_EQ(palette, nullptr);
    }
    {
        // Maximised from the start, the view is never laid out: Down and Up move by one page.
        void* view = nullptr;
        ASSERT_EQ(PX_GUI_page_window_create_ex(nullptr, 0, WS_VISIBLE | 0x01000000, "max", 0, 0, 320, 300, &view), 0);
        events seen;
        PX_GUI_page_delete_CB_register(view, on_delete, &seen);
        for (const char* colour : {"red", "lime", "blue"}) {
            HIORRA page = gui_test::picture(std::string("-size 20x20 xc:") + colour + " PNG24:", "max.png");
            ASSERT_TRUE(page);
            ASSERT_EQ(PX_GUI_page_insert(view, page, 99), 0);
        }
        ASSERT_EQ(PX_GUI_page_focus_set(view, 1, 0), 0);
        input::press_key(static_cast<HWND>(view), VK_DOWN);
        int32_t active = 0;
        PX_GUI_page_active_get(view, &active);
        EXPECT_EQ(active, 2);
        input::press_key(static_cast<HWND>(view), VK_UP);
        input::press_key(static_cast<HWND>(view), VK_UP);
        PX_GUI_page_active_get(view, &active);
        EXPECT_EQ(active, 3);
        DestroyWindow(static_cast<HWND>(view));
        EXPECT_EQ(seen.removed.size(), 3u);
    }
    std::remove(file.c_str());
}

namespace {

// The cursor and the class cursor whenever the view paints, before its own procedure runs.
std::vector<std::string> g_cursors;
WNDPROC g_page_procedure = nullptr;
LRESULT cursor_watch(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT)
        g_cursors.push_back(input::cursor_name(GetCursor()) + "/" +
                            input::cursor_name(reinterpret_cast<HCURSOR>(GetClassLongPtrA(hwnd, GCLP_HCURSOR))));
    return CallWindowProcA(g_page_procedure, hwnd, message, wparam, lparam);
}

bool near_colour(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
        if (a - b > 8 || b - a > 8) return false;
    }
    return true;
}

}  // namespace

// Files dropped on the view: their pages come in the order of the drop, a damaged file gives what
// loads of it, a name longer than 260 characters is left out (not cut to another file's name), and
// the wait cursor is the class's while pages load.
TEST(GuiPage, DroppedFilesAppendTheirPagesInOrder) {
    const std::string two = pages_file("drop2.tif", {"red", "lime"});
    ASSERT_FALSE(two.empty());
    const std::string jpeg = dspl_stage_test::scratch("drop.jpg");
    ASSERT_TRUE(pxcore_testing::run("convert -size 60x80 xc:blue -quality 95 " + jpeg));
    // A 3-page TIFF cut in its second page's samples: the first page still loads.
    const std::string whole = pages_file("drop_cut_whole.tif", {"yellow", "cyan", "white"});
    ASSERT_FALSE(whole.empty());
    const std::string cut = dspl_stage_test::scratch("drop_cut.tif");
    {
        const auto bytes = pxcore_testing::read_file(whole);
        FILE* out = std::fopen(cut.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size() / 2, out);
        std::fclose(out);
    }
    const std::string garbage = dspl_stage_test::scratch("drop_garbage.tif");
    {
        // Text in a file named as a TIFF: no page count, so nothing of it.
        FILE* out = std::fopen(garbage.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        for (int i = 0; i < 100; ++i) std::fputs("not a picture at all\n", out);
        std::fclose(out);
    }
    // A name of exactly 260 characters, and a longer one that starts with it: both pictures.
    const std::string dir = dspl_stage_test::scratch("drop_names");
    ASSERT_TRUE(pxcore_testing::run("mkdir -p " + dir));
    ASSERT_LT(dir.size() + 1, 200u);
    const std::string at_limit = dir + "/" + std::string(260 - dir.size() - 1 - 4, 'p') + ".tif";
    ASSERT_EQ(at_limit.size(), 260u);
    const std::string too_long = at_limit + "x.tif";
    ASSERT_TRUE(pxcore_testing::run("convert -size 60x80 xc:black -compress none " + at_limit));
    ASSERT_TRUE(pxcore_testing::run("convert -size 60x80 xc:white -compress none " + too_long));

    view_fixture f(600, 400);
    g_cursors.clear();
    g_page_procedure =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(f.hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(cursor_watch)));
    ASSERT_TRUE(input::drop_files(f.hwnd(), {two, cut, too_long, garbage, jpeg, at_limit}));
    EXPECT_EQ(input::drops_pending(), 0u);
    SetWindowLongPtrA(f.hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_page_procedure));

    // red, lime; yellow of the cut file; nothing of the long name or the garbage; the JPEG; black.
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0x000000};
    const auto pages = pages_of(f.view);
    ASSERT_EQ(pages.size(), std::size(colours));
    int32_t active = 0;
    PX_GUI_page_active_get(f.view, &active);
    EXPECT_EQ(active, 5);
    EXPECT_TRUE(f.seen.selected.empty());  // appending chooses nothing for the application
    EXPECT_TRUE(f.seen.orders.empty());
    const std::string shot = gui_test::snapshot(f.hwnd(), "drop.png");
    ASSERT_FALSE(shot.empty());
    for (size_t i = 0; i < std::size(colours); ++i) {
        SCOPED_TRACE(i);
        const POINT m = centre(cell(static_cast<int>(i), 5));
        EXPECT_TRUE(near_colour(gui_test::pixel(shot, m.x, m.y), colours[i]))
            << std::hex << gui_test::pixel(shot, m.x, m.y);
    }
    // While the pages loaded the wait cursor was the class's; the arrow is back after.
    // One paint at least for each page added, each under the wait cursor.
    EXPECT_GE(g_cursors.size(), std::size(colours));
    EXPECT_EQ(g_cursors, std::vector<std::string>(g_cursors.size(), "wait/wait"));
    EXPECT_EQ(input::cursor_name(reinterpret_cast<HCURSOR>(GetClassLongPtrA(f.hwnd(), GCLP_HCURSOR))), "arrow");
    EXPECT_EQ(input::cursor_name(GetCursor()), "arrow");

    for (const auto& file : {two, jpeg, whole, cut, garbage, at_limit, too_long, shot}) std::remove(file.c_str());
    std::remove(dir.c_str());
}

TEST(GuiPage, ResizedThumbnailsSizingAndDamagedFiles) {
    // A page red above and blue below, shrunk first by the resize operation (method 1).
    const std::string file = dspl_stage_test::scratch("halves.tif");
    ASSERT_TRUE(pxcore_testing::run("convert -size 60x40 xc:red -size 60x40 xc:blue -append -compress none " + file));
    HWND parent = gui_test::plain_window(400, 250);
    void* view = nullptr;
    ASSERT_EQ(PX_GUI_page_window_create_ex(parent, 0, WS_CHILD | WS_VISIBLE, nullptr, 0, 0, 10, 10, &view), 0);
    events seen;
    PX_GUI_page_delete_CB_register(view, on_delete, &seen);
    // The view takes its parent's client area.
    ASSERT_EQ(PX_GUI_page_update(view), 0);
    RECT client{};
    GetClientRect(static_cast<HWND>(view), &client);
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 250);
    ASSERT_EQ(PX_GUI_page_attribute_set(view, 6, 1), 0);
    ASSERT_EQ(PX_GUI_page_file_append(view, file.c_str()), 0);
    const std::string shot = gui_test::snapshot(static_cast<HWND>(view), "halves.png");
    const POINT m = centre(cell(0, 4));
    EXPECT_EQ(gui_test::pixel(shot, m.x, m.y - 20), 0xFF0000u);
    EXPECT_EQ(gui_test::pixel(shot, m.x, m.y + 20), 0x0000FFu);
    // A new thumbnail size remakes the thumbnails and moves the grid.
    ASSERT_EQ(PX_GUI_page_thumbnail_size_set(view, 40, 50), 0);
    int32_t w = 0, h = 0;
    ASSERT_EQ(PX_GUI_page_thumbnail_size_get(view, &w, &h), 0);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 50);
    const std::string small = gui_test::snapshot(static_cast<HWND>(view), "halves_small.png");
    EXPECT_EQ(gui_test::pixel(small, 5 + 21, 5 + 10), 0xFF0000u);
    EXPECT_EQ(gui_test::pixel(small, 5 + 21, 5 + 42), 0x0000FFu);
    EXPECT_EQ(gui_test::pixel(small, 5 + 21, 5 + 70), 0xC0C0C0u);  // below the cell: its title strip

    // A TIFF cut short: whatever pages still load are added, the rest skipped; nothing breaks.
    const std::string pages = pages_file("cut3.tif", {"red", "lime", "blue"});
    ASSERT_FALSE(pages.empty());
    const auto bytes = pxcore_testing::read_file(pages);
    const std::string cut = dspl_stage_test::scratch("cut3_short.tif");
    {
        FILE* out = std::fopen(cut.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size() * 2 / 3, out);
        std::fclose(out);
    }
    int32_t before = 0, after = 0;
    PX_GUI_page_count_get(view, &before);
    PX_GUI_page_file_append(view, cut.c_str());
    PX_GUI_page_count_get(view, &after);
    EXPECT_LE(after - before, 2);
    DestroyWindow(parent);
    EXPECT_FALSE(IsWindow(static_cast<HWND>(view)));
    EXPECT_EQ(static_cast<int32_t>(seen.removed.size()), after);
    for (const auto& f : {file, pages, cut, shot, small}) std::remove(f.c_str());
}

// Class registration: a failure at each step that registers a class takes every class back; without
// failures every class is there, and the library's detach takes them away.
TEST(GuiClasses, FailureAtEachStepLeavesNone) {
    const char* const classes[] = {
        "ORRAWindowClass",        "ORRAPanWindowClass",         "ORRAMagnifyWindowClass", "ORRAMagnifyPopupWindowClass",
        "ORRAPaletteWindowClass", "ORRAThumbnailWindowClass",   "ORRAPageWindowClass",    "ORRAPixelDumpWindowClass",
        "ORRAHistoWindowClass",   "ORRALineProfileWindowClass", "ORRAScannerWindowClass"};
    auto registered = [&] {
        int n = 0;
        std::string names;
        for (const char* c : classes)
            if (GetClassInfoA(gui_module(), c, nullptr)) {
                ++n;
                names += std::string(" ") + c;
            }
        if (n != 0 && n != static_cast<int>(std::size(classes))) ADD_FAILURE() << "registered:" << names;
        return n;
    };
    const int all = static_cast<int>(std::size(classes));
    EXPECT_EQ(registered(), all);  // since the library's attach
    ASSERT_EQ(iPX_GUI_classes_unregister(), 0);
    EXPECT_EQ(registered(), 0);

    // The registration calls of each step, counted by failing the n-th of them.
    struct step {
        const char* name;
        int32_t (*register_class)();
        int32_t (*unregister_class)();
    };
    const step steps[] = {
        {"image window", gui_window_class_register, gui_window_class_unregister},
        {"pan", gui_pan_class_register, gui_pan_class_unregister},
        {"magnifier", gui_magnify_class_register, gui_magnify_class_unregister},
        {"palette", gui_palette_class_register, gui_palette_class_unregister},
        {"selection", gui_select_class_register, gui_select_class_unregister},
        {"thumbnails", iPX_GUI_thumbnail_class_register, iPX_GUI_thumbnail_class_unregister},
        {"page view", iPX_GUI_page_class_register, iPX_GUI_page_class_unregister},
        {"pixel dump", gui_pixdump_class_register, gui_pixdump_class_unregister},
        {"histogram", gui_histogram_class_register, gui_histogram_class_unregister},
        {"line profile", gui_profile_class_register, gui_profile_class_unregister},
        {"scanner", iPX_GUI_scan_class_register, iPX_GUI_scan_class_unregister},
    };
    int calls_before = 0;
    int failed_steps = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        int calls = 0;
        for (int n = 1;; ++n) {
            KR_error_clear();
            input::fail_class_registration(n);
            const bool failed = s.register_class() != 0;
            input::fail_class_registration(0);
            s.unregister_class();
            KR_error_clear();
            if (!failed) break;
            calls = n;
        }
        if (calls == 0) {
            EXPECT_STREQ(s.name, "selection");
            continue;
        }
        for (int k = 1; k <= calls; ++k) {
            input::fail_class_registration(calls_before + k);
            EXPECT_NE(iPX_GUI_classes_register(), 0);
            input::fail_class_registration(0);
            EXPECT_EQ(gui_test::error_codes(), std::vector<int64_t>{-6000});
            EXPECT_EQ(registered(), 0);
            KR_error_clear();
        }
        calls_before += calls;
        ++failed_steps;
    }
    EXPECT_EQ(failed_steps, 10);

    // An error already on the stack stops the order at its first step.
    KR_ERR_TEXT(-1, 0, 0, "earlier");
    EXPECT_NE(iPX_GUI_classes_register(), 0);
    EXPECT_EQ(registered(), 0);
    KR_error_clear();

    ASSERT_EQ(iPX_GUI_classes_register(), 0);
    EXPECT_EQ(registered(), all);
    iPX_library_shutdown();
    EXPECT_EQ(registered(), 0);
    // A class that cannot be registered fails the library's attach, leaving none.
    input::fail_class_registration(3);
    EXPECT_NE(iPX_library_startup(), 0);
    input::fail_class_registration(0);
    EXPECT_EQ(registered(), 0);
    iPX_library_shutdown();
    ASSERT_EQ(iPX_library_startup(), 0);
    EXPECT_EQ(registered(), all);
}
