// The pixel dump window over image windows of pictures ImageMagick made: its cells show the values
// ImageMagick's text output gives for the same pixels (drawn again with the same font in a plain
// window and compared pixel by pixel), the probe rectangle is the inverted image area, and
// tracking ends cleanly however it is cut short.
#include <pxcore/pxgui.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "gui_testing.h"
#include "gui_windows.h"
#include "platform/gdi/testing.h"
#include "runtime/kr_err.h"

using namespace win;
namespace input = win::testing;

namespace {

// The pixels of a w x h area at (x, y) as ImageMagick reads them, rows first.
std::vector<std::vector<uint32_t>> magick_values(const std::string& make, int x, int y, int w, int h) {
    // The geometry follows ImageMagick's read syntax, size first and offset after: a 3 x 3 area at
    // (8, 8) becomes "[3x3+8+8]", so just those nine pixels come back.
    char crop[64];
    std::snprintf(crop, sizeof crop, "[%dx%d+%d+%d]", w, h, x, y);
    return gui_test::magick_pixels(make, crop);
}

// The negative height asks for characters 14 units high rather than a 14-unit line cell. Courier
// New has one width for all its characters, which lets the tests measure a cell in digits. The
// caller owns the font and must delete it or hand it over.
HFONT dump_font() {
    LOGFONTA lf{};
    lf.lfHeight = -14;
    lf.lfWeight = 400;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strcpy(lf.lfFaceName, "Courier New");
    return CreateFontIndirectA(&lf);
}

SIZE digit_size() {
    HWND probe = gui_test::plain_window(50, 50);
    HDC dc = GetDC(probe);
    HFONT font = dump_font();
    HGDIOBJ old = SelectObject(dc, font);
    SIZE d{0, 0};
    GetTextExtentPoint32A(dc, "8", 1, &d);
    // The old font goes back first, because GDI does not delete a font properly while a device
    // context still has it selected.
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(probe, dc);
    DestroyWindow(probe);
    return d;
}

// A grey plain window of the dump's size with the texts the dump should show: column numbers over
// cells, row numbers in the margin, each centred with its bottom on the line.
std::string reference(int cw, int ch, int margin, int cell, int line, int c0, int r0, int columns, int rows,
                      const std::vector<std::string>& cells) {
    HWND plain = gui_test::plain_window(cw, ch);
    HDC dc = GetDC(plain);
    const RECT all{0, 0, cw, ch};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    HFONT font = dump_font();
    HGDIOBJ old = SelectObject(dc, font);
    // With this alignment the x given to TextOutA is the middle of the text and the y its bottom
    // edge, so the positions below need no measuring of the strings.
    SetTextAlign(dc, TA_BOTTOM | TA_CENTER);
    // The same grey as LTGRAY_BRUSH, so the box TextOutA fills behind each text cannot be told
    // from the window's background.
    SetBkColor(dc, 0xC0C0C0);
    for (int k = 0; k < columns; ++k) {
        const std::string n = std::to_string(c0 + k);
        TextOutA(dc, margin + cell / 2 + k * cell, line, n.c_str(), static_cast<int>(n.size()));
    }
    for (int r = 0; r < rows; ++r) {
        const std::string n = std::to_string(r0 + r);
        // The column numbers take the first line, so row 0 has its bottom at 2 * line and row 2 at
        // 4 * line, the lower edge of the window the cell test asks for.
        TextOutA(dc, margin / 2, (2 + r) * line, n.c_str(), static_cast<int>(n.size()));
        for (int k = 0; k < columns; ++k) {
            const std::string& t = cells[static_cast<size_t>(r * columns + k)];
            TextOutA(dc, margin + cell / 2 + k * cell, (2 + r) * line, t.c_str(), static_cast<int>(t.size()));
        }
    }
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(plain, dc);
    const std::string file = gui_test::snapshot(plain, "pixdump_reference.png");
    DestroyWindow(plain);
    return file;
}

// Owns the image, the window showing it and the dump window. A constructor that gives up early
// leaves dump null, so each test asserts f.dump before it goes on.
struct dump_fixture {
    HIORRA image = nullptr;
    HWND view = nullptr, dump = nullptr;
    dump_fixture(const std::string& make, int vw, int vh, int dw, int dh, uint32_t flags = 0) {
        image = gui_test::picture(make, "pixdump.png");
        if (!image) return;
        view = gui_test::image_window(image, 0, 0, 0, vw, vh);
        void* handle = nullptr;
        if (PX_GUI_pixdump_window_create(image, 0, nullptr, view, WS_OVERLAPPEDWINDOW, "dump", 300, 0, dw, dh,
                                         &handle) != 0)
            return;
        dump = static_cast<HWND>(handle);
        // Zero leaves the window's own default flags in place instead of setting them.
        if (flags) PX_GUI_pixdump_attribute_set(dump, PX_GUI_PIXDUMP_FLAGS, flags);
        input::pump();
    }
    ~dump_fixture() {
        // A test may have destroyed either window already, hence the IsWindow checks. The image
        // goes last, after the windows that show it.
        if (dump && IsWindow(dump)) DestroyWindow(dump);
        if (view && IsWindow(view)) DestroyWindow(view);
        if (image) PX_image_delete(image);
    }
};

}  // namespace

TEST(GuiPixdump, CellsHoldImageMagicksValues) {
    const SIZE d = digit_size();
    ASSERT_GT(d.cx, 0);
    struct dump_case {
        const char* make;
        uint32_t flags;
        int digits;     // cell characters + 1
        int x, y;       // where tracking starts
        size_t values;  // ImageMagick writes grey as three equal values: the first ones kept
    };
    // The digits follow from the widest text a cell can hold, each value with a blank after it.
    // Three 8-bit values, "255 255 255 ", are 12 characters and give 13; in hex "FF FF FF " gives
    // 10. One 16-bit grey, "65535 ", gives 7, and "FFFF " gives 6.
    const dump_case cases[] = {
        {"rose: PNG24:", 0, 13, 10, 10, 3},
        {"rose: PNG24:", PX_GUI_PIXDUMP_HEX, 10, 69, 45, 3},  // at the corner: the probe shifts inside
        {"rose: -colorspace gray -depth 16 PNG:", 0, 7, 30, 20, 1},
        {"rose: -colorspace gray -depth 16 PNG:", PX_GUI_PIXDUMP_HEX, 6, 0, 0, 1},
        {"rose: -colors 16 PNG8:", PX_GUI_PIXDUMP_PALETTE, 13, 40, 30, 3},
        {"rose: -colors 16 PNG8:", PX_GUI_PIXDUMP_PALETTE | PX_GUI_PIXDUMP_HEX, 10, 5, 44, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.make) + " flags " + std::to_string(c.flags));
        const int margin = 4 * d.cx, cell = c.digits * d.cx, line = d.cy;
        // Three cells across and three rows down; four are visible for the probe.
        const int cw = margin + 3 * cell, ch = 4 * line;
        dump_fixture f(c.make, 70, 46, cw, ch, c.flags);
        ASSERT_TRUE(f.dump);
        // Taken before tracking starts: the expected probe picture is made from it, and the window
        // must look like it again once tracking has ended.
        const std::string quiet = gui_test::snapshot(f.view, "pixdump_quiet.png");
        input::send_mouse(f.view, WM_LBUTTONDOWN, c.x, c.y);
        ASSERT_EQ(PX_GUI_pixdump_track_mouse(f.image, 0, f.dump, c.x, c.y), 0);
        EXPECT_EQ(GetPropA(f.view, kGuiPixdumpProperty) != nullptr, true);
        input::pump();
        // The area starts two pixels left of and above the mouse and is held inside the 70 x 46
        // image. Tracking at (10, 10) gives (8, 8), at (0, 0) it stays (0, 0), and at (69, 45) the
        // start moves back from (67, 43) to (65, 41).
        const int c0 = std::clamp(c.x - 2, 0, 69 - 4), r0 = std::clamp(c.y - 2, 0, 45 - 4);
        const auto values = magick_values(c.make, c0, r0, 3, 3);
        ASSERT_EQ(values.size(), 9u);
        std::vector<std::string> cells;
        for (auto v : values) {
            // The min keeps resize from padding a short list with zeros, which would then be
            // printed as values.
            v.resize(std::min(v.size(), c.values));
            std::string t;
            char b[16];
            for (uint32_t x : v) {
                // The blank after the last value is kept on purpose: it counts in the centring,
                // and without it the reference text would sit half a character to the right.
                std::snprintf(b, sizeof b, (c.flags & PX_GUI_PIXDUMP_HEX) ? "%X " : "%u ", x);
                t += b;
            }
            cells.push_back(t);
        }
        const std::string want = reference(cw, ch, margin, cell, line, c0, r0, 3, 3, cells);
        const std::string got = gui_test::snapshot(f.dump, "pixdump_cells.png");
        EXPECT_EQ(gui_test::differing_pixels(got, want), 0) << got << " " << want;
        // The probe is the inverted 4 x 4 area of the image under the dump.
        const std::string probed = gui_test::snapshot(f.view, "pixdump_probed.png");
        const std::string negated = dspl_stage_test::scratch("pixdump_negated.png");
        char region[64];
        // The region limits -negate to the probe area and leaves the rest as in the quiet picture.
        // Comparing whole pictures therefore also shows that nothing outside the probe changed.
        std::snprintf(region, sizeof region, "%dx%d+%d+%d", 4, 4, c0, r0);
        ASSERT_TRUE(pxcore_testing::run("convert " + quiet + " -region " + region + " -negate " + negated));
        EXPECT_EQ(gui_test::differing_pixels(probed, negated), 0);
        input::send_mouse(f.view, WM_LBUTTONUP, c.x, c.y);
        EXPECT_EQ(GetPropA(f.view, kGuiPixdumpProperty), nullptr);
        EXPECT_EQ(GetCapture(), nullptr);
        const std::string after = gui_test::snapshot(f.view, "pixdump_after.png");
        EXPECT_EQ(gui_test::differing_pixels(after, quiet), 0);
        for (const auto& file : {quiet, probed, negated, after}) std::remove(file.c_str());
        // On failure both pictures stay on disk, since the message above names them. HasFailure
        // covers the whole test, so a failed case also keeps the pictures of the cases after it.
        if (!HasFailure()) std::remove(got.c_str()), std::remove(want.c_str());
    }
}

TEST(GuiPixdump, ProbeFollowsTheMouseAndLeavesNothingBehind) {
    const SIZE d = digit_size();
    const int cell = 13 * d.cx, margin = 4 * d.cx;
    dump_fixture f("rose: PNG24:", 70, 46, margin + 3 * cell, 4 * d.cy);
    ASSERT_TRUE(f.dump);
    const std::string quiet = gui_test::snapshot(f.view, "pixdump_quiet.png");
    // The window procedure before tracking, used below to tell whether the window is subclassed or
    // has its own procedure back.
    const LONG_PTR own = GetWindowLongPtrA(f.view, GWLP_WNDPROC);
    input::send_mouse(f.view, WM_LBUTTONDOWN, 20, 20);
    ASSERT_EQ(PX_GUI_pixdump_track_mouse(f.image, 0, f.dump, 20, 20), 0);
    const int moves[][2] = {{22, 21}, {30, 5}, {2, 40}, {69, 45}, {35, 23}};
    for (const auto& m : moves) input::send_mouse(f.view, WM_MOUSEMOVE, m[0], m[1]);
    const std::string probed = gui_test::snapshot(f.view, "pixdump_probed.png");
    const std::string negated = dspl_stage_test::scratch("pixdump_negated.png");
    // The last move went to (35, 23), so the probe starts at (33, 21). A rectangle left over from
    // one of the earlier moves would show up as differing pixels.
    ASSERT_TRUE(pxcore_testing::run("convert " + quiet + " -region 4x4+33+21 -negate " + negated));
    EXPECT_EQ(gui_test::differing_pixels(probed, negated), 0);
    // Ways tracking ends: cancel mode, focus loss; afterwards the window's own procedure is back.
    for (UINT end : {WM_CANCELMODE, WM_KILLFOCUS, WM_LBUTTONUP}) {
        SCOPED_TRACE(end);
        // The first round starts while the tracking begun above is still running. Starting again
        // must succeed, and one ending must still bring back the window's own procedure.
        ASSERT_EQ(PX_GUI_pixdump_track_mouse(f.image, 0, f.dump, 40, 20), 0);
        EXPECT_NE(GetWindowLongPtrA(f.view, GWLP_WNDPROC), own);
        SendMessageA(f.view, end, 0, 0);
        EXPECT_EQ(GetWindowLongPtrA(f.view, GWLP_WNDPROC), own);
        EXPECT_EQ(GetCapture(), nullptr);
        const std::string after = gui_test::snapshot(f.view, "pixdump_after.png");
        EXPECT_EQ(gui_test::differing_pixels(after, quiet), 0);
        std::remove(after.c_str());
    }
    for (const auto& file : {quiet, probed, negated}) std::remove(file.c_str());
}

TEST(GuiPixdump, AttributesAndHandlesOfOtherKinds) {
    dump_fixture f("rose: PNG24:", 70, 46, 200, 100);
    ASSERT_TRUE(f.dump);
    // Neither of the defaults read below is 7, so a getter that wrote nothing would be noticed.
    uint32_t v = 7;
    ASSERT_EQ(PX_GUI_pixdump_attribute_get(f.dump, PX_GUI_PIXDUMP_CHANNELS, &v), 0);
    EXPECT_EQ(v, 0x3F00u);
    ASSERT_EQ(PX_GUI_pixdump_attribute_get(f.dump, PX_GUI_PIXDUMP_FLAGS, &v), 0);
    EXPECT_EQ(v, 0u);
    ASSERT_EQ(PX_GUI_pixdump_attribute_set(f.dump, PX_GUI_PIXDUMP_CHANNELS, 0x100), 0);
    ASSERT_EQ(PX_GUI_pixdump_attribute_get(f.dump, PX_GUI_PIXDUMP_CHANNELS, &v), 0);
    EXPECT_EQ(v, 0x100u);
    // The font comes back as a 64-bit handle, so it needs a wider place than the 32-bit v.
    uint64_t font = 0;
    ASSERT_EQ(PX_GUI_pixdump_attribute_get(f.dump, PX_GUI_PIXDUMP_FONT, &font), 0);
    EXPECT_NE(font, 0u);
    // A font handed over replaces (and deletes) the window's own.
    ASSERT_EQ(PX_GUI_pixdump_attribute_set(f.dump, PX_GUI_PIXDUMP_FONT, reinterpret_cast<uint64_t>(dump_font())), 0);
    struct refusal {
        void* window;
        int32_t code;
    };
    // Two codes are refused on a real dump window, and code 101 is tried on a window of another
    // kind and on null. A refusal answers -1 and leaves no error pending.
    const refusal refusals[] = {{f.dump, 99}, {f.dump, 103}, {f.view, 101}, {nullptr, 101}};
    for (const auto& r : refusals) {
        EXPECT_EQ(PX_GUI_pixdump_attribute_set(r.window, r.code, 1), -1);
        EXPECT_EQ(PX_GUI_pixdump_attribute_get(r.window, r.code, &v), -1);
        EXPECT_EQ(KR_error_check(), 0);
    }
    EXPECT_EQ(PX_GUI_pixdump_track_mouse(f.image, 0, f.view, 1, 1), -1);
    EXPECT_EQ(PX_GUI_pixdump_update(f.image, 0, f.view), -1);
    EXPECT_EQ(PX_GUI_pixdump_update(f.image, 0, f.dump), 0);
    // A null image is accepted with a valid dump window, but the mouse must not stay captured.
    EXPECT_EQ(PX_GUI_pixdump_track_mouse(nullptr, 0, f.dump, 1, 1), 0);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST(GuiPixdump, OnePixelImagesAndClientsAndDestroyWhileTracking) {
    struct tiny_case {
        const char* make;
        int vw, vh, dw, dh;
        int destroy;  // 0 release the button, 1 destroy the dump, 2 destroy the image window
    };
    // Covers an image smaller than the 4 x 4 probe, a dump client of one pixel with no room for a
    // cell, both at once, and either window vanishing in the middle of tracking.
    const tiny_case cases[] = {
        {"xc:red[1x1] PNG24:", 1, 1, 200, 100, 0}, {"rose: PNG24:", 70, 46, 1, 1, 0},
        {"xc:red[1x1] PNG24:", 1, 1, 1, 1, 1},     {"rose: PNG24:", 70, 46, 200, 100, 1},
        {"rose: PNG24:", 70, 46, 200, 100, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.make) + " " + std::to_string(c.destroy));
        dump_fixture f(c.make, c.vw, c.vh, c.dw, c.dh);
        ASSERT_TRUE(f.dump);
        input::send_mouse(f.view, WM_LBUTTONDOWN, 0, 0);
        ASSERT_EQ(PX_GUI_pixdump_track_mouse(f.image, 0, f.dump, 0, 0), 0);
        input::send_mouse(f.view, WM_MOUSEMOVE, c.vw - 1, c.vh - 1);
        if (c.destroy == 1) DestroyWindow(f.dump);
        if (c.destroy == 2) DestroyWindow(f.view);
        // With the image window gone there is nothing left to send messages to. After the dump
        // alone is destroyed the image window must still take mouse messages and must have lost
        // the property.
        if (c.destroy != 2) {
            input::send_mouse(f.view, WM_MOUSEMOVE, 0, 0);
            input::send_mouse(f.view, WM_LBUTTONUP, 0, 0);
            EXPECT_EQ(GetPropA(f.view, kGuiPixdumpProperty), nullptr);
        }
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(KR_error_check(), 0);
    }
}
