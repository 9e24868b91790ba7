// The 1-bit filters: what the WBMP writer saves wbmptopbm and ImageMagick read back with the pixels
// saved (a page whose palette begins with white included), its multi-byte sizes, damaged and
// hostile WBMP files read with the format named (content detection passes them by), MacPaint
// detection, MSP version 2 rows and the MSP header's tags.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/io_exchange.h"
#include "io/io_testing.h"
#include "io/load_roads.h"
#include "io/save_roads.h"
#include "model/dib_info.h"
#include "model/px_dib.h"
#include "model/page_testing.h"
#include "model/px_page.h"
#include "mono_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::shell_quote;
using pxcore_testing::write_file;
using bytes = std::vector<uint8_t>;

// Two netpbm programs and ImageMagick's convert stand for their packages.
bool have_peers() {
    return pxcore_testing::tool_available("wbmptopbm") && pxcore_testing::tool_available("pbmtomacp") &&
           pxcore_testing::tool_available("convert");
}

// A macro because GTEST_SKIP returns from the function it is written in: inside a helper it would
// end the helper and the test would run on.
#define NEED_PEERS()                                                        \
    do {                                                                    \
        if (!have_peers()) GTEST_SKIP() << "netpbm or ImageMagick missing"; \
    } while (0)

// The parentheses make a pipeline one unit, so anything added after it applies to every stage and
// not just the last.
bool shell(const std::string& command) { return pxcore_testing::run("(" + command + ")"); }

using io_test::first_error;

// Level 1 holds the warnings, as opposed to the errors first_error looks for.
std::vector<int64_t> warnings() { return io_test::codes(1); }

// One load of page 1, with the image kept until the end of the scope. A format of 0 leaves the
// choice to detection.
struct loaded_page {
    HIORRA image = nullptr;
    int32_t status = 0;
    explicit loaded_page(const std::string& name, uint32_t format = 0) {
        // Without this, codes left by an earlier load or save would be counted as this load's.
        KR_error_clear();
        status = iPX_load_file_param(format, name.c_str(), 1, &image, nullptr, nullptr);
    }
    ~loaded_page() {
        // A load that failed may have left no image to delete.
        if (image) iPX_image_delete(image);
    }
};

int32_t save_wbmp(HIORRA image, const std::string& name) {
    // Cleared so that first_error after a failed save names the save's own fault.
    KR_error_clear();
    return iPX_save_file_param(image, name.c_str(), FLTR_format_word_make(FMT_WBMP, 0), nullptr, 1, 1, nullptr);
}

// A bitmap's pixels as plain PBM text from a netpbm command, and as ImageMagick's grey bytes.
std::string plain(const std::string& command) { return output_of(command + " 2>/dev/null | pnmtoplainpnm"); }
// The output is bare samples without a header, so equal strings show equal pixels but not the
// picture's width; the plain PBM text compared beside it does carry the size.
std::string magick_grey(const std::string& name) {
    return output_of("convert " + shell_quote(name) + " -depth 8 gray:- 2>/dev/null");
}

// Both commands must name {SRC}, and just once, since the test replaces the first one it finds.
struct write_case {
    const char* what;
    const char* make;  // command writing {SRC}
    const char* peer;  // netpbm command printing the source's pixels as PBM
    uint32_t format;   // the source's
};

// Each source is made by other tools, loaded and saved as WBMP here, then read back by netpbm and
// ImageMagick. The expected pixels come from the source through netpbm, so a fault in the load
// shows as well as one in the writer.
TEST(WbmpWrite, PeersReadBackThePixelsSaved) {
    NEED_PEERS();
    const write_case cases[] = {
        {"from WBMP", "convert -size 61x45 -seed 7 plasma:fractal -monochrome pbm:- | pbmtowbmp > {SRC}",
         "wbmptopbm {SRC}", FMT_WBMP},
        {"width 300", "convert -size 300x7 -seed 3 plasma:fractal -monochrome pbm:- | pbmtowbmp > {SRC}",
         "wbmptopbm {SRC}", FMT_WBMP},
        // A MacPaint page's palette begins with white: the rows are inverted on the way out.
        {"white first", "convert -size 61x45 -seed 7 plasma:fractal -monochrome pbm:- | pbmtomacp > {SRC}",
         "macptopbm {SRC}", FMT_MAC},
    };
    pxcore_testing::temp_dir dir("pxmono");
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = dir.file("src"), out = dir.file("out.wbmp");
        std::string make = c.make, peer = c.peer;
        // The 5 is the length of {SRC}. Were the marker absent, find would give npos and replace
        // would throw.
        make.replace(make.find("{SRC}"), 5, shell_quote(src));
        peer.replace(peer.find("{SRC}"), 5, shell_quote(src));
        ASSERT_TRUE(shell(make));
        loaded_page page(src, c.format);
        ASSERT_EQ(page.status, 0) << first_error();
        ASSERT_EQ(save_wbmp(page.image, out), 0) << first_error();
        const std::string want = plain(peer);
        // Two failing commands would both print nothing and compare equal, so the expected text
        // must hold something.
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(plain("wbmptopbm " + shell_quote(out)), want);
        // ImageMagick gets netpbm's decoding of the source as a PBM, so both sides of the
        // comparison pass through the same conversion to grey.
        ASSERT_TRUE(shell(peer + " > " + shell_quote(dir.file("theirs.pbm"))));
        EXPECT_EQ(magick_grey(out), magick_grey(dir.file("theirs.pbm")));
    }
}

// Width and height in the fewest seven-bit groups.
TEST(WbmpWrite, MultiByteSizes) {
    NEED_PEERS();
    struct size_case {
        int width;
        bytes field;
    };
    // The top bit of a byte says that another follows. 300 is 2 * 128 + 44, so 0x80 + 2 gives 0x82
    // and 44 gives 0x2C; 128 is 1 * 128 + 0, giving 0x81 0x00, while 127 still fits one byte.
    const size_case cases[] = {{127, {0x7F}}, {128, {0x81, 0x00}}, {300, {0x82, 0x2C}}, {1, {0x01}}};
    pxcore_testing::temp_dir dir("pxmono");
    for (const size_case& c : cases) {
        const std::string src = dir.file("src.wbmp"), out = dir.file("out.wbmp");
        ASSERT_TRUE(shell("pbmmake -white " + std::to_string(c.width) + " 2 | pbmtowbmp > " + shell_quote(src)));
        loaded_page page(src, FMT_WBMP);
        ASSERT_EQ(page.status, 0) << first_error();
        ASSERT_EQ(save_wbmp(page.image, out), 0) << first_error();
        const bytes f = read_file(out);
        // The 3 is two leading zero bytes and one byte of height. The check must stop the test
        // here, as the lines below index that far.
        ASSERT_GE(f.size(), 3 + c.field.size());
        EXPECT_EQ(bytes(f.begin() + 2, f.begin() + 2 + static_cast<long>(c.field.size())), c.field) << c.width;
        EXPECT_EQ(f[2 + c.field.size()], 2);
        // Rows are padded to whole bytes: at width 300 a row takes 307 / 8 = 38 bytes, so the file
        // is 3 + 2 + 2 * 38 = 81 bytes.
        EXPECT_EQ(f.size(), 3 + c.field.size() + 2 * ((c.width + 7) / 8));
    }
}

// Each file is loaded twice: error and warning belong to the load with the format named, detected
// to the one without it.
struct wbmp_case {
    const char* what;
    bytes file;
    int64_t error;    // of the load with the format named
    int64_t warning;  // of a load that succeeds
    bool detected;
};

TEST(WbmpRead, DamagedAndHostileFilesWithTheFormatNamed) {
    // Width 9 needs two bytes a row, so two rows make 4 bytes behind the 4 of header. Cutting to 6
    // bytes leaves the first row whole and takes the second.
    bytes good = {0, 0, 9, 2, 0xFF, 0x80, 0x00, 0x7F};
    bytes cut = good;
    cut.resize(6);
    bytes odd_header = good;
    odd_header[1] = 7;
    bytes longer = good;
    longer.push_back(0);
    // In the hostile sizes, 0x8F FF FF FF 7F is 15 * 2^28 + 2^28 - 1, the largest 32-bit value,
    // while a first byte of 0x90 means 16 * 2^28 = 2^32, one past it. The lone 0x88 promises a
    // further byte that the file does not hold.
    const wbmp_case cases[] = {
        {"9 x 2", good, 0, 0, true},
        {"cut short", cut, 0, -2650, false},
        {"one byte too long", longer, 0, 0, false},
        // FixHeaderField is taken as 0 when the format is named.
        {"fix header 7", odd_header, 0, 0, false},
        {"4 G by 4 G in a few bytes",
         {0, 0, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0xAA},
         -2051,
         0,
         false},
        {"width past 32 bits", {0, 0, 0x90, 0x80, 0x80, 0x80, 0x00, 0x01, 0xAA}, -2061, 0, false},
        {"zero height", {0, 0, 0x08, 0x00, 0xAA}, -2061, 0, false},
        {"size cut", {0, 0, 0x88}, -2052, 0, false},
    };
    pxcore_testing::temp_dir dir("pxmono");
    for (const wbmp_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir.file("f.wbmp");
        write_file(name, c.file);
        {
            // The inner scope deletes this page before the file is loaded again. The codes must be
            // read in here too, because the next load clears them.
            loaded_page page(name, FMT_WBMP);
            if (c.error) {
                EXPECT_NE(page.status, 0);
                EXPECT_EQ(first_error(), c.error);
            } else {
                EXPECT_EQ(page.status, 0) << first_error();
                // The whole list is compared, so an unexpected or repeated warning fails the case
                // as surely as a missing one.
                EXPECT_EQ(warnings(), c.warning ? std::vector<int64_t>{c.warning} : std::vector<int64_t>{});
            }
        }
        // No format is given this time, so the load succeeds just when detection accepts the file.
        loaded_page found(name);
        EXPECT_EQ(found.status == 0, c.detected);
    }
}

TEST(MacRead, DetectionNeedsAVersionAndZeroPadding) {
    NEED_PEERS();
    pxcore_testing::temp_dir dir("pxmono");
    const std::string doc = dir.file("doc.mac");
    ASSERT_TRUE(shell("pbmmake -gray 40 30 | pbmtomacp > " + shell_quote(doc)));
    const bytes base = read_file(doc);
    // The changes below write to bytes 3 and 400, both within the 512-byte header.
    ASSERT_GT(base.size(), 512u);
    // Byte 3 is the low byte of the big-endian version, and byte 400 lies in the padding, which
    // runs from 308 to 511.
    struct mac_case {
        const char* what;
        std::function<void(bytes&)> change;
        bool detected;
    };
    const mac_case cases[] = {
        {"version 0", [](bytes&) {}, true},
        {"version 2", [](bytes& f) { f[3] = 2; }, true},
        {"version 3", [](bytes& f) { f[3] = 3; }, false},
        {"padding not zero", [](bytes& f) { f[400] = 1; }, false},
        {"behind a MacBinary header",
         [](bytes& f) {
             bytes head(128, 0);
             // A name length of 3 is within the 1 to 63 that document_base accepts. It also makes
             // the first word 0x00036100, which is no known version, so the search moves on to
             // offset 128.
             head[1] = 3;
             head[2] = 'a';
             f.insert(f.begin(), head.begin(), head.end());
         },
         true},
    };
    for (const mac_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes a fresh copy, so the changes do not add up.
        bytes f = base;
        c.change(f);
        write_file(doc, f);
        loaded_page page(doc);
        EXPECT_EQ(page.status == 0, c.detected) << first_error();
        if (page.status == 0) {
            int64_t w = 0, h = 0;
            const PXDIB* dib = page_dib(page.image);
            ASSERT_NE(dib, nullptr);
            w = dib->WidthGet();
            h = dib->HeightGet();
            // The page has MacPaint's fixed size, not the 40 x 30 of the bitmap it was made from.
            EXPECT_EQ(w, MAC_WIDTH);
            EXPECT_EQ(h, MAC_HEIGHT);
        }
    }
}

// MSP version 2: runs and literals, extra row bytes ignored, and every header word as a tag.
bytes msp(const char* key, uint16_t width, uint16_t height) {
    bytes f(key, key + 4);
    // The first two words are the key read as little-endian numbers; they are here for the
    // checksum alone. The values 2 to 9 all differ, so a tag's value tells which word it came
    // from.
    uint16_t words[12] = {load_le16(reinterpret_cast<const uint8_t*>(key)),
                          load_le16(reinterpret_cast<const uint8_t*>(key) + 2),
                          width,
                          height,
                          2,
                          3,
                          4,
                          5,
                          6,
                          7,
                          8,
                          9};
    // With the XOR of the twelve words stored as the thirteenth, all thirteen XOR to 0.
    uint16_t sum = 0;
    for (uint16_t w : words) sum ^= w;
    // Starts at 2 because the key's four bytes are already in f.
    for (int i = 2; i < 12; ++i) append_le16(f, words[i]);
    append_le16(f, sum);
    // Six bytes of padding bring 4 + 20 + 2 up to the 32 of the header; they are not zero, so the
    // reader must not depend on zeros there.
    f.insert(f.end(), {1, 2, 3, 4, 5, 6});
    return f;
}

// Filled by tag_seen in the order of the calls. It outlives a test, so it is cleared before a load
// whose tags are to be counted.
std::vector<std::pair<uint32_t, uint32_t>> g_tags;

int32_t tag_seen(void*, uint32_t tag, int32_t type, const void* value, int32_t size) {
    uint32_t v = 0;
    // Values of type 3 are read as 16-bit numbers, the first one where there are several. Any
    // other tag is still recorded, with 0, so that the positions in the list hold.
    if (type == 3 && size >= 2) v = *static_cast<const uint16_t*>(value);
    g_tags.emplace_back(tag, v);
    return 0;
}

TEST(MspRead, Version2RowsAndTags) {
    pxcore_testing::temp_dir dir("pxmono");
    bytes f = msp("LinS", 576, 3);
    // Each row must fill 576 / 8 = 72 bytes. The second is a literal of 2 and a run of 70, which
    // is already 72; the two 9s are surplus that its table length of 8 counts, so a reader that
    // did not skip them would start the third row wrongly.
    const bytes rows[3] = {{0, 72, 0xFF}, {2, 0x0F, 0xF0, 0, 70, 0x00, 9, 9}, {0, 72, 0x55}};
    // All the lengths come before the first row, hence two loops.
    for (const bytes& r : rows) append_le16(f, static_cast<uint16_t>(r.size()));
    for (const bytes& r : rows) f.insert(f.end(), r.begin(), r.end());
    const std::string name = dir.file("rows.msp");
    write_file(name, f);
    g_tags.clear();
    IO_inst_load_tag_CB_set(tag_seen, nullptr);
    loaded_page page(name);
    // Taken off before the first assertion, since a failing ASSERT leaves the test and the
    // callback would stay set for later loads.
    IO_inst_load_tag_CB_set(nullptr, nullptr);
    ASSERT_EQ(page.status, 0) << first_error();
    const std::vector<uint8_t> samples = page_test::samples_of(page.image);
    ASSERT_EQ(samples.size(), 576u * 3);
    // The rows packed again, eight pixels a byte.
    const auto row = [&](int64_t y) {
        bytes packed(72, 0);
        for (int64_t x = 0; x < 576; ++x) {
            // The leftmost pixel goes to the top bit: x = 4 sets 0x80 >> 4 = 0x08, so 0x0F stands
            // for pixels 4 to 7.
            if (samples[static_cast<size_t>(y * 576 + x)]) packed[static_cast<size_t>(x / 8)] |= 0x80 >> (x % 8);
        }
        return packed;
    };
    EXPECT_EQ(row(0), bytes(72, 0xFF));
    bytes second(72, 0);
    second[0] = 0x0F;
    second[1] = 0xF0;
    EXPECT_EQ(row(1), second);
    EXPECT_EQ(row(2), bytes(72, 0x55));
    // Tag 1800 twice: first the signature, then X_AspectCorp.
    ASSERT_GE(g_tags.size(), 14u);
    // L is 0x4C and i is 0x69, which read little-endian give 0x694C. Below, 576 is the width, word
    // 2 of the header, and 8 is the value msp() puts in word 10.
    EXPECT_EQ(g_tags[0], std::make_pair(1800u, 0x694Cu));
    EXPECT_EQ(g_tags[2], std::make_pair(1802u, 576u));
    EXPECT_EQ(g_tags[10], std::make_pair(1800u, 8u));
    EXPECT_EQ(g_tags[13].first, 1812u);
}

}  // namespace
