#pragma once
// OdAnsiString: the kit's 8-bit text, bytes in a code page (by default the configured one),
// in a shared buffer like OdString. Case mapping touches ASCII letters only.

#include <cstdarg>
#include <string_view>

#include "cadkit/code_page_id.h"
#include "cadkit/detail/shared_text.h"
#include "cadkit/types.h"

class OdString;

class OdAnsiString {
public:
    OdAnsiString() noexcept = default;
    OdAnsiString(const char* text);
    OdAnsiString(const char* text, int length);
    OdAnsiString(char ch, int repeat);
    // Characters the code page lacks become '?'.
    explicit OdAnsiString(const OdString& text, OdCodePageId codePage = CP_UNDEFINED);

    int getLength() const noexcept { return text_.length(); }
    bool isEmpty() const noexcept { return text_.length() == 0; }
    const char* c_str() const noexcept { return text_.chars(); }
    operator const char*() const noexcept { return text_.chars(); }

    OdCodePageId codepage() const noexcept { return codePage_; }
    void setCodepage(OdCodePageId codePage) noexcept { codePage_ = codePage; }

    char getAt(int index) const;  // checked like OdString::getAt
    char operator[](int index) const { return getAt(index); }
    void setAt(int index, char ch);

    void empty() noexcept { text_.clear(); }

    int compare(const char* other) const noexcept;   // by unsigned byte
    int iCompare(const char* other) const noexcept;  // ASCII letters without case

    OdAnsiString& makeUpper();
    OdAnsiString& makeLower();

    OdAnsiString mid(int first) const;
    OdAnsiString mid(int first, int count) const;
    OdAnsiString left(int count) const;
    OdAnsiString right(int count) const;
    int find(char ch, int start = 0) const noexcept;
    int find(const char* text, int start = 0) const noexcept;
    int reverseFind(char ch) const noexcept;
    int replace(char oldChar, char newChar);
    int remove(char ch);
    OdAnsiString& trimLeft();
    OdAnsiString& trimRight();

    OdAnsiString& operator+=(const OdAnsiString& other);
    OdAnsiString& operator+=(const char* other);
    OdAnsiString& operator+=(char ch);

    // The same conversions as OdString::format; %s copies bytes, %ls and %c of a wide character
    // are converted to the configured code page.
    OdAnsiString& format(const char* fmt, ...);
    OdAnsiString& formatV(const char* fmt, va_list args);

    char* getBuffer(int minLength);
    void releaseBuffer(int newLength = -1);

private:
    cadkit::detail::SharedText<char> text_;
    OdCodePageId codePage_ = CP_UNDEFINED;
};

bool operator==(const OdAnsiString& a, const OdAnsiString& b) noexcept;
bool operator==(const OdAnsiString& a, const char* b) noexcept;
inline bool operator!=(const OdAnsiString& a, const OdAnsiString& b) noexcept { return !(a == b); }
inline bool operator!=(const OdAnsiString& a, const char* b) noexcept { return !(a == b); }
inline bool operator<(const OdAnsiString& a, const OdAnsiString& b) noexcept { return a.compare(b) < 0; }
OdAnsiString operator+(const OdAnsiString& a, const OdAnsiString& b);
OdAnsiString operator+(const OdAnsiString& a, const char* b);
