// The read loop over generated V7 element streams: the end of the design and of the file, deleted
// elements, complex elements, the special records, failing elements, raster runs, reference orders,
// DgnStore components, the records list and the error texts of a failed open.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "testing/dgn_test_host.h"
#include "v7/out_stream.h"
#include "v7/read_loop.h"
#include "v7/tag_records.h"
#include "v7/testing/v7_builder.h"
#include "v7/writer.h"

using namespace dgn7::testing;

namespace {
// Exceptions thrown in this program so far: a refused body must be told from its length, not by
// a decoding that throws, or a design of many of them reads many times slower than a sound one.
std::atomic<long> thrownExceptions{0};
}  // namespace

extern "C" void* __cxa_allocate_exception(std::size_t size) noexcept {
    using Allocate = void* (*)(std::size_t) noexcept;
    static const auto next = reinterpret_cast<Allocate>(::dlsym(RTLD_NEXT, "__cxa_allocate_exception"));
    ++thrownExceptions;
    return next(size);
}

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

Bytes design(const std::vector<Bytes>& elements, bool withEnd = true) {
    Bytes file = settingsElement({});
    for (const Bytes& e : elements) putBytes(file, e);
    if (withEnd) putBytes(file, endOfDesign());
    return file;
}

Bytes line(int level = 1, bool deleted = false, bool complex = false) {
    Display d;
    d.type = 3;
    d.level = level;
    d.deleted = deleted;
    d.complex = complex;
    d.body = line2d(0, 0, 10, 10);
    return displayElement(d);
}

Bytes rawElement(int type, int level, const Bytes& rest) { return element(headerWord(type, level), rest); }

std::vector<int> types(CIsffRecordsList& list) {
    std::vector<int> out;
    for (auto& r : list.records) out.push_back(r->getType());
    return out;
}

// The design the list writes, with its end.
Bytes writtenBack(CIsffRecordsList& list) {
    OdMemoryStreamPtr mem = OdMemoryStream::createNew();
    CIsffOutStream out{OdStreamBufPtr(mem)};
    writeRecords(out, &list);
    writeEndOfDesign(out);
    Bytes back(std::size_t(mem->length()));
    mem->rewind();
    mem->getBytes(back.data(), OdUInt32(back.size()));
    return back;
}

void readAll(const Bytes& file, CIsffRecordsList& list) {
    CIsffInStream in(file.data(), file.size());
    readRecords(in, -1, list, -1);
}

TEST(V7ReadLoop, EndsOfDesignAndOfFile) {
    {
        CIsffRecordsList list;
        readAll(endOfDesign(), list);
        EXPECT_EQ(list.count(), 0);
    }
    struct Case {
        const char* name;
        Bytes file;
        std::vector<int> expected;
    } cases[] = {
        {"end of design", design({line(), line()}), {9, 3, 3}},
        {"no 0xFFFF", design({line(), line()}, false), {9, 3, 3}},
        {"odd length",
         [] {
             Bytes b = design({line()}, false);
             b.push_back(0x03);
             return b;
         }(),
         {9, 3}},
        {"three stray bytes",
         [] {
             Bytes b = design({line()}, false);
             putBytes(b, {0x01, 0x03, 0x10});
             return b;
         }(),
         {9, 3}},
        {"last element cut short",
         [] {
             Bytes b = design({line(), line()}, false);
             b.resize(b.size() - 6);
             return b;
         }(),
         {9, 3}},
        {"nothing after end of design",
         [] {
             Bytes b = design({line()});
             putBytes(b, line());
             return b;
         }(),
         {9, 3}},
        {"deleted element skipped", design({line(), line(1, true), line()}), {9, 3, 3}},
        {"settings not first: kept whole, the first is the design's", design({settingsElement({}), line()}), {9, 9, 3}},
    };
    for (const Case& c : cases) {
        CIsffRecordsList list;
        EXPECT_NO_THROW(readAll(c.file, list)) << c.name;
        EXPECT_EQ(types(list), c.expected) << c.name;
        EXPECT_NE(list.getDesignSettings(), nullptr) << c.name;
    }
}

TEST(V7ReadLoop, ComplexCountsSkipDeletedComponents) {
    Display chain;
    chain.type = 12;
    // Two components counted; the deleted one between them is read past, not counted.
    Bytes complex = complexElement(chain, {line(2, false, true), line(3, true, true)});
    putBytes(complex, line(4, false, true));
    CIsffRecordsList list;
    readAll(design({complex, line(5)}), list);
    ASSERT_EQ(types(list), (std::vector<int>{9, 12, 3}));
    auto* components = static_cast<CIsffRecordsList*>(list.at(1)->getComponents());
    ASSERT_EQ(components->count(), 2);
    EXPECT_EQ(components->at(0)->getLevel(), 2);
    EXPECT_EQ(components->at(1)->getLevel(), 4);
    EXPECT_EQ(list.at(2)->getLevel(), 5);

    // A cell bounded by its words in description; what follows it is top level again.
    Display header;
    header.type = 2;
    header.body = cellBody2d("CELL01", 0, 0);
    Display inner;
    inner.type = 3;
    inner.complex = true;
    inner.body = line2d(0, 0, 1, 1);
    inner.linkages = userLinkage(32047, {0x2A, 0, 0, 0});
    CIsffRecordsList cells;
    readAll(design({cell(header, {displayElement(inner), displayElement(inner)}), line()}), cells);
    ASSERT_EQ(types(cells), (std::vector<int>{9, 2, 3}));
    EXPECT_EQ(cells.at(1)->getComponents()->count(), 2);
    // The association id is found in the cell's components.
    CRecHeader* firstComponent = static_cast<CIsffRecordsList*>(cells.at(1)->getComponents())->at(0);
    EXPECT_EQ(cells.findByAssociationId(42), firstComponent);
    EXPECT_EQ(cells.findByAssociationId(0), nullptr);
}

TEST(V7ReadLoop, SpecialRecords) {
    Display map;
    map.type = 5;
    map.level = 1;
    Bytes colours(768, 0x11);
    auto colourTable = [&](OdUInt16 screen) {
        map.body.clear();
        putWord(map.body, screen);
        putBytes(map.body, colours);
        return displayElement(map);
    };
    Bytes named1 = rawElement(66, 6, Bytes(20, 1));
    Bytes named2 = rawElement(66, 6, Bytes(30, 2));
    Bytes tcb = rawElement(66, 9, Bytes(10, 0));
    Bytes tagSet = rawElement(66, 24, Bytes(10, 0));
    Display symbology;
    symbology.type = 10;
    CIsffRecordsList list;
    readAll(design({colourTable(1), named1, tcb, named2, tagSet, displayElement(symbology), colourTable(0)}), list);
    // Another screen's colour table is kept (a rewrite holds it) but is not the palette.
    EXPECT_EQ(types(list), (std::vector<int>{9, 5, 66, 66, 66, 10, 5}));
    auto* named = dynamic_cast<CIsffNamedLevel*>(list.at(2));
    ASSERT_NE(named, nullptr);
    ASSERT_EQ(named->chunks.size(), 2u);
    EXPECT_EQ(named->chunks[1].size(), 30);
    EXPECT_EQ(list.getTcb(), list.at(3));
    ASSERT_EQ(list.tagSets.size(), 1u);
    EXPECT_EQ(list.getLevelSymbology(), list.at(5));
    EXPECT_EQ(list.getColorMap(), list.at(6));

    CIsffRecordsList screenOnly;
    readAll(design({colourTable(1)}), screenOnly);
    EXPECT_EQ(screenOnly.count(), 2);
    EXPECT_EQ(screenOnly.getColorMap(), nullptr);
}

// An element whose family's reader refuses its body is kept as its bytes, warned once with its
// offset, and written back unchanged; what follows it reads as before.
TEST(V7ReadLoop, RefusedElementIsKeptAsRead) {
    Display shortMap;  // a colour table without its screen word
    shortMap.type = 5;
    shortMap.level = 1;
    Display shortChain;  // a complex chain without its component count
    shortChain.type = 12;
    Display definition;  // a shared cell definition cut inside its range, with its component
    definition.type = 34;
    definition.body = {31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // its words: the rest of it and a line
    Display instance;                                         // a shared cell instance cut inside its transformation
    instance.type = 35;
    instance.body = Bytes(60, 0);
    Display shortDefinition;  // a shared cell definition without its component words
    shortDefinition.type = 34;
    Display multiline;  // a multiline cut inside its caps
    multiline.type = 36;
    multiline.body = Bytes(40, 0);
    Display linkedInstance;  // a shared cell instance whose linkages leave too little data
    linkedInstance.type = 35;
    linkedInstance.body = Bytes(126, 0);
    linkedInstance.linkages = userLinkage(32047, {0x2A, 0, 0, 0});
    Display shortRaster;  // a raster header without the second word of its size
    shortRaster.type = 87;
    shortRaster.body = Bytes(2, 0);
    // What the record keeps: its bytes after its first two words, its display header decoded
    // too, or that and its components.
    enum Kept { kBytes, kDisplay, kComplex };
    struct Case {
        const char* name;
        Bytes element;
        std::vector<int> types;  // the records it leaves, the line after it included
        bool component;          // the record holds the line after it as its component
        Kept kept;
    } cases[] = {
        {"colour table without its screen word", displayElement(shortMap), {5, 3}, false, kBytes},
        {"chain without its count", displayElement(shortChain), {12, 3}, false, kDisplay},
        {"display header cut by its own end", element(headerWord(3, 1), Bytes(10, 0)), {3, 3}, false, kBytes},
        {"line of no words", element(headerWord(3, 1), {}), {3, 3}, false, kBytes},
        {"shared cell definition cut in its range", displayElement(definition), {34}, true, kComplex},
        {"definition without its component words", displayElement(shortDefinition), {34, 3}, false, kDisplay},
        {"shared cell instance cut", displayElement(instance), {35, 3}, false, kDisplay},
        {"multiline cut in its caps", displayElement(multiline), {36, 3}, false, kDisplay},
        {"instance whose linkages leave too little data", displayElement(linkedInstance), {35, 3}, false, kDisplay},
        {"raster header cut in its size", displayElement(shortRaster), {87, 3}, false, kDisplay},
        {"cell library header without its component words", rawElement(1, 1, Bytes(30, 0)), {1, 3}, false, kBytes},
        {"attachment without its fields", rawElement(66, 5, Bytes(8, 0)), {66, 3}, false, kBytes},
        {"DgnStore component without its sizes", rawElement(38, 1, Bytes(36, 0)), {38, 3}, false, kBytes},
        {"DgnStore long form cut in its sizes", rawElement(38, 1, Bytes(56, 0)), {38, 3}, false, kBytes},
    };
    {
        // The count sees a throw, so that its zeros below say something.
        const long thrownBefore = thrownExceptions;
        try {
            throw OdError(eEndOfFile);
        } catch (const OdError&) {
        }
        ASSERT_EQ(thrownExceptions - thrownBefore, 1);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kEnv->host().clearWarnings();
        const Bytes file = design({c.element, line(c.component ? 2 : 4, false, c.component)});
        CIsffRecordsList list;
        CIsffInStream in(file.data(), file.size());
        const long thrownBefore = thrownExceptions;
        readRecords(in, -1, list, -1);
        EXPECT_EQ(thrownExceptions - thrownBefore, 0);
        std::vector<int> expected{9};
        expected.insert(expected.end(), c.types.begin(), c.types.end());
        EXPECT_EQ(types(list), expected);
        EXPECT_EQ(in.repairs, unsigned(dgn7::kKeptAsRead));
        EXPECT_EQ(list.getColorMap(), nullptr);
        switch (c.kept) {
            case kBytes: EXPECT_NE(dynamic_cast<CIsffUnknown*>(list.at(1)), nullptr); break;
            case kDisplay:
                EXPECT_NE(dynamic_cast<CIsffRawElement*>(list.at(1)), nullptr);
                EXPECT_EQ(dynamic_cast<CIsffRawComplex*>(list.at(1)), nullptr);
                break;
            case kComplex: EXPECT_NE(dynamic_cast<CIsffRawComplex*>(list.at(1)), nullptr); break;
        }
        if (c.component) {
            ASSERT_NE(list.at(1)->getComponents(), nullptr);
            EXPECT_EQ(list.at(1)->getComponents()->count(), 1);
        }
        const auto warnings = kEnv->host().warningTexts();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("byte 1536 could not be decoded: kept as read"), std::string::npos) << warnings[0];
        // Written back, the design is the bytes it was read from.
        const Bytes back = writtenBack(list);
        ASSERT_GE(back.size(), file.size());
        EXPECT_EQ(Bytes(back.begin(), back.begin() + std::ptrdiff_t(file.size())), file);
    }
    // Refused twice in one design, it is said once.
    kEnv->host().clearWarnings();
    CIsffRecordsList twice;
    readAll(design({displayElement(instance), displayElement(instance), line()}), twice);
    EXPECT_EQ(types(twice), (std::vector<int>{9, 35, 35, 3}));
    EXPECT_EQ(kEnv->host().warningTexts().size(), 1u);
}

// A body its family's reader takes but finds cut short is told by its lengths, not by a decoding
// that throws: a design of many reads as fast as a sound one, and writes back as it was read.
TEST(V7ReadLoop, CutBodyIsReadWithoutAnException) {
    Display cone;  // cut inside its second centre
    cone.type = 23;
    cone.body = Bytes(40, 0);
    Display tag;  // a long value cut to one word
    tag.type = 37;
    tag.body = Bytes(118, 0);
    tag.body[38] = dgn7::kTagLong;
    putWord(tag.body, 7);
    Display set;  // one definition of a long default cut to one word
    set.type = 66;
    set.level = 24;
    for (std::uint16_t w : {1, 3969, 0, 0, 1, 3}) putWord(set.body, w);
    putBytes(set.body, {'S', 0, 0, 'A', 0});
    putWord(set.body, 1);
    putBytes(set.body, {'?', 0});
    putWord(set.body, dgn7::kTagLong);
    putBytes(set.body, {1, 2, 3, 4, 5, 0, 7});
    Display linked;  // a line whose database linkage is cut inside its key words
    linked.type = 3;
    linked.body = line2d(0, 0, 10, 10);
    linked.linkages = {0x00, 0x80, 0x01, 0x00, 0x02, 0x00};
    const struct Case {
        const char* name;
        Bytes element;
        int type;
    } cases[] = {
        {"cone cut in its centres", displayElement(cone), 23},
        {"tag whose value is cut", displayElement(tag), 37},
        {"tag set cut in a definition", displayElement(set), 66},
        {"database linkage cut in its key", displayElement(linked), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = design({c.element, line()});
        CIsffRecordsList list;
        CIsffInStream in(file.data(), file.size());
        const long thrownBefore = thrownExceptions;
        readRecords(in, -1, list, -1);
        EXPECT_EQ(thrownExceptions - thrownBefore, 0);
        EXPECT_EQ(types(list), (std::vector<int>{9, c.type, 3}));
        const Bytes back = writtenBack(list);
        ASSERT_GE(back.size(), file.size());
        EXPECT_EQ(Bytes(back.begin(), back.begin() + std::ptrdiff_t(file.size())), file);
    }
}

// A body is refused by its length only below what its family's reader decodes first: one word
// more and the reader takes it.
TEST(V7ReadLoop, RefusedByLengthOnlyBelowWhatItsReaderDecodes) {
    struct Case {
        int type, level;
        bool display;                 // the element begins with a display header
        std::size_t fields;           // the shortest body the reader takes, after the display header if any
        std::size_t shortFormAt = 0;  // a DgnStore component's short-form word, set
    } cases[] = {
        {1, 1, false, 34}, {2, 1, true, 2},  {5, 1, true, 2},    {5, 9, true, 0},        {7, 1, true, 4},
        {12, 1, true, 4},  {14, 1, true, 4}, {34, 1, true, 134}, {35, 1, true, 134},     {36, 1, true, 72},
        {66, 5, true, 0},  {87, 1, true, 4}, {90, 1, true, 4},   {38, 1, false, 52, 48},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (int type : {3, 4, 6, 11, 15, 16, 17, 18, 19, 22, 23, 24, 27, 33, 37, 88}) all.push_back({type, 1, true, 0});
    for (const Case& c : all) {
        for (const bool refused : {true, false}) {
            const std::size_t size = (c.display ? 32 : 0) + c.fields - (refused ? 2 : 0);
            SCOPED_TRACE(testing::Message() << "type " << c.type << " level " << c.level << " of " << size << " bytes");
            Bytes rest(size, 0);
            if (c.shortFormAt && size >= c.shortFormAt + 4) rest[c.shortFormAt] = 1;
            CIsffRecordsList list;
            const Bytes file = design({rawElement(c.type, c.level, rest), line(4)});
            CIsffInStream in(file.data(), file.size());
            const long thrownBefore = thrownExceptions;
            readRecords(in, -1, list, -1);
            EXPECT_EQ(types(list), (std::vector<int>{9, c.type, 3}));
            EXPECT_EQ((in.repairs & dgn7::kKeptAsRead) != 0, refused);
            if (refused) {
                EXPECT_EQ(thrownExceptions - thrownBefore, 0);
            }
        }
    }
}

// Every family with a fixed body lists the linkages its element stores, each once, read from where
// the element's attribute index says they start.
TEST(V7ReadLoop, FixedBodiesReadTheirLinkagesOnce) {
    for (int type : {23, 18, 19, 24, 27, 33, 34, 35, 36, 37}) {
        SCOPED_TRACE(type);
        Display d;
        d.type = type;
        d.body = Bytes(200, 0);
        d.linkages = databaseLinkage(21, 2);
        CIsffRecordsList list;
        readAll(design({displayElement(d), line(4)}), list);
        ASSERT_EQ(list.count(), 3);
        auto* record = dynamic_cast<CDispHeader*>(list.at(1));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->getType(), type);
        ASSERT_EQ(record->attributes.size(), 1u);
        auto* db = dynamic_cast<CDMRSAttrib*>(record->attributes[0].get());
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(db->userId, 21u);
        EXPECT_EQ(db->keyLow, 2u);
        EXPECT_EQ(list.at(2)->getLevel(), 4);
    }
}

// Only an element whose framing is broken is dropped: one that runs past the end of the file.
TEST(V7ReadLoop, ElementPastTheFileIsDropped) {
    Bytes cut = line(2);
    cut[2] = 0x40;  // words to follow past the end
    CIsffRecordsList list;
    const Bytes file = design({line(), cut}, false);
    CIsffInStream stream(file.data(), file.size());
    readRecords(stream, -1, list, -1);
    EXPECT_EQ(types(list), (std::vector<int>{9, 3}));
    EXPECT_NE(stream.repairs & dgn7::kCutElement, 0u);
    EXPECT_EQ(stream.repairs & dgn7::kKeptAsRead, 0u);
}

TEST(V7ReadLoop, RasterRuns) {
    Display data;
    data.type = 88;
    data.body = Bytes(12, 0x7F);
    // At top level a run of raster data does not end the read.
    CIsffRecordsList top;
    readAll(design({displayElement(data), displayElement(data), line(2), line(3)}), top);
    EXPECT_EQ(types(top), (std::vector<int>{9, 88, 88, 3, 3}));

    // Inside a raster header the element after the run is handed back to the caller.
    Display header;
    header.type = 87;
    header.body = Bytes(16, 0);
    Bytes raster = displayElement(header);
    Bytes run;
    putBytes(run, displayElement(data));
    putBytes(run, displayElement(data));
    Bytes following = line(6);
    OdUInt32 words = OdUInt32((raster.size() - 40 + run.size() + following.size()) / 2);
    raster[36] = OdUInt8((words >> 16) & 0xFF), raster[37] = OdUInt8(words >> 24);
    raster[38] = OdUInt8(words & 0xFF), raster[39] = OdUInt8((words >> 8) & 0xFF);
    putBytes(raster, run);
    CIsffRecordsList list;
    readAll(design({raster, following, line(7)}), list);
    ASSERT_EQ(types(list), (std::vector<int>{9, 87, 3, 3}));
    EXPECT_EQ(list.at(1)->getComponents()->count(), 2);
    EXPECT_EQ(list.at(2)->getLevel(), 6);

    // Data cut inside its display header is kept as read, and still ends the run at the element
    // after it.
    Bytes cutRaster = displayElement(header);
    const Bytes cutData = element(headerWord(88, 1), Bytes(10, 0));
    words = OdUInt32((cutRaster.size() - 40 + cutData.size() + following.size()) / 2);
    cutRaster[36] = OdUInt8((words >> 16) & 0xFF), cutRaster[37] = OdUInt8(words >> 24);
    cutRaster[38] = OdUInt8(words & 0xFF), cutRaster[39] = OdUInt8((words >> 8) & 0xFF);
    putBytes(cutRaster, cutData);
    CIsffRecordsList cut;
    const Bytes file = design({cutRaster, following, line(7)});
    CIsffInStream in(file.data(), file.size());
    readRecords(in, -1, cut, -1);
    ASSERT_EQ(types(cut), (std::vector<int>{9, 87, 3, 3}));
    EXPECT_EQ(cut.at(1)->getComponents()->count(), 1);
    EXPECT_EQ(cut.at(2)->getLevel(), 6);
    EXPECT_EQ(in.repairs, unsigned(dgn7::kKeptAsRead));
}

TEST(V7ReadLoop, ReferenceOrder) {
    auto order = [](const Bytes& tail) {
        Bytes b(46, 0);
        b[32] = 'c', b[33] = 'T', b[34] = 'x', b[35] = 'U';
        putBytes(b, tail);
        return rawElement(66, 25, b);
    };
    CIsffRecordsList list;
    readAll(design({order({7, 0}), order({5, 0})}), list);
    ASSERT_EQ(list.count(), 3);
    auto* ref = dynamic_cast<CIsffReferenceOrder*>(list.at(1));
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(ref->fileNumberCount(), 2);
    EXPECT_EQ(ref->fileNumberAt(0), 7);
    EXPECT_EQ(ref->fileNumberAt(1), 0);
    Bytes one(48, 0);  // only zero bytes from position 46: a list of one byte, an unknown record
    one[32] = 'c', one[33] = 'T', one[34] = 'x', one[35] = 'U';
    CIsffRecordsList single;
    readAll(design({rawElement(66, 25, one)}), single);
    ASSERT_EQ(single.count(), 2);
    EXPECT_FALSE(single.at(1)->isKnown());
}

TEST(V7ReadLoop, DgnStoreShortAndLongForms) {
    auto store = [](OdUInt32 shortForm, OdUInt32 dataSize, std::size_t following) {
        Display d;
        d.type = 38;
        Bytes body(4, 0);
        for (OdUInt32 v : {dataSize, 2u, 3u, shortForm}) putNativeLong(body, OdInt32(v));
        if (shortForm == 0)
            for (OdUInt32 v : {5u, 6u, 7u}) putNativeLong(body, OdInt32(v));
        for (std::size_t i = 0; i < following; ++i) body.push_back(OdUInt8(i));
        d.body = body;
        return displayElement(d);
    };
    struct Case {
        OdUInt32 shortForm, dataSize;
        std::size_t following;
        int data, extra;
        OdUInt32 checksum;
    } cases[] = {
        {1, 100, 100, 100, 0, 0}, {1, 100, 102, 100, 2, 0},     {1, 0, 40, 0, 0, 0},
        {0, 10, 14, 10, 4, 7},    {1, 0xFFFFFFF0u, 8, 8, 0, 0},  // a size from the file never exceeds the element
    };
    for (const Case& c : cases) {
        CIsffRecordsList list;
        readAll(design({store(c.shortForm, c.dataSize, c.following)}), list);
        ASSERT_EQ(list.count(), 2);
        auto* s = dynamic_cast<CIsffDgnStoreComponent*>(list.at(1));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->data.size(), c.data) << c.dataSize;
        EXPECT_EQ(s->extraData.size(), c.extra) << c.dataSize;
        EXPECT_EQ(s->checksum, c.checksum);
        EXPECT_EQ(s->secondValue, 2u);
        EXPECT_EQ(s->getElemHeader(), nullptr);
        // Written back as read; changed, it has no writer.
        const Bytes element = store(c.shortForm, c.dataSize, c.following);
        OdMemoryStreamPtr mem = OdMemoryStream::createNew();
        CIsffOutStream out{OdStreamBufPtr(mem)};
        writeRecord(out, s);
        out.finishElement();
        Bytes back(std::size_t(mem->length()));
        mem->rewind();
        mem->getBytes(back.data(), OdUInt32(back.size()));
        EXPECT_EQ(back, element);
        s->setChecksum(9);
        CIsffOutStreamLengthCounter counter;
        try {
            writeRecord(counter, s);
            ADD_FAILURE() << "a changed component written";
        } catch (const OdError& e) {
            EXPECT_EQ(e.code(), eNotImplementedYet);
        }
    }
}

TEST(V7ReadLoop, UnknownRecordWritesBackUnchanged) {
    Bytes eight = rawElement(8, 3, {1, 2, 3, 4, 5, 6});
    CIsffRecordsList list;
    readAll(design({eight}), list);
    auto* unknown = dynamic_cast<CIsffUnknown*>(list.at(1));
    ASSERT_NE(unknown, nullptr);
    int count = -1;
    EXPECT_NE(unknown->getData(count), nullptr);
    EXPECT_EQ(count, 6);
    OdMemoryStreamPtr mem = OdMemoryStream::createNew();
    CIsffOutStream out{OdStreamBufPtr(mem)};
    writeUnknownRecord(out, *unknown);
    Bytes back(std::size_t(mem->length()));
    mem->rewind();
    mem->getBytes(back.data(), OdUInt32(back.size()));
    EXPECT_EQ(back, eight);
    CIsffUnknown empty(OdUInt16(0x0800));
    count = 5;
    EXPECT_THROW(empty.getData(count), OdError);
    EXPECT_EQ(count, 0);
}

TEST(V7ReadLoop, DeepNestingIsBounded) {
    Display header;
    header.type = 12;
    Bytes nested = line(1, false, true);
    for (int i = 0; i < 400; ++i) {
        header.complex = i + 1 < 400;
        nested = complexElement(header, {nested});
    }
    CIsffRecordsList list;
    EXPECT_NO_THROW(readAll(design({nested, line(9)}), list));
    EXPECT_EQ(list.at(list.count() - 1)->getLevel(), 9);
}

TEST(V7RecordsList, CreateAndSpecialRecords) {
    struct Case {
        int type, level;
        int expectedType, expectedLevel;
        bool known;
    } cases[] = {
        {22, 0, 22, 0, false}, {5, 3, 5, 3, false}, {66, 30, 66, 30, false}, {38, 12, 38, 1, true},
        {3, 40, 3, 1, true},   {9, 0, 9, 8, true},  {66, 9, 66, 9, true},    {130, 70, 2, 1, true},
    };
    for (const Case& c : cases) {
        CIsffRecordsList list;
        I_dgRecHeader* r = list.Create(c.type, c.level);
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(r->getType(), c.expectedType) << c.type << '/' << c.level;
        EXPECT_EQ(r->getLevel(), c.expectedLevel) << c.type << '/' << c.level;
        EXPECT_EQ(r->isKnown(), c.known) << c.type << '/' << c.level;
    }
    CIsffRecordsList list;
    list.Create(5, 1);
    list.Create(9, 8);
    EXPECT_EQ(list.getDesignSettings(), nullptr);  // the first record is a colour table
    EXPECT_EQ(list.getColorMap(), list.getAt(0));
    EXPECT_TRUE(list.getAt(0)->isDeleted());
    EXPECT_EQ(list.getTcb(), nullptr);
    I_dgRecHeader* symbology = list.getLevelSymbology();
    EXPECT_EQ(list.getLevelSymbology(), symbology);
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.getAt(3), nullptr);
    EXPECT_EQ(list.getAt(-1), nullptr);
    list.remove(list.at(0));
    EXPECT_EQ(list.getColorMap(), nullptr);
}

TEST(V7ReadLoop, OpenErrorsNameTheirReason) {
    auto dir = std::filesystem::temp_directory_path() / ("dgn_v7_open_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const Bytes& b) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return OdString::fromUtf8((dir / name).string());
    };
    cadkit::FileAccessScope scope({dir.string()});
    struct Case {
        OdString path;
        const char* reason;
    } cases[] = {
        {OdString::fromUtf8((dir / "missing.dgn").string()), "not found"},
        {write("short.dgn", {0x08, 0x09}), "short file"},
        {write("line.dgn",
               [] {
                   Bytes b = line();
                   putBytes(b, endOfDesign());
                   return b;
               }()),
         "not a V7 design"},
    };
    for (const Case& c : cases) {
        CIsffRecordsList list;
        try {
            readDesignFile(c.path, list);
            ADD_FAILURE() << c.reason;
        } catch (const OdError& e) {
            EXPECT_EQ(e.code(), eInvalidInput);
            EXPECT_NE(e.description().toUtf8().find(c.reason), std::string::npos) << e.description().toUtf8();
        }
    }
    CIsffRecordsList good;
    EXPECT_NO_THROW(readDesignFile(write("good.dgn", design({line()})), good));
    EXPECT_EQ(good.count(), 2);
    std::filesystem::remove_all(dir);
}

}  // namespace
