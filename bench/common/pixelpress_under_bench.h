// Pixelpress as a benchmark measures it: started from the build tree on a free port of 127.0.0.1
// with a quiet log, and stopped when the object goes.
#pragma once

#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "proc_status.h"
#include "test_support.h"

namespace bench_picture {

struct pixelpress_under_bench {
    std::uint16_t port = 0;
    std::unique_ptr<qvx_service::test_support::child_process> service;
    bool ready = false;

    // `config` is where the configuration file goes; the log lands beside the service's folder.
    void start(const std::string& program, const std::string& config) {
        namespace ts = qvx_service::test_support;
        using namespace std::chrono_literals;
        port = ts::free_port();
        // Level 40: the request records are not written, as in a quiet production log.
        ts::write_file(config, "{\"address\":\"127.0.0.1\",\"port\":" + std::to_string(port) +
                                   ",\"threadCount\":4,\"logFileLocation\":\"log/Pixelpress.log\",\"logLevel\":40}");
        service = std::make_unique<ts::child_process>(program, std::vector<std::string>{"-r", "console", "-c", config});
        ready = ts::wait_for_port(port, 20s, [&] { return service->running(); });
    }
    // Resets the service's resident high-water mark, so that the next peak_kib() is one request's.
    void reset_peak() const { peak_reset(std::to_string(service->pid())); }
    // The service's resident high-water mark in KiB (0 when it cannot be read).
    long peak_kib() const { return std::max(0L, status_kib(std::to_string(service->pid()), "VmHWM:")); }
    // Times one request to `route` ("/RCS/convert") an iteration; the service's largest memory
    // high-water mark of one request in KiB, or -1 when a reply was not 200 (marked skipped).
    long time_requests(benchmark::State& state, const std::string& route, const std::string& body) {
        long peak = 0;
        for (auto _ : state) {
            state.PauseTiming();
            reset_peak();
            state.ResumeTiming();
            const auto reply = qvx_service::test_support::post(port, route, body);
            if (reply.status != 200) {
                state.SkipWithError(("unexpected reply: " + reply.body).c_str());
                return -1;
            }
            peak = std::max(peak, peak_kib());
        }
        return peak;
    }
    ~pixelpress_under_bench() {
        using namespace std::chrono_literals;
        if (service) {
            service->send_signal(SIGTERM);
            service->wait(20s);
        }
    }
};

}  // namespace bench_picture
