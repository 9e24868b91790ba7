/*
 * Builds the table of file types and prepares changes to it. CPreferences supplies four parallel
 * texts separated by '|', read from the registry or from the tool's own string resources, and
 * BuildFileTypeList joins them by position into rows. The functions at the end walk finished rows
 * and only mark what should change, through new_state and changed; they write nothing to the
 * registry.
 */
#include "file_types.h"

#include <algorithm>
#include <stdexcept>

#include "platform/dynlib/dynlib.h"
#include "platform/ini/ini.h"
#include "registry_routines.h"

using namespace win;

namespace localsetup {

namespace {

// Opens root\path with the access asked, the root itself for an empty path.
HKEY open_path(HKEY root, const std::string& path, REGSAM access) {
    if (path.empty()) return root;
    HKEY key = nullptr;
    // A missing key and a refused access both come back as null.
    return RegOpenKeyExA(root, path.c_str(), 0, access, &key) == ERROR_SUCCESS ? key : nullptr;
}

}  // namespace

// Changes just the letters A to Z, so the result does not depend on the locale and the bytes of
// UTF-8 text stay as they are.
std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string LoadToolString(std::uint32_t id) {
    // The address of this variable tells module_of which loaded module the code is in, and the
    // string is taken from that one. An unknown identifier gives an empty string.
    static const int anchor = 0;
    return platform::dynlib::load_string(platform::dynlib::module_of(&anchor), id).value_or(std::string());
}

bool CPreferences::Open() {
    if (opened_) return open_result_;
    // Set before the attempt, so a failure is remembered too and later calls return it without
    // trying again.
    opened_ = true;
    const std::string path = LoadToolString(IDS_PREFERENCES_KEY);
    user_ = open_path(HKEY_CURRENT_USER, path, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE);
    if (!user_) {
        HKEY created = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &created, nullptr) == ERROR_SUCCESS)
            user_ = created;
    }
    // The user's key is required, the machine's is optional: if that one cannot be opened,
    // machine_ is null and GetValue returns an empty string for it.
    if (!user_) return open_result_ = false;
    machine_ = open_path(HKEY_LOCAL_MACHINE, path, KEY_READ);
    return open_result_ = true;
}

void CPreferences::Close() {
    CloseKey(user_);
    CloseKey(machine_);
    // Nulled so that a later GetValue finds no key instead of using a closed handle.
    user_ = machine_ = nullptr;
}

std::string CPreferences::GetValue(std::uint32_t name_id, int scope) {
    HKEY key = scope == User ? user_ : scope == Machine ? machine_ : nullptr;
    if (!key) return {};
    const std::string name = LoadToolString(name_id);
    DWORD type = 0, size = 0;
    // The first query asks for the size and type alone; the second fetches the data and checks the
    // type again, since the value may have changed in between.
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return {};
    std::string data(size, '\0');
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<std::uint8_t*>(data.data()), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    // A registry string may be stored with or without its closing zero. "ab" stored in three bytes
    // is cut at position 2; without a zero find gives npos and size decides.
    data.resize(std::min<std::size_t>(data.find('\0'), size));
    return data;
}

std::string CPreferences::GetString(std::uint32_t name_id, std::uint32_t default_id, int scope) {
    std::string result = LoadToolString(default_id);
    // Scope None skips Open as well, which matters because Open may create the user's key. A
    // stored empty string counts as missing and leaves the default in place.
    if (scope != None && Open()) {
        std::string value = GetValue(name_id, scope);
        if (!value.empty()) result = std::move(value);
    }
    return result;
}

// Runs of '|' act as one separator, so "a||b|" gives "a" and "b". In the parallel texts an item
// therefore cannot be left empty: those after it would move up by one and pair with the wrong
// neighbours.
std::vector<std::string> SplitTokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == '|') ++pos;
        const std::size_t end = std::min(text.find('|', pos), text.size());
        if (end > pos) tokens.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return tokens;
}

void CFileAssociations::BuildFileTypeList(Which which, const std::string& ini_path) {
    FileTypeList& list = List(which);
    list.clear();
    const auto mimes = SplitTokens(preferences_.GetMimeTypes());
    const auto extensions = SplitTokens(preferences_.GetExtensions());
    const auto descriptions = SplitTokens(preferences_.GetDescriptions());
    const auto states = SplitTokens(preferences_.GetStates());
    // The maps hold positions and not pointers, because push_back may move the rows.
    std::map<std::string, std::size_t> by_description, by_mime, by_extension;
    // The shortest text sets the number of pairs; surplus items in the others are ignored.
    const std::size_t count = std::min({mimes.size(), extensions.size(), descriptions.size(), states.size()});
    for (std::size_t i = 0; i < count; ++i) {
        const std::string mime = AsciiLower(mimes[i]);
        const std::string extension = "." + AsciiLower(extensions[i]);
        const std::string& description = descriptions[i];
        const auto d = by_description.find(description);
        const auto m = by_mime.find(mime);
        const auto e = by_extension.find(extension);
        // Free means not used yet, or used by the very row this description names. A row can thus
        // repeat a type or an extension, as Email Message does with .msg.
        const bool m_free = m == by_mime.end() || (d != by_description.end() && m->second == d->second);
        const bool e_free = e == by_extension.end() || (d != by_description.end() && e->second == d->second);
        std::size_t index;
        if (m_free && e_free) {
            if (d == by_description.end()) {
                list.push_back(CFileTypeEntry{});
                list.back().description = description;
                index = list.size() - 1;
                by_description[description] = index;
            } else {
                index = d->second;
            }
        } else if (e != by_extension.end() && m == by_mime.end()) {
            // The extension is already in another row and the type is new, so the pair joins that
            // row. Its own description is not used and gets no row here.
            index = e->second;
        } else if (m != by_mime.end() && e == by_extension.end()) {
            index = m->second;
        } else {
            // Reached when type and extension are both known and at least one of them lies outside
            // the row of this description. The pair is dropped together with its state.
            continue;  // both already belong to other rows
        }
        CFileTypeEntry& entry = list[index];
        // These two vectors grow together, one element per pair, so equal positions belong
        // together and repeats are kept. The maps and extensions_text take each extension once,
        // giving ".eml, .msg" for three pairs.
        entry.mime_types.push_back(mime);
        entry.extensions.push_back(extension);
        if (!by_mime.count(mime)) by_mime[mime] = index;
        if (!by_extension.count(extension)) {
            if (!entry.extensions_text.empty()) entry.extensions_text += ", ";
            entry.extensions_text += extension;
            by_extension[extension] = index;
        }
        std::string state = states[i];
        if (!ini_path.empty()) {
            const std::int32_t ini = platform::ini::get_int(ini_path, "fileAssociation", description, -1);
            // Either value turns both groups on. Any other number, or -1 for a missing entry,
            // leaves the state from the preferences, so the INI can switch a default on but not
            // off.
            if (ini == 1 || ini == 11) state = "11";
        }
        // "10" stands for the MIME group alone and "11" for both. The flags are never reset here,
        // so one pair that is on is enough for its row.
        if (state == "10" || state == "11") entry.mime.default_on = true;
        if (state == "11") entry.extension.default_on = true;
    }
}

namespace {

template <class F>
void for_each_group(FileTypeList& list, F&& f) {
    for (auto& entry : list) {
        f(entry.mime);
        f(entry.extension);
    }
}

}  // namespace

void RestoreDefaults(FileTypeList& list) {
    for_each_group(list, [](AssociationGroup& g) {
        // A mixed group is marked even when its effective state equals the default, because its
        // pairs do not all agree with that state yet.
        if (g.mixed || g.Effective() != g.default_on) {
            g.new_state = g.default_on;
            g.changed = true;
        }
    });
}

void ClearOwned(FileTypeList& list) {
    for_each_group(list, [](AssociationGroup& g) {
        // Only groups that are wholly the viewer's are marked for switching off; a mixed one keeps
        // its state, even with current set.
        if (g.current && !g.mixed) {
            g.new_state = false;
            g.changed = true;
        }
    });
}

// Rows are matched by position, so both lists must come from the same table. If b is shorter, at()
// throws std::out_of_range; surplus rows of b are left alone.
void CopyChoices(const FileTypeList& a, FileTypeList& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        CFileTypeEntry& target = b.at(i);
        const auto copy = [](const AssociationGroup& from, AssociationGroup& to) {
            const bool state = from.Effective();
            // A target that already has the wanted state is not marked, unless it is mixed and so
            // has it just in part.
            if (to.mixed || to.current != state) {
                to.new_state = state;
                to.changed = true;
            }
        };
        copy(a[i].mime, target.mime);
        copy(a[i].extension, target.extension);
    }
}

}  // namespace localsetup
