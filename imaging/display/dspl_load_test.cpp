// The display load into a stand-in window: the window's paint handler draws the rows loaded so far
// into the layout's device rectangle (StretchDIBits, COLORONCOLOR), and the snapshot is compared
// with ImageMagick's sample of the same file.
#include <pxcore/pxcore.h>
#include <pxcore/pxloadcb.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "dspl_geometry.h"
#include "dspl_group.h"
#include "io/load_roads.h"
#include "model/page_attributes.h"
#include "model/page_testing.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"
#include "runtime/settings.h"

using namespace win;

namespace {

// The process id in the name keeps test processes that run at the same time from overwriting each
// other's files.
std::string scratch(const std::string& name) {
    return ::testing::TempDir() + "dspl_load_" + std::to_string(getpid()) + "_" + name;
}

// What the window and the callbacks saw.
struct session {
    // Set by on_image while the load is still running, so paint_rows can read the picture before
    // PX_load_file_display returns.
    HIORRA image = nullptr;
    int image_calls = 0;
    int64_t rows_done = 0;  // rows the status callback let through
    // A negative value lets every row through; otherwise on_status stops the load once this many
    // rows are counted.
    int64_t stop_after = -1;
    std::vector<RECT> paints;
};
// The window procedure receives no user pointer, so it reaches the running test's session through
// this global. It is null until SetUp has emptied the message queue and again from TearDown on.
session* g_session = nullptr;

// The fields are x, y, width and height, so the picture covers x 10 to 150 and y 10 to 102 in the
// window.
constexpr PXDsplRect kDevice{10, 10, 140, 92};  // twice rose's 70 x 46

// The rows loaded so far, as a bottom-up 24-bit DIB of those rows.
void paint_rows(HDC dc) {
    // Called only from paint_procedure, which has already checked that g_session is set.
    session& s = *g_session;
    if (!s.image || s.rows_done <= 0) return;
    const std::vector<uint8_t> samples = page_test::samples_of(s.image);
    const int64_t w = ORb_width_get(s.image), h = ORb_height_get(s.image);
    // Samples per pixel come from the byte count: 9660 bytes for 70 x 46 pixels give 9660 / 3220 =
    // 3.
    const int64_t n = static_cast<int64_t>(samples.size()) / (w * h);
    const int64_t rows = std::min(s.rows_done, h);
    // DIB rows are padded to a multiple of four bytes: 70 pixels take 210 bytes, and (210 + 3) &
    // ~3 gives 212.
    const int64_t stride = (w * 3 + 3) & ~int64_t{3};
    std::vector<uint8_t> bits(static_cast<size_t>(stride * rows));
    for (int64_t r = 0; r < rows; ++r) {
        // Picture row 0 goes last in the buffer, because a positive biHeight means the rows are
        // stored bottom-up.
        uint8_t* out = bits.data() + (rows - 1 - r) * stride;
        for (int64_t x = 0; x < w; ++x) {
            const uint8_t* p = samples.data() + (r * w + x) * n;
            const bool bilevel = n == 1 && ORb_bit_depth_get(s.image) == 1;
            // Bilevel samples are widened to 0 or 255, since a sample of 1 used as a grey level
            // would look black.
            const uint8_t grey = bilevel ? (p[0] ? 255 : 0) : p[0];
            // A 24-bit DIB stores blue, green, red, so the first and third samples change places.
            out[x * 3 + 0] = n >= 3 ? p[2] : grey;
            out[x * 3 + 1] = n >= 3 ? p[1] : grey;
            out[x * 3 + 2] = n >= 3 ? p[0] : grey;
        }
    }
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, static_cast<LONG>(w), static_cast<LONG>(rows), 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    SetStretchBltMode(dc, COLORONCOLOR);
    // The target height shrinks with the rows loaded, which keeps the scale at two: 20 of 46 rows
    // fill 92 * 20 / 46 = 40 device rows.
    StretchDIBits(dc, static_cast<int>(kDevice.x), static_cast<int>(kDevice.y), static_cast<int>(kDevice.width),
                  static_cast<int>(kDevice.height * rows / h), 0, 0, static_cast<int>(w), static_cast<int>(rows),
                  bits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

// BeginPaint validates the update region, without which WM_PAINT would keep coming. It also clips
// the drawing to that region, so painting all loaded rows each time changes only the invalidated
// band.
LRESULT paint_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT && g_session) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        g_session->paints.push_back(ps.rcPaint);
        paint_rows(dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// Keeps the handle for paint_rows before anything is painted, and passes the layout call's result
// on as its own answer.
int32_t on_image(void* user, HIORRA image) {
    auto* s = static_cast<session*>(user);
    s->image = image;
    ++s->image_calls;
    // The caller lays the picture out as soon as it exists.
    return PX_dspl_layout_set(image, 0, 0x02, nullptr, &kDevice, nullptr, 0, 0, 0, 0);
}

// Each call counts one row. With stop_after at 20, the first 20 calls answer 1 and the 21st
// answers 0, leaving rows_done at 20.
int32_t on_status(void* user, int64_t, int64_t) {
    auto* s = static_cast<session*>(user);
    if (s->stop_after >= 0 && s->rows_done >= s->stop_after) return 0;
    ++s->rows_done;
    return 1;
}

class DsplLoad : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = paint_procedure;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QVXDisplayLoadTest";
        // When both tests run in one process, the second registration fails because the class name
        // exists already. The result is ignored, and the window handle is what gets asserted.
        RegisterClassA(&wc);
        hwnd_ =
            CreateWindowExA(0, "QVXDisplayLoadTest", "", 0, 0, 0, 200, 150, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        // Set only after the queue is emptied, so paints caused by creating the window are not
        // counted in session_.paints.
        g_session = &session_;
        ORr_status_callback_set(on_status, &session_);
        IO_page_hooks_ensure();
    }
    void TearDown() override {
        ORr_status_callback_set(nullptr, nullptr);
        // Cleared before DestroyWindow, so a late message goes to DefWindowProcA and not to a
        // session that is going away.
        g_session = nullptr;
        if (hwnd_) DestroyWindow(hwnd_);
    }
    // AE of the window's snapshot against ImageMagick's sample of the file's first rows, placed on
    // white where the layout says.
    long difference(const std::string& file, int64_t rows, double fuzz = 0) {
        // The expected picture is built to the size of the window, 200 x 150. For 20 rows the crop
        // is 70x20 and the sample 140x40, the same scale that paint_rows uses.
        const std::string shot = scratch("shot.png"), expected = scratch("expected.png");
        EXPECT_TRUE(win::testing::snapshot_png(hwnd_, shot));
        const std::string crop =
            "-crop 70x" + std::to_string(rows) + "+0+0 +repage -sample 140x" + std::to_string(rows * 2) + "!";
        pxcore_testing::run("convert -size 200x150 xc:white \\( " + file + " -colorspace sRGB -type TrueColor " + crop +
                            " \\) -geometry +10+10 -composite -type TrueColor " + expected);
        const long ae = pxcore_testing::differing_pixels(shot, expected, fuzz);
        std::remove(shot.c_str());
        std::remove(expected.c_str());
        return ae;
    }
    HWND hwnd_ = nullptr;
    session session_;
};

}  // namespace

TEST_F(DsplLoad, RowsArePaintedAsTheyArriveAndTheResultIsTheLoadedImage) {
    // One file format to load; fuzz is the colour tolerance for the snapshot comparison, above
    // zero only for the lossy JPEG.
    struct row {
        const char* what;
        const char* make;  // ImageMagick options writing the file
        const char* suffix;
        double fuzz;
    };
    for (const row& r :
         {row{"PNG", "rose:", "png", 0}, row{"progressive JPEG", "rose: -quality 95 -interlace Plane", "jpg", 6},
          row{"G4 TIFF", "rose: -monochrome -compress Group4", "tif", 0},
          row{"TIFF page in one larger tile", "rose: -define tiff:tile-geometry=128x128 -compress zip", "tif", 0}}) {
        SCOPED_TRACE(r.what);
        // Tiled pages are read whole, as Pixelpress reads them.
        PX_fltr_ctrl_set(40, "STITCH_TILES", 1, 4);
        // Assigned in place, so the pointers held by g_session and by the status callback stay
        // valid for the next row.
        session_ = session{};
        const std::string file = scratch(std::string("in.") + r.suffix);
        ASSERT_TRUE(pxcore_testing::run("convert " + std::string(r.make) + " " + file));
        KR_error_clear();
        HIORRA image = nullptr;
        ASSERT_EQ(PX_load_file_display(file.c_str(), 0, hwnd_, nullptr, on_image, &session_, &image), 0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(session_.image_calls, 1);
        EXPECT_EQ(session_.image, image);
        // The status callback must come once for each of rose's 46 rows.
        EXPECT_EQ(session_.rows_done, 46);
        // Bands as rows arrive; together they cover the image's device rectangle.
        EXPECT_GE(session_.paints.size(), 10u);
        // Grows to the union of the painted rectangles; at(0) throws if nothing was painted at
        // all.
        RECT all = session_.paints.at(0);
        for (const RECT& p : session_.paints) {
            // A picture row covers two device rows, so a band under 20 stands for fewer than ten
            // rows. A single repaint of the whole picture would be 92 high and fail here.
            EXPECT_LT(p.bottom - p.top, 20);
            all = RECT{std::min(all.left, p.left), std::min(all.top, p.top), std::max(all.right, p.right),
                       std::max(all.bottom, p.bottom)};
        }
        EXPECT_LE(all.left, 10);
        EXPECT_LE(all.top, 10);
        // The right edge is 10 + 140 = 150 and the bottom edge 10 + 92 = 102.
        EXPECT_GE(all.right, 150) << all.left << " " << all.top << " " << all.right << " " << all.bottom;
        EXPECT_GE(all.bottom, 102);
        EXPECT_EQ(difference(file, 46, r.fuzz), 0);
        // The same image as the plain load's.
        HIORRA plain = nullptr;
        ASSERT_EQ(iPX_load_file(0, file.c_str(), 1, &plain, nullptr), 0);
        // Compares the stored samples, so a display load that changed the image while painting it
        // would be noticed.
        EXPECT_EQ(page_test::samples_of(plain), page_test::samples_of(image));
        iPX_image_delete(plain);
        iPX_image_delete(image);
        std::remove(file.c_str());
        // Puts the setting back so that the next format starts from the same state.
        PX_fltr_ctrl_set(40, "STITCH_TILES", 0, 4);
    }
}

TEST_F(DsplLoad, StopsTruncatedFilesAndNullArguments) {
    const std::string file = scratch("rose.png");
    ASSERT_TRUE(pxcore_testing::run("convert rose: " + file));
    // A status answer of 0 stops the load; the window keeps the rows read.
    session_.stop_after = 20;
    KR_error_clear();
    // Starts as a non-null value to prove that a failed load itself sets the output handle to
    // null.
    HIORRA image = reinterpret_cast<HIORRA>(1);
    EXPECT_GT(PX_load_file_display(file.c_str(), 0, hwnd_, nullptr, on_image, &session_, &image), 0);
    EXPECT_EQ(image, nullptr);
    int64_t code = 0, v1 = 0, v2 = 0;
    KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, &v1, &v2, nullptr, 0);
    EXPECT_EQ(code, -2113);
    // The record's second value is the full row count of the picture, not the 20 rows that were
    // let through.
    EXPECT_EQ(v2, 46);
    // The 20 accepted rows must still be on the window although the image handle was not handed
    // out.
    EXPECT_EQ(difference(file, 20), 0);
    // A truncated file stops with the error the plain load reports.
    const std::string cut = scratch("cut.png");
    pxcore_testing::run("head -c 2000 " + file + " > " + cut);
    // Also puts stop_after back to -1, so that only the truncated data can end this load.
    session_ = session{};
    KR_error_clear();
    HIORRA plain = nullptr;
    // Only the recorded error matters here; it is the reference for the display load below.
    iPX_load_file(0, cut.c_str(), 1, &plain, nullptr);
    int64_t plain_code = 0;
    KR_err_record_get(0, nullptr, 0, nullptr, &plain_code, nullptr, nullptr, nullptr, nullptr, 0);
    // Guards the later comparison, which two loads without any error would otherwise pass.
    ASSERT_NE(plain_code, 0);
    KR_error_clear();
    EXPECT_GT(PX_load_file_display(cut.c_str(), 0, hwnd_, nullptr, on_image, &session_, &image), 0);
    EXPECT_EQ(image, nullptr);
    KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(code, plain_code);
    // Null arguments.
    struct null_row {
        const char* name;
        PX_load_display_fn cb;
        bool slot;
        const char* text;
    };
    // Each row leaves out one argument and keeps the other two valid, so the recorded text shows
    // which check answered.
    for (const null_row& n : {null_row{nullptr, on_image, true, "Pointer to file name is NULL"},
                              null_row{file.c_str(), on_image, false, "Pointer to output image handle is NULL"},
                              null_row{file.c_str(), nullptr, true, "lpfnLoadDisp==NULL"}}) {
        KR_error_clear();
        EXPECT_EQ(PX_load_file_display(n.name, 0, hwnd_, nullptr, n.cb, &session_, n.slot ? &image : nullptr), 1);
        char text[128] = {};
        KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, text, sizeof text);
        EXPECT_EQ(code, -3380);
        EXPECT_STREQ(text, n.text);
    }
    KR_error_clear();
    std::remove(file.c_str());
    std::remove(cut.c_str());
}
