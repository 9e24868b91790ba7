#pragma once
// The report channel of start-up, service-control and request-path failures: standard error in
// console mode, the system log once "-r service" (or "daemon") has been parsed.

#include <cstdint>
#include <string_view>

namespace qvx_service {

enum class event_type { error, warning, information };

inline constexpr std::uint32_t error_event_id = 0x0C000001;
inline constexpr std::uint32_t notice_event_id = 1;

// 1: standard error; any other value: the system log (2 "service", 5 "daemon").
int report_mode();
void set_report_mode(int mode);

// Mode 1 writes the text and a line end to standard error (id and type unused). Otherwise one event
// log record whose source is the application's "app_service_name".
void report_event(std::string_view text, std::uint32_t event_id = error_event_id, event_type type = event_type::error);

}  // namespace qvx_service
