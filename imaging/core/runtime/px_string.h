// Byte string of the class-based parts. Memory comes from PX_malloc, so a failed allocation
// throws PXException -1000.
#pragma once

#include <cstdint>

class PXString {
public:
    PXString() { init(); }
    explicit PXString(const char* text, int64_t n = 0) {
        init();
        construct_n(text, n);
    }
    PXString(const PXString& other) {
        init();
        copy_construct(other);
    }
    PXString& operator=(const PXString& other) {
        assign(other);
        return *this;
    }
    ~PXString() { clear(); }

    // Empty: data absent, length 0, capacity 0.
    void init();
    // At most n characters of text: all of it when n <= 0 or n is not below its length. An absent
    // text gives the empty string.
    void construct_n(const char* text, int64_t n);
    void copy_construct(const PXString& other);
    // Assigning a string to itself changes nothing.
    void assign(const PXString& other);
    void assign_cstr(const char* text);
    // An absent or empty text changes nothing.
    void append(const char* text);
    // Appends one character.
    void reserve_one_more(char c);
    // Makes room for a length of n characters.
    void reserve(int64_t n);
    // Never absent: an empty string gives "".
    const char* c_str() const { return data_ ? data_ : ""; }
    int64_t length_get() const { return length_; }
    int64_t capacity_get() const { return capacity_; }
    bool is_empty() const { return !data_ || length_ == 0; }
    // The character at index, or 0 outside the string.
    char char_at(int64_t index) const;
    // First position of c at or after start, -1 when absent.
    int64_t find_char(char c, int64_t start) const;
    int64_t rfind_char(char c) const;
    bool equals(const PXString& other) const;
    // The part when length > 0, position >= 0 and position + length does not pass the end;
    // otherwise the empty string.
    PXString substring(int64_t position, int64_t length) const;
    void clear();

    template <class T>
    static T self(T value) {
        return value;
    }

private:
    char* data_;
    int64_t length_;
    int64_t capacity_;
};
