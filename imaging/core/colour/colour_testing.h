// Helpers of the colour tests: the last error record, and running a converter over 8-bit rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "colour_converters.h"
#include "model/model_testing.h"
#include "runtime/kr_err.h"

namespace colour_test {

struct error_record {
    int64_t code = 0;
    int64_t value1 = 0;
    std::string text;
};

// The newest record on the calling thread's stack (code 0 when there is none).
inline error_record last_error() {
    error_record r;
    const int32_t n = KR_err_count_get();
    if (n <= 0) return r;
    char file[256];
    char text[512] = {0};
    int32_t line = 0;
    int64_t v2 = 0;
    KR_err_record_get(static_cast<uint32_t>(n - 1), file, sizeof(file), &line, &r.code, nullptr, &r.value1, &v2, text,
                      sizeof(text));
    r.text = text;
    return r;
}

// The colour samples of n pixels converted between two values at a depth.
inline std::vector<uint32_t> convert(int32_t from, int32_t to, int64_t depth, const std::vector<uint32_t>& in) {
    const PXColorSpace src(from), dst(to);
    std::unique_ptr<PXColorConverter> cv(PXColorSpace::ConverterCreate(src, PXColorSpaceAttribs(), dst, depth));
    const int64_t sn = src.ColorChannelCount(), dn = dst.ColorChannelCount();
    const int64_t n = static_cast<int64_t>(in.size()) / sn;
    std::vector<uint32_t> out(static_cast<std::size_t>(n * dn));
    cv->ConvertMany(in.data(), sn, out.data(), dn, n);
    return out;
}

}  // namespace colour_test
