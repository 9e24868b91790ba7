// OS_sprintf: the formatting rules of the system's wvsprintf, written out here because the C
// library's printf differs on them (%ld is 32 bits, %I64 prefixes, no floating point, a 1024
// character limit).
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "os_platform.h"

namespace {

constexpr std::size_t kLimit = 1024;

// Builds sign, prefix, precision zeros and digits in that order, then pads to the width. A
// negative precision adds no zeros; with precision 5, 42 becomes 00042.
void append_number(std::string& out, uint64_t magnitude, bool negative, unsigned base, bool upper, bool left,
                   bool zero_pad, bool prefix, int width, int precision) {
    char digits[32];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits come out lowest first and are copied in reverse below. The body runs at least once,
    // so zero prints as 0.
    do {
        digits[n++] = set[magnitude % base];
        magnitude /= base;
    } while (magnitude);
    std::string body;
    if (negative) body += '-';
    if (prefix && base == 16) body += upper ? "0X" : "0x";
    for (int i = n; i < precision; ++i) body += '0';
    while (n) body += digits[--n];
    const int pad = width - static_cast<int>(body.size());
    if (pad > 0 && !left) {
        if (zero_pad) {
            // Padding zeros go behind the sign and prefix: -42 in width 6 becomes -00042, and ff
            // with a prefix in width 8 becomes 0x0000ff.
            const std::size_t at = (negative ? 1 : 0) + ((prefix && base == 16) ? 2 : 0);
            body.insert(at, static_cast<std::size_t>(pad), '0');
        } else {
            body.insert(0, static_cast<std::size_t>(pad), ' ');
        }
    } else if (pad > 0) {
        body.append(static_cast<std::size_t>(pad), ' ');
    }
    out += body;
}

std::string format(const char* fmt, va_list args) {
    std::string out;
    // The limit is tested only between items, so a single conversion may overshoot it; the resize
    // at the end cuts the excess.
    for (const char* p = fmt; *p && out.size() < kLimit; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        ++p;
        bool left = false;
        bool zero_pad = false;
        bool prefix = false;
        for (;; ++p) {
            if (*p == '-') {
                left = true;
            } else if (*p == '0') {
                zero_pad = true;
            } else if (*p == '#') {
                prefix = true;
            } else {
                break;
            }
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        // -1 means that no precision was given, which differs from 0: %.0s prints nothing, %s the
        // whole string.
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
        }
        bool wide64 = false;
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            wide64 = true;
            p += 3;
        } else if (*p == 'l' || *p == 'h') {
            ++p;  // %ld and %hd are 32-bit (int-promoted) values
        }
        switch (*p) {
            case 'd':
            case 'i': {
                // The argument must be fetched at exactly the width the caller passed, or the
                // following arguments are read wrongly.
                const int64_t v = wide64 ? va_arg(args, int64_t) : va_arg(args, int32_t);
                // Negated as unsigned, because the lowest int64_t has no positive counterpart and
                // negating it as signed would overflow.
                const uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                append_number(out, m, v < 0, 10, false, left, zero_pad, false, width, precision);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                const uint64_t v = wide64 ? va_arg(args, uint64_t) : va_arg(args, uint32_t);
                const unsigned base = *p == 'u' ? 10 : 16;
                append_number(out, v, false, base, *p == 'X', left, zero_pad, prefix, width, precision);
                break;
            }
            case 'c': {
                const char c = static_cast<char>(va_arg(args, int));
                std::string body(1, c);
                // The character counts towards the width, so width 3 adds two spaces, in front
                // unless left-aligned.
                if (width > 1) body.insert(left ? 1 : 0, static_cast<std::size_t>(width - 1), ' ');
                out += body;
                break;
            }
            case 's': {
                const char* s = va_arg(args, const char*);
                if (!s) s = "(null)";
                std::size_t n = std::strlen(s);
                // Precision can only shorten the string; the terminator is still needed, as strlen
                // has run over it.
                if (precision >= 0 && static_cast<std::size_t>(precision) < n) n = static_cast<std::size_t>(precision);
                std::string body(s, n);
                if (width > static_cast<int>(n)) {
                    body.insert(left ? body.size() : 0, static_cast<std::size_t>(width) - n, ' ');
                }
                out += body;
                break;
            }
            case '%': out += '%'; break;
            case '\0':
                // Steps back so that the loop's own increment lands on the terminator and ends the
                // loop, not on the byte after it.
                --p;  // a lone '%' at the end
                break;
            default:
                out += *p;  // unknown conversions are copied as they stand
                break;
        }
    }
    if (out.size() > kLimit) out.resize(kLimit);
    return out;
}

}  // namespace

// The buffer's size is not passed in: it must hold the longest result, 1024 characters plus the
// terminator, unless the caller knows that the text is shorter. Returns the length without the
// terminator, or 0 when the buffer or format is null.
int32_t OS_sprintf(char* buffer, const char* fmt, ...) {
    if (!buffer || !fmt) return 0;
    va_list args;
    va_start(args, fmt);
    const std::string text = format(fmt, args);
    va_end(args);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return static_cast<int32_t>(text.size());
}
