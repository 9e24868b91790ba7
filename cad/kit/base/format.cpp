// Our own formatter rather than vswprintf/vsnprintf: the C library's output depends on the global
// locale (decimal comma, %ls failing outside UTF-8 locales), and wide output there is wchar_t.

#include "format.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "cadkit/code_pages.h"

namespace cadkit::detail {
namespace {

// One parsed directive. A missing precision must stay distinct from 0: for the value 0, "%d"
// prints "0" but "%.0d" prints nothing. A negative width from an argument has become left plus a
// positive width before this is used.
struct Directive {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    int precision = -1;  // none
};

// The length modifier. l32 means 32 bits whatever the platform's long is, so "%ld" reads an int;
// for %s and %c the same value selects wide text.
enum class Size { normal, hh, h, l32, l64, size };

// Pads `body` (which starts with `prefix` characters of sign or base prefix) to the width.
template <class C>
void emit(std::basic_string<C>& out, const Directive& directive, const std::basic_string<C>& body, std::size_t prefix,
          bool zeroPad) {
    // The width is a minimum, so longer text is never cut. The clamp matters because a negative
    // int would become a huge size_t.
    const std::size_t width = static_cast<std::size_t>(std::max(directive.width, 0));
    if (body.size() >= width) {
        out += body;
    } else if (directive.left) {
        out += body;
        out.append(width - body.size(), C(' '));
    } else if (zeroPad) {
        // Zeros go between the prefix and the digits: "-42" with a prefix of 1 and width 5 becomes
        // "-0042".
        out.append(body, 0, prefix);
        out.append(width - body.size(), C('0'));
        out.append(body, prefix, std::basic_string<C>::npos);
    } else {
        out.append(width - body.size(), C(' '));
        out += body;
    }
}

// Copies character by character without a code page, which suits the ASCII that the number
// formatters produce.
template <class C>
std::basic_string<C> widen(const char* s, std::size_t n) {
    return std::basic_string<C>(s, s + n);
}

template <class C>
void formatInteger(std::basic_string<C>& out, const Directive& directive, char conv, std::uint64_t magnitude,
                   bool negative) {
    // The sign comes apart from the magnitude, so the most negative 64-bit value needs no special
    // case. Digits are made first, then precision zeros, then the prefix, and the width comes
    // last.
    int base = 10;
    if (conv == 'x' || conv == 'X') base = 16;
    if (conv == 'o') base = 8;
    // The longest result is a 64-bit value in octal, 22 digits, so to_chars has room enough.
    char digits[32];
    auto res = std::to_chars(digits, digits + sizeof digits, magnitude, base);
    std::string d(digits, res.ptr);
    if (conv == 'X') std::transform(d.begin(), d.end(), d.begin(), [](char c) { return c >= 'a' ? c - 32 : c; });
    if (directive.precision >= 0) {
        if (magnitude == 0 && directive.precision == 0) d.clear();
        // Precision is a minimum count of digits and leaves out the sign: "%5.3d" of -7 gives
        // "007", then "-007", then " -007".
        if (d.size() < static_cast<std::size_t>(directive.precision)) d.insert(0, directive.precision - d.size(), '0');
    }
    std::string prefix;
    if (conv == 'd' || conv == 'i') {
        if (negative)
            prefix = "-";
        else if (directive.plus)
            prefix = "+";
        else if (directive.space)
            prefix = " ";
    } else if (directive.alt) {
        // Has to follow the precision step: "%#.3o" of 8 is already "010" and gets no further
        // zero, while "%#.0o" of 0 was cleared above and gets its single "0" back here.
        if (conv == 'o' && (d.empty() || d[0] != '0')) d.insert(0, "0");
        if ((conv == 'x' || conv == 'X') && magnitude != 0) prefix = conv == 'x' ? "0x" : "0X";
    }
    const std::string body = prefix + d;
    // A precision or left alignment cancels the zero flag: "%08.3x" of 255 is "0ff" after five
    // spaces.
    emit(out, directive, widen<C>(body.data(), body.size()), prefix.size(),
         directive.zero && !directive.left && directive.precision < 0);
}

// C's %g: the shorter of fixed and scientific by the exponent, trailing zeros dropped without '#'.
std::string formatGeneral(double v, int precision, bool alt) {
    // The choice of form needs the exponent after rounding, so the value is first written in
    // scientific form and the exponent read back. With p = 6, 9.9999996 rounds to "1.00000e+01":
    // the exponent is 1, not 0, and the fixed form gets 4 decimals, "10.0000", which is trimmed to
    // "10".
    const int p = precision == 0 ? 1 : precision;
    std::string buf(400 + static_cast<std::size_t>(p), '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific, p - 1);
    std::string sci(buf.data(), res.ptr);
    const int exponent = std::atoi(sci.c_str() + sci.find('e') + 1);
    std::string s;
    if (exponent < p && exponent >= -4) {
        // The decimals make up p significant digits and cannot go negative, since exponent < p.
        // For 0.0001 that is 6 - 1 + 4 = 9.
        res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, p - 1 - exponent);
        s.assign(buf.data(), res.ptr);
    } else {
        s = sci;
    }
    // The exponent is split off so that trimming cannot eat its zeros: "1.00000e+10" must become
    // "1e+10".
    const std::size_t e = s.find('e');
    std::string mantissa = s.substr(0, e), tail = e == std::string::npos ? "" : s.substr(e);
    if (!alt) {
        // Zeros are dropped only behind a decimal point; otherwise "100000" would shrink to "1".
        if (mantissa.find('.') != std::string::npos) {
            while (mantissa.back() == '0') mantissa.pop_back();
            if (mantissa.back() == '.') mantissa.pop_back();
        }
    } else if (mantissa.find('.') == std::string::npos) {
        // With '#' the point stays even when no decimals follow: "%#.3g" of 100 is "100.".
        mantissa += '.';
    }
    return mantissa + tail;
}

template <class C>
void formatFloat(std::basic_string<C>& out, const Directive& directive, char conv, double v) {
    const bool upper = conv == 'F' || conv == 'E' || conv == 'G';
    // Read from the sign bit, since a comparison with zero would miss -0.0 and a negative NaN.
    const bool negative = std::signbit(v);
    std::string s;
    bool finite = std::isfinite(v);
    if (!finite) {
        s = std::isnan(v) ? "nan" : "inf";
    } else {
        // The digits come from the absolute value; the sign returns below as the prefix, which
        // lets emit put padding zeros after it.
        const double a = std::fabs(v);
        // Precision beyond what a double holds only appends zeros; cap what we ask for.
        const int precision = std::min(directive.precision < 0 ? 6 : directive.precision, 1000);
        // Setting bit 0x20 lowers an ASCII letter, so 'E' and 'e' take the same path; upper
        // remembers the difference.
        const char lower = static_cast<char>(conv | 0x20);
        if (lower == 'g') {
            s = formatGeneral(a, precision, directive.alt);
        } else {
            // The largest double has 309 digits before the point, so 400 plus the precision holds
            // the fixed form as well.
            std::string buf(400 + static_cast<std::size_t>(precision), '\0');
            const auto fmt = lower == 'f' ? std::chars_format::fixed : std::chars_format::scientific;
            auto res = std::to_chars(buf.data(), buf.data() + buf.size(), a, fmt, precision);
            s.assign(buf.data(), res.ptr);
            // In scientific form the point belongs before the exponent: "%#.0e" of 12345 turns
            // "1e+04" into "1.e+04".
            if (directive.alt && precision == 0) s.insert(lower == 'f' ? s.size() : s.find('e'), ".");
        }
    }
    // Runs over the whole text, so the exponent letter, "inf" and "nan" change along with it.
    if (upper) std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    std::string prefix = negative ? "-" : directive.plus ? "+" : directive.space ? " " : "";
    const std::string body = prefix + s;
    // Infinity and NaN are padded with spaces even under the zero flag: "%06f" gives "   inf".
    emit(out, directive, widen<C>(body.data(), body.size()), prefix.size(),
         directive.zero && !directive.left && finite);
}

// Units of a zero-terminated string, never reading more than `limit` of them.
template <class T>
std::size_t boundedLength(const T* s, int limit) {
    std::size_t n = 0;
    // A negative limit means none. The loop tests the count before it reads a unit, so text
    // without a terminator is fine when the limit covers just what is there.
    const std::size_t max = limit < 0 ? SIZE_MAX : static_cast<std::size_t>(limit);
    while (n < max && s[n]) ++n;
    return n;
}

// Precision counts UTF-16 units. For 'x' followed by U+1F600, a precision of 2 would end after the
// high surrogate, so the result is "x". A null pointer gives the whole "(null)" whatever the
// precision.
std::u16string wideText(const char16_t* s, int precision) {
    if (!s) return u"(null)";
    std::size_t n = boundedLength(s, precision);
    // A precision that would split a surrogate pair keeps neither half.
    if (precision >= 0 && n > 0 && n == static_cast<std::size_t>(precision) && s[n - 1] >= 0xD800 &&
        s[n - 1] <= 0xDBFF && s[n] >= 0xDC00 && s[n] <= 0xDFFF)
        --n;
    return std::u16string(s, n);
}

// Precision counts bytes of the source here, before any conversion.
std::string narrowText(const char* s, int precision) {
    if (!s) return "(null)";
    return std::string(s, boundedLength(s, precision));
}

// Precision is applied to the argument as passed, then the bytes are converted, and the width is
// measured on the converted units. CP_UNDEFINED selects the configured page for narrow arguments.
// Text is never padded with zeros.
void appendText(std::u16string& out, const Directive& directive, bool wide, const void* arg) {
    std::u16string text;
    if (wide) {
        text = wideText(static_cast<const char16_t*>(arg), directive.precision);
    } else {
        const std::string bytes = narrowText(static_cast<const char*>(arg), directive.precision);
        const OdString w = multiByteToWide(bytes.data(), bytes.size(), CP_UNDEFINED);
        text.assign(w.c_str(), static_cast<std::size_t>(w.getLength()));
    }
    emit(out, directive, text, 0, false);
}

// The mirror image for narrow output: wide arguments go through the configured page, so the width
// counts bytes of the result, while narrow arguments are copied without conversion.
void appendText(std::string& out, const Directive& directive, bool wide, const void* arg) {
    std::string text;
    if (wide) {
        const std::u16string units = wideText(static_cast<const char16_t*>(arg), directive.precision);
        const OdAnsiString a = wideToMultiByte(OdString(units.data(), static_cast<int>(units.size())), CP_UNDEFINED);
        text.assign(a.c_str(), static_cast<std::size_t>(a.getLength()));
    } else {
        text = narrowText(static_cast<const char*>(arg), directive.precision);
    }
    emit(out, directive, text, 0, false);
}

// The wide flag has no effect here, because the argument is taken as one UTF-16 unit either way.
void appendChar(std::u16string& out, const Directive& directive, bool, int ch) {
    emit(out, directive, std::u16string(1, static_cast<char16_t>(ch)), 0, false);
}

// For narrow output the flag matters: "%lc" of U+20AC is converted and gives byte 80 under 1252,
// while "%c" keeps the low byte as it is.
void appendChar(std::string& out, const Directive& directive, bool wide, int ch) {
    if (wide) {
        const char16_t unit = static_cast<char16_t>(ch);
        const OdAnsiString a = wideToMultiByte(OdString(&unit, 1), CP_UNDEFINED);
        emit(out, directive, std::string(a.c_str(), static_cast<std::size_t>(a.getLength())), 0, false);
    } else {
        emit(out, directive, std::string(1, static_cast<char>(ch)), 0, false);
    }
}

template <class C>
void formatAny(std::basic_string<C>& out, const C* fmt, va_list args) {
    if (!fmt) return;
    struct {
        va_list ap;
    } a;
    // Reading goes through a separate copy, so the caller's args is not advanced.
    va_copy(a.ap, args);
    for (const C* p = fmt; *p;) {
        if (*p != C('%')) {
            out += *p++;
            continue;
        }
        // Remembers the '%' so that an unknown or unfinished directive can be copied out as
        // written.
        const C* start = p++;
        if (*p == C('%')) {
            out += C('%');
            ++p;
            continue;
        }
        Directive directive;
        // Flags may come in any order and may repeat. Since '0' is taken here, "%05d" means the
        // zero flag and width 5.
        for (;; ++p) {
            if (*p == C('-'))
                directive.left = true;
            else if (*p == C('+'))
                directive.plus = true;
            else if (*p == C(' '))
                directive.space = true;
            else if (*p == C('#'))
                directive.alt = true;
            else if (*p == C('0'))
                directive.zero = true;
            else
                break;
        }
        // Capping at INT_MAX after each digit keeps the next multiplication within long long.
        // Without digits the result is 0, so "%.f" means precision 0.
        auto number = [&p]() {
            long long v = 0;
            while (*p >= C('0') && *p <= C('9')) v = std::min<long long>(v * 10 + (*p++ - C('0')), INT_MAX);
            return static_cast<int>(v);
        };
        if (*p == C('*')) {
            ++p;
            const int w = va_arg(a.ap, int);
            if (w < 0) {
                // A negative width argument means left alignment, so -4 becomes left with width 4.
                // INT_MIN has no positive counterpart in int and is replaced before negation.
                directive.left = true;
                directive.width = w == INT_MIN ? INT_MAX : -w;
            } else {
                directive.width = w;
            }
        } else {
            directive.width = number();
        }
        if (*p == C('.')) {
            ++p;
            if (*p == C('*')) {
                ++p;
                const int prec = va_arg(a.ap, int);
                // A negative precision argument counts as none given, unlike 0.
                directive.precision = prec < 0 ? -1 : prec;
            } else {
                directive.precision = number();
            }
        }
        // Widths come from our own code, but an absurd one must not exhaust memory.
        directive.width = std::min(directive.width, 1 << 20);
        Size size = Size::normal;
        if (*p == C('h')) {
            ++p;
            size = Size::h;
            if (*p == C('h')) ++p, size = Size::hh;
        } else if (*p == C('l')) {
            ++p;
            size = Size::l32;
            if (*p == C('l')) ++p, size = Size::l64;
        } else if (*p == C('I') && p[1] == C('6') && p[2] == C('4')) {
            // The comparisons stop at the first mismatch, so p[1] and p[2] are not read beyond the
            // terminator. An 'I' without 64 or 32 stays in place and is handled as an unknown
            // conversion.
            p += 3;
            size = Size::l64;
        } else if (*p == C('I') && p[1] == C('3') && p[2] == C('2')) {
            p += 3;
            size = Size::l32;
        } else if (*p == C('z')) {
            ++p;
            size = Size::size;
        }
        const C conv = *p;
        if (!conv) {  // the format ends inside a directive: keep it as text
            // For "%d%" the last '%' meets the terminator and is copied alone. The loop must end
            // here, as p may not move past the terminator.
            out.append(start, p);
            break;
        }
        ++p;
        // Each known conversion takes one argument, after those taken by '*' for width and
        // precision. The type read must match what the caller passed, or the later arguments go
        // out of step.
        switch (conv) {
            case C('d'):
            case C('i'): {
                std::int64_t v;
                switch (size) {
                    case Size::l64: v = va_arg(a.ap, long long); break;
                    case Size::size: v = va_arg(a.ap, std::ptrdiff_t); break;
                    // Small integers arrive promoted to int and are cut back to their size: "%hd"
                    // of 70000 prints 4464.
                    case Size::hh: v = static_cast<signed char>(va_arg(a.ap, int)); break;
                    case Size::h: v = static_cast<short>(va_arg(a.ap, int)); break;
                    default: v = va_arg(a.ap, int); break;
                }
                // Negated as unsigned, because -v would overflow for the smallest value; this way
                // it yields 2^63.
                const std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
                formatInteger(out, directive, 'd', mag, v < 0);
                break;
            }
            case C('u'):
            case C('x'):
            case C('X'):
            case C('o'): {
                std::uint64_t v;
                switch (size) {
                    case Size::l64: v = va_arg(a.ap, unsigned long long); break;
                    case Size::size: v = va_arg(a.ap, std::size_t); break;
                    case Size::hh: v = static_cast<unsigned char>(va_arg(a.ap, unsigned)); break;
                    case Size::h: v = static_cast<unsigned short>(va_arg(a.ap, unsigned)); break;
                    // Without a size only 32 bits are read, so -1 prints as ffffffff under "%x".
                    default: v = va_arg(a.ap, unsigned); break;
                }
                formatInteger(out, directive, static_cast<char>(conv), v, false);
                break;
            }
            case C('f'):
            case C('F'):
            case C('e'):
            case C('E'):
            case C('g'):
            case C('G'): formatFloat(out, directive, static_cast<char>(conv), va_arg(a.ap, double)); break;
            case C('c'): appendChar(out, directive, size == Size::l32, va_arg(a.ap, int)); break;
            case C('s'): appendText(out, directive, size == Size::l32, va_arg(a.ap, const void*)); break;
            default:  // unknown: the directive stands as written and takes no argument
                out.append(start, p);
                break;
        }
    }
    va_end(a.ap);
}

}  // namespace

void formatInto(std::u16string& out, const char16_t* fmt, va_list args) { formatAny(out, fmt, args); }
void formatInto(std::string& out, const char* fmt, va_list args) { formatAny(out, fmt, args); }

}  // namespace cadkit::detail

OdString& OdString::formatV(const OdChar* fmt, va_list args) {
    // Built apart and assigned at the end, so the arguments may point into this string, and it
    // stays unchanged if formatting throws.
    std::u16string out;
    cadkit::detail::formatInto(out, fmt, args);
    if (out.size() > INT_MAX) throw std::bad_alloc();
    *this = OdString(out.data(), static_cast<int>(out.size()));
    return *this;
}

OdString& OdString::format(const OdChar* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // va_end has to run on both ways out, so an exception is caught, the list closed and the
    // exception passed on.
    try {
        formatV(fmt, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return *this;
}

OdAnsiString& OdAnsiString::formatV(const char* fmt, va_list args) {
    std::string out;
    cadkit::detail::formatInto(out, fmt, args);
    if (out.size() > INT_MAX) throw std::bad_alloc();
    // Saved and set again so that the string keeps its code page id through the assignment.
    const OdCodePageId cp = codepage();
    *this = OdAnsiString(out.data(), static_cast<int>(out.size()));
    setCodepage(cp);
    return *this;
}

OdAnsiString& OdAnsiString::format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    try {
        formatV(fmt, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return *this;
}
