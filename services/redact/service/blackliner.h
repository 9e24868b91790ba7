#pragma once
// The redaction service: routes "info" and "searchRegex" under the prefix "ARS". It has no engine
// and no configuration keys of its own; every request is handled on the worker thread that
// received it and shares nothing with other requests.

#include <string>

#include "framework/qvx_service_base.h"

class blackliner : public qvx_service::qvx_service_base {
 public:
  bool initialize(qvx_service::logger::task_logger& root) override;
  void uninitialize(qvx_service::logger::task_logger& root) override;
  void register_app_info(qvx_service::app_info_table& table) override;
  qvx_service::request_handler_result handle_request(const std::string& route, const std::string& body,
                                                     qvx_service::logger::task_logger& task) override;

  qvx_service::request_handler_result handle_info(const std::string& body);
  qvx_service::request_handler_result handle_search_regex(const std::string& body,
                                                          qvx_service::logger::task_logger& task);
  qvx_service::request_handler_result run_search_regex(const std::string& src, const std::string& dest,
                                                       const std::string& regex,
                                                       qvx_service::logger::task_logger& task);
};
