#pragma once
// OdString: the kit's wide text, UTF-16 code units in a shared buffer (a surrogate pair is two
// units). Comparison is by unsigned unit; case mapping is per unit and independent of any locale.

#include <cstdarg>
#include <string>
#include <string_view>

#include "cadkit/code_page_id.h"
#include "cadkit/detail/shared_text.h"
#include "cadkit/types.h"

class OdAnsiString;

class OdString {
public:
    OdString() noexcept = default;
    OdString(const OdChar* text);
    OdString(const OdChar* text, int length);
    OdString(OdChar ch, int repeat);
    OdString(const OdAnsiString& text);                  // in the text's own code page
    OdString(const char* bytes, OdCodePageId codePage);  // up to the first zero byte

    static const OdString kEmpty;

    int getLength() const noexcept { return text_.length(); }
    bool isEmpty() const noexcept { return text_.length() == 0; }
    const OdChar* c_str() const noexcept { return text_.chars(); }
    operator const OdChar*() const noexcept { return text_.chars(); }

    // Checked: an index outside [0, getLength()] throws OdError_InvalidIndex (the terminator may
    // be read).
    OdChar getAt(int index) const;
    OdChar operator[](int index) const { return getAt(index); }
    void setAt(int index, OdChar ch);  // [0, getLength())

    void empty() noexcept { text_.clear(); }  // makes the string empty

    int compare(const OdChar* other) const noexcept;
    int compare(const OdString& other) const noexcept;
    int iCompare(const OdChar* other) const noexcept;
    int iCompare(const OdString& other) const noexcept { return iCompare(other.c_str()); }

    OdString& makeUpper();
    OdString& makeLower();

    OdString mid(int first) const;
    OdString mid(int first, int count) const;
    OdString left(int count) const;
    OdString right(int count) const;

    int find(OdChar ch, int start = 0) const noexcept;
    int find(const OdChar* text, int start = 0) const noexcept;
    int reverseFind(OdChar ch) const noexcept;
    int findOneOf(const OdChar* chars) const noexcept;

    int replace(OdChar oldChar, OdChar newChar);
    int replace(const OdChar* oldText, const OdChar* newText);
    int remove(OdChar ch);
    int insert(int index, const OdChar* text);
    int deleteChars(int index, int count = 1);

    OdString& trimLeft();  // white space
    OdString& trimRight();
    OdString& trimLeft(OdChar ch);
    OdString& trimRight(OdChar ch);

    OdString& operator+=(const OdString& other);
    OdString& operator+=(const OdChar* other);
    OdString& operator+=(OdChar ch);

    // printf-style formatting, the same in every locale: d i u x X o (h, hh, l = 32 bits as on
    // Windows, ll and I64 = 64 bits, z), f F e E g G, c (an OdChar), s (8-bit text in the configured
    // code page), ls (const OdChar*), %%; flags - + space # 0, width, precision, '*'.
    OdString& format(const OdChar* fmt, ...);
    OdString& formatV(const OdChar* fmt, va_list args);

    // A writable buffer of at least minLength units; releaseBuffer(n) sets the length to n, or to
    // the first zero unit when n is -1.
    OdChar* getBuffer(int minLength);
    void releaseBuffer(int newLength = -1);

    std::string toUtf8() const;                       // lone surrogates become U+FFFD
    static OdString fromUtf8(std::string_view utf8);  // malformed bytes become U+FFFD

private:
    cadkit::detail::SharedText<OdChar> text_;
};

bool operator==(const OdString& a, const OdString& b) noexcept;
bool operator==(const OdString& a, const OdChar* b) noexcept;
inline bool operator!=(const OdString& a, const OdString& b) noexcept { return !(a == b); }
inline bool operator!=(const OdString& a, const OdChar* b) noexcept { return !(a == b); }
inline bool operator<(const OdString& a, const OdString& b) noexcept { return a.compare(b) < 0; }
inline bool operator>(const OdString& a, const OdString& b) noexcept { return a.compare(b) > 0; }
inline bool operator<=(const OdString& a, const OdString& b) noexcept { return a.compare(b) <= 0; }
inline bool operator>=(const OdString& a, const OdString& b) noexcept { return a.compare(b) >= 0; }

OdString operator+(const OdString& a, const OdString& b);
OdString operator+(const OdString& a, const OdChar* b);
OdString operator+(const OdChar* a, const OdString& b);
OdString operator+(const OdString& a, OdChar b);
