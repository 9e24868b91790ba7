// Flood fills: the pixels joined to the start that are not of the border colour, or that are of
// the surface colour, take the brush within the clip; a start that is not to be filled fills nothing.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/testing.h"

namespace {

using namespace win;

constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

using platform::gdi::testing::canvas;

TEST(GdiFloodFill, FillsWhatTheStartIsJoinedTo) {
    struct flood_case {
        const char* name;
        POINT start;
        COLORREF colour;
        UINT type;
        bool clip_left;  // a clip of the left half first
        BOOL answer;
        std::vector<std::pair<POINT, COLORREF>> probes;
    };
    // A black ring (a frame from 10 to 30) with a blue dot inside, on white.
    const flood_case cases[] = {
        // Up to the black border: the ring's inside, the blue dot too, not the ring or outside it.
        {"border inside",
         {20, 20},
         kBlack,
         FLOODFILLBORDER,
         false,
         1,
         {{{20, 20}, kRed}, {{15, 15}, kRed}, {{25, 25}, kRed}, {{10, 20}, kBlack}, {{5, 5}, kWhite}}},
        // From outside: around the ring, into neither.
        {"border outside",
         {2, 2},
         kBlack,
         FLOODFILLBORDER,
         false,
         1,
         {{{2, 2}, kRed}, {{38, 38}, kRed}, {{20, 20}, kWhite}, {{25, 25}, kBlue}}},
        // Over white: the white joined to the start, not the dot.
        {"surface",
         {15, 15},
         kWhite,
         FLOODFILLSURFACE,
         false,
         1,
         {{{15, 15}, kRed}, {{25, 25}, kBlue}, {{5, 5}, kWhite}}},
        // A clip of the left half: the fill stops at it.
        {"clipped", {12, 20}, kBlack, FLOODFILLBORDER, true, 1, {{{12, 20}, kRed}, {{28, 20}, kWhite}}},
        // A start on the border, or outside the surface colour: nothing.
        {"start on the border", {10, 20}, kBlack, FLOODFILLBORDER, false, 0, {{{20, 20}, kWhite}}},
        {"start off the surface", {25, 25}, kWhite, FLOODFILLSURFACE, false, 0, {{{25, 25}, kBlue}}},
    };
    for (const flood_case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas k(40, 40);
        HPEN pen = CreatePen(PS_SOLID, 1, kBlack);
        HGDIOBJ op = SelectObject(k.m, pen), ob = SelectObject(k.m, GetStockObject(NULL_BRUSH));
        Rectangle(k.m, 10, 10, 31, 31);
        SetPixel(k.m, 25, 25, kBlue);
        HBRUSH red = CreateSolidBrush(kRed);
        SelectObject(k.m, red);
        if (c.clip_left) IntersectClipRect(k.m, 0, 0, 20, 40);
        EXPECT_EQ(ExtFloodFill(k.m, c.start.x, c.start.y, c.colour, c.type), c.answer);
        SelectClipRgn(k.m, nullptr);
        for (const auto& [p, colour] : c.probes) EXPECT_EQ(GetPixel(k.m, p.x, p.y), colour) << p.x << "," << p.y;
        SelectObject(k.m, op);
        SelectObject(k.m, ob);
        DeleteObject(pen);
        DeleteObject(red);
    }
}

TEST(GdiFloodFill, AWholeLargeBitmapFillsInOnePass) {
    // A comb: every other column is a wall with a gap at alternate ends, so the fill snakes
    // through the whole bitmap.
    canvas k(400, 400);
    HPEN pen = CreatePen(PS_SOLID, 1, kBlack);
    HGDIOBJ op = SelectObject(k.m, pen);
    for (int x = 1; x < 400; x += 2) {
        MoveToEx(k.m, x, x % 4 == 1 ? 0 : 1, nullptr);
        LineTo(k.m, x, x % 4 == 1 ? 399 : 400);
    }
    HBRUSH red = CreateSolidBrush(kRed);
    HGDIOBJ ob = SelectObject(k.m, red);
    EXPECT_TRUE(FloodFill(k.m, 0, 0, kBlack));
    EXPECT_EQ(GetPixel(k.m, 398, 200), kRed);
    EXPECT_EQ(GetPixel(k.m, 0, 399), kRed);
    EXPECT_EQ(GetPixel(k.m, 1, 200), kBlack);
    SelectObject(k.m, op);
    SelectObject(k.m, ob);
    DeleteObject(pen);
    DeleteObject(red);
}

}  // namespace
