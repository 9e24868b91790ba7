// The IMT header: 22 little-endian bytes before the coded rows.
#pragma once

#include <cstdint>

constexpr int32_t IMT_HEADER_SIZE = 22;
// The dword 0x00314327, little-endian.
constexpr uint8_t IMT_MAGIC[4] = {0x27, 0x43, 0x31, 0x00};
// What this library wrote before its magic was mended (the same digits read as decimal): such files
// are still read, with a warning, so pages saved then stay readable.
constexpr uint8_t IMT_MAGIC_OLD[4] = {0x1B, 0x2B, 0x1F, 0x00};
constexpr uint16_t IMT_TYPE = 1;
constexpr uint8_t IMT_FORMAT_G3 = 1;
constexpr uint8_t IMT_FORMAT_G4 = 3;
