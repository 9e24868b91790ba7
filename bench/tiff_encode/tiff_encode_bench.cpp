// Writing a 4000 x 3000 RGB page (8 bits a sample) as TIFF: pxcore's save into memory
// (PX_fltr_save_mem) against libtiff's TIFFWriteEncodedStrip into memory, in the same run with the
// same settings on both sides:
//   none     one strip of every row;
//   Deflate  level 6, no predictor, 16 rows a strip;
//   JPEG     quality 90, YCbCr 4:2:0, 16 rows a strip (libtiff's own default strip for it);
//   LZW      no predictor, 16 rows a strip (when the LZW component is installed).
// Both start from the same pixels held in memory; the sizes of the files each writes are reported
// as counters. Each case runs five times (single thread); the ratio ours/libtiff of the best runs
// is printed per case at the end.
//
//   taskset -c 3 build/bench/tiff_encode/tiff_encode_bench
//   TIFF_ENCODE_BENCH_KEEP=<folder>: our files and libtiff's are written there once, so that the
//   output of two builds can be compared byte for byte.
#include <benchmark/benchmark.h>
#include <pxcore/pxcore.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/libtiff_memory.h"
#include "../common/libtiff_page.h"
#include "../common/photo_like.h"

namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;
constexpr uint32_t kRows = 16;
constexpr uint32_t kTiff = 40;
constexpr uint32_t kJfif = 21;
constexpr int kQuality = 90;

// The save's compression codes.
enum Case : int64_t { kNone = 0, kLzw = 8, kDeflate = 14, kJpeg = 6 };

const char* case_name(int64_t c) {
    switch (c) {
        case kNone: return "none";
        case kLzw: return "LZW";
        case kDeflate: return "Deflate";
        case kJpeg: return "JPEG q90";
        default: return "?";
    }
}

std::vector<uint8_t> g_rgb;
HIORRA g_image = nullptr;

using bench_picture::kept_file;

// The page for pxcore: an uncompressed TIFF of the pixels written by libtiff, loaded once.
void make_page() {
    g_rgb.resize(size_t{kWidth} * kHeight * 3);
    bench_picture::fill_photo_like(kWidth, kHeight, [&](int64_t y) { return g_rgb.data() + y * kWidth * 3; });
    kept_file m;
    TIFF* t = m.open("w");
    bench_picture::libtiff_rgb_page(t, kWidth, kHeight);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFWriteEncodedStrip(t, 0, g_rgb.data(), static_cast<tmsize_t>(g_rgb.size()));
    TIFFClose(t);
    if (PX_load_mem(m.data.data(), static_cast<int64_t>(m.length), 1, 1, &g_image) != 0) std::abort();
    PX_fltr_ctrl_set(kJfif, "QUALITY", kQuality, 4);
    // The LZW component is built beside the library.
    const std::string folder = QVX_COMPONENT_DIR;
    PX_gctrl_item_set("COMM.PATH", 0x10001, folder.c_str(), static_cast<int32_t>(folder.size() + 1), nullptr);
    PX_fltr_ctrl_set(kTiff, "WRITE70", 1, 4);
}

uint32_t rows_of(int64_t c) { return c == kNone ? kHeight : kRows; }

// One save of ours; the file's size, or -1.
int64_t save_pxcore(int64_t c, std::vector<uint8_t>& out) {
    PX_fltr_ctrl_set(kTiff, "NUMBER_OF_STRIPS", (kHeight + rows_of(c) - 1) / rows_of(c), 4);
    int64_t size = 0;
    if (PX_fltr_save_mem(g_image, out.data(), 0, static_cast<int64_t>(out.size()),
                         kTiff | static_cast<uint32_t>(c) << 16, 1, 0, &size) != 0)
        return -1;
    return size;
}

// One save of libtiff's into m.
void save_libtiff(int64_t c, kept_file& m) {
    TIFF* t = m.open("w");
    bench_picture::libtiff_rgb_page(t, kWidth, kHeight);
    switch (c) {
        case kNone: TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE); break;
        case kLzw: TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW); break;
        case kDeflate:
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
            TIFFSetField(t, TIFFTAG_ZIPQUALITY, 6);
            break;
        case kJpeg:
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
            TIFFSetField(t, TIFFTAG_JPEGQUALITY, kQuality);
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            break;
        default: break;
    }
    const uint32_t rows = rows_of(c);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    const size_t strip = size_t{kWidth} * 3 * rows;
    for (uint32_t s = 0; size_t{s} * strip < g_rgb.size(); ++s) {
        const size_t bytes = std::min(strip, g_rgb.size() - s * strip);
        TIFFWriteEncodedStrip(t, s, g_rgb.data() + s * strip, static_cast<tmsize_t>(bytes));
    }
    TIFFClose(t);
}

void BM_write_pxcore(benchmark::State& state) {
    const int64_t c = state.range(0);
    std::vector<uint8_t> out(g_rgb.size() * 2 + 65536);
    int64_t size = 0;
    for (auto _ : state) {
        size = save_pxcore(c, out);
        if (size < 0) {
            state.SkipWithError("pxcore could not write the page (LZW needs its component)");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(case_name(c));
    state.counters["bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_rgb.size()));
}

void BM_write_libtiff(benchmark::State& state) {
    const int64_t c = state.range(0);
    kept_file m;
    m.data.resize(g_rgb.size() * 2 + 65536);
    for (auto _ : state) {
        save_libtiff(c, m);
        benchmark::DoNotOptimize(m.data.data());
    }
    state.SetLabel(case_name(c));
    state.counters["bytes"] = static_cast<double>(m.length);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_rgb.size()));
}

// Every case five times over.
void cases(benchmark::internal::Benchmark* b) {
    for (int64_t c : {kNone, kDeflate, kJpeg, kLzw}) b->Arg(c);
    b->Repetitions(5)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_write_pxcore)->Apply(cases);
BENCHMARK(BM_write_libtiff)->Apply(cases);

void keep_files(const char* folder) {
    for (int64_t c : {kNone, kDeflate, kJpeg, kLzw}) {
        std::vector<uint8_t> out(g_rgb.size() * 2 + 65536);
        const int64_t size = save_pxcore(c, out);
        kept_file m;
        save_libtiff(c, m);
        std::string name = case_name(c);
        name = name.substr(0, name.find(' '));
        const auto write = [&](const std::string& path, const uint8_t* data, size_t n) {
            if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(data, 1, n, f);
                std::fclose(f);
            }
        };
        if (size > 0) write(std::string(folder) + "/ours_" + name + ".tif", out.data(), static_cast<size_t>(size));
        write(std::string(folder) + "/libtiff_" + name + ".tif", m.data.data(), m.length);
    }
}

}  // namespace

int main(int argc, char** argv) {
    make_page();
    if (const char* keep = std::getenv("TIFF_ENCODE_BENCH_KEEP")) keep_files(keep);
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");  // the console's last line may end in a colour code, not a line break
    for (int64_t c : {kNone, kDeflate, kJpeg, kLzw}) {
        const std::string arg = "/" + std::to_string(c);
        const std::string ours = "BM_write_pxcore" + arg, peer = "BM_write_libtiff" + arg;
        reporter.ratio(std::string("TIFF write ") + case_name(c) + " ours/libtiff", ours, peer);
        if (reporter.cpu(ours) > 0 && reporter.cpu(peer) > 0)
            std::printf("  processor time %.2f; size %.3f (%.0f / %.0f bytes)\n",
                        reporter.cpu(ours) / reporter.cpu(peer),
                        reporter.counter(ours, "bytes") / std::max(reporter.counter(peer, "bytes"), 1.0),
                        reporter.counter(ours, "bytes"), reporter.counter(peer, "bytes"));
    }
    PX_image_delete(g_image);
    benchmark::Shutdown();
    return 0;
}
