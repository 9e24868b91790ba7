// The TGA reader and writer: files the peers make are loaded and saved again, and what the peers
// read from our file are the source's pixels, for each image type, depth, coding and row order;
// hand-made files exercise what the peers do not write; the text controls are cut to their room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/load_roads.h"
#include "io/save_roads.h"
#include "model/dib_info.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "platform/common/byte_order.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"
#include "tga_pvt.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::write_file;

bool have_peers() {
    return pxcore_testing::tool_available("convert") && pxcore_testing::tool_available("pamtotga") &&
           pxcore_testing::tool_available("tgatoppm");
}

#define NEED_PEERS()                                                        \
    do {                                                                    \
        if (!have_peers()) GTEST_SKIP() << "netpbm or ImageMagick missing"; \
    } while (0)

int64_t first_error() {
    int64_t code = 0;
    KR_err_error_get(0, 0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, 0);
    return KR_error_check() ? code : 0;
}

struct loaded_page {
    HIORRA image = nullptr;
    int32_t status = 0;
    explicit loaded_page(const std::string& name, void* controls = nullptr) {
        KR_error_clear();
        status = iPX_load_file_param(FMT_TGA, name.c_str(), 1, &image, nullptr, controls);
    }
    ~loaded_page() {
        if (image) iPX_image_delete(image);
    }
};

int32_t save(HIORRA image, const std::string& name, int32_t compression, void* controls = nullptr) {
    KR_error_clear();
    return iPX_save_file_param(image, name.c_str(), FLTR_format_word_make(FMT_TGA, compression), nullptr, 1, 1,
                               controls);
}

// ImageMagick gives a TGA file's rows in stored order (the descriptor's row order becomes an
// orientation tag); tgatoppm puts them where the descriptor says.
std::string magick(const std::string& name, const char* map = "rgb") {
    return output_of("convert '" + name + "' -depth 8 " + map + ":- 2>/dev/null");
}

std::string netpbm(const std::string& name) {
    return output_of("tgatoppm '" + name + "' 2>/dev/null | convert - -depth 8 rgb:- 2>/dev/null");
}

int max_difference(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return -1;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(int{static_cast<uint8_t>(a[i])} - int{static_cast<uint8_t>(b[i])}));
    }
    return worst;
}

struct trip_case {
    const char* what;
    const char* make;  // shell command making src.tga in the folder
    int32_t compression;
    int32_t keep_alpha, conv_to_16;
    uint8_t type, depth, descriptor;
    int tolerance;
    const char* map;
};

TEST(TgaWrite, PeersReadBackThePixelsSaved) {
    NEED_PEERS();
    const trip_case cases[] = {
        {"24 bit raw", "pamtotga -norle src.ppm > src.tga", 0, 0, 0, 2, 24, 0x20, 0, "rgb"},
        {"24 bit rle", "pamtotga src.ppm > src.tga", 7, 0, 0, 10, 24, 0x20, 0, "rgb"},
        {"bottom first source", "convert src.ppm TGA:src.tga", 7, 0, 0, 10, 24, 0x20, 0, "rgb"},
        {"colour map", "pnmquant 200 src.ppm | pamtotga -cmap > src.tga", 7, 0, 0, 9, 8, 0x20, 0, "rgb"},
        {"mono", "ppmtopgm src.ppm | pgmtopbm | pamtotga -mono > src.tga", 0, 0, 0, 1, 8, 0x20, 0, "rgb"},
        {"grey", "convert src.ppm -colorspace gray -compress RLE TGA:src.tga", 7, 0, 0, 9, 8, 0x20, 0, "rgb"},
        {"alpha kept",
         "convert src.ppm -alpha set -channel A -fx i/w +channel -orient TopLeft -compress RLE TGA:src.tga", 7, 1, 0,
         10, 32, 0x28, 0, "rgba"},
        {"16 bit", "pamtotga src.ppm > src.tga", 0, 0, 1, 2, 16, 0x20, 8, "rgb"},
    };
    pxcore_testing::temp_dir dir("pxtga");
    const std::string d = dir.file("");
    ASSERT_FALSE(output_of("cd '" + d + "' && convert -size 61x45 plasma:fractal -depth 8 src.ppm && echo ok").empty());
    for (const trip_case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_FALSE(output_of("cd '" + d + "' && " + k.make + " 2>/dev/null && echo ok").empty());
        const std::string src = dir.file("src.tga"), out = dir.file("out.tga");
        TgaControlBlock c = TGA_control_defaults();
        c.keep_alpha = k.keep_alpha;
        c.conv_to_16 = k.conv_to_16;
        loaded_page page(src, &c);
        ASSERT_EQ(page.status, 0) << first_error();
        // What the save was coded with is not kept in the caller's block.
        c.reserved = 0x5A5A5A5A;
        const TgaControlBlock before = c;
        ASSERT_EQ(save(page.image, out, k.compression, &c), 0) << first_error();
        EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
        const std::vector<uint8_t> bytes = read_file(out);
        ASSERT_GT(bytes.size(), TGA_HEADER_SIZE + TGA_FOOTER_SIZE);
        EXPECT_EQ(bytes[2], k.type);
        EXPECT_EQ(bytes[16], k.depth);
        EXPECT_EQ(bytes[17], k.descriptor);
        EXPECT_EQ(std::memcmp(bytes.data() + bytes.size() - TGA_SIGNATURE_SIZE, TGA_SIGNATURE, TGA_SIGNATURE_SIZE), 0);
        const uint32_t extension = load_le32(bytes.data() + bytes.size() - TGA_FOOTER_SIZE);
        ASSERT_EQ(extension + TGA_EXTENSION_SIZE + TGA_FOOTER_SIZE, bytes.size());
        EXPECT_EQ(bytes[extension + 494], k.keep_alpha ? 3 : 0);
        // Our file is top first: ImageMagick's stored order is its image.
        const std::string want = k.keep_alpha ? magick(src, k.map) : netpbm(src);
        const int worst = max_difference(magick(out, k.map), want);
        EXPECT_GE(worst, 0);
        EXPECT_LE(worst, k.tolerance);
        if (!k.keep_alpha) {
            const int theirs = max_difference(netpbm(out), want);
            EXPECT_GE(theirs, 0);
            EXPECT_LE(theirs, k.tolerance);
        }
    }
}

// Hand-made files: an 18-byte header, pixel data and the footer.
std::vector<uint8_t> tga(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor,
                         const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(18 + data.size(), 0);
    out[2] = type;
    store_le16(out.data() + 12, w);
    store_le16(out.data() + 14, h);
    out[16] = depth;
    out[17] = descriptor;
    std::copy(data.begin(), data.end(), out.begin() + 18);
    append_le32(out, 0);
    append_le32(out, 0);
    out.insert(out.end(), TGA_SIGNATURE, TGA_SIGNATURE + TGA_SIGNATURE_SIZE);
    return out;
}

TEST(TgaRead, HandMadeFilesGiveThePeersPixels) {
    NEED_PEERS();
    struct made {
        const char* what;
        std::vector<uint8_t> file;
    };
    const made cases[] = {
        // 16-bit pixels: 0x7FFF is (248, 248, 248), 0x001F blue only.
        {"16 bit", tga(2, 3, 2, 16, 0x20, {0xFF, 0x7F, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0, 0, 0xFF, 0x7F})},
        // A run that covers the end of one row and the start of the next, then a raw packet.
        {"run across rows", tga(10, 3, 2, 24, 0x20, {0x83, 10, 20, 30, 0x01, 1, 2, 3, 4, 5, 6})},
        // A raw packet across rows.
        {"raw packet across rows", tga(10, 2, 2, 24, 0x00, {0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
    };
    pxcore_testing::temp_dir dir("pxtga");
    for (const made& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string src = dir.file("made.tga"), out = dir.file("out.tga");
        write_file(src, k.file);
        loaded_page page(src);
        ASSERT_EQ(page.status, 0) << first_error();
        ASSERT_EQ(save(page.image, out, 0), 0) << first_error();
        const std::string want = netpbm(src);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(max_difference(netpbm(out), want), 0);
    }
}

// Descriptor bit 4 (rows stored right to left), which neither peer reads: a file stored mirrored
// loads as the same file stored plainly, at one byte, two bytes and four bytes a pixel.
TEST(TgaRead, RowsStoredRightToLeft) {
    NEED_PEERS();
    struct mirror_case {
        const char* what;
        uint8_t type, depth;
        std::vector<uint8_t> left, right;  // the same two rows of three pixels, each row reversed
    };
    const mirror_case cases[] = {
        {"grey", 3, 8, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {"16 bit",
         2,
         16,
         {0xFF, 0x7F, 0x1F, 0, 0xE0, 3, 0, 0x7C, 0, 0, 0x1F, 0},
         {0xE0, 3, 0x1F, 0, 0xFF, 0x7F, 0x1F, 0, 0, 0, 0, 0x7C}},
        {"32 bit",
         2,
         32,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
         {9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4, 21, 22, 23, 24, 17, 18, 19, 20, 13, 14, 15, 16}},
    };
    pxcore_testing::temp_dir dir("pxtga");
    for (const mirror_case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string plain = dir.file("plain.tga"), mirrored = dir.file("mirrored.tga"), out = dir.file("out.tga");
        write_file(plain, tga(k.type, 3, 2, k.depth, 0x20, k.left));
        write_file(mirrored, tga(k.type, 3, 2, k.depth, 0x30, k.right));
        loaded_page page(mirrored);
        ASSERT_EQ(page.status, 0) << first_error();
        ASSERT_EQ(save(page.image, out, 0), 0) << first_error();
        const std::string want = netpbm(plain);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(max_difference(netpbm(out), want), 0);
    }
}

// Depths the peers do not read: 1 bit gives a black and white page, 25 to 31 bits four bytes a
// pixel whose fourth goes.
TEST(TgaRead, UncommonDepths) {
    NEED_PEERS();
    struct depth_case {
        const char* what;
        std::vector<uint8_t> file;
        std::string rgb;
    };
    const std::string w(3, '\xFF'), k(3, '\0');
    const depth_case cases[] = {
        {"1 bit", tga(3, 10, 1, 1, 0x20, {0xB0, 0x40}), w + k + w + w + k + k + k + k + k + w},
        {"28 bit", tga(2, 2, 1, 28, 0x20, {1, 2, 3, 9, 4, 5, 6, 9}), std::string("\3\2\1\6\5\4", 6)},
    };
    pxcore_testing::temp_dir dir("pxtga");
    for (const depth_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = dir.file("made.tga"), out = dir.file("out.tga");
        write_file(src, c.file);
        loaded_page page(src);
        ASSERT_EQ(page.status, 0) << first_error();
        ASSERT_EQ(save(page.image, out, 0), 0) << first_error();
        EXPECT_EQ(netpbm(out), c.rgb);
    }
}

// The extension area's pixel ratio is the page's resolution in dots per inch, and goes out again.
TEST(TgaWrite, ResolutionTravels) {
    std::vector<uint8_t> file = tga(2, 2, 1, 24, 0x20, {1, 2, 3, 4, 5, 6});
    file.resize(file.size() - TGA_FOOTER_SIZE);
    const uint32_t extension = static_cast<uint32_t>(file.size());
    std::vector<uint8_t> area(TGA_EXTENSION_SIZE, 0);
    store_le16(area.data(), TGA_EXTENSION_SIZE);
    store_le16(area.data() + 474, 300);
    store_le16(area.data() + 476, 150);
    file.insert(file.end(), area.begin(), area.end());
    append_le32(file, extension);
    append_le32(file, 0);
    file.insert(file.end(), TGA_SIGNATURE, TGA_SIGNATURE + TGA_SIGNATURE_SIZE);
    pxcore_testing::temp_dir dir("pxtga");
    const std::string src = dir.file("res.tga"), out = dir.file("out.tga");
    write_file(src, file);
    loaded_page page(src);
    ASSERT_EQ(page.status, 0) << first_error();
    ASSERT_EQ(save(page.image, out, 0), 0) << first_error();
    const std::vector<uint8_t> bytes = read_file(out);
    ASSERT_GT(bytes.size(), TGA_EXTENSION_SIZE + TGA_FOOTER_SIZE);
    const uint32_t at = load_le32(bytes.data() + bytes.size() - TGA_FOOTER_SIZE);
    ASSERT_EQ(at + TGA_EXTENSION_SIZE + TGA_FOOTER_SIZE, bytes.size());
    EXPECT_EQ(load_le16(bytes.data() + at + 474), 300);
    EXPECT_EQ(load_le16(bytes.data() + at + 476), 150);
}

TEST(TgaWrite, PacketCodes) {
    struct code_case {
        const char* what;
        std::vector<uint8_t> line, coded;
    };
    std::vector<uint8_t> equal200(200, 9);
    const code_case cases[] = {
        {"A B B C is one raw packet", {1, 2, 2, 3}, {0x03, 1, 2, 2, 3}},
        {"A B B B is a raw pair and a run of two", {1, 2, 2, 2}, {0x01, 1, 2, 0x81, 2}},
        {"A B C C ends in a run of one", {1, 2, 3, 3}, {0x02, 1, 2, 3, 0x80, 3}},
        {"200 equal pixels are runs of 128 and 72", equal200, {0xFF, 9, 0xC7, 9}},
        {"a last lone pixel is a run", {5}, {0x80, 5}},
    };
    for (const code_case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> out(2 * k.line.size() + 2);
        out.resize(
            static_cast<size_t>(TGA_line_encode(k.line.data(), static_cast<int64_t>(k.line.size()), 1, out.data())));
        EXPECT_EQ(out, k.coded);
    }
}

TEST(TgaWrite, TextControlsAreCutToTheirRoomAndSizesRefused) {
    void* block = nullptr;
    ASSERT_EQ(ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, FMT_TGA, &block), 0);
    const std::string id(300, 'i'), author(60, 'a');
    ASSERT_EQ(ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, FMT_TGA, "IMAGE_ID", reinterpret_cast<uintptr_t>(id.c_str()),
                                       id.size() + 1, block),
              0);
    ASSERT_EQ(ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, FMT_TGA, "AUTHOR_NAME",
                                       reinterpret_cast<uintptr_t>(author.c_str()), author.size() + 1, block),
              0);
    const auto* c = static_cast<const TgaControlBlock*>(block);
    EXPECT_EQ(std::strlen(c->image_id), TGA_IMAGE_ID_ROOM - 1);
    EXPECT_EQ(std::strlen(c->author_name), TGA_AUTHOR_NAME_ROOM - 1);

    // A text given with its size need not end in a zero: nothing past the size is read (a buffer
    // of exactly its size shows a read past it under the address sanitizer).
    {
        std::unique_ptr<char[]> exact(new char[6]);
        std::memcpy(exact.get(), "abcdef", 6);
        const char* longer = "ghijklmnop";
        struct sized_text {
            const char* name;
            const char* text;
            uint32_t size;
            const char* field;
            const char* want;
        };
        const sized_text texts[] = {
            {"SOFTWARE_ID", exact.get(), 6, c->software_id, "abcdef"},
            {"AUTHOR_COMMENT", longer, 7, c->author_comment, "ghijklm"},
        };
        for (const sized_text& k : texts) {
            SCOPED_TRACE(k.name);
            ASSERT_EQ(ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, FMT_TGA, k.name, reinterpret_cast<uintptr_t>(k.text),
                                               k.size, block),
                      0);
            EXPECT_STREQ(k.field, k.want);
        }
    }

    std::unique_ptr<PXDIB> info(DIB_object_create(5, 3, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 8)));
    HIORRA image = nullptr;
    KR_error_clear();
    ASSERT_EQ(ORb_image_create(info.get(), &image), 0);
    pxcore_testing::temp_dir dir("pxtga");
    const std::string out = dir.file("ids.tga");
    ASSERT_EQ(save(image, out, 7, block), 0) << first_error();
    const std::vector<uint8_t> bytes = read_file(out);
    ASSERT_GT(bytes.size(), 18u + 255u);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 18, 255), id.substr(0, 255));
    const uint32_t extension = load_le32(bytes.data() + bytes.size() - TGA_FOOTER_SIZE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + extension + 2), author.substr(0, 40));
    ORb_fltrm_local_ctrl_delete(block);
    iPX_image_delete(image);

    // Sizes the header's 16-bit fields, or the footer's 32-bit offset of the extension area, cannot
    // hold. The pages have no pixels: the size is refused before a row is asked for.
    struct too_big {
        const char* what;
        int64_t w, h;
    };
    const too_big sizes[] = {{"wider than 65535", 70000, 1}, {"raw pixels past 4 GiB", 65535, 65535}};
    for (const too_big& k : sizes) {
        SCOPED_TRACE(k.what);
        std::unique_ptr<PXDIB> big(DIB_object_create(k.w, k.h, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 8)));
        KR_error_clear();
        ASSERT_EQ(ORb_empty_image_create(big.get(), &image), 0);
        EXPECT_NE(save(image, dir.file("big.tga"), 0), 0);
        EXPECT_EQ(first_error(), -3400);
        iPX_image_delete(image);
    }
}

}  // namespace
