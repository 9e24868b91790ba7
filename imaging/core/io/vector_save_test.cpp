// Vector pages on the load and save roads: a reader delivers a vector page (a drawing of the test
// vector filter), and a save to a raster format writes the filter's own rendering of it, read back
// by ImageMagick; the caller's page stays a vector page. Without a vector filter the save fails
// with the component error and writes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fltrm_manager.h"
#include "io_context.h"
#include "io_exchange.h"
#include "io_testing.h"
#include "load_roads.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/vector_page.h"
#include "model/vector_test_filter_testing.h"
#include "pnm_test_filter_testing.h"
#include "save_roads.h"

namespace {

using io_test::records;

constexpr uint32_t kDrawingFormat = 3150;

// A reader of "VDOC <width> <height> <seed>" files: each is one CAD vector page of the test vector
// filter's drawing.
int32_t detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return count >= 4 && std::memcmp(bytes, "VDOC", 4) == 0;
}

int32_t read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    char text[64] = {};
    IO_read(io, text, sizeof(text) - 1);
    long w = 0, h = 0;
    unsigned seed = 0;
    if (std::sscanf(text, "VDOC %ld %ld %u", &w, &h, &seed) != 3 || w <= 0 || h <= 0 || w > 4096 || h > 4096) {
        return KR_FAIL(-2052, 0, 0);
    }
    PXDIB* info = nullptr;
    if (DIB_info_create_equal_channels(&info, w, h, 1, 3, 8) != 0) return KR_error_check();
    IO_vector_DIB_create_ex(io, info);
    DIB_info_delete(info);
    if (KR_error_check() != 0) return KR_error_check();
    IO_vector_extra_data_set(io, vector_test::make(w, h, seed), 68);
    IO_attribute_set(io, 10, 68);  // the page's info type: a CAD drawing
    return KR_error_check();
}

int32_t info(uint32_t, int32_t query, void*, uint64_t, void* out, int32_t out_size) {
    switch (query) {
        case FLTRM_Q_FORMAT_ID: return fltrm_answer_u32(kDrawingFormat, out, out_size);
        case FLTRM_Q_SHORT_NAME: return fltrm_answer_text("TVDOC", out, out_size);
        case FLTRM_Q_LONG_NAME: return fltrm_answer_text("Test vector drawing", out, out_size);
        case FLTRM_Q_EXTENSIONS: return fltrm_answer_text("*.vdoc", out, out_size);
        case FLTRM_Q_CAPABILITIES: return fltrm_answer_u32(1, out, out_size);
        case FLTRM_Q_PRIORITY: return fltrm_answer_i32(800, out, out_size);
        case FLTRM_Q_DETECT_ON: return fltrm_answer_i32(1, out, out_size);
        case FLTRM_Q_DETECT_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(detect), out, out_size);
        case FLTRM_Q_READ_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(read), out, out_size);
        case FLTRM_Q_PAGECOUNT_FN:
            return fltrm_answer_fn(reinterpret_cast<void (*)()>(single_page_count), out, out_size);
        case FLTRM_Q_CTRL_SIZE: return fltrm_answer_u32(0, out, out_size);
        default:
            if (query >= FLTRM_Q_DETECT_FN && query <= FLTRM_Q_METADUPDATE_FN) return 0;
            return fltrm_answer_unknown(query);
    }
}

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

std::string rendering(const vector_test::drawing& d) {
    std::string rgb;
    for (int64_t y = 0; y < d.height; ++y) {
        for (int64_t x = 0; x < d.width; ++x) {
            uint8_t p[3];
            vector_test::pixel(d, x, y, p);
            rgb.append(reinterpret_cast<const char*>(p), 3);
        }
    }
    return rgb;
}

class VectorSave : public io_test::io_fixture {
protected:
    void SetUp() override {
        io_fixture::SetUp();
        IO_page_hooks_ensure();
        ASSERT_EQ(ORb_fltrm_filter_register(info), 0);
        magick_ = io_test::tool_available("convert");
    }
    void TearDown() override {
        ORb_fltrm_filter_unregister(FLTRM_KIND_FORMAT, kDrawingFormat);
        io_fixture::TearDown();
    }
    std::string drawing_file(int64_t w, int64_t h, uint32_t seed) {
        const std::string path = dir_.file("d" + std::to_string(seed) + ".vdoc");
        const std::string text =
            "VDOC " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(seed) + "\n";
        io_test::write_file(path, text.data(), text.size());
        return path;
    }

    pnm_test::registration pnm_{pnm_test::info, pnm_test::kFormat};
    io_test::temp_dir dir_;
    bool magick_ = false;
};

TEST_F(VectorSave, SavedAsARasterFormatWithTheFiltersPixels) {
    vector_test::registration<> filter;
    ASSERT_TRUE(filter.ok());
    HIORRA page = nullptr;
    ASSERT_EQ(iPX_load_file_param(0, drawing_file(13, 7, 5).c_str(), 1, &page, nullptr, nullptr), 0);
    ASSERT_EQ(iPX_image_is_CAD(page), 1);
    EXPECT_EQ(ORb_image_info_type_get(page), 68);
    auto* d = static_cast<vector_test::drawing*>(ORb_vector_data_get(page));
    ASSERT_NE(d, nullptr);

    const std::string out = dir_.file("out.ppm");
    ASSERT_EQ(iPX_save_file(page, out.c_str(), 0, nullptr, 1, 1), 0);
    if (magick_) {
        EXPECT_EQ(capture("identify -format '%w %h' '" + out + "'"), "13 7");
        EXPECT_EQ(capture("convert '" + out + "' -depth 8 rgb:-"), rendering(*d));
    }
    // The handle and memory roads rasterise the same way.
    std::vector<uint8_t> block(4096);
    int64_t size = 0;
    ASSERT_EQ(iPX_save_mem(page, block.data(), 0, static_cast<int64_t>(block.size()), 1, 1, pnm_test::kFormat, &size,
                           nullptr),
              0);
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + size), io_test::read_file(out));
    // The caller's page is still the vector page with its drawing.
    EXPECT_EQ(iPX_image_is_vector(page), 1);
    EXPECT_EQ(ORb_vector_data_get(page), d);
    EXPECT_TRUE(page_dib(page)->IsEmpty());
    iPX_image_delete(page);
}

TEST_F(VectorSave, WithoutAVectorFilterTheSaveFailsAndWritesNothing) {
    static vector_test::drawing drawing{6, 4, 1};  // nothing could release it
    PXDIB* description = nullptr;
    ASSERT_EQ(DIB_info_create_equal_channels(&description, 6, 4, 1, 3, 8), 0);
    HIORRA page = nullptr;
    ASSERT_EQ(ORb_vector_page_create(description, &page), 0);
    DIB_info_delete(description);
    ORb_vector_data_set(page, &drawing);
    ORb_image_info_type_set(page, 68);
    const std::string out = dir_.file("none.ppm");
    EXPECT_GT(iPX_save_file(page, out.c_str(), 0, nullptr, 1, 1), 0);
    ASSERT_FALSE(records().empty());
    EXPECT_EQ(records()[0].code, -510);
    EXPECT_FALSE(std::filesystem::exists(out));
    KR_error_clear();
    // A vector page of no document kind is handed to the writer as it is, which cannot take rows.
    ORb_image_info_type_set(page, 0);
    EXPECT_GT(iPX_save_file(page, out.c_str(), 0, nullptr, 1, 1), 0);
    EXPECT_EQ(records()[0].code, -3425);
    EXPECT_FALSE(std::filesystem::exists(out));
    ORb_vect_extra_data_remove(page, 0);
    iPX_image_delete(page);
}

}  // namespace
