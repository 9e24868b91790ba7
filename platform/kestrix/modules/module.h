#pragma once
// Helpers every stand-in opcode module shares: the two exports, queue access and responses.

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/kestrix/kxm_abi.h"

#define KXM_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace kxm_module {

template <class T>
T param(const KxmRequestBlock* block, std::size_t offset) {
    T value;
    std::memcpy(&value, block->opcode_parameters + offset, sizeof value);
    return value;
}

template <class T>
void set_param(KxmRequestBlock* block, std::size_t offset, T value) {
    std::memcpy(block->opcode_parameters + offset, &value, sizeof value);
}

inline int fail(KxmRequestBlock* block, int32_t status) {
    block->status = status;
    return kxm::kError;
}

// Asks the client for a service through the block's callback (the dispatcher's relay or yield
// routine, or the client's own). True when the client answers "continue"; false when it asks to
// stop or nobody can answer.
inline bool respond(KxmRequestBlock* block, int response) {
    auto callback = reinterpret_cast<KxmCallback>(block->callback);
    return callback && callback(block, response) == 0;
}

// Takes up to `size` bytes from the input ring (front to rear, wrapping at the end).
inline std::size_t take_input(KxmRequestBlock* block, uint8_t* out, std::size_t size) {
    std::size_t taken = 0;
    while (taken < size && block->input_front != block->input_rear) {
        if (block->input_front >= block->input_end) block->input_front = block->input_start;
        if (block->input_front == block->input_rear) break;
        const uint64_t stop = block->input_rear > block->input_front ? block->input_rear : block->input_end;
        std::size_t n = static_cast<std::size_t>(stop - block->input_front);
        if (n > size - taken) n = size - taken;
        std::memcpy(out + taken, reinterpret_cast<const void*>(block->input_front), n);
        block->input_front += n;
        taken += n;
    }
    return taken;
}

inline std::size_t input_available(const KxmRequestBlock* block) {
    if (block->input_rear >= block->input_front)
        return static_cast<std::size_t>(block->input_rear - block->input_front);
    return static_cast<std::size_t>((block->input_end - block->input_front) + (block->input_rear - block->input_start));
}

inline std::size_t output_room(const KxmRequestBlock* block) {
    return block->output_end > block->output_rear ? static_cast<std::size_t>(block->output_end - block->output_rear)
                                                  : 0;
}

inline void put_output(KxmRequestBlock* block, const void* data, std::size_t size) {
    std::memcpy(reinterpret_cast<void*>(block->output_rear), data, size);
    block->output_rear += size;
}

// Collects the whole stream: what the queue holds, then more through response 8 until the client
// marks the end or has nothing more to give. 0, or -1007 (memory) past `limit` bytes.
inline int collect_input(KxmRequestBlock* block, std::vector<uint8_t>& out, std::size_t limit) {
    for (;;) {
        const std::size_t available = input_available(block);
        if (available > 0) {
            if (available > limit - out.size()) return -1007;
            const std::size_t at = out.size();
            try {
                out.resize(at + available);
            } catch (const std::bad_alloc&) {
                return -1007;
            }
            out.resize(at + take_input(block, out.data() + at, available));
            continue;
        }
        if (block->input_flags & kxm::kQueueEnd) return 0;
        if (!respond(block, kxm::kInputWanted)) return 0;
        if (input_available(block) == 0 && (block->input_flags & kxm::kQueueEnd)) return 0;
    }
}

}  // namespace kxm_module
