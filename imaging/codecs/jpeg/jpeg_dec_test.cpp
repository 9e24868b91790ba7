// The decoder on hand-made streams: markers and segments, table and header refusals on hostile
// fields, truncated data, restart resynchronisation, lossless scans, clones and load rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "io/io_context.h"
#include "jpeg_stream_builder_testing.h"
#include "jpeg_files_testing.h"
#include "jpeg_testing.h"
#include "runtime/kr_err.h"
#include "runtime/settings.h"

namespace {

using namespace jpeg_build;

// Results lie in 20 to 219, so they fit an 8-bit sample without clipping and neighbouring blocks
// differ. Block (0,0) gives 20, (1,0) gives 57 and (4,1) gives (148 + 71) % 200 + 20 = 39.
int grey_pattern(int bx, int by) { return (bx * 37 + by * 71) % 200 + 20; }

// The level-0 codes and level-1 codes recorded on the thread's stack.
std::vector<int64_t> codes(int32_t level) {
    // Codes come out in stack order, so front() is the record with the lowest index. A record that
    // cannot be read, or that has another level, is left out. The tests ask for level 0 to get
    // errors and level 1 to get warnings.
    std::vector<int64_t> out;
    const int32_t n = KR_err_count_get();
    for (int32_t i = 0; i < n; ++i) {
        int32_t line = 0, lv = 0;
        int64_t code = 0, v1 = 0, v2 = 0;
        char file[256], text[256];
        if (KR_err_record_get(static_cast<uint32_t>(i), file, sizeof(file), &line, &code, &lv, &v1, &v2, text,
                              sizeof(text)) == 1 &&
            lv == level)
            out.push_back(code);
    }
    return out;
}

// Looks for wanted as a substring in the text of the records of either level. text is zeroed on
// each pass, so a record that yields no text compares as an empty string and not as leftovers of
// the previous one.
bool has_text(const char* wanted) {
    const int32_t n = KR_err_count_get();
    for (int32_t i = 0; i < n; ++i) {
        int32_t line = 0, lv = 0;
        int64_t code = 0, v1 = 0, v2 = 0;
        char file[256], text[256] = {};
        KR_err_record_get(static_cast<uint32_t>(i), file, sizeof(file), &line, &code, &lv, &v1, &v2, text,
                          sizeof(text));
        if (std::strstr(text, wanted)) return true;
    }
    return false;
}

// The image is returned even when decoding fails, so a test can look at what was kept along with
// the result code. Messages stay on the thread's error stack, where codes() and has_text() find
// them after the call.
JpegTestImage decode(const bytes& data, int32_t* result = nullptr, JpegTestOptions options = {}) {
    JpegTestImage image;
    const int32_t r = JPEG_test_decode(data.data(), data.size(), options, &image);
    if (result) *result = r;
    return image;
}

// Neither 37 nor 21 is a multiple of 8, so the last block column shows 5 of its 8 samples and the
// last block row 5 of its 8 lines. Pixel (36,20) belongs to block (4,2) and must be (148 + 142) %
// 200 + 20 = 110.
TEST(JpegDecoder, DcOnlyGreyImageDecodesExactly) {
    const bytes f = grey_dc_image(37, 21, grey_pattern);
    int32_t r = -1;
    const JpegTestImage img = decode(f, &r);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(img.width, 37);
    ASSERT_EQ(img.height, 21);
    ASSERT_EQ(img.channels, 1);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(img.pixels[y * 37 + x], grey_pattern(x / 8, y / 8)) << x << "," << y;
}

TEST(JpegDecoder, TwelveBitExtendedFrameDecodesExactly) {
    // Values run from 40 to at most 4039, inside the 12-bit range, and most blocks here exceed
    // 255: block (2,1) is 1226 + 1297 + 40 = 2563. Samples cut down to 8 bits would therefore
    // show.
    auto value = [](int bx, int by) { return (bx * 613 + by * 1297) % 4000 + 40; };
    const bytes f = grey_dc_image(24, 16, value, 0, 12);
    int32_t r = -1;
    const JpegTestImage img = decode(f, &r);
    ASSERT_EQ(r, 0);
    ASSERT_TRUE(img.wide);
    ASSERT_EQ(img.pixels16.size(), 24u * 16u);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) ASSERT_EQ(img.pixels16[y * 24 + x], value(x / 8, y / 8)) << x << "," << y;
}

TEST(JpegDecoder, RawCoefficientModeDeliversCoefficientPairs) {
    const bytes f = grey_dc_image(16, 8, grey_pattern);
    IO_context_scope ctx;
    IO_mem_IO_set(ctx.get(), const_cast<uint8_t*>(f.data()), static_cast<int64_t>(f.size()),
                  static_cast<int64_t>(f.size()));
    JfifControlBlock controls;
    JPG_controls_default_set(&controls);
    controls.load_save_dct = 1;
    controls.load_scale_denom = 2;  // no scaling of raw coefficients
    struct seen {
        uint32_t width = 0;
        std::vector<uint8_t> band;
        // The band is copied because the decoder that owns the frame is deleted before the bytes
        // are checked. Eight strides make one block row.
        static int32_t cb(int32_t code, void* user, JpegDecoder* d, JpegFrame* fr) {
            auto* s = static_cast<seen*>(user);
            if (code == JPEG_CODE_BAND) {
                s->width = d->out_width;
                s->band.assign(fr->states[0].current, fr->states[0].current + fr->states[0].stride * 8);
            }
            return 0;
        }
    } s;
    JpegDecoder* d = nullptr;
    ASSERT_EQ(JPEG_decoder_create(&d, ctx.get(), &s, nullptr, &controls), 0);
    uint16_t m = 0;
    // marker_next also handles the segment it finds, so the tables and the frame are set up by the
    // time this loop stops at SOS. JPEG_decoder_decode then goes on from the scan data.
    while (JPEG_decoder_marker_next(d, 0, &m) == 0 && m != 0xFFDA) {
    }
    EXPECT_EQ(JPEG_decoder_decode(d, seen::cb), 0);
    JPEG_decoder_delete(&d);
    ASSERT_EQ(s.width, 32u);  // two bytes per coefficient
    for (int b = 0; b < 2; ++b) {
        // A flat block has a DC coefficient of 8 times its level-shifted sample. Each coefficient
        // is stored low byte first, with 0x80 added to both bytes modulo 256. Block 0: 8 * (20 -
        // 128) = -864 = 0xFCA0, which is stored as 0x20, 0x7C.
        const int dc = 8 * (grey_pattern(b, 0) - 128);
        // Eight coefficients of two bytes make 16 bytes for one row of a block, so block b starts
        // at 16 * b in the first row of the band.
        const uint8_t* p = s.band.data() + 16 * b;
        EXPECT_EQ(p[0], static_cast<uint8_t>((dc & 0xFF) + 0x80));
        EXPECT_EQ(p[1], static_cast<uint8_t>(((dc >> 8) & 0xFF) + 0x80));
        EXPECT_EQ(p[2], 0x80);  // coefficient 1 is zero
    }
}

TEST(JpegDecoder, MarkersAfterGarbageAndFillBytesAreFound) {
    bytes f = grey_dc_image(16, 16, grey_pattern);
    // Garbage, a stuffed pair and fill bytes between DQT and DHT.
    const bytes junk{0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xFF, 0xFF};
    // The sum is 71: 2 bytes of SOI, 4 of DQT marker and length, 1 table byte and 64 steps. It
    // holds as long as the builder writes a single 8-bit DQT directly after SOI.
    const size_t dht = 2 + 4 + 64 + 1;  // SOI, DQT header, table, table byte
    f.insert(f.begin() + static_cast<std::ptrdiff_t>(dht), junk.begin(), junk.end());
    int32_t r = -1;
    const JpegTestImage img = decode(f, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(img.pixels.size(), 256u);
    EXPECT_EQ(img.pixels[0], grey_pattern(0, 0));
}

TEST(JpegDecoder, TruncatedScanKeepsWhatWasDecodedAndWarnsOnce) {
    const bytes full = grey_dc_image(64, 64, grey_pattern);
    // The 30 bytes dropped are the two of EOI and the last 28 of the entropy-coded data, so the
    // cut falls among the blocks at the bottom of the image.
    const bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(full.size() - 30));
    int32_t r = -1;
    const JpegTestImage img = decode(cut, &r);
    EXPECT_EQ(r, 0);  // warnings only
    ASSERT_EQ(img.height, 64);
    EXPECT_EQ(img.pixels[0], grey_pattern(0, 0));
    EXPECT_EQ(img.pixels[63 * 64 + 63], 128);  // the mid value below the end of the data
    const std::vector<int64_t> warnings = codes(1);
    // The count is exact: one warning stands for the whole missing part, however many blocks it
    // covers.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), -2051), 1);
}

TEST(JpegDecoder, StreamEndingWhileLookingForAMarkerYieldsEoiWithAWarning) {
    bytes f = grey_dc_image(8, 8, grey_pattern);
    f.resize(f.size() - 2);  // no EOI
    int32_t r = -1;
    decode(f, &r);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(has_text("Error reading segment marker"));
}

TEST(JpegDecoder, RestartMarkersResynchroniseAfterCorruptData) {
    // Blocks step by 10 along both axes, from 40 to 140 in this image, so a block decoded out of
    // place or with a wrong DC predictor does not match its neighbour by chance.
    auto value = [](int bx, int by) { return 40 + 10 * ((bx + by) % 16); };
    const bytes clean = grey_dc_image(64, 32, value, 1);
    int32_t r = -1;
    const JpegTestImage good = decode(clean, &r);
    ASSERT_EQ(r, 0);
    // Corrupt the data of the third interval. Once the bits run out the rest of that band is the
    // mid value; the bands after it resynchronise at their restart markers.
    bytes bad = clean;
    size_t rst = 0;
    int seen = 0;
    for (size_t i = 0; i + 1 < bad.size() && rst == 0; ++i) {
        // RST0 to RST7 are 0xFFD0 to 0xFFD7. The && order matters: seen goes up just when a marker
        // has matched. The second marker closes the second interval, so the byte at rst + 2 is the
        // first of the third.
        if (bad[i] == 0xFF && bad[i + 1] >= 0xD0 && bad[i + 1] <= 0xD7 && ++seen == 2) rst = i;
    }
    ASSERT_NE(rst, 0u);
    bad[rst + 2] ^= 0x5A;
    const JpegTestImage img = decode(bad, &r);
    ASSERT_EQ(img.pixels.size(), good.pixels.size());
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            // With one block to an interval, the third interval is the block at x 16 to 23 of the
            // first band. The two blocks before it and the bands below must be intact; the rest of
            // the first band is left unchecked.
            if (y >= 8 || x < 16) {
                EXPECT_EQ(img.pixels[y * 64 + x], good.pixels[y * 64 + x]) << x << "," << y;
            }
        }
}

TEST(JpegDecoder, RestartMarkerRightAfterScanHeaderIsSkipped) {
    bytes f = grey_dc_image(16, 8, grey_pattern);
    // Insert RST0 right after the SOS segment (before the entropy-coded data).
    size_t sos = 0;
    for (size_t i = 0; i + 1 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == 0xDA) sos = i;
    // The segment length is big-endian and counts its own two bytes but not the marker. For one
    // component it is 8, so the entropy-coded data start at sos + 10.
    const size_t data = sos + 2 + (f[sos + 2] << 8 | f[sos + 3]);
    f.insert(f.begin() + static_cast<std::ptrdiff_t>(data), {0xFF, 0xD0});
    int32_t r = -1;
    const JpegTestImage img = decode(f, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(img.pixels[0], grey_pattern(0, 0));
    EXPECT_EQ(img.pixels[15], grey_pattern(1, 0));
}

// AC symbols decoded two a lookup must give what one at a time gives: the same blocks coded with
// short codes (pairs fit the lookup) and with 13-bit codes (decoded one by one, beyond the lookup)
// decode to the same pixels and the same warning, and valid ones to djpeg's pixels. A DC
// difference of 1 after a block's last symbol has a code that also reads as an AC symbol; the
// symbols before the one in question are even in number, so that it is the first of a pair.
struct ac_case {
    const char* name;
    // The events of a block are pairs of a run of zeros and a value. Without an end-of-block event
    // they have to reach coefficient 63, or run past it in the damaged cases.
    std::vector<ac_block> blocks;
    // When set, both codings must warn of corrupt data and the comparison with djpeg is left out.
    bool damaged;
};

TEST(JpegDecoder, AcSymbolsDecodeTheSameWhateverTheirCodeLengths) {
    // eob ends a block early and zrl skips 16 zeros. Positions can be traced by adding run + 1 for
    // each event: {0,1}, zrl, zrl, {12,1}, {15,1}, {0,-1} land on 1, 17, 33, 46, 62 and 63, which
    // fills the block exactly. In the damaged cases {14,1} after position 49 would land on 64, and
    // {5,1} after 60 on 66.
    const ac_event eob{0, 0}, zrl{15, 0};
    const std::vector<ac_case> cases = {
        {"pairs then end of block", {{80, {{0, 1}, {0, -2}, {1, 3}, {0, 1}, eob}}, {-40, {{2, -1}, eob}}}, false},
        {"pair ending at the last coefficient",
         {{0, {{0, 1}, zrl, zrl, {12, 1}, {15, 1}, {0, -1}}}, {16, {{0, 2}, eob}}},
         false},
        {"last coefficient before the next block's DC",
         {{0, {{0, 1}, zrl, zrl, {14, 1}, {14, 1}}}, {1, {{0, 1}, {0, 40}, eob}}, {-8, {eob}}},
         false},
        {"every coefficient without end of block",
         {{8, std::vector<ac_event>(63, ac_event{0, 1})}, {0, {{0, -1}, eob}}},
         false},
        {"values too long for a pair", {{0, {{0, 700}, {0, 1}, {3, -513}, {0, 2}, eob}}, {0, {eob}}}, false},
        {"run past the end as a first symbol",
         {{0, {{0, 1}, zrl, zrl, zrl, {14, 1}}}, {1, {{0, 1}, {0, 40}, eob}}},
         true},
        {"run past the end as a second symbol",
         {{0, {{0, 1}, zrl, zrl, zrl, {10, 1}, {5, 1}}}, {1, {{0, 1}, eob}}},
         true},
    };
    for (const ac_case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t r = -1;
        const JpegTestImage short_codes = decode(grey_ac_image(c.blocks, 4), &r);
        EXPECT_EQ(r, 0);
        // Taken before the second decode, so that a warning from the file with long codes cannot
        // be credited to the one with short codes.
        const bool short_warned = has_text("Corrupt JPEG data");
        const bytes long_file = grey_ac_image(c.blocks, 13);
        const JpegTestImage long_codes = decode(long_file, &r);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(has_text("Corrupt JPEG data"), c.damaged);
        EXPECT_EQ(short_warned, c.damaged);
        ASSERT_EQ(short_codes.pixels.size(), 64 * c.blocks.size());
        EXPECT_EQ(short_codes.pixels, long_codes.pixels);
        // Damaged blocks have no agreed pixels to compare, and a machine without djpeg still runs
        // the comparison of the two codings.
        if (c.damaged || !jpeg_test::tool_present("djpeg")) continue;
        jpeg_test::temp_dir dir;
        const std::string in = dir.file("t.jpg"), out = dir.file("t.pgm");
        std::FILE* fp = std::fopen(in.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        std::fwrite(long_file.data(), 1, long_file.size(), fp);
        std::fclose(fp);
        jpeg_test::pnm ref;
        ASSERT_TRUE(jpeg_test::run("djpeg -outfile " + out + " " + in) && jpeg_test::read_pnm(out, &ref));
        ASSERT_EQ(ref.pixels.size(), short_codes.pixels.size());
        // Inverse DCTs may round differently between decoders, so a difference of up to 2 is
        // accepted. The short and long codings above go through the same decoder and must agree
        // exactly.
        for (size_t i = 0; i < ref.pixels.size(); ++i)
            ASSERT_LE(std::abs(int{ref.pixels[i]} - int{short_codes.pixels[i]}), 2) << i;
    }
}

// Streams with one hostile field, and the code the decoder refuses them with.
struct refusal {
    const char* name;
    bytes stream;
    int64_t code;
};

// Wraps a frame and a scan segment in a stream whose tables are valid: quantization table 0, DC
// table 0 with twelve 4-bit codes and AC table 0 with end of block alone. A refusal is then due to
// the field under test and not to a missing table.
bytes with_tables(const bytes& frame, const bytes& scan) {
    bytes f = soi();
    append(f, dqt(0x00, 1));
    append(f, dht_flat(0x00, 4, 12));
    append(f, dht_eob_only(0x10));
    append(f, frame);
    append(f, scan);
    append(f, dc_scan({0, 0}));
    append(f, eoi());
    return f;
}

std::vector<refusal> refusals() {
    // sof takes precision, height and width in that order. This frame is 16 wide and 8 high, which
    // makes the two blocks that dc_scan({0, 0}) supplies.
    const bytes good_sof = sof(0xFFC0, 8, 8, 16, {{1, 0x11, 0}});
    const bytes good_sos = sos({{1, 0x00}});
    std::vector<refusal> out;
    // Puts seg between a new SOI and the whole of rest, whose own SOI then follows. The hostile
    // segment is thus the first one read, ahead of the sound tables.
    auto replace_after_soi = [](const bytes& seg, const bytes& rest) {
        bytes f = soi();
        append(f, seg);
        append(f, rest);
        return f;
    };
    // The table byte holds the precision in its high four bits and the index in its low four: 0x04
    // is an 8-bit table with index 4, and 0x20 below has precision 2. The two faults have codes of
    // their own.
    out.push_back({"DqtIndexAbove3", replace_after_soi(dqt(0x04, 1), with_tables(good_sof, good_sos)), -2423});
    out.push_back({"DqtPrecisionAbove1", replace_after_soi(dqt(0x20, 1), with_tables(good_sof, good_sos)), -2424});
    // The high four bits give the class, 0 for DC and 1 for AC; 0x25 asks for class 2.
    out.push_back({"DhtBadClass", replace_after_soi(dht_flat(0x25, 4, 12), with_tables(good_sof, good_sos)), -2425});
    // Two bits allow four codes, and the table claims five.
    out.push_back(
        {"DhtOversubscribed", replace_after_soi(dht_flat(0x00, 2, 5), with_tables(good_sof, good_sos)), -2426});
    {
        // One segment with two definitions of DC table 0: table byte, 16 counts with a single
        // 1-bit code, and its value 0. Either half alone would be valid; defining the same table
        // again within the segment is what gets refused.
        bytes twice{0x00};
        for (int k = 0; k < 2; ++k) {
            if (k) twice.push_back(0x00);
            for (int l = 1; l <= 16; ++l) twice.push_back(l == 1 ? 1 : 0);
            twice.push_back(0);
        }
        out.push_back({"DhtTwiceInOneSegment",
                       replace_after_soi(segment(0xFFC4, twice), with_tables(good_sof, good_sos)), -2426});
    }
    {
        // The counts promise 12 values, but the segment ends after one. Reading on would take the
        // bytes of the next segment for values.
        bytes short_values{0x00};
        for (int l = 1; l <= 16; ++l) short_values.push_back(l == 4 ? 12 : 0);
        short_values.push_back(0);  // 1 of 12 values
        out.push_back({"DhtValuesPastSegment",
                       replace_after_soi(segment(0xFFC4, short_values), with_tables(good_sof, good_sos)), -2426});
    }
    out.push_back(
        {"ArithmeticCoding", replace_after_soi(segment(0xFFCC, {0x00, 0x10}), with_tables(good_sof, good_sos)), -200});
    out.push_back({"ZeroWidth", with_tables(sof(0xFFC0, 8, 8, 0, {{1, 0x11, 0}}), good_sos), -2061});
    out.push_back({"ZeroHeight", with_tables(sof(0xFFC0, 8, 0, 8, {{1, 0x11, 0}}), good_sos), -2061});
    out.push_back(
        {"FiveComponents",
         with_tables(sof(0xFFC0, 8, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}, {4, 0x11, 0}, {5, 0x11, 0}}),
                     good_sos),
         -2061});
    // In a sampling byte the high four bits are the horizontal factor and the low four the
    // vertical one, each allowed from 1 to 4. A zero factor is reported as -400, while the factor
    // 5 in the next case gets -2061.
    out.push_back(
        {"SamplingFactorZero", with_tables(sof(0xFFC0, 8, 8, 8, {{1, 0x10, 0}, {2, 0x11, 0}}), good_sos), -400});
    out.push_back(
        {"SamplingFactorFive", with_tables(sof(0xFFC0, 8, 8, 8, {{1, 0x51, 0}, {2, 0x11, 0}}), good_sos), -2061});
    // Index 4 is out of range. In the next case index 2 is in range but no DQT defined it; both
    // come out as -2423.
    out.push_back({"QuantIndexAbove3", with_tables(sof(0xFFC0, 8, 8, 8, {{1, 0x11, 4}}), good_sos), -2423});
    out.push_back({"MissingQuantTable", with_tables(sof(0xFFC0, 8, 8, 8, {{1, 0x11, 2}}), good_sos), -2423});
    out.push_back({"PrecisionSeven", with_tables(sof(0xFFC0, 7, 8, 8, {{1, 0x11, 0}}), good_sos), -2061});
    // The frame announces three components and carries the record of one.
    out.push_back(
        {"SofRecordsPastSegment", with_tables(segment(0xFFC0, {8, 0, 8, 0, 8, 3, 1, 0x11, 0}), good_sos), -2061});
    out.push_back({"ScanSelectorUnknown",
                   with_tables(sof(0xFFC0, 8, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}}), sos({{7, 0x00}})), -2061});
    out.push_back({"ScanTableIndexAbove3", with_tables(good_sof, sos({{1, 0x40}})), -2425});
    // Table index 1 is allowed, but with_tables defines index 0 alone, so the scan finds no table
    // to use. The case before it has index 4, which is refused for its range with another code.
    out.push_back({"ScanMissingHuffmanTable", with_tables(good_sof, sos({{1, 0x11}})), -2061});
    out.push_back({"ScanRecordsPastSegment", with_tables(good_sof, segment(0xFFDA, {2, 1, 0})), -2061});
    // 4x4 blocks of the first component and one of the second make 17 in an MCU; an interleaved
    // scan may have at most 10.
    out.push_back({"TooManyBlocksPerMcu",
                   with_tables(sof(0xFFC0, 8, 32, 32, {{1, 0x44, 0}, {2, 0x11, 0}}), sos({{1, 0x00}, {2, 0x00}})),
                   -2061});
    {
        // The same parts as with_tables apart from the DQT, so the frame refers to quantization
        // table 0 before anything has defined it.
        bytes f = soi();
        append(f, dht_flat(0x00, 4, 12));
        append(f, dht_eob_only(0x10));
        append(f, good_sof);
        append(f, good_sos);
        append(f, dc_scan({0, 0}));
        append(f, eoi());
        out.push_back({"NoQuantizationTables", f, -2423});
    }
    // Spectral selection 1 to 5 makes this an AC scan, and in a progressive file an AC scan may
    // hold just one component. AC table 0 is supplied so that a missing table is not the reason
    // for the refusal.
    out.push_back({"ProgressiveAcScanOfTwoComponents",
                   [] {
                       bytes f = soi();
                       append(f, dqt(0x00, 1));
                       append(f, dht_flat(0x10, 4, 12));
                       append(f, sof(0xFFC2, 8, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}}));
                       append(f, sos({{1, 0x00}, {2, 0x00}}, 1, 5, 0));
                       append(f, eoi());
                       return f;
                   }(),
                   -2061});
    // Coefficients are numbered 0 to 63, so an end of 64 would index past the block.
    out.push_back({"ProgressiveSpectralEndAbove63",
                   [] {
                       bytes f = soi();
                       append(f, dqt(0x00, 1));
                       append(f, dht_flat(0x10, 4, 12));
                       append(f, sof(0xFFC2, 8, 8, 8, {{1, 0x11, 0}}));
                       append(f, sos({{1, 0x00}}, 1, 64, 0));
                       append(f, eoi());
                       return f;
                   }(),
                   -2061});
    return out;
}

class JpegRefusal : public ::testing::TestWithParam<refusal> {};

TEST_P(JpegRefusal, IsRefusedWithItsCode) {
    int32_t r = 0;
    decode(GetParam().stream, &r);
    EXPECT_NE(r, 0);
    const std::vector<int64_t> errors = codes(0);
    ASSERT_FALSE(errors.empty());
    // The first record has to carry the code, since callers further up may add errors of their own
    // after it.
    EXPECT_EQ(errors.front(), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(HostileFields, JpegRefusal, ::testing::ValuesIn(refusals()),
                         [](const ::testing::TestParamInfo<refusal>& i) { return std::string(i.param.name); });

TEST(JpegDecoder, ArithmeticCodingIsRefusedWithItsText) {
    // Nothing but SOI and the arithmetic-coding segment is needed, as the refusal comes before any
    // frame or scan is looked for.
    bytes f = soi();
    append(f, segment(0xFFCC, {0x00, 0x10}));
    int32_t r = 0;
    decode(f, &r);
    EXPECT_TRUE(has_text("JPEG arithmetic coding is not supported."));
}

TEST(JpegDecoder, FailedDhtKeepsTheOlderTables) {
    // A valid DC table, then a segment that defines DC table 0 twice: the first stays in use.
    bytes twice{0x00};
    for (int l = 1; l <= 16; ++l) twice.push_back(l == 1 ? 1 : 0);
    twice.push_back(0);
    twice.push_back(0x00);
    for (int l = 1; l <= 16; ++l) twice.push_back(l == 1 ? 1 : 0);
    twice.push_back(0);
    const bytes good = grey_dc_image(16, 8, grey_pattern);
    IO_context_scope ctx;
    bytes f = soi();
    append(f, dht_flat(0x00, 4, 12));
    append(f, segment(0xFFC4, twice));
    IO_mem_IO_set(ctx.get(), f.data(), static_cast<int64_t>(f.size()), static_cast<int64_t>(f.size()));
    JpegDecoder* d = nullptr;
    ASSERT_EQ(JPEG_decoder_create(&d, ctx.get(), nullptr, nullptr, nullptr), 0);
    uint16_t m = 0;
    // The three calls take SOI, the valid DHT and the faulty DHT in turn, so the table pointer has
    // to be fetched between the second and the third.
    EXPECT_EQ(JPEG_decoder_marker_next(d, 0, &m), 0);
    EXPECT_EQ(JPEG_decoder_marker_next(d, 0, &m), 0);
    const JpegHuffmanTable* first = d->dc[0];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(JPEG_decoder_marker_next(d, 0, &m), -2426);
    // The same pointer shows that the table was not replaced by an equal copy, and the count shows
    // that its contents were not overwritten. counts is indexed by code length minus one, so
    // counts[3] holds the twelve 4-bit codes.
    EXPECT_EQ(d->dc[0], first);
    EXPECT_EQ(d->dc[0]->counts[3], 12);
    JPEG_decoder_delete(&d);
    EXPECT_EQ(d, nullptr);
}

TEST(JpegDecoder, SixteenBitPrecisionInSof0ReadsAsEight) {
    bytes f = grey_dc_image(16, 8, grey_pattern);
    // The precision byte follows the two marker bytes and the two length bytes, hence offset 4.
    // The scan data stay 8-bit, so the pixels come out right only if the decoder falls back to 8.
    for (size_t i = 0; i + 4 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == 0xC0) f[i + 4] = 16;
    int32_t r = -1;
    const JpegTestImage img = decode(f, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(img.precision, 8);
    EXPECT_EQ(img.pixels[0], grey_pattern(0, 0));
    EXPECT_TRUE(has_text("Precision of 16 is not allowed in JPEG Lossy, reading as 8"));
}

TEST(JpegDecoder, ScanIdsMatchRelativelyWhenEveryComponentIsInTheScan) {
    if (!jpeg_test::tools_present()) GTEST_SKIP() << "cjpeg missing";
    jpeg_test::temp_dir dir;
    ASSERT_TRUE(jpeg_test::run("convert -size 24x16 gradient:red-blue " + dir.file("s.ppm")));
    // The 1x1 sampling keeps the three components at full size, and cjpeg puts them in a single
    // interleaved scan, which the test needs.
    ASSERT_TRUE(jpeg_test::run("cjpeg -sample 1x1 -outfile " + dir.file("s.jpg") + " " + dir.file("s.ppm")));
    bytes f = jpeg_test::read_file(dir.file("s.jpg"));
    int32_t r = -1;
    const JpegTestImage reference = decode(f, &r);
    ASSERT_EQ(r, 0);
    // SOS selectors 1, 2, 3 become 0, 1, 2.
    for (size_t i = 0; i + 10 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == 0xDA) {
            // After marker and length (4 bytes) and the component count come pairs of selector and
            // table byte, so the selectors sit at offsets 5, 7 and 9. Taken as plain ids, the new
            // 0 matches no component and 1 and 2 match the wrong ones; equal pixels show that they
            // are matched by position instead.
            f[i + 5] -= 1;
            f[i + 7] -= 1;
            f[i + 9] -= 1;
            break;
        }
    const JpegTestImage renamed = decode(f, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(renamed.pixels, reference.pixels);
}

TEST(JpegDecoder, CloneDecodesWithTheSourceTables) {
    const bytes f = grey_dc_image(16, 8, grey_pattern);
    IO_context_scope ctx;
    IO_mem_IO_set(ctx.get(), const_cast<uint8_t*>(f.data()), static_cast<int64_t>(f.size()),
                  static_cast<int64_t>(f.size()));
    JpegDecoder* d = nullptr;
    ASSERT_EQ(JPEG_decoder_create(&d, ctx.get(), nullptr, nullptr, nullptr), 0);
    uint16_t m = 0;
    // The source is advanced to SOS before it is cloned, so the clone is made when the tables, the
    // frame and the scan header are already known.
    while (JPEG_decoder_marker_next(d, 0, &m) == 0 && m != 0xFFDA) {
    }
    ASSERT_EQ(m, 0xFFDA);
    JpegDecoder* c = nullptr;
    ASSERT_EQ(JPEG_decoder_clone(d, &c, nullptr, nullptr, nullptr), 0);
    int bands = 0;
    struct counter {
        static int32_t cb(int32_t code, void* user, JpegDecoder*, JpegFrame*) {
            if (code == JPEG_CODE_BAND) ++*static_cast<int*>(user);
            return 0;
        }
    };
    // The clone was created without user data, so the counter is attached here, before decode
    // passes it to the callback. Eight rows make one band.
    c->user = &bands;
    EXPECT_EQ(JPEG_decoder_decode(c, counter::cb), 0);
    EXPECT_EQ(bands, 1);
    JPEG_decoder_delete(&c);
    JPEG_decoder_delete(&d);
}

// Tables read from the stream position and frame and scan given by the caller, as the old-style
// JPEG-in-TIFF reader does it.
TEST(JpegDecoder, ExternalHeadersAndStreamTablesDecode) {
    // The tables are bare, with no marker, length or table byte: 64 steps, then 16 counts and 12
    // values for DC, then 16 counts and one value (end of block) for AC. The scan data follow at
    // once.
    bytes s(64, 1);  // quantization table, all steps 1
    for (int l = 1; l <= 16; ++l) s.push_back(l == 4 ? 12 : 0);
    for (int i = 0; i < 12; ++i) s.push_back(static_cast<uint8_t>(i));
    for (int l = 1; l <= 16; ++l) s.push_back(l == 1 ? 1 : 0);
    s.push_back(0x00);
    std::vector<int> levels;
    for (int bx = 0; bx < 3; ++bx) levels.push_back(8 * (grey_pattern(bx, 0) - 128));
    append(s, dc_scan(levels));
    append(s, eoi());
    IO_context_scope ctx;
    IO_mem_IO_set(ctx.get(), s.data(), static_cast<int64_t>(s.size()), static_cast<int64_t>(s.size()));
    JpegDecoder* d = nullptr;
    ASSERT_EQ(JPEG_decoder_create(&d, ctx.get(), nullptr, nullptr, nullptr), 0);
    // The calls read from the current stream position, so their order must follow the layout of s:
    // quantization table, DC table 0, then AC table 0, which is number 16 (0x10).
    ASSERT_EQ(JPEG_decoder_segment_alloc(d, ctx.get(), 0x00), 0);
    ASSERT_EQ(JPEG_decoder_huffman_table_set(d, ctx.get(), 0), 0);
    ASSERT_EQ(JPEG_decoder_huffman_table_set(d, ctx.get(), 16), 0);
    // Number 5 is refused, and it may not use up stream bytes, because the scan data come next.
    // The error it leaves is cleared before decoding.
    EXPECT_EQ(JPEG_decoder_huffman_table_set(d, ctx.get(), 5), -2425);
    KR_error_clear();
    struct caller {
        std::vector<int> row;
        static int32_t cb(int32_t code, void* user, JpegDecoder* dec, JpegFrame* f) {
            auto* c = static_cast<caller*>(user);
            // With no SOF or SOS in the stream, the decoder asks for the frame through this code,
            // and the callback must fill in frame and scan before it returns. Selection 0 to 63
            // covers the whole block, as a sequential scan needs.
            if (code == JPEG_CODE_FRAME) {
                dec->process = JPEG_PROCESS_SEQUENTIAL;
                f->precision = 8;
                f->lines = 8;
                f->samples_per_line = 24;
                f->component_count = 1;
                f->components[0] = {1, 1, 1, 0};
                f->scan_component_count = 1;
                f->scan_components[0] = {1, 0, 0};
                f->ss = 0;
                f->se = 63;
            } else if (code == JPEG_CODE_BAND) {
                // Samples arrive here level-shifted and signed, so 128 is added back: a grey value
                // of 20 is stored as -108. The first row of the band is enough, as the blocks are
                // flat.
                for (int x = 0; x < 24; ++x) c->row.push_back(reinterpret_cast<int8_t*>(f->states[0].current)[x] + 128);
            }
            return 0;
        }
    } c;
    d->user = &c;
    EXPECT_EQ(JPEG_decoder_decode(d, caller::cb), 0);
    JPEG_decoder_delete(&d);
    ASSERT_EQ(c.row.size(), 24u);
    for (int x = 0; x < 24; ++x) EXPECT_EQ(c.row[x], grey_pattern(x / 8, 0)) << x;
}

TEST(JpegDecoder, LoadRectangleStopsAfterItsLastBand) {
    const bytes f = grey_dc_image(32, 64, grey_pattern);
    ASSERT_EQ(ORr_load_rect_set(0, 0, 32, 8), 0);
    int32_t r = -1;
    const JpegTestImage img = decode(f, &r);
    // The rectangle outlives the decode call, so it is reset before the checks; otherwise it would
    // also restrict the tests that follow.
    ORr_load_rect_set(0, 0, 0, 0);
    EXPECT_EQ(r, 0);
    // The 64 rows hold eight bands, and the rectangle covers the first.
    EXPECT_EQ(img.bands, 1);
    EXPECT_FALSE(has_text("Error reading segment marker"));  // the next marker read found EOI
}

TEST(JpegDecoder, LosslessPredictorsRestoreSamplesExactly) {
    // One component (its own row loop) and three interleaved; rows wide enough for the register
    // to be refilled many times, samples spread over every category (stuffed 0xFF bytes among
    // the codes) or smooth (short codes, several differences a lookup).
    std::mt19937 rng(3);
    for (int nc : {1, 3}) {
        for (int precision : {8, 12, 16}) {
            for (bool smooth : {false, true}) {
                const int w = nc == 1 ? 61 : 13, h = 9;
                std::vector<std::vector<int>> planes(nc, std::vector<int>(w * h));
                // Smooth samples climb by less than one from one index to the next and get 0 to 2
                // of noise, so most differences are tiny: index 100 of plane 0 at 16 bits is 3700
                // / 64 = 57 plus noise. The modulus and the divisions keep them within the
                // precision. Spread samples use the full range up to max.
                const int max = (1 << precision) - 1;
                for (int c = 0; c < nc; ++c)
                    for (int i = 0; i < w * h; ++i)
                        planes[c][i] = smooth ? (i * (37 + 11 * c) + c * 1000) % (max + 1) / (c + 1) / 64 +
                                                    static_cast<int>(rng() % 3)
                                              : static_cast<int>(rng() % static_cast<uint32_t>(max + 1));
                for (int predictor = 1; predictor <= 7; ++predictor) {
                    SCOPED_TRACE(std::to_string(nc) + " components, precision " + std::to_string(precision) +
                                 (smooth ? " smooth" : " spread") + ", predictor " + std::to_string(predictor));
                    const bytes f = lossless_image(w, h, precision, predictor, planes);
                    int32_t r = -1;
                    const JpegTestImage img = decode(f, &r);
                    ASSERT_EQ(r, 0);
                    ASSERT_EQ(img.channels, nc);
                    for (int i = 0; i < w * h; ++i)
                        for (int c = 0; c < nc; ++c) {
                            // Precisions above 8 bits are delivered in pixels16, with the
                            // components interleaved, so sample i of component c is at i * nc + c.
                            const int got = img.wide ? img.pixels16[i * nc + c] : img.pixels[i * nc + c];
                            ASSERT_EQ(got, planes[c][i]) << i << " " << c;
                        }
                }
            }
        }
    }
}

// A one-component scan cut short keeps the rows before the cut and warns once.
TEST(JpegDecoder, LosslessScanCutShortKeepsItsFirstRows) {
    const int w = 200, h = 40;
    std::mt19937 rng(5);
    std::vector<std::vector<int>> plane(1, std::vector<int>(w * h));
    // Random 12-bit samples cost about the same number of bits in every row, so half of the file
    // holds roughly 20 of the 40 rows. The check below stops after 13, well before the cut.
    for (int& v : plane[0]) v = static_cast<int>(rng() % 4096);
    const bytes full = lossless_image(w, h, 12, 1, plane);
    const bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(full.size() / 2));
    int32_t r = -1;
    const JpegTestImage img = decode(cut, &r);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(img.height, h);
    ASSERT_TRUE(img.wide);
    for (int i = 0; i < w * (h / 3); ++i) ASSERT_EQ(img.pixels16[i], plane[0][i]) << i;
    const std::vector<int64_t> warnings = codes(1);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), -2052), 1) << ::testing::PrintToString(warnings);
}

TEST(JpegDecoder, LosslessCategorySixteenInBothForms) {
    // Three 16-bit samples 0, 5, 5 with predictor 1: differences 32768 (category 16), 5 and 0.
    for (bool old_form : {false, true}) {
        SCOPED_TRACE(old_form ? "with 16 bits" : "without bits");
        bytes f = soi();
        // Seventeen 5-bit codes, one for each category from 0 to 16; as the puts below show, the
        // code equals the category.
        append(f, dht_flat(0x00, 5, 17));
        append(f, segment(0xFFC3, {16, 0, 1, 0, 3, 1, 1, 0x11, 0}));
        append(f, segment(0xFFDA, {1, 1, 0x00, 1, 0, 0}));
        bit_writer w;
        // The first sample is predicted as 2^15 = 32768, so the sample 0 has the difference
        // -32768, which equals 32768 modulo 65536. Category 16 stands for this one value and needs
        // no extra bits; the old form writes them all the same. Mistaking one form for the other
        // would shift the codes that follow and spoil the two fives.
        w.put(16, 5);
        if (old_form) w.put(0x8000, 16);
        // The difference 5 has category 3 and the bits 101. The last sample repeats its neighbour,
        // which is category 0 with no bits.
        w.put(3, 5);
        w.put(5, 3);
        w.put(0, 5);
        w.flush();
        append(f, w.out);
        append(f, eoi());
        int32_t r = -1;
        const JpegTestImage img = decode(f, &r);
        ASSERT_EQ(r, 0);
        ASSERT_EQ(img.pixels16.size(), 3u);
        EXPECT_EQ(img.pixels16[0], 0);
        EXPECT_EQ(img.pixels16[1], 5);
        EXPECT_EQ(img.pixels16[2], 5);
    }
}

TEST(JpegDecoder, TruncatedProgressiveFileKeepsItsSizeAndWarns) {
    if (!jpeg_test::tools_present()) GTEST_SKIP() << "cjpeg missing";
    jpeg_test::temp_dir dir;
    ASSERT_TRUE(jpeg_test::run("convert -seed 2 -size 64x48 plasma:fractal -depth 8 " + dir.file("p.ppm")));
    ASSERT_TRUE(jpeg_test::run("cjpeg -progressive -outfile " + dir.file("p.jpg") + " " + dir.file("p.ppm")));
    bytes f = jpeg_test::read_file(dir.file("p.jpg"));
    // Cut inside the entropy-coded data of the second scan.
    size_t sos = 0;
    int seen = 0;
    for (size_t i = 0; i + 3 < f.size() && seen < 2; ++i) {
        if (f[i] == 0xFF && f[i + 1] == 0xDA && ++seen == 2) sos = i;
    }
    ASSERT_NE(sos, 0u);
    // Moves from the end of the scan header to the next marker. An FF followed by 00 is a stuffed
    // data byte and does not end the scan.
    size_t end = sos + 2 + (f[sos + 2] << 8 | f[sos + 3]);
    while (end + 1 < f.size() && !(f[end] == 0xFF && f[end + 1] != 0x00)) ++end;
    // Keeps the header of the second scan and about a quarter of its length, so the first scan
    // stays whole and supplies the size and a coarse image.
    f.resize(sos + 2 + (f[sos + 2] << 8 | f[sos + 3]) + (end - sos) / 4);
    int32_t r = -1;
    const JpegTestImage img = decode(f, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(img.width, 64);
    EXPECT_EQ(img.height, 48);
    const std::vector<int64_t> warnings = codes(1);
    EXPECT_GE(std::count(warnings.begin(), warnings.end(), -2051), 1) << ::testing::PrintToString(warnings);
}

// The first value of the warning -2051 on the stack (-1: none).
int64_t short_row_warned() {
    for (int32_t i = 0, n = KR_err_count_get(); i < n; ++i) {
        int64_t code = 0, row = 0;
        int32_t level = 0;
        KR_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, &row, nullptr, nullptr, 0);
        if (level == 1 && code == -2051) return row;
    }
    return -1;
}

// A lossless scan with restart intervals of a quarter row whose sixth interval (in row 1) lost
// its last bytes: the decoder meets that interval's own restart marker (rightly numbered) inside
// the row, and the marker restarts the register, so that the row ends with bits to spare; the
// frame still warns, at row 1, and the samples equal the sound stream's (differences of zero bits
// read as zeros).
TEST(JpegDecoder, LosslessIntervalEndingBeforeItsMarkerWarns) {
    // The 64 samples make 16 intervals of four, four to a row. Interval 5 covers samples 20 to 23,
    // which is row 1, columns 4 to 7; hence the row expected in the warning.
    constexpr int kWidth = 16, kHeight = 4, kInterval = 4;
    const auto stream = [&](bool cut) {
        bytes f = soi();
        append(f, dht_flat(0x00, 5, 17));
        append(f, segment(0xFFC3, {8, 0, kHeight, 0, kWidth, 1, 1, 0x11, 0}));
        append(f, segment(0xFFDD, {0, kInterval}));
        append(f, segment(0xFFDA, {1, 1, 0x00, 1, 0, 0}));
        const int intervals = kWidth * kHeight / kInterval;
        for (int n = 0; n < intervals; ++n) {
            bit_writer w;
            // The starting prediction for 8 bits is 2^7 = 128, so zero differences give 128
            // throughout, also where a restart resets the prediction. That is why the cut stream
            // can still match the sound one.
            for (int x = 0; x < kInterval; ++x) put_difference(w, 0, 5);  // every sample 128
            w.flush();
            // Four 5-bit codes take 20 bits, or three bytes when flushed. One byte is left, enough
            // for a single whole code.
            if (cut && n == 5) w.out.resize(1);
            append(f, w.out);
            // Restart markers count from 0 to 7 and start over, so interval 5 is followed by RST5.
            // The last interval is followed by EOI instead.
            if (n + 1 < intervals) append(f, {0xFF, static_cast<uint8_t>(0xD0 + n % 8)});
        }
        append(f, eoi());
        return f;
    };
    KR_error_clear();
    int32_t r = -1;
    const JpegTestImage sound = decode(stream(false), &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(short_row_warned(), -1);
    EXPECT_TRUE(codes(1).empty());
    ASSERT_EQ(sound.pixels, std::vector<uint8_t>(kWidth * kHeight, 128));
    // Cleared again so that the checks below see the messages of the second decode alone.
    KR_error_clear();
    const JpegTestImage cut = decode(stream(true), &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(short_row_warned(), 1);
    EXPECT_EQ(cut.pixels, sound.pixels);
}

TEST(JpegDecoder, LosslessPredictorAboveSevenIsOneErrorPerScan) {
    std::vector<std::vector<int>> plane(1, std::vector<int>(16 * 4, 100));
    bytes f = lossless_image(16, 4, 8, 1, plane);
    // With one component, Ss follows the marker and length (4 bytes), the count (1) and the
    // selector and table byte (2), which puts it at offset 7.
    for (size_t i = 0; i + 7 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == 0xDA) f[i + 7] = 8;  // Ss, the predictor
    int32_t r = 0;
    const JpegTestImage img = decode(f, &r);
    // The frame header was sound, so the image keeps its height. The error must be recorded once
    // for the scan and not again for each row or sample.
    EXPECT_EQ(img.height, 4);
    const std::vector<int64_t> errors = codes(0);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), -1005), 1);
}

}  // namespace
