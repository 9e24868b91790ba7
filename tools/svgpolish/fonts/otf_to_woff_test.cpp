/*
 * Builds small sfnt files by hand, converts them and compares error texts or single header fields
 * with the input. The first two tests use makeSfnt, whose tables hold filler bytes, since the
 * converter looks only at the directory. The last test wraps a font made by the real font builder
 * and has an external report confirm that it can still be read.
 */
#include "svgpolish/fonts/otf_to_woff.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "svgpolish/fonts/font_bytes.h"
#include "svgpolish/fonts/fonts_test_support.h"
#include "svgpolish/fonts/opentype_font.h"

namespace svgpolish::fonts {
namespace {

// Gives the message of a refusal, or an empty string when the conversion succeeds. Other exception
// types pass through and fail the test.
std::string errorOf(const Bytes& otf) {
    try {
        OtfToWoff woff(otf);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// An sfnt with the given version tag and one table per entry of `lengths`, laid out as the font
// builder lays it out.
Bytes makeSfnt(uint32_t version, const std::vector<uint32_t>& lengths) {
    Bytes out;
    writeUInt32BE(out, version);
    writeUInt16BE(out, static_cast<uint16_t>(lengths.size()));
    writeUInt16BE(out, 16);
    writeUInt16BE(out, 0);
    writeUInt16BE(out, 0);
    // For lengths {13, 8} the data starts at 12 + 32 = 44, the second table at 44 + 16 = 60, and
    // the file ends at 68.
    uint32_t offset = 12 + 16 * static_cast<uint32_t>(lengths.size());
    Bytes data;
    for (size_t i = 0; i < lengths.size(); ++i) {
        Bytes table(lengths[i], static_cast<uint8_t>(0x11 * (i + 1)));
        writeUInt32BE(out, 0x74616700u + static_cast<uint32_t>(i));  // "tag0", "tag1", ...
        writeUInt32BE(out, tableChecksum(table));
        writeUInt32BE(out, offset);
        // The directory gets the unpadded length. Padding follows only afterwards and counts
        // towards the next offset.
        writeUInt32BE(out, lengths[i]);
        padTo4(table);
        offset += static_cast<uint32_t>(table.size());
        appendBytes(data, table);
    }
    appendBytes(out, data);
    return out;
}

TEST(OtfToWoff, RefusesWhatIsNoCffFont) {
    EXPECT_EQ(errorOf(makeSfnt(0x4F54544F, {})), "OTF contains no font tables");
    EXPECT_EQ(errorOf(makeSfnt(0x00010000, {})), "OTF contains no font tables");
    EXPECT_EQ(errorOf(makeSfnt(0x00010000, {4})), "OTF does not contain CFF data");

    // The directory is not trusted beyond the bytes given.
    Bytes cut = makeSfnt(0x4F54544F, {13, 8});
    // Leaves 64 of 68 bytes: the directory is whole, but the second table would end at 68.
    cut.resize(cut.size() - 4);
    EXPECT_EQ(errorOf(cut), "OTF is truncated");
    EXPECT_EQ(errorOf(Bytes{'O', 'T', 'T', 'O', 0, 9}), "OTF is truncated");
    Bytes wild = makeSfnt(0x4F54544F, {8});
    // The summed lengths still fit the file here, so only the check of each table's own offset can
    // refuse it.
    putUInt32BE(wild, 12 + 8, 0x7FFFFFF0);  // table offset far past the end
    EXPECT_EQ(errorOf(wild), "OTF is truncated");
}

TEST(OtfToWoff, HeaderAndDirectory) {
    // A table of 13 bytes occupies 16: both sizes grow by the padded length.
    const Bytes otf = makeSfnt(0x4F54544F, {13, 8});
    const OtfToWoff woff(otf);
    const auto w = woff.woffBytes();
    // 44 + 40 + 24 = 108 bytes, against 68 in the input.
    ASSERT_EQ(w.size(), 44u + 2 * 20 + 16 + 8);
    EXPECT_EQ(readUInt32BE(w, 0), 0x774F4646u);
    EXPECT_EQ(readUInt32BE(w, 4), 0x4F54544Fu);
    EXPECT_EQ(readUInt32BE(w, 8), w.size());
    EXPECT_EQ(readUInt16BE(w, 12), 2);
    EXPECT_EQ(readUInt32BE(w, 16), 12u + 2 * 16 + 16 + 8);  // totalSfntSize
    EXPECT_EQ(readUInt16BE(w, 20), 1);
    EXPECT_EQ(readUInt32BE(w, 44 + 4), readUInt32BE(otf, 12 + 8) + 32 + 4 * 2);  // offset moved
    EXPECT_EQ(readUInt32BE(w, 44 + 8), 13u);                                     // compLength
    EXPECT_EQ(readUInt32BE(w, 44 + 12), 13u);                                    // origLength
    EXPECT_EQ(readUInt32BE(w, 44 + 16), readUInt32BE(otf, 12 + 4));              // origChecksum
}

TEST(OtfToWoff, FontToolsReadsTheWrappedFont) {
    GlyphSet set("wrapped");
    set.addGlyph('A', "M 0 0 L 5 0 L 5 -7 Z", false);
    const Bytes otf = OpenTypeFont(false, buildFontData(set)).toBytes();
    const OtfToWoff woff(otf);
    const auto w = woff.woffBytes();
    // Nine tables: the data starts at 224 instead of 156, every offset 68 further.
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(readUInt32BE(w, 44 + 20 * i + 4), readUInt32BE(otf, 12 + 16 * i + 8) + 68);
    // Header and directory grow by 32 + 4 * 9 = 68 bytes. The sizes differ by exactly that only
    // because the built font ends with its last padded table.
    EXPECT_EQ(w.size(), otf.size() + 68);

    testing::TempDir dir;
    testing::writeFile(dir / "f.woff", std::vector<uint8_t>(w.begin(), w.end()));
    const testing::FontReport report = testing::fontReport(dir / "f.woff");
    // Stops here if the report could not be made, as the facts below would then say nothing about
    // the font.
    ASSERT_TRUE(report.ran) << report.raw;
    EXPECT_EQ(report.fact("flavor"), "woff");
    EXPECT_EQ(report.fact("checksums"), "ok");
    EXPECT_EQ(report.fact("adjustment"), "ok");
    // Glyph 34 follows from the character map, which sends a code to code - 31: 'A' is 65.
    EXPECT_EQ(report.glyphs.at('A'),
              "gid 34 width 417 cffwidth 417 outline " + testing::expectedOutline("M 0 0 L 5 0 L 5 -7 Z"));
}

}  // namespace
}  // namespace svgpolish::fonts
