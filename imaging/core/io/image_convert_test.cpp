// The one-file conversion's vector road: what an attached vector filter receives, and what the
// caller is told when there is none or it cannot convert files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "batch_convert.h"
#include "runtime/kr_err.h"
#include "runtime/vectman.h"

namespace {

struct seen_call {
    std::string source;
    std::string destination;
    int32_t format = 0;
    int calls = 0;
};
seen_call g_seen;
int32_t g_answer = 0;

int32_t file_convert(void* params) {
    const auto* p = static_cast<const vectman_file_convert_params*>(params);
    g_seen.source = p->source;
    g_seen.destination = p->destination;
    g_seen.format = p->format;
    ++g_seen.calls;
    return g_answer;
}

// A PDF vector filter; offers_convert decides whether it has the file conversion.
template <bool offers_convert>
int32_t pdf_filter(int32_t format, int32_t query, int64_t, int64_t, void* out, int32_t) {
    if (query == VECTMAN_Q_FORMAT_ID) {
        const int32_t id = VECTMAN_FORMAT_PDF;
        std::memcpy(out, &id, 4);
        return format == 0 ? 0 : -1;
    }
    vectman_function_fn fn = offers_convert && query == VECTMAN_Q_FILECONVERT ? file_convert : nullptr;
    std::memcpy(out, &fn, sizeof(fn));
    return 0;
}

int64_t only_code() {
    int64_t code = 0;
    EXPECT_EQ(KR_err_count_get(), 1);
    KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0);
    return code;
}

class ImageConvertVector : public ::testing::Test {
protected:
    void SetUp() override {
        KR_error_clear();
        g_seen = {};
        g_answer = 0;
    }
    void TearDown() override {
        while (ORb_vectman_filter_count() > base_) ORb_vectman_filter_unregister(VECTMAN_BY_INDEX, base_);
        KR_error_clear();
    }
    int32_t base_ = ORb_vectman_filter_count();
};

TEST_F(ImageConvertVector, BothWordsReachThePdfFilterWithTheWholeWord) {
    ASSERT_EQ(ORb_vectman_filter_register(pdf_filter<true>), 0);
    for (const uint32_t word : {56u, 102u, 56u | (3u << 16)}) {
        SCOPED_TRACE(word);
        g_seen = {};
        EXPECT_EQ(iPX_image_convert("in.pdf", "out.pdf", word, 7, 9), 0);
        EXPECT_EQ(g_seen.calls, 1);
        EXPECT_EQ(g_seen.source, "in.pdf");
        EXPECT_EQ(g_seen.destination, "out.pdf");
        EXPECT_EQ(g_seen.format, static_cast<int32_t>(word));
    }
}

TEST_F(ImageConvertVector, FailuresAreRecorded) {
    const struct {
        const char* name;
        vectman_callback_fn filter;  // none: nothing attached
        int32_t answer;
        int64_t code;
    } cases[] = {
        {"no vector filter", nullptr, 0, -510},
        {"filter without the conversion", pdf_filter<false>, 0, -511},
        {"the filter's own failure", pdf_filter<true>, -2030, -2030},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        while (ORb_vectman_filter_count() > base_) ORb_vectman_filter_unregister(VECTMAN_BY_INDEX, base_);
        if (c.filter) {
            ASSERT_EQ(ORb_vectman_filter_register(c.filter), 0);
        }
        g_answer = c.answer;
        KR_error_clear();
        EXPECT_EQ(iPX_image_convert("in.pdf", "out.pdf", 56, 0, 0), 1);
        EXPECT_EQ(only_code(), c.code);
    }
    KR_error_clear();
    EXPECT_EQ(iPX_image_convert(nullptr, "out.pdf", 56, 0, 0), 1);
    EXPECT_EQ(only_code(), -3380);
}

}  // namespace
