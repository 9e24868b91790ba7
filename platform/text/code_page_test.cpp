/*
 * Checks the code page conversions in both directions: byte by byte, through tables of cases, and
 * from several threads at once. Page 1252 is compared with a separate iconv call, and the
 * single-byte pages are checked by encoding back what they decoded. Malformed bytes are decoded
 * under both bad_input modes, and unmappable text must give '?' and a cleared exact flag.
 */
#include "platform/text/code_page.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <thread>
#include <vector>

using namespace platform::text;

namespace {

// glibc's own CP1252 converter, as an outside opinion on our table.
std::optional<char16_t> glibc_cp1252(unsigned char b) {
    iconv_t cd = iconv_open("UTF-16LE", "CP1252");
    char in = static_cast<char>(b), out[4];
    // iconv advances the pointers and counts it is given, so it gets copies; outp - out is then
    // the number of bytes written.
    char *inp = &in, *outp = out;
    std::size_t inleft = 1, outleft = sizeof out;
    const bool ok = iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok || outp - out != 2) return std::nullopt;
    // UTF-16LE puts the low byte first: byte 0x80 comes back as AC 20 and joins to 0x20AC. The
    // unsigned casts keep a byte of 0x80 or more from being sign-extended over the high half.
    return static_cast<char16_t>(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8);
}

}  // namespace

TEST(CodePage, Cp1252AgreesWithGlibcAndFillsItsFiveHoles) {
    for (unsigned b = 0; b < 256; ++b) {
        const auto ours = from_code_page(std::string(1, char(b)), 1252);
        ASSERT_TRUE(ours) << b;
        ASSERT_EQ(ours->size(), 1u);
        const auto theirs = glibc_cp1252(static_cast<unsigned char>(b));
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
            EXPECT_FALSE(theirs) << b;
            EXPECT_EQ((*ours)[0], char16_t(b));
        } else {
            EXPECT_EQ(theirs, (*ours)[0]) << b;
        }
    }
}

TEST(CodePage, EveryDefinedByteOfEverySingleBytePageRoundTrips) {
    for (unsigned cp : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u}) {
        ASSERT_TRUE(is_supported_code_page(cp)) << cp;
        int defined = 0;
        for (unsigned b = 0; b < 256; ++b) {
            const std::string byte(1, char(b));
            const auto wide = from_code_page(byte, cp);
            if (!wide) continue;
            ++defined;
            bool exact = false;
            EXPECT_EQ(to_code_page(*wide, cp, &exact), byte) << cp << " " << b;
            EXPECT_TRUE(exact);
        }
        // Undefined bytes are skipped above, so without this floor a page that refused everything
        // would pass.
        EXPECT_GT(defined, 200) << cp;
    }
}

TEST(CodePage, HebrewMarksStaySeparateCharacters) {
    // Alef followed by qamats: two characters, not the presentation form a composing decoder makes.
    EXPECT_EQ(from_code_page("\xE0\xC8", 1255), (std::u16string{0x05D0, 0x05B8}));
}

TEST(CodePage, BadInputIsRefusedOrReplaced) {
    struct Case {
        unsigned cp;
        std::string bytes;
        std::u16string replaced;
    } cases[] = {
        {932, "a\x82", u"a\uFFFD"},  // input ends inside a double-byte character
        {932,
         "\xFF"
         "b",
         u"\uFFFD"
         "b"},                                            // not a lead byte
        {65001, "\xC3(x", u"\uFFFD(x"},                   // broken sequence
        {1200, std::string("A\0\0\xD8", 4), u"A\uFFFD"},  // lone high surrogate
        {1200, std::string("A\0B", 3), u"A\uFFFD"},       // odd byte count
        {1253, "\xAA", u"\uFFFD"},                        // a hole in the table
    };
    // Refusal fails the whole text, while replace keeps the good characters around the bad ones.
    // For 1200, the bytes 41 00 00 D8 are the units 0x0041 and 0xD800, so only the second turns
    // into U+FFFD.
    for (const auto& c : cases) {
        EXPECT_FALSE(from_code_page(c.bytes, c.cp)) << c.cp;
        EXPECT_EQ(from_code_page(c.bytes, c.cp, bad_input::replace), c.replaced) << c.cp;
    }
    EXPECT_FALSE(from_code_page("x", 437));
    EXPECT_FALSE(to_code_page(u"x", 437));
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarks) {
    struct Case {
        unsigned cp;
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {1252, u"a\u0416b", "a?b"},
        {1252, u"\U0001F600", "?"},  // one character, one mark
        {932, u"\u3042\U0001F600\u3042", "\x82\xA0?\x82\xA0"},
        {932, std::u16string{u'x', 0xDC00}, "x?"},
        {65001, std::u16string{0xD800, u'x'}, "?x"},
    };
    for (const auto& c : cases) {
        // Starts true so that the check below proves the encoder cleared it.
        bool exact = true;
        EXPECT_EQ(to_code_page(c.text, c.cp, &exact), c.bytes) << c.cp;
        EXPECT_FALSE(exact);
    }
}

TEST(CodePage, ThreadsConvertIndependently) {
    std::u16string text;
    for (int i = 0; i < 2000; ++i) text += i % 2 ? u'\u3042' : u'\u6F22';
    const auto expected = to_code_page(text, 932);
    ASSERT_TRUE(expected);
    std::vector<std::thread> threads;
    std::vector<int> failures(8);
    // Odd threads use 932 and even ones 936, so both pages are converted side by side. Each thread
    // writes only its own element of failures, which is never resized, so the counts need no lock;
    // they are read after the joins.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const auto bytes = to_code_page(text, t % 2 ? 932 : 936);
                const auto back = from_code_page(*bytes, t % 2 ? 932 : 936);
                // expected holds 932 bytes, so the 936 threads are judged by the round trip alone.
                if (t % 2 && bytes != expected) ++failures[t];
                if (back != text) ++failures[t];
            }
        });
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}
