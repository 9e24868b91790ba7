// libpathstat.so: preloaded into an outside tool, it answers the tool's plain stat calls with a
// record built from the file's type, size and times and its full path, with an inode number made
// from that path. Calls that are not a plain stat (another directory, flags, lstat, fstat) go on to
// the next definition. The shim never calls an interposable stat entry itself (the attributes come
// from the raw statx system call), so it cannot recurse into itself or into another preload.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#define PATHSTAT_EXPORT extern "C" __attribute__((visibility("default")))

static_assert(sizeof(struct stat) == sizeof(struct stat64), "stat and stat64 share one layout on LP64");

namespace {

// The shim's contract with the tool: a full path of this many bytes or more is refused, and so is a
// file of 4 GiB or more (the tool keeps sizes in 32 bits).
constexpr std::size_t full_path_limit = 260;
constexpr std::uint64_t size_limit = std::uint64_t{1} << 32;
constexpr mode_t folder_mode = S_IFDIR | 0666;  // 0x41B6
constexpr mode_t file_mode = S_IFREG | 0666;    // 0x81B6

struct status_record {
    std::uint16_t ino;
    mode_t mode;
    std::int64_t size;
    std::int64_t atime;
    std::int64_t mtime;
};

// Rotate left by one, then exclusive-or the byte taken as signed and widened with its sign.
std::uint16_t path_hash(const char* path) {
    std::uint32_t h = 0;
    for (const char* p = path; *p; ++p)
        h = ((h << 1) | (h >> 31)) ^
            static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
    return static_cast<std::uint16_t>(h);
}

// `path` with "." and ".." and repeated slashes taken out, after the current folder when it is
// relative; false when the result would not fit `out`. Only right for a path that resolved with no
// link on the way, where every ".." steps to the real parent.
bool lexical_full_path(const char* path, char (&out)[PATH_MAX]) {
    std::size_t n = 0;
    if (path[0] != '/') {
        if (!::getcwd(out, sizeof out)) return false;
        n = std::strlen(out);
        if (n == 1) n = 0;  // the root: its slash comes back with the first name
    }
    for (const char* p = path; *p;) {
        while (*p == '/') ++p;
        const char* end = p;
        while (*end && *end != '/') ++end;
        const std::size_t len = static_cast<std::size_t>(end - p);
        if (len == 2 && p[0] == '.' && p[1] == '.') {
            while (n > 0 && out[n - 1] != '/') --n;
            if (n > 0) --n;
        } else if (len > 0 && !(len == 1 && p[0] == '.')) {
            if (n + 1 + len >= sizeof out) return false;
            out[n++] = '/';
            std::memcpy(out + n, p, len);
            n += len;
        }
        p = end;
    }
    if (n == 0) out[n++] = '/';
    out[n] = '\0';
    return true;
}

// The file's attributes and full path. A path that resolves without meeting a link is its own full
// path once written out lexically, so one open that refuses links replaces realpath's look at every
// component; a path through a link (or a kernel without openat2) takes statx and realpath.
int resolve(const char* path, struct statx* attributes, char (&full)[PATH_MAX]) {
    constexpr unsigned mask = STATX_TYPE | STATX_SIZE | STATX_ATIME | STATX_MTIME;
    struct open_how how {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
    if (fd >= 0) {
        const long got = ::syscall(SYS_statx, static_cast<int>(fd), "", AT_EMPTY_PATH, mask, attributes);
        const int e = errno;
        ::close(static_cast<int>(fd));
        if (got != 0) return e;
        return lexical_full_path(path, full) ? 0 : ENAMETOOLONG;
    }
    if (errno != ELOOP && errno != ENOSYS && errno != EPERM && errno != EXDEV) return errno;
    if (::syscall(SYS_statx, AT_FDCWD, path, 0, mask, attributes) != 0) return errno;
    if (!::realpath(path, full)) return errno;
    return 0;
}

// 0, or the errno value of the failure (the caller's record is then left untouched). errno is
// left as the caller had it on success: realpath sets it while it looks for links.
int fillStatRecord(const char* path, status_record* out) {
    const int caller_errno = errno;
    struct statx attributes {};
    char full[PATH_MAX];
    if (const int e = resolve(path, &attributes, full)) return e;
    if (std::strlen(full) >= full_path_limit) return ENAMETOOLONG;
    const bool folder = S_ISDIR(attributes.stx_mode);
    if (!folder && attributes.stx_size >= size_limit) return EOVERFLOW;
    out->ino = path_hash(full);
    out->mode = folder ? folder_mode : file_mode;
    out->size = folder ? 0 : static_cast<std::int64_t>(attributes.stx_size);
    out->atime = attributes.stx_atime.tv_sec;
    out->mtime = attributes.stx_mtime.tv_sec;
    errno = caller_errno;
    return 0;
}

int fail(int e) {
    errno = e;
    return -1;
}

int plain_stat(const char* path, struct stat* buf) {
    status_record r{};
    if (const int e = fillStatRecord(path, &r)) return fail(e);
    std::memset(buf, 0, sizeof *buf);
    buf->st_ino = r.ino;
    buf->st_mode = r.mode;
    buf->st_nlink = 1;
    buf->st_size = r.size;
    buf->st_atim.tv_sec = r.atime;
    buf->st_mtim.tv_sec = r.mtime;
    buf->st_ctim.tv_sec = r.mtime;  // the change time is the last write time
    return 0;
}

int plain_statx(const char* path, struct statx* buf) {
    status_record r{};
    if (const int e = fillStatRecord(path, &r)) return fail(e);
    std::memset(buf, 0, sizeof *buf);
    buf->stx_mask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID | STATX_ATIME | STATX_MTIME |
                    STATX_CTIME | STATX_INO | STATX_SIZE | STATX_BLOCKS;
    buf->stx_ino = r.ino;
    buf->stx_mode = static_cast<std::uint16_t>(r.mode);
    buf->stx_nlink = 1;
    buf->stx_size = static_cast<std::uint64_t>(r.size);
    buf->stx_atime.tv_sec = r.atime;
    buf->stx_mtime.tv_sec = r.mtime;
    buf->stx_ctime.tv_sec = r.mtime;
    return 0;
}

// The C library declares the path arguments non-null; a caller may still pass null with
// AT_EMPTY_PATH, so the test below must not be optimised away on the strength of that promise.
const char* unchecked(const char* path) {
    asm("" : "+r"(path));
    return path;
}

// A call relative to the current folder or with an absolute path, following links, nothing else.
bool is_plain(int dirfd, const char* path, int flags, int allowed_flags) {
    path = unchecked(path);
    if (!path || (flags & ~allowed_flags) != 0) return false;
    return dirfd == AT_FDCWD || path[0] == '/';
}

// The next definition of `name` after this library (the C library's, or another preload's).
template <class Fn>
Fn next(std::atomic<void*>& slot, const char* name) {
    void* fn = slot.load(std::memory_order_acquire);
    if (!fn) {
        fn = ::dlsym(RTLD_NEXT, name);
        slot.store(fn, std::memory_order_release);
    }
    return reinterpret_cast<Fn>(fn);
}

using fstatat_fn = int (*)(int, const char*, struct stat*, int);
using statx_fn = int (*)(int, const char*, int, unsigned, struct statx*);
std::atomic<void*> next_fstatat{nullptr};
std::atomic<void*> next_fstatat64{nullptr};
std::atomic<void*> next_statx{nullptr};

int pass_fstatat(std::atomic<void*>& slot, const char* name, int dirfd, const char* path, struct stat* buf, int flags) {
    auto fn = next<fstatat_fn>(slot, name);
    return fn ? fn(dirfd, path, buf, flags) : fail(ENOSYS);
}

// The versioned entry points of older binaries: x86-64 knows versions 0 and 1, of one layout.
bool known_version(int version) { return version == 0 || version == 1; }

}  // namespace

PATHSTAT_EXPORT int stat(const char* path, struct stat* buf) noexcept { return plain_stat(path, buf); }

PATHSTAT_EXPORT int stat64(const char* path, struct stat64* buf) noexcept {
    return plain_stat(path, reinterpret_cast<struct stat*>(buf));
}

PATHSTAT_EXPORT int __xstat(int version, const char* path, struct stat* buf) noexcept {
    return known_version(version) ? plain_stat(path, buf) : fail(EINVAL);
}

PATHSTAT_EXPORT int __xstat64(int version, const char* path, struct stat64* buf) noexcept {
    return known_version(version) ? plain_stat(path, reinterpret_cast<struct stat*>(buf)) : fail(EINVAL);
}

PATHSTAT_EXPORT int fstatat(int dirfd, const char* path, struct stat* buf, int flags) noexcept {
    if (is_plain(dirfd, path, flags, 0)) return plain_stat(path, buf);
    return pass_fstatat(next_fstatat, "fstatat", dirfd, path, buf, flags);
}

PATHSTAT_EXPORT int fstatat64(int dirfd, const char* path, struct stat64* buf, int flags) noexcept {
    auto* b = reinterpret_cast<struct stat*>(buf);
    if (is_plain(dirfd, path, flags, 0)) return plain_stat(path, b);
    return pass_fstatat(next_fstatat64, "fstatat64", dirfd, path, b, flags);
}

PATHSTAT_EXPORT int __fxstatat(int version, int dirfd, const char* path, struct stat* buf, int flags) noexcept {
    if (!known_version(version)) return fail(EINVAL);
    return fstatat(dirfd, path, buf, flags);
}

PATHSTAT_EXPORT int __fxstatat64(int version, int dirfd, const char* path, struct stat64* buf, int flags) noexcept {
    if (!known_version(version)) return fail(EINVAL);
    return fstatat64(dirfd, path, buf, flags);
}

// statx following links is a plain stat too (coreutils' stat -L asks this way); its sync and
// automount flags change nothing for a local file.
PATHSTAT_EXPORT int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* buf) noexcept {
    if (is_plain(dirfd, path, flags, AT_STATX_SYNC_TYPE | AT_NO_AUTOMOUNT)) return plain_statx(path, buf);
    auto fn = next<statx_fn>(next_statx, "statx");
    return fn ? fn(dirfd, path, flags, mask, buf) : fail(ENOSYS);
}
