#include "apply.h"

#include "run_log.h"
#include "test_support.h"

using namespace win;
using namespace localsetup;
using localsetup_testing::kViewerClass;

namespace {

const std::string kExts = std::string(kExplorerFileExtsKey);
const std::string kClassesKey = "Software\\Classes\\";
const std::string kState = std::string(kToolStateKey) + "\\";
const std::string kDb = kClassesKey + kMimeDatabaseKey;

class Apply : public localsetup_testing::registry_test {
protected:
    void SetUp() override {
        registry_test::SetUp();
        register_viewer();
    }
    // Detection for the current user, then the groups of one row set to change to `on`.
    FileTypeList& change(const std::string& description, bool on, bool mime = true, bool extension = true) {
        LoadFileTypes(associations_, "", user_, CFileAssociations::ListA);
        auto& list = associations_.List(CFileAssociations::ListA);
        auto& entry = row(list, description);
        if (mime) entry.mime.changed = true, entry.mime.new_state = on;
        if (extension) entry.extension.changed = true, entry.extension.new_state = on;
        return list;
    }
    void apply(const std::string& description, bool on, bool mime = true, bool extension = true) {
        ApplyAssociations(false, user_, change(description, on, mime, extension));
    }
    CFileAssociations associations_;
    const Location user_ = CurrentUserLocation();
};

TEST_F(Apply, TurningOnKeepsTheEarlierAssociationAndTurningOffGivesItBack) {
    put(HKEY_CURRENT_USER, kClassesKey + ".pdf", "", "Other.Pdf.7");
    put(HKEY_CURRENT_USER, kClassesKey + ".pdf", "Content Type", "application/x-other");
    put(HKEY_CURRENT_USER, kClassesKey + ".pdf", "PerceivedType", "document");
    put(HKEY_CURRENT_USER, kDb + "application/pdf", "CLSID", "{00000000-0000-0000-0000-000000000007}");
    put(HKEY_CURRENT_USER, kDb + "application/pdf", "Extension", ".pdf");
    put(HKEY_CURRENT_USER, kDb + "application/pdf", "Image Filter CLSID", "{00000000-0000-0000-0000-000000000008}");

    apply("Adobe PDF", true);
    const std::string r = kState + "Ext-.pdf", s = kState + "MIME-application/pdf";
    EXPECT_EQ(value(HKEY_CURRENT_USER, r, "Previously Existed"), "");
    EXPECT_EQ(value(HKEY_CURRENT_USER, r, "Previous PROGID"), "Other.Pdf.7");
    EXPECT_EQ(value(HKEY_CURRENT_USER, r, "Previous Content Type"), "application/x-other");
    EXPECT_EQ(value(HKEY_CURRENT_USER, r, "Previous PerceivedType"), "document");
    EXPECT_EQ(value(HKEY_CURRENT_USER, r, "Previous NoOpen"), std::nullopt);
    EXPECT_EQ(value(HKEY_CURRENT_USER, r, "State"), "1");
    EXPECT_EQ(value(HKEY_CURRENT_USER, kClassesKey + ".pdf", ""), "Zentrova.Docopener.pdf.1");
    EXPECT_EQ(value(HKEY_CURRENT_USER, kClassesKey + ".pdf", "Content Type"), "application/pdf");
    EXPECT_EQ(value(HKEY_CURRENT_USER, kClassesKey + ".pdf", "PerceivedType"), "document");
    EXPECT_EQ(value(HKEY_CURRENT_USER, s, "Previous CLSID"), "{00000000-0000-0000-0000-000000000007}");
    EXPECT_EQ(value(HKEY_CURRENT_USER, s, "Previous Image Filter CLSID"), "{00000000-0000-0000-0000-000000000008}");
    EXPECT_EQ(value(HKEY_CURRENT_USER, kDb + "application/pdf", "Image Filter CLSID"), std::nullopt);
    EXPECT_EQ(value(HKEY_CURRENT_USER, kDb + "application/pdf", "Extension"), ".pdf");
    EXPECT_EQ(value(HKEY_CURRENT_USER, kDb + "application/pdf", "CLSID"), kViewerClass);
    // What detection sees now: both groups the viewer's, neither mixed.
    LoadFileTypes(associations_, "", user_, CFileAssociations::ListA);
    const auto& pdf = row(associations_.List(CFileAssociations::ListA), "Adobe PDF");
    EXPECT_TRUE(pdf.mime.current && !pdf.mime.mixed);
    EXPECT_TRUE(pdf.extension.current && !pdf.extension.mixed);

    // Turning on again saves nothing more: the copies stay those of the other program.
    apply("Adobe PDF", true);
    EXPECT_EQ(value(HKEY_CURRENT_USER, r, "Previous PROGID"), "Other.Pdf.7");

    apply("Adobe PDF", false);
    EXPECT_EQ(value(HKEY_CURRENT_USER, kClassesKey + ".pdf", ""), "Other.Pdf.7");
    EXPECT_EQ(value(HKEY_CURRENT_USER, kClassesKey + ".pdf", "Content Type"), "application/x-other");
    EXPECT_EQ(value(HKEY_CURRENT_USER, kClassesKey + ".pdf", "PerceivedType"), "document");
    EXPECT_EQ(value(HKEY_CURRENT_USER, kDb + "application/pdf", "CLSID"), "{00000000-0000-0000-0000-000000000007}");
    EXPECT_EQ(value(HKEY_CURRENT_USER, kDb + "application/pdf", "Image Filter CLSID"),
              "{00000000-0000-0000-0000-000000000008}");
    for (const char* name :
         {"Previously Existed", "Previous PROGID", "Previous Content Type", "Previous PerceivedType"})
        EXPECT_EQ(value(HKEY_CURRENT_USER, r, name), std::nullopt) << name;
    EXPECT_EQ(value(HKEY_CURRENT_USER, r, "State"), "0");
    EXPECT_EQ(value(HKEY_CURRENT_USER, s, "State"), "0");
}

TEST_F(Apply, KeysTheToolMadeGoAgainAndKeysThatWereThereStay) {
    struct Case {
        const char* what;
        bool key_before;             // the .gif key exists before
        const char* default_before;  // its default value, nullptr: none
        bool key_after;
        std::optional<std::string> default_after;
    } cases[] = {
        {"no key: made, then removed", false, nullptr, false, std::nullopt},
        // Nothing to give back: the viewer's ProgID must not stay behind once it is unregistered.
        {"a key without a default value", true, nullptr, true, std::nullopt},
        {"a key of another program", true, "Other.Gif", true, "Other.Gif"},
    };
    for (const auto& c : cases) {
        DeleteKeyTree(HKEY_CURRENT_USER, "Software", "Classes");
        DeleteKeyTree(HKEY_CURRENT_USER, "Software", "AppDataLow");
        if (c.key_before) put(HKEY_CURRENT_USER, kClassesKey + ".gif", "PerceivedType", "image");
        if (c.default_before) put(HKEY_CURRENT_USER, kClassesKey + ".gif", "", c.default_before);
        apply("GIF", true);
        EXPECT_EQ(value(HKEY_CURRENT_USER, kClassesKey + ".gif", ""), "Zentrova.Docopener.gif.1") << c.what;
        apply("GIF", false);
        EXPECT_EQ(key_exists(HKEY_CURRENT_USER, kClassesKey + ".gif"), c.key_after) << c.what;
        EXPECT_EQ(value(HKEY_CURRENT_USER, kClassesKey + ".gif", ""), c.default_after) << c.what;
        EXPECT_EQ(key_exists(HKEY_CURRENT_USER, kDb + "image/gif"), false) << c.what;
        EXPECT_EQ(value(HKEY_CURRENT_USER, kState + "Ext-.gif", "State"), "0") << c.what;
    }
}

TEST_F(Apply, ATypeSeveralPairsShareIsGivenBackOnce) {
    // JPG has two pairs on .jpg (image/jpeg and image/pjpeg).
    put(HKEY_CURRENT_USER, kClassesKey + ".jpg", "", "Other.Jpg");
    put(HKEY_CURRENT_USER, kClassesKey + ".jpg", "Content Type", "image/jpeg");
    apply("JPG", true);
    EXPECT_EQ(value(HKEY_CURRENT_USER, kClassesKey + ".jpg", ""), "Zentrova.Docopener.jpg.1");
    apply("JPG", false);
    EXPECT_EQ(value(HKEY_CURRENT_USER, kClassesKey + ".jpg", ""), "Other.Jpg");
    EXPECT_EQ(value(HKEY_CURRENT_USER, kClassesKey + ".jpg", "Content Type"), "image/jpeg");
}

TEST_F(Apply, ExplorerChoices) {
    const std::string f = kExts + ".tif";
    struct Case {
        const char* what;
        bool on;
        const char* application;
        const char* progid;
        const char* choice;  // UserChoice's Progid
        bool kept;           // the three entries are still there afterwards
    } cases[] = {
        {"turning on clears another program's choice", true, "other.exe", "Other.Tif", "Other.Tif", false},
        {"turning off keeps another program's choice", false, "other.exe", "Other.Tif", "Other.Tif", true},
        {"turning off clears the viewer's own choice", false, "C:\\Viewer\\Docopener.exe", "Zentrova.Docopener.tif.1",
         "Zentrova.Docopener.tif.1", false},
    };
    for (const auto& c : cases) {
        put(HKEY_CURRENT_USER, f, "Application", c.application);
        put(HKEY_CURRENT_USER, f, "Progid", c.progid);
        put(HKEY_CURRENT_USER, f + "\\UserChoice", "Progid", c.choice);
        apply("TIFF", c.on);
        EXPECT_EQ(value(HKEY_CURRENT_USER, f, "Application").has_value(), c.kept) << c.what;
        EXPECT_EQ(value(HKEY_CURRENT_USER, f, "Progid").has_value(), c.kept) << c.what;
        EXPECT_EQ(key_exists(HKEY_CURRENT_USER, f + "\\UserChoice"), c.kept) << c.what;
    }
    // A choice key with more than ten keys below it stays; the two values go all the same.
    put(HKEY_CURRENT_USER, f, "Application", "other.exe");
    put(HKEY_CURRENT_USER, f, "Progid", "Other.Tif");
    for (int i = 0; i < 11; ++i) make_key(HKEY_CURRENT_USER, f + "\\UserChoice\\k" + std::to_string(i));
    apply("TIFF", true);
    EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, f + "\\UserChoice"));
    EXPECT_EQ(value(HKEY_CURRENT_USER, f, "Application"), std::nullopt);
    EXPECT_EQ(value(HKEY_CURRENT_USER, f, "Progid"), std::nullopt);
}

TEST_F(Apply, SummariesAndTheShellNotification) {
    const std::string base = kToolBaseKey;
    // Nothing changed and no base key: nothing at all is written.
    LoadFileTypes(associations_, "", user_, CFileAssociations::ListA);
    const auto before = AssociationChangeNotifications();
    ApplyAssociations(false, user_, associations_.List(CFileAssociations::ListA));
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, base));
    EXPECT_EQ(AssociationChangeNotifications(), before + 1);

    apply("Adobe PDF", true, true, false);  // the MIME group only
    EXPECT_EQ(value(HKEY_CURRENT_USER, base, "Info File Association State")->substr(0, 8), "10|00|00");
    const auto mimes = value(HKEY_CURRENT_USER, base, "Info File Association MIME Types");
    ASSERT_TRUE(mimes);
    EXPECT_EQ(mimes->substr(0, 27), "application/pdf|image/tiff|");
    EXPECT_EQ(SplitTokens(*mimes).size(), 28u);
    EXPECT_EQ(SplitTokens(*value(HKEY_CURRENT_USER, base, "Info File Association Extensions"))[4], ".jpg");
    EXPECT_EQ(SplitTokens(*value(HKEY_CURRENT_USER, base, "Info File Association Descriptions"))[5], "JPG");
    EXPECT_EQ(value(HKEY_CURRENT_USER, kClassesKey + ".pdf", ""), std::nullopt);  // the extension group stayed

    // A loaded hive is no concern of this user's shell.
    platform::registry::testing::grant_privileges(true);
    const auto user_hive = write_file("NTUSER.json", R"({"format": "qvx-registry 1", "root": {"name": ""}})");
    const auto classes_hive = write_file("UsrClass.json", R"({"format": "qvx-registry 1", "root": {"name": ""}})");
    ASSERT_EQ(RegLoadKeyA(HKEY_USERS, "TevraTemp", user_hive.c_str()), ERROR_SUCCESS);
    ASSERT_EQ(RegLoadKeyA(HKEY_USERS, "TevraTemp_Classes", classes_hive.c_str()), ERROR_SUCCESS);
    const auto notified = AssociationChangeNotifications();
    ApplyAssociations(false, LoadedHiveLocation(), change("GIF", true));
    EXPECT_EQ(AssociationChangeNotifications(), notified);
    EXPECT_EQ(value(HKEY_USERS, "TevraTemp_Classes\\.gif", ""), "Zentrova.Docopener.gif.1");
    EXPECT_EQ(value(HKEY_USERS, "TevraTemp\\" + kState + "Ext-.gif", "State"), "1");
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kClassesKey + ".gif"));
    RegUnLoadKeyA(HKEY_USERS, "TevraTemp");
    RegUnLoadKeyA(HKEY_USERS, "TevraTemp_Classes");
}

TEST_F(Apply, WritesThatFailAreCounted) {
    // The user's store is damaged: nothing can be written, and every failure is counted.
    write_file("HKCU.json", "{\"format\": \"qvx-registry 1\", \"root\": ");
    const auto before = FailureCount();
    apply("GIF", true);
    EXPECT_GT(FailureCount(), before);
}

}  // namespace
