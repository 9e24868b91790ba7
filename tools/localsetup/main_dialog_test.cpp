#include "main_dialog.h"

#include "apply.h"
#include "detection.h"
#include "progids.h"
#include "run_log.h"
#include "test_support.h"

using namespace win;
using namespace localsetup;

namespace {

const std::string kState = std::string(kToolStateKey) + "\\";

class Dialog : public localsetup_testing::registry_test {
protected:
    void SetUp() override {
        registry_test::SetUp();
        register_viewer(HKEY_CURRENT_USER);
        folder_ = dir_.string() + "/";
    }
    std::size_t item(CMainDlg& d, const std::string& description) {
        for (std::size_t i = 0; i < d.Tree().size(); ++i)
            if (d.Tree()[i].text == description) return i;
        ADD_FAILURE() << description;
        return 0;
    }
    std::string folder_;
};

TEST_F(Dialog, TheTreeShowsEachRowsStateAndClicksToggleIt) {
    write_file(kIniFileName, "[fileAssociation]\nTIFF=11\n");  // beside the tool: TIFF on by default
    CMainDlg d(false, folder_);
    ASSERT_TRUE(d.OnInitDialog({}));
    ASSERT_EQ(d.Tree().size(), 16u);
    EXPECT_EQ(d.Tree()[0].text, "Adobe PDF");
    const auto tiff = item(d, "TIFF");
    EXPECT_EQ(d.Tree()[tiff].state_image, kStateMixed);
    EXPECT_EQ(d.Tree()[0].state_image, kStateUnchecked);
    EXPECT_TRUE(d.Item(IDC_RESTORE_DEFAULTS).visible);

    // The row's text selects it and shows its extensions; the box is left as it is.
    EXPECT_FALSE(d.OnTreeClick(item(d, "AutoCAD"), false));
    EXPECT_EQ(d.Item(IDC_EXTENSIONS_TEXT).text, "File extensions: .dwg, .dxf");
    EXPECT_EQ(d.Tree()[item(d, "AutoCAD")].state_image, kStateUnchecked);
    d.OnTreeSelChanged(std::nullopt);
    EXPECT_EQ(d.Item(IDC_EXTENSIONS_TEXT).text, "");

    // Mixed, ticked, cleared.
    EXPECT_TRUE(d.OnTreeClick(tiff, true));
    EXPECT_EQ(d.Tree()[tiff].state_image, kStateChecked);
    EXPECT_TRUE(d.OnTreeClick(tiff, true));
    EXPECT_EQ(d.Tree()[tiff].state_image, kStateUnchecked);
    // GIF ticked and cleared again ends where it was: no change.
    d.OnTreeClick(item(d, "GIF"), true);
    d.OnTreeClick(item(d, "GIF"), true);
    // PNG ticked.
    d.OnTreeClick(item(d, "PNG"), true);
    d.OnCommand(IDOK);
    EXPECT_TRUE(d.Destroyed());
    EXPECT_EQ(d.ExitCode(), kExitOk);
    // "Off" applied to both extensions of the mixed row, nothing to GIF, "on" to PNG.
    EXPECT_EQ(value(HKEY_CURRENT_USER, kState + "Ext-.tiff", "State"), "0");
    EXPECT_EQ(value(HKEY_CURRENT_USER, kState + "Ext-.tif", "State"), "0");
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kState + "Ext-.gif"));
    EXPECT_EQ(value(HKEY_CURRENT_USER, kState + "Ext-.png", "State"), "1");
    EXPECT_EQ(value(HKEY_CURRENT_USER, "Software\\Classes\\.png", ""), "Zentrova.Docopener.png.1");
    // The endpoint was stored for the user (local, nothing stored before).
    EXPECT_EQ(value(HKEY_CURRENT_USER, kEndpointKey, ""), kLocalEndpoint);
}

TEST_F(Dialog, AMixedRowLeftAloneIsNotChanged) {
    write_file(kIniFileName, "[fileAssociation]\nTIFF=11\n");
    CMainDlg d(false, folder_);
    ASSERT_TRUE(d.OnInitDialog({}));
    d.OnCommand(IDOK);
    EXPECT_EQ(d.ExitCode(), kExitOk);
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kState + "Ext-.tiff"));
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, "Software\\Classes\\.tiff"));
}

TEST_F(Dialog, RestoreDefaultsShowsEveryDefaultAndMarksMixedGroups) {
    // A row that is the viewer's, and a row half the viewer's.
    put(HKEY_CURRENT_USER, "Software\\Classes\\.gif", "", "Zentrova.Docopener.gif.1");
    put(HKEY_CURRENT_USER, "Software\\Classes\\.gif", "Content Type", "image/gif");
    put(HKEY_CURRENT_USER, kState + "Ext-.gif", "State", "1");
    put(HKEY_CURRENT_USER, "Software\\Classes\\.doc", "", "Zentrova.Docopener.doc.1");
    put(HKEY_CURRENT_USER, "Software\\Classes\\.doc", "Content Type", "application/msword");
    CMainDlg d(false, folder_);
    ASSERT_TRUE(d.OnInitDialog({}));
    EXPECT_EQ(d.Tree()[item(d, "GIF")].state_image, kStateChecked);
    EXPECT_EQ(d.Tree()[item(d, "Microsoft Word")].state_image, kStateMixed);
    d.OnCommand(IDC_RESTORE_DEFAULTS);
    for (const auto& i : d.Tree()) EXPECT_EQ(i.state_image, kStateUnchecked) << i.text;
    auto& list = d.Associations().List(CFileAssociations::ListA);
    EXPECT_TRUE(row(list, "GIF").extension.changed);
    EXPECT_TRUE(row(list, "Microsoft Word").extension.changed);
    EXPECT_FALSE(row(list, "PNG").extension.changed);
}

TEST_F(Dialog, CancelAndClosingWriteNothing) {
    for (bool close : {false, true}) {
        CMainDlg d(false, folder_);
        ASSERT_TRUE(d.OnInitDialog({}));
        d.OnTreeClick(0, true);
        close ? d.OnClose() : d.OnCommand(IDCANCEL);
        EXPECT_EQ(d.ExitCode(), kExitCancel);
        EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, "Software\\Classes\\.pdf"));
        EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kEndpointKey));
    }
}

TEST_F(Dialog, TheHostEditComposesTheCustomUrlAtEveryKeystroke) {
    CMainDlg d(false, folder_);
    ASSERT_TRUE(d.OnInitDialog({}));
    d.OnCommand(IDC_ENDPOINT_REMOTE);
    EXPECT_TRUE(d.Item(IDC_REMOTE_HOST).enabled);
    for (const char* typed : {"i", "im", "img.example"}) {
        d.Item(IDC_REMOTE_HOST).text = typed;
        d.OnCommand(IDC_REMOTE_HOST, EN_CHANGE);
        EXPECT_EQ(d.Item(IDC_CUSTOM_URL).text, std::string("http://") + typed + "/QVXIS/V1");
    }
    d.Item(IDC_REMOTE_HOST).text = "other";
    d.OnCommand(IDC_REMOTE_HOST, 0x0100);  // not a change: nothing composed
    EXPECT_EQ(d.Item(IDC_CUSTOM_URL).text, "http://img.example/QVXIS/V1");
}

TEST_F(Dialog, ATreeItemWithoutARowEndsTheTool) {
    CMainDlg d(false, folder_);
    ASSERT_TRUE(d.OnInitDialog({}));
    d.FillFileTypeTree();
    auto& tree = const_cast<std::vector<TreeItem>&>(d.Tree());
    tree[3].data = 99;
    EXPECT_THROW(d.ReadTreeStates(), std::invalid_argument);
}

TEST_F(Dialog, CommandLines) {
    const std::string ini = write_file("x.ini", "[fileAssociation]\nAdobe PDF=11\n");
    const std::string long_folder = dir_.string() + "/" + std::string(120, 'a') + "/" + std::string(120, 'b');
    std::filesystem::create_directories(long_folder);
    const std::string long_ini = long_folder + "/" + std::string(40, 'c') + ".ini";
    std::filesystem::copy_file(ini, long_ini);
    ASSERT_GT(long_ini.size(), 259u);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool shown;
        bool install;
        int exit_code;  // when not shown
        bool pdf_on;
    } cases[] = {
        {"no arguments", {}, true, false, 0, false},
        {"/I is not /i", {"/I"}, true, false, 0, false},
        {"/i", {"/i"}, true, true, 0, false},
        {"installing", {"installing"}, true, true, 0, false},
        {"/ini= then /si", {"/ini=" + ini, "/si"}, false, true, kExitDone, true},
        {"/si then /ini=", {"/si", "/ini=" + ini}, false, true, kExitDone, true},
        {"an INI path longer than 259 characters", {"/si", "/ini=" + long_ini}, false, true, kExitDone, true},
        {"/u then /i: /i is not read", {"/u", "/i"}, false, false, kExitDone, false},
        {"uninstalling", {"uninstalling"}, false, false, kExitDone, false},
        {"a missing INI file", {"/si", "/ini=" + dir_.string() + "/none.ini"}, false, true, kExitIniUnreadable, false},
        {"an INI folder", {"/ini=" + dir_.string(), "/si"}, false, true, kExitIniUnreadable, false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir_ / "HKCU.json");
        std::filesystem::remove(dir_ / "HKLM.json");
        register_viewer(HKEY_CURRENT_USER);
        CMainDlg d(false, folder_);
        EXPECT_EQ(d.OnInitDialog(c.args), c.shown) << c.what;
        EXPECT_EQ(d.InstallMode(), c.install) << c.what;
        if (!c.shown) {
            EXPECT_EQ(d.ExitCode(), c.exit_code) << c.what;
        } else {
            EXPECT_EQ(d.Item(IDC_RESTORE_DEFAULTS).visible, !c.install) << c.what;
        }
        EXPECT_EQ(d.Topmost(), c.shown && c.install) << c.what;
        EXPECT_TRUE(d.MessageBoxes().empty()) << c.what;
        EXPECT_EQ(value(HKEY_CURRENT_USER, "Software\\Classes\\.pdf", "") == "Zentrova.Docopener.pdf.1", c.pdf_on)
            << c.what;
        // The install modes register the ProgIDs (the uninstall removes them at once).
        EXPECT_EQ(key_exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Zentrova.Docopener.pdf.1"),
                  c.install && c.exit_code == kExitDone)
            << c.what;
        EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kProbeKey)) << c.what;
    }
}

TEST_F(Dialog, WithoutWriteAccessToTheMachineNothingChanges) {
    // A machine store that cannot be written: every write of it fails (a damaged store is another
    // matter, named as such).
    platform::registry::testing::set_write_hook(
        [](int, const std::string& bytes) { return bytes.find("QVX Local Viewer Test") == std::string::npos; });
    for (const auto& [args, boxes] :
         {std::pair{std::vector<std::string>{"/i"}, 1u}, std::pair{std::vector<std::string>{"/si"}, 0u},
          std::pair{std::vector<std::string>{"/u"}, 0u}, std::pair{std::vector<std::string>{"/i", "/si"}, 0u}}) {
        CMainDlg d(false, folder_);
        EXPECT_FALSE(d.OnInitDialog(args)) << args[0];
        EXPECT_EQ(d.ExitCode(), kExitNoRegistryAccess) << args[0];
        ASSERT_EQ(d.MessageBoxes().size(), boxes) << args[0];
        if (boxes) {
            EXPECT_EQ(d.MessageBoxes()[0].text, kRegistryAccessText);
            EXPECT_EQ(d.MessageBoxes()[0].caption, kRegistryAccessCaption);
        }
        EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kToolBaseKey));
    }
    platform::registry::testing::set_write_hook(nullptr);
}

TEST_F(Dialog, TheRegistryProbe) {
    EXPECT_TRUE(TestRegistryAccess());
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kProbeKey));
    // A probe key left by an earlier run is removed first.
    make_key(HKEY_LOCAL_MACHINE, kProbeKey);
    EXPECT_TRUE(TestRegistryAccess());
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kProbeKey));
}

TEST_F(Dialog, UninstallLeavesALargeSettingsTree) {
    write_wide_store("HKLM.json", {"SOFTWARE", "Zentrova", "QVX Local Viewer v3.00"}, 1001);
    CMainDlg d(false, folder_);
    EXPECT_FALSE(d.OnInitDialog({"/u"}));
    EXPECT_EQ(d.ExitCode(), kExitDone);
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, kMachineSettingsKey));
}

}  // namespace
