#include "kxmmap.h"

#include <bit>
#include <new>

namespace kxm {

namespace {
// Slot counts by bit length of the capacity: below 64 the first, then one per further bit.
constexpr std::size_t kPrimes[] = {103,     181,      349,      643,      1291,     2593,      5189,     10391,
                                   20789,   41579,    83177,    166357,   332729,   665479,    1330961,  2661929,
                                   5323859, 10647719, 21295459, 42590921, 85181843, 170363689, 340727381};
}  // namespace

std::size_t kxmmap::slots_for(std::size_t capacity) {
    const int bits = std::bit_width(capacity);
    const std::size_t index = bits <= 6 ? 0 : static_cast<std::size_t>(bits - 6);
    return index < std::size(kPrimes) ? kPrimes[index] : 0;
}

kxmmap::kxmmap(uint32_t step) : step_(step ? step : 16), capacity_(step_) { slots_.resize(slots_for(capacity_)); }

void kxmmap::place(uint64_t key, void* value) {
    std::size_t at = probe_start(key);
    const std::size_t step = probe_step(key);
    while (slots_[at].state == 1) at = at >= step ? at - step : at + slots_.size() - step;
    if (slots_[at].state == 2) --removed_;
    slots_[at] = {key, value, 1};
    ++count_;
}

bool kxmmap::rebuild(std::size_t capacity) {
    const std::size_t n = slots_for(capacity);
    if (n == 0) return false;
    std::vector<slot> old;
    try {
        old.swap(slots_);
        slots_.assign(n, slot{});
    } catch (const std::bad_alloc&) {
        slots_.swap(old);
        return false;
    }
    capacity_ = capacity;
    count_ = 0;
    removed_ = 0;
    for (const slot& s : old) {
        if (s.state == 1) place(s.key, s.value);
    }
    return true;
}

bool kxmmap::insert(uint64_t key, void* value) {
    std::lock_guard guard(lock_);
    if (count_ >= capacity_) {
        if (capacity_ + step_ > kCapacityLimit || !rebuild(capacity_ + step_)) return false;
    } else if (count_ + removed_ >= slots_.size() * 3 / 4) {
        if (!rebuild(capacity_)) return false;
    }
    place(key, value);
    return true;
}

void* kxmmap::find(uint64_t key) {
    std::lock_guard guard(lock_);
    std::size_t at = probe_start(key);
    const std::size_t step = probe_step(key);
    for (std::size_t tries = 0; tries < slots_.size() && slots_[at].state != 0; ++tries) {
        if (slots_[at].state == 1 && slots_[at].key == key) return slots_[at].value;
        at = at >= step ? at - step : at + slots_.size() - step;
    }
    return nullptr;
}

std::vector<void*> kxmmap::values(uint64_t key) {
    std::lock_guard guard(lock_);
    std::vector<void*> out;
    std::size_t at = probe_start(key);
    const std::size_t step = probe_step(key);
    for (std::size_t tries = 0; tries < slots_.size() && slots_[at].state != 0; ++tries) {
        if (slots_[at].state == 1 && slots_[at].key == key) out.push_back(slots_[at].value);
        at = at >= step ? at - step : at + slots_.size() - step;
    }
    return out;
}

std::vector<std::pair<uint64_t, void*>> kxmmap::all() {
    std::lock_guard guard(lock_);
    std::vector<std::pair<uint64_t, void*>> out;
    for (const slot& s : slots_) {
        if (s.state == 1) out.emplace_back(s.key, s.value);
    }
    return out;
}

bool kxmmap::remove(uint64_t key, void* value) {
    std::lock_guard guard(lock_);
    std::size_t at = probe_start(key);
    const std::size_t step = probe_step(key);
    for (std::size_t tries = 0; tries < slots_.size() && slots_[at].state != 0; ++tries) {
        if (slots_[at].state == 1 && slots_[at].key == key && slots_[at].value == value) {
            slots_[at].state = 2;
            slots_[at].value = nullptr;
            --count_;
            ++removed_;
            return true;
        }
        at = at >= step ? at - step : at + slots_.size() - step;
    }
    return false;
}

std::size_t kxmmap::size() {
    std::lock_guard guard(lock_);
    return count_;
}

}  // namespace kxm
