/*
 * Drives a JPEG encoder end to end with small synthetic pictures and checks the files it writes,
 * along with a few of its helpers called directly. A picture lives in a Source, which row_cb feeds
 * to the encoder row by row; encode() opens a stream, runs the encoder, closes both and returns
 * the result code with the file's bytes. Those bytes are then compared with another save, walked
 * marker by marker, or decoded by the project's decoder or by command line tools such as djpeg,
 * ImageMagick and dcmtk. Tests that need a tool skip themselves, or skip that one check, when it
 * is not installed. Tests that change the vector switch set it back to 1 after encoding, because
 * later tests run in the same process.
 */
#include <gtest/gtest.h>
#include <pxcore/pxio.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "io/io_context.h"
#include "io/io_streams.h"
#include "jpeg_enc_pvt.h"
#include "jpeg_encoder.h"
#include "jpeg_files_testing.h"
#include "jpeg_testing.h"
#include "runtime/kr_err.h"
#include "runtime/os_platform.h"
#include "runtime/settings.h"

namespace {

using jpeg_test::temp_dir;

// Picture and callback state in one: encode() passes its address as the encoder's user pointer and
// row_cb casts it back. Samples are interleaved by channel, rows top to bottom without padding.
// The depth decides which vector is read, pixels up to 8 bits and pixels16 above, so a test that
// raises the depth must fill pixels16 itself.
struct Source {
    int32_t width = 0, height = 0, channels = 3, depth = 8, cmyk = 0;
    std::vector<uint8_t> pixels;     // 8-bit samples
    std::vector<uint16_t> pixels16;  // deeper samples
    int32_t requests = 0;
};

// Serves two kinds of call, told apart by the code: one asks for the picture's geometry, the
// others for the next group of rows. A return of 0 means success in both.
int32_t row_cb(int32_t code, void* user, JpegEncoder*, JpegEncFrame* f) {
    auto* s = static_cast<Source*>(user);
    // The geometry call must return before the row code below, which uses frame fields that matter
    // to row calls.
    if (code == JPEG_ENC_CODE_INFO) {
        f->image = JpegEncImageInfo{s->width, s->height, s->channels, s->depth, s->cmyk};
        return 0;
    }
    ++s->requests;
    // Counted in samples, not bytes, so the same offset serves both vectors; the 16-bit copy
    // doubles the byte count instead. The cast comes first so that the products are formed in
    // size_t.
    const size_t stride = static_cast<size_t>(s->width) * s->channels;
    // The last group may reach past the picture. With 29 rows and 16 a call, the second call
    // starts at row 16, copies 13 rows and leaves the other three row buffers untouched.
    for (int i = 0; i < f->rows_per_call && f->first_row + i < s->height; ++i) {
        const size_t at = static_cast<size_t>(f->first_row + i) * stride;
        if (s->depth <= 8)
            std::memcpy(f->rows[i], s->pixels.data() + at, stride);
        else
            std::memcpy(f->rows[i], s->pixels16.data() + at, stride * 2);
    }
    return 0;
}

// A smooth picture with some detail: gradients plus a soft pattern.
Source picture(int32_t w, int32_t h, int32_t channels) {
    // Depth stays 8 here; tests of deeper samples widen these pixels into pixels16 afterwards. The
    // content depends on nothing but size and channel, so repeated runs code the same picture.
    Source s;
    s.width = w;
    s.height = h;
    s.channels = channels;
    s.pixels.resize(static_cast<size_t>(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                // The phase shift by c and the vertical ramp on channel 1 make the channels
                // differ, so swapped or mixed channels cost PSNR. At x = y = c = 0 with w = 37 the
                // sine is 0 and the ramp is (0 - 18) * 0.4 = -7.2, which gives 120.8, stored as
                // 120.
                const double v = 128 + 60 * std::sin((x + 7 * c) / 9.0) * std::cos((y - 5 * c) / 13.0) +
                                 (x - w / 2) * 0.4 + (c == 1 ? (y - h / 2) * 0.3 : 0);
                // The clamp has to come before the cast, since converting a double outside 0..255
                // to uint8_t is undefined. Wide pictures do get there: at w = 1029 the left edge
                // is 128 - 514 * 0.4 = -77.6 and becomes 0.
                s.pixels[(static_cast<size_t>(y) * w + x) * channels + c] = static_cast<uint8_t>(v < 0     ? 0
                                                                                                 : v > 255 ? 255
                                                                                                           : v);
            }
    return s;
}

// Outcome of one save. The result is the code from creating the encoder or, if that gave 0, from
// encoding; bytes is whatever the file held after closing, so it means a complete stream just when
// result is 0.
struct Encoded {
    int32_t result = 0;
    std::vector<uint8_t> bytes;
};

// metad_set answers the encoder's questions for frame values (coefficient mode).
Encoded encode(const temp_dir& dir, const std::string& name, Source& src, const JfifControlBlock& controls,
               uint16_t restart = 0, JpegEncMarkerCallback marker_cb = nullptr, void* marker_user = nullptr,
               IO_metad_item_fn metad_set = nullptr) {
    Encoded out;
    IO_context* io = nullptr;
    const std::string path = dir.file(name);
    // A stream that cannot be opened is recorded as a test failure here, apart from the encoder's
    // own result code.
    EXPECT_EQ(iPX_ios_create(path.c_str(), OS_ACCESS_WRITE, &io), 0);
    // Set before the encoder is created, so the callback is in place for whatever the encoder asks
    // from then on.
    io->metad_item_set_cb = metad_set;
    JpegEncoder* e = nullptr;
    // The Source goes in as user data, which is what row_cb expects to find there.
    out.result = JPEG_encoder_create_ex(&e, io, &src, nullptr, &controls);
    if (out.result == 0) {
        // These fields belong to the encoder object, not to the control block, so they can be set
        // just between a successful creation and the encode call.
        e->restart_interval = restart;
        e->marker_cb = marker_cb;
        if (marker_cb) e->user = marker_user;
        out.result = JPEG_encoder_encode(e, row_cb);
    }
    // Runs after failures too: a refused picture must still leave an encoder that deletes with 0
    // and a pointer reset to null. RefusedImages shows that deleting a null encoder gives -3330
    // instead.
    EXPECT_EQ(JPEG_encoder_delete(&e), 0);
    EXPECT_EQ(e, nullptr);
    // The stream is destroyed before the file is read back, so that output it may still hold is
    // not missing from the bytes.
    iPX_ios_destroy(io);
    out.bytes = jpeg_test::read_file(path);
    return out;
}

// Starts from the encoder's defaults and overrides three fields, so a test sets by hand just what
// it varies. Of the layout codes, 0 is 4:4:4 and 3 is 4:2:0; a nonzero optimise asks for Huffman
// tables fitted to the picture.
JfifControlBlock controls(int32_t quality, int32_t decimation, int32_t optimise = 0) {
    JfifControlBlock c;
    JPG_controls_default_set(&c);
    c.quality = quality;
    c.decimation_type = static_cast<uint16_t>(decimation);
    c.entropy_optimize = optimise;
    return c;
}

using jpeg_test::psnr;

// Marker segments of a stream up to SOS: (marker, payload length).
std::vector<std::pair<int, int>> segments(const std::vector<uint8_t>& d) {
    // Starts at 2 to step over SOI, which has no length field. A stream shorter than six bytes
    // gives an empty list, and a byte other than 0xFF where a marker should stand ends the walk.
    std::vector<std::pair<int, int>> out;
    size_t p = 2;
    while (p + 4 <= d.size() && d[p] == 0xFF) {
        const int m = 0xFF00 | d[p + 1];
        // The length field counts its own two bytes, so they come off to give the payload: a DQT
        // with two 8-bit tables stores 132 and is listed as 130.
        const int len = (d[p + 2] << 8 | d[p + 3]) - 2;
        out.emplace_back(m, len);
        // SOS itself is listed, but what follows its header is entropy-coded data without length
        // fields, so the walk cannot go on.
        if (m == 0xFFDA) break;
        // Two marker bytes, two length bytes and the payload: the 130-byte DQT moves the position
        // on by 134.
        p += 4 + static_cast<size_t>(len);
    }
    return out;
}

// The coder divides by multiplying with prepared reciprocals: for every divisor a table can hold
// and every coefficient a 12-bit transform gives, the result is the rounded division, in zigzag
// order, with the non-zero AC positions marked.
TEST(JpegEncoder, PreparedQuantizerEqualsDivision) {
    // Divisors and coefficients are in natural order, as is the output of the plain division; the
    // prepared quantizer gives zigzag order.
    int32_t divisors[64];
    int16_t coef[64], want_natural[64], got[64];
    for (int32_t d = 1; d <= 255; ++d) {
        // The DC divisor runs through 1..255 while the AC ones are scattered over the same range:
        // for d = 1 position 1 gets 1 + 8 % 255 = 9. The leading 1 keeps zero out of the divisors.
        for (int n = 0; n < 64; ++n) divisors[n] = n == 0 ? d : 1 + (d * 7 + n) % 255;
        EncQuant q;
        JPEG_enc_quant_prepare(divisors, &q);
        // Walks the full 16-bit range in blocks of 64, the last one starting at 32704 and ending
        // at 32767. The counter is 32 bits wide because the end value 32768 does not fit in
        // int16_t.
        for (int32_t first = -32768; first < 32768; first += 64) {
            for (int n = 0; n < 64; ++n) coef[n] = static_cast<int16_t>(first + n);
            JPEG_enc_quantize(divisors, coef, want_natural);
            const uint64_t nonzero = JPEG_enc_quantize_zigzag(q, coef, got);
            for (int k = 0; k < 64; ++k) {
                // JPEG_zigzag maps a zigzag position to its natural index, so this picks the
                // divided value that belongs at position k.
                const int16_t want = want_natural[JPEG_zigzag[k]];
                // Bit k of the mask must be set exactly when the quantized AC value is nonzero.
                // FAIL leaves the test at the first mismatch, which keeps one broken reciprocal
                // from printing a message for each of a great many blocks.
                if (got[k] != want || (k > 0 && ((nonzero >> k) & 1) != (want != 0)))
                    FAIL() << "divisor " << divisors[JPEG_zigzag[k]] << " coefficient " << coef[JPEG_zigzag[k]];
            }
            // Bit 0 stays clear even for a nonzero DC value, because the mask marks AC positions
            // alone.
            EXPECT_EQ(nonzero & 1, 0u);
        }
    }
}

// Pins the scaled tables to known numbers. The expected rows are the first row of each table in
// natural order, while the function returns zigzag order, hence the mapping in the loop.
TEST(JpegEncoder, QuantizationTablesByQuality) {
    struct Case {
        int32_t quality;
        int luma_row0[8];
        int chroma_row0[8];
    };
    const Case cases[] = {
        {50, {45, 31, 28, 45, 68, 113, 144, 173}, {48, 51, 68, 133, 187, 255, 255, 255}},
        {75, {8, 5, 5, 8, 13, 21, 27, 33}, {9, 9, 13, 25, 35, 53, 53, 53}},
        {100, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}},
        {1, {255, 255, 250, 255, 255, 255, 255, 255}, {255, 255, 255, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        uint8_t luma[64], chroma[64];
        JPEG_encoder_quant_tables_scale(c.quality, luma, chroma);
        for (int k = 0; k < 64; ++k) {
            // Natural indexes 0 to 7 form the first row and are spread over the zigzag table:
            // natural index 2, for example, sits at zigzag position 5.
            const int n = JPEG_zigzag[k];
            if (n < 8) {
                EXPECT_EQ(luma[k], c.luma_row0[n]) << c.quality << " " << n;
                EXPECT_EQ(chroma[k], c.chroma_row0[n]) << c.quality << " " << n;
            }
            if (c.quality == 100) {
                // With divisors of at least 1, a sum of 2 means that both are 1, so quality 100
                // quantizes no further than rounding.
                EXPECT_EQ(luma[k] + chroma[k], 2);
            }
            // Natural index 2 is the one luma entry that stays below the 8-bit ceiling at quality
            // 1; the row above expects 250 there.
            if (c.quality == 1 && n != 2) {
                EXPECT_EQ(luma[k], 255);
            }
        }
    }
    // Out-of-range qualities act as the nearest end.
    uint8_t a[64], b[64], x[64], y[64];
    JPEG_encoder_quant_tables_scale(0, a, b);
    JPEG_encoder_quant_tables_scale(1, x, y);
    EXPECT_EQ(std::memcmp(a, x, 64), 0);
    JPEG_encoder_quant_tables_scale(150, a, b);
    JPEG_encoder_quant_tables_scale(-5, x, y);
    EXPECT_EQ(std::memcmp(a, x, 64), 0);
    EXPECT_EQ(a[0], 1);
}

// Checks black, white, the three primaries and the grey axis against fixed results. Green has the
// luma 0.587 * 255 = 149.7 and must give 150, so a conversion that truncates fails, while red has
// 76.2 and gives 76.
TEST(JpegEncoder, ColourConversion) {
    struct Case {
        int r, g, b, y, cb, cr;
    };
    const Case cases[] = {{0, 0, 0, 0, 128, 128},
                          {255, 255, 255, 255, 128, 128},
                          {255, 0, 0, 76, 85, 255},
                          {0, 0, 255, 29, 255, 107},
                          {0, 255, 0, 150, 44, 21}};
    for (const Case& c : cases) {
        int32_t y, cb, cr;
        JPEG_rgb_to_ycc(c.r, c.g, c.b, &y, &cb, &cr);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(cb, c.cb);
        EXPECT_EQ(cr, c.cr);
    }
    // Greys must convert without any drift: luma equal to the input and both chroma values exactly
    // 128. A rounding bias in the weights would tint neutral areas.
    for (int v = 0; v < 256; ++v) {
        int32_t y, cb, cr;
        JPEG_rgb_to_ycc(v, v, v, &y, &cb, &cr);
        ASSERT_EQ(y, v);
        ASSERT_EQ(cb, 128);
        ASSERT_EQ(cr, 128);
    }
}

// The expected lengths leave room for one unused code, so that no symbol receives all ones. Three
// equal symbols take 2 bits each, leaving one of the four 2-bit codes free, and a lone symbol gets
// 1 bit instead of 0. For {5, 3, 3} the tie is part of the expectation: the lower of the two equal
// symbols gets the longer code.
TEST(JpegEncoder, OptimalCodeLengths) {
    struct Case {
        std::vector<int> freq;
        std::vector<int> lengths;
    };
    const Case cases[] = {{{5, 3, 3}, {1, 3, 2}}, {{1, 1, 1}, {2, 2, 2}}, {{7}, {1}}};
    for (const Case& c : cases) {
        // Zeroed first, so that symbols outside the case have frequency 0 and take no part in the
        // tree.
        JpegHuffmanStats s{};
        for (size_t i = 0; i < c.freq.size(); ++i) s.freq[i] = c.freq[i];
        // The lengths are computed inside the statistics, and the codes are then built from them,
        // so this call has to come first.
        JPEG_huffman_lengths_optimal(&s);
        JpegHuffmanCode codes[256] = {};
        ASSERT_EQ(JPEG_huffman_codes_from_stats(codes, &s), 0);
        for (size_t i = 0; i < c.lengths.size(); ++i) EXPECT_EQ(codes[i].length, c.lengths[i]) << i;
    }
    // Many symbols of very different frequencies stay within 16 bits, and no code is all ones.
    JpegHuffmanStats s{};
    // Frequencies from 1 to 2^23 add up to more than 2^27, so the ideal length of the rarest
    // symbols is above 27 bits. This forces the step that cuts lengths down to the 16 that JPEG
    // allows.
    for (int i = 0; i < 256; ++i) s.freq[i] = 1 << (i % 24);
    JPEG_huffman_lengths_optimal(&s);
    JpegHuffmanCode codes[256] = {};
    ASSERT_EQ(JPEG_huffman_codes_from_stats(codes, &s), 0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_GE(codes[i].length, 1);
        EXPECT_LE(codes[i].length, 16);
        // For length L, (1 << L) - 1 is the code of L ones; for L = 3 it is 7.
        EXPECT_NE(codes[i].code, (1u << codes[i].length) - 1);
    }
}

// Code tables from counts and values: counts that leave room in their code space are taken and give
// distinct codes, none of them all ones; counts that fill it (one code would be all ones) or
// describe more codes than their lengths hold are refused.
TEST(JpegEncoder, HuffmanCountsMustDescribeAPrefixCode) {
    // Whether counts are taken follows from the share of code space they use. {1, 1, 1} uses 4 + 2
    // + 1 = 7 of the 8 three-bit slots, and the free one is the all-ones code, so it is taken. {0,
    // 4} fills all four two-bit slots and {0, 0, 9} wants nine of eight, so both are refused. One
    // code at each of 16 lengths leaves one slot of 65536 free; a second code of length 16 uses it
    // up.
    struct counts_case {
        std::vector<uint8_t> counts;  // by length 1..
        bool taken;
    } cases[] = {
        {{2}, false},
        {{1, 1, 2}, false},
        {{0, 4}, false},
        {{1, 1, 1}, true},
        {{0, 3}, true},
        {{2, 1}, false},
        {{0, 1, 5, 1, 1, 1, 1, 1, 1, 1}, true},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}, true},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, true},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, false},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3}, false},
        {{0, 0, 9}, false},
    };
    for (const counts_case& c : cases) {
        // Layout of a DHT table without its class byte: sixteen counts, padded here with zeros for
        // the lengths a case does not name, then the symbol values.
        std::vector<uint8_t> counts_and_values(16, 0);
        std::copy(c.counts.begin(), c.counts.end(), counts_and_values.begin());
        int n = 0;
        for (uint8_t k : counts_and_values) n += k;
        // The values are 0 to n - 1, so symbol and table index agree and the checks below can walk
        // the first n entries.
        for (int v = 0; v < n; ++v) counts_and_values.push_back(static_cast<uint8_t>(v));
        std::array<JpegHuffmanCode, 256> table{};
        // Cleared before each attempt and again after the loop, so that errors recorded by refused
        // tables do not carry over into the next case or the next test.
        KR_error_clear();
        const bool taken = JPEG_huffman_codes_from_spec(table.data(), counts_and_values.data()) == 0;
        EXPECT_EQ(taken, c.taken) << n << " codes";
        // A refused spec gives no codes to inspect.
        if (!taken) continue;
        // No code is a prefix of another, and none is all ones.
        for (int a = 0; a < n; ++a) {
            EXPECT_NE(table[a].code, (1u << table[a].length) - 1) << a;
            for (int b = 0; b < n; ++b) {
                // A code can be a prefix just of one as long or longer, so the pairs with a longer
                // first code are left to the opposite order.
                if (a == b || table[a].length > table[b].length) continue;
                // Cuts the longer code down to the length of the shorter. With a = 0 (1 bit) and b
                // = 10 (2 bits), 2 >> 1 = 1 differs from 0, so a is no prefix. At equal lengths
                // the shift is 0 and the test is that the codes differ.
                EXPECT_NE(table[b].code >> (table[b].length - table[a].length), table[a].code) << a << " " << b;
            }
        }
    }
    KR_error_clear();
}

// Every sampling layout, grey and CMYK-free four-channel input, at several qualities and with
// either kind of table, decoded by our decoder; the PSNR rises with the quality.
TEST(JpegEncoder, RoundTripThroughDecoder) {
    temp_dir dir;
    struct Case {
        int channels, decimation, optimise;
    };
    std::vector<Case> cases = {{1, 3, 0}, {1, 0, 1}, {4, 3, 0}, {4, 0, 1}};
    // All eleven layouts for colour; the table choice alternates, so odd layouts use optimised
    // tables and even ones the standard tables.
    for (int d = 0; d <= 10; ++d) cases.push_back({3, d, d % 2});
    int n = 0;
    for (const Case& c : cases) {
        // Neither side is a multiple of 8: 37 leaves 5 columns and 29 leaves 5 rows in the last
        // blocks, so edge padding is exercised for each layout.
        Source src = picture(37, 29, c.channels);
        // Restarts for each layout. The qualities are tried in rising order, and each must beat
        // the PSNR of the one before.
        double last = 0;
        for (int q : {30, 75, 95}) {
            const Encoded enc =
                encode(dir, "rt" + std::to_string(n++) + ".jpg", src, controls(q, c.decimation, c.optimise));
            ASSERT_EQ(enc.result, 0);
            JpegTestImage img;
            ASSERT_EQ(JPEG_test_decode(enc.bytes.data(), enc.bytes.size(), JpegTestOptions{}, &img), 0)
                << c.channels << " " << c.decimation << " q" << q;
            ASSERT_EQ(img.width, 37);
            ASSERT_EQ(img.height, 29);
            ASSERT_EQ(img.channels, c.channels);
            const double p = psnr(img.pixels, src.pixels);
            // The floors are 26 dB at quality 30, 30 dB at 75 and 36 dB at 95, low enough to hold
            // for layouts that drop chroma samples as well.
            EXPECT_GT(p, q == 95 ? 36 : q == 75 ? 30 : 26) << c.channels << " " << c.decimation << " q" << q;
            EXPECT_GT(p, last);
            last = p;
        }
    }
}

// Uses an independent decoder, so a mistake shared by the project's own encoder and decoder cannot
// hide. Each of the eleven layouts is tried with standard and with optimised tables.
TEST(JpegEncoder, PeerDecodesEveryLayout) {
    // The skip ends the test at this point, so nothing below needs a further check for the tool.
    if (!jpeg_test::tool_present("djpeg")) GTEST_SKIP() << "djpeg missing";
    temp_dir dir;
    for (int d = 0; d <= 10; ++d) {
        for (int optimise = 0; optimise < 2; ++optimise) {
            Source src = picture(53, 41, 3);
            const std::string name = "p" + std::to_string(d) + "_" + std::to_string(optimise);
            const Encoded enc = encode(dir, name + ".jpg", src, controls(90, d, optimise));
            ASSERT_EQ(enc.result, 0);
            ASSERT_TRUE(
                jpeg_test::run("djpeg -pnm -outfile " + dir.file(name + ".ppm") + " " + dir.file(name + ".jpg")))
                << name;
            jpeg_test::pnm out;
            ASSERT_TRUE(jpeg_test::read_pnm(dir.file(name + ".ppm"), &out));
            ASSERT_EQ(out.width, 53);
            ASSERT_EQ(out.height, 41);
            EXPECT_GT(psnr(out.pixels, src.pixels), 33) << d << " " << optimise;
        }
    }
    // Grey is checked separately: djpeg must write a one-channel picture, which shows that the
    // frame declares a single component.
    Source grey = picture(20, 9, 1);
    const Encoded enc = encode(dir, "g.jpg", grey, controls(90, 3));
    ASSERT_TRUE(jpeg_test::run("djpeg -pnm -outfile " + dir.file("g.pgm") + " " + dir.file("g.jpg")));
    jpeg_test::pnm out;
    ASSERT_TRUE(jpeg_test::read_pnm(dir.file("g.pgm"), &out));
    EXPECT_EQ(out.channels, 1);
    EXPECT_GT(psnr(out.pixels, grey.pixels), 36);
}

// ImageMagick reads 4:2:0 saves at every quality; the quality buys fidelity.
TEST(JpegEncoder, ImageMagickPsnrByQuality) {
    if (!jpeg_test::tool_present("convert")) GTEST_SKIP() << "ImageMagick missing";
    temp_dir dir;
    Source src = picture(64, 48, 3);
    double last = 0;
    // Listed in rising order, because each PSNR has to exceed the previous one.
    for (int q : {10, 30, 50, 75, 90, 100}) {
        const std::string name = "im" + std::to_string(q);
        ASSERT_EQ(encode(dir, name + ".jpg", src, controls(q, 3)).result, 0);
        ASSERT_TRUE(jpeg_test::run("convert " + dir.file(name + ".jpg") + " " + dir.file(name + ".ppm")));
        jpeg_test::pnm out;
        ASSERT_TRUE(jpeg_test::read_pnm(dir.file(name + ".ppm"), &out));
        const double p = psnr(out.pixels, src.pixels);
        EXPECT_GT(p, last) << q;
        // Minimum fidelity by step: 20 dB at quality 10, 25 dB from 30 to 75 and 38 dB from 90 up.
        EXPECT_GT(p, q >= 90 ? 38 : q >= 30 ? 25 : 20) << q;
        last = p;
    }
}

// Our quantization tables for a quality as a cjpeg table file (natural order), so that cjpeg codes
// with the same tables.
std::string cjpeg_tables(const temp_dir& dir, int32_t quality) {
    // Table 0 is luma and table 1 chroma, the order in which the option string below refers to
    // them.
    uint8_t tables[2][64];
    JPEG_encoder_quant_tables_scale(quality, tables[0], tables[1]);
    std::string text;
    for (int t = 0; t < 2; ++t) {
        int natural[64];
        // Undoes the zigzag order: the entry at zigzag position k goes to its natural index.
        for (int k = 0; k < 64; ++k) natural[JPEG_zigzag[k]] = tables[t][k];
        for (int n = 0; n < 64; ++n) text += std::to_string(natural[n]) + (n % 8 == 7 ? "\n" : " ");
    }
    const std::string path = dir.file("tables" + std::to_string(quality) + ".txt");
    // A file that cannot be written is not reported here; it shows when cjpeg, given the path,
    // fails and the caller's assertion on that run stops the test.
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    // The slots give the first component table 0 and the second table 1; cjpeg uses the last slot
    // given for any further component, so both chroma components share table 1.
    return "-qtables " + path + " -qslots 0,1";
}

// Bytes of entropy-coded data: from the end of the first SOS segment to EOI (the coder's output,
// whatever header segments the writers choose).
size_t scan_bytes(const std::vector<uint8_t>& d) {
    // Steps from segment to segment after SOI, as segments() does, but keeps the offset, which the
    // subtraction below needs.
    for (size_t i = 2; i + 4 <= d.size();) {
        // Anything other than a marker here means the walk has lost its place, and 0 is returned,
        // the same answer as for a stream without SOS.
        if (d[i] != 0xFF) return 0;
        const size_t length = size_t{d[i + 2]} << 8 | d[i + 3];
        // Takes off all bytes up to the end of the SOS header and the two of EOI. With SOS at 600
        // and a length field of 12 in a 5000-byte file, 5000 - 614 - 2 = 4384. This holds for a
        // file with one scan; with more, the later headers would be counted too.
        if (d[i + 1] == 0xDA) return d.size() - (i + 2 + length) - 2;
        i += 2 + length;
    }
    return 0;
}

// Against cjpeg with the same tables (4:2:0, its defaults otherwise): both files decoded by djpeg
// come as close to the picture within 1% of PSNR, and ours is within 1% of its size, with the
// vector switch on (the default) and off.
TEST(JpegEncoder, PsnrAndSizeMatchCjpeg) {
    if (!jpeg_test::tools_present()) GTEST_SKIP() << "cjpeg, djpeg or convert missing";
    temp_dir dir;
    const std::string ppm = dir.file("src.ppm");
    // The fixed seed makes the plasma repeatable, so the comparison does not change from run to
    // run.
    ASSERT_TRUE(jpeg_test::run("convert -seed 5 -size 640x480 plasma:fractal -depth 8 " + ppm));
    jpeg_test::pnm picture;
    ASSERT_TRUE(jpeg_test::read_pnm(ppm, &picture));
    ASSERT_EQ(picture.channels, 3);
    Source src;
    src.width = picture.width;
    src.height = picture.height;
    src.pixels = picture.pixels;
    // Returns 0.0 when decoding fails, since gtest's ASSERT macros cannot be used in a function
    // that returns a value. A zero then misses the tolerance or the 25 dB floor, so the failure
    // still shows.
    auto decoded_psnr = [&](const std::string& jpg) {
        jpeg_test::pnm out;
        if (!jpeg_test::run("djpeg -pnm -outfile " + dir.file("d.ppm") + " " + jpg) ||
            !jpeg_test::read_pnm(dir.file("d.ppm"), &out))
            return 0.0;
        return psnr(out.pixels, picture.pixels);
    };
    for (int q : {75, 90}) {
        SCOPED_TRACE(q);
        const std::string peer = dir.file("peer.jpg");
        // The peer gets our own tables for the quality, because the two programs' quality scales
        // need not agree and the comparison is meant for the coding alone.
        ASSERT_TRUE(jpeg_test::run("cjpeg " + cjpeg_tables(dir, q) + " -outfile " + peer + " " + ppm));
        const double peer_psnr = decoded_psnr(peer);
        const double peer_size = static_cast<double>(jpeg_test::read_file(peer).size());
        // Guards the reference: a poor or undecodable peer file would make the relative checks
        // below meaningless.
        ASSERT_GT(peer_psnr, 25);
        for (int32_t usage : {1, 0}) {
            ORr_MMX_usage_set(usage);
            const Encoded ours = encode(dir, "ours.jpg", src, controls(q, 3));
            // Switched back on before the assertion, which may leave the test at once.
            ORr_MMX_usage_set(1);
            ASSERT_EQ(ours.result, 0);
            // The tolerance is relative: at 40 dB it is 0.4 dB. The size check below covers whole
            // files with their headers, which weigh little at 640 x 480.
            EXPECT_NEAR(decoded_psnr(dir.file("ours.jpg")), peer_psnr, 0.01 * peer_psnr) << "switch " << usage;
            EXPECT_NEAR(static_cast<double>(ours.bytes.size()), peer_size, 0.01 * peer_size) << "switch " << usage;
        }
    }
}

// Small pictures against cjpeg with the same tables and sampling: 4:2:0 and 4:4:4 colour at
// quality 90 and a 1-bit picture saved as grey against cjpeg -grayscale, from 8 x 8 up, each
// decoded by djpeg: PSNR within 0.1 dB and coded data within 1 % (the header segments differ by
// design: ours holds both tables, cjpeg's a JFIF segment), with the vector switch on and off.
TEST(JpegEncoder, SmallPicturesMatchCjpeg) {
    if (!jpeg_test::tools_present()) GTEST_SKIP() << "cjpeg, djpeg or convert missing";
    temp_dir dir;
    // As in the test above, 0.0 stands for a failed decode. The reference picture is a parameter
    // here because each recipe makes its own.
    const auto decoded_psnr = [&](const std::string& jpg, const jpeg_test::pnm& picture) {
        jpeg_test::pnm out;
        if (!jpeg_test::run("djpeg -pnm -outfile " + dir.file("d.pnm") + " " + jpg) ||
            !jpeg_test::read_pnm(dir.file("d.pnm"), &out))
            return 0.0;
        return psnr(out.pixels, picture.pixels);
    };
    // One picture and layout to compare. The size goes unchanged into the ImageMagick command line
    // and the file names; the default layout applies unless a recipe ends in 0, as the last two
    // do.
    struct recipe {
        bool grey;
        const char* size;
        int decimation = 3;  // 4:2:0
    };
    const recipe recipes[] = {{false, "8x8"},     {false, "16x16"},  {false, "33x17"},      {false, "280x184"},
                              {false, "640x480"}, {true, "8x8"},     {true, "16x16"},       {true, "33x17"},
                              {true, "280x184"},  {true, "640x480"}, {false, "280x184", 0}, {false, "640x480", 0}};
    for (const recipe& r : recipes) {
        SCOPED_TRACE(std::string(r.grey ? "grey from 1 bit " : "4:2:0 ") + r.size);
        const std::string src_file = dir.file(r.grey ? "src.pgm" : "src.ppm");
        // The colour picture: smooth areas and busy ones; the 1-bit one: a dithered plasma, only
        // black and white.
        ASSERT_TRUE(jpeg_test::run(std::string("convert -seed 5 -size ") + r.size + " plasma:fractal " +
                                   (r.grey ? "-colorspace Gray -monochrome " : "") + "-depth 8 " + src_file));
        jpeg_test::pnm picture;
        ASSERT_TRUE(jpeg_test::read_pnm(src_file, &picture));
        Source src;
        src.width = picture.width;
        src.height = picture.height;
        // Taken from the file, so a PGM gives one channel and the encoder writes a grey frame,
        // matching -grayscale on the cjpeg side.
        src.channels = picture.channels;
        src.pixels = picture.pixels;
        const std::string peer = dir.file("peer.jpg");
        // Without -sample 1x1 cjpeg would halve the chroma of colour pictures by default, so the
        // 4:4:4 recipes have to ask for full sampling.
        ASSERT_TRUE(jpeg_test::run("cjpeg " + cjpeg_tables(dir, 90) + " " + (r.grey ? "-grayscale " : "") +
                                   (r.decimation == 0 ? "-sample 1x1 " : "") + "-outfile " + peer + " " + src_file));
        const double peer_psnr = decoded_psnr(peer, picture);
        const std::vector<uint8_t> peer_file = jpeg_test::read_file(peer);
        // Compares coded data, not file sizes: in an 8 x 8 picture the headers outweigh the scan,
        // and their differences would swamp the 1% tolerance.
        const double peer_size = static_cast<double>(scan_bytes(peer_file));
        for (int32_t usage : {1, 0}) {
            // Set just around our own encode; the external tools are not affected by it.
            ORr_MMX_usage_set(usage);
            const std::string name =
                std::string(r.grey ? "grey" : "colour") + r.size + "_" + std::to_string(usage) + ".jpg";
            const Encoded ours = encode(dir, name, src, controls(90, r.decimation));
            ORr_MMX_usage_set(1);
            ASSERT_EQ(ours.result, 0);
            const double our_psnr = decoded_psnr(dir.file(name), picture);
            const double our_size = static_cast<double>(scan_bytes(ours.bytes));
            // An absolute limit, tighter than the relative one of the larger test: 1% of 40 dB
            // would allow 0.4 dB.
            EXPECT_NEAR(our_psnr, peer_psnr, 0.1) << "switch " << usage;
            EXPECT_NEAR(our_size, peer_size, 0.01 * peer_size) << "switch " << usage;
            // Grey is tested first, because the grey recipes carry the default layout 3 and would
            // otherwise be labelled 4:2:0.
            const char* layout = r.grey ? "grey" : r.decimation ? "4:2:0" : "4:4:4";
            // Printed whether or not the two checks above hold, since EXPECT does not leave the
            // test; the figures help to judge a result close to the limit.
            std::printf(
                "[ cjpeg ] %-5s %-7s vector %d: PSNR %.2f dB against %.2f; coded data %.0f bytes against %.0f "
                "(%.4fx); file %zu against %zu\n",
                layout, r.size, usage, our_psnr, peer_psnr, our_size, peer_size, our_size / peer_size,
                ours.bytes.size(), peer_file.size());
        }
    }
}

// The tables djpeg reports are the ones computed for the quality.
TEST(JpegEncoder, PeerReadsTheQuantizationTables) {
    if (!jpeg_test::tool_present("djpeg")) GTEST_SKIP() << "djpeg missing";
    temp_dir dir;
    Source src = picture(16, 16, 3);
    encode(dir, "q.jpg", src, controls(50, 0));
    const std::string log = dir.file("q.txt");
    // The doubled -verbose makes djpeg print the table contents, and the trace goes to stderr,
    // hence the redirection into the log. The decoded picture is thrown away.
    std::system(("djpeg -verbose -verbose -outfile /dev/null " + dir.file("q.jpg") + " 2>" + log).c_str());
    const std::vector<uint8_t> text = jpeg_test::read_file(log);
    std::string s;
    // Folds each run of whitespace into one space, so that djpeg's line breaks and column padding
    // do not matter: "45  31" and 28 on the next line become "45 31 28". The uint8_t keeps the
    // argument of isspace from being negative.
    for (uint8_t ch : text)
        if (!(std::isspace(ch) && !s.empty() && s.back() == ' ')) s += std::isspace(ch) ? ' ' : static_cast<char>(ch);
    // djpeg prints in natural order, so the first eight numbers are the quality 50 rows of
    // QuantizationTablesByQuality, followed by the start of the second row. Finding them shows
    // that the DQT segment was written in zigzag order.
    EXPECT_NE(s.find("Table 0 precision 0 45 31 28 45 68 113 144 173 34 34 39 53"), std::string::npos) << s;
    EXPECT_NE(s.find("Table 1 precision 0 48 51 68 133 187 255 255 255 51 59 73 187"), std::string::npos) << s;
}

// Pins the order and size of the header segments of baseline files with standard tables, one grey
// and one colour.
TEST(JpegEncoder, HeaderSegments) {
    temp_dir dir;
    Source grey = picture(9, 9, 1), colour = picture(9, 9, 3);
    const auto g = segments(encode(dir, "g.jpg", grey, controls(75, 3)).bytes);
    const auto c = segments(encode(dir, "c.jpg", colour, controls(75, 3)).bytes);
    // SOF0 holds 6 + 3 bytes a component and SOS 4 + 2 a component. The DQT is 2 * 65 = 130 for
    // grey too, as both tables are written. The DHT is 1 + 16 + 12 = 29 for DC plus 1 + 16 + 162 =
    // 179 for AC, 208 in total, and twice that, 416, for colour.
    const std::vector<std::pair<int, int>> want_g = {{0xFFC0, 9}, {0xFFDB, 130}, {0xFFC4, 208}, {0xFFDA, 6}};
    const std::vector<std::pair<int, int>> want_c = {{0xFFC0, 15}, {0xFFDB, 130}, {0xFFC4, 416}, {0xFFDA, 10}};
    EXPECT_EQ(g, want_g);
    EXPECT_EQ(c, want_c);
}

TEST(JpegEncoder, RestartMarkers) {
    temp_dir dir;
    Source src = picture(80, 8, 1);  // ten MCUs
    // With an interval of 4, markers fall after MCU 4 and MCU 8. The last two MCUs end the scan
    // without one, so exactly RST0 and RST1 are expected.
    const Encoded enc = encode(dir, "r.jpg", src, controls(75, 0), 4);
    ASSERT_EQ(enc.result, 0);
    std::vector<int> rst;
    // Searching the raw bytes works inside the scan because a data byte 0xFF is followed there by
    // a stuffed zero, so 0xFF before 0xD0..0xD7 is a real marker.
    for (size_t i = 0; i + 1 < enc.bytes.size(); ++i)
        if (enc.bytes[i] == 0xFF && enc.bytes[i + 1] >= 0xD0 && enc.bytes[i + 1] <= 0xD7)
            rst.push_back(enc.bytes[i + 1]);
    EXPECT_EQ(rst, (std::vector<int>{0xD0, 0xD1}));
    // DRI leads the header segments, ahead of SOF, with the interval as its two-byte payload.
    EXPECT_EQ(segments(enc.bytes).front(), (std::pair<int, int>{0xFFDD, 2}));
    JpegTestImage img;
    ASSERT_EQ(JPEG_test_decode(enc.bytes.data(), enc.bytes.size(), JpegTestOptions{}, &img), 0);
    EXPECT_GT(psnr(img.pixels, src.pixels), 30);
    if (jpeg_test::tool_present("djpeg")) {
        ASSERT_TRUE(jpeg_test::run("djpeg -pnm -outfile " + dir.file("r.pgm") + " " + dir.file("r.jpg")));
        jpeg_test::pnm out;
        ASSERT_TRUE(jpeg_test::read_pnm(dir.file("r.pgm"), &out));
        // A high PSNR is asked for, not equality, since two decoders may round the inverse
        // transform differently.
        EXPECT_GT(psnr(out.pixels, img.pixels), 45);
    }
}

// Coefficient mode: rows carrying the quantized coefficients of a picture (two bytes each, low
// byte first, eight rows of sixteen bytes a block) give the very file the samples give when every
// divisor is 1; the frame's own size, smaller than the whole blocks, comes from the metadata
// callback. djpeg reads the result.
TEST(JpegEncoder, CoefficientModeMatchesTheSamplePath) {
    temp_dir dir;
    for (const int32_t channels : {1, 3}) {
        Source src = picture(21, 13, channels);
        // Quality 100 makes every divisor 1, so the quantized coefficients are simply the rounded
        // transform output that the code below works out by itself.
        const Encoded plain = encode(dir, "p.jpg", src, controls(100, 0));
        ASSERT_EQ(plain.result, 0);
        // The planes the sample path codes: YCbCr, edges repeated to whole blocks.
        const int32_t bw = 3, bh = 2, pw = 8 * bw, ph = 8 * bh;
        // Carrier for the coefficients, shaped like an ordinary picture: 16 bytes across for each
        // block, so 48 x 16 for the 3 x 2 blocks that cover 21 x 13 samples. Each component uses
        // its own channel.
        Source coef;
        coef.width = 16 * bw;
        coef.height = ph;
        coef.channels = channels;
        coef.pixels.assign(static_cast<size_t>(coef.width) * coef.height * channels, 0);
        for (int c = 0; c < channels; ++c) {
            std::vector<int32_t> plane(static_cast<size_t>(pw) * ph);
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) {
                    // The clamps to row 12 and column 20 repeat the last row and column into the
                    // padding, as the encoder does for samples; any other padding would change the
                    // edge blocks and the file.
                    const uint8_t* px =
                        src.pixels.data() + (static_cast<size_t>(std::min(y, 12)) * 21 + std::min(x, 20)) * channels;
                    int32_t v[3] = {px[0], 0, 0};
                    if (channels == 3) JPEG_rgb_to_ycc(px[0], px[1], px[2], &v[0], &v[1], &v[2]);
                    plane[static_cast<size_t>(y) * pw + x] = v[c];
                }
            for (int by = 0; by < bh; ++by)
                for (int bx = 0; bx < bw; ++bx) {
                    // Holds samples shifted down by 128, so 0..255 becomes -128..127 and just fits
                    // in a signed byte.
                    int8_t block[64];
                    int16_t out[64];
                    for (int k = 0; k < 64; ++k)
                        block[k] =
                            static_cast<int8_t>(plane[static_cast<size_t>(8 * by + k / 8) * pw + 8 * bx + k % 8] - 128);
                    DCT_forward_8x8(block, out, 8);
                    for (int k = 0; k < 64; ++k) {
                        // Eight times the coefficient: the coefficient, halves away from zero.
                        const int32_t x = out[k];
                        // Integer division cuts towards zero, so each sign needs its own half: 12
                        // gives 16 / 8 = 2 and -12 gives -(16 / 8) = -2, while -3 gives -(7 / 8) =
                        // 0. The unsigned type makes the shift below deliver the two's complement
                        // high byte.
                        const auto v = static_cast<uint16_t>(x < 0 ? -((4 - x) / 8) : (x + 4) / 8);
                        // A block keeps its two-dimensional shape in the rows: coefficient k is in
                        // row k / 8 of the block and takes two neighbouring bytes. For bx = 1 and
                        // k = 9 that is row 1, columns 18 and 19.
                        const size_t row = static_cast<size_t>(8 * by + k / 8), column = 16 * bx + 2 * (k % 8);
                        coef.pixels[(row * coef.width + column) * channels + c] = static_cast<uint8_t>(v);
                        coef.pixels[(row * coef.width + column + 1) * channels + c] = static_cast<uint8_t>(v >> 8);
                    }
                }
        }
        JfifControlBlock c = controls(100, 0);
        // Tells the encoder that the rows carry coefficients. Quality and layout stay as in the
        // sample save, so that the tables and headers come out the same.
        c.load_save_dct = 1;
        const std::string path = dir.file("c.jpg");
        const Encoded enc =
            encode(dir, "c.jpg", coef, c, 0, nullptr, nullptr, [](void*, IO_metad_item* item) -> int32_t {
                // Static because the item receives a pointer, which is read after this callback
                // has returned. The return value is 1 for an answered item and 0 for one that is
                // not known.
                static const uint16_t lines = 13, samples = 21;
                if (std::strcmp(item->name, "Lines") == 0)
                    item->value = &lines;
                else if (std::strcmp(item->name, "SamplesPerLine") == 0)
                    item->value = &samples;
                else
                    return 0;
                return 1;
            });
        EXPECT_EQ(enc.result, 0);
        // Whole files are compared, so headers and frame size must agree as well as the coded
        // data.
        EXPECT_EQ(enc.bytes, plain.bytes) << channels;
        if (jpeg_test::tool_present("djpeg")) {
            EXPECT_TRUE(jpeg_test::run("djpeg -outfile /dev/null " + path));
        }
    }
}

// Coefficient mode at 4:2:0: a chroma coefficient byte stands four times in the rows, and the
// encoder takes the mean of the four, rounded down. The same coefficients give the same file
// whether the replicas are equal, differ within the rounding, or the rows stop one short of the
// MCU row (the last row then repeats); values beyond baseline's reach are clamped alike.
TEST(JpegEncoder, CoefficientModeSubsampledRowsGiveOneFile) {
    temp_dir dir;
    constexpr int32_t kW = 64, kH = 16;  // two MCUs of 16 x 16 samples, two bytes a coefficient
    uint32_t seed = 12345;
    // A small deterministic generator. The comma expression first advances the shared seed, then
    // yields bits 16 to 30 of it, a value from 0 to 32767. The results depend on the order of
    // calls, so luma has to be filled before chroma to keep the pattern.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    // The coefficients: luma 4 x 2 blocks (32 x 16 pairs), each chroma 2 x 1 blocks (16 x 8).
    const auto value = [&](int32_t k) -> int32_t {
        // Of 100 draws about 55 are zero, which gives runs for the entropy coder, and two exceed
        // the baseline range, one of each sign. The rest lie in -200..200, moved up by 500 for DC.
        const int32_t r = static_cast<int32_t>(next() % 100);
        if (r < 55) return 0;
        if (r == 99) return k == 0 ? 3000 : -2500;  // clamped to what baseline codes
        if (r == 98) return k == 0 ? -3000 : 2500;
        return static_cast<int32_t>(next() % 401) - 200 + (k == 0 ? 500 : 0);
    };
    std::vector<int32_t> luma(static_cast<size_t>(32) * 16), chroma[2];
    // The argument is column plus row within the block, not a coefficient index. It is 0 just at
    // the block's top left corner, which is all that value() needs to tell DC from AC.
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = value(static_cast<int32_t>(i % 8 + i / 32 % 8));
    // The last sample row repeats the one above, as the rows' own last-row repetition would.
    for (int x = 0; x < 32; ++x) luma[15 * 32 + x] = luma[14 * 32 + x];
    for (auto& c : chroma) {
        c.resize(static_cast<size_t>(16) * 8);
        for (size_t i = 0; i < c.size(); ++i) c[i] = value(static_cast<int32_t>(i % 8 + i / 16));
    }
    // Lays the coefficients out as rows of three-channel bytes. The height may be one short of the
    // MCU row, and uneven disturbs the chroma replicas without changing their rounded mean.
    const auto page = [&](bool uneven, int32_t height) {
        Source s;
        s.width = kW;
        s.height = height;
        s.channels = 3;
        s.pixels.assign(static_cast<size_t>(kW) * height * 3, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < kW; ++x) {
                uint8_t* px = s.pixels.data() + (static_cast<size_t>(y) * kW + x) * 3;
                const auto v = static_cast<uint16_t>(luma[static_cast<size_t>(y) * 32 + x / 2]);
                // Two bytes make one luma coefficient, low byte at even x, so x / 2 names the
                // coefficient.
                px[0] = static_cast<uint8_t>(x % 2 ? v >> 8 : v);
                for (int c = 0; c < 2; ++c) {
                    // Each chroma coefficient spans four columns and two rows: for x = 4 and 5 it
                    // is the low byte of coefficient 1, for x = 6 and 7 its high byte.
                    const auto w = static_cast<uint16_t>(chroma[c][static_cast<size_t>(y / 2) * 16 + x / 4]);
                    uint8_t b = static_cast<uint8_t>(x / 2 % 2 ? w >> 8 : w);
                    // The first replica of four one higher: the mean still rounds down to b.
                    if (uneven && x % 2 == 0 && y % 2 == 0 && b < 255) ++b;
                    px[1 + c] = b;
                }
            }
        return s;
    };
    // Each page with the vector switch on and off: six encodes, one file.
    std::vector<uint8_t> files[6];
    // Equal replicas, uneven replicas, and uneven replicas with the last row left out. The copy of
    // luma row 14 into row 15 above is what lets the third page match the others.
    const Source pages[3] = {page(false, kH), page(true, kH), page(true, kH - 1)};
    for (int i = 0; i < 6; ++i) {
        Source coef = pages[i % 3];
        // The first three encodes run with the vector switch on, the last three repeat the same
        // pages with it off.
        const int32_t usage = i < 3 ? 1 : 0;
        ORr_MMX_usage_set(usage);
        JfifControlBlock c = controls(100, 0);
        c.load_save_dct = 1;
        const std::string name = "s" + std::to_string(i) + ".jpg", path = dir.file(name);
        const Encoded enc = encode(dir, name, coef, c, 0, nullptr, nullptr, [](void*, IO_metad_item* item) -> int32_t {
            // All pages claim 15 lines, also those with 16 rows; otherwise the frame headers would
            // differ and the files could not be equal.
            static const uint16_t lines = 15;
            // Sampling factors with the horizontal one in the high four bits: 0x22 for component 0
            // and 0x11 for the others, which is 4:2:0. The sampling thus comes from the metadata,
            // although the control block has layout 0.
            static const uint8_t luma_hv = 0x22, chroma_hv = 0x11;
            if (std::strcmp(item->name, "Lines") == 0)
                item->value = &lines;
            else if (std::strcmp(item->name, "MCU_HV") == 0)
                item->value = item->id == 0 ? &luma_hv : &chroma_hv;
            else
                return 0;
            return 1;
        });
        ORr_MMX_usage_set(1);
        EXPECT_EQ(enc.result, 0);
        files[i] = enc.bytes;
        if (jpeg_test::tool_present("djpeg")) {
            EXPECT_TRUE(jpeg_test::run("djpeg -outfile /dev/null " + path));
        }
    }
    // Six empty files would also be equal, so the first must hold something.
    ASSERT_FALSE(files[0].empty());
    for (int i = 1; i < 6; ++i) EXPECT_EQ(files[i], files[0]) << "page " << i % 3 << ", switch " << (i < 3);
}

TEST(JpegEncoder, TwelveBitFrame) {
    temp_dir dir;
    Source src = picture(21, 17, 3);
    src.depth = 12;
    // Widens 8 bits to 12 and adds a constant so that the low bits are not all zero; the largest
    // value is 255 * 16 + 5 = 4085, within 4095.
    for (uint8_t v : src.pixels) src.pixels16.push_back(static_cast<uint16_t>(v * 16 + 5));
    const Encoded enc = encode(dir, "t.jpg", src, controls(90, 3));
    ASSERT_EQ(enc.result, 0);
    // SOF1, the extended sequential frame: baseline SOF0 allows 8-bit samples only.
    EXPECT_EQ(segments(enc.bytes).front().first, 0xFFC1);
    JpegTestImage img;
    ASSERT_EQ(JPEG_test_decode(enc.bytes.data(), enc.bytes.size(), JpegTestOptions{}, &img), 0);
    ASSERT_TRUE(img.wide);
    ASSERT_EQ(img.pixels16.size(), src.pixels16.size());
    double se = 0;
    for (size_t i = 0; i < src.pixels16.size(); ++i) se += std::pow(double(img.pixels16[i]) - src.pixels16[i], 2);
    // PSNR worked out here with the 12-bit peak of 4095, as psnr() is used in these tests on 8-bit
    // samples.
    EXPECT_GT(10 * std::log10(4095.0 * 4095.0 * src.pixels16.size() / se), 33);
}

// Lists pictures the encoder must turn down, each with the exact code, then the exception for one
// caller id and the handling of null encoders.
TEST(JpegEncoder, RefusedImages) {
    temp_dir dir;
    struct Case {
        int channels, depth, width, height, caller, code;
    };
    const Case cases[] = {
        {2, 8, 8, 8, 21, -3000},     {3, 16, 8, 8, 21, -3000},    {3, 10, 8, 8, 21, -2112},
        {3, 8, 65536, 1, 21, -3400}, {3, 8, 1, 65536, 21, -3400}, {4, 12, 8, 8, 21, -2112},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The sample vectors stay empty, so the refusal has to come before any rows are requested;
        // row_cb would otherwise copy from buffers that hold nothing.
        Source src;
        src.width = c.width;
        src.height = c.height;
        src.channels = c.channels;
        src.depth = c.depth;
        JfifControlBlock ctl = controls(75, 3);
        ctl.caller_id = c.caller;
        const Encoded enc = encode(dir, "x" + std::to_string(n++) + ".jpg", src, ctl);
        EXPECT_EQ(enc.result, c.code) << c.channels << " " << c.depth << " " << c.width;
    }
    // Layout 11 needs more blocks per MCU than a scan may hold.
    Source wide = picture(8, 8, 3);
    EXPECT_EQ(encode(dir, "l11.jpg", wide, controls(75, 11)).result, -600);
    // DICOM's caller id rounds a 10-bit image up to a 12-bit frame.
    Source src = picture(8, 8, 1);
    // Four times an 8-bit sample is at most 1020, which fits in 10 bits.
    src.depth = 10;
    for (uint8_t v : src.pixels) src.pixels16.push_back(static_cast<uint16_t>(v * 4));
    JfifControlBlock ctl = controls(75, 3);
    ctl.caller_id = 48;
    const Encoded enc = encode(dir, "dicom.jpg", src, ctl);
    EXPECT_EQ(enc.result, 0);
    // The same depth that gave -2112 under caller id 21 now gives an SOF1 frame; its payload of 9
    // bytes is 6 + 3 for the one component.
    EXPECT_EQ(segments(enc.bytes).front(), (std::pair<int, int>{0xFFC1, 9}));
    JpegEncoder* null_encoder = nullptr;
    // Both a null encoder and a null pointer to one are reported with a code and not dereferenced.
    EXPECT_EQ(JPEG_encoder_delete(&null_encoder), -3330);
    EXPECT_EQ(JPEG_encoder_delete(nullptr), -3330);
}

// Record kept by insert_com: the markers it was asked about, in order. The length of the list also
// serves as its state, deciding which answer comes next.
struct Inserted {
    int calls = 0;
    std::vector<uint16_t> seen;
};

// Asked before a segment is written, it may supply another segment to go in front. The expected
// sequence shows the protocol: after an answer the encoder asks again about the same marker, and
// it goes on once no segment is offered.
int32_t insert_com(void* user, uint16_t marker, const uint8_t*, int32_t, JpegEncoder* e, uint16_t* out_marker,
                   uint8_t** out_payload, int32_t* out_length) {
    auto* ins = static_cast<Inserted*>(user);
    ++ins->calls;
    // From the third question about SOF0 on, nothing is offered and nothing recorded, which ends
    // the repeated asking. Other markers are recorded and declined by leaving the output arguments
    // untouched.
    if (marker != JPEG_MARKER_SOF0 || ins->seen.size() >= 2) {
        if (marker != JPEG_MARKER_SOF0) ins->seen.push_back(marker);
        return 0;
    }
    // Recorded before the answer is chosen, so a list length of 1 identifies the first question.
    ins->seen.push_back(marker);
    // The first answer is empty (asked again, nothing written), the second a comment.
    const bool empty = ins->seen.size() == 1;
    *out_marker = JPEG_MARKER_COM;
    *out_payload = static_cast<uint8_t*>(KR_MEMM_ALLOC(e->tag, 4));
    // Copies the terminating zero as well, but the reported length of 3 leaves it out of the
    // segment. The buffer comes from the encoder's own allocation tag and is not freed here.
    std::memcpy(*out_payload, "abc", 4);
    *out_length = empty ? 0 : 3;
    return 0;
}

TEST(JpegEncoder, MarkerCallbackInsertsSegments) {
    temp_dir dir;
    Source src = picture(8, 8, 1);
    Inserted ins;
    // Both callbacks share the encoder's user data; the lambdas reach their own state instead.
    IO_context* io = nullptr;
    ASSERT_EQ(iPX_ios_create(dir.file("m.jpg").c_str(), OS_ACCESS_WRITE, &io), 0);
    JpegEncoder* e = nullptr;
    // Static pointers, because a lambda that captures nothing can still reach them and so still
    // converts to the plain function pointer the encoder takes.
    static Inserted* current;
    current = &ins;
    static Source* current_src;
    current_src = &src;
    ASSERT_EQ(
        JPEG_encoder_create(&e, io, nullptr,
                            [](void*, uint16_t m, const uint8_t* p, int32_t l, JpegEncoder* en, uint16_t* om,
                               uint8_t** op, int32_t* ol) { return insert_com(current, m, p, l, en, om, op, ol); }),
        0);
    // The user argument is ignored, since the encoder was created with null user data; the picture
    // comes from the static pointer.
    ASSERT_EQ(JPEG_encoder_encode(e, [](int32_t code, void*, JpegEncoder* en,
                                        JpegEncFrame* f) { return row_cb(code, current_src, en, f); }),
              0);
    JPEG_encoder_delete(&e);
    iPX_ios_destroy(io);
    const auto segs = segments(jpeg_test::read_file(dir.file("m.jpg")));
    ASSERT_GE(segs.size(), 2u);
    // The comment is the first segment, directly before SOF0. The empty answer has left no trace,
    // or a segment of length 0 would stand here.
    EXPECT_EQ(segs[0], (std::pair<int, int>{0xFFFE, 3}));
    EXPECT_EQ(segs[1].first, 0xFFC0);
    // SOF0 appears twice, for the empty answer and for the comment; the third question is not
    // recorded. After that each following header segment is asked about once.
    EXPECT_EQ(ins.seen, (std::vector<uint16_t>{0xFFC0, 0xFFC0, 0xFFDB, 0xFFC4, 0xFFDA}));
}

// Scan scripts: five signed 64-bit values a record (Ss, Se, high bit, Al, component).
std::vector<uint8_t> script(const std::vector<std::array<int64_t, 5>>& records) {
    // Five values of eight bytes make a record of 40, copied in the machine's own byte order.
    std::vector<uint8_t> out(records.size() * 40);
    for (size_t i = 0; i < records.size(); ++i) std::memcpy(out.data() + 40 * i, records[i].data(), 40);
    return out;
}

// Sends the coefficients with their lowest bit held back (Al 1), then that bit on its own.
// Component 0 stands for all components together, as the DC scans use, and 1 to 3 for a single
// one. High bit 7 marks a first pass, while a refinement has high bit and Al equal: {1, 5, 7, 1,
// 1} sends coefficients 1 to 5 of component 1 without bit 0, and {1, 63, 0, 0, 1} later adds it.
const std::vector<std::array<int64_t, 5>> kDefaultScript = {
    {0, 0, 7, 1, 0},  {1, 5, 7, 1, 1},  {1, 5, 7, 1, 2},  {1, 5, 7, 1, 3},  {0, 0, 0, 0, 0}, {6, 63, 7, 1, 1},
    {6, 63, 7, 1, 2}, {6, 63, 7, 1, 3}, {1, 63, 0, 0, 1}, {1, 63, 0, 0, 2}, {1, 63, 0, 0, 3}};

// The check returns 1 for a usable script and 0 otherwise. Each bad case breaks a single rule, so
// a rule that is dropped shows up as one failing entry.
TEST(JpegEncoder, ScanScriptCheck) {
    struct Case {
        std::vector<std::array<int64_t, 5>> records;
        int32_t ok;
    };
    const Case cases[] = {
        {kDefaultScript, 1},
        {{{0, 0, 6, 1, 0}}, 0},                                    // first scan must have high bit 7
        {{{0, 0, 7, 1, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, 0},  // refined twice at the same Al
        {{{0, 5, 7, 0, 0}}, 0},                                    // DC with AC in one scan
        {{{1, 63, 7, 0, 0}}, 0},                                   // AC over several components
        {{{5, 2, 7, 0, 1}}, 0},                                    // Ss above Se
        {{{0, 0, 7, 0, 0}, {1, 63, 7, 0, 1}}, 1},                  // first-time scans only
        {{{1, 63, 7, 0, 1}, {0, 0, 7, 0, 0}}, 1},                  // AC before DC passes
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = script(c.records);
        EXPECT_EQ(JPEG_scan_script_check(bytes.data(), static_cast<int32_t>(c.records.size())), c.ok)
            << c.records.size();
    }
}

// Every marker of a stream in order (entropy-coded data skipped).
std::vector<int> markers(const std::vector<uint8_t>& d) {
    std::vector<int> out;
    size_t p = 0;
    while (p + 1 < d.size()) {
        // Steps over plain data, stuffed zeros, fill bytes and restart markers one byte at a time.
        // This lets the walk pass through the entropy-coded data between scans, where segments()
        // would stop.
        if (d[p] != 0xFF || d[p + 1] == 0 || d[p + 1] == 0xFF || (d[p + 1] >= 0xD0 && d[p + 1] <= 0xD7)) {
            ++p;
            continue;
        }
        const int m = 0xFF00 | d[p + 1];
        out.push_back(m);
        // SOI and EOI have no length field, so just the two marker bytes are skipped.
        if (m == 0xFFD8 || m == 0xFFD9) {
            p += 2;
            continue;
        }
        // Adds class and number of the table right after its marker, with 0x1000 to keep it apart
        // from the 0xFFxx values: 0x1000 is DC table 0, 0x1002 DC table 2 and 0x1010 AC table 0.
        if (m == 0xFFC4) out.push_back(0x1000 | d[p + 4]);  // the table byte of the first table
        p += 2 + static_cast<size_t>(d[p + 2] << 8 | d[p + 3]);
    }
    return out;
}

Encoded encode_progressive(const temp_dir& dir, const std::string& name, Source& src, int decimation,
                           const std::vector<std::array<int64_t, 5>>& records = kDefaultScript) {
    // Quality is fixed at 85, so a sequential save meant for comparison must use 85 too.
    JfifControlBlock c = controls(85, decimation);
    // The control block gets just a pointer to these bytes, so they have to live until encode()
    // returns.
    std::vector<uint8_t> bytes = script(records);
    c.save_type = JPEG_SAVE_PROGRESSIVE;
    c.scan_info_count = static_cast<uint32_t>(records.size());
    c.scan_info = bytes.data();
    return encode(dir, name, src, c);
}

// A restart interval set on a progressive or lossless frame writes neither DRI nor markers, so
// decoders do not wait for markers the coder never emits.
TEST(JpegEncoder, RestartIntervalOnlyForSequentialFrames) {
    temp_dir dir;
    Source src = picture(80, 16, 1);
    JfifControlBlock lossless = controls(75, 0);
    lossless.save_type = JPEG_SAVE_LOSSLESS;
    lossless.predictor = 3;
    // Declared outside the loop for the same reason: the progressive control block points into it.
    std::vector<uint8_t> records = script(kDefaultScript);
    JfifControlBlock progressive = controls(75, 0);
    progressive.save_type = JPEG_SAVE_PROGRESSIVE;
    progressive.scan_info_count = static_cast<uint32_t>(kDefaultScript.size());
    progressive.scan_info = records.data();
    for (const JfifControlBlock* c : {&lossless, &progressive}) {
        // The interval of 4 is passed for both; in RestartMarkers the same value makes a
        // sequential file start with DRI.
        const Encoded enc = encode(dir, "n.jpg", src, *c, 4);
        ASSERT_EQ(enc.result, 0);
        for (const auto& [marker, length] : segments(enc.bytes)) EXPECT_NE(marker, 0xFFDD) << c->save_type;
        JpegTestImage img;
        // Decoding proves that the scan data is free of restart markers too, as the walk over the
        // header segments stops at the first SOS.
        ASSERT_EQ(JPEG_test_decode(enc.bytes.data(), enc.bytes.size(), JpegTestOptions{}, &img), 0);
        // Lossless output can be compared with the source; for the progressive file it is enough
        // that djpeg accepts it.
        if (c->save_type == JPEG_SAVE_LOSSLESS) {
            EXPECT_EQ(img.pixels, src.pixels);
        } else if (jpeg_test::tool_present("djpeg")) {
            EXPECT_TRUE(jpeg_test::run("djpeg -outfile /dev/null " + dir.file("n.jpg")));
        }
    }
}

// The default script decodes in djpeg to the very pixels of the sequential save, for colour in
// each usual layout and for grey; our decoder agrees.
TEST(JpegEncoder, ProgressiveMatchesSequential) {
    temp_dir dir;
    struct Case {
        int channels, decimation;
    };
    const Case cases[] = {{3, 3}, {3, 0}, {3, 1}, {1, 3}};
    int n = 0;
    for (const Case& c : cases) {
        Source src = picture(45, 27, c.channels);
        const std::string name = "pm" + std::to_string(n++);
        const Encoded prog = encode_progressive(dir, name + "p.jpg", src, c.decimation);
        ASSERT_EQ(prog.result, 0);
        // Same quality and layout, hence the same quantized coefficients. The two files differ in
        // how these are sent, so any difference in the pixels is a fault in the scans.
        const Encoded seq = encode(dir, name + "s.jpg", src, controls(85, c.decimation));
        JpegTestImage a, b;
        ASSERT_EQ(JPEG_test_decode(prog.bytes.data(), prog.bytes.size(), JpegTestOptions{}, &a), 0);
        ASSERT_EQ(JPEG_test_decode(seq.bytes.data(), seq.bytes.size(), JpegTestOptions{}, &b), 0);
        // Makes sure the first file really is progressive; two sequential files would pass the
        // pixel comparison as well.
        EXPECT_EQ(a.process, JPEG_PROCESS_PROGRESSIVE);
        EXPECT_EQ(a.pixels, b.pixels) << c.channels << " " << c.decimation;
        if (!jpeg_test::tool_present("djpeg")) continue;
        ASSERT_TRUE(jpeg_test::run("djpeg -pnm -outfile " + dir.file(name + "p.pnm") + " " + dir.file(name + "p.jpg")));
        ASSERT_TRUE(jpeg_test::run("djpeg -pnm -outfile " + dir.file(name + "s.pnm") + " " + dir.file(name + "s.jpg")));
        jpeg_test::pnm pp, ps;
        ASSERT_TRUE(jpeg_test::read_pnm(dir.file(name + "p.pnm"), &pp));
        ASSERT_TRUE(jpeg_test::read_pnm(dir.file(name + "s.pnm"), &ps));
        EXPECT_EQ(pp.pixels, ps.pixels) << c.channels << " " << c.decimation;
    }
}

// Each scan is preceded by the tables it uses.
TEST(JpegEncoder, ProgressiveScanLayout) {
    temp_dir dir;
    Source rgb = picture(16, 16, 3), grey = picture(16, 16, 1);
    // Short names for DHT and SOS, to keep the expected sequences readable.
    const int D = 0xFFC4, S = 0xFFDA;
    // The first scan carries the DC values of all three components and is preceded by one table
    // for each, numbered 0 to 2.
    std::vector<int> want_rgb = {0xFFD8, 0xFFC2, 0xFFDB, D, 0x1000, D, 0x1001, D, 0x1002, S};
    // One table and one scan for each of the three AC records that follow. The DC refinement after
    // them is a bare SOS, since refinement bits of DC are sent uncoded. Six more AC scans make
    // eleven in all, one a record.
    for (int i = 0; i < 3; ++i) want_rgb.insert(want_rgb.end(), {D, 0x1010, S});
    want_rgb.push_back(S);
    for (int i = 0; i < 6; ++i) want_rgb.insert(want_rgb.end(), {D, 0x1010, S});
    want_rgb.push_back(0xFFD9);
    EXPECT_EQ(markers(encode_progressive(dir, "l1.jpg", rgb, 3).bytes), want_rgb);
    // With one component the records for components 2 and 3 drop out, which leaves five scans.
    // Here a DC table is expected before the refinement scan as well.
    const std::vector<int> want_grey = {0xFFD8, 0xFFC2, 0xFFDB, D,      0x1000, S, D,      0x1010, S,     D,
                                        0x1000, S,      D,      0x1010, S,      D, 0x1010, S,      0xFFD9};
    EXPECT_EQ(markers(encode_progressive(dir, "l2.jpg", grey, 3).bytes), want_grey);
    // A script the check refuses, and four components, are refused before any scan is written.
    EXPECT_EQ(encode_progressive(dir, "l3.jpg", rgb, 3, {{0, 0, 6, 1, 0}}).result, -600);
    Source cmyk = picture(16, 16, 4);
    EXPECT_EQ(encode_progressive(dir, "l4.jpg", cmyk, 3).result, -3000);
}

// Successive approximation at several bit positions, spectral bands split unevenly: the final
// image is the sequential one.
TEST(JpegEncoder, ProgressiveDeepRefinement) {
    temp_dir dir;
    Source src = picture(70, 33, 3);
    // DC arrives in three steps, and the first component's AC in two bands that start at Al 3 and
    // are merged into one band for the last two refinements. The second component starts at Al 2
    // and the third is sent whole, so the components are at different stages for most of the file.
    const std::vector<std::array<int64_t, 5>> deep = {
        {0, 0, 7, 2, 0},  {0, 0, 1, 1, 0},  {0, 0, 0, 0, 0},  {1, 2, 7, 3, 1},  {3, 63, 7, 3, 1},
        {1, 2, 2, 2, 1},  {3, 63, 2, 2, 1}, {1, 63, 1, 1, 1}, {1, 63, 0, 0, 1}, {1, 63, 7, 2, 2},
        {1, 63, 1, 1, 2}, {1, 63, 0, 0, 2}, {1, 63, 7, 0, 3}};
    const Encoded prog = encode_progressive(dir, "d.jpg", src, 0, deep);
    ASSERT_EQ(prog.result, 0);
    const Encoded seq = encode(dir, "s.jpg", src, controls(85, 0));
    JpegTestImage a, b;
    ASSERT_EQ(JPEG_test_decode(prog.bytes.data(), prog.bytes.size(), JpegTestOptions{}, &a), 0);
    ASSERT_EQ(JPEG_test_decode(seq.bytes.data(), seq.bytes.size(), JpegTestOptions{}, &b), 0);
    EXPECT_EQ(a.pixels, b.pixels);
    if (jpeg_test::tool_present("djpeg")) {
        ASSERT_TRUE(jpeg_test::run("djpeg -pnm -outfile " + dir.file("d.pnm") + " " + dir.file("d.jpg")));
        ASSERT_TRUE(jpeg_test::run("djpeg -pnm -outfile " + dir.file("s.pnm") + " " + dir.file("s.jpg")));
        // Compares the whole decoded files, headers included.
        EXPECT_EQ(jpeg_test::read_file(dir.file("d.pnm")), jpeg_test::read_file(dir.file("s.pnm")));
    }
}

// The instance's vector switch changes nothing in the files: the same bytes with it on and off
// for every layout, grey and colour, smooth and noisy pictures (samples at both ends), widths
// with and without a tail after the last whole vector, qualities down to divisors of 255, both
// table choices, restart markers and a progressive frame.
TEST(JpegEncoder, VectorSwitchGivesIdenticalFiles) {
    temp_dir dir;
    struct Case {
        int32_t width, height, channels, decimation, quality, optimise, restart;
        bool noise, progressive;
    };
    const Case cases[] = {
        {203, 157, 3, 3, 75, 0, 0, false, false}, {203, 157, 3, 3, 90, 1, 0, true, false},
        {1029, 67, 3, 0, 100, 0, 3, true, false}, {1029, 67, 3, 1, 10, 0, 0, false, false},
        {130, 35, 3, 2, 50, 1, 0, true, false},   {130, 35, 3, 4, 85, 0, 0, false, false},
        {97, 41, 3, 5, 75, 0, 0, true, false},    {97, 41, 3, 10, 75, 1, 0, false, false},
        {7, 9, 3, 3, 75, 0, 0, true, false},      {1, 3, 3, 3, 90, 0, 0, false, false},
        {203, 157, 1, 0, 75, 0, 0, true, false},  {1029, 67, 1, 0, 90, 1, 2, false, false},
        {5, 2, 1, 0, 1, 0, 0, true, false},       {203, 157, 3, 3, 85, 0, 0, true, true},
        {203, 157, 1, 0, 85, 0, 0, false, true},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " channels " +
                     std::to_string(c.channels) + " decimation " + std::to_string(c.decimation) + " quality " +
                     std::to_string(c.quality));
        Source src = picture(c.width, c.height, c.channels);
        if (c.noise)
            for (auto& v : src.pixels) {
                // The seed runs on from case to case, so each noisy picture differs while a full
                // run stays repeatable. About one sample in five is forced to 0 or 255 to push the
                // transform to its extremes; the others take eight bits of the generator.
                seed = seed * 1103515245u + 12345u;
                v = (seed >> 16) % 5 == 0 ? static_cast<uint8_t>((seed >> 24) & 1 ? 255 : 0)
                                          : static_cast<uint8_t>(seed >> 20);
            }
        Encoded files[2];
        for (int32_t usage : {0, 1}) {
            // The switch is set before the encoder is created, so the whole save runs under one
            // setting.
            ASSERT_EQ(ORr_MMX_usage_set(usage), 0);
            // encode_progressive() uses its own quality of 85 with no restart interval, so the
            // progressive rows of the table list those same values.
            files[usage] = c.progressive ? encode_progressive(dir, "v.jpg", src, c.decimation)
                                         : encode(dir, "v.jpg", src, controls(c.quality, c.decimation, c.optimise),
                                                  static_cast<uint16_t>(c.restart));
            ASSERT_EQ(files[usage].result, 0);
        }
        ORr_MMX_usage_set(1);
        // Keeps two empty or truncated files from counting as identical.
        ASSERT_GT(files[0].bytes.size(), 100u);
        EXPECT_TRUE(files[0].bytes == files[1].bytes);
    }
}

// Lossless frames give the samples back exactly, for every predictor, grey at several depths
// and three 8-bit channels.
TEST(JpegEncoder, LosslessRoundTrip) {
    temp_dir dir;
    struct Case {
        int channels, depth, predictor;
    };
    std::vector<Case> cases;
    // Each of the seven predictors with 8-bit grey; the other depths and the three-channel case
    // take a selection.
    for (int p = 1; p <= 7; ++p) cases.push_back({1, 8, p});
    cases.insert(cases.end(), {{3, 8, 1}, {3, 8, 6}, {1, 16, 1}, {1, 16, 7}, {1, 12, 4}, {1, 10, 5}});
    int n = 0;
    for (const Case& c : cases) {
        Source src = picture(33, 19, c.channels);
        src.depth = c.depth;
        if (c.depth > 8) {
            // Puts a changing pattern into the low byte, so the added bits are not constant, then
            // cuts to the depth. Pixel 200 at i = 1 and 12 bits gives (200 * 256 + 37) >> 4 =
            // 3202.
            for (size_t i = 0; i < src.pixels.size(); ++i)
                src.pixels16.push_back(
                    static_cast<uint16_t>(((src.pixels[i] << 8) | (i * 37 % 256)) >> (16 - c.depth)));
        }
        JfifControlBlock ctl = controls(75, 3);
        ctl.save_type = JPEG_SAVE_LOSSLESS;
        ctl.predictor = c.predictor;
        const Encoded enc = encode(dir, "ll" + std::to_string(n++) + ".jpg", src, ctl);
        ASSERT_EQ(enc.result, 0) << c.channels << " " << c.depth << " " << c.predictor;
        // The frame header, SOF3, comes first, with 6 bytes and 3 more a component.
        EXPECT_EQ(segments(enc.bytes).front(), (std::pair<int, int>{0xFFC3, 6 + 3 * c.channels}));
        JpegTestImage img;
        ASSERT_EQ(JPEG_test_decode(enc.bytes.data(), enc.bytes.size(), JpegTestOptions{}, &img), 0);
        EXPECT_EQ(img.process, JPEG_PROCESS_LOSSLESS);
        // Equality is required, not a PSNR. It holds for three channels too, although the control
        // block has layout 3, so no chroma may be dropped in this mode.
        if (c.depth == 8)
            EXPECT_EQ(img.pixels, src.pixels) << c.channels << " " << c.predictor;
        else
            EXPECT_EQ(img.pixels16, src.pixels16) << c.depth << " " << c.predictor;
    }
}

TEST(JpegEncoder, LosslessEdges) {
    temp_dir dir;
    // A constant 128 image predicts every sample exactly: one code of length 1 for category 0.
    Source flat;
    flat.width = 12;
    flat.height = 5;
    flat.channels = 1;
    // For 8-bit samples the prediction at the very start is 2^7 = 128, so even the first sample
    // has the difference 0.
    flat.pixels.assign(60, 128);
    JfifControlBlock ctl = controls(75, 3);
    ctl.save_type = JPEG_SAVE_LOSSLESS;
    ctl.predictor = 1;
    Encoded enc = encode(dir, "f.jpg", flat, ctl);
    ASSERT_EQ(enc.result, 0);
    const auto segs = segments(enc.bytes);
    // The DHT payload is 1 class byte, 16 counts and a single symbol, 18 in total. There is no
    // DQT, as nothing is quantized.
    const std::vector<std::pair<int, int>> want = {{0xFFC3, 9}, {0xFFC4, 18}, {0xFFDA, 6}};
    EXPECT_EQ(segs, want);
    // PREDICTOR 9 is written as 5; PREDICTOR 0 is refused.
    Source src = picture(9, 9, 1);
    ctl.predictor = 9;
    enc = encode(dir, "p9.jpg", src, ctl);
    ASSERT_EQ(enc.result, 0);
    for (size_t i = 0; i + 9 < enc.bytes.size(); ++i)
        if (enc.bytes[i] == 0xFF && enc.bytes[i + 1] == 0xDA) {
            // In SOS the marker and length take four bytes, the component count one and the single
            // component two, so byte 7 is Ss, which holds the predictor in lossless frames.
            EXPECT_EQ(enc.bytes[i + 7], 5);
            break;
        }
    ctl.predictor = 0;
    EXPECT_EQ(encode(dir, "p0.jpg", src, ctl).result, -600);
    // The first sample 0 against the prediction 32768 is the difference -32768: category 16
    // without extra bits, decoded exactly.
    Source deep;
    deep.width = 3;
    deep.height = 2;
    deep.channels = 1;
    deep.depth = 16;
    // Differences are taken modulo 65536, so 65535 after 0 is coded as -1. The second row starts
    // from the sample above it, and 32768 against 0 is again half the range, category 16.
    deep.pixels16 = {0, 65535, 0, 32768, 0, 65535};
    ctl.predictor = 1;
    enc = encode(dir, "d.jpg", deep, ctl);
    ASSERT_EQ(enc.result, 0);
    JpegTestImage img;
    ASSERT_EQ(JPEG_test_decode(enc.bytes.data(), enc.bytes.size(), JpegTestOptions{}, &img), 0);
    EXPECT_EQ(img.pixels16, deep.pixels16);
}

// dcmtk decodes our lossless streams wrapped as DICOM pixel sequences to the very samples.
TEST(JpegEncoder, LosslessThroughDcmtk) {
    if (!jpeg_test::tool_present("dump2dcm") || !jpeg_test::tool_present("dcmdjpeg") ||
        !jpeg_test::tool_present("dcm2pnm"))
        GTEST_SKIP() << "dcmtk missing";
    temp_dir dir;
    struct Case {
        int channels, depth, predictor;
        bool extremes;  // samples 0, 32767 and 65535 side by side: differences of categories 15 and 16
    };
    const Case cases[] = {{1, 8, 1, false}, {1, 16, 6, false}, {1, 12, 7, false},
                          {3, 8, 4, false}, {1, 16, 1, true},  {1, 16, 7, true}};
    int n = 0;
    for (const Case& c : cases) {
        // The size 23 x 14 is repeated as text in the DICOM dump below, so both places have to
        // change together.
        Source src = picture(23, 14, c.channels);
        src.depth = c.depth;
        if (c.depth > 8)
            for (size_t i = 0; i < src.pixels.size(); ++i)
                src.pixels16.push_back(
                    static_cast<uint16_t>(((src.pixels[i] << 8) | (i * 53 % 256)) >> (16 - c.depth)));
        // The index formula gives an irregular order: for i = 0 to 4 the samples are 0, 65535,
        // 32767, 32767, 0, so large jumps occur in both directions.
        if (c.extremes)
            for (size_t i = 0; i < src.pixels16.size(); ++i)
                src.pixels16[i] = static_cast<uint16_t>((i * 7 / 3) % 3 == 0   ? 0
                                                        : (i * 7 / 3) % 3 == 1 ? 32767
                                                                               : 65535);
        JfifControlBlock ctl = controls(75, 3);
        ctl.save_type = JPEG_SAVE_LOSSLESS;
        ctl.predictor = c.predictor;
        const std::string name = "dc" + std::to_string(n++);
        ASSERT_EQ(encode(dir, name + ".jpg", src, ctl).result, 0);
        // Text form of a minimal DICOM object around the JPEG file, with an empty first item as
        // offset table. Bits allocated, bits stored and high bit follow from the depth: 12-bit
        // samples give 16, 12 and 11. The planar configuration is written for colour alone.
        const std::string dump =
            "(0002,0010) UI [1.2.840.10008.1.2.4.70]\n(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n"
            "(0008,0018) UI [1.2.3.4.5]\n(0028,0002) US " +
            std::to_string(c.channels) + "\n(0028,0004) CS [" + (c.channels == 1 ? "MONOCHROME2" : "RGB") + "]\n" +
            (c.channels == 3 ? "(0028,0006) US 0\n" : "") + "(0028,0010) US 14\n(0028,0011) US 23\n(0028,0100) US " +
            std::to_string(c.depth > 8 ? 16 : 8) + "\n(0028,0101) US " + std::to_string(c.depth) + "\n(0028,0102) US " +
            std::to_string(c.depth - 1) +
            "\n(0028,0103) US 0\n(7fe0,0010) OB (PixelSequence)\n(fffe,e000) pi (no value)\n"
            "(fffe,e000) pi =" +
            dir.file(name + ".jpg") + "\n(fffe,e0dd) na (SequenceDelimitationItem)\n";
        {
            // The block limits the handle's scope; the file must be closed before dump2dcm reads
            // it.
            FILE* f = std::fopen(dir.file(name + ".dump").c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(dump.c_str(), f);
            std::fclose(f);
        }
        // Three tools in a row: dump2dcm builds the object, dcmdjpeg decompresses our stream, and
        // dcm2pnm writes the samples, without windowing so that it does not rescale their
        // contrast.
        ASSERT_TRUE(jpeg_test::run("dump2dcm +E " + dir.file(name + ".dump") + " " + dir.file(name + ".dcm"))) << name;
        ASSERT_TRUE(jpeg_test::run("dcmdjpeg " + dir.file(name + ".dcm") + " " + dir.file(name + "u.dcm"))) << name;
        ASSERT_TRUE(jpeg_test::run("dcm2pnm --write-raw-pnm " + std::string(c.depth > 8 ? "--write-16-bit-pnm " : "") +
                                   "--no-windowing " + dir.file(name + "u.dcm") + " " + dir.file(name + ".pnm")))
            << name;
        // The samples after the header: binary (P5, P6; big-endian words above 8 bits) or text.
        const std::vector<uint8_t> pnm = jpeg_test::read_file(dir.file(name + ".pnm"));
        ASSERT_GT(pnm.size(), 2u) << name;
        // The digit after P tells the form: 2 and 3 are text, 5 and 6 binary.
        const bool text = pnm[1] == '2' || pnm[1] == '3';
        size_t pos = 2;
        std::vector<uint32_t> values;
        // Reads the next decimal number from pos, skipping whitespace before it. It gives -1 at
        // the end of the data or at a character that is not a digit, which ends the loop over text
        // samples.
        auto number = [&]() -> int64_t {
            while (pos < pnm.size() && std::isspace(pnm[pos])) ++pos;
            if (pos >= pnm.size() || !std::isdigit(pnm[pos])) return -1;
            int64_t v = 0;
            while (pos < pnm.size() && std::isdigit(pnm[pos])) v = v * 10 + (pnm[pos++] - '0');
            return v;
        };
        // Width and height are read to move past them; the sample count checked below comes from
        // the source picture.
        number();
        number();
        const int64_t maxval = number();
        // Exactly one whitespace byte separates the header from the samples. Skipping more would
        // swallow binary samples whose value happens to be a whitespace code.
        ++pos;
        const size_t count = c.depth > 8 ? src.pixels16.size() : src.pixels.size();
        if (text) {
            for (int64_t v; values.size() < count && (v = number()) >= 0;) values.push_back(static_cast<uint32_t>(v));
        } else {
            // The file's own maximum decides the sample width, since PNM uses two bytes for each
            // sample once it exceeds 255.
            const size_t width = maxval > 255 ? 2 : 1;
            for (size_t i = 0; i < count && pos + width <= pnm.size(); ++i, pos += width)
                values.push_back(width == 2 ? (pnm[pos] << 8 | pnm[pos + 1]) : pnm[pos]);
        }
        // Output that ends early is caught here, so the loop below can index all values.
        ASSERT_EQ(values.size(), count) << name;
        for (size_t i = 0; i < count; ++i) {
            // dcm2pnm widens deeper samples to 16 bits.
            const uint32_t want = c.depth > 8 ? uint32_t{src.pixels16[i]} << (16 - c.depth) : src.pixels[i];
            ASSERT_EQ(values[i], want) << name << " sample " << i;
        }
    }
}

}  // namespace
