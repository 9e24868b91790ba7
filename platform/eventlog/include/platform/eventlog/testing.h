#pragma once
// Test seam: while a capture lives, reports are recorded in memory instead of reaching syslog.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/eventlog/eventlog.h"

namespace platform::eventlog::testing {

struct record {
    std::string source;   // the source given to report
    std::string ident;    // what openlog would have been given (the first source of the process)
    int priority;         // syslog priority including the facility
    std::string message;  // the exact message text handed to syslog
};

class capture {
public:
    capture();
    ~capture();
    capture(const capture&) = delete;
    capture& operator=(const capture&) = delete;

    std::vector<record> records() const;
};

}  // namespace platform::eventlog::testing
