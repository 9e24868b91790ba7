// The three descriptors: identity from the list rows, the writers' compressions (only for 1-bit
// pages), the slots each filter fills, and STITCH_TILES in the second field of the 8-byte block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "ioca_pvt.h"
#include "model/dib_info.h"

// Puts the same queries to three info functions and compares the answers with one table row per
// format. The functions are declared here by hand, so these signatures must stay in step with
// their definitions. Two small images, one of 1 bit and one of 8, serve every row, and each row
// gets a fresh control block.
int32_t IOCA_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t size);
int32_t MODCA_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t size);
int32_t AFP_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t size);

namespace {

using info_fn = int32_t (*)(uint32_t, int32_t, void*, uint64_t, void*, int32_t);

// T must have exactly the size the query answers with, since sizeof v is passed as the output
// size. A failed query is reported with its number, but the test goes on with whatever v holds.
template <class T>
T answer(info_fn f, int32_t query) {
    T v{};
    EXPECT_EQ(f(0, query, nullptr, 0, &v, sizeof v), 0) << query;
    return v;
}

TEST(IocaDescriptors, AnswerAsTabled) {
    struct row {
        info_fn f;
        uint32_t format;
        const char* short_name;
        const char* long_name;
        const char* extensions;
        uint32_t capabilities;
        int32_t priority;
        bool writes;
        void* page_count;
    };
    // Capabilities 23 and 31 differ by the bit worth 8, which is clear only in the row that uses
    // single_page_count. AFP has 31 although it has no writer, so this value does not follow the
    // writes column.
    const row rows[] = {
        {IOCA_info, FMT_IOCA, "IOCA", "IBM IOCA", "*.ica;*.mod", 23, 920, true,
         reinterpret_cast<void*>(single_page_count)},
        {MODCA_info, FMT_MODCA, "MODCA", "IBM MO:DCA", "*.mod;*.ica", 31, 910, true,
         reinterpret_cast<void*>(MODCA_page_count)},
        {AFP_info, FMT_AFP, "AFP", "IBM AFP", "*.afp", 31, 910, false, reinterpret_cast<void*>(AFP_page_count)},
    };
    PXDIB* one_bit = nullptr;
    PXDIB* eight_bit = nullptr;
    ASSERT_EQ(DIB_info_create_cnvt_res(&one_bit, 16, 16, 1, 0, nullptr), 0);
    ASSERT_EQ(DIB_info_create_cnvt_res(&eight_bit, 16, 16, 8, 0, nullptr), 0);
    for (const row& r : rows) {
        SCOPED_TRACE(r.short_name);
        char text[64] = {};
        ASSERT_EQ(r.f(0, FLTRM_Q_SHORT_NAME, nullptr, 0, text, sizeof text), 0);
        EXPECT_STREQ(text, r.short_name);
        ASSERT_EQ(r.f(0, FLTRM_Q_LONG_NAME, nullptr, 0, text, sizeof text), 0);
        EXPECT_STREQ(text, r.long_name);
        ASSERT_EQ(r.f(0, FLTRM_Q_EXTENSIONS, nullptr, 0, text, sizeof text), 0);
        EXPECT_STREQ(text, r.extensions);
        EXPECT_EQ(answer<uint32_t>(r.f, FLTRM_Q_CAPABILITIES), r.capabilities);
        EXPECT_EQ(answer<uint32_t>(r.f, FLTRM_Q_FORMAT_ID), r.format);
        EXPECT_EQ(answer<int32_t>(r.f, FLTRM_Q_PRIORITY), r.priority);
        EXPECT_EQ(answer<int32_t>(r.f, FLTRM_Q_DETECT_ON), 1);
        // Both fields of the block are int32_t, hence 8 bytes for all three filters, AFP included.
        EXPECT_EQ(answer<uint32_t>(r.f, FLTRM_Q_CTRL_SIZE), 8u);
        EXPECT_EQ(answer<void*>(r.f, FLTRM_Q_PAGECOUNT_FN), r.page_count);
        EXPECT_NE(answer<void*>(r.f, FLTRM_Q_TILECOUNT_FN), nullptr);
        // Compares presence only: AFP must answer with a null pointer, the other two with some
        // function.
        EXPECT_EQ(answer<void*>(r.f, FLTRM_Q_WRITE_FN) != nullptr, r.writes);
        // Save compressions: 3, 4, 15 for the writers, none for AFP; for a page only when it is 1 bit deep.
        const std::vector<int32_t> saves = r.writes ? std::vector<int32_t>{3, 4, 15} : std::vector<int32_t>{};
        EXPECT_EQ(answer<int32_t>(r.f, FLTRM_Q_SAVE_COMPRESSION_COUNT), static_cast<int32_t>(saves.size()));
        for (auto [dib, expected] : {std::pair{one_bit, saves}, std::pair{eight_bit, std::vector<int32_t>{}}}) {
            // Starting at -1 proves that the query stores its answer; with 0, an untouched count
            // would pass for the 8-bit page.
            int32_t count = -1;
            ASSERT_EQ(r.f(0, FLTRM_Q_DIB_COMPRESSION_COUNT, dib, 0, &count, 4), 0);
            EXPECT_EQ(count, static_cast<int32_t>(expected.size()));
        }
        // STITCH_TILES: a switch in the block's second field.
        IocaControlBlock block{7, 0};
        // The 7 already in codec shows that the switch is written at offset 4 and nothing spills
        // into the field before it.
        fltrm_ctrl_set_params set{&block, "STITCH_TILES", 1, 4};
        ASSERT_EQ(r.f(0, FLTRM_Q_CTRL_SET, &set, sizeof set, nullptr, 0), 0);
        EXPECT_EQ(block.stitch_tiles, 1);
        EXPECT_EQ(block.codec, 7);
        // A mere prefix of the control's name has to be refused; which error comes back is left
        // open.
        fltrm_ctrl_set_params unknown{&block, "STITCH", 1, 4};
        EXPECT_NE(r.f(0, FLTRM_Q_CTRL_SET, &unknown, sizeof unknown, nullptr, 0), 0);
    }
    DIB_info_delete(one_bit);
    DIB_info_delete(eight_bit);
}

}  // namespace
