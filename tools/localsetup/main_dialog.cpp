#include "main_dialog.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "apply.h"
#include "detection.h"
#include "machine_lock.h"
#include "platform/dynlib/dynlib.h"
#include "platform/fs/fs.h"
#include "platform/ini/ini.h"
#include "profiles.h"
#include "progids.h"
#include "registry_routines.h"
#include "run_log.h"
#include "store_check.h"

using namespace win;

namespace localsetup {

namespace {

constexpr const char* kIniArgument = "/ini=";

bool is_install(const std::string& a) { return a == "/i" || a == "installing"; }
bool is_uninstall(const std::string& a) { return a == "/u" || a == "uninstalling"; }

// Whether the command line asks for a mode without a dialog: such a run never shows a message box.
bool silent_command_line(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (is_uninstall(a) || a == "/si") return true;
    }
    return false;
}

bool installs_or_uninstalls(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (is_install(a) || is_uninstall(a) || a == "/si") return true;
    }
    return false;
}

// How long an installing or uninstalling run waits for another one to finish its start-up.
constexpr std::chrono::minutes kRunLockWait{10};

}  // namespace

bool TestRegistryAccess() {
    // The probe key is one name for every run: two runs probing at once would take each other's key
    // for a failure.
    MachineLock lock;
    if (!lock.Acquire("QVX Local Viewer Test", std::chrono::seconds(60))) {
        if (!lock.Denied()) LogFailure("another run holds the registry probe");
        return false;
    }
    DeleteKey(HKEY_LOCAL_MACHINE, "", kProbeKey);
    bool result = CreateKeyIfMissing(HKEY_LOCAL_MACHINE, "", kProbeKey);
    if (result) {
        std::string back;
        result = SetStringValue(HKEY_LOCAL_MACHINE, kProbeKey, "", kProbeText) &&
                 ReadStringValue(HKEY_LOCAL_MACHINE, kProbeKey, "", back) && back == kProbeText;
    }
    DeleteKey(HKEY_LOCAL_MACHINE, "", kProbeKey);
    return result;
}

bool StoresUsable() {
    bool usable = true;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        if (const auto why = DamagedStore(root)) {
            LogFailure(*why);
            usable = false;
        }
    }
    return usable;
}

bool IniFileUsable(const std::string& path, bool named) {
    std::error_code ec;
    const bool present = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    if ((named || present) && !IniFileReadable(path)) {
        LogFailure("the settings file " + path + " cannot be read");
        return false;
    }
    return true;
}

bool IniFileReadable(const std::string& path) {
    const auto resolved = platform::fs::real_path(path);
    if (!resolved) return false;
    const auto fd = platform::fs::open_regular_file(*resolved, platform::fs::access::read);
    if (!fd) return false;
    const auto size = platform::fs::file_size(fd->get());
    return size && *size <= platform::ini::kMaxFileSize;
}

CMainDlg::CMainDlg(bool install_mode, std::string tool_folder)
    : install_mode_(install_mode), tool_folder_(std::move(tool_folder)), failures_at_start_(FailureCount()) {
    if (tool_folder_.empty()) {
        tool_folder_ = platform::dynlib::program_folder();
        if (tool_folder_.empty() || tool_folder_.back() != '/') tool_folder_ += '/';
    }
    Item(IDC_TREE_LABEL).text = "Select file types for Tevra Local File Viewer:";
    Item(IDC_EXTENSIONS_TEXT).text = "File Extensions: ";
    Item(IDC_RESTORE_DEFAULTS).text = "Restore Defa&ults";
    Item(IDC_ENDPOINT_LOCAL).text = "Local HTML5 Viewer";
    Item(IDC_ENDPOINT_REMOTE).text = "Remote HTML5 Viewer. Specify host name or IP:";
    Item(IDC_ENDPOINT_CUSTOM).text = "Custom Endpoint:";
    Item(IDOK).text = "OK";
    Item(IDCANCEL).text = "Cancel";
}

void CMainDlg::MessageBox(const std::string& text, const std::string& caption) {
    message_boxes_.push_back({text, caption});
    std::cerr << "localsetup: message box \"" << caption << "\": " << text << "\n";
}

bool CMainDlg::StepsFailed() const { return FailureCount() != failures_at_start_; }

void CMainDlg::End(int code) {
    destroyed_ = true;
    exit_code_ = (code == kExitDone || code == kExitOk) && StepsFailed() ? kExitStepFailed : code;
}

bool CMainDlg::Probe(bool silent) {
    if (TestRegistryAccess()) return true;
    if (silent)
        std::cerr << "localsetup: " << kRegistryAccessText << "\n";
    else
        MessageBox(kRegistryAccessText, kRegistryAccessCaption);
    End(kExitNoRegistryAccess);
    return false;
}

bool CMainDlg::OnInitDialog(const std::vector<std::string>& args) {
    install_mode_ = false;
    bool silent = false, ini_given = false;
    const bool quiet = silent_command_line(args);
    // Installing and uninstalling runs take their turns: one run's ProgIDs, probe key and profile
    // passes must not meet another's half done.
    MachineLock turn;
    if (installs_or_uninstalls(args) && !turn.Acquire("localsetup", kRunLockWait) && !turn.Denied()) {
        LogFailure("another run of the tool did not finish in time");
        End(kExitStepFailed);
        return false;
    }
    // A user who may not open the turn's lock cannot write the machine's store either: the probe
    // below answers for that run. A damaged store is named before anything is tried on it.
    if (!StoresUsable()) {
        End(kExitStepFailed);
        return false;
    }
    for (const auto& a : args) {
        if (is_install(a)) {
            if (!Probe(quiet)) return false;
            install_mode_ = true;
        } else if (a == "/si") {
            if (!Probe(quiet)) return false;
            install_mode_ = silent = true;
        } else if (is_uninstall(a)) {
            if (!Probe(quiet)) return false;
            ResetAssociations();
            DeleteKeyTreeIfSmall(HKEY_LOCAL_MACHINE, "", kMachineSettingsKey, kMachineSettingsTreeLimit);
            End(kExitDone);
            return false;
        } else if (a.rfind(kIniArgument, 0) == 0) {
            ini_path_ = a.substr(std::char_traits<char>::length(kIniArgument));
            ini_given = true;
        }
    }
    if (!ini_given) ini_path_ = tool_folder_ + kIniFileName;
    // A file named on the command line, or one beside the tool, that cannot be read is an error of
    // the run: its choices would otherwise be silently taken as empty.
    if (!IniFileUsable(ini_path_, ini_given)) {
        End(kExitIniUnreadable);
        return false;
    }
    if (install_mode_) ResetAssociations();
    FileTypeList& list = associations_.List(CFileAssociations::ListA);
    if (install_mode_ && silent) {
        LoadFileTypes(associations_, ini_path_, CurrentUserLocation(), CFileAssociations::ListA);
        RegisterAndClean(list, tool_folder_);
        LoadFileTypes(associations_, ini_path_, CurrentUserLocation(), CFileAssociations::ListA);
        localsetup::RestoreDefaults(list);
        ShowEndpoint(ini_path_);
        ApplyToAllProfiles(false, associations_);
        if (!ConfirmEndpoint()) LogFailure("the remote host \"" + EditText(IDC_REMOTE_HOST) + "\" is no host name");
        End(kExitDone);
        return false;
    }
    LoadFileTypes(associations_, ini_path_, CurrentUserLocation(), CFileAssociations::ListA);
    if (install_mode_) {
        topmost_ = true;
        RegisterAndClean(list, tool_folder_);
        LoadFileTypes(associations_, ini_path_, CurrentUserLocation(), CFileAssociations::ListA);
        localsetup::RestoreDefaults(list);
    }
    Item(IDC_RESTORE_DEFAULTS).visible = !install_mode_;
    Item(IDC_RESTORE_DEFAULTS).enabled = !install_mode_;
    FillFileTypeTree();
    ShowTreeStates();
    ShowEndpoint(ini_path_);
    return true;
}

void CMainDlg::FillFileTypeTree() {
    tree_.clear();
    selection_.reset();
    const FileTypeList& list = associations_.List(CFileAssociations::ListA);
    for (std::size_t i = 0; i < list.size(); ++i) tree_.push_back({list[i].description, kStateNone, i});
}

void CMainDlg::ShowTreeStates() {
    const FileTypeList& list = associations_.List(CFileAssociations::ListA);
    for (auto& item : tree_) {
        const AssociationGroup& g = list.at(item.data).extension;
        item.state_image = g.changed ? (g.new_state ? kStateChecked : kStateUnchecked)
                           : g.mixed ? kStateMixed
                                     : (g.current ? kStateChecked : kStateUnchecked);
    }
}

void CMainDlg::ReadTreeStates() {
    FileTypeList& list = associations_.List(CFileAssociations::ListA);
    for (const auto& item : tree_) {
        if (item.data >= list.size()) throw std::invalid_argument("tree item without a file-type row");
        AssociationGroup& g = list[item.data].extension;
        const int c = item.state_image;
        g.new_state = c == kStateChecked;
        g.changed = (c == kStateUnchecked || c == kStateChecked) && (g.mixed || g.new_state != g.current);
    }
}

void CMainDlg::OnTreeSelChanged(std::optional<std::size_t> item) {
    selection_ = item;
    const FileTypeList& list = associations_.List(CFileAssociations::ListA);
    if (!item || *item >= tree_.size() || tree_[*item].data >= list.size()) {
        Item(IDC_EXTENSIONS_TEXT).text.clear();
        return;
    }
    Item(IDC_EXTENSIONS_TEXT).text = "File extensions: " + list[tree_[*item].data].extensions_text;
}

bool CMainDlg::OnTreeClick(std::size_t item, bool on_state_icon) {
    if (item >= tree_.size()) return false;
    if (on_state_icon) {
        tree_[item].state_image = tree_[item].state_image == kStateChecked ? kStateUnchecked : kStateChecked;
        return true;
    }
    if (selection_ != item) OnTreeSelChanged(item);
    return false;
}

void CMainDlg::Confirm() {
    ReadTreeStates();
    if (install_mode_)
        ApplyToAllProfiles(false, associations_);
    else
        ApplyAssociations(false, CurrentUserLocation(), associations_.List(CFileAssociations::ListA));
    if (!ConfirmEndpoint()) LogFailure("the remote host \"" + EditText(IDC_REMOTE_HOST) + "\" is no host name");
    End(kExitOk);
}

void CMainDlg::OnCommand(int id, unsigned code) {
    if (destroyed_) return;
    switch (id) {
        case IDOK: Confirm(); break;
        case IDCANCEL: End(kExitCancel); break;
        case IDC_ENDPOINT_LOCAL:
            ClearEndpointChoices();
            Item(IDC_ENDPOINT_LOCAL).checked = true;
            RefreshCustomEndpoint();
            break;
        case IDC_ENDPOINT_REMOTE:
            ClearEndpointChoices();
            Item(IDC_REMOTE_HOST).enabled = true;
            Item(IDC_ENDPOINT_REMOTE).checked = true;
            RefreshCustomEndpoint();
            break;
        case IDC_ENDPOINT_CUSTOM:
            ClearEndpointChoices();
            Item(IDC_CUSTOM_URL).enabled = true;
            Item(IDC_ENDPOINT_CUSTOM).checked = true;
            break;
        case IDC_REMOTE_HOST:
            if (code == EN_CHANGE) RefreshCustomEndpoint();
            break;
        case IDC_RESTORE_DEFAULTS:
            localsetup::RestoreDefaults(associations_.List(CFileAssociations::ListA));
            ShowTreeStates();
            break;
        default: break;
    }
}

void CMainDlg::ResetAssociations() {
    LoadFileTypes(associations_, "", CurrentUserLocation(), CFileAssociations::ListA);
    ClearOwned(associations_.List(CFileAssociations::ListA));
    ApplyToAllProfiles(true, associations_);
    UnregisterProgIds(associations_.List(CFileAssociations::ListA));
}

}  // namespace localsetup
