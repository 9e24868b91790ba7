// The services' request path against a small C epoll server, over loopback, in one run: wrk -t8
// -c64 sends Blackliner's "info" request (the viewing server's POST with its tracking headers),
// every request on a connection of its own as the framework's HTTP/1.0 replies close it.
//
//   build/bench/framework_info/framework_info_bench [--benchmark_filter=...]
//
// BM_InfoBlackliner: Blackliner with threadCount 4 and logLevel 30 (six log records a request).
// BM_InfoReferenceAt08: reference_server.c with four threads answering the same reply, its time
// divided by 0.8: ours ÷ this below 1 means Blackliner reaches more than 0.8 of its rate.
// The time of each is that of 1000 requests, the median of ROUNDS rounds (5 unless the
// environment says otherwise) in which the two alternate, so that a change of load on the
// machine touches both alike. Counters: requests per second, CPU time per request of the whole
// server process, Blackliner's share of the reference's rate (median of the rounds' shares) and
// the load average. The servers and wrk get every CPU whatever this program was pinned to.
// BLACKLINER=<program> measures another build of the service (an older one, say) in its place.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "../common/loopback.h"
#include "../common/spawned.h"

extern char** environ;

namespace {

using bench_loopback::accepts;
using bench_loopback::free_port;

using namespace std::chrono_literals;

constexpr const char* kInfoBody = R"({"data":{"arsVersion":"1.1.0029.6176"}})";
constexpr double kShare = 0.8;

using bench_spawned::start;

// User and system CPU of a process so far, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i)
        if (i == 14 || i == 15) ticks += std::atof(f.c_str());
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct measured {
    double rate = 0;    // requests per second
    double cpu_us = 0;  // server CPU per request
    bool failed = false;
};

struct rounds_result {
    std::vector<measured> ours, reference;
    std::string load;
    std::string error;
};

std::filesystem::path work_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "framework-info-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// Runs wrk against the server just started and stops the server.
measured drive(pid_t server, int port, const std::string& duration) {
    measured m;
    // A server that did not start has no process to measure or stop (and -1 would signal them all).
    if (server <= 0) {
        m.failed = true;
        return m;
    }
    for (int i = 0; i < 200 && !accepts(port); ++i) std::this_thread::sleep_for(25ms);
    const auto folder = work_folder();
    const std::string script = (folder / "post_info.lua").string();
    const std::string out = (folder / "wrk.out").string();
    const double cpu_before = cpu_seconds(server);
    const std::string command = "wrk -t8 -c64 -d" + duration + " -s " + script +
                                " http://127.0.0.1:" + std::to_string(port) + " > " + out + " 2>&1";
    const int rc = std::system(command.c_str());
    const double cpu = cpu_seconds(server) - cpu_before;
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find("Requests/sec:");
    const auto total = text.find(" requests in ");
    if (rc != 0 || at == std::string::npos || total == std::string::npos || text.find("Non-2xx") != std::string::npos) {
        m.failed = true;
        return m;
    }
    m.rate = std::atof(text.c_str() + at + 13);
    const auto line = text.rfind('\n', total);
    const double requests = std::atof(text.c_str() + (line == std::string::npos ? 0 : line + 1));
    m.cpu_us = requests > 0 ? cpu / requests * 1e6 : 0;
    return m;
}

const rounds_result& all_rounds() {
    static const rounds_result result = [] {
        rounds_result r;
        // The servers and wrk use every CPU, whatever this program was pinned to.
        cpu_set_t all;
        CPU_ZERO(&all);
        for (int c = 0; c < CPU_SETSIZE && c < static_cast<int>(std::thread::hardware_concurrency()); ++c)
            CPU_SET(c, &all);
        ::sched_setaffinity(0, sizeof all, &all);
        const auto folder = work_folder();
        std::ofstream(folder / "post_info.lua")
            << "wrk.method = \"POST\"\nwrk.path = \"/ARS/info\"\nwrk.body = '{\"data\":{\"qvxisVersion\":\"1.0\"}}'\n"
               "wrk.headers[\"Content-Type\"] = \"application/json\"\nwrk.headers[\"Zentrova-Gid\"] = \"bench-gid\"\n"
               "wrk.headers[\"Zentrova-Parent-Name\"] = \"wrk\"\nwrk.headers[\"Zentrova-Parent-Pid\"] = \"1\"\n"
               "wrk.headers[\"Zentrova-Parent-Taskid\"] = \"1\"\n";
        const char* rounds_text = std::getenv("ROUNDS");
        const int rounds = rounds_text ? std::max(1, std::atoi(rounds_text)) : 5;
        const char* duration_text = std::getenv("DURATION");
        const std::string duration = duration_text ? duration_text : "3s";
        for (int round = 0; round < rounds; ++round) {
            int port = free_port();
            pid_t ref = start({REFERENCE_PROGRAM, "127.0.0.1", std::to_string(port), "4", kInfoBody},
                              (folder / "reference.out").string());
            r.reference.push_back(drive(ref, port, duration));
            port = free_port();
            const std::string config = (folder / "Blackliner.json").string();
            std::filesystem::remove(folder / "Blackliner.log");
            std::ofstream(config) << R"({"address":"127.0.0.1","port":)" << port
                                  << R"(,"threadCount":4,"logLevel":30,"logFileLocation":")"
                                  << (folder / "Blackliner.log").string() << "\"}";
            const char* other = std::getenv("BLACKLINER");
            pid_t ours = start({other ? other : BLACKLINER_PROGRAM, "-r", "console", "-c", config},
                               (folder / "service.out").string());
            r.ours.push_back(drive(ours, port, duration));
            if (r.ours.back().failed || r.reference.back().failed) r.error = "a wrk run failed";
        }
        std::ifstream load("/proc/loadavg");
        load >> r.load;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        return r;
    }();
    return result;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void report(benchmark::State& state, const std::vector<measured>& runs, double scale) {
    const auto& r = all_rounds();
    std::vector<double> rates, cpu;
    for (const auto& m : runs) {
        rates.push_back(m.rate);
        cpu.push_back(m.cpu_us);
    }
    const double rate = median(rates) * scale;
    for (auto _ : state) state.SetIterationTime(rate > 0 ? 1000.0 / rate : 1.0);
    if (!r.error.empty()) state.SkipWithError(r.error.c_str());
    state.counters["requests_per_s"] = median(rates);
    state.counters["cpu_us_per_request"] = median(cpu);
    state.counters["load_average"] = std::atof(r.load.c_str());
}

void BM_InfoBlackliner(benchmark::State& state) {
    const auto& r = all_rounds();
    report(state, r.ours, 1.0);
    std::vector<double> shares;
    for (std::size_t i = 0; i < r.ours.size() && i < r.reference.size(); ++i)
        if (r.reference[i].rate > 0) shares.push_back(r.ours[i].rate / r.reference[i].rate);
    state.counters["share_of_reference"] = median(shares);
}

void BM_InfoReferenceAt08(benchmark::State& state) { report(state, all_rounds().reference, kShare); }

}  // namespace

BENCHMARK(BM_InfoBlackliner)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfoReferenceAt08)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
