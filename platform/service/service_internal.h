// Replaceable steps of the service stand-in; tests change them through testing.h.
#pragma once

#include <functional>

namespace platform::service {

struct hooks {
    std::function<void(int ms)> sleep_ms;
};

hooks& testing_hooks();

}  // namespace platform::service
