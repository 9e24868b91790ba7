/*
 * Each function returns a new result made of status 580, its own error number and a fixed message
 * naming the cause.
 */
#include "pdf_errors.h"

namespace pagepress {

qvx_service::request_handler_result child_process_start_error() { return {580, 580005002, "Can't run child process"}; }

qvx_service::request_handler_result image_processing_error() { return {580, 580005003, "Image processing failure"}; }

qvx_service::request_handler_result child_process_timeout_error() {
    return {580, 580005004, "Child process timeout expired"};
}

}  // namespace pagepress
