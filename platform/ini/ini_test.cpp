/*
 * Checks the settings reader against real files written to a test folder, and its parser directly
 * on byte strings. One file with many odd lines is run through tables of section, key and expected
 * answer, once for text and once for numbers. Further tests cover the cut to the buffer size,
 * UTF-16 input and paths that must yield the default. Fallbacks are chosen to differ from what the
 * file holds, so an answer shows whether the key was found.
 */
#include "platform/ini/ini.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "../fs/fs_testing.h"

namespace ini = platform::ini;

namespace {

// The write helper and dir_ used by the tests come from the base fixture.
class Ini : public fs_testing::folder_test {};

}  // namespace

TEST_F(Ini, ReadsAsTheProfileCallsRead) {
    const std::string text =
        "\xEF\xBB\xBF; the tool's settings\r\n"
        "[fileAssociation]\r\n"
        "Adobe PDF = 11\r\n"
        "TIFF=1\r\n"
        "tiff=2\r\n"
        "Quoted=\"  a b \"\r\n"
        "Single='x'\r\n"
        "Half=\"x\r\n"
        "Empty=\r\n"
        "Bare\r\n"
        "Number=12ab\r\n"
        "Negative=-5\r\n"
        "Letters=ab\r\n"
        "[ Service ]\n"
        "endPoint=http://h/QVXIS/V1\n"
        "[fileassociation]\n"
        "Later=1\n";
    const auto path = write("local.ini", text);
    struct Case {
        const char* section;
        const char* key;
        const char* want;
    } cases[] = {
        {"fileAssociation", "Adobe PDF", "11"},
        {"FILEASSOCIATION", "adobe pdf", "11"},   // case does not matter
        {"fileAssociation", "TIFF", "1"},         // the first of two keys
        {"fileAssociation", "Quoted", "  a b "},  // one pair of quotes goes, blanks inside stay
        {"fileAssociation", "Single", "x"},
        {"fileAssociation", "Half", "\"x"},
        {"fileAssociation", "Empty", ""},
        {"fileAssociation", "Bare", ""},
        {"service", "endPoint", "http://h/QVXIS/V1"},  // blanks around the section name
        {"fileAssociation", "Later", "dflt"},          // only the first section of a name is read
        {"fileAssociation", "Missing", "dflt"},
        {"Missing", "TIFF", "dflt"},
    };
    for (const auto& c : cases) {
        // The fallback ends in two blanks while the table expects "dflt", so each row for a
        // missing key also checks that they are removed. The size 522 is longer than the values
        // here, so nothing is cut.
        EXPECT_EQ(ini::get_string(path, c.section, c.key, "dflt  ", 522), c.want) << c.section << "/" << c.key;
    }
    struct IntCase {
        const char* key;
        // With -1 as fallback, "Letters" giving 0 shows a key that was found but has no digits,
        // while "Empty" and "Missing" give the fallback.
        std::int32_t want;
    } ints[] = {{"Adobe PDF", 11}, {"TIFF", 1},   {"Number", 12}, {"Negative", -5},
                {"Letters", 0},    {"Empty", -1}, {"Missing", -1}};
    for (const auto& c : ints) EXPECT_EQ(ini::get_int(path, "fileAssociation", c.key, -1), c.want) << c.key;
}

TEST_F(Ini, CutsToTheCallersBufferAndReadsLongLines) {
    const std::string long_value(100000, 'v');
    const auto path = write("a.ini", "[s]\nk=" + long_value + "\n");
    // One of the 522 places is kept for the terminator of a caller's buffer, which leaves 521
    // characters.
    EXPECT_EQ(ini::get_string(path, "s", "k", "", 522), long_value.substr(0, 521));
    EXPECT_EQ(ini::get_string(path, "s", "k", "", 1), "");
    EXPECT_EQ(ini::get_string(path, "s", "k", "", 0), "");
    EXPECT_EQ(ini::get_string(path, "s", "k", "", 200000), long_value);
    // The fallback is cut by the same rule: 4 leaves three characters.
    EXPECT_EQ(ini::get_string(path, "s", "missing", "fallback", 4), "fal");
}

TEST_F(Ini, Utf16FilesAreRead) {
    const std::string utf8 = "[s]\r\nk=\xC3\xA9t\xC3\xA9\r\n";
    std::string utf16 = "\xFF\xFE";
    // The braces make a string of two characters, the letter and a zero high byte. Parentheses
    // would pick the constructor taking a count and a character.
    for (char c : std::string("[s]\r\nk=")) utf16 += std::string{c, '\0'};
    // The length is given because the literal holds zero bytes, at which a plain conversion would
    // stop.
    utf16 += std::string("\xE9\0t\0\xE9\0", 6);
    const auto path = write("w.ini", utf16);
    EXPECT_EQ(ini::get_string(path, "s", "k", "", 64), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(ini::get_string(write("u.ini", utf8), "s", "k", "", 64), "\xC3\xA9t\xC3\xA9");
}

TEST_F(Ini, HostileFilesAnswerTheDefaultQuickly) {
    const auto start = std::chrono::steady_clock::now();
    // A 1 GiB file (sparse), a FIFO, a folder, a link, a missing file.
    const auto big = (dir_ / "big.ini").string();
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Extends the file to 1 GiB without writing data, 16 times kMaxFileSize.
        ASSERT_EQ(::ftruncate(fd, 1ll << 30), 0);
        ::close(fd);
    }
    const auto fifo = (dir_ / "fifo.ini").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto target = write("t.ini", "[s]\nk=1\n");
    const auto link = (dir_ / "link.ini").string();
    // The target does hold k=1, so the default shows that the link itself is refused, not that the
    // key is absent.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    for (const auto& path : {big, fifo, dir_.string(), link, (dir_ / "missing").string(), std::string()}) {
        EXPECT_EQ(ini::get_string(path, "s", "k", "d", 16), "d") << path;
        EXPECT_EQ(ini::get_int(path, "s", "k", -1), -1) << path;
    }
    // Bytes without any line end, NULs, a section that never closes.
    bool found = true;
    // The name read here is two bytes, "s" and a NUL, so it does not match "s". The flag starts as
    // true to show that lookup clears it.
    EXPECT_EQ(ini::lookup(std::string("[s\0]\nk=1", 8), "s", "k", found), "");
    EXPECT_FALSE(found);
    EXPECT_EQ(ini::lookup("[s\nk=1", "s", "k", found), "1");
    EXPECT_TRUE(found);
    // The time is recorded, not asserted, so a slow machine does not fail the test.
    RecordProperty(
        "elapsed_ms",
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()));
}
