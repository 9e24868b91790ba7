// Test seams of the service stand-in; production code never includes this header.
#pragma once

#include <functional>

namespace platform::service::testing {

// Replaces the one-second sleep between status polls while a service stops (nullptr restores it).
void set_sleep(std::function<void(int ms)> sleep);

}  // namespace platform::service::testing
