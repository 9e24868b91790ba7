// The encoders on real pages saved through the save road: what they write decodes through our
// decoders to the same pixels and, for Group 3 and Group 4 data, fax2tiff wraps it into a TIFF
// that tiffcmp -t finds equal to the source; IOCA and MO:DCA framed output; refused sizes and
// failed writes.
#include <gtest/gtest.h>

#include <algorithm>

#include "ccitt.h"
#include "ccitt_testing.h"
#include "io/io_context.h"
#include "model/page_attributes.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

using namespace ccitt_testing;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;

namespace {

page filled(int64_t w, int64_t h, uint8_t (*black)(int64_t x, int64_t y)) {
    page p{w, h, std::vector<uint8_t>(static_cast<size_t>(w * h))};
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) p.black[static_cast<size_t>(y * w + x)] = black(x, y);
    return p;
}

struct named_page {
    const char* name;
    page p;
};

// Widths around byte and code boundaries; runs past the make-up codes (5200 takes two 2560 codes);
// uniform pages and single-pixel runs that change on every row.
std::vector<named_page> pages() {
    return {
        {"sample 1728", sample_page(1728, 40, 1)},
        {"sample 37", sample_page(37, 13, 2)},
        {"sample 3001", sample_page(3001, 6, 3)},
        {"width 1", filled(1, 9, [](int64_t, int64_t y) -> uint8_t { return y % 3 == 1; })},
        {"all white 77", filled(77, 3, [](int64_t, int64_t) -> uint8_t { return 0; })},
        {"all black 77", filled(77, 3, [](int64_t, int64_t) -> uint8_t { return 1; })},
        {"alternating 61", filled(61, 6, [](int64_t x, int64_t y) -> uint8_t { return (x + y) & 1; })},
        {"long runs 5200", filled(5200, 3, [](int64_t x, int64_t y) -> uint8_t { return y == 1 && x < 5200; })},
    };
}

struct codec_case {
    const char* name;
    encode_call call;
    decoder which;
    uint32_t decode_code;  // the plain code for our decoder (framed input for IBM MMR)
    const char* fax2tiff;  // input options; null: no peer reads this form
};

encode_call call_of(encoder which, uint32_t code, int32_t k = 2, int32_t no_eol_after_last = 0) {
    encode_call c;
    c.which = which;
    c.code = code;
    c.k_factor = k;
    c.no_eol_after_last = no_eol_after_last;
    return c;
}

const std::vector<codec_case>& codec_cases() {
    static const std::vector<codec_case> cases = {
        {"MH", call_of(encoder::e_1d, CCITT_MH), decoder::mh_1d, CCITT_MH, nullptr},
        {"G3 1D", call_of(encoder::e_1d, CCITT_G3_EOL), decoder::mh_1d, CCITT_G3_EOL, "-3 -1"},
        {"G3 1D aligned", call_of(encoder::e_1d, CCITT_G3_EOL_ALIGN, 2, 1), decoder::mh_1d, CCITT_G3_EOL_ALIGN,
         "-3 -1 -A"},
        {"G3 2D K 2", call_of(encoder::e_2d, CCITT_G3_2D), decoder::g3_2d, CCITT_G3_2D, "-3 -2"},
        {"G3 2D aligned K 4", call_of(encoder::e_2d, CCITT_G3_2D_ALIGN, 4), decoder::g3_2d, CCITT_G3_2D_ALIGN,
         "-3 -2 -A"},
        {"G3 2D K 0", call_of(encoder::e_2d, CCITT_G3_2D, 0), decoder::g3_2d, CCITT_G3_2D, "-3 -2"},
        {"G4", call_of(encoder::g4, CCITT_G4), decoder::g4, CCITT_G4, "-4"},
        {"IBM MMR", call_of(encoder::mmr, CCITT_IOCA_MMR), decoder::mmr, CCITT_IOCA, nullptr},
    };
    return cases;
}

// The Image Data fields of IOCA content, joined: the plain compressed stream.
std::vector<uint8_t> image_data_of(const std::vector<uint8_t>& ioca) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at + 4 <= ioca.size();) {
        if (ioca[at] == 0xFE && ioca[at + 1] == 0x92) {
            const size_t n = static_cast<size_t>(ioca[at + 2] << 8 | ioca[at + 3]);
            if (at + 4 + n > ioca.size()) return {};
            out.insert(out.end(), ioca.begin() + static_cast<long>(at + 4),
                       ioca.begin() + static_cast<long>(at + 4 + n));
            at += 4 + n;
        } else {
            ++at;
        }
    }
    return out;
}

// Encoders x fill orders x pages: our decoders read back the page; fax2tiff (where it reads the
// form) wraps the data into a TIFF that holds the source page.
TEST(CcittEncode, RoundTripsThroughOurDecodersAndFax2tiff) {
    const bool peers = tool_available("fax2tiff") && tool_available("tiffcmp") && tool_available("pamtotiff");
    temp_dir dir("ccitt");
    for (const named_page& np : pages()) {
        const page& source = np.p;
        const std::string source_tif = dir.file("s.tif");
        if (peers) {
            ASSERT_TRUE(write_pbm(dir.file("s.pbm"), source));
            ASSERT_TRUE(run("pamtotiff -miniswhite " + dir.file("s.pbm") + " > " + source_tif));
        }
        for (const codec_case& c : codec_cases()) {
            // Fill order 0 writes as 1 does; the decoders read anything but 1 least significant bit first.
            for (const int32_t fill : {0, 1, 2}) {
                encode_call call = c.call;
                call.fill_order = fill;
                const std::string what = std::string(np.name) + " / " + c.name + " / fill " + std::to_string(fill);
                const encoded e = encode(source, call, dir.file("out.raw"));
                ASSERT_EQ(e.errors, 0) << what;
                ASSERT_FALSE(e.bytes.empty()) << what;
                const int32_t read_fill = fill == CCITT_FILL_LSB ? 2 : 1;
                const decoded d = decode(c.which, e.bytes, static_cast<uint32_t>(source.width),
                                         static_cast<uint32_t>(source.height), c.decode_code, read_fill);
                EXPECT_EQ(d.errors, 0) << what;
                EXPECT_EQ(d.first_error, 0) << what;
                EXPECT_TRUE(d.pixels == source) << what;
                if (!peers || !c.fax2tiff || fill == 0) continue;
                const std::string wrapped = dir.file("w.tif");
                ASSERT_TRUE(run(std::string("fax2tiff -z ") + c.fax2tiff + (fill == 2 ? " -L" : " -M") + " -X " +
                                std::to_string(source.width) + " -o " + wrapped + " " + dir.file("out.raw")))
                    << what;
                EXPECT_TRUE(tiff_holds(wrapped, source_tif)) << what;
            }
        }
    }
}

// The same rows also code with 1 bits black (white-as-one 0), and from a row other than the first.
TEST(CcittEncode, ColourMappingAndFirstRow) {
    temp_dir dir("ccitt");
    const page source = sample_page(203, 30, 9);
    for (const codec_case& c : codec_cases()) {
        encode_call call = c.call;
        call.white_is_one = 0;
        const encoded e = encode(source, call, dir.file("out.raw"));
        ASSERT_EQ(e.errors, 0) << c.name;
        EXPECT_TRUE(decode(c.which, e.bytes, 203, 30, c.decode_code).pixels == source) << c.name;
        // Rows 10 to 29 only.
        call.white_is_one = 1;
        call.first_row = 10;
        call.rows = 20;
        const encoded part = encode(source, call, dir.file("part.raw"));
        ASSERT_EQ(part.errors, 0) << c.name;
        const page tail{203, 20, std::vector<uint8_t>(source.black.begin() + 203 * 10, source.black.end())};
        EXPECT_TRUE(decode(c.which, part.bytes, 203, 20, c.decode_code).pixels == tail) << c.name;
    }
}

// Framed output (IOCA; MO:DCA around it) decodes through the framed-input decoders to the pixels
// of the plain strip; its structure holds: the header parameters once, one Image Data field of at
// most 8153 bytes a block, and with MO:DCA structured fields whose lengths cover the whole output.
TEST(CcittEncode, FramedOutputDecodesAsThePlainStrip) {
    temp_dir dir("ccitt");
    // Single-pixel runs shifting on every row: several 8153-byte blocks in every compression.
    const page big = filled(1728, 120, [](int64_t x, int64_t y) -> uint8_t { return (x + y) % 2; });
    const page small = sample_page(45, 11, 4);
    struct framed_case {
        encoder which;
        uint32_t code;
        decoder reader;
        uint8_t compression;
    };
    const std::vector<framed_case> cases = {
        {encoder::e_1d, CCITT_IOCA_MH, decoder::mh_1d, 0x80}, {encoder::g4, CCITT_IOCA_G4, decoder::g4, 0x82},
        {encoder::mmr, CCITT_IOCA_MMR, decoder::mmr, 0x01},   {encoder::e_1d, CCITT_MODCA_MH, decoder::mh_1d, 0x80},
        {encoder::g4, CCITT_MODCA_G4, decoder::g4, 0x82},     {encoder::mmr, CCITT_MODCA_MMR, decoder::mmr, 0x01},
    };
    for (const page* p : {&small, &big}) {
        for (const framed_case& c : cases) {
            for (const int32_t fill : {1, 2}) {
                const std::string what =
                    std::to_string(p->width) + " code " + std::to_string(c.code) + " fill " + std::to_string(fill);
                encode_call call = call_of(c.which, c.code);
                call.fill_order = fill;
                // 200 dpi: 2000 per ten inches.
                const encoded e = encode(*p, call, dir.file("out.ioca"), 200, 200, 3);
                ASSERT_EQ(e.errors, 0) << what;
                const bool modca = c.code >= 110;
                const decoded d =
                    decode(c.reader, e.bytes, static_cast<uint32_t>(p->width), static_cast<uint32_t>(p->height),
                           modca ? CCITT_IOCA_MODCA : CCITT_IOCA, fill, 1, 0, 1000);
                EXPECT_EQ(d.errors, 0) << what;
                EXPECT_TRUE(d.pixels == *p) << what;

                // Undo the structured fields: each is an 8-byte introducer (its length counting
                // itself, X'D3EEFB') and its data; together they are the whole output.
                std::vector<uint8_t> ioca;
                size_t fields = 0;
                if (modca) {
                    size_t at = 0;
                    while (at + 8 <= e.bytes.size()) {
                        const size_t length = static_cast<size_t>(e.bytes[at] << 8 | e.bytes[at + 1]);
                        ASSERT_GE(length, 8u) << what;
                        ASSERT_LE(length, 8192u) << what;
                        ASSERT_LE(at + length, e.bytes.size()) << what;
                        EXPECT_TRUE(e.bytes[at + 2] == 0xD3 && e.bytes[at + 3] == 0xEE && e.bytes[at + 4] == 0xFB)
                            << what;
                        ioca.insert(ioca.end(), e.bytes.begin() + static_cast<long>(at + 8),
                                    e.bytes.begin() + static_cast<long>(at + length));
                        at += length;
                        ++fields;
                    }
                    EXPECT_EQ(at, e.bytes.size()) << what;
                } else {
                    ioca = e.bytes;
                }
                const std::vector<uint8_t> begin = {0x70,
                                                    0x00,
                                                    0x91,
                                                    0x01,
                                                    0xFF,
                                                    0x94,
                                                    0x09,
                                                    0x00,
                                                    0x07,
                                                    0xD0,
                                                    0x07,
                                                    0xD0,
                                                    static_cast<uint8_t>(p->width >> 8),
                                                    static_cast<uint8_t>(p->width),
                                                    static_cast<uint8_t>(p->height >> 8),
                                                    static_cast<uint8_t>(p->height),
                                                    0x95,
                                                    0x02,
                                                    c.compression,
                                                    0x01,
                                                    0x96,
                                                    0x01,
                                                    0x01,
                                                    0xFE,
                                                    0x92};
                ASSERT_GT(ioca.size(), begin.size() + 4) << what;
                EXPECT_TRUE(std::equal(begin.begin(), begin.end(), ioca.begin())) << what;
                EXPECT_TRUE(
                    std::equal(ioca.end() - 4, ioca.end(), std::vector<uint8_t>{0x93, 0x00, 0x71, 0x00}.begin()))
                    << what;
                // Image Data fields back to back after the parameters: one a block.
                size_t blocks = 0;
                size_t at = begin.size() - 2;
                while (at + 4 <= ioca.size() && ioca[at] == 0xFE && ioca[at + 1] == 0x92) {
                    const size_t n = static_cast<size_t>(ioca[at + 2] << 8 | ioca[at + 3]);
                    EXPECT_LE(n, 8153u) << what;
                    at += 4 + n;
                    ++blocks;
                }
                EXPECT_EQ(at + 4, ioca.size()) << what;
                if (p == &big) {
                    EXPECT_GE(blocks, 3u) << what;
                }
                if (modca) {
                    EXPECT_EQ(fields, blocks) << what;
                }

                // The joined fields are the plain stream: a peer reads the Group 4 ones.
                if (c.which == encoder::g4 && tool_available("fax2tiff") && tool_available("pamtotiff") &&
                    tool_available("tiffcmp")) {
                    const auto plain = image_data_of(ioca);
                    pxcore_testing::write_file(dir.file("g4.raw"), plain.data(), plain.size());
                    write_pbm(dir.file("p.pbm"), *p);
                    ASSERT_TRUE(run("pamtotiff -miniswhite " + dir.file("p.pbm") + " > " + dir.file("p.tif")));
                    ASSERT_TRUE(run(std::string("fax2tiff -z -4 ") + (fill == 2 ? "-L" : "-M") + " -X " +
                                    std::to_string(p->width) + " -o " + dir.file("w.tif") + " " + dir.file("g4.raw")));
                    EXPECT_TRUE(tiff_holds(dir.file("w.tif"), dir.file("p.tif"))) << what;
                }
            }
        }
    }
}

struct resolution_source {
    PXResolution r;
};

int32_t resolution_cb(void* user, int32_t number, void* out) {
    if (number != PX_PAGE_ATTR_RESOLUTION) return 0;
    *static_cast<PXResolution*>(out) = static_cast<resolution_source*>(user)->r;
    return 1;
}

TEST(CcittEncode, IocaResolutionConversion) {
    struct row {
        PXResolution r;
        int32_t status;  // 0, or the refusal
        uint16_t x, y;
        uint8_t unit;
    };
    const std::vector<row> rows = {
        {{300, 1, 200, 1, 3}, 0, 3000, 2000, 0},      // per inch: per ten inches
        {{11811, 1, 11811, 1, 2}, 0, 1181, 1181, 1},  // per metre: per ten centimetres, rounded
        {{236, 2, 119, 1, 4}, 0, 1180, 1190, 1},      // per centimetre, with a denominator
        {{2000, 0, 2000, 1, 5}, 0, 2000, 2000, 0},    // a denominator of 0 counts as 1
        {{7, 3, 3, 1, 6}, 0, 2, 3, 1},                // 2.33 rounds down
        {{72, 1, 72, 1, 1}, 0, 72, 72, 2},            // no unit
        {{0, 1, 0, 1, 2}, 0, 0, 0, 1},                // no resolution at all
        {{6554, 1, 300, 1, 3}, -3320, 0, 0, 0},       // 65540: does not fit 16 bits, not cut
        {{300, 1, -5, 1, 3}, -3320, 0, 0, 0},
    };
    for (const row& r : rows) {
        IO_context_scope io;
        resolution_source source{r.r};
        io->attribute_get_cb = resolution_cb;
        io->attribute_get_user = &source;
        uint16_t x = 0, y = 0;
        uint8_t unit = 9;
        KR_err_stack_clear();
        const int32_t errors = IOCA_resolution_get(io.get(), &x, &y, &unit);
        if (r.status == 0) {
            EXPECT_EQ(errors, 0) << r.r.x_numerator;
            EXPECT_EQ(x, r.x) << r.r.x_numerator;
            EXPECT_EQ(y, r.y) << r.r.x_numerator;
            EXPECT_EQ(unit, r.unit) << r.r.x_numerator;
        } else {
            EXPECT_NE(errors, 0) << r.r.x_numerator;
            int64_t code = 0;
            KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0);
            EXPECT_EQ(code, r.status);
            EXPECT_EQ(unit, 9);  // nothing stored
        }
    }
    KR_err_stack_clear();
}

// Sizes and resolutions the IOCA header cannot hold, codes an encoder does not take, and an encode
// that takes no row: errors, and no file that passes for the image.
TEST(CcittEncode, RefusedCallsWriteNothing) {
    temp_dir dir("ccitt");
    struct refusal {
        const char* name;
        page p;
        encode_call call;
        uint32_t dpi;
        int64_t record;
    };
    encode_call past_end = call_of(encoder::g4, CCITT_G4);
    past_end.first_row = 50;
    encode_call mmr_past_end = call_of(encoder::mmr, CCITT_IOCA_MMR);
    mmr_past_end.first_row = 50;
    const std::vector<refusal> cases = {
        {"IOCA width 65536", sample_page(65536, 2, 1), call_of(encoder::g4, CCITT_IOCA_G4), 300, -3320},
        {"MO:DCA resolution 7000 dpi", sample_page(40, 4, 1), call_of(encoder::mmr, CCITT_MODCA_MMR), 7000, -3320},
        {"G4 code for 2D", sample_page(40, 4, 1), call_of(encoder::e_2d, CCITT_G4), 300, -3320},
        {"2D code for G4", sample_page(40, 4, 1), call_of(encoder::g4, CCITT_G3_2D), 300, -3320},
        {"G4 code for MMR", sample_page(40, 4, 1), call_of(encoder::mmr, CCITT_IOCA_G4), 300, -3320},
        {"G4 past the last row", sample_page(40, 4, 1), past_end, 300, -2071},
        {"MMR past the last row", sample_page(40, 4, 1), mmr_past_end, 300, -2071},
    };
    for (const refusal& c : cases) {
        const encoded e = encode(c.p, c.call, dir.file("out.raw"), c.dpi, c.dpi, 3);
        EXPECT_NE(e.errors, 0) << c.name;
        EXPECT_TRUE(e.bytes.empty()) << c.name;  // a failed save leaves no file
        EXPECT_NE(std::find(e.records.begin(), e.records.end(), c.record), e.records.end()) << c.name;
    }
}

// Output that cannot be written is an error, never a success: the first IOCA header cut short
// is -2072, a data block cut short -2071.
TEST(CcittEncode, ShortWritesAreErrors) {
    temp_dir dir("ccitt");
    const page p = filled(1728, 60, [](int64_t x, int64_t y) -> uint8_t { return (x + y) % 2; });
    struct short_case {
        const char* name;
        encode_call call;
        int64_t capacity;
        int64_t record;
    };
    const std::vector<short_case> cases = {
        {"IOCA header", call_of(encoder::g4, CCITT_IOCA_G4), 12, -2072},
        {"MO:DCA header", call_of(encoder::mmr, CCITT_MODCA_MMR), 30, -2072},
        {"IOCA data block", call_of(encoder::e_1d, CCITT_IOCA_MH), 9000, -2071},
        {"plain G4", call_of(encoder::g4, CCITT_G4), 1000, -2071},
        {"plain G3", call_of(encoder::e_1d, CCITT_G3_EOL), 1000, -2071},
    };
    for (const short_case& c : cases) {
        const encoded e = encode(p, c.call, "", 0, 0, 0, c.capacity);
        EXPECT_NE(e.errors, 0) << c.name;
        EXPECT_NE(std::find(e.records.begin(), e.records.end(), c.record), e.records.end()) << c.name;
    }
}

// IBM MMR differs from Group 4 only in its start: a page whose first row is white codes that row
// one-dimensionally between two EOL codes (13 + 17 + 13 bits at width 1728) where Group 4 codes V0
// (a single 1 bit); every further row is the same two-dimensional coding. Swapping that start
// makes a Group 4 stream a peer reads: its first rows must be the page (the closing EOL codes of
// IBM MMR read as a few more rows, cut off here).
TEST(CcittEncode, IbmMmrRowsReadByAGroup4Peer) {
    if (!tool_available("fax2tiff") || !tool_available("convert")) GTEST_SKIP();
    temp_dir dir("ccitt");
    page p = sample_page(1728, 40, 11);
    std::fill(p.black.begin(), p.black.begin() + 1728, 0);
    for (const int32_t fill : {1, 2}) {
        encode_call call = call_of(encoder::mmr, CCITT_IOCA_MMR);
        call.fill_order = fill;
        const encoded e = encode(p, call, dir.file("o.ioca"));
        ASSERT_EQ(e.errors, 0);
        std::vector<uint8_t> mmr = image_data_of(e.bytes);
        if (fill == 2) {
            for (auto& b : mmr) {
                uint8_t r = 0;
                for (int k = 0; k < 8; ++k) r = static_cast<uint8_t>(r << 1 | ((b >> k) & 1));
                b = r;
            }
        }
        std::vector<uint8_t> g4;
        uint32_t acc = 1;  // V0
        int bits = 1;
        for (size_t bit = 13 + 17 + 13; bit < mmr.size() * 8; ++bit) {
            acc = (acc << 1) | ((mmr[bit / 8] >> (7 - bit % 8)) & 1);
            if (++bits == 8) {
                g4.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                bits = 0;
            }
        }
        if (bits) g4.push_back(static_cast<uint8_t>(acc << (8 - bits)));
        pxcore_testing::write_file(dir.file("g4.raw"), g4.data(), g4.size());
        ASSERT_TRUE(run("fax2tiff -z -4 -M -X 1728 -o " + dir.file("w.tif") + " " + dir.file("g4.raw")));
        ASSERT_TRUE(run("convert " + dir.file("w.tif") + " -crop 1728x40+0+0 +repage " + dir.file("w.pbm")));
        EXPECT_TRUE(read_pbm(dir.file("w.pbm")) == p) << "fill " << fill;
    }
}

}  // namespace
