// PNG reading against peer readers: the pixels of every PngSuite image as ImageMagick reads them,
// the damaged ones refused, and the text, time and physical-size items as pngcheck reports them.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "png_testing.h"

namespace {

using png_test::item;
using png_test::loaded;

// Walks the suite directory and returns the sorted paths of its .png files. A name starting with x
// counts as damaged, so corrupt picks either just those or just the others; first_letter_filter
// narrows the list further, and 0 leaves it as it is. With ('b', false) the result is the sound
// files whose names start with b. A directory that cannot be opened sets ec and gives an empty
// list instead of an exception, so callers have to check how many files they really tested.
std::vector<std::string> suite_files(char first_letter_filter, bool corrupt) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(png_test::suite_dir(), ec)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() != ".png") continue;
        if ((name[0] == 'x') != corrupt) continue;
        if (first_letter_filter && name[0] != first_letter_filter) continue;
        files.push_back(e.path().string());
    }
    // directory_iterator promises no order; sorting keeps runs and their failure messages
    // repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// Compares names alone, so an item inside a nested group counts as well as one at the top.
bool has_item(const std::vector<item>& items, const char* name) {
    return std::any_of(items.begin(), items.end(), [&](const item& i) { return i.name == name; });
}

// Tests on this fixture need the PngSuite files. A skip raised in SetUp keeps the test body from
// running, so the bodies may take the directory for granted. The base SetUp has to come first,
// because the loads depend on what it prepares.
class PngSuite : public png_test::fixture {
protected:
    void SetUp() override {
        fixture::SetUp();
        if (!std::filesystem::exists(png_test::suite_dir())) GTEST_SKIP() << "PngSuite is absent";
    }
};

TEST_F(PngSuite, EveryImageHasImageMagicksPixels) {
    if (!io_test::tool_available("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const auto files = suite_files(0, false);
    // Without a lower bound an empty or half-copied suite would pass, since the loop would then
    // check little or nothing.
    ASSERT_GT(files.size(), 150u);
    for (const std::string& path : files) {
        // The records read at the end of this pass must belong to this file alone, so the error
        // state is cleared before each load.
        KR_error_clear();
        loaded l;
        png_test::load_file(path, l);
        EXPECT_EQ(l.format, FMT_PNG) << path;
        // These two are assertions rather than expectations because the next lines read the loaded
        // page, which a failed load does not provide.
        ASSERT_EQ(l.status, 0) << path;
        ASSERT_NE(l.image, nullptr) << path;
        const std::vector<uint16_t> ours = png_test::rgba16(l.sink()->dib);
        const std::vector<uint16_t> theirs = png_test::magick_rgba16(path);
        // Equal sizes are required before the loop, which indexes both vectors with the same i.
        ASSERT_EQ(ours.size(), theirs.size()) << path;
        // A tRNS colour is handed to the load as the transparency colour, not as alpha.
        const bool compare_alpha = !has_item(l.items, "tRNS");
        size_t bad = 0, first = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            // Samples run red, green, blue, alpha, so every fourth one, where i % 4 is 3, is
            // alpha.
            if (i % 4 == 3 && !compare_alpha) continue;
            // The increment sits behind the comparison and runs just for a mismatch; first keeps
            // the index of the earliest one. Index 42 is reported as pixel 10, channel 2, which is
            // blue.
            if (ours[i] != theirs[i] && bad++ == 0) first = i;
        }
        EXPECT_EQ(bad, 0u) << path << ": first difference at pixel " << first / 4 << " channel " << first % 4 << ": "
                           << ours[first] << " vs " << theirs[first];
        // Every checksum of a sound file matches: nothing is said, but for the 16-bit transparent
        // colours a page cannot hold.
        for (const auto& r : io_test::records()) EXPECT_EQ(r.code, -4750) << path << ": " << r.text;
    }
}

// The shared fault files: a pixel byte changed in stored blocks (IDAT CRC and Adler-32 wrong) and
// a wrong IHDR CRC load with one warning naming the chunk and the pixels python3's zlib inflates;
// the two differ in that one byte.
TEST(PngFaults, ChecksumDamageWarnsAndLoadsAsInflated) {
    if (!io_test::tool_available("python3")) GTEST_SKIP() << "python3 is not installed";
    const std::string faults = std::string(QVX_TESTDATA_DIR) + "/faults/";
    if (!std::filesystem::exists(faults + "png-idat-byte-changed.png")) GTEST_SKIP() << "the fault files are absent";
    // This test does not use the fixture, so it sets the page hooks itself before the first load
    // and clears them once the last page has been read.
    IO_page_hooks_set(&png_test::kSink);
    std::vector<std::vector<uint16_t>> pixels;
    for (const char* name : {"png-idat-byte-changed.png", "png-ihdr-crc-wrong.png"}) {
        SCOPED_TRACE(name);
        KR_error_clear();
        loaded l;
        png_test::load_file(faults + name, l);
        ASSERT_EQ(l.status, 0);
        ASSERT_NE(l.image, nullptr);
        const auto r = io_test::records();
        // Exactly one record: the IDAT file has both a wrong CRC and a wrong Adler-32, yet a
        // second message about the same damage would fail here.
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].code, -2051);
        EXPECT_EQ(r[0].level, 1);
        // Both names have i at index 4, so the letter at index 5 tells them apart: d in png-idat,
        // h in png-ihdr.
        EXPECT_EQ(r[0].text, std::string("PNG chunk ") + (name[4] == 'i' && name[5] == 'd' ? "IDAT" : "IHDR") +
                                 ": CRC does not match");
        const std::vector<uint8_t> rows = png_test::from_hex(png_test::python_inflate(faults + name));
        PXDIB* dib = l.sink()->dib;
        const int64_t w = dib->WidthGet(), h = dib->HeightGet();
        // Inflated data holds one filter byte and then w bytes for each row, which fits one-byte
        // grey pixels. An image 4 wide and 3 high would give 3 * (4 + 1) = 15 bytes.
        ASSERT_EQ(rows.size(), static_cast<size_t>(h * (w + 1)));
        for (int64_t y = 0; y < h; ++y) {
            // With filter 0 the stored bytes are the pixels themselves, so the row can be compared
            // directly from the byte after the filter, without undoing any prediction.
            ASSERT_EQ(rows[y * (w + 1)], 0);  // filter None
            EXPECT_EQ(0, std::memcmp(dib->RowPtrGet(y), &rows[y * (w + 1) + 1], static_cast<size_t>(w))) << y;
        }
        pixels.push_back(png_test::rgba16(dib));
    }
    IO_page_hooks_set(nullptr);
    KR_error_clear();
    ASSERT_EQ(pixels[0].size(), pixels[1].size());
    size_t differing = 0;
    for (size_t i = 0; i < pixels[0].size(); ++i) differing += pixels[0][i] != pixels[1][i];
    EXPECT_EQ(differing, 3u);  // one grey byte: red, green and blue
}

TEST_F(PngSuite, DamagedImagesAreRefused) {
    const auto files = suite_files(0, true);
    // Guards against a loop that passes because it found no damaged files.
    ASSERT_GE(files.size(), 14u);
    for (const std::string& path : files) {
        KR_error_clear();
        loaded l;
        png_test::load_file(path, l);
        const std::string name = std::filesystem::path(path).filename().string();
        // Damage to nothing but a CRC of IHDR or IDAT loads, with a warning naming the chunk.
        if (name == "xcsn0g01.png" || name == "xhdn0g08.png") {
            EXPECT_EQ(l.status, 0) << name;
            EXPECT_NE(l.image, nullptr) << name;
            const auto r = io_test::records();
            ASSERT_EQ(r.size(), 1u) << name;
            EXPECT_EQ(r[0].level, 1) << name;
            EXPECT_EQ(r[0].text, name == "xcsn0g01.png" ? "PNG chunk IDAT: CRC does not match"
                                                        : "PNG chunk IHDR: CRC does not match");
            continue;
        }
        // A file can be refused in two ways: it is not recognised as PNG at all, or it is
        // recognised and the load returns an error. Either is accepted, but an image must not come
        // back.
        EXPECT_EQ(l.image, nullptr) << name;
        EXPECT_TRUE(l.format != FMT_PNG || l.status != 0) << name;
    }
}

// pngcheck's account of the text, time and physical-size chunks of a file.
struct checked_chunk {
    std::string type;
    // Empty for tIME and pHYs, which have no keyword.
    std::string keyword;
    std::string text;  // tEXt: the text; iTXt: "flag|language|bytes"; tIME, pHYs: pngcheck's line
};

// Reads pngcheck's verbose output line by line. A line that opens a text chunk starts a new entry,
// and the indented lines below it fill in that entry's text; any other chunk line ends it. Entries
// keep file order, which the comparison with our groups depends on.
std::vector<checked_chunk> pngcheck_chunks(const std::string& path) {
    std::vector<checked_chunk> chunks;
    // The path stands in single quotes for the shell, so blanks in it do no harm, and pngcheck's
    // error output is dropped to keep it from being parsed.
    std::istringstream in(png_test::run("pngcheck -v -t '" + path + "' 2>/dev/null"));
    std::string line;
    const std::regex text_head(R"(^  chunk (tEXt|zTXt|iTXt) at offset \S+, length \d+, keyword: (.*)$)");
    const std::regex other(R"(^  chunk (tIME|pHYs) at offset \S+, length \d+: +(.*)$)");
    const std::regex itxt_info(R"(^    (un)?compressed, language tag = (.*)$)");
    const std::regex itxt_bytes(R"(^    (\d+) bytes of translated keyword and UTF-8 text$)");
    std::smatch m;
    bool inside = false;  // the lines that follow belong to the last chunk collected
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, text_head)) {
            chunks.push_back({m[1], m[2], ""});
            inside = true;
        } else if (std::regex_match(line, m, other)) {
            // pngcheck calls a year of 1970 invalid, which PNG allows: such lines are not compared.
            if (m[2].str().find("invalid") == std::string::npos) chunks.push_back({m[1], "", m[2]});
            inside = false;
        } else if (line.rfind("  chunk", 0) == 0) {
            inside = false;
        } else if (inside && line.rfind("    ", 0) == 0) {
            checked_chunk& c = chunks.back();
            if (c.type == "tEXt") {
                // The first four characters are pngcheck's indent, not text. Further lines are
                // joined with a newline, so a text of several lines is put together again as one
                // string.
                c.text += (c.text.empty() ? "" : "\n") + line.substr(4);
            } else if (c.type == "iTXt" && std::regex_match(line, m, itxt_info)) {
                // The optional group matches just in "uncompressed", hence a match means flag 0.
                // An uncompressed chunk with language tag en and 25 bytes ends up as "0|en|25"
                // once the byte line has been read too.
                c.text = std::string(m[1].matched ? "0" : "1") + "|" + m[2].str();
            } else if (c.type == "iTXt" && std::regex_match(line, m, itxt_bytes)) {
                c.text += "|" + m[1].str();
            }
        }
    }
    return chunks;
}

// Our items of one group, by item name.
std::vector<std::map<std::string, item>> groups(const std::vector<item>& items, const std::string& name) {
    // Kind 1 opens a group, 2 is a value and 3 closes a group. Enclosing groups of another name
    // are passed over while depth is 0; after a match, depth counts the nesting. Values are taken
    // at depth 1 alone, so those of a group nested inside the match are left out. If a name
    // repeats within one group, the last value stays.
    std::vector<std::map<std::string, item>> out;
    int depth = 0;
    for (const item& i : items) {
        if (i.kind == 1 && i.name == name && depth == 0) {
            out.emplace_back();
            depth = 1;
        } else if (depth > 0 && i.kind == 1) {
            ++depth;
        } else if (depth > 0 && i.kind == 3) {
            --depth;
        } else if (depth == 1 && i.kind == 2) {
            out.back()[i.name] = i;
        }
    }
    return out;
}

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

TEST_F(PngSuite, TextTimeAndPhysicalSizeAgreeWithPngcheck) {
    if (!io_test::tool_available("pngcheck")) GTEST_SKIP() << "pngcheck is not installed";
    int checked = 0;
    for (const std::string& path : suite_files(0, false)) {
        const auto expected = pngcheck_chunks(path);
        // A file for which pngcheck lists none of these chunks has nothing to compare.
        if (expected.empty()) continue;
        KR_error_clear();
        loaded l;
        png_test::load_file(path, l);
        ASSERT_EQ(l.status, 0) << path;
        std::map<std::string, size_t> seen;
        for (const checked_chunk& c : expected) {
            const auto ours = groups(l.items, c.type);
            // The k-th chunk of a type is matched with our k-th group of that type. For two tEXt
            // chunks k is 0 and then 1, while a tIME between them has its own count.
            const size_t k = seen[c.type]++;
            // Checked before ours[k] is read, so a chunk we failed to report ends the test instead
            // of reading past the vector.
            ASSERT_LT(k, ours.size()) << path << " " << c.type;
            const auto& g = ours[k];
            if (c.type == "tEXt" || c.type == "zTXt" || c.type == "iTXt") {
                EXPECT_EQ(g.at("Keyword").text(), c.keyword) << path;
            }
            if (c.type == "tEXt") {
                EXPECT_EQ(g.at("Text").text(), c.text) << path << " " << c.keyword;
            } else if (c.type == "zTXt") {
                // pngcheck does not show the text: it must at least have been decompressed.
                ASSERT_TRUE(g.count("Text")) << path << " " << c.keyword;
                EXPECT_FALSE(g.at("Text").text().empty()) << path;
            } else if (c.type == "iTXt") {
                const std::string flag = g.at("CompressionFlag").number() ? "1" : "0";
                // pngcheck counts from the language tag's terminator: both zero bytes are in its count.
                const size_t bytes = g.at("TranslatedKeyword").value.size() + 2 + g.at("Text").value.size();
                const std::string got = flag + "|" + g.at("LanguageTag").text() + "|" + std::to_string(bytes);
                if (flag == "0") {
                    EXPECT_EQ(got, c.text) << path << " " << c.keyword;
                } else {
                    // For a compressed chunk substr(0, 2) leaves the flag and the bar, "1|";
                    // language tag and byte count are not compared.
                    EXPECT_EQ(got.substr(0, 2), c.text.substr(0, 2)) << path << " " << c.keyword;
                }
            } else if (c.type == "tIME") {
                char line[64];
                const uint32_t month = g.at("Month").number();
                // Builds the line in pngcheck's form, such as "7 Mar 2004 05:06:07 UTC". A month
                // outside 1 to 12 prints as "?" instead of indexing outside kMonths.
                std::snprintf(line, sizeof(line), "%u %s %u %02u:%02u:%02u UTC", g.at("Day").number(),
                              month >= 1 && month <= 12 ? kMonths[month - 1] : "?", g.at("Year").number(),
                              g.at("Hour").number(), g.at("Minute").number(), g.at("Second").number());
                EXPECT_EQ(std::string(line), c.text) << path;
            } else if (c.type == "pHYs") {
                const std::string prefix = std::to_string(g.at("XAxis").number()) + "x" +
                                           std::to_string(g.at("YAxis").number()) +
                                           (g.at("UnitSpecifier").number() == 1 ? " pixels/meter" : " pixels/unit");
                // Only the start of pngcheck's line is compared; whatever follows the unit there
                // is ignored.
                EXPECT_EQ(c.text.substr(0, prefix.size()), prefix) << path;
                if (g.at("UnitSpecifier").number() == 1) {
                    // With unit 1, pixels per metre, the values must also have reached the page's
                    // resolution, not just the item list.
                    EXPECT_EQ(l.sink()->resolution.unit, 2) << path;
                    EXPECT_EQ(static_cast<uint32_t>(l.sink()->resolution.x_numerator), g.at("XAxis").number());
                }
            }
            ++checked;
        }
    }
    // If pngcheck's wording stopped matching the expressions, every file would be skipped and the
    // test would pass without comparing anything; this bound prevents that.
    EXPECT_GT(checked, 40);
}

TEST_F(PngSuite, ZtxtTextIsTheDecompressedText) {
    // The zTXt texts of ctzn0g04 are those of ct1n0g04, which carries them as tEXt.
    loaded plain, compressed;
    png_test::load_file(png_test::suite_dir() + "/ct1n0g04.png", plain);
    png_test::load_file(png_test::suite_dir() + "/ctzn0g04.png", compressed);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(compressed.status, 0);
    std::map<std::string, std::string> texts;
    // The texts are looked up by keyword, so the two files need not list their chunks in the same
    // order.
    for (const auto& g : groups(plain.items, "tEXt")) texts[g.at("Keyword").text()] = g.at("Text").text();
    const auto z = groups(compressed.items, "zTXt");
    // A fixed count, because a loop over no groups would prove nothing.
    ASSERT_EQ(z.size(), 4u);
    for (const auto& g : z) {
        EXPECT_EQ(g.at("Text").text(), texts[g.at("Keyword").text()]) << g.at("Keyword").text();
        EXPECT_EQ(g.at("CompressionMethod").number(), 0u);
    }
}

}  // namespace

namespace {

// Adam7 reassembly, with alpha kept and composited: the interlaced PngSuite images hold the same
// pixels as their plain twins.
TEST_F(PngSuite, InterlacedImagesEqualTheirPlainTwins) {
    int pairs = 0;
    for (const std::string& plain : suite_files('b', false)) {
        const std::string name = std::filesystem::path(plain).filename().string();
        // The letter filter b also lets through files of other series, so the full prefix is
        // checked here.
        if (name.rfind("basn", 0) != 0) continue;
        // The twin's name differs in the fourth letter alone: basn2c08.png pairs with
        // basi2c08.png.
        const std::string interlaced = png_test::suite_dir() + "/basi" + name.substr(4);
        // Both settings are tried, since alpha is either kept in the page or composited during the
        // load, and each must work with interlaced rows.
        for (int32_t keep_alpha : {1, 0}) {
            PngControlBlock controls = PNG_control_defaults();
            controls.keep_alpha = keep_alpha;
            loaded a, b;
            png_test::load_file(plain, a, &controls);
            png_test::load_file(interlaced, b, &controls);
            ASSERT_EQ(a.status, 0) << name;
            ASSERT_EQ(b.status, 0) << name;
            EXPECT_EQ(DIB_bit_depth_get(a.sink()->dib), DIB_bit_depth_get(b.sink()->dib)) << name;
            // Comparing inside EXPECT_TRUE keeps a failure from printing two whole images.
            EXPECT_TRUE(png_test::rgba16(a.sink()->dib) == png_test::rgba16(b.sink()->dib))
                << name << " keep alpha " << keep_alpha;
            ++pairs;
        }
    }
    // Fifteen twins, each loaded with both alpha settings, make 30 comparisons; a missing or
    // renamed file shows up here.
    EXPECT_EQ(pairs, 2 * 15);
}

}  // namespace
