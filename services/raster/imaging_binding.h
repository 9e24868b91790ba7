#pragma once
// The raster service's binding to the imaging library: start-up settings, the library's error
// records as the service's error reply, and plain success replies. Everything goes through the
// library's exported functions.

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "framework/logger.h"
#include "framework/request_handler_result.h"

namespace pixelpress {

// Starts the library's side of the service: attaches the "MED" and "LZW" components, sets JPEG
// quality 90, takes camera RAW (format 104) out of content detection at the lowest priority,
// turns colour profiles on, has tiled TIFF pages loaded whole and logs the library's version.
// Every step runs; each failure is logged at level 50 and only disables what needs it. True when
// every step succeeded.
bool initialize_imaging(qvx_service::logger::task_logger& root);

// The record {"init":"success","tool":"Pixorra","versionMajor":..,"versionMinor":..,
// "versionUpdate":..} at level 30.
void log_imaging_version(qvx_service::logger::task_logger& task);

// One record of the calling thread's error stack; the texts live as long as the visit.
struct error_record {
    std::int64_t code = 0;
    std::int32_t level = 0;
    std::int32_t line = 0;
    std::string_view file;
    std::string_view text;
};

// Visits the records on the calling thread's error stack, oldest first.
void for_each_error_record(const std::function<void(const error_record&)>& visit);

// Appends one object per record on the calling thread's error stack, oldest first:
// "ErrCode", "ErrLevel", "SrcFileName", "SrcLineNumber", "ErrDescription", "ErrExtraText".
void read_error_records(rapidjson::Value& list, rapidjson::Document::AllocatorType& allocator);

// The warnings (records above level 0) on the calling thread's error stack as one level-40 record
// {"pxWarning":[...]} of the task log, each element as read_error_records writes it; nothing when
// there are none. A page that loaded with warnings is still converted: the log says what was
// wrong with its file.
void log_warning_records(qvx_service::logger::task_logger& task);

// 580002002 "Pixorra Error" with the calling thread's records.
qvx_service::request_handler_result imaging_error_result();

// Status 200 with the body; status 200 with an empty body.
qvx_service::request_handler_result success_result(std::string body);
qvx_service::request_handler_result empty_success_result();

// The library's text of an error code; "No error description." for a code it lacks.
const char* error_description(std::int64_t code);

}  // namespace pixelpress
