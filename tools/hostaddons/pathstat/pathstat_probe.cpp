// pathstat_probe [--cwd FOLDER] CALL PATH...: prints the status record that CALL gives for each
// PATH as one JSON object a line; the shim's tests run it under the preload and without.
// CALL: stat, stat64, lstat, fstatat, fstatat-nofollow, statx, statx-nofollow, xstat.
// errno is set to EXDEV before each call, so that a call leaving it alone shows "errno": 18.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef PATHSTAT_PROBE_STATIC
#include <dlfcn.h>
#endif

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct record {
    std::uint64_t dev, ino, mode, nlink, uid, gid, rdev, blksize, blocks;
    std::int64_t size, atime, atime_ns, mtime, mtime_ns, ctime, ctime_ns;
};

record from_stat(const struct stat& s) {
    return {s.st_dev,
            s.st_ino,
            static_cast<std::uint64_t>(s.st_mode),
            s.st_nlink,
            s.st_uid,
            s.st_gid,
            s.st_rdev,
            static_cast<std::uint64_t>(s.st_blksize),
            static_cast<std::uint64_t>(s.st_blocks),
            s.st_size,
            s.st_atim.tv_sec,
            s.st_atim.tv_nsec,
            s.st_mtim.tv_sec,
            s.st_mtim.tv_nsec,
            s.st_ctim.tv_sec,
            s.st_ctim.tv_nsec};
}

record from_statx(const struct statx& s) {
    return {(std::uint64_t{s.stx_dev_major} << 32) | s.stx_dev_minor,
            s.stx_ino,
            s.stx_mode,
            s.stx_nlink,
            s.stx_uid,
            s.stx_gid,
            (std::uint64_t{s.stx_rdev_major} << 32) | s.stx_rdev_minor,
            s.stx_blksize,
            s.stx_blocks,
            static_cast<std::int64_t>(s.stx_size),
            s.stx_atime.tv_sec,
            s.stx_atime.tv_nsec,
            s.stx_mtime.tv_sec,
            s.stx_mtime.tv_nsec,
            s.stx_ctime.tv_sec,
            s.stx_ctime.tv_nsec};
}

// -2: the call is not available here.
int call(const std::string& name, const char* path, record* out) {
    struct stat s {};
    struct statx sx {};
    int rc = -2;
    errno = EXDEV;
    if (name == "stat") {
        rc = ::stat(path, &s);
    } else if (name == "stat64") {
        struct stat64 s64 {};
        rc = ::stat64(path, &s64);
        std::memcpy(&s, &s64, sizeof s);
    } else if (name == "lstat") {
        rc = ::lstat(path, &s);
    } else if (name == "fstatat") {
        rc = ::fstatat(AT_FDCWD, path, &s, 0);
    } else if (name == "fstatat-nofollow") {
        rc = ::fstatat(AT_FDCWD, path, &s, AT_SYMLINK_NOFOLLOW);
    } else if (name == "statx" || name == "statx-nofollow") {
        const int flags = AT_STATX_SYNC_AS_STAT | AT_NO_AUTOMOUNT | (name == "statx" ? 0 : AT_SYMLINK_NOFOLLOW);
        rc = ::statx(AT_FDCWD, path, flags, STATX_BASIC_STATS, &sx);
        if (rc == 0) *out = from_statx(sx);
        return rc;
    }
#ifndef PATHSTAT_PROBE_STATIC
    else if (name == "xstat") {
        // Only older binaries link the versioned entry; a preload that defines it is found by name.
        using xstat_fn = int (*)(int, const char*, struct stat*);
        if (auto fn = reinterpret_cast<xstat_fn>(::dlsym(RTLD_DEFAULT, "__xstat"))) rc = fn(1, path, &s);
    }
#endif
    if (rc == 0) *out = from_stat(s);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--cwd") == 0) {
        if (::chdir(argv[2]) != 0) return 2;
        first = 3;
    }
    if (argc - first < 1) {
        std::fprintf(stderr, "usage: pathstat_probe [--cwd FOLDER] CALL PATH...\n");
        return 2;
    }
    const std::string name = argv[first];
    for (int i = first + 1; i < argc; ++i) {
        record r{};
        const int rc = call(name, argv[i], &r);
        const int e = errno;
        if (rc != 0) {
            std::printf("{\"rc\": %d, \"errno\": %d}\n", rc, e);
            continue;
        }
        std::printf("{\"rc\": 0, \"errno\": %d, \"dev\": %" PRIu64 ", \"ino\": %" PRIu64 ", \"mode\": %" PRIu64
                    ", \"nlink\": %" PRIu64 ", \"uid\": %" PRIu64 ", \"gid\": %" PRIu64 ", \"rdev\": %" PRIu64
                    ", \"blksize\": %" PRIu64 ", \"blocks\": %" PRIu64 ", \"size\": %" PRId64 ", \"atime\": %" PRId64
                    ", \"atime_ns\": %" PRId64 ", \"mtime\": %" PRId64 ", \"mtime_ns\": %" PRId64
                    ", \"ctime\": %" PRId64 ", \"ctime_ns\": %" PRId64 "}\n",
                    e, r.dev, r.ino, r.mode, r.nlink, r.uid, r.gid, r.rdev, r.blksize, r.blocks, r.size, r.atime,
                    r.atime_ns, r.mtime, r.mtime_ns, r.ctime, r.ctime_ns);
    }
    return 0;
}
