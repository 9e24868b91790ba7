#include "progids.h"

#include "apply.h"
#include "detection.h"
#include "test_support.h"

using namespace win;
using namespace localsetup;

namespace {

const std::string kClasses = "SOFTWARE\\Classes\\";

class ProgIds : public localsetup_testing::registry_test {
protected:
    FileTypeList& list() {
        LoadFileTypes(associations_, "", CurrentUserLocation(), CFileAssociations::ListA);
        return associations_.List(CFileAssociations::ListA);
    }
    CFileAssociations associations_;
};

TEST_F(ProgIds, TwentyTwoExtensionsAreRegisteredOnceEachAndRemovedAgain) {
    std::vector<std::string> extensions;
    for (const auto& r : DistinctExtensions(list())) extensions.push_back(r.extension);
    const std::vector<std::string> expected = {".pdf",  ".tiff", ".tif",  ".tpdf", ".jpg", ".gif", ".png",  ".dwg",
                                               ".dxf",  ".psd",  ".ras",  ".eml",  ".msg", ".doc", ".docx", ".ppt",
                                               ".pptx", ".xls",  ".xlsx", ".jp2",  ".dcm", ".dgn"};
    EXPECT_EQ(extensions, expected);

    put(HKEY_LOCAL_MACHINE, kClasses + "Zentrova.Docopener.1\\DefaultIcon", "", "/opt/viewer/Docopener.exe,0");
    RegisterProgIds(list(), "/opt/viewer/");
    for (const auto& e : expected) {
        const std::string versioned = kClasses + "Zentrova.Docopener" + e + ".1";
        EXPECT_EQ(value(HKEY_LOCAL_MACHINE, kClasses + "Zentrova.Docopener" + e + "\\CurVer", ""),
                  "Zentrova.Docopener" + e + ".1")
            << e;
        EXPECT_EQ(value(HKEY_LOCAL_MACHINE, versioned + "\\DefaultIcon", ""), "/opt/viewer/Docopener.exe,0") << e;
        EXPECT_EQ(value(HKEY_LOCAL_MACHINE, versioned + "\\shell\\open\\command", ""),
                  "\"/opt/viewer/Docopener.exe\" \"%1\"")
            << e;
    }
    EXPECT_EQ(value(HKEY_LOCAL_MACHINE, kClasses + "Zentrova.Docopener.pdf.1", ""), "Adobe PDF File");
    EXPECT_EQ(value(HKEY_LOCAL_MACHINE, kClasses + "Zentrova.Docopener.msg.1", ""), "Email Message File");
    EXPECT_EQ(value(HKEY_LOCAL_MACHINE, kClasses + "Zentrova.Docopener.dxf.1", ""), "AutoCAD File");

    // A versioned key someone grew past ten keys survives; every other one goes.
    for (int i = 0; i < 9; ++i)
        make_key(HKEY_LOCAL_MACHINE, kClasses + "Zentrova.Docopener.gif.1\\extra\\k" + std::to_string(i));
    UnregisterProgIds(list());
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, kClasses + "Zentrova.Docopener.gif.1"));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kClasses + "Zentrova.Docopener.gif"));
    for (const auto& e : expected) {
        if (e == ".gif") continue;
        EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kClasses + "Zentrova.Docopener" + e)) << e;
        EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kClasses + "Zentrova.Docopener" + e + ".1")) << e;
    }
    // The viewer's own keys are not the tool's.
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, kClasses + "Zentrova.Docopener.1\\DefaultIcon"));
}

TEST_F(ProgIds, WithoutTheViewersIconTheIconsAreEmpty) {
    RegisterProgIds(list(), "/opt/viewer/");
    EXPECT_EQ(value(HKEY_LOCAL_MACHINE, kClasses + "Zentrova.Docopener.pdf.1\\DefaultIcon", ""), "");
}

TEST_F(ProgIds, TheLegacyRecordGoesUnlessItIsLarge) {
    const std::string legacy = std::string(kLegacyBaseKey) + "\\Associations";
    for (const auto& [count, kept] : {std::pair{3, false}, std::pair{501, true}}) {
        write_wide_store(
            "HKLM.json",
            {"Software", "AppDataLow", "Software", "Zentrova", "QVX Local File Viewer v1.00", "Associations"}, count);
        const auto notified = AssociationChangeNotifications();
        RegisterAndClean(list(), "/opt/viewer/");
        EXPECT_EQ(key_exists(HKEY_LOCAL_MACHINE, legacy), kept) << count;
        EXPECT_EQ(AssociationChangeNotifications(), notified + 1);
    }
}

}  // namespace
