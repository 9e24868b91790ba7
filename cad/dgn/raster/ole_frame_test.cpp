// OLE frames: the generated frames (items made by gsf) rejoin their pieces in index order and
// olefile opens what they hold; new bytes become pieces of 130870 bytes with their tags and the
// checksum Python computes; the linkage, the border geometry, a frame missing a piece, and the
// drawing in the three display modes against the reviewed golden.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "raster/raster_classes.h"
#include "raster/raster_header_fixtures.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;

const std::string& generated() {
    static const std::string dir = dgn::raster::testing::generatedDesigns(kEnv->host().root()) + "/ole";
    return dir;
}

OdDgDatabasePtr design(const std::string& name) {
    return gServices.readFile(OdString::fromUtf8(generated() + "/" + name));
}

OdDgElementPtr byHandle(OdDgDatabase* db, OdUInt64 handle, OdDg::OpenMode mode = OdDg::kForRead) {
    const OdDgElementId id = db->findElementId(OdDbHandle(handle));
    return id.isNull() ? OdDgElementPtr() : id.openElement(mode);
}

std::string fileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string text(const OdBinaryData& b) { return std::string(reinterpret_cast<const char*>(b.getPtr()), b.size()); }

std::string run(const std::string& cmd) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

struct PieceWords {
    OdUInt32 index, lead, tag1, tag2, checksum, total, size;
};

std::vector<PieceWords> piecesOf(const OdDgElement* frame) {
    std::vector<PieceWords> out;
    const auto* cell = dynamic_cast<const ECell*>(frame->impl());
    for (OdDgElementIteratorPtr it = cell->newComponentIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
        if (const auto* s = dynamic_cast<const EDgnStoreComponent*>(e->impl()))
            out.push_back({s->chunkIndex, s->sizeOrCount, s->storeSignature, s->applicationWord, s->checksum,
                           s->dataSize, OdUInt32(s->data.size())});
    }
    return out;
}

}  // namespace

// The 300 KB item stored as pieces 2, 0, 1 comes back whole, byte for byte the file gsf made, and
// olefile reads its stream.
TEST(OleFrames, GeneratedItemRejoinsAndOlefileOpensIt) {
    const OdDgDatabasePtr db = design("ole.dgn");
    const OdDgOle2Frame2dPtr frame = OdDgOle2Frame2d::cast(byHandle(db.get(), 0x2100).get());
    ASSERT_TRUE(frame);
    const std::string expected = fileText(generated() + "/big.ole");
    ASSERT_GT(expected.size(), 2u * 130870u);
    EXPECT_EQ(frame->getItemDataSize(), expected.size());
    const OdBinaryData bytes = frame->getItemData();
    EXPECT_TRUE(text(bytes) == expected);
    const std::string path = kEnv->host().root() + "/rejoined.ole";
    std::ofstream(path, std::ios::binary) << text(bytes);
    const std::string listed =
        run("/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
            "d=o.openstream('CONTENTS').read(); "
            "print(len(d), all(d[i]==(i*131+(i>>9))&255 for i in range(len(d))))\" '" +
            path + "' 2>&1");
    EXPECT_EQ(listed, std::to_string(300 * 1024) + " True\n");
}

// New bytes: three pieces of 130870, 130870 and the rest, the lead piece with the count of the others,
// the tags, the checksum of the whole (Python's), the total; the store components replace the
// old ones of a frame read from the design.
TEST(OleFrames, SetItemDataWritesPiecesWithTagsAndChecksum) {
    const std::string big = fileText(generated() + "/big.ole");
    unsigned long long pythonSum = 0, size = 0;
    std::ifstream(generated() + "/big.sum") >> pythonSum >> size;
    ASSERT_EQ(size, big.size());
    const OdDgDatabasePtr db = design("ole.dgn");
    const OdDgOle2Frame2dPtr frame = OdDgOle2Frame2d::cast(byHandle(db.get(), 0x2200, OdDg::kForWrite).get());
    ASSERT_TRUE(frame);
    OdBinaryData bytes;
    bytes.resize(int(big.size()), 0);
    std::copy(big.begin(), big.end(), bytes.asArrayPtr());
    frame->setItemData(bytes);
    const std::vector<PieceWords> pieces = piecesOf(frame.get());
    ASSERT_EQ(pieces.size(), 3u);
    const OdUInt32 rest = OdUInt32(big.size() - 2 * 130870);
    EXPECT_EQ(pieces[0].index, 0u);
    EXPECT_EQ(pieces[0].lead, 2u);
    EXPECT_EQ(pieces[0].tag1, 0x4F6C6520u);
    EXPECT_EQ(pieces[0].tag2, 0x4F6C6553u);
    EXPECT_EQ(pieces[0].checksum, OdUInt32(pythonSum));
    EXPECT_EQ(pieces[0].total, OdUInt32(big.size()));
    EXPECT_EQ(pieces[0].size, 130870u);
    EXPECT_EQ(pieces[1].index, 1u);
    EXPECT_EQ(pieces[1].lead, 130870u);
    EXPECT_EQ(pieces[2].index, 2u);
    EXPECT_EQ(pieces[2].lead, rest);
    EXPECT_EQ(pieces[2].size, rest);
    EXPECT_TRUE(text(frame->joinedPieces()) == big);
    // Each store component written and read back keeps its piece.
    const auto* cell = dynamic_cast<const ECell*>(frame->impl());
    int stores = 0;
    for (OdDgElementIteratorPtr it = cell->newComponentIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
        if (!dynamic_cast<const EDgnStoreComponent*>(e->impl())) continue;
        ++stores;
        const OdBinaryData record = dgn::writeElementRecord(e.get());
        const OdDgElementPtr back = OdDgElement::cast(e->isA()->create().get());
        dgn::readElementRecord(back.get(), record.getPtr(), record.size());
        EXPECT_TRUE(text(dynamic_cast<const EDgnStoreComponent*>(back->impl())->data) ==
                    text(dynamic_cast<const EDgnStoreComponent*>(e->impl())->data));
    }
    EXPECT_EQ(stores, 3);
}

TEST(OleFrames, PieceSizes) {
    const struct {
        OdUInt64 size;
        std::vector<OdUInt32> pieces;
    } cases[] = {{0, {}}, {1, {1}}, {130870, {130870}}, {130871, {130870, 1}}, {261740, {130870, 130870}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(dgn::ole::pieceSizes(c.size), c.pieces);
    }
}

// Width, height, rotation and first corner from the border; a frame missing a piece and one
// whose piece claims more bytes than it holds (read as a proxy) have no item (one warning each),
// one without pieces none either.
TEST(OleFrames, GeometryAndHostilePieces) {
    const OdDgDatabasePtr db = design("ole.dgn");
    const struct {
        OdUInt64 handle;
        double angle;
        OdGePoint2d corner;
        bool item;
        OdUInt32 mode;
    } cases[] = {{0x2100, 0.0, {0, 0}, true, 0},  {0x2200, 0.0, {6, 0}, true, 1},  {0x2300, M_PI / 6, {13, 0}, true, 2},
                 {0x2400, 0.0, {0, 5}, false, 0}, {0x2500, 0.0, {6, 5}, false, 0}, {0x2600, 0.0, {12, 5}, false, 0}};
    kEnv->host().clearWarnings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle);
        const OdDgOle2Frame2dPtr f = OdDgOle2Frame2d::cast(byHandle(db.get(), c.handle).get());
        ASSERT_TRUE(f);
        EXPECT_NEAR(f->getWidth(), 4.0, 1e-9);
        EXPECT_NEAR(f->getHeight(), 3.0, 1e-9);
        EXPECT_NEAR(f->getRotation(), c.angle, 1e-9);
        EXPECT_NEAR(f->getCornerPoint().x, c.corner.x, 1e-9);
        EXPECT_NEAR(f->getCornerPoint().y, c.corner.y, 1e-9);
        EXPECT_EQ(f->getDisplayMode(), c.mode);
        // 4000 stored, over the divisor of the model's master unit (the metre): 100000.
        EXPECT_NEAR(f->getObjectWidth(), 0.04, 1e-12);
        EXPECT_EQ(!f->getItem().isNull(), c.item);
        EXPECT_EQ(f->getItem().isNull(), f->getItemDataSize() == 0);
    }
    ASSERT_EQ(kEnv->host().warningTexts().size(), 2u);
    EXPECT_NE(kEnv->host().warningTexts()[0].find("h=2500"), std::string::npos);
    EXPECT_NE(kEnv->host().warningTexts()[1].find("h=2600"), std::string::npos);
}

// The OLE linkage: short records keep the defaults of what they do not reach; a width of 0 as read
// is written 1, and setting 0 keeps the old width; a display mode outside 0 to 2 changes nothing.
TEST(OleFrames, LinkageWords) {
    const struct {
        OdUInt32 length;
        OdUInt32 word3, word4, word6, flags;
    } cases[] = {{16, 9, 1, 3, 2}, {32, 9, 8, 7, 0x61}, {8, 1, 1, 3, 2}};
    OdUInt8 record[72] = {};
    const OdUInt32 words[] = {0, 5, 6, 9, 8, 1, 7, 0x61};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) record[4 * i + k] = OdUInt8(words[i] >> (8 * k));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const OdDgOleLinkagePtr lp = OdDgOleLinkage::createObject();
        OdDgOleLinkage& l = *lp;
        l.readLinkage(record, c.length);
        OdDgOle2FrameImpl f;
        f.copyFromLinkage(l);
        EXPECT_EQ(f.itemValue, OdInt32(c.word3));
        EXPECT_EQ(f.objectWidth, double(c.word4));
        EXPECT_EQ(f.linkValue, OdInt32(c.word6));
        EXPECT_EQ(f.mode5, (c.flags & 0x20) != 0);
        EXPECT_EQ(f.mode6, (c.flags & 0x40) != 0);
        EXPECT_EQ(f.flag1, (c.flags & 0x02) != 0);
    }
    OdDgOle2FrameImpl read;
    read.objectWidth = 0.0;
    const OdDgOleLinkagePtr writtenp = OdDgOleLinkage::createObject();
    OdDgOleLinkage& written = *writtenp;
    read.copyToLinkage(written);
    EXPECT_EQ(written.getWord4(), 1u);
    OdDgOle2Frame2dPtr f = OdDgOle2Frame2d::createObject();
    f->setObjectWidth(5.0);
    f->setObjectWidth(0.0);
    f->setObjectWidth(-2.0);
    EXPECT_EQ(f->getObjectWidth(), 5.0);
    f->setDisplayMode(2);
    f->setDisplayMode(5);
    EXPECT_EQ(f->getDisplayMode(), 2u);
    const OdBinaryData record2 = dgn::writeElementRecord(f.get());
    const OdDgOle2Frame2dPtr back = OdDgOle2Frame2d::createObject();
    dgn::readElementRecord(back.get(), record2.getPtr(), record2.size());
    EXPECT_EQ(back->getObjectWidth(), 5.0);
    EXPECT_EQ(back->getDisplayMode(), 2u);
}

// The frames drawn through the recorder: the frame rectangle (mode 0), the view-facing picture
// (mode 1) and the view-aligned box of the turned frame (mode 2) as outlines with the item
// painted in; the frames without item as their cells; the 3D frame.
TEST(OleFrames, DrawingMatchesTheGolden) {
    std::string log;
    for (const char* name : {"ole.dgn", "ole3d.dgn"}) {
        const OdDgDatabasePtr db = design(name);
        const OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(db.get());
        cadkit::record::GiRecorder recorder(&context, cadkit::record::RecorderOptions());
        recorder.drawCatching(model.get());
        context.setDatabase(nullptr);
        log += std::string("# ") + name + "\n" + recorder.log().toText();
    }
    EXPECT_TRUE(cadkit::testing::matchesGolden(log, "ole_frame_draw.gilog", DGN_RASTER_DIR "/ole_frame_test.cpp"));
}

namespace {

struct Placed {
    OdGePoint2d corner;
    double width, height, rotation;
    OdGePoint2d origin;
};

Placed placed(const OdDgOle2Frame2d* f) {
    return {f->getCornerPoint(), f->getWidth(), f->getHeight(), f->getRotation(), f->getOrigin()};
}

// What a frame read afresh would take from its border shape.
Placed rederived(const OdDgOle2Frame2d* f) {
    dynamic_cast<OdDgOle2FrameImpl*>(f->impl())->geometryDerived = false;
    return placed(f);
}

void expectPlaced(const Placed& got, const Placed& want) {
    EXPECT_NEAR(got.corner.x, want.corner.x, 1e-9);
    EXPECT_NEAR(got.corner.y, want.corner.y, 1e-9);
    EXPECT_NEAR(got.width, want.width, 1e-9);
    EXPECT_NEAR(got.height, want.height, 1e-9);
    EXPECT_NEAR(got.rotation, want.rotation, 1e-9);
    EXPECT_NEAR(got.origin.x, want.origin.x, 1e-9);
    EXPECT_NEAR(got.origin.y, want.origin.y, 1e-9);
}

OdGePoint2d borderVertex(const OdDgElement* frame, int i) {
    const auto* cell = dynamic_cast<const ECell*>(frame->impl());
    for (OdDgElementIteratorPtr it = cell->newComponentIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
        if (e->getElementType() != 6) continue;
        const auto* s = dynamic_cast<const OdDgMultivertex2dData*>(e->impl());
        if (s && s->vertexCount() > OdUInt32(i)) return s->vertices[i];
    }
    return OdGePoint2d(NAN, NAN);
}

}  // namespace

// Each edit of a 2D frame, one after the other: the frame's answers, the first vertex of its
// border (the corner) and what a fresh look at the border gives all agree with the hand-worked
// placement. Non-finite scales and angles change nothing.
TEST(OleFrames, EditsKeepFrameAndBorderInStep) {
    const OdDgDatabasePtr db = design("ole.dgn");
    const OdDgOle2Frame2dPtr f = OdDgOle2Frame2d::cast(byHandle(db.get(), 0x2200, OdDg::kForWrite).get());
    ASSERT_TRUE(f);
    f->setObjectWidth(4.0);
    f->setObjectHeight(3.0);
    const double q = M_PI / 2;
    OdGeMatrix2d doubled;
    doubled[0][0] = doubled[1][1] = 2;
    const struct {
        const char* step;
        std::function<void()> edit;
        Placed want;
    } steps[] = {
        {"as read", [] {}, {{6, 0}, 4, 3, 0, {8, 1.5}}},
        {"scale 2", [&] { f->setScale(2, 2); }, {{6, 0}, 8, 6, 0, {10, 3}}},
        {"corner",
         [&] {
             f->setCornerPoint({10, 5});
         },
         {{10, 5}, 8, 6, 0, {14, 8}}},
        {"turn", [&] { f->setRotation(q); }, {{10, 5}, 8, 6, q, {7, 9}}},
        {"same turn", [&] { f->setRotation(f->getRotation()); }, {{10, 5}, 8, 6, q, {7, 9}}},
        {"origin",
         [&] {
             f->setOrigin({0, 0});
         },
         {{3, -4}, 8, 6, q, {0, 0}}},
        {"NaN scale", [&] { f->setScale(NAN, 1); }, {{3, -4}, 8, 6, q, {0, 0}}},
        {"infinite scale", [&] { f->setScale(1, INFINITY); }, {{3, -4}, 8, 6, q, {0, 0}}},
        {"NaN turn", [&] { f->setRotation(NAN); }, {{3, -4}, 8, 6, q, {0, 0}}},
        {"scale 0.5", [&] { f->setScale(0.5, 0.5); }, {{3, -4}, 2, 1.5, q, {2.25, -3}}},
        {"matrix x2", [&] { f->setTransformation(doubled); }, {{3.75, -5}, 4, 3, q, {2.25, -3}}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.edit();
        expectPlaced(placed(f.get()), s.want);
        // The border's corners: c, c + U, c + U + V, c + V.
        const OdGeVector2d U = OdGeVector2d(std::cos(s.want.rotation), std::sin(s.want.rotation)) * s.want.width;
        const OdGeVector2d V = OdGeVector2d(-std::sin(s.want.rotation), std::cos(s.want.rotation)) * s.want.height;
        const OdGePoint2d c = s.want.corner, corners[4] = {c, c + U, c + U + V, c + V};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(borderVertex(f.get(), i).x, corners[i].x, 1e-9) << i;
            EXPECT_NEAR(borderVertex(f.get(), i).y, corners[i].y, 1e-9) << i;
        }
        expectPlaced(rederived(f.get()), s.want);
    }
}

// The size divisor from the master unit: a numerator of 0 keeps the old divisor, as do units that
// give no positive finite divisor; scaling a frame of the design takes its model's unit (m over
// a stored size of 4000) and a non-finite factor is refused with nothing changed.
TEST(OleFrames, SizeDivisorAndScaling) {
    const struct {
        double numerator, denominator, divisor;
    } units[] = {{1, 1, 100000}, {1000, 1, 100}, {1, 1000, 1e8}, {0, 1, 7}, {-1, 1, 7}, {NAN, 1, 7}, {1, INFINITY, 7}};
    for (const auto& u : units) {
        SCOPED_TRACE(u.numerator);
        dgn::UnitDefinition unit;
        unit.numerator = u.numerator;
        unit.denominator = u.denominator;
        EXPECT_EQ(dgn::ole::sizeDivisor(unit, 7.0), u.divisor);
    }
    const OdDgDatabasePtr db = design("ole.dgn");
    const OdDgOle2Frame2dPtr f = OdDgOle2Frame2d::cast(byHandle(db.get(), 0x2100, OdDg::kForWrite).get());
    ASSERT_TRUE(f);
    const OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
    const dgn::UnitDefinition master = model->getMasterUnit();
    auto* impl = dynamic_cast<OdDgOle2Frame2dImpl*>(f->impl());
    const double width = f->getWidth();
    EXPECT_EQ(impl->scaleBy(NAN), eInvalidInput);
    EXPECT_EQ(f->getWidth(), width);
    EXPECT_NEAR(f->getObjectWidth(), 0.04, 1e-12);
    ASSERT_EQ(impl->scaleBy(2.0), eOk);
    EXPECT_NEAR(f->getObjectWidth(), 4000.0 / (100000.0 * master.denominator / master.numerator), 1e-9);
    EXPECT_NEAR(impl->width, 2 * width, 1e-9);
}

// The stream forms: what goes in comes out and becomes the pieces; a count past the stream's end
// is refused before anything is taken, the item as it was. A new frame without a border gets one
// from its size (1 x 1 about the origin) when the item is set; a shape of two vertices is replaced by the closed five.
TEST(OleFrames, StreamFormsAndTheBorderOfANewFrame) {
    OdBinaryData bytes;
    bytes.resize(1000, 0);
    for (int i = 0; i < 1000; ++i) bytes[i] = OdUInt8(i * 7);
    for (const int shapeVertices : {0, 2}) {
        SCOPED_TRACE(shapeVertices);
        const OdDgOle2Frame2dPtr f = OdDgOle2Frame2d::createObject();
        f->setOrigin(OdGePoint2d(10, 20));
        f->setObjectWidth(4.0);
        f->setObjectHeight(3.0);
        if (shapeVertices) {
            const OdDgElementPtr shape = OdDgShape2d::createObject();
            auto* s = dynamic_cast<OdDgMultivertex2dData*>(shape->impl());
            s->vertices.append(OdGePoint2d(100, 100));
            s->vertices.append(OdGePoint2d(101, 100));
            f->addComponent(shape.get());
        }
        OdSmartPtr<OdFlatMemStream> in = OdFlatMemStream::createNew(bytes.asArrayPtr(), bytes.size());
        f->setItemData(bytes.size(), *in);
        OdBinaryData out;
        out.resize(1000, 0);
        OdSmartPtr<OdFlatMemStream> sink = OdFlatMemStream::createNew(out.asArrayPtr(), out.size());
        f->getItemData(*sink);
        EXPECT_TRUE(text(out) == text(bytes));
        EXPECT_TRUE(text(f->joinedPieces()) == text(bytes));
        const OdGePoint2d want[5] = {{9.5, 19.5}, {10.5, 19.5}, {10.5, 20.5}, {9.5, 20.5}, {9.5, 19.5}};
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(borderVertex(f.get(), i).x, want[i].x, 1e-9);
            EXPECT_NEAR(borderVertex(f.get(), i).y, want[i].y, 1e-9);
        }
        EXPECT_TRUE(std::isnan(borderVertex(f.get(), 5).x));
        OdSmartPtr<OdFlatMemStream> shortIn = OdFlatMemStream::createNew(bytes.asArrayPtr(), 10);
        for (const OdUInt32 claimed : {11u, 0xFFFFFFF0u}) EXPECT_THROW(f->setItemData(claimed, *shortIn), OdError);
        EXPECT_EQ(f->getItemDataSize(), 1000u);
    }
}

// Between 2D and 3D: the turned frame keeps corner, size, rotation and item; the 3D frame turned
// to a new rotation about its corner reports that rotation, and its first corner stays.
TEST(OleFrames, ConvertedAndTurnedIn3d) {
    const OdDgDatabasePtr db = design("ole.dgn");
    const OdDgOle2Frame2dPtr f = OdDgOle2Frame2d::cast(byHandle(db.get(), 0x2300).get());
    ASSERT_TRUE(f);
    const OdDgOle2Frame3dPtr f3 = OdDgOle2Frame3d::cast(f->convertTo3d().get());
    ASSERT_TRUE(f3);
    EXPECT_NEAR(f3->getWidth(), 4.0, 1e-9);
    EXPECT_NEAR(f3->getHeight(), 3.0, 1e-9);
    EXPECT_TRUE(f3->getCornerPoint().isEqualTo(OdGePoint3d(13, 0, 0), OdGeTol(1e-9)));
    EXPECT_NEAR(std::atan2(f3->getRotation()[1][0], f3->getRotation()[0][0]), M_PI / 6, 1e-9);
    EXPECT_TRUE(text(f3->getItemData()) == text(f->getItemData()));
    const OdDgOle2Frame2dPtr back = OdDgOle2Frame2d::cast(f3->convertTo2d().get());
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->getRotation(), M_PI / 6, 1e-9);
    EXPECT_NEAR(back->getCornerPoint().x, 13, 1e-9);

    const OdGeMatrix3d upright = OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kXAxis);
    const OdGePoint3d corner = f3->getCornerPoint();
    f3->setRotation(upright);
    EXPECT_TRUE(f3->getRotation().isEqualTo(upright, OdGeTol(1e-9)));
    EXPECT_TRUE(f3->getCornerPoint().isEqualTo(corner, OdGeTol(1e-9)));
    EXPECT_NEAR(f3->getHeight(), 3.0, 1e-9);
    // Not a turn: nothing changes.
    f3->setRotation(OdGeMatrix3d::scaling(2.0));
    EXPECT_TRUE(f3->getRotation().isEqualTo(upright, OdGeTol(1e-9)));
    dynamic_cast<OdDgOle2FrameImpl*>(f3->impl())->geometryDerived = false;
    EXPECT_TRUE(f3->getRotation().isEqualTo(upright, OdGeTol(1e-9)));
    EXPECT_TRUE(f3->getCornerPoint().isEqualTo(corner, OdGeTol(1e-9)));
}
