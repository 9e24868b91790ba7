// The EXIF thumbnail's JPEG stream is written big-endian, and the stream's byte order the caller
// had comes back afterwards, whichever it was.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <vector>

#include "exif_pvt.h"
#include "io/io_context.h"
#include "io/io_streams.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "xifwrite.h"

namespace {

TEST(XifJpegWrite, CallersByteOrderComesBack) {
    PXDIB* info = nullptr;
    ASSERT_EQ(DIB_info_create_equal_channels(&info, 16, 12, PX_CS_RGB, 3, 8), 0);
    HIORRA image = nullptr;
    ASSERT_EQ(ORb_image_create(info, &image), 0);
    DIB_info_delete(info);
    for (const uint32_t order : {IO_BYTE_ORDER_II, IO_BYTE_ORDER_MM}) {
        SCOPED_TRACE(order);
        KR_error_clear();
        std::vector<uint8_t> memory(1 << 16, 0);
        IO_context* io = nullptr;
        ASSERT_EQ(iPX_ios_create_mem(memory.data(), static_cast<int64_t>(memory.size()), &io), 0);
        IO_byte_order_set(io, order);
        XIF_CONTROLS c = XIF_JPEG_control_defaults();
        EXPECT_EQ(XIF_JPEG_write(io, 0, &c, image, nullptr, 1), 0);
        uint32_t after = 0;
        IO_byte_order_get(io, &after);
        EXPECT_EQ(after, order);
        // The stream itself: SOI, then a big-endian segment length.
        EXPECT_EQ(memory[0], 0xFF);
        EXPECT_EQ(memory[1], 0xD8);
        EXPECT_EQ(memory[2], 0xFF);
        EXPECT_LT(memory[4], 0x02);  // a segment header's length is below 512
        iPX_ios_destroy_mem(io);
    }
    iPX_image_delete(image);
    KR_error_clear();
}

}  // namespace
