// Line styles: the built-in strokes bit for bit against the doubles Python reads from their
// decimal forms, look-ups by entry id, the attribute step's flags and dashes with plain and DGN
// traits, definitions by handle (units, compounds that contain themselves), records and
// definitions byte for byte, hostile counts, and the golden of the generated styled-line design.

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

#include "cadkit/path_policy.h"
#include "cadkit/testing.h"
#include "database/database.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "module/classes.h"
#include "tables/line_style_rsc_map.h"
#include "testing/dgn_test_host.h"
#include "testing/model_log.h"

namespace {

// Composes line style and definition records byte by byte, reads them through the element record
// reader, and checks what the records report, what they hand to drawing traits and what is written
// back. Little-endian writers build resource blocks, blocks go into record bodies, and record95
// puts a header before a body so that readRecord can parse it; bodyOf cuts the body out again for
// comparison. Drawing is watched through two trait sinks, one collecting dashes and one collecting
// components. StyledDesign enters such records in a database, so that styles can reach definitions
// by handle. The last tests run Python generators and compare the log of the drawn model with
// goldens.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::testing::errorCode;
using Bytes = std::vector<OdUInt8>;

// Shared by the databases of these tests; being static, it outlives each of them.
OdStaticRxObject<OdDgHostAppServices> gServices;

// The host services are attached before initialize() runs. Tests that load a file create their
// database themselves and call readFile instead of initialize().
OdDgDatabasePtr newDesign() {
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    db->initialize();
    return db;
}

// Low byte first, as are the wider writers below: 0x1234 becomes 34 12. The cast drops the higher
// bits, so no mask is needed.
void put16(Bytes& b, OdUInt16 v) {
    b.push_back(OdUInt8(v));
    b.push_back(OdUInt8(v >> 8));
}
void put32(Bytes& b, OdUInt32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(OdUInt8(v >> (8 * i)));
}
void put64(Bytes& b, OdUInt64 v) {
    for (int i = 0; i < 8; ++i) b.push_back(OdUInt8(v >> (8 * i)));
}
void putReal(Bytes& b, double v) { put64(b, std::bit_cast<OdUInt64>(v)); }
// The field is always 64 units, 128 bytes, padded with zeros. A name of exactly 64 units fills it
// and leaves no zero unit, and anything longer is cut here.
void putName(Bytes& b, const std::u16string& name) {
    for (std::size_t i = 0; i < 64; ++i) put16(b, i < name.size() ? name[i] : 0);
}

// A record of type 95 of that table kind with the body given.
Bytes record95(OdUInt32 kind, const Bytes& body) {
    Bytes r;
    // The header is 36 bytes: 4 + 2 + 2 + 4 + 4 + 4 + 8 + 8. Both counts below are in 16-bit words
    // and leave out the first four bytes, so a body of 192 bytes gives (228 - 4) / 2 = 112. The
    // body must have an even length, or the division would lose its last byte.
    const OdUInt32 before = 36 + static_cast<OdUInt32>(body.size());
    put32(r, 0);
    put16(r, 95);
    put16(r, 0x4000);
    put32(r, (before - 4) / 2);
    put32(r, (before - 4) / 2);
    put32(r, kind);
    for (int i = 0; i < 8; ++i) r.push_back(OdUInt8(0x20 + i));
    for (int i = 0; i < 8; ++i) r.push_back(0);
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

// Writes the element and returns what lies between the 36-byte header and the end the record
// itself states. That end comes from the second word count, at offset 12, read as 24 bits: a count
// of 112 puts it at 4 + 224 = 228, which leaves a body of 192 bytes. Bytes written after the
// stated end would not be compared.
Bytes bodyOf(const OdDgElement* element) {
    const OdBinaryData written = dgn::writeElementRecord(element);
    const OdUInt8* p = written.getPtr();
    const OdUInt32 index = OdUInt32(p[12]) | (OdUInt32(p[13]) << 8) | (OdUInt32(p[14]) << 16);
    return Bytes(p + 36, p + 4 + 2 * index);
}

// Parses into a fresh object; an error thrown by the reader passes on to the test. Tests that
// expect a refusal therefore call readElementRecord themselves inside errorCode.
template <class T>
OdSmartPtr<T> readRecord(const Bytes& record) {
    OdSmartPtr<T> made = T::createObject();
    dgn::readElementRecord(made.get(), record.data(), record.size());
    return made;
}

// ---- resource blocks ----

Bytes head() {
    Bytes b;
    for (int i = 0; i < 128; ++i) b.push_back(OdUInt8(i * 3 + 1));
    put64(b, 0x1122334455667788ull);
    put32(b, 0xA5A5A5A5u);
    return b;
}

// strokes: positive a dash, negative a gap.
Bytes lineCodeBlock(const std::vector<double>& strokes, long long count = -1) {
    Bytes b = head();
    put32(b, 11);
    putReal(b, 0.5);
    for (int i = 0; i < 5; ++i) putReal(b, i + 1.0);
    put32(b, 0x39);
    put32(b, 7);
    put32(b, 12);
    put32(b, count < 0 ? static_cast<OdUInt32>(strokes.size()) : static_cast<OdUInt32>(count));
    for (double s : strokes) {
        // The length is stored without its sign; whether the stroke is a dash or a gap is told by
        // the lowest bit of the flag byte, 0x1F against 0x1E.
        putReal(b, s < 0 ? -s : s);
        putReal(b, 0.25);
        putReal(b, 0.75);
        for (int i = 0; i < 5; ++i) put32(b, 100 + i);
        b.push_back(s > 0 ? 0x1F : 0x1E);
        b.push_back(0x0D);
        b.push_back(2);
        b.push_back(0xEE);
    }
    return b;
}

// components: (type code, id, offset).
struct Component {
    OdUInt32 type, id;
    double offset;
};
// The count stands at offset 140 + 32 = 172 and the components start at 176 with 56 bytes each, so
// three of them make 344 bytes. A test below overwrites bytes 172 to 175 to falsify the count.
Bytes compoundBlock(const std::vector<Component>& components) {
    Bytes b = head();
    for (int i = 0; i < 8; ++i) put32(b, 50 + i);
    put32(b, static_cast<OdUInt32>(components.size()));
    for (const Component& c : components) {
        put32(b, c.type);
        put32(b, c.id);
        for (int i = 0; i < 4; ++i) put32(b, 60 + i);
        putReal(b, c.offset);
        for (int i = 0; i < 3; ++i) put64(b, 70 + i);
    }
    return b;
}

// The data size stands at offset 324 and the data at 328. Without data the size is 0 but eight
// zero bytes still follow, so such a block is 336 bytes long, while 40 bytes of data give 368.
Bytes pointSymbolBlock(const Bytes& data) {
    Bytes b = head();
    put32(b, 6);
    for (int i = 0; i < 9; ++i) putReal(b, i - 4.0);
    putReal(b, 1.5);
    for (int i = 0; i < 12; ++i) putReal(b, i + 0.5);
    put32(b, 8);
    put32(b, static_cast<OdUInt32>(data.size()));
    if (data.empty())
        b.insert(b.end(), 8, 0);
    else
        b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A definition record's body.
Bytes definitionBody(OdUInt16 type, const std::u16string& name, const Bytes& block, const std::vector<OdUInt64>& refs,
                     bool trailing = true, OdUInt16 refCount = 0xFFFF, OdUInt16 blockSize = 0xFFFF) {
    // Offsets used by the tests: the name starts at 36, the reference count stands at 164, the
    // block size at 168 and the block at 172, followed by the references and 28 trailing bytes.
    // For refCount and blockSize, 0xFFFF means the true value, so a false count has to be some
    // other number.
    Bytes b;
    for (int i = 0; i < 8; ++i) put32(b, 0x100 + i);
    put16(b, 0x1234);
    put16(b, type);
    putName(b, name);
    put16(b, refCount == 0xFFFF ? static_cast<OdUInt16>(refs.size()) : refCount);
    put16(b, static_cast<OdUInt16>(8 * refs.size()));
    put16(b, blockSize == 0xFFFF ? static_cast<OdUInt16>(block.size()) : blockSize);
    put16(b, 0x5678);
    b.insert(b.end(), block.begin(), block.end());
    for (OdUInt64 r : refs) put64(b, r);
    if (trailing)
        for (int i = 0; i < 28; ++i) b.push_back(OdUInt8(0xC0 + i));
    return b;
}

// The body is 192 bytes, with the name in its last 128. The lowest bit of the 0x8000 or 0x8001
// word tells whether the style names its definition by handle. The units mode shares its field
// with 0xABCD in the upper half, which shows that a reader separates the two and that writing
// keeps both.
Bytes styleBody(OdUInt32 entry, const std::u16string& name, bool byHandle, OdUInt64 handle, OdUInt32 units = 0) {
    Bytes b;
    put32(b, 1);
    put32(b, 2);
    put16(b, 3);
    put16(b, 4);
    put16(b, byHandle ? 0x8001 : 0x8000);
    put16(b, 5);
    for (int i = 6; i <= 9; ++i) put32(b, i);
    put32(b, 0xABCD0000u | units);
    for (int i = 10; i <= 12; ++i) put32(b, i);
    put64(b, handle);
    put16(b, 3);
    put16(b, 13);
    put32(b, entry);
    putName(b, name);
    return b;
}

// ---- traits ----

class PlainTraits : public OdStaticRxObject<OdGiLinetypeTraits> {
public:
    void setDashes(const OdArray<OdGiLinetypeDashData>& d) override { got = d; }
    OdArray<OdGiLinetypeDashData> dashes() const override { return got; }
    void setPatternLength(double l) override { length = l; }
    double patternLength() const override { return length; }
    OdArray<OdGiLinetypeDashData> got;
    double length = -1;
};

// Offers the DGN trait interface, so the attribute step can hand over whole components. Plain
// dashes are thrown away, and only the items tell what a style gave to it.
class DgTraits : public OdStaticRxObject<OdGiDgLinetypeTraits> {
public:
    void setDashes(const OdArray<OdGiLinetypeDashData>&) override {}
    OdArray<OdGiLinetypeDashData> dashes() const override { return {}; }
    void setPatternLength(double l) override { length = l; }
    double patternLength() const override { return length; }
    void setComponents(const OdArray<OdGiDgLinetypeItem>& c) override {
        items = c;
        ++handed;
    }
    OdArray<OdGiDgLinetypeItem> components() const override { return items; }
    OdArray<OdGiDgLinetypeItem> items;
    double length = -1;
    int handed = 0;
};

std::vector<double> lengths(const OdArray<OdGiLinetypeDashData>& dashes) {
    std::vector<double> out;
    for (const OdGiLinetypeDashData& d : dashes) out.push_back(d.length);
    return out;
}

// Opens whatever record the table answers with, which for an unknown number is the continuous
// style and not a null pointer. Do not use it for a number that gives a null id.
OdDgLineStyleTableRecordPtr styleAt(OdDgDatabase* db, OdUInt32 entry) {
    return OdDgLineStyleTableRecord::cast(db->getLineStyleTable()->getAtEntryId(entry).openElement().get());
}

// ---- tests ----

TEST(BuiltInLineStyles, StrokesEqualTheDoublesBitForBit) {
    // struct.pack(">d", x).hex() of the decimal strokes and totals.
    const struct {
        // The patterns are written as integers, most significant byte first as ">d" packs them. A
        // gap is the same number with the sign bit set: style 1 has the gap 0xbfa2fbc6f1e8a879 and
        // the total 0x3fa2fbc6f1e8a879. Comparing bits admits no rounding and also tells 0.0 from
        // -0.0, which comparing doubles would not.
        OdUInt32 number;
        OdUInt64 total;
        std::vector<OdUInt64> strokes;
    } cases[] = {
        {1, 0x3fa2fbc6f1e8a879ull, {0x0000000000000000ull, 0xbfa2fbc6f1e8a879ull}},
        {2, 0x3fafa3a0e883c375ull, {0x3fa2fbc6f1e8a879ull, 0xbf994fb3ed3635f8ull}},
        {3, 0x3fb625bd6f8f6f38ull, {0x3fafa3a0e883c375ull, 0xbf994fb3ed3635f8ull}},
        {4,
         0x3fb94fb3ed3635f8ull,
         {0x3fa94fb3ed3635f8ull, 0xbf994fb3ed3635f8ull, 0x0000000000000000ull, 0xbf994fb3ed3635f8ull}},
        {5, 0x3fa625bd6f8f6f38ull, {0x3f92fbc6f1e8a879ull, 0xbf994fb3ed3635f8ull}},
        {6,
         0x3fbe0ea5a9b06016ull,
         {0x0000000000000000ull, 0xbf994fb3ed3635f8ull, 0x3fa625bd6f8f6f38ull, 0xbf994fb3ed3635f8ull,
          0x0000000000000000ull, 0xbf994fb3ed3635f8ull}},
        {7,
         0x3fbfa3a0e883c375ull,
         {0x3fac79aa6adcfcb6ull, 0xbf994fb3ed3635f8ull, 0x3f92fbc6f1e8a879ull, 0xbf994fb3ed3635f8ull}},
    };
    OdDgDatabasePtr db = newDesign();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const OdDgLineStyleTableRecordPtr style = styleAt(db.get(), c.number);
        ASSERT_TRUE(style);
        EXPECT_EQ(style->getEntryId(), c.number);
        // What a sink is handed, not only what the record keeps.
        PlainTraits traits;
        EXPECT_EQ(style->setAttributes(&traits), 0u);
        // The sizes must match before the loop indexes the dashes, so this check ends the test
        // when they differ.
        ASSERT_EQ(traits.got.size(), c.strokes.size());
        for (std::size_t i = 0; i < c.strokes.size(); ++i)
            EXPECT_EQ(std::bit_cast<OdUInt64>(traits.got[static_cast<unsigned>(i)].length), c.strokes[i]) << i;
        EXPECT_EQ(std::bit_cast<OdUInt64>(traits.length), c.total);
    }
}

TEST(BuiltInLineStyles, LookUpsByEntryId) {
    OdDgDatabasePtr db = newDesign();
    OdDgLineStyleTablePtr table = db->getLineStyleTable();
    // Entry 0 has handle 0 and yet its id is not null, so absence can only be told from the id.
    // The built-in numbers map to negative handles, 5 to -5, and the two highest numbers to -8 and
    // -9. A number that is itself a negative value cast to unsigned finds nothing.
    const struct {
        OdUInt32 asked;
        bool found;
        OdUInt32 entry;
        OdUInt64 handle;
    } cases[] = {
        {0, true, 0, 0},
        {5, true, 5, OdUInt64(-5)},
        {1000, true, 0, 0},  // no record of that number: continuous
        {0x7FFFFFFF, true, 0x7FFFFFFF, OdUInt64(-8)},
        {0x7FFFFFFE, true, 0x7FFFFFFE, OdUInt64(-9)},
        {static_cast<OdUInt32>(-3), false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const OdDgElementId id = table->getAtEntryId(c.asked);
        ASSERT_EQ(!id.isNull(), c.found);
        // A null id has no record to open, so the checks below would fail on it.
        if (!c.found) continue;
        EXPECT_EQ(static_cast<OdUInt64>(id.getHandle()), c.handle);
        EXPECT_EQ(styleAt(db.get(), c.asked)->getEntryId(), c.entry);
        EXPECT_TRUE(table->getAtEntryId(c.asked) == id);  // made once
        // The database's cached look-up agrees.
        EXPECT_TRUE(db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, c.asked) == id);
    }
    // The built-ins are the table's own, not members written with it.
    EXPECT_TRUE(table->recordIds().empty());
}

TEST(LineStyleRecords, AttributeStepFlags) {
    OdDgDatabasePtr db = newDesign();
    // Made outside any table, with a name no definition carries, so the search for its definition
    // ends empty.
    OdDgLineStyleTableRecordPtr nowhere = OdDgLineStyleTableRecord::createObject();
    nowhere->styleImpl()->entryId = 12;
    nowhere->styleImpl()->name = u"NOWHERE";
    // Each style goes to both kinds of traits, and the DGN result has 0x100000 set in every row.
    // The last row reads as sums: 0xA0000 is 0x80000 + 0x20000 and 0x180000 is 0x100000 + 0x80000.
    // The style without a definition shares 0x20000 with the continuous row for the plain traits
    // only.
    const struct {
        const char* what;
        OdDgLineStyleTableRecordPtr style;
        OdUInt32 plain, dg;
        std::size_t dashes, components;
    } cases[] = {
        {"continuous", styleAt(db.get(), 0), 0x120000, 0x120000, 0, 0},
        {"by cell", styleAt(db.get(), 0x7FFFFFFE), 0x108000, 0x108000, 0, 0},
        {"by level", styleAt(db.get(), 0x7FFFFFFF), 0x110000, 0x110000, 0, 0},
        {"built-in 3", styleAt(db.get(), 3), 0, 0x100000, 2, 1},
        // No definition of that name anywhere: continuous for the plain traits, no component (and
        // success) for the DGN traits; a new record scales.
        {"no definition", nowhere, 0xA0000, 0x180000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlainTraits plain;
        EXPECT_EQ(c.style->setAttributes(&plain), c.plain);
        EXPECT_EQ(plain.got.size(), c.dashes);
        DgTraits dg;
        EXPECT_EQ(c.style->setAttributes(&dg), c.dg);
        EXPECT_EQ(dg.items.size(), c.components);
    }
}

// A database with definitions entered in its definition table and line style records naming them.
struct StyledDesign {
    OdDgDatabasePtr db = newDesign();
    // The definition goes through the record reader before it enters the table, so tests work with
    // what a file would give. Its handle can be asked for only after add(), and that handle is
    // what a style then stores.
    OdUInt64 add(const Bytes& body) {
        OdDgLineStyleDefTableRecordPtr def = readRecord<OdDgLineStyleDefTableRecord>(record95(8, body));
        db->getLineStyleDefTable(OdDg::kForWrite)->add(def.get());
        return static_cast<OdUInt64>(def->elementId().getHandle());
    }
    // Every style made here is named S, so tests must tell them apart by entry number. The call is
    // qualified with OdDgTable to reach the base class's add directly.
    OdDgLineStyleTableRecordPtr style(OdUInt32 entry, OdUInt64 definition, OdUInt32 units = 0) {
        OdDgLineStyleTableRecordPtr s =
            readRecord<OdDgLineStyleTableRecord>(record95(7, styleBody(entry, u"S", true, definition, units)));
        // As a load places it: its own number, no name check.
        db->getLineStyleTable(OdDg::kForWrite)->OdDgTable::add(s.get());
        return s;
    }
};

TEST(LineStyleRecords, DefinitionsByHandle) {
    StyledDesign d;
    const OdUInt64 code = d.add(definitionBody(3, u"CODE", lineCodeBlock({10, -5, 10}), {}));
    // Units mode 0 takes the lengths as they are; mode 1 reads them in units of resolution.
    PlainTraits plain;
    EXPECT_EQ(d.style(8, code)->setAttributes(&plain), 0x80000u);
    EXPECT_EQ(lengths(plain.got), (std::vector<double>{10, -5, 10}));
    // The pattern length counts gaps without their sign: 10 + 5 + 10 = 25.
    EXPECT_EQ(plain.length, 25);
    const OdDgModelPtr model = OdDgModel::cast(d.db->getDefaultModelId().openElement(OdDg::kForWrite).get());
    // With 1000 units of resolution to a storage unit, a stroke of 10 in mode 1 becomes 10 / 1000
    // = 0.01. The change stays in force for the rest of this test, and the factor m below is built
    // on the same 1000.
    ASSERT_EQ(model->setStorageUnit(model->getStorageUnit(), 1000.0), eOk);
    PlainTraits perMille;
    d.style(9, code, 1)->setAttributes(&perMille);
    EXPECT_EQ(lengths(perMille.got), (std::vector<double>{0.01, -0.005, 0.01}));

    // A compound of itself and the line code: the DGN traits get the line code once, the plain
    // ones its strokes. Its references are its components' handles.
    OdDgLineStyleDefTableRecordPtr self = OdDgLineStyleDefTableRecord::createForResourceType(2);
    // The definition has to be in the table before it can contain itself, since its handle does
    // not exist earlier. The resource is then filled in place through the pointer the record hands
    // out.
    d.db->getLineStyleDefTable(OdDg::kForWrite)->add(self.get());
    const OdUInt64 selfHandle = static_cast<OdUInt64>(self->elementId().getHandle());
    auto* compound = static_cast<OdDgCompoundLineStyleResource*>(self->getResource().get());
    // The reference to itself comes first, so the step has to pass over it and go on to the line
    // code instead of giving up or recursing without end.
    compound->components.resize(2);
    compound->components[0].type = static_cast<OdInt32>(dgn::kTypeCompound);
    compound->components[0].definitionId = selfHandle;
    compound->components[1].type = static_cast<OdInt32>(dgn::kTypeLineCode);
    compound->components[1].definitionId = code;
    compound->components[1].offset = 0.5;
    const OdDgLineStyleTableRecordPtr selfStyle = d.style(10, selfHandle);
    DgTraits dg;
    EXPECT_EQ(selfStyle->setAttributes(&dg), 0x180000u);
    ASSERT_EQ(dg.items.size(), 1u);
    EXPECT_EQ(dg.items[0].dashes.size(), 3u);
    const dgn::UnitDefinition storage = model->getStorageUnit(), master = model->getMasterUnit();
    // Units of resolution in one master unit: the ratio of storage to master unit times the 1000
    // set above. In mode 0 the DGN traits get lengths and offsets divided by it, while the plain
    // traits get 10, -5, 10 unchanged.
    const double m = (storage.numerator / storage.denominator) / (master.numerator / master.denominator) * 1000.0;
    EXPECT_DOUBLE_EQ(dg.items[0].offset, 0.5 / m);
    EXPECT_DOUBLE_EQ(dg.items[0].dashes[0].length, 10 / m);
    // One conversion serves both traits: a record the DGN traits converted has no plain pattern,
    // so the plain traits go to a record of their own.
    PlainTraits selfPlain;
    d.style(11, selfHandle)->setAttributes(&selfPlain);
    EXPECT_EQ(lengths(selfPlain.got), (std::vector<double>{10, -5, 10}));
}

TEST(LineStyleRecords, BodiesByteForByte) {
    // A by-handle record with bytes after its body, and names of 64 units (no zero unit) and of
    // fewer.
    const std::u16string long64(64, u'L');
    for (const std::u16string& name : {std::u16string(u"DASHED"), long64}) {
        SCOPED_TRACE(name.size());
        Bytes body = styleBody(0xFF07, name, true, 0x1234567890ull, 1);
        // Two extra bytes bring the body to 194, an even length as the header's word counts need.
        // They must come back unchanged at the end of the written body.
        body.push_back(0x77);
        body.push_back(0x88);
        const OdDgLineStyleTableRecordPtr style = readRecord<OdDgLineStyleTableRecord>(record95(7, body));
        EXPECT_EQ(style->getName(), OdString(name.c_str(), static_cast<int>(name.size())));
        EXPECT_EQ(style->getEntryId(), 0xFF07u);
        EXPECT_TRUE(style->getRefersToElement());
        EXPECT_EQ(style->getUnitsMode(), 1u);
        EXPECT_EQ(style->getDefinitionHandle(), 0x1234567890ull);
        EXPECT_EQ(bodyOf(style.get()), body);
    }
    // A name longer than the field is written as its first 64 units.
    OdDgLineStyleTableRecordPtr longer = OdDgLineStyleTableRecord::createObject();
    longer->styleImpl()->name = OdString(std::u16string(70, u'N').c_str(), 70);
    const Bytes written = bodyOf(longer.get());
    // The fixed layout leaves no room for a longer name: 64 bytes of fields and 128 of name. Read
    // back, the name has 64 units and not 70.
    ASSERT_EQ(written.size(), 192u);
    EXPECT_EQ(readRecord<OdDgLineStyleTableRecord>(record95(7, written))->getName().getLength(), 64);
    // A body cut short is refused.
    Bytes cut = styleBody(9, u"CUT", false, 0);
    // Two bytes short of 192, cutting the last unit of the name. The header counts are computed
    // from the shortened body, so the record itself is consistent and the refusal is about the
    // body's length.
    cut.resize(190);
    OdDgLineStyleTableRecordPtr refused = OdDgLineStyleTableRecord::createObject();
    const Bytes record = record95(7, cut);
    EXPECT_EQ(errorCode([&] { dgn::readElementRecord(refused.get(), record.data(), record.size()); }), 5);
}

TEST(LineStyleDefinitions, RecordsByteForByte) {
    const Bytes symbolData = [] {
        Bytes b;
        for (int i = 0; i < 40; ++i) b.push_back(OdUInt8(i * 5));
        return b;
    }();
    const struct {
        const char* what;
        Bytes body;
        OdUInt16 type;
        OdUInt32 size;
    } cases[] = {
        {"point symbol with its data", definitionBody(1, u"SYM", pointSymbolBlock(symbolData), {0x99}), 1, 368},
        {"point symbol without", definitionBody(1, u"SYM0", pointSymbolBlock({}), {0}), 1, 336},
        {"compound of three",
         definitionBody(2, u"THREE",
                        compoundBlock({{dgn::kTypeLineCode, 5, 0}, {dgn::kTypeLineCode, 6, 0.5}, {0, 0, 1.5}}),
                        {0x10, 0x11, 0x12}),
         2, 344},
        {"line code", definitionBody(3, u"CODE", lineCodeBlock({10, -5, 10}), {}), 3, 208 + 3 * 48},
        {"unknown type 9", definitionBody(9, u"NINE", Bytes(38, 0x42), {}), 9, 38},
        {"no trailing block", definitionBody(3, u"BARE", lineCodeBlock({1}), {}, false), 3, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OdDgLineStyleDefTableRecordPtr def = readRecord<OdDgLineStyleDefTableRecord>(record95(8, c.body));
        EXPECT_EQ(def->getResourceType(), c.type);
        EXPECT_EQ(def->getResource()->getResourceSize(), c.size);
        Bytes expected = c.body;
        // A body read without its trailing block is written with one, as 28 zero bytes. This is
        // the one case where output differs from input.
        if (std::string(c.what) == "no trailing block") expected.insert(expected.end(), 28, 0);
        EXPECT_EQ(bodyOf(def.get()), expected);
    }
    // Two references for three components: the third keeps its handle (0), and writing gathers
    // three.
    const Bytes two = definitionBody(
        2, u"TWO", compoundBlock({{dgn::kTypeLineCode, 5, 0}, {dgn::kTypeLineCode, 6, 0}, {dgn::kTypeLineCode, 7, 0}}),
        {0x21, 0x22});
    const OdDgLineStyleDefTableRecordPtr def = readRecord<OdDgLineStyleDefTableRecord>(record95(8, two));
    const auto* compound = static_cast<const OdDgCompoundLineStyleResource*>(def->getResource().get());
    // The component's own id field says 6, but its definition is the second reference, 0x22. A
    // component past the last reference is left at 0.
    EXPECT_EQ(compound->components[1].definitionId, 0x22u);
    EXPECT_EQ(compound->components[2].definitionId, 0u);
    const Bytes back = bodyOf(def.get());
    // Offset 164 holds the reference count. It grows from 2 to 3, so the body gains one handle of
    // 8 bytes.
    EXPECT_EQ(back[164] | (back[165] << 8), 3);
    EXPECT_EQ(back.size(), two.size() + 8);
    // Names of 70 units keep 63.
    def->defImpl()->setName(OdString(std::u16string(70, u'x').c_str(), 70));
    // The limit differs from that of a style record, which keeps all 64 units.
    EXPECT_EQ(def->getName().getLength(), 63);
}

TEST(LineStyleDefinitions, BlocksTheRecordCannotStateAreRefused) {
    // 70,000 bytes of an unknown kind, and more than 65,535 components' worth of a compound.
    OdDgLineStyleDefTableRecordPtr big = OdDgLineStyleDefTableRecord::createObject();
    OdDgLineStyleUnknownResourcePtr unknown = OdDgLineStyleUnknownResource::cast(dgn::createUnknownResource(9).get());
    unknown->rawData.resize(70000, 0x5A);
    // The record and the test hold the same resource object, so resizing rawData further down
    // changes what the record writes.
    big->defImpl()->resource = OdDgLineStyleResourcePtr(unknown.get());
    // The size is reported in 16 bits: 70000 comes out as 4464. Writing therefore cannot rely on
    // this number to notice an oversized block.
    EXPECT_EQ(unknown->getResourceSize(), 70000u & 0xFFFF);
    EXPECT_EQ(errorCode([&] { dgn::writeElementRecord(big.get()); }), 5);
    OdDgLineStyleDefTableRecordPtr wide = OdDgLineStyleDefTableRecord::createForResourceType(2);
    // 176 + 1200 * 56 = 67,376 bytes, past the 65,535 the size field can state. With 1167
    // components the block would be 65,528 bytes and still fit.
    static_cast<OdDgCompoundLineStyleResource*>(wide->getResource().get())->components.resize(1200);
    EXPECT_EQ(errorCode([&] { dgn::writeElementRecord(wide.get()); }), 5);
    // 65,535 bytes still go.
    unknown->rawData.resize(65535);
    EXPECT_EQ(errorCode([&] { dgn::writeElementRecord(big.get()); }), 0);
}

// Each body states more than it holds. The check accepts any error code except 0, since it matters
// only that reading stops and not which check stopped it.
TEST(LineStyleDefinitions, HostileCountsAreRefusedBeforeAllocating) {
    const Bytes code = lineCodeBlock({10, -5});
    const struct {
        const char* what;
        Bytes body;
    } cases[] = {
        {"stroke count 2^32 - 1", definitionBody(3, u"H", lineCodeBlock({10}, 0xFFFFFFFFu), {})},
        {"stroke count 2^31 - 1", definitionBody(3, u"H", lineCodeBlock({10}, 0x7FFFFFFFu), {})},
        {"compound count 2^32 - 1",
         [] {
             Bytes b = compoundBlock({{dgn::kTypeLineCode, 1, 0}});
             // The four bytes of the component count, at the offset compoundBlock gives them.
             b[172] = b[173] = b[174] = b[175] = 0xFF;
             return definitionBody(2, u"H", b, {});
         }()},
        {"references past the record", definitionBody(3, u"H", code, {}, true, 0xFFFE)},
        {"block past the record", definitionBody(3, u"H", code, {}, true, 0xFFFF, 0xFFF0)},
        {"point symbol data past the block",
         [] {
             Bytes b = pointSymbolBlock({});
             // The data size becomes 0x7FFFFFFF, low byte first, while only eight bytes follow it.
             b[324] = b[325] = b[326] = 0xFF;
             b[327] = 0x7F;
             return definitionBody(1, u"H", b, {});
         }()},
        {"cut inside the name",
         [&] {
             Bytes b = definitionBody(3, u"H", code, {});
             // The name covers offsets 36 to 163, so a body of 100 bytes ends halfway through it.
             b.resize(100);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgLineStyleDefTableRecordPtr def = OdDgLineStyleDefTableRecord::createObject();
        const Bytes record = record95(8, c.body);
        EXPECT_NE(errorCode([&] { dgn::readElementRecord(def.get(), record.data(), record.size()); }), 0);
    }
}

TEST(LineStyleResources, SizesAndKinds) {
    OdDgCompoundLineStyleResourcePtr compound = OdDgCompoundLineStyleResource::createObject();
    // Three components and two symbols both come to 344 bytes, and a line code without strokes is
    // just its 208-byte fixed part.
    compound->components.resize(3);
    OdDgLinePointResourcePtr point = OdDgLinePointResource::createObject();
    point->symbols.resize(2);
    EXPECT_EQ(compound->getResourceSize(), 344u);
    EXPECT_EQ(point->getResourceSize(), 344u);
    EXPECT_EQ(OdDgLineCodeResource::createObject()->getResourceSize(), 208u);
    // Codes 3 and 4 are accepted next to the named constants for the line code and the line point
    // and give the same kinds. A code that is no drawable resource gives -1, which keeps it apart
    // from kind 0.
    const std::pair<OdUInt32, int> kinds[] = {{0, 0},
                                              {dgn::kTypeV8PointSymbol, 1},
                                              {dgn::kTypeV7PointSymbol, 2},
                                              {dgn::kTypeCompound, 3},
                                              {dgn::kTypeLinePoint, 4},
                                              {4, 4},
                                              {dgn::kTypeLineCode, 5},
                                              {3, 5},
                                              {dgn::kTypeNames, -1},
                                              {7, -1}};
    for (const auto& [code, kind] : kinds) EXPECT_EQ(dgn::rscKindOfTypeCode(code), kind) << std::hex << code;
    // A type without a class of its own gives null here; a caller that wants to keep its bytes
    // asks for an unknown resource, which remembers the number.
    EXPECT_TRUE(dgn::createResourceOfType(5).isNull());
    EXPECT_EQ(dgn::createUnknownResource(5)->getResourceType(), 5);
}

// The log of a generated design's default model drawn whole through the recorder: the generator
// is run with `options` and the folder it writes `name` to.
std::string drawnGenerated(const std::string& generator, const std::string& options, const std::string& folder,
                           const std::string& name) {
    // The output folder lies under the test host's root, and its name must be unique to the test
    // so that two generated designs do not mix. The script gets the options first and this folder
    // last.
    const std::string dir = kEnv->host().root() + "/" + folder;
    const std::string command =
        "/usr/bin/python3 '" DGN_GEN_DIR "/" + generator + "' " + options + " '" + dir + "' >/dev/null";
    // A failed run returns its command as the text, so the golden comparison fails and shows what
    // was run.
    if (std::system(command.c_str()) != 0) return "generator failed: " + command;
    // Reading the generated file needs access to its folder, so the scope is opened before
    // readFile. It lasts until the log has been made.
    cadkit::FileAccessScope scope({dir});
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    db->readFile(OdString::fromUtf8(dir + "/" + name));
    return dgn::testing::defaultModelLog(db.get());
}

// The generated styled-line design: styles 1 to 7 as their strokes, the design line code at the
// scale of its modification linkage, the compound as its first line code.
TEST(LineStyleDrawing, GoldenOfTheStyledDesign) {
    CADKIT_EXPECT_GOLDEN(drawnGenerated("linestyle_gen.py", "--styled", "styled", "styled.dgn"), "styled_lines.gilog");
}

// Line styles whose point symbols name cells of the design: the cells drawn where the symbol
// strokes put them, turned with the line, moved across it and scaled from units of resolution;
// a symbol whose point symbol names no element leaves its dashes alone.
TEST(LineStyleDrawing, GoldenOfDesignPointSymbols) {
    CADKIT_EXPECT_GOLDEN(drawnGenerated("point_symbols_gen.py", "", "point_symbols", "point_symbols.dgn"),
                         "point_symbol_lines.gilog");
}

}  // namespace
