#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "svgpolish/common/base64.h"
#include "svgpolish/common/media_type.h"
#include "svgpolish/common/number_format.h"
#include "svgpolish/common/xml_text.h"

using namespace svgpolish;

namespace {
std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
}  // namespace

TEST(Base64, MatchesCoreutilsBothWays) {
    // The peer is coreutils' base64 on the same bytes; every tail length is covered.
    for (const std::string input : {"", "f", "fo", "foo", "foob", "fooba", "foobar\x01\xff\x80"}) {
        const std::string path = testing::TempDir() + "b64_" + std::to_string(input.size());
        std::ofstream(path, std::ios::binary) << input;
        std::string expected;
        if (FILE* p = popen(("base64 -w0 " + path).c_str(), "r")) {
            char buf[256];
            while (size_t n = fread(buf, 1, sizeof buf, p)) expected.append(buf, n);
            pclose(p);
        }
        const auto in = bytes(input);
        EXPECT_EQ(base64Encode(in), expected);
        EXPECT_EQ(base64Decode(expected), in);
        std::remove(path.c_str());
    }
}

TEST(Base64, RefusesWhatIsNotStrictBase64) {
    for (const char* bad : {"Zm9v YmFy", "Zm9v\nYmFy", "Zm9=v", "Z", "Zm9vY", "Zm-v", "====", "Zg="})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST(MediaType, FromSignature) {
    EXPECT_EQ(sniffImageMediaType(bytes("\x89PNG\r\n\x1a\n....")), "image/png");
    EXPECT_EQ(sniffImageMediaType(bytes("\xFF\xD8\xFF\xE0")), "image/jpeg");
    EXPECT_EQ(sniffImageMediaType(bytes("GIF89a")), "image/gif");
    EXPECT_EQ(sniffImageMediaType(bytes(std::string("BM") + std::string(12, '\0'))), "image/bmp");
    EXPECT_EQ(sniffImageMediaType(bytes(std::string("RIFF\0\0\0\0WEBPVP8 ", 16))), "image/webp");
    EXPECT_EQ(sniffImageMediaType(bytes(std::string("II*\0", 4))), "image/tiff");
    EXPECT_EQ(sniffImageMediaType(bytes("<svg xmlns")), "");
    EXPECT_EQ(sniffImageMediaType({}), "");
}

TEST(NumberFormat, LocaleIndependentAndTrimmed) {
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // may be absent; the result must not change either way
    EXPECT_EQ(formatNumber(12.5, 2), "12.5");
    EXPECT_EQ(formatNumber(-0.001, 2), "0");
    EXPECT_EQ(formatNumber(3.0, 3), "3");
    EXPECT_EQ(formatNumber(1.005e3, 1), "1005");
    EXPECT_EQ(formatNumber(-7.126, 2), "-7.13");
    std::setlocale(LC_ALL, "C");
}

TEST(XmlText, RoundTripsUnicodeAndReplacesBadBytes) {
    const std::string s = "caf\xC3\xA9 \xF0\x9F\x98\x80";
    EXPECT_EQ(toUtf8(XStr(s)), s);
    EXPECT_EQ(toX("a\xFF").size(), 2u);
    EXPECT_EQ(toUtf8(toX("a\xFF").c_str()), "a\xEF\xBF\xBD");
    EXPECT_EQ(toUtf8(nullptr), "");
}
