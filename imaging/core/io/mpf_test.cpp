// Multi-page files over the PNM test filter's multi-page files: open, load, describe, swap,
// delete and save with replace through the filter with its file state, events in order, and the
// file read back by ImageMagick after each change.
#include "model/mpi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "filter_api.h"
#include "io_testing.h"
#include "load_roads.h"
#include "model/dib_info.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "pnm_test_filter_testing.h"

namespace {

using io_test::records;

// Equality lets a test compare the whole recorded list in one EXPECT_EQ, so a missing, extra or
// reordered callback fails it.
struct event {
    uint32_t what, page, count;
    bool operator==(const event& o) const { return what == o.what && page == o.page && count == o.count; }
};
std::ostream& operator<<(std::ostream& os, const event& e) {
    return os << "{" << e.what << " " << e.page << "," << e.count << "}";
}

// The callback given to iPX_mpi_CB_set; data is the address of the fixture's events_ vector.
// Events with code 4 are dropped, so the expected lists leave them out.
void record_event(uint32_t, void* data, uint32_t what, uint32_t page, uint32_t count) {
    if (what != 4) static_cast<std::vector<event>*>(data)->push_back({what, page, count});
}

// The cast wraps modulo 256: x 2, y 1, seed 4 gives 62 + 17 + 200 = 279, stored as 23. Both
// pgm_page and grey_image take their samples from here, so a page saved from memory can be
// compared with one built as text.
uint8_t sample(int64_t x, int64_t y, uint32_t seed) { return static_cast<uint8_t>(x * 31 + y * 17 + seed * 50); }

// One binary PGM page: width w, 3 rows, samples of the seed.
std::string pgm_page(int64_t w, uint32_t seed) {
    // For width 3 the header is "P5\n3 3\n255\n"; w * 3 bytes follow with no padding between rows,
    // which expected relies on.
    std::string page = "P5\n" + std::to_string(w) + " 3\n255\n";
    for (int64_t y = 0; y < 3; ++y) {
        for (int64_t x = 0; x < w; ++x) page.push_back(static_cast<char>(sample(x, y, seed)));
    }
    return page;
}

// Builds in memory the same picture as pgm_page(w, seed). The caller gets the image and here hands
// it to iPX_mpi_page_set; the description serves only the creation and is deleted at once. Each
// row pointer is fetched anew, so nothing is assumed about the distance between rows.
HIORRA grey_image(int64_t w, uint32_t seed) {
    PXDIB* info = nullptr;
    EXPECT_EQ(DIB_info_create_equal_channels(&info, w, 3, 2, 1, 8), 0);
    HIORRA image = nullptr;
    EXPECT_EQ(ORb_image_create(info, &image), 0);
    DIB_info_delete(info);
    PXDIB* dib = page_dib(image);
    for (int64_t y = 0; y < 3; ++y) {
        auto* row = static_cast<uint8_t*>(dib->RowPtrGetForWrite(y));
        for (int64_t x = 0; x < w; ++x) row[x] = sample(x, y, seed);
    }
    return image;
}

// Bytes are appended by length, because raw samples may contain zeros. The exit status is ignored
// and stderr dropped: a command that fails shows up as empty or short output, which then differs
// from the expected pages.
std::string capture(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
    ::pclose(pipe);
    return out;
}

// The pages of a file as ImageMagick reads them: width and grey samples of each.
struct page_seen {
    int64_t width;
    std::string samples;
    bool operator==(const page_seen& o) const { return width == o.width && samples == o.samples; }
};
// Only the width is printed, so a failure that lists equal widths on both sides means that the
// samples differ.
std::ostream& operator<<(std::ostream& os, const page_seen& p) { return os << "{w " << p.width << "}"; }

// The identify call prints one width per line and page, and that sets how many pages are read.
// Each page is then converted on its own through the "[i]" suffix to headerless 8-bit grey, the
// same layout as the tail of pgm_page.
std::vector<page_seen> magick_pages(const std::string& file) {
    std::vector<page_seen> pages;
    const std::string widths = capture("identify -format '%w\\n' '" + file + "'");
    size_t at = 0;
    for (int i = 0; at < widths.size(); ++i) {
        const size_t end = widths.find('\n', at);
        const int64_t w = std::stoll(widths.substr(at, end - at));
        pages.push_back({w, capture("convert '" + file + "[" + std::to_string(i) + "]' -depth 8 gray:-")});
        at = end + 1;
    }
    return pages;
}

// Cuts the header off by keeping the last w * 3 bytes: 21 bytes for width 7.
page_seen expected(int64_t w, uint32_t seed) {
    const std::string page = pgm_page(w, seed);
    return {w, page.substr(page.size() - static_cast<size_t>(w * 3))};
}

// Gives each test an empty MPI with the event callback set and the test filter keeping file
// states. The teardown checks that closing or deleting the MPI released those states, so a test
// may end with its file still open.
class MultiPageFile : public io_test::io_fixture {
protected:
    void SetUp() override {
        io_fixture::SetUp();
        // The filter is already registered at this point, since filter_ is a member and is
        // constructed before SetUp runs.
        IO_page_hooks_ensure();
        pnm_test::file_states_enable(true);
        magick_ = io_test::tool_available("convert") && io_test::tool_available("identify");
        ASSERT_EQ(iPX_mpi_create(&mpi_, 0), 0);
        ASSERT_EQ(iPX_mpi_CB_set(mpi_, &events_, record_event, nullptr), 0);
    }
    void TearDown() override {
        // The MPI goes first: deleting it has to close a file that is still open, and only then
        // can the count of live file states below be zero. The validity check covers a SetUp that
        // failed before the MPI was made.
        if (iPX_mpi_is_valid(mpi_)) {
            EXPECT_EQ(iPX_mpi_delete(mpi_), 0);
        }
        EXPECT_EQ(pnm_test::file_states_live(), 0);
        pnm_test::file_states_enable(false);
        // Nothing but the files the test made: no copy of an edit is left behind.
        for (const auto& entry : std::filesystem::directory_iterator(dir_.file(""))) {
            // With a start position of 0, rfind can match only at the beginning, so this refuses
            // names that start with a dot.
            EXPECT_EQ(entry.path().filename().string().rfind(".", 0), std::string::npos) << entry.path();
        }
        io_fixture::TearDown();
    }
    // A file of pages of widths 3, 4, ... with seeds 0, 1, ...
    std::string five_pages(const std::string& name) {
        std::string bytes;
        // Page i is 3 + i wide, so a width alone tells which page it was: 5 is page 2 and 7 is
        // page 4.
        for (uint32_t i = 0; i < 5; ++i) bytes += pgm_page(3 + i, i);
        const std::string path = dir_.file(name);
        io_test::write_file(path, bytes.data(), bytes.size());
        return path;
    }
    // Gives -1 when the call fails or the slot holds no image. The image still belongs to the MPI
    // and is not deleted here.
    int64_t width_of(uint32_t index) {
        HIORRA image = nullptr;
        if (iPX_mpi_page_get(mpi_, index, &image) != 0 || !image) return -1;
        return page_dib(image)->WidthGet();
    }

    pnm_test::registration filter_{pnm_test::info, pnm_test::kFormat};
    io_test::temp_dir dir_;
    HMPI mpi_ = nullptr;
    // The callback holds this vector's address, so the MPI must be deleted while the fixture still
    // exists, as TearDown does.
    std::vector<event> events_;
    bool magick_ = false;
};

// The widths in the file follow the edits: 3 4 5 6 7 at first, 7 4 5 6 3 after the swap of 0 and
// 4, 7 6 3 after pages 1 and 2 are deleted, and 11 6 3 after page 0 is replaced.
TEST_F(MultiPageFile, PagesLoadSwapDeleteAndSaveWithReplace) {
    const std::string file = five_pages("m.pgm");
    // Format 0 leaves the format to detection, and iPX_mpf_info_get below must then report the
    // filter's own. Mode 2 allows the edits that mode 1 refuses in the next test.
    ASSERT_EQ(iPX_mpi_file_open(file.c_str(), mpi_, 0, 2), 0);
    uint32_t count = 0, format = 0;
    ASSERT_EQ(iPX_mpf_page_count_get(mpi_, &count), 0);
    EXPECT_EQ(count, 5u);
    ASSERT_EQ(iPX_mpf_info_get(mpi_, &format), 0);
    EXPECT_EQ(format, pnm_test::kFormat);
    ASSERT_EQ(iPX_mpi_page_count_get(mpi_, &count), 0);
    EXPECT_EQ(count, 5u);
    char name[512] = {};
    uint64_t size = 0;
    int32_t mode = 0;
    ASSERT_EQ(iPX_mpi_info_get(mpi_, 2, name, sizeof(name)), 0);
    ASSERT_EQ(iPX_mpi_info_get(mpi_, 7, &size, 8), 0);
    ASSERT_EQ(iPX_mpi_info_get(mpi_, 1, &mode, 4), 0);
    EXPECT_EQ(name, file);
    // The reported size counts the terminating zero of the name.
    EXPECT_EQ(size, file.size() + 1);
    EXPECT_EQ(mode, 2);

    // Pages 2 ... 9 of 5: pages 2, 3, 4 load.
    ASSERT_EQ(iPX_mpf_page_load(mpi_, 2, 8), 0);
    EXPECT_EQ(iPX_mpi_page_is_valid(mpi_, 1), 0);
    EXPECT_EQ(width_of(2), 5);
    EXPECT_EQ(width_of(4), 7);
    PXDIB* info = nullptr;
    int32_t compression = -1;
    // Page 1 was not loaded, so its description comes from the file. The call hands over a new
    // object, which is deleted here.
    ASSERT_EQ(iPX_mpf_page_info_get_ex(mpi_, 1, &compression, &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->WidthGet(), 4);
    DIB_info_delete(info);
    YTDIB header{};
    // A width that no page has, so an untouched header can be told from a filled one.
    header.width = 77;
    ASSERT_EQ(iPX_mpf_page_info_get(mpi_, 9, &compression, &header), 0);  // past the file: untouched
    EXPECT_EQ(header.width, 77);
    ASSERT_EQ(iPX_mpf_page_info_get(mpi_, 0, &compression, &header), 0);
    EXPECT_EQ(header.width, 3);
    HIORRA own = nullptr;
    ASSERT_EQ(iPX_mpf_page_get(mpi_, 0, &own), 0);
    EXPECT_EQ(page_dib(own)->WidthGet(), 3);
    EXPECT_EQ(iPX_mpi_page_is_valid(mpi_, 0), 0);  // the caller's image, not the MPI's
    iPX_image_delete(own);

    ASSERT_EQ(iPX_mpf_page_swap(mpi_, 0, 4), 0);
    if (magick_) {
        EXPECT_EQ(magick_pages(file), (std::vector<page_seen>{expected(7, 4), expected(4, 1), expected(5, 2),
                                                              expected(6, 3), expected(3, 0)}));
    }
    ASSERT_EQ(iPX_mpf_page_delete(mpi_, 1, 2), 0);
    ASSERT_EQ(iPX_mpf_page_count_get(mpi_, &count), 0);
    EXPECT_EQ(count, 3u);
    if (magick_) {
        EXPECT_EQ(magick_pages(file), (std::vector<page_seen>{expected(7, 4), expected(6, 3), expected(3, 0)}));
    }

    // A new page 0, saved in place of the old one.
    ASSERT_EQ(iPX_mpi_page_set(mpi_, 0, grey_image(11, 9)), 0);
    ASSERT_EQ(iPX_mpf_page_save(mpi_, 0, 1, 0, 1), 0);
    ASSERT_EQ(iPX_mpf_page_count_get(mpi_, &count), 0);
    EXPECT_EQ(count, 3u);
    if (magick_) {
        EXPECT_EQ(magick_pages(file), (std::vector<page_seen>{expected(11, 9), expected(6, 3), expected(3, 0)}));
    }
    // A reload over a page replaces (and deletes) the image that was there.
    HIORRA before = nullptr;
    ASSERT_EQ(iPX_mpi_page_get(mpi_, 2, &before), 0);
    ASSERT_EQ(iPX_mpf_page_load(mpi_, 2, 1), 0);
    EXPECT_EQ(iPX_image_is_valid(before), 0);
    // By now page 2 of the file is the original page 0, which is 3 wide.
    EXPECT_EQ(width_of(2), 3);
    ASSERT_EQ(iPX_mpi_close(mpi_), 0);
    // In order: open, load (cut from 8 pages to 3), two events for the swap, delete, the page set
    // in memory, two events for the replacing save, reload and close. The info and single-page
    // reads send none.
    EXPECT_EQ(events_, (std::vector<event>{{2, 0, 0},
                                           {7, 2, 3},
                                           {258, 0, 1},
                                           {258, 4, 1},
                                           {259, 1, 2},
                                           {7, 0, 1},
                                           {259, 1, 1},
                                           {258, 0, 1},
                                           {7, 2, 1},
                                           {3, 0, 0}}));
    // Cutting the load to the end of the file and asking for info past it leave no record, not
    // even a warning.
    EXPECT_TRUE(records().empty());
}

// Mode 1 opens the file for reading. Both edits must fail before they touch the file or send an
// event, which the byte comparison and the final event list check.
TEST_F(MultiPageFile, ReadOnlyFilesRefuseDeleteAndSwap) {
    const std::string file = five_pages("r.pgm");
    const std::vector<uint8_t> original = io_test::read_file(file);
    ASSERT_EQ(iPX_mpi_file_open(file.c_str(), mpi_, 0, 1), 0);
    struct row {
        const char* what;
        int32_t (*op)(HMPI);
    };
    for (const row& r : {row{"delete", [](HMPI m) { return iPX_mpf_page_delete(m, 0, 1); }},
                         row{"swap", [](HMPI m) { return iPX_mpf_page_swap(m, 0, 1); }}}) {
        // The calls return the number of errors on the stack, so an old record would spoil both
        // the expected 1 and the look at the first record.
        KR_error_clear();
        EXPECT_EQ(r.op(mpi_), 1) << r.what;
        EXPECT_EQ(records().at(0).code, -5403) << r.what;
    }
    EXPECT_EQ(io_test::read_file(file), original);
    // Open while a file is associated fails and keeps the first; mode 0 closes.
    KR_error_clear();
    EXPECT_EQ(iPX_mpi_file_open(file.c_str(), mpi_, 0, 2), 1);
    uint32_t count = 0;
    EXPECT_EQ(iPX_mpf_page_count_get(mpi_, &count), 1);  // the failed open's record is still there
    // The count is filled in although the call returned 1, as that 1 comes from the older record.
    EXPECT_EQ(count, 5u);
    KR_error_clear();
    EXPECT_EQ(iPX_mpi_file_open(nullptr, mpi_, 0, 0), 0);
    EXPECT_EQ(events_, (std::vector<event>{{2, 0, 0}, {3, 0, 0}}));
}

TEST_F(MultiPageFile, ANewFileTakesTheSavedPages) {
    const std::string file = dir_.file("new.pgm");
    ASSERT_EQ(iPX_mpi_page_count_set(mpi_, 3), 0);
    // The MPI takes these images over, so the test does not delete them. They are 5, 6 and 7 wide
    // with seeds 20, 21 and 22.
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(iPX_mpi_page_set(mpi_, i, grey_image(5 + i, 20 + i)), 0);
    // Drops the events of the page setup, so the expected list starts with the open.
    events_.clear();
    // The file does not exist yet and has no data to detect a format from, so the format is named.
    ASSERT_EQ(iPX_mpi_file_open(file.c_str(), mpi_, pnm_test::kFormat, 2), 0);
    uint32_t count = 9;
    ASSERT_EQ(iPX_mpi_page_count_get(mpi_, &count), 0);
    EXPECT_EQ(count, 3u);  // the pages stay as they were put
    ASSERT_EQ(iPX_mpf_page_count_get(mpi_, &count), 0);
    // The MPI's page count and the file's are separate: three pages wait in memory while the file
    // has none until the save.
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(iPX_mpf_page_save(mpi_, 0, 3, 0, 0), 0);
    ASSERT_EQ(iPX_mpf_page_count_get(mpi_, &count), 0);
    EXPECT_EQ(count, 3u);
    if (magick_) {
        EXPECT_EQ(magick_pages(file), (std::vector<page_seen>{expected(5, 20), expected(6, 21), expected(7, 22)}));
    }
    // A swap the filter refuses (a page with itself) leaves the file as it was.
    const std::vector<uint8_t> saved = io_test::read_file(file);
    EXPECT_EQ(iPX_mpf_page_swap(mpi_, 1, 1), 1);
    EXPECT_EQ(records().at(0).code, -2052);
    EXPECT_EQ(io_test::read_file(file), saved);
    KR_error_clear();
    // The refused swap still sends its two 258 events, here both for page 1, so such an event does
    // not prove that the file changed.
    EXPECT_EQ(events_, (std::vector<event>{{2, 0, 0}, {257, 0, 3}, {258, 1, 1}, {258, 1, 1}}));
}

// Runs from an MPI without a file, through a file that cannot be detected, to page numbers outside
// an open file. It uses one MPI throughout, so each failure must leave it fit for the next step.
TEST_F(MultiPageFile, ErrorsWithoutAFileOrOutsideIt) {
    struct row {
        const char* what;
        int32_t (*op)(HMPI);
        int64_t code;
    };
    // Without a file, load, save, swap and get report -5403, while count, delete and the tile
    // count report -5404. Mode 0 asks for a close and fails as nothing is open; mode 3 is not
    // accepted.
    const row rows[] = {
        {"load", [](HMPI m) { return iPX_mpf_page_load(m, 0, 1); }, -5403},
        {"save", [](HMPI m) { return iPX_mpf_page_save(m, 0, 1, 0, 0); }, -5403},
        {"swap", [](HMPI m) { return iPX_mpf_page_swap(m, 0, 1); }, -5403},
        {"get",
         [](HMPI m) {
             HIORRA i = nullptr;
             return iPX_mpf_page_get(m, 0, &i);
         },
         -5403},
        {"count",
         [](HMPI m) {
             uint32_t c = 0;
             return iPX_mpf_page_count_get(m, &c);
         },
         -5404},
        {"delete", [](HMPI m) { return iPX_mpf_page_delete(m, 0, 1); }, -5404},
        {"tiles",
         [](HMPI m) {
             uint32_t a = 0, d = 0;
             return iPX_mpf_tile_count_get(m, 0, &a, &d);
         },
         -5404},
        {"mode 0", [](HMPI m) { return iPX_mpi_file_open("x", m, 0, 0); }, -5403},
        {"mode 3", [](HMPI m) { return iPX_mpi_file_open("x", m, 0, 3); }, -5403},
    };
    for (const row& r : rows) {
        KR_error_clear();
        EXPECT_EQ(r.op(mpi_), 1) << r.what;
        ASSERT_FALSE(records().empty()) << r.what;
        EXPECT_EQ(records().back().code, r.code) << r.what;
    }
    KR_error_clear();
    // Unloading pages that were never loaded is not an error, even without a file.
    EXPECT_EQ(iPX_mpf_page_unload(mpi_, 0, 5), 0);

    const std::string junk = dir_.file("junk.bin");
    io_test::write_file(junk, "not an image", 12);
    // The failed detection must leave no file associated, or the open of e.pgm below would be
    // refused.
    EXPECT_EQ(iPX_mpi_file_open(junk.c_str(), mpi_, 0, 1), 1);
    EXPECT_EQ(records().at(0).code, -2010);
    KR_error_clear();

    const std::string file = five_pages("e.pgm");
    ASSERT_EQ(iPX_mpi_file_open(file.c_str(), mpi_, 0, 2), 0);
    HIORRA image = nullptr;
    // Pages count from 0, so 5 is the first number outside a file of five.
    EXPECT_EQ(iPX_mpf_page_get(mpi_, 5, &image), 1);
    EXPECT_EQ(records().at(0).code, -5401);
    KR_error_clear();
    EXPECT_EQ(iPX_mpf_page_save(mpi_, 7, 1, 0, 0), 1);  // more than one page past the end
    EXPECT_EQ(records().at(0).code, -5420);
    KR_error_clear();
    EXPECT_EQ(iPX_mpf_page_delete(mpi_, 4, 3), 0);  // cut to the last page, with a warning
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].level, 1);
    // The last page asked for: 4 + 3 - 1 = 6. The record is a warning and is not counted in the
    // return value, which stays 0.
    EXPECT_EQ(records()[0].value1, 6);
    uint32_t count = 0;
    iPX_mpf_page_count_get(mpi_, &count);
    EXPECT_EQ(count, 4u);
    KR_error_clear();
}

}  // namespace
