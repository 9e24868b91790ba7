/*
 * Drives the process-wide source registry with two small fakes, from registration through
 * detection, opening and frame walking to close and unregistering. A test_source accepts data by
 * its tag and hands out test_instance objects whose answers are simple arithmetic on the frame
 * number, so each expected value can be worked out by hand. The tests share the registry and the
 * thread's error stack. They therefore unregister their sources, which are locals of the test,
 * before returning, and check failures through both the return value and the recorded code.
 */
#include "mult_sources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "io_context.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"

namespace {

// A source of a made-up animation: data starting with its tag; frame i lasts 10 * (i + 1) units
// and is an i+1 by 1 grey image.
class test_instance final : public CPXMultInstance {
public:
    explicit test_instance(int32_t id) : id_(id) {}
    int32_t format_id() override { return id_; }
    int64_t frame_count() override { return 3; }
    // The sum of the three frame durations: 10 + 20 + 30.
    int64_t duration() override { return 60; }
    int32_t has_video() override { return 1; }
    HIORRA frame_image(int64_t frame) override {
        // The error is recorded before the throw because the thrown value carries no information;
        // the test reads the -401 back after the core has caught the exception.
        if (frame < 0 || frame >= 3) {
            KR_ERR(-401, frame, 0);
            throw 1;
        }
        HIORRA image = nullptr;
        // The width identifies the frame: frame 2 comes back 3 pixels wide, which the walk below
        // checks.
        ORb_image_create_from_DIB(DIB_object_create(frame + 1, 1, PXColorSpace(PX_CS_GY), PXChannelDepths(1, 8)),
                                  &image);
        return image;
    }
    int64_t frame_duration(int64_t frame) override { return 10 * (frame + 1); }
    // The limits are the running sums of the durations: times below 10 fall in frame 0, 10 to 29
    // in frame 1, and 30 onwards in frame 2, even past the end at 60.
    int64_t frame_at_time(int64_t time) override { return time < 10 ? 0 : time < 30 ? 1 : 2; }
    int32_t has_audio() override { return 0; }
    int32_t audio_format_get(void*, void*, void*) override { return 0; }
    int32_t audio_format_set(int64_t, int64_t, int64_t) override { return 0; }
    int32_t audio_read(void*, int64_t*) override { return 0; }
    int32_t audio_seek(int64_t) override { return 0; }
    int32_t info_set(int32_t, const void* value, int64_t* size) override {
        // Copies as many bytes as the caller names, so *size must not exceed the 4 bytes of loop_.
        // The test expects a size of 8 to be refused.
        std::memcpy(&loop_, value, static_cast<std::size_t>(*size));
        return 0;
    }
    int32_t info_get(int32_t, void* buffer, int64_t* size) override {
        std::memcpy(buffer, &loop_, sizeof loop_);
        *size = sizeof loop_;
        return 0;
    }
    int64_t info_size(int32_t) override { return sizeof loop_; }
    int32_t frame_info_set(int64_t, int32_t, const void*, int64_t*) override { return 0; }
    int32_t frame_info_get(int64_t frame, int32_t, void* buffer, int64_t* size) override {
        std::memcpy(buffer, &frame, sizeof frame);
        *size = sizeof frame;
        return 0;
    }
    int64_t frame_info_size(int64_t, int32_t) override { return 8; }
    ~test_instance() = default;

private:
    int32_t id_;
    int32_t loop_ = 0;
};

class test_source final : public CPXMultSource {
public:
    test_source(int32_t id, const char* tag) : id_(id), tag_(tag) {}
    int32_t detect(IO_context* io) override {
        char head[8] = {};
        const int64_t want = static_cast<int64_t>(std::strlen(tag_));
        // The size is compared first so that memcmp does not read past a block shorter than the
        // tag.
        if (io->mem_base) return io->mem_size >= want && std::memcmp(io->mem_base, tag_, want) == 0;
        // A named file is judged by its name alone, which lets the tests use paths that need not
        // exist.
        return io->file_name && std::strstr(io->file_name, tag_) != nullptr && head[0] == 0;
    }
    int32_t format_id() override { return id_; }
    CPXMultInstance* open(IO_context*) override {
        ++opened;
        return new test_instance(id_);
    }
    void close(CPXMultInstance* instance) override {
        ++closed;
        // The cast is required: the base class has a protected, non-virtual destructor, so
        // deleting through CPXMultInstance would not compile.
        delete static_cast<test_instance*>(instance);
    }
    int opened = 0, closed = 0;

private:
    int32_t id_;
    // Not copied, so the string must outlive the source; the tests pass literals.
    const char* tag_;
};

// Answers 0 when the error count is zero, whatever the lookup left in code.
int64_t first_code() {
    int64_t code = 0;
    KR_err_error_get(0, 0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, 0);
    return KR_error_check() ? code : 0;
}

TEST(MultSources, RegisterOpenWalkAndClose) {
    // Both sources carry the same tag, so both accept the same data and only the registry's choice
    // between them is under test.
    test_source gif(14, "GIFANIM"), other(300, "GIFANIM");
    KR_error_clear();
    ASSERT_EQ(ORb_mult_source_register(&other), 0);
    ASSERT_EQ(ORb_mult_source_register(&gif), 0);
    // A second source with the same id is refused.
    test_source twin(14, "x");
    // The clash is on the id alone; the tag "x" differs from the first source's.
    EXPECT_EQ(ORb_mult_source_register(&twin), -1);
    EXPECT_EQ(first_code(), -401);

    // A .gif name goes only to the GIF source although the other one, registered first, accepts it.
    uint32_t format = 0;
    KR_error_clear();
    EXPECT_EQ(iPX_mult_detect_file_format("/nowhere/GIFANIM.gif", 0, &format), 0);
    EXPECT_EQ(format, 14u);
    // With an extension that favours neither source, the first one registered (300) wins.
    EXPECT_EQ(iPX_mult_detect_file_format("/nowhere/GIFANIM.anim", 0, &format), 0);
    EXPECT_EQ(format, 300u);

    const char data[] = "GIFANIM and some frames";
    PXMultHandle* h = nullptr;
    ASSERT_EQ(PX_mult_open_mem_format(data, sizeof data, 14, &h), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(gif.opened, 1);
    int64_t frames = 0, total = 0;
    EXPECT_EQ(PX_mult_duration_get(h, &frames, &total), 0);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(total, 60);
    int32_t valid = 0;
    // The walk depends on the handle's own current frame, which starts at 0. The third advance
    // still succeeds and leaves it at 3, one past the last frame, so the validity check after the
    // loop gives 0.
    for (int64_t f = 0; f < 3; ++f) {
        EXPECT_EQ(PX_mult_current_frame_is_valid(h, &valid), 0);
        EXPECT_EQ(valid, 1);
        int64_t d = 0;
        EXPECT_EQ(PX_mult_current_frame_duration_get(h, &d), 0);
        EXPECT_EQ(d, 10 * (f + 1));
        HIORRA image = nullptr;
        EXPECT_EQ(PX_mult_current_frame_image_get(h, &image), 0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(page_dib(image)->WidthGet(), f + 1);
        iPX_image_delete(image);
        EXPECT_EQ(PX_mult_current_frame_advance(h), 0);
    }
    EXPECT_EQ(PX_mult_current_frame_is_valid(h, &valid), 0);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(PX_mult_current_frame_seek_time(h, 15), 0);
    int64_t frame = -1;
    EXPECT_EQ(PX_mult_frame_num_from_time_get(h, 15, &frame), 0);
    EXPECT_EQ(frame, 1);
    // A source's failure (its exception) becomes the call's error count.
    HIORRA none = nullptr;
    // Frames run from 0 to 2, so 7 makes the instance record one error, hence the count of 1.
    EXPECT_EQ(PX_mult_frame_image_get(h, 7, &none), 1);
    EXPECT_EQ(first_code(), -401);

    // Properties: the size must be the property's own.
    int32_t loop = 5;
    int64_t size = 0;
    // A null buffer asks for the size only: 4, the size of loop_. The call returns 0 although the
    // one before it failed.
    EXPECT_EQ(PX_mult_info_get(h, 1, nullptr, &size), 0);
    EXPECT_EQ(size, 4);
    EXPECT_NE(PX_mult_info_set(h, 1, &loop, 8), 0);
    EXPECT_EQ(first_code(), -401);
    EXPECT_EQ(PX_mult_info_set(h, 1, &loop, 4), 0);
    int32_t back = 0;
    EXPECT_EQ(PX_mult_info_get(h, 1, &back, &size), 0);
    EXPECT_EQ(back, 5);
    EXPECT_EQ(PX_mult_has_video(h, &valid), 0);
    EXPECT_EQ(valid, 1);
    // A missing output pointer counts as an error here, it is not skipped.
    EXPECT_NE(PX_mult_has_audio(h, nullptr), 0);

    EXPECT_EQ(PX_mult_close(h), 0);
    EXPECT_EQ(gif.closed, 1);
    // A closed handle is refused, never read through.
    EXPECT_NE(PX_mult_close(h), 0);
    EXPECT_EQ(first_code(), -3060);
    EXPECT_NE(PX_mult_current_frame_reset(h), 0);

    // After unregistering, nothing takes the data.
    EXPECT_EQ(ORb_mult_source_unregister(&gif), 0);
    EXPECT_EQ(ORb_mult_source_unregister(&other), 0);
    EXPECT_NE(PX_mult_open_mem(data, sizeof data, &h), 0);
    EXPECT_EQ(first_code(), -2010);
    // h still held the closed handle before this call, so the null shows that a failed open resets
    // the output.
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(ORb_mult_source_unregister(&gif), -1);
    // With the first source gone its id can be registered again.
    EXPECT_EQ(ORb_mult_source_register(&twin), 0);
    EXPECT_EQ(ORb_mult_source_unregister(&twin), 0);
    KR_error_clear();
}

}  // namespace

namespace {

// Since 105 is registered first, an answer of 111 can only come from a preference tied to the
// extension. The upper-case .MPEG row checks that case does not matter, and .mkv that other names
// fall back to registration order.
TEST(MultSources, VideoSourcesByExtension) {
    // Both accept anything named "clip"; registration order puts 105 first.
    test_source s105(105, "clip"), s111(111, "clip");
    ASSERT_EQ(ORb_mult_source_register(&s105), 0);
    ASSERT_EQ(ORb_mult_source_register(&s111), 0);
    struct Row {
        const char* name;
        uint32_t expected;
    };
    const Row rows[] = {
        {"/v/clip.avi", 111}, {"/v/clip.MPEG", 111}, {"/v/clip.mov", 105}, {"/v/clip.qt", 105}, {"/v/clip.mkv", 105},
    };
    for (const Row& r : rows) {
        uint32_t format = 0;
        KR_error_clear();
        EXPECT_EQ(iPX_mult_detect_file_format(r.name, 0, &format), 0);
        EXPECT_EQ(format, r.expected) << r.name;
    }
    EXPECT_EQ(ORb_mult_source_unregister(&s105), 0);
    EXPECT_EQ(ORb_mult_source_unregister(&s111), 0);
}

}  // namespace
