// localsetup: the local file viewer's configuration tool, run without a window.
//
//   localsetup                  the dialog for the current user
//   localsetup /i | installing  the dialog in install mode (every profile, machine-wide endpoint)
//   localsetup /si              silent install: the defaults and the INI file's choices, no dialog
//   localsetup /u | uninstalling  takes back every association that is wholly the viewer's
//   /ini=FILE                   the INI file (default: qvxLocalViewer.ini beside the program)
//
// The dialog is its headless model: it prints its rows and reads commands from the standard input,
// one a line: "click N" (the check box of row N, counted from 1), "select N", "defaults" (Restore
// Defaults), "local", "remote HOST", "custom URL", "ok", "cancel". The end of the input closes the
// dialog as its system menu would (Cancel). Message boxes go to the standard error.
//
// Exit codes: 0 a command-line mode did everything, 1 OK, 2 Cancel, 3 no write access to
// HKEY_LOCAL_MACHINE, 4 the INI file cannot be read, 5 a step failed (each failure is logged).
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "main_dialog.h"

namespace {

using namespace localsetup;

const char* state_mark(int image) {
    switch (image) {
        case kStateChecked: return "[x]";
        case kStateMixed: return "[~]";
        default: return "[ ]";
    }
}

void show(CMainDlg& dialog) {
    for (std::size_t i = 0; i < dialog.Tree().size(); ++i)
        std::cout << i + 1 << " " << state_mark(dialog.Tree()[i].state_image) << " " << dialog.Tree()[i].text << "\n";
    std::cout << "endpoint: " << dialog.Item(IDC_CUSTOM_URL).text << "\n";
}

// The row a command names, counted from 1; nullopt for anything else.
std::optional<std::size_t> row(CMainDlg& dialog, std::istringstream& words) {
    std::size_t n = 0;
    if (!(words >> n) || n == 0 || n > dialog.Tree().size()) return std::nullopt;
    return n - 1;
}

std::string rest_of(std::istringstream& words) {
    std::string text;
    std::getline(words >> std::ws, text);
    return text;
}

void run_dialog(CMainDlg& dialog) {
    show(dialog);
    std::string line;
    while (!dialog.Destroyed() && std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "click" || command == "select") {
            if (const auto n = row(dialog, words)) {
                dialog.OnTreeClick(*n, command == "click");
                if (command == "select") std::cout << dialog.Item(IDC_EXTENSIONS_TEXT).text << "\n";
            } else {
                std::cerr << "localsetup: no row " << line.substr(command.size()) << "\n";
            }
        } else if (command == "defaults") {
            dialog.OnCommand(IDC_RESTORE_DEFAULTS);
        } else if (command == "local") {
            dialog.OnCommand(IDC_ENDPOINT_LOCAL);
        } else if (command == "remote") {
            dialog.OnCommand(IDC_ENDPOINT_REMOTE);
            dialog.Item(IDC_REMOTE_HOST).text = rest_of(words);
            dialog.OnCommand(IDC_REMOTE_HOST, EN_CHANGE);
        } else if (command == "custom") {
            dialog.OnCommand(IDC_ENDPOINT_CUSTOM);
            dialog.Item(IDC_CUSTOM_URL).text = rest_of(words);
        } else if (command == "ok") {
            dialog.OnCommand(IDOK);
        } else if (command == "cancel") {
            dialog.OnCommand(IDCANCEL);
        } else if (!command.empty()) {
            std::cerr << "localsetup: unknown command " << command << "\n";
        }
    }
    if (!dialog.Destroyed()) dialog.OnClose();
}

}  // namespace

constexpr const char* kUsage =
    "usage: localsetup [/i | installing | /si | /u | uninstalling] [/ini=FILE]\n"
    "  no switch: the dialog for the current user; /i: the dialog in install mode; /si: silent install;\n"
    "  /u: uninstall. The dialog reads commands from the standard input: click N, select N, defaults,\n"
    "  local, remote HOST, custom URL, ok, cancel.\n"
    "exit codes: 0 done, 1 OK, 2 Cancel, 3 no write access to HKEY_LOCAL_MACHINE, 4 INI file unreadable,\n"
    "  5 a step failed\n";

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        std::cout << kUsage;
        return 0;
    }
    CMainDlg dialog;
    try {
        if (dialog.OnInitDialog(args)) run_dialog(dialog);
    } catch (const std::exception& e) {
        std::cerr << "localsetup: " << e.what() << "\n";
        return kExitStepFailed;
    }
    return dialog.ExitCode();
}
