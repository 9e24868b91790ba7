#pragma once
// Text conversions between UTF-8 (our narrow text and file names) and UTF-16 (the system's wide
// strings). Conversions are strict: malformed input is refused rather than replaced, so a caller
// never works on text that silently differs from what it was given. Nothing here reads or sets the
// C locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// nullopt on overlong forms, surrogate code points, values above U+10FFFF or truncated sequences.
std::optional<std::u16string> utf8_to_utf16(std::string_view utf8);

// nullopt on a lone or reversed surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view utf16);

// Decodes one UTF-8 sequence starting at utf8[pos]; on success returns the code point and advances
// pos. nullopt (pos unchanged) on malformed input.
std::optional<char32_t> decode_utf8(std::string_view utf8, std::size_t& pos);

// Appends the UTF-8 form of a Unicode scalar value; false for surrogates and values above U+10FFFF.
bool append_utf8(std::string& out, char32_t cp);

}  // namespace platform::text
