#include "progids.h"

#include <algorithm>
#include <functional>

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

// Deletes the key's default value when it is one the tool writes there.
void remove_written(const std::string& path, const std::function<bool(const std::string&)>& written) {
    std::string text;
    if (!ReadStringValue(HKEY_LOCAL_MACHINE, path, "", text) || !written(text)) return;
    if (!DeleteValue(HKEY_LOCAL_MACHINE, path, "")) LogFailure("removing the value of HKLM " + path + " failed");
}

bool empty_key(const std::string& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    DWORD keys = 0, values = 0;
    const bool empty = RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values, nullptr,
                                        nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                       keys == 0 && values == 0;
    RegCloseKey(k);
    return empty;
}

// Deletes path and then its parents up to and including `top` while each is left empty: keys
// that hold anything another program wrote stay.
void prune(std::string path, const std::string& top) {
    while (path.size() >= top.size() && empty_key(path)) {
        const std::size_t cut = path.rfind('\\');
        if (cut == std::string::npos) return;
        if (!DeleteKey(HKEY_LOCAL_MACHINE, path.substr(0, cut), path.substr(cut + 1))) {
            LogFailure("removing HKLM " + path + " failed");
            return;
        }
        if (path == top) return;
        path.resize(cut);
    }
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
    const std::string classes = std::string(kClasses) + "\\";
    std::string icon;
    ReadStringValue(HKEY_LOCAL_MACHINE, classes + launcher.progid + launcher.version + "\\DefaultIcon", "", icon);
    const auto is = [](const std::string& text) { return [text](const std::string& v) { return v == text; }; };
    // The open command names the launcher of the folder the tool was installed from, which need not
    // be this one's.
    const auto is_launcher = [](const std::string& v) {
        const std::string tail = "/Docopener.exe\" \"%1\"";
        return v.size() > tail.size() + 1 && v.front() == '"' &&
               v.compare(v.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (const auto& [e, description] : DistinctExtensions(list)) {
        const std::string base = classes + launcher.progid + e, versioned = base + launcher.version;
        remove_written(base + "\\CurVer", is(launcher.progid + e + launcher.version));
        prune(base + "\\CurVer", base);
        remove_written(versioned + "\\DefaultIcon", is(icon));
        prune(versioned + "\\DefaultIcon", versioned);
        remove_written(versioned + "\\shell\\open\\command", is_launcher);
        prune(versioned + "\\shell\\open\\command", versioned);
        remove_written(versioned, is(description + " File"));
        prune(versioned, versioned);
        prune(base, base);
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
