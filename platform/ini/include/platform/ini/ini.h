#pragma once
// Settings files of sections and keys ("[section]", "key=value"), read as the Windows profile
// calls read them: section and key names compared without regard to case, the first match wins,
// values trimmed of blanks and of one pair of enclosing quotes, and a UTF-8 or UTF-16 byte-order
// mark skipped. The file is read afresh on every call; nothing is cached.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::ini {

// Files larger than this are not read: every lookup in them answers its default.
inline constexpr std::uint64_t kMaxFileSize = 64ull << 20;

// The value of `key` in `section`, or `fallback` (trailing blanks removed) when the file, the
// section or the key is missing. Like a caller's buffer of `buffer_size` characters, the answer
// holds at most buffer_size - 1 bytes; a buffer size of 0 answers the empty string.
std::string get_string(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view fallback, std::size_t buffer_size);

// The value as a decimal integer with an optional sign, read up to its first other character ("12ab"
// is 12, "ab" is 0); `fallback` when the key is missing or its value is empty. Values beyond the
// 32-bit range wrap as the Windows call's do.
std::int32_t get_int(const std::string& path, std::string_view section, std::string_view key, std::int32_t fallback);

// The parser over a file's bytes, for the fuzz target and tests: nullptr-free, never reads past
// `bytes`. `found` tells whether the key was present.
std::string lookup(std::string_view bytes, std::string_view section, std::string_view key, bool& found);

}  // namespace platform::ini
