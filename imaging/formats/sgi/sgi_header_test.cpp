// The page the SGI header step describes from Dimension, zSize and ColorMap; a header that is no
// page is refused here as the read refuses it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/io_context.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/file_testing.h"
#include "sgi_pvt.h"

namespace {

using namespace pxcore_testing;

// A verbatim file of 4 x 2 pixels with the planes its zSize names.
std::vector<uint8_t> file_of(uint16_t dimension, uint16_t z_size, uint32_t color_map) {
    // The zero fill also sets the storage byte at offset 2 to 0, which is verbatim.
    std::vector<uint8_t> f(512, 0);
    store_be16(f.data(), SGI_MAGIC);
    f[3] = 1;
    store_be16(f.data() + 4, dimension);
    store_be16(f.data() + 6, 4);
    store_be16(f.data() + 8, 2);
    store_be16(f.data() + 10, z_size);
    store_be32(f.data() + 16, 255);
    store_be32(f.data() + 104, color_map);
    // Each plane takes 4 * 2 one-byte samples, so zSize 3 gives 512 + 24 = 536 bytes. A zSize of 0
    // still gets one plane, which lets Dimension 2 with zSize 0 be described as one channel.
    f.resize(f.size() + 4 * 2 * (z_size ? z_size : 1), 0x40);
    return f;
}

TEST(SgiHeader, DimensionZSizeAndColorMapDescribeThePage) {
    struct header_case {
        uint16_t dimension, z_size;
        uint32_t color_map;
        int64_t channels;  // of the page described; 0: refused (-2061)
    };
    // With Dimension 2 or 3 the channels follow zSize up to 4, so six planes still describe four
    // channels. Dimension 2 takes zSize 0 as one plane, Dimension 3 refuses it. ColorMap 1 reads
    // like 0, while 2 and 17 are refused.
    const header_case cases[] = {
        {2, 0, 0, 1}, {2, 1, 0, 1}, {2, 2, 0, 2}, {3, 1, 0, 1}, {3, 2, 0, 2}, {3, 3, 0, 3}, {3, 4, 0, 4},  {3, 6, 0, 4},
        {3, 3, 1, 3}, {3, 0, 0, 0}, {0, 3, 0, 0}, {4, 3, 0, 0}, {1, 1, 0, 0}, {3, 3, 2, 0}, {3, 3, 17, 0},
    };
    temp_dir dir;
    for (const header_case& c : cases) {
        SCOPED_TRACE("Dimension " + std::to_string(c.dimension) + ", zSize " + std::to_string(c.z_size) +
                     ", ColorMap " + std::to_string(c.color_map));
        const std::string path = dir.file("h.sgi");
        write_file(path, file_of(c.dimension, c.z_size, c.color_map));
        IO_context_scope io;
        ASSERT_GE(IO_open(io.get(), path.c_str(), 0x80000000u), 0);
        io.close_on_exit();
        // Clears whatever is pending, so the code checked below comes from the header read.
        KR_error_clear();
        PXDIB* info = nullptr;
        int32_t compression = -1;
        const int32_t status = SGI_header_read(io.get(), &info, &compression, nullptr, 1, nullptr);
        // A page counts as described only when the status is 0 and info is set; either one alone
        // fails an accepted case.
        EXPECT_EQ(status == 0 && info, c.channels != 0);
        if (info) {
            EXPECT_EQ(DIB_channel_count_get(info), c.channels);
        }
        DIB_info_delete(info);
        int64_t code = 0;
        // The code has to be fetched before the clear that ends each round.
        if (c.channels == 0) {
            KR_err_error_get(0, 0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, 0);
            EXPECT_EQ(code, -2061);
        }
        KR_error_clear();
    }
}

TEST(SgiHeader, TwoByteSamplesAreRefusedByName) {
    std::vector<uint8_t> f = file_of(3, 3, 0);
    // Byte 3 holds the bytes per sample; the rest of the header stays one that the table above
    // accepts.
    f[3] = 2;
    temp_dir dir;
    const std::string path = dir.file("deep.sgi");
    write_file(path, f);
    IO_context_scope io;
    ASSERT_GE(IO_open(io.get(), path.c_str(), 0x80000000u), 0);
    io.close_on_exit();
    KR_error_clear();
    PXDIB* info = nullptr;
    EXPECT_NE(SGI_header_read(io.get(), &info, nullptr, nullptr, 1, nullptr), 0);
    EXPECT_EQ(info, nullptr);
    int64_t code = 0;
    char text[256] = {};
    KR_err_error_get(0, 0, nullptr, 0, nullptr, &code, nullptr, nullptr, text, sizeof(text));
    EXPECT_EQ(code, -2061);
    // Code -2061 is shared with the refused shapes above, so only the text shows that the sample
    // size was the reason.
    EXPECT_NE(std::string(text).find("two bytes a sample"), std::string::npos) << text;
    KR_error_clear();
}

}  // namespace
