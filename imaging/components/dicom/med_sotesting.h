// Helpers of the DICOM component's tests through the finished library: the entry points every such
// test reaches by exported name, calls by name with an argument record, the error records (their
// codes and texts), and a fixture that deletes the images a test made or loaded.
#pragma once

#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/shared_library_testing.h"

#define PX_GET(lib, name) decltype(&::name) name = (lib).get<decltype(::name)>(#name)

namespace med_sotest {

inline uint64_t arg(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The entry points every test of the component needs; a test's own api adds the ones it exercises.
struct api_base {
    pxcore_testing::shared_library lib;
    PX_GET(lib, PX_comm_comp_attach);
    PX_GET(lib, PX_comm_entry_request);
    PX_GET(lib, PX_comm_function_call);
    PX_GET(lib, PX_image_create_DIB_ex);
    PX_GET(lib, PX_image_delete);
    PX_GET(lib, PX_load_file);
    PX_GET(lib, PX_error_clear);
    PX_GET(lib, PX_err_count_get);
    PX_GET(lib, PX_err_record_get);

    int32_t call(const char* name, std::vector<uint64_t> args) {
        args.resize(args.size() + 4, 0xDEADDEADDEADDEADull);  // slots past the function's
        return PX_comm_function_call(name, args.data());
    }
    template <class F>
    F* direct(const std::string& name) {
        comm_direct_fn fn = nullptr;
        if (PX_comm_entry_request(name.c_str(), &fn) != 0) return nullptr;
        return reinterpret_cast<F*>(fn);
    }
    // A record of the error stack: its code, level and text.
    struct record {
        int64_t code = 0;
        int32_t level = 0;
        std::string text;
    };
    // Every record on the stack, oldest first.
    std::vector<record> records_on_stack() {
        std::vector<record> out;
        for (int32_t i = 0; i < PX_err_count_get(); ++i) {
            char text[512] = {};
            record r;
            PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &r.code, &r.level, nullptr, nullptr, text,
                              sizeof(text));
            r.text = text;
            out.push_back(std::move(r));
        }
        return out;
    }
    // Every record as "code/level text; ", for a failure's message.
    std::string texts() {
        std::string all;
        for (const record& r : records_on_stack())
            all += std::to_string(r.code) + "/" + std::to_string(r.level) + " " + r.text + "; ";
        return all;
    }
    // The text of the first record of the code (at any level), empty when there is none.
    std::string text_of(int64_t wanted) {
        for (const record& r : records_on_stack())
            if (r.code == wanted) return r.text;
        return {};
    }
    // The text of the first record of the code at the level; false when there is none.
    bool text_of(int64_t wanted, int32_t wanted_level, std::string* text) {
        for (const record& r : records_on_stack())
            if (r.code == wanted && r.level == wanted_level) {
                *text = r.text;
                return true;
            }
        return false;
    }
    // The codes of the records of one level (the errors by default), oldest first.
    std::vector<int64_t> codes(int32_t wanted_level = 0) {
        std::vector<int64_t> out;
        for (const record& r : records_on_stack())
            if (r.level == wanted_level) out.push_back(r.code);
        return out;
    }
    bool recorded(int64_t code) {
        for (int64_t c : codes())
            if (c == code) return true;
        return false;
    }
};

// A test of the library whose images (made or loaded) are deleted after it.
template <class Api>
class with_images : public ::testing::Test {
protected:
    void TearDown() override {
        for (HIORRA h : images) px.PX_image_delete(h);
        if (rows_stored) rows_as_stored_set(0);
    }
    // Rows as stored (the core's legacy pixel access) for this test. The switch is the process's, so
    // the test's end puts it back for the suites that run after it in the same process.
    void rows_as_stored() {
        rows_as_stored_set(1);
        rows_stored = true;
    }
    HIORRA made(int64_t w, int64_t h, int32_t bits) {
        HIORRA image = nullptr;
        EXPECT_EQ(px.PX_image_create_DIB_ex(w, h, bits, 503, nullptr, 0, &image), 0);
        images.push_back(image);
        return image;
    }
    HIORRA loaded(const std::string& path) {
        HIORRA image = nullptr;
        EXPECT_EQ(px.PX_load_file(path.c_str(), &image), 0) << path;
        images.push_back(image);
        return image;
    }
    Api px;
    std::vector<HIORRA> images;

private:
    void rows_as_stored_set(int32_t on) {
        auto* set = px.template direct<int32_t(const char*, int32_t, const void*, int32_t, const char*)>(
            "CORE.iPX_gctrl_item_set");
        if (set) set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &on, 4, nullptr);
    }
    bool rows_stored = false;
};

}  // namespace med_sotest
