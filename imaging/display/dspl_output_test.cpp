// Device output through the GDI and USER stand-ins, against ImageMagick: display buffers of every
// depth painted in the eight orientations, in a memory context and in a window with scroll bars,
// directly and through the off-screen bitmap; masked painting probed pixel by pixel.
#include "dspl_output.h"

#include <pxcore/pximage.h>
#include <pxcore/pxsettings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "dspl_format.h"
#include "platform/gdi/testing.h"
#include "runtime/kr_err.h"

using namespace win;

namespace {

// Stderr is folded into the result because ImageMagick's compare prints its metric there. The
// redirect binds to the last command of an "a && b" line only. The exit status is dropped: a
// failed command shows as an error text or an empty string, so callers must check the text itself.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
    return out;
}

// Per process: the release and sanitizer suites, and other checkouts' runs, share the temporary
// folder and the same test names.
std::string scratch(const std::string& name) {
    return ::testing::TempDir() + "dspl_" + std::to_string(getpid()) + "_" + name;
}

// The pictures: ImageMagick's built-in ones, as 8-bit RGB rows top-down.
struct picture {
    // An empty rgb marks a picture that could not be made; width and height may be set all the
    // same, so test rgb. Otherwise it holds width * height * 3 bytes without row padding.
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

picture builtin(const std::string& name) {
    picture r;
    // The test cases run as processes of their own, side by side: each reads its own copy.
    const std::string path = scratch(name + std::to_string(getpid()) + ".rgb");
    // One shell line writes the raw pixels and prints the size, which the raw format doesn't
    // carry. The && keeps identify from running after a failed convert, so nothing parses and the
    // picture comes back empty.
    if (std::sscanf(
            run("convert " + name + ": -depth 8 rgb:" + path + " && identify -format '%w %h' " + name + ":").c_str(),
            "%d %d", &r.width, &r.height) != 2)
        return r;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return r;
    r.rgb.resize(static_cast<size_t>(r.width) * r.height * 3);
    // A short read would leave a half-filled picture that looks valid; clearing the pixels turns
    // it into the failure mark described by an empty rgb.
    if (std::fread(r.rgb.data(), 1, r.rgb.size(), f) != r.rgb.size()) r.rgb.clear();
    std::fclose(f);
    std::remove(path.c_str());
    return r;
}

picture rose() {
    // The static runs convert once per process, and a failed result is kept just the same, so a
    // missing ImageMagick costs one attempt. Callers get a copy they may change.
    static const picture p = builtin("rose");
    return p;
}

picture logo() {
    static const picture p = builtin("logo");
    return p;
}

// A display buffer of the depth holding the picture: 24 bits as it is, 8 and 4 bits as grey
// levels through a grey palette, 1 bit thresholded through {black, white}. The reference PPM is
// what the buffer shows.
PXDsplBuffer* buffer_of(const picture& pic, int bits, const std::string& reference) {
    // 24 bits gives 0 levels and an empty palette; the other depths give 2, 16 or 256 grey levels.
    const int levels = bits == 24 ? 0 : 1 << bits;
    std::vector<uint8_t> palette(4 * static_cast<size_t>(levels));
    for (int i = 0; i < levels; ++i) {
        // Spreads the levels evenly over 0 to 255: at 4 bits level 4 becomes 4 * 255 / 15 = 68, at
        // 1 bit the two levels are 0 and 255. All three colour bytes are equal, so their order
        // doesn't matter, and the fourth byte of an entry stays 0.
        const auto v = static_cast<uint8_t>(i * 255 / (levels - 1));
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = v;
    }
    PXDsplBuffer* b = nullptr;
    // A null return means that creating or mapping failed, and no reference file is written then.
    // On success the caller owns the buffer and deletes it with ORb_dspl_buffer_delete.
    if (ORb_dspl_buffer_create(pic.width, pic.height, 0, static_cast<uint16_t>(bits), 0, nullptr, 0, 0, levels,
                               palette.data(), nullptr, &b) != 0 ||
        std_buffer_pixels_map(b) != 0)
        return nullptr;
    const int64_t stride = dspl_row_stride_get(pic.width, bits);
    FILE* ppm = std::fopen(reference.c_str(), "wb");
    std::fprintf(ppm, "P6\n%d %d\n255\n", pic.width, pic.height);
    for (int r = 0; r < pic.height; ++r) {
        // The buffer is bottom-up and the picture top-down: in a picture 46 rows high, row 0 goes
        // to buffer row 45.
        uint8_t* row = b->pixels + (pic.height - 1 - r) * stride;
        for (int c = 0; c < pic.width; ++c) {
            const uint8_t* px = &pic.rgb[3 * (static_cast<size_t>(r) * pic.width + c)];
            uint8_t shown[3];
            if (bits == 24) {
                // The buffer stores blue, green, red, the picture red, green, blue, so the outer
                // two bytes trade places.
                row[3 * c] = px[2], row[3 * c + 1] = px[1], row[3 * c + 2] = px[0];
                std::memcpy(shown, px, 3);
            } else {
                // The weights add up to 1000, so the result stays within 0 to 255. The pixel (200,
                // 20, 10) gives 72680 / 1000 = 72.
                const int grey = (px[0] * 299 + px[1] * 587 + px[2] * 114) / 1000;
                // Grey 72 becomes index 72 * 15 / 255 = 4 at 4 bits, and 0 at 1 bit because it is
                // below 128. Both divisions round down.
                const int index = bits == 1 ? (grey >= 128) : grey * (levels - 1) / 255;
                if (bits == 8) row[c] = static_cast<uint8_t>(index);
                // The even column takes the high half of the byte: column 3 lands in the low half
                // of byte 1. ORing here and at 1 bit counts on freshly mapped pixels being zero.
                if (bits == 4) row[c >> 1] |= static_cast<uint8_t>(index << ((c & 1) ? 0 : 4));
                // The leftmost pixel is the highest bit: column 10 is bit 5 of byte 1.
                if (bits == 1) row[c >> 3] |= static_cast<uint8_t>(index << (7 - (c & 7)));
                // The reference gets the palette's grey, not the picture's colour: grey 72 at 4
                // bits is written as 68. The loss of the lower depth is thus in both pictures, and
                // the comparison can ask for exact equality.
                shown[0] = shown[1] = shown[2] = palette[4 * index];
            }
            std::fwrite(shown, 1, 3, ppm);
        }
    }
    std::fclose(ppm);
    return b;
}

// Indexed by orientation as in the EXIF tag: 1 is upright, 2 to 4 keep the picture's size, 5 to 8
// swap width and height. Slot 0 only fills the table. The index isn't checked, so callers must
// stay within 0 to 8.
const char* magick_op(int orientation) {
    static const char* ops[] = {"",           "",           "-flop",       "-rotate 180", "-flip",
                                "-transpose", "-rotate 90", "-transverse", "-rotate 270"};
    return ops[orientation];
}

// AE counts the pixels that differ, so equal pictures give the text "0". A missing file or an
// error yields a message instead, which fails a comparison with "0" as well. null: discards the
// difference image.
std::string differing_pixels(const std::string& a, const std::string& b) {
    return run("compare -metric AE '" + a + "' '" + b + "' null:");
}

// Paints the buffer at the origin of a memory context of the oriented size; saved as PNG.
void paint_to_memory(PXDsplBuffer* b, int orientation, const std::string& png) {
    // Orientations 5 to 8 turn the picture on its side: a 70 x 46 buffer needs a 46 x 70 bitmap.
    const bool swap = orientation >= 5;
    const int w = swap ? b->rows : b->width, h = swap ? b->width : b->rows;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    // Made compatible with the screen and not with mem: a new memory context holds a 1 x 1
    // monochrome bitmap, and a bitmap compatible with that would be monochrome too.
    HBITMAP bm = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bm);
    PXDsplGroup group;
    EXPECT_EQ(OS_dspl_buffer_paint(&group, nullptr, mem, nullptr, 0, 0, w, h, b, orientation, 0, nullptr, 0, SRCCOPY),
              0);
    EXPECT_TRUE(platform::gdi::testing::save_png(mem, png));
    // The old bitmap goes back first, since GDI doesn't delete a bitmap that is still selected
    // into a context. The PNG has to be saved before this point.
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

LRESULT plain_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// The window class is registered once for the suite. Each case starts with a cleared error record,
// which the closing KR_error_check tests depend on, and is skipped when the reference pictures
// can't be made.
class DsplOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = plain_procedure;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QVXDisplayOutputTest";
        RegisterClassA(&wc);
    }
    void SetUp() override {
        KR_error_clear();
        if (rose().rgb.empty()) GTEST_SKIP() << "ImageMagick's convert is needed for the reference pictures";
    }
    // w and h are the outer size. The two scroll bars take a 17-pixel strip each, so window(137,
    // 107) has a client area of 120 x 90. The caller destroys the window.
    HWND window(int w, int h) {
        return CreateWindowExA(0, "QVXDisplayOutputTest", "", WS_HSCROLL | WS_VSCROLL, 0, 0, w, h, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    }
};

// Covers 2 pictures x 4 depths x 8 orientations. Each buffer is painted into memory and compared
// with ImageMagick's own turn of the reference, then painted into a window and compared with the
// memory result, so a failure tells which of the two paths went wrong.
TEST_F(DsplOutput, EveryDepthAndOrientationMatchesImageMagick) {
    for (const picture& pic : {rose(), logo()}) {
        ASSERT_FALSE(pic.rgb.empty());
        for (int bits : {1, 4, 8, 24}) {
            // The name carries the depth but not the picture, so the file has to be finished with
            // before the next picture reaches the same depth; it is removed at the end of the
            // depth's pass.
            const std::string ref = scratch("src" + std::to_string(bits) + ".ppm");
            PXDsplBuffer* b = buffer_of(pic, bits, ref);
            ASSERT_NE(b, nullptr) << bits;
            for (int o = 1; o <= 8; ++o) {
                const std::string tag = std::to_string(bits) + "_" + std::to_string(o);
                const std::string ours = scratch("mem" + tag + ".png"), theirs = scratch("ref" + tag + ".png");
                paint_to_memory(b, o, ours);
                // Turns the reference PPM, which already holds the reduced greys, so the expected
                // file differs from the buffer in orientation only.
                run(std::string("convert '") + ref + "' " + magick_op(o) + " '" + theirs + "'");
                EXPECT_EQ(differing_pixels(ours, theirs), "0")
                    << pic.width << " wide, " << bits << " bits, orientation " << o;
                // The same buffer in a window with both scroll bars, at the client origin.
                const bool swap = o >= 5;
                const int w = swap ? pic.height : pic.width, h = swap ? pic.width : pic.height;
                // The extra 40 and 30 pixels outweigh the 17 taken by each bar, leaving 23 spare
                // columns and 13 spare rows: no part of the picture is hidden under a bar.
                HWND hwnd = window(w + 40, h + 30);
                ASSERT_NE(hwnd, nullptr);
                HDC dc = GetDC(hwnd);
                PXDsplGroup group;
                EXPECT_EQ(OS_dspl_buffer_paint(&group, hwnd, dc, nullptr, 0, 0, w, h, b, o, 0, nullptr, 0, SRCCOPY), 0);
                ReleaseDC(hwnd, dc);
                const std::string shot = scratch("win" + tag + ".png"), crop = scratch("crop" + tag + ".png");
                ASSERT_TRUE(win::testing::snapshot_png(hwnd, shot));
                // The snapshot holds the client area without the bars. An upright 70 x 46 picture
                // gives 70 + 23 = 93 by 46 + 13 = 59.
                EXPECT_EQ(run("identify -format '%w %h' '" + shot + "'"),
                          std::to_string(w + 40 - 17) + " " + std::to_string(h + 30 - 17));
                // Cuts the spare columns and rows away again; +repage drops the canvas size and
                // offset that a crop otherwise keeps in its file.
                run("convert '" + shot + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+0+0 +repage '" +
                    crop + "'");
                EXPECT_EQ(differing_pixels(crop, ours), "0")
                    << "window, " << pic.width << " wide, " << bits << " bits, orientation " << o;
                DestroyWindow(hwnd);
                for (const std::string& f : {ours, theirs, shot, crop}) std::remove(f.c_str());
            }
            EXPECT_EQ(ORb_dspl_buffer_delete(b), 0);
            std::remove(ref.c_str());
        }
    }
    // Painting must leave no error behind, even where each call returned 0.
    EXPECT_EQ(KR_error_check(), 0);
}

// Paints the same turned picture twice, first with the off-screen switch on and then with it off,
// and compares only the painted area of the two windows.
TEST_F(DsplOutput, OffscreenDrawingOfTheInstanceGivesTheSameSnapshot) {
    const picture pic = rose();
    PXDsplBuffer* b = buffer_of(pic, 24, scratch("off.ppm"));
    ASSERT_NE(b, nullptr);
    const int32_t on = 1, width = 120, height = 90, off = 0;
    // Option 7 is the switch, options 9 and 10 are the width and height of the off-screen bitmap.
    // The size matches the 120 x 90 client area that the 137 x 107 window leaves beside its bars.
    ASSERT_EQ(PX_display_option_set(nullptr, 7, &on), 0);
    ASSERT_EQ(PX_display_option_set(nullptr, 9, &width), 0);
    ASSERT_EQ(PX_display_option_set(nullptr, 10, &height), 0);
    int32_t got = 0;
    PX_display_option_get(nullptr, 9, &got);
    EXPECT_EQ(got, 120);
    PX_display_option_get(nullptr, 10, &got);
    EXPECT_EQ(got, 90);
    std::string shots[2];
    for (int pass = 0; pass < 2; ++pass) {
        HWND hwnd = window(137, 107);
        HDC dc = GetDC(hwnd);
        PXDsplGroup group;
        HDC memory = nullptr;
        // With the switch on, begin returns a record and a memory context to paint through; with
        // it off, both are null and the paint call goes straight to dc. The rest of the pass is
        // the same code for both.
        PXDsplOffscreen* rec = OS_offscreen_begin(&group, hwnd, dc, &memory);
        EXPECT_EQ(rec != nullptr, pass == 0);
        EXPECT_EQ(OS_dspl_buffer_paint(&group, hwnd, dc, memory, 5, 7, 46, 70, b, 6, 0, nullptr, 0, SRCCOPY), 0);
        // Through the off-screen bitmap nothing reaches the window before the end.
        if (rec) {
            // (10, 10) lies inside the painted area, which starts at (5, 7), so white here proves
            // that the picture is still held back in memory.
            EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 255, 255));
        }
        // Called in both passes: a null record and a null memory context have to be accepted. The
        // window's context must still be held, as the copy to the window happens here.
        OS_offscreen_end(memory, rec, &group, hwnd, dc);
        ReleaseDC(hwnd, dc);
        shots[pass] = scratch("offscreen" + std::to_string(pass) + ".png");
        ASSERT_TRUE(win::testing::snapshot_png(hwnd, shots[pass]));
        DestroyWindow(hwnd);
        // Makes the second pass paint directly, and leaves the switch off for later cases on this
        // thread, one of which expects to read 0.
        ASSERT_EQ(PX_display_option_set(nullptr, 7, &off), 0);
    }
    // The off-screen bitmap (120 x 90, black) covers the window's corner; the picture is the same.
    const std::string a = scratch("offa.png"), c = scratch("offc.png");
    run("convert '" + shots[0] + "' -crop 46x70+5+7 +repage '" + a + "'");
    run("convert '" + shots[1] + "' -crop 46x70+5+7 +repage '" + c + "'");
    EXPECT_EQ(differing_pixels(a, c), "0");
    EXPECT_EQ(ORb_dspl_buffer_delete(b), 0);
}

// Splits the picture into tiles as a memory budget would and paints them one below the other. The
// result must equal the picture painted in one go, with no seam or missing row.
TEST_F(DsplOutput, TilesOfTheBandBudgetPaintTheSamePicture) {
    const picture pic = rose();
    PXDsplBuffer* whole = buffer_of(pic, 24, scratch("band.ppm"));
    ASSERT_NE(whole, nullptr);
    const std::string reference = scratch("band_whole.png");
    paint_to_memory(whole, 1, reference);
    const int64_t stride = dspl_row_stride_get(pic.width, 24);
    struct row {
        int64_t budget, tile_rows;
    };
    // A budget below one row still gives one row, stride * 5 + 3 gives the five whole rows that
    // fit, and a large or negative budget gives the full 46 rows, never more than the picture has.
    for (const row r : {row{0, 1}, row{1, 1}, row{stride * 5 + 3, 5}, row{262144, 46}, row{-1, 46}}) {
        const int64_t tile_rows = OS_band_rows_get(r.budget, stride, pic.height);
        // Has to stop the test on a mismatch: the tile loop advances by this value and would not
        // end if it were 0.
        ASSERT_EQ(tile_rows, r.tile_rows) << r.budget;
        HDC screen = GetDC(nullptr);
        HDC mem = CreateCompatibleDC(screen);
        HBITMAP bm = CreateCompatibleBitmap(screen, pic.width, pic.height);
        HGDIOBJ old = SelectObject(mem, bm);
        int tiles = 0;
        for (int64_t top = 0; top < pic.height; top += tile_rows, ++tiles) {
            // The last tile takes what is left: 46 rows in tiles of 5 make nine full tiles and one
            // of a single row, ten in all.
            const int64_t n = std::min<int64_t>(tile_rows, pic.height - top);
            PXDsplBuffer* tile = nullptr;
            ASSERT_EQ(ORb_dspl_buffer_create(pic.width, static_cast<int32_t>(n), 0, 24, 0, nullptr, 0, 0, 0, nullptr,
                                             nullptr, &tile),
                      0);
            ASSERT_EQ(std_buffer_pixels_map(tile), 0);
            // Picture rows top .. top + n - 1, bottom-up in both buffers.
            for (int64_t i = 0; i < n; ++i)
                std::memcpy(tile->pixels + (n - 1 - i) * stride, whole->pixels + (pic.height - 1 - top - i) * stride,
                            static_cast<size_t>(stride));
            PXDsplGroup group;
            // The tile's top row is also its y on the device, so each tile lands directly below
            // the one before.
            EXPECT_EQ(OS_dspl_buffer_paint(&group, nullptr, mem, nullptr, 0, top, pic.width, n, tile, 1, 2, nullptr, 0,
                                           SRCCOPY),
                      0);
            // The tile goes as soon as it is painted, so the picture in the context can't depend
            // on its pixels any longer.
            EXPECT_EQ(ORb_dspl_buffer_delete(tile), 0);
        }
        // The tile count is the height divided by the tile height, rounded up: (46 + 4) / 5 = 10.
        EXPECT_EQ(tiles, (pic.height + tile_rows - 1) / tile_rows);
        const std::string ours = scratch("band_tiles.png");
        EXPECT_TRUE(platform::gdi::testing::save_png(mem, ours));
        EXPECT_EQ(differing_pixels(ours, reference), "0") << "budget " << r.budget;
        SelectObject(mem, old);
        DeleteObject(bm);
        DeleteDC(mem);
        ReleaseDC(nullptr, screen);
    }
    // A picture without rows gets 0, not the minimum of one row that a small budget gets.
    EXPECT_EQ(OS_band_rows_get(0, stride, 0), 0);
    EXPECT_EQ(ORb_dspl_buffer_delete(whole), 0);
}

// A second thread, tied to an instance of its own, turns the off-screen switch on; this thread
// must go on seeing it off. The two run one after the other, so the case is about separate
// settings and not about timing.
TEST_F(DsplOutput, OffscreenSwitchBelongsToTheCallingInstance) {
    HDC screen = GetDC(nullptr);
    // Start values that no correct run leaves in place. An ASSERT in the thread leaves only the
    // lambda, and the checks after the join then fail on them.
    int32_t seen_other = -1, size_other = -1;
    bool began_other = false;
    std::thread other([&] {
        // Comes first, so the option calls below act on the instance of this thread.
        ASSERT_EQ(PX_thread_data_ID_associate(41, 0), 0);
        const int32_t on = 1, width = 33;
        PX_display_option_set(nullptr, 7, &on);
        PX_display_option_set(nullptr, 9, &width);
        PX_display_option_get(nullptr, 7, &seen_other);
        PX_display_option_get(nullptr, 9, &size_other);
        HDC dc = GetDC(nullptr);
        HDC memory = nullptr;
        PXDsplGroup group;
        PXDsplOffscreen* rec = OS_offscreen_begin(&group, nullptr, dc, &memory);
        began_other = rec != nullptr;
        OS_offscreen_end(memory, rec, &group, nullptr, dc);
        ReleaseDC(nullptr, dc);
        // Runs on the thread that made the association and after its context has been released, as
        // the last step of the thread.
        PX_thread_local_data_cleanup(41);
    });
    // The captured variables may be read only after the join, which makes the thread's writes
    // visible here.
    other.join();
    EXPECT_EQ(seen_other, 1);
    EXPECT_EQ(size_other, 33);
    EXPECT_TRUE(began_other);
    int32_t mine = -1;
    PX_display_option_get(nullptr, 7, &mine);
    EXPECT_EQ(mine, 0);
    // A made-up, non-null handle that is never used for drawing: it shows that begin itself writes
    // null when the switch is off.
    HDC memory = reinterpret_cast<HDC>(8);
    PXDsplGroup group;
    EXPECT_EQ(OS_offscreen_begin(&group, nullptr, screen, &memory), nullptr);
    EXPECT_EQ(memory, nullptr);
    ReleaseDC(nullptr, screen);
}

// Masked painting: 1 in the mask shows the background, 0 the image; a key-colour fill and an
// overlay ORed into the mask.
// The buffers of one masked tile: an 8 x 4 image of blue-green-red (10, 20, 200), its mask with the
// left half 1 (transparent) and a 2 x 2 overlay mask with all four pixels set.
struct masked_tile {
    // Null until created, so the destructor can delete just those that exist. A failure in the
    // constructor returns early with made still false, which is why a test checks made before it
    // uses the buffers.
    PXDsplBuffer *image = nullptr, *mask = nullptr, *overlay = nullptr;
    bool made = false;
    masked_tile() {
        // Entry 0 is black and entry 1 white, four bytes each.
        const uint8_t mask_palette[8] = {0, 0, 0, 0, 255, 255, 255, 255};
        if (ORb_dspl_buffer_create(8, 4, 0, 24, 0, nullptr, 0, 0, 0, nullptr, nullptr, &image) != 0 ||
            ORb_dspl_buffer_create(8, 4, 0, 1, 0, nullptr, 0, 0, 2, mask_palette, nullptr, &mask) != 0 ||
            ORb_dspl_buffer_create(2, 2, 0, 1, 0, nullptr, 0, 0, 2, mask_palette, nullptr, &overlay) != 0)
            return;
        for (PXDsplBuffer* b : {image, mask, overlay})
            if (std_buffer_pixels_map(b) != 0) return;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 8; ++c) {
                // A row of 8 pixels at 3 bytes is 24 bytes, a multiple of four, so there is no
                // padding to skip.
                uint8_t* p = image->pixels + r * 24 + 3 * c;
                // Stored blue first, so GetPixel reports it as RGB(200, 20, 10).
                p[0] = 10, p[1] = 20, p[2] = 200;
            }
        clear_mask();
        // 0xC0 sets the two leftmost pixels. Rows of the 1-bit buffer are 4 bytes apart, so bytes
        // 0 and 4 are the starts of its two rows.
        overlay->pixels[0] = overlay->pixels[4] = 0xC0;
        made = true;
    }
    // The mask as made (an overlay merged on a screen changes it).
    void clear_mask() {
        // 0xF0 sets columns 0 to 3 of the 8. One byte holds the whole width; the other three bytes
        // of a row are padding.
        for (int r = 0; r < 4; ++r) mask->pixels[r * 4] = 0xF0;
    }
    ~masked_tile() {
        for (PXDsplBuffer* b : {image, mask, overlay})
            if (b) {
                EXPECT_EQ(ORb_dspl_buffer_delete(b), 0);
            }
    }
};

// The 8 x 4 tile is painted at (4, 3), so device columns 4 to 7 are transparent and 8 to 11 show
// the image, in rows 3 to 6. The probes sit on the edges of these areas, where an error of one
// pixel would show.
TEST_F(DsplOutput, MaskedPaintingShowsTheImageWhereTheMaskIsZero) {
    masked_tile tile;
    ASSERT_TRUE(tile.made);
    PXDsplBuffer *image = tile.image, *mask = tile.mask, *overlay = tile.overlay;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bm = CreateCompatibleBitmap(screen, 20, 10);
    HGDIOBJ old = SelectObject(mem, bm);
    RECT all{0, 0, 20, 10};
    HBRUSH device = CreateSolidBrush(RGB(0, 99, 0));
    FillRect(mem, &all, device);
    DeleteObject(device);
    PXDsplGroup group;
    // Colours go in as blue, green, red: the key {50, 60, 70} reads back as RGB(70, 60, 50).
    const uint8_t key[3] = {50, 60, 70}, fore[3] = {0, 0, 0};
    // Relative to the tile here, whereas the printer case gives the same spot in page coordinates,
    // {10, 3}. It is passed even when there is no overlay.
    const PXDsplRect overlay_at{6, 0, 2, 2};
    struct row {
        int32_t flags;
        bool with_overlay;
        COLORREF transparent;  // what shows where the mask is 1
    };
    // Flag 0 leaves the device's own green in the transparent part, flag 1 fills that part with
    // the key colour. The last row adds the overlay, which makes more pixels transparent.
    for (const row r : {row{0, false, RGB(0, 99, 0)}, row{1, false, RGB(70, 60, 50)}, row{1, true, RGB(70, 60, 50)}}) {
        EXPECT_EQ(OS_dspl_buffer_paint_masked(&group, nullptr, mem, nullptr, 4, 3, 8, 4, image, mask,
                                              r.with_overlay ? overlay : nullptr, &overlay_at, 0, 1, 2, nullptr,
                                              r.flags, nullptr, key, fore, 0),
                  0);
        EXPECT_EQ(GetPixel(mem, 4, 3), r.transparent) << r.flags;
        EXPECT_EQ(GetPixel(mem, 7, 6), r.transparent) << r.flags;
        EXPECT_EQ(GetPixel(mem, 8, 3), RGB(200, 20, 10)) << r.flags;
        EXPECT_EQ(GetPixel(mem, 9, 6), RGB(200, 20, 10)) << r.flags;
        // The overlay covers the image's columns 6 and 7 of its top two rows.
        EXPECT_EQ(GetPixel(mem, 10, 3), r.with_overlay ? r.transparent : RGB(200, 20, 10)) << r.flags;
        // Column 7 but the third row of the tile: the overlay is two rows high, so the image shows
        // in every case.
        EXPECT_EQ(GetPixel(mem, 11, 5), RGB(200, 20, 10)) << r.flags;
        EXPECT_EQ(GetPixel(mem, 3, 3), RGB(0, 99, 0)) << "outside the tile";
        // The overlay merge changed the mask: start each row from the clean mask again.
        tile.clear_mask();
    }
    // With a pattern the device gets the pattern first, and the transparent pixels show it: a
    // monochrome checkerboard in the foreground (bit 0) and background (bit 1) colours.
    const uint8_t checks[16] = {0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, checks);
    const uint8_t pattern_fore[3] = {1, 2, 3};
    // Counted after the pattern was made and with the pattern alive again at the second count, so
    // any difference comes from the painter. The green brush in between is deleted at once.
    const size_t objects = platform::gdi::testing::live_object_count();
    device = CreateSolidBrush(RGB(0, 99, 0));
    FillRect(mem, &all, device);
    DeleteObject(device);
    EXPECT_EQ(OS_dspl_buffer_paint_masked(&group, nullptr, mem, nullptr, 4, 3, 8, 4, image, mask, nullptr, nullptr, 0,
                                          1, 2, nullptr, 1, pattern, key, pattern_fore, 0),
              0);
    // The pattern is lined up with the device's origin, not the tile's: at (4, 3) row 3 is 0xAA
    // and column 4 a 1 bit, so the background colour shows. Counted from the tile's corner it
    // would be the first pixel, a 0 bit, and the foreground.
    EXPECT_EQ(GetPixel(mem, 4, 3), RGB(70, 60, 50));
    EXPECT_EQ(GetPixel(mem, 5, 3), RGB(3, 2, 1));
    EXPECT_EQ(GetPixel(mem, 4, 4), RGB(3, 2, 1));
    EXPECT_EQ(GetPixel(mem, 8, 3), RGB(200, 20, 10));
    EXPECT_EQ(GetPixel(mem, 3, 3), RGB(0, 99, 0)) << "outside the tile";
    EXPECT_EQ(platform::gdi::testing::live_object_count(), objects) << "the painter left GDI objects behind";
    DeleteObject(pattern);
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

// The printer variant: the page is first blackened through the mask, then the composition is ORed
// onto it, so a transparent pixel keeps what the page had (ORed with the background when asked for);
// the overlay is stretched into the mask at its own place on the page.
TEST(DsplOutputPrinter, MaskedTileBlackensThroughTheMaskThenAddsTheComposition) {
    KR_error_clear();
    masked_tile tile;
    ASSERT_TRUE(tile.made);
    PXDsplBuffer *image = tile.image, *mask = tile.mask, *overlay = tile.overlay;
    // Taken with the three buffers already made and before the printer context exists, which is
    // deleted again before the count is compared.
    const size_t objects = platform::gdi::testing::live_object_count();
    // The page callback does nothing: the pixels are read straight from the context while the page
    // is open.
    HDC printer = platform::gdi::testing::create_printer_dc(40, 30, 300, [](HDC, int) {});
    ASSERT_NE(printer, nullptr);
    DOCINFOA doc{sizeof(DOCINFOA), "t", nullptr, nullptr, 0};
    StartDocA(printer, &doc);
    StartPage(printer);
    const uint8_t key[3] = {50, 60, 70}, fore[3] = {0, 0, 0};
    // On the page: the overlay covers the tile's columns 6 and 7 of its top two rows.
    const PXDsplRect overlay_at{10, 3, 2, 2};
    // From here on the name picture means this colour and hides the struct of that name.
    const COLORREF page = RGB(0, 99, 0), picture = RGB(200, 20, 10);
    struct row {
        int32_t flags;
        bool with_overlay;
        COLORREF transparent;
    };
    // With flag 1 the key colour is ORed onto the page: green becomes 99 | 60 = 127, while red 70
    // and blue 50 meet zeros. Image pixels come out unmixed only because the page was blackened
    // there first; otherwise their green would be 99 | 20 = 119.
    for (const row r : {row{0, false, page}, row{1, false, RGB(70, 99 | 60, 50)}, row{1, true, RGB(70, 99 | 60, 50)}}) {
        RECT all{0, 0, 40, 30};
        HBRUSH green = CreateSolidBrush(page);
        // The page is made green anew for each row, because ORing builds on whatever the row
        // before has left. The overlay row comes last, so the mask needs no reset in between.
        FillRect(printer, &all, green);
        DeleteObject(green);
        PXDsplGroup group;
        EXPECT_EQ(OS_dspl_buffer_paint_masked(&group, nullptr, printer, nullptr, 4, 3, 8, 4, image, mask,
                                              r.with_overlay ? overlay : nullptr, &overlay_at, 0, 1, 2, nullptr,
                                              r.flags, nullptr, key, fore, 1),
                  0);
        EXPECT_EQ(GetPixel(printer, 4, 3), r.transparent) << r.flags;
        EXPECT_EQ(GetPixel(printer, 7, 6), r.transparent) << r.flags;
        EXPECT_EQ(GetPixel(printer, 8, 3), picture) << r.flags;
        EXPECT_EQ(GetPixel(printer, 11, 6), picture) << r.flags;
        EXPECT_EQ(GetPixel(printer, 10, 3), r.with_overlay ? r.transparent : picture) << r.flags;
        EXPECT_EQ(GetPixel(printer, 11, 4), r.with_overlay ? r.transparent : picture) << r.flags;
        EXPECT_EQ(GetPixel(printer, 3, 3), page) << "outside the tile";
        EXPECT_EQ(GetPixel(printer, 12, 3), page) << "outside the tile";
    }
    EndPage(printer);
    EndDoc(printer);
    DeleteDC(printer);
    // Every context, bitmap and brush the painter made is gone again.
    EXPECT_EQ(platform::gdi::testing::live_object_count(), objects);
    EXPECT_EQ(KR_error_check(), 0);
}

// Prints the 70 x 46 picture on a page of half its size and compares the page with ImageMagick's
// average of each 2 x 2 block. The scaling methods may round differently, so closeness is asked
// for and not equality.
TEST_F(DsplOutput, PrinterHalftonePageIsCloseToImageMagicksBoxResize) {
    const picture pic = rose();
    const std::string ref = scratch("print.ppm");
    PXDsplBuffer* b = buffer_of(pic, 24, ref);
    ASSERT_NE(b, nullptr);
    const std::string page = scratch("page.png");
    // Saves page 1 only, so a later page can't overwrite the file. The lambda holds page by
    // reference, and the string outlives the printer context.
    HDC printer = platform::gdi::testing::create_printer_dc(35, 23, 300, [&](HDC dc, int number) {
        if (number == 1) platform::gdi::testing::save_png(dc, page);
    });
    ASSERT_NE(printer, nullptr);
    // A printer gets a quarter of the 262144 bytes that a screen context gets.
    EXPECT_EQ(OS_band_budget_get(printer), 65536);
    EXPECT_EQ(OS_device_bits_per_pixel_get(nullptr, printer), 24);
    DOCINFOA doc{sizeof(DOCINFOA), "t", nullptr, nullptr, 0};
    StartDocA(printer, &doc);
    StartPage(printer);
    PXDsplGroup group;
    EXPECT_EQ(OS_dspl_buffer_paint(&group, nullptr, printer, nullptr, 0, 0, 35, 23, b, 1, 2, nullptr, 1, SRCCOPY), 0);
    EXPECT_EQ(OS_print_page_next(printer), 0);
    EndPage(printer);
    EndDoc(printer);
    DeleteDC(printer);
    const std::string theirs = scratch("page_ref.png");
    // The ! forces exactly 35 x 23; without it ImageMagick would keep the picture's proportions
    // and might choose another size.
    run("convert '" + ref + "' -filter box -resize 35x23! '" + theirs + "'");
    const std::string psnr = run("compare -metric PSNR '" + page + "' '" + theirs + "' null:");
    // 30 dB is a root mean square error of about 8 in 255. atof reads "inf", the value for
    // identical pictures, as infinity and passes; an error message reads as 0 and fails.
    EXPECT_GT(std::atof(psnr.c_str()), 30.0) << psnr;
    RecordProperty("psnr_db", psnr);
    EXPECT_EQ(ORb_dspl_buffer_delete(b), 0);
}

TEST_F(DsplOutput, DeviceQueriesAndScrollRecords) {
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(OS_band_budget_get(screen), 262144);
    EXPECT_FALSE(OS_device_is_printer(screen));
    // With neither a window nor a context to ask, the answer is 32.
    EXPECT_EQ(OS_device_bits_per_pixel_get(nullptr, nullptr), 32);
    ReleaseDC(nullptr, screen);
    HWND hwnd = CreateWindowExA(0, "QVXDisplayOutputTest", "", 0, 0, 0, 640, 480, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    PXDsplRect r{};
    // The window has no bars yet but both are wanted (3), so a 17-pixel strip is taken off each
    // way. The reported size is one larger than the client area, hence 641 and 481.
    OS_window_client_rect_get(hwnd, nullptr, 1, 3, &r);
    EXPECT_EQ(r.width, 641 - 17);
    EXPECT_EQ(r.height, 481 - 17);
    ShowScrollBar(hwnd, SB_BOTH, 1);
    EXPECT_EQ(OS_window_scroll_bars_get(hwnd, nullptr), 3);
    PXDsplScroll s{};
    // Minimum 0, maximum 900, position 10 and page 100, as the checks below read them back.
    s.vertical = PXDsplScrollAxis{0, 900, 10, 100, 0};
    OS_scroll_info_set(hwnd, 2, &s, 1);
    PXDsplScroll back{};
    OS_scroll_info_get(hwnd, 2, &back);
    EXPECT_EQ(back.vertical.maximum, 900);
    EXPECT_EQ(back.vertical.page, 100);
    EXPECT_EQ(back.vertical.position, 10);
    struct row {
        int32_t request;
        int64_t position;
    };
    // The requests are the Windows scroll codes: line up and down move by 1, page up and down by
    // the page of 100, 6 and 7 go to the ends, and 8 (end of scrolling) changes nothing. Page up
    // from 10 would be -90 and stops at the minimum, 0.
    for (const row q : {row{0, 9}, row{1, 11}, row{2, 0}, row{3, 110}, row{6, 0}, row{7, 900}, row{8, 10}}) {
        PXDsplScroll out{};
        OS_scroll_request_position(hwnd, &s, 2, q.request, nullptr, &out);
        EXPECT_EQ(out.vertical.position, q.position) << q.request;
    }
    DestroyWindow(hwnd);
}

// Orientations outside the range and a buffer whose width can't be copied: the painters must
// either do nothing and succeed, or return -1000 and record one error.
TEST_F(DsplOutput, HostileBuffersAndOrientations) {
    PXDsplBuffer* b = nullptr;
    ASSERT_EQ(ORb_dspl_buffer_create(3, 2, 0, 8, 0, nullptr, 0, 0, 0, nullptr, nullptr, &b), 0);
    ASSERT_EQ(std_buffer_pixels_map(b), 0);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    PXDsplGroup group;
    // Outside 1 to 8: nothing painted, success.
    EXPECT_EQ(OS_dspl_buffer_paint(&group, nullptr, mem, nullptr, 0, 0, 3, 2, b, 9, 2, nullptr, 0, SRCCOPY), 0);
    // A copy that cannot be made is an error, not a silent success.
    const int32_t width = b->width;
    // Only the field changes; the pixels are still those of a 3 x 2 buffer. Orientation 6 needs a
    // turned copy, and the painter has to give up before it reads pixels by this width.
    b->width = INT32_MAX;
    KR_error_clear();
    EXPECT_EQ(OS_dspl_buffer_paint(&group, nullptr, mem, nullptr, 0, 0, 3, 2, b, 6, 2, nullptr, 0, SRCCOPY), -1000);
    EXPECT_EQ(KR_error_check(), 1);
    KR_error_clear();
    // The same for the masked painter, on screens and printers alike; outside 1 to 8 it paints nothing.
    const uint8_t white[3] = {255, 255, 255};
    for (int32_t print : {0, 1}) {
        // The same buffer serves as image and mask, so both have the impossible width.
        EXPECT_EQ(OS_dspl_buffer_paint_masked(&group, nullptr, mem, nullptr, 0, 0, 3, 2, b, b, nullptr, nullptr, 0, 6,
                                              2, nullptr, 0, nullptr, white, white, print),
                  -1000)
            << print;
        EXPECT_EQ(KR_error_check(), 1);
        KR_error_clear();
        EXPECT_EQ(OS_dspl_buffer_paint_masked(&group, nullptr, mem, nullptr, 0, 0, 3, 2, b, b, nullptr, nullptr, 0, 0,
                                              2, nullptr, 0, nullptr, white, white, print),
                  0)
            << print;
    }
    EXPECT_EQ(KR_error_check(), 0);
    // The true width goes back before the buffer is deleted.
    b->width = width;
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(ORb_dspl_buffer_delete(b), 0);
}

}  // namespace

namespace {

// A memory context over a bitmap of its own, for the mapping and clip cases.
struct memory_context {
    // Members are initialised in the order they are declared: the bitmap needs screen, and old
    // needs dc and bitmap, so the order must stay. The destructor undoes them in reverse. Don't
    // copy an object of this type, as both copies would release the same handles.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap;
    HGDIOBJ old;
    memory_context(int w, int h) : bitmap(CreateCompatibleBitmap(screen, w, h)), old(SelectObject(dc, bitmap)) {}
    ~memory_context() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
    }
};

// The mode comes first because SetMapMode resets the extents, and the extents can be set only in
// the scalable modes. With MM_TEXT the two extent calls have no effect and the extents stay 1.
void set_mapping(HDC dc, int mode, SIZE window_ext, SIZE viewport_ext, POINT window_org, POINT viewport_org) {
    SetMapMode(dc, mode);
    SetWindowExtEx(dc, window_ext.cx, window_ext.cy, nullptr);
    SetViewportExtEx(dc, viewport_ext.cx, viewport_ext.cy, nullptr);
    SetWindowOrgEx(dc, window_org.x, window_org.y, nullptr);
    SetViewportOrgEx(dc, viewport_org.x, viewport_org.y, nullptr);
}

// Device = (logical - window origin) * viewport extent / window extent + viewport origin, for each
// axis. In the half-size row y = 20 gives 20 * -1 / 2 + 100 = 90. Each row is tried with the
// mapping set in the context and again with it passed to the call.
TEST(DsplDeviceUnits, LogicalPointsBecomeDevicePoints) {
    struct row {
        const char* what;
        int mode;
        SIZE window_ext, viewport_ext;
        POINT window_org, viewport_org;
        int64_t in[4], out[4];  // two points
    };
    // 2^40 + 5 has 5 in its low 32 bits, and its negative has -5, which is what the last row
    // expects.
    constexpr int64_t far = (int64_t{1} << 40) + 5;
    const row rows[] = {
        {"plain units, moved origins", MM_TEXT, {1, 1}, {1, 1}, {0, 0}, {10, 20}, {5, 7, -3, 100}, {15, 27, 7, 120}},
        {"half size, y up", MM_ANISOTROPIC, {2, 2}, {1, -1}, {0, 0}, {0, 100}, {10, 20, -8, 4}, {5, 90, -4, 98}},
        {"window origin", MM_ANISOTROPIC, {1, 1}, {3, 3}, {4, 5}, {0, 0}, {4, 5, 6, 9}, {0, 0, 6, 12}},
        // A coordinate past 32,767 takes the long reference: 40,000 / 3 is 13,333, where the short one
        // would give 13,336.
        {"far coordinates, a third",
         MM_ANISOTROPIC,
         {3, 3},
         {1, 1},
         {0, 0},
         {0, 0},
         {40000, 10, 3000, 9},
         {13333, 3, 1000, 3}},
        // Past 32 bits the result is cut to 32 bits (and nothing overflows on the way).
        {"past 32 bits", MM_TEXT, {1, 1}, {1, 1}, {0, 0}, {0, 0}, {far, -far, 1, 2}, {5, -5, 1, 2}},
    };
    for (const row& r : rows) {
        memory_context m(8, 8);
        set_mapping(m.dc, r.mode, r.window_ext, r.viewport_ext, r.window_org, r.viewport_org);
        int64_t p[4];
        // The conversion overwrites its input, so each call works on a fresh copy. The count
        // passed is in points: 2 means four values.
        std::copy(std::begin(r.in), std::end(r.in), p);
        OS_points_to_device(m.dc, p, 2);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], r.out[i]) << r.what << ", value " << i;
        // The same conversion on a plain context through a mapping given for it alone.
        memory_context plain(8, 8);
        std::copy(std::begin(r.in), std::end(r.in), p);
        const PXDsplMapping viewport{r.viewport_org.x, r.viewport_org.y, r.viewport_ext.cx, r.viewport_ext.cy};
        const PXDsplMapping window{r.window_org.x, r.window_org.y, r.window_ext.cx, r.window_ext.cy};
        OS_points_to_device_mapped(nullptr, plain.dc, static_cast<uint32_t>(r.mode), &viewport, &window, p, 2);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], r.out[i]) << r.what << " (mapped), value " << i;
        uint32_t mode = 0;
        PXDsplMapping vp{}, wn{};
        // The mapped call uses the given mapping for its own duration only; afterwards the context
        // must be back at its defaults, MM_TEXT with origin 0 and extent 1.
        OS_dc_mapping_get(nullptr, plain.dc, &mode, &vp, &wn);
        EXPECT_EQ(mode, uint32_t(MM_TEXT)) << r.what << ": the context's own mapping is back";
        EXPECT_EQ(vp.origin_x, 0);
        EXPECT_EQ(wn.extent_x, 1);
    }
    // A fixed mode: 254 tenths of a millimetre are one inch, the device's dots per inch; y goes up.
    memory_context m(8, 8);
    // The expected inch is read from the device, so the check holds at any resolution. A fixed
    // mode brings its own extents, which is why both mappings may be null.
    const int64_t dpi = GetDeviceCaps(m.dc, LOGPIXELSX);
    int64_t inch[2] = {254, -254};
    OS_points_to_device_mapped(nullptr, m.dc, MM_LOMETRIC, nullptr, nullptr, inch, 1);
    EXPECT_EQ(inch[0], dpi);
    EXPECT_EQ(inch[1], dpi);
    // No points: nothing happens.
    OS_points_to_device(m.dc, nullptr, 2);
    OS_points_to_device_mapped(nullptr, m.dc, MM_ANISOTROPIC, nullptr, nullptr, nullptr, 2);
    int64_t untouched[2] = {7, 9};
    // The count alone decides: with 0 points a valid array stays as it is, even though both
    // mappings are null.
    OS_points_to_device_mapped(nullptr, m.dc, MM_ANISOTROPIC, nullptr, nullptr, untouched, 0);
    EXPECT_EQ(untouched[0], 7);
    EXPECT_EQ(untouched[1], 9);
}

LRESULT units_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

TEST(DsplDeviceUnits, MappingOfAContextOrOfTheWindow) {
    memory_context m(8, 8);
    // Eight different numbers, so a swapped axis, or an origin taken for an extent, shows up at
    // once.
    set_mapping(m.dc, MM_ANISOTROPIC, {3, 4}, {7, 8}, {1, 2}, {5, 6});
    uint32_t mode = 0;
    PXDsplMapping viewport{}, window{};
    OS_dc_mapping_get(nullptr, m.dc, &mode, &viewport, &window);
    EXPECT_EQ(mode, uint32_t(MM_ANISOTROPIC));
    EXPECT_EQ((std::vector<int64_t>{viewport.origin_x, viewport.origin_y, viewport.extent_x, viewport.extent_y}),
              (std::vector<int64_t>{5, 6, 7, 8}));
    EXPECT_EQ((std::vector<int64_t>{window.origin_x, window.origin_y, window.extent_x, window.extent_y}),
              (std::vector<int64_t>{1, 2, 3, 4}));
    // Each output may be left out.
    mode = 0;
    OS_dc_mapping_get(nullptr, m.dc, &mode, nullptr, nullptr);
    EXPECT_EQ(mode, uint32_t(MM_ANISOTROPIC));
    OS_dc_mapping_get(nullptr, m.dc, nullptr, nullptr, &window);
    EXPECT_EQ(window.extent_y, 4);

    // Without a context, one of the window's: plain units.
    WNDCLASSA wc{};
    wc.lpfnWndProc = units_procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QVXDisplayUnitsTest";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "QVXDisplayUnitsTest", "", 0, 0, 0, 50, 40, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    OS_dc_mapping_get(hwnd, nullptr, &mode, &viewport, &window);
    EXPECT_EQ(mode, uint32_t(MM_TEXT));
    EXPECT_EQ(viewport.extent_x, 1);
    EXPECT_EQ(window.origin_x, 0);
    int64_t p[2] = {10, 20};
    const PXDsplMapping half_window{0, 0, 2, 2}, unit_viewport{0, 0, 1, 1};
    // With a null context the window supplies one. Window extent 2 against viewport extent 1
    // halves both values.
    OS_points_to_device_mapped(hwnd, nullptr, MM_ANISOTROPIC, &unit_viewport, &half_window, p, 1);
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(p[1], 10);
    DestroyWindow(hwnd);
}

// The box is in device units, with its top left corner first and width and height one larger than
// the area. In the scaled row the clip (1, 1)-(4, 3) doubles to (2, 2)-(8, 6), which is 6 x 4 and
// is reported as 7 x 5.
TEST(DsplDeviceUnits, ClipBoxInDeviceUnitsOneLargerEachWay) {
    struct row {
        const char* what;
        int mode;
        SIZE window_ext, viewport_ext;
        RECT clip;  // logical, right and bottom outside; empty = none
        PXDsplRect box;
    };
    const row rows[] = {
        {"whole bitmap", MM_TEXT, {1, 1}, {1, 1}, {0, 0, 0, 0}, {0, 0, 21, 11}},
        {"clipped", MM_TEXT, {1, 1}, {1, 1}, {2, 3, 8, 9}, {2, 3, 7, 7}},
        {"scaled", MM_ANISOTROPIC, {1, 1}, {2, 2}, {1, 1, 4, 3}, {2, 2, 7, 5}},
        {"y up", MM_ANISOTROPIC, {1, 1}, {1, -1}, {0, -10, 20, 0}, {0, 0, 21, 11}},
    };
    for (const row& r : rows) {
        memory_context m(20, 10);
        set_mapping(m.dc, r.mode, r.window_ext, r.viewport_ext, {0, 0}, {0, 0});
        // An all-zero rectangle in the table stands for no clipping; set as a real clip it would
        // leave an empty area.
        if (r.clip.right > r.clip.left) IntersectClipRect(m.dc, r.clip.left, r.clip.top, r.clip.right, r.clip.bottom);
        // Filled with -1 so that a value the call doesn't write is noticed.
        PXDsplRect out{-1, -1, -1, -1};
        OS_clip_box_get(nullptr, nullptr, m.dc, &out);
        EXPECT_EQ((std::vector<int64_t>{out.x, out.y, out.width, out.height}),
                  (std::vector<int64_t>{r.box.x, r.box.y, r.box.width, r.box.height}))
            << r.what;
    }
    // No context: all zero. A context that answers no clip box: the group's clip rectangle.
    PXDsplRect out{1, 2, 3, 4};
    OS_clip_box_get(nullptr, nullptr, nullptr, &out);
    EXPECT_EQ((std::vector<int64_t>{out.x, out.y, out.width, out.height}), (std::vector<int64_t>{0, 0, 0, 0}));
    // Deleted on purpose: the handle isn't null but can no longer answer, which leads to the
    // group's rectangle instead of the all-zero result of a null context.
    HDC gone = CreateCompatibleDC(nullptr);
    DeleteDC(gone);
    PXDsplGroup group;
    group.clip_rect = PXDsplRect{5, 6, 7, 8};
    OS_clip_box_get(&group, nullptr, gone, &out);
    EXPECT_EQ((std::vector<int64_t>{out.x, out.y, out.width, out.height}), (std::vector<int64_t>{5, 6, 7, 8}));
}

}  // namespace

namespace {

// The paint areas a window was asked to paint (BeginPaint's rectangle each WM_PAINT).
std::vector<RECT> g_painted;

LRESULT paint_logging_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint also marks the area as painted. Without it Windows would keep producing
        // WM_PAINT and the pump loop would never run dry. rcPaint is the rectangle around all the
        // invalid parts.
        if (BeginPaint(hwnd, &ps)) {
            g_painted.push_back(ps.rcPaint);
            EndPaint(hwnd, &ps);
        }
        return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// Each case gets a fresh 100 x 80 window with both scroll bars, which leaves a client area of 83 x
// 63, with pending messages handled and the paint log empty.
class DsplWindow : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = paint_logging_procedure;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QVXDisplayWindowTest";
        RegisterClassA(&wc);
        hwnd_ = CreateWindowExA(0, "QVXDisplayWindowTest", "", WS_HSCROLL | WS_VSCROLL, 0, 0, 100, 80, nullptr, nullptr,
                                wc.hInstance, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        pump();
        g_painted.clear();
    }
    void TearDown() override {
        if (hwnd_) DestroyWindow(hwnd_);
    }
    static void pump() {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    COLORREF at(int x, int y) const {
        HDC dc = OS_window_dc_get(hwnd_);
        const COLORREF c = GetPixel(dc, x, y);
        OS_window_dc_release(hwnd_, dc);
        return c;
    }
    // Gives each client pixel a colour of its own: the largest values, 82 * 3 = 246 and 62 * 4 =
    // 248, still fit a byte. A moved pixel therefore tells where it came from.
    static COLORREF shade(int x, int y) { return RGB(static_cast<BYTE>(x * 3), static_cast<BYTE>(y * 4), 7); }
    HWND hwnd_ = nullptr;
};

TEST_F(DsplWindow, InvalidatedRectanglesArePaintedOnceOnUpdate) {
    // They cover (10, 5)-(20, 15) and (30, 20)-(35, 50). One paint serves both, with the rectangle
    // around them, (10, 5)-(35, 50).
    const PXDsplRect a{10, 5, 10, 10}, b{30, 20, 5, 30};
    OS_window_rect_invalidate(hwnd_, nullptr, &a);
    OS_window_rect_invalidate(hwnd_, nullptr, &b);
    // Paints at once, without the message pump, so the log can be read right after the call.
    EXPECT_TRUE(OS_window_update(hwnd_));
    ASSERT_EQ(g_painted.size(), 1u);
    EXPECT_EQ(g_painted[0].left, 10);
    EXPECT_EQ(g_painted[0].top, 5);
    EXPECT_EQ(g_painted[0].right, 35);
    EXPECT_EQ(g_painted[0].bottom, 50);
    // Null: the whole client area (the bars' strips left out).
    OS_window_rect_invalidate(hwnd_, nullptr, nullptr);
    OS_window_update(hwnd_);
    ASSERT_EQ(g_painted.size(), 2u);
    EXPECT_EQ(g_painted[1].right, 83);
    EXPECT_EQ(g_painted[1].bottom, 63);
    EXPECT_EQ(OS_window_dc_get(nullptr), nullptr);
    EXPECT_EQ(OS_window_dc_release(hwnd_, nullptr), 0);
}

TEST_F(DsplWindow, ScrollBarsShownAndHiddenByTheirCodes) {
    EXPECT_EQ(OS_window_scroll_bars_get(hwnd_, nullptr), 3);
    struct row {
        int32_t bar, show, bars_after;
    };
    // The rows build on each other, each starting with the bars the last one left. Code 1 is the
    // horizontal bar and 2 the vertical one, the same bits as in the result. Codes 0 and 7 change
    // nothing and still return 0.
    for (const row r : {row{1, 0, 2}, row{2, 0, 0}, row{0, 1, 0}, row{7, 1, 0}, row{2, 1, 2}, row{1, 1, 3}}) {
        EXPECT_EQ(OS_scroll_bar_show(hwnd_, r.bar, r.show), 0);
        EXPECT_EQ(OS_window_scroll_bars_get(hwnd_, nullptr), r.bars_after) << r.bar << " " << r.show;
    }
    // The client rectangle follows the bars shown, with and without the correction for wanted ones.
    PXDsplRect c{};
    OS_window_client_rect_get(hwnd_, nullptr, 0, 0, &c);
    EXPECT_EQ(c.width, 84);
    EXPECT_EQ(c.height, 64);
    // The correction works from the bars wanted against those shown. With none wanted, both
    // 17-pixel strips are given back; with only the vertical one wanted (2), just the height
    // grows.
    OS_window_client_rect_get(hwnd_, nullptr, 1, 0, &c);
    EXPECT_EQ(c.width, 84 + 17);
    EXPECT_EQ(c.height, 64 + 17);
    OS_window_client_rect_get(hwnd_, nullptr, 1, 2, &c);
    EXPECT_EQ(c.width, 84);
    EXPECT_EQ(c.height, 64 + 17);
}

// Scrolling by 5 columns exposes a strip starting at 83 - 5 = 78, by 8 rows one starting at 63 - 8
// = 55. Option 0x200 keeps the vertical bar's position and 0x2 the horizontal one's, though the
// contents still move.
TEST_F(DsplWindow, ScrollMovesTheClipAreaInvalidatesTheStripAndSetsThePositions) {
    struct row {
        const char* what;
        int64_t old_h, old_v, new_h, new_v;
        uint32_t options;
        int64_t bar_h, bar_v;           // the bars' positions after
        LONG left, top, right, bottom;  // the area invalidated
    };
    const row rows[] = {
        {"right by 5", 10, 20, 15, 20, 0, 15, 20, 78, 0, 83, 63},
        {"down by 8, vertical bar left alone", 10, 20, 10, 28, 0x200, 10, 20, 0, 55, 83, 63},
        // Both ways: one rectangle holds the two strips.
        {"back both ways, horizontal bar left alone", 15, 28, 10, 20, 0x2, 15, 20, 0, 0, 83, 63},
    };
    for (const row& r : rows) {
        HDC dc = OS_window_dc_get(hwnd_);
        for (int y = 0; y < 63; ++y)
            for (int x = 0; x < 83; ++x) SetPixel(dc, x, y, shade(x, y));
        OS_window_dc_release(hwnd_, dc);
        // Clears what is left to paint, so the update area checked later comes from the scroll
        // alone.
        ValidateRect(hwnd_, nullptr);
        PXDsplScroll old{};
        old.horizontal = PXDsplScrollAxis{0, 500, r.old_h, 83, 0};
        old.vertical = PXDsplScrollAxis{0, 300, r.old_v, 63, 0};
        OS_scroll_info_set(hwnd_, 1, &old, 1);
        OS_scroll_info_set(hwnd_, 2, &old, 1);
        PXDsplGroup group;
        group.clip_rect = PXDsplRect{0, 0, 83, 63};
        group.scroll_options = r.options;
        PXDsplScroll now = old;
        now.horizontal.position = r.new_h;
        now.vertical.position = r.new_v;
        EXPECT_EQ(OS_window_scroll(hwnd_, &old, &group, &now), 0);
        // A pixel well inside shows what stood as far away as the view moved.
        const int dx = static_cast<int>(r.new_h - r.old_h), dy = static_cast<int>(r.new_v - r.old_v);
        EXPECT_EQ(at(40, 30), shade(40 + dx, 30 + dy)) << r.what;
        RECT update;
        ASSERT_TRUE(GetUpdateRect(hwnd_, &update, 0)) << r.what;
        EXPECT_EQ((std::vector<LONG>{update.left, update.top, update.right, update.bottom}),
                  (std::vector<LONG>{r.left, r.top, r.right, r.bottom}))
            << r.what;
        PXDsplScroll after{};
        // Each call fills the axis of its own bar, so the two together complete one record.
        OS_scroll_info_get(hwnd_, 1, &after);
        OS_scroll_info_get(hwnd_, 2, &after);
        EXPECT_EQ(after.horizontal.position, r.bar_h) << r.what;
        EXPECT_EQ(after.vertical.position, r.bar_v) << r.what;
    }
}

// The caller's context has a scaled, shifted mapping and colours of its own. The fill has to
// ignore the mapping, use the colours passed to it, and leave the context's text and background
// colours as they were.
TEST(DsplBackground, FillInPlainDeviceUnitsWithThePatternsColours) {
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bm = CreateCompatibleBitmap(screen, 20, 12);
    HGDIOBJ old = SelectObject(mem, bm);
    // A mapping and colours of the caller's that the fill must neither use nor change.
    SetMapMode(mem, MM_ANISOTROPIC);
    SetWindowExtEx(mem, 1, 1, nullptr);
    // Were this mapping used, the rectangle {2, 3, 4, 2} would land at (7, 7)-(15, 11) instead of
    // (2, 3)-(6, 5).
    SetViewportExtEx(mem, 2, 2, nullptr);
    SetViewportOrgEx(mem, 3, 1, nullptr);
    SetTextColor(mem, RGB(9, 9, 9));
    SetBkColor(mem, RGB(8, 8, 8));
    const uint8_t fore[3] = {1, 2, 3}, back[3] = {40, 50, 60};
    const PXDsplRect r{2, 3, 4, 2};
    EXPECT_EQ(OS_rect_background_fill(nullptr, mem, nullptr, &r, nullptr, fore, back), 0);
    // GetPixel takes logical coordinates, so the mapping has to be plain before probing. MM_TEXT
    // alone isn't enough, as the viewport origin survives a change of mode.
    SetMapMode(mem, MM_TEXT);
    SetViewportOrgEx(mem, 0, 0, nullptr);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            // Every pixel is checked, so a fill one pixel too large is caught as well as one too
            // small. Without a pattern the background colour is used, given blue first.
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
            EXPECT_EQ(GetPixel(mem, x, y), inside ? RGB(60, 50, 40) : RGB(0, 0, 0)) << x << "," << y;
        }
    EXPECT_EQ(GetTextColor(mem), RGB(9, 9, 9));
    EXPECT_EQ(GetBkColor(mem), RGB(8, 8, 8));
    // A monochrome pattern: bit 0 in the foreground colour, bit 1 in the background colour.
    const uint8_t checks[16] = {0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, checks);
    const PXDsplRect all{0, 0, 20, 12};
    EXPECT_EQ(OS_rect_background_fill(nullptr, mem, nullptr, &all, pattern, fore, back), 0);
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(3, 2, 1));
    EXPECT_EQ(GetPixel(mem, 1, 0), RGB(60, 50, 40));
    // Column 19 and row 11 both fall on 3 in the repeating 8 x 8 pattern: row 3 is 0xAA, whose bit
    // for column 3 is 0, so the foreground colour shows.
    EXPECT_EQ(GetPixel(mem, 19, 11), RGB(3, 2, 1));
    // The pattern stays the caller's: the fill only borrows it, and it is deleted here once no
    // fill needs it.
    DeleteObject(pattern);
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

}  // namespace
