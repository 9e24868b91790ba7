// The page count of a 24-megapixel JPEG two ways in the same run: a "documentAttributes" request
// over HTTP to Pixelpress on 127.0.0.1 (a new connection each time, as the viewing server makes
// them), and ImageMagick's identify started on the same file.
// Run: raster_attributes_bench [--benchmark_repetitions=5]; needs imagemagick.

#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "test_support.h"

namespace {

namespace ts = qvx_service::test_support;
using namespace std::chrono_literals;

struct setup {
    ts::temp_folder folder;
    std::string jpeg;
    std::uint16_t port = 0;
    std::unique_ptr<ts::child_process> service;
    bool ready = false;

    setup() {
        jpeg = folder.file("photo.jpg");
        ts::child_process convert("/usr/bin/convert",
                                  {"-size", "6000x4000", "gradient:#203040-#e0c080", "-attenuate", "0.3", "+noise",
                                   "Gaussian", "-quality", "90", jpeg});
        if (convert.wait(300s).value_or(-1) != 0) {
            std::fprintf(stderr, "convert failed: %s\n", convert.stderr_text().c_str());
            return;
        }
        port = ts::free_port();
        const std::string config = folder.file("Pixelpress.json");
        // Level 40: the request records are not written, as in a quiet production log.
        ts::write_file(config, "{\"address\":\"127.0.0.1\",\"port\":" + std::to_string(port) +
                                   ",\"threadCount\":4,\"logFileLocation\":\"log/Pixelpress.log\",\"logLevel\":40}");
        service = std::make_unique<ts::child_process>(PIXELPRESS_PROGRAM,
                                                      std::vector<std::string>{"-r", "console", "-c", config});
        ready = ts::wait_for_port(port, 20s, [&] { return service->running(); });
    }
    ~setup() {
        if (service) {
            service->send_signal(SIGTERM);
            service->wait(20s);
        }
    }
};

setup& shared() {
    static setup s;
    return s;
}

void BM_documentAttributes_http(benchmark::State& state) {
    setup& s = shared();
    if (!s.ready) {
        state.SkipWithError("Pixelpress did not start");
        return;
    }
    const std::string body = "{\"data\":{\"src\":\"" + s.jpeg + "\",\"confidence\":100,\"password\":null}}";
    for (auto _ : state) {
        const auto reply = ts::post(s.port, "/RCS/documentAttributes", body);
        if (reply.status != 200 || reply.body.find("\"pageCount\":1,") == std::string::npos) {
            state.SkipWithError(("unexpected reply: " + reply.body).c_str());
            return;
        }
    }
}
BENCHMARK(BM_documentAttributes_http)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_identify(benchmark::State& state) {
    setup& s = shared();
    if (!s.ready) {
        state.SkipWithError("Pixelpress did not start");
        return;
    }
    for (auto _ : state) {
        ts::child_process identify("/usr/bin/identify", {s.jpeg});
        if (identify.wait(60s).value_or(-1) != 0 || identify.stdout_text().find("6000x4000") == std::string::npos) {
            state.SkipWithError("identify failed");
            return;
        }
    }
}
BENCHMARK(BM_identify)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
