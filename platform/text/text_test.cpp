/*
 * Checks the strict UTF-8 and UTF-16 conversions: a round trip over sequences of one to four
 * bytes, refusal of malformed input in both directions, and how decode_utf8 moves pos.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

using namespace platform::text;

TEST(Utf, RoundTripsAllPlanes) {
    const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
    const auto w = utf8_to_utf16(s);
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00, u'z'}));
    EXPECT_EQ(utf16_to_utf8(*w), s);
}

TEST(Utf, RefusesMalformedUtf8) {
    const char* bad[] = {
        "\xC0\xAF",          // overlong '/'
        "\xE0\x80\xAF",      // overlong, three bytes
        "\xED\xA0\x80",      // encoded surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xE2\x82",          // truncated
        "\x80",              // lone continuation byte
        "\xFF",
    };
    for (const char* b : bad) EXPECT_FALSE(utf8_to_utf16(b)) << b;
}

TEST(Utf, RefusesLoneSurrogates) {
    // A high surrogate at the end, a low one first, then a high one before an ordinary character.
    EXPECT_FALSE(utf16_to_utf8(std::u16string{0xD800}));
    EXPECT_FALSE(utf16_to_utf8(std::u16string{0xDC00, 0xD800}));
    EXPECT_FALSE(utf16_to_utf8(std::u16string{0xD800, u'a'}));
}

TEST(Utf, DecodeAdvancesOnlyOnSuccess) {
    std::size_t pos = 1;
    // The euro sign takes three bytes, so pos goes from 1 to 4; the E2 there lacks its two
    // continuation bytes and leaves pos at 4.
    const std::string s = "a\xE2\x82\xAC\xE2";
    EXPECT_EQ(decode_utf8(s, pos), U'\u20AC');
    EXPECT_EQ(pos, 4u);
    EXPECT_FALSE(decode_utf8(s, pos));
    EXPECT_EQ(pos, 4u);
}
