#pragma once
// JSON helpers of the raster service: compact writing, text made safe for a JSON string, and the
// request checks every route makes in the same order.

#include <rapidjson/document.h>

#include <optional>
#include <string>
#include <string_view>

#include "framework/request_handler_result.h"

namespace pixelpress {

// The value written without spaces or line breaks.
std::string compact_json(const rapidjson::Value& value);

// The text as valid UTF-8: each byte that does not belong to a well-formed sequence (a cut
// sequence at the end included) becomes U+FFFD.
std::string valid_utf8(std::string_view text);

// A parsed request body and its "data" object.
class request_data {
public:
    // Parses the body (iteratively, so that deep nesting cannot exhaust the stack) and checks the
    // root and "data": the error result of the first check that fails, else nothing.
    std::optional<qvx_service::request_handler_result> parse(const std::string& body);

    const rapidjson::Value& data() const { return *data_; }

    // Presence, then type, of one member; the error result naming it, else nothing.
    std::optional<qvx_service::request_handler_result> require_string(const char* name) const;
    std::optional<qvx_service::request_handler_result> require_integer(const char* name) const;
    std::optional<qvx_service::request_handler_result> require_string_or_null(const char* name) const;
    // Any JSON number, whatever its form.
    std::optional<qvx_service::request_handler_result> require_number(const char* name) const;

    // The string member's text (bytes as sent, an embedded NUL included).
    std::string string_member(const char* name) const;
    // The number member as a double; the integer member's value.
    double number_member(const char* name) const;
    int integer_member(const char* name) const;

    // The member's value, or nothing when "data" lacks it.
    const rapidjson::Value* find(const char* name) const;

private:
    rapidjson::Document document_;
    const rapidjson::Value* data_ = nullptr;
};

}  // namespace pixelpress
