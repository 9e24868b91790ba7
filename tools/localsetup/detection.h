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

// The tool's own record of what it set, below the user prefix.
inline constexpr const char* kToolStateKey =
    "Software\\AppDataLow\\Software\\Zentrova\\QVX Local File Viewer v1.00\\File Associations";

void LoadFileTypes(CFileAssociations& associations, const std::string& ini_path, const Location& where,
                   CFileAssociations::Which which);
void ScanSystemAssociations(CFileAssociations& associations, const Location& where, CFileAssociations::Which which);
void ReadSavedStates(CFileAssociations& associations, const Location& where, CFileAssociations::Which which);
void ComputeStates(CFileAssociations& associations, CFileAssociations::Which which);

}  // namespace localsetup
