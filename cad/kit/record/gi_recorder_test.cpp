/*
 * Drives a GiRecorder with small scripted drawables and compares the log it writes, as text or
 * replayed through LogState, with the expected one. The fixture makes the class descriptors before
 * a test body and deletes them after it, and its stub() owns the ids through which layers, line
 * types and symbols are found. A test typically sets colours, layers, children or a script on Node
 * objects, draws the outermost one and reads rec.log(). The expected texts follow the order of
 * calls in Node, so a change there moves many of them. The line type tests read symbol positions
 * back from pushTransform records.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "cadkit/gi_recorder.h"
#include "cadkit/gi_replay.h"
#include "cadkit/testing.h"

namespace {

using cadkit::record::GiLog;
using cadkit::record::GiRecorder;
using cadkit::record::LogState;

// Set in SetUp and deleted in TearDown, so isA() of the drawables below answers a live descriptor
// only while a test is running.
OdRxClass* gNodeClass = nullptr;
OdRxClass* gLevelClass = nullptr;

// A drawable whose steps a test scripts.
class Node : public OdGiDrawable {
public:
    static OdRxClass* desc() { return gNodeClass; }
    OdRxClass* isA() const override { return gNodeClass; }
    OdDbStub* id() const override { return stub; }

    // Sets just the traits the test gave. A colour left empty is not touched, so the drawable
    // keeps what it inherited, which differs from setting by-layer. The returned flags appear in
    // the log's draw line as flags=0x....
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override {
        OdSmartPtr<OdGiSubEntityTraits> t = OdSmartPtr<OdGiSubEntityTraits>::cast(traits);
        if (color) t->setTrueColor(*color);
        if (layer) t->setLayer(layer);
        return flags;
    }
    // The order is fixed: note the inherited colour, draw one line, draw the children, note the
    // transform, run the script. The expected logs and the state checks depend on it.
    bool subWorldDraw(OdGiWorldDraw* wd) const override {
        seenColor = wd->subEntityTraits().trueColor();
        const OdGePoint3d line[2] = {OdGePoint3d(0, 0, 0), OdGePoint3d(1, 0, 0)};
        wd->geometry().polyline(2, line);
        for (const Node* child : children) wd->geometry().draw(child);
        // Read before this node's own script runs, so a push left over here can only come from a
        // child.
        if (!children.empty()) seenTransformAfterChildren = wd->geometry().getModelToWorldTransform();
        if (script) script(*wd);
        // False tells the recorder that the drawing is not finished, and it goes on to
        // subViewportDraw; the log then shows polylineEye after the polyline of the same drawable.
        return !viewportOnly;
    }
    void subViewportDraw(OdGiViewportDraw* vd) const override {
        const OdGePoint3d eye[2] = {OdGePoint3d(0, 0, 0), OdGePoint3d(0, 1, 0)};
        vd->geometry().polylineEye(2, eye);
    }

    OdDbStub* stub = nullptr;
    // Empty means that setTrueColor is not called at all.
    std::optional<OdCmEntityColor> color;
    OdDbStub* layer = nullptr;
    OdUInt32 flags = kDrawableIsAnEntity;
    bool viewportOnly = false;
    // Not owned. The same node may hang under several parents and is then drawn once for each.
    std::vector<const Node*> children;
    // Runs last in subWorldDraw, after the children, so traits set here do not reach them.
    std::function<void(OdGiWorldDraw&)> script;
    // Mutable because the draw calls are const; keeps its default if the node is never drawn.
    mutable OdCmEntityColor seenColor;
    mutable OdGeMatrix3d seenTransformAfterChildren;
};

// A level: its setAttributes fills layer traits.
class Level : public OdGiDrawable {
public:
    static OdRxClass* desc() { return gLevelClass; }
    OdRxClass* isA() const override { return gLevelClass; }
    // Gives blue and line weight 25, which show up in a layer record as color=C2:0000FF and lw=25.
    // The returned flags carry the on/off state.
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override {
        OdSmartPtr<OdGiLayerTraits> t = OdSmartPtr<OdGiLayerTraits>::cast(traits);
        t->setColor(OdCmEntityColor(0, 0, 255));
        t->setLineweight(OdDb_LineWeight(25));
        return flags;
    }
    // Off by default, logged as off=1; a test switches the level on by writing 0.
    OdUInt32 flags = kLayerOff;
};

class RecorderTest : public ::testing::Test {
protected:
    // Both descriptors derive from OdGiDrawable's, and they must exist before the first draw
    // because the log takes names such as TestNode from them.
    void SetUp() override {
        gNodeClass = cadkit::newRxClass(OD_T("TestNode"), OdGiDrawable::desc());
        gLevelClass = cadkit::newRxClass(OD_T("TestLevel"), OdGiDrawable::desc());
        context.setDatabase(nullptr);
    }
    void TearDown() override {
        cadkit::deleteRxClass(gLevelClass);
        cadkit::deleteRxClass(gNodeClass);
    }
    // Makes an id that the fixture owns. Each stub sits behind its own unique_ptr, so its address
    // stays put when the vector grows, and it holds a reference to the object. Handles are not
    // checked for duplicates, which the layer test uses to give two layers the handle 1A5. Ids die
    // with stubs.clear() or with the fixture.
    OdDbStub* stub(OdUInt64 handle, OdRxObjectPtr object = OdRxObjectPtr()) {
        stubs.push_back(std::make_unique<OdDbStub>(handle, nullptr));
        stubs.back()->object = object;
        return stubs.back().get();
    }
    // The log's text for one raster image drawn in device coordinates.
    std::string imageLog(const OdGiRasterImage& image, bool withPixels) {
        cadkit::record::RecorderOptions options;
        options.imagePixels = withPixels;
        GiRecorder rec(&context, options);
        OdStaticRxObject<Node> node;
        // Capturing the image by reference works because the draw happens before imageLog returns.
        node.script = [&image](OdGiWorldDraw& wd) {
            // rasterImageDc belongs to the viewport geometry, so this unchecked cast relies on the
            // recorder handing out one geometry object that serves both kinds of draw. The null
            // pointer with count 0 means no clip polygon.
            static_cast<OdGiViewportGeometry&>(wd.geometry())
                .rasterImageDc(OdGePoint3d(), OdGeVector3d::kXAxis, OdGeVector3d::kYAxis, &image, nullptr, 0, false);
        };
        rec.draw(&node);
        return rec.log().toText();
    }

    // Declared first, so it is built before the context and the stubs and destroyed after them.
    cadkit::testing::TestHost host;
    OdStaticRxObject<OdGiDefaultContext> context;
    std::vector<std::unique_ptr<OdDbStub>> stubs;
};

const OdCmEntityColor kRed(255, 0, 0);

// Each row lets a child end in a different way inside a parent, then draws a third, unrelated
// drawable with the same recorder. Whatever the child left must show neither in the parent nor in
// that third one.
TEST_F(RecorderTest, NestedDrawablesLeaveNothingBehind) {
    struct Row {
        const char* name;
        // Runs after the common setup, so it can override any of those values.
        std::function<void(Node& parent, Node& child)> setUp;
        const char* expected;  // the log between the header and the second top-level drawable
        // When the child throws, the parent's subWorldDraw is left before it notes its transform,
        // so that check has to be skipped.
        bool throws;
    };
    // Two spaces of indent stand for one level of nested draw. Lines a drawable causes are
    // indented one level deeper than its own draw line.
    const Row rows[] = {
        {"returns normally", [](Node&, Node&) {},
         "draw TestNode h=1 flags=0x1\n"
         "  set trueColor C2:FF0000\n"
         "  polyline n=2 normal=- marker=-1 (0,0,0) (1,0,0)\n"
         "  draw TestNode h=2 flags=0x1\n"
         "    polyline n=2 normal=- marker=-1 (0,0,0) (1,0,0)\n"
         "  end\n"
         "end\n",
         false},
        {"leaves a transform and a clip pushed",
         [](Node&, Node& child) {
             child.script = [](OdGiWorldDraw& wd) {
                 // Matrices are logged row by row, so the move by 5 along x is the fourth number
                 // of m. Nothing pops this push or the clip: the log must count both in its
                 // unbalanced warning before the child's end line.
                 wd.geometry().pushModelTransform(OdGeMatrix3d::translation(OdGeVector3d(5, 0, 0)));
                 OdGiClipBoundary clip;
                 clip.m_Points.append(OdGePoint2d(0, 0));
                 clip.m_Points.append(OdGePoint2d(1, 0));
                 clip.m_Points.append(OdGePoint2d(1, 1));
                 wd.geometry().pushClipBoundary(&clip);
                 // Also left set on purpose of the row: the line weight must be back at by-layer
                 // once the drawing is over.
                 wd.subEntityTraits().setLineWeight(OdDb_LineWeight(50));
             };
         },
         "draw TestNode h=1 flags=0x1\n"
         "  set trueColor C2:FF0000\n"
         "  polyline n=2 normal=- marker=-1 (0,0,0) (1,0,0)\n"
         "  draw TestNode h=2 flags=0x1\n"
         "    polyline n=2 normal=- marker=-1 (0,0,0) (1,0,0)\n"
         "    pushTransform m=(1,0,0,5,0,1,0,0,0,0,1,0,0,0,0,1)\n"
         "    pushClip normal=(0,0,1) point=(0,0,0) points=(0,0)-(1,0)-(1,1) toClip=(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1) "
         "inverse=(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1) front=0 back=0 clipFront=0 clipBack=0 drawBoundary=0\n"
         "    set lineWeight 50\n"
         "    warn unbalanced transforms=1 clips=1\n"
         "  end\n"
         "end\n",
         false},
        {"throws",
         [](Node&, Node& child) {
             child.script = [](OdGiWorldDraw& wd) {
                 // Pushing by a normal rather than a matrix: the z axis yields the identity, and
                 // the record keeps the normal beside it.
                 wd.geometry().pushModelTransform(OdGeVector3d(0, 0, 1));
                 wd.subEntityTraits().setTrueColor(OdCmEntityColor(0, 255, 0));
                 // Leaves through both open drawables. The log still closes them with two end
                 // lines, and the error line comes after those, at the outermost level.
                 throw OdError(eInvalidInput);
             };
         },
         "draw TestNode h=1 flags=0x1\n"
         "  set trueColor C2:FF0000\n"
         "  polyline n=2 normal=- marker=-1 (0,0,0) (1,0,0)\n"
         "  draw TestNode h=2 flags=0x1\n"
         "    polyline n=2 normal=- marker=-1 (0,0,0) (1,0,0)\n"
         "    pushTransform m=(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1) normal=(0,0,1)\n"
         "    set trueColor C2:00FF00\n"
         "    warn unbalanced transforms=1 clips=0\n"
         "  end\n"
         "end\n"
         "error code=5 description=\"Invalid input\"\n",
         true},
        {"answers invisible", [](Node&, Node& child) { child.flags = kDrawableIsInvisible | kDrawableIsAnEntity; },
         "draw TestNode h=1 flags=0x1\n"
         "  set trueColor C2:FF0000\n"
         "  polyline n=2 normal=- marker=-1 (0,0,0) (1,0,0)\n"
         "  draw TestNode h=2 flags=0x11\n"
         "  end\n"
         "end\n",
         false},
        {"leaves the rest to viewportDraw", [](Node&, Node& child) { child.viewportOnly = true; },
         "draw TestNode h=1 flags=0x1\n"
         "  set trueColor C2:FF0000\n"
         "  polyline n=2 normal=- marker=-1 (0,0,0) (1,0,0)\n"
         "  draw TestNode h=2 flags=0x1\n"
         "    polyline n=2 normal=- marker=-1 (0,0,0) (1,0,0)\n"
         "    polylineEye n=2 (0,0,0) (0,1,0)\n"
         "  end\n"
         "end\n",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OdStaticRxObject<Node> parent, child, next;
        parent.stub = stub(1);
        child.stub = stub(2);
        next.stub = stub(3);
        parent.color = kRed;
        parent.children = {&child};
        row.setUp(parent, child);

        // A new recorder per row, but one for both top-level draws, since what is tested is
        // whether state leaks from the first into the second.
        GiRecorder rec(&context);
        // True even for the row that throws: an OdError becomes an error record and drawing may go
        // on, unlike a cancel, for which drawCatching answers false.
        EXPECT_TRUE(rec.drawCatching(&parent));
        rec.draw(&next);

        // Frames the row's part with the header and the plain third drawable, which must look the
        // same whatever happened before it.
        const std::string expected = std::string("cadkit-gilog 1\n") + row.expected +
                                     "draw TestNode h=3 flags=0x1\n"
                                     "  polyline n=2 normal=- marker=-1 (0,0,0) (1,0,0)\n"
                                     "end\n";
        EXPECT_EQ(rec.log().toText(), expected);
        // Parsing the text and writing it again must give the same bytes, warnings and error lines
        // included.
        EXPECT_EQ(GiLog::fromText(expected).toText(), expected);
        // The child drew with the parent's traits, the parent went on untouched by what the
        // child left, and the next top-level drawable started from the defaults.
        if (!(child.flags & kDrawableIsInvisible)) {
            // An invisible child is not drawn, so its seenColor would still hold the default and
            // say nothing about inheritance.
            EXPECT_EQ(child.seenColor, kRed);
        }
        if (!row.throws) {
            EXPECT_TRUE(parent.seenTransformAfterChildren.isEqualTo(OdGeMatrix3d::kIdentity));
        }
        // By-layer is the colour a top-level drawable starts with; red here would mean that the
        // parent's trait had leaked.
        EXPECT_TRUE(next.seenColor.isByLayer());
        EXPECT_EQ(rec.transformDepth(), 0);
        EXPECT_EQ(rec.clipDepth(), 0);
        EXPECT_EQ(rec.traits().lineWeight, kLnWtByLayer);
    }
}

// Handing records on as they are complete keeps what the recorder fills in after adding others: a
// drawable's flags after the traits its setAttributes set, a layer's line after its traits.
TEST_F(RecorderTest, RecordsHandedOnAsTheyAreCompleteAreTheLogItWouldKeep) {
    // The smart pointer keeps the level alive in the test, and the stub holds a second reference.
    OdRxObjectPtr level = OdRxObjectImpl<Level>::createObject();
    OdDbStub* levelId = stub(0x1A5, level);
    OdStaticRxObject<Node> parent, child, grandchild;
    parent.color = kRed;
    parent.layer = levelId;
    child.color = OdCmEntityColor(0, 255, 0);
    child.layer = levelId;
    grandchild.color = OdCmEntityColor(OdCmEntityColor::kByLayer);
    grandchild.script = [](OdGiWorldDraw& wd) {
        wd.subEntityTraits().setLineWeight(OdDb_LineWeight(50));
        wd.geometry().circle(OdGePoint3d(1, 2, 0), 3, OdGeVector3d::kZAxis);
    };
    // The grandchild hangs under the child and directly under the parent, so it is drawn at two
    // depths with different inherited colours and the shared layer.
    child.children = {&grandchild};
    parent.children = {&child, &grandchild};

    // Two recorders draw the same tree, one keeping its records and the other passing them on.
    // Their texts must agree.
    GiRecorder kept(&context);
    kept.draw(&parent);
    GiRecorder handing(&context);
    GiLog handed;
    // Records are moved out to the callback as they become complete, in log order; collecting them
    // in a second GiLog allows a comparison by text.
    handing.log().streamTo([&](cadkit::record::Record&& r) { handed.records().push_back(std::move(r)); });
    handing.draw(&parent);
    // Hands on what is still held back at the end; without it the last records might not have
    // reached the collecting log.
    handing.log().flush();
    EXPECT_TRUE(handing.log().records().empty());
    EXPECT_EQ(handed.toText(), kept.log().toText());
    // Guards the comparison above against passing on two nearly empty logs.
    EXPECT_GT(kept.log().records().size(), 12u);
}

// draw() lets an exception through after unwinding the state, while drawCatching() turns a cancel
// into a record and the answer false. The second half checks that pops cannot reach below what the
// drawable itself pushed.
TEST_F(RecorderTest, ExceptionsGoOnAfterTheStateIsRestored) {
    OdStaticRxObject<Node> parent, child;
    parent.color = kRed;
    parent.children = {&child};
    child.script = [](OdGiWorldDraw& wd) {
        wd.geometry().pushModelTransform(OdGeVector3d(1, 0, 0));
        throw OdEdCancel();
    };
    GiRecorder rec(&context);
    EXPECT_THROW(rec.draw(&parent), OdEdCancel);
    EXPECT_EQ(rec.transformDepth(), 0);
    // The parent was red when the cancel passed through, so by-layer here shows that its traits
    // were taken back as well.
    EXPECT_TRUE(rec.traits().trueColor.isByLayer());
    // As a device: a cancel ends the update.
    EXPECT_FALSE(rec.drawCatching(&parent));
    EXPECT_EQ(rec.log().records().back().name, "cancel");
    // A pop of what the drawable did not push is refused, so the parent's state survives.
    child.script = [](OdGiWorldDraw& wd) {
        // Neither call has a matching push in this drawable; each must give a warning instead of
        // changing the stack.
        wd.geometry().popModelTransform();
        wd.geometry().popClipBoundary();
    };
    parent.script = nullptr;
    OdStaticRxObject<Node> outer;
    outer.children = {&parent};
    outer.script = nullptr;
    GiRecorder rec2(&context);
    // Pushed outside any drawable, so it lies on the stack below all three nested ones. A pop that
    // went through would take this one.
    rec2.viewportDraw().geometry().pushModelTransform(OdGeMatrix3d::scaling(2));
    rec2.draw(&outer);
    // Still 1: the outer push survived the child's popModelTransform, and the recorder did not
    // clear it on leaving the top-level drawable.
    EXPECT_EQ(rec2.transformDepth(), 1);
    const std::string text = rec2.log().toText();
    EXPECT_NE(text.find("warn popTransform nothing-pushed"), std::string::npos) << text;
    EXPECT_NE(text.find("warn popClip nothing-pushed"), std::string::npos) << text;
}

// Checks the colour that a replay works out, not only the logged trait: by-block takes the
// parent's colour, by-layer the layer's, and with neither to ask the answer is white.
TEST_F(RecorderTest, ColoursResolveByCellFromTheParentAndByLevelFromTheLayer) {
    OdRxObjectPtr level = OdRxObjectImpl<Level>::createObject();
    OdDbStub* levelId = stub(0x1A5, level);
    struct Row {
        const char* name;
        std::optional<OdCmEntityColor> parentColor;  // none: the child is drawn at the top
        // Empty leaves the colour as inherited. Under a red parent that is red, and at the top it
        // is by-layer.
        std::optional<OdCmEntityColor> childColor;
        bool childOnLevel;
        OdCmEntityColor expected;
    };
    const Row rows[] = {
        {"by cell inside a red cell", kRed, OdCmEntityColor(OdCmEntityColor::kByBlock), false, kRed},
        {"by cell at the top", std::nullopt, OdCmEntityColor(OdCmEntityColor::kByBlock), false, LogState::white()},
        {"by level", kRed, OdCmEntityColor(OdCmEntityColor::kByLayer), true, OdCmEntityColor(0, 0, 255)},
        {"by level on no layer", std::nullopt, std::nullopt, false, LogState::white()},
        {"the parent's colour, not its level's", kRed, std::nullopt, true, kRed},
        {"own colour", kRed, OdCmEntityColor(0, 255, 0), false, OdCmEntityColor(0, 255, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OdStaticRxObject<Node> parent, child;
        child.color = row.childColor;
        if (row.childOnLevel) child.layer = levelId;
        parent.color = row.parentColor;
        parent.children = {&child};
        GiRecorder rec(&context);
        // Without a parent colour the parent is left out entirely, which puts the child at depth 1
        // instead of 2.
        rec.draw(row.parentColor ? static_cast<const OdGiDrawable*>(&parent) : &child);

        // Replay: the colour of the child's polyline.
        LogState state;
        // Stays empty if no polyline turns up at the expected depth, so a wrong depth fails
        // instead of comparing a default colour.
        std::optional<OdCmEntityColor> drawn;
        for (const auto& r : rec.log().records()) {
            state.apply(r);
            // The depth test skips the parent's own polyline, which is at depth 1 when the child
            // is at 2. The state must have applied the earlier records before effectiveColor() is
            // asked.
            if (r.name == "polyline" && state.drawDepth() == (row.parentColor ? 2 : 1)) drawn = state.effectiveColor();
        }
        ASSERT_TRUE(drawn.has_value());
        EXPECT_EQ(*drawn, row.expected);
    }
    // The layer line records what the level's setAttributes gave, once.
    OdStaticRxObject<Node> a, b;
    a.layer = b.layer = levelId;
    GiRecorder rec(&context);
    rec.draw(&a);
    rec.draw(&b);
    const std::string text = rec.log().toText();
    // The layer line has to come before the set line that refers to it, so that a replay knows the
    // layer when it becomes current. Handles are written in hexadecimal.
    EXPECT_NE(text.find("  layer h=1A5 name=\"\" color=C2:0000FF lw=25 linetype=null transparency=0x20000FF off=1 "
                        "frozen=0 plottable=0\n  set layer 1A5\n"),
              std::string::npos)
        << text;
    // Searches again from one character past the first hit; finding nothing means that b reused
    // the layer a had already brought into the log.
    EXPECT_EQ(text.find("layer h=1A5", text.find("layer h=1A5") + 1), std::string::npos) << text;
}

TEST_F(RecorderTest, LayersAreToldAgainAfterTheyWereSwitchedAndWhenAnotherTakesTheirHandle) {
    // A context whose layers are switched while b draws: the replay must see b's level on.
    struct Switching : OdGiDefaultContext {
        // The recorder compares this number to decide whether a layer it has already told may have
        // changed; raising it makes the layer be told again at its next use.
        OdUInt64 generation = 0;
        OdUInt64 layerStateGeneration() const override { return generation; }
    };
    OdStaticRxObject<Switching> switching;
    OdRxObjectPtr level = OdRxObjectImpl<Level>::createObject();
    OdRxObjectPtr other = OdRxObjectImpl<Level>::createObject();
    OdDbStub* levelId = stub(0x1A5, level);
    OdDbStub* sameHandle = stub(0x1A5, other);  // a layer of another database
    OdStaticRxObject<Node> a, b, c, d, e;
    a.layer = b.layer = c.layer = e.layer = levelId;
    d.layer = sameHandle;
    GiRecorder rec(&switching);
    rec.draw(&a);
    // Switches the level on without raising the generation, so the draw of b must still go by the
    // layer record written for a.
    static_cast<Level*>(level.get())->flags = 0;
    rec.draw(&b);  // the same generation: not told again, though it changed
    ++switching.generation;
    rec.draw(&c);
    rec.draw(&d);  // off, under the same handle
    rec.draw(&e);  // on again: the handle is the first layer's once more
    LogState state;
    std::vector<bool> off;
    for (const auto& r : rec.log().records()) {
        state.apply(r);
        // Looks the layer up by handle at the moment a node's line is drawn, as a renderer
        // replaying the log would see it.
        if (r.name == "polyline") off.push_back(state.findLayer(0x1A5)->off);
    }
    // One entry per node: a off, b still off, c on after the new generation, d off through the
    // other layer of that handle, e on again.
    EXPECT_EQ(off, (std::vector<bool>{true, true, false, true, false}));
    const std::string text = rec.log().toText();
    int told = 0;
    for (std::size_t at = text.find("layer h=1A5"); at != std::string::npos; at = text.find("layer h=1A5", at + 1))
        ++told;
    // Told for a, c, d and e but not for b. The lines "set layer 1A5" do not count, as they lack
    // the "h=".
    EXPECT_EQ(told, 4) << text;
}

TEST_F(RecorderTest, TraitsObjectAnswersForTheDrawAndTheContextAndRegenAbortFollowsTheCancelFlag) {
    std::atomic<bool> cancel{false};
    cadkit::record::RecorderOptions options;
    // The options keep a pointer, so the flag must live as long as the recorder uses it.
    options.cancelFlag = &cancel;
    // A negative deviation is not passed on to drawables; deviation() answers 0.01 below.
    options.deviation = -1.0;
    GiRecorder rec(&context, options);
    OdGiSubEntityTraits& traits = rec.subEntityTraits();
    // The traits object can be cast to both draw interfaces, so code that holds only the traits
    // still reaches the context and the viewport.
    OdSmartPtr<OdGiWorldDraw> wd = OdSmartPtr<OdGiWorldDraw>::cast(&traits);
    OdSmartPtr<OdGiViewportDraw> vd = OdSmartPtr<OdGiViewportDraw>::cast(&traits);
    ASSERT_FALSE(wd.isNull());
    ASSERT_FALSE(vd.isNull());
    EXPECT_EQ(wd->context(), &context);
    EXPECT_EQ(wd->regenType(), kOdGiStandardDisplay);
    EXPECT_EQ(wd->deviation(kOdGiMaxDevForCircle, OdGePoint3d()), 0.01);
    EXPECT_FALSE(wd->regenAbort());
    // Set after the recorder was made: regenAbort() must read the flag at each call, not a copy
    // from construction.
    cancel = true;
    EXPECT_TRUE(wd->regenAbort());
    // The top view: eye coordinates are world coordinates.
    EXPECT_TRUE(vd->viewport().getWorldToEyeTransform().isEqualTo(OdGeMatrix3d::kIdentity));
}

// Bad counts and lists must throw before a record is added. The second half then shows that the
// same recorder still takes a valid shell.
TEST_F(RecorderTest, MalformedGeometryIsRefusedBeforeAnythingIsRead) {
    GiRecorder rec(&context);
    OdGiWorldGeometry& g = rec.viewportDraw().geometry();
    const OdGePoint3d pts[3] = {};
    // Seven entries: 3,0,1,2 uses four of them, then the count 4 finds only 0 and 1 left. Trusting
    // it would read past the array.
    const OdInt32 runsPast[] = {3, 0, 1, 2, 4, 0, 1};  // the second face claims four of three
    const OdInt32 zeroCount[] = {0};
    EXPECT_THROW(g.polyline(-1, pts), OdError);
    EXPECT_THROW(g.polygon(2, nullptr), OdError);
    EXPECT_THROW(g.shell(3, pts, 7, runsPast), OdError);
    EXPECT_THROW(g.shell(3, pts, 1, zeroCount), OdError);
    EXPECT_THROW(g.mesh(-1, 2, pts), OdError);
    // Only the length is wrong here. -1 is accepted elsewhere in these tests, so not every
    // negative length is refused.
    EXPECT_THROW(g.text(pts[0], OdGeVector3d::kZAxis, OdGeVector3d::kXAxis, u"x", -2, false, nullptr), OdError);
    // Six refused calls leave no partial record behind.
    EXPECT_TRUE(rec.log().records().empty());
    // A shell with a hole: face data per face, edge data per edge of every loop.
    const OdGePoint3d square[4] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    // A negative count adds a hole to the face before it: 4,0,1,2,3 is the outer loop and -3,0,1,2
    // the hole. That makes nine entries, the number passed to shell(), but one face.
    const OdInt32 faces[] = {4, 0, 1, 2, 3, -3, 0, 1, 2};
    // Four edges of the outer loop plus three of the hole, in list order, give seven flags; the
    // hole starts no face, so one face colour is enough.
    const OdUInt8 visible[7] = {1, 1, 1, 1, 0, 0, 0};
    const OdCmEntityColor faceColor[1] = {kRed};
    OdGiEdgeData edges;
    edges.setVisibility(visible);
    OdGiFaceData faceData;
    faceData.setTrueColors(faceColor);
    g.shell(4, square, 9, faces, &edges, &faceData);
    EXPECT_EQ(rec.log().toText(),
              "cadkit-gilog 1\n"
              "shell nv=4 verts=(0,0,0)-(4,0,0)-(4,4,0)-(0,4,0) faces=(4,0,1,2,3,-3,0,1,2) "
              "edgeVisibility=(1,1,1,1,0,0,0) faceTrueColors=[C2:FF0000]\n");
}

}  // namespace

namespace {

// A 2×2 24-bit image.
class TinyImage : public OdGiRasterImage {
public:
    // Reference counting does nothing here: the image lives as long as its variable, and a
    // reference taken by the recorder would not prolong that.
    void addRef() override {}
    void release() override {}
    OdUInt32 numRefs() const override { return 1; }
    OdUInt32 pixelWidth() const override { return 2; }
    OdUInt32 pixelHeight() const override { return 2; }
    OdUInt32 colorDepth() const override { return 24; }
    OdUInt32 numColors() const override { return 0; }
    OdColorRef color(OdUInt32) const override { return 0; }
    OdUInt32 paletteDataSize() const override { return 0; }
    void paletteData(OdUInt8*) const override {}
    void scanLines(OdUInt8* bytes, OdUInt32 firstLine, OdUInt32 numLines) const override {
        for (OdUInt32 i = 0; i < numLines * scanLineSize(); ++i) bytes[i] = OdUInt8(firstLine * 16 + i);
    }
};

// Rows come from the bottom, pixels as B, G, R: the record holds RGBA rows from the top.
TEST_F(RecorderTest, ImagePixelsGoIntoTheRecordOnlyWhenAsked) {
    TinyImage image;
    for (bool withPixels : {false, true}) {
        const std::string text = imageLog(image, withPixels);
        const GiLog log = GiLog::fromText(text);
        const cadkit::record::Record* r = nullptr;
        for (const auto& record : log.records())
            if (record.name == "rasterImageDc") r = &record;
        ASSERT_NE(r, nullptr);
        // The digest is written in either case, so a log without pixels can still tell images
        // apart.
        EXPECT_NE(r->find("digest"), nullptr);
        if (!withPixels) {
            EXPECT_EQ(r->find("pixels"), nullptr);
            continue;
        }
        ASSERT_NE(r->find("pixels"), nullptr);
        EXPECT_EQ(cadkit::record::decodePixels(r->find("pixels")->text(), 16),
                  (std::vector<std::uint8_t>{18, 17, 16, 255, 21, 20, 19, 255, 2, 1, 0, 255, 5, 4, 3, 255}));
        EXPECT_EQ(log.toText(), text);
    }
}

// An image whose claims are not to be believed; it never writes a scan line.
class ClaimingImage : public TinyImage {
public:
    ClaimingImage(OdUInt32 width, OdUInt32 height, OdUInt32 depth, OdUInt32 lineSize)
        : width_(width), height_(height), depth_(depth), lineSize_(lineSize) {}
    OdUInt32 pixelWidth() const override { return width_; }
    OdUInt32 pixelHeight() const override { return height_; }
    OdUInt32 colorDepth() const override { return depth_; }
    // A line size of 0 stands for no claim, and the inherited calculation is used.
    OdUInt32 scanLineSize() const override { return lineSize_ ? lineSize_ : TinyImage::scanLineSize(); }
    void scanLines(OdUInt8*, OdUInt32, OdUInt32) const override {}

private:
    OdUInt32 width_, height_, depth_, lineSize_;
};

// Sizes whose product wraps, or scan lines far beyond a row's need: no pixels, a warning, no crash.
TEST_F(RecorderTest, ImagePixelsOfHostileSizesAreLeftOutWithAWarning) {
    // The first case has 2^31 × 2^31 = 2^62 pixels; at four bytes each that is 2^64, which wraps
    // to 0 in 64 bits and would pass a plain size check. The second asks for almost 4 GiB per line
    // where two 24-bit pixels need 6 bytes.
    const struct {
        const char* name;
        ClaimingImage image;
    } cases[] = {
        {"2^31 x 2^31 at one bit", ClaimingImage(0x80000000u, 0x80000000u, 1, 0)},
        {"a 4 GiB scan line for 2 pixels", ClaimingImage(2, 2, 24, 0xFFFFFFFFu)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = imageLog(c.image, true);
        EXPECT_EQ(text.find("pixels="), std::string::npos) << text;
        EXPECT_NE(text.find("warn imagePixels left-out"), std::string::npos) << text;
        EXPECT_EQ(GiLog::fromText(text).toText(), text);
    }
}

// Makes one call of each geometry kind in a fixed order and compares the whole log with a stored
// file, so adding, moving or changing a call here changes that file too.
TEST_F(RecorderTest, EveryKindOfGeometryMatchesItsGolden) {
    OdRxObjectPtr level = OdRxObjectImpl<Level>::createObject();
    // On, so that the golden also serves as a drawing a renderer shows.
    static_cast<Level*>(level.get())->flags = 0;
    OdDbStub* levelId = stub(0x1A5, level);
    OdStaticRxObject<Node> cell, part;
    cell.stub = stub(0x1F4);
    cell.layer = levelId;
    cell.children = {&part};
    part.color = OdCmEntityColor(OdCmEntityColor::kByBlock);
    // Runs after the child has been drawn, so the traits set here affect the cell's later geometry
    // and not the part.
    cell.script = [](OdGiWorldDraw& wd) {
        OdGiWorldGeometry& g = wd.geometry();
        OdGiSubEntityTraits& t = wd.subEntityTraits();
        t.setTrueColor(OdCmEntityColor(OdCmEntityColor::kByLayer));
        t.setFillType(kOdGiFillAlways);
        t.setDrawFlags(OdGiSubEntityTraits::kDrawSecondaryFill);
        t.setTransparency(OdCmTransparency(OdUInt8(128)));
        // One third has no exact decimal or binary form, so it shows whether the written digits
        // survive being read back.
        g.circle(OdGePoint3d(1, 2, 0), 1.0 / 3.0, OdGeVector3d::kZAxis);
        g.circularArc(OdGePoint3d(), 2, OdGeVector3d::kZAxis, OdGeVector3d::kXAxis, 3.141592653589793, kOdGiArcChord);
        g.ellipArc(OdGeEllipArc3d(OdGePoint3d(), OdGeVector3d::kXAxis, OdGeVector3d::kYAxis, 3, 1, 0, 1.5));
        OdArray<OdGePoint3d> poles;
        poles.append(OdGePoint3d(0, 0, 0));
        poles.append(OdGePoint3d(1, 2, 0));
        poles.append(OdGePoint3d(2, 0, 0));
        // Degree 2 with three poles needs 3 + 2 + 1 = 6 knots.
        const double knots[] = {0, 0, 0, 1, 1, 1};
        g.nurbs(OdGeNurbCurve3d(2, OdGeKnotVector(6, knots), poles));
        const OdGePoint3d grid[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        g.mesh(2, 2, grid);
        OdGiTextStyle style;
        style.setFont(u"Arial", false, true, 0, 34);
        style.setTextSize(2.5);
        style.setBackward(true);
        // Holds a character outside ASCII and a %% code, both of which have to come through the
        // text form. Length -1 is used with the whole string; the next call gives 3 for a string
        // of six letters.
        g.text(OdGePoint3d(0, -3, 0), OdGeVector3d::kZAxis, OdGeVector3d::kXAxis, u"Ma\u00DFe %%d", -1, false, &style);
        g.text(OdGePoint3d(0, -6, 0), OdGeVector3d::kZAxis, OdGeVector3d::kXAxis, u"second", 3, true, &style);
        // Static, so the image still exists after the script has returned.
        static TinyImage image;
        const OdGePoint2d clip[3] = {{0, 0}, {2, 0}, {0, 2}};
        static_cast<OdGiViewportGeometry&>(g).rasterImageDc(OdGePoint3d(5, 5, 0), OdGeVector3d(0.5, 0, 0),
                                                            OdGeVector3d(0, 0.5, 0), &image, clip, 3, true);
        const OdGePoint3d box[2] = {{-1, -7, 0}, {5, 6, 0}};
        g.setExtents(box);
    };
    GiRecorder rec(&context);
    rec.draw(&cell);
    const std::string text = rec.log().toText();
    // Checked apart from the golden, so a failure tells whether reading back or the recorded
    // content is at fault.
    EXPECT_EQ(GiLog::fromText(text).toText(), text);
    CADKIT_EXPECT_GOLDEN(text, "every_geometry.gilog");
}

}  // namespace

namespace {

// A line type whose setAttributes gives one symbol-carrying dash and a gap.
class SymbolLinetype : public OdGiDrawable {
public:
    // Shares the level's descriptor instead of having its own; what makes it a line type is the
    // traits it fills.
    static OdRxClass* desc() { return gLevelClass; }
    OdRxClass* isA() const override { return gLevelClass; }
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override {
        // Asked with any other kind of traits it sets nothing.
        if (auto* t = dynamic_cast<OdGiLinetypeTraits*>(traits)) {
            t->setDashes(dashes);
            // Fixed at 1 whatever the dashes add up to. In the row with dashes 1 and -1 the
            // expected symbols are 2 apart, so the period must come from the dashes and not from
            // this value.
            t->setPatternLength(1.0);
        }
        return 0;
    }
    OdArray<OdGiLinetypeDashData> dashes;
};

struct Placement {
    OdGePoint3d at;
    // Not normalised: its length is the scale at which the symbol was placed.
    OdGeVector3d xAxis;
};

// Where each symbol the recorder placed went: its origin and its x axis.
std::vector<Placement> placementsOf(const GiRecorder& rec) {
    // Takes every pushTransform in the log as a symbol, so drawables in the tests that use this
    // must not push transforms themselves.
    std::vector<Placement> placed;
    for (const auto& r : rec.log().records())
        if (r.name == "pushTransform") {
            const OdGeMatrix3d m = r.find("m")->asMatrix();
            // transformBy changes the object it is called on, hence the copies of the constants.
            // The point picks up the whole matrix, the vector only its turn and scale.
            OdGePoint3d at = OdGePoint3d::kOrigin;
            OdGeVector3d xAxis = OdGeVector3d::kXAxis;
            placed.push_back({at.transformBy(m), xAxis.transformBy(m)});
        }
    return placed;
}

}  // namespace

// Symbols of a line type's dashes go where their dash begins along the whole polyline, turned with
// its segment, moved, turned and scaled by the dash, and scaled with the line type.
TEST_F(RecorderTest, LinetypeSymbolsArePlacedWhereTheirDashesBeginAlongThePolyline) {
    constexpr double kHalfPi = 1.5707963267948966;
    struct Row {
        const char* name;
        // A negative length is a gap. With 0.5 and -0.5 the period is 1, multiplied by the line
        // type scale.
        double dashLength, gapLength, scale;
        // Offsets are along and across the segment. For the row with 0.25, 0.5 and a quarter turn,
        // the second dash begins at the bend (2,0), where along is +y and across is -x: (2 - 0.5,
        // 0 + 0.25) = (1.5, 0.25). Its x axis turns from +y to -x and is halved to (-0.5, 0).
        double x, y, rotation, symbolScale;
        bool symbolDrawable;
        std::vector<Placement> expected;
    };
    // The bent line is 2 + 1 = 3 long. A period of 1 starts dashes at 0, 1 and 2; the one at 3
    // would begin at the very end and is not expected. At a bend the symbol belongs to the segment
    // that starts there.
    const Row rows[] = {
        {"one a unit, the last at the bend turned with the second segment",
         0.5,
         -0.5,
         1.0,
         0,
         0,
         0,
         1,
         true,
         {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {0, 1, 0}}}},
        {"a line type scale of 2 doubles the period and the symbol",
         0.5,
         -0.5,
         2.0,
         0,
         0,
         0,
         1,
         true,
         {{{0, 0, 0}, {2, 0, 0}}, {{2, 0, 0}, {0, 2, 0}}}},
        {"moved along and across, turned and scaled by the dash",
         1.0,
         -1.0,
         1.0,
         0.25,
         0.5,
         kHalfPi,
         0.5,
         true,
         {{{0.25, 0.5, 0}, {0, 0.5, 0}}, {{1.5, 0.25, 0}, {-0.5, 0, 0}}}},
        {"a symbol without a drawable places nothing", 0.5, -0.5, 1.0, 0, 0, 0, 1, false, {}},
        {"a pattern of length 0 places nothing", 0.0, 0.0, 1.0, 0, 0, 0, 1, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Releases the ids of the previous row, whose recorder and line are already gone, so
        // handles can be used again.
        stubs.clear();
        OdRxObjectPtr symbol = OdRxObjectImpl<Node>::createObject();
        OdDbStub* symbolId = stub(0x51, row.symbolDrawable ? symbol : OdRxObjectPtr());
        OdSmartPtr<SymbolLinetype> lt = OdRxObjectImpl<SymbolLinetype>::createObject();
        OdGiLinetypeDashData dash;
        dash.length = row.dashLength;
        dash.symbolId = symbolId;
        dash.symbolX = row.x;
        dash.symbolY = row.y;
        dash.symbolRotation = row.rotation;
        dash.symbolScale = row.symbolScale;
        lt->dashes.append(dash);
        lt->dashes.append(OdGiLinetypeDashData{row.gapLength});
        OdDbStub* ltId = stub(0x52, OdRxObjectPtr(lt.get()));
        OdStaticRxObject<Node> line;
        // The line that Node draws before its script does not have the line type yet and so adds
        // no symbols to the count.
        line.script = [&](OdGiWorldDraw& wd) {
            wd.subEntityTraits().setLineType(ltId);
            wd.subEntityTraits().setLineTypeScale(row.scale);
            const OdGePoint3d bent[3] = {OdGePoint3d(0, 0, 0), OdGePoint3d(2, 0, 0), OdGePoint3d(2, 1, 0)};
            wd.geometry().polyline(3, bent);
        };
        GiRecorder rec(&context);
        rec.draw(&line);
        const std::vector<Placement> placed = placementsOf(rec);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the same
        // i.
        ASSERT_EQ(placed.size(), row.expected.size()) << rec.log().toText();
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_NEAR(placed[i].at.distanceTo(row.expected[i].at), 0.0, 1e-12) << i;
            EXPECT_NEAR((placed[i].xAxis - row.expected[i].xAxis).length(), 0.0, 1e-12) << i;
        }
    }
}

// Along arcs, circles, elliptic arcs and curves the symbols go every pattern length of the curve's
// own length, each turned with the curve where it sits (the walk is a degree a step, so on these
// curves positions are within 5e-4 and directions within half a degree of the true curve).
TEST_F(RecorderTest, LinetypeSymbolsFollowArcsAndCurves) {
    constexpr double kPi = 3.141592653589793;
    struct Row {
        const char* name;
        std::function<void(OdGiWorldGeometry&)> draw;
        std::function<Placement(double)> at;  // the point and tangent at a length along the curve
        std::size_t count;
    };
    // Gives the point and unit tangent after length s on a circle about the origin: s / r is the
    // angle walked from the start angle, and sign -1 walks clockwise. With r = 2, from 0 and s = 2
    // the angle is one radian.
    const auto onCircle = [](double r, double from, double sign) {
        return [=](double s) {
            const double t = from + sign * s / r;
            return Placement{{r * std::cos(t), r * std::sin(t), 0}, {-sign * std::sin(t), sign * std::cos(t), 0}};
        };
    };
    // With a period of 1 there is a symbol at 0 and at each whole length before the end. The
    // quarter circle of radius 2 is π ≈ 3.14 long and gets 4, the half circle of radius 3 is 9.42
    // long and gets 10, and the full unit circle is 6.28 long and gets 7.
    const Row rows[] = {
        {"a quarter of radius 2 anticlockwise from x",
         [](OdGiWorldGeometry& g) {
             // The start vector is 3 long while the radius is 2: only its direction may count.
             g.circularArc(OdGePoint3d::kOrigin, 2.0, OdGeVector3d::kZAxis, OdGeVector3d(3, 0, 0), kPi / 2);
         },
         onCircle(2.0, 0.0, 1.0), 4},
        {"a clockwise half of radius 1 from y",
         [](OdGiWorldGeometry& g) {
             g.circularArc(OdGePoint3d::kOrigin, 1.0, OdGeVector3d::kZAxis, OdGeVector3d(0, 1, 0), -kPi);
         },
         onCircle(1.0, kPi / 2, -1.0), 4},
        {"an arc through three points",
         [](OdGiWorldGeometry& g) { g.circularArc(OdGePoint3d(3, 0, 0), OdGePoint3d(0, 3, 0), OdGePoint3d(-3, 0, 0)); },
         onCircle(3.0, 0.0, 1.0), 10},
        {"an elliptic arc that is a circle of radius 1",
         [](OdGiWorldGeometry& g) {
             g.ellipArc(
                 OdGeEllipArc3d(OdGePoint3d::kOrigin, OdGeVector3d::kXAxis, OdGeVector3d::kYAxis, 1, 1, 0, 2 * kPi));
         },
         onCircle(1.0, 0.0, 1.0), 7},
        {"a straight curve of degree 1 from 0 to 3.5",
         [](OdGiWorldGeometry& g) {
             OdGeKnotVector knots;
             // The parameter runs from 0 to 1 over a length of 3.5, so symbols spaced by parameter
             // instead of length would give a different count.
             for (double k : {0.0, 0.0, 1.0, 1.0}) knots.append(k);
             OdArray<OdGePoint3d> poles;
             poles.append(OdGePoint3d(0, 0, 0));
             poles.append(OdGePoint3d(3.5, 0, 0));
             g.nurbs(OdGeNurbCurve3d(1, knots, poles));
         },
         [](double s) {
             return Placement{{s, 0, 0}, {1, 0, 0}};
         },
         4},
        {"three points in a row bound no arc",
         [](OdGiWorldGeometry& g) { g.circularArc(OdGePoint3d(0, 0, 0), OdGePoint3d(1, 0, 0), OdGePoint3d(2, 0, 0)); },
         nullptr, 0},
        {"a sweep that is no number",
         [](OdGiWorldGeometry& g) {
             // Must place nothing and must not throw, since draw() would let the exception through
             // and end the test.
             g.circularArc(OdGePoint3d::kOrigin, 1.0, OdGeVector3d::kZAxis, OdGeVector3d::kXAxis, std::nan(""));
         },
         nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        stubs.clear();
        OdRxObjectPtr symbol = OdRxObjectImpl<Node>::createObject();
        OdDbStub* symbolId = stub(0x71, symbol);
        OdSmartPtr<SymbolLinetype> lt = OdRxObjectImpl<SymbolLinetype>::createObject();
        OdGiLinetypeDashData dash;
        dash.length = 0.5;
        dash.symbolId = symbolId;
        lt->dashes.append(dash);
        lt->dashes.append(OdGiLinetypeDashData{-0.5});
        OdDbStub* ltId = stub(0x72, OdRxObjectPtr(lt.get()));
        OdStaticRxObject<Node> line;
        line.script = [&](OdGiWorldDraw& wd) {
            wd.subEntityTraits().setLineType(ltId);
            row.draw(wd.geometry());
        };
        GiRecorder rec(&context);
        rec.draw(&line);
        const std::vector<Placement> placed = placementsOf(rec);
        ASSERT_EQ(placed.size(), row.count) << rec.log().toText();
        for (std::size_t i = 0; i < placed.size(); ++i) {
            // The period is 1, so symbol i sits at length i. Rows with a null function expect no
            // symbols and never get here.
            const Placement want = row.at(double(i));
            EXPECT_NEAR(placed[i].at.distanceTo(want.at), 0.0, 5e-4) << i;
            // Half a degree is about 0.0087 radians, just under this bound.
            EXPECT_NEAR((placed[i].xAxis - want.xAxis).length(), 0.0, 0.01) << i;
        }
    }
}

// A pattern far finer than its line gets a bounded number of symbols and a warning; a symbol that
// draws with its own line type places no symbols of its own.
TEST_F(RecorderTest, LinetypeSymbolsAreBoundedAndDoNotRecurse) {
    OdSmartPtr<Node> symbol = OdRxObjectImpl<Node>::createObject();
    OdDbStub* symbolId = stub(0x61, OdRxObjectPtr(symbol.get()));
    OdSmartPtr<SymbolLinetype> lt = OdRxObjectImpl<SymbolLinetype>::createObject();
    OdGiLinetypeDashData dash;
    // A single dash without a gap has a period of 1e-9, which would mean a thousand million
    // symbols on a line of length 1.
    dash.length = 1e-9;
    dash.symbolId = symbolId;
    lt->dashes.append(dash);
    OdDbStub* ltId = stub(0x62, OdRxObjectPtr(lt.get()));
    // The symbol sets the very line type that is placing it, so placing symbols inside symbols
    // would never end.
    symbol->script = [&](OdGiWorldDraw& wd) { wd.subEntityTraits().setLineType(ltId); };
    OdStaticRxObject<Node> line;
    line.script = [&](OdGiWorldDraw& wd) {
        wd.subEntityTraits().setLineType(ltId);
        const OdGePoint3d pts[2] = {OdGePoint3d(0, 0, 0), OdGePoint3d(1, 0, 0)};
        wd.geometry().polyline(2, pts);
    };
    GiRecorder rec(&context);
    rec.draw(&line);
    std::size_t pushed = 0, warned = 0;
    for (const auto& r : rec.log().records()) {
        if (r.name == "pushTransform") ++pushed;
        if (r.name == "warn") ++warned;
    }
    // Exact, not an upper bound: one symbol placing symbols of its own would push the count beyond
    // the limit.
    EXPECT_EQ(pushed, 10000u);
    // One warning for the line, not one for each symbol left out.
    EXPECT_EQ(warned, 1u);
    EXPECT_NE(rec.log().toText().find("warn symbols max=10000\n"), std::string::npos);
}
