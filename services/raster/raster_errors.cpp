#include "raster_errors.h"

#include "json_text.h"

namespace pixelpress {

using qvx_service::request_handler_result;

namespace {
constexpr int server_failure_status = 580;
}

request_handler_result raster_failure_error(std::string_view message) {
    return request_handler_result(server_failure_status, 580002001, message);
}

request_handler_result imaging_error_reply(rapidjson::Value& error_list) {
    rapidjson::Document body(rapidjson::kObjectType);
    auto& allocator = body.GetAllocator();
    rapidjson::Value error(rapidjson::kObjectType);
    error.AddMember("number", 580002002, allocator);
    error.AddMember("message", "Pixorra Error", allocator);
    rapidjson::Value list;
    list.Swap(error_list);  // moved, not copied
    if (!list.IsArray()) list.SetArray();
    error.AddMember("pxError", list, allocator);
    rapidjson::Value data(rapidjson::kObjectType);
    data.AddMember("error", error, allocator);
    body.AddMember("data", data, allocator);

    request_handler_result result;
    result.status = server_failure_status;
    result.body = compact_json(body);
    return result;
}

request_handler_result compression_not_supported_error() {
    return request_handler_result(server_failure_status, 580002003, "Image compression is not supported");
}

request_handler_result missing_raster_data_error() {
    return request_handler_result(server_failure_status, 580002004, "Missing image raster data");
}

}  // namespace pixelpress
