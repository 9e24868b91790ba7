// Styled pens: one-pixel dashed and dotted pens draw their dashes and gaps along lines, polylines
// and shape outlines (the gaps in the background colour when the mode is opaque), the style runs
// on from segment to segment and over parts outside the bitmap; wider pens draw solid. Regions of
// many rectangles (ExtCreateRegion, elliptic regions) and pens clipped by them.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/testing.h"

namespace {

using namespace win;

constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kGreen = RGB(0, 160, 0);

using platform::gdi::testing::canvas;

// The runs of one colour along row y from x0 to x1 (exclusive): (colour, length) pairs.
std::vector<std::pair<COLORREF, int>> runs(HDC dc, int y, int x0, int x1) {
    std::vector<std::pair<COLORREF, int>> out;
    for (int x = x0; x < x1; ++x) {
        const COLORREF c = GetPixel(dc, x, y);
        if (!out.empty() && out.back().first == c)
            ++out.back().second;
        else
            out.push_back({c, 1});
    }
    return out;
}

// The runs a pattern of on and off lengths gives over n pixels from its start, on in black and off
// in the gap colour.
std::vector<std::pair<COLORREF, int>> expected_runs(const std::vector<int>& pattern, int n, COLORREF gap) {
    std::vector<std::pair<COLORREF, int>> out;
    for (size_t k = 0; n > 0; k = (k + 1) % pattern.size()) {
        const int len = std::min(n, pattern[k]);
        out.push_back({k % 2 == 0 ? kBlack : gap, len});
        n -= len;
    }
    return out;
}

TEST(GdiPenStyles, DashesAndGapsAlongALine) {
    struct style_case {
        int style, width, bk_mode;
        std::vector<int> pattern;  // on, off, ...; {n}: solid
        COLORREF gap;
    };
    const style_case cases[] = {
        {PS_DASH, 1, TRANSPARENT, {18, 6}, kWhite},
        {PS_DOT, 1, TRANSPARENT, {3, 3}, kWhite},
        {PS_DASHDOT, 1, TRANSPARENT, {9, 6, 3, 6}, kWhite},
        {PS_DASHDOTDOT, 1, TRANSPARENT, {9, 3, 3, 3, 3, 3}, kWhite},
        // Opaque mode: the gaps take the background colour.
        {PS_DASH, 1, OPAQUE, {18, 6}, kGreen},
        {PS_DASHDOTDOT, 1, OPAQUE, {9, 3, 3, 3, 3, 3}, kGreen},
        // A width of 0 is one pixel; wider styled pens are solid.
        {PS_DOT, 0, TRANSPARENT, {3, 3}, kWhite},
        {PS_DASH, 3, TRANSPARENT, {100}, kWhite},
        {PS_SOLID, 1, OPAQUE, {100}, kWhite},
    };
    for (const style_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " width " << c.width << " mode " << c.bk_mode);
        canvas k(120, 20);
        HPEN pen = CreatePen(c.style, c.width, kBlack);
        HGDIOBJ op = SelectObject(k.m, pen);
        SetBkMode(k.m, c.bk_mode);
        SetBkColor(k.m, kGreen);
        MoveToEx(k.m, 10, 10, nullptr);
        LineTo(k.m, 110, 10);
        EXPECT_EQ(runs(k.m, 10, 10, 110), expected_runs(c.pattern, 100, c.gap));
        SelectObject(k.m, op);
        DeleteObject(pen);
    }
}

TEST(GdiPenStyles, TheStyleRunsOnAlongAPathAndOverWhatIsCutOff) {
    canvas k(60, 60);
    HPEN pen = CreatePen(PS_DASH, 1, kBlack);
    HGDIOBJ op = SelectObject(k.m, pen);
    SetBkMode(k.m, TRANSPARENT);
    // A polyline turning after 10 pixels: the dash goes on 8 pixels down the second segment.
    const POINT path[3] = {{5, 5}, {15, 5}, {15, 55}};
    Polyline(k.m, path, 3);
    EXPECT_EQ(runs(k.m, 5, 5, 15), (std::vector<std::pair<COLORREF, int>>{{kBlack, 10}}));
    std::vector<std::pair<COLORREF, int>> down;
    for (int y = 5; y < 55; ++y) {
        const COLORREF c = GetPixel(k.m, 15, y);
        if (!down.empty() && down.back().first == c)
            ++down.back().second;
        else
            down.push_back({c, 1});
    }
    const std::vector<std::pair<COLORREF, int>> expected = {
        {kBlack, 8}, {kWhite, 6}, {kBlack, 18}, {kWhite, 6}, {kBlack, 12}};
    EXPECT_EQ(down, expected);
    // A line starting far to the left: the dashes stand where the whole line puts them (the pixel
    // at x is step x + 1000 of the style).
    MoveToEx(k.m, -1000, 40, nullptr);
    LineTo(k.m, 40, 40);
    for (int x = 20; x < 40; ++x) EXPECT_EQ(GetPixel(k.m, x, 40), (x + 1000) % 24 < 18 ? kBlack : kWhite) << x;
    SelectObject(k.m, op);
    DeleteObject(pen);
}

TEST(GdiPenStyles, ShapeOutlinesAreDashed) {
    canvas k(80, 80);
    HPEN pen = CreatePen(PS_DOT, 1, kBlack);
    HGDIOBJ op = SelectObject(k.m, pen), ob = SelectObject(k.m, GetStockObject(NULL_BRUSH));
    SetBkMode(k.m, TRANSPARENT);
    // A rectangle's outline runs clockwise from its top left corner: its top row is dotted from
    // there, and the pixels drawn are half the outline's.
    Rectangle(k.m, 4, 4, 34, 24);
    EXPECT_EQ(runs(k.m, 4, 4, 16), expected_runs({3, 3}, 12, kWhite));
    int drawn = 0, outline = 0;
    for (int y = 4; y < 24; ++y)
        for (int x = 4; x < 34; ++x) {
            if (x != 4 && x != 33 && y != 4 && y != 23) continue;
            ++outline;
            drawn += GetPixel(k.m, x, y) == kBlack;
        }
    EXPECT_EQ(drawn * 2, outline);
    // An ellipse's outline keeps gaps along its curve: about half its pixels, none inside.
    Ellipse(k.m, 40, 30, 78, 78);
    int on = 0, inside = 0;
    for (int y = 30; y < 78; ++y)
        for (int x = 40; x < 78; ++x) {
            const bool black = GetPixel(k.m, x, y) == kBlack;
            on += black;
            const double dx = (x - 58.5) / 19.0, dy = (y - 53.5) / 24.0;
            inside += black && dx * dx + dy * dy < 0.7;
        }
    EXPECT_GT(on, 40);
    EXPECT_LT(on, 90);  // the solid outline has some 130 pixels
    EXPECT_EQ(inside, 0);
    SelectObject(k.m, op);
    SelectObject(k.m, ob);
    DeleteObject(pen);
}

TEST(GdiRegions, ManyRectanglesMakeOneRegionAndClipThePen) {
    // Overlapping and reversed rectangles: the region is their union.
    const RECT rects[] = {{0, 0, 10, 10}, {5, 5, 20, 20}, {30, 40, 25, 30}, {0, 0, 0, 5}};
    std::vector<char> data(sizeof(RGNDATAHEADER) + sizeof rects);
    RGNDATAHEADER head{sizeof(RGNDATAHEADER), RDH_RECTANGLES, 4, sizeof rects, {0, 0, 0, 0}};
    std::memcpy(data.data(), &head, sizeof head);
    std::memcpy(data.data() + sizeof head, rects, sizeof rects);
    HRGN region =
        ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<const RGNDATA*>(data.data()));
    ASSERT_NE(region, nullptr);
    for (POINT p : std::initializer_list<POINT>{{0, 0}, {9, 9}, {15, 15}, {19, 6}, {27, 35}})
        EXPECT_TRUE(PtInRegion(region, p.x, p.y));
    for (POINT p : std::initializer_list<POINT>{{12, 2}, {2, 12}, {20, 20}, {24, 35}})
        EXPECT_FALSE(PtInRegion(region, p.x, p.y));
    RECT box{};
    EXPECT_EQ(GetRgnBox(region, &box), COMPLEXREGION);
    EXPECT_EQ(box.right, 30);
    EXPECT_EQ(box.bottom, 40);
    // A count past the data, or a transform, is refused.
    head.nCount = 5;
    std::memcpy(data.data(), &head, sizeof head);
    EXPECT_EQ(ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<const RGNDATA*>(data.data())),
              nullptr);
    EXPECT_EQ(ExtCreateRegion(nullptr, 8, reinterpret_cast<const RGNDATA*>(data.data())), nullptr);
    DeleteObject(region);

    // A pen clipped by an elliptic region (a rectangle a row): a line across draws inside it only.
    canvas k(200, 200);
    HRGN round = CreateEllipticRgn(0, 0, 200, 200);
    SelectClipRgn(k.m, round);
    HPEN pen = CreatePen(PS_SOLID, 1, kBlack);
    HGDIOBJ op = SelectObject(k.m, pen);
    for (int y : {1, 30, 100, 170, 198}) {
        MoveToEx(k.m, 0, y, nullptr);
        LineTo(k.m, 200, y);
        for (int x = 0; x < 200; ++x)
            EXPECT_EQ(GetPixel(k.m, x, y) == kBlack, PtInRegion(round, x, y) != 0) << x << "," << y;
    }
    SelectObject(k.m, op);
    DeleteObject(pen);
    SelectClipRgn(k.m, nullptr);
    DeleteObject(round);
}

}  // namespace
