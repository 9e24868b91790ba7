// Helpers of the DICOM component's tests: the component's objects bound to the core's own
// functions in this process (every name the core's table has; the others stay null), the error
// records of the calling thread; files and commands through the library's test helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "med_core.h"
#include "med_inprocess.h"
#include "runtime/comm_manager.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

namespace med_test {

// The codes on the calling thread's error stack, oldest first.
inline std::vector<int64_t> error_codes() {
    std::vector<int64_t> codes;
    for (int32_t n = 0; n < KR_err_count_get(); ++n) {
        int64_t code = 0, v1 = 0, v2 = 0;
        int32_t line = 0, level = 0;
        char file[256], text[512];
        if (KR_err_record_get(static_cast<uint32_t>(n), file, sizeof(file), &line, &code, &level, &v1, &v2, text,
                              sizeof(text)) == 1 &&
            level == 0)
            codes.push_back(code);
    }
    return codes;
}
inline bool recorded(int64_t code) {
    for (int64_t c : error_codes())
        if (c == code) return true;
    return false;
}

using pxcore_testing::output_of;
using pxcore_testing::temp_dir;

// The core bound before every test, the error stack cleared around it.
class Bound : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bind_core(); }
    void SetUp() override { KR_error_clear(); }
    void TearDown() override { KR_error_clear(); }
};

}  // namespace med_test
