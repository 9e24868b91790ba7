#pragma once
// Whole-file reads and all-or-nothing writes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace svgpolish {

// The bytes of a file (or pipe) up to its end; nullopt when it cannot be opened, is a folder or a
// read fails.
std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path);

// Writes bytes to a temporary file beside path and renames it over path, so that path holds
// either its old content or the complete new one. False (with errno kept) on any failure.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace svgpolish
