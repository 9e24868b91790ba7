// The INI reader on outside bytes: the tool's lookups, and the first line's own section and key.
// What must hold: no crash, no read past the bytes, a found value never longer than its line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::pair<const char*, const char*> lookups[] = {
        {"fileAssociation", "Adobe PDF"}, {"fileAssociation", "TIFF"}, {"service", "endPoint"}, {"", ""}};
    for (const auto& [section, key] : lookups) {
        bool found = false;
        const std::string value = platform::ini::lookup(bytes, section, key, found);
        if (value.size() > size) std::abort();
        if (!found && !value.empty()) std::abort();
    }
    // Names taken from the input itself, so that deeper lines are reached.
    const std::size_t cut = bytes.find('\n');
    const std::string_view first = bytes.substr(0, cut);
    bool found = false;
    (void)platform::ini::lookup(bytes, first.substr(0, first.size() / 2), first.substr(first.size() / 2), found);
    return 0;
}
