/*
 * Builds a synthetic drawing log as one string in memory and times an external command line, once
 * per benchmark pass. The two halves share no state: a caller writes the string to a file, puts
 * that file's path in the command line, and passes on as a flag whether its preparation worked.
 * The functions are inline so that several benchmark programs can include them.
 */
#pragma once
// What the CAD kit's drawing benchmarks share: their load, a drawing log of many primitives
// (polylines, circles, filled polygons, arcs and dashed lines over a 2000 × 2800 area, the same on
// every run), and timing a program that writes one output.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "quiet_run.h"

namespace bench_cadkit {

// Primitives are grouped into parts of 1,000, so 100,000 of them give parts h=100 to h=199. Pass
// at least 1, as the final end closes a part that only the loop opens.
inline std::string makeLog(int primitives) {
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    // The seed wraps modulo 2^64 by design. Its top 53 bits, which a double holds exactly, are
    // divided by 2^53, giving a value from 0 up to but not including range.
    auto next = [&seed](double range) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return double(seed >> 11) / double(1ull << 53) * range;
    };
    auto num = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", v);
        return std::string(buf);
    };
    // Layer 10 refers to linetype 30, whose dash of 4 and gap of 2 add up to its length of 6. The
    // dashed lines below switch to this layer.
    std::string log =
        "cadkit-gilog 1\n"
        "linetype h=30 flags=0x0 length=6 dashes=(4,-2)\n"
        "layer h=10 name=\"Dashed\" color=C2:2C3E50 lw=35 linetype=30 transparency=0x20000FF off=0 frozen=0 "
        "plottable=1\n";
    static const char* kColors[] = {"C2:C0392B", "C2:27AE60", "C2:2980B9", "C2:8E44AD", "C2:D35400"};
    for (int i = 0; i < primitives; ++i) {
        const double x = next(2000), y = next(2800);
        // At i = 2000 this ends part 101 and opens part 102 with colour 2, C2:2980B9. The first
        // part has nothing before it to end.
        if (i % 1000 == 0) {
            if (i) log += "end\n";
            log += "draw Part h=" + std::to_string(100 + i / 1000) + " flags=0x1\n";
            log += std::string("  set trueColor ") + kColors[(i / 1000) % 5] + "\n  set lineWeight 25\n";
        }
        // The five kinds take turns, so a full part holds 200 of each.
        switch (i % 5) {
            case 0:
                log += "  polyline n=4 normal=- marker=-1 (" + num(x) + "," + num(y) + ",0) (" + num(x + next(30)) +
                       "," + num(y + next(30)) + ",0) (" + num(x + next(30)) + "," + num(y - next(30)) + ",0) (" +
                       num(x - next(30)) + "," + num(y + next(30)) + ",0)\n";
                break;
            case 1:
                log += "  circle center=(" + num(x) + "," + num(y) + ",0) radius=" + num(1 + next(15)) +
                       " normal=(0,0,1)\n";
                break;
            case 2:
                // A right-angled triangle with legs of 5 to 15. fillType is set back to 2
                // afterwards so that the setting covers this polygon alone.
                log += "  set fillType 1\n  polygon n=3 (" + num(x) + "," + num(y) + ",0) (" + num(x + 5 + next(10)) +
                       "," + num(y) + ",0) (" + num(x) + "," + num(y + 5 + next(10)) + ",0)\n  set fillType 2\n";
                break;
            case 3:
                log += "  circularArc center=(" + num(x) + "," + num(y) + ",0) radius=" + num(2 + next(20)) +
                       " normal=(0,0,1) start=(1,0,0) sweep=" + num(next(6)) + " type=0\n";
                break;
            default:
                // The part's colour and the null layer are put back after the line; otherwise the
                // rest of the part would stay on layer 10 in C0:0.
                log += "  set layer 10\n  set trueColor C0:0\n  polyline n=2 normal=- marker=-1 (" + num(x) + "," +
                       num(y) + ",0) (" + num(x + next(60)) + "," + num(y + next(60)) + ",0)\n  set trueColor " +
                       kColors[(i / 1000) % 5] + "\n  set layer null\n";
                break;
        }
    }
    log += "end\n";
    return log;
}

// Times the program (quietly, once an iteration), noting the output's size and the largest peak
// memory; `ready` false skips with an error.
inline void timeProgram(benchmark::State& state, const std::vector<std::string>& argv, const std::string& out,
                        bool ready) {
    if (!ready || !std::filesystem::exists(argv[0])) {
        state.SkipWithError("cannot make the inputs, or the program is missing");
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        // Fresh for each pass, while peak keeps the largest value over all passes.
        long peakKiB = 0;
        if (bench_picture::run_quiet(argv, &peakKiB) != 0) {
            state.SkipWithError(("failed: " + argv[0]).c_str());
            return;
        }
        peak = std::max(peak, peakKiB);
    }
    // out must be the file that argv writes: this form of file_size throws if the file does not
    // exist.
    state.counters["output_bytes"] = static_cast<double>(std::filesystem::file_size(out));
    state.counters["peak_KiB"] = static_cast<double>(peak);
}

}  // namespace bench_cadkit
