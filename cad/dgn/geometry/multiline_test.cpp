// Multilines: the record read back byte for byte (breaks, caps, 255 points, kept fields),
// hostile records, the public accessors' limits, transforms, line style modifications, profile
// lines and band outlines against shapely, drawing (goldens), explode against drawing, and the
// multiline style records.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "elements/symbology_references_testing.h"
#include "geometry/arcs.h"
#include "geometry/multiline.h"
#include "linkages/point_style_linkages.h"
#include "module/classes.h"
#include "module/element_records.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using namespace dgn::mline;
using dgn::testing::errorCode;

OdStaticRxObject<OdDgHostAppServices> gServices;

struct Design {
    OdDgDatabasePtr db;
    OdDgModelPtr model;
    Design() {
        db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        db->initialize();
        model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
    }
    OdDgMultilinePtr add(OdDgMultilinePtr e, OdUInt32 color = 3) {
        e->setColorIndex(color);
        e->setLineWeight(1);
        model->addElement(e.get());
        return e;
    }
};

MultilineProfile profile(double offset, OdUInt32 color = 0) {
    MultilineProfile p;
    p.offset = offset;
    if (color) p.symbology.color = color, p.symbology.flags |= kUseColor;
    return p;
}

// A multiline through the points with profiles at the offsets.
OdDgMultilinePtr multiline(const std::vector<OdGePoint3d>& points, const std::vector<double>& offsets,
                           bool threeD = false) {
    OdDgMultilinePtr m = OdDgMultiline::createObject();
    m->data()->set3d(threeD);
    m->data()->header().deferred3d = false;
    for (double d : offsets) m->addProfile(profile(d));
    for (const OdGePoint3d& p : points) {
        MultilinePoint v;
        v.point = p;
        m->addPoint(v);
    }
    return m;
}

MultilineSymbology capWith(OdUInt32 flags, OdUInt32 color = 0) {
    MultilineSymbology s;
    s.flags = flags;
    s.color = color;
    return s;
}

std::string drawn(Design& d, const std::vector<const OdGiDrawable*>& drawables, bool fillView = false) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    if (fillView) {
        OdDgViewPtr view = OdDgView::createObject();
        view->setViewFlagBit16(true);
        context.setView(view.get());
    }
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    for (const OdGiDrawable* e : drawables) recorder.drawCatching(e);
    context.setDatabase(nullptr);
    return recorder.log().toText();
}

OdDgElementPtr reread(const OdDgElement* e) {
    const OdBinaryData record = dgn::writeElementRecord(e);
    return dgn::loadElementRecord(record.getPtr(), record.size());
}

std::vector<OdUInt8> bytes(const OdBinaryData& b) { return std::vector<OdUInt8>(b.getPtr(), b.getPtr() + b.size()); }

// Where the multiline's own data starts in its record: the header and the display record.
constexpr std::size_t kData = 36 + 72;

// A multiline with everything a record carries: caps, a closed flag, justification, breaks,
// kept fields.
OdDgMultilinePtr rich() {
    OdDgMultilinePtr m = multiline({{0, 0, 0}, {10, 0, 0}, {10, 8, 0}, {0, 8, 0}}, {-1, 0.5, 2}, true);
    m->setStartCap(capWith(kCapLine | kCapOuterArc | kUseColor, 4));
    m->setEndCap(capWith(kCapInnerArcs | kCapColorFromProfiles));
    m->setMiddleCap(capWith(kCapLine | kFlag31));
    m->setStartCapAngle(1.0);
    m->setEndCapAngle(2.0);
    m->setStyleHandle(0x1234);
    m->setJustification(1);
    m->setOffsetJustified(true);
    EMultiLine& e = *m->data();
    e.keptA = 7, e.keptC = 9, e.keptD[1] = 5, e.keptE = 0.25, e.keptF = -3.5, e.keptG[2] = 11;
    e.profiles[1].kept = 0xABCD;
    for (int i = 0; i < 3; ++i) {
        EMultiLineBreak b;
        b.mask = 1u << i, b.flags = i == 1 ? kBreakToSegmentEnd : 0, b.offset = 1 + i, b.length = 0.5, b.extra = 9;
        e.points[1].addBreak(b);
        e.points[3].addBreak(b);
    }
    e.points[2].kept2 = 77;
    return m;
}

}  // namespace

// ---- the record ----

TEST(MultilineRecord, RoundTripsByteForByte) {
    struct Case {
        const char* what;
        OdDgMultilinePtr element;
    } cases[] = {{"breaks, caps and kept fields", rich()}, {"new and empty", OdDgMultiline::createObject()}};
    std::vector<OdGePoint3d> many;
    for (int i = 0; i < 255; ++i) many.emplace_back(i, (i % 3) * 0.5, 0);
    cases[1].element = multiline(many, {0, 1});
    for (const Case& c : cases) {
        const OdBinaryData first = dgn::writeElementRecord(c.element.get());
        const OdDgElementPtr back = dgn::loadElementRecord(first.getPtr(), first.size());
        ASSERT_TRUE(OdDgMultiline::cast(back.get())) << c.what;
        EXPECT_EQ(bytes(dgn::writeElementRecord(back.get())), bytes(first)) << c.what;
    }
    // The fields come back where they were: point count, byte B written as 3, breaks per point.
    const OdBinaryData record = dgn::writeElementRecord(cases[0].element.get());
    const OdUInt8* d = record.getPtr() + kData;
    EXPECT_EQ(d[20] | d[21] << 8, 4);
    EXPECT_EQ(d[22], 3);
    EXPECT_EQ(d[23], 3);
    EXPECT_EQ(d[25], 6);
    OdDgMultilinePtr back = OdDgMultiline::cast(reread(cases[0].element.get()));
    MultilinePoint p;
    back->getPoint(3, p);
    ASSERT_EQ(p.breaks.size(), 3u);
    EXPECT_EQ(p.breaks[1].flags, kBreakToSegmentEnd);
    EXPECT_EQ(p.breaks[2].mask, 4u);
    EXPECT_EQ(back->data()->points[3].firstBreak, 3);
    EXPECT_EQ(back->data()->profiles[1].kept, 0xABCDu);
    EXPECT_EQ(back->data()->points[1].breaks[0].extra, 9);
    MultilineSymbology cap;
    back->getEndCap(cap);
    EXPECT_EQ(cap.flags, kCapInnerArcs | kCapColorFromProfiles);
}

// 300 breaks: every point keeps its own, only the total count byte wraps (300 mod 256).
TEST(MultilineRecord, ThreeHundredBreaksSurvive) {
    OdDgMultilinePtr m = multiline({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}}, {0, 1});
    for (int i = 0; i < 300; ++i) {
        EMultiLineBreak b;
        b.mask = 1, b.offset = i * 0.1, b.length = 0.01;
        m->data()->points[i % 2].addBreak(b);
    }
    const OdBinaryData record = dgn::writeElementRecord(m.get());
    EXPECT_EQ(record.getPtr()[kData + 25], 44);
    OdDgMultilinePtr back = OdDgMultiline::cast(reread(m.get()));
    EXPECT_EQ(back->data()->points[0].breaks.size(), 150u);
    EXPECT_EQ(back->data()->points[1].breaks.size(), 150u);
    EXPECT_EQ(back->data()->points[1].breaks[149].offset, 299 * 0.1);
}

// Counts past what the record holds are bounded with a warning; breaks that do not fit leave
// none at all; a 2D multiline reads z as 0.
TEST(MultilineRecord, HostileCounts) {
    const OdDgMultilinePtr m = rich();
    m->data()->set3d(false);
    m->data()->points[2].z = 5;
    const OdBinaryData good = dgn::writeElementRecord(m.get());
    constexpr std::size_t kAny = ~std::size_t(0);
    struct Case {
        const char* what;
        std::size_t at;
        std::vector<OdUInt8> value;
        std::size_t points, profiles, breaks;
    } cases[] = {
        // The points run on into the breaks' bytes: as many whole points as the record holds.
        {"points past the record", kData + 20, {0xFF, 0xFF}, 8, 3, kAny},
        {"profiles past the record", kData + 23, {0xFF}, 0, 15, 0},
        {"a break count past the breaks", kData + 152 + 3 * 32 + 3 * 40 + 30, {0xFF, 0x00}, 4, 3, 0},
        {"as written", kData, {}, 4, 3, 6},
    };
    for (const Case& c : cases) {
        std::vector<OdUInt8> record = bytes(good);
        std::copy(c.value.begin(), c.value.end(), record.begin() + long(c.at));
        OdDgMultilinePtr back;
        kEnv->host().clearWarnings();
        ASSERT_NO_THROW(back = OdDgMultiline::cast(dgn::loadElementRecord(record.data(), record.size()))) << c.what;
        ASSERT_TRUE(back) << c.what;
        std::size_t breaks = 0;
        for (const EMultiLinePoint& p : back->data()->points) {
            breaks += p.breaks.size();
            EXPECT_EQ(p.z, 0) << c.what;
        }
        EXPECT_EQ(back->getPointCount(), c.points) << c.what;
        EXPECT_LE(back->getProfileCount(), c.profiles) << c.what;
        if (c.breaks != kAny) {
            EXPECT_EQ(breaks, c.breaks) << c.what;
        }
        EXPECT_EQ(!kEnv->host().warningTexts().empty(), c.value.size() > 0) << c.what;
        // Whatever was read draws and explodes without a fault.
        Design d;
        d.add(back);
        (void)drawn(d, {back.get()});
        OdRxObjectPtrArray parts;
        (void)back->explodeToElements(parts);
    }
}

// ---- the public accessors ----

TEST(MultilineAccess, LimitsAndValues) {
    OdDgMultilinePtr m = OdDgMultiline::createObject();
    for (int i = 0; i < 15; ++i) m->addProfile(profile(i));
    EXPECT_EQ(errorCode([&] { m->addProfile(profile(16)); }), eInvalidInput);
    EXPECT_EQ(m->getProfileCount(), 15u);
    MultilineProfile p;
    EXPECT_EQ(errorCode([&] { m->getProfile(15, p); }), eInvalidInput);
    MultilinePoint v;
    EXPECT_EQ(errorCode([&] { m->getPoint(0, v); }), eInvalidIndex);
    for (int i = 0; i < 255; ++i) v.point.x = i, m->addPoint(v);
    EXPECT_EQ(errorCode([&] { m->addPoint(v); }), eInvalidIndex);
    EXPECT_EQ(m->getPointCount(), 255u);
    // A profile keeps no cap bits; a cap keeps its ten named bits only.
    MultilineProfile withCap = profile(1, 5);
    withCap.symbology.flags |= kCapLine | 0x1;
    m->removeAllProfiles();
    m->addProfile(withCap);
    m->getProfile(0, p);
    EXPECT_EQ(p.symbology.flags, kUseColor);
    m->setStartCap(capWith(kCapBits | 0x7));
    MultilineSymbology cap;
    m->getStartCap(cap);
    EXPECT_EQ(cap.flags, kCapBits);
    // Cap angles fold by whole turns into [-2π, 2π].
    const double turn = 2 * std::acos(-1.0);
    struct Angle {
        double in, out;
    } angles[] = {{7.0, 7.0 - turn}, {-turn, -turn}, {20.0, 20.0 - 3 * turn}, {-7.0, -7.0 + turn}, {0.5, 0.5}};
    for (const Angle& a : angles) {
        m->setStartCapAngle(a.in);
        EXPECT_NEAR(m->getStartCapAngle(), a.out, 1e-12) << a.in;
    }
    EMultiLineBreak b;
    b.setLineBroken(3, true);
    b.setLineBroken(5, true);
    b.setLineBroken(3, false);
    b.setLineBroken(32, true);
    EXPECT_EQ(b.mask, 1u << 5);
    EXPECT_FALSE(b.isLineBroken(32));
}

// Scaling doubles offsets, coordinates and breaks; a mirror keeps each profile on its side.
TEST(MultilineAccess, ScaleAndTransform) {
    OdDgMultilinePtr m = multiline({{0, 0, 0}, {10, 0, 0}}, {0, 1}, true);
    EMultiLineBreak b;
    b.offset = 2, b.length = 1;
    m->data()->points[0].addBreak(b);
    m->data()->scaleBy(2);
    EXPECT_EQ(m->data()->profiles[1].offset, 2);
    EXPECT_EQ(m->data()->points[1].x, 20);
    EXPECT_EQ(m->data()->points[0].breaks[0].offset, 4);
    EXPECT_EQ(m->data()->points[0].breaks[0].length, 2);

    struct Case {
        const char* what;
        OdGeMatrix3d xform;
    } cases[3];
    cases[0] = {"rotation", OdGeMatrix3d().setToRotation(0.7, OdGeVector3d::kZAxis)};
    OdGeMatrix3d mirror;
    mirror[0][0] = -1;
    cases[1] = {"mirror in x", mirror};
    OdGeMatrix3d flip;
    flip[2][2] = -1;
    cases[2] = {"mirror in z", flip};
    for (const Case& c : cases) {
        OdDgMultilinePtr e = multiline({{0, 0, 0}, {10, 0, 0}}, {0, 1}, true);
        Design d;
        d.add(e);
        OdGePoint3dArray before, after;
        dgn::buildMultilineBandOutline(before, e.get(), 1e-10, 0, 1);
        ASSERT_EQ(e->transformBy(c.xform), eOk);
        dgn::buildMultilineBandOutline(after, e.get(), 1e-10, 0, 1);
        ASSERT_EQ(before.size(), after.size()) << c.what;
        // The outline's points are the transformed ones: the band lies where it was taken.
        for (int i = 0; i < before.size(); ++i) {
            OdGePoint3d p = before[i];
            p.transformBy(c.xform);
            EXPECT_LT(p.distanceTo(after[i]), 1e-9) << c.what << " point " << i;
        }
    }
}

// What a copy into another design hands over and translates: the element's own level and line
// style, the style handle, and of each cap and profile the line style only where it uses its own
// and the level always; colours only where a cap or profile uses its own.
TEST(MultilineCopy, ReferencesCollectedAndTranslated) {
    Design d;
    OdDgMultilinePtr m = d.add(multiline({{0, 0, 0}, {10, 0, 0}}, {0, 1}, true), 5);
    EMultiLine& e = *m->data();
    e.setLineStyle(12);
    e.styleHandle = 0x500;
    e.caps[0].setBit(kUseStyle, 1), e.caps[0].setStyle(20), e.caps[0].setLevel(3);
    e.caps[1].setStyle(21);  // not its own: neither handed over nor translated
    e.caps[2].setBit(kUseColor, 1), e.caps[2].setColor(7);
    e.profiles[1].setBit(kUseStyle, 1), e.profiles[1].setStyle(2);  // built in
    e.profiles[1].setLevel(4);
    const OdUInt32 own = e.getElementHeader().level;
    dgn::testing::RecordingCollector c;
    e.collectSymbologyReferences(c);
    EXPECT_EQ(c.seen, (std::vector<std::string>{"level " + std::to_string(own), "linestyle 12", "handle 1280",
                                                "linestyle 20", "level 3", "level 4"}));

    dgn::testing::OffsetMap map;
    map.handles[0x500] = 0x900;
    map.levelOffset = 100, map.lineStyleOffset = 1000;
    e.translateSymbologyIds(map);
    EXPECT_EQ(e.getElementHeader().level, own + 100);
    EXPECT_EQ(e.lineStyle(), 1012);
    EXPECT_EQ(e.colorIndex(), 15u);
    EXPECT_EQ(e.styleHandle, 0x900u);
    EXPECT_EQ(e.caps[0].getStyle(), 1020);
    EXPECT_EQ(e.caps[0].getLevel(), 103u);
    EXPECT_EQ(e.caps[1].getStyle(), 21);
    EXPECT_EQ(e.caps[2].getColor(), 17u);
    EXPECT_EQ(e.caps[0].getColor(), 0u);
    EXPECT_EQ(e.profiles[1].getStyle(), 1002);
    EXPECT_EQ(e.profiles[1].getLevel(), 104u);

    // A style: the caps' and profiles' own line styles; the copy clears its second record word.
    OdDgMultilineStyleTableRecordPtr r = OdDgMultilineStyleTableRecord::createObject();
    auto* s = static_cast<CDGMultiLineStyle*>(r->impl());
    OdInt32 index = 0;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(s->addProfile(&index), eOk);
    s->capSymbologies[1].flags = kUseStyle, s->capSymbologies[1].style = 30;
    s->profiles[0].symbology.style = 31;  // not its own
    s->profiles[1].symbology.flags = kUseStyle | kUseColor, s->profiles[1].symbology.style = 32;
    s->profiles[1].symbology.color = 2;
    s->recordWord2 = 99;
    dgn::testing::RecordingCollector styles;
    s->collectSymbologyReferences(styles);
    EXPECT_EQ(styles.seen, (std::vector<std::string>{"linestyle 30", "linestyle 32"}));
    s->translateSymbologyIds(map);
    EXPECT_EQ(s->recordWord2, 0);
    EXPECT_EQ(s->capSymbologies[1].style, 1030);
    EXPECT_EQ(s->profiles[0].symbology.style, 31);
    EXPECT_EQ(s->profiles[1].symbology.style, 1032);
    EXPECT_EQ(s->profiles[1].symbology.color, 12u);
}

// The 2D copy keeps points, profiles and breaks with z dropped; the 3D copy of it is 3D again.
TEST(MultilineAccess, CopiesIn2dAnd3d) {
    OdDgMultilinePtr m = rich();
    for (EMultiLinePoint& p : m->data()->points) p.z = 5;
    OdDgMultilinePtr flat = OdDgMultiline::cast(m->convertTo2d());
    ASSERT_TRUE(flat);
    EXPECT_FALSE(flat->data()->is3d());
    ASSERT_EQ(flat->getPointCount(), 4u);
    EXPECT_EQ(flat->getProfileCount(), 3u);
    for (const EMultiLinePoint& p : flat->data()->points) EXPECT_EQ(p.z, 0);
    EXPECT_EQ(flat->data()->points[3].breaks.size(), 3u);
    EXPECT_EQ(flat->data()->points[1].x, 10);
    OdDgMultilinePtr up = OdDgMultiline::cast(flat->convertTo3d());
    EXPECT_TRUE(up->data()->is3d());
    EXPECT_EQ(up->getPointCount(), 4u);
    EXPECT_EQ(OdDgMultiline::cast(up->convertTo3d()).get(), up.get());
}

// ---- line style modifications ----

TEST(MultilineModifications, TableFromLinkages) {
    auto linkage = [](OdInt32 mode, std::vector<OdUInt32> lines, double scale, double width, bool flagged = true) {
        OdSmartPtr<OdDgLineStyleModificationLinkage> l = OdDgLineStyleModificationLinkage::createObject();
        if (scale != 1) l->setFactorBit0(scale);
        if (width) l->setValueBit3(width);
        l->setSelectionFlag(flagged);
        l->setSelectionMode(mode);
        l->setSelectionIndices(lines);
        return OdDgAttributeLinkagePtr(l.get());
    };
    struct Case {
        const char* what;
        OdDgAttributeLinkagePtrArray linkages;
        std::vector<std::pair<int, double>> scales;
        double width2;
    } cases[] = {
        {"end cap", {linkage(2, {}, 0.5, 0)}, {{33, 0.5}, {32, 1}, {0, 1}}, 0},
        {"profile lines 0 and 2", {linkage(0, {0, 2}, 3, 0.25)}, {{0, 3}, {1, 1}, {2, 3}}, 0.25},
        {"no multiline flag", {linkage(0, {0}, 3, 0, false)}, {{0, 1}}, 0},
        {"line 35 and above name no line", {linkage(0, {35, 40, 1000, 1}, 2, 0)}, {{1, 2}, {34, 1}}, 0},
        {"a later linkage wins", {linkage(3, {}, 2, 0), linkage(3, {}, 4, 0)}, {{34, 4}}, 0},
    };
    for (const Case& c : cases) {
        LineModificationTable t;
        t.read(c.linkages);
        for (auto [i, s] : c.scales) EXPECT_EQ(t.scale[i], s) << c.what << " line " << i;
        EXPECT_EQ(t.width[2], c.width2) << c.what;
        EXPECT_EQ(t.profileScale(40), 1.0);
        // Nothing lands past the scales (the widths follow them in memory): width 0 as given.
        EXPECT_EQ(t.width[0], c.width2) << c.what;
    }
}

// A scale set on the element goes out as a linkage and comes back as the table; explode hands
// a scale other than 1 on only to styles past 7.
TEST(MultilineModifications, WrittenReadAndExploded) {
    Design d;
    OdDgMultilinePtr m = d.add(multiline({{0, 0, 0}, {10, 0, 0}}, {0, 1}));
    m->setLineStyleEntryId(9);
    m->setLineStyleScale(1, 2.0);
    m->setLineStyleScale(33, 0.5);
    OdDgMultilinePtr back = OdDgMultiline::cast(reread(m.get()));
    ASSERT_TRUE(back->data()->modifications);
    EXPECT_EQ(back->data()->modifications->scale[1], 2.0);
    EXPECT_EQ(back->data()->modifications->scale[33], 0.5);
    EXPECT_EQ(back->data()->modifications->scale[0], 1.0);
    for (OdInt32 style : {9, 3}) {
        m->setLineStyleEntryId(style);
        OdRxObjectPtrArray parts;
        ASSERT_EQ(m->explodeToElements(parts), eOk);
        ASSERT_EQ(parts.size(), 2);
        OdDgAttributeLinkagePtrArray found;
        OdDgElement::cast(parts[1].get())->getLinkagesById(dgn::linkageids::kLineStyleMod, found);
        EXPECT_EQ(found.size(), style > 7 ? 1 : 0) << style;
        // Profile 0 keeps scale 1: no linkage whatever its style.
        OdDgElement::cast(parts[0].get())->getLinkagesById(dgn::linkageids::kLineStyleMod, found);
        EXPECT_EQ(found.size(), 0) << style;
    }
}

// ---- geometry against shapely ----

namespace {

std::string pointList(const OdGePoint3dArray& points) {
    std::ostringstream out;
    out.precision(17);
    for (const OdGePoint3d& p : points) out << ' ' << p.x << ' ' << p.y;
    return out.str();
}

}  // namespace

TEST(MultilineGeometry, ProfilesAndOutlineAgainstShapely) {
    const std::vector<OdGePoint3d> path = {{0, 0, 0}, {10, 0, 0}, {14, 5, 0}, {9, 11, 0}, {3, 9, 0}};
    const std::vector<double> offsets = {-1.5, -0.5, 0.75, 1.5};
    OdDgMultilinePtr m = multiline(path, offsets);
    OdRxObjectPtrArray parts;
    ASSERT_EQ(m->explodeToElements(parts), eOk);
    ASSERT_EQ(parts.size(), 4);
    std::ostringstream file;
    file.precision(17);
    file << "path";
    for (const OdGePoint3d& p : path) file << ' ' << p.x << ' ' << p.y;
    file << '\n';
    for (int k = 0; k < 4; ++k) {
        OdDgLineString2dPtr s = OdDgLineString2d::cast(parts[k].get());
        ASSERT_TRUE(s);
        OdGePoint3dArray pts;
        for (OdUInt32 i = 0; i < s->getVerticesCount(); ++i)
            pts.append(OdGePoint3d(s->getVertexAt(i).x, s->getVertexAt(i).y, 0));
        file << "profile " << offsets[std::size_t(k)] << pointList(pts) << '\n';
    }
    OdDgMultilinePtr band = multiline(path, {-1.25, 0.3, 1.25});
    OdGePoint3dArray outline;
    dgn::buildMultilineBandOutline(outline, band.get(), 1e-10, 0, 0);
    file << "outline 1.25" << pointList(outline) << '\n';
    const std::string name = ::testing::TempDir() + "multiline_shapely.txt";
    std::ofstream(name) << file.str();
    EXPECT_EQ(std::system(("/usr/bin/python3 '" DGN_GEOMETRY_DIR "/multiline_check.py' '" + name + "'").c_str()), 0);
}

TEST(MultilineGeometry, BandOutlineCases) {
    struct Case {
        const char* what;
        std::vector<OdGePoint3d> points;
        std::vector<double> offsets;
        bool closed;
        OdUInt32 a, b;
        std::vector<OdGePoint3d> expected;
        OdUInt8 justification = 0;  // 0: not justified
    } cases[] = {
        {"straight",
         {{0, 0, 0}, {10, 0, 0}},
         {0, 2},
         false,
         0,
         0,
         {{0, 0, 0}, {10, 0, 0}, {10, 2, 0}, {0, 2, 0}, {0, 0, 0}}},
        {"doubled vertex",
         {{0, 0, 0}, {0, 0, 0}, {10, 0, 0}},
         {0, 2},
         false,
         1,
         1,
         {{0, 0, 0}, {10, 0, 0}, {10, 2, 0}, {0, 2, 0}, {0, 0, 0}}},
        // Centred: the band from -1 to 1 about the work line.
        {"justified to the centre",
         {{0, 0, 0}, {10, 0, 0}},
         {0, 2},
         false,
         0,
         0,
         {{0, -1, 0}, {10, -1, 0}, {10, 1, 0}, {0, 1, 0}, {0, -1, 0}},
         1},
        {"profile past the count", {{0, 0, 0}, {10, 0, 0}}, {0, 1, 2}, false, 0, 5, {}},
        {"band of no width", {{0, 0, 0}, {10, 0, 0}}, {1, 1}, false, 0, 0, {}},
        {"one vertex kept", {{0, 0, 0}, {1e-12, 0, 0}}, {0, 1}, false, 0, 0, {}},
        {"closed square",
         {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
         {0, 1},
         true,
         0,
         0,
         {{10, 0, 0},
          {10, 10, 0},
          {0, 10, 0},
          {0, 0, 0},
          {10, 0, 0},
          {9, 1, 0},
          {1, 1, 0},
          {1, 9, 0},
          {9, 9, 0},
          {9, 1, 0},
          {10, 0, 0}}},
    };
    for (const Case& c : cases) {
        OdDgMultilinePtr m = multiline(c.points, c.offsets);
        m->setClosed(c.closed);
        m->setOffsetJustified(c.justification != 0);
        m->setJustification(c.justification);
        OdGePoint3dArray out;
        dgn::buildMultilineBandOutline(out, m.get(), 1e-10, c.a, c.b);
        ASSERT_EQ(std::size_t(out.size()), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_LT(out[int(i)].distanceTo(c.expected[i]), 1e-12) << c.what << " point " << i;
    }
    OdDgMultilinePtr m = multiline({{0, 0, 0}, {10, 0, 0}}, {0, 1});
    m->setZAxis(OdGeVector3d(0, 0, 0));
    OdGePoint3dArray out;
    dgn::buildMultilineBandOutline(out, m.get(), 1e-10, 0, 0);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(errorCode([&] { dgn::buildMultilineBandOutline(out, OdDgLine3d::createObject().get(), 1e-10, 0, 0); }),
              eNotThatKindOfClass);
}

// Joint vectors, profile order and justification, cap shifts, break stretches.
TEST(MultilineGeometry, JointsJustificationCapsAndBreaks) {
    const OdGeVector3d z(0, 0, 1);
    EXPECT_LT((jointVector({0, 0, 0}, {10, 0, 0}, {10, 10, 0}, z) - OdGeVector3d(-1, 1, 0)).length(), 1e-12);
    EXPECT_NEAR(jointVector({0, 0, 0}, {10, 0, 0}, {0, 0, 0}, z).length(), 100, 1e-9);
    struct Just {
        OdUInt8 justification;
        std::vector<double> expected;
    } justs[] = {{1, {-2, -1, 2}}, {2, {-4, -3, 0}}, {3, {0, 1, 4}}, {7, {-1, 0, 3}}};
    for (const Just& j : justs) {
        OdDgMultilinePtr m = multiline({{0, 0, 0}, {10, 0, 0}}, {-1, 0, 3});
        m->setOffsetJustified(true);
        m->setJustification(j.justification);
        std::vector<double> offsets;
        std::vector<int> order;
        offsetsAndOrder(*m->data(), offsets, order);
        EXPECT_EQ(offsets, j.expected) << int(j.justification);
    }
    std::vector<double> offsets;
    std::vector<int> order;
    offsetsAndOrder(*multiline({{0, 0, 0}, {1, 0, 0}}, {0.5, -0.5, 0.5})->data(), offsets, order);
    EXPECT_EQ(order, (std::vector<int>{1, 0, 2}));

    // Profile 0 (offset 0) on a 10-unit segment with a break from 1 to 3; the break flags steer
    // its ends. Profile 1 is not in the mask. A break longer than its segment hides to the end.
    struct Break {
        const char* what;
        OdUInt32 flags;
        double offset, length;
        std::vector<double> stretches;
    } breaks[] = {
        {"middle", 0, 1, 2, {0, 1, 3, 10}},
        {"to the segment end", kBreakToSegmentEnd, 1, 2, {0, 1}},
        {"from the segment start", kBreakFromSegmentStart, 1, 2, {0, 0, 3, 10}},
        {"longer than the segment", 0, 4, 50, {0, 4}},
    };
    for (const Break& b : breaks) {
        OdDgMultilinePtr m = multiline({{0, 0, 0}, {10, 0, 0}}, {0, 1});
        EMultiLineBreak e;
        e.mask = 1, e.flags = b.flags, e.offset = b.offset, e.length = b.length;
        m->data()->points[0].addBreak(e);
        OdRxObjectPtrArray parts;
        ASSERT_EQ(m->explodeToElements(parts), eOk) << b.what;
        std::vector<double> got;
        int profile1 = 0;
        for (const OdRxObjectPtr& p : parts) {
            OdDgLine2dPtr l = OdDgLine2d::cast(p.get());
            ASSERT_TRUE(l) << b.what;
            if (l->getStartPoint().y != 0) {
                ++profile1;
                continue;
            }
            got.push_back(l->getStartPoint().x);
            got.push_back(l->getEndPoint().x);
        }
        EXPECT_EQ(got, b.stretches) << b.what;
        EXPECT_EQ(profile1, 1) << b.what;
    }
    // A start cap at 45° shifts each profile point along the line by its offset.
    OdDgMultilinePtr m = multiline({{0, 0, 0}, {10, 0, 0}}, {-1, 1});
    m->setStartCapAngle(std::atan(1.0));
    OdRxObjectPtrArray parts;
    ASSERT_EQ(m->explodeToElements(parts), eOk);
    EXPECT_NEAR(OdDgLine2d::cast(parts[0].get())->getStartPoint().x, -1, 1e-12);
    EXPECT_NEAR(OdDgLine2d::cast(parts[1].get())->getStartPoint().x, 1, 1e-12);
}

// ---- drawing ----

namespace {

// Walls of every kind the drawing knows, in one design.
struct Walls {
    Design d;
    OdDgMultilinePtr plain, caps, joints, closed, filled, breaks, thick;
    Walls() {
        plain = d.add(multiline({{0, 0, 0}, {10, 0, 0}}, {-1, 0, 1}));
        plain->data()->profiles[0].words[0] |= kUseColor, plain->data()->profiles[0].setColor(1);
        plain->data()->profiles[2].words[0] |= kUseWeight, plain->data()->profiles[2].setWeight(4);
        caps = d.add(multiline({{0, 5, 0}, {10, 5, 0}}, {-1, -0.5, 0.5, 1}));
        caps->setStartCap(capWith(kCapLine | kUseColor, 2));
        caps->setEndCap(capWith(kCapOuterArc | kCapInnerArcs | kCapColorFromProfiles));
        caps->data()->profiles[0].words[0] |= kUseColor, caps->data()->profiles[0].setColor(5);
        caps->setEndCapAngle(1.2);
        joints = d.add(multiline({{0, 10, 0}, {8, 10, 0}, {8, 16, 0}, {14, 18, 0}}, {0, 0.6}));
        joints->setMiddleCap(capWith(kCapLine | kCapColorFromProfiles));
        joints->setStartCap(capWith(kCapOuterArc));
        closed = d.add(multiline({{20, 0, 0}, {30, 0, 0}, {30, 8, 0}, {20, 8, 0}, {20, 0, 0}}, {0, 0.5}));
        closed->setClosed(true);
        closed->setMiddleCap(capWith(kCapLine));
        // A break on the first vertex hides its stretch of the segment leaving it.
        EMultiLineBreak door;
        door.mask = 0b11, door.offset = 2, door.length = 1;
        closed->data()->points[0].addBreak(door);
        filled = d.add(multiline({{20, 12, 0}, {30, 12, 0}, {34, 16, 0}}, {-0.5, 0.5}));
        filled->setStartCap(capWith(kCapLine));
        filled->setEndCap(capWith(kCapLine));
        filled->setMiddleCap(capWith(kCapLine));
        breaks = d.add(multiline({{0, 22, 0}, {12, 22, 0}, {12, 28, 0}}, {-0.5, 0, 0.5}));
        EMultiLineBreak b;
        b.mask = 0b101, b.offset = 3, b.length = 2;
        breaks->data()->points[0].addBreak(b);
        b.mask = 0b010, b.offset = 1, b.length = 0, b.flags = kBreakToSegmentEnd;
        breaks->data()->points[1].addBreak(b);
        thick = d.add(multiline({{20, 22, 0}, {30, 22, 0}, {30, 28, 0}}, {0, 1}));
        thick->setThickness(2);
    }
};

}  // namespace

TEST(MultilineGolden, WallsOfEveryKind) {
    Walls w;
    CADKIT_EXPECT_GOLDEN(drawn(w.d, {w.plain.get(), w.caps.get()}), "multiline_profiles_caps.gilog");
    CADKIT_EXPECT_GOLDEN(drawn(w.d, {w.joints.get(), w.closed.get()}), "multiline_joints_closed.gilog");
    CADKIT_EXPECT_GOLDEN(drawn(w.d, {w.breaks.get(), w.thick.get()}), "multiline_breaks_thick.gilog");
    // A fill colour linkage asks for the fill: a polygon a segment under its lines, caps after.
    OdDgFillColorLinkagePtr fill = OdDgFillColorLinkage::create();
    fill->setFillColor(6);
    w.filled->addLinkage(dgn::linkageids::kFill, fill.get());
    CADKIT_EXPECT_GOLDEN(drawn(w.d, {w.filled.get()}, true), "multiline_fill.gilog");
    // Drawn twice, the same: the cap shift works on copies.
    EXPECT_EQ(drawn(w.d, {w.caps.get()}), drawn(w.d, {w.caps.get()}));
}

// ---- explode equals drawing ----

namespace {

// A point in the canonical form of the lines and arcs below.
std::string rounded(const OdGePoint3d& p) {
    char s[100];
    std::snprintf(s, sizeof s, "(%.6f,%.6f,%.6f)", p.x + 0.0, p.y + 0.0, p.z + 0.0);
    return s;
}

// An arc by its colour, centre, radius and ends (ordered): a three-point arc as the drawing
// gives it, or the arc an exploded arc element draws.
std::string arcOf(const std::string& colour, const OdGePoint3d& c, double r, const OdGePoint3d& a,
                  const OdGePoint3d& b) {
    char radius[40];
    std::snprintf(radius, sizeof radius, "%.6f", r);
    const std::string ea = rounded(a), eb = rounded(b);
    return colour + " arc " + rounded(c) + " " + radius + " " + std::min(ea, eb) + " " + std::max(ea, eb);
}

// The lines a log draws, each with the colour it was drawn in, in a canonical form: polylines
// split into segments, segments of one colour that continue each other in a straight line
// joined (a joint line drawn as two halves is one exploded line), both ends ordered; and its
// arcs.
std::multiset<std::string> segments(const std::string& log) {
    struct Segment {
        std::string colour;
        OdGePoint3d a, b;
    };
    std::vector<Segment> all;
    std::istringstream in(log);
    std::string colour;
    const std::regex point("\\(([-0-9.e+]+),([-0-9.e+]+),([-0-9.e+]+)\\)");
    std::multiset<std::string> out;
    auto pointsOf = [&](const std::string& text) {
        std::vector<OdGePoint3d> pts;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), point); it != std::sregex_iterator(); ++it)
            pts.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]));
        return pts;
    };
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  set trueColor ", 0) == 0) colour = line.substr(16);
        if (line.rfind("  circularArc3p ", 0) == 0) {
            const std::vector<OdGePoint3d> p = pointsOf(line);
            OdGeCircArc3d a;
            a.set(p[0], p[1], p[2]);
            out.insert(arcOf(colour, a.center(), a.radius(), p[0], p[2]));
        }
        if (line.rfind("  ellipArc ", 0) == 0) {
            const std::vector<OdGePoint3d> p = pointsOf(line);
            const double from = std::stod(line.substr(line.find(" start=") + 7)),
                         to = std::stod(line.substr(line.find(" end=") + 5));
            const OdGeVector3d major = p[1].asVector(), minor = p[2].asVector();
            out.insert(arcOf(colour, p[0], major.length(), p[0] + major * std::cos(from) + minor * std::sin(from),
                             p[0] + major * std::cos(to) + minor * std::sin(to)));
        }
        if (line.rfind("  polyline ", 0) != 0) continue;
        std::vector<OdGePoint3d> pts;
        const std::string rest = line.substr(line.find("marker="));
        for (auto it = std::sregex_iterator(rest.begin(), rest.end(), point); it != std::sregex_iterator(); ++it)
            pts.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]));
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) all.push_back({colour, pts[i], pts[i + 1]});
    }
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < all.size() && !joined; ++i)
            for (std::size_t j = 0; j < all.size() && !joined; ++j) {
                if (i == j || all[i].colour != all[j].colour || all[i].b.distanceTo(all[j].a) > 1e-9) continue;
                const OdGeVector3d u = all[i].b - all[i].a, v = all[j].b - all[j].a;
                if (u.crossProduct(v).length() > 1e-9 * u.length() * v.length() || u.dotProduct(v) <= 0) continue;
                all[i].b = all[j].b;
                all.erase(all.begin() + long(j));
                joined = true;
            }
    }
    for (const Segment& s : all) {
        char a[100], b[100];
        std::snprintf(a, sizeof a, "(%.9g,%.9g,%.9g)", s.a.x, s.a.y, s.a.z);
        std::snprintf(b, sizeof b, "(%.9g,%.9g,%.9g)", s.b.x, s.b.y, s.b.z);
        out.insert(s.colour + " " + std::min(std::string(a), std::string(b)) + " " +
                   std::max(std::string(a), std::string(b)));
    }
    return out;
}

}  // namespace

TEST(MultilineExplode, ExplodedElementsDrawWhatTheMultilineDrew) {
    Walls w;
    // Arc caps too: an outer arc in the element's colour, outer and inner arcs in the profiles'.
    for (const OdDgMultiline* m : {w.plain.get(), w.caps.get(), w.joints.get(), w.closed.get(), w.breaks.get()}) {
        OdRxObjectPtrArray parts;
        ASSERT_EQ(m->explodeToElements(parts), eOk);
        std::vector<const OdGiDrawable*> drawables;
        for (const OdRxObjectPtr& p : parts) {
            OdDgElementPtr e = OdDgElement::cast(p.get());
            e->impl()->setDatabase(w.d.db.get());
            drawables.push_back(e.get());
        }
        EXPECT_EQ(segments(drawn(w.d, drawables)), segments(drawn(w.d, {m})));
    }
}

TEST(MultilineExplode, PiecesAndDegenerates) {
    // Two vertices, two profiles: two 2D lines; three vertices: one line string a profile.
    OdRxObjectPtrArray parts;
    ASSERT_EQ(multiline({{0, 0, 0}, {5, 0, 0}}, {0, 1})->explodeToElements(parts), eOk);
    EXPECT_EQ(parts.size(), 2);
    EXPECT_TRUE(OdDgLine2d::cast(parts[0].get()));
    parts.clear();
    ASSERT_EQ(multiline({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}, {0, 1}, true)->explodeToElements(parts), eOk);
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(OdDgLineString3d::cast(parts[0].get())->getVerticesCount(), 3u);
    // An outer arc cap on a 3D multiline: two halves, in one colour or in the profiles'.
    for (bool fromProfiles : {false, true}) {
        OdDgMultilinePtr m = multiline({{0, 0, 0}, {5, 0, 0}}, {0, 2}, true);
        m->setStartCap(capWith(kCapOuterArc | (fromProfiles ? kCapColorFromProfiles : 0)));
        parts.clear();
        ASSERT_EQ(m->explodeToElements(parts), eOk);
        int arcs = 0;
        for (const OdRxObjectPtr& p : parts) arcs += OdDgArc3d::queryPtr(p.get()).isNull() ? 0 : 1;
        EXPECT_EQ(arcs, 2);
        // The first half starts on the first-side profile's end (0, 0, 0) and runs, behind the
        // start, to the apex (-1, 1, 0).
        OdDgArc3dPtr first = OdDgArc3d::queryPtr(parts[0].get());
        ASSERT_TRUE(first);
        const OdGeEllipArc3d curve = first->getEllipticalArc();
        EXPECT_LT(curve.startPoint().distanceTo(OdGePoint3d(0, 0, 0)), 1e-9);
        EXPECT_LT(curve.endPoint().distanceTo(OdGePoint3d(-1, 1, 0)), 1e-9);
    }
    // A 2D arc cap: the arc runs through its three points (start and sweep from them).
    OdDgMultilinePtr m = multiline({{0, 0, 0}, {5, 0, 0}}, {0, 2});
    m->setEndCap(capWith(kCapOuterArc | kCapColorFromProfiles));
    parts.clear();
    ASSERT_EQ(m->explodeToElements(parts), eOk);
    ASSERT_EQ(parts.size(), 4);
    OdDgArc2dPtr a = OdDgArc2d::cast(parts[0].get());
    ASSERT_TRUE(a);
    const OdGePoint2d c = a->getOrigin();
    const double r = a->getPrimaryAxis(), s = a->getStartAngle(), e = s + a->getSweepAngle();
    const OdGePoint2d from(c.x + r * std::cos(s), c.y + r * std::sin(s)),
        to(c.x + r * std::cos(e), c.y + r * std::sin(e));
    // The first half runs from the first-side profile's end (5, 0) to the apex (6, 1).
    EXPECT_LT(from.distanceTo(OdGePoint2d(5, 0)), 1e-9);
    EXPECT_LT(to.distanceTo(OdGePoint2d(6, 1)), 1e-9);
    // Degenerate multilines: 153 and the array as it was.
    OdRxObjectPtrArray none;
    none.append(OdRxObjectPtr(OdDgLine2d::createObject().get()));
    EXPECT_EQ(multiline({{0, 0, 0}}, {0, 1})->explodeToElements(none), eCannotExplodeEntity);
    OdDgMultilinePtr nan = multiline({{0, 0, 0}, {5, 0, 0}}, {0, 1});
    nan->data()->profiles[1].offset = std::numeric_limits<double>::quiet_NaN();
    {
        kEnv->host().clearWarnings();
        EXPECT_EQ(nan->explodeToElements(none), eCannotExplodeEntity);
        EXPECT_FALSE(kEnv->host().warningTexts().empty());
    }
    EXPECT_EQ(none.size(), 1);
}

// ---- styles ----

TEST(MultilineStyle, RecordRoundTripsAndAccessors) {
    Design d;
    OdDgMultilineStyleTableRecordPtr r = OdDgMultilineStyleTableRecord::createObject();
    auto* s = static_cast<CDGMultiLineStyle*>(r->impl());
    r->setName(OdString(std::u16string(70, u'w').c_str()));
    EXPECT_EQ(r->getName().getLength(), 63);
    EXPECT_EQ(s->styleName, r->getName());
    EXPECT_EQ(s->getEntryId(), 0xFFFFFFFFu);
    OdInt32 index = -2;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(s->addProfile(&index), eOk);
    EXPECT_EQ(index, 2);
    s->setProfileOffset(1, 0.75);
    s->setProfileColor(1, 12);
    s->setProfileStyle(2, 4);
    s->setProfileWeight(0, 3);
    s->capSymbologies[2].flags = kCapLine | kUseColor;
    s->recordWord2 = 99, s->recordDouble1 = 1.5, s->recordBytes[1] = 7, s->styleWord = -4;
    OdInt32 v = -1;
    EXPECT_EQ(s->getProfileColorFromElement(1, &v), eOk);
    EXPECT_EQ(v, 0);
    double offset = 0;
    EXPECT_EQ(s->getProfileOffset(1, nullptr), eInvalidInput);
    EXPECT_EQ(s->getProfileOffset(3, &offset), static_cast<OdResult>(28));
    const OdBinaryData record = dgn::writeElementRecord(r.get());
    OdDgElementPtr back = dgn::loadElementRecord(record.getPtr(), record.size());
    auto* b = dynamic_cast<CDGMultiLineStyle*>(back->impl());
    ASSERT_TRUE(b);
    EXPECT_EQ(bytes(dgn::writeElementRecord(back.get())), bytes(record));
    EXPECT_EQ(b->profiles, s->profiles);
    EXPECT_EQ(b->styleName, s->styleName);
    EXPECT_EQ(b->capSymbologies[2].flags, kCapLine | kUseColor);
    EXPECT_EQ(b->styleWord, -4);
    // The count byte holds 255 profiles: the 256th is refused.
    while (s->profiles.size() < 255) ASSERT_EQ(s->addProfile(&index), eOk);
    EXPECT_EQ(s->addProfile(&index), static_cast<OdResult>(28));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(s->profiles.size(), 255u);
    const OdBinaryData full = dgn::writeElementRecord(r.get());
    back = dgn::loadElementRecord(full.getPtr(), full.size());
    EXPECT_EQ(dynamic_cast<CDGMultiLineStyle*>(back->impl())->profiles.size(), 255u);
    // A count past the record's bytes reads the whole profiles there are.
    std::vector<OdUInt8> cut = bytes(record);
    const std::size_t countAt = 36 + 4 + 4 + 2 + 128 + 2 + 4 + 16 + 60 + 12;
    ASSERT_EQ(cut[countAt], 3);
    cut[countAt] = 200;
    back = dgn::loadElementRecord(cut.data(), cut.size());
    EXPECT_LE(dynamic_cast<CDGMultiLineStyle*>(back->impl())->profiles.size(), 3u);
}
