#include "progids.h"

#include <algorithm>

#include "apply.h"
#include "detection.h"
#include "registry_routines.h"
#include "run_log.h"

using namespace win;

namespace localsetup {

namespace {

constexpr const char* kClasses = "SOFTWARE\\Classes";

// Creates the key (with its parents) when it is missing and sets its default value.
void set_default(const std::string& path, const std::string& text) {
    CreateKeyIfMissing(HKEY_LOCAL_MACHINE, "", path);
    if (!SetStringValue(HKEY_LOCAL_MACHINE, path, "", text)) LogFailure("setting HKLM " + path + " failed");
}

}  // namespace

std::vector<ExtensionRow> DistinctExtensions(const FileTypeList& list) {
    std::vector<ExtensionRow> out;
    for (const auto& entry : list)
        for (const auto& e : entry.extensions)
            if (std::none_of(out.begin(), out.end(), [&](const ExtensionRow& r) { return r.extension == e; }))
                out.push_back({e, entry.description});
    return out;
}

void RegisterProgIds(const FileTypeList& list, const std::string& tool_folder) {
    const LauncherStrings launcher = GetLauncherStrings(tool_folder);
    const std::string classes = std::string(kClasses) + "\\";
    std::string icon;
    // The viewer's own installation holds its icon; without it the icons stay empty.
    ReadStringValue(HKEY_LOCAL_MACHINE, classes + launcher.progid + launcher.version + "\\DefaultIcon", "", icon);
    for (const auto& [e, description] : DistinctExtensions(list)) {
        const std::string versioned = classes + launcher.progid + e + launcher.version;
        set_default(classes + launcher.progid + e + "\\CurVer", launcher.progid + e + launcher.version);
        set_default(versioned + "\\DefaultIcon", icon);
        set_default(versioned, description + " File");
        set_default(versioned + "\\shell\\open\\command", launcher.open_command);
    }
}

void UnregisterProgIds(const FileTypeList& list) {
    const LauncherStrings launcher = GetLauncherStrings("/");
    for (const auto& row : DistinctExtensions(list)) {
        DeleteKeyTreeIfSmall(HKEY_LOCAL_MACHINE, kClasses, launcher.progid + row.extension, kAssociationTreeLimit);
        DeleteKeyTreeIfSmall(HKEY_LOCAL_MACHINE, kClasses, launcher.progid + row.extension + launcher.version,
                             kAssociationTreeLimit);
    }
}

void RemoveLegacyAssociations() {
    DeleteKeyTreeIfSmall(HKEY_LOCAL_MACHINE, kLegacyBaseKey, "Associations", kLegacyAssociationTreeLimit);
}

void RegisterAndClean(const FileTypeList& list, const std::string& tool_folder) {
    RegisterProgIds(list, tool_folder);
    RemoveLegacyAssociations();
    NotifyAssociationsChanged();
}

}  // namespace localsetup
