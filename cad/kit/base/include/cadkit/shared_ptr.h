#pragma once
// OdSharedPtr: shared ownership of a plain (not reference-counted) object, with the use count in
// a separate allocation. The count is not atomic: a pointer and its copies stay in one thread.

#include <new>
#include <utility>

template <class T>
class OdSharedPtr {
public:
    OdSharedPtr() noexcept = default;
    OdSharedPtr(T* object) { take(object); }
    OdSharedPtr(const OdSharedPtr& other) noexcept : object_(other.object_), count_(other.count_) { addRef(); }
    template <class U>
    OdSharedPtr(const OdSharedPtr<U>& other) noexcept : object_(other.object_), count_(other.count_) {
        addRef();
    }
    OdSharedPtr(OdSharedPtr&& other) noexcept
        : object_(std::exchange(other.object_, nullptr)), count_(std::exchange(other.count_, nullptr)) {}
    ~OdSharedPtr() { release(); }

    OdSharedPtr& operator=(const OdSharedPtr& other) noexcept {
        OdSharedPtr copy(other);
        swap(copy);
        return *this;
    }
    OdSharedPtr& operator=(OdSharedPtr&& other) noexcept {
        OdSharedPtr moved(std::move(other));
        swap(moved);
        return *this;
    }
    OdSharedPtr& operator=(T* object) {
        OdSharedPtr fresh(object);
        swap(fresh);
        return *this;
    }

    void swap(OdSharedPtr& other) noexcept {
        std::swap(object_, other.object_);
        std::swap(count_, other.count_);
    }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    bool isNull() const noexcept { return object_ == nullptr; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    int refCount() const noexcept { return count_ ? *count_ : 0; }

    friend bool operator==(const OdSharedPtr& a, const OdSharedPtr& b) noexcept { return a.object_ == b.object_; }
    friend bool operator!=(const OdSharedPtr& a, const OdSharedPtr& b) noexcept { return a.object_ != b.object_; }

private:
    template <class U>
    friend class OdSharedPtr;

    void take(T* object) {
        if (!object) return;
        try {
            count_ = new int(1);
        } catch (...) {
            delete object;  // the pointer was handed over: do not leak it
            throw;
        }
        object_ = object;
    }
    void addRef() noexcept {
        if (count_) ++*count_;
    }
    // Out of line: inlined into callers that share one count, GCC 12 takes the last holder's
    // delete for a use after free in the others.
    [[gnu::noinline]] void release() noexcept {
        if (count_ && --*count_ == 0) {
            delete object_;
            delete count_;
        }
        object_ = nullptr;
        count_ = nullptr;
    }

    T* object_ = nullptr;
    int* count_ = nullptr;
};
