// Reading the merged image of a 12-megapixel RGB document with three layers, every channel
// PackBits coded, as ImageMagick writes it: our reader over the file in memory into a page,
// against ImageMagick (`-limit thread 1`, the merged image `[0]`) run as a program on the same
// file with its output thrown away. The ratio printed is ours over the peer's; the peaks are
// resident memory.
//
//     taskset -c 3 build/bench/psd_decode/psd_decode_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/filter_decode.h"
#include "../common/photo_like.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"
#include "psd_pvt.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int64_t kWidth = 4000, kHeight = 3000;

struct fixture {
    bench_picture::scratch_folder dir{"pxpsdbench"};
    std::string name;
    std::vector<uint8_t> psd;
    fixture() {
        std::vector<uint8_t> ppm;
        const std::string head = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
        ppm.assign(head.begin(), head.end());
        ppm.resize(head.size() + static_cast<size_t>(kWidth * kHeight * 3));
        bench_picture::fill_photo_like(kWidth, kHeight,
                                       [&](int64_t y) { return ppm.data() + head.size() + y * kWidth * 3; });
        const std::string source = dir.write("photo.ppm", ppm);
        name = dir.path() + "/big.psd";
        const std::string command = "/usr/bin/convert '" + source + "' \\( '" + source +
                                    "' -crop 2000x1500+0+0 -repage +100+50 \\) \\( -size 1500x1000 "
                                    "gradient:navy-gold -repage +2000+1500 \\) \\( '" +
                                    source +
                                    "' -crop 1000x1000+1000+1000 -negate -repage +2500+200 \\) -depth 8 -compress RLE "
                                    "PSD:'" +
                                    name + "'";
        if (std::system(command.c_str()) != 0) return;
        if (FILE* f = std::fopen(name.c_str(), "rb")) {
            std::fseek(f, 0, SEEK_END);
            psd.resize(static_cast<size_t>(std::ftell(f)));
            std::fseek(f, 0, SEEK_SET);
            psd.resize(std::fread(psd.data(), 1, psd.size(), f));
            std::fclose(f);
        }
    }
};

fixture& files() {
    static fixture f;
    return f;
}

// The merged image alone, as the peer's `[0]` gives it.
int32_t merged_read(IO_context* io, void*, int32_t page, int32_t tile, fltrm_file_state* state) {
    PsdControlBlock c = {0, 0, 0, 64, 64, -1, 0, 0};
    return PSD_read(io, &c, page, tile, state);
}

void BM_psd_ours(benchmark::State& state) {
    fixture& f = files();
    if (f.psd.empty()) return state.SkipWithError("ImageMagick could not make the document");
    bench_picture::decode_with_peak(state, merged_read, f.psd, kHeight, kWidth * kHeight * 3);
}

void BM_psd_magick(benchmark::State& state) {
    bench_picture::time_peer(
        state, {"/usr/bin/convert", "-limit", "thread", "1", "PSD:" + files().name + "[0]", "ppm:/dev/null"});
}

BENCHMARK(BM_psd_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_psd_magick)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    return bench_picture::run_benchmarks(argc, argv, [](const bench_picture::best_times& reporter) {
        reporter.ratio("psd ours / magick", "BM_psd_ours", "BM_psd_magick");
    });
}
