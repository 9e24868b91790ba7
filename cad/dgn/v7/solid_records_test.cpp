// The cone, surface and solid records over byte tables built word by word: the cone's rotation as
// a quaternion (3D) or an angle (2D), its D-float centres and radii; the surface's fields, its
// components and the empty database linkage before the file's; read records keep their bytes and
// are written back as read; what `Create` and the setters make is written in the reader's form and
// reads back; damaged elements are bounded and told.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "cadkit/path_policy.h"
#include "testing/dgn_test_host.h"
#include "testing/run_tool.h"
#include "v7/library.h"
#include "v7/out_stream.h"
#include "v7/read_loop.h"
#include "v7/solid_records.h"
#include "v7/testing/v7_builder.h"
#include "v7/writer.h"

using namespace dgn7::testing;

namespace {

dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

constexpr double kPi = 3.141592653589793;

// A cone body: flags, the rotation's longs (four in 3D, one in 2D), centre 1 (three or two
// D-floats), radius 1, centre 2, radius 2.
Bytes coneBody(std::uint16_t flags, const std::vector<std::int32_t>& rotation, const std::vector<double>& c1, double r1,
               const std::vector<double>& c2, double r2) {
    Bytes b;
    putWord(b, flags);
    for (std::int32_t v : rotation) putLong(b, v);
    for (double v : c1) putDouble(b, v);
    putDouble(b, r1);
    for (double v : c2) putDouble(b, v);
    putDouble(b, r2);
    return b;
}

Bytes surfaceBody(std::uint16_t words, std::uint16_t count, std::uint8_t type, std::uint8_t boundaries) {
    Bytes b;
    putWord(b, words);
    putWord(b, count);
    b.push_back(type);
    b.push_back(boundaries);
    return b;
}

Bytes displayed(int type, const Bytes& body, const Bytes& linkages = {}, bool complex = false, int properties = 0) {
    Display d;
    d.type = type;
    d.complex = complex;
    d.body = body;
    d.linkages = linkages;
    d.properties = std::uint16_t(properties);
    return displayElement(d);
}

// A 3D line, as component (complex bit) or on its own.
Bytes line3d(bool complex, int properties = 0) {
    Bytes b;
    for (std::int32_t v : {0, 0, 0, 10, 10, 10}) putLong(b, v);
    return displayed(3, b, {}, complex, properties);
}

Bytes design(const std::vector<Bytes>& elements, bool is3d = true, bool withEnd = true) {
    Settings s;
    s.is3d = is3d;
    Bytes file = settingsElement(s);
    for (const Bytes& e : elements) putBytes(file, e);
    if (withEnd) putBytes(file, endOfDesign());
    return file;
}

unsigned readAll(const Bytes& file, CIsffRecordsList& list) {
    CIsffInStream in(file.data(), file.size());
    readRecords(in, -1, list, -1);
    return in.repairs;
}

Bytes memoryBytes(OdMemoryStream& mem) {
    Bytes out(std::size_t(mem.length()));
    mem.rewind();
    if (!out.empty()) mem.getBytes(out.data(), OdUInt32(out.size()));
    return out;
}

// The records of a list through the list writer (the settings element sets the dimension), then
// the end of design.
Bytes written(CIsffRecordsList& list, bool is3d) {
    OdMemoryStreamPtr mem = OdMemoryStream::createNew();
    CIsffOutStream out{OdStreamBufPtr(mem)};
    out.is3d = is3d;
    writeRecords(out, &list);
    writeEndOfDesign(out);
    return memoryBytes(*mem);
}

Bytes without512Padding(Bytes b) {
    while (b.size() >= 2 && b[b.size() - 1] == 0 && b[b.size() - 2] == 0) b.resize(b.size() - 2);
    return b;
}

const std::int32_t kHalfRoot = std::int32_t(std::lround(std::sqrt(0.5) * 2147483647.0));

TEST(V7SolidRecords, ConeFields) {
    const double c30 = std::cos(kPi / 6), s30 = std::sin(kPi / 6);
    struct Case {
        const char* name;
        bool is3d;
        Bytes body;
        std::uint16_t flags;
        double m[3][3];
        OdGePoint3d c1, c2;
        double r1, r2;
    } cases[] = {
        {"3D, no rotation",
         true,
         coneBody(0x0000, {2147483647, 0, 0, 0}, {0, 0, 0}, 4000, {0, 0, 8000}, 0),
         0x0000,
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         {0, 0, 0},
         {0, 0, 8000},
         4000,
         0},
        // w = x = sqrt(1/2): m[1][2] = 2(q2 q3 + q0 q1) = 1, m[2][1] = 2(q2 q3 - q0 q1) = -1, the
        // diagonal 1, 0, 0 (snapped).
        {"3D, a quarter about x, flag 15 and kind 2",
         true,
         coneBody(0x8002, {kHalfRoot, kHalfRoot, 0, 0}, {20000, 0, -1.5}, 3000, {20000, -6000, 0}, 1500.25),
         0x8002,
         {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
         {20000, 0, -1.5},
         {20000, -6000, 0},
         3000,
         1500.25},
        // One long of 30 degrees (10800000 / 360000), two D-floats a centre, z = 0.
        {"2D, turned 30 degrees",
         false,
         coneBody(0x0001, {10800000}, {1000, 2000}, 500, {3000, 2000}, 250),
         0x0001,
         {{c30, -s30, 0}, {s30, c30, 0}, {0, 0, 1}},
         {1000, 2000, 0},
         {3000, 2000, 0},
         500,
         250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes element = displayed(23, c.body, fillLinkage(5));
        CIsffRecordsList list;
        EXPECT_EQ(readAll(design({element, line3d(false)}, c.is3d), list), 0u);
        ASSERT_EQ(list.count(), 3);
        auto* cone = dynamic_cast<CIsffCone3D*>(list.getAt(1));
        ASSERT_TRUE(cone);
        auto* v7 = static_cast<I_dgCone3D*>(cone->getTypeInterface());
        ASSERT_EQ(v7, static_cast<I_dgCone3D*>(cone));
        EXPECT_EQ(cone->coneFlags, c.flags);
        EXPECT_EQ(v7->getConeKind(), c.flags & 7);
        EXPECT_EQ(v7->getConeFlag15(), (c.flags & 0x8000) != 0);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(v7->getConeRotation()[r][k], c.m[r][k], 1e-9) << r << k;
        EXPECT_EQ(v7->getCentre1(), c.c1);
        EXPECT_EQ(v7->getCentre2(), c.c2);
        EXPECT_EQ(v7->getRadius1(), c.r1);
        EXPECT_EQ(v7->getRadius2(), c.r2);
        EXPECT_FALSE(cone->changed);
        // The bytes from word 18 on, the fill linkage included, are kept as read.
        ASSERT_EQ(std::size_t(cone->body.size()), element.size() - 36);
        EXPECT_EQ(std::memcmp(cone->body.getPtr(), element.data() + 36, element.size() - 36), 0);
        EXPECT_EQ(cone->getFillColor(), 5);
        // Read ones go out as they came in.
        Bytes file = design({element, line3d(false)}, c.is3d);
        EXPECT_EQ(without512Padding(written(list, c.is3d)), without512Padding(file));
        // Changed, it is written from its fields with its linkage as read, and reads back so.
        v7->setRadius2(c.r2 + 7);
        CIsffRecordsList back;
        EXPECT_EQ(readAll(without512Padding(written(list, c.is3d)), back), 0u);
        ASSERT_EQ(back.count(), 3);
        auto* again = dynamic_cast<CIsffCone3D*>(back.getAt(1));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->getRadius2(), c.r2 + 7);
        EXPECT_EQ(again->getRadius1(), c.r1);
        EXPECT_EQ(again->getCentre2(), c.c2);
        EXPECT_EQ(again->coneFlags, c.flags);
        EXPECT_EQ(again->getFillColor(), 5);
        EXPECT_EQ(again->attributeBytes, cone->attributeBytes);
        EXPECT_EQ(back.getAt(2)->getType(), 3);
    }
}

// The radii are divided by the divisor once more after readDouble, as the centres are by
// readDoublePoint.
TEST(V7SolidRecords, ConeDivisor) {
    CIsffCone3D cone(headerWord(23, 1));
    const Bytes body = coneBody(0, {2147483647, 0, 0, 0}, {10, 20, 30}, 4, {50, 60, 70}, 8);
    cone.body.resize(int(body.size()));
    std::memcpy(cone.body.data(), body.data(), body.size());
    decodeCone(cone, true, 2.0);
    EXPECT_EQ(cone.getCentre1(), OdGePoint3d(5, 10, 15));
    EXPECT_EQ(cone.getCentre2(), OdGePoint3d(25, 30, 35));
    EXPECT_EQ(cone.getRadius1(), 2.0);
    EXPECT_EQ(cone.getRadius2(), 4.0);
}

TEST(V7SolidRecords, SurfaceAndSolidFields) {
    for (int type : {18, 19}) {
        SCOPED_TRACE(type);
        const Bytes element = displayed(type, surfaceBody(0, 2, 8, 3), databaseLinkage(7, 0x10002), false, 0x0003);
        CIsffRecordsList list;
        EXPECT_EQ(readAll(design({element, line3d(true), line3d(true, 4), line3d(false)}), list), 0u);
        ASSERT_EQ(list.count(), 3);
        auto* surface = dynamic_cast<CIsffSurface3D*>(list.getAt(1));
        ASSERT_TRUE(surface);
        auto* v7 = static_cast<I_dgSurface3D*>(surface->getTypeInterface());
        ASSERT_EQ(v7, static_cast<I_dgSurface3D*>(surface));
        EXPECT_EQ(surface->getType(), type);
        EXPECT_EQ(v7->getSurfaceType(), 8u);
        EXPECT_EQ(v7->getBoundaryCount(), 3u);
        ASSERT_EQ(surface->getComponents()->count(), 2);
        EXPECT_EQ(surface->getComponents()->getAt(1)->getType(), 3);
        // The properties and the linkages are the file's, the one database linkage read once.
        EXPECT_EQ(surface->properties, 0x0803u);
        ASSERT_EQ(surface->attributes.size(), 1u);
        auto* file = dynamic_cast<CDMRSAttrib*>(surface->attributes[0].get());
        ASSERT_TRUE(file);
        EXPECT_EQ(file->userId, 7u);
        EXPECT_EQ(list.getAt(2)->getType(), 3);
        // Written back as read: the component words as they were (0), no added linkage.
        EXPECT_EQ(without512Padding(written(list, true)),
                  without512Padding(design({element, line3d(true), line3d(true, 4), line3d(false)})));
        // The setters change the two bytes of the body.
        v7->setSurfaceType(1);
        v7->setBoundaryCount(0);
        EXPECT_EQ(surface->body[4], 1u);
        EXPECT_EQ(surface->body[5], 0u);
        CIsffRecordsList back;
        EXPECT_EQ(readAll(without512Padding(written(list, true)), back), 0u);
        auto* again = dynamic_cast<CIsffSurface3D*>(back.getAt(1));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->getSurfaceType(), 1u);
        EXPECT_EQ(again->getBoundaryCount(), 0u);
        EXPECT_EQ(again->getComponents()->count(), 2);
    }
}

// What `Create` makes and the setters change is written in the reader's form (centres as
// D-floats, z only in 3D) and reads back as it was.
TEST(V7SolidRecords, MadeAndChangedRecordsReadBack) {
    for (bool is3d : {true, false}) {
        SCOPED_TRACE(is3d ? "3D" : "2D");
        Bytes prefix = design({}, is3d, false);
        CIsffRecordsList settings;
        readAll(design({}, is3d), settings);
        CIsffRecordsList list;
        auto* cone = dynamic_cast<CIsffCone3D*>(list.Create(23, 9));
        auto* surface = dynamic_cast<CIsffSurface3D*>(list.Create(18, 9));
        auto* solid = dynamic_cast<CIsffSurface3D*>(list.Create(19, 9));
        ASSERT_TRUE(cone && surface && solid);
        for (CRecHeader* r :
             {static_cast<CRecHeader*>(cone), static_cast<CRecHeader*>(surface), static_cast<CRecHeader*>(solid)}) {
            EXPECT_TRUE(r->isDeleted());
            EXPECT_EQ(r->getLevel(), 1);
            r->setUndeleted(true);
        }
        EXPECT_EQ(cone->getConeRotation()[0][0], 1.0);
        EXPECT_EQ(cone->getConeRotation()[1][1], 1.0);
        EXPECT_EQ(cone->coneFlags, 0u);
        EXPECT_EQ(surface->getType(), 18);
        EXPECT_EQ(solid->getType(), 19);
        EXPECT_EQ(solid->getSurfaceType(), 0u);
        EXPECT_EQ(solid->properties, 0x0800u);
        ASSERT_EQ(solid->attributes.size(), 1u);

        cone->setCentre1(OdGePoint3d(100, -200, is3d ? 300 : 0));
        cone->setCentre2(OdGePoint3d(100, -200, is3d ? 900 : 0));
        cone->setRadius1(50.5);
        cone->setRadius2(25);
        const double quarter[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
        cone->setConeRotation(quarter);
        cone->setConeKind(0xFE);  // the low three bits: 6
        cone->setConeFlag15(true);
        solid->setSurfaceType(8);
        solid->setBoundaryCount(1);
        solid->components.append(std::make_unique<CIsffRawElement>(dgn7::headerWord(3, 1)));
        solid->components.append(std::make_unique<CIsffRawElement>(dgn7::headerWord(3, 1)));

        // Behind the settings element, as a design.
        Bytes file = prefix;
        const Bytes body = written(list, is3d);
        file.insert(file.end(), body.begin(), body.end());
        CIsffRecordsList back;
        EXPECT_EQ(readAll(file, back), 0u);
        ASSERT_EQ(back.count(), 4);
        auto* cone2 = dynamic_cast<CIsffCone3D*>(back.getAt(1));
        auto* surface2 = dynamic_cast<CIsffSurface3D*>(back.getAt(2));
        auto* solid2 = dynamic_cast<CIsffSurface3D*>(back.getAt(3));
        ASSERT_TRUE(cone2 && surface2 && solid2);
        EXPECT_EQ(cone2->getCentre1(), cone->getCentre1());
        EXPECT_EQ(cone2->getCentre2(), cone->getCentre2());
        EXPECT_EQ(cone2->getRadius1(), 50.5);
        EXPECT_EQ(cone2->getRadius2(), 25.0);
        EXPECT_EQ(cone2->coneFlags, 0x8006u);  // the kind's other bits stay out
        EXPECT_TRUE(cone2->getConeFlag15());
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(cone2->getConeRotation()[r][k], quarter[r][k], 1e-9) << r << k;
        EXPECT_EQ(surface2->getComponents()->count(), 0);
        EXPECT_EQ(solid2->getSurfaceType(), 8u);
        EXPECT_EQ(solid2->getBoundaryCount(), 1u);
        EXPECT_EQ(solid2->getComponents()->count(), 2);
        // The empty database linkage went out as four zero words and reads back as the one
        // linkage the element stores.
        ASSERT_EQ(solid2->attributes.size(), 1u);
        EXPECT_TRUE(solid2->attributes[0]->isDatabaseLinkage());
        EXPECT_EQ(solid2->attributeBytes.size(), 8u);
        for (OdUInt8 b : solid2->attributeBytes) EXPECT_EQ(b, 0u);
        // The component words count to the end of the last component.
        // (two components of 36 bytes each: a display header and nothing more).
        const OdUInt32 words = OdUInt32(solid2->body[0]) | (OdUInt32(solid2->body[1]) << 8);
        auto* last = dynamic_cast<CRecHeader*>(solid2->components.getAt(1));
        ASSERT_TRUE(last);
        EXPECT_EQ(solid2->fileOffset + 38 + 2 * OdUInt64(words), last->fileOffset + 36);
    }
}

// A solid made in memory, with two lines made as its components, written as a design: GDAL
// reads the lines as the solid's, so the count and words the writer fills in take them along.
TEST(V7SolidRecords, AMadeSolidReadsInGdal) {
    CIsffRecordsList list;
    Bytes settings = design({});
    settings[1214] = 0x40;  // the dimension bit GDAL goes by
    readAll(settings, list);
    ASSERT_EQ(list.count(), 1);
    auto* solid = dynamic_cast<CIsffSurface3D*>(list.Create(19, 0));
    ASSERT_TRUE(solid);
    solid->setUndeleted(true);
    const auto addLine = [](CIsffRecordsList& to, std::int32_t z) {
        auto* line = dynamic_cast<CIsffRawElement*>(to.Create(3, 0));
        ASSERT_TRUE(line);
        Bytes b;
        for (std::int32_t v : {1000, 2000, z, 3000, 4000, z}) putLong(b, v);
        line->body.resize(int(b.size()));
        std::memcpy(line->body.data(), b.data(), b.size());
    };
    addLine(solid->components, 0);
    addLine(solid->components, 5000);
    addLine(list, 7000);  // a line after it, on its own
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("dgn_v7_solid_made_" + std::to_string(::getpid()) + ".dgn");
    {
        cadkit::FileAccessScope scope({std::filesystem::temp_directory_path().string()});
        dgLibrary().writeFile(OdString::fromUtf8(path.string()), &list);
    }
    const std::string ogr = dgn::testing::runOutput("ogrinfo -ro -al -q '" + path.string() + "' 2>/dev/null");
    std::filesystem::remove(path);
    // 1000 units of resolution a master unit.
    EXPECT_NE(ogr.find("  Type (Integer) = 19\n"), std::string::npos) << ogr;
    EXPECT_NE(ogr.find("MULTILINESTRING Z ((1 2 0,3 4 0),(1 2 5,3 4 5))"), std::string::npos) << ogr;
    EXPECT_NE(ogr.find("LINESTRING Z (1 2 7,3 4 7)"), std::string::npos) << ogr;
    EXPECT_EQ(ogr.find("OGRFeature(elements):", ogr.find("Type (Integer) = 3")), std::string::npos) << ogr;
}

TEST(V7SolidRecords, DamagedElementsAreBounded) {
    const Bytes cone = coneBody(0, {2147483647, 0, 0, 0}, {0, 0, 0}, 4000, {0, 0, 8000}, 10);
    const Bytes cutCone(cone.begin(), cone.begin() + 60);
    struct Case {
        const char* name;
        Bytes file;
        std::vector<int> types;  // what the list holds
        unsigned repair;
        int components;  // of the list's second record, -1: none
    } cases[] = {
        // Ends inside its second centre: kept undecoded; the line after it stays.
        {"cone cut", design({displayed(23, cutCone), line3d(false)}), {9, 23, 3}, 0, -1},
        // The fields stop where the linkages begin: they are not read as a radius.
        {"cone fields into its linkages",
         design({displayed(23, Bytes(cone.begin(), cone.end() - 8), databaseLinkage(1, 2)), line3d(false)}),
         {9, 23, 3},
         0,
         -1},
        // Nine counted, two follow before the end of the file (no end of design).
        {"count past the file",
         design({displayed(18, surfaceBody(0, 9, 0, 0)), line3d(true), line3d(true, 4)}, true, false),
         {9, 18},
         dgn7::kFewerComponents | dgn7::kNoEndOfDesign,
         2},
        // Five counted, two follow before a line without the complex bit, which stays its own.
        {"count past the components",
         design({displayed(19, surfaceBody(0, 5, 0, 0)), line3d(true), line3d(true, 4), line3d(false)}),
         {9, 19, 3},
         dgn7::kFewerComponents,
         2},
        // The words say one component, the count two: the count decides, the record is marked.
        {"words shorter than the count",
         design({displayed(18, surfaceBody(2 + 30, 2, 0, 0)), line3d(true), line3d(true, 4), line3d(false)}),
         {9, 18, 3},
         0,
         2},
        // Words that end exactly at the last component (a line is 30 words) mark nothing.
        {"words at the last component",
         design({displayed(18, surfaceBody(2 + 60, 2, 0, 0)), line3d(true), line3d(true, 4), line3d(false)}),
         {9, 18, 3},
         0,
         2},
        // Its data ends after the count, its linkage after that: kept undecoded with its
        // component, the linkage not read as its fields.
        {"surface cut after its count",
         design({displayed(18, Bytes{0, 0, 1, 0}, databaseLinkage(1, 2)), line3d(true), line3d(false)}),
         {9, 18, 3},
         0,
         1},
        // Its data ends inside its count: its bytes alone; the component that follows is read on
        // its own.
        {"surface cut before its count",
         design({displayed(19, Bytes{0, 0}, databaseLinkage(1, 2)), line3d(true), line3d(false)}),
         {9, 19, 3, 3},
         0,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gEnv->host().clearWarnings();
        CIsffRecordsList list;
        EXPECT_EQ(readAll(c.file, list), c.repair);
        std::vector<int> types;
        for (int i = 0; i < list.count(); ++i) types.push_back(list.getAt(i)->getType());
        EXPECT_EQ(types, c.types);
        if (c.components >= 0) {
            ASSERT_GE(list.count(), 2);
            ASSERT_TRUE(list.getAt(1)->getComponents());
            EXPECT_EQ(list.getAt(1)->getComponents()->count(), c.components);
            auto* surface = dynamic_cast<CIsffSurface3D*>(list.getAt(1));
            ASSERT_TRUE(surface);
            EXPECT_EQ(surface->componentsPastWords, std::string(c.name) == "words shorter than the count");
            EXPECT_EQ(surface->complete, std::string(c.name) != "surface cut after its count");
        }
        if (c.repair) {
            EXPECT_FALSE(gEnv->host().warningTexts().empty());
        } else {
            // Nothing lost: the design goes out again byte for byte.
            EXPECT_EQ(without512Padding(written(list, true)), without512Padding(c.file));
        }
    }
}

// A record too short for its fields keeps its bytes and says it was not decoded: the cone's
// fields keep their defaults, a surface cut before its count is its bytes alone.
TEST(V7SolidRecords, CutRecordsSayTheyAreNotDecoded) {
    const Bytes cone = coneBody(0x8002, {kHalfRoot, kHalfRoot, 0, 0}, {1, 2, 3}, 4000, {0, 0, 8000}, 10);
    for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(17), std::size_t(60), cone.size() - 2}) {
        SCOPED_TRACE(cut);
        CIsffRecordsList list;
        const Bytes file = design({displayed(23, Bytes(cone.begin(), cone.begin() + long(cut))), line3d(false)});
        EXPECT_EQ(readAll(file, list), 0u);
        ASSERT_EQ(list.count(), 3);
        auto* read = dynamic_cast<CIsffCone3D*>(list.getAt(1));
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->complete);
        EXPECT_EQ(read->coneFlags, 0u);
        EXPECT_EQ(read->getCentre1(), OdGePoint3d());
        EXPECT_EQ(read->getRadius1(), 0.0);
        EXPECT_EQ(read->getConeRotation()[1][1], 1.0);
        EXPECT_EQ(without512Padding(written(list, true)), without512Padding(file));
        // Changed, it is a whole cone again, written from its fields.
        read->setRadius1(5);
        EXPECT_TRUE(read->complete);
        CIsffRecordsList back;
        EXPECT_EQ(readAll(without512Padding(written(list, true)), back), 0u);
        ASSERT_EQ(back.count(), 3);
        auto* again = dynamic_cast<CIsffCone3D*>(back.getAt(1));
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->complete);
        EXPECT_EQ(again->getRadius1(), 5.0);
    }
    for (const Bytes& body : {Bytes{}, Bytes{3, 0}}) {
        SCOPED_TRACE(body.size());
        CIsffRecordsList list;
        EXPECT_EQ(readAll(design({displayed(18, body), line3d(true), line3d(false)}), list), 0u);
        ASSERT_EQ(list.count(), 4);
        EXPECT_TRUE(dynamic_cast<CIsffCutSurface*>(list.getAt(1)));
        EXPECT_FALSE(list.getAt(1)->getComponents());
        EXPECT_EQ(list.getAt(2)->getType(), 3);
    }
}

}  // namespace
