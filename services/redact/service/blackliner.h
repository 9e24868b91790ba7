#pragma once
// The redaction service: routes "info" and "searchRegex" under the prefix "ARS". It has no engine;
// its own configuration keys bound each request: "maxSourceSize" (bytes of the text file) and
// "searchTimeBudget" (seconds for searching all pages). Every request is handled on the worker
// thread that received it and shares nothing with other requests.

#include <string>

#include "framework/qvx_service_base.h"
#include "redact/core/search_regex.h"

class blackliner : public qvx_service::qvx_service_base {
public:
    bool initialize(qvx_service::logger::task_logger& root) override;
    void uninitialize(qvx_service::logger::task_logger& root) override;
    void register_app_info(qvx_service::app_info_table& table) override;
    bool validate_configuration() override;
    qvx_service::request_handler_result handle_request(const std::string& route, const std::string& body,
                                                       qvx_service::logger::task_logger& task) override;

    qvx_service::request_handler_result handle_info(const std::string& body);
    qvx_service::request_handler_result handle_search_regex(const std::string& body,
                                                            qvx_service::logger::task_logger& task);
    qvx_service::request_handler_result run_search_regex(const std::string& src, const std::string& dest,
                                                         const std::string& regex,
                                                         qvx_service::logger::task_logger& task);

    const redact::search_limits& limits() const { return limits_; }

private:
    redact::search_limits limits_;
};
