// Dimension styles: the block of a new style against the generator's own list of defaults, the
// record read and written byte for byte, the accessors with rules, the views, and adding styles
// and line styles to their tables.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "database/database.h"
#include "dimensions/dim_style.h"
#include "dimensions/dimension.h"
#include "elements/element_record.h"
#include "module/classes.h"
#include "tables/line_styles.h"
#include "testing/dgn_test_host.h"
#include "testing/run_tool.h"

namespace {

// Registered during static initialisation, so the environment is set up before the first test
// runs; GoogleTest takes ownership of the object, and nothing here may delete it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);
using dgn::testing::errorCode;

using Block = std::array<OdUInt8, dgn::dimstyle::kBlockBytes>;

// Gives the style the record itself holds, not a copy, so a byte put through this pointer shows in
// the record's accessors and the other way round.
CDGDimStyle* implOf(const OdDgDimStyleTableRecordPtr& r) { return r->style(); }

// Two lower-case digits a byte, high half first (0xAB gives "ab"). Blocks are compared as such
// text so that a mismatch prints readable bytes, and because the generator prints its defaults in
// the same form.
std::string hex(const OdUInt8* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// A type 95 record of kind 5: the 36-byte header, the body, the linkage bytes.
std::vector<OdUInt8> styleRecord(const OdUInt8* body, std::size_t size, const std::vector<OdUInt8>& linkages = {}) {
    std::vector<OdUInt8> out(36, 0);
    // Worked out from the sizes before anything is appended: while `put` fills the header, `out`
    // holds just its 36 bytes.
    const std::size_t total = 36 + size + linkages.size();
    // Writes the low n bytes of v, lowest first, whatever the host's own byte order.
    auto put = [&](std::size_t at, OdUInt64 v, int n) {
        for (int i = 0; i < n; ++i) out[at + i] = static_cast<OdUInt8>(v >> (8 * i));
    };
    put(4, 95, 2);
    put(6, 0x4400, 2);
    // Sizes count 16-bit words from byte 4 on. A 300-byte body with no linkages gives (336 - 4) /
    // 2 = 166.
    put(8, (total - 4) / 2, 4);
    // The same count, but only up to where the linkages start. Bytes kept after the block belong
    // to `size`, so a two-byte tail moves this on by one word; without linkages it equals the word
    // before it.
    put(12, (36 + size - 4) / 2, 4);
    put(16, 5, 4);
    put(20, 0x321, 8);
    out.insert(out.end(), body, body + size);
    out.insert(out.end(), linkages.begin(), linkages.end());
    return out;
}

// A string linkage (22226) of the id and ASCII text.
std::vector<OdUInt8> stringLinkage(OdUInt32 id, const std::string& text) {
    // 14 is the 4-byte header, the id, the length and two lead bytes; the sum is rounded up to a
    // multiple of 8. "ARROW" needs 24 bytes and fills them exactly, "PREFIX" needs 26 and takes
    // 32, the last 6 staying zero.
    const std::size_t size = (text.size() * 2 + 14 + 7) / 8 * 8;
    std::vector<OdUInt8> out(size, 0);
    // The low half holds the 16-bit words after the first one, with bit 12 set; the high half is
    // the primary id. For 24 bytes the low half is 11 | 0x1000 = 0x100B.
    const OdUInt32 header = static_cast<OdUInt32>(((size - 2) / 2) | 0x1000) | (22226u << 16);
    // Counts the two lead bytes as well as the text but not the padding: 12 for "ARROW".
    const OdUInt32 length = static_cast<OdUInt32>(text.size() * 2 + 2);
    std::memcpy(&out[0], &header, 4);
    std::memcpy(&out[4], &id, 4);
    std::memcpy(&out[8], &length, 4);
    out[12] = 0xFF;
    out[13] = 0xFD;
    // Each character takes 16 bits, and its high byte stays the zero it was filled with; this is
    // why the text must be ASCII.
    for (std::size_t i = 0; i < text.size(); ++i) out[14 + 2 * i] = static_cast<OdUInt8>(text[i]);
    return out;
}

TEST(DimStyleRecord, NewStyleHoldsTheDefaultsOfTheGeneratorsList) {
    // The expected block comes from running the generator, so a default changed on one side alone
    // fails here.
    const std::string python = dgn::testing::runTool("python3 '" DGN_GEN_DIR "/dimstyle_gen.py' --defaults");
    OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::createObject();
    const Block& block = implOf(style)->block;
    // The "rc=0" at the end makes the tool's exit status part of the comparison: a script that
    // fails cannot pass on partial output.
    EXPECT_EQ(python, hex(block.data(), block.size()) + "\nrc=0");
    // Written, the record holds the block after its header and no linkage at all.
    const OdBinaryData bytes = dgn::writeElementRecord(style.get());
    // Must stop the test on a mismatch, because the next check reads a whole block from byte 36
    // on.
    ASSERT_EQ(bytes.size(), 36u + dgn::dimstyle::kBlockBytes);
    EXPECT_EQ(hex(bytes.getPtr() + 36, dgn::dimstyle::kBlockBytes), hex(block.data(), block.size()));
    // The tool words by kind: the stroke size kind, the note, and the axis kinds on kind 10's.
    EXPECT_EQ(style->getToolTerminator0(2), 0u);
    EXPECT_EQ(style->getToolTerminator1(2), 2u);
    EXPECT_EQ(style->getToolTerminator2(2), 2u);
    EXPECT_EQ(style->getToolTerminator1(53), 0u);
    // Kinds 50 and 10 share one tool word, so the two getters have to agree; the accessor test
    // below writes through kind 50 and finds the change in that same word.
    EXPECT_EQ(style->getToolFlag15(50), style->getToolFlag15(10));
    EXPECT_TRUE(style->getToolFlag15(50));
    EXPECT_EQ(style->getAnglePrecision(), 0x88u);
    EXPECT_TRUE(style->getStyleFlagG7());
    // The mode sits in bits 5-6 of the word at 48. A new style holds 0xD0 there, and (0xD0 & 0x60)
    // >> 5 is 2.
    EXPECT_EQ(style->getTextModeA(), 2u);
}

// A block whose every 8 bytes read as ordinary reals, wherever they stand.
Block patternBlock() {
    Block b{};
    // Values run from 0x41 to 0x7E, so whichever byte ends up on top of a double, the sign is
    // clear and the exponent is neither all zeros nor all ones. Without i / 7 the pattern would
    // repeat after 62 bytes, and a block read 62 bytes out of place could pass unseen.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<OdUInt8>(0x41 + (i * 37 + i / 7) % 0x3E);
    return b;
}

TEST(DimStyleRecord, ReadAndWrittenBackByteForByte) {
    const std::vector<OdUInt8> tailBytes = {0xAB, 0xCD};
    std::vector<OdUInt8> links;
    const char* cells[6] = {"ARROW", "STROKE", "ORIGIN", "DOT", "PREFIX", "SUFFIX"};
    const OdUInt32 cellIds[6] = {24, 25, 26, 27, 28, 29};
    for (int i = 0; i < 6; ++i) {
        // The six linkages share one primary id and stand in the order they were made, which the
        // byte comparison below expects back unchanged.
        const auto l = stringLinkage(cellIds[i], cells[i]);
        links.insert(links.end(), l.begin(), l.end());
    }
    // Reals that read as 0 from other bits: a NaN (a terminator value), an infinity (a unit's
    // secondary ratio) and a negative zero (a text length).
    const auto putBits = [](Block& b) {
        // The three values are put in as raw bits, since the test is about which bytes survive and
        // not about what the reals compare equal to.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        std::memcpy(&b[376], &nan, 8);
        std::memcpy(&b[496], &inf, 8);
        const double negativeZero = -0.0;
        std::memcpy(&b[384], &negativeZero, 8);
    };
    const auto zeroed = [](Block& b) {
        // Eight zero bytes are positive zero, so the negative zero at 384 loses its sign bit here
        // too.
        for (const OdUInt32 at : {376u, 384u, 496u}) std::memset(&b[at], 0, 8);
    };
    struct Case {
        const char* what;
        std::function<void(Block&)> change;
        // What reading changes, as the bytes it writes back.
        std::function<void(Block&)> expected;
        bool tail;
        // A change made to the style after reading it, when given.
        std::function<void(OdDgDimStyleTableRecord&)> edit;
    };
    // Sets flag A4 to the value it already has. The content stays the same, yet the style now
    // counts as changed, so the writer uses the reals it holds instead of the bytes it read.
    const auto sameFlag = [](OdDgDimStyleTableRecord& r) { r.setStyleFlagA4Checked(r.getStyleFlagA4Checked()); };
    // `change` alters the input before it is read; `expected` starts from that altered input and
    // turns it into the bytes wanted back. An empty `expected` therefore means the record returns
    // exactly as it came.
    const Case cases[] = {
        {"every byte as it stands", [](Block&) {}, [](Block&) {}, false, nullptr},
        {"bytes after the block kept", [](Block&) {}, [](Block&) {}, true, nullptr},
        // Text mode 0 in flag word A reads as the default 2 and is written back as the 0 it was.
        {"text mode 0 in flag word A kept", [](Block& b) { b[48] = static_cast<OdUInt8>(b[48] & ~0x60); },
         [](Block&) {}, false, nullptr},
        {"text mode 0 kept when the style changes", [](Block& b) { b[48] = static_cast<OdUInt8>(b[48] & ~0x60); },
         [](Block&) {}, false, sameFlag},
        // Read as 0, written back in their stored bytes while nothing changed the style.
        {"a NaN, an infinity and a negative zero keep their bytes", putBits, [](Block&) {}, false, nullptr},
        {"a style changed writes them as the 0 it holds", putBits, zeroed, false, sameFlag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block in = patternBlock();
        c.change(in);
        std::vector<OdUInt8> body(in.begin(), in.end());
        // The tail goes in before the record is built, so that the header's counts include it and
        // the linkages start after it.
        if (c.tail) body.insert(body.end(), tailBytes.begin(), tailBytes.end());
        const std::vector<OdUInt8> record = styleRecord(body.data(), body.size(), links);
        OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::createObject();
        dgn::readElementRecord(style.get(), record.data(), record.size());
        // The style holds 0 where the stored real is no normal number.
        for (const OdUInt32 at : {376u, 384u, 496u}) {
            double stored, held;
            std::memcpy(&stored, &in[at], 8);
            std::memcpy(&held, &implOf(style)->block[at], 8);
            // True for the NaN, the infinity and both zeros. The pattern's own bytes form normal
            // numbers, so in the other cases the held real must match the stored one bit for bit.
            if (!std::isnormal(stored)) stored = 0.0;
            // Compared as bytes because == would find a NaN unequal to itself and take -0.0 for
            // 0.0.
            EXPECT_EQ(std::memcmp(&held, &stored, 8), 0) << at;
        }
        // Runs just for the two text mode cases: the pattern's byte 48 is 0x6F, with both bits
        // set, and those cases turn it into 0x0F.
        if ((in[48] & 0x60) == 0) {
            EXPECT_EQ(style->getTextModeA(), 2u);
        }
        if (c.edit) c.edit(*style);
        Block want = in;
        c.expected(want);
        std::vector<OdUInt8> wantRecord(record);
        // Replaces the block alone; the header, tail and linkages stay the input's, so they are
        // checked for being carried through too.
        std::copy(want.begin(), want.end(), wantRecord.begin() + 36);
        const OdBinaryData out = dgn::writeElementRecord(style.get());
        EXPECT_EQ(hex(out.getPtr(), out.size()), hex(wantRecord.data(), wantRecord.size()));
        EXPECT_EQ(style->getSymbolText(0), OdString(u"ARROW"));
        EXPECT_EQ(style->getSymbolText(2), OdString(u"DOT"));  // symbol 2's name is string 27
        // Symbols 2 and 3 take their names crosswise: symbol 3 reads string 26, symbol 2 reads 27.
        // Numbering them straight on from 24 would swap DOT and ORIGIN.
        EXPECT_EQ(style->getSymbolText(3), OdString(u"ORIGIN"));
    }
}

TEST(DimStyleRecord, ABlockCutShortIsRefused) {
    const Block in = patternBlock();
    // The header's counts agree with the 300 bytes, so the one thing wrong with this record is
    // that the body is shorter than a block.
    const std::vector<OdUInt8> record = styleRecord(in.data(), 300);
    OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::createObject();
    // A copy, not a reference: it has to keep the defaults in case the read writes into the style
    // before it refuses.
    const Block before = implOf(style)->block;
    EXPECT_EQ(errorCode([&] { dgn::readElementRecord(style.get(), record.data(), record.size()); }), eInvalidInput);
    EXPECT_TRUE(implOf(style)->block == before);
}

TEST(DimStyleRecord, AccessorsWithRulesChangeOnlyTheirBits) {
    using R = OdDgDimStyleTableRecord;
    struct Case {
        const char* what;
        std::function<void(R&)> change;
        // (offset, 32-bit word) the block holds afterwards; every other byte stays.
        std::vector<std::pair<OdUInt32, OdUInt32>> words;
    };
    // What a new style holds in the words at 48, 152, 392 and 428. The rows below give whole
    // words, so each adds its change to these bits; a changed default has to be changed here as
    // well.
    const OdUInt32 a = 0xD0, c = 1u << 3 | 1u << 20 | 1u << 29 | 1u << 30, f = 1u << 13, g = 1u << 3;
    const Case cases[] = {
        {"placement flag A2 clears C2",
         [](R& r) {
             // The other flag is set first so that the second setter has something to clear. Word
             // A ends as 0xD4, and the word at 152 is back at its default.
             r.setPlacementFlagC2(true);
             r.setPlacementFlagA2(true);
         },
         {{48, a | 4}, {152, c}}},
        {"placement flag C2 clears A2",
         [](R& r) {
             r.setPlacementFlagA2(true);
             r.setPlacementFlagC2(true);
         },
         {{48, a}, {152, c | 4}}},
        {"text flags C1 and C6 exclude each other",
         [](R& r) {
             // C6 goes on first and must be gone again: the word at 152 ends with bit 1 as its
             // only addition.
             r.setTextFlagC6(true);
             r.setTextFlagC1(true);
         },
         {{152, c | 2}}},
        {"units flag B9 carries flag word F bit 4",
         [](R& r) { r.setUnitsFlagB9(true); },
         {{52, 1u << 9}, {392, f | 16}}},
        {"style flag G7 is stored inverted", [](R& r) { r.setStyleFlagG7(false); }, {{428, g | 0x80}}},
        {"angle precision 0x00 stores code 1, 0x83 nothing",
         [](R& r) {
             // The upper half of this word holds the unit format mode in its low bits and the
             // angle code from bit 8 on. A new style's 0x88 is code 0 and 0x00 is code 1, giving
             // 0x0100; the refused 0x83 must leave that standing.
             r.setAnglePrecision(0x00);
             r.setAnglePrecision(0x83);
         },
         {{272, 1u | (1u << 8) << 16}}},
        {"unit format mode 4 stores 3, 5 nothing",
         [](R& r) {
             // The second call would show if it stored anything: the mode must stay the 3 that the
             // accepted 4 was turned into.
             r.setUnitFormatModeD(4);
             r.setUnitFormatModeD(5);
         },
         {{272, 1u | 3u << 16}}},
        {"modes F22 and F24 refuse 3",
         [](R& r) {
             // One mode is accepted and its neighbour refused in the same word, so a refused 3
             // that leaked into bits 24-25 would show beside the 2 in bits 22-23.
             r.setModeF22(2);
             r.setModeF24(3);
         },
         {{392, f | 2u << 22}}},
        {"text mode A 4 is bits 5-6 = 3", [](R& r) { r.setTextModeA(4); }, {{48, a | 0x60}}},
        {"a tool field of kind 50 is kind 10's word",
         [](R& r) { r.setToolTerminator3(50, 5); },
         {{156 + 36, 1u << 3 | 1u << 6 | 1u << 15 | 1u << 22 | 1u << 23 | 5u << 9}}},
        {"an unknown kind addresses word 21", [](R& r) { r.setToolFlag31(99, true); }, {{156 + 84, 1u << 31}}},
        {"symbol kinds by nibble, above 3 refused",
         [](R& r) {
             // Four bits a symbol: kind 2 of symbol 3 lands at bit 12 and kind 1 of symbol 7 at
             // bit 28. Kind 4 for symbol 0 must leave the lowest nibble at 0.
             r.setSymbolKind(3, 2);
             r.setSymbolKind(0, 4);
             r.setSymbolKind(7, 1);
         },
         {{424, 2u << 12 | 1u << 28}}},
        {"a 16-bit field keeps its neighbours", [](R& r) { r.setCharCode2(0xBEEF); }, {{276, 0xBEEFu << 16}}},
        {"a flag of the 16-bit word E", [](R& r) { r.setStyleFlagE3(true); }, {{316, 8u << 16}}},
        {"flag A4 through the 0/1 setter refuses 2",
         [](R& r) {
             // The first call clears bit 4, taking 0xD0 to 0xC0. If the 2 were treated as true,
             // the bit would come back.
             r.setStyleFlagA4Checked(0);
             r.setStyleFlagA4Checked(2);
         },
         {{48, a & ~16u}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::createObject();
        Block want = implOf(style)->block;
        // Lays the expected words over an untouched default block; as the whole block is then
        // compared, a setter that disturbs any other byte fails.
        for (const auto& [offset, word] : k.words) std::memcpy(&want[offset], &word, 4);
        k.change(*style);
        EXPECT_EQ(hex(implOf(style)->block.data(), 728), hex(want.data(), 728));
    }
    OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::createObject();
    style->setStyleFlagA4(false);
    EXPECT_FALSE(style->getStyleFlagA4Checked());
    style->setTextModeA(3);  // the info linkage's mode: not kept here
    EXPECT_EQ(style->getTextModeA(), 2u);
}

TEST(DimStyleRecord, UnitScaleReadsTheSameThroughRecordAndView) {
    OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::createObject();
    CDGUnitsSettings units;
    // The view works on the style's own block. The rows set the scale through either one and read
    // it back through both.
    ASSERT_EQ(implOf(style)->getUnitsSettings(&units), eOk);
    const struct {
        double value;
        bool throughView;
        OdResult rc;
        OdUInt32 stored;
    } cases[] = {
        {1.23456, false, eOk, 12345},
        {2.5, true, eOk, 25000},
        {0.0, false, eOk, 0},
        {-1.0, false, eInvalidInput, 25000},  // unsigned it would read back as 429495.7296
        {-1.0, true, eInvalidInput, 25000},
        {std::numeric_limits<double>::quiet_NaN(), false, eInvalidInput, 25000},
        {5e5, true, eInvalidInput, 25000},  // past 32 bits
        {429496.7295, false, eOk, 4294967295u},
    };
    OdUInt32 last = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        if (c.rc == eOk) last = c.stored;
        const OdResult rc = c.throughView ? units.setPrimaryUnitScale(c.value) : style->setPrimaryUnitScale(c.value);
        EXPECT_EQ(rc, c.rc);
        // A refused row expects what the last accepted row left. After the 0.0 row that is 0, and
        // the `stored` entry of a refused row is not read. The order of the rows therefore
        // matters.
        const OdUInt32 expected = c.rc == eOk ? c.stored : last;
        EXPECT_EQ(implOf(style)->get<OdUInt32>(448), expected);
        EXPECT_EQ(style->getPrimaryUnitScale(), units.getPrimaryUnitScale());
        EXPECT_EQ(style->getPrimaryUnitScale(), expected / 10000.0);
    }
    EXPECT_EQ(style->setSecondaryUnitScale(-0.5), eInvalidInput);
    EXPECT_EQ(style->getSecondaryUnitScale(), 0.0);
}

TEST(DimStyleRecord, SymbolsUnitsAndOptions) {
    OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::createObject();
    CDGDimStyle* s = implOf(style);
    CDGDimSymbol symbol;
    // Symbols are numbered 0 to 7, so 8 is the first index refused.
    EXPECT_EQ(s->getSymbol(8, &symbol), eInvalidInput);
    EXPECT_EQ(s->getSymbol(0, nullptr), eInvalidInput);
    ASSERT_EQ(s->getSymbol(6, &symbol), eOk);
    // The kinds a view accepts depend on the symbol: number 6 refuses 2 and takes 1, while number
    // 3 further down takes 2 and refuses 3.
    EXPECT_EQ(symbol.setKind(2), eInvalidInput);
    // The view's setters and getFont return their codes, but asking symbol 6 for a cell name
    // throws, so this one goes through errorCode.
    EXPECT_EQ(errorCode([&] { symbol.getCellName(); }), eIllegalEntityType);
    EXPECT_EQ(symbol.setKind(1), eOk);
    // The same view object is pointed at another symbol; from here on its calls act on symbol 7.
    ASSERT_EQ(s->getSymbol(7, &symbol), eOk);
    OdInt32 font = 0;
    // Symbol 7 has no font to give. The call still writes -1, which is why `font` starts at 0 and
    // not at -1.
    EXPECT_EQ(symbol.getFont(&font), eNotImplementedYet);
    EXPECT_EQ(font, -1);
    symbol.setChar(177);
    EXPECT_EQ(style->getSymbolChar7(), 177);
    ASSERT_EQ(s->getSymbol(3, &symbol), eOk);
    EXPECT_EQ(symbol.setKind(3), eInvalidInput);
    EXPECT_EQ(symbol.setKind(2), eOk);
    symbol.setCellName(OdString(u"DOTCELL"));
    EXPECT_EQ(style->getSymbolText(3), OdString(u"DOTCELL"));
    EXPECT_EQ(s->getStringLinkage(26), OdString(u"DOTCELL"));
    // Set through the record after the view was taken, then read through the view: the view reads
    // the block as it is now and keeps no font of its own.
    style->setSymbolFont3(12);
    OdInt32 font3 = 0;
    EXPECT_EQ(symbol.getFont(&font3), eOk);
    EXPECT_EQ(font3, 12);
    // The kind's upper nibble bits stay when set through the view; 6 (from above) and 3 are set.
    EXPECT_EQ(s->get<OdUInt32>(424), 1u << 24 | 2u << 12);

    // A pointer that is not null and is never followed, there to show that a failed getOption
    // resets it to null.
    OdDgDimOption* option = reinterpret_cast<OdDgDimOption*>(1);
    EXPECT_EQ(s->getOption(5, &option), eNotImplementedYet);
    EXPECT_EQ(option, nullptr);
    // 5 is a known option that cannot be had, 20 is no option number at all, and the two have
    // different codes. A missing output pointer is refused even for the known one.
    EXPECT_EQ(s->getOption(20, &option), eInvalidIndex);
    EXPECT_EQ(s->getOption(5, nullptr), eInvalidInput);

    OdDgDimUnitDefinition feet;
    feet.base = 3;  // not the metre: stored as 0
    feet.system = 1;
    feet.numerator = 3.2808;
    feet.denominator = 1.0;
    feet.name = OdString(u"ft");
    style->setSecondaryMasterUnit(feet);
    const OdDgDimUnitDefinition back = style->getSecondaryMasterUnit();
    EXPECT_EQ(back.base, 0u);
    EXPECT_EQ(back.system, 1u);
    EXPECT_EQ(back.numerator, 3.2808);
    EXPECT_EQ(back.name, OdString(u"ft"));
    EXPECT_EQ(s->getStringLinkage(22), OdString(u"ft"));
    // Base 0 and system 1 together leave just bit 3 set in the word at 528.
    EXPECT_EQ(s->get<OdUInt32>(528), 1u << 3);
    // The unit cache shows what the last read found: the new style's metre still.
    CDGMeasureUnit view;
    ASSERT_EQ(s->getUnitView(2, &view), eOk);
    EXPECT_EQ(view.getSystem(), 2u);

    // Scaling: exactly the six lengths.
    Block want = s->block;
    for (OdUInt32 at : {80u, 88u, 96u, 256u, 264u, 384u}) {
        double v;
        std::memcpy(&v, &want[at], 8);
        v *= 2;
        std::memcpy(&want[at], &v, 8);
    }
    // A length of 0 would still be 0 after doubling and prove nothing, so the one at 88 gets a
    // known 0.25. It is put in after `want` was doubled, hence the separate 0.5 below.
    s->put<double>(88, 0.25);
    const double doubled = 0.5;
    std::memcpy(&want[88], &doubled, 8);
    s->scaleBy(2.0);
    EXPECT_EQ(hex(s->block.data(), 728), hex(want.data(), 728));
}

// Each call refused with its code, the table keeping its records.
struct Refusal {
    const char* what;
    std::function<void()> call;
    OdResult code;
};
template <std::size_t N>
void expectRefused(const Refusal (&refusals)[N], const OdDgTable& table) {
    // Taken once, before the first call: a call that adds a record after all fails its own check
    // and those of the rows after it.
    const std::size_t size = table.recordIds().size();
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(errorCode(r.call), r.code);
        EXPECT_EQ(table.recordIds().size(), size);
    }
}

TEST(DimStyleTable, AddNumbersNamesAndChecksReferences) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimStyleTablePtr table = design.db->getDimStyleTable(OdDg::kForWrite);
    // A parent of 0 names no style and passes the reference check, so the first styles can go into
    // an empty table.
    auto style = [](const char* name, OdUInt32 parent = 0) {
        OdDgDimStyleTableRecordPtr r = OdDgDimStyleTableRecord::createObject();
        r->setName(OdString::fromUtf8(name));
        r->setReferencedStyleEntryId(parent);
        return r;
    };
    // Keeps the records within reach after the loop, since their numbers are read and one of them
    // is erased further down.
    std::vector<OdDgDimStyleTableRecordPtr> added;
    for (const char* name : {"one", "two", "three"}) {
        added.push_back(style(name));
        table->add(added.back().get());
    }
    EXPECT_EQ(added[0]->getEntryId(), 1u);
    EXPECT_EQ(added[1]->getEntryId(), 2u);
    EXPECT_EQ(added[2]->getEntryId(), 3u);
    // Frees number 2. The next style takes the lowest free number, 2, rather than 4, and may refer
    // to style 3 because that one is still in the table.
    added[1]->erase();
    OdDgDimStyleTableRecordPtr again = style("again", 3);
    table->add(again.get());
    EXPECT_EQ(again->getEntryId(), 2u);

    const Refusal refusals[] = {
        {"a name the table holds", [&] { table->add(style("one").get()); }, eDuplicateRecordName},
        {"a missing referenced style", [&] { table->add(style("orphan", 9).get()); }, eInvalidInput},
        {"a record of another class",
         [&] {
             OdDgLineStyleTableRecordPtr l = OdDgLineStyleTableRecord::createObject();
             table->add(l.get());
         },
         eNotThatKindOfClass},
    };
    expectRefused(refusals, *table);
    // Without the reference check a missing parent is accepted (a copy from another design).
    OdDgDimStyleTableRecordPtr copied = style("copied", 9);
    table->add(copied.get(), false);
    // 1 to 3 are in use, and the refused adds used up no numbers, so the copy gets 4.
    EXPECT_EQ(copied->getEntryId(), 4u);
    EXPECT_EQ(table->getAt(OdString(u"copied")), copied->elementId());
}

TEST(LineStyleTable, AddNumbersFromEight) {
    dgn::testing::MemoryDesign design(false);
    OdDgLineStyleTablePtr table = design.db->getLineStyleTable(OdDg::kForWrite);
    auto style = [](const char* name) {
        OdDgLineStyleTableRecordPtr r = OdDgLineStyleTableRecord::createObject();
        r->setName(OdString::fromUtf8(name));
        return r;
    };
    OdDgLineStyleTableRecordPtr first = style("first"), second = style("second");
    table->add(first.get());
    table->add(second.get());
    EXPECT_EQ(first->getEntryId(), 8u);
    // Numbers go on from the first one's 8, unlike dimension styles, which start at 1.
    EXPECT_EQ(second->getEntryId(), 9u);
    const Refusal refusals[] = {
        {"an empty name", [&] { table->add(style("").get()); }, eEmptyRecordName},
        {"a name the table holds", [&] { table->add(style("first").get()); }, eDuplicateRecordName},
        {"a dimension style", [&] { table->add(OdDgDimStyleTableRecord::createObject().get()); }, eNotThatKindOfClass},
    };
    expectRefused(refusals, *table);
    EXPECT_EQ(table->getResourceValue(), 0u);
}

TEST(DimStyleRecord, SettersNeedTheRecordOpenForWrite) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::createObject();
    style->setName(OdString(u"s"));
    design.db->getDimStyleTable(OdDg::kForWrite)->add(style.get());
    const OdDgElementId id = style->elementId();
    // Lets go of the pointer used for adding, so that the record is reached below only through the
    // open for read.
    style = OdDgDimStyleTableRecordPtr();
    OdDgDimStyleTableRecordPtr read = OdDgDimStyleTableRecord::cast(id.openElement(OdDg::kForRead).get());
    ASSERT_FALSE(read.isNull());
    const Block before = implOf(read)->block;
    EXPECT_EQ(errorCode([&] { read->setTextColor(5); }), eNotOpenForWrite);
    // This setter returns a code for a bad value, but a record not open for write makes it throw,
    // just as the plain setters do.
    EXPECT_EQ(errorCode([&] { read->setPrimaryUnitScale(2.0); }), eNotOpenForWrite);
    EXPECT_TRUE(implOf(read)->block == before);
}

// ---- applying a style to a dimension ----

struct StyledDesign {
    // Declared before `style`, so it is destroyed after it: the record's pointer is released while
    // the database still exists.
    dgn::testing::MemoryDesign design{false};
    OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::createObject();
    explicit StyledDesign(const std::function<void(OdDgDimStyleTableRecord&)>& fill) {
        style->setName(OdString(u"applied"));
        fill(*style);
        // Runs after `fill`, so the style is complete when it gets its number. The false turns off
        // the check of the referenced style.
        design.db->getDimStyleTable(OdDg::kForWrite)->add(style.get(), false);
    }
    template <class Kind>
    OdSmartPtr<Kind> dimension() {
        OdSmartPtr<Kind> d = Kind::createObject();
        // The dimension has to be in the design before a style is applied, because applyDimStyle
        // gets only an entry id to find the style by.
        design.add(OdDgElementPtr(d.get()));
        DimensionPointValue p;
        p.position = OdGePoint3d(0, 0, 0);
        d->addPoint(p);
        p.position = OdGePoint3d(10, 0, 0);
        d->addPoint(p);
        return d;
    }
};

TEST(DimStyleApply, SymbologySizesValueFormatAndToolWordCopied) {
    StyledDesign s([](OdDgDimStyleTableRecord& r) {
        // The flags put the values beside them in force: C12 the text colour, C13 the weight, C16
        // the text length, F3 the extension line colour.
        r.setTextFlagC12(true);
        r.setTextColor(3);
        r.setTextFlagC13(true);
        r.setTextWeight(2);
        r.setTextFlagC16(true);
        r.setTextLength1(2.5);
        r.setExtFlagF3(true);
        r.setExtLineColor(5);
        r.setExtValue1(0.25);
        r.setTerminatorValue3(7.0);
        r.setPlacementLength(4.0);
        r.setPrimaryPrecision(0x84);
        r.setStyleFlagG7(false);
        r.setUnitsValueB27(7);
        r.setToolTerminator0(1, 4);
    });
    OdDgDimSizeArrowPtr d = s.dimension<OdDgDimSizeArrow>();
    ASSERT_TRUE(d->applyDimStyle(s.style->getEntryId()));
    OdDgDimTextSymbology text;
    d->getTextSymbology(text);
    EXPECT_TRUE(text.useColour());
    EXPECT_EQ(text.colour, 3u);
    EXPECT_TRUE(text.useWeight());
    EXPECT_EQ(text.weight, 2u);
    EXPECT_EQ(text.height, 2.5);
    EXPECT_EQ(text.width, 0.5);  // no width in force and none of its own
    OdDgDimSizes sizes;
    d->getSizes(sizes);
    // The sizes are told apart by index: 0 comes from the extension value, 4 from the terminator
    // value and 8 from the placement length. The three differ so that a mix-up would show.
    EXPECT_EQ(sizes.size(0), 0.25);
    EXPECT_EQ(sizes.size(4), 7.0);
    EXPECT_EQ(sizes.size(8), 4.0);
    EXPECT_EQ(d->getAltColor(), 5u);
    DimensionPointRecord point;
    EXPECT_EQ(d->getDimPoint(point, 1).flags & 0x20u, 0x20u);
    OdDgDimValueFormat format;
    d->getValueFormat(format);
    EXPECT_EQ(format.primaryAccuracyCode, 0x84u);
    EXPECT_TRUE(format.noBlankBeforeLabel());
    // The 7 given to setUnitsValueB27 has three bits set, and all three parts are shown.
    EXPECT_TRUE(format.showPrimarySubUnits() && format.showPrimaryLabels() && format.showPrimaryDelimiter());
    EXPECT_EQ(d->getDimStyleEntryId(), s.style->getEntryId());
    // The dimension takes over the style's tool word for kind 1 whole, apart from bits 20 and 21,
    // which are left out of the comparison. The line after it finds the terminator's 4 in the
    // lowest three bits.
    EXPECT_EQ(d->dimension()->record().flagsC & ~(3u << 20), s.style->style()->toolWord(1));
    EXPECT_EQ(d->dimension()->record().flagsC & 7u, 4u);
}

TEST(DimStyleApply, AngularAccuracyByDecimals) {
    const struct {
        OdUInt32 code;
        OdUInt32 decimals;
    } cases[] = {{0x84, 3}, {0x81, 1}, {0xA0, 6}, {0x88, 4}, {0x00, 0}};
    // An angular dimension gets a number of decimals instead of the code. In these rows it is the
    // place of the one bit set below 0x80, counted from 1: 0x84 has bit 2 and gives 3, 0xA0 has
    // bit 5 and gives 6, and 0x00 gives 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        StyledDesign s([&](OdDgDimStyleTableRecord& r) {
            r.setAnglePrecision(c.code);
            // Differs from the angle codes in the rows, so an angular dimension that took the
            // linear accuracy, or a linear one that took the angular, would fail. The linear one
            // keeps the code as it is.
            r.setPrimaryPrecision(0x82);
        });
        OdDgDimAngleSizePtr angle = s.dimension<OdDgDimAngleSize>();
        OdDgDimSizeArrowPtr linear = s.dimension<OdDgDimSizeArrow>();
        ASSERT_TRUE(angle->applyDimStyle(s.style->getEntryId()));
        ASSERT_TRUE(linear->applyDimStyle(s.style->getEntryId()));
        OdDgDimValueFormat format;
        EXPECT_EQ(angle->getValueFormat(format).primaryAccuracyCode, c.decimals);
        EXPECT_EQ(linear->getValueFormat(format).primaryAccuracyCode, 0x82u);
    }
}

TEST(DimStyleApply, OptionsOnlyWhenTheStyleGivesAValue) {
    // A style without terminator overrides and tolerance values: neither option is attached and
    // the dimension keeps the tolerance it had; the weight override alone gives an option of it.
    for (bool weightOverride : {false, true}) {
        SCOPED_TRACE(weightOverride);
        StyledDesign s([&](OdDgDimStyleTableRecord& r) {
            r.setTextFlagC14(true);  // the tolerance font alone takes nothing
            r.setTerminatorFlagF6(weightOverride);
            r.setTerminatorWeight(6);
            // A value without its own override flag: even when the weight brings in a terminator
            // option, its line style must stay unused.
            r.setTerminatorLineStyle(3);
        });
        OdDgDimSizeArrowPtr d = s.dimension<OdDgDimSizeArrow>();
        // The dimension gets a tolerance of its own before the style is applied. The 7.0 read back
        // later shows it was neither replaced nor reset.
        OdSmartPtr<OdDgDimOptionTolerance> own = OdDgDimOptionTolerance::cast(OdDgDimOption::createObject(1).get());
        own->setLowerValue(7.0);
        d->setOption(own.get());
        ASSERT_TRUE(d->applyDimStyle(s.style->getEntryId()));
        OdSmartPtr<OdDgDimOptionTolerance> tolerance = OdDgDimOptionTolerance::cast(d->getOption(1).get());
        ASSERT_FALSE(tolerance.isNull());
        EXPECT_EQ(tolerance->getLowerValue(), 7.0);
        EXPECT_TRUE(d->getOption(8).isNull());
        OdSmartPtr<OdDgDimOptionTerminatorSymbology> terminators =
            OdDgDimOptionTerminatorSymbology::cast(d->getOption(11).get());
        EXPECT_EQ(terminators.isNull(), !weightOverride);
        if (weightOverride) {
            EXPECT_TRUE(terminators->getUseWeight());
            EXPECT_FALSE(terminators->getUseStyle());
            EXPECT_EQ(terminators->getWeight(), 6);
        }
    }
}

TEST(DimStyleApply, ARefusedStyleLeavesTheDimensionByteIdentical) {
    // These styles are filled and added without complaint; the refusal comes when they are
    // applied. A style with unusable values throws, while an entry id that names no style just
    // returns false.
    const struct {
        const char* what;
        std::function<void(OdDgDimStyleTableRecord&)> fill;
        OdUInt32 entryId;  // 0 for the style's own
        bool thrown;
    } cases[] = {
        {"a text style the design lacks", [](OdDgDimStyleTableRecord& r) { r.setTextStyleEntryId(77); }, 0, true},
        {"a font past the font table",
         [](OdDgDimStyleTableRecord& r) {
             r.setTextFlagC14(true);
             r.setTextFont(100000);
         },
         0, true},
        {"a text weight past 31",
         [](OdDgDimStyleTableRecord& r) {
             r.setTextFlagC13(true);
             r.setTextWeight(40);
         },
         0, true},
        {"an accuracy the dimension refuses", [](OdDgDimStyleTableRecord& r) { r.setPrimaryPrecision(0x83); }, 0, true},
        {"no style of that entry id", [](OdDgDimStyleTableRecord&) {}, 42, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new design for each row, so that what one refusal might leave behind cannot affect the
        // next.
        StyledDesign s(c.fill);
        OdDgDimSizeArrowPtr d = s.dimension<OdDgDimSizeArrow>();
        d->setTextStyleId(0);
        // Taken as the full written record: a style applied in part before the bad value was met,
        // say with its text set but its accuracy refused, would show up as differing bytes.
        const OdBinaryData before = dgn::writeElementRecord(d.get());
        const OdUInt32 id = c.entryId ? c.entryId : s.style->getEntryId();
        if (c.thrown)
            EXPECT_EQ(errorCode([&] { d->applyDimStyle(id); }), eInvalidInput);
        else
            EXPECT_FALSE(d->applyDimStyle(id));
        const OdBinaryData after = dgn::writeElementRecord(d.get());
        EXPECT_EQ(hex(after.getPtr(), after.size()), hex(before.getPtr(), before.size()));
    }
}

}  // namespace
