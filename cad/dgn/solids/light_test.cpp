// Lights: their property texts read and written, the defaults of each kind, the symbols, hostile
// texts, the drawing of the generated lights (golden) and the solar light a load sets up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "cadkit/gi_log.h"
#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "database/database_impl.h"
#include "database/design_file_header.h"
#include "draw/context.h"
#include "elements/element_general.h"
#include "geometry/elements.h"
#include "linkages/dependency_linkages.h"
#include "solids/cone.h"
#include "solids/light.h"
#include "testing/dgn_test_host.h"
#include "text/text_element.h"
#include "views/view.h"

namespace {

// Checks lights by way of the "Key: value" texts among their components: a test builds a light in
// an in-memory design or reads the generated file, then compares cached values, rewritten lines,
// component classes or recorded draw calls. The helpers texts() and classes() walk a light's
// components in chain order, so the expected lists pin the order as well as the content.
// lightRecords() draws elements into a recorder and keeps only the light traits. The solar and
// golden tests share one generated file, and each test reads its own database from it, so changes
// made in memory stay within one test.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using namespace dgn::lights;

// The cast is unchecked: the element's implementation has to derive from CDGElementGeneral, which
// holds for the lights passed here.
CDGElementGeneral& general(const OdDgElement* e) { return *static_cast<CDGElementGeneral*>(e->impl()); }

// Makes a text that belongs to no database yet; callers hand it straight to addComponent() while
// the returned pointer still lives.
OdDgText3dPtr text(const std::string& line) {
    OdDgText3dPtr t = OdDgText3d::createObject();
    t->setText(OdString::fromUtf8(line));
    return t;
}

// The strings of a light's text components, in order.
std::vector<std::string> texts(const OdDgCellHeader3d* light) {
    // Components that are no 3D text, such as symbol lines and cones, give a null pointer and are
    // left out, so an index into the result counts texts and not components.
    std::vector<std::string> out;
    for (OdDgElementIteratorPtr it = light->createIterator(); !it->isDone(); it->advance()) {
        OdDgText3dPtr t = OdDgText3d::queryPtr(it->currentId().openElement(OdDg::kForRead).get());
        if (!t.isNull()) out.push_back(t->getText().toUtf8());
    }
    return out;
}

// Lists each component's class, property texts included, so callers count one class name instead
// of using the size of the list.
std::vector<std::string> classes(const OdDgCellHeader3d* light) {
    std::vector<std::string> out;
    for (OdDgElementIteratorPtr it = light->createIterator(); !it->isDone(); it->advance())
        out.push_back(it->currentId().openElement(OdDg::kForRead)->isA()->name().toUtf8());
    return out;
}

// A point light as a file gives it: its texts among its components, the cache stale.
OdDgLightPointPtr loaded(dgn::testing::MemoryDesign& d, const std::vector<std::string>& lines) {
    // The texts go in before the light joins the design and no setter runs, so the first getter a
    // test calls has to take its value from the lines.
    OdDgLightPointPtr light = OdDgLightPoint::createObject();
    for (const std::string& l : lines) light->addComponent(text(l).get());
    d.add(light);
    return light;
}

TEST(LightTexts, ReadingEachKey) {
    dgn::testing::MemoryDesign d(true);
    // "Samples: " is also the end of "Min Samples: " and "Max Samples: ", and those two lines come
    // later. A reader that looked for the key anywhere in a line would finish with 21 samples
    // instead of 4.
    OdDgLightPointPtr l =
        loaded(d, {"On: N", "Name: Lamp", "Intensity: 2.5000", "Brightness: 12.5", "Shadow: Y", "Resolution: 512",
                   "Red: 1.000", "Green: 0.500", "Blue: 0.250", "Attenuate: No", "Distance: 3:6.0000", "IES Data: Yes",
                   "IES Rotation: 45.5", "IES Filename: a.ies", "Cone Angle: 30", "Delta Angle: 5", "Samples: 4",
                   "Min Samples: 3", "Max Samples: 21"});
    OdDgLightImpl& p = *l->light();
    EXPECT_FALSE(p.isOn());
    EXPECT_EQ(p.getName().toUtf8(), "Lamp");
    // The fractions compared in this test, such as 2.5, 12.5, 0.25 and 45.5, are exact in binary,
    // so EXPECT_EQ on doubles needs no tolerance.
    EXPECT_EQ(p.getIntensity(), 2.5);
    EXPECT_EQ(p.getBrightness(), 12.5);
    EXPECT_TRUE(p.isShadowOn());
    EXPECT_EQ(p.getShadowResolution(), 512u);
    EXPECT_EQ(p.getGreen(), 0.5);
    EXPECT_EQ(p.getBlue(), 0.25);
    EXPECT_FALSE(p.isAttenuated());              // "No" holds an N
    EXPECT_EQ(p.getAttenuationDistance(), 3.5);  // 3 + 6/12
    EXPECT_TRUE(p.isIesDataOn());
    EXPECT_EQ(p.getIesRotation(), 45.5);
    EXPECT_EQ(p.getIesFileName().toUtf8(), "a.ies");
    EXPECT_EQ(p.getConeAngle(), 30);
    EXPECT_EQ(p.getDeltaAngle(), 5);
    EXPECT_EQ(p.getSamples(), 4u);  // "Min Samples: " sets the minimum only
    EXPECT_EQ(p.getMinSamples(), 3u);
    EXPECT_EQ(p.getMaxSamples(), 21u);
}

TEST(LightTexts, ValueRules) {
    // One row holds the lines of a light and what four getters give for them. A property without a
    // line shows the fresh cache's value, which is why rows that do not mention "On: " or
    // "Attenuate: " expect false and those without an intensity expect 0.
    struct Case {
        std::vector<std::string> lines;
        bool on, attenuated;
        double intensity;
        const char* file;
    } cases[] = {
        {{"On: ", "Attenuate: Yes"}, true, true, 0, ""},                        // no N: true
        {{"Intensity:   7.25abc", "Intensity: x"}, false, false, 0, ""},        // the later text wins; no number is 0
        {{"Intensity: 7.25abc"}, false, false, 7.25, ""},                       // the number as far as it goes
        {{"IES Filename: b.ies", "IES Filename: "}, false, false, 0, "b.ies"},  // an empty name keeps the cached
        {{"Intensity 3", "Red 1", "", "On-Y"}, false, false, 0, ""},            // no key: skipped
    };
    for (const Case& c : cases) {
        // The first line names the row in a failure message; front() requires that a row has at
        // least one line, even if that line is an empty string.
        SCOPED_TRACE(c.lines.front());
        dgn::testing::MemoryDesign d(true);
        // The pointer returned by loaded() is gone at the end of this statement, so the reference
        // relies on the design d, declared before it, to keep the light alive.
        OdDgLightImpl& p = *loaded(d, c.lines)->light();
        EXPECT_EQ(p.isOn(), c.on);
        EXPECT_EQ(p.isAttenuated(), c.attenuated);
        EXPECT_EQ(p.getIntensity(), c.intensity);
        EXPECT_EQ(p.getIesFileName().toUtf8(), c.file);
    }
}

// A setter on a freshly loaded light rewrites its property's line; a distance read in the
// whole:sub form is written back in it.
TEST(LightTexts, SettersAfterLoadRewriteTheirLine) {
    // The three loaded lines keep their places when rewritten. The distance 4.25 splits into 4
    // whole units and 0.25 * 12 = 3 sub-units, giving "4:3.0000"; had the loaded line held a plain
    // number, the colon form would not be expected.
    dgn::testing::MemoryDesign d(true);
    OdDgLightPointPtr l = loaded(d, {"On: N", "Intensity: 2.5000", "Distance: 3:6.0000"});
    l->light()->setIntensity(3);
    l->light()->setAttenuationDistance(4.25);
    l->setOn(true);
    EXPECT_EQ(texts(l.get()), (std::vector<std::string>{"On: Y", "Intensity: 3.0000", "Distance: 4:3.0000"}));
    // Within 1e-10 of the cached value nothing changes; beyond it the text is rewritten.
    l->light()->setIntensity(3 + 1e-11);
    EXPECT_EQ(texts(l.get())[1], "Intensity: 3.0000");
    // The step of 0.00006 is far above the 1e-10 threshold, and four decimals round 3.00006 up to
    // 3.0001, so the rewrite shows in the text.
    l->light()->setIntensity(3.00006);
    EXPECT_EQ(texts(l.get())[1], "Intensity: 3.0001");
    // The cone angle caches its value and writes its whole part; a copy reads the whole part.
    l->light()->setConeAngle(30.7);
    EXPECT_EQ(l->light()->getConeAngle(), 30.7);
    // No cone angle line was loaded, so the setter has to add one, and it lands behind the three
    // lines already there.
    EXPECT_EQ(texts(l.get()).back(), "Cone Angle: 30");
    OdDgLightPointPtr copy = OdDgLightPoint::cast(l->clone().get());
    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(copy->light()->getConeAngle(), 30);
}

TEST(LightTexts, NegativeValuesPrintAsZero) {
    dgn::testing::MemoryDesign d(true);
    OdDgLightSpotPtr l = OdDgLightSpot::createObject();
    d.add(l);
    // The light starts without any line, so the setters create theirs in the order of the calls.
    // Only the text is held at zero: the cache keeps -15, and the distance prints as a plain
    // number because no earlier line set the whole:sub form.
    l->light()->setConeAngle(-15);
    l->light()->setAttenuationDistance(-2);
    EXPECT_EQ(texts(l.get()), (std::vector<std::string>{"Cone Angle: 0", "Distance: 0.0000"}));
    EXPECT_EQ(l->light()->getConeAngle(), -15);
}

TEST(LightDefaults, WhatEachKindWrites) {
    // The factory gives every pass a light of its own, since setupDefaults() writes into the light
    // it gets. All kinds are handled through the cell header pointer, the common type that texts()
    // and addComponent() work with.
    struct Case {
        std::function<OdDgCellHeader3dPtr()> make;
        const char* cellName;
        std::vector<std::string> lines;
    } cases[] = {
        {[] { return OdDgCellHeader3dPtr(OdDgLightDistant::createObject().get()); },
         "DISTLT",
         {"On: Y", "Name: Distant light", "Intensity: 1.0000", "Brightness: 1500.0", "Shadow: Y", "Resolution: 256",
          "Red: 1.000", "Green: 1.000", "Blue: 1.000"}},
        {[] { return OdDgCellHeader3dPtr(OdDgLightPoint::createObject().get()); },
         "PNTLT",
         {"On: Y", "Name: Point light", "Intensity: 1.0000", "Brightness: 1500.0", "Shadow: Y", "Resolution: 256",
          "Red: 1.000", "Green: 1.000", "Blue: 1.000", "Distance: 0.0010", "IES Filename: "}},
        {[] { return OdDgCellHeader3dPtr(OdDgLightSpot::createObject().get()); },
         "SPOTLT",
         {"On: Y", "Name: Spot light", "Intensity: 1.0000", "Brightness: 1500.0", "Shadow: Y", "Resolution: 256",
          "Red: 1.000", "Green: 1.000", "Blue: 1.000", "Distance: 0.0010", "IES Filename: ", "Cone Angle: 30",
          "Delta Angle: 5"}},
        {[] { return OdDgCellHeader3dPtr(OdDgLightArea::createObject().get()); },
         "AREALT",
         {"On: Y", "Name: Area light", "Intensity: 1.0000", "Brightness: 1500.0", "Shadow: Y", "Resolution: 256",
          "Red: 1.000", "Green: 1.000", "Blue: 1.000", "Distance: 0.0010", "IES Filename: ", "Samples: 4"}},
        {[] { return OdDgCellHeader3dPtr(OdDgLightOpenSky::createObject().get()); },
         "SKYLT",
         {"On: Y", "Name: Sky opening", "Max Samples: 20", "Min Samples: 8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cellName);
        // Outside a database too: every text keeps its local id, none is left empty.
        for (bool inDatabase : {true, false}) {
            dgn::testing::MemoryDesign d(true);
            OdDgCellHeader3dPtr light = c.make();
            if (inDatabase) d.add(light);
            OdDgLightImpl* impl = static_cast<OdDgLightImpl*>(light->impl());
            // With true as the second argument the same call throws outside a database, as
            // LinesAndCones shows, so false is what lets the second pass of this loop run.
            impl->setupDefaults(light.get(), false, 1.0);
            EXPECT_EQ(texts(light.get()), c.lines);
            EXPECT_EQ(light->getName().toUtf8(), c.cellName);
            OdDgAttributeLinkagePtrArray linkages;
            general(light.get()).getLinkagesById(kDependencyPrimaryId, linkages);
            // Asserted, not merely expected, because the next step indexes the first linkage.
            // Exactly one dependency linkage has to be present after the defaults are set.
            ASSERT_EQ(linkages.size(), 1);
            OdDgDepLinkageElementIdPtr dep = OdDgDepLinkageElementId::cast(linkages[0].get());
            ASSERT_FALSE(dep.isNull());
            EXPECT_EQ(dep->getAppId(), kDependencyAppId);
            EXPECT_EQ(dep->getRoot(0), kDependencyRoot);
            // A second setter rewrites the line it made.
            impl->setName(OdString(u"Again"));
            // Index 1 fits all five kinds, as each list of defaults has the name in second place.
            EXPECT_EQ(texts(light.get())[1], "Name: Again");
            // An unchanged number of texts shows that the setter found the line made by
            // setupDefaults() instead of adding a second "Name: " line.
            EXPECT_EQ(texts(light.get()).size(), c.lines.size());
        }
    }
}

TEST(LightDefaults, EnterDataFieldOfTheBrightness) {
    dgn::testing::MemoryDesign d(true);
    OdDgLightDistantPtr l = OdDgLightDistant::createObject();
    d.add(l);
    l->setupDefaults(false, 1.0);
    // Opens the very text that the light has on file for its brightness by id, so the check also
    // covers the link from property to component.
    OdDgText3dPtr t = OdDgText3d::cast(l->light()->propertyTextId(kBrightness).openElement(OdDg::kForRead).get());
    ASSERT_FALSE(t.isNull());
    ASSERT_EQ(t->getEnterDataFieldCount(), 1u);
    // Positions count from 1: "Brightness: " takes 12 characters, so the value begins at the 13th.
    EXPECT_EQ(t->getEnterDataField(0).startPosition, 13);
    EXPECT_EQ(t->getEnterDataField(0).length, 6);  // "1500.0"
    EXPECT_TRUE(t->getInvisibleFlagDefault());
    l->setCellName(OdString(u"OTHER"));
    // The cast to the base class selects the cell's getName(), which the light's own getName()
    // hides. The two differ on purpose of this check: the cell name stays "DISTLT" even after
    // setCellName(), while the light's name comes from its "Name: " text.
    EXPECT_EQ(static_cast<OdDgCellHeader3d*>(l.get())->getName().toUtf8(), "DISTLT");  // the cell name
    EXPECT_EQ(l->getName().toUtf8(), "Distant light");                                 // the light's
}

TEST(LightSymbols, LinesAndCones) {
    dgn::testing::MemoryDesign d(true);
    OdDgLightDistantPtr distant = OdDgLightDistant::createObject();
    OdDgLightPointPtr point = OdDgLightPoint::createObject();
    OdDgLightSpotPtr spot = OdDgLightSpot::createObject();
    d.add(distant);
    d.add(point);
    d.add(spot);
    distant->setupDefaults(true, 10);
    point->setupDefaults(true, 10);
    spot->setupDefaults(true, 10);
    // Compares whole class names, so the property texts that setupDefaults() also adds do not
    // enter the counts.
    auto count = [](const std::vector<std::string>& names, const char* what) {
        return std::count(names.begin(), names.end(), std::string(what));
    };
    EXPECT_EQ(count(classes(distant.get()), "OdDgLine3d"), 3);
    EXPECT_EQ(count(classes(point.get()), "OdDgLine3d"), 32);
    EXPECT_EQ(count(classes(spot.get()), "OdDgCone"), 2);
    // The distant light's long line runs 2.56 back along x.
    for (OdDgElementIteratorPtr it = distant->createIterator(); !it->isDone(); it->advance()) {
        // Texts give a null pointer and are stepped over; the first line met is checked and the
        // loop ends there. The count of 3 above makes sure that there is a line to meet.
        OdDgLine3dPtr line = OdDgLine3d::queryPtr(it->currentId().openElement(OdDg::kForRead).get());
        if (line.isNull()) continue;
        EXPECT_EQ(line->getStartPoint(), OdGePoint3d(0, 0, 0));
        EXPECT_NEAR(line->getEndPoint().x, -2.56, 1e-12);
        break;
    }
    // Without a database there is no white to give them.
    OdDgLightPointPtr outside = OdDgLightPoint::createObject();
    EXPECT_THROW(outside->setupDefaults(true, 1), OdError);
}

// 10^5 texts, most without a key: read once, bounded, the keyed ones found.
TEST(LightTexts, ManyLines) {
    // Every thousandth line, starting with the first, carries the key, which makes 100 intensity
    // lines among 100000. All hold the value 4, so the result does not depend on which of them
    // wins. The final count shows that setIntensity() rewrote a line and added none.
    dgn::testing::MemoryDesign d(true);
    OdDgLightPointPtr light = OdDgLightPoint::createObject();
    for (int i = 0; i < 100000; ++i) light->addComponent(text(i % 1000 == 0 ? "Intensity: 4" : "no colon here").get());
    d.add(light);
    EXPECT_EQ(light->light()->getIntensity(), 4);
    light->light()->setIntensity(5);
    EXPECT_EQ(texts(light.get()).size(), 100000u);
}

// ---- light traits ----

// The "set light…" records of a drawing of the elements.
std::vector<std::string> lightRecords(dgn::testing::MemoryDesign& d, const std::vector<OdDgElementPtr>& elements) {
    // The context takes its database from d even if an element belongs to another one, as in the
    // sun's test. It has to be given its database and view before the recorder draws.
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    OdDgViewPtr view = OdDgView::createObject();
    context.setView(view.get());
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    for (const OdDgElementPtr& e : elements) recorder.drawCatching(e.get());
    context.setDatabase(nullptr);
    std::vector<std::string> out;
    // The log is read line by line and cut after "set ", which is four characters long, so the
    // results start at "lightOn", "lightColor" and so on, and whatever stands before "set" is
    // dropped.
    std::istringstream in(recorder.log().toText());
    for (std::string line; std::getline(in, line);)
        if (line.find("set light") != std::string::npos) out.push_back(line.substr(line.find("set light") + 4));
    return out;
}

TEST(LightTraits, EachKindInTheLog) {
    // The lights get no defaults, so anything without a line shows the fresh cache: intensity 0,
    // colour black, light off. A channel is scaled by 255 and cut: 0.5 gives 127.5, hence 7F.
    // Resolutions of 100 and 8192 come out as 256, while 4096 stays. The spot's angles are doubled
    // from half to full: 2 * 30 = 60 degrees is 1.0472, and 2 * (30 + 5) = 70 degrees is 1.2217.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::function<OdDgCellHeader3dPtr()> make;
        std::vector<std::string> expected;
    } cases[] = {
        {"distant, red 1, green 0.5, blue 0: 0xFF7F00; resolution 100 gives 256",
         {"On: Y", "Red: 1.000", "Green: 0.500", "Blue: 0", "Intensity: 2", "Resolution: 100", "Shadow: N"},
         [] { return OdDgCellHeader3dPtr(OdDgLightDistant::createObject().get()); },
         {"lightOn 1", "lightColor C2:FF7F00", "lightIntensity 2", "lightShadow (0,1,256,1)", "lightDirection (1,0,0)",
          "lightSun 0"}},
        {"point, red 1.5 clamped, resolution 4096, attenuated to 3.5",
         {"Red: 1.5", "Resolution: 4096", "Attenuate: Y", "Distance: 3:6", "Shadow: Y"},
         [] { return OdDgCellHeader3dPtr(OdDgLightPoint::createObject().get()); },
         {"lightOn 0", "lightColor C2:FF0000", "lightIntensity 0", "lightShadow (1,1,4096,1)", "lightPosition (0,0,0)",
          "lightAttenuation (1,1,0,3.5)"}},  // no "On:" text: the fresh cache's false
        {"spot, cone 30 and delta 5: π/3 and 7π/18",
         {"Cone Angle: 30", "Delta Angle: 5", "Resolution: 8192"},
         [] { return OdDgCellHeader3dPtr(OdDgLightSpot::createObject().get()); },
         {"lightOn 0", "lightColor C2:000000", "lightIntensity 0", "lightShadow (0,1,256,1)", "lightPosition (0,0,0)",
          "lightTarget (1,0,0)", "lightAttenuation (0,0,1,10)", "lightCone (1.0471975512,1.2217304764)"}},
        {"sky opening: no light traits",
         {"On: Y", "Max Samples: 20"},
         [] { return OdDgCellHeader3dPtr(OdDgLightOpenSky::createObject().get()); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dgn::testing::MemoryDesign d(true);
        OdDgCellHeader3dPtr light = c.make();
        for (const std::string& l : c.lines) light->addComponent(text(l).get());
        d.add(light);
        // For the sky opening the expected list is empty, so a single light record would fail the
        // row.
        EXPECT_EQ(lightRecords(d, {light}), c.expected);
    }
}

// ---- the solar light of a loaded design ----

OdStaticRxObject<OdDgHostAppServices> gServices;

// The generator's lights.dgn, made once under the host's root.
std::string generatedLights() {
    // The static is set by the first call, which comes from inside a test and so after gtest has
    // set up the environment that provides the root directory. Later calls return the same path
    // without running the generator again.
    static const std::string path = [] {
        const std::string dir = kEnv->host().root() + "/lights";
        const std::string cmd = "/usr/bin/python3 -c \"import sys, tempfile; sys.path.insert(0, '" DGN_GEN_DIR
                                "'); import make_v8, light_gen; light_gen.make_lights(make_v8, sys.argv[1], "
                                "tempfile.mkdtemp())\" '" +
                                dir + "' >/dev/null 2>&1";
        std::filesystem::create_directories(dir);
        // ASSERT_EQ cannot be used here, since it returns without a value and this lambda returns
        // a string. If the script fails, the test goes on and stops where it reads the file; the
        // command's output is discarded, so run it by hand to see the reason.
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return dir + "/lights.dgn";
    }();
    return path;
}

// Queries the light through the database's stored id on every call, so a test sees the current
// light after setupSolarLight() has run again.
OdDgLightDistantPtr sunOf(OdDgDatabase* db) { return OdDgLightDistant::queryPtr(db->impl()->distantLight.get()); }

// The header says: sun and its shadows on, resolution 1024, direction (1, 2, -2), colour
// (0.9, 0.8, 0.25) at intensity 0.75. The light shines against the direction.
TEST(SolarLight, AfterALoadTheDistantLightIsTheSun) {
    OdDgDatabasePtr db = gServices.readFile(OdString::fromUtf8(generatedLights()));
    ASSERT_FALSE(db.isNull());
    OdDgLightDistantPtr sun = sunOf(db.get());
    ASSERT_FALSE(sun.isNull());
    EXPECT_EQ(sun->getName().toUtf8(), "Sun");
    EXPECT_EQ(sun->getSunFlag(), 1u);
    // The list starts with the name and has no brightness line, unlike what setupDefaults() writes
    // for a distant light, so this order belongs to the solar setup alone.
    EXPECT_EQ(texts(sun.get()),
              (std::vector<std::string>{"Name: Sun", "On: Y", "Intensity: 0.7500", "Red: 0.900", "Green: 0.800",
                                        "Blue: 0.250", "Shadow: Y", "Resolution: 1024"}));
    // The image background takes the header's file name.
    OdDgImageBackgroundPtr background = OdDgImageBackground::queryPtr(db->impl()->imageBackground.get());
    ASSERT_FALSE(background.isNull());
    EXPECT_EQ(background->getFileName().toUtf8(), "sky.jpg");
    const OdGeMatrix3d t = sun->getTransformation();
    // The first column of the matrix is the light's x axis. It is the negated solar direction (1,
    // 2, -2) with its length of 3 kept; only the drawn direction is brought to unit length.
    EXPECT_EQ(OdGeVector3d(t[0][0], t[1][0], t[2][0]), OdGeVector3d(-1, -2, 2));  // as it stands
    EXPECT_EQ(sun->getOrigin(), OdGePoint3d(0, 0, 0));
    // The light traits: the unit direction, the sun flag, the colour's channels cut to bytes.
    dgn::testing::MemoryDesign d(true);
    // Channels are cut, not rounded: 0.9 * 255 = 229.5 gives E5, 0.8 * 255 = 204 gives CC and 0.25
    // * 255 = 63.75 gives 3F. The direction is (-1, -2, 2) divided by 3.
    EXPECT_EQ(lightRecords(d, {OdDgElementPtr(sun.get())}),
              (std::vector<std::string>{
                  "lightOn 1", "lightColor C2:E5CC3F", "lightIntensity 0.75", "lightShadow (1,1,1024,1)",
                  "lightDirection (-0.333333333333,-0.666666666667,0.666666666667)", "lightSun 1"}));
}

// The generated lights as the model draws them: each light's traits, its symbols (three lines,
// 32 rays, two cones with the second capped), no geometry for the area light and the sky
// opening, the invisible property texts left out.
TEST(LightGolden, TheLightsDesign) {
    OdDgDatabasePtr db = gServices.readFile(OdString::fromUtf8(generatedLights()));
    ASSERT_FALSE(db.isNull());
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
    ASSERT_FALSE(model.isNull());
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db.get());
    OdDgViewPtr view = OdDgView::createObject();
    context.setView(view.get());
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    // The options belong to what the golden log pins; a change to the deviation can alter the
    // recorded curves and with them the whole comparison.
    options.deviation = 0.05;
    cadkit::record::GiRecorder recorder(&context, options);
    // All elements go into one recorder in the order of the model's iterator, so the log depends
    // on the order of the lights in the generated file as well as on each light.
    for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance())
        recorder.drawCatching(it->currentId().openElement(OdDg::kForRead).get());
    context.setDatabase(nullptr);
    CADKIT_EXPECT_GOLDEN(recorder.log().toText(), "lights.gilog");
}

// The axes the light takes from the header's solar direction.
TEST(SolarLight, AxesFromTheSolarDirection) {
    const double r5 = std::sqrt(5.0);
    // For (1, 2, -2) the x axis is the negated direction, y is x crossed with the world's Z at
    // unit length, (-2, 1, 0) / √5, and z is y crossed with the unit x, (2, 4, 5) / (3√5). That
    // makes the frame left-handed. Straight down, x is parallel to Z and the cross product
    // vanishes, so y is a fixed (0, 1, 0). With 1e300 the square of a part overflows a double, yet
    // y and z still have to be unit vectors.
    struct Case {
        OdGeVector3d solar, x, y, z;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},      // no direction: along x
        {{0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},      // straight down
        {{0, 0, 1e-11}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},  // within the tolerance of none
        {{1, 2, -2}, {-1, -2, 2}, {-2 / r5, 1 / r5, 0}, {2 / (3 * r5), 4 / (3 * r5), 5 / (3 * r5)}},
        {{-1e300, 0, 0}, {1e300, 0, 0}, {0, -1, 0}, {0, 0, 1}},  // huge parts still give a frame
    };
    OdDgDatabasePtr db = gServices.readFile(OdString::fromUtf8(generatedLights()));
    ASSERT_FALSE(db.isNull());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.solar.x + 10 * c.solar.z);
        // The header has to be changed first, because setupSolarLight() derives the axes from it.
        // One database serves all rows, so each row also checks that the axes of the previous one
        // are replaced.
        db->impl()->openDesignFileHeader()->setSolarDirection(c.solar);
        db->impl()->setupSolarLight();
        OdGePoint3d o;
        OdGeVector3d x, y, z;
        sunOf(db.get())->getTransformation().getCoordSystem(o, x, y, z);
        // The x axis keeps the length of the solar direction, so its tolerance grows with that
        // length; y and z are unit vectors and use a fixed one.
        EXPECT_NEAR((x - c.x).length(), 0, 1e-12 * std::max(1.0, c.x.length()));
        EXPECT_NEAR((y - c.y).length(), 0, 1e-12);
        EXPECT_NEAR((z - c.z).length(), 0, 1e-12);
    }
}

}  // namespace
