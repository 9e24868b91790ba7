#pragma once
// The document types Localsetup associates with the local viewer: the rows of its list (types
// sharing a description form one row, switched on or off together), the preferences they come
// from, and the state operations the dialog and the apply step use.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace localsetup {

// MIME types and extensions compare in lower case (ASCII only, whatever the locale).
std::string AsciiLower(std::string s);

// The tool's string resource, or the empty string when it has none of that id.
std::string LoadToolString(std::uint32_t id);

inline constexpr std::uint32_t IDS_MIME_TYPES_VALUE = 479;
inline constexpr std::uint32_t IDS_EXTENSIONS_VALUE = 480;
inline constexpr std::uint32_t IDS_DESCRIPTIONS_VALUE = 481;
inline constexpr std::uint32_t IDS_STATES_VALUE = 482;
inline constexpr std::uint32_t IDS_DEFAULT_MIME_TYPES = 483;
inline constexpr std::uint32_t IDS_DEFAULT_EXTENSIONS = 484;
inline constexpr std::uint32_t IDS_DEFAULT_DESCRIPTIONS = 485;
inline constexpr std::uint32_t IDS_DEFAULT_STATES = 487;
inline constexpr std::uint32_t IDS_PREFERENCES_KEY = 205;

// Registry-backed preferences under the key path of string 205 in HKCU (user) and HKLM (machine).
class CPreferences {
public:
    enum Scope : int { User = 0, Machine = 1, None = 2 };

    CPreferences() = default;
    ~CPreferences() { Close(); }
    CPreferences(const CPreferences&) = delete;
    CPreferences& operator=(const CPreferences&) = delete;

    bool Open();
    void Close();
    std::string GetValue(std::uint32_t name_id, int scope);
    std::string GetString(std::uint32_t name_id, std::uint32_t default_id, int scope);

private:
    bool opened_ = false;
    bool open_result_ = false;
    win::HKEY user_ = nullptr;
    win::HKEY machine_ = nullptr;
};

class CTevraStatePreferences {
public:
    std::string GetMimeTypes() {
        return prefs_.GetString(IDS_MIME_TYPES_VALUE, IDS_DEFAULT_MIME_TYPES, CPreferences::Machine);
    }
    std::string GetExtensions() {
        return prefs_.GetString(IDS_EXTENSIONS_VALUE, IDS_DEFAULT_EXTENSIONS, CPreferences::Machine);
    }
    std::string GetDescriptions() {
        return prefs_.GetString(IDS_DESCRIPTIONS_VALUE, IDS_DEFAULT_DESCRIPTIONS, CPreferences::Machine);
    }
    std::string GetStates() { return prefs_.GetString(IDS_STATES_VALUE, IDS_DEFAULT_STATES, CPreferences::Machine); }

private:
    CPreferences prefs_;
};

// One group of a row (its MIME types or its extensions) as detection and the dialog see it.
struct AssociationGroup {
    bool default_on = false;
    std::uint32_t saved_on_count = 0;
    std::uint32_t saved_count = 0;
    std::uint32_t viewer_count = 0;
    std::uint32_t override_count = 0;  // the extension group's Explorer overrides
    bool mixed = false;
    bool current = false;
    bool new_state = false;
    bool changed = false;

    bool Effective() const { return changed ? new_state : current; }
};

struct CFileTypeEntry {
    std::string description;
    std::vector<std::string> mime_types;  // lower case, one per pair
    std::vector<std::string> extensions;  // lower case with the dot, parallel to mime_types
    std::string extensions_text;          // the distinct extensions, ", " between them
    AssociationGroup mime;
    AssociationGroup extension;
};

using FileTypeList = std::vector<CFileTypeEntry>;

class CFileAssociations {
public:
    enum Which { ListA = 0, ListB = 1 };

    FileTypeList& List(Which which) { return which == ListA ? list_a_ : list_b_; }

    // Rebuilds a list from the preferences and, when ini_path is not empty, the INI file's
    // "fileAssociation" section.
    void BuildFileTypeList(Which which, const std::string& ini_path);

private:
    FileTypeList list_a_;
    FileTypeList list_b_;
    CTevraStatePreferences preferences_;
};

// Splits at "|"; runs of separators count as one, leading ones are skipped.
std::vector<std::string> SplitTokens(const std::string& text);

void RestoreDefaults(FileTypeList& list);
void ClearOwned(FileTypeList& list);
// List A's effective states into list B, entry by entry; throws std::out_of_range when list B is
// shorter than list A.
void CopyChoices(const FileTypeList& a, FileTypeList& b);

}  // namespace localsetup
