// A 512 x 512 16-bit CT with a window to an 8-bit PNG two ways in the same run: a "convert"
// request over HTTP to Pixelpress on 127.0.0.1 (the DICOM component beside the library), and
// dcm2pnm +on +Wi 1 started on the same file. Reports wall time and each output's size.
// Run: dicom_convert_bench [--benchmark_repetitions=5]; needs dcmtk and python3-pydicom.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "pixelpress_under_bench.h"
#include "quiet_run.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// CT_small's pixels grown to 512 x 512 with a window of its own, written by pydicom.
const char* const kMake =
    "import sys, numpy as np, pydicom\n"
    "ds = pydicom.dcmread('/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm')\n"
    "a = np.kron(ds.pixel_array, np.ones((4, 4), dtype=ds.pixel_array.dtype))\n"
    "ds.Rows, ds.Columns = a.shape\n"
    "ds.PixelData = a.tobytes()\n"
    "ds.WindowCenter, ds.WindowWidth = 40, 400\n"
    "ds.save_as(sys.argv[1])\n";

struct setup {
    bench_picture::scratch_folder folder{"dicom-convert-bench"};
    std::string ct;
    bench_picture::pixelpress_under_bench pixelpress;

    setup() {
        if (folder.path().empty()) return;
        ct = folder.path() + "/ct512.dcm";
        if (bench_picture::run_quiet({"/usr/bin/python3", "-c", kMake, ct}) != 0) {
            std::fprintf(stderr, "pydicom could not make the CT\n");
            return;
        }
        pixelpress.start(PIXELPRESS_PROGRAM, folder.path() + "/Pixelpress.json");
    }
};

setup& shared() {
    static setup s;
    return s;
}

void report(benchmark::State& state, const std::string& out) {
    std::error_code ec;
    state.counters["output_bytes"] = static_cast<double>(fs::file_size(out, ec));
}

void BM_pixelpress_dicom_convert_http(benchmark::State& state) {
    setup& s = shared();
    if (!s.pixelpress.ready) {
        state.SkipWithError("Pixelpress did not start");
        return;
    }
    const std::string out = s.folder.path() + "/pixelpress.png";
    const std::string body = "{\"data\":{\"src\":\"" + s.ct + "\",\"destFormat\":\"png\",\"dest\":\"" + out +
                             "\",\"pageNumber\":0,\"password\":null}}";
    if (s.pixelpress.time_requests(state, "/RCS/convert", body) < 0) return;
    report(state, out);
}
BENCHMARK(BM_pixelpress_dicom_convert_http)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_dcm2pnm(benchmark::State& state) {
    setup& s = shared();
    if (!s.pixelpress.ready) {
        state.SkipWithError("no CT");
        return;
    }
    const std::string out = s.folder.path() + "/dcm2pnm.png";
    if (bench_picture::time_runs(state, {"/usr/bin/dcm2pnm", "+on", "+Wi", "1", s.ct, out}) < 0) return;
    report(state, out);
}
BENCHMARK(BM_dcm2pnm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
