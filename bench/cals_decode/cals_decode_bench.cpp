// Loading a Group 4 CALS page of 300 dpi A4 (2480 x 3508, a text-like page): our reader over the
// file in memory into a page, against ImageMagick (`-limit thread 1`) reading the same file into
// a PBM thrown away. The ratio printed is ours over ImageMagick's; the peaks are resident memory.
//
//     taskset -c 3 build/bench/cals_decode/cals_decode_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/filter_decode.h"
#include "../common/proc_status.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"
#include "cal_pvt.h"
#include "ccitt_testing.h"
#include "fax_pvt.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int64_t kWidth = 2480, kHeight = 3508;  // A4 at 300 dots per inch

// The CALS records of the page, then its Group 4 data.
std::vector<uint8_t> cals_file(const std::vector<uint8_t>& g4) {
    char pelcnt[64];
    std::snprintf(pelcnt, sizeof pelcnt, "rpelcnt: %06lld,%06lld", static_cast<long long>(kWidth),
                  static_cast<long long>(kHeight));
    const std::string records[CAL_RECORDS] = {"srcdocid: NONE", "dstdocid: NONE", "txtfilid: NONE", "figid: NONE",
                                              "srcgph: NONE",   "doccls: NONE",   "rtype: 1",       "rorient: 000,270",
                                              pelcnt,           "rdensty: 0300",  "notes: NONE"};
    std::vector<uint8_t> f(static_cast<size_t>(CAL_HEADER_SIZE), ' ');
    for (int32_t i = 0; i < CAL_RECORDS; ++i)
        std::memcpy(f.data() + i * CAL_RECORD_SIZE, records[i].data(), records[i].size());
    f.insert(f.end(), g4.begin(), g4.end());
    return f;
}

struct fixture {
    bench_picture::scratch_folder dir{"pxcalsbench"};
    std::vector<uint8_t> file;
    std::string name;
    fixture() {
        const ccitt_testing::page p = ccitt_testing::sample_page(kWidth, kHeight, 300);
        const ccitt_testing::encoded g4 = ccitt_testing::encode(p, {}, dir.path() + "/page.g4");
        file = cals_file(g4.bytes);
        name = dir.write("page.cal", file);
    }
};

fixture& files() {
    static fixture f;
    return f;
}

void BM_cals_ours(benchmark::State& state) {
    fixture& f = files();
    bench_picture::decode_with_peak(state, CAL_read, f.file, kHeight, (kWidth + 7) / 8 * kHeight);
}

void BM_cals_magick(benchmark::State& state) {
    bench_picture::time_peer(state, {"/usr/bin/convert", "-limit", "thread", "1", files().name, "pbm:/dev/null"});
}

BENCHMARK(BM_cals_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cals_magick)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    return bench_picture::run_benchmarks(argc, argv, [](const bench_picture::best_times& reporter) {
        reporter.ratio("cals ours / magick", "BM_cals_ours", "BM_cals_magick");
    });
}
