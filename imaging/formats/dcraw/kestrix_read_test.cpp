// The engine-based reader where the library holding the dispatcher carries no camera RAW module
// (this test program): every entry fails with the engine's error, recorded once, and detection
// answers "not taken" without a record; nothing crashes.
#include <gtest/gtest.h>

#include <vector>

#include "dcraw_testing.h"
#include "hldcraw.h"
#include "io/format_ids.h"
#include "kestrix_read.h"

namespace {

// The first record of the thread's stack: its code and first value.
void first_record(int64_t* code, int64_t* value) {
    char file[64], text[256];
    int32_t line = 0, level = 0;
    int64_t v2 = 0;
    *code = *value = 0;
    if (KR_err_count_get() > 0)
        KR_err_record_get(0, file, sizeof file, &line, code, &level, value, &v2, text, sizeof text);
}

TEST(KestrixWithoutModule, EveryEntryFailsWithTheEnginesError) {
    std::vector<uint8_t> file(4096, 0);
    file[0] = 'I';
    file[1] = 'I';
    file[2] = 42;
    struct entry {
        const char* what;
        int32_t (*call)(IO_context*);
    };
    const entry entries[] = {
        {"read", [](IO_context* io) { return DCRawKestrix_read(io, nullptr, FMT_DCRAW, -1); }},
        {"header read", [](IO_context* io) { return DCRawKestrix_header_read(io, nullptr, nullptr, FMT_HLDCRAW, -1); }},
        {"thumbnail", [](IO_context* io) { return DCRawKestrix_thumbnail_read(io, FMT_DCRAW); }},
        {"HLDCRAW read of another length", [](IO_context* io) { return HLDCRAW_read(io, nullptr, 1, 0, nullptr); }},
    };
    for (const entry& e : entries) {
        SCOPED_TRACE(e.what);
        const int64_t error = dcraw_testing::first_error_of(file, [&](IO_context* io) { e.call(io); });
        EXPECT_EQ(error, KR_E_INTERNAL_ERROR_OCCURRED);
        int64_t code = 0, value = 0;
        first_record(&code, &value);
        EXPECT_EQ(value, -2101);  // the loader found no image of the module
    }
    const int64_t none = dcraw_testing::first_error_of(file, [](IO_context* io) {
        EXPECT_EQ(DCRAW_detect(io, nullptr, 0), 0);
        EXPECT_EQ(HLDCRAW_detect(io, nullptr, 0), 0);
    });
    EXPECT_EQ(none, 0);
}

}  // namespace
