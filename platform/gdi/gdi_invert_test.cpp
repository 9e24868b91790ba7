// Inversions the GUI windows draw with: InvertRect, R2_NOT and R2_XORPEN pens on true-colour,
// indexed and monochrome bitmaps; drawn twice they leave every pixel as it was.
#include <vector>

#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/gdi/testing.h"

using namespace win;

namespace {

// A w x h bitmap of the depth, filled with a pattern of its own values.
HBITMAP patterned(HDC dc, int bits, int w, int h) {
    // BITMAPINFO declares a single colour entry, so the block makes room for 256 of them, the most
    // an 8-bit bitmap can use. The depths of 24 and 32 bits have no use for the table.
    std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
    info->bmiHeader =
        BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, static_cast<WORD>(bits), BI_RGB, 0, 0, 0, 0, 0};
    for (int i = 0; i < 256; ++i)
        info->bmiColors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7), 0};
    // The loop would leave entries 0 and 1 as two nearly equal greens, (0, 255, 0) and (7, 254,
    // 1). Black and white make a flipped bit show as a clear change of colour.
    if (bits == 1) info->bmiColors[1] = RGBQUAD{255, 255, 255, 0}, info->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
    void* pixels = nullptr;
    HBITMAP b = CreateDIBSection(dc, info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!b) return nullptr;
    const int stride = ((w * bits + 31) / 32) * 4;
    auto* p = static_cast<uint8_t*>(pixels);
    // 37 is odd, so 256 bytes in a row all differ, and a pixel written to the wrong place is
    // unlikely to match by chance.
    for (int i = 0; i < stride * h; ++i) p[i] = static_cast<uint8_t>(i * 37 + 11);
    return b;
}

std::vector<COLORREF> pixels_of(HDC dc, int w, int h) {
    std::vector<COLORREF> out;
    // Row by row, so pixel (x, y) stands at index y * w + x, which the test relies on when it
    // picks single pixels.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(GetPixel(dc, x, y));
    return out;
}

}  // namespace

TEST(GdiInvert, InversionsTwiceLeaveThePixels) {
    constexpr int w = 24, h = 16;
    for (int bits : {32, 24, 8, 1}) {
        SCOPED_TRACE(bits);
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP b = patterned(dc, bits, w, h);
        ASSERT_TRUE(b);
        HGDIOBJ old = SelectObject(dc, b);
        const std::vector<COLORREF> start = pixels_of(dc, w, h);
        // Right and bottom are exclusive: columns 3 to 16 and rows 2 to 10 are inverted, and (17,
        // 11) is the first pixel past the corner.
        const RECT r{3, 2, 17, 11};
        ASSERT_TRUE(InvertRect(dc, &r));
        const std::vector<COLORREF> once = pixels_of(dc, w, h);
        // Only true-colour pixels have to become the complement of their colour. On indexed depths
        // the table decides what an inverted value shows, so there the test asks for a change and
        // an exact return.
        if (bits >= 24) {
            const COLORREF c = start[5 * w + 4];
            EXPECT_EQ(once[5 * w + 4], RGB(255 - GetRValue(c), 255 - GetGValue(c), 255 - GetBValue(c)));
        }
        EXPECT_NE(once, start);
        EXPECT_EQ(once[0], start[0]) << "outside the rectangle";
        EXPECT_EQ(once[11 * w + 17], start[11 * w + 17]) << "right and bottom edges are outside";
        InvertRect(dc, &r);
        EXPECT_EQ(pixels_of(dc, w, h), start);
        for (int mode : {R2_NOT, R2_XORPEN}) {
            SCOPED_TRACE(mode);
            SetROP2(dc, mode);
            HPEN pen = CreatePen(PS_DOT, 1, RGB(172, 172, 172));
            HGDIOBJ old_pen = SelectObject(dc, pen);
            const POINT path[5] = {{2, 2}, {2, 12}, {20, 12}, {20, 2}, {2, 2}};
            Polyline(dc, path, 5);
            const std::vector<COLORREF> drawn = pixels_of(dc, w, h);
            EXPECT_NE(drawn, start);
            if (mode == R2_NOT && bits >= 24) {
                // Pixel (2, 7) is step 5 of the first segment, in a gap of the 3 on, 3 off dots.
                // The context keeps its default opaque mode, so gaps are drawn too, and R2_NOT
                // inverts whatever the colour.
                const COLORREF c = start[7 * w + 2];
                EXPECT_EQ(drawn[7 * w + 2], RGB(255 - GetRValue(c), 255 - GetGValue(c), 255 - GetBValue(c)));
            }
            // The same path from the same start puts dots and gaps on the same pixels, so each one
            // is inverted or XORed a second time and cancels out.
            Polyline(dc, path, 5);
            EXPECT_EQ(pixels_of(dc, w, h), start);
            SelectObject(dc, old_pen);
            DeleteObject(pen);
        }
        SelectObject(dc, old);
        DeleteObject(b);
        DeleteDC(dc);
    }
    // Pen, bitmap and context are released in every round, each object deselected before it is
    // deleted, so nothing may remain alive here.
    EXPECT_EQ(platform::gdi::testing::live_object_count(), 0u);
}
