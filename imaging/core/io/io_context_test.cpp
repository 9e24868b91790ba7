/*
 * Drives the stream half of the I/O context through its public functions, each test working on an
 * IO_context_scope filled from the instance's default context. The memory tests set a block (or a
 * counting flag) first and then check positions, lengths and stored bytes. The file tests open
 * real files in a temporary directory, or replace a callback in the context to force a short write
 * or count seeks. The buffered tests also change the "IO.BUFFER_SIZE" item, which has to happen
 * before IO_buffered_set, and compare what the stream delivers and tells with a known 300-byte
 * file.
 */
#include "io_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "io_testing.h"
#include "runtime/gctrl.h"
#include "runtime/os_platform.h"

namespace {

using io_test::io_fixture;
using io_test::records;

class MemoryStream : public io_fixture {};

TEST_F(MemoryStream, ReadsCutAtTheBlockEndAndTypedReadsReportShortCounts) {
    IO_context_scope io;
    std::vector<uint8_t> block = io_test::ramp(10);
    // The last two arguments are the block's size and the length of the data already in it; equal
    // values make the whole block readable.
    ASSERT_EQ(IO_mem_IO_set(io.get(), block.data(), 10, 10), 1);
    ASSERT_EQ(IO_seek(io.get(), 8, OS_SEEK_BEGIN), 8);
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(IO_read(io.get(), out, 4), 2);
    EXPECT_EQ(out[0], block[8]);
    EXPECT_EQ(out[1], block[9]);
    EXPECT_EQ(out[2], 0xAA);  // nothing written past what was read
    EXPECT_EQ(IO_read(io.get(), out, 4), 0);

    // A 4-byte big-endian read with 2 bytes left: the count says 2, the two bytes land first.
    IO_seek(io.get(), 8, OS_SEEK_BEGIN);
    uint32_t value = 0;
    EXPECT_EQ(IO_mm_dword_read(io.get(), &value), 2);
    // The shift drops the low half of the value, which the short read had no bytes for, so nothing
    // is asserted about it.
    EXPECT_EQ(value >> 16, static_cast<uint32_t>(block[8] << 8 | block[9]));
    EXPECT_TRUE(records().empty());  // reads never record errors
}

TEST_F(MemoryStream, WritesNeverPassTheCapacity) {
    IO_context_scope io;
    std::vector<uint8_t> block(16, 0xEE);  // the stream gets the first 10 bytes only
    ASSERT_EQ(IO_mem_IO_set(io.get(), block.data(), 10, 0), 1);
    IO_seek(io.get(), 4, OS_SEEK_BEGIN);
    const std::vector<uint8_t> data = io_test::ramp(20);
    // From position 4 a block of 10 has room for 6 of the 20 bytes. The next write starts at the
    // capacity and takes 0.
    EXPECT_EQ(IO_write(io.get(), data.data(), 20), 6);
    EXPECT_EQ(IO_write(io.get(), data.data(), 20), 0);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 6, block.begin() + 4));
    for (int i = 10; i < 16; ++i) EXPECT_EQ(block[i], 0xEE) << i;
    EXPECT_EQ(IO_mem_file_size_get(io.get()), 10);
    EXPECT_EQ(IO_size_change(io.get(), 10), 0);
    // The limit is the 10 bytes given to IO_mem_IO_set, although the vector behind it is longer.
    EXPECT_EQ(IO_size_change(io.get(), 11), -1);
}

TEST_F(MemoryStream, ReadsEndAtTheDataNotAtTheBlock) {
    IO_context_scope io;
    std::vector<uint8_t> block = io_test::ramp(10);
    // Only 4 of the 10 bytes count as data, so the read below stops at 4 with 6 bytes of block
    // left over.
    ASSERT_EQ(IO_mem_IO_set(io.get(), block.data(), 10, 4), 1);
    uint8_t out[10];
    EXPECT_EQ(IO_read(io.get(), out, 10), 4);
    EXPECT_EQ(IO_mem_file_size_get(io.get()), 4);       // reading does not make the data longer
    EXPECT_EQ(IO_seek(io.get(), 6, OS_SEEK_BEGIN), 6);  // a seek does
    EXPECT_EQ(IO_mem_file_size_get(io.get()), 6);
    EXPECT_EQ(IO_seek(io.get(), 2, OS_SEEK_BEGIN), 2);
    // The seek to 6 raised the length to 6 and the seek back did not lower it: from 2, 6 - 2 = 4
    // bytes remain.
    EXPECT_EQ(IO_read(io.get(), out, 10), 4);
}

// Changing the size moves the end of the data as it moves a file's end: a shorter stream stays
// short (the position comes back to the end), a longer one reads zeros.
TEST_F(MemoryStream, SizeChangeMovesTheEndOfTheData) {
    IO_context_scope io;
    std::vector<uint8_t> block = io_test::ramp(16);
    ASSERT_EQ(IO_mem_IO_set(io.get(), block.data(), 16, 12), 1);
    IO_seek(io.get(), 10, OS_SEEK_BEGIN);
    // The position, 10, lies beyond the new end, 6, and has to come back with it.
    EXPECT_EQ(IO_size_change(io.get(), 6), 0);
    EXPECT_EQ(IO_mem_file_size_get(io.get()), 6);
    EXPECT_EQ(IO_tell(io.get()), 6);
    // Asked a second time because the length follows the largest position reached: a position left
    // at 10 could raise it again during the tell.
    EXPECT_EQ(IO_mem_file_size_get(io.get()), 6);
    EXPECT_EQ(IO_size_change(io.get(), 9), 0);
    EXPECT_EQ(IO_seek(io.get(), 0, OS_SEEK_END), 9);
    // Bytes 6 to 8 held ramp values before the stream was cut to 6. Growing it to 9 must clear
    // them, or old data would reappear.
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 6, block.begin() + 9), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(IO_size_change(io.get(), 17), -1);
}

TEST_F(MemoryStream, SeekTable) {
    IO_context_scope io;
    std::vector<uint8_t> block(100);
    ASSERT_EQ(IO_mem_IO_set(io.get(), block.data(), 100, 40), 1);
    // The result and the position afterwards are separate fields because a refused seek returns -1
    // yet leaves the stream at its starting point, 10.
    struct seek_case {
        int64_t from;
        int64_t offset;
        int32_t origin;
        int64_t result;
        int64_t position_after;
    };
    // The order of the rows matters. A seek can lengthen the data, so the row that ends at 100
    // also moves the end from 40 to 100; the rows relative to the end must run before it.
    const seek_case cases[] = {
        {10, 0, OS_SEEK_END, 40, 40},  // the end of the data, not of the block
        {10, -5, OS_SEEK_END, 35, 35},      {10, 5, OS_SEEK_CURRENT, 15, 15},
        {10, 500, OS_SEEK_BEGIN, 100, 100},                      // lowered to the block size
        {10, -1, OS_SEEK_BEGIN, -1, 10},                         // negative target: position kept
        {10, -11, OS_SEEK_CURRENT, -1, 10}, {10, 0, 7, -1, 10},  // unknown origin
    };
    for (const seek_case& c : cases) {
        ASSERT_EQ(IO_seek(io.get(), c.from, OS_SEEK_BEGIN), c.from);
        EXPECT_EQ(IO_seek(io.get(), c.offset, c.origin), c.result) << c.offset << " " << c.origin;
        EXPECT_EQ(IO_tell(io.get()), c.position_after) << c.offset << " " << c.origin;
    }
}

TEST_F(MemoryStream, CountOnlyMeasuresAndStoresNothing) {
    IO_context_scope io;
    // The flag is set before IO_mem_IO_set, which then reports 0 since no real block is in use.
    io->count_only = 1;
    EXPECT_EQ(IO_mem_IO_set(io.get(), nullptr, 0, 0), 0);
    const std::vector<uint8_t> data = io_test::ramp(10);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(IO_write(io.get(), data.data(), 10), 10);
    EXPECT_EQ(IO_mem_file_size_get(io.get()), 1000);
    uint8_t out[4];
    IO_seek(io.get(), 0, OS_SEEK_BEGIN);
    // The stream claims 1000 bytes but kept none, so a read gives 0 and must not advance the
    // position, as the tell confirms.
    EXPECT_EQ(IO_read(io.get(), out, 4), 0);
    EXPECT_EQ(IO_tell(io.get()), 0);
}

TEST_F(MemoryStream, NoStoreKeepsTheBlockAndNeverReadsPastIt) {
    IO_context_scope io;
    io->no_store = 1;
    std::vector<uint8_t> block = io_test::ramp(8);
    const std::vector<uint8_t> original = block;
    EXPECT_EQ(IO_mem_IO_set(io.get(), block.data(), 8, 8), 0);
    const std::vector<uint8_t> data(64, 0x11);
    EXPECT_EQ(IO_write(io.get(), data.data(), 64), 64);  // counted beyond the block
    EXPECT_EQ(block, original);
    EXPECT_EQ(IO_mem_file_size_get(io.get()), 64);
    IO_seek(io.get(), 4, OS_SEEK_BEGIN);
    uint8_t out[16] = {};
    // The claimed length is 64 but the block has 8 bytes. From position 4 the read is cut at the
    // block, 8 - 4 = 4, not at the claimed length.
    EXPECT_EQ(IO_read(io.get(), out, 16), 4);
    EXPECT_EQ(0, std::memcmp(out, block.data() + 4, 4));
}

TEST_F(MemoryStream, TypedValuesInBothByteOrders) {
    IO_context_scope io;
    std::vector<uint8_t> block(32);
    ASSERT_EQ(IO_mem_IO_set(io.get(), block.data(), 32, 0), 1);
    const uint16_t w = 0x0102;
    const uint32_t d = 0x01020304;
    const uint64_t q = 0x0102030405060708ull;
    EXPECT_EQ(IO_ii_word_write(io.get(), &w), 2);
    EXPECT_EQ(IO_mm_word_write(io.get(), &w), 2);
    EXPECT_EQ(IO_ii_dword_write(io.get(), &d), 4);
    EXPECT_EQ(IO_mm_dword_write(io.get(), &d), 4);
    // Applies only to the calls without ii or mm in their name. The four writes above fix their
    // own order and do not depend on it.
    ASSERT_EQ(IO_byte_order_set(io.get(), IO_BYTE_ORDER_MM), 1);
    EXPECT_EQ(IO_qword_write(io.get(), &q), 8);
    // The 20 bytes in writing order: the word as ii then mm, the double word as ii then mm, and
    // the quad word with its most significant byte first.
    const std::vector<uint8_t> expected = {2, 1, 1, 2, 4, 3, 2, 1, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block.begin()));

    IO_seek(io.get(), 0, OS_SEEK_BEGIN);
    uint16_t w1 = 0, w2 = 0;
    uint32_t d1 = 0, d2 = 0;
    uint64_t q1 = 0;
    EXPECT_EQ(IO_ii_word_read(io.get(), &w1), 2);
    EXPECT_EQ(IO_word_read(io.get(), &w2), 2);  // byte order 1: the mm form
    EXPECT_EQ(IO_ii_dword_read(io.get(), &d1), 4);
    EXPECT_EQ(IO_mm_dword_read(io.get(), &d2), 4);
    EXPECT_EQ(IO_qword_read(io.get(), &q1), 8);
    EXPECT_EQ(w1, w);
    EXPECT_EQ(w2, w);
    EXPECT_EQ(d1, d);
    EXPECT_EQ(d2, d);
    EXPECT_EQ(q1, q);

    // Only 0 and 1 are byte orders.
    EXPECT_EQ(IO_byte_order_set(io.get(), 2), 0);
    // Starts at a value that is no byte order, so the getter has to overwrite it. The refused 2
    // must have left the earlier order in place.
    uint32_t order = 9;
    EXPECT_EQ(IO_byte_order_get(io.get(), &order), 1);
    EXPECT_EQ(order, IO_BYTE_ORDER_MM);
}

// ---- file streams ----------------------------------------------------------------------------

class FileStream : public io_fixture {
protected:
    // As a fixture member it outlives the scopes inside a test body, so their streams are closed
    // before the directory object is destroyed.
    io_test::temp_dir dir_;
};

TEST_F(FileStream, CreateWriteReopenReadAndSeek) {
    const std::string name = dir_.file("data.bin");
    const std::vector<uint8_t> data = io_test::ramp(1000);
    {
        // The inner scope closes the file before its contents are read back below.
        IO_context_scope io;
        ASSERT_GE(IO_create(io.get(), name.c_str()), 0);
        // Asked for only after the create succeeded: a failed ASSERT returns first, and no invalid
        // handle is closed.
        io.close_on_exit();
        EXPECT_EQ(IO_write(io.get(), data.data(), 1000), 1000);
        EXPECT_EQ(IO_tell(io.get()), 1000);
        EXPECT_EQ(IO_size_change(io.get(), 600), 0);
        EXPECT_EQ(IO_tell(io.get()), 1000);  // the end moves, the position stays
    }
    EXPECT_EQ(io_test::read_file(name), std::vector<uint8_t>(data.begin(), data.begin() + 600));

    IO_context_scope io;
    ASSERT_GE(IO_open(io.get(), name.c_str(), OS_ACCESS_READ), 0);
    io.close_on_exit();
    // The end is at 600 after the size change, so 100 before it is 500, and the read of 200 below
    // finds only 100 bytes.
    EXPECT_EQ(IO_seek(io.get(), -100, OS_SEEK_END), 500);
    std::vector<uint8_t> out(200);
    EXPECT_EQ(IO_read(io.get(), out.data(), 200), 100);  // past the end: short count
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, data.begin() + 500));
    EXPECT_TRUE(records().empty());
}

TEST_F(FileStream, MissingFileFailsToOpen) {
    IO_context_scope io;
    EXPECT_LT(IO_open(io.get(), dir_.file("missing").c_str(), OS_ACCESS_READ), 0);
}

// Stands in for the write callback: stores nothing and reports one byte fewer than asked, so 4
// becomes 3 and 0 stays 0.
int32_t short_write(int64_t, const void*, int32_t count) { return count > 0 ? count - 1 : 0; }

TEST_F(FileStream, ShortWriteRecordsCantWrite) {
    IO_context_scope io;
    // With the callback replaced no file has to be opened, since the stub ignores the handle.
    io->write_cb = short_write;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(IO_write(io.get(), bytes, 4), 3);
    uint32_t d = 7;
    EXPECT_EQ(IO_dword_write(io.get(), &d), 3);
    const auto r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, -2393);
    // The record carries the count asked for first and the count written second. The typed write
    // of 4 bytes fails in the same way and adds the second record.
    EXPECT_EQ(r[0].value1, 4);
    EXPECT_EQ(r[0].value2, 3);
    EXPECT_EQ(r[1].code, -2393);
    EXPECT_EQ(r[1].text, "Can't write file");
}

// Counts the seeks that move the file (a seek by 0 from the current position only asks) and
// those that only ask.
int g_moving_seeks = 0;
int g_asking_seeks = 0;
// A file callback receives the handle but no user data, so the counts live in globals and a test
// resets them before it measures. The call is passed on to OS_file_seek, so the stream works as
// usual. A seek to offset 0 from the start counts as moving, even when the file already stands
// there.
int64_t counting_seek(int64_t handle, int64_t offset, int32_t origin) {
    if (!(offset == 0 && origin == OS_SEEK_CURRENT))
        ++g_moving_seeks;
    else
        ++g_asking_seeks;
    return OS_file_seek(handle, offset, origin);
}

// Supplies a 300-byte file with known contents and keeps the buffer size item as it was before the
// test, because the tests overwrite it.
class BufferedFile : public FileStream {
protected:
    void SetUp() override {
        FileStream::SetUp();
        uint32_t saved = 0;
        int32_t type = 0;
        uint32_t actual = 0;
        had_item_ = iPX_gctrl_item_get("IO.BUFFER_SIZE", &type, &saved, 4, &actual, nullptr, 0, nullptr);
        saved_ = saved;
        data_ = io_test::ramp(300);
        name_ = dir_.file("buffered.bin");
        io_test::write_file(name_, data_);
    }
    void TearDown() override {
        if (had_item_) iPX_gctrl_item_set("IO.BUFFER_SIZE", GCTRL_TYPE_UINT32, &saved_, 4, nullptr);
        FileStream::TearDown();
    }
    // Call it before IO_buffered_set, which takes the size from this item. A failed ASSERT leaves
    // only this helper, not the test that called it.
    void set_buffer_size(uint32_t size) {
        ASSERT_EQ(iPX_gctrl_item_set("IO.BUFFER_SIZE", GCTRL_TYPE_UINT32, &size, 4, nullptr), 0);
    }

    int32_t had_item_ = 0;
    uint32_t saved_ = 0;
    std::vector<uint8_t> data_;
    std::string name_;
};

TEST_F(BufferedFile, ReadsAcrossRefillsMatchTheFile) {
    set_buffer_size(7);
    IO_context_scope io;
    ASSERT_GE(IO_open(io.get(), name_.c_str(), OS_ACCESS_READ), 0);
    io.close_on_exit();
    ASSERT_EQ(IO_buffered_set(io.get()), 0);
    ASSERT_NE(io->read_buffer, nullptr);
    std::vector<uint8_t> out;
    // Sizes below, equal to and above the 7-byte buffer, 73 bytes a round. Four rounds give 292;
    // of the last 8 bytes the reads of 1 and 3 take 4, and the read of 7 gets the final 4 and ends
    // the loop.
    const int32_t sizes[] = {1, 3, 7, 10, 2, 50};
    while (true) {
        for (int32_t n : sizes) {
            std::vector<uint8_t> chunk(n);
            const int32_t got = IO_read(io.get(), chunk.data(), n);
            // The output has not grown yet, so its size is the position before this read.
            ASSERT_EQ(IO_tell(io.get()), static_cast<int64_t>(out.size()) + got);
            out.insert(out.end(), chunk.begin(), chunk.begin() + got);
            // A short count means the end of the file; the jump leaves both loops at once.
            if (got < n) goto done;
        }
    }
done:
    EXPECT_EQ(out, data_);
}

TEST_F(BufferedFile, SeeksInsideTheWindowOnlyMoveTheBufferPosition) {
    set_buffer_size(4);
    IO_context_scope io;
    ASSERT_GE(IO_open(io.get(), name_.c_str(), OS_ACCESS_READ), 0);
    io.close_on_exit();
    IO_buffered_set(io.get());
    io->seek_cb = counting_seek;
    ASSERT_EQ(IO_seek(io.get(), 96, OS_SEEK_BEGIN), 96);
    uint8_t two[2];
    ASSERT_EQ(IO_read(io.get(), two, 2), 2);  // window 96..99 buffered, 2 read
    // Reset here because the seek to 96 above already moved the file; from now on a seek served by
    // the buffer must leave the count at 0.
    g_moving_seeks = 0;

    EXPECT_EQ(IO_seek(io.get(), 98, OS_SEEK_BEGIN), 98);
    EXPECT_EQ(g_moving_seeks, 0);
    uint8_t b = 0;
    ASSERT_EQ(IO_read(io.get(), &b, 1), 1);
    EXPECT_EQ(b, data_[98]);

    // Reading byte 98 left the position at 99, so this goes to 97, still within the window 96..99.
    EXPECT_EQ(IO_seek(io.get(), -2, OS_SEEK_CURRENT), 97);
    EXPECT_EQ(g_moving_seeks, 0);
    ASSERT_EQ(IO_read(io.get(), &b, 1), 1);
    EXPECT_EQ(b, data_[97]);

    // The window's first byte is not "inside": the file is sought.
    EXPECT_EQ(IO_seek(io.get(), 96, OS_SEEK_BEGIN), 96);
    EXPECT_EQ(g_moving_seeks, 1);
    ASSERT_EQ(IO_read(io.get(), &b, 1), 1);
    EXPECT_EQ(b, data_[96]);

    // Relative to the logical position: byte 96 was just read, so 97 + 100 = 197. Counting from
    // where the file stands after filling the 4-byte window, 100, would give 200.
    EXPECT_EQ(IO_seek(io.get(), 100, OS_SEEK_CURRENT), 197);
    ASSERT_EQ(IO_read(io.get(), &b, 1), 1);
    EXPECT_EQ(b, data_[197]);
    EXPECT_EQ(IO_seek(io.get(), -10, OS_SEEK_END), 290);
    ASSERT_EQ(IO_read(io.get(), &b, 1), 1);
    EXPECT_EQ(b, data_[290]);
    EXPECT_EQ(IO_tell(io.get()), 291);
}

// A buffered stream follows its own position through reads, refills and seeks: a tell asks the
// file nothing once the position is known, and is right for the byte read next. A handle put in
// place directly, or a file used without the buffer, is asked again.
TEST_F(BufferedFile, TellsFollowReadsAndSeeksWithoutAskingTheFile) {
    set_buffer_size(7);
    IO_context_scope io;
    ASSERT_GE(IO_open(io.get(), name_.c_str(), OS_ACCESS_READ), 0);
    io.close_on_exit();
    ASSERT_EQ(IO_buffered_set(io.get()), 0);
    // Installed after the open and the buffer setup, so only the seeks of the steps below are
    // counted.
    io->seek_cb = counting_seek;
    struct step {
        const char* what;
        int32_t read;    // bytes read first (0: none)...
        int64_t offset;  // ...then a seek, unless origin is -1
        int32_t origin;
        int64_t position;  // the tell afterwards
    };
    // Each step continues from the position the previous one left: 3 + 20 = 23, 23 - 2 = 21, 21 +
    // 100 = 121. The read of 10 from 295 gets 5 and stops at 300.
    const step steps[] = {
        {"read inside the first window", 3, 0, -1, 3},
        {"read across refills", 20, 0, -1, 23},
        {"seek back inside the window", 0, -2, OS_SEEK_CURRENT, 21},
        {"seek forward out of the window", 0, 100, OS_SEEK_CURRENT, 121},
        {"read after the seek", 9, 0, -1, 130},
        {"seek from the end", 0, -5, OS_SEEK_END, 295},
        {"read to the end", 10, 0, -1, 300},
        {"seek to the start", 0, 0, OS_SEEK_BEGIN, 0},
        {"read one", 1, 0, -1, 1},
    };
    g_asking_seeks = 0;
    for (const step& st : steps) {
        SCOPED_TRACE(st.what);
        std::vector<uint8_t> bytes(static_cast<std::size_t>(st.read) + 1);
        if (st.read) IO_read(io.get(), bytes.data(), st.read);
        if (st.origin >= 0) IO_seek(io.get(), st.offset, st.origin);
        ASSERT_EQ(IO_tell(io.get()), st.position);
        // The next byte is the one at the position told (none at the end).
        uint8_t next = 0;
        const int32_t got = IO_read(io.get(), &next, 1);
        ASSERT_EQ(got, st.position < 300 ? 1 : 0);
        if (got) {
            EXPECT_EQ(next, data_[static_cast<std::size_t>(st.position)]);
        }
        // Undoes the one-byte check read so the next step starts from the listed position. Being
        // an absolute seek, it is not counted as an asking one.
        IO_seek(io.get(), st.position, OS_SEEK_BEGIN);
    }
    // Only the first tell of the opened file asked.
    EXPECT_LE(g_asking_seeks, 1);

    // Another handle put in place directly is asked where it stands.
    const int64_t other = IO_file_open(name_.c_str(), OS_ACCESS_READ);
    ASSERT_GE(other, 0);
    // Moves the file directly, so the context has no way to know the 42 except by asking.
    ASSERT_EQ(OS_file_seek(other, 42, OS_SEEK_BEGIN), 42);
    // Kept to be put back later: the scope closes whatever handle the context holds at its end,
    // while the second one is closed by hand below.
    const int64_t own = io->handle;
    io->handle = other;
    // Drops the bytes read from the former handle, which would otherwise be taken for the new
    // one's.
    IO_read_buffer_release(io.get());
    ASSERT_EQ(IO_buffered_set(io.get()), 0);
    EXPECT_EQ(IO_tell(io.get()), 42);
    io->handle = own;
    // Without the buffer the file is moved behind the context's back: asked again once buffered.
    IO_read_buffer_release(io.get());
    ASSERT_EQ(OS_file_seek(own, 250, OS_SEEK_BEGIN), 250);
    ASSERT_EQ(IO_buffered_set(io.get()), 0);
    EXPECT_EQ(IO_tell(io.get()), 250);
    OS_file_close(other);
}

// The test below compares only its address; no read goes through it.
int32_t never_read(int64_t, void*, int32_t) { return 0; }

TEST_F(BufferedFile, FileCallbacksOfTheInstanceAreReplacedAndRestored) {
    // Registration changes the instance's default context, so it must come before the scope that
    // copies it. Null arguments leave the platform callback in place and its user flag at 0.
    ASSERT_EQ(iPX_file_IO_register(never_read, nullptr, nullptr), 0);
    {
        IO_context_scope io;
        EXPECT_EQ(io->read_cb, never_read);
        EXPECT_EQ(io->user_read, 1u);
        EXPECT_EQ(io->write_cb, OS_file_write);
        EXPECT_EQ(io->user_write, 0u);
    }
    ASSERT_EQ(iPX_file_IO_register(nullptr, nullptr, nullptr), 0);
    // A new scope is needed because a context keeps the callbacks it copied when it was made.
    // Restoring them also keeps the stub out of contexts made later.
    IO_context_scope io;
    EXPECT_EQ(io->read_cb, OS_file_read);
    EXPECT_EQ(io->seek_cb, OS_file_seek);
    EXPECT_EQ(io->user_read, 0u);
}

}  // namespace
