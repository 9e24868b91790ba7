// Times Svgpolish (plain and "-svga") and scour on the same pdftocairo page of a few megabytes and
// reports each output's size. Run: svgpolish_bench [--benchmark_...]; needs python3, pdftocairo
// and scour.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

int run(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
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
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The page, made once per process in a private folder that is removed at exit.
struct Page {
    fs::path dir;
    std::string svg;
    bool ok = false;
    Page() {
        std::string pattern = (fs::temp_directory_path() / "svgpolish-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        dir = pattern;
        const std::string pdf = (dir / "page.pdf").string();
        svg = (dir / "page.svg").string();
        ok = run({"/usr/bin/python3", SVGPOLISH_MAKE_PDF, pdf, "--rows", "1200", "--image-size", "400"}) == 0 &&
             run({"/usr/bin/pdftocairo", "-svg", pdf, svg}) == 0;
    }
    ~Page() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

Page& page() {
    static Page p;
    return p;
}

void timeTool(benchmark::State& state, const std::vector<std::string>& command, const std::string& out) {
    Page& p = page();
    if (!p.ok) {
        state.SkipWithError("cannot make the page (python3 and pdftocairo needed)");
        return;
    }
    for (auto _ : state) {
        if (run(command) != 0) {
            state.SkipWithError(("failed: " + command[0]).c_str());
            return;
        }
    }
    state.counters["input_bytes"] = static_cast<double>(fs::file_size(p.svg));
    state.counters["output_bytes"] = static_cast<double>(fs::file_size(out));
}

void BM_Svgpolish(benchmark::State& state) {
    const std::string out = (page().dir / "svgpolish.svg").string();
    timeTool(state, {SVGPOLISH_EXE, page().svg, out}, out);
}

void BM_SvgpolishSvga(benchmark::State& state) {
    const std::string out = (page().dir / "svgpolish-svga.svg").string();
    timeTool(state, {SVGPOLISH_EXE, page().svg, out, "-svga"}, out);
}

void BM_Scour(benchmark::State& state) {
    if (!fs::exists("/usr/bin/scour")) {
        state.SkipWithError("scour is not installed");
        return;
    }
    const std::string out = (page().dir / "scour.svg").string();
    timeTool(state, {"/usr/bin/scour", "-q", "-i", page().svg, "-o", out}, out);
}

BENCHMARK(BM_Svgpolish)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SvgpolishSvga)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Scour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
