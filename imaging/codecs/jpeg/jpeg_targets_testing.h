// Test helper (header-only): runs a check under every instruction set the vector stages were
// built for.
#pragma once

#include <gtest/gtest.h>
#include <hwy/targets.h>

namespace jpeg_test {

// Runs body once for every instruction set compiled in that this processor has (SSE4, AVX2,
// AVX-512, the portable fallback), then restores the run-time choice.
template <typename F>
void for_each_target(F body) {
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        body();
    }
    hwy::SetSupportedTargetsForTest(0);
}

// Whether a sweep over every 8-bit value takes this one. Under a sanitizer it takes the smallest
// and every seventeenth (0 and 255 among them): each call still reads and writes whole rows and
// blocks, the same reach for the sanitizer to check, and the release run takes every value.
inline bool swept(int value) {
#if defined(__SANITIZE_ADDRESS__)
    return value < 4 || value % 17 == 0;
#else
    (void)value;
    return true;
#endif
}

}  // namespace jpeg_test
