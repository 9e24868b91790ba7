// Packed 1-bit rows to run lists and back on a 300 dpi letter page (2550 x 3300), the conversion
// every bitonal load and save goes through. A plain bit-by-bit conversion runs beside it as the
// reference point; throughput is counted in packed bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_dib_runends.h"
#include "model/raster_pack.h"
#include "runtime/lib_startup.h"

namespace {

// Measures how fast rows of packed bits become lists of run boundaries, and how fast such lists
// become packed bits again. make_page builds the input outside the timed loop, and its fixed seed
// gives every benchmark of one page kind the same bits, so their figures compare directly. Output
// goes to a one-row buffer that the next row overwrites. Each pass counts the page's packed bytes
// once, even where it converts both ways.
constexpr int64_t kWidth = 2550;
constexpr int64_t kHeight = 3300;
// Rounds up to whole bytes: 2557 / 8 gives 319, which holds 2552 bits, so each row ends in 2 bits
// that belong to no pixel.
constexpr int64_t kRowBytes = (kWidth + 7) / 8;

enum class page_kind { text, blank, noise };

// A page of packed rows: text-like (white with short black strokes in lines of glyphs), blank, or
// random bits (the worst case: a run boundary almost every other pixel).
std::vector<uint8_t> make_page(page_kind kind) {
    // A set bit is white, so 0xFF gives a blank page and the strokes below only have to clear
    // bits.
    std::vector<uint8_t> page(static_cast<std::size_t>(kRowBytes * kHeight), 0xFF);
    std::mt19937 rng(42);
    for (int64_t y = 0; y < kHeight; ++y) {
        uint8_t* row = page.data() + y * kRowBytes;
        if (kind == page_kind::noise) {
            for (int64_t i = 0; i < kRowBytes; ++i) row[i] = static_cast<uint8_t>(rng());
            continue;
        }
        // Ink goes on the first 31 rows of every 50, from row 300 to row 3000 inclusive; the rest
        // stay white.
        if (kind == page_kind::blank || (y % 50) > 30 || y < 300 || y > 3000) continue;
        int64_t x = 300;
        // The margin keeps writes inside the row: a stroke starts at 2249 at the latest and has at
        // most 6 pixels, so 2254 is the last one it can touch.
        while (x < kWidth - 300) {
            const int64_t stroke = 1 + static_cast<int64_t>(rng() % 6);
            // The top bit of a byte is its leftmost pixel: x = 300 falls in byte 37 at offset 4,
            // so the mask 0x08 is cleared.
            for (int64_t i = 0; i < stroke; ++i, ++x) row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
            x += 2 + static_cast<int64_t>(rng() % 14);
        }
    }
    return page;
}

void convert_page(benchmark::State& state, page_kind kind) {
    const auto page = make_page(kind);
    std::vector<int64_t> runs(static_cast<std::size_t>(kWidth + 4));
    std::vector<uint8_t> back(static_cast<std::size_t>(kRowBytes));
    for (auto _ : state) {
        for (int64_t y = 0; y < kHeight; ++y) {
            packed_to_runs(page.data() + y * kRowBytes, runs.data(), kWidth);
            runs_to_packed(runs.data(), back.data(), kRowBytes);
        }
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(state.iterations() * kRowBytes * kHeight);
}

// Each direction on its own.
void to_runs(benchmark::State& state, page_kind kind) {
    const auto page = make_page(kind);
    std::vector<int64_t> runs(static_cast<std::size_t>(kWidth + 4));
    for (auto _ : state) {
        for (int64_t y = 0; y < kHeight; ++y) packed_to_runs(page.data() + y * kRowBytes, runs.data(), kWidth);
        benchmark::DoNotOptimize(runs.data());
    }
    state.SetBytesProcessed(state.iterations() * kRowBytes * kHeight);
}

void to_packed(benchmark::State& state, page_kind kind) {
    const auto page = make_page(kind);
    // Every row keeps its own list, built before timing starts, so the timed loop walks about 67
    // MB (3300 x 2554 x 8 bytes) where convert_page reuses one small buffer. The separate timings
    // therefore need not add up to the round trip.
    std::vector<std::vector<int64_t>> rows(static_cast<std::size_t>(kHeight), std::vector<int64_t>(kWidth + 4));
    for (int64_t y = 0; y < kHeight; ++y)
        packed_to_runs(page.data() + y * kRowBytes, rows[static_cast<std::size_t>(y)].data(), kWidth);
    std::vector<uint8_t> back(static_cast<std::size_t>(kRowBytes));
    for (auto _ : state) {
        for (const auto& r : rows) runs_to_packed(r.data(), back.data(), kRowBytes);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(state.iterations() * kRowBytes * kHeight);
}

// The reference: one bit at a time both ways.
void convert_page_bitwise(benchmark::State& state, page_kind kind) {
    const auto page = make_page(kind);
    // Fits the densest row exactly: a black first pixel and a change at every pixel give 2550
    // boundaries, plus the count in entry 0 and three closing entries.
    std::vector<int64_t> runs(static_cast<std::size_t>(kWidth + 4));
    std::vector<uint8_t> back(static_cast<std::size_t>(kRowBytes));
    for (auto _ : state) {
        for (int64_t y = 0; y < kHeight; ++y) {
            const uint8_t* row = page.data() + y * kRowBytes;
            // Entry 0 is kept for the count, so boundaries start at 1. The scan starts out white,
            // so a row that opens black gets a boundary at 0 and odd entries stay the ends of
            // white runs.
            int64_t n = 1;
            int value = 1;
            for (int64_t x = 0; x < kWidth; ++x) {
                const int bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
                if (bit != value) {
                    runs[static_cast<std::size_t>(n++)] = x;
                    value = bit;
                }
            }
            // A row that is black only in pixels 300 to 302 ends up as 6, 300, 303, 2550, 2550,
            // 2550; the count includes itself and the three closing entries.
            runs[static_cast<std::size_t>(n)] = runs[static_cast<std::size_t>(n + 1)] =
                runs[static_cast<std::size_t>(n + 2)] = kWidth;
            runs[0] = n + 3;
            // The loop below only sets bits, so the previous row's white pixels must be wiped
            // first.
            std::fill(back.begin(), back.end(), 0);
            // The index moves forward with x and never restarts. The closing entries equal kWidth,
            // which x never reaches, so the inner loop cannot run off the list; an odd index means
            // x lies in a white run.
            int64_t i = 1;
            for (int64_t x = 0; x < kWidth; ++x) {
                while (x >= runs[static_cast<std::size_t>(i)]) ++i;
                if (i & 1) back[static_cast<std::size_t>(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
            }
        }
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(state.iterations() * kRowBytes * kHeight);
}

// Through the DIB: every row stored with a packed segment write, then read back packed.
void dib_round_trip(benchmark::State& state, page_kind kind) {
    iPX_library_startup();
    const auto page = make_page(kind);
    std::vector<uint8_t> back(static_cast<std::size_t>(kRowBytes));
    for (auto _ : state) {
        // A new DIB for each pass, so its construction, raster allocation and destruction are part
        // of the measured time.
        PXDIBRunEnds dib(kWidth, kHeight, PXColorSpace(PX_CS_INDEXED));
        dib.RasterAlloc();
        for (int64_t y = 0; y < kHeight; ++y) {
            dib.RowSegmentSet(0, y, kWidth, page.data() + y * kRowBytes, kRowBytes, PX_PIXEL_PACKED);
        }
        for (int64_t y = 0; y < kHeight; ++y) dib.RowSegmentGet(0, y, kWidth, back.data(), kRowBytes, PX_PIXEL_PACKED);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(state.iterations() * kRowBytes * kHeight);
}

BENCHMARK_CAPTURE(convert_page, text, page_kind::text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert_page, blank, page_kind::blank)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert_page, noise, page_kind::noise)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(to_runs, text, page_kind::text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(to_packed, text, page_kind::text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(to_runs, noise, page_kind::noise)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(to_packed, noise, page_kind::noise)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert_page_bitwise, text, page_kind::text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert_page_bitwise, blank, page_kind::blank)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert_page_bitwise, noise, page_kind::noise)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dib_round_trip, text, page_kind::text)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
