// What attachments show and how they draw, on the generated reference designs: names resolve
// only inside the roots (one warning per refused name), a failure is remembered, the caps hold,
// extents cover the attached ranges as clipped, and the reference transform places the plan.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/rx_module_detail.h"
#include "cadkit/testing.h"
#include "draw/context.h"
#include "module/classes.h"
#include "references/reference_classes.h"
#include "references/reference_resolve.h"
#include "testing/dgn_test_host.h"
#include "views/level_mask.h"
#include "views/view_group.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

// One services object with static lifetime serves all the opens here. It has to outlast the
// designs, because resolving an attachment goes back to the host design's services to search for
// the file and to create the database for it.
OdStaticRxObject<OdDgHostAppServices> gServices;

// The generated folder is shared by the whole suite, so tests change opened designs in memory and
// leave the files as they are. A test that wrote to the folder would alter what later tests open.
class References : public ::testing::Test {
protected:
    // Runs once, after the global environment is set up, which is why the host's root can be used.
    // The generator's output is thrown away, so its exit status is the one sign of failure; the
    // "/refs" part is added after that check, and a failed run leaves the folder pointing at its
    // parent.
    static void SetUpTestSuite() {
        dir_ = kEnv->host().root() + "/gen";
        ASSERT_EQ(
            std::system(("/usr/bin/python3 '" DGN_GEN_DIR "/refs_gen.py' '" + dir_ + "' >/dev/null 2>&1").c_str()), 0);
        dir_ += "/refs";
    }
    static std::string path(const std::string& name) { return dir_ + "/" + name; }
    static OdDgDatabasePtr open(const std::string& name) { return gServices.readFile(OdString::fromUtf8(path(name))); }
    // Tests that add an attachment to the model ask for write mode; measuring and drawing need no
    // more than the default.
    static OdDgModelPtr defaultModel(OdDgDatabase* db, OdDg::OpenMode mode = OdDg::kForRead) {
        return OdDgModel::cast(db->getDefaultModelId().openElement(mode).get());
    }
    static OdDgReferenceAttachmentHeaderPtr attachment(OdDgDatabase* db, OdUInt64 handle,
                                                       OdDg::OpenMode mode = OdDg::kForRead) {
        return OdDgReferenceAttachmentHeader::cast(db->elementIdForHandle(OdDbHandle(handle)).openElement(mode).get());
    }
    // Counts by fragment, since full texts may hold paths that differ from run to run. The
    // fragment must be specific enough not to match another warning, because callers compare the
    // count with exactly 1.
    static int warningsWith(const std::string& part) {
        const auto texts = kEnv->host().warningTexts();
        return static_cast<int>(std::count_if(texts.begin(), texts.end(),
                                              [&](const std::string& t) { return t.find(part) != std::string::npos; }));
    }
    static std::string dir_;
};
std::string References::dir_;

TEST_F(References, NamesResolveOnlyInsideTheRoots) {
    // A design outside every root with the name an absolute attachment gives.
    const std::string outside =
        std::filesystem::temp_directory_path().string() + "/refs_outside_" + std::to_string(::getpid());
    // The process id in the folder name keeps runs side by side apart; copy_file fails when its
    // target is already there.
    std::filesystem::create_directories(outside);
    std::filesystem::copy_file(path("plan.dgn"), outside + "/far.dgn");
    // Resolution gives canonical paths, so the expected one is made canonical too. Otherwise a
    // symbolic link above the test folder would make equal files compare as different strings.
    const std::string plan = std::filesystem::canonical(path("plan.dgn")).string();
    // The names take different ways. One with a colon is cut to what follows its last backslash
    // before the search, so "C:\data\plan.dgn" is looked for as "plan.dgn"; the share name has no
    // colon and reaches the file search whole. An empty warning means that none is checked, not
    // that none is given.
    struct Case {
        std::string name;
        std::string found;  // empty: unresolved
        std::string warning;
    } cases[] = {
        {"PLAN.DGN", plan, ""},
        {"plan", plan, ""},
        {"C:\\data\\plan.dgn", plan, ""},
        {"/etc/passwd", "", "File name refused: /etc/passwd"},
        {"..\\..\\x.dgn", "", "File name refused: ../../x.dgn"},
        {outside + "/far.dgn", "", ""},
        {"\\\\host\\share\\plan.dgn", plan, ""},
        {"nothing.dgn", "", "reference nothing.dgn not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OdDgDatabasePtr db = open("many.dgn");
        OdDgModelPtr model = defaultModel(db.get(), OdDg::kForWrite);
        OdDgReferenceAttachmentHeaderPtr a = OdDgReferenceAttachmentHeader::createObject();
        a->setFileName(OdString::fromUtf8(c.name));
        // The attachment must be in a model before it is resolved: the host design is taken from
        // the attachment's database, and without one the answer is "unresolved" before any file is
        // looked for.
        model->addElement(a.get());
        // Cleared after the open, so that a warning from reading the host itself is not counted.
        kEnv->host().clearWarnings();
        // The first round searches the folders and the second is answered from the names the
        // session remembers. Both must give the same result, and the count of 1 below shows that
        // the second adds no warning.
        for (int twice = 0; twice < 2; ++twice) {
            const dgn::refs::Resolution r = dgn::refs::resolveAttachment(a.get());
            EXPECT_EQ(r.path, c.found);
            EXPECT_EQ(r.database.isNull(), c.found.empty());
        }
        if (!c.warning.empty()) {
            EXPECT_EQ(warningsWith(c.warning), 1);
        }
        if (c.found.empty()) {
            EXPECT_TRUE(a->getReferencedModel().isNull());
        }
    }
    std::filesystem::remove_all(outside);
}

// An attachment with a file name and a full name that differs (the file name being the full
// name's last part) is told once when neither is found: the policy's refusal of a climbing full
// name, or else the plain name's own warning.
TEST_F(References, AFileNameAndItsFullNameUnresolvedWarnOnce) {
    // For "gone.dgn" with "plans\gone.dgn" the plain name fails silently because a full name is
    // still to be tried; the full name contains a separator, so it gives no "not found" of its
    // own; the plain name's warning then follows. A full name refused by its form has been
    // reported by the path policy, and the plain name's warning is held back.
    struct Case {
        const char* file;
        const char* full;
        const char* warning;
    } cases[] = {
        {"x.dgn", "..\\..\\x.dgn", "File name refused: ../../x.dgn"},
        {"gone.dgn", "plans\\gone.dgn", "reference gone.dgn not found"},
        {"gone.dgn", "C:\\plans\\gone.dgn", "File name refused: C:/plans/gone.dgn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        const OdDgDatabasePtr db = open("many.dgn");
        OdDgModelPtr model = defaultModel(db.get(), OdDg::kForWrite);
        OdDgReferenceAttachmentHeaderPtr a = OdDgReferenceAttachmentHeader::createObject();
        a->setFileName(OdString::fromUtf8(c.file));
        a->setFullFileName(OdString::fromUtf8(c.full));
        model->addElement(a.get());
        kEnv->host().clearWarnings();
        for (int twice = 0; twice < 2; ++twice) EXPECT_TRUE(dgn::refs::resolveAttachment(a.get()).database.isNull());
        EXPECT_EQ(warningsWith(c.warning), 1);
        // The total is checked as well as the match, so a second warning with another wording
        // fails too.
        EXPECT_EQ(kEnv->host().warningTexts().size(), 1u);
    }
}

TEST_F(References, ADesignLoadsOncePerRequestAndFailuresAreRemembered) {
    const OdDgDatabasePtr db = open("hostile.dgn");
    const OdDgReferenceAttachmentHeaderPtr f06 = attachment(db.get(), 0xF06), f07 = attachment(db.get(), 0xF07);
    // Two attachments that lead to one file get the same database object, because the session
    // keeps loaded designs by canonical path.
    const OdDgDatabasePtr first = f06->getReferencedDatabase();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.get(), f07->getReferencedDatabase().get());
    kEnv->host().clearWarnings();
    const OdDgReferenceAttachmentHeaderPtr cut = attachment(db.get(), 0xF03);
    EXPECT_TRUE(cut->getReferencedDatabase().isNull());
    // The second call finds the failure remembered under the name and does not open the file
    // again, which is why one warning is expected below.
    EXPECT_TRUE(cut->getReferencedDatabase().isNull());
    EXPECT_EQ(warningsWith("cut.dgn could not be read"), 1);
    // Another request reads the files again.
    const OdDgDatabasePtr again = open("hostile.dgn");
    // The first request's design is still held here, so its address cannot be reused and different
    // pointers do mean different loads.
    EXPECT_NE(attachment(again.get(), 0xF06)->getReferencedDatabase().get(), first.get());
}

TEST_F(References, CapsOfFilesAndBytesHold) {
    const dgn::refs::ReferenceLimits saved = dgn::refs::referenceLimits();
    // The limits belong to the process, not to a design. Putting them back in a destructor covers
    // every way out of the test, so later tests do not run under these small caps.
    struct Restore {
        dgn::refs::ReferenceLimits l;
        ~Restore() { dgn::refs::setReferenceLimits(l); }
    } restore{saved};
    // The first pair leaves the bytes wide open so that the count stops the loading: five loads
    // pass with 0 to 4 files counted, and the sixth meets 5 >= 5. The second pair allows as many
    // files as there are attachments, so the sum of 40,000 bytes is what stops it, after 6.
    for (const auto& [files, bytes, loaded] : {std::tuple{5u, std::uint64_t(1) << 30, 5}, {100u, 40000ull, 6}}) {
        dgn::refs::ReferenceLimits limits;
        limits.files = files;
        limits.bytes = bytes;
        // Must come before the first resolution in the design: a session copies the limits when it
        // is created and does not look at later changes.
        dgn::refs::setReferenceLimits(limits);
        const OdDgDatabasePtr db = open("many.dgn");
        int got = 0;
        // A capped result is not remembered, so the attachments past the cap are tried and refused
        // one by one; the loop covers all 100 to show that none gets through later.
        for (OdUInt64 h = 0x1000; h < 0x1000 + 100; ++h)
            got += attachment(db.get(), h)->getReferencedDatabase() ? 1 : 0;
        EXPECT_EQ(got, loaded) << files << " files, " << bytes << " bytes";
    }
}

TEST_F(References, ExtentsCoverTheAttachedRangesAsClipped) {
    const OdDgDatabasePtr db = open("host.dgn");
    const OdDgModelPtr model = defaultModel(db.get());
    OdGeExtents3d box;
    ASSERT_EQ(model->getGeomExtents(box), eOk);
    // The host's frame (0..8) and the plan placed at 10, half size (10..20 x 0..10), cut to the
    // clip (11..19 x 1..9); the missing attachment adds nothing.
    EXPECT_EQ(box.minPoint(), OdGePoint3d(0, 0, 0));
    EXPECT_EQ(box.maxPoint(), OdGePoint3d(19, 9, 0));
    OdGeExtents3d plan;
    // Asked of the attachment alone, the box starts at the clip's corner (11, 1) and not at the
    // placed plan's (10, 0).
    ASSERT_EQ(attachment(db.get(), 0xE01)->getGeomExtents(plan), eOk);
    EXPECT_EQ(plan.minPoint(), OdGePoint3d(11, 1, 0));
    // Undisplayed: only the host's own elements.
    attachment(db.get(), 0xE01, OdDg::kForWrite)->setDisplayedFlag(false);
    model->modelImpl()->forgetDrawn();
    ASSERT_EQ(model->getGeomExtents(box), eOk);
    EXPECT_EQ(box.maxPoint(), OdGePoint3d(8, 8, 0));
}

TEST_F(References, ReferenceTransformAndEffectiveScale) {
    const OdDgDatabasePtr db = open("host.dgn");
    const OdDgReferenceAttachmentHeaderPtr a = attachment(db.get(), 0xE01);
    EXPECT_DOUBLE_EQ(a->getEffectiveScale(), 0.5);
    const OdGeMatrix3d m = a->referenceTransform();
    // Half scale takes (20, 20) to (10, 10), and the master origin at x = 10 moves that to (20,
    // 10).
    EXPECT_EQ(m * OdGePoint3d(20, 20, 0), OdGePoint3d(20, 10, 0));
    OdDgReferenceAttachmentHeaderPtr w = attachment(db.get(), 0xE01, OdDg::kForWrite);
    // The reference origin stays in the attached design's UORs (10,000 a metre).
    w->setReferenceOrigin(OdGePoint3d(20000, 0, 0));
    OdGeMatrix3d quarter;
    quarter.setToRotation(M_PI / 2, OdGeVector3d::kZAxis);
    w->setRotation(quarter);
    // M = T(master) R S(s) T(-ref): (2, 0) lands on the master origin, (4, 0) half of 2 above it.
    const OdGeMatrix3d turned = w->referenceTransform();
    // Compared with a tolerance, because the cosine of a quarter turn is not exactly zero in
    // floating point.
    EXPECT_TRUE((turned * OdGePoint3d(2, 0, 0)).isEqualTo(OdGePoint3d(10, 0, 0)));
    // The reference origin of 20,000 units is 2 m. So (4, 0) less (2, 0) is (2, 0), halved to (1,
    // 0), turned to (0, 1), and moved by the master origin to (10, 1). Moving before turning or
    // scaling would give another point.
    EXPECT_TRUE((turned * OdGePoint3d(4, 0, 0)).isEqualTo(OdGePoint3d(10, 1, 0)));
}

// twice.dgn shows the plan twice; the first attachment's level mask for view 0 hides "Walls" (the
// frame), so view 0 sees the plan's diagonals and bar there.
TEST_F(References, ViewExtentsLeaveOutWhatTheViewDoesNotShow) {
    struct Case {
        const char* what;
        OdUInt64 handle;
        std::function<void(OdDgDatabase* host, OdDgDatabase* plan)> change;
        OdResult result;
        OdGePoint3d lo, hi;  // what the box holds after
    } cases[] = {
        {"the frame hidden: the diagonals are as wide",
         0xE81,
         [](OdDgDatabase*, OdDgDatabase*) {},
         eOk,
         {0, 0, 0},
         {20, 20, 0}},
        {"the diagonals hidden too: the bar alone",
         0xE81,
         [](OdDgDatabase* h, OdDgDatabase*) {
             // The mask already hides the frame. With entry 2 off as well the diagonals go, and
             // the bar at 4..16 by 12..14 remains.
             OdDgLevelMask::cast(h->elementIdForHandle(OdDbHandle(0xE83)).openElement(OdDg::kForWrite).get())
                 ->setLevelVisibility(2, false);
         },
         eOk,
         {4, 12, 0},
         {16, 14, 0}},
        {"the second attachment has no mask", 0xE82, [](OdDgDatabase*, OdDgDatabase*) {}, eOk, {30, 0, 0}, {50, 20, 0}},
        {"the plan's own level off",
         0xE82,
         [](OdDgDatabase*, OdDgDatabase* p) {
             // The change is made in the attached design, not in the host, and reaches the second
             // attachment because both show the same loaded database. What is left is the bar,
             // 4..16 in the plan, placed 30 along as 34..46.
             for (OdUInt64 level : {0x702, 0x703})
                 OdDgLevelTableRecord::cast(p->elementIdForHandle(OdDbHandle(level)).openElement(OdDg::kForWrite).get())
                     ->setIsDisplayedFlag(false);
         },
         eOk,
         {34, 12, 0},
         {46, 14, 0}},
        {"not displayed: the caller's box stays",
         0xE82,
         [](OdDgDatabase* h, OdDgDatabase*) { attachment(h, 0xE82, OdDg::kForWrite)->setDisplayedFlag(false); },
         eOk,
         {-1, -1, -1},
         {1, 1, 1}},
        {"a clip beside what the plan holds: nothing, 35",
         0xE82,
         [](OdDgDatabase* h, OdDgDatabase*) {
             // The polygon repeats its first point to close itself. It lies wholly at negative x,
             // where the attachment has nothing to show, so the clip leaves no geometry to
             // measure.
             attachment(h, 0xE82, OdDg::kForWrite)->refImpl()->clipPoints = {
                 {-5, 0}, {-1, 0}, {-1, 9}, {-5, 9}, {-5, 0}};
         },
         eInvalidExtents,
         {1e20, 1e20, 1e20},
         {-1e20, -1e20, -1e20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OdDgDatabasePtr db = open("twice.dgn");
        // Resolved before the change so that the change lands in the copy the session keeps, which
        // is the one measured later.
        const OdDgDatabasePtr plan = attachment(db.get(), 0xE81)->getReferencedDatabase();
        ASSERT_FALSE(plan.isNull());
        c.change(db.get(), plan.get());
        OdDgElementId view;
        const OdDgViewGroupTablePtr groups = db->getViewGroupTable();
        for (OdDbStub* stub : groups->memberIds()) {
            const OdDgViewGroupPtr group = OdDgViewGroup::cast(OdDgElementId(stub).openElement().get());
            // Takes the first view of a group that has one; should several groups have views, the
            // last group decides.
            if (group && !group->createIterator()->isDone()) view = group->createIterator()->currentId();
        }
        ASSERT_FALSE(view.isNull());
        // The starting box tells three outcomes apart. A measured result replaces it, as no
        // expected box keeps the -1 corner; an attachment that is not displayed leaves it as it
        // was, with eOk; and one whose content is all clipped away resets it to the inverted 1e20
        // box, with eInvalidExtents.
        OdGeExtents3d box(OdGePoint3d(-1, -1, -1), OdGePoint3d(1, 1, 1));
        EXPECT_EQ(attachment(db.get(), c.handle)->calculateViewExtents(view, box), c.result);
        EXPECT_TRUE(box.minPoint().isEqualTo(c.lo)) << box.minPoint().x << "," << box.minPoint().y;
        EXPECT_TRUE(box.maxPoint().isEqualTo(c.hi)) << box.maxPoint().x << "," << box.maxPoint().y;
    }
}

// Makes a fresh context and recorder for one drawing, so that two logs of the same design can be
// compared as strings. The session stays with the design, so files already loaded, failures and
// warnings already told carry over to the next call.
std::string drawn(OdDgDatabase* db, const OdDgModel* model) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db);
    cadkit::record::GiRecorder recorder(&context, cadkit::record::RecorderOptions());
    recorder.drawCatching(model);
    context.setDatabase(nullptr);
    return recorder.log().toText();
}

// The host's own model is counted too: 1 means that no attached model was drawn, 2 that one was.
int modelsDrawn(const std::string& log) {
    int n = 0;
    for (std::size_t at = log.find("draw OdDgModel"); at != std::string::npos; at = log.find("draw OdDgModel", at + 1))
        ++n;
    return n;
}

TEST_F(References, NestingDisplayAndOverridesDecideWhatShows) {
    struct Case {
        const char* what;
        std::function<void(OdDgDatabase* host, OdDgDatabase* plan)> change;
        int models;
    } cases[] = {
        {"as generated: host, plan and the detail the override shows", [](OdDgDatabase*, OdDgDatabase*) {}, 3},
        {"nest depth 0 shows none of the plan's attachments",
         [](OdDgDatabase* h, OdDgDatabase*) { attachment(h, 0xE01, OdDg::kForWrite)->setNestDepth(0); }, 2},
        {"the plan not displayed",
         [](OdDgDatabase* h, OdDgDatabase*) { attachment(h, 0xE01, OdDg::kForWrite)->setDisplayedFlag(false); }, 1},
        {"the override no longer shows the detail",
         [](OdDgDatabase* h, OdDgDatabase*) {
             // This override is what lets the plan's nested detail show. Clearing its value bits
             // takes the count from 3 to 2.
             const OdDgElementPtr o = h->elementIdForHandle(OdDbHandle(0xE04)).openElement(OdDg::kForWrite);
             OdDgReferenceOverride::cast(o.get())->overrideImpl()->overrideValues = 0;
         },
         2},
        {"the detail hidden while its host is nested",
         [](OdDgDatabase*, OdDgDatabase* p) {
             // The flag is set on the attachment inside the plan, so it is the plan's own data
             // that hides the detail once the plan is itself attached.
             attachment(p, 0xE11, OdDg::kForWrite)->setDrawFlag(dgn::refs::drawbits::kHideWhenNested, true);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OdDgDatabasePtr db = open("host.dgn");
        const OdDgDatabasePtr plan = attachment(db.get(), 0xE01)->getReferencedDatabase();
        ASSERT_FALSE(plan.isNull());
        c.change(db.get(), plan.get());
        EXPECT_EQ(modelsDrawn(drawn(db.get(), defaultModel(db.get()).get())), c.models);
    }
}

TEST_F(References, HostDrawsItsPlanClippedMaskedAndOverridden) {
    const OdDgDatabasePtr db = open("host.dgn");
    const OdDgModelPtr model = defaultModel(db.get());
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db.get());
    cadkit::record::GiRecorder recorder(&context, cadkit::record::RecorderOptions());
    recorder.drawCatching(model.get());
    context.setDatabase(nullptr);
    // The whole log is compared, so a change in the order of the steps fails as well as a change
    // in their values.
    EXPECT_TRUE(cadkit::testing::matchesGolden(recorder.log().toText(), "references_host.gilog",
                                               DGN_REFERENCES_DIR "/references_draw_test.cpp"));
}

// ---- the level tables a host keeps for its attachments ----

struct Collected : dgn::refs::ReferenceCollector {
    std::vector<OdUInt64> handles;
    // Keeps the handles in the order they are told, repeats included, because the test relies on
    // both the count and the last one.
    void addReference(const OdDgElementId& id) override { handles.push_back(OdUInt64(id.getHandle())); }
};

// Names come in record order, and an entry that is not a level record is passed over, so a
// comparison covers the order of the levels too.
std::vector<std::string> levelNames(const OdDgLevelTable* table) {
    std::vector<std::string> names;
    for (OdDbStub* stub : table->recordIds())
        if (const OdDgLevelTableRecordPtr l = OdDgLevelTableRecord::queryPtr(OdDgElementId(stub).openElement().get()))
            names.push_back(l->getName().toUtf8());
    return names;
}

TEST_F(References, AnAttachmentsLevelTableIsMadeOnceFromTheAttachedLevels) {
    const OdDgDatabasePtr db = open("host.dgn");
    const OdDgReferenceAttachmentHeaderPtr plan = attachment(db.get(), 0xE01);
    const std::size_t hostLevels = db->getLevelTable()->recordIds().size();
    Collected before;
    plan->collectReferences(before);
    EXPECT_TRUE(plan->findReferenceLevelTable().isNull());

    const OdDgLevelTablePtr table = plan->getReferenceLevelTable(0);
    ASSERT_FALSE(table.isNull());
    // The table is tied to its attachment by handle. The cast is to a reference, so an
    // implementation of another type throws here and cannot be misread.
    EXPECT_EQ(dynamic_cast<const CDGLevelTable&>(*table->impl()).referenceHandle, 0xE01u);
    EXPECT_EQ(levelNames(table.get()), (std::vector<std::string>{"Default", "Walls", "Hidden", "Bars"}));
    // A second request must find the table made by the first; another id would mean that a copy is
    // added at each call.
    EXPECT_EQ(plan->getReferenceLevelTable(0)->elementId(), table->elementId());
    // Copies, not the attached design's records; the host's own levels are as they were.
    EXPECT_NE(table->recordIds()[0], plan->getReferencedDatabase()->getLevelTable()->recordIds()[0]);
    EXPECT_EQ(db->getLevelTable()->recordIds().size(), hostLevels);

    // Collecting never makes a table; once there, the table is told last.
    Collected after;
    plan->collectReferences(after);
    EXPECT_EQ(after.handles.size(), before.handles.size() + 1);
    EXPECT_EQ(after.handles.back(), OdUInt64(table->elementId().getHandle()));

    // Nothing to copy from: mode 0 gives none, mode 1 an empty table of its own.
    const OdDgReferenceAttachmentHeaderPtr missing = attachment(db.get(), 0xE02);
    EXPECT_TRUE(missing->getReferenceLevelTable(0).isNull());
    const OdDgLevelTablePtr empty = missing->getReferenceLevelTable(1);
    ASSERT_FALSE(empty.isNull());
    EXPECT_TRUE(empty->recordIds().empty());
    EXPECT_NE(empty->elementId(), table->elementId());
    // Mode 0 declines to make an empty table, but it does return one that is already kept. The
    // same call gave null before mode 1 made it.
    EXPECT_EQ(missing->getReferenceLevelTable(0)->elementId(), empty->elementId());
}

TEST_F(References, AKeptLevelTableIsReadWithItsAttachmentAndRedirectsTheAttachedLevels) {
    const OdDgDatabasePtr db = open("kept.dgn");
    // The host's own level table stays its own: the attachment's, stored after it, does not
    // replace it.
    const OdDgLevelTableRecordPtr walls =
        OdDgLevelTableRecord::cast(db->getLevelTable()->getAt(OdString(u"Walls")).openElement().get());
    ASSERT_FALSE(walls.isNull());
    EXPECT_EQ(OdUInt64(walls->elementId().getHandle()), 0x302u);
    const OdDgReferenceAttachmentHeaderPtr plan = attachment(db.get(), 0xE91);
    const OdDgLevelTablePtr kept = plan->findReferenceLevelTable();
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(OdUInt64(kept->elementId().getHandle()), 0x900u);

    const std::string log = drawn(db.get(), defaultModel(db.get()).get());
    // The plan's frame takes the kept "Walls" (colour 5 of the plan's palette), its bar the kept
    // "Bars", which is off; the "Hidden" level is on in both.
    EXPECT_NE(log.find("name=\"Walls\" color=C2:050FFA"), std::string::npos) << log;
    // The settings are read from the name onward: the first "off=" after it belongs to the same
    // level entry, as the full "Hidden" entry checked below shows.
    const auto bars = log.find("name=\"Bars\"");
    ASSERT_NE(bars, std::string::npos) << log;
    EXPECT_EQ(log.compare(log.find("off=", bars), 5, "off=1"), 0) << log;
    EXPECT_NE(log.find("name=\"Hidden\" color=C2:0103FE lw=-3 linetype=null transparency=0x20000FF off=0"),
              std::string::npos);
    // The detail the override shows takes the table kept for the override: its "Walls" is off.
    const auto detail = log.find("draw OdDgShape2d h=C01");
    ASSERT_NE(detail, std::string::npos) << log;
    EXPECT_EQ(log.compare(log.find("off=", detail), 5, "off=1"), 0) << log;

    // Afterwards the plan's own records are its own again, and a second drawing is the same.
    const OdDgDatabasePtr attached = plan->getReferencedDatabase();
    const OdDgLevelTableRecordPtr own =
        OdDgLevelTableRecord::cast(attached->getLevelTable()->getAt(OdString(u"Bars")).openElement().get());
    EXPECT_EQ(OdUInt64(own->elementId().getHandle()), 0x704u);
    EXPECT_TRUE(own->getIsDisplayedFlag());
    // A level still redirected after the first drawing, or a setting left changed by it, would
    // show up as a difference between the two logs.
    EXPECT_EQ(drawn(db.get(), defaultModel(db.get()).get()), log);
}

// ---- copies ----

class IdMap : public dgn::refs::SymbologyIdMap {
public:
    OdDgDatabase* to = nullptr;
    std::map<OdUInt64, OdUInt64> copied;
    OdDgDatabase* destination() const override { return to; }
    // The three translations add 100, so a translated id can be told from one that was left alone.
    OdUInt32 translateLevelId(OdUInt32 e) const override { return e + 100; }
    OdInt32 translateLineStyleId(OdInt32 s) const override { return s + 100; }
    OdUInt32 translateColorIndex(OdUInt32 c) const override { return c + 100; }
    // Returns false and leaves the output untouched for a handle that was not copied; what to do
    // then is up to the caller.
    bool copiedHandle(OdUInt64 source, OdUInt64& copy) const override {
        const auto found = copied.find(source);
        if (found == copied.end()) return false;
        copy = found->second;
        return true;
    }
};

TEST_F(References, ACopyKeepsItsComponentsAndTranslatesOnlyCopiedHandles) {
    const OdDgDatabasePtr db = open("host.dgn");
    const OdDgReferenceAttachmentHeaderPtr plan = attachment(db.get(), 0xE01);
    const OdDgReferenceAttachmentHeaderPtr copy = OdDgReferenceAttachmentHeader::cast(plan->clone().get());
    ASSERT_FALSE(copy.isNull());
    // A clone belongs to no design yet and so has no id, although its clip points and component
    // elements have come with it.
    EXPECT_TRUE(copy->elementId().isNull());
    EXPECT_EQ(copy->getFileName(), plan->getFileName());
    EXPECT_EQ(copy->getClipPointCount(), plan->getClipPointCount());
    int components = 0;
    for (OdDgElementIteratorPtr it = copy->createIterator(); !it->isDone(); it->advance()) ++components;
    EXPECT_EQ(components, 2);

    // Handle 0 stands for no relation and has to stay 0; the last case offers the map an entry for
    // 0 to prove that it is not used.
    struct Case {
        OdUInt64 related;
        std::map<OdUInt64, OdUInt64> copied;
        OdUInt64 expected;
    } cases[] = {
        {0x1234, {{0x1234, 0x9000}}, 0x9000},
        {0x1234, {{0x1235, 0x9000}}, 0x1234},  // not copied: kept
        {0, {{0, 0x9000}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.related);
        CDGReferenceElement& r = *copy->refImpl();
        r.relatedHandle = c.related;
        IdMap map;
        map.to = db.get();
        map.copied = c.copied;
        const OdUInt32 level = r.levelEntryId();
        r.translateSymbologyIds(map);
        EXPECT_EQ(r.relatedHandle, c.expected);
        // An attachment has no display data: its level stays.
        EXPECT_EQ(r.levelEntryId(), level);
        // With true as its last argument the function gives 0 for a handle that was not copied,
        // whereas the related handle above keeps its source value: 0x1234 stays 0x1234 in the
        // element and becomes 0 here.
        EXPECT_EQ(dgn::refs::translateHandle(c.related, map, true), c.copied.count(c.related) ? c.expected : 0u);
    }
}

TEST_F(References, TheAttributeStepGivesTheLayerOfTheAttachmentsLevel) {
    for (const OdUInt32 level : {0u, 1u}) {
        SCOPED_TRACE(level);
        const OdDgDatabasePtr db = open("host.dgn");
        attachment(db.get(), 0xE01, OdDg::kForWrite)->refImpl()->setLevelEntryIdCounted(level);
        const std::string log = drawn(db.get(), defaultModel(db.get()).get());
        const auto at = log.find("draw OdDgReferenceAttachmentHeader h=E01 flags=0x1\n");
        ASSERT_NE(at, std::string::npos) << log;
        // Takes the line right after the attachment's own draw line, so the layer must be the
        // first thing set and not merely appear somewhere later. Entry 1 leads to the level with
        // handle 302, and entry 0 leads to none.
        const std::string next = log.substr(log.find('\n', at) + 1, 40);
        EXPECT_EQ(next.substr(0, next.find('\n')), level ? "    set layer 302" : "    set layer null");
    }
}

// ---- DWG attachments ----

// Stands in for the DWG database module: reads any file as a unit square, notes its calls.
class SquareDwgModule : public OdDwgDbModule {
public:
    void initApp() override {}
    void uninitApp() override {}
    OdRxObjectPtr readDwgFile(const OdString& path, OdDgDatabase*, OdUInt32 options) override {
        // The folder is left out of the note because it depends on where the test runs; the
        // options are noted to show what the caller passes.
        calls().push_back("read " + std::filesystem::path(path.toUtf8()).filename().string() + " " +
                          std::to_string(options));
        if (fail) throw OdError(eFileNotFound, OdString(u"not a drawing"));
        // Any object that is not null counts as a successful read. The drawing and extents
        // functions here ignore it and answer with the fixed square.
        return OdRxObjectPtr(OdRxObjectImpl<OdRxObject>::createObject().get());
    }
    // Static because the module object is created by the loader, out of the test's reach. It keeps
    // its value between tests, so whoever sets it must set it back.
    static inline bool fail = false;
    void drawDwg(OdDgDatabase*, OdRxObject*, OdGiWorldDraw* draw) override {
        calls().push_back("draw");
        const OdGePoint3d square[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
        draw->geometry().polyline(5, square);
    }
    OdGeExtents3d dwgExtents(OdRxObject*) override { return OdGeExtents3d(OdGePoint3d(0, 0, 0), OdGePoint3d(1, 1, 0)); }
    double dwgUnitScale(OdDgDatabase*, OdRxObject*, double f) override { return f; }
    // The list outlives the module, which may be unloaded and created again. Tests clear it first,
    // or they would see the calls of an earlier block.
    static std::vector<std::string>& calls() {
        static std::vector<std::string> c;
        return c;
    }
};

// Registers a module under the DWG module's name for the scope.
class DwgModuleScope {
public:
    explicit DwgModuleScope(OdRxModule* (*entry)(const OdString&)) {
        // The pair of nulls ends the table.
        const cadkit::StaticModuleEntry entries[] = {{u"TG_DwgDb", entry}, {nullptr, nullptr}};
        cadkit::registerStaticModules(entries);
    }
    // Without this a later block or test would find the module and could no longer check what
    // happens when there is none.
    ~DwgModuleScope() { cadkit::detail::forgetStaticModules({OdString(u"TG_DwgDb")}); }
};

TEST_F(References, DwgAttachmentsGoToTheDwgModuleOnlyWithADwgSignature) {
    // Without the module: nothing drawn, one warning, the design named as a DWG drawn as a design.
    {
        kEnv->host().clearWarnings();
        const OdDgDatabasePtr db = open("dwg.dgn");
        const std::string log = drawn(db.get(), defaultModel(db.get()).get());
        // Drawn again in the same request: the failure is remembered, so the warning count stays
        // at 1.
        drawn(db.get(), defaultModel(db.get()).get());
        EXPECT_EQ(warningsWith("no DWG database module"), 1);
        EXPECT_EQ(modelsDrawn(log), 2) << log;
        EXPECT_EQ(attachment(db.get(), 0xEA1)->getReferencedDatabase().get(), nullptr);
        OdGeExtents3d box;
        // An attachment with nothing to show is not an error: the call succeeds and the box stays
        // invalid.
        EXPECT_EQ(attachment(db.get(), 0xEA1)->calculateExtents(box), eOk);
        EXPECT_FALSE(box.isValidExtents());
    }
    // A module that offers no DWG databases: asked, then the attachment's database is asked of
    // the wrong module; the page still draws.
    {
        kEnv->host().clearWarnings();
        // Declared before the design, so that it is destroyed after it: the design's session may
        // hold a load of the module and has to release that before the registration goes.
        DwgModuleScope scope(&cadkit::createStaticModule<cadkit::testing::FakeModule>);
        const OdDgDatabasePtr db = open("dwg.dgn");
        const std::string log = drawn(db.get(), defaultModel(db.get()).get());
        EXPECT_EQ(modelsDrawn(log), 2) << log;
        EXPECT_EQ(warningsWith("offers no DWG databases"), 1);
        // This is where the two failures part: without a module the same call gives null, while a
        // module of the wrong kind makes it throw.
        EXPECT_THROW(attachment(db.get(), 0xEA1)->getReferencedDatabase(), OdError);
    }
    // A module that reads DWG files: only the file with the signature goes to it, once; what it
    // draws is placed 10 m along.
    {
        SquareDwgModule::calls().clear();
        DwgModuleScope scope(&cadkit::createStaticModule<SquareDwgModule>);
        OdDgDatabasePtr db = open("dwg.dgn");
        const std::string log = drawn(db.get(), defaultModel(db.get()).get());
        EXPECT_EQ(SquareDwgModule::calls(), (std::vector<std::string>{"read site.dwg 32", "draw"}));
        EXPECT_NE(log.find("pushTransform m=(1,0,0,10,0,1,0,0,0,0,1,0,0,0,0,1)"), std::string::npos) << log;
        EXPECT_NE(log.find("polyline n=5 normal=- marker=-1 (0,0,0) (1,0,0)"), std::string::npos) << log;
        EXPECT_EQ(modelsDrawn(log), 2);
        OdGeExtents3d box;
        EXPECT_EQ(attachment(db.get(), 0xEA1)->calculateExtents(box), eOk);
        EXPECT_TRUE(box.minPoint().isEqualTo(OdGePoint3d(10, 0, 0))) << box.minPoint().x;
        EXPECT_TRUE(box.maxPoint().isEqualTo(OdGePoint3d(11, 1, 0))) << box.maxPoint().x;
        // The extents come from what is already read: the unit square moved by 10 spans 10..11,
        // and no further read is noted.
        EXPECT_EQ(SquareDwgModule::calls().size(), 2u);
        // The module stays loaded while the design holds what it read, and no longer.
        const OdString name(u"TG_DwgDb");
        // Reading takes one load for the call and one for the session. The first is given back
        // when the read ends, which leaves 1.
        EXPECT_EQ(cadkit::dynamicLinker().loadCount(name), 1);
        // Releasing the design ends its session, which drops the objects the module read before it
        // unloads the module. The other order would destroy those objects after their module had
        // gone.
        db = OdDgDatabasePtr();
        EXPECT_EQ(cadkit::dynamicLinker().loadCount(name), 0);
    }
    // A module that does not read the file: warned once, nothing drawn, the page drawn.
    {
        kEnv->host().clearWarnings();
        SquareDwgModule::calls().clear();
        SquareDwgModule::fail = true;
        DwgModuleScope scope(&cadkit::createStaticModule<SquareDwgModule>);
        const OdDgDatabasePtr db = open("dwg.dgn");
        const std::string log = drawn(db.get(), defaultModel(db.get()).get());
        drawn(db.get(), defaultModel(db.get()).get());
        SquareDwgModule::fail = false;
        // One read for two drawings, and no "draw": the refused file is remembered by the session
        // and is not offered to the module again.
        EXPECT_EQ(SquareDwgModule::calls(), (std::vector<std::string>{"read site.dwg 32"}));
        EXPECT_EQ(warningsWith("could not be read as DWG: File not found: not a drawing"), 1);
        EXPECT_EQ(modelsDrawn(log), 2);
    }
}

}  // namespace
