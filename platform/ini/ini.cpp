// Settings files read as the Windows profile calls read them.
#include "platform/ini/ini.h"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/text/text.h"

namespace platform::ini {

namespace {

// The line feed is not listed because lookup splits at it. The carriage return is, and trimming it
// is what makes files with CR LF line ends read the same as files with bare LF.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Folds ASCII letters only. Bytes of a multi-byte UTF-8 character pass unchanged, so accented
// names match only when their bytes are equal.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The file's text as UTF-8: a UTF-8 mark is dropped, a UTF-16 little-endian file converted (a file
// that does not convert reads as empty).
std::string as_utf8(std::string bytes) {
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        // An odd last byte is dropped: 9 bytes give (9 - 2) / 2 = 3 units.
        std::u16string wide((bytes.size() - 2) / 2, u'\0');
        for (std::size_t i = 0; i < wide.size(); ++i) {
            // Without the unsigned casts, a byte from 0x80 up could sign-extend and spoil the
            // other half: E9 00 must give 0x00E9.
            wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                            static_cast<unsigned char>(bytes[3 + 2 * i]) << 8);
        }
        return text::utf16_to_utf8(wide).value_or(std::string());
    }
    return bytes;
}

std::optional<std::string> read_file(const std::string& path) {
    auto fd = fs::open_regular_file(path, fs::access::read);
    if (!fd) return std::nullopt;
    auto size = fs::file_size(fd->get());
    // Checked before the buffer is allocated, so the limit also bounds the memory taken for the
    // read.
    if (!size || *size > kMaxFileSize) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(*size), '\0');
    auto n = fs::read_at(fd->get(), 0, bytes.data(), bytes.size());
    if (!n) return std::nullopt;
    // A read shorter than the stated size would otherwise leave the zero filling as text at the
    // end.
    bytes.resize(*n);
    return as_utf8(std::move(bytes));
}

std::string cut(std::string_view value, std::size_t buffer_size) {
    // Zero is answered first, since buffer_size - 1 would wrap to the largest size and let the
    // whole value through.
    if (buffer_size == 0) return {};
    return std::string(value.substr(0, buffer_size - 1));
}

}  // namespace

std::string lookup(std::string_view bytes, std::string_view section, std::string_view key, bool& found) {
    found = false;
    bool in_section = false;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        // A last line without a line feed ends at the end of the bytes; pos then lands one past it
        // and stops the loop.
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = trim(bytes.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // In "[s]" the bracket is at 2, so one character is taken. Without a closing bracket
            // the name runs to the end of the line.
            const std::string_view name = trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            // Only the first section of the name counts, as for keys.
            if (in_section) return {};
            in_section = same_name(name, section);
            continue;
        }
        if (!in_section) continue;
        const std::size_t equals = line.find('=');
        // Without an equals sign the whole line is the name, so a bare key counts as present with
        // an empty value.
        const std::string_view name = trim(line.substr(0, equals));
        if (!same_name(name, key)) continue;
        std::string_view value = equals == std::string_view::npos ? std::string_view() : trim(line.substr(equals + 1));
        // The length check keeps a lone quote character from serving as both ends of a pair.
        // Blanks inside the quotes survive because trimming came before.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        found = true;
        return std::string(value);
    }
    return {};
}

std::string get_string(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view fallback, std::size_t buffer_size) {
    if (const auto text = read_file(path)) {
        bool found = false;
        std::string value = lookup(*text, section, key, found);
        if (found) return cut(value, buffer_size);
    }
    while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
    return cut(fallback, buffer_size);
}

std::int32_t get_int(const std::string& path, std::string_view section, std::string_view key, std::int32_t fallback) {
    const auto text = read_file(path);
    if (!text) return fallback;
    bool found = false;
    const std::string value = lookup(*text, section, key, found);
    // Unlike get_string, an empty value counts as missing here.
    if (!found || value.empty()) return fallback;
    std::size_t i = 0;
    bool negative = false;
    if (value[0] == '-' || value[0] == '+') {
        negative = value[0] == '-';
        ++i;
    }
    // Unsigned, so that too many digits wrap modulo 2^32 instead of overflowing a signed type:
    // 4294967297 gives 1.
    std::uint32_t n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        n = n * 10u + static_cast<std::uint32_t>(value[i] - '0');
    // For "-5", 0 - 5 wraps to 4294967291, which converts back to -5.
    return static_cast<std::int32_t>(negative ? 0u - n : n);
}

}  // namespace platform::ini
