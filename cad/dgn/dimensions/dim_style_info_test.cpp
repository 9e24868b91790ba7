// A dimension style's info linkage, its references and its hostile records: a stored linkage read
// and written back byte for byte, replaced in its place only when the style changed it, made when
// a setting needs one; the records a style names, collected and translated; string linkages whose
// texts run past them, info linkages cut short, styles naming themselves.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "database/database.h"
#include "dimensions/dim_style.h"
#include "elements/element_record.h"
#include "elements/symbology_references_testing.h"
#include "testing/dgn_test_host.h"

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);
using dgn::testing::errorCode;
using Bytes = std::vector<OdUInt8>;

void putLe(Bytes& out, std::size_t at, OdUInt64 v, int n) {
    for (int i = 0; i < n; ++i) out[at + i] = static_cast<OdUInt8>(v >> (8 * i));
}

// A user-data linkage of the primary id around the data (a whole number of 8-byte steps).
Bytes linkage(OdUInt16 primaryId, const Bytes& data) {
    Bytes out(4, 0);
    out.insert(out.end(), data.begin(), data.end());
    putLe(out, 0, static_cast<OdUInt32>(((out.size() - 2) / 2) | 0x1000) | (OdUInt32{primaryId} << 16), 4);
    return out;
}

// A string linkage of the id and ASCII text; `length` in place of the text's own when not 0.
Bytes stringLinkage(OdUInt32 id, const std::string& text, OdUInt32 length = 0) {
    Bytes data((text.size() * 2 + 10 + 7) / 8 * 8 + 4, 0);
    putLe(data, 0, id, 4);
    putLe(data, 4, length ? length : text.size() * 2 + 2, 4);
    data[8] = 0xFF;
    data[9] = 0xFD;
    for (std::size_t i = 0; i < text.size(); ++i) data[10 + 2 * i] = static_cast<OdUInt8>(text[i]);
    return linkage(22226, data);
}

// An info linkage (22238, kind 6) holding the text mode (16-bit, bit 0), a second number (bit 1)
// and a double (bit 13), with a reserved word and 4 bytes after the fields that are not padding.
Bytes infoLinkage(OdUInt16 textMode, OdUInt32 reserved = 0xCAFEBABE) {
    Bytes data(28, 0);
    putLe(data, 0, 6, 2);
    putLe(data, 2, 12, 2);
    putLe(data, 4, reserved, 4);
    putLe(data, 8, 1u | 2u | 1u << 13, 4);
    putLe(data, 12, textMode, 2);
    putLe(data, 14, 0x1234, 2);
    const double v = 2.5;
    std::memcpy(&data[16], &v, 8);
    putLe(data, 24, 0x11223344, 4);
    return linkage(22238, data);
}

// A type 95 record of kind 5: the header, the block of a new style, the linkages.
Bytes styleRecord(const std::vector<Bytes>& linkages, const std::function<void(CDGDimStyle&)>& change = {}) {
    OdDgDimStyleTableRecordPtr fresh = OdDgDimStyleTableRecord::createObject();
    if (change) change(*fresh->style());
    Bytes out(36, 0);
    out.insert(out.end(), fresh->style()->block.begin(), fresh->style()->block.end());
    const std::size_t linkageStart = out.size();
    for (const Bytes& l : linkages) out.insert(out.end(), l.begin(), l.end());
    putLe(out, 4, 95, 2);
    putLe(out, 6, 0x4400, 2);
    putLe(out, 8, (out.size() - 4) / 2, 4);
    putLe(out, 12, (linkageStart - 4) / 2, 4);
    putLe(out, 16, 5, 4);
    putLe(out, 20, 0x321, 8);
    return out;
}

Bytes written(const OdDgElement* e) {
    const OdBinaryData b = dgn::writeElementRecord(e);
    return Bytes(b.getPtr(), b.getPtr() + b.size());
}

OdDgDimStyleTableRecordPtr read(const Bytes& record) {
    OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::createObject();
    dgn::readElementRecord(style.get(), record.data(), record.size());
    return style;
}

// The linkage area of a written record.
Bytes linkagesOf(const Bytes& record) {
    const std::size_t start = 36 + dgn::dimstyle::kBlockBytes;
    return record.size() > start ? Bytes(record.begin() + start, record.end()) : Bytes();
}

TEST(DimStyleInfoLinkage, KeptByteForByteAndReplacedInItsPlace) {
    const Bytes name = stringLinkage(1, "Plans"), second = infoLinkage(3, 7), after = stringLinkage(2, "Notes");
    // The linkages in the order the writer keeps them: by primary id, each id's as they came.
    const Bytes record = styleRecord({name, after, infoLinkage(2), second});
    OdDgDimStyleTableRecordPtr style = read(record);
    EXPECT_EQ(written(style.get()), record);
    EXPECT_EQ(style->getTextModeB(), 2u);  // the first info linkage's
    // The working copy is the stored linkage, every byte of it.
    OdDgDimensionInfoLinkagePtr copy = style->style()->getDimInfoLinkage(false);
    ASSERT_TRUE(copy);
    const OdBinaryData data = copy->getData();
    const Bytes stored = infoLinkage(2);
    EXPECT_EQ(Bytes(data.getPtr(), data.getPtr() + data.size()), Bytes(stored.begin() + 4, stored.end()));

    // Changed, the first info linkage is replaced where it stood; the others stay as they were.
    style->setTextModeB(3);
    const Bytes changed = linkagesOf(written(style.get()));
    ASSERT_GE(changed.size(), name.size());
    EXPECT_EQ(Bytes(changed.begin(), changed.begin() + name.size()), name);
    EXPECT_EQ(Bytes(changed.begin() + name.size(), changed.begin() + name.size() + after.size()), after);
    EXPECT_EQ(Bytes(changed.end() - second.size(), changed.end()), second);
    OdDgDimStyleTableRecordPtr back = read(written(style.get()));
    EXPECT_EQ(back->getTextModeB(), 3u);
    EXPECT_FALSE(back->getTextFlagB12());
    // 0 is flag word B bit 12, and the linkage's text mode returns to 1.
    back->setTextModeB(0);
    EXPECT_EQ(back->getTextModeB(), 0u);
    back->setTextFlagB12(false);
    EXPECT_EQ(back->getTextModeB(), 1u);
    back->setTextModeB(4);
    EXPECT_EQ(back->getTextModeB(), 1u);
}

TEST(DimStyleInfoLinkage, MadeWhenASettingNeedsOneAndDroppedWhenTakenAway) {
    OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::createObject();
    EXPECT_FALSE(style->style()->hasDimInfoLinkage());
    EXPECT_FALSE(style->style()->getDimInfoLinkage(false));
    EXPECT_TRUE(style->style()->getDimInfoLinkage(true));
    style->setTextModeB(1);  // the default: nothing made
    EXPECT_FALSE(style->style()->hasDimInfoLinkage());
    EXPECT_TRUE(linkagesOf(written(style.get())).empty());
    style->setTextModeB(2);
    const Bytes with = linkagesOf(written(style.get()));
    ASSERT_GE(with.size(), 6u);
    EXPECT_EQ(with[2] | (with[3] << 8), 22238);
    EXPECT_EQ(with[4] | (with[5] << 8), 6);
    EXPECT_EQ(read(written(style.get()))->getTextModeB(), 2u);
    style->style()->setDimInfoLinkage(nullptr);
    EXPECT_TRUE(linkagesOf(written(style.get())).empty());
}

TEST(DimStyleReferences, CollectedAndTranslatedByKind) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimStyleTablePtr table = design.db->getDimStyleTable(OdDg::kForWrite);
    OdDgDimStyleTableRecordPtr parent = OdDgDimStyleTableRecord::createObject();
    parent->setName(OdString(u"Parent"));
    table->add(parent.get());
    OdDgDimStyleTableRecordPtr s = OdDgDimStyleTableRecord::createObject();
    s->setName(OdString(u"Child"));
    s->setReferencedStyleEntryId(parent->getEntryId());
    table->add(s.get());
    s->setTextStyleEntryId(4);
    s->setLevelEntryId(6);
    s->setSymbolFont1(21);
    s->setTextFont(22);
    s->setSymbolFont5(23);
    s->setExtLineStyle(9);
    s->setTerminatorLineStyle(0x7FFFFFFE);  // by cell: no record
    s->setDimLineStyle(12);
    s->setDimLineColor(1);
    s->setTextColor(2);
    s->setExtLineColor(3);
    s->setTerminatorColor(4);
    s->setTextWeight(5);

    dgn::testing::RecordingCollector c;
    s->style()->collectSymbologyReferences(c);
    const std::vector<std::string> want = {
        "handle " + std::to_string(static_cast<OdUInt64>(parent->elementId().getHandle())),
        "textstyle 4",
        "level 6",
        "font 21",
        "font 22",
        "linestyle 9",
        "font 23",
        "linestyle 12"};
    EXPECT_EQ(c.seen, want);

    dgn::testing::OffsetMap map;
    map.levelOffset = 50;
    map.lineStyleOffset = 7;
    s->style()->translateSymbologyIds(map);
    const struct {
        const char* what;
        OdUInt32 got, want;
    } rows[] = {
        {"parent: the map knows no styles", s->getReferencedStyleEntryId(), parent->getEntryId()},
        {"text style", s->getTextStyleEntryId(), 104},
        {"level", s->getLevelEntryId(), 56},
        {"a symbol font", s->getSymbolFont1(), 1021},
        {"a font of 0 names none", s->getSymbolFont0(), 0},
        {"text font", s->getTextFont(), 1022},
        {"symbol 5 font", s->getSymbolFont5(), 1023},
        {"extension line style", s->getExtLineStyle(), 16},
        {"dimension line style", s->getDimLineStyle(), 19},
        {"a by-cell line style stays", s->getTerminatorLineStyle(), 0x7FFFFFFEu},
        {"dimension line colour", s->getDimLineColor(), 11},
        {"text colour", s->getTextColor(), 12},
        {"extension line colour stays", s->getExtLineColor(), 3},
        {"terminator colour stays", s->getTerminatorColor(), 4},
        {"weights stay", s->getTextWeight(), 5},
    };
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

// Records a hostile file may hold: each is read without harm, or refused with 5, and an
// unchanged record is written back as it came.
TEST(DimStyleHostile, RecordsKeptAsTheyCame) {
    const struct {
        const char* what;
        Bytes record;
    } rows[] = {
        {"a symbol name running past its linkage", styleRecord({stringLinkage(24, "ARROW", 0x7FF0)})},
        {"a description with a length of 0", styleRecord({stringLinkage(2, "TEXT", 0)})},
        {"an info linkage cut short of its fields",
         [] {
             Bytes l = infoLinkage(2);
             putLe(l, 12, 0xFFFFFFFFu, 4);  // every presence bit: far more fields than bytes
             return styleRecord({l});
         }()},
        {"a style naming itself", styleRecord({},
                                              [](CDGDimStyle& s) {
                                                  s.put<OdUInt32>(0, 3);
                                                  s.put<OdUInt32>(4, 3);
                                              })},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::createObject();
        const int code = errorCode([&] { dgn::readElementRecord(style.get(), row.record.data(), row.record.size()); });
        if (code) {
            EXPECT_EQ(code, eInvalidInput);
            continue;
        }
        for (OdUInt32 i = 0; i < 6; ++i) style->getSymbolText(i);
        style->getDescription();
        style->getTextModeB();
        EXPECT_EQ(written(style.get()), row.record);
    }
}

// A style naming the number it would get names no style yet: refused, the record unchanged.
TEST(DimStyleHostile, TheTableRefusesAStyleNamingItself) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimStyleTablePtr table = design.db->getDimStyleTable(OdDg::kForWrite);
    OdDgDimStyleTableRecordPtr first = OdDgDimStyleTableRecord::createObject();
    first->setName(OdString(u"First"));
    table->add(first.get());
    const std::size_t size = table->recordIds().size();
    OdDgDimStyleTableRecordPtr s = OdDgDimStyleTableRecord::createObject();
    s->setName(OdString(u"Second"));
    s->setReferencedStyleEntryId(2);
    const Bytes before = written(s.get());
    EXPECT_EQ(errorCode([&] { table->add(s.get()); }), eInvalidInput);
    EXPECT_EQ(table->recordIds().size(), size);
    EXPECT_EQ(written(s.get()), before);
}

}  // namespace
