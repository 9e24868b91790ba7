// The design-file header element: its defaults, its record read and written back, the
// properties that do more than copy a field, and the header a new design sets up.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "database/database_impl.h"
#include "database/design_file_header.h"
#include "elements/element_record.h"
#include "platform/common/byte_order.h"
#include "testing/dgn_test_host.h"

namespace {

// The program's DGN environment (one host for the program) is added by its other sources.

OdStaticRxObject<OdDgHostAppServices> gServices;

using dgn::file_header::kRecordSize;

// A type 9 record has no display record: its body starts right after the 36-byte header.
constexpr OdUInt32 kBodyAt = 36;

OdBinaryData recordOf(const OdDgDesignFileHeaderPtr& header) { return dgn::writeElementRecord(header.get()); }

// The record of a new header with its body replaced by `body` (the size words follow the body).
OdBinaryData recordWithBody(const std::vector<OdUInt8>& body) {
    const OdBinaryData fresh = recordOf(OdDgDesignFileHeader::createObject());
    std::vector<OdUInt8> bytes(fresh.getPtr(), fresh.getPtr() + kBodyAt);
    bytes.insert(bytes.end(), body.begin(), body.end());
    const OdUInt32 words = static_cast<OdUInt32>((bytes.size() - 4) / 2);
    store_le32(bytes.data() + 8, words);   // words to follow
    store_le32(bytes.data() + 12, words);  // the attribute index: no linkages
    OdBinaryData out;
    out.resize(static_cast<int>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), out.asArrayPtr());
    return out;
}

OdDgDesignFileHeaderPtr readHeader(const OdBinaryData& record) {
    OdDgDesignFileHeaderPtr header = OdDgDesignFileHeader::createObject();
    dgn::readElementRecord(header.get(), record.getPtr(), record.size());
    return header;
}

double realAt(const OdBinaryData& record, OdUInt32 bodyOffset) {
    const OdUInt64 bits = load_le64(record.getPtr() + kBodyAt + bodyOffset);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

TEST(DesignFileHeader, ANewHeaderHoldsTheDefaults) {
    const OdDgDesignFileHeaderPtr h = OdDgDesignFileHeader::createObject();
    EXPECT_EQ(h->getElementType(), 9u);
    EXPECT_EQ(h->getElementSubType(), 0u);
    struct Case {
        const char* what;
        std::function<double()> get;
        double expected;
    };
    OdGePoint3d p;
    OdGeVector3d v;
    OdDgLightColor c;
    OdDgAngleDms a;
    const Case cases[] = {
        {"setting0", [&] { return h->getSetting0(); }, 8},
        {"setting12", [&] { return h->getSetting12(); }, 70},
        {"setting14", [&] { return h->getSetting14(); }, 1040},
        {"setting16", [&] { return h->getSetting16(); }, 0x30200600},
        {"setting64", [&] { return h->getSetting64(); }, 1},
        {"northAngle", [&] { return h->getNorthAngle(); }, 0},
        {"setting144.y", [&] { return h->getSetting144(p).y; }, -1866},
        {"setting144.z", [&] { return h->getSetting144(p).z; }, -1886},
        {"setting168.x", [&] { return h->getSetting168(p).x; }, 100000},
        {"activeLevelEntryId", [&] { return h->getActiveLevelEntryId(); }, 64},
        {"setting204", [&] { return h->getSetting204(); }, 2},
        {"setting208", [&] { return h->getSetting208(); }, -1},
        {"setting212", [&] { return h->getSetting212(); }, 2048},
        {"lineStyleScale", [&] { return h->getLineStyleScale(); }, 0},
        {"setting508", [&] { return h->getSetting508(); }, 1},
        {"activeModelNumber", [&] { return h->getActiveModelNumber(); }, 0},
        {"setting572", [&] { return h->getSetting572(); }, 2},
        {"setting584", [&] { return h->getSetting584(); }, 256},
        {"setting586", [&] { return h->getSetting586(); }, 1},
        {"setting2768", [&] { return h->getSetting2768(); }, 1},
        {"setting3808", [&] { return h->getSetting3808(); }, 45},
        {"setting3816", [&] { return h->getSetting3816(); }, -45},
        {"setting3832", [&] { return h->getSetting3832(); }, 10000},
        {"setting5024", [&] { return h->getSetting5024(); }, 1000},
        {"setting5032", [&] { return h->getSetting5032(); }, 2000},
        {"setting5080", [&] { return h->getSetting5080(); }, 5},
        {"setting5084", [&] { return h->getSetting5084(); }, 7},
        {"setting5088", [&] { return h->getSetting5088(); }, 90},
        {"setting5120", [&] { return h->getSetting5120(); }, 10},
        {"setting5176", [&] { return h->getSetting5176(); }, 30},
        {"setting5224", [&] { return h->getSetting5224(); }, 90},
        {"setting5232", [&] { return h->getSetting5232(); }, 10000},
        {"setting5240", [&] { return h->getSetting5240(); }, 6},
        {"setting5244", [&] { return h->getSetting5244(); }, 4},
        {"setting5251", [&] { return h->getSetting5251(); }, 3},
        {"setting5252", [&] { return h->getSetting5252(); }, 1},
        {"latitude", [&] { return h->getLatitude(a).degrees * 100 + a.minutes; }, 3956},
        {"longitude", [&] { return h->getLongitude(a).degrees * 100 - a.minutes; }, -7509},
        {"solarTimeWord", [&] { return h->getSolarTimeWord(); }, 0x66000A01},
        {"solarYear", [&] { return h->getSolarYear(); }, 2001},
        {"solar month", [&] { return h->getSolarMonth(); }, 6},
        {"solar hour", [&] { return h->getSolarHour(); }, 10},
        {"solar day", [&] { return h->getSolarDay(); }, 1},
        {"daylight saving", [&] { return h->isDaylightSavingTime(); }, 1},
        {"after noon", [&] { return h->isSolarTimePm(); }, 0},
        {"gmtOffset", [&] { return h->getGmtOffset(); }, -5},
        {"solarDirection.z", [&] { return h->getSolarDirection(v).z; }, 1},
        {"setting5536.z", [&] { return h->getSetting5536(v).z; }, 1},
        {"solarLight", [&] { return h->getSolarLight(c).intensity; }, 1},
        {"ambientLight", [&] { return h->getAmbientLight(c).intensity; }, 0.3},
        {"setting5624", [&] { return h->getSetting5624(c).red; }, 1},
        {"setting5664", [&] { return h->getSetting5664(); }, 0.75},
        {"setting5680", [&] { return h->getSetting5680(c).blue * 10 + h->getSetting5680(c).intensity; }, 10},
        {"setting5704", [&] { return h->getSetting5704(); }, 0.02},
        {"setting5712", [&] { return h->getSetting5712(); }, 0.5},
        {"setting5722", [&] { return h->getSetting5722(); }, 7},
        {"setting5724", [&] { return h->getSetting5724(); }, 2000},
        {"setting5900", [&] { return h->getSetting5900(); }, 5},
        {"ambient light on", [&] { return h->isAmbientLightOn(); }, 1},
        {"solar light on", [&] { return h->isSolarLightOn(); }, 0},
        {"solar shadow", [&] { return h->isSolarShadowOn(); }, 0},
        {"solar direction fixed", [&] { return h->isSolarDirectionFixed(); }, 1},
        {"shadow resolution", [&] { return h->getSolarShadowResolution(); }, 512},
        {"unitsCode", [&] { return h->getUnitsCode(); }, 0},
    };
    for (const Case& k : cases) EXPECT_EQ(k.get(), k.expected) << k.what;
    EXPECT_TRUE(h->getSettingText720().isEmpty());
    EXPECT_TRUE(h->getSettingText6160().isEmpty());

    // The defaults the properties do not reach, as the record holds them.
    const OdBinaryData record = recordOf(h);
    ASSERT_EQ(record.size(), static_cast<int>(kBodyAt + kRecordSize));
    const OdUInt8* body = record.getPtr() + kBodyAt;
    EXPECT_EQ(realAt(record, 24), 1000);
    EXPECT_EQ(realAt(record, 48), 10000);
    EXPECT_EQ(load_le32(body + 312), 3u);  // the active text style starts 3, 0
    EXPECT_EQ(realAt(record, 320), 5000);  // then its reals 5000, 5000, 0, 5000
    EXPECT_EQ(realAt(record, 344), 5000);
    EXPECT_EQ(load_le16(body + 404), 255u);
    EXPECT_EQ(load_le32(body + 468), 2048u);
    EXPECT_EQ(load_le16(body + 582), 5u);
    EXPECT_EQ(realAt(record, 4912), 0);       // the matrix rows start as zeros
    EXPECT_EQ(realAt(record, 5256 + 24), 1);  // (0, 0, 0, 1) three times
    EXPECT_EQ(load_le16(body + 5480), 0x3955u);
    EXPECT_EQ(body[5253], 1);
    EXPECT_EQ(load_le16(body + 5254), 1u);
    EXPECT_EQ(load_le32(body + 9488 + 16), 1u);  // the fifth and tenth words of the last block
    EXPECT_EQ(load_le32(body + 9488 + 36), 1u);
    EXPECT_EQ(load_le32(body + 9488 + 20), 0u);
    EXPECT_EQ(load_le32(body + 9612), 1u);
    for (OdUInt32 i = dgn::file_header::kOpaqueStart; i < dgn::file_header::kOpaqueEnd; ++i) ASSERT_EQ(body[i], 0);
}

TEST(DesignFileHeader, ARecordRoundTripsByteForByte) {
    // Bytes from 0x41 to 0x7E make every 8-byte run a normal real wherever it stands.
    std::mt19937 random(9);
    std::vector<OdUInt8> body(kRecordSize);
    for (OdUInt8& b : body) b = static_cast<OdUInt8>(0x41 + random() % 0x3E);
    const OdBinaryData record = recordWithBody(body);
    EXPECT_EQ(dgn::firstDifference(recordOf(readHeader(record)), record), -1);

    // A body longer than the record keeps what follows it.
    std::vector<OdUInt8> longer = body;
    longer.insert(longer.end(), {1, 2, 3, 4, 5, 6});
    const OdBinaryData longRecord = recordWithBody(longer);
    EXPECT_EQ(dgn::firstDifference(recordOf(readHeader(longRecord)), longRecord), -1);
}

TEST(DesignFileHeader, RealsThatAreNoNumberComeBackAsZeroOutsideTheOpaqueBlock) {
    // Every byte 0xFF: each real reads as not a number and is written back as 0; integers, texts
    // and the opaque block come back as they were.
    const OdBinaryData record = recordWithBody(std::vector<OdUInt8>(kRecordSize, 0xFF));
    const OdBinaryData written = recordOf(readHeader(record));
    ASSERT_EQ(written.size(), record.size());
    const OdUInt8* body = written.getPtr() + kBodyAt;
    struct Field {
        OdUInt32 offset, size;
        bool zeroed;
    };
    const Field fields[] = {
        {0, 24, false},     {24, 32, true},      {104, 8, true},     {192, 4, false},     {220, 4, false},
        {240, 32, true},    {312, 8, false},     {320, 64, true},    {384, 16, true},     {400, 24, false},
        {424, 16, true},    {440, 56, false},    {496, 8, true},     {552, 8, false},     {592, 128, false},
        {720, 2048, false}, {3854, 1026, false}, {4880, 128, true},  {5088, 152, true},   {5480, 24, false},
        {5504, 216, true},  {5736, 160, true},   {6160, 256, false}, {6416, 104, false},  {6520, 32, true},
        {6604, 8, true},    {6612, 12, false},   {6624, 312, true},  {6936, 2552, false}, {9488, 208, false},
        {9696, 616, true},
    };
    for (const Field& f : fields)
        for (OdUInt32 i = f.offset; i < f.offset + f.size; ++i)
            ASSERT_EQ(body[i], f.zeroed ? 0 : 0xFF) << "offset " << i;

    // A subnormal and an infinity in a real field read as 0 through the property too.
    std::vector<OdUInt8> odd(kRecordSize, 0x41);
    store_le64(odd.data() + 104, 1);                       // subnormal north angle
    store_le64(odd.data() + 5504, 0x7FF0000000000000ull);  // infinite offset from Greenwich
    const OdDgDesignFileHeaderPtr h = readHeader(recordWithBody(odd));
    EXPECT_EQ(h->getNorthAngle(), 0.0);
    EXPECT_EQ(h->getGmtOffset(), 0.0);
}

TEST(DesignFileHeader, AShortBodyKeepsTheDefaultsPastIt) {
    std::vector<OdUInt8> body(100, 0);
    store_le32(body.data(), 77);
    const OdDgDesignFileHeaderPtr h = readHeader(recordWithBody(body));
    EXPECT_EQ(h->getSetting0(), 77);
    EXPECT_EQ(h->getSetting64(), 0.0);          // inside the body: read as 0
    EXPECT_EQ(h->getActiveLevelEntryId(), 64);  // past it: the default
    EXPECT_EQ(recordOf(h).size(), static_cast<int>(kBodyAt + 100));
}

TEST(DesignFileHeader, AShortBodyComesBackAsItWasRead) {
    // The real at 112-119 lies whole in each body; the one at 120-127 is cut short by the first
    // two. Its bytes are no number when the default's zero bytes complete it.
    struct Case {
        const char* what;
        OdUInt32 size;
    };
    const Case cases[] = {
        {"ends four bytes into a real", 124},
        {"ends six bytes into a real", 126},
        {"ends between fields", 100},
        {"ends right after the real", 128},
        {"is empty", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 random(c.size);
        std::vector<OdUInt8> body(c.size);
        for (OdUInt8& b : body) b = static_cast<OdUInt8>(0x41 + random() % 0x3E);
        for (OdUInt32 i = 120; i < std::min<OdUInt32>(c.size, 124); ++i) body[i] = i % 2 ? 0 : 1;
        const OdBinaryData record = recordWithBody(body);
        const OdBinaryData written = recordOf(readHeader(record));
        EXPECT_EQ(dgn::firstDifference(written, record), -1);
        EXPECT_EQ(dgn::firstDifference(recordOf(readHeader(written)), written), -1);
    }

    // A field changed past a short body makes the body the whole record, which then reads back
    // as it was written; the real it cut short, now whole, is taken under the zero rule.
    std::vector<OdUInt8> body(124, 0x41);
    store_le32(body.data() + 120, 0x00010501);
    const OdDgDesignFileHeaderPtr h = readHeader(recordWithBody(body));
    h->setUnitsCode(3);
    const OdBinaryData whole = recordOf(h);
    ASSERT_EQ(whole.size(), static_cast<int>(kBodyAt + kRecordSize));
    EXPECT_EQ(realAt(whole, 120), 0.0);
    EXPECT_EQ(realAt(whole, 112), dgn::storedReal(body.data() + 112));
    const OdDgDesignFileHeaderPtr again = readHeader(whole);
    EXPECT_EQ(again->getUnitsCode(), 3);
    EXPECT_EQ(again->getActiveLevelEntryId(), 64);  // a default past the body
    EXPECT_EQ(dgn::firstDifference(recordOf(again), whole), -1);
}

TEST(DesignFileHeader, PropertiesThatDoMoreThanCopy) {
    const OdDgDesignFileHeaderPtr h = OdDgDesignFileHeader::createObject();
    h->setUnitsCode(25);
    EXPECT_EQ(h->getUnitsCode(), 0u);
    EXPECT_EQ(load_le16(recordOf(h).getPtr() + kBodyAt + 9692), 25u);  // kept as given
    h->setUnitsCode(20);
    EXPECT_EQ(h->getUnitsCode(), 20u);

    h->setSolarMonth(17);
    EXPECT_EQ(h->getSolarMonth(), 1u);
    EXPECT_EQ(static_cast<OdUInt32>(h->getSolarTimeWord()), 0x61000A01u);
    h->setSolarTimePm(true);
    EXPECT_EQ(static_cast<OdUInt32>(h->getSolarTimeWord()), 0x71000A01u);
    h->setDaylightSavingTime(false);
    h->setSolarTimeBit30(false);
    h->setSolarMinute(59);
    h->setSolarHour(23);
    h->setSolarDay(31);
    EXPECT_EQ(static_cast<OdUInt32>(h->getSolarTimeWord()), 0x113B171Fu);

    // Wide texts: 512 units at most, no terminator when full; a shorter text ends with a zero.
    const std::u16string long600(600, u'w');
    h->setSettingText720(OdString(long600.c_str()));
    EXPECT_EQ(h->getSettingText720().getLength(), 512);
    EXPECT_EQ(h->getSettingText1744().getLength(), 0);  // the next text is not reached
    h->setSettingText2776(OdString(u"abcd"));
    h->setSettingText2776(OdString(u"xy"));
    EXPECT_EQ(h->getSettingText2776(), OdString(u"xy"));
    h->setSettingText3854(OdString(u"odd place"));
    EXPECT_EQ(h->getSettingText3854(), OdString(u"odd place"));

    const std::u16string long256(256, u'n');
    h->setSettingText6160(OdString(long256.c_str()));
    EXPECT_EQ(h->getSettingText6160().getLength(), 256);
    h->setSettingText6160(OdString(u"plan"));
    EXPECT_EQ(h->getSettingText6160(), OdString(u"plan"));

    OdDgLineStyleInfo info;
    info.setValue(0xABCD);
    info.setDouble1(1.5);
    info.setDouble4(-2);
    h->setLineStyleInfo(info);
    const OdDgLineStyleInfo back = h->getLineStyleInfo();
    EXPECT_EQ(back.getValue(), 0xABCDu);
    EXPECT_EQ(back.getDouble1(), 1.5);
    EXPECT_EQ(back.getDouble4(), -2.0);

    h->setActiveViewGroupHandle(-2);
    EXPECT_EQ(h->getActiveViewGroupHandle(), -2);
    h->setSetting12(0xFFFF);
    EXPECT_EQ(h->getSetting12(), 0xFFFFu);
    h->setLatitude({-33, 51, 54});
    OdDgAngleDms a;
    EXPECT_EQ(h->getLatitude(a).degrees, -33);
    EXPECT_EQ(a.seconds, 54);

    // What the properties set survives the record.
    const OdDgDesignFileHeaderPtr copy = readHeader(recordOf(h));
    EXPECT_EQ(copy->getSettingText6160(), OdString(u"plan"));
    EXPECT_EQ(copy->getSolarTimeWord(), h->getSolarTimeWord());
    EXPECT_EQ(copy->getLineStyleInfo().getDouble4(), -2.0);
}

TEST(DesignFileHeader, ANewDesignSetsUpItsHeader) {
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    db->initialize();
    const OdDgElementId id = db->impl()->designFileHeaderId;
    ASSERT_TRUE(id.isNotNull());
    const OdDgDesignFileHeaderPtr h = OdDgDesignFileHeader::cast(id.openElement(OdDg::kForRead).get());
    ASSERT_TRUE(h);
    // The first level record's entry id, -1 while the level table has none.
    const dgn::ElementIdList& levels = db->impl()->levelTable->recordIds();
    EXPECT_EQ(h->getActiveLevelEntryId(), levels.empty() ? -1 : 64);
    EXPECT_EQ(h->getActiveModelNumber(), 0);
    EXPECT_EQ(h->getActiveViewGroupHandle(), 0);  // the default model has no view group yet
    EXPECT_EQ(db->getActiveModelId(), db->getDefaultModelId());
}

}  // namespace
