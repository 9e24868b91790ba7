#pragma once
// Conversions between UTF-16 and Windows code pages ("ANSI" text), without best fit: a character a
// code page cannot hold becomes '?' and the conversion reports that it was not exact. Code page 1252
// uses our own table (with Windows' mapping of 0x81, 0x8D, 0x8F, 0x90 and 0x9D to the C1 controls);
// the other single-byte pages take their tables from iconv once per process, the double-byte pages
// convert through iconv with a converter per thread. Nothing here reads or sets the C locale.

#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

inline constexpr unsigned cp_utf16le = 1200;
inline constexpr unsigned cp_utf8 = 65001;

// What a decoder does with bytes that are not valid in the code page.
enum class bad_input {
    refuse,   // the conversion fails (nullopt)
    replace,  // each bad byte becomes U+FFFD; a truncated last character one U+FFFD
};

// 874, 932, 936, 949, 950, 1250-1258, 1361, 1200 (UTF-16LE) and 65001 (UTF-8).
bool is_supported_code_page(unsigned code_page);

// The code page of the system's "A" text: 1252.
unsigned ansi_code_page();

// Decodes bytes of a code page; nullopt for an unsupported code page, or for bad input under
// bad_input::refuse. Zero bytes are characters like any other.
std::optional<std::u16string> from_code_page(std::string_view bytes, unsigned code_page,
                                             bad_input mode = bad_input::refuse);

// Encodes UTF-16 text; every character the code page lacks, and every lone surrogate, becomes '?'
// and clears *exact (set to true otherwise). nullopt only for an unsupported code page.
std::optional<std::string> to_code_page(std::u16string_view text, unsigned code_page, bool* exact = nullptr);

}  // namespace platform::text
