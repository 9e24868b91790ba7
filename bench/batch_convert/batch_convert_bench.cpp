// A batch of 1,000 small pictures (64 x 48, a third each PNG, JPEG and BMP, in six folders, one
// name with a space) converted to PNG and to JPEG: libpxcore.so's PX_image_batch_convert, called
// as an application calls it, against a shell loop running ImageMagick's convert once a file over
// the same tree into the same mirrored outputs, in the same run. Both write JPEG at quality 70 with
// 4:2:0 chroma; each keeps its own PNG settings. The tree is made at start (24 distinct pictures
// made by convert, copied round the tree).
//
// Our outputs are written whole (a temporary file flushed to disk, then renamed); convert writes
// each file in place without a flush, so on a slow disk the flushes make much of our time.
//
// Counters: files written per second, the bytes written, and the peak resident memory — for our
// batch the process's high-water mark over the batch (reset before each one) and how far it rose
// above the resident size at the start; for the loop the largest convert process.
//
// After the runs the outputs of both sides are checked: the same 1,000 relative names in each
// format, every output of ours read back by ImageMagick's identify at 64 x 48, PNG pixels compared
// with ImageMagick's, and JPEG quality against the sources on a sample (PSNR, both sides).
//
//   build/bench/batch_convert/batch_convert_bench
#include <benchmark/benchmark.h>
#include <pxcore/pxcore.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../common/photo_like.h"
#include "../common/proc_status.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"
#include "runtime/file_testing.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFiles = 1000;
constexpr int kVariants = 8;
constexpr uint32_t kPng = 33;
constexpr uint32_t kJpeg = 21;
constexpr int kQuality = 70;
const char* const kConvert = "/usr/bin/convert";
const char* const kFolders[] = {"", "scans", "scans/2026", "Photos", "Photos/Holiday pics", "misc"};

bench_picture::scratch_folder g_dir("batch_convert");
std::string g_source;

std::string ext_of(uint32_t word) { return word == kPng ? ".png" : ".jpg"; }
// Every run writes into a folder of its own, and nothing is deleted before the program ends: on a
// file system that checks recently freed inodes before reusing them (ext4 without a journal),
// creating files just after deleting thousands costs several times what it costs otherwise, and
// that cost would fall on whichever side ran after a deletion.
std::map<uint32_t, std::string> g_ours_last, g_peer_last;
std::string run_folder(const char* side, uint32_t word) {
    static int runs = 0;
    return g_dir.path() + "/" + side + ext_of(word) + "." + std::to_string(runs++);
}

// ImageMagick's options for an output format: the JPEG settings our writer uses by default.
std::vector<std::string> peer_options(uint32_t word) {
    if (word == kJpeg) return {"-quality", std::to_string(kQuality), "-sampling-factor", "2x2,1x1,1x1"};
    return {};
}

// The 24 pictures (eight of each format, each a shifted and tinted photo-like picture), then the
// tree: file i is picture i % 24 under folder i % 6.
bool tree_make() {
    if (g_dir.path().empty()) return false;
    std::vector<uint8_t> base(static_cast<size_t>(kWidth) * kHeight * 3);
    bench_picture::fill_photo_like(kWidth, kHeight, [&](int64_t y) { return base.data() + y * kWidth * 3; });
    const char* const formats[] = {"png", "jpg", "bmp"};
    std::vector<std::string> pictures;
    for (int v = 0; v < kVariants; ++v) {
        std::vector<uint8_t> px(base.size());
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth * 3; ++x)
                px[static_cast<size_t>(y) * kWidth * 3 + x] = static_cast<uint8_t>(
                    base[static_cast<size_t>((y + v * 5) % kHeight) * kWidth * 3 + x] + v * 29 * (x % 3));
        const std::string ppm = g_dir.path() + "/v" + std::to_string(v) + ".ppm";
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << kWidth << ' ' << kHeight << "\n255\n";
        out.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
        out.close();
        for (const char* f : formats) {
            const std::string name = g_dir.path() + "/v" + std::to_string(v) + "." + f;
            const std::string target = std::string(f) == "bmp" ? "BMP3:" + name : name;
            if (bench_picture::run_quiet({kConvert, ppm, "-quality", "85", target}) != 0) return false;
            pictures.push_back(name);
        }
    }
    g_source = g_dir.path() + "/tree";
    std::error_code ec;
    for (const char* folder : kFolders) fs::create_directories(g_source + "/" + folder, ec);
    for (int i = 0; i < kFiles; ++i) {
        const std::string& picture = pictures[static_cast<size_t>(i % pictures.size())];
        char name[32];
        std::snprintf(name, sizeof(name), "pic_%04d", i);
        const std::string folder = kFolders[i % std::size(kFolders)];
        const std::string dest =
            g_source + "/" + folder + (folder.empty() ? "" : "/") + name + fs::path(picture).extension().string();
        if (!fs::copy_file(picture, dest, ec)) return false;
    }
    return true;
}

uintmax_t bytes_under(const std::string& dir) {
    uintmax_t total = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

void BM_pxcore_batch(benchmark::State& state) {
    const auto word = static_cast<uint32_t>(state.range(0));
    PX_fltr_ctrl_set(kJpeg, "QUALITY", kQuality, 4);
    const PX_batch_source source{g_source.c_str(), "*.png;*.jpg;*.bmp"};
    long hwm = 0, rise = 0;
    std::string dest;
    for (auto _ : state) {
        state.PauseTiming();
        dest = run_folder("ours", word);
        const std::string log = dest + ".log";
        const PX_batch_options options{dest.c_str(), PX_BATCH_SUBFOLDERS, word};
        const long rss_start = bench_picture::status_kib("self", "VmRSS:");
        // Resets the high-water mark so that it shows this batch's peak.
        bench_picture::peak_reset("self");
        state.ResumeTiming();
        const PX_status status = PX_image_batch_convert(&source, &options, log.c_str());
        state.PauseTiming();
        const long batch_hwm = bench_picture::status_kib("self", "VmHWM:");
        hwm = std::max(hwm, batch_hwm);
        rise = std::max(rise, batch_hwm - rss_start);
        state.ResumeTiming();
        if (status != 0) {
            state.SkipWithError(("PX_image_batch_convert answered " + std::to_string(status)).c_str());
            return;
        }
    }
    g_ours_last[word] = dest;
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["files/s"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["out_bytes"] = static_cast<double>(bytes_under(dest));
    state.counters["batch_hwm_MiB"] = static_cast<double>(hwm) / 1024.0;
    state.counters["hwm_rise_MiB"] = static_cast<double>(rise) / 1024.0;
    state.counters["maxrss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One convert a file, as a user's script would run it: the folders first, then every file.
const char* const kLoop = R"(cd "$1" || exit 1
dst=$2; ext=$3; shift 3
find . -type d | while IFS= read -r d; do mkdir -p "$dst/$d" || exit 1; done
find . -type f | while IFS= read -r f; do /usr/bin/convert "$f" "$@" "$dst/${f%.*}$ext" || exit 1; done
)";

void BM_imagemagick_loop(benchmark::State& state) {
    const auto word = static_cast<uint32_t>(state.range(0));
    long peak = 0;
    std::string dest;
    for (auto _ : state) {
        state.PauseTiming();
        dest = run_folder("peer", word);
        std::vector<std::string> argv{"/bin/sh", "-c", kLoop, "loop", g_source, dest, ext_of(word)};
        for (const std::string& o : peer_options(word)) argv.push_back(o);
        state.ResumeTiming();
        long child_peak = 0;
        if (bench_picture::run_quiet(argv, &child_peak) != 0) {
            state.SkipWithError("the convert loop failed");
            return;
        }
        peak = std::max(peak, child_peak);
    }
    g_peer_last[word] = dest;
    state.counters["files/s"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["out_bytes"] = static_cast<double>(bytes_under(dest));
    state.counters["maxrss_MiB"] = static_cast<double>(peak) / 1024.0;
}

BENCHMARK(BM_pxcore_batch)->Arg(kPng)->Arg(kJpeg)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_imagemagick_loop)->Arg(kPng)->Arg(kJpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

// Relative path of every file under a folder.
std::set<std::string> files_under(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file()) names.insert(fs::relative(e.path(), dir).string());
    return names;
}

// identify's "<format> <width> <height> <pixel signature>" for every file under a folder, by
// relative path.
std::map<std::string, std::string> identify_all(const std::string& dir) {
    std::map<std::string, std::string> out;
    std::istringstream lines(pxcore_testing::output_of(
        "find '" + dir + "' -type f -exec /usr/bin/identify -format '%m %w %h %# %d/%f\\n' {} +"));
    for (std::string line; std::getline(lines, line);) {
        size_t at = 0;
        for (int field = 0; field < 4 && at != std::string::npos; ++field) at = line.find(' ', at + 1);
        if (at == std::string::npos || line.compare(at + 1, dir.size() + 1, dir + "/") != 0) continue;
        out[line.substr(at + dir.size() + 2)] = line.substr(0, at);
    }
    return out;
}

double psnr(const std::string& a, const std::string& b) {
    const std::string text =
        pxcore_testing::output_of("(/usr/bin/compare -metric PSNR '" + a + "' '" + b + "' null: 2>&1)");
    return std::strtod(text.c_str(), nullptr);
}

// Whether both sides wrote the same outputs and ours read back; prints what it found.
bool outputs_check(uint32_t word) {
    const std::string ours = g_ours_last[word], peer = g_peer_last[word];
    const std::set<std::string> ours_names = files_under(ours), peer_names = files_under(peer);
    bool ok = ours_names.size() == kFiles && ours_names == peer_names;
    const std::map<std::string, std::string> ours_id = identify_all(ours), peer_id = identify_all(peer);
    const std::string expected =
        std::string(word == kPng ? "PNG" : "JPEG") + " " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " ";
    int readable = 0, same_pixels = 0;
    for (const auto& [name, id] : ours_id) {
        if (id.compare(0, expected.size(), expected) == 0) ++readable;
        const auto p = peer_id.find(name);
        if (p != peer_id.end() && p->second == id) ++same_pixels;
    }
    ok = ok && readable == kFiles;
    std::printf(
        "%s outputs: ours %zu, ImageMagick %zu, same names %s; ours read back by identify as %s %dx%d: %d;"
        " pixels identical to ImageMagick's: %d\n",
        ext_of(word).c_str() + 1, ours_names.size(), peer_names.size(), ours_names == peer_names ? "yes" : "NO",
        word == kPng ? "PNG" : "JPEG", kWidth, kHeight, readable, same_pixels);
    if (word == kJpeg && ok) {
        // Quality on a sample of each source format: PSNR of each side's output against its source.
        double ours_sum = 0, peer_sum = 0;
        int n = 0;
        for (const std::string& name : ours_names) {
            if (n == 24) break;
            const std::string stem = name.substr(0, name.size() - 4);
            for (const char* e : {".png", ".jpg", ".bmp"}) {
                const std::string src = g_source + "/" + stem + e;
                if (!fs::exists(src)) continue;
                ours_sum += psnr(src, ours + "/" + name);
                peer_sum += psnr(src, peer + "/" + name);
                ++n;
            }
        }
        const std::string first = *ours_names.begin();
        const auto sampling = [&](const std::string& dir) {
            return pxcore_testing::output_of("/usr/bin/identify -format '%[jpeg:sampling-factor]' '" + dir + "/" +
                                             first + "'");
        };
        if (n > 0)
            std::printf(
                "jpg outputs against their sources (%d files): mean PSNR ours %.2f dB, ImageMagick %.2f dB;"
                " sampling ours %s, ImageMagick %s\n",
                n, ours_sum / n, peer_sum / n, sampling(ours).c_str(), sampling(peer).c_str());
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (!tree_make()) {
        std::fprintf(stderr, "batch_convert_bench: set-up failed (making the tree with %s)\n", kConvert);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bool ok = true;
    for (const uint32_t word : {kPng, kJpeg}) {
        const std::string arg = std::to_string(word);
        const auto ours = reporter.ms.find("BM_pxcore_batch/" + arg + "/iterations:5/real_time");
        const auto peer = reporter.ms.find("BM_imagemagick_loop/" + arg + "/iterations:1/real_time");
        if (ours == reporter.ms.end() || peer == reporter.ms.end()) continue;
        std::printf("to %s: PX_image_batch_convert %.1f ms, convert loop %.1f ms, ratio ours / loop %.3f\n",
                    ext_of(word).c_str() + 1, ours->second, peer->second, ours->second / peer->second);
        ok = outputs_check(word) && ok;
    }
    benchmark::Shutdown();
    if (!ok) std::printf("CHECK FAILED: the two sides did not write the same readable outputs\n");
    return ok ? 0 : 1;
}
