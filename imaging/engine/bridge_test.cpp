/*
 * Drives the bridge against an in-memory host: a table of lambdas reads from a byte vector and
 * writes down the seeks, image information, rows and errors it receives. The fixture aims a
 * descriptor at the scripted opcode; a test can write the script into the parameter bytes with
 * param(), call the bridge, then compare the return value, the descriptor and the recordings.
 * Errors arrive without a stream pointer, so they reach the current fake through a thread-local
 * pointer that SetUp sets. The two tests at the end do without the fixture and call the status
 * mapping and the request block directly.
 */
#include "imaging/engine/kestrix_bridge.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_testing.h"
#include "platform/dynlib/dynlib.h"

using namespace engine_test;

namespace {

// A memory stream and a load-callback sink standing in for the imaging library.
struct fake_library {
    std::vector<uint8_t> data;
    int64_t at = 0;
    std::vector<std::pair<int64_t, int32_t>> seeks;
    bool image_made = false;
    KestrixDibInfo info{};
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> rows;
    // Any value but 0 makes the row callback refuse with that value, and the refused row is not
    // stored.
    int32_t row_error = 0;
    struct recorded {
        std::string source;
        int32_t line, code;
        int64_t v1, v2;
    };
    std::vector<recorded> errors;
};

KestrixHost host = {
    [](void* s, void* buffer, uint32_t size) -> int64_t {
        auto* f = static_cast<fake_library*>(s);
        // What is left, capped by the request: with 100 bytes and the position at 64, a request
        // for 64 gives 36. At the end the count is 0 and the callback answers 0.
        const int64_t n = std::min<int64_t>(size, static_cast<int64_t>(f->data.size()) - f->at);
        if (n <= 0) return 0;
        std::memcpy(buffer, f->data.data() + f->at, static_cast<std::size_t>(n));
        f->at += n;
        return n;
    },
    [](void* s, int64_t offset, int32_t origin) -> int32_t {
        auto* f = static_cast<fake_library*>(s);
        f->seeks.emplace_back(offset, origin);
        // Origin 2 counts from the end, so offset -16 in 1000 bytes lands on 984; other origins
        // are taken as absolute.
        f->at = origin == 2 ? static_cast<int64_t>(f->data.size()) + offset : offset;
        return 0;
    },
    [](void* s, const KestrixDibInfo* info) -> int32_t {
        auto* f = static_cast<fake_library*>(s);
        f->image_made = true;
        f->info = *info;
        return 0;
    },
    [](void* s, int64_t row, const void* bytes, uint32_t size) -> int32_t {
        auto* f = static_cast<fake_library*>(s);
        if (f->row_error) return f->row_error;
        const auto* p = static_cast<const uint8_t*>(bytes);
        f->rows.emplace_back(row, std::vector<uint8_t>(p, p + size));
        return 0;
    },
    nullptr,
    64,
};
// The error callback gets no stream, so it finds the fake here. Being thread-local, it is set only
// on the thread that ran SetUp, and errors must be recorded on that thread.
thread_local fake_library* recording = nullptr;

struct bridge_fixture : ::testing::Test {
    fake_library lib;
    KestrixStream stream{&host, &lib};
    // Zeroed, so a script field that a test leaves alone reads as 0. The descriptor points into
    // these bytes from SetUp on, so the vector must not be resized afterwards.
    std::vector<uint8_t> parameters = std::vector<uint8_t>(188, 0);
    KxmRequestDescriptor descriptor{};

    void SetUp() override {
        host.error_record = [](const char* source, int32_t line, int32_t code, int64_t v1, int64_t v2) {
            recording->errors.push_back({source, line, code, v1, v2});
        };
        recording = &lib;
        lib.data.resize(1000);
        for (std::size_t i = 0; i < lib.data.size(); ++i) lib.data[i] = static_cast<uint8_t>(i * 7);
        static const int here = 0;
        descriptor.opcode = kScriptedOpcode;
        // The address of a static variable lies in the test's own image, which makes that image
        // the resource module.
        descriptor.resource_module = platform::dynlib::module_of(&here);
        descriptor.parameters = parameters.data();
        descriptor.parameters_size = static_cast<int64_t>(parameters.size());
    }
    // The type of the value decides how many bytes are written, hence the explicit template
    // arguments in the tests; offset plus size must stay within the 188 bytes.
    template <class T>
    void param(std::size_t offset, T v) {
        std::memcpy(parameters.data() + offset, &v, sizeof v);
    }
};

TEST_F(bridge_fixture, ImageReadFeedsInputDeliversRowsAndSeeks) {
    param<int32_t>(script::action, script::rows);
    param<int32_t>(script::rows_width, 5);
    param<int32_t>(script::rows_height, 4);
    // Bit 63 asks for a seek back from the end, here by 16 bytes, which must reach the host as
    // offset -16 with origin 2.
    param<uint64_t>(script::seek, (uint64_t{1} << 63) | 16);
    ASSERT_EQ(Kestrix_image_read(&stream, 0, &descriptor), 0);
    EXPECT_TRUE(lib.errors.empty());
    EXPECT_EQ(lib.seeks, (std::vector<std::pair<int64_t, int32_t>>{{-16, 2}}));
    ASSERT_TRUE(lib.image_made);
    EXPECT_EQ(lib.info.width, 5);
    EXPECT_EQ(lib.info.height, 4);
    EXPECT_EQ(lib.info.channels, 3);
    EXPECT_EQ(lib.info.channel_bits, 16);
    // Four rows of 30 bytes, then what was left in the queue (nothing) at the index after them.
    ASSERT_EQ(lib.rows.size(), 5u);
    // Each row is 5 pixels of 3 channels at 2 bytes, so 30 bytes, and the script fills row y with
    // the value y.
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(lib.rows[y].first, y);
        EXPECT_EQ(lib.rows[y].second, std::vector<uint8_t>(30, static_cast<uint8_t>(y)));
    }
    EXPECT_EQ(lib.rows[4].first, 4);
    EXPECT_TRUE(lib.rows[4].second.empty());
}

TEST_F(bridge_fixture, HeaderReadCopiesResultsBackAndReadsTheWholeStreamInChunks) {
    param<int32_t>(script::action, script::rows);
    param<int32_t>(script::rows_width, 3);
    param<int32_t>(script::rows_height, 2);
    KestrixDibInfo info{};
    ASSERT_EQ(Kestrix_header_read_info(&stream, 0, &descriptor, &info, nullptr), 0);
    EXPECT_EQ(descriptor.status, 0);
    EXPECT_EQ(info.width, 3);
    int32_t calls = 0;
    std::memcpy(&calls, parameters.data() + script::calls, 4);
    EXPECT_EQ(calls, 1) << "the results are taken after request 1, before request 4 ends it";
    EXPECT_FALSE(lib.image_made);
}

TEST_F(bridge_fixture, ARefusingEngineIsSilentOnlyForTheProbe) {
    descriptor.opcode = 55010;  // the refusing stand-in, packed as resource "KXMX5520"
    // The probe answers 0 and records nothing, so the refusal shows only in the descriptor's
    // status; the same refusal through the information read gives -1005 and one error.
    EXPECT_EQ(Kestrix_header_probe(&stream, 0, &descriptor, nullptr), 0);
    EXPECT_EQ(descriptor.status, -7004);
    EXPECT_TRUE(lib.errors.empty());
    KestrixDibInfo info{};
    EXPECT_EQ(Kestrix_header_read_info(&stream, 0, &descriptor, &info, nullptr), -1005);
    ASSERT_EQ(lib.errors.size(), 1u);
    EXPECT_EQ(lib.errors[0].source, "KestrixRead");
    EXPECT_EQ(lib.errors[0].line, 166);
    // The recorded value is the opcode with bit 24 set, next to the engine's own status.
    EXPECT_EQ(lib.errors[0].v1, 55010 | 0x1000000);
    EXPECT_EQ(lib.errors[0].v2, -7004);
}

TEST_F(bridge_fixture, FailuresAreRecordedWithTheirMapping) {
    // The engine fails the execution with -1009.
    param<int32_t>(script::action, script::fail_status);
    param<int32_t>(script::status, -1009);
    // Two records are expected: first the mapped code -2110, then -2051 carrying the engine's
    // unmapped -1009.
    EXPECT_EQ(Kestrix_image_read(&stream, 0, &descriptor), -2110);
    ASSERT_EQ(lib.errors.size(), 2u);
    EXPECT_EQ(lib.errors[0].code, -2110);
    EXPECT_EQ(lib.errors[0].line, 275);
    EXPECT_EQ(lib.errors[1].code, -2051);
    EXPECT_EQ(lib.errors[1].v1, -1009);

    // The load callbacks refuse a row: the opcode is stopped.
    lib.errors.clear();
    param<int32_t>(script::action, script::rows);
    param<int32_t>(script::rows_width, 2);
    param<int32_t>(script::rows_height, 3);
    // The sink's own -3320 does not come back to the caller, who gets -1005 instead.
    lib.row_error = -3320;
    EXPECT_EQ(Kestrix_image_read(&stream, 0, &descriptor), -1005);
    ASSERT_EQ(lib.errors.size(), 2u);
    EXPECT_EQ(lib.errors[1].code, -2051);
}

TEST_F(bridge_fixture, ImageHeadersAsATable) {
    struct row {
        int32_t size, width, height;
        uint16_t bits;
        int32_t error;
    };
    // Each rejected row changes one field of the accepted 40-byte, 10 by 10, 48-bit header. A
    // negative height passes, and 24 bits gives another code than 0 bits.
    const row rows[] = {{40, 10, 10, 48, 0},    {39, 10, 10, 48, -2052}, {40, 0, 10, 48, -2052}, {40, 10, 0, 48, -2052},
                        {40, 10, 10, 0, -2052}, {40, 10, 10, 24, -2413}, {40, 10, -10, 48, 0}};
    for (const row& r : rows) {
        lib.errors.clear();
        KxmImageHeader header{};
        header.size = r.size;
        header.width = r.width;
        header.height = r.height;
        header.bit_count = r.bits;
        KestrixDibInfo info{};
        EXPECT_EQ(Kestrix_DIB_info_get(&stream, &header, &info), r.error) << r.size << " " << r.bits;
        if (r.error == -2413) {
            ASSERT_EQ(lib.errors.size(), 1u);
            EXPECT_EQ(lib.errors[0].v1, 24);
        }
    }
}

TEST(KestrixBridge, StatusMapping) {
    // The last two rows show that -7004 and 0 both come out as -1005.
    const std::pair<int32_t, int32_t> rows[] = {{-1572, -401},  {-1020, -3400}, {-1016, -200},
                                                {-1009, -2110}, {-1007, -1000}, {-1006, -2100},
                                                {-1005, -2453}, {-7004, -1005}, {0, -1005}};
    for (auto [engine, library] : rows) EXPECT_EQ(Kestrix_status_map(engine), library) << engine;
}

TEST(KestrixBridge, SeekRequests) {
    fake_library lib;
    lib.data.resize(100);
    KestrixStream stream{&host, &lib};
    KxmRequestBlock* block = Kestrix_block_create(&stream);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->flags, 0x1000u);
    EXPECT_EQ(block->engine_preset, -1);
    block->seek_request = (uint64_t{1} << 63) | 16;
    EXPECT_EQ(Kestrix_callback(block, 10), 0);
    // A request with bit 62 is answered with 0 but makes no seek, so three requests leave two
    // entries in the list.
    block->seek_request = (uint64_t{1} << 62) | 5;
    EXPECT_EQ(Kestrix_callback(block, 10), 0);
    block->seek_request = 42;
    EXPECT_EQ(Kestrix_callback(block, 10), 0);
    EXPECT_EQ(lib.seeks, (std::vector<std::pair<int64_t, int32_t>>{{-16, 2}, {42, 0}}));
    // Fills stop when the queue is full; the end is marked once the stream gives nothing more.
    ASSERT_EQ(Kestrix_input_init(block), 0);
    // The seek to 42 moved the position; from 0 the 100 bytes arrive as a full queue of 64 and
    // then 36.
    lib.at = 0;
    EXPECT_EQ(Kestrix_callback(block, 8), 0);
    EXPECT_EQ(block->input_rear - block->input_start, 64u);
    EXPECT_EQ(block->input_flags & 1u, 0u);
    // Marks all 64 bytes as consumed, so the next fill starts again at the beginning of the queue.
    block->input_front = block->input_rear;
    EXPECT_EQ(Kestrix_callback(block, 8), 0);
    EXPECT_EQ(block->input_rear - block->input_start, 36u);
    EXPECT_EQ(block->input_flags & 1u, 1u);
    Kestrix_input_done(block);
    Kestrix_block_delete(block);
}

}  // namespace
