// Element headers and attribute linkages: the header reads, the display header's attribute area,
// every linkage kind from bytes, and the linkage writer read back through the parser.

#include <gtest/gtest.h>

#include "v7/in_stream.h"
#include "v7/out_stream.h"
#include "v7/records.h"
#include "v7/testing/v7_builder.h"

using namespace dgn7::testing;

namespace {

// Linkages parsed from an area given as 16-bit words.
CAttribList parseWords(const std::vector<OdUInt16>& words, bool is3d = false, double divisor = 1.0) {
    Bytes area;
    for (OdUInt16 w : words) putWord(area, w);
    CAttribList list;
    parseLinkages(area.data(), area.size(), is3d, divisor, list);
    return list;
}

Bytes written(const CAttribList& list, bool is3d = false, double scale = 1.0) {
    OdMemoryStreamPtr mem = OdMemoryStream::createNew();
    CIsffOutStream out{OdStreamBufPtr(mem)};
    out.is3d = is3d;
    out.scale = scale;
    writeLinkages(out, list);
    Bytes b(std::size_t(mem->length()));
    mem->rewind();
    if (!b.empty()) mem->getBytes(b.data(), OdUInt32(b.size()));
    return b;
}

TEST(V7Header, EndOfDesignSticksAndDeletedIsNotCounted) {
    Bytes file;
    putBytes(file, element(headerWord(3, 1, false, true), {}));
    putBytes(file, element(headerWord(3, 1), {}));
    putBytes(file, endOfDesign());
    putBytes(file, element(headerWord(3, 1), {}));
    CIsffInStream in(file.data(), file.size());
    EXPECT_TRUE(in.readHeader().isDeleted());
    EXPECT_EQ(in.elementCount, 0);
    EXPECT_FALSE(in.readHeader().isDeleted());
    EXPECT_EQ(in.elementCount, 1);
    EXPECT_EQ(in.readHeader().getType(), 127);
    OdUInt64 at = in.position();
    EXPECT_EQ(in.readHeader().getType(), 127);  // nothing more is read
    EXPECT_EQ(in.position(), at);
    EXPECT_EQ(in.elementCount, 1);
}

TEST(V7Header, RecordWordOperations) {
    CRecHeader r(OdUInt16(0x8000 | (17 << 8) | 0x80 | 5));
    r.setLevel(70);
    EXPECT_EQ(r.getLevel(), 6);
    EXPECT_EQ(r.getType(), 17);
    EXPECT_TRUE(r.isDeleted());
    EXPECT_TRUE(r.isComplexComponent());
    r.setUndeleted(true);
    EXPECT_FALSE(r.isDeleted());
    EXPECT_EQ(CRecHeader(200, 65).headerWord, OdUInt16((72 << 8) | 1));
}

// A display element read through readHeader and readDispHeader; `tail` is what the family reader
// would read next.
struct ReadDisp {
    CIsffRawElement record{OdUInt16(0)};
    OdUInt16 word18 = 0;
};
ReadDisp readDisp(const Bytes& el) {
    ReadDisp out;
    CIsffInStream in(el.data(), el.size());
    out.record.headerWord = in.readHeader().headerWord;
    in.readDispHeader(out.record);
    out.word18 = in.readWord();
    return out;
}

TEST(V7Header, DisplayHeaderAndAttributeArea) {
    Display d;
    d.low[0] = -5;
    d.high[2] = 2147483647;
    d.graphicGroup = 9;
    d.colour = 200;
    d.weight = 31;
    d.style = 7;
    d.body = {0x34, 0x12};
    d.linkages = fillLinkage(42);
    ReadDisp r = readDisp(displayElement(d));
    EXPECT_EQ(r.record.rangeLow.x, -5);
    EXPECT_EQ(r.record.rangeHigh.z, 2147483647);
    EXPECT_EQ(r.record.graphicGroup, 9);
    EXPECT_EQ(r.record.symbology, (200 << 8) | (31 << 3) | 7);
    EXPECT_EQ(r.word18, 0x1234);  // the family reader continues at word 18
    EXPECT_EQ(r.record.getFillColor(), 42);
    EXPECT_EQ(r.record.attributeBytes.size(), 16);

    // Bit 11 with attribute index 0, or an index at or past the element's end: no area.
    Bytes el = displayElement(d);
    el[32] = 0;
    el[33] = 0;
    ReadDisp none = readDisp(el);
    EXPECT_TRUE(none.record.attributes.empty());
    EXPECT_EQ(none.word18, 0x1234);
    el[32] = 0xFF;
    ReadDisp past = readDisp(el);
    EXPECT_TRUE(past.record.attributes.empty());
    EXPECT_TRUE(past.record.attributeBytes.empty());
    EXPECT_EQ(past.word18, 0x1234);
}

TEST(V7Header, FillAndAssociationSetters) {
    CIsffRawElement e(OdUInt16(0x0301));
    EXPECT_EQ(e.getFillColor(), -1);
    OdInt32 id = 5;
    EXPECT_FALSE(e.getAssociationId(id));
    EXPECT_EQ(id, 5);
    e.setFillColor(0x1FF);
    e.setAssociationId(77);
    e.setFillColor(3);
    EXPECT_EQ(e.properties & 0x800, 0x800);
    ASSERT_EQ(e.attributes.size(), 2u);
    EXPECT_EQ(e.getFillColor(), 3);
    EXPECT_TRUE(e.getAssociationId(id));
    EXPECT_EQ(id, 77);
    EXPECT_EQ(e.attributes[0]->wordCount, 7);
    EXPECT_EQ(e.attributes[1]->wordCount, 3);
}

TEST(V7Linkages, AreaSplitting) {
    // Fewer than 4 bytes: no linkage.
    EXPECT_TRUE(parseWords({0x1007}).empty());
    // Two fills: both, in order; findLinkage answers the first.
    CAttribList two = parseWords({0x1007, 65, 1, 0x0802, 5, 0, 0, 0, 0x1007, 65, 1, 0x0802, 6, 0, 0, 0});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(static_cast<CFillAttrib*>(findLinkage(two, 65))->fillColor, 5);
    EXPECT_EQ(static_cast<CFillAttrib*>(two[1].get())->fillColor, 6);
    // A database linkage is 4 words whatever its count byte says; the next starts right after it.
    CAttribList db = parseWords({0x8005, 12, 0x0203, 0x0001, 0x1003, 32047, 0x5678, 0x1234});
    ASSERT_EQ(db.size(), 2u);
    EXPECT_TRUE(db[0]->isDatabaseLinkage());
    EXPECT_EQ(static_cast<CDMRSAttrib*>(db[0].get())->keyLow, 0x0203);
    EXPECT_EQ(static_cast<CAssocAttrib*>(db[1].get())->associationId, 0x12345678u);
    EXPECT_EQ(findLinkage(db, 0, true), db[0].get());
    // A linkage that runs past the end stops the parsing; those before it stay.
    CAttribList cut = parseWords({0x1003, 32047, 1, 0, 0x1007, 65, 1});
    EXPECT_EQ(cut.size(), 1u);
    // An unknown kind keeps its bytes, padding included.
    CAttribList unknown = parseWords({0x1003, 24162, 0xAAAA, 0xBBBB});
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_TRUE(unknown[0]->isUnknown());
    EXPECT_EQ(static_cast<CUnknownAttrib*>(unknown[0].get())->data.size(), 4);
}

TEST(V7Linkages, CustomLineStyle) {
    CAttribList none = parseWords({0x1003, 31225, 0x8000, 0x0005});
    auto* s = static_cast<CCustStyleAttrib*>(none[0].get());
    EXPECT_EQ(s->styleNumber, 5);
    EXPECT_EQ(s->modifiers, 0u);
    EXPECT_EQ(s->styleScale, 1.0);
    // Only file bit 0: auxScale as a long over the divisor, styleScale stays 1.
    CAttribList aux = parseWords({0x1007, 31225, 0x8000, 0x0002, 0x8000, 0x0001, 0x0000, 0x0064}, false, 4.0);
    s = static_cast<CCustStyleAttrib*>(aux[0].get());
    EXPECT_EQ(s->modifiers, 1u << 16);
    EXPECT_EQ(s->auxScale, 25.0);
    EXPECT_EQ(s->styleScale, 1.0);
    // File bits 16 and 19 move to memory bits 0 and 3, with their D-floats.
    std::vector<OdUInt16> words{0x100F, 31225, 0x8000, 0x0001, 0x8009, 0x0000};
    Bytes d;
    putDouble(d, 2.5);
    putDouble(d, 0.75);
    for (std::size_t i = 0; i < d.size(); i += 2) words.push_back(OdUInt16(d[i] | (d[i + 1] << 8)));
    words.resize(16, 0);
    CAttribList mods = parseWords(words);
    ASSERT_EQ(mods.size(), 1u);
    s = static_cast<CCustStyleAttrib*>(mods[0].get());
    EXPECT_EQ(s->modifiers, 0x9u);
    EXPECT_EQ(s->styleScale, 2.5);
    EXPECT_EQ(s->startWidth, 0.75);
    EXPECT_EQ(s->bodyWords(), 14);
}

TEST(V7Linkages, TextOptions) {
    struct Case {
        std::vector<OdUInt16> words;
        OdUInt16 flags;
        double charSpacing, fixedSpacing, underline, slant;
    } cases[] = {
        // bits 0 and 1: one spacing value, in fixedSpacing
        {{0x1007, 32980, 0x0003, 1000, 0, 0, 0, 0}, 0x0003, 0, 6.0, 0, 0},
        {{0x1007, 32980, 0x0001, 1000, 0, 0, 0, 0}, 0x0001, 6.0, 0, 0, 0},
        // bit 2 without bit 4 but a count below 7: bit 2 is cleared and nothing read
        {{0x1006, 32980, 0x0004, 1000, 0, 0, 0}, 0x0000, 0, 0, 0, 0},
        {{0x1007, 32980, 0x0004, 1000, 0, 0, 0, 0}, 0x0004, 0, 0, 6.0, 0},
        // slant: exactly 90 stays, above 90 has 360 taken off
        {{0x1007, 32980, 0x0008, 0x6280, 0x01EE, 0, 0, 0}, 0x0008, 0, 0, 0, 90.0},
        {{0x1007, 32980, 0x0008, 0x9EC0, 0x05E6, 0, 0, 0}, 0x0008, 0, 0, 0, 275.0 - 360.0},
    };
    for (const Case& c : cases) {
        CAttribList list = parseWords(c.words);
        ASSERT_EQ(list.size(), 1u);
        auto* t = static_cast<CTextAttrib*>(list[0].get());
        EXPECT_EQ(t->textFlags, c.flags);
        EXPECT_DOUBLE_EQ(t->charSpacing, c.charSpacing);
        EXPECT_DOUBLE_EQ(t->fixedSpacing, c.fixedSpacing);
        EXPECT_DOUBLE_EQ(t->underlineSpacing, c.underline);
        EXPECT_DOUBLE_EQ(t->slant, c.slant);
    }
}

TEST(V7Linkages, PatternRotationAndVertexFractions) {
    // Only bit 11 in a 2D file: the four entries, and [2][2] becomes 0.
    CAttribList p = parseWords({0x100B, 32040, 0x0800, 0, 0xFFFF, 0x7FFF, 0, 0, 0, 0, 0xFFFF, 0x7FFF});
    auto* pat = static_cast<CPatternAttrib*>(p[0].get());
    EXPECT_EQ(pat->rotation[0][0], 1.0);
    EXPECT_EQ(pat->rotation[1][1], 1.0);
    EXPECT_EQ(pat->rotation[2][2], 0.0);
    EXPECT_EQ(pat->bodyWords(), 12);
    // Vertex fractions: N / 2 entries in 2D; a count larger than the linkage, or negative, is clamped.
    CAttribList v = parseWords({0x1007, 20905, 4, 0, 1, 2, 3, 4});
    EXPECT_EQ(static_cast<CVertexAttrib*>(v[0].get())->vertexCount, 2);
    CAttribList big = parseWords({0x1007, 20905, 30000, 0, 1, 2, 3, 4});
    EXPECT_EQ(static_cast<CVertexAttrib*>(big[0].get())->vertexCount, 2);
    EXPECT_EQ(static_cast<CVertexAttrib*>(big[0].get())->fractions.size(), 2);
    CAttribList negative = parseWords({0x1007, 20905, 0xFFFA, 0, 1, 2, 3, 4});
    EXPECT_EQ(static_cast<CVertexAttrib*>(negative[0].get())->vertexCount, 0);
}

TEST(V7Linkages, WriterFormsReadBack) {
    CAttribList list;
    auto fill = std::make_unique<CFillAttrib>(7, 0x10, 65);
    fill->fillColor = 9;
    list.push_back(std::move(fill));
    // The fill is always 8 words: count byte 7, flags, 65, 1, 0x0802, the colour, 0, 0, 0.
    Bytes expected{0x07, 0x10, 65, 0, 1, 0, 0x02, 0x08, 9, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(written(list), expected);

    auto db = std::make_unique<CDMRSAttrib>(0, 0x80, 12);
    db->keyLow = 0x0203;
    db->keyHigh = 1;
    list.push_back(std::move(db));
    auto style = std::make_unique<CCustStyleAttrib>(7, 0x10, 31225);
    style->styleNumber = -3;
    style->modifiers = 0x1 | 0x8 | (1u << 16);
    style->styleScale = 2.0;
    style->startWidth = 0.5;
    style->auxScale = 3.0;
    list.push_back(std::move(style));
    auto text = std::make_unique<CTextAttrib>(7, 0x10, 32980);
    text->textFlags = 0x000F;
    text->fixedSpacing = 6.0;
    text->slant = -30.0;
    text->underlineSpacing = 12.0;
    list.push_back(std::move(text));
    auto pattern = std::make_unique<CPatternAttrib>(0, 0x10, 32040);
    pattern->patternFlags = 0x1 | 0x20 | 0x800 | 0x1000;
    pattern->space1 = 10.0;
    pattern->setCellName(OdString(OD_T("HATCH")));
    const double rot[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    pattern->setRotation(rot);
    pattern->origin = OdGePoint3d(1, 2, 3);
    list.push_back(std::move(pattern));
    auto assoc = std::make_unique<CAssocAttrib>(3, 0x10, 32047);
    assoc->associationId = 0xDEADBEEF;
    list.push_back(std::move(assoc));

    Bytes out = written(list, true);
    EXPECT_EQ(out.size() % 8, 0u);
    CAttribList back;
    parseLinkages(out.data(), out.size(), true, 1.0, back);
    ASSERT_EQ(back.size(), list.size());
    EXPECT_EQ(static_cast<CFillAttrib*>(back[0].get())->fillColor, 9);
    EXPECT_EQ(static_cast<CDMRSAttrib*>(back[1].get())->keyLow, 0x0203);
    auto* s = static_cast<CCustStyleAttrib*>(back[2].get());
    EXPECT_EQ(s->styleNumber, -3);
    EXPECT_EQ(s->modifiers, 0x1u | 0x8u | (1u << 16));
    EXPECT_EQ(s->styleScale, 2.0);
    EXPECT_EQ(s->startWidth, 0.5);
    EXPECT_EQ(s->auxScale, 3.0);
    auto* t = static_cast<CTextAttrib*>(back[3].get());
    EXPECT_EQ(t->textFlags, 0x000F);
    EXPECT_DOUBLE_EQ(t->fixedSpacing, 6.0);
    EXPECT_DOUBLE_EQ(t->slant, -30.0);
    EXPECT_DOUBLE_EQ(t->underlineSpacing, 12.0);
    auto* p = static_cast<CPatternAttrib*>(back[4].get());
    EXPECT_EQ(p->space1, 10.0);
    EXPECT_EQ(p->getCellName(), OdString(OD_T("HATCH ")));
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(p->rotation[i / 3][i % 3], rot[i], 1e-9) << i;
    EXPECT_EQ(p->origin.z, 3.0);
    EXPECT_EQ(static_cast<CAssocAttrib*>(back[5].get())->associationId, 0xDEADBEEFu);
}

}  // namespace
