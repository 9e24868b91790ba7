#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string>

#include "platform/fs/staged_file.h"

namespace svgpolish {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now so that a failing close can be seen.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

}  // namespace

FileRead readRegularFile(const std::string& path, uint64_t maxBytes) {
    FileRead result;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        result.error = errno;
        return result;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.status = FileReadStatus::notRegularFile;
        return result;
    }
    const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    if (size > maxBytes || maxBytes >= std::numeric_limits<size_t>::max()) {
        result.status = FileReadStatus::tooLarge;
        return result;
    }
    // Read to the end, not to the size seen: a file that grows meanwhile is still held to the limit.
    constexpr size_t kChunk = 1 << 16;
    std::vector<uint8_t>& bytes = result.bytes;
    bytes.reserve(static_cast<size_t>(size) + kChunk);
    for (;;) {
        const size_t done = bytes.size();
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, maxBytes + 1 - done));
        bytes.resize(done + want);
        const ssize_t n = ::read(fd.get(), bytes.data() + done, want);
        if (n < 0 && errno == EINTR) {
            bytes.resize(done);
            continue;
        }
        if (n < 0) {
            result.error = errno;
            bytes.clear();
            return result;
        }
        bytes.resize(done + static_cast<size_t>(n));
        if (bytes.size() > maxBytes) {
            result.status = FileReadStatus::tooLarge;
            bytes.clear();
            return result;
        }
        if (n == 0) break;
    }
    result.status = FileReadStatus::ok;
    return result;
}

namespace {

bool writeAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or pipe (the null device, a caller's pipe) is written in place; renaming over
        // it would replace the device node itself.
        Fd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (fd.get() < 0) return false;
        const bool ok = writeAll(fd.get(), bytes);
        return fd.close() && ok;
    }
    // A link keeps pointing where it did: the file it names is the one replaced.
    auto staged = platform::fs::staged_file::create(path, {.tag = "svgpolish", .follow_link = true, .sync = false});
    if (!staged) {
        errno = staged.err().code;
        return false;
    }
    if (!writeAll(staged->fd(), bytes)) {
        const int saved = errno;
        staged->abandon();
        errno = saved;
        return false;
    }
    auto committed = staged->commit();
    if (!committed) errno = committed.err().code;
    return committed.ok();
}

}  // namespace svgpolish
