// ASCII base-85: the groups, the zero group, partial last groups, line breaks; Ghostscript's
// decoding of the text is the oracle where it is installed.
#include "ascii85.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string encode(const std::vector<uint8_t>& bytes) {
    std::string out;
    Ascii85Encoder e(&out);
    e.piece(bytes.data(), static_cast<int64_t>(bytes.size()));
    e.finish();
    return out;
}

TEST(Ascii85, GroupsOfKnownText) {
    struct text_case {
        std::vector<uint8_t> in;
        const char* out;
    };
    // "Man " is 0x4D616E20, digits 24 73 80 78 61, each added to '!'. Five zero bytes show both
    // zero forms: 'z' for the full group, "!!" for the single byte left.
    const text_case cases[] = {
        {{'M', 'a', 'n', ' '}, "9jqo^~>\r"},
        {{0, 0, 0, 0}, "z~>\r"},
        {{0, 0, 0, 0, 0}, "z!!~>\r"},
        {{'s', 'u', 'r', 'e', '.'}, "F*2M7/c~>\r"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "s8W-!~>\r"},
        {{}, "~>\r"},
    };
    for (const text_case& c : cases) EXPECT_EQ(encode(c.in), c.out);
}

TEST(Ascii85, PiecesCarryTheirRestAndBreakLinesAfterSixtyCharacters) {
    std::string out;
    Ascii85Encoder e(&out);
    // A nonzero byte, so no group shrinks to 'z' and each adds exactly five characters.
    std::vector<uint8_t> row(50, 0x41);
    e.piece(row.data(), 50);  // 12 groups: 60 characters and a CR, 2 bytes carried
    e.piece(row.data(), 2);   // completes a group
    e.finish();
    EXPECT_EQ(out.find('\r'), 60u);
    // The carried 2 bytes and the 2 new ones make one group of 5 digits; finish then has no rest
    // and adds only its 3 closing characters.
    EXPECT_EQ(out.size(), 60u + 1 + 5 + 3);
}

TEST(Ascii85, GhostscriptDecodesWhatWeEncode) {
    if (std::system("command -v gs >/dev/null 2>&1") != 0) GTEST_SKIP() << "Ghostscript missing";
    std::vector<uint8_t> bytes;
    // 1001 is 250 groups and one byte, so the text ends in a two-digit partial group; every
    // seventh byte is zeroed to mix zeros into the groups.
    for (int i = 0; i < 1001; ++i) bytes.push_back(static_cast<uint8_t>((i * 37) % 256 * (i % 7 != 0)));
    const std::string text = encode(bytes);
    char dir[] = "/tmp/a85XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string in = std::string(dir) + "/in.a85", out = std::string(dir) + "/out.bin";
    FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    // The loop writes each string before testing readstring's flag, because the last, short read
    // returns false together with its bytes. The output file stays lowest on the stack, reached by
    // "3 index", and is closed last.
    const std::string command = "gs -q -dNOSAFER -dBATCH -dNODISPLAY -c '(" + out + ") (w) file (" + in +
                                ") (r) file /ASCII85Decode filter { dup 4096 string readstring exch 3 index exch "
                                "writestring not { exit } if } loop closefile closefile' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    f = std::fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Larger than the input, so surplus decoded bytes would show up in the comparison.
    std::vector<uint8_t> back(2000);
    back.resize(std::fread(back.data(), 1, back.size(), f));
    std::fclose(f);
    EXPECT_EQ(back, bytes);
    std::system(("rm -rf " + std::string(dir)).c_str());
}

}  // namespace
