// Blackliner over loopback while searches run: how long "info" takes, and how much memory the
// service keeps once they are over.
//
//   build/bench/redact_info/redact_info_bench
//
// BM_InfoIdle: "info" with nothing else running (the yardstick).
// BM_InfoUnderSearches: "info" while four clients search an 8 MB extracted-text file with a
// back-reference pattern, one search after another (each search starts child processes).
// Both report the median and the 99th percentile of the probes' latency in milliseconds.
// BM_MemoryAfterSearches: the service's resident memory idle and after four such searches.
// BM_SearchChildStart/N, BM_ForkChildStart/N: what starting a child costs a process that holds N
// MiB: a trial compile in the search's child program (started, handed the pattern, answered)
// against the fork of this process and the child's exit.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "../common/loopback.h"

#include "../common/proc_status.h"
#include "../common/spawned.h"
#include "redact/core/test_document.h"
#include "redact/core/wide_regex.h"

// Drives a real server process over fresh loopback connections and turns the replies into
// counters. One lazily built service object owns the temporary folder, the source file and the
// child process. The info and memory benchmarks share it, so what one leaves behind is there for
// the next, and the registration order at the end matters. Latencies run from post through
// probe_info to report, which picks the percentiles. The two child-start benchmarks leave the
// service alone and enlarge this process before timing.
extern char** environ;

namespace {

using bench_loopback::free_port;

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int kSearchClients = 4;
constexpr int kProbes = 400;
// The literal holds two backslashes, which JSON decoding turns into one, so the regex ends in \1
// and matches a doubled name such as "Smith Smith".
const char* const kBackReferencePattern = "(Smith|Nakamura) \\\\1";  // JSON-escaped

// One POST over a fresh connection, read until the service closes it; the status, or 0 on failure.
int post(int port, const std::string& route, const std::string& body, std::chrono::milliseconds timeout = 60s) {
    const int fd = bench_loopback::connect(port);
    if (fd < 0) return 0;
    const std::string request = "POST /ARS/" + route + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nZentrova-Gid: g\r\nZentrova-Parent-Name: bench\r\nZentrova-Parent-Pid: 1\r\n"
                                "Zentrova-Parent-Taskid: 1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < request.size()) {
        // send may take only part of the request, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return, where SIGPIPE would end the whole benchmark.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buffer[4096];
    const auto deadline = clock_type::now() + timeout;
    while (clock_type::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waits at most 100 ms at a time, so the deadline is looked at again even when the service
        // sends nothing.
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (reply.rfind("HTTP/1.0 ", 0) != 0) return 0;
    // The prefix "HTTP/1.0 " is 9 characters long, so atoi starts at the status digits and stops
    // at the space after them.
    return std::atoi(reply.c_str() + 9);
}

class service {
public:
    service() {
        // mkdtemp replaces the XXXXXX in place, so the path has to be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "redact-info-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        write_source();
        port_ = free_port();
        const std::string config = (folder_ / "Blackliner.json").string();
        // The temporary stream closes at the end of this statement, so the configuration is
        // complete on disk before the process that reads it starts.
        std::ofstream(config) << R"({"address":"127.0.0.1","port":)" << port_
                              << R"(,"threadCount":4,"logFileLocation":")" << (folder_ / "Blackliner.log").string()
                              << R"(","logLevel":30,"searchTimeBudget":60,"maxSourceSize":268435456})";
        pid_ = bench_spawned::start({BLACKLINER_PROGRAM, "-r", "console", "-c", config});
        if (pid_ < 0) std::abort();
        // Asks until the first 200, at most 400 times; the pauses alone come to 10 s. If no 200
        // arrives the constructor still returns, and the benchmarks report the failure.
        for (int i = 0; i < 400 && post(port_, "info", info_body(), 1s) != 200; ++i) std::this_thread::sleep_for(25ms);
    }
    // Waits for the process to exit before deleting the folder that holds its log and source file.
    // The error_code overload keeps a failed delete from throwing out of the destructor.
    ~service() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    static std::string info_body() { return R"({"data":{"qvxisVersion":"3.1"}})"; }
    // Each client gets its own result file, so searches running at the same time do not write over
    // each other.
    std::string search_body(int client) const {
        return R"({"data":{"src":")" + source_ + R"(","regex":")" + kBackReferencePattern + R"(","dest":")" +
               (folder_ / ("out" + std::to_string(client) + ".xml")).string() + R"("}})";
    }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::size_t source_bytes() const { return source_bytes_; }

private:
    // About 8 MB of extracted text: pages of words with one box per character.
    void write_source() {
        // A fixed seed gives the same text on every run. The entry "Smith Smith" supplies matches
        // for the back-reference beyond those that arise by chance.
        std::mt19937 random(7);
        const char* words[] = {"the",      "report", "of",    "account", "Smith",  "payment", "and",
                               "Nakamura", "memo",   "total", "office",  "signed", "Dear",    "Smith Smith"};
        redact::testing::document_builder builder(90);
        int page_number = 0;
        std::string json;
        for (;;) {
            std::string page;
            while (page.size() < 2500) {
                page += words[random() % std::size(words)];
                page += ' ';
            }
            builder.page(page_number++, page);
            // Pages are counted at 2500 characters and 24 bytes of JSON each, or 60000 bytes a
            // page. 128 pages give 7.68 million, still too few, so the loop stops at the next
            // multiple of 16, 144 pages with 8.64 million. source_bytes_ later records the real
            // size.
            if (page_number % 16 == 0 && page_number * 2500 * 24 > 8'000'000) break;
        }
        json = builder.json();
        source_ = (folder_ / "doc.json").string();
        std::ofstream(source_, std::ios::binary) << json;
        source_bytes_ = json.size();
    }

    std::filesystem::path folder_;
    std::string source_;
    std::size_t source_bytes_ = 0;
    int port_ = 0;
    pid_t pid_ = -1;
};

service& shared_service() {
    static service s;
    return s;
}

// Takes its own copy because it sorts. The rank is rounded to the nearest index: with 400 values,
// 0.5 picks index 200, 0.99 picks 395 (the fifth largest) and 1.0 picks 399, the maximum.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// Probes "info" kProbes times, a few milliseconds apart; their latencies in milliseconds.
std::vector<double> probe_info(service& s) {
    std::vector<double> latencies;
    for (int i = 0; i < kProbes; ++i) {
        const auto started = clock_type::now();
        // One failed probe discards the whole set; report turns the empty result into an error, so
        // percentiles are never taken from a partial series.
        if (post(s.port(), "info", service::info_body(), 10s) != 200) return {};
        // Covers connecting, sending and reading to the end of the reply, but not the pause that
        // follows. The 400 pauses add at least 2 s to the benchmark's own time, so the counters
        // carry the result.
        latencies.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - started).count());
        std::this_thread::sleep_for(5ms);
    }
    return latencies;
}

void report(benchmark::State& state, const std::vector<double>& latencies) {
    if (latencies.empty()) {
        state.SkipWithError("info failed");
        return;
    }
    state.counters["p50_ms"] = percentile(latencies, 0.5);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["max_ms"] = percentile(latencies, 1.0);
}

void BM_InfoIdle(benchmark::State& state) {
    auto& s = shared_service();
    std::vector<double> latencies;
    for (auto _ : state) latencies = probe_info(s);
    report(state, latencies);
}

void BM_InfoUnderSearches(benchmark::State& state) {
    auto& s = shared_service();
    std::vector<double> latencies;
    std::atomic<int> searches{0}, failed{0};
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        for (int c = 0; c < kSearchClients; ++c) {
            // The client number is captured by value because the loop variable changes while the
            // thread runs. Everything else is captured by reference and must outlive the join
            // below.
            clients.emplace_back([&, c] {
                while (!stop.load()) {
                    if (post(s.port(), "searchRegex", s.search_body(c)) != 200) ++failed;
                    ++searches;
                }
            });
        }
        std::this_thread::sleep_for(500ms);  // every client is in its search
        latencies = probe_info(s);
        // Clients look at the flag only between searches, so the joins wait for searches already
        // under way. That wait adds to the iteration time but not to the probe latencies.
        stop = true;
        for (auto& t : clients) t.join();
    }
    report(state, latencies);
    state.counters["searches"] = searches.load();
    if (failed.load() != 0) state.SkipWithError("a search failed");
}

void BM_MemoryAfterSearches(benchmark::State& state) {
    auto& s = shared_service();
    const std::string pid = std::to_string(s.pid());
    double idle = 0, after = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(200ms);
        // VmRSS is in KiB, so this and the later reading are in MiB, while source_MB counts
        // millions of bytes.
        idle = static_cast<double>(bench_picture::status_kib(pid, "VmRSS:")) / 1024;
        std::vector<std::thread> clients;
        for (int c = 0; c < kSearchClients; ++c) {
            clients.emplace_back([&, c] {
                if (post(s.port(), "searchRegex", s.search_body(c)) != 200) state.SkipWithError("search failed");
            });
        }
        for (auto& t : clients) t.join();
        std::this_thread::sleep_for(200ms);
        after = static_cast<double>(bench_picture::status_kib(pid, "VmRSS:")) / 1024;
    }
    state.counters["idle_MB"] = idle;
    state.counters["after_MB"] = after;
    state.counters["source_MB"] = static_cast<double>(s.source_bytes()) / 1e6;
}

// Memory this process holds, written to so that every page is its own.
std::vector<char>& held_memory(std::size_t mib) {
    static std::vector<char> memory;
    // Called again with the same size, it keeps the block, so repeated calls of a benchmark do not
    // fill it anew. Writing 1 to each byte makes the kernel back every page with real memory.
    if (memory.size() != mib << 20) {
        memory.assign(mib << 20, 1);
    }
    return memory;
}

void BM_SearchChildStart(benchmark::State& state) {
    held_memory(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // A new object on each pass, so no pass can reuse a child started by an earlier one; its
        // destruction is timed as well.
        redact::wide_regex regex;
        if (regex.compile(u"ab", clock_type::now() + 10s) != redact::regex_ok) state.SkipWithError("compile failed");
    }
}

void BM_ForkChildStart(benchmark::State& state) {
    held_memory(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // fork copies the page tables, so its cost grows with the memory held: with 4 KiB pages,
        // 512 MiB means 131072 entries.
        const pid_t child = ::fork();
        // The child must leave through _exit: a normal exit would run static destructors, among
        // them the shared service's if it was built, which would stop the server and delete its
        // folder.
        if (child == 0) ::_exit(0);
        ::waitpid(child, nullptr, 0);
    }
}

}  // namespace

BENCHMARK(BM_SearchChildStart)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ForkChildStart)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
// Comes before the other service benchmarks, so in a full run the idle figure is read before any
// search has been made.
BENCHMARK(BM_MemoryAfterSearches)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InfoIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InfoUnderSearches)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Registered a second time so that idle latency is also measured once the searches are over, next
// to the figure from before them.
BENCHMARK(BM_InfoIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
