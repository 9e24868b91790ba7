#pragma once
// Checks of the two request bodies ({"data": {...}}) and of the paths a search names, before any
// work starts. The service layer turns each request_error into its framework reply.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace redact {

inline constexpr std::string_view kFileVersion = "1.1.0029.6176";

enum class request_error_kind {
    invalid_json,         // body not JSON, or its root not an object
    parameter_missing,    // parameter names the member
    parameter_type,       // parameter names the member
    source_not_found,     // "src" names nothing on disk
    destination_invalid,  // the folder of "dest" cannot be made
};

struct request_error {
    request_error_kind kind;
    std::string parameter;

    friend bool operator==(const request_error&, const request_error&) = default;
};

struct search_request {
    std::string src;
    std::string regex;
    std::string dest;
};

// info: {"data": {"qvxisVersion": string}}; the value itself does not matter.
std::optional<request_error> check_info_request(std::string_view body);

// The success reply of info.
const std::string& info_reply_body();

// searchRegex: "src", "regex" and "dest" in that order (the first failing member is reported).
// The paths are the service's to check (check_search_source, check_search_destination and its own
// rules: absolute paths, a destination that can hold a regular file).
std::variant<search_request, request_error> parse_search_request(std::string_view body);

// Whether src exists (a folder counts).
std::optional<request_error> check_search_source(const std::string& src);

// Whether dest's folder can be made (is_valid_destination).
std::optional<request_error> check_search_destination(const std::string& dest);

// True when dest has no folder part, its folder part is the root, or the nearest existing ancestor
// of its folder is a folder (the missing rest is made when the file is written). Touches nothing.
bool is_valid_destination(const std::string& dest);

}  // namespace redact
