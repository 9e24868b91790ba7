// A data set on an image through the finished library, as a caller meets it: created with
// "MED.MED_DCM_DS_create", kept in step by the library's own crop and quarter turn, copied with
// the image (each copy its own), read back as an element list, left out by the 16-bit minimum and
// maximum as padding, and gone again with "MED.MED_DCM_DS_destroy".
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataset.h"
#include "runtime/shared_library_testing.h"

namespace {

using med::ElemList;

#define PX_GET(lib, name) decltype(&::name) name = (lib).get<decltype(::name)>(#name)

using init_fn = int32_t(ElemList**);
using insert_fn = int32_t(ElemList*, uint32_t, uint16_t, const void*, uint32_t);
using find_fn = int32_t(ElemList*, int32_t, uint32_t, int32_t*);
using data_get_fn = int32_t(ElemList*, void*, uint32_t, uint32_t*);
using destroy_fn = int32_t(ElemList*);
using row_pointer_fn = void*(HIORRA, int64_t);
using min_max_fn = int32_t(HIORRA, const YT_RECT*, int32_t*, int32_t*, int32_t*);
using info_get_fn = void*(HIORRA);

struct api {
    pxcore_testing::shared_library lib;
    PX_GET(lib, PX_comm_comp_attach);
    PX_GET(lib, PX_comm_entry_request);
    PX_GET(lib, PX_comm_function_call);
    PX_GET(lib, PX_image_create_DIB_ex);
    PX_GET(lib, PX_image_duplicate);
    PX_GET(lib, PX_image_delete);
    PX_GET(lib, PX_image_dimensions_get);
    PX_GET(lib, PX_IP_crop);
    PX_GET(lib, PX_IP_rotate_multiple_90);
    PX_GET(lib, PX_error_get);
    comm_direct_fn* slots = nullptr;
    template <class F>
    F* slot(int n) {
        return reinterpret_cast<F*>(slots[n]);
    }
    template <class F>
    F* core(const char* name) {
        comm_direct_fn fn = nullptr;
        return PX_comm_entry_request(name, &fn) == 0 ? reinterpret_cast<F*>(fn) : nullptr;
    }
    int64_t first_error() {
        int64_t code = 0;
        PX_error_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr);
        return code;
    }
    int32_t call(const char* name, std::vector<uint64_t> args) { return PX_comm_function_call(name, args.data()); }
    static uint64_t arg(const void* p) { return reinterpret_cast<uintptr_t>(p); }

    int32_t exists(HIORRA image) {
        int32_t found = -1;
        EXPECT_EQ(call("MED.MED_DCM_DS_exists", {arg(image), arg(&found)}), 0);
        return found;
    }
    // The US value of tag in the image's data set, -1 when it has none.
    int us_of(HIORRA image, uint32_t tag) {
        ElemList* list = nullptr;
        if (call("MED.MED_DCM_DS_copy_get", {arg(image), arg(&list)}) != 0 || !list) return -1;
        int32_t found = 0;
        slot<find_fn>(5)(list, 1, tag, &found);
        uint16_t value = 0;
        uint32_t copied = 0;
        if (found) slot<data_get_fn>(3)(list, &value, sizeof(value), &copied);
        slot<destroy_fn>(16)(list);
        return found && copied == 2 ? value : -1;
    }
};

constexpr uint32_t kRows = 0x00280010u, kColumns = 0x00280011u, kPaddingValue = 0x00280120u;
constexpr uint16_t kVrUS = 24, kVrPN = 15;

class ImageDataSetShared : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(px.lib.handle);
        ASSERT_EQ(px.PX_comm_comp_attach("MED"), 0);
        comm_direct_fn table = nullptr;
        ASSERT_EQ(px.PX_comm_entry_request("MED.ElemList", &table), 0);
        px.slots = reinterpret_cast<comm_direct_fn*>(table);
        ASSERT_EQ(px.PX_image_create_DIB_ex(7, 4, 16, 503, nullptr, 0, &image), 0);
    }
    void TearDown() override {
        if (image) px.PX_image_delete(image);
    }
    api px;
    HIORRA image = nullptr;
};

TEST_F(ImageDataSetShared, RowsAndColumnsFollowCropAndQuarterTurn) {
    EXPECT_EQ(px.exists(image), 0);
    ASSERT_EQ(px.call("MED.MED_DCM_DS_create", {api::arg(image), 3}), 0) << px.first_error();
    EXPECT_EQ(px.exists(image), 1);
    EXPECT_EQ(std::vector<int>({px.us_of(image, kRows), px.us_of(image, kColumns)}), std::vector<int>({4, 7}));
    // The image operations of the element-list table: the creation's transfer syntax is file meta.
    for (int n = 17; n <= 27; ++n) ASSERT_NE(px.slots[n], nullptr) << n;
    uint32_t meta = 0;
    EXPECT_EQ(px.slot<int32_t(HIORRA, uint32_t*)>(25)(image, &meta), 0);
    EXPECT_EQ(meta, 1u);
    EXPECT_EQ(px.slot<int32_t(HIORRA)>(24)(image), 0);
    EXPECT_EQ(px.slot<int32_t(HIORRA, uint32_t*)>(25)(image, &meta), 0);
    EXPECT_EQ(meta, 0u);

    const YT_RECT rect{1, 1, 5, 3};
    ASSERT_EQ(px.PX_IP_crop(image, &rect), 0) << px.first_error();
    int64_t width = 0, height = 0;
    px.PX_image_dimensions_get(image, &width, &height, nullptr);
    ASSERT_NE(width, 7);
    EXPECT_EQ(std::vector<int>({px.us_of(image, kRows), px.us_of(image, kColumns)}),
              std::vector<int>({static_cast<int>(height), static_cast<int>(width)}));

    ASSERT_EQ(px.PX_IP_rotate_multiple_90(image, 1), 0) << px.first_error();
    EXPECT_EQ(std::vector<int>({px.us_of(image, kRows), px.us_of(image, kColumns)}),
              std::vector<int>({static_cast<int>(width), static_cast<int>(height)}));

    ASSERT_EQ(px.call("MED.MED_DCM_DS_destroy", {api::arg(image)}), 0);
    EXPECT_EQ(px.exists(image), 0);
    auto* info_get = px.core<info_get_fn>("CORE.ORb_image_info_get");
    ASSERT_NE(info_get, nullptr);
    EXPECT_EQ(info_get(image), nullptr);
}

TEST_F(ImageDataSetShared, ACopyKeepsItsOwnDataSetWhenTheSourceGoes) {
    ASSERT_EQ(px.call("MED.MED_DCM_DS_create", {api::arg(image), 2}), 0);
    HIORRA copy = nullptr;
    ASSERT_EQ(px.PX_image_duplicate(image, &copy), 0) << px.first_error();
    EXPECT_EQ(px.exists(copy), 1);
    // A change in the copy's data set stays in the copy.
    ElemList* list = nullptr;
    ASSERT_EQ(px.call("MED.MED_DCM_DS_copy_get", {api::arg(copy), api::arg(&list)}), 0);
    const uint16_t columns = 99;
    ASSERT_EQ(px.slot<insert_fn>(2)(list, kColumns, kVrUS, &columns, 2), 0);
    ASSERT_EQ(px.slot<insert_fn>(2)(list, 0x00100010u, kVrPN, "DOE^JANE", 8), 0);
    ASSERT_EQ(px.call("MED.MED_DCM_DS_update_from", {api::arg(copy), api::arg(list)}), 0);
    px.slot<destroy_fn>(16)(list);
    EXPECT_EQ(px.us_of(copy, kColumns), 99);
    EXPECT_EQ(px.us_of(image, kColumns), 7);
    // The source deleted, the copy's data set is whole (the sanitizer build sees a use after free).
    px.PX_image_delete(image);
    image = nullptr;
    EXPECT_EQ(px.us_of(copy, kColumns), 99);
    EXPECT_EQ(px.us_of(copy, kRows), 4);
    px.PX_image_delete(copy);
}

TEST_F(ImageDataSetShared, MinimumAndMaximumLeaveOutThePaddingValue) {
    auto* row_pointer = px.core<row_pointer_fn>("CORE.ORb_image_row_pointer_get");
    auto* min_max = px.core<min_max_fn>("CORE.ORb_IP_min_max_16g");
    ASSERT_NE(row_pointer, nullptr);
    ASSERT_NE(min_max, nullptr);
    for (int64_t r = 0; r < 4; ++r) {
        auto* row = static_cast<uint16_t*>(row_pointer(image, r));
        ASSERT_NE(row, nullptr);
        const uint16_t samples[7] = {500, 900, 65000, 1200, 65000, 700, static_cast<uint16_t>(600 + r)};
        std::memcpy(row, samples, sizeof(samples));
    }
    int32_t low = 0, high = 0;
    ASSERT_EQ(min_max(image, nullptr, &low, &high, nullptr), 0);
    EXPECT_EQ(high, 65000);
    ASSERT_EQ(px.call("MED.MED_DCM_DS_create", {api::arg(image), 3}), 0);
    ElemList* list = nullptr;
    ASSERT_EQ(px.call("MED.MED_DCM_DS_copy_get", {api::arg(image), api::arg(&list)}), 0);
    const uint16_t padding = 65000;
    ASSERT_EQ(px.slot<insert_fn>(2)(list, kPaddingValue, kVrUS, &padding, 2), 0);
    ASSERT_EQ(px.call("MED.MED_DCM_DS_update_from", {api::arg(image), api::arg(list)}), 0);
    px.slot<destroy_fn>(16)(list);
    ASSERT_EQ(min_max(image, nullptr, &low, &high, nullptr), 0);
    EXPECT_EQ(std::vector<int32_t>({low, high}), std::vector<int32_t>({500, 1200}));
    // Without its data set the image counts every sample again.
    ASSERT_EQ(px.call("MED.MED_DCM_DS_destroy", {api::arg(image)}), 0);
    ASSERT_EQ(min_max(image, nullptr, &low, &high, nullptr), 0);
    EXPECT_EQ(high, 65000);
}

}  // namespace
