// The first value of an integer metadata item, whatever its integer type, signed ones sign
// extended; other types, missing values and short values give none.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "metad_items.h"

namespace {

TEST(MetadValueInteger, EveryIntegerTypeDecodes) {
    struct row {
        int32_t type;
        std::vector<uint8_t> bytes;  // host order
        int32_t count;
        bool decoded;
        int64_t value;
    };
    const auto of = [](auto v) {
        std::vector<uint8_t> b(sizeof v);
        std::memcpy(b.data(), &v, sizeof v);
        return b;
    };
    const row rows[] = {
        {METAD_UINT8, of(uint8_t{200}), 1, true, 200},
        {METAD_INT8, of(int8_t{-56}), 1, true, -56},
        {METAD_UINT16, of(uint16_t{65535}), 1, true, 65535},
        {METAD_INT16, of(int16_t{-1}), 1, true, -1},
        {METAD_UINT32, of(uint32_t{4000000000u}), 1, true, 4000000000},
        {METAD_INT32, of(int32_t{-7}), 1, true, -7},
        {METAD_BOOL, of(uint32_t{1}), 1, true, 1},
        {METAD_INT64, of(int64_t{-5000000000}), 1, true, -5000000000},
        {METAD_UINT64, of(uint64_t{UINT64_MAX}), 1, true, INT64_MAX},
        {METAD_UINT16, of(uint8_t{1}), 1, false, 0},   // one byte of a two-byte value
        {METAD_UINT16, of(uint16_t{9}), 0, false, 0},  // no values
        {METAD_DOUBLE, of(double{3}), 1, false, 0},
        {METAD_ASCII, {'7', 0}, 2, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " value " << r.value);
        int64_t v = 12345;
        EXPECT_EQ(metad_value_integer(r.type, r.bytes.data(), r.count, static_cast<uint32_t>(r.bytes.size()), &v),
                  r.decoded);
        EXPECT_EQ(v, r.decoded ? r.value : 12345);
    }
    int64_t v = 0;
    EXPECT_FALSE(metad_value_integer(METAD_UINT8, nullptr, 1, 1, &v));
}

}  // namespace
