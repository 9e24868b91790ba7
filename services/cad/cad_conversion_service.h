#pragma once
// Cadrender, the CAD conversion service: routes "info", "documentAttributes" and "convert" under
// the prefix "VCS". DGN designs only: one model of a design to SVG, PDF or PNG, drawn in process
// through the DGN library's conversions, one database per request.
//
// Configuration keys beside the framework's: "processingTimeout" (required; seconds a conversion
// may take, 1 to 2147483). Read afresh for every request.

#include <string>

#include "framework/qvx_service_base.h"

namespace cadrender {

inline constexpr const char* service_version = "1.0.0001.0160";

class cad_conversion_service : public qvx_service::qvx_service_base {
public:
    // Loads the DGN module; false when it does not start (logged).
    bool initialize(qvx_service::logger::task_logger& root) override;
    void uninitialize(qvx_service::logger::task_logger& root) override;
    void register_app_info(qvx_service::app_info_table& table) override;
    qvx_service::request_handler_result handle_request(const std::string& route, const std::string& body,
                                                       qvx_service::logger::task_logger& task) override;
    bool validate_configuration() override;

private:
    bool started_ = false;
    bool v7_loaded_ = false;
};

qvx_service::request_handler_result info_request_handler(const std::string& body);
qvx_service::request_handler_result document_attributes_request_handler(const std::string& body,
                                                                        qvx_service::logger::task_logger& task);
qvx_service::request_handler_result convert_request_handler(const std::string& body,
                                                            qvx_service::logger::task_logger& task, int budget_ms);

}  // namespace cadrender
