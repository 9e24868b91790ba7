// Multi-page images: the page array, ownership of the page images, callbacks and their events, the
// lock shared between threads, and the vector-document calls through the test vector filter.
#include "mpi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dib_info.h"
#include "px_dib.h"
#include "px_page.h"
#include "runtime/comm_manager.h"
#include "runtime/kr_err.h"
#include "vector_page.h"
#include "vector_test_filter_testing.h"

namespace {

// One callback call as recorded. Equality lets whole event lists be compared, so order and number
// of events are checked together with their values.
struct event {
    uint32_t id, what, page, count;
    bool operator==(const event& o) const { return id == o.id && what == o.what && page == o.page && count == o.count; }
};
// Lets a failed comparison print events as {id what page,count} instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const event& e) {
    return os << "{" << e.id << " " << e.what << " " << e.page << "," << e.count << "}";
}

// The data pointer given at registration must be a vector of events that outlives the
// registration, since it is written to on each event.
void record_event(uint32_t id, void* data, uint32_t what, uint32_t page, uint32_t count) {
    static_cast<std::vector<event>*>(data)->push_back({id, what, page, count});
}

// Returns an image the caller owns until an MPI takes it. The info is needed only for the creation
// and is deleted before the image is returned.
HIORRA grey_image(int64_t width = 4) {
    PXDIB* info = nullptr;
    EXPECT_EQ(DIB_info_create_equal_channels(&info, width, 2, 2, 1, 8), 0);
    HIORRA image = nullptr;
    EXPECT_EQ(ORb_image_create(info, &image), 0);
    DIB_info_delete(info);
    return image;
}

std::vector<event> events_seen;

// The code of the newest error record, which has index count - 1, or 0 when there are no records.
// The null arguments are the fields not wanted here.
int64_t last_code() {
    const int32_t n = KR_err_count_get();
    int64_t code = 0;
    if (n > 0) {
        KR_err_record_get(static_cast<uint32_t>(n - 1), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr,
                          0);
    }
    return code;
}

// Gives each test a fresh MPI without pages and one recording callback.
class MultiPage : public ::testing::Test {
protected:
    void SetUp() override {
        KR_error_clear();
        ASSERT_EQ(iPX_mpi_create(&mpi_, 0), 0);
        // The list is emptied before the registration because registering already reports an
        // event: lists not cleared later begin with {0, 4, 0, 0}.
        events_seen.clear();
        ASSERT_EQ(iPX_mpi_CB_set(mpi_, &events_seen, record_event, &id_), 0);
    }
    void TearDown() override {
        // Some tests delete the MPI themselves, so the handle is asked first; a second deletion
        // would return 1 and leave an error.
        if (iPX_mpi_is_valid(mpi_)) {
            EXPECT_EQ(iPX_mpi_delete(mpi_), 0);
        }
        KR_error_clear();
    }
    HMPI mpi_ = nullptr;
    // Starts at 99 so that the first callback id, 0, is seen to have been written.
    uint32_t id_ = 99;
};

// Growing reports event 6 with the old count and the number added, shrinking reports 8 with the
// new count and the number removed: 5 to 20 pages gives 5,15 and 20 to 12 gives 12,8.
TEST_F(MultiPage, PageArrayGrowsWithSlackAndShrinksByHalves) {
    EXPECT_EQ(id_, 0u);
    uint32_t count = 9;
    ASSERT_EQ(iPX_mpi_page_count_get(mpi_, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(mpi_->pages, nullptr);  // no array for 0 pages
    ASSERT_EQ(iPX_mpi_page_count_set(mpi_, 5), 0);
    // The array for 5 pages has room for 25, so the step to 20 pages needs no new one.
    EXPECT_EQ(mpi_->capacity, 25u);
    ASSERT_EQ(iPX_mpi_page_count_set(mpi_, 20), 0);
    ASSERT_EQ(iPX_mpi_page_count_set(mpi_, 12), 0);
    EXPECT_EQ(mpi_->capacity, 25u);  // 24 is not below 25
    // Twice 10 is 20, below the capacity of 25, so now the array is cut to exactly 10.
    ASSERT_EQ(iPX_mpi_page_count_set(mpi_, 10), 0);
    EXPECT_EQ(mpi_->capacity, 10u);
    EXPECT_EQ(events_seen,
              (std::vector<event>{{0, 4, 0, 0}, {0, 6, 0, 5}, {0, 6, 5, 15}, {0, 8, 12, 8}, {0, 8, 10, 2}}));
}

TEST_F(MultiPage, OwnsItsImagesAndDeletesWhatItReplaces) {
    ASSERT_EQ(iPX_mpi_page_count_set(mpi_, 4), 0);
    HIORRA a = grey_image(), b = grey_image(), c = grey_image(), d = grey_image();
    ASSERT_EQ(iPX_mpi_page_set(mpi_, 0, a), 0);
    // Setting the image that already sits in the slot must not run the delete-the-old-one step, or
    // the slot would hold a dead handle.
    ASSERT_EQ(iPX_mpi_page_set(mpi_, 0, a), 0);  // the same image again stays
    EXPECT_EQ(iPX_image_is_valid(a), 1);
    ASSERT_EQ(iPX_mpi_page_set(mpi_, 0, b), 0);  // a different one replaces and deletes it
    EXPECT_EQ(iPX_image_is_valid(a), 0);
    ASSERT_EQ(iPX_mpi_page_set(mpi_, 3, c), 0);
    HIORRA got = nullptr;
    ASSERT_EQ(iPX_mpi_page_get(mpi_, 3, &got), 0);
    EXPECT_EQ(got, c);
    EXPECT_EQ(iPX_mpi_page_is_valid(mpi_, 3), 1);
    EXPECT_EQ(iPX_mpi_page_is_valid(mpi_, 2), 0);
    EXPECT_EQ(iPX_mpi_page_is_valid(mpi_, 4), 0);

    // An index equal to the count is refused, also for set (the event still follows).
    EXPECT_EQ(iPX_mpi_page_set(mpi_, 4, d), 1);
    EXPECT_EQ(last_code(), -5401);
    KR_error_clear();
    EXPECT_EQ(iPX_mpi_page_get(mpi_, 4, &got), 1);
    // got still held c from the earlier call, so the null shows that a refused get clears its
    // output.
    EXPECT_EQ(got, nullptr);
    KR_error_clear();

    ASSERT_EQ(iPX_mpi_page_count_set(mpi_, 2), 0);  // page 3 goes with its image
    EXPECT_EQ(iPX_image_is_valid(c), 0);
    ASSERT_EQ(iPX_mpi_page_count_set(mpi_, 0), 0);
    EXPECT_EQ(iPX_image_is_valid(b), 0);
    EXPECT_EQ(iPX_image_is_valid(d), 1);  // never taken
    // The refused set did not take ownership, so the test has to delete this image itself.
    iPX_image_delete(d);
    EXPECT_EQ(events_seen, (std::vector<event>{{0, 4, 0, 0},
                                               {0, 6, 0, 4},
                                               {0, 7, 0, 1},
                                               {0, 7, 0, 1},
                                               {0, 7, 0, 1},
                                               {0, 7, 3, 1},
                                               {0, 7, 4, 1},
                                               {0, 8, 2, 2},
                                               {0, 8, 0, 2}}));
}

// Deletion clips the range to the existing pages, deletes their images and moves later pages down.
TEST_F(MultiPage, DeleteClosesTheGapAndWarnsOutsideThePages) {
    ASSERT_EQ(iPX_mpi_page_count_set(mpi_, 4), 0);
    std::vector<HIORRA> images;
    for (uint32_t i = 0; i < 4; ++i) {
        images.push_back(grey_image(i + 1));
        ASSERT_EQ(iPX_mpi_page_set(mpi_, i, images.back()), 0);
    }
    events_seen.clear();
    // Pages 3 to 5 of 4: a warning (5, 4), page 3 alone goes.
    ASSERT_EQ(iPX_mpi_page_delete(mpi_, 3, 3), 0);
    // The call returned 0, yet a record exists: a warning is recorded without making the call
    // fail.
    ASSERT_EQ(KR_err_count_get(), 1);
    int64_t code = 0, v1 = 0, v2 = 0;
    int32_t level = 0;
    KR_err_record_get(0, nullptr, 0, nullptr, &code, &level, &v1, &v2, nullptr, 0);
    EXPECT_EQ(code, -5420);
    EXPECT_EQ(level, 1);
    // The values are the last page asked for, 3 + 3 - 1 = 5, and the page count at that time, 4.
    EXPECT_EQ(v1, 5);
    EXPECT_EQ(v2, 4);
    KR_error_clear();
    EXPECT_EQ(iPX_image_is_valid(images[3]), 0);
    ASSERT_EQ(iPX_mpi_page_delete(mpi_, 0, 1), 0);
    HIORRA got = nullptr;
    ASSERT_EQ(iPX_mpi_page_get(mpi_, 0, &got), 0);
    // With page 0 gone, the image that was page 1 answers at index 0.
    EXPECT_EQ(got, images[1]);
    ASSERT_EQ(iPX_mpi_page_delete(mpi_, 7, 1), 0);  // first past the end: warning only
    EXPECT_EQ(KR_err_count_get(), 1);
    uint32_t count = 0;
    iPX_mpi_page_count_get(mpi_, &count);
    EXPECT_EQ(count, 2u);
    // Three calls but two events. The first carries the clipped count 1, not the 3 asked for, and
    // the call that only warned reports nothing.
    EXPECT_EQ(events_seen, (std::vector<event>{{0, 8, 3, 1}, {0, 8, 0, 1}}));
}

TEST_F(MultiPage, CallbacksAreRegisteredReadAndRemoved) {
    std::vector<event> second;
    uint32_t id = 0;
    ASSERT_EQ(iPX_mpi_CB_set(mpi_, &second, record_event, &id), 0);
    // Id 0 belongs to the callback the fixture registered.
    EXPECT_EQ(id, 1u);
    void* data = nullptr;
    PX_mpi_callback fn = nullptr;
    ASSERT_EQ(iPX_mpi_CB_get(mpi_, id, &data, &fn), 0);
    EXPECT_EQ(data, &second);
    EXPECT_EQ(fn, record_event);
    ASSERT_EQ(iPX_mpi_page_count_set(mpi_, 1), 0);
    // Removing callback 0 does not renumber the others: the next event still reaches the second
    // callback with id 1.
    ASSERT_EQ(iPX_mpi_CB_reset(mpi_, 0), 0);
    ASSERT_EQ(iPX_mpi_page_count_set(mpi_, 2), 0);
    EXPECT_EQ(events_seen, (std::vector<event>{{0, 4, 0, 0}, {0, 6, 0, 1}}));
    EXPECT_EQ(second, (std::vector<event>{{1, 4, 0, 0}, {1, 6, 0, 1}, {1, 6, 1, 1}}));
    ASSERT_EQ(iPX_mpi_CB_reset_all(mpi_), 0);
    ASSERT_EQ(iPX_mpi_page_count_set(mpi_, 3), 0);
    EXPECT_EQ(second.size(), 3u);
    // The deletion tells a callback registered now: file closed twice, then deleted.
    std::vector<event> last;
    // With all callbacks removed, ids begin at 0 again, as the events in last show.
    ASSERT_EQ(iPX_mpi_CB_set(mpi_, &last, record_event, &id), 0);
    ASSERT_EQ(iPX_mpi_delete(mpi_), 0);
    EXPECT_EQ(last, (std::vector<event>{{0, 4, 0, 0}, {0, 3, 0, 0}, {0, 3, 0, 0}, {0, 1, 0, 0}}));
}

// A deleted handle and a null handle get the same answers: 0 from the validity questions, an error
// from the operations.
TEST_F(MultiPage, InvalidHandlesAreRefused) {
    HMPI dead = nullptr;
    ASSERT_EQ(iPX_mpi_create(&dead, 3), 0);
    HIORRA image = grey_image();
    ASSERT_EQ(iPX_mpi_page_set(dead, 1, image), 0);
    ASSERT_EQ(iPX_mpi_delete(dead), 0);
    EXPECT_EQ(iPX_image_is_valid(image), 0);  // deleted with the MPI
    EXPECT_EQ(iPX_mpi_is_valid(dead), 0);
    EXPECT_EQ(iPX_mpi_page_is_valid(dead, 1), 0);
    uint32_t count = 0;
    // The cast gives both list elements the same type, which a braced list in a range-for needs.
    for (HMPI bad : {dead, static_cast<HMPI>(nullptr)}) {
        EXPECT_EQ(iPX_mpi_page_count_get(bad, &count), 1);
        EXPECT_EQ(last_code(), -5400);
        KR_error_clear();
        EXPECT_EQ(iPX_mpi_delete(bad), 1);
        KR_error_clear();
    }
}

// Threads share one MPI: each operation holds its lock, and a deletion waits for the operation
// in progress; an operation that finds the MPI gone answers -5400.
TEST_F(MultiPage, ThreadsShareOneImageAndDeletionWaits) {
    // record_event appends to a plain vector, so without callbacks the threads share nothing but
    // the MPI and the counters.
    ASSERT_EQ(iPX_mpi_CB_reset_all(mpi_), 0);
    ASSERT_EQ(iPX_mpi_page_count_set(mpi_, 8), 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Threads start two slots apart and walk round the eight slots: thread 1 at step 3
                // uses (2 + 3) % 8 = 5. They meet in the same slots, so images set by one thread
                // are replaced, and thereby deleted, by another.
                const uint32_t slot = static_cast<uint32_t>((t * 2 + i) % 8);
                if (iPX_mpi_page_set(mpi_, slot, grey_image()) != 0) ++failures;
                // Setting the count it already has changes no page but is one more operation
                // competing for the lock.
                if (iPX_mpi_page_count_set(mpi_, 8) != 0) ++failures;
            }
            KR_error_clear();
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures.load(), 0);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        uint32_t count = 0;
        while (!stop) {
            if (iPX_mpi_page_count_get(mpi_, &count) != 0) break;  // gone
        }
        KR_error_clear();
    });
    // Gives the reader time to be inside its loop when the deletion comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(iPX_mpi_delete(mpi_), 0);
    // The reader usually leaves on the refused call; the flag ends the loop if it has not made one
    // since the deletion. It is joined before the locals it refers to go away.
    stop = true;
    reader.join();
}

TEST_F(MultiPage, VectorDocumentsTakePagesAndSaveThroughTheirFilter) {
    vector_test::registration<56> pdf;
    ASSERT_TRUE(pdf.ok());
    // Only the address matters: the MPI carries the document as an opaque pointer for the filter.
    int document = 0;
    ASSERT_EQ(ORb_mpi_format_set(mpi_, 56), 0);
    ASSERT_EQ(ORb_mpi_data_set(mpi_, &document), 0);
    EXPECT_EQ(ORb_mpi_format_get(mpi_), 56u);
    EXPECT_EQ(ORb_mpi_data_get(mpi_), &document);
    ASSERT_EQ(iPX_mpi_page_count_set(mpi_, 3), 0);
    HIORRA got = reinterpret_cast<HIORRA>(1);
    ASSERT_EQ(iPX_mpi_page_get(mpi_, 2, &got), 0);  // empty slot: the document is asked
    EXPECT_EQ(got, nullptr);
    HIORRA image = grey_image();
    ASSERT_EQ(iPX_mpi_page_set(mpi_, 1, image), 0);  // the filter does not take it: the MPI does
    ASSERT_EQ(iPX_mpi_page_delete(mpi_, 0, 2), 0);
    EXPECT_EQ(iPX_image_is_valid(image), 0);
    // The log shows that the filter is asked before the MPI falls back to its own slot, and that
    // deleting two pages reaches it as two calls of one page each.
    EXPECT_EQ(vector_test::the_state().calls, (std::vector<std::string>{"get 2", "set 1", "remove 0+1", "remove 1+1"}));

    ASSERT_EQ(iPX_mpi_file_save("out.pdf", mpi_, 7, 8, 9, 102, 10), 0);
    // The block holds the document pointer at its start and six 32-bit values from byte 24. memcpy
    // reads them without relying on the alignment of a byte buffer.
    const uint8_t* block = vector_test::the_state().save_block;
    void* doc = nullptr;
    std::memcpy(&doc, block, sizeof(doc));
    int32_t fields[6];
    std::memcpy(fields, block + 24, sizeof(fields));
    EXPECT_EQ(doc, &document);
    EXPECT_EQ(vector_test::the_state().saved_name, "out.pdf");
    // The arguments 7, 8, 9, 102, 10 arrive reordered: a 0, then the format 102, then the
    // remaining four in call order.
    EXPECT_EQ(std::vector<int32_t>(fields, fields + 6), (std::vector<int32_t>{0, 102, 7, 8, 9, 10}));

    struct row {
        uint32_t mpi_format;
        void* document;
        uint32_t format;
        const char* text;
    };
    // Each row is refused for another reason. The third also has two different formats but gets
    // the unsupported message, so the MPI's own format is judged before the two are compared. As a
    // save format, 102 was accepted above.
    for (const row& r : {row{56, &document, 40, "Save format is different to the native document format"},
                         row{56, nullptr, 56, "Use PX_mpf_page_save for the raster documents."},
                         row{102, &document, 56, "Save format is not supported by this function."}}) {
        ORb_mpi_format_set(mpi_, r.mpi_format);
        ORb_mpi_data_set(mpi_, r.document);
        // Record 0 is read below, so records from the previous round must be gone.
        KR_error_clear();
        EXPECT_EQ(iPX_mpi_file_save("x", mpi_, 0, 0, 0, r.format, 0), 1);
        char text[200] = {};
        KR_err_record_get(0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof(text));
        EXPECT_EQ(last_code(), -2110);
        EXPECT_STREQ(text, r.text);
    }
    // The document is a local of this test and TearDown deletes the MPI afterwards, so the pointer
    // is taken out before it goes stale.
    ORb_mpi_data_set(mpi_, nullptr);
    KR_error_clear();
}

}  // namespace

namespace {

// Components reach the vector filter manager, vector pages and multi-page images by CORE names.
TEST(CoreNames, VectorAndMultiPageRowsResolve) {
    struct row {
        const char* name;
        comm_direct_fn expected;
    };
    // The casts only bring functions of different signatures to one type for comparison. Nothing
    // is called through them.
    for (const row& r :
         {row{"CORE.ORb_vectman_filter_register", reinterpret_cast<comm_direct_fn>(ORb_vectman_filter_register)},
          row{"CORE.ORb_vector_data_set", reinterpret_cast<comm_direct_fn>(ORb_vector_data_set)},
          row{"CORE.iPX_mpi_create", reinterpret_cast<comm_direct_fn>(iPX_mpi_create)},
          row{"CORE.ORb_mpi_data_get", reinterpret_cast<comm_direct_fn>(ORb_mpi_data_get)}}) {
        // Reset for each row, so a lookup that writes nothing cannot pass with the previous row's
        // pointer.
        comm_direct_fn fn = nullptr;
        EXPECT_EQ(iPX_comm_entry_request(r.name, &fn), 0) << r.name;
        EXPECT_EQ(fn, r.expected) << r.name;
    }
    KR_error_clear();
}

}  // namespace
