// Decoding a 4000 x 3000 RGB TIFF with LZW strips (16 rows a strip), without and with the
// horizontal predictor: pxcore's PX_load_mem (the finished library, its LZW component beside it)
// against libtiff's TIFFReadEncodedStrip of every strip into one buffer. Both read the same file,
// written by libtiff at start-up and held in memory. The ratio ours / libtiff (best of the
// repetitions) is printed per file.
//
//   taskset -c 3 build/bench/tiff_decode/tiff_lzw_decode_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <pxcore/pxcore.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../common/libtiff_page.h"
#include "../common/photo_like.h"

namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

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

memory_file g_file[2];  // without, with the predictor

void make_files() {
    std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
    bench_picture::fill_photo_like(kWidth, kHeight, [&](int64_t y) { return rgb.data() + y * kWidth * 3; });
    for (int p = 0; p < 2; ++p) {
        memory_file& m = g_file[p];
        TIFF* t =
            TIFFClientOpen("bench", "w", &m, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap);
        bench_picture::libtiff_rgb_page(t, kWidth, kHeight);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_PREDICTOR, p ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        for (uint32_t y = 0; y < kHeight; ++y) TIFFWriteScanline(t, rgb.data() + size_t{y} * kWidth * 3, y, 0);
        TIFFClose(t);
        std::fprintf(stderr, "file %d: %ux%u RGB LZW%s, %zu bytes\n", p, kWidth, kHeight, p ? " + predictor" : "",
                     m.data.size());
    }
}

void BM_lzw_pxcore(benchmark::State& state) {
    const memory_file& m = g_file[state.range(0)];
    for (auto _ : state) {
        HIORRA image = nullptr;
        if (PX_load_mem(m.data.data(), static_cast<int64_t>(m.data.size()), 1, 1, &image) != 0 || !image) {
            state.SkipWithError("pxcore could not load the page (LZW needs its component)");
            break;
        }
        benchmark::DoNotOptimize(image);
        PX_image_delete(image);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size_t{kWidth} * kHeight * 3));
}

void BM_lzw_libtiff(benchmark::State& state) {
    memory_file& m = g_file[state.range(0)];
    for (auto _ : state) {
        std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 3);
        m.at = 0;
        TIFF* t =
            TIFFClientOpen("bench", "rm", &m, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap);
        const tstrip_t strips = TIFFNumberOfStrips(t);
        const tmsize_t strip_size = TIFFStripSize(t);
        for (tstrip_t s = 0; s < strips; ++s) {
            TIFFReadEncodedStrip(t, s, pixels.data() + size_t{s} * static_cast<size_t>(strip_size), -1);
        }
        TIFFClose(t);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size_t{kWidth} * kHeight * 3));
}

BENCHMARK(BM_lzw_pxcore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lzw_libtiff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Keeps the best time per benchmark and argument, then prints ours / libtiff.
class best_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            const double t = r.GetAdjustedRealTime();
            auto [it, fresh] = best_.emplace(r.benchmark_name(), t);
            if (!fresh) it->second = std::min(it->second, t);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void ratios() const {
        for (int p = 0; p < 2; ++p) {
            const auto ours = best_.find("BM_lzw_pxcore/" + std::to_string(p));
            const auto peer = best_.find("BM_lzw_libtiff/" + std::to_string(p));
            if (ours == best_.end() || peer == best_.end() || peer->second <= 0) continue;
            std::printf("ratio LZW%s pxcore/libtiff %.2f (best %.1f ms / %.1f ms)\n", p ? " + predictor" : "",
                        ours->second / peer->second, ours->second, peer->second);
        }
    }

private:
    std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
    make_files();
    benchmark::Initialize(&argc, argv);
    best_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratios();
    benchmark::Shutdown();
    return 0;
}
