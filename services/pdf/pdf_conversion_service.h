#pragma once
// Pagepress, the PDF conversion service: routes "info", "documentAttributes" and "convert" under
// the prefix "RERAV". Pages are rendered by the page renderer and SVG pages finished by the SVG
// post-processor, each run as a child process with the request's time budget.
//
// Configuration keys beside the framework's: "tempFileLocation" (required; capture and watermark
// files), "processingTimeout" (required; seconds per request), "svgMaxImageSize" (default 8000),
// "useCropBox" (default false), "childMemoryLimit" (MiB of address space for each child, default
// 2048, 0 for none). They are read afresh for every request.

#include <string>

#include "convert_request_handler.h"
#include "framework/qvx_service_base.h"

namespace pagepress {

inline constexpr const char* service_version = "1.7.0030.2946";

class pdf_conversion_service : public qvx_service::qvx_service_base {
public:
    // Probes once whether the renderer accepts the image size limit option.
    bool initialize(qvx_service::logger::task_logger& root) override;
    void uninitialize(qvx_service::logger::task_logger& root) override;
    void register_app_info(qvx_service::app_info_table& table) override;
    qvx_service::request_handler_result handle_request(const std::string& route, const std::string& body,
                                                       qvx_service::logger::task_logger& task) override;
    bool validate_configuration() override;

private:
    // Set by initialize before any request runs; read-only afterwards.
    renderer_features renderer_;
};

qvx_service::request_handler_result info_request_handler(const std::string& body);

enum class renderer_probe { accepted, refused, not_run };

// Whether the renderer at `renderer` renders a one-page document with "-svgMaxImageSize": runs it
// on a small document written to `temp_folder` (and removed again). not_run when the renderer or
// the document could not be started or made, or the renderer did not end in time.
renderer_probe probe_image_size_limit(const std::string& renderer, const std::string& temp_folder, int timeout_ms,
                                      qvx_service::logger::task_logger& task);

}  // namespace pagepress
