// Writing a 4000 x 3000 RGB page as TIFF with Deflate (level 6, no predictor, 16 rows a strip) and,
// when the LZW component is installed, with LZW: pxcore's save into memory (PX_save_mem) against
// libtiff's TIFFWriteEncodedStrip into memory. Both start from the same pixels held in memory; the
// sizes of the files each writes are reported as counters.
//
//   build/bench/tiff_encode/tiff_encode_bench
#include <benchmark/benchmark.h>
#include <pxcore/pxcore.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../common/libtiff_page.h"
#include "../common/photo_like.h"

namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;
constexpr uint32_t kRows = 16;
constexpr uint32_t kTiff = 40;

std::vector<uint8_t> g_rgb;
HIORRA g_image = nullptr;

// A growing file in memory for libtiff.
struct memory_file {
    std::vector<uint8_t> data;
    toff_t at = 0;
};
tsize_t mem_read(thandle_t h, tdata_t buffer, tsize_t size) {
    auto* m = static_cast<memory_file*>(h);
    const toff_t n =
        std::min<toff_t>(static_cast<toff_t>(size), m->data.size() - std::min<toff_t>(m->at, m->data.size()));
    std::memcpy(buffer, m->data.data() + m->at, n);
    m->at += n;
    return static_cast<tsize_t>(n);
}
tsize_t mem_write(thandle_t h, tdata_t buffer, tsize_t size) {
    auto* m = static_cast<memory_file*>(h);
    if (m->at + static_cast<toff_t>(size) > m->data.size()) m->data.resize(m->at + static_cast<toff_t>(size));
    std::memcpy(m->data.data() + m->at, buffer, static_cast<size_t>(size));
    m->at += static_cast<toff_t>(size);
    return size;
}
toff_t mem_seek(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<memory_file*>(h);
    m->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->at + offset : m->data.size() + offset;
    return m->at;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<memory_file*>(h)->data.size(); }
int mem_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void mem_unmap(thandle_t, tdata_t, toff_t) {}

// The page for pxcore: an uncompressed TIFF of the pixels written by libtiff, loaded once.
void make_page() {
    g_rgb.resize(size_t{kWidth} * kHeight * 3);
    bench_picture::fill_photo_like(kWidth, kHeight, [&](int64_t y) { return g_rgb.data() + y * kWidth * 3; });
    memory_file m;
    TIFF* t = TIFFClientOpen("source", "w", &m, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap);
    bench_picture::libtiff_rgb_page(t, kWidth, kHeight);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFWriteEncodedStrip(t, 0, g_rgb.data(), static_cast<tmsize_t>(g_rgb.size()));
    TIFFClose(t);
    if (PX_load_mem(m.data.data(), static_cast<int64_t>(m.data.size()), 1, 1, &g_image) != 0) std::abort();
    PX_fltr_ctrl_set(kTiff, "NUMBER_OF_STRIPS", (kHeight + kRows - 1) / kRows, 4);
}

void BM_write_pxcore(benchmark::State& state) {
    const auto compression = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> out(g_rgb.size() * 2 + 65536);
    int64_t size = 0;
    for (auto _ : state) {
        if (PX_save_mem(g_image, out.data(), 0, static_cast<int64_t>(out.size()), 1, 1, kTiff | compression << 16,
                        &size) != 0) {
            state.SkipWithError("pxcore could not write the page (LZW needs its component)");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_rgb.size()));
}

void BM_write_libtiff(benchmark::State& state) {
    const auto compression = static_cast<uint16_t>(state.range(0) == 14 ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_LZW);
    size_t size = 0;
    for (auto _ : state) {
        memory_file m;
        m.data.reserve(g_rgb.size() + 65536);
        TIFF* t =
            TIFFClientOpen("bench", "w", &m, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap);
        bench_picture::libtiff_rgb_page(t, kWidth, kHeight);
        TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
        if (compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(t, TIFFTAG_ZIPQUALITY, 6);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRows);
        const size_t strip = size_t{kWidth} * 3 * kRows;
        for (uint32_t s = 0; s * kRows < kHeight; ++s) {
            const size_t bytes = std::min(strip, g_rgb.size() - s * strip);
            TIFFWriteEncodedStrip(t, s, g_rgb.data() + s * strip, static_cast<tmsize_t>(bytes));
        }
        TIFFClose(t);
        size = m.data.size();
        benchmark::DoNotOptimize(m.data.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_rgb.size()));
}

// 14 Deflate, 8 LZW (the save's compression codes).
BENCHMARK(BM_write_pxcore)->Arg(14)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_libtiff)->Arg(14)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    make_page();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    PX_image_delete(g_image);
    return 0;
}
