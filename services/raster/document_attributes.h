#pragma once
// The route "documentAttributes": how many pages a raster file has and which formats it can be
// converted to.

#include <string>

#include "framework/logger.h"
#include "framework/request_handler_result.h"

namespace pixelpress {

// Checks the request (src, confidence, password) and answers with document_attributes.
qvx_service::request_handler_result handle_document_attributes_request(const std::string& body,
                                                                       qvx_service::logger::task_logger& task);

// {"data":{"pageCount":N,"confidence":100,"password":null,"contentType":["jpeg","png","tiff"]}}
// or the imaging library's error reply; 580002003 for a DICOM file stored as JPEG 2000. Only
// errors refuse the file: the warnings of its first page's description go to the task log.
qvx_service::request_handler_result document_attributes(const std::string& path,
                                                        qvx_service::logger::task_logger& task);

}  // namespace pixelpress
