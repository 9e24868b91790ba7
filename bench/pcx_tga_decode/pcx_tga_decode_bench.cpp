// Decoding a 50-megapixel run-length coded TGA (24 bits) and PCX (8 bits, 256 colours): our readers
// over the file in memory into a page, against ImageMagick (`-limit thread 1`) and netpbm
// (tgatoppm, pcxtoppm), run as programs on the same file with their output thrown away. The ratio
// printed is ours over the faster peer; the peaks are resident memory.
//
//     taskset -c 3 build/bench/pcx_tga_decode/pcx_tga_decode_bench --benchmark_repetitions=3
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
#include "pcx_pvt.h"
#include "tga_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/lib_startup.h"

namespace {

// Builds one synthetic picture, codes it in memory as a TGA and a PCX file with the library's own
// row encoders, and times decoding both. The fixture keeps each file as bytes for the in-process
// readers and as a file on disk for the outside programs, so both sides decode the same data. It
// is built on the first call of files(), ahead of that benchmark's measuring, and is shared from
// then on. The library has to be started before that, which main sees to. The ratios are looked up
// by benchmark name after the runs.
constexpr int64_t kWidth = 8660, kHeight = 5774;  // 50 million pixels

// The photo-like picture with its rows of four equal pixels: TGA run packets and raw packets both.
std::vector<uint8_t> picture() {
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth * kHeight * 3));
    bench_picture::fill_photo_like(kWidth, kHeight, [&](int64_t y) { return rgb.data() + y * kWidth * 3; });
    // Twelve bytes are four RGB pixels. The groups run through the buffer without restarting at
    // each row, but since 8660 = 4 * 2165 they line up with the rows all the same.
    for (int64_t i = 0; i + 12 <= static_cast<int64_t>(rgb.size()); i += 12) {
        // Bytes 3 to 11 take the first pixel's sample of the same channel: byte 7 copies byte 1,
        // the green one.
        for (int k = 3; k < 12; ++k) rgb[static_cast<size_t>(i + k)] = rgb[static_cast<size_t>(i + k % 3)];
    }
    return rgb;
}

std::vector<uint8_t> tga_file(const std::vector<uint8_t>& rgb) {
    // The header starts as zeros, so the fields not set below, such as the ID length and the
    // colour map's, say that nothing stands between header and pixels.
    std::vector<uint8_t> f(TGA_HEADER_SIZE, 0);
    f[2] = TGA_TYPE_TRUECOLOR + TGA_TYPE_RLE;
    store_le16(f.data() + 12, kWidth);
    store_le16(f.data() + 14, kHeight);
    f[16] = 24;
    // Rows are appended from y = 0 down; without this flag a TGA reader takes the first row as the
    // bottom one and the picture comes out upside down.
    f[17] = TGA_DESC_TOP_FIRST;
    // Room for a packet header before every single pixel, the worst a row can need: 4 bytes for
    // each of 8660 pixels, and 4 spare.
    std::vector<uint8_t> line(static_cast<size_t>(kWidth * 3)), coded(static_cast<size_t>(kWidth * 4 + 4));
    for (int64_t y = 0; y < kHeight; ++y) {
        const uint8_t* s = rgb.data() + y * kWidth * 3;
        for (int64_t x = 0; x < kWidth; ++x) {
            // TGA stores a pixel as blue, green, red, so the outer samples change places.
            line[static_cast<size_t>(3 * x)] = s[3 * x + 2];
            line[static_cast<size_t>(3 * x + 1)] = s[3 * x + 1];
            line[static_cast<size_t>(3 * x + 2)] = s[3 * x];
        }
        // Each row is coded by itself, so no packet crosses a row's end; n is how much of the
        // buffer this row used.
        const int64_t n = TGA_line_encode(line.data(), kWidth, 3, coded.data());
        f.insert(f.end(), coded.begin(), coded.begin() + n);
    }
    return f;
}

// 8 bits: 256 colours, a few bits of each sample, in runs the picture's equal pixels make.
std::vector<uint8_t> pcx_file(const std::vector<uint8_t>& rgb) {
    const int64_t bpl = PCX_bytes_per_line(kWidth, 8);
    std::vector<uint8_t> f(PCX_HEADER_SIZE, 0);
    f[0] = PCX_MANUFACTURER;
    f[1] = PCX_VERSION_PALETTE256;
    f[2] = 1;
    f[3] = 8;
    // PCX holds the last column and row, not the size: 8659 and 5773, with the first ones left at
    // zero.
    store_le16(f.data() + 8, kWidth - 1);
    store_le16(f.data() + 10, kHeight - 1);
    f[65] = 1;
    store_le16(f.data() + 66, static_cast<uint16_t>(bpl));
    // A byte takes two at worst, a count and the value, hence 2 * bpl. The line is zero-filled so
    // that any padding past the width is coded as zeros.
    std::vector<uint8_t> line(static_cast<size_t>(bpl), 0), coded(static_cast<size_t>(2 * bpl));
    for (int64_t y = 0; y < kHeight; ++y) {
        const uint8_t* s = rgb.data() + y * kWidth * 3;
        for (int64_t x = 0; x < kWidth; ++x) {
            // Three bits of red, three of green, two of blue in one index: (200, 100, 50) gives
            // 192 | 12 | 0 = 204.
            line[static_cast<size_t>(x)] =
                static_cast<uint8_t>((s[3 * x] & 0xE0) | (s[3 * x + 1] & 0xE0) >> 3 | s[3 * x + 2] >> 6);
        }
        const int64_t n = PCX_line_encode(line.data(), bpl, coded.data());
        f.insert(f.end(), coded.begin(), coded.begin() + n);
    }
    f.push_back(PCX_PALETTE256_MARKER);
    // The palette undoes that packing: entry 204 is (192, 96, 0). Its 768 bytes must end the file,
    // as readers look for the marker 769 bytes before the end.
    for (int i = 0; i < 256; ++i) {
        f.insert(f.end(), {static_cast<uint8_t>(i & 0xE0), static_cast<uint8_t>((i & 0x1C) << 3),
                           static_cast<uint8_t>((i & 3) << 6)});
    }
    return f;
}

struct fixture {
    bench_picture::scratch_folder dir{"pxtgabench"};
    std::vector<uint8_t> tga, pcx;
    std::string tga_name, pcx_name;
    fixture() {
        const std::vector<uint8_t> rgb = picture();
        tga = tga_file(rgb);
        pcx = pcx_file(rgb);
        tga_name = dir.write("big.tga", tga);
        pcx_name = dir.write("big.pcx", pcx);
    }
};

fixture& files() {
    static fixture f;
    return f;
}

long g_ours_peak[2] = {0, 0};

void ours(benchmark::State& state, bool tga) {
    fixture& f = files();
    // TGA decodes to three bytes a pixel, PCX to one palette index, so the page sizes differ by a
    // factor of three.
    const long peak = bench_picture::decode_with_peak(state, tga ? TGA_read : PCX_read, tga ? f.tga : f.pcx, kHeight,
                                                      kWidth * kHeight * (tga ? 3 : 1));
    g_ours_peak[tga ? 0 : 1] = std::max(g_ours_peak[tga ? 0 : 1], peak);
}

void BM_tga_ours(benchmark::State& s) { ours(s, true); }
void BM_tga_magick(benchmark::State& s) {
    bench_picture::time_peer(s, {"/usr/bin/convert", "-limit", "thread", "1", files().tga_name, "ppm:/dev/null"});
}
void BM_tga_netpbm(benchmark::State& s) { bench_picture::time_peer(s, {"/usr/bin/tgatoppm", files().tga_name}); }
void BM_pcx_ours(benchmark::State& s) { ours(s, false); }
void BM_pcx_magick(benchmark::State& s) {
    bench_picture::time_peer(s, {"/usr/bin/convert", "-limit", "thread", "1", files().pcx_name, "ppm:/dev/null"});
}
void BM_pcx_netpbm(benchmark::State& s) { bench_picture::time_peer(s, {"/usr/bin/pcxtoppm", files().pcx_name}); }

// Wall-clock time, because the peers work in child processes whose CPU time does not count as this
// process's.
BENCHMARK(BM_tga_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tga_magick)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tga_netpbm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_pcx_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_pcx_magick)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_pcx_netpbm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    return bench_picture::run_benchmarks(argc, argv, [](const bench_picture::best_times& reporter) {
        for (const char* format : {"tga", "pcx"}) {
            // The names put together here must match the BM_ functions above; renaming one means
            // changing this too.
            const std::string f = format;
            reporter.ratio_to_faster(f + " ours", "BM_" + f + "_ours", "BM_" + f + "_magick", "magick",
                                     "BM_" + f + "_netpbm", "netpbm");
        }
    });
}
