#pragma once
// The 15-bit pseudo-random generator the system's code was written against: a linear congruential
// generator x = x * 214013 + 2531011 (mod 2^32) whose draws are (x >> 16) & 0x7FFF, 0 ... 32767.
// glibc's rand is 31-bit and one sequence per process, so the system's code gets its own.
//
// A `generator` is a value a call owns: an effect seeds one and draws from it without touching
// anything shared, so concurrent calls do not disturb each other. `rand`/`srand` keep the C shape
// for callers that want it, over one generator per thread (seed 1 until a thread reseeds).

#include <cstdint>

namespace platform::crt {

inline constexpr int32_t rand_max = 32767;

class generator {
public:
    constexpr explicit generator(uint32_t seed = 1) : state_(seed) {}
    constexpr void seed(uint32_t seed) { state_ = seed; }
    // The next draw, 0 ... rand_max.
    constexpr int32_t next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int32_t>((state_ >> 16) & 0x7FFFu);
    }
    constexpr int32_t operator()() { return next(); }
    constexpr uint32_t state() const { return state_; }

private:
    uint32_t state_;
};

// The calling thread's generator.
int32_t rand();
void srand(uint32_t seed);

// The seed of a call that seeds "with the current time": the time in whole seconds, cut to 32
// bits (what srand(time(NULL)) passes).
uint32_t time_seed();

}  // namespace platform::crt
