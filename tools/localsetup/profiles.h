#pragma once
// Applying the choices to every user profile of the machine that is not logged on, to the default
// profile new users start from, and to the current user. Each profile's registry files are loaded
// under HKEY_USERS as "TevraTemp" and "TevraTemp_Classes" for the time of its own step.

#include <chrono>
#include <optional>
#include <string>

#include "detection.h"

namespace localsetup {

inline constexpr const char* kProfileListKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
inline constexpr const char* kUserHiveName = "TevraTemp";
inline constexpr const char* kClassesHiveName = "TevraTemp_Classes";
// The system's major version as the default profile's folder is chosen by it: this platform
// reports the NT line after version 5.
inline constexpr unsigned kSystemMajorVersion = 10;

// The default profile's folder from the profile list: "Default" after version 5, else
// "ProfilesDirectory" and "DefaultUserProfile" joined. Empty when it is not known.
std::string DefaultProfileFolder(unsigned major_version);

// The canonical name of a hive file named by a profile's registry data, when it lies inside the
// profile's folder (given canonical); nullopt for a path that leaves it (by "..", a symbolic link
// or a reference to another folder) or does not exist.
std::optional<std::string> HiveFileInside(const std::string& canonical_folder, const std::string& path);

// "Local AppData" of the loaded user hive, a reference to USERPROFILE expanded to the profile's
// folder (the process environment is not changed).
std::optional<std::string> ProfileLocalAppData(const std::string& profile_folder);

// How long a run waits for another run's loaded profile hives before it skips the profile.
void SetHiveLockWait(std::chrono::milliseconds wait);

// Detection for the loaded hives into list B, list A's choices copied over, applied, list B emptied.
void ApplyToHive(bool no_summary, const Location& where, CFileAssociations& associations);
void ApplyToAllProfiles(bool no_summary, CFileAssociations& associations);

}  // namespace localsetup
