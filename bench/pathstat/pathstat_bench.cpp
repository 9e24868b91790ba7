// The file-status shim's stat beside the C library's stat, on the same paths in the same run. The
// shim is opened with dlopen and its stat taken with dlsym, so this program itself keeps the C
// library's stat. One iteration is 1000 calls over the path set (a folder, files at two depths, a
// relative name); the ratio line at the end compares the best repetitions.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "best_times.h"
#include "scratch_folder.h"

namespace {

using stat_fn = int (*)(const char*, struct stat*);

std::vector<std::string> g_paths;
stat_fn g_shim_stat = nullptr;
constexpr int calls_per_iteration = 1000;

void run(benchmark::State& state, stat_fn fn) {
    struct stat st {};
    for (auto _ : state) {
        for (int i = 0; i < calls_per_iteration; ++i) {
            if (fn(g_paths[i % g_paths.size()].c_str(), &st) != 0) state.SkipWithError("stat failed");
            benchmark::DoNotOptimize(st);
        }
    }
    state.SetItemsProcessed(state.iterations() * calls_per_iteration);
}

void BM_stat_pathstat(benchmark::State& state) { run(state, g_shim_stat); }
void BM_stat_glibc(benchmark::State& state) { run(state, &::stat); }

BENCHMARK(BM_stat_pathstat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stat_glibc)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    void* shim = ::dlopen(PATHSTAT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!shim || !(g_shim_stat = reinterpret_cast<stat_fn>(::dlsym(shim, "stat")))) {
        std::fprintf(stderr, "cannot load %s: %s\n", PATHSTAT_LIBRARY, ::dlerror());
        return 1;
    }
    bench_picture::scratch_folder folder("pathstat-bench");
    if (folder.path().empty() || ::chdir(folder.path().c_str()) != 0) return 1;
    ::mkdir("sub", 0755);
    std::ofstream("file") << "x";
    std::ofstream("sub/file") << "xy";
    g_paths = {folder.path(), folder.path() + "/file", folder.path() + "/sub/file", "sub/file"};

    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("stat pathstat / glibc", "BM_stat_pathstat", "BM_stat_glibc");
    benchmark::Shutdown();
    return 0;
}
