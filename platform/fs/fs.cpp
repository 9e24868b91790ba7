/*
 * Wraps the POSIX file calls so that failures come back as error values in a result and calls
 * interrupted by a signal are repeated where they can be. The two open functions hand out an
 * owning descriptor, which the caller then passes as a plain int to the positioned reads and
 * writes and the size calls. Folder search is layered: one function lists the names, another
 * matches a pattern, and find joins and sorts them. Nothing is kept between calls except in the
 * descriptor itself.
 */
#include "platform/fs/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>

namespace platform::fs {
namespace {

// Tests the end of a range without adding, as the sum could wrap: offset UINT64_MAX - 1 plus size
// 4 would give 2. The first comparison also keeps max - offset from going below zero.
bool offset_fits(std::uint64_t offset, std::size_t size) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    return offset <= max && size <= max - offset;
}

}  // namespace

result<unique_fd> open_file(const std::string& path, access mode, disposition how) {
    // c_str() ends at the first NUL for the system, so "x\0y" would open "x"; such a name is
    // refused instead.
    if (path.empty() || path.find('\0') != std::string::npos) return posix_error(ENOENT);
    int flags = O_CLOEXEC;
    switch (mode) {
        case access::read: flags |= O_RDONLY; break;
        case access::write: flags |= O_WRONLY; break;
        case access::read_write: flags |= O_RDWR; break;
    }
    switch (how) {
        case disposition::open_existing: break;
        case disposition::create_always: flags |= O_CREAT | O_TRUNC; break;
        case disposition::open_always: flags |= O_CREAT; break;
        case disposition::create_new: flags |= O_CREAT | O_EXCL; break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_posix_error();
    // Owned from here on, so each error return below closes the descriptor.
    unique_fd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_posix_error();
    // Opening a folder for reading succeeds in POSIX, so it has to be turned away after the open.
    if (S_ISDIR(st.st_mode)) return posix_error(EISDIR);
    return owned;
}

result<unique_fd> open_regular_file(const std::string& path, access mode, disposition how) {
    if (path.empty() || path.find('\0') != std::string::npos) return posix_error(ENOENT);
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;  // O_NONBLOCK: a FIFO must not hang the open
    switch (mode) {
        case access::read: flags |= O_RDONLY; break;
        case access::write: flags |= O_WRONLY; break;
        case access::read_write: flags |= O_RDWR; break;
    }
    switch (how) {
        case disposition::open_existing: break;
        case disposition::create_always: flags |= O_CREAT; break;  // truncated once known to be a file
        case disposition::open_always: flags |= O_CREAT; break;
        case disposition::create_new: flags |= O_CREAT | O_EXCL; break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ENXIO ? posix_error(EINVAL) : last_posix_error();  // ENXIO: FIFO, no reader
    unique_fd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_posix_error();
    // The type is taken from the open descriptor, not from the path, so it describes the very
    // object that is returned.
    if (!S_ISREG(st.st_mode)) return posix_error(EINVAL);
    // Non-blocking mode was wanted for the open alone. The other status flags are read first and
    // written back, and the caller gets a blocking descriptor.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return last_posix_error();
    // Needs a mode that can write: ftruncate fails on a read-only descriptor.
    if (how == disposition::create_always) {
        int r;
        do {
            r = ::ftruncate(fd, 0);
        } while (r != 0 && errno == EINTR);
        if (r != 0) return last_posix_error();
    }
    return owned;
}

result<std::vector<std::string>> folder_entries(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return posix_error(ENOENT);
    struct Closer {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, Closer> dir(::opendir(path.c_str()));
    if (!dir) return last_posix_error();
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure, and errno alone tells them apart. It is
    // cleared before each call because the loop body may change it.
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    if (errno != 0) return last_posix_error();
    return names;
}

// Walks both strings once and remembers the latest '*'; on a mismatch that star takes one more
// character and matching resumes behind it. "*a" against "*xa": the star first takes nothing, '*'
// and 'x' each fail against 'a' and are absorbed, then 'a' matches. Going back to the latest star
// is enough, since an earlier one could gain nothing by taking more.
bool name_matches(std::string_view pattern, std::string_view name) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        // A '*' in the pattern is kept out of this branch, or it would match a literal '*' in the
        // name and lose its wildcard meaning.
        if (p < pattern.size() && pattern[p] != '*' && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here. For "*.*" and "noext" the star has taken all five characters and
    // ".*" remains, which the last line accepts because the name has no dot.
    if (p == pattern.size()) return true;
    // Only ".*" left: a name without an extension.
    return pattern.substr(p) == ".*" && name.find('.') == std::string_view::npos;
}

result<std::vector<std::string>> find(const std::string& folder, std::string_view pattern) {
    auto names = folder_entries(folder);
    if (!names) return names.err();
    std::vector<std::string> out;
    for (std::string& name : *names)
        if (name_matches(pattern, name)) out.push_back(std::move(name));
    // The folder listing has no order of its own; comparing bytes puts "B.JPG" before "a.jpg".
    std::sort(out.begin(), out.end());
    return out;
}

result<std::size_t> read_at(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
    if (!offset_fits(offset, size)) return posix_error(EINVAL);
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        // Continues where the last pass stopped: after 6 of 10 bytes it asks for 4 at offset + 6.
        // The check above keeps the cast to off_t in range.
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_posix_error();
        }
        // End of file is no error; the caller has to compare the returned count with size.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

result<void> write_at(int fd, std::uint64_t offset, const void* data, std::size_t size) {
    if (!offset_fits(offset, size)) return posix_error(EINVAL);
    const auto* in = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, in + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_posix_error();
        }
        // Without progress the loop would not end, so a zero count becomes an error.
        if (n == 0) return posix_error(EIO);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

result<std::uint64_t> file_size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_posix_error();
    return static_cast<std::uint64_t>(st.st_size);
}

result<void> set_size(int fd, std::uint64_t size) {
    // With length 0 this checks the size itself, which could otherwise turn negative in the cast
    // to off_t.
    if (!offset_fits(size, 0)) return posix_error(EINVAL);
    int r;
    do {
        r = ::ftruncate(fd, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    if (r != 0) return last_posix_error();
    return {};
}

result<std::string> real_path(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return posix_error(ENOENT);
    // Given a null buffer, realpath allocates the result with malloc, so it must be released with
    // free once copied.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return last_posix_error();
    return std::string(resolved.get());
}

}  // namespace platform::fs
