// The PTOCA reader in the finished library, as an application reaches it: pages of hand-made
// documents load at the descriptor's size, with ink where the text and rule controls put it
// (within a pixel or two), runs joined and strings repeated as one run would draw them, colours
// through the palette, page 2 from its own text data; a golden page guards the fonts' shapes
// within a stated tolerance; hostile documents fail with their codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "ptoca_bytes_testing.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using namespace pxcore_testing;
using namespace ptoca_testing;

struct ptoca_lib : pxcore_exports {
    decltype(&::PX_fltr_load_file) load_page = lib.get<decltype(::PX_fltr_load_file)>("PX_fltr_load_file");
    decltype(&::PX_page_count_get) page_count = lib.get<decltype(::PX_page_count_get)>("PX_page_count_get");
};

struct loaded {
    int32_t status = -1;
    int64_t width = 0, height = 0, bits = 0;
    std::vector<uint8_t> pixels;  // palette indices, one byte a pixel
    std::vector<int64_t> codes;
    uint8_t at(int64_t x, int64_t y) const { return pixels[static_cast<size_t>(y * width + x)]; }
    // The box of pixels that are not white (255): left, top, right, bottom; all -1 when none.
    std::array<int64_t, 4> ink() const {
        std::array<int64_t, 4> b = {-1, -1, -1, -1};
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x)
                if (at(x, y) != 255) {
                    if (b[0] < 0 || x < b[0]) b[0] = x;
                    if (b[1] < 0) b[1] = y;
                    b[2] = std::max(b[2], x);
                    b[3] = y;
                }
        return b;
    }
};

void factor_set(const ptoca_lib& px, double f) {
    uint64_t v = 0;
    std::memcpy(&v, &f, 8);
    px.PX_fltr_ctrl_set(FMT_PTOCA, "FACTOR", v, 8);
}

loaded load(const ptoca_lib& px, const bytes& file, int32_t page = 1, const std::string& png = "") {
    temp_dir d("ptoca");
    const std::string f = d.file("t.pto");
    write_file(f, file);
    loaded out;
    HIORRA image = nullptr;
    out.status = px.load_page(f.c_str(), page, &image);
    out.codes = px.error_codes();
    if (out.status == 0 && image) {
        out.pixels = px.pixels_of(image, &out.width, &out.height, &out.bits);
        if (!png.empty()) px.PX_save_file(image, png.c_str(), FLTR_format_word_make(FMT_PNG, 0));
    }
    if (image) px.PX_image_delete(image);
    return out;
}

bytes page_of(const bytes& text) { return document({text}); }

TEST(PtocaRead, PageSizeFollowsTheDescriptorAndFactor) {
    ptoca_lib px;
    ASSERT_TRUE(px.ok());
    struct row {
        uint32_t width, height;
        double factor;
        int64_t pixels_w, pixels_h;
    };
    // 1440 units an inch at the display's 96 dots per inch; FACTOR scales the file's units.
    for (const row& r : {row{12240, 15840, 1.0, 816, 1056}, row{12240, 15840, 2.0, 1632, 2112},
                         row{2040, 2640, 6.0, 816, 1056}, row{15, 15, 1.0, 1, 1}}) {
        factor_set(px, r.factor);
        const loaded l = load(px, document({transparent("x")}, r.width, r.height));
        ASSERT_EQ(l.status, 0) << (l.codes.empty() ? 0 : l.codes.front());
        EXPECT_EQ(l.width, r.pixels_w);
        EXPECT_EQ(l.height, r.pixels_h);
        EXPECT_EQ(l.bits, 8);
    }
    factor_set(px, 1.0);
}

// The page's size in pixels as the "PTOCA" group's items: each named for what it holds.
TEST(PtocaRead, PageSizeAsMetadataItems) {
    ptoca_lib px;
    ASSERT_TRUE(px.ok());
    factor_set(px, 1.0);
    static std::vector<std::pair<std::string, uint32_t>> items;
    items.clear();
    const PX_metad_item_fn record = [](void*, IO_metad_item* i) -> int32_t {
        if (i->level == 2 && i->value && i->name && i->owner && std::string(i->owner) == "PTOCA")
            items.emplace_back(i->name, *static_cast<const uint16_t*>(i->value));
        return 0;
    };
    ASSERT_EQ(px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, record), 0);
    const loaded l = load(px, document({transparent("x")}, 2880, 1440));
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(l.status, 0);
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0], (std::pair<std::string, uint32_t>{"Height", 96}));
    EXPECT_EQ(items[1], (std::pair<std::string, uint32_t>{"Width", 192}));
}

TEST(PtocaRead, RulesAndTextLandWhereTheControlsPutThem) {
    ptoca_lib px;
    ASSERT_TRUE(px.ok());
    factor_set(px, 1.0);
    struct row {
        const char* what;
        bytes text;
        std::array<int64_t, 4> box;  // expected ink box, each side within `slack` pixels
        int64_t slack;
        uint8_t index;  // the palette index of the ink at the box's centre (-1: any)
    };
    const row rows[] = {
        // An inch long at one inch right, two down: 96 pixels; 4 units thick shows as one pixel.
        {"inline rule", join({move_to(1440, 2880), rule(true, 1440, 8)}), {96, 191, 191, 192}, 1, 0},
        // Two inches up from five inches down, 16 units (one pixel) wide, red.
        {"baseline rule",
         join({colour(0xFF02), move_to(4320, 7200), rule(false, 2880, 32)}),
         {288, 288, 289, 480},
         1,
         3},
        // A thick blue rule: width 720, fraction 0: 360 units (24 pixels) above the baseline.
        {"thick rule", join({colour(0x0001), move_to(720, 1440), rule(true, 720, 720)}), {48, 72, 95, 96}, 1, 224},
        // Text of the first font (Helvetica, 1/6 inch) an inch in and an inch down, its top-left corner there.
        {"text", join({move_to(1440, 1440), font_select(0), ebcdic("HELLO")}), {98, 101, 172, 117}, 4, 0},
        // Text bytes before any font is chosen are dropped.
        {"no code page", join({move_to(1440, 1440), ebcdic("HELLO")}), {-1, -1, -1, -1}, 0, 255},
        // Transparent data before any font is drawn as it stands in the 12-pixel default font.
        {"transparent", join({move_to(1440, 1440), transparent("ABC")}), {96, 98, 112, 104}, 3, 0},
        // A move by a negative amount (above 32767) leaves the position as it is.
        {"negative move",
         join({move_to(1440, 1440), control(0xC8, word(0xFC00)), rule(true, 144, 32)}),
         {96, 95, 105, 96},
         1,
         0},
        // Begin Line: back to the margin, one increment down.
        {"begin line",
         join({control(0xC0, word(2880)), control(0xD0, word(1440)), move_to(720, 1440), control(0xD8),
               rule(true, 144, 32)}),
         {192, 191, 201, 192},
         1,
         0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const loaded l = load(px, page_of(r.text));
        ASSERT_EQ(l.status, 0) << (l.codes.empty() ? 0 : l.codes.front());
        ASSERT_EQ(l.width, 816);
        const auto box = l.ink();
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(box[i], r.box[i], r.slack)
                << "side " << i << ": " << box[0] << "," << box[1] << " " << box[2] << "," << box[3];
        if (box[0] >= 0) {
            EXPECT_EQ(l.at((box[0] + box[2]) / 2, box[3]), r.index);
        }
    }
}

// The text descriptor's initial conditions (read before the first Begin Presentation Text) are
// where the text data starts from: a rule drawn without a move lands where they put it, in their colour.
TEST(PtocaRead, InitialTextConditionsCarryIntoTheText) {
    ptoca_lib px;
    ASSERT_TRUE(px.ok());
    factor_set(px, 1.0);
    bytes doc;
    field(doc, 0xD3A8A8, bytes(8, 0xFF));
    field(doc, 0xD3A6AF, descriptor(12240, 15840));
    field(doc, 0xD3B19B, join({descriptor(12240, 15840), colour(0xFF02), move_to(2880, 4320)}));
    field(doc, 0xD3A89B, {});
    field(doc, 0xD3EE9B, rule(true, 1440, 32));
    field(doc, 0xD3A99B, {});
    const loaded l = load(px, doc);
    ASSERT_EQ(l.status, 0);
    const auto box = l.ink();
    EXPECT_NEAR(box[0], 192, 1);
    EXPECT_NEAR(box[3], 288, 1);
    EXPECT_NEAR(box[2], 287, 1);
    EXPECT_EQ(l.at(box[0] + 10, box[3]), 3);  // red
}

TEST(PtocaRead, RunsJoinAndRepeatsAsOneRunDrawsThem) {
    ptoca_lib px;
    ASSERT_TRUE(px.ok());
    factor_set(px, 1.0);
    struct pair {
        const char* what;
        bytes a, b;
    };
    const bytes start = join({move_to(1440, 1440), font_select(1)});
    const pair pairs[] = {
        // Two runs separated by nothing but a control draw as one run.
        {"side by side", join({start, ebcdic("Quick"), colour(0x0008), ebcdic(" brown")}),
         join({start, ebcdic("Quick brown")})},
        // A string of 10 bytes repeated to 25 bytes is drawn three times.
        {"repeat",
         join({start, font_select(3),
               control(0xEE, join({word(25), bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}}))}),
         join({start, font_select(3), transparent("012345678901234567890123456789")})},
        // Colour 0xFFFF keeps the colour before it.
        {"colour kept", join({colour(0x0004), colour(0xFFFF), start, ebcdic("Green")}),
         join({colour(0x0004), start, ebcdic("Green")})},
    };
    for (const pair& p : pairs) {
        SCOPED_TRACE(p.what);
        const loaded a = load(px, page_of(p.a)), b = load(px, page_of(p.b));
        ASSERT_EQ(a.status, 0);
        ASSERT_EQ(b.status, 0);
        EXPECT_NE(a.ink()[0], -1);
        EXPECT_TRUE(a.pixels == b.pixels);
    }
    // Green text: palette entry 28 (0, 255, 0).
    const loaded g = load(px, page_of(join({colour(0x0004), start, ebcdic("IIII")})));
    ASSERT_EQ(g.status, 0);
    const auto box = g.ink();
    int green = 0;
    for (int64_t y = box[1]; y <= box[3]; ++y)
        for (int64_t x = box[0]; x <= box[2]; ++x) green += g.at(x, y) == 28;
    EXPECT_GT(green, 10);
}

TEST(PtocaRead, PagesAreTheirOwnTextObjects) {
    ptoca_lib px;
    ASSERT_TRUE(px.ok());
    factor_set(px, 1.0);
    const bytes doc = document(
        {join({move_to(1440, 1440), rule(true, 1440, 32)}), join({move_to(1440, 7200), rule(true, 2880, 32)})});
    temp_dir d("ptoca");
    write_file(d.file("two.pto"), doc);
    uint32_t pages = 0;
    ASSERT_EQ(px.page_count(d.file("two.pto").c_str(), &pages), 0);
    EXPECT_EQ(pages, 2u);
    const loaded second = load(px, doc, 2);
    ASSERT_EQ(second.status, 0);
    EXPECT_NEAR(second.ink()[1], 479, 1);
    EXPECT_NEAR(second.ink()[2], 287, 1);
    const loaded third = load(px, doc, 3);
    EXPECT_NE(third.status, 0);
}

// The golden page: three fonts, a colour and rules. Tolerance: at most 1% of the inked pixels of
// the golden may differ (font rasterisers round glyph edges differently between versions).
TEST(PtocaRead, GoldenPageWithinTolerance) {
    ptoca_lib px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("compare")) GTEST_SKIP();
    factor_set(px, 1.0);
    const bytes text = join({
        move_to(720, 720),
        font_select(0),
        ebcdic("Helvetica 12 point"),
        move_to(720, 1440),
        font_select(1),
        ebcdic("Times New Roman 18"),
        move_to(720, 2400),
        font_select(2),
        colour(0xFF02),
        ebcdic("COURIER BOLD RED"),
        colour(0x0008),
        move_to(720, 3000),
        rule(true, 5760, 24),
        move_to(6600, 3000),
        rule(false, 2280, 24),
    });
    temp_dir d("ptoca");
    const std::string ours = d.file("ours.png");
    const loaded l = load(px, document({text}, 7200, 3600), 1, ours);
    ASSERT_EQ(l.status, 0);
    const std::string golden = QVX_SOURCE_DIR "/imaging/formats/ptoca/golden/page.png";
    if (std::getenv("PTOCA_GOLDEN_WRITE"))
        std::filesystem::copy_file(ours, golden, std::filesystem::copy_options::overwrite_existing);
    const long differing = differing_pixels(ours, golden);
    int64_t inked = 0;
    for (uint8_t v : l.pixels) inked += v != 255;
    EXPECT_GE(differing, 0);
    EXPECT_LE(differing, inked / 100) << "of " << inked << " inked pixels";
}

TEST(PtocaRead, HostileDocumentsFailWithTheirCodes) {
    ptoca_lib px;
    ASSERT_TRUE(px.ok());
    factor_set(px, 1.0);
    bytes longer = page_of(control(0xDA, bytes(20, 'x')));
    // The transparent data claims 200 bytes of the field's 24.
    const bytes sequence = {0x2B, 0xD3, 22, 0xDA};
    auto at = std::search(longer.begin(), longer.end(), sequence.begin(), sequence.end());
    ASSERT_NE(at, longer.end());
    at[2] = 200;
    bytes cut = page_of(transparent("abcdefgh"));
    cut.resize(cut.size() - 16 - 8 - 4);  // into the text data
    struct row {
        const char* what;
        bytes file;
        int64_t code;
    };
    const row rows[] = {
        {"control longer than its field", longer, -2061},
        {"cut in the text", cut, -2005},
        {"page of 0 units", document({transparent("a")}, 0, 15840), -2061},
        {"page over 32767 pixels", document({transparent("a")}, 0xFFFFFF, 1440), -3320},
    };
    // A good page before and after each: a failure leaves nothing behind for the next load.
    const bytes good = page_of(join({move_to(1440, 1440), transparent("good")}));
    const loaded before = load(px, good);
    ASSERT_EQ(before.status, 0);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const loaded l = load(px, r.file);
        EXPECT_NE(l.status, 0);
        ASSERT_FALSE(l.codes.empty());
        EXPECT_EQ(l.codes.front(), r.code);
        const loaded after = load(px, good);
        ASSERT_EQ(after.status, 0);
        EXPECT_TRUE(after.pixels == before.pixels);
    }
}

// Documents that load although their content asks for endless work are answered at once.
TEST(PtocaRead, HostileContentLoadsQuickly) {
    ptoca_lib px;
    ASSERT_TRUE(px.ok());
    factor_set(px, 1.0);
    bytes repeats;
    for (int i = 0; i < 2000; ++i) {
        const bytes r = control(0xEE, {0xFF, 0xFF, 'x'});
        repeats.insert(repeats.end(), r.begin(), r.end());
    }
    bytes zero_width;  // strings of NUL bytes draw nothing and advance nothing
    for (int i = 0; i < 2000; ++i) {
        const bytes r = control(0xEE, {0xFF, 0xFF, 0x00});
        zero_width.insert(zero_width.end(), r.begin(), r.end());
    }
    bytes map = font_map({{37, 2304, 240}});
    map[0] = 0xFF;  // a group running past the field
    bytes moves;
    for (int i = 0; i < 20000; ++i) {
        const bytes r = join({control(0xD8), transparent("y")});
        moves.insert(moves.end(), r.begin(), r.end());
    }
    const bytes files[] = {document({repeats}), document({zero_width}),
                           document({transparent("abc")}, 12240, 15840, map),
                           document({bytes(moves.begin(), moves.begin() + 65000)})};
    for (const bytes& f : files) {
        const auto started = std::chrono::steady_clock::now();
        const loaded l = load(px, f);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(l.status, 0);
        // Milliseconds when idle; the bound only catches a load that runs away, on a busy machine too.
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 10000);
    }
}

}  // namespace
