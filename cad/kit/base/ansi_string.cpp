/*
 * Byte-string operations over text_, which is asked for room with writable(), filled, and then
 * told its new length with setLength(). Substrings and trims go through mid(), which clamps its
 * arguments instead of throwing, and every append ends in the operator+= that takes an
 * OdAnsiString. Case mapping and trimming know only ASCII, whatever the code page.
 */
#include "cadkit/ansi_string.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "cadkit/code_pages.h"
#include "cadkit/errors.h"

namespace {

// Null counts as empty. Lengths are int throughout, so a longer text is cut at INT_MAX instead of
// wrapping to a negative length.
int byteLength(const char* s) noexcept {
    const std::size_t n = s ? std::strlen(s) : 0;
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The range from '\t' to '\r' also takes in newline, vertical tab and form feed.
bool asciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

OdAnsiString::OdAnsiString(const char* text) : text_(text, byteLength(text)) {}

OdAnsiString::OdAnsiString(const char* text, int length) : text_(text, text ? length : 0) {}

OdAnsiString::OdAnsiString(char ch, int repeat) {
    if (repeat <= 0) return;
    char* p = text_.writable(repeat);
    std::fill(p, p + repeat, ch);
    text_.setLength(repeat);
}

OdAnsiString::OdAnsiString(const OdString& text, OdCodePageId codePage)
    : OdAnsiString(cadkit::wideToMultiByte(text, codePage)) {}

char OdAnsiString::getAt(int index) const {
    // An index equal to the length passes and reads the terminator. setAt refuses that index, so
    // the terminator cannot be overwritten there.
    if (index < 0 || index > getLength()) throw OdError_InvalidIndex();
    return c_str()[index];
}

void OdAnsiString::setAt(int index, char ch) {
    if (index < 0 || index >= getLength()) throw OdError_InvalidIndex();
    text_.writable(getLength())[index] = ch;
}

int OdAnsiString::compare(const char* other) const noexcept {
    const int r = std::strcmp(c_str(), other ? other : "");
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int OdAnsiString::iCompare(const char* other) const noexcept {
    const char* a = c_str();
    const char* b = other ? other : "";
    for (;; ++a, ++b) {
        // Letters fold to lower case, so '_' (0x5F) sorts before 'A', which is compared as 0x61.
        // The unsigned cast puts bytes from 0x80 up after ASCII even where char is signed.
        const auto fa = static_cast<unsigned char>(asciiLower(*a));
        const auto fb = static_cast<unsigned char>(asciiLower(*b));
        if (fa != fb) return fa < fb ? -1 : 1;
        if (!fa) return 0;
    }
}

OdAnsiString& OdAnsiString::makeUpper() {
    if (isEmpty()) return *this;
    char* p = text_.writable(getLength());
    std::transform(p, p + getLength(), p, asciiUpper);
    return *this;
}

OdAnsiString& OdAnsiString::makeLower() {
    if (isEmpty()) return *this;
    char* p = text_.writable(getLength());
    std::transform(p, p + getLength(), p, asciiLower);
    return *this;
}

OdAnsiString OdAnsiString::mid(int first) const { return mid(first, INT_MAX); }

// Out-of-range arguments shrink the result and never throw. For "hello", mid(3, INT_MAX) clamps
// count to 5 - 3 = 2 and gives "lo". The code page is copied by hand because the constructor used
// here is not given it.
OdAnsiString OdAnsiString::mid(int first, int count) const {
    const int n = getLength();
    first = std::clamp(first, 0, n);
    count = std::clamp(count, 0, n - first);
    OdAnsiString r(c_str() + first, count);
    r.codePage_ = codePage_;
    return r;
}

OdAnsiString OdAnsiString::left(int count) const { return mid(0, count); }

OdAnsiString OdAnsiString::right(int count) const {
    // Clamped before the subtraction, which would overflow for a very negative count.
    count = std::clamp(count, 0, getLength());
    return mid(getLength() - count, count);
}

int OdAnsiString::find(char ch, int start) const noexcept {
    for (int i = std::max(start, 0); i < getLength(); ++i)
        if (c_str()[i] == ch) return i;
    return -1;
}

// Unlike the search for a single character, a negative start finds nothing here instead of meaning
// 0. Null or empty text is found at start itself, even when start equals the length.
int OdAnsiString::find(const char* text, int start) const noexcept {
    if (start < 0 || start > getLength()) return -1;
    const auto at = std::string_view(c_str(), static_cast<std::size_t>(getLength()))
                        .find(text ? text : "", static_cast<std::size_t>(start));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

int OdAnsiString::reverseFind(char ch) const noexcept {
    for (int i = getLength() - 1; i >= 0; --i)
        if (c_str()[i] == ch) return i;
    return -1;
}

int OdAnsiString::replace(char oldChar, char newChar) {
    if (find(oldChar) < 0) return 0;
    int count = 0;
    char* p = text_.writable(getLength());
    for (int i = 0; i < getLength(); ++i)
        if (p[i] == oldChar) p[i] = newChar, ++count;
    return count;
}

int OdAnsiString::remove(char ch) {
    // With nothing to remove, the string returns before a writable buffer is requested.
    if (find(ch) < 0) return 0;
    const int n = getLength();
    char* p = text_.writable(n);
    // Kept characters move down over removed ones. Removing 'a' from "abca" writes 'b' to 0 and
    // 'c' to 1, leaves kept at 2 and returns 4 - 2 = 2.
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (p[i] != ch) p[kept++] = p[i];
    text_.setLength(kept);
    return n - kept;
}

OdAnsiString& OdAnsiString::trimLeft() {
    int i = 0;
    while (i < getLength() && asciiSpace(c_str()[i])) ++i;
    if (i) *this = mid(i);
    return *this;
}

OdAnsiString& OdAnsiString::trimRight() {
    int n = getLength();
    while (n > 0 && asciiSpace(c_str()[n - 1])) --n;
    if (n != getLength()) *this = left(n);
    return *this;
}

OdAnsiString& OdAnsiString::operator+=(const OdAnsiString& other) {
    const int n = getLength(), add = other.getLength();
    if (add == 0) return *this;
    // Compared by subtraction, because n + add could itself overflow.
    if (add > INT_MAX - n) throw std::bad_alloc();
    // Holds the appended bytes while writable() may replace the buffer, which matters when other
    // is this same string: "ab" += itself copies "ab" to offset 2 and ends with length 4.
    const OdAnsiString keep(other);
    char* p = text_.writable(n + add);
    std::memcpy(p + n, keep.c_str(), static_cast<std::size_t>(add));
    text_.setLength(n + add);
    return *this;
}

OdAnsiString& OdAnsiString::operator+=(const char* other) { return *this += OdAnsiString(other); }

OdAnsiString& OdAnsiString::operator+=(char ch) { return *this += OdAnsiString(&ch, 1); }

// The caller writes through the pointer and then calls releaseBuffer, which records the new
// length.
char* OdAnsiString::getBuffer(int minLength) { return text_.writable(std::max(minLength, 0)); }

void OdAnsiString::releaseBuffer(int newLength) {
    char* p = text_.writable(getLength());
    // A negative length means the text ends at its first zero byte. The search stops at the
    // capacity, so a buffer filled without a terminator is not overrun.
    if (newLength < 0) newLength = static_cast<int>(strnlen(p, static_cast<std::size_t>(text_.capacity())));
    text_.setLength(std::min(newLength, text_.capacity()));
}

// Compares whole lengths, so bytes after an embedded zero count. The overload below goes through
// strcmp and stops at the first zero.
bool operator==(const OdAnsiString& a, const OdAnsiString& b) noexcept {
    return std::string_view(a.c_str(), static_cast<std::size_t>(a.getLength())) ==
           std::string_view(b.c_str(), static_cast<std::size_t>(b.getLength()));
}
bool operator==(const OdAnsiString& a, const char* b) noexcept { return a.compare(b) == 0; }

OdAnsiString operator+(const OdAnsiString& a, const OdAnsiString& b) {
    OdAnsiString r(a);
    return r += b;
}
OdAnsiString operator+(const OdAnsiString& a, const char* b) {
    OdAnsiString r(a);
    return r += b;
}
