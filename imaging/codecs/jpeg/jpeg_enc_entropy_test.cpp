// The encoder's Huffman coding and bit writer: coefficients handed to the coder come back exactly
// from the decoder, the peer decoder reads every coded setting without a warning, and a stream
// that cannot take the data fails the encode.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "io/io_context.h"
#include "io/io_streams.h"
#include "jpeg_encoder.h"
#include "jpeg_files_testing.h"
#include "jpeg_testing.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

using jpeg_test::temp_dir;

struct Rows {
    int32_t width = 0, height = 0, channels = 1;
    std::vector<uint8_t> bytes;
};

int32_t rows_cb(int32_t code, void* user, JpegEncoder*, JpegEncFrame* f) {
    const auto* s = static_cast<const Rows*>(user);
    if (code == JPEG_ENC_CODE_INFO) {
        f->image = JpegEncImageInfo{s->width, s->height, s->channels, 8, 0};
        return 0;
    }
    const size_t stride = static_cast<size_t>(s->width) * s->channels;
    for (int i = 0; i < f->rows_per_call && f->first_row + i < s->height; ++i)
        std::memcpy(f->rows[i], s->bytes.data() + static_cast<size_t>(f->first_row + i) * stride, stride);
    return 0;
}

struct Settings {
    int32_t quality = 75, decimation = 0, optimise = 0, save_type = JPEG_SAVE_SEQUENTIAL;
    uint16_t restart = 0;
    bool coefficients = false;
    std::vector<uint8_t> script;
};

// Encodes into memory of the given capacity; the encode's result and the bytes written.
int32_t encode(const Rows& src, const Settings& s, std::vector<uint8_t>* out, size_t capacity = 16u << 20) {
    out->assign(capacity, 0);
    IO_context* io = nullptr;
    EXPECT_EQ(iPX_ios_create_mem(out->data(), static_cast<int64_t>(out->size()), &io), 0);
    JfifControlBlock c;
    JPG_controls_default_set(&c);
    c.quality = s.quality;
    c.decimation_type = static_cast<uint16_t>(s.decimation);
    c.entropy_optimize = s.optimise;
    c.save_type = s.save_type;
    c.load_save_dct = s.coefficients ? 1 : 0;
    if (!s.script.empty()) {
        c.scan_info = const_cast<uint8_t*>(s.script.data());
        c.scan_info_count = s.script.size() / JPG_SCAN_RECORD_SIZE;
    }
    JpegEncoder* e = nullptr;
    int32_t r = JPEG_encoder_create_ex(&e, io, const_cast<Rows*>(&src), nullptr, &c);
    if (r == 0) {
        e->restart_interval = s.restart;
        r = JPEG_encoder_encode(e, rows_cb);
    }
    JPEG_encoder_delete(&e);
    out->resize(static_cast<size_t>(IO_tell(io)));
    iPX_ios_destroy_mem(io);
    KR_err_stack_clear();
    return r;
}

// The decoder's raw coefficient rows (two bytes a coefficient, low first, as the encoder takes
// them), every component interleaved like the encoder's input.
std::vector<uint8_t> raw_coefficients(const std::vector<uint8_t>& file, int32_t channels) {
    IO_context* io = nullptr;
    std::vector<uint8_t> copy = file;
    EXPECT_EQ(iPX_ios_create_mem(copy.data(), static_cast<int64_t>(copy.size()), &io), 0);
    JfifControlBlock controls;
    JPG_controls_default_set(&controls);
    controls.load_save_dct = 1;
    struct Sink {
        int32_t channels;
        std::vector<uint8_t> rows;
        static int32_t cb(int32_t code, void* user, JpegDecoder* d, JpegFrame* fr) {
            auto* s = static_cast<Sink*>(user);
            if (code != JPEG_CODE_BAND) return 0;
            const size_t width = d->out_width;
            for (int y = 0; y < 8; ++y)
                for (size_t x = 0; x < width; ++x)
                    for (int k = 0; k < s->channels; ++k)
                        s->rows.push_back(static_cast<uint8_t>(
                            fr->states[k].current[static_cast<size_t>(y) * fr->states[k].stride + x] - 0x80));
            return 0;
        }
    } sink{channels, {}};
    JpegDecoder* d = nullptr;
    EXPECT_EQ(JPEG_decoder_create(&d, io, &sink, nullptr, &controls), 0);
    uint16_t m = 0;
    while (JPEG_decoder_marker_next(d, 0, &m) == 0 && m != JPEG_MARKER_SOS) {
    }
    EXPECT_EQ(JPEG_decoder_decode(d, Sink::cb), 0);
    JPEG_decoder_delete(&d);
    iPX_ios_destroy_mem(io);
    KR_err_stack_clear();
    return sink.rows;
}

// Blocks of coefficients (natural order) that take every road of the coder: an end of block
// alone, all 63 AC coefficients (no end of block), runs of 16 and more (ZRL), a last coefficient
// after 62 zeros, the largest magnitudes with DC swinging across its range (difference category
// 11), and sparse small values. All-ones extra bits give many 0xFF bytes to stuff.
Rows coefficient_rows(int32_t bw, int32_t bh, int32_t channels, uint32_t seed) {
    Rows r;
    r.width = 16 * bw;
    r.height = 8 * bh;
    r.channels = channels;
    r.bytes.assign(static_cast<size_t>(r.width) * r.height * channels, 0);
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    const auto random_value = [&](int32_t limit) {
        const int32_t v = static_cast<int32_t>(next() % static_cast<uint32_t>(limit)) + 1;
        return next() & 1 ? v : -v;
    };
    int32_t n = 0;
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx)
            for (int c = 0; c < channels; ++c, ++n) {
                std::array<int32_t, 64> zz{};  // zigzag order
                switch (n % 6) {
                    case 0: zz[0] = random_value(1023); break;
                    case 1:
                        for (int k = 0; k < 64; ++k) zz[k] = random_value(k ? 1023 : 1000);
                        break;
                    case 2:
                        zz[0] = -5;
                        zz[17] = 1023;
                        zz[34] = -1;
                        zz[63] = -1023;
                        break;
                    case 3: zz[63] = 1; break;
                    case 4:
                        zz[0] = (n / 6) % 2 ? 1023 : -1024;
                        for (int k = 1; k < 64; k += 3) zz[k] = k % 2 ? 1023 : -1023;
                        break;
                    default:
                        for (int k = 0; k < 64; ++k)
                            if (next() % 10 < 3) zz[k] = random_value(k ? 7 : 200);
                        break;
                }
                for (int k = 0; k < 64; ++k) {
                    const int32_t at = JPEG_zigzag[k];
                    const auto v = static_cast<uint16_t>(zz[k]);
                    const size_t row = static_cast<size_t>(8 * by + at / 8), column = 16 * bx + 2 * (at % 8);
                    r.bytes[(row * r.width + column) * channels + c] = static_cast<uint8_t>(v);
                    r.bytes[(row * r.width + column + 1) * channels + c] = static_cast<uint8_t>(v >> 8);
                }
            }
    return r;
}

// A picture with smooth areas, edges and noise.
Rows picture(int32_t w, int32_t h, int32_t channels) {
    Rows r;
    r.width = w;
    r.height = h;
    r.channels = channels;
    r.bytes.resize(static_cast<size_t>(w) * h * channels);
    uint32_t seed = 99;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const double v = 128 + 80 * std::sin((x + 9 * c) / 11.0) * std::cos((y - 4 * c) / 17.0) +
                                 ((x / 24 + y / 16) % 2 ? 30 : -30) + static_cast<double>(seed >> 28) - 8;
                r.bytes[(static_cast<size_t>(y) * w + x) * channels + c] = static_cast<uint8_t>(v < 0     ? 0
                                                                                                : v > 255 ? 255
                                                                                                          : v);
            }
    return r;
}

using jpeg_test::psnr;

TEST(JpegEncoderEntropy, CoefficientsComeBackExactly) {
    iPX_library_startup();
    temp_dir dir;
    const bool peer = jpeg_test::tool_present("djpeg");
    int n = 0;
    // The last case keeps more blocks than one chunk of the optimised tables' block store holds.
    struct Case {
        int32_t channels, optimise;
        uint16_t restart;
        int32_t bw, bh;
    };
    std::vector<Case> cases;
    for (const int32_t channels : {1, 3})
        for (const int32_t optimise : {0, 1})
            for (const uint16_t restart : {0, 1, 3}) cases.push_back({channels, optimise, restart, 7, 5});
    cases.push_back({1, 1, 5, 256, 128});
    for (const auto& [channels, optimise, restart, bw, bh] : cases) {
        const Rows src = coefficient_rows(bw, bh, channels, 17u + n);
        Settings s;
        s.quality = 100;  // every divisor 1: the decoder's coefficients are the coded ones
        s.optimise = optimise;
        s.restart = restart;
        s.coefficients = true;
        std::vector<uint8_t> file;
        ASSERT_EQ(encode(src, s, &file), 0);
        const std::string what =
            std::to_string(channels) + " optimise " + std::to_string(optimise) + " restart " + std::to_string(restart);
        EXPECT_EQ(raw_coefficients(file, channels), src.bytes) << what;
        if (peer) {
            const std::string path = dir.file("c" + std::to_string(n) + ".jpg");
            FILE* fp = std::fopen(path.c_str(), "wb");
            ASSERT_NE(fp, nullptr);
            std::fwrite(file.data(), 1, file.size(), fp);
            std::fclose(fp);
            // djpeg exits non-zero on any warning (corrupt data, a missing marker).
            EXPECT_TRUE(jpeg_test::run("djpeg -outfile /dev/null " + path)) << what;
        }
        ++n;
    }
}

// A progressive scan script: DC first, the AC bands of each component, DC refinement.
std::vector<uint8_t> progressive_script() {
    std::vector<uint8_t> script(5 * JPG_SCAN_RECORD_SIZE);
    const int64_t records[5][5] = {
        {0, 0, 7, 1, 0}, {1, 63, 7, 0, 1}, {0, 0, 0, 0, 0}, {1, 63, 7, 0, 2}, {1, 63, 7, 0, 3}};
    for (int i = 0; i < 5; ++i) std::memcpy(script.data() + i * JPG_SCAN_RECORD_SIZE, records[i], 40);
    return script;
}

// Pictures through every coder that shares the bit writer, at qualities from coarse to exact:
// djpeg reads each without a warning and its pixels stay close to the source.
TEST(JpegEncoderEntropy, PeerReadsEverySetting) {
    if (!jpeg_test::tool_present("djpeg")) GTEST_SKIP() << "djpeg missing";
    iPX_library_startup();
    temp_dir dir;
    const std::vector<uint8_t> progressive = progressive_script();
    int n = 0;
    for (const int32_t channels : {1, 3})
        for (const int32_t decimation : {0, 3})
            for (const int32_t quality : {10, 75, 90, 100})
                for (const int32_t mode : {0, 1, 2, 3}) {  // standard, optimised, restarts, progressive
                    if (channels == 1 && (decimation != 0 || mode == 3)) continue;
                    const Rows src = picture(61, 43, channels);
                    Settings s;
                    s.quality = quality;
                    s.decimation = decimation;
                    s.optimise = mode == 1;
                    s.restart = mode == 2 ? 2 : 0;
                    if (mode == 3) {
                        s.save_type = JPEG_SAVE_PROGRESSIVE;
                        s.script = progressive;
                    }
                    std::vector<uint8_t> file;
                    const std::string what = std::to_string(channels) + " d" + std::to_string(decimation) + " q" +
                                             std::to_string(quality) + " mode " + std::to_string(mode);
                    ASSERT_EQ(encode(src, s, &file), 0) << what;
                    const std::string path = dir.file("p" + std::to_string(n) + ".jpg");
                    const std::string ppm = dir.file("p" + std::to_string(n++) + ".pnm");
                    FILE* fp = std::fopen(path.c_str(), "wb");
                    ASSERT_NE(fp, nullptr);
                    std::fwrite(file.data(), 1, file.size(), fp);
                    std::fclose(fp);
                    ASSERT_TRUE(jpeg_test::run("djpeg -pnm -outfile " + ppm + " " + path)) << what;
                    jpeg_test::pnm out;
                    ASSERT_TRUE(jpeg_test::read_pnm(ppm, &out)) << what;
                    const double floor = quality == 10 ? 22 : quality == 75 ? 28 : quality == 90 ? 32 : 38;
                    EXPECT_GT(psnr(out.pixels, src.bytes), floor - (decimation == 3 ? 4 : 0)) << what;
                }
}

// A stream that takes the headers but not the coded data: the encode reports the failure.
TEST(JpegEncoderEntropy, ShortStreamFailsTheEncode) {
    iPX_library_startup();
    const Rows src = picture(256, 256, 3);
    std::vector<uint8_t> file;
    // Every process: coded data that does not fit must fail the encode, not cut the file. The
    // stream is made too short by a little, so the last scan's data is what does not fit (no
    // segment write after it could report the failure instead).
    for (const int32_t process : {JPEG_SAVE_SEQUENTIAL, JPEG_SAVE_PROGRESSIVE, JPEG_SAVE_LOSSLESS}) {
        Settings s;
        s.quality = 95;
        s.save_type = process;
        if (process == JPEG_SAVE_PROGRESSIVE) s.script = progressive_script();
        ASSERT_EQ(encode(src, s, &file), 0) << "process " << process;
        const size_t whole = file.size();
        ASSERT_GT(whole, 4000u) << "process " << process;
        EXPECT_NE(encode(src, s, &file, whole - 64), 0) << "process " << process;
        EXPECT_NE(encode(src, s, &file, 4000), 0) << "process " << process;
    }
}

}  // namespace
