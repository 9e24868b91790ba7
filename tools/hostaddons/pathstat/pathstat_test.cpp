// The shim seen from outside: pathstat_probe prints stat() records as JSON, run through the
// wrapper script (the way the tool is started) and without it; coreutils' stat is a second reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "platform/process/process.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t access_time = 1000000000;
constexpr std::int64_t write_time = 1234567890;
constexpr std::uint64_t folder_mode = 0x41B6;
constexpr std::uint64_t file_mode = 0x81B6;

// The inode number the shim promises: over the full path's bytes, rotate left by one and
// exclusive-or the byte sign-extended; the low 16 bits.
std::uint64_t expected_ino(const std::string& full, bool sign_extend = true) {
    std::uint32_t h = 0;
    for (unsigned char c : full) {
        const std::uint32_t b =
            sign_extend ? static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c))) : c;
        h = ((h << 1) | (h >> 31)) ^ b;
    }
    return h & 0xFFFF;
}

struct record {
    int rc = -99, err = 0;
    std::uint64_t dev = 0, ino = 0, mode = 0, nlink = 0, uid = 0, gid = 0, rdev = 0, blksize = 0, blocks = 0;
    std::int64_t size = 0, atime = 0, atime_ns = 0, mtime = 0, mtime_ns = 0, ctime = 0, ctime_ns = 0;
};

class Pathstat : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = "/tmp/qvx-pathstat-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = fs::canonical(pattern).string();
        fs::permissions(dir_, fs::perms(0755));  // the set-user-id case reads it as another user
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // A file with known contents and times.
    std::string make_file(const std::string& name, const std::string& contents = "hello") const {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary) << contents;
        set_times(p);
        return p;
    }
    static void set_times(const std::string& p) {
        timespec times[2] = {{access_time, 123}, {write_time, 456}};
        EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
    }
    std::string make_sparse(const std::string& name, std::uint64_t size) const {
        const std::string p = path(name);
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
        set_times(p);
        return p;
    }

    // Runs a program (through the wrapper when `preloaded`) and returns its standard output.
    std::string run(const std::string& program, std::vector<std::string> args, bool preloaded = true) const {
        if (preloaded) args.insert(args.begin(), program);
        const std::string out = path("out.txt");
        auto c = platform::process::spawn({preloaded ? PATHSTAT_RUN : program, args, out, std::nullopt});
        EXPECT_TRUE(c.ok());
        if (!c.ok()) return {};
        EXPECT_TRUE(c->wait().ok());
        EXPECT_EQ(c->exit_code(), 0) << program;
        std::ifstream in(out, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The probe's records for the paths, one per path.
    std::vector<record> probe(const std::string& call, const std::vector<std::string>& paths, bool preloaded = true,
                              const std::string& program = PATHSTAT_PROBE, const std::string& cwd = "") const {
        std::vector<std::string> args;
        if (!cwd.empty()) args = {"--cwd", cwd};
        args.push_back(call);
        args.insert(args.end(), paths.begin(), paths.end());
        std::istringstream lines(run(program, args, preloaded));
        std::vector<record> out;
        for (std::string line; std::getline(lines, line);) {
            rapidjson::Document d;
            d.Parse(line.c_str());
            EXPECT_FALSE(d.HasParseError()) << line;
            if (d.HasParseError()) continue;
            record r;
            r.rc = d["rc"].GetInt();
            r.err = d["errno"].GetInt();
            if (r.rc == 0) {
                for (auto [key, field] : {std::pair{"dev", &r.dev},
                                          {"ino", &r.ino},
                                          {"mode", &r.mode},
                                          {"nlink", &r.nlink},
                                          {"uid", &r.uid},
                                          {"gid", &r.gid},
                                          {"rdev", &r.rdev},
                                          {"blksize", &r.blksize},
                                          {"blocks", &r.blocks}})
                    *field = d[key].GetUint64();
                for (auto [key, field] : {std::pair{"size", &r.size},
                                          {"atime", &r.atime},
                                          {"atime_ns", &r.atime_ns},
                                          {"mtime", &r.mtime},
                                          {"mtime_ns", &r.mtime_ns},
                                          {"ctime", &r.ctime},
                                          {"ctime_ns", &r.ctime_ns}})
                    *field = d[key].GetInt64();
            }
            out.push_back(r);
        }
        EXPECT_EQ(out.size(), paths.size());
        out.resize(paths.size());
        return out;
    }

    // The name in this folder whose full path is `length` bytes long.
    std::string name_for_full_length(std::size_t length) const { return std::string(length - dir_.size() - 1, 'n'); }

    std::string dir_;
};

TEST_F(Pathstat, RecordTableThroughEveryPlainEntry) {
    const std::string folder = path("folder");
    fs::create_directory(folder);
    set_times(folder);
    const std::string readonly = make_file("readonly");
    fs::permissions(readonly, fs::perms(0444));
    const std::string sparse3 = make_sparse("sparse3", 3ull << 30);
    const std::string sparse4 = make_sparse("sparse4", 4ull << 30);
    const std::string high = make_file("caf\xc3\xa9-\xff");  // bytes of 0x80 and above
    ASSERT_NE(expected_ino(high), expected_ino(high, false)) << "the name must tell signed from unsigned bytes";
    const std::string long259 = make_file(name_for_full_length(259));
    const std::string long260 = make_file(name_for_full_length(260));
    ASSERT_EQ(long259.size(), 259u);
    ASSERT_EQ(long260.size(), 260u);
    const std::string link = path("link");
    fs::create_symlink(readonly, link);

    struct expectation {
        const char* what;
        std::string path;
        int rc, err;
        std::uint64_t ino, mode;
        std::int64_t size;
    };
    const std::vector<expectation> cases = {
        {"folder", folder, 0, EXDEV, expected_ino(folder), folder_mode, 0},
        {"read-only file", readonly, 0, EXDEV, expected_ino(readonly), file_mode, 5},
        {"sparse 3 GiB: low 32 bits", sparse3, 0, EXDEV, expected_ino(sparse3), file_mode, 3ll << 30},
        {"sparse 4 GiB: refused", sparse4, -1, EOVERFLOW, 0, 0, 0},
        {"bytes >= 0x80 sign-extended", high, 0, EXDEV, expected_ino(high), file_mode, 5},
        {"259-byte full path", long259, 0, EXDEV, expected_ino(long259), file_mode, 5},
        {"260-byte full path: refused", long260, -1, ENAMETOOLONG, 0, 0, 0},
        {"missing file", path("missing"), -1, ENOENT, 0, 0, 0},
        {"link followed, hashed by its target", link, 0, EXDEV, expected_ino(readonly), file_mode, 5},
        {"root folder", "/", 0, EXDEV, 0x2F, folder_mode, 0},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(c.path);
    for (const char* call : {"stat", "stat64", "fstatat", "statx", "xstat"}) {
        const auto got = probe(call, paths);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto& c = cases[i];
            const record& r = got[i];
            SCOPED_TRACE(std::string(call) + ": " + c.what);
            EXPECT_EQ(r.rc, c.rc);
            EXPECT_EQ(r.err, c.err) << "errno: set on failure, untouched on success";
            if (c.rc != 0 || r.rc != 0) continue;
            EXPECT_EQ(r.ino, c.ino);
            EXPECT_EQ(r.mode, c.mode);
            EXPECT_EQ(r.size, c.size);
            EXPECT_EQ(r.nlink, 1u);
            EXPECT_EQ(r.dev + r.uid + r.gid + r.rdev + r.blksize + r.blocks, 0u);
            EXPECT_EQ(r.atime_ns + r.mtime_ns + r.ctime_ns, 0) << "no nanoseconds";
            if (c.path != "/") {
                EXPECT_EQ(r.atime, access_time);
                EXPECT_EQ(r.mtime, write_time);
                EXPECT_EQ(r.ctime, write_time) << "the change time is the write time";
            }
        }
    }
}

TEST_F(Pathstat, RelativeAndAbsoluteNamesShareTheInode) {
    const std::string file = make_file("file");
    fs::create_directory(path("sub"));
    const std::string long260 = make_file(name_for_full_length(260));
    // Through a link, ".." is the parent of where the link leads, not of the link.
    fs::create_directories(path("sub/deep"));
    const std::string beside = make_file("sub/file");
    fs::create_directory_symlink(path("sub/deep"), path("jump"));
    const auto got = probe("stat",
                           {file, "file", "./sub/../file", "sub", name_for_full_length(260), dir_ + "//sub/./..//file",
                            "jump/../file", dir_ + "/jump/../file"},
                           true, PATHSTAT_PROBE, dir_);
    EXPECT_EQ(got[0].ino, expected_ino(file));
    EXPECT_EQ(got[1].ino, got[0].ino);
    EXPECT_EQ(got[2].ino, got[0].ino);
    EXPECT_EQ(got[3].ino, expected_ino(path("sub")));
    EXPECT_EQ(got[4].rc, -1) << "a short relative name of a 260-byte full path";
    EXPECT_EQ(got[4].err, ENAMETOOLONG);
    EXPECT_EQ(got[5].ino, got[0].ino);
    EXPECT_EQ(got[6].ino, expected_ino(beside));
    EXPECT_EQ(got[7].ino, expected_ino(beside));
}

TEST_F(Pathstat, OtherCallsStayReal) {
    const std::string file = make_file("file");
    fs::permissions(file, fs::perms(0444));
    const std::string link = path("link");
    fs::create_symlink(file, link);
    struct stat real_file {
    }, real_link{};
    ASSERT_EQ(::lstat(file.c_str(), &real_file), 0);
    ASSERT_EQ(::lstat(link.c_str(), &real_link), 0);
    for (const char* call : {"lstat", "fstatat-nofollow", "statx-nofollow"}) {
        const auto got = probe(call, {file, link});
        SCOPED_TRACE(call);
        EXPECT_EQ(got[0].ino, real_file.st_ino);
        EXPECT_EQ(got[0].mode, real_file.st_mode);
        EXPECT_EQ(got[0].ctime, real_file.st_ctim.tv_sec);
        EXPECT_EQ(got[1].ino, real_link.st_ino);
        EXPECT_EQ(got[1].mode, real_link.st_mode) << "a link stays a link";
    }
    // Without the wrapper nothing changes at all.
    EXPECT_EQ(probe("stat", {file}, false)[0].ino, real_file.st_ino);
}

TEST_F(Pathstat, CoreutilsStatUnderTheWrapper) {
    const std::string file = make_file("file", "0123456789");
    const std::string format = "%i %f %h %s %X %Y %Z %u %g";
    // -L follows links: a plain stat, answered by the shim.
    std::ostringstream shim;
    shim << expected_ino(file) << " 81b6 1 10 " << access_time << ' ' << write_time << ' ' << write_time << " 0 0\n";
    EXPECT_EQ(run("/usr/bin/stat", {"-L", "-c", format, file}), shim.str());
    EXPECT_EQ(run("/usr/bin/stat", {"-L", "-c", "%f %s", dir_}), "41b6 0\n");
    // Without -L the file itself is asked about (lstat): real.
    struct stat real {};
    ASSERT_EQ(::lstat(file.c_str(), &real), 0);
    EXPECT_EQ(run("/usr/bin/stat", {"-c", "%i %h", file}),
              std::to_string(real.st_ino) + " " + std::to_string(real.st_nlink) + "\n");
}

TEST_F(Pathstat, StaticAndSetUserIdProgramsAreNotReached) {
    const std::string file = make_file("file");
    struct stat real {};
    ASSERT_EQ(::stat(file.c_str(), &real), 0);
    // A static program has no dynamic linker to preload anything.
    EXPECT_EQ(run(PATHSTAT_PROBE_STATIC, {"stat", file}), run(PATHSTAT_PROBE_STATIC, {"stat", file}, false));
    EXPECT_EQ(probe("stat", {file}, true, PATHSTAT_PROBE_STATIC)[0].ino, real.st_ino);

    // A set-user-id program runs in secure mode, where the dynamic linker drops a preload by path.
    // Only root can hand a program to another user.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a set-user-id program of another user";
    const std::string plain = path("probe-plain"), setuid = path("probe-setuid");
    fs::copy_file(PATHSTAT_PROBE, plain);
    fs::copy_file(PATHSTAT_PROBE, setuid);
    ASSERT_EQ(::chown(setuid.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(setuid.c_str(), 04755), 0);
    ASSERT_EQ(::chmod(plain.c_str(), 0755), 0);
    EXPECT_EQ(probe("stat", {file}, true, plain)[0].ino, expected_ino(file)) << "the copy itself is preloaded";
    EXPECT_EQ(probe("stat", {file}, true, setuid)[0].ino, real.st_ino);
}

}  // namespace
