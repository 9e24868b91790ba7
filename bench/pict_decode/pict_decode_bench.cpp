// Decoding a 49-megapixel PICT of 24-bit direct pixels, rows PackBits coded by planes (pack type
// 4): our reader over the file in memory into a page, against ImageMagick (`-limit thread 1`) run
// as a program on the same file with its output thrown away. The ratio printed is ours over the
// peer's; the peaks are resident memory.
//
//     taskset -c 3 build/bench/pict_decode/pict_decode_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/filter_decode.h"
#include "../common/photo_like.h"
#include "../common/proc_status.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"
#include "pict_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/lib_startup.h"

namespace {

// The widest 24-bit picture the row bytes field holds, 49 million pixels.
constexpr int64_t kWidth = 8191, kHeight = 6000;

void append_rect(std::vector<uint8_t>& f) {
    for (int64_t v : {int64_t{0}, int64_t{0}, kHeight, kWidth}) append_be16(f, static_cast<uint16_t>(v));
}

// The photo-like picture as a version 2 picture with one direct bits rect; rows of four equal
// pixels give PackBits runs and literals both.
std::vector<uint8_t> pict_file() {
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth * kHeight * 3));
    bench_picture::fill_photo_like(kWidth, kHeight, [&](int64_t y) { return rgb.data() + y * kWidth * 3; });
    std::vector<uint8_t> f(PICT_FRAME_OFFSET, 0);
    append_rect(f);
    for (uint16_t v : {PICT_VERSION_2, PICT_VERSION_2_ARG, PICT_HEADER_OP, PICT_EXTENDED_2, uint16_t{0}})
        append_be16(f, v);
    append_be32(f, 72u << 16);
    append_be32(f, 72u << 16);
    append_rect(f);
    append_be32(f, 0);
    append_be16(f, PICT_OP_DIRECT_BITS_RECT);
    append_be32(f, 0xFF);
    append_be16(f, static_cast<uint16_t>(4 * kWidth) | PICT_PIXMAP_FLAG);
    append_rect(f);
    for (uint16_t v : {0, 4}) append_be16(f, v);
    append_be32(f, 0);
    append_be32(f, 72u << 16);
    append_be32(f, 72u << 16);
    for (uint16_t v : {16, 32, 3, 8}) append_be16(f, v);
    for (int i = 0; i < 3; ++i) append_be32(f, 0);
    append_rect(f);
    append_rect(f);
    append_be16(f, 0x40);
    std::vector<uint8_t> planes(static_cast<size_t>(3 * kWidth)),
        coded(static_cast<size_t>(PICT_pack_bound(3 * kWidth)));
    for (int64_t y = 0; y < kHeight; ++y) {
        const uint8_t* row = rgb.data() + y * kWidth * 3;
        for (int64_t x = 0; x < kWidth; ++x) {
            const int64_t from = x / 4 * 4;
            for (int c = 0; c < 3; ++c) planes[static_cast<size_t>(c * kWidth + x)] = row[3 * from + c];
        }
        const int64_t n = PICT_pack_bytes(planes.data(), 3 * kWidth, coded.data());
        append_be16(f, static_cast<uint16_t>(n));
        f.insert(f.end(), coded.begin(), coded.begin() + n);
    }
    if (f.size() & 1) f.push_back(0);
    append_be16(f, PICT_OP_END_2);
    return f;
}

struct fixture {
    bench_picture::scratch_folder dir{"pxpictbench"};
    std::vector<uint8_t> pict = pict_file();
    std::string name = dir.write("big.pict", pict);
};

fixture& files() {
    static fixture f;
    return f;
}

void BM_pict_ours(benchmark::State& state) {
    fixture& f = files();
    bench_picture::decode_with_peak(state, PICT_read, f.pict, kHeight, kWidth * kHeight * 3);
}

void BM_pict_magick(benchmark::State& state) {
    bench_picture::time_peer(state,
                             {"/usr/bin/convert", "-limit", "thread", "1", "PICT:" + files().name, "ppm:/dev/null"});
}

BENCHMARK(BM_pict_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_pict_magick)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    return bench_picture::run_benchmarks(argc, argv, [](const bench_picture::best_times& reporter) {
        reporter.ratio("pict ours / magick", "BM_pict_ours", "BM_pict_magick");
    });
}
