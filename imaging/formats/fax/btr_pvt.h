// The BTR header: 128 little-endian bytes before the Group 3 data.
#pragma once

#include <cstdint>

constexpr int32_t BTR_HEADER_SIZE = 128;
constexpr uint8_t BTR_MANUFACTURER = 0xBB;
constexpr int32_t BTR_PAGE_FIELD = 16;  // the previous- and next-page texts
// Storage formats: up to 1 one-dimensional Group 3, above it two-dimensional.
constexpr uint8_t BTR_STORAGE_1D = 1;
constexpr uint8_t BTR_STORAGE_2D = 2;
// The offsets of the fields the reader and writer name.
constexpr int32_t BTR_AT_H_RES = 4, BTR_AT_V_RES = 6, BTR_AT_WIDTH = 9, BTR_AT_STORAGE = 11, BTR_AT_PREVIOUS = 13,
                  BTR_AT_NEXT = 29, BTR_AT_HEIGHT = 45;
