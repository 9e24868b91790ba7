// pxcore's inflate against zlib and libdeflate on one raw Deflate stream (zlib level 6) of a mixed
// corpus made at start-up: a third text (words of a generated vocabulary with Zipf-like
// frequencies), a third PNG image data (rows of a photo-like RGB image, Sub and Paeth filtered),
// a third already-compressed data (random bytes). Each decoder gets the whole stream in memory;
// ours reads it in place and writes the whole output buffer at once, or (pieces) takes it through
// its input callback in 1 MiB pieces and hands its output out 64 KiB at a time, as a streaming
// reader does.
//
//   build/bench/inflate/inflate_bench [--benchmark_repetitions=5]   (INFLATE_BENCH_MB: corpus size, 100;
//   INFLATE_BENCH_KIND=text, image or random: that kind alone;
//   photo: a TIFF strip's unfiltered rows of the photo-like picture alone)
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../common/photo_like.h"
#include "deflate.h"
#include "runtime/lib_startup.h"

namespace {

std::vector<uint8_t> g_raw;
std::vector<uint8_t> g_stream;

void add_text(std::vector<uint8_t>& out, size_t bytes, std::mt19937& rng) {
    std::vector<std::string> words;
    std::uniform_int_distribution<int> len(2, 11), letter(0, 25);
    for (int i = 0; i < 4000; ++i) {
        std::string w;
        for (int k = len(rng); k > 0; --k) w += static_cast<char>('a' + letter(rng));
        words.push_back(w);
    }
    std::vector<double> weights(words.size());
    for (size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    const char* punct[] = {" ", " ", " ", " ", " ", ", ", ". ", ".\n"};
    std::uniform_int_distribution<int> p(0, 7);
    const size_t end = out.size() + bytes;
    while (out.size() < end) {
        const std::string& w = words[pick(rng)];
        out.insert(out.end(), w.begin(), w.end());
        const char* s = punct[p(rng)];
        out.insert(out.end(), s, s + std::strlen(s));
    }
    out.resize(end);
}

void add_image_data(std::vector<uint8_t>& out, size_t bytes, std::mt19937& rng) {
    constexpr int kWidth = 2000;
    constexpr size_t kRow = kWidth * 3;
    std::normal_distribution<float> grain(0.0f, 3.0f);
    std::vector<uint8_t> prev(kRow, 0), cur(kRow);
    const size_t end = out.size() + bytes;
    for (int y = 0; out.size() < end; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float fx = x / 2000.0f, fy = y / 1500.0f;
            const float base[3] = {120 + 80 * std::sin(6.1f * fx + 2.3f * std::sin(4.0f * fy)),
                                   110 + 70 * std::cos(5.3f * fy + 1.7f * std::sin(7.0f * fx)),
                                   100 + 90 * std::sin(3.7f * (fx + fy)) * std::cos(9.0f * fx)};
            for (int c = 0; c < 3; ++c)
                cur[x * 3 + c] = static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, base[c] + grain(rng))));
        }
        const bool paeth = y % 2 != 0;
        out.push_back(paeth ? 4 : 1);
        for (size_t i = 0; i < kRow; ++i) {
            const int a = i >= 3 ? cur[i - 3] : 0, b = prev[i], c = i >= 3 ? prev[i - 3] : 0;
            int predictor = a;
            if (paeth) {
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            out.push_back(static_cast<uint8_t>(cur[i] - predictor));
        }
        prev = cur;
    }
    out.resize(end);
}

// Unfiltered RGB rows of the benchmarks' photo-like picture, as an uncompressed TIFF strip holds
// them: mostly literals between short matches.
void add_photo_rows(std::vector<uint8_t>& out, size_t bytes) {
    constexpr int64_t kWidth = 4000;
    const int64_t rows = static_cast<int64_t>(bytes / (kWidth * 3)) + 1;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(rows * kWidth * 3));
    bench_picture::fill_photo_like(kWidth, rows, [&](int64_t y) { return out.data() + at + y * kWidth * 3; });
    out.resize(at + bytes);
}

void make_corpus() {
    size_t mb = 100;
    if (const char* e = std::getenv("INFLATE_BENCH_MB")) mb = std::max(1, std::atoi(e));
    const std::string kind = std::getenv("INFLATE_BENCH_KIND") ? std::getenv("INFLATE_BENCH_KIND") : "";
    const bool all = kind != "text" && kind != "image" && kind != "random" && kind != "photo";
    const size_t part = mb * 1000 * 1000 / (all ? 3 : 1);
    std::mt19937 rng(17);
    // Interleaved in 4 MB pieces, as a mixed set of files would come.
    for (size_t done = 0; done < part;) {
        const size_t n = std::min<size_t>(4000000, part - done);
        if (all || kind == "text") add_text(g_raw, n, rng);
        if (all || kind == "image") add_image_data(g_raw, n, rng);
        if (kind == "photo") add_photo_rows(g_raw, n);
        if (all || kind == "random") {
            const size_t at = g_raw.size();
            g_raw.resize(at + n);
            for (size_t i = 0; i < n; ++i) g_raw[at + i] = static_cast<uint8_t>(rng());
        }
        done += n;
    }
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    g_stream.resize(deflateBound(&z, g_raw.size()));
    z.next_in = g_raw.data();
    z.avail_in = static_cast<uInt>(g_raw.size());
    z.next_out = g_stream.data();
    z.avail_out = static_cast<uInt>(g_stream.size());
    deflate(&z, Z_FINISH);
    g_stream.resize(z.total_out);
    deflateEnd(&z);
    std::fprintf(stderr, "corpus %zu bytes (text, image data, random), stream %zu bytes\n", g_raw.size(),
                 g_stream.size());
}

struct memory_input {
    const uint8_t* p;
    size_t left;
};

uint32_t memory_feed(DeflateStream* s, uint8_t* buffer, uint32_t capacity) {
    auto* m = static_cast<memory_input*>(s->input_user);
    const size_t n = std::min<size_t>(capacity, m->left);
    std::memcpy(buffer, m->p, n);
    m->p += n;
    m->left -= n;
    return static_cast<uint32_t>(n);
}

void check(benchmark::State& state, const std::vector<uint8_t>& out, size_t done) {
    if (done != g_raw.size() || std::memcmp(out.data(), g_raw.data(), done) != 0) state.SkipWithError("wrong output");
}

// Ours with the whole input in memory and the whole output buffer at once (as the peers get them):
// read in place, decoded straight into the output.
void BM_inflate_pxcore(benchmark::State& state) {
    std::vector<uint8_t> out(g_raw.size());
    uint32_t done = 0;
    for (auto _ : state) {
        DeflateStream ds{};
        ds.input_memory = g_stream.data();
        ds.input_memory_size = g_stream.size();
        DEFLATE_stream_open(&ds, nullptr, DEFLATE_MODE_DECODER, 0, 15, 16384, 0);
        if (DEFLATE_inflate_into(&ds, out.data(), static_cast<uint32_t>(out.size()), &done) != 0)
            state.SkipWithError("pxcore failed");
        DEFLATE_stream_close(&ds);
        benchmark::DoNotOptimize(out.data());
    }
    check(state, out, done);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_raw.size()));
}

// Ours handing its output out 64 KiB at a time through its own buffer, as a streaming reader does.
void BM_inflate_pxcore_pieces(benchmark::State& state) {
    std::vector<uint8_t> out(g_raw.size());
    size_t done = 0;
    for (auto _ : state) {
        memory_input in{g_stream.data(), g_stream.size()};
        DeflateStream ds{};
        ds.input_size = 1 << 20;
        ds.input_cb = memory_feed;
        ds.input_user = &in;
        DEFLATE_stream_open(&ds, nullptr, DEFLATE_MODE_DECODER, 0, 15, 16384, 0);
        done = 0;
        while (done < g_raw.size() && ds.mode == DEFLATE_MODE_DECODER) {
            const uint32_t want = static_cast<uint32_t>(std::min<size_t>(65536, g_raw.size() - done));
            uint32_t available = 0;
            if (DEFLATE_inflate_blocks(&ds, want, &available) != 0) break;
            const uint32_t n = std::min(available, want);
            DEFLATE_read(&ds, out.data() + done, n);
            done += n;
        }
        DEFLATE_stream_close(&ds);
        benchmark::DoNotOptimize(out.data());
    }
    check(state, out, done);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_raw.size()));
}

void BM_inflate_zlib(benchmark::State& state) {
    std::vector<uint8_t> out(g_raw.size());
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = g_stream.data();
        z.avail_in = static_cast<uInt>(g_stream.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    check(state, out, out.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_raw.size()));
}

void BM_inflate_libdeflate(benchmark::State& state) {
    std::vector<uint8_t> out(g_raw.size());
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        size_t n = 0;
        if (libdeflate_deflate_decompress(d, g_stream.data(), g_stream.size(), out.data(), out.size(), &n) !=
            LIBDEFLATE_SUCCESS)
            state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    check(state, out, out.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_raw.size()));
}

BENCHMARK(BM_inflate_pxcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inflate_pxcore_pieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inflate_zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inflate_libdeflate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    iPX_library_startup();
    make_corpus();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
