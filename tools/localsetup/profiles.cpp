#include "profiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "apply.h"
#include "machine_lock.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "registry_routines.h"
#include "run_log.h"

using namespace win;

namespace localsetup {

namespace {

constexpr const char* kUserShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::atomic<std::int64_t>& lock_wait_ms() {
    static std::atomic<std::int64_t> ms{60000};
    return ms;
}

std::string with_slash(const std::string& folder) {
    return folder.empty() || folder.back() != '/' ? folder + "/" : folder;
}

bool inside_or_at(const std::string& canonical_folder, const std::string& canonical_path) {
    return canonical_path == canonical_folder || canonical_path.rfind(with_slash(canonical_folder), 0) == 0;
}

bool key_opens(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Hives this process left loaded (a step that ended early); another run's are not ours to touch.
void unload_leftovers() {
    for (const char* name : {kClassesHiveName, kUserHiveName})
        if (key_opens(HKEY_USERS, name)) RegUnLoadKeyA(HKEY_USERS, name);
}

bool load_hive(const char* name, const std::string& file) {
    const LSTATUS s = RegLoadKeyA(HKEY_USERS, name, file.c_str());
    if (s == ERROR_SUCCESS) return true;
    LogFailure("loading " + file + " as HKEY_USERS\\" + name + " failed (" + std::to_string(s) + ")");
    return false;
}

// Creates the folder and its missing parents below the profile's folder, never outside it: each
// existing part must resolve inside the folder, and a missing one is made as a plain folder.
bool make_folders_inside(const std::string& canonical_folder, const std::string& target) {
    const std::filesystem::path normal = std::filesystem::path(target).lexically_normal();
    if (!inside_or_at(canonical_folder, normal.string())) return false;
    std::filesystem::path current = canonical_folder;
    for (const auto& part : normal.lexically_relative(canonical_folder)) {
        if (part.empty() || part == ".") continue;
        current /= part;
        if (::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST) return false;
        const auto resolved = platform::fs::real_path(current.string());
        if (!resolved || !inside_or_at(canonical_folder, *resolved)) return false;
    }
    return true;
}

// One profile's step, under the hive lock: its hives loaded, the choices applied, the hives
// unloaded again. What fails is logged and counted; the profile is then left as it is.
void apply_to_profile(bool no_summary, CFileAssociations& associations, const std::string& folder,
                      bool default_profile) {
    const auto canonical = platform::fs::real_path(folder);
    if (!canonical) {
        LogFailure("the profile folder " + folder + " cannot be resolved; the profile is skipped");
        return;
    }
    const auto user_hive = HiveFileInside(*canonical, *canonical + "/NTUSER.DAT");
    if (!user_hive) {
        LogFailure("the user hive of " + folder + " is missing or lies outside the profile; the profile is skipped");
        return;
    }
    if (!load_hive(kUserHiveName, *user_hive)) return;
    if (const auto local = ProfileLocalAppData(*canonical)) {
        const std::string classes_folder = *local + "/Microsoft/Windows";
        if (default_profile && !make_folders_inside(*canonical, classes_folder))
            LogFailure("the folder " + classes_folder + " cannot be made inside " + folder);
        const std::string classes_file = classes_folder + "/UsrClass.dat";
        const auto classes_hive = HiveFileInside(*canonical, classes_file);
        struct stat st {};
        if (!classes_hive && ::lstat(classes_file.c_str(), &st) != 0 && errno == ENOENT) {
            // A profile whose user has not logged on since has no classes hive yet: nothing to change.
        } else if (!classes_hive) {
            LogFailure("the classes hive of " + folder + " is missing or lies outside the profile; it is skipped");
        } else if (load_hive(kClassesHiveName, *classes_hive)) {
            ApplyToHive(no_summary, LoadedHiveLocation(), associations);
            RegUnLoadKeyA(HKEY_USERS, kClassesHiveName);
        }
    }
    RegUnLoadKeyA(HKEY_USERS, kUserHiveName);
}

}  // namespace

std::string DefaultProfileFolder(unsigned major_version) {
    std::string folder;
    if (major_version > 5) {
        ReadStringValue(HKEY_LOCAL_MACHINE, kProfileListKey, "Default", folder);
        return folder;
    }
    std::string profiles, name;
    if (!ReadStringValue(HKEY_LOCAL_MACHINE, kProfileListKey, "ProfilesDirectory", profiles) ||
        !ReadStringValue(HKEY_LOCAL_MACHINE, kProfileListKey, "DefaultUserProfile", name))
        return {};
    return profiles + "/" + name;
}

std::optional<std::string> HiveFileInside(const std::string& canonical_folder, const std::string& path) {
    const auto resolved = platform::fs::real_path(path);
    if (!resolved || *resolved == canonical_folder || !inside_or_at(canonical_folder, *resolved)) return std::nullopt;
    return *resolved;
}

std::optional<std::string> ProfileLocalAppData(const std::string& profile_folder) {
    std::string text;
    DWORD type = 0;
    if (!ReadRawStringValue(HKEY_USERS, std::string(kUserHiveName) + "\\" + kUserShellFolders, "Local AppData", text,
                            type))
        return std::nullopt;
    if (type != REG_EXPAND_SZ) return text;
    std::string expanded =
        platform::system::expand_environment(text, [&](const std::string& name) -> std::optional<std::string> {
            if (name == "USERPROFILE") return profile_folder;
            const char* value = ::getenv(name.c_str());
            if (!value) return std::nullopt;
            return std::string(value);
        });
    if (!FitsExpansionBuffer(expanded)) return std::nullopt;
    return expanded;
}

void SetHiveLockWait(std::chrono::milliseconds wait) { lock_wait_ms().store(wait.count()); }

void ApplyToHive(bool no_summary, const Location& where, CFileAssociations& associations) {
    LoadFileTypes(associations, "", where, CFileAssociations::ListB);
    CopyChoices(associations.List(CFileAssociations::ListA), associations.List(CFileAssociations::ListB));
    ApplyAssociations(no_summary, where, associations.List(CFileAssociations::ListB));
    associations.List(CFileAssociations::ListB).clear();
}

void ApplyToAllProfiles(bool no_summary, CFileAssociations& associations) {
    // The backup and restore privileges are the process's own on this platform (the loads below
    // fail with 1314 without them, which is logged per profile).
    std::vector<std::string> profiles;
    if (HKEY list = nullptr; RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProfileListKey, 0, KEY_READ, &list) == ERROR_SUCCESS) {
        profiles = SubKeyNames(list);
        RegCloseKey(list);
    }
    // The two hive names are one slot that every run on the machine shares: the whole pass holds it,
    // so that two runs neither load, change or unload each other's hives nor change the same keys at
    // once. A run that cannot have it in time leaves the other profiles alone.
    MachineLock lock;
    if (lock.Acquire(kUserHiveName, std::chrono::milliseconds(lock_wait_ms().load()))) {
        unload_leftovers();
        for (const auto& sid : profiles) {
            std::string folder;
            if (!ReadStringValue(HKEY_LOCAL_MACHINE, JoinKeyPath(kProfileListKey, sid), "ProfileImagePath", folder))
                continue;
            // A user who is logged on has the hive loaded under the user's own name: left alone.
            if (key_opens(HKEY_USERS, sid)) continue;
            apply_to_profile(no_summary, associations, folder, false);
        }
        if (const std::string folder = DefaultProfileFolder(kSystemMajorVersion); !folder.empty())
            apply_to_profile(no_summary, associations, folder, true);
    } else {
        LogFailure("another run holds the profile hives; the other profiles are skipped");
    }
    ApplyAssociations(no_summary, CurrentUserLocation(), associations.List(CFileAssociations::ListA));
}

}  // namespace localsetup
