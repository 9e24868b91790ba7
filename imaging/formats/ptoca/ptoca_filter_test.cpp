// The PTOCA descriptor: a reader only; FACTOR, type 14 and 8 bytes, 1.0 by default, takes the 8
// bytes it is given; other names are refused.
#include <gtest/gtest.h>

#include <cstring>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "ptoca_pvt.h"

// Sends queries straight to the descriptor's entry point and checks the answers, without opening a
// document. One control block passes through the defaults, set and get queries in that order, so
// each step builds on the one before.
int32_t PTOCA_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t size);

namespace {

TEST(PtocaDescriptor, FactorIsAnEightByteNumber) {
    uint32_t caps = 0, id = 0, size = 0;
    int32_t priority = 0;
    ASSERT_EQ(PTOCA_info(0, FLTRM_Q_CAPABILITIES, nullptr, 0, &caps, 4), 0);
    ASSERT_EQ(PTOCA_info(0, FLTRM_Q_FORMAT_ID, nullptr, 0, &id, 4), 0);
    ASSERT_EQ(PTOCA_info(0, FLTRM_Q_PRIORITY, nullptr, 0, &priority, 4), 0);
    ASSERT_EQ(PTOCA_info(0, FLTRM_Q_CTRL_SIZE, nullptr, 0, &size, 4), 0);
    EXPECT_EQ(caps, 7u);
    EXPECT_EQ(id, uint32_t{FMT_PTOCA});
    EXPECT_EQ(priority, 540);
    EXPECT_EQ(size, 16u);
    // Starts non-null, so the null check below proves the query stored a null.
    void* write = &size;
    ASSERT_EQ(PTOCA_info(0, FLTRM_Q_WRITE_FN, nullptr, 0, &write, sizeof write), 0);
    EXPECT_EQ(write, nullptr);
    // Zeroed, so the 1.0 must come from the defaults query.
    PtocaControlBlock block{};
    ASSERT_EQ(PTOCA_info(0, FLTRM_Q_CTRL_DEFAULTS, &block, sizeof block, nullptr, 0), 0);
    EXPECT_EQ(block.factor, 1.0);
    const double six = 6.0;
    uint64_t bits = 0;
    // Copies the bit pattern; converting 6.0 to an integer would store 6, which read back as a
    // double is nearly zero.
    std::memcpy(&bits, &six, 8);
    fltrm_ctrl_set_params set{&block, "FACTOR", bits, 8};
    ASSERT_EQ(PTOCA_info(0, FLTRM_Q_CTRL_SET, &set, sizeof set, nullptr, 0), 0);
    EXPECT_EQ(block.factor, 6.0);
    fltrm_ctrl_get_params get{&block, "FACTOR", 0};
    fltrm_ctrl_get_answer got{};
    ASSERT_EQ(PTOCA_info(0, FLTRM_Q_CTRL_GET, &get, sizeof get, &got, sizeof got), 0);
    EXPECT_EQ(got.type, 14u);
    EXPECT_EQ(got.size, 8u);
    // The answer points into the caller's block, so it is valid only while that block lives.
    EXPECT_EQ(got.value, static_cast<const void*>(&block.factor));
    // One letter longer than the real name, so matching by prefix would fail here.
    fltrm_ctrl_set_params other{&block, "FACTORS", bits, 8};
    EXPECT_NE(PTOCA_info(0, FLTRM_Q_CTRL_SET, &other, sizeof other, nullptr, 0), 0);
}

}  // namespace
