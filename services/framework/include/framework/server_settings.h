#pragma once
// The server settings every service's configuration holds: "port", "address", "threadCount",
// "logLevel" and "logFileLocation"; and, when present, "requestTimeout": the seconds (1 to 86400,
// 60 when absent) a connection may take to deliver its whole request.

#include <chrono>
#include <string>

#include "framework/configuration.h"
#include "framework/logger.h"

namespace qvx_service {

// Checks the settings in a fixed order; the first bad one throws configuration_exception.
void validate_server_settings(const configuration& config);

// One level-30 record with "address", "port", "threadCount", "logFileLocation" and "logLevel".
void log_server_settings(const configuration& config, logger::task_logger& task);

std::string get_server_port(const configuration& config);
std::string get_server_address(const configuration& config);
std::chrono::seconds get_request_timeout(const configuration& config);
std::string get_log_file_location(const configuration& config);

}  // namespace qvx_service
