// localsetup-states: what Localsetup's dialog would show for the registry at hand, without a
// window: each file-type row with its state, and the service endpoint choice.
//
//   localsetup-states [--ini FILE] [--install]
//
// The registry is the emulated one (QVX_REGISTRY_DIR names its store folder). Nothing is written.
#include <cstring>
#include <iostream>
#include <string>

#include "detection.h"
#include "main_dialog.h"

int main(int argc, char** argv) {
    std::string ini;
    bool install = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--ini") && i + 1 < argc) {
            ini = argv[++i];
        } else if (!std::strcmp(argv[i], "--install")) {
            install = true;
        } else {
            std::cerr << "usage: localsetup-states [--ini FILE] [--install]\n";
            return 2;
        }
    }
    using namespace localsetup;
    // The same checks and codes as the run it shows: a damaged store or an INI file that cannot be
    // read ends it.
    if (!StoresUsable()) return kExitStepFailed;
    if (!ini.empty() && !IniFileUsable(ini, true)) return kExitIniUnreadable;
    CMainDlg dialog(install);
    LoadFileTypes(dialog.Associations(), ini, CurrentUserLocation(), CFileAssociations::ListA);
    for (const auto& entry : dialog.Associations().List(CFileAssociations::ListA)) {
        // The dialog's tree shows the extension group.
        const auto& g = entry.extension;
        std::cout << entry.description << " (" << entry.extensions_text << "): "
                  << (g.mixed         ? "mixed"
                      : g.Effective() ? "on"
                                      : "off")
                  << "\n";
    }
    dialog.ShowEndpoint(ini);
    const char* choice = dialog.Item(IDC_ENDPOINT_LOCAL).checked    ? "local"
                         : dialog.Item(IDC_ENDPOINT_REMOTE).checked ? "remote"
                         : dialog.Item(IDC_ENDPOINT_CUSTOM).checked ? "custom"
                                                                    : "none";
    std::cout << "endpoint: " << choice << " " << dialog.Item(IDC_CUSTOM_URL).text << "\n";
    return 0;
}
