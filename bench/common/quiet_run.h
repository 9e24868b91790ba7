// Starting a peer program from a benchmark: output thrown away, exit code and peak memory back.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace bench_picture {

// Runs argv[0] (a full path) with its output sent to /dev/null (its standard input read from the
// file `input` when one is named). The exit code, or -1 when it could not be started or did not
// exit normally; its peak resident memory in KiB through peak_kib.
inline int run_quiet(const std::vector<std::string>& argv, long* peak_kib = nullptr, const std::string& input = "") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (peak_kib) *peak_kib = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Times the program once an iteration; its largest peak resident memory in KiB, or -1 when a run
// failed (the benchmark is then marked skipped).
inline long time_runs(benchmark::State& state, const std::vector<std::string>& argv, const std::string& input = "") {
    long peak = 0;
    for (auto _ : state) {
        long child_peak = 0;
        if (run_quiet(argv, &child_peak, input) != 0) {
            state.SkipWithError(("failed: " + argv[0]).c_str());
            return -1;
        }
        peak = std::max(peak, child_peak);
    }
    return peak;
}

// time_runs with the program's peak resident memory as the benchmark's "peak_MiB" counter.
inline void time_peer(benchmark::State& state, const std::vector<std::string>& argv) {
    const long peak = time_runs(state, argv);
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
}

// A peer that times itself: the script (argv) writes "SECONDS VALUE" into the file result, its best
// loop time and a check value; each iteration takes that time and the value goes into the counter
// named. The benchmark is skipped with `not_ready` when its input could not be written (ready
// false), saying `peer` when the script did not run.
inline void peer_timed_iteration(benchmark::State& state, const std::vector<std::string>& argv,
                                 const std::string& result, const char* counter, const char* peer) {
    double seconds = 0, value = 0;
    std::FILE* f = nullptr;
    if (run_quiet(argv) != 0 || !(f = std::fopen(result.c_str(), "rb")) ||
        std::fscanf(f, "%lf %lf", &seconds, &value) != 2) {
        if (f) std::fclose(f);
        state.SkipWithError((std::string(peer) + " did not run").c_str());
        return;
    }
    std::fclose(f);
    state.SetIterationTime(seconds);
    state.counters[counter] = value;
}

inline void peer_timed(benchmark::State& state, bool ready, const char* not_ready, const std::vector<std::string>& argv,
                       const std::string& result, const char* counter, const char* peer) {
    if (!ready) {
        state.SkipWithError(not_ready);
        return;
    }
    for (auto _ : state) peer_timed_iteration(state, argv, result, counter, peer);
}

}  // namespace bench_picture
