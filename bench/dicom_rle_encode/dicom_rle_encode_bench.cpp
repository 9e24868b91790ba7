// RLE Lossless encoding of a 16-bit grey image of 8 frames of 512 x 512 (a smooth field with
// noise in the low bits and flat bands, as scans look), by the DICOM component's writer (the
// first frame saved to memory as a new object, each further frame appended as a page) against
// dcmtk's RLE encoder turning the same native data set into RLE (chooseRepresentation). At the
// end the ratio ours / dcmtk of the best repetitions is printed.
#include <benchmark/benchmark.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/oflog/oflog.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include <dlfcn.h>
#include <pxcore/pxcore.h>

#include "../common/best_times.h"

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 512;
constexpr int kFrames = 8;

// The finished library, reached by exported name as a caller reaches it.
struct library {
    void* handle = dlopen(PXCORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    template <class F>
    F* get(const char* name) const {
        return handle ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
    }
};
#define PX_GET(name) decltype(&::name) name = lib.get<decltype(::name)>(#name)
struct api {
    library lib;
    PX_GET(PX_comm_comp_attach);
    PX_GET(PX_comm_function_call);
    PX_GET(PX_comm_entry_request);
    PX_GET(PX_image_create_DIB_ex);
    PX_GET(PX_image_delete);
    PX_GET(PX_save_mem);
    int32_t call(const char* name, std::vector<uint64_t> args) {
        args.resize(args.size() + 4, 0);
        return PX_comm_function_call(name, args.data());
    }
};
api& px() {
    static api a;
    return a;
}

std::vector<uint16_t> g_samples;  // every frame, row by row
std::vector<HIORRA> g_images;

void samples_make() {
    g_samples.resize(size_t{kFrames} * kWidth * kHeight);
    uint32_t seed = 12345;
    size_t i = 0;
    for (int f = 0; f < kFrames; ++f) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x, ++i) {
                seed = seed * 1103515245u + 12345u;
                const bool band = (x / 64 + y / 64 + f) % 5 == 0;  // flat regions: runs
                const int smooth = 800 + ((x * 3 + y * 2 + f * 40) % 1500);
                g_samples[i] = band ? uint16_t{0} : static_cast<uint16_t>(smooth + ((seed >> 16) & 7));
            }
        }
    }
}

uint64_t arg(const void* p) { return reinterpret_cast<uintptr_t>(p); }

bool images_make() {
    api& a = px();
    comm_direct_fn row_fn = nullptr;
    if (!a.lib.handle || a.PX_comm_comp_attach("MED") != 0 ||
        a.PX_comm_entry_request("CORE.ORb_image_row_pointer_get", &row_fn) != 0 || !row_fn)
        return false;
    auto* row_of = reinterpret_cast<void* (*)(HIORRA, int64_t)>(row_fn);
    for (int f = 0; f < kFrames; ++f) {
        HIORRA image = nullptr;
        if (a.PX_image_create_DIB_ex(kWidth, kHeight, 16, 503, nullptr, 0, &image) != 0 || !image) return false;
        g_images.push_back(image);
        for (int y = 0; y < kHeight; ++y) {
            auto* row = static_cast<uint16_t*>(row_of(image, y));
            std::copy_n(&g_samples[(static_cast<size_t>(f) * kHeight + y) * kWidth], kWidth, row);
        }
        const char frames[] = "1 ";
        if (a.call("MED.MED_DCM_DS_create", {arg(image), 3}) != 0 ||
            a.call("MED.MED_DCM_DS_DE_insert", {arg(image), 0x00280008u, 9, arg(frames), 2}) != 0)
            return false;
    }
    return true;
}

void ours(benchmark::State& state) {
    std::vector<uint8_t> out(g_samples.size() * 2 + (1 << 20));
    const uint32_t word = 48u | (7u << 16);
    int64_t size = 0;
    for (auto _ : state) {
        size = 0;
        for (int f = 0; f < kFrames; ++f) {
            int64_t now = 0;
            if (px().PX_save_mem(g_images[f], out.data(), size, static_cast<int64_t>(out.size()), f == 0 ? 1 : 0, 1,
                                 word, &now) != 0) {
                state.SkipWithError("the writer failed");
                return;
            }
            size = now;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void peer(benchmark::State& state) {
    DcmDataset source;
    source.putAndInsertUint16(DCM_Rows, kHeight);
    source.putAndInsertUint16(DCM_Columns, kWidth);
    source.putAndInsertUint16(DCM_BitsAllocated, 16);
    source.putAndInsertUint16(DCM_BitsStored, 16);
    source.putAndInsertUint16(DCM_HighBit, 15);
    source.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    source.putAndInsertUint16(DCM_PixelRepresentation, 0);
    source.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    source.putAndInsertString(DCM_NumberOfFrames, "8");
    source.putAndInsertUint16Array(DCM_PixelData, g_samples.data(), static_cast<unsigned long>(g_samples.size()));
    source.chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DcmDataset copy(source);
        state.ResumeTiming();
        if (copy.chooseRepresentation(EXS_RLELossless, nullptr).bad() || !copy.canWriteXfer(EXS_RLELossless)) {
            state.SkipWithError("dcmtk did not encode the frames");
            return;
        }
        state.PauseTiming();
        bytes = static_cast<double>(copy.calcElementLength(EXS_RLELossless, EET_UndefinedLength));
        state.ResumeTiming();
    }
    state.counters["bytes"] = bytes;
}

}  // namespace

int main(int argc, char** argv) {
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
    DcmRLEEncoderRegistration::registerCodecs();
    samples_make();
    if (!images_make()) {
        std::fprintf(stderr, "the images could not be made\n");
        return 1;
    }
    benchmark::RegisterBenchmark("ours_rle_encode_16bit_8frames", ours)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("dcmtk_rle_encode_16bit_8frames", peer)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("rle_encode_16bit_8frames ours/dcmtk", "ours_rle_encode_16bit_8frames",
                   "dcmtk_rle_encode_16bit_8frames");
    for (HIORRA image : g_images) px().PX_image_delete(image);
    DcmRLEEncoderRegistration::cleanup();
    benchmark::Shutdown();
    return 0;
}
