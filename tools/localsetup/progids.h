#pragma once
// The viewer's per-extension ProgIDs under HKLM "SOFTWARE\Classes" (Zentrova.Docopener<e> with its
// CurVer, Zentrova.Docopener<e>.1 with a description, the viewer's icon and the launcher's open
// command), their removal, and the removal of the association record of an earlier layout.

#include <string>
#include <vector>

#include "file_types.h"

namespace localsetup {

inline constexpr const char* kLegacyBaseKey = "Software\\AppDataLow\\Software\\Zentrova\\QVX Local File Viewer v1.00";

struct ExtensionRow {
    std::string extension;
    std::string description;  // of the first row that holds the extension
};
// Every extension of the list once, in the order rows and pairs give them.
std::vector<ExtensionRow> DistinctExtensions(const FileTypeList& list);

// `tool_folder` names the folder of the launcher (with its trailing '/'); empty is the program's.
void RegisterProgIds(const FileTypeList& list, const std::string& tool_folder = "");
void UnregisterProgIds(const FileTypeList& list);
void RemoveLegacyAssociations();
// RegisterProgIds, RemoveLegacyAssociations, then the shell's notification.
void RegisterAndClean(const FileTypeList& list, const std::string& tool_folder = "");

}  // namespace localsetup
