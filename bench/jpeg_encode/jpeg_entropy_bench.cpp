// The Huffman pass alone: the quantized blocks of a 12-megapixel (4000 x 3000) 4:2:0 image at
// quality 75 and 90, coded with the standard tables into memory by our block coder and by
// libjpeg-turbo (jpeg_write_coefficients, which codes given coefficients without a transform).
// Prints "ratio q<quality> <ours / peer>" after the runs.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "../common/best_times.h"
#include "io/io_context.h"
#include "io/io_streams.h"
#include "jpeg_enc_pvt.h"
#include "runtime/lib_startup.h"

namespace {

// Room for the coded data on both sides (a 12 MP picture codes to a few MB).
constexpr unsigned long kOutputBytes = 64ul << 20;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
// The width divides evenly (4000 / 16 = 250), so only the height is rounded up: 3015 / 16 gives
// 188 MCU rows, or 3008 sample rows. A width that is not a multiple of 16 would lose its last
// columns here.
constexpr int kMcuX = kWidth / 16, kMcuY = (kHeight + 15) / 16;

// The quantized blocks in coding order (per MCU: four luma blocks, Cb, Cr), zigzag order, with
// their masks; and the tables libjpeg-turbo is given.
struct Blocks {
    // Block i holds the 64 entries from 64 * i and pairs with masks[i], so both vectors must grow
    // together. One picture gives 250 * 188 * 6 = 282000 blocks.
    std::vector<int16_t> zigzag;
    std::vector<uint64_t> masks;
    uint8_t tables[2][64];  // zigzag order
};

// Builds the blocks for a quality on first use and caches them. Both benchmarks call it before
// their timed loops and so code identical coefficients. The returned reference stays valid when
// another quality is added, because std::map does not move its elements.
const Blocks& blocks(int quality) {
    static std::map<int, Blocks> cache;
    auto it = cache.find(quality);
    if (it != cache.end()) return it->second;
    // Planes of the same picture the whole-encode benchmark uses, edges repeated.
    const int pw = kMcuX * 16, ph = kMcuY * 16;
    std::vector<int32_t> plane[3];
    for (auto& p : plane) p.resize(static_cast<size_t>(pw) * ph);
    // The fixed seed gives every quality the same source picture, so only the quantization differs
    // between them.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double fx = x / 400.0, fy = y / 300.0;
            const double v[3] = {128 + 90 * std::sin(fx) * std::cos(fy * 0.7), 128 + 80 * std::sin(fx * 0.5 + fy),
                                 ((x / 250 + y / 250) % 2) ? 200 - fy * 10 : 60 + fx * 8};
            int32_t s[3];
            for (int c = 0; c < 3; ++c) s[c] = static_cast<int32_t>(std::clamp(v[c] + noise(rng), 0.0, 255.0));
            int32_t ycc[3];
            JPEG_rgb_to_ycc(s[0], s[1], s[2], &ycc[0], &ycc[1], &ycc[2]);
            for (int c = 0; c < 3; ++c) plane[c][static_cast<size_t>(y) * pw + x] = ycc[c];
        }
    // Fills the 8 rows below the picture from row 2999. Working in place is sound because a pixel
    // inside the picture maps to itself, so no source value changes before it is copied.
    for (auto& p : plane)
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
                p[static_cast<size_t>(y) * pw + x] =
                    p[static_cast<size_t>(std::min(y, kHeight - 1)) * pw + std::min(x, kWidth - 1)];
    Blocks& b = cache[quality];
    JPEG_encoder_quant_tables_scale(quality, b.tables[0], b.tables[1]);
    EncQuant quant[2];
    for (int t = 0; t < 2; ++t) {
        int32_t divisors[64];
        // The tables are in zigzag order, while the divisors are indexed by natural position,
        // hence the store through JPEG_zigzag.
        for (int k = 0; k < 64; ++k) divisors[JPEG_zigzag[k]] = b.tables[t][k];
        JPEG_enc_quant_prepare(divisors, &quant[t]);
    }
    // Appends one 8 x 8 block of plane c whose top left corner is (x0, y0), averaging step x step
    // pixels per sample. Step 1 copies luma; step 2 halves chroma both ways.
    const auto add = [&](int c, int x0, int y0, int step) {
        int8_t samples[64];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                int32_t sum = 0;
                for (int a = 0; a < step; ++a)
                    for (int d = 0; d < step; ++d)
                        sum += plane[c][static_cast<size_t>(y0 + y * step + a) * pw + x0 + x * step + d];
                // Integer division drops the fraction, then 128 is subtracted to centre the sample
                // on zero: pixels 100, 101, 101, 101 sum to 403, giving 100 and then -28.
                samples[8 * y + x] = static_cast<int8_t>(sum / (step * step) - 128);
            }
        int16_t coef[64];
        DCT_forward_8x8(samples, coef, 8);
        // The resize must come first, as it may move the storage; the quantizer then writes into
        // the 64 new entries at the end.
        b.zigzag.resize(b.zigzag.size() + 64);
        b.masks.push_back(JPEG_enc_quantize_zigzag(quant[c ? 1 : 0], coef, b.zigzag.data() + b.zigzag.size() - 64));
    };
    for (int my = 0; my < kMcuY; ++my)
        for (int mx = 0; mx < kMcuX; ++mx) {
            for (int v = 0; v < 2; ++v)
                for (int h = 0; h < 2; ++h) add(0, mx * 16 + h * 8, my * 16 + v * 8, 1);
            // Each chroma block spans the whole 16 x 16 area that the four luma blocks cover.
            add(1, mx * 16, my * 16, 2);
            add(2, mx * 16, my * 16, 2);
        }
    return b;
}

void BM_pxcore_entropy(benchmark::State& state) {
    // The static makes library start-up run once, however often the framework calls this function.
    static const int started = iPX_library_startup();
    (void)started;
    const int quality = static_cast<int>(state.range(0));
    const Blocks& b = blocks(quality);
    std::vector<uint8_t> out(kOutputBytes);
    IO_context* io = nullptr;
    iPX_ios_create_mem(out.data(), static_cast<int64_t>(out.size()), &io);
    JpegEncoder* e = nullptr;
    JPEG_encoder_create_ex(&e, io, nullptr, nullptr, nullptr);
    const int32_t index[4] = {0, 16, 1, 17};
    for (int32_t i : index) {
        JpegSegment* s = nullptr;
        JPEG_encoder_dht_build(e, nullptr, i, &s);
    }
    EncComponent comps[3] = {};
    for (int c = 0; c < 3; ++c) {
        // Luma takes the codes at index 0; Cb and Cr share those at index 1. They are read after
        // the table building calls above.
        comps[c].dc = e->dc_codes[c ? 1 : 0];
        comps[c].ac = e->ac_codes[c ? 1 : 0];
    }
    int64_t size = 0;
    for (auto _ : state) {
        // Rewinding makes each iteration overwrite the same output, so the position read at the
        // end is the size of one scan.
        IO_seek(io, 0, 0);
        IOb_buffer iob;
        IOb_init(io, e->tag, &iob, 30720, IOB_MODE_WRITE);
        {
            BitWriter w{&iob};
            w.narrow = true;
            // DC values are coded as differences from the previous block of the component, so a
            // predictor left from the last iteration would change the first blocks.
            for (auto& c : comps) c.dc_predictor = 0;
            const size_t n = b.masks.size();
            for (size_t i = 0; i < n; ++i) {
                const size_t k = i % 6;
                // Positions 0 to 3 in the MCU are luma, 4 is Cb (component 1) and 5 is Cr
                // (component 2).
                JPEG_enc_block_emit(w, comps[k < 4 ? 0 : k - 3], b.zigzag.data() + 64 * i, b.masks[i]);
            }
            // Order matters: pending bits go to the buffer, the buffer is finished, and only then
            // is the stream position taken as the size.
            w.flush();
        }
        IOb_done(&iob);
        size = IO_tell(io);
    }
    JPEG_encoder_delete(&e);
    iPX_ios_destroy_mem(io);
    state.counters["scan_bytes"] = static_cast<double>(size);
}

void BM_libjpeg_turbo_entropy(benchmark::State& state) {
    const int quality = static_cast<int>(state.range(0));
    const Blocks& b = blocks(quality);
    unsigned long size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        // A destination as large as ours, given before timing, so neither side grows its buffer
        // while timed.
        size = kOutputBytes;
        auto* out = static_cast<unsigned char*>(std::malloc(size));
        jpeg_mem_dest(&c, &out, &size);
        c.image_width = kWidth;
        c.image_height = kHeight;
        c.input_components = 3;
        c.in_color_space = JCS_YCbCr;
        jpeg_set_defaults(&c);
        jpeg_set_colorspace(&c, JCS_YCbCr);
        // Set after the defaults and the colour space call, since both reset the sampling factors.
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 2;
        for (int k = 1; k < 3; ++k) c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
        c.optimize_coding = FALSE;
        for (int t = 0; t < 2; ++t) {
            unsigned int natural[64];
            for (int k = 0; k < 64; ++k) natural[JPEG_zigzag[k]] = b.tables[t][k];
            // libjpeg takes this table in natural order; a scale of 100 percent keeps the values
            // as they are.
            jpeg_add_quant_table(&c, t, natural, 100, TRUE);
        }
        jvirt_barray_ptr arrays[3];
        const JDIMENSION across[3] = {kMcuX * 2, kMcuX, kMcuX}, down[3] = {kMcuY * 2, kMcuY, kMcuY};
        for (int k = 0; k < 3; ++k)
            arrays[k] = (*c.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, TRUE, across[k],
                                                      down[k], k ? 1 : 2);
        (*c.mem->realize_virt_arrays)(reinterpret_cast<j_common_ptr>(&c));
        for (int k = 0; k < 3; ++k)
            for (JDIMENSION row = 0; row < down[k]; ++row) {
                JBLOCKARRAY line =
                    (*c.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&c), arrays[k], row, 1, TRUE);
                for (JDIMENSION col = 0; col < across[k]; ++col) {
                    // The block's place in coding order.
                    const size_t mcu = static_cast<size_t>(k ? row : row / 2) * kMcuX + (k ? col : col / 2);
                    // Inverts the order in which blocks() appends. Luma row 3, column 5 lies in
                    // MCU 1 * 250 + 2 = 252, at place 3, so it is block 1515.
                    const size_t at = mcu * 6 + (k ? 3 + k : (row % 2) * 2 + col % 2);
                    for (int z = 0; z < 64; ++z) line[0][col][JPEG_zigzag[z]] = b.zigzag[at * 64 + z];
                }
            }
        state.ResumeTiming();
        // This call only sets up the output; the coefficients are coded in jpeg_finish_compress,
        // so both must be timed.
        jpeg_write_coefficients(&c, arrays);
        jpeg_finish_compress(&c);
        state.PauseTiming();
        jpeg_destroy_compress(&c);
        std::free(out);
        // The clock must be running again when the loop tests for its next iteration.
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = static_cast<double>(size);
}

BENCHMARK(BM_pxcore_entropy)->Arg(75)->Arg(90)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_libjpeg_turbo_entropy)->Arg(75)->Arg(90)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names join function and argument, so a quality added to the registrations needs an entry
    // here too.
    for (const std::string q : {"75", "90"})
        reporter.ratio("Huffman pass ours / libjpeg-turbo q" + q, "BM_pxcore_entropy/" + q,
                       "BM_libjpeg_turbo_entropy/" + q);
    benchmark::Shutdown();
    return 0;
}
