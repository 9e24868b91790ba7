// The style's values kept in its dimension info linkage, one row each: decoded from a linkage
// built here byte by byte, untouched styles written back byte for byte, set and read back through
// the style, through the linkage and after a write, the default making no linkage, the write check.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "database/database.h"
#include "dimensions/dim_style.h"
#include "elements/element_record.h"
#include "models/model_classes.h"
#include "testing/dgn_test_host.h"

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);
using dgn::testing::errorCode;
using Bytes = std::vector<OdUInt8>;
using Record = OdDgDimStyleTableRecord;

void putLe(Bytes& out, OdUInt64 v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<OdUInt8>(v >> (8 * i)));
}
void putReal(Bytes& out, double v) {
    OdUInt64 bits;
    std::memcpy(&bits, &v, 8);
    putLe(out, bits, 8);
}

// Option word 3: code 1 in bits 0-2, switch n in bit 7 + n. Neighbouring switches differ, so a
// switch read one bit off reads wrong; switch 4 is on (its negated accessor reads false).
constexpr OdUInt32 kSwitchesOn[] = {1, 3, 4, 6, 8, 10, 12, 14};
OdUInt32 optionWord3() {
    OdUInt32 w = 5;
    for (OdUInt32 n : kSwitchesOn) w |= 1u << (7 + n);
    return w;
}

// A stored info linkage (22238, kind 6) with every field the style reads, each a value of its
// own, fields in presence bit order, then padding to whole 8-byte steps.
Bytes fullInfoLinkage() {
    Bytes f;
    putLe(f, 3, 2);       // 0: text mode
    putLe(f, 0x1234, 2);  // 1: code 2
    putReal(f, 0.25);     // 2-4: optional reals
    putReal(f, -0.5);
    putReal(f, 0.75);
    putReal(f, 1.5);  // 6-8: factors 1-3
    putReal(f, 2.5);
    putReal(f, 3.5);
    putReal(f, 17.0);                   // 9: optional whole number 1
    putLe(f, 3u | 0x8u | 1u << 19, 4);  // 10: option word 2 (count 1 = 3, count 2 = 1, 2.19)
    putReal(f, 4.5);                    // 13: distance 2
    putReal(f, 2.5e10);                 // 14: distance 1 (1e10 to a unit without a model)
    putReal(f, 6.5);                    // 16: length 1
    putReal(f, 19.0);                   // 18: optional whole number 2
    putLe(f, optionWord3(), 4);         // 19: option word 3
    OdUInt32 presence = 0;
    for (int bit : {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 13, 14, 16, 18, 19}) presence |= 1u << bit;
    Bytes data;
    putLe(data, 6, 2);
    putLe(data, f.size(), 2);
    putLe(data, 0xCAFEBABE, 4);
    putLe(data, presence, 4);
    data.insert(data.end(), f.begin(), f.end());
    while ((data.size() + 4) % 8) data.push_back(0);
    Bytes out;
    putLe(out, static_cast<OdUInt32>(((data.size() + 2) / 2) | 0x1000) | (22238u << 16), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A type 95 record of kind 5: the header, the block of a new style, the linkages.
Bytes styleRecord(const Bytes& linkages) {
    OdDgDimStyleTableRecordPtr fresh = Record::createObject();
    Bytes out(36, 0);
    out.insert(out.end(), fresh->style()->block.begin(), fresh->style()->block.end());
    const std::size_t linkageStart = out.size();
    out.insert(out.end(), linkages.begin(), linkages.end());
    const auto put = [&](std::size_t at, OdUInt64 v, int n) {
        for (int i = 0; i < n; ++i) out[at + i] = static_cast<OdUInt8>(v >> (8 * i));
    };
    put(4, 95, 2);
    put(6, 0x4400, 2);
    put(8, (out.size() - 4) / 2, 4);
    put(12, (linkageStart - 4) / 2, 4);
    put(16, 5, 4);
    put(20, 0x321, 8);
    return out;
}

Bytes written(const OdDgElement* e) {
    const OdBinaryData b = dgn::writeElementRecord(e);
    return Bytes(b.getPtr(), b.getPtr() + b.size());
}

OdDgDimStyleTableRecordPtr read(const Bytes& record) {
    OdDgDimStyleTableRecordPtr style = Record::createObject();
    dgn::readElementRecord(style.get(), record.data(), record.size());
    return style;
}

// Every kind of value as a double, so that one table holds them all.
struct Row {
    const char* name;
    std::function<double(const Record&)> get;
    std::function<void(Record&, double)> set;
    double fallback;  // without a linkage
    double stored;    // read from fullInfoLinkage()
    double value;     // set on a new style: no default
    // The value as the linkage keeps it, and the field whose presence goes with it.
    std::function<double(const OdDgDimensionInfoLinkage&)> kept;
    double keptValue;
    int presenceBit;
    // Setting the default again clears that presence.
    bool defaultClears;
};

#define REAL(N) [](const Record& r) { return r.get##N(); }, [](Record& r, double v) { r.set##N(v); }
#define WHOLE(N) \
    [](const Record& r) { return double(r.get##N()); }, [](Record& r, double v) { r.set##N(static_cast<OdUInt32>(v)); }
#define SWITCH(N) [](const Record& r) { return double(r.get##N()); }, [](Record& r, double v) { r.set##N(v != 0); }
#define FIELD(B) [](const OdDgDimensionInfoLinkage& l) { return l.getValueField(B); }
#define OPTION(W, B) [](const OdDgDimensionInfoLinkage& l) { return double(l.getSingleOption(W, B)); }

bool switchOn(int n) {
    for (OdUInt32 m : kSwitchesOn)
        if (static_cast<int>(m) == n) return true;
    return false;
}

std::vector<Row> rows() {
    std::vector<Row> out = {
        {"InfoFactor2", REAL(InfoFactor2), 1.0, 2.5, 0.4, FIELD(7), 0.4, 7, true},
        {"InfoOptionalInt1", WHOLE(InfoOptionalInt1), 0, 17, 70000, FIELD(9), 70000, 9, true},
        {"InfoOptionalInt2", WHOLE(InfoOptionalInt2), 0, 19, 4, FIELD(18), 4, 18, true},
        {"InfoFactor3", REAL(InfoFactor3), 1.0, 3.5, 7.0, FIELD(8), 7.0, 8, true},
        {"InfoDistance1: 1e10 to a unit without a model", REAL(InfoDistance1), 0, 2.5, 0.125, FIELD(14), 0.125e10, 14,
         true},
        {"InfoDistance2: kept as given", REAL(InfoDistance2), 0, 4.5, -8.0, FIELD(13), -8.0, 13, true},
        {"InfoFlag4Inverted: the switch negated", SWITCH(InfoFlag4Inverted), 1, 0, 0, OPTION(3, 11), 1, 19, true},
        {"InfoCode2", WHOLE(InfoCode2), 0, 0x1234, 5,
         [](const OdDgDimensionInfoLinkage& l) { return double(l.getWordField(1)); }, 5, 1, false},
        {"InfoCode1", WHOLE(InfoCode1), 0, 5, 5,
         [](const OdDgDimensionInfoLinkage& l) { return double(l.getOptionWord(3) & 7); }, 5, 19, false},
        {"InfoOptional1", REAL(InfoOptional1), 0, 0.25, 2.0, FIELD(2), 2.0, 2, true},
        {"InfoOptional2", REAL(InfoOptional2), 0, -0.5, -3.0, FIELD(3), -3.0, 3, true},
        {"InfoOptional3: switches option 1.0 with it", REAL(InfoOptional3), 0, 0.75, 9.0, OPTION(1, 0), 1, 4, true},
        {"InfoFactor1", REAL(InfoFactor1), 1.0, 1.5, 0.5, FIELD(6), 0.5, 6, true},
        {"InfoCount1: a choice of option word 2", WHOLE(InfoCount1), 1, 3, 4,
         [](const OdDgDimensionInfoLinkage& l) { return double(l.getOptionWord(2) & 7); }, 4, 10, true},
        {"InfoCount2: a choice of option word 2", WHOLE(InfoCount2), 0, 1, 2,
         [](const OdDgDimensionInfoLinkage& l) { return double(l.getOptionWord(2) & 0x18); }, 0x10, 10, true},
        {"InfoLength1", REAL(InfoLength1), 0, 6.5, 0.001, FIELD(16), 0.001, 16, true},
    };
    // The switches, each its own bit of option word 3.
#define SWITCH_ROW(N) \
    out.push_back({"InfoFlag" #N, SWITCH(InfoFlag##N), 0, double(switchOn(N)), 1, OPTION(3, 7 + N), 1, 19, true});
    DGN_DIM_STYLE_INFO_SWITCHES(SWITCH_ROW)
#undef SWITCH_ROW
    return out;
}

TEST(DimStyleInfoAccessors, EachValueStoredReadAndKeptInItsField) {
    const Bytes stored = styleRecord(fullInfoLinkage());
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // Read from the stored linkage; reading leaves the record as it came.
        OdDgDimStyleTableRecordPtr old = read(stored);
        EXPECT_EQ(row.get(*old), row.stored);
        EXPECT_EQ(written(old.get()), stored);

        // A new style: the default, and setting the default makes no linkage.
        OdDgDimStyleTableRecordPtr style = Record::createObject();
        EXPECT_EQ(row.get(*style), row.fallback);
        row.set(*style, row.fallback);
        EXPECT_FALSE(style->style()->hasDimInfoLinkage());

        // Any other value makes it and is kept in its field with its presence.
        row.set(*style, row.value);
        EXPECT_EQ(row.get(*style), row.value);
        OdDgDimensionInfoLinkagePtr copy = style->style()->getDimInfoLinkage(false);
        ASSERT_TRUE(copy);
        EXPECT_DOUBLE_EQ(row.kept(*copy), row.keptValue);
        EXPECT_TRUE(copy->hasField(row.presenceBit));
        OdDgDimStyleTableRecordPtr back = read(written(style.get()));
        EXPECT_EQ(row.get(*back), row.value);

        // The default again reads as the default; the value's presence goes where it has one.
        row.set(*back, row.fallback);
        EXPECT_EQ(row.get(*back), row.fallback);
        copy = back->style()->getDimInfoLinkage(false);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->hasField(row.presenceBit), !row.defaultClears);
    }
}

TEST(DimStyleInfoAccessors, WriteCheckAndRefusedValuesChangeNothing) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimStyleTableRecordPtr style = read(styleRecord(fullInfoLinkage()));
    style->setName(OdString(u"kept"));
    design.db->getDimStyleTable(OdDg::kForWrite)->add(style.get());
    const OdDgElementId id = style->elementId();
    const Bytes before = written(style.get());
    style = OdDgDimStyleTableRecordPtr();

    OdDgDimStyleTableRecordPtr forRead = Record::cast(id.openElement(OdDg::kForRead).get());
    ASSERT_FALSE(forRead.isNull());
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(errorCode([&] { row.set(*forRead, row.value); }), eNotOpenForWrite);
    }
    EXPECT_EQ(written(forRead.get()), before);
    forRead = OdDgDimStyleTableRecordPtr();

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        std::function<void(Record&)> set;
    } refused[] = {
        {"a factor near 0", [](Record& r) { r.setInfoFactor1(1e-11); }},
        {"a factor of 0", [](Record& r) { r.setInfoFactor2(0.0); }},
        {"a factor not finite", [&](Record& r) { r.setInfoFactor3(nan); }},
        {"a negative first optional real", [](Record& r) { r.setInfoOptional1(-1.0); }},
        {"a length not finite", [](Record& r) { r.setInfoLength1(std::numeric_limits<double>::infinity()); }},
        {"a distance not finite", [&](Record& r) { r.setInfoDistance1(nan); }},
        {"code 1 past 3 bits", [](Record& r) { r.setInfoCode1(8); }},
        {"code 2 past 16 bits", [](Record& r) { r.setInfoCode2(0x10000); }},
        {"count 1 past its choices", [](Record& r) { r.setInfoCount1(5); }},
        {"count 2 past its choices", [](Record& r) { r.setInfoCount2(3); }},
    };
    OdDgDimStyleTableRecordPtr forWrite = Record::cast(id.openElement(OdDg::kForWrite).get());
    ASSERT_FALSE(forWrite.isNull());
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        r.set(*forWrite);
        EXPECT_EQ(written(forWrite.get()), before);
    }
    // Nor does a refused value make a linkage on a style without one.
    OdDgDimStyleTableRecordPtr fresh = Record::createObject();
    for (const auto& r : refused) r.set(*fresh);
    EXPECT_FALSE(fresh->style()->hasDimInfoLinkage());
}

TEST(DimStyleInfoAccessors, DistanceOneThroughTheModelsWorkingUnits) {
    dgn::testing::MemoryDesign design(false);
    // Master units: 1000 UORs to a storage unit.
    ASSERT_EQ(design.model->setStorageUnit(design.model->getStorageUnit(), 1000.0), eOk);
    ASSERT_EQ(design.model->setWorkingUnitLevel(3), eOk);
    const double factor = design.model->convertUorsToWorkingUnits(1.0);
    ASSERT_NE(factor, 1.0);  // else a model's conversion and none would look the same
    const struct {
        const char* what;
        OdDbStub* reference;
        double kept;
    } cases[] = {
        {"a model: its working units", design.model->elementId().stub(), 2.0 * factor},
        {"no model: kept as given", design.db->getDimStyleTable(OdDg::kForRead)->elementId().stub(), 2.0},
        {"none: 1e10 to a unit", nullptr, 2.0e10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgDimStyleTableRecordPtr style = Record::createObject();
        style->style()->modelId = c.reference;
        style->setInfoDistance1(2.0);
        EXPECT_DOUBLE_EQ(style->getInfoDistance1(), 2.0);
        OdDgDimensionInfoLinkagePtr copy = style->style()->getDimInfoLinkage(false);
        ASSERT_TRUE(copy);
        EXPECT_DOUBLE_EQ(copy->getValueField(14), c.kept);
    }
}

TEST(DimStyleInfoAccessors, TextModeBReadsOnlyTheLinkagesModes) {
    const struct { OdUInt32 inLinkage, mode; } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {7, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inLinkage);
        OdDgDimStyleTableRecordPtr style = Record::createObject();
        OdDgDimensionInfoLinkagePtr info = style->style()->getDimInfoLinkage(true);
        info->setWordField(0, c.inLinkage);
        style->style()->setDimInfoLinkage(info.get());
        EXPECT_EQ(style->getTextModeB(), c.mode);
    }
}

}  // namespace
