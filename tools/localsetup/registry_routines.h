#pragma once
// The registry routines every part of Localsetup goes through. Keys are addressed as a root, a
// base path and (for some routines) a key name below it; writes happen only below the four
// predefined roots. Failures are told by the boolean result only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace localsetup {

// Limits of the trees DeleteKeyTreeIfSmall removes: the tool's own machine settings key, the
// legacy association key, and every association, ProgID and Explorer choice key.
inline constexpr std::uint32_t kMachineSettingsTreeLimit = 1000;
inline constexpr std::uint32_t kLegacyAssociationTreeLimit = 500;
inline constexpr std::uint32_t kAssociationTreeLimit = 10;

bool IsPredefinedRoot(win::HKEY root);

// The base path opened for setting values (with create_sub_keys also for creating sub-keys, with
// write also with write rights); the root itself for an empty path; null for another root or when
// the key does not open. Close what it gives with CloseKey, which leaves the roots open.
win::HKEY OpenRootKey(win::HKEY root, const std::string& base_path, bool create_sub_keys, bool write);
void CloseKey(win::HKEY key);

// True when the key opens for reading and holds the value as REG_SZ or REG_EXPAND_SZ.
bool ValueExists(win::HKEY root, const std::string& key_path, const std::string& value_name);
// The value's text, a REG_EXPAND_SZ one expanded with the environment (at most 32767 characters).
bool ReadStringValue(win::HKEY root, const std::string& key_path, const std::string& value_name, std::string& out);
// The value's text as stored, with its type (REG_SZ or REG_EXPAND_SZ), for a caller that expands
// it with variables of its own.
bool ReadRawStringValue(win::HKEY root, const std::string& key_path, const std::string& value_name, std::string& out,
                        win::DWORD& type);
// The expansion buffer holds 32767 characters with its zero: a longer result is no result.
bool FitsExpansionBuffer(const std::string& expanded);
bool SetStringValue(win::HKEY root, const std::string& base_path, const std::string& value_name,
                    const std::string& text, bool expandable = false);
// True only when this call created the key.
bool CreateKeyIfMissing(win::HKEY root, const std::string& base_path, const std::string& key_name,
                        const std::string& class_name = "");
// True when the value or key was deleted; a failure other than its absence is logged.
bool DeleteValue(win::HKEY root, const std::string& base_path, const std::string& value_name);
bool DeleteKey(win::HKEY root, const std::string& base_path, const std::string& key_name);
// Every descendant of base_path\key_name; 0 when it does not open.
std::uint32_t CountSubKeys(win::HKEY root, const std::string& base_path, const std::string& key_name);
// Removes the key with all its descendants, children before parents.
bool DeleteKeyTree(win::HKEY root, const std::string& base_path, const std::string& key_name);
// DeleteKeyTree only when the key has at most `limit` descendants; a larger tree stays untouched.
bool DeleteKeyTreeIfSmall(win::HKEY root, const std::string& base_path, const std::string& key_name,
                          std::uint32_t limit);

// The names of the key's direct sub-keys, in the order enumeration gives them, collected at once so
// that a caller may delete or load what they name.
std::vector<std::string> SubKeyNames(win::HKEY key);

// base_path joined with key_name by one backslash (none when base_path is empty).
std::string JoinKeyPath(const std::string& base_path, const std::string& key_name);

}  // namespace localsetup
