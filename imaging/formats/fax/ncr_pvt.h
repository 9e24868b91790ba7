// The NCR file: a 20-byte preamble, a 74-byte little-endian header body, the image data.
#pragma once

#include <cstdint>

constexpr int32_t NCR_PREAMBLE_SIZE = 20;
constexpr int32_t NCR_BODY_SIZE = 74;
constexpr int32_t NCR_HEADER_SIZE = NCR_PREAMBLE_SIZE + NCR_BODY_SIZE;  // 94
constexpr uint32_t NCR_MAGIC = 0x000A6E6E;
constexpr uint32_t NCR_PREAMBLE[5] = {NCR_MAGIC, NCR_HEADER_SIZE, 6702, 0x00010001, NCR_BODY_SIZE};
// Data formats.
constexpr uint16_t NCR_DATA_RAW = 1;
constexpr uint16_t NCR_DATA_G4 = 4;
// Offsets of the fields in the file.
constexpr int32_t NCR_AT_DATA_FORMAT = 20, NCR_AT_DATA_SIZE = 56, NCR_AT_REAL_BPP = 60, NCR_AT_STORE_BPP = 62,
                  NCR_AT_STORE_WIDTH = 66, NCR_AT_REAL_HEIGHT = 68, NCR_AT_ORIENT = 72, NCR_AT_PMI = 74,
                  NCR_AT_FILL_ORDER = 78, NCR_AT_X_RES = 86, NCR_AT_Y_RES = 88, NCR_AT_RES_UNIT = 90;
// Resolution unit 4: values in 1/1200 of the resolution per inch.
constexpr int32_t NCR_UNIT_1200 = 4;
