#pragma once
// What went wrong during one run of Localsetup: every failure is logged to the standard error
// and counted, so that a command-line mode can end with a code that says a step failed.

#include <cstdint>
#include <string>

namespace localsetup {

void LogFailure(const std::string& message);
// Failures logged by this process so far; a run compares the count before and after.
std::uint32_t FailureCount();

}  // namespace localsetup
