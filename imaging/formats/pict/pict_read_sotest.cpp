// The PICT reader on pictures built opcode by opcode, through the finished library: pixel maps of
// every depth (colour tables, 16-bit and 32-bit direct pixels, an alpha plane, regions, comments
// at odd offsets) give ImageMagick's pixels; what ImageMagick does not read alike (bitmaps, bands
// with gaps, rects that differ, zero words before the version) gives the pixels worked out here.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "platform/common/byte_order.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using namespace pxcore_testing;
using bytes = std::vector<uint8_t>;

void rect(bytes& f, int top, int left, int bottom, int right) {
    for (int v : {top, left, bottom, right}) append_be16(f, static_cast<uint16_t>(v));
}

// A version 2 picture (extended header or not) around the opcodes given.
bytes picture(int h, int w, const bytes& ops, bool extended = true) {
    bytes f(512, 0);
    append_be16(f, 0);
    rect(f, 0, 0, h, w);
    for (uint16_t v : {0x0011, 0x02FF, 0x0C00}) append_be16(f, v);
    if (extended) {
        for (uint32_t v : {0xFFFE0000u, 72u << 16, 72u << 16}) append_be32(f, v);
        rect(f, 0, 0, h, w);
        append_be32(f, 0);
    } else {
        append_be32(f, 0xFFFFFFFF);
        f.resize(f.size() + 20, 0);
    }
    f.insert(f.end(), ops.begin(), ops.end());
    if (f.size() & 1) f.push_back(0);
    append_be16(f, 0x00FF);
    return f;
}

uint8_t sample(int x, int y, int k) { return static_cast<uint8_t>((x * 37 + y * 11 + k * 71) ^ (x * y)); }

// PackBits as literals only; what a row of any content may be coded as.
bytes literal_rows(const bytes& row, bool word_count) {
    bytes out, code;
    for (size_t i = 0; i < row.size(); i += 128) {
        const size_t n = std::min<size_t>(128, row.size() - i);
        code.push_back(static_cast<uint8_t>(n - 1));
        code.insert(code.end(), row.begin() + i, row.begin() + i + n);
    }
    if (word_count)
        append_be16(out, static_cast<uint16_t>(code.size()));
    else
        out.push_back(static_cast<uint8_t>(code.size()));
    out.insert(out.end(), code.begin(), code.end());
    return out;
}

struct raster {
    uint16_t opcode = 0x98;
    int depth = 8;          // pixel size
    int components = 1;     // 3 or 4 for direct pixels
    int top = 0, left = 0;  // bounds origin
    int w = 13, h = 6;      // bounds size
    int dest_top = -1;      // destination rect origin when it differs (-1: as the bounds)
    int dest_left = -1;
    bool bitmap = false;     // no pixel map: 1 bit, white at 0
    uint16_t pack_type = 0;  // 0: the depth's usual one
};

int row_bytes_of(const raster& r) {
    if (r.depth == 32) return 4 * r.w;
    if (r.depth == 16) return 2 * r.w;
    const int bits = r.w * r.depth;
    return (bits + 15) / 16 * 2 < 8 ? 8 : (bits + 15) / 16 * 2;
}

bytes opcode(const raster& r) {
    bytes f;
    append_be16(f, r.opcode);
    if (r.opcode == 0x9A || r.opcode == 0x9B) append_be32(f, 0xFF);
    const int rb = row_bytes_of(r);
    append_be16(f, static_cast<uint16_t>(rb | (r.bitmap ? 0 : 0x8000)));
    rect(f, r.top, r.left, r.top + r.h, r.left + r.w);
    if (!r.bitmap) {
        const bool direct = r.depth >= 16;
        const uint16_t pack = r.pack_type ? r.pack_type : r.depth == 32 ? 4 : r.depth == 16 ? 3 : 0;
        append_be16(f, 0);
        append_be16(f, pack);
        append_be32(f, 0);
        append_be32(f, 72u << 16);
        append_be32(f, 72u << 16);
        for (int v : {direct ? 16 : 0, r.depth, direct ? r.components : 1,
                      r.depth == 32   ? 8
                      : r.depth == 16 ? 5
                                      : r.depth})
            append_be16(f, static_cast<uint16_t>(v));
        for (int i = 0; i < 3; ++i) append_be32(f, 0);
        if (!direct) {
            const int n = 1 << r.depth;
            append_be32(f, 0);
            append_be16(f, 0);
            append_be16(f, static_cast<uint16_t>(n - 1));
            for (int i = 0; i < n; ++i) {
                append_be16(f, static_cast<uint16_t>(i));
                for (int k = 0; k < 3; ++k) append_be16(f, static_cast<uint16_t>(sample(i, 3, k) * 257));
            }
        }
    }
    rect(f, r.top, r.left, r.top + r.h, r.left + r.w);
    const int dt = r.dest_top < 0 ? r.top : r.dest_top, dl = r.dest_left < 0 ? r.left : r.dest_left;
    rect(f, dt, dl, dt + r.h, dl + r.w);
    append_be16(f, 0x40);
    if (r.opcode == 0x99 || r.opcode == 0x9B) {
        append_be16(f, 10);
        rect(f, r.top, r.left, r.top + r.h, r.left + r.w);
    }
    for (int y = 0; y < r.h; ++y) {
        bytes row(static_cast<size_t>(rb), 0);
        for (int i = 0; i < rb; ++i) row[i] = sample(i, y + r.top, r.depth);
        if (r.depth == 16) {
            for (int i = 0; i < rb; i += 2) row[i] &= 0x7F;
        }
        f.insert(f.end(), row.begin(), row.end());
        if (rb >= 8) {
            f.resize(f.size() - row.size());
            const bytes coded = literal_rows(row, rb > 250);
            f.insert(f.end(), coded.begin(), coded.end());
        }
    }
    return f;
}

bytes ops_of(std::initializer_list<bytes> parts) {
    bytes out = {0x00, 0x1E};
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class PictBuilt : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(px.ok());
        if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick missing";
    }
    // Loads the picture; its pixels saved as PNG to ours.
    void load(const bytes& file, const std::string& pict, const std::string& ours) {
        write_file(pict, file);
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(pict.c_str(), &image), 0);
        for (const auto& r : px.error_records()) ADD_FAILURE() << "recorded " << r.code << " " << r.text;
        ASSERT_EQ(px.PX_save_file(image, ours.c_str(), FLTR_format_word_make(FMT_PNG, 0)), 0);
        px.PX_image_delete(image);
    }
    pxcore_exports px;
    temp_dir dir;
};

TEST_F(PictBuilt, PixelMapsGiveImageMagicksPixels) {
    raster alpha;
    alpha.opcode = 0x9A, alpha.depth = 32, alpha.components = 4;
    raster wide;
    wide.opcode = 0x9A, wide.depth = 32, wide.components = 3, wide.w = 90;
    struct read_case {
        const char* what;
        bytes file;
    };
    auto with = [](raster r, uint16_t op, int depth) {
        r.opcode = op;
        r.depth = depth;
        r.components = depth >= 16 ? 3 : 1;
        return r;
    };
    const raster base;
    bytes comment = {0x00, 0xA1, 0x00, 0x05, 0x00, 0x03, 'a', 'b', 'c', 0x00};  // ends at an odd offset
    const read_case cases[] = {
        {"1 bit with a table", picture(6, 13, ops_of({opcode(with(base, 0x98, 1))}))},
        {"4 bit with a table", picture(6, 13, ops_of({opcode(with(base, 0x98, 4))}))},
        {"8 bit, region and mask", picture(6, 13, ops_of({opcode(with(base, 0x99, 8))}))},
        {"16 bit: 5-bit components", picture(6, 13, ops_of({opcode(with(base, 0x9A, 16))}))},
        {"32 bit, three planes", picture(6, 13, ops_of({opcode(with(base, 0x9B, 32))}))},
        {"32 bit, the alpha plane dropped", picture(6, 13, ops_of({opcode(alpha)}))},
        {"rows over 250 bytes: word counts", picture(6, 90, ops_of({opcode(wide)}))},
        {"a comment and a reserved opcode first", picture(6, 13, ops_of({comment, {0x01, 0x00, 0, 0}, opcode(base)}))},
        {"version 2 without the extended header", picture(6, 13, ops_of({opcode(base)}), false)},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pict = dir.file("in.pict"), ours = dir.file("ours.png");
        load(c.file, pict, ours);
        EXPECT_EQ(differing_pixels(ours, "PICT:" + pict), 0);
    }
}

TEST_F(PictBuilt, PicturesImageMagickReadsOtherwise) {
    const std::string pict = dir.file("in.pict"), ours = dir.file("ours.png"), theirs = dir.file("theirs.png");
    const std::string plain = dir.file("plain.pict");
    // Zero words before the version opcode: the same picture as without them.
    raster base;
    bytes file = picture(6, 13, ops_of({opcode(base)}));
    write_file(plain, file);
    file.insert(file.begin() + 522, 38, 0);
    load(file, pict, ours);
    EXPECT_EQ(differing_pixels(ours, "PICT:" + plain), 0);

    // A pixel map and a bitmap: the pixel map alone makes the page.
    raster bits;
    bits.bitmap = true, bits.depth = 1, bits.top = 6;
    load(picture(12, 13, ops_of({opcode(bits), opcode(base)}), false), pict, ours);
    EXPECT_EQ(output_of("identify -format %wx%h " + shell_quote(ours)), "13x6");
    EXPECT_EQ(differing_pixels(ours, "PICT:" + plain), 0);

    // Two bands with a gap: the page is their union, index 0 where no band is.
    raster lower = base;
    lower.top = 10;
    load(picture(16, 13, ops_of({opcode(lower), opcode(base)})), pict, ours);
    ASSERT_TRUE(run("convert " + shell_quote(ours) + " -crop 13x6+0+0 +repage " + shell_quote(theirs)));
    EXPECT_EQ(differing_pixels(theirs, "PICT:" + plain), 0);
    const std::string gap = output_of("convert " + shell_quote(ours) + " -crop 13x4+0+6 -unique-colors -depth 8 txt:-");
    char entry0[16];
    std::snprintf(entry0, sizeof entry0, "#%02X%02X%02X", sample(0, 3, 0), sample(0, 3, 1), sample(0, 3, 2));
    EXPECT_NE(gap.find(entry0), std::string::npos) << gap;
    EXPECT_EQ(gap.find("1,0:"), std::string::npos) << "one colour in the gap";

    // A single record whose destination lies elsewhere: the page is its source rect.
    raster moved = base;
    moved.dest_top = 40, moved.dest_left = 50;
    load(picture(6, 13, ops_of({opcode(moved)})), pict, ours);
    EXPECT_EQ(differing_pixels(ours, "PICT:" + plain), 0);
}

}  // namespace
