#pragma once
// File access for the stand-ins: descriptors opened close-on-exec, reads and writes at a position
// (no shared file offset, so one descriptor serves several readers), size and canonical names.
// Names are UTF-8 POSIX paths; '\' is an ordinary character here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/result.h"
#include "platform/common/unique_fd.h"

namespace platform::fs {

enum class access { read, write, read_write };

enum class disposition {
    open_existing,  // fails with ENOENT when absent
    create_always,  // creates or truncates
    open_always,    // creates when absent, keeps the contents otherwise
    create_new,     // fails with EEXIST when present
};

// Opens a file with O_CLOEXEC; a folder is refused with EISDIR. New files get mode 0666 & ~umask.
result<unique_fd> open_file(const std::string& path, access mode, disposition how = disposition::open_existing);

// Reads up to `size` bytes at `offset`, retrying short reads; fewer only at the end of the file.
// The descriptor's own position is neither used nor moved.
result<std::size_t> read_at(int fd, std::uint64_t offset, void* buffer, std::size_t size);

// Writes all `size` bytes at `offset`; an error (ENOSPC, EIO …) leaves a partial write behind.
result<void> write_at(int fd, std::uint64_t offset, const void* data, std::size_t size);

// open_file for names that come from outside: a symbolic link as the last component is refused
// (ELOOP), and anything but a regular file (a FIFO, a device, a folder) is refused with EINVAL
// without blocking on it.
result<unique_fd> open_regular_file(const std::string& path, access mode, disposition how = disposition::open_existing);

// The names in a folder, without "." and "..", in no particular order.
result<std::vector<std::string>> folder_entries(const std::string& path);

// File name patterns as the pattern lists of the imaging library are written: '*' any run of
// characters, '?' one character, letters matched without regard to case (ASCII), and "name.*"
// also matching "name" without a dot. No other character is special.
bool name_matches(std::string_view pattern, std::string_view name);

// The names in a folder that the pattern matches (name_matches), sorted byte by byte. Whatever
// kind of entry each is: the caller opens only what it means to read.
result<std::vector<std::string>> find(const std::string& folder, std::string_view pattern);

result<std::uint64_t> file_size(int fd);

// Sets the file's length; the descriptor's position stays where it was.
result<void> set_size(int fd, std::uint64_t size);

// The absolute name with every symbolic link, "." and ".." resolved; the file must exist.
result<std::string> real_path(const std::string& path);

}  // namespace platform::fs
