// The DGN host services: the file search over the test host's root (fonts, references, the
// "XELB_DG" folders, names that try to leave the roots), the message texts, databases made and
// read, and a design's thumbnail.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <vector>
#include <string>

#include "cadkit/config.h"
#include "cadkit/path_policy.h"
#include "database/database_impl.h"
#include "elements/element_record.h"
#include "testing/dgn_test_host.h"
#include "testing/generated_designs.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;

OdString text(const std::string& s) { return OdString::fromUtf8(s); }

TEST(LocateFile, EveryKindInsideTheRoots) {
    dgn::testing::DgnTestHost& host = kEnv->host();
    const std::string root = host.root();
    for (const char* f : {"romans.shx", "arial.ttf", "ref.txt", "passwd", "hosts", "x.dgn", "design/d.dgn",
                          "design/sub/ref.dgn", "xelb/b/lib.rsc", "xelb/b/only.shx"})
        host.writeFile(f, "x");
    struct Restore {
        cadkit::Config saved = cadkit::config();
        ~Restore() { cadkit::configure(saved); }
    } restore;
    cadkit::Config config = restore.saved;
    // An empty entry and a folder ending in "\" are folders too.
    config.environment["XELB_DG"] = root + "/xelb/a;;" + root + "\\xelb\\b\\";
    cadkit::configure(config);
    OdDgDatabasePtr db = gServices.createDatabase(0);
    db->impl()->fileName = text(root + "/design/d.dgn");

    struct Case {
        const char* name;
        int kind;
        bool withDatabase;
        const char* expected;  // under the root; empty for none
        int warnings;          // refusals the search reports
    } cases[] = {
        {"romans", cadkit::kFontFile, false, "romans.shx", 0},
        {"arial", cadkit::kTrueTypeFile, false, "arial.ttf", 0},
        {"ref.txt", cadkit::kTrueTypeFile, false, "ref.txt", 0},  // an extension stays
        {"sub/ref", cadkit::kDesignFile, true, "design/sub/ref.dgn", 0},
        {"sub\\ref", cadkit::kDesignFile, true, "design/sub/ref.dgn", 0},
        {"d", cadkit::kDesignFile, true, "design/d.dgn", 0},
        {"lib.rsc", cadkit::kAnyFile, false, "xelb/b/lib.rsc", 0},
        {"only", cadkit::kFontFile, true, "xelb/b/only.shx", 0},
        // Kinds 4 and 5 stop at the design's folder.
        {"lib.rsc", cadkit::kDesignFile, true, "", 0},
        {"/etc/passwd", cadkit::kAnyFile, false, "passwd", 1},
        {"..\\..\\x.dgn", cadkit::kDesignFile, true, "x.dgn", 1},
        {"C:\\x.dgn", cadkit::kAnyFile, false, "x.dgn", 1},
        {"file:///etc/hosts", cadkit::kAnyFile, false, "hosts", 1},
        {"missing.dgn", cadkit::kDesignFile, true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind));
        host.clearWarnings();
        const OdString path = gServices.locateFile(text(c.name), c.withDatabase ? db.get() : nullptr, c.kind);
        EXPECT_EQ(path.toUtf8(), *c.expected ? root + "/" + c.expected : std::string());
        EXPECT_EQ(host.warnings().size(), static_cast<size_t>(c.warnings));
        // The kit's search is the same one.
        EXPECT_EQ(gServices.findFile(text(c.name), c.withDatabase ? db.get() : nullptr, c.kind), path);
    }
    // An absolute name inside a root is taken as it is.
    host.clearWarnings();
    EXPECT_EQ(gServices.locateFile(text(root + "/arial.ttf"), nullptr, cadkit::kTrueTypeFile).toUtf8(),
              root + "/arial.ttf");
    EXPECT_TRUE(host.warnings().empty());
}

OdString message(unsigned int code, ...) {
    va_list args;
    va_start(args, code);
    const OdString s = gServices.messageText(code, &args);
    va_end(args);
    return s;
}

TEST(HostServices, MessagesAndDatabases) {
    EXPECT_EQ(message(839, u"out.dgn"), OdString(u"Saving to out.dgn ... "));
    EXPECT_EQ(message(840), OdString(u"Auditing..."));
    EXPECT_EQ(message(841), OdString(u"Loading DGN file..."));
    EXPECT_EQ(message(842), OdString(u"Unknown message (code: 842)"));
    EXPECT_EQ(gServices.databaseClass(), OdDgDatabase::desc());
    OdDgDatabasePtr bare = gServices.createDatabase(0);
    EXPECT_EQ(bare->hostAppServices(), &gServices);
    EXPECT_TRUE(bare->getModelTable()->elementId().isNull());
    OdDgDatabasePtr full = gServices.createDatabase(1);
    EXPECT_TRUE(full->getModelTable()->elementId().isNotNull());
    EXPECT_EQ(dgn::testing::errorCode([] { gServices.readFile(OdString(u"missing.dgn")); }), eFileNotFound);
    OdBinaryData picture;
    EXPECT_FALSE(gServices.fileThumbnail(text(kEnv->host().writeFile("plain.dgn", std::string(600, 'x'))), picture));
    EXPECT_TRUE(picture.empty());
}

}  // namespace

// A meter that records what the load tells it.
struct RecordingMeter : OdDbBaseProgressMeter {
    std::vector<std::string> calls;
    void start(const OdString& text) override { calls.push_back("start " + text.toUtf8()); }
    void stop() override { calls.push_back("stop"); }
    void setLimit(int max) override { calls.push_back("limit " + std::to_string(max)); }
};

struct MeteredServices : OdDgHostAppServices {
    RecordingMeter meter;
    int released = 0;
    OdDbBaseProgressMeter* newProgressMeter() override { return &meter; }
    void releaseProgressMeter(OdDbBaseProgressMeter* m) override { released += m == &meter; }
};

TEST(HostServices, ReadsAGeneratedDesign) {
    const std::string dir = kEnv->host().root() + "/generated";
    ASSERT_TRUE(dgn::testing::writeV8Designs(dir));
    OdStaticRxObject<MeteredServices> services;
    const OdString path = text(dir + "/load.dgn");
    OdDgDatabasePtr db = services.readFile(path);
    EXPECT_FALSE(db->isPartiallyLoaded());
    EXPECT_EQ(db->getModelTable()->countModels(), 1u);
    // 27 graphic, 6 control and 7 non-model records.
    EXPECT_EQ(services.meter.calls, (std::vector<std::string>{"start Loading DGN file...", "limit 40", "stop"}));
    EXPECT_EQ(services.released, 1);
    OdBinaryData picture;
    EXPECT_TRUE(services.fileThumbnail(path, picture));
    EXPECT_EQ(picture.size(), 64);  // a 4 x 2 bitmap of 24 bits: 40 + 2 rows of 12
    EXPECT_FALSE(services.fileThumbnail(text(dir + "/load_thumb3.dgn"), picture));
    EXPECT_TRUE(picture.empty());

    // Records promoted to the classes their names, linkages and X-attributes call for, each under
    // the handle of its record and in its model.
    const OdDgElementId modelId = db->getDefaultModelId();
    const struct {
        OdUInt64 handle;
        const char16_t* cls;
    } promoted[] = {{0x801, u"OdDgLightSpot"},       {0x802, u"OdDgAnnotationCellHeader2d"},
                    {0x803, u"OdDgOle2Frame3d"},     {0x804, u"OdDgElementTemplate"},
                    {0x805, u"OdDgApplicationData"}, {0x401, u"OdDgCellHeader3d"}};
    for (const auto& p : promoted) {
        SCOPED_TRACE(p.handle);
        const OdDgElementId id = db->findElementId(p.handle);
        ASSERT_TRUE(id.isNotNull());
        const OdDgElementPtr element = id.openElement(OdDg::kForRead);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->isA()->name(), OdString(p.cls));
        EXPECT_EQ(OdUInt64(element->elementId().getHandle()), p.handle);
        EXPECT_EQ(element->ownerId(), modelId);
    }
}

TEST(LocateFile, MaterialFilesInTheMaterialFolders) {
    dgn::testing::DgnTestHost& host = kEnv->host();
    const std::string root = host.root();
    for (const char* f : {"mats/wood.mat", "mats/b/stone.mat", "top.mat"}) host.writeFile(f, "m");
    OdStaticRxObject<OdDgHostAppServices> services;
    services.setMaterialFileFolders(
        {text(root + "/mats/none"), text(root + "\\mats"), text(root + "/mats/b/"), text("/etc")});
    OdDgDatabasePtr db = services.createDatabase(0);
    struct Case {
        const char* name;
        const char* expected;  // under the root; empty for none
    } cases[] = {
        {"top.mat", "top.mat"},         // the file search finds it first
        {"wood.mat", "mats/wood.mat"},  // the first folder that holds it
        {"stone.mat", "mats/b/stone.mat"},
        {"..\\..\\wood.mat", "mats/wood.mat"},  // a climbing name by its last component
        {"group", ""},                          // "/etc/group" exists, but the folder lies outside the roots
        {"missing.mat", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OdString path = db->impl()->findMaterialFile(text(c.name));
        EXPECT_EQ(path.toUtf8(), *c.expected ? root + "/" + c.expected : std::string());
    }
    // Without host services there is no search.
    OdDgDatabasePtr bare = OdDgDatabase::create();
    EXPECT_TRUE(bare->impl()->findMaterialFile(text("top.mat")).isEmpty());
}

TEST(HostServices, TheDesignFileHeaderComesBackAsRead) {
    // The generator's header element: body bytes 0x41 + (i * 37 + i / 7) % 62, read through the
    // file and written back byte for byte.
    const std::string dir = kEnv->host().root() + "/generated-header";
    ASSERT_TRUE(dgn::testing::writeV8Designs(dir));
    OdDgDatabasePtr db = gServices.readFile(text(dir + "/load.dgn"));
    const OdDgElementId id = db->impl()->designFileHeaderId;
    ASSERT_TRUE(id.isNotNull());
    EXPECT_EQ(OdUInt64(id.getHandle()), 0x20u);
    const OdDgElementPtr header = id.openElement(OdDg::kForRead);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->isA()->name(), OdString(u"OdDgDesignFileHeader"));
    const OdBinaryData record = dgn::writeElementRecord(header.get());
    ASSERT_EQ(record.size(), 36 + 10312);
    int differences = 0;
    for (int i = 0; i < 10312; ++i)
        differences += record[36 + i] != static_cast<OdUInt8>(0x41 + (i * 37 + i / 7) % 0x3E);
    EXPECT_EQ(differences, 0);
}
