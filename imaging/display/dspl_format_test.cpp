// The format table after library start-up, display buffers and the stage calls' errors.
#include "dspl_format.h"

#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

#include "dspl_stages.h"
#include "runtime/kr_err.h"
#include "platform/user/user.h"
#include "runtime/lib_startup.h"
#include "runtime/os_platform.h"

namespace {

// Slots hold one common function pointer type, so an operation's address must be cast to it before
// it can be compared with a slot.
PXDsplOperation op(auto fn) { return reinterpret_cast<PXDsplOperation>(fn); }

TEST(DsplFormatTable, StartUpBuildsTheFiveStageRecordsAndShutdownEmptiesIt) {
    // The second round checks the table built by the start-up that ends the first, so shutdown
    // must leave nothing behind that would change the five records.
    for (int round = 0; round < 2; ++round) {
        const PXDsplFormatTable* t = ORb_dspl_format_table_peek();
        ASSERT_NE(t, nullptr) << round;
        ASSERT_EQ(t->count, 5);
        const int16_t codes[] = {0, 500, 501, 503, 2048};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(t->records[i].stage_code, codes[i]);
            // Slot 10 is the last of the kDsplSlots = 11 positions and stays null in all five
            // records.
            EXPECT_EQ(t->records[i].slots[10], nullptr);
        }
        EXPECT_EQ(t->records[0].slots[0], op(std_buffer_construct));
        EXPECT_EQ(t->records[0].slots[1], op(std_buffer_pixels_map));
        EXPECT_EQ(t->records[0].slots[2], op(std_buffer_pixels_unmap));
        // Slots 0 to 2 carry the buffer operations, and here just the record for code 0 has them.
        // CreationTable relies on this: creating with code 500 answers 0 and yields no buffer.
        for (int i = 1; i < 5; ++i)
            for (int s = 0; s < 3; ++s) EXPECT_EQ(t->records[i].slots[s], nullptr) << i << " " << s;
        // The standard stage serves 0 and 2048 alike; the stages are reached through their names.
        EXPECT_EQ(t->records[0].slots[6], op(std_scale_prepare));
        EXPECT_EQ(t->records[1].slots[6], op(rle_scale_prepare));
        EXPECT_EQ(t->records[2].slots[6], op(cmyk_scale_prepare));
        EXPECT_EQ(t->records[3].slots[6], op(med_scale_prepare));
        for (int s = 3; s <= 9; ++s) EXPECT_EQ(t->records[4].slots[s], t->records[0].slots[s]) << s;
        // CMYK and LUT stages have no weights of their own: their slot 9 answers 0.
        ASSERT_NE(t->records[2].slots[9], nullptr);
        EXPECT_EQ(t->records[2].slots[9], t->records[3].slots[9]);
        PXDsplScaleRecord r{};
        EXPECT_EQ(reinterpret_cast<dspl_weights_release_fn>(t->records[2].slots[9])(&r), 0);

        iPX_library_shutdown();
        EXPECT_EQ(ORb_dspl_format_table_peek(), nullptr);
        // The table is process-wide, so it has to be rebuilt here for the next round and for the
        // tests that follow.
        ASSERT_EQ(iPX_library_startup(), 0);
        // Without a table every lookup is -1 and records nothing; that is checked between the two.
    }
}

TEST(DsplFormatTable, LookupsWithoutATableAnswerMinusOneAndRecordNothing) {
    iPX_library_shutdown();
    KR_error_clear();
    // The output starts out non-null, so the null found afterwards shows that a failed lookup
    // clears it.
    PXDsplOperation o = op(std_buffer_construct);
    EXPECT_EQ(ORb_dspl_format_handler_get(0, 0, &o), -1);
    EXPECT_EQ(o, nullptr);
    // The address 8 is a marker and is never dereferenced; it shows that a failed create writes
    // null to its output.
    PXDsplBuffer* b = reinterpret_cast<PXDsplBuffer*>(8);
    EXPECT_EQ(ORb_dspl_buffer_create(4, 4, 0, 8, 0, nullptr, 0, 0, 0, nullptr, nullptr, &b), -1);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(KR_error_check(), 0);
    ASSERT_EQ(iPX_library_startup(), 0);
}

TEST(DsplFormatTable, HandlerGetChecksTheSlotOnlyForAnExistingCode) {
    KR_error_clear();
    PXDsplOperation o = nullptr;
    // Slot 11 is one past the last index, 10. For a known code that is a recorded error; for the
    // unknown code 77 below, the same slot answers 0 with a null operation.
    EXPECT_EQ(ORb_dspl_format_handler_get(0, 11, &o), -4825);
    EXPECT_EQ(KR_error_check(), 1);
    KR_error_clear();
    EXPECT_EQ(ORb_dspl_format_handler_get(77, 11, &o), 0);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(KR_error_check(), 0);
}

TEST(DsplBuffer, CreationTable) {
    KR_error_clear();
    const uint8_t mask_palette[8] = {0, 0, 0, 0, 255, 255, 255, 255};
    struct row {
        int32_t width, rows;
        int16_t code;
        uint16_t bits;
        int32_t entries;
        // The result and `made` are separate because code 500 succeeds without giving a buffer.
        int64_t result;      // of create
        bool made;           // a buffer came back
        int64_t map_result;  // of pixels_map
        int32_t pixel_size;
    };
    // Rows are padded to a multiple of 4 bytes. At 8 bits, a width of 9 takes 9 bytes, padded to
    // 12, and two rows make 24.
    const row rows[] = {
        {3, 2, 0, 1, 2, 0, true, 0, 8},                       // 1 bit: 4 bytes a row
        {5, 3, 0, 4, 16, 0, true, 0, 12},                     // 20 bits -> 4 bytes
        {9, 2, 0, 8, 256, 0, true, 0, 24},                    // 9 bytes -> 12
        {7, 3, 0, 24, 0, 0, true, 0, 72},                     // 21 bytes -> 24
        {4, 4, 0, 16, 0, -4835, false, 0, 0},                 // no 16-bit buffers
        {4, 4, 500, 1, 2, 0, false, 0, 0},                    // only code 0 constructs
        {-5, 4, 0, 8, 0, -1000, false, 0, 0},                 // negative width refused
        {INT32_MAX, INT32_MAX, 0, 24, 0, 0, true, -1000, 0},  // made, but no section that large
    };
    for (const row& r : rows) {
        KR_error_clear();
        PXDsplBuffer* b = reinterpret_cast<PXDsplBuffer*>(8);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ORb_dspl_buffer_create(r.width, r.rows, r.code, r.bits, 0, nullptr, 0, 0, r.entries,
                                         r.entries == 2 ? mask_palette : nullptr, nullptr, &b),
                  r.result)
            << r.width << "x" << r.rows << "x" << r.bits;
        if (!r.made) {
            EXPECT_EQ(b, nullptr);
            // Nothing was created, so there is nothing to map or delete.
            continue;
        }
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->signature, kDsplBufferSignature);
        // Palette entries take 4 bytes each and are counted in the buffer's size, so 256 entries
        // add 1024 bytes to the structure.
        EXPECT_EQ(b->size, int32_t(sizeof(PXDsplBuffer)) + 4 * r.entries);
        // Creation does not map pixels, which is why the INT32_MAX row gets a buffer and fails at
        // this step.
        EXPECT_EQ(std_buffer_pixels_map(b), r.map_result);
        // Refused before anything large is mapped or touched: well under a second even on a busy machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(b->pixel_size, r.pixel_size);
        if (r.map_result == 0) {
            ASSERT_NE(b->pixels, nullptr);
            for (int32_t i = 0; i < b->pixel_size; ++i) ASSERT_EQ(b->pixels[i], 0);
        } else {
            EXPECT_EQ(b->pixels, nullptr);
        }
        if (r.entries == 2) {
            EXPECT_EQ(std::memcmp(ORb_dspl_buffer_palette_get(b), mask_palette, 8), 0);
        }
        // This also runs for the row whose mapping failed, so deletion has to accept a buffer
        // without pixels.
        EXPECT_EQ(ORb_dspl_buffer_delete(b), 0);
    }
}

// Pixel areas are sized in checked 64-bit arithmetic: sides past 32 bits, negative sides and products
// past 64 bits give -1 rather than a wrapped (small) size.
TEST(DsplBuffer, PixelBytesOfHostileSides) {
    struct row {
        int64_t width, rows, bits, bytes;
    };
    constexpr int64_t k31 = int64_t{1} << 31;
    // With both sides 2^31 at 24 bits, a row takes 3 * 2^31 bytes and the area 3 * 2^62, past the
    // signed 64-bit limit, hence -1. A zero width is no error and gives 0 bytes.
    for (const row r :
         {row{3, 2, 1, 8}, row{7, 3, 24, 72}, row{5, 1, 12, 12}, row{0, 9, 8, 0}, row{k31, k31, 24, -1},
          row{k31 - 1, k31 - 1, 24, -1}, row{k31 - 1, 1, 1, 268435456}, row{-1, 5, 8, -1}, row{5, -1, 8, -1}}) {
        EXPECT_EQ(dspl_pixel_bytes_get(r.width, r.rows, r.bits), r.bytes)
            << r.width << " x " << r.rows << " x " << r.bits;
    }
}

TEST(DsplBuffer, DeleteRefusesNullAndForgedBuffers) {
    KR_error_clear();
    EXPECT_EQ(ORb_dspl_buffer_delete(nullptr), -4830);
    PXDsplBuffer* b = nullptr;
    ASSERT_EQ(ORb_dspl_buffer_create(2, 2, 0, 8, 0, nullptr, 0, 0, 0, nullptr, nullptr, &b), 0);
    // A buffer is recognised by its signature. The refused delete must leave the buffer intact,
    // since the signature is then restored and the same buffer deleted properly.
    b->signature = 0;
    KR_error_clear();
    EXPECT_EQ(ORb_dspl_buffer_delete(b), -4830);
    EXPECT_EQ(KR_error_check(), 1);
    b->signature = kDsplBufferSignature;
    EXPECT_EQ(ORb_dspl_buffer_delete(b), 0);
}

TEST(DsplStageCalls, InvalidImagesAndReleases) {
    KR_error_clear();
    PXDsplStageState state{};
    EXPECT_EQ(ORb_dspl_stage_prepare(nullptr, 0, nullptr, nullptr, nullptr, nullptr, &state), -4830);
    PXDsplBuffer* out = reinterpret_cast<PXDsplBuffer*>(8);
    EXPECT_EQ(ORb_dspl_stage_buffer_create(nullptr, 1, 1, -1, &state, &out), -4830);
    EXPECT_EQ(out, nullptr);
    // A state and a scale record with tag 0 are only zeroed, twice over.
    state.stage_id = 500;
    state.depth = 8;
    EXPECT_EQ(ORb_dspl_stage_release(&state), 0);
    EXPECT_EQ(state.depth, 0);
    EXPECT_EQ(ORb_dspl_stage_release(&state), 0);
    PXDsplScaleRecord scale{};
    // The map points at a stack object, so a release that tried to free it would fail; with tag 0
    // the pointer is simply cleared.
    scale.maps[0] = &scale;
    EXPECT_EQ(ORb_dspl_scale_record_release(&scale), 0);
    EXPECT_EQ(scale.maps[0], nullptr);
}

}  // namespace

namespace {

TEST(DsplMessages, PendingAnswersWithoutTakingTheMessage) {
    win::MSG m;
    // Messages already queued for this thread would make the first check answer 1, so the queue is
    // drained first.
    while (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) {
    }
    EXPECT_EQ(OS_message_pending(), 0);
    // With a null window the message goes to the calling thread's own queue, so no window is
    // needed.
    ASSERT_TRUE(win::PostMessageA(nullptr, win::WM_USER + 3, 7, 0));
    EXPECT_EQ(OS_message_pending(), 1);
    // Asking twice shows that the first call left the message queued; the removal below then finds
    // it with its values unchanged.
    EXPECT_EQ(OS_message_pending(), 1);
    ASSERT_TRUE(win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE));
    EXPECT_EQ(m.message, win::WM_USER + 3);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(OS_message_pending(), 0);
}

}  // namespace
