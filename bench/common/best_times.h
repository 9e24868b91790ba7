// The console output, and each benchmark's best real time over its repetitions (with the counters
// of that best run), for the ratios ours / peer a bench prints after its run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_picture {

class best_times : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0 || r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.run_name.str();
            const double t = r.GetAdjustedRealTime();
            auto [it, fresh] = best_.emplace(name, Best{t, r.GetAdjustedCPUTime(), {}});
            if (!fresh && t >= it->second.time) continue;
            it->second.time = t;
            it->second.cpu = r.GetAdjustedCPUTime();
            it->second.counters.clear();
            for (const auto& [key, value] : r.counters) it->second.counters[key] = value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The best time of the benchmark named, its arguments and time settings aside (a name matches
    // itself or any name that goes on with "/"); 0 when it did not run.
    double best(const std::string& name) const {
        const Best* b = find(name);
        return b ? b->time : 0;
    }
    // The processor time of that best run.
    double cpu(const std::string& name) const {
        const Best* b = find(name);
        return b ? b->cpu : 0;
    }
    double counter(const std::string& name, const std::string& key) const {
        const Best* b = find(name);
        if (!b) return 0;
        const auto c = b->counters.find(key);
        return c == b->counters.end() ? 0 : c->second;
    }

    // Prints "ratio <what> <ours / peer> (best <ours> / <peer> ms)" when both ran.
    void ratio(const std::string& what, const std::string& ours, const std::string& peer) const {
        const double a = best(ours), b = best(peer);
        if (a > 0 && b > 0) std::printf("ratio %s %.2f (best %.2f / %.2f ms)\n", what.c_str(), a / b, a, b);
    }

    // The ratio of `ours` to the faster of two peers that ran, named "<what> / <that peer's label>".
    void ratio_to_faster(const std::string& what, const std::string& ours, const std::string& peer_a,
                         const std::string& label_a, const std::string& peer_b, const std::string& label_b) const {
        const double a = best(peer_a), b = best(peer_b);
        const bool take_b = b > 0 && (a <= 0 || b < a);
        ratio(what + " / " + (take_b ? label_b : label_a), ours, take_b ? peer_b : peer_a);
    }

private:
    struct Best {
        double time;
        double cpu;
        std::map<std::string, double> counters;
    };
    const Best* find(const std::string& name) const {
        for (const auto& [n, b] : best_)
            if (n == name || n.rfind(name + "/", 0) == 0) return &b;
        return nullptr;
    }
    std::map<std::string, Best> best_;
};

// The main of a benchmark program: runs the benchmarks the command line asks for through a
// best_times reporter, then lets `report` print its ratios from it.
template <class Report>
int run_benchmarks(int argc, char** argv, Report&& report) {
    benchmark::Initialize(&argc, argv);
    best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    report(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_picture
