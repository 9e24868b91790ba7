// Writes sent for a while into a caller's buffer or only counted; the stream's own memory, mode,
// byte order and position come back afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fltr_scopes.h"
#include "io_context.h"
#include "runtime/kr_err.h"
#include "runtime/os_platform.h"

namespace {

TEST(IoMemoryRedirect, BufferOrCountThenTheStreamComesBack) {
    // Each case writes the same six bytes; only the destination and its room differ. With a
    // capacity of 4 the write is cut and 4 is reported, while counting reports all 6.
    struct redirect_case {
        const char* label;
        bool into_buffer;
        int64_t capacity;
        int64_t written;  // what the scope reports after 6 bytes
    };
    const redirect_case cases[] = {
        {"into a buffer", true, 16, 6},
        {"into a buffer too small for the write", true, 4, 4},
        {"counted only", false, 0, 6},
    };
    for (const redirect_case& c : cases) {
        SCOPED_TRACE(c.label);
        KR_error_clear();
        IO_context_scope io;
        std::vector<uint8_t> file(64, 0xAB);
        // Size 64, high mark 10 and position 7 all differ, so a value restored into the wrong
        // field would show.
        IO_mem_IO_set(io.get(), file.data(), static_cast<int64_t>(file.size()), 10);
        IO_seek(io.get(), 7, OS_SEEK_BEGIN);
        IO_byte_order_set(io.get(), IO_BYTE_ORDER_MM);
        // The inner block ends the redirect before the checks below, which look at the stream
        // after its destructor has run.
        std::vector<uint8_t> buffer(16, 0);
        {
            io_memory_redirect redirect(io.get());
            if (c.into_buffer) {
                ASSERT_TRUE(redirect.into(buffer.data(), c.capacity));
            } else {
                redirect.count_only();
            }
            // Changed inside the scope so that finding the first order again proves it was
            // restored.
            IO_byte_order_set(io.get(), IO_BYTE_ORDER_II);
            const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
            IO_write(io.get(), six, 6);
            EXPECT_EQ(redirect.written(), c.written);
        }
        if (c.into_buffer) {
            // Byte k holds k + 1 up to the reported length; from there the buffer must still be
            // zero, so nothing passed the capacity.
            for (int64_t k = 0; k < 16; ++k) EXPECT_EQ(buffer[k], k < c.written ? k + 1 : 0) << k;
        }
        EXPECT_EQ(io->mem_base, file.data());
        EXPECT_EQ(io->mem_size, 64);
        EXPECT_EQ(io->mem_high, 10);
        EXPECT_EQ(io->count_only, 0u);
        EXPECT_EQ(io->byte_order, IO_BYTE_ORDER_MM);
        EXPECT_EQ(IO_tell(io.get()), 7);
        EXPECT_EQ(file, std::vector<uint8_t>(64, 0xAB));
    }
    KR_error_clear();
}

}  // namespace
