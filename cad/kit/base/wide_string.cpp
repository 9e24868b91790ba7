/*
 * Implements the wide string on top of a shared text buffer. Reading uses the buffer directly; an
 * edit asks for a writable one, changes the units and then sets the new length, or builds a new
 * string and assigns it. Positions and counts are in UTF-16 units, and out-of-range arguments are
 * mostly clamped, while getAt and setAt throw. Case mapping and white space come from ICU, code
 * page and UTF-8 conversion from helper functions.
 */
#include "cadkit/wide_string.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <climits>

#include "cadkit/ansi_string.h"
#include "cadkit/code_pages.h"
#include "cadkit/errors.h"
#include "platform/text/code_page.h"

namespace {

// Null counts as length 0, which lets the callers accept null text. Lengths are int throughout,
// hence the cap.
int unitLength(const OdChar* s) noexcept {
    if (!s) return 0;
    std::size_t n = 0;
    while (s[n]) ++n;
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// Tests one unit by the Unicode White_Space property, so a no-break space is trimmed as well.
bool isSpace(OdChar c) { return u_isUWhiteSpace(c); }

}  // namespace

const OdString OdString::kEmpty;

OdString::OdString(const OdChar* text) : text_(text, unitLength(text)) {}

OdString::OdString(const OdChar* text, int length) : text_(text, text ? length : 0) {}

// A repeat of zero or less gives the empty string. The filled units belong to the text only once
// setLength() is called.
OdString::OdString(OdChar ch, int repeat) {
    if (repeat <= 0) return;
    OdChar* p = text_.writable(repeat);
    std::fill(p, p + repeat, ch);
    text_.setLength(repeat);
}

// Passes the stored length, so a zero byte inside the text doesn't end the conversion.
OdString::OdString(const OdAnsiString& text)
    : OdString(cadkit::multiByteToWide(text.c_str(), static_cast<std::size_t>(text.getLength()), text.codepage())) {}

OdString::OdString(const char* bytes, OdCodePageId codePage)
    : OdString(cadkit::multiByteToWide(bytes, bytes ? std::char_traits<char>::length(bytes) : 0, codePage)) {}

OdChar OdString::getAt(int index) const {
    if (index < 0 || index > getLength()) throw OdError_InvalidIndex();
    return c_str()[index];
}

void OdString::setAt(int index, OdChar ch) {
    if (index < 0 || index >= getLength()) throw OdError_InvalidIndex();
    // Goes through writable() because other strings may share the buffer; writing through c_str()
    // would change them too.
    text_.writable(getLength())[index] = ch;
}

// Stops at the first zero unit, since a bare pointer has no length. A string holding a, 0, b
// therefore equals the pointer text "a", while the overload for OdString tells them apart.
int OdString::compare(const OdChar* other) const noexcept {
    const OdChar* a = c_str();
    const OdChar* b = other ? other : u"";
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (!*a) return 0;
    }
}

int OdString::compare(const OdString& other) const noexcept {
    // Units, not the terminator: a string may hold zero units.
    const int n = std::min(getLength(), other.getLength());
    for (int i = 0; i < n; ++i)
        if (c_str()[i] != other.c_str()[i]) return c_str()[i] < other.c_str()[i] ? -1 : 1;
    // The common part is equal, so the shorter string sorts first.
    return getLength() == other.getLength() ? 0 : getLength() < other.getLength() ? -1 : 1;
}

// Folds one unit at a time, so a letter is never expanded: U+00DF doesn't match "ss". Like
// compare() with a pointer, it ends at the first zero unit.
int OdString::iCompare(const OdChar* other) const noexcept {
    const OdChar* a = c_str();
    const OdChar* b = other ? other : u"";
    for (;; ++a, ++b) {
        const auto fa = static_cast<OdChar>(u_foldCase(*a, U_FOLD_CASE_DEFAULT));
        const auto fb = static_cast<OdChar>(u_foldCase(*b, U_FOLD_CASE_DEFAULT));
        if (fa != fb) return fa < fb ? -1 : 1;
        if (!*a) return 0;
    }
}

OdString& OdString::makeUpper() {
    const int n = getLength();
    // Empty text needs no change, so no buffer is requested for it.
    if (n == 0) return *this;
    OdChar* p = text_.writable(n);
    // One unit in, one unit out: the length can't change, and halves of surrogate pairs map to
    // themselves.
    for (int i = 0; i < n; ++i) p[i] = static_cast<OdChar>(u_toupper(p[i]));
    return *this;
}

OdString& OdString::makeLower() {
    const int n = getLength();
    if (n == 0) return *this;
    OdChar* p = text_.writable(n);
    for (int i = 0; i < n; ++i) p[i] = static_cast<OdChar>(u_tolower(p[i]));
    return *this;
}

OdString OdString::mid(int first) const { return mid(first, INT_MAX); }

OdString OdString::mid(int first, int count) const {
    const int n = getLength();
    // first has to be clamped before count, whose limit depends on it. With 9 units, mid(7, 100)
    // becomes 7 and 2, and mid(20, 5) becomes 9 and 0, an empty string.
    first = std::clamp(first, 0, n);
    count = std::clamp(count, 0, n - first);
    return OdString(c_str() + first, count);
}

OdString OdString::left(int count) const { return mid(0, count); }

OdString OdString::right(int count) const {
    // Clamped before the subtraction, so a count beyond the length gives the whole text and a
    // negative one gives none.
    count = std::clamp(count, 0, getLength());
    return mid(getLength() - count, count);
}

int OdString::find(OdChar ch, int start) const noexcept {
    // A negative start searches from the beginning, unlike the text overload below, which returns
    // -1 for it.
    for (int i = std::max(start, 0); i < getLength(); ++i)
        if (c_str()[i] == ch) return i;
    return -1;
}

int OdString::find(const OdChar* text, int start) const noexcept {
    const std::u16string_view hay(c_str(), static_cast<std::size_t>(getLength()));
    const std::u16string_view needle(text ? text : u"");
    // A start equal to the length is allowed; there only an empty needle is found.
    if (start < 0 || start > getLength()) return -1;
    const auto at = hay.find(needle, static_cast<std::size_t>(start));
    return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

int OdString::reverseFind(OdChar ch) const noexcept {
    for (int i = getLength() - 1; i >= 0; --i)
        if (c_str()[i] == ch) return i;
    return -1;
}

int OdString::findOneOf(const OdChar* chars) const noexcept {
    const std::u16string_view set(chars ? chars : u"");
    for (int i = 0; i < getLength(); ++i)
        if (set.find(c_str()[i]) != std::u16string_view::npos) return i;
    return -1;
}

int OdString::replace(OdChar oldChar, OdChar newChar) {
    // Looking first avoids detaching from a shared buffer when there is nothing to replace.
    if (find(oldChar) < 0) return 0;
    int count = 0;
    OdChar* p = text_.writable(getLength());
    for (int i = 0; i < getLength(); ++i)
        if (p[i] == oldChar) p[i] = newChar, ++count;
    return count;
}

int OdString::replace(const OdChar* oldText, const OdChar* newText) {
    const std::u16string_view from(oldText ? oldText : u"");
    const std::u16string_view to(newText ? newText : u"");
    // An empty pattern would match at every position without using up any text, and the loop below
    // would never end.
    if (from.empty()) return 0;
    std::u16string_view rest(c_str(), static_cast<std::size_t>(getLength()));
    // The result grows apart from the string, so both arguments may point into this string's own
    // buffer.
    std::u16string out;
    int count = 0;
    for (std::size_t at; (at = rest.find(from)) != std::u16string_view::npos; ++count) {
        out.append(rest.substr(0, at)).append(to);
        // Continues after the match, so replaced text is not searched again: "-" to "--" turns
        // "a-b" into "a--b" with a count of 1.
        rest.remove_prefix(at + from.size());
    }
    if (count == 0) return 0;
    out.append(rest);
    if (out.size() > INT_MAX) throw std::bad_alloc();
    *this = OdString(out.data(), static_cast<int>(out.size()));
    return count;
}

int OdString::remove(OdChar ch) {
    if (find(ch) < 0) return 0;
    OdChar* p = text_.writable(getLength());
    const int n = getLength();
    int kept = 0;
    // Compacts in place; kept never passes i, so no unit is overwritten before it has been read.
    for (int i = 0; i < n; ++i)
        if (p[i] != ch) p[kept++] = p[i];
    text_.setLength(kept);
    return n - kept;
}

int OdString::insert(int index, const OdChar* text) {
    index = std::clamp(index, 0, getLength());
    const int add = unitLength(text);
    if (add > 0) {
        // Written as a subtraction because the sum itself could overflow an int.
        if (add > INT_MAX - getLength()) throw std::bad_alloc();
        const std::u16string_view inserted(text, static_cast<std::size_t>(add));
        // Works on a copy, so text may point into this string.
        std::u16string s(c_str(), static_cast<std::size_t>(getLength()));
        s.insert(static_cast<std::size_t>(index), inserted);
        *this = OdString(s.data(), static_cast<int>(s.size()));
    }
    return getLength();
}

int OdString::deleteChars(int index, int count) {
    const int n = getLength();
    // An index outside the text or a count below 1 changes nothing and returns the present length.
    if (index < 0 || index >= n || count <= 0) return n;
    count = std::min(count, n - index);
    OdChar* p = text_.writable(n);
    // Moves the tail down over the gap; a forward copy is right because the target lies before the
    // source. Deleting 2 units at 1 from "a--b--c" moves "b--c" from 3 to 1 and leaves length 5.
    std::copy(p + index + count, p + n, p + index);
    text_.setLength(n - count);
    return n - count;
}

OdString& OdString::trimLeft() {
    int i = 0;
    while (i < getLength() && isSpace(c_str()[i])) ++i;
    // With nothing to trim the string is left alone and keeps sharing its buffer.
    if (i) *this = mid(i);
    return *this;
}

OdString& OdString::trimRight() {
    int n = getLength();
    while (n > 0 && isSpace(c_str()[n - 1])) --n;
    if (n != getLength()) *this = left(n);
    return *this;
}

OdString& OdString::trimLeft(OdChar ch) {
    int i = 0;
    while (i < getLength() && c_str()[i] == ch) ++i;
    if (i) *this = mid(i);
    return *this;
}

OdString& OdString::trimRight(OdChar ch) {
    int n = getLength();
    while (n > 0 && c_str()[n - 1] == ch) --n;
    if (n != getLength()) *this = left(n);
    return *this;
}

OdString& OdString::operator+=(const OdString& other) {
    const int n = getLength(), add = other.getLength();
    if (add == 0) return *this;
    if (add > INT_MAX - n) throw std::bad_alloc();
    // The extra holder keeps the source units in place while writable() may switch this string to
    // another buffer.
    const OdString keep(other);  // `other` may be *this
    OdChar* p = text_.writable(n + add);
    std::copy(keep.c_str(), keep.c_str() + add, p + n);
    text_.setLength(n + add);
    return *this;
}

// The temporary string turns null into empty text, so adding null changes nothing.
OdString& OdString::operator+=(const OdChar* other) { return *this += OdString(other); }

OdString& OdString::operator+=(OdChar ch) { return *this += OdString(&ch, 1); }

OdChar* OdString::getBuffer(int minLength) { return text_.writable(std::max(minLength, 0)); }

// Ends the direct writing begun with getBuffer(). The search for a zero stops at the capacity, so
// an unterminated full buffer is not read past its end, and a length beyond the capacity is cut to
// it.
void OdString::releaseBuffer(int newLength) {
    OdChar* p = text_.writable(getLength());
    if (newLength < 0) {
        newLength = 0;
        while (newLength < text_.capacity() && p[newLength]) ++newLength;
    }
    text_.setLength(std::min(newLength, text_.capacity()));
}

std::string OdString::toUtf8() const {
    std::u16string_view units(c_str(), static_cast<std::size_t>(getLength()));
    std::u16string clean;
    // Lone surrogates have no UTF-8 form: they become U+FFFD rather than failing the whole text.
    for (std::size_t i = 0; i < units.size(); ++i) {
        const OdChar u = units[i];
        const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
        // A complete pair is copied whole and its second half skipped, so a low surrogate met at
        // the top of the loop has no partner.
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            clean += u;
            clean += units[++i];
        } else {
            clean += high || low ? u'\uFFFD' : u;
        }
    }
    return *platform::text::to_code_page(clean, platform::text::cp_utf8);
}

OdString OdString::fromUtf8(std::string_view utf8) {
    const auto wide = platform::text::from_code_page(utf8, platform::text::cp_utf8, platform::text::bad_input::replace);
    // The length must fit an int; without the check the cast below could give a wrong or negative
    // one.
    if (wide->size() > INT_MAX) throw std::bad_alloc();
    return OdString(wide->data(), static_cast<int>(wide->size()));
}

// Compares the full lengths, including zero units; the pointer version below sees only the text up
// to the first zero.
bool operator==(const OdString& a, const OdString& b) noexcept { return a.compare(b) == 0; }
bool operator==(const OdString& a, const OdChar* b) noexcept { return a.compare(b) == 0; }

OdString operator+(const OdString& a, const OdString& b) {
    // r begins as a copy sharing a's buffer, and += gives it its own before writing, so a keeps
    // its text.
    OdString r(a);
    return r += b;
}
OdString operator+(const OdString& a, const OdChar* b) {
    OdString r(a);
    return r += b;
}
OdString operator+(const OdChar* a, const OdString& b) {
    OdString r(a);
    return r += b;
}
OdString operator+(const OdString& a, OdChar b) {
    OdString r(a);
    return r += b;
}
