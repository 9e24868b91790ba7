// The palette window on indexed pictures ImageMagick made from rose: with 2, 16 and 256 palette
// entries: the cells are probed in the snapshot, a colour chooser answer changes exactly the entry
// clicked (in the image, and the owner image window repaints with it), a callback's veto keeps it,
// and hovering blinks the cell and leaves the window as it was.
#include <pxcore/pxgui.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gui_testing.h"
#include "gui_windows.h"
#include "model/page_attributes.h"
#include "platform/gdi/testing.h"
#include "runtime/kr_err.h"

using namespace win;
namespace input = win::testing;

namespace {

// Drives real palette windows with simulated mouse input, a simulated clock and prepared dialog
// answers, then compares snapshots and the image's palette bytes with expected values. The first
// test takes each bit depth through painting, hovering, a veto, an accepted change and answers
// that change nothing, each stage relying on the state the one before left. The second covers the
// smallest window size, closing without an owner, and the error codes for bad handles. palette_of
// copies the entries, so a copy taken earlier still shows the old values after the image changes.
std::vector<uint8_t> palette_of(HIORRA image) {
    const auto* p = reinterpret_cast<const uint8_t*>(ORb_palette_pointer_get(image));
    return p ? std::vector<uint8_t>(p, p + 4 * ORb_palette_entries_get(image)) : std::vector<uint8_t>{};
}

// The centre of entry i's cell in a client area of 309 x 212.
POINT cell_centre(int bits, int i) {
    // Works the window's layout out again on its own instead of calling it. For 8 bits a cell is
    // 288 / 16 = 18 wide and 160 / 16 = 10 high, so entry 17 has its centre at 37, 25. For 1 bit
    // the two cells are 144 wide and share the full height.
    const RECT g{10, 10, 298, bits == 1 ? 171 : 170};
    const int n = bits == 1 ? 2 : bits == 4 ? 4 : 16;
    const int w = (g.right - g.left) / n, h = bits == 1 ? g.bottom - g.top : (g.bottom - g.top) / n;
    const int column = i % n, row = bits == 1 ? 0 : i / n;
    return POINT{g.left + column * w + w / 2, g.top + row * h + h / 2};
}

// What the callback was told, and the answer it is to give: 0 refuses the change, 1 accepts it. An
// entry of -1 means it has not been called.
struct vote {
    int calls = 0;
    int32_t entry = -1;
    uint8_t quad[4] = {};
    int32_t answer = 1;
};

int32_t on_change(void* user_data, int32_t entry, const uint8_t* quad) {
    auto* v = static_cast<vote*>(user_data);
    ++v->calls;
    v->entry = entry;
    // The bytes are copied because the pointer leads into the window's own record, whose entry is
    // put back after a refusal.
    std::memcpy(v->quad, quad, 4);
    return v->answer;
}

}  // namespace

TEST(GuiPalette, CellsChooserAndVeto) {
    struct palette_case {
        int bits, entries;
        const char* make;
    };
    const palette_case cases[] = {
        {1, 2, "rose: -colors 2 -define png:bit-depth=1 -define png:color-type=3 PNG8:"},
        {4, 16, "rose: -colors 16 -define png:bit-depth=4 -define png:color-type=3 PNG8:"},
        {8, 256, "rose: -colors 256 -define png:bit-depth=8 -define png:color-type=3 PNG8:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        HIORRA image = gui_test::picture(c.make, "palette.png");
        ASSERT_TRUE(image);
        ASSERT_EQ(ORb_bit_depth_get(image), c.bits);
        ASSERT_LE(ORb_palette_entries_get(image), c.entries);
        // The conversion may yield fewer colours than asked for, so the loops and indices below
        // use the count read from the image.
        const int entries = static_cast<int>(ORb_palette_entries_get(image));
        void* handle = nullptr;
        ASSERT_EQ(PX_GUI_window_create(image, 0, nullptr, "owner", 0, 0, 100, 80, &handle), 0);
        HWND owner = static_cast<HWND>(handle);
        ASSERT_EQ(PX_GUI_palette_window_create(image, 0, owner, "palette", 0, 0, 300, 200, &handle), 0);
        HWND window = static_cast<HWND>(handle);
        input::pump();
        RECT client;
        GetClientRect(window, &client);
        // The requested 300 x 200 is rounded up: 279 to 288 plus 21, and 148 to 160 plus 52.
        EXPECT_EQ(client.right, 309);
        EXPECT_EQ(client.bottom, 212);
        std::vector<uint8_t> before = palette_of(image);
        const std::string shot = gui_test::snapshot(window, "palette_cells.png");
        const std::vector<uint8_t> rgb = dspl_stage_test::magick_rgb(shot);
        ASSERT_EQ(rgb.size(), 309u * 212u * 3u);
        for (int i = 0; i < entries; ++i) {
            const POINT p = cell_centre(c.bits, i);
            // The snapshot is rows of three bytes, red first, while the palette stores blue first;
            // hence + 2, + 1 and + 0 on the other side.
            const uint8_t* px = &rgb[(static_cast<size_t>(p.y) * 309 + p.x) * 3];
            EXPECT_EQ(px[0], before[4 * i + 2]) << i;
            EXPECT_EQ(px[1], before[4 * i + 1]) << i;
            EXPECT_EQ(px[2], before[4 * i]) << i;
        }
        // The grid lines sit on the cell borders.
        const POINT first = cell_centre(c.bits, 0);
        // x = 10 is the left edge of the grid, where the first black line covers the cell's own
        // colour.
        EXPECT_EQ(gui_test::pixel(shot, 10, first.y), 0u);
        std::remove(shot.c_str());

        // Hovering blinks the cell; leaving the grid restores the window.
        const std::string quiet = gui_test::snapshot(window, "palette_quiet.png");
        // The last entry sits farthest from the origin, so an error in the cell size would show
        // most here.
        const POINT target = cell_centre(c.bits, entries - 1);
        input::send_mouse(window, WM_MOUSEMOVE, target.x, target.y);
        EXPECT_EQ(GetCapture(), window);
        // Long enough for the first blink, which is set with a zero period, and well short of the
        // 100 ms after which the cell turns back.
        input::advance_clock(10);
        input::pump();
        const std::string blinking = gui_test::snapshot(window, "palette_blink.png");
        const uint32_t inverted = gui_test::pixel(blinking, target.x, target.y);
        const uint8_t* q = &before[4 * (entries - 1)];
        // Inversion turns each channel v into 255 - v; pixel packs them with red in the highest
        // byte.
        EXPECT_EQ(inverted, ((255u - q[2]) << 16) | ((255u - q[1]) << 8) | (255u - q[0]));
        // The point 2, 2 lies outside the grid, which starts at 10, so the move ends the hover.
        input::send_mouse(window, WM_MOUSEMOVE, 2, 2);
        EXPECT_EQ(GetCapture(), nullptr);
        const std::string left = gui_test::snapshot(window, "palette_left.png");
        // Zero differences mean that both the inverted cell and the digits in the strip are gone.
        EXPECT_EQ(gui_test::differing_pixels(quiet, left), 0);
        for (const auto& f : {quiet, blinking, left}) std::remove(f.c_str());

        // A chosen colour changes exactly the clicked entry; a veto keeps everything.
        vote v;
        // The window keeps the address of v, so it has to be destroyed before v goes out of scope
        // at the end of the loop body.
        ASSERT_EQ(PX_GUI_palette_CB_register(window, on_change, &v), 0);
        const int k = entries / 2;
        const POINT at = cell_centre(c.bits, k);
        v.answer = 0;
        // The answer is queued before the click, because the click opens the dialog and waits for
        // its result.
        input::answer_dialogs({{input::dialog::choose_color, true, RGB(1, 2, 3)}});
        input::send_mouse(window, WM_LBUTTONDOWN, at.x, at.y);
        input::send_mouse(window, WM_LBUTTONUP, at.x, at.y);
        EXPECT_EQ(v.calls, 1);
        EXPECT_EQ(v.entry, k);
        // RGB(1, 2, 3) is stored blue first, so byte 0 is 3 and byte 2 is 1.
        EXPECT_EQ(v.quad[0], 3);
        EXPECT_EQ(v.quad[2], 1);
        EXPECT_EQ(palette_of(image), before) << "vetoed";
        ASSERT_EQ(input::dialogs_shown().size(), 1u);
        EXPECT_EQ(input::dialogs_shown()[0].owner, window);
        // The mask drops the high byte, which carries the palette-relative flag and not a colour.
        EXPECT_EQ(input::dialogs_shown()[0].initial & 0xFFFFFF,
                  RGB(before[4 * k + 2], before[4 * k + 1], before[4 * k]));
        v.answer = 1;
        input::answer_dialogs({{input::dialog::choose_color, true, RGB(1, 2, 3)}});
        input::send_mouse(window, WM_LBUTTONDOWN, at.x, at.y);
        input::send_mouse(window, WM_LBUTTONUP, at.x, at.y);
        std::vector<uint8_t> want = before;
        // The fourth byte of the entry stays as it was, since a change writes blue, green and red
        // and leaves the reserved byte.
        want[4 * k] = 3, want[4 * k + 1] = 2, want[4 * k + 2] = 1;
        EXPECT_EQ(palette_of(image), want);
        EXPECT_EQ(ORb_palette_entries_get(image), entries) << "nothing written past the palette";
        // The owner was merely invalidated by the click; its repaint happens when the messages are
        // pumped.
        input::pump();
        EXPECT_EQ(gui_test::against_direct_draw(image, owner, "palette_owner"), 0);
        const std::string changed = gui_test::snapshot(window, "palette_changed.png");
        EXPECT_EQ(gui_test::pixel(changed, at.x, at.y), 0x010203u);
        std::remove(changed.c_str());
        // Cancelled, or the same colour: nothing asked, nothing changed.
        v.calls = 0;
        // The first answer cancels the dialog. The second picks the colour the entry has held
        // since the accepted change, so neither reaches the callback.
        input::answer_dialogs(
            {{input::dialog::choose_color, false, 0}, {input::dialog::choose_color, true, RGB(1, 2, 3)}});
        for (int i = 0; i < 2; ++i) {
            input::send_mouse(window, WM_LBUTTONDOWN, at.x, at.y);
            input::send_mouse(window, WM_LBUTTONUP, at.x, at.y);
        }
        EXPECT_EQ(v.calls, 0);
        EXPECT_EQ(palette_of(image), want);
        // The palette window was created with this window as its parent, so it goes too and frees
        // its record.
        DestroyWindow(owner);
        EXPECT_FALSE(IsWindow(window));
        PX_image_delete(image);
    }
    EXPECT_EQ(KR_error_check(), 0);
    // Checked after all three depths, so a pen, brush or palette left behind by any paint would
    // show up here.
    EXPECT_EQ(platform::gdi::testing::live_object_count(), 0u);
}

// Closing asks the owner (identifier 2); update and callback registration want a window.
TEST(GuiPalette, CloseNotificationAndFailures) {
    HIORRA image = gui_test::picture("-size 1x1 xc:red -define png:color-type=3 PNG8:", "palette_dot.png");
    ASSERT_TRUE(image);
    void* handle = nullptr;
    ASSERT_EQ(PX_GUI_palette_window_create(image, 0, nullptr, "palette", 0, 0, 10, 10, &handle), 0);
    HWND window = static_cast<HWND>(handle);
    RECT client;
    GetClientRect(window, &client);
    // A request of 10 x 10 falls back to the minimums: 10 - 21 is raised to 70 and rounded up to
    // 96, and 10 - 52 is raised to 32. The margins of 21 and 52 are then added.
    EXPECT_EQ(client.right, 96 | 21);
    EXPECT_EQ(client.bottom, 32 + 52);
    input::send_mouse(window, WM_MOUSEMOVE, 20, 20);
    input::send_mouse(window, WM_LBUTTONDOWN, 20, 20);
    input::send_mouse(window, WM_LBUTTONUP, 20, 20);
    // The close request is posted, so it takes effect only when the queue is pumped.
    PostMessageA(window, WM_CLOSE, 0, 0);
    input::pump();
    EXPECT_FALSE(IsWindow(window)) << "no owner: closed";
    HWND bogus = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7777));
    EXPECT_EQ(PX_GUI_palette_update(image, 0, bogus), 1);
    EXPECT_EQ(PX_GUI_palette_CB_register(bogus, nullptr, nullptr), 1);
    EXPECT_EQ(gui_test::error_codes(), std::vector<int64_t>{-6030});
    KR_error_clear();
    // The window was closed after a mouse move and a click, and must not have kept the capture.
    EXPECT_EQ(GetCapture(), nullptr);
    // A window that cannot be made leaves no window and no record behind.
    const size_t windows = input::live_window_count();
    // Starts as a non-null value, so that the null expected afterwards proves the failed call
    // wrote it.
    handle = reinterpret_cast<void*>(1);
    // An invalid parent makes CreateWindowExA fail after the record has been allocated, which
    // takes the path that frees it again.
    EXPECT_EQ(PX_GUI_palette_window_create(image, 0, bogus, "palette", 0, 0, 10, 10, &handle), 1);
    EXPECT_EQ(gui_test::error_codes(), std::vector<int64_t>{-6010});
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(PX_GUI_pan_window_create(image, 0, bogus, "pan", 0, 0, 10, 10, &handle), 1);
    EXPECT_EQ(gui_test::error_codes(), std::vector<int64_t>{-6010});
    EXPECT_EQ(PX_GUI_window_create(image, 0, bogus, "image", 0, 0, 10, 10, &handle), 1);
    EXPECT_EQ(gui_test::error_codes(), std::vector<int64_t>{-6010});
    // Three failed creations, of a palette, a pan and an image window, must leave the count where
    // it was.
    EXPECT_EQ(input::live_window_count(), windows);
    KR_error_clear();
    PX_image_delete(image);
}
