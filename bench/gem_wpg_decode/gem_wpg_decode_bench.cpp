// Decoding a 48-megapixel 4-plane GEM raster file and an 8-bit run-length coded WPG of the same
// picture: our readers over the file in memory into a page, against netpbm's gemtopnm (GEM) and
// ImageMagick (`-limit thread 1`, WPG), run as programs on the same file with their output thrown
// away. The ratios printed are ours over the peer; the peaks are resident memory.
//
//     taskset -c 3 build/bench/gem_wpg_decode/gem_wpg_decode_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/filter_decode.h"
#include "../common/photo_like.h"
#include "../common/proc_status.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"
#include "gem_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/lib_startup.h"
#include "wpg_pvt.h"

namespace {

constexpr int64_t kWidth = 8000, kHeight = 6000;  // 48 million pixels

// The photo-like picture as 8-bit indices: three bits of red and green, two of blue.
std::vector<uint8_t> indices() {
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth * kHeight * 3));
    bench_picture::fill_photo_like(kWidth, kHeight, [&](int64_t y) { return rgb.data() + y * kWidth * 3; });
    std::vector<uint8_t> out(static_cast<size_t>(kWidth * kHeight));
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<uint8_t>((rgb[3 * i] & 0xE0) | (rgb[3 * i + 1] & 0xE0) >> 3 | rgb[3 * i + 2] >> 6);
    }
    return out;
}

// One plane line: solid runs of 00 and FF bytes, bit strings for the rest.
void gem_plane_encode(const std::vector<uint8_t>& line, std::vector<uint8_t>& out) {
    const size_t n = line.size();
    for (size_t i = 0; i < n;) {
        size_t run = 1;
        while (i + run < n && line[i + run] == line[i] && run < GEM_SOLID_COUNT) ++run;
        if ((line[i] == 0 || line[i] == 0xFF) && run >= 2) {
            out.push_back(static_cast<uint8_t>((line[i] ? GEM_SOLID_ONES : 0) | run));
            i += run;
            continue;
        }
        size_t j = i + 1;
        while (j < n && j - i < 255 && !((line[j] == 0 || line[j] == 0xFF) && j + 1 < n && line[j + 1] == line[j])) ++j;
        out.insert(out.end(), {GEM_BIT_STRING, static_cast<uint8_t>(j - i)});
        out.insert(out.end(), line.begin() + static_cast<std::ptrdiff_t>(i),
                   line.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
}

// 4 planes: the top bit of red, green and blue and the second of green, planes 0 to 3.
std::vector<uint8_t> gem_file(const std::vector<uint8_t>& px) {
    std::vector<uint8_t> f;
    for (int64_t v : {int64_t{1}, GEM_HEADER_WORDS, int64_t{4}, int64_t{1}, int64_t{85}, int64_t{85}, kWidth, kHeight})
        append_be16(f, static_cast<uint16_t>(v));
    std::vector<uint8_t> line(static_cast<size_t>((kWidth + 7) / 8));
    static const int kBit[4] = {7, 4, 1, 6};
    for (int64_t y = 0; y < kHeight; ++y) {
        const uint8_t* s = px.data() + y * kWidth;
        for (int c = 0; c < 4; ++c) {
            std::fill(line.begin(), line.end(), 0);
            for (int64_t x = 0; x < kWidth; ++x)
                line[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(((s[x] >> kBit[c]) & 1) << (7 - x % 8));
            gem_plane_encode(line, f);
        }
    }
    return f;
}

// Runs of three or more bytes, literals of up to 127 bytes.
void wpg_row_encode(const uint8_t* s, int64_t n, std::vector<uint8_t>& out) {
    for (int64_t i = 0; i < n;) {
        int64_t run = 1;
        while (i + run < n && s[i + run] == s[i] && run < WPG_COUNT_MASK) ++run;
        if (run >= 3) {
            out.insert(out.end(), {static_cast<uint8_t>(WPG_RUN | run), s[i]});
            i += run;
            continue;
        }
        int64_t j = i;
        while (j < n && j - i < WPG_COUNT_MASK && !(j + 2 < n && s[j] == s[j + 1] && s[j] == s[j + 2])) ++j;
        out.push_back(static_cast<uint8_t>(j - i));
        out.insert(out.end(), s + i, s + j);
        i = j;
    }
}

void wpg_record(std::vector<uint8_t>& f, uint8_t type, const std::vector<uint8_t>& data) {
    const auto n = static_cast<uint32_t>(data.size());
    f.insert(f.end(), {type, WPG_LENGTH_LONG});
    append_le16(f, static_cast<uint16_t>(WPG_LENGTH_32 | n >> 16));
    append_le16(f, static_cast<uint16_t>(n));
    f.insert(f.end(), data.begin(), data.end());
}

std::vector<uint8_t> wpg_file(const std::vector<uint8_t>& px) {
    std::vector<uint8_t> f(WPG_SIGNATURE, WPG_SIGNATURE + 4);
    append_le32(f, WPG_HEADER_SIZE);
    f.insert(f.end(), {WPG_PRODUCT, WPG_FILE_TYPE, 1, 0, 0, 0, 0, 0});
    std::vector<uint8_t> map;
    append_le16(map, 0);
    append_le16(map, 256);
    for (int i = 0; i < 256; ++i) {
        map.insert(map.end(), {static_cast<uint8_t>(i & 0xE0), static_cast<uint8_t>((i & 0x1C) << 3),
                               static_cast<uint8_t>((i & 3) << 6)});
    }
    wpg_record(f, WPG_REC_COLOUR_MAP, map);
    std::vector<uint8_t> bitmap;
    for (int64_t v : {kWidth, kHeight, int64_t{8}, int64_t{75}, int64_t{75}})
        append_le16(bitmap, static_cast<uint16_t>(v));
    for (int64_t y = 0; y < kHeight; ++y) wpg_row_encode(px.data() + y * kWidth, kWidth, bitmap);
    wpg_record(f, WPG_REC_BITMAP1, bitmap);
    f.insert(f.end(), {WPG_REC_END, 0});
    return f;
}

struct fixture {
    bench_picture::scratch_folder dir{"pxgemwpgbench"};
    std::vector<uint8_t> gem, wpg;
    std::string gem_name, wpg_name;
    fixture() {
        const std::vector<uint8_t> px = indices();
        gem = gem_file(px);
        wpg = wpg_file(px);
        gem_name = dir.write("big.img", gem);
        wpg_name = dir.write("big.wpg", wpg);
    }
};

fixture& files() {
    static fixture f;
    return f;
}

void ours(benchmark::State& state, bool gem) {
    fixture& f = files();
    bench_picture::decode_with_peak(state, gem ? GEM_read : WPG_read, gem ? f.gem : f.wpg, kHeight, kWidth * kHeight);
}

void BM_gem_ours(benchmark::State& s) { ours(s, true); }
void BM_gem_netpbm(benchmark::State& s) { bench_picture::time_peer(s, {"/usr/bin/gemtopnm", files().gem_name}); }
void BM_wpg_ours(benchmark::State& s) { ours(s, false); }
void BM_wpg_magick(benchmark::State& s) {
    bench_picture::time_peer(s, {"/usr/bin/convert", "-limit", "thread", "1", files().wpg_name, "ppm:/dev/null"});
}

BENCHMARK(BM_gem_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_gem_netpbm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_wpg_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_wpg_magick)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    return bench_picture::run_benchmarks(argc, argv, [](const bench_picture::best_times& reporter) {
        reporter.ratio("gem ours / gemtopnm", "BM_gem_ours", "BM_gem_netpbm");
        reporter.ratio("wpg ours / magick", "BM_wpg_ours", "BM_wpg_magick");
    });
}
