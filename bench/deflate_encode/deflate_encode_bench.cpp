// pxcore's Deflate encoder against zlib and libdeflate on the same raw data: the rows of a
// photo-like 4000 x 3000 RGB image (12 MP, smooth with grain) and of the TIFF benches' noisy page
// as a PNG writer feeds them (filter byte 0, then the samples) at levels 1, 6 and 9, and text (the
// system's C headers, up to 8 MB) at levels 1..9. And a whole PNG encode
// (level 6) through PX_fltr_save_mem against libpng with filter None (the writer's filter) and
// with libpng's own default filter choice. And the TIFF write bench's noisy page compressed in
// strips of 16 rows as the TIFF writer does it, against zlib (reset per strip) and libdeflate,
// which is what libtiff uses for its Deflate strips where it is built with it (as on Debian). Single thread on both
// sides; at the end the ratios ours / peer (time: the best repetition; size) are printed, one a line.
//
//   taskset -c 3 build/bench/deflate_encode/deflate_encode_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/photo_like.h"
#include "deflate.h"
#include "deflate_encode.h"
#include "io/fltrm.h"
#include "io/io_context.h"
#include "io/save_roads.h"
#include "pxcore/pxfile.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "png_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

std::vector<uint8_t> g_rgb;        // the pixels
std::vector<uint8_t> g_rows;       // the PNG rows (filter byte 0 each)
std::vector<uint8_t> g_text;       // C headers of the system, or generated words where there are none
std::vector<uint8_t> g_page;       // the TIFF write bench's noisy page, compressed in strips of 16 rows
std::vector<uint8_t> g_page_rows;  // the same page as PNG rows (filter byte 0 each), one stream
constexpr size_t kStripBytes = size_t{kWidth} * 3 * 16;

void make_text() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             "/usr/include", std::filesystem::directory_options::skip_permission_denied, ec)) {
        if (g_text.size() >= (8u << 20)) break;
        if (!entry.is_regular_file(ec) || entry.path().extension() != ".h") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        g_text.insert(g_text.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::mt19937 rng(3);
    const char* words[] = {"static ", "const ", "int ", "return ", "value", "(", ");\n", "if ", "{\n", "}\n"};
    while (g_text.size() < (1u << 20)) {
        const char* w = words[rng() % 10];
        g_text.insert(g_text.end(), w, w + std::strlen(w));
    }
}

const std::vector<uint8_t>& corpus(int64_t kind) {
    return kind == 0 ? g_rows : kind == 1 ? g_text : kind == 2 ? g_page : g_page_rows;
}

void make_page() {
    g_page.resize(size_t{kWidth} * kHeight * 3);
    bench_picture::fill_photo_like(kWidth, kHeight, [&](int64_t y) { return g_page.data() + y * kWidth * 3; });
    for (uint32_t y = 0; y < kHeight; ++y) {
        g_page_rows.push_back(0);
        g_page_rows.insert(g_page_rows.end(), g_page.begin() + static_cast<std::ptrdiff_t>(size_t{y} * kWidth * 3),
                           g_page.begin() + static_cast<std::ptrdiff_t>(size_t{y + 1} * kWidth * 3));
    }
}

void make_data() {
    g_rgb.resize(size_t{kWidth} * kHeight * 3);
    std::mt19937 rng(11);
    std::normal_distribution<float> grain(0.0f, 3.0f);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const float fx = static_cast<float>(x) / kWidth, fy = static_cast<float>(y) / kHeight;
            const float base[3] = {
                120 + 80 * std::sin(6.1f * fx + 2.3f * std::sin(4.0f * fy)) + 30 * std::cos(23.0f * fx * fy),
                110 + 70 * std::cos(5.3f * fy + 1.7f * std::sin(7.0f * fx)) + 25 * std::sin(31.0f * (fx - fy)),
                100 + 90 * std::sin(3.7f * (fx + fy)) * std::cos(9.0f * fx) + 20 * std::sin(41.0f * fy),
            };
            for (int c = 0; c < 3; ++c) {
                const float v = std::round((base[c] + grain(rng)) / 4) * 4;  // some repetition, as in real images
                g_rgb[(size_t{y} * kWidth + x) * 3 + c] = static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, v)));
            }
        }
    }
    for (uint32_t y = 0; y < kHeight; ++y) {
        g_rows.push_back(0);
        g_rows.insert(g_rows.end(), g_rgb.begin() + static_cast<std::ptrdiff_t>(size_t{y} * kWidth * 3),
                      g_rgb.begin() + static_cast<std::ptrdiff_t>(size_t{y + 1} * kWidth * 3));
    }
}

size_t deflate_pxcore(const std::vector<uint8_t>& in, int level, std::vector<uint8_t>& out) {
    IO_context_scope io;
    IO_mem_IO_set(io.get(), out.data(), static_cast<int64_t>(out.size()), 0);
    DeflateStream ds{};
    DEFLATE_stream_open(&ds, io.get(), DEFLATE_MODE_ENCODER, level, 15, 16384, 5);
    DeflateSource src;
    DEFLATE_source_init(&src, 0, 0, 0, 0, 0, nullptr, nullptr, in.data(), in.size());
    ds.source = &src;
    const int64_t rc = DEFLATE_compress(&ds, nullptr);
    DEFLATE_stream_close(&ds);
    return rc == 0 ? static_cast<size_t>(IO_tell(io.get())) : 0;
}

size_t deflate_zlib(const std::vector<uint8_t>& in, int level, std::vector<uint8_t>& out) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<uint8_t*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const size_t n = z.total_out;
    deflateEnd(&z);
    return rc == Z_STREAM_END ? n : 0;
}

// The page in strips as the TIFF writer compresses them: one encoder with the writer's settings
// (level 6, window 15, 16384 symbols a block) kept over the strips, a zlib stream per strip.
size_t strips_pxcore(const std::vector<uint8_t>& in, int level, std::vector<uint8_t>& out) {
    IO_context_scope io;
    IO_mem_IO_set(io.get(), out.data(), static_cast<int64_t>(out.size()), 0);
    DeflateStream ds{};
    for (size_t at = 0; at < in.size(); at += kStripBytes) {
        const size_t n = std::min(kStripBytes, in.size() - at);
        const int64_t opened = at == 0 ? DEFLATE_stream_open(&ds, io.get(), DEFLATE_MODE_ENCODER, level, 15, 16384, 5)
                                       : DEFLATE_encoder_restart(&ds, io.get());
        if (opened != 0) {
            DEFLATE_stream_close(&ds);
            return 0;
        }
        DeflateSource src;
        DEFLATE_source_init(&src, 0, 0, 0, 0, 0, nullptr, nullptr, in.data() + at, n);
        ds.source = &src;
        IOb_byte_write(&ds.iob, 0x78);
        IOb_byte_write(&ds.iob, 0xDA);
        int64_t rc = DEFLATE_compress(&ds, nullptr);
        const uint32_t adler = DEFLATE_adler32(1, in.data() + at, n);
        for (int shift = 24; shift >= 0; shift -= 8) IOb_byte_write(&ds.iob, static_cast<uint8_t>(adler >> shift));
        rc += DEFLATE_encoder_finish(&ds);
        if (rc != 0) {
            DEFLATE_stream_close(&ds);
            return 0;
        }
    }
    DEFLATE_stream_close(&ds);
    return static_cast<size_t>(IO_tell(io.get()));
}

// libtiff's way: one zlib stream set up per page, reset per strip.
size_t strips_zlib(const std::vector<uint8_t>& in, int level, std::vector<uint8_t>& out) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    size_t total = 0;
    for (size_t at = 0; at < in.size(); at += kStripBytes) {
        deflateReset(&z);
        z.next_in = const_cast<uint8_t*>(in.data() + at);
        z.avail_in = static_cast<uInt>(std::min(kStripBytes, in.size() - at));
        z.next_out = out.data() + total;
        z.avail_out = static_cast<uInt>(out.size() - total);
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) return 0;
        total = static_cast<size_t>(z.next_out - out.data());
    }
    deflateEnd(&z);
    return total;
}

// libtiff's way where it is built with libdeflate (as on Debian): one compressor, a zlib stream per strip.
size_t strips_libdeflate(const std::vector<uint8_t>& in, int level, std::vector<uint8_t>& out) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    size_t total = 0;
    for (size_t at = 0; at < in.size(); at += kStripBytes) {
        const size_t n = libdeflate_zlib_compress(c, in.data() + at, std::min(kStripBytes, in.size() - at),
                                                  out.data() + total, out.size() - total);
        if (n == 0) return 0;
        total += n;
    }
    libdeflate_free_compressor(c);
    return total;
}

size_t deflate_libdeflate(const std::vector<uint8_t>& in, int level, std::vector<uint8_t>& out) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    const size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    return n;
}

// Arguments: corpus (0 smooth image rows, 1 text, 2 the noisy page, 3 its PNG rows), level.
template <size_t (*Fn)(const std::vector<uint8_t>&, int, std::vector<uint8_t>&)>
void BM_deflate(benchmark::State& state) {
    const std::vector<uint8_t>& in = corpus(state.range(0));
    std::vector<uint8_t> out(in.size() + in.size() / 4 + 4096);
    size_t n = 0;
    for (auto _ : state) {
        n = Fn(in, static_cast<int>(state.range(1)), out);
        if (n == 0) state.SkipWithError("compression failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_out"] = static_cast<double>(n);
    state.counters["ratio"] = static_cast<double>(n) / static_cast<double>(in.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// ---- PNG encode --------------------------------------------------------------------------------

HIORRA g_image = nullptr;

void make_image() {
    std::unique_ptr<PXDIB> info(DIB_object_create(kWidth, kHeight, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 8)));
    ORb_image_create(info.get(), &g_image);
    for (uint32_t y = 0; y < kHeight; ++y) {
        g_image->DIBGet()->RowSegmentSet(0, y, kWidth, g_rgb.data() + size_t{y} * kWidth * 3, int64_t{kWidth} * 3,
                                         PX_PIXEL_UNPACKED);
    }
}

void BM_png_encode_pxcore(benchmark::State& state) {
    std::vector<uint8_t> out(g_rows.size() + g_rows.size() / 4 + 65536);
    int64_t size = 0;
    for (auto _ : state) {
        KR_error_clear();
        const PX_status rc = PX_fltr_save_mem(g_image, out.data(), 0, static_cast<int64_t>(out.size()),
                                              FLTR_format_word_make(FMT_PNG, FLTR_COMPRESSION_DEFLATE), 1, 0, &size);
        if (rc != 0) state.SkipWithError("pxcore failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_out"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_rgb.size()));
}

void png_write_to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void png_flush_nothing(png_structp) {}

// Argument: 1 filter None (the settings of our writer), 0 libpng's default filter choice.
void BM_png_encode_libpng(benchmark::State& state) {
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        out.reserve(g_rows.size() + g_rows.size() / 4);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, png_write_to_vector, png_flush_nothing);
        if (state.range(0)) png_set_filter(png, 0, PNG_FILTER_NONE);
        png_set_compression_level(png, 6);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < kHeight; ++y) png_write_row(png, g_rgb.data() + size_t{y} * kWidth * 3);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_out"] = static_cast<double>(out.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_rgb.size()));
}

// The image rows (smooth, and the noisy page's) at levels 1, 6 and 9; the text, which is quicker,
// at every level.
void deflate_args(benchmark::internal::Benchmark* b) {
    for (int64_t level : {1, 6, 9}) b->Args({0, level});
    for (int64_t level = 1; level <= 9; ++level) b->Args({1, level});
    for (int64_t level : {1, 6, 9}) b->Args({3, level});
}

BENCHMARK(BM_deflate<deflate_pxcore>)->Name("deflate_pxcore")->Apply(deflate_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_deflate<deflate_zlib>)->Name("deflate_zlib")->Apply(deflate_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_deflate<deflate_libdeflate>)
    ->Name("deflate_libdeflate")
    ->Apply(deflate_args)
    ->Unit(benchmark::kMillisecond);
// The TIFF page in strips at level 6.
template <size_t (*Fn)(const std::vector<uint8_t>&, int, std::vector<uint8_t>&)>
void BM_strips(benchmark::State& state) {
    BM_deflate<Fn>(state);
}
BENCHMARK(BM_strips<strips_pxcore>)->Name("strips_pxcore")->Args({2, 6})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strips<strips_zlib>)->Name("strips_zlib")->Args({2, 6})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strips<strips_libdeflate>)->Name("strips_libdeflate")->Args({2, 6})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_png_encode_pxcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_png_encode_libpng)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The ratio of the best times (through the shared reporter), and of the output sizes beside it.
void ratio(const bench_picture::best_times& reporter, const std::string& what, const std::string& ours,
           const std::string& peer) {
    const double ours_bytes = reporter.counter(ours, "bytes_out"), peer_bytes = reporter.counter(peer, "bytes_out");
    if (reporter.best(ours) <= 0 || reporter.best(peer) <= 0 || peer_bytes <= 0) return;
    reporter.ratio(what, ours, peer);
    std::printf("  size %.3f\n", ours_bytes / peer_bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    make_data();
    make_image();
    make_text();
    make_page();
    std::fprintf(stderr, "data: %zu bytes of PNG rows (%ux%u RGB), %zu bytes of text\n", g_rows.size(), kWidth, kHeight,
                 g_text.size());
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");  // the console's last line may end in a colour code, not a line break
    for (const char* kind : {"0", "1", "3"}) {
        for (const char* level : {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) {
            const std::string args = std::string("/") + kind + "/" + level;
            const std::string what = std::string("deflate level ") + level +
                                     (kind[0] == '0'   ? " smooth image rows"
                                      : kind[0] == '1' ? " text"
                                                       : " noisy page's rows");
            ratio(reporter, what + " pxcore/zlib", "deflate_pxcore" + args, "deflate_zlib" + args);
            ratio(reporter, what + " pxcore/libdeflate", "deflate_pxcore" + args, "deflate_libdeflate" + args);
            ratio(reporter, what + " libdeflate/zlib", "deflate_libdeflate" + args, "deflate_zlib" + args);
        }
    }
    const std::string strips = "deflate level 6 TIFF page in 16-row strips";
    ratio(reporter, strips + " pxcore/zlib", "strips_pxcore/2/6", "strips_zlib/2/6");
    ratio(reporter, strips + " pxcore/libdeflate (libtiff's)", "strips_pxcore/2/6", "strips_libdeflate/2/6");
    ratio(reporter, "PNG encode level 6 filter None pxcore/libpng", "BM_png_encode_pxcore", "BM_png_encode_libpng/1");
    ratio(reporter, "PNG encode level 6 default filters pxcore/libpng", "BM_png_encode_pxcore",
          "BM_png_encode_libpng/0");
    benchmark::Shutdown();
    if (g_image) iPX_image_delete(g_image);
    iPX_library_shutdown();
    return 0;
}
