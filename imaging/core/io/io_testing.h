// Helpers of the I/O tests: a private temporary folder, the error records of the calling thread,
// and a context over a memory block or a file.
#pragma once

#include "runtime/file_testing.h"
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io_context.h"
#include "runtime/kr_err.h"

namespace io_test {

using pxcore_testing::read_file;
using pxcore_testing::tool_available;
using pxcore_testing::write_file;

// A private temporary folder named after these tests.
class temp_dir : public pxcore_testing::temp_dir {
public:
    temp_dir() : pxcore_testing::temp_dir("pxio") {}
};

// One error record of the calling thread's stack.
struct record {
    int64_t code = 0;
    int32_t level = 0;
    int64_t value1 = 0;
    int64_t value2 = 0;
    std::string text;
};

inline std::vector<record> records() {
    std::vector<record> out;
    const int32_t n = KR_err_count_get();
    for (int32_t i = 0; i < n; ++i) {
        record r;
        char file[256];
        char text[1100];
        int32_t line = 0;
        KR_err_record_get(static_cast<uint32_t>(i), file, sizeof(file), &line, &r.code, &r.level, &r.value1, &r.value2,
                          text, sizeof(text));
        r.text = text;
        out.push_back(r);
    }
    return out;
}

// The codes of the calling thread's records of one level (0 errors, 1 warnings), oldest first.
inline std::vector<int64_t> codes(int32_t level) {
    std::vector<int64_t> out;
    for (const record& r : records()) {
        if (r.level == level) out.push_back(r.code);
    }
    return out;
}

// The first error on the calling thread's stack, or 0.
inline int64_t first_error() {
    const std::vector<int64_t> errors = codes(0);
    return errors.empty() ? 0 : errors.front();
}

inline std::vector<uint8_t> ramp(std::size_t n) {
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// A fresh context from the instance's defaults, clean error stack.
class io_fixture : public ::testing::Test {
protected:
    void SetUp() override { KR_error_clear(); }
    void TearDown() override { KR_error_clear(); }
};

}  // namespace io_test
