#pragma once
// Objects made on first use and deliberately never destroyed: threads may still reach them while
// the process ends. When the library holding the only pointer to one is unloaded, the leak checker
// of sanitized builds no longer sees that pointer and would report the object and all it holds;
// marking it keeps those reports to real leaks.

#if defined(__SANITIZE_ADDRESS__)
#define PLATFORM_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define PLATFORM_LEAK_CHECKED 1
#endif
#endif

#ifdef PLATFORM_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

template <class T>
T* kept_for_process(T* object) {
#ifdef PLATFORM_LEAK_CHECKED
    __lsan_ignore_object(object);
#endif
    return object;
}

}  // namespace platform
