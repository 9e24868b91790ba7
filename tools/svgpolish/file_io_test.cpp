/*
 * Runs the whole-file reads and writes against real files in a temporary folder and against system
 * devices. The first test writes to the same file repeatedly and looks at what is left on disk;
 * the second makes one file and a pipe, then reads a table of paths, each with its own limit.
 */
#include "file_io.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace svgpolish {
namespace {

using testing::readText;
using testing::TempDir;

// The span borrows s; a temporary made from a literal lives until the end of the full expression
// that uses it.
std::span<const uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(SvgpolishFileIo, ReplacesWholeFilesAndKeepsLinksAndDevices) {
    TempDir dir;
    const std::string plain = dir.file("a.svg");
    ASSERT_TRUE(writeFileAtomically(plain, bytesOf("first")));
    ASSERT_TRUE(writeFileAtomically(plain, bytesOf("second")));
    EXPECT_EQ(readText(plain), "second");

    // Through a link the linked file changes; the link stays a link.
    const std::string link = dir.file("link.svg");
    std::filesystem::create_symlink(plain, link);
    ASSERT_TRUE(writeFileAtomically(link, bytesOf("third")));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readText(plain), "third");

    // The null device is written to, not replaced.
    ASSERT_TRUE(writeFileAtomically("/dev/null", bytesOf("gone")));
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // The parent folder does not exist, so the write must fail.
    EXPECT_FALSE(writeFileAtomically(dir.file("missing/a.svg"), bytesOf("x")));
    // Nothing but the two files is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(SvgpolishFileIo, ReadsOnlyRegularFilesWithinTheLimit) {
    TempDir dir;
    const std::string plain = dir.file("a.bin");
    // The explicit length keeps both zero bytes; without it the string would end before the first.
    ASSERT_TRUE(writeFileAtomically(plain, bytesOf(std::string("\0x\0", 3))));
    const std::string fifo = dir.file("fifo");
    // Nobody opens this pipe for writing, so a blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        uint64_t limit;
        FileReadStatus status;
        size_t size;
    };
    // The file holds 3 bytes, so limit 3 just fits and limit 2 is one short. Refused reads must
    // also leave bytes empty.
    for (const Case& c :
         {Case{plain, 3, FileReadStatus::ok, 3}, Case{plain, 2, FileReadStatus::tooLarge, 0},
          Case{dir.path().string(), 100, FileReadStatus::notRegularFile, 0},
          Case{dir.file("missing"), 100, FileReadStatus::cannotOpen, 0},
          // Neither blocks nor reads without end.
          Case{fifo, 100, FileReadStatus::notRegularFile, 0}, Case{"/dev/zero", 100, FileReadStatus::notRegularFile, 0},
          Case{"/dev/null", 100, FileReadStatus::notRegularFile, 0}}) {
        const FileRead r = readRegularFile(c.path, c.limit);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.bytes.size(), c.size) << c.path;
    }
}

}  // namespace
}  // namespace svgpolish
