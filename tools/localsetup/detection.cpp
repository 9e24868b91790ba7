#include "detection.h"

#include <algorithm>
#include <cstring>

#include "platform/dynlib/dynlib.h"
#include "registry_routines.h"

using namespace win;

namespace localsetup {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Both lookups must give a class identifier for a match: a failed one never matches.
bool same_class(HRESULT a_status, const CLSID& a, HRESULT b_status, const CLSID& b) {
    return a_status == S_OK && b_status == S_OK && std::memcmp(&a, &b, sizeof a) == 0;
}

// Counts a group's pairs that point to the viewer.
void scan_entry(CFileTypeEntry& entry, const Location& where) {
    entry.mime.viewer_count = 0;
    entry.extension.viewer_count = 0;
    for (std::size_t i = 0; i < entry.mime_types.size(); ++i) {
        const std::string& m = entry.mime_types[i];
        const std::string& e = entry.extensions[i];
        std::string clsid_text, extension;
        const std::string mime_key = where.classes_prefix + kMimeDatabaseKey + m;
        if (ReadStringValue(where.root, mime_key, "CLSID", clsid_text) &&
            ReadStringValue(where.root, mime_key, "Extension", extension) &&
            contains(entry.extensions, AsciiLower(extension)) && IsViewerClassText(clsid_text))
            ++entry.mime.viewer_count;
        std::string progid, content_type;
        const std::string extension_key = where.classes_prefix + e;
        if (ReadStringValue(where.root, extension_key, "", progid) &&
            ReadStringValue(where.root, extension_key, "Content Type", content_type) &&
            contains(entry.mime_types, AsciiLower(content_type)) && IsViewerProgId(progid))
            ++entry.extension.viewer_count;
        const std::string explorer_key = where.user_prefix + kExplorerFileExtsKey + e;
        bool overridden =
            ValueExists(where.root, explorer_key, "Application") || ValueExists(where.root, explorer_key, "Progid");
        if (!overridden) {
            HKEY choice = nullptr;
            if (RegOpenKeyExA(where.root, JoinKeyPath(explorer_key, "UserChoice").c_str(), 0, KEY_READ, &choice) ==
                ERROR_SUCCESS) {
                overridden = true;
                RegCloseKey(choice);
            }
        }
        if (overridden) ++entry.extension.override_count;
    }
}

void compute_group(AssociationGroup& g, std::uint32_t n, bool extension_group) {
    const std::uint32_t v = g.viewer_count, s = g.saved_count, o = g.saved_on_count;
    const bool d = g.default_on;
    g.current = d;
    if ((v > 0 && v < n) || (s > 0 && s < n) || (s == n && v != o) || (s == 0 && d && v != n) ||
        (s == 0 && !d && v != 0)) {
        g.mixed = true;
        return;
    }
    if (s > 0) g.current = o > 0;
    if (extension_group && g.current && g.override_count > 0) g.mixed = true;
}

}  // namespace

Location CurrentUserLocation() { return {HKEY_CURRENT_USER, "", "Software\\Classes\\"}; }
Location LoadedHiveLocation() { return {HKEY_USERS, "TevraTemp\\", "TevraTemp_Classes\\"}; }

LauncherStrings GetLauncherStrings(const std::string& tool_folder) {
    std::string folder = tool_folder;
    if (folder.empty()) {
        folder = platform::dynlib::program_folder();
        if (folder.empty() || folder.back() != '/') folder += '/';
    }
    // The program's path is quoted, so a folder with blanks cannot start another program.
    return {"\"" + folder + "Docopener.exe\" \"%1\"", "Zentrova.Docopener", ".1"};
}

bool ViewerClass(CLSID& clsid) { return CLSIDFromString(GetLauncherStrings("/").progid.c_str(), &clsid) == S_OK; }

bool IsViewerClassText(const std::string& clsid_text) {
    CLSID viewer{}, clsid{};
    const bool viewer_known = ViewerClass(viewer);
    const HRESULT s = CLSIDFromString(clsid_text.c_str(), &clsid);
    return same_class(viewer_known ? S_OK : CO_E_CLASSSTRING, viewer, s, clsid);
}

bool IsViewerProgId(std::string progid) {
    const std::size_t dot = progid.rfind('.');
    if (dot != std::string::npos && dot != 0) progid.resize(dot);
    CLSID viewer{}, clsid{};
    const bool viewer_known = ViewerClass(viewer);
    const HRESULT s = CLSIDFromProgID(progid.c_str(), &clsid);
    return same_class(viewer_known ? S_OK : CO_E_CLASSSTRING, viewer, s, clsid);
}

void ScanSystemAssociations(CFileAssociations& associations, const Location& where, CFileAssociations::Which which) {
    for (auto& entry : associations.List(which)) scan_entry(entry, where);
}

void ReadSavedStates(CFileAssociations& associations, const Location& where, CFileAssociations::Which which) {
    const std::string state_key = where.user_prefix + kToolStateKey;
    for (auto& entry : associations.List(which)) {
        for (std::size_t i = 0; i < entry.mime_types.size(); ++i) {
            std::string state;
            if (ReadStringValue(where.root, state_key + "\\Ext-" + entry.extensions[i], "State", state)) {
                ++entry.extension.saved_count;
                if (state == "1") ++entry.extension.saved_on_count;
            }
            if (ReadStringValue(where.root, state_key + "\\MIME-" + entry.mime_types[i], "State", state)) {
                ++entry.mime.saved_count;
                if (state == "1") ++entry.mime.saved_on_count;
            }
        }
    }
}

void ComputeStates(CFileAssociations& associations, CFileAssociations::Which which) {
    for (auto& entry : associations.List(which)) {
        const auto n = static_cast<std::uint32_t>(entry.mime_types.size());
        compute_group(entry.mime, n, false);
        compute_group(entry.extension, n, true);
    }
}

void LoadFileTypes(CFileAssociations& associations, const std::string& ini_path, const Location& where,
                   CFileAssociations::Which which) {
    associations.List(which).clear();
    associations.BuildFileTypeList(which, ini_path);
    ScanSystemAssociations(associations, where, which);
    ReadSavedStates(associations, where, which);
    ComputeStates(associations, which);
}

}  // namespace localsetup
