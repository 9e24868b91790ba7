/*
 * Checks the default load callbacks along two routes: whole loads through a small PGM reader
 * registered as a filter, and direct calls of the exchange functions on a context with an attached
 * load record. In both, page hooks turn each created page into a sink_image, so a test can look at
 * its raster, its creation mode and its attributes. Hooks, registered filters and instance
 * callbacks are shared by the whole process, so whatever sets them must also take them back. A
 * load record writes through the address of an image slot; it has to be done while that slot and
 * its page still exist.
 */
#include "load_callbacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <pxcore/pxio.h>

#include "fltrm_manager.h"
#include "io_block.h"
#include "io_exchange.h"
#include "io_testing.h"
#include "model/dib_info.h"
#include "model/px_dib_runends.h"
#include "model/raster_pack.h"
#include "runtime/os_platform.h"

namespace {

using io_test::records;

// ---- a page sink: what the image module will be, as far as the callbacks need it ----------------

struct sink_image {
    // Owned by the sink: made in sink_create and deleted in sink_delete. The status callback test
    // swaps it for another DIB, so code outside must fetch it anew through sink_dib.
    PXDIB* dib = nullptr;
    // The creation mode the callbacks asked for, kept so that a test can tell a cleared raster
    // from an uncleared one.
    int32_t how = 0;
    std::map<int32_t, int64_t> attributes;
};
// Addresses of the pages that exist now. sink_valid only looks an address up here and never reads
// through it, so it can answer for a page that was already deleted.
std::set<void*> g_live;

// The page keeps its own copy of the DIB information, so the caller still owns info and deletes it
// after the call. The image pointer is written only on success.
int32_t sink_create(PXDIB* info, int32_t how, void** image) {
    PXDIB* dib = nullptr;
    if (DIB_info_copy(info, &dib) != 0 || !dib) return KR_error_check();
    if (how == IO_PAGE_RASTER || how == IO_PAGE_RASTER_UNCLEARED || how == IO_PAGE_RUNENDS) dib->RasterAlloc();
    // An uncleared raster holds what the heap left there: stale bytes stand for it.
    if (how == IO_PAGE_RASTER_UNCLEARED && dib->KindGet() == PX_DIB_KIND_STD)
        std::memset(dib->RasterPtrGetForWrite(), 0xAB,
                    static_cast<size_t>(DIBStd_raster_size_get(dib) * dib->HeightGet()));
    auto* s = new sink_image{dib, how, {}};
    g_live.insert(s);
    *image = s;
    return 0;
}
int32_t sink_valid(void* image) { return g_live.count(image) ? 1 : 0; }
PXDIB* sink_dib(void* image) { return static_cast<sink_image*>(image)->dib; }
// Works only on a page of the run-ends kind, since the cast is not checked. The row is given a
// duplicate of the runs, so the caller's array is never the one the page holds.
int32_t sink_run_row_set(void* image, int64_t row, const int64_t* runs) {
    static_cast<PXDIBRunEnds*>(sink_dib(image))->RowSet(row, runs_row_duplicate(runs));
    return 0;
}
int32_t sink_attribute_set(void* image, int32_t number, int64_t value) {
    static_cast<sink_image*>(image)->attributes[number] = value;
    return 0;
}
const IO_page_hooks kSink = {sink_create, sink_valid, sink_dib, sink_run_row_set, sink_attribute_set, nullptr};

// Takes null, so the cleanup paths can call it whether or not a page was made. The address leaves
// g_live before the memory goes, so sink_valid stops accepting it.
void sink_delete(void* image) {
    if (!image) return;
    auto* s = static_cast<sink_image*>(image);
    g_live.erase(s);
    DIB_info_delete(s->dib);
    delete s;
}

// ---- a tiny binary PGM reader written against the filter protocol ------------------------------

constexpr uint32_t kPgmFormat = 3100;

// Next header token: skips white space and '#' comments; 0 at the end of the data.
bool pgm_token(IOb_buffer* b, int64_t* value) {
    uint8_t c = 0;
    do {
        if (!IOb_byte_read(b, &c)) return false;
        // The skip ends with c holding the newline, which is itself white space, so the outer loop
        // goes on to the next character. Several comment lines in a row are passed the same way.
        if (c == '#') {
            while (c != '\n') {
                if (!IOb_byte_read(b, &c)) return false;
            }
        }
    } while (std::isspace(c));
    // A token that starts with something other than a digit gives the value 0 and still returns
    // true; pgm_header then refuses it because all its numbers must be above zero.
    int64_t v = 0;
    while (std::isdigit(c)) {
        v = v * 10 + (c - '0');
        // Tested after each digit, so v is at most 1000000 before the next multiplication and
        // never passes 10000009. Long digit strings cannot overflow, and width and height stay
        // bounded.
        if (v > 1000000) return false;
        if (!IOb_byte_read(b, &c)) return false;  // the single white space after the token
    }
    *value = v;
    return true;
}

// On success the buffer stands on the first sample byte. The token reader takes exactly one
// character after maxval, so a sample whose value happens to be a white space code, such as 10 or
// 32, is not lost.
bool pgm_header(IOb_buffer* b, int64_t* width, int64_t* height, int64_t* maxval) {
    uint8_t magic[2];
    return IOb_byte2_read(b, magic) && magic[0] == 'P' && magic[1] == '5' && pgm_token(b, width) &&
           pgm_token(b, height) && pgm_token(b, maxval) && *width > 0 && *height > 0 && *maxval > 0 && *maxval < 65536;
}

// The count is tested first, so a shorter block of bytes is never read past its end.
int32_t pgm_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return count >= 3 && bytes[0] == 'P' && bytes[1] == '5' && std::isspace(bytes[2]);
}

// Creates the page and sends the rows through whatever callbacks the context carries, so it never
// touches the image itself. Failures are collected on the error stack, and its state is the return
// value.
int32_t pgm_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    IOb_scope b(io, 0, 4096, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    int64_t width = 0, height = 0, maxval = 0;
    if (!pgm_header(b.get(), &width, &height, &maxval)) return KR_FAIL(-2052, 0, 0);
    // Only the storage width follows from maxval; the samples are not scaled. A maxval of 9 or 255
    // gives 8 bits, 256 or 65535 gives 16.
    const int64_t depth = maxval < 256 ? 8 : 16;
    PXDIB* info = nullptr;
    if (DIB_info_create_equal_channels(&info, width, height, 2, 1, depth) != 0) return KR_error_check();
    IO_DIB_create_ex(io, info);
    DIB_info_delete(info);
    if (KR_error_check()) return KR_error_check();
    IO_byte_order_set(io, IO_BYTE_ORDER_MM);  // 16-bit samples are stored most significant first
    std::vector<uint16_t> wide(static_cast<size_t>(width));
    // The result of IO_raster_set is not looked at in the body; the error stack is asked before
    // each row instead. A status callback that stops the load at row 0 therefore ends the loop
    // before row 1 is read.
    for (int64_t r = 0; r < height && !KR_error_check(); ++r) {
        if (depth == 8) {
            const uint8_t* row = IOb_read_get(b.get(), static_cast<uint32_t>(width));
            if (!row) return KR_FAIL(-2051, r, height);
            IO_raster_set(io, row, r, width);
        } else {
            for (int64_t x = 0; x < width; ++x) {
                if (!IOb_word_read(b.get(), &wide[static_cast<size_t>(x)])) {
                    return KR_FAIL(-2051, r, height);
                }
            }
            // The size is in bytes, two for each sample. The samples were already assembled into
            // words by IOb_word_read, so the row is handed over as 16-bit numbers and not as file
            // bytes.
            IO_raster_set(io, wide.data(), r, width * 2);
        }
    }
    return KR_error_check();
}

int32_t pgm_pagecount(IO_context*, void*, uint32_t* pages, fltrm_file_state**) {
    if (pages) *pages = 1;
    return 0;
}

int32_t pgm_info(uint32_t, int32_t query, void*, uint64_t, void* out, int32_t out_size) {
    switch (query) {
        case FLTRM_Q_FORMAT_ID: return fltrm_answer_u32(kPgmFormat, out, out_size);
        case FLTRM_Q_SHORT_NAME: return fltrm_answer_text("TPGM", out, out_size);
        case FLTRM_Q_LONG_NAME: return fltrm_answer_text("Test portable graymap", out, out_size);
        case FLTRM_Q_EXTENSIONS: return fltrm_answer_text("*.pgm", out, out_size);
        case FLTRM_Q_CAPABILITIES: return fltrm_answer_u32(3, out, out_size);
        case FLTRM_Q_PRIORITY: return fltrm_answer_i32(805, out, out_size);
        case FLTRM_Q_DETECT_ON: return fltrm_answer_i32(1, out, out_size);
        case FLTRM_Q_CTRL_SIZE: return fltrm_answer_u32(0, out, out_size);
        case FLTRM_Q_DETECT_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(pgm_detect), out, out_size);
        case FLTRM_Q_READ_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(pgm_read), out, out_size);
        case FLTRM_Q_PAGECOUNT_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(pgm_pagecount), out, out_size);
        default:
            // The function queries not handled above are answered with 0 and leave out untouched,
            // which says there is no such function. A query outside that range goes to the unknown
            // answer.
            if (query >= FLTRM_Q_DETECT_FN && query <= FLTRM_Q_METADUPDATE_FN) return 0;
            return fltrm_answer_unknown(query);
    }
}

// ---- the load the test drives (the library's load routine does the same) ------------------------

struct loaded {
    // The destructor deletes the page, so a test that leaves early at a failed ASSERT does not
    // leak it.
    void* image = nullptr;
    int32_t status = 0;
    uint32_t format = 0;
    ~loaded() { sink_delete(image); }
};

// Returns void and fills out because ASSERT macros need a void function. A failed ASSERT leaves
// only this function, so the tests check the fields of out afterwards.
void load_file(const std::string& name, loaded& out, load_status_fn status = nullptr, void* status_user = nullptr) {
    IO_context_scope io;
    ASSERT_GE(IO_open(io.get(), name.c_str(), OS_ACCESS_READ), 0);
    io.close_on_exit();
    IO_buffered_set(io.get());
    int32_t position = -1;
    // When no filter claims the file, the read is never tried: the image stays null and the status
    // stays 0. That is why the tests check the format or the image and not the status alone.
    if (!ORb_fltrm_filter_detect(io.get(), &position, &out.format)) return;
    load_CB_data data;
    ORr_load_CB_data_init(&data, &out.image);
    data.status_cb = status;
    data.status_user = status_user;
    // Must come before the read call, because the reader creates its page through these callbacks.
    // The record holds the address of out.image, so the page appears there as soon as the reader
    // creates it.
    IO_load_CB_data_attach(io.get(), &data);
    out.status = ORb_fltrm_READ_call(FLTRM_KIND_FORMAT, out.format, io.get(), 1, 1, nullptr);
    // Done before the page can be deleted below, since finishing the record may still write to
    // rows of the page in the slot.
    ORr_load_CB_data_done(&data);
    // A load hands its image over only when no error was recorded.
    if (out.status != 0) {
        sink_delete(out.image);
        out.image = nullptr;
    }
}

// The samples as netpbm prints them in its plain format.
std::vector<int64_t> plain_samples(const std::string& pgm, int64_t* width, int64_t* height) {
    // Stays empty when the tool prints nothing; width and height then keep the caller's zeros and
    // the comparison with the loaded page's width fails.
    std::vector<int64_t> samples;
    const std::string command = "pnmtoplainpnm '" + pgm + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return samples;
    std::string text;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, n);
    ::pclose(pipe);
    // Plain format is text split by white space, so extraction needs no care for where the tool
    // breaks its lines: one kind word, three header numbers, then the samples row by row.
    std::istringstream in(text);
    std::string magic;
    int64_t maxval = 0;
    in >> magic >> *width >> *height >> maxval;
    int64_t v = 0;
    while (in >> v) samples.push_back(v);
    return samples;
}

// Covers whole loads. The page hooks are installed before the test filter and taken back after it,
// with the base fixture set up first and torn down last.
class LoadCallbacks : public io_test::io_fixture {
protected:
    void SetUp() override {
        io_fixture::SetUp();
        IO_page_hooks_set(&kSink);
        ASSERT_EQ(ORb_fltrm_filter_register(pgm_info), 0);
    }
    void TearDown() override {
        ORb_fltrm_filter_unregister(FLTRM_KIND_FORMAT, kPgmFormat);
        IO_page_hooks_set(nullptr);
        io_fixture::TearDown();
    }
    // Answers false for an absent tool and for a command that exits with a non-zero status; the
    // caller skips the test in both cases. In a pipeline the shell reports the status of the last
    // command.
    bool make_pgm(const std::string& command, const std::string& name) {
        if (!io_test::tool_available("pgmramp") || !io_test::tool_available("pnmtoplainpnm")) return false;
        return std::system((command + " > '" + name + "' 2>/dev/null").c_str()) == 0;
    }

    io_test::temp_dir dir_;
};

TEST_F(LoadCallbacks, PgmWrittenByNetpbmLoadsThroughTheCallbacks) {
    struct pgm_case {
        const char* command;
        int64_t depth;
    };
    const pgm_case cases[] = {
        {"pgmramp -lr 37 5", 8},
        {"pgmramp -diagonal 300 3", 8},  // rows cross the reader's 4096-byte window
        {"pgmramp -tb 9 4 | pamdepth 65535", 16},
    };
    for (const pgm_case& c : cases) {
        const std::string name = dir_.file("ramp.pgm");
        if (!make_pgm(c.command, name)) GTEST_SKIP() << "netpbm is not installed";
        int64_t width = 0, height = 0;
        const std::vector<int64_t> expected = plain_samples(name, &width, &height);
        ASSERT_EQ(static_cast<int64_t>(expected.size()), width * height) << c.command;

        // Declared inside the loop, so each case starts with an empty slot and its page is deleted
        // before the next case writes the same file name.
        loaded l;
        load_file(name, l);
        EXPECT_EQ(l.format, kPgmFormat) << c.command;
        ASSERT_EQ(l.status, 0) << c.command;
        ASSERT_NE(l.image, nullptr) << c.command;
        PXDIB* dib = sink_dib(l.image);
        ASSERT_EQ(dib->WidthGet(), width);
        ASSERT_EQ(dib->HeightGet(), height);
        EXPECT_EQ(dib->BitsPerPixelGetSum(), c.depth);
        for (int64_t y = 0; y < height; ++y) {
            const void* row = dib->RowPtrGet(y);
            for (int64_t x = 0; x < width; ++x) {
                const int64_t v =
                    c.depth == 8 ? static_cast<const uint8_t*>(row)[x] : static_cast<const uint16_t*>(row)[x];
                ASSERT_EQ(v, expected[static_cast<size_t>(y * width + x)]) << c.command << " " << x << "," << y;
            }
        }
        EXPECT_TRUE(records().empty());
    }
}

TEST_F(LoadCallbacks, TestFilterIsFoundByContentAndByExtension) {
    int32_t position = -1;
    uint32_t format = 0;
    EXPECT_EQ(fltrm_filter_detect_by_extension("scan.PGM", 0, &position, &format), 1);
    EXPECT_EQ(format, kPgmFormat);
    EXPECT_EQ(fltrm_filter_detect_by_extension("scan.pgm", 1, &position, &format), 0);  // it cannot write
    const char bytes[] = "P5\n2 1\n255\n\x10\x20";
    // One is taken off because sizeof counts the terminating zero of the literal: 11 header bytes
    // and 2 samples make 13.
    EXPECT_EQ(PX_fltr_detect_mem(bytes, sizeof(bytes) - 1, &format), 0);
    EXPECT_EQ(format, kPgmFormat);
    uint32_t pages = 0;
    IO_context_scope io;
    // The context has no file open. That works because pgm_pagecount ignores it and answers 1 for
    // every file.
    EXPECT_EQ(ORb_fltrm_PAGECOUNT_call(FLTRM_KIND_FORMAT, kPgmFormat, io.get(), &pages, nullptr), 0);
    EXPECT_EQ(pages, 1u);
}

TEST_F(LoadCallbacks, ReaderErrorsReachTheStackAndNoImageIsKept) {
    // The header promises 4 x 3 samples but only 6 bytes follow. Row 0 takes 1 to 4, row 1 finds
    // two of its four bytes, and pgm_read fails with the row number as first value. The page had
    // already been created by then, so load_file has to drop it.
    const std::string truncated = dir_.file("short.pgm");
    io_test::write_file(truncated, {'P', '5', '\n', '4', ' ', '3', '\n', '2', '5', '5', '\n', 1, 2, 3, 4, 5, 6});
    loaded l;
    load_file(truncated, l);
    EXPECT_EQ(l.format, kPgmFormat);
    EXPECT_EQ(l.image, nullptr);
    const auto r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, -2051);
    EXPECT_EQ(r[0].value1, 1);  // the second row is short
    EXPECT_EQ(r[0].text, "Can't read pixel data");
    EXPECT_EQ(l.status, -2051);

    // The record of the first load is still on the stack; without this, the check of the first
    // record below would see -2051 again.
    KR_error_clear();
    const std::string bad = dir_.file("bad.pgm");
    // The comment line is skipped, the width reads as 0 and the header check refuses it, so the
    // reader fails before it asks for a page.
    io_test::write_file(bad, {'P', '5', '\n', '#', 'x', '\n', '0', ' ', '3', '\n', '2', '5', '5', '\n'});
    loaded l2;
    load_file(bad, l2);
    ASSERT_FALSE(records().empty());
    EXPECT_EQ(records()[0].code, -2052);
}

// The zero answer asks the load to stop. Each call appends its two numbers, so the list also shows
// how often the callback was reached.
int32_t stop_at_once(void* user, int64_t row, int64_t count) {
    static_cast<std::vector<int64_t>*>(user)->insert(static_cast<std::vector<int64_t>*>(user)->end(), {row, count});
    return 0;
}

TEST_F(LoadCallbacks, StatusCallbackStopsTheLoad) {
    const std::string name = dir_.file("tiny.pgm");
    // All header tokens are split by single spaces, and the one after maxval 9 ends the header.
    // The next byte, 1, is already the first sample of a page 2 wide and 3 high.
    io_test::write_file(name, {'P', '5', ' ', '2', ' ', '3', ' ', '9', ' ', 1, 2, 3, 4, 5, 6});
    std::vector<int64_t> calls;
    loaded l;
    load_file(name, l, stop_at_once, &calls);
    EXPECT_EQ(calls, (std::vector<int64_t>{2, 3}));  // (height - row - 1, height) for row 0
    EXPECT_EQ(l.image, nullptr);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].code, -2113);
    EXPECT_EQ(records()[0].value1, 2);
    EXPECT_EQ(records()[0].value2, 3);
}

TEST_F(LoadCallbacks, WithoutTheImageModuleTheLoadFailsClearly) {
    // Takes back the hooks that SetUp installed, so page creation has nothing to call. pgm_read
    // returns right after the failed create, before any row is set, which keeps the stack at a
    // single record.
    IO_page_hooks_set(nullptr);
    const std::string name = dir_.file("tiny.pgm");
    io_test::write_file(name, {'P', '5', ' ', '1', ' ', '1', ' ', '9', ' ', 7});
    loaded l;
    load_file(name, l);
    EXPECT_EQ(l.image, nullptr);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].code, -200);
}

// ---- the callbacks on their own ----------------------------------------------------------------

class DefaultCallbacks : public io_test::io_fixture {
protected:
    // Here no filter runs: the test body plays the reader and calls the exchange functions on io_.
    // The record points at image_, which is where each created page shows up.
    void SetUp() override {
        io_fixture::SetUp();
        IO_page_hooks_set(&kSink);
        ORr_load_CB_data_init(&data_, &image_);
        IO_load_CB_data_attach(io_.get(), &data_);
    }
    // The record goes first because finishing it may still clear rows of the page in image_. The
    // page is deleted next, and the hooks are removed once nothing uses them.
    void TearDown() override {
        ORr_load_CB_data_done(&data_);
        sink_delete(image_);
        IO_page_hooks_set(nullptr);
        io_fixture::TearDown();
    }
    // Uses EXPECT because it returns a value, so it runs on after a failure and may return null;
    // callers test the result before using it. info can be deleted at once since the page holds
    // its own copy.
    sink_image* make(int64_t width, int64_t height, int32_t colorspace, int64_t channels, int64_t depth) {
        PXDIB* info = nullptr;
        EXPECT_EQ(DIB_info_create_equal_channels(&info, width, height, colorspace, channels, depth), 0);
        EXPECT_EQ(IO_DIB_create_ex(io_.get(), info), 0);
        DIB_info_delete(info);
        return static_cast<sink_image*>(image_);
    }

    IO_context_scope io_;
    load_CB_data data_{};
    void* image_ = nullptr;
};

TEST_F(DefaultCallbacks, PackedOneBitRowsBecomeRuns) {
    sink_image* s = make(12, 2, 2, 1, 1);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->dib->KindGet(), PX_DIB_KIND_RUNENDS);
    EXPECT_EQ(data_.runs_flag, 1);
    const uint8_t packed[2] = {0xF0, 0x30};  // 1111 0000 0011
    ASSERT_EQ(IO_raster_set(io_.get(), packed, 1, 2), 0);
    // A run-ends row is a list of 64-bit numbers and not packed bits, so pixels are read through
    // runs_pixel_value. The low four bits of the second byte lie past pixel 11 and play no part.
    const auto* runs = static_cast<const int64_t*>(s->dib->RowPtrGet(1));
    const int expected[12] = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1};
    for (int x = 0; x < 12; ++x) EXPECT_EQ(runs_pixel_value(runs, x), expected[x]) << x;
    EXPECT_EQ(IO_raster_set(io_.get(), packed, 1, 1), 0);  // too short for the width: not stored
    // Pixel 10 comes from the second byte, which the one-byte call did not supply. It still reads
    // 1, so the earlier row stands although the short call answered 0.
    EXPECT_EQ(runs_pixel_value(static_cast<const int64_t*>(s->dib->RowPtrGet(1)), 10), 1);
}

// Rows skip the image look-up while the slot holds the same image, but a status callback is
// outside code: after it gave the page a new raster, or freed the page, rows go to what the slot
// holds now and never to a freed raster (the sanitizer build sees a use after free).
struct status_action {
    // Points at the fixture's slot and not at the page, so the callback can empty the slot or see
    // which page it holds now.
    void** slot = nullptr;
    int64_t calls = 0;
    // Counted from 1, because calls is raised before the comparison: a value of 2 acts during the
    // second row.
    int64_t act_at = 0;
    bool free_page = false;
};

// Always answers 1 so that the load goes on; only the page under it changes. Apart from the chosen
// call it does nothing but count.
int32_t act_on_page(void* user, int64_t, int64_t) {
    auto* a = static_cast<status_action*>(user);
    if (++a->calls != a->act_at) return 1;
    auto* s = static_cast<sink_image*>(*a->slot);
    if (a->free_page) {
        sink_delete(s);
        *a->slot = nullptr;
        return 1;
    }
    PXDIB* fresh = nullptr;  // made before the old one goes, so never at its address
    EXPECT_EQ(DIB_info_copy(s->dib, &fresh), 0);
    fresh->RasterAlloc();
    DIB_info_delete(s->dib);
    s->dib = fresh;
    return 1;
}

TEST_F(DefaultCallbacks, RowsFollowThePageAStatusCallbackChanged) {
    for (const bool free_page : {false, true}) {
        PXDIB* info = nullptr;
        ASSERT_EQ(DIB_info_create_equal_channels(&info, 12, 3, 2, 1, 1), 0);
        ASSERT_EQ(IO_DIB_create_runends(io_.get(), info), 0);
        DIB_info_delete(info);
        ASSERT_NE(image_, nullptr);
        status_action action{&image_, 0, 2, free_page};
        data_.status_cb = act_on_page;
        data_.status_user = &action;
        // The first entry is the number of entries, itself included, which is why the check below
        // copies row[0] values from a stored row. The size passed with it is 6 entries, not 48
        // bytes.
        const int64_t runs[] = {6, 2, 5, 12, 12, 12};
        for (int64_t r = 0; r < 3; ++r) ASSERT_EQ(IO_raster_set(io_.get(), runs, r, 6), 0) << r;
        // Once the page is freed at the second call, row 2 is still accepted with 0 but no longer
        // reported, so the count stays at 2. With a replaced raster all three rows are reported.
        EXPECT_EQ(action.calls, free_page ? 2 : 3);
        if (free_page) {
            EXPECT_EQ(image_, nullptr);
            continue;
        }
        auto* s = static_cast<sink_image*>(image_);
        // Row 0 came over with the copy; rows 1 and 2 went to the new raster.
        for (int64_t r = 0; r < 3; ++r) {
            const auto* row = static_cast<const int64_t*>(s->dib->RowPtrGet(r));
            EXPECT_EQ(std::vector<int64_t>(row, row + row[0]), std::vector<int64_t>(runs, runs + 6)) << r;
        }
        // The next pass creates its page in the same slot, so the old one goes first. The callback
        // is dropped as well, because the action object it points to ends with this pass.
        sink_delete(image_);
        image_ = nullptr;
        data_.status_cb = nullptr;
    }
}

// A reader that hands every row over whole gets a raster left uncleared; a row it skips is cleared
// when a later row arrives, the bytes past a short row and the row's padding are cleared with it,
// and the rows that never arrive are cleared when the load's record is done: no stale byte stays.
// A status callback watching the load keeps the cleared raster.
TEST_F(DefaultCallbacks, UnclearedRasterKeepsNoStaleBytes) {
    PXDIB* info = nullptr;
    ASSERT_EQ(DIB_info_create_equal_channels(&info, 5, 4, 2, 1, 8), 0);  // 5 grey bytes a row, 8 stored
    ASSERT_EQ(IO_DIB_create_whole(io_.get(), info), 0);
    auto* s = static_cast<sink_image*>(image_);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->how, IO_PAGE_RASTER_UNCLEARED);
    const int64_t stride = DIBStd_raster_size_get(s->dib);
    ASSERT_GT(stride, 5);
    // Copies the full stride and not just the 5 pixels, so stale padding would show. The row
    // pointer is fetched again on each call, and the copy stays valid after the page changes.
    const auto row_of = [&](int64_t r) {
        const auto* p = static_cast<const uint8_t*>(s->dib->RowPtrGet(r));
        return std::vector<uint8_t>(p, p + stride);
    };
    const uint8_t a[5] = {1, 2, 3, 4, 5}, b[3] = {7, 8, 9};
    ASSERT_EQ(IO_raster_set(io_.get(), a, 0, 5), 0);
    ASSERT_EQ(IO_raster_set(io_.get(), b, 2, 3), 0);  // row 1 skipped, row 2 short
    // With a stride of 8 the wanted row is 1 2 3 4 5 0 0 0; for the short row 2 it becomes 7 8 9 0
    // 0 0 0 0.
    std::vector<uint8_t> want(static_cast<size_t>(stride), 0);
    std::copy(a, a + 5, want.begin());
    EXPECT_EQ(row_of(0), want);
    EXPECT_EQ(row_of(1), std::vector<uint8_t>(static_cast<size_t>(stride), 0));
    want.assign(static_cast<size_t>(stride), 0);
    std::copy(b, b + 3, want.begin());
    EXPECT_EQ(row_of(2), want);
    EXPECT_EQ(row_of(3), std::vector<uint8_t>(static_cast<size_t>(stride), 0xAB));  // not yet reached
    // No later row arrives to clear row 3, so this is the step that does it. It needs the page
    // still in the slot, hence the deletion only afterwards.
    ORr_load_CB_data_done(&data_);
    EXPECT_EQ(row_of(3), std::vector<uint8_t>(static_cast<size_t>(stride), 0));
    sink_delete(image_);
    image_ = nullptr;

    // Only its presence counts here: the raster mode is chosen when the page is created, so the
    // callback can be removed again straight after the create call.
    data_.status_cb = [](void*, int64_t, int64_t) { return int32_t{1}; };
    ASSERT_EQ(IO_DIB_create_whole(io_.get(), info), 0);
    data_.status_cb = nullptr;
    ASSERT_NE(image_, nullptr);
    EXPECT_EQ(static_cast<sink_image*>(image_)->how, IO_PAGE_RASTER);
    DIB_info_delete(info);
}

// A load that fails drops its page: the rows an uncleared raster never received are not cleared
// then, however large the page a few bytes of file declared.
TEST_F(DefaultCallbacks, FailedLoadLeavesItsDroppedPageUncleared) {
    PXDIB* info = nullptr;
    ASSERT_EQ(DIB_info_create_equal_channels(&info, 5, 4, 2, 1, 8), 0);
    ASSERT_EQ(IO_DIB_create_whole(io_.get(), info), 0);
    DIB_info_delete(info);
    auto* s = static_cast<sink_image*>(image_);
    ASSERT_NE(s, nullptr);
    const uint8_t a[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(IO_raster_set(io_.get(), a, 0, 5), 0);
    // A recorded error is what marks the load as failed, so it must be on the stack before the
    // record is done. Clearing the stack earlier would make this look like a finished load, and
    // rows 1 to 3 would be zeroed.
    KR_ERR(-2051, 1, 4);
    ORr_load_CB_data_done(&data_);
    KR_error_clear();
    const int64_t stride = DIBStd_raster_size_get(s->dib);
    for (int64_t r = 1; r < 4; ++r) {
        const auto* p = static_cast<const uint8_t*>(s->dib->RowPtrGet(r));
        EXPECT_TRUE(std::all_of(p, p + stride, [](uint8_t v) { return v == 0xAB; })) << "row " << r;
    }
}

TEST_F(DefaultCallbacks, RunEndsCreateRefusesDeeperImages) {
    PXDIB* info = nullptr;
    ASSERT_EQ(DIB_info_create_equal_channels(&info, 4, 4, 2, 1, 8), 0);
    // The return value is only a 1 for failure; the reason, -401, is on the error stack. The slot
    // stays null because the 8-bit depth is refused before a page is created.
    EXPECT_EQ(IO_DIB_create_runends(io_.get(), info), 1);
    EXPECT_EQ(records()[0].code, -401);
    EXPECT_EQ(image_, nullptr);
    DIB_info_delete(info);
}

TEST_F(DefaultCallbacks, PlanesBytePlanesAndGrayCode) {
    sink_image* s = make(3, 1, 1, 3, 8);
    ASSERT_NE(s, nullptr);
    const uint8_t red[3] = {10, 20, 30};
    // Sample x of plane k goes to byte x * 3 + k of the interleaved row, so plane 0 fills bytes 0,
    // 3 and 6.
    ASSERT_EQ(IO_raster_plane_set(io_.get(), red, 0, 3, 0), 0);
    const auto* row = static_cast<const uint8_t*>(s->dib->RowPtrGet(0));
    EXPECT_EQ(row[0], 10);
    EXPECT_EQ(row[3], 20);
    EXPECT_EQ(row[6], 30);
    EXPECT_EQ(IO_byte_plane_set(io_.get(), red, 0, 3, 0, 1), 1);  // 8-bit channels: not implemented
    EXPECT_EQ(records().back().code, -200);
    KR_error_clear();

    // Changing pages takes a fixed order: finish the record while its page exists, delete the
    // page, then start and attach a new record for the next one.
    ORr_load_CB_data_done(&data_);
    sink_delete(image_);
    ORr_load_CB_data_init(&data_, &image_);
    IO_load_CB_data_attach(io_.get(), &data_);
    s = make(2, 1, 2, 1, 16);
    const uint8_t high[2] = {0x12, 0x34};
    const uint8_t low[2] = {0x56, 0x78};
    // The last argument picks the half of the 16-bit sample: 1 for the high byte, 0 for the low
    // one. The second call must keep what the first wrote, so 0x12 and 0x56 combine to 0x1256.
    ASSERT_EQ(IO_byte_plane_set(io_.get(), high, 0, 2, 0, 1), 0);
    ASSERT_EQ(IO_byte_plane_set(io_.get(), low, 0, 2, 0, 0), 0);
    const auto* words = static_cast<const uint16_t*>(s->dib->RowPtrGet(0));
    EXPECT_EQ(words[0], 0x1256);
    EXPECT_EQ(words[1], 0x3478);

    ORr_load_CB_data_done(&data_);
    sink_delete(image_);
    ORr_load_CB_data_init(&data_, &image_);
    IO_load_CB_data_attach(io_.get(), &data_);
    // Four 1-bit channels (4 bits a pixel) are held a byte a sample: a plane's values go to
    // channel k, one byte each, like any other 8-bit page's.
    s = make(3, 1, 0x101, 4, 1);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->dib->StorageBitsGet(), 8);
    const uint8_t blue[3] = {1, 0, 1};
    // With four channels, plane 2 lands at bytes 2, 6 and 10. The values 1, 0, 1 leave ones at 2
    // and 10, and the bytes of the other planes must remain zero.
    ASSERT_EQ(IO_raster_plane_set(io_.get(), blue, 0, 3, 2), 0);
    row = static_cast<const uint8_t*>(s->dib->RowPtrGet(0));
    EXPECT_EQ(std::vector<uint8_t>(row, row + 12), (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}));

    ORr_load_CB_data_done(&data_);
    sink_delete(image_);
    ORr_load_CB_data_init(&data_, &image_);
    IO_load_CB_data_attach(io_.get(), &data_);
    s = make(2, 1, 2, 1, 8);
    const uint8_t gray[2] = {0x02, 0xF3};
    ASSERT_EQ(IO_raster_set(io_.get(), gray, 0, 2), 0);
    // Both samples have bit 1 set, so bit 0 is flipped and the other bits stand: 0x02 becomes 0x03
    // and 0xF3 becomes 0xF2.
    ASSERT_EQ(IO_raster_post_process(io_.get(), 0, 0, 1), 0);
    row = static_cast<const uint8_t*>(s->dib->RowPtrGet(0));
    EXPECT_EQ(row[0], 0x03);
    EXPECT_EQ(row[1], 0xF2);
}

TEST_F(DefaultCallbacks, AttributeTable) {
    sink_image* s = make(2, 2, 1, 3, 8);  // RGB: no palette
    ASSERT_NE(s, nullptr);
    struct attribute_case {
        int32_t number;
        int64_t value;
        int32_t answer;
        int64_t stored;  // INT64_MIN: nothing stored
    };
    // The answer and the storing are independent: number 10 is stored but answered with 0. Some
    // values are replaced on the way, as number 5 turns 9 and 0 into 1 but keeps 6, and number 21
    // turns 4 into -1.
    const attribute_case cases[] = {
        {5, 9, 1, 1},    {5, 0, 1, 1},  {5, 6, 1, 6},         {21, 4, 1, -1},        {2, 40, 1, 40},
        {10, 33, 0, 33}, {17, 1, 0, 1}, {7, 1, 0, INT64_MIN}, {23, 1, 0, INT64_MIN},
    };
    for (const attribute_case& c : cases) {
        s->attributes.clear();
        EXPECT_EQ(IO_attribute_set(io_.get(), c.number, c.value), c.answer) << c.number;
        if (c.stored == INT64_MIN) {
            EXPECT_TRUE(s->attributes.empty()) << c.number;
        } else {
            // Indexing the map adds a 0 when nothing was stored. No case expects 0, so an
            // attribute that never arrived still fails the comparison.
            EXPECT_EQ(s->attributes[c.number], c.stored) << c.number << " " << c.value;
        }
    }
}

// ---- exchange forwarding -------------------------------------------------------------------------

std::vector<std::string> g_tag_calls;
// Writes one line per call as user:tag:type:size:value, so order and arguments can be compared as
// text. It copies two bytes from value and so fits word tags only. The unusual return of 5 shows
// that the callback's answer reaches the caller.
int32_t load_tag(void* user, uint32_t tag, int32_t type, const void* value, int32_t size) {
    uint16_t v = 0;
    std::memcpy(&v, value, 2);
    g_tag_calls.push_back(std::string(static_cast<const char*>(user)) + ":" + std::to_string(tag) + ":" +
                          std::to_string(type) + ":" + std::to_string(size) + ":" + std::to_string(v));
    return 5;
}

TEST_F(DefaultCallbacks, TagsTilesAndMissingCallbacks) {
    // Tags: nothing installed is no effect; the context's and the instance's callbacks both hear.
    EXPECT_EQ(IO_tag_word_set(io_.get(), 296, 2), 0);
    EXPECT_EQ(IO_tag_set_exists(io_.get()), 0);
    io_->load_tag_cb = load_tag;
    io_->load_tag_user = const_cast<char*>("ctx");
    io_->inst_tag_set_cb = load_tag;
    io_->inst_tag_set_user = const_cast<char*>("inst");
    g_tag_calls.clear();
    EXPECT_EQ(IO_tag_word_set(io_.get(), 296, 2), 5);
    EXPECT_EQ(g_tag_calls, (std::vector<std::string>{"ctx:296:3:2:2", "inst:296:3:2:2"}));
    // Starts at 9, like tag and size at 1 below, so the checks prove that the getters write a zero
    // when no callback can answer, and do not just leave the variable alone.
    int32_t type = 9;
    uint8_t buffer[4];
    EXPECT_EQ(IO_tag_get(io_.get(), 296, &type, buffer, 4), 0);
    EXPECT_EQ(type, 0);
    uint32_t tag = 1;
    int32_t size = 1;
    EXPECT_EQ(IO_tag_user_get(io_.get(), &tag, &type, buffer, &size), 0);
    EXPECT_EQ(tag, 0u);

    // Attributes of a save without a callback: the resolution only.
    PXDIB* info = nullptr;
    ASSERT_EQ(DIB_info_create_equal_channels(&info, 100, 50, 1, 3, 8), 0);
    const PXResolution res{300, 1, 150, 1, 3};
    DIB_resolution_set(info, &res);
    io_->saved_info = info;  // released by the context's cleanup
    io_->attribute_get_cb = nullptr;
    PXResolution out{};
    EXPECT_EQ(IO_attribute_get(io_.get(), 4, &out), 1);
    EXPECT_EQ(out.x_numerator, 300);
    EXPECT_EQ(out.y_numerator, 150);
    EXPECT_EQ(IO_attribute_get(io_.get(), 5, &out), 0);

    // Tiles of a 100 x 50 image.
    ASSERT_EQ(IO_tile_grid_set(io_.get(), 1, 64, 64, 100, 50), 0);
    EXPECT_EQ(io_->tiles_across, 2u);
    EXPECT_EQ(io_->tiles_down, 1u);
    EXPECT_EQ(IO_tile_current_set(io_.get(), 0, 0, 0), 1);
    uint32_t column = 9, row = 9;
    // Steps along the row first: from (0, 0) to column 1, row 0. That was the last of the two
    // tiles, so the following call answers 0.
    EXPECT_EQ(IO_tile_next(io_.get(), &column, &row), 1);
    EXPECT_EQ(column, 1u);
    EXPECT_EQ(row, 0u);
    EXPECT_EQ(IO_tile_next(io_.get(), &column, &row), 0);
    // In mode 2 the two numbers are tile counts and the size follows: 100 / 3 gives a width of 33.
    // The 100 tiles asked for downwards are cut to the 50 rows there are, each 1 high.
    ASSERT_EQ(IO_tile_grid_set(io_.get(), 2, 3, 100, 100, 50), 0);
    EXPECT_EQ(io_->tiles_across, 3u);
    EXPECT_EQ(io_->tile_width, 33u);
    EXPECT_EQ(io_->tiles_down, 50u);
    EXPECT_EQ(io_->tile_height, 1u);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(IO_tile_next(io_.get(), &column, &row), 0);  // only in mode 1
    EXPECT_EQ(IO_tile_grid_set(io_.get(), 1, 0, 8, 100, 50), -600);
    EXPECT_EQ(IO_tile_grid_set(io_.get(), 3, 1, 1, 100, 50), -600);
    // A refused grid does not leave the earlier mode 2 in force.
    EXPECT_EQ(io_->tile_mode, 0u);
    // One record for stepping through tiles outside mode 1, and one for each of the two refused
    // grids.
    EXPECT_EQ(records().size(), 3u);

    // A vector page needs the library's own DIB create.
    KR_error_clear();
    io_->DIB_create_cb = nullptr;
    EXPECT_EQ(IO_vector_DIB_create_ex(io_.get(), info), 1);
    EXPECT_EQ(records()[0].code, -3425);
}

TEST_F(DefaultCallbacks, LoadOptionsAreCopied) {
    IO_load_options* options = nullptr;
    ASSERT_EQ(ORr_load_options_create(&options), 0);
    const int64_t stitch[3] = {1, 2, 3};
    ORr_load_options_stitch_info_set(options, stitch);
    ASSERT_EQ(IO_load_options_set(io_.get(), options), 0);
    // Deleted before the options are read back, so the values can only come from a copy the
    // context holds. What IO_load_options_get returns is a further copy that the caller deletes.
    ORr_load_options_delete(options);
    IO_load_options* copy = nullptr;
    ASSERT_EQ(IO_load_options_get(io_.get(), &copy), 0);
    ASSERT_NE(copy, nullptr);
    int64_t back[3] = {};
    EXPECT_EQ(ORr_load_options_stitch_info_get(copy, back), 0);
    EXPECT_EQ(back[2], 3);
    ORr_load_options_delete(copy);
    EXPECT_EQ(ORr_load_options_stitch_info_get(nullptr, back), -4880);
    EXPECT_EQ(IO_load_options_get(nullptr, &copy), -401);
}

}  // namespace

namespace {

// Answers the compression queries for DIB information only, as most filters do.
int32_t compressions_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    switch (query) {
        case FLTRM_Q_FORMAT_ID: return fltrm_answer_u32(3101, out, out_size);
        case FLTRM_Q_DIB_COMPRESSION_COUNT:
        case FLTRM_Q_DIB_COMPRESSIONS: {
            PXDIB* info = nullptr;
            void* image = nullptr;
            _Orr_fltrm_HDibI_from_params_get(params, query, &info, &image);
            // When the query is about an image, there is no DIB information and nothing is written
            // to out.
            if (!info) return 0;
            // 1-bit images: CCITT G4 and none; others: none.
            const bool bitonal = DIB_bit_depth_get(info) == 1;
            // For depths other than 1 the copy below starts at the second entry, so one array
            // serves both answers.
            const int32_t codes[2] = {FLTR_COMPRESSION_CCITT_G4, FLTR_COMPRESSION_NONE};
            const int32_t n = bitonal ? 2 : 1;
            if (query == FLTRM_Q_DIB_COMPRESSION_COUNT) {
                fltrm_answer_i32(n, out, out_size);
            } else {
                // Bounded by the room in out as well as by the number of codes: a caller with
                // space for one code gets 4 bytes, although the count query still answers 2 for a
                // bitonal DIB.
                std::memcpy(out, bitonal ? codes : codes + 1, static_cast<size_t>(std::min<int32_t>(out_size, 4 * n)));
            }
            _Orr_fltrm_HDibI_from_params_free(params, info, image);
            return 0;
        }
        case FLTRM_Q_SHORT_NAME:
        case FLTRM_Q_LONG_NAME:
        case FLTRM_Q_EXTENSIONS: return fltrm_answer_text("", out, out_size);
        case FLTRM_Q_CAPABILITIES:
        case FLTRM_Q_CTRL_SIZE: return fltrm_answer_u32(0, out, out_size);
        case FLTRM_Q_PRIORITY:
        case FLTRM_Q_DETECT_ON: return fltrm_answer_i32(0, out, out_size);
        default:
            if (query >= FLTRM_Q_DETECT_FN && query <= FLTRM_Q_METADUPDATE_FN) return 0;
            return fltrm_answer_unknown(query);
    }
}

TEST_F(DefaultCallbacks, ImageCompressionsFallBackToTheImagesDIB) {
    ASSERT_EQ(ORb_fltrm_filter_register(compressions_info), 0);
    sink_image* s = make(16, 4, 2, 1, 1);
    ASSERT_NE(s, nullptr);
    int32_t codes[4] = {};
    int32_t count = 0;
    // The filter does not know the query about images and records -1005. The library then asks
    // again with the DIB it gets from the page through the hooks, which succeeds, so the call
    // answers 0 with one record left behind.
    EXPECT_EQ(ORb_fltrm_image_compressions_get(s, FLTRM_KIND_FORMAT, 3101, codes, 4, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(codes[0], FLTR_COMPRESSION_CCITT_G4);
    EXPECT_EQ(records().size(), 1u);  // the filter's own answer to query 39
    EXPECT_EQ(records()[0].code, -1005);
    KR_error_clear();
    EXPECT_EQ(ORb_fltrm_image_compressions_get(nullptr, FLTRM_KIND_FORMAT, 3101, codes, 4, &count), -3220);
    EXPECT_EQ(ORb_fltrm_dib_compressions_get(s->dib, FLTRM_KIND_FORMAT, 3101, codes, 1, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ORb_fltrm_image_compressions_get(s, FLTRM_KIND_FORMAT, 2999, codes, 4, &count), -510);
    // The fixture takes back only the hooks, so the filter registered in this test has to be
    // removed here.
    ORb_fltrm_filter_unregister(FLTRM_KIND_FORMAT, 3101);
}

}  // namespace

namespace {

int32_t count_tags(void* user, uint32_t tag, int32_t, const void*, int32_t) {
    static_cast<std::vector<uint32_t>*>(user)->push_back(tag);
    return 0;
}

// Uses no fixture, so the test itself resets each callback it registers. The context is created
// after the registration and ends before it is withdrawn, and tags outlives both.
TEST(InstanceCallbacks, RegisteredCallbacksReachLaterContexts) {
    std::vector<uint32_t> tags;
    ASSERT_EQ(PX_load_tag_CB_register(count_tags, &tags), 0);
    {
        IO_context_scope io;
        EXPECT_EQ(IO_tag_set_exists(io.get()), 1);
        IO_tag_dword_set(io.get(), 256, 640);
        IO_tag_byte_set(io.get(), 262, 1);
    }
    EXPECT_EQ(tags, (std::vector<uint32_t>{256, 262}));
    ASSERT_EQ(PX_load_tag_CB_register(nullptr, nullptr), 0);

    int marker = 0;
    ASSERT_EQ(PX_fltr_ICC_callback_set(&marker, nullptr, nullptr, nullptr), 0);
    void* user = nullptr;
    // Starts as a non-null pointer so that the null check below proves the value was written. The
    // third result is not asked for, which the call allows with a null pointer.
    void* fourth = &marker;
    PX_ICC_found_fn found = nullptr;
    ASSERT_EQ(PX_fltr_ICC_callback_get(&user, &found, nullptr, &fourth), 0);
    EXPECT_EQ(user, &marker);
    EXPECT_EQ(fourth, nullptr);
    ASSERT_EQ(PX_fltr_ICC_callback_set(nullptr, nullptr, nullptr, nullptr), 0);

    PX_raster_plane_fn plane = nullptr;
    ASSERT_EQ(PX_fltr_raster_plane_callback_get(&plane, nullptr), 0);
    EXPECT_EQ(plane, ORr_load_raster_plane_set_CB);  // the default until replaced
}

}  // namespace
