#pragma once
// The event log of the system's report channel, on syslog: one process-wide openlog (the first
// source named becomes the ident), then one syslog record per report whose text carries the event id.

#include <cstdint>
#include <string_view>

namespace platform::eventlog {

enum class kind { error, warning, information };

// Writes one event: priority from the kind (LOG_ERR, LOG_WARNING, LOG_INFO, facility LOG_DAEMON) and
// the message "[0x0C000001] " + text. The text is passed as data, never as a format. Reports of a
// source other than the first one name their source in front of the text. Thread-safe.
void report(std::string_view source, kind k, std::uint32_t id, std::string_view text);

}  // namespace platform::eventlog
