// Small utilities other parts call by name: version numbers, resolution conversions, byte-order
// swaps, a decimal formatter and in-place upper-casing.
#pragma once

#include <cstdint>

constexpr int32_t PX_VERSION_MAJOR = 18;
constexpr int32_t PX_VERSION_MINOR = 1;
constexpr int32_t PX_VERSION_UPDATE = 0;

// Writes 18, 1, 0 to each output that is present; returns the error count.
int32_t iPX_version_numbers(int32_t* major, int32_t* minor, int32_t* update);
// "Feb  5 2014".
const char* iPX_version_compile_date();
// int32(ppm x 0.0254 + 0.5).
int32_t iPX_convert_PPM_to_DPI(int32_t pixels_per_metre);
int32_t iPX_convert_DPI_to_PPM(int32_t dots_per_inch);

// Resolution record: x numerator, x denominator, y numerator, y denominator, unit (2 per metre,
// 3 per inch, 4 per centimetre, 5 per ten inches, 6 per ten centimetres).
struct PX_resolution_record {
    uint32_t x_numerator;
    uint32_t x_denominator;
    uint32_t y_numerator;
    uint32_t y_denominator;
    uint32_t unit;
};
// Target 2 (per metre) or 3 (per inch); 0, or -2445 (recorded) for another target. A zero
// denominator is first set to 1 in the caller's record.
int32_t ORr_convert_resolution(PX_resolution_record* resolution, int32_t target_unit, int32_t* x, int32_t* y);
// One resolution value given per metre (2), centimetre (4), ten inches (5) or ten centimetres
// (6) as pixels per inch, rounded to hundredths: *out_numerator / 100, at least 1/100. False
// (outputs untouched) for another unit or a zero numerator or denominator.
bool ORr_resolution_per_inch_rational(uint32_t numerator, uint32_t denominator, int32_t unit, uint32_t* out_numerator,
                                      uint32_t* out_denominator);

inline uint32_t ii_dword_swap(uint32_t v) { return v; }
inline uint32_t mm_dword_swap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t qword_swap(uint64_t v) { return __builtin_bswap64(v); }

// Writes value with that many decimals (rounded half up) into buffer of buffer_size bytes,
// always terminated.
void ORr_double_to_string(double value, int32_t decimals, char* buffer, uint32_t buffer_size);
// Turns a to z upper case in place; returns text.
char* ORb_str_upper(char* text);
