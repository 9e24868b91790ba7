#pragma once
// For tests that load hostile input in a forked child: caps the child's address space so that a
// reader sizing a buffer by a claimed size fails its allocation instead of taking the machine.

#include <sys/resource.h>

#include <cstdint>

namespace test_child {

// Not under AddressSanitizer, which reserves far more address space than it uses: there the
// sanitizer's own allocation limits stand in for it.
inline void limit_address_space(uint64_t bytes) {
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    ::setrlimit(RLIMIT_AS, &limit);
#else
    (void)bytes;
#endif
}

}  // namespace test_child
