// The Photoshop resource blocks a writer builds: the items a reader reported build the block back
// (the ICC record left out), the channel blocks of a page's extra channels read back as the same
// names and colours, and an IPTC record replaced inside a block leaves its neighbours whole.
#include <gtest/gtest.h>

#include <pxcore/pxio.h>

#include <cstring>
#include <string>
#include <vector>

#include "colour/extra_channels.h"
#include "io/fltr_scopes.h"
#include "io/io_context.h"
#include "io/metad_items.h"
#include "io/metad_items_testing.h"
#include "model/px_colorspace.h"
#include "model/px_pixel.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "tif_metadata.h"
#include "tiff_testing.h"

namespace {

using bytes = std::vector<uint8_t>;
using tiff_testing::psir_record;

using item = pxcore_testing::metad_record;
using pxcore_testing::metad_items;

// Concatenates the parts in the order given, so an expected block reads as the list of its
// records.
bytes join(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Fixture for the tests that build and edit blocks under one memory tag. A test can leave a block
// it received to TearDown, which frees what the tag still holds; objects created without the tag
// must be deleted by the test itself.
class PsirWrite : public ::testing::Test {
protected:
    void SetUp() override {
        // The error list outlives a single test, so it is emptied before anything checks the count
        // or reads record 0.
        KR_error_clear();
        tag_ = KR_memm_unique_tag_get(__FILE__, __LINE__);
    }
    void TearDown() override { KR_memm_free_all(tag_, __FILE__, __LINE__); }
    // The items the reader reports for a block, as a TIFF page's group holds them.
    std::vector<item> reported(const bytes& block, TIF_INFO* info = nullptr) {
        // The callback has no other state than metad_user, so the collector must live until the
        // report returns. Its items are then handed on by value.
        metad_items got{metad_value_size};
        IO_context_scope io;
        io->metad_item_get_cb = metad_items::get;
        io->metad_user = &got;
        TIF_PSIR_metad_report(io.get(), tag_, 40, block.data(), block.size(), 0, info);
        return got.reported;
    }
    // Runs the builder over the items as if they stood in a page's group. Two items are appended:
    // the one that ends the resources group, and a Software item that belongs to the page and must
    // not be taken into the block.
    bytes rebuilt(std::vector<item> items) {
        items.push_back({"PhotoshopResources", 34377, 3, 0, 0, {}});
        items.push_back({"Software", 305, 2, METAD_ASCII, 1, {'x'}});
        metad_items f{metad_value_size, items};
        IO_context_scope io;
        io->metad_item_add_cb = metad_items::add;
        io->metad_user = &f;
        uint8_t* block = nullptr;
        uint32_t size = 0;
        int32_t more = 0;
        EXPECT_EQ(TIF_PSIR_block_create(io.get(), tag_, 40, 34377, 0, nullptr, &block, &size, &more), 0);
        // More items follow the group, so the builder has to say so for its caller to go on with
        // them. With no resources at all the list has two items, and next must be 1, the index of
        // Software.
        EXPECT_EQ(more, 1);
        EXPECT_EQ(f.next, items.size() - 1);  // stopped at the group's end
        // A null block is a valid result, meaning there was nothing to write. The bytes are copied
        // out because the block itself goes with the tag.
        return block ? bytes(block, block + size) : bytes();
    }
    KR_memm_tag tag_ = 0;
};

TEST_F(PsirWrite, ReportedResourcesBuildTheBlockBack) {
    // Two IPTC datasets of 10 bytes each: a 5-byte header whose last two bytes are the big-endian
    // length 5, then five characters.
    const bytes iptc = {0x1C, 2, 25, 0, 5, 'a', 'l', 'p', 'h', 'a', 0x1C, 2, 90, 0, 5, 'G', 'h', 'e', 'n', 't'};
    // The sizes cover both paddings of a resource, whose name and data each fill an even number of
    // bytes. Three data bytes need a pad; the name "abcde" takes 6 bytes with its length byte and
    // needs none, while "abcd" takes 5 and needs one.
    const bytes odd = psir_record(1000, "", {1, 2, 3});
    const bytes five = psir_record(1001, "abcde", {4, 5});
    const bytes four = psir_record(1002, "abcd", bytes(300, 6));
    const bytes ipt = psir_record(1028, "", iptc);
    const bytes icc = psir_record(1039, "", bytes(200, 7));
    const bytes big = psir_record(1003, "", bytes(70000, 8));  // the block passes 65535 bytes
    const bytes block = join({odd, five, icc, four, ipt, big});
    // The ICC record sits in the middle of the block, so leaving it out must neither reorder nor
    // damage the records on its two sides.
    EXPECT_EQ(rebuilt(reported(block)), join({odd, five, four, ipt, big}));
}

TEST_F(PsirWrite, EmptyRecordsAndAnEmptyGroupMakeNoBlock) {
    // Resource 1000 is reported with a size of 0 and no data, which must not turn into a record
    // with an empty body.
    std::vector<item> items = {{"PhotoshopImageResource", 1000, 1, 0, 0, {}},
                               {"PhotoshopImageResourceSize", 1000, 2, METAD_UINT32, 1, {0, 0, 0, 0}},
                               {"PhotoshopImageResource", 1000, 3, 0, 0, {}}};
    EXPECT_TRUE(rebuilt(items).empty());
    EXPECT_TRUE(rebuilt({}).empty());
}

// Channel descriptions to resources 1007 and 1006, and back through the reader.
TEST_F(PsirWrite, ChannelBlocksReadBackAsTheSameChannels) {
    PXPixel* cmyk = iPX_pixel_create(4, 16);
    // All eight bytes differ, so a swapped byte order or a swapped component shows in the
    // comparisons below.
    const uint16_t values[4] = {0x1122, 0x3344, 0x5566, 0x7788};
    for (int k = 0; k < 4; ++k) iPX_pixel_value_set(cmyk, k, values[k]);
    PXExtraChannelInfo* spot = nullptr;
    ASSERT_EQ(iPX_extra_color_channel_info_create(PX_COLORSPACE_CMYK, cmyk, &spot), 0);
    // The pixel is deleted before the description is used, so the colour written and read back
    // later cannot depend on it.
    iPX_pixel_delete(cmyk);
    iPX_extra_channel_name_set(spot, "Spot 1");
    iPX_extra_channel_opacity_set(spot, 40);
    PXExtraChannelInfo* channels[] = {spot};

    // The last argument says whether the page's own alpha leads the list: 0 here gives just the
    // spot channel, 1 further down puts a name for the alpha before it.
    uint32_t names_size = 0;
    uint8_t* names = TIF_channel_names_block_create(tag_, channels, 1, &names_size, 0);
    ASSERT_NE(names, nullptr);
    // The name is stored as a length byte, 6, then its characters and a closing zero: 8 bytes.
    EXPECT_EQ(bytes(names, names + names_size), bytes({6, 'S', 'p', 'o', 't', ' ', '1', 0}));
    uint8_t* infos = TIF_display_info_block_create(tag_, channels, 1, 0);
    ASSERT_NE(infos, nullptr);
    // CMYK, the four components big-endian, opacity 40, a spot colour.
    EXPECT_EQ(bytes(infos, infos + 14), bytes({0, 2, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 40, 2, 0}));

    // With the page's alpha first.
    names = TIF_channel_names_block_create(tag_, channels, 1, &names_size, 1);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names[0], 12);
    // The length byte is skipped and the length passed explicitly, because the next name follows
    // directly.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(names) + 1, 12), "Transparency");
    uint8_t* block = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(TIF_PSIR_channels_block_create(tag_, channels, 1, 1, &block, &size), 0);
    ASSERT_NE(block, nullptr);
    // 1007 with 28 bytes of records, then 1006 with the names.
    EXPECT_EQ(load_be16(block + 4), 1007);
    // A record with an empty name has its signature at 0, its number at 4, the name at 6, the size
    // at 8 and its data at 12. Two channels of 14 bytes make 28, so the next record starts at 40
    // and its number is at 44.
    EXPECT_EQ(load_be32(block + 8), 28u);
    EXPECT_EQ(load_be16(block + 12 + 28 + 4), 1006);

    TIF_INFO info{};
    reported(bytes(block, block + size), &info);
    ASSERT_EQ(info.channel_name_count, 2);
    // Index 0 is the alpha's entry, so the spot channel has moved to 1.
    EXPECT_STREQ(info.channel_names[1], "Spot 1");
    ASSERT_EQ(info.display_info_count, 2);
    PXExtraChannelInfo* back[2] = {};
    // Two entries go in but one description comes out, since the alpha that leads the list is not
    // an extra channel. The spot channel is therefore in back[0], not back[1].
    ASSERT_EQ(TIF_extra_channel_infos_create(info.channel_names, info.channel_name_count, info.display_infos,
                                             info.display_info_count, 1, back, 2),
              1);
    const char* name = nullptr;
    iPX_extra_channel_name_get(back[0], &name);
    EXPECT_STREQ(name, "Spot 1");
    int16_t opacity = 0;
    iPX_extra_channel_opacity_get(back[0], &opacity);
    EXPECT_EQ(opacity, 40);
    PXPixel* colour = nullptr;
    iPX_extra_channel_color_value_copy16_get(back[0], &colour);
    ASSERT_NE(colour, nullptr);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(iPX_pixel_value_get(colour, k), values[k]);
    // The getter gave a copy, which is the caller's to delete. The descriptions were made without
    // the tag, so TearDown does not cover them either.
    iPX_pixel_delete(colour);
    iPX_extra_channel_delete(back[0]);
    iPX_extra_channel_delete(spot);
}

TEST_F(PsirWrite, IptcRecordReplacedInsideTheBlock) {
    const bytes before = psir_record(1000, "n", {1, 2, 3});
    const bytes after = psir_record(1001, "", {9, 9});
    // The old IPTC data is 6 bytes and the new is 9, padded to 10, so the record after it has to
    // move up by 4 bytes.
    const bytes block = join({before, psir_record(1028, "", {0x1C, 2, 25, 0, 1, 'x'}), after});
    auto* value = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag_, block.size()));
    std::memcpy(value, block.data(), block.size());
    // The entry keeps its data as an address in an integer, with count giving the bytes because
    // the type is BYTE.
    TIF_ENTRY entry{34377, 1, static_cast<uint32_t>(block.size()), reinterpret_cast<uintptr_t>(value)};
    const bytes iptc = {0x1C, 2, 25, 0, 4, 'b', 'e', 't', 'a'};
    ASSERT_EQ(TIF_PSIR_IPTC_replace(tag_, &entry, iptc.data(), static_cast<uint32_t>(iptc.size())), 0);
    // The address is taken from the entry again: the replacement is longer than the old block, so
    // the earlier pointer may no longer be the entry's data.
    const auto* p = reinterpret_cast<const uint8_t*>(entry.value);
    EXPECT_EQ(bytes(p, p + entry.count), join({before, psir_record(1028, "", iptc), after}));
    // A block without an IPTC record stays as it was.
    const uint32_t count = entry.count;
    const bytes none = join({before, after});
    // This entry points into the vector itself. Finding the same address afterwards shows that no
    // new block was put in its place, and the return of 0 that a missing IPTC record is no error.
    TIF_ENTRY plain{34377, 1, static_cast<uint32_t>(none.size()), reinterpret_cast<uintptr_t>(none.data())};
    ASSERT_EQ(TIF_PSIR_IPTC_replace(tag_, &plain, iptc.data(), static_cast<uint32_t>(iptc.size())), 0);
    EXPECT_EQ(plain.value, reinterpret_cast<uintptr_t>(none.data()));
    EXPECT_EQ(entry.count, count);
}

TEST_F(PsirWrite, IptcEntryFoldedIntoTheResourcesOfItsIFD) {
    const bytes before = psir_record(1000, "n", {1, 2, 3});
    const bytes old_iptc = {0x1C, 2, 25, 0, 1, 'x'};
    const bytes block = join({before, psir_record(1028, "", old_iptc)});
    const bytes iptc = {0x1C, 2, 25, 0, 3, 'n', 'e', 'w'};
    // One state of the IFD before the sync, and what must be found after it.
    struct sync_case {
        const char* label;
        int iptc_entries;
        bool resources;
        bytes expected;  // the resources afterwards
        bool warned;
    };
    // Just the first case changes the resources. With two IPTC entries the old record stays and a
    // warning is left; without resources the sync must not create them.
    const sync_case cases[] = {
        {"one IPTC entry", 1, true, join({before, psir_record(1028, "", iptc)}), false},
        {"a repeated IPTC entry changes nothing", 2, true, block, true},
        {"no IPTC entry", 0, true, block, false},
        {"no resources", 1, false, {}, false},
    };
    for (const sync_case& c : cases) {
        SCOPED_TRACE(c.label);
        KR_error_clear();
        TIF_IFD* ifd = nullptr;
        ASSERT_EQ(TIF_writer_IFD_create(tag_, &ifd, 4), 0);
        // The repeated case relies on a second call with the same tag adding an entry instead of
        // overwriting the first. The IFD is passed by address, so ifd has to be read anew after
        // each call.
        for (int i = 0; i < c.iptc_entries; ++i)
            TIF_IFD_entry_set(tag_, &ifd, 0, TIF_TAG_IPTC, TIF_ASCII, static_cast<uint32_t>(iptc.size()), iptc.data(),
                              static_cast<uint32_t>(iptc.size()));
        if (c.resources)
            TIF_IFD_entry_set(tag_, &ifd, 0, 34377, TIF_BYTE, static_cast<uint32_t>(block.size()), block.data(),
                              static_cast<uint32_t>(block.size()));
        EXPECT_EQ(TIF_IPTC_to_PSIR_sync(tag_, ifd), 0);
        // Checked in both directions: the quiet cases must leave the error list empty, while the
        // repeated entry is reported there although the sync returns 0.
        EXPECT_EQ(KR_err_count_get() > 0, c.warned);
        if (c.warned) {
            int64_t code = 0, v1 = 0, v2 = 0;
            int32_t line = 0, level = 0;
            char text[256] = {};
            KR_err_record_get(0, nullptr, 0, &line, &code, &level, &v1, &v2, text, sizeof text);
            EXPECT_EQ(code, -2452);
            EXPECT_EQ(level, 1);
            EXPECT_STREQ(text, "Repeated IPTC NAA tag found in the IFD.");
        }
        const TIF_ENTRY* resources = TIF_IFD_tag_find(ifd, 0, 34377);
        EXPECT_EQ(resources != nullptr, c.resources);
        if (resources) {
            const auto* p = reinterpret_cast<const uint8_t*>(resources->value);
            EXPECT_EQ(bytes(p, p + resources->count), c.expected);
        }
        TIF_IFD_delete(tag_, ifd);
        KR_error_clear();
    }
}

}  // namespace

// An IPTC-NAA entry of LONG values (as some writers store IPTC) folded into the Photoshop
// resources: the resource gets the byte stream the entry holds in a block of either byte order,
// not the host's order of its values.
namespace {

using bytes = std::vector<uint8_t>;

TEST(TifIptcSyncOrder, LongIptcValuesGiveTheStreamOfTheBlocksByteOrder) {
    // The stream 1C 02 19 00 04 'a' 'b' 'c' 'd' 00 00 00 as three LONG values in host order.
    const bytes stream = {0x1C, 2, 25, 0, 4, 'a', 'b', 'c', 'd', 0, 0, 0};
    // The byte order given to the sync, and which loader makes the values as a reader of such a
    // file would have them.
    struct order_case {
        uint32_t order;
        bool big;
    };
    for (const order_case c : {order_case{IO_BYTE_ORDER_MM, true}, order_case{IO_BYTE_ORDER_II, false}}) {
        SCOPED_TRACE(c.order);
        KR_error_clear();
        fltr_tag_scope tag;
        // The bytes 1C 02 19 00 become 0x1C021900 for a big-endian block and 0x0019021C for a
        // little-endian one. Copying the values straight from memory would therefore give the
        // right stream for just one of the two orders on a given host.
        uint32_t values[3];
        for (size_t k = 0; k < 3; ++k)
            values[k] = c.big ? load_be32(stream.data() + 4 * k) : load_le32(stream.data() + 4 * k);
        const bytes old_iptc = {0x1C, 2, 25, 0, 1, 'x'};
        const bytes block = tiff_testing::psir_record(1028, "", old_iptc);
        TIF_IFD* ifd = nullptr;
        ASSERT_EQ(TIF_writer_IFD_create(tag.tag, &ifd, 4), 0);
        // The count is 3 values while the size is 12 bytes; a sync that took the count for bytes
        // would cut the stream short.
        TIF_IFD_entry_set(tag.tag, &ifd, 0, TIF_TAG_IPTC, TIF_LONG, 3, values, sizeof values);
        TIF_IFD_entry_set(tag.tag, &ifd, 0, 34377, TIF_BYTE, static_cast<uint32_t>(block.size()), block.data(),
                          static_cast<uint32_t>(block.size()));
        EXPECT_EQ(TIF_IPTC_to_PSIR_sync(tag.tag, ifd, c.order), 0);
        const TIF_ENTRY* resources = TIF_IFD_tag_find(ifd, 0, 34377);
        ASSERT_NE(resources, nullptr);
        const auto* p = reinterpret_cast<const uint8_t*>(resources->value);
        EXPECT_EQ(bytes(p, p + resources->count), tiff_testing::psir_record(1028, "", stream));
        EXPECT_EQ(KR_error_check(), 0);
    }
}

}  // namespace
