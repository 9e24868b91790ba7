#include "apply.h"

#include <atomic>
#include <cstdio>

#include "registry_routines.h"
#include "run_log.h"

using namespace win;

namespace localsetup {

namespace {

std::atomic<std::uint32_t>& notifications() {
    static std::atomic<std::uint32_t> count{0};
    return count;
}

// A prefix ends with '\\'; as a base path it goes without.
std::string as_base(const std::string& prefix) {
    return !prefix.empty() && prefix.back() == '\\' ? prefix.substr(0, prefix.size() - 1) : prefix;
}

bool key_opens(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The key, created with its missing parents when it does not open.
void ensure_key(HKEY root, const std::string& path) {
    if (key_opens(root, path)) return;
    if (!CreateKeyIfMissing(root, "", path)) LogFailure("creating key " + path + " failed");
}

void set_value(HKEY root, const std::string& path, const std::string& name, const std::string& text) {
    if (!SetStringValue(root, path, name, text)) LogFailure("setting " + path + " value \"" + name + "\" failed");
}

// Copies `from` of one key to `to` of another when it reads; true when it did.
bool copy_value(HKEY root, const std::string& from_key, const std::string& from, const std::string& to_key,
                const std::string& to) {
    std::string text;
    if (!ReadStringValue(root, from_key, from, text)) return false;
    set_value(root, to_key, to, text);
    return true;
}

void delete_values(HKEY root, const std::string& path, std::initializer_list<const char*> names) {
    for (const char* name : names) DeleteValue(root, path, name);
}

// The launcher's file name, as Explorer's "Application" value names a program.
bool names_launcher(const std::string& application) {
    const std::size_t slash = application.find_last_of("/\\");
    return AsciiLower(slash == std::string::npos ? application : application.substr(slash + 1)) == "docopener.exe";
}

// Explorer's own choice for the extension: taken away when the type is turned on (the viewer must
// win), and when it is turned off only where it names the viewer, so a choice of another program
// survives.
void clear_explorer_choice(const Location& where, const std::string& e, bool turning_on) {
    const std::string f = where.user_prefix + kExplorerFileExtsKey + e;
    std::string text;
    if (turning_on || (ReadStringValue(where.root, f, "Application", text) && names_launcher(text)))
        DeleteValue(where.root, f, "Application");
    if (turning_on || (ReadStringValue(where.root, f, "Progid", text) && IsViewerProgId(text)))
        DeleteValue(where.root, f, "Progid");
    const std::string choice = JoinKeyPath(f, "UserChoice");
    if (turning_on || (ReadStringValue(where.root, choice, "Progid", text) && IsViewerProgId(text)))
        DeleteKeyTreeIfSmall(where.root, f, "UserChoice", kAssociationTreeLimit);
}

void apply_mime_pair(const Location& where, const std::string& m, const std::string& e, bool on) {
    const std::string s = where.user_prefix + kToolStateKey + "\\MIME-" + m;
    const std::string j = where.classes_prefix + kMimeDatabaseKey + m;
    ensure_key(where.root, s);
    if (on) {
        if (key_opens(where.root, j)) {
            std::string clsid;
            const bool clsid_read = ReadStringValue(where.root, j, "CLSID", clsid);
            if (!clsid_read || !IsViewerClassText(clsid)) {
                delete_values(where.root, s,
                              {"Previous CLSID", "Previous Extension", "Previous AutoplayContentTypeHandler",
                               "Previous Image Filter CLSID"});
                set_value(where.root, s, "Previously Existed", "");
                if (clsid_read) set_value(where.root, s, "Previous CLSID", clsid);
                copy_value(where.root, j, "Extension", s, "Previous Extension");
                if (copy_value(where.root, j, "AutoplayContentTypeHandler", s, "Previous AutoplayContentTypeHandler"))
                    DeleteValue(where.root, j, "AutoplayContentTypeHandler");
                if (copy_value(where.root, j, "Image Filter CLSID", s, "Previous Image Filter CLSID"))
                    DeleteValue(where.root, j, "Image Filter CLSID");
            }
        }
        ensure_key(where.root, j);
        set_value(where.root, j, "Extension", e);
        // The MIME type names the viewer's class, so that detection sees it as the viewer's and
        // taking it back restores the class it had (or removes the key).
        CLSID viewer{};
        if (ViewerClass(viewer)) set_value(where.root, j, "CLSID", FormatClsid(viewer));
        set_value(where.root, s, "State", "1");
        return;
    }
    if (ValueExists(where.root, s, "Previously Existed")) {
        delete_values(where.root, j, {"CLSID", "Extension"});
        copy_value(where.root, s, "Previous CLSID", j, "CLSID");
        copy_value(where.root, s, "Previous Extension", j, "Extension");
        copy_value(where.root, s, "Previous AutoplayContentTypeHandler", j, "AutoplayContentTypeHandler");
        copy_value(where.root, s, "Previous Image Filter CLSID", j, "Image Filter CLSID");
        delete_values(where.root, s,
                      {"Previously Existed", "Previous CLSID", "Previous Extension",
                       "Previous AutoplayContentTypeHandler", "Previous Image Filter CLSID"});
    } else {
        // Nothing was replaced: the key is the tool's own, unless it names another class by now
        // (then it is someone else's, and stays).
        std::string clsid;
        if (!ReadStringValue(where.root, j, "CLSID", clsid) || IsViewerClassText(clsid))
            DeleteKeyTreeIfSmall(where.root, as_base(where.classes_prefix + kMimeDatabaseKey), m,
                                 kAssociationTreeLimit);
    }
    set_value(where.root, s, "State", "0");
}

void apply_extension_pair(const Location& where, const std::string& m, const std::string& e, bool on, bool overridden) {
    const std::string r = where.user_prefix + kToolStateKey + "\\Ext-" + e;
    const std::string x = where.classes_prefix + e;
    const std::string viewer_progid = GetLauncherStrings("/").progid + e + GetLauncherStrings("/").version;
    ensure_key(where.root, r);
    if (overridden) clear_explorer_choice(where, e, on);
    if (on) {
        if (!key_opens(where.root, x)) {
            ensure_key(where.root, x);
        } else {
            std::string progid;
            const bool progid_read = ReadStringValue(where.root, x, "", progid);
            if (!progid_read || !IsViewerProgId(progid)) {
                delete_values(
                    where.root, r,
                    {"Previous PROGID", "Previous Content Type", "Previous PerceivedType", "Previous NoOpen"});
                set_value(where.root, r, "Previously Existed", "");
                if (progid_read) set_value(where.root, r, "Previous PROGID", progid);
                copy_value(where.root, x, "Content Type", r, "Previous Content Type");
                copy_value(where.root, x, "PerceivedType", r, "Previous PerceivedType");
                copy_value(where.root, x, "NoOpen", r, "Previous NoOpen");
            }
        }
        set_value(where.root, x, "", viewer_progid);
        set_value(where.root, x, "Content Type", m);
        set_value(where.root, r, "State", "1");
        return;
    }
    if (ValueExists(where.root, r, "Previously Existed")) {
        DeleteValue(where.root, x, "Content Type");
        if (!copy_value(where.root, r, "Previous PROGID", x, "")) {
            // Nothing to give back: the extension must not go on naming a ProgID that is then
            // unregistered.
            std::string progid;
            if (ReadStringValue(where.root, x, "", progid) && (progid == viewer_progid || IsViewerProgId(progid)))
                DeleteValue(where.root, x, "");
        }
        copy_value(where.root, r, "Previous Content Type", x, "Content Type");
        copy_value(where.root, r, "Previous PerceivedType", x, "PerceivedType");
        copy_value(where.root, r, "Previous NoOpen", x, "NoOpen");
        delete_values(where.root, r,
                      {"Previously Existed", "Previous PROGID", "Previous Content Type", "Previous PerceivedType",
                       "Previous NoOpen"});
    } else {
        // Likewise the extension's key, unless another program's ProgID holds it by now.
        std::string progid;
        if (!ReadStringValue(where.root, x, "", progid) || progid == viewer_progid || IsViewerProgId(progid))
            DeleteKeyTreeIfSmall(where.root, as_base(where.classes_prefix), e, kAssociationTreeLimit);
    }
    set_value(where.root, r, "State", "0");
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "|" : "") + items[i];
    return out;
}

void write_summary(const Location& where, const FileTypeList& list) {
    const std::string base = where.user_prefix + kToolBaseKey;
    if (!key_opens(where.root, base)) return;
    std::vector<std::string> mimes, extensions, descriptions, states;
    for (const auto& entry : list) {
        for (std::size_t i = 0; i < entry.mime_types.size(); ++i) {
            mimes.push_back(entry.mime_types[i]);
            extensions.push_back(entry.extensions[i]);
            descriptions.push_back(entry.description);
            states.push_back(std::string(entry.mime.Effective() ? "1" : "0") +
                             (entry.extension.Effective() ? "1" : "0"));
        }
    }
    set_value(where.root, base, "Info File Association MIME Types", joined(mimes));
    set_value(where.root, base, "Info File Association Extensions", joined(extensions));
    set_value(where.root, base, "Info File Association Descriptions", joined(descriptions));
    set_value(where.root, base, "Info File Association State", joined(states));
}

}  // namespace

void NotifyAssociationsChanged() { notifications().fetch_add(1); }
std::uint32_t AssociationChangeNotifications() { return notifications().load(); }

std::string FormatClsid(const CLSID& c) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", c.Data1, c.Data2, c.Data3,
                  c.Data4[0], c.Data4[1], c.Data4[2], c.Data4[3], c.Data4[4], c.Data4[5], c.Data4[6], c.Data4[7]);
    return text;
}

void ApplyAssociations(bool no_summary, const Location& where, const FileTypeList& list) {
    for (const auto& entry : list) {
        if (entry.mime.changed) {
            for (std::size_t i = 0; i < entry.mime_types.size(); ++i)
                apply_mime_pair(where, entry.mime_types[i], entry.extensions[i], entry.mime.new_state);
        }
        if (entry.extension.changed) {
            for (std::size_t i = 0; i < entry.mime_types.size(); ++i)
                apply_extension_pair(where, entry.mime_types[i], entry.extensions[i], entry.extension.new_state,
                                     entry.extension.override_count > 0);
        }
    }
    if (!no_summary) write_summary(where, list);
    if (where.user_prefix.empty()) NotifyAssociationsChanged();
}

}  // namespace localsetup
