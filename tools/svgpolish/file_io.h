#pragma once
// Whole-file reads and all-or-nothing writes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace svgpolish {

enum class FileReadStatus { ok, cannotOpen, notRegularFile, tooLarge };

struct FileRead {
    FileReadStatus status = FileReadStatus::cannotOpen;
    std::vector<uint8_t> bytes;
    int error = 0;  // errno of a failed open or read
};

// The bytes of a regular file of at most maxBytes. The file is opened without blocking, so a pipe
// or device named here is refused at once instead of stalling or being read without end.
FileRead readRegularFile(const std::string& path, uint64_t maxBytes);

// Writes bytes to a temporary file beside path and renames it over path, so that path holds
// either its old content or the complete new one. False (with errno kept) on any failure.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace svgpolish
