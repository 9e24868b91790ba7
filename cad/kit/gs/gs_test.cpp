// The devices through their kit interfaces: view headers, the projection, clips, perspective,
// cancelling, hostile set-ups and the bitmap device of the host services.

#include <numbers>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "cadkit/errors.h"
#include "cadkit/gs_device.h"
#include "cadkit/host_services.h"
#include "cadkit/log_drawable.h"
#include "cadkit/rx_module_detail.h"
#include "cadkit/testing.h"
#include "device_log.h"
#include "render_test_support.h"
#include "gs_test_support.h"

namespace {

using cadkit::gs::Output;
using cadkit::record::GiLog;
using cadkit::record::LogView;
using cadkit::record::Record;
using cadkit::record::Value;

cadkit::gs::Device& ours(const OdGsDevicePtr& d) { return static_cast<cadkit::gs::Device&>(*d.get()); }

TEST(GsRecordingDevice, TwoViewHeadersParseBackUnchanged) {
    cadkit::testing::TestHost host;
    LogFixture drawing(kSquareLog);
    OdGsDevicePtr device = cadkit::gs::createDevice(Output::log);
    device->setUserGiContext(drawing.context());
    ours(device).setPageSize(595, 842);
    device->onSize(OdGsDCRect(21, 574, 56, 785));
    std::vector<OdColorRef> palette(256);
    for (int i = 0; i < 256; ++i) palette[std::size_t(i)] = ODRGB(i, 255 - i, 7);
    device->setLogicalPalette(palette.data(), 256);
    device->setBackgroundColor(ODRGB(10, 20, 30));

    OdDbStub layer(0x1A5, nullptr);
    OdGsViewPtr top = device->createView();
    top->setView(OdGePoint3d(1, 2, 10), OdGePoint3d(1, 2, 0), OdGeVector3d(0, 1, 0), 210, 297);
    top->setViewport(OdGePoint2d(0, 0), OdGePoint2d(0.5, 1));
    top->freezeLayer(&layer);
    top->setFrontClip(4);
    top->setEnableFrontClip(true);
    top->add(drawing.drawable(), nullptr);
    OdGsViewPtr side = device->createView();
    side->setView(OdGePoint3d(0, -10, 0), OdGePoint3d(0, 0, 0), OdGeVector3d(0, 0, 1), 30, 40, OdGsView::kPerspective);
    side->setViewport(OdGePoint2d(0.5, 0), OdGePoint2d(1, 1));
    side->setLensLength(35);
    side->setBackClip(-3);
    side->setEnableBackClip(true);
    side->setLineweightToDcScale(2);
    const int counts[] = {3};
    const OdGePoint2d region[] = {OdGePoint2d(300, 60), OdGePoint2d(570, 60), OdGePoint2d(400, 700)};
    side->setViewportClipRegion(1, counts, region);
    side->add(drawing.drawable(), nullptr);
    device->addView(top.get());
    device->addView(side.get());
    device->update();

    const std::string text = ours(device).result();
    const GiLog log = GiLog::fromText(text);
    EXPECT_EQ(log.toText(), text);
    std::vector<const Record*> headers;
    for (const Record& r : log.records())
        if (r.name == "view") headers.push_back(&r);
    ASSERT_EQ(headers.size(), 2u);
    const LogView a = cadkit::record::parseView(*headers[0]), b = cadkit::record::parseView(*headers[1]);
    EXPECT_EQ(a.position, OdGePoint3d(1, 2, 10));
    EXPECT_EQ(a.target, OdGePoint3d(1, 2, 0));
    EXPECT_EQ(a.fieldWidth, 210);
    EXPECT_FALSE(a.perspective);
    EXPECT_TRUE(b.perspective);
    EXPECT_EQ(b.up, OdGeVector3d(0, 0, 1));
    EXPECT_EQ(a.viewportMax, OdGePoint2d(0.5, 1));
    EXPECT_EQ(b.viewportMin, OdGePoint2d(0.5, 0));
    for (const LogView* v : {&a, &b}) {
        EXPECT_EQ(v->rect[0], 21);
        EXPECT_EQ(v->rect[1], 56);
        EXPECT_EQ(v->rect[2], 574);
        EXPECT_EQ(v->rect[3], 785);
        EXPECT_EQ(v->pageWidth, 595);
        EXPECT_EQ(v->background, 0x0A141Eu);
        ASSERT_EQ(v->palette.size(), 256u);
        EXPECT_EQ(v->palette[200], 0xC83707u);
    }
    EXPECT_EQ(a.frozenLayers, std::vector<std::uint64_t>{0x1A5});
    EXPECT_TRUE(b.frozenLayers.empty());
    EXPECT_EQ(b.lineWeightScale, 2);
    EXPECT_EQ(headers[0]->find("front")->asReal(), 4);
    EXPECT_EQ(headers[0]->find("back")->text(), "-");
    EXPECT_EQ(headers[1]->find("back")->asReal(), -3);
    EXPECT_EQ(headers[1]->find("lens")->asReal(), 35);
    EXPECT_EQ(headers[1]->find("region")->asTuples().at(0).size(), 6u);
    // Each header is followed by what its view drew.
    EXPECT_EQ(
        std::count_if(log.records().begin(), log.records().end(), [](const Record& r) { return r.name == "polygon"; }),
        2);
}

// A viewport object: its attributes step fills the viewport traits.
class Viewport : public OdGiDrawable {
public:
    OdRxClass* isA() const override { return nullptr; }
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override {
        OdSmartPtr<OdGiViewportTraits> vp = OdSmartPtr<OdGiViewportTraits>::cast(traits);
        vp->setRenderMode(OdGsView::kHiddenLine);
        vp->setContrast(0.5);
        return 0;
    }
    bool subWorldDraw(OdGiWorldDraw*) const override { return true; }
    void addRef() override {}
    void release() override {}
    OdUInt32 numRefs() const override { return 1; }
};

// Opens the viewport object by its id, everything else through the log's own context.
class ViewportContext : public OdStaticRxObject<OdGiDefaultContext> {
public:
    ViewportContext(OdDbStub* id, OdGiContext* logs) : id_(id), logs_(logs) {}
    OdGiDrawablePtr openDrawable(OdDbStub* id) override {
        return id == id_ ? OdGiDrawablePtr(&viewport_) : logs_->openDrawable(id);
    }

private:
    OdDbStub* id_;
    OdGiContext* logs_;
    Viewport viewport_;
};

TEST(GsRecordingDevice, TheViewportObjectsAttributesComeBeforeTheDrawing) {
    cadkit::testing::TestHost host;
    LogFixture drawing(kSquareLog);
    OdDbStub viewportId(0x77, nullptr);
    ViewportContext context(&viewportId, drawing.context());
    OdGsDevicePtr device = cadkit::gs::createDevice(Output::log);
    device->setUserGiContext(&context);
    device->onSize(OdGsDCRect(0, 100, 0, 100));
    OdGsClientViewInfo info;
    info.viewportObjectId = &viewportId;
    OdGsViewPtr view = device->createView(&info);
    EXPECT_EQ(view->clientViewInfo().viewportObjectId, &viewportId);
    device->addView(view.get());
    view->add(drawing.drawable(), nullptr);
    device->update();
    const GiLog log = GiLog::fromText(ours(device).result());
    ASSERT_GE(log.records().size(), 4u);
    EXPECT_EQ(log.records()[0].name, "view");
    const std::string text = ours(device).result();
    EXPECT_NE(text.find("\nviewportTrait renderMode 2\nviewportTrait contrast 0.5\ndraw "), std::string::npos) << text;
    EXPECT_EQ(log.records()[3].name, "draw");
}

// One row: a camera and field, a viewport, an output rectangle, a world point and where it lands.
struct ProjectionRow {
    const char* what;
    OdGePoint3d target;
    OdGeVector3d up;
    double fieldWidth, fieldHeight;
    OdGePoint2d viewportMin, viewportMax;
    OdGsDCRect rect;
    OdGePoint3d world;
    OdGePoint3d device;
};

TEST(GsProjection, FieldToViewportToRectangle) {
    cadkit::testing::TestHost host;
    const OdGeVector3d y(0, 1, 0);
    const ProjectionRow rows[] = {
        {"centre", {0, 0, 0}, y, 10, 10, {0, 0}, {1, 1}, {0, 100, 0, 100}, {0, 0, 0}, {50, 50, 0}},
        {"field corner to rectangle corner",
         {0, 0, 0},
         y,
         10,
         10,
         {0, 0},
         {1, 1},
         {0, 100, 0, 100},
         {5, 5, 0},
         {100, 100, 0}},
        {"lower left", {0, 0, 0}, y, 10, 10, {0, 0}, {1, 1}, {0, 100, 0, 100}, {-5, -5, 0}, {0, 0, 0}},
        {"viewport part", {0, 0, 0}, y, 10, 10, {0.5, 0}, {1, 0.5}, {0, 100, 0, 100}, {5, 5, 0}, {100, 50, 0}},
        {"viewport part, its lower left",
         {0, 0, 0},
         y,
         10,
         10,
         {0.5, 0},
         {1, 0.5},
         {0, 100, 0, 100},
         {-5, -5, 0},
         {50, 0, 0}},
        {"field stretched onto the rectangle",
         {0, 0, 0},
         y,
         10,
         10,
         {0, 0},
         {1, 1},
         {0, 200, 0, 100},
         {5, 0, 0},
         {200, 50, 0}},
        {"reversed rectangle turns the picture",
         {0, 0, 0},
         y,
         10,
         10,
         {0, 0},
         {1, 1},
         {100, 0, 100, 0},
         {5, 5, 0},
         {0, 0, 0}},
        {"bitmap (0, height, width, 0): top right is row 0",
         {0, 0, 0},
         y,
         20,
         10,
         {0, 0},
         {1, 1},
         {0, 200, 100, 0},
         {10, 5, 0},
         {200, 0, 0}},
        {"bitmap: bottom left is the last row",
         {0, 0, 0},
         y,
         20,
         10,
         {0, 0},
         {1, 1},
         {0, 200, 100, 0},
         {-10, -5, 0},
         {0, 100, 0}},
        {"target moves the picture",
         {10, 20, 0},
         y,
         10,
         10,
         {0, 0},
         {1, 1},
         {0, 100, 0, 100},
         {10, 20, 0},
         {50, 50, 0}},
        {"up vector along x turns it",
         {0, 0, 0},
         {1, 0, 0},
         10,
         10,
         {0, 0},
         {1, 1},
         {0, 100, 0, 100},
         {5, 0, 0},
         {50, 100, 0}},
    };
    for (const ProjectionRow& row : rows) {
        SCOPED_TRACE(row.what);
        OdGsDevicePtr device = cadkit::gs::createDevice(Output::svg);
        device->onSize(row.rect);
        OdGsViewPtr view = device->createView();
        device->addView(view.get());
        view->setView(row.target + OdGeVector3d(0, 0, 5), row.target, row.up, row.fieldWidth, row.fieldHeight);
        view->setViewport(row.viewportMin, row.viewportMax);
        OdGePoint3d d;
        ASSERT_TRUE(cadkit::gs::projectPoint(*view, row.world, d));
        EXPECT_NEAR(d.x, row.device.x, 1e-9);
        EXPECT_NEAR(d.y, row.device.y, 1e-9);
        const OdGePoint3d m = OdGePoint3d(row.world).transformBy(view->worldToDeviceMatrix());
        EXPECT_NEAR(m.x, row.device.x, 1e-9);
        EXPECT_NEAR(m.y, row.device.y, 1e-9);
        EXPECT_TRUE(view->pointInView(row.world));
        EXPECT_FALSE(view->pointInView(row.world + OdGeVector3d(2 * row.fieldWidth, 2 * row.fieldHeight, 0)));
    }
}

// Eye = world, device = eye, with front and back clips at z = 5 and z = -5.
cadkit::gs::detail::Projection clippedAtFiveEachWay() {
    cadkit::gs::detail::Projection p;
    p.clipFront = true;
    p.front = 5;
    p.clipBack = true;
    p.back = -5;
    return p;
}

TEST(GsClips, FrontAndBackClipsCutInEyeSpaceAndKeepTextsAndImagesWhole) {
    cadkit::testing::TestHost host;
    const cadkit::gs::detail::Projection p = clippedAtFiveEachWay();
    const GiLog in = GiLog::fromText(R"(cadkit-gilog 1
draw T h=1 flags=0x1
  polyline n=3 normal=- marker=-1 (-10,0,-10) (10,0,10) (10,7,10)
  shell nv=6 verts=(0,0,0)-(1,0,0)-(0,1,0)-(0,0,-9)-(2,0,9)-(0,2,9) faces=(3,0,1,2,3,3,4,5)
  font n=1 typeface="" file="DejaVuSans.ttf" bigfont="" bold=0 italic=0 charset=0 pitch=0 shape=0
  set fillType 1
  text pos=(0,0,4) normal=(0,0,1) dir=(1,0,0) raw=1 font=1 size=100 xscale=1 oblique=0 tracking=1 flags=0x0 "I"
  text pos=(0,0,6) normal=(0,0,1) dir=(1,0,0) raw=1 font=1 size=100 xscale=1 oblique=0 tracking=1 flags=0x0 "J"
  image origin=(0,0,1) u=(1,0,0) v=(0,1,0) width=1 height=1 depth=0 digest=0x0 boundary=- transparent=0 brightness=50 contrast=50 fade=0
  image origin=(0,0,-6) u=(1,0,0) v=(0,1,0) width=1 height=1 depth=0 digest=0x0 boundary=- transparent=0 brightness=50 contrast=50 fade=0
  ownerDrawDc origin=(0,0,1) u=(2,0,0) v=(0,3,0) class=OdOleItemHandler dcAligned=1 allowClipping=0
end
)");
    const std::vector<Record> out = cadkit::gs::detail::projectedRecords(in.records(), p, OdGeVector3d());
    std::vector<const Record*> polylines, polygons, shells, images, owners;
    for (const Record& r : out) {
        if (r.name == "polyline") polylines.push_back(&r);
        if (r.name == "polygon") polygons.push_back(&r);
        if (r.name == "shell") shells.push_back(&r);
        if (r.name == "image") images.push_back(&r);
        if (r.name == "ownerDrawDc") owners.push_back(&r);
    }
    // The polyline: only its run between z = -5 and 5 is left, from x = -5 to x = 5.
    ASSERT_EQ(polylines.size(), 1u);
    ASSERT_EQ(polylines[0]->bare(0) != nullptr && polylines[0]->bare(1) != nullptr, true);
    EXPECT_NEAR(polylines[0]->bare(0)->asPoint().x, -5, 1e-9);
    EXPECT_NEAR(polylines[0]->bare(1)->asPoint().x, 5, 1e-9);
    EXPECT_EQ(polylines[0]->bare(2), nullptr);
    // The flat triangle stays a shell triangle; the one across both clips is cut to the polygon
    // between them, no vertex beyond x = 2·14/18 at the front.
    ASSERT_EQ(polygons.size(), 1u);
    for (std::size_t i = 0; const Value* v = polygons[0]->bare(i); ++i) EXPECT_LE(v->asPoint().x, 2.0 * 14 / 18 + 1e-9);
    EXPECT_GE(polygons[0]->bare(2) != nullptr, true);
    // Shells: the kept triangle and the glyph "I" (origin inside), not "J" (origin in front).
    ASSERT_EQ(shells.size(), 2u);
    EXPECT_EQ(images.size(), 1u);
    // An OLE frame's owner draw goes on whole, in its frame, for the page to paint.
    ASSERT_EQ(owners.size(), 1u);
    EXPECT_TRUE(owners[0]->find("v")->asPoint().isEqualTo(OdGePoint3d(0, 3, 0)));
    EXPECT_EQ(owners[0]->find("class")->text(), "OdOleItemHandler");
}

// A handle told twice (a reference's layer under the master's handle, or a layer turned off on the
// way) keeps each drawable on the line told last before it in the source, through a clipped view
// as without one.
TEST(GsClips, EachDrawableKeepsTheLayerToldLastBeforeIt) {
    cadkit::testing::TestHost host;
    const cadkit::gs::detail::Projection p = clippedAtFiveEachWay();
    struct Row {
        const char* what;
        const char* second;  // the line for the handle after the first drawable
    };
    const Row rows[] = {
        {"another design's layer",
         "layer h=1A5 name=\"Doors\" color=C2:0000FF lw=70 linetype=null "
         "transparency=0x20000FF off=0 frozen=0 plottable=1"},
        {"the layer turned off",
         "layer h=1A5 name=\"Walls\" color=C2:FF0000 lw=30 linetype=null "
         "transparency=0x20000FF off=1 frozen=0 plottable=1"},
    };
    // For every "set layer", the colour and off flag of the line told last before it for its handle.
    auto layerOfEach = [](const std::vector<Record>& records) {
        std::vector<std::string> out;
        std::map<std::uint64_t, std::string> told;
        for (const Record& r : records) {
            if (r.name == "layer") {
                const OdCmEntityColor c = r.find("color")->asColor();
                told[r.find("h")->asHandle()] = std::to_string(c.red()) + "," + std::to_string(c.green()) + "," +
                                                std::to_string(c.blue()) +
                                                " off=" + std::to_string(r.find("off")->asInteger());
            }
            if (r.name == "set" && r.bare(0)->text() == "layer") out.push_back(told[r.bare(1)->asHandle()]);
        }
        return out;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string text =
            std::string("cadkit-gilog 1\n") +
            "layer h=1A5 name=\"Walls\" color=C2:FF0000 lw=30 linetype=null transparency=0x20000FF off=0 frozen=0 "
            "plottable=1\n"
            "draw A h=10 flags=0x1\n  set layer 1A5\n  polyline n=2 normal=- marker=-1 (0,0,0) (10,5,0)\nend\n" +
            row.second +
            "\ndraw B h=11 flags=0x1\n  set layer 1A5\n  polyline n=2 normal=- marker=-1 (0,0,0) (10,5,0)\nend\n";
        const GiLog in = GiLog::fromText(text);
        const std::vector<Record> out = cadkit::gs::detail::projectedRecords(in.records(), p, OdGeVector3d());
        const std::vector<std::string> want = layerOfEach(in.records());
        ASSERT_EQ(want.size(), 2u);
        EXPECT_EQ(layerOfEach(out), want);
    }
}

// A 3D clip boundary's depths cut along its own normal, not the view's direction: here its clip
// space z runs along world x, so a line along x is cut and one along y is kept or dropped whole.
TEST(GsClips, ClipBoundaryDepthsCutAlongItsNormal) {
    cadkit::testing::TestHost host;
    const struct {
        bool front, back;
        double x0, x1;    // the line along x left, from -10 to 10
        bool acrossKept;  // the line along y at x = 4
    } rows[] = {{true, false, -10, 2, false},
                {false, true, -3, 10, true},
                {true, true, -3, 2, false},
                {false, false, -10, 10, true}};
    for (const auto& row : rows) {
        cadkit::gs::detail::Projection p;
        // Clip z = world x: a quarter turn about y.
        p.worldToClip = OdGeMatrix3d::rotation(-std::numbers::pi / 2, OdGeVector3d::kYAxis);
        p.clipSpaceFront = row.front;
        p.clipSpaceFrontZ = 2;
        p.clipSpaceBack = row.back;
        p.clipSpaceBackZ = -3;
        const GiLog in = GiLog::fromText(R"(cadkit-gilog 1
draw T h=1 flags=0x1
  polyline n=2 normal=- marker=-1 (-10,0,0) (10,0,0)
  polyline n=2 normal=- marker=-1 (4,-5,0) (4,5,0)
end
)");
        const std::vector<Record> out = cadkit::gs::detail::projectedRecords(in.records(), p, OdGeVector3d());
        std::vector<const Record*> polylines;
        for (const Record& r : out)
            if (r.name == "polyline") polylines.push_back(&r);
        ASSERT_EQ(polylines.size(), row.acrossKept ? 2u : 1u) << row.front << row.back;
        EXPECT_NEAR(polylines[0]->bare(0)->asPoint().x, row.x0, 1e-9);
        EXPECT_NEAR(polylines[0]->bare(1)->asPoint().x, row.x1, 1e-9);
    }
}

TEST(GsPerspective, CubeCornersLandWhereNumpysFrustumPutsThem) {
    cadkit::testing::TestHost host;
    if (!cadkit::render::testing::have("/usr/bin/python3")) GTEST_SKIP() << "no python3";
    OdGsDevicePtr device = cadkit::gs::createDevice(Output::svg);
    device->onSize(OdGsDCRect(10, 810, 20, 620));
    OdGsViewPtr view = device->createView();
    device->addView(view.get());
    const OdGePoint3d eye(3, 4, 10), target(0.5, 0.2, 0);
    view->setView(eye, target, OdGeVector3d(0, 1, 0), 8, 6, OdGsView::kPerspective);
    view->setLensLength(35);
    view->setViewport(OdGePoint2d(0.1, 0.2), OdGePoint2d(0.9, 1));

    // numpy: look-at view matrix, an OpenGL frustum d·36/lens wide at the target with the field's
    // aspect (scaled to its near plane), then the viewport and rectangle.
    const std::string script = R"(
import numpy as np, sys
eye = np.array([3.0, 4, 10]); target = np.array([0.5, 0.2, 0]); up = np.array([0.0, 1, 0])
f = target - eye; d = np.linalg.norm(f); f /= d
s = np.cross(f, up); s /= np.linalg.norm(s); u = np.cross(s, f)
V = np.eye(4); V[0, :3] = s; V[1, :3] = u; V[2, :3] = -f; V[:3, 3] = -V[:3, :3] @ eye
w = d * 36 / 35; h = w * 6 / 8; n = d / 4; fa = d * 4
l, r, b, t = -w / 2 * n / d, w / 2 * n / d, -h / 2 * n / d, h / 2 * n / d
P = np.array([[2 * n / (r - l), 0, (r + l) / (r - l), 0], [0, 2 * n / (t - b), (t + b) / (t - b), 0],
              [0, 0, -(fa + n) / (fa - n), -2 * fa * n / (fa - n)], [0, 0, -1, 0]])
for x in (-1, 1):
    for y in (-1, 1):
        for z in (-1, 1):
            c = P @ V @ np.array([x, y, z, 1.0]); nd = c[:3] / c[3]
            u01 = 0.1 + 0.8 * (nd[0] + 1) / 2; v01 = 0.2 + 0.8 * (nd[1] + 1) / 2
            print(repr(10 + 800 * u01), repr(20 + 600 * v01))
)";
    const std::string path = host.writeFile("frustum.py", script);
    const auto run = cadkit::render::testing::runProgram("/usr/bin/python3", {path});
    if (run.exit != 0 && run.err.find("numpy") != std::string::npos) GTEST_SKIP() << "no numpy";
    ASSERT_EQ(run.exit, 0) << run.err;
    std::istringstream expected(run.out);
    for (int x : {-1, 1})
        for (int y : {-1, 1})
            for (int z : {-1, 1}) {
                double ex = 0, ey = 0;
                ASSERT_TRUE(expected >> ex >> ey);
                OdGePoint3d d;
                ASSERT_TRUE(cadkit::gs::projectPoint(*view, OdGePoint3d(x, y, z), d));
                EXPECT_NEAR(d.x, ex, 1e-9) << x << y << z;
                EXPECT_NEAR(d.y, ey, 1e-9) << x << y << z;
            }
    // Behind the camera nothing lands.
    OdGePoint3d d;
    EXPECT_FALSE(cadkit::gs::projectPoint(*view, eye + (eye - target), d));
}

// Every surface a camera sees is drawn, through lenses from narrow to wide and from an eye above
// the model, inside its box and between a front clip behind it and a back clip beyond: a shell of
// quads under the camera, a mesh standing up through the camera's plane and a cell of a shell that
// reaches above the eye. What lies behind the eye is cut away, what passes beside it lands near
// the page, and nothing is told left out.
TEST(GsPerspective, EverySurfaceDrawsFromEveryEye) {
    cadkit::testing::TestHost host;
    LogFixture drawing(R"(cadkit-gilog 1
draw Floor h=1F4 flags=0x1
  set trueColor C2:FF0000
  set fillType 1
  shell nv=9 verts=(-10,-10,0)-(0,-10,0)-(10,-10,0)-(-10,0,0)-(0,0,0)-(10,0,0)-(-10,10,0)-(0,10,0)-(10,10,0) faces=(4,0,1,4,3,4,1,2,5,4,4,3,4,7,6,4,4,5,8,7)
end
draw Wall h=1F5 flags=0x1
  set trueColor C2:0000FF
  set fillType 1
  mesh rows=3 cols=3 verts=(4,-5,-5)-(4,0,-5)-(4,5,-5)-(4,-5,0)-(4,0,0)-(4,5,0)-(4,-5,5)-(4,0,5)-(4,5,5)
end
draw Cell h=1F6 flags=0x1
  draw Roof h=1F7 flags=0x1
    set trueColor C2:00FF00
    set fillType 1
    shell nv=4 verts=(-6,-3,2)-(-2,-3,6)-(-2,3,6)-(-6,3,2) faces=(3,0,1,2,3,0,2,3)
  end
end
)");
    const struct {
        const char* name;
        double eye, lens;
        bool clips;  // a front clip behind the eye, a back clip beyond the model
    } rows[] = {{"narrow", 400, 600, false},
                {"normal", 40, 60, false},
                {"wide", 12, 18, false},
                {"inside", 4, 6, false},
                {"between clips", 4, 6, true}};
    for (const auto& row : rows)
        for (Output output : {Output::svg, Output::pdf, Output::bitmap}) {
            SCOPED_TRACE(std::string(row.name) + " " + std::to_string(int(output)));
            OdGsDevicePtr device = cadkit::gs::createDevice(output);
            device->setUserGiContext(drawing.context());
            ours(device).setPageSize(200, 100);
            device->onSize(output == Output::bitmap ? OdGsDCRect(0, 200, 100, 0) : OdGsDCRect(0, 200, 0, 100));
            OdGsViewPtr view = device->createView();
            device->addView(view.get());
            view->setView(OdGePoint3d(0, 0, row.eye), OdGePoint3d(0, 0, 0), OdGeVector3d(0, 1, 0), 20, 10,
                          OdGsView::kPerspective);
            view->setLensLength(row.lens);
            if (row.clips) {
                // Eye z counts from the target towards the camera.
                view->setFrontClip(row.eye + 3);
                view->setEnableFrontClip(true);
                view->setBackClip(-20);
                view->setEnableBackClip(true);
            }
            view->add(drawing.drawable(), nullptr);
            host.clearWarnings();
            ASSERT_NO_THROW(device->update());
            std::string warnings;
            for (const std::string& w : host.warningTexts()) warnings += w + "\n";
            EXPECT_EQ(warnings, "");
            if (output != Output::svg) continue;
            const std::string page = ours(device).result();
            for (const char* colour : {"#ff0000", "#0000ff", "#00ff00"})
                EXPECT_NE(page.find(colour), std::string::npos) << colour;
            // Every coordinate within a few pages of the page.
            double far = 0;
            for (std::size_t at = page.find(" d=\""); at != std::string::npos; at = page.find(" d=\"", at + 1)) {
                std::string numbers = page.substr(at + 4, page.find('"', at + 4) - at - 4);
                for (char& c : numbers)
                    if (std::isalpha(static_cast<unsigned char>(c)) || c == ',') c = ' ';
                std::istringstream path(numbers);
                for (double v; path >> v;) far = std::max(far, std::fabs(v));
            }
            EXPECT_GT(far, 100);
            EXPECT_LT(far, 2000) << page.substr(0, 2000);
        }
}

// A drawable that sets the cancel flag while it draws; the next one never draws.
class Canceller : public OdGiDrawable {
public:
    explicit Canceller(std::atomic<bool>& flag) : flag_(flag) {}
    OdRxClass* isA() const override { return nullptr; }
    OdUInt32 subSetAttributes(OdGiDrawableTraits*) const override { return kDrawableIsAnEntity; }
    bool subWorldDraw(OdGiWorldDraw* wd) const override {
        ++draws;
        const OdGePoint3d line[2] = {OdGePoint3d(0, 0, 0), OdGePoint3d(1, 0, 0)};
        wd->geometry().polyline(2, line);
        flag_.store(true);
        // The drawable sees the abort and stops as the DGN element loops do.
        if (wd->regenAbort()) throw OdEdCancel();
        return true;
    }
    void addRef() override {}
    void release() override {}
    OdUInt32 numRefs() const override { return 1; }
    mutable int draws = 0;

private:
    std::atomic<bool>& flag_;
};

// One element's geometry never costs the page, whether the renderer refuses it as the page is
// drawn (a circle whose normal is zero, a NaN vertex) or the projection of a clipped view does
// (a face the triangulator refuses): it is left out, told once with its handle, and the rest drawn.
TEST(GsDevice, GeometryThatCannotBeDrawnIsLeftOutAndThePageDrawn) {
    cadkit::testing::TestHost host;
    LogFixture drawing(R"(cadkit-gilog 1
draw Cell h=1F4 flags=0x1
  set trueColor C2:FF0000
  set fillType 1
  polygon n=4 (-10,0,0) (0,0,0) (0,5,0) (-10,5,0)
  draw Shape h=1F5 flags=0x1
    shell nv=3 verts=(0,0,0)-(1e300,0,0)-(0,1,0) faces=(3,0,1,2)
  end
  draw Shape h=1F6 flags=0x1
    shell nv=3 verts=(0,0,0)-(nan,0,0)-(0,1,0) faces=(3,0,1,2)
    polygon n=3 (0,0,0) (nan,1,0) (1,1,0)
  end
end
draw Circle h=1F7 flags=0x1
  circle center=(0,0,0) radius=1 normal=(0,0,0)
end
draw After h=1F8 flags=0x1
  set trueColor C2:0000FF
  set fillType 1
  polygon n=4 (1,-5,0) (9,-5,0) (9,-1,0) (1,-1,0)
end
draw Surface h=1F9 flags=0x1
  set trueColor C2:00FF00
  set fillType 1
  shell nv=5 verts=(-9,-5,0)-(-2,-5,0)-(-2,-1,0)-(1e300,0,0)-(0,1,0) faces=(3,0,1,2,3,0,3,4)
end
)");
    const struct {
        Output output;
        int views;
        bool clipped;  // a front clip: the view's geometry goes through the projection
    } rows[] = {{Output::svg, 1, false}, {Output::bitmap, 1, false}, {Output::pdf, 1, false},
                {Output::pdf, 2, false}, {Output::svg, 1, true},     {Output::bitmap, 1, true},
                {Output::pdf, 1, true},  {Output::pdf, 2, true},     {Output::svg, 2, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(int(row.output)) + " views " + std::to_string(row.views) +
                     (row.clipped ? " clipped" : ""));
        OdGsDevicePtr device = cadkit::gs::createDevice(row.output);
        device->setUserGiContext(drawing.context());
        ours(device).setPageSize(200, 100);
        device->onSize(row.output == Output::bitmap ? OdGsDCRect(0, 200, 100, 0) : OdGsDCRect(0, 200, 0, 100));
        for (int i = 0; i < row.views; ++i) {
            OdGsViewPtr view = device->createView();
            device->addView(view.get());
            view->setView(OdGePoint3d(0, 0, 1), OdGePoint3d(0, 0, 0), OdGeVector3d(0, 1, 0), 20, 10);
            if (row.clipped) {
                view->setFrontClip(5);
                view->setEnableFrontClip(true);
            }
            view->add(drawing.drawable(), nullptr);
        }
        host.clearWarnings();
        ASSERT_NO_THROW(device->update());
        const std::string page = ours(device).result();
        ASSERT_FALSE(page.empty());
        std::string warnings;
        for (const std::string& w : host.warningTexts()) warnings += w + "\n";
        if (!row.clipped) {
            // The circle is named with its handle and reason, and once however often it is drawn.
            const std::string circle = "element h=1F7 was not drawn: a circle's normal is zero";
            ASSERT_NE(warnings.find(circle), std::string::npos) << warnings;
            EXPECT_EQ(warnings.find(circle, warnings.find(circle) + 1), std::string::npos) << warnings;
        } else {
            // The projection leaves out the faces it cannot triangulate, told with their drawable,
            // and what else the drawable and its parent draw stays.
            EXPECT_NE(warnings.find("element h=1F5: 1 face of it not drawn: a face is more than 1e15 across"),
                      std::string::npos)
                << warnings;
            EXPECT_NE(warnings.find("element h=1F6: 1 face of it not drawn: a face's vertex is not finite"),
                      std::string::npos)
                << warnings;
            EXPECT_NE(warnings.find("element h=1F9: 1 face of it not drawn: "), std::string::npos) << warnings;
            EXPECT_EQ(warnings.find("element h=1F9 was not drawn"), std::string::npos) << warnings;
            EXPECT_EQ(warnings.find("element h=1F4 was not drawn"), std::string::npos) << warnings;
        }
        if (row.output == Output::svg) {
            // The cell's red square and the blue rectangle drawn after what failed, in every view.
            std::size_t red = 0, blue = 0;
            for (std::size_t at = 0; (at = page.find("#ff0000", at)) != std::string::npos; ++at) ++red;
            for (std::size_t at = 0; (at = page.find("#0000ff", at)) != std::string::npos; ++at) ++blue;
            EXPECT_GE(red, std::size_t(row.views)) << page;
            EXPECT_GE(blue, std::size_t(row.views)) << page;
            // The surface's one face that can be drawn.
            if (row.clipped) {
                EXPECT_NE(page.find("#00ff00"), std::string::npos) << page;
            }
        }
    }
}

TEST(GsDevice, ACancelFlagSetDuringUpdateEndsItWithOdEdCancel) {
    cadkit::testing::TestHost host;
    for (Output output : {Output::log, Output::bitmap}) {
        std::atomic<bool> flag{false};
        Canceller first(flag), second(flag);
        OdGsDevicePtr device = cadkit::gs::createDevice(output);
        device->onSize(OdGsDCRect(0, 100, 100, 0));
        device->setCancelFlag(&flag);
        OdGsViewPtr view = device->createView();
        device->addView(view.get());
        view->add(&first, nullptr);
        view->add(&second, nullptr);
        EXPECT_THROW(device->update(), OdEdCancel);
        EXPECT_EQ(first.draws, 1);
        EXPECT_EQ(second.draws, 0);
        EXPECT_TRUE(ours(device).result().empty());
        // Cleared, and without the drawable that sets it, the next update draws.
        flag.store(false);
        view->eraseAll();
        device->update();
        EXPECT_FALSE(ours(device).result().empty());
    }
}

TEST(GsDevice, EveryUpdateDrawsAgainAndModelsOnlyCount) {
    cadkit::testing::TestHost host;
    std::atomic<bool> never{false};
    Canceller counted(never);  // sets a flag no device reads
    OdGsDevicePtr device = cadkit::gs::createDevice(Output::log);
    device->onSize(OdGsDCRect(0, 100, 0, 100));
    OdGsModelPtr model = device->createModel();
    EXPECT_TRUE(device->isModelCompatible(model.get()));
    OdGsViewPtr view = device->createView();
    device->addView(view.get());
    view->add(&counted, model.get());
    device->update();
    device->invalidate();
    EXPECT_FALSE(device->isValid());
    device->update();
    EXPECT_TRUE(device->isValid());
    EXPECT_EQ(counted.draws, 2);
    EXPECT_EQ(counted.gsNode(), nullptr);
    model->onModified(&counted, nullptr);
    EXPECT_EQ(model->numAdded(), 1);
    EXPECT_EQ(model->numModified(), 1);
}

TEST(GsDevice, APdfOverlayViewDrawsOnThePageOfTheViewItCopied) {
    cadkit::testing::TestHost host;
    std::atomic<bool> never{false};
    Canceller drawn(never);
    const struct {
        const char* name;
        bool overlay;  // the second view's viewport flags have bit 0
        bool copied;   // it took the first view's parameters
        bool before;   // it stands before the first view
        int pages;
    } rows[] = {
        {"an overlay that copied the view", true, true, false, 1},
        {"an overlay before the view it copied", true, true, true, 1},
        {"an overlay that copied no view", true, false, false, 2},
        {"a view that copied another", false, true, false, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OdGsDevicePtr device = cadkit::gs::createDevice(Output::pdf);
        ours(device).setPageSize(200, 100);
        device->onSize(OdGsDCRect(0, 200, 0, 100));
        OdGsViewPtr main = device->createView();
        device->addView(main.get());
        main->setView(OdGePoint3d(0, 0, 1), OdGePoint3d(0, 0, 0), OdGeVector3d(0, 1, 0), 20, 10);
        main->add(&drawn, nullptr);
        OdGsClientViewInfo info;
        info.viewportFlags = row.overlay ? 1u : 0u;
        OdGsViewPtr second = device->createView(&info);
        second->setView(OdGePoint3d(0, 0, 1), OdGePoint3d(0, 0, 0), OdGeVector3d(0, 1, 0), 20, 10);
        if (row.copied) main->viewParameters(second.get());
        device->insertView(row.before ? 0 : 1, second.get());
        second->add(&drawn, nullptr);
        device->update();
        const std::string pdf = ours(device).result();
        int pages = 0;
        for (std::size_t at = 0; (at = pdf.find("/Type /Page", at)) != std::string::npos; ++at)
            if (pdf.compare(at, 12, "/Type /Pages") != 0) ++pages;
        EXPECT_EQ(pages, row.pages);
        EXPECT_EQ(drawn.draws, 2);
        drawn.draws = 0;
    }
}

// Views of one page open in the same clips (their part of the page, a view's clip boundary they
// share): each clip is written once and used by every view in it.
TEST(GsDevice, SvgWritesAClipOnceHoweverManyViewsOpenInIt) {
    cadkit::testing::TestHost host;
    std::atomic<bool> never{false};
    Canceller drawn(never);
    for (const bool sameViewport : {true, false}) {
        SCOPED_TRACE(sameViewport ? "one viewport" : "two viewports");
        OdGsDevicePtr device = cadkit::gs::createDevice(Output::svg);
        ours(device).setPageSize(200, 100);
        device->onSize(OdGsDCRect(0, 200, 0, 100));
        for (int i = 0; i < 2; ++i) {
            OdGsViewPtr view = device->createView();
            device->addView(view.get());
            view->setView(OdGePoint3d(0, 0, 1), OdGePoint3d(0, 0, 0), OdGeVector3d(0, 1, 0), 20, 10);
            if (!sameViewport) view->setViewport(OdGePoint2d(0.5 * i, 0), OdGePoint2d(0.5 * i + 0.5, 1));
            view->add(&drawn, nullptr);
        }
        device->update();
        const std::string svg = ours(device).result();
        const auto count = [&](const std::string& what) {
            int n = 0;
            for (std::size_t at = 0; (at = svg.find(what, at)) != std::string::npos; ++at) ++n;
            return n;
        };
        // The page's own clip, then each view's part of it.
        EXPECT_EQ(count("<clipPath"), sameViewport ? 2 : 3) << svg;
        EXPECT_EQ(count("<g clip-path"), 2) << svg;
        EXPECT_EQ(count("<path fill=\"none\""), 2) << svg;
    }
}

TEST(GsDevice, HostileSetUpsAreRefusedOrDrawnWithOneWarning) {
    cadkit::testing::TestHost host;
    LogFixture drawing(kSquareLog);
    auto fresh = [&](Output output) {
        OdGsDevicePtr device = cadkit::gs::createDevice(output);
        device->setUserGiContext(drawing.context());
        return device;
    };
    auto code = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const OdError& e) {
            return int(e.code());
        }
        return 0;
    };
    const double nan = std::nan("");
    struct Row {
        const char* what;
        std::function<void(OdGsDevice&, OdGsView&)> setUp;
    };
    const Row refused[] = {
        {"a 10^6 × 10^6 rectangle", [](OdGsDevice& d, OdGsView&) { d.onSize(OdGsDCRect(0, 1000000, 1000000, 0)); }},
        {"a surface over 256 MiB", [](OdGsDevice& d, OdGsView&) { d.onSize(OdGsDCRect(0, 16384, 16384, 0)); }},
        {"a zero-size rectangle", [](OdGsDevice& d, OdGsView&) { d.onSize(OdGsDCRect(5, 5, 0, 100)), d.update(); }},
        {"a NaN camera",
         [nan](OdGsDevice&, OdGsView& v) {
             v.setView(OdGePoint3d(nan, 0, 1), OdGePoint3d(0, 0, 0), OdGeVector3d(0, 1, 0), 10, 10);
         }},
        {"a camera on its target",
         [](OdGsDevice&, OdGsView& v) {
             v.setView(OdGePoint3d(0, 0, 0), OdGePoint3d(0, 0, 0), OdGeVector3d(0, 1, 0), 10, 10);
         }},
        {"a NaN field",
         [nan](OdGsDevice&, OdGsView& v) {
             v.setView(OdGePoint3d(0, 0, 1), OdGePoint3d(0, 0, 0), OdGeVector3d(0, 1, 0), nan, 10);
         }},
        {"lens length 0", [](OdGsDevice&, OdGsView& v) { v.setLensLength(0); }},
        {"an empty viewport",
         [](OdGsDevice&, OdGsView& v) { v.setViewport(OdGePoint2d(0.5, 0), OdGePoint2d(0.5, 1)); }},
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.what);
        OdGsDevicePtr device = fresh(Output::bitmap);
        OdGsViewPtr view = device->createView();
        device->addView(view.get());
        EXPECT_EQ(code([&] { row.setUp(*device, *view); }), int(eInvalidInput));
        // What was refused left the view and device as they were: an update of a sound rectangle draws.
        view->add(drawing.drawable(), nullptr);
        device->onSize(OdGsDCRect(0, 40, 20, 0));
        EXPECT_EQ(code([&] { device->update(); }), 0);
        EXPECT_FALSE(ours(device).result().empty());
    }
    // Clips that leave nothing: the view draws nothing, with one warning.
    OdGsDevicePtr device = fresh(Output::svg);
    device->onSize(OdGsDCRect(0, 40, 0, 20));
    OdGsViewPtr view = device->createView();
    device->addView(view.get());
    view->add(drawing.drawable(), nullptr);
    view->setFrontClip(-1);
    view->setBackClip(1);
    view->setEnableFrontClip(true);
    view->setEnableBackClip(true);
    host.clearWarnings();
    device->update();
    const auto warnings = host.warningTexts();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("clips leave nothing"), std::string::npos) << warnings[0];
    EXPECT_EQ(ours(device).result().find("<path"), std::string::npos);
}

TEST(GsHostServices, BitmapDeviceComesFromTheKitsModuleMap) {
    cadkit::testing::TestHost host;
    OdStaticRxObject<OdDbBaseHostAppServices> services;
    OdRxObjectPtr device = services.bitmapDevice();
    ASSERT_FALSE(device.isNull());
    OdGsDevicePtr gs = OdGsDevicePtr::query(device.get());
    ASSERT_FALSE(gs.isNull());
    EXPECT_EQ(static_cast<cadkit::gs::Device&>(*gs.get()).output(), Output::bitmap);
    // Each call a device of its own: nothing is shared between conversions.
    EXPECT_NE(services.bitmapDevice().get(), device.get());
    device.release();
    gs.release();
    // Without "WinBitmap.txv" in the map: null, quietly.
    cadkit::dynamicLinker().unloadModule(OD_T("WinBitmap.txv"));
    cadkit::dynamicLinker().unloadModule(OD_T("WinBitmap.txv"));
    cadkit::detail::forgetStaticModules({OdString(OD_T("WinBitmap.txv"))});
    host.clearWarnings();
    EXPECT_TRUE(services.bitmapDevice().isNull());
    EXPECT_TRUE(host.warningTexts().empty());
}

}  // namespace
