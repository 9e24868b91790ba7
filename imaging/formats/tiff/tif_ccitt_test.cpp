// Group 4 and two-dimensional Group 3 pages through PX_load_file, against libtiff: rows assembled
// bit by bit from mode and run codes, including what an encoder may legally choose that libtiff's
// own encoder never writes (empty runs, a pass mode first in a row or after empty runs, V±3 at a
// row's ends, long runs in several make-up codes), each wrapped in a TIFF and decoded by
// `tiffcp -c none`; every row compared. Rows whose codes do not add up to the width load as libtiff
// repairs them, with one warning a page that counts them; sound pages stay silent.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ccitt_pvt.h"
#include "io/image_testing.h"
#include "runtime/file_testing.h"
#include "tiff_testing.h"

using pxcore_testing::image_holder;
using pxcore_testing::read_file;
using pxcore_testing::samples_of;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;
using namespace tiff_testing;

namespace {

// Bits most significant first.
struct bit_writer {
    bytes out;
    int used = 0;
    void put(uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            if (used == 0) out.push_back(0);
            if ((value >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> used);
            used = (used + 1) & 7;
        }
    }
    void eol() { put(1, 12); }
    // One run as the given code parts: make-up lengths (multiples of 64) then the terminating
    // length; a single number is split into at most one make-up and a terminating code.
    void run(int colour, const std::vector<int>& parts) {
        for (const int part : parts) {
            int index = part < 64 ? part : part <= 1728 ? 63 + part / 64 : 91 + (part - 1792) / 64;
            const ccitt::code& c = ccitt::codes[colour][index];
            EXPECT_EQ(c.run, part) << "no single code for " << part;
            put(c.value, c.length);
        }
    }
};

std::vector<int> parts_of(const std::string& text) {
    std::vector<int> parts;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, '+')) parts.push_back(std::stoi(item));
    if (parts.size() == 1 && parts[0] >= 64) {
        const int makeup = parts[0] / 64 * 64;
        parts = {makeup, parts[0] - makeup};
    }
    return parts;
}

// A row's codes, words apart: V0 VR1-3 VL1-3 P EOL, X (an extension code, 0000001), "H<first>,<second>" with runs as
// parts_of reads them, and for a one-dimensional Group 3 row "W<run>" and "B<run>".
void put_row(bit_writer& w, const std::string& row, int& colour) {
    std::stringstream in(row);
    std::string word;
    while (in >> word) {
        if (word == "V0") {
            w.put(1, 1);
        } else if (word == "VR1" || word == "VL1") {
            w.put(word == "VR1" ? 3 : 2, 3);
        } else if (word == "VR2" || word == "VL2") {
            w.put(word == "VR2" ? 3 : 2, 6);
        } else if (word == "VR3" || word == "VL3") {
            w.put(word == "VR3" ? 3 : 2, 7);
        } else if (word == "P") {
            w.put(1, 4);
        } else if (word == "EOL") {
            w.eol();
        } else if (word == "X") {
            w.put(1, 7);  // an extension code
        } else if (word[0] == 'H') {
            const auto comma = word.find(',');
            w.put(1, 3);
            w.run(colour, parts_of(word.substr(1, comma - 1)));
            w.run(colour ^ 1, parts_of(word.substr(comma + 1)));
            continue;
        } else if (word[0] == 'W' || word[0] == 'B') {
            w.run(word[0] == 'W' ? 0 : 1, parts_of(word.substr(1)));
            continue;
        } else {
            ADD_FAILURE() << "unknown code " << word;
        }
        if (word[0] == 'V') colour ^= 1;
    }
}

enum class kind { g4, g3_2d };

// The strip of a page of those rows. Group 3 rows each begin with an EOL and the tag bit: 1 for a
// row that starts "1D", 0 for a two-dimensional one.
bytes strip_of(kind k, const std::vector<std::string>& rows) {
    bit_writer w;
    for (const std::string& text : rows) {
        int colour = 0;
        std::string row = text;
        if (k == kind::g3_2d) {
            w.eol();
            const bool one_d = row.rfind("1D", 0) == 0;
            w.put(one_d ? 1 : 0, 1);
            if (one_d) row = row.substr(2);
        }
        put_row(w, row, colour);
    }
    if (k == kind::g4) {
        w.eol();
        w.eol();
    }
    return w.out;
}

bytes tiff_of(kind k, uint32_t width, uint32_t height, const bytes& strip, uint32_t photometric) {
    std::vector<entry> e = {
        {256, 4, {width}},       {257, 4, {height}}, {258, 3, {1}},     {259, 3, {k == kind::g4 ? 4u : 3u}},
        {262, 3, {photometric}}, {277, 3, {1}},      {278, 4, {height}}};
    if (k == kind::g3_2d) e.push_back({292, 4, {1}});
    return tiff_make({page{e, strip, {}, false}});
}

uint32_t le(const bytes& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<size_t>(i));
    return v;
}

// The bits libtiff decodes (1 for the codes' black runs), from `tiffcp -c none` of the file: its
// one strip found through the first IFD of the little-endian file tiffcp writes. `warned` counts
// the rows libtiff says did not come to the width.
std::vector<uint8_t> libtiff_pixels(const std::string& tif, const std::string& out, uint32_t width, uint32_t height,
                                    int64_t* warned = nullptr, uint32_t* first_named_row = nullptr) {
    const std::string messages = out + ".txt";
    const std::string command =
        "tiffcp -c none -r " + std::to_string(height) + " " + tif + " " + out + " 2>" + messages;
    if (std::system(command.c_str()) != 0) return {};
    if (warned) {
        const bytes text = read_file(messages);
        const std::string t(text.begin(), text.end());
        *warned = 0;
        // Its words for rows that end short and rows that run past the width.
        for (const char* words : {"Premature EOL", "Line length mismatch"})
            for (size_t at = t.find(words); at != std::string::npos; at = t.find(words, at + 1)) ++*warned;
        // The first row libtiff has a word for ("... at line N of strip 0").
        if (first_named_row) {
            *first_named_row = height;
            for (size_t at = t.find(" at line "); at != std::string::npos; at = t.find(" at line ", at + 1))
                *first_named_row = std::min<uint32_t>(*first_named_row, std::stoul(t.substr(at + 9)));
        }
    }
    const bytes f = read_file(out);
    if (f.size() < 8 || f[0] != 'I') return {};
    const uint32_t ifd = le(f, 4, 4);
    uint32_t offset = 0;
    for (uint32_t i = 0, n = le(f, ifd, 2); i < n; ++i) {
        const size_t at = ifd + 2 + 12 * i;
        if (le(f, at, 2) == 273) offset = le(f, at + 8, le(f, at + 2, 2) == 3 ? 2 : 4);
    }
    const uint32_t stride = (width + 7) / 8;
    std::vector<uint8_t> px;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) px.push_back((f.at(offset + y * stride + x / 8) >> (7 - x % 8)) & 1);
    return px;
}

struct loaded {
    int32_t status = -1;
    std::vector<uint8_t> black;  // 1 where the codes' runs are black
    int64_t warned_rows = 0;     // the row-length warning's count, 0 without one
    int32_t records = 0;
};

loaded load(const std::string& path, uint32_t photometric = 0) {
    loaded l;
    image_holder page;
    l.status = PX_load_file(path.c_str(), &page.image);
    l.records = PX_err_count_get();
    for (int32_t i = 0; i < l.records; ++i) {
        char text[256] = {};
        int64_t v1 = 0;
        PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, nullptr, nullptr, &v1, nullptr, text,
                          sizeof text);
        if (std::strstr(text, "width") && std::strstr(text, "Rows")) l.warned_rows = v1;
    }
    if (l.status != 0) return l;
    // Min-is-white pages keep the codes' white runs as 1 bits, min-is-black ones as 0 bits.
    for (const uint8_t v : samples_of(page.image)) l.black.push_back((v == 0) == (photometric == 0) ? 1 : 0);
    return l;
}

struct page_case {
    const char* name;
    kind k;
    uint32_t width;
    std::vector<std::string> rows;
    int64_t mismatched;         // rows whose codes do not add up to the width
    int64_t left_over = 0;      // of them, rows with codes left before the next EOL
    int32_t other_records = 0;  // "Unexpected end of data" for rows after a Group 4 EOL
};

class CcittRows : public ::testing::TestWithParam<page_case> {};

TEST_P(CcittRows, LoadAsLibtiffReads) {
    if (!tool_available("tiffcp")) GTEST_SKIP();
    const page_case& c = GetParam();
    temp_dir dir("tifccitt");
    const auto height = static_cast<uint32_t>(c.rows.size());
    // Min-is-white and min-is-black pages: run-ends rows with and without a leading empty run.
    for (const uint32_t photometric : {0u, 1u}) {
        SCOPED_TRACE(photometric);
        const std::string tif = dir.file("c.tif");
        pxcore_testing::write_file(tif, tiff_of(c.k, c.width, height, strip_of(c.k, c.rows), photometric));
        int64_t libtiff_warned = -1;
        const std::vector<uint8_t> theirs = libtiff_pixels(tif, dir.file("none.tif"), c.width, height, &libtiff_warned);
        ASSERT_EQ(theirs.size(), size_t{c.width} * height);
        const loaded ours = load(tif, photometric);
        ASSERT_EQ(ours.status, 0);
        ASSERT_EQ(ours.black.size(), theirs.size());
        for (uint32_t y = 0; y < height; ++y) {
            std::string a, b;
            for (uint32_t x = 0; x < c.width; ++x) {
                a += theirs[y * c.width + x] ? '#' : '.';
                b += ours.black[y * c.width + x] ? '#' : '.';
            }
            EXPECT_EQ(b, a) << "row " << y + 1 << " (" << c.rows[y] << ")";
        }
        // libtiff passes codes left before an EOL without a word.
        EXPECT_EQ(libtiff_warned, c.mismatched - c.left_over);
        EXPECT_EQ(ours.warned_rows, c.mismatched);
        EXPECT_EQ(ours.records, (c.mismatched ? 1 : 0) + c.other_records);
    }
}

// Width 16 unless said; "1D" rows are one-dimensional.
const page_case kCases[] = {
    // Two empty runs at a row's start stay changes at 0 of the reference: the pass passes nothing.
    {"g4_empty_runs_at_start_then_pass", kind::g4, 16, {"V0", "H0,0 H4,4 V0", "P V0 V0 V0"}, 0},
    {"g3_empty_runs_at_start_then_pass", kind::g3_2d, 16, {"1D W16", "H0,0 H4,4 V0", "P V0 V0 V0"}, 0},
    // An empty black run inside a row: b1 of the next row may stop at it.
    {"g4_empty_run_in_the_middle", kind::g4, 16, {"H4,4 V0", "H4,0 H4,4 V0", "V0 V0 V0"}, 0},
    {"g3_empty_run_in_the_middle_of_a_1d_row", kind::g3_2d, 16, {"1D W4 B0 W4 B8", "V0 V0 V0"}, 0},
    // Empty white and black runs of a one-dimensional row say nothing.
    {"g3_empty_pair_in_a_1d_row", kind::g3_2d, 16, {"1D W4 B4 W0 B0 W8", "H5,0 V0"}, 0},
    {"g4_empty_run_at_the_end", kind::g4, 16, {"H10,6", "V0 H6,0", "V0 V0"}, 0},
    {"g4_empty_runs_at_start_and_end", kind::g4, 16, {"H0,0 H16,0", "H0,0 H0,16", "P VR2 V0"}, 0},
    {"g4_pass_first_in_a_row", kind::g4, 16, {"H4,4 V0", "P VL2 V0", "P P V0"}, 0},
    {"g4_pass_after_empty_runs", kind::g4, 16, {"H4,4 V0", "H0,0 P VL3 V0", "H0,0 P P"}, 0},
    {"g3_pass_after_empty_runs", kind::g3_2d, 16, {"1D W4 B4 W8", "H0,0 P VL3 V0", "H0,0 P P"}, 0},
    {"g4_v3_at_the_row_ends", kind::g4, 16, {"H3,13", "VL3 VL3 V0", "VR3 V0 V0", "VL3 VR3"}, 0},
    // A left vertical that lands before a change of the other colour: b1 is that change.
    {"g4_vl_back_past_a_change", kind::g4, 16, {"H1,4 H1,10", "H3,0 VL2 V0 V0 V0"}, 0},
    {"g4_row_starting_black", kind::g4, 16, {"H0,5 V0", "V0 VR1 VL1 V0", "V0 VL1 VR1"}, 0},
    // More empty runs than a row of the width has pixels.
    {"g4_many_empty_runs", kind::g4, 4, {"H0,0 H0,0 H0,0 H0,0 H0,0 H0,0 H0,0 H0,0 H1,3", "V0 V0", "P V0 V0"}, 0},
    {"g4_horizontal_where_vertical_fits", kind::g4, 16, {"H4,4 V0", "H4,4 H8,0", "H4,4 H8,0"}, 0},
    {"g4_extended_make_up_codes",
     kind::g4,
     3000,
     {"H1800,1200", "H2560+384+56,0", "H1792+128+5,1024+51", "VR3 VL3 V0"},
     0},
    {"g3_extended_make_up_codes",
     kind::g3_2d,
     3000,
     {"1D W2560+384+56", "H1800,1200", "1D W1792+128+5 B1024+51", "V0 V0"},
     0},
    // Over- and under-running rows: the runs past the width go, the rest is white.
    {"g4_black_runs_past_the_width", kind::g4, 16, {"H4,4 V0", "V0 H14,2", "H4,4 V0"}, 1},
    // The repaired row keeps an empty black run at 10, which the next row's V0 stops at.
    {"g4_white_runs_past_the_width", kind::g4, 16, {"H10,10", "H4,4 V0"}, 2},
    {"g4_vr3_past_the_width", kind::g4, 16, {"H4,4 V0", "V0 V0 VR3", "V0 V0 V0"}, 1},
    {"g4_vl_before_a0", kind::g4, 16, {"H4,4 V0", "H3,0 VL2"}, 1},
    {"g4_row_ended_by_eofb", kind::g4, 16, {"H4,4 V0", "H4,4"}, 1},
    // An extension code (uncompressed mode, not supported) ends the row; the next row follows it.
    {"g4_extension_code", kind::g4, 16, {"H4,4 V0", "V0 X", "H4,4 V0", "V0 V0 V0"}, 1},
    {"g3_extension_code", kind::g3_2d, 16, {"1D W4 B4 W8", "H2,2 X", "V0 V0 V0"}, 1},
    {"g4_rows_after_an_eofb", kind::g4, 16, {"H4,4 V0", "H4,4 EOL EOL", "H4,4 V0", "V0"}, 1, 0, 1},
    {"g3_black_runs_past_the_width", kind::g3_2d, 16, {"1D W4 B4 W8", "V0 H14,2", "V0 V0 V0"}, 1},
    {"g3_1d_black_run_past_the_width", kind::g3_2d, 16, {"1D W10 B10", "V0 V0"}, 1},
    {"g3_codes_left_before_the_eol", kind::g3_2d, 16, {"1D W4 B4 W8", "V0 V0 V0 V0", "V0 V0 V0"}, 1, 1},
    {"g3_row_ended_by_the_eol", kind::g3_2d, 16, {"1D W4 B4 W8", "H4,4", "V0 V0 V0"}, 1},
};

INSTANTIATE_TEST_SUITE_P(Libtiff, CcittRows, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fault file: two empty runs at the start of row 2, a pass first in row 3. libtiff reads rows 2
// and 3 as 4 white, 4 black, 8 white, without a warning.
TEST(CcittRowsFile, EmptyRunsThenPass) {
    const std::string path = std::string(QVX_TESTDATA_DIR) + "/faults/g4-zero-runs-then-pass.tif";
    const loaded ours = load(path);
    ASSERT_EQ(ours.status, 0);
    std::vector<uint8_t> expected(16, 0);
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 16; ++x) expected.push_back(x >= 4 && x < 8 ? 1 : 0);
    EXPECT_EQ(ours.black, expected);
    EXPECT_EQ(ours.records, 0);
    if (tool_available("tiffcp")) {
        temp_dir dir("tifccitt");
        EXPECT_EQ(libtiff_pixels(path, dir.file("none.tif"), 16, 3), expected);
    }
}

// Random Group 4 code sequences against libtiff, every row up to the first one libtiff has a word
// for: the rows of legal codes, in whatever order they come, read as libtiff reads them, and no
// warning while libtiff has none. (Beyond a damaged row libtiff may read past its reference row's
// end into runs of rows before it; the table above holds the damaged rows.)
TEST(CcittRowsRandom, G4CodeSequences) {
    if (!tool_available("tiffcp")) GTEST_SKIP();
    temp_dir dir("tifccitt");
    uint32_t state = 12345;
    const auto next = [&state](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    static const char* const kVertical[] = {"V0",  "V0",  "V0",  "V0",  "V0",  "V0",
                                            "VR1", "VL1", "VR2", "VL2", "VR3", "VL3"};
    uint64_t rows_compared = 0;
    for (int page = 0; page < 300; ++page) {
        const uint32_t width = 8 + next(40), height = 6;
        std::vector<std::string> rows;
        for (uint32_t r = 0; r < 3 * height; ++r) {
            std::string row;
            for (uint32_t k = 0, n = 1 + next(6); k < n; ++k) {
                const uint32_t pick = next(15);
                if (pick < 12) {
                    row += kVertical[pick];
                } else if (pick == 12) {
                    row += "P";
                } else {
                    row += "H" + std::to_string(next(width / 6 + 1)) + "," + std::to_string(next(width / 6 + 1));
                }
                row += " ";
            }
            rows.push_back(row);
        }
        SCOPED_TRACE("page " + std::to_string(page) + " width " + std::to_string(width));
        const std::string tif = dir.file("r.tif");
        pxcore_testing::write_file(tif, tiff_of(kind::g4, width, height, strip_of(kind::g4, rows), 0));
        int64_t libtiff_warned = -1;
        uint32_t named = 0;
        const std::vector<uint8_t> theirs =
            libtiff_pixels(tif, dir.file("none.tif"), width, height, &libtiff_warned, &named);
        ASSERT_EQ(theirs.size(), size_t{width} * height);
        const loaded ours = load(tif);
        ASSERT_EQ(ours.status, 0);
        const auto end = static_cast<long>(size_t{width} * named);
        EXPECT_TRUE(std::equal(theirs.begin(), theirs.begin() + end, ours.black.begin()));
        if (named == height) {
            EXPECT_EQ(ours.warned_rows, 0);
        }
        rows_compared += named;
    }
    // Enough sound rows for the comparison to mean something.
    EXPECT_GT(rows_compared, 400u);
    std::printf("rows compared: %llu\n", static_cast<unsigned long long>(rows_compared));
}

}  // namespace
