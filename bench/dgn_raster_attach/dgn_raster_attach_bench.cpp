// An A0 scan at 300 dpi (9933 x 14043 pixels, 1 bit, G4) attached to a DGN model: the attachment's
// image found and loaded through "RxRasterServices" and the attachment drawn through the recorder
// (the bitonal colours over every scan line, the clip handed over), against tiffcp -c none of the
// same file, which decodes it and writes what it decoded. First the peak resident memory of one load
// and draw against the bitmap's size. Run: dgn_raster_attach_bench [--benchmark_...]; needs
// libtiff-tools. Prints "ratio … ours / tiffcp" and "peak … / bitmap".

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/rx_init.h"
#include "common/best_times.h"
#include "common/proc_status.h"
#include "common/quiet_run.h"
#include "common/scratch_folder.h"
#include "dgn/dgn.h"
#include "draw/context.h"
#include "raster/raster_classes.h"

namespace {

constexpr int kWidth = 9933, kHeight = 14043;

// A drawing sheet as a scanner stores it (white is zero, one strip, no compression): a border,
// grid lines every 500 pixels and two diagonals, 3 pixels wide.
bool writeSheet(const std::string& path) {
    const std::size_t stride = (kWidth + 7) / 8;
    std::vector<unsigned char> bits(stride * kHeight, 0);
    const auto set = [&](int x, int y) {
        if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) bits[std::size_t(y) * stride + x / 8] |= 0x80 >> (x % 8);
    };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (x < 303 || x >= kWidth - 303 || y < 303 || y >= kHeight - 303
                    ? (x >= 300 && x < kWidth - 300 && y >= 300 && y < kHeight - 300)
                    : (x % 500 < 3 || y % 500 < 3))
                set(x, y);
    for (int y = 0; y < kHeight; ++y) {
        const int x = int(std::int64_t(y) * kWidth / kHeight);
        for (int d = 0; d < 3; ++d) {
            set(x + d, y);
            set(kWidth - 1 - x - d, y);
        }
    }
    const auto u16 = [](std::string& o, unsigned v) { o.append({char(v & 0xFF), char(v >> 8)}); };
    const auto u32 = [](std::string& o, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) o.push_back(char(v >> (8 * i)));
    };
    std::string head = "II*";
    head.push_back(0);
    u32(head, 8 + std::uint32_t(bits.size()));
    std::string ifd;
    const unsigned tags[][3] = {{256, 4, kWidth}, {257, 4, kHeight}, {258, 3, 1}, {259, 3, 1},
                                {262, 3, 0},      {273, 4, 8},       {277, 3, 1}, {278, 4, kHeight}};
    u16(ifd, 9);
    for (const auto& t : tags) {
        u16(ifd, t[0]);
        u16(ifd, t[1]);
        u32(ifd, 1);
        if (t[1] == 3) {
            u16(ifd, t[2]);
            u16(ifd, 0);
        } else {
            u32(ifd, t[2]);
        }
    }
    u16(ifd, 279);
    u16(ifd, 4);
    u32(ifd, 1);
    u32(ifd, std::uint32_t(bits.size()));
    u32(ifd, 0);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
                         std::fwrite(bits.data(), 1, bits.size(), f) == bits.size() &&
                         std::fwrite(ifd.data(), 1, ifd.size(), f) == ifd.size();
    return std::fclose(f) == 0 && written;
}

struct Scan {
    bench_picture::scratch_folder dir{"dgn-raster-attach-bench"};
    std::string g4 = dir.path() + "/a0.tif";
    bool ok = false;
    OdStaticRxObject<OdDgHostAppServices> services;
    Scan() {
        if (dir.path().empty()) return;
        const std::string raw = dir.path() + "/raw.tif";
        using bench_picture::run_quiet;
        ok = writeSheet(raw) && run_quiet({"/usr/bin/tiffcp", "-c", "g4", raw, g4}) == 0;
        std::remove(raw.c_str());
        cadkit::initialize();
        cadkit::registerStaticModules(dgn::kStaticModules);
        cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
    }
    ~Scan() {
        cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));
        cadkit::uninitialize();
    }
};

Scan& scan() {
    static Scan s;
    return s;
}

// One load and drawing of the attachment in a new design; false when the image did not load.
bool loadAndDraw() {
    Scan& s = scan();
    const cadkit::FileAccessScope scope({s.dir.path()});
    OdDgDatabasePtr db = s.services.createDatabase(1);
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
    OdDgRasterAttachmentHeaderPtr a = OdDgRasterAttachmentHeader::createObject();
    model->addElement(a.get());
    a->setFileName(OdString(u"a0.tif"));
    a->setExtent(1.189, 0.841);
    a->setClipEnabled(true);
    a->addClip({{100, 100}, {9800, 100}, {9800, 13900}, {100, 13900}}, false);
    a->setForegroundColor(0);
    a->setBackgroundColor(0xFFFFFF);
    if (a->getImage().isNull()) return false;
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db.get());
    cadkit::record::GiRecorder recorder(&context, cadkit::record::RecorderOptions());
    recorder.drawCatching(a.get());
    benchmark::DoNotOptimize(recorder.log().records().size());
    context.setDatabase(nullptr);
    return true;
}

void BM_OursLoadAndDraw(benchmark::State& state) {
    if (!scan().ok) {
        state.SkipWithError("cannot make the scan");
        return;
    }
    for (auto _ : state)
        if (!loadAndDraw()) {
            state.SkipWithError("the scan did not load");
            return;
        }
}

void BM_TiffcpG4(benchmark::State& state) {
    if (!scan().ok) {
        state.SkipWithError("cannot make the scan");
        return;
    }
    const std::vector<std::string> argv = {"/usr/bin/tiffcp", "-c", "none", scan().g4, scan().dir.path() + "/copy.tif"};
    for (auto _ : state)
        if (bench_picture::run_quiet(argv) != 0) {
            state.SkipWithError("tiffcp failed");
            return;
        }
}

BENCHMARK(BM_OursLoadAndDraw)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
BENCHMARK(BM_TiffcpG4)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Before the timed runs, so that nothing they left in the allocator serves the measured one.
    if (scan().ok) {
        // In a child of its own, whose high-water mark starts at what it shares with this process.
        int pipe_fds[2];
        if (pipe(pipe_fds) == 0) {
            const pid_t child = fork();
            if (child == 0) {
                close(pipe_fds[0]);
                const long before = bench_picture::status_kib("self", "VmRSS:");
                const bool loaded = loadAndDraw();
                const long figures[2] = {loaded ? 1 : 0, bench_picture::status_kib("self", "VmHWM:") - before};
                (void)!write(pipe_fds[1], figures, sizeof figures);
                _exit(0);
            }
            close(pipe_fds[1]);
            long figures[2] = {0, 0};
            const bool got = read(pipe_fds[0], figures, sizeof figures) == sizeof figures;
            close(pipe_fds[0]);
            waitpid(child, nullptr, 0);
            const double bitmap = double((kWidth + 31) / 32 * 4) * kHeight / 1024.0;
            if (got && figures[0])
                std::printf("peak %.1f MiB over the start, bitmap %.1f MiB: %.2f x\n", figures[1] / 1024.0,
                            bitmap / 1024.0, figures[1] / bitmap);
        }
    }
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("DGN raster attachment load and draw / tiffcp -c none", "BM_OursLoadAndDraw", "BM_TiffcpG4");
    benchmark::Shutdown();
    return 0;
}
