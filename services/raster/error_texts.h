#pragma once
// The imaging library's texts of its error codes, in the library's order; the last row has the
// code -9999.

#include <cstdint>

namespace pixelpress {

struct error_text_row {
    std::int64_t code;
    const char* text;
};

inline constexpr std::int64_t error_text_end = -9999;

extern const error_text_row imaging_error_texts[];

}  // namespace pixelpress
