// What the CALS reader and writer share: the header's layout and its record table.
#pragma once

#include <cstdint>

constexpr int32_t CAL_RECORD_SIZE = 128;
constexpr int32_t CAL_RECORDS = 11;       // records that carry keywords
constexpr int32_t CAL_BLANK_RECORDS = 5;  // records of spaces that close the header
constexpr int64_t CAL_HEADER_SIZE = int64_t{CAL_RECORD_SIZE} * (CAL_RECORDS + CAL_BLANK_RECORDS);  // 2048

// A record's keyword with its tag and metadata item (the item number is the tag's).
struct cal_keyword {
    const char* keyword;
    int32_t tag;
    const char* item;
};

// The keywords in the order they are looked for (the first whose letters begin a record wins).
extern const cal_keyword CAL_KEYWORDS[14];
// The tag of a record no keyword matches (reported without an item).
constexpr int32_t CAL_TAG_OTHER = 312;

// Pel path and line progression of each orientation attribute 1 to 8, as files hold them.
extern const char* const CAL_ORIENTATIONS[8];
