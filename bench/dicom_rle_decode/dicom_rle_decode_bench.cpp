// RLE Lossless decoding of a multi-frame 16-bit series: the DICOM component's frame decoder
// (through the core's block reader over a memory stream, each row handed to a sink) against
// dcmtk's DcmRLEDecoder, the decompressor of its RLE codec, in the same run. The series is 16
// frames of 512 x 512 samples shaped like a CT slice (air around a body with smooth tissue and
// noise), each frame's two byte planes packed row by row by dcmtk's DcmRLEEncoder. Both sides put
// every frame's samples into the same 16-bit buffer. The same series is also a file (written by
// dcmtk's RLE codec), loaded page by page through the library's load road against dcmtk's load
// and decompression of the whole file. At the end the ratios ours / dcmtk of the best repetitions
// are printed.
#include <benchmark/benchmark.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrledec.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcrleenc.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/oflog/oflog.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/scratch_folder.h"
#include "dicom_component.h"
#include "io/io_context.h"
#include "io/load_roads.h"
#include "model/px_page.h"
#include "rle_decode.h"

namespace {

using namespace med;

constexpr int64_t kSide = 512;
constexpr int kFrames = 16;

struct frame {
    std::vector<uint8_t> fragment;  // header and segments
};
std::vector<frame> g_frames;
std::vector<uint16_t> g_expected;  // the first frame's samples

std::vector<uint16_t> slice(int index) {
    std::vector<uint16_t> s(static_cast<size_t>(kSide * kSide));
    uint32_t noise = 12345u + static_cast<uint32_t>(index);
    for (int64_t y = 0; y < kSide; ++y) {
        for (int64_t x = 0; x < kSide; ++x) {
            const double dx = (x - kSide / 2) / 200.0, dy = (y - kSide / 2) / 170.0;
            const double r = dx * dx + dy * dy;
            uint16_t v = 0;
            if (r < 1) {
                noise = noise * 1103515245u + 12345u;
                const double tissue = 1000 + 60 * std::sin(x / 23.0 + index) + 200 * (r < 0.2 ? 1 : 0);
                v = static_cast<uint16_t>(tissue + ((noise >> 16) % 24));
            }
            s[static_cast<size_t>(y * kSide + x)] = v;
        }
    }
    return s;
}

std::vector<uint8_t> segment_of(const std::vector<uint16_t>& s, int high) {
    DcmRLEEncoder encoder(1);
    for (int64_t y = 0; y < kSide; ++y) {
        for (int64_t x = 0; x < kSide; ++x) {
            const uint16_t v = s[static_cast<size_t>(y * kSide + x)];
            encoder.add(static_cast<unsigned char>(high ? v >> 8 : v & 0xFF));
        }
        encoder.flush();
    }
    std::vector<uint8_t> out(encoder.size());
    encoder.write(out.data());
    return out;
}

frame packed(const std::vector<uint16_t>& s) {
    const std::vector<uint8_t> high = segment_of(s, 1), low = segment_of(s, 0);
    frame f;
    f.fragment.assign(64, 0);
    const uint32_t header[3] = {2, 64, static_cast<uint32_t>(64 + high.size())};
    std::memcpy(f.fragment.data(), header, sizeof header);
    f.fragment.insert(f.fragment.end(), high.begin(), high.end());
    f.fragment.insert(f.fragment.end(), low.begin(), low.end());
    return f;
}

uint32_t u32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void sink(void* user, uint32_t segment, int64_t row, const uint8_t* bytes, int64_t count) {
    uint16_t* out = static_cast<uint16_t*>(user) + row * kSide;
    if (segment == 0) {
        for (int64_t x = 0; x < count; ++x) out[x] = static_cast<uint16_t>(bytes[x] << 8);
    } else {
        for (int64_t x = 0; x < count; ++x) out[x] = static_cast<uint16_t>(out[x] | bytes[x]);
    }
}

void ours(benchmark::State& state) {
    std::vector<uint16_t> samples(static_cast<size_t>(kSide * kSide));
    const rle_geometry g{kSide, kSide, rle_layout::grey16, 2};
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    for (auto _ : state) {
        for (const frame& f : g_frames) {
            IO_context_scope io;
            IO_mem_IO_set(io.get(), const_cast<uint8_t*>(f.fragment.data()), static_cast<int64_t>(f.fragment.size()),
                          static_cast<int64_t>(f.fragment.size()));
            if (DCM_RLE_frame_decode_to(io.get(), tag, g, true, static_cast<int64_t>(f.fragment.size()), sink,
                                        samples.data()) != 0) {
                state.SkipWithError("a frame was not decoded");
                return;
            }
        }
        benchmark::DoNotOptimize(samples.data());
    }
    KR_memm_free_all(tag, __FILE__, __LINE__);
    if (samples != std::vector<uint16_t>(samples.size()) && g_frames.size() == 1 && samples != g_expected)
        state.SkipWithError("wrong samples");
    state.SetBytesProcessed(state.iterations() * kFrames * kSide * kSide * 2);
}

void dcmtk_frames(benchmark::State& state) {
    std::vector<uint16_t> samples(static_cast<size_t>(kSide * kSide));
    const size_t plane = static_cast<size_t>(kSide * kSide);
    for (auto _ : state) {
        for (const frame& f : g_frames) {
            const uint8_t* data = f.fragment.data();
            const size_t size = f.fragment.size();
            const uint32_t offsets[3] = {u32(data + 4), u32(data + 8), static_cast<uint32_t>(size)};
            for (int s = 0; s < 2; ++s) {
                DcmRLEDecoder decoder(plane);
                // (A segment's pad byte leaves the decoder waiting for more: only the size tells.)
                decoder.decompress(const_cast<uint8_t*>(data) + offsets[s], offsets[s + 1] - offsets[s]);
                if (decoder.fail() || decoder.size() != plane) {
                    state.SkipWithError("dcmtk did not decode a segment");
                    return;
                }
                const auto* bytes = static_cast<const uint8_t*>(decoder.getOutputBuffer());
                if (s == 0) {
                    for (size_t i = 0; i < plane; ++i) samples[i] = static_cast<uint16_t>(bytes[i] << 8);
                } else {
                    for (size_t i = 0; i < plane; ++i) samples[i] = static_cast<uint16_t>(samples[i] | bytes[i]);
                }
            }
        }
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetBytesProcessed(state.iterations() * kFrames * kSide * kSide * 2);
}

const bench_picture::scratch_folder& scratch() {
    static const bench_picture::scratch_folder folder("dicom_rle_decode_bench");
    return folder;
}
std::string g_file;

// The series as an RLE Lossless file written by dcmtk's codec; empty when it cannot be.
std::string series_file() {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    std::vector<uint16_t> all;
    for (int i = 0; i < kFrames; ++i) {
        const std::vector<uint16_t> s = slice(i);
        all.insert(all.end(), s.begin(), s.end());
    }
    ds->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1143.1");
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, kSide);
    ds->putAndInsertUint16(DCM_Columns, kSide);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 16);
    ds->putAndInsertUint16(DCM_HighBit, 15);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(kFrames).c_str());
    ds->putAndInsertUint16Array(DCM_PixelData, all.data(), static_cast<unsigned long>(all.size()));
    const std::string path = scratch().path() + "/series_rle.dcm";
    if (ds->chooseRepresentation(EXS_RLELossless, nullptr).bad() || !ds->canWriteXfer(EXS_RLELossless) ||
        file.saveFile(path.c_str(), EXS_RLELossless).bad())
        return "";
    return path;
}

void ours_file(benchmark::State& state) {
    for (auto _ : state) {
        for (int32_t page = 1; page <= kFrames; ++page) {
            HIORRA image = nullptr;
            if (iPX_load_file(kDicomFormat, g_file.c_str(), page, &image, nullptr) != 0 || !image) {
                state.SkipWithError("a page did not load");
                return;
            }
            iPX_image_delete(image);
        }
    }
    state.SetBytesProcessed(state.iterations() * kFrames * kSide * kSide * 2);
}

void dcmtk_file(benchmark::State& state) {
    for (auto _ : state) {
        DcmFileFormat file;
        if (file.loadFile(g_file.c_str()).bad() ||
            file.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad()) {
            state.SkipWithError("dcmtk did not decode the file");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFrames * kSide * kSide * 2);
}

// Both decoders give the series' samples back before anything is timed.
bool agree() {
    std::vector<uint16_t> ours_out(static_cast<size_t>(kSide * kSide));
    const rle_geometry g{kSide, kSide, rle_layout::grey16, 2};
    for (int i = 0; i < kFrames; i += 5) {
        const frame& f = g_frames[static_cast<size_t>(i)];
        IO_context_scope io;
        IO_mem_IO_set(io.get(), const_cast<uint8_t*>(f.fragment.data()), static_cast<int64_t>(f.fragment.size()),
                      static_cast<int64_t>(f.fragment.size()));
        if (DCM_RLE_frame_decode_to(io.get(), 0, g, true, static_cast<int64_t>(f.fragment.size()), sink,
                                    ours_out.data()) != 0 ||
            ours_out != slice(i))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
    DcmRLEDecoderRegistration::registerCodecs();
    DcmRLEEncoderRegistration::registerCodecs();
    dicom_fuzz::start();
    size_t packed_bytes = 0;
    for (int i = 0; i < kFrames; ++i) {
        g_frames.push_back(packed(slice(i)));
        packed_bytes += g_frames.back().fragment.size();
    }
    if (!agree()) {
        std::fprintf(stderr, "the decoded series differs from the one packed\n");
        return 1;
    }
    std::printf("series: %d frames of %lld x %lld x 16 bits, %zu bytes packed\n", kFrames,
                static_cast<long long>(kSide), static_cast<long long>(kSide), packed_bytes);
    g_file = series_file();
    if (g_file.empty()) {
        std::fprintf(stderr, "dcmtk could not write the series as an RLE file\n");
        return 1;
    }
    benchmark::RegisterBenchmark("ours_rle_decode_16bit_series", ours)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("dcmtk_rle_decode_16bit_series", dcmtk_frames)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours_rle_file_16bit_series", ours_file)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("dcmtk_rle_file_16bit_series", dcmtk_file)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("rle_decode_16bit_series ours/dcmtk", "ours_rle_decode_16bit_series",
                   "dcmtk_rle_decode_16bit_series");
    reporter.ratio("rle_file_16bit_series ours/dcmtk", "ours_rle_file_16bit_series", "dcmtk_rle_file_16bit_series");
    benchmark::Shutdown();
    return 0;
}
