// OLE frames: the generated frames (items made by gsf) rejoin their pieces in index order and
// olefile opens what they hold; new bytes become pieces of 130870 bytes with their tags and the
// checksum Python computes; the linkage, the border geometry, a frame missing a piece, and the
// drawing in the three display modes against the reviewed golden.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "drawing/context.h"
#include "elements/element_record.h"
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

// New bytes: three pieces of 130870, 130870 and the rest, piece 0 with the count of the others,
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
        EXPECT_NEAR(f->getObjectWidth(), 4000.0, 1e-9);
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
        dgn::ole::OleLinkage l;
        l.read(record, c.length);
        EXPECT_EQ(l.word3, c.word3);
        EXPECT_EQ(l.word4, c.word4);
        EXPECT_EQ(l.word6, c.word6);
        EXPECT_EQ(l.flags, c.flags);
    }
    OdDgOle2FrameImpl read;
    read.objectWidth = 0.0;
    dgn::ole::OleLinkage written;
    read.copyToLinkage(written);
    EXPECT_EQ(written.word4, 1u);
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
