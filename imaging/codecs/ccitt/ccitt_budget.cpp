// What coded CCITT data can hold: the check every reader that hands rows to these decoders makes
// before it makes a page, so that a header cannot size a page its data could never fill.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "ccitt.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/raster_limits.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

// No code of either colour stands for more pixels a bit than the white make-up code of 1664
// pixels, six bits long (the longest make-up codes, 2560 pixels shared by both colours, take
// twelve bits; the black ones take ten bits or more for 64 to 1664). A row codes its runs in full,
// so it takes at least width * 6 / 1664 bits, whatever its EOL codes and fill bits add.
constexpr int64_t kMostPixels = 1664;
constexpr int64_t kTheirBits = 6;

}  // namespace

int64_t CCITT_row_1D_bits_least(int64_t width) {
    if (width <= 0) return 0;
    // ceil(width * 6 / 1664) without a product that could overflow.
    const int64_t whole = width / kMostPixels * kTheirBits;
    const int64_t part = (width % kMostPixels * kTheirBits + kMostPixels - 1) / kMostPixels;
    return std::max<int64_t>(whole + part, 1);
}

int32_t CCITT_page_budget_check(const PXDIB* page, int64_t one_dimensional_rows, int64_t data_bytes) {
    if (!page || one_dimensional_rows <= 0 || data_bytes < 0) return 0;
    const int64_t width = DIB_width_get(page), height = DIB_height_get(page);
    const int64_t row = IO_raster_size_get(page);
    const int64_t page_bytes = row > 0 && height > 0 ? px_checked_mul(row, height) : -1;
    // A page within the shared floor is never refused for its data (io/io_budget.h).
    if (page_bytes >= 0 && page_bytes <= IO_BUDGET_FLOOR) return 0;
    const int64_t bits = px_checked_mul(CCITT_row_1D_bits_least(width), one_dimensional_rows);
    const int64_t needed = bits < 0 ? INT64_MAX : bits / 8 + (bits % 8 != 0);
    if (data_bytes >= needed) return 0;
    char text[200];
    std::snprintf(text, sizeof text,
                  "A page of %" PRId64 " x %" PRId64 " pixels needs at least %" PRId64
                  " bytes for its one-dimensional rows; its data holds %" PRId64,
                  width, height, needed, data_bytes);
    return KR_FAIL_TEXT(KR_E_CANT_READ_PIXEL_DATA, needed, data_bytes, text);
}
