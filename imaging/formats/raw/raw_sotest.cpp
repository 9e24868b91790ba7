// The RAW pixel-data reader in the finished library, as an application reaches it (the format
// and its controls named): data written by a small generator in each layout (bits per pixel, byte
// order, row alignment, packing) gives the pixels netpbm's rawtopgm/rawtoppm or ImageMagick read
// from the same bytes; data shorter than the controls say; controls that describe no image.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using namespace pxcore_testing;

// Runs a command line (pipes and redirections included) quietly; whether it succeeded.
bool shell(const std::string& command) { return run("(" + command + ")"); }

struct layout {
    uint32_t bits;
    int64_t width, height;
    uint32_t alignment;  // as set (0 means 4)
    int32_t fill_order;
    bool packed = false;
};

// Bytes of one stored row, as the format's layout has it.
int64_t row_bytes(const layout& l) {
    if (l.bits >= 9 && l.bits <= 16 && l.packed) return (3 * l.width + 1) / 2;
    const int64_t bits = l.bits >= 9 && l.bits <= 16 ? 16 : l.bits;
    const int64_t align = l.alignment ? l.alignment : 4;
    return ((l.width * bits + 7) / 8 + align - 1) / align * align;
}

// Deterministic bytes of the stored rows.
std::vector<uint8_t> generate(const layout& l) {
    std::vector<uint8_t> data(static_cast<size_t>(row_bytes(l) * l.height));
    uint32_t seed = 12345 + l.bits;
    for (uint8_t& b : data) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return data;
}

// The peer's command turning the bytes at {IN} into an image at {OUT}, top row first.
std::string peer_command(const layout& l) {
    const int64_t row = row_bytes(l);
    const std::string w = std::to_string(l.width), h = std::to_string(l.height);
    const std::string crop = " -crop " + w + "x" + h + "+0+0 +repage -flip ";
    switch (l.bits) {
        case 8:
            return "rawtopgm -rowskip " + std::to_string(row - l.width) + " " + w + " " + h +
                   " {IN} | pamflip -tb > {OUT}";
        case 16:
            return "rawtopgm -bpp 2 -maxval 65535 " + std::string(l.fill_order == 1 ? "-littleendian " : "") +
                   "-rowskip " + std::to_string(row - 2 * l.width) + " " + w + " " + h + " {IN} | pamflip -tb > {OUT}";
        case 24:
            return "rawtoppm -rowskip " + std::to_string(row - 3 * l.width) + " " + w + " " + h +
                   " {IN} | pamflip -tb > {OUT}";
        case 32:
            return "convert -size " + std::to_string(row / 4) + "x" + h + " -depth 8 rgba:{IN}" + crop + "PAM:{OUT}";
        default:
            // 1 and 4 bits: ImageMagick reads rows of whole bytes; the padding becomes pixels cut off.
            return "convert -size " + std::to_string(row * 8 / l.bits) + "x" + h + " -depth " + std::to_string(l.bits) +
                   " gray:{IN}" + crop + "PGM:{OUT}";
    }
}

std::string expand(std::string command, const std::string& in, const std::string& out) {
    command.replace(command.find("{IN}"), 4, shell_quote(in));
    command.replace(command.find("{OUT}"), 5, shell_quote(out));
    return command;
}

struct raw_api : pxcore_exports {
    decltype(&PX_fltr_load_file_format) load_format =
        lib.get<decltype(PX_fltr_load_file_format)>("PX_fltr_load_file_format");

    // Sets the controls and loads the file as RAW data; saves the page as a PNG at png when given.
    // codes receives what the calls recorded.
    int32_t load(const std::string& path, const layout& l, const std::string& png = "",
                 std::vector<int64_t>* codes = nullptr) const {
        const uint32_t format = FMT_RAW;
        PX_fltr_ctrl_set(format, "WIDTH", static_cast<uint64_t>(l.width), 8);
        PX_fltr_ctrl_set(format, "HEIGHT", static_cast<uint64_t>(l.height), 8);
        PX_fltr_ctrl_set(format, "BITS_PER_PIXEL", l.bits, 4);
        PX_fltr_ctrl_set(format, "FILL_ORDER", static_cast<uint32_t>(l.fill_order), 4);
        PX_fltr_ctrl_set(format, "ALIGNMENT", l.alignment, 4);
        PX_fltr_ctrl_set(format, "UNCOMPRESSED_PACKED", l.packed ? 1 : 0, 4);
        HIORRA image = nullptr;
        int32_t status = load_format(format, path.c_str(), 1, &image);
        if (status == 0 && !png.empty()) status = PX_save_file(image, png.c_str(), FLTR_format_word_make(FMT_PNG, 0));
        if (codes) *codes = error_codes();
        if (image) PX_image_delete(image);
        return status;
    }
};

TEST(RawRead, EveryLayoutGivesThePeersPixels) {
    raw_api px;
    ASSERT_TRUE(px.ok() && px.load_format);
    if (!tool_available("rawtopgm") || !tool_available("rawtoppm") || !tool_available("convert"))
        GTEST_SKIP() << "netpbm or ImageMagick missing";
    const layout layouts[] = {
        {1, 20, 7, 1, 0},  {1, 20, 7, 0, 0}, {1, 37, 5, 8, 0}, {4, 9, 6, 1, 0},   {4, 9, 6, 0, 0},  {4, 10, 3, 2, 0},
        {8, 3, 2, 0, 0},   {8, 13, 9, 1, 0}, {8, 13, 9, 8, 0}, {16, 7, 5, 0, 0},  {16, 7, 5, 0, 1}, {16, 6, 4, 1, 1},
        {16, 9, 3, 16, 0}, {24, 5, 4, 0, 0}, {24, 5, 4, 1, 0}, {24, 7, 3, 16, 0}, {32, 6, 5, 0, 0}, {32, 3, 4, 1, 0},
    };
    temp_dir dir;
    for (const layout& l : layouts) {
        SCOPED_TRACE(std::to_string(l.bits) + " bits, " + std::to_string(l.width) + " wide, alignment " +
                     std::to_string(l.alignment) + ", fill order " + std::to_string(l.fill_order));
        const std::string in = dir.file("data.raw"), theirs = dir.file("theirs.pnm"), ours = dir.file("ours.png");
        write_file(in, generate(l));
        ASSERT_TRUE(shell(expand(peer_command(l), in, theirs)));
        std::vector<int64_t> codes;
        ASSERT_EQ(px.load(in, l, ours, &codes), 0);
        EXPECT_TRUE(codes.empty());
        EXPECT_EQ(differing_pixels(ours, theirs), 0);
    }
}

// Packed 12-bit rows (3 bytes for 2 pixels, no alignment) hold the same samples as 16-bit rows.
TEST(RawRead, PackedRowsHoldTwelveBitSamples) {
    raw_api px;
    ASSERT_TRUE(px.ok() && px.load_format);
    if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick missing";
    temp_dir dir;
    const int64_t w = 5, h = 2;
    const uint16_t samples[h][w] = {{0x123, 0xABC, 0x000, 0xFFF, 0x800}, {0x001, 0x010, 0x100, 0x7FF, 0x456}};
    std::vector<uint8_t> packed, wide;
    for (int64_t y = h - 1; y >= 0; --y) {
        for (int64_t x = 0; x < w; x += 2) {
            const uint16_t a = samples[y][x], b = x + 1 < w ? samples[y][x + 1] : 0;
            packed.push_back(static_cast<uint8_t>(a >> 4));
            packed.push_back(static_cast<uint8_t>((a & 0xF) << 4 | b >> 8));
            if (x + 1 < w) packed.push_back(static_cast<uint8_t>(b));
        }
        for (int64_t x = 0; x < w; ++x) {
            wide.push_back(static_cast<uint8_t>(samples[y][x] >> 8));
            wide.push_back(static_cast<uint8_t>(samples[y][x]));
        }
    }
    ASSERT_EQ(packed.size(), 16u);  // rows of 8 bytes
    write_file(dir.file("packed.raw"), packed);
    write_file(dir.file("wide.raw"), wide);
    ASSERT_EQ(px.load(dir.file("wide.raw"), layout{12, w, h, 2, 0, false}, dir.file("b.png")), 0);
    // Whatever depth the controls name, packed samples are 12-bit ones.
    for (const uint32_t bits : {12u, 9u, 16u}) {
        SCOPED_TRACE(bits);
        ASSERT_EQ(px.load(dir.file("packed.raw"), layout{bits, w, h, 0, 0, true}, dir.file("a.png")), 0);
        EXPECT_EQ(differing_pixels(dir.file("a.png"), dir.file("b.png")), 0);
    }
}

// Samples of 9 to 15 bits keep only their depth's bits: stray high bits in the data do not make
// values the page's depth cannot hold.
TEST(RawRead, WideSamplesKeepTheirDepthsBits) {
    raw_api px;
    ASSERT_TRUE(px.ok() && px.load_format);
    if (!tool_available("rawtopgm")) GTEST_SKIP() << "netpbm missing";
    temp_dir dir;
    const int64_t w = 6, h = 3;
    for (const uint32_t bits : {10u, 12u, 15u}) {
        for (const int32_t fill_order : {0, 1}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, fill order " + std::to_string(fill_order));
            const uint32_t top = (1u << bits) - 1;
            std::vector<uint8_t> clean, stray;
            const auto put = [&](std::vector<uint8_t>& out, uint32_t s) {
                out.push_back(static_cast<uint8_t>(fill_order == 1 ? s : s >> 8));
                out.push_back(static_cast<uint8_t>(fill_order == 1 ? s >> 8 : s));
            };
            for (int64_t i = 0; i < w * h; ++i) {
                const uint32_t v = static_cast<uint32_t>(i * 2654435761u >> 7) & top;
                put(clean, v);
                put(stray, v | (0xFFFFu << bits));
            }
            write_file(dir.file("clean.raw"), clean);
            write_file(dir.file("stray.raw"), stray);
            const std::string theirs = dir.file("theirs.pgm"), ours = dir.file("ours.png");
            ASSERT_TRUE(shell("rawtopgm -bpp 2 -maxval " + std::to_string(top) +
                              (fill_order == 1 ? " -littleendian " : " ") + std::to_string(w) + " " +
                              std::to_string(h) + " " + shell_quote(dir.file("clean.raw")) + " | pamflip -tb > " +
                              shell_quote(theirs)));
            ASSERT_EQ(px.load(dir.file("stray.raw"), layout{bits, w, h, 1, fill_order}, ours), 0);
            EXPECT_EQ(differing_pixels(ours, theirs), 0);
        }
    }
}

// Data shorter than the controls say gives zero rows and a warning; controls that describe no
// image are refused before anything is read.
TEST(RawRead, ShortDataAndBadControls) {
    raw_api px;
    ASSERT_TRUE(px.ok() && px.load_format);
    temp_dir dir;
    const std::string in = dir.file("short.raw");
    write_file(in, std::vector<uint8_t>(10, 0x55));
    std::vector<int64_t> codes;
    EXPECT_EQ(px.load(in, layout{8, 4, 4, 1, 0}, "", &codes), 0);
    EXPECT_EQ(codes, std::vector<int64_t>{-2650});
    struct refusal {
        layout l;
        int64_t code;
    };
    const refusal refusals[] = {
        {{0, 4, 4, 1, 0}, -401},           {{7, 4, 4, 1, 0}, -401},  {{33, 4, 4, 1, 0}, -401},
        {{8, 0, 4, 1, 0}, -2061},          {{8, 4, 0, 1, 0}, -2061}, {{8, int64_t{1} << 33, 1, 1, 0}, -2061},
        {{24, 60000, 60000, 1, 0}, -2051},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(std::to_string(r.l.bits) + " bits " + std::to_string(r.l.width) + "x" +
                     std::to_string(r.l.height));
        EXPECT_NE(px.load(in, r.l, "", &codes), 0);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front(), r.code);
    }
    px.load(in, layout{0, 0, 0, 0, 0});  // the controls back to their defaults
}

// The legacy control numbers (control << 8 | format) of ALIGNMENT and of the SGI writer's
// SAVE_COMPRESSED reach the controls of those names: a value set by number is read by name, and
// one set by name is read by number.
TEST(RawRead, LegacyControlNumbersReachTheControls) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    const auto set = px.lib.get<decltype(PX_image_control_set)>("PX_image_control_set");
    const auto get = px.lib.get<decltype(PX_image_control_get)>("PX_image_control_get");
    const auto get_named = px.lib.get<decltype(PX_fltr_ctrl_get)>("PX_fltr_ctrl_get");
    ASSERT_TRUE(set && get && get_named);
    struct named {
        uint32_t format;
        const char* name;
    };
    for (const named& n : {named{FMT_RAW, "ALIGNMENT"}, named{FMT_SGI, "SAVE_COMPRESSED"}}) {
        SCOPED_TRACE(n.name);
        const uint32_t id = (1u << 8) | n.format;
        ASSERT_EQ(set(id, 8), 0);
        uint32_t value = 0;
        int32_t type = 0, size = 0;
        ASSERT_EQ(get_named(n.format, n.name, 0, &type, &size, &value, sizeof value), 0);
        EXPECT_EQ(size, 4);
        EXPECT_EQ(value, 8u);
        ASSERT_EQ(px.PX_fltr_ctrl_set(n.format, n.name, 16, 4), 0);
        value = 0;
        EXPECT_EQ(get(id, &value), 0);
        EXPECT_EQ(value, 16u);
        EXPECT_EQ(set(id, 0), 0);
    }
}

}  // namespace
