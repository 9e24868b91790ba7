#pragma once

#include <rapidjson/document.h>

#include <string>
#include <string_view>

#include "framework/configuration.h"

namespace qvx_service {

// The configuration over a JSON file, loaded once by start-up and read-only afterwards (safe to read
// from any thread).
class configuration_internal : public configuration {
public:
    // Expands %NAME% references in the name, makes it absolute against the current folder and
    // parses the file. Throws configuration_exception "Can't open configuration file: <name>" or
    // "Configuration file is not a valid json file.".
    explicit configuration_internal(const std::string& file_name);

    bool has(std::string_view name) const override;
    bool is_null(std::string_view name) const override;
    bool is_bool(std::string_view name) const override;
    bool is_int(std::string_view name) const override;
    bool is_double(std::string_view name) const override;
    bool is_string(std::string_view name) const override;
    bool get_bool(std::string_view name) const override;
    int get_int(std::string_view name) const override;
    double get_double(std::string_view name) const override;
    std::string get_string(std::string_view name) const override;
    std::string get_path(std::string_view name) const override;
    std::string get_file_name() const override;

private:
    const rapidjson::Value* find(std::string_view name) const;

    rapidjson::Document document_;
    std::string file_name_;
};

// A name made absolute against the current folder; single- and double-dot segments stay.
std::string make_absolute(std::string_view name);

// Joins a configured path value to the configuration file's folder (see get_path); `value` has
// its environment references expanded already.
std::string resolve_path(std::string_view configuration_file_name, std::string_view value);

}  // namespace qvx_service
