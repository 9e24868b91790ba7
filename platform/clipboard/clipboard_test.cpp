/*
 * Drives the clipboard through its Win32 calls and checks ownership, conversion and refusal. The
 * store is shared by the whole process, so a fixture resets it around each test, and block counts
 * are compared with a starting value. Handles given to the clipboard are not freed by the tests;
 * emptying or resetting does that. Pixels with distinct colour values show a swapped channel or a
 * flipped row.
 */
#include "platform/clipboard/clipboard.h"

#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/common/win_last_error.h"
#include "platform/gdi/testing.h"

using namespace win;

namespace {

// Resetting on both sides keeps a test that stops at a failed ASSERT from leaving the clipboard
// open for the next one.
class Clipboard : public ::testing::Test {
protected:
    void SetUp() override { win::testing::reset(); }
    void TearDown() override { win::testing::reset(); }
};

// A packed 24-bit DIB of w x h whose pixel (x, y from the bottom) is {x, y, x + y} (blue, green, red).
HGLOBAL dib_make(int w, int h) {
    // Pads the row to 4 bytes: 5 pixels take 15 bytes and become 16, so a 5 x 3 block holds 40 +
    // 48 = 88 bytes.
    const int stride = (w * 3 + 3) & ~3;
    HGLOBAL block = GlobalAlloc(GHND, 40 + static_cast<SIZE_T>(stride * h));
    auto* p = static_cast<uint8_t*>(GlobalLock(block));
    // The positive height means rows are stored from the bottom up, which is why y counts from the
    // bottom.
    const BITMAPINFOHEADER header{40, w, h, 1, 24, 0, static_cast<DWORD>(stride * h), 0, 0, 0, 0};
    std::memcpy(p, &header, 40);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = p + 40 + y * stride + x * 3;
            q[0] = static_cast<uint8_t>(x), q[1] = static_cast<uint8_t>(y), q[2] = static_cast<uint8_t>(x + y);
        }
    GlobalUnlock(block);
    return block;
}

}  // namespace

TEST_F(Clipboard, DibRoundTripAndBitmapSynthesisBothWays) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL dib = dib_make(5, 3);
    // The bytes are copied while the block is still the test's own, to compare after the clipboard
    // has taken it over.
    std::vector<uint8_t> bytes(GlobalSize(dib));
    std::memcpy(bytes.data(), GlobalLock(dib), bytes.size());
    GlobalUnlock(dib);
    ASSERT_EQ(SetClipboardData(CF_DIB, dib), dib);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_ENHMETAFILE));

    ASSERT_TRUE(OpenClipboard(nullptr));
    HGLOBAL got = static_cast<HGLOBAL>(GetClipboardData(CF_DIB));
    // The very handle comes back, not a copy.
    ASSERT_EQ(got, dib);
    EXPECT_EQ(std::memcmp(GlobalLock(got), bytes.data(), bytes.size()), 0);
    GlobalUnlock(got);
    // The bitmap made from the DIB has its pixels.
    HBITMAP bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    ASSERT_NE(GetObjectA(bitmap, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 5);
    EXPECT_EQ(info.bmHeight, 3);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The top row is the DIB's row y = 2, so x = 4 holds blue 4, green 2 and red 4 + 2 = 6.
    EXPECT_EQ(GetPixel(memory, 4, 0), RGB(4 + 2, 2, 4)) << "row 0 from the top is the DIB's last row";
    // The bitmap is deselected but not deleted: it belongs to the clipboard, which drops it at the
    // next EmptyClipboard.
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    ASSERT_TRUE(CloseClipboard());

    // A bitmap on its own gives a DIB with the same pixels.
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Removes the first DIB, so the CF_DIB read below has to be converted from the bitmap.
    ASSERT_TRUE(EmptyClipboard());
    HDC display = GetDC(nullptr);
    HBITMAP fresh = CreateCompatibleBitmap(display, 4, 2);
    ReleaseDC(nullptr, display);
    HDC m2 = CreateCompatibleDC(nullptr);
    HGDIOBJ o2 = SelectObject(m2, fresh);
    SetPixel(m2, 1, 0, RGB(10, 20, 30));
    // Taken out of the DC before the handover, because the clipboard will delete the bitmap
    // itself.
    SelectObject(m2, o2);
    DeleteDC(m2);
    ASSERT_EQ(SetClipboardData(CF_BITMAP, fresh), fresh);
    HGLOBAL made = static_cast<HGLOBAL>(GetClipboardData(CF_DIB));
    ASSERT_NE(made, nullptr);
    const auto* p = static_cast<const uint8_t*>(GlobalLock(made));
    BITMAPINFOHEADER h;
    std::memcpy(&h, p, 40);
    EXPECT_EQ(h.biWidth, 4);
    EXPECT_EQ(h.biHeight, 2);
    // The depth follows the display's bitmap, so the offsets are computed: the pixel is at 40 + 12
    // + 3 = 55 for 24 bits and at 40 + 16 + 4 = 60 for 32.
    const int bpp = h.biBitCount / 8, stride = ((4 * h.biBitCount + 31) / 32) * 4;
    const uint8_t* px = p + 40 + 1 * stride + 1 * bpp;  // top row is the last stored row
    EXPECT_EQ(px[0], 30);
    EXPECT_EQ(px[1], 20);
    EXPECT_EQ(px[2], 10);
    GlobalUnlock(made);
    ASSERT_TRUE(CloseClipboard());
}

TEST_F(Clipboard, OneOpenerAtATimeAndTheOtherOwnerSwitch) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    bool other_thread_opened = true;
    // The owner is null on both threads, so the refusal can come only from the thread id. The flag
    // starts as true, so it must be written for the test to pass.
    std::thread([&] { other_thread_opened = OpenClipboard(nullptr) != 0; }).join();
    EXPECT_FALSE(other_thread_opened);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard()) << "closing twice fails";
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);

    win::testing::hold_by_other_owner(true);
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    win::testing::hold_by_other_owner(false);
    EXPECT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(CloseClipboard());

    // Nothing is set or read while closed.
    HGLOBAL block = GlobalAlloc(GHND, 8);
    EXPECT_EQ(SetClipboardData(CF_DIB, block), nullptr);
    EXPECT_EQ(GetClipboardData(CF_DIB), nullptr);
    // A null result shows that the refused SetClipboardData left the block alive and with the
    // caller.
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST_F(Clipboard, GlobalBlocksCountLocksAndRegisteredNamesAreStable) {
    // The count covers the whole process, so the end is compared with this value and not with
    // zero.
    const size_t before = win::testing::live_global_blocks();
    HGLOBAL block = GlobalAlloc(GHND, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 16u);
    void* a = GlobalLock(block);
    void* b = GlobalLock(block);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(GlobalUnlock(block)) << "still locked once";
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_FALSE(GlobalUnlock(block)) << "not locked";
    EXPECT_EQ(GlobalFree(block), nullptr);
    // The handle is only compared with the live set, so passing a freed one reads no freed memory;
    // it comes back unchanged to signal failure.
    EXPECT_EQ(GlobalFree(block), block) << "a dead block";
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(win::testing::live_global_blocks(), before);

    const UINT id = RegisterClipboardFormatA("Pixorra NRA");
    EXPECT_GE(id, 0xC000u);
    // The same name in another case must find the same id.
    EXPECT_EQ(RegisterClipboardFormatA("pixorra nra"), id);
    EXPECT_NE(RegisterClipboardFormatA("Another"), id);
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);

    // Emptying frees what the clipboard held.
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    // Covers a registered format, which is freed as a global block just like the DIB set next.
    ASSERT_NE(SetClipboardData(id, GlobalAlloc(GHND, 4)), nullptr);
    ASSERT_NE(SetClipboardData(CF_DIB, dib_make(2, 2)), nullptr);
    EXPECT_EQ(CountClipboardFormats(), 2);
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(CountClipboardFormats(), 0);
    ASSERT_TRUE(CloseClipboard());
    // Both blocks were freed by EmptyClipboard itself, before the fixture's reset could do it.
    EXPECT_EQ(win::testing::live_global_blocks(), before);
}
