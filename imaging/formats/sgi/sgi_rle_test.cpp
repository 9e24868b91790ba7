// The SGI run-length code of one row: runs of at most 127, literals of bytes that differ from
// the one before, the end code.
#include <gtest/gtest.h>

#include <vector>

#include "sgi_pvt.h"

namespace {

TEST(SgiRle, RowsEncodeAsTheFormatSays) {
    struct rle_case {
        std::vector<uint8_t> row, codes;
    };
    const std::vector<uint8_t> flat(200, 9);
    const rle_case cases[] = {
        {flat, {127, 9, 73, 9, 0}},
        {{'A', 'B', 'C', 'C', 'C'}, {0x83, 'A', 'B', 'C', 0x02, 'C', 0}},
        {{7}, {0x81, 7, 0}},
        {{}, {0}},
    };
    for (const rle_case& c : cases) {
        std::vector<uint8_t> out;
        SGI_rle_encode(c.row.data(), static_cast<int64_t>(c.row.size()), &out);
        EXPECT_EQ(out, c.codes);
    }
}

}  // namespace
