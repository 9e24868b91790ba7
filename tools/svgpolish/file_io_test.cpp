#include "file_io.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace svgpolish {
namespace {

using testing::readText;
using testing::TempDir;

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

    EXPECT_FALSE(writeFileAtomically(dir.file("missing/a.svg"), bytesOf("x")));
    // Nothing but the two files is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(SvgpolishFileIo, ReadsFilesButNotFolders) {
    TempDir dir;
    const std::string plain = dir.file("a.bin");
    ASSERT_TRUE(writeFileAtomically(plain, bytesOf(std::string("\\0x\\0", 3))));
    const auto bytes = readWholeFile(plain);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 3u);
    EXPECT_FALSE(readWholeFile(dir.path().string()));
    EXPECT_FALSE(readWholeFile(dir.file("missing")));
    const auto empty = readWholeFile("/dev/null");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace svgpolish
