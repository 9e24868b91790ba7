// ExtTextOut's spacing array in the GDI stand-in: each character's glyph lands where the sum of the
// advances before it puts its origin (logical units, along the turned baseline), the alignment and
// the opaque cell take the array's sum as the run's width, and a null array is TextOut; the
// rectangle is filled (ETO_OPAQUE) and clips (ETO_CLIPPED).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/testing.h"

namespace {

using namespace win;

// The white test canvas, read back through its size.
struct page : platform::gdi::testing::canvas {
    HDC dc;
    int w, h;
    page(int width, int height) : canvas(width, height), dc(m), w(width), h(height) {}
    bool ink(int x, int y) const { return GetPixel(dc, x, y) == RGB(0, 0, 0); }
    // The runs of ink along x (across: false) or y, each [first, last + 1), in order.
    std::vector<std::pair<int, int>> runs(bool along_y) const {
        std::vector<std::pair<int, int>> out;
        const int n = along_y ? h : w, m = along_y ? w : h;
        bool in = false;
        for (int i = 0; i <= n; ++i) {
            bool any = false;
            for (int j = 0; i < n && j < m && !any; ++j) any = along_y ? ink(j, i) : ink(i, j);
            if (any && !in) out.push_back({i, i});
            if (!any && in) out.back().second = i;
            in = any;
        }
        return out;
    }
    RECT box_of(COLORREF c) const {
        RECT r{w, h, 0, 0};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (GetPixel(dc, x, y) == c) {
                    r.left = std::min<LONG>(r.left, x), r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1), r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }
};

HFONT sans(int height, int escapement = 0) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfEscapement = escapement;
    lf.lfOrientation = escapement;
    lf.lfWeight = FW_NORMAL;
    std::strncpy(lf.lfFaceName, "Liberation Sans", 31);
    return CreateFontIndirectA(&lf);
}

TEST(GdiTextSpacing, EachGlyphMovesByTheAdvancesBeforeIt) {
    // "HIW" from (x, y) with the array; moved: where each glyph's ink must start against the same
    // character drawn alone at (x, y), in device pixels (up the page for a turned run).
    struct spacing_case {
        const char* name;
        bool wide;
        int scale;  // device pixels a logical unit (MM_ANISOTROPIC when not 1)
        int escapement;
        UINT align;
        std::vector<int> dx;
        std::vector<int> moved;
    };
    const spacing_case cases[] = {
        {"bytes", false, 1, 0, TA_LEFT | TA_TOP, {50, 35, 7}, {0, 50, 85}},
        {"utf-16", true, 1, 0, TA_LEFT | TA_TOP, {50, 35, 7}, {0, 50, 85}},
        {"uneven", false, 1, 0, TA_LEFT | TA_TOP, {31, 77, 1}, {0, 31, 108}},
        {"logical units", false, 2, 0, TA_LEFT | TA_TOP, {25, 18, 3}, {0, 50, 86}},
        // Right-aligned: the array's sum (92) is the run's width, ending at x.
        {"right aligned", false, 1, 0, TA_RIGHT | TA_TOP, {50, 35, 7}, {-92, -42, -7}},
        {"centred", true, 1, 0, TA_CENTER | TA_TOP, {50, 35, 7}, {-46, 4, 39}},
        {"turned", false, 1, 900, TA_LEFT | TA_TOP, {50, 35, 7}, {0, -50, -85}},
        {"turned, utf-16", true, 1, 900, TA_LEFT | TA_TOP, {50, 35, 7}, {0, -50, -85}},
    };
    const char text[] = "HIW";
    const char16_t wide_text[] = u"HIW";
    for (const spacing_case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool turned = c.escapement != 0;
        const int x = 150, y = 150;
        auto prepare = [&](page& p) {
            if (c.scale != 1) {
                SetMapMode(p.dc, MM_ANISOTROPIC);
                SetWindowExtEx(p.dc, 100, 100, nullptr);
                SetViewportExtEx(p.dc, 100 * c.scale, 100 * c.scale, nullptr);
            }
            SelectObject(p.dc, sans(-24 / c.scale, c.escapement));
            SetBkMode(p.dc, TRANSPARENT);
        };
        const int lx = x / c.scale, ly = y / c.scale;
        page spaced(300, 300);
        prepare(spaced);
        SetTextAlign(spaced.dc, c.align);
        if (c.wide)
            ASSERT_TRUE(ExtTextOutW(spaced.dc, lx, ly, 0, nullptr, wide_text, 3, c.dx.data()));
        else
            ASSERT_TRUE(ExtTextOutA(spaced.dc, lx, ly, 0, nullptr, text, 3, c.dx.data()));
        SetMapMode(spaced.dc, MM_TEXT);  // pixels are read in device units
        const auto glyphs = spaced.runs(turned);
        ASSERT_EQ(glyphs.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(text[k]);
            page alone(300, 300);
            prepare(alone);
            ASSERT_TRUE(TextOutA(alone.dc, lx, ly, text + k, 1));
            SetMapMode(alone.dc, MM_TEXT);
            const auto own = alone.runs(turned);
            ASSERT_EQ(own.size(), 1u);
            // A turned run goes up the page: its glyph's far end (the lower y) moves by the advance.
            const int from = turned ? own[0].second : own[0].first;
            const int to = turned ? glyphs[2 - k].second : glyphs[k].first;
            EXPECT_EQ(to - from, c.moved[k]);
            DeleteObject(SelectObject(alone.dc, GetStockObject(SYSTEM_FONT)));
        }
        DeleteObject(SelectObject(spaced.dc, GetStockObject(SYSTEM_FONT)));
    }
}

TEST(GdiTextSpacing, TheArraysSumIsTheRunsWidth) {
    const int dx[] = {40, 30, 20};
    // An opaque run fills a cell as wide as the array's sum.
    {
        page p(300, 100);
        SelectObject(p.dc, sans(-20));
        SetBkColor(p.dc, RGB(255, 0, 0));
        ASSERT_TRUE(ExtTextOutA(p.dc, 10, 10, 0, nullptr, "abc", 3, dx));
        const RECT cell = p.box_of(RGB(255, 0, 0));
        EXPECT_EQ(cell.left, 10);
        EXPECT_EQ(cell.right, 100);
        DeleteObject(SelectObject(p.dc, GetStockObject(SYSTEM_FONT)));
    }
    // The current position moves by it, along the turned baseline too.
    for (const int escapement : {0, 900}) {
        SCOPED_TRACE(escapement);
        page p(300, 300);
        SelectObject(p.dc, sans(-20, escapement));
        SetTextAlign(p.dc, TA_UPDATECP);
        MoveToEx(p.dc, 100, 200, nullptr);
        ASSERT_TRUE(ExtTextOutA(p.dc, 0, 0, 0, nullptr, "abc", 3, dx));
        POINT at{};
        MoveToEx(p.dc, 0, 0, &at);
        EXPECT_EQ(at.x, escapement ? 100 : 190);
        EXPECT_EQ(at.y, escapement ? 110 : 200);
        DeleteObject(SelectObject(p.dc, GetStockObject(SYSTEM_FONT)));
    }
}

TEST(GdiTextSpacing, WithoutAnArrayItIsTextOut) {
    page a(200, 60), b(200, 60);
    for (page* p : {&a, &b}) SelectObject(p->dc, sans(-20));
    ASSERT_TRUE(TextOutA(a.dc, 5, 5, "Spacing", 7));
    ASSERT_TRUE(ExtTextOutA(b.dc, 5, 5, 0, nullptr, "Spacing", 7, nullptr));
    int differ = 0, inked = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) differ += GetPixel(a.dc, x, y) != GetPixel(b.dc, x, y), inked += a.ink(x, y);
    EXPECT_EQ(differ, 0);
    EXPECT_GT(inked, 50);
    for (page* p : {&a, &b}) DeleteObject(SelectObject(p->dc, GetStockObject(SYSTEM_FONT)));
}

}  // namespace

namespace {

TEST(GdiTextSpacing, TheRectangleIsFilledAndClips) {
    struct rect_case {
        const char* name;
        UINT options;
        bool filled;  // the rectangle's corner takes the background colour
        bool cut;     // no ink right of the rectangle
    };
    const rect_case cases[] = {{"none", 0, false, false},
                               {"opaque", ETO_OPAQUE, true, false},
                               {"clipped", ETO_CLIPPED, false, true},
                               {"both", ETO_OPAQUE | ETO_CLIPPED, true, true}};
    for (const rect_case& c : cases) {
        SCOPED_TRACE(c.name);
        page p(300, 60);
        SelectObject(p.dc, sans(-20));
        SetBkMode(p.dc, TRANSPARENT);
        SetBkColor(p.dc, RGB(255, 0, 0));
        const RECT r{2, 2, 60, 50};
        ASSERT_TRUE(ExtTextOutA(p.dc, 10, 10, c.options, &r, "WWWWWWWW", 8, nullptr));
        EXPECT_EQ(GetPixel(p.dc, 3, 48) == RGB(255, 0, 0), c.filled);
        bool beyond = false;
        for (int y = 0; y < 60; ++y)
            for (int x = 60; x < 300; ++x) beyond = beyond || p.ink(x, y);
        EXPECT_EQ(beyond, !c.cut);
        DeleteObject(SelectObject(p.dc, GetStockObject(SYSTEM_FONT)));
    }
}

}  // namespace
