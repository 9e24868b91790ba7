// The GDI stand-in: raster operations against a bit-by-bit evaluation of the operation's truth
// table, mono and colour conversions with non-default colours, DIB packing read back by
// ImageMagick, nearest-pixel stretching against ImageMagick's -sample, map modes, shapes, regions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/testing.h"

namespace {

using namespace win;
namespace fs = std::filesystem;

// Expected result of a ternary operation: each bit of the result looked up in the truth table.
uint32_t truth_table(uint8_t index, uint32_t p, uint32_t s, uint32_t d, int bits) {
    uint32_t r = 0;
    for (int b = 0; b < bits; ++b) {
        // Pattern, source and destination bits form a number from 0 to 7 that picks one bit of the
        // index byte. SRCCOPY has index 0xCC, whose set bits are 2, 3, 6 and 7, exactly the
        // numbers with the source bit on, so the result equals the source.
        const int i = (((p >> b) & 1) << 2) | (((s >> b) & 1) << 1) | ((d >> b) & 1);
        r |= ((index >> i) & 1u) << b;
    }
    return r;
}

// A zeroed BITMAPINFO with room for 256 colours. A positive height describes a bottom-up bitmap, a
// negative one top-down. The fields left at zero mean uncompressed bits (BI_RGB) and a full colour
// table for the depth.
struct dib {
    std::vector<uint8_t> header = std::vector<uint8_t>(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    // The pointer leads into header's own storage, so it holds only while the dib lives and header
    // is not resized.
    BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(header.data()); }
    RGBQUAD* table() { return info()->bmiColors; }
    dib(int w, int h, int bits) {
        BITMAPINFOHEADER& b = info()->bmiHeader;
        b.biSize = sizeof(BITMAPINFOHEADER);
        b.biWidth = w;
        b.biHeight = h;
        b.biPlanes = 1;
        b.biBitCount = static_cast<WORD>(bits);
    }
};

// Raw pixel values of a bitmap at its own depth, top row first.
std::vector<uint32_t> raw_pixels(HDC dc, HBITMAP bm, int w, int h, int bits) {
    // The negative height asks for top-down rows, so out starts with the top left pixel whichever
    // way the bitmap itself is stored.
    dib d(w, -h, bits);
    // Rows are padded to 4 bytes: two pixels take 4 bytes at 1 bit, and 8 bytes at 24 bits, where
    // only 6 hold pixels.
    const int stride = ((w * bits + 31) / 32) * 4;
    std::vector<uint8_t> data(static_cast<size_t>(stride * h));
    EXPECT_EQ(GetDIBits(dc, bm, 0, static_cast<UINT>(h), data.data(), d.info(), DIB_RGB_COLORS), h);
    std::vector<uint32_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* r = data.data() + y * stride;
            switch (bits) {
                // The leftmost pixel is the highest bit of its byte, so x = 0 shifts by 7 and x =
                // 7 by 0.
                case 1: out.push_back((r[x / 8] >> (7 - x % 8)) & 1); break;
                case 8: out.push_back(r[x]); break;
                case 24: out.push_back(r[3 * x] | r[3 * x + 1] << 8 | r[3 * x + 2] << 16); break;
                // The fourth byte of a 32-bit pixel is left out, so 24- and 32-bit pixels give the
                // same 0xRRGGBB value and the unused byte cannot make a comparison fail.
                default: out.push_back(r[4 * x] | r[4 * x + 1] << 8 | r[4 * x + 2] << 16); break;
            }
        }
    return out;
}

// COLORREF keeps red in its lowest byte while a DIB pixel keeps blue there, so the ends are
// swapped: RGB(1, 2, 3), which is 0x030201, becomes 0x010203.
uint32_t colour_value(COLORREF c) { return GetBValue(c) | GetGValue(c) << 8 | GetRValue(c) << 16; }

// The colour table of the 8-bit destinations. The raster operation test takes its text and
// background colours from entries 2 and 3, so they convert to exact indices.
constexpr COLORREF kTable8[4] = {RGB(0, 0, 0), RGB(200, 10, 10), RGB(10, 200, 10), RGB(10, 10, 200)};

// A 2x2 destination of the given depth with four distinct pixel values; returns their raw values.
HBITMAP make_destination(HDC screen, int bits, std::vector<uint32_t>* raw) {
    HBITMAP bm = nullptr;
    if (bits == 1) {
        const uint8_t rows[4] = {0x40, 0, 0x80, 0};  // row 0: 0 1, row 1: 1 0 (16-bit padded)
        bm = CreateBitmap(2, 2, 1, 1, rows);
        *raw = {0, 1, 1, 0};
    } else if (bits == 8) {
        dib d(2, -2, 8);
        // Only four entries are declared, though an operation may leave any index from 0 to 255 in
        // a pixel. DSTINVERT, for one, turns index 0 into 255, which is why the results are
        // compared as raw indices and not as colours.
        d.info()->bmiHeader.biClrUsed = 4;
        for (int i = 0; i < 4; ++i)
            d.table()[i] = {GetBValue(kTable8[i]), GetGValue(kTable8[i]), GetRValue(kTable8[i]), 0};
        void* bits_out = nullptr;
        bm = CreateDIBSection(screen, d.info(), DIB_RGB_COLORS, &bits_out, nullptr, 0);
        auto* p = static_cast<uint8_t*>(bits_out);
        // Two 8-bit pixels are padded to a 4-byte row, so the second row begins at p[4].
        p[0] = 0, p[1] = 1, p[4] = 2, p[5] = 3;
        *raw = {0, 1, 2, 3};
    } else {
        const COLORREF c[4] = {RGB(1, 2, 3), RGB(250, 128, 7), RGB(0, 255, 0), RGB(90, 90, 255)};
        if (bits == 24) {
            // The positive height makes this destination bottom-up, so the 24-bit cases also cover
            // the flipped row order. SetPixel and the top-down read in raw_pixels both count rows
            // from the top.
            dib d(2, 2, 24);
            bm = CreateDIBSection(screen, d.info(), DIB_RGB_COLORS, nullptr, nullptr, 0);
        } else {
            // A compatible bitmap takes the screen's depth, so this branch gives 32 bits only
            // while the default screen is set. Tests that change the screen have to put it back.
            bm = CreateCompatibleBitmap(screen, 2, 2);
        }
        HDC m = CreateCompatibleDC(screen);
        HGDIOBJ old = SelectObject(m, bm);
        raw->clear();
        for (int i = 0; i < 4; ++i) {
            SetPixel(m, i % 2, i / 2, c[i]);
            raw->push_back(colour_value(c[i]));
        }
        // The bitmap is taken out of the scratch context so that the caller can select it into its
        // own and delete it afterwards.
        SelectObject(m, old);
        DeleteDC(m);
    }
    return bm;
}

struct rop_case {
    const char* name;
    DWORD rop;
};

// Each of the 19 operations runs on four destination depths with a mono and a colour source, 152
// blits of 2x2 pixels. For each one the pattern, source and old destination are worked out as raw
// destination values, and truth_table gives the value that must be read back.
TEST(GdiRasterOps, EveryOperationOnEveryDepthMatchesItsTruthTable) {
    // An operation's index byte sits in bits 16 to 23 of its code. The entries named by a number
    // carry nothing but that byte, so the blit has to work from the index alone and not from a
    // list of known codes.
    const rop_case ops[] = {
        {"SRCCOPY", SRCCOPY},       {"SRCPAINT", SRCPAINT},     {"SRCAND", SRCAND},           {"SRCINVERT", SRCINVERT},
        {"SRCERASE", SRCERASE},     {"NOTSRCCOPY", NOTSRCCOPY}, {"NOTSRCERASE", NOTSRCERASE}, {"MERGECOPY", MERGECOPY},
        {"MERGEPAINT", MERGEPAINT}, {"PATCOPY", PATCOPY},       {"PATPAINT", PATPAINT},       {"PATINVERT", PATINVERT},
        {"DSTINVERT", DSTINVERT},   {"BLACKNESS", BLACKNESS},   {"WHITENESS", WHITENESS},     {"0x1B", 0x001B0000},
        {"0xE2", 0x00E20000},       {"0x96", 0x00960000},       {"0x6A", 0x006A0000}};
    HDC screen = GetDC(nullptr);
    // The pattern: a 2x2 monochrome brush, 0 1 / 1 0.
    const uint8_t pat_rows[4] = {0x40, 0, 0x80, 0};
    HBITMAP pat_bm = CreateBitmap(2, 2, 1, 1, pat_rows);
    HBRUSH brush = CreatePatternBrush(pat_bm);
    // The brush bits again, one for each pixel in reading order. The tile starts at the bitmap's
    // corner and is as large as the bitmap, so pixel i is covered by pattern bit i.
    const uint32_t pat_bits[4] = {0, 1, 1, 0};
    // Text and background are entries 2 and 3 of the 8-bit table, so there a mono 0 becomes index
    // 2 and a mono 1 index 3. source_back is not in the table at all, which makes the colour
    // source go through a nearest match.
    const COLORREF text = kTable8[2], back = kTable8[3], source_back = RGB(10, 20, 30);
    for (int depth : {1, 8, 24, 32}) {
        for (bool mono_source : {true, false}) {
            for (const rop_case& op : ops) {
                SCOPED_TRACE(std::string(op.name) + " depth " + std::to_string(depth) +
                             (mono_source ? " mono source" : " colour source"));
                std::vector<uint32_t> d0;
                // The destination is made anew for every operation, because the blit overwrites it
                // and d0 has to describe the pixels from before.
                HBITMAP dst = make_destination(screen, depth, &d0);
                ASSERT_NE(dst, nullptr);
                HDC dd = CreateCompatibleDC(screen);
                HGDIOBJ old_dst = SelectObject(dd, dst);
                // These are the colours that mono bits turn into on a colour destination, for the
                // brush as well as for a mono source. They are set on the destination context, not
                // on the source's.
                SetTextColor(dd, text);
                SetBkColor(dd, back);
                HGDIOBJ old_brush = SelectObject(dd, brush);
                // Source: mono 0 1 / 0 1, or colour: the source's background colour, then colours
                // the destination table holds.
                HBITMAP src = nullptr;
                std::vector<uint32_t> sv;  // the source pixels as destination values
                HDC sd = CreateCompatibleDC(screen);
                // A colour source is reduced to one bit by comparing with the background colour of
                // the source context, so this has to be set on sd.
                SetBkColor(sd, source_back);
                if (mono_source) {
                    const uint8_t rows[4] = {0x40, 0, 0x40, 0};
                    src = CreateBitmap(2, 2, 1, 1, rows);
                    const uint32_t bit[4] = {0, 1, 0, 1};
                    for (uint32_t b : bit) {
                        // Between two mono bitmaps the bits pass unchanged and the context colours
                        // play no part. On 8 bits they become table indices, on deeper bitmaps the
                        // colour values themselves.
                        if (depth == 1)
                            sv.push_back(b);
                        else if (depth == 8)
                            sv.push_back(b ? 3 : 2);
                        else
                            sv.push_back(colour_value(b ? back : text));
                    }
                } else {
                    src = CreateCompatibleBitmap(screen, 2, 2);
                    HGDIOBJ o = SelectObject(sd, src);
                    // The source background stands at pixels 0 and 3, so a mono destination
                    // receives 1, 0, 0, 1.
                    const COLORREF c[4] = {source_back, kTable8[1], kTable8[3], source_back};
                    for (int i = 0; i < 4; ++i) {
                        SetPixel(sd, i % 2, i / 2, c[i]);
                        if (depth == 1)
                            sv.push_back(c[i] == source_back ? 1 : 0);
                        else if (depth == 8)
                            sv.push_back(c[i] == source_back ? 0 : c[i] == kTable8[1] ? 1 : 3);
                        else
                            sv.push_back(colour_value(c[i]));
                    }
                    SelectObject(sd, o);
                }
                HGDIOBJ old_src = SelectObject(sd, src);
                ASSERT_TRUE(BitBlt(dd, 0, 0, 2, 2, sd, 0, 0, op.rop));
                // The destination is deselected before it is read, since GetDIBits wants a bitmap
                // that is not selected into a context.
                SelectObject(dd, old_dst);
                const std::vector<uint32_t> got = raw_pixels(dd, dst, 2, 2, depth);
                // Only 24 bits are evaluated on a 32-bit destination because raw_pixels drops the
                // fourth byte. WHITENESS is therefore expected as 0xFFFFFF.
                const int bits = depth == 1 ? 1 : depth == 8 ? 8 : 24;
                for (int i = 0; i < 4; ++i) {
                    const uint32_t p = depth == 1   ? pat_bits[i]
                                       : depth == 8 ? (pat_bits[i] ? 3 : 2)
                                                    : colour_value(pat_bits[i] ? back : text);
                    const uint32_t want = truth_table(static_cast<uint8_t>(op.rop >> 16), p, sv[static_cast<size_t>(i)],
                                                      d0[static_cast<size_t>(i)], bits);
                    EXPECT_EQ(got[static_cast<size_t>(i)], want) << "pixel " << i;
                }
                // The brush serves all the cases, so it is taken out before the context goes. The
                // source is released in the same way, and both bitmaps are free by the time they
                // are deleted.
                SelectObject(dd, old_brush);
                SelectObject(sd, old_src);
                DeleteDC(dd);
                DeleteDC(sd);
                DeleteObject(dst);
                DeleteObject(src);
            }
        }
    }
    DeleteObject(brush);
    DeleteObject(pat_bm);
    ReleaseDC(nullptr, screen);
    // Also catches a brush, bitmap or context that stayed alive after any one of the cases.
    EXPECT_EQ(platform::gdi::testing::live_object_count(), 0u);
}

TEST(GdiRasterOps, MonoAndColourConversionsUseTheContextColours) {
    HDC screen = GetDC(nullptr);
    // Mono onto colour: 0 takes the destination's text colour, 1 its background colour.
    const uint8_t rows[2] = {0x40, 0};  // 0 1
    HBITMAP mono = CreateBitmap(2, 1, 1, 1, rows);
    HBITMAP colour = CreateCompatibleBitmap(screen, 2, 1);
    HDC m = CreateCompatibleDC(screen), c = CreateCompatibleDC(screen);
    SelectObject(m, mono);
    SelectObject(c, colour);
    // The colours are set on c while it is the destination. In the second half c becomes the
    // source, and its background colour then picks the pixels that turn white.
    SetTextColor(c, RGB(12, 34, 56));
    SetBkColor(c, RGB(200, 150, 100));
    ASSERT_TRUE(BitBlt(c, 0, 0, 2, 1, m, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(c, 0, 0), RGB(12, 34, 56));
    EXPECT_EQ(GetPixel(c, 1, 0), RGB(200, 150, 100));
    // Colour onto mono: the source context's background colour becomes 1 (white), all else 0.
    SetPixel(c, 0, 0, RGB(7, 7, 7));
    SetPixel(c, 1, 0, RGB(255, 255, 255));
    SetBkColor(c, RGB(7, 7, 7));
    // Pixel 0 equals the background colour of c and becomes 1. Pixel 1 is white, yet it becomes 0:
    // equality with the background counts, not brightness.
    ASSERT_TRUE(BitBlt(m, 0, 0, 2, 1, c, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(m, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(m, 1, 0), RGB(0, 0, 0));
    // Deleting a context lets go of the bitmaps still selected in it, so the contexts have to be
    // deleted before the bitmaps.
    DeleteDC(m);
    DeleteDC(c);
    DeleteObject(mono);
    DeleteObject(colour);
    ReleaseDC(nullptr, screen);
}

TEST(GdiRasterOps, BlitsLeavingEitherBitmapAreClipped) {
    HDC screen = GetDC(nullptr);
    HBITMAP a = CreateCompatibleBitmap(screen, 4, 4), b = CreateCompatibleBitmap(screen, 4, 4);
    HDC da = CreateCompatibleDC(screen), db = CreateCompatibleDC(screen);
    SelectObject(da, a);
    SelectObject(db, b);
    RECT all{0, 0, 4, 4};
    // The source is all white and the new destination all black, so any copied pixel shows at
    // once.
    FillRect(db, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // Far outside both, negative and beyond 32-bit sums: nothing written, no crash.
    EXPECT_TRUE(BitBlt(da, -2, -2, 100000, 100000, db, -1000, 3, SRCCOPY));
    // 2,000,000,000 + 2,000,000,000 does not fit a signed 32-bit integer, so the right edge has to
    // be worked out in a wider type or clamped. A blit that is clipped away completely still
    // reports success.
    EXPECT_TRUE(BitBlt(da, 2000000000, 2000000000, 2000000000, 5, db, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(da, 0, 0), RGB(0, 0, 0));
    // Only the part inside both bitmaps is copied.
    EXPECT_TRUE(BitBlt(da, 1, 1, 8, 8, db, 2, 2, SRCCOPY));
    // The offset is one pixel, so (2, 2) comes from source pixel (3, 3), the last there is. Pixel
    // (3, 3) would need source (4, 4), outside the bitmap, and keeps its black.
    EXPECT_EQ(GetPixel(da, 2, 2), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(da, 3, 3), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(da, 0, 0), RGB(0, 0, 0));
    // The target span covers x from -5 to over a million and y from -5 to 4. Only the 4x4 pixels
    // of the bitmap may be written, and (0, 0) is one of them.
    EXPECT_TRUE(StretchBlt(da, -5, -5, 1 << 20, 10, db, 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(GetPixel(da, 0, 0), RGB(255, 255, 255));
    DeleteDC(da);
    DeleteDC(db);
    DeleteObject(a);
    DeleteObject(b);
    ReleaseDC(nullptr, screen);
}

// 24-bit rows onto a 32-bit bitmap: every pixel's three bytes in order and a zero fourth byte,
// whatever the width (the vector copy's whole vectors and the pixels left over), the target column
// (the alignment of its stores) and the size (past 32 MiB the stores bypass the caches).
TEST(GdiRasterOps, TwentyFourBitRowsWidenToThirtyTwoAtAnyWidthAndColumn) {
    // One blit: its size and the column where it begins in each bitmap.
    struct row {
        int width, height, target_x, source_x;
    };
    std::vector<row> rows;
    // Widths 1 to 40 with the target column running through 0 to 7 and the source column through 0
    // to 2. At 4 bytes a pixel, the eight target columns step through 32 bytes of store alignment.
    for (int w = 1; w <= 40; ++w) rows.push_back({w, 2, w % 8, w % 3});
    // 2900 x 2900 pixels of 4 bytes are 33,640,000 bytes, just above 32 MiB (33,554,432). The two
    // rows after it repeat the size class with odd columns and an odd width.
    rows.push_back({2900, 2900, 0, 0});
    rows.push_back({2900, 2900, 1, 5});
    rows.push_back({2901, 2900, 3, 2});
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.width) + " x " + std::to_string(r.height) + " at " + std::to_string(r.target_x) +
                     " from " + std::to_string(r.source_x));
        // The target has target_x columns to the left of the copied part and one spare column to
        // its right, so a store outside the asked width lands where the check can see it.
        const int sw = r.width + r.source_x, tw = r.width + r.target_x + 1;
        dib source(sw, r.height, 24), target(tw, -r.height, 32);
        void* sbits = nullptr;
        void* tbits = nullptr;
        HBITMAP sb = CreateDIBSection(nullptr, source.info(), DIB_RGB_COLORS, &sbits, nullptr, 0);
        HBITMAP tb = CreateDIBSection(nullptr, target.info(), DIB_RGB_COLORS, &tbits, nullptr, 0);
        ASSERT_NE(sb, nullptr);
        ASSERT_NE(tb, nullptr);
        const int64_t sstride = ((int64_t{sw} * 24 + 31) / 32) * 4, tstride = int64_t{tw} * 4;
        auto* sp = static_cast<uint8_t*>(sbits);
        auto* tp = static_cast<uint8_t*>(tbits);
        // i * 7 repeats every 256 bytes, and i >> 9 shifts the pattern by one every 512, so data
        // taken from far away in the bitmap does not simply look the same.
        for (int64_t i = 0; i < sstride * r.height; ++i) sp[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
        // The filler marks pixels the blit must leave alone. Inside the copied part it also shows
        // whether the fourth byte was really written as zero.
        std::memset(tp, 0xAB, static_cast<size_t>(tstride * r.height));
        HDC sd = CreateCompatibleDC(nullptr), td = CreateCompatibleDC(nullptr);
        HGDIOBJ so = SelectObject(sd, sb), to = SelectObject(td, tb);
        ASSERT_TRUE(BitBlt(td, r.target_x, 0, r.width, r.height, sd, r.source_x, 0, SRCCOPY));
        // Mismatches are counted and checked once for each size. The large cases look at more than
        // eight million pixels, too many for a separate expectation each.
        int64_t wrong = 0;
        for (int y = 0; y < r.height; ++y) {
            // The source is bottom-up, the target top-down.
            const uint8_t* srow = sp + (r.height - 1 - y) * sstride;
            const uint8_t* trow = tp + y * tstride;
            for (int x = 0; x < tw; ++x) {
                const uint8_t* t = trow + 4 * x;
                // c is the column within the copied part. Below 0 or from width on, the pixel lies
                // outside it and all four filler bytes must still be there.
                const int c = x - r.target_x;
                if (c < 0 || c >= r.width) {
                    wrong += t[0] != 0xAB || t[1] != 0xAB || t[2] != 0xAB || t[3] != 0xAB;
                    continue;
                }
                const uint8_t* s = srow + 3 * (c + r.source_x);
                wrong += t[0] != s[0] || t[1] != s[1] || t[2] != s[2] || t[3] != 0;
            }
        }
        EXPECT_EQ(wrong, 0);
        SelectObject(sd, so);
        SelectObject(td, to);
        DeleteDC(sd);
        DeleteDC(td);
        DeleteObject(sb);
        DeleteObject(tb);
    }
}

// ---- DIB packing through ImageMagick --------------------------------------------------------------------

std::string run(const std::string& command) {
    // Collects the standard output of a shell command. The result is empty when the command cannot
    // be started, and the exit status is not reported, so callers check the length of what they
    // get. Bytes are appended by count, which keeps zero bytes in raw pixel data.
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

fs::path scratch(const std::string& name) {
    // The process id in the directory name keeps test processes that run at the same time from
    // overwriting each other's files. Names must still differ between the tests of one process.
    const fs::path dir = fs::temp_directory_path() / ("qvx_gdi_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir / name;
}

// A round trip: SetPixel draws the colours, GetDIBits packs them at each depth, a BMP file is put
// together around the result, and ImageMagick decodes it. Errors in row order, padding, byte order
// or colour table all show up as wrong colours.
TEST(GdiDibs, GetDIBitsAtEveryDepthReadsInImageMagick) {
    HDC screen = GetDC(nullptr);
    const int w = 6, h = 2;
    const COLORREF colours[w * h] = {RGB(0, 0, 0),     RGB(255, 255, 255), RGB(255, 0, 0),   RGB(0, 255, 0),
                                     RGB(0, 0, 255),   RGB(128, 128, 128), RGB(255, 255, 0), RGB(0, 255, 255),
                                     RGB(255, 0, 255), RGB(192, 192, 192), RGB(0, 0, 128),   RGB(128, 0, 0)};
    HBITMAP bm = CreateCompatibleBitmap(screen, w, h);
    HDC m = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(m, bm);
    for (int i = 0; i < w * h; ++i) SetPixel(m, i % w, i / w, colours[i]);
    // As in the other tests that call GetDIBits, the bitmap leaves the context first. The context
    // itself is still passed to the call.
    SelectObject(m, old);
    const COLORREF black = 0, white = RGB(255, 255, 255);
    struct depth_case {
        int bits;
        std::vector<COLORREF> want;
    };
    const std::vector<COLORREF> exact(colours, colours + w * h);
    // Reduced to 1 bit, by squared distance: red is 65,025 from black and 130,050 from white, so
    // it turns black, while yellow has the two the other way round. The grey of 128 is close,
    // 49,152 against 48,387, and turns white.
    const depth_case cases[] = {
        // Nearest of black and white.
        {1, {black, white, black, black, black, white, white, white, white, white, black, black}},
        // Every colour is one of the sixteen.
        {4, exact},
        {8, exact},
        {24, exact},
        {32, exact},
    };
    for (const depth_case& c : cases) {
        SCOPED_TRACE("bits " + std::to_string(c.bits));
        // The positive height asks for bottom-up rows, the usual order of a BMP file, so the bits
        // can be written out as they come.
        dib d(w, h, c.bits);
        const int stride = ((w * c.bits + 31) / 32) * 4;
        std::vector<uint8_t> bits(static_cast<size_t>(stride * h));
        ASSERT_EQ(GetDIBits(m, bm, 0, h, bits.data(), d.info(), DIB_RGB_COLORS), h);
        // Four bytes for each colour, 8 bytes at 1 bit and 1024 at 8 bits. GetDIBits has filled
        // this table in d, and it is written right behind the header. Deeper bitmaps have none.
        const uint32_t table_bytes = c.bits <= 8 ? (4u << c.bits) : 0;
        BITMAPFILEHEADER fh{};
        fh.bfType = 0x4D42;
        // The pixels follow the 14-byte file header, the 40-byte info header and the table: byte
        // 1078 at 8 bits, byte 54 at 24 bits.
        fh.bfOffBits = static_cast<DWORD>(sizeof(fh) + sizeof(BITMAPINFOHEADER) + table_bytes);
        fh.bfSize = fh.bfOffBits + static_cast<DWORD>(bits.size());
        const fs::path file = scratch("depth" + std::to_string(c.bits) + ".bmp");
        {
            // The stream lives in a block of its own, so the file is flushed and closed before
            // ImageMagick opens it.
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(&fh), sizeof(fh));
            out.write(reinterpret_cast<const char*>(d.header.data()), sizeof(BITMAPINFOHEADER) + table_bytes);
            out.write(reinterpret_cast<const char*>(bits.data()), static_cast<std::streamsize>(bits.size()));
        }
        const std::string rgb = run("convert '" + file.string() + "' -depth 8 rgb:- 2>/dev/null");
        // ImageMagick's error output is thrown away, so a failed conversion shows only as a wrong
        // length. The check also keeps the loop from reading past the string.
        ASSERT_EQ(rgb.size(), static_cast<size_t>(3 * w * h));
        for (int i = 0; i < w * h; ++i) {
            const auto* p = reinterpret_cast<const uint8_t*>(rgb.data()) + 3 * i;
            EXPECT_EQ(RGB(p[0], p[1], p[2]), c.want[static_cast<size_t>(i)]) << "pixel " << i;
        }
    }
    DeleteDC(m);
    DeleteObject(bm);
    ReleaseDC(nullptr, screen);
}

TEST(GdiDibs, HostileHeadersAreRefused) {
    HDC screen = GetDC(nullptr);
    struct header_case {
        const char* name;
        LONG width, height;
        WORD bits;
        DWORD colours_used;
    };
    // Each case breaks one rule. INT32_MIN has no positive counterpart in 32 bits, so it cannot
    // simply be negated. 65536 x 65536 pixels of 4 bytes would be 16 GiB. A 4-bit bitmap has 16
    // colours, one fewer than the last header claims.
    const header_case cases[] = {
        {"zero width", 0, 4, 24, 0},
        {"most negative height", 4, INT32_MIN, 24, 0},
        {"over the size limit", 65536, 65536, 32, 0},
        {"odd depth", 4, 4, 7, 0},
        {"more colours than the depth holds", 4, 4, 4, 17},
    };
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.name);
        dib d(c.width, c.height, c.bits);
        d.info()->bmiHeader.biClrUsed = c.colours_used;
        EXPECT_EQ(CreateDIBSection(screen, d.info(), DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
    }
    EXPECT_EQ(CreateBitmap(-1, 4, 1, 1, nullptr), nullptr);
    // 2^60 pixels: the product already overflows 32 bits, so the size has to be judged in wider
    // arithmetic before anything is allocated.
    EXPECT_EQ(CreateCompatibleBitmap(screen, 1 << 30, 1 << 30), nullptr);
    ReleaseDC(nullptr, screen);
}

TEST(GdiDibs, SectionsAliasTheCallersView) {
    HDC screen = GetDC(nullptr);
    dib d(3, -2, 24);
    // 64 bytes in front of the bitmap, then two rows of 12: three 24-bit pixels take 9 bytes,
    // padded to a multiple of 4.
    std::vector<uint8_t> view(64 + 12 * 2, 0);
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(screen, d.info(), DIB_RGB_COLORS, &bits, view.data(), 64);
    ASSERT_NE(bm, nullptr);
    // The returned pointer is the caller's memory plus the offset, not a copy.
    EXPECT_EQ(bits, view.data() + 64);
    HDC m = CreateCompatibleDC(screen);
    SelectObject(m, bm);
    SetPixel(m, 2, 1, RGB(1, 2, 3));
    // Top-down: row 1 starts 12 bytes in; blue, green, red.
    EXPECT_EQ(view[64 + 12 + 6], 3);
    EXPECT_EQ(view[64 + 12 + 7], 2);
    EXPECT_EQ(view[64 + 12 + 8], 1);
    DeleteDC(m);
    DeleteObject(bm);
    ReleaseDC(nullptr, screen);
}

// ---- stretching -------------------------------------------------------------------------------------------

TEST(GdiStretch, ColorOnColorEqualsImageMagickSample) {
    const int sw = 7, sh = 5;
    std::vector<uint8_t> rgb(static_cast<size_t>(3 * sw * sh));
    // There are 105 bytes and 37 shares no factor with 251, so every byte is different. A wrongly
    // chosen source pixel or swapped channel can therefore not go unnoticed.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 37 + 11) % 251);
    const fs::path in = scratch("stretch.ppm");
    {
        std::ofstream out(in, std::ios::binary);
        out << "P6\n" << sw << " " << sh << "\n255\n";
        out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    }
    // The source as a bottom-up 24-bit DIB.
    dib src(sw, sh, 24);
    // Seven pixels are 21 bytes, padded to 24.
    const int sstride = ((sw * 24 + 31) / 32) * 4;
    std::vector<uint8_t> sbits(static_cast<size_t>(sstride * sh));
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            for (int k = 0; k < 3; ++k)
                sbits[static_cast<size_t>((sh - 1 - y) * sstride + 3 * x + k)] =
                    rgb[static_cast<size_t>(3 * (y * sw + x) + 2 - k)];
    HDC screen = GetDC(nullptr);
    // The sizes stretch and shrink each axis in different combinations. The last one is the source
    // size, where every pixel must come through unchanged.
    const std::pair<int, int> sizes[] = {{11, 3}, {3, 9}, {17, 13}, {2, 2}, {7, 5}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        dib dst(w, -h, 24);
        void* dbits = nullptr;
        HBITMAP bm = CreateDIBSection(screen, dst.info(), DIB_RGB_COLORS, &dbits, nullptr, 0);
        HDC m = CreateCompatibleDC(screen);
        SelectObject(m, bm);
        // COLORONCOLOR takes one source pixel for each target pixel, as -sample does. A mode that
        // merges or averages pixels could not be compared with it.
        SetStretchBltMode(m, COLORONCOLOR);
        // The result counts source scan lines, so it is sh whatever the target height.
        ASSERT_EQ(StretchDIBits(m, 0, 0, w, h, 0, 0, sw, sh, sbits.data(), src.info(), DIB_RGB_COLORS, SRCCOPY), sh);
        // The exclamation mark makes ImageMagick take the size literally. Without it the aspect
        // ratio would be kept and the output would have another length.
        const std::string want = run("convert '" + in.string() + "' -sample " + std::to_string(w) + "x" +
                                     std::to_string(h) + "! -depth 8 rgb:- 2>/dev/null");
        ASSERT_EQ(want.size(), static_cast<size_t>(3 * w * h));
        const int dstride = ((w * 24 + 31) / 32) * 4;
        // The target is top-down like ImageMagick's output, so rows match directly. Within a pixel
        // 2 - k turns red, green, blue into the DIB's blue, green, red.
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k)
                    wrong += static_cast<uint8_t>(want[static_cast<size_t>(3 * (y * w + x) + k)]) !=
                             static_cast<uint8_t*>(dbits)[y * dstride + 3 * x + 2 - k];
        EXPECT_EQ(wrong, 0);
        DeleteDC(m);
        DeleteObject(bm);
    }
    ReleaseDC(nullptr, screen);
}

TEST(GdiStretch, NegativeExtentsMirror) {
    HDC screen = GetDC(nullptr);
    HBITMAP a = CreateCompatibleBitmap(screen, 3, 1), b = CreateCompatibleBitmap(screen, 3, 1);
    HDC da = CreateCompatibleDC(screen), db = CreateCompatibleDC(screen);
    SelectObject(da, a);
    SelectObject(db, b);
    const COLORREF c[3] = {RGB(1, 0, 0), RGB(2, 0, 0), RGB(3, 0, 0)};
    for (int i = 0; i < 3; ++i) SetPixel(db, i, 0, c[i]);
    SetStretchBltMode(da, COLORONCOLOR);
    // From x 2 leftwards the span covers columns 1, 0 and -1. Source pixels 0 and 1 land on 1 and
    // 0, and the third falls outside the bitmap and is clipped.
    ASSERT_TRUE(StretchBlt(da, 2, 0, -3, 1, db, 0, 0, 3, 1, SRCCOPY));
    // The destination's span runs from x 2 leftwards: x -1 .. 2 exclusive of the start.
    EXPECT_EQ(GetPixel(da, 1, 0), c[0]);
    EXPECT_EQ(GetPixel(da, 0, 0), c[1]);
    // Now the source is read backwards from x 2, that is columns 1, 0 and -1. Target column 2
    // would need source column -1, which does not exist, so only the first two columns are
    // checked.
    ASSERT_TRUE(StretchBlt(da, 0, 0, 3, 1, db, 2, 0, -3, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(da, 0, 0), c[1]);
    EXPECT_EQ(GetPixel(da, 1, 0), c[0]);
    DeleteDC(da);
    DeleteDC(db);
    DeleteObject(a);
    DeleteObject(b);
    ReleaseDC(nullptr, screen);
}

TEST(GdiStretch, HalftoneAveragesTheCoveredArea) {
    HDC screen = GetDC(nullptr);
    HBITMAP a = CreateCompatibleBitmap(screen, 1, 1), b = CreateCompatibleBitmap(screen, 2, 2);
    HDC da = CreateCompatibleDC(screen), db = CreateCompatibleDC(screen);
    SelectObject(da, a);
    SelectObject(db, b);
    SetPixel(db, 0, 0, RGB(0, 0, 0));
    SetPixel(db, 1, 0, RGB(200, 100, 40));
    SetPixel(db, 0, 1, RGB(100, 100, 40));
    SetPixel(db, 1, 1, RGB(100, 0, 0));
    // The whole 2x2 source falls on a single pixel, so each channel is the plain mean: red (0 +
    // 200 + 100 + 100) / 4 = 100, green 200 / 4 = 50, blue 80 / 4 = 20.
    SetStretchBltMode(da, HALFTONE);
    ASSERT_TRUE(StretchBlt(da, 0, 0, 1, 1, db, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(GetPixel(da, 0, 0), RGB(100, 50, 20));
    DeleteDC(da);
    DeleteDC(db);
    DeleteObject(a);
    DeleteObject(b);
    ReleaseDC(nullptr, screen);
}

// ---- coordinates --------------------------------------------------------------------------------------------

TEST(GdiMapping, LogicalToDevicePoints) {
    // The metric, English and twips modes depend on the screen's resolution, so the test sets 96
    // dpi itself instead of relying on an earlier test.
    platform::gdi::set_screen({1024, 768, 32, 96});
    struct map_case {
        const char* name;
        int mode;
        POINT window_org, viewport_org;
        SIZE window_ext, viewport_ext;
        POINT in, want;
    };
    // Window origin off, scale, viewport origin on. Text: 15 - 10 + 5 = 10. Low metric counts
    // tenths of a millimetre, so 254 are an inch, or 96 pixels, with y pointing up; 2 units are
    // 0.76 pixels and round to 1. Anisotropic: (110 - 10) * 300 / 100 + 5 = 305 and (220 - 20) *
    // -400 / 200 + 7 = -393. Isotropic would scale by 3 and 1.5, and takes 1.5 for both.
    const map_case cases[] = {
        {"text, origins", MM_TEXT, {10, 20}, {5, 7}, {0, 0}, {0, 0}, {15, 30}, {10, 17}},
        {"low metric: an inch", MM_LOMETRIC, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {254, 254}, {96, -96}},
        {"low metric rounds half away from zero", MM_LOMETRIC, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {2, 2}, {1, -1}},
        {"high english", MM_HIENGLISH, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1000, -500}, {96, 48}},
        {"twips", MM_TWIPS, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1440, 720}, {96, -48}},
        {"anisotropic", MM_ANISOTROPIC, {10, 20}, {5, 7}, {100, 200}, {300, -400}, {110, 220}, {305, -393}},
        {"isotropic keeps the smaller scale",
         MM_ISOTROPIC,
         {0, 0},
         {0, 0},
         {100, 100},
         {300, 150},
         {100, 100},
         {150, 150}},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    for (const map_case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one context. Passing through MM_TEXT gives each the same starting mode,
        // whatever the one before has set.
        SetMapMode(dc, MM_TEXT);
        SetMapMode(dc, c.mode);
        // A zero extent in the table means the mode's own extents stay. The window extent goes in
        // before the viewport extent, the order the isotropic mode needs to fit its scale.
        if (c.window_ext.cx) SetWindowExtEx(dc, c.window_ext.cx, c.window_ext.cy, nullptr);
        if (c.viewport_ext.cx) SetViewportExtEx(dc, c.viewport_ext.cx, c.viewport_ext.cy, nullptr);
        // The origins are set in every case, zeros included, so none carry over from the case
        // before.
        SetWindowOrgEx(dc, c.window_org.x, c.window_org.y, nullptr);
        SetViewportOrgEx(dc, c.viewport_org.x, c.viewport_org.y, nullptr);
        POINT p = c.in;
        ASSERT_TRUE(LPtoDP(dc, &p, 1));
        EXPECT_EQ(p.x, c.want.x);
        EXPECT_EQ(p.y, c.want.y);
    }
    DeleteDC(dc);
}

TEST(GdiMapping, ScreenFromTheSetterAndItsText) {
    platform::gdi::screen s;
    // The text reads width, height and depth joined by x, then @ and the dpi.
    EXPECT_TRUE(platform::gdi::parse_screen("800x600x8@120", &s));
    EXPECT_EQ(s.width, 800);
    EXPECT_EQ(s.bits, 8);
    EXPECT_EQ(s.dpi, 120);
    // In turn: no depth and dpi, a depth that does not exist, a zero width, text after the end,
    // and nothing at all.
    for (const char* bad : {"800x600", "800x600x7@96", "0x600x32@96", "800x600x32@96x", ""})
        EXPECT_FALSE(platform::gdi::parse_screen(bad, &s)) << bad;
    platform::gdi::set_screen({800, 600, 8, 120});
    // The context is made after the screen is set, so its capabilities describe the new screen.
    // The 8-bit depth gives a palette of 256 entries.
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 800);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 8);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 120);
    EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), 256);
    DeleteDC(dc);
    // An empty value brings back the default screen, 1024 x 768 at 32 bits and 96 dpi, which other
    // tests count on for their compatible bitmaps.
    platform::gdi::set_screen({});
    dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1024);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 768);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
    DeleteDC(dc);
    EXPECT_EQ(CreateDCA("WINSPOOL", nullptr, nullptr, nullptr), nullptr);
}

// ---- shapes, regions, objects ----------------------------------------------------------------------------------

TEST(GdiShapes, FillsExcludeRightAndBottomAndClipping) {
    HDC screen = GetDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(screen, 10, 10);
    HDC m = CreateCompatibleDC(screen);
    SelectObject(m, bm);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // Covers columns and rows 2 to 4. The pixels at 5 must keep the black of a new bitmap.
    RECT r{2, 2, 5, 5};
    FillRect(m, &r, red);
    EXPECT_EQ(GetPixel(m, 2, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(m, 4, 4), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(m, 5, 4), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(m, 4, 5), RGB(0, 0, 0));
    // A clip of two rectangles: drawing reaches only them.
    HRGN a = CreateRectRgn(0, 0, 2, 10), b = CreateRectRgn(8, 0, 10, 10), both = CreateRectRgn(0, 0, 0, 0);
    // CombineRgn writes into a region that already exists, so "both" is created empty first. Two
    // separate rectangles cannot be described by one, hence COMPLEXREGION.
    EXPECT_EQ(CombineRgn(both, a, b, RGN_OR), COMPLEXREGION);
    SelectClipRgn(m, both);
    RECT all{0, 0, 10, 10};
    FillRect(m, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(GetPixel(m, 1, 5), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(m, 9, 5), RGB(255, 255, 255));
    // A null region takes the clip away. The white fill covered the whole bitmap, so the red still
    // at (4, 4) shows that the clip held it back between columns 2 and 7.
    SelectClipRgn(m, nullptr);
    EXPECT_EQ(GetPixel(m, 4, 4), RGB(255, 0, 0));
    // Rectangle: pen outline on the box's inside edge, brush inside.
    HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    HGDIOBJ op = SelectObject(m, blue), ob = SelectObject(m, red);
    // The box ends before 9, so the outline lies on rows and columns 5 and 8 and the brush fills 6
    // and 7. Pixel (9, 9) is still white from the clipped fill.
    Rectangle(m, 5, 5, 9, 9);
    EXPECT_EQ(GetPixel(m, 5, 5), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(m, 8, 8), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(m, 7, 7), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(m, 9, 9), RGB(255, 255, 255));
    // An ellipse fills its middle and leaves the box's corners.
    Ellipse(m, 0, 0, 10, 10);
    EXPECT_EQ(GetPixel(m, 5, 5), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(m, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(m, 0, 5), RGB(0, 0, 255));
    // XOR pen twice restores the pixels.
    FillRect(m, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // XOR with the same value twice gives back the original, provided the second line covers the
    // same pixels as the first.
    SetROP2(m, R2_XORPEN);
    MoveToEx(m, 0, 9, nullptr);
    LineTo(m, 9, 9);
    EXPECT_EQ(GetPixel(m, 3, 9), RGB(255, 255, 0));  // white ^ blue
    // LineTo has moved the current position to the end of the line, so it must go back to the
    // start before the line can be repeated.
    MoveToEx(m, 0, 9, nullptr);
    LineTo(m, 9, 9);
    EXPECT_EQ(GetPixel(m, 3, 9), RGB(255, 255, 255));
    // The pen and brush are put out of the context here, otherwise the deletions below would be
    // refused for blue and red.
    SelectObject(m, op);
    SelectObject(m, ob);
    // Selected objects cannot be deleted; released ones can.
    EXPECT_FALSE(DeleteObject(bm));
    for (HGDIOBJ o : std::initializer_list<HGDIOBJ>{red, blue, a, b, both}) EXPECT_TRUE(DeleteObject(o));
    // Deleting the context releases the bitmap selected in it, which is why the same DeleteObject
    // call that failed above now succeeds.
    DeleteDC(m);
    EXPECT_TRUE(DeleteObject(bm));
    EXPECT_FALSE(DeleteObject(bm));  // a stale handle
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(platform::gdi::testing::live_object_count(), 0u);
}

TEST(GdiShapes, RegionCombinations) {
    HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6), r = CreateRectRgn(0, 0, 0, 0);
    struct combine_case {
        int mode;
        POINT inside, outside;
        int type;
    };
    // The squares share pixels 2 and 3 on both axes. AND leaves just that square, a simple region.
    // OR and XOR have a stepped outline and DIFF is an L shape, so each needs several rectangles.
    const combine_case cases[] = {
        {RGN_AND, {3, 3}, {1, 1}, SIMPLEREGION},
        {RGN_OR, {5, 5}, {5, 0}, COMPLEXREGION},
        {RGN_XOR, {1, 1}, {3, 3}, COMPLEXREGION},
        {RGN_DIFF, {1, 1}, {3, 3}, COMPLEXREGION},
    };
    for (const combine_case& c : cases) {
        SCOPED_TRACE(c.mode);
        // r is the target every time, and its earlier contents must be replaced, not added to.
        EXPECT_EQ(CombineRgn(r, a, b, c.mode), c.type);
        EXPECT_TRUE(PtInRegion(r, c.inside.x, c.inside.y));
        EXPECT_FALSE(PtInRegion(r, c.outside.x, c.outside.y));
    }
    RECT box;
    // The union spans 0 to 6 on both axes. The box has exclusive right and bottom edges like any
    // RECT.
    CombineRgn(r, a, b, RGN_OR);
    GetRgnBox(r, &box);
    EXPECT_EQ(box.right, 6);
    EXPECT_EQ(box.bottom, 6);
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(r);
}

TEST(GdiShapes, PalettesAreBookkeepingOnTrueColour) {
    platform::gdi::set_screen({});
    // LOGPALETTE already contains one entry, so room for two more makes three.
    std::vector<uint8_t> block(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 3;
    lp->palPalEntry[0] = {0, 0, 0, 0};
    reinterpret_cast<PALETTEENTRY*>(lp->palPalEntry)[1] = {250, 0, 0, 0};
    reinterpret_cast<PALETTEENTRY*>(lp->palPalEntry)[2] = {0, 0, 250, 0};
    HPALETTE p = CreatePalette(lp);
    HDC dc = GetDC(nullptr);
    HPALETTE old = SelectPalette(dc, p, 0);
    // A true-colour screen has no palette to load, so realising changes no entries and reports 0.
    EXPECT_EQ(RealizePalette(dc), 0u);
    // Entry 1, (250, 0, 0), is at a squared distance of 2700, while black is above 40,000.
    // PALETTEENTRY starts with red, unlike RGBQUAD, which starts with blue.
    EXPECT_EQ(GetNearestPaletteIndex(p, RGB(200, 10, 10)), 1u);
    // With no buffer the call only reports how many entries the palette has.
    EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 3u);
    // The old palette goes back in before p is deleted, so that no context still holds it.
    SelectPalette(dc, old, 0);
    ReleaseDC(nullptr, dc);
    EXPECT_TRUE(DeleteObject(p));
}

// On an indexed screen a compatible bitmap has the screen's depth and holds indices into the
// palette realised in its context: colours of that palette that the default table lacks come
// back exactly through GetDIBits, and realising the stock palette leaves them alone.
TEST(GdiShapes, IndexedScreenBitmapsHoldTheRealisedPalette) {
    for (const int bits : {8, 4}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit screen");
        platform::gdi::set_screen({64, 48, bits, 96});
        const int n = 1 << bits;
        std::vector<uint8_t> block(sizeof(LOGPALETTE) + n * sizeof(PALETTEENTRY));
        auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
        lp->palVersion = 0x300;
        lp->palNumEntries = static_cast<WORD>(n);
        auto* entries = reinterpret_cast<PALETTEENTRY*>(lp->palPalEntry);
        // The red values step by 3 modulo 256, and since 3 is odd no two of up to 256 entries
        // share one. Each colour therefore belongs to exactly one index.
        for (int i = 0; i < n; ++i)
            entries[i] = {static_cast<BYTE>(13 + 3 * i), static_cast<BYTE>(77 + (i * 7) % 101),
                          static_cast<BYTE>(201 - (i * 5) % 150), 0};
        HPALETTE p = CreatePalette(lp);
        HDC screen = GetDC(nullptr);
        HBITMAP bm = CreateCompatibleBitmap(screen, 8, 2);
        BITMAP info{};
        ASSERT_EQ(GetObjectA(bm, sizeof info, &info), static_cast<int>(sizeof info));
        EXPECT_EQ(info.bmBitsPixel, bits);
        HDC m = CreateCompatibleDC(screen);
        HGDIOBJ old_bm = SelectObject(m, bm);
        // The palette must be selected and realised before the drawing, because the colours of the
        // DIB are matched to the palette realised at that moment. All n entries go in.
        HPALETTE old = SelectPalette(m, p, 0);
        EXPECT_EQ(RealizePalette(m), static_cast<UINT>(n));
        // A 24-bit DIB of palette colours painted in.
        std::vector<uint8_t> rgb(24 * 2, 0);
        // 16 pixels in two rows of 24 bytes, which need no padding, so they can be filled as one
        // run. Steps of 5 reach all sixteen entries of the 4-bit palette; on 8 bits they pick
        // entries 0 to 75.
        for (int x = 0; x < 16; ++x) {
            const PALETTEENTRY& e = entries[(x * 5) % n];
            rgb[3 * x] = e.peBlue, rgb[3 * x + 1] = e.peGreen, rgb[3 * x + 2] = e.peRed;
        }
        BITMAPINFO in{};
        in.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, -2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        ASSERT_EQ(StretchDIBits(m, 0, 0, 8, 2, 0, 0, 8, 2, rgb.data(), &in, DIB_RGB_COLORS, SRCCOPY), 2);
        SelectPalette(m, old, 0);
        EXPECT_EQ(RealizePalette(m), 0u) << "the stock palette's colours are always there";
        std::vector<uint8_t> out(24 * 2, 0);
        BITMAPINFO back{};
        back.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, -2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        // The bitmap leaves the context, and the stock palette has been realised by now. The
        // indices in it must still translate through the colours that were loaded earlier.
        SelectObject(m, old_bm);
        ASSERT_EQ(GetDIBits(m, bm, 0, 2, out.data(), &back, DIB_RGB_COLORS), 2);
        EXPECT_EQ(out, rgb);
        PALETTEENTRY sys[256];
        // 256 entries are asked for, but only as many as the screen has are returned, 16 on the
        // 4-bit screen. The last one still carries p's red after the stock palette was realised.
        ASSERT_EQ(GetSystemPaletteEntries(screen, 0, 256, sys), static_cast<UINT>(n));
        EXPECT_EQ(sys[n - 1].peRed, entries[n - 1].peRed);
        DeleteDC(m);
        DeleteObject(bm);
        ReleaseDC(nullptr, screen);
        DeleteObject(p);
    }
    // The indexed screen would otherwise stay set for the tests that follow.
    platform::gdi::set_screen({});
}

TEST(GdiShapes, SavePngWritesTheContextsPixels) {
    HDC screen = GetDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(screen, 3, 2);
    HDC m = CreateCompatibleDC(screen);
    SelectObject(m, bm);
    // The last pixel of the bitmap: (1 * 3 + 2) * 3 = 15 is where its three bytes begin in the
    // decoded image, which has 18 in all.
    SetPixel(m, 2, 1, RGB(10, 20, 30));
    const fs::path file = scratch("saved.png");
    ASSERT_TRUE(platform::gdi::testing::save_png(m, file.string()));
    const std::string rgb = run("convert '" + file.string() + "' -depth 8 rgb:- 2>/dev/null");
    ASSERT_EQ(rgb.size(), 18u);
    EXPECT_EQ(static_cast<uint8_t>(rgb[15]), 10);
    EXPECT_EQ(static_cast<uint8_t>(rgb[16]), 20);
    EXPECT_EQ(static_cast<uint8_t>(rgb[17]), 30);
    DeleteDC(m);
    DeleteObject(bm);
    ReleaseDC(nullptr, screen);
}

// Fixed map modes of a printer context count in the printer's dots, not the screen's.
TEST(GdiPrinter, FixedMapModesUseThePrintersResolution) {
    // 254 tenths of a millimetre and 1440 twips are both an inch, so each must give exactly dpi
    // dots, and 127 units half of that: 150, 127 and 36. The y axis points up in these modes, so
    // its sign flips.
    for (const int dpi : {300, 254, 72}) {
        HDC p = platform::gdi::testing::create_printer_dc(40, 20, dpi, [](HDC, int) {});
        ASSERT_NE(p, nullptr);
        SetMapMode(p, MM_LOMETRIC);
        POINT inch[2] = {{254, 254}, {127, 0}};
        ASSERT_TRUE(LPtoDP(p, inch, 2));
        EXPECT_EQ(inch[0].x, dpi) << dpi;
        EXPECT_EQ(inch[0].y, -dpi) << dpi;
        EXPECT_EQ(inch[1].x, dpi / 2) << dpi;
        SetMapMode(p, MM_TWIPS);
        POINT twips[1] = {{1440, -1440}};
        ASSERT_TRUE(LPtoDP(p, twips, 1));
        EXPECT_EQ(twips[0].x, dpi) << dpi;
        EXPECT_EQ(twips[0].y, dpi) << dpi;
        DeleteDC(p);
    }
}

// A test printer: its capabilities name a printer page; each ended page reaches the sink with what
// was drawn on it (read back by ImageMagick) and the next page starts white.
TEST(GdiPrinter, PagesReachTheSinkAndStartWhite) {
    std::vector<std::string> files;
    // The sink runs when a page ends and can still read the page through the context it is given.
    // It holds files by reference, so the vector has to outlive the printer context.
    HDC p = platform::gdi::testing::create_printer_dc(40, 20, 300, [&](HDC dc, int page) {
        files.push_back(scratch("page" + std::to_string(page) + ".png").string());
        EXPECT_TRUE(platform::gdi::testing::save_png(dc, files.back()));
    });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GetDeviceCaps(p, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(GetDeviceCaps(p, HORZRES), 40);
    EXPECT_EQ(GetDeviceCaps(p, VERTRES), 20);
    EXPECT_EQ(GetDeviceCaps(p, LOGPIXELSX), 300);
    EXPECT_EQ(GetDeviceCaps(p, HORZSIZE), 3);  // 40 pixels at 300 dpi: 3.4 mm
    // The calls must come in the order StartDoc, StartPage, EndPage, EndDoc. Starting a page too
    // early or ending one that is not open gives SP_ERROR and, as the two files counted below
    // show, no extra page.
    EXPECT_EQ(StartPage(p), SP_ERROR) << "a page outside a document";
    const DOCINFOA doc{sizeof(DOCINFOA), "test", nullptr, nullptr, 0};
    ASSERT_GT(StartDocA(p, &doc), 0);
    ASSERT_GT(StartPage(p), 0);
    SetPixel(p, 39, 19, RGB(10, 20, 30));
    ASSERT_GT(EndPage(p), 0);
    ASSERT_GT(StartPage(p), 0);
    SetPixel(p, 0, 0, RGB(200, 100, 50));
    ASSERT_GT(EndPage(p), 0);
    EXPECT_EQ(EndPage(p), SP_ERROR) << "no page is open";
    ASSERT_GT(EndDoc(p), 0);
    ASSERT_EQ(files.size(), 2u);
    const std::string first = run("convert '" + files[0] + "' -depth 8 rgb:- 2>/dev/null");
    const std::string second = run("convert '" + files[1] + "' -depth 8 rgb:- 2>/dev/null");
    ASSERT_EQ(first.size(), 40u * 20 * 3);
    ASSERT_EQ(second.size(), first.size());
    // Offset 2397, the bottom right pixel drawn on the first page only. On the second page it must
    // be white again.
    const size_t last = (19 * 40 + 39) * 3;
    EXPECT_EQ(static_cast<uint8_t>(first[last]), 10);
    EXPECT_EQ(static_cast<uint8_t>(first[last + 2]), 30);
    EXPECT_EQ(static_cast<uint8_t>(first[0]), 255) << "a page starts white";
    EXPECT_EQ(static_cast<uint8_t>(second[0]), 200);
    EXPECT_EQ(static_cast<uint8_t>(second[last]), 255) << "the first page's pixel was cleared";
    EXPECT_TRUE(DeleteDC(p));
    // A resolution of zero and a page too large to allocate give no context. The null sink is not
    // what is tested here.
    EXPECT_EQ(platform::gdi::testing::create_printer_dc(40, 20, 0, nullptr), nullptr);
    EXPECT_EQ(platform::gdi::testing::create_printer_dc(1 << 30, 1 << 30, 300, nullptr), nullptr);
}

}  // namespace

namespace {

// A run-length coded DIB (ImageMagick's RLE8 BMP, its codes' size in biSizeImage) is drawn as
// ImageMagick decodes it; a header whose rows the codes could never fill is refused.
TEST(GdiStretch, RunLengthCodedDibsDrawAsImageMagickDecodesThem) {
    const fs::path bmp = scratch("rle8.bmp");
    const int w = 23, h = 9;
    // The fixed seed makes the random picture repeatable. 16 colours with a palette let
    // ImageMagick store it run-length coded, and unlike in run the exit status is checked.
    ASSERT_EQ(std::system(("convert -seed 3 -size 23x9 plasma:fractal -colors 16 -type Palette -compress RLE bmp3:'" +
                           bmp.string() + "'")
                              .c_str()),
              0);
    std::ifstream in(bmp, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 54u);
    uint32_t offset = 0;
    // The file header keeps the start of the pixel data at byte 10. That is not a multiple of 4,
    // so the value is copied out instead of read through a pointer.
    std::memcpy(&offset, file.data() + 10, 4);
    ASSERT_LT(offset, file.size());
    // Everything between the 14-byte file header and the pixel data, that is the info header with
    // its colour table, which is the form StretchDIBits takes.
    std::vector<uint8_t> info(file.begin() + 14, file.begin() + offset);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    // Makes sure that ImageMagick really wrote run-length codes. With plain pixels the test would
    // pass without touching the decoder.
    ASSERT_EQ(header->biCompression, BI_RLE8);
    const std::vector<uint8_t> codes(file.begin() + offset, file.end());
    ASSERT_EQ(header->biSizeImage, codes.size());
    HDC screen = GetDC(nullptr);
    dib dst(w, -h, 24);
    void* dbits = nullptr;
    HBITMAP bm = CreateDIBSection(screen, dst.info(), DIB_RGB_COLORS, &dbits, nullptr, 0);
    HDC m = CreateCompatibleDC(screen);
    SelectObject(m, bm);
    ASSERT_EQ(StretchDIBits(m, 0, 0, w, h, 0, 0, w, h, codes.data(), reinterpret_cast<BITMAPINFO*>(info.data()),
                            DIB_RGB_COLORS, SRCCOPY),
              h);
    const std::string want = run("convert '" + bmp.string() + "' -depth 8 rgb:- 2>/dev/null");
    ASSERT_EQ(want.size(), static_cast<size_t>(3 * w * h));
    const int stride = ((w * 24 + 31) / 32) * 4;
    // The drawing keeps the size of the source, so each pixel must equal ImageMagick's. Only the
    // order of the three channels differs.
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                wrong += static_cast<const uint8_t*>(dbits)[y * stride + 3 * x + 2 - k] !=
                         static_cast<uint8_t>(want[static_cast<size_t>(3 * (y * w + x) + k)]);
    EXPECT_EQ(wrong, 0);
    // The same codes under a header of 60,000 x 60,000 pixels: far more than they could fill.
    header->biWidth = header->biHeight = 60000;
    // header points into info, so the changed size reaches this call. One code of two bytes fills
    // at most 255 pixels, so 3,600,000,000 pixels would need some 28 million bytes of codes. The
    // call has to answer 0 lines before it allocates such a bitmap.
    EXPECT_EQ(StretchDIBits(m, 0, 0, w, h, 0, 0, w, h, codes.data(), reinterpret_cast<BITMAPINFO*>(info.data()),
                            DIB_RGB_COLORS, SRCCOPY),
              0);
    DeleteDC(m);
    DeleteObject(bm);
    ReleaseDC(nullptr, screen);
}

}  // namespace
