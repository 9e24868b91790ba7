/*
 * Turns each failure into a status, number and message triple, keeping no state between calls.
 */
#include "cad_errors.h"

#include <algorithm>

namespace cadrender {

// The clamp keeps library codes below 580006901, where the service's own numbers begin: code 1200
// gives 580006899, a negative one 580006000, while the message still shows the code as passed.
qvx_service::request_handler_result dgn_error(int code, const std::string& description) {
    const int number = 580006000 + std::clamp(code, 0, 899);
    std::string message = "DGN conversion failure (DGN code " + std::to_string(code) + ")";
    if (!description.empty()) message += ": " + description;
    return {580, number, message};
}

qvx_service::request_handler_result write_error() { return {580, 580006901, "Can't write the converted file"}; }

qvx_service::request_handler_result timeout_error() { return {580, 580006902, "DGN conversion timeout expired"}; }

}  // namespace cadrender
