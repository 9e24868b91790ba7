#include "run_log.h"

#include <atomic>
#include <iostream>

namespace localsetup {

namespace {

std::atomic<std::uint32_t>& failures() {
    static std::atomic<std::uint32_t> count{0};
    return count;
}

}  // namespace

void LogFailure(const std::string& message) {
    failures().fetch_add(1);
    std::cerr << "localsetup: " << message << "\n";
}

std::uint32_t FailureCount() { return failures().load(); }

}  // namespace localsetup
