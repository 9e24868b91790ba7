// Reading a Photo CD pack and a raw AVI: our readers over the file in memory into a page, against
// ImageMagick (`-limit thread 1`) for the pack's Base resolution (our page 1, ImageMagick's [3])
// and its 16Base resolution (page 5, rebuilt from residuals; [5]), and against ffmpeg for one
// 1920 x 1080 frame of a 24-bit raw AVI (frame 5), each run as a program on the same file with its
// output thrown away. The pack comes from the Photo CD family's generator (make_pcd.py --16base).
// The ratio printed is ours over the peer; the peaks are resident memory.
//
//     taskset -c 3 build/bench/pcd_avi_decode/pcd_avi_decode_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/filter_decode.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"
#include "avi_pvt.h"
#include "pcd_pvt.h"
#include "runtime/lib_startup.h"

namespace {

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct fixture {
    bench_picture::scratch_folder dir{"pxpcdbench"};
    std::string pack_name, avi_name;
    std::vector<uint8_t> pack, avi;
    fixture() {
        const std::string d = dir.path();
        pack_name = d + "/hi.pcd";
        avi_name = d + "/raw.avi";
        const std::string make = "/usr/bin/convert -seed 3 -size 600x400 plasma:fractal -depth 8 " + d +
                                 "/src.ppm && /usr/bin/python3 " QVX_SOURCE_DIR
                                 "/imaging/formats/pcd/make_pcd.py --16base " +
                                 d + "/src.ppm " + pack_name +
                                 " && /usr/bin/ffmpeg -v error -f lavfi -i testsrc=size=1920x1080:rate=5 -frames:v 8 "
                                 "-c:v rawvideo -pix_fmt bgr24 " +
                                 avi_name;
        if (std::system(make.c_str()) != 0) return;
        pack = read_all(pack_name);
        avi = read_all(avi_name);
    }
};

fixture& files() {
    static fixture f;
    return f;
}

int32_t pcd_base(IO_context* io, void* c, int32_t, int32_t tile, fltrm_file_state* s) {
    return PCD_read(io, c, 1, tile, s);
}
int32_t pcd_16base(IO_context* io, void* c, int32_t, int32_t tile, fltrm_file_state* s) {
    return PCD_read(io, c, 5, tile, s);
}
int32_t avi_frame5(IO_context* io, void* c, int32_t, int32_t tile, fltrm_file_state* s) {
    return AVI_read(io, c, 5, tile, s);
}

void BM_base_ours(benchmark::State& s) {
    bench_picture::decode_with_peak(s, pcd_base, files().pack, 512, 768 * 512 * 3);
}
void BM_base_magick(benchmark::State& s) {
    bench_picture::time_peer(s,
                             {"/usr/bin/convert", "-limit", "thread", "1", files().pack_name + "[3]", "ppm:/dev/null"});
}
void BM_16base_ours(benchmark::State& s) {
    bench_picture::decode_with_peak(s, pcd_16base, files().pack, 2048, 3072 * 2048 * 3);
}
void BM_16base_magick(benchmark::State& s) {
    bench_picture::time_peer(s,
                             {"/usr/bin/convert", "-limit", "thread", "1", files().pack_name + "[5]", "ppm:/dev/null"});
}
void BM_avi_ours(benchmark::State& s) {
    bench_picture::decode_with_peak(s, avi_frame5, files().avi, 1080, 1920 * 1080 * 3);
}
void BM_avi_ffmpeg(benchmark::State& s) {
    bench_picture::time_peer(s, {"/usr/bin/ffmpeg", "-v", "error", "-threads", "1", "-i", files().avi_name, "-vf",
                                 "select=eq(n\\,4)", "-frames:v", "1", "-f", "rawvideo", "-y", "/dev/null"});
}

BENCHMARK(BM_base_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_base_magick)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_16base_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_16base_magick)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_avi_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_avi_ffmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    return bench_picture::run_benchmarks(argc, argv, [](const bench_picture::best_times& reporter) {
        reporter.ratio("pcd base / magick", "BM_base_ours", "BM_base_magick");
        reporter.ratio("pcd 16base / magick", "BM_16base_ours", "BM_16base_magick");
        reporter.ratio("avi frame / ffmpeg", "BM_avi_ours", "BM_avi_ffmpeg");
    });
}
