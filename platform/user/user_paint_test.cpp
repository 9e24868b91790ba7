// Ordinary windows: client surfaces, class names, scroll bars, the paint cycle and scrolling.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/gdi/testing.h"
#include "platform/user/user.h"

using namespace win;

namespace {

// Collects the update rectangle of each WM_PAINT in the order painted. The fixture owns it and
// passes its address at window creation, so the windows of one test share a log and it has to
// outlive them.
struct paint_log {
    std::vector<RECT> painted;
};

// WM_CREATE moves the creation parameter into the window's extra bytes, where WM_PAINT finds it.
// BeginPaint and EndPaint run even without a log, because BeginPaint validates the window; without
// it WM_PAINT would keep coming back.
LRESULT paint_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
        SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return 0;
    }
    if (message == WM_PAINT) {
        auto* log = reinterpret_cast<paint_log*>(GetWindowLongPtrA(hwnd, 0));
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        if (log) log->painted.push_back(ps.rcPaint);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// A made-up, non-null owner for the class. Registering, creating and unregistering must all use
// the same value to find the class.
HINSTANCE module() { return reinterpret_cast<HINSTANCE>(0x3000); }

// Registers the window class anew for each test and removes it afterwards. Windows made through
// make are destroyed by the fixture, so a test can leave at any ASSERT without cleaning up.
class UserPaint : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = paint_procedure;
        // Room for the one pointer that paint_procedure keeps at offset 0.
        wc.cbWndExtra = sizeof(void*);
        wc.hInstance = module();
        wc.lpszClassName = "QVXDisplayTestWindowClass";  // 25 characters
        ASSERT_NE(RegisterClassA(&wc), 0) << GetLastError();
    }
    void TearDown() override {
        // Windows go before the class, since a class that still has windows cannot be
        // unregistered.
        for (HWND h : windows_) DestroyWindow(h);
        UnregisterClassA("QVXDisplayTestWindowClass", module());
    }
    HWND make(int w, int h, DWORD style = 0) {
        // The class name is written in lower case here, so every window made also relies on class
        // names matching without regard to case.
        HWND hwnd =
            CreateWindowExA(0, "qvxdisplaytestwindowclass", "t", style, 0, 0, w, h, nullptr, nullptr, module(), &log_);
        // Failed creations are not listed, so TearDown never meets a null handle.
        if (hwnd) windows_.push_back(hwnd);
        return hwnd;
    }
    // Drains the queue without waiting, dispatching what it finds.
    void pump() {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    paint_log log_;
    std::vector<HWND> windows_;
};

TEST_F(UserPaint, ClassNameCopiesOneLessThanTheBuffer) {
    HWND hwnd = make(10, 10);
    ASSERT_NE(hwnd, nullptr);
    const std::string name = "QVXDisplayTestWindowClass";
    struct row {
        int n;
        int copied;
    };
    // The name has 25 characters: a buffer of 25 takes 24 and the terminator, one of 27 takes the
    // whole name.
    for (const row r : {row{16, 15}, row{19, 18}, row{23, 22}, row{25, 24}, row{27, 25}}) {
        char buffer[32];
        // The filler makes a stray write visible: the byte just behind the stated size must still
        // be 'x'. The largest size, 27, keeps that byte inside the array.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(GetClassNameA(hwnd, buffer, r.n), r.copied) << r.n;
        EXPECT_EQ(std::string(buffer), name.substr(0, static_cast<std::size_t>(r.copied))) << r.n;
        EXPECT_EQ(buffer[r.n], 'x') << "wrote past the buffer of " << r.n;
    }
    // With room for the terminator alone nothing is copied, but the terminator must still be
    // written.
    char one[1] = {'x'};
    EXPECT_EQ(GetClassNameA(hwnd, one, 1), 0);
    EXPECT_EQ(one[0], '\0');
}

TEST_F(UserPaint, ClientRectangleShrinksByShownScrollBars) {
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 17);
    EXPECT_EQ(GetSystemMetrics(SM_CYHSCROLL), 17);
    struct row {
        DWORD style;
        LONG right, bottom;
    };
    // A vertical bar costs width and a horizontal one height: 640 - 17 = 623 and 480 - 17 = 463.
    for (const row r : {row{0, 640, 480}, row{WS_HSCROLL, 640, 463}, row{WS_VSCROLL, 623, 480},
                        row{WS_HSCROLL | WS_VSCROLL, 623, 463}}) {
        HWND hwnd = make(640, 480, r.style);
        ASSERT_NE(hwnd, nullptr);
        RECT c;
        ASSERT_TRUE(GetClientRect(hwnd, &c));
        EXPECT_EQ(c.left, 0);
        EXPECT_EQ(c.top, 0);
        EXPECT_EQ(c.right, r.right) << r.style;
        EXPECT_EQ(c.bottom, r.bottom) << r.style;
    }
    HWND hwnd = make(100, 50);
    // Showing bars later must act like creating the window with them: the style bits appear and
    // 100 x 50 shrinks to 83 x 33. Hiding one bar gives back only its own 17 pixels.
    ASSERT_TRUE(ShowScrollBar(hwnd, SB_BOTH, 1));
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), LONG_PTR(WS_HSCROLL | WS_VSCROLL));
    RECT c;
    GetClientRect(hwnd, &c);
    EXPECT_EQ(c.right, 83);
    EXPECT_EQ(c.bottom, 33);
    ShowScrollBar(hwnd, SB_HORZ, 0);
    GetClientRect(hwnd, &c);
    EXPECT_EQ(c.right, 83);
    EXPECT_EQ(c.bottom, 50);
}

TEST_F(UserPaint, ScrollInfoKeepsThePositionInRange) {
    HWND hwnd = make(100, 100, WS_HSCROLL | WS_VSCROLL);
    // The highest position is the maximum less the page plus one, 999 - 100 + 1 = 900, so 950 is
    // pulled back. SetScrollInfo returns the position after that correction.
    SCROLLINFO in{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 999, 100, 950, 0};
    EXPECT_EQ(SetScrollInfo(hwnd, SB_VERT, &in, 1), 900);
    SCROLLINFO out{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(hwnd, SB_VERT, &out));
    EXPECT_EQ(out.nMin, 0);
    EXPECT_EQ(out.nMax, 999);
    EXPECT_EQ(out.nPage, 100u);
    EXPECT_EQ(out.nPos, 900);
    // With SIF_POS alone the zero range and page in this structure are ignored; -5 is raised to
    // the minimum, 0.
    SCROLLINFO pos{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, -5, 0};
    EXPECT_EQ(SetScrollInfo(hwnd, SB_VERT, &pos, 1), 0);
    // The other bar is untouched.
    SCROLLINFO horz{sizeof(SCROLLINFO), SIF_ALL, 7, 7, 7, 7, 7};
    // The structure starts out full of sevens, so the zeros below must have been written by this
    // call.
    GetScrollInfo(hwnd, SB_HORZ, &horz);
    EXPECT_EQ(horz.nMax, 0);
    EXPECT_EQ(horz.nPos, 0);
}

TEST_F(UserPaint, TwoInvalidationsGiveOnePaintOverTheirUnion) {
    HWND hwnd = make(200, 100);
    // Works off paints pending since creation, so the log counts only what this test invalidates.
    pump();
    log_.painted.clear();
    // The two rectangles do not touch. The paint rectangle is their bounding box, 10, 10 to 70,
    // 90, including the area between them.
    RECT a{10, 10, 20, 20}, b{50, 40, 70, 90};
    InvalidateRect(hwnd, &a, 0);
    InvalidateRect(hwnd, &b, 0);
    // Paints at once, without waiting for the queue to be read.
    ASSERT_TRUE(UpdateWindow(hwnd));
    ASSERT_EQ(log_.painted.size(), 1u);
    EXPECT_EQ(log_.painted[0].left, 10);
    EXPECT_EQ(log_.painted[0].top, 10);
    EXPECT_EQ(log_.painted[0].right, 70);
    EXPECT_EQ(log_.painted[0].bottom, 90);
    // Validated: neither a second UpdateWindow nor the queue paints again.
    UpdateWindow(hwnd);
    pump();
    EXPECT_EQ(log_.painted.size(), 1u);
}

TEST_F(UserPaint, PaintComesFromTheQueueOnlyAfterPostedMessages) {
    HWND hwnd = make(50, 50);
    pump();
    // Invalidated before the message is posted, so seeing WM_USER first shows that the queue ranks
    // paints last and does not go by age.
    InvalidateRect(hwnd, nullptr, 0);
    PostMessageA(hwnd, WM_USER, 0, 0);
    MSG m;
    // PM_NOREMOVE leaves the message in place, so the next call must find the same one.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    EXPECT_EQ(m.hwnd, hwnd);
    // WM_PAINT stays until the window is validated.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    // Only dispatching gets to BeginPaint in paint_procedure, which validates the window; after
    // that the queue is empty.
    DispatchMessageA(&m);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

// Pixel colour of the window's client surface through a window context.
COLORREF at(HWND hwnd, int x, int y) {
    HDC dc = GetDC(hwnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
}

TEST_F(UserPaint, ScrollWindowMovesPixelsAndInvalidatesTheStrip) {
    HWND hwnd = make(40, 30);
    pump();
    HDC dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    // Each colour spells out its own position, red as x * 5 and green as y * 7, so a pixel read
    // later tells where it came from. The largest values, 195 and 203, still fit a byte.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) SetPixel(dc, x, y, RGB(static_cast<BYTE>(x * 5), static_cast<BYTE>(y * 7), 9));
    ReleaseDC(hwnd, dc);
    RECT strip;
    // Moving 30 rows up by 8 uncovers rows 22 to 29. One rectangle describes them, hence
    // SIMPLEREGION.
    EXPECT_EQ(ScrollWindowEx(hwnd, 0, -8, nullptr, nullptr, nullptr, &strip, SW_INVALIDATE), SIMPLEREGION);
    EXPECT_EQ(at(hwnd, 3, 0), RGB(15, 56, 9));  // row 8 moved up to row 0
    // The last row that received pixels: 203 is 29 * 7, so row 29 is now at row 21.
    EXPECT_EQ(at(hwnd, 39, 21), RGB(195, 203, 9));
    EXPECT_EQ(strip.top, 22);
    EXPECT_EQ(strip.bottom, 30);
    RECT update;
    ASSERT_TRUE(GetUpdateRect(hwnd, &update, 0));
    EXPECT_EQ(update.left, 0);
    EXPECT_EQ(update.top, 22);
    EXPECT_EQ(update.right, 40);
    EXPECT_EQ(update.bottom, 30);
    // Without this the strip from the first scroll would still be part of the update rectangle
    // checked after the second.
    ValidateRect(hwnd, nullptr);
    // To the right by 5 inside a clip rectangle: pixels left of and outside it stay.
    RECT clip{10, 0, 30, 30};
    ScrollWindowEx(hwnd, 5, 0, &clip, &clip, nullptr, nullptr, SW_INVALIDATE);
    // The picture is already 8 rows up, hence green 56 in row 0. Column 15 now holds column 10, 10
    // * 5 = 50, while columns 9 and 30, just outside the clip rectangle, keep 45 and 150.
    EXPECT_EQ(at(hwnd, 15, 0), RGB(50, 56, 9));
    EXPECT_EQ(at(hwnd, 9, 0), RGB(45, 56, 9));
    EXPECT_EQ(at(hwnd, 30, 0), RGB(150, 56, 9));
    ASSERT_TRUE(GetUpdateRect(hwnd, &update, 0));
    EXPECT_EQ(update.left, 10);
    EXPECT_EQ(update.right, 15);
}

TEST_F(UserPaint, WindowContextDrawsInsideTheClientAreaAndSnapshots) {
    HWND hwnd = make(30, 20, WS_VSCROLL);
    HDC dc = GetDC(hwnd);
    // Covers the full window although the client area is only 30 - 17 = 13 wide, so the fill has
    // to be clipped by the context.
    RECT all{0, 0, 30, 20};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    // Still white under the scroll bar: the context is bounded by the 13-pixel client area.
    EXPECT_EQ(GetPixel(dc, 12, 5), RGB(255, 0, 0));
    ReleaseDC(hwnd, dc);
    // The process id keeps test runs going on side by side from sharing a file.
    const std::string path = ::testing::TempDir() + "user_snapshot_" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(win::testing::snapshot_png(hwnd, path));
    // The snapshot is the client area: 13 x 20, all red.
    const std::string cmd = "identify -format '%w %h %[fx:mean.r] %[fx:mean.g]' '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char text[128] = {};
    // popen succeeds even if the shell cannot find the tool; missing output is what shows it, as a
    // null here.
    ASSERT_NE(fgets(text, sizeof text, p), nullptr);
    pclose(p);
    // A mean of 1 for red and 0 for green leaves no room for a single white pixel, which would
    // raise the green.
    EXPECT_STREQ(text, "13 20 1 0");
    std::remove(path.c_str());
}

TEST_F(UserPaint, MessageTimesFollowTheInjectedClock) {
    const DWORD before = win::testing::clock_now();
    win::testing::advance_clock(100000);
    // Without a window the message goes to the thread's own queue, so no window is needed to read
    // a time stamp.
    PostMessageA(nullptr, WM_USER, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    // A lower bound, because real time may also pass between the two readings.
    EXPECT_GE(m.time - before, 100000u);
}

// A clock source set by a test drives the tick count and message times alike, wrapping at 32 bits
// with what advance_clock added; clearing it brings the steady clock back.
TEST_F(UserPaint, ClockSourceDrivesTheTickCount) {
    // Static because the source below is a lambda without captures and cannot reach a local
    // variable; the step arrives through the context pointer instead. A static keeps its value, so
    // it is reset on entry.
    static DWORD now = 0;
    now = 0;
    // Zero at first, so that reading the tick count to learn the added part does not move the
    // source.
    DWORD step = 0;
    win::testing::set_clock_source([](void* by) { return now += *static_cast<DWORD*>(by); }, &step);
    // What earlier tests added with advance_clock stays on the count: start the source so that
    // the count itself is 16 below the wrap.
    const DWORD added = GetTickCount();
    now = 0xFFFFFFF0u - added;
    step = 8;
    // Each reading steps the source by 8: the first gives 0xFFFFFFF8, the second wraps to 0.
    // Unsigned subtraction still yields 8 across the wrap, which is why the differences are cast
    // to DWORD.
    const DWORD first = GetTickCount();
    const DWORD second = GetTickCount();
    EXPECT_EQ(static_cast<DWORD>(second - first), 8u);
    EXPECT_LT(second, first) << "the count wraps";
    PostMessageA(nullptr, WM_USER, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    // Posting reads the source exactly once, so the message is one step later than the second
    // reading.
    EXPECT_EQ(static_cast<DWORD>(m.time - second), 8u);
    // The source holds the address of step, a local variable, and has to be removed before the
    // test returns.
    win::testing::set_clock_source(nullptr, nullptr);
    const DWORD a = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - a), 20u);
}

TEST_F(UserPaint, HostileWindowSizeFailsCleanly) {
    // 2^30 by 2^30 is 2^60 pixels, far beyond 32-bit arithmetic. Creation must report lack of
    // memory, not end up with a small, wrapped surface.
    EXPECT_EQ(make(1 << 30, 1 << 30), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace

namespace {

// The pixels of an RGB PNG, rows from the top, through ImageMagick.
std::vector<unsigned char> png_pixels(const std::string& path, int w, int h) {
    // The converter writes bare bytes, three per pixel and no header, so the size must be w * h *
    // 3. A failed conversion, a file that will not open and a short read all give an empty vector,
    // which callers have to check before indexing.
    const std::string raw = path + ".rgb";
    if (std::system(("convert '" + path + "' -depth 8 rgb:'" + raw + "' 2>/dev/null").c_str()) != 0) return {};
    std::vector<unsigned char> px(static_cast<size_t>(w * h * 3));
    FILE* f = std::fopen(raw.c_str(), "rb");
    const size_t got = f ? std::fread(px.data(), 1, px.size(), f) : 0;
    if (f) std::fclose(f);
    std::remove(raw.c_str());
    return got == px.size() ? px : std::vector<unsigned char>{};
}

}  // namespace

// A window snapshot holds the shown bars in the strips beside the client area, each thumb where
// the bar's range, page and position put it.
TEST_F(UserPaint, WindowSnapshotDrawsTheScrollBarsAndTheirThumbs) {
    // One bar setting and the thumb it must produce, in pixels along the track.
    struct row {
        const char* what;
        DWORD style;
        int bar, minimum, maximum, page, position;
        // In "between" the track is 83, the range 300 and the page 83: size 83 * 83 / 300 = 22,
        // leaving 61 free. The highest position is 217, so 100 starts at 61 * 100 / 217 = 28.
        // Fractions are dropped. A tiny page is held at 8 pixels, and a page covering the whole
        // range leaves no thumb.
        int start, size;  // of the thumb along the bar's track; size 0: track only
    };
    // 100 x 80 with both bars: a client area of 83 x 63.
    for (const row& r :
         {row{"left end", WS_HSCROLL | WS_VSCROLL, SB_HORZ, 0, 299, 83, 0, 0, 22},
          row{"right end", WS_HSCROLL | WS_VSCROLL, SB_HORZ, 0, 299, 83, 217, 61, 22},
          row{"past the end", WS_HSCROLL | WS_VSCROLL, SB_HORZ, 0, 299, 83, 400, 61, 22},
          row{"between", WS_HSCROLL | WS_VSCROLL, SB_HORZ, 0, 299, 83, 100, 28, 22},
          row{"from a minimum", WS_HSCROLL | WS_VSCROLL, SB_HORZ, -50, 249, 83, 50, 28, 22},
          row{"down", WS_HSCROLL | WS_VSCROLL, SB_VERT, 0, 199, 63, 137, 44, 19},
          row{"a tiny page keeps a visible thumb", WS_HSCROLL | WS_VSCROLL, SB_VERT, 0, 9999, 1, 9999, 55, 8},
          row{"the page holds the range", WS_HSCROLL | WS_VSCROLL, SB_HORZ, 0, 50, 83, 0, 0, 0},
          row{"vertical bar alone", WS_VSCROLL, SB_VERT, 0, 159, 80, 40, 20, 40}}) {
        SCOPED_TRACE(r.what);
        HWND hwnd = make(100, 80, r.style);
        ASSERT_NE(hwnd, nullptr);
        HDC dc = GetDC(hwnd);
        RECT all{0, 0, 100, 80};
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        // Larger than the client area on purpose; the context clips it, so red in a bar strip
        // would fail the track check below.
        FillRect(dc, &all, red);
        DeleteObject(red);
        ReleaseDC(hwnd, dc);
        SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, r.minimum, r.maximum, static_cast<UINT>(r.page), r.position, 0};
        SetScrollInfo(hwnd, r.bar, &si, 1);
        const std::string path = ::testing::TempDir() + "user_bars_" + std::to_string(getpid()) + ".png";
        ASSERT_TRUE(win::testing::snapshot_png(hwnd, path, win::testing::snapshot_area::window));
        const std::vector<unsigned char> px = png_pixels(path, 100, 80);
        std::remove(path.c_str());
        // Stops here if the conversion failed, since the lambda below indexes the pixels without a
        // check.
        ASSERT_FALSE(px.empty());
        const auto colour = [&](int x, int y) {
            const unsigned char* p = px.data() + (y * 100 + x) * 3;
            return RGB(p[0], p[1], p[2]);
        };
        // The client edge is also where the bar strips begin, so cx and cy serve both for the last
        // client pixel and for finding the bars.
        const int cx = (r.style & WS_VSCROLL) ? 83 : 100, cy = (r.style & WS_HSCROLL) ? 63 : 80;
        // The client area as painted; the corner between two bars.
        EXPECT_EQ(colour(0, 0), RGB(255, 0, 0));
        EXPECT_EQ(colour(cx - 1, cy - 1), RGB(255, 0, 0));
        if (cx < 100 && cy < 80) {
            // 8 pixels in is about the middle of a 17-pixel strip. The corner exists only when
            // both bars are shown.
            EXPECT_EQ(colour(cx + 8, cy + 8), win::testing::kScrollCornerColour);
        }
        // Along the bar's track: track colour everywhere but the thumb.
        const bool across = r.bar == SB_HORZ;
        const int length = across ? cx : cy;
        int first = -1, last = -1;
        // Walks one line along the middle of the bar and notes the first and last thumb pixel; any
        // other pixel must have the track colour.
        for (int t = 0; t < length; ++t) {
            const COLORREF c = across ? colour(t, cy + 8) : colour(cx + 8, t);
            if (c == win::testing::kScrollThumbColour) {
                if (first < 0) first = t;
                last = t;
            } else {
                EXPECT_EQ(c, win::testing::kScrollTrackColour) << t;
            }
        }
        // Without a thumb, first stays at -1; it is turned into start 0 and size 0 to match the
        // table row.
        EXPECT_EQ(first < 0 ? 0 : first, r.start);
        EXPECT_EQ(first < 0 ? 0 : last - first + 1, r.size);
        DestroyWindow(hwnd);
        // The window is already destroyed, so its handle must leave the list or TearDown would
        // destroy it a second time.
        windows_.clear();
    }
}
