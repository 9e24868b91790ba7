/*
 * Drives the block buffer over memory streams, one real file and a stubbed write callback, and
 * checks the bytes delivered, the caller's position, the unread count and the recorded error
 * codes. The fixed cases share a fixture that owns the context; each sets up its stream first and
 * then opens an IOb_scope on it, since IOb_init measures the stream. Write cases read the memory
 * stream's size to tell bytes still held in the buffer from bytes that have left it. A separate
 * check pins functions to their table slots, and a seeded random run compares reads and seeks with
 * a plain model position over a byte vector.
 */
#include "io_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io_exchange.h"
#include "io_testing.h"
#include "runtime/os_platform.h"

namespace {

using io_test::records;

class BlockBuffer : public io_test::io_fixture {
protected:
    // A read context over a memory copy of data.
    void open_memory(const std::vector<uint8_t>& data) {
        // IO_mem_IO_set keeps the pointer it is given, so the bytes must sit in a member that
        // lasts for the whole test; the argument is often a temporary.
        data_ = data;
        // Block size and data length are the same, so every byte counts as data. An empty vector
        // would fail here, because a block of size 0 is not accepted and returns 0.
        ASSERT_EQ(IO_mem_IO_set(io_.get(), data_.data(), static_cast<int64_t>(data_.size()),
                                static_cast<int64_t>(data_.size())),
                  1);
    }

    IO_context_scope io_;
    std::vector<uint8_t> data_;
};

// 20 bytes do not divide evenly into a 16-byte window, so the second window is a short one and the
// end of the stream falls inside it.
TEST_F(BlockBuffer, ByteReadsRefillAtTheWindowEdgesAndStopAtTheEnd) {
    open_memory(io_test::ramp(20));
    // IOb_init reports success as 0, while the read and write calls report it as 1.
    IOb_scope b(io_.get(), 0, 16, IOB_MODE_READ);
    ASSERT_EQ(b.status(), 0);
    std::vector<uint8_t> got;
    std::vector<int64_t> available_after;
    for (int i = 0; i < 20; ++i) {
        uint8_t v = 0;
        ASSERT_EQ(IOb_byte_read(b.get(), &v), 1) << i;
        got.push_back(v);
        available_after.push_back(b.get()->available);
    }
    uint8_t v = 0;
    // Reading exactly at the end gives 0 and records no error, as the empty record list below
    // confirms. SeeksStopAtTheLastByte shows the other case, a position beyond the end, which does
    // record one.
    EXPECT_EQ(IOb_byte_read(b.get(), &v), 0);
    EXPECT_EQ(got, data_);
    EXPECT_EQ(available_after[0], 15);  // first refill: 16 bytes
    EXPECT_EQ(available_after[16], 3);  // second refill at the 17th byte: 4 bytes
    EXPECT_TRUE(records().empty());
}

// With a 4-byte window, a word starting at byte 3 has one byte inside and one outside. The inline
// read needs both in the window and otherwise goes to its refill path, which must not lose the
// unread byte.
TEST_F(BlockBuffer, ValuesStraddlingTheWindowAreReadWhole) {
    open_memory({0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09});
    IOb_scope b(io_.get(), 0, 4, IOB_MODE_READ);
    uint8_t byte = 0;
    uint16_t w = 0;
    uint32_t d = 0;
    ASSERT_EQ(IOb_byte_read(b.get(), &byte), 1);
    ASSERT_EQ(IOb_byte_read(b.get(), &byte), 1);
    ASSERT_EQ(IOb_byte_read(b.get(), &byte), 1);  // one byte left in the window
    ASSERT_EQ(IOb_word_read(b.get(), &w), 1);
    EXPECT_EQ(w, 0x0403);                            // little-endian, bytes 3 and 4
    // Reads take the byte order from the context, not from the copy in the record, so the change
    // applies to the next value although the buffer is already open.
    IO_byte_order_set(io_.get(), IO_BYTE_ORDER_MM);  // read at every call
    ASSERT_EQ(IOb_dword_read(b.get(), &d), 1);
    EXPECT_EQ(d, 0x05060708u);
    // The dword took bytes 5 to 8 and left only byte 9. The two failed reads must not consume it,
    // which the last byte read proves.
    EXPECT_EQ(IOb_dword_read(b.get(), &d), 0);  // 1 byte left
    uint8_t two[2] = {};
    EXPECT_EQ(IOb_byte2_read(b.get(), two), 0);
    EXPECT_EQ(IOb_byte_read(b.get(), &byte), 1);
    EXPECT_EQ(byte, 0x09);
}

// In read mode, seeks from the beginning or the end are held between 0 and the last byte; a
// relative seek is held at 0 but not at the end.
TEST_F(BlockBuffer, SeeksStopAtTheLastByte) {
    open_memory(io_test::ramp(50));
    IOb_scope b(io_.get(), 0, 8, IOB_MODE_READ);
    uint8_t v = 0;
    // The end origin means the last byte, not the place after it: 50 bytes give 49, and a byte can
    // still be read there.
    EXPECT_EQ(IOb_seek64(b.get(), 0, OS_SEEK_END), 49);
    ASSERT_EQ(IOb_byte_read(b.get(), &v), 1);
    EXPECT_EQ(v, data_[49]);
    EXPECT_EQ(IOb_seek64(b.get(), 55, OS_SEEK_BEGIN), 49);
    EXPECT_EQ(IOb_seek64(b.get(), -3, OS_SEEK_BEGIN), 0);
    EXPECT_EQ(IOb_seek64(b.get(), 10, OS_SEEK_BEGIN), 10);
    EXPECT_EQ(IOb_seek64(b.get(), 2, OS_SEEK_CURRENT), 12);  // inside the window
    ASSERT_EQ(IOb_byte_read(b.get(), &v), 1);
    EXPECT_EQ(v, data_[12]);
    // The read at 12 moved the position to 13, so -13 lands exactly on 0.
    EXPECT_EQ(IOb_seek64(b.get(), -13, OS_SEEK_CURRENT), 0);
    ASSERT_EQ(IOb_byte_read(b.get(), &v), 1);
    EXPECT_EQ(v, data_[0]);
    EXPECT_EQ(IOb_tell64(b.get()), 1);
    EXPECT_EQ(IOb_tell(b.get()), 1u);
    // Offsets from hostile fields neither overflow nor leave the data.
    EXPECT_EQ(IOb_seek64(b.get(), INT64_MAX, OS_SEEK_BEGIN), 49);
    // An offset from the end is subtracted from the last byte, so a negative one points past the
    // end and is held at 49.
    EXPECT_EQ(IOb_seek64(b.get(), INT64_MIN, OS_SEEK_END), 49);
    EXPECT_EQ(IOb_seek64(b.get(), INT64_MIN, OS_SEEK_CURRENT), 0);
    // Position 0 plus INT64_MAX is returned as it is. The seek succeeds and only the read that
    // follows fails.
    EXPECT_EQ(IOb_seek64(b.get(), INT64_MAX, OS_SEEK_CURRENT), INT64_MAX);
    EXPECT_EQ(IOb_byte_read(b.get(), &v), 0);
    EXPECT_EQ(records().back().code, -2453);  // the refill past the end
}

// A pointer read can succeed only when the whole request fits in the buffer and in the rest of the
// stream; a refused one returns null and keeps the position.
TEST_F(BlockBuffer, PointerReadsAreBoundsChecked) {
    open_memory(io_test::ramp(20));
    IOb_scope b(io_.get(), 0, 8, IOB_MODE_READ);
    const uint8_t* p = IOb_peek_get(b.get(), 8);
    ASSERT_NE(p, nullptr);
    // The pointer leads into the window, which a later refill reuses, so the bytes are compared
    // before the next call.
    EXPECT_EQ(0, std::memcmp(p, data_.data(), 8));
    EXPECT_EQ(IOb_tell64(b.get()), 0);
    EXPECT_EQ(IOb_read_get(b.get(), 9), nullptr);  // larger than the buffer
    p = IOb_read_get(b.get(), 6);
    ASSERT_NE(p, nullptr);
    // Six of the window's eight bytes are used, so only two are left for a request of six.
    p = IOb_read_get(b.get(), 6);  // straddles: refilled from position 6
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(0, std::memcmp(p, data_.data() + 6, 6));
    uint32_t n = 0;
    p = IOb_read_get_ex(b.get(), 8, &n);  // 8 left in the stream
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(n, 8u);
    IOb_seek64(b.get(), 16, OS_SEEK_BEGIN);
    // At 16 only 4 of the 20 bytes remain. The _ex form hands out what there is and reports the
    // count, where IOb_read_get below refuses the request.
    p = IOb_read_get_ex(b.get(), 8, &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(0, std::memcmp(p, data_.data() + 16, 4));
    EXPECT_EQ(IOb_read_get(b.get(), 5), nullptr);
    // Neither the short _ex read nor the refused read of five bytes has moved the position from
    // 16.
    EXPECT_EQ(IOb_tell64(b.get()), 16);
}

TEST_F(BlockBuffer, BulkReadLargerThanTheBuffer) {
    open_memory(io_test::ramp(100));
    IOb_scope b(io_.get(), 0, 16, IOB_MODE_READ);
    uint8_t v = 0;
    // One byte is taken first so that the bulk read starts in a partly used window: it has to join
    // the 15 bytes left there with bytes still in the stream.
    ASSERT_EQ(IOb_byte_read(b.get(), &v), 1);
    std::vector<uint8_t> out(60);
    ASSERT_EQ(IOb_read(b.get(), out.data(), 60), 1);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data_.begin() + 1));
    ASSERT_EQ(IOb_byte_read(b.get(), &v), 1);
    EXPECT_EQ(v, data_[61]);
    std::vector<uint8_t> rest(50);
    // A bulk read that runs short returns 0 but still takes what is left, so the position ends at
    // 100. It differs here from the value and pointer reads, which take all or nothing.
    EXPECT_EQ(IOb_read(b.get(), rest.data(), 50), 0);  // only 38 remain
    EXPECT_EQ(IOb_tell64(b.get()), 100);
}

// The marks sit at offsets 4 (IHDR), 16 and 24 (IDAT) and 30 (IEND) of 34 bytes, so with an 8-byte
// window a search has to run through several refills. A hit leaves the position on the first byte
// of the match.
TEST_F(BlockBuffer, FindForwardAndBackward) {
    std::string text = "....IHDR........IDAT....IDAT..IEND";
    open_memory(std::vector<uint8_t>(text.begin(), text.end()));
    IOb_scope b(io_.get(), 0, 8, IOB_MODE_READ);
    EXPECT_EQ(IOb_find(b.get(), "IDAT", 4, 0), 1);
    EXPECT_EQ(IOb_tell64(b.get()), 16);
    // Moves off the first byte of the match, so that the next search finds the one at 24 and not
    // this one again.
    IOb_seek64(b.get(), 1, OS_SEEK_CURRENT);
    EXPECT_EQ(IOb_find(b.get(), "IDAT", 4, 0), 1);
    EXPECT_EQ(IOb_tell64(b.get()), 24);
    EXPECT_EQ(IOb_find(b.get(), "IHDX", 4, 0), 0);  // missing: position kept
    EXPECT_EQ(IOb_tell64(b.get()), 24);
    uint8_t v = 0;
    // Reading a byte shows that the window, and not just the position count, was restored after
    // the failed search.
    ASSERT_EQ(IOb_byte_read(b.get(), &v), 1);
    EXPECT_EQ(v, 'I');
    IOb_seek64(b.get(), 0, OS_SEEK_END);
    EXPECT_EQ(IOb_find(b.get(), "IDAT", 4, 1), 1);
    EXPECT_EQ(IOb_tell64(b.get()), 24);
    EXPECT_EQ(IOb_find(b.get(), "IHDR", 4, 1), 1);
    EXPECT_EQ(IOb_tell64(b.get()), 4);
    EXPECT_EQ(IOb_find(b.get(), "IEND", 4, 1), 0);  // only after the position
    EXPECT_EQ(IOb_tell64(b.get()), 4);
}

TEST_F(BlockBuffer, ReadModeHandsTheContextsReadBufferBack) {
    io_test::temp_dir dir;
    const std::string name = dir.file("stream.bin");
    const std::vector<uint8_t> data = io_test::ramp(5000);
    io_test::write_file(name, data);
    ASSERT_GE(IO_open(io_.get(), name.c_str(), OS_ACCESS_READ), 0);
    IO_buffered_set(io_.get());
    // This needs a non-zero IO.BUFFER_SIZE setting; without it the context gets no buffer and the
    // rest of the test would have nothing to show.
    ASSERT_NE(io_->read_buffer, nullptr);
    uint8_t head[10];
    // The context reads ahead into its own buffer, so the file itself may stand well past byte 10.
    // The block buffer must start at the caller's position, which makes its first dword bytes 10
    // to 13.
    ASSERT_EQ(IO_read(io_.get(), head, 10), 10);
    {
        IOb_scope b(io_.get(), 0, 64, IOB_MODE_READ);
        EXPECT_EQ(io_->read_buffer, nullptr);  // given up while the block buffer works
        EXPECT_EQ(b.get()->end, 5000);
        uint32_t d = 0;
        ASSERT_EQ(IOb_dword_read(b.get(), &d), 1);
        EXPECT_EQ(d, uint32_t{data[13]} << 24 | uint32_t{data[12]} << 16 | uint32_t{data[11]} << 8 | data[10]);
    }
    // IOb_done ran at the closing brace. It must restore the buffer and also take back the block
    // buffer's own read-ahead, or the next byte would not be number 14.
    EXPECT_NE(io_->read_buffer, nullptr);
    uint8_t next = 0;
    ASSERT_EQ(IO_read(io_.get(), &next, 1), 1);
    EXPECT_EQ(next, data[14]);  // the stream continues after the last byte taken
    IO_close(io_.get());
}

// ---- write mode ------------------------------------------------------------------------------

TEST_F(BlockBuffer, WritesCollectAndFlushInBothByteOrders) {
    std::vector<uint8_t> block(64, 0);
    // A data length of 0 puts the high-water mark at 0, so the stream's size counts exactly the
    // bytes flushed so far.
    ASSERT_EQ(IO_mem_IO_set(io_.get(), block.data(), 64, 0), 1);
    {
        IOb_scope b(io_.get(), 0, 8, IOB_MODE_WRITE);
        ASSERT_EQ(IOb_dword_write(b.get(), 0x01020304), 1);
        // Writes use the order copied into the record at IOb_init, so it is changed there;
        // changing the context's order would have no effect on them.
        b.get()->byte_order = 1;
        ASSERT_EQ(IOb_dword_write(b.get(), 0x01020304), 1);
        EXPECT_EQ(IO_mem_file_size_get(io_.get()), 0);  // nothing leaves before a flush
        ASSERT_EQ(IOb_word_write(b.get(), 0xA1B2), 1);  // full: flushes the first 8 bytes
        EXPECT_EQ(IO_mem_file_size_get(io_.get()), 8);
        ASSERT_EQ(IOb_byte_write(b.get(), 0x55), 1);
        const uint8_t nine[9] = {};
        EXPECT_EQ(IOb_write(b.get(), nine, 9), 0);  // larger than the buffer
        // 4 + 4 + 2 + 1 bytes were accepted; the refused nine did not move the position.
        EXPECT_EQ(IOb_tell64(b.get()), 11);
    }
    // The end of the scope flushed the last three bytes, which brings the stream from 8 to 11.
    const std::vector<uint8_t> expected = {4, 3, 2, 1, 1, 2, 3, 4, 0xA1, 0xB2, 0x55};
    EXPECT_EQ(IO_mem_file_size_get(io_.get()), 11);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block.begin()));
}

// Between start and end of a write block nothing may leave the buffer, so that earlier bytes, such
// as a length field, can still be changed in memory.
TEST_F(BlockBuffer, WriteBlockIsPatchedBeforeItLeaves) {
    std::vector<uint8_t> block(64, 0);
    ASSERT_EQ(IO_mem_IO_set(io_.get(), block.data(), 64, 0), 1);
    IOb_scope b(io_.get(), 0, 16, IOB_MODE_WRITE);
    ASSERT_EQ(IOb_write(b.get(), "ab", 2), 1);
    EXPECT_EQ(IOb_write_block_start(b.get()), 0);
    EXPECT_EQ(IO_mem_file_size_get(io_.get()), 2);  // the start flushed what was pending
    const std::vector<uint8_t> ten = io_test::ramp(10);
    ASSERT_EQ(IOb_write(b.get(), ten.data(), 10), 1);
    const uint8_t seven[7] = {};
    // Ten of the 16 bytes are in use and six are free. Outside a block the buffer would be flushed
    // to make room; inside one the write is refused.
    EXPECT_EQ(IOb_write(b.get(), seven, 7), 0);  // a full buffer inside a block
    // The offset counts from the start of the block, so 0 here is byte 2 of the stream, after
    // "ab".
    uint8_t* patch = IOb_block_get(b.get(), 0);
    ASSERT_NE(patch, nullptr);
    patch[0] = 0xFF;
    // Ending the block returns its length and lifts the hold, but writes nothing yet: the stream
    // still has 2 bytes until done() flushes the other 10.
    EXPECT_EQ(IOb_write_block_end(b.get()), 10);
    EXPECT_EQ(IO_mem_file_size_get(io_.get()), 2);
    ASSERT_EQ(b.done(), 0);
    EXPECT_EQ(IO_mem_file_size_get(io_.get()), 12);
    EXPECT_EQ(block[2], 0xFF);
    EXPECT_TRUE(std::equal(ten.begin() + 1, ten.end(), block.begin() + 3));
}

TEST_F(BlockBuffer, WriteSeekBackPatchesThenMovesOn) {
    std::vector<uint8_t> block(64, 0);
    ASSERT_EQ(IO_mem_IO_set(io_.get(), block.data(), 64, 0), 1);
    IOb_scope b(io_.get(), 0, 8, IOB_MODE_WRITE);
    const std::vector<uint8_t> data = io_test::ramp(20);
    // With an 8-byte buffer, the 9th and the 17th byte each force a flush, so 16 bytes have left
    // and 4 are pending when the seek back comes.
    for (uint8_t v : data) ASSERT_EQ(IOb_byte_write(b.get(), v), 1);
    // Back to byte 2 (already flushed): the buffer is reloaded from there.
    EXPECT_EQ(IOb_seek64(b.get(), 2, OS_SEEK_BEGIN), 2);
    ASSERT_EQ(IOb_word_write(b.get(), 0xBEEF), 1);
    // The patch must reach the stream and the bytes around it must survive when the buffer moves
    // on to 20, the end of the data.
    EXPECT_EQ(IOb_seek64(b.get(), 20, OS_SEEK_BEGIN), 20);
    ASSERT_EQ(IOb_byte_write(b.get(), 0x77), 1);
    EXPECT_EQ(IOb_seek64(b.get(), 0, 2), 0);  // from the end: not supported, taken from the start
    EXPECT_EQ(records().back().code, -200);
    // The refused seek went to 0, so the position is returned to the end of the data before the
    // record is finished.
    IOb_seek64(b.get(), 21, OS_SEEK_BEGIN);
    ASSERT_EQ(b.done(), 1);  // the -200 above stays counted
    std::vector<uint8_t> expected = data;
    expected[2] = 0xEF;
    expected[3] = 0xBE;
    expected.push_back(0x77);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block.begin()));
    EXPECT_EQ(IO_mem_file_size_get(io_.get()), 21);
}

// A writer's own flush: collects the pending bytes (as a compressor would) instead of writing.
struct collector {
    std::vector<uint8_t> bytes;
};
// The pending bytes run from the start of the buffer to size - available: a full 4-byte buffer
// gives 4 - 0 = 4, and the last flush of this test gives 4 - 2 = 2. Without IOb_flush_done the
// buffer would stay full.
int32_t collect(IOb_buffer* b, void* user) {
    auto* c = static_cast<collector*>(user);
    c->bytes.insert(c->bytes.end(), b->buffer, b->buffer + (b->size - b->available));
    IOb_flush_done(b);
    return 1;
}

TEST_F(BlockBuffer, FlushCallbackReplacesTheStream) {
    std::vector<uint8_t> block(64, 0);
    ASSERT_EQ(IO_mem_IO_set(io_.get(), block.data(), 64, 0), 1);
    // Declared before the scope, so it is destroyed after it: ending the record can still call
    // collect with this address, also when an assertion leaves the test early.
    collector c;
    IOb_scope b(io_.get(), 0, 4, IOB_MODE_WRITE);
    ASSERT_EQ(IOb_write(b.get(), "xy", 2), 1);
    ASSERT_EQ(IOb_flush(b.get(), collect, &c), 1);  // "xy" goes to the stream, then the callback
    const std::vector<uint8_t> data = io_test::ramp(10);
    for (uint8_t v : data) ASSERT_EQ(IOb_byte_write(b.get(), v), 1);
    // Ten bytes make two full buffers and two bytes over; done() passes those two through the
    // callback as well, so the stream stays at the 2 bytes of "xy".
    ASSERT_EQ(b.done(), 0);
    EXPECT_EQ(c.bytes, data);
    EXPECT_EQ(IO_mem_file_size_get(io_.get()), 2);
}

// Always reports one byte fewer than it was asked to write, as a full disk might.
int32_t short_write(int64_t, const void*, int32_t count) { return count > 0 ? count - 1 : 0; }

TEST_F(BlockBuffer, FlushTheStreamRefusesFailsTheWrite) {
    // No memory block is set, so writes reach this callback. Four bytes only fill the buffer; the
    // fifth forces a flush, where 3 of 4 written makes IO_write record -2393.
    io_->write_cb = short_write;
    IOb_scope b(io_.get(), 0, 4, IOB_MODE_WRITE);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(IOb_byte_write(b.get(), 1), 1);
    EXPECT_EQ(IOb_byte_write(b.get(), 1), 0);
    ASSERT_FALSE(records().empty());
    EXPECT_EQ(records()[0].code, -2393);
}

}  // namespace

#include "io_interface.h"

namespace {

// Callers of such a table find a function by its index alone, so an entry added or removed in the
// middle would shift all those behind it. The casts serve only to compare addresses; a call needs
// the function's real type again.
TEST(IOInterface, EntriesSitInTheirFixedPlaces) {
    const comm_direct_fn* table = IO_interface_table_get();
    EXPECT_EQ(table[0], reinterpret_cast<comm_direct_fn>(IO_read));
    EXPECT_EQ(table[26], reinterpret_cast<comm_direct_fn>(IO_mm_qword_write));
    // An empty slot keeps its place in the table as a null entry.
    EXPECT_EQ(table[39], nullptr);
    EXPECT_EQ(table[41], reinterpret_cast<comm_direct_fn>(IO_raster_set));
    EXPECT_EQ(table[85], reinterpret_cast<comm_direct_fn>(IO_create));
    EXPECT_EQ(table[90], reinterpret_cast<comm_direct_fn>(IOb_byte_read));
    EXPECT_EQ(table[114], reinterpret_cast<comm_direct_fn>(IOb_flush));
    EXPECT_EQ(table[IO_INTERFACE_SIZE - 1], reinterpret_cast<comm_direct_fn>(ORr_load_options_stitch_info_set));
}

}  // namespace

#include <random>

namespace {

// Random reads and seeks against the plain meaning of each operation over a byte vector: catches
// window bookkeeping faults that fixed cases miss.
TEST(BlockBufferModel, RandomOperationsMatchTheBytes) {
    // The fixed seed gives the same sequence in each run, so a failing step can be repeated from
    // its trace.
    std::mt19937 random(12345);
    // Five lengths by seven buffer sizes at 3000 steps each. Sizes below 4 matter because no dword
    // fits such a window, and length 0 covers the empty stream.
    for (size_t length : {0u, 1u, 5u, 100u, 1000u}) {
        for (uint32_t size : {1u, 2u, 3u, 4u, 7u, 16u, 64u}) {
            KR_error_clear();
            std::vector<uint8_t> data = io_test::ramp(length);
            IO_context_scope io;
            if (length) {
                ASSERT_EQ(
                    IO_mem_IO_set(io.get(), data.data(), static_cast<int64_t>(length), static_cast<int64_t>(length)),
                    1);
            } else {
                uint8_t dummy = 0;
                ASSERT_EQ(IO_mem_IO_set(io.get(), &dummy, 1, 0), 1);
            }
            IOb_scope b(io.get(), 0, size, IOB_MODE_READ);
            const auto len = static_cast<int64_t>(length);
            int64_t pos = 0;
            for (int step = 0; step < 3000; ++step) {
                const int op = static_cast<int>(random() % 8);
                // Runs from 0 to size + 2, so some requests are larger than the buffer.
                const auto n = static_cast<uint32_t>(random() % (size + 3));
                // Runs from -4 to length + 3, a little outside the data at both ends.
                const auto where = static_cast<int64_t>(random() % (length + 8)) - 4;
                SCOPED_TRACE(testing::Message() << "length " << length << " size " << size << " step " << step << " op "
                                                << op << " pos " << pos);
                switch (op) {
                    case 0: {
                        uint8_t v = 0;
                        const bool ok = pos < len;
                        ASSERT_EQ(IOb_byte_read(b.get(), &v), ok ? 1 : 0);
                        if (ok) {
                            ASSERT_EQ(v, data[static_cast<size_t>(pos++)]);
                        }
                        break;
                    }
                    case 1: {
                        uint32_t v = 0;
                        const bool ok = pos + 4 <= len && size >= 4;  // a value must fit the window
                        ASSERT_EQ(IOb_dword_read(b.get(), &v), ok ? 1 : 0);
                        if (ok) {
                            uint32_t expected = 0;
                            // The copy takes the bytes in the host's order, which equals the
                            // stream's little-endian order on a little-endian host.
                            std::memcpy(&expected, data.data() + pos, 4);
                            ASSERT_EQ(v, expected);
                            pos += 4;
                        }
                        break;
                    }
                    case 2:
                    case 3: {
                        // A request for 0 bytes gives a non-null pointer everywhere, even at or
                        // past the end.
                        const bool ok = n == 0 || (n <= size && pos + n <= len);
                        const uint8_t* p = op == 2 ? IOb_read_get(b.get(), n) : IOb_peek_get(b.get(), n);
                        ASSERT_EQ(p != nullptr, ok);
                        if (ok && n > 0) {
                            ASSERT_EQ(0, std::memcmp(p, data.data() + pos, n));
                            if (op == 2) pos += n;
                        }
                        break;
                    }
                    case 4: {
                        std::vector<uint8_t> out(n + 5);
                        // A relative seek can leave pos past the end; len - pos is then negative
                        // and the clamp makes it 0 bytes to deliver.
                        const int64_t deliver = std::clamp<int64_t>(len - pos, 0, n + 5);
                        ASSERT_EQ(IOb_read(b.get(), out.data(), n + 5), deliver == n + 5 ? 1 : 0);
                        if (deliver > 0) {
                            ASSERT_EQ(0, std::memcmp(out.data(), data.data() + pos, static_cast<size_t>(deliver)));
                        }
                        pos += deliver;
                        break;
                    }
                    case 5:
                        // The upper bound is applied first and 0 last, so an empty stream, whose
                        // last byte would be -1, gives 0.
                        pos = std::max<int64_t>(std::min(where, len - 1), 0);
                        ASSERT_EQ(IOb_seek64(b.get(), where, OS_SEEK_BEGIN), pos);
                        break;
                    case 6:
                        // With length 100, an offset of 3 gives 96, and -2 gives 101, which is
                        // held at 99.
                        pos = std::max<int64_t>(std::min(len - 1 - where, len - 1), 0);
                        ASSERT_EQ(IOb_seek64(b.get(), where, OS_SEEK_END), pos);
                        break;
                    default: {
                        // The offset is chosen so that the target is where itself. Only 0 bounds
                        // it, so pos may end up to 3 beyond the end, and the next reads must fail.
                        const int64_t delta = where - pos;
                        pos = std::max<int64_t>(pos + delta, 0);
                        ASSERT_EQ(IOb_seek64(b.get(), delta, OS_SEEK_CURRENT), pos);
                        break;
                    }
                }
                ASSERT_EQ(IOb_tell64(b.get()), pos);
                // Reads beyond the end record errors as a matter of course; they are cleared so
                // that they do not pile up over the steps.
                KR_error_clear();
            }
        }
    }
}

}  // namespace
