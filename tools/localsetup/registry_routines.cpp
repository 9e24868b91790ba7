#include "registry_routines.h"

#include <algorithm>
#include <vector>

#include "platform/system/system.h"
#include "run_log.h"

using namespace win;

namespace localsetup {

namespace {

constexpr std::size_t kExpandLimit = 32767;
// A size with this bit is no size a string could take.
constexpr DWORD kImpossibleSize = 0x40000000u;

void log_failure(const char* what, const std::string& path, LSTATUS status) {
    LogFailure(std::string(what) + " " + path + " failed (" + std::to_string(status) + ")");
}

HKEY open_for_reading(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

}  // namespace

std::vector<std::string> SubKeyNames(HKEY key) {
    DWORD count = 0, longest = 0;
    std::vector<std::string> names;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS)
        return names;
    std::string buffer(longest + 1, '\0');
    for (DWORD i = 0; i < count; ++i) {
        DWORD length = longest + 1;
        if (RegEnumKeyExA(key, i, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(buffer.data(), length);
    }
    return names;
}

bool IsPredefinedRoot(HKEY root) {
    return root == HKEY_CLASSES_ROOT || root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE || root == HKEY_USERS;
}

std::string JoinKeyPath(const std::string& base_path, const std::string& key_name) {
    return base_path.empty() ? key_name : base_path + "\\" + key_name;
}

HKEY OpenRootKey(HKEY root, const std::string& base_path, bool create_sub_keys, bool write) {
    if (!IsPredefinedRoot(root)) return nullptr;
    if (base_path.empty()) return root;
    REGSAM access = KEY_SET_VALUE;
    if (create_sub_keys) access |= KEY_CREATE_SUB_KEY;
    if (write) access |= KEY_WRITE;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, base_path.c_str(), 0, access | KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

void CloseKey(HKEY key) {
    if (key && !IsPredefinedRoot(key)) RegCloseKey(key);
}

bool ValueExists(HKEY root, const std::string& key_path, const std::string& value_name) {
    HKEY key = open_for_reading(root, key_path);
    if (!key) return false;
    DWORD type = 0;
    const LSTATUS s = RegQueryValueExA(key, value_name.c_str(), nullptr, &type, nullptr, nullptr);
    CloseKey(key);
    return s == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ);
}

bool ReadStringValue(HKEY root, const std::string& key_path, const std::string& value_name, std::string& out) {
    DWORD type = 0;
    std::string data;
    if (!ReadRawStringValue(root, key_path, value_name, data, type)) return false;
    if (type == REG_EXPAND_SZ) {
        std::string expanded = platform::system::expand_environment(data);
        if (!FitsExpansionBuffer(expanded)) return false;
        data = std::move(expanded);
    }
    out = std::move(data);
    return true;
}

bool FitsExpansionBuffer(const std::string& expanded) { return expanded.size() < kExpandLimit; }

bool ReadRawStringValue(HKEY root, const std::string& key_path, const std::string& value_name, std::string& out,
                        DWORD& type_out) {
    HKEY key = open_for_reading(root, key_path);
    if (!key) return false;
    DWORD type = 0, size = 0;
    LSTATUS s = RegQueryValueExA(key, value_name.c_str(), nullptr, &type, nullptr, &size);
    std::string data;
    if (s == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && !(size & kImpossibleSize)) {
        data.resize(size);
        s = RegQueryValueExA(key, value_name.c_str(), nullptr, &type, reinterpret_cast<std::uint8_t*>(data.data()),
                             &size);
        data.resize(std::min<std::size_t>(size, data.size()));
    } else if (s == ERROR_SUCCESS) {
        s = ERROR_INVALID_PARAMETER;
    }
    CloseKey(key);
    if (s != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    if (const auto zero = data.find('\0'); zero != std::string::npos) data.resize(zero);
    out = std::move(data);
    type_out = type;
    return true;
}

bool SetStringValue(HKEY root, const std::string& base_path, const std::string& value_name, const std::string& text,
                    bool expandable) {
    HKEY key = OpenRootKey(root, base_path, false, false);
    if (!key) return false;
    const LSTATUS s =
        RegSetValueExA(key, value_name.c_str(), 0, expandable ? REG_EXPAND_SZ : REG_SZ,
                       reinterpret_cast<const std::uint8_t*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
    CloseKey(key);
    return s == ERROR_SUCCESS;
}

bool CreateKeyIfMissing(HKEY root, const std::string& base_path, const std::string& key_name,
                        const std::string& class_name) {
    HKEY base = OpenRootKey(root, base_path, true, false);
    if (!base) return false;
    if (HKEY existing = open_for_reading(base, key_name)) {
        CloseKey(existing);
        CloseKey(base);
        return false;
    }
    HKEY created = nullptr;
    DWORD disposition = 0;
    const LSTATUS s = RegCreateKeyExA(base, key_name.c_str(), 0, class_name.c_str(), REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &created, &disposition);
    CloseKey(created);
    CloseKey(base);
    return s == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY;
}

bool DeleteValue(HKEY root, const std::string& base_path, const std::string& value_name) {
    HKEY key = OpenRootKey(root, base_path, false, false);
    if (!key) return false;
    const LSTATUS s = RegDeleteValueA(key, value_name.c_str());
    CloseKey(key);
    if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND)
        log_failure("deleting value", JoinKeyPath(base_path, value_name), s);
    return s == ERROR_SUCCESS;
}

bool DeleteKey(HKEY root, const std::string& base_path, const std::string& key_name) {
    if (!IsPredefinedRoot(root)) return false;
    const std::string path = JoinKeyPath(base_path, key_name);
    HKEY key = open_for_reading(root, path);
    if (!key) return false;
    CloseKey(key);
    HKEY base = OpenRootKey(root, base_path, false, true);
    if (!base) return false;
    const LSTATUS s = RegDeleteKeyA(base, key_name.c_str());
    CloseKey(base);
    // A key that went in the meantime is no failure.
    if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND && s != ERROR_KEY_DELETED) log_failure("deleting key", path, s);
    return s == ERROR_SUCCESS;
}

std::uint32_t CountSubKeys(HKEY root, const std::string& base_path, const std::string& key_name) {
    const std::string path = JoinKeyPath(base_path, key_name);
    HKEY key = open_for_reading(root, path);
    if (!key) return 0;
    const auto names = SubKeyNames(key);
    CloseKey(key);
    std::uint32_t count = 0;
    for (const auto& name : names) count += 1 + CountSubKeys(root, path, name);
    return count;
}

bool DeleteKeyTree(HKEY root, const std::string& base_path, const std::string& key_name) {
    if (!IsPredefinedRoot(root)) return false;
    const std::string path = JoinKeyPath(base_path, key_name);
    if (HKEY key = open_for_reading(root, path)) {
        const auto names = SubKeyNames(key);
        CloseKey(key);
        for (const auto& name : names) DeleteKeyTree(root, path, name);
    }
    return DeleteKey(root, base_path, key_name);
}

namespace {

// The key's descendants, counted only until they pass `cap`: a tree far over its limit is told
// by its first level, without reading every key of it.
std::uint32_t count_up_to(HKEY root, const std::string& path, std::uint32_t cap) {
    HKEY key = open_for_reading(root, path);
    if (!key) return 0;
    DWORD direct = 0;
    const LSTATUS s = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &direct, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    if (s != ERROR_SUCCESS || direct > cap) {
        CloseKey(key);
        return s == ERROR_SUCCESS ? cap + 1 : 0;
    }
    const auto names = SubKeyNames(key);
    CloseKey(key);
    auto count = static_cast<std::uint32_t>(names.size());
    for (const auto& name : names) {
        if (count > cap) break;
        count += count_up_to(root, JoinKeyPath(path, name), cap - count);
    }
    return count;
}

}  // namespace

bool DeleteKeyTreeIfSmall(HKEY root, const std::string& base_path, const std::string& key_name, std::uint32_t limit) {
    if (count_up_to(root, JoinKeyPath(base_path, key_name), limit) > limit) return false;
    return DeleteKeyTree(root, base_path, key_name);
}

}  // namespace localsetup
