// The shared cell records over byte tables built word by word: the name and its extension, the
// 2D transformation's 72 bytes, the instance's range of three values per point, the origin as a
// plain point or an association, the vertex linkage; the records keep their bytes; what `Create`
// makes and what the setters re-encode reads back through the readers; damaged elements are
// bounded and told.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cadkit/path_policy.h"
#include "testing/dgn_test_host.h"
#include "v7/library.h"
#include "v7/read_loop.h"
#include "v7/shared_cell_records.h"
#include "v7/testing/v7_builder.h"
#include "testing/run_tool.h"

using namespace dgn7::testing;

namespace {

dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

std::string run(const std::string& command) { return dgn::testing::runOutput(command); }

void putInt32(Bytes& b, std::int32_t v) { putNativeLong(b, v); }

// The 2D transformation: four D-floats, then 40 bytes the reader skips (filled with 0xAB here,
// so that reading them as fields would show).
void putMatrix2d(Bytes& b, double m00, double m01, double m10, double m11) {
    for (double v : {m00, m01, m10, m11}) putDouble(b, v);
    b.insert(b.end(), 40, 0xAB);
}

Bytes names(const Bytes& six, const Bytes& extension, bool terminated = true) {
    Bytes b = six;
    putBytes(b, extension);
    if (terminated) b.push_back(0);
    return b;
}

// A 2D definition body: component words, unused long, class, levels, range, matrix, origin.
Bytes definitionBody(std::uint16_t componentWords, const Bytes& nameBytes) {
    Bytes b;
    putWord(b, componentWords);
    putLong(b, 0x12345678);
    putWord(b, 0x0005);
    for (std::uint16_t w : {0x0001, 0x0002, 0x0003, 0x8004}) putWord(b, w);
    for (std::int32_t v : {-100, -200, -300, 100, 200, 300}) putInt32(b, v);
    putMatrix2d(b, 0.5, -0.25, 0.25, 0.5);
    for (std::int32_t v : {1000, -2000, 3000}) putInt32(b, v);
    putInt32(b, 77);
    putBytes(b, nameBytes);
    return b;
}

// A 2D instance body whose origin is the 12 bytes given.
Bytes instanceBody(std::uint16_t flags, const Bytes& origin12, const Bytes& nameBytes) {
    Bytes b;
    putWord(b, flags);
    putLong(b, 0);
    putWord(b, 0x0021);
    for (int i = 0; i < 4; ++i) putWord(b, std::uint16_t(i == 0 ? 1 : 0));
    for (std::int32_t v : {10, 20, 30, 40, 50, 60}) putLong(b, v);  // longs, high word first
    putMatrix2d(b, 0, -1, 1, 0);
    putBytes(b, origin12);
    putInt32(b, 0);
    putBytes(b, nameBytes);
    return b;
}

Bytes plainOrigin(std::int32_t x, std::int32_t y, std::int32_t z, std::uint8_t byte11 = 0) {
    Bytes b;
    for (std::int32_t v : {x, y, z}) putInt32(b, v);
    b[11] = std::uint8_t(b[11] | byte11);
    return b;
}

Bytes displayed(int type, const Bytes& body, const Bytes& linkages = {}, bool complex = false) {
    Display d;
    d.type = type;
    d.complex = complex;
    d.body = body;
    d.linkages = linkages;
    return displayElement(d);
}

Bytes line(bool complex) {
    Display d;
    d.type = 3;
    d.complex = complex;
    d.body = line2d(0, 0, 10, 10);
    return displayElement(d);
}

// A definition element with its components, its component words counted as files have them.
Bytes definition(const Bytes& nameBytes, const std::vector<Bytes>& components) {
    Bytes head = displayed(34, definitionBody(0, nameBytes));
    std::size_t words = (head.size() - 38) / 2;
    for (const Bytes& c : components) words += c.size() / 2;
    head[36] = std::uint8_t(words & 0xFF);
    head[37] = std::uint8_t(words >> 8);
    for (const Bytes& c : components) putBytes(head, c);
    return head;
}

Bytes design(const std::vector<Bytes>& elements, bool withEnd = true) {
    Bytes file = settingsElement({});
    for (const Bytes& e : elements) putBytes(file, e);
    if (withEnd) putBytes(file, endOfDesign());
    return file;
}

Bytes cut(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + std::ptrdiff_t(n)); }

unsigned readAll(const Bytes& file, CIsffRecordsList& list) {
    CIsffInStream in(file.data(), file.size());
    readRecords(in, -1, list, -1);
    return in.repairs;
}

const Bytes kBoltNames = names({'B', 'O', 'L', 'T', 0, 'X'}, {'M', '8'});

TEST(V7SharedCellRecords, DefinitionFieldsAndComponents) {
    const Bytes element = definition(kBoltNames, {line(true), line(true)});
    CIsffRecordsList list;
    EXPECT_EQ(readAll(design({element, line(false)}), list), 0u);
    ASSERT_EQ(list.count(), 3);
    auto* def = dynamic_cast<CIsffSharedCellDef*>(list.getAt(1));
    ASSERT_TRUE(def);
    EXPECT_EQ(def->getTypeInterface(), static_cast<I_dgSharedCellDef*>(def));
    // The byte after the name's zero is skipped; the extension follows the six bytes.
    EXPECT_EQ(def->getName(), OdString(u"BOLT"));
    EXPECT_EQ(def->getNameExtension(), OdString(u"M8"));
    EXPECT_EQ(def->fields.fullName(), OdString(u"BOLTM8"));
    EXPECT_EQ(def->fields.unusedLong, 0x12345678);
    EXPECT_EQ(def->fields.classWord, 5u);
    EXPECT_EQ(def->getLevels(), 0x8004000300020001ull);
    OdGePoint3d low, high;
    def->getCellRange(low, high);
    EXPECT_EQ(low, OdGePoint3d(-100, -200, -300));
    EXPECT_EQ(high, OdGePoint3d(100, 200, 300));
    double m[3][3];
    def->getTransformation(m);
    const double expected[3][3] = {{0.5, -0.25, 0}, {0.25, 0.5, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m[r][c], expected[r][c]) << r << c;
    // After the 72 bytes of the 2D matrix: the origin.
    EXPECT_EQ(def->getOrigin(), OdGePoint3d(1000, -2000, 3000));
    EXPECT_EQ(def->fields.unusedInt32, 77);
    EXPECT_EQ(def->getComponents()->count(), 2);
    // The element's bytes from word 18 on are kept as read.
    ASSERT_EQ(std::size_t(def->body.size()), element.size() - 36 - 2 * line(true).size());
    EXPECT_EQ(std::memcmp(def->body.getPtr(), element.data() + 36, def->body.size()), 0);
}

TEST(V7SharedCellRecords, InstanceOrigins) {
    Bytes association(12, 0);
    association[0] = 0x39;  // target 0x1239
    association[1] = 0x12;
    association[4] = 2;  // vertex 2, numerator 1, divisor 4
    association[6] = 1;
    association[8] = 4;
    association[11] = 1;  // kind 1: linear
    Bytes fractions;
    putWord(fractions, 2);
    putWord(fractions, 0);
    putWord(fractions, 16384);
    putWord(fractions, std::uint16_t(-32767));
    struct Case {
        const char* name;
        std::uint16_t flags;
        Bytes origin, linkages;
        bool associated;
        OdGePoint3d point;
        OdUInt32 kind, target;
    } cases[] = {
        // Bit 6 clear: three int32 values, whatever byte 11 holds.
        {"plain", 0x0009, plainOrigin(5000, -6000, 7, 0x00), {}, false, {5000, -6000, 7}, 0, 0},
        {"plain, byte 11 set", 0x0000, plainOrigin(1, 2, 0x01000000), {}, false, {1, 2, 0x01000000}, 0, 0},
        // Bit 6 set: an association point; of kind 0 it is the plain point.
        {"association", 0x0040, association, {}, true, {0, 0, 0}, 1, 0x1239},
        {"association of kind 0", 0x0040, plainOrigin(3, 4, 5), {}, true, {3, 4, 5}, 0, 0},
        // A vertex linkage counting one vertex moves the origin by its fractions.
        {"vertex linkage",
         0,
         plainOrigin(100, 200, 0),
         userLinkage(20905, fractions),
         false,
         {100 + 16384 / 32767.0, 199, 0},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIsffRecordsList list;
        readAll(design({displayed(35, instanceBody(c.flags, c.origin, names({'A', 'B', 'C', 'D', 'E', 'F'}, {})),
                                  c.linkages)}),
                list);
        ASSERT_EQ(list.count(), 2);
        auto* inst = dynamic_cast<CIsffSharedCellInst*>(list.getAt(1));
        ASSERT_TRUE(inst);
        DG_ASSOC_POINT origin;
        EXPECT_EQ(inst->getOrigin(origin), c.associated);
        EXPECT_EQ(inst->isOriginAssociated(), c.associated);
        EXPECT_EQ(origin.kind, c.kind);
        EXPECT_EQ(origin.targetId, c.target);
        EXPECT_LE(origin.point.distanceTo(c.point), 1e-12);
        EXPECT_EQ(inst->getFlagBit0(), (c.flags & 1) != 0);
        EXPECT_EQ(inst->getFlagBit3(), (c.flags & 8) != 0);
        // A name of six characters without a zero byte: the extension is empty.
        EXPECT_EQ(inst->fields.fullName(), OdString(u"ABCDEF"));
        EXPECT_EQ(inst->getClass(), 0x21u);
        // Six longs of range, three a point in a 2D design too.
        OdGePoint3d low, high;
        inst->getCellRange(low, high);
        EXPECT_EQ(low, OdGePoint3d(10, 20, 30));
        EXPECT_EQ(high, OdGePoint3d(40, 50, 60));
        double m[3][3];
        inst->getTransformation(m);
        EXPECT_EQ(m[0][1], -1.0);
        EXPECT_EQ(m[1][0], 1.0);
        EXPECT_EQ(m[2][2], 1.0);
    }
}

// What the setters and `Create` encode reads back through the readers, as written by the list.
TEST(V7SharedCellRecords, EncodedBodiesReadBack) {
    CIsffRecordsList list;
    auto* def = dynamic_cast<CIsffSharedCellDef*>(list.Create(34, 7));
    auto* inst = dynamic_cast<CIsffSharedCellInst*>(list.Create(35, 7));
    ASSERT_TRUE(def && inst);
    EXPECT_TRUE(def->isDeleted());
    EXPECT_EQ(def->getLevel(), 1);
    EXPECT_EQ(def->properties, 0x0200u);
    EXPECT_EQ(def->fields.classWord, 1u);
    EXPECT_EQ(def->getLevels(), 1u);
    EXPECT_TRUE(inst->isDeleted());
    EXPECT_EQ(inst->flags, 0u);
    EXPECT_EQ(inst->getClass(), 1u);

    def->setName(OdString(u"PIPEFLANGE"));
    def->setOrigin(OdGePoint3d(10, -20, 30));
    def->setCellRange(OdGePoint3d(-1, -2, -3), OdGePoint3d(4, 5, 6));
    def->setLevels(0x0000000100000003ull);
    const double m[3][3] = {{0, -2, 0}, {2, 0, 0}, {0, 0, 1}};
    def->setTransformation(m);
    inst->setName(OdString(u"PIPEFLANGE"));
    inst->setFlagBit0(true);
    inst->setFlagBit5(true);
    inst->setClass(0x0102);
    inst->setTransformation(m);
    inst->setCellRange(OdGePoint3d(1, 2, 3), OdGePoint3d(7, 8, 9));
    DG_ASSOC_POINT at;
    at.point = OdGePoint3d(-400, 500, 0);
    inst->setOrigin(at, 0);

    // The bodies in an element stream, as the read loop meets them.
    const auto asElement = [](const CIsffRawElement& r, int type) {
        Display d;
        d.type = type;
        d.body.assign(r.body.getPtr(), r.body.getPtr() + r.body.size());
        return displayElement(d);
    };
    CIsffRecordsList back;
    EXPECT_EQ(readAll(design({asElement(*def, 34), asElement(*inst, 35)}), back), 0u);
    ASSERT_EQ(back.count(), 3);
    auto* def2 = dynamic_cast<CIsffSharedCellDef*>(back.getAt(1));
    auto* inst2 = dynamic_cast<CIsffSharedCellInst*>(back.getAt(2));
    ASSERT_TRUE(def2 && inst2);
    EXPECT_EQ(def2->getName(), OdString(u"PIPEFL"));
    EXPECT_EQ(def2->getNameExtension(), OdString(u"ANGE"));
    EXPECT_EQ(def2->getOrigin(), OdGePoint3d(10, -20, 30));
    EXPECT_EQ(def2->getLevels(), 0x0000000100000003ull);
    EXPECT_EQ(def2->fields.classWord, 1u);
    OdGePoint3d low, high;
    def2->getCellRange(low, high);
    EXPECT_EQ(low, OdGePoint3d(-1, -2, -3));
    EXPECT_EQ(high, OdGePoint3d(4, 5, 6));
    double m2[3][3];
    def2->getTransformation(m2);
    EXPECT_EQ(m2[0][1], -2.0);
    EXPECT_EQ(m2[1][0], 2.0);
    EXPECT_EQ(inst2->fields.fullName(), OdString(u"PIPEFLANGE"));
    EXPECT_EQ(inst2->flags, 0x21u);
    EXPECT_EQ(inst2->getClass(), 0x0102u);
    inst2->getCellRange(low, high);
    EXPECT_EQ(high, OdGePoint3d(7, 8, 9));
    DG_ASSOC_POINT origin;
    EXPECT_FALSE(inst2->getOrigin(origin));
    EXPECT_EQ(origin.point, OdGePoint3d(-400, 500, 0));
    // An association set as the origin goes out as its record.
    DG_ASSOC_POINT linear;
    linear.kind = 1;
    linear.targetId = 99;
    linear.vertex = 3;
    linear.numerator = 1;
    linear.divisor = 2;
    inst2->setOrigin(linear, 1);
    CIsffRecordsList again;
    readAll(design({asElement(*inst2, 35)}), again);
    auto* inst3 = dynamic_cast<CIsffSharedCellInst*>(again.getAt(1));
    ASSERT_TRUE(inst3);
    EXPECT_TRUE(inst3->getOrigin(origin));
    EXPECT_EQ(origin.kind, 1u);
    EXPECT_EQ(origin.targetId, 99u);
    EXPECT_EQ(origin.vertex, 3u);
    EXPECT_EQ(origin.divisor, 2u);
}

TEST(V7SharedCellRecords, DamagedElementsAreBounded) {
    struct Case {
        const char* name;
        Bytes file;
        std::vector<int> types;  // what the list holds
        unsigned repair;
    } cases[] = {
        // Cut inside its range: kept as read with its component; the line after it stays.
        {"definition body cut",
         design({displayed(34, cut(definitionBody(20, kBoltNames), 30)), line(true), line(false)}),
         {9, 34, 3},
         dgn7::kKeptAsRead},
        // Its component words run past the file: its components up to the end.
        {"definition past the end",
         [] {
             Bytes e = definition(kBoltNames, {line(true)});
             e[36] = 0xFF, e[37] = 0x7F;
             return design({line(false), e}, false);
         }(),
         {9, 3, 34},
         dgn7::kComplexPastEnd},
        // Cut inside its transformation: kept as read.
        {"instance body cut", design({displayed(35, Bytes(100, 0)), line(false)}), {9, 35, 3}, dgn7::kKeptAsRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gEnv->host().clearWarnings();
        CIsffRecordsList list;
        EXPECT_NE(readAll(c.file, list) & c.repair, 0u);
        std::vector<int> types;
        for (auto& r : list.records) types.push_back(r->getType());
        EXPECT_EQ(types, c.types);
        EXPECT_FALSE(gEnv->host().warningTexts().empty());
    }
    // A name extension without its zero byte ends at the element's data, before the linkages.
    CIsffRecordsList list;
    Bytes body = instanceBody(0, plainOrigin(0, 0, 0), names({'A', 0, 0, 0, 0, 0}, {'L', 'O', 'N', 'G'}, false));
    readAll(design({displayed(35, body, userLinkage(32047, {0x67, 0x12, 0, 0}))}), list);
    auto* inst = dynamic_cast<CIsffSharedCellInst*>(list.getAt(1));
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->fields.fullName(), OdString(u"ALONG"));
    // The association id is the linkage's.
    OdInt32 id = 0;
    EXPECT_TRUE(inst->getAssociationId(id));
    EXPECT_EQ(id, 0x1267);
}

// A definition made from a cell: the name without its blanks, the levels, range and classes of
// the cell and all its components, and copies of the components, each the bytes of its source.
TEST(V7SharedCellRecords, DefinitionMadeFromACell) {
    Display header;
    header.type = 2;
    header.level = 5;
    header.properties = 2;
    header.low[0] = -10, header.low[1] = -20, header.high[0] = 10, header.high[1] = 20;
    header.body = cellBody2d("AB1   ", 0, 0);
    Display a, b;
    a.complex = b.complex = true;
    a.level = 3;
    a.low[0] = -50, a.low[1] = 5, a.high[0] = 0, a.high[1] = 6;
    a.body = line2d(-50, 5, 0, 6);
    b.level = 63;
    b.properties = 4;
    b.low[0] = 0, b.low[1] = 0, b.high[0] = 500, b.high[1] = 700;
    b.body = line2d(0, 0, 500, 700);
    b.linkages = userLinkage(32047, {0x44, 0x33, 0x22, 0x11});
    CIsffRecordsList list;
    EXPECT_EQ(readAll(design({cell(header, {displayElement(a), displayElement(b)}), line(false)}), list), 0u);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.createSharedCellDefinition(list.getAt(2)), nullptr);  // a line is no cell
    EXPECT_EQ(list.createSharedCellDefinition(nullptr), nullptr);
    I_dgSharedCellDef* made = list.createSharedCellDefinition(list.getAt(1));
    ASSERT_TRUE(made);
    ASSERT_EQ(list.count(), 4);
    auto* def = dynamic_cast<CIsffSharedCellDef*>(list.getAt(3));
    ASSERT_EQ(static_cast<I_dgSharedCellDef*>(def), made);
    EXPECT_EQ(made->getName(), OdString(u"AB1"));
    EXPECT_EQ(made->getLevels(), (1ull << 4) | (1ull << 2) | (1ull << 62));
    EXPECT_EQ(def->fields.classWord, (1u << 2) | (1u << 0) | (1u << 4));
    OdGePoint3d low, high;
    made->getCellRange(low, high);
    EXPECT_EQ(low, OdGePoint3d(-50, -20, 0));
    EXPECT_EQ(high, OdGePoint3d(500, 700, 0));
    // The copies: the sources' bodies and linkages, as components.
    auto* source = dynamic_cast<CIsffRawComplex*>(list.getAt(1));
    ASSERT_TRUE(source);
    ASSERT_EQ(def->components.count(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto* original = dynamic_cast<CIsffRawElement*>(source->components.getAt(i));
        auto* copy = dynamic_cast<CIsffRawElement*>(def->components.getAt(i));
        ASSERT_TRUE(original && copy);
        EXPECT_EQ(copy->getType(), 3);
        EXPECT_TRUE(copy->isComplexComponent());
        EXPECT_EQ(copy->getLevel(), original->getLevel());
        EXPECT_EQ(copy->body, original->body);
        EXPECT_EQ(copy->properties, original->properties);
    }
    OdInt32 id = 0;
    EXPECT_TRUE(def->components.getAt(1)->getElemHeader()->getDispElemHeader()->getAssociationId(id));
    EXPECT_EQ(id, 0x11223344);
    // The new definition's body reads back as what it holds.
    CIsffSharedCellDef back(def->headerWord);
    back.body = def->body;
    decodeSharedCellDef(back, false, 1.0);
    EXPECT_EQ(back.fields.fullName(), OdString(u"AB1"));
    EXPECT_EQ(back.getLevels(), made->getLevels());
    EXPECT_EQ(back.componentWords, def->componentWords);
    // Written as a design, GDAL reads the copies where their sources are: the cell's two lines,
    // the line after it, and the definition's two lines.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("dgn_v7_shcell_copy_" + std::to_string(::getpid()) + ".dgn"))
            .string();
    {
        cadkit::FileAccessScope scope({std::filesystem::temp_directory_path().string()});
        def->setUndeleted(true);
        dgLibrary().writeFile(OdString::fromUtf8(path), &list);
    }
    const std::string ogr = run("ogrinfo -ro -al -q '" + path + "' 2>/dev/null");
    std::filesystem::remove(path);
    std::vector<std::string> strings;
    for (std::size_t at = ogr.find("LINESTRING"); at != std::string::npos; at = ogr.find("LINESTRING", at + 1))
        strings.push_back(ogr.substr(at, ogr.find('\n', at) - at));
    ASSERT_EQ(strings.size(), 5u) << ogr;
    EXPECT_EQ(strings[3], strings[0]);
    EXPECT_EQ(strings[4], strings[1]);

    // From a definition: its name and extension, its components.
    CIsffRecordsList defs;
    readAll(design({definition(kBoltNames, {line(true), line(true), line(true)})}), defs);
    I_dgSharedCellDef* again = defs.createSharedCellDefinition(defs.getAt(1));
    ASSERT_TRUE(again);
    EXPECT_EQ(dynamic_cast<CIsffSharedCellDef*>(defs.getAt(2))->fields.fullName(), OdString(u"BOLTM8"));
    EXPECT_EQ(dynamic_cast<CIsffSharedCellDef*>(defs.getAt(2))->components.count(), 3);
}

// Components that do not fit the copy's buffer: error 46 and nothing appended. 33 line strings of
// 1958 bytes fit (with the end of design and its padding, 65024 bytes); 34 do not.
TEST(V7SharedCellRecords, OversizedDefinitionIsEndOfFile) {
    for (int strings : {33, 34, 60}) {
        SCOPED_TRACE(strings);
        std::vector<Bytes> components;
        for (int i = 0; i < strings; ++i) {
            Display d;
            d.type = 4;
            d.complex = true;
            std::vector<std::int32_t> xy;
            for (int k = 0; k < 240; ++k) xy.push_back(k), xy.push_back(i);
            d.body = lineString2d(xy);
            components.push_back(displayElement(d));
        }
        Display header;
        header.type = 2;
        header.body = cellBody2d("BIG   ", 0, 0);
        CIsffRecordsList list;
        readAll(design({cell(header, components)}), list);
        ASSERT_EQ(list.count(), 2);
        ASSERT_EQ(components.front().size(), 1958u);
        if (strings == 33) {
            ASSERT_TRUE(list.createSharedCellDefinition(list.getAt(1)));
            EXPECT_EQ(list.getAt(2)->getComponents()->count(), 33);
            continue;
        }
        try {
            list.createSharedCellDefinition(list.getAt(1));
            ADD_FAILURE() << "no error";
        } catch (const OdError& e) {
            EXPECT_EQ(e.code(), eEndOfFile);
        }
        EXPECT_EQ(list.count(), 2);
    }
}

}  // namespace

// A name that grows the body moves the linkages: the attribute index written names the new end of
// the data, so a reader finds the linkages (here none: the element's end) where they are.
TEST(V7SharedCellRecords, AGrownBodyMovesItsAttributeIndex) {
    CIsffRecordsList list;
    auto* def = dynamic_cast<CIsffSharedCellDef*>(list.Create(34, 7));
    auto* inst = dynamic_cast<CIsffSharedCellInst*>(list.Create(35, 7));
    ASSERT_TRUE(def && inst);
    def->setName(OdString(u"A"));
    inst->setName(OdString(u"A"));
    def->setName(OdString(u"A_LONGER_NAME_THAN_BEFORE"));
    inst->setName(OdString(u"A_LONGER_NAME_THAN_BEFORE"));
    for (CIsffRawElement* r : {static_cast<CIsffRawElement*>(def), static_cast<CIsffRawElement*>(inst)})
        EXPECT_EQ(r->attributeIndex, (r->body.size() - r->attributeBytes.size() + 4) / 2);
}
