// The IMT header: 22 little-endian bytes before the coded rows.
#pragma once

#include <cstdint>

constexpr int32_t IMT_HEADER_SIZE = 22;
constexpr uint8_t IMT_MAGIC[4] = {27, 43, 31, 0};
constexpr uint16_t IMT_TYPE = 1;
constexpr uint8_t IMT_FORMAT_G3 = 1;
constexpr uint8_t IMT_FORMAT_G4 = 3;
