// Decoding a 12-megapixel 24-plane ByteRun1 ILBM and a 36-megapixel WBMP: our readers over the
// file in memory into a page, against netpbm (ilbmtoppm, wbmptopbm) and, for WBMP, ImageMagick
// (`-limit thread 1`; it reads no ILBM), run as programs on the same file with their output thrown
// away. The ratio printed is ours over the faster peer; the peaks are resident memory.
//
//     taskset -c 3 build/bench/iff_mono_decode/iff_mono_decode_bench --benchmark_repetitions=3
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
#include "iff_pvt.h"
#include "mono_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/lib_startup.h"

namespace {

// Builds both pictures as files in memory and on disk, then times our readers and the command-line
// tools on the same bytes. The first call to files() encodes everything once; our side decodes the
// in-memory vectors, while the peers get the paths of the written copies. After the runs, main
// prints the ratios by looking benchmarks up by function name.
constexpr int64_t kIlbmWidth = 4000, kIlbmHeight = 3000;
// The largest square that ImageMagick's Debian resource policy (memory and area) lets it read.
constexpr int64_t kWbmpSide = 6000;

std::vector<uint8_t> photo(int64_t w, int64_t h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
    bench_picture::fill_photo_like(w, h, [&](int64_t y) { return rgb.data() + y * w * 3; });
    return rgb;
}

// A FORM ILBM of 24 ByteRun1-coded planes.
std::vector<uint8_t> ilbm_file() {
    const std::vector<uint8_t> rgb = photo(kIlbmWidth, kIlbmHeight);
    const int64_t stride = IFF_plane_row_bytes(kIlbmWidth);
    std::vector<uint8_t> f;
    append_be32(f, IFF_ID_FORM);
    // Placeholder for the FORM length, patched once the body's size is known.
    append_be32(f, 0);
    append_be32(f, IFF_ID_ILBM);
    append_be32(f, IFF_ID_BMHD);
    append_be32(f, IFF_BMHD_SIZE);
    append_be16(f, kIlbmWidth);
    append_be16(f, kIlbmHeight);
    append_be32(f, 0);
    // Depth 24 and no mask come first, then the compression code, a pad byte, a two-byte
    // transparent colour and a 1:1 pixel aspect.
    f.insert(f.end(), {24, 0, IFF_COMPRESSION_BYTERUN1, 0, 0, 0, 1, 1});
    append_be16(f, kIlbmWidth);
    append_be16(f, kIlbmHeight);
    append_be32(f, IFF_ID_BODY);
    append_be32(f, 0);
    const size_t body = f.size();
    // Holds one picture row: plane p starts at p * stride, and for 4000 pixels a plane row takes
    // 500 bytes.
    std::vector<uint8_t> planes(static_cast<size_t>(stride * 24));
    std::vector<uint8_t> coded(static_cast<size_t>(IFF_byterun1_longest(stride)));
    for (int64_t y = 0; y < kIlbmHeight; ++y) {
        IFF_rgb_to_planes24(rgb.data() + y * kIlbmWidth * 3, kIlbmWidth, planes.data(), stride);
        for (int p = 0; p < 24; ++p) {
            // Each plane row is coded on its own, so no run crosses into the next plane or row.
            // The coded buffer is sized for the longest result, since ByteRun1 can grow its input.
            const int64_t n = IFF_byterun1_encode(planes.data() + p * stride, stride, coded.data());
            f.insert(f.end(), coded.begin(), coded.begin() + n);
        }
    }
    // The BODY length sits in the four bytes before the data and is stored before the pad byte is
    // added, because IFF chunk lengths leave padding out.
    store_be32(f.data() + body - 4, static_cast<uint32_t>(f.size() - body));
    if (f.size() & 1) f.push_back(0);
    // The FORM length does count the pad, but not its own eight-byte header.
    store_be32(f.data() + 4, static_cast<uint32_t>(f.size() - 8));
    return f;
}

// A WBMP of the photo's green channel against a threshold.
std::vector<uint8_t> wbmp_file() {
    const std::vector<uint8_t> rgb = photo(kWbmpSide, kWbmpSide);
    // Type 0, a zero fixed header, then width and height as 7-bit groups with the top bit marking
    // continuation: 6000 gives 46 and 112, stored as 0xAE 0x70. Two groups reach only 16383, so a
    // larger side needs a third.
    std::vector<uint8_t> f = {
        0, 0, 0x80 | (kWbmpSide >> 7), kWbmpSide & 0x7F, 0x80 | (kWbmpSide >> 7), kWbmpSide & 0x7F};
    const int64_t n = (kWbmpSide + 7) / 8;
    for (int64_t y = 0; y < kWbmpSide; ++y) {
        const uint8_t* s = rgb.data() + y * kWbmpSide * 3;
        for (int64_t j = 0; j < n; ++j) {
            uint8_t v = 0;
            // The leftmost pixel goes into the top bit, and a set bit is white. The + 1 picks
            // green from the RGB triple.
            for (int64_t k = 0; k < 8 && 8 * j + k < kWbmpSide; ++k) v |= (s[3 * (8 * j + k) + 1] > 128) << (7 - k);
            f.push_back(v);
        }
    }
    return f;
}

struct fixture {
    bench_picture::scratch_folder dir{"pxiffbench"};
    std::vector<uint8_t> ilbm, wbmp;
    std::string ilbm_name, wbmp_name;
    fixture() {
        ilbm = ilbm_file();
        wbmp = wbmp_file();
        ilbm_name = dir.write("big.iff", ilbm);
        wbmp_name = dir.write("big.wbmp", wbmp);
    }
};

fixture& files() {
    // Built on first use, before the caller starts timing, and kept until exit.
    static fixture f;
    return f;
}

void ours(benchmark::State& state, bool ilbm) {
    fixture& f = files();
    if (ilbm) {
        bench_picture::decode_with_peak(state, IFF_read, f.ilbm, kIlbmHeight, kIlbmWidth * kIlbmHeight * 3);
    } else {
        bench_picture::decode_with_peak(state, WBMP_read, f.wbmp, kWbmpSide, kWbmpSide * (kWbmpSide + 7) / 8);
    }
}

void BM_ilbm_ours(benchmark::State& s) { ours(s, true); }
void BM_ilbm_netpbm(benchmark::State& s) { bench_picture::time_peer(s, {"/usr/bin/ilbmtoppm", files().ilbm_name}); }
void BM_wbmp_ours(benchmark::State& s) { ours(s, false); }
void BM_wbmp_magick(benchmark::State& s) {
    // convert insists on an output name, so the decoded picture goes to the null device.
    bench_picture::time_peer(s, {"/usr/bin/convert", "-limit", "thread", "1", files().wbmp_name, "pbm:/dev/null"});
}
void BM_wbmp_netpbm(benchmark::State& s) { bench_picture::time_peer(s, {"/usr/bin/wbmptopbm", files().wbmp_name}); }

// Wall time is used because the peers work in child processes, whose CPU time this process's own
// clock would miss.
BENCHMARK(BM_ilbm_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ilbm_netpbm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_wbmp_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_wbmp_magick)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_wbmp_netpbm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    return bench_picture::run_benchmarks(argc, argv, [](const bench_picture::best_times& reporter) {
        // These strings must match the registered function names, so rename both together.
        reporter.ratio("ilbm ours / netpbm", "BM_ilbm_ours", "BM_ilbm_netpbm");
        reporter.ratio_to_faster("wbmp ours", "BM_wbmp_ours", "BM_wbmp_magick", "magick", "BM_wbmp_netpbm", "netpbm");
    });
}
