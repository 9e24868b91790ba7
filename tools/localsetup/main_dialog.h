#pragma once
// Localsetup's dialog, kept as a headless model: the controls, the file-type tree with its state
// images, the buttons and the start-up that runs the command-line modes. A window would show the
// same state; here a program or a test drives it through the same handlers a window's messages
// reach.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "endpoint.h"
#include "file_types.h"

namespace localsetup {

inline constexpr int IDD_MAINDLG = 129;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_TREE = 23591;
inline constexpr int IDC_TREE_LABEL = 23592;
inline constexpr int IDC_EXTENSIONS_TEXT = 23593;
inline constexpr int IDC_RESTORE_DEFAULTS = 23599;
inline constexpr unsigned EN_CHANGE = 0x0300;

// The tree's state images: none, an empty box, a ticked box, a greyed tick on a hatched box.
inline constexpr int kStateNone = 0;
inline constexpr int kStateUnchecked = 1;
inline constexpr int kStateChecked = 2;
inline constexpr int kStateMixed = 3;

// How a run ends. 0, 1 and 2 keep their meanings (a command-line mode that did everything, OK,
// Cancel); each kind of failure has its own code.
inline constexpr int kExitDone = 0;
inline constexpr int kExitOk = 1;
inline constexpr int kExitCancel = 2;
inline constexpr int kExitNoRegistryAccess = 3;
inline constexpr int kExitIniUnreadable = 4;
inline constexpr int kExitStepFailed = 5;

inline constexpr const char* kProbeKey = "SOFTWARE\\Zentrova\\QVX Local Viewer Test";
inline constexpr const char* kProbeText = "AccessTest";
inline constexpr const char* kMachineSettingsKey = "SOFTWARE\\Zentrova\\QVX Local Viewer v3.00";
inline constexpr const char* kIniFileName = "qvxLocalViewer.ini";
inline constexpr const char* kRegistryAccessText =
    "Cannot write to the Registry. Please restart the configuration utility as Administrator.";
inline constexpr const char* kRegistryAccessCaption = "Registry Access Error";

struct TreeItem {
    std::string text;
    int state_image = kStateNone;
    std::size_t data = 0;  // the row's index in list A
};

struct MessageBoxRecord {
    std::string text;
    std::string caption;
};

// Whether the tool may write to HKEY_LOCAL_MACHINE: a probe key made, written, read back, removed.
bool TestRegistryAccess();

// Whether the registry takes the stores of HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE; each one
// it refuses is logged by name with where its text goes wrong.
bool StoresUsable();

// Whether a run may go on with the INI file at path: one named on the command line (`named`), or
// one present, must be readable (logged: "the settings file PATH cannot be read").
bool IniFileUsable(const std::string& path, bool named);

// Whether an INI file can be read whole: a regular file (through links) no larger than the INI
// reader takes.
bool IniFileReadable(const std::string& path);

class CMainDlg {
public:
    // `tool_folder` (with its trailing '/') stands for the program's folder in tests; empty is the
    // running program's.
    explicit CMainDlg(bool install_mode = false, std::string tool_folder = "");

    Control& Item(int id) { return controls_[id]; }
    bool InstallMode() const { return install_mode_; }
    CFileAssociations& Associations() { return associations_; }

    // Service endpoint.
    void LoadEndpoint(std::string& out);
    void SaveEndpoint(const std::string& url);
    void ClearEndpointChoices();
    void ComposeEndpoint(std::string& out);
    void RefreshCustomEndpoint();
    void ShowEndpoint(const std::string& ini_path);
    // What confirming does with the endpoint: the composed URL is stored, unless the remote choice
    // holds no valid host, which stores nothing and answers false.
    bool ConfirmEndpoint();
    // The edit's text as the dialog reads it (at most kEditBuffer - 1 characters).
    std::string EditText(int id);

    // Start-up with the command line's arguments after the program name. False when it ended the
    // dialog (every command-line mode does): ExitCode() then says how the run went.
    bool OnInitDialog(const std::vector<std::string>& args);
    // A button or edit's command; the notification code matters only for the host edit.
    void OnCommand(int id, unsigned code = 0);
    // Closing from the system menu is the dialog's Cancel.
    void OnClose() { OnCommand(IDCANCEL); }
    // The tree's selection changed (nullopt: none selected).
    void OnTreeSelChanged(std::optional<std::size_t> item);
    // A click or double click on an item: on its state icon it toggles the tick and answers true
    // (handled, so the tree's own toggling does not run); elsewhere it selects the item.
    bool OnTreeClick(std::size_t item, bool on_state_icon);

    void FillFileTypeTree();
    void ShowTreeStates();
    void ReadTreeStates();
    const std::vector<TreeItem>& Tree() const { return tree_; }
    std::optional<std::size_t> Selection() const { return selection_; }

    // Every association that is wholly the viewer's taken back, for all profiles, and the ProgIDs
    // removed.
    void ResetAssociations();

    bool Destroyed() const { return destroyed_; }
    bool Topmost() const { return topmost_; }
    const std::string& IniPath() const { return ini_path_; }
    const std::vector<MessageBoxRecord>& MessageBoxes() const { return message_boxes_; }
    // The run's exit code once the dialog is destroyed.
    int ExitCode() const { return exit_code_; }

private:
    void MessageBox(const std::string& text, const std::string& caption);
    // Destroys the dialog; `code` is what the run ends with, or a failure code when a step failed.
    void End(int code);
    bool StepsFailed() const;
    void Confirm();
    bool Probe(bool silent);

    bool install_mode_;
    std::string tool_folder_;
    std::map<int, Control> controls_;
    CFileAssociations associations_;
    std::vector<TreeItem> tree_;
    std::optional<std::size_t> selection_;
    std::string ini_path_;
    std::vector<MessageBoxRecord> message_boxes_;
    std::uint32_t failures_at_start_;
    bool destroyed_ = false;
    bool topmost_ = false;
    int exit_code_ = kExitDone;
};

}  // namespace localsetup
