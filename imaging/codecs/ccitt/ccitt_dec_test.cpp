// The decoders on strips libtiff's tools make, compared with the pixels ImageMagick reads from the
// same files; damaged and hostile streams.
#include <gtest/gtest.h>

#include "ccitt.h"
#include "ccitt_testing.h"
#include "runtime/file_testing.h"

using namespace ccitt_testing;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;

namespace {

struct peer_case {
    const char* name;
    const char* tiffcp_compression;  // tiffcp -c
    decoder which;
    uint32_t code;
    const char* fill;  // tiffcp -f
};

class PeerStrips : public ::testing::TestWithParam<peer_case> {};

TEST_P(PeerStrips, DecodeAsImageMagickReads) {
    for (const char* tool : {"tiffcp", "tiffinfo", "pamtotiff", "convert"})
        if (!tool_available(tool)) GTEST_SKIP() << tool << " missing";
    const peer_case& c = GetParam();
    temp_dir dir("ccitt");
    // Widths around byte and code boundaries, one above the 2560 make-up code.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1728, 120}, {37, 19}, {3000, 40}}) {
        const page source = sample_page(w, h, static_cast<uint32_t>(w));
        ASSERT_TRUE(write_pbm(dir.file("s.pbm"), source));
        ASSERT_TRUE(run("pamtotiff -miniswhite " + dir.file("s.pbm") + " > " + dir.file("s.tif")));
        ASSERT_TRUE(run(std::string("tiffcp -r 100000 -f ") + c.fill + " -c " + c.tiffcp_compression + " " +
                        dir.file("s.tif") + " " + dir.file("c.tif")));
        ASSERT_TRUE(run("convert " + dir.file("c.tif") + " " + dir.file("peer.pbm")));
        const page peer = read_pbm(dir.file("peer.pbm"));
        const std::vector<uint8_t> strip = tiff_strip(dir.file("c.tif"));
        ASSERT_FALSE(strip.empty());
        const int32_t fill = std::string(c.fill) == "msb2lsb" ? 1 : 2;
        const decoded d = decode(c.which, strip, w, h, c.code, fill);
        EXPECT_EQ(d.errors, 0) << c.name << " " << w;
        EXPECT_EQ(d.first_error, 0) << c.name << " " << w;
        EXPECT_TRUE(d.pixels == peer) << c.name << " " << w;
        EXPECT_TRUE(peer == source) << c.name << " " << w;
        // A small lent buffer refills many times and gives the same rows.
        EXPECT_TRUE(decode(c.which, strip, w, h, c.code, fill, 1, 0, 3).pixels == peer) << c.name << " " << w;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Libtiff, PeerStrips,
    ::testing::Values(peer_case{"g3_1d", "g3", decoder::mh_1d, CCITT_G3_EOL_ALIGN, "msb2lsb"},
                      peer_case{"g3_1d_fill", "g3:1d:fill", decoder::mh_1d, CCITT_G3_EOL_ALIGN, "msb2lsb"},
                      peer_case{"g3_1d_lsb", "g3", decoder::mh_1d, CCITT_G3_EOL, "lsb2msb"},
                      peer_case{"g3_2d", "g3:2d", decoder::g3_2d, CCITT_G3_2D, "msb2lsb"},
                      peer_case{"g3_2d_fill", "g3:2d:fill", decoder::g3_2d, CCITT_G3_2D_ALIGN, "msb2lsb"},
                      peer_case{"g4", "g4", decoder::g4, CCITT_G4, "msb2lsb"},
                      peer_case{"g4_lsb", "g4", decoder::g4, CCITT_G4, "lsb2msb"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CcittDecode, PbmtoG3LoadsAsItsSource) {
    if (!tool_available("pbmtog3")) GTEST_SKIP();
    temp_dir dir("ccitt");
    const page source = sample_page(1728, 64, 7);
    ASSERT_TRUE(write_pbm(dir.file("s.pbm"), source));
    // Most significant bit first by default, the other order with -reversebits.
    for (const auto& [options, fill] : std::vector<std::pair<std::string, int32_t>>{{"", 1}, {"-reversebits ", 2}}) {
        ASSERT_TRUE(run("pbmtog3 " + options + dir.file("s.pbm") + " > " + dir.file("s.g3")));
        const auto bytes = pxcore_testing::read_file(dir.file("s.g3"));
        const decoded d = decode(decoder::mh_1d, bytes, 1728, 64, CCITT_G3_EOL_ALIGN, fill);
        EXPECT_EQ(d.errors, 0) << options;
        EXPECT_TRUE(d.pixels == source) << options;
    }
}

// IOCA Image Data fields (X'FE92') with other bytes between them, and the same cut further into
// MO:DCA structured fields, decode as the plain strip.
TEST(CcittDecode, FramedInputDecodesAsThePlainStrip) {
    if (!tool_available("tiffcp") || !tool_available("pamtotiff")) GTEST_SKIP();
    temp_dir dir("ccitt");
    const page source = sample_page(300, 60, 5);
    write_pbm(dir.file("s.pbm"), source);
    ASSERT_TRUE(run("pamtotiff -miniswhite " + dir.file("s.pbm") + " > " + dir.file("s.tif")));
    struct strip_case {
        const char* compression;
        decoder which;
    };
    for (const auto& [compression, which] :
         {strip_case{"g4", decoder::g4}, strip_case{"g3", decoder::mh_1d}, strip_case{"g3:2d", decoder::g3_2d}}) {
        ASSERT_TRUE(
            run(std::string("tiffcp -r 1000 -c ") + compression + " " + dir.file("s.tif") + " " + dir.file("c.tif")));
        const auto strip = tiff_strip(dir.file("c.tif"));
        ASSERT_FALSE(strip.empty());
        std::vector<uint8_t> ioca = {0x70, 0x00, 0x91, 0x01, 0xFF};  // segment and content begin
        for (size_t at = 0; at < strip.size();) {
            const size_t n = std::min<size_t>(strip.size() - at, 37 + at % 50);
            ioca.insert(ioca.end(), {0xFE, 0x92, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
            ioca.insert(ioca.end(), strip.begin() + static_cast<long>(at), strip.begin() + static_cast<long>(at + n));
            ioca.insert(ioca.end(), {0x96, 0x01, 0x01});  // a parameter between fields
            at += n;
        }
        ioca.insert(ioca.end(), {0x93, 0x00, 0x71, 0x00});
        std::vector<uint8_t> modca;
        for (size_t at = 0; at < ioca.size();) {
            const size_t n = std::min<size_t>(ioca.size() - at, 61);
            modca.insert(modca.end(), {static_cast<uint8_t>((n + 8) >> 8), static_cast<uint8_t>(n + 8), 0xD3, 0xEE,
                                       0xFB, 0x00, 0x00, 0x00});
            modca.insert(modca.end(), ioca.begin() + static_cast<long>(at), ioca.begin() + static_cast<long>(at + n));
            at += n;
        }
        const page plain = decode(which, strip, 300, 60,
                                  which == decoder::g4      ? CCITT_G4
                                  : which == decoder::g3_2d ? CCITT_G3_2D
                                                            : CCITT_G3_EOL)
                               .pixels;
        EXPECT_TRUE(plain == source) << compression;
        for (const auto& [code, bytes] : {std::pair{CCITT_IOCA, ioca}, std::pair{CCITT_IOCA_MODCA, modca}}) {
            const decoded d = decode(which, bytes, 300, 60, code, 1, 1, 0, 17);
            EXPECT_EQ(d.errors, 0) << compression << " " << code;
            EXPECT_TRUE(d.pixels == source) << compression << " " << code;
        }
    }
}

TEST(CcittDecode, IbmMmrAndUncompressedFramedRows) {
    // EOL 1, white 3 black 5 (1000 0011), EOL 0, then V0 V0: two rows 00011111 (1 black).
    const std::vector<uint8_t> mmr = {0xFE, 0x92, 0x00, 0x05, 0x00, 0x1C, 0x18, 0x00, 0xB0};
    const std::vector<uint8_t> expected = {0, 0, 0, 1, 1, 1, 1, 1};
    const decoded d = decode(decoder::mmr, mmr, 8, 2, CCITT_IOCA);
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(std::vector<uint8_t>(d.pixels.black.begin(), d.pixels.black.begin() + 8), expected);
    EXPECT_EQ(std::vector<uint8_t>(d.pixels.black.begin() + 8, d.pixels.black.end()), expected);
    // More rows than the data holds: -2520 and the missing rows are not filled.
    const decoded short_mmr = decode(decoder::mmr, mmr, 8, 4, CCITT_IOCA);
    EXPECT_GT(short_mmr.errors, 0);
    EXPECT_EQ(short_mmr.first_error, -2520);
    EXPECT_LT(short_mmr.rows_delivered, 4);
    // Uncompressed rows: 1 bits black; cut inside the third row: -2051, the warning, a white row.
    const std::vector<uint8_t> raw = {0xFE, 0x92, 0x00, 0x02, 0x0F, 0xF0};
    const decoded u = decode(decoder::uncompressed, raw, 8, 3, CCITT_IOCA);
    EXPECT_EQ(u.first_error, -2051);
    EXPECT_EQ(u.rows_delivered, 3);
    EXPECT_EQ(u.pixels.black,
              (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Plain codes are not framed data.
    EXPECT_EQ(decode(decoder::mmr, mmr, 8, 2, CCITT_G4).first_error, -3320);
}

// IBM MMR from our encoder cut at points inside its data: the rows before the cut are delivered,
// then -2520 and no more rows (the missing ones are not filled); a cut inside the opening EOL
// and tag bit delivers nothing. Cut within its last bytes, a decode that reports no error has
// delivered every row as the source has it; one whose last row the cut reached says so (-2520)
// rather than counting that row as decoded.
TEST(CcittDecode, IbmMmrCutShort) {
    temp_dir dir("ccitt");
    const page source = sample_page(300, 40, 8);
    encode_call call;
    call.which = encoder::mmr;
    call.code = CCITT_IOCA_MMR;
    const encoded e = encode(source, call, dir.file("m.ioca"));
    ASSERT_EQ(e.errors, 0);
    ASSERT_GT(e.bytes.size(), 100u);
    for (const size_t keep :
         {size_t{26}, size_t{27}, size_t{28}, size_t{60}, e.bytes.size() / 2, e.bytes.size() * 3 / 4}) {
        const std::vector<uint8_t> cut(e.bytes.begin(), e.bytes.begin() + static_cast<long>(keep));
        const decoded d = decode(decoder::mmr, cut, 300, 40, CCITT_IOCA);
        EXPECT_NE(d.errors, 0) << keep;
        EXPECT_TRUE(d.first_error == -2520 || d.first_error == -2051) << keep << " " << d.first_error;
        EXPECT_LT(d.rows_delivered, 40) << keep;
        // Rows before the last one delivered are the source's; the rest were never handed over.
        const int64_t good = std::max<int64_t>(d.rows_delivered - 1, 0);
        EXPECT_TRUE(std::equal(source.black.begin(), source.black.begin() + good * 300, d.pixels.black.begin()))
            << keep;
        EXPECT_TRUE(std::all_of(d.pixels.black.begin() + d.rows_delivered * 300, d.pixels.black.end(), [](uint8_t v) {
            return v == 2;
        })) << keep;
    }
    int reported = 0;
    for (size_t cut = 1; cut <= 40; ++cut) {
        const std::vector<uint8_t> bytes(e.bytes.begin(), e.bytes.end() - static_cast<long>(cut));
        const decoded d = decode(decoder::mmr, bytes, 300, 40, CCITT_IOCA);
        if (d.errors == 0) {
            EXPECT_EQ(d.rows_delivered, 40) << cut;
            EXPECT_TRUE(d.pixels == source) << cut << " bytes cut: a damaged row passed as decoded";
        } else {
            EXPECT_EQ(d.first_error, -2520) << cut;
            ++reported;
        }
    }
    EXPECT_GT(reported, 0);
}

// Uncompressed IOCA rows (1 bits black, (width + 7) / 8 bytes a row) in both fill orders and odd
// widths, through several Image Data fields.
TEST(CcittDecode, UncompressedFramedRows) {
    for (const int64_t w : {1, 37, 1728}) {
        const page source = sample_page(w, 9, static_cast<uint32_t>(w));
        for (const int32_t fill : {1, 2}) {
            std::vector<uint8_t> raw;
            const int64_t stride = (w + 7) / 8;
            for (int64_t y = 0; y < 9; ++y) {
                for (int64_t b = 0; b < stride; ++b) {
                    uint8_t v = 0;
                    for (int k = 0; k < 8 && b * 8 + k < w; ++k)
                        if (source.black[static_cast<size_t>(y * w + b * 8 + k)])
                            v |= static_cast<uint8_t>(fill == 1 ? 0x80 >> k : 1 << k);
                    raw.push_back(v);
                }
            }
            std::vector<uint8_t> ioca = {0x70, 0x00};
            for (size_t at = 0; at < raw.size();) {
                const size_t n = std::min<size_t>(raw.size() - at, 50);
                ioca.insert(ioca.end(), {0xFE, 0x92, 0x00, static_cast<uint8_t>(n)});
                ioca.insert(ioca.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
                at += n;
            }
            const decoded d =
                decode(decoder::uncompressed, ioca, static_cast<uint32_t>(w), 9, CCITT_IOCA, fill, 1, 0, 33);
            EXPECT_EQ(d.errors, 0) << w << " " << fill;
            EXPECT_TRUE(d.pixels == source) << w << " " << fill;
        }
    }
}

TEST(CcittDecode, WhiteZeroBlackZeroIsABlackRow) {
    // Code 2 (rows byte-aligned): white 0 = 00110101, black 0 = 0000110111, then padding.
    const std::vector<uint8_t> data = {0x35, 0x0D, 0xC0};
    const decoded d = decode(decoder::mh_1d, data, 20, 1, CCITT_MH);
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(d.pixels.black, std::vector<uint8_t>(20, 1));
}

TEST(CcittDecode, StrictRowsFailAtAnEol) {
    // Code 3: EOL, a white row of 20 (white 20 = 0001000), three EOLs.
    const std::vector<uint8_t> data = {0x00, 0x11, 0x00, 0x02, 0x00, 0x20, 0x02};
    const decoded lenient = decode(decoder::mh_1d, data, 20, 1, CCITT_G3_EOL);
    EXPECT_EQ(lenient.errors, 0);
    EXPECT_EQ(lenient.first_error, 0);
    EXPECT_EQ(lenient.pixels.black, std::vector<uint8_t>(20, 0));
    // The same data with the strict flag: the leading EOL fails the first row.
    const decoded strict = decode(decoder::mh_1d, data, 20, 1, CCITT_G3_EOL, 1, 1, 0, 65534, 1);
    EXPECT_EQ(strict.first_error, -2650);
}

// Hostile and damaged streams: a warning -2650 with white rows, or an error; never a read past the
// buffer (the harness hands over exact-size copies; ASan watches).
TEST(CcittDecode, HostileStreams) {
    const page good = sample_page(100, 30, 3);
    temp_dir dir("ccitt");
    std::vector<uint8_t> g4;
    if (tool_available("tiffcp") && tool_available("pamtotiff")) {
        write_pbm(dir.file("s.pbm"), good);
        run("pamtotiff -miniswhite " + dir.file("s.pbm") + " > " + dir.file("s.tif"));
        run("tiffcp -r 1000 -c g4 " + dir.file("s.tif") + " " + dir.file("g4.tif"));
        g4 = tiff_strip(dir.file("g4.tif"));
    }
    std::vector<uint8_t> truncated(g4.begin(), g4.begin() + static_cast<long>(g4.size() / 2));
    struct hostile {
        const char* name;
        decoder which;
        uint32_t code;
        std::vector<uint8_t> data;
        uint32_t width, rows;
    };
    const std::vector<hostile> cases = {
        {"empty 1D", decoder::mh_1d, CCITT_G3_EOL, {}, 100, 4},
        {"empty 2D", decoder::g3_2d, CCITT_G3_2D, {}, 100, 4},
        {"empty G4", decoder::g4, CCITT_G4, {}, 100, 4},
        {"zeros G4", decoder::g4, CCITT_G4, std::vector<uint8_t>(64, 0), 100, 4},
        {"ones 1D", decoder::mh_1d, CCITT_G3_EOL, std::vector<uint8_t>(64, 0xFF), 100, 8},
        {"ones G4 (runs past the width)", decoder::g4, CCITT_G4, std::vector<uint8_t>(64, 0xFF), 9, 40},
        {"VL3 storm G4", decoder::g4, CCITT_G4, std::vector<uint8_t>(300, 0x04), 50, 10},
        {"VR3 storm G4", decoder::g4, CCITT_G4, std::vector<uint8_t>(300, 0x06), 50, 10},
        {"pass storm 2D", decoder::g3_2d, CCITT_G3_2D, {0x00, 0x10, 0x11, 0x11, 0x11, 0x11, 0x11}, 50, 10},
        {"long make-up runs 1D", decoder::mh_1d, CCITT_G3_EOL, std::vector<uint8_t>(200, 0x01), 30, 3},
        {"truncated G4", decoder::g4, CCITT_G4, truncated, 100, 30},
        {"one byte G4", decoder::g4, CCITT_G4, {0x80}, 100, 3},
    };
    for (const auto& c : cases) {
        const decoded d = decode(c.which, c.data, c.width, c.rows, c.code);
        if (d.errors == 0) {
            EXPECT_EQ(d.rows_delivered, c.rows) << c.name;  // every row handed over, damaged ones white
        }
        EXPECT_TRUE(d.errors > 0 || d.first_error == 0 || d.first_error == -2650) << c.name << " " << d.first_error;
        for (uint8_t px : d.pixels.black) ASSERT_LE(px, 1) << c.name;  // no row left out
    }
    // The truncated strip keeps its first rows and ends with the warning and white rows.
    if (!truncated.empty()) {
        const decoded d = decode(decoder::g4, truncated, 100, 30, CCITT_G4);
        EXPECT_EQ(d.errors, 0);
        EXPECT_EQ(d.first_error, -2650);
        EXPECT_TRUE(std::equal(good.black.begin(), good.black.begin() + 100 * 5, d.pixels.black.begin()));
        EXPECT_TRUE(std::all_of(d.pixels.black.end() - 100, d.pixels.black.end(), [](uint8_t v) { return v == 0; }));
    }
    // A code the entry point does not take.
    EXPECT_EQ(decode(decoder::g4, {0x80}, 10, 1, CCITT_G3_EOL).first_error, -3320);
    EXPECT_EQ(decode(decoder::mh_1d, {0x80}, 10, 1, CCITT_G4).first_error, -3320);
}

// The row count is the last call's: a call refused before its first row does not report the rows
// of the call before (a reader warns with whatever the count says).
TEST(CcittDecode, ShortRowCountIsTheLastCalls) {
    decode(decoder::g4, std::vector<uint8_t>(300, 0x06), 50, 10, CCITT_G4);  // VR3 past the width
    ASSERT_GT(CCITT_short_rows_get(), 0u);
    EXPECT_EQ(decode(decoder::g4, {0x80}, 10, 1, CCITT_G3_EOL).first_error, -3320);
    EXPECT_EQ(CCITT_short_rows_get(), 0u);
    decode(decoder::mh_1d, std::vector<uint8_t>(200, 0x01), 30, 3, CCITT_G3_EOL);  // make-up runs past it
    ASSERT_GT(CCITT_short_rows_get(), 0u);
    EXPECT_EQ(decode(decoder::g3_2d, {0x80}, 0, 1, CCITT_G3_2D).first_error, -3320);
    EXPECT_EQ(CCITT_short_rows_get(), 0u);
}

}  // namespace
