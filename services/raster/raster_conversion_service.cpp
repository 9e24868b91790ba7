#include "raster_conversion_service.h"

#include "conversion_routes.h"
#include "document_attributes.h"
#include "framework/application_context.h"
#include "image_pipeline.h"
#include "imaging_binding.h"
#include "json_text.h"

namespace pixelpress {

using qvx_service::request_handler_result;

bool raster_conversion_service::initialize(qvx_service::logger::task_logger& root) {
    const qvx_service::configuration& config = qvx_service::get_configuration();
    // Validated before the start; requests only read them.
    set_max_image_pixels(config.has(max_image_pixels_key) ? config.get_int(max_image_pixels_key)
                                                          : default_max_image_pixels);
    set_max_image_bytes(config.has(max_image_bytes_key) ? config.get_int(max_image_bytes_key)
                                                        : default_max_image_bytes);
    return initialize_imaging(root);
}

bool raster_conversion_service::validate_configuration() {
    const qvx_service::configuration& config = qvx_service::get_configuration();
    for (const char* name : {max_image_pixels_key, max_image_bytes_key}) {
        if (!config.has(name)) continue;
        const std::string key = std::string("Parameter '") + name;
        if (!config.is_int(name)) {
            report_error(key + "' value has unexpected non integer type");
            return false;
        }
        const int limit = config.get_int(name);
        if (limit <= 0) {
            report_error(key + "' invalid value " + std::to_string(limit));
            return false;
        }
    }
    return true;
}

// The imaging library stays up until the process ends.
void raster_conversion_service::uninitialize(qvx_service::logger::task_logger&) {}

void raster_conversion_service::register_app_info(qvx_service::app_info_table& table) {
    table.set("app_file_version", service_version);
    table.set("app_build_version",
              "RC_SERVICE_REV_MAJOR.RC_SERVICE_REV_MINOR.RC_SERVICE_REV_UPDATE.RC_SERVICE_REV_BUILD");
    table.set("app_srv_prefix", "RCS");
    table.set("app_exe_name", "Pixelpress");
    table.set("app_service_name", "Quorvex Raster Conversion Service");
}

request_handler_result raster_conversion_service::handle_request(const std::string& route, const std::string& body,
                                                                 qvx_service::logger::task_logger& task) {
    if (route == "info") return handle_info_request(body);
    if (route == "documentAttributes") return handle_document_attributes_request(body, task);
    if (route == "convert") return handle_convert_request(body, task);
    if (route == "scale") return handle_scale_request(body, task);
    if (route == "tile") return handle_tile_request(body, task);
    request_handler_result not_found;
    not_found.status = 404;
    return not_found;
}

request_handler_result handle_info_request(const std::string& body) {
    request_data request;
    if (auto error = request.parse(body)) return *error;
    if (auto error = request.require_string("qvxisVersion")) return *error;
    return success_result(std::string("{\"data\":{\"rcsVersion\":\"") + service_version + "\"}}");
}

}  // namespace pixelpress
