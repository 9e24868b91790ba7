// The wipes through the exported call on stand-in windows. The window manager's clock is driven by
// the test, so every read of the tick count is seen: with a duration of 0 each wait reads it once,
// which lets the test capture the window after every step; with a clock that moves one millisecond
// a read, the steps' times show the pacing. The last frame of every style is compared with a plain
// draw of the new image by ImageMagick's compare.
#include <pxcore/pxdspl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dspl_wipe.h"
#include "io/load_roads.h"
#include "model/page_testing.h"
#include "model/px_colorspace.h"
#include "platform/crt/rand.h"
#include "platform/crt/testing.h"
#include "platform/gdi/testing.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

using namespace win;

namespace {

using pixels = std::vector<uint32_t>;  // 0x00RRGGBB, rows from the top

// The client area of a window as it shows now.
pixels grab(HWND hwnd) {
    RECT rc{0, 0, 0, 0};
    GetClientRect(hwnd, &rc);
    const int w = rc.right, h = rc.bottom;
    if (w <= 0 || h <= 0) return {};
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC wdc = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(wdc);
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(wdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bm);
    BitBlt(mem, 0, 0, w, h, wdc, 0, 0, SRCCOPY);
    pixels out(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + size_t(w) * size_t(h));
    for (uint32_t& p : out) p &= 0x00FFFFFF;
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
    ReleaseDC(hwnd, wdc);
    return out;
}

// ---- the clock the test drives ---------------------------------------------------------------------

struct shot {
    uint32_t tick;
    pixels frame;
};

struct clock_drive {
    uint32_t now = 1000;
    uint32_t step = 0;  // milliseconds a read moves the clock
    uint64_t reads = 0;
    bool spun = false;        // the clock had to be pushed on: something waited
    HWND watched = nullptr;   // grabbed on every read
    bool every_read = false;  // keep every read's frame, or only the changed ones
    std::vector<shot> shots;
    // When set, each changed frame is also written there as stepNNNN.png, the window's snapshot.
    std::string png_folder;
    size_t png_count = 0;
};
clock_drive* g_drive = nullptr;

// More reads than any wipe of these tests makes without waiting (fewer while every read grabs the
// window). Past them the clock jumps ahead so that a wait which should not have waited ends; a
// wipe still reading twice as many times never ends, and stops the test program.
constexpr uint64_t kSpinReads = 2'000'000, kWatchedSpinReads = 100'000;

DWORD drive_source(void*) {
    clock_drive& d = *g_drive;
    ++d.reads;
    const uint64_t limit = d.watched ? kWatchedSpinReads : kSpinReads;
    if (d.reads > limit) {
        d.spun = true;
        d.now += 100000;
        if (d.reads > 2 * limit) {
            std::fprintf(stderr, "a wipe kept waiting however far the clock moved\n");
            std::abort();
        }
        return d.now;
    }
    d.now += d.step;
    if (d.watched) {
        pixels f = grab(d.watched);
        const bool changed = d.shots.empty() || d.shots.back().frame != f;
        if (changed && !d.png_folder.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "step%04zu.png", d.png_count++);
            win::testing::snapshot_png(d.watched, d.png_folder + "/" + name);
        }
        if (d.every_read || changed) d.shots.push_back({d.now, std::move(f)});
    }
    return d.now;
}

// Drives the clock for its scope.
struct driven_clock {
    clock_drive d;
    explicit driven_clock(uint32_t start = 1000, uint32_t step = 0) {
        d.now = start;
        d.step = step;
        g_drive = &d;
        win::testing::set_clock_source(drive_source, nullptr);
    }
    ~driven_clock() {
        win::testing::set_clock_source(nullptr, nullptr);
        g_drive = nullptr;
    }
    driven_clock(const driven_clock&) = delete;
    driven_clock& operator=(const driven_clock&) = delete;
};

// ---- windows and pictures ----------------------------------------------------------------------------

LRESULT plain_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

HWND window_make(int w, int h, DWORD style = 0) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = plain_procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QVXDisplayWipeTest";
    RegisterClassA(&wc);
    HWND hwnd =
        CreateWindowExA(0, "QVXDisplayWipeTest", "", style, 0, 0, w, h, nullptr, nullptr, wc.hInstance, nullptr);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    return hwnd;
}

// An RGB page of w x h whose colours tell their place, or (old) a grey one that differs from it
// in every pixel, so that a person watching a wipe sees the new picture come in.
HIORRA page_make(int64_t w, int64_t h, bool old) {
    std::vector<uint8_t> px;
    px.reserve(size_t(w * h * 3));
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            if (old) {
                px.insert(px.end(), 3, static_cast<uint8_t>(96 + (x * 5 + y * 3) % 64));
                continue;
            }
            px.push_back(static_cast<uint8_t>(x * 5));
            px.push_back(static_cast<uint8_t>(y * 7));
            px.push_back(static_cast<uint8_t>((x + y) * 3 + 40));
        }
    return page_test::page_from_samples(w, h, PX_CS_RGB, 3, px);
}

// Lays the image out over the client area at zoom 1.
bool fill_client(HIORRA image, int64_t w, int64_t h) {
    const PXDsplRect device{0, 0, w, h};
    return PX_dspl_layout_set(image, 0, PX_DSPL_LAYOUT_DEVICE_RECT | PX_DSPL_LAYOUT_FIT, nullptr, &device, nullptr, 3,
                              0, 0, 0) == 0;
}

bool draw(HIORRA image, HWND hwnd) {
    HDC dc = GetDC(hwnd);
    const bool done = PX_dspl_image_draw(image, 0, hwnd, dc, nullptr) == 0;
    ReleaseDC(hwnd, dc);
    return done;
}

std::string temp_name(const std::string& name) {
    return ::testing::TempDir() + "dspl_wipe_" + std::to_string(getpid()) + "_" + name;
}

// A window showing the old image, and what it shows with the old and with the new image drawn
// plainly.
struct scene {
    int w = 0, h = 0;  // client size
    HWND window = nullptr, reference = nullptr;
    page_test::image_ref old_image, new_image;
    pixels old_px, new_px;

    // Images of the client's size laid out over it; with `bars` the layout always shows the
    // window's scroll bars.
    scene(int window_w, int window_h, bool bars = false) {
        const DWORD style = bars ? WS_HSCROLL | WS_VSCROLL : 0;
        window = window_make(window_w, window_h, style);
        reference = window_make(window_w, window_h, style);
        const int64_t iw = window_w - (bars ? kScrollBarSize : 0), ih = window_h - (bars ? kScrollBarSize : 0);
        old_image.h = page_make(iw, ih, true);
        new_image.h = page_make(iw, ih, false);
        for (HIORRA image : {old_image.h, new_image.h}) {
            EXPECT_TRUE(fill_client(image, iw, ih));
            if (bars) {
                EXPECT_EQ(PX_dspl_scroll_set(image, 0, nullptr, 0x0101, 0, 0, nullptr), 0);
            }
        }
        EXPECT_TRUE(draw(new_image.h, reference));
        new_px = grab(reference);
        reset();
        old_px = grab(window);
        RECT rc{0, 0, 0, 0};
        GetClientRect(window, &rc);
        w = rc.right, h = rc.bottom;
    }
    ~scene() {
        DestroyWindow(window);
        DestroyWindow(reference);
    }
    scene(const scene&) = delete;
    scene& operator=(const scene&) = delete;

    // The window shows the old picture again.
    void reset() { EXPECT_TRUE(draw(old_image.h, window)); }
    int32_t wipe(int32_t style, int32_t size, int32_t duration) {
        return PX_dspl_image_wipe(old_image.h, 0, new_image.h, 0, window, style, size, duration);
    }
    uint32_t at(const pixels& f, int64_t x, int64_t y) const { return f[size_t(y * w + x)]; }
    bool is_new(const pixels& f, int64_t x, int64_t y, int64_t nx, int64_t ny) const {
        return at(f, x, y) == at(new_px, nx, ny);
    }
    bool is_new(const pixels& f, int64_t x, int64_t y) const { return is_new(f, x, y, x, y); }
    bool is_old(const pixels& f, int64_t x, int64_t y) const { return at(f, x, y) == at(old_px, x, y); }
    // Empty when the frame is the new picture; else how many pixels differ and the first of them.
    std::string unlike_new(const pixels& f) const {
        if (f.size() != new_px.size()) return "size " + std::to_string(f.size());
        size_t n = 0, first = 0;
        for (size_t i = 0; i < f.size(); ++i)
            if (f[i] != new_px[i] && n++ == 0) first = i;
        if (n == 0) return "";
        return std::to_string(n) + " pixels differ, the first at (" + std::to_string(first % size_t(w)) + ", " +
               std::to_string(first / size_t(w)) + ")";
    }
};

// The steps of one wipe with duration 0: the window after each wait (the start tick's read left
// out), and whether anything waited.
struct steps {
    std::vector<pixels> after;
    bool waited = false;
};

steps capture(scene& s, int32_t style, int32_t size) {
    s.reset();
    driven_clock clock;
    clock.d.watched = s.window;
    clock.d.every_read = true;
    EXPECT_EQ(s.wipe(style, size, 0), 0);
    steps out;
    out.waited = clock.d.spun;
    for (size_t i = 1; i < clock.d.shots.size(); ++i) out.after.push_back(std::move(clock.d.shots[i].frame));
    return out;
}

int64_t last_error_code() {
    const int32_t n = KR_err_count_get();
    if (n <= 0) return 0;
    int64_t code = 0;
    KR_err_record_get(static_cast<uint32_t>(n - 1), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0);
    return code;
}

class DsplWipe : public ::testing::Test {
protected:
    void SetUp() override {
        IO_page_hooks_ensure();
        KR_error_clear();
    }
};

}  // namespace

// Every style with size 16 and no waiting ends with the window showing what a plain draw of the new
// image shows, pixel for pixel as ImageMagick compares them; style 20 leaves what its balls uncovered.
TEST_F(DsplWipe, EveryStyleEndsWithThePlainDrawOfTheNewImage) {
    ASSERT_TRUE(pxcore_testing::tool_available("compare"));
    scene s(100, 80);
    const std::string expected = temp_name("expected.png"), shown = temp_name("shown.png");
    ASSERT_TRUE(win::testing::snapshot_png(s.reference, expected));
    for (int32_t style = 0; style < dspl_wipe::kStyleCount; ++style) {
        SCOPED_TRACE("style " + std::to_string(style));
        s.reset();
        {
            driven_clock clock;
            ASSERT_EQ(s.wipe(style, 16, 0), 0);
            EXPECT_FALSE(clock.d.spun) << "a wipe of duration 0 waited";
        }
        ASSERT_TRUE(win::testing::snapshot_png(s.window, shown));
        const long differing = pxcore_testing::differing_pixels(shown, expected);
        // Style 20 makes no last copy: the window shows what its balls uncovered.
        if (style != 20) {
            EXPECT_EQ(differing, 0);
        }
    }
    std::remove(expected.c_str());
    std::remove(shown.c_str());
}

// Windows with scroll bars: the picture and the steps use the client area enlarged by the bars,
// and what lies under the bars stays clipped; the client area ends as the plain draw.
TEST_F(DsplWipe, ScrollBarsEnlargeTheClientRectangle) {
    scene s(120, 90, true);
    ASSERT_EQ(s.w, 103);
    ASSERT_EQ(s.h, 73);
    for (int32_t style : {0, 3, 4, 8, 11, 12, 13, 14, 17, 18, 19, 21, 27}) {
        SCOPED_TRACE("style " + std::to_string(style));
        s.reset();
        driven_clock clock;
        ASSERT_EQ(s.wipe(style, 16, 0), 0);
        EXPECT_EQ(s.unlike_new(grab(s.window)), "");
    }
    // Style 8 slides the picture's left part in from the enlarged rectangle's right edge: with
    // right = 120 its first visible step shows the picture's column 0 at x = 16 x (N - k).
    const steps st = capture(s, 8, 16);
    const int64_t right = 120, N = (right + 1) / 16 + 1;
    bool seen = false;
    for (size_t k = 0; k < st.after.size(); ++k) {
        const int64_t x = 16 * (N - int64_t(k));
        if (x >= s.w || x <= 0) continue;
        EXPECT_TRUE(s.is_new(st.after[k], x, 10, 0, 10)) << "step " << k;
        EXPECT_TRUE(s.is_old(st.after[k], x - 1, 10)) << "step " << k;
        seen = true;
    }
    EXPECT_TRUE(seen);
}

// Intermediate frames of a few styles of each family show the portions that style places after k
// steps, probed at those portions.
TEST_F(DsplWipe, StepsPlaceTheirPortions) {
    scene s(100, 80);
    const int64_t S = 16, right = s.w, bottom = s.h;

    {  // bands from the left: after step k the band up to kS + S is new, what lies right of it old
        const steps st = capture(s, 0, S);
        ASSERT_EQ(st.after.size(), size_t((right + S - 1) / S));
        for (size_t k = 0; k < st.after.size(); ++k) {
            const int64_t edge = int64_t(k) * S + S;
            if (edge < right) {
                EXPECT_TRUE(s.is_new(st.after[k], edge, 40)) << k;
            }
            if (edge + 1 < right) {
                EXPECT_TRUE(s.is_old(st.after[k], edge + 1, 40)) << k;
            }
        }
    }
    {  // slide in from the left: the picture's right-hand strip at the window's left edge
        const steps st = capture(s, 7, S);
        for (size_t k = 1; k + 1 < st.after.size(); ++k) {
            const int64_t h = int64_t(k) * S < right ? int64_t(k) * S : right - 1;
            EXPECT_TRUE(s.is_new(st.after[k], 0, 30, right - h - 1, 30)) << k;
            EXPECT_TRUE(s.is_new(st.after[k], h, 30, right - 1, 30)) << k;
            if (h + 1 < right) {
                EXPECT_TRUE(s.is_old(st.after[k], h + 1, 30)) << k;
            }
        }
    }
    {  // diagonal from the bottom-right corner: step s shows the blocks with c + r = s - 1
        const steps st = capture(s, 24, S);
        const int64_t nc = (right + S - 1) / S, nr = (bottom + S - 1) / S;
        ASSERT_EQ(st.after.size(), size_t(nc + nr));
        for (size_t step = 0; step < st.after.size(); ++step)
            for (int64_t c = 0; c < nc; ++c)
                for (int64_t r = 0; r < nr; ++r) {
                    const int64_t x = right - c * S - S / 2, y = bottom - r * S - S / 2;
                    if (x < 0 || y < 0) continue;
                    const bool shown = c + r <= int64_t(step) - 1;
                    EXPECT_TRUE(shown ? s.is_new(st.after[step], x, y) : s.is_old(st.after[step], x, y))
                        << step << " " << c << "," << r;
                }
    }
    {  // column fill: every column fills from the top, one block a step
        const steps st = capture(s, 9, S);
        const int64_t C = (right + 1) / S + 1, R = (bottom + 1) / S + 1;
        ASSERT_EQ(st.after.size(), size_t(C * R));
        for (size_t i = 0; i < st.after.size(); i += 7) {
            int64_t blocks = 0;
            for (int64_t c = 0; c * S < right; ++c) {
                bool filling = true;
                for (int64_t r = 0; r * S < bottom; ++r) {
                    const bool shown = s.is_new(st.after[i], c * S + S / 2 < right ? c * S + S / 2 : right - 1,
                                                r * S + S / 2 < bottom ? r * S + S / 2 : bottom - 1);
                    EXPECT_FALSE(shown && !filling) << "a gap in column " << c << " after " << i;
                    filling = filling && shown;
                    blocks += shown;
                }
            }
            EXPECT_LE(blocks, int64_t(i) + 1);
        }
    }
    {  // clock sweep: a quarter of the turn shows the top-right quarter; the bottom-left waits
        const steps st = capture(s, 4, S);
        ASSERT_EQ(st.after.size(), 360u);
        EXPECT_TRUE(s.is_new(st.after[89], right - 3, 3));
        EXPECT_TRUE(s.is_old(st.after[89], right - 3, bottom - 3));
        EXPECT_TRUE(s.is_old(st.after[89], 3, bottom - 3));
        EXPECT_TRUE(s.is_new(st.after[179], right - 3, bottom - 3));
        EXPECT_TRUE(s.is_old(st.after[179], 3, bottom - 3));
        EXPECT_TRUE(s.is_new(st.after[269], 3, bottom - 3));
        EXPECT_TRUE(s.is_old(st.after[269], 3, 3));
    }
    {  // vertical blinds: band j shows its right-hand k + 1 columns at its left edge
        const steps st = capture(s, 18, S);
        ASSERT_EQ(st.after.size(), size_t(S));
        for (int64_t k = 0; k < S; k += 5)
            for (int64_t j = 0; j * S + S <= right; ++j) {
                EXPECT_TRUE(s.is_new(st.after[k], j * S, 20, j * S + S - 1 - k, 20)) << k << " " << j;
                EXPECT_TRUE(s.is_new(st.after[k], j * S + k, 20, j * S + S - 1, 20)) << k << " " << j;
                if (k + 1 < S) {
                    EXPECT_TRUE(s.is_old(st.after[k], j * S + k + 1, 20)) << k << " " << j;
                }
            }
    }
    {  // checker cells: each cell's bottom-right (k + 1) x (k + 1) pixels at its top-left corner
        const steps st = capture(s, 19, S);
        for (int64_t k = 0; k < S; k += 3)
            for (int64_t j = 0; j * S + S <= bottom; ++j)
                for (int64_t i = 0; i * S + S <= right; ++i) {
                    EXPECT_TRUE(s.is_new(st.after[k], i * S, j * S, i * S + S - 1 - k, j * S + S - 1 - k));
                    if (k + 1 < S) {
                        EXPECT_TRUE(s.is_old(st.after[k], i * S + k + 1, j * S + k + 1));
                    }
                }
    }
    {  // page turn: the first step frames the folding page in black and uncovers the strip past it
        const steps st = capture(s, 11, S);
        ASSERT_FALSE(st.after.empty());
        const int64_t m = right / 2, o = m + (right - m + S - 1) / S * S - S;
        EXPECT_EQ(s.at(st.after[0], m - 1, 30), 0u);
        EXPECT_EQ(s.at(st.after[0], o, 30), 0u);
        EXPECT_EQ(s.at(st.after[0], m + 2, 0), 0u);
        EXPECT_TRUE(s.is_new(st.after[0], o + 1, 30));
    }
}

// The sprites: after the first pass each wheel of style 21 shows the yellow of its first glyph at
// the place its random start gives (the thread's generator, not reseeded by the wipe); a ball of
// style 20 is black at the centre of its new place and leaves the new picture behind it.
TEST_F(DsplWipe, SpritesDrawTheirGlyphsAndBalls) {
    scene s(100, 80);
    {
        platform::crt::srand(77);
        const steps st = capture(s, 21, 16);
        ASSERT_FALSE(st.after.empty());
        // The same placement as the wipe's: per row max(202 / 168 + 1, 2) = 2 wheels, 7 rows.
        platform::crt::srand(77);
        const int64_t per_row = 2, slot = s.w / (per_row - 1);
        for (int64_t row = 0; row < (s.h + 13) / 13; ++row)
            for (int64_t i = 0; i < per_row; ++i) {
                const int64_t x = platform::crt::rand() % slot + i * s.w / (per_row - 1);
                const int64_t y = 13 * row;
                // Glyph A's rectangle {4, 0, 6, 4} in yellow at the wheel's place.
                if (x + 5 < s.w && y + 3 < s.h) {
                    EXPECT_EQ(s.at(st.after[0], x + 4, y + 1), 0xFFFF00u) << row << " " << i;
                }
            }
    }
    {
        const steps st = capture(s, 20, 16);
        // Ball 1's second segment runs from x = right - b + 1 back to 0, one row down per segment:
        // pass 44 + q puts it at (85 - 2q, 15 x 2q / 85).
        const int64_t b = 16, end = s.w - b + 1, n = end;
        const size_t first = size_t(n / 2 + 1) + 1;  // passes of segment one and the segment start
        for (int64_t q = 0; q < 30; q += 4) {
            const int64_t x = end - 2 * q, y = (b - 1) * 2 * q / n;
            ASSERT_LT(first + size_t(q), st.after.size());
            EXPECT_EQ(s.at(st.after[first + size_t(q)], x + b / 2, y + b / 2), 0u) << q;
        }
        const pixels last = grab(s.window);
        EXPECT_TRUE(s.is_new(last, end - 20 + b / 2, (b - 1) * 20 / n + b / 2));
    }
}

// Duration 0 never waits; with the clock moving one millisecond a read, the steps of a 500 ms wipe
// appear at k/N of the duration, also when the 32-bit tick count wraps during the wipe.
TEST_F(DsplWipe, StepsAreSpreadOverTheDuration) {
    scene s(100, 80);
    struct row {
        uint32_t start;
        const char* what;
    };
    const row kRows[] = {{1000, "plain"}, {0xFFFFFFFFu - 200, "across the wrap"}};
    for (const row& r : kRows) {
        SCOPED_TRACE(r.what);
        // Style 0: N = 100 / 16 = 6 units, steps k = 0 .. 6; step k + 1 follows the wait for k x T / N.
        s.reset();
        driven_clock clock(r.start, 1);
        clock.d.watched = s.window;
        ASSERT_EQ(s.wipe(0, 16, 500), 0);
        const std::vector<shot>& shots = clock.d.shots;
        ASSERT_EQ(shots.size(), 8u);  // the old picture, then one change a step
        const uint32_t first = shots[1].tick;
        for (int64_t k = 1; k < 7; ++k) {
            // Step k is drawn when the wait after step k - 1 ends, at ceil((k - 1) x 500 / 6).
            const int64_t expected = ((k - 1) * 500 + 5) / 6;
            const int64_t seen = static_cast<uint32_t>(shots[size_t(k + 1)].tick - first);
            EXPECT_GE(seen, expected - 1) << k;
            EXPECT_LE(seen, expected + 3) << k;
        }
        const int64_t total = static_cast<uint32_t>(clock.d.now - first);
        EXPECT_GE(total, 499);
        EXPECT_LE(total, 504);
    }
    // Whole wipes of other families end when their last unit is due.
    struct paced {
        int32_t style;
        int64_t end;  // ms after the start
    };
    for (const paced& p : {paced{4, 500}, paced{17, 500}, paced{22, 400}, paced{3, 500 * 10 / 12}}) {
        SCOPED_TRACE("style " + std::to_string(p.style));
        s.reset();
        driven_clock clock(0xFFFFFFFFu - 50, 1);
        uint32_t before = 0;
        clock.d.watched = nullptr;
        before = clock.d.now;
        ASSERT_EQ(s.wipe(p.style, 16, 500), 0);
        const int64_t total = static_cast<uint32_t>(clock.d.now - before);
        EXPECT_GE(total, p.end);
        EXPECT_LE(total, p.end + 60) << "reads outside the waits: " << clock.d.reads;
    }
}

// Bad input: invalid images give -4870 and draw nothing; a style outside 0 .. 28 draws and records
// nothing and answers the errors already there; a window that is not one is refused before any
// drawing; sizes are clamped to 1 .. 120.
TEST_F(DsplWipe, RefusesBadInputAndClampsTheSize) {
    scene s(60, 40);
    HWND gone = window_make(60, 40);
    DestroyWindow(gone);
    HIORRA invalid = reinterpret_cast<HIORRA>(static_cast<intptr_t>(0x1234));
    struct row {
        const char* what;
        HIORRA old_image, new_image;
        HWND window;
        int32_t style;
        int64_t code;  // 0: nothing recorded
    };
    const row kRows[] = {
        {"invalid old image", invalid, s.new_image.h, s.window, 0, -4870},
        {"invalid new image", s.old_image.h, invalid, s.window, 0, -4870},
        {"null new image", s.old_image.h, nullptr, s.window, 3, -4870},
        {"invalid image with a style out of range", invalid, s.new_image.h, s.window, 29, -4870},
        {"style 29", s.old_image.h, s.new_image.h, s.window, 29, 0},
        {"style -1", s.old_image.h, s.new_image.h, s.window, -1, 0},
        {"destroyed window", s.old_image.h, s.new_image.h, gone, 0, -4880},
        {"null window", s.old_image.h, s.new_image.h, nullptr, 21, -4880},
    };
    for (const row& r : kRows) {
        SCOPED_TRACE(r.what);
        KR_error_clear();
        s.reset();
        // An error left by an earlier call counts in the answer.
        KR_ERR(-7, 0, 0);
        driven_clock clock;
        const int32_t result = PX_dspl_image_wipe(r.old_image, 0, r.new_image, 0, r.window, r.style, 16, 0);
        EXPECT_EQ(result, r.code ? 2 : 1);
        EXPECT_EQ(last_error_code(), r.code ? r.code : -7);
        EXPECT_EQ(grab(s.window), s.old_px);
    }
    KR_error_clear();
    // Size 0 steps as 1, size 500 as 120: bands of one pixel, blinds of 120 steps.
    EXPECT_EQ(capture(s, 0, 0).after.size(), size_t(s.w));
    EXPECT_EQ(capture(s, 17, 500).after.size(), 120u);
    for (int32_t style : {0, 17}) {
        EXPECT_EQ(capture(s, style, 0).after, capture(s, style, 1).after) << style;
        EXPECT_EQ(capture(s, style, 500).after, capture(s, style, 120).after) << style;
        EXPECT_EQ(capture(s, style, -5).after, capture(s, style, 1).after) << style;
    }
}

// Styles 2 and 5 seed the thread's generator with the time and styles 9, 10 and 21 go on from its
// state: the same seed gives the same steps, and the process-wide C generator is never touched.
TEST_F(DsplWipe, RandomStylesUseTheThreadsGenerator) {
    scene s(60, 40);
    for (int32_t style : {2, 5}) {
        SCOPED_TRACE("style " + std::to_string(style));
        platform::crt::testing::time_seed_override(4242);
        ::srand(99);
        const int expected_c = ::rand();
        ::srand(99);
        const steps one = capture(s, style, 8);
        EXPECT_EQ(::rand(), expected_c);
        const steps two = capture(s, style, 8);
        EXPECT_EQ(one.after, two.after);
        platform::crt::testing::time_seed_override(4243);
        EXPECT_NE(capture(s, style, 8).after, one.after);
        platform::crt::testing::time_seed_override(std::nullopt);
    }
    for (int32_t style : {9, 10, 21}) {
        SCOPED_TRACE("style " + std::to_string(style));
        platform::crt::srand(5);
        const steps one = capture(s, style, 8);
        platform::crt::srand(5);
        // A wipe on another thread draws from that thread's generator only.
        std::thread([&] {
            scene t(40, 30);
            driven_clock clock;
            t.wipe(style, 8, 0);
        }).join();
        EXPECT_EQ(capture(s, style, 8).after, one.after);
    }
}

// Every style at sizes 1, 2, 14 and 120 on ordinary and thin client areas: the sanitizer build runs
// them all, and each (but style 20) ends with the plain draw.
TEST_F(DsplWipe, EveryStyleOnThinAndTinyClientAreas) {
    struct area {
        int w, h;
    };
    for (const area a : {area{60, 40}, area{1, 1}, area{1, 500}, area{500, 1}}) {
        scene s(a.w, a.h);
        for (int32_t size : {1, 2, 14, 120})
            for (int32_t style = 0; style < dspl_wipe::kStyleCount; ++style) {
                SCOPED_TRACE(std::to_string(a.w) + "x" + std::to_string(a.h) + " size " + std::to_string(size) +
                             " style " + std::to_string(style));
                s.reset();
                driven_clock clock;
                ASSERT_EQ(s.wipe(style, size, 0), 0);
                EXPECT_FALSE(clock.d.spun);
                if (style != 20) {
                    EXPECT_EQ(s.unlike_new(grab(s.window)), "");
                }
            }
    }
    // A client area without columns: style 21 draws nothing, the others copy nothing visible.
    HWND empty = window_make(0, 30);
    page_test::image_ref image{page_make(4, 4, false)};
    driven_clock clock;
    for (int32_t style = 0; style < dspl_wipe::kStyleCount; ++style)
        EXPECT_EQ(PX_dspl_image_wipe(image.h, 0, image.h, 0, empty, style, 16, 0), 0) << style;
    DestroyWindow(empty);
}

// The captured steps of one style of each family, joined by ImageMagick into an animation a person
// can watch (kept in the test's temporary folder when QVX_KEEP_WIPES is set).
TEST_F(DsplWipe, StepsMakeAnAnimation) {
    ASSERT_TRUE(pxcore_testing::tool_available("convert"));
    scene s(120, 90);
    const char* keep = std::getenv("QVX_KEEP_WIPES");
    for (int32_t style : {0, 4, 11, 21}) {
        SCOPED_TRACE("style " + std::to_string(style));
        pxcore_testing::temp_dir dir("dspl_wipe");
        s.reset();
        size_t count = 0;
        {
            driven_clock clock;
            clock.d.watched = s.window;
            clock.d.png_folder = dir.file("");
            ASSERT_EQ(s.wipe(style, 12, 0), 0);
            count = clock.d.png_count;
        }
        ASSERT_GT(count, 5u);
        // The last copy of a style comes after its last wait.
        ASSERT_TRUE(win::testing::snapshot_png(s.window, dir.file("step9999.png")));
        ++count;
        const std::string gif =
            keep ? std::string(keep) + "/wipe" + std::to_string(style) + ".gif" : dir.file("wipe.gif");
        ASSERT_TRUE(pxcore_testing::run("cd " + pxcore_testing::shell_quote(dir.file("")) +
                                        " && /usr/bin/convert -delay 5 step*.png +dither +map " +
                                        pxcore_testing::shell_quote(gif)));
        const std::string frames = pxcore_testing::output_of("/usr/bin/identify -format '%n\\n' " +
                                                             pxcore_testing::shell_quote(gif) + " | head -1");
        EXPECT_EQ(std::atol(frames.c_str()), long(count));
        // The animation goes from the old picture to the new one, as near as the GIF's 256 colours
        // come to either.
        ASSERT_TRUE(win::testing::snapshot_png(s.reference, dir.file("new.png")));
        s.reset();
        ASSERT_TRUE(win::testing::snapshot_png(s.window, dir.file("old.png")));
        const long all = long(s.w) * s.h;
        const std::string first = gif + "[0]", last = gif + "[" + std::to_string(count - 1) + "]";
        EXPECT_LT(pxcore_testing::differing_pixels(last, dir.file("new.png"), 12), all / 20);
        EXPECT_GT(pxcore_testing::differing_pixels(last, dir.file("old.png"), 12), all / 2);
        EXPECT_GT(pxcore_testing::differing_pixels(first, dir.file("new.png"), 12), all / 2);
    }
}
