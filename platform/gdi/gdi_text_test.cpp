// Text of the GDI stand-in: the font map, metrics, glyphs without antialiasing, tabs, DrawText.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/testing.h"

namespace {

using namespace win;

// Builds a zeroed description with the few fields the tests vary, so every other field is 0. A
// negative height asks for an em of that many pixels and a positive one for a cell of that height.
// Copying at most 31 characters leaves the last byte of lfFaceName zero, so a longer face name is
// cut but still terminated.
LOGFONTA font(const char* face, int height) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strncpy(lf.lfFaceName, face, 31);
    return lf;
}

// A one-bit page with its own memory context, on which a test draws and then finds the black
// pixels. The constructor selects the bitmap and the destructor undoes that, so a test must take
// its own font out of dc before the page goes out of scope.
struct mono_page {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm;
    HGDIOBJ old;
    int w, h;
    mono_page(int width, int height) : bm(CreateBitmap(width, height, 1, 1, nullptr)), w(width), h(height) {
        old = SelectObject(dc, bm);
        RECT r{0, 0, w, h};
        // The bitmap was created without data, so it is painted white before ink() can take black
        // as drawn.
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~mono_page() {
        // The first bitmap goes back before bm is deleted, because an object should not be deleted
        // while a context holds it.
        SelectObject(dc, old);
        DeleteObject(bm);
        DeleteDC(dc);
    }
    // Black pixels' bounding box; right and bottom exclusive.
    RECT ink() const {
        // Starts inside out so that the first black pixel sets all four edges: one at (3, 5) gives
        // {3, 5, 4, 6}. A page without ink returns {w, h, 0, 0}, whose left exceeds its right.
        RECT r{w, h, 0, 0};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (GetPixel(dc, x, y) == 0) {
                    r.left = std::min<LONG>(r.left, x), r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1), r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }
};

TEST(GdiText, CourierNewIsMonospacedAndMapsToLiberationMono) {
    HDC dc = CreateCompatibleDC(nullptr);
    const LOGFONTA lf = font("Courier New", -28);
    HFONT f = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    SIZE narrow{}, wide{};
    ASSERT_TRUE(GetTextExtentPointA(dc, "iiii", 4, &narrow));
    ASSERT_TRUE(GetTextExtentPointA(dc, "WWWW", 4, &wide));
    EXPECT_EQ(narrow.cx, wide.cx);
    EXPECT_GT(narrow.cx, 40);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(narrow.cy, tm.tmHeight);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(narrow.cx, 4 * tm.tmAveCharWidth);
    // A proportional face does not measure alike.
    const LOGFONTA la = font("Arial", -28);
    HFONT fa = CreateFontIndirectA(&la);
    SelectObject(dc, fa);
    ASSERT_TRUE(GetTextExtentPointA(dc, "iiii", 4, &narrow));
    ASSERT_TRUE(GetTextExtentPointA(dc, "WWWW", 4, &wide));
    // Four W must measure more than twice as wide as four i, which an equal-advance fallback face
    // would fail.
    EXPECT_LT(narrow.cx * 2, wide.cx);
    SelectObject(dc, old);
    DeleteObject(f);
    DeleteObject(fa);
    DeleteDC(dc);
}

TEST(GdiText, HeightsAreEmOrCellAndWidthScales) {
    HDC dc = CreateCompatibleDC(nullptr);
    TEXTMETRICA em{}, cell{}, narrow{};
    // The same face and number with opposite signs, so only the meaning of lfHeight differs
    // between a and b.
    const LOGFONTA a = font("Courier New", -40), b = font("Courier New", 40);
    LOGFONTA c = font("Courier New", -40);
    // The em stays at 40 while the average character width is forced to 12, which shows that
    // lfWidth scales the glyphs horizontally on its own.
    c.lfWidth = 12;
    HFONT fa = CreateFontIndirectA(&a), fb = CreateFontIndirectA(&b), fc = CreateFontIndirectA(&c);
    HGDIOBJ old = SelectObject(dc, fa);
    GetTextMetricsA(dc, &em);
    SelectObject(dc, fb);
    GetTextMetricsA(dc, &cell);
    SelectObject(dc, fc);
    GetTextMetricsA(dc, &narrow);
    EXPECT_GT(em.tmHeight, 40);         // an em of 40 has a taller cell
    EXPECT_NEAR(cell.tmHeight, 40, 1);  // a cell of 40
    EXPECT_NEAR(narrow.tmAveCharWidth, 12, 1);
    SelectObject(dc, old);
    for (HFONT f : {fa, fb, fc}) DeleteObject(f);
    DeleteDC(dc);
}

TEST(GdiText, GlyphsAreDrawnWithoutAntialiasingInTheTextColour) {
    HDC screen = GetDC(nullptr);
    // Made compatible with the screen rather than with the new memory context, whose initial
    // bitmap is monochrome and would lose the blue.
    HBITMAP bm = CreateCompatibleBitmap(screen, 200, 60);
    HDC m = CreateCompatibleDC(screen);
    SelectObject(m, bm);
    RECT all{0, 0, 200, 60};
    FillRect(m, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const LOGFONTA lf = font("Times New Roman", -30);
    HFONT f = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(m, f);
    SetTextColor(m, RGB(0, 0, 200));
    SetBkMode(m, TRANSPARENT);
    ASSERT_TRUE(TextOutA(m, 5, 5, "Ag\xE9", 3));
    std::set<COLORREF> seen;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) seen.insert(GetPixel(m, x, y));
    // The sets must match exactly: a blended edge pixel would add a third colour, and a run that
    // drew nothing would leave only white.
    EXPECT_EQ(seen, (std::set<COLORREF>{RGB(0, 0, 200), RGB(255, 255, 255)}));
    SelectObject(m, old);
    DeleteObject(f);
    DeleteDC(m);
    // The bitmap is still selected in m, so it is deleted only after the context is gone.
    DeleteObject(bm);
    ReleaseDC(nullptr, screen);
}

TEST(GdiText, TabsStopWhereTabbedTextOutPutsThem) {
    HDC dc = CreateCompatibleDC(nullptr);
    const LOGFONTA lf = font("Courier New", -20);
    HFONT f = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    const int ave = tm.tmAveCharWidth;
    struct tab_case {
        const char* text;
        int tab;  // pixels; 0: none given
        int want;
    };
    // Widths are counted in average characters, which works because the face is monospaced. With
    // stops every 3, "abcd" ends at 4, the tab goes on to 6 and "b" ends at 7. With the default
    // stops, "a" ends at 1, the tab goes to 8 and "b" ends at 9.
    const tab_case cases[] = {
        {"a\tb", 3 * ave, 4 * ave},     // "a", tab to 3, "b"
        {"abcd\tb", 3 * ave, 7 * ave},  // past the first stop: the next one
        {"\t", 3 * ave, 3 * ave},
        {"a\tb", 0, 9 * ave},  // none given: every eight average widths
    };
    for (const tab_case& c : cases) {
        SCOPED_TRACE(c.text);
        // A single stop is passed as a count of 1 and repeats at its multiples; a tab of 0 becomes
        // a count of 0 with a null array, which selects the default spacing.
        const DWORD e = GetTabbedTextExtentA(dc, c.text, static_cast<int>(std::strlen(c.text)), c.tab ? 1 : 0,
                                             c.tab ? &c.tab : nullptr);
        // The result packs the width in the low 16 bits and the height in the high 16.
        EXPECT_EQ(static_cast<int>(e & 0xFFFF), c.want);
        EXPECT_EQ(static_cast<int>(e >> 16), tm.tmHeight);
    }
    SelectObject(dc, old);
    DeleteObject(f);
    DeleteDC(dc);
}

// Without DT_SINGLELINE each line end starts a line one text height lower: "MM\nMM" (and CR LF,
// and CR) inks what the two lines drawn one by one ink, and DT_CALCRECT measures both lines.
TEST(GdiText, DrawTextDrawsEveryLine) {
    const LOGFONTA lf = font("Courier New", -20);
    HFONT f = CreateFontIndirectA(&lf);
    RECT one_by_one{};
    LONG line_height = 0;
    {
        mono_page page(200, 120);
        HGDIOBJ old = SelectObject(page.dc, f);
        TEXTMETRICA tm{};
        GetTextMetricsA(page.dc, &tm);
        line_height = tm.tmHeight;
        // The second rectangle starts exactly one tmHeight lower, which is the line step the
        // single calls below must reproduce.
        RECT first{10, 10, 190, 110}, second{10, 10 + tm.tmHeight, 190, 110};
        DrawTextA(page.dc, "MM", 2, &first, DT_NOPREFIX);
        // The second line is longer than the first, so the right edge of the ink comes from it and
        // shows that it starts at the left margin again.
        DrawTextA(page.dc, "MMMM", 4, &second, DT_NOPREFIX);
        one_by_one = page.ink();
        SelectObject(page.dc, old);
    }
    // Ink taller than one line proves that both reference lines were drawn before anything is
    // compared with them.
    ASSERT_GT(one_by_one.bottom - one_by_one.top, line_height);
    // CR LF has to count as one line end; taken as two, it would push the second line down and
    // measure three line heights instead of two.
    for (const char* text : {"MM\nMMMM", "MM\r\nMMMM", "MM\rMMMM"}) {
        SCOPED_TRACE(text);
        mono_page page(200, 120);
        HGDIOBJ old = SelectObject(page.dc, f);
        RECT box{10, 10, 190, 110};
        DrawTextA(page.dc, text, -1, &box, DT_NOPREFIX);
        const RECT ink = page.ink();
        EXPECT_EQ(ink.left, one_by_one.left);
        EXPECT_EQ(ink.right, one_by_one.right);
        EXPECT_EQ(ink.top, one_by_one.top);
        EXPECT_EQ(ink.bottom, one_by_one.bottom);
        // Starts with no width or height, so the height checked below can only come from
        // DT_CALCRECT.
        RECT measured{10, 10, 10, 10};
        EXPECT_EQ(DrawTextA(page.dc, text, -1, &measured, DT_NOPREFIX | DT_CALCRECT), 2 * line_height);
        EXPECT_EQ(measured.bottom - measured.top, 2 * line_height);
        // The font is shared by all the pages, so each releases it here and it is deleted once,
        // after the loop.
        SelectObject(page.dc, old);
    }
    DeleteObject(f);
}

TEST(GdiText, DrawingIsClippedToTheRegionAndDrawTextsRectangle) {
    mono_page page(400, 80);
    const LOGFONTA lf = font("Courier New", -30);
    HFONT f = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(page.dc, f);
    // The run starts at x = 0 and goes well past 100, so it would leave ink on both sides of the
    // region if it were not clipped.
    HRGN clip = CreateRectRgn(10, 0, 100, 80);
    SelectClipRgn(page.dc, clip);
    SetBkMode(page.dc, TRANSPARENT);
    TabbedTextOutA(page.dc, 0, 10, "MMMMMMMMMMMMMMMMMMMM", 20, 0, nullptr, 0);
    RECT ink = page.ink();
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 100);
    // Clipping must be lifted first: otherwise the fill would clear only columns 10 to 99, and the
    // text drawn at x = 200 would be cut away.
    SelectClipRgn(page.dc, nullptr);
    RECT all{0, 0, 400, 80};
    FillRect(page.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    RECT box{200, 20, 260, 60};
    // Without DT_NOCLIP the rectangle itself is the clip, and ten M at this size are much wider
    // than its 60 pixels.
    DrawTextA(page.dc, "MMMMMMMMMM", 10, &box, DT_SINGLELINE | DT_NOPREFIX);
    ink = page.ink();
    EXPECT_GE(ink.left, 200);
    EXPECT_LE(ink.right, 260);
    EXPECT_GE(ink.top, 20);
    SelectObject(page.dc, old);
    DeleteObject(f);
    DeleteObject(clip);
}

}  // namespace
