// Cost of an exported call's frame (empty the error stack, take the API lock for reading, call an
// empty routine, count the errors, release) next to a bare std::shared_mutex read lock, the peer
// figure for "what a reader/writer lock costs anyway".
#include <benchmark/benchmark.h>

#include <shared_mutex>

#include "runtime/frame.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

struct runtime {
    runtime() { iPX_library_startup(); }
    ~runtime() { iPX_library_shutdown(); }
};
const runtime g_runtime;

void empty_routine() { benchmark::ClobberMemory(); }

void BM_frame_locked(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(px_frame::run({.lock_mode = px_frame::lock::read}, empty_routine));
    }
}
BENCHMARK(BM_frame_locked)->ThreadRange(1, 8)->UseRealTime();

void BM_frame_unlocked(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(px_frame::run({}, empty_routine));
}
BENCHMARK(BM_frame_unlocked)->ThreadRange(1, 8)->UseRealTime();

void BM_api_lock_only(benchmark::State& state) {
    for (auto _ : state) {
        ORr_lock_ext(0);
        empty_routine();
        ORr_unlock_ext(0);
    }
}
BENCHMARK(BM_api_lock_only)->ThreadRange(1, 8)->UseRealTime();

std::shared_mutex g_peer;

void BM_peer_shared_mutex(benchmark::State& state) {
    for (auto _ : state) {
        g_peer.lock_shared();
        empty_routine();
        g_peer.unlock_shared();
    }
}
BENCHMARK(BM_peer_shared_mutex)->ThreadRange(1, 8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
