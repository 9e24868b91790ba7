// The grey chain's windows: where a window of a given center and width starts and ends, and the
// 8-bit tables it gives, by polarity, signedness, rescale and padding; its table stages
// (modality, VOI, presentation, display), 16-bit output and refusals; LUT objects built through
// the chain; the window and modality helpers of the function table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dataset.h"
#include "med_contrast.h"
#include "med_grey.h"
#include "med_testing.h"
#include "model/px_lut.h"

namespace {

using med_test::Bound;
using namespace med;

class GreyChain : public Bound {};

TEST_F(GreyChain, WindowBoundsAndWindowsFromRanges) {
    const struct {
        int64_t center, width, first, last;
    } kBounds[] =  // odd widths reach one value further down
        {{10, 3, 8, 11}, {10, 4, 8, 11}, {128, 256, 0, 255}, {0, 1, -1, 0}, {-100, 201, -201, 0}};
    for (const auto& b : kBounds) {
        int64_t first = 0, last = 0;
        med::med_window_bounds(b.center, b.width, &first, &last);
        EXPECT_EQ(first, b.first) << b.center << " " << b.width;
        EXPECT_EQ(last, b.last) << b.center << " " << b.width;
    }
    const struct {
        int64_t lo, hi, center, width;
    } kRanges[] = {{0, 255, 128, 256}, {0, 254, 127, 255}, {-2000, 2000, 0, 4001}, {7, 7, 7, 1}};
    for (const auto& r : kRanges) {
        const med::med_voi_window w = med::med_window_from_min_max(r.lo, r.hi);
        EXPECT_EQ(w.center, r.center) << r.lo << " " << r.hi;
        EXPECT_EQ(w.width, r.width) << r.lo << " " << r.hi;
    }
}

TEST_F(GreyChain, TablesByPolarityRescaleSignAndPadding) {
    struct row {
        const char* what;
        med::med_chain chain;
        // (input value, entry) pairs the table must hold
        std::vector<std::pair<int64_t, int>> entries;
    };
    const row kRows[] = {
        {"identity window", {1, 0, 128, 256, 1, false, false, false, 0, 0}, {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
        {"inverted", {1, 0, 128, 256, 1, false, true, false, 0, 0}, {{0, 255}, {255, 0}, {100, 155}}},
        // A width below 1 is 1: the step at center - 0.5.
        {"width 0", {1, 0, 100, 0, 1, false, false, false, 0, 0}, {{98, 0}, {99, 0}, {100, 255}, {101, 255}}},
        {"width -5", {1, 0, 100, -5, 1, false, false, false, 0, 0}, {{99, 0}, {100, 255}, {101, 255}}},
        // A narrow window: ((x - 2.5) / 5 + 0.5) × 255 from 0 to 5.
        {"narrow", {1, 0, 3, 6, 1, false, false, false, 0, 0}, {{0, 0}, {1, 51}, {3, 153}, {4, 204}, {5, 255}}},
        // The VOI LUT Functions: 255 / (1 + exp(-4 (x - 100) / 50)), and (x - 100) / 50 + 0.5.
        {"sigmoid",
         {1, 0, 100, 50, 1, false, false, false, 0, 0, nullptr, nullptr, nullptr, nullptr, MED_VOI_SIGMOID},
         {{0, 0}, {75, 30}, {100, 128}, {125, 225}, {255, 255}}},
        {"linear exact",
         {1, 0, 100, 50, 1, false, false, false, 0, 0, nullptr, nullptr, nullptr, nullptr, MED_VOI_LINEAR_EXACT},
         {{75, 0}, {76, 5}, {90, 77}, {100, 128}, {125, 255}, {126, 255}}},
        // The rescale turns -1024 into 0, the window's start.
        {"rescaled", {1, -1024, 128, 256, 1, false, false, false, 0, 0}, {{1024, 0}, {1024 + 255, 255}}},
        {"signed", {1, 0, 0, 256, 1, true, false, false, 0, 0}, {{-128, 0}, {-1, 127}, {127, 255}}},
        {"padding", {1, 0, 128, 256, 1, false, false, true, 17, 64}, {{17, 64}, {18, 18}}},
        // A gamma of 2 darkens the middle.
        {"gamma", {1, 0, 128, 256, 2.0, false, false, false, 0, 0}, {{0, 0}, {128, 64}, {255, 255}}},
    };
    for (const row& r : kRows) {
        SCOPED_TRACE(r.what);
        const uint32_t n = r.chain.is_signed ? 256 : 4096;
        std::vector<uint8_t> table(n, 0xAA);
        ASSERT_EQ(med::med_lut_build(r.chain, n, 8, table.data()), 0);
        for (const auto& [value, entry] : r.entries)
            EXPECT_EQ(int{table[static_cast<uint64_t>(value) & (n - 1)]}, entry) << value;
    }
}

// The table stages read their entries by the value's clamp into the table's range; the
// presentation and display stages by the value scaled to their length.
TEST_F(GreyChain, TableStages) {
    // Values 2 .. 5 give 10, 20, 30, 40, each stored at its value's low bits.
    const uint16_t modality[4] = {30, 40, 10, 20};
    const med::med_lut M{4, 12, modality, 2};
    const uint16_t voi[4] = {0, 5, 10, 15};
    const med::med_lut V{4, 4, voi, 0};
    std::vector<uint16_t> reversed(256);
    for (int k = 0; k < 256; ++k) reversed[static_cast<size_t>(k)] = static_cast<uint16_t>(255 - k);
    const med::med_lut P{256, 8, reversed.data(), 0};
    const uint16_t threshold[2] = {0, 1};
    const med::med_lut G{2, 1, threshold, 0};
    struct row {
        const char* what;
        med::med_chain chain;
        std::vector<std::pair<int64_t, int>> entries;
    };
    const med::med_chain identity{1, 0, 128, 256, 1, false, false, false, 0, 0};
    auto with = [&](med::med_chain c, const med::med_lut* m, const med::med_lut* v, const med::med_lut* p,
                    const med::med_lut* g) {
        c.modality = m;
        c.voi = v;
        c.presentation = p;
        c.display = g;
        return c;
    };
    med::med_chain rescaled_voi = with(identity, nullptr, &V, nullptr, nullptr);
    rescaled_voi.intercept = -100;
    med::med_chain inverted_voi = rescaled_voi;
    inverted_voi.invert = true;
    const row kRows[] = {
        // Below the first value mapped the first entry, past the last the last.
        {"modality", with(identity, &M, nullptr, nullptr, nullptr), {{0, 10}, {2, 10}, {3, 20}, {5, 40}, {100, 40}}},
        // The rescale feeds the VOI table, whose 4 bits span the output.
        {"voi", rescaled_voi, {{50, 0}, {100, 0}, {101, 85}, {102, 170}, {103, 255}, {200, 255}}},
        {"voi inverted", inverted_voi, {{100, 255}, {101, 170}, {103, 0}}},
        {"modality then voi", with(identity, &M, &V, nullptr, nullptr), {{0, 255}, {100, 255}}},
        {"presentation", with(identity, nullptr, nullptr, &P, nullptr), {{1, 254}, {128, 127}, {255, 0}}},
        {"display", with(identity, nullptr, nullptr, nullptr, &G), {{127, 0}, {128, 255}, {255, 255}}},
    };
    for (const row& r : kRows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> table(4096, 0xAA);
        ASSERT_EQ(med::med_lut_build(r.chain, 4096, 8, table.data()), 0);
        for (const auto& [value, entry] : r.entries)
            EXPECT_EQ(int{table[static_cast<uint64_t>(value) & 4095]}, entry) << value;
    }
}

TEST_F(GreyChain, SixteenBitOutputGammaAndRefusals) {
    // A 12-bit output in 16-bit entries reaches 4,095.
    const med::med_chain ramp{1, 0, 2048, 4096, 1, false, false, false, 0, 0};
    std::vector<uint16_t> wide(4096, 0xAAAA);
    ASSERT_EQ(med::med_lut_build(ramp, 4096, 12, wide.data(), 16), 0);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[1], 1);
    EXPECT_EQ(wide[4095], 4095);
    // The gamma table spans the storage width: the middle of 16 bits squared.
    med::med_chain gamma{1, 0, 32768, 65536, 2.0, false, false, false, 0, 0};
    std::vector<uint16_t> full(65536);
    ASSERT_EQ(med::med_lut_build(gamma, 65536, 16, full.data(), 16), 0);
    EXPECT_NEAR(full[32768], 16384, 1);
    EXPECT_EQ(full[65535], 65535);
    // A gamma of zero or less gives every entry the top.
    gamma.gamma = -1;
    std::vector<uint8_t> bytes(256);
    ASSERT_EQ(med::med_lut_build(gamma, 256, 8, bytes.data()), 0);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 255), 256);

    // Refusals leave the output untouched.
    const med::med_lut empty{4, 8, nullptr, 0};
    med::med_chain no_entries = ramp;
    no_entries.voi = &empty;
    const struct {
        const char* what;
        med::med_chain chain;
        uint32_t n, d, s;
        int64_t code;
    } kRefused[] = {{"stage without entries", no_entries, 256, 8, 8, -3330},
                    {"length not a power of two", ramp, 200, 8, 8, -3330},
                    {"storage of 32 bits", ramp, 256, 8, 32, -401},
                    {"output wider than its storage", ramp, 256, 12, 8, -3330}};
    for (const auto& r : kRefused) {
        SCOPED_TRACE(r.what);
        KR_error_clear();
        std::vector<uint16_t> out(256, 0xAAAA);
        EXPECT_NE(med::med_lut_build(r.chain, r.n, r.d, out.data(), r.s), 0);
        EXPECT_TRUE(med_test::recorded(r.code));
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xAAAA), 256);
    }
}

// LUT objects through the chain: a 12-bit output in 16-bit storage, and a signed 8-bit modality
// LUT whose entries the chain must read in the object's own order (value v at v & 255).
TEST_F(GreyChain, GrayscaleLUTBuild) {
    PXLUT* out12 = nullptr;
    ASSERT_EQ(iPX_LUT_create(12, 0, 12, 0, &out12), 0);
    med::med_gray_lut_params params{};
    params.slope = 1;
    params.window = {2048, 4096};
    params.gamma = 1;
    EXPECT_EQ(med::MED_display_grayscale_LUT_build(&params, out12), 0);
    EXPECT_EQ(iPX_LUT_item_get(out12, 1), 1);
    EXPECT_EQ(iPX_LUT_item_get(out12, 4095), 4095);
    params.invert = 1;
    EXPECT_EQ(med::MED_display_grayscale_LUT_build(&params, out12), 0);
    EXPECT_EQ(iPX_LUT_item_get(out12, 4095), 0);
    iPX_LUT_destroy(out12);

    PXLUT* modality = nullptr;
    PXLUT* out = nullptr;
    ASSERT_EQ(iPX_LUT_create(8, 1, 8, 0, &modality), 0);
    ASSERT_EQ(iPX_LUT_create(8, 1, 8, 0, &out), 0);
    for (int v = -128; v < 128; ++v) iPX_LUT_item_set(modality, v, v + 128);
    med::med_gray_lut_params shifted{};
    shifted.slope = 1;
    shifted.modality_LUT = modality;
    shifted.window = {128, 256};
    shifted.gamma = 1;
    EXPECT_EQ(med::MED_display_grayscale_LUT_build(&shifted, out), 0);
    for (int v : {-127, -1, 0, 127}) EXPECT_EQ(iPX_LUT_item_get(out, v), v + 128) << v;
    iPX_LUT_destroy(modality);

    EXPECT_NE(med::MED_display_grayscale_LUT_build(nullptr, out), 0);
    EXPECT_TRUE(med_test::recorded(-3380));
    PXLUT* signed_out = nullptr;
    ASSERT_EQ(iPX_LUT_create(8, 0, 8, 1, &signed_out), 0);
    EXPECT_NE(med::MED_display_grayscale_LUT_build(&shifted, signed_out), 0);
    EXPECT_TRUE(med_test::recorded(-401));
    iPX_LUT_destroy(signed_out);
    iPX_LUT_destroy(out);
}

TEST_F(GreyChain, WindowAndModalityHelpers) {
    med::med_voi_window w{};
    EXPECT_EQ(med::MED_VOI_window_init_from_min_max(&w, 0, 254), 0);
    EXPECT_EQ(w.center, 127);
    EXPECT_EQ(w.width, 255);
    EXPECT_EQ(med::MED_VOI_window_min_get(&w), -1);
    EXPECT_EQ(med::MED_VOI_window_max_get(&w), 254);
    EXPECT_EQ(med::MED_VOI_window_min_get(nullptr), 0);
    const med::med_rescale ct{2, -1024};
    EXPECT_EQ(med::MED_modality_transform_apply(&ct, nullptr, 100), -824);
    EXPECT_EQ(med::MED_modality_transform_apply(nullptr, nullptr, 100), 0);
    int64_t out = 0;
    EXPECT_EQ(med::MED_modality_transform_apply_64(&ct, int64_t{3} << 32, &out), 0);
    EXPECT_EQ(out, (int64_t{6} << 32) - 1024);
    // Without its rescale record the transform is the identity.
    EXPECT_EQ(med::MED_modality_transform_apply_64(nullptr, 77, &out), 0);
    EXPECT_EQ(out, 77);
}

// A LUT sequence's first item as a stage table: the descriptor must be 6 bytes and the data
// present; the count is the smaller of the descriptor's (0: 65,536) and the data's; an ambiguous
// first value mapped is signed as the samples are, an SS one always; 16-bit declarations of 12-bit
// entries (and 8-bit ones of wider entries) read by the entries' width.
TEST_F(GreyChain, LookupTablesFromSequences) {
    struct row {
        const char* what;
        std::vector<uint16_t> descriptor;
        uint32_t descriptor_bytes;
        uint16_t descriptor_vr;
        std::vector<uint16_t> data;
        bool is_signed;
        bool present;
        uint32_t length, depth;
        int64_t first;
        std::vector<std::pair<int64_t, int>> entries;  // (value, entry)
    };
    const row kRows[] = {
        {"plain",
         {3, 10, 12},
         6,
         med::DCM_VR_US,
         {100, 200, 4000},
         false,
         true,
         4,
         12,
         10,
         {{0, 100}, {10, 100}, {11, 200}, {12, 4000}, {13, 4000}, {9999, 4000}}},
        {"descriptor of 4 bytes", {3, 10, 12}, 4, med::DCM_VR_US, {1, 2, 3}, false, false, 0, 0, 0, {}},
        {"no data", {3, 10, 12}, 6, med::DCM_VR_US, {}, false, false, 0, 0, 0, {}},
        {"count 0 is 65,536, the data is shorter",
         {0, 0, 8},
         6,
         med::DCM_VR_US,
         {7, 9},
         false,
         true,
         2,
         8,
         0,
         {{0, 7}, {1, 9}, {70000, 9}}},
        {"first mapped signed by the samples",
         {2, 0xFFFF, 8},
         6,
         med::DCM_VR_US,
         {1, 2},
         true,
         true,
         2,
         8,
         -1,
         {{-5, 1}, {-1, 1}, {0, 2}}},
        {"first mapped unsigned",
         {2, 0xFFFF, 8},
         6,
         med::DCM_VR_US,
         {1, 2},
         false,
         true,
         2,
         8,
         65535,
         {{0, 1}, {65536, 2}}},
        {"SS first mapped", {2, 0xFFFE, 8}, 6, med::DCM_VR_SS, {1, 2}, false, true, 2, 8, -2, {{-2, 1}, {-1, 2}}},
        {"16 bits declared for 12-bit entries", {2, 0, 16}, 6, med::DCM_VR_US, {0, 4095}, false, true, 2, 12, 0, {}},
        {"8 bits declared for wider entries", {2, 0, 8}, 6, med::DCM_VR_US, {0, 2000}, false, true, 2, 11, 0, {}},
        {"more bits than a table holds", {2, 0, 40}, 6, med::DCM_VR_US, {0, 5}, false, true, 2, 16, 0, {}},
    };
    for (const row& r : kRows) {
        SCOPED_TRACE(r.what);
        DCM_DS* ds = DCM_DS_new();
        ASSERT_NE(ds, nullptr);
        ElemList* list = DCM_DS_list_get(ds, 1);
        ASSERT_EQ(DCM_list_insert(list, med::kVOILUTSequence, med::DCM_VR_SQ, DCM_UNDEFINED_LENGTH, nullptr, 1, false),
                  0);
        ASSERT_EQ(DCM_list_insert(list, DCM_TAG_ITEM, med::DCM_VR_NONE, DCM_UNDEFINED_LENGTH, nullptr, 1, false), 0);
        ASSERT_EQ(DCM_list_insert(list, 0x00283002u, r.descriptor_vr, r.descriptor_bytes, r.descriptor.data(), 3, true),
                  0);
        if (!r.data.empty()) {
            ASSERT_EQ(DCM_list_insert(list, 0x00283006u, med::DCM_VR_OW, static_cast<uint32_t>(2 * r.data.size()),
                                      r.data.data(), 1, true),
                      0);
        }
        const med::med_lut_owned lut = med::med_lut_from_sequence(ds, med::kVOILUTSequence, r.is_signed, false);
        EXPECT_EQ(lut.present(), r.present);
        if (lut.present()) {
            EXPECT_EQ(lut.lut.length, r.length);
            EXPECT_EQ(lut.lut.depth, r.depth);
            EXPECT_EQ(lut.lut.first, r.first);
            for (const auto& [value, entry] : r.entries)
                EXPECT_EQ(int{med::med_lut_entry(lut.lut, value)}, entry) << value;
        }
        // Another sequence finds nothing.
        EXPECT_FALSE(med::med_lut_from_sequence(ds, med::kModalityLUTSequence, r.is_signed, false).present());
        DCM_DS_free(ds);
    }
}

}  // namespace
