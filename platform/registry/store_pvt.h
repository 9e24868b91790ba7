#pragma once
// A hive in memory and its JSON store file.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace platform::registry::detail {

struct value {
    std::string name;
    std::uint32_t type = win::REG_SZ;
    std::string text;          // REG_SZ, REG_EXPAND_SZ
    std::uint32_t number = 0;  // REG_DWORD
};

struct key {
    std::string name;
    std::vector<value> values;
    std::vector<std::unique_ptr<key>> keys;

    key* child(std::string_view name) const;
    value* find_value(std::string_view name);
};

// Names compare without regard to ASCII case.
bool same_name(std::string_view a, std::string_view b);
bool name_less(std::string_view a, std::string_view b);
// Hash and equality of names without case, for sets that tell twins in one pass over many keys.
struct name_hash {
    std::size_t operator()(std::string_view name) const;
};
struct name_equal {
    bool operator()(std::string_view a, std::string_view b) const { return same_name(a, b); }
};

// Well-formed UTF-8 without surrogates: the only text a store holds, so that every store written
// reads back.
bool valid_text(std::string_view text);

// The store's text as a hive, or null when it is no valid store (bad JSON, another shape, keys
// deeper than kMaxDepth, a NUL or '\' in a key name, a value of another type).
std::unique_ptr<key> parse_store(std::string_view text);
std::string format_store(const key& root);

// A store file opened for one call: the hive read under the file's lock (shared for reading,
// exclusive for a change), written back on save() through a temporary file renamed over it.
class store_file {
public:
    // status: ERROR_SUCCESS (root holds the hive, empty for a missing file) or ERROR_BADDB.
    static std::unique_ptr<store_file> open(const std::string& path, bool for_change, win::LSTATUS& status);
    ~store_file();

    key& root() { return *root_; }
    // ERROR_SUCCESS, or ERROR_CANTWRITE with the previous store left in place.
    win::LSTATUS save();

private:
    store_file() = default;
    std::string path_;
    int lock_fd_ = -1;
    std::unique_ptr<key> root_;
};

bool privileges_held();

}  // namespace platform::registry::detail
