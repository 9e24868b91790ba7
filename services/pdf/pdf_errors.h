#pragma once
// The PDF service's own failures: status 580, numbers 580005NNN, no "parameter" member.

#include "framework/request_handler_result.h"

namespace pagepress {

// A child process could not be started, or the launcher failed.
qvx_service::request_handler_result child_process_start_error();  // 580005002
// A child ended with a non-zero exit code, an expected output is missing, a rename failed, or the
// page count could not be read.
qvx_service::request_handler_result image_processing_error();  // 580005003
// The launcher killed a child at the time-out.
qvx_service::request_handler_result child_process_timeout_error();  // 580005004

}  // namespace pagepress
