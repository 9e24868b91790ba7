// The finished library's multi-page exports on a BMP file: a page saved into a new file through
// a multi-page image reads back in ImageMagick, the file opens again as a one-page file whose page
// loads with its size, names come back in UTF-8 and UTF-16, events arrive in order. The vector
// exports answer without a vector filter; with one from a component, a vector page saved as BMP
// is the filter's own rendering.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/shared_library_testing.h"

#include <pxcore/pxcore.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// decltype(::name) takes the pointer's type from the header declaration, so symbol and signature
// cannot drift apart. The local pointer hides the global function of the same name, and calls in
// the test body go through the looked-up symbol.
#define PX_GET(lib, name) auto* name = (lib).get<decltype(::name)>(#name)

// Returns what the command writes to standard output. Bytes are appended with their count, so zero
// bytes in raw pixel data survive. When the pipe cannot be opened the result is empty, which fails
// the comparisons with non-empty expected text.
std::string command_output(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
    ::pclose(p);
    return out;
}

// Holds flat triples of event, page and count. The callback is registered with a null data
// pointer, so the record has to be global; the id and data arguments are dropped.
std::vector<uint32_t> g_events;
void on_event(uint32_t, void*, uint32_t what, uint32_t page, uint32_t count) {
    g_events.insert(g_events.end(), {what, page, count});
}

// One MPI handle goes through the whole cycle: page set, file created, page saved, closed,
// reopened, page loaded, deleted. Each step relies on the one before it, hence the ASSERTs on the
// calls and EXPECTs on most values.
TEST(SharedLibraryMultiPage, BmpPagesThroughAMultiPageImage) {
    pxcore_testing::shared_library lib;
    ASSERT_NE(lib.handle, nullptr);
    PX_GET(lib, PX_image_create_DIB_ex);
    PX_GET(lib, PX_image_dimensions_get);
    PX_GET(lib, PX_DIB_row_set);
    PX_GET(lib, PX_mpi_create);
    PX_GET(lib, PX_mpi_delete);
    PX_GET(lib, PX_mpi_CB_set);
    PX_GET(lib, PX_mpi_page_set);
    PX_GET(lib, PX_mpi_page_get);
    PX_GET(lib, PX_mpi_file_open);
    PX_GET(lib, PX_mpi_close);
    PX_GET(lib, PX_mpi_info_get);
    PX_GET(lib, PX_mpi_info_get_W);
    PX_GET(lib, PX_mpf_page_save);
    PX_GET(lib, PX_mpf_page_load);
    PX_GET(lib, PX_mpf_page_count_get);
    PX_GET(lib, PX_mpf_info_get);
    ASSERT_TRUE(PX_mpi_create && PX_mpi_delete && PX_mpf_page_save && PX_mpi_info_get_W && PX_DIB_row_set);

    char folder[] = "/tmp/pxmpi.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/pages.bmp";
    constexpr int64_t w = 9, h = 4;
    HIORRA page = nullptr;
    ASSERT_EQ(PX_image_create_DIB_ex(w, h, 8, 503, nullptr, 0, &page), 0);  // grey
    std::string want;
    for (int64_t y = 0; y < h; ++y) {
        std::vector<uint8_t> row(w);
        // The cast wraps modulo 256: x = 8, y = 3 gives 200 + 180 = 380, stored as 124. Nine
        // one-byte pixels are not a multiple of the four bytes to which BMP pads its rows, so a
        // padding mistake would show in the comparison.
        for (int64_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(x * 25 + y * 60);
        want.append(row.begin(), row.end());
        ASSERT_EQ(PX_DIB_row_set(page, 0, y, w, row.data(), PX_PIXEL_FORMAT_UNPACKED), 0);
    }

    HMPI mpi = nullptr;
    ASSERT_EQ(PX_mpi_create(&mpi, 1), 0);
    ASSERT_EQ(PX_mpi_CB_set(mpi, nullptr, on_event, nullptr), 0);
    ASSERT_EQ(PX_mpi_page_set(mpi, 0, page), 0);              // the MPI's from now on
    ASSERT_EQ(PX_mpi_file_open(file.c_str(), mpi, 2, 2), 0);  // a new BMP file
    ASSERT_EQ(PX_mpf_page_save(mpi, 0, 1, 0, 0), 0);
    uint32_t count = 0, format = 0;
    ASSERT_EQ(PX_mpf_page_count_get(mpi, &count), 0);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(PX_mpf_info_get(mpi, &format), 0);
    EXPECT_EQ(format, 2u);
    // ImageMagick is optional: without a convert command the pixel comparison is skipped and the
    // rest of the test still runs.
    if (std::system("command -v convert >/dev/null 2>&1") == 0) {
        // The gray: output has no header, only samples row by row from the top, so it can be
        // compared byte for byte with the rows set above.
        EXPECT_EQ(command_output("convert '" + file + "' -depth 8 gray:- 2>/dev/null"), want);
    }
    // Closing ends the file's use but not the MPI's: the same handle opens the file again below.
    ASSERT_EQ(PX_mpi_close(mpi), 0);

    // Open it again for reading; the page loads into the MPI in place of the one it had.
    ASSERT_EQ(PX_mpi_file_open(file.c_str(), mpi, 0, 1), 0);
    ASSERT_EQ(PX_mpf_page_load(mpi, 0, 1), 0);
    HIORRA loaded = nullptr;
    ASSERT_EQ(PX_mpi_page_get(mpi, 0, &loaded), 0);
    ASSERT_NE(loaded, nullptr);
    // Only the handle values are compared. The first page was replaced by the load, so its handle
    // must not be used for anything else from here on.
    EXPECT_NE(loaded, page);
    int64_t lw = 0, lh = 0, bits = 0;
    ASSERT_EQ(PX_image_dimensions_get(loaded, &lw, &lh, &bits), 0);
    EXPECT_EQ(lw, w);
    EXPECT_EQ(lh, h);
    char name[300] = {};
    ASSERT_EQ(PX_mpi_info_get(mpi, PX_MPI_INFO_FILE_NAME, name, sizeof(name)), 0);
    EXPECT_EQ(name, file);
    uint64_t wide_size = 0;
    ASSERT_EQ(PX_mpi_info_get_W(mpi, PX_MPI_INFO_FILE_NAME_SIZE, &wide_size, 8), 0);
    // The size is in bytes and counts the terminator. The path has 17 characters for the folder
    // and 10 for "/pages.bmp", so 27 + 1 units of 2 bytes make 56.
    EXPECT_EQ(wide_size, (file.size() + 1) * 2);
    std::vector<char16_t> wide(file.size() + 1);
    ASSERT_EQ(PX_mpi_info_get_W(mpi, PX_MPI_INFO_FILE_NAME, wide.data(), wide_size), 0);
    // The path is plain ASCII, so widening each char gives the same text as a UTF-8 to UTF-16
    // conversion.
    EXPECT_EQ(std::u16string(wide.data()), std::u16string(file.begin(), file.end()));
    // The deletion itself reports the last three triples, so it has to come before the events are
    // compared. The load reports 7, 0, 1, just as the page set does.
    ASSERT_EQ(PX_mpi_delete(mpi), 0);
    // Registered, page set, opened, saved, closed, opened, loaded; deletion: closed twice, deleted.
    EXPECT_EQ(g_events, (std::vector<uint32_t>{4, 0, 0, 7, 0, 1, 2, 0, 0, 257, 0, 1, 3, 0, 0,
                                               2, 0, 0, 7, 0, 1, 3, 0, 0, 3,   0, 0, 1, 0, 0}));
    // rmdir removes only an empty folder, so the file goes first.
    std::remove(file.c_str());
    ::rmdir(folder);
}

// A vector page made from a raster's info answers as vector but not PDF, and asking for its data
// or its rendering succeeds with a null result.
TEST(SharedLibraryMultiPage, VectorExportsWithoutAVectorFilter) {
    pxcore_testing::shared_library lib;
    ASSERT_NE(lib.handle, nullptr);
    PX_GET(lib, PX_image_create_DIB_ex);
    PX_GET(lib, PX_image_delete);
    PX_GET(lib, PX_image_DIB_info_get);
    PX_GET(lib, PX_DIB_info_delete);
    PX_GET(lib, PX_vector_page_create);
    PX_GET(lib, PX_vector_data_get);
    PX_GET(lib, PX_vector_data_to_dib);
    PX_GET(lib, PX_image_is_vector);
    PX_GET(lib, PX_image_is_PDF);
    ASSERT_TRUE(PX_vector_page_create && PX_vector_data_to_dib && PX_image_DIB_info_get && PX_DIB_info_delete);
    HIORRA raster = nullptr;
    ASSERT_EQ(PX_image_create_DIB_ex(5, 3, 24, 0, nullptr, 0, &raster), 0);
    PXDIB* info = nullptr;
    ASSERT_EQ(PX_image_DIB_info_get(raster, &info), 0);
    HIORRA page = nullptr;
    ASSERT_EQ(PX_vector_page_create(info, &page), 0);
    EXPECT_EQ(PX_image_is_vector(page), 1);
    EXPECT_EQ(PX_image_is_PDF(page), 0);
    // Starting from a non-null value proves that the call itself writes the null.
    void* data = reinterpret_cast<void*>(1);
    EXPECT_EQ(PX_vector_data_get(page, &data), 0);
    EXPECT_EQ(data, nullptr);
    HIORRA out = reinterpret_cast<HIORRA>(1);
    EXPECT_EQ(PX_vector_data_to_dib(page, &out), 0);  // no data: nothing to draw
    EXPECT_EQ(out, nullptr);
    // A null output pointer is an error of its own, unlike the missing data above, which returns
    // 0.
    EXPECT_EQ(PX_vector_data_to_dib(raster, nullptr), -3330);
    PX_DIB_info_delete(info);
    PX_image_delete(page);
    PX_image_delete(raster);
}

TEST(SharedLibraryMultiPage, VectorPageOfAComponentSavedAsBmp) {
    pxcore_testing::shared_library lib;
    ASSERT_NE(lib.handle, nullptr);
    PX_GET(lib, PX_gctrl_item_set);
    PX_GET(lib, PX_comm_comp_attach);
    PX_GET(lib, PX_comm_function_call);
    PX_GET(lib, PX_image_create_DIB_ex);
    PX_GET(lib, PX_image_delete);
    PX_GET(lib, PX_image_DIB_info_get);
    PX_GET(lib, PX_DIB_info_delete);
    PX_GET(lib, PX_image_is_CAD);
    PX_GET(lib, PX_image_is_vector);
    PX_GET(lib, PX_save_file);
    ASSERT_TRUE(PX_gctrl_item_set && PX_comm_comp_attach && PX_comm_function_call && PX_save_file);
    const std::string components = std::string(QVX_BINARY_DIR) + "/testcomponents";
    // The path is set before the attach that needs it. The length passed includes the terminating
    // zero.
    ASSERT_EQ(PX_gctrl_item_set("COMM.PATH", 0x10001, components.c_str(), static_cast<int32_t>(components.size() + 1),
                                nullptr),
              0);
    ASSERT_EQ(PX_comm_comp_attach("VTEST"), 0);

    constexpr int64_t w = 12, h = 5;
    constexpr uint32_t seed = 9;
    HIORRA model = nullptr;
    ASSERT_EQ(PX_image_create_DIB_ex(w, h, 24, 0, nullptr, 0, &model), 0);
    PXDIB* info = nullptr;
    ASSERT_EQ(PX_image_DIB_info_get(model, &info), 0);
    HIORRA page = nullptr;
    // Arguments travel as 64-bit slots, with pointers converted through uintptr_t. The last slot
    // is the address of page, through which the component returns the new handle. The numbers need
    // no cast in the braces because they are non-negative constants.
    const uint64_t args[] = {reinterpret_cast<uintptr_t>(info), w, h, seed, reinterpret_cast<uintptr_t>(&page)};
    ASSERT_EQ(PX_comm_function_call("VTEST.VT_page_make", args), 0);
    // The info and the model image served only to make the page, and both are gone before the page
    // is checked and saved.
    PX_DIB_info_delete(info);
    PX_image_delete(model);
    ASSERT_EQ(PX_image_is_CAD(page), 1);

    char folder[] = "/tmp/pxvec.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string out = std::string(folder) + "/page.bmp";
    ASSERT_EQ(PX_save_file(page, out.c_str(), 0), 0);
    EXPECT_EQ(PX_image_is_vector(page), 1);  // the caller's page is unchanged
    if (std::system("command -v convert >/dev/null 2>&1") == 0) {
        std::string want;
        for (int64_t y = 0; y < h; ++y) {
            for (int64_t x = 0; x < w; ++x) {
                // These three bytes repeat the component's drawing formula as red, green and blue.
                // Pixel x = 2, y = 1 with seed 9 gives 14 + 9 = 23, 13 + 27 = 40 and (2 ^ 1) + 9 =
                // 12.
                want.push_back(static_cast<char>(x * 7 + seed));
                want.push_back(static_cast<char>(y * 13 + seed * 3));
                want.push_back(static_cast<char>((x ^ y) + seed));
            }
        }
        // rfind with position 0 is a prefix test, so a format name such as BMP3 passes too.
        EXPECT_EQ(command_output("identify -format '%m %w %h' '" + out + "' 2>/dev/null").rfind("BMP", 0), 0u);
        EXPECT_EQ(command_output("identify -format '%w %h' '" + out + "' 2>/dev/null"), "12 5");
        EXPECT_EQ(command_output("convert '" + out + "' -depth 8 rgb:- 2>/dev/null"), want);
    }
    // The temporary raster is gone and the page's drawing goes with the page.
    EXPECT_EQ(PX_comm_function_call("VTEST.VT_live", nullptr), 1);
    // The component's count must fall from 1 to 0 with this call, which shows that the page held
    // the last drawing.
    PX_image_delete(page);
    EXPECT_EQ(PX_comm_function_call("VTEST.VT_live", nullptr), 0);
    std::remove(out.c_str());
    ::rmdir(folder);
}

}  // namespace
