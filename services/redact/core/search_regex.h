#pragma once
// The searchRegex pipeline: load the text document, search its pages, turn matches into rectangles
// and write the annotation file. The first stage that fails ends the run; nothing is written then.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "redact/core/failure.h"

namespace redact {

enum class log_level { warning, error };
using log_sink = std::function<void(log_level, std::string_view)>;

// Bounds of one request, from the service's configuration.
struct search_limits {
    std::uint64_t max_source_size = 268435456;            // bytes of the text file
    std::chrono::milliseconds search_time_budget{30000};  // for searching all pages
};

outcome run_search_regex(const std::string& src, const std::string& dest, std::string_view regex, const log_sink& log,
                         const search_limits& limits = {});

}  // namespace redact
