#include "platform/crt/rand.h"

#include <atomic>
#include <ctime>

#include "platform/crt/testing.h"

namespace platform::crt {
namespace {

thread_local generator t_generator{1};

// Bit 32 set: an override is active; the low 32 bits hold it.
std::atomic<uint64_t> g_seed_override{0};

}  // namespace

int32_t rand() { return t_generator.next(); }

void srand(uint32_t seed) { t_generator.seed(seed); }

uint32_t time_seed() {
    const uint64_t o = g_seed_override.load(std::memory_order_relaxed);
    if (o >> 32) return static_cast<uint32_t>(o);
    return static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)));
}

namespace testing {

void time_seed_override(std::optional<uint32_t> seed) {
    g_seed_override.store(seed ? ((uint64_t{1} << 32) | *seed) : 0, std::memory_order_relaxed);
}

}  // namespace testing
}  // namespace platform::crt
