#pragma once
// The dispatcher's hash map from 64-bit keys to pointers, with its own lock. A key may hold
// several values (the module table keeps several images of one module). Open addressing over a
// prime number of slots chosen by the bit length of the capacity; the capacity grows by the step
// given at creation.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace kxm {

class kxmmap {
public:
    explicit kxmmap(uint32_t step);

    // False when the map cannot grow (memory, or the capacity limit).
    bool insert(uint64_t key, void* value);
    // The first value under the key, or null.
    void* find(uint64_t key);
    std::vector<void*> values(uint64_t key);
    std::vector<std::pair<uint64_t, void*>> all();
    // Removes one (key, value) pair; false when absent.
    bool remove(uint64_t key, void* value);
    std::size_t size();

    static constexpr std::size_t kCapacityLimit = 204522252;

private:
    struct slot {
        uint64_t key = 0;
        void* value = nullptr;
        uint8_t state = 0;  // 0 empty, 1 used, 2 removed
    };
    static std::size_t slots_for(std::size_t capacity);
    std::size_t probe_start(uint64_t key) const { return static_cast<std::size_t>(key % slots_.size()); }
    std::size_t probe_step(uint64_t key) const { return static_cast<std::size_t>(key % (slots_.size() - 2)) + 1; }
    bool rebuild(std::size_t capacity);
    void place(uint64_t key, void* value);

    std::mutex lock_;
    std::size_t step_;
    std::size_t capacity_;
    std::size_t count_ = 0;
    std::size_t removed_ = 0;
    std::vector<slot> slots_;
};

}  // namespace kxm
