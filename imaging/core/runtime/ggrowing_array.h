// Growable array of pointers for the class-based parts. GGrowingArrayDelete owns its elements:
// destroying it deletes every present element through its virtual destructor.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "px_exception.h"

template <class T>
class GGrowingArray {
    static_assert(std::is_pointer_v<T>, "GGrowingArray holds pointers");

public:
    explicit GGrowingArray(int32_t step = 16) : step_(step > 0 ? step : 16) {}
    GGrowingArray(const GGrowingArray&) = delete;
    GGrowingArray& operator=(const GGrowingArray&) = delete;
    virtual ~GGrowingArray() { PX_free(items_); }

    int32_t count() const { return count_; }
    T at(int32_t index) const { return index >= 0 && index < count_ ? items_[index] : nullptr; }
    // Appends; throws -1000 when the storage cannot grow.
    void add(T item) {
        if (count_ == capacity_) {
            if (capacity_ > INT32_MAX - step_) PX_raise_error(-1000, nullptr, capacity_, step_, __FILE__, __LINE__);
            const int32_t capacity = capacity_ + step_;
            auto* grown = static_cast<T*>(PX_malloc_array(static_cast<std::size_t>(capacity), sizeof(T)));
            if (count_) std::memcpy(grown, items_, sizeof(T) * static_cast<std::size_t>(count_));
            PX_free(items_);
            items_ = grown;
            capacity_ = capacity;
        }
        items_[count_++] = item;
    }
    // Takes the element out (later ones move down) without deleting it.
    T remove(int32_t index) {
        if (index < 0 || index >= count_) return nullptr;
        T item = items_[index];
        std::memmove(items_ + index, items_ + index + 1, sizeof(T) * static_cast<std::size_t>(count_ - index - 1));
        --count_;
        return item;
    }

protected:
    T* items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    int32_t step_;
};

template <class T>
class GGrowingArrayDelete : public GGrowingArray<T> {
public:
    using GGrowingArray<T>::GGrowingArray;
    ~GGrowingArrayDelete() override { GGrowingArrayDelete_destroy(); }

    // Deletes every present element, frees the storage and sets the count to 0.
    void GGrowingArrayDelete_destroy() {
        for (int32_t i = 0; i < this->count_; ++i) delete this->items_[i];
        PX_free(this->items_);
        this->items_ = nullptr;
        this->count_ = 0;
        this->capacity_ = 0;
    }
};
