// Display contrast on images in process: the window a data set names written into the page's 8-
// and 16-bit display tables (MONOCHROME1 inverted, a 12-bit table spread over 65,536 patterns),
// an indexed page's palette, the polarity a presentation state's shape decides, the window burnt
// into 32-bit samples, and the depths refused.
#include <pxcore/pxdib.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataset.h"
#include "image_dataset.h"
#include "med_component.h"
#include "med_contrast.h"
#include "med_testing.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/px_page.h"
#include "runtime/settings.h"
#include "tagutils.h"

namespace {

using namespace med_test;
using med::DCM_DS;

constexpr uint32_t kPhotometric = 0x00280004u, kWindowCenter = 0x00281050u, kWindowWidth = 0x00281051u,
                   kRescaleIntercept = 0x00281052u, kRescaleSlope = 0x00281053u, kShape = 0x20500020u;

void text_insert(DCM_DS* ds, uint32_t tag, uint16_t vr, const std::string& text) {
    med::iMED_DCM_DS_DE_insert(ds, tag, vr, text.data(), static_cast<uint32_t>(text.size()));
}

bool has_element(DCM_DS* ds, uint32_t tag) {
    const med::ElemList* list = med::DCM_DS_list_get(ds, 1);
    for (uint32_t i = 0; list && i < list->count; ++i)
        if (list->entries[i].tag == tag && list->entries[i].level == 0) return true;
    return false;
}

// The page's display table of the given option (8: 16-bit, 22: 8-bit) as it is, or null.
const uint8_t* table_of(HIORRA image, int32_t option) {
    uint8_t* table = nullptr;
    iPX_display_option_get(image, option, &table);
    return table;
}

class Contrast : public Hooked {};

// The data set's window through med_voi_apply into the table of the page's depth.
TEST_F(Contrast, DataSetWindowFillsTheDisplayTable) {
    const struct {
        int32_t bits;
        const char* photometric;
        // (stored pattern, entry) pairs
        std::vector<std::pair<int32_t, int>> entries;
    } kCases[] = {
        // The window 100 / 50 rises from 75 to 124: ((x - 99.5) / 49 + 0.5) × 255.
        {8, "MONOCHROME2", {{74, 0}, {75, 0}, {76, 5}, {100, 130}, {123, 250}, {124, 255}, {255, 255}}},
        {8, "MONOCHROME1", {{74, 255}, {100, 125}, {124, 0}}},
        {16, "MONOCHROME2", {{75, 0}, {100, 130}, {124, 255}, {65535, 255}}},
        // Patterns above a 12-bit page's range repeat its last entry.
        {12, "MONOCHROME2", {{75, 0}, {100, 130}, {4095, 255}, {4096, 255}, {65535, 255}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.bits) + " " + c.photometric);
        image_ref image(8, 2, c.bits, 503);
        ASSERT_EQ(med::MED_DCM_DS_create(image.h, 3), 0);
        DCM_DS* ds = data_set_of(image.h);
        text_insert(ds, kPhotometric, med::DCM_VR_CS, c.photometric);
        text_insert(ds, kWindowCenter, med::DCM_VR_DS, "100");
        text_insert(ds, kWindowWidth, med::DCM_VR_DS, "50");
        ASSERT_EQ(KR_error_check(), 0);
        EXPECT_EQ(med::med_voi_apply(image.h, nullptr, false, false, nullptr), 1);
        EXPECT_EQ(KR_error_check(), 0);
        const uint8_t* table = table_of(image.h, c.bits == 8 ? 22 : 8);
        ASSERT_NE(table, nullptr);
        for (const auto& [pattern, entry] : c.entries) EXPECT_EQ(int{table[pattern]}, entry) << pattern;
    }
}

// An 8-bit page without a window gets no table unless the automatic window is asked for.
TEST_F(Contrast, EightBitPageWithoutWindowKeepsItsLook) {
    image_ref image(8, 2, 8, 503);
    ASSERT_EQ(med::MED_DCM_DS_create(image.h, 3), 0);
    EXPECT_EQ(med::med_voi_apply(image.h, nullptr, false, false, nullptr), 1);
    EXPECT_EQ(table_of(image.h, 22), nullptr);
}

// An indexed page's palette takes the chain; a presentation state's shape decides the polarity.
TEST_F(Contrast, PaletteAndPresentationStatePolarity) {
    image_ref indexed(4, 1, 8, 0);
    ASSERT_EQ(med::med_display_contrast_apply(indexed.h, nullptr, 1, 0, 64, 128, 1, nullptr, nullptr, nullptr, nullptr),
              0);
    const PXRGBQuad* palette = ORb_palette_pointer_get(indexed.h);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette[0].red, 0);
    EXPECT_EQ(palette[64].green, 129);
    EXPECT_EQ(palette[200].blue, 255);

    const struct {
        const char* shape;  // null: a presentation state without a data set
        int entry_0;
    } kShapes[] = {{"INVERSE ", 255}, {"IDENTITY", 0}, {nullptr, 0}};
    for (const auto& s : kShapes) {
        SCOPED_TRACE(s.shape ? s.shape : "no data set");
        KR_error_clear();
        image_ref image(8, 2, 16, 503), state(1, 1, 8, 503);
        if (s.shape) {
            ASSERT_EQ(med::MED_DCM_DS_create(state.h, 3), 0);
            text_insert(data_set_of(state.h), kShape, med::DCM_VR_CS, s.shape);
        }
        med::med_display_contrast_apply(image.h, state.h, 1, 0, 128, 256, 1, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(recorded(-2110), s.shape == nullptr);
        const uint8_t* table = table_of(image.h, 8);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(int{table[0]}, s.entry_0);
    }
}

// The data set's window burnt into 32-bit samples: each the 8-bit value in all four bytes, the
// page unsigned, the window and rescale gone from the data set.
TEST_F(Contrast, WindowBurntIntoDeepSamples) {
    PXDIB* info = nullptr;
    ASSERT_EQ(DIB_info_create_equal_channels(&info, 4, 1, PX_COLORSPACE_GY, 1, 32), 0);
    HIORRA made = nullptr;
    ASSERT_EQ(ORb_image_create_with_memtag(0, info, &made), 0);
    DIB_info_delete(info);
    image_ref image(made);
    ASSERT_EQ(ORb_bit_depth_get(image.h), 32);
    ASSERT_EQ(med::MED_DCM_DS_create(image.h, 3), 0);
    DCM_DS* ds = data_set_of(image.h);
    // Rescale 2, -1000 and the window 1000 / 2000 (modality values 0 .. 1999).
    text_insert(ds, kWindowCenter, med::DCM_VR_DS, "1000");
    text_insert(ds, kWindowWidth, med::DCM_VR_DS, "2000");
    text_insert(ds, kRescaleIntercept, med::DCM_VR_DS, "-1000");
    text_insert(ds, kRescaleSlope, med::DCM_VR_DS, "2");
    const uint32_t samples[4] = {0, 500, 750, 4000000000u};
    std::memcpy(ORb_image_row_pointer_get(image.h, 0), samples, sizeof(samples));
    iPX_image_is_signed_set(image.h, 0);
    ASSERT_EQ(KR_error_check(), 0);
    EXPECT_EQ(med::med_voi_apply(image.h, nullptr, false, true, nullptr), 1);
    EXPECT_EQ(KR_error_check(), 0);
    uint32_t burnt[4] = {};
    std::memcpy(burnt, ORb_image_row_pointer_get(image.h, 0), sizeof(burnt));
    // 500 is modality 0, the window's start; 750 is 500, a quarter in.
    EXPECT_EQ(burnt[0], 0u);
    EXPECT_EQ(burnt[1], 0u);
    EXPECT_EQ(burnt[2], 64u * 0x01010101u);
    EXPECT_EQ(burnt[3], 0xFFFFFFFFu);
    for (uint32_t tag : {kWindowCenter, kWindowWidth, kRescaleIntercept, kRescaleSlope})
        EXPECT_FALSE(has_element(ds, tag)) << std::hex << tag;
}

// A LUT sequence of one item into the data set's main list.
void sequence_insert(DCM_DS* ds, uint32_t sequence, std::vector<uint16_t> descriptor, std::vector<uint16_t> data) {
    med::ElemList* list = med::DCM_DS_list_get(ds, 1);
    med::DCM_list_move_index(list, 0);
    med::DCM_list_insert(list, sequence, med::DCM_VR_SQ, med::DCM_UNDEFINED_LENGTH, nullptr, 1, false);
    med::DCM_list_insert(list, med::DCM_TAG_ITEM, med::DCM_VR_NONE, med::DCM_UNDEFINED_LENGTH, nullptr, 1, false);
    med::DCM_list_insert(list, 0x00283002u, med::DCM_VR_US, 6, descriptor.data(), 3, true);
    med::DCM_list_insert(list, 0x00283006u, med::DCM_VR_OW, static_cast<uint32_t>(2 * data.size()), data.data(), 1,
                         true);
}

// The image's VOI table with the presentation state's presentation table: a reversed one shows
// the VOI output inverted; without the state the VOI table alone.
TEST_F(Contrast, PresentationStateTablesFollowTheImagesVOITable) {
    std::vector<uint16_t> ramp(4096), reversed(256);
    for (uint16_t k = 0; k < 4096; ++k) ramp[k] = k;
    for (uint16_t k = 0; k < 256; ++k) reversed[k] = static_cast<uint16_t>(255 - k);
    for (bool with_state : {false, true}) {
        SCOPED_TRACE(with_state ? "presentation state" : "image alone");
        image_ref image(8, 2, 16, 503), state(1, 1, 8, 503);
        ASSERT_EQ(med::MED_DCM_DS_create(image.h, 3), 0);
        sequence_insert(data_set_of(image.h), med::kVOILUTSequence, {4096, 0, 12}, ramp);
        ASSERT_EQ(med::MED_DCM_DS_create(state.h, 3), 0);
        sequence_insert(data_set_of(state.h), med::kPresentationLUTSequence, {256, 0, 8}, reversed);
        text_insert(data_set_of(state.h), kShape, med::DCM_VR_CS, "IDENTITY");
        ASSERT_EQ(KR_error_check(), 0);
        EXPECT_EQ(med::med_voi_apply(image.h, with_state ? state.h : nullptr, false, false, nullptr), 1);
        EXPECT_EQ(KR_error_check(), 0);
        const uint8_t* table = table_of(image.h, 8);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(int{table[0]}, with_state ? 255 : 0);
        EXPECT_EQ(int{table[2048]}, with_state ? 127 : 128);
        EXPECT_EQ(int{table[4095]}, with_state ? 0 : 255);
    }
}

TEST_F(Contrast, DepthsWithoutATable) {
    image_ref four(4, 1, 4, 0);
    EXPECT_NE(med::med_display_contrast_apply(four.h, nullptr, 1, 0, 8, 16, 1, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(recorded(22110));
}

}  // namespace
