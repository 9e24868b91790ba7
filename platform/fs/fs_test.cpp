/*
 * Checks the file layer against a real temporary folder that the fixture creates for each test,
 * apart from the pattern test, which needs no files. Refusals are compared by exact error code,
 * not just by failure, because callers can tell the cases apart that way. Side effects are checked
 * too: the descriptor's position, the file's length and the contents left after a refused open.
 * Expected values often depend on earlier steps in the same test, so the order of statements
 * matters.
 */
#include "platform/fs/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "fs_testing.h"

namespace fs = platform::fs;
namespace stdfs = std::filesystem;

namespace {

class Fs : public fs_testing::folder_test {};

}  // namespace

TEST_F(Fs, OpensCloseOnExecAndRefusesWhatIsNoFile) {
    const auto path = write("a\\b.dgn", "data");  // '\' is part of the name
    auto f = fs::open_file(path, fs::access::read);
    ASSERT_TRUE(f) << platform::describe(f.err());
    EXPECT_TRUE(::fcntl(f->get(), F_GETFD) & FD_CLOEXEC);

    struct Case {
        std::string path;
        fs::disposition how;
        int err;
    } cases[] = {
        {(dir_ / "missing").string(), fs::disposition::open_existing, ENOENT},
        {dir_.string(), fs::disposition::open_existing, EISDIR},
        {path, fs::disposition::create_new, EEXIST},
        {"", fs::disposition::open_existing, ENOENT},
        {std::string("x\0y", 3), fs::disposition::open_always, ENOENT},
    };
    for (const auto& c : cases) {
        auto r = fs::open_file(c.path, fs::access::read, c.how);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.err(), platform::posix_error(c.err)) << c.path;
    }
    EXPECT_FALSE(stdfs::exists(dir_ / "x"));
}

TEST_F(Fs, PositionedReadsAndWritesLeaveTheOffsetAlone) {
    const auto path = (dir_ / "out.bin").string();
    auto f = fs::open_file(path, fs::access::read_write, fs::disposition::create_always);
    ASSERT_TRUE(f);
    const int fd = f->get();
    // Writing at 4 in an empty file leaves bytes 0 to 3 as a gap that reads as zeros, so the size
    // becomes 4 + 4 = 8.
    ASSERT_TRUE(fs::write_at(fd, 4, "WXYZ", 4));
    // Parks the position at 2, a value none of the calls below would leave by chance; it is read
    // again after them.
    ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
    EXPECT_EQ(*fs::file_size(fd), 8u);

    char buf[16] = {};
    // Asks for 16 bytes at offset 3 of 8, so 5 come back: the last zero of the gap and the four
    // letters.
    auto n = fs::read_at(fd, 3, buf, sizeof buf);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 5u);  // short only at the end
    EXPECT_EQ(std::string(buf, 5), std::string("\0WXYZ", 5));
    // Starting beyond the end succeeds with a count of 0, while the next offset does not fit off_t
    // and is refused before any read.
    EXPECT_EQ(*fs::read_at(fd, 100, buf, 4), 0u);
    EXPECT_FALSE(fs::read_at(fd, UINT64_MAX - 1, buf, 4));

    ASSERT_TRUE(fs::set_size(fd, 5));
    EXPECT_EQ(*fs::file_size(fd), 5u);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 2);

    auto reopened = fs::open_file(path, fs::access::read, fs::disposition::open_always);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(*fs::file_size(reopened->get()), 5u);  // open_always keeps the contents
}

TEST_F(Fs, RealPathResolvesLinksAndDots) {
    write("target", "x");
    stdfs::create_directory(dir_ / "sub");
    stdfs::create_symlink(dir_ / "target", dir_ / "sub" / "link");
    // The expected name is made canonical as well, since the temporary folder may itself be
    // reached through a link.
    const auto canonical = stdfs::canonical(dir_ / "target").string();
    EXPECT_EQ(*fs::real_path((dir_ / "sub" / ".." / "sub" / "link").string()), canonical);
    auto missing = fs::real_path((dir_ / "sub" / "none").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.err(), platform::posix_error(ENOENT));
}

TEST_F(Fs, RegularFilesOnlyForNamesFromOutside) {
    const auto file = write("plain", "abc");
    stdfs::create_symlink(dir_ / "plain", dir_ / "link");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    stdfs::create_directory(dir_ / "folder");

    auto ok = fs::open_regular_file(file, fs::access::read);
    ASSERT_TRUE(ok);
    // The open uses O_NONBLOCK internally; the flag must be gone from the descriptor handed out.
    EXPECT_FALSE(::fcntl(ok->get(), F_GETFL) & O_NONBLOCK);

    struct Case {
        const char* name;
        fs::access mode;
        int err;
    } cases[] = {
        {"link", fs::access::read, ELOOP},    {"fifo", fs::access::read, EINVAL},  // would block without a writer
        {"fifo", fs::access::write, EINVAL},                                       // would block without a reader
        {"folder", fs::access::read, EINVAL}, {"missing", fs::access::read, ENOENT},
    };
    // The refusals arise at different points. The link fails in open itself, the FIFO opened for
    // writing fails there with ENXIO and is mapped to EINVAL, and the FIFO and folder opened for
    // reading do open and are then rejected by type.
    for (const auto& c : cases) {
        auto r = fs::open_regular_file((dir_ / c.name).string(), c.mode);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.err(), platform::posix_error(c.err)) << c.name;
    }
    // Replacing through a link is refused and leaves the target alone.
    EXPECT_FALSE(fs::open_regular_file((dir_ / "link").string(), fs::access::write, fs::disposition::create_always));
    // Still the 3 bytes of "abc"; the same disposition on the plain name then empties the file.
    EXPECT_EQ(stdfs::file_size(file), 3u);
    auto truncated = fs::open_regular_file(file, fs::access::write, fs::disposition::create_always);
    ASSERT_TRUE(truncated);
    EXPECT_EQ(stdfs::file_size(file), 0u);

    auto names = fs::folder_entries(dir_.string());
    ASSERT_TRUE(names);
    // folder_entries promises no order, so the names are sorted before they are compared.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"fifo", "folder", "link", "plain"}));
    // A regular file cannot be listed, so this has to be an error and not an empty list.
    EXPECT_FALSE(fs::folder_entries(file));
}

// Pairs that differ in one detail mark the edges of the rules. "name.*" accepts "name" because
// just ".*" is left over, but fails on "names", where 's' meets the '.' and there is no earlier
// star to go back to. Brackets stand for themselves, so "[ab].bmp" does not match "a.bmp".
TEST(FsPatterns, WildcardsWithoutRegardToCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.jpg", "a.JPG", true},     {"*.JPG", "photo.jpg", true},
        {"*.jpg", "a.jpeg", false},   {"?.png", "b.PNG", true},
        {"?.png", "bb.png", false},   {"*", "", true},
        {"a*b*c", "AxxBxxC", true},   {"a*b*c", "axxbxx", false},
        {"*.*", "noext", true},       {"name.*", "name", true},
        {"name.*", "names", false},   {"*.tif", "x.tif.bak", false},
        {"*x*", "*", false},          {"**.bmp", "z.bmp", true},
        {"[ab].bmp", "a.bmp", false}, {"[ab].bmp", "[AB].BMP", true},
        {"*a", "*xa", true},  // a star in the name is no wildcard
    };
    for (const auto& c : cases) EXPECT_EQ(fs::name_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(Fs, FindListsTheMatchingEntriesInOrder) {
    write("B.JPG", "x");
    write("a.jpg", "x");
    write("c.png", "x");
    // A folder whose name fits is listed too, since find looks at names and not at types.
    stdfs::create_directory(dir_ / "d.jpg");
    auto found = fs::find(dir_.string(), "*.jpg");
    ASSERT_TRUE(found);
    // Byte order, not alphabetical order: 'B' (0x42) sorts before 'a' (0x61), even though matching
    // ignores case.
    EXPECT_EQ(*found, (std::vector<std::string>{"B.JPG", "a.jpg", "d.jpg"}));
    // The error of the folder listing comes through find unchanged, so a missing folder differs
    // from one without matches.
    auto missing = fs::find((dir_ / "none").string(), "*");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.err(), platform::posix_error(ENOENT));
}
