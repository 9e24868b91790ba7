/*
 * Tests the test host itself, mostly by letting one host end inside a block and then checking from
 * outside, or with a second host, that nothing of it is left. This covers the folder, the
 * configuration, the warnings, the fake modules and the overrule. The golden helper is taken
 * through a missing, a rewritten, a matching and a differing file in a temporary folder. The check
 * of the pinned font is held against what fontTools reads.
 */
#include "cadkit/testing.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/system_services.h"

namespace {

using cadkit::testing::FakeModuleKind;
using cadkit::testing::TestHost;

TEST(TestHost, CapturesWarningsPerHostAndMakesItsFolderTheAllowedRoot) {
    // Kept outside the block, since the path is needed after the host that made it is gone.
    std::string root;
    {
        TestHost host;
        root = host.root();
        host.writeFile("refs/REF.DGN", "x");
        // The file is asked for in lower case and found under its name on disk, so the lookup
        // ignores case and answers the real spelling.
        EXPECT_EQ(cadkit::PathPolicy::find(u"refs/ref.dgn").toUtf8(), root + "/refs/REF.DGN");
        // The path lies outside the allowed root, so access is refused with exactly one warning,
        // which names the path.
        EXPECT_FALSE(cadkit::systemServices().accessFile(u"/etc/passwd"));
        ASSERT_EQ(host.warnings().size(), 1u);
        EXPECT_NE(host.warningTexts()[0].find("/etc/passwd"), std::string::npos);
        // The pinned fonts are in force while the host lives.
        const cadkit::Config c = cadkit::config();
        EXPECT_FALSE(c.fonts.useFontconfig);
        EXPECT_EQ(c.fonts.fontFolders, std::vector<std::string>{"/usr/share/fonts/truetype/dejavu"});
        EXPECT_EQ(c.fonts.substitutions.at("*"), "DejaVuSans.ttf");
    }
    EXPECT_FALSE(std::filesystem::exists(root));
    // The host turned fontconfig off, so finding it on again shows that the saved configuration
    // was put back.
    EXPECT_TRUE(cadkit::config().fonts.useFontconfig);
    TestHost next;
    cadkit::warning(u"only mine");
    EXPECT_EQ(next.warningTexts(), std::vector<std::string>{"only mine"});
}

TEST(TestHost, FakeModulesLoadByNameOnlyWhileTheirTestRegistersThem) {
    for (FakeModuleKind kind :
         {FakeModuleKind::dwgDatabase, FakeModuleKind::modeler, FakeModuleKind::plotStyleServices}) {
        const OdString name = cadkit::testing::fakeModuleName(kind);
        SCOPED_TRACE(name.toUtf8());
        {
            TestHost host;
            // With true as the second argument a module that is not found gives null; with false,
            // as at the end of this test, it throws OdError.
            EXPECT_TRUE(cadkit::dynamicLinker().loadModule(name, true).isNull());
            host.registerFake(kind);
            // The name is accepted with ".dll" added, yet the call is noted under the bare name.
            // The pointer is declared after the host, so it is released before the host unloads
            // the module.
            OdRxModulePtr module = cadkit::dynamicLinker().loadModule(name + u".dll", false);
            ASSERT_FALSE(module.isNull());
            EXPECT_EQ(cadkit::testing::fakeCalls(), std::vector<std::string>{name.toUtf8() + ": initApp"});
            if (kind == FakeModuleKind::plotStyleServices) {
                auto* services = dynamic_cast<cadkit::testing::FakePlotStyleServices*>(module.get());
                ASSERT_NE(services, nullptr);
                OdStreamBufPtr table = OdMemoryStream::createNew();
                table->putBytes("abc", 3);
                EXPECT_TRUE(services->loadPlotStyleTable(table.get()));
                EXPECT_EQ(cadkit::testing::fakeCalls().back(), "DgPlotStyleServices: loadPlotStyleTable 3");
            }
        }
        TestHost later;
        EXPECT_TRUE(cadkit::dynamicLinker().loadModule(name, true).isNull());
        EXPECT_THROW(cadkit::dynamicLinker().loadModule(name, false), OdError);
    }
}

// Null until the overrule test creates the class, so a Thing has a class to report only from then
// until the class is deleted.
OdRxClass* gThingClass = nullptr;
class Thing : public OdGiDrawable {
public:
    static OdRxClass* desc() { return gThingClass; }
    OdRxClass* isA() const override { return gThingClass; }
    // Draws a line so that a Thing that was not hidden would leave geometry in the recorder's log.
    bool subWorldDraw(OdGiWorldDraw* wd) const override {
        const OdGePoint3d p[2] = {};
        wd->geometry().polyline(2, p);
        return true;
    }
};

TEST(TestHost, FakeOverruleSeesEveryStepAndGoesWhenTheHostEnds) {
    OdStaticRxObject<Thing> thing;
    OdStaticRxObject<OdGiDefaultContext> context;
    cadkit::testing::FakeDrawableOverrule hide;  // outlives the host, which removes it
    hide.addFlags = kDrawableIsInvisible;
    {
        TestHost host;
        gThingClass = cadkit::newRxClass(u"TestThing", OdGiDrawable::desc());
        host.addOverrule(gThingClass, &hide);
        cadkit::record::GiRecorder rec(&context);
        rec.draw(&thing);
        EXPECT_EQ(rec.log().toText(), "cadkit-gilog 1\ndraw TestThing h=null flags=0x10\nend\n");
        // Only setAttributes is noted: once the added flag makes the drawable invisible, worldDraw
        // is not called, and the log holds no polyline either.
        EXPECT_EQ(cadkit::testing::fakeCalls(), std::vector<std::string>{"overrule: setAttributes TestThing"});
    }
    EXPECT_FALSE(OdRxOverrule::isOverruling());
    cadkit::deleteRxClass(gThingClass);  // after the host, which removes the overrule from it
}

TEST(Golden, ComparesRewritesOnRequestAndShowsTheDifference) {
    TestHost host;
    // This source file is never created; only its folder matters, as the golden's path is built
    // from it.
    const std::string source = host.root() + "/area/shape_test.cpp";
    const std::string golden = host.root() + "/area/testdata/golden/shape.gilog";
    // Cleared first, so that a run started with the variable set does not write the golden where a
    // missing one is expected.
    unsetenv("CADKIT_UPDATE_GOLDENS");
    auto missing = cadkit::testing::matchesGolden("a\n", "shape.gilog", source.c_str());
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("CADKIT_UPDATE_GOLDENS=1"), std::string::npos);

    setenv("CADKIT_UPDATE_GOLDENS", "1", 1);
    EXPECT_TRUE(cadkit::testing::matchesGolden("one\ntwo\nthree\nfour\n", "shape.gilog", source.c_str()));
    unsetenv("CADKIT_UPDATE_GOLDENS");
    EXPECT_TRUE(std::filesystem::exists(golden));
    EXPECT_TRUE(cadkit::testing::matchesGolden("one\ntwo\nthree\nfour\n", "shape.gilog", source.c_str()));

    auto changed = cadkit::testing::matchesGolden("one\n2\nthree\nfour\nfive\n", "shape.gilog", source.c_str());
    EXPECT_FALSE(changed);
    const std::string message = changed.message();
    EXPECT_NE(message.find("@@ line 2 @@\n  one\n- two\n+ 2\n  three\n  four\n+ five\n"), std::string::npos) << message;
    // A source path relative to the object folder, as a compiler cache may give it.
    EXPECT_TRUE(cadkit::testing::matchesGolden("one\ntwo\nthree\nfour\n", "shape.gilog", "../../area/shape_test.cpp",
                                               host.root().c_str()));
}

TEST(PinnedFont, IsDejaVuSans237AsFontToolsReadsIt) {
    const std::string problem = TestHost::pinnedFontProblem();
    // Peer: fontTools reads the same names from the same file.
    const std::string cmd =
        "/usr/bin/python3 -c \"from fontTools.ttLib import TTFont; f=TTFont('/usr/share/fonts/truetype/dejavu/"
        "DejaVuSans.ttf'); n=f['name']; print(n.getDebugName(1)); print(n.getDebugName(5))\" 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256] = {};
    std::string out;
    while (fgets(buf, sizeof buf, p)) out += buf;
    const int status = pclose(p);
    // The command also fails when Python or the font file is missing, so the comparison below runs
    // only if the peer could read the names.
    if (status != 0) GTEST_SKIP() << "fontTools is not installed";
    const bool expected = out.rfind("DejaVu Sans\nVersion 2.37", 0) == 0;
    // Asks for agreement, not for the right font: with another version installed both sides say
    // no, and the test still passes.
    EXPECT_EQ(problem.empty(), expected) << problem << " / fontTools: " << out;
}

}  // namespace
