// Callback loads through the finished libpxcore.so: for files made by ImageMagick, the header the
// caller receives has identify's size and the expected bit count, and every row equals the row
// of the Windows bitmap that PX_load_file's page exports to.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

#include <pxcore/pxcore.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using library = pxcore_testing::shared_library;
// Declares a local pointer with the function's own name, so the calls below it go through the
// symbol looked up in the loaded library and not through a linked one. decltype takes the
// signature from the public header, so a changed prototype reaches the test by recompiling. Each
// test checks its pointers with ASSERT_TRUE before the first call.
#define PX_GET(lib, name) auto* name = (lib).get<decltype(::name)>(#name)

// Returns only what the command writes to its standard output. A pipe that cannot be opened and a
// command that prints nothing both give an empty string, which the tests read as "the tool is not
// installed".
std::string run_text(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    return out;
}

// One per load, passed as the user pointer of the callbacks. Rows are keyed by their index, so the
// order of arrival does not matter, a row delivered twice replaces the first copy, and rows.size()
// counts distinct rows.
struct received {
    PXBitmapHeader header{};
    std::vector<PXRGBQuad> palette;
    std::map<int64_t, std::vector<uint8_t>> rows;
    // Negative lets the load run to its end. Otherwise on_row answers stop_code as soon as more
    // than this many rows are held, so 3 stops at the fourth row.
    int64_t stop_after = -1;
    int32_t stop_code = 0;
};

int32_t on_header(void* user, const PXBitmapHeader* header, const PXRGBQuad* palette) {
    auto* r = static_cast<received*>(user);
    r->header = *header;
    // Copies the full table for the depth, 16 entries at 4 bits and 256 at 8, without looking at
    // colors_used, so the palette handed over has to be that long. At 24 bits the pointer is not
    // touched.
    if (header->bit_count <= 8) r->palette.assign(palette, palette + (1 << header->bit_count));
    return 0;
}

int32_t on_row(void* user, const void* row, int64_t index, int64_t count) {
    auto* r = static_cast<received*>(user);
    const auto* bytes = static_cast<const uint8_t*>(row);
    r->rows[index].assign(bytes, bytes + count);
    // The test comes after the row is stored, so the row that is refused is counted too.
    if (r->stop_after >= 0 && static_cast<int64_t>(r->rows.size()) > r->stop_after) return r->stop_code;
    return 0;
}

int32_t on_info(void* user, const PXDIB* info) {
    auto* r = static_cast<received*>(user);
    // The width serves as a flag here: 1 says that the callback ran and was given a description, 0
    // that it was not. It is no pixel count.
    r->header.width = static_cast<int32_t>(info != nullptr);
    return 0;
}

TEST(SharedLibraryCallbackLoads, RowsAndHeaderAsTheExportedBitmap) {
    if (run_text("command -v convert").empty()) GTEST_SKIP() << "ImageMagick is not installed";
    library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    PX_GET(lib, PX_load_mem_CB);
    PX_GET(lib, PX_load_FD_CB);
    PX_GET(lib, PX_load_file);
    PX_GET(lib, PX_image_DIB_export_size_calc);
    PX_GET(lib, PX_image_DIB_export);
    PX_GET(lib, PX_image_delete);
    ASSERT_TRUE(PX_load_mem_CB && PX_load_FD_CB && PX_load_file && PX_image_DIB_export_size_calc &&
                PX_image_DIB_export && PX_image_delete);
    pxcore_testing::temp_dir dir("pxcbload");
    struct Case {
        const char* name;
        const char* make;  // ImageMagick arguments before the output file
        int bits;
    };
    // The last column is the bit count that both the header callback and the exported bitmap must
    // show. Together the cases cover the three palette depths, 1, 4 and 8, and 24-bit rows without
    // a palette.
    const Case cases[] = {
        {"rgb.png", "rose:", 24},
        {"photo.jpg", "rose: -quality 90", 24},
        {"rgb.bmp", "rose: -type TrueColor", 24},
        {"grey.png", "rose: -colorspace Gray -depth 8", 8},
        {"palette.bmp", "rose: -colors 16 -type Palette -define bmp:format=bmp3", 4},
        {"bitonal.png", "rose: -threshold 50% -type Bilevel", 1},
        {"bitonal.bmp", "rose: -threshold 50% -type Bilevel -define bmp:format=bmp3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        ASSERT_EQ(std::system(("convert " + std::string(c.make) + " " + file + " 2>/dev/null").c_str()), 0);
        int width = 0, height = 0;
        // The size comes from ImageMagick and not from the library, so an error shared by both of
        // the library's loads would still show.
        ASSERT_EQ(std::sscanf(run_text("identify -format '%w %h' " + file).c_str(), "%d %d", &width, &height), 2);
        const std::vector<uint8_t> bytes = pxcore_testing::read_file(file);

        received got;
        ASSERT_EQ(PX_load_mem_CB(bytes.data(), static_cast<int64_t>(bytes.size()), 1, 1, on_row, on_header, &got), 0);
        EXPECT_EQ(got.header.size, 40);
        EXPECT_EQ(got.header.width, width);
        EXPECT_EQ(got.header.height, height);
        EXPECT_EQ(got.header.bit_count, c.bits);
        // Rows are counted by distinct index, so a missing row fails here even if another one came
        // twice.
        EXPECT_EQ(static_cast<int>(got.rows.size()), height);

        // The same page loaded whole and exported as a Windows bitmap: same palette, same rows.
        HIORRA image = nullptr;
        ASSERT_EQ(PX_load_file(file.c_str(), &image), 0);
        int64_t size = 0;
        // The first call only yields the size of the block, the second fills it. The image can be
        // deleted right after, since the comparison works on the block alone.
        ASSERT_EQ(PX_image_DIB_export_size_calc(image, &size, nullptr), 0);
        std::vector<uint8_t> block(static_cast<std::size_t>(size));
        ASSERT_EQ(PX_image_DIB_export(image, block.data(), size, nullptr), 0);
        PX_image_delete(image);
        PXBitmapHeader exported{};
        std::memcpy(&exported, block.data(), sizeof exported);
        ASSERT_EQ(exported.bit_count, got.header.bit_count);
        // A colors_used of zero stands for the full table, so a 4-bit bitmap then has 16 entries.
        // At 24 bits there are none and the pixels follow the header directly.
        const int64_t entries = c.bits <= 8 ? (exported.colors_used ? exported.colors_used : 1 << c.bits) : 0;
        // Bitmap lines are padded to a multiple of four bytes. For a width of 70 at 24 bits, (1680
        // + 31) >> 3 is 213, and clearing the two low bits gives 212.
        const int64_t stride = ((int64_t{c.bits} * width + 31) >> 3) & ~int64_t{3};
        const uint8_t* pixels = block.data() + 40 + entries * 4;
        // Compares the three colour bytes of each four-byte entry and leaves out the fourth. The
        // loop ends with the shorter table, because the export may hold fewer entries than the
        // full one on_header copied.
        for (int64_t i = 0; i < entries && i < static_cast<int64_t>(got.palette.size()); ++i) {
            EXPECT_EQ(std::memcmp(&got.palette[static_cast<std::size_t>(i)], block.data() + 40 + i * 4, 3), 0)
                << "palette entry " << i;
        }
        // The bytes that hold pixels, without the line padding: 210 of the 212 for a 24-bit row of
        // 70 pixels. At 1 bit it is 77 / 8 = 9 bytes, so the two unused bits of the last byte are
        // compared as well.
        const int64_t meaningful = (int64_t{c.bits} * width + 7) / 8;
        for (const auto& [index, row] : got.rows) {
            ASSERT_GE(static_cast<int64_t>(row.size()), meaningful) << "row " << index;
            // Row 0 of the callback is the top of the page and the last line of the exported
            // block; row height - 1 is the block's first.
            const uint8_t* expected = pixels + (height - 1 - index) * stride;  // bottom-up
            ASSERT_EQ(std::memcmp(row.data(), expected, static_cast<std::size_t>(meaningful)), 0) << "row " << index;
        }

        // The handle form reads from the offset past the handle's position and puts it back.
        const int fd = ::open(file.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        received by_handle;
        EXPECT_EQ(PX_load_FD_CB(fd, 0, 1, 1, on_row, on_header, &by_handle), 0);
        // Moving by zero from the current position only reports it. The handle stood at 0 before
        // the load and must stand there again.
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
        ::close(fd);
        // Map equality asks for the same indices and the same whole rows, including bytes past the
        // meaningful ones.
        EXPECT_EQ(by_handle.rows, got.rows);
    }
}

TEST(SharedLibraryCallbackLoads, ACallbacksAnswerStopsTheLoad) {
    library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    PX_GET(lib, PX_load_mem_CB);
    PX_GET(lib, PX_load_mem_CB_ex);
    PX_GET(lib, PX_load_FD_CB);
    PX_GET(lib, PX_err_error_get);
    ASSERT_TRUE(PX_load_mem_CB && PX_load_mem_CB_ex && PX_load_FD_CB && PX_err_error_get);
    if (run_text("command -v convert").empty()) GTEST_SKIP() << "ImageMagick is not installed";
    pxcore_testing::temp_dir dir("pxcbstop");
    const std::string file = dir.file("rose.bmp");
    ASSERT_EQ(std::system(("convert rose: -type TrueColor " + file).c_str()), 0);
    const std::vector<uint8_t> bytes = pxcore_testing::read_file(file);
    // Reads entry 0 of the error list. The checks below expect a different code there after each
    // failing load, so errors left by the load before must not stand in front.
    auto first_code = [&] {
        int64_t code = 0, v1 = 0, v2 = 0;
        int32_t line = 0;
        char where[256], text[256];
        PX_err_error_get(0, 0, where, sizeof where, &line, &code, &v1, &v2, text, sizeof text);
        return code;
    };

    received stopped;
    stopped.stop_after = 3;
    stopped.stop_code = -4321;
    // The fourth row is answered with -4321. That exact code has to be the first error, and no
    // fifth row may arrive after it.
    EXPECT_NE(PX_load_mem_CB(bytes.data(), static_cast<int64_t>(bytes.size()), 1, 1, on_row, on_header, &stopped), 0);
    EXPECT_EQ(first_code(), -4321);
    EXPECT_EQ(stopped.rows.size(), 4u);

    // Missing callbacks: -3380, the handle form naming the argument.
    received none;
    // The missing row callback has to be reported as such, and not as a failure to read from
    // handle 0.
    EXPECT_NE(PX_load_FD_CB(0, 0, 1, 1, nullptr, on_header, &none), 0);
    EXPECT_EQ(first_code(), -3380);
    EXPECT_NE(PX_load_mem_CB_ex(bytes.data(), static_cast<int64_t>(bytes.size()), 1, 1, on_row, nullptr, &none), 0);
    // Data no filter claims.
    const char text[] = "not an image";
    // sizeof counts the terminating zero, so 13 bytes are offered.
    EXPECT_NE(PX_load_mem_CB(text, sizeof text, 1, 1, on_row, on_header, &none), 0);
    EXPECT_EQ(first_code(), -2010);
    // The _ex form: the reader's own description, then its rows.
    received own;
    EXPECT_EQ(PX_load_mem_CB_ex(bytes.data(), static_cast<int64_t>(bytes.size()), 1, 1, on_row, on_info, &own), 0);
    EXPECT_EQ(own.header.width, 1);
    // ImageMagick's built-in rose picture is 46 rows high.
    EXPECT_EQ(own.rows.size(), 46u);
}

}  // namespace
