#pragma once
// How far each row's MIME types and extensions already point to the local viewer, what the tool
// recorded the last time, and whether Explorer overrides them: the current state and the mixed
// flag of every group. The same detection runs for the current user and for a loaded user hive.

#include <string>

#include "file_types.h"

namespace localsetup {

// Where detection looks: HKEY_CURRENT_USER with the prefixes "" and "Software\Classes\", or
// HKEY_USERS with "TevraTemp\" and "TevraTemp_Classes\".
struct Location {
    win::HKEY root;
    std::string user_prefix;
    std::string classes_prefix;
};

Location CurrentUserLocation();
Location LoadedHiveLocation();

struct LauncherStrings {
    std::string open_command;  // "<tool folder>/Docopener.exe" "%1"
    std::string progid;        // "Zentrova.Docopener"
    std::string version;       // ".1"
};

// The viewer's launcher lies in the tool's own folder; `tool_folder` (with its trailing '/')
// stands in for it in tests, empty meaning the running program's folder.
LauncherStrings GetLauncherStrings(const std::string& tool_folder = "");

// The tool's own keys below the user prefix: its base key (with the summary values) and the record
// of what it set.
inline constexpr const char* kToolBaseKey = "Software\\AppDataLow\\Software\\Zentrova\\QVX Local File Viewer v1.00";
inline constexpr const char* kToolStateKey =
    "Software\\AppDataLow\\Software\\Zentrova\\QVX Local File Viewer v1.00\\File Associations";

// Below the classes prefix: a MIME type's key is this + the type; below the user prefix: Explorer's
// record of an extension is this + the extension.
inline constexpr const char* kMimeDatabaseKey = "MIME\\Database\\Content Type\\";
inline constexpr const char* kExplorerFileExtsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

// The viewer's class identifier, from its ProgID; false when the viewer is not registered.
bool ViewerClass(win::CLSID& clsid);
// Whether a class identifier text (or a ProgID spelled in its place) names the viewer's class.
bool IsViewerClassText(const std::string& clsid_text);
// Whether an extension's ProgID is one of the viewer's: cut at its last '.' (Zentrova.Docopener.pdf.1
// names the class of Zentrova.Docopener.pdf), its class is the viewer's. A failed lookup never matches.
bool IsViewerProgId(std::string progid);

void LoadFileTypes(CFileAssociations& associations, const std::string& ini_path, const Location& where,
                   CFileAssociations::Which which);
void ScanSystemAssociations(CFileAssociations& associations, const Location& where, CFileAssociations::Which which);
void ReadSavedStates(CFileAssociations& associations, const Location& where, CFileAssociations::Which which);
void ComputeStates(CFileAssociations& associations, CFileAssociations::Which which);

}  // namespace localsetup
