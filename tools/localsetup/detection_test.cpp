/*
 * Fills the registry with hand-made keys, runs the detection over them and checks the counts and
 * flags of single rows. The helpers of the fixture build their paths from a Location, so the same
 * steps serve the current user and a loaded hive. detect loads the list that belongs to the
 * location and hands back one row by its description. Cases that expect a match call
 * register_viewer first, because a ProgID is judged by the class it leads to and not by its
 * spelling.
 */
#include "detection.h"

#include "registry_routines.h"
#include "test_support.h"

using namespace win;
using namespace localsetup;

namespace {

using localsetup_testing::kViewerClass;

// One associations_ object serves a whole test. ListA holds the rows of the current user and ListB
// those of a loaded hive, so detecting one does not replace the other.
class Detection : public localsetup_testing::registry_test {
protected:
    // An extension key pointing to the viewer, in the classes of `where`.
    void point_extension(const Location& where, const std::string& ext, const std::string& content_type) {
        // With the two known locations this gives "Software\Classes\.eml" for the current user and
        // "TevraTemp_Classes\.pdf" for the hive.
        const std::string key = where.classes_prefix + ext;
        // For .eml the ProgID is "Zentrova.Docopener.eml.1"; cut at its last '.', it leaves
        // "Zentrova.Docopener.eml", and that name's class must be the viewer's.
        put(where.root, key, "", "Zentrova.Docopener" + ext + ".1");
        // An empty content_type leaves the value out altogether, which is how a test makes an
        // extension without a content type.
        if (!content_type.empty()) put(where.root, key, "Content Type", content_type);
    }
    void save_state(const Location& where, const std::string& sub_key, const char* state) {
        // Saved states lie below the user prefix, not the classes prefix. For a hive that means
        // under "TevraTemp\", the other of its two mount points.
        put(where.root, where.user_prefix + kToolStateKey + "\\" + sub_key, "State", state);
    }
    // The returned reference points into the list inside associations_. BuildFileTypeList clears a
    // list before it refills it, so finish checking one row before detecting again at the same
    // location.
    const CFileTypeEntry& detect(const Location& where, const std::string& description, const std::string& ini = "") {
        LoadFileTypes(associations_, ini, where,
                      where.root == HKEY_USERS ? CFileAssociations::ListB : CFileAssociations::ListA);
        for (const auto& e :
             associations_.List(where.root == HKEY_USERS ? CFileAssociations::ListB : CFileAssociations::ListA))
            if (e.description == description) return e;
        ADD_FAILURE() << description;
        // Static, so that the reference handed back after a failed search stays valid when the
        // function returns. The test then goes on with an empty row and reports its other
        // mismatches too.
        static const CFileTypeEntry none;
        return none;
    }
    CFileAssociations associations_;
    const Location user_ = CurrentUserLocation();
};

TEST_F(Detection, AnEmptyRegistryGivesEveryRowOffAndNotMixed) {
    LoadFileTypes(associations_, "", user_, CFileAssociations::ListA);
    // A fatal check, since the loop below would pass without testing anything if the list were
    // empty.
    ASSERT_EQ(associations_.List(CFileAssociations::ListA).size(), 16u);
    for (const auto& e : associations_.List(CFileAssociations::ListA)) {
        EXPECT_FALSE(e.mime.current || e.mime.mixed || e.extension.current || e.extension.mixed) << e.description;
    }
    // Defaults on with nothing pointing to the viewer and nothing saved: both groups mixed.
    const auto ini = write_file("local.ini", "[fileAssociation]\nTIFF=11\n");
    // The INI value 11 under the row's description makes the state "11", which sets default_on for
    // both the MIME and the extension group. The registry still has nothing for the row, and that
    // disagreement is what shows as mixed.
    const auto& tiff = detect(user_, "TIFF", ini);
    EXPECT_TRUE(tiff.mime.mixed);
    EXPECT_TRUE(tiff.extension.mixed);
}

// The viewer's extension keys are written once and stay for all cases. What varies is the saved
// state and Explorer's choice, so the table shows how these two alone move current and mixed.
TEST_F(Detection, ExtensionGroupStates) {
    register_viewer();
    // Email Message: three pairs (.eml, .msg, .msg); the two .msg pairs read the same keys.
    point_extension(user_, ".eml", "message/rfc822");
    point_extension(user_, ".msg", "application/vnd.ms-outlook");
    struct Case {
        const char* what;
        const char* eml_state;  // nullptr: not saved
        const char* msg_state;
        bool user_choice;
        bool current;
        bool mixed;
    } cases[] = {
        {"all saved on, all pointing", "1", "1", false, true, false},
        {"... with an Explorer choice", "1", "1", true, true, true},
        {"all saved off, all pointing", "0", "0", false, false, true},
        {"two of three saved", nullptr, "1", false, false, true},
    };
    for (const auto& c : cases) {
        const std::string state_root = std::string(kToolStateKey);
        // The saved states and Explorer's .msg key are removed before each case writes its own.
        // Without this the saved .eml state of an earlier case would still be there in the last
        // one, which needs it missing.
        DeleteKeyTree(HKEY_CURRENT_USER, "Software\\AppDataLow", "Software");
        DeleteKeyTree(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts", ".msg");
        if (c.eml_state) save_state(user_, "Ext-.eml", c.eml_state);
        if (c.msg_state) save_state(user_, "Ext-.msg", c.msg_state);
        if (c.user_choice)
            make_key(HKEY_CURRENT_USER,
                     "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.msg\\UserChoice");
        const auto& email = detect(user_, "Email Message");
        // The count is of pairs, not of distinct extensions: one for .eml and two for .msg make 3.
        // In the same way the last case has two of three pairs saved although a single key was
        // written.
        EXPECT_EQ(email.extension.viewer_count, 3u) << c.what;
        EXPECT_EQ(email.extension.current, c.current) << c.what;
        EXPECT_EQ(email.extension.mixed, c.mixed) << c.what;
    }
}

// Each key here meets some of the conditions for a match and most miss one, so a wrong count
// points to the condition that was not applied.
TEST_F(Detection, WhatCountsAsTheViewers) {
    register_viewer();
    // Content types are lower-cased before they are compared.
    point_extension(user_, ".dwg", "IMAGE/VND.DWG");
    // No content type: never the viewer's.
    point_extension(user_, ".pdf", "");
    // A ProgID whose class is another program's.
    put(HKEY_CURRENT_USER, "Software\\Classes\\.tif", "", "Other.Tif");
    put(HKEY_CURRENT_USER, "Software\\Classes\\.tif", "Content Type", "image/tif");
    // "Other.Tif" is cut at its last '.' like any ProgID, so the class is looked up under "Other".
    // That is why the key has this name and not the full ProgID.
    put(HKEY_LOCAL_MACHINE, "Software\\Classes\\Other\\CLSID", "", "{00000000-0000-0000-0000-000000000001}");
    // MIME database rows: the viewer's class by ProgID, and by braced identifier.
    const std::string db = "Software\\Classes\\MIME\\Database\\Content Type\\";
    put(HKEY_CURRENT_USER, db + "image/vnd.dwg", "CLSID", "Zentrova.Docopener");
    // The capitals are deliberate: the row holds ".dwg", and the MIME count of 1 expected below
    // needs the two to match regardless of case.
    put(HKEY_CURRENT_USER, db + "image/vnd.dwg", "Extension", ".DWG");
    // Here the class is right but the extension is foreign to the row, so the MIME count of Adobe
    // PDF must stay 0.
    put(HKEY_CURRENT_USER, db + "application/pdf", "CLSID", kViewerClass);
    put(HKEY_CURRENT_USER, db + "application/pdf", "Extension", ".tif");  // not one of the row's extensions
    // The reverse of the case above: the extension fits the row and the class is another
    // program's.
    put(HKEY_CURRENT_USER, db + "image/tiff", "CLSID", "{00000000-0000-0000-0000-000000000001}");
    put(HKEY_CURRENT_USER, db + "image/tiff", "Extension", ".tiff");
    // Explorer overrides of three kinds.
    const std::string exts = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";
    // Each kind is enough by itself. Application on .tiff and Progid on .tif add up to 2 for TIFF,
    // and the bare UserChoice key gives Adobe PDF its 1.
    put(HKEY_CURRENT_USER, exts + ".tiff", "Application", "other.exe");
    put(HKEY_CURRENT_USER, exts + ".tif", "Progid", "Other.Tif");
    make_key(HKEY_CURRENT_USER, exts + ".pdf\\UserChoice");
    put(HKEY_CURRENT_USER, exts + ".dwg", "Application", "7", REG_DWORD);  // no string: no override

    const auto& autocad = detect(user_, "AutoCAD");
    EXPECT_EQ(autocad.extension.viewer_count, 3u);  // the three .dwg pairs
    EXPECT_EQ(autocad.mime.viewer_count, 1u);
    EXPECT_EQ(autocad.extension.override_count, 0u);
    EXPECT_TRUE(autocad.extension.mixed);  // 3 of 6
    const auto& pdf = detect(user_, "Adobe PDF");
    EXPECT_EQ(pdf.extension.viewer_count, 0u);
    EXPECT_EQ(pdf.mime.viewer_count, 0u);
    EXPECT_EQ(pdf.extension.override_count, 1u);
    const auto& tiff = detect(user_, "TIFF");
    EXPECT_EQ(tiff.extension.viewer_count, 0u);
    EXPECT_EQ(tiff.mime.viewer_count, 0u);
    EXPECT_EQ(tiff.extension.override_count, 2u);
}

TEST_F(Detection, ALoadedHiveIsReadThroughItsPrefixes) {
    register_viewer();
    // Loading a hive needs special privileges on Windows, so they are granted before the first
    // RegLoadKeyA.
    platform::registry::testing::grant_privileges(true);
    // Two hives made as the user's and classes' stores of another profile.
    const auto user_hive = write_file("NTUSER.json", "{\"format\": \"qvx-registry 1\", \"root\": {\"name\": \"\"}}");
    const auto classes_hive =
        write_file("UsrClass.json", "{\"format\": \"qvx-registry 1\", \"root\": {\"name\": \"\"}}");
    // The mount names must be the prefixes of LoadedHiveLocation without their closing backslash;
    // under another name detection would find nothing.
    ASSERT_EQ(RegLoadKeyA(HKEY_USERS, "TevraTemp", user_hive.c_str()), ERROR_SUCCESS);
    ASSERT_EQ(RegLoadKeyA(HKEY_USERS, "TevraTemp_Classes", classes_hive.c_str()), ERROR_SUCCESS);
    const Location hive = LoadedHiveLocation();
    point_extension(hive, ".pdf", "application/pdf");
    save_state(hive, "Ext-.pdf", "1");
    const auto& pdf = detect(hive, "Adobe PDF");
    EXPECT_TRUE(pdf.extension.current);
    EXPECT_FALSE(pdf.extension.mixed);
    // The current user's own row is untouched by the other profile.
    EXPECT_FALSE(detect(user_, "Adobe PDF").extension.current);
    // Unloaded only after the last check, and both of them, so that neither mount name stays
    // taken.
    EXPECT_EQ(RegUnLoadKeyA(HKEY_USERS, "TevraTemp"), ERROR_SUCCESS);
    EXPECT_EQ(RegUnLoadKeyA(HKEY_USERS, "TevraTemp_Classes"), ERROR_SUCCESS);
}

// The folder has a space in it, which is what makes the quotes around the program matter: without
// them the command would be split at "/opt/qvx".
TEST(Launcher, TheOpenCommandQuotesTheProgram) {
    const auto s = GetLauncherStrings("/opt/qvx viewer/");
    EXPECT_EQ(s.open_command, "\"/opt/qvx viewer/Docopener.exe\" \"%1\"");
    EXPECT_EQ(s.progid, "Zentrova.Docopener");
    EXPECT_EQ(s.version, ".1");
    // The default folder depends on where the test program runs, so just the end of the command is
    // compared.
    EXPECT_NE(GetLauncherStrings().open_command.find("/Docopener.exe\" \"%1\""), std::string::npos);
}

}  // namespace
