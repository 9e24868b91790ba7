// The lossless conversion's context and its three metadata callbacks, through the internal entries;
// a destination format it does not write, refused by the converter itself.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <pxcore/pxcore.h>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "jpg_convert.h"
#include "model/dib_exchange.h"
#include "model/page_testing.h"
#include "runtime/file_testing.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

// Owns one context for a test's lifetime, so an ASSERT that returns early still releases it. The
// pointer starts null because the destructor runs even when creation fails, and deleting null is a
// case the first test exercises.
struct context_ref {
    JpgConvertContext* c = nullptr;
    ~context_ref() { JPG_convert_context_delete(c); }
};

// The caller's callbacks a context saves: they record what reaches them and answer some questions.
struct caller_log {
    // One list per callback. The user pointer carries this struct, so a test can count how often
    // each callback was reached as well as see what name it was given.
    std::vector<std::string> reported, asked, added;
};
// Receives reported items. A null name is logged as an empty string, since building a std::string
// from null is undefined. Returning 0 does not stop later reports from arriving, as the count of
// 11 in the report test shows.
int32_t caller_get(void* user, IO_metad_item* item) {
    static_cast<caller_log*>(user)->reported.push_back(item->name ? item->name : "");
    return 0;
}
// Answers two names and declines the rest with 0. The answers have static storage because the item
// carries only a pointer, which the tests read after this function has returned.
int32_t caller_set(void* user, IO_metad_item* item) {
    static const char kComment[] = "from the caller";
    static const uint8_t kHv = 0x11;
    static_cast<caller_log*>(user)->asked.push_back(item->name ? item->name : "");
    if (item->name && std::string(item->name) == "Comment") {
        // The count includes the terminating zero: 15 characters plus one gives 16, so the value
        // can be read as a C string.
        item->value = kComment, item->type = METAD_ASCII, item->count = sizeof kComment;
        return 1;
    }
    if (item->name && std::string(item->name) == "MCU_HV") {
        item->value = &kHv, item->type = METAD_UINT8, item->count = 1;
        return 1;
    }
    return 0;
}
// Logs a fixed word instead of the item's name, which is null on the first call, and then names
// the item. Its return of 1 is what the forwarding check expects to get back.
int32_t caller_add(void* user, IO_metad_item* item) {
    static_cast<caller_log*>(user)->added.push_back("next");
    item->name = "Extra";
    return 1;
}

// Builds a one-off item and sends it through the report callback. The group is "JFIF" even when
// the EXIF part of the report test uses this helper, so what is captured there depends on the
// name, the id and the directory reported before it.
void report(JpgConvertContext* c, const char* name, int32_t id, int32_t level, const void* value, int32_t type,
            int32_t count) {
    IO_metad_item it{"JFIF", name, id, level, value, type, count, 0};
    JPG_convert_metad_report(c, &it);
}

TEST(JpgConvertContext, CreatedZeroedWithATagAndDeletedWithWhatItOwns) {
    context_ref r;
    ASSERT_EQ(JPG_convert_context_create(&r.c), 0);
    // Fatal rather than EXPECT, because the lines below dereference the pointer.
    ASSERT_NE(r.c, nullptr);
    EXPECT_NE(r.c->tag, 0u);
    EXPECT_EQ(r.c->thumbnail_data, nullptr);
    EXPECT_EQ(r.c->has_thumbnail, 0);
    // Blocks under the context's tag go with it.
    void* extra = KR_MEMM_ALLOC(r.c->tag, 100);
    ASSERT_NE(extra, nullptr);
    JPG_convert_context_delete(r.c);
    // The context is already gone, so the holder must forget it or its destructor would delete it
    // a second time.
    r.c = nullptr;
    JPG_convert_context_delete(nullptr);
}

TEST(JpgConvertContext, DIBBufferHoldsTheImageAsABitmap) {
    context_ref r;
    ASSERT_EQ(JPG_convert_context_create(&r.c), 0);
    // Five RGB pixels make a 15-byte row, which a bitmap pads to 16. The round trip therefore
    // fails if either direction mishandles row padding. Sample values wrap at 256: index 37 gives
    // 259, stored as 3.
    std::vector<uint8_t> px(5 * 3 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7);
    page_test::image_ref img{page_test::page_from_samples(5, 3, PX_CS_RGB, 3, px)};
    ASSERT_NE(img.h, nullptr);
    // Set to 1 beforehand so that the 0 checked below must have been written by the call.
    r.c->thumbnail_compressed = 1;
    const int64_t size = JPG_convert_DIB_buffer_create(img.h, r.c);
    // A bitmap info header alone takes 40 bytes, so a larger size means that something follows it.
    ASSERT_GT(size, 40);
    EXPECT_EQ(r.c->thumbnail_compressed, 0);
    EXPECT_EQ(r.c->thumbnail_size, static_cast<uint32_t>(size));
    page_test::image_ref back;
    ASSERT_EQ(iPX_image_DIB_import(r.c->thumbnail_data, r.c->thumbnail_size, &back.h), 0);
    EXPECT_EQ(page_test::samples_of(back.h), px);
}

TEST(JpgConvertContext, QueryAnswersTheThumbnailAndTheFrameElseTheCaller) {
    context_ref r;
    ASSERT_EQ(JPG_convert_context_create(&r.c), 0);
    caller_log log;
    r.c->saved_user = &log;
    r.c->saved_set = caller_set;
    r.c->saved_add = caller_add;
    r.c->saved_get = caller_get;

    // Nothing prepared: the caller's answers stand, and nothing is invented.
    IO_metad_item data{"EXIF", "InterchangeData", 64999, 2, nullptr, METAD_UNDEFINED, 0, 0};
    // The caller is asked here too, but caller_set does not know this name, so its 0 becomes the
    // result.
    EXPECT_EQ(JPG_convert_metad_query(r.c, &data), 0);
    IO_metad_item hv{"JFIF", "MCU_HV", 0, 2, nullptr, METAD_UINT8, 1, 0};
    EXPECT_EQ(JPG_convert_metad_query(r.c, &hv), 1);
    EXPECT_EQ(*static_cast<const uint8_t*>(hv.value), 0x11);

    static uint8_t thumb[] = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
    // Allocated under the context's tag, so deleting the context releases it. A pointer to the
    // static array would not belong to the context.
    r.c->thumbnail_data = static_cast<uint8_t*>(KR_MEMM_ALLOC(r.c->tag, sizeof thumb));
    std::memcpy(r.c->thumbnail_data, thumb, sizeof thumb);
    r.c->thumbnail_size = sizeof thumb;
    // Differs from the caller's 0x11, so the later check can tell which side answered.
    r.c->sampling[0] = 0x12;
    // 300 does not fit in 8 bits, so a truncated answer would read 44. Width and height also
    // differ, which exposes a swap between Lines (17) and SamplesPerLine (300).
    r.c->new_width = 300;
    r.c->new_height = 17;
    r.c->quant[1][5] = 42;
    // The flag marks table 1 as available. Table 0 keeps its flag at zero and is declined below.
    r.c->quant_seen[1] = 1;

    data = {"EXIF", "InterchangeData", 64999, 2, nullptr, METAD_UNDEFINED, 0, 0};
    ASSERT_EQ(JPG_convert_metad_query(r.c, &data), 1);
    ASSERT_EQ(data.count, static_cast<int32_t>(sizeof thumb));
    EXPECT_EQ(std::memcmp(data.value, thumb, sizeof thumb), 0);
    // The item is rebuilt because the earlier query left it pointing at the caller's 0x11.
    hv = {"JFIF", "MCU_HV", 0, 2, nullptr, METAD_UINT8, 1, 0};
    ASSERT_EQ(JPG_convert_metad_query(r.c, &hv), 1);
    EXPECT_EQ(*static_cast<const uint8_t*>(hv.value), 0x12);
    IO_metad_item lines{"JFIF", "Lines", 213, 2, nullptr, METAD_UINT16, 1, 0};
    ASSERT_EQ(JPG_convert_metad_query(r.c, &lines), 1);
    EXPECT_EQ(*static_cast<const uint16_t*>(lines.value), 17);
    IO_metad_item samples{"JFIF", "SamplesPerLine", 214, 2, nullptr, METAD_UINT16, 1, 0};
    ASSERT_EQ(JPG_convert_metad_query(r.c, &samples), 1);
    EXPECT_EQ(*static_cast<const uint16_t*>(samples.value), 300);
    IO_metad_item q{"JFIF", "QuantizationTable", 1, 2, nullptr, METAD_UINT8, 64, 0};
    ASSERT_EQ(JPG_convert_metad_query(r.c, &q), 1);
    EXPECT_EQ(static_cast<const uint8_t*>(q.value)[5], 42);
    IO_metad_item q0{"JFIF", "QuantizationTable", 0, 2, nullptr, METAD_UINT8, 64, 0};
    EXPECT_EQ(JPG_convert_metad_query(r.c, &q0), 0);  // table 0 was not captured
    IO_metad_item comment{"JFIF", "Comment", 0xFFFE, 2, nullptr, METAD_ASCII, 1, 0};
    ASSERT_EQ(JPG_convert_metad_query(r.c, &comment), 1);
    EXPECT_STREQ(static_cast<const char*>(comment.value), "from the caller");

    // The second callback goes to the caller's, and nowhere with forwarding off.
    IO_metad_item next{"JFIF", nullptr, 0, 0, nullptr, 0, 0, 0};
    EXPECT_EQ(JPG_convert_metad_forward(r.c, &next), 1);
    EXPECT_EQ(log.added.size(), 1u);
    r.c->forwarding_off = 1;
    EXPECT_EQ(JPG_convert_metad_forward(r.c, &next), 0);
    comment = {"JFIF", "Comment", 0xFFFE, 2, nullptr, METAD_ASCII, 1, 0};
    // With forwarding off the same question that succeeded above gets 0, since the context has no
    // comment of its own.
    EXPECT_EQ(JPG_convert_metad_query(r.c, &comment), 0);
    EXPECT_EQ(log.added.size(), 1u);
}

TEST(JpgConvertContext, QueryAnswersInTextWhenMetadataTravelAsText) {
    context_ref r;
    ASSERT_EQ(JPG_convert_context_create(&r.c), 0);
    // This setting is global to the process, so it must be put back before the test ends. The
    // length counts the terminator: 5 for "text", 7 for "binary".
    ASSERT_EQ(iPX_gctrl_item_set("FLTR.METADATA_FORMAT", GCTRL_TYPE_TEXT, "text", 5, nullptr), 0);
    r.c->new_height = 1234;
    IO_metad_item lines{"JFIF", "Lines", 213, 2, nullptr, METAD_UINT16, 1, 0};
    const int32_t said = JPG_convert_metad_query(r.c, &lines);
    // Copied into a string at once, so the later checks do not depend on the answer's buffer. The
    // guard avoids building a string from null if the query fails.
    const std::string text = said && lines.value ? static_cast<const char*>(lines.value) : "";
    // Reports in text form are read back into the context.
    const char hv[] = "33";
    report(r.c, "MCU_HV", 219, 2, hv, METAD_UINT8, 1);
    ASSERT_EQ(iPX_gctrl_item_set("FLTR.METADATA_FORMAT", GCTRL_TYPE_TEXT, "binary", 7, nullptr), 0);
    // The result checks wait until the setting is restored, so a failure here cannot leave text
    // mode on for other tests.
    EXPECT_EQ(said, 1);
    EXPECT_EQ(text, "1234");
    // The text is read as decimal: "33" becomes 33, which is 0x21, not 0x33.
    EXPECT_EQ(r.c->sampling[0], 33);
}

TEST(JpgConvertContext, ReportCapturesTheFrameAndThumbnailThenPassesItemsOn) {
    context_ref r;
    ASSERT_EQ(JPG_convert_context_create(&r.c), 0);
    caller_log log;
    r.c->saved_user = &log;
    r.c->saved_get = caller_get;

    // The values differ where the slot matters: ids 219, 220 and 221 land in sampling slots 0, 1
    // and 2, while the plain id 3 lands in slot 3. In the same way, 226 sets quant_number[1].
    const uint8_t hv0 = 0x22, hv1 = 0x11, hv2 = 0x11, hv3 = 0x21, qn = 1, tw = 160, th = 120;
    report(r.c, "MCU_HV", 219, 2, &hv0, METAD_UINT8, 1);  // the reader's ids
    report(r.c, "MCU_HV", 220, 2, &hv1, METAD_UINT8, 1);
    report(r.c, "MCU_HV", 221, 2, &hv2, METAD_UINT8, 1);
    report(r.c, "MCU_HV", 3, 2, &hv3, METAD_UINT8, 1);  // the writer's ids
    report(r.c, "QuantizationNumber", 226, 2, &qn, METAD_UINT8, 1);
    uint8_t table[64];
    for (int i = 0; i < 64; ++i) table[i] = static_cast<uint8_t>(i + 1);
    report(r.c, "QuantizationTable", 1, 2, table, METAD_UINT8, 64);
    // 16-bit entries: kept when they fit 8 bits (table 2), refused when not (table 0).
    uint16_t wide[64], narrow[64];
    // The wide entries run from 200 to 263 and pass 255 from index 56 on, so that table cannot be
    // held in 8 bits. The narrow ones end at 65 and fit.
    for (int i = 0; i < 64; ++i) wide[i] = static_cast<uint16_t>(200 + i), narrow[i] = static_cast<uint16_t>(i + 2);
    report(r.c, "QuantizationTable", 0, 2, wide, METAD_UINT16, 64);
    report(r.c, "QuantizationTable", 2, 2, narrow, METAD_UINT16, 64);
    report(r.c, "SOF3", 0xFFC3, 1, nullptr, 0, 0);
    EXPECT_EQ(r.c->sampling[0], 0x22);
    EXPECT_EQ(r.c->sampling[1], 0x11);
    EXPECT_EQ(r.c->sampling[2], 0x11);
    EXPECT_EQ(r.c->sampling[3], 0x21);
    EXPECT_EQ(r.c->quant_number[1], 1);
    EXPECT_EQ(r.c->quant_seen[1], 1);
    EXPECT_EQ(r.c->quant[1][63], 64);
    // The refused table leaves its seen flag clear and raises quant_wide instead.
    EXPECT_EQ(r.c->quant_seen[0], 0);
    EXPECT_EQ(r.c->quant_wide, 1);
    EXPECT_EQ(r.c->quant_all_seen[2], 1);
    EXPECT_EQ(r.c->quant_all[2][63], 65);
    EXPECT_EQ(r.c->lossless_source, 1);
    EXPECT_EQ(r.c->has_thumbnail, 0);

    // A JFIF pixel thumbnail.
    report(r.c, "ThumbnailWidth", 205, 2, &tw, METAD_UINT8, 1);
    report(r.c, "ThumbnailHeight", 206, 2, &th, METAD_UINT8, 1);
    EXPECT_EQ(r.c->has_thumbnail, 1);
    EXPECT_EQ(r.c->thumbnail_compressed, 0);
    EXPECT_EQ(r.c->thumbnail_width, 160);
    EXPECT_EQ(r.c->thumbnail_height, 120);

    // EXIF: the main directory's size is not the thumbnail's; the second directory's JPEG is.
    JpgConvertContext* e = nullptr;
    // A fresh context, so the pixel thumbnail captured above cannot influence these checks. It has
    // no saved callbacks, so its reports do not reach the log.
    ASSERT_EQ(JPG_convert_context_create(&e), 0);
    const uint32_t main_w = 4000, offset = 1234, length = 5678;
    IO_metad_item ifd0{"EXIF", "IFD", 0, 1, nullptr, 0, 0, 1};
    JPG_convert_metad_report(e, &ifd0);
    // Arrives while directory 0 is current, so the width of 4000 must not be taken for a
    // thumbnail's.
    report(e, "ImageWidth", 256, 2, &main_w, METAD_UINT32, 1);
    ifd0.level = 3;
    JPG_convert_metad_report(e, &ifd0);
    EXPECT_EQ(e->has_thumbnail, 0);
    IO_metad_item ifd1{"EXIF", "IFD", 1, 1, nullptr, 0, 0, 1};
    JPG_convert_metad_report(e, &ifd1);
    report(e, "JPEGInterchangeFormat", 513, 2, &offset, METAD_UINT32, 1);
    report(e, "JPEGInterchangeFormatLngth", 514, 2, &length, METAD_UINT32, 1);
    EXPECT_EQ(e->has_thumbnail, 1);
    EXPECT_EQ(e->thumbnail_compressed, 1);
    EXPECT_EQ(e->thumbnail_source_size, length);
    JPG_convert_context_delete(e);

    // Nine reports before the thumbnail plus its width and height make 11. The refused table is
    // among them: an item is passed on even when its content is not kept.
    EXPECT_EQ(log.reported.size(), 11u);
    r.c->forwarding_off = 1;
    report(r.c, "MCU_HV", 219, 2, &hv1, METAD_UINT8, 1);
    EXPECT_EQ(log.reported.size(), 11u);
    // Turning forwarding off stops only the passing on. The context still captures, so slot 0
    // changes from 0x22 to 0x11.
    EXPECT_EQ(r.c->sampling[0], 0x11);
}

// A TIFF destination (a word the library's convert export routes elsewhere, so only the
// converter's own check sees it): the error, no destination written, and an existing one left
// as it was.
TEST(JpgConvertFile, TiffDestinationLeavesTheDestinationAlone) {
    pxcore_testing::temp_dir dir("pxjpgconv");
    std::vector<uint8_t> px(32 * 16 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 3);
    HIORRA page = page_test::page_from_samples(32, 16, PX_CS_RGB, 3, px);
    const std::string src = dir.file("ok.jpg"), out = dir.file("out.jpg");
    // The source is a real JPEG written by the library, so the refusal below comes from the
    // destination format and not from unreadable input.
    ASSERT_EQ(PX_save_file(page, src.c_str(), FLTR_format_word_make(FMT_JPG, FLTR_COMPRESSION_JPEG)), 0);
    PX_image_delete(page);
    const std::string old_bytes = "an existing destination";
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing destination" : "no destination");
        // Clears the path for each round; removing a file that does not exist is not an error.
        std::filesystem::remove(out);
        if (existing) pxcore_testing::write_file(out, old_bytes.data(), old_bytes.size());
        // Empties the error records first, so that record 0 read below belongs to this conversion.
        KR_error_clear();
        // The format argument asks for TIFF although the output name ends in .jpg, so the refusal
        // follows the argument and not the extension.
        EXPECT_GT(JPG_convert_file(src.c_str(), out.c_str(), FMT_TIFF, 1, 0), 0);
        int64_t code = 0;
        int32_t line = 0, level = 0;
        int64_t v1 = 0, v2 = 0;
        char file[8];
        KR_err_record_get(0, file, sizeof file, &line, &code, &level, &v1, &v2, nullptr, 0);
        EXPECT_EQ(code, KR_E_INVALID_IMAGE_FORMAT);
        const std::vector<uint8_t> left = pxcore_testing::read_file(out);
        EXPECT_EQ(std::string(left.begin(), left.end()), existing ? old_bytes : "");
        // Needed beside the content check, because a missing file and an empty one both compare
        // equal to an empty string.
        EXPECT_EQ(std::filesystem::exists(out), existing);
    }
}

}  // namespace
