/*
 * Keeps text in a single owned block whose capacity counts the terminator, so a length of n needs
 * n + 1 bytes. Changes that lengthen the string go through reserve, which may move the block, so
 * pointers from c_str do not outlive them. Assignment frees the old block before copying, which is
 * why text lying inside the string itself is copied out first.
 */
#include "px_string.h"

#include <cstring>

#include "px_exception.h"

// Overwrites the fields without freeing, so it belongs on raw or just-cleared strings; a block
// still held would be lost.
void PXString::init() {
    data_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}

void PXString::reserve(int64_t n) {
    if (n < 0) n = 0;
    if (n + 1 <= capacity_) return;
    int64_t capacity = capacity_;
    // The first block has at least 16 bytes and later ones double: going from 16 to a length of 40
    // needs 41 bytes and passes 32 to reach 64.
    if (capacity == 0) {
        capacity = n + 1 < 16 ? 16 : n + 1;
    } else {
        while (capacity < n + 1) {
            if (capacity > INT64_MAX / 2) PX_raise_error(-1000, nullptr, n, 0, __FILE__, __LINE__);
            capacity *= 2;
        }
    }
    auto* block = static_cast<char*>(PX_malloc(static_cast<std::size_t>(capacity)));
    if (length_) std::memcpy(block, data_, static_cast<std::size_t>(length_));
    // Zeroing everything past the text also puts a terminator behind it.
    std::memset(block + length_, 0, static_cast<std::size_t>(capacity - length_));
    PX_free(data_);
    data_ = block;
    capacity_ = capacity;
}

void PXString::construct_n(const char* text, int64_t n) {
    // Frees the current block before text is read, so text must not point into this string.
    clear();
    if (!text) return;
    int64_t length = static_cast<int64_t>(std::strlen(text));
    if (n > 0 && n < length) length = n;
    if (length == 0) return;
    reserve(length);
    std::memcpy(data_, text, static_cast<std::size_t>(length));
    data_[length] = '\0';
    length_ = length;
}

// Starts with init, so the target must not own a block yet.
void PXString::copy_construct(const PXString& other) {
    init();
    if (!other.is_empty()) construct_n(other.data_, other.length_);
}

void PXString::assign(const PXString& other) {
    if (&other == this) return;
    if (other.is_empty()) {
        clear();
    } else {
        construct_n(other.data_, other.length_);
    }
}

void PXString::assign_cstr(const char* text) {
    if (text == data_ && text) return;
    // A pointer into the own block would dangle once construct_n clears it.
    if (text && data_ && text > data_ && text < data_ + capacity_) {
        PXString copy(text);  // the text lies inside this string: copy it first
        assign(copy);
        return;
    }
    construct_n(text, 0);
}

void PXString::append(const char* text) {
    if (!text || !*text) return;
    const auto n = static_cast<int64_t>(std::strlen(text));
    if (data_ && text >= data_ && text < data_ + capacity_) {
        PXString copy(text);  // appending a part of itself: the growth would move it
        // The copy lies outside this block, so the nested call takes the normal path and the
        // recursion ends there.
        append(copy.c_str());
        return;
    }
    reserve(length_ + n);
    std::memcpy(data_ + length_, text, static_cast<std::size_t>(n));
    length_ += n;
    data_[length_] = '\0';
}

void PXString::reserve_one_more(char c) {
    reserve(length_ + 1);
    data_[length_++] = c;
    data_[length_] = '\0';
}

char PXString::char_at(int64_t index) const {
    if (!data_ || index < 0 || index >= length_) return '\0';
    return data_[index];
}

int64_t PXString::find_char(char c, int64_t start) const {
    if (start < 0) start = 0;
    for (int64_t i = start; i < length_; ++i) {
        if (data_[i] == c) return i;
    }
    return -1;
}

int64_t PXString::rfind_char(char c) const {
    for (int64_t i = length_ - 1; i >= 0; --i) {
        if (data_[i] == c) return i;
    }
    return -1;
}

bool PXString::equals(const PXString& other) const {
    // The length test keeps null data pointers of empty strings away from memcmp.
    return length_ == other.length_ &&
           (length_ == 0 || std::memcmp(data_, other.data_, static_cast<std::size_t>(length_)) == 0);
}

PXString PXString::substring(int64_t position, int64_t length) const {
    PXString part;
    // Subtracting avoids an overflow in position + length. With 5 characters, position 3 and
    // length 2 pass (3 <= 3), while length 3 fails (3 <= 2).
    if (length > 0 && position >= 0 && position <= length_ - length) {
        part.reserve(length);
        std::memcpy(part.data_, data_ + position, static_cast<std::size_t>(length));
        part.data_[length] = '\0';
        part.length_ = length;
    }
    return part;
}

void PXString::clear() {
    PX_free(data_);
    init();
}
