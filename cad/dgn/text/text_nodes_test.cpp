// Text nodes through the record road a file takes: records packed by hand, loaded into their
// class and written back byte for byte, the auxiliary length among the properties; short data
// kept as read; scaling and transforms; the setters with their checks and override flags;
// conversion between 2D and 3D nodes with their texts.

#include <gtest/gtest.h>

#include <cmath>

#include "database/database.h"
#include "elements/element_record.h"
#include "linkages/linkage_records_test.h"
#include "module/element_records.h"
#include "text/text_nodes.h"
#include "text/text_testing.h"

namespace {

// The initialiser runs during static initialisation, so textEnvironment() has been called before
// the first test body starts.
dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();
using dgn::testing::Bytes;
using dgn::testing::le;
using dgn::testing::real;
using dgn::testing::operator+;

// The values one hand-packed node record is built from; a test changes only what its case is
// about. The origin is no field: nodeData() always writes 10, 20 and, in 3D, 30, so expected
// origins follow from those numbers.
struct NodeRecord {
    bool threeD = false;
    OdInt32 number = 12;
    OdUInt32 font = 3;
    OdUInt16 lineLength = 40;
    OdUInt16 justification = 7;
    double spacing = 500.0;
    // Stored multipliers, not storage units: the getters answer them times 0.006, so 1000 reads as
    // 6 and 2000 as 12.
    double length = 1000.0, height = 2000.0;
    // An angle in radians for both forms; the 3D record stores it as a quaternion about z.
    double rotation = 0.5;
    // Only the number in the record's count field: no component records are packed after the node,
    // whatever it says.
    OdUInt32 count = 3;
    Bytes linkages;
    Bytes extra;  // after the fields
    // Makes record() shorten the node data below the size of its fields.
    bool cut = false;
};

// The common fields take 4 + 4 + 2 + 2 + 3 × 8 = 36 bytes. In 2D an angle and two coordinates add
// 24, giving 60; in 3D a quaternion and three coordinates add 56, giving 92. Both totals must
// equal what dataSize() answers.
Bytes nodeData(const NodeRecord& n) {
    Bytes body = le(OdUInt32(n.number), 4) + le(n.font, 4) + le(n.lineLength, 2) + le(n.justification, 2) +
                 real(n.spacing) + real(n.length) + real(n.height);
    // A quaternion holds half the angle: a rotation of 0.5 about z is written as w = cos 0.25, x =
    // y = 0, z = sin 0.25.
    if (n.threeD)
        body = body + real(std::cos(n.rotation / 2)) + real(0) + real(0) + real(std::sin(n.rotation / 2)) + real(10) +
               real(20) + real(30);
    else
        body = body + real(n.rotation) + real(10) + real(20);
    // An even number of extra bytes is needed, since record() states its sizes in 16-bit words and
    // the division would drop an odd byte.
    return body + n.extra;
}

// A type-7 record: header, display record, component count, node data, linkage words.
Bytes record(const NodeRecord& n) {
    Bytes body = nodeData(n);
    // Twenty bytes hold the number, font, line length, justification and line spacing; the
    // multipliers, rotation and origin are gone. The cut comes before the sizes are computed, so
    // the record stays consistent and only its node data is short.
    if (n.cut) body.resize(20);
    Bytes disp = le(0, 4) + le(0x80000000u, 4) + le(n.threeD ? 0x0800 : 0, 2) + le(0, 2) + le(0, 4) + le(0, 4) +
                 le(1, 4) + Bytes(48, 0);
    // The header takes 36 bytes, the display record 72 and this count 4, so node data starts at
    // byte 112. The tests below that patch or read single bytes depend on that offset.
    disp = disp + le(n.count, 4);
    const OdUInt32 before = 36 + OdUInt32(disp.size() + body.size());
    // Sizes are in 16-bit words and leave out the first four bytes of the record. A plain 2D node
    // has 112 + 60 = 172 bytes before its linkages, hence (172 - 4) / 2 = 84. The first size in
    // the header includes the linkages, the second stops where they begin, so the two are equal
    // only without linkages.
    const OdUInt32 words = (before + OdUInt32(n.linkages.size()) - 4) / 2;
    Bytes head = le(0, 4) + le(7, 2) + le(0x3000, 2) + le(words, 4) + le((before - 4) / 2, 4) + le(64, 4) +
                 le(0x601, 8) + real(1.6e12);
    return head + disp + body + n.linkages;
}

OdDgElementPtr load(const Bytes& bytes) { return dgn::loadElementRecord(bytes.data(), bytes.size()); }
Bytes written(const OdDgElement* e) { return dgn::testing::bytesOf(dgn::writeElementRecord(e)); }
// The expected side of a round trip: written records are compared with the input after
// normalizedRecord(), not with the raw input bytes.
Bytes normalized(const Bytes& b) { return dgn::testing::bytesOf(dgn::normalizedRecord(b.data(), OdUInt32(b.size()))); }
// Null for a null element and for one whose implementation is no text node, so an assertion on the
// result also checks which class the loader chose.
ETextNodeBase* nodeOf(const OdDgElement* e) { return e ? dynamic_cast<ETextNodeBase*>(e->impl()) : nullptr; }

// A 32980 linkage: underline offset 0.25, colour 5, the auxiliary length 7.5 (flags3 bit 19) and
// AuxModeD 3 (flags3 bits 23-24).
Bytes attributeLinkage() {
    // Three flag words come first, then the values without any names. Their order is fixed, so a
    // value added for a new flag has to go in at its own place or every later value is read as
    // something else.
    return dgn::testing::linkage(
        32980, le(0x0004, 2) + le(0, 2) + le(0x200000 | 0x80000 | (3u << 23), 4) + real(0.25) + real(7.5) + le(5, 4));
}

// The same with a slant of 0.3 (flags1 bit 3) and big font 7 (flags1 bit 10).
Bytes slantedBigFontLinkage() {
    // 0x040C is the 0x0004 of the linkage above plus bit 3 (0x0008) and bit 10 (0x0400). The slant
    // goes before the underline offset and the big font between that offset and the auxiliary
    // length.
    return dgn::testing::linkage(32980, le(0x040C, 2) + le(0, 2) + le(0x200000 | 0x80000 | (3u << 23), 4) + real(0.3) +
                                            real(0.25) + le(7, 4) + real(7.5) + le(5, 4));
}

class TextNodeRecords : public ::testing::Test {
protected:
    void SetUp() override { dgn::testing::buildProcessMap(); }
};

// Fields and bytes are both checked because neither is enough: a reader that merely kept the raw
// data would pass the byte comparison, and one that lost a tail or a flag could still have the
// right fields.
TEST_F(TextNodeRecords, RecordsRoundTripByteForByte) {
    struct Case {
        const char* what;
        NodeRecord r;
    };
    NodeRecord plain2d;
    NodeRecord with3d;
    with3d.threeD = true;
    NodeRecord tail;
    // Sixty-four bytes of data instead of 60: the node must hold the last four and write them back
    // between its fields and the linkages.
    tail.extra = {1, 2, 3, 4};
    NodeRecord negative;
    // The node keeps its number unsigned, so -5 is held as 0xFFFFFFFB and has to come back as -5
    // when cast to signed.
    negative.number = -5;
    negative.justification = 14;
    NodeRecord slanted;
    slanted.linkages = slantedBigFontLinkage();
    NodeRecord slanted3d = slanted;
    slanted3d.threeD = true;
    const Case cases[] = {{"2D", plain2d},
                          {"3D", with3d},
                          {"bytes after the fields", tail},
                          {"number -5", negative},
                          {"big font and slant", slanted},
                          {"3D, big font and slant", slanted3d}};
    // Taken by value, since the loop fills in the default linkage on its own copy.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        // A case that brings its own linkages is taken to be slanted with big font 7, and the
        // expectations below switch on this. A new case with a different linkage would need its
        // own expected values.
        const bool slant = !c.r.linkages.empty();
        if (!slant) c.r.linkages = attributeLinkage();
        const Bytes bytes = record(c.r);
        OdDgElementPtr e = load(bytes);
        ETextNodeBase* n = nodeOf(e);
        ASSERT_TRUE(n);
        EXPECT_STREQ(e->isA()->name().toUtf8().c_str(), c.r.threeD ? "OdDgTextNode3d" : "OdDgTextNode2d");
        EXPECT_EQ(n->dataSize(), c.r.threeD ? 92u : 60u);
        EXPECT_EQ(static_cast<OdInt32>(n->textNodeNumber), c.r.number);
        EXPECT_EQ(n->fontNumber, c.r.font);
        EXPECT_EQ(n->lineLength, c.r.lineLength);
        EXPECT_EQ(n->justification, c.r.justification);
        EXPECT_EQ(n->lineSpacing, c.r.spacing);
        EXPECT_DOUBLE_EQ(n->getLengthMultiplier(), 6.0);
        EXPECT_DOUBLE_EQ(n->getHeightMultiplier(), 12.0);
        if (c.r.threeD) {
            EXPECT_DOUBLE_EQ(n->quaternion.z, std::sin(0.25));
            EXPECT_EQ(n->origin, OdGePoint3d(10, 20, 30));
        } else {
            EXPECT_EQ(n->rotation, 0.5);
            EXPECT_EQ(n->origin, OdGePoint3d(10, 20, 0));
        }
        // Both linkages carry the auxiliary length, AuxModeD and the colour, so these expectations
        // hold for every case.
        EXPECT_EQ(n->properties.AuxLength, 7.5);
        EXPECT_TRUE(n->properties.AuxLengthFlag);
        EXPECT_EQ(n->properties.AuxModeD, 3);
        EXPECT_EQ(n->properties.Color, 5u);
        EXPECT_EQ(n->properties.SlantFlag, slant);
        EXPECT_EQ(n->properties.SlantAngle, slant ? 0.3 : 0.0);
        EXPECT_EQ(n->properties.BigFontFlag, slant);
        EXPECT_EQ(n->properties.BigFont, slant ? 7u : 0u);
        // Nothing has been set on the node since it was loaded, so the record must come out as it
        // went in.
        EXPECT_EQ(written(e), normalized(bytes));
    }
}

TEST_F(TextNodeRecords, DamagedDataIsKeptAsRead) {
    // Data shorter than its fields: the bytes go back unchanged and the fields keep their defaults.
    NodeRecord cut;
    cut.cut = true;
    const Bytes bytes = record(cut);
    OdDgElementPtr e = load(bytes);
    ASSERT_TRUE(nodeOf(e));
    EXPECT_TRUE(nodeOf(e)->shortData());
    // The font number 3 lies in bytes 4 to 7, well inside the 20 that are left, and still the
    // field stays 0: short data fills none of the fields rather than some of them.
    EXPECT_EQ(nodeOf(e)->fontNumber, 0u);
    EXPECT_EQ(written(e), normalized(bytes));
    // A quaternion of four zeros reads as the identity.
    NodeRecord zero;
    zero.threeD = true;
    Bytes z = record(zero);
    // The quaternion follows the 36 bytes of common fields: four reals, 32 bytes. The origin after
    // it is left alone.
    for (int i = 0; i < 32; ++i) z[112 + 36 + i] = 0;
    // The quaternion is copied because the loaded element is a temporary, released at the end of
    // this statement.
    const OdDgQuaternion q = nodeOf(load(z))->quaternion;
    EXPECT_EQ(q.w, 1.0);
    EXPECT_EQ(q.x + q.y + q.z, 0.0);
}

TEST_F(TextNodeRecords, AttributesLinkageFollowsTheProperties) {
    // A node whose properties hold nothing writes no 32980 linkage; one with an auxiliary length
    // writes it and reads it back.
    OdDgTextNode2dPtr node = OdDgTextNode2d::createObject();
    Bytes out = written(node.get());
    EXPECT_FALSE(nodeOf(load(out))->properties.AuxLengthFlag);
    // Exactly the 112 bytes before the node data and the 60 of a 2D node, so no linkage of any
    // kind was written.
    EXPECT_EQ(out.size(), 112u + 60u);
    node->setAuxLength(3.25);
    out = written(node.get());
    EXPECT_GT(out.size(), 112u + 60u);
    EXPECT_EQ(nodeOf(load(out))->properties.AuxLength, 3.25);
}

TEST_F(TextNodeRecords, ScalingAndTransforms) {
    struct Case {
        const char* what;
        bool threeD;
        OdUInt8 auxModeD;
        OdGeMatrix3d m;
        double length, height, spacing, angle;
        OdGePoint3d origin;
    };
    OdGeMatrix3d mirror;
    // Turns x into -x: the origin (10, 20) goes to (-10, 20), and the x axis now points to -x,
    // which the 2D node expresses as a rotation of π with its length unchanged.
    mirror[0][0] = -1;
    OdGeMatrix3d stretch;
    // Different factors show which axis each value follows: the length 6 doubles to 12, while the
    // height 12 and the spacing 500 triple to 36 and 1500.
    stretch[0][0] = 2;
    stretch[1][1] = 3;
    // Every case starts from length 6, height 12, spacing 500 and origin (10, 20), with z 30 in
    // 3D. AuxModeD 3 makes the spacing no length, so it stays 500 when all else doubles. A quarter
    // turn takes (10, 20) to (-20, 10), its reverse to (20, -10), and the reverse angle is
    // expected as -π/2, not 3π/2.
    const Case cases[] = {
        {"2D by 2", false, 0, OdGeMatrix3d::scaling(2), 12, 24, 1000, 0, {20, 40, 0}},
        {"2D by 2, spacing no length", false, 3, OdGeMatrix3d::scaling(2), 12, 24, 500, 0, {20, 40, 0}},
        {"2D turned 90°",
         false,
         0,
         OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kZAxis),
         6,
         12,
         500,
         M_PI / 2,
         {-20, 10, 0}},
        {"2D turned -90°",
         false,
         0,
         OdGeMatrix3d::rotation(-M_PI / 2, OdGeVector3d::kZAxis),
         6,
         12,
         500,
         -M_PI / 2,
         {20, -10, 0}},
        {"2D mirrored in x", false, 0, mirror, 6, 12, 500, M_PI, {-10, 20, 0}},
        {"3D stretched 2, 3, 1", true, 0, stretch, 12, 36, 1500, 0, {20, 60, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeRecord r;
        r.threeD = c.threeD;
        // Without a turn of its own the node's axes match those of the matrix: the angle
        // afterwards is the transform's alone, and the stretch by 2 and 3 falls cleanly on length
        // and height.
        r.rotation = 0;
        r.count = 0;
        OdDgElementPtr e = load(record(r));
        ETextNodeBase* n = nodeOf(e);
        // Written straight into the property block, past the setters, so no override flag is
        // raised and propertiesChanged stays as it was.
        n->properties.AuxModeD = c.auxModeD;
        n->properties.UnderlineOffset = 1.0;
        ASSERT_EQ(n->transformBy(c.m), eOk);
        EXPECT_NEAR(n->getLengthMultiplier(), c.length, 1e-9);
        EXPECT_NEAR(n->getHeightMultiplier(), c.height, 1e-9);
        EXPECT_NEAR(n->lineSpacing, c.spacing, 1e-9);
        EXPECT_NEAR(n->origin.distanceTo(c.origin), 0, 1e-9);
        if (!c.threeD) {
            EXPECT_NEAR(n->rotation, c.angle, 1e-12);
        }
        // The underline offset is measured along the height: it grows by 3 under the stretch, not
        // by 2, doubles with the uniform scaling, and keeps its value when the node is only turned
        // or mirrored.
        EXPECT_NEAR(n->properties.UnderlineOffset, c.threeD ? 3.0 : (c.m[0][0] == 2 ? 2.0 : 1.0), 1e-12);
    }
    // scaleBy: origin, multipliers, spacing and text parameters; a factor ≤ 0 leaves the
    // parameters as they were.
    OdDgElementPtr e = load(record(NodeRecord{}));
    ETextNodeBase* n = nodeOf(e);
    n->properties.AuxLength = 2.0;
    ASSERT_EQ(n->scaleBy(2), eOk);
    EXPECT_EQ(n->origin, OdGePoint3d(20, 40, 0));
    EXPECT_EQ(n->lineSpacing, 1000.0);
    EXPECT_EQ(n->properties.AuxLength, 4.0);
    dgn::scaleTextParameters(n->properties, -1);
    dgn::scaleTextParameters(n->properties, 0);
    EXPECT_EQ(n->properties.AuxLength, 4.0);
    // Separate factors for x and y leave the auxiliary length at 4, although the uniform scaling
    // above doubled it from 2.
    dgn::scaleTextParametersXY(n->properties, 2, 3);
    EXPECT_EQ(n->properties.AuxLength, 4.0);
}

TEST_F(TextNodeRecords, SettersCheckTheirValues) {
    OdDgTextNode2dPtr node = OdDgTextNode2d::createObject();
    ETextNodeBase* n = nodeOf(node.get());
    // Stored as 0.6 / 0.006 = 100.
    node->setLengthMultiplier(0.6);
    EXPECT_DOUBLE_EQ(n->lengthMultiplier, 100.0);
    EXPECT_DOUBLE_EQ(node->getLengthMultiplier(), 0.6);
    // NaN compares false with everything, so a check written as "value ≤ 0" would let it through;
    // the setters have to ask for a value above 0.
    for (double bad : {0.0, -1.0, std::nan("")}) {
        // Cleared on each round so that the flags seen below come from this round's refused calls.
        // The public setters raise them even though the value does not change.
        n->properties.OverrideFlagsWord1 = 0;
        node->setLengthMultiplier(bad);
        node->setHeightMultiplier(bad);
        EXPECT_DOUBLE_EQ(node->getLengthMultiplier(), 0.6);
        // No valid height was ever set, so this is still the default.
        EXPECT_EQ(node->getHeightMultiplier(), 0.0);
        EXPECT_TRUE(node->getWidthOverride());
        EXPECT_TRUE(node->getHeightOverride());
        // The implementation's setters report the refusal that the public ones swallow.
        EXPECT_EQ(n->setLengthMultiplier(bad), eInvalidInput);
        EXPECT_EQ(n->setHeightMultiplier(bad), eInvalidInput);
    }
    node->setLineSpacing(2.0);
    node->setLineSpacing(-1.0);
    EXPECT_EQ(node->getLineSpacing(), 2.0);
    EXPECT_TRUE(node->getOverrideFlag5());
    // Zero is a valid spacing, unlike a zero length or height; only negative values are refused.
    node->setLineSpacing(0.0);
    EXPECT_EQ(node->getLineSpacing(), 0.0);
    // One call sets the node's own colour, its flag and override, and the element's colour.
    node->setColorIndex(5);
    EXPECT_TRUE(node->getColorFlag());
    EXPECT_TRUE(node->getColorOverride());
    EXPECT_EQ(n->colorIndex(), 5u);
    // With the flag down the getter falls back to the element's colour, so the 9 set on the
    // implementation is answered instead of the node's own 5.
    node->setColorFlag(false);
    n->setColorIndex(9);
    EXPECT_EQ(node->getColorIndex(), 9u);
    node->setColorOverride(false);
    EXPECT_FALSE(node->getColorOverride());
    // Outside a database every font number is taken.
    node->setFontEntryId(300);
    EXPECT_EQ(node->getFontEntryId(), 300u);
    OdRxObjectPtrArray parts;
    // Exploding an empty node succeeds and appends nothing; it is no error.
    EXPECT_EQ(node->explodeToElements(parts), eOk);
    EXPECT_TRUE(parts.empty());
}

// A node read with number 0 is numbered by the database it joins, and its record goes on saying 0
// until something changes the node; then it states the number it holds. A number read stays.
TEST_F(TextNodeRecords, UnnumberedNodeKeepsItsStoredNumber) {
    OdDgDatabasePtr db = dgn::testing::textServices().createDatabase();
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
    auto numberWritten = [](const OdDgElement* e) {
        // The node number is the first field of the node data, bytes 112 to 115, put together here
        // from the lowest byte up. A record too short to hold it answers -1, which neither stored
        // number can match.
        const Bytes w = written(e);
        return w.size() >= 116 ? OdInt32(w[112] | w[113] << 8 | w[114] << 16 | w[115] << 24) : -1;
    };
    // 0 is the case under test; 12 is the control, where the number read, held and written must be
    // the same throughout.
    for (const OdInt32 stored : {0, 12}) {
        SCOPED_TRACE(stored);
        NodeRecord r;
        r.number = stored;
        r.count = 0;
        OdDgElementPtr e = load(record(r));
        ASSERT_TRUE(nodeOf(e));
        model->addElement(e);
        const OdUInt32 given = nodeOf(e)->textNodeNumber;
        EXPECT_NE(given, 0u);
        if (stored != 0) {
            EXPECT_EQ(given, OdUInt32(stored));
        }
        // For the node read with 0 this differs from the number it now holds: joining a model
        // alone must not alter its record.
        EXPECT_EQ(numberWritten(e), stored);
        // The record was read with a line length of 40, so 41 is a real change, and from here on
        // the held number is written.
        OdDgTextNode2d::cast(e)->setLineLength(41);
        EXPECT_EQ(numberWritten(e), OdInt32(given));
    }
}

TEST_F(TextNodeRecords, FontNumbersInADatabase) {
    OdDgDatabasePtr db = dgn::testing::textServices().createDatabase();
    OdDgTextNode2dPtr node = OdDgTextNode2d::createObject();
    // Gives the setters a font table to check against without adding the node to a model.
    node->impl()->setDatabase(db.get());
    node->setFontEntryId(3);
    EXPECT_EQ(node->getFontEntryId(), 3u);
    // The accepted call has raised flags of its own. With the word cleared, the last expectation
    // shows that a refused font leaves FontOverride down, whereas a refused length or height still
    // raises its override.
    nodeOf(node.get())->properties.OverrideFlagsWord1 = 0;
    // Numbers below 256 are taken without a lookup; 300 is looked up in the font table, which does
    // not know it.
    node->setFontEntryId(300);
    EXPECT_EQ(node->getFontEntryId(), 3u);
    EXPECT_FALSE(node->getFontOverride());
}

// The text properties family on a node: the same checks and flags as on texts, and the values
// back after a write and a read (big font, slant, auxiliary length among them).
TEST_F(TextNodeRecords, PropertiesTravelThroughTheRecord) {
    OdDgDatabasePtr db = dgn::testing::textServices().createDatabase();
    OdDgTextNode2dPtr node = OdDgTextNode2d::createObject();
    node->impl()->setDatabase(db.get());
    node->setBigFont(7);
    node->setBigFont(300);     // no such font: nothing changes
    node->setTextStyleId(99);  // no such style
    node->setSlantAngle(0.25);
    node->setAuxLength(6.5);
    node->setUnderlineStyle(3, 2, 1);
    node->setTextOffset(OdGeVector2d(1, 2));
    node->setCharacterSpacing(0.5, 2);
    EXPECT_EQ(node->getBigFont(), 7u);
    EXPECT_TRUE(node->getBigFontFlag());
    // The value of a node without a style: the refused 99 left it untouched.
    EXPECT_EQ(node->getTextStyleId(), 0xFFFFFFFFu);
    // One call to setUnderlineStyle() raises three separate overrides.
    EXPECT_TRUE(node->getUnderlineStyleOverride());
    EXPECT_TRUE(node->getUnderlineLineWeightOverride());
    EXPECT_TRUE(node->getUnderlineColorOverride());
    node->setAuxFlagE(true);  // the override words travel with it
    // The node leaves the database before it is written, so it and the node loaded from its record
    // both stand outside one.
    node->impl()->setDatabase(nullptr);
    OdDgElementPtr back = load(written(node.get()));
    ETextNodeBase* n = nodeOf(back);
    EXPECT_EQ(n->properties.BigFont, 7u);
    EXPECT_TRUE(n->properties.SlantFlag);
    EXPECT_EQ(n->properties.SlantAngle, 0.25);
    EXPECT_EQ(n->properties.AuxLength, 6.5);
    EXPECT_EQ(n->properties.UnderlineColor, 3u);
    EXPECT_EQ(n->properties.TextOffsetY, 2.0);
    EXPECT_EQ(n->properties.spacingMode(), 2);
    EXPECT_EQ(n->properties.CharacterSpacing, 0.5);
    EXPECT_TRUE(n->properties.getOverride(dgn::kOverride_BigFontOverride));
    // Both sides come from the writer, so no normalising is needed: a second pass through the
    // record must lose or add nothing.
    EXPECT_EQ(written(back), written(node.get()));
}

// Three texts in a node; the node converted to 3D and back keeps the texts, their order and
// every multiplier, and the source keeps its own.
TEST_F(TextNodeRecords, ConversionKeepsTextsAndMultipliers) {
    OdDgTextNode2dPtr node = OdDgTextNode2d::createObject();
    node->setLengthMultiplier(1.5);
    node->setHeightMultiplier(2.5);
    node->setLineSpacing(0.75);
    node->setRotation(M_PI / 6);
    node->setAuxLength(4.5);
    const char16_t* lines[] = {u"first", u"second", u"third"};
    for (const char16_t* s : lines) {
        OdDgText2dPtr t = OdDgText2d::createObject();
        t->setText(OdString(s));
        t->setHeightMultiplier(2.5);
        node->add(t.get());
    }
    // Collects the strings in component order, so comparing the lists checks the order as well as
    // the content. Components that are no texts are skipped.
    const auto textsOf = [](const OdDgElement* e) {
        std::vector<std::u16string> out;
        for (OdDgElementIteratorPtr it = nodeOf(e)->newComponentIterator(); !it->isDone(); it->advance()) {
            OdDgElementPtr c = it->currentId().openElement();
            if (auto* t = dynamic_cast<ETextBase*>(c->impl())) out.push_back(t->text().c_str());
        }
        return out;
    };
    OdDgTextNode3dPtr three = node->convertTo3d();
    EXPECT_EQ(textsOf(three.get()), (std::vector<std::u16string>{u"first", u"second", u"third"}));
    // The 2D angle π/6 becomes a quaternion about z, which holds half of it: z = sin(π/12).
    EXPECT_NEAR(three->getRotation().z, std::sin(M_PI / 12), 1e-12);
    EXPECT_DOUBLE_EQ(three->getLengthMultiplier(), 1.5);
    EXPECT_DOUBLE_EQ(three->getAuxLength(), 4.5);
    OdDgTextNode2dPtr back = three->convertTo2d();
    EXPECT_EQ(textsOf(back.get()), (std::vector<std::u16string>{u"first", u"second", u"third"}));
    EXPECT_NEAR(back->getRotation(), M_PI / 6, 1e-12);
    EXPECT_DOUBLE_EQ(back->getLengthMultiplier(), 1.5);
    EXPECT_DOUBLE_EQ(back->getHeightMultiplier(), 2.5);
    EXPECT_DOUBLE_EQ(back->getLineSpacing(), 0.75);
    EXPECT_DOUBLE_EQ(back->getAuxLength(), 4.5);
    // convertTo2d() changes this node's multipliers while it works and must put them back.
    EXPECT_DOUBLE_EQ(three->getLengthMultiplier(), 1.5);
    // Rotated 90° about x: the projected y axis vanishes and the height stays; the angle is 2π.
    OdDgTextNode3dPtr tilted = OdDgTextNode3d::createObject();
    tilted->setLengthMultiplier(1.0);
    tilted->setHeightMultiplier(2.0);
    // A quarter turn about x leaves the x axis in place, so the length factor is 1, and sends y to
    // z, whose projection has length 0. Scaling by that would give a height of 0, a value the
    // setters refuse, so the height 2 is kept.
    tilted->setRotation(OdDgQuaternion{std::cos(M_PI / 4), std::sin(M_PI / 4), 0, 0});
    OdDgTextNode2dPtr flat = tilted->convertTo2d();
    EXPECT_DOUBLE_EQ(flat->getLengthMultiplier(), 1.0);
    EXPECT_DOUBLE_EQ(flat->getHeightMultiplier(), 2.0);
    // An x axis without a turn comes out as a full circle, not as 0, so angles from this
    // conversion should be compared modulo 2π.
    EXPECT_NEAR(flat->getRotation(), 2 * M_PI, 1e-12);
    // Turned 30° about z: the angle is π/6 and both multipliers stay.
    OdDgTextNode3dPtr turned = OdDgTextNode3d::createObject();
    turned->setLengthMultiplier(1.0);
    turned->setHeightMultiplier(2.0);
    turned->setRotation(dgn::quaternionAboutZ(M_PI / 6));
    OdDgTextNode2dPtr projected = turned->convertTo2d();
    EXPECT_NEAR(projected->getRotation(), M_PI / 6, 1e-12);
    EXPECT_DOUBLE_EQ(projected->getLengthMultiplier(), 1.0);
    EXPECT_DOUBLE_EQ(projected->getHeightMultiplier(), 2.0);
}

// A 2D text record with the stored bytes as given (font 3, whose code page is 1252).
Bytes textRecord(const Bytes& text, bool threeD = false) {
    // The byte count states the text's true length, without the padding byte that may be added
    // below.
    Bytes body = le(3, 4) + le(0, 2) + le(text.size(), 2) + real(1000.0) + real(2000.0) + real(0) + real(0);
    body = body +
           (threeD ? real(1) + real(0) + real(0) + real(0) + real(1) + real(2) + real(3) : real(0) + real(1) + real(2));
    body = body + le(0, 2) + text;
    // Sizes are stated in 16-bit words, so an odd body gets a zero byte. A one-byte text in 2D
    // makes 64 + 2 + 1 = 67 bytes, padded to 68.
    if (body.size() % 2) body.push_back(0);
    const Bytes disp = le(0, 4) + le(0x80000000u, 4) + le(threeD ? 0x0800 : 0, 2) + le(0, 2) + le(0, 4) + le(0, 4) +
                       le(1, 4) + Bytes(48, 0);
    const OdUInt32 before = 36 + OdUInt32(disp.size() + body.size());
    // Nothing follows the body, so the two sizes are the same: with a 68-byte body, (36 + 72 + 68
    // - 4) / 2 = 86.
    return le(0, 4) + le(17, 2) + le(0x1000, 2) + le((before - 4) / 2, 4) + le((before - 4) / 2, 4) + le(64, 4) +
           le(0x701, 8) + real(1.6e12) + disp + body;
}

TEST(TextStringDecoding, StoredFormsDecodeByTheirMarks) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::u16string text;
    };
    // The four-byte marks have to be tried before the two-byte ones: read as plain FF FE, the
    // first case would begin with a unit 0x0001 instead of giving "Aß". The two-byte marks need
    // both bytes, so a lone FF or FF 41 is ordinary 8-bit text. FF FE 01 is one byte short of the
    // four-byte mark and therefore UTF-16 with half a unit.
    const Case cases[] = {
        {"FF FE 01 00: 8-bit after four bytes", {0xFF, 0xFE, 0x01, 0x00, 'A', 0xDF}, u"Aß"},
        {"FF FD 01 00: 8-bit after four bytes", {0xFF, 0xFD, 0x01, 0x00, 'A'}, u"A"},
        {"FF FE: UTF-16LE", {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}, u"AB"},
        {"FF FD: UTF-16LE", {0xFF, 0xFD, 0xA9, 0x03}, u"Ω"},
        {"other bytes in the font's code page", {'M', 'a', 0xDF, 'e'}, u"Maße"},
        {"a single FF is 8-bit text", {0xFF}, u"ÿ"},
        {"FF then another byte is 8-bit text", {0xFF, 0x41}, u"ÿA"},
        {"a NUL stops 8-bit text", {'A', 0x00, 'B'}, u"A"},
        {"a zero unit stops UTF-16", {0xFF, 0xFD, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00}, u"A"},
        // Half a unit left over shows as a replacement character rather than vanishing.
        {"FF FE 01: half a unit", {0xFF, 0xFE, 0x01}, u"\uFFFD"},
        {"no bytes", {}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 2D and 3D texts have separate decoding functions and different offsets for the
        // string, so every case runs through both.
        for (bool threeD : {false, true}) {
            const Bytes r = textRecord(c.bytes, threeD);
            OdDgElementPtr e = load(r);
            if (threeD) {
                auto* t = dynamic_cast<EText3D*>(e->impl());
                ASSERT_TRUE(t);
                dgn::decodeTextString3d(*t);
                EXPECT_EQ(std::u16string(t->text().c_str()), c.text);
            } else {
                auto* t = dynamic_cast<EText2D*>(e->impl());
                ASSERT_TRUE(t);
                dgn::decodeTextString2d(*t);
                EXPECT_EQ(std::u16string(t->text().c_str()), c.text);
            }
        }
    }
    // A text made in memory keeps its string.
    OdDgText2dPtr made = OdDgText2d::createObject();
    made->setText(OdString(u"kept"));
    // This text was never read from a record, so there are no stored bytes to decode, and decoding
    // must not replace the string with an empty one.
    dgn::decodeTextString2d(*static_cast<EText2D*>(made->impl()));
    EXPECT_EQ(std::u16string(made->getText().c_str()), u"kept");
}

}  // namespace
