// IPTC-NAA blocks built from a writer's metadata items: exiftool reads what was built (lengths
// held to each dataset's maximum, long datasets in the extended form), the stream and the memory
// forms agree, and items that do not belong in a block fail the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <pxcore/pxio.h>

#include "io/io_context.h"
#include "io/metad_items.h"
#include "io/metad_items_testing.h"
#include "jfif_read.h"
#include "jpeg_files_testing.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"

using jpeg_test::run;
using jpeg_test::temp_dir;
using jpeg_test::tool_present;

namespace {

using feed_item = pxcore_testing::metad_record;

// Item kinds run through the whole test: 1 opens a group, 2 carries a value and 3 closes a group.
// Group items have no type, count or data.
feed_item begin(const char* name, int32_t id) { return {name, id, 1, 0, 0, {}}; }
feed_item end(const char* name, int32_t id) { return {name, id, 3, 0, 0, {}}; }
// The count is the string's size, so a zero octet inside the string is part of the value, while
// the terminator that std::string keeps for itself is not.
feed_item text(const char* name, int32_t id, const std::string& t) {
    return {name, id, 2, METAD_ASCII, static_cast<int32_t>(t.size()), std::vector<uint8_t>(t.begin(), t.end())};
}

// What one build gave: the status, the octets produced, and the flag through which
// IPTC_block_create tells whether items remain after the group.
struct built {
    int32_t status = 0;
    std::vector<uint8_t> block;
    int32_t more = 0;
};

// Feeds the items to IPTC_block_create through the context's callback and collects the result,
// either from a memory stream or from the block it hands back. Both forms end up in the same
// vector so that tests can compare them directly.
built build(const std::vector<feed_item>& items, bool to_stream = false) {
    // Declared before the IO context because metad_user points at it; it must live as long as the
    // callback can be called.
    pxcore_testing::metad_items f{metad_value_size, items};
    built out;
    KR_error_clear();
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    IO_context_scope io;
    io->metad_item_add_cb = pxcore_testing::metad_items::add;
    io->metad_user = &f;
    if (to_stream) {
        // One megabyte is far more than the sample needs (about 42,000 octets), so the stream's
        // capacity doesn't affect the outcome.
        std::vector<uint8_t> room(1 << 20);
        IO_mem_IO_set(io.get(), room.data(), static_cast<int64_t>(room.size()), 0);
        out.status = IPTC_block_create(io.get(), tag, "TIFF", 0, nullptr, nullptr, &out.more, 0);
        // The stream position after the build is the number of octets written; the rest of the
        // room is cut off so that only the block is compared.
        room.resize(static_cast<size_t>(IO_tell(io.get())));
        out.block = room;
    } else {
        uint8_t* block = nullptr;
        uint64_t size = 0;
        out.status = IPTC_block_create(io.get(), tag, "TIFF", -1, &block, &size, &out.more, 0);
        // Copied out before the allocations under the tag are freed below. A build that hands back
        // no block leaves the vector empty, which the failure test checks.
        if (block) out.block.assign(block, block + size);
    }
    KR_memm_free_all(tag, __FILE__, __LINE__);
    return out;
}

// One item list that covers the cases of interest: items outside the group, two records, a
// repeated dataset, text with a counted terminator, text over its maximum and a value too long for
// the short length form.
std::vector<feed_item> sample_items() {
    const uint16_t version = 4;
    // 40000 is above 32767, the largest length that fits in 15 bits, so this dataset has to be
    // written with an extended length.
    std::vector<uint8_t> preview(40000);
    // A changing pattern, kept to one octet by the cast: index 36 gives 252 and index 37 gives
    // 259, stored as 3.
    for (size_t i = 0; i < preview.size(); ++i) preview[i] = static_cast<uint8_t>(i * 7);
    return {
        text("Artist", 315, "not mine"),  // before the group: skipped
        begin("IPTC", 7168),
        begin("IPTC_RECORD", 1),
        {"ModelVersion", 0, 2, METAD_UINT16, 1, {static_cast<uint8_t>(version), 0}},
        end("IPTC_RECORD", 1),
        begin("IPTC_RECORD", 2),
        text("Keywords", 25, "alpha"),
        text("Keywords", 25, "beta"),
        text("City", 90, std::string("Ghent\0", 6)),
        text("Caption/Abstract", 120, std::string(3000, 'c')),
        {"ObjectDataPreviewData", 202, 2, METAD_UNDEFINED, static_cast<int32_t>(preview.size()), preview},
        end("IPTC_RECORD", 2),
        end("IPTC", 7168),
        text("Software", 305, "after"),
    };
}

// exiftool ends its printed values with a newline. The outputs taken with -b are raw and are
// compared without this.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The block as a JPEG file's Photoshop segment, read back by exiftool.
TEST(IptcBlock, ExiftoolReadsTheBuiltBlock) {
    if (!tool_present("exiftool") || !tool_present("cjpeg")) GTEST_SKIP() << "exiftool or cjpeg missing";
    const built b = build(sample_items());
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(b.more, 1);  // the item after the group is still there
    ASSERT_FALSE(b.block.empty());
    temp_dir dir;
    const std::string ppm = dir.file("a.ppm"), jpg = dir.file("a.jpg"), out = dir.file("b.jpg");
    ASSERT_TRUE(run("/usr/bin/convert -size 8x8 xc:gray -depth 8 " + ppm + " && cjpeg -outfile " + jpg + " " + ppm));
    // A Photoshop image resource: the signature, resource id 0x0404 for IPTC data, and an empty
    // name padded to two octets. The big-endian data length and the data follow.
    std::vector<uint8_t> resource = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
    const auto n = static_cast<uint32_t>(b.block.size());
    for (int k = 3; k >= 0; --k) resource.push_back(static_cast<uint8_t>(n >> (8 * k)));
    resource.insert(resource.end(), b.block.begin(), b.block.end());
    // Resource data is padded to an even size, but the length written above stays the unpadded
    // one.
    if (n & 1) resource.push_back(0);
    // The identifier includes its terminating zero: 13 characters and the zero make 14 octets.
    std::vector<uint8_t> segment(reinterpret_cast<const uint8_t*>("Photoshop 3.0"),
                                 reinterpret_cast<const uint8_t*>("Photoshop 3.0") + 14);
    segment.insert(segment.end(), resource.begin(), resource.end());
    // The segment's length field has 16 bits and counts its own two octets, so size + 2 must not
    // pass 65535.
    ASSERT_LT(segment.size(), 65533u);
    const std::vector<uint8_t> original = jpeg_test::read_file(jpg);
    // The file is put together by hand: start of image, then an APP13 marker (FF ED) with its
    // big-endian length.
    std::vector<uint8_t> file = {0xFF,
                                 0xD8,
                                 0xFF,
                                 0xED,
                                 static_cast<uint8_t>((segment.size() + 2) >> 8),
                                 static_cast<uint8_t>(segment.size() + 2)};
    file.insert(file.end(), segment.begin(), segment.end());
    // Skips the original's first two octets, its own start-of-image marker, since one has already
    // been written.
    file.insert(file.end(), original.begin() + 2, original.end());
    FILE* f = std::fopen(out.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    // Both keywords must come back in order, which shows that the repeated dataset was written
    // twice rather than replaced.
    EXPECT_EQ(trimmed(pxcore_testing::output_of("exiftool -s3 -sep , -IPTC:Keywords " + out)), "alpha,beta");
    EXPECT_EQ(trimmed(pxcore_testing::output_of("exiftool -s3 -IPTC:City " + out)), "Ghent");
    EXPECT_EQ(trimmed(pxcore_testing::output_of("exiftool -s3 -IPTC:EnvelopeRecordVersion " + out)), "4");
    // The caption went in with 3000 characters and must come back cut to the 2000 its dataset
    // allows.
    EXPECT_EQ(pxcore_testing::output_of("exiftool -b -IPTC:Caption-Abstract " + out), std::string(2000, 'c'));
    EXPECT_EQ(pxcore_testing::output_of("exiftool -b -IPTC:ObjectPreviewData " + out).size(), 40000u);
    // The extended length: 0x8004 and four octets.
    const uint8_t extended[] = {0x1C, 2, 202, 0x80, 0x04, 0, 0, 0x9C, 0x40};
    EXPECT_NE(std::search(b.block.begin(), b.block.end(), std::begin(extended), std::end(extended)), b.block.end());
}

// Builds the same list twice, once per output form; the blocks must match octet for octet,
// extended length included.
TEST(IptcBlock, StreamAndMemoryFormsAgree) {
    const built memory = build(sample_items());
    const built stream = build(sample_items(), true);
    ASSERT_EQ(memory.status, 0);
    ASSERT_EQ(stream.status, 0);
    EXPECT_EQ(memory.block, stream.block);
}

// Each row breaks one rule of the item sequence. Record and dataset numbers take one octet in the
// block, so 300 and 256 can't be stored and must be refused, not shortened to 44 and 0.
TEST(IptcBlock, ItemsThatDoNotBelongFailTheBuild) {
    const struct {
        const char* name;
        std::vector<feed_item> items;
    } rows[] = {
        {"value before a record", {begin("IPTC", 7168), text("Keywords", 25, "x")}},
        {"record closed under another number", {begin("IPTC", 7168), begin("IPTC_RECORD", 2), end("IPTC_RECORD", 3)}},
        {"group of another name", {begin("IPTC", 7168), begin("Other", 2)}},
        {"record number past 255", {begin("IPTC", 7168), begin("IPTC_RECORD", 300)}},
        {"dataset number past 255", {begin("IPTC", 7168), begin("IPTC_RECORD", 2), text("Keywords", 256, "x")}},
        {"unknown item kind", {begin("IPTC", 7168), {"Odd", 1, 7, 0, 0, {}}}},
    };
    // The trace names the row in a failure message, as all rows share the same two checks. An
    // error status alone is not enough: no partial block may come back either.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const built b = build(row.items);
        EXPECT_NE(b.status, 0);
        EXPECT_TRUE(b.block.empty());
    }
}

}  // namespace
