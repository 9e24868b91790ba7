#pragma once
// DOM text helpers. The DOM holds UTF-16 (XMLCh); our side of it is UTF-8.

#include <xercesc/util/XercesDefs.hpp>

#include <string>
#include <string_view>

namespace svgpolish {

using XString = std::basic_string<XMLCh>;

// UTF-8 to DOM text. Malformed UTF-8 bytes are taken as U+FFFD so that no text is dropped.
XString toX(std::string_view utf8);

// DOM text to UTF-8; a null pointer reads as the empty text. Lone surrogates become U+FFFD.
std::string toUtf8(const XMLCh* text);

// An owned DOM string made from UTF-8, usable wherever the DOM wants a const XMLCh*.
class XStr {
public:
    explicit XStr(std::string_view utf8) : text_(toX(utf8)) {}
    const XMLCh* c_str() const { return text_.c_str(); }
    operator const XMLCh*() const { return text_.c_str(); }
    const XString& str() const { return text_; }

private:
    XString text_;
};

}  // namespace svgpolish
