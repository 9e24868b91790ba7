// The frames and documents that go to outside components: JPEG 2000 frames to the filter of the
// component "JPEG2K" (format 100), encapsulated documents to that of "PDF" (format 56). The
// components are fakes that stand in the core's calls and record what they are handed: the
// component name, the format, the page, the controls' CALLER_ID and the bytes the stream gives.
// Without a component the reads fail with the component error and its text.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fragment_stream.h"
#include "med_testing.h"

namespace {

using namespace med;
using med_test::Bound;

using bytes = std::vector<uint8_t>;

// One record for each call that reaches a fake, in order of arrival. Fields that a call does not
// have keep a neutral value, such as page 0 for a page count.
struct call {
    std::string what;  // "attach NAME", "check NAME", "read", "header", "count"
    uint32_t format = 0;
    int32_t page = 0;
    // Stays -1 when the call came without a control block, or with one in which no CALLER_ID was
    // set.
    int64_t caller = -1;
    bytes stream;  // what the filter could read from where it was handed the stream
};

struct fakes {
    std::vector<call> calls;
    std::set<std::string> present;  // the components that are there
    // Control blocks created and not yet deleted. Membership also tells the fakes' own blocks from
    // other pointers before one is read or freed.
    std::set<void*> blocks;
    int64_t caller_in_block = -1;
};
// Global because the fakes replace plain function pointers and have no other way to reach their
// state. SetUp resets it for each test.
fakes g;

// Reads from the current position until nothing more comes, so the result shows both where the
// stream was placed and where it ends for the filter. The stream is used up afterwards.
bytes rest_of(IO_context* io) {
    bytes out;
    uint8_t b[256];
    for (int32_t n; (n = p_IO_read(io, b, sizeof b)) > 0;) out.insert(out.end(), b, b + n);
    return out;
}

// An absent component records -3702 here, while the tests expect -3700 as the sole error. The
// reader therefore has to replace this error with its own, not add to it.
int32_t fake_attach(const char* name) {
    g.calls.push_back({std::string("attach ") + name, 0, 0, -1, {}});
    if (g.present.count(name)) return 0;
    KR_err_record_set(__FILE__, __LINE__, -3702, 0, 0, 0, "no such component");
    return -3702;
}
// The result runs the other way round from the attach call: 1 means present here, while 0 means
// success there.
int32_t fake_check(const char* name) {
    g.calls.push_back({std::string("check ") + name, 0, 0, -1, {}});
    return g.present.count(name) ? 1 : 0;
}
int32_t fake_ctrl_create(int32_t, uint32_t format, void** out) {
    // Slot 0 holds the format and slot 1 the caller, which is -1 until CALLER_ID is set.
    auto* block = new int64_t[4]{static_cast<int64_t>(format), -1, 0, 0};
    g.blocks.insert(block);
    *out = block;
    return 0;
}
int32_t fake_ctrl_set(int32_t, uint32_t, const char* name, uint64_t value, uint32_t, void* block) {
    if (g.blocks.count(block) && std::strcmp(name, "CALLER_ID") == 0) static_cast<int64_t*>(block)[1] = value;
    return 0;
}
void fake_ctrl_delete(void* block) {
    // erase returns 0 for a block that is unknown or already deleted, so a second delete of the
    // same block frees nothing.
    if (g.blocks.erase(block)) delete[] static_cast<int64_t*>(block);
}
int64_t caller_of(void* block) { return g.blocks.count(block) ? static_cast<int64_t*>(block)[1] : -1; }

// The form without controls is recorded with caller -1 but under the same name, "read", as the
// form with controls.
int32_t fake_read(int32_t, uint32_t format, IO_context* io, int32_t page, int32_t, fltrm_file_state*) {
    g.calls.push_back({"read", format, page, -1, rest_of(io)});
    return 0;
}
int32_t fake_read_param(int32_t, uint32_t format, IO_context* io, int32_t page, int32_t, fltrm_file_state*,
                        void* controls) {
    g.calls.push_back({"read", format, page, caller_of(controls), rest_of(io)});
    return 0;
}
int32_t fake_header(int32_t, uint32_t format, IO_context* io, PXDIB**, int32_t* compression, int32_t page,
                    fltrm_file_state*, void* controls) {
    g.calls.push_back({"header", format, page, caller_of(controls), rest_of(io)});
    if (compression) *compression = 56;
    return 0;
}
int32_t fake_count(int32_t, uint32_t format, IO_context* io, uint32_t* pages, fltrm_file_state**, void* controls) {
    g.calls.push_back({"count", format, 0, caller_of(controls), rest_of(io)});
    if (pages) *pages = 7;
    return 0;
}

// Puts the fakes into the global function pointers for the length of one test and gives it an
// image record of 4 by 4 pixels, one 8-bit sample each.
class OutsideComponents : public Bound {
protected:
    void SetUp() override {
        // The base runs first, so the pointers saved next are the ones it leaves in place.
        Bound::SetUp();
        g = fakes{};
        // Filled by position: the order here must be the order of the fields in saved_, or
        // TearDown puts functions back into the wrong pointers.
        saved_ = {p_iPX_comm_comp_attach,          p_iPX_comm_comp_check,
                  p_ORb_fltrm_local_ctrl_create,   p_ORb_fltrm_local_ctrl_set,
                  p_ORb_fltrm_local_ctrl_delete,   p_ORb_fltrm_READ_call,
                  p_ORb_fltrm_READ_call_param,     p_ORb_fltrm_HEADERREAD_call_param,
                  p_ORb_fltrm_PAGECOUNT_call_param};
        p_iPX_comm_comp_attach = fake_attach;
        p_iPX_comm_comp_check = fake_check;
        p_ORb_fltrm_local_ctrl_create = fake_ctrl_create;
        p_ORb_fltrm_local_ctrl_set = fake_ctrl_set;
        p_ORb_fltrm_local_ctrl_delete = fake_ctrl_delete;
        p_ORb_fltrm_READ_call = fake_read;
        p_ORb_fltrm_READ_call_param = fake_read_param;
        p_ORb_fltrm_HEADERREAD_call_param = fake_header;
        p_ORb_fltrm_PAGECOUNT_call_param = fake_count;
        // The bytes in front give the value a position of 40. A reader that starts at 0 would
        // deliver 0xAA bytes, and position 0 stays free to mean that there is none.
        data_ = bytes(40, 0xAA);
        ds_ = DCM_DS_new();
        DCM_image_params_init(&record_);
        record_.samples_per_pixel = 1;
        record_.rows = record_.columns = 4;
        record_.bits_allocated = record_.bits_stored = 8;
    }
    void TearDown() override {
        p_iPX_comm_comp_attach = saved_.attach;
        p_iPX_comm_comp_check = saved_.check;
        p_ORb_fltrm_local_ctrl_create = saved_.create;
        p_ORb_fltrm_local_ctrl_set = saved_.set;
        p_ORb_fltrm_local_ctrl_delete = saved_.del;
        p_ORb_fltrm_READ_call = saved_.read;
        p_ORb_fltrm_READ_call_param = saved_.read_param;
        p_ORb_fltrm_HEADERREAD_call_param = saved_.header;
        p_ORb_fltrm_PAGECOUNT_call_param = saved_.count;
        if (ds_) DCM_DS_free(ds_);
        // Checked after the test body has ended, so a control block that was left behind on an
        // error path is found as well.
        EXPECT_TRUE(g.blocks.empty()) << "a control block was not deleted";
        Bound::TearDown();
    }
    // The stream: 40 bytes of 0xAA, then the pixel data value.
    IO_context* stream(const bytes& value) {
        // Taken before the value is appended, so it points at the value's first byte.
        record_.pixel_position = static_cast<int64_t>(data_.size());
        data_.insert(data_.end(), value.begin(), value.end());
        // The context is given the vector's own memory, so data_ must not grow while the context
        // is in use. Another call of stream sets it anew.
        IO_mem_IO_set(io_.get(), data_.data(), static_cast<int64_t>(data_.size()), static_cast<int64_t>(data_.size()));
        return io_.get();
    }
    std::string first_text() {
        char text[512] = {};
        KR_err_record_get(0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof text);
        return text;
    }

    struct {
        decltype(p_iPX_comm_comp_attach) attach;
        decltype(p_iPX_comm_comp_check) check;
        decltype(p_ORb_fltrm_local_ctrl_create) create;
        decltype(p_ORb_fltrm_local_ctrl_set) set;
        decltype(p_ORb_fltrm_local_ctrl_delete) del;
        decltype(p_ORb_fltrm_READ_call) read;
        decltype(p_ORb_fltrm_READ_call_param) read_param;
        decltype(p_ORb_fltrm_HEADERREAD_call_param) header;
        decltype(p_ORb_fltrm_PAGECOUNT_call_param) count;
    } saved_{};
    bytes data_;
    IO_context_scope io_;
    DCM_DS* ds_ = nullptr;
    dcm_image_params record_{};
};

// Writes the item in little endian whatever the host: the value {1, 2, 3, 4} becomes FE FF 00 E0,
// 04 00 00 00, 01 02 03 04. Nothing is padded, so callers pass values of even length.
void put_item(bytes& b, const bytes& value, uint16_t element = 0xE000) {
    const uint32_t n = static_cast<uint32_t>(value.size());
    b.insert(b.end(),
             {0xFE, 0xFF, static_cast<uint8_t>(element), static_cast<uint8_t>(element >> 8), static_cast<uint8_t>(n),
              static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)});
    b.insert(b.end(), value.begin(), value.end());
}

// Two frames behind an empty table: frame 2 in two fragments.
bytes two_frames() {
    bytes v;
    put_item(v, {});
    put_item(v, {1, 2, 3, 4});
    put_item(v, {5, 6, 7, 8});
    // The sequence delimiter (FFFE,E0DD) with length 0 ends the fragments.
    v.insert(v.end(), {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0});
    return v;
}

TEST_F(OutsideComponents, Jpeg2000FramesGoToTheComponentsFilter) {
    g.present = {"JPEG2K"};
    // Page 1 of an offset table {0, 22}: frame 1 is its two fragments, read as one stream.
    bytes v;
    // Offsets count from the first item after the table. The first frame takes 8 + 4 and 8 + 2
    // bytes, 22 in all, so the second begins at 22.
    put_item(v, {0, 0, 0, 0, 22, 0, 0, 0});
    put_item(v, {1, 2, 3, 4});
    put_item(v, {5, 6});
    put_item(v, {9, 9});
    v.insert(v.end(), {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0});
    IO_context* io = stream(v);
    EXPECT_EQ(DCM_read_encapsulated(io, ds_, 0, &kDcmControlDefaults, &record_, nullptr, 1, DCM_CODEC_JPEG2000), 0);
    ASSERT_EQ(g.calls.size(), 2u);
    EXPECT_EQ(g.calls[0].what, "attach JPEG2K");
    EXPECT_EQ(g.calls[1].what, "read");
    EXPECT_EQ(g.calls[1].format, 100u);
    EXPECT_EQ(g.calls[1].page, 1);
    // The two fragments are joined without the item header between them, and the next frame's
    // bytes do not follow.
    EXPECT_EQ(g.calls[1].stream, (bytes{1, 2, 3, 4, 5, 6}));
    // Page 2, one fragment: the filter's stream ends with it.
    g.calls.clear();
    // The same context is used again after the filter has read from it, so the reader has to go
    // back to the recorded position by itself.
    EXPECT_EQ(DCM_read_encapsulated(io, ds_, 0, &kDcmControlDefaults, &record_, nullptr, 2, DCM_CODEC_JPEG2000), 0);
    ASSERT_EQ(g.calls.size(), 2u);
    EXPECT_EQ(g.calls[1].stream, (bytes{9, 9}));
}

TEST_F(OutsideComponents, Jpeg2000WithoutItsComponentIsTheComponentError) {
    IO_context* io = stream(two_frames());
    EXPECT_NE(DCM_read_encapsulated(io, ds_, 0, &kDcmControlDefaults, &record_, nullptr, 1, DCM_CODEC_JPEG2000), 0);
    EXPECT_EQ(med_test::error_codes(), std::vector<int64_t>{-3700});
    EXPECT_EQ(first_text(), "JPEG2K component is required to decode this image");
    ASSERT_EQ(g.calls.size(), 1u) << "nothing is read";
}

TEST_F(OutsideComponents, DocumentsGoToThePdfFilterWithTheDicomCaller) {
    g.present = {"PDF"};
    IO_context* io = stream({'%', 'P', 'D', 'F', '-', '1'});
    record_.document_position = record_.pixel_position;
    PXDIB* info = nullptr;
    int32_t compression = 0;
    EXPECT_EQ(DCM_read_document_header(io, &info, &record_, 2, &compression), 0);
    EXPECT_EQ(compression, 56);
    EXPECT_EQ(DCM_read_document(io, ds_, 0, &record_, 2), 0);
    uint32_t pages = 0;
    EXPECT_EQ(DCM_read_document_page_count(io, &record_, &pages), 0);
    EXPECT_EQ(pages, 7u);
    std::vector<std::string> done;
    for (const call& c : g.calls) {
        // Checks for the component's presence are left out, so the test does not fix how often or
        // when they are made.
        if (c.what.rfind("check", 0) == 0) continue;
        done.push_back(c.what);
        EXPECT_EQ(c.format, 56u);
        EXPECT_EQ(c.caller, 48);
        // Each call reads the stream to its end, so finding the whole document again shows that
        // every entry point places the stream itself.
        EXPECT_EQ(c.stream, (bytes{'%', 'P', 'D', 'F', '-', '1'})) << c.what;
        if (c.what != "count") {
            EXPECT_EQ(c.page, 2);
        }
    }
    EXPECT_EQ(done, (std::vector<std::string>{"header", "read", "count"}));
}

TEST_F(OutsideComponents, DocumentsWithoutTheComponentOrAPositionFail) {
    IO_context* io = stream({'%', 'P', 'D', 'F'});
    record_.document_position = record_.pixel_position;
    uint32_t pages = 0;
    for (int which = 0; which < 2; ++which) {
        // Without this the second round would also find the first round's error in the list.
        KR_error_clear();
        EXPECT_NE(
            which ? DCM_read_document_page_count(io, &record_, &pages) : DCM_read_document(io, ds_, 0, &record_, 1), 0);
        EXPECT_EQ(med_test::error_codes(), std::vector<int64_t>{-3700});
        EXPECT_EQ(first_text(), "PDF component is required to decode this image");
    }
    // With the component present, the missing position is the one thing left that can fail.
    g.present = {"PDF"};
    KR_error_clear();
    record_.document_position = 0;
    EXPECT_NE(DCM_read_document(io, ds_, 0, &record_, 1), 0);
    EXPECT_EQ(med_test::error_codes(), std::vector<int64_t>{-2006});
    EXPECT_EQ(first_text(), "PDF storage file position not found.");
    // Covers all calls of the test: neither the missing component nor the missing position lets a
    // read through.
    for (const call& c : g.calls) EXPECT_NE(c.what, "read");
}

}  // namespace
