#pragma once
// The reference-counted character buffer behind OdString and OdAnsiString. Copies share one
// buffer; a write first takes a private copy when the buffer is shared. The count is atomic, so
// strings may be copied across threads; a single string object is not itself thread-safe.

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace cadkit::detail {

template <class C>
class SharedText {
public:
    SharedText() noexcept = default;
    SharedText(const C* chars, int length) {
        if (length <= 0) return;
        h_ = allocate(length);
        std::memcpy(data(h_), chars, sizeof(C) * static_cast<std::size_t>(length));
        setLength(length);
    }
    SharedText(const SharedText& other) noexcept : h_(other.h_) {
        if (h_) h_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedText(SharedText&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    SharedText& operator=(const SharedText& other) noexcept {
        SharedText copy(other);
        swap(copy);
        return *this;
    }
    SharedText& operator=(SharedText&& other) noexcept {
        SharedText moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~SharedText() { release(h_); }

    void swap(SharedText& other) noexcept { std::swap(h_, other.h_); }

    int length() const noexcept { return h_ ? h_->length : 0; }
    int capacity() const noexcept { return h_ ? h_->capacity : 0; }
    const C* chars() const noexcept {
        static constexpr C empty[1] = {};
        return h_ ? data(h_) : empty;
    }

    // A private, writable buffer of at least `capacity` characters (plus the terminator) holding
    // the current text.
    C* writable(int capacity) {
        if (capacity < length()) capacity = length();
        if (h_ && h_->refs.load(std::memory_order_acquire) == 1 && h_->capacity >= capacity) return data(h_);
        Header* fresh = allocate(capacity);
        const int n = length();
        if (n) std::memcpy(data(fresh), data(h_), sizeof(C) * static_cast<std::size_t>(n));
        fresh->length = n;
        // Zeroed room: a caller of getBuffer who writes no terminator still ends the text in it.
        std::memset(data(fresh) + n, 0, sizeof(C) * (static_cast<std::size_t>(capacity - n) + 1));
        release(std::exchange(h_, fresh));
        return data(h_);
    }

    // After writable(): sets the length and the terminator.
    void setLength(int length) noexcept {
        if (!h_) return;
        h_->length = length;
        data(h_)[length] = C();
    }

    void clear() noexcept { release(std::exchange(h_, nullptr)); }

private:
    struct Header {
        std::atomic<int> refs;
        int length;
        int capacity;
    };
    static_assert(alignof(Header) >= alignof(C));

    static C* data(Header* h) noexcept { return reinterpret_cast<C*>(h + 1); }

    static Header* allocate(int capacity) {
        if (capacity < 0 || static_cast<std::size_t>(capacity) >= (INT_MAX - sizeof(Header)) / sizeof(C))
            throw std::bad_alloc();
        void* p = ::operator new(sizeof(Header) + sizeof(C) * (static_cast<std::size_t>(capacity) + 1));
        Header* h = new (p) Header;
        h->refs.store(1, std::memory_order_relaxed);
        h->length = 0;
        h->capacity = capacity;
        data(h)[0] = C();
        return h;
    }

    static void release(Header* h) noexcept {
        if (h && h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            h->~Header();
            ::operator delete(h);
        }
    }

    Header* h_ = nullptr;  // null: the empty string
};

}  // namespace cadkit::detail
