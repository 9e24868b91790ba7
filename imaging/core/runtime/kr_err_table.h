// Default texts of the error codes, one table per level (0 errors, 1 warnings).
#pragma once

#include <cstdint>

struct KR_err_table_row {
    int64_t code;
    const char* text;
};

// End marker of both tables; looking it up yields the empty text.
constexpr int64_t KR_ERR_TABLE_END = -9999;

extern const KR_err_table_row kr_err_table_level0[];
extern const KR_err_table_row kr_err_table_level1[];

// The text of the first row of that level's table whose code matches, or absent when the level
// has no table or no row matches. Rows are grouped by area, not sorted: the walk starts at the
// first row every time.
const char* KR_err_table_text(int64_t code, int32_t level);
