// Turned and wide text of the GDI stand-in: a font's escapement turns the run about the point its
// alignment names (the opaque background with it), and TextOutW draws characters no code page of
// the font holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/testing.h"

namespace {

using namespace win;

// The white test canvas, read back through its size.
struct page : platform::gdi::testing::canvas {
    HDC dc;
    int w, h;
    page(int width, int height) : canvas(width, height), dc(m), w(width), h(height) {}
    // The bounding box of the pixels of one colour; right and bottom exclusive.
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

HFONT sans(int height, int escapement) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfEscapement = escapement;
    lf.lfOrientation = escapement;
    lf.lfWeight = FW_NORMAL;
    std::strncpy(lf.lfFaceName, "Liberation Sans", 31);
    return CreateFontIndirectA(&lf);
}

TEST(GdiTextTurned, EscapementTurnsTheRunAboutItsReferencePoint) {
    // A run of eight H from (150, 150), top-left aligned: its ink leaves the point rightwards at 0,
    // upwards at 90 degrees, leftwards at 180 and downwards at 270, the long side along the turn.
    struct turn_case {
        int escapement;
        bool wide;   // the ink wider than tall
        int dx, dy;  // where the ink lies from the point: -1 before, 1 after, 0 across it
    };
    const turn_case cases[] = {
        {0, true, 1, 1}, {900, false, 1, -1}, {1800, true, -1, -1}, {2700, false, -1, 1}, {3600 + 900, false, 1, -1}};
    for (const turn_case& c : cases) {
        SCOPED_TRACE(c.escapement);
        page p(300, 300);
        HFONT f = sans(-24, c.escapement);
        HGDIOBJ of = SelectObject(p.dc, f);
        SetBkMode(p.dc, TRANSPARENT);
        ASSERT_TRUE(TextOutA(p.dc, 150, 150, "HHHHHHHH", 8));
        const RECT ink = p.box_of(RGB(0, 0, 0));
        ASSERT_LT(ink.left, ink.right);
        const LONG w = ink.right - ink.left, h = ink.bottom - ink.top;
        EXPECT_EQ(w > h, c.wide) << w << " x " << h;
        EXPECT_GT(std::max(w, h), 100);
        if (c.dx > 0) {
            EXPECT_GE(ink.left, 148);
        }
        if (c.dx < 0) {
            EXPECT_LE(ink.right, 152);
        }
        if (c.dy > 0) {
            EXPECT_GE(ink.top, 148);
        }
        if (c.dy < 0) {
            EXPECT_LE(ink.bottom, 152);
        }
        SelectObject(p.dc, of);
        DeleteObject(f);
    }
}

TEST(GdiTextTurned, TheOpaqueBackgroundTurnsWithTheRun) {
    page p(300, 300);
    HFONT f = sans(-24, 900);
    HGDIOBJ of = SelectObject(p.dc, f);
    SetBkMode(p.dc, OPAQUE);
    SetBkColor(p.dc, RGB(0, 200, 0));
    ASSERT_TRUE(TextOutA(p.dc, 150, 250, "HHHHHHHH", 8));
    const RECT ground = p.box_of(RGB(0, 200, 0));
    // The cell stands upright above the point: as wide as the text is tall, as tall as it is long.
    EXPECT_LT(ground.right - ground.left, 40);
    EXPECT_GT(ground.bottom - ground.top, 100);
    EXPECT_LE(ground.bottom, 251);
    SelectObject(p.dc, of);
    DeleteObject(f);
}

TEST(GdiTextTurned, WideTextDrawsCharactersNoCodePageHolds) {
    // Greek and Cyrillic letters are drawn; through the ANSI code page they would be question marks.
    page wide(300, 80), narrow(300, 80);
    HFONT f = sans(-28, 0);
    HGDIOBJ a = SelectObject(wide.dc, f), b = SelectObject(narrow.dc, f);
    const std::u16string text = u"\u03a9\u03bb\u0416\u0448";
    ASSERT_TRUE(TextOutW(wide.dc, 10, 10, text.data(), static_cast<int>(text.size())));
    ASSERT_TRUE(TextOutA(narrow.dc, 10, 10, "????", 4));
    int differ = 0, inked = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 300; ++x) {
            const COLORREF c = GetPixel(wide.dc, x, y);
            inked += c == RGB(0, 0, 0);
            differ += c != GetPixel(narrow.dc, x, y);
        }
    EXPECT_GT(inked, 100);
    EXPECT_GT(differ, 100);
    // An unpaired surrogate is drawn as the replacement character, not the end of the run.
    const char16_t broken[] = {u'A', 0xD800, u'B'};
    EXPECT_TRUE(TextOutW(wide.dc, 10, 50, broken, 3));
    EXPECT_FALSE(TextOutW(wide.dc, 0, 0, nullptr, 2));
    SelectObject(wide.dc, a);
    SelectObject(narrow.dc, b);
    DeleteObject(f);
}

}  // namespace
