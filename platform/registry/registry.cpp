// The registry calls over the hive stores. Every call reads the stores it needs afresh under their
// locks and writes back what it changed, so several processes share one registry.
#include "platform/registry/registry.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

#include "platform/common/win_last_error.h"
#include "store_pvt.h"

namespace detail = platform::registry::detail;

namespace win {

// Only current_user and local_machine have a store file of their own. places_of() maps classes
// onto both of them and users onto the loaded hives.
enum class root_kind { classes, current_user, local_machine, users };

// What a handle from RegOpenKeyExA or RegCreateKeyExA points to. It holds names and no open store,
// so each call looks the key up again, and a key deleted in the meantime gives ERROR_KEY_DELETED.
// The predefined roots are bare constants and must never be dereferenced as one of these.
struct registry_key {
    root_kind root;
    std::vector<std::string> path;  // below the root, as the caller spelled it
    // The rights asked for when the handle was made, kept as they were given. They take effect in
    // the later calls, which test the bit they need.
    REGSAM access;
};

}  // namespace win

namespace {

using namespace win;

// Guards the root override, the set of handles and the list of loaded hives. The mutex is not
// recursive and store_folder() takes it, so hive_file() and places_of() must not be called while
// it is held.
std::mutex& state_lock() {
    static std::mutex m;
    return m;
}
std::string& root_override() {
    static std::string root;
    return root;
}
// The handles given out and not yet closed. target_of() looks a pointer up here before it reads
// through it, so a closed or made-up handle is refused without touching its memory.
std::set<const registry_key*>& live_handles() {
    static std::set<const registry_key*> handles;
    return handles;
}
// HKEY_USERS\<name> → store file, compared without case.
std::vector<std::pair<std::string, std::string>>& mounts() {
    // Kept in memory only: a hive loaded here is visible to this process, not to others that share
    // the store files.
    static std::vector<std::pair<std::string, std::string>> m;
    return m;
}

// The registry functions return through this, so the thread's last error matches the returned
// status, and a success resets it to 0.
LSTATUS done(LSTATUS status) {
    SetLastError(static_cast<DWORD>(status));
    return status;
}

std::string env(const char* name) {
    const char* v = ::getenv(name);
    return v ? v : "";
}

// The first setting that applies wins: the override, then QVX_REGISTRY_DIR, then the default for
// the machine or the user. The override is copied while the lock is held, since set_store_root()
// may replace it from another thread.
std::string store_folder(bool machine) {
    {
        std::lock_guard lock(state_lock());
        if (!root_override().empty()) return root_override();
    }
    if (const std::string dir = env("QVX_REGISTRY_DIR"); !dir.empty()) return dir;
    if (machine) return "/var/lib/qvx/registry";
    // A relative XDG_STATE_HOME is passed over, as it would make the store depend on the current
    // folder. With /s the result is /s/qvx/registry.
    if (const std::string state = env("XDG_STATE_HOME"); !state.empty() && state.front() == '/') {
        return state + "/qvx/registry";
    }
    return env("HOME") + "/.local/state/qvx/registry";
}

// Call this only with current_user or local_machine: whatever is not local_machine gets the user's
// file.
std::string hive_file(root_kind root) {
    return store_folder(root == root_kind::local_machine) +
           (root == root_kind::local_machine ? "/HKLM.json" : "/HKCU.json");
}

std::optional<root_kind> predefined(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return root_kind::classes;
    if (key == HKEY_CURRENT_USER) return root_kind::current_user;
    if (key == HKEY_LOCAL_MACHINE) return root_kind::local_machine;
    if (key == HKEY_USERS) return root_kind::users;
    return std::nullopt;
}

// The handle's root and path, or nullopt for a handle that is not ours.
struct target {
    root_kind root;
    std::vector<std::string> path;
    REGSAM access;
};

// Returns a copy made under the lock, so a call goes on with its own root and path even when
// another thread closes the handle meanwhile. Predefined roots are recognised first, because they
// are not in the set of live handles.
std::optional<target> target_of(HKEY key) {
    if (auto r = predefined(key)) return target{*r, {}, KEY_ALL_ACCESS};
    std::lock_guard lock(state_lock());
    if (!key || !live_handles().count(key)) return std::nullopt;
    return target{key->root, key->path, key->access};
}

// Splits a sub-key path at '\'; false for empty components or names over 255 bytes.
bool append_path(std::vector<std::string>& path, const char* sub_key) {
    // A null or empty sub-key leaves the path alone and succeeds, which is how a call names the
    // handle's own key.
    if (!sub_key || !*sub_key) return true;
    std::string_view rest(sub_key);
    while (true) {
        const std::size_t cut = rest.find('\\');
        const std::string_view part = rest.substr(0, cut);
        // "A\B" appends A and B, while "\A", "A\" and "A\\B" fail on their empty component.
        // Components before the bad one have been appended by then, so a caller must drop the path
        // on false.
        if (part.empty() || part.size() > 255 || !detail::valid_text(part)) return false;
        path.emplace_back(part);
        if (cut == std::string_view::npos) return true;
        rest.remove_prefix(cut + 1);
    }
}

// One place in one store: the file and the key path inside it.
struct place {
    std::string file;
    std::vector<std::string> path;
};

// The places a path names, in the order they are read: two for HKEY_CLASSES_ROOT, none for a
// hive that is not loaded. `virtual_root` is set for HKEY_USERS itself.
std::vector<place> places_of(root_kind root, const std::vector<std::string>& path, bool& virtual_root) {
    virtual_root = false;
    std::vector<place> out;
    auto with_prefix = [&](std::vector<std::string> prefix) {
        prefix.insert(prefix.end(), path.begin(), path.end());
        return prefix;
    };
    switch (root) {
        case root_kind::current_user: out.push_back({hive_file(root), path}); break;
        case root_kind::local_machine: out.push_back({hive_file(root), path}); break;
        case root_kind::classes:
            // The user's classes come first. Readers take the first match, so a user's entry hides
            // the machine's, and RegCreateKeyExA relies on the machine's place being the last.
            out.push_back({hive_file(root_kind::current_user), with_prefix({"Software", "Classes"})});
            out.push_back({hive_file(root_kind::local_machine), with_prefix({"Software", "Classes"})});
            break;
        case root_kind::users: {
            if (path.empty()) {
                virtual_root = true;
                break;
            }
            std::lock_guard lock(state_lock());
            for (const auto& [name, file] : mounts()) {
                // The first component picks the hive and is not part of the path inside its file:
                // with a hive loaded as Extra, Extra\A\B becomes the path A\B in that hive's file.
                // A name that is not loaded leaves the result empty.
                if (detail::same_name(name, path[0])) {
                    out.push_back({file, std::vector<std::string>(path.begin() + 1, path.end())});
                    break;
                }
            }
            break;
        }
    }
    return out;
}

// Walks the first count components and returns null as soon as one is missing; a count of 0 gives
// the root itself. The shorter count lets callers reach a parent by the path of its child.
detail::key* find(detail::key& root, const std::vector<std::string>& path, std::size_t count) {
    detail::key* k = &root;
    for (std::size_t i = 0; i < count && k; ++i) k = k->child(path[i]);
    return k;
}
detail::key* find(detail::key& root, const std::vector<std::string>& path) { return find(root, path, path.size()); }

// A store open for one call with the key at the place, if it exists.
struct opened {
    std::unique_ptr<detail::store_file> store;
    // Points into the tree that store owns, so it is valid only as long as store is.
    detail::key* key = nullptr;
};

// Opens the first of the places that holds the key (any readable one when none does). Status:
// ERROR_SUCCESS with a key, ERROR_FILE_NOT_FOUND without, or the store's failure.
LSTATUS open_first(const std::vector<place>& places, bool for_change, opened& out, std::size_t* which = nullptr) {
    LSTATUS failure = ERROR_FILE_NOT_FOUND;
    for (std::size_t i = 0; i < places.size(); ++i) {
        LSTATUS status = ERROR_SUCCESS;
        auto store = detail::store_file::open(places[i].file, for_change, status);
        if (status != ERROR_SUCCESS) {
            // An unreadable store does not end the search, since a later place may hold the key.
            // When none does, this failure is reported in place of "not found", so a damaged store
            // is not mistaken for a missing key.
            failure = status;
            continue;
        }
        if (detail::key* k = find(store->root(), places[i].path)) {
            out.store = std::move(store);
            out.key = k;
            if (which) *which = i;
            return ERROR_SUCCESS;
        }
    }
    return failure;
}

// The caller owns the handle until RegCloseKey() deletes it. It is entered in the live set before
// it is returned, since target_of() refuses a handle that is not there.
HKEY new_handle(root_kind root, std::vector<std::string> path, REGSAM access) {
    auto* h = new registry_key{root, std::move(path), access};
    std::lock_guard lock(state_lock());
    live_handles().insert(h);
    return h;
}

// Merges the children of the same key in several stores into one sorted list without twins. With b
// and A in the user's store and a and C in the machine's, the result is A, b, C. Enumeration and
// the sub-key count both use it, so they agree.
std::vector<std::string> sorted_child_names(const std::vector<detail::key*>& keys) {
    std::vector<std::string> names;
    for (const detail::key* k : keys)
        for (const auto& c : k->keys) names.push_back(c->name);
    // Sorted, twins are neighbours and the first of them is the first read (the user's spelling
    // before the machine's): one sort, where a search of the names so far for each would grow
    // with the square of a wide key.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return detail::name_less(a, b); });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const std::string& a, const std::string& b) { return detail::same_name(a, b); }),
                names.end());
    return names;
}

// Every key a handle's path names, opened for reading, in reading order (HKCU before HKLM for the
// classes root); the child names of HKEY_USERS itself when virtual_root.
struct read_view {
    // stores[i] owns the tree that keys[i] points into, and both are filled together. The view
    // must therefore outlive every use of its keys and of string views taken from them.
    std::vector<std::unique_ptr<detail::store_file>> stores;
    std::vector<detail::key*> keys;
    bool virtual_root = false;
};

LSTATUS open_view(const target& t, read_view& view) {
    const auto places = places_of(t.root, t.path, view.virtual_root);
    if (view.virtual_root) return ERROR_SUCCESS;
    // This is also the result when there is no place at all, as for a handle into a hive that has
    // been unloaded. A store that cannot be read replaces it with its own failure, but only
    // matters if no other store holds the key.
    LSTATUS failure = ERROR_KEY_DELETED;
    for (const auto& p : places) {
        LSTATUS status = ERROR_SUCCESS;
        auto store = detail::store_file::open(p.file, false, status);
        if (status != ERROR_SUCCESS) {
            failure = status;
            continue;
        }
        if (detail::key* k = find(store->root(), p.path)) {
            view.keys.push_back(k);
            view.stores.push_back(std::move(store));
        }
    }
    // The classes root exists whether or not a store holds its keys yet.
    if (view.keys.empty() && t.root == root_kind::classes && t.path.empty() && failure == ERROR_KEY_DELETED)
        return ERROR_SUCCESS;
    return view.keys.empty() ? failure : ERROR_SUCCESS;
}

// The key a handle names exists still: ERROR_SUCCESS, ERROR_KEY_DELETED or a store's failure.
LSTATUS check_exists(const target& t) {
    // The view ends with this function, so no store stays open afterwards.
    read_view view;
    return open_view(t, view);
}

// Loaded hives need no merging of twins, because RegLoadKeyA() refuses a name that is already
// taken in any case.
std::vector<std::string> view_child_names(const read_view& view) {
    if (!view.virtual_root) return sorted_child_names(view.keys);
    std::vector<std::string> names;
    std::lock_guard lock(state_lock());
    for (const auto& m : mounts()) names.push_back(m.first);
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return detail::name_less(a, b); });
    return names;
}

}  // namespace

namespace win {

LSTATUS RegOpenKeyExA(HKEY key, const char* sub_key, DWORD, REGSAM desired, HKEY* result) {
    if (!result) return done(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    auto t = target_of(key);
    if (!t) return done(ERROR_INVALID_HANDLE);
    if (!append_path(t->path, sub_key)) return done(ERROR_FILE_NOT_FOUND);
    if (static_cast<int>(t->path.size()) > platform::registry::kMaxDepth) return done(ERROR_FILE_NOT_FOUND);
    const LSTATUS s = check_exists(*t);
    // "Deleted" is the right word for a key that a handle still names; for a path the caller has
    // just given, the same state is reported as not found.
    if (s != ERROR_SUCCESS) return done(s == ERROR_KEY_DELETED ? ERROR_FILE_NOT_FOUND : s);
    *result = new_handle(t->root, std::move(t->path), desired);
    return done(ERROR_SUCCESS);
}

LSTATUS RegCreateKeyExA(HKEY key, const char* sub_key, DWORD, const char*, DWORD, REGSAM desired, const void*,
                        HKEY* result, DWORD* disposition) {
    if (!result) return done(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    auto t = target_of(key);
    if (!t) return done(ERROR_INVALID_HANDLE);
    // The right is needed on the handle passed in; the rights in desired go to the new handle
    // without a check.
    if (!(t->access & KEY_CREATE_SUB_KEY)) return done(ERROR_ACCESS_DENIED);
    // The depth of the handle's own key, taken before the sub-key is appended. It later tells
    // which components may be created and which must exist already.
    const std::size_t parent_depth = t->path.size();
    if (!append_path(t->path, sub_key)) return done(ERROR_INVALID_PARAMETER);
    if (static_cast<int>(t->path.size()) > platform::registry::kMaxDepth) return done(ERROR_INVALID_PARAMETER);
    bool virtual_root = false;
    auto places = places_of(t->root, t->path, virtual_root);
    if (virtual_root) {
        *result = new_handle(t->root, {}, desired);
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
        return done(ERROR_SUCCESS);
    }
    // Keys cannot be made directly under HKEY_USERS: its children are loaded hives.
    if (places.empty())
        return done(t->root == root_kind::users && t->path.size() == 1 ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    // A key that exists (for the classes root, in either store) is opened as it is; a new key of the
    // classes root goes to the machine's classes, its missing parents with it.
    {
        // The block ends the view, and with it the opened stores, before the same file is opened
        // for a change below.
        read_view view;
        const LSTATUS s = open_view(*t, view);
        if (s == ERROR_SUCCESS) {
            if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
            *result = new_handle(t->root, std::move(t->path), desired);
            return done(ERROR_SUCCESS);
        }
        if (s != ERROR_KEY_DELETED) return done(s);
    }
    // The last place is the machine's for the classes root and the only one for the other roots.
    const place& where = places.back();
    LSTATUS status = ERROR_SUCCESS;
    auto store = detail::store_file::open(where.file, true, status);
    if (status != ERROR_SUCCESS) return done(status);
    const auto& path = where.path;
    const std::size_t added = t->path.size() - parent_depth;
    // Components of the handle's own key must still exist; only those of sub_key may be created.
    // For a handle on A\B and the sub-key C\D the path has 4 components and added is 2, so the
    // walk starts below the second. For the classes root it starts at 0, as Software\Classes
    // itself may be missing. The comparison prevents an underflow for a handle on HKEY_USERS,
    // where the hive's name counts in added but not in the path.
    const std::size_t parent_in_store = t->root == root_kind::classes || path.size() < added ? 0 : path.size() - added;
    detail::key* k = find(store->root(), path, parent_in_store);
    if (!k) return done(ERROR_KEY_DELETED);
    bool created = false;
    // Existing components are stepped into and missing ones made. Another process may have created
    // the key since the view was read; then nothing is added, nothing is saved and the key is
    // reported as opened.
    for (std::size_t i = parent_in_store; i < path.size(); ++i) {
        detail::key* c = k->child(path[i]);
        if (!c) {
            k->keys.push_back(std::make_unique<detail::key>());
            c = k->keys.back().get();
            c->name = path[i];
            created = true;
        }
        k = c;
    }
    if (created) {
        if (const LSTATUS s = store->save(); s != ERROR_SUCCESS) return done(s);
    }
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = new_handle(t->root, std::move(t->path), desired);
    return done(ERROR_SUCCESS);
}

LSTATUS RegCloseKey(HKEY key) {
    if (predefined(key)) return done(ERROR_SUCCESS);
    {
        std::lock_guard lock(state_lock());
        // Taking the handle out of the set under the lock decides who deletes it: of two threads
        // closing the same handle, one gets ERROR_INVALID_HANDLE.
        if (!key || !live_handles().erase(key)) return done(ERROR_INVALID_HANDLE);
    }
    delete key;
    return done(ERROR_SUCCESS);
}

LSTATUS RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, std::uint8_t* data, DWORD* size) {
    auto t = target_of(key);
    if (!t) return done(ERROR_INVALID_HANDLE);
    if (!(t->access & KEY_QUERY_VALUE)) return done(ERROR_ACCESS_DENIED);
    if (data && !size) return done(ERROR_INVALID_PARAMETER);
    read_view view;
    if (const LSTATUS s = open_view(*t, view); s != ERROR_SUCCESS) return done(s);
    // A null name and an empty one both mean the key's default value.
    const std::string wanted = name ? name : "";
    const detail::value* v = nullptr;
    // The first key that has the value wins, so for the classes root the user's value is used
    // before the machine's, value by value and not for the key as a whole.
    for (detail::key* k : view.keys) {
        if ((v = k->find_value(wanted))) break;
    }
    if (!v) return done(ERROR_FILE_NOT_FOUND);
    if (type) *type = v->type;
    std::string bytes;
    if (v->type == REG_DWORD) {
        bytes.resize(4);
        // Lays the number out with its lowest byte first whatever the machine's byte order:
        // 0x12345678 becomes 78 56 34 12. RegSetValueExA() reads it back in the same order.
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(v->number >> (8 * i));
    } else {
        bytes = v->text;
        bytes.push_back('\0');
    }
    if (bytes.size() > 0xFFFFFFFFu) return done(ERROR_MORE_DATA);
    const auto needed = static_cast<DWORD>(bytes.size());
    if (!data) {
        if (size) *size = needed;
        return done(ERROR_SUCCESS);
    }
    // Nothing is copied when the buffer is too small. For the text "abc" needed is 4, so a size of
    // 3 fails and comes back as 4.
    if (*size < needed) {
        *size = needed;
        return done(ERROR_MORE_DATA);
    }
    std::memcpy(data, bytes.data(), needed);
    *size = needed;
    return done(ERROR_SUCCESS);
}

namespace {

// Runs a change on the first place holding the handle's key and saves the store when it changed.
template <class Change>
LSTATUS change_key(const target& t, Change&& change) {
    // Shared by the calls that set and delete values. change works on the key inside the store
    // opened for the change and sets changed when it altered something; the caller passes the
    // returned status to done().
    bool virtual_root = false;
    const auto places = places_of(t.root, t.path, virtual_root);
    // HKEY_USERS itself exists in no store, so it cannot carry values.
    if (virtual_root) return ERROR_ACCESS_DENIED;
    opened o;
    const LSTATUS s = open_first(places, true, o);
    // The key was named by a handle and not by a new path, so its absence means that it was
    // deleted after the handle was opened.
    if (s != ERROR_SUCCESS) return s == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : s;
    bool changed = false;
    const LSTATUS r = change(*o.key, changed);
    // A failed or idle change leaves the file untouched; whatever was altered in memory goes away
    // with the opened store.
    if (r != ERROR_SUCCESS || !changed) return r;
    return o.store->save();
}

}  // namespace

LSTATUS RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const std::uint8_t* data, DWORD size) {
    auto t = target_of(key);
    if (!t) return done(ERROR_INVALID_HANDLE);
    if (!(t->access & KEY_SET_VALUE)) return done(ERROR_ACCESS_DENIED);
    if (size && !data) return done(ERROR_INVALID_PARAMETER);
    detail::value v;
    v.name = name ? name : "";
    if (v.name.size() > 16383 || !detail::valid_text(v.name)) return done(ERROR_INVALID_PARAMETER);
    v.type = type;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        const char* begin = reinterpret_cast<const char*>(data);
        // Takes the text up to the first zero byte or to size, whichever comes first, so a missing
        // terminator does not lead to a read past the data. Null data, allowed with size 0, gives
        // an empty text.
        v.text.assign(begin, begin ? std::find(begin, begin + size, '\0') : begin);
        // Text that is no UTF-8 could not be stored as JSON and read back.
        if (!detail::valid_text(v.text)) return done(ERROR_INVALID_PARAMETER);
    } else if (type == REG_DWORD) {
        if (size != 4) return done(ERROR_INVALID_PARAMETER);
        v.number = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 | static_cast<DWORD>(data[2]) << 16 |
                   static_cast<DWORD>(data[3]) << 24;
    } else {
        return done(ERROR_INVALID_PARAMETER);
    }
    return done(change_key(*t, [&](detail::key& k, bool& changed) {
        // The match ignores case, and an existing value keeps the spelling of its name. Type, text
        // and number are replaced together, so nothing of the former type remains.
        if (detail::value* old = k.find_value(v.name)) {
            // Writing what is there already leaves the store as it is, without a durable rewrite.
            changed = old->type != v.type || old->text != v.text || old->number != v.number;
            old->type = v.type;
            old->text = v.text;
            old->number = v.number;
        } else {
            k.values.push_back(v);
            changed = true;
        }
        return ERROR_SUCCESS;
    }));
}

LSTATUS RegDeleteValueA(HKEY key, const char* name) {
    auto t = target_of(key);
    if (!t) return done(ERROR_INVALID_HANDLE);
    if (!(t->access & KEY_SET_VALUE)) return done(ERROR_ACCESS_DENIED);
    const std::string wanted = name ? name : "";
    return done(change_key(*t, [&](detail::key& k, bool& changed) {
        const auto it = std::find_if(k.values.begin(), k.values.end(),
                                     [&](const detail::value& v) { return detail::same_name(v.name, wanted); });
        // Returned with changed still false, so deleting a value that is not there does not
        // rewrite the store.
        if (it == k.values.end()) return ERROR_FILE_NOT_FOUND;
        k.values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    }));
}

LSTATUS RegDeleteKeyA(HKEY key, const char* sub_key) {
    auto t = target_of(key);
    if (!t) return done(ERROR_INVALID_HANDLE);
    if (!append_path(t->path, sub_key)) return done(ERROR_FILE_NOT_FOUND);
    // A root, or a loaded hive's own root, is not deleted.
    if (t->path.empty() || (t->root == root_kind::users && t->path.size() == 1)) return done(ERROR_ACCESS_DENIED);
    bool virtual_root = false;
    const auto places = places_of(t->root, t->path, virtual_root);
    opened o;
    std::size_t which = 0;
    // For the classes root only the first store that holds the key is changed; a key of the same
    // name in the machine's store stays and is visible afterwards.
    const LSTATUS s = open_first(places, true, o, &which);
    if (s != ERROR_SUCCESS) return done(s);
    if (!o.key->keys.empty()) return done(ERROR_ACCESS_DENIED);
    const auto& path = places[which].path;
    // The parent is found by the path that belongs to the store opened, hence which. The child is
    // then matched by address, so exactly the key that was checked for sub-keys is erased.
    detail::key* p = find(o.store->root(), path, path.size() - 1);
    p->keys.erase(std::find_if(p->keys.begin(), p->keys.end(), [&](const auto& c) { return c.get() == o.key; }));
    return done(o.store->save());
}

LSTATUS RegQueryInfoKeyA(HKEY key, char* class_name, DWORD* class_length, DWORD*, DWORD* sub_keys,
                         DWORD* max_sub_key_length, DWORD* max_class_length, DWORD* values,
                         DWORD* max_value_name_length, DWORD* max_value_length, DWORD* security, void*) {
    auto t = target_of(key);
    if (!t) return done(ERROR_INVALID_HANDLE);
    read_view view;
    if (const LSTATUS s = open_view(*t, view); s != ERROR_SUCCESS) return done(s);
    const auto names = view_child_names(view);
    std::size_t longest = 0;
    for (const auto& n : names) longest = std::max(longest, n.size());
    // Holds views of names owned by the stores in view, so it must not outlive them. A value
    // present in both stores counts once, and only the first, the one a query would return, adds
    // to the maximum lengths.
    std::unordered_set<std::string_view, detail::name_hash, detail::name_equal> value_names;
    std::size_t longest_value_name = 0, longest_value = 0;
    for (const detail::key* k : view.keys) {
        for (const auto& v : k->values) {
            if (value_names.insert(v.name).second) {
                longest_value_name = std::max(longest_value_name, v.name.size());
                // Sizes are those RegQueryValueExA() reports: four bytes for a number, and for
                // text its length with the terminating zero.
                longest_value = std::max(longest_value, v.type == REG_DWORD ? std::size_t{4} : v.text.size() + 1);
            }
        }
    }
    if (class_name && class_length && *class_length) class_name[0] = '\0';
    if (class_length) *class_length = 0;
    if (sub_keys) *sub_keys = static_cast<DWORD>(names.size());
    if (max_sub_key_length) *max_sub_key_length = static_cast<DWORD>(longest);
    if (max_class_length) *max_class_length = 0;
    if (values) *values = static_cast<DWORD>(value_names.size());
    if (max_value_name_length) *max_value_name_length = static_cast<DWORD>(longest_value_name);
    if (max_value_length) *max_value_length = static_cast<DWORD>(std::min<std::size_t>(longest_value, 0xFFFFFFFFu));
    if (security) *security = 0;
    return done(ERROR_SUCCESS);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* name_length, DWORD*, char* class_name,
                      DWORD* class_length, void*) {
    if (!name || !name_length) return done(ERROR_INVALID_PARAMETER);
    auto t = target_of(key);
    if (!t) return done(ERROR_INVALID_HANDLE);
    if (!(t->access & KEY_ENUMERATE_SUB_KEYS)) return done(ERROR_ACCESS_DENIED);
    read_view view;
    if (const LSTATUS s = open_view(*t, view); s != ERROR_SUCCESS) return done(s);
    // The list is built anew for each call, so an index is meaningful only while no key is added
    // or removed between calls.
    const auto names = view_child_names(view);
    if (index >= names.size()) return done(ERROR_NO_MORE_ITEMS);
    const std::string& n = names[index];
    // The buffer needs room for the zero as well: the name "abc" fails with a length of 3 and fits
    // with 4, after which *name_length is 3.
    if (*name_length <= n.size()) return done(ERROR_MORE_DATA);
    std::memcpy(name, n.c_str(), n.size() + 1);
    *name_length = static_cast<DWORD>(n.size());
    if (class_name && class_length && *class_length) class_name[0] = '\0';
    if (class_length) *class_length = 0;
    return done(ERROR_SUCCESS);
}

LSTATUS RegLoadKeyA(HKEY key, const char* sub_key, const char* file) {
    if (key != HKEY_USERS)
        return done(key == HKEY_LOCAL_MACHINE || predefined(key) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    std::vector<std::string> path;
    // Exactly one component is accepted, since hives are loaded directly below HKEY_USERS and
    // never deeper.
    if (!sub_key || !file || !*file || !append_path(path, sub_key) || path.size() != 1)
        return done(ERROR_INVALID_PARAMETER);
    if (!detail::privileges_held()) return done(ERROR_PRIVILEGE_NOT_HELD);
    // The hive must be there and readable now.
    LSTATUS status = ERROR_SUCCESS;
    {
        // The store is opened only to prove that it can be read, and closed again at the end of
        // the block; later calls open the file themselves.
        auto store = detail::store_file::open(file, false, status);
        if (status == ERROR_SUCCESS && ::access(file, F_OK) != 0) status = ERROR_FILE_NOT_FOUND;
    }
    if (status != ERROR_SUCCESS) return done(status);
    // The search for the name and the insertion happen under one lock, so two threads cannot load
    // the same name twice.
    std::lock_guard lock(state_lock());
    for (const auto& m : mounts())
        if (detail::same_name(m.first, path[0])) return done(ERROR_ACCESS_DENIED);
    mounts().emplace_back(path[0], file);
    return done(ERROR_SUCCESS);
}

LSTATUS RegUnLoadKeyA(HKEY key, const char* sub_key) {
    if (key != HKEY_USERS) return done(ERROR_INVALID_PARAMETER);
    if (!detail::privileges_held()) return done(ERROR_PRIVILEGE_NOT_HELD);
    const std::string name = sub_key ? sub_key : "";
    std::lock_guard lock(state_lock());
    auto& m = mounts();
    const auto it = std::find_if(m.begin(), m.end(), [&](const auto& e) { return detail::same_name(e.first, name); });
    if (it == m.end()) return done(ERROR_INVALID_PARAMETER);
    // Only the entry in the list goes; the file stays. Handles opened below the hive remain valid
    // to close, but find no place any more and report ERROR_KEY_DELETED.
    m.erase(it);
    return done(ERROR_SUCCESS);
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts only the braced form of 38 characters, with hex digits in either case, and leaves out
// alone unless the whole text is valid.
bool parse_guid(std::string_view s, CLSID& out) {
    // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
    if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
    std::uint8_t bytes[16];
    std::size_t b = 0;
    // The dashes sit at 9, 14, 19 and 24. The groups between them have even lengths, so a pair of
    // digits never straddles a dash, and the 32 digits fill the 16 bytes exactly.
    for (std::size_t i = 1; i < 37;) {
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (s[i] != '-') return false;
            ++i;
            continue;
        }
        const int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[b++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    // The first three fields are numbers written with their highest digit first, so they are
    // assembled by shifting and do not depend on byte order: "{12345678-9abc-..." gives Data1
    // 0x12345678 and Data2 0x9abc. The last eight bytes are copied in the order they are written.
    out.Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    out.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    out.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(out.Data4, bytes + 8, 8);
    return true;
}

}  // namespace

HRESULT CLSIDFromProgID(const char* progid, CLSID* clsid) {
    if (!progid || !clsid) return CO_E_CLASSSTRING;
    // Once both pointers are there, a failed lookup leaves the identifier all zero.
    std::memset(clsid, 0, sizeof *clsid);
    std::vector<std::string> path;
    // A ProgID must be a single key name, so an empty one or one with a backslash is refused
    // before a store is opened.
    if (!append_path(path, progid) || path.size() != 1) return CO_E_CLASSSTRING;
    path.emplace_back("CLSID");
    read_view view;
    if (open_view({root_kind::classes, path, KEY_READ}, view) != ERROR_SUCCESS) return CO_E_CLASSSTRING;
    for (detail::key* k : view.keys) {
        // The first store with a default value decides. If that value is not a braced identifier
        // of type REG_SZ, the lookup fails and does not fall back on the next store.
        if (const detail::value* v = k->find_value("")) {
            if (v->type == REG_SZ && parse_guid(v->text, *clsid)) return S_OK;
            break;
        }
    }
    return CO_E_CLASSSTRING;
}

HRESULT CLSIDFromString(const char* text, CLSID* clsid) {
    if (!text || !clsid) return CO_E_CLASSSTRING;
    // The braced form is tried first and needs no store. Other text goes on to the ProgID lookup,
    // where a malformed identifier normally ends as CO_E_CLASSSTRING.
    if (parse_guid(text, *clsid)) return S_OK;
    return CLSIDFromProgID(text, clsid);
}

}  // namespace win

namespace platform::registry {

void set_store_root(std::string folder) {
    // Takes effect with the next call that works out a store's path. Open handles hold only a root
    // and a path, so they follow to the new folder too, while loaded hives keep the file they were
    // loaded from.
    std::lock_guard lock(state_lock());
    root_override() = std::move(folder);
}

std::string store_path(win::HKEY root) {
    if (root == win::HKEY_CURRENT_USER) return hive_file(win::root_kind::current_user);
    if (root == win::HKEY_LOCAL_MACHINE) return hive_file(win::root_kind::local_machine);
    return {};
}

}  // namespace platform::registry
