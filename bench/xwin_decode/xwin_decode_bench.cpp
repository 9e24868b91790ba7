// Reading a 4000 x 3000 XPM of 256 colours with two characters a pixel and a 32-bit Z-pixmap window
// dump of the same photo-like picture: our readers (the filter's read entry over the file in
// memory, rows into one page) against xpmtoppm, xwdtopnm and ImageMagick (one thread), run as
// programs on the same files, in the same run; the ratios ours / peer are printed at the end.
//
//   taskset -c 3 build/bench/xwin_decode/xwin_decode_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/filter_decode.h"
#include "../common/photo_like.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"
#include "platform/common/byte_order.h"
#include "runtime/lib_startup.h"
#include "xwin_pvt.h"

namespace {

// Being constexpr, these 64-bit values may stand in the braces of the uint32_t header array below;
// as run-time values they would be a narrowing error. Products such as kWidth * kHeight * 3 are
// also formed in 64 bits.
constexpr int64_t kWidth = 4000;
constexpr int64_t kHeight = 3000;

bench_picture::scratch_folder g_dir("xwin_decode");
// The files as held in memory for our readers; the same bytes are written to disk for the peers.
std::vector<uint8_t> g_xpm, g_xwd;
std::string g_xpm_path, g_xwd_path;

// 256 colours: 3 bits of red, 3 of green, 2 of blue; keys of two characters from a 16-letter alphabet.
void files_make() {
    // The one RGB picture behind both files, so XPM and XWD show the same content, the XPM reduced
    // to 256 colours.
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth * kHeight * 3));
    bench_picture::fill_photo_like(kWidth, kHeight, [&](int64_t y) { return rgb.data() + y * kWidth * 3; });
    static const char kAlphabet[] = "abcdefghijklmnop";
    std::string xpm = "/* XPM */\nstatic char *picture[] = {\n\"" + std::to_string(kWidth) + " " +
                      std::to_string(kHeight) + " 256 2\",\n";
    // Entry i spreads its bit fields over 0 to 255 and spells its key from its two hex digits. For
    // i = 229 the fields are 7, 1 and 1, giving 255, 36 and 85, and the digits 14 and 5 give the
    // line "of c #FF2455".
    for (int i = 0; i < 256; ++i) {
        char line[40];
        const int r = (i >> 5) * 255 / 7, g = ((i >> 2) & 7) * 255 / 7, b = (i & 3) * 255 / 3;
        std::snprintf(line, sizeof line, "\"%c%c c #%02X%02X%02X\",\n", kAlphabet[i >> 4], kAlphabet[i & 15], r, g, b);
        xpm += line;
    }
    for (int64_t y = 0; y < kHeight; ++y) {
        xpm += '"';
        for (int64_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = &rgb[static_cast<size_t>((y * kWidth + x) * 3)];
            // Packs the top bits of each sample into the index used by the colour table above, so
            // every key written has an entry. A pixel 200, 100, 50 gives 6 << 5 | 3 << 2 | 0 =
            // 204, written as "mm".
            const int i = (p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6;
            xpm += kAlphabet[i >> 4];
            xpm += kAlphabet[i & 15];
        }
        // Rows are separated by commas; the last one has none and closes the array instead.
        xpm += y + 1 < kHeight ? "\",\n" : "\"\n};\n";
    }
    g_xpm.assign(xpm.begin(), xpm.end());

    // The 25 fields of 4 bytes make up the 100 bytes given as the header size, and no colour
    // entries are announced, so the pixels follow directly. The order of the values is the file's
    // layout and must not change.
    const uint32_t fields[XWD_FIELD_COUNT] = {100, 7,  2,      24,         kWidth, kHeight,  0,      1,    32,
                                              1,   32, 32,     4 * kWidth, 4,      0xFF0000, 0xFF00, 0xFF, 8,
                                              256, 0,  kWidth, kHeight,    0,      0,        0};
    for (uint32_t v : fields) append_be32(g_xwd, v);
    // Room for the 48,000,000 pixel bytes at once, so the appends below do not reallocate.
    g_xwd.reserve(g_xwd.size() + static_cast<size_t>(kWidth * kHeight * 4));
    for (size_t i = 0; i < rgb.size(); i += 3) {
        // With the high byte first and red under the mask 0xFF0000, a pixel is stored as an unused
        // byte, then red, green and blue. Four bytes a pixel give the 4 * kWidth bytes a line
        // named in the header, without padding.
        g_xwd.push_back(0);
        g_xwd.insert(g_xwd.end(), rgb.begin() + static_cast<std::ptrdiff_t>(i),
                     rgb.begin() + static_cast<std::ptrdiff_t>(i + 3));
    }
    g_xpm_path = g_dir.path() + "/picture.xpm";
    g_xwd_path = g_dir.path() + "/picture.xwd";
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // peer opens it.
    std::ofstream(g_xpm_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(g_xpm.data()), static_cast<std::streamsize>(g_xpm.size()));
    std::ofstream(g_xwd_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(g_xwd.data()), static_cast<std::streamsize>(g_xwd.size()));
}

void BM_xpm_pxcore(benchmark::State& state) {
    // The size passed counts one byte a pixel, as 256 colours need; the XWD case passes three.
    bench_picture::decode_through_filter(state, XPM_read, g_xpm, kHeight, kWidth * kHeight);
}
// The peers are timed as whole programs, so process start and reading the file from disk count,
// while our reader starts from memory.
void BM_xpm_xpmtoppm(benchmark::State& state) { bench_picture::time_runs(state, {"/usr/bin/xpmtoppm", g_xpm_path}); }
void BM_xpm_magick(benchmark::State& state) {
    bench_picture::time_runs(state, {"/usr/bin/convert", "-limit", "thread", "1", g_xpm_path, "ppm:-"});
}

void BM_xwd_pxcore(benchmark::State& state) {
    bench_picture::decode_through_filter(state, XWD_read, g_xwd, kHeight, kWidth * kHeight * 3);
}
void BM_xwd_xwdtopnm(benchmark::State& state) { bench_picture::time_runs(state, {"/usr/bin/xwdtopnm", g_xwd_path}); }
void BM_xwd_magick(benchmark::State& state) {
    bench_picture::time_runs(state, {"/usr/bin/convert", "-limit", "thread", "1", g_xwd_path, "ppm:-"});
}

// Wall time, as the peers' work is done in other processes. No iteration count is fixed, so the
// library chooses one.
BENCHMARK(BM_xpm_pxcore)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_xpm_xpmtoppm)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_xpm_magick)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_xwd_pxcore)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_xwd_xwdtopnm)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_xwd_magick)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    // The library is started before any reader is called, and the scratch folder must exist before
    // files_make writes to it.
    if (iPX_library_startup() != 0 || g_dir.path().empty()) {
        std::fprintf(stderr, "xwin_decode_bench: set-up failed\n");
        return 1;
    }
    files_make();
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names have to match the registered functions; renaming a benchmark means changing its
    // string here.
    reporter.ratio("XPM ours / xpmtoppm", "BM_xpm_pxcore", "BM_xpm_xpmtoppm");
    reporter.ratio("XPM ours / ImageMagick", "BM_xpm_pxcore", "BM_xpm_magick");
    reporter.ratio("XWD ours / xwdtopnm", "BM_xwd_pxcore", "BM_xwd_xwdtopnm");
    reporter.ratio("XWD ours / ImageMagick", "BM_xwd_pxcore", "BM_xwd_magick");
    benchmark::Shutdown();
    return 0;
}
