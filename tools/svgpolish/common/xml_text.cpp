/*
 * Converts between UTF-8 and the DOM's UTF-16 one code point at a time, putting U+FFFD in place of
 * what cannot be read.
 */
#include "svgpolish/common/xml_text.h"

#include "platform/text/text.h"

static_assert(sizeof(XMLCh) == sizeof(char16_t), "the DOM's characters are UTF-16 units");

namespace svgpolish {

XString toX(std::string_view utf8) {
    XString out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0xFFFD;
        if (const auto d = platform::text::decode_utf8(utf8, pos)) {
            cp = *d;
        } else {
            // Skips one byte, so that the loop moves on past malformed input.
            ++pos;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves v = 0xF600, which is split into 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            const char32_t v = cp - 0x10000;
            out += static_cast<XMLCh>(0xD800 | (v >> 10));
            out += static_cast<XMLCh>(0xDC00 | (v & 0x3FF));
        } else {
            out += static_cast<XMLCh>(cp);
        }
    }
    return out;
}

std::string toUtf8(const XMLCh* text) {
    std::string out;
    if (!text) return out;
    for (const XMLCh* p = text; *p; ++p) {
        char32_t cp = *p;
        // Reading p[1] stays inside the text: *p is not the terminator, and a terminator in p[1]
        // fails the range test.
        if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        platform::text::append_utf8(out, cp);
    }
    return out;
}

}  // namespace svgpolish
