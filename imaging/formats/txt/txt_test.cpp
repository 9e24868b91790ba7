// The TXT filter through the public API: pages laid out as pango-view lays out the same lines,
// the exports, the controls, and hostile text and settings.
#include <gtest/gtest.h>

#include <pxcore/pxfile.h>
#include <pxcore/pximage.h>
#include <pxcore/pxerror.h>
#include <pxcore/pxio.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "io/format_ids.h"
#include "model/dib_info.h"
#include "platform/gdi/gdi.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"
#include "txt_pvt.h"
#include "runtime/child_testing.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;

// A 1-bit page as rows of booleans (true: ink).
struct page {
    int64_t width = 0, height = 0;
    std::vector<std::vector<bool>> ink;
};

page page_of(HIORRA image) {
    page p;
    PXDIB* info = nullptr;
    if (PX_image_DIB_info_get(image, &info) != 0 || !info) return p;
    p.width = DIB_width_get(info);
    p.height = DIB_height_get(info);
    EXPECT_EQ(DIB_bit_depth_get(info), 1);
    PXRGBQuad* pal = nullptr;
    int64_t entries = 0;
    EXPECT_EQ(PX_image_DIB_palette_pntr_get(image, &pal, &entries), 0);
    EXPECT_EQ(entries, 2);
    const bool zero_is_black = pal && pal[0].red == 0 && pal[1].red == 255;
    EXPECT_TRUE(zero_is_black);
    DIB_info_delete(info);
    for (int64_t y = 0; y < p.height; ++y) {
        // One byte a pixel: 0 black (ink), 1 white.
        std::vector<uint8_t> bytes(static_cast<size_t>(p.width));
        EXPECT_EQ(PX_DIB_raster_get(image, y, bytes.data(), PX_PIXEL_FORMAT_UNPACKED), 0);
        std::vector<bool> r(static_cast<size_t>(p.width));
        for (int64_t x = 0; x < p.width; ++x) r[static_cast<size_t>(x)] = bytes[static_cast<size_t>(x)] == 0;
        p.ink.push_back(std::move(r));
    }
    if (const char* dump = std::getenv("TXT_DUMP")) {
        std::ofstream out(dump);
        out << "P1\n" << p.width << " " << p.height << "\n";
        for (const auto& r : p.ink)
            for (bool b : r) out << (b ? "1\n" : "0\n");
    }
    return p;
}

// A PNG (or any image ImageMagick reads) as a page: dark pixels are ink.
page page_of_file(const std::string& path) {
    page p;
    const std::string dims = output_of("identify -format '%w %h' '" + path + "' 2>/dev/null");
    if (std::sscanf(dims.c_str(), "%ld %ld", &p.width, &p.height) != 2) return p;
    const std::string grey = output_of("convert '" + path + "' -colorspace gray -depth 8 gray:- 2>/dev/null");
    if (static_cast<int64_t>(grey.size()) != p.width * p.height) return p;
    for (int64_t y = 0; y < p.height; ++y) {
        std::vector<bool> r(static_cast<size_t>(p.width));
        for (int64_t x = 0; x < p.width; ++x)
            r[static_cast<size_t>(x)] = static_cast<uint8_t>(grey[y * p.width + x]) < 128;
        p.ink.push_back(std::move(r));
    }
    return p;
}

// Text lines as bands of rows with ink, separated by rows without: their top rows and the ink's
// horizontal extent in [x0, x1).
struct band {
    int64_t top, left, right;
};
std::vector<band> bands(const page& p, int64_t x0, int64_t x1) {
    std::vector<band> out;
    bool in = false;
    for (int64_t y = 0; y < p.height; ++y) {
        int64_t l = -1, r = -1;
        for (int64_t x = std::max<int64_t>(x0, 0); x < std::min(x1, p.width); ++x)
            if (p.ink[static_cast<size_t>(y)][static_cast<size_t>(x)]) {
                if (l < 0) l = x;
                r = x + 1;
            }
        if (l >= 0 && !in) out.push_back({y, l, r});
        if (l >= 0) out.back().left = std::min(out.back().left, l), out.back().right = std::max(out.back().right, r);
        in = l >= 0;
    }
    return out;
}

// The first error record's code after a call, or 0.
int64_t first_error() {
    int64_t code = 0;
    if (PX_error_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr) != 1) return 0;
    return code;
}

// The instance's TXT controls, back to their defaults at the end of each test.
class TxtTest : public ::testing::Test {
protected:
    void TearDown() override {
        const TxtControlBlock& d = TXT_control_defaults();
        set("XDPI", static_cast<uint32_t>(d.xdpi));
        set("YDPI", static_cast<uint32_t>(d.ydpi));
        for (const char* m : {"MARGINS_LEFT", "MARGINS_TOP", "MARGINS_RIGHT", "MARGINS_BOTTOM"}) set(m, 1000);
        PX_fltr_ctrl_set(FMT_TXT, "PAGE_WIDTH", 8500, 8);
        PX_fltr_ctrl_set(FMT_TXT, "PAGE_HEIGHT", 11000, 8);
        set("POINT_SIZE", 10);
        set("TAB_STOP", 3);
        for (const char* z : {"WEIGHT", "ITALIC", "LINES_PER_PAGE", "CHAR_PER_LINE", "COMPATIBILITY_MODE"}) set(z, 0);
        PX_fltr_ctrl_set(FMT_TXT, "TYPE_FACE", 0, 1);
    }
    static int32_t set(const char* name, int64_t v) {
        return PX_fltr_ctrl_set(FMT_TXT, name, static_cast<uint32_t>(v), 4);
    }
    temp_dir dir{"pxtxt"};
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// The test text: short and long lines, tabs, blank lines.
std::vector<std::string> sample_lines(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        std::string l;
        switch (i % 5) {
            case 0: l = "Line " + std::to_string(i) + "\tafter a tab\tand another"; break;
            case 1: l = std::string(120, 'M') + " runs past the right margin"; break;
            case 2: l = "ragged: " + std::string(static_cast<size_t>(10 + i % 40), 'x'); break;
            case 3: l = "\tindented by a tab, then text of middling length " + std::to_string(i); break;
            default: l = "gjpqy descenders and bdfhkl ascenders, line " + std::to_string(i); break;
        }
        lines.push_back(l);
    }
    return lines;
}

std::string expand_tabs(const std::string& l, int stop) {
    std::string out;
    for (char c : l) {
        if (c != '\t') {
            out.push_back(c);
            continue;
        }
        const size_t next = (out.size() / static_cast<size_t>(stop) + 1) * static_cast<size_t>(stop);
        out.resize(next, ' ');
    }
    return out;
}

// Lines of a page of 58 at 10 points and 200 dpi between 1-inch margins (pitch from pango-view).
int lines_per_page(int64_t pitch) {
    int n = 0;
    for (int64_t y = 200;; y += pitch) {
        ++n;
        if (y + 2 * pitch > 2000) return n;
    }
}

TEST_F(TxtTest, PagesAgreeWithPangoViewInBothRoads) {
    if (!tool_available("pango-view") || !tool_available("convert"))
        GTEST_SKIP() << "pango-view or ImageMagick missing";
    const std::vector<std::string> lines = sample_lines(70);
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i % 3 == 0 ? "\r\n" : "\n");
    const std::string path = write("sample.txt", text);
    // pango-view's rendering of every line, tabs expanded to the filter's stops of 3 characters.
    std::string expanded;
    for (const std::string& l : lines) expanded += expand_tabs(l, 3) + "\n";
    const std::string pango_text = write("expanded.txt", expanded);
    const std::string png = dir.file("pango.png");
    ASSERT_TRUE(
        pxcore_testing::run("pango-view --font='Liberation Mono 10' --dpi=200 --margin=0 --antialias=none -q -o '" +
                            png + "' '" + pango_text + "'"));
    const page reference = page_of_file(png);
    ASSERT_GT(reference.height, 0);
    // Clipped at the text area's width, 1300 pixels, as the page is.
    const std::vector<band> want = bands(reference, 0, 1300);
    ASSERT_EQ(want.size(), lines.size());
    const int64_t pitch = (want.back().top - want.front().top) / static_cast<int64_t>(want.size() - 1);
    const int first_page = lines_per_page(pitch);
    // Mode 1 sizes its font by the cell, in pixels: the cell pango-view's lines take.
    for (int mode : {0, 1}) {
        ASSERT_EQ(set("COMPATIBILITY_MODE", mode), 0);
        ASSERT_EQ(set("POINT_SIZE", mode ? pitch : 10), 0);
        for (int road = 0; road < 2; ++road) {
            for (int number : {1, 2}) {
                SCOPED_TRACE(std::string(road ? "format named" : "PX_ascii_import") + ", page " +
                             std::to_string(number) + ", mode " + std::to_string(mode));
                HIORRA image = nullptr;
                const int32_t rc = road ? PX_fltr_load_file_format(FMT_TXT, path.c_str(), number, &image)
                                        : PX_ascii_import(path.c_str(), number, &image);
                ASSERT_EQ(rc, 0);
                const page got = page_of(image);
                PX_image_delete(image);
                EXPECT_EQ(got.width, 1700);
                EXPECT_EQ(got.height, 2200);
                const std::vector<band> have = bands(got, 0, got.width);
                const size_t from = number == 1 ? 0 : static_cast<size_t>(first_page);
                const size_t count = number == 1 ? static_cast<size_t>(first_page) : lines.size() - from;
                ASSERT_EQ(have.size(), count);
                int64_t widest_have = 0, widest_want = 0;
                for (size_t i = 0; i < count; ++i) {
                    // Tops relative to the page's first line, against pango-view's.
                    EXPECT_NEAR(have[i].top - have[0].top, want[from + i].top - want[from].top, 2) << "line " << i;
                    EXPECT_GE(have[i].left, 200);
                    EXPECT_LE(have[i].right, 1500);
                    widest_have = std::max(widest_have, have[i].right - 200);
                    widest_want = std::max(widest_want, want[from + i].right);
                }
                EXPECT_NEAR(widest_have, widest_want, 2);
                // The first line's top: the top margin plus the glyphs' place in their cell.
                EXPECT_NEAR(have[0].top - 200, want[0].top, 2);
            }
        }
        uint32_t pages = 0;
        ASSERT_EQ(PX_fltr_pagecount_file_format(FMT_TXT, path.c_str(), &pages), 0);
        EXPECT_EQ(pages, 2u);
    }
}

TEST_F(TxtTest, ModeOneDrawsAsciiOnlyAndThePageWidthHoldsTheLongestLine) {
    ASSERT_EQ(set("COMPATIBILITY_MODE", 1), 0);
    ASSERT_EQ(set("POINT_SIZE", 30), 0);
    const std::string longest = "the longest line & widest, with\ta tab: " + std::string(20, 'W');
    const std::string path = write("mode1.txt", "short\r\n\x80\x81\xFE\r\n" + longest + "\nend\n");
    int32_t width = 0;
    ASSERT_EQ(PX_ascii_page_width_get(path.c_str(), &width), 0);
    ASSERT_GT(width, 2000);
    ASSERT_EQ(PX_fltr_ctrl_set(FMT_TXT, "PAGE_WIDTH", static_cast<uint64_t>(width), 8), 0);
    HIORRA image = nullptr;
    ASSERT_EQ(PX_fltr_load_file_format(FMT_TXT, path.c_str(), 1, &image), 0);
    const page got = page_of(image);
    PX_image_delete(image);
    EXPECT_EQ(got.width, int64_t{width} * 200 / 1000);
    const std::vector<band> have = bands(got, 0, got.width);
    // The line of bytes 0x80 and above is empty: three lines of ink, the second two pitches down.
    ASSERT_EQ(have.size(), 3u);
    // The longest line ends inside the right margin.
    EXPECT_LE(have[1].right, got.width - 200);
    EXPECT_GT(have[1].right, got.width - 200 - 40);
    // A text without line feeds renders but counts no pages.
    const std::string one = write("one.txt", "no line feed");
    uint32_t pages = 9;
    ASSERT_EQ(PX_fltr_pagecount_file_format(FMT_TXT, one.c_str(), &pages), 0);
    EXPECT_EQ(pages, 0u);
}

TEST_F(TxtTest, ControlsKeepTheirTypesAndBounds) {
    struct get_case {
        const char* name;
        int32_t size;
        int64_t value;
    };
    const get_case cases[] = {
        {"XDPI", 4, 200},      {"MARGINS_LEFT", 4, 1000}, {"PAGE_WIDTH", 8, 8500},     {"PAGE_HEIGHT", 8, 11000},
        {"POINT_SIZE", 4, 10}, {"TAB_STOP", 4, 3},        {"COMPATIBILITY_MODE", 4, 0}};
    for (const get_case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t type = 0, size = 0;
        int64_t value = 0;
        ASSERT_EQ(PX_fltr_ctrl_get(FMT_TXT, c.name, 0, &type, &size, &value, sizeof value), 0);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(c.size == 8 ? value : static_cast<int32_t>(value), c.value);
    }
    // Margins are sign-extended from 32 bits.
    ASSERT_EQ(PX_fltr_ctrl_set(FMT_TXT, "MARGINS_TOP", 0xFFFFFFFF, 4), 0);
    // TYPE_FACE: inline up to 4 bytes, through a pointer beyond, refused past 31 characters.
    uint64_t inline_face = 0;
    std::memcpy(&inline_face, "Abc", 3);
    ASSERT_EQ(PX_fltr_ctrl_set(FMT_TXT, "TYPE_FACE", inline_face, 3), 0);
    char face[64] = {};
    int32_t type = 0, size = 0;
    ASSERT_EQ(PX_fltr_ctrl_get(FMT_TXT, "TYPE_FACE", 0, &type, &size, face, sizeof face), 0);
    EXPECT_STREQ(face, "Abc");
    EXPECT_EQ(size, 4);
    const std::string thirty_one(31, 'f'), thirty_two(32, 'f'), huge(5000, 'f');
    EXPECT_EQ(PX_fltr_ctrl_set(FMT_TXT, "TYPE_FACE", reinterpret_cast<uintptr_t>(thirty_one.c_str()), 32), 0);
    EXPECT_NE(PX_fltr_ctrl_set(FMT_TXT, "TYPE_FACE", reinterpret_cast<uintptr_t>(thirty_two.c_str()), 33), 0);
    EXPECT_NE(PX_fltr_ctrl_set(FMT_TXT, "TYPE_FACE", reinterpret_cast<uintptr_t>(huge.c_str()), 5001), 0);
    ASSERT_EQ(PX_fltr_ctrl_get(FMT_TXT, "TYPE_FACE", 0, &type, &size, face, sizeof face), 0);
    EXPECT_EQ(std::string(face), thirty_one);
    EXPECT_NE(PX_fltr_ctrl_set(FMT_TXT, "TYPE_FAC", 1, 4), 0);
}

TEST_F(TxtTest, AutomaticSizeIsAWorkingValueAndDetectionIsForcedForTheCallOnly) {
    const std::string path = write("auto.txt", "one\ntwo\nthree\n");
    ASSERT_EQ(set("POINT_SIZE", -5), 0);
    HIORRA image = nullptr;
    ASSERT_EQ(PX_fltr_load_file_format(FMT_TXT, path.c_str(), 1, &image), 0);
    PX_image_delete(image);
    int32_t type = 0, size = 0, value = 0;
    ASSERT_EQ(PX_fltr_ctrl_get(FMT_TXT, "POINT_SIZE", 0, &type, &size, &value, sizeof value), 0);
    EXPECT_EQ(value, -5);
    // 50 lines a page from the automatic size (54 fit at 10 points).
    ASSERT_EQ(set("POINT_SIZE", 0), 0);
    ASSERT_EQ(set("LINES_PER_PAGE", 50), 0);
    std::string many;
    for (int i = 0; i < 60; ++i) many += "line " + std::to_string(i) + "\n";
    const std::string sixty = write("sixty.txt", many);
    ASSERT_EQ(PX_ascii_import(sixty.c_str(), 1, &image), 0);
    EXPECT_EQ(bands(page_of(image), 0, 1700).size(), 50u);
    PX_image_delete(image);
    // The import detects text for its own call: plain loads still do not take text files.
    ASSERT_NE(PX_load_file(path.c_str(), &image), 0);
    EXPECT_EQ(image, nullptr);
    // A file that is not text is refused by the import.
    const std::string binary = write("binary.txt", std::string("\x89PNG\r\n\x1A\n\xFF\xFF", 10));
    EXPECT_NE(PX_ascii_import(binary.c_str(), 1, &image), 0);
    EXPECT_EQ(first_error(), -2010);
    EXPECT_NE(PX_ascii_import(dir.file("missing.txt").c_str(), 1, &image), 0);
    EXPECT_EQ(first_error(), -2030);
}

TEST_F(TxtTest, ModeZeroLineEndsAndPageCount) {
    struct ends_case {
        const char* name;
        std::string text;
        size_t lines;       // lines of ink
        int64_t last_slot;  // the last line's slot (0 the first)
    };
    const ends_case cases[] = {
        {"CR LF, LF, CR, NUL", std::string("H\r\nH\nH\rH\0H", 11), 5, 4},
        {"CR CR is one line end", "H\r\rH", 2, 1},
        {"LF CR is two", "H\n\rH", 2, 2},
        {"CR CR CR: the third follows a CR too", "H\r\r\rH", 2, 1},
    };
    for (const ends_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("ends.txt", c.text);
        HIORRA image = nullptr;
        ASSERT_EQ(PX_fltr_load_file_format(FMT_TXT, path.c_str(), 1, &image), 0);
        const std::vector<band> have = bands(page_of(image), 0, 1700);
        PX_image_delete(image);
        ASSERT_EQ(have.size(), c.lines);
        // Slots are one line height apart, as two lines of the same letter show.
        const std::string pitch_path = write("pitch.txt", "H\nH\n");
        ASSERT_EQ(PX_fltr_load_file_format(FMT_TXT, pitch_path.c_str(), 1, &image), 0);
        const std::vector<band> two = bands(page_of(image), 0, 1700);
        PX_image_delete(image);
        ASSERT_EQ(two.size(), 2u);
        const int64_t pitch = two[1].top - two[0].top;
        EXPECT_EQ(have.back().top - have.front().top, c.last_slot * pitch);
    }
    // As many terminated lines as fit on a page count two pages, the second one empty.
    std::string full;
    for (int i = 0; i < 54; ++i) full += "line\n";
    const std::string path = write("full.txt", full);
    uint32_t pages = 0;
    ASSERT_EQ(PX_fltr_pagecount_file_format(FMT_TXT, path.c_str(), &pages), 0);
    EXPECT_EQ(pages, 2u);
    HIORRA image = nullptr;
    ASSERT_EQ(PX_fltr_load_file_format(FMT_TXT, path.c_str(), 1, &image), 0);
    EXPECT_EQ(bands(page_of(image), 0, 1700).size(), 54u);
    PX_image_delete(image);
    ASSERT_EQ(PX_fltr_load_file_format(FMT_TXT, path.c_str(), 2, &image), 0);
    EXPECT_EQ(bands(page_of(image), 0, 1700).size(), 0u);
    PX_image_delete(image);
}

// A line keeps 65534 bytes: a page that drew a longer one says so once, in both modes; a line of
// exactly that length is whole and silent.
TEST_F(TxtTest, LinesPastTheLimitWarnOnceAPage) {
    const std::string two_long =
        write("long.txt", std::string(70000, 'a') + "\n" + std::string(80000, 'b') + "\nend\n");
    const std::string at_limit = write("limit.txt", std::string(65534, 'a') + "\nend\n");
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        set("COMPATIBILITY_MODE", mode);
        HIORRA image = nullptr;
        ASSERT_EQ(PX_fltr_load_file_format(FMT_TXT, two_long.c_str(), 1, &image), 0);
        const int32_t warned = PX_warning_check();
        int64_t code = 0;
        PX_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0);
        PX_image_delete(image);
        EXPECT_EQ(warned, 1);
        EXPECT_EQ(code, -2651);
        image = nullptr;
        ASSERT_EQ(PX_fltr_load_file_format(FMT_TXT, at_limit.c_str(), 1, &image), 0);
        EXPECT_EQ(PX_warning_check(), 0);
        PX_image_delete(image);
    }
    set("COMPATIBILITY_MODE", 0);
}

TEST_F(TxtTest, DetectionTable) {
    struct detect_case {
        const char* name;
        std::string bytes;
        bool text, pairs;
    };
    const detect_case cases[] = {
        {"empty", "", true, false},
        {"ascii with controls", std::string("a\tb\r\n\0c", 7), true, false},
        {"half-width katakana", "\xB1\xB2", true, false},
        {"a pair", "\x82\xA0", true, true},
        {"a pair with a low trail", "\x81\x40", true, true},
        {"bad trail", "\x82\x20x", false, false},
        {"lone lead byte at the end", "ab\x82", true, false},
        {"0x80",
         "\x80"
         "a",
         false, false},
        {"0xA0",
         "\xA0"
         "a",
         false, false},
        {"0x80 as the last byte", "a\x80", true, false},
        {"0xFD",
         "\xFD"
         "a",
         false, false},
    };
    for (const detect_case& c : cases) {
        SCOPED_TRACE(c.name);
        bool pairs = false;
        EXPECT_EQ(TXT_text_check(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<int64_t>(c.bytes.size()),
                                 &pairs),
                  c.text);
        if (c.text) {
            EXPECT_EQ(pairs, c.pairs);
        }
    }
}

TEST_F(TxtTest, HostileSettingsAreRefusedBeforeAnyPage) {
    const std::string path = write("h.txt", "text\n");
    struct setting_case {
        const char* name;
        const char* control;
        int64_t value;
        int32_t error;
    };
    const setting_case cases[] = {
        {"no horizontal resolution", "XDPI", 0, -401},
        {"negative vertical resolution", "YDPI", -200, -401},
        {"resolution of a billion", "XDPI", 1000000000, -3400},
        {"margins meeting", "MARGINS_LEFT", 7500, -401},
        {"a top margin below the page", "MARGINS_TOP", 12000, -401},
        {"a font past any page", "POINT_SIZE", 100000000, -401},
    };
    for (const setting_case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        ASSERT_EQ(set(c.control, c.value), 0);
        for (int mode : {0, 1}) {
            set("COMPATIBILITY_MODE", mode);
            HIORRA image = nullptr;
            EXPECT_NE(PX_fltr_load_file_format(FMT_TXT, path.c_str(), 1, &image), 0) << "mode " << mode;
            EXPECT_EQ(first_error(), c.error) << "mode " << mode;
            EXPECT_EQ(image, nullptr);
        }
    }
}

// A program that loads one text page and ends: the test program started again, whose copy of this
// test loads the page named in the environment, notes the clock and exits. What the end of the
// process takes past the load is the release of the text caches, which must not wait for
// anything; only the leak-checking build waits out the font warm-up before its release.
TEST_F(TxtTest, AProcessThatLoadsATextPageEndsWithItsWork) {
    const auto now_ns = [] {
        return static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    };
    if (const char* child = std::getenv("PXCORE_TXT_CHILD_PAGE")) {
        HIORRA image = nullptr;
        const int32_t rc = PX_ascii_import(child, 1, &image);
        if (image) PX_image_delete(image);
        std::ofstream(std::getenv("PXCORE_TXT_CHILD_CLOCK")) << now_ns();
        std::exit(rc == 0 ? 0 : 3);
    }
    const std::string text = write("two.txt", "first line\nsecond line\n");
    const std::string clock = dir.file("loaded");
    std::vector<std::string> env = {"PXCORE_TXT_CHILD_PAGE=" + text, "PXCORE_TXT_CHILD_CLOCK=" + clock};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=TxtTest.AProcessThatLoadsATextPageEndsWithItsWork";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const long long ended = now_ns();
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    long long loaded = 0;
    ASSERT_TRUE(std::ifstream(clock) >> loaded);
    // A bound on a hang, not a timing: the wait it catches was a whole second, which only the
    // leak-checking build still takes.
#if defined(__SANITIZE_ADDRESS__)
    constexpr long long kBoundNs = 5'000'000'000LL;
#else
    constexpr long long kBoundNs = 600'000'000LL;
#endif
    EXPECT_LT(ended - loaded, kBoundNs) << "the process ended " << (ended - loaded) / 1000000 << " ms after its load";
}

// Runs body in a child under a 1 GiB address-space limit; its exit status.
template <class F>
int under_memory_limit(F&& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        test_child::limit_address_space(uint64_t{1} << 30);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(TxtTest, HostileTextRendersInBoundedMemory) {
    // One line of a gigabyte, made sparse-free but quickly: the same megabyte of 'a' over and over.
    const std::string big = dir.file("big.txt");
    {
        std::ofstream out(big, std::ios::binary);
        const std::string mb(1 << 20, 'a');
#if defined(__SANITIZE_ADDRESS__)
        const int megabytes = 256;  // the same walk, in a time the instrumented build keeps
#else
        const int megabytes = 1024;
#endif
        for (int i = 0; i < megabytes; ++i) out << mb;
    }
    struct text_case {
        const char* name;
        std::string path;
        int mode;
    };
    const std::string nul = write("nul.txt", std::string(300000, '\0'));
    std::string lone;
    for (int i = 0; i < 100000; ++i) lone += "\x82 \x9F";
    const std::string lone_path = write("lone.txt", lone);
    const text_case cases[] = {
        {"a gigabyte line, mode 0", big, 0}, {"a gigabyte line, mode 1", big, 1},         {"NUL bytes, mode 0", nul, 0},
        {"NUL bytes, mode 1", nul, 1},       {"lone Shift-JIS lead bytes", lone_path, 0},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.name);
        set("COMPATIBILITY_MODE", c.mode);
        const int status = under_memory_limit([&] {
            HIORRA image = nullptr;
            const int32_t rc = PX_fltr_load_file_format(FMT_TXT, c.path.c_str(), 1, &image);
            if (image) PX_image_delete(image);
            return rc == 0 ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
    }
    int32_t width = 0;
    EXPECT_NE(PX_ascii_page_width_get(nul.c_str(), &width), 0);
    EXPECT_EQ(first_error(), -2475);
    std::remove(big.c_str());
}

}  // namespace
