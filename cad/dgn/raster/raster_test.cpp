// Raster attachments, frames and clips: component defaults and records, the frame's record with
// its reserved bytes, how several clips and masks combine, the placement from the extent, the frame
// link and the erase of the frame, the image names, and the raster clip X-attribute under hostile
// counts and an inflate bomb.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <zlib.h>

#include "cadkit/ge_polygons.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "linkages/dependency_linkages.h"
#include "raster/raster_classes.h"
#include "testing/dgn_test_host.h"

namespace {

// GoogleTest takes ownership of the environment, so nothing here deletes it. Registration happens
// while statics are set up, ahead of the tests, and kEnv stays usable as a plain pointer for the
// host, its root folder and its collected warnings.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

// Gives a test direct access to the fields behind an element. Impl must match the element's real
// implementation class, because the cast's result is dereferenced at once. The reference points
// into the element, so the element pointer has to outlive it.
template <class Impl>
Impl& implOf(const OdDgElementPtr& e) {
    return *dynamic_cast<Impl*>(e->impl());
}

// Writes the element to record bytes and reads those into another object, which is how the tests
// prove that a value is stored and not just held in memory. The caller passes a fresh object of
// the same class, so whatever it shows afterwards came from the record or from its own defaults.
OdDgElementPtr reread(const OdDgElementPtr& e, OdDgElementPtr into) {
    const OdBinaryData record = dgn::writeElementRecord(e.get());
    dgn::readElementRecord(into.get(), record.getPtr(), record.size());
    return into;
}

// A PNG of that size made by ImageMagick in the host's root; its path.
std::string pngOf(int width, int height, const std::string& name) {
    const std::string path = kEnv->host().root() + "/" + name;
    // The PNG24 prefix fixes the output format, and the quotes keep a root path with spaces in one
    // piece for the shell. Error output is thrown away, so a missing tool shows up as a nonzero
    // exit status.
    const std::string command = "/usr/bin/convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                                " xc:gray50 PNG24:'" + path + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return path;
}

// The attachment has to be in a design before its image is asked for, because getImage takes the
// host services and the search folder from the element's database. Setting the name loads nothing;
// the first request for the image does.
OdDgRasterAttachmentHeaderPtr attachmentIn(dgn::testing::MemoryDesign& d, const std::string& file) {
    OdDgRasterAttachmentHeaderPtr a = OdDgRasterAttachmentHeader::createObject();
    d.add(OdDgElementPtr(a.get()));
    a->setFileName(OdString::fromUtf8(file));
    return a;
}

}  // namespace

TEST(RasterComponents, NewComponentsHoldTheirDefaultsAndRecordsComeBack) {
    const OdDgElementPtr geo = OdDgRasterAttachmentComponentGeo::createObject();
    const auto& g = implOf<ERasterRefCompGeo>(geo);
    EXPECT_EQ(g.subtype(), 7);
    EXPECT_EQ(g.headerWord, 2);
    EXPECT_EQ(g.u, OdGeVector3d(0.01, 0, 0));
    EXPECT_EQ(g.v, OdGeVector3d(0, 0.01, 0));
    EXPECT_EQ(g.geoPair, OdGePoint2d(1, 1));
    const OdDgElementPtr render = OdDgRasterAttachmentComponentRender::createObject();
    auto& r = implOf<ERasterRefCompRendering>(render);
    EXPECT_EQ(r.subtype(), 8);
    EXPECT_EQ(r.flags, 0xFF400000u);
    EXPECT_EQ(std::vector<OdUInt32>({r.colorA, r.foreground, r.background, r.colorD}),
              std::vector<OdUInt32>({0xFFFFFF, 0xFFFFFF, 0, 0xFFFFFF}));
    EXPECT_EQ(std::vector<double>({r.valueA, r.valueB, r.valueC, r.valueD}), std::vector<double>({1, 1, 0, 0}));
    // Colours keep red in the low byte through the record.
    r.foreground = dgn::raster::rgbWord(0x12, 0x34, 0x56);
    // A negative priority shows that the sign survives the record.
    r.displayPriority = -7;
    const OdDgElementPtr back = reread(render, OdDgRasterAttachmentComponentRender::createObject());
    // Red 0x12 sits in the low byte, green 0x34 in the next and blue 0x56 above them, which reads
    // as 0x563412.
    EXPECT_EQ(implOf<ERasterRefCompRendering>(back).foreground, 0x563412u);
    EXPECT_EQ(implOf<ERasterRefCompRendering>(back).displayPriority, -7);
    // Here -1 means that the two records have no differing byte. Comparing whole records also
    // covers the fields that the test does not name.
    EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(back.get()), dgn::writeElementRecord(render.get())), -1);
}

// Transparency is a fraction from 0 to 1 in memory and one byte in the record. The values around
// 127 and 128 and those at both ends are where a truncating conversion would come back one step
// off.
TEST(RasterComponents, TransparencyBytesComeBackAsStored) {
    const OdDgElementPtr t = OdDgRasterAttachmentComponentTransparency::createObject();
    auto& impl = implOf<ERasterRefCompIndexTransparency>(t);
    const OdUInt8 bytes[] = {0, 1, 127, 128, 129, 254, 255};
    for (std::size_t i = 0; i < sizeof bytes; ++i) impl.entries[i].transparency = bytes[i] / 255.0;
    const OdDgElementPtr back = reread(t, OdDgRasterAttachmentComponentTransparency::createObject());
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        EXPECT_DOUBLE_EQ(implOf<ERasterRefCompIndexTransparency>(back).entries[i].transparency, bytes[i] / 255.0);
        EXPECT_EQ(dgn::raster::transparencyByte(bytes[i] / 255.0), bytes[i]);
    }
    // Rounding goes to the nearest byte. Values below the range and NaN both end at 0, so neither
    // reaches the conversion to an integer as it is.
    EXPECT_EQ(dgn::raster::transparencyByte(0.5), 128);  // 127.5 rounds up
    EXPECT_EQ(dgn::raster::transparencyByte(-1.0), 0);
    EXPECT_EQ(dgn::raster::transparencyByte(NAN), 0);
}

TEST(RasterComponents, ShortOrOvercountedBodiesAreKeptAsRead) {
    // A clip component whose count passes its record and a geo component cut short: both keep
    // their bytes and neither counts as a clip or a placement.
    const OdDgElementPtr clip = OdDgRasterAttachmentComponentClip::createObject();
    implOf<ERasterRefCompClip>(clip).boundary = {{0, 0}, {10, 0}, {10, 10}};
    OdBinaryData record = dgn::writeElementRecord(clip.get());
    // The point count sits after the 36-byte header and the 8-byte component header and flags.
    record.asArrayPtr()[36 + 8 + 2] = 0xFF;
    const OdDgElementPtr read = OdDgRasterAttachmentComponentClip::createObject();
    dgn::readElementRecord(read.get(), record.getPtr(), record.size());
    // The reader gives up on the whole body and does not take the points that would fit: the
    // boundary stays empty, and the bytes are held aside so that writing the element changes
    // nothing in the file.
    EXPECT_TRUE(implOf<ERasterRefCompClip>(read).keptRaw());
    EXPECT_TRUE(implOf<ERasterRefCompClip>(read).boundary.empty());
    EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(read.get()), record), -1);
}

TEST(RasterFrame, RecordComesBackWithItsReservedBytesAndScales) {
    const OdDgElementPtr frame = OdDgRasterFrame::createObject();
    auto& f = implOf<OdDgRasterFrameImpl>(frame);
    EXPECT_TRUE(f.transformation().isEqualTo(OdGeMatrix3d::kIdentity));
    // The same offsets are marked here and checked after the reread. A writer that rebuilt the
    // record from known fields alone would lose these marks.
    for (std::size_t at : {12u, 156u, 235u, 824u, 919u}) f.record[at] = 0xA5;
    const OdDgElementPtr back = reread(frame, OdDgRasterFrame::createObject());
    const auto& b = implOf<OdDgRasterFrameImpl>(back);
    for (std::size_t at : {12u, 156u, 235u, 824u, 919u}) EXPECT_EQ(b.record[at], 0xA5) << at;
    EXPECT_EQ(b.record[243], 127);
    // The scale applies to the 3x3 part. The bottom right entry must stay 1, since scaling it as
    // well would cancel the factor in a homogeneous matrix.
    f.scaleBy(2.0);
    const OdGeMatrix3d m = f.transformation();
    EXPECT_EQ(m[0][0], 2.0);
    EXPECT_EQ(m[2][2], 2.0);
    EXPECT_EQ(m[3][3], 1.0);
    EXPECT_EQ(m[0][3], 0.0);
}

// The image need not exist for this test: clipBoundary is given its size, 100 by 80 pixels, and
// works in pixel coordinates.
TEST(RasterClips, SeveralClipsShowTheirUnionLessTheMasks) {
    dgn::testing::MemoryDesign d(false);
    const OdDgRasterAttachmentHeaderPtr a = attachmentIn(d, "none.png");
    using P = std::vector<OdGePoint2d>;
    // Areas are in square pixels. The overlapping clips give 400 + 400 - 100 = 700, and the two
    // masks take out the same 700 from 8000. The square from -100 to 50 keeps its 50 by 50 part
    // inside the image. The triangle left beside the NaN clip has 10 * 10 / 2 = 50.
    struct Case {
        const char* what;
        std::vector<P> clips, masks;
        double area;
    } cases[] = {
        {"no clip: nothing handed over", {}, {}, 0},
        {"a mask without clip changes nothing", {}, {{{10, 10}, {20, 10}, {20, 20}}}, 0},
        {"one clip", {{{0, 0}, {50, 0}, {50, 50}, {0, 50}}}, {}, 2500},
        {"two disjoint clips add",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{{50, 50}, {60, 50}, {60, 60}, {50, 60}}}},
         {},
         200},
        {"overlapping clips count once",
         {{{0, 0}, {20, 0}, {20, 20}, {0, 20}}, {{{10, 10}, {30, 10}, {30, 30}, {10, 30}}}},
         {},
         700},
        {"clipped to the image", {{{-100, -100}, {50, -100}, {50, 50}, {-100, 50}}}, {}, 2500},
        {"a clip that misses the image shows all of it", {{{500, 500}, {600, 500}, {600, 600}}}, {}, 100 * 80},
        {"overlapping masks take their union out",
         {{{0, 0}, {100, 0}, {100, 80}, {0, 80}}},
         {{{{10, 10}, {30, 10}, {30, 30}, {10, 30}}}, {{{20, 20}, {40, 20}, {40, 40}, {20, 40}}}},
         8000 - 700},
        {"a clip of NaN points is left out", {{{NAN, NAN}, {NAN, 0}, {0, NAN}}, {{{0, 0}, {10, 0}, {10, 10}}}}, {}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One attachment serves all cases, so the clips and masks of the previous case are erased
        // first. If the triangular mask of the second case stayed, the third would give 2450 and
        // not 2500.
        for (OdDgElementIteratorPtr it = a->createIterator(); !it->isDone(); it->advance())
            if (OdDgElementPtr e = it->currentId().openElement(OdDg::kForWrite))
                if (dynamic_cast<ERasterRefCompClip*>(e->impl())) e->erase();
        for (const P& p : c.clips) a->addClip(p, false);
        for (const P& p : c.masks) a->addClip(p, true);
        // Starting at -1 makes a call that never sets the area fail, even where 0 is expected.
        double area = -1;
        const std::vector<OdGePoint2d> boundary = a->clipBoundary(100, 80, &area);
        EXPECT_NEAR(area, c.area, 1e-6);
        // An empty boundary means that there is nothing to clip. It is tied to whether clips were
        // given, not to the area: a mask alone leaves it empty, while a clip that misses the image
        // still gives a boundary around the whole image.
        EXPECT_EQ(boundary.empty(), c.clips.empty());
        // The loops are closed and join through the first point.
        if (!boundary.empty()) {
            EXPECT_EQ(boundary.back(), boundary.front());
        }
    }
}

// U and V are the steps in design units for one pixel. With a 200 by 100 image and an extent of
// 100 by 50, a missing U becomes 100 / 200 = 0.5 and a missing V 50 / 100 = 0.5.
TEST(RasterPlacement, StoredVectorsOfNoLengthComeFromTheExtent) {
    pngOf(200, 100, "placed.png");
    // In the third case V follows the stored U, turned by a right angle and of the same length
    // 0.25, and not the 0.5 that the extent would give. In the last case both vectors are stored
    // and stay untouched, whatever the extent says.
    struct Case {
        OdGeVector3d u, v, wantU, wantV;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {0.5, 0, 0}, {0, 0.5, 0}},
        {{0, 0, 0}, {0, 0.5, 0}, {0.5, 0, 0}, {0, 0.5, 0}},
        {{0.25, 0, 0}, {0, 0, 0}, {0.25, 0, 0}, {0, 0.25, 0}},
        {{1, 1, 0}, {-1, 1, 0}, {1, 1, 0}, {-1, 1, 0}},
    };
    for (const Case& c : cases) {
        // A new design and attachment for each case, because an attachment keeps the result of its
        // first image load.
        dgn::testing::MemoryDesign d(false);
        const OdDgRasterAttachmentHeaderPtr a = attachmentIn(d, "placed.png");
        a->setOrientation(OdGePoint3d(10, 20, 0), c.u, c.v);
        a->setExtent(100, 50);
        OdGePoint3d o;
        OdGeVector3d u, v;
        a->getPlacement(o, u, v);
        EXPECT_TRUE(u.isEqualTo(c.wantU)) << u.x << "," << u.y;
        EXPECT_TRUE(v.isEqualTo(c.wantV)) << v.x << "," << v.y;
        if (c.u.length() == 0 && c.v.length() == 0) {
            OdGeExtents3d box;
            ASSERT_EQ(a->getGeomExtents(box), eOk);
            EXPECT_EQ(box.minPoint(), OdGePoint3d(10, 20, 0));
            // The far corner is the origin plus the pixel size times the step: 10 + 200 * 0.5 =
            // 110 and 20 + 100 * 0.5 = 70.
            EXPECT_EQ(box.maxPoint(), OdGePoint3d(110, 70, 0));
        }
    }
    // Without an image the extents are the origin.
    dgn::testing::MemoryDesign d(false);
    // With no image there is no pixel size to multiply the steps by, so the box shrinks to a
    // point.
    const OdDgRasterAttachmentHeaderPtr a = attachmentIn(d, "not-there.png");
    a->setOrigin(OdGePoint3d(3, 4, 0));
    OdGeExtents3d box;
    ASSERT_EQ(a->getGeomExtents(box), eOk);
    EXPECT_EQ(box.minPoint(), box.maxPoint());
    EXPECT_EQ(box.minPoint(), OdGePoint3d(3, 4, 0));
}

TEST(RasterImages, NamesAreStrippedAndLoadedOnce) {
    struct Strip {
        const char16_t* name;
        const char16_t* stripped;
    } strips[] = {{u"FILE://a.tif", u"a.tif"}, {u"file://a.tif", u"a.tif"},      {u"FiLe://x/y.png", u"x/y.png"},
                  {u"FILE://", u"FILE://"},    {u"FILE:/a.tif", u"FILE:/a.tif"}, {u"", u""}};
    for (const Strip& s : strips) EXPECT_EQ(RasterImageHolder::stripped(OdString(s.name)), OdString(s.stripped));

    const std::string png = pngOf(4, 3, "found.png");
    dgn::testing::MemoryDesign d(false);
    // The alternate name is taken when the file name finds nothing.
    const OdDgRasterAttachmentHeaderPtr a = attachmentIn(d, "FILE://absent.png");
    // The alternate name goes through the same stripping as the main one. It is searched for
    // because the main name is acceptable but finds no file.
    a->setAlternateFileName(OdString::fromUtf8("file://found.png"));
    ASSERT_FALSE(a->getImage().isNull());
    // This second request is answered with the image already held.
    EXPECT_EQ(a->getImage()->pixelWidth(), 4u);
    EXPECT_EQ(a->imagePath(), png);
    // A failed load is not tried again, also once the file is there.
    const OdDgRasterAttachmentHeaderPtr b = attachmentIn(d, "later.png");
    // Warnings pile up in the shared host, so they are cleared before counting.
    kEnv->host().clearWarnings();
    EXPECT_TRUE(b->getImage().isNull());
    EXPECT_EQ(kEnv->host().warningTexts().size(), 1u);
    pngOf(4, 3, "later.png");
    // The first attempt set loadAttempted, so this call returns the empty image before any search.
    // That is also why the warning count stays at 1, and a drawing that asks repeatedly does not
    // repeat the message.
    EXPECT_TRUE(b->getImage().isNull());
    EXPECT_EQ(kEnv->host().warningTexts().size(), 1u);
}

// A refused name returns from getImage before findFile is called, so the files made here can be
// found by the plain relative names alone.
TEST(RasterImages, OnlyPlainRelativeNamesAreLookedFor) {
    // A found.png in the root and in its folder sub: a refused name never falls back to it.
    const std::string png = pngOf(4, 3, "found.png");
    ASSERT_EQ(std::system(("mkdir -p '" + kEnv->host().root() + "/sub'").c_str()), 0);
    const std::string inSub = pngOf(4, 3, "sub/found.png");
    struct Case {
        std::string name, found, warning;
    } cases[] = {
        {png, "", "an absolute name is not followed"},
        {"FILE://" + png, "", "an absolute name is not followed"},
        {"\\found.png", "", "an absolute name is not followed"},
        {"\\\\host\\share\\found.png", "", "a network (UNC) name is not followed"},
        {"C:\\found.png", "", "a name with a drive is not followed"},
        {"c:found.png", "", "a name with a drive is not followed"},
        {"svn+ssh://h/found.png", "", "a URL is not followed"},
        {"sub/../found.png", "", "a name that climbs out of its folder is not followed"},
        {"sub\\..\\..\\found.png", "", "a name that climbs out of its folder is not followed"},
        {"found.png", png, ""},
        {"sub\\found.png", inSub, ""},
        {"FILE://sub/found.png", inSub, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dgn::testing::MemoryDesign d(false);
        const OdDgRasterAttachmentHeaderPtr a = attachmentIn(d, c.name);
        kEnv->host().clearWarnings();
        EXPECT_EQ(a->getImage().isNull(), c.found.empty());
        // The path is filled in by a successful load, so it stays empty for a refused name.
        EXPECT_EQ(a->imagePath(), c.found);
        const std::vector<std::string> warnings = kEnv->host().warningTexts();
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty());
        } else {
            // This has to stop the test on failure, because the next line reads the first warning.
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        }
    }
}

// The link to a frame is a dependency linkage on the attachment, told apart from other dependency
// linkages by its application id.
TEST(RasterFrameLink, TheLinkIsReplacedAndErasingTheAttachmentErasesItsFrame) {
    dgn::testing::MemoryDesign d(false);
    const OdDgRasterAttachmentHeaderPtr a = attachmentIn(d, "x.png");
    const OdDgElementPtr frame = d.add(OdDgElementPtr(OdDgRasterFrame::createObject().get()));
    const OdDgElementPtr other = d.add(OdDgElementPtr(OdDgRasterFrame::createObject().get()));
    // Another dependency linkage stays where it is.
    OdDgDepLinkageElementIdPtr kept = OdDgDepLinkageElementId::createObject();
    // The id has to differ from kFrameLinkAppId, or this linkage would be taken for the frame
    // link.
    kept->setAppId(77);
    kept->addRoot(0x123456);
    dynamic_cast<CDGElementGeneral*>(a->impl())->addLinkage(dgn::linkageids::kDependency, kept.get());
    a->setRasterFrameId(frame->elementId());
    EXPECT_EQ(a->getRasterFrameId(), frame->elementId());
    EXPECT_TRUE(a->isFramed());
    a->setRasterFrameId(other->elementId());
    EXPECT_EQ(a->getRasterFrameId(), other->elementId());
    OdDgAttributeLinkagePtrArray links;
    a->getLinkagesById(dgn::linkageids::kDependency, links);
    // Two and not three: the second setRasterFrameId replaced the first frame's link. The foreign
    // linkage still comes first.
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(OdDgDependencyLinkage::cast(links[0].get())->getAppId(), 77);
    EXPECT_EQ(OdDgDependencyLinkage::cast(links[1].get())->getAppId(), dgn::raster::kFrameLinkAppId);
    // The frame finds its attachment through its model's index.
    EXPECT_EQ(OdDgRasterFrame::cast(other.get())->getRasterAttachmentId(), a->elementId());
    // A null id removes the link and leaves the foreign linkage in place.
    a->setRasterFrameId(OdDgElementId());
    EXPECT_TRUE(a->getRasterFrameId().isNull());
    a->getLinkagesById(dgn::linkageids::kDependency, links);
    // The count falls from 2 to 1 although the same array is passed again, so the call replaces
    // the contents and does not append.
    EXPECT_EQ(links.size(), 1);

    a->setRasterFrameId(other->elementId());
    // The ids are taken before the erase, so the state of both frames can be asked for afterwards.
    const OdDgElementId otherId = other->elementId(), frameId = frame->elementId();
    ASSERT_EQ(a->erase(), eOk);
    EXPECT_TRUE(otherId.isErased());
    // This frame was linked once and then replaced. Erasing the attachment takes along the frame
    // linked at that moment, not earlier ones.
    EXPECT_FALSE(frameId.isErased());
}

namespace {

// Copies by the string's length, so zero bytes inside the data are kept.
OdBinaryData bytesOf(const std::string& s) {
    OdBinaryData out;
    for (char c : s) out.append(static_cast<OdUInt8>(c));
    return out;
}

// The bytes come in the machine's own order, so the hand-built data has the expected layout on a
// little-endian machine.
std::string u32(OdUInt32 v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string u64(OdUInt64 v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// Builds one clip record by hand. The kind is at byte 16, the 8-byte length at byte 36 and the
// payload at byte 56. The length field holds the payload's size plus 16.
std::string clipRecord(const std::string& payload, OdUInt32 kind = 1) {
    return u32(1) + u32(1) + u32(1) + u32(1) + u32(kind) + u32(1) + std::string(8, '\0') + u32(192) +
           u64(payload.size() + 16) + u32(3) + std::string(8, '\0') + payload;
}

std::string zipped(const std::string& s) {
    // On entry n is the room available, the worst case for this input; compress2 then sets it to
    // the size used, and the resize cuts off the unused tail. Even an empty input gives a few
    // bytes of zlib stream.
    uLongf n = compressBound(s.size());
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), s.size(), 9);
    out.resize(n);
    return out;
}

}  // namespace

TEST(RasterClipXAttribute, EntriesReadWriteAndChange) {
    OdDgRasterClipXAttributePtr x = OdDgRasterClipXAttribute::createObject();
    x->addShapeClip2d({{0, 0}, {10, 0}, {10, 10}}, true);
    x->addShapeClip2d({{1, 1}, {5, 1}, {5, 5}}, false);
    const OdBinaryData written = x->getData();
    OdDgRasterClipXAttributePtr y = OdDgRasterClipXAttribute::createObject();
    y->setData(written);
    ASSERT_EQ(y->getClipCount(), 2u);
    // Ids are handed out in the order of adding, starting at 0.
    EXPECT_EQ(y->getClip(0).id, 0u);
    EXPECT_EQ(y->getClip(1).id, 1u);
    EXPECT_TRUE(y->getClip(0).mask);
    EXPECT_EQ(y->getClip(0).value, 192);
    ASSERT_FALSE(y->getClip(0).boundary.isNull());
    // The triangle comes back with its 3 vertices, without a repeated closing point.
    EXPECT_EQ(OdDgShape2d::cast(y->getClip(0).boundary.get())->getVerticesCount(), 3u);
    // Clip kind 2 for the mask.
    EXPECT_EQ(written[4 + 16], 2);
    // Data read and not changed goes back as it came.
    EXPECT_EQ(dgn::firstDifference(y->getData(), written), -1);
    // The entry is added twice under the same id. The first keeps 7 because it is free; the second
    // would be a duplicate and becomes 8.
    OdDgRasterClipEntry seven = y->getClip(1);
    seven.id = 7;
    y->addClip(seven);
    y->addClip(seven);
    EXPECT_EQ(y->getClip(2).id, 7u);
    EXPECT_EQ(y->getClip(3).id, 8u);
    // Id 0 removes nothing here: the count stays at 4.
    y->removeClip(0);
    EXPECT_EQ(y->getClipCount(), 4u);
    // The argument is an id and not an index, as there are four entries and no index 7.
    y->removeClip(7);
    EXPECT_EQ(y->getClipCount(), 3u);
    // With three entries left, index 3 is one past the end and raises an error.
    EXPECT_EQ(dgn::testing::errorCode([&] { y->getClip(3); }), eInvalidIndex);
    // No entries: the four bytes of a count of 0.
    OdDgRasterClipXAttributePtr empty = OdDgRasterClipXAttribute::createObject();
    // An entry with nothing filled in produces no record.
    empty->addClip(OdDgRasterClipEntry());
    EXPECT_EQ(empty->getData().size(), 4);
}

// Two outcomes are told apart. When the record itself cannot be read, there is no entry; when its
// frame is sound but the payload is not, the entry stays without a boundary. Both add to the
// refused count. The inflate case holds 65 MiB of zeros, packed small, and has to be stopped
// before it is fully unpacked.
TEST(RasterClipXAttribute, HostileCountsAndPayloadsAreRefused) {
    struct Case {
        const char* what;
        std::string data;
        OdUInt32 entries, refused;
    } cases[] = {
        {"a count of 2^32 - 1 with no records", u32(0xFFFFFFFF), 0, 0xFFFFFFFF},
        {"a payload length past the data",
         u32(1) + clipRecord("abc").substr(0, 40) + u64(1u << 30) + std::string(20, '\0'), 0, 1},
        {"a payload that does not inflate", u32(1) + clipRecord("not zlib"), 1, 1},
        {"an inflate bomb stops at the cap", u32(1) + clipRecord(zipped(std::string((65u << 20), '\0'))), 1, 1},
        {"a payload shorter than a record", u32(2) + clipRecord(zipped("short")) + clipRecord(zipped("")), 2, 2},
        {"less than a count", "ab", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgRasterClipXAttributePtr x = OdDgRasterClipXAttribute::createObject();
        x->setData(bytesOf(c.data));
        // A count of 2^32 - 1 must not drive an allocation or a loop of that length; the records
        // claimed but absent are all reported as refused.
        EXPECT_EQ(x->getClipCount(), c.entries);
        EXPECT_EQ(x->refusedRecords(), c.refused);
        for (OdUInt32 i = 0; i < x->getClipCount(); ++i) EXPECT_TRUE(x->getClip(i).boundary.isNull());
        // Kept as read.
        EXPECT_EQ(dgn::firstDifference(x->getData(), bytesOf(c.data)), -1);
    }
}

// The matrix scales X by 2 and Y by 3 and moves X by 5. Each expected value holds the change a
// single time.
TEST(RasterPlacement, TransformsAndScalingMoveThePlacementOnce) {
    dgn::testing::MemoryDesign d(false);
    const OdDgRasterAttachmentHeaderPtr a = attachmentIn(d, "x.png");
    a->setOrientation(OdGePoint3d(1, 2, 0), OdGeVector3d(0.5, 0, 0), OdGeVector3d(0, 0.5, 0));
    a->setExtent(10, 20);
    a->addClip({{0, 0}, {4, 0}, {4, 4}}, false);
    OdGeMatrix3d m;
    m[0][0] = 2;
    m[1][1] = 3;
    m[0][3] = 5;
    ASSERT_EQ(a->transformBy(m), eOk);
    // The origin takes both scale and shift: 1 * 2 + 5 = 7 and 2 * 3 = 6.
    EXPECT_EQ(a->getOrigin(), OdGePoint3d(7, 6, 0));
    // The extent by the smaller of the X and Y column lengths.
    EXPECT_EQ(a->getExtentX(), 20.0);
    // The factor is 2, the smaller of 2 and 3, for both directions: 10 becomes 20, and 20 becomes
    // 40, not 60.
    EXPECT_EQ(a->getExtentY(), 40.0);
    // The steps are directions, so the shift by 5 does not touch them: 0.5 * 2 = 1 for U and 0.5 *
    // 3 = 1.5 for V.
    EXPECT_EQ(a->getUVector(), OdGeVector3d(1, 0, 0));
    EXPECT_EQ(a->getVVector(), OdGeVector3d(0, 1.5, 0));
    // Clip points are pixels: they do not move.
    EXPECT_EQ(a->getClipBoundary(0)[1], OdGePoint2d(4, 0));
    // Unequal scales along the axes do not count as a rotation. The quarter turn set next, with U
    // along Y and V along negative X, does.
    EXPECT_FALSE(a->getRotated());
    a->setOrientation(OdGePoint3d(), OdGeVector3d(0, 1, 0), OdGeVector3d(-1, 0, 0));
    EXPECT_TRUE(a->getRotated());
}
