// The header, colour mode data, resources and layer count of a document as numbered tags, for a
// load that asks for tags: a document made by ImageMagick, its values as identify reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_exchange.h"
#include "io/load_roads.h"
#include "model/px_page.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::shell_quote;
using pxcore_testing::tool_available;

// Filled by the callback during a load and read afterwards; a multimap because one tag number can
// arrive several times, as 2110 does once for each resource.
std::multimap<uint32_t, std::vector<uint8_t>> g_tags;

// Copies the bytes, so the values can still be examined after the load has returned; a negative
// size is stored as an empty value.
int32_t tag_seen(void*, uint32_t tag, int32_t, const void* value, int32_t size) {
    const auto* p = static_cast<const uint8_t*>(value);
    g_tags.emplace(tag, std::vector<uint8_t>(p, p + std::max(size, 0)));
    return 0;
}

// The first value stored under the tag, in host byte order: at most four bytes are copied over a
// zeroed word, and an absent tag gives 0xFFFFFFFF, which matches none of the expected values.
uint32_t number(uint32_t tag) {
    const auto it = g_tags.find(tag);
    if (it == g_tags.end()) return 0xFFFFFFFFu;
    uint32_t v = 0;
    std::memcpy(&v, it->second.data(), std::min<size_t>(it->second.size(), 4));
    return it->second.size() == 2 ? (v & 0xFFFF) : v;
}

TEST(PsdTags, TheDocumentsFieldsAsTags) {
    if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick missing";
    pxcore_testing::temp_dir dir;
    const std::string file = dir.file("grey.psd");
    ASSERT_TRUE(
        run("/usr/bin/convert -size 7x5 gradient: -colorspace Gray -depth 8 -density 150 -units "
            "PixelsPerInch PSD:" +
            shell_quote(file)));
    // "[0]" keeps identify to the first image, so one triple comes back, here "7 5 8".
    const std::string seen = output_of("/usr/bin/identify -format '%w %h %z' " + shell_quote(file + "[0]"));
    g_tags.clear();
    IO_inst_load_tag_CB_set(tag_seen, nullptr);
    KR_error_clear();
    HIORRA image = nullptr;
    const int32_t status = iPX_load_file_param(FMT_PSD, file.c_str(), 1, &image, nullptr, nullptr);
    // Unhooked before the status is asserted, so a failed load cannot leave the callback set for
    // later tests.
    IO_inst_load_tag_CB_set(nullptr, nullptr);
    if (image) iPX_image_delete(image);
    ASSERT_EQ(status, 0);
    // Width, height, depth: the order of identify's format string, not of the tag numbers.
    EXPECT_EQ(std::to_string(number(2103)) + " " + std::to_string(number(2102)) + " " + std::to_string(number(2104)),
              seen);
    // Must be an ASSERT, since the next line dereferences what find returns.
    ASSERT_EQ(g_tags.count(2100), 1u);
    EXPECT_EQ(std::string(g_tags.find(2100)->second.begin(), g_tags.find(2100)->second.end()), "8BPS");
    EXPECT_EQ(number(2101), 1u);
    EXPECT_EQ(number(2105), 1u);  // grey
    // One tag a resource: the resolution's among them, its 16 bytes.
    EXPECT_GE(g_tags.count(2110), 1u);
    bool resolution = false;
    for (auto [it, end] = g_tags.equal_range(2110); it != end; ++it) resolution |= it->second.size() == 16;
    EXPECT_TRUE(resolution);
}

}  // namespace
