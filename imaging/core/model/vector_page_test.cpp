// Vector pages over the test vector filter: records, kinds, duplicate, release, rasterisation and
// the exports' answers without a filter.
#include "vector_page.h"

#include <gtest/gtest.h>

#include <memory>

#include <pxcore/pxmpi.h>

#include "dib_info.h"
#include "page_attributes.h"
#include "px_dib.h"
#include "runtime/kr_err.h"
#include "vector_test_filter_testing.h"

namespace {

// The code of the newest record on the calling thread's stack.
int64_t last_code() {
    // Records are numbered from the oldest, so the newest is at n - 1. An empty stack gives 0.
    const int32_t n = KR_err_count_get();
    int64_t code = 0;
    if (n > 0) {
        KR_err_record_get(static_cast<uint32_t>(n - 1), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr,
                          0);
    }
    return code;
}

// Lets a test return early from a failed ASSERT and still delete its page, which releases the
// records through the filter.
struct page_deleter {
    void operator()(PXPage* p) const {
        if (p) iPX_image_delete(p);
    }
};
using page_ptr = std::unique_ptr<PXPage, page_deleter>;

// Builds a page without records, by default 9 x 5 with three 8-bit channels and a resolution of
// 300/1 by 150/1, unit 3. The description is deleted before the page is used, so a page that still
// relied on it would show up in the tests.
page_ptr vector_page(int64_t width = 9, int64_t height = 5, int32_t colorspace = 1, int64_t channels = 3) {
    PXDIB* info = nullptr;
    EXPECT_EQ(DIB_info_create_equal_channels(&info, width, height, colorspace, channels, 8), 0);
    info->ResolutionRecordSet(PXDIBResolution{300, 1, 150, 1, 3});
    HIORRA page = nullptr;
    EXPECT_EQ(ORb_vector_page_create(info, &page), 0);
    DIB_info_delete(info);
    return page_ptr(page);
}

// Keeps the test filter registered for the whole test and checks that the number of live drawings
// ends where it began. Pages local to a test body are destroyed before TearDown runs, so their
// drawings must be gone by then.
class VectorPages : public ::testing::Test {
protected:
    void SetUp() override {
        KR_error_clear();
        ASSERT_TRUE(filter_.ok());
        live_ = vector_test::the_state().live;
    }
    void TearDown() override {
        EXPECT_EQ(vector_test::the_state().live, live_);  // every drawing released
        KR_error_clear();
    }
    // Being a member, the registration outlives the test body, so pages destroyed at the end of
    // the body still find their filter.
    vector_test::registration<> filter_;
    int live_ = 0;
};

TEST_F(VectorPages, DescribeWithoutRasterAndKeepTheInfosResolution) {
    page_ptr page = vector_page();
    EXPECT_EQ(iPX_image_is_vector(page.get()), 1);
    EXPECT_EQ(iPX_image_is_raster(page.get()), 0);
    EXPECT_TRUE(page_dib(page.get())->IsEmpty());
    uint32_t xn = 0, xd = 0, yn = 0, yd = 0;
    int32_t unit = 0;
    ASSERT_EQ(iPX_image_resolution_get(page.get(), &xn, &xd, &yn, &yd, &unit), 0);
    EXPECT_EQ(xn, 300u);
    EXPECT_EQ(yn, 150u);
    EXPECT_EQ(unit, 3);
    HIORRA none = reinterpret_cast<HIORRA>(1);
    PXDIB* info = DIB_object_create(2, 2, PXColorSpace(1), PXChannelDepths(3, 8));
    EXPECT_EQ(ORb_vector_page_create(info, nullptr), 0);  // a null output does nothing
    delete info;
    EXPECT_EQ(none, reinterpret_cast<HIORRA>(1));
}

TEST_F(VectorPages, RecordsGrowZeroedAndShrinkReleasingOnlyTheDropped) {
    page_ptr page = vector_page();
    auto* v = vector_page_of(page.get());
    YT_EXTRA_DATA first{68, vector_test::make(9, 5, 1)};
    ASSERT_EQ(ORb_vect_extra_data_set(page.get(), 0, &first), 1);
    YT_EXTRA_DATA last{68, vector_test::make(9, 5, 2)};
    // Index 3 is past the single record present, so the list grows to 4 and leaves a gap at 1 and
    // 2.
    ASSERT_EQ(ORb_vect_extra_data_set(page.get(), 3, &last), 1);
    int64_t count = 0;
    EXPECT_EQ(ORb_vect_extra_data_count_get(page.get(), &count), 1);
    EXPECT_EQ(count, 4);
    for (int64_t i : {1, 2}) {
        // Filled with values that are not zero, so the zeros checked below must have come from the
        // page's record.
        YT_EXTRA_DATA r{5, reinterpret_cast<void*>(1)};
        EXPECT_EQ(ORb_vect_extra_data_get(page.get(), i, &r), 1);
        EXPECT_EQ(r.format, 0);
        EXPECT_EQ(r.data, nullptr);
    }
    YT_EXTRA_DATA out{0, reinterpret_cast<void*>(1)};
    EXPECT_EQ(ORb_vect_extra_data_get(page.get(), 9, &out), 1);  // outside: data cleared, no copy
    EXPECT_EQ(out.data, nullptr);
    const int freed = vector_test::the_state().freed;
    ASSERT_TRUE(v->RecordCountSet(1));  // drops records 1 to 3: only record 3 has data
    // Records 1 and 2 have null data and never reach the filter, so the count of releases rises by
    // one and not three.
    EXPECT_EQ(vector_test::the_state().freed, freed + 1);
    EXPECT_EQ(ORb_vector_data_get(page.get()), first.data);

    // Raster and null pages answer 0 and touch nothing.
    PXDIB* info = nullptr;
    ASSERT_EQ(DIB_info_create_equal_channels(&info, 2, 2, 2, 1, 8), 0);
    HIORRA raster = nullptr;
    ASSERT_EQ(ORb_image_create(info, &raster), 0);
    DIB_info_delete(info);
    // The refused call must not store the record: first.data already belongs to the vector page,
    // and a second owner would release it again.
    EXPECT_EQ(ORb_vect_extra_data_set(raster, 0, &first), 0);
    EXPECT_EQ(ORb_vect_extra_data_count_get(raster, &count), 0);
    // The count was 4 before, so 0 shows that the output is written even for a raster page.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ORb_vect_extra_data_remove(nullptr, 0), 0);
    EXPECT_EQ(ORb_vector_data_get(raster), nullptr);
    iPX_image_delete(raster);
}

TEST_F(VectorPages, KindsFollowTheMainRecord) {
    struct row {
        int32_t format;
        int32_t pdf, cad, xps;
    };
    // The last row, 102, is a format id that belongs to none of the three kinds, so every query
    // must answer 0.
    for (const row& r : {row{56, 1, 0, 0}, row{68, 0, 1, 0}, row{80, 0, 0, 1}, row{102, 0, 0, 0}}) {
        page_ptr page = vector_page();
        EXPECT_EQ(iPX_image_is_CAD(page.get()), 0);  // no records: none of them
        // Null data is enough here, because the kind depends on the format id alone and a record
        // without data needs no filter to release it.
        YT_EXTRA_DATA rec{r.format, nullptr};
        ORb_vect_extra_data_set(page.get(), 0, &rec);
        EXPECT_EQ(iPX_image_is_PDF(page.get()), r.pdf) << r.format;
        EXPECT_EQ(iPX_image_is_CAD(page.get()), r.cad) << r.format;
        EXPECT_EQ(iPX_image_is_XPS(page.get()), r.xps) << r.format;
        ORb_vector_data_set(page.get(), nullptr);  // always CAD
        EXPECT_EQ(iPX_image_is_CAD(page.get()), 1);
    }
}

TEST_F(VectorPages, DuplicateCopiesEveryRecordOrGivesNoPage) {
    page_ptr page = vector_page();
    ORb_vector_data_set(page.get(), vector_test::make(9, 5, 3));
    // The two drawings have different seeds, 3 and 4, so the check on record 1 of the copy also
    // proves that the order was kept.
    YT_EXTRA_DATA second{68, vector_test::make(9, 5, 4)};
    ORb_vect_extra_data_set(page.get(), 1, &second);
    HIORRA copy = nullptr;
    ASSERT_EQ(iPX_image_duplicate(page.get(), &copy), 0);
    page_ptr owned(copy);
    EXPECT_EQ(iPX_image_is_CAD(copy), 1);
    YT_EXTRA_DATA r{};
    ORb_vect_extra_data_get(copy, 1, &r);
    ASSERT_NE(r.data, nullptr);
    // A different pointer with the same seed shows that the filter copied the drawing. A shared
    // pointer would be released by both pages.
    EXPECT_NE(r.data, second.data);
    EXPECT_EQ(static_cast<vector_test::drawing*>(r.data)->seed, 4u);

    vector_test::the_state().refuse_copy = true;
    HIORRA refused = nullptr;
    EXPECT_GT(iPX_image_duplicate(page.get(), &refused), 0);  // the filter's refusal is reported
    EXPECT_EQ(refused, nullptr);
    // The filter's own code passes unchanged through Duplicate's raise and ends up as the newest
    // record.
    EXPECT_EQ(last_code(), -4242);
    // Switched off again because the flag sits in the filter's shared state and not in the
    // fixture.
    vector_test::the_state().refuse_copy = false;
    KR_error_clear();
}

TEST_F(VectorPages, RasterisedByTheFilterWithItsOwnPixels) {
    page_ptr page = vector_page(11, 6, 2, 1);  // grey description; the filter draws RGB
    auto* d = vector_test::make(11, 6, 40);
    ORb_vector_data_set(page.get(), d);
    HIORRA raster = nullptr;
    ASSERT_EQ(ORb_vector_data_to_dib(page.get(), &raster), 0);
    page_ptr made(raster);
    ASSERT_EQ(iPX_image_is_raster(raster), 1);
    PXDIB* dib = page_dib(raster);
    // The page is described with one channel, so three channels prove that the raster was created
    // from the description the filter supplied during setup.
    ASSERT_EQ(dib->ChannelCount(), 3);
    for (int64_t y = 0; y < 6; ++y) {
        const auto* row = static_cast<const uint8_t*>(dib->RowPtrGet(y));
        for (int64_t x = 0; x < 11; ++x) {
            uint8_t want[3];
            // The expected bytes are computed from the drawing itself, and x * 3 steps over the
            // three one-byte channels of each pixel.
            vector_test::pixel(*d, x, y, want);
            ASSERT_EQ(std::memcmp(row + x * 3, want, 3), 0) << x << "," << y;
        }
    }
    EXPECT_EQ(iPX_image_is_vector(page.get()), 1);  // the vector page is unchanged

    vector_test::the_state().refuse_raster = true;
    // Starts as a non-null marker, so the null expected below shows that the output is cleared
    // when the filter refuses.
    HIORRA failed = reinterpret_cast<HIORRA>(1);
    EXPECT_GT(ORb_vector_data_to_dib(page.get(), &failed), 0);
    EXPECT_EQ(failed, nullptr);
    vector_test::the_state().refuse_raster = false;
    KR_error_clear();
    // A raster page leaves the output alone; a page without records gives none.
    HIORRA untouched = reinterpret_cast<HIORRA>(1);
    // Returning 0 relies on the error stack having been cleared above, since the function answers
    // with the thread's whole error count.
    EXPECT_EQ(ORb_vector_data_to_dib(raster, &untouched), 0);
    EXPECT_EQ(untouched, reinterpret_cast<HIORRA>(1));
    page_ptr empty = vector_page();
    // A page without records is not an error: the marker left by the previous call becomes null
    // and the count stays 0.
    EXPECT_EQ(ORb_vector_data_to_dib(empty.get(), &untouched), 0);
    EXPECT_EQ(untouched, nullptr);
}

TEST_F(VectorPages, ExportsAnswerTheComponentErrorWithoutAFilter) {
    page_ptr page = vector_page();
    // The pointer is only a marker and must never be dereferenced. That holds because no filter
    // takes format 56, so the page merely carries the value.
    YT_EXTRA_DATA rec{56, reinterpret_cast<void*>(0x10)};  // a PDF page: no PDF filter is attached
    ORb_vect_extra_data_set(page.get(), 0, &rec);
    EXPECT_EQ(PX_image_is_PDF(page.get()), 1);
    HIORRA raster = nullptr;
    // Exactly one record is expected: the missing filter is reported once, by the rasterise step,
    // although setup was tried first.
    EXPECT_EQ(PX_vector_data_to_dib(page.get(), &raster), 1);
    EXPECT_EQ(raster, nullptr);
    EXPECT_EQ(last_code(), -510);
    HIORRA copy = nullptr;
    // Still 1 and not 2, so the record left by the rasterisation above is not added to this call's
    // count.
    EXPECT_EQ(PX_image_duplicate(page.get(), &copy), 1);
    EXPECT_EQ(last_code(), -510);
    void* data = nullptr;
    EXPECT_EQ(PX_vector_data_get(page.get(), &data), 1);  // leaves the earlier record counted
    EXPECT_EQ(data, reinterpret_cast<void*>(0x10));
    ORb_vect_extra_data_remove(page.get(), 0);  // nothing could release it
    // Null arguments are answered with the error code itself, a negative number, and not with an
    // error count as in the calls above.
    EXPECT_EQ(PX_vector_data_to_dib(nullptr, &raster), -3380);
    EXPECT_EQ(PX_vector_data_to_dib(page.get(), nullptr), -3330);
    EXPECT_EQ(PX_vector_page_create(nullptr, &raster), -3380);
}

}  // namespace
