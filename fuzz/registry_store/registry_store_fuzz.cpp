// The registry store parser on outside bytes. What must hold: no crash and no deep recursion; a
// store that parses formats to text that parses to the same text again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store_pvt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace detail = platform::registry::detail;
    const auto root = detail::parse_store(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!root) return 0;
    const std::string once = detail::format_store(*root);
    const auto again = detail::parse_store(once);
    if (!again || detail::format_store(*again) != once) std::abort();
    return 0;
}
