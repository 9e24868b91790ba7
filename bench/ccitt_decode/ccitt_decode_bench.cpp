// Group 4 decode of a 300 dpi letter page (2550 x 3300, text-like strokes): pxcore's decoder into
// run-ends rows against libtiff's decode of the same strip into packed rows. The page is written
// by libtiff at start-up as one G4 strip.
//
//   build/bench/ccitt_decode/ccitt_decode_bench
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ccitt.h"
#include "ccitt_testing.h"
#include "../common/libtiff_page.h"
#include "io/io_context.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

constexpr uint32_t kWidth = 2550;
constexpr uint32_t kHeight = 3300;

// make_file fills both before any benchmark runs: the path of the TIFF that libtiff reopens, and
// the compressed bytes of its only strip, which pxcore reads without the TIFF around them.
std::string g_path;
std::vector<uint8_t> g_strip;

void make_file() {
    const ccitt_testing::page p = ccitt_testing::sample_page(kWidth, kHeight, 300);
    // mkstemp writes the chosen name over the X's, so this must be a writable array. Its
    // descriptor is closed at once because TIFFOpen opens the file by name.
    char name[] = "/tmp/ccitt_bench.XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    g_path = name;
    TIFF* t = TIFFOpen(name, "w");
    bench_picture::libtiff_g4_page(t, kWidth, kHeight);
    std::vector<uint8_t> row((kWidth + 7) / 8);
    for (uint32_t y = 0; y < kHeight; ++y) {
        // The loop below only sets bits, so the shared row must be cleared first. The leftmost
        // pixel is the high bit: x = 10 sets 0x20 in byte 1.
        std::fill(row.begin(), row.end(), 0);
        for (uint32_t x = 0; x < kWidth; ++x)
            if (p.black[size_t{y} * kWidth + x]) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFClose(t);
    // The strip is read back raw, still compressed, once closing the file has completed it.
    t = TIFFOpen(name, "r");
    g_strip.resize(static_cast<size_t>(TIFFRawStripSize(t, 0)));
    TIFFReadRawStrip(t, 0, g_strip.data(), static_cast<tmsize_t>(g_strip.size()));
    TIFFClose(t);
}

// Counts calls and ignores the row data, so storing rows adds nothing to pxcore's time.
int32_t count_rows(void* user, const void*, int64_t, int64_t) {
    ++*static_cast<int64_t*>(user);
    return 0;
}

void BM_pxcore_g4(benchmark::State& state) {
    std::vector<uint8_t> buffer(CCITT_INPUT_BUFFER);
    for (auto _ : state) {
        // A new context each iteration starts the decoder at the first byte of the strip again.
        IO_context_scope io;
        IO_mem_IO_set(io.get(), g_strip.data(), static_cast<int64_t>(g_strip.size()),
                      static_cast<int64_t>(g_strip.size()));
        int64_t rows = 0;
        io->raster_set_cb = count_rows;
        io->raster_set_user = &rows;
        KR_error_clear();
        // A zero status is not enough: the callback must also have run once for each of the 3300
        // rows.
        if (CCITT_decode_G4(io.get(), 0, buffer.data(), CCITT_INPUT_BUFFER, kWidth, kHeight, kHeight, 0, 1, CCITT_G4, 1,
                            0, 0) != 0 ||
            rows != kHeight) {
            state.SkipWithError("decode failed");
        }
    }
    // Both benchmarks count compressed bytes, so their rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_strip.size()));
}

void BM_libtiff_g4(benchmark::State& state) {
    TIFF* t = TIFFOpen(g_path.c_str(), "r");
    // Sized for the decoded strip: 319 bytes a row, 1,052,700 in all. Opening and allocating stay
    // outside the timed loop.
    std::vector<uint8_t> out(static_cast<size_t>(TIFFStripSize(t)));
    for (auto _ : state) {
        if (TIFFReadEncodedStrip(t, 0, out.data(), static_cast<tmsize_t>(out.size())) < 0) {
            state.SkipWithError("libtiff failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    TIFFClose(t);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_strip.size()));
}

BENCHMARK(BM_pxcore_g4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libtiff_g4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    TIFFSetWarningHandler(nullptr);
    make_file();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Removed only after the runs, as BM_libtiff_g4 opens the file by its path.
    std::remove(g_path.c_str());
    return 0;
}
