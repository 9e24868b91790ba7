#pragma once
// The registry on Linux: keys and REG_SZ, REG_EXPAND_SZ and REG_DWORD values under the four
// predefined roots, kept as one JSON store per hive and replaced in one step (a temporary file
// renamed over the store) under an advisory lock, so a failed or interrupted write leaves the
// previous store as it was.
//
// Names keep their case but are compared without regard to it; a key with sub-keys cannot be
// deleted (5); enumeration follows the names' order without case, so indexes shift when a key goes.
// HKEY_CLASSES_ROOT reads HKCU\Software\Classes, then HKLM\Software\Classes; it writes to the first
// of them that holds the key (HKLM when neither does). Hives load under HKEY_USERS only with the
// backup and restore privileges (1314 otherwise). There is one view; no call asks for another.
//
// Store files: HKCU.json and HKLM.json in the folder set by set_store_root or QVX_REGISTRY_DIR;
// without either, $XDG_STATE_HOME/qvx/registry (~/.local/state/qvx/registry) for HKCU and
// /var/lib/qvx/registry for HKLM. A store that is no valid JSON of the expected shape, nests keys
// deeper than kMaxDepth or is larger than kMaxStoreSize makes its hive unreadable (1009) for reads
// and writes alike; it is never half loaded nor overwritten.
//
// Text is UTF-8. The calls set the thread's last error too.

#include <cstddef>
#include <cstdint>
#include <string>

namespace win {

struct registry_key;
using HKEY = registry_key*;
using LSTATUS = std::int32_t;
using HRESULT = std::int32_t;
using DWORD = std::uint32_t;
using REGSAM = std::uint32_t;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000u});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002u});
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(std::uintptr_t{0x80000003u});

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
inline constexpr LSTATUS ERROR_BADDB = 1009;
inline constexpr LSTATUS ERROR_CANTWRITE = 1013;
inline constexpr LSTATUS ERROR_KEY_DELETED = 1018;
inline constexpr LSTATUS ERROR_PRIVILEGE_NOT_HELD = 1314;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using CLSID = GUID;
static_assert(sizeof(GUID) == 16);

LSTATUS RegOpenKeyExA(HKEY key, const char* sub_key, DWORD options, REGSAM desired, HKEY* result);
LSTATUS RegCreateKeyExA(HKEY key, const char* sub_key, DWORD reserved, const char* class_name, DWORD options,
                        REGSAM desired, const void* security, HKEY* result, DWORD* disposition);
// The predefined roots are never closed; closing them succeeds.
LSTATUS RegCloseKey(HKEY key);
// size is in bytes; strings come with their terminating zero. With data null only the type and the
// size are told; a buffer too small gives ERROR_MORE_DATA with the size needed.
LSTATUS RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, std::uint8_t* data, DWORD* size);
// REG_SZ and REG_EXPAND_SZ take text up to its first zero byte, REG_DWORD exactly four bytes;
// other types are refused (87).
LSTATUS RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const std::uint8_t* data, DWORD size);
LSTATUS RegDeleteValueA(HKEY key, const char* name);
// Deletes sub_key (the key itself for an empty name); a key with sub-keys stays (5).
LSTATUS RegDeleteKeyA(HKEY key, const char* sub_key);
// Lengths are in characters without the terminating zero; any pointer may be null.
LSTATUS RegQueryInfoKeyA(HKEY key, char* class_name, DWORD* class_length, DWORD* reserved, DWORD* sub_keys,
                         DWORD* max_sub_key_length, DWORD* max_class_length, DWORD* values,
                         DWORD* max_value_name_length, DWORD* max_value_length, DWORD* security, void* last_write);
// name_length: in, the buffer's characters with room for the zero; out, the name's length.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* name_length, DWORD* reserved, char* class_name,
                      DWORD* class_length, void* last_write);
// Mounts the store file `file` as HKEY_USERS\sub_key (1314 without the backup and restore
// privileges; 87 below another root; 5 when the name is taken).
LSTATUS RegLoadKeyA(HKEY key, const char* sub_key, const char* file);
LSTATUS RegUnLoadKeyA(HKEY key, const char* sub_key);

// A braced class identifier ("{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"), or else a ProgID looked up
// as CLSIDFromProgID does. CO_E_CLASSSTRING when neither gives one.
HRESULT CLSIDFromString(const char* text, CLSID* clsid);
// The class identifier in the default value of HKEY_CLASSES_ROOT\<progid>\CLSID.
HRESULT CLSIDFromProgID(const char* progid, CLSID* clsid);

}  // namespace win

namespace platform::registry {

inline constexpr std::uint64_t kMaxStoreSize = 64ull << 20;
// Key levels below a root.
inline constexpr int kMaxDepth = 512;

// Where the stores live from now on; empty goes back to QVX_REGISTRY_DIR or the defaults.
void set_store_root(std::string folder);
// The store file of HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE; empty for any other key.
std::string store_path(win::HKEY root);

}  // namespace platform::registry
