#pragma once
// Test seam: makes `lookup` answer null for every name, as on a system without fibers.

namespace platform::fiber::testing {

void set_unavailable(bool unavailable);

}  // namespace platform::fiber::testing
