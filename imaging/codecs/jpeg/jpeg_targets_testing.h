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

}  // namespace jpeg_test
