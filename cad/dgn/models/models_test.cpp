// A model on its own: storage names, units and working units, the sheet definition and its
// linkages, and the model header stream in memory.

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "models/model.h"
#include "platform/common/byte_order.h"

namespace dgn {
namespace {

std::string text(const OdString& s) { return s.toUtf8(); }

TEST(ModelStorageName, FormatsAndParsesNames) {
    CDGModel m;
    m.setModelNumber(26);
    EXPECT_EQ(text(m.getStorageName()), "#00001a");
    m.setModelNumber(0x1234567);
    EXPECT_EQ(text(m.getStorageName()), "#1234567");

    struct Case {
        const char* name;
        OdUInt32 number;  // the number after parsing, starting from 99
    } cases[] = {
        {"#00001a", 26}, {"#00001A", 26}, {"#1a", 99}, {"000001a", 99}, {"#0000zz", 0}, {"", 99}, {"#00001a0", 99},
    };
    for (const Case& c : cases) {
        m.setModelNumber(99);
        m.setNumberFromStorageName(OdString::fromUtf8(c.name));
        EXPECT_EQ(m.getModelNumber(), c.number) << c.name;
    }
}

TEST(ModelUnits, NewModelFactorsAndLevels) {
    CDGModel m;
    EXPECT_TRUE(m.isThreeDimensional());
    EXPECT_EQ(m.getModelType(), 0);
    EXPECT_EQ(text(m.getMasterUnit().name), "m");
    EXPECT_EQ(text(m.getSubUnit().name), "mm");
    EXPECT_EQ(m.getUorsPerStorageUnit(), 10000.0);
    struct Case {
        int from, to;
        double factor;
    } cases[] = {
        {0, 1, 1e-4},   {0, 2, 1e-4}, {0, 3, 1e-4}, {0, 4, 0.1}, {4, 0, 10.0}, {2, 4, 1000.0},
        {3, 4, 1000.0}, {1, 0, 1e4},  {2, 2, 1.0},  {0, 7, 1.0}, {-1, 2, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(m.getConversionFactor(c.from, c.to), c.factor, c.factor * 1e-12) << c.from << "->" << c.to;
    EXPECT_EQ(m.getWorkingUnitFactor(), 1.0);

    // Level 0 -> 3 -> 0 rescales the model's lengths there and back.
    m.setOriginPoint(OdGePoint3d(10000.0, -20000.0, 30000.0));
    m.sheet().setSheetWidth(50000.0);
    EXPECT_EQ(m.setWorkingUnitLevel(3), eOk);
    EXPECT_NEAR(m.getOriginPoint().x, 1.0, 1e-12);
    EXPECT_NEAR(m.getOriginPoint().y, -2.0, 1e-12);
    EXPECT_NEAR(m.sheet().getSheetWidth(), 5.0, 1e-12);
    EXPECT_NEAR(m.getWorkingUnitFactor(), 10000.0, 1e-9);
    EXPECT_EQ(m.setWorkingUnitLevel(3), eOk);  // the same level: nothing
    EXPECT_NEAR(m.getOriginPoint().x, 1.0, 1e-12);
    EXPECT_EQ(m.setWorkingUnitLevel(0), eOk);
    EXPECT_NEAR(m.getOriginPoint().z, 30000.0, 1e-8);
    EXPECT_NEAR(m.sheet().getSheetWidth(), 50000.0, 1e-8);
}

// A model's own lengths go to UORs and back to working units as they were, bit for bit, even
// where the products of the two factors move them (values the loop finds, so the check shows
// the drift it guards against); one changed between the two keeps its new value.
TEST(ModelUnits, OwnLengthsComeBackBitForBitFromAChangeOfUnits) {
    CDGModel m;
    UnitDefinition ft;
    ft.numerator = 0.3048;
    ft.denominator = 1.0;
    ft.name = u"ft";
    ASSERT_EQ(m.setMasterUnit(ft), eOk);
    const double toWorking = m.getConversionFactor(0, 3), toUors = m.getConversionFactor(3, 0);
    std::vector<double> moved;
    for (double v = 1.0; moved.size() < 14 && v < 1e6; v += 1.3) {
        const double w = v * toWorking;
        if (w * toUors != v) moved.push_back(v);
    }
    ASSERT_EQ(moved.size(), 14u);
    const auto bits = [](double v) {
        OdUInt64 b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    const auto lengths = [&] {
        const OdGePoint3d o = m.getOriginPoint(), s = m.getSecondPoint();
        std::vector<OdUInt64> v{bits(o.x), bits(o.y), bits(o.z), bits(s.x), bits(s.y), bits(s.z)};
        for (double l : m.sheet().lengths()) v.push_back(bits(l));
        return v;
    };
    m.setOriginPoint(OdGePoint3d(moved[0], moved[1], moved[2]));
    m.setSecondPoint(OdGePoint3d(moved[3], moved[4], moved[5]));
    m.sheet().setLengths({moved[6], moved[7], moved[8], moved[9], moved[10], moved[11], moved[12], moved[13]});
    const std::vector<OdUInt64> stored = lengths();

    ASSERT_EQ(m.setWorkingUnitLevel(3), eOk);
    const std::vector<OdUInt64> working = lengths();
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(m.setWorkingUnitLevel(0), eOk);
        EXPECT_EQ(lengths(), stored) << "round " << round;
        ASSERT_EQ(m.setWorkingUnitLevel(3), eOk);
        EXPECT_EQ(lengths(), working) << "round " << round;
    }

    // A change in working units between the two is scaled, the others still come back.
    const double x = m.getOriginPoint().x * 2;
    m.setOriginPoint(OdGePoint3d(x, m.getOriginPoint().y, m.getOriginPoint().z));
    ASSERT_EQ(m.setWorkingUnitLevel(0), eOk);
    EXPECT_EQ(m.getOriginPoint().x, x * toUors);
    EXPECT_EQ(bits(m.getSecondPoint().y), stored[4]);
    EXPECT_EQ(bits(m.sheet().lengths()[2]), stored[8]);
}

TEST(ModelUnits, SettersRefuseZeroAndEmpty) {
    CDGModel m;
    UnitDefinition inch;
    getUnitDefinitionByIndex(13, inch);
    EXPECT_EQ(text(inch.name), "in");
    EXPECT_NEAR(inch.numerator / inch.denominator, 39.37007874, 1e-8);
    UnitDefinition keep = inch;
    getUnitDefinitionByIndex(99, keep);
    EXPECT_EQ(text(keep.name), "in");

    UnitDefinition bad = inch;
    bad.name.empty();
    EXPECT_EQ(m.setMasterUnit(bad), eInvalidInput);
    bad = inch;
    bad.denominator = 0;
    EXPECT_EQ(m.setSubUnit(bad), eInvalidInput);
    EXPECT_EQ(m.setStorageUnit(inch, 0.0), eInvalidInput);
    EXPECT_EQ(text(m.getMasterUnit().name), "m");
    EXPECT_EQ(m.getUorsPerStorageUnit(), 10000.0);

    // At master-unit level a new master unit keeps the model's lengths in metres.
    m.setOriginPoint(OdGePoint3d(25400.0, 0, 0));  // 2.54 m in UORs
    m.setWorkingUnitLevel(3);
    EXPECT_EQ(m.setMasterUnit(inch), eOk);
    EXPECT_NEAR(m.getOriginPoint().x, 100.0, 1e-9);
    EXPECT_EQ(text(m.getMasterUnit().name), "in");
}

TEST(ModelUnits, StorageUnitAtMetreLevelAndNegativeValues) {
    CDGModel m;
    m.setOriginPoint(OdGePoint3d(5.0, 0, 0));
    m.setWorkingUnitLevel(2);
    UnitDefinition ft;
    getUnitDefinitionByIndex(12, ft);
    EXPECT_EQ(m.setStorageUnit(ft, 1200.0), eOk);
    EXPECT_EQ(m.getWorkingUnitLevel(), 2);
    EXPECT_NEAR(m.getOriginPoint().x, 5.0e-4, 1e-15);  // scaled once, by the level change alone
    EXPECT_EQ(m.getUorsPerStorageUnit(), 1200.0);
    UnitDefinition negative = ft;
    negative.denominator = -1.0;
    EXPECT_EQ(m.setStorageUnit(negative, 10.0), eInvalidInput);
    EXPECT_EQ(m.getStorageUnit().denominator, 3048.0);
    EXPECT_EQ(m.getUorsPerStorageUnit(), 1200.0);
}

TEST(ModelBackground, OwnColourOnlyWithItsFlag) {
    CDGModel m;
    m.setBackgroundColor(10 + 20 * 256 + 30 * 65536);
    EXPECT_EQ(m.getBackgroundColor(0x00FFFFFF), 0x00FFFFFFu);
    m.setModelFlags(m.modelFlags() | 0x10);
    EXPECT_EQ(m.getBackgroundColor(0x00FFFFFF), 10u + 20u * 256u + 30u * 65536u);
    const OdBinaryData bytes = m.writeModel(1);
    CDGModel r;
    ASSERT_EQ(r.readModelFromChunk(bytes.getPtr(), bytes.size()), eOk);
    EXPECT_EQ(r.getBackgroundColor(0), 10u + 20u * 256u + 30u * 65536u);
}

TEST(SheetDefinition, CornersAtScaleOneAndTwo) {
    SheetDefinition s;
    EXPECT_EQ(s.getSheetWidth(), 297.0);
    EXPECT_EQ(s.getSheetHeight(), 210.0);
    EXPECT_EQ(text(s.getPaperUnit().name), "mm");
    s.setSheetOrigin(OdGePoint2d(10, 20));
    s.setSheetWidth(100);
    s.setSheetHeight(50);
    s.setLeftMargin(5);
    s.setRightMargin(5);
    s.setTopMargin(2);
    s.setBottomMargin(3);
    struct Case {
        double scale;
        double sheet[4][2];
        double printable[4][2];
    } cases[] = {
        {1, {{5, 17}, {115, 17}, {115, 72}, {5, 72}}, {{10, 20}, {110, 20}, {110, 70}, {10, 70}}},
        {2, {{0, 14}, {220, 14}, {220, 124}, {0, 124}}, {{10, 20}, {210, 20}, {210, 120}, {10, 120}}},
    };
    for (const Case& c : cases) {
        s.setAnnotationScale(c.scale);
        const auto corners = s.getSheetCorners();
        const auto inner = s.getPrintableAreaCorners(corners);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(corners[i].x, c.sheet[i][0], 1e-9) << c.scale << " corner " << i;
            EXPECT_NEAR(corners[i].y, c.sheet[i][1], 1e-9) << c.scale << " corner " << i;
            EXPECT_NEAR(inner[i].x, c.printable[i][0], 1e-9) << c.scale << " printable " << i;
            EXPECT_NEAR(inner[i].y, c.printable[i][1], 1e-9) << c.scale << " printable " << i;
        }
    }
    s.setAnnotationScale(0);
    EXPECT_EQ(s.getAnnotationScale(), 2.0);
}

TEST(SheetDefinition, StandardPaperSizesAndRanges) {
    SheetDefinition s;
    s.setStandardPaperSize(9);
    EXPECT_EQ(text(s.getPaperName()), "ANSI E)");
    EXPECT_EQ(s.getSheetWidth(), 1.1176);
    EXPECT_EQ(s.getSheetHeight(), 0.8636);
    EXPECT_EQ(s.getLeftMargin(), 0.0);
    EXPECT_TRUE(s.propertiesSet);
    s.setStandardPaperSize(22);
    EXPECT_EQ(text(s.getPaperName()), "ANSI E)");
    EXPECT_EQ(s.getSheetWidth(), 1.1176);
    s.setStandardPaperSize(2);
    EXPECT_EQ(s.getTopMargin(), 0.00635);
    s.setStandardPaperSize(0);
    EXPECT_EQ(text(s.getPaperName()), "CUSTOM");
    EXPECT_EQ(s.getSheetWidth(), 0.2794);

    s.setSheetWidth(0);
    s.setLeftMargin(-1);
    EXPECT_EQ(s.getSheetWidth(), 0.2794);
    EXPECT_EQ(s.getLeftMargin(), 0.00635);
    s.setMarginsShown(true);
    EXPECT_TRUE(s.showsSheetMargins());
    for (auto set : {&SheetDefinition::setLeftMargin, &SheetDefinition::setRightMargin, &SheetDefinition::setTopMargin,
                     &SheetDefinition::setBottomMargin})
        (s.*set)(0);
    EXPECT_FALSE(s.showsSheetMargins());
}

// A model's header stream after a write, with the time stamps pinned.
OdBinaryData written(CDGModel& m, double when = 1.5e12) {
    m.setClock([when] { return when; });
    return m.writeModel(0);
}

constexpr OdUInt32 kRecord = 4096;  // the model header record in the stream

// The header of a new model with its linkages cut off: what a file with no linkages stores.
std::vector<OdUInt8> bareHeader() {
    CDGModel m;
    const OdBinaryData full = written(m);
    std::vector<OdUInt8> b(full.getPtr(), full.getPtr() + CDGModel::kModelDataSize);
    store_le32(b.data() + kRecord + 8, 248);
    return b;
}

TEST(ModelHeaderStream, NoLinkagesIs4596BytesAndReencodesExactly) {
    std::vector<OdUInt8> bytes = bareHeader();
    bytes[4 + 17] = 0x5A;                                 // raw settings travel unchanged
    store_le32(bytes.data() + kRecord + 52, 0xDEADBEEF);  // so do the items nobody interprets
    CDGModel m;
    ASSERT_EQ(m.readModelFromChunk(bytes.data(), bytes.size()), eOk);
    EXPECT_TRUE(m.linkages().empty());
    const OdBinaryData again = written(m);
    ASSERT_EQ(again.size(), CDGModel::kModelDataSize);
    EXPECT_EQ(load_le32(again.getPtr() + kRecord + 8), 248u);
    EXPECT_EQ(load_le32(again.getPtr() + kRecord + 12), 248u);
    EXPECT_EQ(std::memcmp(again.getPtr(), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(load_le32(again.getPtr()), 1u);  // format word 0 stores 1
}

TEST(ModelHeaderStream, FieldsAndLinkagesComeBack) {
    CDGModel m;
    m.setName(OdString::fromUtf8("Plan"));
    m.setDescription(OdString::fromUtf8("Ground floor"));
    m.setModelType(1);
    m.setThreeDimensional(false);
    m.setOriginPoint(OdGePoint3d(1.5, 2.5, 0));
    UnitDefinition ft;
    getUnitDefinitionByIndex(12, ft);
    ASSERT_EQ(m.setMasterUnit(ft), eOk);
    m.sheet().setStandardPaperSize(21);
    m.sheet().setSheetOrigin(OdGePoint2d(3, 4));
    m.sheet().setBorderShown(true);
    m.sheet().setAnnotationScale(2.0);
    m.sheet().setSheetNumber(7);
    const OdBinaryData bytes = written(m);
    const OdUInt32 l = bytes.size() - CDGModel::kModelDataSize;
    EXPECT_EQ(load_le32(bytes.getPtr() + kRecord + 8), (l + 500) / 2 - 2);

    CDGModel r;
    ASSERT_EQ(r.readModelFromChunk(bytes.getPtr(), bytes.size()), eOk);
    EXPECT_EQ(text(r.getName()), "Plan");
    EXPECT_EQ(text(r.getDescription()), "Ground floor");
    EXPECT_TRUE(r.isSheet());
    EXPECT_FALSE(r.isThreeDimensional());
    EXPECT_EQ(text(r.getMasterUnit().name), "ft");
    EXPECT_EQ(r.getMasterUnit().system, 1);
    EXPECT_NEAR(r.getMasterUnit().denominator, 3048.0, 0);
    EXPECT_EQ(text(r.getSubUnit().name), "mm");
    EXPECT_EQ(r.getOriginPoint().y, 2.5);
    const SheetDefinition& s = r.sheet();
    EXPECT_EQ(text(s.getPaperName()), "ISO A4");
    EXPECT_EQ(s.getSheetWidth(), 0.297);
    EXPECT_EQ(s.getSheetOrigin().y, 4.0);
    EXPECT_TRUE(s.isBorderShown());
    EXPECT_EQ(s.getAnnotationScale(), 2.0);
    EXPECT_EQ(s.getSheetNumber(), 7);
    EXPECT_FALSE(s.propertiesSet || s.annotationScaleSet || s.sheetNumberSet);
    EXPECT_EQ(r.savedElementHandle, m.savedElementHandle);

    // A design model writes no sheet linkages and no paper name.
    CDGModel d;
    d.sheet().setStandardPaperSize(21);
    written(d);
    EXPECT_EQ(d.linkages().equalRange(kSheetModelLinkageId).first,
              d.linkages().equalRange(kSheetModelLinkageId).second);
    EXPECT_TRUE(d.getStringLinkage(53).isEmpty());
}

TEST(ModelHeaderStream, SheetLinkageKeepsValuesItCannotCarry) {
    SheetDefinition s;
    s.setSheetWidth(0.5);
    s.setSheetHeight(0.25);
    s.setTopMargin(0.01);
    OdBinaryData block = s.sheetModelLinkage();
    ASSERT_EQ(block.size(), 320u);
    OdUInt8* p = block.asArrayPtr();
    std::memset(p + 36, 0, 16);  // width and height 0
    const double negative = -1.0;
    std::memcpy(p + 276, &negative, 8);  // a negative top margin
    SheetDefinition t;
    t.setSheetWidth(9);
    t.setSheetHeight(8);
    t.setTopMargin(7);
    t.readSheetModelLinkage(p, block.size());
    EXPECT_EQ(t.getSheetWidth(), 9.0);
    EXPECT_EQ(t.getSheetHeight(), 8.0);
    EXPECT_EQ(t.getTopMargin(), 7.0);
    // Too short for the placement fields: nothing but the unit changes.
    t.readSheetModelLinkage(p, 40);
    EXPECT_EQ(t.getSheetWidth(), 9.0);
}

TEST(ModelHeaderStream, HostileHeaders) {
    std::vector<OdUInt8> bytes = bareHeader();
    CDGModel m;
    m.setName(OdString::fromUtf8("kept"));
    EXPECT_EQ(m.readModelFromChunk(nullptr, 10), eInvalidInput);
    EXPECT_EQ(m.readModelFromChunk(bytes.data(), bytes.size() - 1), eEndOfFile);
    EXPECT_EQ(text(m.getName()), "kept");

    // Unit factors of 0 and NaN count as 1; 1e308 is taken as it is, and no factor divides by 0.
    struct Case {
        double value;
        double read;
    } cases[] = {{0.0, 1.0}, {std::numeric_limits<double>::quiet_NaN(), 1.0}, {1e308, 1e308}};
    const OdUInt32 factors[] = {84, 92, 100, 108, 228, 236, 244};
    for (const Case& c : cases) {
        for (OdUInt32 at : factors) std::memcpy(bytes.data() + kRecord + at, &c.value, 8);
        CDGModel h;
        ASSERT_EQ(h.readModelFromChunk(bytes.data(), bytes.size()), eOk);
        EXPECT_EQ(h.getMasterUnit().numerator, c.read);
        EXPECT_EQ(h.getSubUnit().denominator, c.read);
        EXPECT_EQ(h.getStorageUnit().denominator, c.read);
        EXPECT_EQ(h.getUorsPerStorageUnit(), c.read);
        for (int from = 0; from < 5; ++from)
            for (int to = 0; to < 5; ++to) EXPECT_FALSE(std::isnan(h.getConversionFactor(from, to))) << c.value;
    }

    // Linkage framing past the block, or backwards: no linkages, no read outside.
    for (OdUInt32 index : {0xFFFFFFFFu, 300u, 0u}) {
        store_le32(bytes.data() + kRecord + 12, index);
        store_le32(bytes.data() + kRecord + 8, index == 0 ? 0xFFFFFFF0u : 10u);
        CDGModel h;
        EXPECT_EQ(h.readModelFromChunk(bytes.data(), bytes.size()), eOk);
    }
}

TEST(ModelHeaderStream, OddLinkageRunKeepsItsLastByte) {
    // A linkage that runs to the end of its area (exponent form, count 0), 5 bytes long, framed
    // by more words than the stream holds.
    std::vector<OdUInt8> bytes = bareHeader();
    store_le32(bytes.data() + kRecord + 8, 251);
    for (OdUInt8 b : {0x00, 0x50, 0x34, 0x12, 0xAB}) bytes.push_back(b);
    CDGModel m;
    ASSERT_EQ(m.readModelFromChunk(bytes.data(), bytes.size()), eOk);
    const OdBinaryData first = written(m);
    ASSERT_EQ(first.size() % 2, 0u);
    CDGModel again;
    ASSERT_EQ(again.readModelFromChunk(first.getPtr(), first.size()), eOk);
    const OdBinaryData second = written(again);
    ASSERT_EQ(second.size(), first.size());
    EXPECT_EQ(std::memcmp(second.getPtr(), first.getPtr(), first.size()), 0);
    const auto [a, b] = again.linkages().equalRange(0x1234);
    ASSERT_EQ(b - a, 1u);
    EXPECT_EQ(again.linkages().entries()[a].bytes[4], 0xAB);
}

TEST(ModelHeaderStream, EmptyTextsLoseNothingAndSettle) {
    // Two name linkages whose 8-bit texts are empty, then two empty master unit names.
    std::vector<OdUInt8> bytes = bareHeader();
    const OdUInt8 emptyName[] = {0x0b, 0x10, 0xd2, 0x56, 1, 0, 0, 0, 10, 0, 0, 0};
    const OdUInt8 emptyMaster[] = {0x0b, 0x10, 0xd2, 0x56, 19, 0, 0, 0, 10, 0, 0, 0};
    for (const OdUInt8* block : {emptyName, emptyName, emptyMaster, emptyMaster}) {
        bytes.insert(bytes.end(), block, block + 12);
        bytes.insert(bytes.end(), 12, 0);
    }
    store_le32(bytes.data() + kRecord + 8, (4 * 24 + 500) / 2 - 2);
    CDGModel m;
    ASSERT_EQ(m.readModelFromChunk(bytes.data(), bytes.size()), eOk);
    EXPECT_EQ(m.linkages().size(), 4u);  // an empty name read does not remove the stored ones
    const OdBinaryData first = written(m);
    CDGModel again;
    ASSERT_EQ(again.readModelFromChunk(first.getPtr(), first.size()), eOk);
    const OdBinaryData second = written(again);
    ASSERT_EQ(second.size(), first.size());
    EXPECT_EQ(std::memcmp(second.getPtr(), first.getPtr(), first.size()), 0);
}

// A string linkage in its wide form: header word, string id, byte count, the wide-text mark and
// the text, zero padded to whole words.
std::vector<OdUInt8> wideStringLinkage(OdUInt32 stringId, const char* text) {
    const OdUInt32 units = static_cast<OdUInt32>(std::strlen(text));
    const OdUInt32 size = (14 + 2 * units + 1) / 2 * 2;
    std::vector<OdUInt8> b(size, 0);
    store_le32(b.data(), 0x56D21000u | (size / 2 - 1));
    store_le32(b.data() + 4, stringId);
    store_le32(b.data() + 8, 2 * units + 2);
    b[12] = 0xFF;
    b[13] = 0xFD;
    for (OdUInt32 i = 0; i < units; ++i) b[14 + 2 * i] = static_cast<OdUInt8>(text[i]);
    return b;
}

// A run whose last linkage takes the rest of the area (exponent form, count 0) under an id below
// the string linkages', after a few other linkages and the names: wherever the look-up lands, the
// sub-unit name is read, the first save holds one linkage of each name, and a second save is the
// first.
TEST(ModelHeaderStream, LinkageThatTakesTheRestLeavesTheNamesFoundAndSettles) {
    const std::vector<OdUInt8> rest = {0x00, 0x50, 0x34, 0x12, 0xAB, 0xCD};
    const std::vector<OdUInt8> other = {0, 0, 1, 0, 1, 2, 3, 4};  // not user data: 8 bytes, id 0
    for (int others = 0; others < 6; ++others) {
        for (int names = 0; names < 3; ++names) {
            std::vector<OdUInt8> bytes = bareHeader();
            const auto add = [&bytes](const std::vector<OdUInt8>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); };
            for (int i = 0; i < others; ++i) add(other);
            if (names == 2) add(wideStringLinkage(1, "Plan"));
            if (names >= 1) add(wideStringLinkage(19, ""));
            add(wideStringLinkage(20, "in"));
            add(rest);
            store_le32(bytes.data() + kRecord + 8,
                       static_cast<OdUInt32>(bytes.size() - CDGModel::kModelDataSize + 500) / 2 - 2);
            SCOPED_TRACE(testing::Message() << others << " other linkages, names " << names);
            CDGModel m;
            ASSERT_EQ(m.readModelFromChunk(bytes.data(), bytes.size()), eOk);
            EXPECT_EQ(text(m.getSubUnit().name), "in");
            const OdBinaryData first = written(m);
            CDGModel again;
            ASSERT_EQ(again.readModelFromChunk(first.getPtr(), first.size()), eOk);
            EXPECT_EQ(text(again.getSubUnit().name), "in");
            if (names == 2) {
                EXPECT_EQ(text(again.getName()), "Plan");
            }
            std::size_t subNames = 0;
            for (const LinkageMap::Entry& e : again.linkages().entries())
                subNames += e.key == 22226 && load_le32(e.bytes.getPtr() + 4) == 20;
            EXPECT_EQ(subNames, 1u);
            EXPECT_EQ(again.linkages().entries().back().bytes[4], 0xAB);  // still last
            const OdBinaryData second = written(again);
            EXPECT_TRUE(second.size() == first.size() &&
                        std::memcmp(second.getPtr(), first.getPtr(), first.size()) == 0);
        }
    }
}

TEST(ModelRange, EmptyRangeIsSaturated) {
    CDGModel m;
    const auto empty = m.getRange();
    EXPECT_EQ(empty[0], std::numeric_limits<OdInt64>::max());
    EXPECT_EQ(empty[5], std::numeric_limits<OdInt64>::min());
    // An empty box from the extents (the low corner above the high one) stays saturated.
    m.setRangeFromExtents(OdGePoint3d(1e20, 1e20, 1e20), OdGePoint3d(-1e20, -1e20, -1e20));
    EXPECT_EQ(m.getRange(), empty);
    m.setRangeFromExtents(OdGePoint3d(5, 0, 0), OdGePoint3d(1, 0, 0));
    EXPECT_EQ(m.getRange(), empty);
    m.setRangeFromExtents(OdGePoint3d(-1.5, 0, 0), OdGePoint3d(2, 1e300, 0));
    const auto r = m.getRange();
    EXPECT_EQ(r[0], -1);
    EXPECT_EQ(r[3], 2);
    EXPECT_EQ(r[4], std::numeric_limits<OdInt64>::max());
}

}  // namespace
}  // namespace dgn
