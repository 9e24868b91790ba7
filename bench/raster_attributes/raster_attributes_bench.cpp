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

#include "pixelpress_under_bench.h"
#include "test_support.h"

namespace {

namespace ts = qvx_service::test_support;
using namespace std::chrono_literals;

// Times one page-count question put to a running service and to a freshly started command-line
// tool. The shared setup makes the picture first and starts the service only once that has worked,
// so its ready flag tells both benchmarks that the file exists too. The service member is declared
// after the folder and so is destroyed before it.
struct setup {
    ts::temp_folder folder;
    std::string jpeg;
    bench_picture::pixelpress_under_bench pixelpress;

    setup() {
        jpeg = folder.file("photo.jpg");
        ts::child_process convert("/usr/bin/convert", {"-size", "6000x4000", "gradient:#203040-#e0c080", "-attenuate",
                                                       "0.3", "+noise", "Gaussian", "-quality", "90", jpeg});
        // A wait that yields no exit code counts as a failure through value_or(-1).
        if (convert.wait(300s).value_or(-1) != 0) {
            std::fprintf(stderr, "convert failed: %s\n", convert.stderr_text().c_str());
            return;
        }
        pixelpress.start(PIXELPRESS_PROGRAM, folder.file("Pixelpress.json"));
    }
};

setup& shared() {
    // Built on first use and kept until the program exits, so picture making and service start
    // fall outside both timed loops.
    static setup s;
    return s;
}

void BM_documentAttributes_http(benchmark::State& state) {
    setup& s = shared();
    if (!s.pixelpress.ready) {
        state.SkipWithError("Pixelpress did not start");
        return;
    }
    const std::string body = "{\"data\":{\"src\":\"" + s.jpeg + "\",\"confidence\":100,\"password\":null}}";
    for (auto _ : state) {
        const auto reply = ts::post(s.pixelpress.port, "/RCS/documentAttributes", body);
        // The comma after the 1 matters: without it a count of 10 or 12 would match as well.
        if (reply.status != 200 || reply.body.find("\"pageCount\":1,") == std::string::npos) {
            state.SkipWithError(("unexpected reply: " + reply.body).c_str());
            return;
        }
    }
}
BENCHMARK(BM_documentAttributes_http)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_identify(benchmark::State& state) {
    setup& s = shared();
    // identify does not use the service; the flag is tested because it is set only after the
    // picture was made.
    if (!s.pixelpress.ready) {
        state.SkipWithError("Pixelpress did not start");
        return;
    }
    // Process start, decoding of the arguments and exit are all inside the measured time.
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
