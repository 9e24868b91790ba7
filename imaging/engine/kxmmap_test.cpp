#include "kxmmap.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

void* value(std::uintptr_t v) { return reinterpret_cast<void*>(v); }

TEST(Kxmmap, SeveralValuesPerKeyGrowthAndRemoval) {
    kxm::kxmmap map(16);
    // Keys that collide on the first slot (multiples of the first slot count) and many values
    // under one key, past several growth steps and slot-count changes.
    for (std::uintptr_t i = 1; i <= 300; ++i) ASSERT_TRUE(map.insert((i % 3) * 103, value(i)));
    EXPECT_EQ(map.size(), 300u);
    auto under = map.values(103);
    EXPECT_EQ(under.size(), 100u);
    EXPECT_NE(map.find(0), nullptr);
    EXPECT_EQ(map.find(7), nullptr);
    for (std::uintptr_t i = 1; i <= 300; i += 3) ASSERT_TRUE(map.remove((i % 3) * 103, value(i)));
    EXPECT_FALSE(map.remove(103, value(1)));
    EXPECT_EQ(map.size(), 200u);
    EXPECT_TRUE(map.values(103).empty());
    // Removed slots do not hide later values.
    ASSERT_TRUE(map.insert(206, value(999)));
    auto at206 = map.values(206);
    EXPECT_EQ(at206.size(), 101u);
    EXPECT_NE(std::find(at206.begin(), at206.end(), value(999)), at206.end());
    EXPECT_EQ(map.all().size(), 201u);
}

}  // namespace
