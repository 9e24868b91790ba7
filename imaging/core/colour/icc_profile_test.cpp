// ICC profile reader and writer and the tag-type codecs.
#include "icc_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "colour_testing.h"
#include "icc_testing.h"
#include "icc_tag_codecs.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_memm.h"

namespace {

using colour_test::last_error;
using namespace icc_test;

struct tag_span {
    uint32_t signature, offset, size;
};

std::vector<tag_span> table_of(const std::vector<uint8_t>& b) {
    std::vector<tag_span> out;
    const uint32_t n = load_be32(b.data() + 128);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = b.data() + 132 + 12 * i;
        out.push_back({load_be32(e), load_be32(e + 4), load_be32(e + 8)});
    }
    return out;
}

// Version-2 profiles from Debian (matrix/TRC, grey, Lab tables, CMYK with mft2 and mft1 tables):
// every tag is written back with the bytes it was read from (the reserved bytes and a lut's pad
// byte become zero, trailing padding inside a tag is not kept), in source order, each at a multiple
// of 4; tags without a codec are dropped; the header is kept but for its size and bytes 84-127;
// and a second parse and write gives the same bytes.
TEST(IccProfile, DebianVersionTwoProfilesRoundTrip) {
    // Every version-2 profile of icc-profiles-free and of libgs-common's Ghostscript set.
    std::vector<std::string> files;
    for (const char* folder : {"/usr/share/color/icc", "/usr/share/color/icc/ghostscript"}) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".icc" || ext == ".ICM")) files.push_back(e.path().string());
        }
    }
    ASSERT_GE(files.size(), 20u) << "install icc-profiles-free and libgs-common";
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const std::vector<uint8_t> bytes = read_bytes(f);
        ASSERT_GE(bytes.size(), 132u) << "install icc-profiles-free and libgs-common";
        if (bytes[8] != 2) continue;  // version-4 profiles are not read
        parsed a(bytes);
        ASSERT_EQ(a.rc, 0);
        EXPECT_EQ(icc_profile_is_valid(&a.p), 1);
        const std::vector<uint8_t> once = serialize(a.p);
        ASSERT_GE(once.size(), 132u);
        EXPECT_EQ(load_be32(once.data()), once.size());
        EXPECT_TRUE(std::equal(bytes.begin() + 4, bytes.begin() + 84, once.begin() + 4));
        EXPECT_TRUE(std::all_of(once.begin() + 84, once.begin() + 128, [](uint8_t v) { return v == 0; }));

        const std::vector<tag_span> in = table_of(bytes), out = table_of(once);
        size_t k = 0;
        for (const tag_span& t : in) {
            if (!icc_tag_codec_find(t.signature)) continue;
            ASSERT_LT(k, out.size());
            const tag_span& w = out[k++];
            EXPECT_EQ(w.signature, t.signature);
            EXPECT_EQ(w.offset % 4, 0u);
            ASSERT_GE(w.size, 12u);
            const uint8_t* src = bytes.data() + t.offset;
            const uint8_t* dst = once.data() + w.offset;
            const uint32_t type = load_be32(src);
            const bool lut = type == icc_sig_of("mft1") || type == icc_sig_of("mft2");
            uint32_t same = w.size;
            if (w.size > t.size) {
                // A description too short for its Macintosh part (LStar-RGB.icc) is written with
                // that part in full and zero: the texts before it are kept.
                ASSERT_EQ(type, icc_sig_of("desc"));
                const uint32_t ascii = load_be32(src + 8);
                same = 8 + 4 + ascii + 8 + 2 * load_be32(src + 16 + ascii);
                ASSERT_LE(same, t.size);
            }
            EXPECT_EQ(load_be32(dst), type);
            EXPECT_EQ(load_be32(dst + 4), 0u);
            for (uint32_t i = 8; i < same; ++i) {
                if (lut && i == 11) continue;  // pad byte
                if (dst[i] != src[i]) {
                    ADD_FAILURE() << std::hex << t.signature << " differs at " << std::dec << i;
                    break;
                }
            }
            if (w.size <= t.size) {
                EXPECT_TRUE(std::all_of(bytes.begin() + t.offset + w.size, bytes.begin() + t.offset + t.size,
                                        [](uint8_t v) { return v == 0; }))
                    << std::hex << t.signature;
            }
        }
        EXPECT_EQ(k, out.size());

        parsed b(once);
        ASSERT_EQ(b.rc, 0);
        EXPECT_EQ(serialize(b.p), once);
    }
}

// Profile bytes that stop early or lie about their tag table.
TEST(IccProfile, HeaderAndTableLimits) {
    const std::vector<uint8_t> header = builder().bytes();
    ASSERT_EQ(header.size(), 128u);
    struct row {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t rc;
        const char* text;  // of the last record, or null for none
        uint32_t tags;
    };
    std::vector<uint8_t> b127(header.begin(), header.end() - 1);
    std::vector<uint8_t> b131 = header;
    b131.resize(131, 0);
    std::vector<uint8_t> zero_count = header;
    put32(zero_count, 0);
    std::vector<uint8_t> too_many = header;
    put32(too_many, 10001);
    std::vector<uint8_t> short_table = header;
    put32(short_table, 2);
    short_table.resize(short_table.size() + 20, 0);
    const std::vector<row> rows = {
        {"127 bytes", b127, -1, "Can not read color profile header", 0},
        {"128 bytes", header, 0, nullptr, 0},
        {"131 bytes", b131, 0, nullptr, 0},
        {"132 bytes with no tags", zero_count, -1, "Invalid color profile tag table", 0},
        {"10001 tags", too_many, -1, "Invalid color profile tag table", 0},
        {"table cut short", short_table, -1, "Can not read color profile tag table", 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        KR_error_clear();
        parsed p(r.bytes);
        EXPECT_EQ(p.rc, r.rc);
        EXPECT_EQ(p.p.tag_count, r.tags);
        if (r.text) {
            EXPECT_EQ(last_error().text, r.text);
        } else {
            EXPECT_EQ(KR_err_count_get(), 0);
        }
        if (r.rc == 0) {
            const std::vector<uint8_t> out = serialize(p.p);
            ASSERT_EQ(out.size(), 132u);
            EXPECT_EQ(load_be32(out.data()), 132u);
            EXPECT_EQ(load_be32(out.data() + 128), 0u);
        }
    }
    EXPECT_EQ(icc_profile_size_check(nullptr, 127), 0);
    EXPECT_EQ(icc_profile_size_check(nullptr, 128), 1);

    // 10000 tags are accepted when the bytes hold them (each an unknown signature: no data).
    std::vector<uint8_t> many = header;
    put32(many, 10000);
    for (int i = 0; i < 10000; ++i) {
        put32(many, icc_sig_of("zzzz"));
        put32(many, 0);
        put32(many, 8);
    }
    parsed m(many);
    EXPECT_EQ(m.rc, 0);
    EXPECT_EQ(m.p.tag_count, 10000u);
}

// A tag reaching past the end stops the table with a warning; earlier tags are kept, later ones are
// absent, tags without a codec are dropped when written, and a block two tags share is written twice.
TEST(IccProfile, TagTableEntries) {
    builder b;
    b.add("wtpt", xyz_tag(0.9642, 1.0, 0.8249)).add("zzzz", tag("text", {'x', 0})).add("desc", desc_tag("one"));
    std::vector<uint8_t> bytes = b.bytes();
    // Point rXYZ and gXYZ at the wtpt block (shared), then a tag past the end.
    {
        builder shared;
        shared.add("wtpt", xyz_tag(0.5, 0.25, 0.125)).add("rXYZ", {}).add("gXYZ", {}).add("bXYZ", {});
        std::vector<uint8_t> sb = shared.bytes();
        const uint32_t off = load_be32(sb.data() + 132 + 4), size = load_be32(sb.data() + 132 + 8);
        for (int i = 1; i <= 2; ++i) {
            store_be32(sb.data() + 132 + 12 * i + 4, off);
            store_be32(sb.data() + 132 + 12 * i + 8, size);
        }
        store_be32(sb.data() + 132 + 36 + 4, static_cast<uint32_t>(sb.size()) - 4);
        store_be32(sb.data() + 132 + 36 + 8, 20);
        KR_error_clear();
        parsed p(sb);
        EXPECT_EQ(p.rc, 0);
        EXPECT_EQ(last_error().text, "Can not read color profile tag table");
        EXPECT_EQ(KR_error_check(), 0);  // a warning only
        EXPECT_NE(p.p.tags[1].data, nullptr);
        EXPECT_NE(p.p.tags[2].data, nullptr);
        EXPECT_EQ(p.p.tags[3].data, nullptr);
        EXPECT_EQ(p.p.tags[3].size, 0u);
        const std::vector<uint8_t> out = serialize(p.p);
        ASSERT_EQ(load_be32(out.data() + 128), 3u);  // wtpt, rXYZ, gXYZ: three copies
        EXPECT_NE(load_be32(out.data() + 132 + 4), load_be32(out.data() + 144 + 4));
    }
    parsed p(bytes);
    ASSERT_EQ(p.rc, 0);
    ASSERT_EQ(p.p.tag_count, 3u);
    EXPECT_EQ(p.p.tags[1].data, nullptr);
    EXPECT_EQ(p.p.tags[1].size, 0u);
    const std::vector<uint8_t> out = serialize(p.p);
    EXPECT_EQ(load_be32(out.data() + 128), 2u);
    EXPECT_EQ(load_be32(out.data() + 132), icc_sig_of("wtpt"));
    EXPECT_EQ(load_be32(out.data() + 144), icc_sig_of("desc"));
}

// One tag's bytes through its codec: what is decoded, what is written back, what is refused.
TEST(IccProfile, TagCodecs) {
    struct row {
        const char* what;
        const char* sig;
        std::vector<uint8_t> data;
        int32_t rc;                    // decoder result
        const char* text;              // of the last record, or null
        std::vector<uint8_t> written;  // expected encoder output (empty: same as data with zero reserved)
    };
    std::vector<uint8_t> xyz20 = xyz_tag(0.5, 1, 1.5);
    std::vector<uint8_t> xyz26 = xyz20;
    xyz26.resize(26, 0);
    const std::vector<uint8_t> text_no_zero = tag("text", {'a', 'b', 'c', 'd'});
    const std::vector<uint8_t> text_abc = tag("text", {'a', 'b', 'c', 0, 'x', 'y'});
    const std::vector<uint8_t> cprt_typed = tag("cprt", {'(', 'c', ')', 0});
    std::vector<uint8_t> mluc_body;
    put32(mluc_body, 0);
    put32(mluc_body, 12);
    const std::vector<row> rows = {
        {"gamma 02 33", "rTRC", gamma_tag(2, 0x33), 0, nullptr, {}},
        {"XYZ of 20 bytes", "wtpt", xyz20, 0, nullptr, {}},
        {"XYZ of 26 bytes",
         "wtpt",
         xyz26,
         -1,
         "Unexpected end of data while reading tag:77747074h, type:icXYZArray",
         {}},
        {"text without a zero byte", "cprt", text_no_zero, 0, nullptr, {}},
        {"text up to its zero byte", "cprt", text_abc, 0, nullptr, tag("text", {'a', 'b', 'c', 0})},
        {"cprt typed cprt", "cprt", cprt_typed, 0, nullptr, tag("text", {'(', 'c', ')', 0})},
        {"empty text",
         "cprt",
         tag("text", {}),
         -4750,
         "Unexpected end of data while reading tag:63707274h, type:icText",
         {}},
        {"version-4 desc",
         "desc",
         tag("mluc", mluc_body),
         -4750,
         "Unexpected Sig 6D6C7563h detected while reading tag 64657363h",
         {}},
        {"reserved bytes not kept", "wtpt", tag("XYZ ", std::vector<uint8_t>(12, 1), 0xDEADBEEF), 0, nullptr, {}},
        {"short tag",
         "wtpt",
         {'X', 'Y', 'Z'},
         -1,
         "Unexpected end of data while reading tag:77747074h, type:icTagBase",
         {}},
        {"curve longer than its tag",
         "rTRC",
         tag("curv", {0, 0, 1, 0, 0, 0}),
         -1,
         "Unexpected end of data while reading tag:72545243h, type:icCurve",
         {}},
        {"lut16 tables cut",
         "A2B0",
         tag("mft2", std::vector<uint8_t>(44, 3)),
         -1,
         "Unexpected end of data while reading tag:41324230h, type:icLut16",
         {}},
        {"lut8 with a huge grid",
         "B2A0",
         [] {
             std::vector<uint8_t> b = {15, 15, 255, 0};
             b.resize(40, 0);
             return tag("mft1", b);
         }(),
         -1,
         "Unexpected end of data while reading tag:42324130h, type:icLut8",
         {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        KR_error_clear();
        void* record = nullptr;
        const int32_t rc =
            icc_tag_decode(r.data.data(), static_cast<uint32_t>(r.data.size()), sig_text(r.sig), 0, &record);
        EXPECT_EQ(rc, r.rc);
        if (r.text) {
            EXPECT_EQ(last_error().text, r.text);
        }
        const icc_tag_codec* codec = icc_tag_codec_find(sig_text(r.sig));
        ASSERT_NE(codec, nullptr);
        if (rc == 0) {
            ASSERT_NE(record, nullptr);
            uint32_t size = 0;
            ASSERT_EQ(codec->encode(sig_text(r.sig), record, nullptr, 0, &size), 0);
            std::vector<uint8_t> out(size);
            ASSERT_EQ(codec->encode(sig_text(r.sig), record, out.data(), size, &size), 0);
            std::vector<uint8_t> want = r.written.empty() ? r.data : r.written;
            for (int i = 4; i < 8; ++i) want[i] = 0;
            EXPECT_EQ(out, want);
            // Too small an output is refused, not overrun.
            EXPECT_EQ(codec->encode(sig_text(r.sig), record, out.data(), size - 1, &size), -3330);
        }
        // A record of another type (version-4 desc) is freed with a warning.
        if (record) {
            EXPECT_EQ(codec->release(sig_text(r.sig), 0, record), rc == -4750 && r.sig[0] == 'd' ? -4750 : 0);
        }
    }
    void* gamma = nullptr;
    const std::vector<uint8_t> g = gamma_tag(2, 0x33);
    ASSERT_EQ(icc_tag_decode(g.data(), static_cast<uint32_t>(g.size()), icc_sig_of("rTRC"), 0, &gamma), 0);
    EXPECT_EQ(static_cast<icc_curve*>(gamma)->entries[0], 2.19921875);
    icc_tag_codec_find(icc_sig_of("rTRC"))->release(icc_sig_of("rTRC"), 0, gamma);
}

// The desc reader never fails after the header: a count past the tag means no text.
TEST(IccProfile, DescriptionWithOversizedAsciiCount) {
    std::vector<uint8_t> body;
    put32(body, 1000);
    put32(body, 7);  // language
    put32(body, 2);  // two Unicode characters
    body.insert(body.end(), {0, 'h', 0, 'i'});
    void* record = nullptr;
    const std::vector<uint8_t> d = tag("desc", body);
    ASSERT_EQ(icc_tag_decode(d.data(), static_cast<uint32_t>(d.size()), icc_sig_of("desc"), 0, &record), 0);
    const auto* r = static_cast<const icc_text_description*>(record);
    EXPECT_EQ(r->ascii_count, 0u);
    EXPECT_EQ(r->language, 7u);
    EXPECT_EQ(r->unicode_count, 2u);
    EXPECT_EQ(r->unicode[3], 'i');
    EXPECT_EQ(r->mac_count, 0);
    icc_tag_codec_find(icc_sig_of("desc"))->release(icc_sig_of("desc"), 0, record);
}

TEST(IccProfile, ColourSpaceAndValidity) {
    struct row {
        const char* space;
        uint32_t channels;
    };
    for (const row& r : std::vector<row>{{"GRAY", 1},
                                         {"RGB ", 3},
                                         {"Lab ", 3},
                                         {"CMYK", 4},
                                         {"2CLR", 2},
                                         {"9CLR", 9},
                                         {"ACLR", 10},
                                         {"FCLR", 15},
                                         {"GCLR", 0},
                                         {"abcd", 0}}) {
        builder b;
        b.colour_space = sig_text(r.space);
        parsed p(b.bytes());
        icc_sig s = 0;
        uint32_t n = 99;
        EXPECT_EQ(icc_profile_colorspace_get(&p.p, &s, &n), 0);
        EXPECT_EQ(n, r.channels) << r.space;
    }
    builder other;
    other.magic = icc_sig_of("xxxx");
    parsed p(other.bytes());
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(icc_profile_is_valid(&p.p), 0);
    EXPECT_EQ(icc_profile_is_valid(nullptr), 0);
    icc_profile never_parsed{};
    never_parsed.magic = icc_sig_of("acsp");
    EXPECT_EQ(icc_profile_is_valid(&never_parsed), 0);
    EXPECT_EQ(icc_profile_free(&never_parsed), -3330);
}

}  // namespace
