#pragma once
// Test seam of platform/crt: production code never includes this header.

#include <cstdint>
#include <optional>

namespace platform::crt::testing {

// While set, time_seed() answers this value on every thread, so effects seeded with the time
// repeat their draws; nullopt restores the clock.
void time_seed_override(std::optional<uint32_t> seed);

}  // namespace platform::crt::testing
