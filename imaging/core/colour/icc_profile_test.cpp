// ICC profile reader and writer and the tag-type codecs.
#include "icc_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "colour_test_util.h"
#include "icc_tag_codecs.h"
#include "runtime/kr_memm.h"

namespace {

using colour_test::last_error;

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A parsed profile freed at the end of the scope.
struct parsed {
    icc_profile p{};
    int32_t rc = 0;
    explicit parsed(const std::vector<uint8_t>& bytes)
        : rc(icc_profile_parse(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, &p)) {}
    ~parsed() { icc_profile_free(&p); }
};

std::vector<uint8_t> serialize(const icc_profile& p, int32_t* rc = nullptr) {
    void* buffer = nullptr;
    uint32_t size = 0;
    const int32_t r = icc_profile_serialize(&p, 0, &buffer, &size);
    if (rc) *rc = r;
    std::vector<uint8_t> out;
    if (buffer) {
        out.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
        KR_memm_free(0, buffer, __FILE__, __LINE__);
    }
    return out;
}

struct tag_span {
    uint32_t signature, offset, size;
};

std::vector<tag_span> table_of(const std::vector<uint8_t>& b) {
    std::vector<tag_span> out;
    const uint32_t n = icc_be32(b.data() + 128);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = b.data() + 132 + 12 * i;
        out.push_back({icc_be32(e), icc_be32(e + 4), icc_be32(e + 8)});
    }
    return out;
}

// Version-2 profiles from Debian (matrix/TRC, grey, Lab tables, CMYK with mft2 and mft1 tables):
// every tag is written back with the bytes it was read from (the reserved bytes and a lut's pad
// byte become zero, trailing padding inside a tag is not kept), in source order, each at a multiple
// of 4; tags without a codec are dropped; the header is kept but for its size and bytes 84-127;
// and a second parse and write gives the same bytes.
TEST(IccProfile, DebianVersionTwoProfilesRoundTrip) {
    const char* const files[] = {
        "/usr/share/color/icc/sRGB.icc",           "/usr/share/color/icc/Gray.icc",
        "/usr/share/color/icc/ITULab.icc",         "/usr/share/color/icc/ghostscript/srgb.icc",
        "/usr/share/color/icc/ghostscript/default_cmyk.icc", "/usr/share/color/icc/ghostscript/lab.icc",
        "/usr/share/color/icc/ghostscript/default_gray.icc",
    };
    for (const char* f : files) {
        SCOPED_TRACE(f);
        const std::vector<uint8_t> bytes = read_bytes(f);
        ASSERT_GE(bytes.size(), 132u) << "install icc-profiles-free and libgs-common";
        ASSERT_EQ(bytes[8], 2);  // version 2
        parsed a(bytes);
        ASSERT_EQ(a.rc, 0);
        EXPECT_EQ(icc_profile_is_valid(&a.p), 1);
        const std::vector<uint8_t> once = serialize(a.p);
        ASSERT_GE(once.size(), 132u);
        EXPECT_EQ(icc_be32(once.data()), once.size());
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
            ASSERT_LE(w.size, t.size);
            ASSERT_GE(w.size, 12u);
            const uint8_t* src = bytes.data() + t.offset;
            const uint8_t* dst = once.data() + w.offset;
            const uint32_t type = icc_be32(src);
            const bool lut = type == icc_sig_of("mft1") || type == icc_sig_of("mft2");
            EXPECT_EQ(icc_be32(dst), type);
            EXPECT_EQ(icc_be32(dst + 4), 0u);
            for (uint32_t i = 8; i < w.size; ++i) {
                if (lut && i == 11) continue;  // pad byte
                if (dst[i] != src[i]) {
                    ADD_FAILURE() << std::hex << t.signature << " differs at " << std::dec << i;
                    break;
                }
            }
            EXPECT_TRUE(std::all_of(bytes.begin() + t.offset + w.size, bytes.begin() + t.offset + t.size,
                                    [](uint8_t v) { return v == 0; }))
                << std::hex << t.signature;
        }
        EXPECT_EQ(k, out.size());

        parsed b(once);
        ASSERT_EQ(b.rc, 0);
        EXPECT_EQ(serialize(b.p), once);
    }
}

}  // namespace
