// A 4000 x 3000 24-bit bottom-up display buffer painted into a 32-bit window surface (a DIB
// section over the buffer's section and one BitBlt) against cairo painting the same pixels from an
// RGB24 image surface into another, in the same run. Prints MB/s of source pixels for both and the
// ratio ours / cairo.
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "../common/best_times.h"
#include "dspl_format.h"
#include "dspl_output.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr double kSourceBytes = double(kWidth) * kHeight * 3;

uint8_t sample(int x, int y, int channel) { return static_cast<uint8_t>(x * 7 + y * 13 + channel * 101); }

win::LRESULT plain(win::HWND hwnd, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    return win::DefWindowProcA(hwnd, message, wparam, lparam);
}

void BM_paint_pxcore(benchmark::State& state) {
    PXDsplBuffer* b = nullptr;
    if (ORb_dspl_buffer_create(kWidth, kHeight, 0, 24, 0, nullptr, 0, 0, 0, nullptr, nullptr, &b) != 0 ||
        std_buffer_pixels_map(b) != 0) {
        state.SkipWithError("no display buffer");
        return;
    }
    const int64_t stride = dspl_row_stride_get(kWidth, 24);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = b->pixels + (kHeight - 1 - y) * stride;
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) row[3 * x + c] = sample(x, y, 2 - c);
    }
    win::WNDCLASSA wc{};
    wc.lpfnWndProc = plain;
    wc.hInstance = win::GetModuleHandleA(nullptr);
    wc.lpszClassName = "QVXDisplayPaintBench";
    win::RegisterClassA(&wc);
    win::HWND hwnd = win::CreateWindowExA(0, "QVXDisplayPaintBench", "", 0, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                          wc.hInstance, nullptr);
    win::HDC dc = win::GetDC(hwnd);
    PXDsplGroup group;
    for (auto _ : state) {
        if (OS_dspl_buffer_paint(&group, hwnd, dc, nullptr, 0, 0, kWidth, kHeight, b, 1, 2, nullptr, 0, win::SRCCOPY) !=
            0)
            state.SkipWithError("paint failed");
    }
    // The window shows the picture: a spot check, so a broken paint cannot pass for a fast one.
    const win::COLORREF c = win::GetPixel(dc, 123, 456);
    if (c != win::RGB(sample(123, 456, 0), sample(123, 456, 1), sample(123, 456, 2)))
        state.SkipWithError("the window does not show the buffer");
    state.counters["MB/s"] = benchmark::Counter(kSourceBytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    win::ReleaseDC(hwnd, dc);
    win::DestroyWindow(hwnd);
    ORb_dspl_buffer_delete(b);
}

void BM_paint_cairo(benchmark::State& state) {
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_surface_flush(src);
    uint8_t* data = cairo_image_surface_get_data(src);
    const int stride = cairo_image_surface_get_stride(src);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < kWidth; ++x)
            row[x] = (uint32_t{sample(x, y, 0)} << 16) | (uint32_t{sample(x, y, 1)} << 8) | sample(x, y, 2);
    }
    cairo_surface_mark_dirty(src);
    cairo_t* cr = cairo_create(dst);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    for (auto _ : state) {
        cairo_set_source_surface(cr, src, 0, 0);
        cairo_paint(cr);
        cairo_surface_flush(dst);
    }
    state.counters["MB/s"] = benchmark::Counter(kSourceBytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    cairo_destroy(cr);
    cairo_surface_destroy(dst);
    cairo_surface_destroy(src);
}

}  // namespace

BENCHMARK(BM_paint_pxcore)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_paint_cairo)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    const int result = bench_picture::run_benchmarks(argc, argv, [](const bench_picture::best_times& reporter) {
        reporter.ratio("4000x3000 24-bit paint ours / cairo", "BM_paint_pxcore", "BM_paint_cairo");
        std::printf("MB/s ours %.0f, cairo %.0f\n", reporter.counter("BM_paint_pxcore", "MB/s"),
                    reporter.counter("BM_paint_cairo", "MB/s"));
    });
    iPX_library_shutdown();
    return result;
}
