// Helpers of the DICOM component's tests: the component's objects bound to the core's own
// functions in this process (every name the core's table has; the others stay null), the error
// records of the calling thread; files and commands through the library's test helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dataset.h"
#include "med_component.h"
#include "med_core.h"
#include "io/io_context.h"
#include "med_inprocess.h"
#include "model/page_attributes.h"
#include "model/px_page.h"
#include "runtime/comm_manager.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "runtime/settings.h"
#include "tagutils.h"

namespace med_test {

// The codes on the calling thread's error stack, oldest first.
inline std::vector<int64_t> error_codes() {
    std::vector<int64_t> codes;
    for (int32_t n = 0; n < KR_err_count_get(); ++n) {
        int64_t code = 0, v1 = 0, v2 = 0;
        int32_t line = 0, level = 0;
        char file[256], text[512];
        if (KR_err_record_get(static_cast<uint32_t>(n), file, sizeof(file), &line, &code, &level, &v1, &v2, text,
                              sizeof(text)) == 1 &&
            level == 0)
            codes.push_back(code);
    }
    return codes;
}
inline bool recorded(int64_t code) {
    for (int64_t c : error_codes())
        if (c == code) return true;
    return false;
}

using pxcore_testing::output_of;
using pxcore_testing::temp_dir;

// The core bound before every test, the error stack cleared around it.
class Bound : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bind_core(); }
    void SetUp() override { KR_error_clear(); }
    void TearDown() override { KR_error_clear(); }
};

// An image made for a test (or taken over), deleted with it.
struct image_ref {
    HIORRA h = nullptr;
    image_ref(int64_t width, int64_t height, int32_t bits, int32_t compression) {
        EXPECT_EQ(iPX_image_create_DIB_ex(width, height, bits, compression, nullptr, 0, &h), 0);
    }
    explicit image_ref(HIORRA image) : h(image) {}
    image_ref(const image_ref&) = delete;
    image_ref& operator=(const image_ref&) = delete;
    ~image_ref() {
        if (h) iPX_image_delete(h);
    }
};

inline med::DCM_DS* data_set_of(HIORRA image) {
    return ORb_image_info_type_get(image) == 48 ? static_cast<med::DCM_DS*>(ORb_image_info_get(image)) : nullptr;
}

// A memory context over a copy of data (the context reads and writes it); with a capacity, an
// empty buffer of that size to write into.
class MemStream {
public:
    explicit MemStream(std::vector<uint8_t> data = {}, int64_t capacity = 0) : data_(std::move(data)) {
        if (capacity > static_cast<int64_t>(data_.size())) data_.resize(static_cast<std::size_t>(capacity));
        length_ = capacity ? 0 : static_cast<int64_t>(data_.size());
        IO_mem_IO_set(io_.get(), data_.data(), static_cast<int64_t>(data_.size()), length_);
    }
    IO_context* io() { return io_.get(); }
    std::vector<uint8_t> written() { return std::vector<uint8_t>(data_.begin(), data_.begin() + io_->mem_high); }

private:
    std::vector<uint8_t> data_;
    int64_t length_ = 0;
    IO_context_scope io_;
};

// Bound, with the settings hooks installed as the component's init installs them and the user
// tag store made for every test.
class Hooked : public Bound {
protected:
    static void SetUpTestSuite() {
        Bound::SetUpTestSuite();
        ORb_settings_hook_func_set(12, reinterpret_cast<settings_hook_fn>(med::MED_exthook_info_dup));
        ORb_settings_hook_func_set(13, reinterpret_cast<settings_hook_fn>(med::MED_exthook_image_event));
        ORb_settings_hook_func_set(18, reinterpret_cast<settings_hook_fn>(med::MED_exthook_info_delete));
        ORb_settings_hook_func_set(19, reinterpret_cast<settings_hook_fn>(med::MED_exthook_dcm_params_get));
    }
    void SetUp() override {
        Bound::SetUp();
        ASSERT_EQ(med::dcm_tag_utils_init(), 1);
    }
    void TearDown() override {
        med::dcm_tag_utils_done();
        Bound::TearDown();
    }
    static void TearDownTestSuite() {
        for (int32_t hook : {12, 13, 18, 19}) ORb_settings_hook_func_set(hook, nullptr);
    }
};

}  // namespace med_test
