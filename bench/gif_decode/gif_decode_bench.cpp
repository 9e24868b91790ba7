// The LZW component against the peers on the same data, made at start-up:
//   GIF: a 2400 x 1600 image of 256 colours (smooth structure plus grain), written by giflib;
//        decoded to index rows by giflib (DGifGetLine) and by the component's GIF decoder.
//   GIF written by ImageMagick: the same picture in RGB reduced to 256 colours (dithered, one
//        frame, a global table) by `convert`, whose encoder makes short strings; decoded by giflib
//        (DGifSlurp, the whole image in memory) and by the component into one image buffer.
//   TIFF: a 2400 x 1600 RGB image written by libtiff with LZW (16 rows a strip, with and without
//        the predictor); each strip decoded by libtiff (TIFFReadEncodedStrip) and by the
//        component's strip decoder.
//
//   build/bench/gif_decode/gif_decode_bench
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <pxcore/pxcomponent.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gif_pvt.h"
#include "io/io_context.h"
#include "runtime/comm_manager.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/lib_startup.h"

#include "../common/libtiff_page.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"

// Times four pairs of decoders over inputs built once per process and shared through globals. Each
// benchmark first calls ready(), whose static object starts the library, then the LZW component,
// and then fills g_gif, g_magick, g_tiff and g_strips. The benchmarks afterwards only read these
// globals, so they can run in any order or alone. Within a pair both sides decode the same bytes
// and report the same decoded byte count, which makes their throughput figures comparable.
extern "C" int32_t CPb_LZW_init(comm_entry_resolve_fn resolve);

namespace {

constexpr int kWidth = 2400;
constexpr int kHeight = 1600;

// Holds the complete GIF that giflib encoded. Readers point into it without copying, so it must
// not change once the benchmarks have started.
std::vector<uint8_t> g_gif;
std::vector<uint8_t> g_magick;  // empty when convert is missing
std::string g_tiff[2];          // without and with the predictor
// Both TIFF files have the same geometry, 1600 rows at 16 a strip, so the one count of 100 serves
// for either.
int g_strips = 0;

// Returns one colour sample: c shifts the phase of both waves, so the channels differ, and each
// call draws one number from rng. The grain therefore depends on the order of calls as well as on
// x and y, and a fixed seed with a fixed order repeats the same pictures in every run.
uint8_t sample(int x, int y, int c, std::mt19937& rng) {
    const float fx = static_cast<float>(x) / kWidth, fy = static_cast<float>(y) / kHeight;
    // The sum stays within 120 - 80 - 30 = 10 and 120 + 80 + 30 + 6 = 236, so the clamp below
    // matters only if these amplitudes are raised.
    const float v = 120 + 80 * std::sin(6.1f * fx + 2.3f * std::sin(4.0f * fy) + c) +
                    30 * std::cos(23.0f * fx * fy + c) + static_cast<float>(rng() % 7);
    return static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, v)));
}

// Output callback for giflib, which takes a return value other than length as a failed write.
// UserData is the vector handed to EGifOpen.
int gif_write_to_vector(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Read position over a GIF in memory. It does not own the bytes, and each decode needs a new one
// so that reading starts at offset 0.
struct memory_reader {
    const std::vector<uint8_t>* data;
    size_t at = 0;
};
// Input callback for giflib. It hands out at most what is left: with 10 bytes remaining and 256
// asked for it copies 10 and returns 10, and at the end it returns 0, which giflib sees as a short
// read.
int gif_read_from_vector(GifFileType* gif, GifByteType* buffer, int length) {
    auto* r = static_cast<memory_reader*>(gif->UserData);
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(length), r->data->size() - r->at));
    std::memcpy(buffer, r->data->data() + r->at, static_cast<size_t>(n));
    r->at += static_cast<size_t>(n);
    return n;
}

// Builds the inputs in a fixed order from a single generator, so adding or moving a step changes
// the grain of everything made after it. The ImageMagick part comes last because it may give up
// early, by which time the other inputs are complete.
void make_files() {
    std::mt19937 rng(5);
    int error = 0;
    GifFileType* gif = EGifOpen(&g_gif, gif_write_to_vector, &error);
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    // The palette only has to be valid, since the decoders are timed on indices. The third
    // component wraps at 256: entry 37 gives 259, stored as 3.
    for (int i = 0; i < 256; ++i)
        map->Colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                          static_cast<GifByteType>(i * 7)};
    EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
    // With no local colour map, the image uses the global one from the screen descriptor.
    EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
    std::vector<GifPixelType> row(kWidth);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) row[static_cast<size_t>(x)] = sample(x, y, 0, rng);
        EGifPutLine(gif, row.data(), kWidth);
    }
    EGifCloseFile(gif, &error);
    // giflib copied the map into the screen descriptor, so this one still belongs to the caller
    // and has to be freed here.
    GifFreeMapObject(map);

    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * 3);
    for (int p = 0; p < 2; ++p) {
        // The process id keeps two runs at the same time from writing to each other's files.
        g_tiff[p] = "/tmp/gif_decode_bench_" + std::to_string(::getpid()) + "_" + std::to_string(p) + ".tif";
        TIFF* t = TIFFOpen(g_tiff[p].c_str(), "w");
        bench_picture::libtiff_rgb_page(t, kWidth, kHeight);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // The predictor tag belongs to the LZW codec, so libtiff accepts it only after the
        // compression has been set. The value 2 stores each sample as its difference from the same
        // channel one pixel to the left; 1 stores samples as they are.
        TIFFSetField(t, TIFFTAG_PREDICTOR, p ? 2 : 1);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                for (int c = 0; c < 3; ++c) rgb[static_cast<size_t>(x * 3 + c)] = sample(x, y, c, rng);
            }
            TIFFWriteScanline(t, rgb.data(), static_cast<uint32_t>(y), 0);
        }
        g_strips = static_cast<int>(TIFFNumberOfStrips(t));
        TIFFClose(t);
    }

    const bench_picture::scratch_folder folder("gif-decode-bench");
    // Returning here or after a failed convert leaves g_magick empty, which the two ImageMagick
    // benchmarks test for and skip.
    if (folder.path().empty()) return;
    const std::string header = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    std::vector<uint8_t> ppm(header.begin(), header.end());
    ppm.reserve(ppm.size() + static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 3; ++c) ppm.push_back(sample(x, y, c, rng));
        }
    }
    const std::string in = folder.write("picture.ppm", ppm), out = folder.path() + "/picture.gif";
    if (bench_picture::run_quiet({"/usr/bin/convert", in, "-colors", "256", out}) != 0) return;
    // The whole file is brought into memory, so the timed loops need neither the folder nor the
    // disk.
    if (std::FILE* f = std::fopen(out.c_str(), "rb")) {
        uint8_t chunk[65536];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) g_magick.insert(g_magick.end(), chunk, chunk + n);
        std::fclose(f);
    }
}

// The start-up calls come before make_files and abort on failure, as no figure would mean anything
// without the component. The destructor removes the TIFF files at normal exit; it runs before
// g_tiff is destroyed, because this object is constructed later.
struct setup {
    setup() {
        if (iPX_library_startup() != 0 || CPb_LZW_init(comm_entry_resolve) != 0) std::abort();
        make_files();
    }
    ~setup() {
        for (const std::string& f : g_tiff) ::unlink(f.c_str());
    }
};
// The local static makes the files on the first call only. Benchmarks call this ahead of their
// timing loop, so the cost is not measured.
setup& ready() {
    static setup s;
    return s;
}

void BM_GifDecode_giflib(benchmark::State& state) {
    ready();
    std::vector<GifPixelType> row(kWidth);
    for (auto _ : state) {
        memory_reader r{&g_gif};
        int error = 0;
        GifFileType* gif = DGifOpen(&r, gif_read_from_vector, &error);
        GifRecordType type;
        // Stops at the image descriptor, where DGifGetImageDesc has to start, or at the first read
        // error.
        while (DGifGetRecordType(gif, &type) == GIF_OK && type != IMAGE_DESC_RECORD_TYPE) {
        }
        DGifGetImageDesc(gif);
        for (int y = 0; y < kHeight; ++y) DGifGetLine(gif, row.data(), kWidth);
        benchmark::DoNotOptimize(row.data());
        DGifCloseFile(gif, &error);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

// Row sink for the component. The callback is static so that it can be passed as a plain function
// pointer, with the object itself travelling as user. It copies exactly kWidth bytes to row *
// kWidth, so it relies on full-width rows numbered 0 to kHeight - 1.
struct index_rows {
    std::vector<uint8_t> rows = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight);
    static int32_t set(void* user, const uint8_t* indices, int64_t row) {
        std::memcpy(static_cast<index_rows*>(user)->rows.data() + row * kWidth, indices, kWidth);
        return 0;
    }
};

void BM_GifDecode_ours(benchmark::State& state) {
    ready();
    index_rows out;
    for (auto _ : state) {
        IO_context_scope io;
        IO_mem_IO_set(io.get(), g_gif.data(), static_cast<int64_t>(g_gif.size()), static_cast<int64_t>(g_gif.size()));
        lzw::tag_scope scope;
        lzw::gif_screen screen;
        lzw::gif_image image;
        // The three calls depend on each other: the screen filled here is passed on to find the
        // image, and that image is passed to the decoder.
        lzw::gif_screen_read(io.get(), scope.tag, &screen, false);
        lzw::gif_next_image(io.get(), scope.tag, screen, &image, nullptr, false);
        lzw::gif_image_decode(io.get(), scope.tag, image, index_rows::set, &out);
        benchmark::DoNotOptimize(out.rows.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

void BM_GifDecodeMagick_giflib(benchmark::State& state) {
    ready();
    if (g_magick.empty()) return state.SkipWithError("convert missing");
    for (auto _ : state) {
        memory_reader r{&g_magick};
        int error = 0;
        GifFileType* gif = DGifOpen(&r, gif_read_from_vector, &error);
        // More than one frame would mean more work than the kWidth * kHeight bytes reported below,
        // so such a file is refused.
        if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount != 1) {
            if (gif) DGifCloseFile(gif, &error);
            return state.SkipWithError("giflib did not read the file");
        }
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        // Closing also frees the raster that DGifSlurp allocated, so allocation and release are
        // both part of the measured time.
        DGifCloseFile(gif, &error);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

// Same contract as index_rows::set, but user is the bare start of a kWidth * kHeight buffer.
int32_t image_rows(void* user, const uint8_t* indices, int64_t row) {
    std::memcpy(static_cast<uint8_t*>(user) + row * kWidth, indices, kWidth);
    return 0;
}

void BM_GifDecodeMagick_ours(benchmark::State& state) {
    ready();
    if (g_magick.empty()) return state.SkipWithError("convert missing");
    for (auto _ : state) {
        // A fresh image buffer each time, as DGifSlurp allocates its raster.
        const std::unique_ptr<uint8_t[]> rows(new uint8_t[static_cast<size_t>(kWidth) * kHeight]);
        IO_context_scope io;
        IO_mem_IO_set(io.get(), g_magick.data(), static_cast<int64_t>(g_magick.size()),
                      static_cast<int64_t>(g_magick.size()));
        lzw::tag_scope scope;
        lzw::gif_screen screen;
        lzw::gif_image image;
        if (lzw::gif_screen_read(io.get(), scope.tag, &screen, false) != 0 ||
            lzw::gif_next_image(io.get(), scope.tag, screen, &image, nullptr, false) != 0 ||
            lzw::gif_image_decode(io.get(), scope.tag, image, image_rows, rows.get()) != 0)
            return state.SkipWithError("the component did not read the file");
        benchmark::DoNotOptimize(rows.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

void BM_TiffStrips_libtiff(benchmark::State& state) {
    ready();
    // The argument, 0 or 1, is the index into g_tiff. The file is opened once, outside the timed
    // loop.
    TIFF* t = TIFFOpen(g_tiff[state.range(0)].c_str(), "r");
    std::vector<uint8_t> strip(static_cast<size_t>(TIFFStripSize(t)));
    for (auto _ : state) {
        // A size of -1 asks for the whole strip, here 16 rows of 7200 bytes, or 115200. libtiff
        // undoes the predictor within this call.
        for (int s = 0; s < g_strips; ++s) TIFFReadEncodedStrip(t, static_cast<uint32_t>(s), strip.data(), -1);
        benchmark::DoNotOptimize(strip.data());
    }
    TIFFClose(t);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}

// The component decodes the same strips from the file's bytes in memory, and undoes the
// predictor as its page decoder does (running sums over each row).
void BM_TiffStrips_ours(benchmark::State& state) {
    ready();
    TIFF* t = TIFFOpen(g_tiff[state.range(0)].c_str(), "r");
    // Compressed strips are fetched through libtiff without decoding, before timing starts, so the
    // loop below measures only the component's decoding and the predictor sums.
    std::vector<std::vector<uint8_t>> raw(static_cast<size_t>(g_strips));
    for (int s = 0; s < g_strips; ++s) {
        raw[static_cast<size_t>(s)].resize(static_cast<size_t>(TIFFRawStripSize(t, static_cast<uint32_t>(s))));
        TIFFReadRawStrip(t, static_cast<uint32_t>(s), raw[static_cast<size_t>(s)].data(),
                         static_cast<tmsize_t>(raw[static_cast<size_t>(s)].size()));
    }
    std::vector<uint8_t> strip(static_cast<size_t>(TIFFStripSize(t)));
    TIFFClose(t);
    const int64_t row_bytes = int64_t{kWidth} * 3;
    for (auto _ : state) {
        for (const auto& code : raw) {
            const int64_t n = lzw::strip_decode_memory(code.data(), static_cast<int64_t>(code.size()), strip.data(),
                                                       static_cast<int64_t>(strip.size()));
            if (state.range(0)) {
                // The count returned by the decoder bounds the rows: 115200 bytes give 16 rows,
                // and a result of zero or less gives none.
                for (int64_t r = 0; r * row_bytes < n; ++r) {
                    uint8_t* row = strip.data() + r * row_bytes;
                    // Must run from left to right, since row[i - 3] has to be restored already.
                    // The first pixel of each row is stored whole, so sums start at byte 3 and
                    // never cross rows. Sums wrap at 256: a left neighbour of 20 and a stored 255
                    // give 275, kept as 19.
                    for (int64_t i = 3; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 3]);
                }
            }
        }
        benchmark::DoNotOptimize(strip.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}

}  // namespace

BENCHMARK(BM_GifDecode_giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifDecode_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifDecodeMagick_giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifDecodeMagick_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffStrips_libtiff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffStrips_ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The supplied main handles the usual filter and repetition flags; input files are made only once
// a selected benchmark runs.
BENCHMARK_MAIN();
