#pragma once
// Pixelpress, the raster conversion service: routes "info", "documentAttributes", "convert",
// "scale" and "tile" under the prefix "RCS", over the imaging library pxcore. Its own
// configuration keys, optional integers above 0: "maxImagePixels", the most pixels of a page it
// decodes, and "maxImageBytes", the most bytes such a page may take.

#include <string>

#include "framework/qvx_service_base.h"

namespace pixelpress {

inline constexpr const char* service_version = "2.6.0030.1347";
inline constexpr const char* max_image_pixels_key = "maxImagePixels";
inline constexpr const char* max_image_bytes_key = "maxImageBytes";

class raster_conversion_service : public qvx_service::qvx_service_base {
public:
    // Starts the imaging library (initialize_imaging); failures are logged, never fatal.
    bool initialize(qvx_service::logger::task_logger& root) override;
    // "maxImagePixels" and "maxImageBytes", when present, are integers above 0.
    bool validate_configuration() override;
    void uninitialize(qvx_service::logger::task_logger& root) override;
    void register_app_info(qvx_service::app_info_table& table) override;
    // Exact, case-sensitive route names; anything else is 404 with an empty body.
    qvx_service::request_handler_result handle_request(const std::string& route, const std::string& body,
                                                       qvx_service::logger::task_logger& task) override;
};

// {"data":{"rcsVersion":"2.6.0030.1347"}} for a request whose "data" holds a string "qvxisVersion".
qvx_service::request_handler_result handle_info_request(const std::string& body);

}  // namespace pixelpress
