// Polygons: the fill modes decide the inside of a self-overlapping outline, pixel centres decide
// the covered pixels, and lines or polygons reaching far outside the bitmap finish at once.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "platform/gdi/gdi.h"
#include "platform/gdi/testing.h"

namespace {

using namespace win;

using platform::gdi::testing::canvas;

constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255);

TEST(GdiPolygons, FillModesDecideTheInsideOfOverlappingOutlines) {
    // Two squares drawn the same way round, the second inside the first: ALTERNATE leaves the
    // inner square empty, WINDING fills it. A square drawn the other way round is a hole for both.
    struct fill_case {
        int mode;
        bool reversed_inner;
        COLORREF inner;
    };
    const fill_case cases[] = {
        {ALTERNATE, false, kWhite},
        {WINDING, false, kRed},
        {ALTERNATE, true, kWhite},
        {WINDING, true, kWhite},
    };
    for (const fill_case& c : cases) {
        canvas k(40, 40);
        HBRUSH red = CreateSolidBrush(kRed);
        HGDIOBJ ob = SelectObject(k.m, red), op = SelectObject(k.m, GetStockObject(NULL_PEN));
        EXPECT_EQ(SetPolyFillMode(k.m, c.mode), ALTERNATE);
        POINT pts[8] = {{0, 0}, {40, 0}, {40, 40}, {0, 40}, {10, 10}, {30, 10}, {30, 30}, {10, 30}};
        if (c.reversed_inner) std::swap(pts[5], pts[7]);
        const int counts[2] = {4, 4};
        EXPECT_TRUE(PolyPolygon(k.m, pts, counts, 2));
        EXPECT_EQ(GetPixel(k.m, 5, 5), kRed) << c.mode;
        EXPECT_EQ(GetPixel(k.m, 20, 20), c.inner) << c.mode << " " << c.reversed_inner;
        SelectObject(k.m, ob);
        SelectObject(k.m, op);
        DeleteObject(red);
    }
    EXPECT_EQ(platform::gdi::testing::live_object_count(), 0u);
}

TEST(GdiPolygons, PixelCentresInsideAreFilledAndThePenOutlines) {
    canvas k(20, 20);
    HBRUSH red = CreateSolidBrush(kRed);
    HPEN blue = CreatePen(PS_SOLID, 1, kBlue);
    HGDIOBJ ob = SelectObject(k.m, red), op = SelectObject(k.m, GetStockObject(NULL_PEN));
    // A right triangle (2,2) (12,2) (2,12): centres with x + y < 14 are inside.
    const POINT tri[3] = {{2, 2}, {12, 2}, {2, 12}};
    EXPECT_TRUE(Polygon(k.m, tri, 3));
    EXPECT_EQ(GetPixel(k.m, 2, 2), kRed);
    EXPECT_EQ(GetPixel(k.m, 10, 2), kRed);
    EXPECT_EQ(GetPixel(k.m, 11, 2), kWhite);  // its centre lies on the edge
    EXPECT_EQ(GetPixel(k.m, 6, 6), kRed);
    EXPECT_EQ(GetPixel(k.m, 7, 7), kWhite);
    EXPECT_EQ(GetPixel(k.m, 1, 5), kWhite);
    // With a pen the outline is drawn over the fill, the closing edge included.
    SelectObject(k.m, blue);
    EXPECT_TRUE(Polygon(k.m, tri, 3));
    EXPECT_EQ(GetPixel(k.m, 2, 7), kBlue);
    EXPECT_EQ(GetPixel(k.m, 7, 2), kBlue);
    EXPECT_EQ(GetPixel(k.m, 7, 7), kBlue);
    EXPECT_EQ(GetPixel(k.m, 4, 4), kRed);
    EXPECT_FALSE(Polygon(k.m, tri, 1));
    SelectObject(k.m, ob);
    SelectObject(k.m, op);
    DeleteObject(red);
    DeleteObject(blue);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), kWhite);
    EXPECT_EQ(GetSysColor(13), RGB(0, 120, 215)) << "the highlight";
    EXPECT_EQ(GetSysColor(14), kWhite) << "the highlighted text";
}

TEST(GdiPolygons, HugeCoordinatesFinishAtOnce) {
    canvas k(50, 50);
    HBRUSH red = CreateSolidBrush(kRed);
    HPEN blue = CreatePen(PS_SOLID, 3, kBlue);
    HGDIOBJ ob = SelectObject(k.m, red), op = SelectObject(k.m, blue);
    const auto start = std::chrono::steady_clock::now();
    // A line across the whole coordinate range still crosses the bitmap where it should.
    MoveToEx(k.m, INT_MIN / 2, 25, nullptr);
    LineTo(k.m, INT_MAX / 2, 25);
    // The 3-pixel pen covers the rows either side of the line and no more.
    EXPECT_EQ(GetPixel(k.m, 10, 24), kBlue);
    EXPECT_EQ(GetPixel(k.m, 10, 25), kBlue);
    EXPECT_EQ(GetPixel(k.m, 10, 26), kBlue);
    EXPECT_EQ(GetPixel(k.m, 10, 23), kWhite);
    EXPECT_EQ(GetPixel(k.m, 10, 27), kWhite);
    const POINT diag[2] = {{-2000000000, -2000000000}, {2000000000, 2000000000}};
    Polyline(k.m, diag, 2);
    EXPECT_EQ(GetPixel(k.m, 40, 40), kBlue);
    const POINT big[4] = {
        {-2000000000, -2000000000}, {2000000000, -2000000000}, {2000000000, 2000000000}, {-2000000000, 2000000000}};
    EXPECT_TRUE(Polygon(k.m, big, 4));
    EXPECT_EQ(GetPixel(k.m, 5, 45), kRed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // A pen far wider than the bitmap costs the bitmap's area, not its width squared per step.
    HPEN huge = CreatePen(PS_SOLID, 4000, kRed);
    SelectObject(k.m, huge);
    for (int i = 0; i < 50; ++i) {
        MoveToEx(k.m, -1000 + i, -1000, nullptr);
        LineTo(k.m, 1000, 1000 - i);
    }
    EXPECT_EQ(GetPixel(k.m, 49, 0), kRed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    SelectObject(k.m, ob);
    SelectObject(k.m, op);
    DeleteObject(red);
    DeleteObject(blue);
    DeleteObject(huge);
}

}  // namespace
