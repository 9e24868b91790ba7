// Files of the platform layer: file handles are descriptors held in 64 bits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "kr_err.h"
#include "os_platform.h"
#include "platform/text/text.h"

namespace {

std::optional<std::string> narrow_name(const PX_wchar* name) {
    if (!name) return std::nullopt;
    std::size_t n = 0;
    while (name[n]) ++n;
    return platform::text::utf16_to_utf8(std::u16string_view(name, n));
}

// An interrupted open is retried. O_CLOEXEC keeps the descriptor from leaking into programs the
// process starts, and the mode 0644 counts only when the flags create the file.
OS_file open_fd(const char* name, int flags) {
    if (!name || !*name) return OS_INVALID_FILE;
    int fd = -1;
    do {
        fd = ::open(name, flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? OS_INVALID_FILE : fd;
}

// Write access creates a missing file but keeps the contents of an existing one, whereas
// OS_file_create_A truncates it. Without the write bit the file is opened read-only and must
// exist.
int flags_for_access(uint32_t access) {
    if (access & OS_ACCESS_WRITE) return ((access & OS_ACCESS_READ) ? O_RDWR : O_WRONLY) | O_CREAT;
    return O_RDONLY;
}

// The upper bound matters because handles are narrowed to int: 0x100000003 would otherwise act on
// descriptor 3.
bool valid_fd(OS_file handle) { return handle >= 0 && handle <= INT32_MAX; }

}  // namespace

OS_file OS_file_create_A(const char* name) { return open_fd(name, O_RDWR | O_CREAT | O_TRUNC); }

OS_file OS_file_create_W(const PX_wchar* name) {
    auto narrow = narrow_name(name);
    return narrow ? OS_file_create_A(narrow->c_str()) : OS_INVALID_FILE;
}

OS_file OS_file_open_A(const char* name, uint32_t access) { return open_fd(name, flags_for_access(access)); }

OS_file OS_open_W(const PX_wchar* name, uint32_t access) {
    auto narrow = narrow_name(name);
    return narrow ? OS_file_open_A(narrow->c_str(), access) : OS_INVALID_FILE;
}

// Returns 0 on success and 1 on failure, which it also records as an error. The handle is stored
// in both cases, so after a failure it holds OS_INVALID_FILE.
int32_t OS_open_check_W(const PX_wchar* name, uint32_t access, OS_file* handle) {
    const OS_file f = OS_open_W(name, access);
    if (handle) *handle = f;
    if (f == OS_INVALID_FILE) {
        KR_ERR(-2030, 0, OS_INVALID_FILE);
        return 1;
    }
    return 0;
}

int32_t OS_create_check_W(const PX_wchar* name, OS_file* handle) {
    const OS_file f = OS_file_create_W(name);
    if (handle) *handle = f;
    if (f == OS_INVALID_FILE) {
        KR_ERR(-2030, 0, OS_INVALID_FILE);
        return 1;
    }
    return 0;
}

int32_t OS_file_close(OS_file handle) {
    if (!valid_fd(handle)) return 0;
    // Not retried after an interruption: Linux has already freed the descriptor by then, and a
    // second close could hit a file another thread has just opened.
    return ::close(static_cast<int>(handle)) == 0 ? 1 : 0;
}

int64_t OS_file_seek(OS_file handle, int64_t distance, int32_t method) {
    if (!valid_fd(handle)) return -1;
    int whence = SEEK_SET;
    switch (method) {
        case OS_SEEK_BEGIN: whence = SEEK_SET; break;
        case OS_SEEK_CURRENT: whence = SEEK_CUR; break;
        case OS_SEEK_END: whence = SEEK_END; break;
        default: return -1;
    }
    const off_t pos = ::lseek(static_cast<int>(handle), static_cast<off_t>(distance), whence);
    return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

// Loops because one read may deliver fewer bytes than asked. End of file and an error both end the
// loop with the bytes read so far, so a short count does not tell them apart.
int32_t OS_file_read(OS_file handle, void* buffer, int32_t count) {
    if (!valid_fd(handle) || !buffer || count <= 0) return 0;
    int32_t total = 0;
    auto* p = static_cast<char*>(buffer);
    while (total < count) {
        const ssize_t n = ::read(static_cast<int>(handle), p + total, static_cast<std::size_t>(count - total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<int32_t>(n);
    }
    return total;
}

// A result below count means that an error or a write of nothing stopped it; the bytes before that
// point are already written.
int32_t OS_file_write(OS_file handle, const void* buffer, int32_t count) {
    if (!valid_fd(handle) || !buffer || count <= 0) return 0;
    int32_t total = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (total < count) {
        const ssize_t n = ::write(static_cast<int>(handle), p + total, static_cast<std::size_t>(count - total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<int32_t>(n);
    }
    return total;
}

int32_t OS_file_size_set(OS_file handle, int64_t size) {
    if (!valid_fd(handle) || size < 0) return -1;
    const int fd = static_cast<int>(handle);
    // Also rejects descriptors without a position, such as pipes. The position is put back at the
    // end and may then lie beyond a shortened file's end.
    const off_t saved = ::lseek(fd, 0, SEEK_CUR);
    if (saved < 0) return -1;
    int rc = 0;
    do {
        rc = ::ftruncate(fd, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    ::lseek(fd, saved, SEEK_SET);
    return rc == 0 ? 0 : -1;
}
