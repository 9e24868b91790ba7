#pragma once
// The CAD service's own failures: status 580, numbers 580006NNN, no "parameter" member.

#include <string>

#include "framework/request_handler_result.h"

namespace cadrender {

// A DGN library or kit error of that code (1 to 899): 580006000 + code, the message naming the
// code and the library's description.
qvx_service::request_handler_result dgn_error(int code, const std::string& description);
// The converted page could not be written to "dest".
qvx_service::request_handler_result write_error();  // 580006901
// The conversion did not end within "processingTimeout".
qvx_service::request_handler_result timeout_error();  // 580006902

}  // namespace cadrender
