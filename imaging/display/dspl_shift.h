// Shifts by a signed display option (a shift count the user sets): the count is taken modulo 32,
// so a negative or oversized count never reaches the shift operator.
#pragma once

#include <cstdint>

inline uint32_t dspl_shift_count(int64_t count) { return static_cast<uint32_t>(count) & 31u; }
inline uint32_t dspl_shift_right(uint32_t value, int64_t count) { return value >> dspl_shift_count(count); }
